// Places the body of a ranged answer at its own offsets in the download file, segment by
// segment, and moves each segment's DownloadedPos only once its bytes are in the file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "download/download_task.h"

// Where a ranged writer puts bytes: the download file (or a stand-in).
class PositionedSink {
 public:
  virtual ~PositionedSink() = default;
  // Writes all of data at offset; the number of bytes written (less on error). Called by
  // every worker at once, so an implementation must be safe for that.
  virtual std::size_t writeAt(const char* data, std::size_t size, std::int64_t offset) = 0;
};

// The adjacent segments one request writes through: indexes first..last of the file order.
// An idle worker may take the back of a run that has not been reached yet (the worker
// writing it then stops at the new end); once the request is over the run is closed and
// keeps its last end.
class TaskRun {
 public:
  void open(std::size_t first, std::size_t last);
  // Moves on to segment `index`; false when it is past the run's end.
  bool advanceTo(std::size_t index);
  // Segments of the run not started yet.
  std::size_t unstarted() const;
  // Cuts the back half of the unstarted segments off the run, when there are at least two:
  // true with their indexes.
  bool splitBack(std::size_t& first, std::size_t& last);
  // Ends the run; its first and last index from now on.
  void close();
  std::size_t first() const { return first_; }
  std::size_t last() const;

 private:
  mutable std::mutex mutex_;
  std::size_t first_ = 0;
  std::size_t current_ = 0;
  std::size_t last_ = 0;
  bool open_ = false;
};

// What one body is written through.
struct RangedWriteTarget {
  DownloadTask* task = nullptr;
  PositionedSink* file = nullptr;
  // Orders the updates of DownloadedPos ("mutex_for_downloadthread"). The writes go to
  // disjoint segments; the file itself serialises them where it has to (DownloadFile).
  std::mutex* writeMutex = nullptr;
  // Single-stream mode: a whole-file answer goes on through the following tasks (in file
  // order); bytes before a task's DownloadedPos are skipped.
  bool streamMode = false;
  const std::vector<DownloadTask*>* tasksInFileOrder = nullptr;
  std::size_t streamIndex = 0;  // position of `task` in tasksInFileOrder
  // A run of segments (tasksInFileOrder set): the body goes on through them to the run's end.
  TaskRun* run = nullptr;
};

// Received bytes are gathered into runs of up to `capacity` bytes and each run goes to the
// file in one positioned write: a TLS record at a time would cost one system call per 16 KiB
// and contend for the file's lock between the workers. A run is written when it is full, when
// the body leaves the segment or skips bytes, when it has waited longer than kMaxHold (a
// slow line still shows progress), and at the end of the transfer. A resume trusts only
// recorded positions, so it never relies on bytes that were still gathered.
class RangedWriter {
 public:
  // Measured on loopback downloads: 128 KiB runs took the fewest CPU seconds; runs of
  // 512 KiB cost more than writing each piece as it came (their copy into the page cache no
  // longer finds the bytes in the processor's cache).
  static constexpr std::size_t kDefaultCapacity = 128 * 1024;
  static constexpr std::chrono::milliseconds kMaxHold{250};

  explicit RangedWriter(std::size_t capacity = kDefaultCapacity);
  RangedWriter(const RangedWriter&) = delete;
  RangedWriter& operator=(const RangedWriter&) = delete;

  // Starts a body whose first byte belongs at `offset` of the file. Bytes still gathered
  // from an earlier body are dropped unrecorded: call flush first.
  void begin(const RangedWriteTarget& target, std::int64_t offset);
  // Takes body bytes; the number consumed. Fewer than `size` ends the transfer: the segment
  // (or, in stream mode, the file) is full, or the file refused bytes (fileFailed).
  std::size_t write(const char* data, std::size_t size);
  // Writes the gathered run and records it; false when the file refused bytes.
  bool flush();
  // Flushes a run that has waited longer than kMaxHold.
  bool flushIfStale();

  // The task the next body byte belongs to (moves on in stream mode).
  DownloadTask* task() const { return target_.task; }
  // File offset of the next body byte.
  std::int64_t nextOffset() const { return nextOffset_; }
  // Body bytes of the current body that are written and recorded.
  std::int64_t bytesWritten() const { return bytesWritten_; }
  // The file refused bytes (disk full, I/O error): nothing more is written.
  bool fileFailed() const { return fileFailed_; }
  // The body went on past the end of its run (another worker took the rest of it).
  bool reachedRunEnd() const { return reachedRunEnd_; }

 private:
  bool gather(const char* data, std::size_t size, std::int64_t offset);
  bool nextStreamTask();
  void record(std::int64_t writtenEnd);

  std::vector<char> buffer_;
  std::size_t capacity_;
  RangedWriteTarget target_;
  std::int64_t nextOffset_ = 0;
  std::int64_t runOffset_ = 0;  // file offset of buffer_[0]
  std::chrono::steady_clock::time_point runStarted_;
  std::int64_t bytesWritten_ = 0;
  bool fileFailed_ = false;
  bool reachedRunEnd_ = false;
};
