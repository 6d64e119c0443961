/*
 * Lets processes of the same user exchange single bytes over a Unix socket. The server binds a
 * socket file, then runs one thread that accepts connections, checks the peer's user and passes it
 * to the callback, one at a time. A pipe wakes that thread for shutdown, and the destructor waits
 * for it before removing the socket file.
 */
#include "platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

bool socketAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero; a longer one is refused rather than cut to
  // a different name.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::optional<LocalConnection> LocalConnection::connect(const std::string& path) {
  sockaddr_un address;
  if (!socketAddress(path, address)) return std::nullopt;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::nullopt;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return std::nullopt;
  return LocalConnection(std::move(fd));
}

bool LocalConnection::sendByte(char byte) {
  // Without MSG_NOSIGNAL, a peer that has closed would raise SIGPIPE, which by default ends the
  // process.
  return ::send(fd_.get(), &byte, 1, MSG_NOSIGNAL) == 1;
}

std::optional<char> LocalConnection::receiveByte(int timeoutMs) {
  pollfd ready{fd_.get(), POLLIN, 0};
  char byte = 0;
  // A closed peer also makes poll report ready, but recv then returns 0, so it gives nothing, as a
  // timeout or an error does.
  if (::poll(&ready, 1, timeoutMs) > 0 && ::recv(fd_.get(), &byte, 1, 0) == 1) return byte;
  return std::nullopt;
}

std::unique_ptr<LocalSocketServer> LocalSocketServer::start(
    const std::string& path, std::function<void(LocalConnection&)> serve) {
  sockaddr_un address;
  if (!socketAddress(path, address)) return nullptr;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return nullptr;
  struct stat info {};
  // A socket file left by an earlier run would make bind fail. Only sockets are removed; a regular
  // file or link there stays and bind fails.
  if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(path.c_str());
  // bind creates the file with the umask applied, so group and others get no access from the first
  // moment; the old mask is put back right after.
  mode_t previous = ::umask(0077);
  bool bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::umask(previous);
  if (!bound || ::listen(fd.get(), 4) != 0) return nullptr;
  // The listening thread waits on the socket and on this pipe, which says when to stop.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    ::unlink(path.c_str());
    return nullptr;
  }
  // The server takes over the listener and both pipe ends.
  return std::unique_ptr<LocalSocketServer>(new LocalSocketServer(
      std::move(fd), UniqueFd(ends[0]), UniqueFd(ends[1]), path, std::move(serve)));
}

LocalSocketServer::LocalSocketServer(UniqueFd listener, UniqueFd stopRead, UniqueFd stopWrite,
                                     std::string path, std::function<void(LocalConnection&)> serve)
    : listener_(std::move(listener)),
      stopRead_(std::move(stopRead)),
      stopWrite_(std::move(stopWrite)),
      path_(std::move(path)),
      serve_(std::move(serve)) {
  // Started in the body, once the descriptors and callback that run() uses are in place.
  thread_ = std::thread([this] { run(); });
}

LocalSocketServer::~LocalSocketServer() {
  char stop = 0;
  [[maybe_unused]] ssize_t written = ::write(stopWrite_.get(), &stop, 1);
  // A callback still running is waited for, so serve must return for destruction to finish.
  if (thread_.joinable()) thread_.join();
  ::unlink(path_.c_str());
}

void LocalSocketServer::run() {
  for (;;) {
    pollfd watch[2] = {{listener_.get(), POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
    int count = ::poll(watch, 2, -1);
    if (count < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the listener, so a stop request wins over connections still waiting.
    if (watch[1].revents != 0) return;
    if ((watch[0].revents & POLLIN) == 0) continue;
    LocalConnection peer(UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC)));
    // The client may be gone again before accept; the loop then simply waits for the next one.
    if (!peer.fd_) continue;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel supplies these credentials, so the peer cannot claim another user's id. Other
    // users, root included, are dropped without reaching the callback.
    bool ours = ::getsockopt(peer.fd_.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
                credentials.uid == ::getuid();
    if (ours && serve_) serve_(peer);
  }
}

}  // namespace platform
