#include "log/log_setup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "log/log.h"
#include "platform/files.h"
#include "test_support/other_user.h"
#include "test_support/temp_dir.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The widths are 4 for the year, 2 each for month, day, hour, minute and second, and 3 for
// milliseconds, 17 in all. Year 999 becomes 0999 and 7 milliseconds become 007, so stamps of equal
// length sort by time.
TEST(RunStampTest, SeventeenZeroPaddedDigits) {
  struct Case {
    platform::LocalTime time;
    const char* stamp;
  } cases[] = {
      {{2024, 1, 5, 13, 45, 12, 345}, "20240105134512345"},
      {{2026, 12, 31, 0, 0, 0, 7}, "20261231000000007"},
      {{999, 9, 9, 9, 9, 9, 0}, "09990909090909000"},
  };
  for (const auto& c : cases) EXPECT_EQ(logsetup::makeRunStamp(c.time), c.stamp);
  // The clock's value cannot be predicted, so only the length is checked.
  EXPECT_EQ(logsetup::runStampNow().size(), 17u);
}

// Uses lstat, so a symbolic link reports its own mode and cannot pass for the folder it points to.
// A missing path gives 0, which fails a comparison with 0700. The mask drops the file type but
// keeps the set-id and sticky bits.
unsigned modeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Every product's log folder is one private folder in the user's own state folder, never in
// the shared temporary folder, whatever kind of download the product has.
TEST(LogFolderTest, OnePrivateFolderInTheUsersStateFolder) {
  testsupport::TempDir dir;
  // Points the temporary folder inside the test's own, so the check after the loop can tell
  // whether anything was put there.
  testsupport::ScopedEnv tmp("TMPDIR", dir.path() + "/tmp");
  testsupport::ScopedEnv home("HOME", dir.path() + "/home");
  testsupport::ScopedEnv state("XDG_STATE_HOME", dir.path() + "/home/.local/state");
  testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", dir.path() + "/nocfg");
  std::filesystem::create_directories(dir.path() + "/tmp");
  const std::string logs = dir.path() + "/home/.local/state/webinstaller/logs/";
  // The folder is named after the last part of the address without its extension, in either case
  // of letters; otherwise after the product. Slashes and control characters turn into underscores,
  // so "../../etc" becomes ".._.._etc", a single name, and a bare ".." becomes "_".
  struct Case {
    const char* url;
    const char* product;
    std::string folder;
  } cases[] = {
      {"https://dl.example.test/a/product_net_64.exe", "Corvane Vantor", logs + "product_net_64"},
      {"https://dl.example.test/a/product_net_64.EXE", "P", logs + "product_net_64"},
      {"https://dl.example.test/a/setup.zip", "P", logs + "setup"},
      {"https://dl.example.test/a/product_linux.run", "P", logs + "product_linux"},
      // A product name from a server reply names one folder: it never climbs out.
      {"https://dl.example.test/a/setup", "../../etc", logs + ".._.._etc"},
      {"", "..", logs + "_"},
      {"", "a\nb\x1b[1m", logs + "a_b_[1m"},
      // No dot after the last slash, or no slash at all: the product name.
      {"https://dl.example.test/a/setup", "Corvane Vantor", logs + "Corvane Vantor"},
      {"", "Corvane Vantor", logs + "Corvane Vantor"},
  };
  for (const auto& c : cases) {
    std::string folder, product;
    // Under this mask a folder created with mode 0777 would end up as 0775, so finding 0700 shows
    // that the mode does not merely come from the user's umask.
    testsupport::ScopedUmask mask(002);
    EXPECT_TRUE(logsetup::logFolder(c.url, c.product, folder, product));
    EXPECT_EQ(folder, c.folder) << c.url;
    // Cleaning applies to the folder name only; the product name comes back as given.
    EXPECT_EQ(product, c.product);
    EXPECT_EQ(modeOf(folder), 0700u) << folder;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/tmp"));
  EXPECT_EQ(logsetup::logFilePath("/f", "https://h/x/product_net_64.exe", "20240105134512345"),
            "/f/product_net_64_20240105134512345.log");
  // Runs a millisecond apart get different files.
  EXPECT_NE(logsetup::logFilePath("/f", "https://h/x/a.exe", "20240105134512345"),
            logsetup::logFilePath("/f", "https://h/x/a.exe", "20240105134512346"));
}

// Another user made the log folder first, at the old place in the temporary folder and at the
// new one, and planted links named like the run's log file: the root-only file they point at
// gets none of our lines, and the log goes to a folder of our own.
TEST(LogFolderTest, AnotherUsersFolderWithLinksIsNeverUsed) {
  // Giving files to a second user takes root. It also makes the test stricter: root can write the
  // 0600 file through a planted link, so file permissions alone would not protect it.
  if (!testsupport::otherUser()) GTEST_SKIP() << "needs root to play a second user";
  testsupport::TempDir dir;
  testsupport::ScopedEnv tmp("TMPDIR", dir.path() + "/tmp");
  testsupport::ScopedEnv home("HOME", dir.path() + "/home");
  testsupport::ScopedEnv state("XDG_STATE_HOME", dir.path() + "/home/.local/state");
  const std::string secret = dir.path() + "/root-only";
  std::ofstream(secret) << "root only\n";
  ::chmod(secret.c_str(), 0600);
  const std::string url = "https://dl.example.test/a/product_net_64.exe";
  const std::string stamp = "20260101120000000";
  const std::string planted[] = {
      dir.path() + "/tmp/product_net_64",
      dir.path() + "/home/.local/state/webinstaller/logs/product_net_64"};
  std::filesystem::create_directories(dir.path() + "/tmp");
  // The parent folder is our own; only its last component belongs to the other user.
  std::filesystem::create_directories(dir.path() + "/home/.local/state/webinstaller/logs");
  for (const std::string& folder : planted) {
    // Mode 0777 lets us write there, so the folder cannot be passed over merely because writing
    // fails.
    ASSERT_TRUE(testsupport::makeOthersFolder(folder, 0777));
    ASSERT_TRUE(testsupport::plantOthersLink(secret, logsetup::logFilePath(folder, url, stamp)));
  }

  // Asked for only after planting, so the choice is made with both folders already in place.
  std::string folder, product;
  ASSERT_TRUE(logsetup::logFolder(url, "Corvane Vantor", folder, product));
  logsetup::configureLogging(logsetup::logFilePath(folder, url, stamp), false);
  WLOG << " a line for the run's log";
  // Pushes buffered lines out, or the checks below could read the files too early.
  el::Loggers::getLogger("default")->flush();

  EXPECT_EQ(readFile(secret), "root only\n");
  for (const std::string& other : planted) EXPECT_NE(folder, other);
  EXPECT_EQ(modeOf(folder), 0700u);
  // Ownership is read with lstat, so it is that of the folder itself and not of a link's target.
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_NE(readFile(logsetup::logFilePath(folder, url, stamp)).find(" a line for the run's log"),
            std::string::npos);
}

// The run's log is a file of our own, opened without following links and not inherited by the
// programs we start.
TEST(LogSetupTest, TheRunLogIsOursAndNotInherited) {
  testsupport::TempDir dir;
  const std::string other = dir.path() + "/other";
  // plant prepares the log path before logging starts; written tells whether the line should then
  // reach it. In both link cases the log has to give up the path instead of appending to the other
  // file.
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> plant;
    bool written;
  };
  const Case cases[] = {
      {"new file", [](const std::string&) {}, true},
      {"a link to another file",
       [&](const std::string& path) { std::filesystem::create_symlink(other, path); }, false},
      {"a second name of another file",
       [&](const std::string& path) { std::filesystem::create_hard_link(other, path); }, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written afresh for each case, before plant, because a hard link needs an existing file.
    std::ofstream(other, std::ios::trunc) << "other\n";
    // A new name per case, run0.log to run2.log, keeps one case's file or link out of the next.
    const std::string path = dir.path() + "/run" + std::to_string(n++) + ".log";
    c.plant(path);
    logsetup::configureLogging(path, false);
    WLOG << " the run's line";
    el::Loggers::getLogger("default")->flush();
    EXPECT_EQ(readFile(other), "other\n");
    // Reading follows links, so in the refused cases this sees the other file's text, which must
    // lack the line.
    EXPECT_EQ(readFile(path).find(" the run's line") != std::string::npos, c.written);
    if (!c.written) continue;
    // The descriptor that holds the log is closed on exec.
    int found = 0;
    // Linux lists the process's open descriptors here as links named by number, each leading to
    // the open file.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      // Entries leading elsewhere are passed over; with the error code, one that cannot be read
      // gives an empty path instead of throwing.
      if (std::filesystem::read_symlink(entry.path(), ec).string() != path) continue;
      const int fd = std::stoi(entry.path().filename().string());
      EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
      ++found;
    }
    // Exactly one descriptor: zero would mean that the close-on-exec check above never ran.
    EXPECT_EQ(found, 1);
  }
}

