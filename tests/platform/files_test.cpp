#include "platform/files.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/system_info.h"
#include "test_support/temp_dir.h"

TEST(FilesTest, ExistenceSizeDeleteAndAtomicWrite) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/a/b/file.bin";
  EXPECT_FALSE(platform::fileExists(path));
  EXPECT_EQ(platform::fileSize(path), -1);
  ASSERT_TRUE(platform::createDirectories(dir.path() + "/a/b"));
  ASSERT_TRUE(platform::writeFileAtomically(path, std::string(1000, 'x')));
  EXPECT_TRUE(platform::fileExists(path));
  EXPECT_FALSE(platform::fileExists(dir.path()));  // a folder is not a file
  EXPECT_EQ(platform::fileSize(path), 1000);
  std::string data;
  EXPECT_FALSE(platform::readWholeFile(path, data, 999));  // over the cap
  ASSERT_TRUE(platform::readWholeFile(path, data, 1000));
  EXPECT_EQ(data.size(), 1000u);
  EXPECT_TRUE(platform::deleteFile(path));
  EXPECT_FALSE(platform::deleteFile(path));
}

TEST(FoldersTest, WellKnownFoldersFollowTheEnvironment) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv tmp("TMPDIR", dir.path() + "/");
  testsupport::ScopedEnv home("HOME", dir.path());
  testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", dir.path() + "/cfg");
  EXPECT_EQ(platform::tempFolder(), dir.path());
  EXPECT_EQ(platform::desktopFolder(), dir.path() + "/Desktop");
  platform::createDirectories(dir.path() + "/cfg");
  platform::writeFileAtomically(dir.path() + "/cfg/user-dirs.dirs",
                                "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(platform::desktopFolder(), dir.path() + "/Schreibtisch");
  if (!platform::runningAsRoot()) {
    EXPECT_EQ(platform::programFilesFolder(), dir.path() + "/.local/opt");
  }
  EXPECT_FALSE(platform::executablePath().empty());
}

TEST(ClockTest, TicksMoveForwardAndLocalTimeIsPlausible) {
  const auto before = platform::tickCount64();
  platform::sleepMilliseconds(20);
  EXPECT_GE(platform::tickCount64() - before, 20u);
  const auto now = platform::localTimeNow();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_LT(now.millisecond, 1000);
}
