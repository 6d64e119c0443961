// The state of one installer run that the window (or the silent front end) shares with the
// install flow and its threads: the main-window fields the flow reads and writes, under the
// window's own names. Numbers and flags that cross threads are atomics; texts and lists that
// cross threads sit behind small accessors with a lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/configure.h"
#include "config/label_lookup.h"
#include "download/download_impl.h"

class EventReporter;

namespace install {

// One running process as the process check sees it.
struct ProcessEntry {
  int pid = 0;
  std::string executableName;  // base name of the program file
  bool ownedByUs = true;       // runs as the installing user
  std::string executablePath;  // full path of the program file; empty when not known
};

// Probes and limits of the flow. The defaults are the product's values and the real system;
// tests replace them to run fast and to fake the machine. Never read from the environment.
struct InstallEnvironment {
  // Bytes available to the user on the file system that holds path (nearest existing
  // ancestor); nothing when it cannot be read. Null: statvfs.
  std::function<std::optional<std::uint64_t>(const std::string& path)> freeBytes;
  // Every running process; nothing when the list cannot be read. Null: /proc.
  std::function<std::optional<std::vector<ProcessEntry>>()> processList;
  // Program used to query and stop systemd units.
  std::string systemctlPath = "systemctl";
  std::chrono::milliseconds serviceStopWait{30000};
  // True on a 64-bit system (query suffix, 64-bit link check). Null: the platform's answer.
  std::function<bool()> is64BitSystem;
  // Path of the running executable (cross-end id, marker file). Empty: /proc/self/exe.
  std::string executablePath;
  // Folder under which the download folders are made. Empty: the user's download cache
  // (platform::downloadCacheFolder).
  std::string downloadRoot;
  // Reporter of the usage events. Null: the process-wide reporter.
  EventReporter* reporter = nullptr;

  // One wait step of the installer run and the number of steps it gets (242 x 1 s).
  std::chrono::milliseconds installerWaitStep{1000};
  int installerWaitSteps = 242;
  // How long a stopped installer's group gets between SIGTERM and SIGKILL.
  std::chrono::milliseconds installerStopGrace{5000};
  // Waits for a sub-program's URL to arrive before its download (10 x 1 s).
  std::chrono::milliseconds subProgramUrlWaitStep{1000};
  int subProgramUrlWaitSteps = 10;
  // Delay of the background queries after the window was created.
  std::chrono::milliseconds queryStartDelay{1000};
  // Steps of the two progress threads during verification and installation.
  std::chrono::milliseconds verifyProgressStep{2000};
  std::chrono::milliseconds installProgressStep{5000};
  // Bound of one download-info, cross-end or exception-report request.
  std::chrono::milliseconds queryTimeout{30000};
  // Limits of every download.
  DownloadLimits downloadLimits;
  // The download call (url, local path, MD5 text) -> SuperDownloadFile result. Null: the
  // download engine with downloadLimits.
  std::function<int(const std::string&, const std::string&, const std::string&)> downloadFile;
};

// The sub-program lists; index i of each belongs to the same sub-program.
struct SubProgramLists {
  std::vector<std::string> urls;
  std::vector<std::string> paths;
  std::vector<std::string> names;
};

// Removes the download folders sessions were given fresh (setDownloadFolder) that are empty;
// called as the process ends.
void removeEmptyFreshDownloadFolders();

class InstallSession {
 public:
  InstallSession();
  virtual ~InstallSession();

  InstallSession(const InstallSession&) = delete;
  InstallSession& operator=(const InstallSession&) = delete;

  // The product configuration record; created by the front end before any thread starts.
  std::unique_ptr<CConfigure> configuration;
  // Held while the configuration's reply block is replaced and parsed, and by readers of the
  // configuration on threads other than the install worker before it has loaded it.
  mutable std::mutex configurationMutex;
  // The configure.xml labels (ProductSize, product_url_*, ...); set before threads start.
  LabelLookup configurationLabels;
  InstallEnvironment environment;

  std::atomic<int> languageIndex{0};
  std::atomic<int> closeMode{2};
  std::atomic<float> freeSpaceGb{0.0f};
  std::atomic<int> productUrlIndex{-1};
  std::atomic<int> gifDuration{0};
  std::atomic<int> downloaderId{0};
  std::atomic<bool> retryFlag{false};
  std::atomic<int> needStartFlag{0};
  std::atomic<int> verifyPhaseDone{0};
  std::atomic<int> adminFlag{0};
  std::atomic<int> installPhaseDone{0};
  std::atomic<bool> crossEndIdValid{true};
  std::atomic<bool> installStarted{false};
  std::atomic<int> downloadIndex{0};

  // Texts shared between threads.
  std::string installFolder() const;
  void setInstallFolder(std::string folder);
  std::string adviceUrl() const;
  void setAdviceUrl(std::string url);
  // Where sub-programs and app packages are downloaded (private to us). A folder made fresh
  // for this run (`fresh`) is removed by removeEmptyFreshDownloadFolders() when nothing was
  // left in it: no later run finds it again.
  std::string downloadFolder() const;
  void setDownloadFolder(std::string folder, bool fresh = false);
  // The run's private log folder; the product installer's log goes there too. Empty: none.
  std::string logFolder() const;
  void setLogFolder(std::string folder);
  std::string productName() const;
  void setProductName(std::string name);
  std::string defaultInstallParent() const;
  void setDefaultInstallParent(std::string folder);
  std::string startStamp() const;
  void setStartStamp(std::string stamp);
  // The product download of the current run (empty before the worker chose it).
  std::string downloadPath() const;
  void setDownloadPath(std::string path);

  // The sub-program lists, copied out and replaced as a whole or one entry at a time.
  SubProgramLists subProgramLists() const;
  void setSubProgramNames(std::vector<std::string> names);
  void clearSubProgramUrlsAndPaths();
  void appendSubProgram(std::string url, std::string path);

 private:
  mutable std::mutex textMutex_;
  std::string installFolder_;
  std::string adviceUrl_;
  std::string downloadFolder_;
  std::string logFolder_;
  std::string productName_;
  std::string defaultInstallParent_;
  std::string startStamp_;
  std::string downloadPath_;
  SubProgramLists subPrograms_;
};

}  // namespace install
