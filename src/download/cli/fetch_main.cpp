// webinstaller-fetch URL LOCAL_PATH [--md5 HEX] [--sha256 HEX]: the download engine on the
// command line.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "download/cli/fetch_options.h"
#include "download/cli/progress_bar.h"
#include "download/download_events.h"
#include "download/download_impl.h"
#include "download/file_digests.h"
#include "download/precomputed_digest.h"
#include "log/log.h"
#include "log/log_setup.h"
#include "net/proxy_route.h"
#include "platform/network.h"
#include "platform/open_file.h"
#include "platform/terminal.h"

namespace {

// Without a log file the default logger is switched off completely, because easylogging++ would
// otherwise write to standard output, among the progress bar and result lines, and to a default
// file.
void configureEngineLog(const std::string& logFile) {
  if (!logFile.empty()) {
    logsetup::configureLogging(logFile, false);
    return;
  }
  el::Configurations silent;
  silent.setToDefault();
  silent.setGlobally(el::ConfigurationType::Enabled, "false");
  silent.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
  silent.setGlobally(el::ConfigurationType::ToFile, "false");
  el::Loggers::reconfigureLogger("default", silent);
}

// Words for the same codes that exitStatusForResult maps, so a new engine result needs a case in
// both.
const char* describeResult(int result) {
  switch (result) {
    case 1:
      return "complete";
    case -2:
      return "no network connection";
    case -3:
      return "no data arrived for 30 seconds";
    case -4:
      return "too many requests on a content delivery URL";
    default:
      return "download failed or incomplete";
  }
}

// Checks the digests asked for in one pass over the file; prints one line per digest.
// The MD5 the download computed while it ran, when the file is still the version it hashed.
std::optional<std::string> md5OfDownload(const std::string& path) {
  int error = 0;
  const platform::UniqueFd fd =
      platform::openForReading(path, platform::SymbolicLinks::refuse, error);
  if (!fd) return std::nullopt;
  const auto identity = platform::regularFileIdentity(fd.get());
  if (!identity) return std::nullopt;
  return takePrecomputedMd5(*identity);
}

int checkDigests(const FetchOptions& options) {
  FileDigests digests;
  const auto precomputed = options.sha256.empty() ? md5OfDownload(options.localPath) : std::nullopt;
  if (precomputed) {
    digests.md5 = *precomputed;
  } else {
    digests = digestFile(options.localPath, !options.sha256.empty());
  }
  bool matched = true;
  if (!options.md5.empty()) {
    const int match =
        CDownLoadImpl::acceptMD5Digest(options.localPath, digests.md5, options.md5, "", "");
    std::printf("md5: %s\n", match == 1 ? "match" : "mismatch");
    matched = matched && match == 1;
  }
  if (!options.sha256.empty()) {
    if (!digests.sha256) {
      std::printf("sha256: unavailable\n");
      matched = false;
    } else {
      const bool match = *digests.sha256 == options.sha256;
      std::printf("sha256: %s\n", match ? "match" : "mismatch");
      matched = matched && match;
    }
  }
  return matched ? kExitComplete : kExitDigestMismatch;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The proxy script child every program of ours may start (net/proxy_route.h).
  if (argc == 4 && std::string(argv[1]) == net::kResolveProxyArgument) {
    return net::runProxyLookup(argv[2], argv[3]);
  }
  FetchOptions options;
  std::string error;
  if (!parseFetchOptions(args, options, error)) {
    std::fprintf(stderr, "webinstaller-fetch: %s\n%s", error.c_str(), fetchUsage());
    return kExitUsage;
  }
  if (options.showHelp) {
    std::fputs(fetchUsage(), stdout);
    return kExitComplete;
  }
  if (options.showVersion) {
    std::printf("webinstaller-fetch %s\n", WEBINSTALLER_FETCH_VERSION);
    return kExitComplete;
  }

  configureEngineLog(options.logFile);
  if (options.verifyOnly) return checkDigests(options);
  // The tool sends no analytics: its events go to its log only.
  setDownloadEventSink([](const DownloadEvent& event) {
    WLOG << " Event: " << event.category << " / " << event.action << " / " << event.label;
  });
  if (options.assumeOnline) platform::setNetworkAliveOverride([] { return true; });

  ProgressBar bar(stdout, platform::standardOutputIsTerminal());
  setDownloadProgressHook(
      [&bar](std::int64_t downloaded, std::int64_t total) { bar.update(downloaded, total); });

  CDownLoadImpl engine;
  const int result = engine.SuperDownloadFile(options.url, options.localPath, options.md5);
  setDownloadProgressHook(nullptr);
  bar.finish();
  std::printf("result: %d (%s)\n", result, describeResult(result));
  int status = exitStatusForResult(result);
  if (engine.resumedWithoutValidator()) {
    std::fprintf(
        stderr,
        "webinstaller-fetch: resumed an earlier download, but the server sends no "
        "validator (no strong ETag, no Last-Modified), so it cannot tell whether the "
        "file changed in between; %s\n",
        options.sha256.empty() ? "check the result with --sha256 HEX" : "the --sha256 check tells");
  }

  if (status == kExitComplete && (!options.md5.empty() || !options.sha256.empty())) {
    status = checkDigests(options);
  }
  std::fflush(stdout);
  return status;
}
