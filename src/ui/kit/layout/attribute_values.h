// Reading the attribute values of skin layouts. Every reader is total: malformed text gives
// the fallback, numbers are clamped to a sane range, so a hostile skin cannot produce
// absurd sizes or overflow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/layout/geometry.h"

namespace kit {

// Colours are 0xAARRGGBB.
using Color = std::uint32_t;

// Largest coordinate or size a layout may give; beyond this values are clamped.
inline constexpr int kMaxCoordinate = 16384;

// "#AARRGGBB", "#RRGGBB" (opaque), also with a "0x" prefix; nothing for anything else.
std::optional<Color> parseColor(std::string_view text);

// A decimal integer with optional sign and surrounding blanks, clamped to
// [-kMaxCoordinate, kMaxCoordinate]; nothing when there are no digits.
std::optional<int> parseInt(std::string_view text);
// Like parseInt but clamped to [low, high].
int parseIntClamped(std::string_view text, int fallback, int low, int high);

// "true"/"false" (any case), also "1"/"0".
bool parseBool(std::string_view text, bool fallback);

// Comma separated integers, each clamped; missing items are 0.
std::vector<int> parseIntList(std::string_view text, std::size_t count);
Edges parseEdges(std::string_view text);  // "l,t,r,b"
Rect parseRect(std::string_view text);    // "l,t,r,b"
Size parseSize(std::string_view text);    // "w,h", never negative

bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string lowerAscii(std::string_view text);
// The text without white space at either end.
std::string_view trimmed(std::string_view text);

}  // namespace kit
