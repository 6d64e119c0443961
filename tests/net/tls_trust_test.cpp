// Trust of the HTTPS clients: the system's layouts of trusted certificates (one bundle file,
// or a folder of hash-named links) are both honoured, and nothing else is trusted.
#include "net/tls_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fixtures/test_server.h"
#include "test_support/other_user.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using net::SharedTrust;
using net::TrustSources;
using testserver::Scheme;
using testserver::TestServer;

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The name OpenSSL looks the test CA up by in a hashed folder: "<subject hash>.0".
std::string hashedName(const std::string& pemFile) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(pemFile.c_str(), "r"), &std::fclose);
  if (!file) return "";
  std::unique_ptr<X509, void (*)(X509*)> certificate(
      PEM_read_X509(file.get(), nullptr, nullptr, nullptr), &X509_free);
  if (!certificate) return "";
  char name[32];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(certificate.get()));
  return name;
}

size_t discardBody(char*, size_t size, size_t count, void*) {
  return size * count;
}

// One HTTPS request with the given trust; the handle takes no other TLS setting.
CURLcode fetchWith(const SharedTrust& trust, const std::string& url) {
  std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return CURLE_FAILED_INIT;
  if (!net::applyTlsSettings(handle.get(), trust)) return CURLE_FAILED_INIT;
  curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, discardBody);
  curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, 20L);
  return curl_easy_perform(handle.get());
}

// A certificate folder as a distribution lays it out, in a temporary folder.
class TrustLayoutTest : public ::testing::Test {
 protected:
  TrustLayoutTest() : server_(Scheme::Https) { fs::create_directories(certs()); }

  std::string certs() const { return root_.path() + "/certs"; }
  std::string url() const { return server_.url("/"); }

  // One bundle file holding every trusted certificate, with comments between them.
  std::string writeBundle() const {
    const std::string bundle = certs() + "/ca-bundle.crt";
    writeText(bundle, "# Test CA\n" + fileText(TestServer::caFile()) + "\n# end\n");
    return bundle;
  }
  // The test CA under its hash name only.
  void writeHashLink() const {
    const std::string name = hashedName(TestServer::caFile());
    ASSERT_FALSE(name.empty());
    fs::create_symlink(TestServer::caFile(), certs() + "/" + name);
  }

  testsupport::TempDir root_;
  TestServer server_;
};

