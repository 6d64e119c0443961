// The install click without its widgets: the user's choices as a value, the click's events
// and the checks before installation. The window and the silent mode both go through here.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "install/install_session.h"
#include "install/install_view.h"
#include "install/run_events.h"

namespace install {

struct InstallChoices {
  // The usage-statistics box as the user left it; nothing when nobody was asked (the silent
  // mode), which reports "Enable" and stores no answer.
  std::optional<bool> usageStatistics;
  // The "SetLanguage" name of the chosen interface language.
  std::string languageName;
  // The text of the folder field.
  std::string folderText;
};

// The click's log line and events: "ClickInstall001", "2.DownStart", "ImprovementPlan",
// "SetLanguage", and "SetPath" when the folder is not the proposed one. The checks follow
// (checksBeforeInstallation).
void reportInstallClick(const InstallSession& session, RunEvents& events,
                        const InstallChoices& choices);

// The checks before installation, also those of "Try again": the product not running, the
// folder's space and safety (stores the installation folder and shows the running pages),
// then the product's service stopped. False when a check refused (its box was shown).
bool checksBeforeInstallation(InstallSession& session, InstallView& view);

// Loads the product configuration as the worker does (the server's reply, else the embedded
// file) when it is not loaded yet: the silent mode's checks need the product's process name
// before the delayed query would bring it.
// askAgain, when given, is asked after a failed query whether to query once more (a proxy's
// sign-in was just given).
void ensureConfigurationLoaded(InstallSession& session, const std::function<bool()>& askAgain = {});

}  // namespace install
