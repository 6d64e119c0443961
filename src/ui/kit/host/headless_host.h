// The headless host: the same loop, windows and notifications with no display. A window
// keeps what it shows in a bitmap, painted when something asks for it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>

#include "ui/kit/host/host.h"

namespace kit {

class HeadlessHost : public Host {
 public:
  HostKind kind() const override { return HostKind::headless; }
  std::unique_ptr<NativeWindow> createWindow(NativeWindowEvents& events,
                                             const NativeWindowOptions& options) override;
  void wait(int timeoutMs) override;
  void wakeUp() override;
  std::uint64_t nowMs() override;
  Rect workArea() override { return {0, 0, 1920, 1040}; }
  // Nobody to ask: the answer is the one set beforehand (by a test), else none.
  std::optional<std::string> chooseFolder(NativeWindow* owner, const std::string& title,
                                          const std::string& initialFolder) override;
  void setFolderAnswer(std::optional<std::string> folder);
  // Title and initial folder of the last request.
  std::pair<std::string, std::string> lastFolderRequest();
  void showError(const std::string& title, const std::string& text) override;
  std::string clipboardText() override;
  void setClipboardText(std::string text);
  // What a desktop would say (tests and screenshots); windows created afterwards follow.
  double textScale() override { return textScale_; }
  bool highContrast() override { return highContrast_; }
  void setTextScale(double scale) { textScale_ = scale; }
  void setHighContrast(bool on) { highContrast_ = on; }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  std::string clipboard_;
  std::optional<std::string> folderAnswer_;
  double textScale_ = 1.0;
  bool highContrast_ = false;
  std::pair<std::string, std::string> folderRequest_;
};

}  // namespace kit
