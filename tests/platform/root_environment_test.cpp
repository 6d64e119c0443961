// What root takes from an environment that may be a user's (sudo -E): no module GTK or GIO
// would load, no trust file another user could change.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/trusted_file.h"
#include "platform/window_libraries.h"
#include "test_support/other_user.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(RootEnvironment, WindowModuleVariablesAreDroppedAsRootBeforeTheWindowLibraries) {
  const char* dropped[] = {"GTK_MODULES",        "GTK3_MODULES",           "GTK_PATH",
                           "GTK_IM_MODULE_FILE", "GDK_PIXBUF_MODULE_FILE", "GIO_EXTRA_MODULES",
                           "GIO_MODULE_DIR"};
  // The display and the look are the user's to choose; they load no code.
  const char* kept[] = {"DISPLAY", "GTK_THEME", "GDK_SCALE", "LANG"};
  // Held by pointer, so the vector can grow without copying or moving a ScopedEnv; all of them
  // last to the end of the test.
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> scoped;
  for (const char* name : dropped) {
    scoped.push_back(std::make_unique<testsupport::ScopedEnv>(name, "/home/user/evil"));
  }
  for (const char* name : kept) {
    scoped.push_back(std::make_unique<testsupport::ScopedEnv>(name, "user-value"));
  }
  // Compares only the counts: a variable added to the library's list fails here until dropped has
  // it too.
  EXPECT_EQ(platform::windowModuleVariables().size(), std::size(dropped));
  platform::loadWindowLibraries();
  const bool root = ::geteuid() == 0;
  for (const char* name : dropped) {
    // Works both ways: as root the variable must be gone, as any other user it must still be set.
    EXPECT_EQ(std::getenv(name) == nullptr, root) << name;
  }
  for (const char* name : kept) EXPECT_NE(std::getenv(name), nullptr) << name;
}

TEST(RootEnvironment, AsRootOnlyRootsOwnTrustFilesAreUsed) {
  if (::geteuid() != 0) {
    EXPECT_TRUE(platform::mayTrustAsRoot("/nonexistent"));  // the user's own choice
    GTEST_SKIP() << "the rule applies to root";
  }
  // A user and group id pair, which the chown calls below hand files and folders to.
  const auto other = testsupport::otherUser();
  ASSERT_TRUE(other);
  testsupport::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  struct Case {
    const char* name;
    const char* folder;  // below dir; "" dir itself
    mode_t folderMode;
    bool othersFolder;
    mode_t fileMode;
    bool othersFile;
    bool viaLink;  // the name given is a link of root's to the file
    bool trusted;
  };
  // Each refused row has one thing wrong and is otherwise like an accepted one, so a wrong answer
  // points to a single rule.
  const Case cases[] = {
      {"root's, 0644", "", 0755, false, 0644, false, false, true},
      {"root's, read-only", "", 0755, false, 0400, false, false, true},
      {"root's link to root's file", "", 0755, false, 0644, false, true, true},
      {"another user's file", "", 0755, false, 0644, true, false, false},
      {"root's link to another user's file", "", 0755, false, 0644, true, true, false},
      {"writable by the group", "", 0755, false, 0664, false, false, false},
      {"writable by others", "", 0755, false, 0646, false, false, false},
      {"in another user's folder", "theirs", 0755, true, 0644, false, false, false},
      {"in a folder open to all, not sticky", "open", 0777, false, 0644, false, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = dir.path();
    if (*c.folder != '\0') {
      // The row's number keeps the names apart: the row "theirs" is n = 7 and gets the folder
      // theirs7 with ca7.pem in it.
      folder += "/" + std::string(c.folder) + std::to_string(n);
      fs::create_directory(folder);
      // A new folder's mode is cut by the umask, so 0777 is certain only after this chmod.
      ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
      if (c.othersFolder) {
        ASSERT_EQ(::chown(folder.c_str(), other->first, other->second), 0);
      }
    }
    const std::string file = folder + "/ca" + std::to_string(n) + ".pem";
    std::ofstream(file) << "certificates\n";
    // Set outright for the same reason: with a umask of 022 the file would start as 0644, and the
    // row meant for 0664 would test nothing.
    ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
    if (c.othersFile) {
      ASSERT_EQ(::chown(file.c_str(), other->first, other->second), 0);
    }
    std::string named = file;
    if (c.viaLink) {
      // The link lies in dir, which is root's and 0755, so between the two link rows only the
      // owner of the file behind the link differs.
      named = dir.path() + "/link" + std::to_string(n);
      fs::create_symlink(file, named);
    }
    EXPECT_EQ(platform::mayTrustAsRoot(named), c.trusted);
    ++n;
  }
  // A name with nothing behind it and a folder are both refused, although the folder they are in,
  // or are, is root's.
  EXPECT_FALSE(platform::mayTrustAsRoot(dir.path() + "/missing.pem"));
  EXPECT_FALSE(platform::mayTrustAsRoot(dir.path()));
}

}  // namespace
