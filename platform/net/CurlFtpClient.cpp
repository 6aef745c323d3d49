// The FTP client over libcurl: the plug-in libquillon_net.so. One easy handle per client keeps
// one connection for every operation of a run. Active mode ("PORT -"), binary transfers, no
// retries. The server's replies are gathered from the debug callback's incoming header lines
// only, so the login's "PASS" line (outgoing) never reaches them.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/core/Text.h"
#include "platform/net/FtpClient.h"

namespace Unet {
namespace {

namespace fs = std::filesystem;

void InitCurl() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

class TCurlFtpClient final : public IFtpClient {
 public:
  TCurlFtpClient() {
    InitCurl();
    curl_ = curl_easy_init();
  }
  ~TCurlFtpClient() override {
    if (curl_) curl_easy_cleanup(curl_);
  }
  TCurlFtpClient(const TCurlFtpClient&) = delete;
  TCurlFtpClient& operator=(const TCurlFtpClient&) = delete;

  bool Connect(const TFtpConnection& connection) override {
    connection_ = connection;
    // The login travels as Windows-1251 bytes too.
    user_ = Text::Utf8ToCp1251(connection.User, true);
    password_ = Text::Utf8ToCp1251(connection.Password, true);
    Reset();
    curl_easy_setopt(curl_, CURLOPT_URL, FolderUrl("/").c_str());
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    return Perform();
  }

  bool Put(const std::string& localPath, const std::string& remoteFolder,
           const std::string& remoteName) override {
    Reset();
    FILE* file = std::fopen(localPath.c_str(), "rb");
    if (!file) {
      lastError_ = "Не удалось открыть файл " + localPath;
      return false;
    }
    std::error_code ec;
    const auto size = fs::file_size(localPath, ec);
    curl_easy_setopt(curl_, CURLOPT_URL, FileUrl(remoteFolder, remoteName).c_str());
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_, CURLOPT_READDATA, file);
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, &ReadFile);
    if (!ec) curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    const bool ok = Perform();
    std::fclose(file);
    return ok;
  }

  std::optional<std::vector<std::string>> List(const std::string& remoteFolder,
                                               const std::string& mask) override {
    Reset();
    std::string body;
    curl_easy_setopt(curl_, CURLOPT_URL, FolderUrl(remoteFolder).c_str());
    curl_easy_setopt(curl_, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &AppendText);
    if (!Perform()) return std::nullopt;
    std::vector<std::string> names;
    size_t start = 0;
    while (start < body.size()) {
      size_t end = body.find('\n', start);
      if (end == std::string::npos) end = body.size();
      std::string line = body.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      start = end + 1;
      if (line.empty()) continue;
      std::string name = Text::Cp1251ToUtf8(line, true);
      if (MatchesMask(name, mask)) names.push_back(std::move(name));
    }
    return names;
  }

