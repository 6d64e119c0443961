// The install flow's view on a terminal: progress on stderr, each message box one line
// answered with its first button, no folder dialog, no window.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/silent_messages.h"
#include "app/silent_progress.h"
#include "install/install_view.h"

namespace silent {

class SilentView : public install::InstallView {
 public:
  // What answering a box with its first button does besides closing it (the window's own
  // button actions, such as deleting a damaged download).
  using FirstButtonAction = std::function<void(int kind)>;

  SilentView(ProgressPrinter& progress, LanguageLookup lookup,
             FirstButtonAction firstButton = nullptr);

  int ask(install::MessageKind kind) override;
  void showPlainMessage(std::string text) override;
  void setProgress(double percent) override;
  void setProgressBar(int percent) override;
  void setPhase(install::InstallPhase phase) override;

  std::string pathEditText() override;
  void setPathEditText(std::string text) override;
  std::optional<std::string> askFolder() override { return std::nullopt; }
  void setSpaceFree(float) override {}
  void setSpaceNeed(std::string) override {}

  void showRunningPages() override {}
  void showFailControls() override {}
  void enableCloseButton() override {}
  void endRun() override {}
  void setStartShortcutText(std::string) override {}
  void showFinishControls(int) override {}
  void quitApplication() override {}

  std::string uiText(std::string page, std::string key) override;
  // There is no waiting window: the silent front end starts the product itself.
  void showWaitingWindow(std::string) override {}

  // The download engine's byte count, for the speed.
  void downloadedBytes(std::int64_t downloaded);

  ProgressPrinter& progress() { return progress_; }

 private:
  ProgressPrinter& progress_;
  LanguageLookup lookup_;
  FirstButtonAction firstButton_;
  mutable std::mutex mutex_;
  std::string pathText_;
};

}  // namespace silent
