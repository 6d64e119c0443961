// The layout parser: a skin file of the archive (tinyxml2) into a control tree, with its
// includes, window attributes and fonts, without making a window. Language files and
// dialog layouts are read the same way.
//
// Hostile input degrades instead of failing: unknown elements are skipped with their
// children, unknown attributes ignored, a missing, malformed or cyclic include is left out,
// includes nest at most ParseLimits::maxIncludeDepth deep, and the number of controls,
// includes and the nesting depth are bounded. Only a document that cannot be read or
// parsed at all, or holds no control, fails.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/layout/control_tree.h"

namespace kit {

class SkinArchive;

struct ParseLimits {
  int maxIncludeDepth = 8;
  std::size_t maxIncludes = 256;
  std::size_t maxControls = 20000;
  int maxNesting = 64;
  std::size_t maxDocumentBytes = 4u << 20;
  // A program's own windows: an include that is missing or broken fails the whole layout
  // (malformed) instead of being left out.
  bool strictIncludes = false;
};

enum class ParseStatus {
  ok,
  notFound,   // no such entry in the archive
  malformed,  // not well-formed XML, too large, or no control in it
};

struct ParseResult {
  ParseStatus status = ParseStatus::malformed;
  std::unique_ptr<ControlTree> tree;  // set when status is ok
  std::string message;                // what went wrong, for ok the empty string
  std::vector<std::string> warnings;  // what was left out
  bool ok() const { return status == ParseStatus::ok; }
};

class LayoutParser {
 public:
  explicit LayoutParser(std::shared_ptr<const SkinArchive> archive, ParseLimits limits = {});

  // Parses an entry of the archive (name matched without regard to case, "\" as "/").
  ParseResult parse(std::string_view entryName) const;
  // Parses a document given as text; its includes come from the archive.
  ParseResult parseText(std::string_view xml) const;

 private:
  ParseResult parseDocument(std::string_view xml, const std::string& name) const;

  std::shared_ptr<const SkinArchive> archive_;
  ParseLimits limits_;
};

}  // namespace kit
