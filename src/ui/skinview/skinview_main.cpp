// webinstaller-skinview SKIN LAYOUT OUT.png [--lang INDEX] [--select NAME=INDEX]... [--height H]
//
// Renders one layout of a skin (a zip archive or a folder of skin sources) without a
// display, optionally with a language file applied, to a PNG file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/skinview/skin_preview.h"

namespace {

const char kUsage[] =
    "usage: webinstaller-skinview SKIN LAYOUT OUT.png [--lang INDEX] [--select NAME=INDEX]...\n"
    "                             [--height PIXELS]\n"
    "  SKIN    a skin zip archive or a folder of skin sources\n"
    "  LAYOUT  the layout to render, e.g. InstallMainWnd.xml\n"
    "  --lang INDEX          apply language file INDEX (0 English ... 19 Czech)\n"
    "  --select NAME=INDEX   show page INDEX of a tab layout, or item INDEX of a combo\n"
    "  --height PIXELS       render the window cut to this height (e.g. 360, collapsed)\n";

// Accepts a whole decimal number from 0 to 100000 and leaves value untouched otherwise. An empty
// text stops where it began, and "12x" stops at the x, so both are refused. strtol clamps a number
// too large for a long, which then fails the upper bound, so the cast to int cannot lose anything.
bool readNumber(const char* text, int& value) {
  char* end = nullptr;
  long number = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || number < 0 || number > 100000) return false;
  value = static_cast<int>(number);
  return true;
}

// The exit status is 2 for a wrong command line, against 1 for a failed rendering and 0 for
// success or help.
int usageError(const std::string& problem) {
  std::fprintf(stderr, "webinstaller-skinview: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

}  // namespace

// Options may stand before, between or after the three positional arguments, which are told apart
// by their order alone.
int main(int argc, char** argv) {
  PreviewRequest request;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--lang" || argument == "--select" || argument == "--height") {
      if (i + 1 >= argc) return usageError(argument + " needs a value");
      // Moving i past the value keeps the loop from reading it again as a positional argument.
      std::string value = argv[++i];
      int number = 0;
      if (argument == "--lang") {
        if (!readNumber(value.c_str(), number) || number > 19)
          return usageError("--lang takes an index from 0 to 19");
        request.languageIndex = number;
      } else if (argument == "--height") {
        if (!readNumber(value.c_str(), number) || number == 0)
          return usageError("--height takes a number of pixels");
        request.height = number;
      } else {
        // Split at the first '=': "tabs=2" gives the name "tabs" and index 2, while "=2" has no
        // name and "a=b=1" leaves "b=1", which is no number. A name given twice keeps its last
        // index.
        std::size_t equals = value.find('=');
        if (equals == std::string::npos || equals == 0 ||
            !readNumber(value.c_str() + equals + 1, number))
          return usageError("--select takes NAME=INDEX");
        request.selections[value.substr(0, equals)] = number;
      }
      continue;
    }
    if (argument.rfind("--", 0) == 0) return usageError("unknown option " + argument);
    positional.push_back(argument);
  }
  if (positional.size() != 3) return usageError("SKIN, LAYOUT and OUT.png are needed");
  request.skinPath = positional[0];
  request.layout = positional[1];
  request.outputPath = positional[2];

  PreviewResult result = renderPreview(request);
  // Notes are printed before the result is judged, so they also appear when the rendering failed.
  for (const std::string& note : result.notes)
    std::fprintf(stderr, "webinstaller-skinview: note: %s\n", note.c_str());
  if (!result.ok) {
    std::fprintf(stderr, "webinstaller-skinview: %s\n", result.error.c_str());
    return 1;
  }
  std::printf("%s: %d x %d\n", request.outputPath.c_str(), result.width, result.height);
  return 0;
}
