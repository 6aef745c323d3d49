/*
 * Checks the settings registry as a tree of nodes and typed entries kept in an XML file: its
 * naming rules, conversions, saving, merging, export and import. Most tests write through one
 * registry and open the file with a second, so what they compare has really been on disk; a
 * registry made without Open stays in memory. Each change is saved at once unless a
 * TSettingsUpdate is open, which holds the writing back until Commit. Cases that need a killed
 * process, a resource limit or another user run in a forked child, whose exit status carries the
 * verdict to the parent.
 */
#include "platform/host/SettingsRegistry.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/Exceptions.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a folder of its own, so that files left beside the settings file can be counted.
class SettingsRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests running in parallel out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("quillon-settings-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died may have left a folder of the same name, since process ids are reused.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Only the path is made. The file does not exist yet, and opening a registry on it starts out
    // empty.
    file_ = (dir_ / "settings.xml").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Reads in binary mode so that comparisons are byte for byte.
  std::string ReadFile() const {
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Counts regular files directly in the folder, leaving out .lock files, which may stay beside
  // the settings. Any other extra file would be a leftover of a save.
  size_t FilesInDir() const {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(dir_))
      n += e.is_regular_file() && e.path().extension() != ".lock" ? 1 : 0;
    return n;
  }

  fs::path dir_;
  std::string file_;
};

TEST_F(SettingsRegistryTest, EntryAskedByNameExistsOnlyOnceItsKindIsSet) {
  auto registry = TSettingsRegistry::Open(file_);
  // Nodes and entries are handed out for names that are not stored. Until something is written
  // they read as defaults: no kind, empty text, zero.
  Ref<IRegistryNode> node = registry->GetRootNode()->GetNode("Бюджет\\Пользователи\\ivanov");
  Ref<IRegistryEntry> entry = node->GetValue("Контекст");

  EXPECT_FALSE(entry->Exists());
  EXPECT_EQ(entry->GetKind(), rekNone);
  EXPECT_EQ(entry->GetText(), "");
  EXPECT_EQ(entry->GetInteger(), 0);
  EXPECT_FALSE(node->HasValue("Контекст"));
  EXPECT_FALSE(node->Exists()) << "asking for an entry must not store its node";
  EXPECT_FALSE(fs::exists(file_)) << "reading must not write the file";

  // Setting the kind alone is enough to store the entry together with the nodes above it, and to
  // write the file.
  entry->SetKind(rekText);
  EXPECT_TRUE(entry->Exists());
  EXPECT_EQ(entry->GetKind(), rekText);
  EXPECT_TRUE(node->Exists());
  EXPECT_TRUE(node->HasValue("контекст")) << "entry names ignore case";
  EXPECT_TRUE(registry->GetRootNode()->GetNode("бюджет")->Exists()) << "node names ignore case";
  EXPECT_TRUE(fs::exists(file_));
}