  bool Get(const std::string& remoteFolder, const std::string& remoteName,
           const std::string& localFolder) override {
    Reset();
    if (!IsSafeRemoteName(remoteName)) {
      lastError_ = "недопустимое имя файла";
      return false;
    }
    const fs::path target = fs::path(localFolder) / remoteName;
    std::string temp = (fs::path(localFolder) / ".ftp-XXXXXX").string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
      lastError_ = "Не удалось создать файл в папке " + localFolder;
      return false;
    }
    FILE* file = fdopen(fd, "wb");
    if (!file) {
      ::close(fd);
      ::unlink(temp.c_str());
      lastError_ = "Не удалось создать файл в папке " + localFolder;
      return false;
    }
    curl_easy_setopt(curl_, CURLOPT_URL, FileUrl(remoteFolder, remoteName).c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, file);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &WriteFile);
    bool ok = Perform();
    if (std::fclose(file) != 0) ok = false;
    std::error_code ec;
    if (ok) {
      fs::rename(temp, target, ec);
      if (ec) {
        ok = false;
        lastError_ = ec.message();
      }
    }
    if (!ok) fs::remove(temp, ec);
    return ok;
  }

  bool Delete(const std::string& remoteFolder, const std::string& remoteName) override {
    Reset();
    if (!IsSafeRemoteName(remoteName)) {
      lastError_ = "недопустимое имя файла";
      return false;
    }
    // The folder is entered first; the command runs in it after the (empty) transfer.
    curl_slist* commands =
        curl_slist_append(nullptr, ("DELE " + Text::Utf8ToCp1251(remoteName, true)).c_str());
    curl_easy_setopt(curl_, CURLOPT_URL, FolderUrl(remoteFolder).c_str());
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl_, CURLOPT_POSTQUOTE, commands);
    const bool ok = Perform();
    curl_easy_setopt(curl_, CURLOPT_POSTQUOTE, nullptr);
    curl_slist_free_all(commands);
    return ok;
  }

  std::string LastResponse() const override { return lastResponse_; }
  std::string LastError() const override { return lastError_; }

 private:
  //! Every operation starts from the connection's options alone (the connection is kept).
  void Reset() {
    lastResponse_.clear();
    lastError_.clear();
    errorBuffer_[0] = '\0';
    if (!curl_) return;
    curl_easy_reset(curl_);
    curl_easy_setopt(curl_, CURLOPT_USERNAME, user_.c_str());
    curl_easy_setopt(curl_, CURLOPT_PASSWORD, password_.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl_, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(curl_, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    const long timeout = connection_.TimeoutSeconds > 0 ? connection_.TimeoutSeconds : 60;
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(curl_, CURLOPT_ACCEPTTIMEOUT_MS, timeout * 1000);
    curl_easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(curl_, CURLOPT_DEBUGFUNCTION, &Debug);
    curl_easy_setopt(curl_, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(curl_, CURLOPT_VERBOSE, 1L);
  }

  bool Perform() {
    if (!curl_) {
      lastError_ = "Не удалось создать соединение";
      return false;
    }
    const CURLcode rc = curl_easy_perform(curl_);
    if (rc == CURLE_OK) return true;
    lastError_ = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(rc);
    return false;
  }

  std::string Base() const {
    return "ftp://" + connection_.Host + ":" + std::to_string(connection_.Port);
  }

  std::string Escape(const std::string& utf8) const {
    const std::string bytes = Text::Utf8ToCp1251(utf8, true);
    char* escaped = curl_easy_escape(curl_, bytes.data(), static_cast<int>(bytes.size()));
    std::string out = escaped ? escaped : "";
    curl_free(escaped);
    return out;
  }

  //! The folder's URL ending in "/"; a folder starting with "/" is taken from the server's root
  //! ("%2F"), any other from the login folder.
  std::string FolderUrl(const std::string& folder) const {
    std::string url = Base() + "/";
    if (!folder.empty() && folder.front() == '/') url += "%2F";
    size_t start = 0;
    while (start <= folder.size()) {
      size_t end = folder.find('/', start);
      if (end == std::string::npos) end = folder.size();
      const std::string part = folder.substr(start, end - start);
      if (!part.empty()) url += Escape(part) + "/";
      start = end + 1;
    }
    return url;
  }

  std::string FileUrl(const std::string& folder, const std::string& name) const {
    return FolderUrl(folder) + Escape(name);
  }

  static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    if (type != CURLINFO_HEADER_IN) return 0;
    auto* client = static_cast<TCurlFtpClient*>(self);
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    client->lastResponse_ = Text::Cp1251ToUtf8(line, true);
    return 0;
  }

  static size_t AppendText(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
  }
  static size_t WriteFile(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
  }
  static size_t ReadFile(char* data, size_t size, size_t count, void* file) {
    return std::fread(data, size, count, static_cast<FILE*>(file)) * size;
  }

  CURL* curl_ = nullptr;
  TFtpConnection connection_;
  std::string user_;
  std::string password_;
  std::string lastResponse_;
  std::string lastError_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
};

std::unique_ptr<IFtpClient> Make() {
  return std::make_unique<TCurlFtpClient>();
}

const TNetModule kNetModule{kModuleVersion, &Make};

}  // namespace
}  // namespace Unet

extern "C" __attribute__((visibility("default"))) const Unet::TNetModule* QuillonNetModule() {
  return &Unet::kNetModule;
}
