// The layer's COM face over a layers manager bound to a project that may offer the
// layers-manager facade; the face answers late-bound calls that reach the layer.
#include <gtest/gtest.h>

#include "com-face/LayersMan.h"
#include "controllers/VariablesObject.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/TabulonDereferences.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/com/AutoObject.h"
#include "platform/events/AssignParamsController.h"
#include "platform/events/Controller.h"
#include "platform/host/HostInterfaces.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

const TGUID kTestLayerIID = TGUID::Parse("{0D7E4B29-6C13-4F5A-8B91-E2A4C6F30D87}");

//! A layer adapter of the test: the alias, a context parameter by name and an out argument;
//! like the system's adapters it links back to the layer it wraps.
class TTestLayerAdapter : public TAutoObject, public virtual IImplementatorLink {
 public:
  explicit TTestLayerAdapter(Ref<ILayer> layer) : TAutoObject(Table()), Layer(std::move(layer)) {}
  Ref<ILayer> Layer;
  Ref<IInterface> GetImplementator() override { return Ref<IInterface>(this); }
  // This is the way back from the face: a holder of the adapter can reach the wrapped layer
  // through the link.
  Ref<IInterface> GetNativeObject() override { return Ref<IInterface>(Layer); }

  // One table is built on first use and shared by all adapters. The handlers capture nothing and
  // get their instance as self, so sharing is possible.
  static std::shared_ptr<const TDispatchTable> Table() {
    static auto table = std::make_shared<const TDispatchTable>(
        "ITestLayer", kTestLayerIID,
        std::vector<TDispMember>{
            {"Alias", 1, DISPATCH_PROPERTYGET, 0, 0,
             DispHandler<TTestLayerAdapter>([](TTestLayerAdapter& self, TDispCall& call) {
               call.Result = self.Layer->GetInternalObjectName();
             })},
            {"Параметр", 2, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, 1, 1,
             DispHandler<TTestLayerAdapter>([](TTestLayerAdapter& self, TDispCall& call) {
               // One handler serves both reading and writing. The parameter name is the index in
               // Arg(0) in either case, and the written value arrives separately through PutValue.
               if (call.IsPut())
                 self.Layer->GetContextParams()->SetValue(call.Arg(0).AsString(), call.PutValue());
               else
                 call.Result = self.Layer->GetContextParams()->GetValue(call.Arg(0).AsString());
             })},
            {"GetLayerID", 3, DISPATCH_METHOD, 1, 1,
             DispHandler<TTestLayerAdapter>([](TTestLayerAdapter& self, TDispCall& call) {
               // The ID leaves through the caller's by-reference argument, while the call's own
               // result only reports success.
               call.SetArg(0, Variant(self.Layer->LayerID()));
               call.Result = true;
             })},
        });
    return table;
  }
};

//! The facade of the test: wraps layers in the test adapter, or fails when told to.
class TTestLayersMan : public TAutoObject, public virtual ILayersMan {
 public:
  // The member table is empty because the tests reach this object through ILayersMan itself and
  // not by late-bound names.
  TTestLayersMan()
      : TAutoObject(std::make_shared<const TDispatchTable>("ILayersMan", ILayersMan::IID,
                                                           std::vector<TDispMember>{})) {}
  // Set by a test to make the next adapter requests fail.
  bool Fail = false;
  // Counts adapters really created; a request refused through Fail does not raise it.
  int Made = 0;
  HRESULT CreateNewAdapter(const Ref<ILayer>& layer, Variant& value) override {
    // The output is cleared before anything can throw, so a failed call leaves an empty Variant
    // and not a stale face.
    value = Variant();
    // SafeCall turns the exception into a failed HRESULT, so that it does not cross the interface
    // as a C++ exception. The caller's side raises it again with the same message.
    return SafeCall([&] {
      if (Fail) throw EBaseException("TLayersMan.CreateNewAdapter: адаптер не создан");
      ++Made;
      value = Variant(Ref<IDispatch>(MakeRef<TTestLayerAdapter>(layer)));
    });
  }
};

