// Checks on the texts of the skin: printf conversions of the format texts and the inline
// markup ("{f 1}", "{c #0386FF}", "{a}", "{u}", "{n}", "{p}" and their closing forms).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace skintest {

// The conversions of a printf format, e.g. "%0.f%%" gives {"%0.f"}; "%%" is not one. A "%"
// that does not start a complete conversion gives "<bad>".
std::vector<std::string> printfConversions(std::string_view format);

// Empty when the markup is well formed (known tags, closing tags matching the open ones,
// nothing left open); otherwise what is wrong.
std::string markupProblem(std::string_view text);

// The text a reader sees: markup tags removed, "{n}" and "{p}" as line breaks.
std::string plainText(std::string_view text);

}  // namespace skintest