// Two lines from this thread come first, then four threads write 50 each at the same time, for 2 +
// 4 * 50 = 202 lines.
TEST(LogSetupTest, InfoLinesHaveTheProgramShapeAndNeverInterleave) {
  testsupport::TempDir dir;
  const std::string file = dir.path() + "/run.log";
  logsetup::configureLogging(file, false);
  WLOG << " Configure Load From XML! ";
  // The number is above 4294967295, so it would come out wrong if cut to 32 bits.
  WLOG << " [File ContentLength]: " << static_cast<std::int64_t>(5368709120LL) << " " << 2.5;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) WLOG << " thread " << t << " line " << i;
    });
  }
  // All writers must have finished before the flush, or the count could fall short.
  for (auto& thread : threads) thread.join();
  el::Loggers::getLogger("default")->flush();

  const std::string text = readFile(file);
  std::istringstream lines(text);
  std::string line;
  // Of the two spaces after the thread number, one is the message's own leading space.
  const std::regex shape(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3}--\[Thread\]\(\d+\)  .+$)");
  int count = 0;
  std::vector<std::string> all;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
    all.push_back(line);
    ++count;
  }
  // The pattern alone would accept two messages run together, as its end matches any text; the
  // count exposes that.
  EXPECT_EQ(count, 202);
  // Stops the test before the indexing below if lines are missing. The first two are in a known
  // order because they were written before the threads started.
  ASSERT_GE(all.size(), 2u);
  EXPECT_NE(all[0].find(")  Configure Load From XML! "), std::string::npos);
  EXPECT_NE(all[1].find(" [File ContentLength]: 5368709120 2.5"), std::string::npos);
  // The source location travels with the statement but stays out of the line.
  EXPECT_EQ(text.find("log_setup_test.cpp"), std::string::npos);
}

