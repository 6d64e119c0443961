// webinstaller-verify FILE: the installer's signature check on one file, for vendors who
// want to know before publishing whether the installer will accept what they signed.
#include <cstdio>
#include <cstring>
#include <string>

#include "install/signature/file_signature.h"
#include "install/signature/revocation.h"
#include "log/log.h"
#include "log/log_setup.h"
#include "net/proxy_route.h"

namespace {

// These values are the exit statuses promised in the usage text, so a change here must be made
// there too.
constexpr int kVerified = 0;
constexpr int kNotSigned = 1;
constexpr int kNotVerified = 2;
constexpr int kUnreadable = 3;
constexpr int kUsage = 64;

void printUsage() {
  std::fprintf(stderr,
               "usage: webinstaller-verify [--log FILE] [--strict-revocation] FILE\n"
               "Checks the code signature of FILE (Authenticode for PE images, an appended\n"
               "signature for native installers) against the system CA bundle plus the file\n"
               "named by WEBINSTALLER_CODESIGN_CA_FILE. The signer's revocation is looked up\n"
               "in its issuer's CRL (from the CA file, else from the certificate's CRL\n"
               "distribution points); when that cannot be done the signature is accepted,\n"
               "unless --strict-revocation is given.\n"
               "exit status: 0 verified, 1 not signed, 2 signed but not verified,\n"
               "             3 file not readable, 64 usage error\n");
}

// The log line goes nowhere unless a file is named.
void silenceLog() {
  el::Configurations config;
  config.setToDefault();
  config.setGlobally(el::ConfigurationType::Enabled, "false");
  el::Loggers::reconfigureLogger("default", config);
}

// Maps the result of the check to an exit status. The order matters only in that success is
// settled first; whatever matches no case counts as signed but not verified.
int exitStatus(const signature::TrustResult& result) {
  using namespace signature;
  if (result.verified()) return kVerified;
  // Only the upper 16 bits are compared, so 0x80070002 and 0x80070005 both end as unreadable,
  // whatever error number the lower half holds.
  if ((result.status & 0xFFFF0000u) == 0x80070000u) return kUnreadable;
  // The status alone does not make a file unsigned: lastError must also be one of these three.
  // With another lastError the exit status is 2 instead of 1.
  if (result.status == code::TRUST_E_NOSIGNATURE &&
      (result.lastError == code::TRUST_E_NOSIGNATURE ||
       result.lastError == code::TRUST_E_SUBJECT_FORM_UNKNOWN ||
       result.lastError == code::TRUST_E_PROVIDER_UNKNOWN)) {
    return kNotSigned;
  }
  return kNotVerified;
}

}  // namespace

int main(int argc, char** argv) {
  // The proxy script child every program of ours may start (net/proxy_route.h).
  if (argc == 4 && std::string(argv[1]) == net::kResolveProxyArgument) {
    return net::runProxyLookup(argv[2], argv[3]);
  }
  std::string logFile;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
      logFile = argv[++i];
    } else if (std::strcmp(argv[i], "--strict-revocation") == 0) {
      signature::setStrictRevocation(true);
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      printUsage();
      return 0;
    } else if (path.empty() && (argv[i][0] != '-' || std::strcmp(argv[i], "-") == 0)) {
      path = argv[i];
    } else {
      printUsage();
      return kUsage;
    }
  }
  if (path.empty()) {
    printUsage();
    return kUsage;
  }
  if (logFile.empty()) {
    silenceLog();
  } else {
    logsetup::configureLogging(logFile, false);
  }

  const signature::SignatureReport report = signature::reportEmbeddedSignature(path);
  std::printf("%s\n", report.message.c_str());
  if (!report.result.verified()) {
    std::fprintf(stderr, "webinstaller-verify: %s (result 0x%08x)\n", report.result.detail.c_str(),
                 report.result.status);
  }
  return exitStatus(report.result);
}
