// Authorises the running executable in the current firewall profile at start-up. Messages
// (one line per step that fails, and the application's state) go to the log; the result is 0
// when the profile was obtained and -1 when the firewall was unavailable.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "install/firewall/firewall_platform.h"

constexpr const char* kFirewallApplicationName = "Corvane_steup1.0.0.1";

// Receives each message, without a line end.
using FirewallReport = std::function<void(const std::string&)>;

// This system's firewall; nothing happens, and nothing is said, where it authorises no
// programs (Linux).
int WindowsFirewallSetup(const std::string& exePath);
// Messages to the log.
int WindowsFirewallSetup(const std::string& exePath, firewall::Platform& platform);
int WindowsFirewallSetup(const std::string& exePath, firewall::Platform& platform,
                         const FirewallReport& report);

firewall::HRESULT WindowsFirewallInitialize(firewall::Platform& platform,
                                            std::unique_ptr<firewall::Profile>& profile,
                                            const FirewallReport& report);
firewall::HRESULT WindowsFirewallAppIsEnabled(firewall::Profile& profile, const std::string& path,
                                              bool& enabled, const FirewallReport& report);
firewall::HRESULT WindowsFirewallAuthorizeApp(firewall::Platform& platform,
                                              firewall::Profile& profile, const std::string& path,
                                              const std::string& name,
                                              const FirewallReport& report);
