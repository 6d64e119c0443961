// The analytics client id: keyed hashes of the volume serial and the MAC address in the raw
// values' own forms, stable on one machine, different between machines, and never the raw
// values in any request.
#include "telemetry/privacy/client_identity.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <regex>
#include <sstream>

#include "telemetry/fixtures/collector_server.h"
#include "telemetry/fixtures/transport_test_setup.h"
#include "telemetry/text/base64_text.h"
#include "telemetry/transport/web_log.h"

namespace {

using clientidentity::HardwareIds;
using testfixtures::CollectorServer;
using testfixtures::TransportEndpoints;

constexpr const char* kTestKey = "unit-test-id-key-0001";

TEST(ClientIdentityTest, KeyedHashesInTheRawForms) {
  // Known answers of HMAC-SHA-256 under the test key (label, a zero byte, the raw text).
  EXPECT_EQ(clientidentity::hashedMacAddress("0A1B2C3D4E5F", kTestKey), "2610C99E13B8");
  // A 32-bit serial takes 4 bytes of the hash; "%X" drops the leading zero as for any serial.
  EXPECT_EQ(clientidentity::hashedVolumeSerial("1A2B3C4D", kTestKey), "F1D795F");
  // A 64-bit filesystem id takes 8.
  EXPECT_EQ(clientidentity::hashedVolumeSerial("C0FFEE0012345678", kTestKey), "FAE93DB598776811");
  EXPECT_EQ(clientidentity::clientId({"1A2B3C4D", "0A1B2C3D4E5F"}, kTestKey),
            "F1D795F2610C99E13B8");

  // Unknown parts stay empty, as the raw ones would.
  EXPECT_EQ(clientidentity::clientId({"", "0A1B2C3D4E5F"}, kTestKey), "2610C99E13B8");
  EXPECT_EQ(clientidentity::clientId({"1A2B3C4D", ""}, kTestKey), "F1D795F");
  EXPECT_EQ(clientidentity::clientId({"", ""}, kTestKey), "");

  // Another key, another id; the same text as serial or as MAC hashes differently.
  EXPECT_NE(clientidentity::hashedMacAddress("0A1B2C3D4E5F", "another-key-0000001"),
            "2610C99E13B8");
  EXPECT_NE(clientidentity::hashedVolumeSerial("0A1B2C3D4E5F", kTestKey).substr(0, 12),
            clientidentity::hashedMacAddress("0A1B2C3D4E5F", kTestKey));

  // The build's key is in use by default.
  EXPECT_GE(clientidentity::productIdKey().size(), 16u);
  EXPECT_EQ(clientidentity::hashedMacAddress("0A1B2C3D4E5F"),
            clientidentity::hashedMacAddress("0A1B2C3D4E5F", clientidentity::productIdKey()));
}

TEST(ClientIdentityTest, ThisMachineKeepsTheRawFormatsLengthAndCharacters) {
  const HardwareIds raw = clientidentity::probeHardwareIds();
  const std::string serial = clientidentity::hashedVolumeSerial(raw.volumeSerial);
  const std::string mac = clientidentity::hashedMacAddress(raw.macAddress);
  EXPECT_TRUE(std::regex_match(serial, std::regex("([1-9A-F][0-9A-F]*|0)?"))) << serial;
  EXPECT_LE(serial.size(), raw.volumeSerial.size() > 8 ? 16u : 8u);
  EXPECT_EQ(serial.empty(), raw.volumeSerial.empty());
  EXPECT_TRUE(std::regex_match(mac, std::regex("([0-9A-F]{12})?"))) << mac;
  EXPECT_EQ(mac.empty(), raw.macAddress.empty());
  if (!raw.macAddress.empty()) {
    EXPECT_NE(mac, raw.macAddress);
  }
  EXPECT_EQ(WebLog::clientId(), serial + mac);
}

// Two machines (two fake probe answers), each running twice: what the collectors receive.
class ClientIdOnTheWireTest : public ::testing::Test {
 protected:
  struct Sent {
    std::string uaCid;
    std::string ga4Cid;
    std::string reportMac;
    std::string reportUid;
  };

