// Command line of webinstaller-fetch.
#pragma once

#include <string>
#include <vector>

struct FetchOptions {
  std::string url;
  std::string localPath;
  std::string md5;      // expected digest, lower case; empty: no check
  std::string sha256;   // expected SHA-256, lower case; empty: no check
  std::string logFile;  // engine log; empty: no log
  bool assumeOnline = false;
  bool verifyOnly = false;  // no download: check LOCAL_PATH against --md5 / --sha256
  bool showHelp = false;
  bool showVersion = false;
};

// Exit statuses of the tool.
enum FetchExitStatus : int {
  kExitComplete = 0,            // result 1 (and the digest matched when asked)
  kExitFailed = 1,              // result -1: set-up failed or download incomplete
  kExitNoNetwork = 2,           // result -2
  kExitNoProgress = 3,          // result -3
  kExitCdnTooManyRequests = 4,  // result -4
  kExitDigestMismatch = 5,      // complete, but a digest differs from --md5 / --sha256
  kExitUsage = 64,              // bad command line
};

// False with a message in `error` when the command line is not usable.
bool parseFetchOptions(const std::vector<std::string>& args, FetchOptions& options,
                       std::string& error);
int exitStatusForResult(int result);
const char* fetchUsage();
