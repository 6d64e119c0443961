// The GTK 3 host: one undecorated toplevel per window, painted by the toolkit with cairo.
#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>

#include "ui/kit/host/application.h"
#include "ui/kit/host/gtk_accessible.h"
#include "ui/kit/host/host.h"

namespace kit {

namespace {

// Turns a GDK key symbol into the toolkit's key code, or 0 for a key it has no code for. Keypad
// navigation keys share the code of their main-block twins, so callers handle one value for both.
int keyCode(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Escape:
      return kKeyEscape;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return kKeyReturn;
    case GDK_KEY_BackSpace:
      return kKeyBack;
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab:  // what Shift+Tab sends (Shift stays in the modifiers)
      return kKeyTab;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return kKeyLeft;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return kKeyRight;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return kKeyUp;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return kKeyDown;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      return kKeyHome;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
      return kKeyPageUp;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
      return kKeyPageDown;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return kKeyEnd;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
      return kKeyDelete;
    case GDK_KEY_space:
      return kKeySpace;
    case GDK_KEY_F4:
      return kKeyF4;
    default:
      break;
  }
  // Letters fold to upper case: 'a' and 'A' both give 65, and Shift is told apart by modifiers().
  // Keypad digits and shifted symbols such as '!' have other key symbols and end at 0, so
  // onKeyPress reports them at most as text.
  guint upper = gdk_keyval_to_upper(keyval);
  if ((upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9'))
    return static_cast<int>(upper);
  return 0;
}

// Keeps Shift, Control and Alt (Mod1) out of the GDK state; lock keys and held mouse buttons share
// that mask and are dropped, so Caps Lock does not spoil a shortcut.
unsigned modifiers(guint state) {
  unsigned m = 0;
  if (state & GDK_SHIFT_MASK) m |= kModShift;
  if (state & GDK_CONTROL_MASK) m |= kModControl;
  if (state & GDK_MOD1_MASK) m |= kModAlt;
  return m;
}

// Wayland gives a client no position of its own: the compositor places its windows (centred,
// or on the parent for a transient one), and coordinates are window-relative.
bool onWayland(GdkDisplay* display) {
  // Compares the GObject type name of the display; a null display counts as not Wayland.
  return display && std::strcmp(G_OBJECT_TYPE_NAME(display), "GdkWaylandDisplay") == 0;
}

// Picks the monitor showing the window, then the primary one, then the first: a window not yet
// realized has no GdkWindow, and a display may name no primary. With no monitor the result is an
// empty Rect, which the caller has to test for.
Rect monitorWorkArea(GdkDisplay* display, GdkWindow* shown) {
  GdkMonitor* monitor = nullptr;
  if (display && shown) monitor = gdk_display_get_monitor_at_window(display, shown);
  if (!monitor && display) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  // GDK gives a size, Rect wants edges: x 1920 with width 1280 becomes left 1920, right 3200.
  return {area.x, area.y, area.x + area.width, area.y + area.height};
}

// One toplevel and its input method. GTK signals land in the static handlers below, which get the
// object back from the user data pointer and pass the event to events_; calls from the toolkit go
// the other way, through the NativeWindow overrides. The object's address is in every signal
// connection, so the destructor has to cut them.
class GtkNativeWindow final : public NativeWindow {
 public:
  // Builds the window hidden; show() or present() brings it up. Visual, class name and size are
  // set here, before the widget is realized, because the visual and WM_CLASS are fixed when the
  // GdkWindow is created.
  GtkNativeWindow(NativeWindowEvents& events, const NativeWindowOptions& options)
      : events_(events), bounds_(options.bounds) {
    wayland_ = onWayland(gdk_display_get_default());
    window_ = GtkAccessBridge::newToplevel();
    // GTK holds its own reference to a toplevel and drops it on destroy. This one keeps window_
    // valid until the destructor releases it.
    g_object_ref_sink(window_);
    access_ = std::make_unique<GtkAccessBridge>(events, window_);
    gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
    if (!options.className.empty()) {
      // The class name is how scripts find the window (the instance part of WM_CLASS); the
      // class part is the application's id, which task bars group and name windows by.
      const char* program = gdk_get_program_class();
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_window_set_wmclass(GTK_WINDOW(window_), options.className.c_str(),
                             program ? program : options.className.c_str());
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
    // The toolkit paints the frame and background itself, so the window manager's decorations and
    // GTK's themed background are both turned off.
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_widget_set_app_paintable(window_, TRUE);
    if (options.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(window_);
      GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
      // An alpha channel shows what is behind only when a compositor blends it. Without one the
      // default visual stays and alpha_ remains false, which showsTransparency() reports so the
      // painter can fill the corners.
      if (visual && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(window_, visual);
        alpha_ = true;
      }
    }
    // A transient window is placed on its owner by the compositor (on Wayland the only way),
    // and task bars show the owner alone.
    if (auto* owner = dynamic_cast<GtkNativeWindow*>(options.owner)) {
      gtk_window_set_transient_for(GTK_WINDOW(window_), GTK_WINDOW(owner->window_));
      gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
      gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    }
    gtk_widget_add_events(window_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                       GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK |
                                       GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK |
                                       GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK);
    // No GdkWindow exists yet, so on X11 the work area used here is that of the primary or first
    // monitor.
    applyBounds();
    g_signal_connect(window_, "draw", G_CALLBACK(onDraw), this);
    g_signal_connect(window_, "motion-notify-event", G_CALLBACK(onMotion), this);
    g_signal_connect(window_, "button-press-event", G_CALLBACK(onButtonPress), this);
    g_signal_connect(window_, "button-release-event", G_CALLBACK(onButtonRelease), this);
    g_signal_connect(window_, "scroll-event", G_CALLBACK(onScroll), this);
    g_signal_connect(window_, "leave-notify-event", G_CALLBACK(onLeave), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(onKeyPress), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(onFocusIn), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(onFocusOut), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(onConfigure), this);
    // The user's input method (IBus, Fcitx...) for Chinese, Japanese and Korean names.
    input_ = gtk_im_multicontext_new();
    g_signal_connect(input_, "commit", G_CALLBACK(onCommit), this);
    g_signal_connect(input_, "preedit-changed", G_CALLBACK(onPreeditChanged), this);
  }

  ~GtkNativeWindow() override {
    // Handlers go first: dropping the client window and destroying the widget can emit signals,
    // and those must not reach an object already being torn down.
    g_signal_handlers_disconnect_by_data(input_, this);
    gtk_im_context_set_client_window(input_, nullptr);
    g_object_unref(input_);
    g_signal_handlers_disconnect_by_data(window_, this);
    // The bridge keeps a pointer to the widget, so it is released while the widget still exists.
    access_.reset();
    gtk_widget_destroy(window_);
    g_object_unref(window_);
  }

  void setTitle(const std::string& title) override {
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  }
  void setBounds(const Rect& bounds) override {
    // Taken as given, but applyBounds() may shift it up on X11, so bounds() can differ from what
    // was passed in.
    bounds_ = bounds;
    applyBounds();
  }
  Rect bounds() const override { return bounds_; }
  // With activate false the window is mapped without asking for focus and is not presented, so the
  // user's typing stays where it was.
  void show(bool activate) override {
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), activate);
    gtk_widget_show(window_);
    if (activate) gtk_window_present(GTK_WINDOW(window_));
    // Must follow the show: the GdkWindow is created when the widget is realized, and the input
    // method needs it to place its candidate list.
    gtk_im_context_set_client_window(input_, gtk_widget_get_window(window_));
    visible_ = true;
  }
  // Like show(true), but raises the window on behalf of the process that was started with the
  // token. An empty token falls back to show(true).
  void present(const std::string& activationToken) override {
    if (activationToken.empty()) return show(true);
    gtk_widget_show(window_);
    gtk_im_context_set_client_window(input_, gtk_widget_get_window(window_));
    visible_ = true;
    // The token of the start that asked: compositors raise a window presented with it (an
    // X11 one carries the time of the user's action, "..._TIME<n>").
    if (wayland_)
      gdk_wayland_display_set_startup_notification_id(gtk_widget_get_display(window_),
                                                      activationToken.c_str());
    gtk_window_set_startup_id(GTK_WINDOW(window_), activationToken.c_str());
    gtk_window_present(GTK_WINDOW(window_));
  }
  void hide() override {
    gtk_widget_hide(window_);
    visible_ = false;
  }
  bool visible() const override { return visible_; }
  // Minimised is what the compositor reports (window-state events): one may refuse it.
  void minimize() override { gtk_window_iconify(GTK_WINDOW(window_)); }
  // A window hidden by hide() is deiconified but not presented, since gtk_window_present() would
  // also show it.
  void restore() override {
    gtk_window_deiconify(GTK_WINDOW(window_));
    if (visible_) gtk_window_present(GTK_WINDOW(window_));
  }
  bool minimized() const override { return minimized_; }
  // Marks the area for the next frame; the painting happens later, in onDraw. paintNow() is the
  // way to draw without returning to the loop.
  void invalidate(const Rect& area) override {
    gtk_widget_queue_draw_area(window_, area.left, area.top, area.width(), area.height());
  }
  // A frame drawn now: the normal picture first (a frame starts from the background), the
  // caller's drawing over it.
  void paintNow(const std::function<void(cairo_t*)>& draw) override {
    GdkWindow* target = gtk_widget_get_window(window_);
    // An unrealized or unmapped window has no surface to draw on; the caller's function is then
    // not called at all.
    if (!target || !gtk_widget_get_mapped(window_)) return;
    cairo_rectangle_int_t whole{0, 0, bounds_.width(), bounds_.height()};
    cairo_region_t* region = cairo_region_create_rectangle(&whole);
    // The context owns cr and both end with gdk_window_end_draw_frame(), so the drawing function
    // must not keep cr.
    GdkDrawingContext* context = gdk_window_begin_draw_frame(target, region);
    cairo_t* cr = gdk_drawing_context_get_cairo_context(context);
    events_.paint(cr, {0, 0, bounds_.width(), bounds_.height()});
    draw(cr);
    gdk_window_end_draw_frame(target, context);
    cairo_region_destroy(region);
    // Sends the queued requests now; otherwise they could sit in the client's buffer until the
    // main loop next runs.
    gdk_display_flush(gtk_widget_get_display(window_));
  }
  void setIcon(const Bitmap& icon) override {
    if (!icon.valid()) return;
    GdkPixbuf* pixbuf =
        gdk_pixbuf_get_from_surface(icon.surface(), 0, 0, icon.width(), icon.height());
    if (!pixbuf) return;
    gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
    // The window took its own reference, so the one from the conversion is dropped here.
    g_object_unref(pixbuf);
  }
  // Hands the move to the window manager, which wants the button, root position and time of the
  // press that began it. These come from onButtonPress, so the point passed in is not used; before
  // the first press there is nothing to start from.
  void beginMoveDrag(Point) override {
    if (pressButton_ == 0) return;
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(pressButton_),
                               static_cast<gint>(pressRootX_), static_cast<gint>(pressRootY_),
                               pressTime_);
  }
  void setCursor(CursorKind kind) override {
    GdkWindow* target = gtk_widget_get_window(window_);
    // Before the window is realized the request is dropped, not remembered for later.
    if (!target) return;
    const char* name = kind == CursorKind::hand   ? "pointer"
                       : kind == CursorKind::text ? "text"
                                                  : "default";
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(window_), name);
    gdk_window_set_cursor(target, cursor);
    if (cursor) g_object_unref(cursor);
  }
  void setTooltip(const std::string& text) override {
    gtk_widget_set_tooltip_text(window_, text.empty() ? nullptr : text.c_str());
  }
  void setModal(bool modal) override { gtk_window_set_modal(GTK_WINDOW(window_), modal); }
  bool showsTransparency() const override { return alpha_; }
  void accessibleChanged() override { access_->changed(); }
  void announce(const std::string& text) override { access_->announce(text); }

