// SIGTERM and SIGINT while a window command runs: the process ends cleanly, as when the user
// closes the window without saving. The signal only marks itself and wakes the event loop
// through a pipe; the loop then ends every event loop running (modal ones too), nothing pending
// is saved or asked about, the forms are finished and the database connection released by the
// command's own unwinding, and the program exits 128 + the signal's number.
#pragma once

#include <memory>

class QSocketNotifier;

namespace Uendingsignals {

//! Catches the two signals while it lives (an application must exist); the handlers of before
//! are put back when it ends.
class TScope {
 public:
  TScope();
  ~TScope();
  TScope(const TScope&) = delete;
  TScope& operator=(const TScope&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
  bool installed_ = false;
};

//! The signal that is ending the process (0: none).
int Received();
//! The exit code it asks for (128 + its number; 0: none).
int ExitCode();

}  // namespace Uendingsignals
