// What one usage event looks like on the wire: the eight custom dimensions (build, traffic
// type, sales channel, product, country, language, OS, product kind) and the GA4 parameters.
#pragma once

#include <string>

namespace hitformat {

inline constexpr const char* kApplicationName = "Downloader";

// Build settings: "UA-#########-#" and "G-" + ten upper-case letters or digits.
const char* trackingId();
const char* measurementId();

struct MachineFacts {
  std::string version;   // "%d.%d.%d.%d" of the running executable, or empty
  std::string osName;    // reporter's OS name + " 64bit" / " 32bit"
  std::string language;  // locale name before its first "_", else "Unknown"
  std::string country;   // locale name after its first "_", else "Unknown"
};

MachineFacts machineFacts(const std::string& version, const std::string& osName, bool wow64,
                          const std::string& localeName);
// Reads the facts of this machine and executable from the system probes.
MachineFacts probeMachineFacts();

// "PPC" for the paid site ids, "SEO" otherwise.
std::string trafficType(int siteId);
// The sales channel of a site id; url is the extra download URL (matched case-insensitively).
std::string channelName(int siteId, const std::string& url);

struct ProductFacts {
  int siteId = 0;
  std::string softwareName;
  std::string extraDownloadUrl;
  bool specialProduct = false;
};

struct CustomDimensions {
  std::string ua;   // "&cd1=...&cd8=..." with form-encoded values
  std::string ga4;  // "&ep.cd1=...&ep.cd8=0|1", values as they are
};
CustomDimensions buildCustomDimensions(const MachineFacts& machine, const ProductFacts& product);

// "&tid=<id>&ep.cv_productname=Downloader&ep.cv_productversion=...&en=<action><dims>".
std::string formatGa4Parameters(const std::string& measurementId, const std::string& version,
                                const std::string& category, const std::string& action,
                                const std::string& label, const std::string& ga4Dimensions);

}  // namespace hitformat
