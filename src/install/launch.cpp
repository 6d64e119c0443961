// Finish and launch: the start click on the finish page and the programs it starts.
#include "install/launch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include "install/command_line.h"
#include "install/flow_events.h"
#include "install/install_flow.h"
#include "install/path_names.h"
#include "install/prerequisites/net_frame_check.h"
#include "install/url_selection.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/system_info.h"
#include "telemetry/probes/system_probes.h"
#include "telemetry/reporter/event_reporter.h"

namespace install {

namespace {

std::string fileUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // Unsigned, because a UTF-8 byte held in a signed char is negative: c >> 4 would index before
  // kHex, and isalnum is undefined for it.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The user's programs (the product, the browser, the file manager) run as the desktop user,
// never with our rights: as root, as the user who ran us through sudo or pkexec; nothing when
// there is no such user (logged, the program is not started). None of them gets our terminal.
std::optional<platform::SpawnOptions> asDesktopUser(const char* what) {
  platform::SpawnOptions options;
  options.noTerminal = true;
  if (!platform::runningAsRoot()) return options;
  options.user = platform::desktopUserBelowRoot();
  if (!options.user) {
    WLOG << " Not started as root, no desktop user to run it for (SUDO_UID, PKEXEC_UID): " << what;
    return std::nullopt;
  }
  return options;
}

std::string trimmedSpaces(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

bool openWebPage(const std::string& url) {
  // Checked first because xdg-open also opens local files and other schemes.
  if (!isWebUrl(url)) {
    WLOG << " Not opened, not a web address: " << url;
    return false;
  }
  const std::optional<platform::SpawnOptions> options = asDesktopUser("web page");
  return options && platform::startDetached({"xdg-open", url}, *options) == 0;
}

bool showInFileManager(const std::string& path) {
  const std::optional<platform::SpawnOptions> options = asDesktopUser("file manager");
  if (!options) return false;
  const std::string uri = fileUri(path);
  // --print-reply makes dbus-send wait for the answer, so its exit code tells whether a file
  // manager took the request; anything but 0 leads to opening the plain folder below.
  const int shown = platform::runProgram(
      {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
       "--type=method_call", "/org/freedesktop/FileManager1",
       "org.freedesktop.FileManager1.ShowItems", "array:string:" + uri, "string:"},
      std::chrono::milliseconds(5000), nullptr, *options);
  if (shown == 0) return true;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return platform::startDetached({"xdg-open", folder}, *options) == 0;
}

int startTargetMainExe(const std::string& commandLine, int adminFlag, EventReporter& reporter) {
  const std::vector<std::string> argv = splitWindowsCommandLine(commandLine);
  const std::string program = argv.empty() ? std::string() : argv.front();
  std::optional<platform::SpawnOptions> desktopUser = asDesktopUser("the product");
  if (!desktopUser) {
    reporter.reportEvent("Other", "StartWindowError", std::to_string(EPERM).c_str(), false);
    return -1;
  }
  // A program another user could have replaced is not what we installed.
  if (!program.empty() && platform::fileExists(program) &&
      !platform::isProgramSafeToStart(program)) {
    WLOG << " Not started, others can change the program or a folder above it: " << program;
    reporter.reportEvent("Other", "StartWindowError", std::to_string(EPERM).c_str(), false);
    return -1;
  }
  if (adminFlag != 0) {
    // The flag no longer grants our rights: the product runs as the desktop user too.
    platform::SpawnOptions options = *desktopUser;
    const std::size_t slash = program.rfind('/');
    if (slash != std::string::npos) options.workingDirectory = program.substr(0, slash + 1);
    const int error = program.empty() ? ENOENT : platform::startDetached(argv, options);
    if (error == 0) return 0;
    WLOG << "CreateProcess failed3 (" << error << ")";
    reporter.reportEvent("Other", "StartWindowError", std::to_string(error).c_str(), false);
    return -1;
  }
  if (program.empty() || !platform::fileExists(program)) {
    WLOG << " CreateProcess failed1 (" << 2 << ")";
    reporter.reportEvent("Other", "StartWindowError", "2", false);
    return -1;
  }
  platform::SpawnOptions options = *desktopUser;
  options.workingDirectory = std::filesystem::path(program).parent_path().string();
  const int error = platform::startDetached(argv, options);
  if (error != 0) {
    WLOG << " CreateProcess failed2 (" << error << ")";
    reporter.reportEvent("Other", "StartWindowError", std::to_string(error).c_str(), false);
    return -1;
  }
  return 0;
}

std::string launchTarget(InstallSession& session, InstallView& view) {
  return findInstalledProgram(session, installFolderFromEdit(session, view));
}

std::string findInstalledProgram(InstallSession& session, const std::string& installFolder) {
  std::string folder = trimmedSpaces(installFolder);
  if (folder.empty() || folder.back() != '/') folder += '/';
  std::string processName;
  {
    std::lock_guard lock(session.configurationMutex);
    if (session.configuration->loadState.load() != CConfigure::kLoaded) return {};
    processName = session.configuration->processName;
  }
  if (safeFileName(processName).empty()) return {};
  const std::string candidate = folder + processName;
  if (platform::fileExists(candidate)) return candidate;
  return probes::findFileInTree(folder, processName);
}

void StartWindow(InstallSession& session, InstallView& view) {
  const std::string commandLine = quoteWindowsArgument(launchTarget(session, view));
  const int gifDuration = session.gifDuration.load();
  reportEvent(session, "Download", "9.StartWindow", std::to_string(gifDuration), gifDuration == 0);
  if (gifDuration != 0) {
    view.showWaitingWindow(commandLine);
    return;
  }
  if (startTargetMainExe(commandLine, session.adminFlag.load(), reporterOf(session)) == -1) {
    view.showPlainMessage(view.uiText("message_page", "ClickShortcutToLaunchText"));
  }
  reportEvent(session, "CrashRate", "Close", "", true);
  view.quitApplication();
}

void startClick(InstallSession& session, InstallView& view) {
  const std::string folder = installFolderFromEdit(session, view);
  std::string extraDownloadUrl;
  {
    std::lock_guard lock(session.configurationMutex);
    extraDownloadUrl = session.configuration->extraDownloadUrl;
  }
  if (isNativeInstallerUrl(extraDownloadUrl)) {
    // Has to come before the events and StartWindow, which read gifDuration: a missing or too low
    // .NET version sets it to 0, and the waiting window is skipped.
    if (FuntionImpl::WillShowNetFrameCheck(folder)) session.gifDuration = 0;
    reportNumberedEvent(session, 11521, "Start001", "", "DownloaderInfo00");
    reportEvent(session, "Download", "7.ProgramLaunch", "", session.gifDuration.load() == 0);
    StartWindow(session, view);
    return;
  }
  showInFileManager(session.downloadFolder() + "/" + downloadFileName(session, true));
}

int waitingLaunch(const std::string& commandLine, int adminFlag) {
  return startTargetMainExe(commandLine, adminFlag, EventReporter::instance());
}

}  // namespace install
