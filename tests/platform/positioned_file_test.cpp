// Positioned file access: writes at their own offsets, sequential reads, growth without
// shrinking, and the small whole-file helpers.
#include "platform/open_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/files.h"
#include "test_support/temp_dir.h"

namespace {

std::string contentsOf(const std::string& path) {
  std::string data;
  platform::readWholeFile(path, data, 1 << 20);
  return data;
}

TEST(PositionedFileTest, WritesLandAtTheirOffsetsAndReadsComeBackInOrder) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/f.bin";
  platform::PositionedFile file;
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.writeAt("a", 1, 0), 0u);  // nothing open
  EXPECT_FALSE(file.flushToDisk());
  ASSERT_TRUE(file.openForWriting(path));
  EXPECT_EQ(file.writeAt("world", 5, 6), 5u);
  EXPECT_EQ(file.writeAt("hello ", 6, 0), 6u);
  EXPECT_EQ(file.writeAt("x", 1, -1), 0u);  // no offset before the start
  EXPECT_TRUE(file.extendTo(20));
  EXPECT_TRUE(file.extendTo(4));  // never shortens
  EXPECT_TRUE(file.flushToDisk());
  file.close();
  EXPECT_EQ(contentsOf(path), std::string("hello world") + std::string(9, '\0'));

  // Reopened for writing, the contents stay.
  ASSERT_TRUE(file.openForWriting(path));
  EXPECT_EQ(file.writeAt("W", 1, 6), 1u);
  file.close();
  platform::PositionedFile reader;
  ASSERT_TRUE(reader.openForReading(path));
  char buffer[8];
  std::string read;
  for (std::int64_t got; (got = reader.readNext(buffer, sizeof buffer)) > 0;) {
    read.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(read.substr(0, 11), "hello World");
  EXPECT_EQ(read.size(), 20u);
  EXPECT_EQ(reader.readNext(buffer, sizeof buffer), 0);  // at the end
  EXPECT_EQ(reader.writeAt("x", 1, 0), 0u);              // opened for reading only

  EXPECT_FALSE(reader.openForReading(dir.path() + "/missing"));
  EXPECT_FALSE(reader.isOpen());
  EXPECT_FALSE(file.openForWriting(dir.path() + "/no/such/folder/f"));
  EXPECT_FALSE(file.openForWriting(""));
}

TEST(PositionedFileTest, WholeFileHelpers) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/record.db";
  EXPECT_FALSE(platform::canOpenForReading(path));
  EXPECT_TRUE(platform::overwriteFile(path, "a longer first text"));
  EXPECT_TRUE(platform::overwriteFile(path, "short"));  // truncated, not merged
  EXPECT_EQ(contentsOf(path), "short");
  EXPECT_TRUE(platform::canOpenForReading(path));
  EXPECT_TRUE(platform::canOpenForReading(dir.path()));  // a folder opens, too
  // A folder in the way cannot be overwritten, not even by root.
  std::filesystem::create_directories(dir.path() + "/taken.db");
  EXPECT_FALSE(platform::overwriteFile(dir.path() + "/taken.db", "x"));
  EXPECT_FALSE(platform::overwriteFile(dir.path() + "/no/such/folder/x", "x"));
  EXPECT_FALSE(platform::overwriteFile("", "x"));
}

}  // namespace

namespace {

// A link planted where we are about to write never sends our bytes to its target.
TEST(PositionedFileTest, WritersNeverFollowALinkAtThePath) {
  testsupport::TempDir dir;
  const std::string target = dir.path() + "/precious";
  const std::string link = dir.path() + "/download.run";
  struct Case {
    const char* name;
    std::function<bool()> write;
  };
  const Case cases[] = {
      {"download file",
       [&] {
         platform::PositionedFile file;
         return file.openForWriting(link) && file.writeAt("evil", 4, 0) == 4;
       }},
      {"record", [&] { return platform::overwriteFile(link, "evil"); }},
      {"atomic replace", [&] { return platform::writeFileAtomically(link, "new"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::overwriteFile(target, "keep");
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
    const bool written = c.write();
    EXPECT_EQ(contentsOf(target), "keep");
    // The atomic replace puts a file of its own in the link's place; the others refuse.
    EXPECT_EQ(written, std::string(c.name) == "atomic replace");
  }
}

}  // namespace