TEST_F(SettingsRegistryTest, EveryKindReadsBackFromTheFileExactly) {
  // The length is given because the data begins with a zero byte, which would end a C string: 4
  // bytes, then 6 for " bytes", then 2 for the line end make 12.
  const std::string binary("\x00\x01\xFF\x80 bytes\r\n", 12);
  // Mixes CRLF and LF line ends. XML parsers turn a plain CR LF into LF, so an exact match shows
  // that the carriage return is stored in a form that survives parsing.
  const std::string script = "# сценарий\r\nvars = args[1]\n\tvars['Выход'] = 1\n";
  // XML 1.0 does not allow the characters 0x01 and 0x1F in a document, so they too need a special
  // form in the file.
  const std::string control = std::string("text with \x01 and \x1F control") + "\r";
  {
    auto registry = TSettingsRegistry::Open(file_);
    Ref<IRegistryNode> n = registry->GetRootNode()->GetNode("Бюджет\\Все виды");
    // Written as a subtraction because 2147483648 does not fit an int; the result is the smallest
    // 32-bit integer.
    n->GetValue("Целое")->SetInteger(-2147483647 - 1);
    // The sum is 0.30000000000000004 rather than 0.3, so the exact comparison below fails if the
    // file keeps too few digits.
    n->GetValue("Вещественное")->SetReal(0.1 + 0.2);
    n->GetValue("Текст")->SetText("  ведущие и хвостовые пробелы  ");
    n->GetValue("Пустой текст")->SetKind(rekText);
    n->GetValue("Логическое")->SetBoolean(true);
    n->GetValue("Данные")->SetData(binary);
    // The kind has to come first, as SetText on a new entry would store it as ordinary text.
    n->GetValue("Скрипт")->SetKind(rekScript);
    n->GetValue("Скрипт")->SetText(script);
    n->GetValue("Текст8")->SetKind(rekText8);
    n->GetValue("Текст8")->SetText(control);
    // Quotes, an ampersand and angle brackets in both name and value test the escaping of XML
    // markup.
    n->GetValue("имя \"в кавычках\" & <угловых>")->SetText("<&>\"'");
  }
  auto registry = TSettingsRegistry::Open(file_);
  Ref<IRegistryNode> n = registry->GetRootNode()->GetNode("Бюджет\\Все виды");
  struct Case {
    const char* name;
    int kind;
  } cases[] = {{"Целое", rekInteger},     {"Вещественное", rekReal},  {"Текст", rekText},
               {"Пустой текст", rekText}, {"Логическое", rekBoolean}, {"Данные", rekData},
               {"Скрипт", rekScript},     {"Текст8", rekText8}};
  for (auto& c : cases) EXPECT_EQ(n->GetValue(c.name)->GetKind(), c.kind) << c.name;
  EXPECT_EQ(n->GetValue("Целое")->GetInteger(), -2147483647 - 1);
  EXPECT_EQ(n->GetValue("Вещественное")->GetReal(), 0.1 + 0.2);
  EXPECT_EQ(n->GetValue("Текст")->GetText(), "  ведущие и хвостовые пробелы  ");
  EXPECT_EQ(n->GetValue("Пустой текст")->GetText(), "");
  EXPECT_TRUE(n->GetValue("Логическое")->GetBoolean());
  EXPECT_EQ(n->GetValue("Данные")->GetData(), binary);
  EXPECT_EQ(n->GetValue("Скрипт")->GetText(), script);
  EXPECT_EQ(n->GetValue("Текст8")->GetText(), control);
  EXPECT_EQ(n->GetValue("имя \"в кавычках\" & <угловых>")->GetText(), "<&>\"'");
  // Eight names from the table plus the quoted one. Repeated writes to Скрипт and Текст8 add no
  // second entry.
  ASSERT_EQ(n->GetValueCount(), 9);
  EXPECT_EQ(n->GetValueByIndex(0)->GetName(), "Целое") << "entries keep their order";
  EXPECT_EQ(n->GetValueByIndex(8)->GetName(), "имя \"в кавычках\" & <угловых>");
}

TEST_F(SettingsRegistryTest, SettingsWrittenInOneProcessAreReadByTheNext) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int rc = 1;
    // Nothing may leave this block, or the child would go on running the test program as a second
    // copy. Any exception leaves rc at 1.
    try {
      auto registry = TSettingsRegistry::Open(file_);
      Ref<IRegistryNode> n = registry->GetRootNode()->GetNode("УРМ\\Пользователи\\petrov");
      n->GetValue("ТекущийБюджет")->SetKind(rekInteger);
      n->GetValue("ТекущийБюджет")->SetInteger(42);
      n->GetValue("Контекст")->SetText("Бюджет=2024");
      rc = 0;
    } catch (...) {
    }
    _exit(rc);  // no destructors: the file must already be complete
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Checks for a normal exit first, because the exit code has no meaning when a signal ended the
  // child.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  auto registry = TSettingsRegistry::Open(file_);
  Ref<IRegistryNode> n = registry->GetRootNode()->GetNode("УРМ\\Пользователи\\petrov");
  EXPECT_EQ(n->GetValue("ТекущийБюджет")->GetInteger(), 42);
  EXPECT_EQ(n->GetValue("Контекст")->GetText(), "Бюджет=2024");
}

TEST_F(SettingsRegistryTest, PathsCannotLeaveTheirNode) {
  auto registry = MakeRef<TSettingsRegistry>();
  Ref<IRegistryNode> base = registry->GetRootNode()->GetNode("Бюджет\\Ресурсы");
  // A "." or ".." is refused wherever it stands in the path, even where the result would stay
  // inside the tree, as in a\.\b. Control characters are refused as well.
  for (const char* bad :
       {"..", "..\\Пользователи", "Макросы\\..\\..\\X", ".", "a\\.\\b", "имя\x01с управляющим"}) {
    EXPECT_THROW(base->GetNode(bad), EIllegalArgumentException) << bad;
  }
  // Leading, doubled and trailing separators are dropped, and a leading one does not mean the
  // root. Three dots are an ordinary name.
  struct Case {
    const char* path;
    const char* full;
  } cases[] = {{"\\Макросы", "Бюджет\\Ресурсы\\Макросы"},
               {"Макросы\\\\Слои\\", "Бюджет\\Ресурсы\\Макросы\\Слои"},
               {"", "Бюджет\\Ресурсы"},
               {"\\\\", "Бюджет\\Ресурсы"},
               {"...", "Бюджет\\Ресурсы\\..."}};
  for (auto& c : cases) EXPECT_EQ(base->GetNode(c.path)->GetFullPath(), c.full) << c.path;

  base->GetNode("\\\\Макросы\\")->GetValue("X")->SetInteger(1);
  // Бюджет alone at the root shows that the write through a path with leading separators landed
  // under its base node.
  EXPECT_EQ(registry->GetRootNode()->GetChildNames(), "Бюджет");
  EXPECT_EQ(registry->GetRootNode()->GetNode("Бюджет\\Ресурсы")->GetChildNames(), "Макросы");
}

