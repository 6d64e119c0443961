/*
 * Checks a web address and hands it to xdg-open as a detached process. Every start passes the
 * check first, then the choice of user.
 */
#include "ui/open_url.h"

#include <cctype>

#include "log/log.h"
#include "platform/process.h"
#include "platform/system_info.h"

namespace {

bool startsWithNoCase(const std::string& text, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size() ||
        std::tolower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(prefix[i]))
      return false;
  }
  return true;
}

}  // namespace

bool isOpenableUrl(const std::string& url) {
  bool http = startsWithNoCase(url, "http://");
  bool https = startsWithNoCase(url, "https://");
  if (!http && !https) return false;
  if (url.size() <= (https ? 8u : 7u) || url.size() > 4096) return false;
  // Unsigned, so that bytes above 0x7F do not turn negative and count as blanks.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

bool openUrl(const std::string& url) {
  if (!isOpenableUrl(url)) return false;
  platform::SpawnOptions options;
  options.noTerminal = true;
  options.user = platform::desktopUserBelowRoot();
  // A browser never runs as root: without a user to run it for, nothing is opened.
  if (platform::runningAsRoot() && !options.user) {
    WLOG << " Not started as root, no desktop user to run it for (SUDO_UID, PKEXEC_UID): "
            "web page";
    return false;
  }
  return platform::startDetached({"xdg-open", url}, options) == 0;
}
