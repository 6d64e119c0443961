/*
 * Turns the argument list into one CommandLine value. parseCommandLine settles the sole word
 * "debug" first, then lets --silent anywhere in the list hand everything to parseSilent, and
 * otherwise handles help, version and the window's presets. Both parsing loops offer each argument
 * first to takeFolderOrLanguage, which may consume a second one by advancing the caller's index.
 * The first problem found ends parsing and discards what was gathered, so an invalid result
 * carries just its mode and message.
 */
#include "app/command_line.h"

#include <charconv>

namespace {

// Exclusive upper bound of an index. The error messages and the help text spell out 0 to 19
// themselves, so they have to change with it.
constexpr int kLanguageCount = 20;

// A lone "-" is too short to count as an option and passes as an ordinary word.
bool isOption(const std::string& argument) {
  return argument.size() > 1 && argument[0] == '-';
}

CommandLine invalid(std::string problem) {
  CommandLine line;
  line.mode = CommandMode::invalid;
  line.problem = std::move(problem);
  return line;
}

// The whole text must be a decimal number in range: "7" gives 7, while "7x" leaves a rest, "+7"
// and an empty text do not parse, and "20" is too large.
std::optional<int> languageIndexFrom(const std::string& text) {
  int value = -1;
  const char* end = text.data() + text.size();
  auto [next, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || next != end || value < 0 || value >= kLanguageCount)
    return std::nullopt;
  return value;
}

// --dir FOLDER and --lang INDEX, which the window and the silent mode share. True when
// arguments[i] is one of them (i then points at its value); a wrong one leaves problem set.
bool takeFolderOrLanguage(const std::vector<std::string>& arguments, std::size_t& i,
                          CommandLine& line, std::string& problem) {
  const std::string& argument = arguments[i];
  if (argument == "--dir") {
    // The value is taken as it stands, even with a leading dash; only a missing or empty one is
    // refused.
    if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
      problem = "--dir needs a folder";
    } else if (line.installFolder) {
      problem = "--dir is given twice";
    } else {
      line.installFolder = arguments[++i];
    }
    return true;
  }
  if (argument == "--lang") {
    if (i + 1 >= arguments.size()) {
      problem = "--lang needs an index from 0 to 19";
      return true;
    }
    // Steps onto the value before judging it, so a bad index is reported as such even when --lang
    // is also a repeat.
    std::optional<int> index = languageIndexFrom(arguments[++i]);
    if (!index) {
      problem = "--lang takes an index from 0 to 19";
    } else if (line.languageIndex) {
      problem = "--lang is given twice";
    } else {
      line.languageIndex = index;
    }
    return true;
  }
  return false;
}

CommandLine parseSilent(const std::vector<std::string>& arguments) {
  CommandLine line;
  line.mode = CommandMode::silent;
  // Only --silent, --dir and --lang are refused when repeated; a second --start merely sets the
  // same flag again.
  bool sawSilent = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::string problem;
    if (takeFolderOrLanguage(arguments, i, line, problem)) {
      if (!problem.empty()) return invalid(problem);
    } else if (argument == "--silent") {
      if (sawSilent) return invalid("--silent is given twice");
      sawSilent = true;
    } else if (argument == "--start") {
      line.startProduct = true;
    } else if (argument == "--no-usage-statistics") {
      line.usageStatistics = false;
    } else {
      return invalid("unknown argument \"" + argument + "\" with --silent");
    }
  }
  return line;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  if (arguments.size() == 1 && arguments[0] == "debug") {
    line.debugConsole = true;
    return line;
  }
  bool silent = false;
  // Looks through the whole list first, so "--lang 3 --silent" is read by the silent rules from
  // its first argument.
  for (const std::string& argument : arguments) silent = silent || argument == "--silent";
  if (silent) return parseSilent(arguments);
  // Help counts only as the sole argument; "--help --lang 3" ends below as an unknown option.
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    line.mode = CommandMode::help;
    return line;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    line.mode = CommandMode::version;
    return line;
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::string problem;
    if (takeFolderOrLanguage(arguments, i, line, problem)) {
      if (!problem.empty()) return invalid(problem);
      continue;
    }
    // Must come before the general option test, which would call these two unknown.
    if (argument == "--start" || argument == "--no-usage-statistics")
      return invalid(argument + " is an option of --silent");
    if (isOption(argument)) return invalid("unknown option \"" + argument + "\"");
  }
  // Other words (a "debug " with a blank, "DEBUG") open the window without the console, as
  // any text other than the exact word always did.
  return line;
}

std::string usageText() {
  return "usage: webinstaller [debug]\n"
         "       webinstaller [--dir FOLDER] [--lang INDEX]\n"
         "       webinstaller --silent [--dir FOLDER] [--lang INDEX] [--start]\n"
         "                             [--no-usage-statistics]\n"
         "       webinstaller --help | --version\n"
         "\n"
         "Without options the installer window opens (a display is needed).\n"
         "  debug                  the window, with every log line also on this terminal\n"
         "  --silent               install without a window, progress on this terminal\n"
         "  --dir FOLDER           install into FOLDER (default: the usual programs folder);\n"
         "                         the window shows it in its folder field\n"
         "  --lang INDEX           interface language 0 to 19, in the window too\n"
         "                         (0 English, 1 Japanese, 2 Chinese, 3 Spanish,\n"
         "                         4 German, 5 French, 6 Russian,\n"
         "                         7 Portuguese, 8 Arabic, 9 Italian, 10 Traditional\n"
         "                         Chinese, 11 Korean, 12 Dutch, 13 Indonesian, 14 Turkish,\n"
         "                         15 Hindi, 16 Thai, 17 Malay, 18 Swedish, 19 Czech)\n"
         "  --start                start the product when it is installed\n"
         "  --no-usage-statistics  send no usage statistics\n"
         "  --help                 this text\n"
         "  --version              the installer's version\n"
         "\n" +
         exitStatusHelp();
}