TEST_F(SettingsRegistryTest, EntryNamesWithControlCharactersAreRefused) {
  auto registry = MakeRef<TSettingsRegistry>();
  // Asking for an entry with a bad name does not raise; the write does, and it must not leave the
  // node A behind.
  Ref<IRegistryEntry> e = registry->GetRootNode()->GetNode("A")->GetValue("bad\nname");
  EXPECT_FALSE(e->Exists());
  EXPECT_THROW(e->SetText("x"), EIllegalArgumentException);
  EXPECT_FALSE(registry->GetRootNode()->GetNode("A")->Exists());
}

TEST_F(SettingsRegistryTest, KindChangesConvertTheValueAndTypedWritesCheckIt) {
  auto registry = MakeRef<TSettingsRegistry>();
  Ref<IRegistryNode> n = registry->GetRootNode()->GetNode("N");
  // Text "12" becomes the integer 12 when the kind changes. Text that is no number becomes 0
  // instead of raising.
  n->GetValue("A")->SetText("12");
  n->GetValue("A")->SetKind(rekInteger);
  EXPECT_EQ(n->GetValue("A")->GetInteger(), 12);

  n->GetValue("B")->SetText("не число");
  n->GetValue("B")->SetKind(rekInteger);
  EXPECT_EQ(n->GetValue("B")->GetInteger(), 0) << "an unconvertible value resets to the default";

  n->GetValue("C")->SetKind(rekText);
  // Text accepts the number and keeps it as "5". In the other direction, "abc" into an integer
  // entry raises and the old 7 remains.
  n->GetValue("C")->SetInteger(5);
  EXPECT_EQ(n->GetValue("C")->GetKind(), rekText) << "a stored kind stays";
  EXPECT_EQ(n->GetValue("C")->GetText(), "5");

  n->GetValue("D")->SetInteger(7);
  EXPECT_THROW(n->GetValue("D")->SetText("abc"), EVariantConversion);
  EXPECT_EQ(n->GetValue("D")->GetInteger(), 7) << "a refused write keeps the value";

  // 6 is not an accepted kind. The call is refused before anything is stored, so the entry still
  // does not exist.
  EXPECT_THROW(n->GetValue("E")->SetKind(6), EIllegalArgumentException);
  EXPECT_FALSE(n->GetValue("E")->Exists());
}

TEST_F(SettingsRegistryTest, NodeListingDeletionAndDrop) {
  auto registry = MakeRef<TSettingsRegistry>();
  Ref<IRegistryNode> n = registry->GetRootNode()->GetNode("Слои\\Документ");
  // Б is stored before А on purpose, so that a sorted listing would differ from the expected order
  // of storing.
  n->GetNode("Б")->GetValue("x")->SetInteger(1);
  n->GetNode("А")->GetValue("x")->SetInteger(1);
  n->GetValue("Грид_State")->SetText("s");
  n->GetValue("Грид_Sort")->SetText("t");

  EXPECT_EQ(n->GetChildNames(), "Б\r\nА") << "children in the order stored";
  EXPECT_EQ(n->GetName(), "Документ");
  EXPECT_EQ(registry->GetRootNode()->GetName(), "");
  // Two entries are stored here, so the valid indexes are 0 and 1.
  EXPECT_THROW(n->GetValueByIndex(2), EIndexOutOfBoundsException);
  EXPECT_THROW(n->GetValueByIndex(-1), EIndexOutOfBoundsException);

  // The name is matched without regard to case, and the second call answers false because the
  // entry is already gone.
  EXPECT_TRUE(n->DeleteValue("грид_state"));
  EXPECT_FALSE(n->DeleteValue("грид_state"));
  ASSERT_EQ(n->GetValueCount(), 1);
  EXPECT_EQ(n->GetValueByIndex(0)->GetName(), "Грид_Sort");

  // Removes the entries and the child nodes, but the node itself stays stored, unlike one that was
  // merely asked for.
  n->DropContents();
  EXPECT_TRUE(n->Exists()) << "dropping contents keeps the node";
  EXPECT_EQ(n->GetValueCount(), 0);
  EXPECT_EQ(n->GetChildNames(), "");
  EXPECT_FALSE(n->GetNode("А")->Exists());
}

