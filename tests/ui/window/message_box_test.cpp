// The message box kinds in the current language, their buttons, results and the messages
// they send; a box shown for a worker thread blocks that worker until answered; the waiting
// window.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "program/program_skin.h"
#include "test_support/process_state.h"
#include "ui/kit/input_driver.h"
#include "ui/kit/kit.h"
#include "ui/message_box_wnd.h"
#include "ui/waiting_window.h"
#include "window_test_support.h"

namespace {

using windowtest::events;
using windowtest::settle;

// The main window, recording the window messages it receives.
class RecordingMainWnd : public InstallUIMainWnd {
 public:
  // Records the message and then hands it to the real window, so the program still acts on it. The
  // comparison is strict: kMsgUser itself is not recorded.
  std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam,
                              std::intptr_t lParam) override {
    if (message > kit::kMsgUser) userMessages.push_back(message);
    return InstallUIMainWnd::handleMessage(message, wParam, lParam);
  }
  std::vector<unsigned> userMessages;
};

// The probes are set before create(), so that set-up already runs with the fixed language and
// folder and without threads. The recorded messages are cleared last, after the posted work has
// settled, so a test sees only what its own box sends.
std::unique_ptr<RecordingMainWnd> makeRecordingWindow(int languageIndex = 0) {
  windowtest::startHeadless();
  auto window = std::make_unique<RecordingMainWnd>();
  InstallUIMainWnd::Probes probes;
  probes.uiLanguageId = [] { return 1033u; };
  probes.programFilesFolder = [] { return windowtest::programsFolder(); };
  probes.startThreads = false;
  window->setProbes(std::move(probes));
  EXPECT_TRUE(window->create(nullptr, "Corvane Vantor", 0, 0, 0, 0, 600, 400));
  window->showWindow(true, true);
  // Index 0 is what the fixed user language 1033 selects already.
  if (languageIndex != 0) window->languageCombo->selectItem(languageIndex);
  settle();
  window->userMessages.clear();
  return window;
}

// What a box showed, copied out as plain values, because the box is looked at while open and the
// checks run after it has closed.
struct Shown {
  std::string describe, question, yes, no, icon;
  bool noVisible = false;
  int width = 0;
};

Shown look(MessageBoxWnd& box) {
  Shown shown;
  auto textOf = [&](const char* name) {
    kit::Control* c = box.findControl(name);
    return c ? c->text() : std::string("<none>");
  };
  shown.describe = textOf("msg_describe");
  shown.question = textOf("msg_question");
  shown.yes = textOf("btn_yes");
  shown.no = textOf("btn_no");
  kit::Control* icon = box.findControl("iconimage");
  shown.icon = icon ? icon->bkImage() : "<none>";
  kit::Control* no = box.findControl("btn_no");
  shown.noVisible = no && no->isVisible();
  shown.width = box.windowRect().width();
  return shown;
}

// Shows box `kind` on the UI thread; `act` runs on the open box and answers it.
int showAndAct(InstallUIMainWnd& owner, int kind, const std::function<void(MessageBoxWnd&)>& act) {
  // Registered first, because the next call does not return until the box is closed. `act` has to
  // answer or close the box.
  windowtest::whenBoxOpens([&act](MessageBoxWnd& box) { act(box); });
  return owner.ShowMessageBox(kind);
}

