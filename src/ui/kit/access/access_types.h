// The vocabulary shared by the toolkit and the hosts for what assistive technologies (screen
// readers, magnifiers) are told about a control: its role and its states.
#pragma once

namespace kit {

enum class AccessRole {
  none,  // not presented (layout containers, empty labels, decoration)
  frame,
  dialog,
  alert,
  pushButton,
  checkBox,
  radioButton,
  link,
  comboBox,
  list,
  listItem,
  entry,
  text,  // read-only text read line by line (a licence)
  progressBar,
  label,
  pageTab,
  image,
};

enum AccessState : unsigned {
  kAccessEnabled = 1u << 0,  // enabled and sensitive
  kAccessVisible = 1u << 1,
  kAccessShowing = 1u << 2,  // visible, inside the window's client area, window shown
  kAccessFocusable = 1u << 3,
  kAccessFocused = 1u << 4,
  kAccessCheckable = 1u << 5,
  kAccessChecked = 1u << 6,
  kAccessExpandable = 1u << 7,
  kAccessExpanded = 1u << 8,
  kAccessEditable = 1u << 9,
  kAccessSingleLine = 1u << 10,
  kAccessMultiLine = 1u << 11,
  kAccessSelectable = 1u << 12,
  kAccessSelected = 1u << 13,
  kAccessReadOnly = 1u << 14,
};

const char* accessRoleName(AccessRole role);

}  // namespace kit
