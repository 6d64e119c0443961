// Drives a window with synthetic input through the same path as the host's events: for
// tests on the headless host (works on any host); not part of the shipped toolkit. Each call ends
// by running what became due, so notifications have arrived when it returns. UI thread.
#pragma once

#include <string>
#include <string_view>

#include "ui/kit/host/window_impl_base.h"
#include "ui/kit/layout/geometry.h"

namespace kit::drive {

void moveTo(WindowImplBase& window, Point point);
void clickAt(WindowImplBase& window, Point point);
// Clicks the centre of a visible control; false when there is no such control shown.
bool click(WindowImplBase& window, std::string_view controlName);
// Clicks link `link` (0 for the first) of a control's text; false when it is not shown.
bool clickLink(WindowImplBase& window, std::string_view controlName, int link = 0);
// Opens a combo's list and clicks item `index`; false when the item is not in the list.
bool chooseComboItem(WindowImplBase& window, std::string_view comboName, int index);
void pressKey(WindowImplBase& window, int key, unsigned modifiers = 0);
void typeText(WindowImplBase& window, const std::string& text);
void wheel(WindowImplBase& window, Point point, int notches);

}  // namespace kit::drive
