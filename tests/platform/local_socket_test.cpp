// Local sockets between processes of one user: who may connect, what is served, and that a
// listener cleans up after itself.
#include "platform/local_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>

#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::LocalConnection;
using platform::LocalSocketServer;

// Answers each byte asked with the next letter.
std::unique_ptr<LocalSocketServer> echoNext(const std::string& path, std::atomic<int>& served) {
  // The handler keeps a reference to served, so the counter has to outlive the server. The tests
  // declare it first, which makes it the last to be destroyed.
  return LocalSocketServer::start(path, [&served](LocalConnection& peer) {
    if (auto asked = peer.receiveByte(5000)) {
      // Counted before the answer goes out, so a client that has its answer can rely on the count.
      ++served;
      peer.sendByte(static_cast<char>(*asked + 1));
    }
  });
}

TEST(LocalSocket, ServesEachPeerOfOurUserInTurn) {
  testsupport::TempDir folder;
  std::string path = folder.path() + "/CV_UI_Frame_148";
  EXPECT_FALSE(LocalConnection::connect(path)) << "nobody listens yet";
  std::atomic<int> served{0};
  auto server = echoNext(path, served);
  ASSERT_TRUE(server);
  struct stat info {};
  // stat sees the socket file itself, whose mode decides on Linux who may connect.
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0077, 0u) << "only our user may connect";
  for (char asked : {'a', 'x'}) {
    auto connection = LocalConnection::connect(path);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->sendByte(asked));
    EXPECT_EQ(connection->receiveByte(5000), static_cast<char>(asked + 1));
  }
  // Needs no waiting: both answers have arrived, and each was sent after its count.
  EXPECT_EQ(served.load(), 2);
}

TEST(LocalSocket, ASilentPeerTimesOutAndTheNextIsStillServed) {
  testsupport::TempDir folder;
  std::string path = folder.path() + "/socket";
  std::atomic<int> served{0};
  auto server = LocalSocketServer::start(path, [&served](LocalConnection& peer) {
    // The server waits 200 ms and then gives the peer up. The client below waits 300 ms, so its
    // wait outlasts the server's.
    if (peer.receiveByte(200)) ++served;  // answers nothing
  });
  ASSERT_TRUE(server);
  auto silent = LocalConnection::connect(path);
  ASSERT_TRUE(silent);
  EXPECT_FALSE(silent->receiveByte(300)) << "no answer comes";
  // The silent connection is still open at this point, so the server must have dropped it by
  // itself to get to this one.
  auto next = LocalConnection::connect(path);
  ASSERT_TRUE(next);
  ASSERT_TRUE(next->sendByte('a'));
  EXPECT_FALSE(next->receiveByte(2000)) << "hung up after the request, without an answer";
  // The silent peer never sent a byte and is not counted, which leaves only the second one.
  EXPECT_EQ(served.load(), 1);
}

TEST(LocalSocket, AStaleSocketFileIsReplacedAndTheListenerRemovesItsOwn) {
  testsupport::TempDir folder;
  std::string path = folder.path() + "/stale";
  {
    // What a crashed instance leaves: a bound socket file nobody listens on.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The extra byte copies the terminating zero. The path has to fit into sun_path, which is why
    // the names used here are short.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  // The file is there but nobody listens, so a connection is refused. The existence of the file
  // says nothing about a running server.
  EXPECT_FALSE(LocalConnection::connect(path));
  std::atomic<int> served{0};
  auto server = echoNext(path, served);
  ASSERT_TRUE(server);
  auto connection = LocalConnection::connect(path);
  ASSERT_TRUE(connection);
  connection->sendByte('m');
  EXPECT_EQ(connection->receiveByte(5000), 'n');
  // Destroying the server has to remove the socket file too, or the next start would find a stale
  // one.
  server.reset();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(LocalConnection::connect(path));
}

TEST(LocalSocket, RefusesPathsThatDoNotFitAndPlacesThatAreNotFolders) {
  testsupport::TempDir folder;
  // 200 letters exceed the 108 bytes that sun_path has on Linux. The path must be refused, as a
  // shortened one would name a different socket.
  std::string tooLong = folder.path() + "/" + std::string(200, 'x');
  std::atomic<int> served{0};
  EXPECT_FALSE(echoNext(tooLong, served));
  EXPECT_FALSE(LocalConnection::connect(tooLong));
  // The parent folder does not exist and is not created for the caller; the start simply fails.
  EXPECT_FALSE(echoNext(folder.path() + "/missing/socket", served));
  EXPECT_FALSE(echoNext("", served));
}

}  // namespace
