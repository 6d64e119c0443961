#include "install/flow/flow_fixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "download/md5.h"
#include "install/support/signing_kit.h"
#include "log/log.h"
#include "log/log_setup.h"
#include "platform/network.h"

namespace flowtest {

namespace {

EventReporter::Options reporterOptions(std::shared_ptr<WebLog> transport,
                                       std::shared_ptr<UsageConsent> consent) {
  EventReporter::Options options;
  options.consent = std::move(consent);
  options.transport = transport;
  options.withoutTransport = transport == nullptr;
  options.startThread = transport != nullptr;
  options.idleWait = std::chrono::milliseconds(20);
  options.machineFacts =
      hitformat::machineFacts("1.0.0.1", "Debian", true, "English_United States");
  return options;
}

std::string element(const std::string& name, const std::string& value) {
  return "<" + name + ">" + value + "</" + name + ">";
}

}  // namespace

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const std::string& path, const std::string& data, bool executable) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
  ::chmod(path.c_str(), executable ? 0755 : 0644);
}

// ---- RecordingView ----

void RecordingView::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

int RecordingView::ask(install::MessageKind kind) {
  {
    std::lock_guard lock(mutex_);
    boxes_.push_back(kind);
  }
  record("box " + std::to_string(kind));
  return 1;
}
void RecordingView::showPlainMessage(std::string text) {
  record("plain " + text);
}
void RecordingView::setProgress(double percent) {
  std::lock_guard lock(mutex_);
  progress_.push_back(percent);
}
void RecordingView::setProgressBar(int percent) {
  record("bar " + std::to_string(percent));
}
void RecordingView::setPhase(install::InstallPhase phase) {
  record(std::string("phase ") + install::phaseName(phase));
  if (onPhase) onPhase(phase);
}
std::string RecordingView::pathEditText() {
  std::lock_guard lock(mutex_);
  return editText;
}
void RecordingView::setPathEditText(std::string text) {
  {
    std::lock_guard lock(mutex_);
    editText = text;
  }
  record("edit " + text);
}
std::optional<std::string> RecordingView::askFolder() {
  return folderAnswer;
}
void RecordingView::setSpaceFree(float gigabytes) {
  std::ostringstream text;
  text << "free " << gigabytes;
  record(text.str());
}
void RecordingView::setSpaceNeed(std::string productSize) {
  record("need " + productSize);
}
void RecordingView::showRunningPages() {
  record("running");
}
void RecordingView::showFailControls() {
  record("fail");
}
void RecordingView::enableCloseButton() {
  record("close enabled");
}
void RecordingView::endRun() {
  record("end");
}
void RecordingView::setStartShortcutText(std::string text) {
  record("shortcut " + text);
}
void RecordingView::showFinishControls(int needStartFlag) {
  record("finish " + std::to_string(needStartFlag));
}
void RecordingView::quitApplication() {
  record("quit");
}
std::string RecordingView::uiText(std::string page, std::string key) {
  return page + "/" + key;
}
void RecordingView::showWaitingWindow(std::string commandLine) {
  record("waiting " + commandLine);
}

std::vector<std::string> RecordingView::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}
std::vector<int> RecordingView::messageBoxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}
std::vector<double> RecordingView::progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}
bool RecordingView::called(const std::string& call) const {
  const auto all = calls();
  return std::find(all.begin(), all.end(), call) != all.end();
}

// ---- Reply ----

std::string Reply::xml() const {
  return "<Downloader>" + element("Downloader_id", std::to_string(downloaderId)) +
         element("Software_id", std::to_string(softwareId)) +
         element("Site_id", std::to_string(siteId)) + element("Software_name", softwareName) +
         element("Software_version", softwareVersion) + element("Process_name", processName) +
         element("Download_url", downloadUrl) + element("Extra_download_url", extraDownloadUrl) +
         element("Md5", md5) + element("Md5_extra", md5Extra) +
         element("Cnet_download_url", cnetDownloadUrl) +
         (fileSize.empty() ? std::string() : element("Filesize", fileSize)) + "</Downloader>";
}

