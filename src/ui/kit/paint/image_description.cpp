/*
 * Turns one attribute text into an ImageDescription. The trimmed text is first tested for the pair
 * form; if that fails, the whole of it becomes the file name. Otherwise a loop eats key, '=' and
 * quoted value from the front of the view, and stops at the first malformed pair while keeping the
 * earlier ones.
 */
#include "ui/kit/paint/image_description.h"

#include <cctype>

namespace kit {

namespace {

// The cast matters because std::isalnum is undefined for negative values, which bytes from 0x80 up
// have where char is signed.
bool isKeyChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

void skipBlanks(std::string_view& text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
}

// True when the text has the key='value' form (a key, optional blanks, '=', a quote).
bool looksLikePairs(std::string_view text) {
  // The quote is required so that a file name with '=' in it, such as a=b.png, still counts as a
  // plain name.
  std::size_t i = 0;
  while (i < text.size() && isKeyChar(text[i])) ++i;
  if (i == 0) return false;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i >= text.size() || text[i] != '=') return false;
  ++i;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return i < text.size() && (text[i] == '\'' || text[i] == '"');
}

}  // namespace

std::optional<ImageDescription> parseImageDescription(std::string_view text) {
  skipBlanks(text);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  ImageDescription description;
  if (!looksLikePairs(text)) {
    description.file = std::string(text);
    return description;
  }
  while (true) {
    skipBlanks(text);
    if (text.empty()) break;
    std::size_t keyEnd = 0;
    while (keyEnd < text.size() && isKeyChar(text[keyEnd])) ++keyEnd;
    if (keyEnd == 0) break;  // garbage: stop, keep what was read
    std::string key = lowerAscii(text.substr(0, keyEnd));
    text.remove_prefix(keyEnd);
    skipBlanks(text);
    if (text.empty() || text.front() != '=') break;
    text.remove_prefix(1);
    skipBlanks(text);
    if (text.empty() || (text.front() != '\'' && text.front() != '"')) break;
    char quote = text.front();
    text.remove_prefix(1);
    // A value runs to the next quote of the same kind, so the other kind may appear inside it.
    // There is no escape.
    std::size_t close = text.find(quote);
    if (close == std::string_view::npos) break;
    std::string_view value = text.substr(0, close);
    text.remove_prefix(close + 1);
    // A repeated key overwrites its earlier value.
    if (key == "file") {
      description.file = std::string(value);
    } else if (key == "source") {
      description.source = parseRect(value);
    } else if (key == "dest") {
      description.dest = parseRect(value);
    } else if (key == "corner") {
      description.corner = parseEdges(value);
    } else if (key == "mask") {
      description.mask = parseColor(value);
    } else if (key == "fade") {
      description.fade = parseIntClamped(value, 255, 0, 255);
    }
    // Other keys of the vocabulary family (res, restype, hole, xtiled...) are not used.
  }
  // Also reached after a malformed pair, so file='a.png' fade=3 still yields a description with
  // fade left at 255.
  if (description.file.empty()) return std::nullopt;
  return description;
}

}  // namespace kit
