// The accessible view of a window's controls, worked out from the controls alone so that
// every host presents the same thing: one node per control a user perceives, in reading
// order, with its role, name, description, states, actions, placement and value. The GTK
// host turns the nodes into ATK objects; tests read them directly.
//
// UI thread only, like the controls themselves.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/kit/access/access_types.h"
#include "ui/kit/layout/geometry.h"

namespace kit {

class Control;
class ControlTree;

struct AccessValue {
  double minimum = 0;
  double maximum = 100;
  double current = 0;
};

// Parts of a control that are nodes of their own: a combo's drop list and its items.
inline constexpr int kAccessWhole = -1;
inline constexpr int kAccessList = -2;

struct AccessNode {
  Control* control = nullptr;
  int part = kAccessWhole;  // kAccessWhole, kAccessList, or an item index of the list
  AccessRole role = AccessRole::none;
  std::string name;
  std::string description;
  unsigned states = 0;
  std::vector<std::string> actions;
  Rect extents;  // window coordinates; empty while not on screen
  std::optional<AccessValue> value;
  std::vector<AccessNode> children;

  bool has(unsigned state) const { return (states & state) == state; }
  bool sameObject(const AccessNode& other) const {
    return control == other.control && part == other.part;
  }
};

// The window itself: its role, and a name and description when its title bar says more
// than the native title.
struct AccessWindow {
  AccessRole role = AccessRole::frame;
  std::string name;  // empty: the native window's title
  std::string description;
};

// What the window around the controls is like at the moment.
struct AccessContext {
  Size clientSize;
  const Control* focus = nullptr;
  bool windowActive = true;  // the window has the keyboard focus
  bool windowShown = true;
  bool rightToLeft = false;
};

// The role a control has by its class, before any override the window code set.
AccessRole defaultAccessRole(const Control& control);
// The role it is presented with (override first).
AccessRole accessRole(const Control& control);
// The text a control shows, without markup and surrounding blanks.
std::string shownText(const Control& control);

// One control (without the labelling that depends on its neighbours).
AccessNode describeControl(const Control& control, const AccessContext& context);

// Controls in reading order: document order, with the children of horizontal layouts from
// right to left when `rightToLeft` (a layout drawn mirrored).
std::vector<Control*> readingOrder(const ControlTree& tree, bool rightToLeft);

// The controls Tab visits, in order: the focusable ones shown, in the order they are drawn
// (document order: the layout is not mirrored for right-to-left languages), the window's own
// buttons (tab stop "last") after the rest.
std::vector<Control*> focusOrder(const ControlTree& tree);

// The nodes a window presents: each visible control with a role, in Tab order. Controls
// without a name of their own take it from the label next to them: a check box from the text
// after it, an entry or a combo from the label before it.
std::vector<AccessNode> accessibleChildren(const ControlTree& tree, const AccessContext& context);

// Runs action `action` of a node ("click", "press"), as the mouse would. False when the node
// has no such action or cannot act now (disabled, hidden).
bool performAccessAction(Control& control, int part, int action);

}  // namespace kit