// ---- FlowWorld ----

FlowWorld::QuietProcessReporter::QuietProcessReporter() {
  EventReporter::instance().shutdown();
}

FlowWorld::FlowWorld(std::shared_ptr<WebLog> transport, std::shared_ptr<UsageConsent> consent)
    : state_("WEBINSTALLER_STATE_DIR", root_.path() + "/state"),
      update_("WEBINSTALLER_UPDATE_HOST", server.baseUrl()),
      regional_("WEBINSTALLER_UPDATE_HOST_REGIONAL", server.baseUrl()),
      exception_("WEBINSTALLER_EXCEPTION_HOST", server.baseUrl()),
      codesign_("WEBINSTALLER_CODESIGN_CA_FILE", testkit::SigningKit::instance().trustFile()),
      reporter(reporterOptions(std::move(transport), std::move(consent))) {
  std::filesystem::create_directories(tempFolder());
  std::filesystem::create_directories(logFolder());
  std::filesystem::permissions(logFolder(), std::filesystem::perms::owner_all);
  std::filesystem::create_directories(root() + "/downloads");
  std::filesystem::create_directories(root() + "/bin");
  logFile_ = root() + "/flow.log";
  logsetup::configureLogging(logFile_, false);
  platform::setNetworkAliveOverride([] { return true; });

  session.configuration = std::make_unique<CConfigure>(42, 1033, 2);
  session.configurationLabels = [this](const std::string& name) -> std::optional<std::string> {
    const auto found = labels.find(name);
    if (found == labels.end()) return std::nullopt;
    return found->second;
  };
  install::InstallEnvironment& environment = session.environment;
  environment.reporter = &reporter;
  environment.downloadRoot = downloadRoot();
  environment.executablePath = root() + "/bin/Setup_abc123.run";
  environment.is64BitSystem = [] { return true; };
  environment.freeBytes = [](const std::string&) {
    return std::optional<std::uint64_t>(1ull << 40);
  };
  environment.processList = [] { return std::optional<std::vector<install::ProcessEntry>>({}); };
  environment.subProgramUrlWaitStep = std::chrono::milliseconds(10);
  environment.queryStartDelay = std::chrono::milliseconds(0);
  environment.verifyProgressStep = std::chrono::milliseconds(20);
  environment.installProgressStep = std::chrono::milliseconds(20);
  environment.queryTimeout = std::chrono::milliseconds(5000);
  environment.downloadLimits.noSpeedEventMs = 300;
  environment.downloadLimits.noProgressLimitMs = 2000;

  session.setDownloadFolder(root() + "/downloads");
  session.setLogFolder(logFolder());
  session.setProductName("Corvane Vantor");
  session.setStartStamp("20260101120000000");
  session.setInstallFolder(installRoot() + "/Corvane/Corvane Vantor");
  view.editText = installRoot() + "/Corvane";
}

FlowWorld::~FlowWorld() {
  platform::setNetworkAliveOverride(nullptr);
  server.stop();
}

