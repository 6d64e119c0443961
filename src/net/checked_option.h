// Setting a libcurl option whose refusal must not go unnoticed: the refusal is logged with the
// option's name and reported, so that the caller fails the transfer instead of running it
// without the setting (a libcurl built without a protocol list or TLS callback refuses them).
#pragma once

#include <curl/curl.h>

namespace net {

// True when the option took; false (logged) when libcurl refused it.
bool optionAccepted(CURLcode code, const char* name);
// True while tests make libcurl appear to refuse option.
bool optionRefusedForTests(CURLoption option);

template <typename Value>
bool setOption(CURL* handle, CURLoption option, Value value, const char* name) {
  const CURLcode code = optionRefusedForTests(option) ? CURLE_UNKNOWN_OPTION
                                                      : curl_easy_setopt(handle, option, value);
  return optionAccepted(code, name);
}

// For tests: while it lives, setOption reports option as refused on every thread, as a libcurl
// built without it would. One at a time.
class ScopedOptionRefusal {
 public:
  explicit ScopedOptionRefusal(CURLoption option);
  ~ScopedOptionRefusal();
  ScopedOptionRefusal(const ScopedOptionRefusal&) = delete;
  ScopedOptionRefusal& operator=(const ScopedOptionRefusal&) = delete;
};

}  // namespace net
