// The .NET requirement check: "NetFrameCheck.db" parsing, the installed version from the
// settings store and the four-part comparison.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "install/prerequisites/net_frame_check.h"
#include "log/log_setup.h"
#include "platform/registry.h"
#include "test_support/temp_dir.h"

namespace {

using prerequisites::kNetFrameworkKey;
using prerequisites::kNetFrameworkValue;

// Asks whether a product needs a newer .NET than the machine has, for many forms of the product's
// "NetFrameCheck.db". Each case writes that file into a temporary product folder, puts the
// installed version into the settings store and calls the check with the folder. The state folder
// is redirected for each test, and both inputs are rewritten for each row because rows share them.
// The last test runs the version splitter alone.
class NetFrameCheckTest : public ::testing::Test {
 protected:
  testsupport::TempDir state;
  // Members are built in order of declaration, so state has to stand above this one, which takes
  // its path.
  testsupport::ScopedEnv stateDir{"WEBINSTALLER_STATE_DIR", state.path()};
  testsupport::TempDir product;

  // Binary mode keeps line ends and the byte-order mark exactly as the case gives them. The stream
  // closes on return, so the text is on disk before the check reads it.
  void writeDb(const std::string& text) {
    std::ofstream out(product.path() + "/NetFrameCheck.db", std::ios::binary | std::ios::trunc);
    out << text;
  }
  // The value is deleted first, so an empty optional leaves none and a value of another type does
  // not survive. A failed ASSERT leaves only this helper, not the calling test.
  void setInstalled(const std::optional<std::string>& version) {
    platform::deleteRegistryValue(platform::RegistryHive::LocalMachine, kNetFrameworkKey,
                                  kNetFrameworkValue);
    if (version) {
      ASSERT_TRUE(platform::writeRegistryString(platform::RegistryHive::LocalMachine,
                                                kNetFrameworkKey, kNetFrameworkValue, *version));
    }
  }
};

// True means the installed version is lower in the first part that differs. For 4.5.51209 against
// 4.6.1 that is 5 against 6, and 51209 no longer matters.
TEST_F(NetFrameCheckTest, ComparesTheRequirementWithTheInstalledVersion) {
  const std::string requires461 = "[Settings]\nNetFrameworkVersion=4.6.1\n[Text]\nTitle=x\n";
  struct Case {
    const char* what;
    std::string db;
    std::optional<std::string> installed;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"older installed", requires461, "4.5.51209", true},
      {"newer installed", requires461, "4.8.03761", false},
      {"same version", requires461, "4.6.1", false},
      {"nothing installed", requires461, std::nullopt, true},
      {"requirement 0.0.0.0, nothing installed", "[Settings]\nNetFrameworkVersion=0.0.0.0\n",
       std::nullopt, false},
      {"byte-order mark and CRLF", "\xEF\xBB\xBF[Settings]\r\nNetFrameworkVersion=4.6.1\r\n", "4.5",
       true},
      {"no line break at the end", "[Settings]\nNetFrameworkVersion=4.7.2", "4.7.1", true},
      {"short lines skipped", "[Settings]\n\n=\nNetFrameworkVersion=4.6.1\n", "4.0", true},
      {"key in another section before", "[Other]\nNetFrameworkVersion=4.6.1\n[Settings]\nA=1\n",
       "4.0", false},
      {"key in another section after", "[Settings]\nA=1\n[Other]\nNetFrameworkVersion=4.6.1\n",
       "4.0", false},
      {"key after [Text]", "[Settings]\n[Text]\nNetFrameworkVersion=4.6.1\n", "4.0", false},
      {"key spelled with a space", "[Settings]\nNetFrameworkVersion =4.6.1\n", "4.0", false},
      {"empty key", "[Settings]\n=4.6.1\n", "4.0", false},
      {"no section", "NetFrameworkVersion=4.6.1\n", "4.0", false},
      {"fourth part decides", "[Settings]\nNetFrameworkVersion=4.6.1.5\n", "4.6.1.4", true},
      {"parts beyond four ignored", "[Settings]\nNetFrameworkVersion=4.6.1.5.9\n", "4.6.1.5",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeDb(c.db);
    setInstalled(c.installed);
    EXPECT_EQ(FuntionImpl::WillShowNetFrameCheck(product.path()), c.expected);
  }
}

TEST_F(NetFrameCheckTest, MissingFileMeansNoRequirementAndNoLogLine) {
  testsupport::TempDir logs;
  const std::string log = logs.path() + "/check.log";
  logsetup::configureLogging(log, false);
  // A low version, so that false comes from the absent file and not from a requirement that is
  // met.
  setInstalled("1.0");
  EXPECT_FALSE(FuntionImpl::WillShowNetFrameCheck(product.path()));
  EXPECT_FALSE(FuntionImpl::WillShowNetFrameCheck(product.path() + "/no-such-dir"));
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("LocalNetFrame"), std::string::npos);

