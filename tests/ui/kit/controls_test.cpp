// Notifications and layout, driven through the headless host like a user would.
#include <gtest/gtest.h>

#include "kit_test_support.h"
#include "ui/kit/controls/buttons.h"
#include "ui/kit/controls/combo.h"
#include "ui/kit/controls/containers.h"
#include "ui/kit/controls/edit.h"
#include "ui/kit/controls/progress.h"
#include "ui/kit/input_driver.h"

namespace {

using kittest::RecordingWindow;
using Events = std::vector<std::string>;

// Google Test builds a new fixture for each test, so every test starts with its own window and an
// empty selection history. SetUp installs the skin before createHere, and a failed creation aborts
// the test before its body uses any control.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kittest::useSkin(kittest::basicSkin());
    ASSERT_TRUE(window.createHere());
    window.showWindow();
  }
  // Swapping the log with an empty vector means each expectation sees only the events raised since
  // the previous call.
  Events take() {
    Events out;
    out.swap(window.events);
    return out;
  }
  RecordingWindow window{"Main.xml"};
};

TEST_F(ControlsTest, ButtonClickReachesOnClickUnlessDisabled) {
  ASSERT_TRUE(kit::drive::click(window, "ok_btn"));
  EXPECT_EQ(take(), (Events{"click:ok_btn"}));
  // The driver checks that a control is shown, not that it is enabled, so click still returns true
  // here. The empty log is what proves that the disabled button ignores the press.
  window.findControl("ok_btn")->setEnabled(false);
  ASSERT_TRUE(kit::drive::click(window, "ok_btn"));
  EXPECT_TRUE(take().empty());
  window.findControl("ok_btn")->setEnabled(true);
  // Pressed on the button but released elsewhere: no click.
  kit::Rect r = window.findControl("ok_btn")->pos();
  // Goes to the core directly because the driver's click releases at the point it pressed. The
  // button ends at x = 110, so the release at x = 160 lies outside it.
  window.core()->buttonDown(r.centre(), 1);
  window.core()->mouseMove({r.right + 50, r.top});
  window.core()->buttonUp({r.right + 50, r.top}, 1);
  EXPECT_TRUE(take().empty());
}

TEST_F(ControlsTest, GroupedOptionsRaiseSelectChangedEvenWhenSelected) {
  auto* dot1 = window.findControl<kit::Option>("dot1");
  auto* dot2 = window.findControl<kit::Option>("dot2");
  auto* dot3 = window.findControl<kit::Option>("dot3");
  ASSERT_TRUE(kit::drive::click(window, "dot2"));
  // The suffix is the state at the moment of the event: the click still sees dot2 off, and the
  // selection follows.
  EXPECT_EQ(take(), (Events{"click:dot2:off", "selectchanged:dot2:on"}));
  EXPECT_FALSE(dot1->isSelected());
  EXPECT_TRUE(dot2->isSelected());

  // A second click can't switch a grouped option off. It stays on and raises selectchanged again.
  ASSERT_TRUE(kit::drive::click(window, "dot2"));
  EXPECT_EQ(take(), (Events{"click:dot2:on", "selectchanged:dot2:on"}));

  dot3->select(true);
  EXPECT_EQ(take(), (Events{"selectchanged:dot3:on"})) << "the deselected option stays silent";
  EXPECT_FALSE(dot2->isSelected());
  dot3->select(true);
  EXPECT_EQ(take(), (Events{"selectchanged:dot3:on"}));
  // Passing false as the second argument silences the event, but the group still deselects dot3.
  dot1->select(true, false);
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(dot1->isSelected());
  EXPECT_FALSE(dot3->isSelected());
}

TEST_F(ControlsTest, CheckBoxRaisesClickBeforeItToggles) {
  auto* agree = window.findControl<kit::CheckBox>("agree");
  ASSERT_TRUE(agree->isSelected());
  // Starts as false, so only a handler that really ran while the box was on can make it true.
  bool stateSeenByClick = false;
  window.onClick = [&](kit::TNotifyUI& msg) {
    if (msg.sender == agree) stateSeenByClick = agree->isSelected();
  };
  ASSERT_TRUE(kit::drive::click(window, "agree"));
  EXPECT_TRUE(stateSeenByClick);
  EXPECT_FALSE(agree->isSelected());
  EXPECT_EQ(take(), (Events{"click:agree:on", "selectchanged:agree:off"}));
  ASSERT_TRUE(kit::drive::click(window, "agree"));
  EXPECT_EQ(take(), (Events{"click:agree:off", "selectchanged:agree:on"}));
  // The second click left the box on, so this call changes nothing. The grouped dot3 above did
  // raise an event in the same situation.
  agree->select(true);
  EXPECT_TRUE(take().empty()) << "no change, no event for an ungrouped option";
}

