// The main window on the headless host with the real embedded skin: set-up, language choice,
// clicks, panels, the flow's view, and the carousel.
#include <gtest/gtest.h>

#include <regex>

#include "platform/registry.h"
#include "program/language.h"
#include "ui/carousel.h"
#include "ui/kit/input_driver.h"
#include "ui/kit/kit.h"
#include "window_test_support.h"

namespace {

using windowtest::events;
using windowtest::makeMainWindow;
using windowtest::settle;

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// A control that is not found gives "<missing>", so a renamed control shows up as a readable
// mismatch and not as a null access.
std::string text(InstallUIMainWnd& window, const char* name) {
  kit::Control* control = window.findControl(name);
  return control ? control->text() : "<missing>";
}

// A missing control counts as not visible, so an EXPECT_TRUE on this also proves that the control
// exists.
bool visible(InstallUIMainWnd& window, const char* name) {
  kit::Control* control = window.findControl(name);
  return control && control->isVisible();
}

TEST(MainWindowSetUp, LeavesTheCollapsedFirstPageWithTheProductConfiguration) {
  // The recorder is shared between the tests. It is cleared before the window is made, because the
  // events of the set-up itself are examined at the end.
  events().clear();
  auto window = makeMainWindow();
  ASSERT_TRUE(window);
  kit::Rect frame = window->windowRect();
  EXPECT_EQ(frame.width(), 650);
  EXPECT_EQ(frame.height(), 360);
  EXPECT_EQ(window->mainTabs->currentSel(), 0);
  EXPECT_EQ(window->pageTabs->currentSel(), 0);
  // The settings page is preselected although the panel is still collapsed, as the height of 360
  // shows.
  EXPECT_EQ(window->settingTabs->currentSel(), 1);
  for (const char* name : {"text_fail_retry", "text_fail_advice", "img_warning"})
    EXPECT_FALSE(visible(*window, name)) << name;
  EXPECT_TRUE(visible(*window, "install_setting"));
  EXPECT_TRUE(visible(*window, "license_link"));
  // The number of dots has to equal the number of slides, since the carousel test picks a slide's
  // dot by the slide's number.
  EXPECT_EQ(window->frameCount, 4);
  EXPECT_EQ(window->dots.size(), 4u);
  EXPECT_EQ(window->downloaderId, 148);
  EXPECT_EQ(window->gifDuration, 3);
  EXPECT_EQ(window->needStartFlag, 1);
  EXPECT_EQ(window->adminFlag, 1);
  EXPECT_EQ(window->productUrlIndex, -1);
  EXPECT_EQ(window->carouselInterval, 7000);
  EXPECT_EQ(window->closeMode, 2);
  ASSERT_TRUE(window->configuration);
  EXPECT_EQ(window->configuration->downloaderId, 148);
  EXPECT_EQ(window->configuration->siteId, 2);
  EXPECT_EQ(window->configuration->languageId, 1033);
  std::string parent = windowtest::programsFolder() + "/Corvane";
  EXPECT_EQ(window->defaultInstallParent(), parent);
  EXPECT_EQ(text(*window, "install_file_path_edit"), parent);
  // regex_match needs the whole string to fit, so the stamp is exactly seventeen digits with
  // nothing around them.
  EXPECT_TRUE(std::regex_match(window->startStamp(), std::regex("[0-9]{17}")));
  EXPECT_EQ(window->productName(), "Corvane Vantor");
  EXPECT_EQ(window->windowClassName(), "CV_UI_Frame");
  EXPECT_EQ(text(*window, "install_btn"), "Install Now");
  // The visible licence control has no text of its own to compare with: it is filled from a
  // separate control that holds the text of one language.
  EXPECT_EQ(text(*window, "license_text"), text(*window, "license_english"));
  EXPECT_EQ(window->licenseTextLayout->fixedHeight(), 1370 + 170);
  // The format has to keep this conversion and the doubled percent sign. A progress of 42.4 then
  // prints as "42%", which the running page test looks for.
  EXPECT_NE(window->progressFormat.find("%0.f%%"), std::string::npos);
  EXPECT_TRUE(events().context().rfind("2|Corvane Vantor|", 0) == 0) << events().context();

  std::vector<std::string> seen = events().events();
  // The size is asserted first because front() and back() must not be called on an empty list.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front(), "CrashRate/Start/");
  EXPECT_TRUE(has(seen, "Download/1.Launch/"));
  EXPECT_TRUE(has(seen, "DownloaderInfo00/Country/America #11530"));
  // The number at the end differs from run to run, so only its form is checked.
  EXPECT_TRUE(std::regex_match(seen.back(), std::regex("Other/ClickToShowTime/[0-9]+")))
      << seen.back();
}

TEST(MainWindowSetUp, FirstRunEventsOnlyOnceOnAMachine) {
  const char* key = "SOFTWARE\\Corvane\\Downloader2.5.0";
  // Removing the value makes the machine look like one where the program has never run. An earlier
  // test or run may have left it behind, and then the first window would send no PC events.
  platform::deleteRegistryValue(platform::RegistryHive::LocalMachine, key, "GA_PC");
  events().clear();
  auto first = makeMainWindow();
  std::vector<std::string> seen = events().events();
  int pcEvents = 0;
  // rfind with position 0 finds the prefix only at the very start, so an event that merely
  // contains "PC/" further on is not counted.
  for (const std::string& e : seen) pcEvents += e.rfind("PC/", 0) == 0 ? 1 : 0;
  EXPECT_EQ(pcEvents, 3);
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& e) {
    // The escaped star is a literal one between the two numbers, as in 1920*1080.
    return std::regex_match(e, std::regex("PC/SysScreenResolution/[0-9]+\\*[0-9]+"));
  }));
  // The first window has written the mark back. This is what keeps the second window, made below
  // on the same machine, from sending the PC events again.
  EXPECT_EQ(platform::readRegistryString(platform::RegistryHive::LocalMachine, key, "GA_PC"),
            std::optional<std::string>("1"));
  events().clear();
  auto second = makeMainWindow();
  for (const std::string& e : events().events()) EXPECT_NE(e.rfind("PC/", 0), 0u) << e;
}