  // The counterpart: with a file present the line is written, so its absence above was not due to
  // logging being off.
  writeDb("[Settings]\nNetFrameworkVersion=4.6.1\n");
  setInstalled("4.5.51209");
  EXPECT_TRUE(FuntionImpl::WillShowNetFrameCheck(product.path()));
  // Opened anew, because the first stream has already run to its end.
  std::ifstream again(log);
  text.assign(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(" LocalNetFrame: 4.5.51209, NeedNetFrame: 4.6.1\n"), std::string::npos)
      << text;
}

// A long line is handled in pieces of 1023 characters, each treated like a line of its own. After
// 1023 characters the key opens the second piece and is found. After 1022 the first piece takes
// its "N", the next begins with "etFramework", and no requirement is seen.
TEST_F(NetFrameCheckTest, LongLinesAreReadInPiecesOfCharactersNotBytes) {
  std::string longLine;
  for (int i = 0; i < 1023; ++i) longLine += "\xC3\xA9";  // 1023 two-byte characters
  writeDb("[Settings]\n" + longLine + "NetFrameworkVersion=4.7\n");
  setInstalled("4.6");
  EXPECT_TRUE(FuntionImpl::WillShowNetFrameCheck(product.path()));
  // One character fewer and the key is no longer at the start of a piece.
  writeDb("[Settings]\n" + longLine.substr(2) + "NetFrameworkVersion=4.7\n");
  EXPECT_FALSE(FuntionImpl::WillShowNetFrameCheck(product.path()));
}

TEST_F(NetFrameCheckTest, InstalledValueThatIsNotAUsableStringCountsAsMissing) {
  // The smallest requirement above zero: had the 9 below been accepted as a version, the check
  // would answer false.
  writeDb("[Settings]\nNetFrameworkVersion=0.0.0.1\n");
  setInstalled(std::nullopt);
  ASSERT_TRUE(platform::writeRegistryDword(platform::RegistryHive::LocalMachine, kNetFrameworkKey,
                                           kNetFrameworkValue, 9));
  EXPECT_EQ(prerequisites::installedNetFrameworkVersion(), "");
  EXPECT_TRUE(FuntionImpl::WillShowNetFrameCheck(product.path()));
  // 302 characters, too long to be accepted, although the text starts like a high version.
  setInstalled("9." + std::string(300, '9'));
  EXPECT_EQ(prerequisites::installedNetFrameworkVersion(), "");
  setInstalled("4.8");
  EXPECT_EQ(prerequisites::installedNetFrameworkVersion(), "4.8");
}

// Each part is read as a decimal number up to the first character that is not a digit, after
// leading spaces, and counts as 0 without digits. So "03761" gives 3761 and "7rc" gives 7. A fifth
// part is dropped, and a number too large stops at 2147483647 without disturbing the part after
// it.
TEST(SplitVersion, ReadsFourPartsLikeDecimalIntegers) {
  using Parts = std::array<int, 4>;
  struct Case {
    std::string text;
    Parts expected;
  };
  const std::vector<Case> cases = {
      {"4.6.1", {4, 6, 1, 0}},
      {"4.8.03761", {4, 8, 3761, 0}},
      {"4.6.1\r\n", {4, 6, 1, 0}},
      {"", {0, 0, 0, 0}},
      {"a.b", {0, 0, 0, 0}},
      {"10.x.7", {10, 0, 7, 0}},
      {"1.2.3.4.5", {1, 2, 3, 4}},
      {"4..6", {4, 0, 6, 0}},
      {" 5.1", {5, 1, 0, 0}},
      {"7rc.2", {7, 2, 0, 0}},
      {"99999999999.1", {2147483647, 1, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(prerequisites::splitVersion(c.text), c.expected) << c.text;
}

}  // namespace
