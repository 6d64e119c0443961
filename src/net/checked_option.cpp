/*
 * Logs refused options and holds the process-wide test switch that setOption consults before
 * calling libcurl.
 */
#include "net/checked_option.h"

#include <atomic>

#include "log/log.h"

namespace net {
namespace {

constexpr int kNoRefusal = -1;
std::atomic<int> refusedOption{kNoRefusal};

}  // namespace

bool optionAccepted(CURLcode code, const char* name) {
  if (code == CURLE_OK) return true;
  WLOG << " Curl setting " << name << " refused: " << curl_easy_strerror(code) << " ";
  return false;
}

bool optionRefusedForTests(CURLoption option) {
  return refusedOption.load(std::memory_order_relaxed) == static_cast<int>(option);
}

ScopedOptionRefusal::ScopedOptionRefusal(CURLoption option) {
  refusedOption.store(static_cast<int>(option));
}

// Clears the switch rather than restoring an earlier value, so nested refusals would not work.
ScopedOptionRefusal::~ScopedOptionRefusal() {
  refusedOption.store(kNoRefusal);
}

}  // namespace net
