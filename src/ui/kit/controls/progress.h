// A progress bar: the fore image covers the part of the bar given by the value.
#pragma once

#include <algorithm>

#include "ui/kit/controls/text_controls.h"

namespace kit {

class Progress : public Label {
 public:
  Progress() : Label("Progress") {}

  // Clamped to [min, max] (0 to 100 unless the skin says otherwise).
  void setValue(int value);
  int value() const;
  // UI thread.
  int minimum() const { return min_; }
  int maximum() const { return std::max(min_, max_); }
  int currentValue() const { return value_; }

  void applyAttribute(std::string_view name, std::string_view value) override;
  void paintStatus(PaintContext& context) override;

 protected:
  unsigned defaultAlign() const override { return kAlignCenter | kAlignVCenter; }

  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
  bool horizontal_ = true;
};

}  // namespace kit