TEST_F(ControlsTest, ComboRaisesItemSelectOnlyOnChangeAndRefusesHiddenItems) {
  auto* combo = window.findControl<kit::Combo>("combo");
  ASSERT_TRUE(kit::drive::chooseComboItem(window, "combo", 2));
  // The event carries the new index first and the previous one second: from item 0 to item 2.
  EXPECT_EQ(take(), (Events{"itemselect:combo:2:0"}));
  EXPECT_EQ(combo->currentSel(), 2);
  EXPECT_FALSE(combo->isDropped());
  ASSERT_TRUE(kit::drive::chooseComboItem(window, "combo", 2));
  EXPECT_TRUE(take().empty());
  EXPECT_FALSE(kit::drive::chooseComboItem(window, "combo", 3)) << "hidden: not in the list";
  EXPECT_FALSE(combo->selectItem(3));
  EXPECT_FALSE(combo->selectItem(99));
  EXPECT_FALSE(combo->selectItem(-1));
  // Selecting the current item counts as success although it raises no event. False is kept for
  // hidden items and indexes out of range.
  EXPECT_TRUE(combo->selectItem(2));
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(combo->currentSel(), 2);

  combo->itemAt(3)->setVisible(true);
  EXPECT_TRUE(combo->selectItem(3));
  EXPECT_EQ(take(), (Events{"itemselect:combo:3:2"}));
  ASSERT_TRUE(kit::drive::chooseComboItem(window, "combo", 6)) << "scrolled into the list";
  EXPECT_EQ(take(), (Events{"itemselect:combo:6:3"}));

  // Keyboard: the list opens with Return, arrows move, Return chooses; hidden items skipped.
  combo->itemAt(3)->setVisible(false);
  // Returns from item 6 to item 2; the take below discards that event so the keyboard check starts
  // with an empty log.
  combo->selectItem(2);
  take();
  ASSERT_TRUE(kit::drive::click(window, "combo"));
  kit::drive::pressKey(window, kit::kKeyDown);
  kit::drive::pressKey(window, kit::kKeyReturn);
  // Item 3 is hidden again, so one press of Down goes from 2 to 4.
  EXPECT_EQ(take(), (Events{"itemselect:combo:4:2"}));
  // A click outside an open list closes it and does nothing else.
  ASSERT_TRUE(kit::drive::click(window, "combo"));
  ASSERT_TRUE(combo->isDropped());
  // The button would log a click if this press reached it, so the empty log below shows that
  // closing the list uses the click up.
  kit::drive::clickAt(window, window.findControl("ok_btn")->pos().centre());
  EXPECT_FALSE(combo->isDropped());
  EXPECT_TRUE(take().empty());
}

TEST_F(ControlsTest, LinksReachNotifyAndRaiseNoClick) {
  ASSERT_TRUE(kit::drive::clickLink(window, "link_text", 0));
  ASSERT_TRUE(kit::drive::clickLink(window, "link_text", 1));
  EXPECT_EQ(take(), (Events{"link:link_text:0:", "link:link_text:1:second"}));
  kit::Rect r = window.findControl("link_text")->pos();
  // Two pixels inside the top right corner: within the control, but past the end of its text.
  kit::drive::clickAt(window, {r.right - 2, r.top + 2});
  EXPECT_TRUE(take().empty()) << "outside the link text";
}

