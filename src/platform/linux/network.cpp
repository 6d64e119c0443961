/*
 * Tells whether the machine has a working network link, through a probe set for the purpose or
 * else the system's interfaces, and turns IP address text into bytes.
 */
#include "platform/network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <mutex>

namespace platform {
namespace {

std::mutex overrideMutex;
std::function<bool()> overrideProbe;

bool anyInterfaceUp() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool alive = false;
  for (ifaddrs* entry = list; entry != nullptr && !alive; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    const unsigned flags = entry->ifa_flags;
    // Loopback is up even without a network, so it does not count; the first other interface that
    // is up and running ends the loop.
    alive = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
  }
  ::freeifaddrs(list);
  return alive;
}

}  // namespace

bool isNetworkAlive() {
  std::function<bool()> probe;
  {
    std::lock_guard<std::mutex> lock(overrideMutex);
    // Copied so that the probe runs unlocked: one that calls setNetworkAliveOverride would
    // otherwise deadlock.
    probe = overrideProbe;
  }
  return probe ? probe() : anyInterfaceUp();
}

void setNetworkAliveOverride(std::function<bool()> probe) {
  std::lock_guard<std::mutex> lock(overrideMutex);
  overrideProbe = std::move(probe);
}

std::vector<unsigned char> parseIpAddress(const std::string& text) {
  unsigned char bytes[16] = {};
  if (::inet_pton(AF_INET, text.c_str(), bytes) == 1) return {bytes, bytes + 4};
  if (::inet_pton(AF_INET6, text.c_str(), bytes) == 1) return {bytes, bytes + 16};
  return {};
}

}  // namespace platform
