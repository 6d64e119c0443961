// The proxy sign-in window: which proxy asks for a sign-in, why it asks again (the user name or
// password was not accepted), a user name and a password field (bullets), OK and Cancel. Modal
// over its owner; what the user typed goes back to the caller and nowhere else.
#pragma once

#include <optional>
#include <string>

#include "ui/kit/kit.h"

#include "install/install_view.h"

using ProxyCredentialsAnswer = install::ProxyCredentials;

class ProxySignInWnd : public kit::WindowImplBase {
 public:
  // The proxy ("10.1.2.3:3128"), whether a sign-in was refused, and the user name to start with.
  struct Request {
    std::string proxy;
    bool rejected = false;
    std::string user;
  };

  // Shows the window over owner (from any thread: it runs on the UI thread) and waits: the
  // answer on OK, nothing on Cancel, Escape or close.
  static std::optional<ProxyCredentialsAnswer> ask(const Request& request, int languageIndex,
                                                   kit::WindowImplBase* owner);

  std::string windowClassName() const override { return "PROXYSIGNIN_UI_Frame"; }
  std::uint32_t classStyle() const override { return 2059; }
  std::string skinFile() const override { return "ProxySignIn.xml"; }
  bool strictLayout() const override { return true; }
  void onFinalMessage() override;
  void InitWindow() override;
  void OnClick(kit::TNotifyUI& msg) override;
  bool keyFilter(int key) override;
  void onCloseRequest() override;

  // The window open now, else null (UI thread; for tests).
  static ProxySignInWnd* openWindow();
  ~ProxySignInWnd() override;

 private:
  ProxySignInWnd(Request request, int languageIndex, std::optional<ProxyCredentialsAnswer>* answer);
  void accept();
  void cancel();

  Request request_;
  int languageIndex_;
  std::optional<ProxyCredentialsAnswer>* answer_;
  kit::Control* userEdit_ = nullptr;
  kit::Control* passwordEdit_ = nullptr;
  kit::Control* okButton_ = nullptr;
  kit::Control* cancelButton_ = nullptr;
  kit::Control* closeButton_ = nullptr;
};
