#include "telemetry/report/data_report.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <mutex>

#include "config/endpoints.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "platform/standard_time.h"
#include "telemetry/probes/system_probes.h"
#include "telemetry/text/base64_text.h"
#include "telemetry/text/guid_text.h"
#include "telemetry/transport/service_answers.h"
#include "telemetry/transport/web_log.h"

namespace datareport {

constexpr std::size_t kProxyFileReadLimit = 4096;

namespace {

Json::Value parseObject(std::string_view input) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  // Comments in the input are accepted but not attached to the values; the styled writer would
  // otherwise print them again in the report.
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    // Valid JSON such as [1] is turned away too, because isMember in memberOr needs an object. A
    // failed parse may leave root half filled, so the fall-through returns a fresh object.
    if (reader->parse(input.data(), input.data() + input.size(), &root, &errors) &&
        root.isObject()) {
      return root;
    }
  } catch (const std::exception&) {
    // The reader throws on input nested deeper than its stack limit.
  }
  return Json::Value(Json::objectValue);
}

// The fallback replaces a missing member only: one that is present keeps its type and value, even
// null or text where a number is usual.
Json::Value memberOr(const Json::Value& in, const char* name, const Json::Value& fallback) {
  return in.isMember(name) ? in[name] : fallback;
}

}  // namespace

Json::Value buildDocument(std::string_view input, const MachineFields& machine) {
  const Json::Value in = parseObject(input);
  const Json::Value emptyText("");
  const Json::Value zero(0);
  const Json::Value zero64(Json::Int64(0));

  Json::Value document(Json::objectValue);
  Json::Value& common = document["common"];
  // This encodes the hex text, not the bytes it denotes, so twelve digits give sixteen Base64
  // characters.
  common["uid"] = machine.mac.empty() ? std::string() : base64text::encode(machine.mac);
  common["session_id"] = machine.sessionId;
  common["pid"] = memberOr(in, "pid", zero);
  common["brand"] = memberOr(in, "brand", emptyText);
  common["model"] = memberOr(in, "model", emptyText);
  common["channel"] = memberOr(in, "channel", emptyText);
  common["is_new"] = memberOr(in, "is_new", zero);
  common["mac"] = machine.mac;
  common["os"] = "Win";
  common["os_version"] = machine.osVersion;
  common["product"] = memberOr(in, "product", emptyText);
  common["product_version"] = memberOr(in, "product_version", emptyText);
  common["email"] = memberOr(in, "email", emptyText);
  common["phone"] = memberOr(in, "phone", emptyText);

  // Without an entry the start group is left out altogether, not filled with a default.
  if (in.isMember("entry")) document["start"]["entry"] = in["entry"];

  Json::Value& actions = document["actions"];
  actions["event_label"] = memberOr(in, "event_label", emptyText);
  actions["event_type"] = memberOr(in, "event_type", emptyText);
  actions["event_category"] = memberOr(in, "event_category", emptyText);
  actions["event_action"] = memberOr(in, "event_action", emptyText);

  // This member decides for the whole group: without it the other monitor_ members of the input
  // are ignored.
  if (in.isMember("monitor_type")) {
    Json::Value& monitor = document["monitor"];
    monitor["monitor_type"] = in["monitor_type"];
    monitor["guid"] = memberOr(in, "monitor_guid", emptyText);
    Json::Value& param = monitor["param"];
    param["start_time"] = memberOr(in, "monitor_start_time", zero64);
    param["error_time"] = memberOr(in, "monitor_error_time", zero64);
    param["line_id"] = memberOr(in, "monitor_line_id", zero);
    param["error_code"] = memberOr(in, "monitor_error_code", emptyText);
    param["total_memory"] = memberOr(in, "monitor_total_memory", emptyText);
    param["remain_memory"] = memberOr(in, "monitor_remain_memory", emptyText);
    Json::Value& ext = param["ext"];
    ext["parent_pid"] = memberOr(in, "monitor_main_pid", zero);
    ext["pid"] = memberOr(in, "monitor_sub_pid", zero);
    ext["ext_others"] = memberOr(in, "monitor_ext1", emptyText);
    param["user_ext"] = memberOr(in, "monitor_user_ext", emptyText);
  }

  document["ts"] = Json::Int64(machine.timestamp);
  return document;
}

std::string serialise(const Json::Value& document) {
  Json::StyledWriter writer;
  return writer.write(document);
}

std::string sessionId() {
  static std::mutex mutex;
  static std::string id;
  std::lock_guard<std::mutex> lock(mutex);
  if (id.empty()) {
    if (auto guid = guidtext::newGuid()) id = guidtext::formatSessionId(*guid);
  }
  return id;
}

std::int64_t timestampNow() {
  return platform::localStandardTimeMilliseconds();
}

}  // namespace datareport

int WebLog::SoftDataReport(const char* json) try {
  if (!settings_.consent->acceptsNewReports()) return -1;
  datareport::MachineFields machine;
  machine.sessionId = datareport::sessionId();
  const std::string testMarker = workingDir_ + "/test";
  const bool testCollector = platform::isTrustedFile(testMarker);
  const std::string url =
      testCollector ? endpoints::url(endpoints::Endpoint::ReportTestHost, "https", "/collector")
                    : endpoints::url(endpoints::Endpoint::ReportHost, "https", "/collect");
  machine.mac = hashedMacAddress();
  machine.timestamp = datareport::timestampNow();
  machine.osVersion = probes::getOsVersionText();
  const std::string body = datareport::serialise(
      datareport::buildDocument(json ? std::string_view(json) : std::string_view(), machine));

  std::lock_guard<std::mutex> lock(postMutex_);
  if (!httpClient_.setProxy(serviceanswers::proxyLine(serviceanswers::readFileStart(
          workingDir_ + "/proxy.txt", datareport::kProxyFileReadLimit)))) {
    return CURLE_FAILED_INIT;
  }
  const CURLcode code = httpClient_.post(url, "Content-Type:application/json; charset=utf-8", body);
  if (code != CURLE_OK) return static_cast<int>(code);
  return static_cast<int>(httpClient_.status() - 200);
} catch (...) {
  return CURLE_OUT_OF_MEMORY;
}
