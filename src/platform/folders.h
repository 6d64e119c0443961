// Well-known folders and the running executable.
#pragma once

#include <string>

namespace platform {

std::string tempFolder();          // $TMPDIR or /tmp
std::string desktopFolder();       // XDG desktop folder, else ~/Desktop
std::string programFilesFolder();  // /opt when root, else ~/.local/opt
std::string homeFolder();
std::string executablePath();    // full path of the running program
std::string executableFolder();  // its folder, without a trailing separator

}  // namespace platform
