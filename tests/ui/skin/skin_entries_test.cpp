// The skin archive that ships inside the program: every entry the windows, the carousel,
// the waiting window and the language switch ask for, and pictures of the sizes the layouts
// are drawn for.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "program/language.h"
#include "ui/skin/skin_files.h"

namespace {

using skintest::SkinFiles;

// Builds the list in the archive's own spelling, including its mixed case, because the caller
// compares the names exactly. The fixed names come first, followed by the numbered picture series
// and one file for each language.
std::vector<std::string> requiredEntries() {
  std::vector<std::string> names = {"InstallMainWnd.xml",
                                    "InstallSetting.xml",
                                    "InstallCustom.xml",
                                    "InstallFinished.xml",
                                    "InstallRunning.xml",
                                    "License.xml",
                                    "configure/configure.xml",
                                    "MessageBox.xml",
                                    "MessageBox_down.xml",
                                    "transWnd.xml",
                                    "scrollbar.xml",
                                    "scrollbar.bmp",
                                    "skin/backgroud.png",
                                    "skin/backgroud_complete.png",
                                    "skin/logo.png",
                                    "skin/logo_running.png",
                                    "skin/waiting.png",
                                    "skin/btn_install.png",
                                    "skin/btn_start_now.png",
                                    "skin/btn_browse.png",
                                    "skin/btn_min.png",
                                    "skin/btn_yes.png",
                                    "skin/btn_no.png",
                                    "skin/button_close.png",
                                    "skin/button_min.png",
                                    "skin/checkbox_h.png",
                                    "skin/checkbox_p.png",
                                    "skin/Combo_nor.png",
                                    "skin/combo_over.png",
                                    "skin/OptionNormal.png",
                                    "skin/OptionSelected.png",
                                    "skin/bkprogress.png",
                                    "skin/progress.png",
                                    "skin/bg_message.png",
                                    "skin/bg_setting.png",
                                    "skin/message_help.png",
                                    "skin/message_exclamation.png",
                                    "skin/warning.png"};
  // The carousel slides count from 1, the animation frames below from 0.
  for (int i = 1; i <= 4; ++i) names.push_back("skin/anima/" + std::to_string(i) + ".png");
  for (int i = 0; i <= 20; ++i) {
    char name[32];
    // The precision in "%.2d" pads with zeros, so 0 becomes "bg00" and 20 becomes "bg20". The
    // longest name has 17 characters and fits the buffer with its terminator.
    std::snprintf(name, sizeof name, "skin/gif/bg%.2d.png", i);
    names.emplace_back(name);
  }
  for (int i = 0; i < kLanguageCount; ++i) names.push_back(languageFileEntry(i));
  return names;
}

// Compares against names() and not contains(), since contains() folds the name first and would
// accept another spelling.
TEST(SkinArchive, EmbeddedArchiveHoldsEveryEntryUnderItsOwnName) {
  const SkinFiles& skin = SkinFiles::embedded();
  // Stops here on an unreadable archive; otherwise every required name would be reported as
  // missing.
  ASSERT_TRUE(skin.ok()) << "the embedded skin archive cannot be read";
  std::set<std::string> stored(skin.names().begin(), skin.names().end());
  for (const std::string& name : requiredEntries()) {
    // Stored with exactly this spelling, so a tool that matches case-sensitively finds it too.
    EXPECT_TRUE(stored.count(name)) << name;
  }
}

// Two names that differ only in case or in the kind of slash fold to one key, and a lookup could
// then reach only one of them. The other checks run on the stored name, because key() would hide a
// backslash.
TEST(SkinArchive, NamesAreUniqueWithoutRegardToCaseAndStayInsideTheArchive) {
  const SkinFiles& skin = SkinFiles::embedded();
  std::set<std::string> keys;
  for (const std::string& name : skin.names()) {
    EXPECT_TRUE(keys.insert(SkinFiles::key(name)).second) << "duplicate entry " << name;
    EXPECT_EQ(name.find(".."), std::string::npos) << name;
    EXPECT_NE(name.front(), '/') << name;
    EXPECT_EQ(name.find('\\'), std::string::npos) << name;
  }
}

TEST(SkinArchive, LayoutsFindPicturesUnderOtherSpellings) {
  // The layouts write "skin\btn_Start_now.png" and "skin\Combo_over.png".
  const SkinFiles& skin = SkinFiles::embedded();
  EXPECT_TRUE(skin.contains("skin\\btn_Start_now.png"));
  EXPECT_TRUE(skin.contains("skin\\Combo_over.png"));
  // Combines both differences: upper case throughout and backslashes, for the entry stored as
  // "skin/anima/1.png".
  EXPECT_TRUE(skin.contains("SKIN\\ANIMA\\1.PNG"));
}

// One expected picture with its size in pixels; for a button strip the width covers all the states
// together.
struct PictureSize {
  const char* name;
  int width;
  int height;
};

// Carries no state of its own; it only ties the test body to the table of sizes, so each picture
// becomes a separate test.
class SkinPictureSize : public testing::TestWithParam<PictureSize> {};

// A strip must be four times as wide as its button: btn_install.png has 800 x 40 pixels for a
// button of 200 x 40, and button_close.png 80 x 20 for one of 20 x 20. A change of a button's size
// in the layout needs a new strip and a new row here.
TEST_P(SkinPictureSize, IsAPngOfTheSizeTheLayoutsDrawItAt) {
  const PictureSize& expected = GetParam();
  auto bytes = SkinFiles::embedded().read(expected.name);
  // Existence is settled before the bytes are used, so a missing entry and a file of another
  // format give different messages.
  ASSERT_TRUE(bytes) << expected.name;
  auto size = skintest::pngSize(*bytes);
  ASSERT_TRUE(size) << expected.name << " is not a PNG";
  EXPECT_EQ(size->first, expected.width) << expected.name;
  EXPECT_EQ(size->second, expected.height) << expected.name;
}

// Button strips hold four states side by side: normal, hot, pushed, disabled.
INSTANTIATE_TEST_SUITE_P(
    Pictures, SkinPictureSize,
    testing::Values(
        PictureSize{"skin/anima/1.png", 650, 300}, PictureSize{"skin/anima/2.png", 650, 300},
        PictureSize{"skin/anima/3.png", 650, 300}, PictureSize{"skin/anima/4.png", 650, 300},
        PictureSize{"skin/backgroud.png", 650, 360},
        PictureSize{"skin/backgroud_complete.png", 650, 360},
        PictureSize{"skin/bg_setting.png", 650, 200}, PictureSize{"skin/waiting.png", 320, 320},
        PictureSize{"skin/logo_running.png", 64, 64}, PictureSize{"skin/logo.png", 88, 88},
        PictureSize{"skin/btn_install.png", 800, 40},
        PictureSize{"skin/btn_start_now.png", 800, 40}, PictureSize{"skin/btn_browse.png", 440, 28},
        PictureSize{"skin/btn_min.png", 440, 28}, PictureSize{"skin/btn_yes.png", 400, 30},
        PictureSize{"skin/btn_no.png", 400, 30}, PictureSize{"skin/button_close.png", 80, 20},
        PictureSize{"skin/button_min.png", 80, 20}, PictureSize{"skin/checkbox_h.png", 64, 16},
        PictureSize{"skin/checkbox_p.png", 64, 16}, PictureSize{"skin/OptionNormal.png", 6, 6},
        PictureSize{"skin/OptionSelected.png", 6, 6}, PictureSize{"skin/message_help.png", 40, 40},
        PictureSize{"skin/message_exclamation.png", 40, 40},
        PictureSize{"skin/warning.png", 18, 18}));

// Frame 0 sets the size and frames 1 to 20 are held against it, so the frames may be redrawn at
// another size as long as all of them change together.
TEST(SkinArchive, WaitingAnimationFramesShareOneSize) {
  const SkinFiles& skin = SkinFiles::embedded();
  // A missing entry becomes an empty string, which pngSize() rejects, so the check below catches
  // both a missing frame and one that is not a PNG.
  auto first = skintest::pngSize(skin.read("skin/gif/bg00.png").value_or(""));
  ASSERT_TRUE(first);
  for (int i = 1; i <= 20; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "skin/gif/bg%.2d.png", i);
    auto size = skintest::pngSize(skin.read(name).value_or(""));
    ASSERT_TRUE(size) << name;
    EXPECT_EQ(*size, *first) << name;
  }
  // Exactly 21 frames: a 22nd would change nothing, but would be dead weight.
  EXPECT_FALSE(skin.contains("skin/gif/bg21.png"));
  // Four carousel slides, the first missing number ends the carousel.
  EXPECT_FALSE(skin.contains("skin/anima/5.png"));
}

// Looks for at least one run of the mask colour after the headers, which take 14 + 40 = 54 bytes
// in a plain 24-bit bitmap.
TEST(SkinArchive, ScrollBarPictureIsABitmapWithTheMaskColour) {
  auto bytes = SkinFiles::embedded().read("scrollbar.bmp");
  ASSERT_TRUE(bytes);
  // Makes sure there is pixel data behind the headers, so the search below has something to look
  // through.
  ASSERT_GT(bytes->size(), 54u);
  EXPECT_EQ(bytes->substr(0, 2), "BM");
  // 24-bit rows store blue, green, red: magenta is FF 00 FF in any order.
  EXPECT_NE(bytes->find(std::string("\xFF\x00\xFF", 3), 54), std::string::npos);
}

}  // namespace
