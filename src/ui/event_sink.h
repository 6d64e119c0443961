// Where the windows' usage events go: the process-wide reporter, or a recorder in tests.
#pragma once

#include "install/run_events.h"

using UiEventSink = install::RunEvents;

// The current sink: the process-wide reporter unless a test chose another.
UiEventSink& uiEvents();
// Null restores the reporter. The sink must outlive every window using it.
void setUiEventSink(UiEventSink* sink);
