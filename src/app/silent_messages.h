// The silent mode's message boxes: each kind becomes one line with the kind's texts in the
// chosen language, answered with its first button.
#pragma once

#include <functional>
#include <string>

namespace silent {

// Text of key on page of the chosen language file; empty when missing.
using LanguageLookup = std::function<std::string(const std::string& page, const std::string& key)>;

// "<text> <question> [<first button>]" with the markup removed; kinds without texts give
// "message <kind>".
std::string messageLine(int kind, const LanguageLookup& lookup);

// The key of the kind's first text ("UrlFailDexText"); empty for a kind without one.
std::string messageTextKey(int kind);

// Markup of the window toolkit removed, line breaks and runs of blanks as single spaces.
std::string plainText(const std::string& markup);

}  // namespace silent
