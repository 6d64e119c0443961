// Feeds arbitrary bytes to both configuration parsers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/configure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The explicit size keeps zero bytes and needs no terminator.
  const std::string text(reinterpret_cast<const char*>(data), size);
  CConfigure config(148, 1033, 2);
  config.setReplyBlock(text);
  config.parseDownloadInfoXml();
  ConfigureXmlLabels labels;
  labels.loadFromText(text);
  // Runs even when loadFromText failed, on the object the reply parse has already used.
  config.loadFromSkinXml(labels.lookup());
  return 0;
}