// One user language and what the set-up must make of it. The country and the language are
// independent results: a country may be recognised although the window falls back to language 0.
struct LanguageCase {
  unsigned uiLanguageId;
  std::string country;
  int languageIndex;
  std::size_t languageEvents;  // applied twice when the combo item changes
};

TEST(MainWindowSetUp, ChoosesTheLanguageFromTheUserLanguage) {
  // Japan's 1041 selects item 1, which changes the combo, so the language event comes twice.
  // India's 1081 stays at item 0 and gives one event. 3084 and 4105 are both reported as Canada
  // but lead to items 5 and 0, and 1045 has no known country, so its number appears in the event.
  const LanguageCase cases[] = {
      {1033, "America", 0, 1},       {1041, "Japan", 1, 2},           {1081, "India", 0, 1},
      {1045, "Unknown--1045", 0, 1}, {3084, "Canada", 5, 2},          {4105, "Canada", 0, 1},
      {3082, "Spain", 3, 2},         {1034, "Spain", 3, 2},           {1025, "Arab", 8, 2},
      {1054, "Thailand", 16, 2},     {1029, "Czech Republic", 19, 2},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.uiLanguageId);
    events().clear();
    auto window = makeMainWindow(c.uiLanguageId);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->languageIndex, c.languageIndex);
    EXPECT_EQ(window->languageCombo->currentSel(), c.languageIndex);
    EXPECT_EQ(events().count("DownloaderInfo00/Country/" + c.country + " #11530"), 1u);
    std::string languageEvent =
        "DownloaderInfo00/LanguageSetting/" + std::string(languageInfo(c.languageIndex)->eventText);
    EXPECT_EQ(events().count(languageEvent), c.languageEvents);
    // The expected text is read from the control that the language table names for this language,
    // so the test holds no licence text of its own.
    EXPECT_EQ(text(*window, "license_text"),
              text(*window, std::string(languageInfo(c.languageIndex)->licenseControl).c_str()));
    EXPECT_EQ(window->windowRect().height(), 360);
  }
}

