// The vendor tools as vendors run them: webinstaller-sign then webinstaller-verify.
#include <gtest/gtest.h>

#include <filesystem>

#include "install/support/signing_kit.h"
#include "install/support/tools.h"
#include "test_support/temp_dir.h"

namespace {

// Gives each test the shared kit, the trust file and a working folder of its own. Members are
// built in the order declared, so kit has to stay ahead of trust, which asks it for the file name.
// The tools run as child processes with this process's environment, which is how the trust setting
// reaches them.
class VendorToolsTest : public ::testing::Test {
 protected:
  testkit::SigningKit& kit = testkit::SigningKit::instance();
  testsupport::ScopedEnv trust{"WEBINSTALLER_CODESIGN_CA_FILE", kit.trustFile()};
  testsupport::TempDir work;
  std::string file(const std::string& name) const { return work.path() + "/" + name; }
};

// Signs one script with a trusted identity and with one from an unknown root, then checks that
// each outcome has its own exit status: 0 verified, 1 unsigned, 2 signed but not trusted, 3 no
// such file, 64 wrong number of arguments.
TEST_F(VendorToolsTest, VerifyReportsTheMessageAndAnExitStatus) {
  const std::string plain = file("setup.run");
  ASSERT_TRUE(testkit::writeFile(plain, "#!/bin/sh\nexit 0\n"));
  const std::string good = file("setup.signed.run");
  ASSERT_TRUE(kit.signNative(plain, good, "leaf"));
  const std::string stranger = file("setup.stranger.run");
  ASSERT_TRUE(kit.signNative(plain, stranger, "leaf_unknown_root"));

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string output;
  };
  const std::vector<Case> cases = {
      {{good}, 0, "The file \"" + good + "\" is signed and the signature was verified.\n"},
      {{plain}, 1, "The file \"" + plain + "\" is not signed."},
      {{stranger}, 2, "The signature is present, but not trusted."},
      {{file("missing")}, 3, "Error is: 0x80070002."},
      {{}, 64, "usage: webinstaller-verify"},
      {{good, plain}, 64, "usage: webinstaller-verify"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{WEBINSTALLER_VERIFY_TOOL};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const testtools::RunResult result = testtools::run(argv);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    // A substring is enough, because the captured text joins standard output and error and may
    // hold more than the message.
    EXPECT_NE(result.output.find(c.output), std::string::npos) << result.output;
  }
}

// The log option leaves the exit status alone: an unsigned file still gives 1, while the numeric
// result and the start of the message go to the named file.
TEST_F(VendorToolsTest, VerifyWritesTheLogLineWhenAskedTo) {
  const std::string plain = file("setup.run");
  ASSERT_TRUE(testkit::writeFile(plain, "#!/bin/sh\nexit 0\n"));
  const std::string log = file("verify.log");
  EXPECT_EQ(testtools::run({WEBINSTALLER_VERIFY_TOOL, "--log", log, plain}).exitCode, 1);
  EXPECT_NE(testkit::readFile(log).find(" VerifyEmbeddedSignature result is -2146762496, The file"),
            std::string::npos);
}

// Each case departs in one respect from a signing call that works, such as the one producing
// once.run, so a refusal can be pinned on that difference. Refused input exits with 1, a missing
// option with 64.
TEST_F(VendorToolsTest, SignRefusesWhatWouldNotVerify) {
  const std::string plain = file("setup.run");
  ASSERT_TRUE(testkit::writeFile(plain, "#!/bin/sh\nexit 0\n"));
  const std::string once = file("once.run");
  // Shows that the leaf identity can sign this script, and supplies the input for the "already
  // signed" case.
  ASSERT_TRUE(kit.signNative(plain, once, "leaf"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"no code-signing usage",
       {"--key", kit.keyFile("leaf_server_eku"), "--cert", kit.certFile("leaf_server_eku"), plain,
        file("a")},
       1},
      {"key of another certificate",
       {"--key", kit.keyFile("leaf_revoked"), "--cert", kit.certFile("leaf"), plain, file("b")},
       1},
      {"already signed",
       {"--key", kit.keyFile("leaf"), "--cert", kit.certFile("leaf"), once, file("c")},
       1},
      {"weak digest",
       {"--key", kit.keyFile("leaf"), "--cert", kit.certFile("leaf"), "--digest", "sha1", plain,
        file("d")},
       1},
      {"output over input",
       {"--key", kit.keyFile("leaf"), "--cert", kit.certFile("leaf"), plain, plain},
       1},
      {"missing input",
       {"--key", kit.keyFile("leaf"), "--cert", kit.certFile("leaf"), file("none"), file("e")},
       1},
      {"no key", {"--cert", kit.certFile("leaf"), plain, file("f")}, 64},
  };
  for (const Case& c : cases) {
    // Names the case in any failure, as the loop body is the same for all of them.
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv{WEBINSTALLER_SIGN_TOOL};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const testtools::RunResult result = testtools::run(argv);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
  }
  // The "output over input" case has no separate output file to look for, so the script's
  // unchanged content is what proves that it was refused before writing.
  EXPECT_EQ(testkit::readFile(plain), "#!/bin/sh\nexit 0\n");
  // Each of the other cases has its own output name, so a leftover file points to the case that
  // wrote it.
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
    EXPECT_FALSE(std::filesystem::exists(file(name))) << name;
  }
}

}  // namespace
