#include "telemetry/transport/web_log.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "config/endpoints.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "telemetry/text/guid_text.h"
#include "telemetry/text/percent_encoding.h"
#include "telemetry/transport/service_answers.h"

namespace {

constexpr const char* kIdentityKey = "SOFTWARE\\GuidGuidold";
// Longest stored value that is accepted; readIdentityValue treats a longer one as missing, which
// makes GetUserId take its create path.
constexpr std::size_t kIdentityValueLimit = 260;
constexpr std::size_t kProxyFileReadLimit = 4096;
constexpr int kDiscoveryAttempts = 3;
constexpr int kUserCheckAttempts = 3;
constexpr int kExtraLocationAttempts = 4;
constexpr int kUseTimeOpId = 10202;
// Ends in "cid=", so the hashed client id must be appended directly after it.
constexpr const char* kGa4Session = "?v=2&_ss=1&_c=1&sid=1677653616&cid=";

std::string fieldOrEmpty(const char* text) {
  return text ? std::string(text) : std::string();
}

// Without a readable current directory the files are looked up relative to whatever it is,
// never at the filesystem root.
std::string currentDirectory() {
  // The error_code overload reports a missing or unreadable directory through error instead of
  // throwing, which matters because this runs while the object is being constructed.
  std::error_code error;
  const std::filesystem::path path = std::filesystem::current_path(error);
  return error || path.empty() ? std::string(".") : path.string();
}

// The program's state folder, made when missing; empty when there is none (no home), and the
// transport then keeps its cookies in memory only. Never the program's own folder: users run
// the installer from their downloads, where it must leave nothing behind.
std::string stateFolder() {
  std::string folder = platform::stateFolder();
  if (folder.empty() || !platform::makeStateFolder(folder)) return {};
  return folder;
}

// Fills each unset choice with its default once, before other members are built, so the rest of
// the class can use consent and hardwareProbe without null checks.
WebLogSettings resolved(WebLogSettings settings) {
  if (settings.appFolder.empty()) settings.appFolder = stateFolder();
  if (settings.workingDir.empty()) settings.workingDir = currentDirectory();
  if (!settings.consent) settings.consent = UsageConsent::processWide();
  if (!settings.hardwareProbe) settings.hardwareProbe = clientidentity::probeHardwareIds;
  return settings;
}

PostClientSettings postSettingsFrom(const WebLogSettings& settings) {
  PostClientSettings post;
  // Without this check an empty folder would turn into "/cloud" at the filesystem root; leaving
  // cookieFile unset keeps the cookies in memory.
  if (!settings.appFolder.empty()) post.cookieFile = settings.appFolder + "/cloud";
  post.errorLogFolder = settings.appFolder;
  post.connectTimeoutMs = settings.postConnectTimeoutMs;
  post.totalTimeoutMs = settings.postTotalTimeoutMs;
  post.responseLimitBytes = settings.responseLimitBytes;
  return post;
}

// Pads with zeros to at least eight characters: 10202 becomes "00010202". A minus sign takes one
// of the eight places, so -5 becomes "-0000005", and longer numbers are not cut.
std::string eightDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08d", value);
  return text;
}

// A stored identity value; a value longer than the read limit does not fit and counts as
// unreadable.
std::optional<std::string> readIdentityValue(const char* name) {
  auto value =
      platform::readRegistryString(platform::RegistryHive::LocalMachine, kIdentityKey, name);
  if (value && value->size() > kIdentityValueLimit) return std::nullopt;
  return value;
}

}  // namespace

WebLog::WebLog() : WebLog(WebLogSettings{}) {}

// Members are initialised in the order the class declares them, which this list relies on:
// settings_ comes first because workingDir_ and httpClient_ are built from it, and cancelled_
// exists before httpClient_ is given its address. Reordering the declarations could hand out unset
// values.
WebLog::WebLog(WebLogSettings settings)
    : settings_(resolved(std::move(settings))),
      workingDir_(settings_.workingDir),
      serviceBaseUrl_(endpoints::baseUrl(endpoints::Endpoint::UserServiceUrl, "https")),
      startTick_(platform::tickCount()),
      httpClient_(postSettingsFrom(settings_), &cancelled_) {
  getSettings_.connectTimeoutMs = settings_.getConnectTimeoutMs;
  getSettings_.receiveTimeoutMs = settings_.getReceiveTimeoutMs;
  getSettings_.totalTimeoutMs = settings_.getTotalTimeoutMs;
  getSettings_.responseLimitBytes = settings_.responseLimitBytes;
  std::lock_guard<std::mutex> lock(postMutex_);
  httpClient_.initialise();
}

WebLog::~WebLog() = default;

// Being static, this has no settings to consult and probes the machine directly, whereas
// hashedClientId goes through the hardwareProbe of the object's settings.
std::string WebLog::clientId() {
  return clientidentity::clientId(clientidentity::probeHardwareIds());
}

std::string WebLog::hashedClientId() const {
  return clientidentity::clientId(settings_.hardwareProbe());
}

std::string WebLog::hashedMacAddress() const {
  return clientidentity::hashedMacAddress(settings_.hardwareProbe().macAddress);
}

