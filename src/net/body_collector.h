// Collecting a reply into memory without letting a server that never stops grow it: the
// body keeps at most its limit, and header text has a budget of its own.
#pragma once

#include <cstddef>
#include <string>

namespace net {

struct BodyCollector {
  std::string* text = nullptr;
  std::size_t limit = 0;
  // End the transfer (a write error) once the limit is passed; otherwise the rest is read and
  // dropped.
  bool endTransferWhenFull = true;
  bool overflowed = false;  // more than limit bytes arrived
};
// CURLOPT_WRITEFUNCTION for a BodyCollector passed as CURLOPT_WRITEDATA.
std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* collector);

struct HeaderBudget {
  std::size_t limit = 0;
  std::size_t used = 0;
};
// CURLOPT_HEADERFUNCTION for a HeaderBudget passed as CURLOPT_HEADERDATA: ends the transfer once
// the header text of all responses passes the limit.
std::size_t countHeaderBytes(char* data, std::size_t size, std::size_t count, void* budget);

}  // namespace net
