// liblayers.so as a host meets it: loaded with dlopen beside a private store of servers, asked
// for the class objects of its forms through its exports, registered and unregistered; its
// start-mode and class-identifier switches; its links; and the enumeration editor it serves,
// made by class identifier over a test database and driven through the project-item protocol
// and its own buttons.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <regex>

#include "interface-forms/ComServerPlug.h"
#include "interface-forms/handbooks/Enums.h"
#include "interface-forms/handbooks/LayerHandBook.h"
#include "platform/com/ComServer.h"
#include "platform/com/ProjectItem.h"
#include "platform/core/testing/ScratchFolder.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/host/FormDataSets.h"
#include "platform/host/HostProject.h"
#include "platform/host/ModalFormX.h"
#include "platform/host/ModalHost.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/testing/ProgramRun.h"
#include "platform/sql/testing/TestDatabase.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ProjectSection.h"
#include "platform/ui/StdControls.h"

namespace {

namespace fs = std::filesystem;

using TGetClassObject = HRESULT (*)(const TGUID&, const TGUID&, Ref<IInterface>&);
using TEntry = HRESULT (*)();

// The identifiers are parsed during static initialisation, before main. kLayerTasks is the one of
// the five for which the library is expected to have no class object.
const TGUID kEnums = TGUID::Parse("{61426807-E252-446A-AAEE-9FC961637075}");
const TGUID kHandBook = TGUID::Parse("{F8CD2CB1-42F9-4FA4-9627-0E0753C536AD}");
const TGUID kLayers = TGUID::Parse("{0B634D9F-3324-4899-955F-EC92369AE730}");
const TGUID kLayerTasks = TGUID::Parse("{9470AC61-80BE-4ADF-A98E-F3251D44F957}");
const TGUID kLayersLinear = TGUID::Parse("{DC47848F-48F9-439E-BE91-1A1C0A612630}");

//! The library's exports; it is loaded once for the program, as a host keeps a server loaded.
struct TLayersLibrary {
  TGetClassObject GetClassObject = nullptr;
  TEntry CanUnloadNow = nullptr;
  TEntry RegisterServer = nullptr;
  TEntry UnregisterServer = nullptr;
};

// The load happens on the first call and the result is kept in a local static. The handle is never
// closed, so the code behind the function pointers and the forms made through them stays mapped
// until the program ends. A failed load throws, and the next call would try again.
const TLayersLibrary& Library() {
  static const TLayersLibrary library = [] {
    // RTLD_NOW makes an unresolved symbol fail here, not at some later call; RTLD_LOCAL keeps the
    // library's symbols from serving libraries loaded afterwards.
    void* handle = dlopen(QUILLON_LAYERS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(dlerror());
    TLayersLibrary exports;
    exports.GetClassObject = reinterpret_cast<TGetClassObject>(dlsym(handle, "DllGetClassObject"));
    exports.CanUnloadNow = reinterpret_cast<TEntry>(dlsym(handle, "DllCanUnloadNow"));
    exports.RegisterServer = reinterpret_cast<TEntry>(dlsym(handle, "DllRegisterServer"));
    exports.UnregisterServer = reinterpret_cast<TEntry>(dlsym(handle, "DllUnregisterServer"));
    return exports;
  }();
  return library;
}

//! A private store file for a test (set as QUILLON_COM_STORE while it lives).
class TPrivateStore {
 public:
  // Any file left by an earlier run is removed, so the store starts absent, and the variable's old
  // value is kept for the destructor. Several objects must be nested, because each puts back the
  // value it found.
  explicit TPrivateStore(const std::string& name) : file_(Utesting::ScratchPath(name).string()) {
    fs::remove(file_);
    if (const char* was = std::getenv("QUILLON_COM_STORE")) previous_ = was;
    setenv("QUILLON_COM_STORE", file_.c_str(), 1);
  }
  // Only the variable is put back. The file stays on disk until a later object with the same name
  // removes it.
  ~TPrivateStore() { setenv("QUILLON_COM_STORE", previous_.c_str(), 1); }
  const std::string& File() const { return file_; }

 private:
  std::string file_;
  std::string previous_;
};

//! What a command prints.
std::string Output(const std::string& command) {
  // The text stays empty when the command cannot be started, so a caller that checks for something
  // absent must first check that expected text is present. Standard error is not captured.
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t read = 0;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, read);
    pclose(pipe);
  }
  return text;
}

// ---- The switches ------------------------------------------------------------------------------

TEST(LayersServerTest, TheStartModeIsReadFromTheSwitchesInTheirOrder) {
  using Ulayerslib::ParseStartMode;
  // Every list begins with a program name, as argv does, so {"host"} alone stands for a start
  // without switches.
  const struct {
    std::vector<std::string> Arguments;
    Ulayerslib::TStartMode Mode;
  } cases[] = {
      {{"host", "/regserver"}, Ulayerslib::smRegServer},
      {{"host", "-Embedding"}, Ulayerslib::smAutomation},
      {{"host", "/AUTOMATION"}, Ulayerslib::smAutomation},
      {{"host", "/unregserver"}, Ulayerslib::smUnregServer},
      {{"host"}, Ulayerslib::smStandalone},
      // Automation is looked for first, whatever the arguments' order.
      {{"host", "/regserver", "-embedding"}, Ulayerslib::smAutomation},
      // A word without a switch character is no switch.
      {{"host", "regserver"}, Ulayerslib::smStandalone},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseStartMode(c.Arguments), c.Mode) << c.Arguments.back();
}

