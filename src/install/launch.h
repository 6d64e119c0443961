// Starting programs for the user at the end of a run: the product, web pages, the file
// manager on a download.
#pragma once

#include <string>

class EventReporter;

namespace install {

// Opens an http or https URL in the desktop user's browser; false for any other URL or when
// the opener could not be started.
bool openWebPage(const std::string& url);
// Shows the file in the file manager (selected where the file manager can), else opens its
// folder.
bool showInFileManager(const std::string& path);
// The product's program: 0 started, -1 not (logged, "StartWindowError" reported). adminFlag
// 0 runs it with the desktop user's own rights, any other value as our child.
int startTargetMainExe(const std::string& commandLine, int adminFlag, EventReporter& reporter);

}  // namespace install
