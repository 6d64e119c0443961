/*
 * Keeps the items in one vector and refers to them by index: current_ is the selection, hotItem_
 * the highlight in the open list, and -1 means none. The list's geometry is not stored. dropRect,
 * itemRect and dropBarRect work it out again from the visible items, the scroll position and the
 * combo's own place, so painting and hit testing agree. openDrop hands the combo to the host as a
 * popup, the onDrop methods then take the mouse, and closeDrop ends this. Mouse, keyboard and
 * selectItem all change the selection through applySelect, which raises the event.
 */
#include "ui/kit/controls/combo.h"

#include <cairo.h>

#include <algorithm>

#include "ui/kit/layout/control_tree.h"
#include "ui/kit/paint/image_cache.h"
#include "ui/kit/paint/painting.h"
#include "ui/kit/paint/text_painter.h"

namespace kit {

namespace {
constexpr int kDefaultDropHeight = 150;
constexpr Color kDropBackground = 0xFFFFFFFF;
constexpr Color kDropBorder = 0xFF9A9A9A;
constexpr int kItemTextIndent = 6;
}  // namespace

void ListLabelElement::applyAttribute(std::string_view rawName, std::string_view value) {
  if (equalsIgnoringCase(rawName, "selected")) {
    // Only recorded here. Combo::adopt reads the flag when it takes the item, so setting it after
    // that does not move the selection.
    selected_ = parseBool(value, selected_);
  } else {
    Label::applyAttribute(rawName, value);
  }
}

Combo::~Combo() = default;

int Combo::count() const {
  return readOnUiThread([this] { return static_cast<int>(items_.size()); });
}

Control* Combo::itemAt(int index) const {
  // The item list is fixed once the layout is built.
  if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

// Also true when the item was selected already, so the focus is taken in that case too. A refused
// index leaves the focus where it was.
bool Combo::selectItem(int index, bool takeFocus) {
  return readOnUiThread([this, index, takeFocus] {
    bool selected = applySelect(index);
    if (selected && takeFocus && hosted()) tree_->host()->requestFocus(this);
    return selected;
  });
}

int Combo::currentSel() const {
  return readOnUiThread([this] { return current_; });
}

bool Combo::applySelect(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return false;
  // Tested before the comparison with current_, so a selected item that has since been hidden is
  // refused as well.
  if (!items_[static_cast<std::size_t>(index)]->isVisibleFlag()) return false;
  if (index == current_) return true;
  int previous = current_;
  // Set before notify, so a handler that asks for the selection gets the new index. The event
  // carries both: going from item 2 to item 5 sends 5 and then 2.
  current_ = index;
  invalidate();
  notify("itemselect", static_cast<std::uintptr_t>(index), previous);
  return true;
}

// Takes ownership; the returned pointer stays owned by items_. When several items are marked as
// selected, the last one adopted wins, because each overwrites current_. No event is raised here.
Control* Combo::adopt(std::unique_ptr<Control> child) {
  child->attach(tree_, this);
  if (auto* element = dynamic_cast<ListLabelElement*>(child.get());
      element && element->initiallySelected())
    current_ = static_cast<int>(items_.size());
  items_.push_back(std::move(child));
  // itemBlocks_ must stay parallel to items_: paintOverlay uses the same index for both.
  itemBlocks_.emplace_back();
  return items_.back().get();
}

void Combo::finishBuild() {
  // "selectedid" is stored without knowing how many items there will be. With 3 items, an index of
  // 7 becomes -1 here; paintText indexes items_ with any value from 0 up and relies on this.
  if (current_ >= static_cast<int>(items_.size())) current_ = -1;
}

void Combo::applyAttribute(std::string_view rawName, std::string_view value) {
  std::string name = lowerAscii(rawName);
  // A value that does not parse leaves the colour as it was.
  auto color = [&](Color& target) { target = parseColor(value).value_or(target); };
  if (name == "selectedid") {
    current_ = parseIntClamped(value, current_, -1, kMaxCoordinate);
  } else if (name == "dropboxsize") {
    dropSize_ = parseSize(value);
  } else if (name == "itemfont") {
    itemFont_ = parseIntClamped(value, itemFont_, -1, FontTable::kMaxFontId);
  } else if (name == "itemtextcolor") {
    color(itemTextColor_);
  } else if (name == "itemselectedtextcolor") {
    color(itemSelectedTextColor_);
  } else if (name == "itemselectedbkcolor") {
    color(itemSelectedBkColor_);
  } else if (name == "itemhottextcolor") {
    color(itemHotTextColor_);
  } else if (name == "itemhotbkcolor") {
    color(itemHotBkColor_);
  } else if (name == "itemdisabledtextcolor") {
    color(itemDisabledTextColor_);
  } else if (name == "itemdisabledbkcolor") {
    color(itemDisabledBkColor_);
  } else if (name == "normalimage") {
    normalImage_ = std::string(value);
  } else if (name == "hotimage") {
    hotImage_ = std::string(value);
  } else if (name == "pushedimage") {
    pushedImage_ = std::string(value);
  } else if (name == "disabledimage" || name == "disableimage") {
    disabledImage_ = std::string(value);
  } else {
    Label::applyAttribute(rawName, value);
  }
}

void Combo::applyText(const std::string& text) {
  Label::applyText(text);
}

// Picks one image by state, disabled first, then pressed or open, then hot. A state without an
// image of its own uses the normal one, and so does a state whose image cannot be drawn.
void Combo::paintStatus(PaintContext& context) {
  const std::string* image = &normalImage_;
  if (!effectivelyEnabled()) {
    if (!disabledImage_.empty()) image = &disabledImage_;
  } else if ((pushed_ && hot_) || dropped_) {
    if (!pushedImage_.empty()) image = &pushedImage_;
  } else if (hot_) {
    if (!hotImage_.empty()) image = &hotImage_;
  }
  if (!image->empty() && !drawImage(context, *image) && !normalImage_.empty())
    drawImage(context, normalImage_);
  Label::paintStatus(context);
}

// Shows the selected item's text, or the combo's own text while nothing is selected.
void Combo::paintText(PaintContext& context) {
  const std::string& shown =
      current_ >= 0 ? items_[static_cast<std::size_t>(current_)]->rawText() : text_;
  if (shown.empty()) return;
  drawTextIn(context, textBox(), currentTextColor(context), shown, textBlock_, font_,
             align_.value_or(defaultAlign()));
}

// Returns indices into items_, in order, not positions in the visible list. With item 1 of 3
// hidden the result is 0, 2.
std::vector<int> Combo::shownItems() const {
  std::vector<int> shown;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->isVisibleFlag()) shown.push_back(static_cast<int>(i));
  return shown;
}

int Combo::itemHeight(const Control& item) const {
  return item.fixedHeightValue() > 0 ? item.fixedHeightValue() : kDefaultItemHeight;
}

Rect Combo::dropRect() const {
  Rect window = tree_ && tree_->root() ? tree_->root()->placement() : rect_;
  // Starts at 2 for the one-pixel border at the top and bottom, which is why other methods
  // subtract 2 from the height to get the view.
  int total = 2;
  for (int index : shownItems()) total += itemHeight(*items_[static_cast<std::size_t>(index)]);
  int width = dropSize_.width > 0 ? dropSize_.width : rect_.width();
  int height = std::min(total, dropSize_.height > 0 ? dropSize_.height : kDefaultDropHeight);
  int below = window.bottom - rect_.bottom;
  int above = rect_.top - window.top;
  int top;
  // Opens below if the list fits there or if there is at least as much room as above. Example: in
  // a window 600 high, with the combo at 500 to 530 and ten items of 24, the total of 242 is
  // capped at 150. Only 70 is left below and 500 above, so the list covers 350 to 500.
  if (height <= below || below >= above) {
    height = std::min(height, std::max(0, below));
    top = rect_.bottom;
  } else {
    height = std::min(height, std::max(0, above));
    top = rect_.top - height;
  }
  // Shifts the list left when it would cross the window's right edge. The outer max comes last, so
  // a list wider than the window starts at the left edge.
  int left = std::max(window.left, std::min(rect_.left, window.right - width));
  return {left, top, left + width, top + height};
}

Rect Combo::dropBarRect() const {
  if (!scroll_.needed()) return {};
  Rect drop = dropRect();
  int width = tree_ ? tree_->scrollBar().width : ScrollBarStyle{}.width;
  return {drop.right - 1 - width, drop.top + 1, drop.right - 1, drop.bottom - 1};
}

// The result is not cut to the list: a scrolled item can lie partly or wholly outside it, so
// callers intersect it or compare its edges.
Rect Combo::itemRect(int index) const {
  if (!dropped_) return {};
  Rect drop = dropRect();
  int right = drop.right - 1 - (scroll_.needed() ? dropBarRect().width() : 0);
  int y = drop.top + 1 - scroll_.position();
  for (int shown : shownItems()) {
    int height = itemHeight(*items_[static_cast<std::size_t>(shown)]);
    if (shown == index) return {drop.left + 1, y, right, y + height};
    y += height;
  }
  return {};
}

int Combo::itemIndexAt(Point point) const {
  Rect drop = dropRect();
  if (!drop.contains(point) || dropBarRect().contains(point)) return -1;
  for (int shown : shownItems()) {
    // Without this cut, a half-scrolled item would also be hit on the border rows.
    Rect r = itemRect(shown).intersected({drop.left, drop.top + 1, drop.right, drop.bottom - 1});
    if (r.contains(point)) return shown;
  }
  return -1;
}

void Combo::paintOverlay(PaintContext& context) {
  if (!dropped_) return;
  Rect drop = dropRect();
  if (drop.empty()) return;
  int total = 0;
  for (int index : shownItems()) total += itemHeight(*items_[static_cast<std::size_t>(index)]);
  // Set again at each paint, since items may have been shown or hidden, or the window resized,
  // while the list is open. The item rectangles below depend on it through needed() and
  // position().
  scroll_.setExtent(total, drop.height() - 2);
  cairo_t* cr = context.cr;
  cairo_save(cr);
  fillRect(cr, drop, kDropBackground);
  Rect inner{drop.left + 1, drop.top + 1, drop.right - 1, drop.bottom - 1};
  cairo_rectangle(cr, inner.left, inner.top, inner.width(), inner.height());
  cairo_clip(cr);
  for (int index : shownItems()) {
    Rect r = itemRect(index);
    if (r.intersected(inner).empty()) continue;
    Control& item = *items_[static_cast<std::size_t>(index)];
    Color bk = 0;
    Color text = itemTextColor_;
    // The order decides which colours win: disabled over hot, and hot over selected. The selected
    // item therefore looks hot while it is highlighted, as it is right after opening.
    if (!item.effectivelyEnabled()) {
      bk = itemDisabledBkColor_;
      text = itemDisabledTextColor_;
    } else if (index == hotItem_) {
      bk = itemHotBkColor_;
      text = itemHotTextColor_;
    } else if (index == current_) {
      bk = itemSelectedBkColor_;
      text = itemSelectedTextColor_;
    }
    fillRect(cr, r, bk);
    Rect box{r.left + kItemTextIndent, r.top, r.right - 2, r.bottom};
    drawTextIn(context, box, text, item.rawText(), itemBlocks_[static_cast<std::size_t>(index)],
               itemFont_ >= 0 ? itemFont_ : font_, kAlignLeft | kAlignVCenter);
  }
  scroll_.paint(context, dropBarRect(), false);
  cairo_restore(cr);
  // Drawn after the restore, because the clip to the inner area would cut the border off.
  strokeRect(cr, drop, kDropBorder, 1);
}

void Combo::openDrop() {
  if (dropped_ || !effectivelyEnabled() || !hosted()) return;
  dropped_ = true;
  hotItem_ = current_;
  int total = 0;
  int currentTop = 0;
  for (int index : shownItems()) {
    if (index == current_) currentTop = total;
    total += itemHeight(*items_[static_cast<std::size_t>(index)]);
  }
  Rect drop = dropRect();
  scroll_.setExtent(total, drop.height() - 2);
  // Aims to put the top of the selected item in the middle of the view. With items of 24 and a
  // list 150 high, item 5 starts at 120, which gives 120 - 74 = 46. With no selection currentTop
  // is 0.
  scroll_.setPosition(currentTop - (drop.height() - 2) / 2);
  tree_->host()->openPopup(this);
  tree_->host()->invalidate(drop);
  invalidate();
}

void Combo::toggleDrop() {
  if (dropped_) {
    closeDrop();
  } else {
    openDrop();
  }
}

void Combo::closeDrop() {
  if (!dropped_) return;
  Rect drop = dropRect();
  // Cleared before the host is told, so a nested call to closeDrop returns at once.
  dropped_ = false;
  scroll_.release();
  if (hosted()) {
    tree_->host()->closePopup(this);
    tree_->host()->invalidate(drop);
  }
  invalidate();
}

void Combo::onButtonDown(Point point) {
  Label::onButtonDown(point);
  openDrop();
}

void Combo::onButtonUp(Point point, bool inside) {
  Label::onButtonUp(point, inside);
}

void Combo::onDropMouseMove(Point point) {
  if (scroll_.dragging()) {
    if (scroll_.drag(dropBarRect(), point) && hosted()) tree_->host()->invalidate(dropRect());
    return;
  }
  int hot = itemIndexAt(point);
  // Leaving the items keeps the last highlight, so the arrow keys continue from there.
  if (hot >= 0 && hot != hotItem_) {
    hotItem_ = hot;
    if (hosted()) tree_->host()->invalidate(dropRect());
  }
}

void Combo::onDropButtonDown(Point point) {
  if (dropBarRect().contains(point)) {
    scroll_.press(dropBarRect(), point);
    if (hosted()) tree_->host()->invalidate(dropRect());
  }
}

void Combo::onDropButtonUp(Point point) {
  // A release that ends a drag of the bar must not choose the item under the pointer.
  if (scroll_.dragging()) {
    scroll_.release();
    return;
  }
  int index = itemIndexAt(point);
  if (index < 0 || !items_[static_cast<std::size_t>(index)]->effectivelyEnabled()) return;
  // Closed before selecting, so handlers of "itemselect" find the list already shut.
  closeDrop();
  applySelect(index);
}

bool Combo::onDropWheel(int notches) {
  // One notch moves three default rows, 72 pixels. The wheel counts as used even when nothing
  // moves.
  if (scroll_.scrollBy(-notches * kDefaultItemHeight * 3) && hosted())
    tree_->host()->invalidate(dropRect());
  return true;
}

// Finds the next visible item in the given direction, or -1 at the end. It does not wrap. From -1
// a step down starts at item 0, and a step up finds nothing.
int Combo::stepFrom(int index, int direction) const {
  int count = static_cast<int>(items_.size());
  for (int i = index + direction; i >= 0 && i < count; i += direction) {
    if (items_[static_cast<std::size_t>(i)]->isVisibleFlag()) return i;
  }
  return -1;
}

bool Combo::onKeyDown(int key, unsigned) {
  if (dropped_) {
    switch (key) {
      case kKeyUp:
      case kKeyDown: {
        int next = stepFrom(hotItem_ >= 0 ? hotItem_ : current_, key == kKeyUp ? -1 : 1);
        if (next >= 0) {
          hotItem_ = next;
          Rect r = itemRect(next);
          Rect drop = dropRect();
          // Scrolls just far enough to show the whole row. With the list's top at 100 and the row
          // at 77, the change is 77 - 100 - 1 = -24, which puts the row at 101, just inside the
          // border.
          if (r.top < drop.top + 1) scroll_.scrollBy(r.top - drop.top - 1);
          if (r.bottom > drop.bottom - 1) scroll_.scrollBy(r.bottom - drop.bottom + 1);
          if (hosted()) tree_->host()->invalidate(drop);
        }
        return true;
      }
      case kKeyReturn: {
        int chosen = hotItem_;
        closeDrop();
        if (chosen >= 0) applySelect(chosen);
        return true;
      }
      case kKeyEscape:
        closeDrop();
        return true;
      default:
        return false;
    }
  }
  switch (key) {
    case kKeyUp:
    case kKeyDown: {
      // While closed, the arrows change the selection at once and raise the event for each step.
      // The key counts as handled even at either end of the list.
      int next = stepFrom(current_, key == kKeyUp ? -1 : 1);
      if (next >= 0) applySelect(next);
      return true;
    }
    case kKeyReturn:
    case kKeySpace:
      openDrop();
      return true;
    default:
      return false;
  }
}

void Combo::onFocusChanged(bool focused) {
  Label::onFocusChanged(focused);
  if (!focused) closeDrop();
}

}  // namespace kit
