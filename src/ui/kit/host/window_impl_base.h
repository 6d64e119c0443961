// The base of every window: built from a layout of the skin, with the slots a window class
// fills in (class name, message handler, InitWindow, OnClick, skin file, key filter,
// resource id...) and the window operations.
//
// Threads: a window lives on the UI thread. Called from another thread, operations without
// a result are posted there and operations with one (create, showModal, sendMessage) wait
// for it; a modal window shown for a worker thread blocks that worker until it is closed.
// Messages from other threads should be posted.
//
// Lifetime: closing destroys the native window, then calls onFinalMessage(), which may
// delete the object (nothing touches it afterwards). Controls live as long as the object.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/host/host.h"
#include "ui/kit/host/messages.h"
#include "ui/kit/host/notify.h"
#include "ui/kit/host/window_core.h"
#include "ui/kit/layout/control_tree.h"
#include "ui/kit/paint/image_cache.h"

namespace kit {

// Where a window's layout comes from: the zip archive registered under its resource id.
enum class ResourceKind { zipResource };

class WindowImplBase : public NotifyListener {
 public:
  WindowImplBase();
  ~WindowImplBase() override;
  WindowImplBase(const WindowImplBase&) = delete;
  WindowImplBase& operator=(const WindowImplBase&) = delete;

  // ---- slots of a window class, in this order ----
  virtual std::string windowClassName() const = 0;
  virtual std::string superClassName() const { return {}; }
  virtual std::uint32_t classStyle() const { return 0; }
  // Own messages first, then call this base for the toolkit's handling (close, system
  // commands, keys); return its result without touching the object afterwards.
  virtual std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam,
                                      std::intptr_t lParam);
  virtual void onFinalMessage() {}
  virtual void InitWindow() {}
  virtual void OnClick(TNotifyUI& msg);
  virtual std::string skinFolder() const { return "skin\\"; }
  virtual std::string skinFile() const = 0;
  // True when the key is handled by the window (controls then do not see it).
  virtual bool keyFilter(int key);
  virtual ResourceKind resourceKind() const { return ResourceKind::zipResource; }
  virtual std::string resourceName() const { return {}; }
  virtual int resourceId() const { return kSkinResource; }
  // A program's own windows build strictly: a missing or broken include in their layout is
  // as fatal as a missing layout. Tools that show any skin keep the tolerant default.
  virtual bool strictLayout() const { return false; }
  // System commands; set `handled` to keep the toolkit's own handling away.
  virtual std::intptr_t onSysCommand(unsigned command, bool& handled);
  // The user asked to close the window: the window manager's close, or Alt+F4 pressed in
  // it. The default is the system close command.
  virtual void onCloseRequest();
  // Notifications: "click" goes to OnClick, other types to the handlers set below.
  void Notify(TNotifyUI& msg) override;

  // ---- window operations ----
  // Builds the window from skinFile(); the layout's size replaces width and height. A
  // layout that cannot be found or parsed shows an error and ends the process with code 1.
  bool create(WindowImplBase* owner, const std::string& title, std::uint32_t style,
              std::uint32_t exStyle, int x, int y, int width, int height);
  void centerWindow();
  void showWindow(bool show = true, bool takeFocus = true);
  // Shows, restores and raises the window for another start of the program, with the
  // activation token that start was given (empty: none).
  void presentWindow(const std::string& activationToken);
  // The title task bars and window lists show.
  void setTitle(const std::string& title);
  // Shows the window modally (the owner takes no input meanwhile) and runs a loop until it
  // closes; returns the close code (0 when a quit message ended the loop first).
  int showModal();
  void close(int code);
  std::intptr_t sendMessage(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
  void postMessage(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
  void setIcon(int iconId);
  // Text colour of disabled controls that have none of their own (initially #FFA7A6AA).
  void setDefaultDisabledTextColor(Color color);
  void setTimer(unsigned id, unsigned periodMs);
  void killTimer(unsigned id);
  // Position and size of the client area on the screen.
  Rect windowRect() const;
  void setWindowRect(const Rect& rect);
  // New size, same left and top.
  void resizeClient(int width, int height);
  void minimize();
  void restore();
  bool isMinimized() const;
  bool isWindowVisible() const;
  // Created and not yet closed.
  bool isWindow() const;
  // Asks the user for a folder (GTK host); nothing when cancelled or without a display.
  std::optional<std::string> chooseFolder(const std::string& title,
                                          const std::string& initialFolder);
  // Language of the texts, for glyph shapes shared between languages ("ja", "zh-tw"...);
  // a right-to-left language ("ar") is shaped right to left (Tab keeps the drawn order).
  void setTextLanguage(const std::string& tag);
  // How assistive technologies present the window itself: frame, dialog or alert, and the
  // name and description its title bar and text give it (empty name: the title).
  void setAccessibleWindow(AccessWindow window);
  // Says `text` to assistive technologies at once (any thread).
  void announce(const std::string& text);
  // The window's accessible nodes as assistive technologies see them now (any thread).
  std::vector<AccessNode> accessibleNodes();

  Control* findControl(std::string_view name) const;
  template <class T>
  T* findControl(std::string_view name) const {
    return dynamic_cast<T*>(findControl(name));
  }
  ImageCache& imageCache();
  // Paints onto the window at once, outside the normal repaint. UI thread.
  void paintDirect(const std::function<void(cairo_t*)>& draw);
  // What the window shows (for the headless host, including direct painting).
  Bitmap render();
  bool renderToPng(const std::string& path);
  // Characters of the last full paint that had no glyph in any font.
  int unknownGlyphs() const;

  void setNotifyHandler(const std::string& type, std::function<void(TNotifyUI&)> handler);
  std::uint64_t windowId() const { return id_; }
  WindowCore* core() const { return core_.get(); }
  NativeWindow* native() const { return native_.get(); }
  const std::vector<std::string>& layoutWarnings() const { return warnings_; }

  static constexpr int kSkinResource = 138;

 private:
  struct ModalState {
    bool done = false;
    int code = 0;
  };
  void destroyWindow(int code);

  std::uint64_t id_ = 0;
  std::uint64_t ownerId_ = 0;
  std::unique_ptr<WindowCore> core_;
  std::unique_ptr<NativeWindow> native_;
  std::shared_ptr<ModalState> modal_;
  std::map<std::string, std::function<void(TNotifyUI&)>> handlers_;
  std::vector<std::string> warnings_;
  bool destroyed_ = false;
};

}  // namespace kit
