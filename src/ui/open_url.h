// Opening a web page in the user's browser (xdg-open).
#pragma once

#include <sys/types.h>
#include <optional>
#include <string>

// Only http and https URLs without blanks or control characters are opened.
bool isOpenableUrl(const std::string& url);

// The user a browser is started for when we run as root on someone's behalf (sudo, pkexec):
// their uid, or nothing when we run as ourselves.
std::optional<uid_t> invokingUser();

// Starts xdg-open with the URL as its one argument (never through a shell, none of our
// descriptors inherited), as the invoking user when we run as root for one; never as root.
// False when the URL is refused or nothing could be started.
bool openUrl(const std::string& url);
