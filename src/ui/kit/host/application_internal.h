// Toolkit internals shared by the window base and the loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/kit/layout/layout_parser.h"

namespace kit {

class WindowImplBase;

std::uint64_t registerWindow(WindowImplBase* window);
void unregisterWindow(std::uint64_t id);
WindowImplBase* findWindow(std::uint64_t id);

void setTimer(std::uint64_t windowId, unsigned timerId, unsigned periodMs);
void killTimer(std::uint64_t windowId, unsigned timerId);
void killTimers(std::uint64_t windowId);

// The layout prepared for this resource and file, if any (waits for it); taken once.
std::optional<ParseResult> takePreparedLayout(int resourceId, const std::string& skinFile,
                                              bool strict);

// Shows the error and runs the fatal exit handler.
void fatalLayoutError(const std::string& text);

}  // namespace kit
