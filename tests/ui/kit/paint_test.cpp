// Painting: colours, state pictures, image descriptions, text, and picture decoding limits.
#include <gtest/gtest.h>

#include <cairo.h>

#include "kit_test_support.h"
#include "ui/kit/controls/buttons.h"
#include "ui/kit/controls/containers.h"
#include "ui/kit/controls/progress.h"
#include "ui/kit/input_driver.h"
#include "ui/kit/paint/image_cache.h"
#include "ui/kit/paint/image_decoder.h"
#include "ui/kit/paint/painting.h"
#include "ui/kit/paint/text_painter.h"

namespace {

using kittest::RecordingWindow;

kit::Color at(const kit::Bitmap& b, kit::Point p) {
  return b.pixel(p.x, p.y);
}

// Gives each test its own shown window on the fixture skin, so states changed by one test don't
// reach the next.
class PaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skin goes under the default resource id 138, which the window also uses, and has to be
    // registered before createHere builds the layout.
    kittest::useSkin(kittest::basicSkin());
    ASSERT_TRUE(window.createHere());
    window.showWindow();
  }
  RecordingWindow window{"Main.xml"};
};

TEST_F(PaintTest, ColoursBordersAndButtonStates) {
  kit::Bitmap shot = window.render();
  ASSERT_EQ(shot.width(), 400);
  ASSERT_EQ(shot.height(), 300);
  EXPECT_EQ(at(shot, {100, 5}), 0xFF2060A0u) << "row background";
  EXPECT_EQ(at(shot, {60, 50}), 0xFF000000u) << "one pixel border";
  EXPECT_EQ(at(shot, {60, 51}), 0xFFDDDDDDu);

  // The close button's strip: normal, hot, pushed, disabled tiles.
  kit::Point button = window.findControl("closebtn")->pos().centre();
  // The strip's tiles are 20 pixels wide and each has one flat colour, so the pixel at the
  // button's centre tells which tile was drawn: red normal, green hot, blue pushed, grey disabled.
  EXPECT_EQ(at(window.render(), button), 0xFFFF0000u);
  kit::drive::moveTo(window, button);
  EXPECT_EQ(at(window.render(), button), 0xFF00FF00u);
  // Press and release are sent separately, not through the driver's clickAt, because the pushed
  // tile can only be rendered between the two.
  window.core()->buttonDown(button, 1);
  EXPECT_EQ(at(window.render(), button), 0xFF0000FFu);
  window.core()->buttonUp(button, 1);
  // The pointer leaves the button before it is disabled, so the grey tile is checked without a
  // hover.
  kit::drive::moveTo(window, {5, 200});
  window.findControl("closebtn")->setEnabled(false);
  EXPECT_EQ(at(window.render(), button), 0xFF808080u);
}

TEST_F(PaintTest, SelectedPicturesDestRectanglesAndProgress) {
  kit::Rect agree = window.findControl("agree")->pos();
  kit::Bitmap shot = window.render();
  // The 16x16 tick is placed 2 pixels below the control's top: row 10 lies inside rows 2 to 17 and
  // is black, while row 1 lies above them.
  EXPECT_EQ(at(shot, {agree.left + 8, agree.top + 10}), 0xFF000000u) << "dest='0,2,16,18'";
  EXPECT_NE(at(shot, {agree.left + 8, agree.top + 1}), 0xFF000000u) << "above the dest";
  kit::Rect dot1 = window.findControl("dot1")->pos();
  kit::Rect dot2 = window.findControl("dot2")->pos();
  EXPECT_EQ(at(shot, dot1.centre()), 0xFFFF8000u) << "selected picture";
  EXPECT_EQ(at(shot, dot2.centre()), 0xFF999999u) << "background colour only";

  window.findControl<kit::TabLayout>("pages")->selectItem(1);
  auto* progress = window.findControl<kit::Progress>("progress");
  kit::Rect bar = progress->pos();
  shot = window.render();
  // The bar starts at a quarter of its range, so samples 3 pixels either side of width / 4 fall on
  // the fill and on the background.
  EXPECT_EQ(at(shot, {bar.left + bar.width() / 4 - 3, bar.top + 5}), 0xFF00A000u);
  EXPECT_EQ(at(shot, {bar.left + bar.width() / 4 + 3, bar.top + 5}), 0xFFCCCCCCu);
  // A value above the range is clamped to 100, and the fill then reaches the right edge.
  progress->setValue(150);
  EXPECT_EQ(progress->value(), 100);
  EXPECT_EQ(at(window.render(), {bar.right - 2, bar.top + 5}), 0xFF00A000u);
}

