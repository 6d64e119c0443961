#include "install/download_info_query.h"

#include <tinyxml2.h>

#include <cstdio>
#include <filesystem>

#include "config/endpoints.h"
#include "download/libcurl_tool.h"
#include "install/flow_events.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/open_file.h"
#include "platform/system_info.h"

namespace install {

namespace {

constexpr char kBlockStart[] = "<Downloader>";
constexpr char kBlockEnd[] = "</Downloader>";

}  // namespace

// crossEndQueryUrl uses the same list, so a new id here moves both queries to the regional host.
bool isRegionalSite(int siteId) {
  switch (siteId) {
    case 118:
    case 127:
    case 133:
    case 54:
    case 93:
    case 290:
      return true;
    default:
      return false;
  }
}

// The leading "&" lets the result be appended straight to the query, and the empty string leaves
// the query unchanged.
std::string packageSuffix(bool is64BitSystem) {
  return is64BitSystem ? "&package_type=2" : "";
}

std::string markerFilePath(const std::string& executablePath) {
  return std::filesystem::path(executablePath).parent_path().string() + "/cv_downloader.cfg";
}

std::string executablePathOf(const InstallSession& session) {
  return session.environment.executablePath.empty() ? platform::executablePath()
                                                    : session.environment.executablePath;
}

// Beside the program is often a shared downloads folder: another user's file there counts as
// no marker.
bool markerFileExists(const InstallSession& session) {
  return platform::isTrustedFile(markerFilePath(executablePathOf(session)));
}

bool is64BitSystem(const InstallSession& session) {
  // The environment may hold a function that answers instead of the platform; it is tested for
  // being set before it is called.
  return session.environment.is64BitSystem ? session.environment.is64BitSystem()
                                           : platform::is64BitSystem();
}

UpdateQueryTarget downloadInfoQueryTarget(int languageId, int downloaderId, int siteId,
                                          bool markerExists, bool is64BitSystem) {
  UpdateQueryTarget target;
  std::string base;
  if (markerExists) {
    // The marker only picks the host: plain http needs the endpoint setting to say so.
    base = endpoints::baseUrl(endpoints::Endpoint::UpdateHost, "https");
    target.label = "cn";
  } else if (isRegionalSite(siteId)) {
    base = endpoints::baseUrl(endpoints::Endpoint::UpdateHostRegional, "https");
    target.label = "cn";
  } else {
    base = endpoints::baseUrl(endpoints::Endpoint::UpdateHost, "https");
    target.label = "com";
  }
  // Three ints take at most 11 characters each, so the text stays far below 512. Language 1,
  // product 6 and site 93 on a 64-bit system give
  // "LanguageId=1&SoftWareID=6&SiteID=93&package_type=2".
  char query[512];
  std::snprintf(query, sizeof query, "LanguageId=%d&SoftWareID=%d&SiteID=%d%s", languageId,
                downloaderId, siteId, packageSuffix(is64BitSystem).c_str());
  target.url = base + "/queryDownloader?" + query;
  return target;
}

std::optional<std::string> cutDownloaderBlock(const std::string& reply) {
  const std::size_t start = reply.find(kBlockStart);
  if (start == std::string::npos) return std::nullopt;
  // 12 is the length of "<Downloader>" and 13 below that of "</Downloader>". Both must change
  // along with the two constants.
  const std::size_t end = reply.find(kBlockEnd, start + 12);
  if (end == std::string::npos) return std::nullopt;
  return reply.substr(start, end - start + 13);
}

// Takes the whole reply, since it cuts the block itself. Only direct children of the root are
// searched, and the first match ends the search even when it is empty.
std::string getSubProgramUrl(const std::string& reply) {
  const std::optional<std::string> block = cutDownloaderBlock(reply);
  if (!block) return {};
  tinyxml2::XMLDocument document;
  if (document.Parse(block->data(), block->size()) != tinyxml2::XML_SUCCESS) return {};
  const tinyxml2::XMLElement* root = document.RootElement();
  if (root == nullptr) return {};
  for (const tinyxml2::XMLElement* element = root->FirstChildElement(); element != nullptr;
       element = element->NextSiblingElement()) {
    if (std::string_view(element->Name()) == "Download_url") {
      // GetText returns null for an element without text, and a std::string must not be built from
      // null.
      return element->GetText() != nullptr ? element->GetText() : "";
    }
  }
  return {};
}

std::optional<std::string> fetchDownloadInfoBlock(InstallSession& session, bool sync) {
  const CConfigure& configuration = *session.configuration;
  const UpdateQueryTarget target = downloadInfoQueryTarget(
      configuration.languageId, configuration.downloaderId, configuration.siteId,
      markerFileExists(session), is64BitSystem(session));
  const char* mode = sync ? "Sync" : "Async";
  WLOG << " GetDownloaderInfo(" << mode << ")...";

  std::string reply;
  const std::uint32_t before = platform::tickCount();
  int code = 0;
  {
    CLibcurlTool tool;
    const long bound = static_cast<long>(session.environment.queryTimeout.count());
    tool.setFetchTimeouts(bound, bound);
    code = tool.fetchToString(target.url, reply, false);
  }
  // Unsigned subtraction stays right when the tick counter wraps between the two readings.
  const std::uint32_t elapsed = platform::tickCount() - before;
  // Fractions are dropped, so 1999 ms is reported as 1 second.
  const auto seconds = static_cast<unsigned>(elapsed / 1000.0);

  WLOG << " GetDownloaderInfo(" << mode << ", " << target.label << ") return " << code;
  reportEvent(session, "Other", sync ? "SyncGetCbsTime" : "AsyncGetCbsTime",
              std::to_string(static_cast<int>(seconds)));
  // The return code is only logged. Whether the query succeeded is decided by finding a complete
  // block in the reply.
  return cutDownloaderBlock(reply);
}

int getDownloadInfoXml(InstallSession& session, bool sync) {
  std::optional<std::string> block = fetchDownloadInfoBlock(session, sync);
  // Without a block the configuration keeps what it had before the query.
  if (!block) return 0;
  session.configuration->setReplyBlock(std::move(*block));
  return 1;
}

}  // namespace install
