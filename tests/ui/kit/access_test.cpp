// What assistive technologies are told about controls: roles, names, states and actions by
// control kind, reading and Tab order, overrides by window code, and announcements.
#include <gtest/gtest.h>

#include <algorithm>

#include "kit_test_support.h"
#include "ui/kit/access/accessible_tree.h"
#include "ui/kit/controls/buttons.h"
#include "ui/kit/controls/combo.h"
#include "ui/kit/controls/edit.h"
#include "ui/kit/controls/progress.h"
#include "ui/kit/host/headless_host.h"
#include "ui/kit/input_driver.h"
#include "ui/kit/paint/text_painter.h"

namespace {

using kittest::RecordingWindow;
using Events = std::vector<std::string>;

// The same number goes to useSkin in SetUp and to every RecordingWindow built here, so the windows
// look up Access.xml in the archive registered by the fixture.
constexpr int kAccessSkin = 321;

// The tests depend on the order and values here. The spaces around "Product" and before the
// languages show that names are trimmed, and "/opt" gives the selection test its 4 characters.
// Above "below" the visible rows take 24+20+28+20+24+8+10+10+20 = 164 px; its top padding of 200
// then puts it at 364, past the 300 px window height. Adding, moving or resizing a control means
// checking the role table, order() and the Tab sequences again.
const char* const kLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="400,300">
  <VerticalLayout>
    <HorizontalLayout height="24">
      <Label name="title" text="  Product " />
      <Button name="min" width="20" tooltip="Minimize" />
      <Button name="close" width="20" tooltip="Close" />
    </HorizontalLayout>
    <HorizontalLayout height="20">
      <CheckBox name="agree" width="16" selected="true" />
      <Text name="agree_text" showhtml="true" text="I agree to the {a}Licence{/a}" />
    </HorizontalLayout>
    <HorizontalLayout height="28">
      <Label name="lang_label" width="100" text="Language:" />
      <Combo name="lang" dropboxsize="0,100">
        <ListLabelElement height="24" text=" English" selected="true" />
        <ListLabelElement height="24" text=" Deutsch" />
        <ListLabelElement height="24" text=" Hidden" visible="false" />
      </Combo>
    </HorizontalLayout>
    <Label name="path_label" height="20" text="Folder:" />
    <HorizontalLayout height="24">
      <Edit name="path" text="/opt" />
      <Button name="browse" width="80" text="Browse..." />
    </HorizontalLayout>
    <Progress name="bar" height="8" min="0" max="100" value="30" />
    <HorizontalLayout height="10">
      <Option name="dot1" width="6" group="dots" selected="true" />
      <Option name="dot2" width="6" group="dots" />
    </HorizontalLayout>
    <Label name="hidden" height="10" visible="false" text="Hidden" />
    <Label name="empty" height="10" text="" />
    <Button name="off" height="20" enabled="false" text="Off" />
    <Label name="below" height="40" padding="0,200,0,0" text="Below the window" />
  </VerticalLayout>
</Window>
)";

// Each test gets its own window, freshly created from the layout, so changes to controls do not
// carry over from one test to the next. Nodes are read as copies: after changing a control, ask
// for its node again.
class AccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window object already exists as a member at this point, but the skin has to be
    // registered before createHere is called on it.
    kittest::useSkin(kit::SkinArchive::openZipBytes(kittest::zipBytes({{"Access.xml", kLayout}})),
                     kAccessSkin);
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use the window
    // without checking it again.
    ASSERT_TRUE(window.createHere());
    window.showWindow();
  }
  // Runs while the window member still exists, so events left in the queue are handled before it
  // is destroyed.
  void TearDown() override { kit::processPendingEvents(); }

  std::vector<kit::AccessNode> nodes() { return window.accessibleNodes(); }
  // Finds a presented node by its control's name. Only the top level is searched: the list and
  // items of a combo are reached through children instead. A missing name records a failure but
  // does not stop the test; the caller goes on with an empty node.
  kit::AccessNode node(const std::string& name) {
    for (kit::AccessNode& n : nodes())
      if (n.control && n.control->name() == name) return n;
    ADD_FAILURE() << name << " is not presented";
    return {};
  }
  // Names of the top-level nodes in the order they are presented, which the tests treat as the
  // reading order.
  std::vector<std::string> order() {
    std::vector<std::string> names;
    for (const kit::AccessNode& n : nodes()) names.push_back(n.control->name());
    return names;
  }
  // Hands over the recorded events and leaves the window's list empty, so each check sees just
  // what happened since the previous take().
  Events take() {
    Events out;
    out.swap(window.events);
    return out;
  }

  // The file name must match the entry that SetUp puts into the zip.
  RecordingWindow window{"Access.xml", kAccessSkin};
};

