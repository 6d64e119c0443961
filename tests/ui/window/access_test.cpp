// The installer's windows as assistive technologies see them on the headless host: names in
// every language, announcements, the expanded settings, keyboard-only closing of panels and
// of the window, message boxes as alerts or dialogs.
#include <gtest/gtest.h>

#include "program/program_skin.h"
#include "ui/kit/input_driver.h"
#include "ui/kit/kit.h"
#include "ui/kit/recording_host.h"
#include "ui/message_box_wnd.h"
#include "window_test_support.h"

namespace {

using windowtest::events;
using windowtest::makeMainWindow;
using windowtest::settle;

// Gives a copy of the first top-level node whose control has this name, and nullopt when the
// window presents no such control. Nodes without a control are skipped, and children of a node,
// such as the items of a combo's list, are not searched. The copy does not follow later changes,
// so the tests ask again after each action.
std::optional<kit::AccessNode> nodeOf(kit::WindowImplBase& window, const std::string& name) {
  for (kit::AccessNode& node : window.accessibleNodes())
    if (node.control && node.control->name() == name) return node;
  return std::nullopt;
}

// Returns what was announced since the last call and moves the caller's mark to the end. With seen
// at 2 and three announcements in the list, it returns the third and sets seen to 3. The mark must
// not exceed the list's size, or the iterator range would be invalid, so one mark belongs to one
// window.
std::vector<std::string> newAnnouncements(kit::WindowImplBase& window, std::size_t& seen) {
  std::vector<std::string> all = kittest::announcements(window);
  std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
  seen = all.size();
  return fresh;
}

// Every presented control has a name; the slide's picture also says the slide's text.
void expectEveryControlNamed(kit::WindowImplBase& window, const std::string& where) {
  // The check covers what the window presents at this moment, so callers first bring the window
  // into the state they want examined. The state's name in the message tells the runs apart.
  for (const kit::AccessNode& node : window.accessibleNodes()) {
    if (node.role == kit::AccessRole::image) {
      EXPECT_FALSE(node.description.empty()) << where << ": " << node.control->name();
    }
    EXPECT_FALSE(node.name.empty())
        << where << ": " << node.control->name() << " (" << kit::accessRoleName(node.role) << ")";
  }
}

TEST(MainWindowAccess, EveryControlHasARoleAndANameInEachLanguage) {
  auto window = makeMainWindow();
  // The language combo and the path field looked up in the loop belong to the settings panel, so
  // it has to be open before the loop starts.
  ASSERT_TRUE(kit::drive::click(*window, "install_setting"));  // the settings too
  for (int language = 0; language < 20; ++language) {
    // A refused selection skips the whole round. Otherwise the window would still show the
    // previous language and be compared with the texts of this one.
    if (!window->languageCombo->selectItem(language)) continue;  // Hindi is hidden
    settle();
    std::string where = "language " + std::to_string(language);
    EXPECT_EQ(nodeOf(*window, "minbtn")->name,
              languageText("install_page", "install_minbtn", language))
        << where;
    EXPECT_EQ(nodeOf(*window, "closebtn")->name,
              languageText("install_page", "install_closebtn", language))
        << where;
    EXPECT_EQ(nodeOf(*window, "install_btn")->name,
              languageText("install_page", "install_btn", language))
        << where;
    auto combo = nodeOf(*window, "language_combox");
    ASSERT_TRUE(combo) << where;
    EXPECT_EQ(combo->name, languageText("install_page", "select_language_text", language));
    EXPECT_EQ(nodeOf(*window, "install_file_path_edit")->name,
              languageText("install_page", "install_path_text", language));
    expectEveryControlNamed(*window, where + ", settings");
  }
  // Back to the first language, because the slide texts expected further down are the English
  // ones.
  window->languageCombo->selectItem(0);
  window->showRunningPages();
  window->startCarousel();
  settle();
  expectEveryControlNamed(*window, "running page");
  // The dots are decoration for the ear: no node and no Tab stop; the picture says the slide.
  EXPECT_FALSE(nodeOf(*window, "image_play_option1"));
  // Six Tabs walk through the running page. rfind with position 0 can match only at the start of
  // the name, so npos means that the focused control is not one of the dots.
  for (int i = 0; i < 6; ++i) {
    kit::drive::pressKey(*window, kit::kKeyTab);
    kit::Control* focused = window->core()->focusedControl();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->name().rfind("image_play_option", 0), std::string::npos);
  }
  auto slide = nodeOf(*window, "image_play");
  ASSERT_TRUE(slide);
  EXPECT_EQ(slide->role, kit::AccessRole::image);
  EXPECT_EQ(slide->name, "Fast from the first click");
  EXPECT_EQ(slide->description,
            "Fast from the first click Starts in seconds and stays light on your computer");
  // A dot can still be clicked with the mouse although it has no node. The third dot brings the
  // third slide, and the picture's description must follow; only its beginning is compared.
  ASSERT_TRUE(kit::drive::click(*window, "image_play_option3"));
  EXPECT_EQ(nodeOf(*window, "image_play")->description.rfind("Your work, everywhere", 0), 0u);
  window->endRun();
  settle();
}

