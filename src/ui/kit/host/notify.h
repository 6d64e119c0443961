// A notification from a control to its window: "click", "selectchanged", "itemselect",
// "link", "textchanged", "return".
#pragma once

#include <cstdint>
#include <string>

#include "ui/kit/layout/geometry.h"

namespace kit {

class Control;

struct tagTNotifyUI {
  std::string type;
  Control* sender = nullptr;
  std::uint64_t timestamp = 0;  // toolkit clock, milliseconds
  Point mouse;                  // last pointer position in the window
  // "itemselect": new and previous item; "link": index of the link in the text.
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  std::string linkTarget;  // "link": the text after "a " in "{a target}", often empty
};
using TNotifyUI = tagTNotifyUI;

}  // namespace kit
