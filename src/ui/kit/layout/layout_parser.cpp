/*
 * Turns the XML of a skin layout into a ControlTree. The parser checks the size, parses the text
 * and lets a TreeBuilder walk the elements recursively, splicing in included archive entries on
 * the way. Window attributes, fonts and scroll bar styles go straight into the tree, while the
 * controls gather under a root that setRoot() receives at the end. Limits on nesting, includes,
 * controls and bytes bound the work. What is left out becomes a warning, and a failed include is
 * fatal only with strictIncludes.
 */
#include "ui/kit/layout/layout_parser.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>

#include "ui/kit/controls/containers.h"
#include "ui/kit/controls/control.h"
#include "ui/kit/controls/control_factory.h"
#include "ui/kit/skin/skin_archive.h"

namespace kit {

namespace {

constexpr std::size_t kMaxWarnings = 100;

// key="value" pairs of a default's value (the attributes of a scroll bar).
std::vector<std::pair<std::string, std::string>> attributePairs(std::string_view text) {
  // Reading stops at the first piece that breaks the pattern, and the pairs found so far are kept:
  // width="8" thumb gives just the width. A value runs to the next quote of the kind that opened
  // it; there are no escapes.
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t keyStart = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
      ++i;
    if (i == keyStart) break;
    std::string key(text.substr(keyStart, i - keyStart));
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size() || text[i] != '=') break;
    ++i;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) break;
    char quote = text[i++];
    std::size_t close = text.find(quote, i);
    if (close == std::string_view::npos) break;
    pairs.emplace_back(std::move(key), std::string(text.substr(i, close - i)));
    i = close + 1;
  }
  return pairs;
}

// Serves one document. It keeps references to the limits, tree and warnings and a plain pointer to
// the archive, so all of them must outlive it.
class TreeBuilder {
 public:
  TreeBuilder(const SkinArchive* archive, const ParseLimits& limits, ControlTree& tree,
              std::vector<std::string>& warnings)
      : archive_(archive), limits_(limits), tree_(tree), warnings_(warnings) {}

  // Builds from the root element of the main document.
  void buildDocument(const tinyxml2::XMLElement& root, const std::string& name) {
    // The main document takes the first place on the stack, so an include that leads back to it is
    // found as a cycle.
    includeStack_.push_back(SkinArchive::normalizeName(name));
    if (lowerAscii(root.Name()) == "window") {
      applyWindowAttributes(root);
      processChildren(root, nullptr, 0);
    } else if (!createControl(root.Name())) {
      // Any root element will do for a data file: it holds its children like a container.
      auto wrapper = std::make_unique<Container>();
      wrapper->attach(&tree_, nullptr);
      processChildren(root, wrapper.get(), 0);
      root_ = std::move(wrapper);
    } else {
      // The root element is a control itself, so it is built too and not just its children.
      processElement(root, nullptr, 0);
    }
  }

  std::unique_ptr<Control> takeRoot() { return std::move(root_); }
  // The first include that was left out, empty when every include was built.
  const std::string& includeFailure() const { return includeFailure_; }

 private:
  void warn(std::string text) {
    if (warnings_.size() < kMaxWarnings) warnings_.push_back(std::move(text));
  }

  void includeFailed(std::string text) {
    // Only the first failure is kept for strict parsing. It is stored apart from the warnings
    // because warn() drops text once its cap is reached.
    if (includeFailure_.empty()) includeFailure_ = text;
    warn(std::move(text));
  }

