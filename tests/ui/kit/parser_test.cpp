/*
 * Checks how skin text becomes data, from single attribute values up to whole layouts, without
 * creating a window. The value, image description and markup readers are called directly with good
 * and broken strings. The layout tests pack in-memory entries into a zip archive, parse a document
 * from it and inspect the resulting control tree and its warnings. A test that needs more files
 * must add them before it calls archive(), because the zip is built at that moment. Throughout,
 * bad input is expected to give a fallback, a clamped value, a warning or a failure status.
 */
#include <gtest/gtest.h>

#include "kit_test_support.h"
#include "ui/kit/controls/buttons.h"
#include "ui/kit/controls/combo.h"
#include "ui/kit/controls/containers.h"
#include "ui/kit/controls/progress.h"
#include "ui/kit/layout/layout_parser.h"
#include "ui/kit/paint/image_description.h"
#include "ui/kit/paint/markup.h"

namespace {

using kit::LayoutParser;
using kit::ParseStatus;

TEST(AttributeValues, ReadersAreTotalAndClamped) {
  EXPECT_EQ(kit::parseColor("#ff28bf74"), 0xFF28BF74u);
  // Six digits mean an opaque colour, so FF is put in front as alpha. With eight digits the first
  // two are the alpha.
  EXPECT_EQ(kit::parseColor("#FF612E"), 0xFFFF612Eu);
  EXPECT_EQ(kit::parseColor("0x80102030"), 0x80102030u);
  // Only six or eight hex digits count: five, seven and nine are refused, and so are colour names
  // and a bare hash sign.
  for (const char* bad : {"", "#", "#12345", "#GG0000", "red", "#1234567", "#123456789"})
    EXPECT_FALSE(kit::parseColor(bad)) << bad;
  EXPECT_EQ(kit::parseInt(" 42 "), 42);
  // Reading stops at the first character that is not part of the number, so a unit suffix does no
  // harm.
  EXPECT_EQ(kit::parseInt("-7px"), -7);
  // A number too long for an int saturates at the largest coordinate and does not wrap around.
  EXPECT_EQ(kit::parseInt("99999999999999999999"), kit::kMaxCoordinate);
  EXPECT_FALSE(kit::parseInt("abc"));
  EXPECT_EQ(kit::parseRect("1,2,3,4"), (kit::Rect{1, 2, 3, 4}));
  // An empty or unreadable part counts as 0 and the parts after it keep their places, so this
  // gives 1, 0, 0, 0.
  EXPECT_EQ(kit::parseRect("1,,x"), (kit::Rect{1, 0, 0, 0}));
  EXPECT_EQ(kit::parseSize("650,560"), (kit::Size{650, 560}));
  // Sizes cannot be negative: -5 becomes 0 while the 9 is kept.
  EXPECT_EQ(kit::parseSize("-5,9"), (kit::Size{0, 9}));
  EXPECT_TRUE(kit::parseBool("TRUE", false));
  EXPECT_FALSE(kit::parseBool("false", true));
  // The second argument is returned for a word that is neither true nor false.
  EXPECT_TRUE(kit::parseBool("maybe", true));
}

TEST(ImageDescription, FileAloneOrKeyValuePairs) {
  // A string without key='value' pairs is taken whole as the file name, with its backslash
  // unchanged.
  auto plain = kit::parseImageDescription("skin\\backgroud.png");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->file, "skin\\backgroud.png");
  EXPECT_FALSE(plain->source);

  auto full = kit::parseImageDescription(
      "file='scrollbar.bmp' source='0,0,16,16' dest='1,2,17,18' corner='2,3,4,5' "
      "mask='#FFFF00FF' fade='128' xtiled='true'");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->file, "scrollbar.bmp");
  EXPECT_EQ(full->source, (kit::Rect{0, 0, 16, 16}));
  EXPECT_EQ(full->dest, (kit::Rect{1, 2, 17, 18}));
  EXPECT_EQ(full->corner, (kit::Edges{2, 3, 4, 5}));
  EXPECT_EQ(full->mask, 0xFFFF00FFu);
  EXPECT_EQ(full->fade, 128);

  EXPECT_FALSE(kit::parseImageDescription(""));
  EXPECT_FALSE(kit::parseImageDescription("source='0,0,1,1'")) << "no file";
  // The closing quote of source is missing, so that attribute is dropped, while the file read
  // before it still counts.
  auto unterminated = kit::parseImageDescription("file='a.png' source='0,0");
  ASSERT_TRUE(unterminated);
  EXPECT_EQ(unterminated->file, "a.png");
  EXPECT_FALSE(unterminated->source);
}

