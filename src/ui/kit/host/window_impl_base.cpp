#include "ui/kit/host/window_impl_base.h"

#include <algorithm>

#include "ui/kit/host/application.h"
#include "ui/kit/host/application_internal.h"
#include "ui/kit/layout/layout_parser.h"
#include "ui/kit/skin/skin_archive.h"

namespace kit {

namespace {

// Only the part before the first "-" or "_" counts: "ar-EG" gives "ar" and is right to left. A tag
// without either is compared whole, and case matters.
bool isRightToLeftLanguage(const std::string& tag) {
  std::string primary = tag.substr(0, tag.find_first_of("-_"));
  for (const char* rtl : {"ar", "he", "fa", "ur", "yi"})
    if (primary == rtl) return true;
  return false;
}

}  // namespace

WindowImplBase::WindowImplBase() = default;

WindowImplBase::~WindowImplBase() {
  // An id of 0 means the window was never registered. Timers and the registration go first, so
  // nothing finds the window while it is being taken apart.
  if (id_ != 0) {
    killTimers(id_);
    unregisterWindow(id_);
  }
  // The native window was given a reference to the core for its events, so it has to go before the
  // core.
  native_.reset();
  core_.reset();
}

std::intptr_t WindowImplBase::handleMessage(unsigned message, std::uintptr_t wParam,
                                            std::intptr_t lParam) {
  switch (message) {
    case kMsgClose:
      destroyWindow(static_cast<int>(wParam));
      return 0;
    case kMsgSysCommand: {
      bool handled = false;
      // A derived window sees the command first and can take it by setting handled; its result is
      // then the answer.
      std::intptr_t result = onSysCommand(static_cast<unsigned>(wParam), handled);
      if (handled) return result;
      switch (static_cast<unsigned>(wParam)) {
        case kScClose:
          // Posts the close rather than destroying the window here, so the window outlives the
          // handler that is running. The 2 is the code showModal returns for this way of closing.
          close(2);
          break;
        case kScMinimize:
          minimize();
          break;
        case kScRestore:
          restore();
          break;
        default:
          break;
      }
      return 0;
    }
    case kMsgKeyDown:
      // Of Alt, Control and Shift only Alt may be down: Alt+F4 asks to close, Alt+Shift+F4 goes on
      // as an ordinary key. The test precedes keyFilter, so a filter cannot swallow it.
      if (static_cast<int>(wParam) == kKeyF4 &&
          (static_cast<unsigned>(lParam) & (kModAlt | kModControl | kModShift)) == kModAlt) {
        onCloseRequest();
        return 0;
      }
      if (keyFilter(static_cast<int>(wParam))) return 0;
      if (core_) core_->keyDownToControls(static_cast<int>(wParam), static_cast<unsigned>(lParam));
      return 0;
    default:
      return 0;
  }
}

void WindowImplBase::OnClick(TNotifyUI&) {}

void WindowImplBase::onCloseRequest() {
  sendMessage(kMsgSysCommand, kScClose);
}

bool WindowImplBase::keyFilter(int) {
  return false;
}

std::intptr_t WindowImplBase::onSysCommand(unsigned, bool& handled) {
  handled = false;
  return 0;
}

void WindowImplBase::Notify(TNotifyUI& msg) {
  // Clicks end in OnClick; the handler map serves the other types, and a type without a handler is
  // ignored.
  if (msg.type == "click") {
    OnClick(msg);
    return;
  }
  auto it = handlers_.find(msg.type);
  if (it != handlers_.end()) it->second(msg);
}

bool WindowImplBase::create(WindowImplBase* owner, const std::string& title, std::uint32_t,
                            std::uint32_t, int x, int y, int width, int height) {
  if (!isUiThread()) {
    return callOnUiThread([&] { return create(owner, title, 0, 0, x, y, width, height); });
  }
  if (native_) return true;
  initialise();
  std::shared_ptr<const SkinArchive> archive = resourceArchive(resourceId());
  ParseLimits limits;
  limits.strictIncludes = strictLayout();
  std::optional<ParseResult> ready = takePreparedLayout(resourceId(), skinFile(), strictLayout());
  ParseResult layout = ready ? std::move(*ready) : LayoutParser(archive, limits).parse(skinFile());
  if (!layout.ok()) {
    fatalLayoutError("cannot load the skin layout \"" + skinFile() + "\": " + layout.message);
    return false;
  }
  warnings_ = std::move(layout.warnings);
  Size size = layout.tree->window().size;
  if (size.width > 0 && size.height > 0) {
    width = size.width;
    height = size.height;
  }
  width = std::clamp(width, 1, 8192);
  height = std::clamp(height, 1, 8192);
  // Rounded corners need the transparent visual as much as a transparent background does.
  const WindowAttributes& attributes = layout.tree->window();
  bool transparent = attributes.transparent ||
                     (attributes.roundCorner.width > 0 && attributes.roundCorner.height > 0);
  core_ = std::make_unique<WindowCore>(std::move(layout.tree), archive, this);
  id_ = registerWindow(this);
  WindowImplBase* ownerWindow = owner && owner->isWindow() ? owner : nullptr;
  ownerId_ = ownerWindow ? ownerWindow->id_ : 0;
  NativeWindowOptions options;
  options.title = title;
  options.className = windowClassName();
  options.bounds = {x, y, x + width, y + height};
  options.transparent = transparent;
  options.owner = ownerWindow ? ownerWindow->native_.get() : nullptr;
  native_ = host().createWindow(*core_, options);
  core_->attachNative(native_.get());
  core_->setClientSize({width, height});
  std::uint64_t id = id_;
  core_->onCloseRequested = [id] {
    if (WindowImplBase* window = findWindow(id)) window->onCloseRequest();
  };
  core_->onKeyDown = [id](int key, unsigned modifiers) {
    if (WindowImplBase* window = findWindow(id)) window->sendMessage(kMsgKeyDown, key, modifiers);
  };
  InitWindow();
  return true;
}

void WindowImplBase::centerWindow() {
  if (!isUiThread())
    return postToUiThread([id = id_] {
      if (WindowImplBase* w = findWindow(id)) w->centerWindow();
    });
  if (!native_) return;
  Rect area = host().workArea();
  WindowImplBase* owner = findWindow(ownerId_);
  // A hidden or minimized owner gives no useful position, so the work area stays the reference.
  if (owner && owner->isWindowVisible() && !owner->isMinimized()) area = owner->windowRect();
  Rect current = native_->bounds();
  int left = area.left + (area.width() - current.width()) / 2;
  int top = area.top + (area.height() - current.height()) / 2;
  Rect work = host().workArea();
  // Only the left and top edges are held inside the work area. For a 500 wide window over a 300
  // wide owner at 0, left comes to (300 - 500) / 2 = -100 and is raised to 0. A window larger than
  // the work area keeps its top left corner in view.
  left = std::max(work.left, left);
  top = std::max(work.top, top);
  native_->setBounds({left, top, left + current.width(), top + current.height()});
}

void WindowImplBase::showWindow(bool show, bool takeFocus) {
  if (!isUiThread())
    return postToUiThread([id = id_, show, takeFocus] {
      if (WindowImplBase* w = findWindow(id)) w->showWindow(show, takeFocus);
    });
  if (!native_) return;
  if (show) {
    native_->show(takeFocus);
  } else {
    native_->hide();
  }
}

void WindowImplBase::presentWindow(const std::string& activationToken) {
  if (!isUiThread())
    return postToUiThread([id = id_, activationToken] {
      if (WindowImplBase* w = findWindow(id)) w->presentWindow(activationToken);
    });
  if (!native_) return;
  if (native_->minimized()) native_->restore();
  native_->present(activationToken);
}

void WindowImplBase::setTitle(const std::string& title) {
  if (!isUiThread())
    return postToUiThread([id = id_, title] {
      if (WindowImplBase* w = findWindow(id)) w->setTitle(title);
    });
  if (native_ && !title.empty()) native_->setTitle(title);
}

int WindowImplBase::showModal() {
  if (!isUiThread()) return callOnUiThread([this] { return showModal(); });
  if (!native_ || destroyed_) return -1;
  // Shared with destroyWindow, which stores the code there. The local reference keeps the state
  // alive even if the window is deleted while the loop runs.
  auto state = std::make_shared<ModalState>();
  modal_ = state;
  std::uint64_t ownerId = ownerId_;
  // The owner stops taking input before the modal window shows, and is looked up again by id
  // afterwards because it may have gone in the meantime.
  if (WindowImplBase* owner = findWindow(ownerId); owner && owner->core_)
    owner->core_->setInputEnabled(false);
  native_->setModal(true);
  native_->show(true);
  runUntil([&state] { return state->done; });
  // The window may be gone (and this object deleted) by now: only locals from here on.
  if (WindowImplBase* owner = findWindow(ownerId); owner && owner->core_)
    owner->core_->setInputEnabled(true);
  // The loop can also end without the window having been closed; the answer is then 0.
  return state->done ? state->code : 0;
}

void WindowImplBase::close(int code) {
  postMessage(kMsgClose, static_cast<std::uintptr_t>(code));
}

std::intptr_t WindowImplBase::sendMessage(unsigned message, std::uintptr_t wParam,
                                          std::intptr_t lParam) {
  if (!isUiThread()) {
    return callOnUiThread([id = id_, message, wParam, lParam]() -> std::intptr_t {
      WindowImplBase* w = findWindow(id);
      return w ? w->handleMessage(message, wParam, lParam) : 0;
    });
  }
  // On the UI thread the message is handled at once, inside this call. A window that was destroyed
  // or never registered answers 0.
  if (destroyed_ || id_ == 0) return 0;
  return handleMessage(message, wParam, lParam);
}

// Queues even when called on the UI thread, so the handler runs only after the current one has
// returned; close relies on this.
void WindowImplBase::postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  postToUiThread([id = id_, message, wParam, lParam] {
    if (WindowImplBase* w = findWindow(id)) w->handleMessage(message, wParam, lParam);
  });
}