  GtkWindow* gtkWindow() const { return GTK_WINDOW(window_); }

 private:
  // Applies bounds_ to the widget. The window is not resizable, so its size follows the size
  // request, which is why that is set along with the resize.
  void applyBounds() {
    gtk_widget_set_size_request(window_, bounds_.width(), bounds_.height());
    gtk_window_resize(GTK_WINDOW(window_), bounds_.width(), bounds_.height());
    if (wayland_) return;  // the compositor places the window
    // A window that grows past the bottom of the work area (Customize on a short screen)
    // moves up until it fits, never above the top.
    Rect work = monitorWorkArea(gtk_widget_get_display(window_), gtk_widget_get_window(window_));
    if (!work.empty() && bounds_.bottom > work.bottom) {
      // The shift is the overhang, limited by the room above. With a work area of 0 to 768, a
      // window at 100 to 800 moves up 32 to end at 768; one at 10 to 800 moves up just 10, to 0,
      // and still hangs over by 22. Width and height do not change.
      int up = std::min(bounds_.bottom - work.bottom, std::max(0, bounds_.top - work.top));
      bounds_ = {bounds_.left, bounds_.top - up, bounds_.right, bounds_.bottom - up};
    }
    gtk_window_move(GTK_WINDOW(window_), bounds_.left, bounds_.top);
  }

