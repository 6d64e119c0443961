// The probes' readings from explicit sources, so that tests can hand in files of their own.
#pragma once

#include <functional>
#include <string>

namespace probes {

// PRETTY_NAME / NAME + VERSION_ID of an os-release file; empty when unreadable.
std::string osNameFromOsRelease(const std::string& osReleasePath);
std::string osDisplayNameFromOsRelease(const std::string& osReleasePath);
// MAC address from a route table (/proc/net/route format) and a /sys/class/net folder.
void macAddressFrom(const std::string& routeFile, const std::string& sysClassNet, std::string& mac);
// Version marker in a file.
std::string fileVersionFromFile(const std::string& path);

// The display probe: a window layer that can read the display installs one (the window mode
// does, once its toolkit has a display). Without one, as in the silent mode, the screen reads
// 0 x 0 at scale 1; tests install their own. Thread-safe; null removes it.
using ScreenProbe = std::function<bool(int& width, int& height, double& scale)>;
void setScreenProbe(ScreenProbe probe);

}  // namespace probes