void WindowImplBase::setIcon(int iconId) {
  if (!isUiThread())
    return postToUiThread([id = id_, iconId] {
      if (WindowImplBase* w = findWindow(id)) w->setIcon(iconId);
    });
  auto bitmap = icon(iconId);
  // An id without a bitmap leaves the present icon in place.
  if (native_ && bitmap) native_->setIcon(*bitmap);
}

void WindowImplBase::setDefaultDisabledTextColor(Color color) {
  if (!isUiThread())
    return postToUiThread([id = id_, color] {
      if (WindowImplBase* w = findWindow(id)) w->setDefaultDisabledTextColor(color);
    });
  if (core_) core_->setDefaultDisabledTextColor(color);
}

void WindowImplBase::setTimer(unsigned timerId, unsigned periodMs) {
  if (!isUiThread())
    return postToUiThread([id = id_, timerId, periodMs] {
      if (WindowImplBase* w = findWindow(id)) w->setTimer(timerId, periodMs);
    });
  // The prefix selects the free function, which keys timers by window id; without it the name
  // would mean this method.
  if (id_ != 0 && !destroyed_) kit::setTimer(id_, timerId, periodMs);
}

void WindowImplBase::killTimer(unsigned timerId) {
  // No lookup is needed on the UI thread, as the free function takes the id itself.
  if (!isUiThread()) return postToUiThread([id = id_, timerId] { kit::killTimer(id, timerId); });
  if (id_ != 0) kit::killTimer(id_, timerId);
}

