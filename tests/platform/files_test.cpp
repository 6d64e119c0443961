/*
 * Checks the file helpers, the clocks and the choice of folders in the platform layer against the
 * real file system. The folder tests set or clear environment variables through ScopedEnv and then
 * ask the platform functions for paths, so each expected value depends on the variables in force
 * at that moment and often on whether the run is as root. Temporary folders stand in for homes and
 * XDG bases. One test needs a second account, and another forks a child that turns into an account
 * without a passwd entry and reports back by its exit status.
 */
#include "platform/files.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "test_support/other_user.h"
#include "test_support/temp_dir.h"

TEST(FilesTest, ExistenceSizeDeleteAndAtomicWrite) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/a/b/file.bin";
  EXPECT_FALSE(platform::fileExists(path));
  // A missing file gives -1, which keeps it apart from an empty one of size 0.
  EXPECT_EQ(platform::fileSize(path), -1);
  // The parent folders are made first, as a step of their own, before the write into them.
  ASSERT_TRUE(platform::createDirectories(dir.path() + "/a/b"));
  ASSERT_TRUE(platform::writeFileAtomically(path, std::string(1000, 'x')));
  EXPECT_TRUE(platform::fileExists(path));
  EXPECT_FALSE(platform::fileExists(dir.path()));  // a folder is not a file
  EXPECT_EQ(platform::fileSize(path), 1000);
  std::string data;
  EXPECT_FALSE(platform::readWholeFile(path, data, 999));  // over the cap
  // The cap is inclusive: 1000 bytes are refused with a cap of 999 and read with a cap of 1000.
  ASSERT_TRUE(platform::readWholeFile(path, data, 1000));
  EXPECT_EQ(data.size(), 1000u);
  EXPECT_TRUE(platform::deleteFile(path));
  // The second delete finds nothing to remove and reports false.
  EXPECT_FALSE(platform::deleteFile(path));
}

TEST(FilesTest, TemporaryFilesOfAKilledWriteAreRemovedAndNothingElse) {
  testsupport::TempDir dir;
  const std::string task = dir.path() + "/setup.exe.xml";
  // A temporary file carries the target's full name, then ".tmp" and two numbers joined by an
  // underscore.
  const std::vector<std::string> leftovers = {task + ".tmp123_456", task + ".tmp9_1"};
  // These catch a match that is too broad: the target itself, a file whose name is only the start
  // of the target's, and temporary files that belong to other targets in the same folder.
  const std::vector<std::string> kept = {task, dir.path() + "/setup.exe",
                                         dir.path() + "/setup.exe.db.tmp1_2",
                                         dir.path() + "/other.xml.tmp1_2"};
  for (const std::string& path : leftovers) ASSERT_TRUE(platform::writeFileAtomically(path, "x"));
  for (const std::string& path : kept) ASSERT_TRUE(platform::writeFileAtomically(path, "x"));
  platform::removeInterruptedWrites(task);
  for (const std::string& path : leftovers) EXPECT_FALSE(platform::fileExists(path)) << path;
  for (const std::string& path : kept) EXPECT_TRUE(platform::fileExists(path)) << path;
}