//! The host's report dereference object: answers every code it is asked itself.
class THostDereference : public TAutoObject, public virtual IDereference {
 public:
  THostDereference() : TAutoObject(Utabulon::DereferenceTypeInfo()) {}
  HRESULT GetCode(Variant& value) override {
    value = Variant("код хоста");
    return Ucomerr::S_OK;
  }
  HRESULT SetCode(const Variant&) override { return Ucomerr::S_OK; }
  HRESULT Dereference(const Variant& key, Variant& value) override {
    // The prefix marks the answer as the host's, so a test can tell it from a value found in a
    // layer: key 7 gives "хост:7".
    value = Variant("хост:" + VarToStr(key));
    return Ucomerr::S_OK;
  }
  HRESULT SelectCode(const Variant&, bool& found) override {
    // Every code is accepted, so any code passed on to the host counts as found.
    found = true;
    return Ucomerr::S_OK;
  }
  HRESULT CreateNew(Ref<IDispatch>& object) override {
    object = nullptr;
    return Ucomerr::E_NOTIMPL;
  }
  HRESULT ClearCodes() override { return Ucomerr::S_OK; }
  HRESULT Notify(const Variant&, const Variant&, const Variant&) override { return Ucomerr::S_OK; }
  HRESULT Query8(const Variant&, const Variant&, Variant&) override { return Ucomerr::S_OK; }
  HRESULT Query9(const Variant&, const Variant&, Variant&) override { return Ucomerr::S_OK; }
  HRESULT Query10(const Variant&, const Variant&, Variant&) override { return Ucomerr::S_OK; }
};

//! The project's path resolver: hands out the host's dereference object as object 4.
class TTestPather : public TInterfacedObject, public virtual IPather {
 public:
  // Numbers requested so far, in order. They are recorded before Fail is looked at, so a failed
  // request is listed too.
  std::vector<int> Asked;
  bool Fail = false;
  HRESULT GetAutomationObject(int number, Ref<IDispatch>& object) override {
    object = nullptr;
    Asked.push_back(number);
    return SafeCall([&] {
      if (Fail) throw EBaseException("Pather: объект не готов");
      object = Ref<IDispatch>(MakeRef<THostDereference>());
    });
  }
};

// The database, project and manager are static and shared by the tests of this fixture and of the
// one derived from it. Whatever a test offers on the project therefore outlives the test unless it
// is withdrawn.
class LayerComFaceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Manager is assigned last below, so a non-null value means that the other shared members are
    // ready as well. The derived fixture runs this function again and relies on the early return.
    if (Manager) return;  // one manager per process: set up by the first suite
    Database = SharedTestDatabase().Connect();
    Project = MakeRef<TTestProject>(Database);
    TMetadataBuilder builder(*Database);
    LayerID = builder.AddLayer("Тест.ComFace.Слой", "Слой");
    builder.AddField(LayerID, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(LayerID, FieldSpec("Name", "STRFIELD00", 3, 2));
    Manager = GetLayersManager(Ref<IInterface>(Project));
  }
  // A facade left by an earlier test would still be on the shared project, so every test starts
  // without one and offers its own if it needs it.
  void SetUp() override { Project->Withdraw(ILayersMan::IID); }

  //! Offers a new facade on the project; answers it.
  static Ref<TTestLayersMan> OfferFacade() {
    Ref<TTestLayersMan> facade = MakeRef<TTestLayersMan>();
    Project->Offer(ILayersMan::IID, Ref<IInterface>(static_cast<ILayersMan*>(facade.get())));
    return facade;
  }

  Ref<TLayer> NewLayer() {
    // The reference returned by CreateLayer lives until the end of this statement, long enough for
    // the new Ref to take its own hold on the object.
    Ref<TLayer> layer(dynamic_cast<TLayer*>(Manager->CreateLayer(Variant(LayerID)).get()));
    EXPECT_TRUE(layer);
    return layer;
  }

  static inline Ref<TQueryManager> Database;
  static inline Ref<TTestProject> Project;
  static inline int LayerID = 0;
  static inline TLayersManager* Manager = nullptr;
};

}  // namespace

TEST_F(LayerComFaceTest, WithoutTheFacadeTheLayerHasNoFace) {
  Ref<TLayer> layer = NewLayer();
  // FAIL returns from the test without throwing, so it cannot be caught by the handler below and
  // mistaken for the expected error.
  try {
    layer->GetImplementator();
    FAIL() << "a face without the facade";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TLayer.GetImplementator: Не могу получить интерфейс ILayersMan");
  }
  // The way back needs no facade.
  EXPECT_TRUE(Supports<ILayer>(layer->GetNativeObject()) == Ref<ILayer>(layer));
}