TEST_F(PaintTest, NineSliceSourceAndMask) {
  // 30x30: 10 px red frame, green middle.
  std::string frame = kittest::pngBytes(30, 30, [](int x, int y) {
    // The frame takes 10 pixels on each side, the same as the corner='10,10,10,10' used below, so
    // the green middle is exactly the part that stretches both ways.
    bool edge = x < 10 || y < 10 || x >= 20 || y >= 20;
    return edge ? 0xFFFF0000u : 0xFF00FF00u;
  });
  auto archive = kit::SkinArchive::openZipBytes(
      kittest::zipBytes({{"f.png", frame}, {"m.bmp", kittest::bmpBytes(4, 4, [](int x, int) {
                                              return x < 2 ? 0xFFFF00FF : 0xFF0000FF;
                                            })}}));
  kit::ImageCache cache(archive);
  kit::Bitmap canvas(100, 80);
  kit::BitmapPainter painter(canvas);
  ASSERT_TRUE(
      cache.drawImage(painter.context(), {0, 0, 90, 60}, "file='f.png' corner='10,10,10,10'"));
  EXPECT_EQ(canvas.pixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(canvas.pixel(85, 55), 0xFFFF0000u) << "corner kept its size";
  EXPECT_EQ(canvas.pixel(45, 5), 0xFFFF0000u) << "edge stretched";
  EXPECT_EQ(canvas.pixel(45, 30), 0xFF00FF00u) << "middle stretched";
  EXPECT_EQ(canvas.pixel(12, 30), 0xFF00FF00u) << "not 12 wide as a plain stretch would be";
  EXPECT_EQ(canvas.pixel(95, 70), 0u) << "outside the control";

  kit::Bitmap second(40, 40);
  kit::BitmapPainter p2(second);
  // The source rectangle cuts out only the green middle, and dest places it at 5 to 14 in both
  // directions, so (10, 10) is painted and (2, 2) keeps the empty canvas.
  ASSERT_TRUE(cache.drawImage(p2.context(), {0, 0, 40, 40},
                              "file='f.png' source='10,10,20,20' dest='5,5,15,15'"));
  EXPECT_EQ(second.pixel(10, 10), 0xFF00FF00u);
  EXPECT_EQ(second.pixel(2, 2), 0u);
  // Drawn at its own size of 4x4, the picture has its magenta columns at x 20 and 21 and its blue
  // ones at 22 and 23. Masked pixels leave the canvas as it was, here fully transparent.
  ASSERT_TRUE(cache.drawImage(p2.context(), {20, 20, 24, 24}, "file='m.bmp' mask='#FFFF00FF'"));
  EXPECT_EQ(second.pixel(20, 21), 0u) << "mask colour is transparent";
  EXPECT_EQ(second.pixel(23, 21), 0xFF0000FFu);
  // A picture that the archive lacks is reported by the return value, both when drawing and when
  // looking it up.
  EXPECT_FALSE(cache.drawImage(p2.context(), {0, 0, 4, 4}, "missing.png"));
  EXPECT_FALSE(cache.image("missing.png"));
}

TEST_F(PaintTest, ImageCacheAddsNamedBitmapsAndRepaintsStateImages) {
  kit::ImageCache& cache = window.imageCache();
  // Names are matched whatever their case and slash direction: this finds the entry
  // skin/strip.png.
  ASSERT_TRUE(cache.image("skin\\STRIP.png"));
  EXPECT_EQ(cache.image("skin/strip.png")->width(), 80);
  kit::Bitmap blue(50, 20);
  {
    // The inner block ends the painter before the bitmap is moved into the cache, so nothing still
    // draws on it.
    kit::BitmapPainter p(blue);
    kit::fillRect(p.context(), {0, 0, 50, 20}, 0xFF0000FF);
  }
  ASSERT_TRUE(cache.addImage("FirstFrame", std::move(blue)));
  EXPECT_EQ(cache.image("FirstFrame")->height(), 20);
  kit::Control* title = window.findControl("title");
  title->setBkImage("FirstFrame");
  EXPECT_EQ(at(window.render(), {10, 10}), 0xFF0000FFu);
  kit::Bitmap red(5, 5);
  {
    kit::BitmapPainter p(red);
    kit::fillRect(p.context(), {0, 0, 5, 5}, 0xFFFF0000);
  }
  cache.addImage("FirstFrame", std::move(red));
  // The title still names the same picture and only the bitmap behind that name is new, so the
  // whole window is marked for repainting.
  window.core()->invalidate({0, 0, 400, 300});
  EXPECT_EQ(at(window.render(), {10, 10}), 0xFFFF0000u) << "a new bitmap replaces the old";

  // Direct painting, then the state image of a dot repainted over it.
  kit::Control* dot1 = window.findControl("dot1");
  kit::Rect r = dot1->pos();
  window.paintDirect([&](cairo_t* cr) {
    // Three layers go on in order: cyan, then the red FirstFrame over the same area, then the
    // dot's own picture. The centre must show the dot and the 5 pixel margin the red, which proves
    // that both pictures were drawn and in that order.
    kit::fillRect(cr, {r.left - 5, r.top - 5, r.right + 5, r.bottom + 5}, 0xFF00FFFF);
    cache.drawImage(cr, {r.left - 5, r.top - 5, r.right + 5, r.bottom + 5}, "FirstFrame");
    dot1->paintStatusImage(cr);
  });
  kit::Bitmap shot = window.render();
  EXPECT_EQ(at(shot, r.centre()), 0xFFFF8000u);
  EXPECT_EQ(at(shot, {r.left - 4, r.top - 4}), 0xFFFF0000u);
  // Only the dot's rectangle is invalidated, yet the sampled point lies 4 pixels outside it: the
  // direct painting must be gone there too.
  window.core()->invalidate(r);
  EXPECT_NE(at(window.render(), {r.left - 4, r.top - 4}), 0xFFFF0000u)
      << "a normal repaint draws the layout again";
}

TEST_F(PaintTest, TextColoursForStatesAndDisabled) {
  // A full block glyph fills its box with the text colour.
  auto archive = kit::SkinArchive::openZipBytes(kittest::zipBytes(
      {{"T.xml",
        "<Window size='200,100'><Font name='DejaVu Sans' size='60'/>"
        "<HorizontalLayout><Label name='plain' text='\xE2\x96\x88' font='0' align='center' "
        "textcolor='#FF102030'/><Label name='own' text='\xE2\x96\x88' font='0' align='center' "
        "enabled='false' disabledtextcolor='#FF00FF00'/><Label name='off' text='\xE2\x96\x88' "
        "font='0' align='center' enabled='false'/></HorizontalLayout></Window>"}}));
  // A separate resource id keeps this one-layout skin apart from the fixture skin under 138.
  kittest::useSkin(archive, 500);
  RecordingWindow text("T.xml", 500);
  ASSERT_TRUE(text.createHere());
  // Renders afresh on each call, so a changed default colour is seen without building the window
  // again.
  auto centre = [&](const char* name) {
    return at(text.render(), text.findControl(name)->pos().centre());
  };
  EXPECT_EQ(centre("plain"), 0xFF102030u);
  EXPECT_EQ(centre("own"), 0xFF00FF00u);
  EXPECT_EQ(centre("off"), 0xFFA7A6AAu);
  // The label named off sets no disabled colour and follows the window's default, while own
  // carries one in the layout and must not change.
  text.setDefaultDisabledTextColor(0xFFFFFFFF);
  EXPECT_EQ(centre("off"), 0xFFFFFFFFu);
  EXPECT_EQ(centre("own"), 0xFF00FF00u) << "its own colour stays";
  EXPECT_EQ(text.unknownGlyphs(), 0);
}

TEST(TextPainting, ScriptsOfTheInterfaceLanguagesHaveGlyphs) {
  kit::TextEngine engine;
  kit::Bitmap canvas(600, 60);
  kit::BitmapPainter painter(canvas);
  const char* samples[] = {"Install", "インストール", "安装",     "العربية", "ภาษาไทย",
                           "हिंदी",    "한국어",       "繁體中文", "Русский", "Čeština Türkçe"};
  for (const char* sample : samples) {
    kit::FontFace font{"Tahoma", 14};
    // drawPlainText returns the number of characters without a glyph, so 0 means that the whole
    // sample could be drawn.
    EXPECT_EQ(kit::drawPlainText(painter.context(), engine, sample, font, 0xFF000000,
                                 {0, 0, 600, 60}, kit::kAlignLeft | kit::kAlignTop, false),
              0)
        << sample;
  }
  // A private-use character has no glyph anywhere: the count shows it.
  EXPECT_GT(kit::drawPlainText(painter.context(), engine, "\xEE\x80\x80", {"Tahoma", 14},
                               0xFF000000, {0, 0, 600, 60}, kit::kAlignLeft, false),
            0);
}

TEST(ImageDecoding, HeadersAreCheckedBeforeDecoding) {
  std::string png = kittest::pngBytes(3, 2, [](int, int) { return 0x80FF0000u; });
  kit::Bitmap ok = kit::decodeImage(png);
  ASSERT_TRUE(ok.valid());
  EXPECT_EQ(ok.width(), 3);
  // Half-transparent red comes back exact: it is premultiplied when the PNG is made, and pixel
  // gives the colour without that factor.
  EXPECT_EQ(ok.pixel(1, 1), 0x80FF0000u);
  EXPECT_TRUE(
      kit::decodeImage(kittest::bmpBytes(5, 4, [](int, int) { return 0xFF123456u; })).valid());

  // A PNG whose header claims a giant picture.
  std::string giant = png;
  // The width is a big-endian number at offset 16, after the 8-byte signature and the chunk's
  // length and type. The bytes become 00 01 00 03, which is 65539. The header is still readable,
  // and it is decodeImage that refuses the size.
  giant[16] = 0x00;
  giant[17] = 0x01;  // width 65536 + ...
  auto header = kit::readImageHeader(giant);
  ASSERT_TRUE(header);
  EXPECT_GT(header->size.width, 8192);
  EXPECT_FALSE(kit::decodeImage(giant).valid());
  // An intact PNG of only 9000 pixels is refused for its width; a 100x100 picture has more pixels
  // and is accepted in the cache test.
  EXPECT_FALSE(
      kit::decodeImage(kittest::pngBytes(9000, 1, [](int, int) { return 0xFFFFFFFFu; })).valid());
  kit::DecodeLimits small;
  // The 3x2 picture has 6 pixels, one more than this limit.
  small.maxPixels = 5;
  EXPECT_FALSE(kit::decodeImage(png, std::nullopt, small).valid());

  // Truncated, damaged, or not a picture at all.
  std::string noisy = kittest::pngBytes(64, 64, [](int x, int y) {
    // Noise hardly compresses, so half of the file ends well inside the pixel data. The other cuts
    // leave nothing, only the signature, and a header chunk that stops within its checksum.
    return 0xFF000000u | static_cast<kit::Color>((x * 7919 + y * 104729) & 0xFFFFFF);
  });
  for (std::size_t cut : {std::size_t{0}, std::size_t{8}, std::size_t{30}, noisy.size() / 2})
    EXPECT_FALSE(kit::decodeImage(noisy.substr(0, cut)).valid()) << cut;
  std::string damaged = png;
  damaged[png.size() / 2] = static_cast<char>(damaged[png.size() / 2] ^ 0xFF);
  kit::decodeImage(damaged);  // must not crash; a valid result is fine if the CRC hides it
  EXPECT_FALSE(kit::decodeImage("GIF89a\x01\x00\x01\x00garbage").valid());
  EXPECT_FALSE(kit::decodeImage("plain text").valid());
  std::string bmp = kittest::bmpBytes(5, 4, [](int, int) { return 0xFF123456u; });
  // The height is a little-endian number at offset 22, after the 14-byte file header, the info
  // header's size and the width.
  bmp[22] = static_cast<char>(0xFF);
  bmp[23] = static_cast<char>(0xFF);
  bmp[24] = static_cast<char>(0xFF);
  bmp[25] = static_cast<char>(0x7F);  // height 2^31-1
  EXPECT_FALSE(kit::decodeImage(bmp).valid());
  // BMP headers whose own size or palette size would make the loader allocate gigabytes.
  for (const char* seed : {"bmp_header_size_4gb.bmp", "bmp_palette_4g_colours.bmp"}) {
    std::string bytes = kittest::readFile(kittest::fixturePath(std::string("fuzz/image/") + seed));
    // readFile gives an empty string for a missing fixture, and the refusals below would then pass
    // without testing the seed.
    ASSERT_FALSE(bytes.empty()) << seed;
    // These are turned away while the header is read, earlier than the giant PNG above, whose
    // header could still be read.
    EXPECT_FALSE(kit::readImageHeader(bytes)) << seed;
    EXPECT_FALSE(kit::decodeImage(bytes).valid()) << seed;
  }
}

TEST(ImageDecoding, CacheBudgetBoundsDecodedPictures) {
  kittest::Entries entries;
  for (int i = 0; i < 5; ++i)
    entries.emplace_back("p" + std::to_string(i) + ".png",
                         kittest::pngBytes(100, 100, [](int, int) { return 0xFF000000u; }));
  kit::ImageCache cache(kit::SkinArchive::openZipBytes(kittest::zipBytes(entries)));
  // Each picture takes 100 * 100 * 4 = 40000 bytes once decoded, so 120000 holds three. The last
  // two are refused and do not push out earlier ones; otherwise all five would load.
  cache.setDecodedBudget(100 * 100 * 4 * 3);
  int loaded = 0;
  for (int i = 0; i < 5; ++i) loaded += cache.image("p" + std::to_string(i) + ".png") ? 1 : 0;
  EXPECT_EQ(loaded, 3);
  EXPECT_LE(cache.decodedBytes(), 100u * 100 * 4 * 3);
}

}  // namespace
