// A small window on the compositor that plays the user's launcher: once it has the keyboard
// (a serial of the user's input; on a headless seat, while a virtual keyboard such as wtype's
// exists), it asks for an activation token, prints it on a line of its own and stays until
// its standard input ends. A program started with that token in
// XDG_ACTIVATION_TOKEN may raise a window, as one started from a desktop launcher may.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

constexpr int kSize = 64;

// State shared by main and the listeners. Each listener that needs it gets the address of main's
// instance as its data pointer. The callbacks run inside main's roundtrip and dispatch calls, on
// the same thread, so the fields need no lock.
struct Client {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  xdg_wm_base* shell = nullptr;
  xdg_activation_v1* activation = nullptr;
  wl_surface* surface = nullptr;
  wl_keyboard* keyboard = nullptr;
  bool configured = false;
  bool asked = false;
  std::string token;
};

// Globals are matched by interface name and others are ignored. One the compositor doesn't
// announce leaves its pointer null, which main checks after the roundtrip. The last argument of
// each bind fixes the version, and with it the events that object can send.
void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* c = static_cast<Client*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0)
    c->compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  else if (std::strcmp(interface, wl_shm_interface.name) == 0)
    c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  else if (std::strcmp(interface, wl_seat_interface.name) == 0)
    c->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 5));
  else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
    c->shell =
        static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  else if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
    c->activation = static_cast<xdg_activation_v1*>(
        wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry{onGlobal, onGlobalRemove};

// A compositor may treat a client that leaves pings unanswered as hung, so the serial goes
// straight back.
void onPing(void*, xdg_wm_base* shell, uint32_t serial) {
  xdg_wm_base_pong(shell, serial);
}
const xdg_wm_base_listener kShell{onPing};

// The configure must be acknowledged before a buffer is committed; the flag then releases the
// first loop in main.
void onSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  static_cast<Client*>(data)->configured = true;
}
const xdg_surface_listener kSurface{onSurfaceConfigure};

void onToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void onToplevelClose(void*, xdg_toplevel*) {}
// The two null entries belong to events of later xdg_wm_base versions. The shell is bound at
// version 1, so they cannot arrive; raising that version means filling them in.
const xdg_toplevel_listener kToplevel{onToplevelConfigure, onToplevelClose, nullptr, nullptr};

void onTokenDone(void* data, xdg_activation_token_v1*, const char* token) {
  static_cast<Client*>(data)->token = token;
}
const xdg_activation_token_v1_listener kToken{onTokenDone};

// The first keyboard event to get here wins, and `asked` turns later calls into no-ops, so at most
// one token is requested. Serial and surface have to be set before the commit; the answer comes
// later through onTokenDone.
void askForToken(Client& c, uint32_t serial) {
  if (c.asked) return;
  c.asked = true;
  xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(c.activation);
  xdg_activation_token_v1_add_listener(token, &kToken, &c);
  xdg_activation_token_v1_set_serial(token, serial, c.seat);
  xdg_activation_token_v1_set_surface(token, c.surface);
  xdg_activation_token_v1_commit(token);
}

void onKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) {
  // The descriptor belongs to the receiver, so each keymap event would leak one if it weren't
  // closed, even though the keymap goes unused.
  close(fd);
}
void onEnter(void* data, wl_keyboard*, uint32_t serial, wl_surface*, wl_array*) {
  askForToken(*static_cast<Client*>(data), serial);
}
void onLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void onKey(void* data, wl_keyboard*, uint32_t serial, uint32_t, uint32_t, uint32_t) {
  askForToken(*static_cast<Client*>(data), serial);
}
void onModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboard{onKeymap, onEnter, onLeave, onKey, onModifiers, onRepeatInfo};

// A headless seat has a keyboard only while a virtual one exists (wtype's).
void onCapabilities(void* data, wl_seat* seat, uint32_t capabilities) {
  auto* c = static_cast<Client*>(data);
  // The event carries the full current set and may repeat. With a keyboard already held, a second
  // event with the bit set matches neither branch; one without it releases the keyboard, so a
  // later one can be bound afresh.
  if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !c->keyboard) {
    c->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(c->keyboard, &kKeyboard, c);
  } else if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && c->keyboard) {
    wl_keyboard_release(c->keyboard);
    c->keyboard = nullptr;
  }
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat{onCapabilities, onSeatName};

wl_buffer* greyBuffer(wl_shm* shm) {
  // Four bytes per XRGB8888 pixel: 64 * 4 = 256 per row, 256 * 64 = 16384 in all.
  const int stride = kSize * 4;
  const int bytes = stride * kSize;
  int fd = memfd_create("activation-token-client", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, bytes) != 0) return nullptr;
  void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) return nullptr;
  std::memset(pixels, 0x80, bytes);
  munmap(pixels, bytes);
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, bytes);
  wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, kSize, kSize, stride, WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when the
  // request was queued, so both can go now.
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fputs("activation_token_client: no Wayland display\n", stderr);
    return 1;
  }
  Client c;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &c);
  wl_display_roundtrip(display);
  // Everything below uses these five without further null checks.
  if (!c.compositor || !c.shm || !c.seat || !c.shell || !c.activation) {
    std::fputs("activation_token_client: the compositor lacks a needed global\n", stderr);
    return 1;
  }
  xdg_wm_base_add_listener(c.shell, &kShell, &c);
  wl_seat_add_listener(c.seat, &kSeat, &c);
  c.surface = wl_compositor_create_surface(c.compositor);
  xdg_surface* surface = xdg_wm_base_get_xdg_surface(c.shell, c.surface);
  xdg_surface_add_listener(surface, &kSurface, &c);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(surface);
  xdg_toplevel_add_listener(toplevel, &kToplevel, &c);
  xdg_toplevel_set_title(toplevel, "launcher");
  xdg_toplevel_set_app_id(toplevel, "activation-token-client");
  // This commit has no buffer on purpose: xdg-shell wants an empty first commit, then a configure
  // and its acknowledgement, before content is attached.
  wl_surface_commit(c.surface);
  while (!c.configured && wl_display_dispatch(display) >= 0) {
  }
  wl_buffer* buffer = greyBuffer(c.shm);
  if (!buffer) return 1;
  wl_surface_attach(c.surface, buffer, 0, 0);
  wl_surface_commit(c.surface);
  bool printed = false;
  pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    // Requests are only queued until flushed; polling first could mean waiting for a reply to
    // something never sent.
    wl_display_flush(display);
    if (poll(fds, 2, -1) < 0) break;
    if (fds[0].revents & POLLIN) {
      if (wl_display_dispatch(display) < 0) break;
    }
    if (!printed && !c.token.empty()) {
      std::printf("%s\n", c.token.c_str());
      // Piped output is block buffered and the process stays alive, so without the flush the
      // reader would not see the token yet.
      std::fflush(stdout);
      printed = true;
    }
    // A closed pipe may report only POLLHUP. Bytes that do arrive are read and dropped one per
    // pass; a read of 0 marks the end of input. Coming after the print, this still lets out a
    // token received in the same pass.
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char byte;
      if (read(STDIN_FILENO, &byte, 1) <= 0) break;
    }
  }
  wl_display_disconnect(display);
  return 0;
}
