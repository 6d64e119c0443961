// A disk that refuses the download's bytes or their record (full, failing): the task file never
// claims bytes that may not be on disk, the earlier one stays, and the download ends
// incomplete (-1) instead of reporting success or retrying until the stall limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>

#include "download/download_impl.h"
#include "download/downloader.h"
#include "engine_test_support.h"

namespace {

using enginetest::freshLayout;
using enginetest::LogCapture;
using enginetest::quickLimits;
using enginetest::sizedResource;
using enginetest::taskFileText;
using testserver::Resource;
using testserver::TestServer;

constexpr std::int64_t kStoredLength = 5 * SEGMENT_SIZE + 777;

// Files of this process cannot grow beyond `limit` bytes while it lives: writes past it fail
// as on a full disk (EFBIG), for root too. The signal such a write raises is ignored.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t limit) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &savedAction_);
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    applied_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    sigaction(SIGXFSZ, &savedAction_, nullptr);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  bool applied() const { return applied_; }

 private:
  struct rlimit saved_ {};
  struct sigaction savedAction_ {};
  bool applied_ = false;
};

class StorageFailureTest : public enginetest::EngineTest {
 protected:
  // A download interrupted earlier: its last segment complete, the rest not begun.
  std::string prepareEarlierRun(const std::string& path, const std::string& url) {
    auto layout = freshLayout(kStoredLength);
    layout.back().downloaded = layout.back().end;
    layout.back().status = TaskFinished;
    const std::string earlier = taskFileText(kStoredLength, layout, url);
    enginetest::writeFile(path + ".xml", earlier);
    enginetest::writeFile(path, std::string(static_cast<std::size_t>(kStoredLength), 'x'));
    return earlier;
  }
};

TEST_F(StorageFailureTest, FailedFlushKeepsTheEarlierTaskFileAndEndsIncomplete) {
  TestServer server;
  server.setResource("/f", sizedResource(kStoredLength));
  const std::string path = local("flush.bin");
  const std::string earlier = prepareEarlierRun(path, server.url("/f"));
  const TransferLimits limits = quickLimits().transfer;
  LogCapture log;
  {
    CDownloader downloader(server.url("/f"), path, path + ".xml", 10, limits);
    ASSERT_EQ(downloader.downloadInit(""), ecSuccess);
    ASSERT_EQ(downloader.taskCount(), 5u);
    ASSERT_EQ(downloader.tasks().task(4)->TaskStatus.load(), TaskFinished)
        << "resumed from the earlier task file";
    int flushes = 0;
    // The disk reports an I/O error for the data written so far (EIO from fdatasync).
    downloader.tasks().setSaveBarrier([&flushes] {
      ++flushes;
      return false;
    });
    downloader.start();
    // The driver stops by itself: at the latest once every transfer has had its time.
    EXPECT_TRUE(downloader.waitForStopping(
        std::chrono::milliseconds(limits.transferConnectTimeoutMs + limits.transferTimeoutMs)));
    downloader.waitForDriver();
    EXPECT_TRUE(downloader.storageFailed());
    EXPECT_EQ(flushes, 1);  // no later save trusts a flush after a failed one
  }
  EXPECT_EQ(enginetest::readFile(path + ".xml"), earlier);
  EXPECT_EQ(log.count(" [Error]: download file not flushed to disk; task file kept as it was"), 1u);
}

TEST_F(StorageFailureTest, TaskFileThatCannotBeWrittenEndsTheDownloadIncomplete) {
  TestServer server;
  server.setResource("/f", sizedResource(kStoredLength));
  const std::string path = local("record.bin");
  // Something that is not a file stands where the task file goes (root cannot write over it
  // either).
  std::filesystem::create_directories(path + ".xml/occupied");
  LogCapture log;
  CDownLoadImpl engine(quickLimits());
  EXPECT_EQ(engine.SuperDownloadFile(server.url("/f"), path, ""), -1);
  EXPECT_TRUE(log.contains(" [Error]: task file not written: " + path + ".xml"));
  EXPECT_TRUE(std::filesystem::is_directory(path + ".xml/occupied"));
}

TEST_F(StorageFailureTest, DiskThatRefusesBytesEndsTheDownloadIncomplete) {
  TestServer server;
  server.setResource("/f", sizedResource(kStoredLength));
  const std::string path = local("full.bin");
  const DownloadLimits limits = quickLimits();
  int result = 0;
  {
    // The first segments fit, the later ones do not.
    ScopedFileSizeLimit limit(static_cast<rlim_t>(kStoredLength / 2));
    ASSERT_TRUE(limit.applied());
    CDownLoadImpl engine(limits);
    const auto started = std::chrono::steady_clock::now();
    result = engine.SuperDownloadFile(server.url("/f"), path, "");
    // Given up at once, not after the stall limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(limits.noProgressLimitMs));
  }
  EXPECT_EQ(result, -1);
  // Whatever the task file claims is in the file.
  CDownloadTaskManager saved("", "", path + ".xml");
  saved.readTaskFile();
  ASSERT_EQ(saved.taskCount(), 5u);
  const std::string data = enginetest::readFile(path);
  for (std::size_t i = 0; i < saved.taskCount(); ++i) {
    const DownloadTask* task = saved.task(i);
    const auto count = static_cast<std::size_t>(task->DownloadedPos.load() - task->StartPos);
    if (count == 0) continue;
    ASSERT_LE(task->StartPos + static_cast<std::int64_t>(count),
              static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(data.substr(static_cast<std::size_t>(task->StartPos), count),
              testserver::patternBytes(task->StartPos, count))
        << task->TaskId;
  }
}

}  // namespace
