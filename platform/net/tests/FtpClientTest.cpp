// The FTP client against a loopback server of Debian's python3-pyftpdlib started by the fixture
// (exchange/tests/ftp_server.py: names in Windows-1251, a listed name "../x.xml" with no file
// behind it), and the name rules it applies to what a server lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "platform/core/testing/ScratchFolder.h"
#include "platform/net/FtpClient.h"
#include "platform/net/testing/LoopbackFtpServer.h"

namespace {

namespace fs = std::filesystem;

const char* kPassword = "s3cret-Пароль";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class FtpClientTest : public ::testing::Test {
 protected:
  // One server and one root folder serve the whole suite, so files a test leaves in "out" stay
  // there for the later ones. The server's constructor returns only once the port accepts, so the
  // tests need no wait of their own.
  static void SetUpTestSuite() {
    root_ = Utesting::ScratchPath("ftp-root");
    fs::create_directories(root_);
    server_ = std::make_unique<Utesting::TLoopbackFtpServer>(
        QUILLON_FTP_SERVER_SCRIPT, root_.string(), "demo", kPassword, "../x.xml");
    port_ = server_->Port;
  }
  static void TearDownTestSuite() { server_.reset(); }

  Unet::TFtpConnection Connection(const std::string& password = kPassword) const {
    return {"127.0.0.1", port_, "demo", password, 10};
  }

  static inline fs::path root_;
  static inline int port_ = 0;
  static inline std::unique_ptr<Utesting::TLoopbackFtpServer> server_;
};

TEST_F(FtpClientTest, PutListGetDeleteWithCyrillicNamesOverOneClient) {
  const fs::path local = Utesting::ScratchPath("put");
  fs::create_directories(local);
  const std::string name = "план_2024-03-05_12-Расходы.xml";
  // The explicit length keeps the zero byte, where a plain literal would stop: 21 bytes of UTF-8
  // markup (9 Cyrillic letters take 18) plus the zero, CR, LF and 0x98 make 25.
  WriteAll(local / "source.xml", std::string("<Документы/>\0\r\n\x98", 25));

  auto client = Unet::MakeFtpClient();
  ASSERT_TRUE(client->Connect(Connection())) << client->LastError();
  ASSERT_TRUE(client->Put((local / "source.xml").string(), "/out/", name)) << client->LastError();
  // The server kept the name it received as Windows-1251 as the same letters; binary content.
  EXPECT_EQ(ReadAll(root_ / "out" / name), ReadAll(local / "source.xml"));
  WriteAll(root_ / "out" / "notes.txt", "x");
  // The upper-case prefix and extension must still match the lower-case mask below, while
  // notes.txt must not.
  WriteAll(root_ / "out" / "ПЛАН_b.XML", "b");

  const auto names = client->List("/out/", "план*.xml");
  ASSERT_TRUE(names);
  // Sets are compared because the interface promises no order for the listed names.
  EXPECT_EQ(std::set<std::string>(names->begin(), names->end()),
            (std::set<std::string>{name, "ПЛАН_b.XML"}));

  const fs::path in = Utesting::ScratchPath("in");
  fs::create_directories(in);
  ASSERT_TRUE(client->Get("/out/", name, in.string())) << client->LastError();
  EXPECT_EQ(ReadAll(in / name), ReadAll(local / "source.xml"));

  ASSERT_TRUE(client->Delete("/out/", name)) << client->LastResponse();
  EXPECT_FALSE(fs::exists(root_ / "out" / name));
  EXPECT_TRUE(fs::exists(root_ / "out" / "ПЛАН_b.XML"));
}

TEST_F(FtpClientTest, ListedNamesThatLeaveTheFolderAreNeverFetched) {
  auto client = Unet::MakeFtpClient();
  ASSERT_TRUE(client->Connect(Connection()));
  const auto names = client->List("/in/", "*.xml");
  ASSERT_TRUE(names);
  // List hands the bad name on unfiltered; refusing it is left to Get and Delete.
  EXPECT_NE(std::find(names->begin(), names->end(), "../x.xml"), names->end());

  const fs::path in = Utesting::ScratchPath("in-unsafe");
  // The target is one level down, so a "../x.xml" that got through would land in the scratch
  // folder as x.xml, which the last check looks for.
  fs::create_directories(in / "sub");
  for (const std::string bad : {"../x.xml", "..", "/etc/x.xml", "a\\..\\x.xml", ""}) {
    EXPECT_FALSE(client->Get("/in/", bad, (in / "sub").string())) << bad;
    EXPECT_FALSE(client->Delete("/in/", bad)) << bad;
  }
  EXPECT_TRUE(fs::is_empty(in / "sub"));
  EXPECT_FALSE(fs::exists(in / "x.xml"));
}

TEST_F(FtpClientTest, FailedGetLeavesNoFileUnderTheName) {
  auto client = Unet::MakeFtpClient();
  ASSERT_TRUE(client->Connect(Connection()));
  const fs::path in = Utesting::ScratchPath("in-failed");
  fs::create_directories(in);
  EXPECT_FALSE(client->Get("/in/", "missing.xml", in.string()));
  // 550 is the FTP reply for a file that is unavailable, so the failure came from the server and
  // not from a local name check.
  EXPECT_EQ(client->LastResponse().substr(0, 3), "550");
  // An empty folder also rules out a leftover temporary file.
  EXPECT_TRUE(fs::is_empty(in));
}

TEST_F(FtpClientTest, WrongPasswordGivesTheServerReplyAndNeverThePassword) {
  auto client = Unet::MakeFtpClient();
  const std::string wrong = "wrong-Пароль-42";
  EXPECT_FALSE(client->Connect(Connection(wrong)));
  EXPECT_EQ(client->LastResponse().substr(0, 3), "530") << client->LastResponse();
  // Both texts are searched for the password and for PASS, the command that carries it, since
  // finding that would mean the login line itself had been captured.
  for (const std::string& text : {client->LastResponse(), client->LastError()}) {
    EXPECT_EQ(text.find(wrong), std::string::npos);
    EXPECT_EQ(text.find("PASS"), std::string::npos);
  }
}

TEST_F(FtpClientTest, RefusedConnectionGivesTheClientReason) {
  auto client = Unet::MakeFtpClient();
  Unet::TFtpConnection connection = Connection();
  // FreeLoopbackPort closes its socket before returning, so nothing listens there and the
  // connection is refused.
  connection.Port = Utesting::FreeLoopbackPort();
  EXPECT_FALSE(client->Connect(connection));
  // No server ever answered, so the reply is empty and only the client's own reason is left.
  EXPECT_EQ(client->LastResponse(), "");
  EXPECT_NE(client->LastError(), "");
}

TEST(FtpNames, WindowsMaskRules) {
  struct Case {
    const char* Name;
    const char* Mask;
    bool Matches;
  };
  // "ё" takes two bytes, so "?" must count characters; "abcabd" needs the star to be tried again;
  // "plan_2024" has one underscore where the mask asks for two.
  const Case cases[] = {
      {"plan_1.xml", "*.xml", true},
      {"PLAN_1.XML", "*.xml", true},
      {"план.XML", "ПЛАН.xml", true},
      {"plan.xml.bak", "*.xml", false},
      {"a.xml", "?.xml", true},
      {"ab.xml", "?.xml", false},
      {"ё.xml", "?.xml", true},
      {"x", "", false},
      {"", "*", true},
      {"abcabd", "*ab?", true},
      {"plan_2024", "plan_*_*", false},
      {"plan_2024_12", "plan_*_*", true},
      {"план_2024-03-05_12-Расходы.xml", "план*.xml", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Unet::MatchesMask(c.Name, c.Mask), c.Matches) << c.Name << " " << c.Mask;
  }
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "a\r\nDELE b"}) {
    EXPECT_FALSE(Unet::IsSafeRemoteName(bad)) << bad;
  }
  // Only the exact names "." and ".." are refused, so a name that merely starts with two dots
  // passes.
  EXPECT_TRUE(Unet::IsSafeRemoteName("..x.xml"));
  EXPECT_TRUE(Unet::IsSafeRemoteName("план 1.xml"));
}

}  // namespace
