// The twenty language files: every key the windows read, in both pages, translated, with
// the format texts keeping their placeholders and the markup well formed.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "program/language.h"
#include "ui/skin/skin_files.h"
#include "ui/skin/text_checks.h"

namespace {

// Compares the embedded language files with fixed lists of keys, then checks the texts themselves:
// placeholders, markup, links, and whether a translation differs from English. language() parses
// all files on first use and hands out references into that cache, which the parameterised tests
// reach through file() and english(). A file that cannot be read stays in the cache with parsed
// false and empty pages; the key test reports it by assertion, and lookups with at() in the other
// tests throw, which fails them too. Index 0 is the English file. The key lists are compared in
// order, so they have to follow the files.
const std::vector<std::string> kInstallKeys = {"select_language_text",
                                               "install_btn",
                                               "install_setting",
                                               "license_link",
                                               "browser_btn",
                                               "space_need",
                                               "space_free",
                                               "install_label",
                                               "install_path_text",
                                               "install_minbtn",
                                               "install_closebtn",
                                               "finish_label",
                                               "start_app",
                                               "agree_improvement",
                                               "extra_text",
                                               "text_fail_retry",
                                               "retry_btn",
                                               "text_fail_advice",
                                               "anima_text_1",
                                               "anima_text_2",
                                               "anima_text_3",
                                               "anima_text_4",
                                               "anima_text_5"};

// Compared as a whole with the message page. A key added to the files goes in here at the same
// place and with the same spelling, letter for letter.
const std::vector<std::string> kMessageKeys = {"ClickShortcutToLaunchText",
                                               "FinshDesText",
                                               "FinshQueText",
                                               "ReplaceDesText",
                                               "ReplaceQueText",
                                               "CancelDesText",
                                               "CancelQueText",
                                               "AppExistDesText",
                                               "AppExistQueText",
                                               "PathErrorDesText",
                                               "PathErrorQueText",
                                               "YesText",
                                               "NoText",
                                               "ReplaceText",
                                               "CancelText",
                                               "InstallRunTimeOutDesText",
                                               "InstallRunTimeOutQueText",
                                               "MD5FailDesText",
                                               "MD5FailQueText",
                                               "UrlFailDexText",
                                               "UrlFailQueText",
                                               "InternetFailDesText",
                                               "InternetFailQueText",
                                               "InternetTimeoutDesText",
                                               "InternetTimeoutQueText",
                                               "ConfirmText",
                                               "NoEnoughSpaceDesText",
                                               "OkButtonText",
                                               "ProxySignInTitleText",
                                               "ProxySignInDesText",
                                               "ProxySignInRejectedText",
                                               "ProxyUserText",
                                               "ProxyPasswordText",
                                               "ProxyRefusedText",
                                               "ProxyNotFoundText",
                                               "ProxyNoAnswerText",
                                               "DirectFailText"};

// Message texts that name a proxy or a server: one "%s" each.
const std::vector<std::string> kMessageFormatKeys = {"ProxySignInDesText", "ProxyRefusedText",
                                                     "ProxyNotFoundText", "ProxyNoAnswerText",
                                                     "DirectFailText"};

// The list keeps duplicates and the map does not: a key that occurs twice gives two entries in
// keys but one in texts, holding the later text. Comparing keys is therefore what exposes a
// duplicate.
struct Page {
  std::vector<std::string> keys;  // in file order
  std::map<std::string, std::string> texts;
};

// When parsed is false both pages are empty. A page can also be empty with parsed true, namely
// when its container was not found.
struct ShippedLanguage {
  bool parsed = false;
  Page install;
  Page message;
};

// Reads direct children only; labels nested deeper would not be seen, and the key comparison would
// then fail.
void readPage(const tinyxml2::XMLElement* container, Page& page) {
  for (auto* label = container->FirstChildElement(); label; label = label->NextSiblingElement()) {
    const char* name = label->Attribute("name");
    const char* text = label->Attribute("text");
    if (!name) continue;
    page.keys.emplace_back(name);
    // A missing text attribute is stored as an empty text, because a string cannot be assigned
    // from a null pointer. The key is still listed, and the check for empty texts reports it.
    page.texts[name] = text ? text : "";
  }
}

// Searches depth first in document order, starting with the element itself, and returns the first
// match or null. The result points into the document and is valid only as long as that lives.
const tinyxml2::XMLElement* findNamed(const tinyxml2::XMLElement* element, const char* name) {
  if (const char* own = element->Attribute("name"); own && std::string(own) == name) return element;
  for (auto* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
    if (auto* found = findNamed(child, name)) return found;
  return nullptr;
}

// The pages hold copies of the strings, since the parsed document is destroyed on return.
ShippedLanguage readLanguage(int index) {
  ShippedLanguage file;
  auto text = skintest::SkinFiles::embedded().read(languageFileEntry(index));
  if (!text) return file;
  tinyxml2::XMLDocument document;
  if (document.Parse(text->data(), text->size()) != tinyxml2::XML_SUCCESS) return file;
  file.parsed = true;
  // A page that is absent is left empty here without an error; the comparison of its keys fails
  // later.
  if (auto* page = findNamed(document.RootElement(), "install_page")) readPage(page, file.install);
  if (auto* page = findNamed(document.RootElement(), "message_page")) readPage(page, file.message);
  return file;
}

const ShippedLanguage& language(int index) {
  // Built once, on the first call, and not changed afterwards, so the references handed out stay
  // valid for the rest of the run.
  static const std::vector<ShippedLanguage> files = [] {
    std::vector<ShippedLanguage> all;
    for (int i = 0; i < kLanguageCount; ++i) all.push_back(readLanguage(i));
    return all;
  }();
  // The index is not checked: it must lie between 0 and kLanguageCount - 1, as the parameter
  // ranges below ensure.
  return files[static_cast<std::size_t>(index)];
}

// The test parameter is the language index.
class LanguageFileTest : public testing::TestWithParam<int> {
 protected:
  const ShippedLanguage& file() const { return language(GetParam()); }
  const ShippedLanguage& english() const { return language(0); }
};

TEST_P(LanguageFileTest, HasEveryKeyOnceInFileOrder) {
  // Stops here for an unreadable file, which would otherwise also be reported as two long lists of
  // missing keys.
  ASSERT_TRUE(file().parsed);
  // Comparing whole lists catches a missing, added, repeated or moved key in one step.
  EXPECT_EQ(file().install.keys, kInstallKeys);
  EXPECT_EQ(file().message.keys, kMessageKeys);
  for (const auto* page : {&file().install, &file().message}) {
    for (const auto& [key, text] : page->texts) EXPECT_FALSE(text.empty()) << key;
  }
}

TEST_P(LanguageFileTest, FormatTextsKeepTheirPlaceholders) {
  using skintest::printfConversions;
  // Lookups go through at(), which throws for a missing key and so fails the test; the map is
  // const, and operator[] would not compile.
  const auto& texts = file().install.texts;
  // The whole list is compared, so a second conversion fails as well. The "%%" that follows is a
  // literal percent sign and is not listed.
  EXPECT_EQ(printfConversions(texts.at("install_label")), std::vector<std::string>{"%0.f"});
  // The percent sign must directly follow the number: printf turns 41.7 into "42%" with this
  // format.
  EXPECT_NE(texts.at("install_label").find("%0.f%%"), std::string::npos);
  EXPECT_EQ(printfConversions(texts.at("space_free")), std::vector<std::string>{"%.1f"});
  // This one takes a ready-made string, unlike the number in space_free. Swapping the two
  // conversions in a file would make printf read an argument of the wrong type.
  EXPECT_EQ(printfConversions(texts.at("space_need")), std::vector<std::string>{"%s"});
  for (const std::string& key : kMessageFormatKeys) {
    EXPECT_EQ(printfConversions(file().message.texts.at(key)), std::vector<std::string>{"%s"})
        << key;
  }
  // Every other text is shown as it is: a stray "%" would be harmless but looks like a slip.
  for (const auto* page : {&file().install, &file().message}) {
    for (const auto& [key, text] : page->texts) {
      if (key == "install_label" || key == "space_free" || key == "space_need") continue;
      if (std::find(kMessageFormatKeys.begin(), kMessageFormatKeys.end(), key) !=
          kMessageFormatKeys.end())
        continue;
      EXPECT_EQ(text.find('%'), std::string::npos) << key;
    }
  }
}

TEST_P(LanguageFileTest, MarkupIsWellFormedAndLinksStayLinks) {
  for (const auto* page : {&file().install, &file().message}) {
    // markupProblem gives an empty string when it finds nothing wrong; otherwise its answer
    // appears in the failure message.
    for (const auto& [key, text] : page->texts)
      EXPECT_EQ(skintest::markupProblem(text), "") << key << ": " << text;
  }
  const auto& texts = file().install.texts;
  for (const char* key : {"license_link", "text_fail_advice"}) {
    const std::string& text = texts.at(key);
    EXPECT_NE(text.find("{a}"), std::string::npos) << key;
    // The first and the last occurrence are at the same place only when there is a single one.
    EXPECT_EQ(text.find("{a}"), text.rfind("{a}")) << key << " has one link";
  }
  // A caption is a title and one line under it: the carousel breaks at the first "{n}" only.
  for (int n = 1; n <= 5; ++n) {
    const std::string& caption = texts.at("anima_text_" + std::to_string(n));
    std::size_t first = caption.find("{n}");
    EXPECT_NE(first, std::string::npos) << n;
    // Had no break been found, first would be npos and first + 1 would wrap to 0, so this search
    // is still well defined after the failed check above.
    EXPECT_EQ(caption.find("{n}", first + 1), std::string::npos) << n;
    // The break is three characters long, so the second line starts at first + 3 and must be free
    // of markup. For "Title{n}Line" the break is at 5 and the search starts at 8.
    EXPECT_EQ(caption.find_first_of("{}", first + 3), std::string::npos) << n;
  }
  // The progress text keeps the look of the English one: fonts 4 and 0, blue percent.
  EXPECT_EQ(texts.at("install_label").rfind("{f 4}{c #000000}", 0), 0u);
  EXPECT_NE(texts.at("install_label").find("{f 0}{c #0062CC}%0.f%%{/c}{/f}"), std::string::npos);
}

// English is the source the translations are compared with.
class TranslationTest : public LanguageFileTest {};

TEST_P(TranslationTest, IsATranslationNotACopy) {
  // Texts a translation must change; button words such as "OK" may stay.
  for (const char* key :
       {"install_btn", "license_link", "text_fail_retry", "anima_text_1", "agree_improvement"}) {
    // Exact comparison: one changed character is enough to pass, so this finds texts left in
    // English, not poor translations.
    EXPECT_NE(file().install.texts.at(key), english().install.texts.at(key)) << key;
  }
  for (const char* key :
       {"CancelDesText", "MD5FailDesText", "NoEnoughSpaceDesText", "ClickShortcutToLaunchText",
        "InternetFailQueText", "ProxySignInDesText", "ProxySignInRejectedText", "DirectFailText"}) {
    EXPECT_NE(file().message.texts.at(key), english().message.texts.at(key)) << key;
  }
}

// Shared by both suites below. The name is cut at the first dot because a test name may not
// contain one.
std::string languageFileStem(const testing::TestParamInfo<int>& info) {
  std::string name(languageInfo(info.param)->fileName);
  return name.substr(0, name.find('.'));
}

// The end of the range is excluded, so this covers every index from 0 to kLanguageCount - 1.
INSTANTIATE_TEST_SUITE_P(AllLanguages, LanguageFileTest, testing::Range(0, kLanguageCount),
                         languageFileStem);
// Starts at 1, because English compared with itself would fail. The separate fixture is what
// allows this different range, and the tests written for LanguageFileTest are not run again under
// it.
INSTANTIATE_TEST_SUITE_P(Translations, TranslationTest, testing::Range(1, kLanguageCount),
                         languageFileStem);

// Pins a few English texts to the letter, so changing them in the language file means changing
// them here too.
TEST(LanguageFiles, EnglishFormatsAreTheProgramsOwn) {
  const auto& texts = language(0).install.texts;
  EXPECT_EQ(texts.at("install_label"),
            "{f 4}{c #000000}Installing, please wait...{/c} {/f}{f 0}{c #0062CC}%0.f%%{/c}{/f}"
            "{f 4}{c #000000} completed.{/c}{/f}");
  EXPECT_EQ(texts.at("space_free"), "Space available : %.1fGB");
  EXPECT_EQ(language(0).message.texts.at("CancelDesText"), "Are you sure to cancel installation?");
}

TEST(LanguageFiles, SkinTextsAreWellFormedMarkup) {
  // Texts written in the layouts themselves, the licence agreement included.
  for (const char* file :
       {"InstallSetting.xml", "InstallCustom.xml", "InstallFinished.xml", "InstallRunning.xml",
        "License.xml", "MessageBox.xml", "MessageBox_down.xml", "transWnd.xml"}) {
    auto text = skintest::SkinFiles::embedded().read(file);
    // Ends the whole test, not just this file's turn, since the next step reads through the
    // pointer.
    ASSERT_TRUE(text) << file;
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(text->data(), text->size()), tinyxml2::XML_SUCCESS) << file;
    // Walks the tree with a stack of its own. Siblings are visited in reverse, which does not
    // matter because each text is judged by itself.
    std::vector<const tinyxml2::XMLElement*> pending{document.RootElement()};
    while (!pending.empty()) {
      const tinyxml2::XMLElement* element = pending.back();
      pending.pop_back();
      // Most layout structure carries no such attribute; the null result skips it, while its
      // children are still visited.
      if (const char* value = element->Attribute("text")) {
        EXPECT_EQ(skintest::markupProblem(value), "") << file << ": " << value;
      }
      for (auto* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        pending.push_back(child);
    }
  }
}

}  // namespace
