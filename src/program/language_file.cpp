#include "program/language_file.h"

#include <tinyxml2.h>

#include <utility>

namespace {

// A language file is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxLanguageFileBytes = 4u << 20;

const char* attributeOrEmpty(const tinyxml2::XMLElement& element, const char* name) {
  const char* value = element.Attribute(name);
  return value != nullptr ? value : "";
}

}  // namespace

LanguageFile LanguageFile::read(int index, const SkinEntryReader& readEntry) {
  LanguageFile file;
  if (languageInfo(index) == nullptr || !readEntry) return file;
  const std::optional<std::string> bytes = readEntry(languageFileEntry(index));
  if (!bytes || bytes->size() > kMaxLanguageFileBytes) return file;
  tinyxml2::XMLDocument document;
  if (document.Parse(bytes->data(), bytes->size()) != tinyxml2::XML_SUCCESS) return file;
  const tinyxml2::XMLElement* root = document.RootElement();
  if (root == nullptr) return file;
  // Iterative, so a deeply nested file cannot exhaust the stack: elements in document
  // order with their depth, then where each one's subtree ends.
  std::vector<std::pair<const tinyxml2::XMLElement*, std::size_t>> pending{{root, 0}};
  std::vector<std::size_t> depths;
  while (!pending.empty()) {
    const auto [element, depth] = pending.back();
    pending.pop_back();
    const char* name = element->Attribute("name");
    file.nodes_.push_back(
        {name != nullptr, name != nullptr ? name : "", attributeOrEmpty(*element, "text"), 0});
    depths.push_back(depth);
    for (const tinyxml2::XMLElement* child = element->LastChildElement(); child;
         child = child->PreviousSiblingElement()) {
      pending.emplace_back(child, depth + 1);
    }
  }
  std::vector<std::size_t> unfinished;
  for (std::size_t i = 0; i <= file.nodes_.size(); ++i) {
    while (!unfinished.empty() &&
           (i == file.nodes_.size() || depths[unfinished.back()] >= depths[i])) {
      file.nodes_[unfinished.back()].end = i;
      unfinished.pop_back();
    }
    if (i < file.nodes_.size()) unfinished.push_back(i);
  }
  return file;
}

std::size_t LanguageFile::find(std::size_t within, std::string_view name, bool includeSelf) const {
  if (within >= nodes_.size()) return nodes_.size();
  for (std::size_t i = includeSelf ? within : within + 1; i < nodes_[within].end; ++i) {
    if (nodes_[i].named && nodes_[i].name == name) return i;
  }
  return nodes_.size();
}

std::size_t LanguageFile::pageIndex(std::string_view page) const {
  return find(0, page, true);
}

bool LanguageFile::hasPage(std::string_view page) const {
  return pageIndex(page) < nodes_.size();
}

std::string LanguageFile::text(std::string_view page, std::string_view key) const {
  const std::size_t at = find(pageIndex(page), key, false);
  return at < nodes_.size() ? nodes_[at].text : std::string();
}

std::vector<LanguageFile::Element> LanguageFile::elements(std::string_view page) const {
  std::vector<Element> out;
  const std::size_t container = pageIndex(page);
  if (container >= nodes_.size()) return out;
  for (std::size_t i = container + 1; i < nodes_[container].end; i = nodes_[i].end) {
    out.push_back({nodes_[i].name, nodes_[i].text});
  }
  return out;
}
