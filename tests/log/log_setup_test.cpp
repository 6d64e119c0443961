#include "log/log_setup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "log/log.h"
#include "platform/files.h"
#include "test_support/temp_dir.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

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
  EXPECT_EQ(logsetup::runStampNow().size(), 17u);
}

TEST(LogFolderTest, TempForExeDownloadsDesktopOtherwise) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv tmp("TMPDIR", dir.path() + "/tmp");
  testsupport::ScopedEnv home("HOME", dir.path() + "/home");
  testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", dir.path() + "/nocfg");
  struct Case {
    const char* url;
    const char* product;
    std::string folder;
  } cases[] = {
      {"https://dl.example.test/a/product_net_64.exe", "Corvane Vantor",
       dir.path() + "/tmp/product_net_64"},
      // Not ending in ".exe" (case-sensitive): the desktop.
      {"https://dl.example.test/a/product_net_64.EXE", "P",
       dir.path() + "/home/Desktop/product_net_64"},
      {"https://dl.example.test/a/setup.zip", "P", dir.path() + "/home/Desktop/setup"},
      // The native installer of this system counts like ".exe".
      {"https://dl.example.test/a/product_linux.run", "P", dir.path() + "/tmp/product_linux"},
      // A product name from a server reply names one folder: it never climbs out.
      {"https://dl.example.test/a/setup", "../../etc", dir.path() + "/home/Desktop/.._.._etc"},
      {"", "..", dir.path() + "/home/Desktop/_"},
      // No dot after the last slash, or no slash at all: the product name.
      {"https://dl.example.test/a/setup", "Corvane Vantor",
       dir.path() + "/home/Desktop/Corvane Vantor"},
      {"", "Corvane Vantor", dir.path() + "/home/Desktop/Corvane Vantor"},
  };
  for (const auto& c : cases) {
    std::string folder, product;
    EXPECT_TRUE(logsetup::logFolder(c.url, c.product, folder, product));
    EXPECT_EQ(folder, c.folder) << c.url;
    EXPECT_EQ(product, c.product);
    EXPECT_TRUE(platform::directoryExists(folder)) << folder;
  }
  EXPECT_EQ(logsetup::logFilePath("/f", "https://h/x/product_net_64.exe", "20240105134512345"),
            "/f/product_net_64_20240105134512345.log");
  // Runs a millisecond apart get different files.
  EXPECT_NE(logsetup::logFilePath("/f", "https://h/x/a.exe", "20240105134512345"),
            logsetup::logFilePath("/f", "https://h/x/a.exe", "20240105134512346"));
}

TEST(LogSetupTest, InfoLinesHaveTheProgramShapeAndNeverInterleave) {
  testsupport::TempDir dir;
  const std::string file = dir.path() + "/run.log";
  logsetup::configureLogging(file, false);
  WLOG << " Configure Load From XML! ";
  WLOG << " [File ContentLength]: " << static_cast<std::int64_t>(5368709120LL) << " " << 2.5;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) WLOG << " thread " << t << " line " << i;
    });
  }
  for (auto& thread : threads) thread.join();
  el::Loggers::getLogger("default")->flush();

  const std::string text = readFile(file);
  std::istringstream lines(text);
  std::string line;
  const std::regex shape(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3}--\[Thread\]\(\d+\)  .+$)");
  int count = 0;
  std::vector<std::string> all;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
    all.push_back(line);
    ++count;
  }
  EXPECT_EQ(count, 202);
  ASSERT_GE(all.size(), 2u);
  EXPECT_NE(all[0].find(")  Configure Load From XML! "), std::string::npos);
  EXPECT_NE(all[1].find(" [File ContentLength]: 5368709120 2.5"), std::string::npos);
  // The source location travels with the statement but stays out of the line.
  EXPECT_EQ(text.find("log_setup_test.cpp"), std::string::npos);
}

TEST(LogSetupTest, StandardOutputOnlyForTheDebugStart) {
  testsupport::TempDir dir;
  for (bool debug : {false, true}) {
    const std::string file = dir.path() + (debug ? "/debug.log" : "/quiet.log");
    logsetup::configureLogging(file, debug);
    testing::internal::CaptureStdout();
    WLOG << " visible only in debug";
    el::Loggers::getLogger("default")->flush();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find(" visible only in debug") != std::string::npos, debug) << out;
    EXPECT_NE(readFile(file).find(" visible only in debug"), std::string::npos);
  }
}
