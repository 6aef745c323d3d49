// The embedded engine's lock folder: made private to the user, and refused when another user or a
// link could reach the locks through it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/sql/FbClient.h"

namespace {

namespace fs = std::filesystem;

// Runs the engine's folder check on real directories and looks at the mode bits it leaves or the
// text it refuses with. Each test gets a root of its own under the temp folder, named by process
// id and test name, and stages one starting state in it. Accepting cases call the check directly,
// so an exception fails the test; refusing cases go through Refusal, which turns the exception
// into its message.
class LockFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    base_ =
        fs::temp_directory_path() / ("quillon-lock-test-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died under the same process id may have left this folder, and its contents would
    // spoil the starting state.
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override { fs::remove_all(base_); }

  static mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    // lstat looks at the path itself, not at the target of a link.
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  //! The message of the refusal, or "" when the folder was accepted.
  static std::string Refusal(const fs::path& path) {
    try {
      Ufbclient::EnsurePrivateFolder(path.string());
      return "";
    } catch (const EDatabaseError& e) {
      return e.what();
    }
  }

  fs::path base_;
};

TEST_F(LockFolderTest, AMissingFolderIsMadeForTheUserAlone) {
  const fs::path folder = base_ / "locks";
  const mode_t previous = umask(0);  // whatever the umask, others get nothing
  Ufbclient::EnsurePrivateFolder(folder.string());
  // The umask belongs to the whole process, so the old one returns before anything else is
  // created.
  umask(previous);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(ModeOf(folder), 0700u);
  // A second start finds it as it left it.
  Ufbclient::EnsurePrivateFolder(folder.string());
  EXPECT_EQ(ModeOf(folder), 0700u);
}

TEST_F(LockFolderTest, TheUsersOwnFolderLosesTheAccessOfOthers) {
  const fs::path folder = base_ / "locks";
  fs::create_directory(folder);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  Ufbclient::EnsurePrivateFolder(folder.string());
  EXPECT_EQ(ModeOf(folder), 0700u);
}

TEST_F(LockFolderTest, AFolderOfAnotherUserIsRefusedAndLeftAlone) {
  const fs::path folder = base_ / "locks";
  fs::create_directory(folder);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  // chown takes a bare number, so no such account need exist; group -1 leaves the group as it is.
  const uid_t other = geteuid() + 4242;
  if (chown(folder.c_str(), other, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "only root can give a folder to another user";
  const std::string message = Refusal(folder);
  EXPECT_NE(message.find(folder.string()), std::string::npos) << message;
  EXPECT_NE(message.find("принадлежит другому пользователю"), std::string::npos) << message;
  EXPECT_EQ(ModeOf(folder), 0777u) << "another user's folder is not touched";
}

TEST_F(LockFolderTest, ALinkOrAFileInItsPlaceIsRefused) {
  const fs::path real = base_ / "real";
  fs::create_directory(real);
  // The target is already private, so only the link itself can cause the refusal.
  ASSERT_EQ(chmod(real.c_str(), 0700), 0);
  fs::create_directory_symlink(real, base_ / "link");
  std::ofstream(base_ / "file") << "x";
  for (const char* name : {"link", "file"}) {
    const std::string message = Refusal(base_ / name);
    EXPECT_NE(message.find((base_ / name).string()), std::string::npos) << name << ": " << message;
    EXPECT_NE(message.find("не является папкой"), std::string::npos) << name << ": " << message;
  }
}

}  // namespace
