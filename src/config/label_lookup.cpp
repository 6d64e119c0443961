/*
 * Flattens an XML document into a map from label name to label text and answers lookups from it.
 * Loading walks the elements in document order, and that order decides between labels of the same
 * name.
 */
#include "config/label_lookup.h"

#include <tinyxml2.h>

namespace {

// Bounds the recursion in collectLabels. Depth 0 handles the root's children, so labels more than
// 65 levels below the root are left out without an error.
constexpr int kMaxDepth = 64;

void collectLabels(const tinyxml2::XMLElement* element, int depth,
                   std::map<std::string, std::string>& labels) {
  if (depth > kMaxDepth) return;
  for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    if (std::string_view(child->Name()) == "Label") {
      const char* name = child->Attribute("name");
      const char* text = child->Attribute("text");
      // The first label of a name wins, as a control lookup by name would find it.
      if (name != nullptr) labels.emplace(name, text ? text : "");
    }
    collectLabels(child, depth + 1, labels);
  }
}

}  // namespace

bool ConfigureXmlLabels::loadFromText(const std::string& xmlText) {
  // Cleared before parsing, so a failed load cannot leave labels of an earlier document.
  labels_.clear();
  tinyxml2::XMLDocument document;
  if (document.Parse(xmlText.data(), xmlText.size()) != tinyxml2::XML_SUCCESS) return false;
  const tinyxml2::XMLElement* root = document.RootElement();
  if (root == nullptr) return false;
  // collectLabels looks at children only, so a root that is itself a label is taken here, ahead of
  // them.
  if (std::string_view(root->Name()) == "Label") {
    const char* name = root->Attribute("name");
    const char* text = root->Attribute("text");
    if (name != nullptr) labels_.emplace(name, text ? text : "");
  }
  collectLabels(root, 0, labels_);
  return true;
}

std::optional<std::string> ConfigureXmlLabels::find(const std::string& name) const {
  auto it = labels_.find(name);
  if (it == labels_.end()) return std::nullopt;
  return it->second;
}

// The function carries its own copy of the map, so it outlives this object and does not see later
// loads.
LabelLookup ConfigureXmlLabels::lookup() const {
  return [labels = labels_](const std::string& name) -> std::optional<std::string> {
    auto it = labels.find(name);
    if (it == labels.end()) return std::nullopt;
    return it->second;
  };
}