Rect WindowImplBase::windowRect() const {
  return callOnUiThread([this] { return native_ ? native_->bounds() : Rect{}; });
}

void WindowImplBase::setWindowRect(const Rect& rect) {
  if (!isUiThread())
    return postToUiThread([id = id_, rect] {
      if (WindowImplBase* w = findWindow(id)) w->setWindowRect(rect);
    });
  if (!native_ || rect.empty()) return;
  native_->setBounds(rect);
  // The core is told the new size directly, so its layout and the native bounds stay in step.
  core_->setClientSize({rect.width(), rect.height()});
}

void WindowImplBase::resizeClient(int width, int height) {
  if (!isUiThread())
    return postToUiThread([id = id_, width, height] {
      if (WindowImplBase* w = findWindow(id)) w->resizeClient(width, height);
    });
  if (!native_) return;
  Rect current = native_->bounds();
  // The top left corner stays where it is; each side is held to 1 to 8192, the same range as in
  // create.
  setWindowRect({current.left, current.top, current.left + std::clamp(width, 1, 8192),
                 current.top + std::clamp(height, 1, 8192)});
}

void WindowImplBase::minimize() {
  if (!isUiThread())
    return postToUiThread([id = id_] {
      if (WindowImplBase* w = findWindow(id)) w->minimize();
    });
  if (native_) native_->minimize();
}

