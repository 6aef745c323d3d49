// Which database names reach a server and which open a file embedded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/sql/FbClient.h"

namespace {

namespace fs = std::filesystem;

TEST(ConnectionName, ServerNamesAndFilePaths) {
  struct Case {
    const char* name;
    bool remote;
  };
  // A colon alone does not settle it: `/path/with:colon.fdb` begins with a slash and stays a file,
  // while `dbserver/3051:/var/lib/quillon/main.fdb` has a slash before its colon, for the port,
  // and is still remote. The empty name counts as a file.
  for (const Case& c : std::vector<Case>{{"/var/lib/quillon/main.fdb", false},
                                         {"relative/main.fdb", false},
                                         {"./main.fdb", false},
                                         {"main.fdb", false},
                                         {"/path/with:colon.fdb", false},
                                         {"dbserver:/var/lib/quillon/main.fdb", true},
                                         {"dbserver/3051:/var/lib/quillon/main.fdb", true},
                                         {"127.0.0.1:main", true},
                                         {"", false}})
    EXPECT_EQ(Ufbclient::IsRemoteName(c.name), c.remote) << c.name;
}

TEST(ConnectionName, MessagesNameTheServerAndTheDatabase) {
  EXPECT_EQ(Ufbclient::DatabaseTitle("/var/lib/q.fdb"), "\"/var/lib/q.fdb\"");
  EXPECT_EQ(Ufbclient::DatabaseTitle("db1/3051:/var/lib/q.fdb"),
            "\"/var/lib/q.fdb\" на сервере \"db1/3051\"");
}

//! The password a server connection takes from the environment: ISC_PASSWORD first, else the
//! file of QUILLON_PASSWORD_FILE, which only its owner may read.
class EnvironmentPasswordTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quillon-password-test-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Only variables that are set are saved, and both are then cleared so that the credentials of
    // the run cannot decide an outcome. TearDown clears them again and puts back the saved ones,
    // so a variable that was unset stays unset.
    for (const char* name : {"ISC_PASSWORD", "QUILLON_PASSWORD_FILE"})
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    unsetenv("ISC_PASSWORD");
    unsetenv("QUILLON_PASSWORD_FILE");
  }
  void TearDown() override {
    unsetenv("ISC_PASSWORD");
    unsetenv("QUILLON_PASSWORD_FILE");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    fs::remove_all(folder_);
  }
  std::string File(const std::string& name, const std::string& text, mode_t mode) {
    const fs::path path = folder_ / name;
    // The temporary stream closes at the end of this statement, so the text is written before the
    // mode changes. chmod sets the mode exactly, where the mode of a newly created file is cut by
    // the umask.
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path.string();
  }
  // Folds both results into one string whose prefix tells a password from a refusal, so that a
  // case compares a single value.
  static std::string Outcome() {
    try {
      return "password:" + Ufbclient::EnvironmentPassword();
    } catch (const EDatabaseError& e) {
      return std::string("error:") + e.what();
    }
  }

  fs::path folder_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(EnvironmentPasswordTest, TakenFromTheVariableOrAPrivateFileOnly) {
  // With neither variable set the password is empty, which is not an error.
  EXPECT_EQ(Outcome(), "password:");
  setenv("QUILLON_PASSWORD_FILE", File("good", "s3cret\nsecond line\n", 0600).c_str(), 1);
  EXPECT_EQ(Outcome(), "password:s3cret");
  // The file variable is still set here, so this line tests which of the two wins.
  setenv("ISC_PASSWORD", "from-variable", 1);
  EXPECT_EQ(Outcome(), "password:from-variable");
  unsetenv("ISC_PASSWORD");

  struct Case {
    std::string file;
    std::string refusal;
  };
  const fs::path link = folder_ / "link";
  // The target is the file accepted above, with mode 0600, so the refusal is due to the link
  // itself and not to the content or mode behind it.
  fs::create_symlink(folder_ / "good", link);
  for (const Case& c :
       std::vector<Case>{{File("readable", "s3cret", 0644), "доступен другим пользователям"},
                         {File("group", "s3cret", 0640), "доступен другим пользователям"},
                         {link.string(), "не открыт"},
                         {folder_.string(), "не является обычным файлом"},
                         {(folder_ / "missing").string(), "не открыт"}}) {
    setenv("QUILLON_PASSWORD_FILE", c.file.c_str(), 1);
    const std::string outcome = Outcome();
    EXPECT_EQ(outcome.rfind("error:Файл пароля \"" + c.file + "\"", 0), 0u) << outcome;
    EXPECT_NE(outcome.find(c.refusal), std::string::npos) << outcome;
    // The message may name the file but must not quote the password, which two of these files and
    // the link's target hold.
    EXPECT_EQ(outcome.find("s3cret"), std::string::npos) << outcome;
  }
}

}  // namespace
