/*
 * Compares the machine probes with fixed expectations, from locale and OS names to MAC address,
 * file version and screen scale. Most inputs come from fixture files or a temporary folder, so the
 * host cannot sway the result; where a probe reads the real machine, as for the volume serial, the
 * form of the answer is checked instead of its value. Tests that write registry text first point
 * WEBINSTALLER_STATE_DIR at their own folder, so stored values do not leak between them. The MAC
 * tests share a fixture that builds an interface tree and a route table.
 */
#include "telemetry/probes/system_probes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/folders.h"
#include "telemetry/probes/language_ids.h"
#include "telemetry/probes/system_probe_sources.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;

// An id without a name comes back as its four lower-case hex digits, twice: 0x0C1A gives
// "0x0c1a_0x0c1a".
TEST(LocaleNameTest, LanguageIdsMapToTableNamesOrHexPairs) {
  struct Case {
    unsigned short id;
    const char* name;
  } cases[] = {
      {0x0409, "English_United States"},
      {0x0404, "Chinese_Taiwan"},
      {0x0804, "Chinese_PRC"},
      {0x0411, "Japanese_Japan"},
      {0x040A, "Spanish_Spain (Traditional sort)"},
      {0x0C0A, "Spanish_Spain (International sort)"},
      {0x0414, "Norwegian_Norway (Bokm?l)"},
      {0x0000, "Neutral_Neutral"},
      {0x0400, "Default_Default"},
      {0x0C1A, "0x0c1a_0x0c1a"},
      {0xFFFF, "0xffff_0xffff"},
  };
  for (const auto& c : cases) EXPECT_EQ(probes::localeNameForLanguageId(c.id), c.name);
  // Pins the row count, so a lost or added row fails even when its id is not among the cases.
  EXPECT_EQ(probes::languageIdTable().size(), 141u);
}

// The language and country pick the id, but a modifier can change it: sr_RS gives 0x281A and
// sr_RS@latin 0x241A. An unknown locale falls back to 0x0400, and "C" and "POSIX" share the id of
// en_US.
TEST(LocaleNameTest, PosixLocalesMapToLanguageIds) {
  struct Case {
    const char* locale;
    unsigned short id;
  } cases[] = {
      {"en_US.UTF-8", 0x0409}, {"C", 0x0409},
      {"POSIX", 0x0409},       {"C.UTF-8", 0x0409},
      {"de_DE.UTF-8", 0x0407}, {"de_BE.UTF-8", 0x0407},
      {"zh_TW.UTF-8", 0x0404}, {"zh_CN.GB18030", 0x0804},
      {"ja_JP.UTF-8", 0x0411}, {"sr_RS@latin", 0x241A},
      {"sr_RS.UTF-8", 0x281A}, {"es_ES.UTF-8", 0x0C0A},
      {"pt_BR", 0x0416},       {"xx_YY.UTF-8", 0x0400},
      {"ar_EG.UTF-8", 0x0C01},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(probes::languageIdForPosixLocale(c.locale), c.id) << c.locale;
  }
  // LC_ALL overrides the other locale variables, so the host's LANG does not matter. Both mappings
  // are chained here: ja_JP.UTF-8 becomes 0x0411, which becomes "Japanese_Japan".
  testsupport::ScopedEnv all("LC_ALL", "ja_JP.UTF-8");
  EXPECT_EQ(probes::getLocaleName(), "Japanese_Japan");
}

