// Starting the feature carousel of the running page.
#include "config/number_text.h"
#include "ui/carousel.h"
#include "ui/install_ui_main_wnd.h"

// Answers the carousel's numbered questions through the callback set in startCarousel; frameCount
// is read at each call, not copied at the start.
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

void InstallUIMainWnd::showSlidePicture(const std::string& name) {
  if (!imagePlay) return;
  // The slide's middle at its own size when "image_play" is narrower than a slide (648 of
  // 650 in the shipped skin): a copy instead of a scaled drawing at every step.
  int width = imagePlay->pos().width();
  // For 650 and 648, left is 1 and the source runs from 1 to 649. A width of 0 takes the whole
  // picture.
  if (width > 0 && width < kSlideWidth) {
    int left = (kSlideWidth - width) / 2;
    imagePlay->setBkImage("file='" + name + "' source='" + std::to_string(left) + ",0," +
                          std::to_string(left + width) + "," + std::to_string(kSlideHeight) + "'");
  } else {
    imagePlay->setBkImage(name);
  }
}

void InstallUIMainWnd::startCarousel() {
  // A step still pending from an earlier run must not reach the new carousel.
  killTimer(kTransitionTimer);
  kit::Rect target = imagePlay ? imagePlay->pos() : kit::Rect{};
  carousel = std::make_unique<FeatureCarousel>(target, imageCache(), 1,
                                               [this](int which) { return carouselNumber(which); });
  std::vector<std::string> captions;
  std::vector<std::string> extraCaptions;
  for (int n = 1;; ++n) {
    kit::Control* caption = findControl("anima_text_" + std::to_string(n));
    kit::Control* extra = findControl("anima_text_extra_" + std::to_string(n));
    // The first number with neither control ends the search, so captions must be numbered from 1
    // without gaps.
    if (!caption && !extra) break;
    if (caption) captions.push_back(caption->text());
    if (extra) extraCaptions.push_back(extra->text());
  }
  carousel->setCaptions(std::move(captions), std::move(extraCaptions));
  // Without a loaded configuration, the id comes from the text of the "Software_id" label.
  int softwareId = configuration && configuration->loadState == CConfigure::kLoaded
                       ? configuration->softwareId
                       : numbertext::textToInt(labelText("Software_id"));
  carousel->setCaptionLook(languageIndex, softwareId == 10);
  carousel->build(core()->text());
  currentFrame = 1;
  if (!dots.empty()) dots.front()->select(true);
  showSlidePicture("FirstFrame");
  // A single frame needs no timer.
  if (frameCount > 1) setTimer(kCarouselTimer, static_cast<unsigned>(carouselInterval));
}
