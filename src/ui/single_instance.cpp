/*
 * Holds both ends of a one-byte handshake over a local socket whose path is the folder plus the
 * class name. bringRunningInstanceForwardIn connects, sends the request and waits for the answer;
 * the server made by HandOverServer::start checks the request, runs present and then replies. The
 * answer therefore tells the caller that present has returned, not merely that somebody was
 * listening.
 */
#include "ui/single_instance.h"

namespace instance {

namespace {

// One byte asks the running instance to present its window; it answers with another.
constexpr char kPresentRequest = 'P';
constexpr char kPresentAnswer = 'K';
// A peer that never asks cannot hold the listener for long.
constexpr int kRequestWaitMs = 1000;

bool validClassName(const std::string& className) {
  // The name becomes the last part of the socket path: a '/' would lead into another folder, and
  // an empty name would leave only the folder.
  return !className.empty() && className.find('/') == std::string::npos;
}

}  // namespace

bool bringRunningInstanceForwardIn(const std::string& folder, const std::string& className,
                                   int timeoutMs) {
  if (folder.empty() || !validClassName(className)) return false;
  auto connection = platform::LocalConnection::connect(folder + "/" + className);
  if (!connection || !connection->sendByte(kPresentRequest)) return false;
  // A different byte counts as a failure too.
  return connection->receiveByte(timeoutMs) == kPresentAnswer;
}

bool bringRunningInstanceForward(const std::string& className, int timeoutMs) {
  return bringRunningInstanceForwardIn(runtimeFolder(), className, timeoutMs);
}

std::unique_ptr<HandOverServer> HandOverServer::start(const std::string& className,
                                                      std::function<void()> present,
                                                      const std::string& folder) {
  std::string where = folder.empty() ? runtimeFolder() : folder;
  if (where.empty() || !validClassName(className)) return nullptr;
  auto server = platform::LocalSocketServer::start(
      where + "/" + className, [present = std::move(present)](platform::LocalConnection& peer) {
        if (peer.receiveByte(kRequestWaitMs) != kPresentRequest) return;
        if (present) present();
        peer.sendByte(kPresentAnswer);
      });
  if (!server) return nullptr;
  auto handOver = std::make_unique<HandOverServer>();
  handOver->server_ = std::move(server);
  return handOver;
}

}  // namespace instance
