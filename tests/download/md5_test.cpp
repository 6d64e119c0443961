// MD5 digests and the check after a download, with its record file.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "download/download_impl.h"
#include "download/file_digests.h"
#include "download/md5.h"
#include "engine_test_support.h"

namespace {

// Hashes the whole input with a single update, which makes it the reference that the piecewise,
// stream and file results below are compared with. The digest is read only after finalize.
std::string digestOf(const std::string& data) {
  Md5 md5;
  md5.update(data.data(), data.size());
  md5.finalize();
  return md5.toString();
}

// The test suite of RFC 1321, appendix A.5.
TEST(Md5Test, StandardTestSuite) {
  struct Case {
    const char* input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // digestOf returns a std::string, so EXPECT_EQ compares characters here and not the two
  // pointers.
  for (const auto& c : cases) EXPECT_EQ(digestOf(c.input), c.digest) << c.input;
}

// Padding adds one marker byte and an 8-byte length: 55 + 1 + 8 = 64 still fits one block, while
// 56 needs a second. The same step comes one block later, between 119 and 120.
TEST(Md5Test, PaddingAtEveryBlockBoundary) {
  // Lengths around the 56-byte limit where the length field no longer fits the last block.
  struct Case {
    std::size_t length;
    const char* digest;
  } cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},  {56, "3b0c8ac703f828b04c6c197006d17218"},
      {57, "652b906d60af96844ebd21b674f35e93"},  {63, "b06521f39153d618550606be297466d5"},
      {64, "014842d480b571495a4a0363793f7367"},  {65, "c743a45e0d2e6a95cb859adae0248435"},
      {119, "8a7bd0732ed6a28ce75f6dabc90e1613"}, {120, "5f61c0ccad4cac44c75ff505e1f1e537"},
      {128, "e510683b3f5ffe4093d021808bc6ff70"}, {1000000, "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const auto& c : cases) EXPECT_EQ(digestOf(std::string(c.length, 'a')), c.digest) << c.length;
}

TEST(Md5Test, PiecesAndStreamsGiveTheSameDigest) {
  // 3145805 bytes: 3145 pieces of 1000 and a last one of 805. As 1000 is 15 * 64 + 40, most pieces
  // end inside a block, so update has to carry the remainder over to the next call.
  const std::string data = testserver::patternBytes(12345, 3 * 1048576 + 77);
  Md5 pieces;
  for (std::size_t at = 0; at < data.size(); at += 1000) {
    pieces.update(data.data() + at, std::min<std::size_t>(1000, data.size() - at));
  }
  pieces.finalize();
  std::istringstream in(data);
  Md5 stream;
  stream.update(in);
  stream.finalize();
  EXPECT_EQ(pieces.toString(), digestOf(data));
  EXPECT_EQ(stream.toString(), digestOf(data));
  // Finalised: further input is ignored until init.
  pieces.update("x", 1);
  // A repeated finalize must not pad and hash again, or the digest would change.
  pieces.finalize();
  EXPECT_EQ(pieces.toString(), digestOf(data));
}

class CheckMd5Test : public enginetest::EngineTest {};

// The check of a file as the fetch tool runs it: its digest, then the verdict and the record.
int checkFile(const std::string& file, const std::string& a, const std::string& b,
              const std::string& version) {
  return CDownLoadImpl::acceptMD5Digest(file, md5OfFile(file), a, b, version);
}

TEST_F(CheckMd5Test, MatchesEitherDigestExactlyAndWritesTheRecord) {
  const std::string file = local("setup.exe");
  const std::string data = testserver::patternBytes(0, 2 * 1048576 + 3);  // crosses buffers
  enginetest::writeFile(file, data);
  const std::string digest = digestOf(data);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  enginetest::LogCapture log;
  struct Case {
    std::string a;
    std::string b;
    int result;
  } cases[] = {
      {digest, "", 1}, {"", digest, 1}, {"", "", 0}, {upper, "", 0}, {"0", digest + " ", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(checkFile(file, c.a, c.b, "1.2.3.4"), c.result) << c.a << "|" << c.b;
  }
  EXPECT_EQ(enginetest::readFile(file + ".db"), "1.2.3.4###" + digest);
  EXPECT_TRUE(log.contains(" MD5 of file " + file + " is " + digest));
}

TEST_F(CheckMd5Test, EmptyOrMissingFileHashesAsEmptyInput) {
  const std::string empty = local("empty.bin");
  enginetest::writeFile(empty, "");
  EXPECT_EQ(checkFile(empty, "d41d8cd98f00b204e9800998ecf8427e", "", ""), 1);
  EXPECT_EQ(checkFile(local("missing.bin"), "900150983cd24fb0d6963f7d28e17f72", "", "v"), 0);
  EXPECT_EQ(enginetest::readFile(local("missing.bin.db")), "v###d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(CheckMd5Test, RecordThatCannotBeWrittenChangesNothing) {
  const std::string file = local("blocked.bin");
  enginetest::writeFile(file, "abc");
  // A folder where the record goes: no one can open it as a file, not even root.
  std::filesystem::create_directories(file + ".db/inside");
  EXPECT_EQ(checkFile(file, "900150983cd24fb0d6963f7d28e17f72", "", "v"), 1);
  EXPECT_EQ(checkFile(file, "0", "", "v"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(file + ".db/inside"));
}

TEST_F(CheckMd5Test, OnePassGivesBothDigests) {
  const std::string file = local("abc.bin");
  enginetest::writeFile(file, "abc");
  const FileDigests both = digestFile(file, true);
  EXPECT_EQ(both.md5, "900150983cd24fb0d6963f7d28e17f72");
  // Stops the test here if the optional is empty, since the next check dereferences it.
  ASSERT_TRUE(both.sha256);
  EXPECT_EQ(*both.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(digestFile(file, false).sha256);
  // A missing file still yields an MD5, that of empty input; only the absent SHA-256 tells it from
  // an empty result.
  const FileDigests missing = digestFile(local("missing.bin"), true);
  EXPECT_EQ(missing.md5, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_FALSE(missing.sha256);  // nothing to match
}

}  // namespace
