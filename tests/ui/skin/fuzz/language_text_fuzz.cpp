// Feeds arbitrary bytes as a language file to the text lookup.
// Seeds: fuzz/seeds here and the shipped files in skin/language.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "program/language.h"
#include "program/language_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  SkinEntryReader reader = [&file](std::string_view) -> std::optional<std::string> { return file; };
  LanguageFile::read(0, reader).text("install_page", "install_label");
  LanguageFile::read(19, reader).text("message_page", "OkButtonText");
  LanguageFile::read(3, reader).text("", "");
  return 0;
}
