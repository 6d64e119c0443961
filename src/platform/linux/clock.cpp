/*
 * Supplies monotonic ticks, local wall-clock time, sleeping and the age of this process. The
 * 32-bit tick is cut from the 64-bit one, so both share the steady clock and changes to the system
 * time don't move them. The process age instead sets the kernel's start record against the boot
 * clock.
 */
#include "platform/clock.h"

#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace platform {

std::uint64_t tickCount64() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint32_t tickCount() {
  // Dropping the upper 32 bits wraps the count after about 49.7 days. Unsigned subtraction still
  // gives the elapsed time across a wrap: 5 - 4294967290 is 11.
  return static_cast<std::uint32_t>(tickCount64());
}

LocalTime localTimeNow() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm parts{};
  ::localtime_r(&now.tv_sec, &parts);
  LocalTime result;
  result.year = parts.tm_year + 1900;
  result.month = parts.tm_mon + 1;
  result.day = parts.tm_mday;
  result.hour = parts.tm_hour;
  result.minute = parts.tm_min;
  result.second = parts.tm_sec;
  // Taken from the same reading as the seconds, so both belong to one instant; 987654 microseconds
  // become 987.
  result.millisecond = static_cast<int>(now.tv_usec / 1000);
  return result;
}

void sleepMilliseconds(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::optional<double> millisecondsSinceProcessStart() {
  // Field 22 of /proc/self/stat: the start, in clock ticks since boot; the boot clock counts
  // from the same moment. The name (field 2) may hold blanks, so fields count from its ')'.
  std::ifstream stat("/proc/self/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The last ')' is searched because the name itself may contain one.
  const std::size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos || nameEnd + 2 > text.size()) return std::nullopt;
  std::istringstream fields(text.substr(nameEnd + 2));
  std::string field;
  // Two fields are already passed, so the first read yields field 3 and the loop stops with field
  // 22 in hand.
  int number = 2;
  while (number < 22 && fields >> field) ++number;
  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  if (number != 22 || ticksPerSecond <= 0) return std::nullopt;
  unsigned long long startTicks = 0;
  try {
    startTicks = std::stoull(field);
  } catch (...) {
    return std::nullopt;
  }
  timespec now{};
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
  const double nowMs = static_cast<double>(now.tv_sec) * 1000.0 + now.tv_nsec / 1e6;
  // With 100 ticks per second, a start at tick 5000 is 50000 ms after boot; at 62500 ms the result
  // is 12500.
  return nowMs - static_cast<double>(startTicks) * 1000.0 / static_cast<double>(ticksPerSecond);
}

}  // namespace platform
