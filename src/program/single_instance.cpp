#include "program/single_instance.h"

#include <optional>

#include "platform/system_info.h"

namespace instance {

namespace {

// One byte asks the running instance to present its window; it answers with another. A
// request with the asking start's activation token is another byte, the token and a 0.
constexpr char kPresentRequest = 'P';
constexpr char kPresentWithTokenRequest = 'T';
constexpr char kPresentAnswer = 'K';
// A peer that never asks cannot hold the listener for long.
constexpr int kRequestWaitMs = 1000;

bool tokenCharacter(char c) {
  return c > ' ' && c < 0x7F;
}

}  // namespace

bool validActivationToken(const std::string& token) {
  if (token.empty() || token.size() > kMaxActivationTokenLength) return false;
  for (char c : token)
    if (!tokenCharacter(c)) return false;
  return true;
}

namespace {

// The token after a 'T', up to its 0; nothing for a token that is too long, holds anything
// but printable characters, or does not arrive in time.
std::optional<std::string> receiveToken(platform::LocalConnection& peer) {
  std::string token;
  for (;;) {
    std::optional<char> c = peer.receiveByte(kRequestWaitMs);
    if (!c) return std::nullopt;
    if (*c == '\0') break;
    if (!tokenCharacter(*c) || token.size() >= kMaxActivationTokenLength) return std::nullopt;
    token += *c;
  }
  if (token.empty()) return std::nullopt;
  return token;
}

bool validClassName(const std::string& className) {
  return !className.empty() && className.find('/') == std::string::npos;
}

}  // namespace

bool bringRunningInstanceForwardIn(const std::string& folder, const std::string& className,
                                   int timeoutMs, const std::string& activationToken) {
  if (folder.empty() || !validClassName(className)) return false;
  auto connection = platform::LocalConnection::connect(folder + "/" + className);
  if (!connection) return false;
  if (validActivationToken(activationToken)) {
    if (!connection->sendByte(kPresentWithTokenRequest)) return false;
    for (char c : activationToken)
      if (!connection->sendByte(c)) return false;
    if (!connection->sendByte('\0')) return false;
  } else if (!connection->sendByte(kPresentRequest)) {
    return false;
  }
  return connection->receiveByte(timeoutMs) == kPresentAnswer;
}

bool bringRunningInstanceForward(const std::string& className, int timeoutMs) {
  std::string token = platform::getEnvironment("XDG_ACTIVATION_TOKEN");
  if (!validActivationToken(token)) token = platform::getEnvironment("DESKTOP_STARTUP_ID");
  return bringRunningInstanceForwardIn(runtimeFolder(), className, timeoutMs, token);
}

std::unique_ptr<HandOverServer> HandOverServer::start(
    const std::string& className, std::function<void(const std::string&)> present,
    const std::string& folder) {
  std::string where = folder.empty() ? runtimeFolder() : folder;
  if (where.empty() || !validClassName(className)) return nullptr;
  auto server = platform::LocalSocketServer::start(
      where + "/" + className, [present = std::move(present)](platform::LocalConnection& peer) {
        std::optional<char> request = peer.receiveByte(kRequestWaitMs);
        std::string token;
        if (request == kPresentWithTokenRequest) {
          std::optional<std::string> received = receiveToken(peer);
          if (!received) return;
          token = std::move(*received);
        } else if (request != kPresentRequest) {
          return;
        }
        if (present) present(token);
        peer.sendByte(kPresentAnswer);
      });
  if (!server) return nullptr;
  auto handOver = std::make_unique<HandOverServer>();
  handOver->server_ = std::move(server);
  return handOver;
}

}  // namespace instance