// One table row: the markup to parse and the plain text that must remain once the recognised tags
// are taken out.
struct MarkupCase {
  const char* markup;
  const char* text;
};

TEST(Markup, TagsBecomeStylesAndBreaks) {
  // A tag counts only if its name is known and its argument is readable. Otherwise it stays in the
  // text as written, while a closer with nothing to close disappears. That is why "{f}no
  // number{/f}" keeps its opener and loses its closer. Paragraphs are separated by a break, with
  // none before the first or after the last.
  const MarkupCase cases[] = {
      {"{f 17}Corvane Vantor{/f}", "Corvane Vantor"},
      {"a{n}b{/n}c", "a\nbc"},
      {"{p}one{/p}{p}two{/p}", "one\ntwo"},
      {"{c #0386FF}%0.f%%{/c}", "%0.f%%"},
      {"{u}{a}link{/a}{/u}", "link"},
      {"{x 3}kept{y}", "{x 3}kept{y}"},
      {"brace { alone", "brace { alone"},
      {"{f}no number{/f}", "{f}no number"},
      {"{fx 1}glued{/f}", "{fx 1}glued"},
      {"{c red}bad colour", "{c red}bad colour"},
      {"{/f}{/c}{/u}{/a}stray closers", "stray closers"},
  };
  for (const auto& c : cases) EXPECT_EQ(kit::parseMarkup(c.markup).text, c.text) << c.markup;

  // A new run starts wherever the style changes, which splits "A BC" into "A", " ", "B" and "C".
  // The space comes after {/c} but before {/f}, so it keeps font 4 and has no colour of its own.
  auto styled = kit::parseMarkup("{f 4}{c #000000}A{/c} {/f}{f 0}{c #0386FF}B{/c}{/f}{u}C{/u}");
  ASSERT_EQ(styled.text, "A BC");
  ASSERT_EQ(styled.runs.size(), 4u);
  EXPECT_EQ(styled.runs[0].style.font, 4);
  EXPECT_EQ(styled.runs[0].style.color, 0xFF000000u);
  EXPECT_EQ(styled.runs[1].style.font, 4);
  EXPECT_FALSE(styled.runs[1].style.color);
  EXPECT_EQ(styled.runs[2].style.font, 0);
  EXPECT_EQ(styled.runs[2].style.color, 0xFF0386FFu);
  EXPECT_TRUE(styled.runs[3].style.underline);
  // Font 0 is a real font number, so -1 stands for text with no font tag open.
  EXPECT_EQ(styled.runs[3].style.font, -1);

  auto links = kit::parseMarkup("Read {a}this{/a} and {a https://x}that{/a}");
  ASSERT_EQ(links.links.size(), 2u);
  // Link offsets refer to the plain text, and end is exclusive. In "Read this and that" the links
  // cover 5 to 9 and 14 to 18.
  EXPECT_EQ(links.text.substr(links.links[0].start, links.links[0].end - links.links[0].start),
            "this");
  EXPECT_EQ(links.links[1].target, "https://x");
  EXPECT_EQ(links.text.substr(links.links[1].start, links.links[1].end - links.links[1].start),
            "that");
  auto unclosed = kit::parseMarkup("{a}open to the end");
  ASSERT_EQ(unclosed.links.size(), 1u);
  // A link that is not closed runs to the end of the text, here 15 characters.
  EXPECT_EQ(unclosed.links[0].end, unclosed.text.size());
}

TEST(Markup, DeepNestingIsBounded) {
  std::string deep;
  // This opens 30000 tags. Whatever depth the parser stops tracking at, the tags beyond it must
  // still be removed, or they would show up next to the "x".
  for (int i = 0; i < 10000; ++i) deep += "{f 1}{c #112233}{u}";
  deep += "x";
  for (int i = 0; i < 10000; ++i) deep += "{/u}{/c}{/f}";
  auto styled = kit::parseMarkup(deep);
  EXPECT_EQ(styled.text, "x");
}