TEST_F(SettingsRegistryTest, AnUnreadableFileIsReportedAndNeverOverwritten) {
  // Cut off in the middle of a tag, as an interrupted write would leave it.
  const std::string broken = "<settings version=\"1\"><node name=\"A\"><entry";
  { std::ofstream(file_, std::ios::binary) << broken; }
  try {
    TSettingsRegistry::Open(file_);
    FAIL() << "a broken file must not open";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find(file_), std::string::npos) << e.what();
  }
  // Opening must not replace the damaged file with an empty one, because its contents may still be
  // recoverable.
  EXPECT_EQ(ReadFile(), broken);

  for (const char* bad :
       {"<other/>", "<settings><entry name=\"a\" kind=\"6\"/></settings>",
        "<settings><entry name=\"a\" kind=\"1\">x</entry></settings>",
        "<settings><node name=\"..\"/></settings>", "<settings><node/></settings>",
        "<!DOCTYPE settings [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
        "<settings><entry name=\"a\" kind=\"3\">&e;</entry></settings>"}) {
    // A new registry for each document, so that nothing loaded from one can affect the next.
    auto registry = MakeRef<TSettingsRegistry>();
    bool refused = false;
    try {
      registry->LoadXml(bad, "test");
    } catch (const EBaseException&) {
      refused = true;
    }
    // Only the document with the external entity may be accepted, and then its text must not hold
    // the contents of the named file. Every other one has to be refused.
    if (!refused) {
      // An external entity may only be kept unexpanded, never read in.
      EXPECT_EQ(registry->GetRootNode()->GetValue("a")->GetText().find("root:"), std::string::npos)
          << bad;
      EXPECT_NE(std::string(bad).find("ENTITY"), std::string::npos) << "accepted: " << bad;
    }
  }
}

TEST_F(SettingsRegistryTest, AFailedSaveRaisesLeavesNoTemporaryFileAndKeepsTheChange) {
  std::string target = file_;
  auto failing = TSettingsRegistry::Open(target);
  // Made after Open, which therefore saw no file. A file cannot be renamed over a folder, so the
  // save fails at its last step.
  fs::create_directories(file_ + "/occupied");  // the target is a folder: rename must fail
  Ref<IRegistryEntry> e = failing->GetRootNode()->GetNode("A")->GetValue("B");
  EXPECT_THROW(e->SetInteger(1), EBaseException);
  // The folder now standing at the settings path is no regular file and is not counted.
  EXPECT_EQ(FilesInDir(), 0u) << "no temporary file may stay behind";
  EXPECT_EQ(e->GetInteger(), 1) << "the change stays pending in memory";

  fs::remove_all(file_);
  // With the obstacle gone, an explicit Save writes the change that is still held in memory; the
  // value is not set again.
  failing->Save();
  auto check = TSettingsRegistry::Open(target);
  EXPECT_EQ(check->GetRootNode()->GetNode("A")->GetValue("B")->GetInteger(), 1);
}