// --dir and --lang preset the folder field and the language choice; an install click then
// reports what was preset, as if the user had typed and chosen it.
TEST(MainWindowSetUp, CommandLinePresetsFolderAndLanguage) {
  const std::string folder = windowtest::programsFolder() + "/Vendor Apps";
  struct Case {
    const char* name;
    InstallUIMainWnd::Presets presets;
    unsigned uiLanguageId;
    std::string field;
    int languageIndex;
  };
  const std::string parent = windowtest::programsFolder() + "/Corvane";
  // A preset language wins over the user language: with 1041 the window would choose item 1, but
  // the preset 4 gives item 4. A part that is not preset falls back separately, the folder to the
  // default parent and the language to the user's.
  const Case cases[] = {
      {"both", {folder, 4}, 1041, folder, 4},
      {"folder only", {folder, std::nullopt}, 1041, folder, 1},
      {"language only", {std::nullopt, 8}, 1033, parent, 8},
      {"none", {}, 1033, parent, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events().clear();
    auto window = makeMainWindow(c.uiLanguageId, {}, c.presets);
    ASSERT_TRUE(window);
    EXPECT_EQ(text(*window, "install_file_path_edit"), c.field);
    EXPECT_EQ(window->languageIndex, c.languageIndex);
    EXPECT_EQ(window->languageCombo->currentSel(), c.languageIndex);
    EXPECT_EQ(text(*window, "license_text"),
              text(*window, std::string(languageInfo(c.languageIndex)->licenseControl).c_str()));
  }
  auto window = makeMainWindow(1033, {}, {folder, 4});
  ASSERT_TRUE(window);
  settle();
  // The events of the set-up and of the presets are dropped here, so the counts below belong to
  // the install click alone.
  events().clear();
  // The object has to live through the click, because the checks that follow an install click may
  // open a box, and the box needs an answer for the test to go on.
  windowtest::AnswerBoxes answer(2);
  ASSERT_TRUE(kit::drive::click(*window, "install_btn"));
  EXPECT_EQ(events().count("Other/SetLanguage/German"), 1u);
  EXPECT_EQ(events().count("Other/SetPath/"), 1u);
}

TEST(MainWindowLanguage, SwitchingAppliesTextsLicenceHeightAndFormats) {
  auto window = makeMainWindow();
  ASSERT_TRUE(kit::drive::click(*window, "install_setting"));
  settle();
  events().clear();
  ASSERT_TRUE(kit::drive::chooseComboItem(*window, "language_combox", 4));
  settle();
  EXPECT_EQ(window->languageIndex, 4);
  EXPECT_EQ(text(*window, "install_btn"), "Jetzt installieren");
  EXPECT_EQ(text(*window, "license_text"), text(*window, "license_german"));
  EXPECT_EQ(window->licenseTextLayout->fixedHeight(), 1655);
  EXPECT_EQ(events().count("DownloaderInfo00/LanguageSetting/ChangeLanguageToGerman"), 1u);
  EXPECT_TRUE(visible(*window, "install_setting"));  // shown again by the posted message

  // The values are set after the switch to German and appear in German texts. The free space is a
  // number that the text formats with its unit, while the needed space is a finished string that
  // is inserted as it is.
  window->setSpaceFree(95.3f);
  window->setSpaceNeed("1.2GB");
  settle();
  EXPECT_EQ(text(*window, "space_free"), "Verfügbarer Speicherplatz: 95.3 GB");
  EXPECT_EQ(text(*window, "space_need"), "Benötigter Speicherplatz: 1.2GB");

  // The same item again raises nothing.
  events().clear();
  // Item 4 is already selected, so there is no change to apply. The tests further down depend on
  // this when they want a language applied again.
  window->languageCombo->selectItem(4);
  settle();
  EXPECT_EQ(events().count("DownloaderInfo00/LanguageSetting/ChangeLanguageToGerman"), 0u);

  // The licence height depends on the site as well as on the language: item 2 gives 2070 with site
  // 118 and 1265 with site 2. The site is set before the selection because the height is worked
  // out when the language is applied.
  window->configuration->siteId = 118;
  window->languageCombo->selectItem(2);
  settle();
  EXPECT_EQ(window->licenseTextLayout->fixedHeight(), 2070);
  window->configuration->siteId = 2;
  // Changing the site alone does not touch the height, and selecting item 2 again would raise
  // nothing. The detour over item 0 makes the second selection a real change.
  window->languageCombo->selectItem(0);
  window->languageCombo->selectItem(2);
  settle();
  EXPECT_EQ(window->licenseTextLayout->fixedHeight(), 1265);
}

TEST(MainWindowClicks, LicenceCheckBoxDisablesAndEnablesInstall) {
  auto window = makeMainWindow();
  events().clear();
  ASSERT_TRUE(kit::drive::click(*window, "license_checkbox"));
  EXPECT_FALSE(window->licenseCheck->isSelected());
  EXPECT_FALSE(window->installButton->isEnabled());
  ASSERT_TRUE(kit::drive::click(*window, "license_checkbox"));
  EXPECT_TRUE(window->licenseCheck->isSelected());
  EXPECT_TRUE(window->installButton->isEnabled());
  // The whole list is compared, so the order counts and neither click may report anything more.
  EXPECT_EQ(events().events(),
            (std::vector<std::string>{"DownloaderInfo00/DisagreeTermsService/ #11510",
                                      "DownloaderInfo/AgreeProxy/ #11510"}));
}

// One click in a sequence, with the window height and the panel page that must result from it.
struct PanelStep {
  enum { settings, licenseLink } what;
  int height;
  int page;
};

TEST(MainWindowClicks, PanelsOpenAndCloseKeepingLeftTopAndWidth) {
  const std::vector<std::vector<PanelStep>> sequences = {
      // Customize twice: settings at 560, then collapsed.
      {{PanelStep::settings, 560, 1}, {PanelStep::settings, 360, 1}},
      // Settings open, the licence link shows the licence and stays at 560, then collapses.
      {{PanelStep::settings, 560, 1},
       {PanelStep::licenseLink, 560, 0},
       {PanelStep::licenseLink, 360, 0}},
      // The link first, then Customize turns the panel to the settings.
      {{PanelStep::licenseLink, 560, 0}, {PanelStep::settings, 560, 1}},
  };
  for (const auto& sequence : sequences) {
    auto window = makeMainWindow();
    // The window is moved away from the origin, so a resize that reset its corner would be
    // noticed. The rectangle is 650 by 360, the normal collapsed size: 750 - 100 and 480 - 120.
    window->setWindowRect({100, 120, 750, 480});
    settle();
    for (std::size_t i = 0; i < sequence.size(); ++i) {
      SCOPED_TRACE(i);
      const PanelStep& step = sequence[i];
      if (step.what == PanelStep::settings) {
        ASSERT_TRUE(kit::drive::click(*window, "install_setting"));
      } else {
        // The licence control holds a link inside its text, so the click has to land on the link,
        // not just anywhere on the control.
        ASSERT_TRUE(kit::drive::clickLink(*window, "license_link"));
      }
      settle();
      kit::Rect frame = window->windowRect();
      EXPECT_EQ(frame.left, 100);
      EXPECT_EQ(frame.top, 120);
      EXPECT_EQ(frame.width(), 650);
      EXPECT_EQ(frame.height(), step.height);
      // The page is checked after collapsing too: closing the panel leaves the page that was
      // showing selected.
      EXPECT_EQ(window->settingTabs->currentSel(), step.page);
    }
  }
}

TEST(MainWindowClicks, InstallClickReportsLanguagePathAndImprovementChoice) {
  struct Case {
    int language;
    std::string path;
    bool improvement;
    std::string languageName;
    bool setPath;
  };
  std::string parent = windowtest::programsFolder() + "/Corvane";
  // The path counts as set when it differs from the default text, even by a trailing slash: parent
  // + "/" expects the event, and the untouched parent does not.
  const Case cases[] = {
      {0, parent, true, "English", false},
      {4, parent + "/", false, "German", true},
      {17, windowtest::programsFolder() + "/apps", true, "Malay", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.languageName);
    auto window = makeMainWindow();
    window->languageCombo->selectItem(c.language);
    window->pathEdit->setText(c.path);
    // The improvement box starts out selected, so only the case that expects "Disabled" has to
    // change it.
    if (!c.improvement) window->improvementCheck->select(false);
    settle();
    // Selecting the language raises an event of its own. Settling and clearing first makes seen[0]
    // the first event of the click.
    events().clear();
    // The flow's checks may refuse (and ask); only the click's own events are looked at.
    windowtest::AnswerBoxes answer(2);
    ASSERT_TRUE(kit::drive::click(*window, "install_btn"));
    std::vector<std::string> seen = events().events();
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0], "DownloaderInfo00/ClickInstall001/ #11501");
    EXPECT_EQ(seen[1], "Download/2.DownStart/");
    EXPECT_EQ(seen[2],
              std::string("Other/ImprovementPlan/") + (c.improvement ? "Enable" : "Disabled"));
    EXPECT_EQ(seen[3], "Other/SetLanguage/" + c.languageName);
    // Only the presence of this event is checked, not its place, because the events of the flow's
    // checks may follow the click's own.
    EXPECT_EQ(has(seen, "Other/SetPath/"), c.setPath);
  }
}

