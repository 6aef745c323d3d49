// The registration store of in-process servers: entries written atomically and merged with other
// servers' entries, malformed files refused naming file and line, unknown classes, and the
// counts a server answers DllCanUnloadNow from.
#include "platform/com/ComServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder and points QUILLON_COM_STORE at a store file inside it, so calls
// that take no file name use the test's store too.
class ComServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test name keep test programs running at the same time out of each
    // other's folders.
    folder = fs::temp_directory_path() /
             ("com-server-test-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier process with the same number would otherwise bring its store
    // along.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Only the path is set; no file is made, so a test starts with a missing store.
    store = (folder / "store").string();
    // The value is copied at once, because the pointer from getenv may not survive the setenv that
    // follows.
    if (const char* was = std::getenv("QUILLON_COM_STORE")) previous = was;
    setenv("QUILLON_COM_STORE", store.c_str(), 1);
  }
  void TearDown() override {
    // The program's own store comes back (its test entry sets one; the user's is never read).
    setenv("QUILLON_COM_STORE", previous.c_str(), 1);
    fs::remove_all(folder);
  }
  // Replaces the whole file. The temporary stream closes at the end of the statement, so the text
  // is on disk before the next call reads it; binary mode keeps the line ends as given.
  void Write(const std::string& text) { std::ofstream(store, std::ios::binary) << text; }

  fs::path folder;
  std::string store;
  std::string previous;
};

const TGUID kA = TGUID::Parse("{11111111-2222-3333-4444-555555555555}");
const TGUID kB = TGUID::Parse("{66666666-7777-8888-9999-AAAAAAAAAAAA}");

TEST_F(ComServerTest, RegistrationKeepsOtherServersAndWritesAtomically) {
  EXPECT_EQ(Ucomserver::StoreFileName(), store);
  EXPECT_TRUE(Ucomserver::ReadStore(store).empty()) << "a missing store holds nothing";
  // The first registration also has to create the store file.
  Ucomserver::RegisterServer(store, {{kA, "Other.Server", "Free", "/opt/other/libother.so"}});
  Ucomserver::RegisterServer(store, {{kB, "Layers.Test", "Apartment", "/opt/q/libquillon.so"}});
  // Registering again replaces the class's entry, never doubles it.
  Ucomserver::RegisterServer(store, {{kB, "Layers.Test", "Apartment", "/usr/lib/libquillon.so"}});
  auto entries = Ucomserver::ReadStore(store);
  // Three registrations give two entries, as the last two share a class. The replaced entry keeps
  // its place after the other server's.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].ProgID, "Other.Server");
  EXPECT_EQ(entries[1].Library, "/usr/lib/libquillon.so");
  // These lookups take no file name and find the store through the environment variable. The
  // program identifier matches in any letter case.
  EXPECT_EQ(Ucomserver::FindProgID("layers.test")->ClassID, kB);
  EXPECT_EQ(Ucomserver::FindClass(kA)->ThreadingModel, "Free");
  // No temporary file is left beside the store.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++files;
  // The one file is the store itself.
  EXPECT_EQ(files, 1);
  Ucomserver::UnregisterServer(store, {kB});
  entries = Ucomserver::ReadStore(store);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].ClassID, kA);
  EXPECT_FALSE(Ucomserver::FindClass(kB));
}

TEST_F(ComServerTest, AMalformedStoreIsRefusedNamingFileAndLine) {
  // A valid line put before a bad one shows that the line number is counted and not fixed.
  const std::string good = kA.ToString() + "\tX.Y\tFree\t/lib/x.so\n";
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"# comment\n\n" + good + "junk\n", store + ":4: ожидается 4 поля через табуляцию"},
      {"{nonsense}\tX\tFree\t/lib/x.so\n",
       store + ":1: неверный идентификатор класса \"{nonsense}\""},
      {good + kB.ToString() + "\tX\tMaybe\t/lib/x.so\n",
       store + ":2: неизвестная модель потоков \"Maybe\""},
      {kB.ToString() + "\tX\tFree\t\n", store + ":1: не указана библиотека"},
      {good + good + "a\tb\tc\td\te\n", store + ":3: ожидается 4 поля через табуляцию"},
  };
  // Each text is tried twice: reading must name the place, and registering must fail too and leave
  // the file byte for byte as it was.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Write(c.text);
    try {
      Ucomserver::ReadStore(store);
      ADD_FAILURE() << "accepted";
    } catch (const EBaseException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // A store that cannot be read is not overwritten by a registration either.
    EXPECT_THROW(Ucomserver::RegisterServer(store, {{kB, "", "Free", "/lib/y.so"}}),
                 EBaseException);
    std::ifstream in(store, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.text);
  }
}

TEST_F(ComServerTest, UnknownClassesAndLibrariesThatCannotBeLoaded) {
  // The variable starts with an object in it, so that clearing can be seen.
  Ref<IInterface> object(MakeRef<TInterfacedObject>());
  EXPECT_EQ(Ucomserver::GetStoredClassObject(kA, IClassFactory::IID, object),
            Ucomerr::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_FALSE(object) << "the out argument is cleared";
  EXPECT_THROW(Ucomobj::CreateComObject(kA), EOleException);
  // The folder exists but the library does not, so the class is found and only the loading fails.
  Ucomserver::RegisterServer(store,
                             {{kA, "Missing.Server", "Free", (folder / "none.so").string()}});
  // Filled again, since the call above cleared it.
  object = Ref<IInterface>(MakeRef<TInterfacedObject>());
  // Drops older error information, so what is taken below comes from this call alone.
  Ucomerr::ClearErrorInfo();
  EXPECT_EQ(Ucomserver::GetStoredClassObject(kA, IClassFactory::IID, object), Ucomerr::E_FAIL);
  EXPECT_FALSE(object);
  auto info = Ucomerr::TakeErrorInfo();
  ASSERT_TRUE(info);
  // Only the file name is looked for in the description, not its whole wording.
  EXPECT_NE(info->Description.find("none.so"), std::string::npos) << info->Description;
  TGUID classID;
  // Resolving the name needs the store only, so it succeeds though the library cannot be loaded.
  EXPECT_EQ(Ucomobj::CLSIDFromProgID("missing.server", classID), Ucomerr::S_OK);
  EXPECT_EQ(classID, kA);
  EXPECT_THROW(Ucomobj::CreateOleObject("Missing.Server"), EOleException);
  EXPECT_THROW(Ucomobj::CreateOleObject("Nobody.Knows"), EOleException);
}

TEST_F(ComServerTest, CanUnloadNowWhileNothingLivesAndNothingIsLocked) {
  // The rest of the test has meaning only if both counts start at zero, so it stops here
  // otherwise.
  ASSERT_EQ(Ucomserver::CanUnloadNow(), Ucomerr::S_OK);
  Ucomserver::ObjectCreated();
  EXPECT_EQ(Ucomserver::CanUnloadNow(), Ucomerr::S_FALSE);
  // The object count returns to zero before the lock is taken, so the next S_FALSE can come from
  // the lock alone.
  Ucomserver::ObjectDestroyed();
  Ucomserver::LockServer(true);
  EXPECT_EQ(Ucomserver::CanUnloadNow(), Ucomerr::S_FALSE);
  Ucomserver::LockServer(false);
  EXPECT_EQ(Ucomserver::CanUnloadNow(), Ucomerr::S_OK);
}

}  // namespace
