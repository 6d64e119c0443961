// The MD5 computed while a download runs: it follows the completed prefix as it grows and
// ends with the digest of the whole file, or with nothing when the file is not what it
// should be.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "download/md5.h"
#include "download/prefix_hasher.h"
#include "engine_test_support.h"
#include "platform/open_file.h"

namespace {

std::string digestOf(const std::string& data) {
  Md5 md5;
  md5.update(data.data(), data.size());
  md5.finalize();
  return md5.toString();
}

TEST(PrefixHasherTest, FollowsTheCompletedPrefixAndFinishesTheTail) {
  struct Case {
    const char* name;
    std::size_t length;
    std::size_t onDiskAtStart;  // a resumed download's prefix
    std::size_t step;           // bytes the "download" adds per step after that
    std::size_t finishLength;   // what finish is told the length is
    bool digest;                // a digest comes out
  };
  const std::size_t mib = 1 << 20;
  const Case cases[] = {
      {"grows while hashing", 5 * mib + 333, 0, mib / 2, 5 * mib + 333, true},
      {"resumed: most of it there at the start", 3 * mib + 7, 3 * mib, 7, 3 * mib + 7, true},
      {"complete before it starts", 2 * mib, 2 * mib, 0, 2 * mib, true},
      {"empty file", 0, 0, 0, 0, true},
      {"file shorter than told", mib, mib, 0, mib + 1, false},
      {"file longer than told", mib + 10, mib + 10, 0, mib, false},
  };
  testsupport::TempDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.path() + "/d.bin";
    const std::string content = testserver::patternBytes(0, c.length);
    enginetest::writeFile(path, content.substr(0, c.onDiskAtStart));
    std::atomic<std::int64_t> prefix{static_cast<std::int64_t>(c.onDiskAtStart)};
    PrefixHasher hasher(path, [&prefix] { return prefix.load(); });
    ASSERT_TRUE(hasher.start());
    // The "download" appends and then moves the prefix, as the writer moves DownloadedPos.
    int error = 0;
    platform::UniqueFd out =
        platform::openForUpdating(path, 0600, platform::SymbolicLinks::refuse, error);
    ASSERT_TRUE(out.valid());
    std::size_t written = c.onDiskAtStart;
    while (c.step > 0 && written < c.length) {
      const std::size_t n = std::min(c.step, c.length - written);
      ASSERT_EQ(platform::writeAt(out.get(), content.data() + written, n, written), n);
      written += n;
      if (written < c.length) prefix = static_cast<std::int64_t>(written);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // The thread hashes the prefix, and not a byte beyond it, before finish is called.
    for (int i = 0; i < 1000 && hasher.hashedBytes() < prefix.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(hasher.hashedBytes(), prefix.load());
    const auto result = hasher.finish(static_cast<std::int64_t>(c.finishLength));
    ASSERT_EQ(result.has_value(), c.digest);
    if (!result) continue;
    EXPECT_EQ(result->md5, digestOf(content));
    const auto identity = platform::regularFileIdentity(out.get());
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(result->identity, *identity);
  }
}

TEST(PrefixHasherTest, FileThatCannotBeOpenedGivesNothing) {
  testsupport::TempDir folder;
  PrefixHasher hasher(folder.path() + "/missing.bin", [] { return std::int64_t{0}; });
  EXPECT_FALSE(hasher.start());
  EXPECT_FALSE(hasher.finish(0).has_value());
}

}  // namespace
