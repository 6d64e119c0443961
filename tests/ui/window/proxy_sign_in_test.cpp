// The proxy sign-in window on the headless host with the real skin: its texts in the chosen
// language, the refused sign-in's line, the keyboard (Tab, Return, Escape), the password field
// that shows and tells only bullets, and the answer it gives back.
#include <gtest/gtest.h>

#include <functional>

#include "ui/format_text.h"
#include "ui/kit/controls/edit.h"
#include "ui/kit/input_driver.h"
#include "ui/kit/kit.h"
#include "program/program_skin.h"
#include "ui/proxy_sign_in_window.h"
#include "window_test_support.h"

namespace {

using windowtest::whenSignInOpens;

std::string textOf(ProxySignInWnd& box, const char* name) {
  kit::Control* control = box.findControl(name);
  return control ? control->text() : std::string("<none>");
}

// Matches on the control's name from the layout, not on node.name, which is the label a screen
// reader speaks. Nodes without a control are passed over. The result is a copy, so it can be kept
// after the node list has gone.
std::optional<kit::AccessNode> nodeOf(ProxySignInWnd& box, const std::string& name) {
  for (kit::AccessNode& node : box.accessibleNodes()) {
    if (node.control && node.control->name() == name) return node;
  }
  return std::nullopt;
}

// Each case queues its checks first and then calls ask(), which returns only once the window has
// closed. The callback therefore has to end the dialog itself, after its last check.
TEST(ProxySignIn, TextsInTheChosenLanguageAndTheRefusedLine) {
  struct Case {
    const char* name;
    int languageIndex;
    bool rejected;
  };
  const Case cases[] = {
      {"English, first ask", 0, false},
      {"Japanese, refused", 1, true},
      {"Arabic, refused", 8, true},
      {"German, first ask", 4, false},
  };
  auto owner = windowtest::makeMainWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = [&](const char* key) {
      return languageText("message_page", key, c.languageIndex);
    };
    // Expectations inside the callback prove nothing if it never runs. The flag is set after the
    // last of them and tested once ask() has returned.
    bool checked = false;
    whenSignInOpens([&](ProxySignInWnd& box) {
      EXPECT_EQ(textOf(box, "signin_title"), text("ProxySignInTitleText"));
      EXPECT_EQ(textOf(box, "signin_describe"),
                formatWithText(text("ProxySignInDesText"), "10.1.2.3:3128"));
      EXPECT_NE(textOf(box, "signin_describe").find("10.1.2.3:3128"), std::string::npos);
      // The refused line depends on the request's flag only for its visibility. Its text is
      // compared in both kinds of case, so it must be filled in even while hidden.
      EXPECT_EQ(box.findControl("signin_rejected")->isVisible(), c.rejected);
      EXPECT_EQ(textOf(box, "signin_rejected"), text("ProxySignInRejectedText"));
      EXPECT_EQ(textOf(box, "signin_user_label"), text("ProxyUserText"));
      EXPECT_EQ(textOf(box, "signin_password_label"), text("ProxyPasswordText"));
      EXPECT_EQ(textOf(box, "btn_ok"), text("OkButtonText"));
      EXPECT_EQ(textOf(box, "btn_cancel"), text("CancelText"));
      EXPECT_EQ(box.windowRect().width(), 500);
      // Counts for the Japanese and Arabic cases above all: no character of the translated texts
      // may go without a glyph.
      EXPECT_EQ(box.unknownGlyphs(), 0);
      checked = true;
      // Escape closes the dialog without an answer, which lets ask() return and is why the answer
      // is expected to be empty below.
      kit::drive::pressKey(box, kit::kKeyEscape);
    });
    const auto answer =
        ProxySignInWnd::ask({"10.1.2.3:3128", c.rejected, ""}, c.languageIndex, owner.get());
    EXPECT_TRUE(checked);
    EXPECT_FALSE(answer);
  }
}

