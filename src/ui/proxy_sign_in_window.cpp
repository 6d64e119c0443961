/*
 * Asks for a proxy's user name and password in a modal window and returns them to the waiting
 * caller. The request fills the labels and picks the first field; OK, Return or the closing paths
 * then end in accept or cancel, which write or empty the caller's answer, clear the password field
 * and close with 1 or 2. The answer lives in the function that runs the modal loop, and the window
 * only holds a pointer to it.
 */
#include "ui/proxy_sign_in_window.h"

#include "log/log.h"
#include "net/proxy_route.h"
#include "program/country_table.h"
#include "program/program_skin.h"
#include "ui/format_text.h"
#include "ui/install_ui_main_wnd.h"

namespace {

// Set in InitWindow and cleared by that window's own destructor; used on the UI thread.
ProxySignInWnd* openBox = nullptr;

}  // namespace

// The answer must outlive the window, which writes through this pointer until it closes.
ProxySignInWnd::ProxySignInWnd(Request request, int languageIndex,
                               std::optional<ProxyCredentialsAnswer>* answer)
    : request_(std::move(request)), languageIndex_(languageIndex), answer_(answer) {
  setNotifyHandler("headerclick", [](kit::TNotifyUI&) {});
  // Enter in either field signs in, as OK does.
  setNotifyHandler("return", [this](kit::TNotifyUI&) { accept(); });
}

ProxySignInWnd::~ProxySignInWnd() {
  if (openBox == this) openBox = nullptr;
}

ProxySignInWnd* ProxySignInWnd::openWindow() {
  return openBox;
}

void ProxySignInWnd::onFinalMessage() {
  // Matches the new in ask: once created, the window deletes itself.
  delete this;
}

void ProxySignInWnd::InitWindow() {
  openBox = this;
  const auto text = [this](const char* key) {
    return ::languageText("message_page", key, languageIndex_);
  };
  setTextLanguage(textLanguageTag(languageIndex_));
  userEdit_ = findControl("signin_user");
  passwordEdit_ = findControl("signin_password");
  okButton_ = findControl("btn_ok");
  cancelButton_ = findControl("btn_cancel");
  closeButton_ = findControl("closebtn");
  const std::string title = text("ProxySignInTitleText");
  // The proxy's address is put into the translated sentence here, and the same string serves the
  // label and the screen reader.
  const std::string describe = formatWithText(text("ProxySignInDesText"), request_.proxy);
  const std::string rejected = text("ProxySignInRejectedText");
  if (kit::Control* label = findControl("signin_title")) label->setText(title);
  if (kit::Control* label = findControl("signin_describe")) label->setText(describe);
  if (kit::Control* label = findControl("signin_rejected")) {
    label->setText(rejected);
    // The text is set either way; only a repeated request makes it visible.
    label->setVisible(request_.rejected);
  }
  const std::string userLabel = text("ProxyUserText");
  const std::string passwordLabel = text("ProxyPasswordText");
  if (kit::Control* label = findControl("signin_user_label")) label->setText(userLabel);
  if (kit::Control* label = findControl("signin_password_label")) label->setText(passwordLabel);
  if (okButton_) okButton_->setText(text("OkButtonText"));
  if (cancelButton_) cancelButton_->setText(text("CancelText"));
  if (userEdit_) {
    userEdit_->setText(request_.user);
    userEdit_->setAccessibleName(userLabel);
  }
  if (passwordEdit_) passwordEdit_->setAccessibleName(passwordLabel);

  // Screen readers hear a dialog named by its title that says which proxy asks (and that the
  // last answer was refused), then the field that has the focus.
  setAccessibleWindow(
      {kit::AccessRole::dialog, title, request_.rejected ? describe + " " + rejected : describe});
  if (closeButton_) {
    closeButton_->setTabStop(kit::Control::TabStop::last);
    closeButton_->setAccessibleName(
        ::languageText("install_page", "install_closebtn", languageIndex_));
  }
  // A known user name: the password is what is missing.
  kit::Control* first = request_.user.empty() ? userEdit_ : passwordEdit_;
  if (first) core()->requestKeyboardFocus(first);
  setTitle(title);
}

void ProxySignInWnd::accept() {
  if (answer_) {
    *answer_ = ProxyCredentialsAnswer{userEdit_ ? userEdit_->text() : std::string(),
                                      passwordEdit_ ? passwordEdit_->text() : std::string()};
  }
  // The fields forget what was typed before the window goes.
  if (passwordEdit_) passwordEdit_->setText({});
  close(1);
}

void ProxySignInWnd::cancel() {
  // An empty optional means cancelled, which differs from an answer holding two empty strings.
  if (answer_) answer_->reset();
  if (passwordEdit_) passwordEdit_->setText({});
  close(2);
}

void ProxySignInWnd::OnClick(kit::TNotifyUI& msg) {
  if (msg.sender == okButton_) {
    accept();
  } else if (msg.sender == cancelButton_ || msg.sender == closeButton_) {
    cancel();
  }
}

void ProxySignInWnd::onCloseRequest() {
  // Closing from outside the layout's buttons takes the same path as Cancel, so the answer is
  // emptied and the password field cleared here too.
  cancel();
}

// Return signs in unless Cancel or the close button has the focus; Escape cancels.
bool ProxySignInWnd::keyFilter(int key) {
  if (key == kit::kKeyReturn) {
    kit::Control* focused = core()->focusedControl();
    // The null test matters: with no focus and a button missing from the layout, both pointers
    // would be null and Return would cancel instead of signing in.
    if (focused && (focused == cancelButton_ || focused == closeButton_)) {
      cancel();
    } else {
      accept();
    }
    return true;
  }
  if (key == kit::kKeyEscape) {
    cancel();
    return true;
  }
  return false;
}

std::optional<ProxyCredentialsAnswer> ProxySignInWnd::ask(const Request& request, int languageIndex,
                                                          kit::WindowImplBase* owner) {
  return kit::callOnUiThread([&]() -> std::optional<ProxyCredentialsAnswer> {
    std::optional<ProxyCredentialsAnswer> answer;
    auto* box = new ProxySignInWnd(request, languageIndex, &answer);
    // On failure the window is deleted by hand, and the caller sees the same empty result as after
    // Cancel.
    if (!box->create(owner, {}, 0, 0, 0, 0, 500, 280)) {
      delete box;
      return std::nullopt;
    }
    // Restored before the window is centred, so that the request does not appear over a minimised
    // owner.
    if (owner && owner->isMinimized()) owner->sendMessage(kit::kMsgSysCommand, kit::kScRestore);
    box->centerWindow();
    box->showWindow(true, true);
    const int result = box->showModal();  // the box is gone afterwards
    // Only 1 comes from accept. Any other result, such as a modal loop that ended early, drops
    // whatever the answer holds.
    if (result != 1) answer.reset();
    return answer;
  });
}

std::optional<install::ProxyCredentials> InstallUIMainWnd::askProxySignIn(const std::string& proxy,
                                                                          bool rejected) {
  WLOG << " Proxy sign-in asked for " << proxy << (rejected ? " (again)" : "");
  // Asked again: the user name given before stays, the password is typed anew.
  return ProxySignInWnd::ask({proxy, rejected, net::givenProxyUser(proxy)}, languageIndex, this);
}
