// The signature check end to end: real signatures made by osslsigncode and webinstaller-sign
// against a test PKI, then tampered with in the ways an attacker or a broken download would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "install/signature/byte_source.h"
#include "install/signature/file_signature.h"
#include "install/signature/trust_result.h"
#include "install/signature/verify_embedded_signature.h"
#include "install/support/countersign.h"
#include "install/support/pe_builder.h"
#include "install/support/signing_kit.h"
#include "log/log_setup.h"
#include "test_support/temp_dir.h"

namespace {

using signature::TrustResult;
namespace code = signature::code;

// Signs generated images and scripts with test identities, runs the signature check and compares
// the exact message, or the "Error is" text built here for results worded by number alone. The
// fixture names the trusted root in an environment variable, and its signing helpers return bytes,
// so a case can alter them before writing the file to be judged. The tables cover who signed and
// when, which bytes changed, and how the certificate table or the appended trailer is built. The
// remaining tests cover unreadable files, the log line, open descriptors and pinned publishers.
std::string hex(std::uint32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "Error is: 0x%x.", value);
  return text;
}

// Bytes in memory that also give the SHA-256 state of any prefix, as a download that hashed
// the file while it arrived does.
class StateGivingSource final : public signature::ByteSource {
 public:
  explicit StateGivingSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  // Reads everything asked for or fails. The offset is tested first so that the subtraction cannot
  // wrap, and the length is compared with what remains because offset + length could overflow.
  // With 100 bytes, offset 90 and length 20 fail, since only 10 remain.
  bool readAt(std::uint64_t offset, void* buffer, std::size_t length) override {
    if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
    std::memcpy(buffer, bytes_.data() + offset, length);
    return true;
  }
  // Hashes the first end bytes and returns the context without finalising it, so the caller can
  // add more data or finish it. Hashing up to the full size is allowed; going past it gives null.
  signature::MdCtxPtr sha256StateAt(std::uint64_t end) override {
    // Set before anything can fail, so it records the request and not its success.
    asked_ = true;
    signature::MdCtxPtr state(EVP_MD_CTX_new());
    if (!state || end > bytes_.size() ||
        EVP_DigestInit_ex(state.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(state.get(), bytes_.data(), end) != 1) {
      return nullptr;
    }
    return state;
  }
  // Shows that the check really took the digest state from here.
  bool asked() const { return asked_; }

 private:
  std::string bytes_;
  bool asked_ = false;
};

class SignatureTest : public ::testing::Test {
 protected:
  // A reference to a shared kit, so the tests work with the same keys and certificates. It has to
  // stand above trust, which asks it for the trust file.
  testkit::SigningKit& kit = testkit::SigningKit::instance();
  testsupport::ScopedEnv trust{"WEBINSTALLER_CODESIGN_CA_FILE", kit.trustFile()};
  testsupport::TempDir work;

  std::string file(const std::string& name) const { return work.path() + "/" + name; }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The path comes
  // back even when the write failed.
  std::string write(const std::string& name, const std::string& bytes) const {
    EXPECT_TRUE(testkit::writeFile(file(name), bytes));
    return file(name);
  }
  std::string read(const std::string& path) const { return testkit::readFile(path); }

  // Goes through the check and its wording, so comparing the text covers both.
  std::string message(const std::string& path) const {
    return signature::trustResultMessage(signature::verifyFileSignature(path), path);
  }

  // A generated image signed by the test vendor.
  std::string signedImage(const testpe::PeShape& shape = {}, const std::string& identity = "leaf",
                          const std::vector<std::string>& extra = {}) const {
    const std::string unsignedPath = write("unsigned.exe", testpe::buildPe(shape));
    const std::string out = file("signed.exe");
    // The names are reused within a test, so the old output goes first: a failed signing must not
    // leave an earlier image to be read as the new one.
    std::filesystem::remove(out);
    EXPECT_TRUE(kit.signPe(unsignedPath, out, identity, extra));
    return read(out);
  }

