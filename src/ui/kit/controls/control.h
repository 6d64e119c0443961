// The base of every control: name, text, visibility, enabled state, sizes, colours, images,
// and the hooks the layout engine, the painter and the input router use.
//
// Threads: controls that belong to a window are touched on the UI thread. When another
// thread calls a setter, the change is posted to the UI thread; a getter waits for the
// answer there. Controls of a layout parsed without a window belong to the parsing thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/kit/access/access_types.h"
#include "ui/kit/layout/attribute_values.h"
#include "ui/kit/layout/geometry.h"
#include "ui/kit/paint/text_painter.h"

typedef struct _cairo cairo_t;

namespace kit {

class ControlTree;
struct PaintContext;

enum class CursorKind { arrow, hand, text };

// Text alignment flags of the "align" attribute.
enum TextAlign : unsigned {
  kAlignLeft = 1u << 0,
  kAlignCenter = 1u << 1,
  kAlignRight = 1u << 2,
  kAlignTop = 1u << 3,
  kAlignVCenter = 1u << 4,
  kAlignBottom = 1u << 5,
};

// Key codes handed to controls and key filters (the values of the common virtual keys).
enum KeyCode : int {
  kKeyBack = 8,
  kKeyTab = 9,
  kKeyReturn = 13,
  kKeyEscape = 27,
  kKeySpace = 32,
  kKeyPageUp = 33,
  kKeyPageDown = 34,
  kKeyEnd = 35,
  kKeyHome = 36,
  kKeyLeft = 37,
  kKeyUp = 38,
  kKeyRight = 39,
  kKeyDown = 40,
  kKeyDelete = 46,
  kKeyF4 = 115,
};
enum KeyModifier : unsigned { kModShift = 1, kModControl = 2, kModAlt = 4 };

class Control {
 public:
  explicit Control(std::string className = "Control");
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // ---- operations for window code (any thread, see above) ----
  const std::string& className() const { return className_; }
  const std::string& name() const { return name_; }

  std::string text() const;
  void setText(const std::string& text);
  std::string tooltip() const;
  bool isVisible() const;  // the control's own flag, as set
  void setVisible(bool visible);
  bool isEnabled() const;  // the control's own flag, as set
  void setEnabled(bool enabled);
  std::string bkImage() const;
  void setBkImage(const std::string& description);  // a file of the skin or a cached name
  int fixedHeight() const;
  void setFixedHeight(int height);
  int fixedWidth() const;
  void setFixedWidth(int width);
  // Placement in window coordinates after the last layout.
  Rect pos() const;
  void setAttribute(std::string_view name, std::string_view value);
  // Draws the control's background and state picture onto a context of its window (after
  // drawing over the control directly). UI thread.
  void paintStatusImage(cairo_t* cr);
  // What assistive technologies are told where the control alone does not say it: a role
  // other than its class's, a name (icon-only buttons), a description, and whether it
  // expands something (null: it does not). An empty name means the one shown.
  void setAccessibleRole(AccessRole role);
  void setAccessibleName(const std::string& name);
  void setAccessibleDescription(const std::string& description);
  void setAccessibleExpanded(std::optional<bool> expanded);
  // Where Tab reaches the control: in layout order, after every other control (the window's
  // own buttons), or never (it still takes the mouse).
  enum class TabStop { inOrder, last, none };
  void setTabStop(TabStop stop);
  // Link `index` of the text does what a click on it does ("link" notification).
  void activateLink(int index);

  Control* parent() const { return parent_; }
  virtual std::size_t childCount() const { return 0; }
  virtual Control* childAt(std::size_t) const { return nullptr; }
  // This control or the first descendant of that name, in document order.
  Control* findChild(std::string_view name);

  // ---- kit internals: building, layout, painting, input (UI thread) ----
  void attach(ControlTree* tree, Control* parent);
  // Takes a child element of the layout; containers and combos keep it, others refuse.
  virtual Control* adopt(std::unique_ptr<Control>) { return nullptr; }
  // Called once the element and its children are built.
  virtual void finishBuild() {}
  ControlTree* tree() const { return tree_; }
  virtual void applyAttribute(std::string_view name, std::string_view value);
  void setName(std::string name) { name_ = std::move(name); }
  const std::string& rawText() const { return text_; }
  virtual void applyText(const std::string& text);

  Edges padding() const { return padding_; }
  bool isVisibleFlag() const { return visible_; }
  int fixedWidthValue() const { return fixedWidth_; }
  int fixedHeightValue() const { return fixedHeight_; }
  const Rect& placement() const { return rect_; }
  virtual void place(const Rect& rect);
  virtual void paint(PaintContext& context);
  virtual void paintBackground(PaintContext& context);
  virtual void paintStatus(PaintContext& context);
  virtual void paintText(PaintContext& context);
  virtual void paintBorder(PaintContext& context);
  virtual void paintOverlay(PaintContext&) {}  // drawn above everything (drop lists)

