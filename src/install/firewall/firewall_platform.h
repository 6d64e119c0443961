// The per-application firewall the installer authorises itself in, shaped after the COM
// objects it was written for (manager, local policy, current profile, authorised
// applications), so that a platform that has such a firewall can provide it. Linux has none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace firewall {

using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070002);
inline bool failed(HRESULT hr) {
  return hr < 0;
}

enum class Scope { All, LocalSubnet, Custom };
enum class IpVersion { V4, V6, Any };

class AuthorizedApplication {
 public:
  virtual ~AuthorizedApplication() = default;
  virtual HRESULT getEnabled(bool& enabled) = 0;
  virtual HRESULT putProcessImageFileName(const std::string& path) = 0;
  virtual HRESULT putName(const std::string& name) = 0;
  virtual HRESULT putScope(Scope scope) = 0;
  virtual HRESULT putIpVersion(IpVersion version) = 0;
  virtual HRESULT putEnabled(bool enabled) = 0;
};

class AuthorizedApplications {
 public:
  virtual ~AuthorizedApplications() = default;
  // A failure when path is not in the collection.
  virtual HRESULT item(const std::string& path,
                       std::unique_ptr<AuthorizedApplication>& application) = 0;
  virtual HRESULT add(AuthorizedApplication& application) = 0;
};

class Profile {
 public:
  virtual ~Profile() = default;
  virtual HRESULT getAuthorizedApplications(
      std::unique_ptr<AuthorizedApplications>& applications) = 0;
};

class Policy {
 public:
  virtual ~Policy() = default;
  virtual HRESULT getCurrentProfile(std::unique_ptr<Profile>& profile) = 0;
};

class Manager {
 public:
  virtual ~Manager() = default;
  virtual HRESULT getLocalPolicy(std::unique_ptr<Policy>& policy) = 0;
};

// Stands for the component runtime: per-thread initialisation and object creation.
class Platform {
 public:
  virtual ~Platform() = default;
  // False where the system has no firewall that authorises programs: the step is not used.
  virtual bool authorisesPrograms() const { return true; }
  virtual HRESULT initialize() = 0;  // S_OK, S_FALSE, RPC_E_CHANGED_MODE or a failure
  virtual void uninitialize() = 0;
  virtual HRESULT createManager(std::unique_ptr<Manager>& manager) = 0;
  virtual HRESULT createAuthorizedApplication(
      std::unique_ptr<AuthorizedApplication>& application) = 0;
};

// This system's firewall: on Linux there is no per-application authorisation, so no
// manager can be created.
Platform& systemPlatform();

}  // namespace firewall