std::string FlowWorld::makeInstaller(const InstallerBehaviour& behaviour,
                                     const std::string& identity, bool tamper) {
  const std::string pids = root() + "/installer-pids";
  std::string script =
      "#!/bin/sh\n" + std::string(behaviour.ignoreTerm ? "trap '' TERM\n" : "") +
      // Another installer of ours still running?
      "for p in $(cat '" + pids +
      "' 2>/dev/null); do\n"
      "  [ -d /proc/$p ] && ! grep -q '^[^ ]* ([^)]*) Z' /proc/$p/stat 2>/dev/null && "
      "echo $p >> '" +
      root() +
      "/installer-overlap'\n"
      "done\n"
      "echo $$ >> '" +
      pids +
      "'\n"
      "dir=''; lang=''; log=''; track=''; next=''\n"
      "for a in \"$@\"; do\n"
      "  if [ \"$next\" = track ]; then track=\"$a\"; next=''; continue; fi\n"
      "  case \"$a\" in\n"
      "    /DIR=*) dir=\"${a#/DIR=}\" ;;\n"
      "    /LANG=*) lang=\"${a#/LANG=}\" ;;\n"
      "    /LOG=*) log=\"${a#/LOG=}\" ;;\n"
      "    /sptrack) next=track ;;\n"
      "  esac\n"
      "done\n"
      "[ -n \"$dir\" ] || exit 2\n"
      "mkdir -p \"$dir\" || exit 3\n"
      "printf '#!/bin/sh\\npwd > \"$(dirname \"$0\")/product-started\"\\n' > \"$dir/Start.exe\"\n"
      "chmod 755 \"$dir/Start.exe\"\n"
      "echo 'installed by the fixture installer' > \"$dir/installed.txt\"\n"
      "if [ -n \"$log\" ]; then\n"
      "  { echo \"args: $*\"; echo \"lang: $lang\"; echo \"track: $track\";\n"
      "    echo \"fds: $(ls /proc/$$/fd | tr '\\n' ' ')\"; } >> \"$log\"\n"
      "fi\n";
  if (behaviour.sessionChildSeconds > 0) {
    script += "setsid sh -c \"trap '' TERM; exec sleep " +
              std::to_string(behaviour.sessionChildSeconds) +
              "\" </dev/null >/dev/null 2>&1 &\n"
              "echo $! >> '" +
              pids + "'\n";
  }
  if (behaviour.sleepSeconds > 0) {
    script += "sleep " + std::to_string(behaviour.sleepSeconds) + " &\necho $! >> '" + pids +
              "'\nwait $!\n";
  }
  if (behaviour.killSelf) script += "kill -9 $$\n";
  script += "exit " + std::to_string(behaviour.exitCode) + "\n";

  const std::string plain = root() + "/installer-plain.sh";
  writeFile(plain, script, true);
  if (identity.empty()) return script;
  const std::string signedPath = root() + "/installer-signed.sh";
  if (!testkit::SigningKit::instance().signNative(plain, signedPath, identity)) return {};
  std::string bytes = readFile(signedPath);
  if (tamper) {
    const std::size_t at = bytes.find("fixture installer");
    if (at != std::string::npos) bytes[at] = 'F';
  }
  return bytes;
}

std::vector<int> FlowWorld::installerPids() const {
  std::vector<int> out;
  std::istringstream in(readFile(root() + "/installer-pids"));
  for (int pid = 0; in >> pid;) out.push_back(pid);
  return out;
}

bool FlowWorld::installersOverlapped() const {
  return std::filesystem::exists(root() + "/installer-overlap");
}

std::string FlowWorld::md5Of(const std::string& bytes) {
  Md5 digest;
  digest.update(bytes.data(), bytes.size());
  digest.finalize();
  return digest.toString();
}

Reply FlowWorld::serveProduct(const std::string& installerBytes, const std::string& path) {
  testserver::Resource installer;
  installer.content = installerBytes;
  server.setResource(path, installer);
  Reply reply;
  reply.downloadUrl = server.url(path);
  reply.extraDownloadUrl = server.url(path);
  reply.md5 = md5Of(installerBytes);
  serveReply(reply);
  return reply;
}

void FlowWorld::serveReply(const Reply& reply) {
  testserver::Resource resource;
  resource.content = "<html>" + reply.xml() + "</html>";
  server.setResource("/queryDownloader", resource);
}

std::vector<std::string> FlowWorld::takeEvents() {
  std::vector<std::string> out;
  while (std::optional<QueuedEvent> event = reporter.takeQueuedEvent()) {
    out.push_back(std::to_string(event->eventNumber) + "|" + event->category + "|" + event->action +
                  "|" + event->label);
  }
  return out;
}

std::string FlowWorld::log() const {
  el::Loggers::flushAll();
  return readFile(logFile_);
}

}  // namespace flowtest
