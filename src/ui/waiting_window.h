// The waiting window shown while the installed product starts: a small borderless window
// with an animated picture. Its thread starts the product and, when done, ends the process.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "ui/kit/kit.h"

class CAlientWnd : public kit::WindowImplBase {
 public:
  static constexpr unsigned kFrameTimer = 1000;
  static constexpr unsigned kFramePeriodMs = 50;
  static constexpr int kFrameCount = 21;
  // Posted by the launch thread when it has finished.
  static constexpr unsigned kLaunchFinished = kit::kMsgUser + 2;

  // What runs on the window's own thread (starting the product, then waiting); it posts
  // kLaunchFinished to the window when done.
  using WaitingLaunch = std::function<void(CAlientWnd& window)>;

  CAlientWnd(int adminFlag, std::string commandLine, const std::string& version,
             std::string productName, int waitingTime, int languageIndex);
  ~CAlientWnd() override;

  std::string windowClassName() const override { return "CALIENTWND_UI_Frame"; }
  std::uint32_t classStyle() const override { return 2059; }
  std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam,
                              std::intptr_t lParam) override;
  void onFinalMessage() override;
  void InitWindow() override;
  void OnClick(kit::TNotifyUI& msg) override;
  std::string skinFile() const override { return "transWnd.xml"; }
  bool strictLayout() const override { return true; }

  void setWaitingLaunch(WaitingLaunch launch) { waitingLaunch_ = std::move(launch); }
  // Creates, centres and shows the window and runs it modally (the process normally ends
  // from inside).
  int run();
  // The window deletes itself once destroyed.
  void setDeleteOnFinalMessage(bool on) { deleteOnFinalMessage_ = on; }

  // "1.0.0.0" gives "1.0.0": the text before the third dot, whole with fewer dots.
  static std::string shortVersion(const std::string& version);
  // Picture of the animation for a frame counter value.
  static std::string framePicture(unsigned long counter);
  // The process-wide frame counter (starts at 0, only grows).
  static unsigned long frameCounter();

  const std::string& commandLine() const { return commandLine_; }
  const std::string& version() const { return version_; }
  const std::string& title() const { return title_; }
  int waitingTime() const { return waitingTime_; }
  int adminFlag() const { return adminFlag_; }
  int languageIndex() const { return languageIndex_; }

 private:
  kit::Control* minButton_ = nullptr;
  kit::Control* closeButton_ = nullptr;
  kit::Control* versionText_ = nullptr;
  std::string commandLine_;
  std::string version_;
  std::string title_;
  int waitingTime_;
  int adminFlag_;
  int languageIndex_;
  kit::Control* foreImage_ = nullptr;
  WaitingLaunch waitingLaunch_;
  std::thread launchThread_;
  bool deleteOnFinalMessage_ = false;
};
