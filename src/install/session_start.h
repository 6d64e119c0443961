// The start of a run, the same for the window and the silent mode: the session set up from
// the configure.xml labels, and the start-up's log lines and usage events. The front ends
// add what is theirs around it (controls and the icon; the lock and the terminal), start the
// background queries and choose the interface language.
#pragma once

#include <string>

#include "config/label_lookup.h"
#include "install/install_session.h"
#include "install/run_events.h"

namespace install {

// What the labels say about the product, for the events of the start-up.
struct ProductLabels {
  int downloaderId = 0;
  int siteId = 0;
  int languageId = 0;
  std::string softwareName;
  std::string extraDownloadUrl;
};

ProductLabels readProductLabels(const LabelLookup& labels);

struct SessionStartOptions {
  // The programs folder the default installation parent lies in; empty when there is none.
  std::string programFilesFolder;
  // Log lines also go to standard output (the window's "debug").
  bool logToStandardOutput = false;
};

// Fills the session from the labels (ids and flags, the configuration record, the run's
// stamp, the default installation parent), sets up the run's log, removes the old downloads,
// makes the run's download folder and names the sub-programs. Before any thread starts.
ProductLabels startSession(InstallSession& session, const LabelLookup& labels,
                           const SessionStartOptions& options);

// The start-up's log lines (version, screen, the configuration asked for) and events: the
// product context, "CrashRate"/"Start", the machine's facts on its first run, "1.Launch".
void reportStartUp(const InstallSession& session, RunEvents& events, const ProductLabels& product,
                   int screenWidth, int screenHeight, double screenScale);

}  // namespace install
