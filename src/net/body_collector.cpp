/*
 * libcurl callbacks that bound a reply's memory, ending a transfer by returning fewer bytes than
 * they were given.
 */
#include "net/body_collector.h"

#include <algorithm>

namespace net {

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* collectorPointer) {
  auto* collector = static_cast<BodyCollector*>(collectorPointer);
  const std::size_t bytes = size * count;
  // The min keeps the subtraction from wrapping when text already exceeds limit. With limit 10, 8
  // held and 5 arriving, 2 are kept.
  const std::size_t room = collector->limit - std::min(collector->limit, collector->text->size());
  collector->text->append(data, std::min(room, bytes));
  if (bytes > room) {
    collector->overflowed = true;
    if (collector->endTransferWhenFull) return 0;
  }
  return bytes;
}

std::size_t countHeaderBytes(char*, std::size_t size, std::size_t count, void* budgetPointer) {
  auto* budget = static_cast<HeaderBudget*>(budgetPointer);
  budget->used += size * count;
  return budget->used > budget->limit ? 0 : size * count;
}

}  // namespace net
