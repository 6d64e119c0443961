// Every text of every language draws without a missing glyph with the fonts the installer
// names, falling back through fontconfig the way the window toolkit does. Catches a language
// added without a font that covers its script.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <tinyxml2.h>

#include <memory>
#include <string>
#include <vector>

#include "program/language.h"
#include "ui/skin/skin_files.h"
#include "ui/skin/text_checks.h"

namespace {

// Lays out the texts of the language files, the licence and the layouts with Pango and counts the
// characters that no font can draw. textsOf collects the raw attributes from the embedded skin,
// skintest::plainText prepares them, and TextDrawer counts the missing glyphs for each family in
// kFamilies, where anything but zero fails. The deleters let unique_ptr own the C objects behind
// the drawer.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct ObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// A font description is not a GObject, so it has its own free function instead of g_object_unref.
struct FontDeleter {
  void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};

// The families of the skin's font lists.
const char* const kFamilies[] = {"DejaVu Sans", "DejaVu Serif", "Noto Sans CJK SC"};

// One layout serves many texts: each call replaces both font and text, so a result does not depend
// on earlier calls.
class TextDrawer {
 public:
  TextDrawer()
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16)),
        cr_(cairo_create(surface_.get())),
        layout_(pango_cairo_create_layout(cr_.get())) {
    // Pango measures in units of 1/PANGO_SCALE, so this is a wrap width of 600 pixels. The small
    // surface does not limit it, as the text is laid out but not painted.
    pango_layout_set_width(layout_.get(), 600 * PANGO_SCALE);
    pango_layout_set_wrap(layout_.get(), PANGO_WRAP_WORD_CHAR);
  }

  // Glyphs the fonts (with fallback) cannot draw.
  int unknownGlyphs(const std::string& text, const char* family) {
    std::unique_ptr<PangoFontDescription, FontDeleter> font(pango_font_description_new());
    pango_font_description_set_family(font.get(), family);
    pango_font_description_set_absolute_size(font.get(), 13 * PANGO_SCALE);
    // The layout keeps its own copy, so the description may be freed when this function returns.
    pango_layout_set_font_description(layout_.get(), font.get());
    pango_layout_set_text(layout_.get(), text.c_str(), static_cast<int>(text.size()));
    return pango_layout_get_unknown_glyphs_count(layout_.get());
  }

 private:
  // The order of these members matters: the context is made from the surface and the layout from
  // the context, and destruction runs the other way round.
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface_;
  std::unique_ptr<cairo_t, ContextDeleter> cr_;
  std::unique_ptr<PangoLayout, ObjectDeleter> layout_;
};

// Every "text" attribute of a skin entry, or of the element named `only` in it.
std::vector<std::string> textsOf(const std::string& entry, const char* only = nullptr) {
  // A missing or unparsable entry gives an empty list, not a failure; the language test notices
  // that through its size checks.
  std::vector<std::string> texts;
  auto bytes = skintest::SkinFiles::embedded().read(entry);
  if (!bytes) return texts;
  tinyxml2::XMLDocument document;
  if (document.Parse(bytes->data(), bytes->size()) != tinyxml2::XML_SUCCESS) return texts;
  // An explicit stack in place of recursion. Siblings come out last first, which is fine because
  // no caller depends on the order.
  std::vector<const tinyxml2::XMLElement*> pending{document.RootElement()};
  while (!pending.empty()) {
    const tinyxml2::XMLElement* element = pending.back();
    pending.pop_back();
    const char* name = element->Attribute("name");
    if (const char* text = element->Attribute("text")) {
      // With a filter, an element without a name is skipped as well.
      if (!only || (name && std::string(name) == only)) texts.emplace_back(text);
    }
    for (auto* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
      pending.push_back(child);
  }
  return texts;
}

class GlyphCoverage : public testing::TestWithParam<int> {};

TEST_P(GlyphCoverage, EveryTextOfTheLanguageDrawsWithoutMissingGlyphs) {
  const int index = GetParam();
  const LanguageInfo* info = languageInfo(index);
  std::vector<std::string> texts = textsOf(languageFileEntry(index));
  // Without a lower bound, an unreadable file would pass with nothing to draw.
  ASSERT_GE(texts.size(), 51u);
  std::vector<std::string> licence =
      textsOf("License.xml", std::string(info->licenseControl).c_str());
  // The control name must match exactly one element, as only the first is used below.
  ASSERT_EQ(licence.size(), 1u);
  texts.push_back(licence.front());
  texts.emplace_back(info->comboText);

  TextDrawer drawer;
  for (const std::string& text : texts) {
    std::string plain = skintest::plainText(text);
    for (const char* family : kFamilies) {
      EXPECT_EQ(drawer.unknownGlyphs(plain, family), 0) << family << ": " << plain;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, GlyphCoverage, testing::Range(0, kLanguageCount),
                         [](const testing::TestParamInfo<int>& info) {
                           // Test names may hold only letters, digits and underscores, so the name
                           // is cut at the first dot.
                           std::string name(languageInfo(info.param)->fileName);
                           return name.substr(0, name.find('.'));
                         });

TEST(GlyphCoverage, TextsOfTheLayoutsDrawWithoutMissingGlyphs) {
  TextDrawer drawer;
  for (const char* file :
       {"InstallSetting.xml", "InstallCustom.xml", "InstallFinished.xml", "InstallRunning.xml",
        "MessageBox.xml", "MessageBox_down.xml", "transWnd.xml"}) {
    for (const std::string& text : textsOf(file)) {
      std::string plain = skintest::plainText(text);
      for (const char* family : kFamilies)
        EXPECT_EQ(drawer.unknownGlyphs(plain, family), 0) << file << " " << family << ": " << plain;
    }
  }
}

TEST(GlyphCoverage, AMissingScriptIsDetected) {
  // Guards the check itself: a private-use character has no glyph in any installed font.
  TextDrawer drawer;
  EXPECT_GT(drawer.unknownGlyphs("\xEE\x80\x80", "DejaVu Sans"), 0);
}

}  // namespace
