#include "ui/kit/access/accessible_tree.h"

#include <algorithm>

#include "ui/kit/controls/buttons.h"
#include "ui/kit/controls/combo.h"
#include "ui/kit/controls/containers.h"
#include "ui/kit/controls/control.h"
#include "ui/kit/controls/edit.h"
#include "ui/kit/controls/progress.h"
#include "ui/kit/controls/text_controls.h"
#include "ui/kit/layout/control_tree.h"
#include "ui/kit/paint/markup.h"

namespace kit {

namespace {

std::string trimmedBlanks(const std::string& text) {
  const char* blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Parents come before their children. Only the direct children of a HorizontalLayout are reversed,
// so three of them are visited as 2, 1, 0, while a vertical stack inside one keeps its
// top-to-bottom order.
void orderFrom(Control& control, bool rightToLeft, std::vector<Control*>& out) {
  out.push_back(&control);
  std::size_t count = control.childCount();
  bool reverse = rightToLeft && dynamic_cast<HorizontalLayout*>(&control) != nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    Control* child = control.childAt(reverse ? count - 1 - i : i);
    if (child) orderFrom(*child, rightToLeft, out);
  }
}

bool isLabelRole(AccessRole role) {
  return role == AccessRole::label || role == AccessRole::alert;
}

bool takesLabelBefore(AccessRole role) {
  return role == AccessRole::entry || role == AccessRole::comboBox;
}

bool takesLabelAfter(AccessRole role) {
  return role == AccessRole::checkBox || role == AccessRole::radioButton;
}

AccessNode describeListItem(const Combo& combo, int index, const AccessContext& context) {
  AccessNode node;
  Control* item = combo.itemAt(index);
  node.control = const_cast<Combo*>(&combo);
  node.part = index;
  node.role = AccessRole::listItem;
  node.name = item ? shownText(*item) : std::string();
  node.actions = {"click"};
  node.states = kAccessSelectable;
  if (item && item->isVisibleFlag()) {
    node.states |= kAccessVisible | kAccessEnabled;
    if (combo.isDropped()) {
      node.extents = combo.itemRect(index);
      if (!node.extents.empty() && context.windowShown) node.states |= kAccessShowing;
    }
  }
  // While the list is open the highlighted item is the selected one, and it has the focus
  // when its combo has; closed, the combo's choice is.
  int selected = combo.isDropped() ? combo.highlightedItem() : combo.currentSel();
  if (selected == index) {
    node.states |= kAccessSelected;
    if (combo.isDropped() && context.windowActive && context.focus == &combo)
      node.states |= kAccessFocused;
  }
  return node;
}

}  // namespace

const char* accessRoleName(AccessRole role) {
  switch (role) {
    case AccessRole::none:
      return "none";
    case AccessRole::frame:
      return "frame";
    case AccessRole::dialog:
      return "dialog";
    case AccessRole::alert:
      return "alert";
    case AccessRole::pushButton:
      return "push button";
    case AccessRole::checkBox:
      return "check box";
    case AccessRole::radioButton:
      return "radio button";
    case AccessRole::link:
      return "link";
    case AccessRole::comboBox:
      return "combo box";
    case AccessRole::list:
      return "list";
    case AccessRole::listItem:
      return "list item";
    case AccessRole::entry:
      return "text";
    case AccessRole::text:
      return "read-only text";
    case AccessRole::progressBar:
      return "progress bar";
    case AccessRole::label:
      return "label";
    case AccessRole::pageTab:
      return "page tab";
    case AccessRole::image:
      return "image";
  }
  return "none";
}

std::string shownText(const Control& control) {
  const std::string& raw = control.rawText();
  if (control.showsMarkup()) return trimmedBlanks(parseMarkup(raw).text);
  return trimmedBlanks(raw);
}

AccessRole defaultAccessRole(const Control& control) {
  if (dynamic_cast<const Container*>(&control)) return AccessRole::none;
  if (dynamic_cast<const Combo*>(&control)) return AccessRole::comboBox;
  if (dynamic_cast<const ListLabelElement*>(&control)) return AccessRole::listItem;
  if (dynamic_cast<const Edit*>(&control)) return AccessRole::entry;
  if (const auto* text = dynamic_cast<const Text*>(&control); text && text->readable())
    return AccessRole::text;
  if (dynamic_cast<const Progress*>(&control)) return AccessRole::progressBar;
  if (dynamic_cast<const CheckBox*>(&control)) return AccessRole::checkBox;
  if (const auto* option = dynamic_cast<const Option*>(&control))
    return option->groupName().empty() ? AccessRole::checkBox : AccessRole::radioButton;
  if (dynamic_cast<const Button*>(&control)) return AccessRole::pushButton;
  if (control.linkCount() > 0) return AccessRole::link;
  if (!shownText(control).empty()) return AccessRole::label;
  return AccessRole::none;
}

// An override of none also wins, which is how a control can be kept out of accessibleChildren.
AccessRole accessRole(const Control& control) {
  if (auto role = control.accessRoleOverride()) return *role;
  return defaultAccessRole(control);
}

AccessNode describeControl(const Control& control, const AccessContext& context) {
  AccessNode node;
  node.control = const_cast<Control*>(&control);
  node.role = accessRole(control);
  node.name = control.accessNameOverride();
  if (node.name.empty() && node.role != AccessRole::entry && node.role != AccessRole::comboBox &&
      node.role != AccessRole::text)
    node.name = shownText(control);
  if (node.role == AccessRole::link && control.accessNameOverride().empty() &&
      control.showsMarkup()) {
    // A link is named by its own words; the sentence around it names the check box before.
    StyledText styled = parseMarkup(control.rawText());
    if (!styled.links.empty() && styled.links.front().start <= styled.links.front().end &&
        styled.links.front().end <= styled.text.size()) {
      const TextLink& link = styled.links.front();
      std::string words = trimmedBlanks(styled.text.substr(link.start, link.end - link.start));
      if (!words.empty()) node.name = words;
    }
  }
  if (node.name.empty()) node.name = trimmedBlanks(control.tooltipText());
  node.description = control.accessDescription();

  const Rect client{0, 0, context.clientSize.width, context.clientSize.height};
  Rect placed = control.placement();
  bool visible = control.effectivelyVisible();
  bool enabled = control.effectivelyEnabled();
  if (visible) node.states |= kAccessVisible;
  if (visible && context.windowShown && !placed.intersected(client).empty()) {
    node.states |= kAccessShowing;
    node.extents = placed;
  }
  if (enabled) node.states |= kAccessEnabled;
  if (control.takesFocus() && enabled) node.states |= kAccessFocusable;
  if (context.windowActive && context.focus == &control) node.states |= kAccessFocused;
  if (const auto* combo = dynamic_cast<const Combo*>(&control);
      combo && combo->isDropped() && combo->highlightedItem() >= 0)
    node.states &= ~kAccessFocused;  // the highlighted item of its open list has it
  if (auto expanded = control.accessExpanded()) {
    node.states |= kAccessExpandable;
    if (*expanded) node.states |= kAccessExpanded;
  }

  switch (node.role) {
    case AccessRole::pushButton:
    case AccessRole::link:
      node.actions = {"click"};
      break;
    case AccessRole::checkBox:
    case AccessRole::radioButton:
    case AccessRole::pageTab:
      node.actions = {"click"};
      if (const auto* option = dynamic_cast<const Option*>(&control)) {
        bool selected = option->selectedFlag();
        if (node.role == AccessRole::pageTab) {
          node.states |= kAccessSelectable;
          if (selected) node.states |= kAccessSelected;
        } else {
          node.states |= kAccessCheckable;
          if (selected) node.states |= kAccessChecked;
        }
      }
      break;
    case AccessRole::comboBox:
      node.actions = {"press"};
      if (const auto* combo = dynamic_cast<const Combo*>(&control)) {
        node.states |= kAccessExpandable;
        if (combo->isDropped()) node.states |= kAccessExpanded;
        AccessNode list;
        list.control = node.control;
        list.part = kAccessList;
        list.role = AccessRole::list;
        list.name = node.name;
        list.states = node.states & (kAccessVisible | kAccessEnabled);
        if (combo->isDropped()) {
          list.extents = combo->dropRect();
          if (context.windowShown) list.states |= kAccessShowing;
        }
        for (int i = 0; i < static_cast<int>(combo->childCount()); ++i)
          list.children.push_back(describeListItem(*combo, i, context));
        node.children.push_back(std::move(list));
      }
      break;
    case AccessRole::entry:
      if (control.takesFocus()) node.states |= kAccessEditable;
      node.states |= kAccessSingleLine;
      break;
    case AccessRole::text:
      node.states |= kAccessMultiLine | kAccessReadOnly;
      break;
    case AccessRole::progressBar:
      if (const auto* progress = dynamic_cast<const Progress*>(&control))
        node.value = AccessValue{static_cast<double>(progress->minimum()),
                                 static_cast<double>(progress->maximum()),
                                 static_cast<double>(progress->currentValue())};
      break;
    case AccessRole::label:
    case AccessRole::alert:
      node.states |= control.showsMarkup() && shownText(control).find('\n') != std::string::npos
                         ? kAccessMultiLine
                         : 0u;
      break;
    default:
      break;
  }
  return node;
}

std::vector<Control*> readingOrder(const ControlTree& tree, bool rightToLeft) {
  std::vector<Control*> order;
  if (tree.root()) orderFrom(*tree.root(), rightToLeft, order);
  return order;
}

std::vector<Control*> focusOrder(const ControlTree& tree) {
  std::vector<Control*> order;
  for (Control* control : readingOrder(tree, false)) {
    if (control->takesFocus() && control->tabStop() != Control::TabStop::none &&
        control->effectivelyVisible() && control->effectivelyEnabled())
      order.push_back(control);
  }
  std::stable_partition(order.begin(), order.end(), [](const Control* control) {
    return control->tabStop() != Control::TabStop::last;
  });
  return order;
}

std::vector<AccessNode> accessibleChildren(const ControlTree& tree, const AccessContext& context) {
  // Labels are found in document order (a label precedes what it names in the layout in
  // either direction); the nodes are then put in reading order.
  std::vector<AccessNode> nodes;
  for (Control* control : readingOrder(tree, false)) {
    // Combo items are presented inside their combo's list.
    if (dynamic_cast<Combo*>(control->parent())) continue;
    if (!control->effectivelyVisible()) continue;
    AccessRole role = accessRole(*control);
    if (role == AccessRole::none) continue;
    nodes.push_back(describeControl(*control, context));
  }
  // Names from neighbouring labels, for controls that show none of their own.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    AccessNode& node = nodes[i];
    if (!node.name.empty()) continue;
    if (takesLabelBefore(node.role) && i > 0 && isLabelRole(nodes[i - 1].role)) {
      node.name = nodes[i - 1].name;
    } else if (takesLabelAfter(node.role) && i + 1 < nodes.size() &&
               isLabelRole(nodes[i + 1].role)) {
      node.name = nodes[i + 1].name;
    } else if (takesLabelAfter(node.role) && i + 1 < nodes.size() &&
               nodes[i + 1].role == AccessRole::link) {
      node.name = shownText(*nodes[i + 1].control);
    }
    if (node.role == AccessRole::comboBox && !node.children.empty())
      node.children.front().name = node.name;
  }
  // The window's own buttons come last, as they do for Tab.
  std::stable_partition(nodes.begin(), nodes.end(), [](const AccessNode& node) {
    return node.control->tabStop() != Control::TabStop::last;
  });
  return nodes;
}