  void applyWindowAttributes(const tinyxml2::XMLElement& element) {
    WindowAttributes& w = tree_.window();
    // Runs only for the root of the main document; a window element met deeper or in an include
    // gives its children but not its attributes. Unreadable booleans, colours and clamped numbers
    // keep the current value, whereas unreadable parts of sizes, rectangles and edges become 0.
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
      std::string name = lowerAscii(a->Name());
      std::string_view value = a->Value();
      if (name == "size") {
        Size size = parseSize(value);
        // A tighter limit than the clamp of parseSize(): "10000,600" gives 8192 by 600.
        w.size = {std::min(size.width, 8192), std::min(size.height, 8192)};
      } else if (name == "caption") {
        w.caption = parseRect(value);
      } else if (name == "sizebox") {
        w.sizeBox = parseEdges(value);
      } else if (name == "roundcorner") {
        w.roundCorner = parseSize(value);
      } else if (name == "showshadow") {
        w.showShadow = parseBool(value, w.showShadow);
      } else if (name == "shadowposition") {
        auto v = parseIntList(value, 2);
        w.shadowPosition = {v[0], v[1]};
      } else if (name == "shadowsize") {
        w.shadowSize = parseIntClamped(value, w.shadowSize, 0, 255);
      } else if (name == "shadowdarkness") {
        w.shadowDarkness = parseIntClamped(value, w.shadowDarkness, 0, 255);
      } else if (name == "gdiplustext") {
        w.gdiplusText = parseBool(value, w.gdiplusText);
      } else if (name == "bktrans") {
        w.transparent = parseBool(value, w.transparent);
      } else if (name == "linkfontcolor") {
        w.linkColor = parseColor(value).value_or(w.linkColor);
      } else if (name == "linkhoverfontcolor") {
        w.linkHoverColor = parseColor(value).value_or(w.linkHoverColor);
      }
    }
  }

  void addFont(const tinyxml2::XMLElement& element) {
    FontFace font;
    // Stays empty when the attribute is missing or has no digits, and the font table is then given
    // no id.
    std::optional<int> id;
    bool makeDefault = false;
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
      std::string name = lowerAscii(a->Name());
      std::string_view value = a->Value();
      if (name == "id") {
        id = parseInt(value);
      } else if (name == "name") {
        font.name = std::string(value);
      } else if (name == "size") {
        font.size = parseIntClamped(value, font.size, 1, 200);
      } else if (name == "bold") {
        font.bold = parseBool(value, false);
      } else if (name == "italic") {
        font.italic = parseBool(value, false);
      } else if (name == "underline") {
        font.underline = parseBool(value, false);
      } else if (name == "default") {
        makeDefault = parseBool(value, false);
      }
    }
    tree_.fonts().add(font, id, makeDefault);
  }

  void applyScrollBar(std::string_view rawName, std::string_view value) {
    // One style serves the whole tree, so a later element or default overwrites what earlier ones
    // set, key by key. An unreadable width or colour leaves the earlier value.
    ScrollBarStyle& s = tree_.scrollBar();
    std::string name = lowerAscii(rawName);
    if (name == "width") {
      s.width = parseIntClamped(value, s.width, 2, 64);
    } else if (name == "bknormalimage") {
      s.track = std::string(value);
    } else if (name == "railnormalimage") {
      s.rail = std::string(value);
    } else if (name == "thumbnormalimage") {
      s.thumb = std::string(value);
    } else if (name == "thumbhotimage") {
      s.thumbHot = std::string(value);
    } else if (name == "thumbpushedimage") {
      s.thumbPushed = std::string(value);
    } else if (name == "bkcolor") {
      s.trackColor = parseColor(value).value_or(s.trackColor);
    } else if (name == "thumbcolor") {
      s.thumbColor = parseColor(value).value_or(s.thumbColor);
    }
  }

  void applyDefault(const tinyxml2::XMLElement& element) {
    const char* name = element.Attribute("name");
    const char* value = element.Attribute("value");
    if (!name || !value) return;
    // Defaults for other control types are ignored.
    if (!equalsIgnoringCase(name, "VScrollBar") && !equalsIgnoringCase(name, "ScrollBar")) return;
    // The XML parser has already decoded entities, so pairs written with &quot; inside the value
    // arrive here with plain quotes.
    for (const auto& [key, text] : attributePairs(value)) applyScrollBar(key, text);
  }

  void processChildren(const tinyxml2::XMLElement& element, Control* parent, int nesting) {
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
      processElement(*child, parent, nesting + 1);
    }
  }

  void processElement(const tinyxml2::XMLElement& element, Control* parent, int nesting) {
    // Bounds the recursion and with it the use of the call stack. Includes pass their own nesting
    // on, so spreading a layout over several entries does not restart the count.
    if (nesting > limits_.maxNesting) {
      warn("nesting too deep, element left out");
      return;
    }
    std::string name = lowerAscii(element.Name());
    if (name == "window") {
      // A nested window adds no level of control: its children go to the parent it stands in.
      processChildren(element, parent, nesting);
    } else if (name == "font") {
      addFont(element);
    } else if (name == "default") {
      applyDefault(element);
    } else if (name == "scrollbar" || name == "vscrollbar") {
      for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next())
        applyScrollBar(a->Name(), a->Value());
    } else if (name == "include") {
      include(element, parent, nesting);
    } else {
      buildControl(element, parent, nesting);
    }
  }

  void include(const tinyxml2::XMLElement& element, Control* parent, int nesting) {
    const char* source = element.Attribute("source");
    if (!source || !*source) {
      includeFailed("include without source");
      return;
    }
    std::string key = SkinArchive::normalizeName(source);
    if (key.empty()) {
      includeFailed(std::string("include of an unsafe name: ") + source);
      return;
    }
    // The stack includes the main document. With a maxIncludeDepth of 2, the main document may
    // include A and A may include B (sizes 1 and 2), but an include inside B finds size 3 and is
    // refused.
    if (static_cast<int>(includeStack_.size()) > limits_.maxIncludeDepth) {
      includeFailed(std::string("includes nested too deep at ") + source);
      return;
    }
    // Only entries still being built are on the stack, so the same entry may be included twice
    // side by side but not from within itself.
    if (std::find(includeStack_.begin(), includeStack_.end(), key) != includeStack_.end()) {
      includeFailed(std::string("cyclic include of ") + source);
      return;
    }
    // Counts over the whole document, because depth alone would not stop a few entries from
    // multiplying by including each other many times. Includes that fail later, such as those not
    // found, count as well.
    if (++includeCount_ > limits_.maxIncludes) {
      includeFailed("too many includes");
      return;
    }
    auto text = archive_ ? archive_->read(source) : std::nullopt;
    if (!text) {
      includeFailed(std::string("include not found: ") + source);
      return;
    }
    if (text->size() > limits_.maxDocumentBytes) {
      includeFailed(std::string("include too large: ") + source);
      return;
    }
    // The elements belong to this document, so it has to live until the walk below has finished.
    tinyxml2::XMLDocument document;
    if (document.Parse(text->data(), text->size()) != tinyxml2::XML_SUCCESS ||
        !document.RootElement()) {
      includeFailed(std::string("include not well-formed: ") + source);
      return;
    }
    const tinyxml2::XMLElement& root = *document.RootElement();
    // Every failure returns before this push, so it is always matched by the pop at the end.
    includeStack_.push_back(key);
    std::string rootName = lowerAscii(root.Name());
    if (rootName == "window" || !createControl(rootName)) {
      // A window or a plain wrapper: its content goes where the include stands.
      processChildren(root, parent, nesting);
    } else {
      // The root is itself a control and becomes a child at the place of the include.
      processElement(root, parent, nesting);
    }
    includeStack_.pop_back();
  }

  void buildControl(const tinyxml2::XMLElement& element, Control* parent, int nesting) {
    std::unique_ptr<Control> control = createControl(element.Name());
    if (!control) {
      warn(std::string("unknown element left out: ") + element.Name());
      return;
    }
    // Returning here drops the element with everything below it. The count keeps rising past the
    // limit, so the warning appears once: with a limit of 2, the third control warns and the
    // fourth is silent.
    if (++controlCount_ > limits_.maxControls) {
      if (controlCount_ == limits_.maxControls + 1) warn("too many controls");
      return;
    }
    // The order matters: the control knows its tree and parent before its attributes are applied,
    // and finishBuild() runs once attributes and children are in place. The parent takes ownership
    // only after that, so a control it refuses is dropped with its whole subtree.
    control->attach(&tree_, parent);
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next())
      control->applyAttribute(a->Name(), a->Value());
    processChildren(element, control.get(), nesting);
    control->finishBuild();
    if (parent) {
      if (!parent->adopt(std::move(control)))
        warn(std::string("a ") + parent->className() + " holds no children");
    } else if (!root_) {
      // Without a parent this is a top-level control, and the first one becomes the root. A later
      // one is built in full before it is dropped, so fonts and scroll bar styles inside it still
      // reach the tree.
      root_ = std::move(control);
    } else {
      warn("second top-level control left out");
    }
  }

  const SkinArchive* archive_;
  const ParseLimits& limits_;
  ControlTree& tree_;
  std::vector<std::string>& warnings_;
  std::vector<std::string> includeStack_;
  std::size_t includeCount_ = 0;
  std::size_t controlCount_ = 0;
  std::unique_ptr<Control> root_;
  std::string includeFailure_;
};

}  // namespace

