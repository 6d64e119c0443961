// The installation without a window (--silent): progress and questions on the terminal.
#pragma once

#include "app/command_line.h"

// Runs the silent installation the command line asks for; returns the exit status.
int runSilentInstall(const CommandLine& commandLine);
