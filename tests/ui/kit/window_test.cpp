// Windows, the loop, timers, messages, modal loops and calls from other threads.
#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kit_test_support.h"
#include "ui/kit/controls/buttons.h"
#include "ui/kit/host/headless_host.h"
#include "ui/kit/input_driver.h"

namespace {

using kittest::RecordingWindow;

// Drives windows on the test's own thread and checks creation, timers, closing, modal loops,
// quitting, folder choice and icons. Queued work runs only when a test pumps it through
// processPendingEvents, runUntil, showModal or runMessageLoop, and the results are then read from
// the lists and counters that RecordingWindow keeps. The fatal exit handler and the host's folder
// answer are set outside any one window, so the tests that change them put them back at their end.
constexpr unsigned kMsgPing = kit::kMsgUser + 1;

class DialogWindow : public RecordingWindow {
 public:
  DialogWindow() : RecordingWindow("Dialog.xml") {
    // The code given to close is what showModal returns: 1 for btn_yes, 2 for any other sender.
    onClick = [this](kit::TNotifyUI& msg) { close(msg.sender == findControl("btn_yes") ? 1 : 2); };
  }
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { kittest::useSkin(kittest::basicSkin()); }
  // Drains what the test left queued, so that it does not run during the next test.
  void TearDown() override { kit::processPendingEvents(); }
};

TEST_F(WindowTest, CreateBuildsFromTheLayoutAndRunsInitWindowOnce) {
  RecordingWindow window("Main.xml");
  ASSERT_TRUE(window.create(nullptr, "title", 0, 0, 30, 40, 600, 400));
  EXPECT_EQ(window.initCount, 1);
  // The position comes from the call and the size from the layout: 30 + 400 = 430 and 40 + 300 =
  // 340, while the 600 by 400 passed in is ignored.
  EXPECT_EQ(window.windowRect(), (kit::Rect{30, 40, 430, 340})) << "the layout's size wins";
  EXPECT_TRUE(window.isWindow());
  EXPECT_FALSE(window.isWindowVisible());
  window.showWindow();
  EXPECT_TRUE(window.isWindowVisible());
  window.centerWindow();
  kit::Rect centred = window.windowRect();
  kit::Rect area = kit::host().workArea();
  EXPECT_EQ(centred.left, area.left + (area.width() - 400) / 2);
  window.resizeClient(400, 100);
  EXPECT_EQ(window.windowRect(),
            (kit::Rect{centred.left, centred.top, centred.left + 400, centred.top + 100}));
  window.minimize();
  EXPECT_TRUE(window.isMinimized());
  // A sent message is handled before the call returns, so the state can be checked without
  // pumping.
  window.sendMessage(kit::kMsgSysCommand, kit::kScRestore);
  EXPECT_FALSE(window.isMinimized());
}

TEST_F(WindowTest, MissingOrBrokenLayoutEndsTheProcessWithCodeOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RecordingWindow window("NoSuchLayout.xml");
        window.createHere();
      },
      ::testing::ExitedWithCode(1), "NoSuchLayout.xml");
  // A layout that is there but not well-formed fails the same way, and says why.
  kittest::Entries entries = kittest::basicSkinEntries();
  entries.emplace_back("Broken.xml", "<Window size='40,40'><VerticalLayout><Label name='a'");
  kittest::useSkin(kit::SkinArchive::openZipBytes(kittest::zipBytes(entries)));
  int exitCode = -1;
  // This handler returns instead of ending the process, so createHere goes on to report false and
  // the window can be inspected here.
  kit::setFatalExitHandler([&](int code) { exitCode = code; });
  RecordingWindow broken("Broken.xml");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(broken.createHere());
  std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(exitCode, 1);
  EXPECT_FALSE(broken.isWindow());
  EXPECT_EQ(broken.initCount, 0);
  EXPECT_NE(shown.find("\"Broken.xml\": layout not well-formed"), std::string::npos) << shown;
  // The handler above refers to the local exitCode and must be replaced before that goes out of
  // scope. The checks in between are all EXPECT, so a failing one still gets here.
  kit::setFatalExitHandler([](int code) { std::exit(code); });
}

TEST_F(WindowTest, TimersFireByIdUntilKilled) {
  RecordingWindow window("Main.xml");
  ASSERT_TRUE(window.createHere());
  window.setTimer(2000, 10);
  window.setTimer(1000, 10000);
  int ticks = 0;
  ASSERT_TRUE(kit::runUntil([&] {
    // The list keeps growing, so the count starts afresh on each poll; otherwise one tick seen by
    // three polls would count as three.
    ticks = 0;
    for (auto& [message, id] : window.messages)
      if (message == kit::kMsgTimer && id == 2000) ++ticks;
    return ticks >= 3;
  }));
  window.killTimer(2000);
  // Cleared after the kill, so ticks already recorded cannot be mistaken for new ones and exactly
  // one message is left to expect.
  window.messages.clear();
  kit::advanceClock(10000);
  kit::processPendingEvents();
  ASSERT_EQ(window.messages.size(), 1u) << "the long timer came due, the killed one is gone";
  EXPECT_EQ(window.messages[0], (std::pair<unsigned, std::uintptr_t>{kit::kMsgTimer, 1000}));
}

