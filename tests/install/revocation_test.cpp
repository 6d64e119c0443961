// Revocation of the signer looked up at its CRL distribution point, served by a local server
// from a test PKI: good, revoked, unreachable, oversized, expired and foreign CRLs, the cache
// in the state folder, and the strict setting that refuses an unknown status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fixtures/test_server.h"
#include "install/signature/revocation.h"
#include "install/signature/trust_result.h"
#include "install/signature/trust_store.h"
#include "install/support/test_pki.h"
#include "install/support/tools.h"
#include "log/log_setup.h"
#include "test_support/temp_dir.h"

namespace {

namespace code = signature::code;
using testpki::CertRequest;
using testpki::Identity;
using testserver::Resource;
using testserver::TestServer;

// Judges a signer's chain against a test root while a local server hands out the CRL that the
// signer's certificate points to. The fixture makes two roots, writes one to the file the trust
// store is loaded from, and gives each test its own state folder, where fetched CRLs are cached.
// The limits and the strict setting are set through free functions and outlive a fixture, so
// TearDown puts them back. The tests vary the CRL, the transport, the cached copy and strictness.
// The last two run the command-line tool and the CRL parser.
class RevocationTest : public ::testing::Test {
 protected:
  // Runs once the members exist, so the root can be written out here. Each test has its own log,
  // because the path lies in its own work folder.
  void SetUp() override {
    logsetup::configureLogging(work.path() + "/verify.log", false);
    ASSERT_TRUE(testpki::writeFile(rootFile(), testpki::certPem(root.cert.get())));
    signature::RevocationLimits limits;
    limits.timeoutMs = 3000;
    // 65536 bytes, low enough for the oversized case to exceed it with a small body.
    limits.maxCrlBytes = 64 * 1024;
    signature::setRevocationLimits(limits);
  }
  // A default-constructed limits object replaces the test's values. Strict has to be reset because
  // the table test ends with it switched on.
  void TearDown() override {
    signature::setRevocationLimits({});
    signature::setStrictRevocation(false);
  }

  std::string rootFile() const { return work.path() + "/root.pem"; }
  // The URL is part of the signed certificate, so a server has to exist before its leaf can be
  // made.
  Identity leafWithCrlAt(const std::string& url) const {
    CertRequest shape{"Vendor With CRL", false, "codeSigning"};
    shape.crlUrl = url;
    return testpki::makeIdentity(shape, &root);
  }
  // The chain check as the signature check runs it, against the test root only.
  signature::TrustResult check(X509* signer) const {
    // Loaded for each check, so the store object carries nothing over from an earlier one.
    const signature::TrustStore trust = signature::TrustStore::fromFile(rootFile(), false);
    return signature::verifyCodeSigningChain(trust, signer, nullptr, std::nullopt);
  }
  // Returns the whole log so far. A caller interested in one check remembers the length
  // beforehand.
  std::string logText() const { return testpki::readFile(work.path() + "/verify.log"); }

  testsupport::TempDir work;
  testsupport::TempDir state;
  // Built after state, whose path it takes, and destroyed before it.
  testsupport::ScopedEnv stateDir{"WEBINSTALLER_STATE_DIR", state.path()};
  Identity root = testpki::makeIdentity({"CRL Test Root", true, "", "", -1000, 3650}, nullptr);
  // Not in the trust store. It serves to issue a CRL that has no say over signers under root.
  Identity otherRoot = testpki::makeIdentity({"Other Root", true, "", "", -1000, 3650}, nullptr);
};

// Each row runs twice, lenient and strict. Good and revoked give the same result both times; only
// an unknown status depends on the setting.
TEST_F(RevocationTest, SignerIsJudgedByTheCrlAtItsDistributionPoint) {
  TestServer server;
  // Started only to obtain a well-formed URL, then stopped so that no server answers there.
  TestServer gone;
  const std::string unreachableUrl = gone.url("/root.crl");
  gone.stop();
  const Identity leaf = leafWithCrlAt(server.url("/root.crl"));
  const Identity unreachable = leafWithCrlAt(unreachableUrl);
  const Identity noPoint = testpki::makeIdentity({"Vendor", false, "codeSigning"}, &root);
  // Listed in the good row's CRL, to show that a CRL with entries does not condemn a signer it
  // does not name.
  const Identity other = testpki::makeIdentity({"Someone", false, "codeSigning"}, &root);

  auto crl = [](std::string body) {
    Resource r;
    r.content = std::move(body);
    return r;
  };
  Resource missing;
  missing.status = 404;
  // Begins as the good row's CRL and is doubled until it passes the limit from SetUp. The signer
  // is not listed in it, so an unknown status points to the size.
  std::string oversized = testpki::makeCrlPem(root, {other.cert.get()});
  while (oversized.size() <= 64 * 1024) oversized += oversized;

  enum class Status { Good, Revoked, Unknown };
  struct Case {
    const char* name;
    const Identity* signer;
    Resource served;
    Status status;
  };
  // The CRL of another issuer lists the very leaf being checked, yet the status stays unknown: a
  // CRL counts only when it comes from the signer's issuer. Rows with an empty resource have a
  // signer that does not point to this server.
  const Case cases[] = {
      {"good", &leaf, crl(testpki::makeCrlPem(root, {other.cert.get()})), Status::Good},
      {"revoked", &leaf, crl(testpki::makeCrlPem(root, {leaf.cert.get()})), Status::Revoked},
      {"unreachable", &unreachable, {}, Status::Unknown},
      {"oversized", &leaf, crl(oversized), Status::Unknown},
      {"expired CRL", &leaf, crl(testpki::makeCrlPem(root, {}, -40, -10)), Status::Unknown},
      {"CRL of another issuer", &leaf, crl(testpki::makeCrlPem(otherRoot, {leaf.cert.get()})),
       Status::Unknown},
      {"not a CRL", &leaf, missing, Status::Unknown},
      {"no distribution point", &noPoint, {}, Status::Unknown},
  };
  for (const Case& c : cases) {
    for (const bool strict : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (strict ? ", strict" : ""));
      // Without this, a CRL cached by an earlier run could answer in place of the one served for
      // this row.
      std::filesystem::remove_all(state.path() + "/crl-cache");
      server.setResource("/root.crl", c.served);
      signature::setStrictRevocation(strict);
      // The rows share one log, so the search below is limited to what this check adds.
      const std::size_t logged = logText().size();
      const signature::TrustResult result = check(c.signer->cert.get());
      const std::string log = logText().substr(logged);
      switch (c.status) {
        case Status::Good:
          EXPECT_TRUE(result.verified()) << result.detail;
          break;
        case Status::Revoked:
          EXPECT_EQ(result.status, code::CERT_E_REVOKED) << result.detail;
          break;
        case Status::Unknown:
          // Accepted with a log line, as desktop verifiers do; refused when strict.
          EXPECT_EQ(result.status, strict ? code::CERT_E_REVOCATION_FAILURE : code::kSuccess)
              << result.detail;
          EXPECT_NE(log.find(" Revocation of the signer could not be checked ("), std::string::npos)
              << log;
          break;
      }
    }
  }
}

