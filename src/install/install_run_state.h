// What the two halves of the install worker hand each other.
#pragma once

#include <cstdint>
#include <string>

#include "install/install_session.h"
#include "install/install_view.h"

namespace install {

// The end every outcome shown to the user shares: close mode 1, and the window's half.
void commonEnd(InstallSession& session, InstallView& view);

// Verification, installer run and finish, after the product's installer was downloaded to
// downloadPath; downloadEndTick is the tick count when the download phase ended. -1 after a
// failure, 0 after a finished installation.
int verifyAndRunInstaller(InstallSession& session, InstallView& view,
                          const std::string& downloadPath, std::uint32_t downloadEndTick);

}  // namespace install