  static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer self) {
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    // The clip may have fractional edges. The far ones are rounded up so that a partly covered
    // pixel is painted too: 10.2 becomes 11, while an exact 10 stays 10.
    static_cast<GtkNativeWindow*>(self)->events_.paint(
        cr, {static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2 + 0.999),
             static_cast<int>(y2 + 0.999)});
    return TRUE;
  }
  static gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer self) {
    static_cast<GtkNativeWindow*>(self)->events_.mouseMove(
        {static_cast<int>(event->x), static_cast<int>(event->y)});
    return TRUE;
  }
  static gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->type != GDK_BUTTON_PRESS) return TRUE;  // double and triple clicks repeat
    auto* self = static_cast<GtkNativeWindow*>(data);
    // Stored before buttonDown() is called, so a beginMoveDrag() made from inside that call uses
    // this very press.
    self->pressButton_ = event->button;
    self->pressRootX_ = event->x_root;
    self->pressRootY_ = event->y_root;
    self->pressTime_ = event->time;
    self->events_.buttonDown({static_cast<int>(event->x), static_cast<int>(event->y)},
                             static_cast<int>(event->button));
    return TRUE;
  }
  static gboolean onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self) {
    static_cast<GtkNativeWindow*>(self)->events_.buttonUp(
        {static_cast<int>(event->x), static_cast<int>(event->y)}, static_cast<int>(event->button));
    return TRUE;
  }
  static gboolean onScroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
    // Up is +1 and down is -1; sideways scrolling gives 0 and is swallowed without an event.
    int notches = event->direction == GDK_SCROLL_UP     ? 1
                  : event->direction == GDK_SCROLL_DOWN ? -1
                                                        : 0;
    if (notches != 0)
      static_cast<GtkNativeWindow*>(self)->events_.wheel(
          {static_cast<int>(event->x), static_cast<int>(event->y)}, notches);
    return TRUE;
  }
  static gboolean onLeave(GtkWidget*, GdkEventCrossing*, gpointer self) {
    static_cast<GtkNativeWindow*>(self)->events_.mouseLeave();
    return TRUE;
  }
  // Splits keys between shortcuts and text. Returning TRUE throughout keeps GTK's own key
  // bindings, such as Tab moving focus between widgets, from acting on the window.
  static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    unsigned mods = modifiers(event->state);
    int key = keyCode(event->keyval);
    // Only keys that never make text bypass the input method; Space and every printable key
    // go through it (and come back as committed text).
    bool chord = (mods & (kModControl | kModAlt)) != 0;
    // Letters and digits have codes from '0' (48) up. Plain 'a' gives 65 with no chord, so the
    // input method sees it first and the text comes back through onCommit; Ctrl+A is a chord and
    // goes straight to keyDown.
    bool special = key != 0 && (chord || (key < '0' && key != kKeySpace));
    if (!special && gtk_im_context_filter_keypress(self->input_, event)) return TRUE;
    // Reached by special keys and by those the input method declined. A key with code 0 ends here
    // unreported.
    if (key != 0) self->events_.keyDown(key, mods);
    return TRUE;
  }
  static void onCommit(GtkIMContext*, gchar* text, gpointer self) {
    if (text) static_cast<GtkNativeWindow*>(self)->events_.textInput(text);
  }
  static void onPreeditChanged(GtkIMContext* context, gpointer self) {
    gchar* text = nullptr;
    gtk_im_context_get_preedit_string(context, &text, nullptr, nullptr);
    // An empty string is passed on as well: it tells the window that the composition has ended and
    // its preview must go.
    static_cast<GtkNativeWindow*>(self)->events_.preeditChanged(text ? text : "");
    g_free(text);
  }
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkNativeWindow*>(self)->events_.closeRequested();
    return TRUE;  // the window decides; the toolkit destroys it when it closes
  }
  static gboolean onFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // The input method has to follow the window's focus, or it would not compose for this window.
    // FALSE below lets GTK do its own focus handling too.
    gtk_im_context_focus_in(self->input_);
    self->events_.focusChanged(true);
    return FALSE;
  }
  static gboolean onFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    gtk_im_context_focus_out(self->input_);
    self->events_.focusChanged(false);
    return FALSE;
  }
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // The event also comes for other state changes, such as focus or maximizing; those leave
    // minimized_ alone.
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
      self->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
  }
  // Follows moves made by the user or window manager, so bounds() stays current on X11. Only the
  // position is taken and the size is kept: {100, 100, 500, 400} moved to 150, 120 becomes {150,
  // 120, 550, 420}.
  static gboolean onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (self->wayland_) return FALSE;  // x and y are always 0 there
    int width = self->bounds_.width();
    int height = self->bounds_.height();
    self->bounds_ = {event->x, event->y, event->x + width, event->y + height};
    return FALSE;
  }

  // Held by reference, not owned: it has to outlive this window, whose handlers call it.
  NativeWindowEvents& events_;
  GtkWidget* window_ = nullptr;
  GtkIMContext* input_ = nullptr;
  std::unique_ptr<GtkAccessBridge> access_;
  bool alpha_ = false;
  bool wayland_ = false;
  // On Wayland only the size has effect; the position is just what was last asked for.
  Rect bounds_;
  // Follows show(), present() and hide(), not the screen: a minimised window still counts as
  // visible.
  bool visible_ = false;
  bool minimized_ = false;
  // The latest button press, kept for beginMoveDrag(); button 0 means none so far.
  guint pressButton_ = 0;
  double pressRootX_ = 0;
  double pressRootY_ = 0;
  guint32 pressTime_ = 0;
};

