// The feature carousel of the running page: the slides of the skin with their captions in
// one strip, and the 25-step horizontal scroll between two slides. The window drives the
// steps with a 50 ms timer, so the UI thread never waits.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/kit/kit.h"

class FeatureCarousel {
 public:
  static constexpr int kSteps = 25;

  // What the carousel asks the window: 0 the frame count, 1 the slide width, 2 its height.
  using WindowNumbers = std::function<int(int which)>;

  FeatureCarousel(kit::Rect target, kit::ImageCache& images, int mode, WindowNumbers numbers);

  // Captions by slide (index 0 is slide 1), in the language applied when the carousel starts.
  void setCaptions(std::vector<std::string> captions, std::vector<std::string> extraCaptions);
  // Caption look: the family for the language, white or grey text.
  void setCaptionLook(int languageIndex, bool whiteText);
  // Paints the slides with their captions; adds "FirstFrame" and the strip "Merge".
  void build(kit::TextEngine& text);

  // Starts the scroll from slide `from` to slide `to`; false when there is nothing to scroll
  // (one slide, the same slide, an unknown pair).
  bool beginTransition(int from, int to);
  // Makes the next step's picture current (building it on first use); false once the last
  // step was shown or no scroll runs.
  bool advanceTransition();
  // Name of the picture to show now (the step image, or "FirstFrame" before any scroll).
  const std::string& currentImage() const { return current_; }
  bool transitionRunning() const { return step_ > 0 && step_ < kSteps; }

  // Start and end of the scroll for code from*10+to, in slide widths; nothing for a code
  // without a scroll.
  static std::optional<std::pair<int, int>> transitionOffsets(int code, int frameCount);
  // "%02d%02d" of the code and the step.
  static std::string stepImageName(int code, int step);
  // Caption family by language, and the installed family that stands in for it.
  static std::string captionFontFamily(int languageIndex);
  static std::string installedFamily(const std::string& family);

  int frameCount() const { return frameCount_; }
  int slideWidth() const { return width_; }
  int slideHeight() const { return height_; }
  kit::Rect target() const { return target_; }

 private:
  void paintCaptions(kit::Bitmap& slide, std::size_t index, kit::TextEngine& text) const;

  kit::Rect target_;
  kit::ImageCache& images_;
  int mode_;
  std::vector<std::string> captions_;
  std::vector<std::string> extraCaptions_;
  WindowNumbers numbers_;
  int frameCount_ = 0;
  int width_ = 0;
  int height_ = 0;
  int languageIndex_ = 0;
  bool whiteText_ = false;
  bool built_ = false;
  int code_ = 0;
  int startX_ = 0;
  int endX_ = 0;
  int step_ = 0;
  std::string current_ = "FirstFrame";
};