// Every node offers at most one action, so only index 0 is accepted. Hidden or disabled controls
// refuse before anything changes.
bool performAccessAction(Control& control, int part, int action) {
  if (action != 0 || !control.effectivelyVisible() || !control.effectivelyEnabled()) return false;
  // Combos are handled by class before roles are looked at. An item part selects and then closes
  // the list, the whole combo opens or closes it, and the list node itself has no action.
  if (auto* combo = dynamic_cast<Combo*>(&control)) {
    if (part >= 0) {
      if (!combo->selectItem(part)) return false;
      combo->closeDrop();
      return true;
    }
    if (part != kAccessWhole) return false;
    combo->toggleDrop();
    return true;
  }
  if (part != kAccessWhole) return false;
  switch (accessRole(control)) {
    case AccessRole::pushButton:
    case AccessRole::checkBox:
    case AccessRole::radioButton:
    case AccessRole::pageTab:
      // An override can give a button role to a control that is not a Button; it is refused rather
      // than reported as done.
      if (!dynamic_cast<Button*>(&control)) return false;
      control.activate();
      return true;
    case AccessRole::link:
      if (control.linkCount() == 0) return false;
      // One node stands for the whole control, so a text with several links activates its first.
      control.activateLink(0);
      return true;
    default:
      return false;
  }
}

}  // namespace kit
