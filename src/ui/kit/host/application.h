// The toolkit's process-wide side: choosing the host, the message loop with posted work and
// timers, the skin resources, and the fatal path for a skin that cannot be loaded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/kit/host/host.h"
#include "ui/kit/host/ui_thread.h"
#include "ui/kit/paint/bitmap.h"

namespace kit {

class SkinArchive;

inline constexpr int kSkinResourceId = 138;

enum class HostChoice {
  automatic,  // GTK when a display can be opened, else headless
  gtk,        // GTK or nothing
  headless,
};

// Starts the toolkit on the calling thread, which becomes the UI thread. Later calls return
// whether it runs. The environment variable WEBINSTALLER_UI=headless forces the headless
// host for the automatic choice.
// The program's id on the desktop (the Wayland app id, the class part of X11's WM_CLASS),
// before initialise(); without one GTK takes the file's name.
void setApplicationId(const std::string& id);
bool initialise(HostChoice choice = HostChoice::automatic);
// The same on a host of the caller's making (a test's, which keeps what its windows were
// told); a toolkit already running keeps its host.
bool initialise(std::unique_ptr<Host> host);
bool isInitialised();
HostKind hostKind();
Host& host();

// The application loop: runs until a quit message arrives and returns its code.
int runMessageLoop();
// Any thread: ends the application loop (and any modal loop inside it) in order with
// posted messages.
void postQuitMessage(int code = 0);
// Runs the loop until `done` holds (true) or a quit message arrives (false).
bool runUntil(const std::function<bool()>& done);
// Runs what is due now (posted work, due timers, native events) without waiting.
void processPendingEvents();
// Headless testing aid: moves the toolkit's clock forward, so timers come due sooner.
void advanceClock(std::uint64_t milliseconds);
std::uint64_t nowMs();

// The skin archive a window's resource id refers to (138 for the embedded skin).
void registerResource(int id, std::shared_ptr<const SkinArchive> archive);
std::shared_ptr<const SkinArchive> resourceArchive(int id);
// Parses a window's layout on a thread of its own while the caller goes on (starting the
// host, say); the next window built from that resource and file takes the result instead of
// parsing again. The resource must be registered first.
void prepareLayout(int resourceId, const std::string& skinFile, bool strict);
// Icons set by id on windows.
void registerIcon(int id, std::shared_ptr<const Bitmap> icon);
std::shared_ptr<const Bitmap> icon(int id);

// What happens after the error message for a layout that cannot be loaded; the default ends
// the process with the code (1).
void setFatalExitHandler(std::function<void(int code)> handler);

}  // namespace kit