// A hidden second button may still carry a text: kinds 6 and 7 have "CancelText" without showing
// it, while kind 3 has none.
TEST(MessageBox, KindsShowTheirTextsIconsAndButtons) {
  struct Case {
    int kind;
    const char* describe;
    const char* yes;
    const char* no;
    bool noVisible;
    const char* icon;
  };
  const Case cases[] = {
      {0, "ReplaceDesText", "ReplaceText", "CancelText", true, "skin\\message_help.png"},
      {2, "Are you sure to cancel installation?", "Yes", "No", true, "skin\\message_help.png"},
      {3, "Corvane Vantor is running.", "OK", "", false, "skin\\message_help.png"},
      {4, "PathErrorDesText", "OK", "", false, "skin\\message_exclamation.png"},
      {6, "InstallRunTimeOutDesText", "Confirm", "CancelText", false,
       "skin\\message_exclamation.png"},
      {7, "The downloaded file is damaged.", "Confirm", "CancelText", false,
       "skin\\message_exclamation.png"},
      {11, "There is not enough free space on the selected drive. Please choose another folder.",
       "OK", "", false, "skin\\message_exclamation.png"},
      {12, "ClickShortcutToLaunchText", "Confirm", "", false, "skin\\message_exclamation.png"},
      {13, "", "", "", true, "skin\\message_help.png"},
  };
  auto window = makeRecordingWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Shown shown;
    int result = showAndAct(*window, c.kind, [&](MessageBoxWnd& box) {
      shown = look(box);
      // The box is read before it is closed. The value given here comes back as the result of the
      // call.
      box.close(2);
    });
    EXPECT_EQ(result, 2);
    // Keys name texts of the language file; resolve the ones the test gives by key.
    auto resolve = [](const char* keyOrText) {
      std::string value = keyOrText;
      // A key has no blank, is longer than six characters and contains "Text". "CancelText" is
      // looked up in the language file, while "OK", "Confirm" and the empty string are compared as
      // they stand.
      bool isKey = value.find(' ') == std::string::npos && value.size() > 6 &&
                   value.find("Text") != std::string::npos;
      return isKey ? languageText("message_page", value, 0) : value;
    };
    EXPECT_EQ(shown.describe, resolve(c.describe));
    EXPECT_EQ(shown.yes, resolve(c.yes));
    EXPECT_EQ(shown.no, resolve(c.no));
    EXPECT_EQ(shown.noVisible, c.noVisible);
    EXPECT_EQ(shown.icon, c.icon);
    EXPECT_EQ(shown.width, 500);
  }
  // Kind 5 keeps its own skin and texts.
  Shown kind5;
  showAndAct(*window, 5, [&](MessageBoxWnd& box) {
    kind5 = look(box);
    box.close(2);
  });
  EXPECT_EQ(kind5.width, 452);
  // This skin has no icon control at all, which differs from an icon without a picture.
  EXPECT_EQ(kind5.icon, "<none>");
  EXPECT_FALSE(kind5.describe.empty());
}

TEST(MessageBox, GermanTextsComeFromTheGermanFile) {
  // Index 4 is German. The box is not told the language; it follows the one chosen in the main
  // window.
  auto window = makeRecordingWindow(4);
  Shown shown;
  showAndAct(*window, 7, [&](MessageBoxWnd& box) {
    shown = look(box);
    box.close(2);
  });
  EXPECT_EQ(shown.describe, "Die heruntergeladene Datei ist beschädigt.");
  EXPECT_EQ(shown.yes, "Bestätigen");
}

