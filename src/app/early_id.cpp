/*
 * Finds one id in the configuration entry by searching its text, without an XML parser.
 * earlyDownloaderId fetches the entry and hands its bytes to the search.
 */
#include "app/early_id.h"

#include "ui/kit/skin/skin_archive.h"

std::optional<std::string> downloaderIdFromConfigureText(std::string_view fileBytes) {
  if (fileBytes.size() < 3) return std::nullopt;
  std::string_view text = fileBytes.substr(3);
  std::size_t key = text.find("Downloader_id");
  if (key == std::string_view::npos) return std::nullopt;
  std::size_t equals = text.find('=', key);
  // Keeps equals + 2 within the text. In Downloader_id="277" the two skipped characters are = and
  // the opening quote, leaving 277.
  if (equals == std::string_view::npos || equals + 2 > text.size()) return std::nullopt;
  std::size_t quote = text.find('"', equals + 2);
  if (quote == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(equals + 2, quote - equals - 2));
}

std::optional<std::string> earlyDownloaderId(const kit::SkinArchive* archive) {
  if (archive == nullptr) return std::nullopt;
  std::optional<std::string> entry = archive->read("configure\\configure.xml");
  if (!entry || entry->empty()) return std::nullopt;
  return downloaderIdFromConfigureText(*entry);
}
