// The pieces of the signature check on their own: result messages, the PE layout rules,
// the appended-signature trailer, and the fuzz seeds replayed.
#include <gtest/gtest.h>

#include <filesystem>

#include "install/signature/appended_signature.h"
#include "install/signature/byte_source.h"
#include "install/signature/file_signature.h"
#include "install/signature/pe_image.h"
#include "install/signature/trust_result.h"
#include "install/support/pe_builder.h"
#include "install/support/signing_kit.h"

namespace {

using namespace signature;

// Checks the wording chosen for a status and last-error pair. Only TRUST_E_NOSIGNATURE rows vary
// the last error: three codes mean the file is plainly unsigned, while CRYPT_E_FILE_ERROR under
// the same status gives the unknown-error sentence. The last two rows pin the fallback for a
// status without its own sentence, eight lower-case hex digits after 0x.
TEST(TrustResultMessage, FollowsTheResultTable) {
  const std::string path = "/tmp/setup.exe";
  struct Case {
    std::uint32_t status;
    std::uint32_t lastError;
    std::string expected;
  };
  const std::string notSigned = "The file \"/tmp/setup.exe\" is not signed.";
  const std::vector<Case> cases = {
      {code::kSuccess, 0, "The file \"/tmp/setup.exe\" is signed and the signature was verified."},
      {code::TRUST_E_NOSIGNATURE, code::TRUST_E_NOSIGNATURE, notSigned},
      {code::TRUST_E_NOSIGNATURE, code::TRUST_E_SUBJECT_FORM_UNKNOWN, notSigned},
      {code::TRUST_E_NOSIGNATURE, code::TRUST_E_PROVIDER_UNKNOWN, notSigned},
      {code::TRUST_E_NOSIGNATURE, code::CRYPT_E_FILE_ERROR,
       "An unknown error occurred trying to verify the signature of the \"/tmp/setup.exe\" file."},
      {code::TRUST_E_EXPLICIT_DISTRUST, 0,
       "The signature is present, but specifically disallowed."},
      {code::TRUST_E_SUBJECT_NOT_TRUSTED, 0, "The signature is present, but not trusted."},
      {code::CRYPT_E_SECURITY_SETTINGS, 0,
       "CRYPT_E_SECURITY_SETTINGS - The hash representing the subject or the publisher wasn't "
       "explicitly trusted by the admin and admin policy has disabled user trust. No signature, "
       "publisher or timestamp errors."},
      {code::CERT_E_EXPIRED, 0, "Error is: 0x800b0101."},
      {code::TRUST_E_BAD_DIGEST, 0, "Error is: 0x80096010."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trustResultMessage({c.status, c.lastError, ""}, path), c.expected);
  }
}

// Parses an image held in memory and hands the layout back through the reference. The source is
// built from a pointer and a length, so zero bytes inside the image count as data. The detail text
// is dropped because these tests judge the status alone.
PeLayoutStatus layoutOf(const std::string& bytes, PeLayout& layout) {
  MemoryByteSource source(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string detail;
  return parsePeLayout(source, layout, detail);
}

// An unsigned image given a fake certificate table of tableSize bytes at its end.
std::string withTable(testpe::PeShape shape, std::uint32_t tableSize) {
  // The table is appended straight after the last section, so the old image size doubles as the
  // table's file offset. A default image is 0x200 header bytes plus two sections of 0x400, giving
  // offset 0xA00; with a 16-byte table the file ends at 0xA10.
  std::string image = testpe::buildPe(shape);
  const testpe::PeFields fields = testpe::peFields(image);
  testpe::writeLe32(image, fields.securityEntryOffset, static_cast<std::uint32_t>(image.size()));
  testpe::writeLe32(image, fields.securityEntryOffset + 4, tableSize);
  return image + std::string(tableSize, '\0');
}

// Pins the three digest ranges for both header formats. With buildPe's offsets a PE32 image has
// its checksum at 152 and its table entry at 216, so the ranges are 0 to 152, 156 to 216, and 224
// up to the table. In PE32+ the entry moves to 232, while the checksum stays put.
TEST(PeLayout, DigestSkipsOnlyTheChecksumTheTableEntryAndTheTable) {
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    testpe::PeShape shape;
    shape.pe32Plus = plus;
    shape.sectionCount = 3;
    const std::string image = withTable(shape, 16);
    const testpe::PeFields fields = testpe::peFields(image);
    PeLayout layout;
    ASSERT_EQ(layoutOf(image, layout), PeLayoutStatus::Ok);
    EXPECT_EQ(layout.checksumOffset, fields.checksumOffset);
    EXPECT_EQ(layout.securityEntryOffset, fields.securityEntryOffset);
    EXPECT_EQ(layout.sections.size(), 3u);
    const std::vector<ByteRange> ranges = layout.digestRanges();
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].offset, 0u);
    EXPECT_EQ(ranges[0].length, fields.checksumOffset);
    EXPECT_EQ(ranges[1].offset, fields.checksumOffset + 4);
    EXPECT_EQ(ranges[1].offset + ranges[1].length, fields.securityEntryOffset);
    EXPECT_EQ(ranges[2].offset, fields.securityEntryOffset + 8);
    // The last 16 bytes are the fake table, so the final range must stop exactly where it begins.
    EXPECT_EQ(ranges[2].offset + ranges[2].length, image.size() - 16);
  }
}

