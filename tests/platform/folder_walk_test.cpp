/*
 * Exercises folder listing, link handling and file reading on a small tree that holds a file, a
 * folder and several links. Each test builds a fresh tree, so it may change permissions or add a
 * pipe without affecting the others. The reads that could wait on a pipe run in a separate thread
 * with a time limit, so a blocking open shows up as a failed check.
 */
#include "platform/folder_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/open_file.h"
#include "platform/system_info.h"
#include "test_support/temp_dir.h"

namespace {

// A folder with a file, a sub-folder, a link to each and a dangling link.
struct SampleTree {
  // The member dir is ready before this body runs, although it is declared further down, because
  // members are initialised before the constructor body.
  SampleTree() {
    namespace fs = std::filesystem;
    platform::createDirectories(dir.path() + "/sub");
    platform::writeFileAtomically(dir.path() + "/file.txt", "0123456789");
    // The targets are relative, so they resolve inside the tree, and symbolicLinkTarget can be
    // checked against the plain stored text.
    fs::create_directory_symlink("sub", dir.path() + "/link-to-sub");
    fs::create_symlink("file.txt", dir.path() + "/link-to-file");
    fs::create_symlink("nowhere", dir.path() + "/dangling");
  }
  std::string at(const std::string& name) const { return dir.path() + "/" + name; }
  testsupport::TempDir dir;
};

}  // namespace

TEST(FolderWalkTest, ListsEntriesWithoutDotsAndNothingForAMissingFolder) {
  SampleTree tree;
  std::vector<std::string> names = platform::listFolder(tree.dir.path());
  // Directory order is up to the file system, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dangling", "file.txt", "link-to-file", "link-to-sub",
                                             "sub"}));
  EXPECT_TRUE(platform::listFolder(tree.at("missing")).empty());
  EXPECT_TRUE(platform::listFolder(tree.at("file.txt")).empty());
}

TEST(FolderWalkTest, TellsFoldersLinksAndExistenceApart) {
  SampleTree tree;
  // The dangling row tells the three questions apart: pathExists follows the link and says no,
  // while its target can still be read. An empty linkTarget stands for anything that is not a
  // link, missing paths included.
  struct Row {
    const char* name;
    bool folderNotLink;
    bool exists;
    const char* linkTarget;
  };
  const Row rows[] = {
      {"sub", true, true, ""},
      {"file.txt", false, true, ""},
      {"link-to-sub", false, true, "sub"},
      {"link-to-file", false, true, "file.txt"},
      {"dangling", false, false, "nowhere"},
      {"missing", false, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(platform::isFolderNotLink(tree.at(row.name)), row.folderNotLink);
    EXPECT_EQ(platform::pathExists(tree.at(row.name)), row.exists);
    EXPECT_EQ(platform::symbolicLinkTarget(tree.at(row.name)), row.linkTarget);
  }
}

TEST(FileReadingTest, HandsOverPiecesInOrderAndStopsWhenAsked) {
  SampleTree tree;
  std::vector<std::string> pieces;
  EXPECT_TRUE(platform::readFileInChunks(tree.at("file.txt"), 4, [&](std::string_view piece) {
    pieces.emplace_back(piece);
    return true;
  }));
  // Ten bytes in pieces of four give 4, 4 and 2: the last piece is short, not padded.
  EXPECT_EQ(pieces, (std::vector<std::string>{"0123", "4567", "89"}));

  pieces.clear();
  // A callback that returns false ends the reading after "012", yet the call still returns true,
  // since stopping on request is no error. The path is a link, so links to regular files are
  // followed.
  EXPECT_TRUE(platform::readFileInChunks(tree.at("link-to-file"), 3, [&](std::string_view piece) {
    pieces.emplace_back(piece);
    return false;
  }));
  EXPECT_EQ(pieces, (std::vector<std::string>{"012"}));
}

TEST(FileReadingTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
  SampleTree tree;
  ASSERT_EQ(::mkfifo(tree.at("pipe").c_str(), 0600), 0);
  // Shared by all the refused reads below; it has to stay 0, as a refusal must come before the
  // callback sees any data.
  int calls = 0;
  auto count = [&](std::string_view) {
    ++calls;
    return true;
  };
  // A pipe nobody writes to would block a plain open for ever.
  auto pipeRead = std::async(
      std::launch::async, [&] { return platform::readFileInChunks(tree.at("pipe"), 16, count); });
  ASSERT_EQ(pipeRead.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(pipeRead.get());
  EXPECT_FALSE(platform::readFileInChunks(tree.at("sub"), 16, count));
  EXPECT_FALSE(platform::readFileInChunks(tree.at("missing"), 16, count));
  // A piece size of 0 could never get through the file, so it is refused even for a good file.
  EXPECT_FALSE(platform::readFileInChunks(tree.at("file.txt"), 0, count));
  EXPECT_EQ(calls, 0);
  // Every open of the file interface is one that never waits for a writer.
  auto otherOpens = std::async(std::launch::async, [&] {
    platform::PositionedFile file;
    char byte = 0;
    // Whether the pipe opens is left free here. What counts is that no byte is read and that
    // neither call waits.
    const bool read = file.openForReading(tree.at("pipe")) && file.readNext(&byte, 1) > 0;
    return platform::canOpenForReading(tree.at("pipe")) && !read;
  });
  ASSERT_EQ(otherOpens.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(otherOpens.get());
}

TEST(FileReadingTest, ReadableByUserFollowsThePermissions) {
  SampleTree tree;
  EXPECT_TRUE(platform::isReadableByUser(tree.at("file.txt")));
  EXPECT_FALSE(platform::isReadableByUser(tree.at("missing")));
  // With no permission bits left, even the owner is refused, so the answer depends only on whether
  // the tests run as root.
  ASSERT_EQ(::chmod(tree.at("file.txt").c_str(), 0), 0);
  // Root may read any file.
  EXPECT_EQ(platform::isReadableByUser(tree.at("file.txt")), platform::runningAsRoot());
}
