// Makes the control for a layout element name (matched without regard to case).
#pragma once

#include <memory>
#include <string_view>

#include "ui/kit/controls/control.h"

namespace kit {

// Null for a name that is not a control element.
std::unique_ptr<Control> createControl(std::string_view elementName);

}  // namespace kit