TEST(MainWindowClicks, SystemCloseQuitsAtOnceWithoutAQuestion) {
  auto window = makeMainWindow();
  events().clear();
  // This is the close command sent by the system. Unlike the close button of a running installer
  // or Alt+F4, it opens no box, so no answer is prepared here.
  window->sendMessage(kit::kMsgSysCommand, kit::kScClose);
  EXPECT_EQ(events().events(), std::vector<std::string>{"CrashRate/Close/ now"});
  EXPECT_EQ(kit::runMessageLoop(), 0);  // the quit message was posted
  // The window has only asked the message loop to end. It has not been destroyed, and its owner
  // still holds it.
  EXPECT_TRUE(window->isWindow());
}

TEST(MainWindowClicks, EscapeIsSwallowedAndReturnIsNot) {
  auto window = makeMainWindow();
  // The filter returns true for a key that it takes for itself and false for one that goes on to
  // normal handling.
  EXPECT_TRUE(window->keyFilter(kit::kKeyEscape));
  EXPECT_FALSE(window->keyFilter(kit::kKeyReturn));
}

TEST(MainWindowClicks, CloseAfterTheEndQuitsAndReleasesTheLock) {
  auto window = makeMainWindow();
  // Mode 1 lets the close button quit without a question. A new window has mode 2, which asks
  // first, and this test prepares no answer for a box.
  window->closeMode = 1;
  events().clear();
  ASSERT_TRUE(kit::drive::click(*window, "closebtn"));
  EXPECT_EQ(events().events(),
            (std::vector<std::string>{"CrashRate/Close/ now",
                                      "DownloaderInfo/CloseInstallCompleteWindow/ #11522"}));
  EXPECT_FALSE(window->isWindowVisible());
  EXPECT_EQ(kit::runMessageLoop(), 0);
}