// Each row plays one way of leaving the dialog. Rows that confirm must return both fields exactly
// as typed, and rows that cancel must return nothing, even when both fields were filled before.
TEST(ProxySignIn, KeyboardAndMouseAnswer) {
  struct Case {
    const char* name;
    std::string knownUser;
    std::function<void(ProxySignInWnd&)> act;
    std::optional<std::string> user;  // nothing: cancelled
    std::string password;
  };
  const auto typeBoth = [](ProxySignInWnd& box) {
    // The user field has the focus; Tab goes on to the password.
    kit::drive::typeText(box, "ann");
    kit::drive::pressKey(box, kit::kKeyTab);
    // The password holds a letter outside ASCII and a space, so it comes back equal only if
    // neither input nor answer changes or trims it.
    kit::drive::typeText(box, "pä55 w");
  };
  const Case cases[] = {
      {"Return in the password field", "",
       [&](ProxySignInWnd& box) {
         typeBoth(box);
         kit::drive::pressKey(box, kit::kKeyReturn);
       },
       "ann", "pä55 w"},
      {"OK clicked", "",
       [&](ProxySignInWnd& box) {
         typeBoth(box);
         ASSERT_TRUE(kit::drive::click(box, "btn_ok"));
       },
       "ann", "pä55 w"},
      {"a known user name: the password has the focus", "bob",
       [](ProxySignInWnd& box) {
         // There is no Tab here on purpose: the text lands in the password only if a known user
         // name moved the initial focus there. Otherwise it would go into the user field and both
         // comparisons would fail.
         kit::drive::typeText(box, "secret");
         kit::drive::pressKey(box, kit::kKeyReturn);
       },
       "bob", "secret"},
      {"Escape", "",
       [&](ProxySignInWnd& box) {
         typeBoth(box);
         kit::drive::pressKey(box, kit::kKeyEscape);
       },
       std::nullopt, ""},
      {"Cancel clicked", "",
       [&](ProxySignInWnd& box) {
         typeBoth(box);
         ASSERT_TRUE(kit::drive::click(box, "btn_cancel"));
       },
       std::nullopt, ""},
      {"the close button", "",
       [](ProxySignInWnd& box) { ASSERT_TRUE(kit::drive::click(box, "closebtn")); }, std::nullopt,
       ""},
  };
  auto owner = windowtest::makeMainWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    whenSignInOpens(c.act);
    const auto answer = ProxySignInWnd::ask({"127.0.0.1:3128", false, c.knownUser}, 0, owner.get());
    // This has to be an ASSERT: once both sides agree on having a value, *c.user can be read
    // whenever there is an answer.
    ASSERT_EQ(answer.has_value(), c.user.has_value());
    if (answer) {
      EXPECT_EQ(answer->user, *c.user);
      EXPECT_EQ(answer->password, c.password);
    }
  }
}

// A screen reader hears a dialog named by its title that says which proxy asks, two named
// fields, and of the password only bullets.
TEST(ProxySignIn, ScreenReadersGetADialogNamedFieldsAndBulletsOnly) {
  auto owner = windowtest::makeMainWindow();
  bool checked = false;
  whenSignInOpens([&](ProxySignInWnd& box) {
    kit::drive::typeText(box, "ann");
    kit::drive::pressKey(box, kit::kKeyTab);
    kit::drive::typeText(box, "s3cr3t");
    const auto user = nodeOf(box, "signin_user");
    const auto password = nodeOf(box, "signin_password");
    ASSERT_TRUE(user && password);
    EXPECT_EQ(user->role, kit::AccessRole::entry);
    EXPECT_EQ(user->name, languageText("message_page", "ProxyUserText", 0));
    EXPECT_EQ(password->role, kit::AccessRole::entry);
    EXPECT_EQ(password->name, languageText("message_page", "ProxyPasswordText", 0));
    EXPECT_TRUE(password->has(kit::kAccessFocused));
    auto* field = box.findControl<kit::Edit>("signin_password");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->password());
    // Six bullets for the six characters of "s3cr3t", so the shown text tells the length and
    // nothing else.
    EXPECT_EQ(field->shownText(), "\u2022\u2022\u2022\u2022\u2022\u2022");
    // Searches the whole tree, not just the password's node, because a title, label or description
    // elsewhere could repeat the typed text.
    for (const kit::AccessNode& node : box.accessibleNodes()) {
      EXPECT_EQ(node.name.find("s3cr3t"), std::string::npos);
      EXPECT_EQ(node.description.find("s3cr3t"), std::string::npos);
    }
    // The caret moves over the bullets as over the characters.
    kit::drive::pressKey(box, kit::kKeyHome);
    kit::drive::pressKey(box, kit::kKeyRight);
    EXPECT_EQ(field->caretCharacter(), 1u);
    checked = true;
    kit::drive::pressKey(box, kit::kKeyEscape);
  });
  EXPECT_FALSE(ProxySignInWnd::ask({"127.0.0.1:3128", true, ""}, 0, owner.get()));
  EXPECT_TRUE(checked);
}

}  // namespace
