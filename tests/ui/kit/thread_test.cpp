// Calls from other threads: posted and sent messages, control changes carried over to the UI
// thread, and a modal box shown for a worker that waits for the answer. Runs under the
// thread sanitizer too; the layouts carry no text so that no font machinery is involved.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kit_test_support.h"
#include "ui/kit/controls/buttons.h"
#include "ui/kit/input_driver.h"

namespace {

using kittest::RecordingWindow;

constexpr unsigned kMsgPing = kit::kMsgUser + 1;
constexpr int kThreadSkin = 300;

class AskWindow : public RecordingWindow {
 public:
  AskWindow() : RecordingWindow("Ask.xml", kThreadSkin) {
    onClick = [this](kit::TNotifyUI& msg) { close(msg.sender == findControl("btn_yes") ? 1 : 2); };
  }
};

class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kittest::useSkin(kit::SkinArchive::openZipBytes(kittest::zipBytes(
                         {{"Owner.xml",
                           "<Window size='200,100'><VerticalLayout bkcolor='#FFFFFFFF'>"
                           "<Label name='title'/><HorizontalLayout height='10'>"
                           "<Option name='dot1' group='d' selected='true'/>"
                           "<Option name='dot2' group='d'/></HorizontalLayout>"
                           "</VerticalLayout></Window>"},
                          {"Ask.xml",
                           "<Window size='100,40'><HorizontalLayout bkcolor='#FFEEEEEE'>"
                           "<Button name='btn_yes' bkcolor='#FF00FF00'/>"
                           "<Button name='btn_no' bkcolor='#FFFF0000'/></HorizontalLayout>"
                           "</Window>"}})),
                     kThreadSkin);
  }
  void TearDown() override { kit::processPendingEvents(); }
};

TEST_F(ThreadTest, PostedAndSentMessagesKeepTheirOrder) {
  RecordingWindow window("Owner.xml", kThreadSkin);
  ASSERT_TRUE(window.createHere());
  window.postMessage(kMsgPing, 1);
  window.postMessage(kMsgPing, 2);
  EXPECT_TRUE(window.messages.empty()) << "posted messages wait for the loop";
  std::atomic<bool> done{false};
  std::thread worker([&] {
    window.postMessage(kMsgPing, 3);
    window.sendMessage(kMsgPing, 4);  // waits until the UI thread handled it
    window.postMessage(kMsgPing, 5);
    done = true;
  });
  ASSERT_TRUE(kit::runUntil([&] { return done.load(); }));
  worker.join();
  kit::processPendingEvents();
  std::vector<std::uintptr_t> order;
  for (auto& [message, value] : window.messages)
    if (message == kMsgPing) order.push_back(value);
  EXPECT_EQ(order, (std::vector<std::uintptr_t>{1, 2, 3, 4, 5}));
}

TEST_F(ThreadTest, ControlChangesFromAWorkerAreCarriedOver) {
  RecordingWindow window("Owner.xml", kThreadSkin);
  ASSERT_TRUE(window.createHere());
  kit::Control* label = window.findControl("title");
  std::atomic<bool> done{false};
  std::string seen;
  bool visibleSeen = true;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) label->setText("step " + std::to_string(i));
    label->setVisible(false);
    seen = label->text();  // waits for the UI thread, after the posted changes
    visibleSeen = label->isVisible();
    window.findControl<kit::Option>("dot2")->select(true);
    done = true;
  });
  ASSERT_TRUE(kit::runUntil([&] { return done.load(); }));
  worker.join();
  kit::processPendingEvents();
  EXPECT_EQ(seen, "step 99");
  EXPECT_FALSE(visibleSeen);
  EXPECT_EQ(window.events, (std::vector<std::string>{"selectchanged:dot2:on"}));
}

TEST_F(ThreadTest, ModalBoxForAWorkerBlocksItUntilAnswered) {
  RecordingWindow owner("Owner.xml", kThreadSkin);
  ASSERT_TRUE(owner.createHere());
  AskWindow dialog;
  std::atomic<int> answer{-1};
  std::atomic<bool> created{false};
  std::thread worker([&] {
    // Both calls are carried over to the UI thread; the worker waits for the answer.
    dialog.create(&owner, "ask", 0, 0, 0, 0, 10, 10);
    created = true;
    answer = dialog.showModal();
  });
  // The box runs its loop inside the UI loop: answer it from there once it shows.
  bool waitedForUser = false;
  std::function<void()> answerWhenShown = [&] {
    if (created.load() && dialog.isWindowVisible()) {
      waitedForUser = answer.load() == -1;
      kit::drive::click(dialog, "btn_yes");
      return;
    }
    kit::postToUiThread(answerWhenShown);
  };
  kit::postToUiThread(answerWhenShown);
  ASSERT_TRUE(kit::runUntil([&] { return answer.load() != -1; }));
  EXPECT_TRUE(waitedForUser);
  worker.join();
  EXPECT_EQ(answer.load(), 1);
  EXPECT_EQ(dialog.finalCount, 1);
}

// A worker that asks the UI thread for something after the message loop has returned is not
// left waiting: it gets false, and the task is dropped, also when a loop runs again later.
TEST_F(ThreadTest, AWaitAfterTheMessageLoopReturnedIsDroppedNotRun) {
  kit::postQuitMessage(0);
  ASSERT_EQ(kit::runMessageLoop(), 0);
  std::atomic<bool> ran{false};
  bool answered = true;
  std::thread worker([&] { answered = kit::runOnUiThreadAndWait([&] { ran = true; }); });
  worker.join();
  EXPECT_FALSE(answered);
  kit::processPendingEvents();
  EXPECT_FALSE(ran.load());

  // While a loop runs, the same wait is answered.
  std::atomic<bool> done{false};
  std::thread second([&] {
    answered = kit::runOnUiThreadAndWait([&] { ran = true; });
    done = true;
  });
  ASSERT_TRUE(kit::runUntil([&] { return done.load(); }));
  second.join();
  EXPECT_TRUE(answered);
  EXPECT_TRUE(ran.load());
}

}  // namespace
