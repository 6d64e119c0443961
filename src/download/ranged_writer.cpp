#include "download/ranged_writer.h"

#include <algorithm>

namespace {

// The DownloadedPos a writer may record once the bytes before `written` are in the file. A
// segment other than the last counts complete (DownloadedPos == EndPos) only once its byte at
// EndPos is written, so one short of that it records EndPos - 1 and the next request fetches
// those two bytes again.
std::int64_t recordedPosition(const DownloadTask& task, std::int64_t written) {
  if (!task.isLastSegment()) {
    if (written >= task.EndPos + 1) return task.EndPos;
    if (written == task.EndPos) return task.EndPos - 1;
  }
  return std::min(written, task.EndPos);
}

}  // namespace

RangedWriter::RangedWriter(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void RangedWriter::begin(const RangedWriteTarget& target, std::int64_t offset) {
  target_ = target;
  nextOffset_ = offset;
  runOffset_ = offset;
  buffer_.clear();
  bytesWritten_ = 0;
  fileFailed_ = false;
  reachedRunEnd_ = false;
}

std::size_t RangedWriter::write(const char* data, std::size_t size) {
  if (target_.task == nullptr || target_.file == nullptr || fileFailed_) return 0;
  std::size_t consumed = 0;
  while (consumed < size) {
    const DownloadTask& task = *target_.task;
    const std::int64_t offset = nextOffset_;
    const auto remaining = static_cast<std::int64_t>(size - consumed);
    const std::int64_t downloaded = task.DownloadedPos.load();
    std::int64_t skip = 0;
    if (offset < task.StartPos) {
      skip = task.StartPos - offset;
    } else if (downloaded == task.EndPos && offset < task.fileEnd()) {
      skip = task.fileEnd() - offset;  // a complete segment is never rewritten
    } else if (offset < downloaded) {
      skip = downloaded - offset;  // already in the file
    }
    if (skip > 0) {
      // A run never spans a gap.
      if (!flush()) return 0;
      const std::int64_t n = std::min(skip, remaining);
      consumed += static_cast<std::size_t>(n);
      nextOffset_ += n;
      continue;
    }
    const std::int64_t room = task.fileEnd() - offset;
    if (room <= 0) {
      // This segment is full: a single stream goes on with the next one.
      if (!flush()) return 0;
      if (!nextStreamTask()) break;
      continue;
    }
    const auto n = static_cast<std::size_t>(std::min(room, remaining));
    if (!gather(data + consumed, n, offset)) return 0;
    consumed += n;
    nextOffset_ += static_cast<std::int64_t>(n);
  }
  if (!flushIfStale()) return 0;
  return consumed;
}

bool RangedWriter::gather(const char* data, std::size_t size, std::int64_t offset) {
  while (size > 0) {
    if (buffer_.empty()) {
      runOffset_ = offset;
      runStarted_ = std::chrono::steady_clock::now();
      if (size >= capacity_) {
        // A piece as large as a whole run goes to the file without a copy.
        const std::size_t done = target_.file->writeAt(data, size, offset);
        bytesWritten_ += static_cast<std::int64_t>(done);
        record(offset + static_cast<std::int64_t>(done));
        fileFailed_ = done != size;
        return !fileFailed_;
      }
      if (buffer_.capacity() < capacity_) buffer_.reserve(capacity_);
    }
    const std::size_t take = std::min(size, capacity_ - buffer_.size());
    buffer_.insert(buffer_.end(), data, data + take);
    data += take;
    size -= take;
    offset += static_cast<std::int64_t>(take);
    if (buffer_.size() == capacity_ && !flush()) return false;
  }
  return true;
}

bool RangedWriter::flush() {
  if (fileFailed_) return false;
  if (buffer_.empty()) return true;
  const std::size_t done = target_.file->writeAt(buffer_.data(), buffer_.size(), runOffset_);
  bytesWritten_ += static_cast<std::int64_t>(done);
  record(runOffset_ + static_cast<std::int64_t>(done));
  fileFailed_ = done != buffer_.size();
  runOffset_ += static_cast<std::int64_t>(buffer_.size());
  buffer_.clear();
  return !fileFailed_;
}

bool RangedWriter::flushIfStale() {
  if (!buffer_.empty() && std::chrono::steady_clock::now() - runStarted_ >= kMaxHold) {
    return flush();
  }
  return !fileFailed_;
}

bool RangedWriter::nextStreamTask() {
  const auto* order = target_.tasksInFileOrder;
  if (order == nullptr || target_.streamIndex + 1 >= order->size()) return false;
  if (target_.run != nullptr) {
    if (!target_.run->advanceTo(target_.streamIndex + 1)) {
      reachedRunEnd_ = true;
      return false;
    }
  } else if (!target_.streamMode) {
    return false;
  }
  ++target_.streamIndex;
  target_.task = (*order)[target_.streamIndex];
  return true;
}

void RangedWriter::record(std::int64_t writtenEnd) {
  DownloadTask& task = *target_.task;
  const std::int64_t recorded = recordedPosition(task, writtenEnd);
  std::unique_lock<std::mutex> lock;
  if (target_.writeMutex != nullptr) lock = std::unique_lock<std::mutex>(*target_.writeMutex);
  if (recorded > task.DownloadedPos.load()) task.DownloadedPos = recorded;
}

void TaskRun::open(std::size_t first, std::size_t last) {
  std::lock_guard<std::mutex> lock(mutex_);
  first_ = first;
  current_ = first;
  last_ = std::max(first, last);
  open_ = true;
}

bool TaskRun::advanceTo(std::size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_ || index > last_) return false;
  current_ = std::max(current_, index);
  return true;
}

std::size_t TaskRun::unstarted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_ ? last_ - current_ : 0;
}

bool TaskRun::splitBack(std::size_t& first, std::size_t& last) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return false;
  const std::size_t unstarted = last_ - current_;
  if (unstarted < 2) return false;
  // The taker gets the larger half: the owner still has the segment it is writing.
  const std::size_t taken = (unstarted + 1) / 2;
  last = last_;
  first = last_ - taken + 1;
  last_ = first - 1;
  return true;
}

void TaskRun::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
}

std::size_t TaskRun::last() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_;
}