// GoogleTest builds a new fixture object for each test, so entries added by one test are not seen
// by another.
class ParserTest : public ::testing::Test {
 protected:
  kittest::Entries entries = kittest::basicSkinEntries();
  // Zips the entries as they are at the time of the call. Anything added later is missing from the
  // archive already returned.
  std::shared_ptr<const kit::SkinArchive> archive() {
    return kit::SkinArchive::openZipBytes(kittest::zipBytes(entries));
  }
  // The odd capitals are deliberate input: Main.xml must be found whatever the case.
  kit::ParseResult parseMain() { return LayoutParser(archive()).parse("main.XML"); }
};

TEST_F(ParserTest, WholeVocabularyWithoutAWindow) {
  auto result = parseMain();
  ASSERT_TRUE(result.ok()) << result.message;
  kit::ControlTree& tree = *result.tree;
  const kit::WindowAttributes& w = tree.window();
  EXPECT_EQ(w.size, (kit::Size{400, 300}));
  EXPECT_EQ(w.caption, (kit::Rect{0, 0, 0, 40}));
  EXPECT_EQ(w.sizeBox, (kit::Edges{4, 4, 6, 6}));
  EXPECT_EQ(w.roundCorner, (kit::Size{2, 2}));
  EXPECT_EQ(w.linkColor, 0xFF28BF74u);
  EXPECT_EQ(w.linkHoverColor, 0xFFE18407u);
  EXPECT_TRUE(w.gdiplusText);

  // Fonts without id take their position, with id that number.
  ASSERT_TRUE(tree.fonts().find(0));
  EXPECT_EQ(tree.fonts().find(0)->size, 14);
  EXPECT_TRUE(tree.fonts().find(1)->bold);
  EXPECT_FALSE(tree.fonts().find(2));
  const kit::FontFace* five = tree.fonts().find(5);
  ASSERT_TRUE(five);
  EXPECT_EQ(five->name, "Microsoft YaHei");
  EXPECT_TRUE(five->italic && five->underline);

  // Default from the included scroll bar file.
  EXPECT_EQ(tree.scrollBar().width, 10);
  EXPECT_NE(tree.scrollBar().thumb.find("scrollbar.bmp"), std::string::npos);

  auto* combo = tree.findControl<kit::Combo>("combo");
  ASSERT_TRUE(combo);
  // The hidden item at index 3 is counted too, so indices do not match what the user sees in the
  // list.
  EXPECT_EQ(combo->count(), 7);
  EXPECT_EQ(combo->currentSel(), 0);
  EXPECT_FALSE(combo->itemAt(3)->isVisible());
  // The leading space belongs to the text and must not be trimmed.
  EXPECT_EQ(combo->itemAt(4)->text(), " Four");
  // Seven items have indices 0 to 6, and one past the end gives null.
  EXPECT_EQ(combo->itemAt(7), nullptr);

  auto* agree = tree.findControl<kit::CheckBox>("agree");
  ASSERT_TRUE(agree);
  EXPECT_TRUE(agree->isSelected());
  EXPECT_EQ(tree.findControl<kit::Option>("dot2")->group(), "dots");
  EXPECT_EQ(tree.findControl<kit::Progress>("progress")->value(), 25);
  EXPECT_EQ(tree.findControl<kit::TabLayout>("pages")->currentSel(), 0);
  EXPECT_EQ(tree.findControl("ok_btn")->tooltip(), "Press me");
  EXPECT_EQ(tree.findControl("ok_btn")->fixedHeight(), 30);
  EXPECT_FALSE(tree.findControl("hidden_label")->isVisible());
  EXPECT_TRUE(tree.findControl("part_fill")) << "controls of an included file";
  EXPECT_EQ(tree.findControl("part_row")->parent()->name(), "page1");
  EXPECT_FALSE(tree.findControl("inside_unknown")) << "unknown elements go with their children";
  EXPECT_FALSE(tree.findControl("nothing"));
  // An empty name matches nothing, so controls without a name cannot be found by accident.
  EXPECT_FALSE(tree.findControl(""));
  // Elements that were left out are reported here, while the parse as a whole still succeeds.
  EXPECT_FALSE(result.warnings.empty());
}