TEST(MessageBox, ButtonsAnswerAndActOnTheProgram) {
  struct Case {
    int kind;
    const char* button;  // "btn_yes", "btn_no", "closebtn", or a key: "return", "escape"
    int result;
    std::vector<unsigned> messages;
    bool endsProcess;
  };
  const unsigned deletePackage = InstallUIMainWnd::UM_DELETE_PACKAGE;
  const unsigned quitApp = InstallUIMainWnd::UM_QUIT_APP;
  // Kind 7 sends the delete message whichever way it is answered, by button, close or Escape. Kind
  // 6 answers 1 even from its second button. Kinds 8 and 10 ask the window to quit, while a yes to
  // 1 or 2 ends the process directly.
  const Case cases[] = {
      {3, "btn_yes", 1, {}, false},
      {3, "closebtn", 2, {}, false},
      {0, "btn_no", 2, {}, false},
      {7, "btn_yes", 1, {deletePackage}, false},
      {7, "closebtn", 2, {deletePackage}, false},
      {6, "btn_no", 1, {deletePackage}, false},
      {8, "btn_no", 2, {quitApp}, false},
      {10, "btn_no", 2, {quitApp}, false},
      {9, "btn_yes", 1, {}, false},
      {2, "btn_no", 2, {}, false},
      {2, "btn_yes", 1, {}, true},
      {1, "btn_yes", 1, {}, true},
      {11, "return", 1, {}, false},
      {11, "escape", 2, {}, false},
      {7, "escape", 2, {deletePackage}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.button);
    auto window = makeRecordingWindow();
    // Takes away whatever ends were recorded before, so that the check below sees those of this
    // case alone.
    windowtest::takeProcessEnds();
    events().clear();
    std::string button = c.button;
    int result = showAndAct(*window, c.kind, [&](MessageBoxWnd& box) {
      if (button == "return") {
        kit::drive::pressKey(box, kit::kKeyReturn);
      } else if (button == "escape") {
        kit::drive::pressKey(box, kit::kKeyEscape);
      } else {
        // The shipped skin hides the second button of some kinds; a skin may show it.
        box.findControl(button)->setVisible(true);
        ASSERT_TRUE(kit::drive::click(box, button));
      }
    });
    settle();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(window->userMessages, c.messages);
    if (c.messages == std::vector<unsigned>{quitApp}) {
      // Running the loop also uses up the quit message, which would otherwise be waiting for the
      // next case.
      EXPECT_EQ(kit::runMessageLoop(), 0);  // the window posted the quit message
      EXPECT_EQ(events().count("CrashRate/Close/ now"), 1u);
    }
    std::vector<int> ends = windowtest::takeProcessEnds();
    // The end of the process is recorded with its exit code, here 0, and not carried out, so the
    // test goes on.
    EXPECT_EQ(ends, c.endsProcess ? std::vector<int>{0} : std::vector<int>{});
    if (c.endsProcess) {
      EXPECT_EQ(events().count("CrashRate/Close/ now"), 1u);
      EXPECT_FALSE(window->isWindowVisible());
    }
  }
}

// Keys as a keyboard user presses them: the box opens with its safe button focused (No for a
// question, the only button of a notice), Return and Space press the focused button, Tab
// reaches the close button after the answers.
TEST(MessageBox, ReturnAndSpacePressTheFocusedButtonStartingFromTheSafeOne) {
  struct Case {
    int kind;
    std::vector<std::pair<int, unsigned>> keys;  // key, modifiers
    const char* focusedAtOpen;
    int result;
    bool endsProcess;
  };
  const int tab = kit::kKeyTab;
  const int ret = kit::kKeyReturn;
  const Case cases[] = {
      {MsgCancel, {{ret, 0}}, "btn_no", 2, false},
      {MsgCancel, {{kit::kKeySpace, 0}}, "btn_no", 2, false},
      {MsgCancel, {{tab, kit::kModShift}, {ret, 0}}, "btn_no", 1, true},
      {MsgCancel, {{tab, 0}, {ret, 0}}, "btn_no", 2, false},  // the close button
      {MsgCancel, {{tab, 0}, {tab, 0}, {ret, 0}}, "btn_no", 1, true},
      {MsgReplace, {{ret, 0}}, "btn_no", 2, false},
      {MsgNoEnoughSpace, {{ret, 0}}, "btn_yes", 1, false},
      {MsgMd5Fail, {{tab, 0}, {tab, 0}, {ret, 0}}, "btn_yes", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " after " + std::to_string(c.keys.size()) + " keys");
    auto window = makeRecordingWindow();
    windowtest::takeProcessEnds();
    std::string focused;
    int result = showAndAct(*window, c.kind, [&](MessageBoxWnd& box) {
      kit::Control* at = box.core()->focusedControl();
      focused = at ? at->name() : "<none>";
      for (auto [key, modifiers] : c.keys) {
        if (!box.isWindow()) break;
        kit::drive::pressKey(box, key, modifiers);
      }
    });
    settle();
    EXPECT_EQ(focused, c.focusedAtOpen);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(windowtest::takeProcessEnds(),
              c.endsProcess ? std::vector<int>{0} : std::vector<int>{});
  }
}

