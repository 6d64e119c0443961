// The ranged writer on its own: where received bytes land, how they are gathered into larger
// writes, and that DownloadedPos never runs ahead of the bytes in the file.
#include "download/ranged_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t kFileLength = 3 * SEGMENT_SIZE + 1000;

// A file in memory that counts its writes and, when told, refuses bytes from some point on
// (a disk that fills up).
class MemorySink : public PositionedSink {
 public:
  explicit MemorySink(std::int64_t length) : bytes(static_cast<std::size_t>(length), 'x') {}
  std::size_t writeAt(const char* data, std::size_t size, std::int64_t offset) override {
    ++writes;
    std::size_t allowed = size;
    if (acceptedBytes >= 0) {
      allowed = static_cast<std::size_t>(std::min<std::int64_t>(acceptedBytes, size));
      acceptedBytes -= static_cast<std::int64_t>(allowed);
    }
    bytes.replace(static_cast<std::size_t>(offset), allowed, data, allowed);
    return allowed;
  }
  std::string bytes;
  int writes = 0;
  std::int64_t acceptedBytes = -1;  // -1: no limit
};

void setSegment(DownloadTask& task, int id) {
  const std::int64_t count = kFileLength / SEGMENT_SIZE;
  task.TaskId = id;
  task.StartPos = (id - 1) * SEGMENT_SIZE;
  task.EndPos = id == count ? kFileLength : id * SEGMENT_SIZE - 1;
  task.DownloadedPos = task.StartPos;
  task.ContentLength = kFileLength;
}

// Bytes that differ from offset to offset, so that a misplaced byte shows.
std::string pattern(std::int64_t offset, std::size_t count) {
  std::string text(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    text[i] = static_cast<char>('a' + (static_cast<std::int64_t>(i) + offset) % 23);
  }
  return text;
}

// Feeds bytes [from, from + count) of the pattern in chunks, as libcurl would; the number
// consumed.
std::size_t feed(RangedWriter& writer, std::int64_t from, std::size_t count, std::size_t chunk) {
  const std::string data = pattern(from, count);
  std::size_t consumed = 0;
  for (std::size_t at = 0; at < count; at += chunk) {
    const std::size_t n = std::min(chunk, count - at);
    const std::size_t took = writer.write(data.data() + at, n);
    consumed += took;
    if (took != n) break;
  }
  return consumed;
}

class RangedWriterTest : public ::testing::Test {
 protected:
  RangedWriteTarget target(DownloadTask& task) {
    RangedWriteTarget t;
    t.task = &task;
    t.file = &sink_;
    t.writeMutex = &mutex_;
    return t;
  }
  std::string fileBytes(std::int64_t offset, std::int64_t count) const {
    return sink_.bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
  }

  MemorySink sink_{kFileLength};
  std::mutex mutex_;
};

TEST_F(RangedWriterTest, TlsSizedPiecesBecomeFewLargeWrites) {
  // Middle and last segment: the last one ends at the content length itself.
  for (const int id : {2, 3}) {
    SCOPED_TRACE(id);
    sink_ = MemorySink(kFileLength);
    DownloadTask task;
    setSegment(task, id);
    const std::int64_t bytes = task.fileEnd() - task.StartPos;
    RangedWriter writer(256 * 1024);
    writer.begin(target(task), task.StartPos);
    EXPECT_EQ(feed(writer, task.StartPos, static_cast<std::size_t>(bytes), 16 * 1024),
              static_cast<std::size_t>(bytes));
    writer.flush();
    EXPECT_TRUE(task.isComplete());
    EXPECT_EQ(writer.bytesWritten(), bytes);
    EXPECT_EQ(fileBytes(task.StartPos, bytes),
              pattern(task.StartPos, static_cast<std::size_t>(bytes)));
    // One write per 256 KiB instead of one per 16 KiB piece.
    EXPECT_EQ(sink_.writes, static_cast<int>((bytes + 256 * 1024 - 1) / (256 * 1024)));
    EXPECT_EQ(fileBytes(task.StartPos - 1, 1), "x");  // nothing before the segment
  }
}

