// The process-wide reporter: one object for every thread, a real transport (pointed at a
// closed loopback port here), and a shutdown at process exit that neither hangs nor crashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "telemetry/fixtures/transport_test_setup.h"
#include "telemetry/reporter/event_reporter.h"

namespace {

// Outlives the reporter: made before its first use, so destroyed after it at exit.
const std::string& stateFolder() {
  static testsupport::TempDir folder;
  return folder.path();
}

TEST(EventReporterInstanceTest, OneReporterForEveryThread) {
  const std::string closed = testfixtures::closedLoopbackUrl();
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> environment;
  for (const char* name :
       {"WEBINSTALLER_UA_HOST", "WEBINSTALLER_GA4_HOST", "WEBINSTALLER_VENDOR_WEB_HOST",
        "WEBINSTALLER_USER_SERVICE_URL", "WEBINSTALLER_GEO_HOST", "WEBINSTALLER_REPORT_HOST",
        "WEBINSTALLER_REPORT_TEST_HOST"}) {
    environment.push_back(std::make_unique<testsupport::ScopedEnv>(name, closed));
  }
  environment.push_back(
      std::make_unique<testsupport::ScopedEnv>("WEBINSTALLER_STATE_DIR", stateFolder()));
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    environment.push_back(std::make_unique<testsupport::ScopedEnv>(name, ""));
  }

  EventReporter* seen[4] = {};
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &EventReporter::instance(); });
  for (auto& thread : threads) thread.join();
  for (auto* reporter : seen) EXPECT_EQ(reporter, &EventReporter::instance());

  EventReporter& reporter = EventReporter::instance();
  EXPECT_EQ(reporter.reportEvent("Install", "1.Launch", "", false), 0);
  // The version comes from this executable's marker; with it the UA hit is sent, and the
  // closed port fails it (-1; a hit refused for want of a version would be -2).
  EXPECT_EQ(reporter.machineFacts().version, EXPECTED_FILE_VERSION);
  EXPECT_EQ(reporter.reportEvent("Install", "1.Launch", "", true), -1);

  // Threads the program never joins may still report after the shutdown at exit: the object
  // stays usable, queues without sending, and a second shutdown is harmless.
  reporter.shutdown();
  EXPECT_EQ(reporter.reportEvent("Install", "late", "", false), 0);
  EXPECT_EQ(reporter.reportEvent("Install", "late", "", true), -1);
  reporter.shutdown();
}

}  // namespace