TEST_F(AccessTest, EachControlKindHasItsRoleNameStatesAndActions) {
  using namespace kit;
  const unsigned shown = kAccessVisible | kAccessShowing | kAccessEnabled;
  // All bits in `has` must be set and no bit in `hasNot` may be; a bit in neither is not checked.
  // For example, "dot1" says nothing about being focusable, and a `hasNot` of 0 forbids nothing.
  struct Row {
    const char* control;
    AccessRole role;
    const char* name;
    unsigned has;
    unsigned hasNot;
    std::vector<std::string> actions;
  };
  // One row for each presented control. "off" still lists its click action although it is
  // disabled: the list says what the control offers, and performing it is refused in
  // ActionsDoWhatAClickDoes.
  const Row rows[] = {
      {"title", AccessRole::label, "Product", shown, kAccessFocusable, {}},
      // Icon-only buttons are named by their tooltip until the window names them.
      {"min",
       AccessRole::pushButton,
       "Minimize",
       shown | kAccessFocusable,
       kAccessCheckable,
       {"click"}},
      {"close", AccessRole::pushButton, "Close", shown | kAccessFocusable, 0, {"click"}},
      // A check box without text is named by the text after it.
      {"agree",
       AccessRole::checkBox,
       "I agree to the Licence",
       shown | kAccessFocusable | kAccessCheckable | kAccessChecked,
       0,
       {"click"}},
      // A link is named by its own words; the sentence names the check box.
      {"agree_text", AccessRole::link, "Licence", shown | kAccessFocusable, 0, {"click"}},
      {"lang_label", AccessRole::label, "Language:", shown, 0, {}},
      // Entries and combos are named by the label before them, never by their content.
      {"lang",
       AccessRole::comboBox,
       "Language:",
       shown | kAccessFocusable | kAccessExpandable,
       kAccessExpanded,
       {"press"}},
      {"path_label", AccessRole::label, "Folder:", shown, 0, {}},
      {"path",
       AccessRole::entry,
       "Folder:",
       shown | kAccessFocusable | kAccessEditable | kAccessSingleLine,
       0,
       {}},
      {"browse", AccessRole::pushButton, "Browse...", shown | kAccessFocusable, 0, {"click"}},
      {"bar", AccessRole::progressBar, "", shown, kAccessFocusable, {}},
      {"dot1",
       AccessRole::radioButton,
       "",
       shown | kAccessCheckable | kAccessChecked,
       0,
       {"click"}},
      {"dot2", AccessRole::radioButton, "", shown | kAccessCheckable, kAccessChecked, {"click"}},
      {"off",
       AccessRole::pushButton,
       "Off",
       kAccessVisible | kAccessShowing,
       kAccessEnabled | kAccessFocusable,
       {"click"}},
      // Laid out below the client area: there, but not on screen.
      {"below", AccessRole::label, "Below the window", kAccessVisible, kAccessShowing, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control);
    kit::AccessNode n = node(row.control);
    // Roles are compared by name, so a mismatch prints words rather than numbers; the std::string
    // makes it a comparison of contents.
    EXPECT_EQ(accessRoleName(n.role), std::string(accessRoleName(row.role)));
    EXPECT_EQ(n.name, row.name);
    EXPECT_EQ(n.states & row.has, row.has) << std::hex << n.states;
    EXPECT_EQ(n.states & row.hasNot, 0u) << std::hex << n.states;
    EXPECT_EQ(n.actions, row.actions);
    // Only nodes on the screen have their extents compared, which leaves out "below".
    if (n.has(kAccessShowing)) {
      EXPECT_EQ(n.extents, n.control->pos());
    }
  }
  // The loop above would not notice an extra node or a wrong order; this full comparison does.
  EXPECT_EQ(order(), (std::vector<std::string>{"title", "min", "close", "agree", "agree_text",
                                               "lang_label", "lang", "path_label", "path", "browse",
                                               "bar", "dot1", "dot2", "off", "below"}))
      << "hidden controls, empty labels and layouts are left out";
}