TEST_F(LayerComFaceTest, TheFaceIsTheFacadesAdapterAndAnswersLateBoundCalls) {
  Ref<TTestLayersMan> facade = OfferFacade();
  Ref<TLayer> layer = NewLayer();
  Ref<IImplementatorLink> link = Supports<IImplementatorLink>(Ref<ILayer>(layer));
  ASSERT_TRUE(link);
  Variant face(link->GetImplementator());
  Ref<IDispatch> dispatch = Ucomobj::VarToDispatch(face);
  ASSERT_TRUE(dispatch) << "an IDispatch Variant";
  EXPECT_EQ(facade->Made, 1);
  // The cast to the concrete class shows that the face is the very object made by the facade, not
  // some wrapper around it.
  auto* adapter = dynamic_cast<TTestLayerAdapter*>(dispatch.get());
  ASSERT_NE(adapter, nullptr);
  EXPECT_TRUE(adapter->Layer == Ref<ILayer>(layer)) << "the adapter wraps this layer";

  // Late-bound names ignore case: "alias" finds the member declared as "Alias", and further down
  // "параметр" does the same in Cyrillic.
  EXPECT_EQ(Ucomobj::GetProperty(dispatch, "alias").AsString(), "Тест.ComFace.Слой");
  // The property takes its name as an index: a write without one is refused.
  EXPECT_THROW(Ucomobj::SetProperty(dispatch, "Параметр", Variant("x")), EOleException);
  // The refused write must not have used its value as a parameter name.
  EXPECT_FALSE(layer->GetContextParams()->Exists("x"));
  // The index comes first and the new value last, so this stores 2009 under "Год". The read two
  // lines down uses "год", which shows that parameter names ignore case too.
  Ucomobj::Invoke(dispatch, "параметр", DISPATCH_PROPERTYPUT, {Variant("Год"), Variant(2009)});
  EXPECT_EQ(layer->GetContextParams()->GetValue("Год").AsInteger(), 2009);
  EXPECT_EQ(Ucomobj::GetProperty(dispatch, "Параметр", {Variant("год")}).AsInteger(), 2009);
  Variant id;
  EXPECT_TRUE(
      Ucomobj::CallMethod(dispatch, "GetLayerID", {TDispArg::ByRef(id, varInteger)}).AsBoolean());
  EXPECT_EQ(id.AsInteger(), LayerID);
}

TEST_F(LayerComFaceTest, ChangesBeginWithTheFaceInHand) {
  Ref<TLayer> layer = NewLayer();
  int begun = 0;
  // The controller counts through a reference to the local variable, so it may only fire while
  // this test is running.
  layer->ConnectController(
      "НачалоИзменений",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) { ++begun; })));
  Ref<ILayerChangeNotify> changes = Supports<ILayerChangeNotify>(Ref<ILayer>(layer));
  ASSERT_TRUE(changes);
  // Without a face nothing begins.
  Ref<IInterface> face;
  // The face is obtained before the change is announced. If that fails, the controller has not
  // fired and the caller's reference stays null.
  EXPECT_THROW(changes->BeginChangesWithImplementator(face), EBaseException);
  EXPECT_FALSE(face);
  EXPECT_EQ(begun, 0);

  // The same layer succeeds once the facade is offered, so the facade is looked up at the time of
  // the call and not when the layer is created.
  OfferFacade();
  changes->BeginChangesWithImplementator(face);
  auto* adapter = dynamic_cast<TTestLayerAdapter*>(Ucomobj::VarToDispatch(Variant(face)).get());
  ASSERT_NE(adapter, nullptr);
  EXPECT_TRUE(adapter->Layer == Ref<ILayer>(layer));
  EXPECT_EQ(begun, 1);
}

TEST_F(LayerComFaceTest, AFailureOfTheFacadeReachesTheCallerWithItsMessage) {
  // The returned reference is dropped at the end of this line; the facade with its flag lives on
  // through the project's offer.
  OfferFacade()->Fail = true;
  Ref<TLayer> layer = NewLayer();
  try {
    layer->GetImplementator();
    FAIL() << "a failed adapter was reported as a face";
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "TLayersMan.CreateNewAdapter: адаптер не создан");
  }
}

