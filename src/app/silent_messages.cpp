/*
 * Turns a message box kind into one line of terminal text. The kind indexes a table of text keys,
 * the caller's lookup resolves each key, and the markup is stripped before the parts are joined.
 * No state is kept between calls, so the lookup alone decides the language and may substitute a
 * text of its own.
 */
#include "app/silent_messages.h"

#include <array>

#include "ui/kit/paint/markup.h"

namespace silent {
namespace {

// An empty string marks a text the kind does not have; messageLine skips it without calling the
// lookup.
struct KindKeys {
  const char* text;
  const char* question;
  const char* firstButton;
};

// The keys in "message_page" of each kind, as the message box fills them.
constexpr std::array<KindKeys, 13> kKinds = {{
    {"ReplaceDesText", "ReplaceQueText", "ReplaceText"},
    {"", "", ""},
    {"CancelDesText", "CancelQueText", "YesText"},
    {"AppExistDesText", "AppExistQueText", "OkButtonText"},
    {"PathErrorDesText", "", "OkButtonText"},
    {"", "", ""},
    {"InstallRunTimeOutDesText", "InstallRunTimeOutQueText", "ConfirmText"},
    {"MD5FailDesText", "MD5FailQueText", "ConfirmText"},
    {"UrlFailDexText", "UrlFailQueText", "ConfirmText"},
    {"InternetFailDesText", "InternetFailQueText", "ConfirmText"},
    {"InternetTimeoutDesText", "InternetTimeoutQueText", "ConfirmText"},
    {"NoEnoughSpaceDesText", "", "OkButtonText"},
    {"ClickShortcutToLaunchText", "", "ConfirmText"},
}};

constexpr const char* kMessagePage = "message_page";

}  // namespace

std::string messageTextKey(int kind) {
  if (kind < 0 || kind >= static_cast<int>(kKinds.size())) return {};
  return kKinds[static_cast<std::size_t>(kind)].text;
}

std::string plainText(const std::string& markup) {
  const std::string text = kit::parseMarkup(markup).text;
  std::string out;
  out.reserve(text.size());
  bool blank = false;
  for (char c : text) {
    const bool isBlank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (isBlank) {
      // A blank is only remembered here and written before the next visible character, so leading
      // and trailing blanks vanish: " a \n b " becomes "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

std::string messageLine(int kind, const LanguageLookup& lookup) {
  std::string line;
  if (kind >= 0 && kind < static_cast<int>(kKinds.size())) {
    const KindKeys& keys = kKinds[static_cast<std::size_t>(kind)];
    for (const char* key : {keys.text, keys.question}) {
      if (*key == '\0') continue;
      const std::string part = plainText(lookup(kMessagePage, key));
      if (part.empty()) continue;
      if (!line.empty()) line += ' ';
      line += part;
    }
    // The button needs a text before it; alone it would make the line non-empty and suppress the
    // fallback below.
    if (!line.empty() && *keys.firstButton != '\0') {
      const std::string button = plainText(lookup(kMessagePage, keys.firstButton));
      if (!button.empty()) line += " [" + button + "]";
    }
  }
  // Kind 1 has no keys and gives "message 1", as does an out-of-range kind or one whose texts all
  // come back empty.
  return line.empty() ? "message " + std::to_string(kind) : line;
}

}  // namespace silent
