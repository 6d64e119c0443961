// What the two halves of the install worker hand each other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "install/install_outcome.h"
#include "install/install_session.h"
#include "install/install_view.h"

namespace install {

// The end every outcome shown to the user shares: close mode 1, and the window's half.
void commonEnd(InstallSession& session, InstallView& view);

// Where a failed run's box appears: before the failure page (the close button is enabled
// with it), or over the page once it shows (the installer's failure).
enum class FailureBox { beforeFailPage, overFailPage };

// Every failed end shown to the user: the box when there is one, the failure page, the
// common end, the failed phase. Answers outcome.
InstallOutcome endFailedRun(InstallSession& session, InstallView& view, InstallOutcome outcome,
                            std::optional<MessageKind> box = std::nullopt,
                            FailureBox where = FailureBox::beforeFailPage);

// Verification, installer run and finish, after the product's installer was downloaded to
// downloadPath; downloadEndTick is the tick count when the download phase ended.
InstallOutcome verifyAndRunInstaller(InstallSession& session, InstallView& view,
                                     const std::string& downloadPath,
                                     std::uint32_t downloadEndTick);

}  // namespace install