TEST(MessageBox, CloseDuringSetUpAsksAndNoKeepsEverything) {
  auto window = makeRecordingWindow();
  events().clear();
  Shown shown;
  // Registered before the click, since the click does not return until the box has been answered.
  windowtest::whenBoxOpens([&](MessageBoxWnd& box) {
    shown = look(box);
    kit::drive::click(box, "btn_no");
  });
  ASSERT_TRUE(kit::drive::click(*window, "closebtn"));
  EXPECT_EQ(shown.describe, "Are you sure to cancel installation?");
  // Only the click on the close button is reported. The close event that goes with quitting is
  // absent because the answer was no.
  EXPECT_EQ(events().events(),
            std::vector<std::string>{"DownloaderInfo/CloseDownloadWindow/ #11508"});
  EXPECT_TRUE(window->isWindowVisible());
}

// The installation ends (finish or failure page) while "cancel the installation?" is open: the
// box closes as its No would, and the window goes on; other boxes stay.
TEST(MessageBox, TheCancelQuestionClosesWhenTheInstallationEnds) {
  const std::function<void(InstallUIMainWnd&)> ends[] = {
      [](InstallUIMainWnd& w) { w.showFinishControls(1); },
      [](InstallUIMainWnd& w) { w.showFailControls(); },
  };
  for (const auto& end : ends) {
    auto window = makeRecordingWindow();
    windowtest::whenBoxOpens([&](MessageBoxWnd& box) {
      EXPECT_EQ(box.kind(), MsgCancel);
      end(*window);
      settle();
      // Still open: answered with the first button, which the result then shows.
      if (MessageBoxWnd::lastOpened() == &box && box.isWindow()) box.close(1);
    });
    EXPECT_EQ(window->ShowMessageBox(MsgCancel), 2);
    EXPECT_TRUE(window->isWindowVisible());
    EXPECT_EQ(MessageBoxWnd::lastOpened(), nullptr);
  }
  // Another kind is left to the user.
  auto window = makeRecordingWindow();
  bool stillOpen = false;
  windowtest::whenBoxOpens([&](MessageBoxWnd& box) {
    window->showFinishControls(1);
    settle();
    stillOpen = box.isWindow();
    box.close(1);
  });
  EXPECT_EQ(window->ShowMessageBox(MsgAppExist), 1);
  EXPECT_TRUE(stillOpen);
}

