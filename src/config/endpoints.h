// Outside hosts are settings: a build-time default, overridden by an environment variable
// of the same name. A value is "host[:port]" (the caller's scheme applies) or
// "scheme://host[:port]" (replaces scheme and host).
#pragma once

#include <string>

namespace endpoints {

enum class Endpoint {
  UpdateHost,          // WEBINSTALLER_UPDATE_HOST
  UpdateHostRegional,  // WEBINSTALLER_UPDATE_HOST_REGIONAL
  ExceptionHost,       // WEBINSTALLER_EXCEPTION_HOST
  VendorWebHost,       // WEBINSTALLER_VENDOR_WEB_HOST
  UserServiceUrl,      // WEBINSTALLER_USER_SERVICE_URL
  GeoHost,             // WEBINSTALLER_GEO_HOST
  UaHost,              // WEBINSTALLER_UA_HOST
  Ga4Host,             // WEBINSTALLER_GA4_HOST
  ReportHost,          // WEBINSTALLER_REPORT_HOST
  ReportTestHost,      // WEBINSTALLER_REPORT_TEST_HOST
};

// The raw setting.
std::string setting(Endpoint endpoint);

// "scheme://host[:port]" for the endpoint, using defaultScheme ("http" or "https") unless
// the setting names its own scheme.
std::string baseUrl(Endpoint endpoint, const std::string& defaultScheme);

// baseUrl + path (path starts with "/").
std::string url(Endpoint endpoint, const std::string& defaultScheme, const std::string& path);

// Resolves one setting value against a default scheme (exposed for tests).
std::string resolveBaseUrl(const std::string& value, const std::string& defaultScheme);

// Extra CA bundle trusted for TLS (WEBINSTALLER_CA_FILE), empty when none.
std::string caFile();
// Extra trusted root for code signatures (WEBINSTALLER_CODESIGN_CA_FILE), empty when none.
std::string codesignCaFile();
// SHA-256 fingerprints of the vendor's signing certificates or issuing CA
// (WEBINSTALLER_PUBLISHER_SHA256), as written; empty when no publisher is pinned.
std::string publisherPinSetting();

}  // namespace endpoints
