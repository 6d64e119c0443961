// The single-instance lock and the private folder it lives in.
#include "platform/instance_lock.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "test_support/other_user.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::InstanceLock;
using Outcome = InstanceLock::Outcome;

TEST(InstanceLock, IsHeldOncePerNameAndFreedOnRelease) {
  testsupport::TempDir folder;
  Outcome first;
  Outcome second;
  Outcome other;
  auto lock = InstanceLock::acquire("QZN_Downloader_148", first, folder.path());
  // Both attempts come from the same process, so the lock must exclude a second holder there too,
  // not only another process.
  auto again = InstanceLock::acquire("QZN_Downloader_148", second, folder.path());
  auto otherProduct = InstanceLock::acquire("QZN_Downloader_149", other, folder.path());
  EXPECT_EQ(first, Outcome::acquired);
  EXPECT_EQ(second, Outcome::alreadyHeld);
  EXPECT_EQ(other, Outcome::acquired);
  EXPECT_FALSE(again);
  ASSERT_TRUE(lock);
  // Releasing frees the name although the lock object itself still exists.
  lock->release();
  // The variable still holds alreadyHeld from the refused attempt, so acquired can only come from
  // this call.
  auto afterRelease = InstanceLock::acquire("QZN_Downloader_148", second, folder.path());
  EXPECT_EQ(second, Outcome::acquired);
  EXPECT_TRUE(afterRelease);
  otherProduct.reset();  // going away lets go too
  EXPECT_TRUE(InstanceLock::acquire("QZN_Downloader_149", other, folder.path()));
}

TEST(InstanceLock, RefusesNamesThatLeaveTheFolderAndLockFilesThatAreLinks) {
  testsupport::TempDir folder;
  Outcome outcome;
  // A name must be a single, non-empty path component. A bad one is reported as unavailable, which
  // keeps it apart from a lock that somebody holds.
  for (const char* name : {"../escape", "a/b", ""}) {
    EXPECT_FALSE(InstanceLock::acquire(name, outcome, folder.path())) << name;
    EXPECT_EQ(outcome, Outcome::unavailable) << name;
  }
  // The link dangles: opening it with plain creation would make "elsewhere", which the last check
  // rules out.
  fs::create_symlink(fs::path(folder.path()) / "elsewhere", fs::path(folder.path()) / "linked");
  EXPECT_FALSE(InstanceLock::acquire("linked", outcome, folder.path()));
  EXPECT_EQ(outcome, Outcome::unavailable);
  EXPECT_FALSE(fs::exists(fs::path(folder.path()) / "elsewhere")) << "nothing made through it";
}

