// Another process of a test over the same database (a second workplace): a worker program run
// with arguments, one command a line on its standard input, one answer a line on its standard
// output. The tests of many users on one database drive such workers.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

//! A worker process; "quit" is sent when it goes, and the process is killed if it does not end.
class TWorkerProcess {
 public:
  TWorkerProcess(const std::string& program, const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~TWorkerProcess() {
    if (pid_ > 0) {
      Send("quit");
      int status = 0;
      for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(50000);
      if (waitpid(pid_, &status, WNOHANG) == 0) Kill();
    }
    close(to_);
    close(from_);
  }
  TWorkerProcess(const TWorkerProcess&) = delete;
  TWorkerProcess& operator=(const TWorkerProcess&) = delete;

  //! Sends a command without waiting for its answer.
  void Send(const std::string& command) {
    const std::string line = command + "\n";
    if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return;
  }
  //! The next answer (a line); "timeout" after `milliseconds`, "eof" when the worker ended.
  std::string Answer(int milliseconds = 120000) {
    for (;;) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd f{from_, POLLIN, 0};
      if (poll(&f, 1, milliseconds) <= 0) return "timeout";
      char chunk[4096];
      const ssize_t n = read(from_, chunk, sizeof chunk);
      if (n <= 0) return "eof";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  //! Whether an answer (or the worker's end) is there to be read, without waiting for one.
  bool HasAnswer() {
    if (buffer_.find('\n') != std::string::npos) return true;
    pollfd f{from_, POLLIN, 0};
    return poll(&f, 1, 0) > 0;
  }
  //! Sends a command and answers its answer.
  std::string Ask(const std::string& command) {
    Send(command);
    return Answer();
  }
  //! Kills the process at once (as a crash or the task manager would) and waits for its end.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};
