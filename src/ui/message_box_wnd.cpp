/*
 * Builds, runs and answers the installer's modal message box. A static entry point hops to the UI
 * thread, creates the box on the heap and blocks in showModal until a button, a key or the program
 * itself closes it. While the window is set up, the kind picks icon and language keys, or a given
 * plain text replaces them, and focus goes to the default button. Clicks and keys end in the same
 * three handlers, which ask the install rules what an answer means, post work to the owner and
 * close with 1 or 2. A file-wide pointer to the newest box lets other code find it.
 */
#include "ui/message_box_wnd.h"

#include "install/box_answers.h"
#include "log/log.h"
#include "program/connection_failure_text.h"
#include "program/language.h"
#include "program/language_file.h"
#include "program/program_skin.h"
#include "ui/event_sink.h"
#include "ui/install_ui_main_wnd.h"
#include "ui/process_values.h"

namespace {

constexpr const char* kHelpIcon = "skin\\message_help.png";
// Also decides how the box is announced: describeForAccessibility compares a kind's icon with this
// one and reports an alert on a match, so giving a kind another icon changes its role too.
constexpr const char* kExclamationIcon = "skin\\message_exclamation.png";

// Set in InitWindow and cleared by the destructor of the same box. closeOpenAsNo reads it on the
// UI thread, so it needs no lock.
MessageBoxWnd* newestBox = nullptr;

// The title the box shows in its title area (its first unnamed label), for the window title
// task bars and window lists show.
std::string shownTitle(kit::ControlTree& tree) {
  std::string title;
  tree.forEach([&title](kit::Control& control) {
    // The test for an empty title makes later labels do nothing once one has given text. A label
    // whose text is empty after its markup is stripped does not count, and the search goes on to
    // the next.
    if (title.empty() && control.className() == "Label" && control.name().empty())
      title = kit::parseMarkup(control.text()).text;
  });
  return title;
}

using install::BoxAnswer;

}  // namespace

// The values stand in the order icon, describing text, question, first button, second button,
// second button visible. An empty key makes fillTexts clear that text, while an empty icon leaves
// the skin's picture. MsgPathError, for example, clears the question, shows one OK button and
// hides the second.
MessageKindTexts messageKindTexts(int kind) {
  switch (kind) {
    case MsgReplace:
      return {kHelpIcon, "ReplaceDesText", "ReplaceQueText", "ReplaceText", "CancelText", true};
    case MsgQuit:
      return {"", "", "", "", "", true};
    case MsgCancel:
      return {kHelpIcon, "CancelDesText", "CancelQueText", "YesText", "NoText", true};
    case MsgAppExist:
      return {kHelpIcon, "AppExistDesText", "AppExistQueText", "OkButtonText", "", false};
    case MsgPathError:
      return {kExclamationIcon, "PathErrorDesText", "", "OkButtonText", "", false};
    case MsgInstallRunTimeOut:
      return {kExclamationIcon,
              "InstallRunTimeOutDesText",
              "InstallRunTimeOutQueText",
              "ConfirmText",
              "CancelText",
              false};
    case MsgMd5Fail:
      return {kExclamationIcon, "MD5FailDesText", "MD5FailQueText",
              "ConfirmText",    "CancelText",     false};
    case MsgUrlFail:
      return {kExclamationIcon, "UrlFailDexText", "UrlFailQueText",
              "ConfirmText",    "CancelText",     false};
    case MsgInternetFail:
      return {kExclamationIcon, "InternetFailDesText", "InternetFailQueText",
              "ConfirmText",    "CancelText",          false};
    case MsgInternetTimeout:
      return {kExclamationIcon,
              "InternetTimeoutDesText",
              "InternetTimeoutQueText",
              "ConfirmText",
              "CancelText",
              false};
    case MsgNoEnoughSpace:
      return {kExclamationIcon, "NoEnoughSpaceDesText", "", "OkButtonText", "", false};
    case MsgClickShortcut:
      return {kExclamationIcon, "ClickShortcutToLaunchText", "", "ConfirmText", "", false};
    default:
      // Kind 5 keeps the skin's own texts; an unknown kind shows four empty texts and both
      // buttons.
      return {"", "", "", "", "", true};
  }
}

MessageBoxWnd::MessageBoxWnd(int kind, int languageIndex, kit::WindowImplBase* owner)
    : owner_(owner), kind_(kind), languageIndex_(languageIndex) {
  setNotifyHandler("headerclick", [](kit::TNotifyUI&) {});
}

MessageBoxWnd::~MessageBoxWnd() {
  // Compares first, so that an older box going away does not wipe the entry of a newer one.
  if (newestBox == this) newestBox = nullptr;
}

MessageBoxWnd* MessageBoxWnd::lastOpened() {
  return newestBox;
}

