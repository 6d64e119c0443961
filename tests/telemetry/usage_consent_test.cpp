// The user's answer about usage statistics, end to end: what the collector receives over one
// run for each way of answering (box checked or unchecked at the install click, a stored
// refusal, DO_NOT_TRACK, the silent front end's flag), what is stored for the next start, and
// that the machine's MAC address leaves in no request in any of them.
#include "telemetry/privacy/usage_consent.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "platform/registry.h"
#include "telemetry/fixtures/collector_server.h"
#include "telemetry/fixtures/transport_test_setup.h"
#include "telemetry/privacy/client_identity.h"
#include "telemetry/reporter/event_reporter.h"
#include "telemetry/text/base64_text.h"
#include "telemetry/transport/web_log.h"

namespace {

using testfixtures::CollectorServer;
using testfixtures::RecordedHit;
using testfixtures::TransportEndpoints;
using testsupport::ScopedEnv;
using namespace std::chrono_literals;

std::optional<std::string> storedAnswer() {
  return platform::readRegistryString(platform::RegistryHive::LocalMachine,
                                      UsageConsent::kSettingsKey, UsageConsent::kSettingsValue);
}

void storeAnswer(const std::string& value) {
  platform::writeRegistryString(platform::RegistryHive::LocalMachine, UsageConsent::kSettingsKey,
                                UsageConsent::kSettingsValue, value);
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string percentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The value of one field of a form body or query ("a=1&b=2"); the GA4 query carries its
// parameters with a leading "&" of their own.
std::string fieldValue(const std::string& form, const std::string& name) {
  const std::string wanted = name + "=";
  std::size_t start = 0;
  while (start <= form.size()) {
    const std::size_t end = std::min(form.find('&', start), form.size());
    if (form.compare(start, wanted.size(), wanted) == 0) {
      return percentDecoded(form.substr(start + wanted.size(), end - start - wanted.size()));
    }
    start = end + 1;
  }
  return {};
}

bool isReport(const RecordedHit& hit) {
  return hit.contentType.rfind("application/json", 0) == 0;
}

// "action" or "action:label" of every UA hit, in arrival order.
std::vector<std::string> uaEvents(const CollectorServer& server) {
  std::vector<std::string> events;
  for (const auto& hit : server.hitsTo("/collect")) {
    if (isReport(hit)) continue;
    const std::string label = fieldValue(hit.body, "el");
    events.push_back(fieldValue(hit.body, "ea") + (label.empty() ? "" : ":" + label));
  }
  return events;
}

std::vector<std::string> ga4Events(const CollectorServer& server) {
  std::vector<std::string> events;
  for (const auto& hit : server.hitsTo("/g/collect")) {
    const std::string label = fieldValue(hit.query, "ep.cv_label");
    events.push_back(fieldValue(hit.query, "en") + (label.empty() ? "" : ":" + label));
  }
  return events;
}

// Every form in which a MAC address of this machine could travel: colon text, bare hex in
// either case, Base64 of the hex text and of the six bytes.
std::vector<std::string> machineMacForms() {
  std::vector<std::string> forms;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", error)) {
    std::ifstream in(entry.path() / "address");
    std::string address;
    std::getline(in, address);
    if (address.size() != 17 || address == "00:00:00:00:00:00") continue;
    std::string hex;
    std::string bytes;
    for (std::size_t i = 0; i < address.size(); i += 3) {
      hex += address.substr(i, 2);
      bytes += static_cast<char>(std::stoi(address.substr(i, 2), nullptr, 16));
    }
    std::string upperHex = hex;
    std::transform(upperHex.begin(), upperHex.end(), upperHex.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    forms.push_back(lower(address));
    forms.push_back(lower(hex));
    forms.push_back(base64text::encode(upperHex));
    forms.push_back(base64text::encode(lower(hex)));
    forms.push_back(base64text::encode(bytes));
  }
  return forms;
}

// Hex forms are looked for case-insensitively, Base64 forms exactly; the request is searched
// as sent and percent-decoded.
void expectNoMachineMac(const std::vector<RecordedHit>& hits) {
  const std::vector<std::string> forms = machineMacForms();
  for (const auto& hit : hits) {
    const std::string raw = hit.target + "\n" + hit.body;
    for (const std::string& text : {raw, percentDecoded(raw)}) {
      const std::string folded = lower(text);
      for (const auto& form : forms) {
        EXPECT_EQ(folded.find(form), std::string::npos) << form << " in " << hit.target;
        EXPECT_EQ(text.find(form), std::string::npos) << form << " in " << hit.target;
      }
    }
  }
}

TEST(UsageConsentTest, DoNotTrackValues) {
  for (const char* value : {"1", "true", "YES", "on", "anything"}) {
    EXPECT_TRUE(UsageConsent::doNotTrackRequested(value)) << value;
  }
  for (const char* value : {"", "0", "false", "No", "OFF"}) {
    EXPECT_FALSE(UsageConsent::doNotTrackRequested(value)) << value;
  }
  EXPECT_FALSE(UsageConsent::doNotTrackRequested(nullptr));
}

TEST(UsageConsentTest, StartupAnswersFromEnvironmentAndSettingsStore) {
  struct Case {
    const char* doNotTrack;
    std::optional<std::string> stored;
    bool sends;
  };
  const Case cases[] = {
      {"", std::nullopt, true},   {"", "1", true},   {"", "0", false}, {"", "garbage", true},
      {"1", std::nullopt, false}, {"1", "1", false},
  };
  for (const auto& c : cases) {
    testsupport::TempDir state;
    ScopedEnv stateDir("WEBINSTALLER_STATE_DIR", state.path());
    ScopedEnv dnt("DO_NOT_TRACK", c.doNotTrack);
    if (c.stored) storeAnswer(*c.stored);
    UsageConsent consent(UsageConsent::readStartupAnswers());
    SCOPED_TRACE(std::string("DO_NOT_TRACK=") + c.doNotTrack + " stored=" + c.stored.value_or("-"));
    EXPECT_EQ(consent.acceptsNewReports(), c.sends);
    EXPECT_EQ(consent.sendsAdmittedEvents(), c.sends);
    EXPECT_EQ(consent.allowsHit(), c.sends);
    EXPECT_EQ(consent.improvementBoxChecked(), c.sends);
  }
}

TEST(UsageConsentTest, RefusalAtTheClickLetsOnlyAdmittedHitsThrough) {
  testsupport::TempDir state;
  ScopedEnv stateDir("WEBINSTALLER_STATE_DIR", state.path());
  UsageConsent consent(UsageConsent::StartupAnswers{});
  consent.recordAnswer(false);
  EXPECT_EQ(storedAnswer(), "0");
  EXPECT_FALSE(consent.acceptsNewReports());
  EXPECT_TRUE(consent.sendsAdmittedEvents());
  EXPECT_FALSE(consent.allowsHit());
  {
    const UsageConsent::AdmittedSend admitted;
    EXPECT_TRUE(consent.allowsHit());
    // Only on the thread that sends the admitted event.
    bool elsewhere = true;
    std::thread([&] { elsewhere = consent.allowsHit(); }).join();
    EXPECT_FALSE(elsewhere);
  }
  EXPECT_FALSE(consent.allowsHit());

  // A later "agree" in the same run stores the answer for the next start but sends nothing.
  consent.recordAnswer(true);
  EXPECT_EQ(storedAnswer(), "1");
  EXPECT_FALSE(consent.acceptsNewReports());
  consent.refuseForThisRun();
  EXPECT_FALSE(consent.sendsAdmittedEvents());
  const UsageConsent::AdmittedSend admitted;
  EXPECT_FALSE(consent.allowsHit());
}

// Producers on other threads keep reporting while the box is found unchecked: nothing they
// report lands behind the "Disabled" event, which is the last one the reporter sends.
TEST(UsageConsentTest, UncheckedBoxEventIsLastWhateverOtherThreadsReport) {
  testsupport::TempDir state;
  ScopedEnv stateDir("WEBINSTALLER_STATE_DIR", state.path());
  auto consent = std::make_shared<UsageConsent>(UsageConsent::StartupAnswers{});
  EventReporter::Options options;
  options.withoutTransport = true;
  options.startThread = false;
  options.machineFacts = hitformat::machineFacts("1.0.0.7", "Windows 10", true, "English_X");
  options.consent = consent;
  EventReporter reporter(std::move(options));

  std::atomic<bool> stop{false};
  constexpr int kProducers = 3;
  std::array<std::atomic<int>, kProducers> calls{};
  std::vector<std::thread> producers;
  for (int t = 0; t < kProducers; ++t) {
    producers.emplace_back([&, t] {
      while (!stop.load()) {
        reporter.reportEvent("Download", "3.Downloading...", "", false);
        ++calls[t];
        std::this_thread::yield();
      }
    });
  }
  while (reporter.queuedEventCount() < 50) std::this_thread::yield();
  EXPECT_EQ(reporter.reportImprovementPlan(false), 0);
  // Every producer has made a report that began after the refusal: two more calls each.
  std::array<int, kProducers> atRefusal{};
  for (int t = 0; t < kProducers; ++t) atRefusal[t] = calls[t].load();
  for (int t = 0; t < kProducers; ++t) {
    while (calls[t].load() < atRefusal[t] + 2) std::this_thread::yield();
  }
  EXPECT_EQ(reporter.reportEvent("Other", "SetLanguage", "English", false), 0);
  EXPECT_EQ(reporter.reportEvent("CrashRate", "Close", "", true), -1);
  stop.store(true);
  for (auto& producer : producers) producer.join();

  std::optional<QueuedEvent> last;
  std::size_t taken = 0;
  while (auto event = reporter.takeQueuedEvent()) {
    last = std::move(event);
    ++taken;
  }
  EXPECT_GE(taken, 51u);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->category, "Other");
  EXPECT_EQ(last->action, "ImprovementPlan");
  EXPECT_EQ(last->label, "Disabled");
  EXPECT_EQ(storedAnswer(), "0");
}

// One run of the installer as the reporter and the transport see it.
struct RunCase {
  const char* name;
  bool doNotTrack;
  std::optional<std::string> storedBefore;
  bool silentFlag;
  bool boxShown;                    // initial state of the settings box
  std::optional<bool> boxAtClick;   // nothing: no window (silent front end)
  std::vector<std::string> events;  // analytics events the collector receives, in order
  bool usageLogAndReport;           // usage-log entry and data report after the click
  std::optional<std::string> storedAfter;
};

void PrintTo(const RunCase& c, std::ostream* out) {
  *out << c.name;
}

const std::vector<std::string> kStartupEvents = {"Start", "1.Launch", "launchDownloader001"};

const RunCase kRunCases[] = {
    {"box checked",
     false,
     std::nullopt,
     false,
     true,
     true,
     {"Start", "1.Launch", "launchDownloader001", "ClickInstall001", "2.DownStart",
      "ImprovementPlan:Enable", "SetLanguage:English", "3.Downloading...:50", "Close"},
     true,
     "1"},
    {"box unchecked",
     false,
     std::nullopt,
     false,
     true,
     false,
     {"Start", "1.Launch", "launchDownloader001", "ClickInstall001", "2.DownStart",
      "ImprovementPlan:Disabled"},
     false,
     "0"},
    {"stored opt-out, box left unchecked", false, "0", false, false, false, {}, false, "0"},
    {"stored opt-out, box checked again", false, "0", false, false, true, {}, false, "1"},
    {"stored agreement, box checked",
     false,
     "1",
     false,
     true,
     true,
     {"Start", "1.Launch", "launchDownloader001", "ClickInstall001", "2.DownStart",
      "ImprovementPlan:Enable", "SetLanguage:English", "3.Downloading...:50", "Close"},
     true,
     "1"},
    {"DO_NOT_TRACK=1", true, std::nullopt, false, false, false, {}, false, "0"},
    {"DO_NOT_TRACK=1 over a stored agreement", true, "1", false, false, true, {}, false, "1"},
    {"--no-usage-statistics",
     false,
     std::nullopt,
     true,
     true,
     std::nullopt,
     {},
     false,
     std::nullopt},
};

class UsageRunTest : public ::testing::TestWithParam<RunCase> {
 protected:
  CollectorServer server;
  TransportEndpoints endpoints{server.baseUrl()};
};

void waitUntilDrained(const EventReporter& reporter) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (reporter.queuedEventCount() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
}

TEST_P(UsageRunTest, CollectorReceivesWhatTheAnswerAllows) {
  const RunCase& c = GetParam();
  ScopedEnv dnt("DO_NOT_TRACK", c.doNotTrack ? "1" : "");
  if (c.storedBefore) storeAnswer(*c.storedBefore);

  // Program start.
  auto consent = std::make_shared<UsageConsent>(UsageConsent::readStartupAnswers());
  if (c.silentFlag) consent->refuseForThisRun();
  WebLogSettings settings = endpoints.settings();
  settings.consent = consent;
  auto transport = std::make_shared<WebLog>(settings);
  EventReporter::Options options;
  options.transport = transport;
  options.machineFacts = hitformat::machineFacts("1.0.0.7", "Windows 10", true, "English_X");
  options.idleWait = 20ms;
  options.shutdownGrace = 5s;
  options.consent = consent;
  EventReporter reporter(std::move(options));

  // Window set-up: the start-up events, and the box in its stored state.
  reporter.reportEvent("CrashRate", "Start", "", false);
  reporter.reportEvent("Download", "1.Launch", "", false);
  EXPECT_EQ(consent->improvementBoxChecked(), c.boxShown);
  const bool sendsAtStart = !c.events.empty();
  if (sendsAtStart) {
    ASSERT_TRUE(server.waitForHits("/collect", kStartupEvents.size(), 10s));
  }

  // Install click, then the rest of the run.
  reporter.reportNumberedEvent(11501, "ClickInstall001", false, "", "DownloaderInfo00");
  reporter.reportEvent("Download", "2.DownStart", "", false);
  if (c.boxAtClick) {
    EXPECT_EQ(reporter.reportImprovementPlan(*c.boxAtClick), 0);
  }
  reporter.reportEvent("Other", "SetLanguage", "English", false);
  reporter.reportEvent("Download", "3.Downloading...", "50", false);
  const std::size_t queuedExpected =
      c.events.size() - std::count(c.events.begin(), c.events.end(), "Close");
  EXPECT_TRUE(server.waitForHits("/collect", queuedExpected, 10s));
  waitUntilDrained(reporter);
  const int sentNow = reporter.reportEvent("CrashRate", "Close", "", true);
  const int usageLog = transport->AddUserLog(10202, 1, "", 12, 1033, 1, "", "", 0, 0);
  const int report = transport->SoftDataReport(R"({"event_action": "install"})");
  transport.reset();  // the reporter's copy is the last: its shutdown need not wait for ours
  reporter.shutdown();

  // What arrived: the start-up events in whichever order the identity step allowed, the rest
  // in order, each as a GA4 hit and a UA hit.
  std::vector<std::string> ua = uaEvents(server);
  std::vector<std::string> ga4 = ga4Events(server);
  for (auto* events : {&ua, &ga4}) {
    if (events->size() >= kStartupEvents.size()) {
      std::sort(events->begin(), events->begin() + kStartupEvents.size());
    }
  }
  std::vector<std::string> expected = c.events;
  if (!expected.empty()) std::sort(expected.begin(), expected.begin() + kStartupEvents.size());
  EXPECT_EQ(ua, expected);
  EXPECT_EQ(ga4, expected);
  const bool closeSent = std::count(c.events.begin(), c.events.end(), "Close") == 1;
  EXPECT_EQ(sentNow, closeSent ? 0 : -1);
  EXPECT_EQ(usageLog, c.usageLogAndReport ? 0 : -1);
  EXPECT_EQ(report, c.usageLogAndReport ? 0 : -1);
  EXPECT_EQ(server.hitsTo("/AddUserLog").size(), c.usageLogAndReport ? 1u : 0u);
  const auto collectHits = server.hitsTo("/collect");
  EXPECT_EQ(std::count_if(collectHits.begin(), collectHits.end(), isReport),
            c.usageLogAndReport ? 1 : 0);
  // A run refused from the start asks nothing of anybody, the identity service included.
  if (!sendsAtStart) {
    EXPECT_TRUE(server.hits().empty()) << server.hits().front().target;
  }

  // The client id and the report's machine fields are the hashed ones.
  const clientidentity::HardwareIds machine = clientidentity::probeHardwareIds();
  for (const auto& hit : server.hitsTo("/collect")) {
    if (!isReport(hit)) {
      EXPECT_EQ(fieldValue(hit.body, "cid"), clientidentity::clientId(machine));
      continue;
    }
    Json::Value document;
    std::istringstream(hit.body) >> document;
    const std::string mac = clientidentity::hashedMacAddress(machine.macAddress);
    EXPECT_EQ(document["common"]["mac"].asString(), mac);
    EXPECT_EQ(document["common"]["uid"].asString(), mac.empty() ? "" : base64text::encode(mac));
  }
  expectNoMachineMac(server.hits());

  // The answer kept for the next start, and the box it shows then.
  EXPECT_EQ(storedAnswer(), c.storedAfter);
  ScopedEnv nextStart("DO_NOT_TRACK", "");
  EXPECT_EQ(UsageConsent(UsageConsent::readStartupAnswers()).improvementBoxChecked(),
            c.storedAfter != "0");
}

INSTANTIATE_TEST_SUITE_P(Answers, UsageRunTest, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

}  // namespace
