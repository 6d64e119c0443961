/*
 * Creates the test certificates once per process and signs files with them through external tools.
 * The constructor issues each identity from one of several roots, writes certificates and keys to
 * disk, and builds the trust file that decides which roots count. Signing and fingerprint calls
 * then find an identity's files by its name alone, so a name must be one the constructor saved.
 */
#include "install/support/signing_kit.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>

#include "install/support/test_pki.h"
#include "install/support/tools.h"

namespace testkit {

SigningKit& SigningKit::instance() {
  // Built on the first call, so the certificates are made once and then shared by every test in
  // the process.
  static SigningKit kit;
  return kit;
}

std::string SigningKit::certFile(const std::string& identity) const {
  return path(identity + ".pem");
}
std::string SigningKit::keyFile(const std::string& identity) const {
  return path(identity + ".key");
}
// Upper-case SHA-256 of the certificate: 64 characters, or 95 with colons. Returns an empty string
// when the file cannot be opened or parsed.
std::string SigningKit::fingerprint(const std::string& identity, bool withColons) const {
  FILE* in = std::fopen(certFile(identity).c_str(), "r");
  if (in == nullptr) return {};
  X509* certificate = PEM_read_X509(in, nullptr, nullptr, nullptr);
  std::fclose(in);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The null test comes first so that a failed parse skips the digest; X509_free accepts null, so
  // one cleanup covers both outcomes.
  const bool made =
      certificate != nullptr && X509_digest(certificate, EVP_sha256(), digest, &length) == 1;
  X509_free(certificate);
  if (!made) return {};
  std::string text;
  char byte[4];
  for (unsigned int i = 0; i < length; ++i) {
    if (withColons && i > 0) text += ':';
    std::snprintf(byte, sizeof byte, "%02X", digest[i]);
    text += byte;
  }
  return text;
}

std::string SigningKit::chainFile(const std::string& identity) const {
  // An empty result means that no intermediate is needed, and the signing calls then leave out the
  // chain option.
  auto found = chains_.find(identity);
  return found == chains_.end() ? std::string() : found->second;
}

SigningKit::SigningKit() {
  using testpki::CertRequest;
  using testpki::Identity;
  using testpki::makeIdentity;
  // File names come from certFile and keyFile, the same functions used later for lookup, so the
  // two cannot drift apart.
  auto save = [this](const std::string& name, const Identity& id) {
    testpki::writeFile(certFile(name), testpki::certPem(id.cert.get()));
    testpki::writeFile(keyFile(name), testpki::keyPem(id.key.get()));
  };

  // Three roots for three outcomes: the first goes into the trust file as trusted, the second is
  // left out of it, and the third is entered as rejected for code signing.
  Identity root = makeIdentity({"Test Code Signing Root", true, "", "", -1000, 3650}, nullptr);
  Identity unknownRoot = makeIdentity({"Unknown Root", true, "", "", -1000, 3650}, nullptr);
  Identity distrustedRoot = makeIdentity({"Distrusted Root", true, "", "", -1000, 3650}, nullptr);
  // Limited to server authentication, so a code-signing leaf below it has the right usage itself
  // but an issuer that does not allow it.
  Identity serverCa =
      makeIdentity({"Server-only Intermediate", true, "serverAuth", "", -1000, 3650}, &root);

  const std::string codeSigning = "codeSigning";
  save("root", root);
  save("leaf", makeIdentity({"Test Vendor", false, codeSigning}, &root));
  CertRequest rsaLeaf{"RSA Vendor", false, codeSigning};
  rsaLeaf.rsa = true;
  save("leaf_rsa", makeIdentity(rsaLeaf, &root));
  save("tsa_unknown_root", makeIdentity({"Stranger Timestamps", false, "critical,timeStamping",
                                         "critical,digitalSignature", -1000, 3650},
                                        &unknownRoot));
  save("leaf_server_eku", makeIdentity({"Server Leaf", false, "serverAuth"}, &root));
  save("leaf_no_eku", makeIdentity({"No Usage Leaf", false, ""}, &root));
  save("leaf_unknown_root", makeIdentity({"Stranger", false, codeSigning}, &unknownRoot));
  save("leaf_distrusted", makeIdentity({"Distrusted Vendor", false, codeSigning}, &distrustedRoot));
  save("leaf_under_server_ca", makeIdentity({"Narrow Chain", false, codeSigning}, &serverCa));
  // Both validity offsets are negative, so the certificate had already run out when it was made.
  save("leaf_expired",
       makeIdentity({"Expired Vendor", false, codeSigning, "critical,digitalSignature", -400, -100},
                    &root));
  save("tsa", makeIdentity({"Test Timestamps", false, "critical,timeStamping",
                            "critical,digitalSignature", -1000, 3650},
                           &root));
  // Kept in a variable because the revocation list below needs this certificate.
  Identity revoked = makeIdentity({"Revoked Vendor", false, codeSigning}, &root);
  save("leaf_revoked", revoked);

  testpki::writeFile(path("server_ca.pem"), testpki::certPem(serverCa.cert.get()));
  // Registers the intermediate for signPe and signNative. The timestamp chain written next is not
  // registered, so a test has to pass that file itself.
  chains_["leaf_under_server_ca"] = path("server_ca.pem");
  testpki::writeFile(path("tsa_chain.pem"),
                     testpki::readFile(certFile("tsa")) + testpki::certPem(root.cert.get()));

  // One PEM file carries the trusted root, a revocation list issued by that root, and the rejected
  // root. The order of issue matters: the revoked leaf must exist before the list can name it.
  testpki::writeFile(trustFile(),
                     testpki::certPem(root.cert.get()) +
                         testpki::makeCrlPem(root, {revoked.cert.get()}) +
                         testpki::rejectedForCodeSigningPem(distrustedRoot.cert.get()));
}

bool SigningKit::signPe(const std::string& in, const std::string& out, const std::string& identity,
                        const std::vector<std::string>& extra) const {
  std::vector<std::string> argv{"osslsigncode",     "sign", "-certs",
                                certFile(identity), "-key", keyFile(identity)};
  if (!chainFile(identity).empty()) {
    argv.push_back("-ac");
    argv.push_back(chainFile(identity));
  }
  // Extra options go after the identity's own and before the file names, so a caller can add
  // timestamp or digest settings.
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.insert(argv.end(), {"-in", in, "-out", out});
  return testtools::run(argv).exitCode == 0;
}

bool SigningKit::signNative(const std::string& in, const std::string& out,
                            const std::string& identity) const {
  // Takes the same identity files as signPe, but this tool expects input and output as its last
  // two positional arguments.
  std::vector<std::string> argv{WEBINSTALLER_SIGN_TOOL, "--key", keyFile(identity), "--cert",
                                certFile(identity)};
  if (!chainFile(identity).empty()) {
    argv.push_back("--chain");
    argv.push_back(chainFile(identity));
  }
  argv.push_back(in);
  argv.push_back(out);
  return testtools::run(argv).exitCode == 0;
}

std::string SigningKit::mingwImage() {
  // The path is a macro, fixed when the tests are built.
  return MINGW_TEST_IMAGE;
}

std::string readFile(const std::string& path) {
  return testpki::readFile(path);
}
bool writeFile(const std::string& path, const std::string& data) {
  return testpki::writeFile(path, data);
}

}  // namespace testkit