LayoutParser::LayoutParser(std::shared_ptr<const SkinArchive> archive, ParseLimits limits)
    : archive_(std::move(archive)), limits_(limits) {}

ParseResult LayoutParser::parse(std::string_view entryName) const {
  ParseResult result;
  // An entry that is listed in the archive but cannot be read counts as malformed; a missing entry
  // or a missing archive counts as not found.
  auto text = archive_ ? archive_->read(entryName) : std::nullopt;
  if (!text) {
    result.status =
        archive_ && archive_->contains(entryName) ? ParseStatus::malformed : ParseStatus::notFound;
    result.message = result.status == ParseStatus::notFound
                         ? "layout not found: " + std::string(entryName)
                         : "layout cannot be read: " + std::string(entryName);
    return result;
  }
  return parseDocument(*text, std::string(entryName));
}

ParseResult LayoutParser::parseText(std::string_view xml) const {
  // The text has no entry name of its own, but its includes are still read from the archive.
  return parseDocument(xml, std::string());
}

ParseResult LayoutParser::parseDocument(std::string_view xml, const std::string& name) const {
  ParseResult result;
  // Failure is the starting state, so each early return only has to set its message.
  result.status = ParseStatus::malformed;
  if (xml.size() > limits_.maxDocumentBytes) {
    result.message = "layout too large";
    return result;
  }
  tinyxml2::XMLDocument document;
  if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
    result.message = std::string("layout not well-formed: ") + document.ErrorStr();
    return result;
  }
  const tinyxml2::XMLElement* root = document.RootElement();
  if (!root) {
    result.message = "layout has no root element";
    return result;
  }
  // On the heap, so the address the controls were attached with stays the same when the result
  // takes the tree over.
  auto tree = std::make_unique<ControlTree>();
  // The warnings are written directly into the result and so reach the caller even when parsing
  // fails.
  TreeBuilder builder(archive_.get(), limits_, *tree, result.warnings);
  builder.buildDocument(*root, name);
  std::unique_ptr<Control> control = builder.takeRoot();
  // Checked before the test for a control, so a layout left empty by a failed include reports that
  // include as the cause.
  if (limits_.strictIncludes && !builder.includeFailure().empty()) {
    result.message = builder.includeFailure();
    return result;
  }
  if (!control) {
    result.message = "layout holds no control";
    return result;
  }
  // Attaches the root once more and indexes the names, which is possible only now that the
  // controls are linked together.
  tree->setRoot(std::move(control));
  result.tree = std::move(tree);
  result.status = ParseStatus::ok;
  return result;
}

}  // namespace kit