// Passes cancelled_ along, so cancelRequests reaches these requests as well as the posts. Callers
// that check the result treat 0 as success.
int WebLog::get(const std::string& url, std::string& out) const {
  return httpGet(url, out, getSettings_, &cancelled_);
}

// Set elements never move when others are added, so the returned pointer stays valid until the
// object is destroyed, even after guid_ or userId_ changes. A text issued before yields the same
// pointer again, so repeated calls do not grow the set.
const char* WebLog::keepText(const std::string& text) {
  return issuedTexts_.insert(text).first->c_str();
}

// Reads the proxy file again before each hit, so an edit takes effect with the next one. A missing
// file gives an empty word, which is still passed on to setProxy.
bool WebLog::applyProxyWord() {
  const std::string text =
      serviceanswers::readFileStart(workingDir_ + "/proxy.txt", kProxyFileReadLimit);
  return httpClient_.setProxy(serviceanswers::proxyWord(text));
}

int WebLog::SendEvent(const char* trackingId, const char* appName, const char* appVersion,
                      const char* category, const char* action, const char* label,
                      const char* dimensions) try {
  if (!settings_.consent->allowsHit()) return -1;
  const std::string tid = fieldOrEmpty(trackingId), an = fieldOrEmpty(appName),
                    av = fieldOrEmpty(appVersion), ec = fieldOrEmpty(category),
                    ea = fieldOrEmpty(action), el = fieldOrEmpty(label),
                    cd = fieldOrEmpty(dimensions);
  // The label is the only field that may be empty; it is then sent as a bare "&el=".
  if (tid.empty() || an.empty() || av.empty() || ec.empty() || ea.empty() || cd.empty()) {
    return -2;
  }
  using percentencoding::encodeValue;
  // The dimensions are appended unencoded at the end, so the caller must supply them as ready
  // query text with its own leading "&". The other values are encoded here.
  const std::string body = "v=1&tid=" + encodeValue(tid) + "&cid=" + encodeValue(hashedClientId()) +
                           "&t=event&ec=" + encodeValue(ec) + "&ea=" + encodeValue(ea) +
                           "&el=" + encodeValue(el) + "&an=" + encodeValue(an) +
                           "&av=" + encodeValue(av) + cd;
  const std::string url = endpoints::url(endpoints::Endpoint::UaHost, "https", "/collect");

  // Held from setting the proxy until the response has been examined, because the client's proxy,
  // status and response are shared and response is only a reference into it.
  std::lock_guard<std::mutex> lock(postMutex_);
  if (!applyProxyWord()) return -1;
  if (httpClient_.post(url, "", body) != CURLE_OK || httpClient_.status() != 200) return -1;
  const std::string& response = httpClient_.response();
  if (response.empty()) return -1;
  // An answer shorter than three characters simply compares unequal and gives -3; it does not
  // throw, since the comparison starts at position 0.
  return response.compare(0, 3, "GIF") == 0 ? 0 : -3;
} catch (...) {
  return -1;
}

// All data travels in the query string and the POST body stays empty. Success here is status 204,
// not the 200 that SendEvent expects.
int WebLog::SendEventGA4(const char* parameters) try {
  if (!settings_.consent->allowsHit()) return -1;
  const std::string params = fieldOrEmpty(parameters);
  if (params.empty()) return -2;
  const std::string url = endpoints::url(endpoints::Endpoint::Ga4Host, "https", "/g/collect") +
                          kGa4Session + hashedClientId() +
                          percentencoding::encodeGa4Parameters(params);

  std::lock_guard<std::mutex> lock(postMutex_);
  if (!applyProxyWord()) return -1;
  if (httpClient_.post(url, "", "") != CURLE_OK) return -1;
  return httpClient_.status() == 204 ? 0 : -1;
} catch (...) {
  return -1;
}

void WebLog::discoverServiceUrl() {
  const std::string url = endpoints::url(endpoints::Endpoint::VendorWebHost, "http",
                                         "/downloads/service/softwarelog.txt");
  // Only failed requests are repeated. The first answer that arrives settles the address, falling
  // back to the built-in one when it names no URL; if all three attempts fail, serviceBaseUrl_
  // keeps its earlier value.
  for (int attempt = 0; attempt < kDiscoveryAttempts; ++attempt) {
    std::string answer;
    if (get(url, answer) != 0) continue;
    auto discovered = serviceanswers::discoveredServiceUrl(answer);
    serviceBaseUrl_ =
        discovered ? *discovered : endpoints::baseUrl(endpoints::Endpoint::UserServiceUrl, "https");
    return;
  }
}

void WebLog::lookUpLocation() {
  const std::string url = endpoints::url(endpoints::Endpoint::GeoHost, "http", "/csv");
  std::string answer;
  get(url, answer);
  // An empty first answer ends the lookup without retries. A non-empty one lacking "success" is
  // asked for up to four more times, so at most five requests are made.
  if (answer.empty()) return;
  for (int extra = 0; extra < kExtraLocationAttempts && answer.find("success") == std::string::npos;
       ++extra) {
    get(url, answer);
  }
  if (answer.find("success") == std::string::npos) return;
  auto location = serviceanswers::parseGeolocationAnswer(answer);
  if (!location) return;
  // The three fields are replaced together and only after a successful parse, so a failed lookup
  // leaves the earlier location in place.
  country_ = location->country;
  city_ = location->city;
  outerIp_ = location->outerIp;
}

