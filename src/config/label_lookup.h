// Reading configuration keys as label texts: the main window passes its control lookup; the
// configure.xml reader below answers the same without a window.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

// Text of the label with that name, or nothing when there is no such label.
using LabelLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The Label elements of a configure.xml document (UTF-8, byte-order mark allowed).
class ConfigureXmlLabels {
 public:
  // False for a document that does not parse; the lookup then finds nothing.
  bool loadFromText(const std::string& xmlText);
  std::optional<std::string> find(const std::string& name) const;
  LabelLookup lookup() const;

 private:
  std::map<std::string, std::string> labels_;
};
