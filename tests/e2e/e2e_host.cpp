// The silent installer with the limits and probes of the end-to-end tests: the same front
// end and flow as the program, started with a shortened no-data limit, a faked free space or
// a faster installer time-out where a test asks for them. The machine's network check
// always answers "online" (test machines may have loopback only).
//
//   webinstaller-e2e-host [--dir FOLDER] [--lang INDEX] [--start]
//                         [--no-data-ms N] [--free-bytes N]
//                         [--installer-wait-ms N] [--installer-wait-steps N]
#include <cstdio>
#include <cstring>
#include <string>

#include "app/silent_install.h"
#include "config/number_text.h"
#include "net/curl_handles.h"
#include "platform/network.h"

namespace {

// A non-negative number, or -1.
long long numberArgument(const char* text) {
  auto parsed = numbertext::parseLeadingInt64(text);
  return parsed && *parsed >= 0 ? *parsed : -1;
}

}  // namespace

int main(int argc, char** argv) {
  net::keepTlsStateThroughExit();  // as the program does, before any TLS
  silent::Options options;
  install::InstallEnvironment environment;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    const long long number = hasValue ? numberArgument(argv[i + 1]) : -1;
    const bool numeric = number >= 0;
    if (arg == "--silent") continue;
    if (arg == "--start") {
      options.startProduct = true;
    } else if (arg == "--dir" && hasValue) {
      options.folder = argv[++i];
    } else if (arg == "--lang" && numeric) {
      options.languageIndex = static_cast<int>(number);
      ++i;
    } else if (arg == "--no-data-ms" && numeric) {
      environment.downloadLimits.noProgressLimitMs = static_cast<std::uint32_t>(number);
      ++i;
    } else if (arg == "--free-bytes" && numeric) {
      const auto bytes = static_cast<std::uint64_t>(number);
      environment.freeBytes = [bytes](const std::string&) { return bytes; };
      ++i;
    } else if (arg == "--installer-wait-ms" && numeric) {
      environment.installerWaitStep = std::chrono::milliseconds(number);
      ++i;
    } else if (arg == "--installer-wait-steps" && numeric) {
      environment.installerWaitSteps = static_cast<int>(number);
      ++i;
    } else {
      std::fprintf(stderr, "webinstaller-e2e-host: bad argument %s\n", arg.c_str());
      return 64;
    }
  }
  platform::setNetworkAliveOverride([] { return true; });
  return silent::runSilentInstallation(options, std::move(environment));
}
