// The silent front end's own pieces: exit statuses, message lines, progress output and the
// language chosen from the user's language.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "app/exit_status.h"
#include "app/silent_language.h"
#include "app/silent_messages.h"
#include "app/silent_progress.h"
#include "install/install_view.h"
#include "program/program_skin.h"

namespace {

using install::InstallPhase;

TEST(SilentExitStatus, EveryEndingHasItsStatus) {
  using install::InstallOutcome;
  struct Case {
    InstallOutcome outcome;
    int status;
  };
  const Case cases[] = {
      {InstallOutcome::installed, 0},
      {InstallOutcome::appPackage, 0},
      // The installer could not start, failed, timed out or left no product program.
      {InstallOutcome::installerFailed, 6},
      {InstallOutcome::serverUnreachable, 1},
      // No download folder, or a download result the flow does not list.
      {InstallOutcome::downloadFailed, 1},
      {InstallOutcome::stopped, 1},
      {InstallOutcome::noNetwork, 2},
      {InstallOutcome::noData, 3},
      {InstallOutcome::tooManyRequests, 4},
      {InstallOutcome::notSigned, 5},
      // A check before installation, or no room for the download where it goes.
      {InstallOutcome::refusedByCheck, 7},
      // A proxy asked for a sign-in (407) it did not get: the network is closed to us.
      {InstallOutcome::proxySignInRequired, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exitStatusFor(c.outcome), c.status) << install::outcomeName(c.outcome);
  }
}

TEST(SilentExitStatus, LastLineAndHelpAreWrittenFromTheTable) {
  EXPECT_EQ(notInstalledLine(kExitRefused),
            "Not installed (exit status 7: refused by a check before installation).");
  EXPECT_EQ(notInstalledLine(kExitLockUnavailable, "no lock"),
            "Not installed (exit status 8: no lock).");
  const std::string help = exitStatusHelp();
  EXPECT_NE(help.find("\n  3   no data from the server for 30 seconds\n"), std::string::npos)
      << help;
  EXPECT_NE(help.find("\n  64  bad command line\n"), std::string::npos) << help;
  // The window's 1 is its own meaning of the number.
  EXPECT_NE(help.find("1 without a display"), std::string::npos) << help;
}

TEST(SilentMessages, LineHoldsTheKindsTextsAndFirstButton) {
  const std::map<std::string, std::string> texts = {
      {"UrlFailDexText", "The server {f 2}cannot{/f} be reached."},
      {"UrlFailQueText", "Try{n}again."},
      {"ConfirmText", "Confirm"},
      {"NoEnoughSpaceDesText", "Not enough space."},
      {"OkButtonText", "OK"},
  };
  const silent::LanguageLookup lookup = [&](const std::string& page, const std::string& key) {
    EXPECT_EQ(page, "message_page");
    auto found = texts.find(key);
    return found == texts.end() ? std::string() : found->second;
  };
  // The {f 2} and {/f} markers vanish, {n} turns into a space, the two texts are joined by a space
  // and the button follows in brackets.
  EXPECT_EQ(silent::messageLine(install::MsgUrlFail, lookup),
            "The server cannot be reached. Try again. [Confirm]");
  EXPECT_EQ(silent::messageLine(install::MsgNoEnoughSpace, lookup), "Not enough space. [OK]");
  // Kinds without texts, and unknown kinds, still give a line.
  EXPECT_EQ(silent::messageLine(install::MsgQuit, lookup), "message 1");
  EXPECT_EQ(silent::messageLine(42, lookup), "message 42");
}

TEST(SilentMessages, TextsComeFromTheChosenLanguageOfTheEmbeddedSkin) {
  const auto line = [](int kind, int language) {
    return silent::messageLine(kind, [language](const std::string& page, const std::string& key) {
      return languageText(page, key, language);
    });
  };
  EXPECT_EQ(line(install::MsgMd5Fail, 0),
            "The downloaded file is damaged. Please run the installer again to download it anew. "
            "[Confirm]");
  const std::string german = line(install::MsgMd5Fail, 4);
  EXPECT_NE(german, line(install::MsgMd5Fail, 0));
  EXPECT_NE(german.find('['), std::string::npos);
  EXPECT_EQ(german.find('{'), std::string::npos) << german;
}

// Flushes first so that buffered output reaches the file, then goes back to the start; C also
// demands such a step between writing and reading one stream. The caller still has to close the
// file.
std::string readAll(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[256];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

TEST(SilentProgress, BarShowsPhasePercentAndSpeed) {
  EXPECT_EQ(silent::barLine(InstallPhase::download, 30.0, 12.5 * 1024 * 1024, 10),
            "download [###-------]  30%  12.5 MB/s");
  // 85.4 percent of ten cells is 8.54, shown as eight marks. A speed of zero leaves the speed off,
  // and the phase name is padded to eight characters so that the bars line up.
  EXPECT_EQ(silent::barLine(InstallPhase::verify, 85.4, 0.0, 10), "verify   [########--]  85%");
  // Out-of-range and broken percents stay inside the bar.
  EXPECT_EQ(silent::barLine(InstallPhase::install, 250.0, 0.0, 4), "install  [####] 100%");
  EXPECT_EQ(silent::barLine(InstallPhase::install, -3.0, 0.0, 4), "install  [----]   0%");
  // 0.0 / 0.0 is NaN, which fails every ordered comparison, so a bare minimum and maximum check
  // would let it through.
  EXPECT_EQ(silent::barLine(InstallPhase::install, 0.0 / 0.0, 0.0, 4), "install  [----]   0%");
  EXPECT_EQ(silent::speedText(512), "512 B/s");
  EXPECT_EQ(silent::speedText(1536), "1.5 KB/s");
}

TEST(SilentProgress, WithoutTerminalOneLinePerTenPercent) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    silent::ProgressPrinter printer(out, false);
    // 161 calls give nine lines, one at 0 and one on reaching each further ten. Steps of 0.5 are
    // exact in binary, so 80 itself is hit.
    for (double p = 0; p <= 80; p += 0.5) printer.setPercent(p);
    printer.setPercent(79);  // going back prints nothing
    // A phase change prints nothing by itself; the name shows up with the next line, "90% verify".
    printer.setPhase(InstallPhase::verify);
    printer.setPercent(90);
    printer.printLine("a message");
    printer.setPhase(InstallPhase::install);
    // 99 is still in the ten that 90 already reported, so the next line waits for 100.
    printer.setPercent(99);
    printer.setPercent(100);
    printer.finish();
  }
  EXPECT_EQ(readAll(out),
            "0% download\n10% download\n20% download\n30% download\n40% download\n50% download\n"
            "60% download\n70% download\n80% download\n90% verify\na message\n100% install\n");
  std::fclose(out);
}

