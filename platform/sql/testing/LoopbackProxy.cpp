/*
 * Relays TCP bytes both ways between loopback clients and a target port, from one background
 * thread that runs a poll loop over a command pipe, the listener and the connected pairs. The
 * constructor opens the pipes and the listener, learns the port and only then starts the thread.
 * From then on other threads send one-letter commands and wait for the answer, so the sockets are
 * touched by the relay thread alone. Port() keeps its value through a cut, because reopening binds
 * the same number.
 */
#include "platform/sql/testing/LoopbackProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

//! Writes all of a buffer; false when the peer is gone.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a vanished peer an error return; without it SIGPIPE would end the whole
    // test process. send may take only part of the buffer, hence the loop.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int ServerPort(const std::string& server) {
  // "localhost/3051" gives 3051; std::stoi raises when no number follows the slash.
  const auto slash = server.find('/');
  return slash == std::string::npos ? 3050 : std::stoi(server.substr(slash + 1));
}

TLoopbackProxy::TLoopbackProxy(int targetPort) : targetPort_(targetPort) {
  if (::pipe(wake_) != 0 || ::pipe(ack_) != 0) throw std::runtime_error("pipe");
  listener_ = OpenListener();
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = ntohs(bound.sin_port);
  thread_ = std::thread([this] { Loop(); });
}

TLoopbackProxy::~TLoopbackProxy() {
  // The thread closes its sockets, answers and returns. The pipes are closed only after the join,
  // since the thread uses them until then.
  Command('q');
  thread_.join();
  for (int fd : {wake_[0], wake_[1], ack_[0], ack_[1]}) ::close(fd);
}

int TLoopbackProxy::OpenListener() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // port_ is 0 on the first call, so the system picks a free port; later calls bind the port kept
  // from then.
  const sockaddr_in address = Loopback(port_);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0) {
    // The error text is taken before close, which may overwrite errno.
    const std::string error = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("loopback relay: " + error);
  }
  return fd;
}

// Blocks until the relay thread has carried out the command, so a cut or restore is complete when
// the caller goes on.
void TLoopbackProxy::Command(char command) {
  if (::write(wake_[1], &command, 1) != 1) throw std::runtime_error("loopback relay: command");
  char answer = 0;
  if (::read(ack_[0], &answer, 1) != 1) throw std::runtime_error("loopback relay: answer");
}

void TLoopbackProxy::Cut() {
  Command('c');
}

void TLoopbackProxy::Restore() {
  Command('r');
}

void TLoopbackProxy::Loop() {
  struct TPair {
    int client;
    int server;
  };
  std::vector<TPair> pairs;
  auto closeAll = [&] {
    for (const TPair& p : pairs) {
      ::shutdown(p.client, SHUT_RDWR);
      ::close(p.client);
      ::close(p.server);
    }
    pairs.clear();
  };
  for (;;) {
    // Order matters to the index arithmetic below: the command pipe, the listener if open, then
    // client and server of each pair from index `first`.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
    if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
    const size_t first = fds.size();
    for (const TPair& p : pairs) {
      fds.push_back({p.client, POLLIN, 0});
      fds.push_back({p.server, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) {
      char command = 0;
      if (::read(wake_[0], &command, 1) != 1) command = 'q';
      if (command == 'q' || command == 'c') {
        closeAll();
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
      } else if (command == 'r' && listener_ < 0) {
        listener_ = OpenListener();
      }
      const char done = 1;
      if (::write(ack_[1], &done, 1) != 1 || command == 'q') return;
      // The pairs and the listener may have changed, so the polled list is stale and is built
      // anew.
      continue;
    }
    if (listener_ >= 0 && (fds[1].revents & POLLIN)) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in target = Loopback(targetPort_);
        if (::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
          pairs.push_back({client, server});
        } else {
          ::close(server);
          ::close(client);
        }
      }
      // A new pair has no entry in fds yet; going on to the pair loop would index past its end.
      continue;
    }
    std::vector<size_t> ended;
    for (size_t i = 0; i < pairs.size(); ++i) {
      for (int side = 0; side < 2; ++side) {
        const pollfd& f = fds[first + 2 * i + side];
        // Hang-ups and errors are let through too, so that recv reports them and the pair is
        // ended.
        if (!(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const int from = side == 0 ? pairs[i].client : pairs[i].server;
        const int to = side == 0 ? pairs[i].server : pairs[i].client;
        char buffer[65536];
        const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n <= 0 || !WriteAll(to, buffer, static_cast<size_t>(n))) {
          ended.push_back(i);
          break;
        }
      }
    }
    // Indices were gathered in ascending order, one per pair at most; erasing from the back keeps
    // the remaining ones valid. With 1 and 3 ended, erasing 1 first would shift pair 3 to 2.
    for (auto it = ended.rbegin(); it != ended.rend(); ++it) {
      ::close(pairs[*it].client);
      ::close(pairs[*it].server);
      pairs.erase(pairs.begin() + static_cast<long>(*it));
    }
  }
  closeAll();
}
