// What the message of a failed connection says in the chosen language: the proxy that asked for
// a sign-in, refused, was not found or did not answer, or the server that could not be reached
// directly. Shared by the window's message box and the silent mode's lines.
#pragma once

#include <functional>
#include <optional>
#include <string>

// Looks up a text of the language file's message page.
using MessageTextLookup = std::function<std::string(const std::string& key)>;

// The text for the installation's last failed request, from the network layer's record;
// nothing when no failure is known (the box keeps its own text then).
std::optional<std::string> connectionFailureText(const MessageTextLookup& messageText);

// Whether a message kind is about a failed connection (server not reached, no network, the
// download interrupted): its first text is replaced by connectionFailureText.
bool isConnectionFailureKind(int kind);
