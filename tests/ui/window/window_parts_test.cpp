// The small parts under the windows: language formats, the country table, which URLs are
// opened, the single-instance lock and hand-over, strict layouts and hostile skins.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "program/country_table.h"
#include "program/program_skin.h"
#include "program/single_instance.h"
#include "test_support/temp_dir.h"
#include "ui/format_text.h"
#include "ui/kit/kit.h"
#include "ui/kit/kit_test_support.h"
#include "ui/open_url.h"
#include "window_test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(FormatText, FillsOnlyTheConversionItExpects) {
  // The first fitting conversion is filled and the rest of the text stays literal. In the first
  // row 42.6 with %0.f rounds to 43 and %% becomes a single %. With "%.1f %.1f" and 2.25 only the
  // first is replaced, giving 2.2 because the exact tie rounds to the even digit. %s, %n and %x
  // are left as they stand, since the one argument is a number, and a huge width leaves the format
  // unchanged.
  const std::tuple<const char*, double, const char*> numbers[] = {
      {"{c #0386FF}%0.f%%{/c} completed.", 42.6, "{c #0386FF}43%{/c} completed."},
      {"Space available : %.1fGB", 95.3, "Space available : 95.3GB"},
      {"", 95.3, ""},
      {"no placeholder", 1.0, "no placeholder"},
      {"%s and %n and %x %f", 1.5, "%s and %n and %x 1.500000"},
      {"%.1f %.1f", 2.25, "2.2 %.1f"},
      {"%999999999f", 1.0, "%999999999f"},
      {"100%", 1.0, "100%"},
  };
  for (const auto& [format, number, expected] : numbers)
    EXPECT_EQ(formatWithNumber(format, number), expected) << format;
  EXPECT_EQ(formatWithText("Space required: %s", "1.2GB"), "Space required: 1.2GB");
  EXPECT_EQ(formatWithText("Space required", "1.2GB"), "Space required");
  // The %d is skipped because the argument is a text, and only the first of the two %s is filled.
  EXPECT_EQ(formatWithText("%d %s %s", "x"), "%d x %s");
  // A text conversion with a width is neither filled nor kept: the whole result is empty.
  EXPECT_EQ(formatWithText("%10s", "x"), "");
}

TEST(CountryTable, LabelsAndLanguages) {
  // A language id holds the language in its low ten bits and the region above them: 3084 is 12 + 3
  // * 1024, French in Canada, so the label is Canada but the index is that of French, 5. 4105 is 9
  // + 4 * 1024, English in Canada, with index 0. An id without a row, such as 1045, keeps its
  // number in the label and falls back to index 0.
  const std::tuple<unsigned, const char*, int> rows[] = {
      {1033, "America", 0},  {3082, "Spain", 3},         {1034, "Spain", 3},  {3084, "Canada", 5},
      {4105, "Canada", 0},   {1081, "India", 15},        {2052, "China", 2},  {1028, "Taiwan", 10},
      {2077, "Finland", 18}, {1045, "Unknown--1045", 0}, {0, "Unknown--0", 0}};
  for (const auto& [id, label, index] : rows) {
    CountryChoice choice = countryForLanguageId(id);
    EXPECT_EQ(choice.label, label) << id;
    EXPECT_EQ(choice.languageIndex, index) << id;
  }
  EXPECT_EQ(textLanguageTag(8), "ar");
  // An index with no text language gives an empty tag, not the tag of a default language.
  EXPECT_EQ(textLanguageTag(20), "");
}

