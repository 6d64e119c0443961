// The install worker end to end: download from the test server, verification of a signed
// script installer made with the test PKI, the silent run into the chosen folder, and every
// outcome the user can see.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "install/flow/flow_fixture.h"
#include "install/install_flow.h"
#include "platform/registry.h"
#include "telemetry/fixtures/collector_server.h"
#include "telemetry/fixtures/transport_test_setup.h"

namespace {

using flowtest::contains;
using flowtest::FlowWorld;
using flowtest::InstallerBehaviour;
using flowtest::readFile;

// Matches by substring and keeps the order of what remains, because the caller compares the whole
// list. The bars in the patterns tie them to complete fields: DownloadTime events pass, although
// their name begins like DownloadRate.
std::vector<std::string> withoutDownloadEngineEvents(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  for (const std::string& event : events) {
    // The engine's own statistics are its suite's business.
    if (contains(event, "|GetSize|") || contains(event, "DownloadSpeed|") ||
        contains(event, "|TotalRequestTimes|") || contains(event, "|DownloadRate") ||
        contains(event, "|NoDownloadSpeed|")) {
      continue;
    }
    out.push_back(event);
  }
  return out;
}

// Returns the first match in directory order, which is unspecified, so it relies on a world having
// a single setup log. Without one the result is empty and the checks on its text fail.
std::string installerLog(const FlowWorld& world) {
  for (const auto& entry : std::filesystem::directory_iterator(world.logFolder())) {
    if (contains(entry.path().filename().string(), "_Setup_")) return readFile(entry.path());
  }
  return {};
}

TEST(InstallWorker, DownloadsVerifiesInstallsAndFinishes) {
  FlowWorld world;
  world.session.needStartFlag = 1;
  // Index 2 is the one that installerLanguageCode maps to zhcn, the code looked for in the setup
  // log and the registry below.
  world.session.languageIndex = 2;
  // With this label empty, the log must hold no Open Url entry at the end of the run.
  world.labels["product_url_chinesesimp"] = "";
  const std::string installer = world.makeInstaller({}, "leaf");
  ASSERT_FALSE(installer.empty());
  world.serveProduct(installer);
  // A descriptor someone in this process forgot to close on exec.
  const int stray = ::open("/dev/null", O_RDONLY);
  // dup2 leaves close-on-exec unset on the copy, so a child would inherit it unless the launching
  // code closes it. The high number is easy to tell from descriptors the installer opens itself.
  ASSERT_EQ(::dup2(stray, 200), 200);
  ::close(stray);

  EXPECT_EQ(install::InstallThreadFunc(world.session, world.view), 0);
  ::close(200);

  const std::string folder = world.installRoot() + "/Corvane/Corvane Vantor";
  EXPECT_TRUE(std::filesystem::exists(folder + "/installed.txt"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/Start.exe"));
  const std::string setupLog = installerLog(world);
  EXPECT_TRUE(contains(setupLog, "lang: zhcn")) << setupLog;
  EXPECT_TRUE(contains(setupLog, "track: Setup_abc123.run")) << setupLog;
  // The script installer prints the descriptors it finds open. The stray 200 is still open in this
  // process during the run, so its absence from the list shows that it was closed on the way to
  // the child.
  EXPECT_TRUE(contains(setupLog, "fds: 0 1 ")) << setupLog;
  EXPECT_FALSE(contains(setupLog, " 200 ")) << setupLog;
  // The quotes put around the folder on the command line are gone here: the line was split into
  // arguments before the installer got them.
  EXPECT_TRUE(
      contains(setupLog, "args: /VERYSILENT /SP- /NORESTART /DIR=" + folder + "/ /LANG=zhcn"))
      << setupLog;
  EXPECT_EQ(platform::readRegistryString(
                platform::RegistryHive::LocalMachine,
                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Corvane Vantor}_is1",
                "Inno Setup: Language"),
            std::optional<std::string>("zhcn"));

  // The two durations depend on the machine's speed; their texts have tables of their own.
  std::vector<std::string> events = withoutDownloadEngineEvents(world.takeEvents());
  std::string bucket;
  std::string minutes;
  for (std::string& event : events) {
    if (event.rfind("0|DownloadTime|Server|", 0) == 0) {
      // 22 is the length of the prefix just matched, so the rest is the bucket text. It is kept
      // because the log has to show the same text as the event.
      bucket = event.substr(22);
      event = "0|DownloadTime|Server|<bucket>";
    }
    if (event.rfind("11506|DownloaderInfo00|InstalllProgramTime|", 0) == 0) {
      // The same with a prefix of 43 characters. The minutes saved here are looked up in the log
      // at the end of the test.
      minutes = event.substr(43);
      event = "11506|DownloaderInfo00|InstalllProgramTime|<minutes>";
    }
  }
  // The whole list is compared, so a missing, repeated or reordered event fails as well. A new
  // event in the flow needs its entry here at the right place.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "11529|DownloaderInfo|BeginDownload001|",
                        "0|Other|SyncGetCbsTime|0",
                        "0|Download|3.Downloading...|First",
                        "0|Download|IsToolKit|2",
                        "0|DownloadTime|Server|<bucket>",
                        "11525|DownloaderInfo00|DownloadSuccess001|",
                        "11526|DownloaderInfo|BeginInstall001|",
                        "0|Download|4.DownFinsh|First",
                        "0|Other|SPTrackingGetID|",
                        "0|Other|SPTrackingWriteID|",
                        "0|Download|5.ProgramInstall|First",
                        "11527|DownloaderInfo00|InstallFinish001|",
                        "0|Download|6.ProgramFinsh|First",
                        "11506|DownloaderInfo00|InstalllProgramTime|<minutes>",
                    }));

  const auto calls = world.view.calls();
  EXPECT_TRUE(world.view.messageBoxes().empty());
  EXPECT_TRUE(world.view.called("finish 1"));
  EXPECT_TRUE(world.view.called("end"));
  EXPECT_TRUE(world.view.called("shortcut {f 18}message_page/ClickShortcutToLaunchText{/f}"));
  EXPECT_EQ(calls.back(), "phase done");
  EXPECT_EQ(world.session.closeMode.load(), 1);
  // Stops the test when no progress was reported, since back() on an empty list is undefined.
  ASSERT_FALSE(world.view.progress().empty());
  EXPECT_EQ(world.view.progress().back(), 100.0);

  const std::string log = world.log();
  EXPECT_TRUE(contains(log, " Cmd Finished, nWaitSeconds: ")) << log;
  // The minutes come from the event taken above, so the log and the report must agree whatever the
  // machine's speed.
  EXPECT_TRUE(contains(log, " Install Totally Take " + minutes + " minutes And Send To Server"));
  EXPECT_TRUE(contains(log, " Download Totally Takes about " + bucket + " And Send To Server"));
  EXPECT_FALSE(contains(log, " Open Url: "));
}

