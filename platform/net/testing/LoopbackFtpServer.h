#pragma once
// Test support: the loopback FTP server of exchange/tests/ftp_server.py (Debian's
// python3-pyftpdlib, names in Windows-1251) on a free port of 127.0.0.1, serving a folder to one
// user; ready when its port accepts (polled), stopped by its PID when the object ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace Utesting {

//! A port of 127.0.0.1 nothing listens on now.
inline int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

inline bool LoopbackPortAccepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

class TLoopbackFtpServer {
 public:
  //! Starts the server of `script` over `root` (its "out" and "in" folders are made); a
  //! `listedName` is added to every name list without a file behind it. Raises when the server
  //! ends or does not accept within 20 seconds.
  TLoopbackFtpServer(const std::string& script, const std::string& root, const std::string& user,
                     const std::string& password, const std::string& listedName = {})
      : Port(FreeLoopbackPort()) {
    const std::string port = std::to_string(Port);
    std::vector<std::string> args{"python3", script,   "--port", port,         "--root",
                                  root,      "--user", user,     "--password", password};
    if (!listedName.empty()) {
      args.push_back("--listed-name");
      args.push_back(listedName);
    }
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv("/usr/bin/python3", argv.data());
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!LoopbackPortAccepts(Port)) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) != 0) {
        pid_ = -1;
        throw std::runtime_error("the FTP server ended");
      }
      if (std::chrono::steady_clock::now() > deadline) {
        Stop();
        throw std::runtime_error("the FTP server did not start");
      }
      poll(nullptr, 0, 20);
    }
  }
  ~TLoopbackFtpServer() { Stop(); }
  TLoopbackFtpServer(const TLoopbackFtpServer&) = delete;
  TLoopbackFtpServer& operator=(const TLoopbackFtpServer&) = delete;

  //! Stops the server (a stopped server refuses connections).
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  const int Port;

 private:
  pid_t pid_ = -1;
};

}  // namespace Utesting
