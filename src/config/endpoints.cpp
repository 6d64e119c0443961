/*
 * Tells the rest of the program which outside hosts and trust settings to use. An endpoint is
 * turned into a variable name and a built-in default, the environment is asked first, and the
 * answer is completed to a base URL that a path can follow. These functions keep no values
 * themselves, and the extra CA file is left to the TLS layer.
 */
#include "config/endpoints.h"

#include "endpoint_defaults.h"
#include "net/tls_trust.h"
#include "platform/system_info.h"

namespace endpoints {
namespace {

struct EndpointSetting {
  const char* variable;
  const char* fallback;
};

// Has a case for each enumerator and no default, so a compiler with switch warnings on can point
// out a new endpoint that was left out here.
EndpointSetting describe(Endpoint endpoint) {
  using namespace endpoint_defaults;
  switch (endpoint) {
    case Endpoint::UpdateHost:
      return {"WEBINSTALLER_UPDATE_HOST", kUpdateHost};
    case Endpoint::UpdateHostRegional:
      return {"WEBINSTALLER_UPDATE_HOST_REGIONAL", kUpdateHostRegional};
    case Endpoint::ExceptionHost:
      return {"WEBINSTALLER_EXCEPTION_HOST", kExceptionHost};
    case Endpoint::VendorWebHost:
      return {"WEBINSTALLER_VENDOR_WEB_HOST", kVendorWebHost};
    case Endpoint::UserServiceUrl:
      return {"WEBINSTALLER_USER_SERVICE_URL", kUserServiceUrl};
    case Endpoint::GeoHost:
      return {"WEBINSTALLER_GEO_HOST", kGeoHost};
    case Endpoint::UaHost:
      return {"WEBINSTALLER_UA_HOST", kUaHost};
    case Endpoint::Ga4Host:
      return {"WEBINSTALLER_GA4_HOST", kGa4Host};
    case Endpoint::ReportHost:
      return {"WEBINSTALLER_REPORT_HOST", kReportHost};
    case Endpoint::ReportTestHost:
      return {"WEBINSTALLER_REPORT_TEST_HOST", kReportTestHost};
  }
  return {"", ""};
}

// An empty value counts as unset, so a variable can replace a default but cannot blank it.
std::string settingOf(const char* variable, const char* fallback) {
  std::string value = platform::getEnvironment(variable);
  return value.empty() ? std::string(fallback) : value;
}

}  // namespace

std::string setting(Endpoint endpoint) {
  const EndpointSetting s = describe(endpoint);
  return settingOf(s.variable, s.fallback);
}

// Trailing slashes go first because url() appends a path that starts with one: "host:8080/" is cut
// to "host:8080" before the scheme is put in front. A value that contains "://" keeps its own
// scheme.
std::string resolveBaseUrl(const std::string& value, const std::string& defaultScheme) {
  std::string result = value;
  while (!result.empty() && result.back() == '/') result.pop_back();
  if (result.find("://") != std::string::npos) return result;
  return defaultScheme + "://" + result;
}

std::string baseUrl(Endpoint endpoint, const std::string& defaultScheme) {
  return resolveBaseUrl(setting(endpoint), defaultScheme);
}

std::string url(Endpoint endpoint, const std::string& defaultScheme, const std::string& path) {
  return baseUrl(endpoint, defaultScheme) + path;
}

std::string caFile() {
  // The TLS layer owns this setting; one reading of it for the whole program.
  return net::extraCaFile();
}

std::string codesignCaFile() {
  return settingOf("WEBINSTALLER_CODESIGN_CA_FILE", endpoint_defaults::kCodesignCaFile);
}

std::string publisherPinSetting() {
  return settingOf("WEBINSTALLER_PUBLISHER_SHA256", endpoint_defaults::kPublisherSha256);
}

}  // namespace endpoints
