// The installer's windows as assistive technologies see them on the headless host: names in
// every language, announcements, the expanded settings, keyboard-only closing of panels and
// of the window, message boxes as alerts or dialogs.
#include <gtest/gtest.h>

#include "ui/kit/host/input_driver.h"
#include "ui/kit/kit.h"
#include "ui/message_box_wnd.h"
#include "ui/program_skin.h"
#include "window_test_support.h"

namespace {

using windowtest::events;
using windowtest::makeMainWindow;
using windowtest::settle;

// Finds the first node whose control has this name, or nothing when no presented control has it.
// The result is a copy taken at the time of the call, so tests ask again after each change instead
// of keeping a node.
std::optional<kit::AccessNode> nodeOf(kit::WindowImplBase& window, const std::string& name) {
  for (kit::AccessNode& node : window.accessibleNodes())
    if (node.control && node.control->name() == name) return node;
  return std::nullopt;
}

// Returns the announcements made since the last call and moves the caller's count forward. The
// count must not exceed the length of the list: with seen at 3 and five announcements, the last
// two come back and seen becomes 5.
std::vector<std::string> newAnnouncements(kit::WindowImplBase& window, std::size_t& seen) {
  std::vector<std::string> all = window.announcements();
  std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
  seen = all.size();
  return fresh;
}

// Every presented control has a name, except the pictures and bars that are described.
void expectEveryControlNamed(kit::WindowImplBase& window, const std::string& where) {
  for (const kit::AccessNode& node : window.accessibleNodes()) {
    if (node.role == kit::AccessRole::progressBar || node.role == kit::AccessRole::image) {
      EXPECT_FALSE(node.description.empty()) << where << ": " << node.control->name();
      continue;
    }
    EXPECT_FALSE(node.name.empty())
        << where << ": " << node.control->name() << " (" << kit::accessRoleName(node.role) << ")";
  }
}

// Walks the language indexes with the settings open, then checks the running page in language 0.
// Expected names are looked up with the same index that was selected, so a name left over from the
// previous language fails.
TEST(MainWindowAccess, EveryControlHasARoleAndANameInEachLanguage) {
  auto window = makeMainWindow();
  ASSERT_TRUE(kit::drive::click(*window, "install_setting"));  // the settings too
  for (int language = 0; language < 20; ++language) {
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
  // The texts expected from here on are the English ones, so the loop's last language has to be
  // undone first.
  window->languageCombo->selectItem(0);
  window->showRunningPages();
  window->startCarousel();
  settle();
  expectEveryControlNamed(*window, "running page");
  auto dot = nodeOf(*window, "image_play_option1");
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->role, kit::AccessRole::pageTab);
  EXPECT_EQ(dot->name, "Fast from the first click");
  // The first dot is the selected one once the carousel starts, and the slide's description has to
  // agree with it.
  EXPECT_TRUE(dot->has(kit::kAccessSelected));
  auto slide = nodeOf(*window, "image_play");
  ASSERT_TRUE(slide);
  EXPECT_EQ(slide->role, kit::AccessRole::image);
  EXPECT_EQ(slide->description,
            "Fast from the first click Starts in seconds and stays light on your computer");
  ASSERT_TRUE(kit::drive::click(*window, "image_play_option3"));
  // Searching backwards from position 0 can match just at the start, so this is a prefix test; the
  // rest of the description is left open.
  EXPECT_EQ(nodeOf(*window, "image_play")->description.rfind("Your work, everywhere", 0), 0u);
  window->endRun();
  settle();
}

TEST(MainWindowAccess, PagesProgressFailureAndLanguageAreAnnounced) {
  auto window = makeMainWindow();
  // Starts from what the window has already said, so announcements made while it opened are not
  // counted below.
  std::size_t seen = window->announcements().size();
  window->languageCombo->selectItem(4);
  settle();
  EXPECT_EQ(newAnnouncements(*window, seen), std::vector<std::string>{"Deutsch"});
  window->languageCombo->selectItem(0);
  settle();
  // Switching back to language 0 may be announced too; the result is dropped and the call is made
  // to move seen forward.
  newAnnouncements(*window, seen);

  window->showRunningPages();
  EXPECT_EQ(newAnnouncements(*window, seen),
            std::vector<std::string>{"Installing, please wait... 0% completed."});
  // The values 4 and 9.6 stay below the first tenth and say nothing. 12 enters the tens and 19
  // stays there. 31.5 jumps past the twenties, gives a single announcement and is spoken as 32%,
  // and 35 adds none.
  for (double percent : {4.0, 9.6, 12.0, 19.0, 31.5, 35.0}) window->setProgress(percent);
  settle();
  EXPECT_EQ(newAnnouncements(*window, seen),
            (std::vector<std::string>{"Installing, please wait... 12% completed.",
                                      "Installing, please wait... 32% completed."}))
      << "once every tenth";
  auto bar = nodeOf(*window, "install_progress");
  ASSERT_TRUE(bar && bar->value);
  // The bar carries the latest value although the last announcement was for 32%: announcements are
  // thinned out, the value is not.
  EXPECT_EQ(bar->value->current, 35);
  EXPECT_EQ(bar->description, "Installing, please wait... 35% completed.");

  window->endRun();
  window->showFinishControls(1);
  settle();
  EXPECT_EQ(newAnnouncements(*window, seen), std::vector<std::string>{"Installation complete!"});
  window->showFailControls();
  settle();
  EXPECT_EQ(newAnnouncements(*window, seen),
            std::vector<std::string>{"Installation failed. Please try again."});
  auto failure = nodeOf(*window, "text_fail_retry");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->role, kit::AccessRole::alert);
}

