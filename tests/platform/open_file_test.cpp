#include "platform/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/free_space.h"
#include "platform/private_folder.h"
#include "platform/process_snapshot.h"
#include "test_support/other_user.h"
#include "test_support/temp_dir.h"

namespace {

// The stream is a temporary, so it is flushed and closed when the statement ends and the next line
// of a test sees the whole text. Old contents are cut off first. A failure to open or write is not
// reported here.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Uses lstat, so a link is described by its own mode and not its target's. The mask keeps the
// permission, set-id and sticky bits and drops the file type. A path that cannot be examined gives
// 0, which matches none of the modes expected here.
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
  // Nothing opens this pipe for writing. A plain blocking open for reading would wait for a
  // writer, so a mistake in that case shows up as a hanging test, not as a failed comparison.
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
    // Starts at a value that no case expects, so a successful open has to store 0 itself to pass.
    int error = -1;
    const platform::UniqueFd fd = platform::openForReading(c.path, c.links, error);
    EXPECT_EQ(error, c.error) << c.path;
    EXPECT_EQ(fd.valid(), c.error == 0) << c.path;
    if (fd) {
      // Compared as optionals: a folder or pipe must give no value at all, and a size of 0 would
      // not count as equal.
      EXPECT_EQ(platform::regularFileSize(fd.get()), c.size) << c.path;
      // Without close-on-exec, a program started while the file is open would inherit the
      // descriptor.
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
  // Sixteen bytes are asked for at offset 7 of a ten-byte file, so 10 - 7 = 3 come back. A short
  // count is a normal answer; 0 means the end and -1 an error.
  EXPECT_EQ(platform::readAt(fd.get(), 7, buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(platform::readAt(fd.get(), 10, buffer, sizeof buffer), 0);
  EXPECT_EQ(platform::readAt(-1, 0, buffer, sizeof buffer), -1);

  EXPECT_TRUE(platform::readFullyAt(fd.get(), 2, buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "2345");
  // Asking for no bytes at the very end succeeds, because nothing is missing. Three bytes from
  // offset 8 fail, although readAt would return the two that exist.
  EXPECT_TRUE(platform::readFullyAt(fd.get(), 10, buffer, 0));
  EXPECT_FALSE(platform::readFullyAt(fd.get(), 8, buffer, 3));  // only two bytes left
  EXPECT_FALSE(platform::readFullyAt(-1, 0, buffer, 1));
}

TEST(OpenFileTest, WritesSyncsAndReportsTheClose) {
  testsupport::TempDir dir;
  const std::string file = dir.path() + "/out.bin";
  writeText(file, "old content that is longer");
  int error = 0;
  // Not const, unlike the descriptors in the reading tests: closeReportingErrors empties the
  // object it is given, which the checks after it rely on.
  platform::UniqueFd fd =
      platform::createForWriting(file, 0600, platform::SymbolicLinks::refuse, error);
  ASSERT_TRUE(fd) << error;
  // 3 << 20 is 3145728 bytes. writeFully has to carry on after a partial write for the size check
  // below to hold.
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

  // A plain descriptor opened for reading gives a write that must fail. No UniqueFd owns it, so it
  // is closed by hand.
  int readOnly = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  EXPECT_FALSE(platform::writeFully(readOnly, "x", 1));
  ::close(readOnly);
}

// The owner's read and write bits are kept and execute is added, while group and others drop to
// nothing: 0644 gives 0700 and 0400 gives 0500. A file its owner may already run keeps its whole
// mode, including the bits for others in 0755.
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
    // Set explicitly because the mode of a newly created file depends on the umask. The descriptor
    // below is opened for reading, which is enough: changing a mode takes ownership, not write
    // access.
    ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
    int error = 0;
    const platform::UniqueFd fd =
        platform::openForReading(file, platform::SymbolicLinks::refuse, error);
    ASSERT_TRUE(fd);
    EXPECT_TRUE(platform::makeExecutableByOwner(fd.get())) << std::oct << c.before;
    EXPECT_EQ(modeOf(file), c.after) << std::oct << c.before;
    // The 0400 case leaves a file with mode 0500. If it stayed, an ordinary user could not open it
    // for writing in the next round, and writeText would not say so.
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

  // Made private first and then opened up with chmod, which the umask does not affect. The refusal
  // therefore comes from the mode alone, as the folder is still ours.
  const std::string open = dir.path() + "/open";
  ASSERT_TRUE(platform::createPrivateFolder(open, error));
  ::chmod(open.c_str(), 0777);
  EXPECT_FALSE(platform::isPrivateFolder(open));
  const std::string link = dir.path() + "/link";
  // The target has just passed the same check, so it is the link itself that is refused.
  std::filesystem::create_directory_symlink(mine, link);
  EXPECT_FALSE(platform::isPrivateFolder(link));
  writeText(dir.path() + "/file", "x");
  EXPECT_FALSE(platform::isPrivateFolder(dir.path() + "/file"));
  EXPECT_FALSE(platform::isPrivateFolder(dir.path() + "/missing"));
  // Giving a folder away takes root. Its mode stays 0700, which leaves the owner as the one
  // difference.
  if (::geteuid() == 0) {
    const std::string others = dir.path() + "/others";
    ASSERT_TRUE(platform::createPrivateFolder(others, error));
    ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(platform::isPrivateFolder(others));  // private, but not ours
  }

  const std::string unique = platform::createUniquePrivateFolder(mine + ".", error);
  ASSERT_FALSE(unique.empty()) << error;
  // The prefix adds one character for the dot, and the function adds six of its own: 1 + 6 = 7.
  EXPECT_EQ(unique.size(), mine.size() + 7);
  EXPECT_EQ(unique.rfind(mine + ".", 0), 0u);
  EXPECT_TRUE(platform::isPrivateFolder(unique));
  // The first folder still exists, so the same prefix has to lead to a different name.
  EXPECT_NE(platform::createUniquePrivateFolder(mine + ".", error), unique);
  // Parents are not created on the way: the result is empty and the errno tells why.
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
  // Other programs may use or free space between the two calls, so the answers may differ by up to
  // 64 MiB, which is 67108864 bytes.
  EXPECT_NEAR(static_cast<double>(*below), static_cast<double>(*here), 64.0 * 1024 * 1024);
  EXPECT_TRUE(platform::freeBytesAvailable(""));  // the root
}

TEST(ProcessSnapshotTest, FindsUsByProgramName) {
  const std::optional<std::vector<platform::RunningProcess>> processes =
      platform::runningProcesses();
  ASSERT_TRUE(processes);
  // The link holds the full path of the running test program. Its last part is what the process
  // list must report, without any folder.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  const int pid = static_cast<int>(::getpid());
  EXPECT_TRUE(std::any_of(processes->begin(), processes->end(),
                          [&](const platform::RunningProcess& process) {
                            // Both must match in one entry; a different process with the same
                            // program name does not count.
                            return process.pid == pid && process.executableName == self;
                          }));
  for (const platform::RunningProcess& process : *processes) {
    EXPECT_GT(process.pid, 0);
    EXPECT_FALSE(process.executableName.empty());
    EXPECT_EQ(process.executableName.find('/'), std::string::npos);
  }
}

}  // namespace

namespace {

// Where the answer is expected: the path asked for, a new folder next to it whose name starts with
// that path and a dot, or a new folder below TMPDIR.
enum class Where { asked, beside, temp };

}  // namespace

// Whatever was at the path and whatever the umask, the answer is a folder of ours with mode
// 0700 that no one else can swap: the asked one when it can be that, else a fresh one.
TEST(PrivateFolderTest, MadeForUsWhateverTheUmaskAndWhateverWasThere) {
  const bool root = testsupport::otherUser().has_value();
  struct Case {
    const char* name;
    bool needsOtherUser;
    mode_t umask;
    // Runs before the case's umask is set, so that umask affects the tested call and not the scene
    // built for it.
    std::function<void(const std::string& parent, const std::string& path)> prepare;
    Where where;
  };
  const auto nothing = [](const std::string&, const std::string&) {};
  // With umask 0277 a folder requested as 0700 is created as 0500, since 0700 & ~0277 = 0500. Its
  // owner could then add nothing to it, so the mode has to be corrected after creation, for the
  // missing parents too.
  const Case cases[] = {
      {"missing with missing parents, umask 002", false, 002, nothing, Where::asked},
      {"missing, umask 0277", false, 0277, nothing, Where::asked},
      {"ours, readable by others", false, 022,
       [](const std::string& parent, const std::string& path) {
         // Others could read this folder but not change it, so it can be kept and tightened to
         // 0700.
         std::filesystem::create_directories(parent);
         ::mkdir(path.c_str(), 0755);
       },
       Where::asked},
      {"ours, writable by others", false, 0,
       [](const std::string& parent, const std::string& path) {
         // The chmod is needed because mkdir's mode passes through the umask. Anyone may have put
         // entries into a 0777 folder, and tightening it afterwards would not remove them, so a
         // new folder is expected.
         std::filesystem::create_directories(parent);
         ::mkdir(path.c_str(), 0700);
         ::chmod(path.c_str(), 0777);
       },
       Where::beside},
      {"a link to a folder of ours", false, 022,
       [](const std::string& parent, const std::string& path) {
         std::filesystem::create_directories(parent + "/real");
         ::symlink((parent + "/real").c_str(), path.c_str());
       },
       Where::beside},
      {"another user's folder with a link in it", true, 022,
       [](const std::string& parent, const std::string& path) {
         std::filesystem::create_directories(parent);
         ASSERT_TRUE(testsupport::makeOthersFolder(path, 0777));
         ASSERT_TRUE(testsupport::plantOthersLink("/etc/shadow", path + "/run.log"));
       },
       Where::beside},
      {"inside a folder anyone may write", false, 0,
       [](const std::string& parent, const std::string&) {
         // Whoever may write to the parent can rename or replace what is in it. A new folder
         // beside the path would be just as exposed, hence the move to TMPDIR.
         std::filesystem::create_directories(parent);
         ::chmod(parent.c_str(), 0777);
       },
       Where::temp},
      {"inside a sticky folder anyone may write", false, 0,
       [](const std::string& parent, const std::string&) {
         // In a sticky folder, ordinary users may rename or remove just the entries they own, so a
         // folder of ours stays in place although anyone may write to the parent.
         std::filesystem::create_directories(parent);
         ::chmod(parent.c_str(), 01777);
       },
       Where::asked},
      {"inside another user's folder", true, 022,
       [](const std::string& parent, const std::string&) {
         // Makes only the folder above; the parent itself is then created as the other user's. Its
         // owner can swap entries even though mode 0755 keeps third parties out.
         std::filesystem::create_directories(std::filesystem::path(parent).parent_path());
         ASSERT_TRUE(testsupport::makeOthersFolder(parent, 0755));
       },
       Where::temp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsOtherUser && !root) {
      std::puts("skipped case: needs root to play a second user");
      continue;
    }
    testsupport::TempDir dir;
    // Sends the fallback into this case's own folder, so its exact prefix is known to the check
    // below.
    testsupport::ScopedEnv tmp("TMPDIR", dir.path() + "/tmp");
    std::filesystem::create_directories(dir.path() + "/tmp");
    const std::string parent = dir.path() + "/home/.cache";
    const std::string path = parent + "/webinstaller";
    c.prepare(parent, path);
    std::string made;
    bool fresh = false;
    {
      // The umask belongs to the whole process, so it is changed for this one call and put back
      // before the checks.
      testsupport::ScopedUmask mask(c.umask);
      made = platform::privateFolderOrFresh(path, fresh);
    }
    ASSERT_FALSE(made.empty());
    switch (c.where) {
      case Where::asked:
        EXPECT_EQ(made, path);
        break;
      case Where::beside:
        // A search from the right that may start no later than position 0 can match just at the
        // beginning, which makes this a test for a prefix.
        EXPECT_EQ(made.rfind(path + ".", 0), 0u) << made;
        break;
      case Where::temp:
        EXPECT_EQ(made.rfind(dir.path() + "/tmp/webinstaller-webinstaller.", 0), 0u) << made;
        break;
    }
    EXPECT_EQ(fresh, c.where != Where::asked);
    // lstat does not follow links, so a link to a suitable folder would fail the folder check.
    struct stat info {};
    ASSERT_EQ(::lstat(made.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 07777, 0700u) << std::oct << (info.st_mode & 07777);
    // Picks out the first case, where home and .cache were both missing. An ordinary 0777 request
    // under umask 002 would give 0775 and let the group write.
    if (c.where == Where::asked && c.umask == 002) {
      // The folders made on the way are ours alone too.
      EXPECT_EQ(modeOf(parent), 0700u) << std::oct << modeOf(parent);
      EXPECT_EQ(modeOf(dir.path() + "/home"), 0700u);
    }
  }
}

// The folders on the way are walked one by one, not judged by where they resolve to: a link
// on the way is followed only when root or we own it, and where it leads is checked as well.
TEST(PrivateFolderTest, LinksOnTheWayAreFollowedOnlyWhenTheyCannotBeSwapped) {
  struct Case {
    const char* name;
    bool othersLink;     // the link belongs to another user (needs root)
    const char* target;  // below dir
    bool accepted;
  };
  const Case cases[] = {
      {"our link to a folder of ours (as /var/run is)", false, "real", true},
      {"another user's link in a sticky folder", true, "real", false},
      {"our link to a folder anyone may write", false, "open", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.othersLink && !testsupport::otherUser()) continue;
    testsupport::TempDir dir;
    const std::string sticky = dir.path() + "/sticky";
    std::filesystem::create_directories(sticky);
    ::chmod(sticky.c_str(), 01777);
    std::filesystem::create_directories(dir.path() + "/real");
    std::filesystem::create_directories(dir.path() + "/open");
    ::chmod((dir.path() + "/open").c_str(), 0777);
    const std::string target = dir.path() + "/" + c.target;
    const std::string link = sticky + "/link";
    if (c.othersLink) {
      ASSERT_TRUE(testsupport::plantOthersLink(target, link));
    } else {
      std::filesystem::create_directory_symlink(target, link);
    }
    EXPECT_EQ(platform::isSafeAncestry(link), c.accepted);
    int error = 0;
    EXPECT_EQ(platform::ensurePrivateFolder(link + "/made/webinstaller", error), c.accepted)
        << error;
    EXPECT_EQ(std::filesystem::exists(target + "/made/webinstaller"), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(error, EPERM);
    } else {
      EXPECT_EQ(modeOf(target + "/made"), 0700u);
    }
  }
}

TEST(PrivateFolderTest, SafeAncestryMeansNoOneElseCanSwapAFolderOnTheWay) {
  testsupport::TempDir dir;
  const std::string open = dir.path() + "/open";
  const std::string sticky = dir.path() + "/sticky";
  std::filesystem::create_directories(open + "/inner");
  std::filesystem::create_directories(sticky + "/inner");
  ::chmod(open.c_str(), 0777);
  ::chmod(sticky.c_str(), 01777);
  std::filesystem::create_directory_symlink(dir.path() + "/sticky", dir.path() + "/link");
  EXPECT_TRUE(platform::isSafeAncestry("/"));
  EXPECT_TRUE(platform::isSafeAncestry(dir.path()));
  // The folder itself counts and not just those above it. Its subfolder is refused in the next
  // line for the same reason, whatever the subfolder's own mode.
  EXPECT_FALSE(platform::isSafeAncestry(open));
  EXPECT_FALSE(platform::isSafeAncestry(open + "/inner"));
  EXPECT_TRUE(platform::isSafeAncestry(sticky + "/inner"));
  EXPECT_TRUE(platform::isSafeAncestry(dir.path() + "/link/inner"));  // the link's target counts
  EXPECT_FALSE(platform::isSafeAncestry(dir.path() + "/missing"));
  if (testsupport::otherUser()) {
    const std::string others = dir.path() + "/others";
    ASSERT_TRUE(testsupport::makeOthersFolder(others, 0755));
    // Mode 0755 stops everyone but the owner from changing entries, and here the owner is someone
    // else.
    EXPECT_FALSE(platform::isSafeAncestry(others));
  }
}
