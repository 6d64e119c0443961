// The install flow's view on a terminal: progress on stderr, each message box one line
// answered with its first button, no folder dialog, no window.
#pragma once

#include <cstdint>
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
  SilentView(ProgressPrinter& progress, LanguageLookup lookup);

  int showMessageBox(int kind) override;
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

  std::string languageText(std::string page, std::string key) override;
  // There is no waiting window: the silent front end starts the product itself.
  void showWaitingWindow(std::string) override {}

  // The download engine's byte count, for the speed.
  void downloadedBytes(std::int64_t downloaded);

  std::vector<int> messageKinds() const;
  ProgressPrinter& progress() { return progress_; }

 private:
  ProgressPrinter& progress_;
  LanguageLookup lookup_;
  mutable std::mutex mutex_;
  std::string pathText_;
  std::vector<int> messageKinds_;
};

}  // namespace silent
