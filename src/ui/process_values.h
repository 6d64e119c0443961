// Values the whole process shares with the windows: the main window class name, the
// single-instance lock, the main window, whether the "debug" console was asked for, and the
// way the process ends from inside a window.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {
class InstanceLock;
}
class InstallUIMainWnd;

// "CV_UI_Frame_" + downloader id once start-up has read the id; empty before.
std::string mainWindowClassName();
void setMainWindowClassName(const std::string& name);

void setSingleInstanceLock(std::unique_ptr<platform::InstanceLock> lock);
// Releases the lock (a later start may then run); harmless when none is held.
void releaseSingleInstanceLock();

InstallUIMainWnd* mainWindowPointer();
void setMainWindowPointer(InstallUIMainWnd* window);

bool debugConsole();
void setDebugConsole(bool on);

// Ends the process with the code after flushing the log and the standard streams, without
// running destructors that threads still using them would trip over. Tests replace it (the
// replacement returns).
void endProcess(int code);
void setProcessEndHandler(std::function<void(int code)> handler);