TEST(MainWindowView, RunningFinishAndFailurePages) {
  auto window = makeMainWindow();
  window->showRunningPages();
  window->startCarousel();
  // The fraction is dropped in both places: 42.4 gives the bar the value 42 and the label the text
  // "42%".
  window->setProgress(42.4);
  settle();
  EXPECT_EQ(window->mainTabs->currentSel(), 1);
  EXPECT_EQ(window->pageTabs->currentSel(), 1);
  EXPECT_EQ(window->progressBar->value(), 42);
  EXPECT_NE(text(*window, "install_label").find("42%"), std::string::npos)
      << text(*window, "install_label");

  window->endRun();
  window->closeMode = 1;
  window->setStartShortcutText("{f 18}Done{/f}");
  // The argument chooses between two forms of the finish page: 1 shows the start button and hides
  // the shortcut text, and 0 does the reverse. The two are not shown together.
  window->showFinishControls(1);
  settle();
  EXPECT_EQ(window->mainTabs->currentSel(), 0);
  EXPECT_EQ(window->windowRect().height(), 360);
  EXPECT_TRUE(visible(*window, "start_app"));
  EXPECT_FALSE(visible(*window, "text_startshortcut"));
  window->showFinishControls(0);
  settle();
  EXPECT_FALSE(visible(*window, "start_app"));
  EXPECT_TRUE(visible(*window, "text_startshortcut"));

  // The failure page follows the form without a button, so it has to show start_app again and give
  // it the retry text, as well as hide the shortcut text.
  window->showFailControls();
  settle();
  for (const char* name : {"text_fail_retry", "text_fail_advice", "img_warning", "start_app"})
    EXPECT_TRUE(visible(*window, name)) << name;
  EXPECT_FALSE(visible(*window, "text_startshortcut"));
  EXPECT_EQ(text(*window, "start_app"), "Try Again");
}

