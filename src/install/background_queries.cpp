// The queries started with the window: the delayed download-info query and, for two
// products, the sub-program URLs.
#include <chrono>
#include <string>
#include <thread>

#include "config/endpoints.h"
#include "download/libcurl_tool.h"
#include "install/download_info_query.h"
#include "install/install_flow.h"
#include "install/path_names.h"
#include "install/sub_programs.h"
#include "log/log.h"

namespace install {

namespace {

// The sizes are compared first so that one index fits all the lists. Names matter only by their
// number, and three empty lists count as complete.
bool nothingMissing(const SubProgramLists& lists) {
  if (lists.urls.size() != lists.paths.size() || lists.urls.size() != lists.names.size()) {
    return false;
  }
  for (std::size_t i = 0; i < lists.urls.size(); ++i) {
    if (lists.urls[i].empty() || lists.paths[i].empty()) return false;
  }
  return true;
}

// Up to three attempts for one sub-program; appends its URL and path (empty when all fail).
void querySubProgram(InstallSession& session, CLibcurlTool& tool, const std::string& url,
                     const std::string& logName) {
  // An empty reply, a reply without a URL and a URL without a usable file name each use up one
  // attempt; the next follows without a pause.
  for (int attempt = 0; attempt < 3; ++attempt) {
    WLOG << " " << logName << " begin: " << attempt << "/3";
    std::string reply;
    tool.fetchToString(url, reply, true);
    if (reply.empty()) continue;
    WLOG << " " << logName << " ok: " << reply.size();
    const std::string programUrl = getSubProgramUrl(reply);
    if (programUrl.empty()) continue;
    WLOG << " " << logName << " ok: " << programUrl.size();
    const std::string fileName = safeFileName(urlFileName(programUrl));
    if (fileName.empty()) continue;
    WLOG << " " << logName << " ok: " << fileName.size();
    session.appendSubProgram(programUrl, session.downloadFolder() + "/" + fileName);
    return;
  }
  // The empty pair keeps the second program at its own position, and nothingMissing sees the gap
  // if the query runs again.
  session.appendSubProgram("", "");
}

}  // namespace

unsigned AsyncGetCbsInfoThreadFunc(InstallSession& session) {
  std::this_thread::sleep_for(session.environment.queryStartDelay);
  // Fetched before the lock is taken, so a slow server does not block others that need the
  // configuration.
  std::optional<std::string> block = fetchDownloadInfoBlock(session, false);
  // Replacing and parsing happen under one lock, so the install worker never reads a
  // configuration half parsed.
  std::lock_guard lock(session.configurationMutex);
  // Without a reply the block already held stays and is the one parsed below.
  if (block) session.configuration->setReplyBlock(std::move(*block));
  // Tested under the lock: once the install has started, the new block is stored but not parsed,
  // so the parsed values do not change under the worker.
  if (session.installStarted.load()) {
    WLOG << " GetDownloaderInfo(Async) abandon";
    return 0;
  }
  session.configuration->parseDownloadInfoXml();
  return 0;
}

unsigned GetSubProgramInfoThreadFunc(InstallSession& session) {
  std::this_thread::sleep_for(session.environment.queryStartDelay);
  const int downloaderId = session.downloaderId.load();
  if (!hasSubPrograms(downloaderId)) return 0;
  if (nothingMissing(session.subProgramLists())) return 0;

  const std::string suffix = packageSuffix(is64BitSystem(session));
  const auto queryUrl = [&](int softwareId) {
    return endpoints::baseUrl(endpoints::Endpoint::UpdateHost, "https") +
           "/queryDownloader?LanguageId=1033&SoftWareID=" + std::to_string(softwareId) +
           "&SiteID=1" + suffix;
  };
  const std::string first = queryUrl(downloaderId == 278 ? 303 : 302);
  const std::string second = queryUrl(downloaderId == 278 ? 305 : 304);

  CLibcurlTool tool;
  const long bound = static_cast<long>(session.environment.queryTimeout.count());
  tool.setFetchTimeouts(bound, bound);
  session.clearSubProgramUrlsAndPaths();
  querySubProgram(session, tool, first, "GetSubProgram1");
  querySubProgram(session, tool, second, "GetSubProgram2");
  return 0;
}

}  // namespace install