TEST(FoldersTest, WellKnownFoldersFollowTheEnvironment) {
  testsupport::TempDir dir;
  // The value ends in a slash and the expected folder has none, so the slash must be dropped.
  testsupport::ScopedEnv tmp("TMPDIR", dir.path() + "/");
  testsupport::ScopedEnv home("HOME", dir.path());
  testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", dir.path() + "/cfg");
  EXPECT_EQ(platform::tempFolder(), dir.path());
  // There is no user-dirs.dirs yet, so the desktop falls back to "Desktop" below HOME.
  EXPECT_EQ(platform::desktopFolder(), dir.path() + "/Desktop");
  platform::createDirectories(dir.path() + "/cfg");
  // Written between two calls of desktopFolder, so the second call must notice the new file. It
  // must also expand $HOME: "$HOME/Schreibtisch" becomes the temporary folder plus
  // "/Schreibtisch".
  platform::writeFileAtomically(dir.path() + "/cfg/user-dirs.dirs",
                                "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(platform::desktopFolder(), dir.path() + "/Schreibtisch");
  if (!platform::runningAsRoot()) {
    EXPECT_EQ(platform::programFilesFolder(), dir.path() + "/.local/opt");
  }
  EXPECT_FALSE(platform::executablePath().empty());
}

// The state folder follows the setting, then XDG_STATE_HOME (absolute values only), then the
// home folder; root without either uses the system's.
TEST(FoldersTest, StateFolderFollowsTheSettingThenXdg) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv home("HOME", dir.path());
  struct Case {
    const char* name;
    // An empty optional means the variable is unset, not that it is set to an empty text.
    std::optional<std::string> setting;
    std::optional<std::string> xdg;
    std::string expected;
  };
  const std::string byHome = platform::runningAsRoot() ? std::string("/var/lib/webinstaller")
                                                       : dir.path() + "/.local/state/webinstaller";
  // The setting wins over XDG and is used as it is, less its last slash: ".../state/" gives
  // ".../state". An XDG value is a base shared by programs, so "/webinstaller" is added to it. The
  // relative "xdg" counts as unset and ends at byHome.
  const std::vector<Case> cases = {
      {"setting", dir.path() + "/state/", dir.path() + "/xdg", dir.path() + "/state"},
      {"xdg", std::nullopt, dir.path() + "/xdg", dir.path() + "/xdg/webinstaller"},
      {"relative xdg", std::nullopt, std::string("xdg"), byHome},
      {"home", std::nullopt, std::nullopt, byHome},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the branches so that the variables are still in force when stateFolder is
    // called below.
    std::optional<testsupport::ScopedEnv> setting, xdg;
    if (c.setting) {
      setting.emplace("WEBINSTALLER_STATE_DIR", *c.setting);
    } else {
      // Cleared explicitly, because the environment the tests run in may have a value of its own.
      setting.emplace("WEBINSTALLER_STATE_DIR", std::nullopt);
    }
    if (c.xdg) {
      xdg.emplace("XDG_STATE_HOME", *c.xdg);
    } else {
      xdg.emplace("XDG_STATE_HOME", std::nullopt);
    }
    EXPECT_EQ(platform::stateFolder(), c.expected);
  }
}