TEST(LogSetupTest, StandardOutputOnlyForTheDebugStart) {
  testsupport::TempDir dir;
  // The quiet run comes first, so the second pass also shows that the running logger can be
  // switched over to standard output.
  for (bool debug : {false, true}) {
    const std::string file = dir.path() + (debug ? "/debug.log" : "/quiet.log");
    logsetup::configureLogging(file, debug);
    testing::internal::CaptureStdout();
    WLOG << " visible only in debug";
    el::Loggers::getLogger("default")->flush();
    const std::string out = testing::internal::GetCapturedStdout();
    // Holds in both directions: the line must appear with debug on and must be absent with it off.
    EXPECT_EQ(out.find(" visible only in debug") != std::string::npos, debug) << out;
    // The file gets the line either way; debug adds an output and does not replace it.
    EXPECT_NE(readFile(file).find(" visible only in debug"), std::string::npos);
  }
}

// A run names its log file while the telemetry and start-up threads already log: switching
// files must neither crash a logging thread nor lose the lines written after the switch.
TEST(LogSetupTest, SwitchingFilesWhileThreadsLog) {
  testsupport::TempDir dir;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&stop] {
      while (!stop.load()) WLOG << " background line";
    });
  }
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) {
    files.push_back(dir.path() + "/switch" + std::to_string(i) + ".log");
    logsetup::configureLogging(files.back(), false);
    WLOG << " switched to " << i;
  }
  stop = true;
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_NE(readFile(files[i]).find(" switched to " + std::to_string(i)), std::string::npos)
        << files[i];
  }
}
