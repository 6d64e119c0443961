/*
 * Checks the id in the executable's file name against the update server. The thread function
 * waits, takes the id from the name, asks the server and reads the status in the reply. Its
 * outcome is the session's crossEndIdValid flag, which it can only clear, never set.
 */
#include "install/cross_end_id.h"

#include <filesystem>
#include <thread>

#include "config/endpoints.h"
#include "download/libcurl_tool.h"
#include "install/download_info_query.h"
#include "install/install_flow.h"
#include "log/log.h"
#include "telemetry/text/percent_encoding.h"

namespace install {

// "setup_ab12.exe" gives "ab12", and "v1.2_ab12" gives "ab12" through the branch for an earlier
// dot. "setup_.exe" gives an empty id, which is not the same as nothing.
std::optional<std::string> crossEndIdFromFileName(const std::string& fileName) {
  const std::size_t underscore = fileName.rfind('_');
  const std::size_t dot = fileName.rfind('.');
  if (underscore == std::string::npos || dot == std::string::npos) return std::nullopt;
  if (dot < underscore) return fileName.substr(underscore + 1);
  return fileName.substr(underscore + 1, dot - underscore - 1);
}

std::string crossEndQueryUrl(bool markerExists, int siteId, const std::string& id) {
  std::string base;
  if (markerExists) {
    base = endpoints::baseUrl(endpoints::Endpoint::UpdateHostRegional, "https");
  } else if (!isRegionalSite(siteId)) {
    base = endpoints::baseUrl(endpoints::Endpoint::UpdateHost, "https");
  } else {
    base = endpoints::baseUrl(endpoints::Endpoint::UpdateHostRegional, "https");
  }
  return base + "/download/checkCross?cross_end_id=" + percentencoding::encodeValue(id);
}

// For "status": 200, the scan starts after the colon, skips the blank and stops at the comma with
// 200. A status with no comma after it counts as invalid.
bool crossEndReplyValid(const std::string& reply) {
  static constexpr std::string_view kStatus = "\"status\":";
  const std::size_t status = reply.find(kStatus);
  if (status == std::string::npos) return false;
  const std::size_t comma = reply.find(',', status);
  if (comma == std::string::npos) return false;
  std::size_t i = status + kStatus.size();
  while (i < comma && (reply[i] == ' ' || reply[i] == '\t')) ++i;
  bool negative = false;
  if (i < comma && (reply[i] == '+' || reply[i] == '-')) negative = reply[i++] == '-';
  long value = 0;
  // The bound on value ends the loop after six significant digits at most, so a long number cannot
  // overflow.
  for (; i < comma && reply[i] >= '0' && reply[i] <= '9' && value < 100000; ++i) {
    value = value * 10 + (reply[i] - '0');
  }
  return !negative && value == 200;
}

unsigned VerifyCrossEndIdThreadFunc(InstallSession& session) {
  std::this_thread::sleep_for(session.environment.queryStartDelay);
  WLOG << " Verify CEI step1";
  const std::string fileName = std::filesystem::path(executablePathOf(session)).filename().string();
  const std::optional<std::string> id = crossEndIdFromFileName(fileName);
  if (!id) {
    session.crossEndIdValid = false;
  } else {
    int siteId = 0;
    {
      // The lock covers only the copy of the site id and is released before the request, which may
      // take long.
      std::lock_guard lock(session.configurationMutex);
      siteId = session.configuration->siteId;
    }
    const std::string url = crossEndQueryUrl(markerFileExists(session), siteId, *id);
    WLOG << " Verify CEI step2";
    std::string reply;
    CLibcurlTool tool;
    const long bound = static_cast<long>(session.environment.queryTimeout.count());
    tool.setFetchTimeouts(bound, bound);
    const int code = tool.fetchToString(url, reply, true);
    WLOG << " Verify CEI step3: " << code;
    // A failed request leaves the flag alone; only an answer that arrived and does not say 200
    // clears it.
    if (code == 0 && !crossEndReplyValid(reply)) session.crossEndIdValid = false;
  }
  WLOG << " Verify CEI step4: " << (session.crossEndIdValid.load() ? "1" : "0");
  return 0;
}

}  // namespace install