// Under sudo -E root gets the user's XDG values: root's state, logs and downloads would land in
// the user's folders, and the user's files would be read as root's. As root a value with
// another user's folder on its way is not used.
TEST(FoldersTest, AsRootAnotherUsersXdgFolderIsNotUsed) {
  if (!testsupport::otherUser()) GTEST_SKIP() << "needs root and a second account";
  testsupport::TempDir dir;
  const std::string users = dir.path() + "/home-of-other";
  // Mode 0755 lets only the owner write, so the refusal has to come from who owns the folder and
  // not from its permissions.
  ASSERT_TRUE(testsupport::makeOthersFolder(users, 0755));
  const std::string roots = dir.path() + "/roots";
  std::filesystem::create_directories(roots);
  // The setting would win over XDG_STATE_HOME and hide what is tested here.
  testsupport::ScopedEnv setting("WEBINSTALLER_STATE_DIR", std::nullopt);
  struct Case {
    const char* name;
    std::string xdg;
    bool used;
  };
  // Neither ".local/state" below the other user's folder nor "roots/state" has been made. The
  // decision therefore has to rest on the folders that already exist on the way to the value.
  const Case cases[] = {
      {"another user's folder", users + "/.local/state", false},
      {"another user's folder itself", users, false},
      {"root's folder", roots + "/state", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedEnv state("XDG_STATE_HOME", c.xdg);
    testsupport::ScopedEnv cache("XDG_CACHE_HOME", c.xdg);
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", c.xdg);
    // Each line compares two truths: for a refused value the result must merely differ from the
    // XDG path, and which fallback is taken is left open.
    EXPECT_EQ(platform::stateFolder() == c.xdg + "/webinstaller", c.used);
    EXPECT_EQ(platform::logRootFolder() == c.xdg + "/webinstaller/logs", c.used);
    EXPECT_EQ(platform::downloadCacheFolder() == c.xdg + "/webinstaller", c.used);
    EXPECT_EQ(
        platform::registryFolder(platform::RegistryHive::CurrentUser) == c.xdg + "/webinstaller",
        c.used);
    // This one returns the bare base, without the program's own folder name.
    EXPECT_EQ(platform::xdgBaseFolder("XDG_CONFIG_HOME") == c.xdg, c.used);
  }
}

TEST(ClockTest, TicksMoveForwardAndLocalTimeIsPlausible) {
  const auto before = platform::tickCount64();
  platform::sleepMilliseconds(20);
  // Only a lower bound: a busy machine may sleep far longer than 20 ms.
  EXPECT_GE(platform::tickCount64() - before, 20u);
  const auto now = platform::localTimeNow();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_LT(now.millisecond, 1000);
}

// Without HOME the user's folders come from the passwd entry, never from a shared folder; an
// account without an entry gets no such folders at all (callers refuse).
TEST(FoldersTest, WithoutHomeThePasswdEntryElseNothing) {
  testsupport::ScopedEnv home("HOME", std::nullopt);
  testsupport::ScopedEnv state("XDG_STATE_HOME", std::nullopt);
  testsupport::ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
  testsupport::ScopedEnv store("WEBINSTALLER_STATE_DIR", std::nullopt);
  const struct passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  // Copied at once, because getpwuid returns static storage that a later lookup may overwrite.
  const std::string own = entry->pw_dir;
  EXPECT_EQ(platform::homeFolder(), own);
  // Checked for root too: the user's registry hive follows the home folder even where root's cache
  // and logs do not.
  EXPECT_EQ(platform::registryFolder(platform::RegistryHive::CurrentUser),
            own + "/.local/state/webinstaller");
  // Only the start of the path is compared, since the account's real configuration may give the
  // desktop another name.
  EXPECT_EQ(platform::desktopFolder().rfind(own + "/", 0), 0u) << platform::desktopFolder();
  if (!platform::runningAsRoot()) {
    EXPECT_EQ(platform::programFilesFolder(), own + "/.local/opt");
    EXPECT_EQ(platform::downloadCacheFolder(), own + "/.cache/webinstaller");
    EXPECT_EQ(platform::logRootFolder(), own + "/.local/state/webinstaller/logs");
  }
}

TEST(FoldersTest, AnAccountWithoutPasswdEntryGetsNoFolders) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: a child becomes an account without entry";
  testsupport::ScopedEnv home("HOME", std::nullopt);
  testsupport::ScopedEnv state("XDG_STATE_HOME", std::nullopt);
  testsupport::ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
  testsupport::ScopedEnv store("WEBINSTALLER_STATE_DIR", std::nullopt);
  testsupport::TempDir dir;
  testsupport::ScopedEnv tmp("TMPDIR", dir.path());
  // Giving up root cannot be undone, so a child does it and the parent keeps its rights and the
  // test's result.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must leave through _exit, so that it never runs the parent's remaining tests or
  // cleanup. Its status is 0 when no folder was given, 1 when something was, and 2 when it could
  // not become the stranger.
  if (child == 0) {
    const uid_t stranger = 54321;
    // An existing account 54321 would void the test. Groups go before the user id, because without
    // root the process may no longer change them.
    if (::getpwuid(stranger) != nullptr || ::setgroups(0, nullptr) != 0 ||
        ::setresgid(stranger, stranger, stranger) != 0 ||
        ::setresuid(stranger, stranger, stranger) != 0) {
      ::_exit(2);
    }
    // Each check adds 1 when a folder is given, or when the registry write at the end succeeds.
    int failures = 0;
    failures += !platform::homeFolder().empty();
    failures += !platform::desktopFolder().empty();
    failures += !platform::programFilesFolder().empty();
    failures += !platform::downloadCacheFolder().empty();
    failures += !platform::logRootFolder().empty();
    failures += !platform::registryFolder(platform::RegistryHive::CurrentUser).empty();
    failures +=
        platform::writeRegistryString(platform::RegistryHive::CurrentUser, "SOFTWARE\\T", "v", "1");
    ::_exit(failures == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Nothing went to the shared temporary folder instead.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(FoldersTest, ProgramFoldersForLogsAndDownloads) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv home("HOME", dir.path() + "/home");
  struct Case {
    std::optional<std::string> cache, state;
    std::string wantCache, wantLogs;
  };
  // Root's defaults are system folders and do not depend on HOME.
  const std::string userCache = platform::runningAsRoot()
                                    ? "/var/cache/webinstaller"
                                    : dir.path() + "/home/.cache/webinstaller";
  const std::string userLogs = platform::runningAsRoot()
                                   ? "/var/log/webinstaller"
                                   : dir.path() + "/home/.local/state/webinstaller/logs";
  // With "/s/" as the state base the logs go to "/s/webinstaller/logs", without a doubled slash.
  const Case cases[] = {
      {dir.path() + "/c", dir.path() + "/s/", dir.path() + "/c/webinstaller",
       dir.path() + "/s/webinstaller/logs"},
      {std::nullopt, std::nullopt, userCache, userLogs},
      // Relative values are not folders of anyone's: ignored.
      {"rel/cache", "rel/state", userCache, userLogs},
  };
  for (const Case& c : cases) {
    std::optional<testsupport::ScopedEnv> cache, state;
    // Each case sets both variables or neither, so testing the cache alone is enough before
    // reading the state.
    if (c.cache) {
      cache.emplace("XDG_CACHE_HOME", *c.cache);
      state.emplace("XDG_STATE_HOME", *c.state);
    } else {
      cache.emplace("XDG_CACHE_HOME", std::nullopt);
      state.emplace("XDG_STATE_HOME", std::nullopt);
    }
    EXPECT_EQ(platform::downloadCacheFolder(), c.wantCache);
    EXPECT_EQ(platform::logRootFolder(), c.wantLogs);
  }
}