// Follows one combo through closed, open and closed again. The hidden third item stays among the
// children, so the positions of the items match those in the layout.
TEST_F(AccessTest, ComboPresentsItsListAndItems) {
  kit::AccessNode combo = node("lang");
  ASSERT_EQ(combo.children.size(), 1u);
  const kit::AccessNode& list = combo.children[0];
  EXPECT_EQ(list.role, kit::AccessRole::list);
  ASSERT_EQ(list.children.size(), 3u);
  EXPECT_EQ(list.children[0].name, "English");
  EXPECT_TRUE(list.children[0].has(kit::kAccessSelected));
  EXPECT_FALSE(list.children[1].has(kit::kAccessSelected));
  EXPECT_FALSE(list.children[2].has(kit::kAccessVisible)) << "a hidden language";
  EXPECT_FALSE(list.children[0].has(kit::kAccessShowing)) << "the list is closed";

  auto* control = window.findControl<kit::Combo>("lang");
  // kAccessWhole addresses the combo itself rather than an item; its action 0 is the "press" that
  // opens the list.
  ASSERT_TRUE(kit::performAccessAction(*control, kit::kAccessWhole, 0));
  // The node read earlier is a copy from before the list opened, so it is read again here and
  // after the choice below.
  combo = node("lang");
  EXPECT_TRUE(combo.has(kit::kAccessExpanded));
  EXPECT_TRUE(combo.children[0].children[1].has(kit::kAccessShowing));
  EXPECT_FALSE(combo.children[0].children[1].extents.empty());

  // The second argument is now an item's position: 1 is "Deutsch", the second entry.
  ASSERT_TRUE(kit::performAccessAction(*control, 1, 0));
  EXPECT_EQ(take(), (Events{"itemselect:lang:1:0"}));
  combo = node("lang");
  EXPECT_FALSE(combo.has(kit::kAccessExpanded)) << "choosing an item closes the list";
  EXPECT_TRUE(combo.children[0].children[1].has(kit::kAccessSelected));
  EXPECT_FALSE(kit::performAccessAction(*control, 2, 0)) << "hidden items cannot be chosen";
}

TEST_F(AccessTest, ActionsDoWhatAClickDoes) {
  auto act = [this](const char* name) {
    return kit::performAccessAction(*window.findControl(name), kit::kAccessWhole, 0);
  };
  EXPECT_TRUE(act("browse"));
  EXPECT_TRUE(act("agree"));
  EXPECT_TRUE(act("agree_text"));
  EXPECT_TRUE(act("dot2"));
  // A click is reported with the state before it, and the change with the state after: "agree"
  // starts selected, so it gives on and then off, while "dot2" gives off and then on. No event is
  // expected for "dot1", although it was the selected option of the group.
  EXPECT_EQ(take(), (Events{"click:browse", "click:agree:on", "selectchanged:agree:off",
                            "link:agree_text:0:", "click:dot2:off", "selectchanged:dot2:on"}));
  EXPECT_FALSE(node("agree").has(kit::kAccessChecked));
  EXPECT_TRUE(node("dot2").has(kit::kAccessChecked));

  EXPECT_FALSE(act("off")) << "disabled";
  EXPECT_FALSE(act("title")) << "a label has no action";
  // "browse" has a single action, number 0, so number 1 is refused.
  EXPECT_FALSE(kit::performAccessAction(*window.findControl("browse"), kit::kAccessWhole, 1));
  // The same action succeeded at the start of the test, so hiding the button is what makes it fail
  // now.
  window.findControl("browse")->setVisible(false);
  EXPECT_FALSE(act("browse")) << "hidden";
  // The events were emptied by the take() above, so this shows that none of the refused actions
  // reached the window.
  EXPECT_TRUE(take().empty());
}

