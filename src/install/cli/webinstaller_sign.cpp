// webinstaller-sign: appends a detached CMS signature to a native installer in the kernel
// module format, so that webinstaller-verify and the installer accept it.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "install/signature/appended_signature.h"
#include "install/signature/byte_source.h"
#include "install/signature/openssl_handles.h"
#include "install/signature/trust_store.h"
#include "platform/files.h"
#include "platform/open_file.h"

namespace {

using namespace signature;

using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY_free>>;

// Kept apart from 1, which fail() returns, so a calling script can tell a wrong command line from
// a file, key or signing problem.
constexpr int kUsage = 64;

// The key, certificate, input and output are required and checked in parseOptions. An empty chain
// means no extra certificates, and the digest stays sha256 unless the option replaces it.
struct Options {
  std::string key;
  std::string cert;
  std::string chain;
  std::string digest = "sha256";
  std::string input;
  std::string output;
};

void printUsage() {
  std::fprintf(stderr,
               "usage: webinstaller-sign --key KEY.pem --cert CERT.pem [--chain CHAIN.pem]\n"
               "                         [--digest sha256|sha384|sha512] INPUT OUTPUT\n"
               "Writes OUTPUT: INPUT, a detached CMS signature over it made with KEY and CERT\n"
               "(CERT must allow code signing; CHAIN adds intermediate CA certificates), the\n"
               "signature trailer and \"~Module signature appended~\\n\".\n");
}

// Options and file names may come in any order, and a repeated option keeps its last value.
// Exactly two arguments must remain as files, INPUT first, so "--key k.pem --cert c.pem a b" signs
// a into b.
bool parseOptions(int argc, char** argv, Options& options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the option and moves i past it, so the loop doesn't see it again as
    // a file name. It answers false when the option is the last argument.
    auto value = [&](std::string& target) {
      if (i + 1 >= argc) return false;
      target = argv[++i];
      return true;
    };
    if (arg == "--key") {
      if (!value(options.key)) return false;
    } else if (arg == "--cert") {
      if (!value(options.cert)) return false;
    } else if (arg == "--chain") {
      if (!value(options.chain)) return false;
    } else if (arg == "--digest") {
      if (!value(options.digest)) return false;
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2 || options.key.empty() || options.cert.empty()) return false;
  options.input = positional[0];
  options.output = positional[1];
  return true;
}

// Prints the message and then empties OpenSSL's error queue, oldest entry first, to show the
// cause. It returns the exit status, so main can leave with "return fail(...)".
int fail(const std::string& message) {
  std::fprintf(stderr, "webinstaller-sign: %s\n", message.c_str());
  unsigned long error = 0;
  while ((error = ERR_get_error()) != 0) {
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    std::fprintf(stderr, "  %s\n", text);
  }
  return 1;
}

// Copies input, then the signature and trailer, into a temporary file renamed to output.
bool writeSignedFile(const Options& options, const std::vector<unsigned char>& der) {
  // The temporary file sits beside the output, on the same file system, as rename needs. A
  // half-written result never appears under the output name.
  const std::string temporary = options.output + ".signing";
  int error = 0;
  platform::UniqueFd out =
      platform::createForWriting(temporary, 0755, platform::SymbolicLinks::follow, error);
  if (!out) return false;
  const platform::UniqueFd in =
      platform::openForReading(options.input, platform::SymbolicLinks::follow, error);
  bool ok = in.valid();
  std::vector<unsigned char> block(1 << 20);
  std::uint64_t offset = 0;
  while (ok) {
    const std::int64_t got = platform::readAt(in.get(), offset, block.data(), block.size());
    // Zero is the end of the input and a negative count is a read error. Only the first leaves ok
    // true, so a partly read input is not signed off as complete.
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    offset += static_cast<std::uint64_t>(got);
    ok = platform::writeFully(out.get(), block.data(), static_cast<std::size_t>(got));
  }
  // The trailer depends on the size of the DER signature and comes after it. The file therefore
  // reads as input, signature, trailer.
  const std::string trailer = appendedSignatureTrailer(static_cast<std::uint32_t>(der.size()));
  ok = ok && platform::writeFully(out.get(), der.data(), der.size()) &&
       platform::writeFully(out.get(), trailer.data(), trailer.size()) &&
       platform::syncToDisk(out.get());
  // The close comes first in the expression so that it runs even after an earlier failure, and its
  // own error still prevents the rename.
  ok = platform::closeReportingErrors(out) && ok;
  if (ok) ok = std::rename(temporary.c_str(), options.output.c_str()) == 0;
  // Any failure from the copy to the rename removes the temporary file. An existing output is then
  // left as it was.
  if (!ok) platform::deleteFile(temporary);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    printUsage();
    return kUsage;
  }
  if (options.input == options.output) return fail("OUTPUT must differ from INPUT");

