// Finish and launch: finding the product, starting it as a child with its folder as the
// working directory or with the desktop user's rights, and what the user sees when that
// fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "install/flow/flow_fixture.h"
#include "install/install_flow.h"
#include "install/launch.h"

namespace {

using flowtest::contains;
using flowtest::FlowWorld;
using flowtest::readFile;
using flowtest::writeFile;

bool waitForFile(const std::string& path) {
  for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::filesystem::exists(path);
}

// The product: writes its working directory and its arguments beside itself.
void installProduct(const std::string& path) {
  writeFile(path,
            "#!/bin/sh\n"
            "here=$(dirname \"$0\")\n"
            "echo \"$*\" > \"$here/args.tmp\"\n"
            "pwd > \"$here/started.tmp\" && mv \"$here/started.tmp\" \"$here/started\"\n",
            true);
}

void loadConfiguration(FlowWorld& world) {
  world.session.configuration->loadState = CConfigure::kLoaded;
  world.session.configuration->processName = "Start.exe";
  world.session.configuration->extraDownloadUrl = "https://files.test/setup.run";
}

TEST(Launch, FindsTheProductInTheFolderOrBelowIt) {
  FlowWorld world;
  const std::string folder = world.installRoot() + "/Corvane/Corvane Vantor";
  EXPECT_EQ(install::launchTarget(world.session, world.view), "");  // not loaded
  loadConfiguration(world);
  EXPECT_EQ(install::launchTarget(world.session, world.view), "");  // not installed
  installProduct(folder + "/bin/Start.exe");
  EXPECT_EQ(install::launchTarget(world.session, world.view), folder + "/bin/Start.exe");
  installProduct(folder + "/Start.exe");
  EXPECT_EQ(install::launchTarget(world.session, world.view), folder + "/Start.exe");
}

TEST(Launch, StartsTheProductAndEnds) {
  for (const int adminFlag : {1, 0}) {
    SCOPED_TRACE(adminFlag);
    FlowWorld world;
    loadConfiguration(world);
    world.session.adminFlag = adminFlag;
    const std::string folder = world.installRoot() + "/Corvane/Corvane Vantor";
    installProduct(folder + "/Start.exe");

    install::startClick(world.session, world.view);
    ASSERT_TRUE(waitForFile(folder + "/started"));
    EXPECT_EQ(readFile(folder + "/started"), folder + "\n");
    EXPECT_EQ(world.view.calls(), std::vector<std::string>{"quit"});
    EXPECT_EQ(world.takeEvents(), (std::vector<std::string>{
                                      "11521|DownloaderInfo00|Start001|",
                                  }));
  }
}

TEST(Launch, AFailedStartTellsTheUserHowToStartByHand) {
  for (const int adminFlag : {1, 0}) {
    SCOPED_TRACE(adminFlag);
    FlowWorld world;
    loadConfiguration(world);
    world.session.adminFlag = adminFlag;
    const std::string folder = world.installRoot() + "/Corvane/Corvane Vantor";
    if (adminFlag != 0) writeFile(folder + "/Start.exe", "not a program", false);

    install::StartWindow(world.session, world.view);
    EXPECT_EQ(world.view.calls(),
              (std::vector<std::string>{"plain message_page/ClickShortcutToLaunchText", "quit"}));
    const std::vector<std::string> events = world.takeEvents();
    const std::string log = world.log();
    if (adminFlag == 0) {
      EXPECT_EQ(events, std::vector<std::string>{"0|Other|StartWindowError|2"});
      EXPECT_TRUE(contains(log, " CreateProcess failed1 (2)")) << log;
    } else {
      EXPECT_EQ(events, std::vector<std::string>{"0|Other|StartWindowError|13"});
      EXPECT_TRUE(contains(log, "CreateProcess failed3 (13)")) << log;
    }
  }
}

TEST(Launch, AWaitingTimeHandsOverToTheWaitingWindow) {
  FlowWorld world;
  loadConfiguration(world);
  world.session.gifDuration = 3;
  const std::string folder = world.installRoot() + "/Corvane/Corvane Vantor";
  installProduct(folder + "/Start.exe");
  install::startClick(world.session, world.view);
  EXPECT_EQ(world.view.calls(), std::vector<std::string>{"waiting \"" + folder + "/Start.exe\""});
  EXPECT_FALSE(std::filesystem::exists(folder + "/started"));
  EXPECT_EQ(world.takeEvents(), (std::vector<std::string>{
                                    "11521|DownloaderInfo00|Start001|",
                                    "0|Download|7.ProgramLaunch|",
                                    "0|Download|9.StartWindow|3",
                                }));
  EXPECT_EQ(install::waitingLaunch("\"" + folder + "/Start.exe\"", 1), 0);
  EXPECT_TRUE(waitForFile(folder + "/started"));
}

TEST(Launch, OnlyWebPagesAreOpened) {
  FlowWorld world;
  EXPECT_FALSE(install::openWebPage("file:///etc/passwd"));
  EXPECT_FALSE(install::openWebPage("--help"));
  EXPECT_TRUE(contains(world.log(), " Not opened, not a web address: file:///etc/passwd"));
}

TEST(Launch, DeletingTheDownloadedPackage) {
  FlowWorld world;
  const std::string path = world.root() + "/downloads/setup_1.2.3.run";
  writeFile(path, "x");
  writeFile(path + ".xml", "<tasks/>");
  world.session.setDownloadPath(path);
  EXPECT_TRUE(install::deleteDownloadedPackage(world.session));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".xml"));
}

}  // namespace
