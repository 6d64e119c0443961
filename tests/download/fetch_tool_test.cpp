// The fetch tool as a process: its exit statuses, and a download killed (SIGKILL) at any
// moment that the next run resumes to the right bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "download/file_digests.h"
#include "download/md5.h"
#include "engine_test_support.h"

extern char** environ;

namespace {

using testserver::Resource;
using testserver::TestServer;

constexpr std::int64_t kLength = 12 * SEGMENT_SIZE + 4321;

std::string toolPath() {
  const char* binary = ::getenv("WEBINSTALLER_BINARY_DIR");
  return std::string(binary ? binary : ".") + "/bin/webinstaller-fetch";
}

class ToolProcess {
 public:
  // Standard error goes to errorFile when one is named.
  explicit ToolProcess(std::vector<std::string> args, const std::string& errorFile = {}) {
    args.insert(args.begin(), toolPath());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (!errorFile.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ToolProcess() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  void kill() { ::kill(pid_, SIGKILL); }
  // Exit status, or -signal when killed.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

int runTool(std::vector<std::string> args) {
  ToolProcess tool(std::move(args));
  return tool.started() ? tool.wait() : -1000;
}

class FetchToolTest : public enginetest::EngineTest {};

TEST_F(FetchToolTest, ExitStatusTellsTheOutcome) {
  TestServer server;
  Resource file;
  file.generatedSize = 3 * SEGMENT_SIZE + 1;
  server.setResource("/f", file);
  Resource missing;
  missing.status = 404;
  server.setResource("/missing", missing);
  const std::string digest = [&] {
    const std::string data = testserver::patternBytes(0, 3 * SEGMENT_SIZE + 1);
    Md5 md5;
    md5.update(data.data(), data.size());
    md5.finalize();
    return md5.toString();
  }();

  EXPECT_EQ(runTool({"--assume-online", server.url("/f"), local("a.bin"), "--md5", digest}), 0);
  EXPECT_EQ(enginetest::readFile(local("a.bin.db")), "###" + digest);
  EXPECT_EQ(
      runTool({"--assume-online", server.url("/f"), local("b.bin"), "--md5", std::string(32, 'a')}),
      5);
  EXPECT_EQ(runTool({"--verify-only", "--md5", digest, local("a.bin")}), 0);
  EXPECT_EQ(runTool({"--verify-only", "--md5", std::string(32, 'a'), local("a.bin")}), 5);
  // SHA-256 in the same pass, alone or beside MD5; either mismatch fails.
  const std::string sha = *digestFile(local("a.bin"), true).sha256;
  const std::string wrongSha(64, '0');
  EXPECT_EQ(runTool({"--assume-online", server.url("/f"), local("s.bin"), "--sha256", sha}), 0);
  EXPECT_EQ(runTool({"--verify-only", "--sha256", sha, "--md5", digest, local("a.bin")}), 0);
  EXPECT_EQ(runTool({"--verify-only", "--sha256", wrongSha, "--md5", digest, local("a.bin")}), 5);
  EXPECT_EQ(runTool({"--verify-only", "--sha256", sha, local("missing.bin")}), 5);
  EXPECT_EQ(runTool({"--assume-online", server.url("/missing"), local("c.bin")}), 1);
  EXPECT_EQ(runTool({server.url("/f")}), 64);
  EXPECT_EQ(runTool({"--help"}), 0);
}

TEST_F(FetchToolTest, DigestCheckWorksWhenTheCryptoLibraryAllowsOnlyFipsAlgorithms) {
  // Such a configuration refuses MD5: the check must not depend on the crypto library, and a
  // refused SHA-256 must never read as a match.
  const std::string data = testserver::patternBytes(0, 3 * SEGMENT_SIZE + 5);
  const std::string path = local("setup.exe");
  enginetest::writeFile(path, data);
  Md5 md5;
  md5.update(data.data(), data.size());
  md5.finalize();
  const std::string digest = md5.toString();
  const std::string sha = *digestFile(path, true).sha256;
  const std::string config = local("fips-only.cnf");
  enginetest::writeFile(config,
                        "openssl_conf = openssl_init\n\n[openssl_init]\nalg_section = "
                        "algorithms\n\n[algorithms]\ndefault_properties = fips=yes\n");
  testsupport::ScopedEnv fipsOnly("OPENSSL_CONF", config);
  EXPECT_EQ(runTool({"--verify-only", "--md5", digest, path}), 0);
  EXPECT_EQ(enginetest::readFile(path + ".db"), "###" + digest);
  EXPECT_EQ(runTool({"--verify-only", "--sha256", sha, path}), 5);
}

// Kills a download of url into path (with the tool's options before them) as soon as it has
// saved its progress, however slow the machine is.
void leavePartialDownload(const std::string& url, const std::string& path,
                          std::vector<std::string> options = {}) {
  options.insert(options.begin(), "--assume-online");
  options.push_back(url);
  options.push_back(path);
  ToolProcess tool(options);
  ASSERT_TRUE(tool.started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!platform::fileExists(path + ".xml") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  tool.kill();
  EXPECT_EQ(tool.wait(), -SIGKILL);
  ASSERT_TRUE(platform::fileExists(path + ".xml"));
}

// A resume the server gives no validator for cannot notice a replaced file: the tool says so
// and recommends --sha256. With a validator, or on a fresh download, it says nothing.
TEST_F(FetchToolTest, ResumingWithoutAValidatorRecommendsSha256) {
  struct Case {
    const char* name;
    std::string etag;
    std::string lastModified;
    bool warned;
  };
  const Case cases[] = {
      {"no validator", "", "", true},
      {"strong ETag", "\"build-1\"", "", false},
      {"Last-Modified", "", "Tue, 15 Dec 2026 10:00:00 GMT", false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    Resource slow;
    slow.generatedSize = kLength;
    slow.trickleBytesPerSecond = 200000;
    slow.etag = c.etag;
    slow.lastModified = c.lastModified;
    server.setResource("/f", slow);
    const std::string path = local("resumed" + std::to_string(++round) + ".bin");
    leavePartialDownload(server.url("/f"), path);

    Resource fast = slow;
    fast.trickleBytesPerSecond = 0;
    server.setResource("/f", fast);
    const std::string errors = path + ".err";
    ToolProcess tool({"--assume-online", server.url("/f"), path}, errors);
    ASSERT_TRUE(tool.started());
    EXPECT_EQ(tool.wait(), 0);
    const std::string text = enginetest::readFile(errors);
    EXPECT_EQ(text.find("cannot tell whether the file changed") != std::string::npos, c.warned)
        << text;
    EXPECT_EQ(text.find("--sha256") != std::string::npos, c.warned) << text;
  }
  TestServer server;
  Resource plain;
  plain.generatedSize = kLength;
  server.setResource("/f", plain);
  const std::string errors = local("fresh.err");
  ToolProcess fresh({"--assume-online", server.url("/f"), local("fresh.bin")}, errors);
  EXPECT_EQ(fresh.wait(), 0);
  EXPECT_EQ(enginetest::readFile(errors), "");
}

TEST_F(FetchToolTest, KilledAtAnyMomentTheNextRunFinishesTheFile) {
  TestServer server;
  Resource slow;
  slow.generatedSize = kLength;
  slow.trickleBytesPerSecond = 1500000;  // about 15 MB/s over ten connections
  server.setResource("/f", slow);
  const std::string path = local("killed.bin");
  const std::string log = local("killed.log");
  const int killAfterMs[] = {60, 150, 250, 400, 550};
  for (const int ms : killAfterMs) {
    ToolProcess tool({"--assume-online", "--log", log, server.url("/f"), path});
    ASSERT_TRUE(tool.started());
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    tool.kill();
    EXPECT_EQ(tool.wait(), -SIGKILL);
  }
  // One more run killed as soon as it has saved progress (under a sanitizer the runs above may
  // all end before their first save).
  leavePartialDownload(server.url("/f"), path, {"--log", log});
  const std::string partial = enginetest::readFile(path + ".xml");
  EXPECT_NE(partial.find("<TaskInfo>"), std::string::npos);

  Resource fast;
  fast.generatedSize = kLength;
  server.setResource("/f", fast);
  server.clearRequests();
  EXPECT_EQ(runTool({"--assume-online", "--log", log, server.url("/f"), path}), 0);
  EXPECT_NE(enginetest::readFile(log).find(" Load tasks from file success!"), std::string::npos);
  EXPECT_TRUE(enginetest::readFile(path) ==
              testserver::patternBytes(0, static_cast<std::size_t>(kLength)));
}

}  // namespace
