// The silent front end's own pieces: exit statuses, message lines, progress output and the
// language chosen from the user's language.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "app/silent_language.h"
#include "app/silent_messages.h"
#include "app/silent_outcome.h"
#include "app/silent_progress.h"
#include "install/install_view.h"
#include "ui/program_skin.h"

namespace {

using install::InstallPhase;
using silent::RunOutcome;

TEST(SilentExitStatus, EveryEndingHasItsStatus) {
  struct Case {
    const char* name;
    RunOutcome outcome;
    int status;
  };
  auto failed = [](std::vector<int> kinds, bool counted = false) {
    RunOutcome o;
    o.checksPassed = true;
    o.flowResult = -1;
    o.messageKinds = std::move(kinds);
    o.tooManyRequestsCounted = counted;
    return o;
  };
  RunOutcome installed;
  installed.checksPassed = true;
  installed.flowResult = 0;
  installed.productFound = true;
  RunOutcome installerFailed = installed;
  installerFailed.productFound = false;
  RunOutcome appPackage;
  appPackage.checksPassed = true;
  appPackage.flowResult = 1;
  RunOutcome refused;
  refused.messageKinds = {install::MsgNoEnoughSpace};
  // A proxy's 407 ends the download like any failure, but it is the network that is closed.
  RunOutcome proxySignIn = failed({install::MsgUrlFail});
  proxySignIn.proxySignIn = net::ProxySignIn{"10.1.2.3:3128", false};

  const Case cases[] = {
      {"installed", installed, 0},
      {"app package", appPackage, 0},
      {"product missing after the installer ran", installerFailed, 6},
      {"server not reachable", failed({install::MsgUrlFail}), 1},
      {"unlisted download result, no box", failed({}), 1},
      {"no network", failed({install::MsgInternetFail}), 2},
      {"no data", failed({install::MsgInternetTimeout}), 3},
      {"too many requests", failed({install::MsgInternetTimeout}, true), 4},
      {"signature", failed({install::MsgMd5Fail}), 5},
      {"installer timed out", failed({install::MsgInstallRunTimeOut}), 6},
      {"refused by a check", refused, 7},
      // The download folder had no room: the same space box, the same status.
      {"no room for the download", failed({install::MsgNoEnoughSpace}), 7},
      {"the proxy asks for a sign-in", proxySignIn, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(silent::exitStatusFor(c.outcome), c.status) << c.name;
  }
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
  EXPECT_EQ(silent::barLine(InstallPhase::verify, 85.4, 0.0, 10), "verify   [########--]  85%");
  // Out-of-range and broken percents stay inside the bar.
  EXPECT_EQ(silent::barLine(InstallPhase::install, 250.0, 0.0, 4), "install  [####] 100%");
  EXPECT_EQ(silent::barLine(InstallPhase::install, -3.0, 0.0, 4), "install  [----]   0%");
  EXPECT_EQ(silent::barLine(InstallPhase::install, 0.0 / 0.0, 0.0, 4), "install  [----]   0%");
  EXPECT_EQ(silent::speedText(512), "512 B/s");
  EXPECT_EQ(silent::speedText(1536), "1.5 KB/s");
}

TEST(SilentProgress, WithoutTerminalOneLinePerTenPercent) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    silent::ProgressPrinter printer(out, false);
    for (double p = 0; p <= 80; p += 0.5) printer.setPercent(p);
    printer.setPercent(79);  // going back prints nothing
    printer.setPhase(InstallPhase::verify);
    printer.setPercent(90);
    printer.printLine("a message");
    printer.setPhase(InstallPhase::install);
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
  EXPECT_STREQ(silent::setLanguageName(10), "ChineseTrad");
  EXPECT_STREQ(silent::setLanguageName(25), "English");
}

}  // namespace
