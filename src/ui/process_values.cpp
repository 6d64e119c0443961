/*
 * Keeps a handful of process-wide values behind free functions. The class name, the lock and the
 * end handler share one mutex, while the main window pointer and the debug flag are atomics read
 * without it. endProcess either hands the code to a replacement handler or cleans up and leaves
 * the process itself.
 */
#include "ui/process_values.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "install/install_session.h"
#include "install/installer_stop.h"
#include "log/log.h"
#include "platform/instance_lock.h"

namespace {

std::mutex valuesMutex;
std::string className;
std::unique_ptr<platform::InstanceLock> lockHeld;
std::function<void(int)> endHandler;
std::atomic<InstallUIMainWnd*> mainWindow{nullptr};
std::atomic<bool> debugOn{false};

}  // namespace

std::string mainWindowClassName() {
  std::lock_guard<std::mutex> lock(valuesMutex);
  return className;
}

void setMainWindowClassName(const std::string& name) {
  std::lock_guard<std::mutex> lock(valuesMutex);
  className = name;
}

void setSingleInstanceLock(std::unique_ptr<platform::InstanceLock> lock) {
  std::lock_guard<std::mutex> guard(valuesMutex);
  lockHeld = std::move(lock);
}

void releaseSingleInstanceLock() {
  // Declared outside the block so that the lock object is destroyed after the mutex is given up.
  std::unique_ptr<platform::InstanceLock> released;
  {
    std::lock_guard<std::mutex> guard(valuesMutex);
    released = std::move(lockHeld);
  }
}

InstallUIMainWnd* mainWindowPointer() {
  return mainWindow.load();
}

void setMainWindowPointer(InstallUIMainWnd* window) {
  mainWindow.store(window);
}

bool debugConsole() {
  return debugOn.load();
}

void setDebugConsole(bool on) {
  debugOn.store(on);
}

void endProcess(int code) {
  std::function<void(int)> handler;
  {
    std::lock_guard<std::mutex> lock(valuesMutex);
    // Copied under the mutex but called without it, so a handler may use the functions here
    // without a deadlock.
    handler = endHandler;
  }
  if (handler) {
    handler(code);
    return;
  }
  // The product installer does not outlive the window: its group is stopped first.
  if (!install::stopInstallersForExit()) WLOG << " The product installer is still running";
  install::removeEmptyFreshDownloadFolders();
  // std::_Exit runs no exit handlers, so buffered output has to be written out first.
  el::Loggers::flushAll();
  std::fflush(nullptr);
  std::_Exit(code);
}

void setProcessEndHandler(std::function<void(int code)> handler) {
  std::lock_guard<std::mutex> lock(valuesMutex);
  endHandler = std::move(handler);
}