TEST(PrivateRuntimeFolder, RefusesASymlinkOrAFolderOpenToOthers) {
  testsupport::TempDir folder;
  fs::path target = fs::path(folder.path()) / "real";
  fs::create_directories(target);
  // The mode is set outright because the one from create_directories depends on the umask.
  fs::permissions(target, fs::perms::owner_all, fs::perm_options::replace);
  fs::path link = fs::path(folder.path()) / "link";
  fs::create_directory_symlink(target, link);
  {
    // The link leads to a folder that is accepted below under its own name, so being a link is the
    // only ground for refusal.
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", link.string());
    EXPECT_NE(platform::privateRuntimeFolder(), link.string());
  }
  {
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", target.string());
    EXPECT_EQ(platform::privateRuntimeFolder(), target.string());
    // Only the mode changes, from 0700 to 0777, and the folder accepted a moment ago is refused.
    fs::permissions(target, fs::perms::all, fs::perm_options::replace);
    EXPECT_NE(platform::privateRuntimeFolder(), target.string());
  }
  {
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", "relative/folder");
    EXPECT_NE(platform::privateRuntimeFolder(), "relative/folder");
  }
  // Here the run's own environment decides, so only the properties of the folder are checked and
  // not its path.
  std::string own = platform::privateRuntimeFolder();
  ASSERT_FALSE(own.empty());
  struct stat info {};
  // lstat does not follow links, so a link in place of the folder would fail the directory check.
  ASSERT_EQ(::lstat(own.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_uid, ::getuid());
  EXPECT_EQ(info.st_mode & (S_IWGRP | S_IWOTH), 0u);
}

TEST(PrivateRuntimeFolder, RootWithoutARuntimeFolderUsesARootOnlyFolderUnderRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "root's runtime folder is checked as root only";
  // What sudo leaves: no runtime folder of root's, and the temp folder's name for root's lock
  // taken first by another user (uid 65534).
  testsupport::TempDir temp;
  ::chmod(temp.path().c_str(), 01777);
  // The 0 in the name is root's uid, after the pattern webinstaller-<uid>.
  const fs::path planted = fs::path(temp.path()) / "webinstaller-0";
  fs::create_directories(planted);
  ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  fs::permissions(planted, fs::perms::all, fs::perm_options::replace);
  testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  testsupport::ScopedEnv tmp("TMPDIR", temp.path());

  EXPECT_EQ(platform::privateRuntimeFolder(), platform::kRootRuntimeFolder);
  struct stat info {};
  ASSERT_EQ(::lstat(platform::kRootRuntimeFolder, &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_uid, 0u);
  // The mask 077 covers every right of group and others: 0700 passes, 0750 does not.
  EXPECT_EQ(info.st_mode & 077, 0u);
  Outcome outcome;
  // No folder is passed, so this lock goes to the machine's real runtime folder. The process id in
  // the name keeps it apart from other runs.
  auto lock = InstanceLock::acquire("QZN_Downloader_test_" + std::to_string(::getpid()), outcome);
  EXPECT_EQ(outcome, Outcome::acquired);
  EXPECT_TRUE(fs::is_empty(planted)) << "nothing of root's in the other user's folder";
  // The file lies outside the temporary folders, so it is removed by hand.
  fs::remove(std::string(platform::kRootRuntimeFolder) + "/QZN_Downloader_test_" +
             std::to_string(::getpid()));
}

// Without a runtime folder, a user's lock must not sit at a name in the shared temporary folder
// that anyone can take first: another user who made /tmp/webinstaller-<uid> would block every
// start (exit status 8). The lock lives in the user's own state folder instead.
TEST(PrivateRuntimeFolder, AUserWithoutARuntimeFolderLocksInTheOwnStateFolder) {
  const auto user = testsupport::otherUser();
  if (!user) GTEST_SKIP() << "playing a second user needs root";
  struct Case {
    const char* name;
    // Runs in the parent, as root, so whatever it makes belongs to someone other than the user the
    // child becomes.
    std::function<void(const std::string& path)> plant;  // at $TMPDIR/webinstaller-<uid>
  };
  const Case cases[] = {
      {"nothing planted", [](const std::string&) {}},
      {"a folder open to all, made first by someone else",
       [](const std::string& path) {
         fs::create_directory(path);
         fs::permissions(path, fs::perms::all, fs::perm_options::replace);
       }},
      {"a private folder of someone else",
       [](const std::string& path) { fs::create_directory(path); }},
      {"a link to elsewhere", [](const std::string& path) { fs::create_symlink("/", path); }},
      {"a plain file", [](const std::string& path) { std::ofstream(path) << "x"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir base;
    ::chmod(base.path().c_str(), 0755);
    const std::string temp = base.path() + "/tmp";
    fs::create_directory(temp);
    // Mode 01777, as /tmp usually has: anyone may create names here, but the sticky bit keeps
    // users from removing each other's.
    fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    const std::string home = base.path() + "/home";
    // The home must belong to the other user, or the child could not make its state folder there.
    ASSERT_TRUE(testsupport::makeOthersFolder(home, 0700));
    const std::string planted = temp + "/webinstaller-" + std::to_string(user->first);
    c.plant(planted);

    // Only a child becomes the other user; the parent stays root for the next case.
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The other user, with no runtime folder and no state folder set.
      ::unsetenv("XDG_RUNTIME_DIR");
      ::unsetenv("XDG_STATE_HOME");
      ::unsetenv("WEBINSTALLER_STATE_DIR");
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("TMPDIR", temp.c_str(), 1);
      // The groups are dropped while the process is still root; after setuid it could no longer
      // change them.
      if (::setgroups(0, nullptr) != 0 || ::setgid(user->second) != 0 ||
          ::setuid(user->first) != 0) {
        ::_exit(10);
      }
      const std::string folder = platform::privateRuntimeFolder();
      // The slash in the prefix matters: a neighbour such as "/home2" must not pass as lying
      // inside "/home".
      if (folder.rfind(home + "/", 0) != 0) ::_exit(11);
      struct stat info {};
      // The mask 07777 takes in the setuid, setgid and sticky bits, so the mode must be exactly
      // 0700.
      if (::lstat(folder.c_str(), &info) != 0 || (info.st_mode & 07777) != 0700) ::_exit(12);
      Outcome outcome;
      // No folder is passed, so acquire has to choose the user's private folder by itself.
      auto lock = InstanceLock::acquire("QZN_Downloader_148", outcome);
      if (outcome != Outcome::acquired) ::_exit(13);
      Outcome second;
      // The first lock is still alive here, so anything but alreadyHeld means that two starts
      // could run side by side.
      auto again = InstanceLock::acquire("QZN_Downloader_148", second);
      ::_exit(second == Outcome::alreadyHeld ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A crash in the child shows up here and is not mistaken for one of its status codes.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 user, 11 folder not in the home, 12 mode, "
                                         "13 not acquired, 14 not exclusive";
    // With an error code the query does not throw, even when the planted path is a plain file and
    // can have nothing below it.
    std::error_code ec;
    EXPECT_FALSE(fs::exists(fs::path(planted) / "QZN_Downloader_148", ec)) << "nothing there";
  }
}

}  // namespace
