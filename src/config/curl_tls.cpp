#include "config/curl_tls.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <mutex>
#include <set>
#include <string>

#include "config/endpoints.h"

namespace curltls {
namespace {

// Adds the extra bundle to the store that libcurl already filled with the system CAs.
CURLcode addExtraCa(CURL*, void* sslContext, void* userData) {
  const auto* file = static_cast<const std::string*>(userData);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  if (store == nullptr || X509_STORE_load_file(store, file->c_str()) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

// The callback data must outlive every handle: keep each path ever used for the process.
const std::string& internPath(const std::string& path) {
  static std::mutex mutex;
  static std::set<std::string> paths;
  std::lock_guard<std::mutex> lock(mutex);
  return *paths.insert(path).first;
}

bool systemCertificateFolderUsable() {
  struct stat st {};
  const char* folder = X509_get_default_cert_dir();
  return folder != nullptr && ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void applyTlsSettings(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // The system trust, looked up per issuer in OpenSSL's hashed certificate folder instead of
  // parsing the whole bundle for every new connection.
  static const bool hashedFolder = systemCertificateFolderUsable();
  if (hashedFolder) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, X509_get_default_cert_dir());
  }
  const std::string extraCa = endpoints::caFile();
  if (!extraCa.empty()) {
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, addExtraCa);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, const_cast<std::string*>(&internPath(extraCa)));
  }
}

}  // namespace curltls