// A product that is not a native installer is an app package: downloaded beside the log,
// never run, and the run ends at 100 %.
TEST(InstallWorker, AnAppPackageIsDownloadedAndKept) {
  FlowWorld world;
  testserver::Resource package;
  package.content = "PK app package bytes";
  // The extension of this address is what makes the product an app package: isNativeInstallerUrl
  // accepts exe and run, not apk.
  world.server.setResource("/vantor.apk", package);
  flowtest::Reply reply;
  reply.downloadUrl = world.server.url("/vantor.apk");
  reply.extraDownloadUrl = reply.downloadUrl;
  // The digest is computed from the very bytes served, so the download can be checked and changing
  // the content needs no second edit.
  reply.md5 = FlowWorld::md5Of(package.content);
  world.serveReply(reply);

  // The result is 1 here although nothing went wrong, so callers cannot treat a nonzero result as
  // a failure by itself. The empty list of message boxes below confirms that the user saw no
  // error.
  EXPECT_EQ(install::InstallThreadFunc(world.session, world.view), 1);
  // The name follows downloadFileName: the version 1.2.3 is placed in front of the extension.
  EXPECT_EQ(readFile(world.root() + "/downloads/vantor_1.2.3.apk"), package.content);
  EXPECT_EQ(world.view.progress().back(), 100.0);
  EXPECT_TRUE(world.view.called("close enabled"));
  EXPECT_TRUE(world.view.called("end"));
  EXPECT_EQ(world.session.closeMode.load(), 1);
  EXPECT_TRUE(world.view.messageBoxes().empty());
  EXPECT_TRUE(contains(world.log(), "APP DownloaderSucceed"));
  EXPECT_FALSE(contains(world.log(), "[Start Install CmdLine]"));
  // The language entry is present after this run too, even though no installer was executed.
  EXPECT_TRUE(platform::readRegistryString(
                  platform::RegistryHive::LocalMachine,
                  "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Corvane Vantor}_is1",
                  "Inno Setup: Language")
                  .has_value());
}

// The events reach the analytics collector in the order they happened.
TEST(InstallWorker, EventsArriveAtTheCollectorInOrder) {
  testfixtures::CollectorServer collector;
  testfixtures::TransportEndpoints endpoints(collector.baseUrl());
  // This world reports through a real WebLog pointed at the collector, so the events travel over
  // the network instead of being taken from memory. The collector is declared first and therefore
  // outlives both the endpoints and the world.
  FlowWorld world(std::make_shared<WebLog>(endpoints.settings()));
  world.serveProduct(world.makeInstaller({}, "leaf"));

  ASSERT_EQ(install::InstallThreadFunc(world.session, world.view), 0);
  // Looks for the event that the flow sends last. Once it has arrived, earlier ones sent in order
  // have arrived too.
  const auto lastArrived = [&] {
    for (const auto& hit : collector.hitsTo("/collect")) {
      if (contains(hit.body, "&ea=InstalllProgramTime&")) return true;
    }
    return false;
  };
  // Delivery goes on after the worker returns, so the test polls: 400 rounds of 50 ms allow up to
  // 20 seconds, and a fast machine leaves the loop early.
  for (int i = 0; i < 400 && !lastArrived(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(lastArrived());
  world.reporter.shutdown();

  std::vector<std::string> actions;
  for (const auto& hit : collector.hitsTo("/collect")) {
    const std::size_t at = hit.body.find("&ea=");
    if (at == std::string::npos) continue;
    const std::size_t end = hit.body.find('&', at + 4);
    // Skips the four characters of the parameter name and reads up to the next ampersand. If none
    // follows, the length computed from npos is huge and substr simply takes the rest of the body.
    const std::string action = hit.body.substr(at + 4, end - at - 4);
    // Filtering is by action alone, so the DownloadTime event, whose action is Server, is dropped
    // together with the engine's statistics. That is why the list below has 13 entries where the
    // first test expects 14.
    if (action == "launchDownloader001" || action == "GetSize" || action == "Download" ||
        contains(action, "Rate") || action == "TotalRequestTimes" || action == "Server") {
      continue;
    }
    actions.push_back(action);
  }
  EXPECT_EQ(actions, (std::vector<std::string>{
                         "BeginDownload001", "SyncGetCbsTime", "3.Downloading...", "IsToolKit",
                         "DownloadSuccess001", "BeginInstall001", "4.DownFinsh", "SPTrackingGetID",
                         "SPTrackingWriteID", "5.ProgramInstall", "InstallFinish001",
                         "6.ProgramFinsh", "InstalllProgramTime"}));
}

}  // namespace