TEST_F(RangedWriterTest, DownloadedPosMovesOnlyOnceTheBytesAreWritten) {
  DownloadTask task;
  setSegment(task, 1);
  RangedWriter writer(64 * 1024);
  writer.begin(target(task), 0);
  ASSERT_EQ(feed(writer, 0, 1000, 1000), 1000u);
  // Gathered, not yet in the file: a resume must not trust these bytes.
  EXPECT_EQ(task.DownloadedPos.load(), 0);
  EXPECT_EQ(sink_.writes, 0);
  EXPECT_TRUE(writer.flush());
  EXPECT_EQ(task.DownloadedPos.load(), 1000);
  EXPECT_EQ(fileBytes(0, 1000), pattern(0, 1000));
  // A full run is written at once.
  ASSERT_EQ(feed(writer, 1000, 64 * 1024, 4096), 64u * 1024);
  EXPECT_EQ(task.DownloadedPos.load(), 1000 + 64 * 1024);
}

TEST_F(RangedWriterTest, WaitingBytesAreWrittenAfterTheHoldTime) {
  DownloadTask task;
  setSegment(task, 1);
  RangedWriter writer;
  writer.begin(target(task), 0);
  ASSERT_EQ(feed(writer, 0, 100, 100), 100u);
  EXPECT_TRUE(writer.flushIfStale());
  EXPECT_EQ(task.DownloadedPos.load(), 0);  // too fresh
  std::this_thread::sleep_for(RangedWriter::kMaxHold + RangedWriter::kMaxHold / 5);
  EXPECT_TRUE(writer.flushIfStale());
  EXPECT_EQ(task.DownloadedPos.load(), 100);
}

TEST_F(RangedWriterTest, SegmentEndsWhereItEnds) {
  struct Case {
    const char* name;
    int id;
    std::int64_t fromEnd;  // first byte sent: EndPos - fromEnd
    std::size_t sent;
    std::size_t consumed;
    std::int64_t recordedFromEnd;  // DownloadedPos afterwards: EndPos - this
  } cases[] = {
      // 200 bytes when 150 are missing: 151 taken (up to and with EndPos), the rest refused.
      {"excess cut at EndPos", 2, 150, 200, 151, 0},
      // The byte at EndPos is still missing: not complete, and the next request fetches the
      // last two bytes again.
      {"one byte short", 2, 150, 150, 150, 1},
      // The last segment's EndPos is the content length: its final byte completes it.
      {"last segment", 3, 150, 150, 150, 0},
      {"last segment, excess", 3, 150, 400, 150, 0},
  };
  for (const auto& c : cases) {
    DownloadTask task;
    setSegment(task, c.id);
    task.DownloadedPos = task.EndPos - c.fromEnd;
    RangedWriter writer;
    writer.begin(target(task), task.DownloadedPos.load());
    EXPECT_EQ(feed(writer, task.DownloadedPos.load(), c.sent, c.sent), c.consumed) << c.name;
    writer.flush();
    EXPECT_EQ(task.DownloadedPos.load(), task.EndPos - c.recordedFromEnd) << c.name;
    EXPECT_EQ(task.isComplete(), c.recordedFromEnd == 0) << c.name;
  }
  EXPECT_EQ(fileBytes(2 * SEGMENT_SIZE, 1), "x");  // the byte after segment 2 was not touched
}

TEST_F(RangedWriterTest, StreamSkipsWhatIsThereAndGoesOnThroughTheSegments) {
  DownloadTask tasks[3];
  std::vector<DownloadTask*> order;
  for (int id = 1; id <= 3; ++id) {
    setSegment(tasks[id - 1], id);
    order.push_back(&tasks[id - 1]);
  }
  tasks[0].DownloadedPos = 4096;             // half there
  tasks[1].DownloadedPos = tasks[1].EndPos;  // complete: never rewritten
  RangedWriteTarget t = target(tasks[0]);
  t.streamMode = true;
  t.tasksInFileOrder = &order;
  RangedWriter writer(300 * 1000);
  writer.begin(t, 0);  // a whole-file answer starts at byte 0
  EXPECT_EQ(feed(writer, 0, static_cast<std::size_t>(kFileLength), 16 * 1024),
            static_cast<std::size_t>(kFileLength));
  writer.flush();
  for (const auto& task : tasks) EXPECT_TRUE(task.isComplete()) << task.TaskId;
  EXPECT_EQ(writer.task(), &tasks[2]);
  EXPECT_EQ(fileBytes(0, 4096), std::string(4096, 'x'));  // already there: skipped
  EXPECT_EQ(fileBytes(4096, SEGMENT_SIZE - 4096), pattern(4096, SEGMENT_SIZE - 4096));
  EXPECT_EQ(fileBytes(SEGMENT_SIZE, SEGMENT_SIZE), std::string(SEGMENT_SIZE, 'x'));
  EXPECT_EQ(fileBytes(2 * SEGMENT_SIZE, SEGMENT_SIZE + 1000),
            pattern(2 * SEGMENT_SIZE, SEGMENT_SIZE + 1000));
  EXPECT_EQ(writer.bytesWritten(), kFileLength - 4096 - SEGMENT_SIZE);
}