// A screen reader hears a page change as the focus moving to the page's button, and the
// progress as the bar's own percentages; nothing is announced twice over.
TEST(MainWindowAccess, PagesMoveTheFocusAndTheProgressIsLeftToTheBar) {
  auto window = makeMainWindow();
  settle();
  kit::WindowCore* core = window->core();
  auto focusedName = [core] {
    return core->focusedControl() ? core->focusedControl()->name() : std::string("<none>");
  };
  EXPECT_EQ(focusedName(), "install_btn") << "the start page";
  // What was announced during set-up counts as already heard. The later checks then see only what
  // their own steps add.
  std::size_t seen = kittest::announcements(*window).size();
  window->languageCombo->selectItem(4);
  settle();
  EXPECT_EQ(newAnnouncements(*window, seen), std::vector<std::string>{})
      << "the combo's value says the language";
  window->languageCombo->selectItem(0);
  settle();

  window->showRunningPages();
  settle();
  EXPECT_EQ(focusedName(), "install_minbtn") << "a button that stays on the running page";
  // Several steps in a row, one of them fractional, must add no announcement. The bar's node then
  // carries the last value, 35.
  for (double percent : {4.0, 9.6, 12.0, 35.0}) window->setProgress(percent);
  settle();
  EXPECT_EQ(newAnnouncements(*window, seen), std::vector<std::string>{});
  auto bar = nodeOf(*window, "install_progress");
  ASSERT_TRUE(bar && bar->value);
  EXPECT_EQ(bar->value->current, 35);
  EXPECT_EQ(bar->name, "Installing, please wait...");
  EXPECT_EQ(bar->description, "");

  // One page change: the calls that bring the page up, the control that must have the focus
  // afterwards, and the announcements expected since the previous check.
  struct Page {
    std::function<void()> show;
    const char* focused;
    std::vector<std::string> said;
  };
  // In the order the install flow calls them: the failure page before the run's end, the
  // finish page after it.
  const Page pages[] = {
      {[&] {
         window->endRun();
         window->showFinishControls(1);
       },
       "start_app",
       {}},
      {[&] {
         window->showFailControls();
         window->endRun();
       },
       "start_app",
       {}},
      // No button on the page: its text is said, once.
      {[&] {
         window->endRun();
         window->startButton->setVisible(false);
         window->showFinishControls(0);
       },
       "<none>",
       {"Installation complete!"}},
  };
  for (const Page& page : pages) {
    // Each case starts from the running page, so the focus has to move anew. The announcements are
    // not read in between, so anything said by the running page would also turn up in the
    // comparison with page.said.
    window->showRunningPages();
    settle();
    page.show();
    settle();
    EXPECT_EQ(focusedName(), page.focused);
    EXPECT_EQ(newAnnouncements(*window, seen), page.said);
  }
  window->showFailControls();
  settle();
  EXPECT_EQ(window->startButton->text(), "Try Again");
  auto failure = nodeOf(*window, "text_fail_retry");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->role, kit::AccessRole::label) << "the page's text, not a second alert";
}

