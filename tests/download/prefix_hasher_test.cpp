// The MD5 computed while a download runs: it follows the completed prefix as it grows and
// ends with the digest of the whole file, or with nothing when the file is not what it
// should be.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "download/md5.h"
#include "download/prefix_hasher.h"
#include "download/sha256_checkpoints.h"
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

std::string sha256Hex(EVP_MD_CTX* state) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state, digest, &length);
  static const char* hexDigits = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += hexDigits[digest[i] >> 4];
    text += hexDigits[digest[i] & 15];
  }
  return text;
}

std::string sha256Of(const std::string& data) {
  EVP_MD_CTX* state = EVP_MD_CTX_new();
  EVP_DigestInit_ex(state, EVP_sha256(), nullptr);
  EVP_DigestUpdate(state, data.data(), data.size());
  const std::string text = sha256Hex(state);
  EVP_MD_CTX_free(state);
  return text;
}

// Any prefix near the end is finished from the last state below it; prefixes whose states
// were dropped, or beyond what was hashed, are refused (the check then reads the file).
TEST(Sha256CheckpointsTest, FinishesPrefixesNearTheEndAndRefusesOthers) {
  constexpr std::int64_t mib = Sha256Checkpoints::kInterval;
  const std::int64_t length = Sha256Checkpoints::kWindow + 3 * mib + 5000;
  const std::string content = testserver::patternBytes(0, static_cast<std::size_t>(length));
  Sha256Checkpoints checkpoints;
  ASSERT_TRUE(checkpoints.valid());
  // Uneven pieces, as reads of a growing prefix come.
  for (std::size_t at = 0; at < content.size(); at += 700001) {
    checkpoints.update(content.data() + at, std::min<std::size_t>(700001, content.size() - at));
  }
  EXPECT_EQ(checkpoints.hashed(), length);
  testsupport::TempDir folder;
  const std::string path = folder.path() + "/f.bin";
  enginetest::writeFile(path, content);
  int error = 0;
  const platform::UniqueFd fd =
      platform::openForReading(path, platform::SymbolicLinks::refuse, error);
  ASSERT_TRUE(fd.valid());
  struct Case {
    const char* name;
    std::int64_t end;
    bool finished;
  };
  const Case cases[] = {
      {"the whole file", length, true},
      {"just before the signature block", length - 3000, true},
      {"exactly at a state", length - 5000, true},
      {"just below a state", length - 5001, true},
      {"near the bottom of the window", length - Sha256Checkpoints::kWindow + mib, true},
      {"below the window", 2 * mib, false},
      {"from byte 0 of a large file", 0, false},
      {"beyond what was hashed", length + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EVP_MD_CTX* state = EVP_MD_CTX_new();
    ASSERT_EQ(checkpoints.stateAt(fd.get(), c.end, state), c.finished);
    if (c.finished) {
      EXPECT_EQ(sha256Hex(state), sha256Of(content.substr(0, static_cast<std::size_t>(c.end))));
    }
    EVP_MD_CTX_free(state);
  }
}

}  // namespace