TEST_F(ControlsTest, TabPagesAndEditTyping) {
  auto* pages = window.findControl<kit::TabLayout>("pages");
  EXPECT_FALSE(kit::drive::click(window, "path_edit")) << "on a page not shown";
  EXPECT_FALSE(pages->selectItem(2));
  EXPECT_TRUE(pages->selectItem(1));
  EXPECT_EQ(pages->currentSel(), 1);
  // Selecting page 1 hides page 0 with the button on it, so the driver now refuses the click that
  // works in the other tests.
  EXPECT_FALSE(kit::drive::click(window, "ok_btn"));

  auto* edit = window.findControl<kit::Edit>("path_edit");
  ASSERT_TRUE(kit::drive::click(window, "path_edit"));
  // Moves the caret behind the existing path so that the typed text is appended.
  kit::drive::pressKey(window, kit::kKeyEnd);
  kit::drive::typeText(window, "/Vantör");
  EXPECT_EQ(edit->text(), "/opt/Corvane/Vantör");
  kit::drive::pressKey(window, kit::kKeyBack);
  kit::drive::pressKey(window, kit::kKeyBack);
  // Two presses remove "r" and "ö". The "ö" takes two bytes in UTF-8, so deletion has to go by
  // character, not by byte.
  EXPECT_EQ(edit->text(), "/opt/Corvane/Vant");
  kit::drive::pressKey(window, kit::kKeyHome);
  kit::drive::pressKey(window, kit::kKeyDelete);
  kit::drive::typeText(window, "\tX\n");
  EXPECT_EQ(edit->text(), "Xopt/Corvane/Vant") << "control characters are dropped";
  kit::drive::pressKey(window, kit::kKeyReturn);
  Events events = take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "return:path_edit");
  // One change for each typeText call, however long its text, two for Back and one for Delete make
  // five. End, Home and Return change no text.
  EXPECT_EQ(std::count(events.begin(), events.end(), "textchanged:path_edit"), 5);

  // Escape is the window's: the edit never sees it.
  kit::drive::pressKey(window, kit::kKeyEscape);
  EXPECT_TRUE(take().empty());
  edit->setText("line1\nline2");
  EXPECT_EQ(edit->text(), "line1line2");
}

TEST_F(ControlsTest, LayoutFollowsSizesPaddingAndVisibility) {
  EXPECT_EQ(window.findControl("title_row")->pos(), (kit::Rect{0, 0, 400, 40}));
  EXPECT_EQ(window.findControl("closebtn")->pos(), (kit::Rect{370, 10, 390, 30}));
  EXPECT_EQ(window.findControl("pages")->pos(), (kit::Rect{0, 40, 400, 240}));
  // The window is 300 high; 40 for the title and 200 for the pages leave 60.
  EXPECT_EQ(window.findControl("scroller")->pos(), (kit::Rect{0, 240, 400, 300}))
      << "the one child without a height takes the rest; hidden ones take nothing";
  EXPECT_EQ(window.findControl("ok_btn")->pos(), (kit::Rect{10, 50, 110, 80}));
  EXPECT_EQ(window.findControl("agree")->pos(), (kit::Rect{10, 84, 390, 104}));
  EXPECT_EQ(window.findControl("part_row")->pos(), (kit::Rect{0, 78, 400, 108}))
      << "pages not shown are laid out too";
  EXPECT_EQ(window.findControl("part_left")->pos(), (kit::Rect{0, 78, 50, 108}));
  // The fill part gets 400 - 50 - 60 = 290, less two gaps of 5, which is 280.
  EXPECT_EQ(window.findControl("part_fill")->pos(), (kit::Rect{55, 78, 335, 108}));
  EXPECT_EQ(window.findControl("part_right")->pos(), (kit::Rect{340, 78, 400, 108}));

  window.findControl("title_row")->setVisible(false);
  EXPECT_EQ(window.findControl("pages")->pos(), (kit::Rect{0, 0, 400, 200}));
  window.findControl("pages")->setFixedHeight(100);
  EXPECT_EQ(window.findControl("scroller")->pos(), (kit::Rect{0, 100, 400, 300}));
  window.findControl("title_row")->setVisible(true);

  // A shorter window cuts fixed heights off instead of squeezing them.
  window.resizeClient(400, 120);
  // Title and pages need 140 of the 120 available. The pages keep their full 100 and run past the
  // edge, leaving the scroller nothing.
  EXPECT_EQ(window.findControl("pages")->pos(), (kit::Rect{0, 40, 400, 140}));
  EXPECT_EQ(window.findControl("scroller")->pos().height(), 0);
  window.resizeClient(400, 300);

  // Scrolling container: the rich edit is taller than the view.
  window.findControl("pages")->setFixedHeight(200);
  auto* scroller = window.findControl<kit::Container>("scroller");
  kit::Rect view = scroller->pos();
  kit::drive::wheel(window, view.centre(), -2);
  // Two notches down move 80, so one notch is 40 pixels.
  EXPECT_EQ(scroller->scrollPosition(), 80);
  EXPECT_EQ(window.findControl("rich")->pos().top, view.top - 80);
  kit::drive::wheel(window, view.centre(), -100);
  // Scrolling stops at content height less view height, here 300 - 60 = 240.
  EXPECT_EQ(scroller->scrollPosition(), 300 - view.height());
  scroller->setScrollPosition(0);
  EXPECT_EQ(window.findControl("rich")->pos().top, view.top);
  EXPECT_EQ(window.findControl("rich")->pos().width(), 390) << "room for the 10 px bar";
}

}  // namespace
