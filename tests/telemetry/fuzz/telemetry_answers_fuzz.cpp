// Feeds arbitrary bytes to everything the transport parses from outside: the data report
// record, the geolocation and discovery answers, the proxy file and Base64 text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "telemetry/report/data_report.h"
#include "telemetry/text/base64_text.h"
#include "telemetry/transport/service_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  datareport::MachineFields machine{"0A1B2C3D4E5F", "Windows 10 x64", "S", 1};
  datareport::serialise(datareport::buildDocument(text, machine));
  serviceanswers::parseGeolocationAnswer(text);
  serviceanswers::discoveredServiceUrl(text);
  serviceanswers::proxyWord(text);
  serviceanswers::proxyLine(text);
  base64text::decode(text);
  return 0;
}