  const EVP_MD* md = EVP_get_digestbyname(options.digest.c_str());
  // The digest is judged by its length: sha1 with 20 bytes is refused, sha256 with 32 passes. An
  // unknown name gives a null md and must be caught before the size is asked for.
  if (md == nullptr || EVP_MD_get_size(md) < 32) {
    return fail("digest must be sha256, sha384 or sha512");
  }

  {
    // The inner block closes the input before signing starts. Any status other than NoSignature
    // refuses the file, so a second signature is never put on top of a first.
    TrustResult openResult;
    FileByteSource input;
    if (!input.open(options.input, openResult)) return fail("cannot read " + options.input);
    AppendedLayout layout;
    std::string detail;
    if (parseAppendedSignature(input, layout, detail) != AppendedStatus::NoSignature) {
      return fail(options.input + " already ends with a signature");
    }
  }

  BioPtr keyBio(BIO_new_file(options.key.c_str(), "r"));
  EvpPkeyPtr key(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr)
                        : nullptr);
  if (!key) return fail("cannot read the private key " + options.key);
  BioPtr certBio(BIO_new_file(options.cert.c_str(), "r"));
  X509Ptr cert(certBio ? PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!cert) return fail("cannot read the certificate " + options.cert);
  // A mismatched pair would still yield a signature, but one that the embedded certificate cannot
  // confirm, so it is stopped here.
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    return fail("the key does not belong to the certificate");
  }
  if (!hasExtendedKeyUsage(cert.get(), NID_code_sign, false)) {
    return fail("the certificate does not allow code signing (extended key usage)");
  }
  X509StackPtr chain(sk_X509_new_null());
  if (!options.chain.empty()) {
    BioPtr chainBio(BIO_new_file(options.chain.c_str(), "r"));
    if (!chainBio) return fail("cannot read the chain " + options.chain);
    while (X509* extra = PEM_read_bio_X509(chainBio.get(), nullptr, nullptr, nullptr)) {
      sk_X509_push(chain.get(), extra);
    }
    // The loop ends when no further certificate can be read, which leaves an error in OpenSSL's
    // queue. Without this call a later fail() would print it as if it were the cause.
    ERR_clear_error();
  }

  // CMS_PARTIAL keeps the structure open so that the signer can be added with the chosen digest
  // before CMS_final. CMS_BINARY stops line-end translation, which would change the bytes being
  // signed, and CMS_DETACHED leaves the content out of the signature.
  const int flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
  CmsPtr cms(CMS_sign(nullptr, nullptr, chain.get(), nullptr, flags));
  // With CMS_NOATTR there are no signed attributes, so the signature covers the digest of the
  // content directly.
  if (!cms ||
      CMS_add1_signer(cms.get(), cert.get(), key.get(), md, flags | CMS_NOATTR) == nullptr) {
    return fail("cannot set up the signature");
  }
  BioPtr content(BIO_new_file(options.input.c_str(), "rb"));
  if (!content || CMS_final(cms.get(), content.get(), nullptr, CMS_DETACHED | CMS_BINARY) != 1) {
    return fail("cannot sign " + options.input);
  }
  unsigned char* encoded = nullptr;
  // With a null pointer passed in, i2d allocates the buffer itself. encodedOwner takes it over,
  // and der is a copy that writeSignedFile can use.
  const int length = i2d_CMS_ContentInfo(cms.get(), &encoded);
  if (length <= 0) return fail("cannot encode the signature");
  OpenSslBytesPtr encodedOwner(encoded);
  const std::vector<unsigned char> der(encoded, encoded + length);

  if (!writeSignedFile(options, der)) return fail("cannot write " + options.output);
  std::printf("signed %s -> %s (%d-byte signature)\n", options.input.c_str(),
              options.output.c_str(), length);
  return 0;
}