TEST_F(AccessTest, WindowCodeOverridesRoleNameDescriptionAndExpansion) {
  window.findControl("close")->setAccessibleName("Schließen");
  window.findControl("dot1")->setAccessibleRole(kit::AccessRole::pageTab);
  window.findControl("dot1")->setAccessibleName("Slide one");
  window.findControl("bar")->setAccessibleDescription("30% completed");
  window.findControl("browse")->setAccessibleExpanded(false);
  window.findControl("title")->setAccessibleRole(kit::AccessRole::alert);

  EXPECT_EQ(node("close").name, "Schließen");
  kit::AccessNode tab = node("dot1");
  EXPECT_EQ(tab.role, kit::AccessRole::pageTab);
  EXPECT_EQ(tab.name, "Slide one");
  // "dot1" is selected in the layout; as a radio button that shows as checked, and with the
  // pageTab role the same state shows as selected.
  EXPECT_TRUE(tab.has(kit::kAccessSelectable | kit::kAccessSelected));
  EXPECT_FALSE(tab.has(kit::kAccessChecked)) << "tabs are selected, not checked";
  EXPECT_EQ(node("title").role, kit::AccessRole::alert);

  kit::AccessNode bar = node("bar");
  EXPECT_EQ(bar.description, "30% completed");
  // Must stop the test when there is no value, because the next lines dereference it.
  ASSERT_TRUE(bar.value);
  EXPECT_EQ(bar.value->current, 30);
  EXPECT_EQ(bar.value->maximum, 100);
  // The maximum in the layout is 100, so 140 has to be presented as 100.
  window.findControl<kit::Progress>("bar")->setValue(140);
  EXPECT_EQ(node("bar").value->current, 100) << "clamped as the bar draws it";

  // The override has three settings: false means expandable but collapsed, true means expandable
  // and expanded, and std::nullopt takes the expandable state away again.
  EXPECT_TRUE(node("browse").has(kit::kAccessExpandable));
  EXPECT_FALSE(node("browse").has(kit::kAccessExpanded));
  window.findControl("browse")->setAccessibleExpanded(true);
  EXPECT_TRUE(node("browse").has(kit::kAccessExpanded));
  window.findControl("browse")->setAccessibleExpanded(std::nullopt);
  EXPECT_FALSE(node("browse").has(kit::kAccessExpandable));
}

// Four Tab presses go through "min", "close", "agree" and "agree_text"; the "title" label is no
// Tab stop.
TEST_F(AccessTest, FocusIsPresentedAndFollowsTheReadingOrder) {
  kit::drive::pressKey(window, kit::kKeyTab);
  EXPECT_TRUE(node("min").has(kit::kAccessFocused));
  kit::drive::pressKey(window, kit::kKeyTab);
  kit::drive::pressKey(window, kit::kKeyTab);
  kit::drive::pressKey(window, kit::kKeyTab);
  EXPECT_TRUE(node("agree_text").has(kit::kAccessFocused)) << "a text with a link is a Tab stop";
  EXPECT_FALSE(node("min").has(kit::kAccessFocused));
  kit::drive::pressKey(window, kit::kKeyReturn);
  EXPECT_EQ(take(), (Events{"link:agree_text:0:"})) << "Return opens the link";
  // Tells the core that the window itself lost the focus; no other control is focused instead, yet
  // the node must stop showing the focused state.
  window.core()->focusChanged(false);
  EXPECT_FALSE(node("agree_text").has(kit::kAccessFocused)) << "the window lost the focus";
}