TEST_F(ParserTest, LanguageFileStyleLookup) {
  // A language file goes through the ordinary layout parser. Its texts are then looked up by page
  // and control name in the tree.
  auto result = LayoutParser(archive()).parse("language\\language_test.xml");
  ASSERT_TRUE(result.ok());
  kit::Control* page = result.tree->findControl("install_page");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->childCount(), 2u);
  EXPECT_EQ(page->childAt(1)->name(), "title");
  // The parser stores markup as written, so the tags are still in the text.
  EXPECT_EQ(page->childAt(1)->text(), "{f 5}Welcome{/f}");
  kit::Control* messages = result.tree->findControl("message_page");
  ASSERT_TRUE(messages);
  EXPECT_EQ(messages->findChild("YesText")->text(), "Yes");
  EXPECT_FALSE(messages->findChild("NoText"));

  // Any root element will do.
  auto other = LayoutParser(archive()).parseText(
      "<Strings><VerticalLayout name='install_page'><Label name='k' text='v'/></VerticalLayout>"
      "</Strings>");
  ASSERT_TRUE(other.ok()) << other.message;
  EXPECT_EQ(other.tree->findControl("k")->text(), "v");
}

TEST_F(ParserTest, MissingAndMalformedDocumentsFail) {
  LayoutParser parser(archive());
  EXPECT_EQ(parser.parse("Nope.xml").status, ParseStatus::notFound);
  EXPECT_EQ(parser.parseText("<Window><VerticalLayout></Window>").status, ParseStatus::malformed);
  EXPECT_EQ(parser.parseText("").status, ParseStatus::malformed);
  // The XML is well formed, but a document without a control is reported as malformed as well.
  EXPECT_EQ(parser.parseText("<Window size='1,1'><Font name='x'/></Window>").status,
            ParseStatus::malformed)
      << "no control at all";
  // A parser without an archive may be used: its lookups end in notFound.
  auto noArchive = LayoutParser(nullptr).parse("Main.xml");
  EXPECT_EQ(noArchive.status, ParseStatus::notFound);
}

TEST_F(ParserTest, IncludesThatCannotBeFollowedAreLeftOut) {
  // Loop2 names Loop1 with different capitals, so the cycle is caught only if file names are
  // compared without regard to case.
  entries.emplace_back("Loop1.xml",
                       "<VerticalLayout name='l1'><Include source='Loop2.xml'/></VerticalLayout>");
  entries.emplace_back("Loop2.xml",
                       "<VerticalLayout name='l2'><Include source='loop1.XML'/></VerticalLayout>");
  entries.emplace_back("Broken.xml", "<VerticalLayout><Label></VerticalLayout>");
  entries.emplace_back("Self.xml",
                       "<VerticalLayout name='self'><Include source='Self.xml'/></VerticalLayout>");
  LayoutParser parser(archive());

  auto cyclic = parser.parse("Loop1.xml");
  ASSERT_TRUE(cyclic.ok());
  EXPECT_TRUE(cyclic.tree->findControl("l2"));
  // One control from each file: the include that closes the circle adds nothing.
  EXPECT_EQ(cyclic.tree->controlCount(), 2u);
  EXPECT_TRUE(parser.parse("Self.xml").ok());

  // The four includes fail in different ways: the file is missing, its XML is broken, no source is
  // given, and the path climbs out with "..". Each costs one warning, and the label after them
  // must still be built.
  auto mixed = parser.parseText(
      "<Window><VerticalLayout name='top'><Include source='Missing.xml'/>"
      "<Include source='Broken.xml'/><Include/><Include source='../Main.xml'/>"
      "<Label name='after'/></VerticalLayout></Window>");
  ASSERT_TRUE(mixed.ok());
  EXPECT_TRUE(mixed.tree->findControl("after"));
  EXPECT_EQ(mixed.warnings.size(), 4u);
}

