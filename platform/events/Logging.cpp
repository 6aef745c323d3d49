/*
 * Stamps log records with local time and hands them to an installed sink or, without one, appends
 * them to a per-process file. The level checks come first in the Ulogitf functions, while
 * Ulogging::Log skips them; both paths meet in Emit. One mutex guards the sink and the file
 * writes, and the level and parameter flag are atomics read without it.
 */
#include "platform/events/Logging.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/core/ObjectFactory.h"
#include "platform/core/Text.h"

namespace {

std::atomic<int> gLevel{0};
std::atomic<bool> gShowParams{false};
std::mutex gMutex;
Ulogitf::TLogSink gSink;

std::string Now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  // The calendar fields stop at whole seconds, so the milliseconds come from the epoch count:
  // 1700000000123 gives 123.
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d.%03d", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

// Callers hold gMutex. The file is opened and closed for each line, and a failure to create the
// directory or open the file drops the line silently.
void AppendToFile(const std::string& path, const std::string& line) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::app);
  if (out) out << line << '\n';
}

void Emit(int level, int kind, const std::string& text) {
  std::string line = Now() + " " + std::to_string(level) + " " + std::to_string(kind) + " " + text;
  // The sink runs with this non-recursive mutex held, so it must not log through Emit, write a
  // TFileLog or call SetLogSink.
  std::lock_guard<std::mutex> lock(gMutex);
  if (gSink) {
    gSink(line);
    return;
  }
  AppendToFile(Ulogitf::LogFilePath(), line);
}

bool LooksSecret(const std::string& name) {
  // Matched anywhere in the lowercased name, so new entries must be lowercase; "KeyField" is
  // masked too.
  static const char* const parts[] = {"парол",  "password", "passwd", "pwd",
                                      "secret", "token",    "ключ",   "key",
                                      "crypto", "крипт",    "pin",    "сертификат"};
  std::string folded = Text::LowerCase(name);
  for (const char* p : parts)
    if (folded.find(p) != std::string::npos) return true;
  return false;
}

}  // namespace

namespace Ulogging {
void Log(const std::string& text) {
  Emit(0, 0, text);
}
}  // namespace Ulogging

namespace Ulogitf {

void Log(const std::string& text, int code) {
  if (gLevel.load() > 0) Emit(1, code, text);
}

void LogEvent(const std::string& text, int level, int kind) {
  if (LogLevelEnabled(level)) Emit(level, kind, text);
}

int LayerLogLevel() {
  return gLevel.load();
}
void SetLayerLogLevel(int level) {
  gLevel.store(level);
}
bool LayerLogShowParams() {
  return gShowParams.load();
}
void SetLayerLogShowParams(bool show) {
  gShowParams.store(show);
}

bool LogLevelEnabled(int level) {
  int current = gLevel.load();
  // At level 2, records of level 0 to 2 pass and 3 does not; at level 0 even a level 0 record is
  // refused.
  return current > 0 && current >= level;
}

std::string ParamsToLogText(const Ref<IParamValues>& params) {
  if (!params) return "";
  std::string text;
  for (int i = 0; i < params->Count(); ++i) {
    std::string name = params->Get_Name(i);
    Variant value = params->Get_ValueByIndex(i);
    std::string shown;
    // Tested before the value's type, so a masked value is never turned into text.
    if (LooksSecret(name))
      shown = "***";
    else if (value.IsInterface())
      shown = "(объект)";
    else if (value.IsArray())
      shown = "(массив)";
    else
      shown = VarToStr(value);
    if (!text.empty()) text += ", ";
    text += name + "=" + shown;
  }
  return text;
}

TLogSink SetLogSink(TLogSink sink) {
  // Since Emit calls the sink under this lock, the previous sink is no longer running once this
  // returns.
  std::lock_guard<std::mutex> lock(gMutex);
  TLogSink previous = std::move(gSink);
  gSink = std::move(sink);
  return previous;
}

void InstallObjectFactoryLog() {
  ObjectFactoryLog::SetSink([](const std::string& line) { Ulogging::Log(line); });
}

std::string LogFilePath() {
  std::string base;
  // A variable set to an empty text counts as unset.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/state";
  } else {
    base = std::filesystem::temp_directory_path().string();
  }
  return base + "/quillon/quillon-" + std::to_string(getpid()) + ".log";
}

}  // namespace Ulogitf

TFileLog::TFileLog(std::string path)
    : path_(path.empty() ? Ulogitf::LogFilePath() : std::move(path)) {}

void TFileLog::Write(const std::string& message) {
  // Shares Emit's mutex because both may append to the same file; the sink and the level are not
  // consulted here.
  std::lock_guard<std::mutex> lock(gMutex);
  AppendToFile(path_, Now() + " " + message);
}