TEST_F(SettingsRegistryTest, AWriteFailingHalfWayLeavesNoTemporaryFile) {
  // In a child process: the file size limit makes the write of the new file fail half-way.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ ends the process when the limit is passed. Ignored, it lets the write
    // return an error that the registry can report.
    signal(SIGXFSZ, SIG_IGN);
    // 256 bytes for both the soft and the hard limit. The 4096 characters below cannot fit, and
    // the limit stays confined to the child.
    rlimit limit{256, 256};
    setrlimit(RLIMIT_FSIZE, &limit);
    bool raised = false;
    try {
      auto registry = TSettingsRegistry::Open(file_);
      registry->GetRootNode()->GetNode("A")->GetValue("B")->SetText(std::string(4096, 'x'));
    } catch (const EBaseException& e) {
      // The exit code is 0 only if the exception came and its text names the settings file.
      raised = std::string(e.what()).find(file_) != std::string::npos;
    }
    _exit(raised ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed save must raise naming the file";
  EXPECT_EQ(FilesInDir(), 0u) << "no temporary file may stay behind";
}

TEST_F(SettingsRegistryTest, ASaveKeepsTheModeAndTheOwnerOfTheFile) {
  auto registry = TSettingsRegistry::Open(file_);
  registry->GetRootNode()->GetValue("Первое")->SetInteger(1);
  struct stat fresh {};
  ASSERT_EQ(stat(file_.c_str(), &fresh), 0);
  // The mask drops the file type and keeps the permission bits.
  EXPECT_EQ(fresh.st_mode & 07777, 0600u) << "a new settings file is the user's alone";

  // A mode other than the one given to new files, so the next save has to carry it over instead of
  // applying 0600 again.
  ASSERT_EQ(chmod(file_.c_str(), 0644), 0);
  // Only root may change the owner, so this part is checked only then. The user and group numbers
  // differ so that a mix-up of the two would show.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(file_.c_str(), 4242, 4343), 0);
  }
  registry->GetRootNode()->GetValue("Второе")->SetInteger(2);

  struct stat saved {};
  ASSERT_EQ(stat(file_.c_str(), &saved), 0);
  EXPECT_EQ(saved.st_mode & 07777, 0644u);
  if (root) {
    EXPECT_EQ(saved.st_uid, 4242u);
    EXPECT_EQ(saved.st_gid, 4343u);
  }
  auto check = TSettingsRegistry::Open(file_);
  EXPECT_EQ(check->GetRootNode()->GetValue("Второе")->GetInteger(), 2);
  // Just the settings file: neither save left a temporary one.
  EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(SettingsRegistryTest, ASaveThroughALinkWritesTheFileItPointsAt) {
  fs::create_directories(dir_ / "real");
  const fs::path real = dir_ / "real" / "settings.xml";
  { std::ofstream(real) << "<settings version=\"1\"/>"; }
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  // Has to be resolved against the folder of the link, not the current directory of the process.
  fs::create_symlink("real/settings.xml", dir_ / "link.xml");  // relative to the link's folder
  fs::create_symlink(dir_ / "link.xml", dir_ / "link2.xml");   // a link to the link

  // Both names lead to one file. The second round opens what the first wrote and adds to it, so
  // both values must be there at the end.
  for (const char* name : {"link.xml", "link2.xml"}) {
    auto registry = TSettingsRegistry::Open((dir_ / name).string());
    registry->GetRootNode()->GetValue(name)->SetText("через ссылку");
    // Renaming a new file onto the link's own path would replace the link with a regular file.
    EXPECT_TRUE(fs::is_symlink(dir_ / name)) << name << " must stay a link";
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.xml"));
  auto check = TSettingsRegistry::Open(real.string());
  EXPECT_EQ(check->GetRootNode()->GetValue("link.xml")->GetText(), "через ссылку");
  EXPECT_EQ(check->GetRootNode()->GetValue("link2.xml")->GetText(), "через ссылку");
  struct stat st {};
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // FilesInDir looks only at the top folder, so the target's folder is counted separately.
  size_t files = 0;
  for (auto& e : fs::directory_iterator(dir_ / "real"))
    files += e.path().extension() != ".lock" ? 1 : 0;
  EXPECT_EQ(files, 1u) << "no temporary file beside the target";
}

TEST_F(SettingsRegistryTest, ASaveThroughADanglingLinkOrALinkToAnotherUsersFileIsRefused) {
  const std::string settings = "<settings version=\"1\"/>";
  struct TCase {
    const char* Name;
    int Target;  // 0 none, 1 a file of another user
    const char* Reason;
  };
  // Each case pairs a state of the target with a part of the message expected in the refusal.
  const TCase cases[] = {
      {"dangling", 0, "несуществующему файлу"},
      {"another user's file", 1, "файлу другого пользователя"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path target = dir_ / ("target" + std::to_string(c.Target));
    const fs::path link = dir_ / ("link" + std::to_string(c.Target));
    if (c.Target == 1) {
      { std::ofstream(target) << settings; }
      // Only root can give a file away; the process is root in the test containers.
      if (chown(target.c_str(), geteuid() + 4242, getegid()) != 0) continue;
    }
    fs::create_symlink(target, link);
    // Opening and writing share one try block, so the refusal may come from either step. The
    // message must give the reason and the path of the link.
    try {
      auto registry = TSettingsRegistry::Open(link.string());
      registry->GetRootNode()->GetValue("Кто")->SetText("через ссылку");
      ADD_FAILURE() << "the save must be refused";
    } catch (const EBaseException& e) {
      EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(link.string()), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_symlink(link));
    if (c.Target == 0) EXPECT_FALSE(fs::exists(target)) << "the link's target is not created";
    // Compares the contents as well, since an intact link alone would not show that the file
    // behind it was left unchanged.
    if (c.Target == 1) {
      std::ifstream in(target);
      std::ostringstream text;
      text << in.rdbuf();
      EXPECT_EQ(text.str(), settings) << "the other user's file stays as it was";
    }
  }
}

TEST_F(SettingsRegistryTest, AFileAboveTheSizeLimitOrNotARegularFileIsRefusedWithOneLine) {
  // A sparse file one byte above the limit: nothing of it is read.
  { std::ofstream(file_) << "<settings version=\"1\"/>"; }
  // 64 << 20 is 67108864 bytes, and one more makes 67108865, the smallest size over the limit.
  // Growing the file this way takes no real disk space on most file systems.
  fs::resize_file(file_, (uintmax_t{64} << 20) + 1);  // the limit is 64 MB
  try {
    TSettingsRegistry::Open(file_);
    ADD_FAILURE() << "a file above the limit must be refused";
  } catch (const EBaseException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Не удалось прочитать настройки \"" + file_ + "\": файл больше 64 МБ");
  }
  // A FIFO nobody writes to: refused at once instead of waiting for a writer (in a child, so
  // that a wait fails the case instead of hanging the run).
  const std::string fifo = (dir_ / "fifo.xml").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // If the open blocks, SIGALRM ends the child after 20 seconds and the parent sees a death by
    // signal instead of an exit.
    alarm(20);
    try {
      TSettingsRegistry::Open(fifo);
    } catch (const EBaseException& e) {
      // Exit code 0 means the expected message, 1 a different one, and 2 below that the FIFO was
      // accepted.
      _exit(std::string(e.what()).find("не является обычным файлом") != std::string::npos ? 0 : 1);
    }
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the open of a FIFO waited";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SettingsRegistryTest, AFileOfAnotherUserKeepsItsOwnerWhenAnotherUserSavesIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  // The file belongs to one user and may be written by everybody; a second user saves it.
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  { std::ofstream(file_) << "<settings version=\"1\"/>"; }
  ASSERT_EQ(chown(file_.c_str(), 4242, 4242), 0);
  // Everybody may write the file, and the folder is opened up too, so the second user can create
  // files beside it.
  ASSERT_EQ(chmod(file_.c_str(), 0666), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first, because after setuid the process no longer has the right to
    // change it.
    if (setgid(4343) != 0 || setuid(4343) != 0) _exit(2);
    try {
      auto registry = TSettingsRegistry::Open(file_);
      registry->GetRootNode()->GetValue("Кто")->SetText("второй");
    } catch (const std::exception&) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the second user's save failed";
  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  // A replacement created by user 4343 would belong to 4343, who cannot give it away. Creating a
  // new file and renaming it over the old one therefore does not meet this check.
  EXPECT_EQ(st.st_uid, 4242u) << "the file must stay its owner's";
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(TSettingsRegistry::Open(file_)->GetRootNode()->GetValue("Кто")->GetText(), "второй");
  EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(SettingsRegistryTest, AnUpdateWritesOnceAtItsEnd) {
  auto registry = TSettingsRegistry::Open(file_);
  // Outside an update, this write reaches the file at once and gives the contents to compare with.
  registry->GetRootNode()->GetValue("before")->SetInteger(1);
  const std::string saved = ReadFile();
  {
    TSettingsUpdate update(*registry);
    registry->GetRootNode()->GetNode("A")->GetValue("x")->SetInteger(2);
    registry->GetRootNode()->GetNode("A")->GetValue("y")->SetInteger(3);
    EXPECT_EQ(ReadFile(), saved) << "nothing written inside the update";
    // Both values go to the file in this one write.
    update.Commit();
  }
  auto next = TSettingsRegistry::Open(file_);
  EXPECT_EQ(next->GetRootNode()->GetNode("A")->GetValue("y")->GetInteger(), 3);

  {
    // Leaving the scope without Commit ends the holding back but does not undo the change: z stays
    // in the registry's memory.
    TSettingsUpdate abandoned(*registry);
    registry->GetRootNode()->GetValue("z")->SetInteger(4);
  }
  EXPECT_FALSE(TSettingsRegistry::Open(file_)->GetRootNode()->HasValue("z"))
      << "an update left without Commit does not write";
  // This ordinary write saves the whole pending state, so z reaches the file along with w.
  registry->GetRootNode()->GetValue("w")->SetInteger(5);
  EXPECT_TRUE(TSettingsRegistry::Open(file_)->GetRootNode()->HasValue("z"))
      << "the pending change goes with the next write";
}

TEST_F(SettingsRegistryTest, ExportedNodesImportBackInPlace) {
  auto source = MakeRef<TSettingsRegistry>();
  Ref<IRegistryNode> root = source->GetRootNode();
  root->GetNode("Бюджет\\Объекты\\Контроллеры\\А")->GetValue("Скрипт")->SetKind(rekScript);
  root->GetNode("Бюджет\\Объекты\\Контроллеры\\А")->GetValue("Скрипт")->SetText("result = 1");
  root->GetNode("Бюджет\\Объекты\\Контроллеры\\А")->GetValue("Другой")->SetText("x");
  root->GetNode("Бюджет\\Объекты\\Контроллеры\\А\\Вложенный")->GetValue("n")->SetInteger(1);
  root->GetNode("Бюджет\\Ресурсы")->GetValue("Высота")->SetInteger(16);
  auto exchange = Supports<IRegistryExchange>(Ref<IRegistry>(source));
  ASSERT_TRUE(exchange);

  const std::string nodes = (dir_ / "nodes.xml").string();
  // Starts the file with a whole subtree, including Вложенный; the next call adds a second subtree
  // to the same file.
  exchange->ExportToFile(nodes, 0, "Бюджет\\Объекты\\Контроллеры\\А", "", refNewFile, 0);
  exchange->ExportToFile(nodes, 0, "Бюджет\\Ресурсы", "", refAppend, 0);
  const std::string one = (dir_ / "one.xml").string();
  // Exports a single entry under its full path, without the other entries or child nodes of А.
  exchange->ExportToFile(one, 0, "Бюджет\\Объекты\\Контроллеры\\А", "Скрипт", refOneValue, 0);
  // Single values of several nodes gathered into one file.
  const std::string values = (dir_ / "values.xml").string();
  exchange->ExportToFile(values, 0, "Бюджет\\Объекты\\Контроллеры\\А", "Другой", refOneValue, 0);
  exchange->ExportToFile(values, 0, "Бюджет\\Ресурсы", "Высота", refOneValueAppended, 0);
  // Both calls name one.xml, which already holds an export and is imported further down. A refused
  // export must therefore leave that file as it was.
  EXPECT_THROW(exchange->ExportToFile(one, 0, "Нет\\Такого", "", refNewFile, 0), EBaseException);
  EXPECT_THROW(exchange->ExportToFile(one, 0, "Бюджет\\Ресурсы", "Нет", refOneValue, 0),
               EBaseException);

  auto target = TSettingsRegistry::Open(file_);
  // Stored before the import at a node the imported file also contains, to tell merging from
  // replacing.
  target->GetRootNode()->GetNode("Бюджет\\Ресурсы")->GetValue("Ширина")->SetInteger(8);
  target->ImportFromFile(nodes, "12", 0, 0, 1, 0);
  auto check = TSettingsRegistry::Open(file_);  // the import was written
  Ref<IRegistryNode> a = check->GetRootNode()->GetNode("Бюджет\\Объекты\\Контроллеры\\А");
  EXPECT_EQ(a->GetValue("Скрипт")->GetKind(), rekScript);
  EXPECT_EQ(a->GetValue("Скрипт")->GetText(), "result = 1");
  EXPECT_EQ(a->GetNode("Вложенный")->GetValue("n")->GetInteger(), 1);
  Ref<IRegistryNode> res = check->GetRootNode()->GetNode("Бюджет\\Ресурсы");
  EXPECT_EQ(res->GetValue("Высота")->GetInteger(), 16) << "the appended node came along";
  EXPECT_EQ(res->GetValue("Ширина")->GetInteger(), 8) << "an import merges, it does not replace";

  auto single = MakeRef<TSettingsRegistry>();
  std::ifstream in(one, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  single->ImportFromStream(text.str(), 0, 0, 0, 0, 0);
  Ref<IRegistryNode> s = single->GetRootNode()->GetNode("Бюджет\\Объекты\\Контроллеры\\А");
  // Другой belongs to the same node in the source, so a count of 1 shows that it was left out of
  // the export.
  EXPECT_EQ(s->GetValueCount(), 1) << "one value only";
  EXPECT_FALSE(s->GetNode("Вложенный")->Exists());
  auto gathered = MakeRef<TSettingsRegistry>();
  gathered->ImportFromFile(values, "12", 0, 0, 1, 0);
  Ref<IRegistryNode> g = gathered->GetRootNode()->GetNode("Бюджет\\Объекты\\Контроллеры\\А");
  EXPECT_EQ(g->GetValueCount(), 1);
  EXPECT_EQ(g->GetValue("Другой")->GetText(), "x");
  EXPECT_FALSE(g->GetNode("Вложенный")->Exists());
  EXPECT_EQ(gathered->GetRootNode()->GetNode("Бюджет\\Ресурсы")->GetValue("Высота")->GetInteger(),
            16)
      << "the appended value joined the file";
  EXPECT_THROW(single->ImportFromStream("<nope/>", 0, 0, 0, 0, 0), EBaseException);
  EXPECT_THROW(single->ImportFromFile((dir_ / "missing.xml").string(), "12", 0, 0, 1, 0),
               EBaseException);
}

TEST_F(SettingsRegistryTest, AProcessKilledWhileSavingLeavesTheOldOrTheNewSettings) {
  // Every save writes one generation into all entries; a reader must never see two generations
  // mixed or a file it cannot read, wherever the writer was killed.
  const int kEntries = 500;
  {
    auto registry = TSettingsRegistry::Open(file_);
    // One update makes all 500 entries a single write, so generation 0 is complete on disk before
    // the first child starts.
    TSettingsUpdate update(*registry);
    for (int i = 0; i < kEntries; ++i)
      registry->GetRootNode()
          ->GetNode("Поколения")
          ->GetValue("e" + std::to_string(i))
          ->SetInteger(0);
    update.Commit();
  }
  // The last generation read back. The next round has to get beyond it to prove that its own
  // writer saved.
  int seen = 0;
  for (int round = 0; round < 5; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto registry = TSettingsRegistry::Open(file_);
      Ref<IRegistryNode> n = registry->GetRootNode()->GetNode("Поколения");
      // Ends only when the process is killed. Each child starts again at 1, so if the last round
      // ended at 12, this one has to reach 13 before the parent stops waiting.
      for (int generation = 1;; ++generation) {
        TSettingsUpdate update(*registry);
        for (int i = 0; i < kEntries; ++i)
          n->GetValue("e" + std::to_string(i))->SetInteger(generation);
        update.Commit();
      }
    }
    // Kill only once the writer has replaced the file again, at a different moment of its next
    // save each round.
    for (int wait = 0; wait < 1000; ++wait) {
      usleep(10000);
      // Opens the file while the writer is saving, so each look is also a test that a reader meets
      // a complete file.
      auto peek = TSettingsRegistry::Open(file_);
      if (peek->GetRootNode()->GetNode("Поколения")->GetValue("e0")->GetInteger() > seen) break;
    }
    // Waits 0, 7, 14, 21 and 28 ms over the five rounds to strike at different points of a save.
    usleep(round * 7000);
    // SIGKILL cannot be caught, so the writer gets no chance to finish or tidy up.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    auto registry = TSettingsRegistry::Open(file_);  // must read
    Ref<IRegistryNode> n = registry->GetRootNode()->GetNode("Поколения");
    ASSERT_EQ(n->GetValueCount(), kEntries);
    // The first entry sets the generation that the other 499 must share; one differing entry means
    // that two saves were mixed.
    int generation = n->GetValueByIndex(0)->GetInteger();
    for (int i = 1; i < kEntries; ++i)
      ASSERT_EQ(n->GetValueByIndex(i)->GetInteger(), generation)
          << "round " << round << ", entry " << i;
    EXPECT_GT(generation, seen) << "the writer saved again before it was killed";
    seen = generation;
  }
}

TEST_F(SettingsRegistryTest, TwoProcessesSavingOneFileKeepEachOthersSettings) {
  // Two registries on one file stand for two processes: each read the file before the other saved.
  {
    auto seed = TSettingsRegistry::Open(file_);
    seed->GetRootNode()->GetNode("Общие")->GetValue("Удалить")->SetInteger(1);
    seed->GetRootNode()->GetNode("Общие\\Сбросить")->GetValue("x")->SetInteger(1);
    seed->GetRootNode()->GetNode("Общие")->GetValue("Спорное")->SetText("исходное");
  }
  // Both are opened before either writes, so neither has the other's later changes in memory when
  // it saves.
  auto first = TSettingsRegistry::Open(file_);
  auto second = TSettingsRegistry::Open(file_);
  first->GetRootNode()->GetNode("Пользователи\\ivanov")->GetValue("Контекст")->SetText("А");
  first->GetRootNode()->GetNode("Общие")->GetValue("Спорное")->SetText("первый");
  // This save must keep what the first registry has already written. Writing out only its own
  // memory would lose the entry for ivanov.
  second->GetRootNode()->GetNode("Пользователи\\petrov")->GetValue("Контекст")->SetText("Б");
  // Removals have to be merged too: neither the entry nor the dropped contents may return when the
  // first registry saves later from its older state.
  second->GetRootNode()->GetNode("Общие")->DeleteValue("Удалить");
  second->GetRootNode()->GetNode("Общие\\Сбросить")->DropContents();
  second->GetRootNode()->GetNode("Общие")->GetValue("Спорное")->SetText("второй");
  {
    TSettingsUpdate update(*first);  // an import replays as a whole
    first->ImportFromStream(
        "<settings><node name=\"Импорт\"><entry name=\"n\" kind=\"1\">5</entry></node></settings>",
        0, 0, 0, 0, 0);
    update.Commit();
  }

  // Checks a newly opened registry and also the first one, whose memory must have taken in the
  // second's changes during its last save.
  for (auto& registry : {TSettingsRegistry::Open(file_), first}) {
    Ref<IRegistryNode> root = registry->GetRootNode();
    EXPECT_EQ(root->GetNode("Пользователи\\ivanov")->GetValue("Контекст")->GetText(), "А");
    EXPECT_EQ(root->GetNode("Пользователи\\petrov")->GetValue("Контекст")->GetText(), "Б");
    EXPECT_FALSE(root->GetNode("Общие")->HasValue("Удалить"));
    EXPECT_EQ(root->GetNode("Общие\\Сбросить")->GetValueCount(), 0);
    // The first registry saves once more after this value was written. It must not put back its
    // earlier "первый", which had already been saved.
    EXPECT_EQ(root->GetNode("Общие")->GetValue("Спорное")->GetText(), "второй")
        << "the same setting: the later save wins";
    EXPECT_EQ(root->GetNode("Импорт")->GetValue("n")->GetInteger(), 5);
  }
}

}  // namespace