TEST_F(LayerComFaceTest, ALayerCrossesIntoHostVariablesAsItsFaceAndComesBack) {
  OfferFacade();
  Ref<TLayer> layer = NewLayer();
  // The layer is not handed over as it is: the host receives a Variant holding the face, which
  // needs the facade offered above.
  Variant toHost = Uvariablesobject::ValueToComVariant(Variant(Ref<ILayer>(layer)));
  Ref<IDispatch> face = Ucomobj::VarToDispatch(toHost);
  ASSERT_TRUE(face);
  EXPECT_NE(dynamic_cast<TTestLayerAdapter*>(face.get()), nullptr);
  // From the host side the face turns back into the layer it wraps.
  Variant back = Uvariablesobject::ComVariantToValue(toHost);
  EXPECT_TRUE(Supports<ILayer>(back.AsInterface()) == Ref<ILayer>(layer));
}

// ---- The report dereference object of the layers manager ---------------------------------------

namespace {

//! Fills the receiver of a parameter passing from its source and records the passing.
class TPassOn : public TAssignParamsController {
 public:
  // Kept after the event has fired so that the test can inspect its object, source and receiver.
  // It must be released by the test, because it closes a ring of references.
  Ref<IAssignParamsEvent> Seen;

 protected:
  void Handle(const Ref<IAssignParamsEvent>& event) override {
    Seen = event;
    Ref<IVariables> source = Supports<IVariables>(event->Get_Source());
    Ref<IVariables> receiver = Supports<IVariables>(event->Get_Receiver());
    // The value is stored under a different name from the one it is read by, so finding
    // "ГодОтчета" in the receiver proves that this controller put it there.
    receiver->SetValue("ГодОтчета", source->GetValue("Год"));
  }
};

class LayersManagerDereferenceTest : public LayerComFaceTest {
 protected:
  // This hides the base function of the same name, so the base must be called explicitly, and
  // first: the builder below needs its Database.
  static void SetUpTestSuite() {
    LayerComFaceTest::SetUpTestSuite();
    Utabulon::RegisterTypeLibrary();
    TMetadataBuilder builder(*Database);
    // The reference book is added when the manager already exists, so the lookups depend on the
    // manager finding layers that were created after it.
    BookID = builder.AddLayer(kBook, "Справочник");
    builder.AddField(BookID, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(BookID, FieldSpec("Код", "STRFIELD00", 3, 1));
    builder.AddField(BookID, FieldSpec("Год", "INTFIELD00", 1, 1));
    builder.AddField(BookID, FieldSpec("Наименование", "STRFIELD01", 3, 2));
    // Rows are written by column name, not field name: STRFIELD00 holds the code, INTFIELD00 the
    // year and STRFIELD01 the name.
    auto row = [&](const char* code, int year, const char* name) {
      builder.AddRow(BookID, {{"STRFIELD00", Variant(code)},
                              {"INTFIELD00", Variant(year)},
                              {"STRFIELD01", Variant(name)}});
    };
    // Two rows share code "01", so the code alone is ambiguous and the year has to decide.
    row("01", 2009, "Первый 2009");
    row("01", 2010, "Первый 2010");
    row("02", 2009, "Второй");
  }
  void SetUp() override {
    LayerComFaceTest::SetUp();
    // A new resolver for each test starts with an empty Asked list and Fail switched off.
    Pather = MakeRef<TTestPather>();
    Project->Offer(IPather::IID, Ref<IInterface>(Ref<IPather>(Pather)));
  }
  // The project is shared with the other fixture's tests, so the resolver must not stay on it.
  void TearDown() override { Project->Withdraw(IPather::IID); }

  // SelectCode has to come first, since Dereference takes only a key and works on the code
  // selected before. The text "не найдено" marks a code that was not accepted, which keeps it
  // apart from the empty value of an accepted code whose key matches no row.
  static Variant Lookup(const Ref<IDispatch>& object, const std::string& code, const Variant& key) {
    Variant found, value;
    Ucomobj::CallMethod(object, "SelectCode", {Variant(code), TDispArg::ByRef(found)});
    if (!found.AsBoolean()) return Variant("не найдено");
    Ucomobj::CallMethod(object, "Dereference", {key, TDispArg::ByRef(value)});
    return value;
  }

  static constexpr const char* kBook = "Тест.Deref.Справочник";
  static inline int BookID = 0;
  Ref<TTestPather> Pather;
};

}  // namespace

TEST_F(LayersManagerDereferenceTest, WithoutAPathResolverThereIsNoDereference) {
  // Undoes the offer made in SetUp, so the first half runs with no resolver at all.
  Project->Withdraw(IPather::IID);
  try {
    Manager->GetDereference(nullptr);
    FAIL() << "a dereference without the path resolver";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TLayersMan.Get_Derefernce: Не могу получить Pather");
  }
  Project->Offer(IPather::IID, Ref<IInterface>(Ref<IPather>(Pather)));
  // The resolver is present again but fails, and its own message has to come through in place of
  // the manager's.
  Pather->Fail = true;
  try {
    Manager->GetDereference(nullptr);
    FAIL() << "the resolver's failure was reported as success";
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "Pather: объект не готов");
  }
}

