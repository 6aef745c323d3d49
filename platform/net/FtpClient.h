// The FTP client of the exchange: connect, put, list, get and delete over one connection. The
// client itself lives in the plug-in libquillon_net.so (only it links libcurl), loaded at the
// first MakeFtpClient, so no other command maps libcurl. Names are UTF-8 here; the client sends
// them to the server as Windows-1251 bytes, as the other installations' clients write them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Unet {

struct TFtpConnection {
  std::string Host;
  int Port = 21;
  std::string User;
  //! Sent in the login only: never logged, never part of a response text or a message.
  std::string Password;
  //! Connect and transfer timeout, seconds.
  int TimeoutSeconds = 60;
};

//! One FTP session. Each operation answers whether it succeeded; on failure LastResponse() is
//! the server's last reply (the incoming lines of the last command) and LastError() the
//! client's own reason (a refused connection, a timeout), either of which may be empty.
class IFtpClient {
 public:
  virtual ~IFtpClient() = default;
  //! Logs in (active mode, binary transfers, no retries).
  virtual bool Connect(const TFtpConnection& connection) = 0;
  //! Puts the local file as `remoteFolder` + `remoteName`.
  virtual bool Put(const std::string& localPath, const std::string& remoteFolder,
                   const std::string& remoteName) = 0;
  //! The names of a folder (NLST) matching `mask` (MatchesMask); nullopt when the list failed.
  virtual std::optional<std::vector<std::string>> List(const std::string& remoteFolder,
                                                       const std::string& mask) = 0;
  //! Fetches `remoteFolder` + `remoteName` into `localFolder` under the same name. The file is
  //! written beside it under a temporary name and renamed when the transfer succeeded, so a
  //! failed transfer leaves no file under the listed name. A name that could leave the folder
  //! (IsSafeRemoteName false) is refused before anything is sent.
  virtual bool Get(const std::string& remoteFolder, const std::string& remoteName,
                   const std::string& localFolder) = 0;
  virtual bool Delete(const std::string& remoteFolder, const std::string& remoteName) = 0;
  virtual std::string LastResponse() const = 0;
  virtual std::string LastError() const = 0;
};

//! A new client; loads libquillon_net.so on the first call. Raises EBaseException naming the
//! plug-in when it cannot be loaded.
std::unique_ptr<IFtpClient> MakeFtpClient();

//! The Windows wildcard rules: "*" any run, "?" one character, letter case ignored (Cyrillic
//! too). An empty mask matches nothing.
bool MatchesMask(std::string_view name, std::string_view mask);

//! A name a server listed may be written in a local folder: not empty, not "." or "..", no "/",
//! "\" or control characters (a CR or LF would end the command it travels in).
bool IsSafeRemoteName(std::string_view name);

// ---- The plug-in ---------------------------------------------------------------------------

inline constexpr const char* kModuleFile = "libquillon_net.so";
inline constexpr const char* kModuleEntry = "QuillonNetModule";
inline constexpr int kModuleVersion = 1;

struct TNetModule {
  int Version;
  std::unique_ptr<IFtpClient> (*MakeFtpClient)();
};

}  // namespace Unet