// The served CRL lists the signer, which makes the two halves easy to tell apart: revoked means
// the CRL was fetched and used, verified means it was not.
TEST_F(RevocationTest, DistributionPointOverHttpsIsVerifiedLikeEveryOtherPeer) {
  TestServer server(testserver::Scheme::Https);
  const Identity leaf = leafWithCrlAt(server.url("/root.crl"));
  Resource revoked;
  revoked.content = testpki::makeCrlPem(root, {leaf.cert.get()});
  server.setResource("/root.crl", revoked);
  {
    // The inner scope ends this setting before the second half makes its own.
    testsupport::ScopedEnv ca("WEBINSTALLER_CA_FILE", TestServer::caFile());
    EXPECT_EQ(check(leaf.cert.get()).status, code::CERT_E_REVOKED);
  }
  // Without the test CA the server is not trusted: status unknown, nothing fetched.
  std::filesystem::remove_all(state.path() + "/crl-cache");
  testsupport::ScopedEnv untrusted("WEBINSTALLER_CA_FILE", "");
  // Accepted because strict is off, although the server holds a CRL that revokes this signer.
  EXPECT_TRUE(check(leaf.cert.get()).verified());
  EXPECT_NE(logText().find(" Revocation of the signer could not be checked ("), std::string::npos);
}

TEST_F(RevocationTest, CrlIsKeptInTheStateFolderUntilItsNextUpdate) {
  TestServer server;
  const Identity leaf = leafWithCrlAt(server.url("/root.crl"));
  Resource good;
  good.content = testpki::makeCrlPem(root, {});
  server.setResource("/root.crl", good);
  ASSERT_TRUE(check(leaf.cert.get()).verified());
  // The second check is answered from the cache, so the request count below stays at one.
  ASSERT_TRUE(check(leaf.cert.get()).verified());
  EXPECT_EQ(server.requestCount("/root.crl"), 1u);
  ASSERT_TRUE(std::filesystem::exists(state.path() + "/crl-cache"));

  // A cached CRL past its next update is fetched again; the new one lists the signer.
  for (const auto& entry : std::filesystem::directory_iterator(state.path() + "/crl-cache")) {
    // Overwritten under the cache's own file names, so the next check finds an entry and has to
    // reject it by its dates. This saves waiting for a real CRL to run out.
    testpki::writeFile(entry.path().string(), testpki::makeCrlPem(root, {}, -40, -10));
  }
  Resource revoked;
  revoked.content = testpki::makeCrlPem(root, {leaf.cert.get()});
  server.setResource("/root.crl", revoked);
  EXPECT_EQ(check(leaf.cert.get()).status, code::CERT_E_REVOKED);
  // The stale copy caused exactly one more request.
  EXPECT_EQ(server.requestCount("/root.crl"), 2u);
}

