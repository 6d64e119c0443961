// The checks before installation: folder, space, pending removal, running product and its
// service.
#include <chrono>
#include <thread>

#include "install/flow_events.h"
#include "install/install_flow.h"
#include "install/machine_probes.h"
#include "install/path_names.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system_info.h"

namespace install {

namespace {

constexpr std::uint64_t kRequiredFreeBytes = 314572800;  // 300 MiB, and a byte more
constexpr char kSessionManagerKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingRenames[] = "PendingFileRenameOperations";

// A copy of the configuration fields these checks need, so they can work on them without holding
// the lock.
struct ConfigurationFacts {
  std::string processName;
  std::string softwareName;
  std::string extraDownloadUrl;
  int softwareId = 0;
};

// Holds configurationMutex just for the copy. Callers must not hold it already, because they would
// then lock it twice.
ConfigurationFacts configurationFacts(const InstallSession& session) {
  std::lock_guard lock(session.configurationMutex);
  const CConfigure& configuration = *session.configuration;
  return {configuration.processName, configuration.softwareName, configuration.extraDownloadUrl,
          configuration.softwareId};
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Other products have no service here; stopProductService takes the empty name as nothing to stop.
std::string serviceName(int softwareId) {
  if (softwareId == 6) return "CorvaneWinAdService";
  if (softwareId == 105) return "CorvaneDataRecoveryService";
  return {};
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// Gives the folder the edit field stands for, with "/" as separator and the product's folder added
// unless the path is already named after it. With product App, "/opt/tools/" becomes
// "/opt/tools/App". The field itself is not changed.
std::string installFolderFromEdit(InstallSession& session, InstallView& view) {
  std::string text = view.pathEditText();
  std::replace(text.begin(), text.end(), '\\', '/');
  // No folder at all (no home to propose one in): nothing to install into.
  if (trimmed(text).empty()) return {};
  const std::string productName = session.productName();
  if (!productName.empty() && !folderNamedAfter(text, productName)) {
    text = withoutTrailingSlash(text) + "/" + safePathComponent(productName);
  }
  return text;
}

// When the free space is unknown, the session and the view keep their last value and the answer is
// false. The needed size is shown either way, empty if there is no label for it.
bool updateSpaceLabels(InstallSession& session, InstallView& view, const std::string& folder) {
  const std::optional<std::uint64_t> bytes = freeBytesFor(session, folder);
  if (bytes) {
    const float gigabytes = static_cast<float>(*bytes) / 1024.0f / 1024.0f / 1024.0f;
    session.freeSpaceGb = gigabytes;
    view.setSpaceFree(gigabytes);
  }
  std::string productSize;
  if (session.configurationLabels) {
    productSize = session.configurationLabels("ProductSize").value_or("");
  }
  view.setSpaceNeed(productSize);
  return bytes.has_value();
}

// Answers -1 when the user picks nothing, before any label, event or edit text changes. The space
// shown is that of the folder as picked, before "Corvane" is added to it.
int chooseFolder(InstallSession& session, InstallView& view) {
  std::optional<std::string> chosen = view.askFolder();
  if (!chosen) return -1;
  std::string path = *chosen;
  updateSpaceLabels(session, view, path);
  if (!folderNamedAfter(path, "Corvane") && !folderNamedAfter(path, session.productName())) {
    if (path.empty() || path.back() != '/') path += '/';
    path += "Corvane";
  }
  reportNumberedEvent(session, 11505, "DownloadPath", "", "DownloaderInfo00");
  view.setPathEditText(path);
  return 0;
}

bool hasEnoughSpace(InstallSession& session, InstallView& view) {
  const std::optional<std::uint64_t> bytes =
      freeBytesFor(session, installFolderFromEdit(session, view));
  if (!bytes || *bytes <= kRequiredFreeBytes) {
    view.ask(MsgNoEnoughSpace);
    return false;
  }
  return true;
}

// Looks for the folder in a value that holds many strings, one after another, each closed by a
// null character.
bool isPendingRename(const std::string& folder) {
  const std::optional<std::string> value = platform::readRegistryString(
      platform::RegistryHive::LocalMachine, kSessionManagerKey, kPendingRenames);
  if (!value) return false;
  // The final slash keeps similar names apart: "/opt/App/" is not found in "/opt/App 1/x", so
  // numbered siblings are judged on their own.
  const std::string needle = folder + "/";
  std::size_t start = 0;
  while (start < value->size()) {
    // The last string may lack its null character. find then gives npos, and min turns that into
    // the end of the value.
    const std::size_t end = std::min(value->find('\0', start), value->size());
    if (end == start) break;  // the empty string that ends the list
    // A match anywhere in the string counts, so text in front of the path does not hide it.
    if (std::string_view(*value).substr(start, end - start).find(needle) != std::string::npos) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool installFolderChecks(InstallSession& session, InstallView& view) {
  if (!hasEnoughSpace(session, view)) return false;
  std::string folder = installFolderFromEdit(session, view);
  // Inside another user's folder, or one others may write, that user could replace the
  // product after we installed it, and Start would run their program.
  if (!platform::makeInstallFolder(folder) || !platform::directoryExists(folder)) {
    WLOG << " Installation folder not made or not safe: " << folder;
    view.ask(MsgPathError);
    return false;
  }
  // The name may come from the update server: it adds one folder at most, never a path.
  const std::string productName = configurationFacts(session).softwareName;
  if (!productName.empty() && !folderNamedAfter(folder, productName)) {
    folder += "/" + safePathComponent(productName);
  }
  if (isPendingRename(folder)) {
    reportEvent(session, "Other", "ProcessNeedRestartSign", "");
    std::string sibling;
    for (int n = 1;; ++n) {
      sibling = folder + " " + std::to_string(n);
      if (!isPendingRename(sibling)) break;
    }
    folder = sibling;
  }
  session.setInstallFolder(folder);
  view.showRunningPages();
  return true;
}

bool AppIsRunning(InstallSession& session, InstallView& view) {
  const std::optional<std::vector<ProcessEntry>> processes = processListFor(session);
  if (!processes) return false;
  const std::string processName = configurationFacts(session).processName;
  // Another user's process of that name (anyone can pick a name) cannot stand in the way. As
  // root, the product the desktop user runs from the chosen folder counts, whoever runs it.
  std::string folder;
  if (platform::runningAsRoot()) {
    folder = withoutTrailingSlash(installFolderFromEdit(session, view));
    if (!folder.empty()) folder += '/';
  }
  for (const ProcessEntry& process : *processes) {
    const bool ourProduct = process.ownedByUs && process.executableName == processName;
    const bool fromTheFolder =
        !folder.empty() && folder != "/" && process.executablePath.rfind(folder, 0) == 0;
    if (!ourProduct && !fromTheFolder) continue;
    WLOG << " " << process.executableName << "," << processName << "ID:" << process.pid;
    view.ask(MsgAppExist);
    return false;
  }
  return true;
}

// Answers 0 when there is no service, when it is already stopped, or when a stop was requested,
// even if the wait ran out. 1 means systemctl could not be run, 2 that the unit is not loaded, 3
// that its state could not be read, and 4 that the stop request failed.
int stopProductService(InstallSession& session) {
  const std::string service = serviceName(configurationFacts(session).softwareId);
  if (service.empty()) return 0;
  const std::string unit = service + ".service";
  const std::string& systemctl = session.environment.systemctlPath;
  const auto stepTimeout = std::chrono::milliseconds(5000);

  std::string output;
  const int loaded = platform::runProgram(
      {systemctl, "show", "--property=LoadState", "--value", unit}, stepTimeout, &output);
  if (loaded < 0) return 1;
  // systemctl show can succeed for a unit that does not exist, so the printed state is compared as
  // well as the exit code.
  if (loaded != 0 || trimmed(output) != "loaded") return 2;

  const auto activeState = [&](std::string& state) {
    std::string text;
    const int code = platform::runProgram(
        {systemctl, "show", "--property=ActiveState", "--value", unit}, stepTimeout, &text);
    state = trimmed(text);
    return code == 0 && !state.empty();
  };
  std::string state;
  if (!activeState(state)) return 3;
  if (state == "inactive" || state == "failed") return 0;

  // With --no-block systemctl returns once the stop is queued, so the loop below has to watch for
  // the end itself.
  if (platform::runProgram({systemctl, "stop", "--no-block", unit}, stepTimeout) != 0) return 4;
  // A unit that never stops must not hold the installation.
  const auto deadline = std::chrono::steady_clock::now() + session.environment.serviceStopWait;
  while (std::chrono::steady_clock::now() < deadline) {
    // A state that can no longer be read ends the wait too, instead of using up the remaining
    // time.
    if (!activeState(state) || state == "inactive" || state == "failed") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}

}  // namespace install
