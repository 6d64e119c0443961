// Benchmark of the window toolkit on the shipped skin, headless, from the embedded archive:
//   build   the main window: parse with its includes, layout and first paint;
//   paint   one full 650 x 560 repaint of the built window;
//   memory  what the process grows by for one built and painted main window.
// Targets: build under 50 ms, paint under 5 ms, memory under 64 MiB.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "skin/embedded_skin.h"
#include "ui/kit/host/application.h"
#include "ui/kit/host/window_impl_base.h"
#include "ui/kit/skin/skin_archive.h"

namespace {

class MainWindow final : public kit::WindowImplBase {
 public:
  std::string windowClassName() const override { return "BENCH_UI_Frame"; }
  std::string skinFile() const override { return "InstallMainWnd.xml"; }
};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

struct Summary {
  double min, median, max;
};

Summary summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  kit::initialise(kit::HostChoice::headless);
  auto bytes = embeddedSkinArchive();
  kit::registerResource(138, kit::SkinArchive::openStaticZip(bytes.data(), bytes.size()));

  // The first window pays for starting fontconfig and loading the fonts once per process.
  long before = residentKiB();
  std::size_t heapBefore = mallinfo2().uordblks;
  auto start = std::chrono::steady_clock::now();
  auto first = std::make_unique<MainWindow>();
  first->create(nullptr, "bench", 0, 0, 0, 0, 600, 400);
  kit::Bitmap shown = first->render();
  double coldBuild = millisecondsSince(start);
  long afterFirst = residentKiB();
  std::size_t heapAfter = mallinfo2().uordblks;

  std::vector<double> builds;
  for (int i = 0; i < rounds; ++i) {
    auto begin = std::chrono::steady_clock::now();
    MainWindow window;
    window.create(nullptr, "bench", 0, 0, 0, 0, 600, 400);
    kit::Bitmap picture = window.render();
    builds.push_back(millisecondsSince(begin));
  }
  long afterMany = residentKiB();

  std::vector<double> paints;
  kit::WindowCore* core = first->core();
  kit::Bitmap canvas(650, 560);
  for (int i = 0; i < rounds * 4; ++i) {
    kit::BitmapPainter painter(canvas);
    auto begin = std::chrono::steady_clock::now();
    core->paint(painter.context(), {0, 0, 650, 560});
    paints.push_back(millisecondsSince(begin));
  }

  Summary build = summarise(builds);
  Summary paint = summarise(paints);
  std::printf("main window build (parse, includes, layout, first paint), %d rounds:\n", rounds);
  std::printf("  first in the process %.2f ms (fontconfig and fonts start here)\n", coldBuild);
  std::printf("  min %.2f  median %.2f  max %.2f ms   target < 50 ms\n", build.min, build.median,
              build.max);
  std::printf("full 650 x 560 paint, %d rounds:\n", rounds * 4);
  std::printf("  min %.3f  median %.3f  max %.3f ms   target < 5 ms\n", paint.min, paint.median,
              paint.max);
  std::printf("memory of the built main window:\n");
  std::printf("  resident growth %.1f MiB (heap %.1f MiB), target < 64 MiB\n",
              (afterFirst - before) / 1024.0, (heapAfter - heapBefore) / 1048576.0);
  std::printf("  resident after %d more windows built and freed: +%.1f MiB\n", rounds,
              (afterMany - afterFirst) / 1024.0);
  bool met = build.median < 50 && paint.median < 5 && (afterFirst - before) < 64 * 1024;
  std::printf("%s\n", met ? "all targets met" : "TARGET MISSED");
  return met ? 0 : 1;
}
