/*
 * Reads the local wall clock as if daylight saving were off, in milliseconds since the epoch.
 */
#include "platform/standard_time.h"

#include <sys/time.h>

#include <ctime>

namespace platform {

std::int64_t localStandardTimeMilliseconds() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  // At 14:00 summer time in UTC+2, mktime takes 14:00 as UTC+1 and yields 13:00 UTC, not 12:00.
  local.tm_isdst = 0;
  const std::time_t seconds = std::mktime(&local);
  return static_cast<std::int64_t>(seconds) * 1000 + now.tv_usec / 1000;
}

}  // namespace platform
