// Learning the remote length, cutting the file into segments, and resuming from the task
// file when it still describes the remote file.
#include <cstdio>
#include <string_view>

#include "download/download_events.h"
#include "download/header_text.h"
#include "download/libcurl_tool.h"
#include "download/task_manager.h"
#include "log/log.h"
#include "net/base_options.h"
#include "platform/clock.h"

namespace {

constexpr int kMaxRedirectHops = 5;
constexpr std::size_t kProbeTextLimit = 64 * 1024;

// "CF-Cache-Status" and "CF-RAY" of a content delivery node: status keeps its leading blank,
// the node is what follows the first "-" of the ray id.
void reportCdnStatus(std::string_view text) {
  const auto statusValue = headertext::headerValue(text, "CF-Cache-Status");
  const auto rayValue = headertext::headerValue(text, "CF-RAY");
  // Both headers are needed, as the report pairs the two values.
  if (!statusValue || !rayValue) return;
  const std::size_t statusStart = headertext::headerLineStart(text, "CF-Cache-Status");
  // sizeof counts the terminating null, which here stands for the colon: 15 letters plus 1 skips
  // 16 characters and leaves the blank after the colon. "CF-Cache-Status: HIT" with "CF-RAY:
  // abc-FRA" gives the label "FRA/ HIT".
  std::string_view statusLine = text.substr(statusStart + sizeof("CF-Cache-Status"));
  statusLine = statusLine.substr(0, statusLine.find_first_of("\r\n"));
  const std::size_t rayStart = headertext::headerLineStart(text, "CF-RAY");
  std::string_view rayLine = text.substr(rayStart + sizeof("CF-RAY"));
  rayLine = rayLine.substr(0, rayLine.find_first_of("\r\n"));
  const std::size_t dash = rayLine.find('-');
  if (dash == std::string_view::npos) return;
  const std::string status(statusLine);
  const std::string node(rayLine.substr(dash + 1));
  WLOG << " Cdn result: " << status << ", " << node;
  const std::string label = node + "/" + status;
  reportDownloadEvent("Download", "3.CDNStatus", label);
}

// Tells a response that names no length from one whose length is unusable; getContentLength logs
// only the second kind.
bool announcesLength(const headertext::ResponseBlock& block) {
  return headertext::headerValue(block.text, "Content-Range") ||
         headertext::headerValue(block.text, "Content-Length");
}

// Length announced by a successful final response; 0 when none is usable.
std::int64_t lengthOf(const headertext::ResponseBlock& block) {
  // Error pages and redirects can carry a Content-Length too, but it is the size of their own
  // body.
  if (block.statusCode < 200 || block.statusCode > 299) return 0;
  // Content-Range goes first because the Content-Length of a partial response covers only the part
  // sent. "bytes 0-0/5000" yields 5000 from behind the slash. A range without a slash gives 0,
  // with no fall back to Content-Length.
  if (const auto range = headertext::headerValue(block.text, "Content-Range")) {
    const std::size_t slash = range->find('/');
    if (slash == std::string_view::npos) return 0;
    return headertext::parseLength(range->substr(slash + 1), kMaxContentLength).value_or(0);
  }
  if (const auto length = headertext::headerValue(block.text, "Content-Length")) {
    return headertext::parseLength(*length, kMaxContentLength).value_or(0);
  }
  return 0;
}

// A 206 whose range starts at the file's first byte.
bool startsAtFirstByte(const headertext::ResponseBlock& block) {
  if (block.statusCode != 206) return false;
  const auto range = headertext::headerValue(block.text, "Content-Range");
  if (!range) return false;
  const auto parsed = headertext::parseContentRange(*range);
  return parsed && parsed->first == 0;
}

}  // namespace

CDownloadTaskManager::CDownloadTaskManager(std::string remoteUrl, std::string localPath,
                                           std::string taskFilePath)
    : remoteUrl_(std::move(remoteUrl)),
      localPath_(std::move(localPath)),
      taskFilePath_(std::move(taskFilePath)),
      probeConnectTimeoutMs_(CLibcurlTool::kDefaultFetchConnectTimeoutMs),
      probeTimeoutMs_(CLibcurlTool::kDefaultFetchTimeoutMs) {}

