// The process-wide gate as the program and other programs meet it: with DO_NOT_TRACK=1 at
// start, neither the process-wide reporter, nor a transport made by CreateExportObj, nor
// NSISLog sends anything at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

#include "telemetry/fixtures/collector_server.h"
#include "telemetry/fixtures/transport_test_setup.h"
#include "telemetry/privacy/usage_consent.h"
#include "telemetry/reporter/event_reporter.h"
#include "telemetry/transport/export_functions.h"
#include "telemetry/transport/web_log.h"
#include "test_support/process_state.h"

namespace {

using namespace std::chrono_literals;

// Outlive the process-wide reporter, which is shut down at exit.
testfixtures::CollectorServer& collector() {
  static testfixtures::CollectorServer server;
  return server;
}
testfixtures::TransportEndpoints& endpoints() {
  static testfixtures::TransportEndpoints setup(collector().baseUrl());
  return setup;
}

TEST(ProcessWideConsentTest, DoNotTrackAtStartSilencesEverySendingPath) {
  endpoints();
  const std::set<int> threadsBefore = testsupport::ownThreads();
  testsupport::ScopedEnv doNotTrack("DO_NOT_TRACK", "1");
  UsageConsent::applyAtStartup(false);
  EXPECT_FALSE(UsageConsent::processWide()->improvementBoxChecked());

  EventReporter& reporter = EventReporter::instance();
  EXPECT_EQ(reporter.reportEvent("CrashRate", "Start", "", false), 0);
  EXPECT_EQ(reporter.reportEvent("CrashRate", "Close", "", true), -1);
  EXPECT_EQ(reporter.reportImprovementPlan(true), 0);
  EXPECT_EQ(reporter.queuedEventCount(), 0u);

  const std::unique_ptr<WebLog, void (*)(WebLog*)> exported(CreateExportObj(), DestroyExportObj);
  ASSERT_NE(exported, nullptr);
  const char* guid = nullptr;
  const char* userId = nullptr;
  EXPECT_EQ(exported->GetUserId(&guid, &userId), -1);
  EXPECT_STREQ(guid, "");
  EXPECT_EQ(exported->SendEvent("UA-123456789-1", "Downloader", "1.0.0.7", "Download", "1.Launch",
                                "", "&cd1=1.0.0.7"),
            -1);
  EXPECT_EQ(exported->SendEventGA4("&en=1.Launch"), -1);
  EXPECT_EQ(exported->AddUserLog(10202, 1, "", 12, 1033, 1, "", "", 0, 0), -1);
  EXPECT_EQ(exported->SoftDataReport("{}"), -1);
  EXPECT_EQ(NSISLog(10202, 12, 1033, 1), 0);

  // Once every thread started since (the reporter thread, NSISLog's if one had been started)
  // waits with nothing left to do, the identity step and the launch event are behind it: a
  // send waits for the collector's answer, so whatever was sent has reached it.
  EXPECT_TRUE(testsupport::threadsStartedSinceSettle(threadsBefore)) << "a thread still runs";
  const std::set<int> threadsNow = testsupport::ownThreads();
  EXPECT_TRUE(std::any_of(threadsNow.begin(), threadsNow.end(), [&](int id) {
    return !threadsBefore.contains(id);
  })) << "the reporter thread was started";
  reporter.shutdown();
  EXPECT_TRUE(collector().hits().empty()) << collector().hits().front().target;
}

}  // namespace
