/*
 * Turns a layout element name into a new control by comparing its lowercase form with a fixed
 * list. The caller owns the result, which still has its default state: attaching it to a tree and
 * applying attributes are separate steps.
 */
#include "ui/kit/controls/control_factory.h"

#include "ui/kit/controls/buttons.h"
#include "ui/kit/controls/combo.h"
#include "ui/kit/controls/containers.h"
#include "ui/kit/controls/edit.h"
#include "ui/kit/controls/progress.h"
#include "ui/kit/controls/text_controls.h"

namespace kit {

std::unique_ptr<Control> createControl(std::string_view elementName) {
  // Lowercased once, so the names below must be written in lowercase to match.
  std::string name = lowerAscii(elementName);
  if (name == "verticallayout") return std::make_unique<VerticalLayout>();
  if (name == "horizontallayout") return std::make_unique<HorizontalLayout>();
  if (name == "tablayout") return std::make_unique<TabLayout>();
  if (name == "container") return std::make_unique<Container>();
  if (name == "label") return std::make_unique<Label>();
  if (name == "text") return std::make_unique<Text>();
  if (name == "button") return std::make_unique<Button>();
  if (name == "option") return std::make_unique<Option>();
  if (name == "checkbox") return std::make_unique<CheckBox>();
  if (name == "combo") return std::make_unique<Combo>();
  if (name == "listlabelelement") return std::make_unique<ListLabelElement>();
  if (name == "edit") return std::make_unique<Edit>();
  if (name == "progress") return std::make_unique<Progress>();
  if (name == "richedit") return std::make_unique<RichEdit>();
  if (name == "control") return std::make_unique<Control>();
  // Null and not a plain Control, so the caller can tell an unknown element from "control".
  return nullptr;
}

}  // namespace kit
