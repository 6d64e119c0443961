// The task lists and the task file: hand-out order, requeueing, progress sums, the file's
// shape, its round trip and hostile contents.
#include <gtest/gtest.h>

#include "download/retry_backoff.h"
#include "download/task_manager.h"
#include "engine_test_support.h"

namespace {

using enginetest::freshLayout;
using enginetest::taskFileText;

// Ids count from 1 and the end is inclusive: with 1 MiB segments, id 2 covers bytes 1048576 to
// 2097151. A finished task has DownloadedPos equal to EndPos, not one past it, while a task of any
// other status starts with nothing downloaded.
std::unique_ptr<DownloadTask> makeTask(int id, int status = TaskNew) {
  auto task = std::make_unique<DownloadTask>();
  task->TaskId = id;
  task->StartPos = (id - 1) * SEGMENT_SIZE;
  task->EndPos = id * SEGMENT_SIZE - 1;
  task->DownloadedPos = status == TaskFinished ? task->EndPos : task->StartPos;
  task->TaskStatus = status;
  return task;
}

// Follows tasks between the pending and the taken list. addTask chooses the list by status,
// fetchTask moves a task to taken and marks it running, and requeueTasks brings back the ones
// whose attempt ended unfinished.
TEST(TaskManagerTest, HandsOutFromTheBackAndRequeuesReturnedTasks) {
  CTaskManager manager;
  EXPECT_FALSE(manager.addTask(nullptr));
  EXPECT_FALSE(manager.pushPending(nullptr));
  EXPECT_FALSE(manager.pushTaken(nullptr));
  for (int id = 1; id <= 3; ++id) manager.addTask(makeTask(id));
  // A task that is already finished goes straight to the taken list, so fetchTask cannot hand it
  // out. That gives the counts of 3 and 1 below.
  manager.addTask(makeTask(4, TaskFinished));
  EXPECT_EQ(manager.pendingCount(), 3u);
  EXPECT_EQ(manager.takenCount(), 1u);

  DownloadTask* first = manager.fetchTask();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->TaskId, 3);
  EXPECT_EQ(first->TaskStatus.load(), TaskRunning);
  DownloadTask* second = manager.fetchTask();
  EXPECT_EQ(second->TaskId, 2);

  // Running tasks stay taken; an attempted one goes back and is handed out next.
  first->TaskStatus = TaskAttempted;
  // Pending now holds task 1, which was not handed out yet, and task 3 behind it. Task 2 is still
  // running; requeueing it would let two workers fetch the same range.
  manager.requeueTasks();
  EXPECT_EQ(manager.pendingCount(), 2u);
  // The comparison is by pointer: the same object moves between the lists, so a worker's pointer
  // stays valid across a requeue.
  EXPECT_EQ(manager.fetchTask(), first);
  EXPECT_TRUE(manager.hasUnfinishedTasks());

  first->TaskStatus = TaskFinished;
  second->TaskStatus = TaskFinished;
  // Task 1 is the last one pending, so this fetch cannot return null, and the next one must.
  manager.fetchTask()->TaskStatus = TaskFinished;
  EXPECT_EQ(manager.fetchTask(), nullptr);
  manager.requeueTasks();
  EXPECT_EQ(manager.pendingCount(), 0u);  // finished tasks are not handed out again
  EXPECT_FALSE(manager.hasUnfinishedTasks());
  EXPECT_TRUE(manager.allTasksFinished());
  manager.clearTasks();
  EXPECT_EQ(manager.taskCount(), 0u);
  // With no tasks at all the answer is also "finished", so a caller has to look at taskCount as
  // well before it takes this as a completed download.
  EXPECT_TRUE(manager.allTasksFinished());
}

// The sum adds one for each task on top of DownloadedPos minus StartPos. Three untouched tasks
// therefore report 3, and the finished file of 3145733 bytes reports 3145734. Treat the figure as
// progress, not as an exact byte count.
TEST(TaskManagerTest, DownloadedBytesCountsOneExtraPerTask) {
  CDownloadTaskManager manager("http://127.0.0.1:1/f", "f", "f.xml");
  const std::int64_t length = 3 * SEGMENT_SIZE + 5;
  ASSERT_TRUE(manager.readTaskFileText(taskFileText(length, freshLayout(length), "u")));
  EXPECT_EQ(manager.downloadedBytes(), 3);
  for (std::size_t i = 0; i < manager.taskCount(); ++i) {
    manager.task(i)->DownloadedPos = manager.task(i)->EndPos;
  }
  EXPECT_EQ(manager.downloadedBytes(), length + 1);
}

