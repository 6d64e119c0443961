// The language table and the lookup of single texts in the language files.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "program/language.h"
#include "program/language_file.h"
#include "program/program_skin.h"
#include "test_support/temp_dir.h"
#include "ui/skin/skin_files.h"

namespace {

// Hands LanguageFile::read() the archive linked into the program. The lambda captures nothing,
// because embedded() returns a reference to a shared static object, so the reader may be copied
// and kept freely.
SkinEntryReader embeddedReader() {
  return [](std::string_view name) { return skintest::SkinFiles::embedded().read(name); };
}

// Answers with the same content for every entry name, so a test can put any text in place of a
// language file. The content is moved into the lambda and copied out on each call, which lets one
// reader be asked repeatedly.
SkinEntryReader fixedReader(std::string content) {
  return [content = std::move(content)](std::string_view) -> std::optional<std::string> {
    return content;
  };
}

// Samples rows whose spellings are easy to get wrong and pins each column as exact text. Both ends
// of the index range are checked too: -1 and kLanguageCount give a null row, and an index past the
// end gives an empty entry name.
TEST(LanguageTable, RowsNameTheFilesControlsAndEvents) {
  struct Row {
    int index;
    const char* combo;
    const char* file;
    const char* licence;
    const char* event;
  };
  for (const Row& row :
       {Row{0, " English", "language_english.xml", "license_english", "ChangeLanguageToEnglish"},
        Row{2, " 简体中文", "language_chinese.xml", "license_chinese", "ChangeLanguageToChinese"},
        Row{9, " Italiano", "language_italiano.xml", "license_italiano",
            "ChangeLanguageToItaliano"},
        Row{10, " 繁體中文", "language_chinesetrad.xml", "license_chinesetrad",
            "ChangeLanguageToChineseTrad"},
        // the file and the licence control are spelled differently
        Row{12, " Nederlands", "language_nederland.xml", "license_nederlands",
            "ChangeLanguageToNederlands"},
        Row{15, " हिंदी", "language_hindi.xml", "license_hindi", "ChangeLanguageToHindi"},
        Row{19, " Čeština", "language_czech.xml", "license_czech", "ChangeLanguageToCzech"}}) {
    const LanguageInfo* info = languageInfo(row.index);
    // The fatal check has to come first, since the lines below follow the pointer.
    ASSERT_NE(info, nullptr) << row.index;
    EXPECT_EQ(info->comboText, row.combo);
    EXPECT_EQ(info->fileName, row.file);
    EXPECT_EQ(info->licenseControl, row.licence);
    EXPECT_EQ(info->eventText, row.event);
  }
  EXPECT_EQ(languageInfo(-1), nullptr);
  EXPECT_EQ(languageInfo(kLanguageCount), nullptr);
  // The entry name is the row's file name with the "language/" folder put in front.
  EXPECT_EQ(languageFileEntry(12), "language/language_nederland.xml");
  EXPECT_EQ(languageFileEntry(20), "");
}

// Two rows sharing a file, licence control, event or combo text would make one language act as
// another. A set insert reports false in its second member on a duplicate, so the loop names the
// index of the later row.
TEST(LanguageTable, EveryRowIsDistinctAndItsFileShips) {
  std::set<std::string_view> files, licences, events, combos;
  for (int i = 0; i < kLanguageCount; ++i) {
    const LanguageInfo* info = languageInfo(i);
    EXPECT_TRUE(files.insert(info->fileName).second) << i;
    EXPECT_TRUE(licences.insert(info->licenseControl).second) << i;
    EXPECT_TRUE(events.insert(info->eventText).second) << i;
    EXPECT_TRUE(combos.insert(info->comboText).second) << i;
    // Every combo text starts with a space. Taking substr(0, 1) instead of the first character
    // keeps an empty text a plain mismatch.
    EXPECT_EQ(info->comboText.substr(0, 1), " ") << i;
    EXPECT_TRUE(skintest::SkinFiles::embedded().contains(languageFileEntry(i))) << i;
  }
}

// The site changes the height for Chinese only: index 2 gives 1095 for sites 2 and 55 but 1900 for
// site 118, while index 4 stays at 1485 with site 118. An index outside the table gives 0, even
// with a site that has its own height.
TEST(LanguageTable, LicenceBaseHeights) {
  struct Case {
    int index;
    int siteId;
    int height;
  };
  for (const Case& c :
       {Case{0, 2, 1370},   Case{1, 2, 1320},  Case{2, 2, 1095},    Case{2, 118, 1900},
        Case{2, 54, 1900},  Case{2, 93, 1900}, Case{2, 127, 1900},  Case{2, 133, 1900},
        Case{2, 290, 1900}, Case{2, 55, 1095}, Case{10, 118, 1095}, Case{4, 118, 1485},
        Case{7, 0, 1295},   Case{8, 0, 1195},  Case{11, 0, 1175},   Case{12, 0, 1485},
        Case{16, 0, 1175},  Case{19, 0, 1410}, Case{-1, 0, 0},      Case{20, 118, 0}}) {
    EXPECT_EQ(licenseBaseHeight(c.index, c.siteId), c.height)
        << "index " << c.index << " site " << c.siteId;
  }
}

// Walks the whole path from index to entry name to XML to text. Texts come back raw, so "%.1fGB"
// still holds its format specifier, and every kind of miss gives an empty string rather than an
// error.
TEST(LanguageText, LooksUpTextsOfTheShippedFiles) {
  struct Case {
    const char* page;
    const char* key;
    int index;
    const char* text;
  };
  for (const Case& c :
       {Case{"install_page", "install_btn", 4, "Jetzt installieren"},
        Case{"install_page", "start_app", 0, "Start Now"},
        Case{"install_page", "retry_btn", 1, "再試行"},
        Case{"install_page", "space_free", 0, "Space available : %.1fGB"},
        Case{"message_page", "CancelDesText", 0, "Are you sure to cancel installation?"},
        Case{"message_page", "ConfirmText", 4, "Bestätigen"},
        Case{"message_page", "OkButtonText", 8, "موافق"},
        Case{"message_page", "ClickShortcutToLaunchText", 16,
             "ติดตั้งเสร็จสมบูรณ์ โปรดเปิด Corvane Vantor จากทางลัดบนเดสก์ท็อป"},
        // a key of the other page, a page or key that does not exist, an index outside 0-19
        Case{"message_page", "install_btn", 0, ""}, Case{"install_page", "YesText", 0, ""},
        Case{"no_page", "install_btn", 0, ""}, Case{"install_page", "no_key", 0, ""},
        Case{"install_page", "install_btn", -1, ""}, Case{"install_page", "install_btn", 20, ""}}) {
    EXPECT_EQ(LanguageFile::read(c.index, embeddedReader()).text(c.page, c.key), c.text)
        << c.page << "/" << c.key << " " << c.index;
  }
}

// Records the name the reader is asked for, which shows that the index alone picks the file. A
// reader that finds nothing and a default-constructed reader must both end in an empty text.
TEST(LanguageText, AsksTheReaderForTheFileOfTheIndex) {
  std::string asked;
  SkinEntryReader reader = [&](std::string_view name) -> std::optional<std::string> {
    // The view is copied into a string because the name may not outlive the call.
    asked = name;
    return std::nullopt;
  };
  EXPECT_EQ(LanguageFile::read(12, reader).text("install_page", "install_btn"), "");
  EXPECT_EQ(asked, "language/language_nederland.xml");
  EXPECT_EQ(LanguageFile::read(0, SkinEntryReader{}).text("install_page", "install_btn"), "");
}

// An index outside the table falls back to "English" here, unlike languageInfo(), which gives null
// for it.
TEST(LanguageTable, TheSetLanguageNameIsAColumnOfTheTable) {
  const std::pair<int, const char*> names[] = {
      {0, "English"},     {1, "Japanese"}, {9, "Italiano"}, {10, "ChineseTrad"}, {12, "Nederlands"},
      {13, "Indonesian"}, {19, "Czech"},   {-1, "English"}, {20, "English"}};
  for (const auto& [index, name] : names) EXPECT_EQ(setLanguageName(index), name) << index;
}

// The window's language switch sets every named element of the page on the control of that
// name: the list keeps the file's order, unnamed elements and all, and only direct children.
TEST(LanguageFile, APagesElementsComeInTheFilesOrder) {
  const LanguageFile file = LanguageFile::read(
      0, fixedReader("<r><x name=\"install_page\"><L name=\"b\" text=\"2\"/><L text=\"u\"/>"
                     "<y name=\"a\" text=\"1\"><L name=\"inner\" text=\"i\"/></y>"
                     "<L name=\"b\" text=\"3\"/></x><x name=\"message_page\"/></r>"));
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE(file.hasPage("message_page"));
  EXPECT_FALSE(file.hasPage("other_page"));
  std::vector<std::string> seen;
  for (const LanguageFile::Element& element : file.elements("install_page"))
    seen.push_back(element.name + "=" + element.text);
  // Both "b" elements stay in the list, the unnamed one appears as "=u", and "inner" is left out
  // because it sits below "a". The text() lookup on the next line does search deeper and finds it.
  EXPECT_EQ(seen, (std::vector<std::string>{"b=2", "=u", "a=1", "b=3"}));
  EXPECT_EQ(file.text("install_page", "inner"), "i");
  EXPECT_TRUE(file.elements("message_page").empty());
  EXPECT_TRUE(file.elements("other_page").empty());
  // An unusable file has no pages at all.
  EXPECT_FALSE(LanguageFile::read(0, fixedReader("<r>")).ok());
  // The content is well formed here; the index past the table is what makes the file unusable.
  EXPECT_FALSE(LanguageFile::read(kLanguageCount, fixedReader("<r/>")).ok());
}

// Each case feeds one file content through the same lookup of install_page/start_app. Content that
// cannot be used must give an empty text, while odd but readable content must still give its text.
TEST(LanguageText, BrokenOrUnusualFilesGiveEmptyTextOrTheirText) {
  struct Case {
    const char* what;
    std::string file;
    const char* text;
  };
  const std::string good =
      "<VerticalLayout><VerticalLayout name=\"install_page\">"
      "<Label name=\"start_app\" text=\"Go\"/></VerticalLayout></VerticalLayout>";
  std::string deep;
  // Five thousand opened elements, none of them closed; the lookup has to come back with an empty
  // text.
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  // Well-formed XML whose single text is 5 << 20 = 5,242,880 bytes long, so only its size can be
  // the reason for the empty result.
  std::string huge = "<VerticalLayout name=\"install_page\"><Label name=\"start_app\" text=\"" +
                     std::string(5u << 20, 'x') + "\"/></VerticalLayout>";
  for (const Case& c : {
           // The truncated case below cuts 20 characters: the outer closing tag (17) and three of
           // the inner one. The label itself is still whole, yet its text must not be returned,
           // because the document no longer parses.
           Case{"well formed", good, "Go"},
           Case{"byte-order mark", "\xEF\xBB\xBF" + good, "Go"},
           Case{"truncated", good.substr(0, good.size() - 20), ""},
           Case{"not XML", "PK\x03\x04 binary", ""},
           Case{"empty", "", ""},
           Case{"label without text",
                "<r><x name=\"install_page\"><Label name=\"start_app\"/></x></r>", ""},
           Case{"page is the root",
                "<x name=\"install_page\"><Label name=\"start_app\" text=\"A\"/></x>", "A"},
           Case{"label nested deeper",
                "<r><x name=\"install_page\"><y><Label name=\"start_app\" text=\"B\"/></y></x></r>",
                "B"},
           Case{"first of two labels",
                "<r><x name=\"install_page\"><L name=\"start_app\" text=\"1\"/>"
                "<L name=\"start_app\" text=\"2\"/></x></r>",
                "1"},
           Case{"key outside the page",
                "<r><L name=\"start_app\" text=\"no\"/><x name=\"install_page\"/></r>", ""},
           Case{"entities",
                "<r><x name=\"install_page\"><L name=\"start_app\" text=\"a &amp; b "
                "&#x4E2D;\"/></x></r>",
                "a & b 中"},
           Case{"nesting too deep", deep, ""},
           Case{"too large", huge, ""},
       }) {
    EXPECT_EQ(LanguageFile::read(0, fixedReader(c.file)).text("install_page", "start_app"), c.text)
        << c.what;
  }
}

}  // namespace

