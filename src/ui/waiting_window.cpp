#include "ui/waiting_window.h"

#include <cstdio>

#include "ui/process_values.h"

namespace {

std::atomic<unsigned long> animationCounter{0};

}  // namespace

CAlientWnd::CAlientWnd(int adminFlag, std::string commandLine, const std::string& version,
                       std::string productName, int waitingTime, int languageIndex)
    : commandLine_(std::move(commandLine)),
      version_(shortVersion(version)),
      title_(std::move(productName)),
      waitingTime_(waitingTime),
      adminFlag_(adminFlag),
      languageIndex_(languageIndex) {}

CAlientWnd::~CAlientWnd() {
  // The launch thread only posts to the window by id, so it may outlive the object.
  if (launchThread_.joinable()) launchThread_.detach();
}

std::string CAlientWnd::shortVersion(const std::string& version) {
  std::size_t dot = std::string::npos;
  for (int i = 0; i < 3; ++i) {
    dot = version.find('.', dot == std::string::npos ? 0 : dot + 1);
    if (dot == std::string::npos) return version;
  }
  return version.substr(0, dot);
}

std::string CAlientWnd::framePicture(unsigned long counter) {
  char name[32];
  std::snprintf(name, sizeof name, "skin/gif/bg%.2lu.png", counter % kFrameCount);
  return name;
}

unsigned long CAlientWnd::frameCounter() {
  return animationCounter.load();
}

void CAlientWnd::InitWindow() {
  closeButton_ = findControl("closebtn");
  minButton_ = findControl("minbtn");
  foreImage_ = findControl("foreImage");
  versionText_ = findControl("version");
  if (versionText_) versionText_->setText(versionText_->text() + version_);
  // Named by what it shows, so a screen reader tells it from the (hidden) main window.
  if (versionText_)
    setAccessibleWindow({kit::AccessRole::frame, kit::shownText(*versionText_), {}});
  setTimer(kFrameTimer, kFramePeriodMs);
  if (waitingLaunch_) launchThread_ = std::thread([this] { waitingLaunch_(*this); });
}

std::intptr_t CAlientWnd::handleMessage(unsigned message, std::uintptr_t wParam,
                                        std::intptr_t lParam) {
  if (message == kit::kMsgTimer) {
    if (foreImage_) foreImage_->setBkImage(framePicture(animationCounter.load()));
    ++animationCounter;
  } else if (message == kLaunchFinished) {
    endProcess(0);
  }
  return kit::WindowImplBase::handleMessage(message, wParam, lParam);
}

void CAlientWnd::onFinalMessage() {
  if (deleteOnFinalMessage_) delete this;
}

void CAlientWnd::OnClick(kit::TNotifyUI& msg) {
  if (msg.sender && msg.sender == closeButton_) {
    close(2);
  } else if (msg.sender && msg.sender == minButton_) {
    minimize();
  }
}

int CAlientWnd::run() {
  return kit::callOnUiThread([this]() -> int {
    if (!create(nullptr, title_, 0, 0, 0, 0, 600, 400)) return 0;
    centerWindow();
    showWindow(true, true);
    return showModal();
  });
}
