// The toolkit on the shipped skin: every window layout of the embedded archive is built
// headless and rendered to PNG, the interface languages draw without missing glyphs, and the
// controls react to clicks.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "kit_test_support.h"
#include "program/language.h"
#include "skin/embedded_skin.h"
#include "ui/kit/controls/buttons.h"
#include "ui/kit/controls/combo.h"
#include "ui/kit/controls/containers.h"
#include "ui/kit/input_driver.h"
#include "ui/kit/layout/layout_parser.h"

namespace {

using kittest::RecordingWindow;

// Opens the archive on the first call and shares it afterwards, so the tests and the layout
// parsers work on the same object.
std::shared_ptr<const kit::SkinArchive> embedded() {
  static std::shared_ptr<const kit::SkinArchive> archive = [] {
    auto bytes = embeddedSkinArchive();
    return kit::SkinArchive::openStaticZip(bytes.data(), bytes.size());
  }();
  return archive;
}

// Puts the pictures under the build folder named by the environment, or under the current folder
// when it is not set, and creates the folder if needed.
std::string renderFolder() {
  const char* binary = std::getenv("WEBINSTALLER_BINARY_DIR");
  std::string folder = std::string(binary ? binary : ".") + "/ui_kit_renders";
  std::filesystem::create_directories(folder);
  return folder;
}

// The layouts that are windows: a Window root with a size.
std::vector<std::string> windowLayouts() {
  std::vector<std::string> layouts;
  for (const std::string& name : embedded()->entryNames()) {
    // The length test comes first because size() - 4 would wrap round for a shorter name and make
    // substr throw.
    if (name.size() < 4 || name.substr(name.size() - 4) != ".xml") continue;
    auto result = kit::LayoutParser(embedded()).parse(name);
    // Layouts without a window width, such as parts and language files, are left out. So is one
    // that fails to parse, which is why the first test also asks for the main windows by name.
    if (result.ok() && result.tree->window().size.width > 0) layouts.push_back(name);
  }
  return layouts;
}

// What the installer does with a language file: the licence, then "install_page" from the
// last entry to the first onto the controls of the same names.
void applyLanguage(kit::WindowImplBase& window, int index, const std::string& tag) {
  const LanguageInfo* info = languageInfo(index);
  // A failed ASSERT in this helper leaves only the helper; the calling test is marked as failed
  // but goes on.
  ASSERT_TRUE(info);
  kit::Control* license = window.findControl(std::string(info->licenseControl));
  ASSERT_TRUE(license) << info->licenseControl;
  // The window holds a licence control for the language, and its text is copied into the control
  // that shows it.
  window.findControl("license_text")->setText(license->text());
  auto language = kit::LayoutParser(embedded()).parse(languageFileEntry(index));
  ASSERT_TRUE(language.ok()) << languageFileEntry(index);
  kit::Control* page = language.tree->findControl("install_page");
  ASSERT_TRUE(page);
  // The index is unsigned, so it is tested before it is lowered: three children give 2, 1, 0, and
  // an empty page gives no round. If two entries share a name, the earlier one in the file is
  // applied last and wins.
  for (std::size_t i = page->childCount(); i-- > 0;) {
    if (kit::Control* target = window.findControl(page->childAt(i)->name()))
      target->setText(page->childAt(i)->text());
  }
  window.findControl<kit::Combo>("language_combox")->selectItem(index);
  window.setTextLanguage(tag);
}

// Stops a test at once when the embedded archive can't be opened, then registers it under the id
// that RecordingWindow uses by default.
class RealSkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(embedded()) << "the embedded skin archive opens";
    kittest::useSkin(embedded());
  }
};

TEST_F(RealSkinTest, EveryWindowLayoutBuildsAndRenders) {
  std::vector<std::string> layouts = windowLayouts();
  for (const char* expected :
       {"InstallMainWnd.xml", "MessageBox.xml", "MessageBox_down.xml", "transWnd.xml"}) {
    // Guards the loop below, which would pass without checking anything if the list were empty.
    EXPECT_NE(std::find(layouts.begin(), layouts.end(), expected), layouts.end()) << expected;
  }
  for (const std::string& layout : layouts) {
    RecordingWindow window(layout);
    ASSERT_TRUE(window.createHere()) << layout;
    EXPECT_TRUE(window.layoutWarnings().empty())
        << layout << ": " << (window.layoutWarnings().empty() ? "" : window.layoutWarnings()[0]);
    kit::Bitmap picture = window.render();
    ASSERT_TRUE(picture.valid()) << layout;
    // Checked after render, since missing glyphs are counted while text is drawn.
    EXPECT_EQ(window.unknownGlyphs(), 0) << layout;
    int painted = 0;
    // Looks at every seventh pixel both ways and counts those that aren't fully transparent: a
    // 650x560 window gives 93 * 80 = 7440 samples, of which more than 100 must be painted.
    for (int y = 0; y < picture.height(); y += 7)
      for (int x = 0; x < picture.width(); x += 7) painted += (picture.pixel(x, y) >> 24) ? 1 : 0;
    EXPECT_GT(painted, 100) << layout;
    EXPECT_TRUE(picture.writePng(renderFolder() + "/" + layout + ".png"));
  }
}

