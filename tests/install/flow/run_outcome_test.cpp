// How a run ended, as the flow says it: one outcome per ending, set where the reason is known.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "install/flow/flow_fixture.h"
#include "install/install_flow.h"

namespace {

using flowtest::FlowWorld;
using install::InstallOutcome;

struct OutcomeCase {
  const char* name;
  // Prepares the world: serves the product, replaces the download, fakes the machine.
  std::function<void(FlowWorld&)> arrange;
  InstallOutcome outcome;
  int boxes;  // message boxes shown
};

void downloadAnswers(FlowWorld& world, int result) {
  world.serveProduct(world.makeInstaller({}, "leaf"));
  world.session.environment.downloadFile = [result](const std::string&, const std::string&,
                                                    const std::string&) { return result; };
}

TEST(RunOutcome, EachEndingSaysWhyItEnded) {
  const OutcomeCase cases[] = {
      {"installed", [](FlowWorld& w) { w.serveProduct(w.makeInstaller({}, "leaf")); },
       InstallOutcome::installed, 0},
      {"server unreachable", [](FlowWorld& w) { downloadAnswers(w, -1); },
       InstallOutcome::serverUnreachable, 1},
      {"no network", [](FlowWorld& w) { downloadAnswers(w, -2); }, InstallOutcome::noNetwork, 1},
      {"no data", [](FlowWorld& w) { downloadAnswers(w, -3); }, InstallOutcome::noData, 1},
      // The same box as no data: only the outcome tells them apart.
      {"too many requests", [](FlowWorld& w) { downloadAnswers(w, -4); },
       InstallOutcome::tooManyRequests, 1},
      {"a result the flow does not list", [](FlowWorld& w) { downloadAnswers(w, 0); },
       InstallOutcome::downloadFailed, 0},
      {"unsigned installer", [](FlowWorld& w) { w.serveProduct(w.makeInstaller({}, "")); },
       InstallOutcome::notSigned, 1},
      {"installer exits 1",
       [](FlowWorld& w) {
         flowtest::InstallerBehaviour failing;
         failing.exitCode = 1;
         w.serveProduct(w.makeInstaller(failing, "leaf"));
       },
       InstallOutcome::installerFailed, 1},
      // The installer said it succeeded, but the product's program is nowhere in the folder.
      {"no product program after the installer",
       [](FlowWorld& w) {
         flowtest::Reply reply = w.serveProduct(w.makeInstaller({}, "leaf"));
         reply.processName = "Elsewhere.exe";
         w.serveReply(reply);
       },
       InstallOutcome::installerFailed, 0},
      {"no room for the download",
       [](FlowWorld& w) {
         flowtest::Reply reply = w.serveProduct(w.makeInstaller({}, "leaf"));
         reply.fileSize = "1048576";
         w.serveReply(reply);
         w.session.environment.freeBytes = [](const std::string&) {
           return std::optional<std::uint64_t>(1024);
         };
       },
       InstallOutcome::refusedByCheck, 1},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld world;
    c.arrange(world);
    const InstallOutcome outcome = install::runInstallation(world.session, world.view);
    EXPECT_EQ(install::outcomeName(outcome), std::string(install::outcomeName(c.outcome)));
    EXPECT_EQ(world.view.messageBoxes().size(), static_cast<std::size_t>(c.boxes));
  }
}

TEST(RunOutcome, TheWorkersResultFollowsTheOutcome) {
  EXPECT_EQ(install::flowResultOf(InstallOutcome::installed), 0);
  EXPECT_EQ(install::flowResultOf(InstallOutcome::appPackage), 1);
  for (InstallOutcome failed :
       {InstallOutcome::refusedByCheck, InstallOutcome::serverUnreachable,
        InstallOutcome::downloadFailed, InstallOutcome::noNetwork, InstallOutcome::noData,
        InstallOutcome::tooManyRequests, InstallOutcome::notSigned, InstallOutcome::installerFailed,
        InstallOutcome::stopped})
    EXPECT_EQ(install::flowResultOf(failed), -1) << install::outcomeName(failed);
}

}  // namespace