TEST(MainWindowView, RetryAndAdviceLinkReportFirstThenRetry) {
  auto window = makeMainWindow();
  window->showRunningPages();
  window->endRun();
  window->showFailControls();
  settle();
  events().clear();
  // The link is clicked before any retry, so it reports "First". The click on start_app below also
  // reports "First", and only then does the window count as retrying, so the second round reports
  // "Retry" for both.
  ASSERT_TRUE(kit::drive::clickLink(*window, "text_fail_advice"));
  // The mode is set by hand because this test reaches the failure page without a real run. It has
  // to differ from 2, or the check after the retry would prove nothing.
  window->closeMode = 1;  // as the failed run left it
  ASSERT_TRUE(kit::drive::click(*window, "start_app"));
  settle();
  EXPECT_EQ(window->closeMode, 2) << "closing the new run asks again";
  ASSERT_TRUE(window->core()->focusedControl());
  EXPECT_EQ(window->core()->focusedControl()->name(), "install_minbtn") << "the running page";
  window->endRun();
  window->showFailControls();
  settle();
  ASSERT_TRUE(kit::drive::clickLink(*window, "text_fail_advice"));
  ASSERT_TRUE(kit::drive::click(*window, "start_app"));
  settle();
  // Each of the four events occurs exactly once, so a click is reported under one suffix and not
  // under both.
  EXPECT_EQ(events().count("Download/8-2.ClickInstallLink/First"), 1u);
  EXPECT_EQ(events().count("Download/8-1.ClickTryAgain/First"), 1u);
  EXPECT_EQ(events().count("Download/8-1.ClickTryAgain/Retry"), 1u);
  EXPECT_EQ(events().count("Download/8-2.ClickInstallLink/Retry"), 1u);
  EXPECT_TRUE(window->retryFlag);
}

// The code's two digits are the slide left and the slide entered, and the offsets are their places
// in the strip, counted from 0. The strip ends with a copy of slide 1, so with four slides 41 runs
// from 3 on to 4, and 14 runs from 4 back to 3. With five slides 41 is an ordinary step from 3 to
// 0. A slide to itself, as in 11, has no offsets.
TEST(Carousel, TransitionTableAndStepNames) {
  struct Case {
    int code;
    int frames;
    std::optional<std::pair<int, int>> offsets;
  };
  const Case cases[] = {
      {12, 4, std::pair{0, 1}}, {14, 4, std::pair{4, 3}}, {14, 3, std::pair{0, 3}},
      {41, 4, std::pair{3, 4}}, {41, 5, std::pair{3, 0}}, {21, 2, std::pair{1, 2}},
      {31, 3, std::pair{2, 3}}, {51, 5, std::pair{4, 5}}, {15, 5, std::pair{5, 4}},
      {32, 4, std::pair{2, 1}}, {11, 4, std::nullopt},    {16, 5, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FeatureCarousel::transitionOffsets(c.code, c.frames), c.offsets) << c.code;
  }
  // The step is padded to two digits after the transition code, so step 1 of 12 is "1201" and step
  // 25 of 41 is "4125".
  EXPECT_EQ(FeatureCarousel::stepImageName(12, 1), "1201");
  EXPECT_EQ(FeatureCarousel::stepImageName(41, 25), "4125");
  EXPECT_EQ(FeatureCarousel::captionFontFamily(1), "Meiryo UI");
  EXPECT_EQ(FeatureCarousel::captionFontFamily(11), "batang");
  EXPECT_EQ(FeatureCarousel::captionFontFamily(4), "Times New Roman");
  EXPECT_EQ(FeatureCarousel::captionFontFamily(0), "Microsoft YaHei");
}

