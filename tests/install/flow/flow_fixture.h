// The world an install flow test runs in: a test server playing the update server, the
// download host and the exception endpoint; a private temporary folder, settings store and
// install parent; a reporter whose queue the test reads; a view that records what the flow
// showed; and a signed script installer made with the test PKI.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/test_server.h"
#include "install/install_session.h"
#include "install/install_view.h"
#include "telemetry/reporter/event_queue.h"
#include "telemetry/reporter/event_reporter.h"
#include "telemetry/transport/web_log.h"
#include "test_support/temp_dir.h"

namespace flowtest {

// Records every call of the flow; answers message boxes with the first button.
class RecordingView : public install::InstallView {
 public:
  int ask(install::MessageKind kind) override;
  void showPlainMessage(std::string text) override;
  void setProgress(double percent) override;
  void setProgressBar(int percent) override;
  void setPhase(install::InstallPhase phase) override;
  std::string pathEditText() override;
  void setPathEditText(std::string text) override;
  std::optional<std::string> askFolder() override;
  void setSpaceFree(float gigabytes) override;
  void setSpaceNeed(std::string productSize) override;
  void showRunningPages() override;
  void showFailControls() override;
  void enableCloseButton() override;
  void endRun() override;
  void setStartShortcutText(std::string text) override;
  void showFinishControls(int needStartFlag) override;
  void quitApplication() override;
  std::string uiText(std::string page, std::string key) override;
  void showWaitingWindow(std::string commandLine) override;

  // What the flow did, in order ("box 7", "fail", "end", "finish 1", "phase install", ...).
  std::vector<std::string> calls() const;
  std::vector<int> messageBoxes() const;
  std::vector<double> progress() const;
  bool called(const std::string& call) const;

  // Test knobs.
  std::string editText;
  std::optional<std::string> folderAnswer;
  std::function<void(install::InstallPhase)> onPhase;

 private:
  void record(std::string call);
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<int> boxes_;
  std::vector<double> progress_;
};

// The fields a download-info reply carries.
struct Reply {
  int downloaderId = 42;
  int softwareId = 7;
  int siteId = 2;
  std::string softwareName = "Corvane Vantor";
  std::string softwareVersion = "1.2.3";
  std::string processName = "Start.exe";
  std::string downloadUrl;
  std::string extraDownloadUrl;
  std::string md5;
  std::string md5Extra;
  std::string cnetDownloadUrl;
  std::string fileSize;  // "Filesize"; left out when empty
  std::string xml() const;
};

// What the script installer does after writing its files and log.
struct InstallerBehaviour {
  int exitCode = 0;
  int sleepSeconds = 0;  // in a child process of the installer
  bool killSelf = false;
  bool ignoreTerm = false;  // the installer and its child ignore SIGTERM
  // A child in a session of its own (out of the installer's group) that ignores SIGTERM and
  // sleeps this long; its pid joins installerPids.
  int sessionChildSeconds = 0;
};

class FlowWorld {
 public:
  // Events wait in the reporter's queue for takeEvents, or go out through transport.
  // consent: the user's answer the reporter applies (null: the process-wide one).
  explicit FlowWorld(std::shared_ptr<WebLog> transport = nullptr,
                     std::shared_ptr<UsageConsent> consent = nullptr);
  ~FlowWorld();

  // A signed (identity non-empty) script installer; its bytes and MD5.
  std::string makeInstaller(const InstallerBehaviour& behaviour, const std::string& identity,
                            bool tamper = false);
  static std::string md5Of(const std::string& bytes);
  // Serves the installer at path and a reply naming it; answers the reply.
  Reply serveProduct(const std::string& installerBytes, const std::string& path = "/setup.run");
  void serveReply(const Reply& reply);

  // Queued events, in order, as "number|category|action|label".
  std::vector<std::string> takeEvents();
  // The log written so far.
  std::string log() const;
  // Process ids of every installer started and of its sleeping child, in order.
  std::vector<int> installerPids() const;
  // True when an installer started while an earlier one still ran.
  bool installersOverlapped() const;
  // Files the script installer wrote into folder (relative names).
  std::string installRoot() const { return root_.path() + "/opt"; }
  std::string tempFolder() const { return root_.path() + "/tmp"; }
  // Where the flow makes its download folders, and the run's private log folder.
  std::string downloadRoot() const { return root_.path() + "/cache"; }
  std::string logFolder() const { return root_.path() + "/logs"; }
  std::string root() const { return root_.path(); }

  struct QuietProcessReporter {
    QuietProcessReporter();
  };

 private:
  // The download engine reports through the process-wide reporter; its thread is stopped
  // before any test changes the settings it reads.
  QuietProcessReporter quiet_;

 public:
  testserver::TestServer server;

 private:
  // Settings come first and go last: the reporter's thread reads them.
  testsupport::TempDir root_;
  testsupport::ScopedEnv state_;
  testsupport::ScopedEnv update_;
  testsupport::ScopedEnv regional_;
  testsupport::ScopedEnv exception_;
  testsupport::ScopedEnv codesign_;
  std::string logFile_;

 public:
  EventReporter reporter;
  install::InstallSession session;
  RecordingView view;
  std::map<std::string, std::string> labels;
};

bool contains(const std::string& text, const std::string& part);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data, bool executable = false);

}  // namespace flowtest