  // The counterpart of signedImage for files that are not PE images. The signature is appended to
  // the content.
  std::string signedNative(const std::string& content = "#!/bin/sh\necho installing\n",
                           const std::string& identity = "leaf") const {
    const std::string in = write("native.run", content);
    const std::string out = file("native.signed.run");
    std::filesystem::remove(out);
    EXPECT_TRUE(kit.signNative(in, out, identity));
    return read(out);
  }
};

// The answer when the check finds no signature at all.
std::string notSigned(const std::string& path) {
  return "The file \"" + path + "\" is not signed.";
}
// The answer when there is a signature, or a reference to one, but its structure is refused.
std::string unknownError(const std::string& path) {
  return "An unknown error occurred trying to verify the signature of the \"" + path + "\" file.";
}
std::string verified(const std::string& path) {
  return "The file \"" + path + "\" is signed and the signature was verified.";
}

TEST_F(SignatureTest, SignedImagesVerifyAndBadSignersAreRefused) {
  // 200 days back is 17280000 seconds. leaf_expired was still valid at that time and is not valid
  // now.
  const std::string past = std::to_string(std::time(nullptr) - 200L * 86400);
  struct Case {
    const char* what;
    testpe::PeShape shape;
    std::string identity;
    std::vector<std::string> signArgs;
    std::string expected;  // "" for verified
  };
  // Both expired rows are signed with the same past time. The signer's own claim does not help,
  // whereas a timestamp from a trusted authority does. The SHA-1 and MD5 rows are refused for the
  // algorithm although their signers are accepted in other rows.
  const std::vector<Case> cases = {
      {"PE32, SHA-256", {}, "leaf", {"-h", "sha256"}, ""},
      {"PE32+, SHA-384", {true, 3}, "leaf", {"-h", "sha384"}, ""},
      {"PE32, SHA-512", {}, "leaf", {"-h", "sha512"}, ""},
      {"root not in the store",
       {},
       "leaf_unknown_root",
       {},
       "The signature is present, but not trusted."},
      {"root rejected for code signing",
       {},
       "leaf_distrusted",
       {},
       "The signature is present, but specifically disallowed."},
      {"leaf revoked by the CRL", {}, "leaf_revoked", {}, hex(code::CERT_E_REVOKED)},
      {"leaf for servers only", {}, "leaf_server_eku", {}, hex(code::CERT_E_WRONG_USAGE)},
      {"leaf without extended key usage", {}, "leaf_no_eku", {}, hex(code::CERT_E_WRONG_USAGE)},
      {"intermediate excluding code signing",
       {},
       "leaf_under_server_ca",
       {},
       hex(code::CERT_E_WRONG_USAGE)},
      {"expired leaf, no timestamp",
       {},
       "leaf_expired",
       {"-time", past},
       hex(code::CERT_E_EXPIRED)},
      {"expired leaf, timestamped while valid",
       {},
       "leaf_expired",
       {"-time", past, "-TSA-certs", kit.path("tsa_chain.pem"), "-TSA-key", kit.keyFile("tsa"),
        "-TSA-time", past},
       ""},
      {"SHA-1 image digest", {}, "leaf", {"-h", "sha1"}, hex(code::NTE_BAD_ALGID)},
      {"RSA signer", {}, "leaf_rsa", {"-h", "sha256"}, ""},
      {"MD5 image digest", {}, "leaf_rsa", {"-h", "md5"}, hex(code::NTE_BAD_ALGID)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("case.exe", signedImage(c.shape, c.identity, c.signArgs));
    const TrustResult result = signature::verifyFileSignature(path);
    // The flag and the text are checked separately, so the two cannot disagree unnoticed.
    EXPECT_EQ(result.verified(), c.expected.empty()) << result.detail;
    EXPECT_EQ(signature::trustResultMessage(result, path),
              c.expected.empty() ? verified(path) : c.expected)
        << result.detail;
  }
}

// Same signer and times as the timestamped row that verifies above, with only the authority
// changed. The bad timestamp is not an error in itself: it is dropped, and the expired certificate
// is then judged as if there were none.
TEST_F(SignatureTest, ATimestampFromAnUntrustedAuthorityIsIgnored) {
  const std::string past = std::to_string(std::time(nullptr) - 200L * 86400);
  // An authority under a root the store does not hold vouches for nothing.
  const std::string path = write(
      "case.exe", signedImage({}, "leaf_expired",
                              {"-time", past, "-TSA-certs", kit.certFile("tsa_unknown_root"),
                               "-TSA-key", kit.keyFile("tsa_unknown_root"), "-TSA-time", past}));
  EXPECT_EQ(message(path), hex(code::CERT_E_EXPIRED));
}

// Here the signing time comes from a countersignature added to an image that is already signed.
// When it does not count, the result is the same expiry error as without one.
TEST_F(SignatureTest, ACountersignatureVouchesForTheSigningTime) {
  const std::time_t past = std::time(nullptr) - 200L * 86400;
  // Signed once. Each row adds its own countersignature to these bytes.
  const std::string expiredSigner =
      signedImage({}, "leaf_expired", {"-time", std::to_string(past)});
  struct Case {
    const char* what;
    std::string authority;
    // When set, the countersignature is made over some other signature, so even a trusted
    // authority says nothing about this one.
    bool wrongImprint;
    bool verifies;
  };
  const std::vector<Case> cases = {
      {"by the timestamping authority", "tsa", false, true},
      {"over a different signature", "tsa", true, false},
      {"by a signer without timestamping usage", "leaf", false, false},
      {"by an authority under an unknown root", "tsa_unknown_root", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string image = testpe::addCountersignature(
        expiredSigner, kit.certFile(c.authority), kit.keyFile(c.authority), past, c.wrongImprint);
    // The helper returns an empty string on failure, so stop before judging an empty file.
    ASSERT_FALSE(image.empty());
    const std::string path = write("countersigned.exe", image);
    EXPECT_EQ(message(path), c.verifies ? verified(path) : hex(code::CERT_E_EXPIRED));
  }
}

TEST_F(SignatureTest, CompilerBuiltImageVerifiesAndTamperingIsCaught) {
  const std::string image = testkit::SigningKit::mingwImage();
  if (image.empty()) GTEST_SKIP() << "x86_64-w64-mingw32-gcc was not available at build time";
  const std::string unsignedPath = file("hello.exe");
  std::filesystem::copy_file(image, unsignedPath);
  EXPECT_EQ(message(unsignedPath), notSigned(unsignedPath));
  const std::string signedPath = file("hello.signed.exe");
  ASSERT_TRUE(kit.signPe(unsignedPath, signedPath, "leaf"));
  EXPECT_EQ(message(signedPath), verified(signedPath));

  std::string bytes = read(signedPath);
  // 16 bytes into the first section's data, which is digested. The XOR flips one bit, so the byte
  // is certain to change.
  const std::size_t code = testpe::peFields(bytes).firstSectionOffset + 16;
  bytes[code] = static_cast<char>(bytes[code] ^ 0x01);
  const std::string tampered = write("hello.tampered.exe", bytes);
  // The local variable named code does not get in the way: a name in front of :: is looked up
  // among namespaces and types, not variables.
  EXPECT_EQ(message(tampered), hex(code::TRUST_E_BAD_DIGEST));
}

// The digest leaves out the checksum, the security directory entry and the certificate table. The
// rows touch one byte each, close to those limits, to show that nothing else is left out by
// mistake.
TEST_F(SignatureTest, ChangesOutsideTheSkippedFieldsBreakTheDigest) {
  const std::string good = signedImage();
  const testpe::PeFields fields = testpe::peFields(good);
  struct Case {
    const char* what;
    std::size_t offset;
    bool stillVerified;
  };
  // The security entry holds the table's offset in the file, not an address in memory, so the byte
  // one before it is the last one ahead of the table.
  const std::vector<Case> cases = {
      {"DOS stub", 0x30, false},
      {"section data", fields.firstSectionOffset + 5, false},
      {"last byte before the table", testpe::readLe32(good, fields.securityEntryOffset) - 1, false},
      {"checksum field (not digested)", fields.checksumOffset, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy for each row, so that changes do not add up.
    std::string bytes = good;
    bytes[c.offset] = static_cast<char>(bytes[c.offset] ^ 0x40);
    const std::string path = write("tampered.exe", bytes);
    EXPECT_EQ(message(path), c.stillVerified ? verified(path) : hex(code::TRUST_E_BAD_DIGEST));
  }
}

// The signature is the genuine one in each row; only what surrounds it changes. The table itself
// is not digested, so extra bytes there would not show up as a bad digest. They are refused as a
// malformed table instead, with the unknown-error text.
TEST_F(SignatureTest, CertificateTableMustHoldOnlyTheSignatureAndZeroPadding) {
  const std::string good = signedImage();
  const std::string der = testpe::extractSignature(good);
  ASSERT_FALSE(der.empty());
  // Fills the signature up to a multiple of eight: 1234 bytes leave a remainder of 2 and need 6
  // more. The outer remainder turns 8 into 0 for a length that already fits.
  const std::size_t pad = (8 - der.size() % 8) % 8;
  struct Case {
    const char* what;
    std::string image;
    bool verifies;
  };
  const std::vector<Case> cases = {
      {"rewrapped with zero padding", testpe::rewrapSignature(good, der, std::string(pad, '\0')),
       true},
      {"rewrapped with a whole zero quadword more",
       testpe::rewrapSignature(good, der, std::string(pad + 8, '\0')), true},
      {"non-zero padding", testpe::rewrapSignature(good, der, std::string(pad, '\0') + "ZZZZZZZZ"),
       false},
      {"data after the table", good + "appended payload", false},
      {"data after the table, padded to a quadword",
       testpe::rewrapSignature(good, der, std::string(pad, '\0'), "EXTRA123"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("case.exe", c.image);
    EXPECT_EQ(message(path), c.verifies ? verified(path) : unknownError(path));
  }
}

// Two answers have to be kept apart. A file too short for its headers, or one that names no table,
// is not signed. A file whose headers point to a table that cannot be used gives the unknown
// error.
TEST_F(SignatureTest, MalformedImagesFailWithTheRightMessage) {
  const std::string good = signedImage();
  const testpe::PeFields fields = testpe::peFields(good);
  const std::uint32_t tableOffset = testpe::readLe32(good, fields.securityEntryOffset);
  // The entry is two four-byte little-endian fields, the offset first and the size after it.
  auto withEntry = [&](std::uint32_t offset, std::uint32_t size) {
    std::string bytes = good;
    testpe::writeLe32(bytes, fields.securityEntryOffset, offset);
    testpe::writeLe32(bytes, fields.securityEntryOffset + 4, size);
    return bytes;
  };
  // Wraps the bytes in a correctly padded table, so the content is the only thing wrong.
  auto garbage = [&](const std::string& der) {
    return testpe::rewrapSignature(good, der, std::string((8 - der.size() % 8) % 8, '\0'));
  };
  testpe::PeShape gapped;
  // 512 bytes that belong to no section. The image is signed with the gap in place, so the refusal
  // is about the layout and not about a later change.
  gapped.gapAfterFirstSection = 0x200;

  enum Expect { kNotSigned, kUnknown };
  struct Case {
    const char* what;
    std::string image;
    Expect expect;
  };
  // In the wrapping row 0xFFFFFFF8 + 0x10 comes to 8 in 32 bits, which would seem to lie inside
  // the file, so the end has to be computed in a wider type. The DER row is a well-formed SEQUENCE
  // of the integers 5 and 7, which parses but is no PKCS #7.
  const std::vector<Case> cases = {
      {"unsigned image", testpe::buildPe({}), kNotSigned},
      {"cut inside the headers", good.substr(0, 100), kNotSigned},
      {"only \"MZ\"", "MZ", kNotSigned},
      {"cut inside the certificate table", good.substr(0, tableOffset + 40), kUnknown},
      {"table beyond the end of the file",
       withEntry(static_cast<std::uint32_t>(good.size()) + 64, 64), kUnknown},
      {"table overlapping the headers",
       withEntry(0x40, static_cast<std::uint32_t>(good.size()) - 0x40), kUnknown},
      {"table longer than the file", withEntry(tableOffset, 0x7FFFFFF0), kUnknown},
      {"table offset wrapping around", withEntry(0xFFFFFFF8, 0x10), kUnknown},
      {"garbage instead of PKCS #7", garbage(std::string(40, '\x17')), kUnknown},
      {"DER, but not PKCS #7", garbage(std::string("\x30\x06\x02\x01\x05\x02\x01\x07", 8)),
       kUnknown},
      {"gap between sections", signedImage(gapped), kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("case.exe", c.image);
    const TrustResult result = signature::verifyFileSignature(path);
    EXPECT_FALSE(result.verified());
    EXPECT_EQ(signature::trustResultMessage(result, path),
              c.expect == kNotSigned ? notSigned(path) : unknownError(path))
        << result.detail;
  }
}

TEST_F(SignatureTest, NativeInstallersCarryAnAppendedSignature) {
  const std::string good = signedNative();
  // Counted from the start of these 40 bytes, offset 2 is the id type, 5 is a reserved byte, and 8
  // to 11 are the signature length with the highest byte first.
  const std::size_t tail = 40;  // trailer + magic
  // Counts from the end of the file: tail - 2 is 38 bytes back, which is offset 2 of the trailer.
  auto modified = [&](std::size_t fromEnd, char value) {
    std::string bytes = good;
    bytes[bytes.size() - fromEnd] = value;
    return bytes;
  };
  // Counts from the start, unlike modified, and flips a bit so that the byte is sure to differ.
  auto flipped = [&](std::size_t offset) {
    std::string bytes = good;
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x20);
    return bytes;
  };
  // Lowers the last byte of the length by one, so the signature is taken to start one byte too
  // late.
  std::string shorterLength = good;
  shorterLength[good.size() - tail + 11] =
      static_cast<char>(shorterLength[good.size() - tail + 11] - 1);

  struct Case {
    const char* what;
    std::string bytes;
    // A further mark, "x", asks only that the file is refused. Anything else is the full message,
    // so the marks have to be tested first below.
    std::string expected;  // "" for verified, "-" for not signed, "?" for unknown error
  };
  // Damage to the magic, a lost last byte or text added behind it all hide the signature, so the
  // file counts as not signed. Once the magic is found, a bad trailer field is an error instead.
  const std::vector<Case> cases = {
      {"as signed", good, ""},
      {"one byte of the script changed", flipped(3), hex(code::TRUST_E_BAD_DIGEST)},
      {"a byte inside the signature changed", flipped(good.size() - tail - 20), "x"},
      {"magic damaged", modified(2, 'X'), "-"},
      {"last byte cut off", good.substr(0, good.size() - 1), "-"},
      {"cut to the signed part", good.substr(0, 27), "-"},
      {"signature length past the start", modified(tail - 8, '\x7F'), "?"},
      {"signature length one short", shorterLength, "?"},
      {"id type not PKCS #7", modified(tail - 2, '\x01'), "?"},
      {"reserved field set", modified(tail - 5, '\x01'), "?"},
      {"data appended after signing", good + "tail", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("case.run", c.bytes);
    const TrustResult result = signature::verifyFileSignature(path);
    const std::string text = signature::trustResultMessage(result, path);
    if (c.expected.empty()) {
      EXPECT_EQ(text, verified(path)) << result.detail;
    } else if (c.expected == "-") {
      EXPECT_EQ(text, notSigned(path)) << result.detail;
    } else if (c.expected == "?") {
      EXPECT_EQ(text, unknownError(path)) << result.detail;
    } else if (c.expected == "x") {
      EXPECT_FALSE(result.verified());  // which check trips depends on the byte hit
    } else {
      EXPECT_EQ(text, c.expected) << result.detail;
    }
    // Given the signed part's digest state instead of reading it: the same answer.
    StateGivingSource given(c.bytes);
    // This call works on a source and not on a path, so the trust store is passed in. The message
    // below names the same path, which lets the two texts be compared directly.
    const TrustResult viaState = signature::verifySignature(given, signature::TrustStore::load());
    EXPECT_EQ(signature::trustResultMessage(viaState, path), text) << viaState.detail;
    // Required only of the file that verifies. A file refused for its trailer can be turned away
    // before a digest is needed.
    if (c.expected.empty()) {
      EXPECT_TRUE(given.asked());
    }
  }
}

TEST_F(SignatureTest, NativeSignersAreJudgedLikeAuthenticodeSigners) {
  // The literal is split after \x7F because a hex escape takes every hex digit that follows, and
  // the E of ELF is one. The length 7 covers both pieces.
  const std::string elfLike = std::string(
                                  "\x7F"
                                  "ELF\x02\x01\x01",
                                  7) +
                              std::string(300, '\x01');
  struct Case {
    const char* what;
    std::string identity;
    std::string expected;
  };
  // The same identities give the same messages in the table for PE images, so the form of the
  // signature does not change how its signer is judged.
  const std::vector<Case> cases = {
      {"test vendor", "leaf", ""},
      {"signer under an unknown root", "leaf_unknown_root",
       "The signature is present, but not trusted."},
      {"revoked signer", "leaf_revoked", hex(code::CERT_E_REVOKED)},
      {"intermediate excluding code signing", "leaf_under_server_ca",
       hex(code::CERT_E_WRONG_USAGE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("native.bin", signedNative(elfLike, c.identity));
    EXPECT_EQ(message(path), c.expected.empty() ? verified(path) : c.expected);
  }
}

TEST_F(SignatureTest, FilesThatCannotBeReadFailWithoutHanging) {
  // Opening a pipe for reading normally waits for a writer, and none ever comes here, so the check
  // must refuse it without blocking.
  const std::string fifo = file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string empty = write("empty.exe", "");
  const std::string text = write("readme.txt", std::string(100, 'a'));
  // Sparse: huge on paper, nothing on disk.
  const std::string huge = file("huge.bin");
  {
    std::ofstream out(huge, std::ios::binary);
    // Makes the file start like a PE image, so it is judged as one. The other huge file has no
    // such start.
    out.write("MZ", 2);
  }
  // 5368709120 bytes, more than 32 bits can count. The ull suffix keeps the shift from overflowing
  // an int. The stream above is closed by then, so no buffered write follows the resize.
  std::filesystem::resize_file(huge, 5ull << 30);
  const std::string hugeText = file("huge.txt");
  { std::ofstream out(hugeText, std::ios::binary); }
  std::filesystem::resize_file(hugeText, 5ull << 30);

  struct Case {
    std::string path;
    std::string expected;
  };
  // A missing file, a directory and a pipe report an access error. Files that can be read but
  // carry no signature, the empty one included, count as not signed.
  const std::vector<Case> cases = {
      {file("missing.exe"), hex(code::kFileNotFound)},
      {work.path(), hex(code::kAccessDenied)},
      {fifo, hex(code::kAccessDenied)},
      {empty, notSigned(empty)},
      {text, notSigned(text)},
      {huge, notSigned(huge)},
      {hugeText, notSigned(hugeText)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(message(c.path), c.expected);
  }
}

TEST_F(SignatureTest, WritesTheResultLineAndReturnsTrueOnlyWhenVerified) {
  const std::string log = file("verify.log");
  // Has to come before the checks, whose result lines are read back below.
  logsetup::configureLogging(log, false);
  const std::string unsignedPath = write("plain.exe", testpe::buildPe({}));
  const std::string signedPath = write("good.exe", signedImage());

  EXPECT_FALSE(FuntionImpl::VerifyEmbeddedSignature(unsignedPath));
  EXPECT_TRUE(FuntionImpl::VerifyEmbeddedSignature(signedPath));
  const std::string lines = read(log);
  // -2146762496 is 0x800b0100, the number of TRUST_E_NOSIGNATURE, printed as a signed 32-bit
  // value.
  EXPECT_NE(
      lines.find(" VerifyEmbeddedSignature result is -2146762496, " + notSigned(unsignedPath)),
      std::string::npos)
      << lines;
  EXPECT_NE(lines.find(" VerifyEmbeddedSignature result is 0, " + verified(signedPath)),
            std::string::npos)
      << lines;
}

// The flow checks the file it opened: swapping the file under its name afterwards changes
// neither the result nor the name the log line gives.
TEST_F(SignatureTest, AnOpenFileIsCheckedByItsBytesNotByItsName) {
  const std::string log = file("open.log");
  logsetup::configureLogging(log, false);
  const std::string path = write("setup.exe", signedImage());
  // Opened before the swap. The descriptor stays with this file whatever the name refers to later.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Written beside the original and then renamed over it. Writing to the path itself would empty
  // the very file the descriptor has open.
  write("setup.exe.new", testpe::buildPe({}));
  std::filesystem::rename(path + ".new", path);
  // The path given with the descriptor serves only for the wording. The next call goes by name and
  // meets the unsigned replacement.
  EXPECT_TRUE(FuntionImpl::VerifyEmbeddedSignature(fd, path));
  EXPECT_FALSE(FuntionImpl::VerifyEmbeddedSignature(path));
  ::close(fd);
  // An invalid descriptor fails even with a valid path beside it, and is logged as -2147024894,
  // which is 0x80070002, file not found.
  EXPECT_FALSE(FuntionImpl::VerifyEmbeddedSignature(-1, path));
  const std::string lines = read(log);
  EXPECT_NE(lines.find(" VerifyEmbeddedSignature result is 0, " + verified(path)),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find(" VerifyEmbeddedSignature result is -2147024894, "), std::string::npos)
      << lines;
}

TEST_F(SignatureTest, WithoutTheTestRootNothingVerifies) {
  // Signed while the fixture's setting still holds, so the file is the same one that verifies in
  // other tests.
  const std::string path = write("good.exe", signedImage());
  testsupport::ScopedEnv noExtraRoot("WEBINSTALLER_CODESIGN_CA_FILE", "");
  EXPECT_EQ(message(path), "The signature is present, but not trusted.");
  // Set on top of the setting above. A CA file that cannot be read adds no root, and the answer
  // stays the same as without one.
  testsupport::ScopedEnv unreadable("WEBINSTALLER_CODESIGN_CA_FILE", file("no-such-ca.pem"));
  EXPECT_EQ(message(path), "The signature is present, but not trusted.");
}

// A pin narrows trust and does not replace it. It is met by the signer's own certificate or by the
// CA that issued it, and one match in a list is enough.
TEST_F(SignatureTest, APinnedPublisherRefusesEveryOtherSigner) {
  const std::string vendor = kit.fingerprint("leaf", true);
  const std::string root = kit.fingerprint("root");
  const std::string stranger = kit.fingerprint("leaf_unknown_root");
  // An empty fingerprint would turn the vendor rows into rows without a pin.
  ASSERT_FALSE(vendor.empty());
  struct Case {
    const char* what;
    std::string pin;
    std::string identity;
    bool verifies;
  };
  // Text that is no complete fingerprint still counts as a pin. It matches nobody, so a mistyped
  // setting refuses every signer instead of letting all of them in.
  const std::vector<Case> cases = {
      {"no pin: any trusted signer", "", "leaf_rsa", true},
      {"the vendor's certificate", vendor, "leaf", true},
      {"another signer under the same trusted root", vendor, "leaf_rsa", false},
      {"the issuing CA pinned: its signers", root, "leaf_rsa", true},
      {"one of several, comma and space separated", stranger + ", " + vendor, "leaf", true},
      {"a pin for someone else only", stranger, "leaf", false},
      {"text that is no fingerprint", "not-a-fingerprint", "leaf", false},
      {"a fingerprint cut short", vendor.substr(0, 20), "leaf", false},
  };
  // Both forms of signature go through the same rows, since the pin concerns the signer and not
  // the file format.
  for (const bool native : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (native ? " (native)" : " (PE)"));
      // Lives for one pass of the loop, so a pin does not reach the next row.
      testsupport::ScopedEnv pin("WEBINSTALLER_PUBLISHER_SHA256", c.pin);
      const std::string path =
          native ? write("pinned.run", signedNative("#!/bin/sh\necho hi\n", c.identity))
                 : write("pinned.exe", signedImage({}, c.identity));
      const TrustResult result = signature::verifyFileSignature(path);
      EXPECT_EQ(result.verified(), c.verifies) << result.detail;
      if (!c.verifies) {
        // Refused like any signature that is not trusted.
        EXPECT_EQ(signature::trustResultMessage(result, path),
                  "The signature is present, but not trusted.");
      }
    }
  }
}

}  // namespace
