// One byte-range segment of a download and the result codes of the engine's set-up calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

enum errorcode : std::int32_t {
  ecSuccess = 1,
  ecContentLengthFailed = 6,
  ecFileOpenFailed = 7,
};

enum TaskState : std::int32_t {
  TaskNew = 0,
  TaskFinished = 1,
  TaskAttempted = 2,
  TaskRunning = 3,
};

inline constexpr std::int64_t SEGMENT_SIZE = 1048576;

// Largest remote file the engine accepts. It bounds the task count (and so memory and the
// task file) whatever a server or a task file claims.
inline constexpr std::int64_t kMaxContentLength = std::int64_t{64} << 30;
inline constexpr std::int64_t kMaxTaskCount = kMaxContentLength / SEGMENT_SIZE;

// Workers change DownloadedPos, TaskStatus and RequestTimes while the driver reads them, so
// those fields are atomic; the rest is fixed before the task is handed out.
struct DownloadTask {
  std::atomic<std::int32_t> TaskStatus{TaskNew};
  std::int32_t TaskId = 0;
  std::string RemotePath;
  std::string LocalPath;
  std::int64_t StartPos = 0;
  // Last byte of the segment; for the last segment of the file, the content length itself.
  std::int64_t EndPos = 0;
  std::atomic<std::int64_t> DownloadedPos{0};
  std::int64_t ContentLength = 0;
  std::atomic<std::int32_t> RequestTimes{0};

  bool isComplete() const { return DownloadedPos.load() == EndPos; }
  bool isLastSegment() const { return EndPos == ContentLength; }
  // One past the last byte this segment holds in the file.
  std::int64_t fileEnd() const { return isLastSegment() ? EndPos : EndPos + 1; }
};
