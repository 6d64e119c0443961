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
// The product's program: 0 started, -1 not (logged, "StartWindowError" reported). It runs as
// the desktop user whatever adminFlag says (as root: the user of SUDO_UID or PKEXEC_UID, and
// not at all without one); adminFlag 0 checks that the program exists first.
int startTargetMainExe(const std::string& commandLine, int adminFlag, EventReporter& reporter);

}  // namespace install