// Keeps no state of its own: events, timers and wake-ups go through GLib's default main context,
// which wait() runs.
class GtkHost final : public Host {
 public:
  HostKind kind() const override { return HostKind::gtk; }

  std::unique_ptr<NativeWindow> createWindow(NativeWindowEvents& events,
                                             const NativeWindowOptions& options) override {
    return std::make_unique<GtkNativeWindow>(events, options);
  }

  // Runs the main loop once on the toolkit's behalf. Zero handles what is pending without
  // blocking, a positive value blocks for at most about that long, and a negative one blocks until
  // something happens. It may return well before the timeout, as any event ends it.
  void wait(int timeoutMs) override {
    if (timeoutMs == 0) {
      // Everything pending, but never an endless stream of it.
      for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
      }
      return;
    }
    guint timeout = 0;
    if (timeoutMs > 0) {
      // The timer exists to end the blocking iteration below. It is given the address of this
      // local, so it must not outlive the call.
      timeout = g_timeout_add(static_cast<guint>(timeoutMs), onTimeout, &timeout);
    }
    g_main_context_iteration(nullptr, TRUE);
    // Still non-zero when something else ended the wait. If the timer fired, onTimeout cleared the
    // id, and removing it again would draw a GLib warning.
    if (timeout != 0) g_source_remove(timeout);
  }

  // Can be called from another thread. If the loop is not blocked at that moment, its next
  // iteration returns without blocking, so the wake-up is not lost.
  void wakeUp() override { g_main_context_wakeup(nullptr); }

  std::uint64_t nowMs() override {
    // Microseconds to milliseconds, from a clock that setting the system time does not move; good
    // for intervals, not for dates.
    return static_cast<std::uint64_t>(g_get_monotonic_time() / 1000);
  }

  Rect workArea() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    // With no monitor to ask, callers still get a usable size to lay out in, unlike
    // monitorWorkArea(), which returns an empty Rect.
    if (!monitor) return {0, 0, 1024, 768};
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return {area.x, area.y, area.x + area.width, area.y + area.height};
  }

  // Looks synchronous to the caller: it shows the dialog, then runs the toolkit's loop until
  // onResponse fills in the answer. Cancelling gives no value, and neither does accepting
  // something without a local path.
  std::optional<std::string> chooseFolder(NativeWindow* owner, const std::string& title,
                                          const std::string& initialFolder) override {
    auto* parent = dynamic_cast<GtkNativeWindow*>(owner);
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(title.c_str(), parent ? parent->gtkWindow() : nullptr,
                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    if (!initialFolder.empty())
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), initialFolder.c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    int response = GTK_RESPONSE_NONE;
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), &response);
    gtk_widget_show(dialog);
    // The toolkit's loop keeps running meanwhile: posted work and timers go on.
    runUntil([&response] { return response != GTK_RESPONSE_NONE; });
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        chosen = folder;
        g_free(folder);
      }
    }
    g_signal_handlers_disconnect_by_data(dialog, &response);
    gtk_widget_destroy(dialog);
    return chosen;
  }

  void showError(const std::string& title, const std::string& text) override {
    // The text goes in as an argument of "%s", so a percent sign in it is shown and not read as a
    // format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }

  // Reports the size in device pixels and the scale from GTK's units to them. On failure it
  // returns false with the size at 0 and the scale at 1.
  bool screenSize(NativeWindow* window, int& width, int& height, double& scale) override {
    width = height = 0;
    scale = 1.0;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return false;
    GdkMonitor* monitor = nullptr;
    if (auto* native = dynamic_cast<GtkNativeWindow*>(window)) {
      if (GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(native->gtkWindow())))
        monitor = gdk_display_get_monitor_at_window(display, shown);
    }
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return false;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    int factor = std::max(1, gdk_monitor_get_scale_factor(monitor));
    // GDK measures in scaled units: 1920 by 1080 at factor 2 gives 3840 by 2160 and a scale of
    // 2.0.
    width = area.width * factor;
    height = area.height * factor;
    scale = area.width > 0 ? static_cast<double>(width) / area.width : 1.0;
    return width > 0 && height > 0;
  }

  double textScale() override {
    GdkScreen* screen = gdk_screen_get_default();
    double dpi = screen ? gdk_screen_get_resolution(screen) : -1.0;
    // 96 dpi is a scale of 1, so 120 gives 1.25. The result is held between 1 and 3: 72 dpi still
    // gives 1. GDK reports -1 when no resolution is set, which also gives 1.
    return dpi > 0 ? std::clamp(dpi / 96.0, 1.0, 3.0) : 1.0;
  }

  bool highContrast() override {
    auto isHighContrast = [](const char* theme) {
      return theme && std::string(theme).find("HighContrast") != std::string::npos;
    };
    // GTK lets this variable override the theme in the settings, so it is looked at first. The
    // name is searched for, not compared, so variants such as HighContrastInverse match.
    if (isHighContrast(g_getenv("GTK_THEME"))) return true;
    gchar* theme = nullptr;
    if (GtkSettings* settings = gtk_settings_get_default())
      g_object_get(settings, "gtk-theme-name", &theme, nullptr);
    bool on = isHighContrast(theme);
    g_free(theme);
    return on;
  }

  std::string clipboardText() override {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // Runs the main loop until the clipboard's owner answers, so other events can be handled
    // inside this call. Null means there is no text to be had.
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    if (!text) return {};
    std::string out(text);
    g_free(text);
    return out;
  }

 private:
  // Clears the id that wait() holds, then lets GLib drop the source.
  static gboolean onTimeout(gpointer data) {
    *static_cast<guint*>(data) = 0;  // fired: nothing to remove
    return G_SOURCE_REMOVE;
  }
  // chooseFolder() waits for the value to leave GTK_RESPONSE_NONE, so a response of exactly that
  // is stored as a cancel; otherwise the wait would go on.
  static void onResponse(GtkDialog*, gint response, gpointer data) {
    *static_cast<int*>(data) = response == GTK_RESPONSE_NONE ? GTK_RESPONSE_CANCEL : response;
  }
};

}  // namespace

// Prepares GDK, starts GTK and returns the host, or null when GTK cannot open a display, which the
// caller has to check.
std::unique_ptr<Host> createGtkHost(const std::string& applicationId) {
  // A native client wherever the session is Wayland, X11 elsewhere; GDK_BACKEND from the
  // user picks among these as GTK lets it.
  gdk_set_allowed_backends("wayland,x11");
  // Before GTK starts: the Wayland app id is the program name at the first window.
  if (!applicationId.empty()) {
    g_set_prgname(applicationId.c_str());
    // GtkNativeWindow reads this back as the class part of WM_CLASS, so X11 groups windows under
    // the same id that Wayland takes from the program name.
    gdk_set_program_class(applicationId.c_str());
  }
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return std::make_unique<GtkHost>();
}

}  // namespace kit
