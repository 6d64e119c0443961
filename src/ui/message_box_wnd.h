// The installer's own modal message window: one of thirteen kinds, its texts from the
// current language file; some buttons also act on the whole program.
#pragma once

#include <optional>
#include <string>

#include "install/install_view.h"
#include "ui/kit/kit.h"

// The message box kinds are the install flow's: one list for every front end.
using EnumMsgType = install::MessageKind;
using enum install::MessageKind;

// What a kind shows: the icon picture (empty: the skin's), the language keys of its texts
// and whether the second button stays visible.
struct MessageKindTexts {
  std::string icon;
  std::string describeKey;
  std::string questionKey;
  std::string yesKey;
  std::string noKey;
  bool showNo = true;
};
MessageKindTexts messageKindTexts(int kind);

class MessageBoxWnd : public kit::WindowImplBase {
 public:
  MessageBoxWnd(int kind, int languageIndex, kit::WindowImplBase* owner);

  std::string windowClassName() const override { return "MESSAGEBOX_UI_Frame"; }
  std::uint32_t classStyle() const override { return 2059; }
  void onFinalMessage() override;
  void InitWindow() override;
  void OnClick(kit::TNotifyUI& msg) override;
  std::string skinFile() const override;
  bool keyFilter(int key) override;
  bool strictLayout() const override { return true; }

  // Creates the box over its owner and runs it modally; the box deletes itself afterwards.
  // 1 for the first button, 2 for closing or the second (see the button table).
  static int show(int kind, int languageIndex, kit::WindowImplBase* owner);
  // A plain box: the text and the language's OK button (a launch that failed).
  static int showPlain(const std::string& text, int languageIndex, kit::WindowImplBase* owner);

  int kind() const { return kind_; }
  // The box shown most recently while it is open, else null (UI thread).
  static MessageBoxWnd* lastOpened();
  // Any thread: the open box of that kind, if any, closes as its second button ("No") would
  // close it, for a question the program has answered itself meanwhile.
  static void closeOpenAsNo(int kind);
  ~MessageBoxWnd() override;

 private:
  // The kind of a plain box: no kind's texts, both buttons' actions are plain.
  static constexpr int kPlainKind = -1;
  static int showBox(int kind, int languageIndex, kit::WindowImplBase* owner,
                     std::optional<std::string> plainText);
  void fillTexts();
  void yesClicked();
  void noClicked();
  void closeClicked();
  void describeForAccessibility();
  // The button that has the focus when the box opens and that Return presses without one.
  kit::Control* defaultButton() const;

  kit::WindowImplBase* owner_;
  kit::Control* minButton_ = nullptr;
  kit::Control* closeButton_ = nullptr;
  kit::Control* yesButton_ = nullptr;
  kit::Control* noButton_ = nullptr;
  kit::Control* iconImage_ = nullptr;
  int kind_;
  kit::Control* describeText_ = nullptr;
  kit::Control* questionText_ = nullptr;
  int languageIndex_;
  std::optional<std::string> plainText_;
};
