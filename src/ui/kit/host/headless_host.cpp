/*
 * Gives the toolkit windows that paint into a bitmap and a host that tests can steer. A change
 * only marks a window dirty; the owner's paint callback runs when snapshot() or paintNow() next
 * needs the picture. The event loop sleeps in wait() until wakeUp() sets a flag. One mutex guards
 * that flag, the clipboard text and the folder request and answer, so these may be touched from
 * several threads.
 */
#include "ui/kit/host/headless_host.h"

#include <cairo.h>

#include <chrono>
#include <cstdio>

namespace kit {

namespace {

class HeadlessWindow final : public NativeWindow {
 public:
  HeadlessWindow(NativeWindowEvents& events, const NativeWindowOptions& options)
      : events_(events), title_(options.title), bounds_(options.bounds) {}

  void setTitle(const std::string& title) override { title_ = title; }
  // A move keeps the picture, since it holds client pixels: going from 300x200 at (0,0) to 300x200
  // at (50,50) repaints nothing.
  void setBounds(const Rect& bounds) override {
    if (bounds.width() != bounds_.width() || bounds.height() != bounds_.height()) dirty_ = true;
    bounds_ = bounds;
  }
  Rect bounds() const override { return bounds_; }
  void show(bool activate) override {
    visible_ = true;
    minimized_ = false;
    if (activate) events_.focusChanged(true);
  }
  void hide() override { visible_ = false; }
  bool visible() const override { return visible_; }
  void minimize() override { minimized_ = true; }
  void restore() override { minimized_ = false; }
  bool minimized() const override { return minimized_; }
  void invalidate(const Rect&) override { dirty_ = true; }
  // The picture is brought up to date first, so that the drawing lands on top of it. The drawing
  // stays in the bitmap until the next repaint clears it.
  void paintNow(const std::function<void(cairo_t*)>& draw) override {
    ensurePainted();
    if (!backing_.valid()) return;
    BitmapPainter painter(backing_);
    if (painter.context()) draw(painter.context());
  }
  void setIcon(const Bitmap&) override {}
  void beginMoveDrag(Point) override {}
  void setCursor(CursorKind) override {}
  void setTooltip(const std::string&) override {}
  void setModal(bool) override {}
  std::optional<Bitmap> snapshot() override {
    ensurePainted();
    if (!backing_.valid()) return std::nullopt;
    return backing_.copy();
  }

 private:
  void ensurePainted() {
    Size size{bounds_.width(), bounds_.height()};
    if (!backing_.valid() || backing_.width() != size.width || backing_.height() != size.height) {
      backing_ = Bitmap(size.width, size.height);
      dirty_ = true;
    }
    if (!dirty_ || !backing_.valid()) return;
    // Cleared before the callback, so an invalidate() made while painting stays pending for the
    // next request.
    dirty_ = false;
    BitmapPainter painter(backing_);
    cairo_t* cr = painter.context();
    if (!cr) return;
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    events_.paint(cr, {0, 0, size.width, size.height});
  }

  NativeWindowEvents& events_;
  std::string title_;
  Rect bounds_;
  bool visible_ = false;
  bool minimized_ = false;
  bool dirty_ = true;
  Bitmap backing_;
};

}  // namespace

std::unique_ptr<NativeWindow> HeadlessHost::createWindow(NativeWindowEvents& events,
                                                         const NativeWindowOptions& options) {
  return std::make_unique<HeadlessWindow>(events, options);
}

// The predicate lets a wake-up that came before the call end the wait at once, and ignores
// spurious ones. Resetting the flag consumes it even after a timeout or with 0, and several
// wakeUp() calls before one wait count as one.
void HeadlessHost::wait(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (timeoutMs < 0) {
    wake_.wait(lock, [this] { return woken_; });
  } else if (timeoutMs > 0) {
    wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return woken_; });
  }
  woken_ = false;
}

void HeadlessHost::wakeUp() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  wake_.notify_one();
}

// Monotonic, so changes of the system time do not disturb it; only differences between two values
// mean something.
std::uint64_t HeadlessHost::nowMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void HeadlessHost::showError(const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

// Returns at once. The answer is copied, not consumed, so it serves every later request until
// setFolderAnswer() replaces it.
std::optional<std::string> HeadlessHost::chooseFolder(NativeWindow*, const std::string& title,
                                                      const std::string& initialFolder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folderRequest_ = {title, initialFolder};
  return folderAnswer_;
}

void HeadlessHost::setFolderAnswer(std::optional<std::string> folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folderAnswer_ = std::move(folder);
}

std::pair<std::string, std::string> HeadlessHost::lastFolderRequest() {
  std::lock_guard<std::mutex> lock(mutex_);
  return folderRequest_;
}

std::string HeadlessHost::clipboardText() {
  std::lock_guard<std::mutex> lock(mutex_);
  return clipboard_;
}

void HeadlessHost::setClipboardText(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  clipboard_ = std::move(text);
}

}  // namespace kit