// A run writes through its segments and stops at its end, also when the end moved while
// the body was coming in (another worker took the back of the run).
TEST_F(RangedWriterTest, RunWritesThroughItsSegmentsAndStopsAtItsEnd) {
  struct Case {
    const char* name;
    bool cutAfterFirstSegment;
    std::size_t expectedConsumed;
  };
  const Case cases[] = {
      {"whole run", false, static_cast<std::size_t>(kFileLength)},
      {"back taken while the first segment comes in", true, 2 * SEGMENT_SIZE},
  };
  for (const auto& c : cases) {
    sink_ = MemorySink(kFileLength);
    DownloadTask tasks[3];
    std::vector<DownloadTask*> order;
    for (int id = 1; id <= 3; ++id) {
      setSegment(tasks[id - 1], id);
      order.push_back(&tasks[id - 1]);
    }
    TaskRun run;
    run.open(0, 2);
    RangedWriteTarget t = target(tasks[0]);
    t.tasksInFileOrder = &order;
    t.run = &run;
    RangedWriter writer;
    writer.begin(t, 0);
    std::size_t consumed = feed(writer, 0, SEGMENT_SIZE / 2, 16 * 1024);
    std::size_t first = 0;
    std::size_t last = 0;
    if (c.cutAfterFirstSegment) {
      // Two segments not reached yet: the taker gets the larger half (one of two).
      ASSERT_TRUE(run.splitBack(first, last)) << c.name;
      EXPECT_EQ(first, 2u) << c.name;
      EXPECT_EQ(last, 2u) << c.name;
      EXPECT_EQ(run.last(), 1u) << c.name;
    }
    consumed +=
        feed(writer, SEGMENT_SIZE / 2, static_cast<std::size_t>(kFileLength) - consumed, 16 * 1024);
    writer.flush();
    run.close();
    EXPECT_EQ(consumed, c.expectedConsumed) << c.name;
    EXPECT_EQ(writer.reachedRunEnd(), c.cutAfterFirstSegment) << c.name;
    EXPECT_TRUE(tasks[0].isComplete() && tasks[1].isComplete()) << c.name;
    EXPECT_EQ(tasks[2].isComplete(), !c.cutAfterFirstSegment) << c.name;
    if (c.cutAfterFirstSegment) {
      // Not one byte of the taken segment was written or recorded by this run.
      EXPECT_EQ(tasks[2].DownloadedPos.load(), tasks[2].StartPos) << c.name;
      EXPECT_EQ(fileBytes(2 * SEGMENT_SIZE, 16), std::string(16, 'x')) << c.name;
    }
    EXPECT_EQ(fileBytes(0, 2 * SEGMENT_SIZE), pattern(0, 2 * SEGMENT_SIZE)) << c.name;
    // A closed run gives nothing away.
    EXPECT_FALSE(run.splitBack(first, last)) << c.name;
  }
}

TEST_F(RangedWriterTest, RefusedBytesAreNeverRecorded) {
  // The disk takes 100000 bytes, then no more: in the middle of a gathered run.
  DownloadTask task;
  setSegment(task, 2);
  sink_.acceptedBytes = 100000;
  RangedWriter writer(64 * 1024);
  writer.begin(target(task), task.StartPos);
  const std::size_t consumed = feed(writer, task.StartPos, 200000, 16 * 1024);
  EXPECT_LT(consumed, 200000u);  // the transfer is told to stop
  EXPECT_TRUE(writer.fileFailed());
  EXPECT_FALSE(writer.flush());
  EXPECT_EQ(task.DownloadedPos.load(), task.StartPos + 100000);
  EXPECT_EQ(writer.bytesWritten(), 100000);
  EXPECT_EQ(writer.write("more", 4), 0u);  // nothing more is taken
  EXPECT_EQ(task.DownloadedPos.load(), task.StartPos + 100000);
}

}  // namespace
