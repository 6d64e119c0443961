// What the toolkit needs from the system that shows its windows. Two hosts implement it: the
// GTK host (real windows) and the headless host (no display; windows render to bitmaps).
// Both run the same loop: the toolkit keeps posted work and timers itself and asks the host
// only to wait for and dispatch native events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/access/accessible_tree.h"
#include "ui/kit/controls/control.h"
#include "ui/kit/layout/geometry.h"
#include "ui/kit/paint/bitmap.h"

typedef struct _cairo cairo_t;

namespace kit {

enum class HostKind { headless, gtk };

// Events a native window delivers to the toolkit (client coordinates).
class NativeWindowEvents {
 public:
  virtual ~NativeWindowEvents() = default;
  virtual void paint(cairo_t* cr, const Rect& area) = 0;
  virtual void mouseMove(Point point) = 0;
  virtual void mouseLeave() = 0;
  virtual void buttonDown(Point point, int button) = 0;  // 1 left, 2 middle, 3 right
  virtual void buttonUp(Point point, int button) = 0;
  virtual void wheel(Point point, int notches) = 0;  // > 0 away from the user
  virtual void keyDown(int key, unsigned modifiers) = 0;
  virtual void textInput(const std::string& text) = 0;
  // Text being composed in the input method (shown at the caret, not yet committed).
  virtual void preeditChanged(const std::string&) {}
  virtual void closeRequested() = 0;
  virtual void focusChanged(bool focused) = 0;
  // What assistive technologies see of the window: itself and its nodes (UI thread).
  virtual AccessWindow accessibleWindow() { return {}; }
  virtual std::vector<AccessNode> accessibleNodes() { return {}; }
};

struct NativeWindowOptions {
  std::string title;
  std::string className;  // the window class; the X11 WM_CLASS of a GTK window
  Rect bounds;            // client area on the screen
  bool transparent = false;
  class NativeWindow* owner = nullptr;
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual void setTitle(const std::string& title) = 0;
  virtual void setBounds(const Rect& bounds) = 0;
  virtual Rect bounds() const = 0;
  virtual void show(bool activate) = 0;
  // Shows and raises the window for a later start of the program that handed over its
  // activation token (XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID; empty: none).
  virtual void present(const std::string& activationToken) {
    (void)activationToken;
    show(true);
  }
  virtual void hide() = 0;
  virtual bool visible() const = 0;
  virtual void minimize() = 0;
  virtual void restore() = 0;
  virtual bool minimized() const = 0;
  virtual void invalidate(const Rect& area) = 0;
  // Paints at once, outside the normal repaint, over what the window shows.
  virtual void paintNow(const std::function<void(cairo_t*)>& draw) = 0;
  virtual void setIcon(const Bitmap& icon) = 0;
  virtual void beginMoveDrag(Point point) = 0;
  virtual void setCursor(CursorKind cursor) = 0;
  virtual void setTooltip(const std::string& text) = 0;
  virtual void setModal(bool modal) = 0;
  // Whether transparent pixels show what lies behind the window (a compositor blends them);
  // without, the window paints an opaque background where its skin leaves pixels clear.
  virtual bool showsTransparency() const { return true; }
  // The accessible view changed (a control shown, renamed, focused...); the host asks
  // accessibleNodes() again when it presents them.
  virtual void accessibleChanged() {}
  // Tells assistive technologies `text` at once (a page change, an alert, progress).
  virtual void announce(const std::string&) {}
  // What the window shows now, when the host keeps it (the headless host does).
  virtual std::optional<Bitmap> snapshot() { return std::nullopt; }
};

class Host {
 public:
  virtual ~Host() = default;
  virtual HostKind kind() const = 0;
  virtual std::unique_ptr<NativeWindow> createWindow(NativeWindowEvents& events,
                                                     const NativeWindowOptions& options) = 0;
  // UI thread: dispatches native events, waiting at most `timeoutMs` (-1: until something
  // happens, 0: not at all) unless wakeUp() was called since the last wait.
  virtual void wait(int timeoutMs) = 0;
  // Any thread: ends the current or next wait.
  virtual void wakeUp() = 0;
  virtual std::uint64_t nowMs() = 0;
  virtual Rect workArea() = 0;
  virtual std::optional<std::string> chooseFolder(NativeWindow* owner, const std::string& title,
                                                  const std::string& initialFolder) = 0;
  virtual void showError(const std::string& title, const std::string& text) = 0;
  // Pixel size of the monitor showing the window (the primary one for null) and its ratio to
  // logical pixels; false without a display.
  virtual bool screenSize(NativeWindow*, int& width, int& height, double& scale) {
    width = height = 0;
    scale = 1.0;
    return false;
  }
  virtual std::string clipboardText() = 0;
  // The desktop's text scale (1.0: none; GNOME's text scaling, GDK_DPI_SCALE) and whether a
  // high-contrast theme is on. Windows draw their text at that scale and a wider focus ring.
  virtual double textScale() { return 1.0; }
  virtual bool highContrast() { return false; }
};

}  // namespace kit
