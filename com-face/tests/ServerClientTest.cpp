// A program linked only to libplatform.so reaches the system as a host does: after
// "quillon com register" it creates "Layers.LayersMan" through the store of in-process servers
// (which loads libquillon.so), hands it a project on a database and reads rows by name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "com-face/LayersTypeLibrary.h"
#include "com-face/ProjectAutoObject.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "platform/com/ComServer.h"
#include "platform/host/HostProject.h"
#include "platform/host/ScriptLibrary.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/ProgramRun.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

namespace fs = std::filesystem;

// The pair holds the exit code and the printed text. The program runs as its own process, so it
// shares only the environment and the files of the store with this test.
std::pair<int, std::string> RunQuillon(const std::string& arguments) {
  return RunProgram(QUILLON_PROGRAM, arguments);
}

// RTLD_NOLOAD finds a library only if this process has already loaded it, so Export never loads
// one itself and a null result can mean that nobody did. A handle found this way adds to the
// library's reference count and is not closed here, so the library stays mapped and the pointers
// handed out stay valid.
template <class F>
F Export(const std::string& library, const char* name) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
}

TEST(ServerClientTest, ARegisteredServerIsCreatedThroughTheStoreAndServesRows) {
  TTestDatabase database;
  const fs::path store = fs::path(database.Folder()) / "store" / "com-servers";
  // Copied into a string before setenv, since the memory getenv points to may change once the
  // variable is set.
  const std::string previous =
      std::getenv("QUILLON_COM_STORE") ? std::getenv("QUILLON_COM_STORE") : "";
  // This comes before the first lookup because the lookups in this process and the child processes
  // must all end up at the same store.
  setenv("QUILLON_COM_STORE", store.c_str(), 1);
  // Another server's entry stays through registration.
  const TGUID other = TGUID::Parse("{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}");
  Ucomserver::RegisterServer(store, {{other, "Other.Server", "Free", "/opt/other/libother.so"}});
  // The store holds just the foreign entry at this point, so when the same call succeeds further
  // down, the registration is what made the difference.
  EXPECT_THROW(Ucomobj::CreateOleObject("Layers.LayersMan"), EOleException) << "not registered";

  auto [rc, out] = RunQuillon("com register");
  ASSERT_EQ(rc, 0) << out;
  auto entries = Ucomserver::ReadStore(store);
  // The sum is 1 + 1 + 1 + 9 + 1 + 6 + 4 = 23, in the order of the message. A class added to or
  // taken from the registered libraries changes it.
  ASSERT_EQ(entries.size(), 23u) << "the other server, LayersMan, its workplace object, the "
                                    "nine script libraries, spLayer, the six parameter handlers "
                                    "and the four forms of the library of forms";
  // The library of forms beside the program registers its forms through its own export.
  const auto enums = Ucomserver::FindProgID("velmar.TaxEnums");
  ASSERT_TRUE(enums);
  EXPECT_EQ(enums->ThreadingModel, "Single");
  EXPECT_EQ(fs::path(enums->Library).filename(), "liblayers.so");
  // The message ends with the path of the store, which shows that the child process took the store
  // from the environment set above.
  EXPECT_NE(out.find("Зарегистрирован velmar.TaxEnums {61426807-E252-446A-AAEE-9FC961637075} "
                     "(Single) в " +
                     store.string()),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Зарегистрирован velmar.TaxLayerHandBook "
                     "{F8CD2CB1-42F9-4FA4-9627-0E0753C536AD} (Single) в "),
            std::string::npos)
      << out;
  // The foreign entry was written first and still leads the list, so registration neither dropped
  // nor moved it.
  EXPECT_EQ(entries[0].ClassID, other);
  const auto layersMan = Ucomserver::FindProgID("Layers.LayersMan");
  ASSERT_TRUE(layersMan);
  EXPECT_EQ(layersMan->ClassID, Ulayerstlb::CLSID_LayersMan);
  EXPECT_EQ(layersMan->ThreadingModel, "Apartment");
  EXPECT_EQ(Ucomserver::FindClass(Ulayerstlb::CLSID_LayersMan_AutoObject)->ThreadingModel, "Free");
  // The core script library, by its class identifier.
  const TGUID coreBase = TGUID::Parse("{D71BB1BE-B2D2-4DB8-9F93-7FE1EA339A08}");
  ASSERT_TRUE(Ucomserver::FindClass(coreBase));
  EXPECT_EQ(Ucomserver::FindClass(coreBase)->ProgID, "Layers.CoreBase");
  EXPECT_EQ(Ucomserver::FindClass(coreBase)->ThreadingModel, "Single");
  // The other libraries by their names.
  for (const char* name :
       {"Versions", "Views", "Locks", "States", "LayersDataFlow", "Import", "Encoding", "Ops"})
    EXPECT_TRUE(Ucomserver::FindProgID(std::string("Layers.") + name)) << name;
  // The panel object and the parameter handlers, apartment-threaded.
  for (const char* name :
       {"spLayer", "MaskParamEventsHandler", "StrMaskParamEventsHandler", "EnumParamEventsHandler",
        "PickListValParamEventsHandler", "UserParamEventHandler", "AblParamEventsHandler"}) {
    const auto entry = Ucomserver::FindProgID(std::string("Layers.") + name);
    ASSERT_TRUE(entry) << name;
    EXPECT_EQ(entry->ThreadingModel, "Apartment") << name;
  }
  // Export needs the path the library was loaded by, so it is taken from the store's entry and
  // kept for the checks after the objects are gone.
  const std::string library = layersMan->Library;
  EXPECT_EQ(fs::path(library).filename(), "libquillon.so");

  // A layer with rows in the database.
  Ref<TQueryManager> db = database.Connect();
  TMetadataBuilder builder(*db);
  const int layer = builder.AddLayer("Клиент.Слой", "Слой клиента");
  builder.AddField(layer, FieldSpec("ID", "ID", 1, 0));
  // Rows are written by column, STRFIELD00, but the client below asks for the field Name. The
  // declaration here is what links the two.
  builder.AddField(layer, FieldSpec("Name", "STRFIELD00", 3, 2));
  builder.AddRow(layer, {{"STRFIELD00", Variant("Щи да каша")}});
  builder.AddRow(layer, {{"STRFIELD00", Variant("Пища наша")}});

  {
    // The references taken in this block end with it. One that outlived it would keep
    // DllCanUnloadNow at S_FALSE and fail the check after both blocks.
    Ref<IDispatch> facade = Ucomobj::CreateOleObject("Layers.LayersMan");
    ASSERT_TRUE(facade);
    auto canUnload = Export<HRESULT (*)()>(library, "DllCanUnloadNow");
    ASSERT_NE(canUnload, nullptr) << "the store loaded the library";
    EXPECT_EQ(canUnload(), Ucomerr::S_FALSE) << "an object lives";

    auto project = THostProject::CreateStandard(
        Ref<IRegistry>(TSettingsRegistry::Open(database.Folder() + "/client.settings.xml")),
        "client");
    // The server gets the same query manager the builder wrote through, and gets it before paInit,
    // so it works on the rows prepared above.
    project->SetQueryManager(Ref<IInterface>(MakeRef<TProjectQueryManager>(db)));
    Ref<IProjectItem> item = Supports<IProjectItem>(facade);
    ASSERT_TRUE(item);
    // The order matters to the host's side of the contract: the project first, then paInit, then
    // calls for data.
    ASSERT_EQ(item->Set_Project(Ref<IInterface>(project)), Ucomerr::S_OK);
    Variant result;
    ASSERT_EQ(item->ExecAction(paInit, Variant(0), result), Ucomerr::S_OK);

    // The call goes by name through IDispatch, and its result is a Variant that has to be
    // unwrapped to an object before the rows can be walked.
    Ref<IDispatch> rows = Ucomobj::VarToDispatch(
        Ucomobj::CallMethod(facade, "GetLayerData", {Variant("Клиент.Слой"), Variant()}));
    ASSERT_TRUE(rows);
    std::vector<std::string> names;
    for (Ucomobj::CallMethod(rows, "First"); !Ucomobj::GetProperty(rows, "Eof").AsBoolean();
         Ucomobj::CallMethod(rows, "Next"))
      names.push_back(Ucomobj::GetProperty(rows, "FieldValue", {Variant("Name")}).AsString());
    // Sorting makes the check independent of the order of rows. By bytes "П" comes before "Щ", so
    // the row added second is expected first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Пища наша", "Щи да каша"}));
    // The end mirrors the start: paDone runs while the project is still set, and the project is
    // withdrawn afterwards.
    ASSERT_EQ(item->ExecAction(paDone, Variant(0), result), Ucomerr::S_OK);
    item->Set_Project(nullptr);
  }
  {
    // A script runtime makes the library through the store and drives it by numbers.
    Ref<IABLLibrary> core = Supports<IABLLibrary>(Ucomobj::CreateComObject(coreBase));
    ASSERT_TRUE(core);
    uint16_t id = 0;
    EXPECT_EQ(core->GetLibraryId(id), Ucomerr::S_OK);
    EXPECT_EQ(id, 20000);
    // The arguments travel in the context and the answer comes back in it: member 1 takes 2 and 10
    // and leaves 2 to the power of 10, which is 1024.
    Ref<TScriptCallContext> context =
        MakeRef<TScriptCallContext>(nullptr, std::vector<Variant>{Variant(2), Variant(10)});
    int16_t handled = 0;
    EXPECT_EQ(core->CallMember(Ref<IABLCallContext>(context), 1, 0, 2, handled), Ucomerr::S_OK);
    // The flag is a COM boolean, where true is -1 and not 1.
    EXPECT_EQ(handled, -1);
    EXPECT_EQ(context->Result().AsDouble(), 1024.0);
  }
  auto canUnload = Export<HRESULT (*)()>(library, "DllCanUnloadNow");
  EXPECT_EQ(canUnload(), Ucomerr::S_OK) << "every object is gone";

  // The server's own class objects: an unknown class clears the out argument.
  auto getClassObject = Export<TDllGetClassObject>(library, "DllGetClassObject");
  ASSERT_NE(getClassObject, nullptr);
  // The out argument starts with a live object, so finding it empty after the failed call proves
  // that the server cleared it. The class asked for is in the store, but under another library,
  // and this library answers only for its own.
  Ref<IInterface> object(MakeRef<TInterfacedObject>());
  EXPECT_EQ(getClassObject(other, IClassFactory::IID, object), Ucomerr::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_FALSE(object);
  EXPECT_EQ(getClassObject(Ulayerstlb::CLSID_LayersMan, IClassFactory::IID, object), Ucomerr::S_OK);
  EXPECT_TRUE(Supports<IClassFactory>(object));

  // The list shows the store; unregistering keeps the other server.
  auto [listRc, listed] = RunQuillon("com list");
  EXPECT_EQ(listRc, 0);
  EXPECT_NE(listed.find("Layers.LayersMan_AutoObject"), std::string::npos) << listed;
  auto [unRc, unOut] = RunQuillon("com unregister");
  EXPECT_EQ(unRc, 0) << unOut;
  entries = Ucomserver::ReadStore(store);
  // Of the 23 entries the 22 written by the program are gone.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].ClassID, other);
  // Tests that run later in this process should not look into this test's folder.
  setenv("QUILLON_COM_STORE", previous.c_str(), 1);
}

}  // namespace
