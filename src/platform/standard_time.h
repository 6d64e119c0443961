// Local wall-clock time read as standard time.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since 1970 of the local date and time taken as if no daylight-saving shift
// applied: in summer this is one hour later than the real instant.
std::int64_t localStandardTimeMilliseconds();

}  // namespace platform
