// The files beside a download (task file, digest record) and the digest record's format.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "download/digest_record.h"
#include "download/download_files.h"
#include "test_support/temp_dir.h"

namespace {

// Replaces whatever the path held. The temporary stream closes at the end of the statement, so the
// bytes are in the file before the next line of a test runs.
void writeFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// Takes the bytes as they are; a file that cannot be opened reads as an empty string, just like an
// empty file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DownloadFilesTest, NamesBesideTheDownloadAndTheDownloadANameBelongsTo) {
  const DownloadFiles files("/d/setup_1.2.run");
  EXPECT_EQ(files.path(), "/d/setup_1.2.run");
  EXPECT_EQ(files.taskFile(), "/d/setup_1.2.run.xml");
  EXPECT_EQ(files.digestRecord(), "/d/setup_1.2.run.db");

  // Only one ending is taken off, the last: a.db.xml gives a.db, not a. A name that is nothing but
  // an ending stays whole, so no case gives an empty result, and a temporary name is not traced
  // back to its download.
  const std::pair<const char*, const char*> cases[] = {
      {"setup.run.xml", "setup.run"},
      {"setup.run.db", "setup.run"},
      {"setup.run", "setup.run"},
      {".xml", ".xml"},
      {".db", ".db"},
      {"a.db.xml", "a.db"},
      {"a.xml.tmp1_2", "a.xml.tmp1_2"},
  };
  for (const auto& [name, download] : cases) {
    EXPECT_EQ(DownloadFiles::downloadOf(name), download) << name;
  }
}

TEST(DownloadFilesTest, RemoveAllTakesTheDownloadItsRecordsAndTheirLeftoversOnly) {
  testsupport::TempDir dir;
  const DownloadFiles files(dir.path() + "/setup.run");
  const std::vector<std::string> gone = {files.path(), files.taskFile(), files.digestRecord(),
                                         files.taskFile() + ".tmp12_3",
                                         files.digestRecord() + ".tmp4_5"};
  // Near misses: setup.run2 begins with the download's whole name, so removal by bare prefix would
  // take it, and setup.xml shares only the stem before .run.
  const std::vector<std::string> kept = {dir.path() + "/setup.run2", dir.path() + "/other.run.xml",
                                         dir.path() + "/setup.xml"};
  for (const std::string& path : gone) writeFile(path, "x");
  for (const std::string& path : kept) writeFile(path, "x");
  files.removeAll();
  for (const std::string& path : gone) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  for (const std::string& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;

  // Nothing to remove, or no path at all, is no fault.
  files.removeAll();
  DownloadFiles("").removeAll();
  for (const std::string& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

TEST(DigestRecordTest, LinesParse) {
  // The first ### separates the fields, so 1###a###b has version 1 and digest a###b. Without a
  // separator both fields are empty, and a CR LF at the end is no part of the digest.
  struct Case {
    const char* line;
    const char* version;
    const char* digest;
  } cases[] = {
      {"1.2.3###abc", "1.2.3", "abc"},
      {"1.2.3###abc\r\n", "1.2.3", "abc"},
      {"###abc", "", "abc"},
      {"1.2.3###", "1.2.3", ""},
      {"1###a###b", "1", "a###b"},
      {"no separator", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const DigestRecord record = DigestRecord::parse(c.line);
    EXPECT_EQ(record.version, c.version) << c.line;
    EXPECT_EQ(record.digest, c.digest) << c.line;
  }
}

TEST(DigestRecordTest, WrittenRecordReadsBackForUsAloneAndNeverThroughALink) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/setup.run.db";
  writeFile(path, "a much longer earlier record###0123");
  // The extra parentheses keep the comma of the braced list from splitting the macro's arguments.
  ASSERT_TRUE((DigestRecord{"1.2.3", "d41d8cd98f00b204e9800998ecf8427e"}.write(path)));
  EXPECT_EQ(readFile(path), "1.2.3###d41d8cd98f00b204e9800998ecf8427e");
  // The mode is checked on a new path, because the file at the other one was created by writeFile
  // with the process's default mode.
  const std::string fresh = dir.path() + "/fresh.db";
  ASSERT_TRUE((DigestRecord{"1", "d"}.write(fresh)));
  struct stat status {};
  ASSERT_EQ(::stat(fresh.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::optional<DigestRecord> back = DigestRecord::read(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->version, "1.2.3");
  EXPECT_EQ(back->digest, "d41d8cd98f00b204e9800998ecf8427e");

  const std::string target = dir.path() + "/target";
  writeFile(target, "keep");
  const std::string link = dir.path() + "/link.db";
  std::filesystem::create_symlink(target, link);
  // The refusal must also leave the file behind the link as it was, which the read of target
  // shows.
  EXPECT_FALSE((DigestRecord{"v", "d"}.write(link)));
  EXPECT_EQ(readFile(target), "keep");
  EXPECT_FALSE((DigestRecord{"v", "d"}.write(dir.path() + "/no/such/folder.db")));
}

TEST(DigestRecordTest, ReadTakesOnlyTheBoundedFirstLine) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/r.db";
  EXPECT_FALSE(DigestRecord::read(path));  // missing

  writeFile(path, "1.0###abc\n2.0###def\n");
  std::optional<DigestRecord> record = DigestRecord::read(path);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, "1.0");
  EXPECT_EQ(record->digest, "abc");

  // A line with no end is cut at the bound, however long the file.
  const std::string version(DigestRecord::kMaxLineBytes - 4, 'v');
  // The version fills all but 4 bytes of the bound and the separator takes 3, which leaves one
  // byte for the digest: a single f out of a megabyte.
  writeFile(path, version + "###" + std::string(1 << 20, 'f'));
  record = DigestRecord::read(path);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, version);
  EXPECT_EQ(record->digest, "f");
}

}  // namespace