TEST(MainWindowAccess, LicenceAndCustomizeOpenFromTheKeyboardAndEscapeClosesThem) {
  auto window = makeMainWindow();
  settle();
  kit::WindowCore* core = window->core();
  // Presses Tab until the named control has the focus, at most 12 times, and not at all if it has
  // it already. The ASSERT leaves only this lambda when it fails, so the test itself carries on
  // with the next step.
  auto focusOn = [&](const char* name) {
    for (int i = 0; i < 12 && (!core->focusedControl() || core->focusedControl()->name() != name);
         ++i)
      kit::drive::pressKey(*window, kit::kKeyTab);
    ASSERT_EQ(core->focusedControl()->name(), name);
  };
  focusOn("license_link");
  EXPECT_FALSE(nodeOf(*window, "license_link")->has(kit::kAccessExpanded));
  EXPECT_TRUE(nodeOf(*window, "license_link")->has(kit::kAccessExpandable));
  kit::drive::pressKey(*window, kit::kKeyReturn);
  settle();
  // The window is 360 high when collapsed and 560 with the panel open. The licence and the
  // settings are two pages of the same panel, so the height alone does not tell which one is
  // showing.
  EXPECT_EQ(window->windowRect().height(), 560);
  EXPECT_EQ(window->settingTabs->currentSel(), 0) << "the licence";
  EXPECT_TRUE(nodeOf(*window, "license_link")->has(kit::kAccessExpanded));
  // Both controls open the same panel, but only the one whose page is showing may report itself as
  // expanded.
  EXPECT_FALSE(nodeOf(*window, "install_setting")->has(kit::kAccessExpanded));
  // The open licence is a read-only text after the link, read line by line.
  focusOn("license_text");
  auto licence = nodeOf(*window, "license_text");
  ASSERT_TRUE(licence);
  EXPECT_EQ(licence->role, kit::AccessRole::text);
  EXPECT_EQ(licence->name, "License Agreement");
  EXPECT_TRUE(licence->has(kit::kAccessFocused | kit::kAccessMultiLine | kit::kAccessReadOnly));
  window->render();  // laid out and drawn: the lines are the drawn lines
  // The pointer is used again after the panel has closed: the control stays in the window and
  // merely stops being readable.
  auto* text = window->findControl<kit::Text>("license_text");
  auto lines = text->readableLines();
  // More than twenty lines make the indexes used below valid and give the End key a text long
  // enough to scroll.
  ASSERT_GT(lines.size(), 20u);
  EXPECT_EQ(text->readingCaret(), 0u);
  kit::drive::pressKey(*window, kit::kKeyDown);
  kit::drive::pressKey(*window, kit::kKeyDown);
  EXPECT_EQ(text->readingCaret(), lines[2].first);
  kit::drive::pressKey(*window, kit::kKeyUp);
  EXPECT_EQ(text->readingCaret(), lines[1].first);
  // The scrolling container is expected two levels above the text. If the skin's nesting changes,
  // the cast gives null and the ASSERT stops the test here.
  auto* scroller = dynamic_cast<kit::Container*>(text->parent()->parent());
  ASSERT_TRUE(scroller);
  EXPECT_EQ(scroller->scrollPosition(), 0);
  kit::drive::pressKey(*window, kit::kKeyEnd);
  EXPECT_EQ(text->readingCaret(), lines.back().first);
  EXPECT_GT(scroller->scrollPosition(), 0) << "the last line scrolled into view";
  kit::drive::pressKey(*window, kit::kKeyHome);
  EXPECT_EQ(scroller->scrollPosition(), 0);
  kit::drive::pressKey(*window, kit::kKeyEscape);
  settle();
  EXPECT_EQ(window->windowRect().height(), 360);
  EXPECT_FALSE(nodeOf(*window, "license_link")->has(kit::kAccessExpanded));
  EXPECT_EQ(core->focusedControl(), window->licenseLink) << "back on the link that opened it";
  EXPECT_FALSE(text->readable());

  focusOn("install_setting");
  // Space opens the panel here, where Return did it for the licence link, so both keys are
  // covered.
  kit::drive::pressKey(*window, kit::kKeySpace);
  settle();
  EXPECT_EQ(window->windowRect().height(), 560);
  EXPECT_TRUE(nodeOf(*window, "install_setting")->has(kit::kAccessExpanded));
  focusOn("language_combox");
  kit::drive::pressKey(*window, kit::kKeySpace);
  ASSERT_TRUE(window->languageCombo->isDropped());
  // Down moves only the highlight within the open list. The choice is not made yet, which is why
  // languageIndex is still 0 after Escape.
  kit::drive::pressKey(*window, kit::kKeyDown);
  // The combo's first child is the list, and the list's children are the items. The vector is
  // copied, so it outlives the temporary node it comes from. While the list is open, the focus
  // flag sits on the highlighted item and not on the combo.
  auto items = nodeOf(*window, "language_combox")->children.front().children;
  EXPECT_TRUE(items[1].has(kit::kAccessSelected | kit::kAccessFocused)) << "the highlighted item";
  EXPECT_FALSE(items[0].has(kit::kAccessSelected));
  EXPECT_FALSE(nodeOf(*window, "language_combox")->has(kit::kAccessFocused));
  kit::drive::pressKey(*window, kit::kKeyEscape);
  settle();
  EXPECT_FALSE(window->languageCombo->isDropped());
  EXPECT_EQ(window->windowRect().height(), 560) << "Escape closed the list only";
  EXPECT_EQ(window->languageIndex, 0);
  focusOn("install_file_path_edit");
  // Escape works from the inside out: the first press closed the dropped list, and this one, with
  // no list open, closes the panel.
  kit::drive::pressKey(*window, kit::kKeyEscape);
  settle();
  EXPECT_EQ(window->windowRect().height(), 360);
  EXPECT_FALSE(nodeOf(*window, "install_setting")->has(kit::kAccessExpanded));
  EXPECT_EQ(core->focusedControl(), window->settingButton) << "not a hidden control";
  // Customize again: the settings reopen (the panel flags were reset by Escape).
  focusOn("install_setting");
  kit::drive::pressKey(*window, kit::kKeyReturn);
  settle();
  EXPECT_EQ(window->windowRect().height(), 560);
}