TEST(LayersServerTest, TheClassIdentifierOverrideIsReadFromEitherSwitch) {
  using Ulayerslib::ParseClassIDOverride;
  const std::string id = "{0B634D9F-3324-4899-955F-EC92369AE730}";
  // Both switch characters and both letter cases lead to the same identifier, and the text after
  // the colon is taken with its braces.
  EXPECT_EQ(ParseClassIDOverride({"host", "/CLSID:" + id}), kLayers);
  EXPECT_EQ(ParseClassIDOverride({"host", "-clsid:" + id}), kLayers);
  EXPECT_FALSE(ParseClassIDOverride({"host", "CLSID:" + id})) << "no switch character";
  EXPECT_FALSE(ParseClassIDOverride({"host", "/CLSID:nonsense"}));
  // Three hundred opening braces are far longer than an identifier; such input must give no value,
  // just as malformed short text does.
  EXPECT_FALSE(ParseClassIDOverride({"host", "/CLSID:" + std::string(300, '{')}));
  EXPECT_FALSE(ParseClassIDOverride({"host"}));
}

// ---- The exports -------------------------------------------------------------------------------

TEST(LayersServerTest, ClassObjectsAreAnsweredForTheLibrarysFormsOnly) {
  const TLayersLibrary& library = Library();
  // The table separates two refusals: an unknown class answers CLASS_E_CLASSNOTAVAILABLE, while a
  // known class asked for an interface its class object lacks answers E_NOINTERFACE.
  const struct {
    TGUID ClassID;
    TGUID Interface;
    HRESULT Expected;
  } cases[] = {
      {kEnums, IClassFactory::IID, Ucomerr::S_OK},
      {kHandBook, IClassFactory::IID, Ucomerr::S_OK},
      {kLayersLinear, IClassFactory::IID, Ucomerr::S_OK},
      {kLayers, IClassFactory::IID, Ucomerr::S_OK},
      // Registered by the items that build them.
      {kLayerTasks, IClassFactory::IID, Ucomerr::CLASS_E_CLASSNOTAVAILABLE},
      {TGUID::Parse("{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}"), IClassFactory::IID,
       Ucomerr::CLASS_E_CLASSNOTAVAILABLE},
      {kEnums, IDispatch::IID, Ucomerr::E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    // The out reference is cleared on failure.
    Ref<IInterface> object = MakeRef<TInterfacedObject>();
    EXPECT_EQ(library.GetClassObject(c.ClassID, c.Interface, object), c.Expected)
        << c.ClassID.ToString();
    // The reference held an object before the call, so finding it empty after a refusal proves
    // that the call cleared it and did not merely leave it alone.
    EXPECT_EQ(static_cast<bool>(object), c.Expected == Ucomerr::S_OK) << c.ClassID.ToString();
  }
}

// The answer follows the number of living forms. At the last check the class object and the
// factory are still held, yet the answer is S_OK again, so holding them does not keep the library
// loaded.
TEST(LayersServerTest, TheLibraryMayBeUnloadedOnlyWhileNoFormLives) {
  const TLayersLibrary& library = Library();
  EXPECT_EQ(library.CanUnloadNow(), Ucomerr::S_OK) << "no form yet";
  Ref<IInterface> object;
  ASSERT_EQ(library.GetClassObject(kEnums, IClassFactory::IID, object), Ucomerr::S_OK);
  Ref<IClassFactory> factory = Supports<IClassFactory>(object);
  ASSERT_TRUE(factory);
  Ref<IInterface> form;
  ASSERT_EQ(factory->CreateInstance(IProjectItem::IID, form), Ucomerr::S_OK);
  EXPECT_EQ(library.CanUnloadNow(), Ucomerr::S_FALSE) << "one live form";
  // An object of another server in the process does not count for this library.
  Ucomserver::ObjectCreated();
  // This drops the last reference to the form. The foreign object counted just before is still
  // alive at the next check, which shows that the two counts are separate.
  form = nullptr;
  EXPECT_EQ(library.CanUnloadNow(), Ucomerr::S_OK) << "the form has closed";
  Ucomserver::ObjectDestroyed();
}

TEST(LayersServerTest, RegistrationWritesAndRemovesExactlyTheLibrarysEntries) {
  const TLayersLibrary& library = Library();
  // The variable has to point at the private store before RegisterServer is called, since that
  // export takes no path. Otherwise the entries would go to another store.
  TPrivateStore store("register-store");
  const TGUID other = TGUID::Parse("{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}");
  // A foreign entry is put in first, so the test can see that registering adds to the store and
  // that unregistering leaves other servers' entries alone.
  Ucomserver::RegisterServer(store.File(), {{other, "Other.Server", "Free", "/opt/libother.so"}});

  ASSERT_EQ(library.RegisterServer(), Ucomerr::S_OK);
  std::vector<TServerRegistration> entries = Ucomserver::ReadStore(store.File());
  // Five entries are the foreign one plus the library's four forms. The foreign one keeps place 0,
  // so form i is found at i + 1 in the loop below.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].ClassID, other);
  // The forms in the order the library registers them.
  const struct {
    TGUID ClassID;
    const char* ProgID;
  } forms[] = {{kLayers, "velmar.TaxLayers"},
               {kHandBook, "velmar.TaxLayerHandBook"},
               {kEnums, "velmar.TaxEnums"},
               {kLayersLinear, "velmar.TaxLayersLinear"}};
  for (size_t i = 0; i < std::size(forms); ++i) {
    EXPECT_EQ(entries[i + 1].ClassID, forms[i].ClassID);
    EXPECT_EQ(entries[i + 1].ProgID, forms[i].ProgID);
    EXPECT_EQ(entries[i + 1].ThreadingModel, "Single");
    // The paths are compared as files, not as text, so another spelling of the same path is
    // accepted. Both must exist, or the comparison throws.
    EXPECT_TRUE(fs::equivalent(entries[i + 1].Library, QUILLON_LAYERS_LIBRARY));
  }

  ASSERT_EQ(library.UnregisterServer(), Ucomerr::S_OK);
  entries = Ucomserver::ReadStore(store.File());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].ClassID, other);
}