// The layout is drawn the same way in every language, so Tab and the reading order follow
// the drawing in right-to-left languages too; the window's own buttons come last.
TEST_F(AccessTest, TabFollowsTheDrawnOrderWithTheWindowsOwnButtonsLast) {
  window.findControl("min")->setTabStop(kit::Control::TabStop::last);
  window.findControl("close")->setTabStop(kit::Control::TabStop::last);
  window.findControl("dot2")->setTabStop(kit::Control::TabStop::none);
  for (const char* language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    window.setTextLanguage(language);
    // Clears the focus so that each language starts from the first Tab stop; otherwise the second
    // pass would go on from "min", where the first one ended.
    window.core()->requestFocus(nullptr);
    std::vector<std::string> names = order();
    // Only the two ends of the order are compared: "min" and "close" have gone from between
    // "title" and "agree" to the very end, after "below".
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"title", "agree", "agree_text"}));
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
              (std::vector<std::string>{"min", "close"}));
    std::vector<std::string> visited;
    // Eight presses for exactly eight stops, so the list below shows one full round without
    // wrapping. "off" is disabled and "dot2" has no tab stop, so neither appears.
    for (int i = 0; i < 8; ++i) {
      kit::drive::pressKey(window, kit::kKeyTab);
      visited.push_back(window.core()->focusedControl()->name());
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"agree", "agree_text", "lang", "path", "browse",
                                                 "dot1", "min", "close"}))
        << "a control without a tab stop is skipped";
    // The focus is on "close" after the eight presses, so one step back is "min".
    kit::drive::pressKey(window, kit::kKeyTab, kit::kModShift);
    EXPECT_EQ(window.core()->focusedControl()->name(), "min") << "Shift+Tab goes back";
  }
  // The loop leaves "ar" set.
  window.setTextLanguage("en");
}

TEST_F(AccessTest, TheFolderFieldSelectsItsTextWhenTabbedIntoAndOnControlA) {
  auto* path = window.findControl<kit::Edit>("path");
  // "lang" is the Tab stop just before "path", so a single Tab enters the field.
  window.core()->requestFocus(window.findControl("lang"));
  kit::drive::pressKey(window, kit::kKeyTab);
  ASSERT_EQ(window.core()->focusedControl(), path);
  // The pair is the start and end of the selection in characters: {0, 4} covers all of "/opt", and
  // {4, 4} below is an empty selection at its end.
  EXPECT_EQ(path->selectionCharacters(), (std::pair<std::size_t, std::size_t>{0, 4}));
  kit::drive::pressKey(window, kit::kKeyEnd);
  EXPECT_EQ(path->selectionCharacters(), (std::pair<std::size_t, std::size_t>{4, 4}));
  kit::drive::pressKey(window, 'A', kit::kModControl);
  EXPECT_EQ(path->selectionCharacters(), (std::pair<std::size_t, std::size_t>{0, 4}));
  // The whole text is selected at this moment, so if the key press did type a letter, it would
  // replace "/opt" and be noticed.
  kit::drive::pressKey(window, 'A');
  EXPECT_EQ(path->text(), "/opt") << "a plain A is typed through text input, not a key";
}

TEST_F(AccessTest, AnnouncementsReachTheHostExceptEmptyOnes) {
  window.announce("Installing");
  window.announce("");
  window.announce("10%");
  EXPECT_EQ(kittest::announcements(window), (std::vector<std::string>{"Installing", "10%"}));
}

}  // namespace