int WebLog::GetUserId(const char** guid, const char** userId) try {
  std::lock_guard<std::mutex> lock(stateMutex_);
  // The identity serves only the usage log: without consent the user service is not asked
  // and no identity is made.
  if (!settings_.consent->acceptsNewReports()) {
    // The outputs are set even on refusal, to whatever the object already holds, which is empty
    // text before an identity has been established.
    if (guid != nullptr) *guid = keepText(guid_);
    if (userId != nullptr) *userId = keepText(userId_);
    return -1;
  }
  discoverServiceUrl();

  const auto storedGuid = readIdentityValue("guid");
  const auto storedUserId = readIdentityValue("user_id");
  bool create = false;
  // If either value is missing, the pair is made anew: a stored guid is kept, but the user id is
  // replaced by "1001" in the create step below.
  if (!storedGuid || !storedUserId) {
    guid_ = storedGuid.value_or("");
    userId_ = storedUserId.value_or("");
    create = true;
  } else {
    const std::string url =
        serviceBaseUrl_ + "/QueryUser?guid=" + percentencoding::encodeValue(*storedGuid);
    // The first request that succeeds ends the loop. If all three fail, guid_ and userId_ stay as
    // they were before the call and nothing is written to the registry.
    for (int attempt = 0; attempt < kUserCheckAttempts; ++attempt) {
      std::string answer;
      if (get(url, answer) != 0) continue;
      guid_ = *storedGuid;
      // An empty answer keeps the stored guid but leads to the create step, which resets the user
      // id and writes both values back. Any other answer becomes the user id as it stands, in
      // memory only.
      if (answer.empty()) {
        userId_ = *storedUserId;
        create = true;
      } else {
        userId_ = answer;
      }
      break;
    }
  }

  if (create) {
    if (guid_.empty()) {
      // If no new guid can be made, guid_ stays empty and AddUserLog will refuse to send.
      if (auto fresh = guidtext::newGuid()) guid_ = guidtext::formatIdentity(*fresh);
    }
    if (outerIp_.empty() || country_.empty()) lookUpLocation();
    userId_ = "1001";
    platform::writeRegistryString(platform::RegistryHive::LocalMachine, kIdentityKey, "guid",
                                  guid_);
    platform::writeRegistryString(platform::RegistryHive::LocalMachine, kIdentityKey, "user_id",
                                  userId_);
  }
  if (guid != nullptr) *guid = keepText(guid_);
  if (userId != nullptr) *userId = keepText(userId_);
  return 0;
} catch (...) {
  return -1;
}

int WebLog::AddUserLog(int opId, int result, const char* resultData, int softwareId, int languageId,
                       int siteId, const char* curVersion, const char* regEmail, int activityId,
                       int versionId) try {
  if (!settings_.consent->acceptsNewReports()) return -1;
  std::lock_guard<std::mutex> lock(stateMutex_);
  // Only this operation refreshes the use time, and the value stays set for later logs. With 90500
  // ticks since construction the division gives 90; the fraction is dropped.
  if (opId == kUseTimeOpId) {
    useTimeSeconds_ = (platform::tickCount() - startTick_) / 1000;
  } else if (opId == 0) {
    return -1;
  }
  // guid_ is filled only by GetUserId, so a call made before it ends here.
  if (softwareId == 0 || guid_.empty()) return -1;
  if (outerIp_.empty() || country_.empty()) lookUpLocation();

  softwareIdText_ = eightDigits(softwareId);
  // Zero is sent as an empty UseTime, so logs sent before any use time was measured carry no
  // number.
  const std::string useTime =
      useTimeSeconds_ == 0 ? std::string() : std::to_string(useTimeSeconds_);
  using percentencoding::encodeValue;
  const std::string url =
      serviceBaseUrl_ + "/AddUserLog?USER_ID=" + encodeValue(userId_) +
      "&OP_ID=" + eightDigits(opId) + "&SoftWareID=" + softwareIdText_ +
      "&RegEmail=" + encodeValue(fieldOrEmpty(regEmail)) + "&UseTime=" + useTime +
      "&Location=" + encodeValue(country_) + "&City=" + encodeValue(city_) +
      "&OutIP=" + encodeValue(outerIp_) + "&LanguageId=" + eightDigits(languageId) +
      "&Result=" + eightDigits(result) + "&ResultData=" + encodeValue(fieldOrEmpty(resultData)) +
      "&SiteID=" + eightDigits(siteId) + "&CurVersion=" + encodeValue(fieldOrEmpty(curVersion)) +
      "&ActivityID=" + eightDigits(activityId) + "&VersionID=" + eightDigits(versionId);
  std::string answer;
  get(url, answer);
  // Success is judged by the answer's text alone: the result of get is not consulted, and any
  // non-empty text counts.
  return answer.empty() ? -1 : 0;
} catch (...) {
  return -1;
}
