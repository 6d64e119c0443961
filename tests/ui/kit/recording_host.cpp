/*
 * Lets tests see what a window told its host. RecordingHost wraps each headless window it creates
 * in a recorder that passes calls on and keeps copies of announcements and of the latest icon. The
 * free functions find that recorder again through the window's native handle and hand out copies,
 * so results stay usable after the window is gone.
 */
#include "ui/kit/recording_host.h"

#include <utility>

#include "ui/kit/host/application.h"

namespace kittest {
namespace {

// A headless window with a record beside it; everything else is the headless window's.
class RecordingNativeWindow final : public kit::NativeWindow {
 public:
  // Takes over the headless window, which lives as long as the recorder.
  explicit RecordingNativeWindow(std::unique_ptr<kit::NativeWindow> inner)
      : inner_(std::move(inner)) {}

  void setTitle(const std::string& title) override { inner_->setTitle(title); }
  void setBounds(const kit::Rect& bounds) override { inner_->setBounds(bounds); }
  kit::Rect bounds() const override { return inner_->bounds(); }
  void show(bool activate) override { inner_->show(activate); }
  void present(const std::string& activationToken) override { inner_->present(activationToken); }
  void hide() override { inner_->hide(); }
  bool visible() const override { return inner_->visible(); }
  void minimize() override { inner_->minimize(); }
  void restore() override { inner_->restore(); }
  bool minimized() const override { return inner_->minimized(); }
  void invalidate(const kit::Rect& area) override { inner_->invalidate(area); }
  void paintNow(const std::function<void(cairo_t*)>& draw) override { inner_->paintNow(draw); }
  void setIcon(const kit::Bitmap& icon) override {
    // The caller keeps its bitmap, so the record needs a copy of its own; each new icon replaces
    // the last.
    icon_ = icon.copy();
    inner_->setIcon(icon);
  }
  void beginMoveDrag(kit::Point point) override { inner_->beginMoveDrag(point); }
  void setCursor(kit::CursorKind cursor) override { inner_->setCursor(cursor); }
  void setTooltip(const std::string& text) override { inner_->setTooltip(text); }
  void setModal(bool modal) override { inner_->setModal(modal); }
  bool showsTransparency() const override { return inner_->showsTransparency(); }
  void accessibleChanged() override { inner_->accessibleChanged(); }
  void announce(const std::string& text) override {
    announced_.push_back(text);
    inner_->announce(text);
  }
  std::optional<kit::Bitmap> snapshot() override { return inner_->snapshot(); }

  const std::vector<std::string>& announced() const { return announced_; }
  const kit::Bitmap& icon() const { return icon_; }

 private:
  std::unique_ptr<kit::NativeWindow> inner_;
  kit::Bitmap icon_;
  std::vector<std::string> announced_;
};

const RecordingNativeWindow* recordOf(const kit::WindowImplBase& window) {
  // Gives null when the window has no native window or one made by another host, so callers have
  // to test the result.
  return dynamic_cast<const RecordingNativeWindow*>(window.native());
}

}  // namespace

std::unique_ptr<kit::NativeWindow> RecordingHost::createWindow(
    kit::NativeWindowEvents& events, const kit::NativeWindowOptions& options) {
  return std::make_unique<RecordingNativeWindow>(HeadlessHost::createWindow(events, options));
}

bool startRecordingHost() {
  return kit::initialise(std::make_unique<RecordingHost>());
}

std::vector<std::string> announcements(const kit::WindowImplBase& window) {
  // Announcements are added while the window runs, so the list is copied on the UI thread and a
  // test on another thread gets a complete one. Without a recorder the result is empty.
  return kit::callOnUiThread([&window] {
    const RecordingNativeWindow* record = recordOf(window);
    return record ? record->announced() : std::vector<std::string>{};
  });
}

std::optional<kit::Bitmap> iconSnapshot(const kit::WindowImplBase& window) {
  const RecordingNativeWindow* record = recordOf(window);
  // Before the first setIcon the recorded bitmap is still empty and not valid, which is reported
  // as no icon.
  if (!record || !record->icon().valid()) return std::nullopt;
  return record->icon().copy();
}

}  // namespace kittest
