/*
 * Guards the texts and lists that the install threads share, and cleans up unused download
 * folders. Accessors copy or move under the session's own lock, so callers work on private copies
 * and never hold a reference into the session. Folders marked fresh also go into a process-wide
 * list with a separate lock, which the clean-up function empties.
 */
#include "install/install_session.h"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace install {

namespace {

// Sessions live until the process ends, so their fresh folders are kept here for its end.
std::mutex freshFoldersMutex;
// Shared by all sessions; touch it only while holding freshFoldersMutex.
std::vector<std::string> freshFolders;

}  // namespace

void removeEmptyFreshDownloadFolders() {
  std::lock_guard lock(freshFoldersMutex);
  for (const std::string& folder : freshFolders) platform::removeEmptyFolder(folder);
  // Forgetting the folders makes a second call do nothing unless more were recorded in between.
  freshFolders.clear();
}

InstallSession::InstallSession() = default;
InstallSession::~InstallSession() = default;

std::string InstallSession::installFolder() const {
  std::lock_guard lock(textMutex_);
  return installFolder_;
}

void InstallSession::setInstallFolder(std::string folder) {
  std::lock_guard lock(textMutex_);
  installFolder_ = std::move(folder);
}

std::string InstallSession::adviceUrl() const {
  std::lock_guard lock(textMutex_);
  return adviceUrl_;
}

void InstallSession::setAdviceUrl(std::string url) {
  std::lock_guard lock(textMutex_);
  adviceUrl_ = std::move(url);
}

std::string InstallSession::downloadFolder() const {
  std::lock_guard lock(textMutex_);
  return downloadFolder_;
}

void InstallSession::setDownloadFolder(std::string folder, bool fresh) {
  // The folder is recorded before it is moved into the member below. The inner scope releases the
  // list's lock before the session's lock is taken, so the two are never held together and cannot
  // deadlock.
  if (fresh && !folder.empty()) {
    std::lock_guard lock(freshFoldersMutex);
    freshFolders.push_back(folder);
  }
  std::lock_guard lock(textMutex_);
  downloadFolder_ = std::move(folder);
}

std::string InstallSession::logFolder() const {
  std::lock_guard lock(textMutex_);
  return logFolder_;
}

void InstallSession::setLogFolder(std::string folder) {
  std::lock_guard lock(textMutex_);
  logFolder_ = std::move(folder);
}

std::string InstallSession::productName() const {
  std::lock_guard lock(textMutex_);
  return productName_;
}

void InstallSession::setProductName(std::string name) {
  std::lock_guard lock(textMutex_);
  productName_ = std::move(name);
}

std::string InstallSession::defaultInstallParent() const {
  std::lock_guard lock(textMutex_);
  return defaultInstallParent_;
}

void InstallSession::setDefaultInstallParent(std::string folder) {
  std::lock_guard lock(textMutex_);
  defaultInstallParent_ = std::move(folder);
}

std::string InstallSession::startStamp() const {
  std::lock_guard lock(textMutex_);
  return startStamp_;
}

void InstallSession::setStartStamp(std::string stamp) {
  std::lock_guard lock(textMutex_);
  startStamp_ = std::move(stamp);
}

std::string InstallSession::downloadPath() const {
  std::lock_guard lock(textMutex_);
  return downloadPath_;
}

void InstallSession::setDownloadPath(std::string path) {
  std::lock_guard lock(textMutex_);
  downloadPath_ = std::move(path);
}

// All three lists are copied under one lock, so no half-finished append shows. Their lengths can
// still differ, since names are set separately: with three names and two appended entries, index 2
// has a name but no URL or path.
SubProgramLists InstallSession::subProgramLists() const {
  std::lock_guard lock(textMutex_);
  return subPrograms_;
}

void InstallSession::setSubProgramNames(std::vector<std::string> names) {
  std::lock_guard lock(textMutex_);
  subPrograms_.names = std::move(names);
}

// Names stay, so entries appended afterwards must follow the order of the names to keep the
// indexes matching.
void InstallSession::clearSubProgramUrlsAndPaths() {
  std::lock_guard lock(textMutex_);
  subPrograms_.urls.clear();
  subPrograms_.paths.clear();
}

// URL and path are added under the same lock, which keeps both lists equally long for any reader.
// An entry's index is simply its place in the order of calls.
void InstallSession::appendSubProgram(std::string url, std::string path) {
  std::lock_guard lock(textMutex_);
  subPrograms_.urls.push_back(std::move(url));
  subPrograms_.paths.push_back(std::move(path));
}

}  // namespace install
