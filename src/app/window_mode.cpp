#include "app/window_mode.h"

#include <cstdio>
#include <memory>

#include "app/application_id.h"
#include "app/early_id.h"
#include "app/startup_trace.h"
#include "install/firewall/windows_firewall.h"
#include "log/log.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/system_info.h"
#include "platform/terminal.h"
#include "platform/window_libraries.h"
#include "program/program_skin.h"
#include "program/single_instance.h"
#include "telemetry/privacy/usage_consent.h"
#include "telemetry/probes/system_probe_sources.h"
#include "ui/install_ui_main_wnd.h"
#include "ui/kit/kit.h"
#include "ui/process_values.h"
#include "ui/window_icon.h"

namespace {

constexpr const char* kWindowTitle = "Corvane Vantor";

// The toolkit on a display, or headless when a test asks for it.
bool startToolkit() {
  bool headless = platform::getEnvironment("WEBINSTALLER_UI") == "headless";
  return kit::initialise(headless ? kit::HostChoice::headless : kit::HostChoice::gtk);
}

// A user who started the file from the file manager never sees standard error: a window
// error also goes to the desktop's notifications, when there is a notifier.
void reportWindowError(const std::string& applicationId, const std::string& text) {
  std::fputs(("webinstaller: " + text + "\n").c_str(), stderr);
  if (platform::standardErrorIsTerminal() || platform::standardOutputIsTerminal()) return;
  platform::SpawnOptions options;
  options.silenceOutput = true;
  platform::runProgram({"notify-send", "--app-name=" + applicationId, "--icon=dialog-error",
                        "The installer cannot open its window", text},
                       std::chrono::seconds(5), nullptr, options);
}

}  // namespace

int runWindowMode(const CommandLine& line) {
  const bool debugConsole = line.debugConsole;
  // Before anything else of the window, and before any usage event: without GTK there is no
  // window, and the user is told how to get one or how to install without it.
  const platform::WindowLibraries libraries = platform::loadWindowLibraries();
  if (!libraries.ready) {
    std::fprintf(stderr,
                 "webinstaller: the window needs GTK 3, and %s is missing; install the package "
                 "libgtk-3-0, or install without a window: webinstaller --silent (see --help)\n",
                 libraries.missing.c_str());
    return kExitNoDisplay;
  }
  setDebugConsole(debugConsole);
  if (debugConsole) {
    std::fputs("test", stdout);
    std::fflush(stdout);
  }

  std::shared_ptr<const kit::SkinArchive> skin = programSkin();
  if (std::optional<std::string> id = earlyDownloaderId(skin.get())) {
    std::string className = "CV_UI_Frame_" + *id;
    setMainWindowClassName(className);
    if (instance::bringRunningInstanceForward(className)) return 0;
  }
  const std::string applicationId = ::applicationId(skin.get());
  kit::setApplicationId(applicationId);
  // DO_NOT_TRACK and a stored refusal hold before the first report.
  UsageConsent::applyAtStartup(false);

  // The main layout is parsed while GTK starts.
  kit::registerResource(kit::kSkinResourceId, skin);
  kit::prepareLayout(kit::kSkinResourceId, "InstallMainWnd.xml", true);
  if (!startToolkit()) {
    reportWindowError(applicationId,
                      "cannot open a display; to install without one, use "
                      "webinstaller --silent (see --help)");
    return kExitNoDisplay;
  }
  startuptrace::mark(startuptrace::Phase::toolkitReady);
  // The display facts of the usage reports come from the monitor GTK knows.
  probes::setScreenProbe([](int& width, int& height, double& scale) {
    return kit::callOnUiThread(
        [&] { return kit::host().screenSize(nullptr, width, height, scale); });
  });
  registerWindowIcon(skin, InstallUIMainWnd::kIconId);

  WindowsFirewallSetup(platform::executablePath());

  // Lives until the process ends; the toolkit deletes it once its window is destroyed.
  auto* window = new InstallUIMainWnd();
  window->setDeleteOnFinalMessage(true);
  window->setPresets({line.installFolder, line.languageIndex});
  setMainWindowPointer(window);
  if (!window->create(nullptr, kWindowTitle, 0, 0, 0, 0, 600, 400)) return 0;
  startuptrace::mark(startuptrace::Phase::layoutReady);
  window->core()->onFirstPaint = [] { startuptrace::mark(startuptrace::Phase::firstFrame); };

  int downloaderId = window->downloaderId;
  instance::InstanceLock::Outcome outcome;
  std::unique_ptr<instance::InstanceLock> lock =
      instance::InstanceLock::acquire("QZN_Downloader_" + std::to_string(downloaderId), outcome);
  if (outcome == instance::InstanceLock::Outcome::alreadyHeld) {
    WLOG << " Already exist instance, id is: " << downloaderId;
    endProcess(0);
    return 0;
  }
  if (outcome != instance::InstanceLock::Outcome::acquired) {
    // Without the lock nothing keeps a second installer out: say so and stop.
    WLOG << " Single-instance lock not taken in \"" << instance::runtimeFolder()
         << "\", the installer stops";
    std::fprintf(stderr,
                 "webinstaller: the lock that keeps a second installer of this product out "
                 "could not be taken in the runtime folder \"%s\"; the installer stops\n",
                 instance::runtimeFolder().c_str());
    window->showPlainMessage(
        "The installer cannot make sure that it runs only once on this account (its runtime "
        "folder is not usable), so it stops.");
    endProcess(kExitLockUnavailable);
    return kExitLockUnavailable;
  }
  setSingleInstanceLock(std::move(lock));
  std::unique_ptr<instance::HandOverServer> handOver;
  {
    std::string className = window->windowClassName();
    handOver = instance::HandOverServer::start(className, [](const std::string& token) {
      kit::postToUiThread([token] {
        if (InstallUIMainWnd* main = mainWindowPointer()) main->presentWindow(token);
      });
    });
  }

  // Task bars and window lists show the product's name.
  window->setTitle(window->productName());
  window->centerWindow();
  window->showWindow(true, true);
  kit::runMessageLoop();
  handOver.reset();
  endProcess(0);
  return 0;
}
