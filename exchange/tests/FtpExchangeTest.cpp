// The FTP exchange against a loopback server (exchange/tests/ftp_server.py) that also lists a
// name "../x.xml" with no file behind it: the base name, the upload's messages, the download's
// report lines and status, the guarded emptying of the local folder and the names to import.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "exchange/controllers/FtpExchange.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/core/testing/ScratchFolder.h"
#include "platform/net/FtpClient.h"
#include "platform/net/testing/LoopbackFtpServer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

const char* kPassword = "demo-Секрет-7";
// A fixed date keeps the expected names constant: %DATE% becomes 2024-03-05.
constexpr year_month_day kDate{year(2024), month(3), day(5)};

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One server runs for the whole suite over root_, while each test has its own local folder and two
// remote ones. Tests put files to download straight into root_ and look there for uploads, without
// going through FTP. They change settings_ and then call the exchange functions, whose download
// results arrive in params_.
class FtpExchangeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = Utesting::ScratchPath("ftp-exchange-root");
    fs::create_directories(root_);
    server_ = std::make_unique<Utesting::TLoopbackFtpServer>(
        QUILLON_FTP_SERVER_SCRIPT, root_.string(), "demo", kPassword, "../x.xml");
  }
  // The server is released with the suite, not left to the destruction of static objects at
  // program exit.
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    // root_ outlives a single test, so numbered folders keep one test's remote files out of the
    // next one's listing. The third test, for example, uses /in3/ and /in3b/.
    static int counter = 0;
    const std::string n = std::to_string(++counter);
    local_ = Utesting::ScratchPath("case-" + n);
    fs::create_directories(local_ / "out");
    fs::create_directories(local_ / "in");
    remoteIn_ = "/in" + n + "/";
    remoteIn2_ = "/in" + n + "b/";
    fs::create_directories(root_ / ("in" + n));
    fs::create_directories(root_ / ("in" + n + "b"));
    settings_.Host = "127.0.0.1";
    // The port is known only once the server runs, so it is read from the server object.
    settings_.Port = server_->Port;
    settings_.User = "demo";
    settings_.Password = kPassword;
    settings_.TimeoutSeconds = 10;
    settings_.Region = "12";
    // The two placeholders differ in case on purpose: both must be replaced.
    settings_.FileNamePattern = "plan_%DATE%_%Region%";
    settings_.LocalExportFolder = (local_ / "out").string() + "/";
    settings_.RemoteExportFolder = "/out/";
    // Several import folders are given as one comma-separated text and are handled in that order.
    settings_.RemoteImportFolders = remoteIn_ + "," + remoteIn2_;
    settings_.LocalImportFolder = (local_ / "in").string() + "/";
    settings_.ImportMask = "*.xml";
    params_ = Ref<IParamValues>(MakeRef<TParamValues>());
  }

  // The leading slash is cut because appending an absolute path to root_ would discard root_ and
  // point at the real file system root.
  fs::path RemoteIn() const { return root_ / remoteIn_.substr(1); }

  std::string Result() {
    // A result that was never written reads as an empty text here. Tests that must tell the two
    // apart ask params_ with Exists.
    return params_->Exists("Результат") ? params_->Get_AsString("Результат") : "";
  }

  void RunDownload() {
    // Each download gets a new client, but params_ stays the same object. A test that runs several
    // downloads replaces params_ first, so that lines and status of the previous run do not mix
    // in.
    auto client = Unet::MakeFtpClient();
    Uftpexchange::Download(settings_, params_, *client);
  }

  static inline fs::path root_;
  static inline std::unique_ptr<Utesting::TLoopbackFtpServer> server_;
  fs::path local_;
  std::string remoteIn_, remoteIn2_;
  Uftpexchange::TFtpSettings settings_;
  Ref<IParamValues> params_;
};

TEST_F(FtpExchangeTest, BaseNameReplacesDateAndRegionIgnoringCase) {
  EXPECT_EQ(Uftpexchange::BaseName(settings_, kDate), "plan_2024-03-05_12");
  // A placeholder may occur more than once and in any case; the text between placeholders is kept.
  settings_.FileNamePattern = "%region%-%Date%-%REGION%";
  EXPECT_EQ(Uftpexchange::BaseName(settings_, kDate), "12-2024-03-05-12");
}

