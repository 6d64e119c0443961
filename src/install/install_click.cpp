#include "install/install_click.h"

#include "install/download_info_query.h"
#include "install/install_flow.h"
#include "log/log.h"

namespace install {

void reportInstallClick(const InstallSession& session, RunEvents& events,
                        const InstallChoices& choices) {
  WLOG << " Click install button";
  events.reportNumberedEvent(11501, "ClickInstall001", false, "", "DownloaderInfo00");
  events.reportEvent("Download", "2.DownStart", "", false);
  if (choices.usageStatistics) {
    events.reportImprovementPlan(*choices.usageStatistics);
  } else {
    // Nobody was asked, so no answer is stored: a run that may report says so, and
    // --no-usage-statistics, DO_NOT_TRACK or a stored refusal keep it (like all else) unsent.
    events.reportEvent("Other", "ImprovementPlan", "Enable", false);
  }
  events.reportEvent("Other", "SetLanguage", choices.languageName, false);
  if (choices.folderText != session.defaultInstallParent())
    events.reportEvent("Other", "SetPath", "", false);
}

bool checksBeforeInstallation(InstallSession& session, InstallView& view) {
  if (!AppIsRunning(session, view)) return false;
  if (!installFolderChecks(session, view)) return false;
  stopProductService(session);
  return true;
}

void ensureConfigurationLoaded(InstallSession& session, const std::function<bool()>& askAgain) {
  if (session.configuration->loadState.load() != CConfigure::kLoaded) {
    std::optional<std::string> block = fetchDownloadInfoBlock(session, true);
    while (!block && askAgain && askAgain()) block = fetchDownloadInfoBlock(session, true);
    std::lock_guard lock(session.configurationMutex);
    if (block) session.configuration->setReplyBlock(std::move(*block));
    session.configuration->parseDownloadInfoXml();
  }
  std::lock_guard lock(session.configurationMutex);
  if (session.configuration->loadState.load() != CConfigure::kLoaded &&
      session.configurationLabels) {
    session.configuration->loadFromSkinXml(session.configurationLabels);
  }
}

}  // namespace install
