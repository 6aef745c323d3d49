// A TCP relay on the loopback address between a client and the test server, which a test can cut
// and restore: to the client the server is then gone (stopped, the network lost) and back again,
// while the server itself and every other test's connection go on.
#pragma once

#include <memory>
#include <string>
#include <thread>

//! Relays connections from a loopback port of its own to the target port on 127.0.0.1.
class TLoopbackProxy {
 public:
  //! Starts listening on a free loopback port; connections go on to targetPort.
  explicit TLoopbackProxy(int targetPort);
  ~TLoopbackProxy();
  TLoopbackProxy(const TLoopbackProxy&) = delete;
  TLoopbackProxy& operator=(const TLoopbackProxy&) = delete;

  //! The port clients connect to.
  int Port() const { return port_; }
  //! Closes every relayed connection and stops listening: the server is unreachable.
  void Cut();
  //! Listens again on the same port.
  void Restore();

 private:
  void Loop();
  void Command(char command);
  int OpenListener();

  int targetPort_;
  int port_ = 0;
  int wake_[2] = {-1, -1};  // commands to the relay thread
  int ack_[2] = {-1, -1};   // its answers
  int listener_ = -1;
  std::thread thread_;
};

//! The port of a server name "host/port" (3050 without one).
int ServerPort(const std::string& server);
