// The structured data report: the document built from a caller's flat record, its styled
// serialisation, the process-wide session id, and the post to the collectors.
#include "telemetry/report/data_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/reader.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "telemetry/fixtures/collector_server.h"
#include "telemetry/fixtures/transport_test_setup.h"
#include "telemetry/privacy/client_identity.h"
#include "telemetry/probes/system_probes.h"
#include "telemetry/text/base64_text.h"
#include "telemetry/transport/web_log.h"

namespace {

using testfixtures::CollectorServer;
using testfixtures::TransportEndpoints;

// The session id has the shape of a real one: twelve upper-case hex digits, four lower-case,
// sixteen upper-case. The fixed time lets whole documents be compared for equality.
datareport::MachineFields sampleMachine() {
  return {"0A1B2C3D4E5F", "Windows 10 x64", "0012ABCD00EFbeef0123456789ABCDEF", 1700000000123};
}

std::vector<std::string> memberNames(const Json::Value& value) {
  auto names = value.getMemberNames();
  std::sort(names.begin(), names.end());
  return names;
}

// EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
// function that returns one. After a parse error the caller still gets root, with the failure
// recorded.
Json::Value parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors;
  return root;
}

TEST(DataReportDocumentTest, EmptyRecordGivesDefaultsAndMachineFields) {
  const Json::Value doc = datareport::buildDocument("{}", sampleMachine());
  EXPECT_EQ(memberNames(doc), (std::vector<std::string>{"actions", "common", "ts"}));

  const Json::Value& common = doc["common"];
  // Base64 of the twelve-character MAC text, not of six raw bytes; twelve characters make sixteen
  // with no padding.
  EXPECT_EQ(common["uid"].asString(), "MEExQjJDM0Q0RTVG");
  EXPECT_EQ(common["session_id"].asString(), "0012ABCD00EFbeef0123456789ABCDEF");
  // The type is checked as well because jsoncpp converts a null, which is what a missing member
  // reads as, to 0 or an empty string.
  EXPECT_TRUE(common["pid"].isInt());
  EXPECT_EQ(common["pid"].asInt(), 0);
  EXPECT_TRUE(common["is_new"].isInt());
  EXPECT_EQ(common["is_new"].asInt(), 0);
  EXPECT_EQ(common["mac"].asString(), "0A1B2C3D4E5F");
  EXPECT_EQ(common["os"].asString(), "Win");
  EXPECT_EQ(common["os_version"].asString(), "Windows 10 x64");
  for (const char* name :
       {"brand", "model", "channel", "product", "product_version", "email", "phone"}) {
    EXPECT_TRUE(common[name].isString()) << name;
    EXPECT_EQ(common[name].asString(), "") << name;
  }
  // Seven strings from the loop and the seven members checked above it make 14, so an extra member
  // fails here.
  EXPECT_EQ(common.size(), 14u);

  const Json::Value& actions = doc["actions"];
  EXPECT_EQ(memberNames(actions), (std::vector<std::string>{"event_action", "event_category",
                                                            "event_label", "event_type"}));
  for (const auto& name : actions.getMemberNames()) EXPECT_EQ(actions[name].asString(), "");
  EXPECT_TRUE(doc["ts"].isIntegral());
  EXPECT_EQ(doc["ts"].asInt64(), 1700000000123);
}

TEST(DataReportDocumentTest, MonitorTypeAloneBringsTheWholeMonitorBlockWithDefaults) {
  const Json::Value doc =
      datareport::buildDocument(R"({"monitor_type": "crash"})", sampleMachine());
  ASSERT_TRUE(doc.isMember("monitor"));
  const Json::Value& monitor = doc["monitor"];
  EXPECT_EQ(monitor["monitor_type"].asString(), "crash");
  EXPECT_EQ(monitor["guid"].asString(), "");
  const Json::Value& param = monitor["param"];
  // Names are pinned as a full list, since a missing param member would pass the default checks
  // below as a null.
  EXPECT_EQ(memberNames(param),
            (std::vector<std::string>{"error_code", "error_time", "ext", "line_id", "remain_memory",
                                      "start_time", "total_memory", "user_ext"}));
  EXPECT_EQ(param["start_time"].asInt64(), 0);
  EXPECT_EQ(param["error_time"].asInt64(), 0);
  EXPECT_EQ(param["line_id"].asInt(), 0);
  EXPECT_EQ(param["error_code"].asString(), "");
  EXPECT_EQ(param["user_ext"].asString(), "");
  EXPECT_EQ(param["ext"]["parent_pid"].asInt(), 0);
  EXPECT_EQ(param["ext"]["pid"].asInt(), 0);
  EXPECT_EQ(param["ext"]["ext_others"].asString(), "");
  // The start block hangs on entry, which this record lacks.
  EXPECT_FALSE(doc.isMember("start"));
}

