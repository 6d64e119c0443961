// One interface language file ("language/language_german.xml"), read once when the language
// is chosen or switched. Its pages hold one element per text, named after what the text is
// for:
// - a named element of "install_page" sets the text of the window control of that name (the
//   window's whole language switch is this rule, plus the formats of "install_label",
//   "space_need" and "space_free");
// - "message_page" holds the message boxes' texts, looked up by key;
// - everything else asks for one text by page and key (text()).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "program/language.h"

class LanguageFile {
 public:
  // An element directly inside a page; name is empty for an unnamed one.
  struct Element {
    std::string name;
    std::string text;
  };

  // The language file of index 0 to 19 from readEntry. Unusable (ok() false, every text
  // empty) when the index is out of range, or the entry is missing, too large or not
  // well-formed.
  static LanguageFile read(int index, const SkinEntryReader& readEntry);

  bool ok() const { return !nodes_.empty(); }
  // Whether the file has a page of that name.
  bool hasPage(std::string_view page) const;
  // The "text" of the first element named key inside the first element named page (the
  // document's root counts as a page too); empty when either is missing.
  std::string text(std::string_view page, std::string_view key) const;
  // The elements directly inside page, in document order.
  std::vector<Element> elements(std::string_view page) const;

 private:
  // The document's elements in document order; end is the index after an element's last
  // descendant.
  struct Node {
    bool named = false;  // has a name attribute (an empty one included)
    std::string name;
    std::string text;
    std::size_t end = 0;
  };
  // Index of the first element named name in the subtree of `within` (itself excluded unless
  // includeSelf); nodes_.size() when there is none.
  std::size_t find(std::size_t within, std::string_view name, bool includeSelf) const;
  std::size_t pageIndex(std::string_view page) const;

  std::vector<Node> nodes_;
};