TEST_F(WindowTest, CloseCallsTheFinalHookAndDropsLaterMessages) {
  RecordingWindow window("Main.xml");
  ASSERT_TRUE(window.createHere());
  window.setTimer(5, 1);
  window.close(7);
  window.postMessage(kMsgPing, 1);
  kit::processPendingEvents();
  EXPECT_EQ(window.finalCount, 1);
  EXPECT_FALSE(window.isWindow());
  // Only the ping is ruled out, as closing may record messages of its own.
  for (auto& [message, value] : window.messages) EXPECT_NE(message, kMsgPing);
  EXPECT_TRUE(window.findControl("ok_btn")) << "controls outlive the native window";
}

TEST_F(WindowTest, ModalLoopReturnsTheCloseCodeAndBlocksTheOwner) {
  RecordingWindow owner("Main.xml");
  ASSERT_TRUE(owner.createHere());
  owner.showWindow();
  DialogWindow dialog;
  ASSERT_TRUE(dialog.create(&owner, "ask", 0, 0, 0, 0, 10, 10));
  dialog.centerWindow();
  kit::Rect d = dialog.windowRect();
  kit::Rect o = owner.windowRect();
  EXPECT_EQ(d.left, o.left + (o.width() - d.width()) / 2) << "centred over its owner";
  // Queued beforehand because showModal does not return until the dialog closes; its loop runs
  // this task. The owner is clicked first, while the dialog still blocks it.
  kit::postToUiThread([&] {
    kit::drive::click(owner, "ok_btn");  // the owner takes no input meanwhile
    kit::drive::click(dialog, "btn_no");
  });
  EXPECT_EQ(dialog.showModal(), 2);
  EXPECT_TRUE(owner.events.empty());
  EXPECT_EQ(dialog.finalCount, 1);
  ASSERT_TRUE(kit::drive::click(owner, "ok_btn"));
  EXPECT_EQ(owner.events, (std::vector<std::string>{"click:ok_btn"}));
}

TEST_F(WindowTest, QuitEndsNestedAndOuterLoops) {
  DialogWindow dialog;
  ASSERT_TRUE(dialog.createHere());
  kit::postQuitMessage(5);
  EXPECT_EQ(dialog.showModal(), 0) << "the quit ends the modal loop first";
  // The quit is not a close: showModal gives 0, the window stays, and code 5 is left for the outer
  // loop to return.
  EXPECT_TRUE(dialog.isWindow());
  EXPECT_EQ(kit::runMessageLoop(), 5) << "and then the application loop";
  // A loop can run again after a quit and returns the new code, 9, not the earlier 5.
  kit::postToUiThread([] { kit::postQuitMessage(9); });
  EXPECT_EQ(kit::runMessageLoop(), 9);
}

TEST_F(WindowTest, FolderChooserAnswersWhatTheTestSet) {
  RecordingWindow window("Main.xml");
  ASSERT_TRUE(window.createHere());
  // The cast to a reference throws when another kind of host is running, which fails the test.
  auto& headless = dynamic_cast<kit::HeadlessHost&>(kit::host());
  EXPECT_FALSE(window.chooseFolder("Pick", "/opt"));
  headless.setFolderAnswer("/srv/apps");
  EXPECT_EQ(window.chooseFolder("Pick a folder", "/opt/Corvane"), "/srv/apps");
  EXPECT_EQ(headless.lastFolderRequest(),
            (std::pair<std::string, std::string>{"Pick a folder", "/opt/Corvane"}));
  // The host outlasts this test, so the answer is taken back.
  headless.setFolderAnswer(std::nullopt);
}

TEST_F(WindowTest, IconAndDisabledTextColourOperations) {
  RecordingWindow window("Main.xml");
  ASSERT_TRUE(window.createHere());
  EXPECT_FALSE(kittest::iconSnapshot(window)) << "no icon before one is set";
  auto icon = std::make_shared<kit::Bitmap>(16, 16);
  {
    kit::BitmapPainter painter(*icon);
    cairo_set_source_rgb(painter.context(), 0, 0, 1);
    cairo_paint(painter.context());
  }
  kit::registerIcon(143, icon);
  window.setIcon(143);
  auto shown = kittest::iconSnapshot(window);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->width(), 16);
  EXPECT_EQ(shown->height(), 16);
  // Pixels read as alpha, red, green, blue: opaque blue is FF 00 00 FF.
  EXPECT_EQ(shown->pixel(8, 8), 0xFF0000FFu);
  window.setIcon(999);  // unknown: the window keeps the icon it has
  shown = kittest::iconSnapshot(window);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->pixel(8, 8), 0xFF0000FFu);

  EXPECT_EQ(window.core()->defaultDisabledTextColor(), 0xFFA7A6AAu);
  window.setDefaultDisabledTextColor(0xFFFFFFFF);
  EXPECT_EQ(window.core()->defaultDisabledTextColor(), 0xFFFFFFFFu);
}

}  // namespace