TEST_F(TrustLayoutTest, EitherLayoutVerifiesTheServerAndAnEmptyOneDoesNot) {
  struct Case {
    const char* layout;
    bool bundle;
    bool hashLink;
    CURLcode expected;
  };
  const Case cases[] = {
      {"one bundle file, folder without hash links", true, false, CURLE_OK},
      {"hash links only, no bundle", false, true, CURLE_OK},
      {"both", true, true, CURLE_OK},
      {"neither holds the CA", false, false, CURLE_PEER_FAILED_VERIFICATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    fs::remove_all(certs());
    fs::create_directories(certs());
    writeText(certs() + "/README", "not a certificate\n");
    TrustSources sources;
    sources.folders.push_back(certs());
    if (c.bundle) sources.bundles.push_back(writeBundle());
    if (c.hashLink) writeHashLink();
    const auto trust = SharedTrust::load(sources);
    ASSERT_NE(trust->store(), nullptr);
    EXPECT_EQ(trust->bundleCertificates(), c.bundle ? 1 : 0);
    EXPECT_EQ(fetchWith(*trust, url()), c.expected);
  }
}

// The bundle is read when the trust is loaded, not per connection: connections made after
// the file is gone still verify.
TEST_F(TrustLayoutTest, BundleIsReadOnceNotPerConnection) {
  TrustSources sources;
  sources.bundles.push_back(writeBundle());
  const auto trust = SharedTrust::load(sources);
  fs::remove(sources.bundles[0]);
  EXPECT_EQ(fetchWith(*trust, url()), CURLE_OK);
  EXPECT_EQ(fetchWith(*trust, url()), CURLE_OK);
}

// OpenSSL's own overrides name the system trust, and WEBINSTALLER_CA_FILE adds to it;
// locations that do not exist are left out.
TEST_F(TrustLayoutTest, SystemSourcesFollowOpenSslOverridesAndTheExtraBundle) {
  const std::string bundle = writeBundle();
  const std::string extra = root_.path() + "/extra.pem";
  writeText(extra, fileText(TestServer::caFile()));
  {
    testsupport::ScopedEnv file("SSL_CERT_FILE", bundle);
    testsupport::ScopedEnv folder("SSL_CERT_DIR", certs());
    testsupport::ScopedEnv noExtra("WEBINSTALLER_CA_FILE", "");
    const TrustSources sources = net::systemTrustSources();
    const auto& bundles = sources.bundles;
    const auto& folders = sources.folders;
    EXPECT_NE(std::find(bundles.begin(), bundles.end(), bundle), bundles.end());
    EXPECT_NE(std::find(folders.begin(), folders.end(), certs()), folders.end());
    EXPECT_EQ(fetchWith(*SharedTrust::load(sources), url()), CURLE_OK);
  }
  {
    testsupport::ScopedEnv file("SSL_CERT_FILE", root_.path() + "/missing.pem");
    testsupport::ScopedEnv folder("SSL_CERT_DIR", root_.path() + "/missing");
    testsupport::ScopedEnv withExtra("WEBINSTALLER_CA_FILE", extra);
    const TrustSources sources = net::systemTrustSources();
    for (const auto& path : sources.bundles) EXPECT_NE(path, root_.path() + "/missing.pem");
    for (const auto& path : sources.folders) EXPECT_NE(path, root_.path() + "/missing");
    EXPECT_NE(std::find(sources.bundles.begin(), sources.bundles.end(), extra),
              sources.bundles.end());
    EXPECT_EQ(fetchWith(*SharedTrust::load(sources), url()), CURLE_OK);
  }
}

// As root the extra bundle may be named by a user's environment (sudo -E): it adds trust only
// when root alone can change it.
TEST_F(TrustLayoutTest, AsRootTheExtraBundleCountsOnlyWhenItIsRootsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "the rule applies to root";
  const auto other = testsupport::otherUser();
  ASSERT_TRUE(other);
  struct Case {
    const char* name;
    mode_t mode;
    bool othersFile;
    bool trusted;
  };
  const Case cases[] = {
      {"root's, 0644", 0644, false, true},
      {"another user's", 0644, true, false},
      {"root's, writable by others", 0666, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string extra = root_.path() + "/extra" + std::to_string(n++) + ".pem";
    writeText(extra, fileText(TestServer::caFile()));
    ASSERT_EQ(::chmod(extra.c_str(), c.mode), 0);
    if (c.othersFile) {
      ASSERT_EQ(::chown(extra.c_str(), other->first, other->second), 0);
    }
    testsupport::ScopedEnv withExtra("WEBINSTALLER_CA_FILE", extra);
    const TrustSources sources = net::systemTrustSources();
    EXPECT_EQ(
        std::find(sources.bundles.begin(), sources.bundles.end(), extra) != sources.bundles.end(),
        c.trusted);
    std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), &curl_easy_cleanup);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(net::applyTlsSettings(handle.get()));
    curl_easy_setopt(handle.get(), CURLOPT_URL, url().c_str());
    curl_easy_setopt(handle.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, discardBody);
    EXPECT_EQ(curl_easy_perform(handle.get()),
              c.trusted ? CURLE_OK : CURLE_PEER_FAILED_VERIFICATION);
  }
}