namespace {

// Choosing a skin replaces the archive as a whole. The folder holds only an English file, so
// German gives an empty text instead of falling back to the embedded one.
TEST(ProgramSkin, LanguageTextReadsTheEmbeddedArchiveUnlessAnotherSkinIsChosen) {
  EXPECT_EQ(languageText("install_page", "install_btn", 4), "Jetzt installieren");

  testsupport::TempDir folder;
  std::filesystem::create_directories(folder.path() + "/Language");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before openFolder() looks at the folder.
  std::ofstream(folder.path() + "/Language/Language_English.XML")
      << "<VerticalLayout><VerticalLayout name=\"install_page\">"
         "<Label name=\"install_btn\" text=\"Author's text\"/></VerticalLayout></VerticalLayout>";
  setProgramSkin(kit::SkinArchive::openFolder(folder.path()));
  // A skin author's folder may spell names in any case.
  EXPECT_EQ(languageText("install_page", "install_btn", 0), "Author's text");
  EXPECT_EQ(languageText("install_page", "install_btn", 4), "");

  // The chosen skin is global to the process, so it is put back before the folder goes away and
  // later tests run. Index 0 must then answer from the embedded archive again, although the folder
  // has just answered for it.
  setProgramSkin(nullptr);
  EXPECT_EQ(languageText("install_page", "install_btn", 0), "Install Now");
}

// Texts asked for one language come from one reading of its file; a switch reads the new one.
TEST(ProgramSkin, ALanguageFileIsReadOncePerLanguageSwitch) {
  // Comparing pointers, not texts, is what shows that the file was not read again. Holding on to
  // the German object also keeps its address taken, so the English one cannot compare equal by
  // chance.
  const std::shared_ptr<const LanguageFile> german = programLanguageFile(4);
  EXPECT_EQ(programLanguageFile(4), german);
  EXPECT_EQ(german->text("install_page", "install_btn"), "Jetzt installieren");
  const std::shared_ptr<const LanguageFile> english = programLanguageFile(0);
  EXPECT_NE(english, german);
  EXPECT_EQ(english->text("install_page", "install_btn"), "Install Now");
  EXPECT_EQ(programLanguageFile(0), english);
}

TEST(ProgramSkin, LookupsFromManyThreadsAgree) {
  // Message boxes read their texts on the install worker while the UI thread switches
  // languages; the archive reader is shared.
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  // Each thread makes 50 lookups and so passes through all 20 languages at least twice. The start
  // is shifted by thread: thread 1 begins at 50 % 20 = 10 while thread 0 begins at 0, so different
  // files are asked for at the same time.
  for (int t = 0; t < 4; ++t) {
    // The loop variable t is captured by value because it changes while the thread runs; the
    // counter is shared by reference and must be atomic.
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 50; ++i) {
        int index = (t * 50 + i) % kLanguageCount;
        if (languageText("message_page", "OkButtonText", index).empty()) ++wrong;
      }
    });
  }
  // Joining first makes the count final and keeps the captured counter alive for as long as a
  // thread uses it.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
