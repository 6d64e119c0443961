#include "app/application_id.h"

#include "ui/kit/skin/skin_archive.h"

namespace {

constexpr std::string_view kSuffix = "Setup";
constexpr std::string_view kFallbackName = "WebInstaller";
// Ids are short names; a configured name beyond this is cut.
constexpr std::size_t kMaxIdLength = 64;

bool isAsciiAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string applicationIdForProductName(std::string_view productName) {
  std::string id;
  bool wordStart = true;
  for (char c : productName) {
    if (!isAsciiAlphanumeric(c)) {
      wordStart = true;
      continue;
    }
    if (id.size() >= kMaxIdLength) break;
    if (wordStart && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    id += c;
    wordStart = false;
  }
  // An id that begins with a digit is not a valid desktop id.
  if (id.empty() || (id[0] >= '0' && id[0] <= '9')) id = std::string(kFallbackName) + id;
  return id + std::string(kSuffix);
}

std::string productNameFromConfigureText(std::string_view fileBytes) {
  constexpr std::string_view kKey = "name=\"Software_name\"";
  std::size_t key = fileBytes.find(kKey);
  if (key == std::string_view::npos) return {};
  // The element around the key: its text attribute may stand before or after the name.
  std::size_t start = fileBytes.rfind('<', key);
  start = start == std::string_view::npos ? 0 : start;
  std::size_t end = fileBytes.find('>', key);
  std::string_view element =
      fileBytes.substr(start, end == std::string_view::npos ? end : end - start);
  constexpr std::string_view kText = " text=\"";
  std::size_t text = element.find(kText);
  if (text == std::string_view::npos) return {};
  text += kText.size();
  std::size_t quote = element.find('"', text);
  if (quote == std::string_view::npos) return {};
  return std::string(element.substr(text, quote - text));
}

std::string applicationId(const kit::SkinArchive* archive) {
  std::string name;
  if (archive != nullptr) {
    if (std::optional<std::string> entry = archive->read("configure\\configure.xml"))
      name = productNameFromConfigureText(*entry);
  }
  return applicationIdForProductName(name);
}