// The process-wide settings every client uses: verification on, extra bundle trusted.
TEST_F(TrustLayoutTest, ProcessTrustVerifiesWithTheExtraBundle) {
  testsupport::ScopedEnv extra("WEBINSTALLER_CA_FILE", TestServer::caFile());
  std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), &curl_easy_cleanup);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(net::applyTlsSettings(handle.get()));
  curl_easy_setopt(handle.get(), CURLOPT_URL, url().c_str());
  curl_easy_setopt(handle.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, discardBody);
  EXPECT_EQ(curl_easy_perform(handle.get()), CURLE_OK);
  // Host names are checked too: the certificate names 127.0.0.1 and localhost only.
  curl_easy_setopt(handle.get(), CURLOPT_URL,
                   ("https://wrong-name:" + std::to_string(server_.port()) + "/").c_str());
  const std::string resolve = "wrong-name:" + std::to_string(server_.port()) + ":127.0.0.1";
  curl_slist* resolves = curl_slist_append(nullptr, resolve.c_str());
  curl_easy_setopt(handle.get(), CURLOPT_RESOLVE, resolves);
  EXPECT_EQ(curl_easy_perform(handle.get()), CURLE_PEER_FAILED_VERIFICATION);
  curl_easy_setopt(handle.get(), CURLOPT_RESOLVE, nullptr);
  curl_slist_free_all(resolves);

  // The extra bundle is looked up per handle: without it, a new handle does not trust the CA.
  testsupport::ScopedEnv noExtra("WEBINSTALLER_CA_FILE", "");
  std::unique_ptr<CURL, void (*)(CURL*)> fresh(curl_easy_init(), &curl_easy_cleanup);
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(net::applyTlsSettings(fresh.get()));
  curl_easy_setopt(fresh.get(), CURLOPT_URL, url().c_str());
  curl_easy_setopt(fresh.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(fresh.get(), CURLOPT_WRITEFUNCTION, discardBody);
  EXPECT_EQ(curl_easy_perform(fresh.get()), CURLE_PEER_FAILED_VERIFICATION);
}

// Each distribution's layout, below a fake root: the bundle and the hashed folder found there.
// A folder of certificates without hash-named entries (Fedora's) is no hashed folder.
TEST(DistributionTrust, FindsEachDistributionsLayout) {
  struct Case {
    const char* distribution;
    std::vector<std::string> files;
    std::string bundle;  // expected, below the root; empty for none
    std::string folder;
  };
  const Case cases[] = {
      {"Debian, Ubuntu",
       {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs/5ad8a5d6.0",
        "/etc/ssl/certs/ISRG_Root_X1.pem"},
       "/etc/ssl/certs/ca-certificates.crt",
       "/etc/ssl/certs"},
      {"Fedora, RHEL",
       {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "/etc/pki/tls/certs/ca-bundle.crt",
        "/etc/pki/ca-trust/extracted/openssl/ca-bundle.trust.crt", "/etc/ssl/certs/ca-bundle.crt"},
       "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
       ""},
      {"RHEL 7 era", {"/etc/pki/tls/certs/ca-bundle.crt"}, "/etc/pki/tls/certs/ca-bundle.crt", ""},
      {"openSUSE",
       {"/var/lib/ca-certificates/ca-bundle.pem", "/etc/ssl/ca-bundle.pem",
        "/var/lib/ca-certificates/openssl/5ad8a5d6.0"},
       "/var/lib/ca-certificates/ca-bundle.pem",
       "/var/lib/ca-certificates/openssl"},
      {"Arch",
       {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/cert.pem", "/etc/ssl/certs/02265526.0"},
       "/etc/ssl/certs/ca-certificates.crt",
       "/etc/ssl/certs"},
      {"Alpine",
       {"/etc/ssl/cert.pem", "/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs/4042bcee.0"},
       "/etc/ssl/certs/ca-certificates.crt",
       "/etc/ssl/certs"},
      {"Alpine without the bundle package", {"/etc/ssl/cert.pem"}, "/etc/ssl/cert.pem", ""},
      {"no certificates at all", {"/etc/ssl/openssl.cnf"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distribution);
    testsupport::TempDir root;
    for (const auto& file : c.files) {
      fs::create_directories(fs::path(root.path() + file).parent_path());
      writeText(root.path() + file, "-----BEGIN CERTIFICATE-----\n");
    }
    const TrustSources found = net::distributionTrustSources(root.path());
    const std::vector<std::string> bundles = c.bundle.empty()
                                                 ? std::vector<std::string>{}
                                                 : std::vector<std::string>{root.path() + c.bundle};
    const std::vector<std::string> folders = c.folder.empty()
                                                 ? std::vector<std::string>{}
                                                 : std::vector<std::string>{root.path() + c.folder};
    EXPECT_EQ(found.bundles, bundles);
    EXPECT_EQ(found.folders, folders);
  }
}

}  // namespace