TEST(Carousel, SlidesAdvanceEverySevenSecondsAndWrapToTheFirst) {
  auto window = makeMainWindow();
  window->showRunningPages();
  window->startCarousel();
  settle();
  kit::ImageCache& images = window->imageCache();
  auto strip = images.image("Merge");
  ASSERT_TRUE(strip);
  // The strip holds the four slides and a copy of the first one at its end, each 650 wide. The
  // copy lets the step from the last slide to the first scroll on in the same direction.
  EXPECT_EQ(strip->width(), 5 * 650);
  EXPECT_EQ(strip->height(), 300);
  ASSERT_TRUE(images.image("FirstFrame"));
  EXPECT_NE(window->imagePlay->bkImage().find("'FirstFrame'"), std::string::npos);
  EXPECT_EQ(window->currentFrame, 1);
  // The copy of slide 1 at the end of the strip is slide 1 with its caption.
  EXPECT_EQ(strip->pixel(10, 10), strip->pixel(4 * 650 + 10, 10));

  // Each pair is the slide entered and the picture that ends the scroll to it. "3425" is step 25
  // of the transition from 3 to 4. The fifth pair repeats the first, to show that the round goes
  // on after the wrap.
  const std::pair<int, std::string> expected[] = {
      {2, "1225"}, {3, "2325"}, {4, "3425"}, {1, "4125"}, {2, "1225"}};
  for (const auto& [slide, lastStep] : expected) {
    SCOPED_TRACE(slide);
    kit::advanceClock(7000);
    settle();
    // The current slide and its dot change as soon as the scroll begins, before its steps have
    // run.
    EXPECT_EQ(window->currentFrame, slide);
    // Slides are numbered from 1 and the dots are stored from 0.
    EXPECT_TRUE(window->dots[static_cast<std::size_t>(slide - 1)]->isSelected());
    // The scroll takes 25 steps of 50 ms, 1250 ms together, which is well below the 7000 between
    // slides. The clock moves one step at a time, with messages handled in between, so that every
    // step is carried out.
    for (int step = 0; step < 25; ++step) {
      kit::advanceClock(50);
      settle(1);
    }
    settle();
    // The quotes are part of the search, so the number has to be the whole image name.
    EXPECT_NE(window->imagePlay->bkImage().find("'" + lastStep + "'"), std::string::npos)
        << window->imagePlay->bkImage();
  }
  // The step from slide 4 to 1 ends on the copy of slide 1.
  auto wrapped = images.image("4125");
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->pixel(10, 10), strip->pixel(10, 10));
  for (int step = 1; step <= 25; ++step)
    EXPECT_TRUE(images.image(FeatureCarousel::stepImageName(12, step))) << step;

  // A dot click scrolls at once and restarts the period.
  ASSERT_TRUE(kit::drive::click(*window, "image_play_option4"));
  // The carousel stood at slide 2, so the click skips slide 3. The clock is not advanced before
  // this check, so the slide has to change with the click itself.
  EXPECT_EQ(window->currentFrame, 4);
  window->endRun();
  settle();
}

}  // namespace

