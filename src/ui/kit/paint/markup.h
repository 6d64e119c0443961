// The inline markup of texts shown with showhtml: "{f 1}" font 1 of the window's font list,
// "{c #0386FF}" a colour, "{a}" (or "{a target}") a link, "{u}" underline, "{n}" a line
// break, "{p}" a paragraph; each closed by "{/f}", "{/c}", "{/a}", "{/u}", "{/n}", "{/p}".
// Anything else between braces is shown as written.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/layout/attribute_values.h"

namespace kit {

struct TextStyle {
  int font = -1;  // index into the window's fonts; -1 is the control's own font
  std::optional<Color> color;
  bool underline = false;
  int link = -1;  // index into StyledText::links
  bool operator==(const TextStyle&) const = default;
};

// One stretch of the plain text with one style; byte offsets into StyledText::text.
struct StyledRun {
  std::size_t start = 0;
  std::size_t end = 0;
  TextStyle style;
};

struct TextLink {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string target;  // text after "a " in "{a target}", often empty
};

struct StyledText {
  std::string text;  // what is drawn: tags removed, breaks as '\n'
  std::vector<StyledRun> runs;
  std::vector<TextLink> links;
};

StyledText parseMarkup(std::string_view markup);
// The text as written, in one run.
StyledText plainStyledText(std::string_view text);

}  // namespace kit
