/*
 * Turns the command line into a FetchOptions record and engine results into exit statuses. Parsing
 * makes one pass that stores options and collects the other arguments, then checks how many of
 * those the chosen mode needs. The first mistake ends it with a message, and the options may then
 * be partly filled, so callers use them only after a true result.
 */
#include "download/cli/fetch_options.h"

#include <algorithm>
#include <cctype>

namespace {

// The length is counted in hexadecimal characters, two for each byte: 32 for the 16 bytes of MD5,
// 64 for the 32 bytes of SHA-256. The lambda takes unsigned char because isxdigit is undefined for
// negative values.
bool isHexDigest(const std::string& text, std::size_t length) {
  return text.size() == length && std::all_of(text.begin(), text.end(), [](unsigned char c) {
           return std::isxdigit(c) != 0;
         });
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// The exit statuses in this text repeat FetchExitStatus by hand, so a change to one must be made
// in both.
const char* fetchUsage() {
  return "usage: webinstaller-fetch [options] URL LOCAL_PATH\n"
         "       webinstaller-fetch --verify-only (--md5 HEX | --sha256 HEX) LOCAL_PATH\n"
         "Downloads URL to LOCAL_PATH with the resumable ten-thread engine (a task file\n"
         "LOCAL_PATH.xml lets an interrupted download resume).\n"
         "  --md5 HEX             check the finished file's MD5 digest (writes LOCAL_PATH.db)\n"
         "  --sha256 HEX          check the finished file's SHA-256 digest (same pass)\n"
         "  --log FILE            write the engine's log to FILE\n"
         "  --assume-online       skip the network-state check (loopback-only machines)\n"
         "  --verify-only         no download: only check LOCAL_PATH against the digests\n"
         "  --version             print the version\n"
         "  -h, --help            print this help\n"
         "exit status: 0 complete (and digest matched), 1 failed or incomplete, 2 no network,\n"
         "3 no progress for 30 s, 4 too many requests on a content delivery URL,\n"
         "5 digest mismatch, 64 bad command line\n";
}

bool parseFetchOptions(const std::vector<std::string>& args, FetchOptions& options,
                       std::string& error) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moves i on to the value, so the loop does not read it again as an argument. The value is
    // taken as it stands, even with a leading dash: in "--log --md5" the log file is named
    // "--md5". The pointer refers into args, and null means that error is already set.
    auto value = [&](const char* name) -> const std::string* {
      if (i + 1 >= args.size()) {
        error = std::string(name) + " needs a value";
        return nullptr;
      }
      return &args[++i];
    };
    if (arg == "-h" || arg == "--help") {
      options.showHelp = true;
    } else if (arg == "--version") {
      options.showVersion = true;
    } else if (arg == "--assume-online") {
      options.assumeOnline = true;
    } else if (arg == "--verify-only") {
      options.verifyOnly = true;
    } else if (arg == "--md5") {
      const std::string* digest = value("--md5");
      if (digest == nullptr) return false;
      if (!isHexDigest(*digest, 32)) {
        error = "--md5 needs 32 hexadecimal characters";
        return false;
      }
      options.md5 = lowered(*digest);
    } else if (arg == "--sha256") {
      const std::string* digest = value("--sha256");
      if (digest == nullptr) return false;
      if (!isHexDigest(*digest, 64)) {
        error = "--sha256 needs 64 hexadecimal characters";
        return false;
      }
      options.sha256 = lowered(*digest);
    } else if (arg == "--log") {
      const std::string* file = value("--log");
      if (file == nullptr) return false;
      options.logFile = *file;
    } else if (arg == "--") {
      // What follows "--" is positional, which is how a LOCAL_PATH that begins with a dash can be
      // given.
      positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A single "-" does not come here: the size test lets it through as a positional argument.
      error = "unknown option " + arg;
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  // Help and version need no URL or path, so the count checks are skipped. A mistake found during
  // the pass has already returned false, so "--help --bogus" still fails.
  if (options.showHelp || options.showVersion) return true;
  if (options.verifyOnly) {
    // At least one digest is required, since without one there would be nothing to check. The only
    // positional argument is the path, so a URL given as well makes two and is refused.
    if (positional.size() != 1 || (options.md5.empty() && options.sha256.empty())) {
      error = "--verify-only needs --md5 HEX or --sha256 HEX, and LOCAL_PATH";
      return false;
    }
    options.localPath = positional[0];
    return true;
  }
  if (positional.size() != 2) {
    error = "expected URL and LOCAL_PATH";
    return false;
  }
  options.url = positional[0];
  options.localPath = positional[1];
  return true;
}

// Maps the engine's result codes to small positive statuses, for instance -3 to 3, because a
// process status cannot carry a negative number on POSIX systems. A code without a case of its
// own, such as -1, becomes the general failure 1.
int exitStatusForResult(int result) {
  switch (result) {
    case 1:
      return kExitComplete;
    case -2:
      return kExitNoNetwork;
    case -3:
      return kExitNoProgress;
    case -4:
      return kExitCdnTooManyRequests;
    default:
      return kExitFailed;
  }
}
