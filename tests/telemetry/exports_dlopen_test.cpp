// Another program's view of the library: load it by path, find the three functions by their
// plain names, and have NSISLog's background entry reach the user service.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

#include "telemetry/fixtures/collector_server.h"
#include "telemetry/fixtures/transport_test_setup.h"
#include "telemetry/web_log.h"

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

TEST(ExportedFunctionsTest, LoadedByPathTheyWorkAndNsisLogReachesTheUserService) {
  CollectorServer server;
  server.setQueryUserText("20001");
  TransportEndpoints endpoints(server.baseUrl());

  std::unique_ptr<void, LibraryCloser> library(
      dlopen(TELEMETRY_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL));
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

}  // namespace
