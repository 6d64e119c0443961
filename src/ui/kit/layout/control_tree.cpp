/*
 * Owns the controls of a built layout and finds them by name or by walking the tree. setRoot()
 * takes over the root, attaches it and indexes the names. The index holds plain pointers, so
 * rebuildNameIndex() must run again when controls are added, removed or renamed.
 */
#include "ui/kit/layout/control_tree.h"

#include "ui/kit/controls/buttons.h"
#include "ui/kit/controls/control.h"

namespace kit {

namespace {

void visitAll(Control& control, const std::function<void(Control&)>& visit) {
  visit(control);
  for (std::size_t i = 0; i < control.childCount(); ++i) visitAll(*control.childAt(i), visit);
}

}  // namespace

ControlTree::ControlTree() : life_(std::make_shared<int>(0)) {}

ControlTree::~ControlTree() {
  // Expires the life token before the controls are destroyed, so a check made while they go
  // already sees the tree as dead.
  life_.reset();
  root_.reset();
}

void ControlTree::setRoot(std::unique_ptr<Control> root) {
  root_ = std::move(root);
  if (root_) root_->attach(this, nullptr);
  rebuildNameIndex();
}

Control* ControlTree::findControl(std::string_view name) const {
  if (name.empty()) return nullptr;
  auto it = names_.find(name);
  return it == names_.end() ? nullptr : it->second;
}

void ControlTree::forEach(const std::function<void(Control&)>& visit) const {
  if (root_) visitAll(*root_, visit);
}

std::vector<Option*> ControlTree::optionsInGroup(std::string_view group) const {
  std::vector<Option*> options;
  forEach([&](Control& control) {
    if (auto* option = dynamic_cast<Option*>(&control); option && option->groupName() == group)
      options.push_back(option);
  });
  return options;
}

void ControlTree::rebuildNameIndex() {
  names_.clear();
  controlCount_ = 0;
  forEach([&](Control& control) {
    ++controlCount_;
    if (!control.name().empty()) names_.emplace(control.name(), &control);  // first one wins
  });
}

}  // namespace kit
