// ui_window_screenshots FOLDER: renders every page and box of the installer's windows on the
// headless host with the embedded skin into FOLDER (docs/screenshots keeps them).
#include <cstdio>
#include <string>

#include "ui/waiting_window.h"
#include "ui/kit/host/headless_host.h"
#include "ui/kit/input_driver.h"
#include "ui/kit/kit.h"
#include "ui/proxy_sign_in_window.h"
#include "window_test_support.h"

namespace {

// Pending events are handled first so that the picture shows the state the caller has just set up.
// A failure is printed and returned, and the caller goes on with the next picture.
bool save(kit::WindowImplBase& window, const std::string& path) {
  windowtest::settle();
  bool ok = window.renderToPng(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
  return ok;
}

}  // namespace

// Ends with 64 for a wrong call, 1 when a checked window cannot be made or a picture cannot be
// written, and 0 otherwise. The folder is used as given and not created here.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: ui_window_screenshots FOLDER\n", stderr);
    return 64;
  }
  std::string folder = argv[1];
  bool ok = true;
  const std::pair<const char*, unsigned> languages[] = {
      {"en", 1033}, {"de", 1031}, {"ar", 1025}, {"th", 1054}, {"ja", 1041}};
  for (const auto& [tag, languageId] : languages) {
    auto window = windowtest::makeMainWindow(languageId, "/opt");
    if (!window) return 1;
    // save() stands before && ok so that it runs even after an earlier failure. The other way
    // round, the first failed picture would suppress the rest.
    ok = save(*window, folder + "/window-main-" + tag + "-collapsed.png") && ok;
    kit::drive::click(*window, "install_setting");
    ok = save(*window, folder + "/window-main-" + tag + "-expanded.png") && ok;
    // The licence is opened from the expanded page, so the order of these three pictures matters.
    kit::drive::clickLink(*window, "license_link");
    ok = save(*window, folder + "/window-main-" + tag + "-licence.png") && ok;
  }

  auto window = windowtest::makeMainWindow(1033, "/opt");
  window->showRunningPages();
  window->startCarousel();
  window->setProgress(37.0);
  ok = save(*window, folder + "/window-running.png") && ok;
  // Seven seconds bring the carousel's tick. The loop then adds 12 * 50 = 600 ms in small steps,
  // with a round of events after each, so that the scroll advances as it would on a running clock.
  kit::advanceClock(7000);
  windowtest::settle();
  for (int step = 0; step < 12; ++step) {
    kit::advanceClock(50);
    windowtest::settle(1);
  }
  window->setProgress(58.0);
  ok = save(*window, folder + "/window-running-carousel-scroll.png") && ok;

  window->endRun();
  window->closeMode = 1;
  window->setStartShortcutText(
      "{f 18}Installation complete. Start Corvane Vantor from the shortcut on your desktop.{/f}");
  window->showFinishControls(1);
  ok = save(*window, folder + "/window-finish.png") && ok;
  window->showFailControls();
  ok = save(*window, folder + "/window-failure.png") && ok;

  for (int kind : {2, 7, 11}) {
    std::string path = folder + "/message-box-" + std::to_string(kind) + ".png";
    // Has to be queued before ShowMessageBox(), which holds this thread until the box closes. The
    // references it captures are still alive then, and close(2) is what ends the call.
    windowtest::whenBoxOpens([&](MessageBoxWnd& box) {
      ok = save(box, path) && ok;
      box.close(2);
    });
    window->ShowMessageBox(kind);
  }

  // The proxy sign-in window, first asked and after a refused sign-in, in a right-to-left and a
  // CJK language too.
  for (const auto& [tag, languageIndex] :
       {std::pair<const char*, int>{"en", 0}, {"ar", 8}, {"ja", 1}, {"zh", 2}}) {
    // Two pictures for each language: Arabic gives proxy-sign-in-ar.png and
    // proxy-sign-in-ar-refused.png.
    for (const bool rejected : {false, true}) {
      const std::string path =
          folder + "/proxy-sign-in-" + tag + (rejected ? "-refused" : "") + ".png";
      windowtest::whenSignInOpens([&, path](ProxySignInWnd& box) {
        kit::drive::typeText(box, "ann");
        kit::drive::pressKey(box, kit::kKeyTab);
        kit::drive::typeText(box, "s3cr3t");
        ok = save(box, path) && ok;
        kit::drive::pressKey(box, kit::kKeyEscape);
      });
      // The answer is ignored, since the callback always leaves with Escape and only the picture
      // is wanted.
      ProxySignInWnd::ask({"10.1.2.3:3128", rejected, ""}, languageIndex, window.get());
    }
  }

  CAlientWnd waiting(1, "\"/opt/Corvane/Corvane Vantor/Start\"", "1.0.0.0", "Corvane Vantor", 3, 0);
  waiting.create(nullptr, "Corvane Vantor", 0, 0, 0, 0, 600, 400);
  waiting.showWindow(true, true);
  // 7 * 50 = 350 ms of the kit's clock take the window's animation past its first frame before the
  // picture.
  for (int i = 0; i < 7; ++i) {
    kit::advanceClock(50);
    windowtest::settle(1);
  }
  ok = save(waiting, folder + "/waiting-window.png") && ok;
  waiting.close(2);
  windowtest::settle();

  // Large text (a desktop text scale of 1.5) and a high-contrast theme: text as large as fits
  // its control, and the keyboard focus ring 2 px wide.
  auto& headless = static_cast<kit::HeadlessHost&>(kit::host());
  // Set before the windows are made, so they are laid out with the large text from the start.
  headless.setTextScale(1.5);
  for (const auto& [tag, languageId] :
       {std::pair<const char*, unsigned>{"en", 1033}, {"de", 1031}, {"ja", 1041}}) {
    auto large = windowtest::makeMainWindow(languageId, "/opt");
    if (!large) return 1;
    ok = save(*large, folder + "/text-scale-1.5-" + tag + "-collapsed.png") && ok;
    kit::drive::click(*large, "install_setting");
    ok = save(*large, folder + "/text-scale-1.5-" + tag + "-expanded.png") && ok;
    large->showRunningPages();
    large->startCarousel();
    large->setProgress(37.0);
    ok = save(*large, folder + "/text-scale-1.5-" + tag + "-running.png") && ok;
    large->endRun();
    large->showFailControls();
    ok = save(*large, folder + "/text-scale-1.5-" + tag + "-failure.png") && ok;
  }
  // Back to normal size first, so that the last picture shows the effect of high contrast alone.
  headless.setTextScale(1.0);
  headless.setHighContrast(true);
  auto contrast = windowtest::makeMainWindow(1033, "/opt");
  if (!contrast) return 1;
  // Three presses of Tab move the keyboard focus along, so that its ring is in the picture.
  for (int i = 0; i < 3; ++i) kit::drive::pressKey(*contrast, kit::kKeyTab);
  ok = save(*contrast, folder + "/high-contrast-focus.png") && ok;
  headless.setHighContrast(false);
  return ok ? 0 : 1;
}
