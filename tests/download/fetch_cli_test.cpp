// The fetch tool's command line, exit statuses and progress text.
#include <gtest/gtest.h>

#include <algorithm>

#include "download/cli/fetch_options.h"
#include "download/cli/progress_bar.h"

namespace {

// Calls the option parser, the mapping from result to exit status and the progress formatter
// directly, so no process or server is started. The parser runs through a table of argument lists,
// each parsed into a fresh options object; the other functions are compared with literal results.
// The tests share no state.
TEST(FetchOptionsTest, ParsesTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string url;
    std::string md5;
  } cases[] = {
      {{"http://127.0.0.1/a", "out"}, true, "http://127.0.0.1/a", ""},
      {{"--md5", "D41D8CD98F00B204E9800998ECF8427E", "u", "o"},
       true,
       "u",
       "d41d8cd98f00b204e9800998ecf8427e"},
      {{"u", "o", "--log", "l.txt", "--assume-online"}, true, "u", ""},
      {{"--", "-odd-url", "o"}, true, "-odd-url", ""},
      {{"u"}, false, "", ""},
      {{"u", "o", "extra"}, false, "", ""},
      {{"--md5", "xyz", "u", "o"}, false, "", ""},
      {{"u", "o", "--md5"}, false, "", ""},
      {{"--bogus", "u", "o"}, false, "", ""},
      {{"--verify-only", "--md5", "D41D8CD98F00B204E9800998ECF8427E", "o"},
       true,
       "",
       "d41d8cd98f00b204e9800998ecf8427e"},
      {{"--verify-only", "o"}, false, "", ""},
      {{"--verify-only", "--md5", "d41d8cd98f00b204e9800998ecf8427e", "u", "o"}, false, "", ""},
      {{"--sha256", std::string(64, 'A'), "u", "o"}, true, "u", ""},
      {{"--verify-only", "--sha256", std::string(64, 'a'), "o"}, true, "", ""},
      {{"--sha256", std::string(32, 'a'), "u", "o"}, false, "", ""},
      {{"--sha256", std::string(63, 'a') + "g", "u", "o"}, false, "", ""},
  };
  for (const auto& c : cases) {
    FetchOptions options;
    std::string error;
    // The failure message reads args[0], so a row needs at least one argument.
    EXPECT_EQ(parseFetchOptions(c.args, options, error), c.ok) << c.args[0] << c.args.size();
    if (c.ok) {
      EXPECT_EQ(options.url, c.url);
      EXPECT_EQ(options.md5, c.md5);
      // The expected SHA-256 is derived from the row itself. The row that passes 64 times 'A'
      // expects 64 times 'a', so it also checks the folding to lower case.
      const bool sha = std::find(c.args.begin(), c.args.end(), "--sha256") != c.args.end();
      EXPECT_EQ(options.sha256, sha ? std::string(64, 'a') : "");
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
  FetchOptions help;
  std::string error;
  // Help is accepted without a URL or an output path.
  EXPECT_TRUE(parseFetchOptions({"--help"}, help, error));
  EXPECT_TRUE(help.showHelp);
}

TEST(FetchOptionsTest, ExitStatusFollowsTheResult) {
  EXPECT_EQ(exitStatusForResult(1), 0);
  EXPECT_EQ(exitStatusForResult(-1), 1);
  EXPECT_EQ(exitStatusForResult(-2), 2);
  EXPECT_EQ(exitStatusForResult(-3), 3);
  EXPECT_EQ(exitStatusForResult(-4), 4);
  // Success is 1, so 0 counts as a failure and shares status 1 with -1.
  EXPECT_EQ(exitStatusForResult(0), 1);
}

TEST(ProgressBarTest, ShowsPercentSpeedAndTimeLeft) {
  EXPECT_EQ(ProgressBar::formatSpeed(3.5 * 1048576), "3.5 MB/s");
  EXPECT_EQ(ProgressBar::formatSpeed(2048), "2.0 KB/s");
  EXPECT_EQ(ProgressBar::formatDuration(61), "1:01");
  EXPECT_EQ(ProgressBar::formatDuration(3725), "1:02:05");
  EXPECT_EQ(ProgressBar::formatDuration(-1), "--:--");
  // Half of the 10 cells are filled, and the 50 bytes left at 10 bytes a second take 5 seconds.
  EXPECT_EQ(ProgressBar::barLine(50, 100, 10, 10), "[#####.....]  50.00%  0.0 KB/s  left 0:05");
  // A count above the total stays at 100%, and a speed of 0 leaves the time unknown.
  EXPECT_EQ(ProgressBar::barLine(101, 100, 0, 4), "[####] 100.00%  0.0 KB/s  left --:--");
  // With a total of 0 there is nothing to divide by, so the share stays at 0%.
  EXPECT_EQ(ProgressBar::barLine(0, 0, 0, 2), "[..]   0.00%  0.0 KB/s  left --:--");
}

}  // namespace