// The two variants differ twice: the display name drops the "(bookworm)" part, and for a missing
// file it gives a fallback text where the other gives an empty string.
TEST(OsNameTest, ReporterAndTransportVariantsReadOsRelease) {
  const std::string debian = std::string(PROBES_FIXTURES) + "/os-release";
  const std::string fedora = std::string(PROBES_FIXTURES) + "/os-release-unquoted";
  EXPECT_EQ(probes::osNameFromOsRelease(debian), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(probes::osDisplayNameFromOsRelease(debian), "Debian GNU/Linux 12");
  EXPECT_EQ(probes::osNameFromOsRelease(fedora), "Fedora Linux 40");
  EXPECT_EQ(probes::osDisplayNameFromOsRelease("/nonexistent"), "unknown OperatingSystem.");
  EXPECT_EQ(probes::osNameFromOsRelease("/nonexistent"), "");
  // Asked for every usage report: it must not write to standard output, which belongs to
  // --help, --version and the silent progress.
  testing::internal::CaptureStdout();
  const std::string text = probes::getOsVersionText();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(text.ends_with(" x64") || text.ends_with(" x32")) << text;
}

TEST(OsNameTest, StoredBuildNumberAboveThresholdMeansWindows11) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv state("WEBINSTALLER_STATE_DIR", dir.path());
  EXPECT_FALSE(probes::isWindows11());
  const std::string key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  probes::writeRegistryText(platform::RegistryHive::LocalMachine, key, "CurrentBuildNumber",
                            "22000");
  EXPECT_TRUE(probes::isWindows11());
  EXPECT_EQ(probes::getOsName(), "Windows 11");
  // CurrentBuildNumber still holds 22000 here, so the false below shows that CurrentBuild takes
  // precedence when both are stored.
  probes::writeRegistryText(platform::RegistryHive::LocalMachine, key, "CurrentBuild", "21999");
  EXPECT_FALSE(probes::isWindows11());
}