void CDownloadTaskManager::setProbeTimeouts(long connectMs, long totalMs) {
  probeConnectTimeoutMs_ = connectMs;
  probeTimeoutMs_ = totalMs;
}

std::int64_t CDownloadTaskManager::getContentLength(int& curlResult, bool firstBytes) {
  curlResult = 0;
  probedValidator_.clear();
  firstBytes_.clear();
  std::string body;
  CLibcurlTool ownTool =
      probeTool_ != nullptr ? CLibcurlTool(CLibcurlTool::WithoutHandle{}) : CLibcurlTool();
  CLibcurlTool& tool = probeTool_ != nullptr ? *probeTool_ : ownTool;
  tool.setFetchTimeouts(probeConnectTimeoutMs_, probeTimeoutMs_);
  std::string text;
  bool redirectPending = false;
  for (int hop = 0; hop <= kMaxRedirectHops; ++hop) {
    long responseCode = 0;
    curlResult = firstBytes
                     ? tool.probeFirstBytes(remoteUrl_, kFirstBytes, text, body, kProbeTextLimit)
                     : tool.probeHeaderText(remoteUrl_, text, responseCode, kProbeTextLimit);
    reportCdnStatus(text);
    redirectPending = false;
    const auto blocks = headertext::splitResponses(text);
    if (blocks.empty()) break;
    const auto location = headertext::headerValue(blocks.front().text, "Location");
    if (!location) break;
    const std::string next = headertext::resolveLocation(remoteUrl_, *location);
    if (next.empty()) return 0;
    if (net::isHttpsUrl(remoteUrl_) && !net::isHttpsUrl(next)) {
      WLOG << " [Error]: redirect from https to plain http refused: " << next;
      return 0;
    }
    remoteUrl_ = next;
    redirectPending = true;
  }
  if (redirectPending) return 0;  // still redirected after the last hop allowed

  const auto blocks = headertext::splitResponses(text);
  if (blocks.empty()) return 0;
  if (!announcesLength(blocks.back())) return 0;
  // An unusable length (an error page's, a non-number) is logged as 0.
  const std::int64_t length = lengthOf(blocks.back());
  WLOG << " Get Contentlength = " << length;
  if (length <= 0) return 0;
  probedValidator_ = headertext::rangeValidatorOf(blocks.back().text);
  if (!body.empty() && startsAtFirstByte(blocks.back()) &&
      body.size() == static_cast<std::size_t>(std::min<std::int64_t>(kFirstBytes, length))) {
    firstBytes_ = std::move(body);
  }
  return length;
}

errorcode CDownloadTaskManager::generateDownloadTask(std::string eventAction) {
  std::vector<std::string> attempts;
  std::int64_t length = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    int curlResult = 0;
    length = getContentLength(curlResult, probeFetchesFirstBytes_ && attempt == 0);
    if (length > 0) {
      attempts.emplace_back("Success");
      break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "error:%d", curlResult);
    attempts.emplace_back(text);
    platform::sleepMilliseconds(100);
  }
  while (attempts.size() < 5) attempts.emplace_back("Null");

  if (!eventAction.empty()) {
    const std::string label =
        attempts[0] + "/" + attempts[1] + "/" + attempts[2] + "/" + attempts[3] + "/" + attempts[4];
    reportDownloadEvent("GetSize", eventAction.c_str(), label);
    WLOG << " GetSize: " << eventAction << ", " << label;
  }
  if (length <= 0) {
    WLOG << " [Error]: "
         << "Get ContentLength Fail, tried 5 times";
    return ecContentLengthFailed;
  }

  ContentLength = length;
  validator_ = probedValidator_;
  const std::int64_t count = std::max<std::int64_t>(1, length / SEGMENT_SIZE);
  TasksCount = static_cast<std::int32_t>(count);
  for (std::int64_t k = 1; k <= count; ++k) {
    auto task = std::make_unique<DownloadTask>();
    task->TaskStatus = TaskNew;
    task->TaskId = static_cast<std::int32_t>(k);
    task->StartPos = (k - 1) * SEGMENT_SIZE;
    task->EndPos = (k == count) ? length : k * SEGMENT_SIZE - 1;
    task->DownloadedPos = task->StartPos;
    task->RemotePath = remoteUrl_;
    task->LocalPath = localPath_;
    task->ContentLength = length;
    task->RequestTimes = 0;
    addTask(std::move(task));
  }
  return ecSuccess;
}