std::string MessageBoxWnd::skinFile() const {
  return kind_ == MsgNetFramework ? "MessageBox_down.xml" : "MessageBox.xml";
}

void MessageBoxWnd::onFinalMessage() {
  // The window owns itself from a successful create on, so no caller may delete it or keep its
  // pointer after the modal loop.
  delete this;
}

void MessageBoxWnd::InitWindow() {
  newestBox = this;
  closeButton_ = findControl("closebtn");
  minButton_ = findControl("minbtn");
  yesButton_ = findControl("btn_yes");
  noButton_ = findControl("btn_no");
  iconImage_ = findControl("iconimage");
  describeText_ = findControl("msg_describe");
  questionText_ = findControl("msg_question");
  // A plain box passes through here too: its kind of -1 has no keys, and the block below then puts
  // in the given text, the OK label and the exclamation icon. That block must stay second or its
  // texts would be cleared.
  if (kind_ != MsgNetFramework) fillTexts();
  if (plainText_) {
    if (describeText_) describeText_->setText(*plainText_);
    if (questionText_) questionText_->setText({});
    if (yesButton_)
      yesButton_->setText(::languageText("message_page", "OkButtonText", languageIndex_));
    if (noButton_) noButton_->setVisible(false);
    if (iconImage_) iconImage_->setBkImage(kExclamationIcon);
  }
  // Comes after the texts and the hiding of buttons, because the default button is chosen by what
  // is visible by then.
  describeForAccessibility();
  setTitle(shownTitle(core()->tree()));
}

// Screen readers hear the box once, as an alert (a failure) or a dialog (a question) named by
// its title, its texts as the dialog's own labels, then the button that has the focus: the
// safe answer (the second button) when it is shown, else the only one.
void MessageBoxWnd::describeForAccessibility() {
  std::string title;
  core()->tree().forEach([&title](kit::Control& control) {
    if (title.empty() && control.className() == "Label" && control.name().empty())
      title = control.rawText();
  });
  // MsgNetFramework is named separately because its entry in the table has no icon to compare.
  bool failure =
      plainText_ || messageKindTexts(kind_).icon == kExclamationIcon || kind_ == MsgNetFramework;
  setAccessibleWindow({failure ? kit::AccessRole::alert : kit::AccessRole::dialog, title, {}});
  // Tab gets to the answers before it gets to the window's own buttons.
  for (kit::Control* own : {closeButton_, minButton_})
    if (own) own->setTabStop(kit::Control::TabStop::last);
  if (closeButton_)
    closeButton_->setAccessibleName(
        ::languageText("install_page", "install_closebtn", languageIndex_));
  if (minButton_)
    minButton_->setAccessibleName(::languageText("install_page", "install_minbtn", languageIndex_));
  if (kit::Control* button = defaultButton()) core()->requestKeyboardFocus(button);
}

kit::Control* MessageBoxWnd::defaultButton() const {
  // The second button is tried first. MsgReplace shows both, so Return without a focus cancels;
  // MsgAppExist hides the second, so the same key presses OK.
  for (kit::Control* button : {noButton_, yesButton_})
    if (button && button->effectivelyVisible() && button->effectivelyEnabled()) return button;
  return nullptr;
}

void MessageBoxWnd::fillTexts() {
  const LanguageFile file =
      LanguageFile::read(languageIndex_, skinEntryReader(kit::resourceArchive(resourceId())));
  if (!file.ok()) return;  // the skin's own texts stay
  const bool hasPage = file.hasPage("message_page");
  MessageKindTexts kind = messageKindTexts(kind_);
  // A missing page and an empty key both give an empty text, so the setText calls below need no
  // checks of their own. Without the page all four texts are cleared, but the skin's icon and
  // second button stay.
  auto text = [&](const std::string& key) -> std::string {
    if (!hasPage || key.empty()) return {};
    return file.text("message_page", key);
  };
  if (hasPage) {
    if (iconImage_ && !kind.icon.empty()) iconImage_->setBkImage(kind.icon);
    if (noButton_ && !kind.showNo) noButton_->setVisible(false);
  }
  if (yesButton_) yesButton_->setText(text(kind.yesKey));
  if (noButton_) noButton_->setText(text(kind.noKey));
  std::string describe = text(kind.describeKey);
  // What failed, and through which proxy, says more than "cannot be reached".
  if (isConnectionFailureKind(kind_)) describe = connectionFailureText(text).value_or(describe);
  if (describeText_) describeText_->setText(describe);
  if (questionText_) questionText_->setText(text(kind.questionKey));
}

void MessageBoxWnd::closeOpenAsNo(int kind) {
  // The kind is copied because the task runs after this call has returned. By then the box may
  // have closed or another may have opened, so pointer, kind and window are checked on the UI
  // thread, right before the click.
  kit::postToUiThread([kind] {
    if (newestBox && newestBox->kind_ == kind && newestBox->isWindow()) newestBox->noClicked();
  });
}

