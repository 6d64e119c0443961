// Contrast of the shipped skin's text against what is drawn behind it, in every window state:
// body text meets 4.5:1 (WCAG 2.1 AA). The background is measured where the glyphs are, from
// the window rendered without the text; every colour the text uses (its own, markup colours,
// the link colour) is held against the worst background pixel under it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>

#include "ui/kit/input_driver.h"
#include "ui/kit/kit.h"
#include "ui/message_box_wnd.h"
#include "window_test_support.h"

namespace {

using windowtest::makeMainWindow;
using windowtest::settle;

constexpr double kBodyTextRatio = 4.5;

double channel(unsigned value) {
  double c = value / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(kit::Color color) {
  return 0.2126 * channel((color >> 16) & 0xFF) + 0.7152 * channel((color >> 8) & 0xFF) +
         0.0722 * channel(color & 0xFF);
}

double contrast(kit::Color a, kit::Color b) {
  double la = luminance(a);
  double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Composes a pixel of the rendered window over the white the window stands on.
kit::Color opaque(kit::Color pixel) {
  unsigned alpha = pixel >> 24;
  auto mix = [alpha](unsigned c) { return (c * alpha + 255 * (255 - alpha)) / 255; };
  return 0xFF000000u | (mix((pixel >> 16) & 0xFF) << 16) | (mix((pixel >> 8) & 0xFF) << 8) |
         mix(pixel & 0xFF);
}

TEST(ContrastFormula, KnownPairs) {
  EXPECT_NEAR(contrast(0xFF000000, 0xFFFFFFFF), 21.0, 1e-9);
  EXPECT_NEAR(contrast(0xFFFFFFFF, 0xFFFFFFFF), 1.0, 1e-9);
  EXPECT_NEAR(contrast(0xFF777777, 0xFFFFFFFF), 4.48, 0.01);  // the classic just-failing grey
}

struct Figure {
  std::string control;
  kit::Color text = 0;
  double ratio = 0;
};

// The worst ratio of each colour of each visible, enabled text of the window.
std::vector<Figure> measure(kit::WindowImplBase& window) {
  std::vector<kit::Control*> texts;
  kit::Rect client{0, 0, window.windowRect().width(), window.windowRect().height()};
  window.core()->layoutNow();
  window.core()->tree().forEach([&](kit::Control& control) {
    if (control.effectivelyVisible() && control.effectivelyEnabled() &&
        !kit::shownText(control).empty() && kit::accessRole(control) != kit::AccessRole::none &&
        !control.placement().intersected(client).empty())
      texts.push_back(&control);
  });
  std::vector<Figure> figures;
  kit::Bitmap with = window.render();
  for (kit::Control* control : texts) {
    std::string text = control->rawText();
    control->setText("");
    kit::Bitmap without = window.render();
    control->setText(text);
    std::set<kit::Color> colours{control->normalTextColor() | 0xFF000000u};
    if (control->showsMarkup()) {
      kit::StyledText styled = kit::parseMarkup(text);
      for (const kit::StyledRun& run : styled.runs) {
        if (run.style.color) colours.insert(*run.style.color | 0xFF000000u);
        if (run.style.link >= 0) colours.insert(window.core()->tree().window().linkColor);
      }
    }
    kit::Rect box = control->placement().intersected(client);
    std::vector<kit::Color> behind;
    for (int y = box.top; y < box.bottom; ++y)
      for (int x = box.left; x < box.right; ++x)
        if (with.pixel(x, y) != without.pixel(x, y)) behind.push_back(opaque(without.pixel(x, y)));
    if (behind.empty()) continue;  // drawn outside its box or not at all: nothing to hold
    for (kit::Color colour : colours) {
      double worst = 21.0;
      for (kit::Color pixel : behind) worst = std::min(worst, contrast(colour, pixel));
      figures.push_back(
          {control->name().empty() ? kit::shownText(*control) : control->name(), colour, worst});
    }
  }
  return figures;
}

void expectReadable(kit::WindowImplBase& window, const std::string& state) {
  for (const Figure& figure : measure(window)) {
    std::printf("contrast %-16s %-28s #%06X %5.2f:1\n", state.c_str(), figure.control.c_str(),
                figure.text & 0xFFFFFFu, figure.ratio);
    EXPECT_GE(figure.ratio, kBodyTextRatio)
        << state << ": " << figure.control << " #" << std::hex << (figure.text & 0xFFFFFFu);
  }
}

TEST(SkinContrast, BodyTextMeetsAaInEveryWindowState) {
  auto window = makeMainWindow();
  settle();
  expectReadable(*window, "start");
  ASSERT_TRUE(kit::drive::click(*window, "install_setting"));
  settle();
  expectReadable(*window, "settings");
  window->settingTabs->selectItem(0);
  settle();
  expectReadable(*window, "licence");
  window->setWindowRect({0, 0, 650, 360});
  // From the click on, the picture area shows the second background (as the flow sets it).
  window->background->setBkImage("skin/backgroud_complete.png");
  window->showRunningPages();
  window->startCarousel();
  window->setProgress(42.0);
  settle();
  expectReadable(*window, "running");
  window->endRun();
  window->showFinishControls(1);
  settle();
  expectReadable(*window, "finished");
  window->showFailControls();
  settle();
  expectReadable(*window, "failed");

  windowtest::whenBoxOpens([](MessageBoxWnd& box) {
    expectReadable(box, "message box");
    box.close(2);
  });
  window->ShowMessageBox(MsgMd5Fail);
}

}  // namespace