// Decides whether the loaded tasks still fit the remote file, by a new probe and then by the
// layout generateDownloadTask produces. After false the tasks must not be used; loadDownloadTask
// resets them.
bool CDownloadTaskManager::checkTasks() {
  int curlResult = 0;
  const std::int64_t probed = getContentLength(curlResult);
  // The second test matters when no length was read from the file: a failed probe would otherwise
  // match as 0 == 0.
  if (probed != ContentLength || probed <= 0) return false;
  // Another version of the file under the same length: the bytes on disk are not its bytes.
  if (!validator_.empty() && validator_ != probedValidator_) return false;
  std::int64_t expectedStart = 0;
  for (const auto& task : allTasks) {
    // The first test ties each start to its id, the second to the end of the task before it.
    // Together they rule out gaps, overlaps, duplicates and tasks out of file order.
    if (task->TaskId < 1 || task->StartPos != (task->TaskId - 1) * SEGMENT_SIZE ||
        task->StartPos != expectedStart) {
      return false;
    }
    // Positions must lie inside the segment, and a finished segment must be complete:
    // otherwise the file would claim bytes that never arrive.
    const std::int64_t downloaded = task->DownloadedPos.load();
    // The upper bound on EndPos also keeps the + 1 below from overflowing.
    if (task->EndPos < task->StartPos || task->EndPos > kMaxContentLength ||
        downloaded < task->StartPos || downloaded > task->EndPos ||
        (task->TaskStatus.load() == TaskFinished && downloaded != task->EndPos)) {
      return false;
    }
    expectedStart = task->EndPos + 1;
  }
  // With a length of 250 the last task ends at 250, so 251 is expected here. An empty task list
  // stops at 0 and fails too.
  if (expectedStart != ContentLength + 1) return false;
  // Every segment is fetched from the address just probed.
  for (const auto& task : allTasks) {
    task->RemotePath = remoteUrl_;
    task->ContentLength = ContentLength;
  }
  // A task file written before validators were kept: from now on the ranges are guarded.
  validator_ = probedValidator_;
  return true;
}

errorcode CDownloadTaskManager::loadDownloadTask(std::string eventAction) {
  resumed_ = false;
  if (taskFileExists()) {
    readTaskFile();
    if (checkTasks()) {
      WLOG << " Load tasks from file success!";
      resumed_ = true;
      return ecSuccess;
    }
    WLOG << " taskinfo file error";
    // Parsing may have left some tasks and fields behind, and generateDownloadTask would append to
    // them.
    resetTasks();
  }
  return generateDownloadTask(std::move(eventAction));
}

// remoteUrl_ is kept, so an address reached through redirects stays in use, and a failed save
// stays recorded.
void CDownloadTaskManager::resetTasks() {
  clearTasks();
  DownloadTime = 0;
  ContentLength = 0;
  validator_.clear();
}

std::int64_t CDownloadTaskManager::addDownloadTime(std::int32_t milliseconds) {
  // The total comes from the task file too: never let it overflow.
  if (DownloadTime < 0) DownloadTime = 0;
  // Subtracting from the maximum keeps the test itself from overflowing.
  if (milliseconds > 0 && DownloadTime > INT64_MAX - milliseconds) {
    DownloadTime = INT64_MAX;
  } else {
    DownloadTime += milliseconds;
  }
  return DownloadTime;
}