  virtual Control* hitTest(Point point);
  // Whether a child is shown by this control (a tab layout shows its current page only).
  virtual bool showsChild(const Control*) const { return true; }
  // What a completed click does (buttons raise "click"; options and check boxes also select).
  virtual void activate() {}
  virtual bool takesMouse() const;
  // A text with links is reached with Tab; Return and Space open its first link.
  virtual bool takesFocus() const { return linkCount() > 0; }
  // Links in the text (shown with showhtml).
  int linkCount() const;
  std::optional<AccessRole> accessRoleOverride() const { return accessRole_; }
  const std::string& accessNameOverride() const { return accessName_; }
  const std::string& accessDescription() const { return accessDescription_; }
  std::optional<bool> accessExpanded() const { return accessExpanded_; }
  TabStop tabStop() const { return tabStop_; }
  // Tab moved the focus here (an edit field then selects its text).
  virtual void onTabbedInto() {}
  const std::string& tooltipText() const { return tooltip_; }
  bool showsMarkup() const { return showHtml_; }
  // The colour of the text in its normal state (before markup colours).
  Color normalTextColor() const { return textColor_; }
  bool effectivelyEnabled() const;
  bool effectivelyVisible() const;

  virtual void onMouseEnter();
  virtual void onMouseLeave();
  virtual void onMouseMove(Point point);
  virtual void onButtonDown(Point point);
  // `inside` tells whether the button came up over the control.
  virtual void onButtonUp(Point point, bool inside);
  virtual bool onWheel(Point point, int notches);  // notches > 0: away from the user
  // Offers a wheel turn to the innermost control under the point that scrolls.
  virtual bool routeWheel(Point point, int notches);
  virtual bool onKeyDown(int key, unsigned modifiers);
  virtual void onTextInput(const std::string&) {}
  virtual void onPreedit(const std::string&) {}
  virtual void onFocusChanged(bool focused);
  virtual CursorKind cursorAt(Point point) const;
  // Link under the point (index into the text's links), or -1.
  int linkAt(Point point) const;
  std::optional<Point> linkPoint(int link) const;
  bool isHot() const { return hot_; }
  bool isPushed() const { return pushed_; }
  bool isFocused() const { return focused_; }

 protected:
  void invalidate();
  void relayout();
  void notify(std::string_view type, std::uintptr_t wParam = 0, std::intptr_t lParam = 0,
              const std::string& linkTarget = {});
  // Runs `change` now on the UI thread or for unhosted trees, else posts it there.
  void changeOnUiThread(std::function<void()> change);
  template <class F>
  auto readOnUiThread(F&& read) const;
  bool hosted() const;

  // Colour of text in the current state.
  virtual Color currentTextColor(const PaintContext& context) const;
  virtual Rect textBox() const;
  virtual unsigned defaultAlign() const { return kAlignLeft | kAlignVCenter; }
  virtual bool defaultMultiline() const { return false; }
  bool drawImage(PaintContext& context, const std::string& description);
  void drawTextIn(PaintContext& context, const Rect& box, Color color);
  void drawTextIn(PaintContext& context, const Rect& box, Color color, const std::string& text,
                  std::unique_ptr<TextBlock>& block, int font, unsigned align);

  std::string className_;
  std::string name_;
  std::string text_;
  std::string tooltip_;
  bool visible_ = true;
  bool enabled_ = true;
  bool hot_ = false;
  bool pushed_ = false;
  bool focused_ = false;
  int fixedWidth_ = 0;
  int fixedHeight_ = 0;
  Edges padding_;
  Rect rect_;
  Color bkColor_ = 0;
  Color borderColor_ = 0;
  int borderSize_ = 0;
  std::string bkImage_;
  std::string foreImage_;
  int font_ = -1;
  Color textColor_ = 0xFF000000;
  std::optional<Color> hotTextColor_;
  std::optional<Color> disabledTextColor_;
  std::optional<unsigned> align_;
  Edges textPadding_;
  bool showHtml_ = false;
  std::optional<bool> multiline_;
  bool endEllipsis_ = false;
  bool menu_ = false;
  int hoverLink_ = -1;
  mutable std::unique_ptr<TextBlock> textBlock_;

  ControlTree* tree_ = nullptr;
  Control* parent_ = nullptr;

 private:
  std::optional<AccessRole> accessRole_;
  std::string accessName_;
  std::string accessDescription_;
  std::optional<bool> accessExpanded_;
  TabStop tabStop_ = TabStop::inOrder;
};

}  // namespace kit

#include "ui/kit/host/ui_thread.h"

namespace kit {
template <class F>
auto Control::readOnUiThread(F&& read) const {
  if (!hosted()) return read();
  return callOnUiThread(std::forward<F>(read));
}
}  // namespace kit