// Lines carry texts of the update server (the product name): they reach the terminal without
// the control characters that would move the cursor, retitle or reprogram it.
TEST(SilentProgress, ServerTextsReachTheTerminalWithoutControlCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"Corvane Vantor is installed in /opt/x.", "Corvane Vantor is installed in /opt/x."},
      {"Evil\033]0;pwned\007 is installed", "Evil]0;pwned is installed"},
      {"A\033[2J\033[HB", "A[2J[HB"},
      {"line\rover\nwritten\b\x7f", "lineoverwritten"},
      {"C1 \xc2\x9b"
       "31m csi",
       "C1 31m csi"},
      {"Gr\xc3\xbc\xc3\x9f"
       "e \xe6\x97\xa5",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe6\x97\xa5"},
      // Text that is not UTF-8: a raw 8-bit CSI is dropped, other stray bytes show as U+FFFD.
      {"raw \x9b"
       "31m csi \x9d"
       "0;t\x07",
       "raw 31m csi 0;t"},
      {"bad \xff \xc3 \xe6\x97 end\xf0\x9f",
       "bad \xef\xbf\xbd \xef\xbf\xbd \xef\xbf\xbd end\xef\xbf\xbd"},
      {"overlong \xc0\xaf surrogate \xed\xa0\xbf",
       "overlong \xef\xbf\xbd\xef\xbf\xbd surrogate \xef\xbf\xbd\xef\xbf\xbd"
       "\xef\xbf\xbd"},
      // Bidi overrides and isolates would show the text in another order than it has.
      {"Vantor\xe2\x80\xae"
       "exe.txt \xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
       "Vantorexe.txt "},
      {"\xe2\x81\xa6"
       "a\xe2\x81\xa7"
       "b\xe2\x81\xa8"
       "c\xe2\x81\xa9",
       "abc"},
      // Neighbours of those ranges are text.
      {"\xc2\xa0\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\xc2\xa0\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      // What the server may send as a product name, all at once: nothing of it gets through.
      {"Name\x9b"
       "2J\xe2\x80\xae\xfe!",
       "Name2J\xef\xbf\xbd!"},
  };
  for (const auto& [line, shown] : cases) {
    for (bool terminal : {false, true}) {
      std::FILE* out = std::tmpfile();
      ASSERT_NE(out, nullptr);
      {
        silent::ProgressPrinter printer(out, terminal);
        printer.printLine(line);
      }
      const std::string text = readAll(out);
      std::fclose(out);
      EXPECT_EQ(text, shown + "\n") << line;
    }
  }
}

TEST(SilentProgress, OnTerminalTheBarIsRedrawnAndMessagesGoAboveIt) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  silent::ProgressPrinter printer(out, true);
  printer.setPercent(5);
  printer.printLine("message line");
  printer.finish();
  const std::string text = readAll(out);
  std::fclose(out);
  EXPECT_EQ(text.find("\r\033[Kdownload ["), 0u) << text;
  const auto message = text.find("\r\033[Kmessage line\n");
  ASSERT_NE(message, std::string::npos) << text;
  // The bar comes back below the message, and the run ends on a new line.
  EXPECT_NE(text.find("download [", message), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

TEST(SilentLanguage, UserLanguageGivesCountryAndIndex) {
  struct Case {
    unsigned short id;
    const char* label;
    int index;
  };
  const Case cases[] = {
      {1033, "America", 0},
      {3082, "Spain", 3},
      {1034, "Spain", 3},
      {3084, "Canada", 5},
      {4105, "Canada", 0},
      {1041, "Japan", 1},
      {1081, "India", 0},  // Hindi is hidden in the language list
      {1029, "Czech Republic", 19},
      {1045, "Unknown--1045", 0},
      // Regions the table does not list speak their primary language.
      {3073, "Unknown--3073", 8},
      {6156, "Unknown--6156", 5},
      {5124, "Unknown--5124", 10},
      {16393, "Unknown--16393", 0},  // English of India
  };
  for (const Case& c : cases) {
    const silent::LanguageChoice choice = silent::languageForUiLanguageId(c.id);
    EXPECT_EQ(choice.countryLabel, c.label) << c.id;
    EXPECT_EQ(choice.languageIndex, c.index) << c.id;
  }
  EXPECT_EQ(setLanguageName(10), "ChineseTrad");
  EXPECT_EQ(setLanguageName(25), "English");
}

}  // namespace
