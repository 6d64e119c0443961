// Starting the feature carousel of the running page.
#include "config/number_text.h"
#include "ui/carousel.h"
#include "ui/install_ui_main_wnd.h"

int InstallUIMainWnd::carouselNumber(int which) const {
  switch (which) {
    case 0:
      return frameCount;
    case 1:
      return kSlideWidth;
    case 2:
      return kSlideHeight;
    default:
      return 0;
  }
}

void InstallUIMainWnd::startCarousel() {
  killTimer(kTransitionTimer);
  kit::Rect target = imagePlay ? imagePlay->pos() : kit::Rect{};
  carousel = std::make_unique<FeatureCarousel>(target, imageCache(), 1,
                                               [this](int which) { return carouselNumber(which); });
  std::vector<std::string> captions;
  std::vector<std::string> extraCaptions;
  for (int n = 1;; ++n) {
    kit::Control* caption = findControl("anima_text_" + std::to_string(n));
    kit::Control* extra = findControl("anima_text_extra_" + std::to_string(n));
    if (!caption && !extra) break;
    if (caption) captions.push_back(caption->text());
    if (extra) extraCaptions.push_back(extra->text());
  }
  carousel->setCaptions(std::move(captions), std::move(extraCaptions));
  int softwareId = configuration && configuration->loadState == CConfigure::kLoaded
                       ? configuration->softwareId
                       : numbertext::textToInt(labelText("Software_id"));
  carousel->setCaptionLook(languageIndex, softwareId == 10);
  carousel->build(core()->text());
  currentFrame = 1;
  if (!dots.empty()) dots.front()->select(true);
  if (imagePlay) imagePlay->setBkImage("FirstFrame");
  if (frameCount > 1) setTimer(kCarouselTimer, static_cast<unsigned>(carouselInterval));
}