TEST_F(ParserTest, IncludeDepthAndExpansionAreBounded) {
  // A chain deeper than the limit, and a fan-out that would explode without bounds.
  for (int i = 0; i < 20; ++i) {
    // Each file holds one named container and includes the next, so the names found in the tree
    // show how deep the parser went.
    entries.emplace_back("chain" + std::to_string(i) + ".xml",
                         "<VerticalLayout name='c" + std::to_string(i) +
                             "'><Include source='chain" + std::to_string(i + 1) +
                             ".xml'/></VerticalLayout>");
  }
  std::string fan = "<VerticalLayout>";
  for (int i = 0; i < 10; ++i) fan += "<Include source='fan.xml'/><Include source='leaf.xml'/>";
  fan += "</VerticalLayout>";
  entries.emplace_back("leaf.xml",
                       "<VerticalLayout>" + std::string(2000, ' ') + "</VerticalLayout>");
  // Three small files multiply: 10 x 10 x 200 makes 20000 labels, plus 111 containers. A limit on
  // depth or file size would not notice this, so the controls themselves must be counted.
  std::string level = "<VerticalLayout>";
  for (int i = 0; i < 10; ++i) level += "<Include source='level2.xml'/>";
  level += "</VerticalLayout>";
  entries.emplace_back("level1.xml", level);
  std::string level2 = "<VerticalLayout>";
  for (int i = 0; i < 10; ++i) level2 += "<Include source='level3.xml'/>";
  level2 += "</VerticalLayout>";
  entries.emplace_back("level2.xml", level2);
  std::string level3 = "<VerticalLayout>";
  for (int i = 0; i < 200; ++i) level3 += "<Label/>";
  level3 += "</VerticalLayout>";
  entries.emplace_back("level3.xml", level3);
  LayoutParser parser(archive());

  auto chain = parser.parse("chain0.xml");
  ASSERT_TRUE(chain.ok());
  // The starting file and eight levels of includes are built, c0 to c8. The ninth level is left
  // out without failing the parse.
  EXPECT_TRUE(chain.tree->findControl("c8"));
  EXPECT_FALSE(chain.tree->findControl("c9"));

  auto wide = parser.parse("level1.xml");
  ASSERT_TRUE(wide.ok());
  // The check allows the count to end one above the limit.
  EXPECT_LE(wide.tree->controlCount(), kit::ParseLimits{}.maxControls + 1);
}

TEST_F(ParserTest, AbsurdValuesAreClamped) {
  auto result = LayoutParser(archive()).parseText(
      "<Window size='99999999,-5'><Font size='100000' name='x'/>"
      "<VerticalLayout childpadding='-99999999'><Label name='l' width='123456789' height='-4' "
      "padding='9999999,x,,' font='77777' bordersize='99999' textcolor='#nothex'/>"
      "<Progress name='p' min='50' max='10' value='999'/></VerticalLayout></Window>");
  ASSERT_TRUE(result.ok());
  // The window's width is clamped to 8192, and its negative height becomes 0.
  EXPECT_EQ(result.tree->window().size.width, 8192);
  EXPECT_EQ(result.tree->window().size.height, 0);
  EXPECT_EQ(result.tree->fonts().find(0)->size, 200);
  kit::Control* label = result.tree->findControl("l");
  EXPECT_EQ(label->fixedWidth(), kit::kMaxCoordinate);
  EXPECT_EQ(label->fixedHeight(), 0);
  // The range is reversed, with a minimum of 50 and a maximum of 10. The value 999 must still
  // settle on one number, and the minimum wins.
  EXPECT_EQ(result.tree->findControl<kit::Progress>("p")->value(), 50);
}

TEST_F(ParserTest, DeepNestingIsBounded) {
  std::string deep;
  // The elements are properly closed, so depth is the only reason to drop any. In full, the tree
  // would have 90 containers and the label.
  for (int i = 0; i < 90; ++i) deep += "<VerticalLayout>";
  deep += "<Label name='bottom'/>";
  for (int i = 0; i < 90; ++i) deep += "</VerticalLayout>";
  auto result = LayoutParser(archive()).parseText(deep);
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result.tree->findControl("bottom"));
  // The containers above the cut are kept, which is why the parse succeeds with a shortened tree.
  EXPECT_LE(result.tree->controlCount(), 66u);
}

}  // namespace
