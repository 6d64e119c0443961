/*
 * Scans skin texts from left to right, with each function working alone on the text it is given.
 * One pass picks out printf conversions, one checks inline markup against a stack of open tags,
 * and one strips the markup down to the visible text. The stripping pass reports nothing, so
 * markup has to go through the checking pass for its errors to show.
 */
#include "ui/skin/text_checks.h"

#include <cctype>
#include <regex>

namespace skintest {

std::vector<std::string> printfConversions(std::string_view format) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    std::size_t start = i++;
    // In "%%" the loop's own step then moves past the second "%", so it cannot start a conversion.
    if (i < format.size() && format[i] == '%') continue;
    while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos)
      ++i;
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) ++i;
    if (i < format.size() && format[i] == '.') {
      ++i;
      while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) ++i;
    }
    while (i < format.size() &&
           std::string_view("hlLqjzt").find(format[i]) != std::string_view::npos)
      ++i;
    if (i < format.size() &&
        std::string_view("diouxXeEfFgGaAcspn").find(format[i]) != std::string_view::npos) {
      // Here i rests on the conversion letter: for "%0.f" start is 0 and i is 3, so four
      // characters are taken.
      out.emplace_back(format.substr(start, i - start + 1));
    } else {
      out.emplace_back("<bad>");
    }
  }
  return out;
}

std::string markupProblem(std::string_view text) {
  static const std::regex kOpen("f \\d+|c #[0-9A-Fa-f]{6}|a|u|p");
  std::vector<char> open;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '}') return "stray '}' at " + std::to_string(i);
    if (text[i] != '{') continue;
    std::size_t close = text.find('}', i);
    if (close == std::string_view::npos) return "unclosed '{' at " + std::to_string(i);
    std::string tag(text.substr(i + 1, close - i - 1));
    i = close;
    if (tag == "n" || tag == "/n") continue;
    if (!tag.empty() && tag[0] == '/') {
      // The stack holds just the first letter of a tag, so "{/f}" closes "{f 1}". Tags must close
      // in reverse order: "{a}{u}{/a}" stops here because "u" is on top.
      if (tag.size() != 2 || open.empty() || open.back() != tag[1])
        return "unmatched {" + tag + "}";
      open.pop_back();
    } else if (std::regex_match(tag, kOpen)) {
      open.push_back(tag[0]);
    } else {
      return "unknown tag {" + tag + "}";
    }
  }
  if (!open.empty()) return std::string("tag left open: ") + open.back();
  return {};
}

std::string plainText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      std::size_t close = text.find('}', i);
      // A "{" with no "}" after it is copied as ordinary text.
      if (close != std::string_view::npos) {
        std::string_view tag = text.substr(i + 1, close - i - 1);
        if (tag == "n" || tag == "p") out += '\n';
        i = close;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace skintest
