// The headless host for tests: its windows also keep what a desktop would have been told
// that the headless host drops (the announcements, the icon), so suites can check them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/host/headless_host.h"
#include "ui/kit/host/window_impl_base.h"

namespace kittest {

class RecordingHost : public kit::HeadlessHost {
 public:
  std::unique_ptr<kit::NativeWindow> createWindow(kit::NativeWindowEvents& events,
                                                  const kit::NativeWindowOptions& options) override;
};

// Starts the toolkit on a RecordingHost; false when it could not start. A toolkit already
// running keeps its host.
bool startRecordingHost();

// What was announced through the window so far (any thread); empty for a window of another
// host.
std::vector<std::string> announcements(const kit::WindowImplBase& window);
// The icon the window was given last; nothing before one is set or on another host. UI
// thread.
std::optional<kit::Bitmap> iconSnapshot(const kit::WindowImplBase& window);

}  // namespace kittest
