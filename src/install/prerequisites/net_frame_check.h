// The product's .NET Framework requirement ("NetFrameCheck.db") against the version the
// settings store records as installed.
#pragma once

#include <array>
#include <string>

namespace prerequisites {

constexpr const char* kNetFrameCheckFile = "NetFrameCheck.db";
constexpr const char* kNetFrameworkKey =
    "SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client";
constexpr const char* kNetFrameworkValue = "Version";

// The "NetFrameworkVersion" value of the "[Settings]" section of productDir's
// "NetFrameCheck.db", line break included; empty when the file or the key is missing.
std::string requiredNetFrameworkVersion(const std::string& productDir);

// The installed version from the settings store; empty when missing or not a string.
std::string installedNetFrameworkVersion();

// Up to four numbers separated by "."; each part is read like a decimal integer, a missing
// part or one without digits is 0, parts after the fourth are ignored.
std::array<int, 4> splitVersion(const std::string& text);

// True when installed is lower than needed, comparing the four numbers in order.
bool isVersionLower(const std::string& installed, const std::string& needed);

}  // namespace prerequisites

namespace FuntionImpl {

// True when the .NET Framework version recorded as installed is lower than the one the
// product in productDir requires in its "NetFrameCheck.db".
bool WillShowNetFrameCheck(std::string productDir);

}  // namespace FuntionImpl