// Both panels expand the window from 360 to 560 high, so the height alone does not tell which is
// open. The selected tab and the expanded state of the two controls that open them do.
TEST(MainWindowAccess, LicenceAndCustomizeOpenFromTheKeyboardAndEscapeClosesThem) {
  auto window = makeMainWindow();
  settle();
  kit::WindowCore* core = window->core();
  // Presses Tab from wherever the focus is until the named control has it, giving up after 12
  // presses. The assertion inside leaves just this lambda, so the test goes on after a failure
  // here.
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
  EXPECT_EQ(window->windowRect().height(), 560);
  EXPECT_EQ(window->settingTabs->currentSel(), 0) << "the licence";
  EXPECT_TRUE(nodeOf(*window, "license_link")->has(kit::kAccessExpanded));
  // The control that did not open the panel must stay collapsed, although the window is expanded.
  EXPECT_FALSE(nodeOf(*window, "install_setting")->has(kit::kAccessExpanded));
  kit::drive::pressKey(*window, kit::kKeyEscape);
  settle();
  EXPECT_EQ(window->windowRect().height(), 360);
  EXPECT_FALSE(nodeOf(*window, "license_link")->has(kit::kAccessExpanded));

  focusOn("install_setting");
  // Space opens the panel here, while Return is used for the licence above and for the reopening
  // below.
  kit::drive::pressKey(*window, kit::kKeySpace);
  settle();
  EXPECT_EQ(window->windowRect().height(), 560);
  EXPECT_TRUE(nodeOf(*window, "install_setting")->has(kit::kAccessExpanded));
  // Escape has to close the settings from inside the path field as well, not just from the control
  // that opened them.
  focusOn("install_file_path_edit");
  kit::drive::pressKey(*window, kit::kKeyEscape);
  settle();
  EXPECT_EQ(window->windowRect().height(), 360);
  EXPECT_FALSE(nodeOf(*window, "install_setting")->has(kit::kAccessExpanded));
  // Customize again: the settings reopen (the panel flags were reset by Escape).
  focusOn("install_setting");
  kit::drive::pressKey(*window, kit::kKeyReturn);
  settle();
  EXPECT_EQ(window->windowRect().height(), 560);
}

TEST(MainWindowAccess, AltF4AsksAsTheCloseButtonDoes) {
  auto window = makeMainWindow();
  // Drops events recorded while the window was made, so the comparison below sees those of the
  // closing attempt alone.
  events().clear();
  std::string asked;
  // The handler has to be in place before the key is pressed, because it answers the box that the
  // key opens. It keeps the question for the check below and dismisses the box with Escape, which
  // leaves the main window standing.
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
  kit::drive::pressKey(*window, kit::kKeyF4);  // F4 alone does nothing
  settle();
  // The count is still the one from Alt+F4, so the plain key recorded no further event.
  EXPECT_EQ(events().events().size(), 1u);
}

// Shows one box per case. The two failures must be alerts and the cancel question a dialog, and
// the description must be the box's whole text in one string.
TEST(MessageBoxAccess, FailuresAreAlertsAndQuestionsDialogsWithTheirTexts) {
  auto window = makeMainWindow();
  struct Case {
    int kind;
    kit::AccessRole role;
    std::string description;
  };
  const Case cases[] = {
      {MsgMd5Fail, kit::AccessRole::alert,
       "The downloaded file is damaged. Please run the installer again to download it anew."},
      {MsgUrlFail, kit::AccessRole::alert,
       "The download server cannot be reached. Please check your network connection and try "
       "again."},
      {MsgCancel, kit::AccessRole::dialog,
       "Are you sure to cancel installation? Corvane Vantor has not been installed yet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // These are filled while the box is open and compared after it has closed, so they are copies
    // that do not depend on the box.
    kit::AccessWindow seen;
    std::vector<std::string> said;
    std::string closeName;
    // Set anew for each case and before the box is shown. The handler also closes the box, and the
    // checks after ShowMessageBox count on it having run by then.
    windowtest::whenBoxOpens([&](MessageBoxWnd& box) {
      seen = box.core()->accessibleWindow();
      said = box.announcements();
      for (const kit::AccessNode& node : box.accessibleNodes())
        if (node.control->name() == "closebtn") closeName = node.name;
      box.close(2);
    });
    window->ShowMessageBox(c.kind);
    EXPECT_EQ(seen.role, c.role);
    EXPECT_EQ(seen.name, "Corvane Vantor");
    EXPECT_EQ(seen.description, c.description);
    // The box is announced once, as its name, a colon and the same description that the window
    // node carries.
    EXPECT_EQ(said, std::vector<std::string>{"Corvane Vantor: " + c.description});
    EXPECT_EQ(closeName, "Close");
  }
}

}  // namespace