TEST_F(RealSkinTest, MainWindowSizesAndPages) {
  RecordingWindow window("InstallMainWnd.xml");
  ASSERT_TRUE(window.createHere());
  EXPECT_EQ(window.windowRect().width(), 650);
  EXPECT_EQ(window.windowRect().height(), 560);
  auto* tabs = window.findControl<kit::TabLayout>("main_tablayout");
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->childCount(), 3u);
  EXPECT_EQ(window.findControl<kit::TabLayout>("set_layout")->currentSel(), 1);
  auto* combo = window.findControl<kit::Combo>("language_combox");
  ASSERT_TRUE(combo);
  EXPECT_EQ(combo->count(), 20);
  EXPECT_EQ(combo->currentSel(), 0);
  // A hidden item still counts and keeps its index, so the list has 20 items although this one
  // can't be chosen.
  EXPECT_FALSE(combo->itemAt(15)->isVisible());
  for (const char* label : {"Downloader_id", "Site_id", "Gif_duration", "license_czech"})
    EXPECT_TRUE(window.findControl(label)) << label;
  // The frames are numbered from 1 to 4 without a gap, and the lookup of a fifth must fail.
  for (int i = 1; i <= 4; ++i) {
    EXPECT_TRUE(window.imageCache().image("skin\\anima\\" + std::to_string(i) + ".png")) << i;
  }
  EXPECT_FALSE(window.imageCache().image("skin\\anima\\5.png"));
}

TEST_F(RealSkinTest, InterfaceLanguagesDrawEveryGlyph) {
  for (int index = 0; index < kLanguageCount; ++index) {
    // A new window for each language keeps texts of the previous one from staying on controls that
    // the next file doesn't name.
    RecordingWindow window("InstallMainWnd.xml");
    ASSERT_TRUE(window.createHere());
    // The order must match the language indexes, and there must be a tag for each index below
    // kLanguageCount.
    static const char* const kTags[] = {"en", "ja", "zh-cn", "es",    "de", "fr", "ru",
                                        "pt", "ar", "it",    "zh-tw", "ko", "nl", "id",
                                        "tr", "hi", "th",    "ms",    "sv", "cs"};
    applyLanguage(window, index, kTags[index]);
    for (int page = 0; page < 2; ++page) {
      // Only the selected panel is drawn, so each one is selected and rendered to have its texts
      // checked.
      window.findControl<kit::TabLayout>("set_layout")->selectItem(page);
      kit::Bitmap picture = window.render();
      EXPECT_EQ(window.unknownGlyphs(), 0) << "language " << index << ", panel " << page;
      // Saves one picture each for English, Japanese, Arabic and Thai, the tags at 0, 1, 8 and 16.
      if (page == 1 && (index == 0 || index == 1 || index == 8 || index == 16)) {
        picture.writePng(renderFolder() + "/InstallMainWnd_" + kTags[index] + ".png");
      }
    }
  }
}

TEST_F(RealSkinTest, ClicksOptionsComboAndLinksOnTheMainWindow) {
  RecordingWindow window("InstallMainWnd.xml");
  ASSERT_TRUE(window.createHere());
  // Item 0 is already selected in the combo, so choosing it again adds no itemselect to the events
  // compared below.
  applyLanguage(window, 0, "en");
  ASSERT_TRUE(kit::drive::click(window, "install_btn"));
  ASSERT_TRUE(kit::drive::click(window, "install_setting"));
  ASSERT_TRUE(kit::drive::clickLink(window, "license_link"));
  auto* check = window.findControl<kit::CheckBox>("license_checkbox");
  ASSERT_TRUE(kit::drive::click(window, "license_checkbox"));
  EXPECT_FALSE(check->isSelected());
  ASSERT_TRUE(kit::drive::chooseComboItem(window, "language_combox", 1));
  // The refused choice must leave no event either; the expected list holds a single itemselect.
  EXPECT_FALSE(kit::drive::chooseComboItem(window, "language_combox", 15)) << "hidden Hindi";
  window.findControl<kit::TabLayout>("main_tablayout")->selectItem(1);
  ASSERT_TRUE(kit::drive::click(window, "image_play_option3"));
  // Selecting from code sends selectchanged without a click. The other option of the group is
  // switched off silently: it has no event of its own, and the last check reads its state
  // directly.
  window.findControl<kit::Option>("image_play_option1")->select(true);
  // The order matters as well: an option's click is recorded with its old state, and selectchanged
  // follows with the new one.
  EXPECT_EQ(window.events,
            (std::vector<std::string>{
                "click:install_btn", "click:install_setting", "link:license_link:0:",
                "click:license_checkbox:on", "selectchanged:license_checkbox:off",
                "itemselect:language_combox:1:0", "click:image_play_option3:off",
                "selectchanged:image_play_option3:on", "selectchanged:image_play_option1:on"}));
  EXPECT_FALSE(window.findControl<kit::Option>("image_play_option3")->isSelected());
}

}  // namespace
