// Opening a web page in the user's browser (xdg-open).
#pragma once

#include <string>

// Only http and https URLs without blanks or control characters are opened.
bool isOpenableUrl(const std::string& url);

// Starts xdg-open with the URL as its one argument (never through a shell, none of our
// descriptors inherited), as the desktop user when we run as root for one (sudo, pkexec);
// never as root. False when the URL is refused or nothing could be started.
bool openUrl(const std::string& url);