TEST(DataReportDocumentTest, FieldsAreCopiedWithTheirOwnTypes) {
  const Json::Value doc = datareport::buildDocument(
      R"({
        // comments are allowed
        "pid": "1234", "brand": "Corvane", "is_new": true, "entry": {"from": "desktop"},
        "event_label": 7, "monitor_type": 2, "monitor_start_time": 1700000000000,
        "monitor_main_pid": 99, "monitor_ext1": ["a"], "unknown_member": "ignored"
      })",
      sampleMachine());
  // The default pid is the integer 0, but a given value keeps the type it came with, so the text
  // "1234" is not turned into a number.
  EXPECT_TRUE(doc["common"]["pid"].isString());
  EXPECT_EQ(doc["common"]["pid"].asString(), "1234");
  EXPECT_EQ(doc["common"]["brand"].asString(), "Corvane");
  EXPECT_TRUE(doc["common"]["is_new"].isBool());
  EXPECT_EQ(doc["start"]["entry"]["from"].asString(), "desktop");
  EXPECT_TRUE(doc["actions"]["event_label"].isInt());
  EXPECT_EQ(doc["monitor"]["monitor_type"].asInt(), 2);
  EXPECT_EQ(doc["monitor"]["param"]["start_time"].asInt64(), 1700000000000);
  // Some members change name on the way: monitor_main_pid lands in ext.parent_pid and monitor_ext1
  // in ext.ext_others.
  EXPECT_EQ(doc["monitor"]["param"]["ext"]["parent_pid"].asInt(), 99);
  EXPECT_TRUE(doc["monitor"]["param"]["ext"]["ext_others"].isArray());
  EXPECT_FALSE(doc.isMember("unknown_member"));
  EXPECT_FALSE(doc["common"].isMember("unknown_member"));
}

TEST(DataReportDocumentTest, UnusableInputGivesTheDefaultDocument) {
  const Json::Value reference = datareport::buildDocument("{}", sampleMachine());
  // Besides text that does not parse, the list holds valid JSON whose root is not an object; both
  // have to end in the defaults.
  for (const char* input : {
           "",
           "not json",
           "{\"pid\": ",
           "[1, 2]",
           "42",
           "\"text\"",
           "null",
       }) {
    const Json::Value doc = datareport::buildDocument(input, sampleMachine());
    EXPECT_EQ(doc["common"]["pid"], reference["common"]["pid"]) << input;
    EXPECT_FALSE(doc.isMember("start")) << input;
    EXPECT_FALSE(doc.isMember("monitor")) << input;
  }
  // Deep nesting is refused by the reader instead of exhausting the stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(datareport::buildDocument(deep, sampleMachine()), reference);
}

TEST(DataReportDocumentTest, NoMacGivesEmptyUidAndMac) {
  // uid is made from mac, so clearing one field empties both.
  auto machine = sampleMachine();
  machine.mac.clear();
  const Json::Value doc = datareport::buildDocument("{}", machine);
  EXPECT_EQ(doc["common"]["uid"].asString(), "");
  EXPECT_EQ(doc["common"]["mac"].asString(), "");
}

TEST(DataReportDocumentTest, StyledSerialisation) {
  Json::Value doc(Json::objectValue);
  doc["b"]["x"] = 1;
  doc["a"] = "t";
  // "a" was added second but comes first: jsoncpp keeps object members sorted by name. Each level
  // is indented by three spaces.
  EXPECT_EQ(datareport::serialise(doc),
            "{\n   \"a\" : \"t\",\n   \"b\" : {\n      \"x\" : 1\n   }\n}\n");
}

TEST(DataReportSessionTest, OneSessionIdPerProcessAlsoFromTwoThreads) {
  std::string first, second;
  // Either thread may be the first to ask, so both have to end up with one id even when they race.
  // The joins come before the strings are read.
  std::thread a([&] { first = datareport::sessionId(); });
  std::thread b([&] { second = datareport::sessionId(); });
  a.join();
  b.join();
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{12}[0-9a-f]{4}[0-9A-F]{16}"))) << first;
  EXPECT_EQ(first, second);
  EXPECT_EQ(datareport::sessionId(), first);
}

TEST(DataReportTimestampTest, LocalStandardTimeInMilliseconds) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // UTC offsets run from -12 to +14 hours, so the 26 hours allowed below cover any zone.
  const std::int64_t ts = datareport::timestampNow();
  // Local standard time read as UTC: within a day of the true time, whatever the zone.
  EXPECT_LT(std::llabs(ts - before), 26LL * 3600 * 1000);
}