TEST(PeLayout, RefusesLayoutsThatLeaveBytesUndigested) {
  // Takes the image by value, so each case edits its own copy and the well-formed one stays intact
  // for the next.
  auto sectionPointer = [](std::string image, int section, std::uint32_t value) {
    const testpe::PeFields fields = testpe::peFields(image);
    // The checksum sits 64 bytes into the optional header, so subtracting 64 finds its start, and
    // 224 more reaches the section table. Entries are 40 bytes with the raw data pointer at 20:
    // for section 1 that is 312 + 40 + 20 = 372.
    const std::size_t table = fields.checksumOffset - 64 + 224;  // PE32 optional header
    testpe::writeLe32(image, table + 40 * static_cast<std::size_t>(section) + 20, value);
    return image;
  };
  const std::string good = withTable({}, 16);
  const std::uint32_t headers = testpe::peFields(good).firstSectionOffset;
  testpe::PeShape gapped;
  gapped.gapAfterFirstSection = 8;
  std::string headersTooSmall = good;
  // Four bytes before the checksum lies the header size field. The two section entries end at byte
  // 392, so a claim of 0x100 (256) cuts the section table off.
  testpe::writeLe32(headersTooSmall, testpe::peFields(good).checksumOffset - 4, 0x100);
  std::string wrongMagic = good;
  // Changes only the low byte of the magic, turning 0x10B into 0x107, which is neither PE32 nor
  // PE32+.
  wrongMagic[testpe::peFields(good).checksumOffset - 64] = 0x07;

  struct Case {
    const char* what;
    std::string image;
    PeLayoutStatus expected;
  };
  const std::vector<Case> cases = {
      {"well formed", good, PeLayoutStatus::Ok},
      {"not MZ", "ELF-ish file with some bytes", PeLayoutStatus::NotPe},
      {"unsigned", testpe::buildPe({}), PeLayoutStatus::Unsigned},
      {"gap between sections", withTable(gapped, 16), PeLayoutStatus::BadSignedLayout},
      {"section inside the headers", sectionPointer(good, 0, headers - 0x100),
       PeLayoutStatus::BadSignedLayout},
      {"sections overlapping", sectionPointer(good, 1, headers), PeLayoutStatus::BadSignedLayout},
      {"section beyond the table", sectionPointer(good, 1, static_cast<std::uint32_t>(good.size())),
       PeLayoutStatus::BadSignedLayout},
      {"headers smaller than the section table", headersTooSmall, PeLayoutStatus::BadHeaders},
      {"unknown optional header", wrongMagic, PeLayoutStatus::BadHeaders},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeLayout layout;
    EXPECT_EQ(layoutOf(c.image, layout), c.expected);
  }
}

// The trailer has a fixed 40 bytes and follows the signature blob, so parsing works backwards from
// the end of the file. Here 7 content bytes, 100 blob bytes and the trailer make 147, and the
// signature must be found at offset 7.
TEST(AppendedTrailer, RoundTripsAndRejectsForeignTrailers) {
  const std::string content = "payload";
  const std::string blob(100, 'S');
  const std::string good = content + blob + appendedSignatureTrailer(100);
  ASSERT_EQ(good.size(), content.size() + blob.size() + 40);
  auto parse = [](const std::string& bytes, AppendedLayout& layout) {
    MemoryByteSource source(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::string detail;
    return parseAppendedSignature(source, layout, detail);
  };
  AppendedLayout layout;
  ASSERT_EQ(parse(good, layout), AppendedStatus::Ok);
  EXPECT_EQ(layout.signedLength, content.size());
  EXPECT_EQ(layout.signatureOffset, content.size());
  EXPECT_EQ(layout.signatureLength, 100u);

  // Empty content is still a valid layout; the signature then starts at offset 0.
  EXPECT_EQ(parse(blob + appendedSignatureTrailer(100), layout), AppendedStatus::Ok);
  EXPECT_EQ(layout.signedLength, 0u);
  // One byte more than the file has before the trailer must be refused, as must a zero length
  // below. Both have a complete trailer, so the answer is BadTrailer and not NoSignature.
  EXPECT_EQ(parse(blob + appendedSignatureTrailer(101), layout), AppendedStatus::BadTrailer);
  EXPECT_EQ(parse(content + appendedSignatureTrailer(0), layout), AppendedStatus::BadTrailer);
  // Dropping the first byte leaves 39, too few for a trailer, so the file counts as unsigned
  // rather than damaged.
  EXPECT_EQ(parse(appendedSignatureTrailer(100).substr(1), layout), AppendedStatus::NoSignature);
  EXPECT_EQ(parse("", layout), AppendedStatus::NoSignature);
}

// Every kept seed goes through the whole check without a trust store: nothing verifies,
// nothing crashes (the sanitizer build makes this meaningful).
TEST(FuzzSeeds, ReplayWithoutCrashing) {
  const TrustStore empty = TrustStore::fromFile("", false);
  int replayed = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(FUZZ_SEEDS_DIR)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = testkit::readFile(entry.path().string());
    MemoryByteSource source(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EXPECT_FALSE(verifySignature(source, empty).verified()) << entry.path();
    ++replayed;
  }
  // Keeps the test from passing on a directory without seeds, where the loop body would not run at
  // all.
  EXPECT_GT(replayed, 0);
}

}  // namespace