TEST(TaskFileTest, SavedFileHasTheRecordShapeAndRoundTrips) {
  testsupport::TempDir folder;
  const std::string path = folder.path() + "/setup.exe.xml";
  CDownloadTaskManager writer("http://127.0.0.1:1/f", "setup.exe", path);
  // Two and a half segments give two tasks, not three: the remainder joins the last full segment.
  // The ampersand in the URL below checks escaping on save and unescaping on load.
  const std::int64_t length = 2 * SEGMENT_SIZE + SEGMENT_SIZE / 2;
  ASSERT_TRUE(writer.readTaskFileText(taskFileText(length, freshLayout(length), "http://h/a&b")));
  // One task is left partway and the other finished, so that the reader has to restore both states
  // and sort them into different lists.
  writer.task(0)->DownloadedPos = 4096;
  writer.task(1)->TaskStatus = TaskFinished;
  writer.task(1)->DownloadedPos = writer.task(1)->EndPos;
  writer.task(1)->RequestTimes = 3;
  EXPECT_EQ(writer.addDownloadTime(1234), 1234);
  EXPECT_TRUE(writer.saveTaskFile());

  const std::string text = enginetest::readFile(path);
  EXPECT_EQ(text, writer.taskFileText());
  // rfind with position 0 can match at the very start only, so this is a prefix check. It also
  // fixes that an empty validator leaves no attribute on the root element.
  EXPECT_EQ(text.rfind("<TaskInfo>\n    <TasksCount>2</TasksCount>\n    <ContentLength>", 0), 0u)
      << text;
  EXPECT_EQ(text.find("<?xml"), std::string::npos);
  EXPECT_NE(text.find("<RemotePath>http://h/a&amp;b</RemotePath>"), std::string::npos);
  const std::string order[] = {"<StartPos>",  "<EndPos>",     "<DownloadedPos>", "<RemotePath>",
                               "<LocalPath>", "<TaskStatus>", "<TaskId>",        "<RequestTimes>"};
  // Each search starts where the previous element was found, so an element has to come after its
  // predecessor to match.
  std::size_t at = 0;
  for (const auto& element : order) {
    const std::size_t next = text.find(element, at);
    ASSERT_NE(next, std::string::npos) << element;
    at = next;
  }

  CDownloadTaskManager reader("http://127.0.0.1:1/f", "setup.exe", path);
  EXPECT_TRUE(reader.taskFileExists());
  reader.readTaskFile();
  ASSERT_EQ(reader.taskCount(), 2u);
  EXPECT_EQ(reader.contentLength(), length);
  EXPECT_EQ(reader.downloadTime(), 1234);
  EXPECT_EQ(reader.task(0)->DownloadedPos.load(), 4096);
  EXPECT_EQ(reader.task(1)->TaskStatus.load(), TaskFinished);
  EXPECT_EQ(reader.task(1)->RequestTimes.load(), 0);  // counts start afresh
  EXPECT_EQ(reader.task(1)->ContentLength, length);
  EXPECT_EQ(reader.task(0)->RemotePath, "http://h/a&b");
  EXPECT_EQ(reader.pendingCount(), 1u);
  EXPECT_EQ(reader.takenCount(), 1u);
}