void WindowImplBase::restore() {
  if (!isUiThread())
    return postToUiThread([id = id_] {
      if (WindowImplBase* w = findWindow(id)) w->restore();
    });
  if (native_) native_->restore();
}

bool WindowImplBase::isMinimized() const {
  return callOnUiThread([this] { return native_ && native_->minimized(); });
}

bool WindowImplBase::isWindowVisible() const {
  return callOnUiThread([this] { return native_ && native_->visible(); });
}

bool WindowImplBase::isWindow() const {
  // True from a successful create until destroyWindow begins.
  return callOnUiThread([this] { return native_ != nullptr && !destroyed_; });
}

std::optional<std::string> WindowImplBase::chooseFolder(const std::string& title,
                                                        const std::string& initialFolder) {
  return callOnUiThread([&]() -> std::optional<std::string> {
    return host().chooseFolder(native_.get(), title, initialFolder);
  });
}

void WindowImplBase::setTextLanguage(const std::string& tag) {
  if (!isUiThread())
    return postToUiThread([id = id_, tag] {
      if (WindowImplBase* w = findWindow(id)) w->setTextLanguage(tag);
    });
  if (!core_) return;
  core_->text().setLanguage(tag);
  core_->setRightToLeft(isRightToLeftLanguage(tag));
  // The language can change how text is shaped and measured, so the controls are placed again;
  // setRightToLeft alone reports only an accessible change.
  core_->needLayout();
}

void WindowImplBase::setAccessibleWindow(AccessWindow window) {
  if (!isUiThread())
    return postToUiThread([id = id_, window] {
      if (WindowImplBase* w = findWindow(id)) w->setAccessibleWindow(window);
    });
  if (core_) core_->setAccessibleWindow(std::move(window));
}

void WindowImplBase::announce(const std::string& text) {
  if (!isUiThread())
    return postToUiThread([id = id_, text] {
      if (WindowImplBase* w = findWindow(id)) w->announce(text);
    });
  if (native_ && !text.empty()) native_->announce(text);
}

std::vector<AccessNode> WindowImplBase::accessibleNodes() {
  return callOnUiThread(
      [this] { return core_ ? core_->accessibleNodes() : std::vector<AccessNode>{}; });
}

Control* WindowImplBase::findControl(std::string_view name) const {
  // The name index does not change once the window is built.
  return core_ ? core_->tree().findControl(name) : nullptr;
}

ImageCache& WindowImplBase::imageCache() {
  // Call only after create has built the core.
  return core_->images();
}

void WindowImplBase::paintDirect(const std::function<void(cairo_t*)>& draw) {
  // Draws on the calling thread, which must therefore be the UI thread.
  if (native_) native_->paintNow(draw);
}

Bitmap WindowImplBase::render() {
  return callOnUiThread([this]() -> Bitmap {
    if (!core_) return {};
    if (native_) {
      // A host that keeps the shown picture gives exactly that, including what paintNow drew over
      // it. Otherwise the core paints afresh, which also works after the native window has gone.
      if (auto shown = native_->snapshot()) return std::move(*shown);
    }
    return core_->render();
  });
}

bool WindowImplBase::renderToPng(const std::string& path) {
  return render().writePng(path);
}

int WindowImplBase::unknownGlyphs() const {
  return callOnUiThread([this] { return core_ ? core_->lastUnknownGlyphs() : 0; });
}

void WindowImplBase::setNotifyHandler(const std::string& type,
                                      std::function<void(TNotifyUI&)> handler) {
  // There is one handler per type; setting another replaces the first.
  handlers_[type] = std::move(handler);
}

void WindowImplBase::destroyWindow(int code) {
  if (destroyed_ || !native_) return;
  // Set first, so a second close message, or a message sent while the window is going down, has no
  // effect.
  destroyed_ = true;
  killTimers(id_);
  // Filled in before onFinalMessage, because showModal reads only this shared state once the
  // window may have been deleted.
  if (modal_) {
    modal_->code = code;
    modal_->done = true;
  }
  native_->hide();
  // The core lets go of the native window before it is freed. The core itself stays until the
  // destructor, so control lookups still work on a closed window.
  core_->attachNative(nullptr);
  native_.reset();
  // After this, posted calls no longer find the window, which has to hold before onFinalMessage
  // may delete it.
  unregisterWindow(id_);
  onFinalMessage();  // may delete this
}

}  // namespace kit
