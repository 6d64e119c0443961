// A built layout: the control tree with the window attributes and fonts of its document.
// The layout parser makes one without a window; a window owns one and is its host.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/layout/attribute_values.h"
#include "ui/kit/layout/geometry.h"
#include "ui/kit/paint/fonts.h"

namespace kit {

class Control;
class Option;

struct WindowAttributes {
  Size size;         // client size; 0 keeps the size the window was created with
  Rect caption;      // left/right insets from the edges, top/bottom rows (bottom < 0: all)
  Edges sizeBox;     // read, not used: the windows are not resized by the user
  Size roundCorner;  // ellipse width and height of the corners
  bool showShadow = false;
  int shadowSize = 0;
  Point shadowPosition;
  int shadowDarkness = 0;
  bool gdiplusText = false;
  bool transparent = false;  // bktrans: per-pixel transparent background
  Color linkColor = 0xFF0000FF;
  Color linkHoverColor = 0xFFD3215F;
};

// Look of scroll bars, from a "VScrollBar"/"ScrollBar" default of the skin.
struct ScrollBarStyle {
  int width = 8;
  std::string track;  // bknormalimage
  std::string rail;   // railnormalimage
  std::string thumb;  // thumbnormalimage
  std::string thumbHot;
  std::string thumbPushed;
  Color trackColor = 0x18000000;
  Color thumbColor = 0x70000000;
};

// What a tree needs from the window it is shown in.
class TreeHost {
 public:
  virtual ~TreeHost() = default;
  virtual void invalidate(const Rect& area) = 0;
  virtual void needLayout() = 0;
  virtual void layoutNow() = 0;
  virtual void notify(Control* sender, std::string_view type, std::uintptr_t wParam,
                      std::intptr_t lParam, const std::string& linkTarget) = 0;
  // A control stops taking input (hidden, disabled or removed from view).
  virtual void controlLostInput(Control* control) = 0;
  // Fills the window's painting resources into a context for painting outside a repaint.
  virtual bool preparePaint(struct PaintContext& context) = 0;
  virtual void requestFocus(Control* control) = 0;
  virtual void openPopup(Control* owner) = 0;
  virtual void closePopup(Control* owner) = 0;
};

class ControlTree {
 public:
  ControlTree();
  ~ControlTree();
  ControlTree(const ControlTree&) = delete;
  ControlTree& operator=(const ControlTree&) = delete;

  Control* root() const { return root_.get(); }
  void setRoot(std::unique_ptr<Control> root);

  // The first control of that name in document order; null when there is none.
  Control* findControl(std::string_view name) const;
  template <class T>
  T* findControl(std::string_view name) const {
    return dynamic_cast<T*>(findControl(name));
  }
  // Every control, depth first in document order (combo items included).
  void forEach(const std::function<void(Control&)>& visit) const;
  std::vector<Option*> optionsInGroup(std::string_view group) const;
  void rebuildNameIndex();
  std::size_t controlCount() const { return controlCount_; }

  WindowAttributes& window() { return window_; }
  const WindowAttributes& window() const { return window_; }
  FontTable& fonts() { return fonts_; }
  const FontTable& fonts() const { return fonts_; }
  ScrollBarStyle& scrollBar() { return scrollBar_; }
  const ScrollBarStyle& scrollBar() const { return scrollBar_; }

  TreeHost* host() const { return host_; }
  void setHost(TreeHost* host) { host_ = host; }
  // Dies with the tree: work posted to the UI thread for a control checks it first.
  std::weak_ptr<void> lifeToken() const { return life_; }

 private:
  std::unique_ptr<Control> root_;
  std::map<std::string, Control*, std::less<>> names_;
  std::size_t controlCount_ = 0;
  WindowAttributes window_;
  FontTable fonts_;
  ScrollBarStyle scrollBar_;
  TreeHost* host_ = nullptr;
  std::shared_ptr<int> life_;
};

}  // namespace kit