TEST(TaskFileTest, ValidatorIsARootAttributeAndOlderFilesReadWithout) {
  const std::int64_t length = 2 * SEGMENT_SIZE;
  CDownloadTaskManager writer("u", "l", "");
  ASSERT_TRUE(writer.readTaskFileText(taskFileText(length, freshLayout(length), "u")));
  EXPECT_EQ(writer.validator(), "");  // a file of an earlier version
  // The quotes belong to the value, as in an ETag header. They are written as &quot; inside the
  // attribute and must come back unchanged.
  writer.setValidator("\"build-7\"");
  const std::string text = writer.taskFileText();
  EXPECT_EQ(text.rfind("<TaskInfo Validator=\"&quot;build-7&quot;\">\n    <TasksCount>", 0), 0u)
      << text;

  CDownloadTaskManager reader("u", "l", "");
  ASSERT_TRUE(reader.readTaskFileText(text));
  EXPECT_EQ(reader.validator(), "\"build-7\"");
  EXPECT_EQ(reader.taskCount(), 2u);
  // A value longer than any header line of ours is not trusted.
  CDownloadTaskManager hostile("u", "l", "");
  // With its quotes the value is 602 characters long. Reading still succeeds and the validator is
  // left empty, as for a file that has none.
  ASSERT_TRUE(hostile.readTaskFileText(
      taskFileText(length, freshLayout(length), "u", -1, "\"" + std::string(600, 'a') + "\"")));
  EXPECT_EQ(hostile.validator(), "");
}

TEST(TaskFileTest, SnapshotIsTakenBeforeTheFlushAndWrittenAtomically) {
  testsupport::TempDir folder;
  const std::string path = folder.path() + "/f.xml";
  CDownloadTaskManager manager("u", "f", path);
  ASSERT_TRUE(
      manager.readTaskFileText(taskFileText(SEGMENT_SIZE * 2, freshLayout(SEGMENT_SIZE * 2), "u")));
  int flushes = 0;
  // The barrier runs inside saveTaskFile, after the positions are copied and before the file is
  // written. Were they copied after the flush, the file could claim bytes not yet on disk, and a
  // resume after a crash would skip them. Here memory says 777 but the file must say 0.
  manager.setSaveBarrier([&] {
    ++flushes;
    // Bytes that arrive during the flush are not claimed by this save.
    manager.task(0)->DownloadedPos = 777;
    return true;
  });
  EXPECT_TRUE(manager.saveTaskFile());
  EXPECT_EQ(flushes, 1);
  CDownloadTaskManager reader("u", "f", path);
  reader.readTaskFile();
  ASSERT_EQ(reader.taskCount(), 2u);
  EXPECT_EQ(reader.task(0)->DownloadedPos.load(), 0);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u);  // no temporary file left beside it
}

TEST(TaskFileTest, ReadingToleratesUnknownAndMissingParts) {
  CDownloadTaskManager manager("u", "f", "f.xml");
  const std::string text =
      "<Anything><Extra>1</Extra><ContentLength>2097152</ContentLength>"
      "<Task><StartPos>0</StartPos><EndPos>1048575</EndPos><DownloadedPos>10</DownloadedPos>"
      "<TaskStatus>3</TaskStatus><TaskId>1</TaskId><Bogus/><RequestTimes>9</RequestTimes></Task>"
      "<Task><StartPos>1048576</StartPos><EndPos>x</EndPos><TaskId>2</TaskId></Task>"
      "</Anything>";
  // The root's name does not matter and unknown elements are skipped. The second task is kept
  // although its end is unreadable, so its EndPos of 0 lies below the StartPos in the text:
  // reading alone does not guarantee an ordered range.
  ASSERT_TRUE(manager.readTaskFileText(text));
  ASSERT_EQ(manager.taskCount(), 2u);
  EXPECT_EQ(manager.task(0)->DownloadedPos.load(), 10);
  EXPECT_EQ(manager.task(0)->RequestTimes.load(), 0);
  EXPECT_EQ(manager.task(1)->EndPos, 0);  // not a number: left as it was
  EXPECT_EQ(manager.task(1)->RemotePath, "");
  EXPECT_EQ(manager.pendingCount(), 2u);  // status 3 from an interrupted run is pending
}

