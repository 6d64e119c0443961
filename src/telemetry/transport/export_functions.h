// The transport's functions exported by name with C linkage, for programs that load this
// library (script-driven installers among them).
#pragma once

#define WEBINSTALLER_EXPORT __attribute__((visibility("default")))

class WebLog;

extern "C" {

// A new transport object; null when it cannot be made.
WEBINSTALLER_EXPORT WebLog* CreateExportObj();
// Destroys an object made by CreateExportObj; null is ignored.
WEBINSTALLER_EXPORT void DestroyExportObj(WebLog* obj);
// Records one usage-log entry in the background; answers 0 at once. Entries are sent one
// after another by one thread with one transport; beyond 256 waiting, new ones are dropped.
WEBINSTALLER_EXPORT int NSISLog(int opId, int softwareId, int languageId, int siteId);
}
