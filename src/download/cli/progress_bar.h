// The download progress of webinstaller-fetch: a bar redrawn in place on a terminal, plain
// lines otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

class ProgressBar {
 public:
  ProgressBar(std::FILE* out, bool terminal);

  // Called with every progress sample; draws at a bounded rate.
  void update(std::int64_t downloaded, std::int64_t total);
  // Draws the last state and ends the line.
  void finish();

  // "12.3 MB/s", "0:42" and the bar line itself (exposed for tests).
  static std::string formatSpeed(double bytesPerSecond);
  static std::string formatDuration(double seconds);
  static std::string barLine(std::int64_t downloaded, std::int64_t total, double bytesPerSecond,
                             int width);

 private:
  using Clock = std::chrono::steady_clock;
  double currentSpeed() const;
  void draw(bool force);

  std::FILE* out_;
  bool terminal_;
  std::int64_t downloaded_ = 0;
  std::int64_t total_ = 0;
  std::deque<std::pair<Clock::time_point, std::int64_t>> window_;
  Clock::time_point lastDraw_{};
  int lastPlainStep_ = -1;
  bool drewSomething_ = false;
};
