// Shared pieces of the download suites: the engine's log and events captured, the network
// reported up, quick limits, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "download/download_events.h"
#include "download/download_impl.h"
#include "fixtures/test_server.h"
#include "log/log_setup.h"
#include "platform/files.h"
#include "platform/network.h"
#include "test_support/temp_dir.h"

namespace enginetest {

// The engine's log goes to one file per test process; a capture reads what was logged
// since it was made.
class LogCapture {
 public:
  LogCapture() : start_(static_cast<std::int64_t>(fileSize())) {}
  std::string text() const {
    std::ifstream in(path(), std::ios::binary);
    in.seekg(start_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  bool contains(const std::string& fragment) const {
    return text().find(fragment) != std::string::npos;
  }
  std::size_t count(const std::string& fragment) const {
    const std::string all = text();
    std::size_t found = 0;
    for (std::size_t at = all.find(fragment); at != std::string::npos;
         at = all.find(fragment, at + 1)) {
      ++found;
    }
    return found;
  }

  static const std::string& path() {
    static const std::string file = [] {
      static testsupport::TempDir folder;
      const std::string name = folder.path() + "/engine.log";
      logsetup::configureLogging(name, false);
      return name;
    }();
    return file;
  }

 private:
  static std::int64_t fileSize() { return std::max<std::int64_t>(0, platform::fileSize(path())); }
  std::int64_t start_;
};

// Records the engine's usage events instead of queueing them for analytics.
class EventCapture {
 public:
  EventCapture() {
    setDownloadEventSink([this](const DownloadEvent& event) {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(event);
    });
  }
  ~EventCapture() { setDownloadEventSink(nullptr); }
  EventCapture(const EventCapture&) = delete;
  EventCapture& operator=(const EventCapture&) = delete;

  std::vector<DownloadEvent> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<DownloadEvent> named(const std::string& category, const std::string& action) const {
    std::vector<DownloadEvent> found;
    for (const auto& event : events()) {
      if (event.category == category && event.action == action) found.push_back(event);
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<DownloadEvent> events_;
};

// Limits that keep failing cases to a second or two.
inline DownloadLimits quickLimits() {
  DownloadLimits limits;
  limits.noSpeedEventMs = 300;
  limits.noProgressLimitMs = 1500;
  limits.watchIntervalMs = 5;
  limits.transfer.transferConnectTimeoutMs = 2000;
  limits.transfer.transferTimeoutMs = 3000;
  limits.transfer.probeConnectTimeoutMs = 2000;
  limits.transfer.probeTimeoutMs = 2000;
  return limits;
}

inline std::string readFile(const std::string& path) {
  std::string data;
  platform::readWholeFile(path, data, std::int64_t{1} << 31);
  return data;
}

inline std::int64_t fileSizeOf(const std::string& path) {
  return platform::fileSize(path);
}

inline void writeFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// Task file text for segments given as (StartPos, EndPos, DownloadedPos, TaskStatus, TaskId).
struct TaskLine {
  std::int64_t start;
  std::int64_t end;
  std::int64_t downloaded;
  int status;
  int id;
};

// Validator: the root's attribute of that name; empty, none (a task file of an earlier
// version).
inline std::string taskFileText(std::int64_t contentLength, const std::vector<TaskLine>& tasks,
                                const std::string& url, std::int64_t tasksCount = -1,
                                const std::string& validator = "") {
  std::string escaped;
  for (const char c : validator) escaped += c == '"' ? std::string("&quot;") : std::string(1, c);
  const std::string root =
      validator.empty() ? "<TaskInfo>" : "<TaskInfo Validator=\"" + escaped + "\">";
  std::string text =
      root + "\n    <TasksCount>" +
      std::to_string(tasksCount < 0 ? static_cast<std::int64_t>(tasks.size()) : tasksCount) +
      "</TasksCount>\n    <ContentLength>" + std::to_string(contentLength) +
      "</ContentLength>\n    <DownloadTime>0</DownloadTime>\n";
  for (const auto& t : tasks) {
    text += "    <Task>\n        <StartPos>" + std::to_string(t.start) + "</StartPos>\n" +
            "        <EndPos>" + std::to_string(t.end) + "</EndPos>\n" + "        <DownloadedPos>" +
            std::to_string(t.downloaded) + "</DownloadedPos>\n" + "        <RemotePath>" + url +
            "</RemotePath>\n" + "        <LocalPath>local</LocalPath>\n" + "        <TaskStatus>" +
            std::to_string(t.status) + "</TaskStatus>\n" + "        <TaskId>" +
            std::to_string(t.id) + "</TaskId>\n" +
            "        <RequestTimes>7</RequestTimes>\n    </Task>\n";
  }
  return text + "</TaskInfo>\n";
}

// The layout generateDownloadTask cuts for a length, as task lines with nothing downloaded.
inline std::vector<TaskLine> freshLayout(std::int64_t length) {
  const std::int64_t count = std::max<std::int64_t>(1, length / 1048576);
  std::vector<TaskLine> tasks;
  for (std::int64_t k = 1; k <= count; ++k) {
    const std::int64_t start = (k - 1) * 1048576;
    tasks.push_back({start, k == count ? length : k * 1048576 - 1, start, 0, static_cast<int>(k)});
  }
  return tasks;
}

// Base fixture: network up, events captured, a temporary folder, and the test CA trusted.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogCapture::path();
    platform::setNetworkAliveOverride([] { return true; });
  }
  void TearDown() override {
    platform::setNetworkAliveOverride(nullptr);
    setDownloadProgressHook(nullptr);
  }
  std::string local(const std::string& name) const { return folder_.path() + "/" + name; }

  testsupport::TempDir folder_;
  testsupport::ScopedEnv ca_{"WEBINSTALLER_CA_FILE", testserver::TestServer::caFile()};
  EventCapture events_;
};

}  // namespace enginetest
