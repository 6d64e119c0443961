// Another program's view of the library: load it by path, find the three functions by their
// plain names, and have NSISLog's background entry reach the user service.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "telemetry/fixtures/collector_server.h"
#include "telemetry/fixtures/transport_test_setup.h"
#include "telemetry/transport/web_log.h"
#include "test_support/process_state.h"

namespace {

using testfixtures::CollectorServer;
using testfixtures::TransportEndpoints;
using namespace std::chrono_literals;

using CreateExportObjFn = WebLog* (*)();
using DestroyExportObjFn = void (*)(WebLog*);
using NSISLogFn = int (*)(int, int, int, int);

struct LibraryCloser {
  void operator()(void* handle) const { dlclose(handle); }
};

std::unique_ptr<void, LibraryCloser> loadLibrary() {
  return std::unique_ptr<void, LibraryCloser>(
      dlopen(TELEMETRY_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL));
}

std::size_t threadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// Memory mappings of the process: a thread never joined keeps its stack and guard mapped.
std::size_t mappingCount() {
  std::ifstream maps("/proc/self/maps");
  std::size_t count = 0;
  for (std::string line; std::getline(maps, line);) ++count;
  return count;
}

template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(ExportedFunctionsTest, LoadedByPathTheyWorkAndNsisLogReachesTheUserService) {
  CollectorServer server;
  server.setQueryUserText("20001");
  TransportEndpoints endpoints(server.baseUrl());

  auto library = loadLibrary();
  ASSERT_TRUE(library) << dlerror();
  auto create = reinterpret_cast<CreateExportObjFn>(dlsym(library.get(), "CreateExportObj"));
  auto destroy = reinterpret_cast<DestroyExportObjFn>(dlsym(library.get(), "DestroyExportObj"));
  auto nsisLog = reinterpret_cast<NSISLogFn>(dlsym(library.get(), "NSISLog"));
  ASSERT_NE(create, nullptr);
  ASSERT_NE(destroy, nullptr);
  ASSERT_NE(nsisLog, nullptr);

  WebLog* object = create();
  ASSERT_NE(object, nullptr);
  IWebLog* transport = object;
  EXPECT_EQ(transport->SendEventGA4("&en=fromPlugin"), 0);
  EXPECT_EQ(transport->SendEvent("UA-123456789-1", "Downloader", "1.0", "c", "a", "", ""), -2);
  destroy(object);
  destroy(nullptr);
  EXPECT_EQ(server.hitsTo("/g/collect").size(), 1u);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(nsisLog(10201, 5, 1, 2), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // answers at once
  ASSERT_TRUE(server.waitForHits("/AddUserLog", 1, 20s));
  const auto hits = server.hitsTo("/AddUserLog");
  ASSERT_EQ(hits.size(), 1u);
  const std::string& query = hits[0].query;
  EXPECT_EQ(query.rfind("USER_ID=1001&OP_ID=00010201&SoftWareID=00000005&RegEmail=&UseTime=&", 0),
            0u)
      << query;
  EXPECT_NE(query.find("&LanguageId=00000001&Result=00000001&ResultData=&SiteID=00000002"
                       "&CurVersion=&ActivityID=00000000&VersionID=00000000"),
            std::string::npos)
      << query;
}

// A long-lived host calling NSISLog many times: one thread at most runs the entries, it is
// reaped once they are sent, and the process does not keep a stack or transport per call.
TEST(ExportedFunctionsTest, ManyNsisLogCallsKeepThreadsAndMemoryBounded) {
  CollectorServer server;
  TransportEndpoints endpoints(server.baseUrl());
  auto library = loadLibrary();
  ASSERT_TRUE(library) << dlerror();
  auto nsisLog = reinterpret_cast<NSISLogFn>(dlsym(library.get(), "NSISLog"));
  ASSERT_NE(nsisLog, nullptr);

  // Whatever an earlier test left running has finished (every other thread waits or has
  // ended) before the baseline is taken.
  ASSERT_TRUE(testsupport::threadsStartedSinceSettle({testsupport::currentThreadId()}));
  const std::size_t threadsBefore = threadCount();
  const std::size_t mappingsBefore = mappingCount();

  constexpr int kCalls = 3000;
  std::size_t mostThreads = threadsBefore;
  for (int call = 0; call < kCalls; ++call) {
    EXPECT_EQ(nsisLog(10300, 7, 1, 2), 0);
    if (call % 10 == 0) mostThreads = std::max(mostThreads, threadCount());
  }
  // One sender thread (and, at most, a resolver thread of libcurl beside it).
  EXPECT_LE(mostThreads, threadsBefore + 2);

  // The sender finishes and is gone; what was queued reached the service, capped.
  ASSERT_TRUE(server.waitForHits("/AddUserLog", 1, 20s));
  EXPECT_TRUE(waitUntil([&] { return threadCount() <= threadsBefore; }, 60s))
      << threadCount() << " threads, " << threadsBefore << " before";
  const std::size_t sent = server.hitsTo("/AddUserLog").size();
  // Entries beyond the waiting limit were dropped rather than queued (a sender keeps taking
  // some while the calls go on, so the exact number depends on speed).
  EXPECT_LT(sent, static_cast<std::size_t>(kCalls / 2));
  // A stack per call would add 6000 mappings; allocator arenas add a few.
  EXPECT_LT(mappingCount(), mappingsBefore + 100);

  // After the sender has been reaped, the next entry starts a new one and is sent.
  EXPECT_EQ(nsisLog(10301, 7, 1, 2), 0);
  ASSERT_TRUE(server.waitForHits("/AddUserLog", sent + 1, 20s));
  EXPECT_NE(server.hitsTo("/AddUserLog").back().query.find("OP_ID=00010301"), std::string::npos);
  EXPECT_TRUE(waitUntil([&] { return threadCount() <= threadsBefore; }, 20s));
}

}  // namespace