TEST(LayersServerTest, AStoreThatCannotBeWrittenFailsTheRegistration) {
  const TLayersLibrary& library = Library();
  // The object serves here for its file name and for putting the variable back: the test
  // overwrites QUILLON_COM_STORE itself, and the destructor restores the earlier value.
  TPrivateStore blocker("a-file");
  { std::ofstream(blocker.File()) << "not a folder\n"; }
  // The store's folder would be a regular file.
  setenv("QUILLON_COM_STORE", (blocker.File() + "/store").c_str(), 1);
  EXPECT_EQ(library.RegisterServer(), Ucomerr::E_FAIL);
  EXPECT_EQ(library.UnregisterServer(), Ucomerr::E_FAIL);
}

TEST(LayersServerTest, AClassIdentifierOverrideOnTheCommandLineChangesNoForm) {
  // The override is read from the arguments of the running process, so a child program has to be
  // started with the switch. The child returns 2 when the library does not load and 3 when the
  // export is not found.
  auto [rc, out] =
      RunProgram(QUILLON_LAYERS_CHILD, "/CLSID:{9470AC61-80BE-4ADF-A98E-F3251D44F957}");
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("override {9470AC61-80BE-4ADF-A98E-F3251D44F957}"), std::string::npos) << out;
  EXPECT_NE(out.find("TaxEnums 0x00000000"), std::string::npos) << out;
  // 0x80040111 is CLASS_E_CLASSNOTAVAILABLE: the class named in the switch is still refused, while
  // the editor's own class answers 0, which is S_OK.
  EXPECT_NE(out.find("override class 0x80040111"), std::string::npos) << out;
}

// ---- The built file ----------------------------------------------------------------------------

