// Tests that read the log: every line written while a capture lives, at the level it asks for.
#pragma once

#include <string>
#include <vector>

#include "platform/events/Logging.h"

//! Collects every log line written while it lives (at `level`, with parameters shown), then puts
//! the sink, the level and the parameter switch back as they were.
class TLogCapture {
 public:
  explicit TLogCapture(int level = 9)
      : level_(Ulogitf::LayerLogLevel()), params_(Ulogitf::LayerLogShowParams()) {
    Ulogitf::SetLayerLogLevel(level);
    Ulogitf::SetLayerLogShowParams(true);
    previous_ = Ulogitf::SetLogSink([this](const std::string& line) { Lines.push_back(line); });
  }
  ~TLogCapture() {
    Ulogitf::SetLogSink(previous_);
    Ulogitf::SetLayerLogLevel(level_);
    Ulogitf::SetLayerLogShowParams(params_);
  }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  std::vector<std::string> Lines;

 private:
  int level_;
  bool params_;
  Ulogitf::TLogSink previous_;
};
