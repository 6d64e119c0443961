// Network sensing: is any interface up with an address other than loopback?
#pragma once

#include <functional>

namespace platform {

bool isNetworkAlive();

// Tests replace the answer; an empty function restores the real probe.
void setNetworkAliveOverride(std::function<bool()> probe);

}  // namespace platform
