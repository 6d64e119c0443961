// Feeds arbitrary bytes as a language file to the text lookup.
// Seeds: fuzz/seeds here and the shipped files in skin/language.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "program/language.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  SkinEntryReader reader = [&file](std::string_view) -> std::optional<std::string> { return file; };
  languageText("install_page", "install_label", 0, reader);
  languageText("message_page", "OkButtonText", 19, reader);
  languageText("", "", 3, reader);
  return 0;
}