TEST_F(RevocationTest, CrlCacheIsPrivateWhateverTheUmask) {
  TestServer server;
  const Identity leaf = leafWithCrlAt(server.url("/root.crl"));
  Resource good;
  good.content = testpki::makeCrlPem(root, {});
  server.setResource("/root.crl", good);
  // A umask of 0 removes no permission bits, so the modes seen below are the ones the code asks
  // for itself. It applies to the whole process and is put back before an assertion can leave the
  // test.
  const mode_t previous = ::umask(0);
  const bool verified = check(leaf.cert.get()).verified();
  ::umask(previous);
  ASSERT_TRUE(verified);
  namespace fs = std::filesystem;
  const fs::path cache = state.path() + "/crl-cache";
  // The folder has to be exactly 0700. The files are only required not to be writable by group or
  // others.
  EXPECT_EQ(fs::status(cache).permissions(), fs::perms::owner_all);
  for (const auto& entry : fs::directory_iterator(cache)) {
    EXPECT_EQ(entry.status().permissions() & (fs::perms::group_write | fs::perms::others_write),
              fs::perms::none)
        << entry.path();
  }
}

// Runs the real tools as separate processes. The settings made in SetUp belong to this process and
// do not reach them, so strictness is given on the command line and the root through the
// environment.
TEST_F(RevocationTest, VerifyToolRefusesAnUnknownStatusOnlyWhenStrict) {
  TestServer gone;
  const std::string unreachableUrl = gone.url("/root.crl");
  gone.stop();
  const Identity leaf = leafWithCrlAt(unreachableUrl);
  const std::string cert = work.path() + "/vendor.pem";
  const std::string key = work.path() + "/vendor.key";
  ASSERT_TRUE(testpki::writeFile(cert, testpki::certPem(leaf.cert.get())));
  ASSERT_TRUE(testpki::writeFile(key, testpki::keyPem(leaf.key.get())));
  const std::string plain = work.path() + "/setup.run";
  const std::string signedFile = work.path() + "/setup.signed.run";
  ASSERT_TRUE(testpki::writeFile(plain, "#!/bin/sh\nexit 0\n"));
  ASSERT_EQ(
      testtools::run({WEBINSTALLER_SIGN_TOOL, "--key", key, "--cert", cert, plain, signedFile})
          .exitCode,
      0);
  testsupport::ScopedEnv trust("WEBINSTALLER_CODESIGN_CA_FILE", rootFile());
  const testtools::RunResult lenient = testtools::run({WEBINSTALLER_VERIFY_TOOL, signedFile});
  EXPECT_EQ(lenient.exitCode, 0) << lenient.output;
  const testtools::RunResult strict =
      testtools::run({WEBINSTALLER_VERIFY_TOOL, "--strict-revocation", signedFile});
  // Exit code 2 goes with 0x800b010e, the number of CERT_E_REVOCATION_FAILURE. The lenient run on
  // the same file ends with 0.
  EXPECT_EQ(strict.exitCode, 2) << strict.output;
  EXPECT_NE(strict.output.find("Error is: 0x800b010e."), std::string::npos) << strict.output;
}

TEST(CrlParsingTest, OnlyWebDistributionPointsAndRealCrlsAreTaken) {
  const Identity root = testpki::makeIdentity({"Root", true, "", "", -1000, 3650}, nullptr);
  CertRequest shape{"Vendor", false, "codeSigning"};
  shape.crlUrl = "ldap://127.0.0.1/cn=crl";
  // The temporary identity lives until the end of the full expression, so the raw certificate
  // pointer is valid during the call.
  EXPECT_TRUE(
      signature::crlDistributionUrls(testpki::makeIdentity(shape, &root).cert.get()).empty());
  shape.crlUrl = "https://127.0.0.1:1/a.crl";
  EXPECT_EQ(signature::crlDistributionUrls(testpki::makeIdentity(shape, &root).cert.get()),
            std::vector<std::string>{"https://127.0.0.1:1/a.crl"});

  const std::string pem = testpki::makeCrlPem(root, {});
  EXPECT_TRUE(signature::parseCrl(pem));
  // The fuzz seeds: both encodings, and a certificate whose LDAP point is skipped.
  const std::string seeds = std::string(FUZZ_SEEDS_DIR) + "/crl/";
  EXPECT_TRUE(signature::parseCrl(testpki::readFile(seeds + "revoked.crl.der")));
  EXPECT_TRUE(signature::parseCrl(testpki::readFile(seeds + "revoked.crl.pem")));
  const std::string der = testpki::readFile(seeds + "leaf_with_distribution_points.der");
  // d2i_X509 moves the pointer it is given, so it gets a cursor of its own. The certificate it
  // returns belongs to the caller, hence the owning CertPtr.
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
  testpki::CertPtr seedLeaf(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  ASSERT_TRUE(seedLeaf);
  EXPECT_EQ(signature::crlDistributionUrls(seedLeaf.get()),
            std::vector<std::string>{"http://127.0.0.1:1/root.crl"});
  // Empty input, plain text, a PEM block cut in half, and a run of the byte 0x30, which is the DER
  // tag of a SEQUENCE and so looks right at first. Each has to give no CRL.
  for (const std::string& bad : {std::string(), std::string("junk"), pem.substr(0, pem.size() / 2),
                                 std::string(5000, '\x30')}) {
    EXPECT_FALSE(signature::parseCrl(bad)) << bad.size();
  }
}

}  // namespace
