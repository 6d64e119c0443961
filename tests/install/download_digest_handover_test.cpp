// The check after a download takes the MD5 the download computed while it ran only for the
// file version it hashed; any other version (replaced, changed, cut short) is read again, so
// the digest always describes the bytes the descriptor holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "download/download_impl.h"
#include "download/engine_test_support.h"
#include "download/md5.h"
#include "install/support/signing_kit.h"
#include "install/verified_file.h"
#include "platform/open_file.h"

namespace {

constexpr std::int64_t kLength = 3 * 1048576 + 4321;

std::string digestOf(const std::string& data) {
  Md5 md5;
  md5.update(data.data(), data.size());
  md5.finalize();
  return md5.toString();
}

class DownloadDigestHandoverTest : public ::testing::Test {
 protected:
  testsupport::TempDir folder_;
  enginetest::EventCapture events_;
  testserver::TestServer server_;
};

TEST_F(DownloadDigestHandoverTest, PrecomputedDigestOnlyForTheVersionThatWasHashed) {
  struct Case {
    const char* name;
    bool resumed;         // the first attempt stops half way, the second resumes it
    bool digestExpected;  // the caller names the MD5 it will check
    void (*afterDownload)(const std::string& path);
    bool precomputed;
  };
  const Case cases[] = {
      {"as downloaded", false, true, [](const std::string&) {}, true},
      {"resumed download", true, true, [](const std::string&) {}, true},
      {"no digest named by the caller", false, false, [](const std::string&) {}, false},
      {"replaced by a copy under the same name", false, true,
       [](const std::string& path) {
         const std::string copy = path + ".copy";
         enginetest::writeFile(copy, enginetest::readFile(path));
         ASSERT_EQ(std::rename(copy.c_str(), path.c_str()), 0);
       },
       false},
      {"changed after hashing", false, true,
       [](const std::string& path) {
         int error = 0;
         platform::UniqueFd fd =
             platform::openForUpdating(path, 0600, platform::SymbolicLinks::refuse, error);
         ASSERT_EQ(platform::writeAt(fd.get(), "X", 1, 1000), 1u);
       },
       false},
      {"truncated", false, true,
       [](const std::string& path) { std::filesystem::resize_file(path, kLength - 1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.path() + "/" + std::to_string(&c - cases) + ".bin";
    testserver::Resource r = enginetest::sizedResource(kLength);
    if (c.resumed) {
      // Every answer stops after 600000 bytes and the line goes quiet.
      r.stallAfterBytes = 600000;
      r.stallMs = -1;
      server_.setResource("/f", r);
      CDownLoadImpl stalled(enginetest::quickLimits());
      ASSERT_EQ(stalled.SuperDownloadFile(server_.url("/f"), path, ""), -3);
      r = enginetest::sizedResource(kLength);
    }
    server_.setResource("/f", r);
    enginetest::LogCapture log;
    CDownLoadImpl engine(enginetest::quickLimits());
    const std::string expected =
        c.digestExpected ? digestOf(testserver::patternBytes(0, kLength)) : std::string();
    ASSERT_EQ(engine.SuperDownloadFile(server_.url("/f"), path, expected), 1);
    EXPECT_EQ(log.contains(" Load tasks from file success!"), c.resumed);
    c.afterDownload(path);

    install::VerifiedFile file;
    ASSERT_TRUE(file.open(path));
    EXPECT_EQ(file.md5(), digestOf(enginetest::readFile(path)));
    EXPECT_EQ(file.md5WasPrecomputed(), c.precomputed);
    // Used once: a second look reads the file.
    EXPECT_EQ(file.md5(), digestOf(enginetest::readFile(path)));
    EXPECT_FALSE(file.md5WasPrecomputed());
  }
}

// The signature check finishes the signed part's SHA-256 from the states the download kept
// (for the version it hashed), and still refuses a download whose bytes do not match.
TEST_F(DownloadDigestHandoverTest, SignatureOfADownloadFinishesFromItsDigestState) {
  testkit::SigningKit& kit = testkit::SigningKit::instance();
  testsupport::ScopedEnv trust{"WEBINSTALLER_CODESIGN_CA_FILE", kit.trustFile()};
  // Longer than a few checkpoint intervals, so the state is finished from the last one.
  const std::string script = "#!/bin/sh\nexit 0\n#" + std::string(3 * 1048576 + 999, 'x') + "\n";
  const std::string unsignedPath = folder_.path() + "/unsigned.run";
  const std::string signedPath = folder_.path() + "/signed.run";
  ASSERT_TRUE(testkit::writeFile(unsignedPath, script));
  ASSERT_TRUE(kit.signNative(unsignedPath, signedPath, "leaf"));
  const std::string good = testkit::readFile(signedPath);
  std::string damaged = good;
  damaged[2000] = 'y';

  struct Case {
    const char* name;
    const std::string* served;
    bool changeAfterDownload;
    bool verified;
    bool precomputed;
  };
  const Case cases[] = {
      {"as signed", &good, false, true, true},
      {"a download with one byte wrong", &damaged, false, false, true},
      {"changed after hashing", &good, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testserver::Resource r;
    r.content = *c.served;
    server_.setResource("/setup.run", r);
    const std::string path = folder_.path() + "/" + std::to_string(&c - cases) + ".run";
    CDownLoadImpl engine(enginetest::quickLimits());
    ASSERT_EQ(engine.SuperDownloadFile(server_.url("/setup.run"), path, digestOf(*c.served)), 1);
    if (c.changeAfterDownload) {
      int error = 0;
      platform::UniqueFd fd =
          platform::openForUpdating(path, 0600, platform::SymbolicLinks::refuse, error);
      ASSERT_EQ(platform::writeAt(fd.get(), "y", 1, 2000), 1u);
    }
    install::VerifiedFile file;
    ASSERT_TRUE(file.open(path));
    EXPECT_EQ(file.verifySignature(), c.verified);
    EXPECT_EQ(file.signatureDigestWasPrecomputed(), c.precomputed);
  }
}

}  // namespace
