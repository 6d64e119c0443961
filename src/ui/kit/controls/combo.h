// A drop-down list of items (ListLabelElement). Selecting an item raises "itemselect" only
// when the selection changes; hidden items cannot be selected. The list opens over the
// window below the combo (above it when there is no room).
#pragma once

#include <memory>
#include <vector>

#include "ui/kit/controls/scroll_bar.h"
#include "ui/kit/controls/text_controls.h"

namespace kit {

class ListLabelElement : public Label {
 public:
  ListLabelElement() : Label("ListLabelElement") {}
  void applyAttribute(std::string_view name, std::string_view value) override;
  bool initiallySelected() const { return selected_; }

 private:
  bool selected_ = false;
};

class Combo : public Label {
 public:
  static constexpr int kDefaultItemHeight = 24;

  Combo() : Label("Combo") {}
  ~Combo() override;

  int count() const;
  // Item i, or null; its isVisible() tells whether it can be chosen.
  Control* itemAt(int index) const;
  // Selects item i; false for a hidden or missing item. `takeFocus` also focuses the combo.
  bool selectItem(int index, bool takeFocus = false);
  int currentSel() const;
  bool isDropped() const { return dropped_; }
  // The item highlighted in the open list (the keyboard's and the mouse's), or -1.
  int highlightedItem() const { return dropped_ ? hotItem_ : -1; }

  std::size_t childCount() const override { return items_.size(); }
  Control* childAt(std::size_t index) const override {
    return index < items_.size() ? items_[index].get() : nullptr;
  }
  Control* adopt(std::unique_ptr<Control> child) override;
  void finishBuild() override;
  void applyAttribute(std::string_view name, std::string_view value) override;
  void applyText(const std::string& text) override;
  void paintStatus(PaintContext& context) override;
  void paintText(PaintContext& context) override;
  void paintOverlay(PaintContext& context) override;
  bool takesMouse() const override { return true; }
  bool takesFocus() const override { return true; }
  void onButtonDown(Point point) override;
  void onButtonUp(Point point, bool inside) override;
  bool onKeyDown(int key, unsigned modifiers) override;
  void onFocusChanged(bool focused) override;

  // The open list (window coordinates), and its input while open.
  Rect dropRect() const;
  Rect itemRect(int index) const;  // of a visible item in the open list; empty otherwise
  void onDropMouseMove(Point point);
  void onDropButtonDown(Point point);
  void onDropButtonUp(Point point);
  bool onDropWheel(int notches);
  void closeDrop();
  // Opens the list when closed, closes it when open (as a click on the combo does).
  void toggleDrop();

 protected:
  unsigned defaultAlign() const override { return kAlignLeft | kAlignVCenter; }
  bool applySelect(int index);
  void openDrop();
  int itemHeight(const Control& item) const;
  int itemIndexAt(Point point) const;
  std::vector<int> shownItems() const;
  Rect dropBarRect() const;
  int stepFrom(int index, int direction) const;

  std::vector<std::unique_ptr<Control>> items_;
  int current_ = -1;
  int hotItem_ = -1;
  bool dropped_ = false;
  bool openedOnThisPress_ = false;
  Size dropSize_;
  int itemFont_ = -1;
  Color itemTextColor_ = 0xFF000000;
  Color itemSelectedTextColor_ = 0xFF000000;
  Color itemSelectedBkColor_ = 0xFFC1E3FF;
  Color itemHotTextColor_ = 0xFF000000;
  Color itemHotBkColor_ = 0xFFE9F5FF;
  Color itemDisabledTextColor_ = 0xFFCCCCCC;
  Color itemDisabledBkColor_ = 0xFFFFFFFF;
  std::string normalImage_;
  std::string hotImage_;
  std::string pushedImage_;
  std::string disabledImage_;
  VerticalScroll scroll_;
  std::vector<std::unique_ptr<TextBlock>> itemBlocks_;
};

}  // namespace kit
