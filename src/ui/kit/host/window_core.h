// The inside of one window: its control tree, image cache and text engine, the layout and
// repaint of the tree, and the routing of mouse and keyboard input to controls (hover,
// pressed and focus states, the caption drag, an open drop list).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/kit/host/host.h"
#include "ui/kit/layout/control_tree.h"
#include "ui/kit/paint/image_cache.h"
#include "ui/kit/paint/text_painter.h"

namespace kit {

class Combo;
struct tagTNotifyUI;

class NotifyListener {
 public:
  virtual ~NotifyListener() = default;
  virtual void Notify(tagTNotifyUI& msg) = 0;
};

class WindowCore final : public TreeHost, public NativeWindowEvents {
 public:
  static constexpr Color kInitialDisabledTextColor = 0xFFA7A6AA;

  WindowCore(std::unique_ptr<ControlTree> tree, std::shared_ptr<const SkinArchive> archive,
             NotifyListener* listener);
  ~WindowCore() override;

  ControlTree& tree() { return *tree_; }
  ImageCache& images() { return images_; }
  TextEngine& text() { return text_; }
  void attachNative(NativeWindow* native) { native_ = native; }
  void setClientSize(Size size);
  Size clientSize() const { return clientSize_; }
  void setDefaultDisabledTextColor(Color color);
  Color defaultDisabledTextColor() const { return disabledTextColor_; }
  void setInputEnabled(bool enabled);
  // Characters painted without a glyph in the last full paint.
  int lastUnknownGlyphs() const { return lastUnknownGlyphs_; }
  // Paints so far (any area).
  std::uint64_t paintCount() const { return paintCount_; }
  Bitmap render();
  Control* focusedControl() const { return focus_; }
  bool wideFocusRing() const { return wideFocusRing_; }
  // Right-to-left languages (the text is shaped so; Tab keeps the drawn order).
  void setRightToLeft(bool rightToLeft);
  bool rightToLeft() const { return rightToLeft_; }
  void setAccessibleWindow(AccessWindow window);
  AccessContext accessContext() const;
  Control* hotControl() const { return hot_; }

  // Called once, when the first paint that drew the window's content has ended.
  std::function<void()> onFirstPaint;
  // Set by the window: close requests and key presses go through its message handler.
  std::function<void()> onCloseRequested;
  std::function<void(int key, unsigned modifiers)> onKeyDown;
  // The part of key handling after the window's key filter.
  void keyDownToControls(int key, unsigned modifiers);

  // TreeHost
  void invalidate(const Rect& area) override;
  void needLayout() override;
  void layoutNow() override;
  void notify(Control* sender, std::string_view type, std::uintptr_t wParam, std::intptr_t lParam,
              const std::string& linkTarget) override;
  void controlLostInput(Control* control) override;
  bool preparePaint(PaintContext& context) override;
  void requestFocus(Control* control) override;
  // Focus placed for the keyboard (a dialog's default button): shown with the focus ring.
  void requestKeyboardFocus(Control* control);
  void openPopup(Control* owner) override;
  void closePopup(Control* owner) override;

  // NativeWindowEvents
  void paint(cairo_t* cr, const Rect& area) override;
  void mouseMove(Point point) override;
  void mouseLeave() override;
  void buttonDown(Point point, int button) override;
  void buttonUp(Point point, int button) override;
  void wheel(Point point, int notches) override;
  void keyDown(int key, unsigned modifiers) override;
  void textInput(const std::string& text) override;
  void preeditChanged(const std::string& text) override;
  void closeRequested() override;
  void focusChanged(bool focused) override;
  AccessWindow accessibleWindow() override { return accessWindow_; }
  std::vector<AccessNode> accessibleNodes() override;

 private:
  Control* enabledHit(Point point);
  bool inCaption(Point point) const;
  void setHot(Control* control);
  void setFocus(Control* control);
  void updatePointer(Control* control, Point point);
  void releaseCapture();
  // Tab order: the focusable controls shown, in document order.
  void moveFocus(int direction);

  std::unique_ptr<ControlTree> tree_;
  ImageCache images_;
  TextEngine text_;
  NotifyListener* listener_;
  NativeWindow* native_ = nullptr;
  Size clientSize_;
  bool layoutDirty_ = true;
  bool inputEnabled_ = true;
  Color disabledTextColor_ = kInitialDisabledTextColor;
  Control* hot_ = nullptr;
  Control* captured_ = nullptr;
  Control* focus_ = nullptr;
  Combo* popup_ = nullptr;
  bool popupPress_ = false;
  Point lastMouse_;
  std::string tooltip_;
  CursorKind cursor_ = CursorKind::arrow;
  int lastUnknownGlyphs_ = 0;
  std::uint64_t paintCount_ = 0;
  bool firstPaintDone_ = false;
  // Focus moved by the keyboard: the focused control shows a focus ring.
  bool keyboardFocus_ = false;
  bool wideFocusRing_ = false;
  bool rightToLeft_ = false;
  bool windowActive_ = false;
  AccessWindow accessWindow_;
};

}  // namespace kit
