/*
 * Builds the parameter texts of the analytics hits from machine facts, product facts and one
 * event. buildCustomDimensions derives the traffic type and channel from the site id and download
 * URL, then writes the same eight dimensions in two notations, UA and GA4. The GA4 text goes on to
 * formatGa4Parameters, which puts it behind the event fields. No function here keeps state between
 * calls.
 */
#include "telemetry/reporter/hit_format.h"

#include <algorithm>
#include <array>

#include "platform/folders.h"
#include "telemetry/probes/system_probes.h"
#include "telemetry/text/base64_text.h"
#include "telemetry/text/percent_encoding.h"

#ifndef WEBINSTALLER_UA_TRACKING_ID
#define WEBINSTALLER_UA_TRACKING_ID "UA-100000001-1"
#endif
#ifndef WEBINSTALLER_GA4_MEASUREMENT_ID
#define WEBINSTALLER_GA4_MEASUREMENT_ID "G-CORVANE001"
#endif

namespace hitformat {
namespace {

struct FixedChannel {
  int siteId;
  const char* name;
};

// Channels of the vendor's partner sites and brands.
constexpr std::array<FixedChannel, 16> kFixedChannels{{
    {5, "Affiliate"},
    {8, "SearchAds"},
    {10, "Blog"},
    {12, "Review"},
    {74, "Display"},
    {90, "Newsletter"},
    {93, "Store"},
    {127, "Store"},
    {133, "Video"},
    {290, "Video"},
    {188, "Forum"},
    {206, "Social"},
    {271, "Bundle"},
    {305, "Shopping"},
    {54, "ZHCN"},
    {118, "ZHCN"},
}};

constexpr const char* kSuiteChannel = "Suite";
constexpr const char* kSuiteOnlineChannel = "SuiteOnline";
// Kept encoded in the binary.
constexpr const char* kPartnerChannelEncoded = "UGFydG5lcg==";
constexpr const char* kCampaignMarkerEncoded = "X2NhbXBf";
constexpr const char* kCampaignChannelEncoded = "Q2FtcGFpZ24=";
constexpr const char* kLandingChannelEncoded = "TGFuZGluZw==";

std::string decoded(const char* encoded) {
  return base64text::decode(encoded).value_or("");
}

std::string asciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

const char* trackingId() {
  return WEBINSTALLER_UA_TRACKING_ID;
}
const char* measurementId() {
  return WEBINSTALLER_GA4_MEASUREMENT_ID;
}

MachineFacts machineFacts(const std::string& version, const std::string& osName, bool wow64,
                          const std::string& localeName) {
  MachineFacts facts;
  facts.version = version;
  facts.osName = osName + (wow64 ? " 64bit" : " 32bit");
  // The split is at the first underscore, so Chinese_Hong_Kong gives Chinese and Hong_Kong. A
  // hexadecimal pair splits the same way; only a name without an underscore gives Unknown twice.
  const std::size_t separator = localeName.find('_');
  if (separator == std::string::npos) {
    facts.language = "Unknown";
    facts.country = "Unknown";
  } else {
    facts.language = localeName.substr(0, separator);
    facts.country = localeName.substr(separator + 1);
  }
  return facts;
}

MachineFacts probeMachineFacts() {
  return machineFacts(probes::getFileVersion(platform::executablePath()), probes::getOsName(),
                      probes::isWow64(), probes::getLocaleName());
}

// The PPC sites are listed apart from their channel names: site 74 is PPC here and Display in
// channelName. An id not listed counts as SEO.
std::string trafficType(int siteId) {
  switch (siteId) {
    case 2:
    case 8:
    case 74:
    case 84:
    case 206:
    case 305:
      return "PPC";
    default:
      return "SEO";
  }
}

// The switch is tried first, then the table, and an id found in neither is reported as its number,
// so 77 gives "77". The URL matters only for sites 2, 61 and 84.
std::string channelName(int siteId, const std::string& url) {
  const std::string lower = asciiLower(url);
  switch (siteId) {
    case 1:
      return "CV";
    case 2:
      // The name must be followed by an underscore or a dot: setup_bing.exe matches,
      // setup_bingo.exe does not. Bing is tested first and wins when both names occur.
      if (contains(lower, "_bing_") || contains(lower, "_bing.")) return "Bing";
      if (contains(lower, "_yahoo_") || contains(lower, "_yahoo.")) return "Yahoo";
      return "REZID";
    case 6:
      return "Tool";
    case 14:
      return "Card";
    case 272:
      return "Vantor";
    case 61:
      return contains(lower, "_online") ? kSuiteOnlineChannel : kSuiteChannel;
    case 66:
      return decoded(kPartnerChannelEncoded);
    case 84:
      // The marker is searched for in the lower-cased URL, so it must itself decode to lower case
      // to be found.
      return contains(lower, decoded(kCampaignMarkerEncoded)) ? decoded(kCampaignChannelEncoded)
                                                              : decoded(kLandingChannelEncoded);
    default:
      break;
  }
  const auto fixed = std::find_if(kFixedChannels.begin(), kFixedChannels.end(),
                                  [siteId](const FixedChannel& c) { return c.siteId == siteId; });
  if (fixed != kFixedChannels.end()) return fixed->name;
  return std::to_string(siteId);
}

CustomDimensions buildCustomDimensions(const MachineFacts& machine, const ProductFacts& product) {
  // The position sets the dimension number: the first value becomes cd1, the last cd7. Reordering
  // the list would change what each number reports.
  const std::array<std::string, 7> values{
      machine.version,
      trafficType(product.siteId),
      channelName(product.siteId, product.extraDownloadUrl),
      product.softwareName,
      machine.country,
      machine.language,
      machine.osName,
  };
  // The flag is inverted: a special product reports 0, any other 1.
  const int cd8 = product.specialProduct ? 0 : 1;
  CustomDimensions dims;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string index = std::to_string(i + 1);
    dims.ua += "&cd" + index + "=" + percentencoding::encodeValue(values[i]);
    dims.ga4 += "&ep.cd" + index + "=" + values[i];
  }
  dims.ua += "&cd8=" + std::to_string(cd8);
  dims.ga4 += "&ep.cd8=" + std::to_string(cd8);
  return dims;
}

std::string formatGa4Parameters(const std::string& measurementId, const std::string& version,
                                const std::string& category, const std::string& action,
                                const std::string& label, const std::string& ga4Dimensions) {
  // The action is written twice, as a parameter and as the event name en. ga4Dimensions starts
  // with its own ampersand, so it is appended without a separator.
  return "&tid=" + measurementId + "&ep.cv_productname=Downloader&ep.cv_productversion=" + version +
         "&ep.cv_category=" + category + "&ep.cv_action=" + action + "&ep.cv_label=" + label +
         "&en=" + action + ga4Dimensions;
}

}  // namespace hitformat
