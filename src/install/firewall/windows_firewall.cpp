/*
 * Adds a program to the current firewall profile's list of authorised applications unless it is
 * already enabled there. The setup overloads narrow down to the one that takes a report callback;
 * it initialises the platform, walks manager, policy and profile, queries the program's entry and
 * adds one if needed. Each step hands back an HRESULT, and a successful call that yields no object
 * is turned into a failure, so callers need only test failed(). Objects from the platform must be
 * gone before it is uninitialised.
 */
#include "install/firewall/windows_firewall.h"

#include <cstdio>
#include <new>

#include "log/log.h"

using firewall::failed;
using firewall::HRESULT;

namespace {

// "STEP failed: 0x8XXXXXXX"
void reportResult(const FirewallReport& report, const char* step, HRESULT hr) {
  // Ten characters and the terminator fit. The cast through uint32_t stops sign extension where
  // long has 64 bits: REGDB_E_CLASSNOTREG prints as 0x80040154, not as 0xffffffff80040154, which
  // would be cut off.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx",
                static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
  report(std::string(step) + ": " + code);
}

void reportPath(const FirewallReport& report, const char* prefix, const std::string& path,
                const char* suffix) {
  report(prefix + path + suffix);
}

void logLine(const std::string& line) {
  WLOG << " Firewall: " << line;
}

}  // namespace

HRESULT WindowsFirewallInitialize(firewall::Platform& platform,
                                  std::unique_ptr<firewall::Profile>& profile,
                                  const FirewallReport& report) {
  // Cleared first, so an early return cannot leave the caller holding a profile from before the
  // call.
  profile.reset();
  std::unique_ptr<firewall::Manager> manager;
  HRESULT hr = platform.createManager(manager);
  if (failed(hr) || !manager) {
    // Success without a manager becomes a failure code here, before reporting, so that the message
    // and the returned value agree.
    if (!failed(hr)) hr = firewall::REGDB_E_CLASSNOTREG;
    reportResult(report, "CoCreateInstance failed", hr);
    return hr;
  }
  std::unique_ptr<firewall::Policy> policy;
  hr = manager->getLocalPolicy(policy);
  if (failed(hr) || !policy) {
    reportResult(report, "get_LocalPolicy failed", hr);
    return failed(hr) ? hr : firewall::kNotFound;
  }
  hr = policy->getCurrentProfile(profile);
  if (failed(hr) || !profile) {
    reportResult(report, "get_CurrentProfile failed", hr);
    // A failed call may still have filled the out parameter; clearing it keeps the rule that the
    // profile is set only when S_OK is returned.
    profile.reset();
    return failed(hr) ? hr : firewall::kNotFound;
  }
  return firewall::S_OK;
}

HRESULT WindowsFirewallAppIsEnabled(firewall::Profile& profile, const std::string& path,
                                    bool& enabled, const FirewallReport& report) {
  // Stays false on every path except the one where an entry was found and says it is enabled,
  // failures included.
  enabled = false;
  std::unique_ptr<firewall::AuthorizedApplications> applications;
  HRESULT hr = profile.getAuthorizedApplications(applications);
  if (failed(hr) || !applications) {
    reportResult(report, "get_AuthorizedApplications failed", hr);
    return failed(hr) ? hr : firewall::kNotFound;
  }
  std::unique_ptr<firewall::AuthorizedApplication> application;
  // A failure from item() means the path is not in the collection. That is an ordinary answer and
  // not an error: enabled stays false, S_OK is returned, and the setup goes on to add the program.
  if (!failed(applications->item(path, application)) && application) {
    bool applicationEnabled = false;
    hr = application->getEnabled(applicationEnabled);
    if (failed(hr)) {
      reportResult(report, "get_Enabled failed", hr);
      return hr;
    }
    if (applicationEnabled) {
      enabled = true;
      reportPath(report, "Authorized application ", path, " is enabled in the firewall.");
    } else {
      reportPath(report, "Authorized application ", path, " is disabled in the firewall.");
    }
  } else {
    reportPath(report, "Authorized application ", path, " is disabled in the firewall.");
  }
  return firewall::S_OK;
}