class DataReportPostTest : public ::testing::Test {
 protected:
  // server has to come first, because endpoints takes its base URL while being constructed.
  CollectorServer server;
  TransportEndpoints endpoints{server.baseUrl()};
};

TEST_F(DataReportPostTest, PostsTheStyledDocumentAndAnswersStatusMinus200) {
  // Two transports, one process: their documents must carry the same session id.
  WebLog first(endpoints.settings());
  WebLog second(endpoints.settings());
  EXPECT_EQ(first.SoftDataReport(R"({"product": "Vantor", "entry": "menu"})"), 0);
  EXPECT_EQ(second.SoftDataReport("{}"), 0);
  const auto hits = server.hitsTo("/collect");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].contentType, "application/json; charset=utf-8");
  const Json::Value doc = parse(hits[0].body);
  // Parsing the body and serialising it again has to give the same bytes, which shows that the
  // post used the styled form.
  EXPECT_EQ(datareport::serialise(doc), hits[0].body);
  EXPECT_EQ(doc["common"]["product"].asString(), "Vantor");
  EXPECT_EQ(doc["start"]["entry"].asString(), "menu");
  // The machine's MAC address only as its keyed hash.
  std::string rawMac;
  probes::getMacAddress(rawMac);
  const std::string mac = clientidentity::hashedMacAddress(rawMac);
  EXPECT_EQ(doc["common"]["mac"].asString(), mac);
  EXPECT_EQ(doc["common"]["uid"].asString(), mac.empty() ? "" : base64text::encode(mac));
  EXPECT_EQ(doc["common"]["os_version"].asString(), probes::getOsVersionText());
  EXPECT_EQ(doc["common"]["session_id"].asString(), datareport::sessionId());
  EXPECT_EQ(parse(hits[1].body)["common"]["session_id"], doc["common"]["session_id"]);

  // The answer is the HTTP status minus 200: 204 gives 4, 500 gives 300, and a plain 200 gives 0.
  server.setReportStatus(204);
  EXPECT_EQ(first.SoftDataReport("{}"), 4);
  server.setReportStatus(500);
  EXPECT_EQ(first.SoftDataReport("{}"), 300);
}

// Only a marker of ours switches the collector: one that someone else could have put into a
// shared working folder (a link, a pipe, writable by others) is no marker.
TEST_F(DataReportPostTest, TestMarkerFileSelectsTheTestCollector) {
  const std::string marker = endpoints.workingDir() + "/test";
  const std::string elsewhere = endpoints.appFolder() + "/marker";
  struct Case {
    const char* name;
    std::function<bool()> plant;
    bool testCollector;
  };
  const std::vector<Case> cases = {
      {"our own file",
       [&] {
         std::ofstream(marker) << "";
         return true;
       },
       true},
      {"a link to our own file",
       [&] {
         std::ofstream(elsewhere) << "";
         return ::symlink(elsewhere.c_str(), marker.c_str()) == 0;
       },
       false},
      {"writable by others",
       [&] {
         std::ofstream(marker) << "";
         return ::chmod(marker.c_str(), 0666) == 0;
       },
       false},
      {"a pipe", [&] { return ::mkfifo(marker.c_str(), 0600) == 0; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(marker);
    std::filesystem::remove(elsewhere);
    ASSERT_TRUE(c.plant());
    const std::size_t before = server.hitsTo("/collector").size();
    WebLog log(endpoints.settings());
    EXPECT_EQ(log.SoftDataReport("{}"), 0);
    EXPECT_EQ(server.hitsTo("/collector").size() - before, c.testCollector ? 1u : 0u);
  }
  std::filesystem::remove(marker);
}

TEST_F(DataReportPostTest, ProxyFileFirstLineIsUsed) {
  // The direct address is a closed port, so the post can reach the server only through the proxy.
  // The file ends its first line with CR LF, and a second line follows; neither may get into the
  // proxy address.
  testsupport::ScopedEnv report("WEBINSTALLER_REPORT_HOST", testfixtures::closedLoopbackUrl());
  std::ofstream(endpoints.workingDir() + "/proxy.txt")
      << "http://127.0.0.1:" << server.port() << "\r\nsecond line\n";
  WebLog log(endpoints.settings());
  EXPECT_EQ(log.SoftDataReport("{}"), 0);
  ASSERT_EQ(server.hitsTo("/collect").size(), 1u);
}

TEST(DataReportDownTest, FailedRequestAnswersTheLibcurlCode) {
  TransportEndpoints endpoints(testfixtures::closedLoopbackUrl());
  WebLog log(endpoints.settings());
  // The curl code comes back as it is, without the 200 taken off.
  EXPECT_EQ(log.SoftDataReport("{}"), CURLE_COULDNT_CONNECT);
}

}  // namespace
