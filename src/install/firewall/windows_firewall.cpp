#include "install/firewall/windows_firewall.h"

#include <cstdio>
#include <new>

using firewall::failed;
using firewall::HRESULT;

namespace {

void printResult(const char* format, HRESULT hr) {
  std::printf(format, static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
  std::fflush(stdout);
}

void printPath(const char* format, const std::string& path) {
  std::printf(format, path.c_str());
  std::fflush(stdout);
}

}  // namespace

HRESULT WindowsFirewallInitialize(firewall::Platform& platform,
                                  std::unique_ptr<firewall::Profile>& profile) {
  profile.reset();
  std::unique_ptr<firewall::Manager> manager;
  HRESULT hr = platform.createManager(manager);
  if (failed(hr) || !manager) {
    if (!failed(hr)) hr = firewall::REGDB_E_CLASSNOTREG;
    printResult("CoCreateInstance failed: 0x%08lx\n", hr);
    return hr;
  }
  std::unique_ptr<firewall::Policy> policy;
  hr = manager->getLocalPolicy(policy);
  if (failed(hr) || !policy) {
    printResult("get_LocalPolicy failed: 0x%08lx\n", hr);
    return failed(hr) ? hr : firewall::kNotFound;
  }
  hr = policy->getCurrentProfile(profile);
  if (failed(hr) || !profile) {
    printResult("get_CurrentProfile failed: 0x%08lx\n", hr);
    profile.reset();
    return failed(hr) ? hr : firewall::kNotFound;
  }
  return firewall::S_OK;
}

HRESULT WindowsFirewallAppIsEnabled(firewall::Profile& profile, const std::string& path,
                                    bool& enabled) {
  enabled = false;
  std::unique_ptr<firewall::AuthorizedApplications> applications;
  HRESULT hr = profile.getAuthorizedApplications(applications);
  if (failed(hr) || !applications) {
    printResult("get_AuthorizedApplications failed: 0x%08lx\n", hr);
    return failed(hr) ? hr : firewall::kNotFound;
  }
  std::unique_ptr<firewall::AuthorizedApplication> application;
  if (!failed(applications->item(path, application)) && application) {
    bool applicationEnabled = false;
    hr = application->getEnabled(applicationEnabled);
    if (failed(hr)) {
      printResult("get_Enabled failed: 0x%08lx\n", hr);
      return hr;
    }
    if (applicationEnabled) {
      enabled = true;
      printPath("Authorized application %s is enabled in the firewall.\n", path);
    } else {
      printPath("Authorized application %s is disabled in the firewall.\n", path);
    }
  } else {
    printPath("Authorized application %s is disabled in the firewall.\n", path);
  }
  return firewall::S_OK;
}

HRESULT WindowsFirewallAuthorizeApp(firewall::Platform& platform, firewall::Profile& profile,
                                    const std::string& path, const std::string& name) {
  std::unique_ptr<firewall::AuthorizedApplications> applications;
  HRESULT hr = profile.getAuthorizedApplications(applications);
  if (failed(hr) || !applications) {
    printResult("get_AuthorizedApplications failed: 0x%08lx\n", hr);
    return failed(hr) ? hr : firewall::kNotFound;
  }
  std::unique_ptr<firewall::AuthorizedApplication> application;
  hr = platform.createAuthorizedApplication(application);
  if (failed(hr) || !application) {
    if (!failed(hr)) hr = firewall::REGDB_E_CLASSNOTREG;
    printResult("CoCreateInstance failed: 0x%08lx\n", hr);
    return hr;
  }
  std::string imageName;
  std::string applicationName;
  try {
    imageName = path;
    applicationName = name;
  } catch (const std::bad_alloc&) {
    printResult("SysAllocString failed: 0x%08lx\n", firewall::E_OUTOFMEMORY);
    return firewall::E_OUTOFMEMORY;
  }
  hr = application->putProcessImageFileName(imageName);
  if (failed(hr)) {
    printResult("put_ProcessImageFileName failed: 0x%08lx\n", hr);
    return hr;
  }
  if (failed(hr = application->putScope(firewall::Scope::All)) ||
      failed(hr = application->putIpVersion(firewall::IpVersion::Any)) ||
      failed(hr = application->putEnabled(true))) {
    return hr;
  }
  hr = application->putName(applicationName);
  if (failed(hr)) {
    printResult("put_Name failed: 0x%08lx\n", hr);
    return hr;
  }
  hr = applications->add(*application);
  if (failed(hr)) {
    printResult("Add failed: 0x%08lx\n", hr);
    return hr;
  }
  printPath("Authorized application %s is now enabled in the firewall.\n", path);
  return firewall::S_OK;
}

int WindowsFirewallSetup(const std::string& exePath) {
  return WindowsFirewallSetup(exePath, firewall::systemPlatform());
}

int WindowsFirewallSetup(const std::string& exePath, firewall::Platform& platform) {
  const HRESULT init = platform.initialize();
  if (failed(init) && init != firewall::RPC_E_CHANGED_MODE) {
    printResult("CoInitializeEx failed: 0x%08lx\n", init);
    return -1;
  }
  const bool initialized = !failed(init);

  int result = -1;
  std::unique_ptr<firewall::Profile> profile;
  HRESULT hr = WindowsFirewallInitialize(platform, profile);
  if (failed(hr)) {
    printResult("WindowsFirewallInitialize failed: 0x%08lx\n", hr);
  } else {
    result = 0;
    bool enabled = false;
    hr = WindowsFirewallAppIsEnabled(*profile, exePath, enabled);
    if (failed(hr)) {
      printResult("WindowsFirewallAppIsEnabled failed: 0x%08lx\n", hr);
    } else if (!enabled) {
      WindowsFirewallAuthorizeApp(platform, *profile, exePath, kFirewallApplicationName);
    }
  }
  profile.reset();
  if (initialized) platform.uninitialize();
  return result;
}
