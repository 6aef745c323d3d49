#include "host/ui/EndingSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>

namespace Uendingsignals {

namespace {

std::atomic<int> received{0};
int wakeUp[2] = {-1, -1};
struct sigaction previousTerm {
}, previousInt{};

void OnSignal(int signal) {
  received = signal;
  const char byte = 1;
  // Only what is safe in a handler: a write to the pipe the event loop watches.
  [[maybe_unused]] const ssize_t written = write(wakeUp[1], &byte, 1);
}

}  // namespace

TScope::TScope() {
  if (wakeUp[0] < 0 && pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, &previousTerm);
  sigaction(SIGINT, &action, &previousInt);
  installed_ = true;
  notifier_ = std::make_unique<QSocketNotifier>(wakeUp[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
    char buffer[16];
    while (read(wakeUp[0], buffer, sizeof buffer) > 0) {
    }
    // Every running loop ends, modal ones included; later ones return at once.
    QCoreApplication::exit(ExitCode());
  });
}

TScope::~TScope() {
  notifier_.reset();
  if (!installed_) return;
  sigaction(SIGTERM, &previousTerm, nullptr);
  sigaction(SIGINT, &previousInt, nullptr);
}

int Received() {
  return received;
}

int ExitCode() {
  const int signal = received;
  return signal ? 128 + signal : 0;
}

}  // namespace Uendingsignals