void MessageBoxWnd::OnClick(kit::TNotifyUI& msg) {
  kit::Control* sender = msg.sender;
  // A button missing from the layout is a null pointer, so a null sender would match it in the
  // comparisons below.
  if (!sender) return;
  if (sender == closeButton_) {
    closeClicked();
  } else if (sender == minButton_) {
    minimize();
  } else if (sender == yesButton_) {
    yesClicked();
  } else if (sender == noButton_) {
    noClicked();
  }
}

void MessageBoxWnd::closeClicked() {
  // Without an owner there is nobody to post the deletion to; the box still closes with 2.
  if (install::answerDeletesDownload(kind_, BoxAnswer::closed) && owner_)
    owner_->postMessage(InstallUIMainWnd::UM_DELETE_PACKAGE);
  close(2);
}

void MessageBoxWnd::yesClicked() {
  // The process ends here without running destructors, so hiding the windows, releasing the lock
  // and reporting the event all have to come before endProcess.
  if (install::answerEndsProgram(kind_, BoxAnswer::firstButton)) {
    showWindow(false);
    if (owner_) owner_->showWindow(false);
    releaseSingleInstanceLock();
    uiEvents().reportEvent("CrashRate", "Close", "", true);
    endProcess(0);
    close(1);  // only reached when a test kept the process
    return;
  }
  if (install::answerDeletesDownload(kind_, BoxAnswer::firstButton) && owner_)
    owner_->postMessage(InstallUIMainWnd::UM_DELETE_PACKAGE);
  close(1);
}

void MessageBoxWnd::noClicked() {
  if (install::answerQuits(kind_, BoxAnswer::secondButton)) {
    if (owner_) owner_->postMessage(InstallUIMainWnd::UM_QUIT_APP);
    close(2);
  } else if (install::answerDeletesDownload(kind_, BoxAnswer::secondButton)) {
    if (owner_) owner_->postMessage(InstallUIMainWnd::UM_DELETE_PACKAGE);
    close(1);
  } else {
    close(2);
  }
}

// Return presses the button that has the focus (the default one unless Tab moved it), Escape
// closes, as in any dialog. Space reaches the focused button itself.
bool MessageBoxWnd::keyFilter(int key) {
  if (key == kit::kKeyReturn) {
    kit::Control* focused = core()->focusedControl();
    // A focused control that has been hidden or disabled must not be pressed by Return, so the
    // default button takes its place.
    if (!focused || !focused->effectivelyVisible() || !focused->effectivelyEnabled())
      focused = defaultButton();
    // The key counts as handled even when there is no button to press.
    if (!focused) return true;
    if (focused == closeButton_) {
      closeClicked();
    } else if (focused == minButton_) {
      minimize();
    } else if (focused == yesButton_) {
      yesClicked();
    } else if (focused == noButton_) {
      noClicked();
    }
    return true;
  }
  if (key == kit::kKeyEscape) {
    closeClicked();
    return true;
  }
  return false;
}

int MessageBoxWnd::showPlain(const std::string& text, int languageIndex,
                             kit::WindowImplBase* owner) {
  return showBox(kPlainKind, languageIndex, owner, text);
}

int MessageBoxWnd::show(int kind, int languageIndex, kit::WindowImplBase* owner) {
  return showBox(kind, languageIndex, owner, std::nullopt);
}

int MessageBoxWnd::showBox(int kind, int languageIndex, kit::WindowImplBase* owner,
                           std::optional<std::string> plainText) {
  // Capturing by reference is fine because the caller waits here for the result.
  return kit::callOnUiThread([&]() -> int {
    auto* box = new MessageBoxWnd(kind, languageIndex, owner);
    // Must be set before InitWindow runs, which reads it to choose between a kind's texts and the
    // plain one.
    box->plainText_ = plainText;
    // A box that could not be created is deleted by hand and reported as closed, so callers need
    // no separate error value.
    if (!box->create(owner, {}, 0, 0, 0, 0, 452, 190)) {
      delete box;
      return 2;
    }
    // The owner is restored first, so that the box is centred and shown over a visible window.
    if (owner && owner->isMinimized()) owner->sendMessage(kit::kMsgSysCommand, kit::kScRestore);
    box->centerWindow();
    box->showWindow(true, true);
    int result = box->showModal();  // the box is gone afterwards
    // A quit message that ended the loop first counts as closing.
    return result == 1 || result == 2 ? result : 2;
  });
}

int InstallUIMainWnd::ShowMessageBox(int kind) {
  WLOG << " ShowMsgBox: " << kind;
  int result = MessageBoxWnd::show(kind, languageIndex, this);
  return result == 0 ? 2 : result;
}