TEST(MessageBox, AWorkersBoxBlocksTheWorkerUntilAnswered) {
  // The worker's answer is the one the user gave, which exists only once the box has been
  // answered: a worker that went on earlier could not give it.
  struct Case {
    const char* name;
    std::function<void(MessageBoxWnd&)> answer;
    int result;
  };
  const Case cases[] = {
      {"OK", [](MessageBoxWnd& box) { EXPECT_TRUE(kit::drive::click(box, "btn_yes")); }, 1},
      {"Escape", [](MessageBoxWnd& box) { kit::drive::pressKey(box, kit::kKeyEscape); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = makeRecordingWindow();
    std::atomic<int> answer{-1};
    std::atomic<int> workerThread{0};
    int whileOpen = 0;
    // The box runs its loop inside the UI thread's loop; it is answered from there, once the
    // worker waits (a worker that went on would have its answer by then).
    windowtest::whenBoxOpens([&](MessageBoxWnd& box) {
      EXPECT_TRUE(testsupport::waitUntilThreadWaits(workerThread.load()));
      whileOpen = answer;
      EXPECT_EQ(box.kind(), 3);
      c.answer(box);
    });
    std::thread worker([&] {
      workerThread = testsupport::currentThreadId();
      answer = window->ask(install::MsgAppExist);
    });
    ASSERT_TRUE(kit::runUntil([&] { return answer != -1; }));
    worker.join();
    EXPECT_EQ(whileOpen, -1);  // the worker waited while the box was open
    EXPECT_EQ(answer, c.result);
  }
}

TEST(MessageBox, AWorkerNeverWaitsForEverOnceTheLoopHasEnded) {
  auto window = makeRecordingWindow();
  kit::postQuitMessage(0);
  kit::runMessageLoop();
  std::atomic<int> answer{-1};
  std::thread worker([&] { answer = window->ask(install::MsgAppExist); });
  worker.join();
  EXPECT_EQ(answer, 2);  // not shown: counts as closed
  settle();              // the next loop drops the waiter's task
}

// The version keeps at most its first three parts, and shorter ones stay unchanged. The pictures
// are numbered 00 to 20 and start again, so frame 21 is picture 00.
TEST(WaitingWindow, ShortVersionAndFramePictures) {
  const std::pair<const char*, const char*> versions[] = {
      {"1.0.0.0", "1.0.0"}, {"2.5.1.7", "2.5.1"},  {"2.5", "2.5"}, {"", ""},
      {"1.2.3", "1.2.3"},   {"1.2.3.4.5", "1.2.3"}};
  for (const auto& [version, shown] : versions)
    EXPECT_EQ(CAlientWnd::shortVersion(version), shown) << version;
  EXPECT_EQ(CAlientWnd::framePicture(0), "skin/gif/bg00.png");
  EXPECT_EQ(CAlientWnd::framePicture(20), "skin/gif/bg20.png");
  EXPECT_EQ(CAlientWnd::framePicture(21), "skin/gif/bg00.png");
}

TEST(WaitingWindow, AnimatesAndEndsTheProcessWhenTheLaunchIsDone) {
  windowtest::startHeadless();
  windowtest::takeProcessEnds();
  // The launch runs on another thread. `launched` tells the test that it has begun, and `release`
  // holds it there until the test has seen that the process does not end early.
  std::atomic<bool> launched{false};
  std::atomic<bool> release{false};
  CAlientWnd window(1, "\"/opt/Corvane/Start\"", "1.0.0.0", "Corvane Vantor", 3, 0);
  window.setWaitingLaunch([&](CAlientWnd& self) {
    launched = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    self.postMessage(CAlientWnd::kLaunchFinished);
  });
  ASSERT_TRUE(window.create(nullptr, "Corvane Vantor", 0, 0, 0, 0, 600, 400));
  window.showWindow(true, true);
  EXPECT_EQ(window.windowRect().width(), 320);
  EXPECT_EQ(window.windowRect().height(), 320);
  EXPECT_EQ(window.findControl("version")->text(), "Corvane Vantor v1.0.0");
  // The counter belongs to the class and not to this window, so only the difference between two
  // readings is used.
  unsigned long before = CAlientWnd::frameCounter();
  for (int i = 0; i < 22; ++i) {
    kit::advanceClock(50);
    settle(1);
  }
  unsigned long after = CAlientWnd::frameCounter();
  EXPECT_GE(after - before, 21u);
  // The counter already stands one past the picture on show.
  EXPECT_EQ(window.findControl("foreImage")->bkImage(), CAlientWnd::framePicture(after - 1));
  ASSERT_TRUE(kit::runUntil([&] { return launched.load(); }));
  EXPECT_TRUE(windowtest::takeProcessEnds().empty());
  release = true;
  // Asking takes the recorded ends away, so the condition holds once, when the end arrives.
  ASSERT_TRUE(kit::runUntil([] { return !windowtest::takeProcessEnds().empty(); }));
  // The process end was only recorded, so the window is still there and has to be closed here.
  window.close(2);
  settle();
}

}  // namespace