// GoogleTest makes a new fixture object for each test, so interfaces and routes never carry over.
class MacAddressTest : public ::testing::Test {
 protected:
  // An interface folder as the kernel shows it; physical ones have a device link.
  void addInterface(const std::string& name, const std::string& address, bool physical,
                    const std::string& type = "1") {
    const std::string target =
        dir_.path() + (physical ? "/devices/pci0000:00/net/" : "/devices/virtual/net/") + name;
    fs::create_directories(target);
    if (physical) fs::create_directories(target + "/device");
    std::ofstream(target + "/address") << address << "\n";
    std::ofstream(target + "/type") << type << "\n";
    // The parent must exist before the link is made, or create_directory_symlink throws. Repeating
    // the call for a second interface is harmless.
    fs::create_directories(sys());
    fs::create_directory_symlink(target, sys() + "/" + name);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a probe
  // reads it.
  void writeRoutes(const std::string& text) { std::ofstream(route()) << text; }
  std::string sys() const { return dir_.path() + "/class/net"; }
  std::string route() const { return dir_.path() + "/route"; }
  testsupport::TempDir dir_;
};

// eth0 is physical too and comes first by name, so only the route table can make wlan0 win. The
// address loses its colons and becomes upper case.
TEST_F(MacAddressTest, DefaultRouteInterfaceWins) {
  addInterface("eth0", "00:11:22:33:44:55", true);
  addInterface("wlan0", "0a:bb:cc:dd:ee:ff", true, "1");
  // The first wlan0 row has a non-zero destination; the second, with destination and mask both
  // zero, is the default route.
  writeRoutes(
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"
      "wlan0\t0002A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\n"
      "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t0\t00000000\n");
  std::string mac = "unchanged";
  probes::macAddressFrom(route(), sys(), mac);
  EXPECT_EQ(mac, "0ABBCCDDEEFF");
}

// The table holds just a header, so the choice falls to the adapters. docker0 is passed over
// because it has no device entry.
TEST_F(MacAddressTest, WithoutRouteFirstPhysicalAdapter) {
  addInterface("docker0", "02:42:ac:11:00:02", false);
  addInterface("eth1", "00:aa:bb:cc:dd:ee", true);
  writeRoutes("Iface\tDestination\tGateway\n");
  std::string mac;
  probes::macAddressFrom(route(), sys(), mac);
  EXPECT_EQ(mac, "00AABBCCDDEE");
}

// Each interface fails for its own reason: veth9 is virtual, bluetooth0 differs from an accepted
// adapter in its name alone, and ib0 has eight octets instead of six. The preset text tells "left
// alone" apart from "cleared".
TEST_F(MacAddressTest, OnlyVirtualOrBadAddressesLeaveTextUnchanged) {
  addInterface("veth9", "02:42:ac:11:00:02", false);
  addInterface("bluetooth0", "00:aa:bb:cc:dd:ee", true);
  addInterface("ib0", "00:aa:bb:cc:dd:ee:ff:00", true);
  std::string mac = "unchanged";
  probes::macAddressFrom(route() + ".missing", sys(), mac);
  EXPECT_EQ(mac, "unchanged");
}

TEST(FileVersionTest, MarkerOfOurExecutablesElseEmpty) {
  EXPECT_EQ(probes::getFileVersion(platform::executablePath()), EXPECTED_FILE_VERSION);
  EXPECT_EQ(probes::getFileVersion("/nonexistent"), "");
  testsupport::TempDir dir;
  const std::string file = dir.path() + "/f";
  // A marker split across the scan's chunk boundary is still found; a broken one is not.
  std::string data(1 << 20, 'x');
  // The marker starts at offset 1048571 and runs past 1048576. If the scan's chunk size changes,
  // this offset must follow, or the split is no longer tested.
  data.replace((1 << 20) - 5, 5, "#WIVE");
  data += "RSION#2.10.300.4#";
  platform::writeFileAtomically(file, data);
  EXPECT_EQ(probes::getFileVersion(file), "2.10.300.4");
  // The first marker has a letter in its third part, and the second ends the file with no version
  // after it.
  platform::writeFileAtomically(file, "#WIVERSION#1.2.x.4# #WIVERSION#");
  EXPECT_EQ(probes::getFileVersion(file), "");
  EXPECT_EQ(probes::getFileVersion(dir.path()), "");
}

TEST(VolumeSerialTest, UpperCaseHexWithoutLeadingZeros) {
  std::string serial;
  ASSERT_TRUE(probes::getVolumeSerial(serial));
  // Without this, an empty serial would pass the digit check below, as there would be no wrong
  // character to find.
  ASSERT_FALSE(serial.empty());
  EXPECT_EQ(serial.find_first_not_of("0123456789ABCDEF"), std::string::npos) << serial;
  EXPECT_TRUE(serial == "0" || serial[0] != '0') << serial;
}

TEST(FindFileInTreeTest, SearchesSubfoldersDepthFirstOnly) {
  testsupport::TempDir dir;
  const std::string root = dir.path() + "/";
  platform::createDirectories(root + "a/b");
  platform::writeFileAtomically(root + "target.db", "top");  // not examined
  EXPECT_EQ(probes::findFileInTree(root, "target.db"), "");
  platform::writeFileAtomically(root + "a/b/target.db", "deep");
  EXPECT_EQ(probes::findFileInTree(root, "target.db"), root + "a/b/target.db");
  // A link back to an ancestor does not loop.
  fs::create_directory_symlink(root, root + "a/loop");
  // A name that does not exist forces a walk of the whole tree, so the link is certain to be met.
  EXPECT_EQ(probes::findFileInTree(root, "missing.db"), "");
}

TEST(RegistryTextTest, ReadsWrittenTextAndRefusesOverlongValues) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv state("WEBINSTALLER_STATE_DIR", dir.path());
  using platform::RegistryHive;
  EXPECT_EQ(probes::readRegistryText(RegistryHive::CurrentUser, "SOFTWARE\\GuidGuidold", "guid"),
            "");
  ASSERT_TRUE(
      probes::writeRegistryText(RegistryHive::CurrentUser, "SOFTWARE\\GuidGuidold", "guid", "G-1"));
  EXPECT_EQ(probes::readRegistryText(RegistryHive::CurrentUser, "SOFTWARE\\GuidGuidold", "guid"),
            "G-1");
  // 259 characters is the longest text that can be read back; one more reads as empty, not as a
  // shortened value.
  probes::writeRegistryText(RegistryHive::CurrentUser, "k", "v", std::string(260, 'x'));
  EXPECT_EQ(probes::readRegistryText(RegistryHive::CurrentUser, "k", "v"), "");
  probes::writeRegistryText(RegistryHive::CurrentUser, "k", "v", std::string(259, 'x'));
  EXPECT_EQ(probes::readRegistryText(RegistryHive::CurrentUser, "k", "v").size(), 259u);
}

TEST(ScreenScaleTest, NoDisplayGivesZeroSizeAndUnitScale) {
  // Starting from -1 shows that the probe writes zeros itself when there is no display.
  int width = -1, height = -1;
  EXPECT_EQ(probes::getScreenScale(width, height), 1.0);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  // Removed again however the test ends: the probe is process-wide.
  struct ProbeRemover {
    ~ProbeRemover() { probes::setScreenProbe(nullptr); }
  } remover;
  probes::setScreenProbe([](int& w, int& h, double& s) {
    w = 2560;
    h = 1440;
    s = 2.0;
    return true;
  });
  EXPECT_EQ(probes::getScreenScale(width, height), 2.0);
  EXPECT_EQ(width, 2560);
  EXPECT_EQ(height, 1440);
}