HRESULT WindowsFirewallAuthorizeApp(firewall::Platform& platform, firewall::Profile& profile,
                                    const std::string& path, const std::string& name,
                                    const FirewallReport& report) {
  std::unique_ptr<firewall::AuthorizedApplications> applications;
  HRESULT hr = profile.getAuthorizedApplications(applications);
  if (failed(hr) || !applications) {
    reportResult(report, "get_AuthorizedApplications failed", hr);
    return failed(hr) ? hr : firewall::kNotFound;
  }
  std::unique_ptr<firewall::AuthorizedApplication> application;
  hr = platform.createAuthorizedApplication(application);
  if (failed(hr) || !application) {
    if (!failed(hr)) hr = firewall::REGDB_E_CLASSNOTREG;
    reportResult(report, "CoCreateInstance failed", hr);
    return hr;
  }
  std::string imageName;
  std::string applicationName;
  // Both copies are made before the entry is touched, so running out of memory comes back as
  // E_OUTOFMEMORY like other failures instead of as an exception.
  try {
    imageName = path;
    applicationName = name;
  } catch (const std::bad_alloc&) {
    reportResult(report, "SysAllocString failed", firewall::E_OUTOFMEMORY);
    return firewall::E_OUTOFMEMORY;
  }
  hr = application->putProcessImageFileName(imageName);
  if (failed(hr)) {
    reportResult(report, "put_ProcessImageFileName failed", hr);
    return hr;
  }
  // The short-circuit stops at the first setter that fails, and hr then holds that setter's code.
  if (failed(hr = application->putScope(firewall::Scope::All)) ||
      failed(hr = application->putIpVersion(firewall::IpVersion::Any)) ||
      failed(hr = application->putEnabled(true))) {
    return hr;
  }
  hr = application->putName(applicationName);
  if (failed(hr)) {
    reportResult(report, "put_Name failed", hr);
    return hr;
  }
  // Comes after every setter, so a property that cannot be set means nothing is added to the
  // collection. The entry is still owned by this function and is released on return.
  hr = applications->add(*application);
  if (failed(hr)) {
    reportResult(report, "Add failed", hr);
    return hr;
  }
  reportPath(report, "Authorized application ", path, " is now enabled in the firewall.");
  return firewall::S_OK;
}

int WindowsFirewallSetup(const std::string& exePath) {
  firewall::Platform& platform = firewall::systemPlatform();
  // Without a firewall that authorises programs the step is not used, and says nothing.
  if (!platform.authorisesPrograms()) return -1;
  return WindowsFirewallSetup(exePath, platform);
}

int WindowsFirewallSetup(const std::string& exePath, firewall::Platform& platform) {
  return WindowsFirewallSetup(exePath, platform, logLine);
}

int WindowsFirewallSetup(const std::string& exePath, firewall::Platform& platform,
                         const FirewallReport& report) {
  const HRESULT init = platform.initialize();
  // RPC_E_CHANGED_MODE means the thread was already initialised with another threading model. The
  // runtime is usable then, so the setup carries on.
  if (failed(init) && init != firewall::RPC_E_CHANGED_MODE) {
    reportResult(report, "CoInitializeEx failed", init);
    return -1;
  }
  // Only a successful initialisation may be balanced by uninitialize(). S_FALSE is 1, so it counts
  // as success and needs the balancing call; RPC_E_CHANGED_MODE is negative and must not get one.
  const bool initialized = !failed(init);

  int result = -1;
  std::unique_ptr<firewall::Profile> profile;
  HRESULT hr = WindowsFirewallInitialize(platform, profile, report);
  if (failed(hr)) {
    reportResult(report, "WindowsFirewallInitialize failed", hr);
  } else {
    // Having the profile is what decides the result: a failed query or authorisation after this
    // point still returns 0.
    result = 0;
    bool enabled = false;
    hr = WindowsFirewallAppIsEnabled(*profile, exePath, enabled, report);
    if (failed(hr)) {
      reportResult(report, "WindowsFirewallAppIsEnabled failed", hr);
    } else if (!enabled) {
      WindowsFirewallAuthorizeApp(platform, *profile, exePath, kFirewallApplicationName, report);
    }
  }
  // Released by hand because the local would otherwise live until the function returns, after
  // uninitialize(). The manager, policy and collection were already released when the helpers
  // returned.
  profile.reset();
  if (initialized) platform.uninitialize();
  return result;
}
