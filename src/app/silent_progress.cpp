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

namespace {

// Length of the well-formed UTF-8 sequence at text[at] (no overlong form, no surrogate, at most
// U+10FFFF) with its code point; 0 when the bytes there are not one.
std::size_t utf8Sequence(const std::string& text, std::size_t at, char32_t& point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t low = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    point = lead & 0x1f;
    low = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    point = lead & 0x0f;
    low = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    point = lead & 0x07;
    low = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return 0;
    point = (point << 6) | (byte(at + i) & 0x3f);
  }
  if (point < low || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return 0;
  return length;
}

// Characters that steer the terminal or the order text is shown in rather than show something:
// C1 controls (the 8-bit forms of ESC sequences: CSI, OSC ...), the bidi embeddings and
// overrides, and the bidi isolates.
bool isSteeringCharacter(char32_t point) {
  return (point >= 0x80 && point <= 0x9f) || (point >= 0x202a && point <= 0x202e) ||
         (point >= 0x2066 && point <= 0x2069);
}

}  // namespace

std::string printableText(const std::string& text) {
  static constexpr char kReplacement[] = "\xef\xbf\xbd";  // U+FFFD
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c != 0x7f) out.push_back(text[i]);
      ++i;
      continue;
    }
    char32_t point = 0;
    const std::size_t length = utf8Sequence(text, i, point);
    if (length == 0) {
      // Not UTF-8. A raw 0x80..0x9F is a C1 control to a terminal in an 8-bit mode: dropped.
      if (c > 0x9f) out += kReplacement;
      ++i;
      continue;
    }
    if (!isSteeringCharacter(point)) out.append(text, i, length);
    i += length;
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
