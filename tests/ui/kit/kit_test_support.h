// Helpers of the toolkit suites: pictures and zip archives made in memory, the fixture
// skin, and a window that records what it is told.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/kit/host/application.h"
#include "ui/kit/host/window_impl_base.h"
#include "ui/kit/layout/attribute_values.h"
#include "ui/kit/recording_host.h"
#include "ui/kit/skin/skin_archive.h"

namespace kittest {

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string pngBytes(int width, int height, const std::function<kit::Color(int, int)>& pixel);
std::string bmpBytes(int width, int height, const std::function<kit::Color(int, int)>& pixel);
std::string zipBytes(const Entries& entries);
std::string fixturePath(const std::string& relative);
std::string readFile(const std::string& path);

// The fixture skin: the layouts of fixtures/basic_skin with pictures made here:
// skin/Strip.png 80x20 (red, green, blue, grey tiles), skin/Check.png 16x16 black,
// skin/Dot.png 10x10 orange, skin/Fill.png 100x12 green, scrollbar.bmp 10x30 blue on magenta.
Entries basicSkinEntries();
std::shared_ptr<const kit::SkinArchive> basicSkin();

// Starts the headless toolkit (once, on a RecordingHost) and registers the skin under the resource
// id.
void useSkin(std::shared_ptr<const kit::SkinArchive> skin, int resourceId = 138);

class RecordingWindow : public kit::WindowImplBase {
 public:
  explicit RecordingWindow(std::string skinFile, int resourceId = 138)
      : skinFile_(std::move(skinFile)), resourceId_(resourceId) {
    for (const char* type : {"selectchanged", "itemselect", "textchanged", "return"}) {
      setNotifyHandler(type, [this](kit::TNotifyUI& msg) { record(msg); });
    }
  }
  std::string windowClassName() const override { return "TEST_UI_Frame"; }
  std::string skinFile() const override { return skinFile_; }
  int resourceId() const override { return resourceId_; }
  void InitWindow() override { ++initCount; }
  void OnClick(kit::TNotifyUI& msg) override {
    record(msg);
    if (onClick) onClick(msg);
  }
  void Notify(kit::TNotifyUI& msg) override {
    if (msg.type == "link") record(msg);
    kit::WindowImplBase::Notify(msg);
  }
  std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam,
                              std::intptr_t lParam) override {
    messages.push_back({message, wParam});
    return kit::WindowImplBase::handleMessage(message, wParam, lParam);
  }
  void onFinalMessage() override { ++finalCount; }
  bool keyFilter(int key) override { return key == kit::kKeyEscape; }

  void record(const kit::TNotifyUI& msg);
  bool createHere(int x = 0, int y = 0) { return create(nullptr, "test", 0, 0, x, y, 10, 10); }

  std::vector<std::string> events;
  std::vector<std::pair<unsigned, std::uintptr_t>> messages;
  std::function<void(kit::TNotifyUI&)> onClick;
  int initCount = 0;
  int finalCount = 0;

 private:
  std::string skinFile_;
  int resourceId_;
};

}  // namespace kittest
