// The clock of the user interface's timed work (the split panel's animation): milliseconds of a
// steady clock, replaceable by a test's clock.
#pragma once

#include <chrono>

#include "platform/core/Interface.h"

class IClock : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6F0C2B8E-3D41-4A57-9E6B-2C8D1F4A7E30}");
  //! Milliseconds since a fixed point of this clock.
  virtual double NowMs() = 0;
};

//! The steady clock of the process.
class TSteadyClock : public TInterfacedObject, public virtual IClock {
 public:
  double NowMs() override {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};
