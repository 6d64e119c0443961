#include "install/firewall/firewall_platform.h"

namespace firewall {
namespace {

// Linux firewalls filter ports and addresses, not programs: there is nothing to authorise
// the installer in, so the manager is reported as not registered.
class LinuxPlatform final : public Platform {
 public:
  bool authorisesPrograms() const override { return false; }
  HRESULT initialize() override { return S_OK; }
  void uninitialize() override {}
  HRESULT createManager(std::unique_ptr<Manager>&) override { return REGDB_E_CLASSNOTREG; }
  HRESULT createAuthorizedApplication(std::unique_ptr<AuthorizedApplication>&) override {
    return REGDB_E_CLASSNOTREG;
  }
};

}  // namespace

Platform& systemPlatform() {
  static LinuxPlatform platform;
  return platform;
}

}  // namespace firewall