// The desktop's language settings as gettext reads them, to the window's language and the
// country label of the usage event.
TEST(CountryTable, UserLanguageFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> environment;
    const char* label;
    int index;
  };
  // Label and index are found separately: ar_EG becomes 3073 (1 + 3 * 1024), which has no country
  // label, yet the window still gets Arabic, index 8. In a LANGUAGE list, entries the window has
  // no texts for are passed over, so "pl:cy:ja_JP:de" yields Japanese, and a list of "pl" alone
  // falls through to LANG. Without a usable list LC_ALL wins over LC_MESSAGES, and that over LANG.
  // Polish from LANG itself has nothing to fall back to and ends as "Unknown--1045" with index 0.
  const Case cases[] = {
      {{}, "America", 0},
      {{{"LANG", "C.UTF-8"}}, "America", 0},
      {{{"LANG", "ar_EG.UTF-8"}}, "Unknown--3073", 8},
      {{{"LANG", "ar_SA.UTF-8"}}, "Arab", 8},
      {{{"LANG", "ar_MA"}}, "Unknown--6145", 8},
      {{{"LANG", "ar_AE.UTF-8"}}, "Unknown--14337", 8},
      {{{"LANG", "zh_SG.UTF-8"}}, "Unknown--4100", 2},
      {{{"LANG", "zh_MO.UTF-8"}}, "Unknown--5124", 10},
      {{{"LANG", "zh_HK.UTF-8"}}, "HongKong", 10},
      {{{"LANG", "fr_MC.UTF-8"}}, "Unknown--6156", 5},
      {{{"LANG", "es_US.UTF-8"}}, "Spain", 3},
      {{{"LANG", "de_AT.UTF-8"}}, "Austria", 4},
      {{{"LANG", "pl_PL.UTF-8"}}, "Unknown--1045", 0},
      {{{"LANGUAGE", "de"}, {"LANG", "en_US.UTF-8"}}, "Germany", 4},
      {{{"LANGUAGE", "pl:cy:ja_JP:de"}, {"LANG", "en_US.UTF-8"}}, "Japan", 1},
      {{{"LANGUAGE", "pt_BR:pt"}, {"LANG", "en_GB.UTF-8"}}, "Brazil", 7},
      {{{"LANGUAGE", "::xx:"}, {"LANG", "fr_FR.UTF-8"}}, "France", 5},
      {{{"LANGUAGE", "pl"}, {"LANG", "fr_FR.UTF-8"}}, "France", 5},
      // gettext ignores the list under the C locale.
      {{{"LANGUAGE", "de"}}, "America", 0},
      {{{"LANGUAGE", "de"}, {"LC_ALL", "C"}, {"LANG", "fr_FR.UTF-8"}}, "America", 0},
      {{{"LC_ALL", "ru_RU.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "de_DE"}}, "Russia", 6},
      {{{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "de_DE"}}, "Japan", 1},
      {{{"LC_MESSAGES", "sr_RS@latin"}, {"LANG", "de_DE"}}, "Unknown--9242", 0},
  };
  for (const Case& c : cases) {
    // Takes the place of the process environment, so the settings of the machine running the test
    // have no influence. A variable that is not in the map reads as an empty text.
    auto read = [&c](const char* name) {
      auto it = c.environment.find(name);
      return it == c.environment.end() ? std::string() : it->second;
    };
    CountryChoice choice = countryForLanguageId(userInterfaceLanguageIdFrom(read));
    std::string shown;
    for (const auto& [name, value] : c.environment) shown += name + "=" + value + " ";
    EXPECT_EQ(choice.label, c.label) << shown;
    EXPECT_EQ(choice.languageIndex, c.index) << shown;
  }
}

TEST(OpenUrl, OnlyPlainWebAddresses) {
  const std::pair<const char*, bool> urls[] = {
      {"https://example.invalid/download?package=a_b", true},
      {"HTTP://example.invalid/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"--help", false},
      {"https://", false},
      {"https://a b", false},
      {"https://a\nb", false},
      {"", false},
  };
  for (const auto& [url, openable] : urls) EXPECT_EQ(isOpenableUrl(url), openable) << url;
  // The check is also made inside openUrl(), so a caller that did not ask isOpenableUrl() first is
  // refused as well.
  EXPECT_FALSE(openUrl("file:///etc/passwd"));
}

// xdg-open gets the address as its one argument, and never runs as root: as root it runs
// only for the desktop user who started us through sudo, as that user.
TEST(OpenUrl, StartsXdgOpenWithTheAddressAloneAndNeverAsRoot) {
  testsupport::TempDir folder;
  // When the test runs as root, the stub runs as user 65534, who must be able to enter this folder
  // and create the record in it.
  fs::permissions(folder.path(), fs::perms::all, fs::perm_options::replace);
  std::string record = folder.path() + "/record";
  {
    std::ofstream script(folder.path() + "/xdg-open");
    // The stub writes user id, argument count and first argument to a .part file and then renames
    // it. The record thus appears complete, and the waiting loop below cannot read half of it.
    script << "#!/bin/sh\nprintf '%s\\n' \"$(id -u)\" \"$#\" \"$1\" > " << record << ".part\n"
           << "mv " << record << ".part " << record << "\n";
  }
  fs::permissions(folder.path() + "/xdg-open", fs::perms::all, fs::perm_options::replace);
  // The folder with the stub comes first in the search path, ahead of the system folders where a
  // real xdg-open may live.
  platform::ScopedHelperSearchPath helpers(folder.path() + ":/usr/bin:/bin");
  // Both variables start out unset, so a test run that was itself begun through sudo or pkexec
  // sees the same conditions as any other.
  testsupport::ScopedEnv pkexec("PKEXEC_UID", std::nullopt);
  std::optional<testsupport::ScopedEnv> sudo;
  sudo.emplace("SUDO_UID", std::nullopt);
  // The characters ; & $ ( ) would split or expand the address if a shell ever saw it. It has to
  // arrive whole, as a single argument.
  const std::string url = "https://example.invalid/a?b=c;d&e=$(f)";
  unsigned expectedUid = ::getuid();
  // As root the first call must refuse, since no desktop user is known. With SUDO_UID set the same
  // address is opened, and the stub has to report that user's id instead of 0.
  if (::geteuid() == 0) {
    EXPECT_FALSE(openUrl(url)) << "no browser as root";
    sudo.reset();
    sudo.emplace("SUDO_UID", "65534");
    expectedUid = 65534;
  }
  ASSERT_TRUE(openUrl(url));
  // openUrl() may return before the helper has finished, so the record is polled for up to 20
  // seconds. If it never appears, the lines read below stay empty and the comparisons fail.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ifstream in(record);
  std::string uid, count, argument;
  std::getline(in, uid);
  std::getline(in, count);
  std::getline(in, argument);
  EXPECT_EQ(uid, std::to_string(expectedUid));
  EXPECT_EQ(count, "1");
  EXPECT_EQ(argument, url);
}

// Gives each test an empty folder for its sockets and removes it afterwards. The process id in the
// name keeps test programs that run at the same time apart.
class InstanceFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("webinstaller-instance-test-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    // Replaces whatever the umask left, so the folder is open to its owner alone.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(InstanceFolder, HandOverReachesTheRunningInstanceOnly) {
  // With no server started yet the request has to fail, which is what tells a second start that it
  // is the only one.
  EXPECT_FALSE(instance::bringRunningInstanceForwardIn(folder_, "CV_UI_Frame_148", 200));
  // Atomic because the callback is run by the listener while the test's own thread waits inside
  // bringRunningInstanceForwardIn().
  std::atomic<int> presented{0};
  auto server = instance::HandOverServer::start(
      "CV_UI_Frame_148", [&](const std::string&) { ++presented; }, folder_);
  ASSERT_TRUE(server);
  struct stat info {};
  ASSERT_EQ(::stat((folder_ / "CV_UI_Frame_148").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);  // only we may connect
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(instance::bringRunningInstanceForwardIn(folder_, "CV_UI_Frame_148", 1000));
  // Finishing well within a second shows that the reply ended the wait. The count is checked right
  // after, so the callback must have run before the caller gets its success.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(presented, 1);
  // The name selects the socket: a server for 148 does not answer for 149.
  EXPECT_FALSE(instance::bringRunningInstanceForwardIn(folder_, "CV_UI_Frame_149", 200));
  // Ending the server also removes its socket file, so a later start finds nothing to connect to
  // and fails like the first request above.
  server.reset();
  EXPECT_FALSE(fs::exists(folder_ / "CV_UI_Frame_148"));
  EXPECT_FALSE(instance::bringRunningInstanceForwardIn(folder_, "CV_UI_Frame_148", 200));
}

// The activation token of the second start reaches the first as it was sent; a token that
// is not a short printable text goes as a plain request, so the window still comes forward.
TEST_F(InstanceFolder, HandOverCarriesTheActivationToken) {
  std::mutex lock;
  std::vector<std::string> received;
  auto server = instance::HandOverServer::start(
      "CV_UI_Frame_148",
      [&](const std::string& token) {
        std::lock_guard<std::mutex> guard(lock);
        received.push_back(token);
      },
      folder_);
  ASSERT_TRUE(server);
  struct Case {
    std::string sent;
    std::string arrives;
  };
  // 255 characters is the longest token that is passed on; 256, a space or a line break turn it
  // into an empty one. The call succeeds in all rows, because losing the token must not keep the
  // window from coming forward.
  const Case cases[] = {
      {"", ""},
      {"sway/12345", "sway/12345"},
      {"launcher-7_TIME4242", "launcher-7_TIME4242"},
      {std::string(255, 'a'), std::string(255, 'a')},
      {std::string(256, 'a'), ""},
      {"two words", ""},
      {"line\nbreak", ""},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(instance::bringRunningInstanceForwardIn(folder_, "CV_UI_Frame_148", 1000, c.sent))
        << c.sent;
  }
  std::lock_guard<std::mutex> guard(lock);
  // Equal sizes mean one callback per request, with none lost or doubled, and make the comparison
  // by index below valid.
  ASSERT_EQ(received.size(), std::size(cases));
  for (std::size_t i = 0; i < received.size(); ++i) EXPECT_EQ(received[i], cases[i].arrives) << i;
}

// A peer that sends a broken token request (no end, or characters a token never has) makes
// nothing present and cannot hold the listener: the next peer is served.
TEST_F(InstanceFolder, BrokenTokenRequestsPresentNothing) {
  std::atomic<int> presented{0};
  auto server = instance::HandOverServer::start(
      "CV_UI_Frame_148", [&](const std::string&) { ++presented; }, folder_);
  ASSERT_TRUE(server);
  // A token request is 'T', the token and a zero byte. The four requests break this in turn: no
  // end, a space inside, an empty token, and 300 characters without an end, more than the longest
  // token allowed.
  for (std::string request : {std::string("Tabc"), std::string("Tab c") + '\0',
                              std::string("T") + '\0', std::string("T") + std::string(300, 'x')}) {
    auto peer = platform::LocalConnection::connect((folder_ / "CV_UI_Frame_148").string());
    ASSERT_TRUE(peer);
    for (char c : request) peer->sendByte(c);
    // No reply byte may come for a broken request, whether the server closes the connection or the
    // 1500 ms run out.
    EXPECT_FALSE(peer->receiveByte(1500).has_value()) << request;
  }
  EXPECT_EQ(presented, 0);
  EXPECT_TRUE(instance::bringRunningInstanceForwardIn(folder_, "CV_UI_Frame_148", 1000, "ok"));
  EXPECT_EQ(presented, 1);
}

// The embedded skin with some entries replaced (or removed when the text is empty).
std::shared_ptr<const kit::SkinArchive> changedSkin(const kittest::Entries& changes) {
  std::shared_ptr<const kit::SkinArchive> skin = programSkin();
  kittest::Entries entries;
  for (const std::string& name : skin->entryNames()) {
    auto replaced = std::find_if(changes.begin(), changes.end(),
                                 [&](const auto& change) { return change.first == name; });
    if (replaced == changes.end()) {
      entries.emplace_back(name, *skin->read(name));
    } else if (!replaced->second.empty()) {
      entries.emplace_back(name, replaced->second);
    }
  }
  return kit::SkinArchive::openZipBytes(kittest::zipBytes(entries));
}

constexpr int kChangedSkin = 139;

// The real main window, differing only in the resource id it loads its skin from. That lets a
// changed skin be registered without touching the one registered under kit::kSkinResourceId.
class ChangedSkinWindow : public InstallUIMainWnd {
 public:
  int resourceId() const override { return kChangedSkin; }
};

// The host has to run and the skin has to be registered before create() loads it. Returns null
// when create() fails, which is the expected result for a skin with a broken include. Each call
// registers its skin under the same id, so a test can try several one after another.
std::unique_ptr<ChangedSkinWindow> makeChangedSkinWindow(
    std::shared_ptr<const kit::SkinArchive> skin) {
  windowtest::startHeadless();
  kit::registerResource(kChangedSkin, skin);
  auto window = std::make_unique<ChangedSkinWindow>();
  InstallUIMainWnd::Probes probes;
  // A fixed English language id and no threads keep the result independent of the machine and of
  // timing.
  probes.uiLanguageId = [] { return 1033u; };
  probes.startThreads = false;
  window->setProbes(std::move(probes));
  if (!window->create(nullptr, "Corvane Vantor", 0, 0, 0, 0, 600, 400)) return nullptr;
  window->showWindow(true, true);
  windowtest::settle();
  return window;
}

TEST(HostileSkin, AMissingIncludeOfTheProgramsWindowsIsFatal) {
  int fatal = -1;
  // The handler only records the code, so the test program survives a fatal skin error and can
  // look at it. -1 means that no fatal error was raised.
  kit::setFatalExitHandler([&](int code) { fatal = code; });
  auto window = makeChangedSkinWindow(changedSkin({{"InstallRunning.xml", ""}}));
  EXPECT_FALSE(window);
  EXPECT_EQ(fatal, 1);
  // Set back so that the second skin, with an element that is never closed, has to raise the error
  // itself and not pass on the first one's code.
  fatal = -1;
  auto broken = makeChangedSkinWindow(changedSkin({{"InstallCustom.xml", "<VerticalLayout>"}}));
  EXPECT_FALSE(broken);
  EXPECT_EQ(fatal, 1);
  // The skin viewer's windows stay tolerant.
  kit::LayoutParser tolerant(changedSkin({{"InstallRunning.xml", ""}}));
  EXPECT_TRUE(tolerant.parse("InstallMainWnd.xml").ok());
  // Puts an exiting handler back, as the recording one holds a reference to a local variable of
  // this test.
  kit::setFatalExitHandler([](int code) { std::exit(code); });
}

TEST(HostileSkin, MissingOptionalControlsLeaveTheirRowsInert) {
  std::string custom = *programSkin()->read("InstallCustom.xml");
  // The controls are renamed, not removed: the layout still parses, but looking them up under
  // their expected names finds nothing.
  for (const char* name : {"name=\"install_setting\"", "name=\"license_link\""}) {
    std::size_t at = custom.find(name);
    ASSERT_NE(at, std::string::npos);
    custom.replace(at, std::string(name).size(), "name=\"gone\"");
  }
  std::string running = *programSkin()->read("InstallRunning.xml");
  // Three of the option controls lose their names, which leaves the carousel the single dot
  // counted below.
  for (int i = 2; i <= 4; ++i) {
    std::string name = "name=\"image_play_option" + std::to_string(i) + "\"";
    running.replace(running.find(name), name.size(), "name=\"gone\"");
  }
  auto window = makeChangedSkinWindow(
      changedSkin({{"InstallCustom.xml", custom}, {"InstallRunning.xml", running}}));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->settingButton, nullptr);
  EXPECT_EQ(window->dots.size(), 1u);
  window->showRunningPages();
  window->startCarousel();
  // Moves the kit's clock forward instead of sleeping, so the carousel's tick comes due at once.
  kit::advanceClock(7000);
  windowtest::settle();
  EXPECT_EQ(window->currentFrame, 1);  // one dot: the tick selects it again
  window->endRun();
  windowtest::settle();
}

TEST(HostileSkin, ALanguageFileThatDoesNotParseLeavesTextsUnchanged) {
  // The German file breaks off inside an attribute. Item 4 of the language list is German, so
  // selecting it makes the window turn to that file.
  auto window = makeChangedSkinWindow(
      changedSkin({{"language/language_german.xml", "<VerticalLayout><Label name="}}));
  ASSERT_TRUE(window);
  window->languageCombo->selectItem(4);
  windowtest::settle();
  EXPECT_EQ(window->findControl("install_btn")->text(), "Install Now");
  // The choice still takes effect where the language file is not needed: the licence shown is the
  // German one held by the license_german control.
  EXPECT_EQ(window->findControl("license_text")->text(),
            window->findControl("license_german")->text());
}

}  // namespace
