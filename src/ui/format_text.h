// The three language texts that are formats ("install_label", "space_free", "space_need").
// They come from skin files, so they are never handed to printf as formats: only the one
// conversion each expects is filled in, "%%" gives "%", and anything else stays as written.
#pragma once

#include <string>

// One floating-point conversion (%f with optional flags, width and precision, e.g. "%0.f",
// "%.1f") replaced by the number.
std::string formatWithNumber(const std::string& format, double number);
// One "%s" replaced by the text.
std::string formatWithText(const std::string& format, const std::string& text);
