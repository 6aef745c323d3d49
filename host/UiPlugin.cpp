#include "host/UiPlugin.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "host/HostSession.h"
#include "platform/core/InitializationLibraries.h"
#include "platform/core/SystemPlugins.h"

namespace Uuiplugin {

namespace {

std::atomic<const TUiPlugin*> loaded{nullptr};

const TUiPlugin& LoadNow() {
  return Usystemplugins::Load<TUiPlugin>(FileName, EntryName, Version,
                                         {"библиотеку окон", "Библиотека окон"});
}

}  // namespace

const TUiPlugin& Load() {
  static std::mutex guard;
  {
    std::lock_guard<std::mutex> lock(guard);
    if (!loaded) loaded = &LoadNow();
  }
  // The law-text plug-in, unless the ini names the extensions, then the window modules that
  // plug-ins listed load with the windows (a failure is logged by the loader and leaves the
  // windows working).
  Uhostsession::LoadLawTextPlugin();
  TInitializationLibraries::WindowsLoaded();
  return *loaded;
}

bool Loaded() {
  return loaded != nullptr;
}

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

//! Whether the X server of `display` accepts a connection: asked through the X client library
//! the window system loads anyway, so a wrong display ends in our message, not in Qt's abort.
//! Answers the reason when it does not.
std::string ProbeX(const std::string& display) {
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return {};  // no X client library: the window system reports for itself
  using TConnect = void* (*)(const char*, int*);
  using THasError = int (*)(void*);
  using TDisconnect = void (*)(void*);
  auto connect = reinterpret_cast<TConnect>(dlsym(xcb, "xcb_connect"));
  auto hasError = reinterpret_cast<THasError>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<TDisconnect>(dlsym(xcb, "xcb_disconnect"));
  std::string reason;
  if (connect && hasError && disconnect) {
    void* connection = connect(display.c_str(), nullptr);
    if (!connection || hasError(connection))
      reason = "не удалось подключиться к дисплею \"" + display +
               "\" (DISPLAY): X-сервер не отвечает или не даёт доступа";
    if (connection) disconnect(connection);
  }
  dlclose(xcb);
  return reason;
}

}  // namespace

std::string NoDisplayReason() {
  static const std::string kNoDesktop =
      "нет дисплея: окну нужен сеанс рабочего стола (X11 или Wayland); снимок окна в файл без "
      "экрана: --screenshot ФАЙЛ.png";
  const std::string platform = Environment("QT_QPA_PLATFORM");
  const std::string display = Environment("DISPLAY");
  const std::string wayland = Environment("WAYLAND_DISPLAY");
  // Platforms that draw into memory only: a window there would wait for a user who cannot see it.
  if (platform.starts_with("offscreen") || platform.starts_with("minimal")) return kNoDesktop;
  if (platform.starts_with("wayland")) return wayland.empty() ? kNoDesktop : "";
  if (platform.empty() && !wayland.empty()) return {};
  if (platform.empty() || platform.starts_with("xcb"))
    return display.empty() ? kNoDesktop : ProbeX(display);
  return {};  // another platform the user chose (a VNC server, a frame buffer) shows windows
}

}  // namespace Uuiplugin
