/*
 * Checks the two terminal queries by swapping the process's own output streams for /dev/null, then
 * for a pseudo terminal, inside scopes that put the old streams back.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"

namespace {

// Puts fd in place of one of the standard streams for one scope.
class StreamSwap {
 public:
  // saved_ is filled before the body runs, so it holds the old stream when dup2 replaces it.
  StreamSwap(int stream, int fd) : stream_(stream), saved_(::dup(stream)) { ::dup2(fd, stream); }
  ~StreamSwap() { ::dup2(saved_.get(), stream_); }
  StreamSwap(const StreamSwap&) = delete;
  StreamSwap& operator=(const StreamSwap&) = delete;

 private:
  int stream_;
  platform::UniqueFd saved_;
};

TEST(TerminalTest, AStreamIsATerminalOnlyWhenItIsOne) {
  platform::UniqueFd file(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(file);
  {
    StreamSwap out(STDOUT_FILENO, file.get());
    StreamSwap err(STDERR_FILENO, file.get());
    EXPECT_FALSE(platform::standardOutputIsTerminal());
    EXPECT_FALSE(platform::standardErrorIsTerminal());
  }
  // O_NOCTTY keeps the pseudo terminal from becoming the controlling terminal of the test process.
  platform::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
    GTEST_SKIP() << "no pseudo terminal available";
  }
  platform::UniqueFd terminal(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(terminal);
  {
    // Only one stream is a terminal here, so a query that looked at the wrong one would fail.
    StreamSwap err(STDERR_FILENO, terminal.get());
    StreamSwap out(STDOUT_FILENO, file.get());
    EXPECT_TRUE(platform::standardErrorIsTerminal());
    EXPECT_FALSE(platform::standardOutputIsTerminal());
  }
  StreamSwap out(STDOUT_FILENO, terminal.get());
  EXPECT_TRUE(platform::standardOutputIsTerminal());
}

}  // namespace
