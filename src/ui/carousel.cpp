/*
 * Paints the slides and their captions side by side into one wide strip, then animates by cutting
 * slide-wide windows out of it at moving offsets. Captions and their look must be set before
 * build, since they become part of the pixels. After build, beginTransition fixes the start and
 * end offsets and repeated advanceTransition calls walk between them. Each step's picture is kept
 * in the image cache under its code and step, so a repeated scroll can reuse it.
 */
#include "ui/carousel.h"

#include <cairo.h>

#include <cstdio>

namespace {

constexpr kit::Color kCaptionGrey = 0xFF4A4A4A;  // (74, 74, 74)
constexpr kit::Color kCaptionWhite = 0xFFFFFFFF;
constexpr int kCaptionPixels = 15;  // 11 points
constexpr int kMaxSlides = 5;

}  // namespace

FeatureCarousel::FeatureCarousel(kit::Rect target, kit::ImageCache& images, int mode,
                                 WindowNumbers numbers)
    : target_(target), images_(images), mode_(mode), numbers_(std::move(numbers)) {
  // Without the callback the sizes stay 0, and build then returns before making anything.
  if (numbers_) {
    frameCount_ = numbers_(0);
    width_ = numbers_(1);
    height_ = numbers_(2);
  }
}

void FeatureCarousel::setCaptions(std::vector<std::string> captions,
                                  std::vector<std::string> extraCaptions) {
  captions_ = std::move(captions);
  extraCaptions_ = std::move(extraCaptions);
}

void FeatureCarousel::setCaptionLook(int languageIndex, bool whiteText) {
  languageIndex_ = languageIndex;
  whiteText_ = whiteText;
}

std::string FeatureCarousel::captionFontFamily(int languageIndex) {
  switch (languageIndex) {
    case 1:
      return "Meiryo UI";
    case 11:
      return "batang";
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
      return "Times New Roman";
    default:
      return "Microsoft YaHei";
  }
}

std::string FeatureCarousel::installedFamily(const std::string& family) {
  if (family == "Meiryo UI") return "Noto Sans CJK JP";
  if (family == "batang") return "Noto Serif CJK KR";
  if (family == "Times New Roman") return "DejaVu Serif";
  if (family == "Microsoft YaHei") return "Noto Sans CJK SC";
  return family;
}

void FeatureCarousel::paintCaptions(kit::Bitmap& slide, std::size_t index,
                                    kit::TextEngine& text) const {
  kit::BitmapPainter painter(slide);
  cairo_t* cr = painter.context();
  if (!cr) return;
  kit::FontFace font;
  font.name = installedFamily(captionFontFamily(languageIndex_));
  font.size = kCaptionPixels;
  kit::Color color = whiteText_ ? kCaptionWhite : kCaptionGrey;
  // A missing or empty caption is skipped, so the lists may be shorter than the number of slides.
  if (index < captions_.size() && !captions_[index].empty()) {
    std::string caption = captions_[index];
    // Only the first "{n}" becomes a line break: "Fast{n}Easy" is drawn on two lines, while a
    // second marker would appear as text.
    std::size_t lineBreak = caption.find("{n}");
    if (lineBreak != std::string::npos)
      caption = caption.substr(0, lineBreak) + '\n' + caption.substr(lineBreak + 3);
    font.bold = true;
    kit::drawPlainText(cr, text, caption, font, color, {30, 40, 30 + width_ - 60, 40 + 100},
                       kit::kAlignCenter | kit::kAlignTop, true);
  }
  if (index < extraCaptions_.size() && !extraCaptions_[index].empty()) {
    font.bold = false;
    kit::drawPlainText(cr, text, extraCaptions_[index], font, color, {194, 40, 194 + 178, 40 + 65},
                       kit::kAlignCenter | kit::kAlignVCenter, true);
  }
}

