// The layer log: one process log with a line per record. Level 0 (the default) writes only
// Ulogging::Log lines; records of Ulogitf are written once the layer log level allows them.
#pragma once

#include <functional>
#include <string>

#include "platform/core/ParamValues.h"

namespace Ulogging {
//! Writes one log line (always written).
void Log(const std::string& text);
}  // namespace Ulogging

namespace Ulogitf {

//! Receives each written line (time, level, kind or code, text).
using TLogSink = std::function<void(const std::string& line)>;

//! A log record with a code; written when the layer log level is above 0.
void Log(const std::string& text, int code);
//! A log event of a level and kind; written when the layer log level is above 0 and not below
//! `level`.
void LogEvent(const std::string& text, int level, int kind);
//! The process-wide layer log level (0 by default).
int LayerLogLevel();
//! Sets the layer log level.
void SetLayerLogLevel(int level);
//! Whether delegates add their parameter set to their log lines.
bool LayerLogShowParams();
//! Sets whether delegates add their parameter set to their log lines.
void SetLayerLogShowParams(bool show);
//! Whether a record of `level` would be written now (delegates pass "$Платформа.DisableLog"
//! when not).
bool LogLevelEnabled(int level);
//! Text of a parameter set for a log line: "Name=value" items; values of names that look like
//! secrets (passwords, keys, crypto parameters) are masked.
std::string ParamsToLogText(const Ref<IParamValues>& params);
//! Replaces the sink (nil: the process log file). Answers the previous sink.
TLogSink SetLogSink(TLogSink sink);
//! Routes the object registry's notes (a name registered again) into the process log.
void InstallObjectFactoryLog();
//! Path of the process log file: $XDG_STATE_HOME (else ~/.local/state) + "/quillon/quillon-" +
//! process id + ".log".
std::string LogFilePath();

}  // namespace Ulogitf

//! A file log: one line per write, appended to a file.
class TFileLog {
 public:
  //! A log writing to `path` (the process log file when empty).
  explicit TFileLog(std::string path = {});
  //! Appends one message line; failures to write are ignored (a log never breaks its caller).
  void Write(const std::string& message);
  //! The file written to.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
