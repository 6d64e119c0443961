// The structured data report: a caller's flat JSON record regrouped into the collector's
// nested layout ("2.0") together with what the transport knows about the machine.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace datareport {

struct MachineFields {
  std::string mac;        // keyed hash of the MAC address, twelve upper-case hex digits, or empty
  std::string osVersion;  // OS name, transport variant, + " x64" / " x32"
  std::string sessionId;
  std::int64_t timestamp = 0;  // milliseconds
};

// The output document. Input that does not parse, or is not an object, gives every default.
Json::Value buildDocument(std::string_view input, const MachineFields& machine);

// The library's styled form: indented, one member per line, ending with a line break.
std::string serialise(const Json::Value& document);

// One id per process, made on first use under a lock; empty (tried again next time) when no
// GUID could be made.
std::string sessionId();

// Local date and time read as standard time (no daylight-saving shift), in milliseconds.
std::int64_t timestampNow();

}  // namespace datareport
