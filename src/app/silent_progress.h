// The silent mode's progress on stderr: a redrawn bar with percent, speed and phase on a
// terminal, one plain line per 10 % otherwise (logs, pipes, CI).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "install/install_view.h"

namespace silent {

// "12.3 MB/s" style text for a rate in bytes per second.
std::string speedText(double bytesPerSecond);

// One bar line without the carriage return, e.g.
// "download [#########---------------------]  30%  12.3 MB/s".
std::string barLine(install::InstallPhase phase, double percent, double bytesPerSecond,
                    int barWidth);

// text without control characters (C0, DEL and the C1 range, also as raw bytes) and without
// the bidi overrides and isolates, other invalid UTF-8 turned into U+FFFD: lines may carry
// server texts, which must not move the cursor, retitle or reprogram the terminal, nor show
// text in another order than it has.
std::string printableText(const std::string& text);

class ProgressPrinter {
 public:
  using Clock = std::chrono::steady_clock;

  // out is where lines go; terminal chooses the redrawn bar.
  ProgressPrinter(std::FILE* out, bool terminal);

  void setPhase(install::InstallPhase phase);
  void setPercent(double percent);
  // Bytes of the current download so far; feeds the speed.
  void setDownloadedBytes(std::int64_t bytes);
  // A whole line of its own (a message, control characters removed); the bar is redrawn
  // below it.
  void printLine(const std::string& line);
  // Ends the bar's line (before the program ends or prints something else).
  void finish();

  // For tests: a clock of their own.
  void setClockForTest(Clock::time_point (*now)()) { now_ = now; }

 private:
  void drawLocked(bool force);
  double speedLocked() const;

  std::mutex mutex_;
  std::FILE* out_;
  bool terminal_;
  Clock::time_point (*now_)() = &Clock::now;
  install::InstallPhase phase_ = install::InstallPhase::download;
  double percent_ = 0.0;
  int lastTenth_ = -1;  // last 10 % step printed (plain mode)
  bool barShown_ = false;
  Clock::time_point lastDraw_{};
  struct Sample {
    Clock::time_point at;
    std::int64_t bytes;
  };
  std::deque<Sample> samples_;  // the last few seconds of download bytes
};

}  // namespace silent
