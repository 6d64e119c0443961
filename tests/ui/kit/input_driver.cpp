/*
 * Turns named controls and points into the mouse, key and text calls that a window's core receives
 * from a real host. The name-based functions first render the window and check that the control is
 * shown, then click at its current position. Most helpers process pending events before returning,
 * so a test can check results straight away.
 */
#include "ui/kit/input_driver.h"

#include "ui/kit/controls/combo.h"
#include "ui/kit/controls/control.h"
#include "ui/kit/host/application.h"

namespace kit::drive {

namespace {

bool shown(WindowImplBase& window, Control* control) {
  if (!control || !window.core() || !control->effectivelyVisible()) return false;
  window.render();  // lays out and paints, so positions and texts are current
  return !control->placement().empty();
}

}  // namespace

void moveTo(WindowImplBase& window, Point point) {
  if (!window.core()) return;
  window.core()->mouseMove(point);
  processPendingEvents();
}

void clickAt(WindowImplBase& window, Point point) {
  if (!window.core()) return;
  WindowCore* core = window.core();
  core->mouseMove(point);
  core->buttonDown(point, 1);
  processPendingEvents();
  // Handling the press may close the window or replace its core. The old pointer is only compared,
  // and the release is sent only if the core is still the same.
  if (window.core() == core) core->buttonUp(point, 1);
  processPendingEvents();
}

bool click(WindowImplBase& window, std::string_view controlName) {
  Control* control = window.findControl(controlName);
  if (!shown(window, control)) return false;
  clickAt(window, control->placement().centre());
  return true;
}

bool clickLink(WindowImplBase& window, std::string_view controlName, int link) {
  Control* control = window.findControl(controlName);
  if (!shown(window, control)) return false;
  auto point = control->linkPoint(link);
  if (!point) return false;
  clickAt(window, *point);
  return true;
}

// True means the item was clicked, not that the selection changed: choosing the current item also
// succeeds.
bool chooseComboItem(WindowImplBase& window, std::string_view comboName, int index) {
  auto* combo = window.findControl<Combo>(comboName);
  if (!shown(window, combo)) return false;
  if (!combo->isDropped()) clickAt(window, combo->placement().centre());
  if (!combo->isDropped()) return false;
  // Scroll the item into the list first when it lies outside.
  Rect drop = combo->dropRect();
  // The cap ends the search when the wheel can't bring the item fully into the list, as with an
  // item taller than the list.
  for (int turns = 0; turns < 200; ++turns) {
    Rect item = combo->itemRect(index);
    // An item without a rectangle, such as a hidden one, can't be clicked.
    if (item.empty()) break;
    if (item.top < drop.top) {
      window.core()->wheel(drop.centre(), 1);
    } else if (item.bottom > drop.bottom) {
      window.core()->wheel(drop.centre(), -1);
    } else {
      clickAt(window, item.centre());
      return true;
    }
  }
  // A failed choice closes the list again, so it can't swallow the next click.
  combo->closeDrop();
  return false;
}

void pressKey(WindowImplBase& window, int key, unsigned modifiers) {
  if (!window.core()) return;
  window.core()->keyDown(key, modifiers);
  processPendingEvents();
}

void typeText(WindowImplBase& window, const std::string& text) {
  if (!window.core()) return;
  window.core()->textInput(text);
  processPendingEvents();
}

void wheel(WindowImplBase& window, Point point, int notches) {
  if (!window.core()) return;
  window.core()->wheel(point, notches);
  processPendingEvents();
}

}  // namespace kit::drive