namespace {

// Lays the text out with a font table of its own and returns the measured size. Results for the
// same text and box therefore differ only through the engine, which carries the scale. The format
// keeps a pointer to the local table, so the table must live until the measuring is done.
kit::Size laidOut(kit::TextEngine& engine, const std::string& text, kit::Rect box) {
  kit::FontTable fonts;
  fonts.add({"DejaVu Sans", 14, false, false, false}, 0, true);
  kit::TextFormat format;
  format.box = box;
  format.fonts = &fonts;
  format.align = kit::kAlignLeft | kit::kAlignVCenter;
  kit::TextBlock block;
  block.prepare(engine, text, format);
  return block.extent();
}

TEST(LargeText, TextIsDrawnAtTheScaleWhereItFitsAndNeverSmaller) {
  kit::TextEngine normal;
  kit::TextEngine large;
  large.setScale(1.5);
  const kit::Rect roomy{0, 0, 600, 60};
  kit::Size plain = laidOut(normal, "Installation folder:", roomy);
  kit::Size scaled = laidOut(large, "Installation folder:", roomy);
  // A few pixels are allowed, since glyph sizes need not scale exactly: a plain width of 100
  // accepts 146 to 154.
  EXPECT_NEAR(scaled.height, plain.height * 1.5, 3);
  EXPECT_NEAR(scaled.width, plain.width * 1.5, 4);
  // A box the text fills at its own size: as large as fits, not below the skin's size.
  const kit::Rect tight{0, 0, plain.width + plain.width / 5, 60};
  // The box is a fifth wider than the plain text. With a plain width of 100 it is 120, too small
  // for the full 150, so the result must be above 100 and at most 120.
  kit::Size fitted = laidOut(large, "Installation folder:", tight);
  EXPECT_LE(fitted.width, tight.width());
  EXPECT_GT(fitted.width, plain.width);
  // Half the plain width cannot hold the text even unscaled. The extent still reports the full
  // plain width, so it is larger than the box.
  kit::Size cramped = laidOut(large, "Installation folder:", {0, 0, plain.width / 2, 60});
  EXPECT_EQ(cramped.width, plain.width) << "cut off as before, not shrunk below the skin's size";
}

TEST_F(AccessTest, HighContrastWidensTheFocusRingTo2Pixels) {
  // The cast relies on these tests running with the headless host, which is where the contrast
  // setting can be switched.
  auto& headless = static_cast<kit::HeadlessHost&>(kit::host());
  for (bool highContrast : {false, true}) {
    headless.setHighContrast(highContrast);
    // A new window is created after the setting changes, separate from the fixture's own, so each
    // pass is drawn under its own contrast mode.
    RecordingWindow shownWindow{"Access.xml", kAccessSkin};
    ASSERT_TRUE(shownWindow.createHere());
    shownWindow.showWindow();
    EXPECT_EQ(shownWindow.core()->wideFocusRing(), highContrast);
    kit::drive::pressKey(shownWindow, kit::kKeyTab);  // "min"
    kit::Rect at = shownWindow.findControl("min")->pos();
    kit::Bitmap shown = shownWindow.render();
    // Counts a pixel as blue when its lowest byte exceeds its third byte (red) by more than 64;
    // green is ignored. For example, 0x2060E0 gives 224 - 32 = 192 and counts, while white or any
    // grey gives 0. The casts to int let the difference go negative instead of wrapping round.
    auto blue = [&shown](int x, int y) {
      kit::Color pixel = shown.pixel(x, y);
      return static_cast<int>(pixel & 0xFF) - static_cast<int>((pixel >> 16) & 0xFF) > 0x40;
    };
    // Number of blue pixels in column x over the button's height, so a result equal to at.height()
    // means an unbroken line.
    auto column = [&](int x) {
      int count = 0;
      for (int y = at.top; y < at.bottom; ++y) count += blue(x, y) ? 1 : 0;
      return count;
    };
    // The ring lies outside the button, so the columns left of its edge are examined. A third of
    // the height is enough here, which also accepts a ring with gaps: for a height of 24, 8
    // pixels.
    EXPECT_GE(column(at.left - 2), at.height() / 3) << "a ring either way";
    if (highContrast) {
      EXPECT_EQ(column(at.left - 3), at.height()) << "2 px wide and solid";
      EXPECT_EQ(column(at.left - 2), at.height());
    } else {
      EXPECT_EQ(column(at.left - 3), 0) << "1 px wide";
    }
  }
  // The setting belongs to the host, which outlives this test's windows, so it is put back for the
  // tests that follow.
  headless.setHighContrast(false);
}

}  // namespace