TEST_F(FtpExchangeTest, UploadSendsTheExportFileAndSaysSoOnlyWhenItIsThere) {
  auto client = Unet::MakeFtpClient();
  // Not saved under today's name: our message, nothing sent.
  EXPECT_EQ(
      Uftpexchange::Upload(settings_, "", kDate, *client),
      "Файл для закачки не найден: " + settings_.LocalExportFolder + "plan_2024-03-05_12-.xml");

  WriteAll(local_ / "out" / "plan_2024-03-05_12-.xml", "<Документы/>");
  EXPECT_EQ(Uftpexchange::Upload(settings_, "", kDate, *client), "Файл закачали на сервер");
  EXPECT_EQ(ReadAll(root_ / "out" / "plan_2024-03-05_12-.xml"), "<Документы/>");

  // The second argument of Upload goes between the dash and the extension. When it is empty, as
  // above, the name ends in "-.xml".
  WriteAll(local_ / "out" / "plan_2024-03-05_12-Демо.Документы.xml", "<Д/>");
  EXPECT_EQ(Uftpexchange::Upload(settings_, "Демо.Документы", kDate, *client),
            "Файл закачали на сервер");
  EXPECT_TRUE(fs::exists(root_ / "out" / "plan_2024-03-05_12-Демо.Документы.xml"));

  // A file named from the additional parameters is sent instead.
  settings_.AskExportParameters = true;
  // With AskExportParameters set, this name is used as it stands instead of the built one, still
  // inside LocalExportFolder. The file plan_2024-03-05_12-.xml is also there, so the content check
  // shows which of them was sent.
  settings_.CurrentExportFile = "plan_2024-03-05_12К7.xml";
  WriteAll(local_ / "out" / settings_.CurrentExportFile, "<К/>");
  EXPECT_EQ(Uftpexchange::Upload(settings_, "", kDate, *client), "Файл закачали на сервер");
  EXPECT_EQ(ReadAll(root_ / "out" / settings_.CurrentExportFile), "<К/>");
}

TEST_F(FtpExchangeTest, FailedUploadsShowTheReasonAndNeverThePassword) {
  WriteAll(local_ / "out" / "plan_2024-03-05_12-.xml", "x");
  auto client = Unet::MakeFtpClient();
  settings_.Password = "wrong-Пароль";
  const std::string refused = Uftpexchange::Upload(settings_, "", kDate, *client);
  // rfind with position 0 can match only at the start, so a result of 0 means the message begins
  // with this text. 530 is the FTP reply for a refused login, shown right after the heading.
  EXPECT_EQ(refused.rfind("Ошибка при закачке файла \r\n530", 0), 0u) << refused;
  EXPECT_EQ(refused.find("wrong-Пароль"), std::string::npos);

  // The right password is put back so that the remote folder is the only cause of the next
  // failure.
  settings_.Password = kPassword;
  settings_.RemoteExportFolder = "/нет-такой/";
  const std::string missing = Uftpexchange::Upload(settings_, "", kDate, *client);
  EXPECT_EQ(missing.rfind("Ошибка при закачке файла \r\n", 0), 0u) << missing;

  // A port with no server behind it makes the connection itself fail, so no server reply exists to
  // be quoted.
  settings_.Port = Utesting::FreeLoopbackPort();
  const std::string stopped = Uftpexchange::Upload(settings_, "", kDate, *client);
  EXPECT_EQ(stopped.rfind("Ошибка при закачке файла \r\n", 0), 0u);
  // The heading alone is not enough: some reason must follow it.
  EXPECT_GT(stopped.size(), std::string("Ошибка при закачке файла \r\n").size()) << stopped;
}

TEST_F(FtpExchangeTest, DownloadReportsEachFileAndKeepsLinesOfEarlierFolders) {
  WriteAll(RemoteIn() / "a.xml", "A");
  WriteAll(RemoteIn() / "Б.XML", "B");
  WriteAll(RemoteIn() / "skip.txt", "S");
  settings_.DeleteRemoteFiles = true;
  // The question mark stands for one character, not one byte: "Б" takes two bytes in UTF-8 and
  // still matches. The extension is compared ignoring case, so "Б.XML" is taken too.
  settings_.ImportMask = "?.xml";  // not the listed "../x.xml"
  RunDownload();
  const std::string local = settings_.LocalImportFolder;
  const std::string result = Result();
  EXPECT_NE(result.find("Файл " + local + "a.xml успешно закачан\n\r"), std::string::npos);
  EXPECT_NE(result.find("Файл " + local + "Б.XML успешно закачан\n\r"), std::string::npos);
  // The second folder has nothing: its line is added after the first folder's.
  EXPECT_EQ(result.substr(result.size() - std::string("Не найдены файлы на сервере\n\r").size()),
            "Не найдены файлы на сервере\n\r");
  // A folder without matching files is no failure: the second one brought nothing, and the status
  // is still 1.
  EXPECT_EQ(params_->Get_AsInteger("Статус"), 1);
  EXPECT_EQ(ReadAll(local_ / "in" / "Б.XML"), "B");
  // Exactly the fetched files left the server.
  EXPECT_FALSE(fs::exists(RemoteIn() / "a.xml"));
  EXPECT_FALSE(fs::exists(RemoteIn() / "Б.XML"));
  EXPECT_TRUE(fs::exists(RemoteIn() / "skip.txt"));
  // No temporary file is left beside them.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(local_ / "in")) names.push_back(e.path().filename());
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.xml", "Б.XML"}));
}

