// Authorises the running executable in the current firewall profile at start-up. Messages
// go to standard output (seen only with the debug console); the result is 0 when the
// profile was obtained and -1 when the firewall was unavailable.
#pragma once

#include <memory>
#include <string>

#include "install/firewall/firewall_platform.h"

constexpr const char* kFirewallApplicationName = "Corvane_steup1.0.0.1";

int WindowsFirewallSetup(const std::string& exePath);
int WindowsFirewallSetup(const std::string& exePath, firewall::Platform& platform);

firewall::HRESULT WindowsFirewallInitialize(firewall::Platform& platform,
                                            std::unique_ptr<firewall::Profile>& profile);
firewall::HRESULT WindowsFirewallAppIsEnabled(firewall::Profile& profile, const std::string& path,
                                              bool& enabled);
firewall::HRESULT WindowsFirewallAuthorizeApp(firewall::Platform& platform,
                                              firewall::Profile& profile, const std::string& path,
                                              const std::string& name);
