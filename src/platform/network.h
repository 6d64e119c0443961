// Network sensing: is any interface up with an address other than loopback?
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

bool isNetworkAlive();

// Tests replace the answer; an empty function restores the real probe.
void setNetworkAliveOverride(std::function<bool()> probe);

// A numeric IPv4 or IPv6 address as its 4 or 16 bytes; empty when text is not one.
std::vector<unsigned char> parseIpAddress(const std::string& text);

}  // namespace platform