void FeatureCarousel::build(kit::TextEngine& text) {
  if (width_ <= 0 || height_ <= 0) return;
  int count = frameCount_;
  // One slot more than there are slides, to hold a second copy of slide 1 after the last one.
  kit::Bitmap strip((count + 1) * width_, height_);
  if (!strip.valid()) return;
  // Offset of that second copy. With 4 slides of width 500 the strip is 2500 wide, the slides
  // start at 0, 500, 1000 and 1500, and the copy starts at 2000.
  int wrapX = (count >= 2 && count <= kMaxSlides ? count : 3) * width_;
  {
    // The block ends this painter before the strip is moved into the cache, so no painter still
    // refers to it then.
    kit::BitmapPainter painter(strip);
    cairo_t* cr = painter.context();
    for (int i = 1; cr; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "skin\\anima\\%d.png", i);
      std::shared_ptr<const kit::Bitmap> picture = images_.image(name);
      // Pictures are numbered from 1 without gaps; the first one missing ends the loop.
      if (!picture) break;
      kit::Bitmap slide(width_, height_);
      if (!slide.valid()) break;
      {
        // This painter is closed before paintCaptions opens its own on the same slide. The
        // captions must be painted before place runs, because place copies the slide as it is at
        // that moment.
        kit::BitmapPainter slidePainter(slide);
        if (cairo_t* s = slidePainter.context()) {
          cairo_set_source_surface(s, picture->surface(), 0, 0);
          cairo_paint(s);
        }
      }
      paintCaptions(slide, static_cast<std::size_t>(i - 1), text);
      auto place = [&](int x) {
        cairo_set_source_surface(cr, slide.surface(), x, 0);
        cairo_rectangle(cr, x, 0, width_, height_);
        cairo_fill(cr);
      };
      if (i == 1) {
        // Slide 1 goes to both ends of the strip, so a scroll between the last slide and the first
        // can move by one slot instead of running back across the others.
        place(0);
        place(wrapX);
        images_.addImage("FirstFrame", slide.copy());
      } else {
        place((i - 1) * width_);
      }
    }
  }
  images_.addImage("Merge", std::move(strip));
  built_ = true;
}

// The tens digit of the code is the slide left and the units digit the slide entered. n only
// decides whether slide 1 is taken from its second copy: code 41 gives {3, 4} with four slides,
// moving one slot forward, but {3, 0} with five, moving back. Slide numbers are not checked
// against n, so the caller must keep them in range.
std::optional<std::pair<int, int>> FeatureCarousel::transitionOffsets(int code, int n) {
  switch (code) {
    case 12:
      return std::pair{0, 1};
    case 13:
      return std::pair{0, 2};
    case 14:
      return std::pair{n == 4 ? 4 : 0, 3};
    case 15:
      return std::pair{n == 5 ? 5 : 0, 4};
    case 21:
      return std::pair{1, n == 2 ? 2 : 0};
    case 23:
      return std::pair{1, 2};
    case 24:
      return std::pair{1, 3};
    case 25:
      return std::pair{1, 4};
    case 31:
      return std::pair{2, n == 3 ? 3 : 0};
    case 32:
      return std::pair{2, 1};
    case 34:
      return std::pair{2, 3};
    case 35:
      return std::pair{2, 4};
    case 41:
      return std::pair{3, n == 4 ? 4 : 0};
    case 42:
      return std::pair{3, 1};
    case 43:
      return std::pair{3, 2};
    case 45:
      return std::pair{3, 4};
    case 51:
      return std::pair{4, n == 5 ? 5 : 0};
    case 52:
      return std::pair{4, 1};
    case 53:
      return std::pair{4, 2};
    case 54:
      return std::pair{4, 3};
    default:
      return std::nullopt;
  }
}

std::string FeatureCarousel::stepImageName(int code, int step) {
  char name[32];
  // Code 12 at step 7 gives "1207", the key under which that step's picture is cached.
  std::snprintf(name, sizeof name, "%02d%02d", code, step);
  return name;
}

bool FeatureCarousel::beginTransition(int from, int to) {
  // The strip must have been built, since all step pictures are cut from it.
  if (frameCount_ == 1 || mode_ != 1 || !built_) return false;
  int code = from * 10 + to;
  std::optional<std::pair<int, int>> offsets = transitionOffsets(code, frameCount_);
  if (!offsets) return false;
  // State changes only after every check has passed, so a refused request leaves the current
  // scroll untouched. An accepted one restarts at step 0, even in the middle of another.
  code_ = code;
  startX_ = offsets->first * width_;
  endX_ = offsets->second * width_;
  step_ = 0;
  return true;
}

bool FeatureCarousel::advanceTransition() {
  if (code_ == 0 || step_ >= kSteps) return false;
  ++step_;
  std::string name = stepImageName(code_, step_);
  if (!images_.image(name)) {
    std::shared_ptr<const kit::Bitmap> strip = images_.image("Merge");
    if (!strip) return false;
    // The division comes first, giving whole pixels per step. From slide 2 to slide 3 at width 500
    // the offsets are 500 and 1000, so each step is 20 pixels and step 7 cuts at 640. Landing
    // exactly on the target relies on the distance being a multiple of 25.
    int x = startX_ < endX_ ? startX_ + (endX_ - startX_) / kSteps * step_
                            : startX_ - (startX_ - endX_) / kSteps * step_;
    images_.addImage(name, strip->region({x, 0, x + width_, height_}));
  }
  current_ = name;
  // Step 25 already returns false although its picture has just become current, so the caller
  // should still show it.
  return step_ < kSteps;
}