TEST(LayersServerTest, TheLibraryNeedsNoMainLibraryAndExportsItsEntryPoints) {
  const std::string file = QUILLON_LAYERS_LIBRARY;
  const std::string needed = Output("readelf -d '" + file + "'");
  // An empty or failed readelf output would let the check for libquillon.so pass for nothing, so
  // the presence of some dependency is required first.
  ASSERT_NE(needed.find("NEEDED"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libquillon.so"), std::string::npos) << needed;
  EXPECT_NE(needed.find("libplatform.so"), std::string::npos) << needed;
  // In nm's listing T marks a global symbol in the code section. The pattern ends with a line
  // break, so a longer name that merely begins with an entry point's name does not match.
  const std::string symbols = Output("nm -D --defined-only '" + file + "'");
  for (const char* entry :
       {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
    EXPECT_TRUE(std::regex_search(symbols, std::regex(std::string(" T ") + entry + "\n"))) << entry;
  // Nothing of the layer model or the layer forms (the tree maker is compiled in): no member,
  // table or type information of theirs that could interpose the main library's copies.
  const std::string named = Output("nm -DC --defined-only '" + file + "'");
  // This guards the absence checks below in the same way: they mean something only if nm really
  // listed the symbols.
  ASSERT_NE(named.find("DllGetClassObject"), std::string::npos);
  // The leading space ties a name to the start of a demangled symbol, so a function that merely
  // takes such a type in its parameter list is not caught. "for TTreeMaker" finds entries such as
  // "vtable for" and "typeinfo for".
  for (const char* name : {" TTreeMaker::", "for TTreeMaker", " Utreemaker::", " TEnumStore::",
                           " TLayerDescription::", " TLayersManager::"})
    EXPECT_EQ(named.find(name), std::string::npos) << name;
}

// ---- The enumeration editor --------------------------------------------------------------------

class EnumsFormTest : public ::testing::Test {
 protected:
  // The rows are written once and shared by the whole suite. Enumeration 101 has two values, 102
  // has none and 103 has two for the sums. A test that saves changes alters what later tests read:
  // the apply test leaves 101 without value 112 and with a new one.
  static void SetUpTestSuite() {
    Library();
    // The Ref is allocated on the heap so that the suite decides when it is released, instead of
    // leaving that to static destruction at program end.
    db_ = new Ref<TQueryManager>(SharedTestDatabase().Connect());
    Uquerymanager::RegisterQueryManager(*db_);
    TQueryManager& db = **db_;
    db.ExecQuery("insert into ENUMS (ID, NAME) values (101, 'Вид расходов')");
    db.ExecQuery("insert into ENUMS (ID, NAME) values (102, 'Пустое')");
    db.ExecQuery("insert into ENUMVALUES (ID, ENUMREF, VAL, NAME) values (111, 101, 1, 'Текущие')");
    db.ExecQuery(
        "insert into ENUMVALUES (ID, ENUMREF, VAL, NAME) values (112, 101, 2, 'Капитальные')");
    db.ExecQuery("insert into ENUMS (ID, NAME) values (103, 'Числа')");
    db.ExecQuery("insert into ENUMVALUES (ID, ENUMREF, VAL, NAME) values (121, 103, 5, 'пять')");
    db.ExecQuery("insert into ENUMVALUES (ID, ENUMREF, VAL, NAME) values (122, 103, 7, 'семь')");
  }
  // The query manager stays registered until the program ends, as the program's does.
  static void TearDownTestSuite() { delete db_; }

  //! The editor made by class identifier through the library's class object, handed a
  //! project, named, initialised and activated as the workplace does.
  Ref<IProjectItem> OpenEditor() {
    // Failures here are EXPECT checks, because ASSERT can return only from a void function and
    // this one has to hand back the form.
    Ref<IInterface> object;
    EXPECT_EQ(Library().GetClassObject(kEnums, IClassFactory::IID, object), Ucomerr::S_OK);
    Ref<IInterface> made;
    EXPECT_EQ(Supports<IClassFactory>(object)->CreateInstance(IProjectItem::IID, made),
              Ucomerr::S_OK);
    Ref<IProjectItem> form = Supports<IProjectItem>(made);
    // The order matters to every test that uses the editor: the project comes first, then the
    // name, then initialisation and last activation.
    EXPECT_EQ(form->Set_Project(Ref<IInterface>(MakeRef<THostProject>())), Ucomerr::S_OK);
    Variant result;
    EXPECT_EQ(form->ExecAction(paInterfaceName, Variant("Перечисления"), result), Ucomerr::S_OK);
    EXPECT_EQ(form->ExecAction(paInit, Variant(), result), Ucomerr::S_OK);
    EXPECT_EQ(form->ExecAction(paActivate, Variant(), result), Ucomerr::S_OK);
    return form;
  }

  // Index 0 is the list of enumerations and index 1 the values of the current one. A form without
  // IFormDataSets gives null here.
  static Ref<TStaticSet> DataSet(const Ref<IProjectItem>& form, int index) {
    Ref<IFormDataSets> sets = Supports<IFormDataSets>(form);
    return sets ? sets->DataSet(index) : nullptr;
  }

  static QWidget* Control(const Ref<IProjectItem>& form) {
    return Supports<IViewControl>(form)->GetControl();
  }

  // Walking the set moves its current record, and the walk ends on the first one, not where the
  // caller stood. A test that needs a certain record must locate it again afterwards.
  static std::vector<std::string> Column(TStaticSet& set, const char* field) {
    std::vector<std::string> values;
    for (set.First(); !set.Eof(); set.Next()) values.push_back(set.FieldByName(field)->AsString());
    set.First();
    return values;
  }

  static Ref<TQueryManager>* db_;
};

Ref<TQueryManager>* EnumsFormTest::db_ = nullptr;

TEST_F(EnumsFormTest, ShowsTheEnumerationsWithTheValuesOfTheCurrentOne) {
  Ref<IProjectItem> form = OpenEditor();
  Ref<IFormDataSets> sets = Supports<IFormDataSets>(form);
  ASSERT_TRUE(sets);
  EXPECT_EQ(sets->DataSetCount(), 2);
  EXPECT_EQ(sets->ActiveDataSet(), 0) << "the caption";
  Ref<TStaticSet> enums = sets->DataSet(0);
  Ref<TStaticSet> values = sets->DataSet(1);
  // Moving the enumerations to another record changes what the values' set shows: 101 gives two
  // rows and 102 none. No explicit reading is asked for in between.
  ASSERT_TRUE(enums->Locate("ID", Variant(101)));
  EXPECT_EQ(Column(*values, "NAME"), (std::vector<std::string>{"Текущие", "Капитальные"}));
  ASSERT_TRUE(enums->Locate("ID", Variant(102)));
  EXPECT_TRUE(values->IsEmpty());
  EXPECT_FALSE(sets->DataSet(2)) << "one detail only";
  // The values' columns carry their titles; the audit fields are hidden.
  EXPECT_EQ(values->FieldByName("VAL")->DisplayLabel(), "Значение перечисляемого типа");
  EXPECT_FALSE(values->FieldByName("CREATEDATE")->Visible());
}

// The grids are set up before their data sets are read: once the rows come, every column is as
// wide as its longest value (the second row's long ID and name are not cut).
TEST_F(EnumsFormTest, TheColumnsFitTheLongestValueOfTheRowsRead) {
  TQueryManager& db = **db_;
  // The row must exist before the editor opens, since the widths are judged on the rows it reads.
  db.ExecQuery(
      "insert into ENUMS (ID, NAME) values (1000104, "
      "'РеестрПоправок.ТаблицаБалансировкиПоправок.Типбазиса')");
  Ref<IProjectItem> form = OpenEditor();
  for (const char* name : {"cgCaption", "cgCaption2", "cgDetail"}) {
    auto* grid = Control(form)->findChild<TCoolGrid*>(name);
    ASSERT_TRUE(grid) << name;
    // Without rows the loop below would compare little more than titles, so an empty grid counts
    // as a failure.
    ASSERT_GT(grid->model()->rowCount(), 0) << name;
    for (int column = 0; column < grid->model()->columnCount(); ++column) {
      if (grid->isColumnHidden(column)) continue;
      // The call goes through the base class because QTableView declares its own version
      // protected; being virtual, it still reaches the grid's implementation.
      const int needed = static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(column);
      // Widths are required only up to 400 pixels: a column needing 150 must have 150, while for
      // one needing 520 a width of 400 is enough.
      EXPECT_GE(grid->columnWidth(column), std::min(needed, 400))
          << name << " "
          << grid->model()->headerData(column, Qt::Horizontal).toString().toStdString();
    }
  }
  Variant result;
  form->ExecAction(paDone, Variant(), result);
  // The extra enumeration is removed again so that the shared tables are as the other tests
  // expect, and the form is finished before that.
  db.ExecQuery("delete from ENUMS where ID = 1000104");
}

TEST_F(EnumsFormTest, AValueNeedsItsNumberAndItsName) {
  Ref<IProjectItem> form = OpenEditor();
  Ref<TStaticSet> enums = DataSet(form, 0);
  Ref<TStaticSet> values = DataSet(form, 1);
  ASSERT_TRUE(enums->Locate("ID", Variant(102)));
  // A null entry means that the field is left unset, so each case lacks exactly one of the two
  // required fields.
  const struct {
    const char* Val;
    const char* Name;
  } cases[] = {{nullptr, "Без номера"}, {"7", nullptr}};
  for (const auto& c : cases) {
    values->Append();
    if (c.Val) values->FieldByName("VAL")->SetAsString(c.Val);
    if (c.Name) values->FieldByName("NAME")->SetAsString(c.Name);
    EXPECT_ANY_THROW(values->Post()) << (c.Val ? "no name" : "no number");
    // A refused Post leaves the new record in the set; Cancel drops it, so the next case starts
    // clean and nothing is pending at the end.
    values->Cancel();
  }
  EXPECT_FALSE(values->UpdatesPending());
}

TEST_F(EnumsFormTest, ApplyWritesOneStatementPerChangeAndAReadShowsThem) {
  Ref<IProjectItem> form = OpenEditor();
  Ref<TStaticSet> enums = DataSet(form, 0);
  Ref<TStaticSet> values = DataSet(form, 1);
  ASSERT_TRUE(enums->Locate("ID", Variant(101)));
  // The answer to paCanClose is a text: empty means that the form may close, and anything else
  // tells why it should not.
  Variant canClose;
  ASSERT_EQ(form->ExecAction(paCanClose, Variant(), canClose), Ucomerr::S_OK);
  EXPECT_EQ(canClose.AsString(), "") << "nothing pending";

  values->Append();
  values->FieldByName("VAL")->SetAsInteger(3);
  values->FieldByName("NAME")->SetAsString("Прочие");
  values->Post();
  // The test sets neither ID nor ENUMREF; both are filled in by the form by the time Post returns.
  // The ID is remembered to find the row again after saving.
  const int64_t added = values->FieldByName("ID")->AsLargeInt();
  EXPECT_GT(added, 0) << "an ID from the generator";
  EXPECT_EQ(values->FieldByName("ENUMREF")->AsInteger(), 101) << "the enumeration's ID";
  ASSERT_TRUE(values->Locate("ID", Variant(111)));
  values->Edit();
  values->FieldByName("NAME")->SetAsString("Текущие расходы");
  values->Post();
  ASSERT_TRUE(values->Locate("ID", Variant(112)));
  values->Delete();
  ASSERT_EQ(form->ExecAction(paCanClose, Variant(), canClose), Ucomerr::S_OK);
  EXPECT_NE(canClose.AsString(), "") << "changes pending";

  std::vector<std::string> writes;
  (*db_)->SetStatementLog([&](const std::string& sql) {
    // Six characters are enough, because "insert", "update" and "delete" are all six letters long.
    // The comparison is case-sensitive, so it counts statements written in lower case.
    const std::string head = sql.substr(0, 6);
    if (head == "insert" || head == "update" || head == "delete") writes.push_back(head);
  });
  auto* apply = Control(form)->findChild<QAction*>("tbApply");
  ASSERT_TRUE(apply);
  EXPECT_TRUE(apply->isEnabled());
  // Triggering the action runs its handler before returning, so the log can be taken off straight
  // after. It has to be, because the callback holds a reference to a local variable.
  apply->trigger();
  (*db_)->SetStatementLog(nullptr);
  // The order in which the three kinds are written is not under test, so they are sorted. One
  // added, one changed and one deleted row must give exactly three statements.
  std::sort(writes.begin(), writes.end());
  EXPECT_EQ(writes, (std::vector<std::string>{"delete", "insert", "update"}));
  EXPECT_FALSE(apply->isEnabled());
  ASSERT_EQ(form->ExecAction(paCanClose, Variant(), canClose), Ucomerr::S_OK);
  EXPECT_EQ(canClose.AsString(), "");

  // Read anew by the primary action.
  Variant result;
  ASSERT_EQ(form->ExecAction(paPrimary, Variant(), result), Ucomerr::S_OK);
  // The enumerations have been read again, so the wanted one is located anew before its values are
  // listed.
  ASSERT_TRUE(enums->Locate("ID", Variant(101)));
  std::vector<std::string> names = Column(*values, "NAME");
  // The sort compares UTF-8 bytes, which puts "Прочие" before "Текущие расходы". Value 112 is
  // gone, so two names remain.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Прочие", "Текущие расходы"}));
  EXPECT_TRUE(values->Locate("ID", Variant(added)));
}

TEST_F(EnumsFormTest, CancelDropsThePendingChangesAndWritesNothing) {
  Ref<IProjectItem> form = OpenEditor();
  Ref<TStaticSet> enums = DataSet(form, 0);
  ASSERT_TRUE(enums->Locate("ID", Variant(102)));
  enums->Edit();
  enums->FieldByName("NAME")->SetAsString("Переименованное");
  // Post moves the edit into the set's pending changes; nothing reaches the database until the
  // apply action, which this test never triggers.
  enums->Post();
  int writes = 0;
  (*db_)->SetStatementLog([&](const std::string& sql) {
    // Everything that does not begin with "select" counts as a write, so an unexpected kind of
    // statement would be noticed as well.
    if (sql.rfind("select", 0) != 0) ++writes;
  });
  auto* cancel = Control(form)->findChild<QAction*>("tbCancel");
  ASSERT_TRUE(cancel);
  cancel->trigger();
  (*db_)->SetStatementLog(nullptr);
  EXPECT_FALSE(enums->UpdatesPending());
  // Record 102 is still the current one after the cancel and shows its stored name again.
  EXPECT_EQ(enums->FieldByName("NAME")->AsString(), "Пустое");
  EXPECT_EQ(writes, 0) << "only reads";
}

// The sums button totals the numeric columns of the rows chosen in the grid the user works in.
TEST_F(EnumsFormTest, TheSumsButtonTotalsTheChosenRowsOfTheActiveGrid) {
  Ref<IProjectItem> form = OpenEditor();
  ASSERT_TRUE(DataSet(form, 0)->Locate("ID", Variant(103)));
  QWidget* control = Control(form);
  auto* values = control->findChild<TCoolGrid*>("cgDetail");
  ASSERT_TRUE(values);
  // The form is not shown in this test, so the grid cannot receive real keyboard focus. The event
  // is sent to it directly, and that is what makes the values' grid the active one.
  QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
  QApplication::sendEvent(values, &focus);
  EXPECT_EQ(Supports<IFormDataSets>(form)->ActiveDataSet(), 1) << "the values' grid";
  values->selectAll();
  // The scripted host takes the place of real message boxes, and the callback turns what it
  // reports into a test failure. It must be in force before the button is triggered.
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  TModalHostScope scope{Ref<IModalHost>(host)};
  // The sums cover the two rows of enumeration 103: the IDs 121 and 122 give 243, ENUMREF 103
  // taken twice gives 206, and the values 5 and 7 give 12. The name column is text and is left
  // out.
  host->ExpectShowMessage("Строк: 2\nНомер: 243\nENUMREF: 206\nЗначение перечисляемого типа: 12");
  auto* sums = control->findChild<QAction*>("tbCalcTotal");
  ASSERT_TRUE(sums);
  sums->trigger();
  EXPECT_TRUE(host->VerifyAllShown());
}

// A form's lock bits refuse changing or deleting the record they lock; adding stays allowed.
class TLockedValues : public TaxEnums {
 public:
  // The lock concerns detail 1 and value 111 alone. The tests of Active and IsEmpty come before
  // the field is read, so the method can also be called while the set is closed or has no record.
  int Locks(int number) override {
    TStaticSet& values = *ssDetail();
    return number == 1 && values.Active() && !values.IsEmpty() &&
                   values.FieldByName("ID")->AsInteger() == 111
               ? kLockRefuses
               : 0;
  }
};

TEST_F(EnumsFormTest, ALockedValueCannotBeChangedOrDeleted) {
  // The form is built directly because the library's class object makes its own editor, not this
  // derived class.
  auto* form = new TLockedValues;
  Ref<TProjectSectionItem> face = TProjectSection::Face(form);
  Variant result;
  ASSERT_EQ(face->Set_Project(Ref<IInterface>(MakeRef<THostProject>())), Ucomerr::S_OK);
  ASSERT_EQ(face->ExecAction(paInit, Variant(), result), Ucomerr::S_OK);
  TStaticSet& values = *form->ssDetail();
  ASSERT_TRUE(form->ssCaption()->Locate("ID", Variant(101)));
  ASSERT_TRUE(values.Locate("ID", Variant(111)));
  EXPECT_ANY_THROW(values.Edit());
  EXPECT_ANY_THROW(values.Delete());
  // A refused change must leave no trace: the set is still browsing and has nothing to save. The
  // insertion that follows therefore starts from a normal state.
  EXPECT_EQ(values.State(), dsBrowse);
  EXPECT_FALSE(values.UpdatesPending());
  values.Append();
  EXPECT_EQ(values.State(), dsInsert);
  values.Cancel();
}

// A form grants only the rights its access list names: "1" to everyone, "0" to the database's
// administrator; a right it does not name to nobody, administrator or not.
TEST_F(EnumsFormTest, OnlyARightTheAccessListNamesCanBeGranted) {
  auto* form = new TaxEnums;
  Ref<TProjectSectionItem> face = TProjectSection::Face(form);
  // The list holds one right per line, with its name before the equals sign and its level after
  // it.
  form->SetDefaultAccess("Отклонение документов=1\r\nПрава администратора=0\r\n");
  // The form's own query manager is kept, because the loop takes it away and gives it back.
  // Without one the form does not count as run by an administrator.
  const Ref<TQueryManager> database = form->qmanCustom();
  ASSERT_TRUE(database && form->IsAdmin()) << "the embedded database's user administers it";
  // The second row differs from the list in letter case only, so names are matched without regard
  // to case, Cyrillic included. The last row shows that even an administrator gets nothing for an
  // unnamed right.
  const struct {
    const char* Right;
    bool Admin;
    bool Granted;
  } cases[] = {
      {"Отклонение документов", false, true},
      {"отклонение ДОКУМЕНТОВ", false, true},
      {"Права администратора", false, false},
      {"Права администратора", true, true},
      {"Неназванное право", false, false},
      {"Неназванное право", true, false},
      {"", true, false},
  };
  for (const auto& c : cases) {
    form->SetQueryManager(c.Admin ? database : nullptr);
    EXPECT_EQ(form->CanAccess(c.Right), c.Granted) << c.Right << (c.Admin ? " (admin)" : "");
  }
  form->SetDefaultAccess("");
  form->SetQueryManager(database);
  EXPECT_FALSE(form->CanAccess("Права администратора")) << "an empty list names nothing";
}

// The host's modal forms make the editor by class identifier, show it modally through the modal
// host and hand out the record chosen; a cancelled choice answers so.
TEST_F(EnumsFormTest, TheHostsModalFormsShowTheEditorAndHandOutTheEnumerationChosen) {
  auto project = MakeRef<THostProject>();
  auto forms = MakeRef<THostModalForms>();
  forms->SetProject(Ref<IInterface>(project));
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  TModalHostScope scope{Ref<IModalHost>(host)};
  forms->LoadForm(kEnums.ToString(), "Выбор перечисления");
  EXPECT_TRUE(Supports<IProjectItem>(forms->GetFormObject()));
  // The data sets are asked for by component name. The editor has a single detail, so "ssDetail2"
  // gives null and not an error.
  Ref<TStaticSet> enums = Umodalformx::ComponentData(*forms, "ssCaption");
  ASSERT_TRUE(enums);
  ASSERT_TRUE(Umodalformx::ComponentData(*forms, "ssDetail"));
  EXPECT_FALSE(Umodalformx::ComponentData(*forms, "ssDetail2"));
  // The ASSERT checks inside the lambda leave only the lambda. If the button is missing, the
  // failure is recorded and the test itself goes on.
  auto press = [](const Ref<IInterface>& form, const char* button) {
    Ref<TFormModalAdapter> shown = Supports<TFormModalAdapter>(form);
    ASSERT_TRUE(shown && shown->Form());
    auto* pressed = shown->Form()->findChild<QPushButton*>(button);
    ASSERT_TRUE(pressed);
    pressed->click();
  };
  // The user moves to "Пустое" and chooses it.
  host->ExpectFormAction("Выбор перечисления", [&](const Ref<IInterface>& form) {
    // This moves the very set the editor works on, so the choice made here is what the caller
    // reads after ShowModal returns.
    ASSERT_TRUE(enums->Locate("NAME", Variant("Пустое")));
    press(form, "btModalOk");
  });
  // The expected action is registered beforehand because ShowModal does not return until the form
  // has been answered; the press has to happen inside it.
  EXPECT_EQ(forms->ShowModal(), mrOK);
  // 102 is the ID of "Пустое", so the chosen record can still be read after the modal form has
  // closed.
  EXPECT_EQ(Umodalformx::ComponentData(*forms, "ssCaption")->FieldByName("ID")->AsInteger(), 102);
  // Cancelled: the answer says so.
  host->ExpectFormAction("Выбор перечисления",
                         [&](const Ref<IInterface>& form) { press(form, "btModalCancel"); });
  EXPECT_EQ(forms->ShowModal(), mrCancel);
  EXPECT_TRUE(host->VerifyAllShown());
  // A text that is no class identifier, and a class nobody serves.
  EXPECT_THROW(forms->LoadForm("не класс", ""), EBaseException);
  EXPECT_ANY_THROW(forms->LoadForm("{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}", ""));
}

// A form's script event: the handler stored under the form's settings path runs through the
// project's script executor with the argument array, and what it writes into an element comes
// back; without a handler the answer is an error value.
TEST(FormScriptEventsTest, AStoredHandlerGetsTheArgumentsAndWhatItWritesComesBack) {
  auto registry = MakeRef<TSettingsRegistry>();
  Ref<THostProject> project = THostProject::CreateStandard(Ref<IRegistry>(registry), "tester");
  auto* form = new TaxEnums;
  Ref<TProjectSectionItem> face = TProjectSection::Face(form);
  form->SetProject(Ref<IInterface>(project));
  // The handler is the value named after the event, in the node "Скрипты" below the form's own
  // settings path. FireEvent finds it by that name.
  Ref<IRegistryEntry> handler =
      registry->GetRootNode()->GetNode(form->GetStorePath() + "\\Скрипты")->GetValue("Сумма");
  handler->SetKind(rekScript);
  // The script's indexes start at zero like the array's: args[1] is 20 and args[2] is 22, so 42 is
  // written into args[3], which held 0. The change is visible in the caller's own variant.
  handler->SetText("args[3] = args[1] + args[2]\n");
  Variant arguments = Variant::ArrayOf({Variant(0), Variant(20), Variant(22), Variant(0)});
  form->FireEvent("Сумма", arguments);
  EXPECT_EQ(arguments.Array().Items[3].AsInteger(), 42);
  Variant none = Variant::ArrayOf({Variant(1)});
  // No value named "НетОбработчика" was stored, so the caller gets an error value to test and no
  // exception.
  EXPECT_TRUE(form->FireEvent("НетОбработчика", none).IsError());
}

// ---- The handbook of layers --------------------------------------------------------------------

class LayerHandBookTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = new Ref<TQueryManager>(SharedTestDatabase().Connect());
    Uquerymanager::RegisterQueryManager(*db_);
    TQueryManager& db = **db_;
    db.ExecQuery("insert into LAYERTYPES (ID, NAME) values (1000000, 'Прикладные слои')");
    db.ExecQuery("insert into LAYERTYPES (ID, NAME) values (99000000, 'Системные слои')");
    // The aliases mix Latin and Cyrillic letters and both cases, so their order depends on the
    // database's comparison rules. The sorting test relies on that. Each type receives three
    // layers.
    const struct {
      int ID;
      int Type;
      const char* Alias;
    } layers[] = {{201, 1000000, "Демо.Бюджет"}, {202, 1000000, "демо.справочник"},
                  {203, 99000000, "Alpha.Слой"}, {204, 99000000, "beta.Слой"},
                  {205, 1000000, "Яблоко.Слой"}, {206, 99000000, "Б.Слой"}};
    for (const auto& l : layers) {
      TSqlParams params;
      params.SetParam("ID", Variant(l.ID));
      params.SetParam("TYPE", Variant(l.Type));
      params.SetParam("ALIAS", Variant(std::string(l.Alias)));
      // The alias is used for NAME as well, so one parameter fills two columns.
      db.ExecQuery(
          "insert into LAYERS (ID, NAME, LAYERTYPE, ALIAS) values (@ID, @ALIAS, @TYPE, "
          "@ALIAS)",
          params);
    }
  }
  static void TearDownTestSuite() { delete db_; }

  //! The handbook, handed a project and started as a host starts it.
  TaxLayerHandBook& Open() {
    // The returned reference is good only while face_ holds the form. A second call in one test
    // would replace face_, so the first reference must not be used after it.
    auto* form = new TaxLayerHandBook;
    face_ = TProjectSection::Face(form);
    Variant result;
    EXPECT_EQ(face_->Set_Project(Ref<IInterface>(MakeRef<THostProject>())), Ucomerr::S_OK);
    EXPECT_EQ(face_->ExecAction(paInit, Variant(), result), Ucomerr::S_OK);
    return *form;
  }

  //! The IDs the rows of a data set show, in order.
  static std::vector<int64_t> IDs(TStaticSet& set) {
    // Like Column above, this leaves the set on its first record, not on the one that was current
    // before.
    std::vector<int64_t> ids;
    for (set.First(); !set.Eof(); set.Next()) ids.push_back(set.FieldByName("ID")->AsLargeInt());
    set.First();
    return ids;
  }
  //! The IDs a select of the database answers, in its order.
  static std::vector<int64_t> Selected(const std::string& sql, const TSqlParams& params = {}) {
    Ref<TStaticSet> rows = (*db_)->OpenQuery(sql, params);
    return IDs(*rows);
  }

  Ref<TProjectSectionItem> face_;
  static Ref<TQueryManager>* db_;
};

Ref<TQueryManager>* LayerHandBookTest::db_ = nullptr;

TEST_F(LayerHandBookTest, TheTreePageShowsTheLayersOfTheCurrentTypeTheLinearPageAll) {
  TaxLayerHandBook& form = Open();
  TStaticSet& types = *form.ssCaption();
  TStaticSet& layers = *form.ssDetail();
  int shown = 0;
  // Each step of the loop makes another type current, and the layers follow it. Reading the IDs
  // moves only the layers' set, so the walk over the types is not disturbed.
  for (types.First(); !types.Eof(); types.Next()) {
    const int64_t type = types.FieldByName("ID")->AsLargeInt();
    TSqlParams params;
    params.SetParam("T", Variant(type));
    std::vector<int64_t> expected =
        Selected("select ID from LAYERS where LAYERTYPE = @T order by ID", params);
    std::vector<int64_t> ids = IDs(layers);
    // Both lists are compared in ID order, since the order in which the page shows its rows is not
    // what this test is about.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, expected) << type;
    // The comparison adds 1 for a type that has layers and 0 for one without, so the check after
    // the loop proves that the equal lists were not all empty.
    shown += !expected.empty();
  }
  EXPECT_EQ(shown, 2) << "both types with their layers";
  Ref<IFormDataSets> sets = Supports<IFormDataSets>(Ref<IInterface>(face_));
  form.tsMain()->setCurrentIndex(1);
  // The same data set serves both pages: after the switch to page 1 it holds the layers of all
  // types, and the reference taken at the start stays in use.
  std::vector<int64_t> all = IDs(layers);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, Selected("select ID from LAYERS order by ID"));
  EXPECT_EQ(form.ActiveDetailNumber(), 0);
  // The active data set is counted with the caption as 0, so detail 0 has number 1 there.
  EXPECT_EQ(sets->ActiveDataSet(), 1) << "detail 0 is the active data set";
  // Back on the tree page the layers follow the current type again.
  form.tsMain()->setCurrentIndex(0);
  EXPECT_LT(layers.RecordCount(), static_cast<int>(all.size()));
}

TEST_F(LayerHandBookTest, AskingForADetailGridOutsideTheDetailsRaisesTheRangeMessage) {
  TaxLayerHandBook& form = Open();
  Ref<TStaticSet> set;
  TCoolGrid* grid = nullptr;
  // In this call -1 stands for the caption and 0 for the first detail, one less than in
  // GetCoolGrid, where the caption is 0.
  form.GetDetailGrid(-1, set, grid);
  EXPECT_EQ(set, form.ssCaption());
  EXPECT_EQ(grid, form.GetCoolGrid(0));
  form.GetDetailGrid(0, set, grid);
  EXPECT_EQ(set, form.ssDetail());
  try {
    // With a single detail, 1 is the first index out of range. ADD_FAILURE only records the
    // failure and throws nothing, so the handler below cannot swallow it.
    form.GetDetailGrid(1, set, grid);
    ADD_FAILURE() << "no message";
  } catch (const std::exception& e) {
    // The number in brackets is the index that was asked for.
    EXPECT_NE(std::string(e.what()).find("GetDetailGrid: Выход индекса за диапазон значений! (1)"),
              std::string::npos)
        << e.what();
  }
  // Nothing may change: the data sets refuse every change, the grids are read-only.
  EXPECT_ANY_THROW(form.ssDetail()->Append());
  EXPECT_ANY_THROW(form.ssDetail()->Edit());
  EXPECT_ANY_THROW(form.ssDetail()->Delete());
  // The three refusals must leave the set browsing with nothing pending, not halfway through an
  // edit.
  EXPECT_EQ(form.ssDetail()->State(), dsBrowse);
  EXPECT_FALSE(form.ssDetail()->UpdatesPending());
  EXPECT_TRUE(form.GetCoolGrid(0)->ReadOnly());
  EXPECT_TRUE(form.GetCoolGrid(1)->ReadOnly());
  EXPECT_TRUE(form.cgLinear()->ReadOnly());
}

TEST_F(LayerHandBookTest, ATitleClickSortsTheLinearPageAsTheDatabaseOrdersTheAliases) {
  TaxLayerHandBook& form = Open();
  QWidget* control = face_->GetControl();
  control->resize(900, 600);
  // The click needs real header geometry, so the control is given a size and shown before
  // positions are asked for.
  control->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(control));
  form.tsMain()->setCurrentIndex(1);
  TCoolGrid* linear = form.cgLinear();
  int aliasColumn = -1;
  for (int i = 0; i < linear->model()->columnCount(); ++i)
    if (linear->ColumnAt(i) && linear->ColumnAt(i)->FieldName() == "ALIAS") aliasColumn = i;
  ASSERT_GE(aliasColumn, 0);
  QHeaderView* header = linear->horizontalHeader();
  // The point lies 5 pixels inside the title's left edge and halfway down the header, in the
  // coordinates of the header's viewport. The click is sent to that viewport, because it receives
  // the mouse events of a header view.
  const QPoint title(header->sectionViewportPosition(aliasColumn) + 5, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
  // The expected order is taken from the database itself and not written out here, so the test
  // holds under whatever comparison rules the database uses for mixed case and alphabets.
  EXPECT_EQ(IDs(*form.ssDetail()), Selected("select ID from LAYERS order by Alias"));
  control->hide();
}

}  // namespace
