// Helpers of the window suites: the headless toolkit with the real embedded skin, a recorder
// of usage events, and the main window made the way the program makes it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/event_sink.h"
#include "ui/install_ui_main_wnd.h"
#include "ui/message_box_wnd.h"
#include "ui/proxy_sign_in_window.h"

namespace windowtest {

// Events as "category/action/label" with "#number" for numbered events and " now" for the
// ones sent at once.
class RecordingSink : public UiEventSink {
 public:
  int reportNumberedEvent(int eventNumber, const std::string& action, bool sendNow,
                          const std::string& label, const std::string& category) override;
  void setProductContext(int siteId, const std::string& softwareName,
                         const std::string& extraDownloadUrl, bool specialProduct) override;
  std::vector<std::string> events() const;
  std::size_t count(const std::string& event) const;
  void clear();
  std::string context() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::string context_;
};

// Starts the headless toolkit once with the embedded skin; the process end is recorded.
void startHeadless();
// Codes the windows asked the process to end with, since the last call.
std::vector<int> takeProcessEnds();
RecordingSink& events();

// A main window as the program makes it, on the headless host, with the user interface
// language given and no background queries.
// The programs folder is programsFolder() unless one is given; presets as the command line
// gives them.
std::unique_ptr<InstallUIMainWnd> makeMainWindow(unsigned uiLanguageId = 1033,
                                                 const std::string& programs = {},
                                                 InstallUIMainWnd::Presets presets = {});

// While it lives, every message box that opens is answered by closing it with `code`.
class AnswerBoxes {
 public:
  explicit AnswerBoxes(int code);
  ~AnswerBoxes();
  int answered() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Runs `act` on the UI thread once a message box is open (checked on every loop pass).
void whenBoxOpens(std::function<void(MessageBoxWnd&)> act);
// The same for the proxy sign-in window.
void whenSignInOpens(std::function<void(ProxySignInWnd&)> act);

// The programs folder the test windows are given (inside the build tree or the temp folder),
// so that the flow's folder checks never touch the system's.
std::string programsFolder();

// Runs what is due, `rounds` times.
void settle(int rounds = 3);

}  // namespace windowtest
