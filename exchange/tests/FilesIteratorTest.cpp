// The folder walker over temporary trees: empty folders, subfolders walked or not, hidden entries
// and symbolic links left out, the file removed, and the order of names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "exchange/registry/FilesIterator.h"
#include "platform/core/CoreBase.h"
#include "platform/core/testing/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a tree of its own under dir_, fills it with Touch and reads it back with Walk,
// which drains an iterator and turns the full paths into names relative to dir_. Expected lists
// can then be written without the scratch location.
class FilesIteratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = Utesting::ScratchPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier run under the same test name would add files to the walk, so it
    // is removed before the empty one is made.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void Touch(const std::string& relative) {
    const fs::path path = dir_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << relative;
  }
  //! Every file the walk gives, relative to the tree.
  std::vector<std::string> Walk(bool recursive, const fs::path& folder = {}) {
    TFilesIterator it((folder.empty() ? dir_ : folder).string(), recursive);
    std::vector<std::string> files;
    while (it.HasNext()) files.push_back(fs::relative(it.NextFile(), dir_).string());
    // Past the last file NextFile must answer an empty string. This is checked after every walk,
    // whatever the test is about.
    EXPECT_EQ(it.NextFile(), "");
    return files;
  }
  fs::path dir_;
};

TEST_F(FilesIteratorTest, EmptyFoldersGiveNothing) {
  EXPECT_EQ(Walk(true), std::vector<std::string>{});
  TFilesIterator empty(dir_.string(), false);
  EXPECT_FALSE(empty.HasNext());
  // With nothing left, Next still gives an object, and its text is empty.
  Ref<IStringValue> text = Supports<IStringValue>(empty.Next());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->GetValue(), "");
  fs::create_directories(dir_ / "a" / "b");
  fs::create_directories(dir_ / "c");
  EXPECT_EQ(Walk(true), std::vector<std::string>{});
  // A folder that does not exist is walked like an empty one.
  EXPECT_EQ(Walk(true, dir_ / "нет такой"), std::vector<std::string>{});
}

TEST_F(FilesIteratorTest, SubfoldersAreWalkedDepthFirstOnlyWhenRecursive) {
  Touch("b.txt");
  Touch("A/z.xml");
  // The only file here is hidden, so the folder is entered but adds nothing to the recursive list.
  Touch("A/Пусто/.скрытый");
  Touch("A/в/1.xml");
  Touch("c.xml");
  Touch(".hidden.xml");
  Touch(".скрытая/x.xml");
  EXPECT_EQ(Walk(false), (std::vector<std::string>{"b.txt", "c.xml"}));
  EXPECT_EQ(Walk(true), (std::vector<std::string>{"A/z.xml", "A/в/1.xml", "b.txt", "c.xml"}));
}

TEST_F(FilesIteratorTest, SymbolicLinksAreNotWalked) {
  Touch("sub/real.xml");
  Touch("outside.xml");
  // The link leads back to the tree's own root: a walk that followed it would meet sub/loop again
  // and again.
  fs::create_directory_symlink(dir_, dir_ / "sub" / "loop");
  fs::create_symlink(dir_ / "outside.xml", dir_ / "sub" / "link.xml");
  EXPECT_EQ(Walk(true), (std::vector<std::string>{"outside.xml", "sub/real.xml"}));
}

TEST_F(FilesIteratorTest, RemoveDeletesTheFileTheNextNextWouldGive) {
  Touch("a.xml");
  Touch("b.xml");
  Touch("c.xml");
  TFilesIterator it(dir_.string(), true);
  EXPECT_EQ(fs::path(it.NextFile()).filename(), "a.xml");
  // NextFile has already moved past a.xml, so the removal hits b.xml, and the walk goes on with
  // c.xml.
  it.Remove();  // b.xml
  EXPECT_FALSE(fs::exists(dir_ / "b.xml"));
  EXPECT_TRUE(fs::exists(dir_ / "a.xml"));
  ASSERT_TRUE(it.HasNext());
  EXPECT_EQ(fs::path(it.NextFile()).filename(), "c.xml");
  it.Remove();  // nothing current: nothing happens
  EXPECT_TRUE(fs::exists(dir_ / "c.xml"));
}

TEST_F(FilesIteratorTest, TheOrderIsTheOrderOfNamesIgnoringCase) {
  // The Cyrillic names show the case rule: by bytes "Б" and "Я" come before "а", while ignoring
  // case gives а, Б, Я.
  const std::vector<std::string> names = {"b.xml", "Я.xml", "а.xml", "A.xml", "Б.xml", "c.xml"};
  for (const std::string& name : names) Touch(name);
  const std::vector<std::string> first = Walk(false);
  EXPECT_EQ(first,
            (std::vector<std::string>{"A.xml", "b.xml", "c.xml", "а.xml", "Б.xml", "Я.xml"}));
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  // The same files are created in reverse, so an order taken from the file system could show up as
  // a difference.
  for (auto it = names.rbegin(); it != names.rend(); ++it) Touch(*it);
  EXPECT_EQ(Walk(false), first);
}

}  // namespace
