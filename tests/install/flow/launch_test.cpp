// Finish and launch: finding the product, starting it as a child with its folder as the
// working directory or with the desktop user's rights, and what the user sees when that
// fails.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "install/flow/flow_fixture.h"
#include "install/install_flow.h"
#include "install/launch.h"
#include "platform/process.h"
#include "test_support/other_user.h"
#include "test_support/temp_dir.h"

namespace {

using flowtest::contains;
using flowtest::FlowWorld;
using flowtest::readFile;
using flowtest::writeFile;

// Polls for up to 500 times 10 ms, five seconds in all. The check after the loop catches a file
// that appeared during the last sleep.
bool waitForFile(const std::string& path) {
  for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::filesystem::exists(path);
}

// Waits until the file holds at least `lines` lines; false when it does not in time.
bool waitForLines(const std::string& path, std::size_t lines) {
  auto count = [&] {
    const std::string text = readFile(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  for (int i = 0; i < 500 && count() < lines; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return count() >= lines;
}

// The product: writes its working directory and its arguments beside itself, and one line
// per run to "runs".
void installProduct(const std::string& path) {
  writeFile(path,
            "#!/bin/sh\n"
            "here=$(dirname \"$0\")\n"
            "echo run >> \"$here/runs\"\n"
            "echo \"$*\" > \"$here/args.tmp\"\n"
            "pwd > \"$here/started.tmp\" && mv \"$here/started.tmp\" \"$here/started\"\n",
            true);
}

// Opens every folder from the world's root down to folder to other users, and folder for
// writing (sticky, so nobody replaces another's files): a product started as another user can
// then run there.
void shareWithUsers(const FlowWorld& world, const std::string& folder) {
  std::filesystem::create_directories(folder);
  for (std::filesystem::path at = folder; at.string().size() >= world.root().size();
       at = at.parent_path()) {
    ::chmod(at.c_str(), at == folder ? 01777 : 0755);
    if (at.string() == world.root()) break;
  }
}

// As root, the user's programs need a desktop user to run as: uid 65534 plays it.
struct DesktopUserWhenRoot {
  explicit DesktopUserWhenRoot(const FlowWorld& world, const std::string& folder) {
    // Without root there is no other user to switch to, so the environment stays as it is and the
    // folder is not created here either.
    if (::geteuid() != 0) return;
    sudo.emplace("SUDO_UID", "65534");
    // Clears the second variable that can name a desktop user, so that a value left over from the
    // calling shell cannot compete with SUDO_UID.
    pkexec.emplace("PKEXEC_UID", std::nullopt);
    shareWithUsers(world, folder);
  }
  // The overrides last as long as this object. A test therefore has to keep it in a named variable
  // until the product has been started; a temporary would end them at once.
  std::optional<testsupport::ScopedEnv> sudo;
  std::optional<testsupport::ScopedEnv> pkexec;
};

void loadConfiguration(FlowWorld& world) {
  // Without the loaded state launchTarget returns an empty path, whatever is on disk.
  world.session.configuration->loadState = CConfigure::kLoaded;
  world.session.configuration->processName = "Start.exe";
  world.session.configuration->extraDownloadUrl = "https://files.test/setup.run";
}

TEST(Launch, FindsTheProductInTheFolderOrBelowIt) {
  FlowWorld world;
  const std::string folder = world.installRoot() + "/Corvane/Corvane Vantor";
  EXPECT_EQ(install::launchTarget(world.session, world.view), "");  // not loaded
  loadConfiguration(world);
  EXPECT_EQ(install::launchTarget(world.session, world.view), "");  // not installed
  installProduct(folder + "/bin/Start.exe");
  // The product is found one level down when the folder itself does not hold it.
  EXPECT_EQ(install::launchTarget(world.session, world.view), folder + "/bin/Start.exe");
  installProduct(folder + "/Start.exe");
  // Both copies exist now, and the one directly in the folder wins over the one below it.
  EXPECT_EQ(install::launchTarget(world.session, world.view), folder + "/Start.exe");
}

TEST(Launch, StartsTheProductAndEnds) {
  // The flag chooses between two ways of starting, and both must look the same from outside: same
  // working directory, same view calls, same events.
  for (const int adminFlag : {1, 0}) {
    SCOPED_TRACE(adminFlag);
    FlowWorld world;
    loadConfiguration(world);
    world.session.adminFlag = adminFlag;
    const std::string folder = world.installRoot() + "/Corvane/Corvane Vantor";
    // Has to come before the product is written: as root it creates the folder and opens it, since
    // the script records its start there under the other user's id.
    const DesktopUserWhenRoot desktopUser(world, folder);
    installProduct(folder + "/Start.exe");

    install::startClick(world.session, world.view);
    ASSERT_TRUE(waitForFile(folder + "/started"));
    // The script's pwd output ends in a newline. It must name the product's own folder and not the
    // directory the tests run in.
    EXPECT_EQ(readFile(folder + "/started"), folder + "\n");
    EXPECT_EQ(world.view.calls(), std::vector<std::string>{"quit"});
    EXPECT_EQ(world.takeEvents(), (std::vector<std::string>{
                                      "11521|DownloaderInfo00|Start001|",
                                  }));
  }
}

TEST(Launch, AFailedStartTellsTheUserHowToStartByHand) {
  for (const int adminFlag : {1, 0}) {
    SCOPED_TRACE(adminFlag);
    FlowWorld world;
    loadConfiguration(world);
    world.session.adminFlag = adminFlag;
    const std::string folder = world.installRoot() + "/Corvane/Corvane Vantor";
    const DesktopUserWhenRoot desktopUser(world, folder);
    // Gives the two ways of starting different errors. With the flag set the file exists but is
    // not executable, which is error 13, permission denied. Without the flag there is no file at
    // all, which is error 2, no such file.
    if (adminFlag != 0) writeFile(folder + "/Start.exe", "not a program", false);

    // Enters below startClick, so the Start001 event seen in the other tests is absent from the
    // lists expected here.
    install::StartWindow(world.session, world.view);
    EXPECT_EQ(world.view.calls(),
              (std::vector<std::string>{"plain message_page/ClickShortcutToLaunchText", "quit"}));
    const std::vector<std::string> events = world.takeEvents();
    const std::string log = world.log();
    if (adminFlag == 0) {
      EXPECT_EQ(events, std::vector<std::string>{"0|Other|StartWindowError|2"});
      EXPECT_TRUE(contains(log, " CreateProcess failed1 (2)")) << log;
    } else {
      EXPECT_EQ(events, std::vector<std::string>{"0|Other|StartWindowError|13"});
      EXPECT_TRUE(contains(log, "CreateProcess failed3 (13)")) << log;
    }
  }
}

TEST(Launch, AWaitingTimeHandsOverToTheWaitingWindow) {
  FlowWorld world;
  loadConfiguration(world);
  world.session.gifDuration = 3;
  const std::string folder = world.installRoot() + "/Corvane/Corvane Vantor";
  const DesktopUserWhenRoot desktopUser(world, folder);
  installProduct(folder + "/Start.exe");
  install::startClick(world.session, world.view);
  EXPECT_EQ(world.view.calls(), std::vector<std::string>{"waiting \"" + folder + "/Start.exe\""});
  EXPECT_FALSE(std::filesystem::exists(folder + "/started"));
  EXPECT_EQ(world.takeEvents(), (std::vector<std::string>{
                                    "11521|DownloaderInfo00|Start001|",
                                    "0|Download|7.ProgramLaunch|",
                                    "0|Download|9.StartWindow|3",
                                }));
  EXPECT_EQ(install::waitingLaunch("\"" + folder + "/Start.exe\"", 1), 0);
  EXPECT_TRUE(waitForFile(folder + "/started"));
  // Once the waiting window's start has run, a start of the click's own would have too.
  EXPECT_EQ(readFile(folder + "/runs"), "run\n");
}

// Start runs what was installed only: a program that another user could have replaced (in a
// folder others may write, or writable itself, or below another user's folder) is not run.
TEST(Launch, AProgramOthersCouldReplaceIsNotStarted) {
  struct Case {
    const char* name;
    mode_t folderMode;
    mode_t programMode;
    bool otherUsersParent;
    bool starts;
  };
  const Case cases[] = {
      {"closed folder, closed program", 0755, 0755, false, true},
      {"folder others may write", 0777, 0755, false, false},
      {"program others may write", 0755, 0777, false, false},
      {"below another user's folder", 0755, 0755, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherUsersParent && !testsupport::otherUser()) continue;
    FlowWorld world;
    loadConfiguration(world);
    world.session.adminFlag = 1;
    const std::string folder = world.installRoot() + "/Corvane/Corvane Vantor";
    const DesktopUserWhenRoot desktopUser(world, folder);
    const std::string record = world.root() + "/records";
    shareWithUsers(world, record);
    const std::string program = folder + "/Start.exe";
    // Each run records its argument: which call started it.
    writeFile(program, "#!/bin/sh\necho \"$1\" >> '" + record + "/runs'\n", true);
    ::chmod(program.c_str(), c.programMode);
    ::chmod(folder.c_str(), c.folderMode);
    const std::string parent = world.installRoot() + "/Corvane";
    struct stat parentBefore {};
    ASSERT_EQ(::stat(parent.c_str(), &parentBefore), 0);
    if (c.otherUsersParent) {
      const auto user = testsupport::otherUser();
      ASSERT_EQ(::chown(parent.c_str(), user->first, user->second), 0);
    }

    const int result = install::startTargetMainExe("\"" + program + "\" first", 1, world.reporter);
    EXPECT_EQ(result, c.starts ? 0 : -1);
    std::string lastRun = "first";
    if (!c.starts) {
      EXPECT_TRUE(contains(world.log(), " Not started, others can change the program"))
          << world.log();
      // Made safe again, the same program starts the same way: once that later run is
      // recorded, a run of the refused call would have been too.
      ::chmod(program.c_str(), 0755);
      ::chmod(folder.c_str(), 0755);
      ASSERT_EQ(::chown(parent.c_str(), parentBefore.st_uid, parentBefore.st_gid), 0);
      ASSERT_EQ(install::startTargetMainExe("\"" + program + "\" second", 1, world.reporter), 0);
      lastRun = "second";
    }
    EXPECT_TRUE(waitForLines(record + "/runs", 1));
    EXPECT_EQ(readFile(record + "/runs"), lastRun + "\n");
  }
}

TEST(Launch, OnlyWebPagesAreOpened) {
  FlowWorld world;
  EXPECT_FALSE(install::openWebPage("file:///etc/passwd"));
  // Without the check the opener would receive this as an option rather than as an address.
  EXPECT_FALSE(install::openWebPage("--help"));
  EXPECT_TRUE(contains(world.log(), " Not opened, not a web address: file:///etc/passwd"));
}

// Under sudo or pkexec the product, the browser and the file manager run as the user who
// ran us, with an environment of that user's; with no such user they do not run at all. The
// fakes record who ran them.
TEST(Launch, AsRootTheUsersProgramsRunAsTheDesktopUserOrNotAtAll) {
  if (::geteuid() != 0) GTEST_SKIP() << "who runs the user's programs is checked as root only";
  struct Case {
    const char* name;
    std::optional<std::string> sudoUid;
    int adminFlag;
  };
  const Case cases[] = {
      {"sudo, admin flag set", "65534", 1},
      {"sudo, no admin flag", "65534", 0},
      {"no desktop user, admin flag set", std::nullopt, 1},
      {"no desktop user, no admin flag", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld world;
    loadConfiguration(world);
    world.session.adminFlag = c.adminFlag;
    const std::string folder = world.installRoot() + "/Corvane/Corvane Vantor";
    shareWithUsers(world, folder);
    const std::string record = folder + "/who";
    const std::string recorder =
        "echo \"$(id -u) $(basename \"$0\") TMPDIR=$TMPDIR\" >> '" + record + "'\n";
    writeFile(folder + "/Start.exe", "#!/bin/sh\n" + recorder, true);
    const std::string fakes = world.root() + "/fake-bin";
    shareWithUsers(world, fakes);
    writeFile(fakes + "/xdg-open", "#!/bin/sh\n" + recorder, true);
    writeFile(fakes + "/dbus-send", "#!/bin/sh\n" + recorder, true);
    // As root PATH is not looked at (the user's, under sudo -E); the fakes stand in for the
    // system's own helper programs.
    platform::ScopedHelperSearchPath helpers(fakes + ":" + platform::helperSearchPath());
    testsupport::ScopedEnv tmp("TMPDIR", "/root/private-tmp");
    testsupport::ScopedEnv pkexec("PKEXEC_UID", std::nullopt);
    std::optional<testsupport::ScopedEnv> sudo;
    if (c.sudoUid) {
      sudo.emplace("SUDO_UID", *c.sudoUid);
    } else {
      sudo.emplace("SUDO_UID", std::nullopt);
    }

    const auto startAll = [&] {
      return std::vector<bool>{install::startTargetMainExe("\"" + folder + "/Start.exe\"",
                                                           c.adminFlag, world.reporter) == 0,
                               install::openWebPage("https://corvane.test/welcome"),
                               install::showInFileManager(folder + "/Start.exe")};
    };
    EXPECT_EQ(startAll(), std::vector<bool>(3, c.sudoUid.has_value()));
    if (!c.sudoUid) {
      const std::string log = world.log();
      for (const char* what : {"the product", "web page", "file manager"}) {
        EXPECT_TRUE(contains(log, std::string(" Not started as root, no desktop user to run it "
                                              "for (SUDO_UID, PKEXEC_UID): ") +
                                      what))
            << log;
      }
      // With a desktop user the same three start the same way: once their runs are
      // recorded, a run of the refused calls (as root) would have been too.
      sudo.emplace("SUDO_UID", "65534");
      EXPECT_EQ(startAll(), std::vector<bool>(3, true));
    }
    EXPECT_TRUE(waitForLines(record, 3));
    std::vector<std::string> lines;
    std::istringstream in(readFile(record));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"65534 Start.exe TMPDIR=", "65534 dbus-send TMPDIR=",
                                               "65534 xdg-open TMPDIR="}));
  }
}

TEST(Launch, DeletingTheDownloadedPackage) {
  FlowWorld world;
  const std::string path = world.root() + "/downloads/setup_1.2.3.run";
  writeFile(path, "x");
  writeFile(path + ".xml", "<tasks/>");
  world.session.setDownloadPath(path);
  // The task list beside the package has to go with it; the path set in the session is the only
  // thing that tells the function where both are.
  EXPECT_TRUE(install::deleteDownloadedPackage(world.session));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".xml"));
}

}  // namespace
