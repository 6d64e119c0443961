#include "ui/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/folders.h"
#include "platform/system_info.h"

namespace instance {

namespace {

constexpr char kPresentRequest = 'P';
constexpr char kPresentAnswer = 'K';

// A folder we may keep sockets and locks in: a real directory of our user that nobody
// else can write to.
bool trustedFolder(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) return false;  // also refuses a symlink
  if (info.st_uid != ::getuid()) return false;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool socketAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string folderOrDefault(const std::string& folder) {
  return folder.empty() ? runtimeFolder() : folder;
}

}  // namespace

std::string runtimeFolder() {
  std::string runtime = platform::getEnvironment("XDG_RUNTIME_DIR");
  if (!runtime.empty() && runtime.front() == '/' && trustedFolder(runtime)) return runtime;
  std::string own = platform::tempFolder() + "/webinstaller-" + std::to_string(::getuid());
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return trustedFolder(own) ? own : std::string();
}

bool bringRunningInstanceForwardIn(const std::string& folder, const std::string& className,
                                   int timeoutMs) {
  if (folder.empty() || className.empty()) return false;
  sockaddr_un address;
  if (!socketAddress(folder + "/" + className, address)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answered = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, &kPresentRequest, 1, MSG_NOSIGNAL) == 1) {
    pollfd reply{fd, POLLIN, 0};
    char answer = 0;
    answered = ::poll(&reply, 1, timeoutMs) > 0 && ::recv(fd, &answer, 1, 0) == 1 &&
               answer == kPresentAnswer;
  }
  ::close(fd);
  return answered;
}

bool bringRunningInstanceForward(const std::string& className, int timeoutMs) {
  return bringRunningInstanceForwardIn(runtimeFolder(), className, timeoutMs);
}

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::string& name, Outcome& outcome,
                                                    const std::string& folder) {
  outcome = Outcome::unavailable;
  std::string where = folderOrDefault(folder);
  if (where.empty() || name.empty() || name.find('/') != std::string::npos) return nullptr;
  std::string path = where + "/" + name;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) outcome = Outcome::alreadyHeld;
    ::close(fd);
    return nullptr;
  }
  outcome = Outcome::acquired;
  return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() {
  release();
}

void InstanceLock::release() {
  if (fd_ >= 0) {
    ::close(fd_);  // ends the flock
    fd_ = -1;
  }
}

std::unique_ptr<HandOverServer> HandOverServer::start(const std::string& className,
                                                      std::function<void()> present,
                                                      const std::string& folder) {
  std::string where = folderOrDefault(folder);
  if (where.empty() || className.empty() || className.find('/') != std::string::npos)
    return nullptr;
  std::string path = where + "/" + className;
  sockaddr_un address;
  if (!socketAddress(path, address)) return nullptr;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // The caller holds the instance lock, so a socket file left here is a stale one.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(path.c_str());
  mode_t previous = ::umask(0077);
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::umask(previous);
  if (!bound || ::listen(fd, 4) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<HandOverServer>(new HandOverServer(fd, path, std::move(present)));
}

HandOverServer::HandOverServer(int fd, std::string path, std::function<void()> present)
    : fd_(fd), path_(std::move(path)), present_(std::move(present)) {
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) stopPipe_[0] = stopPipe_[1] = -1;
  thread_ = std::thread([this] { serve(); });
}

HandOverServer::~HandOverServer() {
  if (stopPipe_[1] >= 0) {
    char stop = 0;
    [[maybe_unused]] ssize_t written = ::write(stopPipe_[1], &stop, 1);
  }
  if (thread_.joinable()) thread_.join();
  ::unlink(path_.c_str());
  ::close(fd_);
  for (int end : stopPipe_)
    if (end >= 0) ::close(end);
}

void HandOverServer::serve() {
  for (;;) {
    pollfd watch[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    int count = ::poll(watch, stopPipe_[0] >= 0 ? 2 : 1, -1);
    if (count < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watch[1].revents != 0) return;
    if ((watch[0].revents & POLLIN) == 0) continue;
    int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    bool ours = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
                credentials.uid == ::getuid();
    if (ours) {
      // A peer that never writes cannot hold the listener for long.
      pollfd request{peer, POLLIN, 0};
      char asked = 0;
      if (::poll(&request, 1, 1000) > 0 && ::recv(peer, &asked, 1, 0) == 1 &&
          asked == kPresentRequest) {
        if (present_) present_();
        ::send(peer, &kPresentAnswer, 1, MSG_NOSIGNAL);
      }
    }
    ::close(peer);
  }
}

}  // namespace instance
