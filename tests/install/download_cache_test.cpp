// The download cache's clean-up at start: downloads untouched for more than a week go, with
// their task file and digest record; everything else stays.
#include "install/download_cache.h"
#include "install/install_session.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_support/other_user.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const auto kNow = std::chrono::system_clock::now();

// Makes a file (or a link to target) whose own change time lies age before now.
void make(const std::string& path, std::chrono::hours age, const std::string& target = {}) {
  if (target.empty()) {
    std::ofstream(path) << "data";
  } else {
    fs::create_symlink(target, path);
  }
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>((kNow - age).time_since_epoch()).count();
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string folder(const std::string& path, fs::perms perms = fs::perms::owner_all) {
  fs::create_directory(path);
  fs::permissions(path, perms);
  return path;
}

TEST(DownloadCache, RemovesWhatIsOlderThanAWeekAndNothingElse) {
  testsupport::TempDir root;
  testsupport::TempDir outside;
  const std::string target = outside.path() + "/kept";
  make(target, 24h * 30);

  const std::string product = folder(root.path() + "/CorvaneVantor");
  // An old download, whole: all three go.
  make(product + "/Old_1.0.run", 24h * 8);
  make(product + "/Old_1.0.run.xml", 24h * 8);
  make(product + "/Old_1.0.run.db", 24h * 9);
  // An old download whose task file was written yesterday (a resume): it stays, whole.
  make(product + "/Resumed_2.0.run", 24h * 8);
  make(product + "/Resumed_2.0.run.xml", 24h);
  // Six days old: stays.
  make(product + "/Recent_3.0.run", 24h * 6);
  // An old link goes as a link; what it points at stays.
  make(product + "/Link.run", 24h * 8, target);
  // Folders below a product folder are not ours to judge.
  folder(product + "/inner");
  make(product + "/inner/Deep.run", 24h * 8);

  // A product folder with only old files goes as well.
  const std::string gone = folder(root.path() + "/Other");
  make(gone + "/Other_1.run", 24h * 10);
  // A folder others may write to is not looked into.
  const std::string shared = folder(root.path() + "/Shared", fs::perms::all);
  make(shared + "/Shared_1.run", 24h * 10);

  EXPECT_EQ(install::removeOldDownloads(root.path(), kNow), 5);
  for (const char* name : {"Old_1.0.run", "Old_1.0.run.xml", "Old_1.0.run.db", "Link.run"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(product + "/" + name))) << name;
  }
  for (const char* name :
       {"Resumed_2.0.run", "Resumed_2.0.run.xml", "Recent_3.0.run", "inner/Deep.run"}) {
    EXPECT_TRUE(fs::exists(product + "/" + name)) << name;
  }
  EXPECT_TRUE(fs::exists(target));
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::exists(shared + "/Shared_1.run"));
}

TEST(DownloadCache, LeavesARootThatIsNotOursAlone) {
  testsupport::TempDir base;
  const std::string root = folder(base.path() + "/cache", fs::perms::all);
  const std::string product = folder(root + "/CorvaneVantor");
  make(product + "/Old_1.0.run", 24h * 8);
  EXPECT_EQ(install::removeOldDownloads(root, kNow), 0);
  EXPECT_EQ(install::removeOldDownloads("", kNow), 0);
  EXPECT_TRUE(fs::exists(product + "/Old_1.0.run"));
}

// The root itself private, but a folder above it open to someone else: that user could rename
// the folder and put links or other files at the root's path while the clean-up runs.
TEST(DownloadCache, LeavesARootBelowAFolderOthersMayChangeAlone) {
  struct Case {
    const char* name;
    fs::perms above;
    bool othersOwnIt;
    int removed;
  };
  const Case cases[] = {
      {"above: ours, closed", fs::perms::owner_all, false, 1},
      {"above: sticky and open, like /tmp", fs::perms::all | fs::perms::sticky_bit, false, 1},
      {"above: open to everyone, not sticky", fs::perms::all, false, 0},
      {"above: another user's", fs::perms::owner_all | fs::perms::others_exec, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.othersOwnIt && !testsupport::otherUser()) continue;  // needs root
    testsupport::TempDir base;
    const std::string above = folder(base.path() + "/above");
    const std::string root = folder(above + "/cache");
    const std::string product = folder(root + "/CorvaneVantor");
    make(product + "/Old_1.0.run", 24h * 8);
    if (c.othersOwnIt) {
      const auto user = testsupport::otherUser();
      ASSERT_EQ(::chown(above.c_str(), user->first, user->second), 0);
    }
    fs::permissions(above, c.above);
    EXPECT_EQ(install::removeOldDownloads(root, kNow), c.removed);
    EXPECT_EQ(fs::exists(product + "/Old_1.0.run"), c.removed == 0);
  }
}

// A run folder made fresh (the usual one was not private) is found by no later run: it goes
// at the end of the process unless something was left in it; the usual folder always stays.
TEST(DownloadCache, FreshRunFolderGoesAtTheEndWhenEmpty) {
  struct Case {
    const char* name;
    bool fresh;
    bool holdsFile;
    bool replaced;  // the session was given another folder before the end
    bool removed;
  };
  const Case cases[] = {
      {"fresh, empty", true, false, false, true},
      {"fresh, holds a download", true, true, false, false},
      {"usual folder, empty", false, false, false, false},
      {"fresh, replaced", true, false, true, true},
  };
  for (const auto& c : cases) {
    testsupport::TempDir base;
    const std::string run = folder(base.path() + "/run");
    const std::string other = folder(base.path() + "/other");
    if (c.holdsFile) std::ofstream(run + "/Tool_1.run") << "data";
    install::InstallSession session;
    session.setDownloadFolder(run, c.fresh);
    if (c.replaced) session.setDownloadFolder(other);
    EXPECT_TRUE(fs::exists(run)) << c.name;
    install::removeEmptyFreshDownloadFolders();
    EXPECT_TRUE(fs::exists(other)) << c.name;
    EXPECT_EQ(fs::exists(run), !c.removed) << c.name;
    if (c.holdsFile) {
      EXPECT_TRUE(fs::exists(run + "/Tool_1.run")) << c.name;
    }
  }
}

}  // namespace
