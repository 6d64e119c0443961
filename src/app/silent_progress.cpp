/*
 * Keeps the phase, percent and recent byte counts of a run and draws them as a bar or as plain
 * lines. The public setters, printLine and finish take the same mutex, so output from several
 * threads does not mix. Byte counts only feed the speed; a new phase or percent is what triggers
 * drawing.
 */
#include "app/silent_progress.h"

#include <algorithm>
#include <cmath>

namespace silent {
namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr auto kSpeedWindow = std::chrono::seconds(3);

}  // namespace

std::string speedText(double bytesPerSecond) {
  static const char* const units[] = {"B/s", "KB/s", "MB/s", "GB/s"};
  int unit = 0;
  double value = std::max(0.0, bytesPerSecond);
  // Stops at GB/s, the last unit, however large the rate. For example, 1536 bytes per second is
  // divided once and gives "1.5 KB/s".
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return text;
}

std::string barLine(install::InstallPhase phase, double percent, double bytesPerSecond,
                    int barWidth) {
  // NaN and infinity become 0 first, because clamp lets NaN through and converting it to int is
  // undefined. At 30 percent and width 30 the bar then has 9 filled cells.
  const double clamped = std::clamp(std::isfinite(percent) ? percent : 0.0, 0.0, 100.0);
  const int filled = static_cast<int>(clamped * barWidth / 100.0);
  char head[16];
  std::snprintf(head, sizeof head, "%-8s [", install::phaseName(phase));
  std::string line = head;
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(barWidth - filled), '-');
  char tail[24];
  std::snprintf(tail, sizeof tail, "] %3d%%", static_cast<int>(clamped));
  line += tail;
  if (bytesPerSecond > 0.0) line += "  " + speedText(bytesPerSecond);
  return line;
}

ProgressPrinter::ProgressPrinter(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

void ProgressPrinter::setPhase(install::InstallPhase phase) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (phase == phase_) return;
  phase_ = phase;
  // Speed belongs to the download alone; old samples would distort the rate if a download phase
  // came again.
  if (phase != install::InstallPhase::download) samples_.clear();
  // A phase change skips the redraw interval, so the bar shows it at once. Plain mode ignores the
  // flag and still waits for the next 10 % step.
  drawLocked(true);
}

void ProgressPrinter::setPercent(double percent) {
  if (!std::isfinite(percent)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  percent_ = std::clamp(percent, 0.0, 100.0);
  drawLocked(false);
}

void ProgressPrinter::setDownloadedBytes(std::int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = now_();
  // A smaller count is a new download (another URL or a sub-program): start the rate afresh.
  if (!samples_.empty() && bytes < samples_.back().bytes) samples_.clear();
  samples_.push_back({now, bytes});
  while (samples_.size() > 2 && now - samples_.front().at > kSpeedWindow) samples_.pop_front();
}

// The average over the kept samples, oldest to newest; 0 means unknown, and callers then leave the
// speed out. The caller must hold mutex_.
double ProgressPrinter::speedLocked() const {
  if (phase_ != install::InstallPhase::download || samples_.size() < 2) return 0.0;
  const auto& first = samples_.front();
  const auto& last = samples_.back();
  const double seconds = std::chrono::duration<double>(last.at - first.at).count();
  // Over so short a span a single burst of data would show as an absurd rate.
  if (seconds < 0.2) return 0.0;
  return static_cast<double>(last.bytes - first.bytes) / seconds;
}

// The caller must hold mutex_, which is not recursive, so nothing here may call a public method.
void ProgressPrinter::drawLocked(bool force) {
  if (terminal_) {
    const auto now = now_();
    // A skipped draw loses nothing: percent_ is already stored and appears with the next one.
    if (!force && barShown_ && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    std::fprintf(out_, "\r\033[K%s", barLine(phase_, percent_, speedLocked(), kBarWidth).c_str());
    std::fflush(out_);
    barShown_ = true;
    return;
  }
  // 37.5 gives step 3 and the line "30% ...". Steps jumped over are not printed, and since
  // lastTenth_ is never reset, a percent that falls back prints nothing until it passes the
  // highest step so far.
  const int tenth = static_cast<int>(percent_ / 10.0);
  // Plain lines report progress only; how the run ended is said by the caller.
  if (tenth <= lastTenth_ || phase_ == install::InstallPhase::failed) return;
  lastTenth_ = tenth;
  std::string line = std::to_string(tenth * 10) + "% " + install::phaseName(phase_);
  const double speed = speedLocked();
  if (speed > 0.0) line += " " + speedText(speed);
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

std::string printableText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Line breaks and tabs go too, so a message stays on one line. Bytes from 0x80 up are kept,
    // apart from the pair tested below, so other UTF-8 letters survive.
    if (c < 0x20 || c == 0x7f) continue;
    // U+0080..U+009F in UTF-8, the 8-bit forms of ESC sequences (CSI, OSC ...).
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

void ProgressPrinter::printLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Erases the bar so that the message takes its line; the bar is then drawn again on the line
  // after.
  if (terminal_ && barShown_) std::fputs("\r\033[K", out_);
  std::fprintf(out_, "%s\n", printableText(line).c_str());
  if (terminal_ && barShown_) {
    std::fprintf(out_, "%s", barLine(phase_, percent_, speedLocked(), kBarWidth).c_str());
  }
  std::fflush(out_);
}

void ProgressPrinter::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (terminal_ && barShown_) {
    std::fprintf(out_, "\r\033[K%s\n", barLine(phase_, percent_, 0.0, kBarWidth).c_str());
    std::fflush(out_);
  }
  // From here printLine no longer redraws the bar, until another draw shows one.
  barShown_ = false;
}

}  // namespace silent
