// window_bench start|cpu — figures of the installer window on a real X server (run by
// bench/window_bench.sh under Xvfb):
//   start: milliseconds from this process's start to the first paint of the main window,
//          and the window's own ClickToShowTime (set-up of the window);
//   cpu:   share of one core used by an idle window and by a running carousel between two
//          scrolls, and the time of each of the 25 steps of one scroll.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program/program_skin.h"
#include "ui/carousel.h"
#include "ui/event_sink.h"
#include "ui/install_ui_main_wnd.h"
#include "ui/kit/kit.h"

namespace {

double nowMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// When this process started, on the boot clock.
double processStartMs() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  return std::stod(field) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double cpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 +
         usage.ru_stime.tv_sec * 1000.0 + usage.ru_stime.tv_usec / 1000.0;
}

class QuietSink : public UiEventSink {
 public:
  int reportNumberedEvent(int, const std::string&, bool, const std::string&,
                          const std::string&) override {
    return 0;
  }
  void setProductContext(int, const std::string&, const std::string&, bool) override {}
};

void runFor(double milliseconds) {
  double end = nowMs(CLOCK_MONOTONIC) + milliseconds;
  kit::runUntil([end] { return nowMs(CLOCK_MONOTONIC) >= end; });
}

// Share of one core used while the loop runs for `milliseconds`.
double cpuShare(double milliseconds) {
  double cpu = cpuMs();
  double wall = nowMs(CLOCK_MONOTONIC);
  runFor(milliseconds);
  return 100.0 * (cpuMs() - cpu) / (nowMs(CLOCK_MONOTONIC) - wall);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "start";
  double atMain = nowMs(CLOCK_BOOTTIME) - processStartMs();
  // As the program does: the main layout is parsed while GTK starts.
  kit::registerResource(kit::kSkinResourceId, programSkin());
  kit::prepareLayout(kit::kSkinResourceId, "InstallMainWnd.xml", true);
  if (!kit::initialise(kit::HostChoice::gtk)) {
    std::fputs("window_bench: cannot open a display\n", stderr);
    return 1;
  }
  double atToolkit = nowMs(CLOCK_BOOTTIME) - processStartMs();
  static QuietSink sink;
  setUiEventSink(&sink);
  auto* window = new InstallUIMainWnd();
  InstallUIMainWnd::Probes probes;
  probes.startThreads = false;
  window->setProbes(probes);
  window->create(nullptr, "Corvane Vantor", 0, 0, 0, 0, 600, 400);
  double atCreated = nowMs(CLOCK_BOOTTIME) - processStartMs();
  window->centerWindow();
  window->showWindow(true, true);
  if (mode == "start") {
    kit::runUntil([window] { return window->core()->paintCount() > 0; });
    double firstPaint = nowMs(CLOCK_BOOTTIME) - processStartMs();
    std::printf("main_ms %.1f\ntoolkit_ms %.1f\ncreated_ms %.1f\n", atMain, atToolkit, atCreated);
    std::printf("first_paint_ms %.1f\nclick_to_show_ms %llu\n", firstPaint,
                static_cast<unsigned long long>(window->clickToShowTime()));
    return 0;
  }
  runFor(1000);
  double idle = cpuShare(5000);
  window->showRunningPages();
  window->startCarousel();
  runFor(500);
  double carousel = cpuShare(5000);  // the first scroll comes after 7 s
  // One scroll, step by step, each with its repaint.
  std::vector<double> steps;
  window->killTimer(InstallUIMainWnd::kCarouselTimer);
  window->carousel->beginTransition(1, 2);
  for (int i = 0; i < FeatureCarousel::kSteps; ++i) {
    double start = nowMs(CLOCK_MONOTONIC);
    window->sendMessage(kit::kMsgTimer, InstallUIMainWnd::kTransitionTimer);
    kit::processPendingEvents();
    steps.push_back(nowMs(CLOCK_MONOTONIC) - start);
  }
  std::sort(steps.begin(), steps.end());
  double during = 0;
  {
    window->carousel->beginTransition(2, 3);
    window->setTimer(InstallUIMainWnd::kTransitionTimer, InstallUIMainWnd::kTransitionStepMs);
    during = cpuShare(1300);
  }
  std::printf("idle_cpu_percent %.2f\ncarousel_cpu_percent %.2f\nscroll_cpu_percent %.2f\n", idle,
              carousel, during);
  std::printf("step_ms_median %.2f\nstep_ms_max %.2f\n", steps[steps.size() / 2], steps.back());
  return 0;
}
