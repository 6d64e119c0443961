// Every licence text, laid out at the width of the settings panel, fills most of its language's
// base height without running past it: a text that grew or shrank after the base heights were
// set shows as a cut-off agreement or as a panel of blank space.
#include <gtest/gtest.h>

#include <string>

#include "program/country_table.h"
#include "program/language.h"
#include "ui/kit/input_driver.h"
#include "ui/kit/kit.h"
#include "ui/kit/layout/control_tree.h"
#include "ui/kit/paint/text_painter.h"
#include "window_test_support.h"

namespace {

TEST(LicenceHeight, EveryLicenceFillsMostOfItsBaseHeight) {
  auto window = windowtest::makeMainWindow();
  ASSERT_TRUE(window);
  ASSERT_TRUE(kit::drive::click(*window, "install_setting"));
  windowtest::settle();
  kit::Control* shown = window->findControl("license_text");
  ASSERT_TRUE(shown && shown->tree());
  const int width = shown->placement().width();
  ASSERT_GT(width, 300);

  for (int index = 0; index < kLanguageCount; ++index) {
    const LanguageInfo* info = languageInfo(index);
    SCOPED_TRACE(std::string(info->fileName));
    kit::Control* source = window->findControl(info->licenseControl);
    ASSERT_TRUE(source);
    kit::TextEngine engine;
    engine.setLanguage(textLanguageTag(index));
    kit::TextFormat format;
    format.box = {0, 0, width, 100000};
    format.align = kit::kAlignLeft | kit::kAlignTop;
    format.multiline = true;
    format.markup = true;
    format.fonts = &shown->tree()->fonts();
    format.font = 3;
    kit::TextBlock block;
    block.prepare(engine, source->text(), format);
    const int height = block.extent().height;
    const int base = info->licenseBaseHeight;
    EXPECT_LE(height, base) << "cut off";
    EXPECT_GE(height, base * 8 / 10) << "mostly blank";
  }
}

}  // namespace
