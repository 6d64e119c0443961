#include "platform/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/free_space.h"
#include "platform/private_folder.h"
#include "platform/process_snapshot.h"
#include "test_support/temp_dir.h"

namespace {

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

unsigned modeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(OpenFileTest, OpensRegularFilesAndRefusesLinksWhenAsked) {
  testsupport::TempDir dir;
  const std::string file = dir.path() + "/data.bin";
  const std::string link = dir.path() + "/link.bin";
  writeText(file, "0123456789");
  std::filesystem::create_symlink(file, link);
  ASSERT_EQ(::mkfifo((dir.path() + "/pipe").c_str(), 0600), 0);

  struct Case {
    std::string path;
    platform::SymbolicLinks links;
    int error;                          // of the open
    std::optional<std::uint64_t> size;  // once open
  } cases[] = {
      {file, platform::SymbolicLinks::refuse, 0, 10},
      {link, platform::SymbolicLinks::follow, 0, 10},
      {link, platform::SymbolicLinks::refuse, ELOOP, {}},
      {dir.path() + "/missing", platform::SymbolicLinks::follow, ENOENT, {}},
      {dir.path(), platform::SymbolicLinks::follow, 0, std::nullopt},  // a folder: no size
      // A pipe without a writer: the open does not wait, and it has no size.
      {dir.path() + "/pipe", platform::SymbolicLinks::follow, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    int error = -1;
    const platform::UniqueFd fd = platform::openForReading(c.path, c.links, error);
    EXPECT_EQ(error, c.error) << c.path;
    EXPECT_EQ(fd.valid(), c.error == 0) << c.path;
    if (fd) {
      EXPECT_EQ(platform::regularFileSize(fd.get()), c.size) << c.path;
      EXPECT_EQ(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << c.path;
    }
  }
}

TEST(OpenFileTest, PositionedReadsStopAtTheEnd) {
  testsupport::TempDir dir;
  const std::string file = dir.path() + "/data.bin";
  writeText(file, "0123456789");
  int error = 0;
  const platform::UniqueFd fd =
      platform::openForReading(file, platform::SymbolicLinks::follow, error);
  ASSERT_TRUE(fd);
  char buffer[16] = {};
  EXPECT_EQ(platform::readAt(fd.get(), 7, buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(platform::readAt(fd.get(), 10, buffer, sizeof buffer), 0);
  EXPECT_EQ(platform::readAt(-1, 0, buffer, sizeof buffer), -1);

  EXPECT_TRUE(platform::readFullyAt(fd.get(), 2, buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "2345");
  EXPECT_TRUE(platform::readFullyAt(fd.get(), 10, buffer, 0));
  EXPECT_FALSE(platform::readFullyAt(fd.get(), 8, buffer, 3));  // only two bytes left
  EXPECT_FALSE(platform::readFullyAt(-1, 0, buffer, 1));
}

TEST(OpenFileTest, WritesSyncsAndReportsTheClose) {
  testsupport::TempDir dir;
  const std::string file = dir.path() + "/out.bin";
  writeText(file, "old content that is longer");
  int error = 0;
  platform::UniqueFd fd =
      platform::createForWriting(file, 0600, platform::SymbolicLinks::refuse, error);
  ASSERT_TRUE(fd) << error;
  const std::string data(3 << 20, 'q');  // larger than one write usually takes
  EXPECT_TRUE(platform::writeFully(fd.get(), data.data(), data.size()));
  EXPECT_TRUE(platform::syncToDisk(fd.get()));
  EXPECT_TRUE(platform::closeReportingErrors(fd));
  EXPECT_FALSE(fd);
  EXPECT_FALSE(platform::closeReportingErrors(fd));          // nothing left to close
  EXPECT_EQ(std::filesystem::file_size(file), data.size());  // truncated, then written

  // Never written through a link when links are refused; the link's target is untouched.
  const std::string link = dir.path() + "/link.bin";
  std::filesystem::create_symlink(file, link);
  EXPECT_FALSE(platform::createForWriting(link, 0600, platform::SymbolicLinks::refuse, error));
  EXPECT_EQ(error, ELOOP);
  EXPECT_EQ(std::filesystem::file_size(file), data.size());

  int readOnly = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  EXPECT_FALSE(platform::writeFully(readOnly, "x", 1));
  ::close(readOnly);
}

TEST(OpenFileTest, OwnerMayRunAfterwardsOthersNever) {
  testsupport::TempDir dir;
  struct Case {
    unsigned before;
    unsigned after;
  } cases[] = {
      {0644, 0700},  // read and write stay the owner's; group and others lose theirs
      {0600, 0700},
      {0400, 0500},
      {0755, 0755},  // runnable already: left as it is
  };
  for (const Case& c : cases) {
    const std::string file = dir.path() + "/program";
    writeText(file, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
    int error = 0;
    const platform::UniqueFd fd =
        platform::openForReading(file, platform::SymbolicLinks::refuse, error);
    ASSERT_TRUE(fd);
    EXPECT_TRUE(platform::makeExecutableByOwner(fd.get())) << std::oct << c.before;
    EXPECT_EQ(modeOf(file), c.after) << std::oct << c.before;
    std::filesystem::remove(file);
  }
  EXPECT_FALSE(platform::makeExecutableByOwner(-1));
}

TEST(PrivateFolderTest, OnlyOursUnlinkedAndClosedToOthers) {
  testsupport::TempDir dir;
  const std::string mine = dir.path() + "/mine";
  int error = 0;
  ASSERT_TRUE(platform::createPrivateFolder(mine, error));
  EXPECT_EQ(modeOf(mine), 0700u);
  EXPECT_TRUE(platform::isPrivateFolder(mine));
  EXPECT_FALSE(platform::createPrivateFolder(mine, error));
  EXPECT_EQ(error, EEXIST);

  const std::string open = dir.path() + "/open";
  ASSERT_TRUE(platform::createPrivateFolder(open, error));
  ::chmod(open.c_str(), 0777);
  EXPECT_FALSE(platform::isPrivateFolder(open));
  const std::string link = dir.path() + "/link";
  std::filesystem::create_directory_symlink(mine, link);
  EXPECT_FALSE(platform::isPrivateFolder(link));
  writeText(dir.path() + "/file", "x");
  EXPECT_FALSE(platform::isPrivateFolder(dir.path() + "/file"));
  EXPECT_FALSE(platform::isPrivateFolder(dir.path() + "/missing"));
  if (::geteuid() == 0) {
    const std::string others = dir.path() + "/others";
    ASSERT_TRUE(platform::createPrivateFolder(others, error));
    ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(platform::isPrivateFolder(others));  // private, but not ours
  }

  const std::string unique = platform::createUniquePrivateFolder(mine + ".", error);
  ASSERT_FALSE(unique.empty()) << error;
  EXPECT_EQ(unique.size(), mine.size() + 7);
  EXPECT_EQ(unique.rfind(mine + ".", 0), 0u);
  EXPECT_TRUE(platform::isPrivateFolder(unique));
  EXPECT_NE(platform::createUniquePrivateFolder(mine + ".", error), unique);
  EXPECT_TRUE(platform::createUniquePrivateFolder(dir.path() + "/missing/x.", error).empty());
  EXPECT_EQ(error, ENOENT);
}

TEST(FreeSpaceTest, AskedOfTheNearestExistingFolder) {
  testsupport::TempDir dir;
  const std::optional<std::uint64_t> here = platform::freeBytesAvailable(dir.path());
  ASSERT_TRUE(here);
  EXPECT_GT(*here, 0u);
  // A folder that does not exist yet is on its nearest existing ancestor's file system.
  const std::optional<std::uint64_t> below =
      platform::freeBytesAvailable(dir.path() + "/not/made/yet");
  ASSERT_TRUE(below);
  EXPECT_NEAR(static_cast<double>(*below), static_cast<double>(*here), 64.0 * 1024 * 1024);
  EXPECT_TRUE(platform::freeBytesAvailable(""));  // the root
}

TEST(ProcessSnapshotTest, FindsUsByProgramName) {
  const std::optional<std::vector<platform::RunningProcess>> processes =
      platform::runningProcesses();
  ASSERT_TRUE(processes);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  const int pid = static_cast<int>(::getpid());
  EXPECT_TRUE(std::any_of(processes->begin(), processes->end(),
                          [&](const platform::RunningProcess& process) {
                            return process.pid == pid && process.executableName == self;
                          }));
  for (const platform::RunningProcess& process : *processes) {
    EXPECT_GT(process.pid, 0);
    EXPECT_FALSE(process.executableName.empty());
    EXPECT_EQ(process.executableName.find('/'), std::string::npos);
  }
}

}  // namespace