TEST(TaskFileTest, BrokenOrHugeFilesYieldNoTasks) {
  const std::string valid = taskFileText(SEGMENT_SIZE, freshLayout(SEGMENT_SIZE), "u");
  std::string tooMany = "<TaskInfo>";
  // The loop includes kMaxTaskCount itself, which makes one task too many. Such a file is refused
  // as a whole, not cut down to the limit.
  for (std::int64_t i = 0; i <= kMaxTaskCount; ++i) tooMany += "<Task/>";
  tooMany += "</TaskInfo>";
  const std::string cases[] = {"", "not xml at all", valid.substr(0, valid.size() / 2),
                               "<?xml version=\"1.0\"?>", tooMany};
  for (const auto& text : cases) {
    CDownloadTaskManager manager("u", "f", "f.xml");
    // The return value is left open here; what counts is that no half-read task remains, even when
    // the text breaks off in the middle.
    manager.readTaskFileText(text);
    EXPECT_EQ(manager.taskCount(), 0u) << text.substr(0, 60);
  }
}

TEST(TaskFileTest, MissingFileIsNotThere) {
  testsupport::TempDir folder;
  CDownloadTaskManager manager("u", "f", folder.path() + "/none.xml");
  EXPECT_FALSE(manager.taskFileExists());
  // Reading a missing file leaves the manager empty, and readTaskFile itself returns no error, so
  // the task count is what tells a caller to start afresh.
  manager.readTaskFile();
  EXPECT_EQ(manager.taskCount(), 0u);
  EXPECT_EQ(manager.contentLength(), 0);
}

TEST(TaskFileTest, FailedSaveKeepsThePreviousFileForGood) {
  testsupport::TempDir folder;
  const std::string path = folder.path() + "/f.xml";
  CDownloadTaskManager manager("u", "f", path);
  const std::int64_t length = 2 * SEGMENT_SIZE;
  ASSERT_TRUE(manager.readTaskFileText(taskFileText(length, freshLayout(length), "u")));
  bool diskHealthy = true;
  int flushes = 0;
  manager.setSaveBarrier([&] {
    ++flushes;
    return diskHealthy;
  });
  EXPECT_TRUE(manager.saveTaskFile());
  const std::string saved = enginetest::readFile(path);
  EXPECT_FALSE(manager.saveFailed());

  // The position changes so that a file written by mistake would differ from the saved text;
  // otherwise the comparisons below would prove nothing.
  manager.task(0)->DownloadedPos = 5000;
  diskHealthy = false;  // the flush reports an I/O error
  EXPECT_FALSE(manager.saveTaskFile());
  EXPECT_TRUE(manager.saveFailed());
  EXPECT_EQ(enginetest::readFile(path), saved);
  // A flush that works again does not prove that the bytes of the failed one are on disk.
  diskHealthy = true;
  // The failure is remembered: this save gives up before calling the barrier, which is why the
  // flush count stays at 2.
  EXPECT_FALSE(manager.saveTaskFile());
  EXPECT_EQ(flushes, 2);
  EXPECT_EQ(enginetest::readFile(path), saved);
}

}  // namespace

namespace {

TEST(RetryBackoffTest, DoublesFrom100MsTo2sWithJitterAndStartsAgainAfterSuccess) {
  RetryBackoff backoff(12345);
  const long steps[] = {100, 200, 400, 800, 1600, 2000, 2000, 2000};
  for (const long step : steps) {
    // The step is read first because nextDelay moves it on. Each delay lies between half the step
    // and the full step, for example 200 to 400 ms at step 400. Doubling 1600 would give 3200, so
    // the cap holds it at 2000.
    EXPECT_EQ(backoff.currentStep().count(), step);
    const long delay = backoff.nextDelay().count();
    EXPECT_GE(delay, step / 2) << step;
    EXPECT_LE(delay, step) << step;
  }
  backoff.reset();
  EXPECT_EQ(backoff.currentStep().count(), 100);
  // Jitter: clients that failed together do not all come back together.
  RetryBackoff other(54321);
  long same = 0;
  for (int i = 0; i < 20; ++i) {
    backoff.reset();
    other.reset();
    // Five delays use up the steps 100 to 1600, so the sixth, compared below, is drawn at the 2000
    // ms cap, where the range is widest. Single matches may happen by chance; the test fails only
    // if all 20 rounds match.
    for (int k = 0; k < 5; ++k) backoff.nextDelay(), other.nextDelay();
    if (backoff.nextDelay() == other.nextDelay()) ++same;
  }
  EXPECT_LT(same, 20);
}

}  // namespace
