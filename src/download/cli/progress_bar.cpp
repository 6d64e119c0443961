/*
 * Turns byte counts into one text line with a bar, a percentage, a speed and the time left.
 * update() stores the clamped count, adds a timed sample to a short window and calls draw(), which
 * decides whether a line is due and builds it with barLine(). The speed is the average over that
 * window, not the latest jump. finish() belongs after the last update().
 */
#include "download/cli/progress_bar.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr auto kTerminalRedraw = std::chrono::milliseconds(100);
constexpr auto kSpeedWindow = std::chrono::seconds(3);
constexpr int kBarWidth = 30;

}  // namespace

ProgressBar::ProgressBar(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

std::string ProgressBar::formatSpeed(double bytesPerSecond) {
  char text[32];
  const double mib = bytesPerSecond / 1048576.0;
  if (mib >= 1.0) {
    std::snprintf(text, sizeof text, "%.1f MB/s", mib);
  } else {
    std::snprintf(text, sizeof text, "%.1f KB/s", bytesPerSecond / 1024.0);
  }
  return text;
}

// Rounds up, so 41.2 gives 0:42 and 3725 gives 1:02:05. Infinity and NaN must be turned away
// before the cast to long, which is undefined for them; barLine() passes -1 for an unknown time.
std::string ProgressBar::formatDuration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "--:--";
  const long total = static_cast<long>(std::ceil(seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, (total / 60) % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

std::string ProgressBar::barLine(std::int64_t downloaded, std::int64_t total, double bytesPerSecond,
                                 int width) {
  const double fraction =
      total > 0 ? std::clamp(static_cast<double>(downloaded) / static_cast<double>(total), 0.0, 1.0)
                : 0.0;
  std::string line = "[";
  const int filled = static_cast<int>(fraction * width);
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(width - filled), '.');
  char text[96];
  const double left =
      bytesPerSecond > 0
          ? static_cast<double>(std::max<std::int64_t>(0, total - downloaded)) / bytesPerSecond
          : -1.0;
  // Rounded down so that 100.00% does not appear early: a fraction of 0.99999 shows 99.99%, where
  // %.2f alone would print 100.00%.
  std::snprintf(text, sizeof text, "] %6.2f%%  %s  left %s", std::floor(fraction * 10000.0) / 100.0,
                formatSpeed(bytesPerSecond).c_str(), formatDuration(left).c_str());
  return line + text;
}

double ProgressBar::currentSpeed() const {
  if (window_.size() < 2) return 0.0;
  const auto& first = window_.front();
  const auto& last = window_.back();
  const double seconds = std::chrono::duration<double>(last.first - first.first).count();
  return seconds > 0 ? static_cast<double>(last.second - first.second) / seconds : 0.0;
}

void ProgressBar::update(std::int64_t downloaded, std::int64_t total) {
  const auto now = Clock::now();
  downloaded_ = std::min(downloaded, total);
  total_ = total;
  // Two samples stay however old they are, because currentSpeed() needs two to give a rate.
  window_.emplace_back(now, downloaded_);
  while (window_.size() > 2 && now - window_.front().first > kSpeedWindow) window_.pop_front();
  draw(false);
}

void ProgressBar::draw(bool force) {
  const auto now = Clock::now();
  if (terminal_) {
    if (!force && drewSomething_ && now - lastDraw_ < kTerminalRedraw) return;
    // The carriage return goes back to the line start, and the escape sequence erases what a
    // longer earlier line left behind.
    std::fprintf(out_, "\r%s\x1b[K",
                 barLine(downloaded_, total_, currentSpeed(), kBarWidth).c_str());
    std::fflush(out_);
  } else {
    // One line per 10 % step.
    const int step = total_ > 0 ? static_cast<int>(downloaded_ * 10 / total_) : 0;
    // lastPlainStep_ starts at -1, so step 0 prints a line too; 35 of 100 bytes is step 3.
    if (!force && step == lastPlainStep_) return;
    lastPlainStep_ = step;
    std::fprintf(out_, "%s\n", barLine(downloaded_, total_, currentSpeed(), kBarWidth).c_str());
    std::fflush(out_);
  }
  lastDraw_ = now;
  drewSomething_ = true;
}

void ProgressBar::finish() {
  if (!drewSomething_) return;
  if (terminal_) {
    // Forced, since the last update() may have fallen within the redraw limit and gone undrawn.
    draw(true);
    std::fputc('\n', out_);
    std::fflush(out_);
  }
}
