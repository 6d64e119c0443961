// Local stream sockets between processes of one user: a listener on a socket file that serves
// each peer in turn on its own thread, and the peer's side of a connection.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/unique_fd.h"

namespace platform {

// One connected end of a local socket.
class LocalConnection {
 public:
  // Connects to the socket file; nothing when nobody listens there (or the path is too long).
  static std::optional<LocalConnection> connect(const std::string& path);

  bool sendByte(char byte);
  // The next byte, waiting at most timeoutMs; nothing on time-out, hang-up or error.
  std::optional<char> receiveByte(int timeoutMs);

 private:
  friend class LocalSocketServer;
  explicit LocalConnection(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

class LocalSocketServer {
 public:
  // Listens on `path` with a socket file only our user may use; a socket file already there
  // is taken for a stale one and replaced (callers hold the lock that makes them the only
  // listener). Each connecting peer of our own user is handed to `serve` on the listening
  // thread, one after the other; peers of other users are hung up on at once. Null when
  // the socket cannot be made.
  static std::unique_ptr<LocalSocketServer> start(const std::string& path,
                                                  std::function<void(LocalConnection&)> serve);
  // Stops listening and removes the socket file.
  ~LocalSocketServer();
  LocalSocketServer(const LocalSocketServer&) = delete;
  LocalSocketServer& operator=(const LocalSocketServer&) = delete;

 private:
  LocalSocketServer(UniqueFd listener, UniqueFd stopRead, UniqueFd stopWrite, std::string path,
                    std::function<void(LocalConnection&)> serve);
  void run();

  UniqueFd listener_;
  UniqueFd stopRead_;
  UniqueFd stopWrite_;
  std::string path_;
  std::function<void(LocalConnection&)> serve_;
  std::thread thread_;
};

}  // namespace platform
