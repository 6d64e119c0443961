#include "install/url_selection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "download/digest_record.h"
#include "download/download_files.h"
#include "download/download_impl.h"
#include "download/libcurl_tool.h"
#include "install/download_info_query.h"
#include "install/flow_events.h"
#include "install/path_names.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/private_folder.h"
#include "platform/registry.h"

namespace install {

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string counterKey(const std::string& softwareName) {
  return "SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + softwareName;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

bool isNativeInstallerUrl(const std::string& extraDownloadUrl) {
  return endsWith(extraDownloadUrl, ".exe") || endsWith(extraDownloadUrl, ".run");
}

std::string downloadFolderName(const std::string& extraDownloadUrl,
                               const std::string& softwareName) {
  const std::size_t slash = extraDownloadUrl.rfind('/');
  const std::size_t dot =
      slash == std::string::npos ? std::string::npos : extraDownloadUrl.find('.', slash);
  if (slash == std::string::npos || dot == std::string::npos) {
    return safePathComponent(softwareName);
  }
  return safePathComponent(extraDownloadUrl.substr(slash + 1, dot - slash - 1));
}

// Cuts the name at its last dot, unlike the folder name: "tool_1.2.exe" with "3.0" becomes
// "tool_1.2_3.0.exe". An address ending in neither ".exe" nor ".run" gets ".apk".
std::string downloadFileName(const std::string& extraDownloadUrl,
                             const std::string& versionOrStamp) {
  const std::string file = urlFileName(extraDownloadUrl);
  const std::size_t dot = file.rfind('.');
  const std::string base = dot == std::string::npos ? file : file.substr(0, dot);
  std::string extension = ".apk";
  if (endsWith(extraDownloadUrl, ".exe")) extension = ".exe";
  if (endsWith(extraDownloadUrl, ".run")) extension = ".run";
  return safePathComponent(base + "_" + versionOrStamp + extension);
}

// With the version, the name is the same in every run for one configuration, which is what
// clearDownload relies on to find the file again.
std::string downloadFileName(const InstallSession& session, bool useVersion) {
  const CConfigure& configuration = *session.configuration;
  return downloadFileName(configuration.extraDownloadUrl,
                          useVersion ? configuration.softwareVersion : session.startStamp());
}

// On success path ends with a slash, so callers append a file name directly; on failure it is left
// as it was. fresh may be null, and is set in both cases. An empty parent fails at once, since the
// wanted path would otherwise start at the root directory.
bool makePrivateFolder(const std::string& parent, const std::string& name, std::string& path,
                       bool* fresh) {
  bool madeFresh = false;
  const std::string wanted = parent + "/" + safePathComponent(name);
  const std::string folder =
      parent.empty() ? std::string() : platform::privateFolderOrFresh(wanted, madeFresh);
  if (fresh != nullptr) *fresh = madeFresh;
  if (folder.empty()) {
    WLOG << " Download folder " << wanted << " not usable, and no private one could be made";
    return false;
  }
  if (madeFresh) WLOG << " Download folder " << wanted << " is not private, using " << folder;
  path = folder + "/";
  return true;
}

namespace {

std::string downloadRoot(const InstallSession& session) {
  return session.environment.downloadRoot.empty() ? platform::downloadCacheFolder()
                                                  : session.environment.downloadRoot;
}

}  // namespace

bool makeDownloadDir(const InstallSession& session, std::string& path, bool* fresh) {
  const CConfigure& configuration = *session.configuration;
  return makePrivateFolder(
      downloadRoot(session),
      downloadFolderName(configuration.extraDownloadUrl, configuration.softwareName), path, fresh);
}

// Native installers go under the download root, other files into a folder on the desktop. Returns
// an empty string when no folder could be made.
std::string runDownloadFolder(const InstallSession& session, const std::string& extraDownloadUrl,
                              const std::string& softwareName, bool* fresh) {
  const std::string name = downloadFolderName(extraDownloadUrl, softwareName);
  std::string path;
  const std::string parent =
      isNativeInstallerUrl(extraDownloadUrl) ? downloadRoot(session) : platform::desktopFolder();
  if (!makePrivateFolder(parent, name, path, fresh)) return {};
  // Removes the slash that makePrivateFolder has just appended, so the string cannot be empty
  // here.
  path.pop_back();
  return path;
}

// A missing value counts as 0, and so does text that does not start with a number.
int requestTooMuchTimes(const std::string& softwareName) {
  const std::optional<std::string> value = platform::readRegistryString(
      platform::RegistryHive::LocalMachine, counterKey(softwareName), "RequestTooMuchTimes");
  return value ? std::atoi(value->c_str()) : 0;
}

bool isForbidCDN(const std::string& softwareName) {
  // Three recorded answers are still tolerated; the fourth tips it over.
  return requestTooMuchTimes(softwareName) >= 4;
}

bool countRequestTooMuchTimes(const std::string& softwareName) {
  const int value = requestTooMuchTimes(softwareName);
  // A missing, zero or negative count restarts at 1, and a stored "3" becomes "4", which
  // isForbidCDN then reports as true.
  const int next = value < 1 ? 1 : value + 1;
  // Decimal text, so the count keeps counting past 9.
  return platform::writeRegistryString(platform::RegistryHive::LocalMachine,
                                       counterKey(softwareName), "RequestTooMuchTimes",
                                       std::to_string(next));
}

// The order of the candidates is the order of preference: the first that is not a content delivery
// address wins. The result is empty when there is none.
std::string checkRemotePath(std::vector<std::string> candidates, int /*mode*/,
                            const std::string& softwareName) {
  WLOG << " isForbidCDN: " << (isForbidCDN(softwareName) ? 1 : 0);
  for (const std::string& candidate : candidates) {
    if (isContentDeliveryUrl(candidate)) continue;
    WLOG << " UrlUsed: " << candidate;
    return candidate;
  }
  WLOG << " checkRemotePath fail: " << -1;
  return {};
}

// Reads the download address out of the configured web page. Each failure gives an empty string:
// no page set, nothing fetched, no marker, not a web address, or a probe that did not return 0.
std::string fetchDataDlUrl(const InstallSession& session) {
  const std::string page = session.configuration->cnetDownloadUrl;
  if (page.empty()) return {};
  CLibcurlTool tool;
  const long bound = static_cast<long>(session.environment.queryTimeout.count());
  tool.setFetchTimeouts(bound, bound);
  std::string text;
  tool.fetchToBuffer(page, 200000, text);
  if (text.empty()) return {};
  static constexpr std::string_view kMarker = "data-dl-url='";
  const std::size_t marker = text.find(kMarker);
  if (marker == std::string::npos) return {};
  // The address starts right after the 13 characters of the marker and runs to the next single
  // quote.
  const std::size_t start = marker + kMarker.size();
  const std::size_t end = text.find('\'', start);
  const std::string url =
      text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (url.empty() || !isWebUrl(url)) return {};
  std::string headers;
  long responseCode = 0;
  if (tool.probeHeaders(url, headers, responseCode) != 0) return {};
  return url;
}

// Looks for a replacement when the server has no 64-bit installer. On other systems, or for an
// address without "_64.exe", no request is made.
std::string check64BitLink(const InstallSession& session, const std::string& url) {
  if (!is64BitSystem(session) || url.find("_64.exe") == std::string::npos) return url;
  CLibcurlTool tool;
  const long bound = static_cast<long>(session.environment.queryTimeout.count());
  tool.setFetchTimeouts(bound, bound);
  std::string headers;
  long httpCode = 0;
  const int curlCode = tool.probeHeaders(url, headers, httpCode);
  WLOG << " Curl check 64Bit link, http code is " << httpCode << ", curl code is " << curlCode;
  // Only a definite 404 leads to a replacement; after a timeout or another status the address is
  // kept.
  if (httpCode != 404) return url;
  const CConfigure& configuration = *session.configuration;
  std::string replacement = url;
  if (!configuration.remotePath.empty() && !isContentDeliveryUrl(configuration.remotePath)) {
    replacement = configuration.remotePath;
  } else if (!configuration.extraDownloadUrl.empty() &&
             !isContentDeliveryUrl(configuration.extraDownloadUrl)) {
    replacement = configuration.extraDownloadUrl;
  }
  // When both configured addresses are empty or content delivery ones, the address stays as it was
  // and no event is sent.
  if (replacement != url) {
    WLOG << " UrlUsed change to: " << replacement;
    reportEvent(session, "Download", "64PC32Link", "");
  }
  return replacement;
}

void clearDownload(const InstallSession& session, const std::string& downloadDir) {
  const std::string path = downloadDir + downloadFileName(session, true);
  platform::deleteFile(path);
  platform::deleteFile(DownloadFiles(path).taskFile());
}

void discardStaleDownload(const CConfigure& configuration, const std::string& path) {
  const DownloadFiles files(path);
  const std::string recordPath = files.digestRecord();
  const std::optional<DigestRecord> record = DigestRecord::read(recordPath);
  if (!record) return;
  bool stale = record->version != configuration.softwareVersion;
  if (!stale) {
    const std::string digest = lowerCase(record->digest);
    stale = digest != configuration.md5Text && digest != configuration.md5ExtraText;
  }
  if (stale) {
    platform::deleteFile(path);
    platform::deleteFile(files.taskFile());
  }
  platform::deleteFile(recordPath);
}

}  // namespace install