TEST_F(LayersManagerDereferenceTest, LayerReferencesAreLookedUpInTheLayersOfTheManager) {
  Ref<IDispatch> object = Manager->GetDereference(nullptr);
  ASSERT_TRUE(object);
  // The resolver is asked exactly once, for object 4.
  EXPECT_EQ(Pather->Asked, std::vector<int>{4});
  // The names after @ choose the key fields, and the parts of a text key follow their order:
  // "01,2009" means Код 01 and Год 2009.
  const std::string byFields = std::string("Слои[") + kBook + "@Код,Год].Наименование";
  const std::string byKey = std::string("Слои[") + kBook + "].Наименование";
  // Key "03,2009" expects an empty Variant: the reference is valid but no row matches. An array
  // key gives one element per key field, and "01" alone covers only the first of them.
  // "Бюджет.Код" does not refer to a layer, so it falls through to the host object and gives
  // "хост:7".
  struct Case {
    std::string Code;
    Variant Key;
    Variant Expected;
  } cases[] = {
      {byFields, Variant("01,2009"), Variant("Первый 2009")},
      {byFields, Variant("01,2010"), Variant("Первый 2010")},
      {byFields, Variant("03,2009"), Variant()},
      // Without key fields the layer's key fields (Код, Год) index the rows.
      {byKey, Variant::ArrayOf({Variant("02"), Variant(2009)}), Variant("Второй")},
      {byKey, Variant("01"), Variant("Первый 2009")},  // the first of the key's range
      {byKey, Variant("09"), Variant()},
      {"Бюджет.Код", Variant(7), Variant("хост:7")},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(Lookup(object, c.Code, c.Key) == c.Expected)
        << c.Code << " " << VarToStr(c.Key) << " gave " << VarToStr(Lookup(object, c.Code, c.Key));
  // The object handed out is the manager's wrapper around the host's dereference, which is how one
  // object can answer both kinds of code.
  auto* wrapper = dynamic_cast<TTabulonDereferences*>(object.get());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_FALSE(wrapper->Context()) << "no layer, no context";
}

TEST_F(LayersManagerDereferenceTest, ALayersPassedParametersAreTheContextOfTheLookups) {
  Ref<TLayer> layer = NewLayer();
  layer->GetContextParams()->SetValue("Год", Variant(2010));
  Ref<TPassOn> passOn = MakeRef<TPassOn>();
  // The event fires inside GetDereference, so the controller must be connected before that call.
  layer->ConnectController("ПередачаПараметров", Ref<IController>(passOn));
  Ref<IDispatch> object = Manager->GetDereference(Ref<ILayer>(layer));
  ASSERT_TRUE(passOn->Seen) << "the layer's event fired";
  EXPECT_TRUE(passOn->Seen->Get_Object() == Ref<IInterface>(Ref<ILayer>(layer)));
  EXPECT_EQ(passOn->Seen->Get_Variant(), 1);
  // Source is the layer's own context and the receiver, checked below, is the wrapper's. Whatever
  // the controller copies between them, here 2010 as "ГодОтчета", becomes available to the
  // lookups.
  EXPECT_TRUE(passOn->Seen->Get_Source() == Ref<IInterface>(layer->GetContextParams()));
  auto* wrapper = dynamic_cast<TTabulonDereferences*>(object.get());
  ASSERT_NE(wrapper, nullptr);
  ASSERT_TRUE(wrapper->Context());
  EXPECT_TRUE(passOn->Seen->Get_Receiver() == Ref<IInterface>(wrapper->Context()));
  EXPECT_EQ(wrapper->Context()->GetValue("ГодОтчета").AsInteger(), 2010);
  passOn->Seen = nullptr;  // the kept event holds the layer, which holds this controller
}
