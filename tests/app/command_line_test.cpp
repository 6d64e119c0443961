// The program's command line and the early read of the downloader id.
#include <gtest/gtest.h>

#include "app/application_id.h"
#include "app/command_line.h"
#include "app/early_id.h"
#include "app/startup_trace.h"
#include "platform/clock.h"
#include "skin/embedded_skin.h"
#include "ui/kit/skin/skin_archive.h"

namespace {

// The desktop id comes from the configured product name, one word per name part.
TEST(ApplicationId, FromTheConfiguredProductName) {
  struct Case {
    std::string configure;
    std::string id;
  };
  const Case cases[] = {
      {R"(<Label name="Software_name" text="Corvane Vantor" />)", "CorvaneVantorSetup"},
      {R"(<Label text="corvane vantor-pro 2" name="Software_name" />)", "CorvaneVantorPro2Setup"},
      {R"(<Label name="Software_name" text="Vantor Ünïcode" />)", "VantorNCodeSetup"},
      {R"(<Label name="Software_name" text="2 Vantor" />)", "WebInstaller2VantorSetup"},
      {R"(<Label name="Software_name" text="" />)", "WebInstallerSetup"},
      {R"(<Label name="Software_name" text="../../x;rm" />)", "XRmSetup"},
      {R"(<Label name="Software_name" text="Unclosed />)", "WebInstallerSetup"},
      {R"(<Label name="Software_id" text="7" />)", "WebInstallerSetup"},
      {"", "WebInstallerSetup"},
      {R"(<Label name="Software_name" text=")" + std::string(200, 'a') + R"(" />)",
       "A" + std::string(63, 'a') + "Setup"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(applicationIdForProductName(productNameFromConfigureText(c.configure)), c.id)
        << c.configure;
  }
  // The shipped configuration.
  auto bytes = embeddedSkinArchive();
  auto skin = kit::SkinArchive::openStaticZip(bytes.data(), bytes.size());
  EXPECT_EQ(applicationId(skin.get()), "CorvaneVantorSetup");
  EXPECT_EQ(applicationId(nullptr), "WebInstallerSetup");
}

// Runs the parser over a table of argument lists. The word "debug" switches the console on only as
// the sole argument and in exactly that spelling; otherwise the window still opens, without the
// console.
TEST(CommandLine, WordsAndOptions) {
  struct Case {
    std::vector<std::string> arguments;
    CommandMode mode;
    bool debug;
  };
  // The rows also fix what is refused: a repeated option, a missing or empty value, a language
  // index outside 0 to 19 or with a tail such as "4x", and --start or --no-usage-statistics
  // without --silent.
  const Case cases[] = {
      {{}, CommandMode::window, false},
      {{"debug"}, CommandMode::window, true},
      {{"debug "}, CommandMode::window, false},
      {{"DEBUG"}, CommandMode::window, false},
      {{"debug", "debug"}, CommandMode::window, false},
      {{"--help"}, CommandMode::help, false},
      {{"--version"}, CommandMode::version, false},
      {{"--silent"}, CommandMode::silent, false},
      {{"--bogus"}, CommandMode::invalid, false},
      {{"--dir", "/tmp"}, CommandMode::window, false},
      {{"--lang", "4", "--dir", "/tmp"}, CommandMode::window, false},
      {{"--dir"}, CommandMode::invalid, false},
      {{"--lang", "20"}, CommandMode::invalid, false},
      {{"--lang", "1", "--lang", "2"}, CommandMode::invalid, false},
      {{"--dir", "/a", "--dir", "/b"}, CommandMode::invalid, false},
      {{"debug", "--dir", "/tmp"}, CommandMode::window, false},
      {{"--start"}, CommandMode::invalid, false},
      {{"--dir", "/tmp", "--no-usage-statistics"}, CommandMode::invalid, false},
      {{"--help", "--version"}, CommandMode::invalid, false},
      {{"--silent", "--lang", "20"}, CommandMode::invalid, false},
      {{"--silent", "--lang", "-1"}, CommandMode::invalid, false},
      {{"--silent", "--lang", "4x"}, CommandMode::invalid, false},
      {{"--silent", "--lang"}, CommandMode::invalid, false},
      {{"--silent", "--dir"}, CommandMode::invalid, false},
      {{"--silent", "--dir", ""}, CommandMode::invalid, false},
      {{"--silent", "--silent"}, CommandMode::invalid, false},
      {{"--silent", "debug"}, CommandMode::invalid, false},
  };
  for (const Case& c : cases) {
    // Brackets around each argument make a failing row readable, for instance "debug " with its
    // trailing blank against "debug".
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ(line.mode, c.mode) << shown;
    EXPECT_EQ(line.debugConsole, c.debug) << shown;
    // Comparing two truth values checks both directions: an invalid line must explain itself, and
    // a valid one must carry no problem text.
    EXPECT_EQ(line.mode == CommandMode::invalid, !line.problem.empty()) << shown;
  }
}

TEST(CommandLine, SilentOptions) {
  // The blank in the folder shows that an argument is taken whole, and 19 is the highest index
  // accepted.
  CommandLine line = parseCommandLine(
      {"--silent", "--dir", "/srv/my apps", "--lang", "19", "--start", "--no-usage-statistics"});
  ASSERT_EQ(line.mode, CommandMode::silent);
  EXPECT_EQ(line.installFolder, std::optional<std::string>("/srv/my apps"));
  EXPECT_EQ(line.languageIndex, std::optional<int>(19));
  EXPECT_TRUE(line.startProduct);
  EXPECT_FALSE(line.usageStatistics);
  // Without further options the folder and the language are unset, which differs from an empty
  // folder or index 0, and usage statistics are on.
  CommandLine plain = parseCommandLine({"--silent"});
  EXPECT_FALSE(plain.installFolder);
  EXPECT_FALSE(plain.languageIndex);
  EXPECT_FALSE(plain.startProduct);
  EXPECT_TRUE(plain.usageStatistics);
  for (const char* option : {"--silent", "--dir", "--lang", "--start", "--no-usage-statistics"})
    EXPECT_NE(usageText().find(option), std::string::npos) << option;
}

// A vendor's launcher presets the window's folder field and language as the silent mode's.
TEST(CommandLine, WindowTakesFolderAndLanguage) {
  CommandLine line = parseCommandLine({"--dir", "/srv/my apps", "--lang", "8"});
  ASSERT_EQ(line.mode, CommandMode::window);
  EXPECT_EQ(line.installFolder, std::optional<std::string>("/srv/my apps"));
  EXPECT_EQ(line.languageIndex, std::optional<int>(8));
  EXPECT_FALSE(line.debugConsole);
  CommandLine plain = parseCommandLine({});
  EXPECT_FALSE(plain.installFolder);
  EXPECT_FALSE(plain.languageIndex);
  EXPECT_NE(usageText().find("webinstaller [--dir FOLDER] [--lang INDEX]\n"), std::string::npos);
}

TEST(StartupTrace, OneLineWithEveryPhaseAndTheTimeSinceExec) {
  // Times are shown with one decimal: 4.04 becomes 4.0 and 91.96 becomes 92.0. The value 171.25 is
  // exact in binary, so it is a true tie and goes to the even digit, 171.2.
  EXPECT_EQ(startuptrace::line({4.04, 91.96, 120.0, 171.25}),
            "webinstaller: start-up (ms since exec): main 4.0, GTK ready 92.0, layout ready "
            "120.0, first frame 171.2");
  // A negative time stands for a phase that has none; it is printed as a dash and the other phases
  // keep their places.
  EXPECT_EQ(startuptrace::line({4.0, -1, -1, 171.0}),
            "webinstaller: start-up (ms since exec): main 4.0, GTK ready -, layout ready -, "
            "first frame 171.0");
  // The process started before this test, and not before the machine did.
  const std::optional<double> since = platform::millisecondsSinceProcessStart();
  ASSERT_TRUE(since);
  EXPECT_GE(*since, 0.0);
  // One hour in milliseconds is generous for a test process, yet small enough to expose a time
  // counted from the epoch.
  EXPECT_LT(*since, 3600.0 * 1000.0);
}

TEST(EarlyId, TextSearchOfTheConfiguration) {
  // The id is found by plain text search, so the rows try broken markup too. A value without its
  // closing quote gives nothing, while an empty pair of quotes gives an empty id, which is not the
  // same. Where several labels follow, the text belonging to the name wins: 277, not 9. Dropping
  // three bytes from the row without a byte order mark leaves "nloader_id", which no longer
  // matches.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"\xEF\xBB\xBF<Label name=\"Downloader_id\" text=\"148\" />", "148"},
      {"\xEF\xBB\xBF<Label name=\"Downloader_id\" text=\"277\"/><Label text=\"9\"/>", "277"},
      {"\xEF\xBB\xBF<Label text=\"1\" name=\"Software_id\" />", std::nullopt},
      {"\xEF\xBB\xBF<Label name=\"Downloader_id\" text=\"148 />", std::nullopt},
      {"\xEF\xBB\xBF<Label name=\"Downloader_id\" />", std::nullopt},
      {"\xEF\xBB\xBF"
       "Downloader_id=",
       std::nullopt},
      {"\xEF\xBB\xBF<Label name=\"Downloader_id\" text=\"\" />", ""},
      // The first three bytes go whatever they are.
      {"Downloader_id text=\"5\"", std::nullopt},
      {"xy", std::nullopt},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(downloaderIdFromConfigureText(text), id) << text;
  // Reads the skin linked into the executable. Its id also ends the window class CV_UI_Frame_148
  // that the GUI tests search for, so changing the id means changing those tests too.
  auto bytes = embeddedSkinArchive();
  auto skin = kit::SkinArchive::openStaticZip(bytes.data(), bytes.size());
  EXPECT_EQ(earlyDownloaderId(skin.get()), std::optional<std::string>("148"));
  EXPECT_EQ(earlyDownloaderId(nullptr), std::nullopt);
}

}  // namespace
