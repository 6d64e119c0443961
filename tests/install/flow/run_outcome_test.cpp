// How a run ended, as the flow says it: one outcome per ending, set where the reason is known.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "install/flow/flow_fixture.h"
#include "install/install_click.h"
#include "install/install_flow.h"
#include "install/run_events.h"

namespace {

using flowtest::FlowWorld;
using install::InstallOutcome;

// Runs a whole installation in a prepared world for each way it can end, and compares the outcome
// returned and the number of message boxes with a table row. A row's arrange function changes a
// fresh world before the run, so nothing carries over from one row to the next. Two further tests
// check how an outcome becomes the worker's integer result, and which events an install click
// reports. Those events go to a recording sink that turns them into text and sends nothing.
struct OutcomeCase {
  const char* name;
  // Prepares the world: serves the product, replaces the download, fakes the machine.
  std::function<void(FlowWorld&)> arrange;
  InstallOutcome outcome;
  // An exact count, so a row also fails when an ending that is meant to be silent shows a box.
  int boxes;  // message boxes shown
};

// Serves a signed product as the successful row does, so the download's result is all that can
// change the ending.
void downloadAnswers(FlowWorld& world, int result) {
  world.serveProduct(world.makeInstaller({}, "leaf"));
  // The result is captured by value because the lambda stays in the session after this function
  // has returned.
  world.session.environment.downloadFile = [result](const std::string&, const std::string&,
                                                    const std::string&) { return result; };
}

TEST(RunOutcome, EachEndingSaysWhyItEnded) {
  // Results -1 to -4 each have an outcome of their own. 0 is not among them and ends as
  // downloadFailed without a box.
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
         // Only the exit code differs from the successful row. The installer is still signed by
         // "leaf", so the run gets past the signature check.
         flowtest::InstallerBehaviour failing;
         failing.exitCode = 1;
         w.serveProduct(w.makeInstaller(failing, "leaf"));
       },
       InstallOutcome::installerFailed, 1},
      // The installer said it succeeded, but the product's program is nowhere in the folder.
      {"no product program after the installer",
       [](FlowWorld& w) {
         // serveProduct returns the reply it served, so one field can be changed and the reply
         // served again. The outcome is the same as for exit code 1, but here no box is shown.
         flowtest::Reply reply = w.serveProduct(w.makeInstaller({}, "leaf"));
         reply.processName = "Elsewhere.exe";
         w.serveReply(reply);
       },
       InstallOutcome::installerFailed, 0},
      // A folder queued for removal made the checks choose a numbered sibling: the program is
      // looked for where the installer put it.
      {"installed into a numbered sibling",
       [](FlowWorld& w) {
         w.session.setInstallFolder(w.installRoot() + "/Corvane/Corvane Vantor 2");
         w.serveProduct(w.makeInstaller({}, "leaf"));
       },
       InstallOutcome::installed, 0},
      {"no room for the download",
       [](FlowWorld& w) {
         // The reply asks for 1048576 bytes, given as text, and the machine below reports 1024
         // free.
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
    // One world per row: the arrange functions replace parts of the session, which would otherwise
    // leak into later rows.
    FlowWorld world;
    c.arrange(world);
    const InstallOutcome outcome = install::runInstallation(world.session, world.view);
    // Names make a failure readable. With one side a std::string the comparison is by text, not by
    // pointer.
    EXPECT_EQ(install::outcomeName(outcome), std::string(install::outcomeName(c.outcome)));
    EXPECT_EQ(world.view.messageBoxes().size(), static_cast<std::size_t>(c.boxes));
  }
}

// The worker knows three results: 0 for installed, 1 for an app package and -1 for the nine
// endings listed below. A new failing outcome has to be added to that list by hand to be covered.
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

// The install click's events come from the user's choices, the same for both front ends.
class RecordingEvents : public install::RunEvents {
 public:
  // Flattens an event to "number|category|action|label", with the category before the action
  // although the parameters arrive the other way round. Events to be sent at once get " now" at
  // the end. None of the expected strings has it, so they also state that the click's events are
  // not urgent.
  int reportNumberedEvent(int eventNumber, const std::string& action, bool sendNow,
                          const std::string& label, const std::string& category) override {
    events.push_back(std::to_string(eventNumber) + "|" + category + "|" + action + "|" + label +
                     (sendNow ? " now" : ""));
    return 0;
  }
  void setProductContext(int, const std::string&, const std::string&, bool) override {}
  std::vector<std::string> events;
};

// Whole vectors are compared, so order and absence count as well: SetPath comes last, and only
// with another folder.
TEST(InstallClick, TheChoicesGiveTheClicksEvents) {
  struct Case {
    const char* name;
    // Empty means not asked, a separate input even though it gives the same event as true.
    std::optional<bool> usageStatistics;
    bool otherFolder;
    std::vector<std::string> events;
  };
  // An empty label still leaves its bar, which is why these two end in "|".
  const std::string click = "11501|DownloaderInfo00|ClickInstall001|";
  const std::string start = "0|Download|2.DownStart|";
  const std::string language = "0|Other|SetLanguage|German";
  const Case cases[] = {
      {"box checked, proposed folder",
       true,
       false,
       {click, start, "0|Other|ImprovementPlan|Enable", language}},
      {"box unchecked, another folder",
       false,
       true,
       {click, start, "0|Other|ImprovementPlan|Disabled", language, "0|Other|SetPath|"}},
      // Nobody was asked (the silent mode): the plan is reported as enabled.
      {"not asked",
       std::nullopt,
       false,
       {click, start, "0|Other|ImprovementPlan|Enable", language}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld world;
    // The proposed folder has to be set first: rows that keep it pass this same text back and
    // expect no SetPath event.
    world.session.setDefaultInstallParent(world.installRoot() + "/Corvane");
    install::InstallChoices choices;
    choices.usageStatistics = c.usageStatistics;
    choices.languageName = "German";
    choices.folderText =
        c.otherFolder ? world.installRoot() + "/Elsewhere" : world.session.defaultInstallParent();
    RecordingEvents events;
    install::reportInstallClick(world.session, events, choices);
    EXPECT_EQ(events.events, c.events);
    // The click is logged in each row, including the one where nobody was asked.
    EXPECT_TRUE(flowtest::contains(world.log(), " Click install button"));
  }
}

}  // namespace
