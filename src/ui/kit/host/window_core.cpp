/*
 * Routes a window's input to its controls and draws them. Pointer moves go to the open drop list
 * first, then to the control holding the button press, then to the one under the pointer. The
 * hover, press, focus and drop-list fields are plain pointers into the tree, so controlLostInput()
 * must run before a control goes away. Layout is lazy: needLayout() sets a flag, and painting, hit
 * tests and focus moves call layoutNow() before they read placements. A native window is optional,
 * and render() works without one.
 */
#include "ui/kit/host/window_core.h"

#include <cairo.h>

#include <algorithm>
#include <vector>

#include "ui/kit/controls/combo.h"
#include "ui/kit/controls/control.h"
#include "ui/kit/host/application.h"
#include "ui/kit/host/notify.h"
#include "ui/kit/paint/painting.h"

namespace kit {

namespace {

bool isWithin(const Control* control, const Control* ancestor) {
  for (const Control* c = control; c; c = c->parent())
    if (c == ancestor) return true;
  return false;
}

constexpr int kKeyV = 'V';

}  // namespace

WindowCore::WindowCore(std::unique_ptr<ControlTree> tree,
                       std::shared_ptr<const SkinArchive> archive, NotifyListener* listener)
    : tree_(std::move(tree)), images_(std::move(archive)), listener_(listener) {
  tree_->setHost(this);
  // Large text and high contrast: the text at the desktop's scale, a wider focus ring.
  if (isInitialised()) {
    text_.setScale(host().textScale());
    wideFocusRing_ = host().highContrast() || text_.scale() > 1.0;
  }
}

WindowCore::~WindowCore() {
  tree_->setHost(nullptr);
}

void WindowCore::setClientSize(Size size) {
  if (size == clientSize_) return;
  clientSize_ = size;
  needLayout();
}

void WindowCore::setDefaultDisabledTextColor(Color color) {
  disabledTextColor_ = color;
  invalidate({0, 0, clientSize_.width, clientSize_.height});
}

// Ends what the pointer has under way, so no control stays pressed or hovered. The focus is kept,
// and typing reaches the same control once input is enabled again.
void WindowCore::setInputEnabled(bool enabled) {
  if (inputEnabled_ == enabled) return;
  inputEnabled_ = enabled;
  if (!enabled) {
    if (popup_) popup_->closeDrop();
    releaseCapture();
    setHot(nullptr);
  }
}

Bitmap WindowCore::render() {
  Bitmap bitmap(clientSize_.width, clientSize_.height);
  BitmapPainter painter(bitmap);
  if (painter.context()) paint(painter.context(), {0, 0, clientSize_.width, clientSize_.height});
  return bitmap;
}

void WindowCore::invalidate(const Rect& area) {
  if (!native_) return;
  // Whatever changes the picture may change what assistive technologies are told.
  native_->accessibleChanged();
  if (!area.empty()) native_->invalidate(area);
}

void WindowCore::needLayout() {
  layoutDirty_ = true;
  invalidate({0, 0, clientSize_.width, clientSize_.height});
}

void WindowCore::setRightToLeft(bool rightToLeft) {
  if (rightToLeft_ == rightToLeft) return;
  rightToLeft_ = rightToLeft;
  if (native_) native_->accessibleChanged();
}

void WindowCore::setAccessibleWindow(AccessWindow window) {
  accessWindow_ = std::move(window);
  if (native_) native_->accessibleChanged();
}

AccessContext WindowCore::accessContext() const {
  AccessContext context;
  context.clientSize = clientSize_;
  context.focus = focus_;
  context.windowActive = windowActive_;
  context.windowShown = native_ && native_->visible() && !native_->minimized();
  context.rightToLeft = rightToLeft_;
  return context;
}

std::vector<AccessNode> WindowCore::accessibleNodes() {
  layoutNow();
  return accessibleChildren(*tree_, accessContext());
}

void WindowCore::layoutNow() {
  if (!layoutDirty_ || !tree_->root()) return;
  // Cleared before placing, so a needLayout() raised by a control meanwhile stays pending. Without
  // a root the flag stays set.
  layoutDirty_ = false;
  tree_->root()->place({0, 0, clientSize_.width, clientSize_.height});
}

void WindowCore::notify(Control* sender, std::string_view type, std::uintptr_t wParam,
                        std::intptr_t lParam, const std::string& linkTarget) {
  if (!listener_) return;
  tagTNotifyUI msg;
  msg.type = std::string(type);
  msg.sender = sender;
  msg.timestamp = nowMs();
  msg.mouse = lastMouse_;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.linkTarget = linkTarget;
  listener_->Notify(msg);
}

// Covers the whole subtree: when a panel is lost, the focus in a field inside it goes too. A press
// is ended through releaseCapture(), which reports it as released off the control.
void WindowCore::controlLostInput(Control* control) {
  if (popup_ && isWithin(popup_, control)) popup_->closeDrop();
  if (captured_ && isWithin(captured_, control)) releaseCapture();
  if (hot_ && isWithin(hot_, control)) setHot(nullptr);
  if (focus_ && isWithin(focus_, control)) setFocus(nullptr);
}

bool WindowCore::preparePaint(PaintContext& context) {
  layoutNow();
  context.images = &images_;
  context.text = &text_;
  context.tree = tree_.get();
  context.defaultDisabledTextColor = disabledTextColor_;
  return true;
}

void WindowCore::requestFocus(Control* control) {
  setFocus(control);
}

void WindowCore::requestKeyboardFocus(Control* control) {
  keyboardFocus_ = control != nullptr;
  setFocus(control);
  // Needed even when the control already had the focus: setFocus() then returns early, yet the
  // ring must appear.
  invalidate({0, 0, clientSize_.width, clientSize_.height});
}

void WindowCore::openPopup(Control* owner) {
  auto* combo = dynamic_cast<Combo*>(owner);
  if (popup_ && popup_ != combo) popup_->closeDrop();
  // Assigned after the old list has closed, so a closePopup() made by that close cannot wipe the
  // new entry. An owner that is no Combo leaves null here.
  popup_ = combo;
  popupPress_ = false;
}

void WindowCore::closePopup(Control* owner) {
  if (popup_ == owner) {
    popup_ = nullptr;
    popupPress_ = false;
  }
}

void WindowCore::paint(cairo_t* cr, const Rect& area) {
  ++paintCount_;
  PaintContext context;
  context.cr = cr;
  preparePaint(context);
  context.clip = area.intersected({0, 0, clientSize_.width, clientSize_.height});
  if (context.clip.empty() || !tree_->root()) return;
  const WindowAttributes& window = tree_->window();
  cairo_save(cr);
  cairo_rectangle(cr, context.clip.left, context.clip.top, context.clip.width(),
                  context.clip.height());
  cairo_clip(cr);
  // SOURCE writes the transparent pixels; with OVER, a source of alpha 0 would leave the old
  // picture in place.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  Rect client{0, 0, clientSize_.width, clientSize_.height};
  // Without a compositor clear pixels would show black: the skin's white stands in.
  if (native_ && !native_->showsTransparency()) fillRect(cr, client, 0xFFFFFFFF);
  if (window.roundCorner.width > 0 && window.roundCorner.height > 0) {
    roundRectPath(cr, client, window.roundCorner.width, window.roundCorner.height);
    cairo_clip(cr);
  }
  if (!window.transparent) fillRect(cr, client, 0xFFFFFFFF);
  tree_->root()->paint(context);
  Rect ring;
  if (keyboardFocus_ && focus_ && focus_->effectivelyVisible()) {
    // Around what is in view of the control (a long text scrolled inside its panel).
    ring = focus_->placement();
    // A text placed from y 0 to 500 in a panel from 0 to 200 gets a ring around those 200 rows;
    // one scrolled fully out of view gets none.
    for (Control* up = focus_->parent(); up; up = up->parent())
      ring = ring.intersected(up->placement());
  }
  if (!ring.empty()) {
    cairo_save(cr);
    if (wideFocusRing_) {
      // 2 px, with a light edge outside it that shows on the dark picture area too.
      cairo_set_line_width(cr, 1.0);
      cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 1.0);
      // With ring.left at 10, this line is centred on 6.5 and fills pixel column 6; the blue one,
      // centred on 8, fills columns 7 and 8. They touch without overlap and leave column 9 free
      // before the control.
      cairo_rectangle(cr, ring.left - 3.5, ring.top - 3.5, ring.width() + 7, ring.height() + 7);
      cairo_stroke(cr);
      cairo_set_line_width(cr, 2.0);
      cairo_set_source_rgba(cr, 0.04, 0.3, 0.64, 1.0);
      cairo_rectangle(cr, ring.left - 2, ring.top - 2, ring.width() + 4, ring.height() + 4);
    } else {
      const double dash[] = {1.0, 1.0};
      cairo_set_dash(cr, dash, 2, 0);
      cairo_set_line_width(cr, 1.0);
      cairo_set_source_rgba(cr, 0.15, 0.45, 0.85, 1.0);
      cairo_rectangle(cr, ring.left - 1.5, ring.top - 1.5, ring.width() + 3, ring.height() + 3);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  if (popup_) popup_->paintOverlay(context);
  cairo_restore(cr);
  // A partial paint may see only some of the text, so just a full one updates the count.
  if (context.clip == client) lastUnknownGlyphs_ = context.unknownGlyphs;
  if (!firstPaintDone_) {
    // Set before the call, so a paint started from the callback does not call it again.
    firstPaintDone_ = true;
    if (onFirstPaint) onFirstPaint();
  }
}

// When the control hit is disabled the answer is null; no control beneath it is tried.
Control* WindowCore::enabledHit(Point point) {
  layoutNow();
  if (!tree_->root()) return nullptr;
  Control* hit = tree_->root()->hitTest(point);
  return hit && hit->effectivelyEnabled() ? hit : nullptr;
}

// The caption's right is a margin from the right edge, not a coordinate: at width 800 and right
// 40, x up to 759 counts. A bottom of 0 means no caption, a negative one the full height.
bool WindowCore::inCaption(Point point) const {
  const Rect& c = tree_->window().caption;
  if (c.bottom == 0) return false;
  int bottom = c.bottom < 0 ? clientSize_.height : c.bottom;
  return point.x >= c.left && point.x < clientSize_.width - c.right && point.y >= c.top &&
         point.y < bottom;
}

// The field changes before the callbacks run, so they already see the new state. The native
// tooltip is touched only when the text differs, so two neighbours sharing one cause no update.
void WindowCore::setHot(Control* control) {
  if (control == hot_) return;
  Control* previous = hot_;
  hot_ = control;
  if (previous) previous->onMouseLeave();
  if (hot_) hot_->onMouseEnter();
  std::string tooltip = hot_ ? hot_->tooltip() : std::string();
  if (tooltip != tooltip_) {
    tooltip_ = tooltip;
    if (native_) native_->setTooltip(tooltip_);
  }
}

void WindowCore::setFocus(Control* control) {
  if (control == focus_) return;
  Control* previous = focus_;
  focus_ = control;
  if (previous) previous->onFocusChanged(false);
  if (focus_) focus_->onFocusChanged(true);
  if (native_) native_->accessibleChanged();
}

void WindowCore::updatePointer(Control* control, Point point) {
  CursorKind cursor = control ? control->cursorAt(point) : CursorKind::arrow;
  if (cursor != cursor_) {
    cursor_ = cursor;
    if (native_) native_->setCursor(cursor);
  }
}

void WindowCore::releaseCapture() {
  if (!captured_) return;
  Control* control = captured_;
  // Cleared before the callback, so a nested controlLostInput() cannot end the same press twice.
  // The false says the release was not on the control.
  captured_ = nullptr;
  control->onButtonUp(lastMouse_, false);
}

void WindowCore::mouseMove(Point point) {
  lastMouse_ = point;
  if (!inputEnabled_) return;
  if (popup_) {
    popup_->onDropMouseMove(point);
    updatePointer(nullptr, point);
    return;
  }
  if (captured_) {
    layoutNow();
    // While a button is held, other controls get no hover. The captured one is told when the
    // pointer crosses its edge or another control covers it, by comparing with its own hot state;
    // hot_ stays as it was.
    bool inside = captured_->placement().contains(point) && enabledHit(point) == captured_;
    if (inside != captured_->isHot()) {
      if (inside) {
        captured_->onMouseEnter();
      } else {
        captured_->onMouseLeave();
      }
    }
    captured_->onMouseMove(point);
    updatePointer(captured_, point);
    return;
  }
  Control* hit = enabledHit(point);
  setHot(hit);
  if (hot_) hot_->onMouseMove(point);
  updatePointer(hot_, point);
}

void WindowCore::mouseLeave() {
  if (!captured_) setHot(nullptr);
}

void WindowCore::buttonDown(Point point, int button) {
  lastMouse_ = point;
  // Any button hides the ring, even while input is disabled. The whole client area is redrawn
  // because the ring lies outside the control.
  if (keyboardFocus_) {
    keyboardFocus_ = false;
    invalidate({0, 0, clientSize_.width, clientSize_.height});
  }
  if (!inputEnabled_ || button != 1) return;
  if (popup_) {
    if (popup_->dropRect().contains(point)) {
      // Remembers that the press began in the list, so its release goes there even when it lands
      // outside.
      popupPress_ = true;
      popup_->onDropButtonDown(point);
    } else {
      // A click outside an open list only closes it.
      popup_->closeDrop();
    }
    return;
  }
  Control* hit = enabledHit(point);
  if (!hit) {
    setFocus(nullptr);
    if (inCaption(point) && native_) native_->beginMoveDrag(point);
    return;
  }
  setHot(hit);
  setFocus(hit->takesFocus() ? hit : nullptr);
  // Captured before the press is handled: if that leads to controlLostInput() for this control,
  // the press can still be released.
  captured_ = hit;
  hit->onButtonDown(point);
}

void WindowCore::buttonUp(Point point, int button) {
  lastMouse_ = point;
  if (button != 1) return;
  if (popup_ && popupPress_) {
    popupPress_ = false;
    popup_->onDropButtonUp(point);
    return;
  }
  // A press that itself opened a list gets here too, since popupPress_ is still false, and its
  // release goes to the captured control.
  if (!captured_) return;
  Control* control = captured_;
  captured_ = nullptr;
  bool inside =
      inputEnabled_ && control->placement().contains(point) && enabledHit(point) == control;
  control->onButtonUp(point, inside);
}

void WindowCore::wheel(Point point, int notches) {
  lastMouse_ = point;
  if (!inputEnabled_) return;
  if (popup_) {
    popup_->onDropWheel(notches);
    return;
  }
  layoutNow();
  if (tree_->root()) tree_->root()->routeWheel(point, notches);
}

void WindowCore::keyDown(int key, unsigned modifiers) {
  // A set handler replaces the default route and has to call keyDownToControls() itself for keys
  // to reach the controls.
  if (onKeyDown) {
    onKeyDown(key, modifiers);
  } else {
    keyDownToControls(key, modifiers);
  }
}

void WindowCore::keyDownToControls(int key, unsigned modifiers) {
  if (!inputEnabled_) return;
  if (popup_ && popup_->onKeyDown(key, modifiers)) return;
  if (key == kKeyTab && (modifiers & (kModControl | kModAlt)) == 0) {
    moveFocus((modifiers & kModShift) ? -1 : 1);
    return;
  }
  if (!focus_) return;
  if ((modifiers & kModControl) && key == kKeyV) {
    focus_->onTextInput(host().clipboardText());
    return;
  }
  focus_->onKeyDown(key, modifiers);
}

void WindowCore::textInput(const std::string& text) {
  if (!inputEnabled_ || !focus_) return;
  // Space reaches us as text through the input method; on a button it is a press.
  if (text == " " && focus_->onKeyDown(kKeySpace, 0)) return;
  focus_->onTextInput(text);
}

void WindowCore::preeditChanged(const std::string& text) {
  if (inputEnabled_ && focus_) focus_->onPreedit(text);
}

void WindowCore::moveFocus(int direction) {
  layoutNow();
  std::vector<Control*> order;
  const Rect client{0, 0, clientSize_.width, clientSize_.height};
  for (Control* control : focusOrder(*tree_)) {
    if (!control->placement().intersected(client).empty()) order.push_back(control);
  }
  if (order.empty()) return;
  auto at = std::find(order.begin(), order.end(), focus_);
  std::size_t next;
  if (at == order.end()) {
    next = direction > 0 ? 0 : order.size() - 1;
  } else {
    std::size_t index = static_cast<std::size_t>(at - order.begin());
    // With three controls, forward from 2 gives 0 and backward from 0 gives (0 + 3 - 1) % 3 = 2;
    // adding the size first keeps the unsigned index from wrapping below zero.
    next = direction > 0 ? (index + 1) % order.size() : (index + order.size() - 1) % order.size();
  }
  keyboardFocus_ = true;
  setFocus(order[next]);
  order[next]->onTabbedInto();
  invalidate({0, 0, clientSize_.width, clientSize_.height});
}

void WindowCore::closeRequested() {
  if (onCloseRequested) onCloseRequested();
}

// The focused control is kept, so keys return to it when the window is active again. An open list
// and a held press are ended, as the button release may go to another window.
void WindowCore::focusChanged(bool focused) {
  windowActive_ = focused;
  if (native_) native_->accessibleChanged();
  if (focused) return;
  if (popup_) popup_->closeDrop();
  releaseCapture();
}

}  // namespace kit
