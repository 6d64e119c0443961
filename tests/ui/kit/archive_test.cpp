/*
 * Builds small zips in memory, or folders and files in a temporary directory, opens them as skin
 * archives and checks what can be read back. Names are looked up in a normalised form, so the
 * tests ask for one entry under several spellings and expect names containing .. to be refused.
 * Other tests damage or cut the zip bytes, or lower the size limit, and expect a missing result
 * instead of wrong data. Opening yields a pointer that tests as false on failure, and a read
 * yields an optional, so both are checked before use.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit_test_support.h"
#include "test_support/temp_dir.h"
#include "ui/kit/skin/skin_archive.h"

namespace {

using kit::SkinArchive;

TEST(SkinArchive, NamesMatchWithoutCaseAndWithEitherSlash) {
  auto archive = SkinArchive::openZipBytes(kittest::zipBytes({{"skin/btn_start_now.png", "A"},
                                                              {"skin/combo_over.png", "B"},
                                                              {"InstallMainWnd.xml", "C"}}));
  ASSERT_TRUE(archive);
  struct Case {
    const char* asked;
    const char* content;
  } cases[] = {
      {"skin\\btn_Start_now.png", "A"}, {"skin\\Combo_over.png", "B"},
      {"SKIN/COMBO_OVER.PNG", "B"},     {"installmainwnd.xml", "C"},
      {"./skin//combo_over.png", "B"},  {"/InstallMainWnd.xml", "C"},
  };
  // The cases cover backslashes, mixed case, a leading ./, a doubled slash and a leading slash;
  // the asked name is printed on failure to tell them apart.
  for (const auto& c : cases) {
    auto data = archive->read(c.asked);
    ASSERT_TRUE(data) << c.asked;
    EXPECT_EQ(*data, c.content) << c.asked;
    EXPECT_TRUE(archive->contains(c.asked));
  }
  EXPECT_FALSE(archive->read("skin/missing.png"));
  EXPECT_FALSE(archive->read(""));
}

TEST(SkinArchive, EntriesThatClimbOutAreNeverServed) {
  auto archive = SkinArchive::openZipBytes(kittest::zipBytes({{"../evil.xml", "bad"},
                                                              {"skin/../../x.png", "bad"},
                                                              {"ok/../fine.xml", "bad"},
                                                              {"good.xml", "good"}}));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->read("good.xml").value_or(""), "good");
  EXPECT_FALSE(archive->read("../evil.xml"));
  EXPECT_FALSE(archive->read("evil.xml"));
  // ok/../fine.xml would resolve to a name inside the archive, yet it is not served under that
  // name either: any .. rules an entry out, without resolving it first.
  EXPECT_FALSE(archive->read("fine.xml"));
  EXPECT_FALSE(archive->read("skin/../good.xml")) << "lookups with .. are refused too";
  // A refused name normalises to the empty string, which read() does not find.
  EXPECT_EQ(SkinArchive::normalizeName("a/../b"), "");
  EXPECT_EQ(SkinArchive::normalizeName("Skin\\Anima\\1.PNG"), "skin/anima/1.png");
}

TEST(SkinArchive, DamagedArchivesFailCleanly) {
  // The long run of one letter makes a.xml compress well, which the deflate and size checks
  // further down depend on.
  std::string good = kittest::zipBytes({{"a.xml", std::string(5000, 'x')}, {"b.xml", "bbb"}});
  std::string error;
  EXPECT_FALSE(SkinArchive::openZipBytes("", &error));
  EXPECT_FALSE(SkinArchive::openZipBytes("PK\x03\x04 not really a zip", &error));
  EXPECT_FALSE(error.empty());
  // Truncated anywhere: either refused, or every read fails or gives the true bytes.
  for (std::size_t cut = 0; cut < good.size(); cut += 7) {
    auto archive = SkinArchive::openZipBytes(good.substr(0, cut));
    if (!archive) continue;
    for (const auto& name : archive->entryNames()) {
      auto data = archive->read(name);
      if (data) {
        EXPECT_TRUE(*data == std::string(5000, 'x') || *data == "bbb");
      }
    }
  }
  // A flipped byte in the middle of the first entry's compressed data: the directory is
  // intact so the archive opens, but that entry is refused; the other one still reads.
  auto little16 = [&](std::size_t at) {
    // The casts through unsigned char stop bytes of 0x80 and above from being sign-extended, which
    // would set all the higher bits of the result.
    return static_cast<std::size_t>(static_cast<unsigned char>(good[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(good[at + 1])) << 8;
  };
  ASSERT_EQ(good.compare(0, 4, "PK\x03\x04"), 0);
  ASSERT_EQ(little16(8), 8u) << "a.xml is deflated";
  // A zip local header keeps the compressed size as four bytes at offset 18, read here as two
  // halves.
  std::size_t packed = little16(18) | little16(20) << 16;
  ASSERT_GT(packed, 2u);
  ASSERT_LT(packed, 5000u);
  // The data follows the 30 fixed bytes, the name and the extra field. For a.xml with no extra
  // field that is 30 + 5 + 0 = 35.
  std::size_t dataStart = 30 + little16(26) + little16(28);
  ASSERT_LT(dataStart + packed, good.size());
  std::string flipped = good;
  std::size_t at = dataStart + packed / 2;
  // XOR with a non-zero value is certain to change the byte.
  flipped[at] = static_cast<char>(flipped[at] ^ 0x55);
  auto damaged = SkinArchive::openZipBytes(flipped);
  ASSERT_TRUE(damaged);
  EXPECT_FALSE(damaged->read("a.xml"));
  EXPECT_EQ(damaged->read("b.xml").value_or(""), "bbb");
}

TEST(SkinArchive, OversizedEntriesAreRefused) {
  auto archive =
      SkinArchive::openZipBytes(kittest::zipBytes({{"big.bin", std::string(4096, 'z')}}));
  ASSERT_TRUE(archive);
  // The archive is held as const, so the cast is needed to reach the setter; the limit then
  // applies to later reads through the same object.
  auto& writable = const_cast<SkinArchive&>(*archive);
  writable.setMaxEntryBytes(1024);
  EXPECT_FALSE(archive->read("big.bin"));
  // The limit is inclusive: 4096 bytes pass a limit of 4096.
  writable.setMaxEntryBytes(4096);
  EXPECT_EQ(archive->read("big.bin")->size(), 4096u);
}

TEST(SkinArchive, FolderOfSkinSources) {
  testsupport::TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(dir.path()) / "Skin" / "Anima");
  // The unnamed stream is destroyed at the end of the statement, so the file is flushed and closed
  // before the archive is opened.
  std::ofstream(fs::path(dir.path()) / "Skin" / "Anima" / "1.png") << "png";
  std::ofstream(fs::path(dir.path()) / "Main.xml") << "<Window/>";
  fs::create_symlink("/etc/hostname", fs::path(dir.path()) / "link.txt");
  std::string error;
  auto archive = SkinArchive::open(dir.path(), &error);
  ASSERT_TRUE(archive) << error;
  EXPECT_EQ(archive->read("skin\\anima\\1.png").value_or(""), "png");
  EXPECT_EQ(archive->read("main.xml").value_or(""), "<Window/>");
  EXPECT_FALSE(archive->read("link.txt")) << "links are not followed";
  EXPECT_FALSE(SkinArchive::open(dir.path() + "/nothing-here", &error));
}

TEST(SkinArchive, ZipFileOnDisk) {
  testsupport::TempDir dir;
  std::string path = dir.path() + "/skin.zip";
  std::ofstream(path, std::ios::binary) << kittest::zipBytes({{"x.xml", "<a/>"}});
  auto archive = SkinArchive::open(path);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->read("X.XML").value_or(""), "<a/>");
  std::ofstream(dir.path() + "/junk.zip") << "junk";
  std::string error;
  EXPECT_FALSE(SkinArchive::open(dir.path() + "/junk.zip", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