namespace {

TEST(MainWindowKeyboard, TabReachesTheControlsAndSpaceOrReturnPressesThem) {
  auto window = makeMainWindow();
  kit::WindowCore* core = window->core();
  EXPECT_EQ(core->focusedControl(), window->installButton) << "the start page's button";
  std::vector<std::string> order;
  // The collapsed window has six Tab stops. Eight presses go once round and two further, which
  // shows that the order closes into a ring.
  for (int i = 0; i < 8; ++i) {
    kit::drive::pressKey(*window, kit::kKeyTab);
    kit::Control* focused = core->focusedControl();
    order.push_back(focused ? focused->name() : "<none>");
  }
  // Only what the collapsed window shows, in layout order (the licence link too), the window's
  // own buttons last, round again.
  EXPECT_EQ(order, (std::vector<std::string>{"license_checkbox", "license_link", "install_setting",
                                             "minbtn", "closebtn", "install_btn",
                                             "license_checkbox", "license_link"}));
  // Shift+Tab goes back.
  for (int i = 0; i < 4; ++i) kit::drive::pressKey(*window, kit::kKeyTab, kit::kModShift);
  // The eight Tabs ended on license_link. Four steps back pass license_checkbox, install_btn and
  // closebtn and reach minbtn.
  EXPECT_EQ(core->focusedControl()->name(), "minbtn");

  // The focus ring is drawn around the focused control (and not after a mouse click).
  kit::Rect at = core->focusedControl()->pos();
  kit::Bitmap shown = window->render();
  int ringPixels = 0;
  // Looks down the column two pixels left of the button, just outside it, where the ring runs. A
  // pixel counts when its blue is strong and its red is weak.
  for (int y = at.top; y < at.bottom; ++y) {
    kit::Color pixel = shown.pixel(at.left - 2, y);
    ringPixels += (pixel & 0xFF) > 0xA0 && ((pixel >> 16) & 0xFF) < 0x80 ? 1 : 0;  // blue
  }
  // A third of the height is enough, so the check does not depend on the ring filling the whole
  // column.
  EXPECT_GE(ringPixels, at.height() / 3);
  ASSERT_TRUE(kit::drive::click(*window, "license_checkbox"));  // the mouse hides it
  // The second click selects the box again. The install button stays enabled and the later Space
  // press starts from a selected box.
  ASSERT_TRUE(kit::drive::click(*window, "license_checkbox"));
  kit::Bitmap clicked = window->render();
  int afterClick = 0;
  for (int y = at.top; y < at.bottom; ++y) {
    kit::Color pixel = clicked.pixel(at.left - 2, y);
    afterClick += (pixel & 0xFF) > 0xA0 && ((pixel >> 16) & 0xFF) < 0x80 ? 1 : 0;
  }
  EXPECT_EQ(afterClick, 0);

  // The loop has no limit of its own. It relies on install_setting being one of the Tab stops, as
  // the order above shows, and on some control having the focus after each press.
  while (core->focusedControl()->name() != "install_setting")
    kit::drive::pressKey(*window, kit::kKeyTab);
  kit::drive::typeText(*window, " ");  // Space comes as text through the input method
  settle();
  EXPECT_EQ(window->windowRect().height(), 560);
  kit::drive::pressKey(*window, kit::kKeyReturn);
  settle();
  EXPECT_EQ(window->windowRect().height(), 360);

  while (core->focusedControl()->name() != "license_checkbox")
    kit::drive::pressKey(*window, kit::kKeyTab);
  // Space arrives as a key here and came as text above. Both ways have to press the focused
  // control.
  kit::drive::pressKey(*window, kit::kKeySpace);
  EXPECT_FALSE(window->licenseCheck->isSelected());
  EXPECT_FALSE(window->installButton->isEnabled());
}

TEST(MainWindowKeyboard, ThePathTakesSpacesAndInputMethodText) {
  auto window = makeMainWindow();
  ASSERT_TRUE(kit::drive::click(*window, "install_setting"));
  settle();
  ASSERT_TRUE(kit::drive::click(*window, "install_file_path_edit"));
  // The click puts the caret somewhere in the path. End moves it behind the last character, so the
  // typed text is appended and the result can be predicted.
  kit::drive::pressKey(*window, kit::kKeyEnd);
  kit::drive::typeText(*window, "/my apps");
  EXPECT_EQ(window->pathEdit->text(), windowtest::programsFolder() + "/Corvane/my apps");
  // Composition is shown at the caret, then committed as text.
  window->core()->preeditChanged("にほん");
  EXPECT_EQ(window->pathEdit->preedit(), "にほん");
  EXPECT_EQ(window->pathEdit->text(), windowtest::programsFolder() + "/Corvane/my apps");
  window->render();  // the composition paints without disturbing the text
  window->core()->textInput("日本");
  // The commit and the end of the composition arrive as two separate calls. After both, the
  // committed text is in the path once and no composition is left at the caret.
  window->core()->preeditChanged("");
  EXPECT_EQ(window->pathEdit->text(), windowtest::programsFolder() + "/Corvane/my apps日本");
  EXPECT_EQ(window->pathEdit->preedit(), "");
}

}  // namespace