  // One run: a fresh transport sends one event and one data report.
  Sent run(const HardwareIds& machine) {
    WebLogSettings settings = endpoints.settings();
    settings.consent = std::make_shared<UsageConsent>(UsageConsent::StartupAnswers{});
    settings.hardwareProbe = [machine] { return machine; };
    WebLog transport(settings);
    const std::size_t before = server.hits().size();
    EXPECT_EQ(transport.SendEventGA4("&en=1.Launch"), 0);
    EXPECT_EQ(transport.SendEvent("UA-123456789-1", "Downloader", "1.0.0.7", "Download", "1.Launch",
                                  "", "&cd1=1.0.0.7"),
              0);
    EXPECT_EQ(transport.SoftDataReport("{}"), 0);
    const auto hits = server.hits();
    EXPECT_EQ(hits.size(), before + 3);
    Sent sent;
    for (std::size_t i = before; i < hits.size(); ++i) {
      const auto& hit = hits[i];
      for (const auto& raw : {machine.volumeSerial, machine.macAddress}) {
        if (raw.empty()) continue;
        EXPECT_EQ(hit.target.find(raw), std::string::npos) << hit.target;
        EXPECT_EQ(hit.body.find(raw), std::string::npos) << hit.body;
        EXPECT_EQ(hit.body.find(base64text::encode(raw)), std::string::npos) << hit.body;
      }
      if (hit.path == "/g/collect") {
        const std::string marker = "&cid=";
        const std::size_t at = hit.query.find(marker) + marker.size();
        sent.ga4Cid = hit.query.substr(at, hit.query.find('&', at) - at);
      } else if (hit.contentType.rfind("application/json", 0) == 0) {
        Json::Value document;
        std::istringstream(hit.body) >> document;
        sent.reportMac = document["common"]["mac"].asString();
        sent.reportUid = document["common"]["uid"].asString();
      } else {
        const std::string marker = "&cid=";
        const std::size_t at = hit.body.find(marker) + marker.size();
        sent.uaCid = hit.body.substr(at, hit.body.find('&', at) - at);
      }
    }
    return sent;
  }

  CollectorServer server;
  TransportEndpoints endpoints{server.baseUrl()};
};

TEST_F(ClientIdOnTheWireTest, StableOnOneMachineDifferentBetweenTwo) {
  const HardwareIds machineA{"5E1D2C3B", "00163E5A7B9C"};
  const HardwareIds machineB{"5E1D2C3C", "00163E5A7B9D"};
  const Sent a1 = run(machineA);
  const Sent a2 = run(machineA);
  const Sent b = run(machineB);

  EXPECT_EQ(a1.uaCid, clientidentity::clientId(machineA));
  EXPECT_EQ(a1.ga4Cid, a1.uaCid);
  EXPECT_TRUE(std::regex_match(a1.uaCid, std::regex("[1-9A-F][0-9A-F]{0,7}[0-9A-F]{12}")))
      << a1.uaCid;
  EXPECT_EQ(a1.reportMac, clientidentity::hashedMacAddress(machineA.macAddress));
  EXPECT_EQ(a1.uaCid.substr(a1.uaCid.size() - 12), a1.reportMac);
  EXPECT_EQ(a1.reportUid, base64text::encode(a1.reportMac));

  EXPECT_EQ(a2.uaCid, a1.uaCid);
  EXPECT_EQ(a2.ga4Cid, a1.ga4Cid);
  EXPECT_EQ(a2.reportMac, a1.reportMac);
  EXPECT_EQ(a2.reportUid, a1.reportUid);

  // Neighbouring raw values give unrelated ids: both parts differ.
  EXPECT_NE(b.uaCid.substr(0, b.uaCid.size() - 12), a1.uaCid.substr(0, a1.uaCid.size() - 12));
  EXPECT_NE(b.reportMac, a1.reportMac);
  EXPECT_NE(b.uaCid, a1.uaCid);
  EXPECT_NE(b.reportUid, a1.reportUid);
}

TEST_F(ClientIdOnTheWireTest, MachineWithoutUsableAdapterSendsEmptyMacFields) {
  const Sent sent = run({"5E1D2C3B", ""});
  EXPECT_EQ(sent.reportMac, "");
  EXPECT_EQ(sent.reportUid, "");
  EXPECT_EQ(sent.uaCid, clientidentity::hashedVolumeSerial("5E1D2C3B"));
}

}  // namespace