TEST_F(FtpExchangeTest, DownloadStatusIsZeroWhenNothingCameAndOneWhenAllDid) {
  // Only the listed "../x.xml" matches: it is refused with one failure line, status 0, and
  // nothing lands outside the folder.
  settings_.RemoteImportFolders = remoteIn_;
  // The mask is still "*.xml" from SetUp, and it matches the listed "../x.xml".
  RunDownload();
  EXPECT_EQ(params_->Get_AsInteger("Статус"), 0);
  EXPECT_EQ(Result().rfind("Не удалось скачать файл " + remoteIn_ + "../x.xml: ", 0), 0u);
  // The first line end is also the last two characters, so the result holds exactly one line.
  EXPECT_EQ(Result().find("\n\r"), Result().size() - 2);
  // This is where "../x.xml" would land if it were joined to the local import folder.
  EXPECT_FALSE(fs::exists(local_ / "x.xml"));
  EXPECT_TRUE(fs::is_empty(local_ / "in"));

  // A fetched file after a failed one: some came, status 2.
  params_ = Ref<IParamValues>(MakeRef<TParamValues>());
  WriteAll(RemoteIn() / "y.xml", "Y");
  settings_.ImportMask = "*.xml";
  RunDownload();
  EXPECT_EQ(params_->Get_AsInteger("Статус"), 2);
  EXPECT_EQ(ReadAll(local_ / "in" / "y.xml"), "Y");

  params_ = Ref<IParamValues>(MakeRef<TParamValues>());
  fs::remove(local_ / "in" / "y.xml");
  WriteAll(RemoteIn() / "plan.xml", "P");
  // This mask leaves out both y.xml, still on the server, and "../x.xml". One file is tried and
  // one arrives, which gives status 1 and a single line.
  settings_.ImportMask = "plan*.xml";
  RunDownload();
  EXPECT_EQ(params_->Get_AsInteger("Статус"), 1);
  EXPECT_EQ(Result(), "Файл " + settings_.LocalImportFolder + "plan.xml успешно закачан\n\r");
}

TEST_F(FtpExchangeTest, EmptyMaskDownloadsNothingAndWritesNothing) {
  WriteAll(RemoteIn() / "a.xml", "A");
  settings_.ImportMask = "";
  RunDownload();
  EXPECT_FALSE(params_->Exists("Результат"));
  // An empty mask ends the download before a status is set, so a caller finds no value at all, not
  // a zero.
  EXPECT_FALSE(params_->Exists("Статус"));
  EXPECT_TRUE(fs::is_empty(local_ / "in"));
}

TEST_F(FtpExchangeTest, LocalFolderIsEmptiedOnlyWhenItIsAbsoluteAndNotRootOrHome) {
  WriteAll(local_ / "in" / "sentinel.xml", "keep");
  settings_.DeleteLocalFiles = true;
  // The empty mask stops the fetching but not the emptying, which runs before it. The result
  // therefore holds only what the emptying reports.
  settings_.ImportMask = "";
  // The refused values are an empty path, the root, a relative path and an absolute path that does
  // not exist. Each must be reported with the value as given.
  for (const std::string& bad : {std::string(""), std::string("/"), std::string("ftp/in/"),
                                (local_ / "missing").string() + "/"}) {
    params_ = Ref<IParamValues>(MakeRef<TParamValues>());
    settings_.LocalImportFolder = bad;
    RunDownload();
    EXPECT_EQ(Result(), "Папка загрузки задана неверно: " + bad + "\n\r") << bad;
  }
  EXPECT_EQ(ReadAll(local_ / "in" / "sentinel.xml"), "keep");
  // HOME may be unset in a test environment, and the check is then skipped. Only the predicate is
  // called, so the real home folder is never passed to a download that deletes.
  if (const char* home = std::getenv("HOME")) EXPECT_FALSE(Uftpexchange::IsFolderToEmpty(home));

  // A valid folder: its files and links go, a subfolder and a link's target stay.
  fs::create_directories(local_ / "in" / "sub");
  WriteAll(local_ / "target.xml", "t");
  // The target lies outside the emptied folder, so its content shows whether the link itself or
  // the file behind it was deleted.
  fs::create_symlink(local_ / "target.xml", local_ / "in" / "link.xml");
  settings_.LocalImportFolder = (local_ / "in").string() + "/";
  params_ = Ref<IParamValues>(MakeRef<TParamValues>());
  RunDownload();
  EXPECT_FALSE(fs::exists(local_ / "in" / "sentinel.xml"));
  EXPECT_FALSE(fs::is_symlink(local_ / "in" / "link.xml"));
  EXPECT_TRUE(fs::is_directory(local_ / "in" / "sub"));
  EXPECT_EQ(ReadAll(local_ / "target.xml"), "t");
}

TEST_F(FtpExchangeTest, NamesToImportListTheXmlFilesOfTheFolder) {
  const std::string folder = (local_ / "in").string() + "/";
  WriteAll(local_ / "in" / "notes.txt", "n");
  EXPECT_EQ(Uftpexchange::NamesToImport(folder), "");
  WriteAll(local_ / "in" / "a.xml", "a");
  WriteAll(local_ / "in" / "B.XML", "b");
  // The names come back as one comma text and carry the folder, so they are split before
  // comparing. A set is used because the order is not part of what is checked, and B.XML shows
  // that the extension is matched ignoring case.
  const auto names = Text::CommaTextSplit(Uftpexchange::NamesToImport(folder));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{folder + "a.xml", folder + "B.XML"}));
}

}  // namespace