TEST(MainWindowAccess, AltF4AsksAsTheCloseButtonDoes) {
  auto window = makeMainWindow();
  events().clear();
  std::string asked;
  // The callback has to be registered before the key press that opens the box. It keeps the
  // question's text for the check below and answers with Escape, which leaves the main window
  // open.
  windowtest::whenBoxOpens([&](MessageBoxWnd& box) {
    kit::Control* text = box.findControl("msg_describe");
    asked = text ? text->text() : "";
    kit::drive::pressKey(box, kit::kKeyEscape);
  });
  kit::drive::pressKey(*window, kit::kKeyF4, kit::kModAlt);
  settle();
  EXPECT_EQ(asked, "Are you sure to cancel installation?");
  EXPECT_EQ(events().events(),
            std::vector<std::string>{"DownloaderInfo/CloseDownloadWindow/ #11508"});
  EXPECT_TRUE(window->isWindowVisible());
  // The event list is not cleared after the first part, so a size of 1 shows that this key press
  // added nothing.
  kit::drive::pressKey(*window, kit::kKeyF4);  // F4 alone does nothing
  settle();
  EXPECT_EQ(events().events().size(), 1u);
}

// A box is read once: as an alert or a dialog named by its title, its texts as its own
// labels, then its focused button; no description or announcement repeats the texts.
TEST(MessageBoxAccess, FailuresAreAlertsAndQuestionsDialogsReadOnceWithTheirFocusedButton) {
  auto window = makeMainWindow();
  struct Case {
    int kind;
    kit::AccessRole role;
    std::string text;
    std::string focused;
  };
  const Case cases[] = {
      {MsgMd5Fail, kit::AccessRole::alert, "The downloaded file is damaged.", "Confirm"},
      {MsgCancel, kit::AccessRole::dialog, "Are you sure to cancel installation?", "No"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // These copies are filled while the box is open and examined after it has closed, when the box
    // can no longer be asked.
    kit::AccessWindow seen;
    std::vector<std::string> said;
    std::vector<kit::AccessNode> nodes;
    windowtest::whenBoxOpens([&](MessageBoxWnd& box) {
      // The box is told that it has the focus before anything is read, and it is closed only after
      // the last reading. Both ends of this order matter for the nodes taken in between.
      box.core()->focusChanged(true);
      seen = box.core()->accessibleWindow();
      said = kittest::announcements(box);
      nodes = box.accessibleNodes();
      box.close(2);
    });
    // The checks follow with no settle in between, so they rely on the box having been opened,
    // read and closed by the time this call returns.
    window->ShowMessageBox(c.kind);
    EXPECT_EQ(seen.role, c.role);
    EXPECT_EQ(seen.name, "Corvane Vantor");
    EXPECT_EQ(seen.description, "");
    EXPECT_EQ(said, std::vector<std::string>{});
    // The names of all focused nodes are collected, so the comparison fails both when none has the
    // focus and when two claim it.
    std::vector<std::string> focused;
    bool textShown = false;
    for (const kit::AccessNode& node : nodes) {
      if (node.has(kit::kAccessFocused)) focused.push_back(node.name);
      // The && is evaluated before the |=, so one matching label is enough. Only the start of its
      // name is compared, which lets further text follow the sentence.
      textShown |= node.role == kit::AccessRole::label && node.name.rfind(c.text, 0) == 0;
    }
    EXPECT_EQ(focused, std::vector<std::string>{c.focused});
    EXPECT_TRUE(textShown);
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(nodes.back().name, "Close") << "the window's own button comes last";
  }
}

}  // namespace
