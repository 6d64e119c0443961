// The headless host: the same loop, windows and notifications with no display. A window
// keeps what it shows in a bitmap, painted when something asks for it.
#pragma once

#include <condition_variable>
#include <mutex>

#include "ui/kit/host.h"

namespace kit {

class HeadlessHost final : public Host {
 public:
  HostKind kind() const override { return HostKind::headless; }
  std::unique_ptr<NativeWindow> createWindow(NativeWindowEvents& events,
                                             const NativeWindowOptions& options) override;
  void wait(int timeoutMs) override;
  void wakeUp() override;
  std::uint64_t nowMs() override;
  Rect workArea() override { return {0, 0, 1920, 1040}; }
  std::optional<std::string> chooseFolder(NativeWindow*, const std::string&,
                                          const std::string&) override {
    return std::nullopt;  // nobody to ask
  }
  void showError(const std::string& title, const std::string& text) override;
  std::string clipboardText() override;
  void setClipboardText(std::string text);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  std::string clipboard_;
};

}  // namespace kit
