// The analytics transport: talks to the analytics collectors and the user service. The
// event reporter owns one; other programs get their own through the exported functions.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "telemetry/privacy/client_identity.h"
#include "telemetry/privacy/usage_consent.h"
#include "telemetry/transport/get_client.h"
#include "telemetry/transport/post_client.h"

// Results: 0 success; -1 request failed or refused, or nothing sent because the user did not
// consent; -2 a required argument is empty; -3 the analytics collector answered with something
// other than its image. Null texts count as empty. The data report answers its own codes (see
// SoftDataReport).
class IWebLog {
 public:
  virtual ~IWebLog() = default;

  virtual int AddUserLog(int opId, int result, const char* resultData, int softwareId,
                         int languageId, int siteId, const char* curVersion, const char* regEmail,
                         int activityId, int versionId) = 0;
  // Outputs stay valid while the object lives.
  virtual int GetUserId(const char** guid, const char** userId) = 0;
  virtual int SendEvent(const char* trackingId, const char* appName, const char* appVersion,
                        const char* category, const char* action, const char* label,
                        const char* dimensions) = 0;
  // 0 for status 200; otherwise status - 200, or the libcurl code when no answer came; -1
  // when nothing was sent because the user did not consent.
  virtual int SoftDataReport(const char* json) = 0;
  virtual int SendEventGA4(const char* parameters) = 0;
};

struct WebLogSettings {
  // Cookie file "cloud" and "Logs/.log"; empty: the program's state folder (cookies in memory
  // only and no error file when there is none).
  std::string appFolder;
  std::string workingDir;  // "proxy.txt" and "test"; empty: the current directory
  long postConnectTimeoutMs = 15000;
  long postTotalTimeoutMs = 20000;
  long getConnectTimeoutMs = 6000;
  long getReceiveTimeoutMs = 6000;
  long getTotalTimeoutMs = 30000;
  std::size_t responseLimitBytes = 1024 * 1024;
  // The user's answer; null uses the process-wide one.
  std::shared_ptr<UsageConsent> consent;
  // Raw answers the client id is hashed from; null reads the machine's.
  clientidentity::HardwareProbe hardwareProbe;
};

class WebLog : public IWebLog {
 public:
  WebLog();
  explicit WebLog(WebLogSettings settings);
  ~WebLog() override;

  int AddUserLog(int opId, int result, const char* resultData, int softwareId, int languageId,
                 int siteId, const char* curVersion, const char* regEmail, int activityId,
                 int versionId) override;
  int GetUserId(const char** guid, const char** userId) override;
  int SendEvent(const char* trackingId, const char* appName, const char* appVersion,
                const char* category, const char* action, const char* label,
                const char* dimensions) override;
  int SoftDataReport(const char* json) override;
  int SendEventGA4(const char* parameters) override;

  // Ends requests in progress at once and fails every later one: for shutting down without
  // waiting for a stalled peer.
  void cancelRequests() { cancelled_.store(true); }

  // Keyed hashes of this machine's volume serial and MAC address, in their raw forms.
  static std::string clientId();

  WebLog(const WebLog&) = delete;
  WebLog& operator=(const WebLog&) = delete;

 private:
  int get(const std::string& url, std::string& out) const;
  // The rest run with stateMutex_ held.
  void discoverServiceUrl();
  void lookUpLocation();
  const char* keepText(const std::string& text);
  std::string hashedClientId() const;
  std::string hashedMacAddress() const;

  bool applyProxyWord();  // with postMutex_ held; false when the proxy could not be set

  WebLogSettings settings_;
  std::string workingDir_;
  GetClientSettings getSettings_;
  std::atomic<bool> cancelled_{false};

  std::mutex stateMutex_;
  std::string serviceBaseUrl_;
  std::string guid_;
  std::string userId_;
  std::string outerIp_;
  std::string country_;
  std::string city_;
  std::string softwareIdText_;
  std::uint32_t startTick_ = 0;
  std::uint32_t useTimeSeconds_ = 0;
  std::set<std::string> issuedTexts_;

  std::mutex postMutex_;
  PostClient httpClient_;
};
