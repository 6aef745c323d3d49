// The report engine's dereference object over a host object and system layers served from
// fixed rows: layer references resolved by the system, every other reference by the host.
#include "layer-runtime/manager/TabulonDereferences.h"

#include <gtest/gtest.h>

#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"

namespace {

// The text splits into alias Справочник before "@", key fields Код,Год up to "]", and result field
// Наименование after "]."; with key "01,2010" it asks for the Наименование of the record whose Код
// is 01 and Год is 2010.
constexpr const char* kCode = "Слои[Справочник@Код,Год].Наименование";

//! The host's dereference object: answers every operation with a marked value and records the
//! operations it was asked.
class THostDereference : public TAutoObject, public virtual IDereference {
 public:
  THostDereference() : TAutoObject(Utabulon::DereferenceTypeInfo()) {}
  // Filled in call order, so a test can compare the whole conversation with the host. CreateNew,
  // Notify and the three queries add no entry.
  std::vector<std::string> Calls;
  // Set by a test to make the following Dereference calls fail after they have been recorded.
  bool FailDereference = false;

  HRESULT GetCode(Variant& value) override {
    Calls.push_back("GetCode");
    value = Variant("код хоста");
    return Ucomerr::S_OK;
  }
  HRESULT SetCode(const Variant&) override {
    Calls.push_back("SetCode");
    return Ucomerr::S_OK;
  }
  HRESULT Dereference(const Variant& key, Variant& value) override {
    Calls.push_back("Dereference");
    // The exception is thrown inside SafeCall, so it leaves as a failed HRESULT and not as a C++
    // exception crossing the interface; the caller's side gets its text back in an EOleException.
    return SafeCall([&] {
      if (FailDereference) throw EBaseException("хост не знает ключа");
      value = Variant("хост:" + VarToStr(key));
    });
  }
  HRESULT SelectCode(const Variant& code, bool& found) override {
    Calls.push_back("SelectCode " + VarToStr(code));
    // The host claims to find whatever it is asked for, so a "not found" seen by a test comes from
    // the wrapper itself.
    found = true;
    return Ucomerr::S_OK;
  }
  HRESULT CreateNew(Ref<IDispatch>& object) override {
    object = nullptr;
    // The host refuses to make new objects, so a successful CreateNew on the wrapper is the
    // wrapper's own work.
    return Ucomerr::E_NOTIMPL;
  }
  HRESULT ClearCodes() override {
    Calls.push_back("ClearCodes");
    return Ucomerr::S_OK;
  }
  HRESULT Notify(const Variant&, const Variant&, const Variant&) override { return Ucomerr::S_OK; }
  HRESULT Query8(const Variant&, const Variant&, Variant&) override { return Ucomerr::S_OK; }
  HRESULT Query9(const Variant&, const Variant&, Variant&) override { return Ucomerr::S_OK; }
  HRESULT Query10(const Variant&, const Variant&, Variant&) override { return Ucomerr::S_OK; }
};

//! The rows of the reference book "Справочник": Код, Год, Наименование.
Ref<TStaticSet> BookRows() {
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  set->CreateField("Код", ftString, 10);
  set->CreateField("Год", ftInteger);
  set->CreateField("Наименование", ftString, 60);
  // The layout, index column included, has to be complete before Open; the rows below leave this
  // column unset.
  set->CreateField(kEntityIndexField, ftInteger);
  set->Open();
  struct Row {
    const char* Code;
    int Year;
    // Code 01 occurs in two years, so the code alone does not identify a record: a key needs both
    // Код and Год.
    const char* Name;
  } rows[] = {{"01", 2009, "Первый 2009"}, {"01", 2010, "Первый 2010"}, {"02", 2009, "Второй"}};
  for (const Row& row : rows) {
    // Values go straight into the record's buffer through each field's sector, past the data set's
    // cursor. EndAppendRaw follows once, after the last row.
    TRecordBuffer r = set->AppendRecordRaw();
    set->FieldByName("Код")->Sector()->SetBufVariant(r, Variant(row.Code));
    set->FieldByName("Год")->Sector()->SetBufVariant(r, Variant(row.Year));
    set->FieldByName("Наименование")->Sector()->SetBufVariant(r, Variant(row.Name));
  }
  set->EndAppendRaw();
  return set;
}

class TabulonDereferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library comes first: TTabulonDereferences::Create refuses to work without it, and the
    // constructor of the host object below asks for its type info.
    Utabulon::RegisterTypeLibrary();
    // The opener is shared by the process and captures this fixture, so the former one is kept and
    // put back in TearDown before the fixture dies.
    previous_ = Uentitymanager::SetSystemLayerOpener(
        [this](const std::string& alias, const Ref<IVariables>& context, uint8_t) {
          // Counted before the alias is looked at, so requests for unknown layers count too.
          ++Opened;
          OpenedContext = context;
          // Any alias but Справочник, compared without letter case, gets a null layer; that is how
          // "Слои[Нет@Код]" becomes a reference whose layer cannot be had.
          if (!Text::SameText(alias, "Справочник")) return Ref<IEntityLayer>();
          return Ref<IEntityLayer>(MakeRef<TDataSetLayer>(alias, BookRows(), context));
        });
    Host = MakeRef<THostDereference>();
  }
  void TearDown() override {
    Uentitymanager::SetSystemLayerOpener(previous_);
    // One test unregisters the library itself, so for that test this is a second call and has to
    // be harmless.
    Utabulon::UnregisterTypeLibrary();
  }

  //! Selects a code through the dispatch interface, as the engine does; answers "found".
  static bool Select(const Ref<IDispatch>& object, const std::string& code) {
    Variant found;
    // The out argument travels by reference with an explicit Boolean type, since an empty Variant
    // alone would not tell the dispatch call what the method writes.
    Ucomobj::CallMethod(object, "SelectCode", {Variant(code), TDispArg::ByRef(found, varBoolean)});
    return found.AsBoolean();
  }
  //! Dereferences a key through the dispatch interface.
  static Variant Deref(const Ref<IDispatch>& object, const Variant& key) {
    Variant value;
    Ucomobj::CallMethod(object, "Dereference", {key, TDispArg::ByRef(value)});
    return value;
  }
  //! The current code through the dispatch interface.
  static Variant Code(const Ref<IDispatch>& object) {
    Variant value;
    Ucomobj::CallMethod(object, "GetCode", {TDispArg::ByRef(value)});
    return value;
  }

  Ref<THostDereference> Host;
  int Opened = 0;
  // The context handed over at the latest opening, kept so that a test can read a variable back
  // from it.
  Ref<IVariables> OpenedContext;

 private:
  TSystemLayerOpener previous_;
};

}  // namespace

// The key is cut at its commas and its parts are matched with the key fields in order: "01,2010"
// means Код = 01 and Год = 2010. A different number of parts finds nothing instead of matching on
// the parts that are there.
TEST_F(TabulonDereferencesTest, AReferenceWithKeyFieldsFindsTheRecordOfTheKeyValues) {
  Ref<IDispatch> object(TTabulonDereferences::Create(Ref<IInterface>(Host), nullptr));
  ASSERT_TRUE(Select(object, kCode));
  EXPECT_EQ(Code(object).AsString(), kCode);
  struct Case {
    const char* Key;
    Variant Expected;
  } cases[] = {
      {"01,2009", Variant("Первый 2009")},
      {"01,2010", Variant("Первый 2010")},
      {"02,2009", Variant("Второй")},
      {"02,2010", Variant()},    // no such record
      {"01", Variant()},         // fewer values than key fields
      {"01,2009,7", Variant()},  // more values than key fields
  };
  for (const Case& c : cases) EXPECT_TRUE(Deref(object, Variant(c.Key)) == c.Expected) << c.Key;
  // Keys without a record did not fall back to the host either: while a layer reference is
  // current, the wrapper answers alone.
  EXPECT_TRUE(Host->Calls.empty()) << "the host was not asked";
}

// The wrapper has one current reference. Selecting a foreign code drops it, and the code and
// dereference calls go to the host until a code with the layer prefix is selected again.
TEST_F(TabulonDereferencesTest, OtherCodesGoToTheHostsObject) {
  Ref<IDispatch> object(TTabulonDereferences::Create(Ref<IInterface>(Host), nullptr));
  ASSERT_TRUE(Select(object, kCode));
  // A code without the prefix (letter case of the prefix counts) hands everything to the host.
  EXPECT_TRUE(Select(object, "слои[Справочник@Код,Год].Наименование"));
  // The host's own code comes back, not the text that was just selected, which shows that GetCode
  // was passed on.
  EXPECT_EQ(Code(object).AsString(), "код хоста");
  EXPECT_EQ(Deref(object, Variant("01,2009")).AsString(), "хост:01,2009");
  // The first selection, of a layer reference, is missing from the log because it never reached
  // the host.
  EXPECT_EQ(Host->Calls,
            (std::vector<std::string>{"SelectCode слои[Справочник@Код,Год].Наименование", "GetCode",
                                      "Dereference"}));
  // Operation 2 selects like operation 4.
  Ucomobj::CallMethod(object, "SetCode", {Variant(kCode)});
  // SetCode with a layer reference made it current again, so the rows answer and not the host.
  EXPECT_EQ(Deref(object, Variant("02,2009")).AsString(), "Второй");
  Ucomobj::CallMethod(object, "SetCode", {Variant("Бюджет.Код")});
  // A foreign code given to SetCode reaches the host as SelectCode; the host's own SetCode is not
  // used.
  EXPECT_EQ(Host->Calls.back(), "SelectCode Бюджет.Код");
  EXPECT_EQ(Deref(object, Variant(5)).AsString(), "хост:5");
}

// The cache compares references without letter case, so the second spelling hits the entry of the
// first: one entry, one opening of the layer, and the first spelling as its code.
TEST_F(TabulonDereferencesTest, ReferencesDifferingInLetterCaseShareOneEntry) {
  Ref<TTabulonDereferences> object = TTabulonDereferences::Create(Ref<IInterface>(Host), nullptr);
  Ref<IDispatch> dispatch(object);
  ASSERT_TRUE(Select(dispatch, kCode));
  ASSERT_TRUE(Select(dispatch, "Слои[СПРАВОЧНИК@код,ГОД].наименование"));
  EXPECT_EQ(object->CachedCount(), 1);
  EXPECT_EQ(Opened, 1) << "the layer was read once";
  EXPECT_EQ(Code(dispatch).AsString(), kCode) << "the entry keeps the text it was made with";
}

// Clearing empties the cache and drops the current reference as well. The same key therefore goes
// to the host afterwards, until a new selection builds the reference afresh.
TEST_F(TabulonDereferencesTest, ClearingForgetsTheReferencesUntilOneIsSelectedAgain) {
  Ref<TTabulonDereferences> object = TTabulonDereferences::Create(Ref<IInterface>(Host), nullptr);
  Ref<IDispatch> dispatch(object);
  ASSERT_TRUE(Select(dispatch, kCode));
  Ucomobj::CallMethod(dispatch, "ClearCodes");
  EXPECT_EQ(object->CachedCount(), 0);
  EXPECT_EQ(object->CurrentCodeInfo(), nullptr);
  EXPECT_EQ(Deref(dispatch, Variant("01,2009")).AsString(), "хост:01,2009");
  EXPECT_TRUE(std::find(Host->Calls.begin(), Host->Calls.end(), "ClearCodes") == Host->Calls.end())
      << "clearing is the wrapper's own";
  ASSERT_TRUE(Select(dispatch, kCode));
  EXPECT_EQ(Deref(dispatch, Variant("01,2009")).AsString(), "Первый 2009");
}

// A text that fails to parse or to find its layer answers "not found", leaves no current reference
// and makes no cache entry. Later keys then go to the host.
TEST_F(TabulonDereferencesTest, InvalidReferencesAreNotFoundAndTheHostAnswersLater) {
  const char* texts[] = {
      "Слои[Справочник]",               // ends at "]"
      "Слои[Справочник]Наименование",   // no "." after "]"
      "Слои[].Наименование",            // no alias
      "Слои[Справочник].",              // no result field
      "Слои(Справочник).Наименование",  // no "[" as the fifth character
      "Слои[Справочник.Наименование",   // no "]"
      "Слои[Нет@Код].Наименование",     // a layer that cannot be had
  };
  Ref<TTabulonDereferences> object = TTabulonDereferences::Create(Ref<IInterface>(Host), nullptr);
  Ref<IDispatch> dispatch(object);
  for (const char* text : texts) {
    // A valid reference is made current before each bad one; otherwise the null checked below
    // could be left over from the previous round.
    ASSERT_TRUE(Select(dispatch, kCode));
    EXPECT_FALSE(Select(dispatch, text)) << text;
    EXPECT_EQ(object->CurrentCodeInfo(), nullptr) << text;
    EXPECT_EQ(Deref(dispatch, Variant("01,2009")).AsString(), "хост:01,2009") << text;
  }
  // The valid code was selected once per round, seven times in all, and still has a single entry.
  EXPECT_EQ(object->CachedCount(), 1) << "only the valid reference is cached";
}

// The alias may contain dots, as in Бюджет.Справочник, and the result field runs from the first
// dot after "]" to the end of the text, so Поле.С.Точками stays whole. The "@" part may be absent,
// which leaves the key fields empty.
TEST_F(TabulonDereferencesTest, ReferencesParseIntoAliasKeyFieldsAndResultField) {
  struct Case {
    const char* Text;
    bool Valid;
    const char* Alias;
    const char* Keys;
    const char* Result;
  } cases[] = {
      {"Слои[Справочник@Код,Год].Наименование", true, "Справочник", "Код,Год", "Наименование"},
      {"Слои[Справочник].Наименование", true, "Справочник", "", "Наименование"},
      {"Слои[Бюджет.Справочник@Код].Поле.С.Точками", true, "Бюджет.Справочник", "Код",
       "Поле.С.Точками"},
      {"Слои[@Код].Наименование", false, "", "Код", "Наименование"},
      {"Слои[Справочник]", false, "Справочник", "", ""},
      {"Слои", false, "", "", ""},
  };
  for (const Case& c : cases) {
    TLayerReference reference;
    EXPECT_EQ(TTabulonDereferences::ParseLayerReference(c.Text, reference), c.Valid) << c.Text;
    // For a rejected text only the verdict counts; what the parser left in the parts is not
    // compared.
    if (c.Valid) {
      EXPECT_EQ(reference.Alias, c.Alias) << c.Text;
      EXPECT_EQ(reference.KeyFields, c.Keys) << c.Text;
      EXPECT_EQ(reference.ResultField, c.Result) << c.Text;
    }
  }
}

TEST_F(TabulonDereferencesTest, AMissingResultFieldAnswersEmpty) {
  Ref<IDispatch> object(TTabulonDereferences::Create(Ref<IInterface>(Host), nullptr));
  // Selecting succeeds although the layer lacks the field: the result field is looked for when a
  // key is dereferenced, and its absence gives an empty value, not an error.
  ASSERT_TRUE(Select(object, "Слои[Справочник@Код,Год].НетТакогоПоля"));
  EXPECT_TRUE(Deref(object, Variant("01,2009")).IsEmpty());
  // Without key fields a layer without key fields has nothing to look the key up by.
  ASSERT_TRUE(Select(object, "Слои[Справочник].Наименование"));
  EXPECT_TRUE(Deref(object, Variant("01")).IsEmpty());
}

// The context given to Create must arrive at the opener of the layer. A value is compared and not
// the object, so the check holds for a copy as well.
TEST_F(TabulonDereferencesTest, TheLookupWorksInThePassedContext) {
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue("$Layer.Год", Variant(2009));
  Ref<IDispatch> object(TTabulonDereferences::Create(Ref<IInterface>(Host), context));
  ASSERT_TRUE(Select(object, kCode));
  // ASSERT, because the next line dereferences the context.
  ASSERT_TRUE(OpenedContext);
  EXPECT_EQ(OpenedContext->GetValue("$Layer.Год").AsInteger(), 2009);
}

// CreateNew gives a second wrapper over the same host with an empty cache and no current
// reference, so its first key goes to the host while the first wrapper goes on answering from its
// layer.
TEST_F(TabulonDereferencesTest, ANewObjectSharesTheHostButNotTheCache) {
  Ref<IDispatch> object(TTabulonDereferences::Create(Ref<IInterface>(Host), nullptr));
  ASSERT_TRUE(Select(object, kCode));
  Variant made;
  Ucomobj::CallMethod(object, "CreateNew", {TDispArg::ByRef(made, varDispatch)});
  Ref<IDispatch> second = Ucomobj::VarToDispatch(made);
  ASSERT_TRUE(second);
  // The dispatch interface does not show the cache, so the concrete class is needed to count its
  // entries.
  auto* wrapper = dynamic_cast<TTabulonDereferences*>(second.get());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->CachedCount(), 0);
  EXPECT_EQ(Deref(second, Variant("k")).AsString(), "хост:k");
  EXPECT_EQ(Deref(object, Variant("02,2009")).AsString(), "Второй") << "the first keeps its own";
}

TEST_F(TabulonDereferencesTest, TheEnginesOtherOperationsAreAcceptedAndAnswerEmpty) {
  Ref<IDispatch> object(TTabulonDereferences::Create(Ref<IInterface>(Host), nullptr));
  EXPECT_NO_THROW(Ucomobj::CallMethod(object, "Notify", {Variant(1), Variant(2), Variant(3)}));
  for (const char* name : {"Query8", "Query9", "Query10"}) {
    // The argument starts with a text so that clearing it is visible; a query that left it alone
    // would fail the check below.
    Variant value("не тронуто");
    Ucomobj::CallMethod(object, name, {Variant(1), Variant(2), TDispArg::ByRef(value)});
    EXPECT_TRUE(value.IsEmpty()) << name;
  }
  EXPECT_TRUE(Host->Calls.empty());
}

// Two ways out for a failure: a direct C++ call throws the wrapper's own exception, while a call
// through dispatch carries the host's message across as an EOleException.
TEST_F(TabulonDereferencesTest, FailuresCrossTheBoundaryWithTheirMessages) {
  Ref<TTabulonDereferences> object = TTabulonDereferences::Create(Ref<IInterface>(Host), nullptr);
  try {
    // No code was selected, so there is no reference to look the key up with, and the method says
    // so instead of asking the host.
    object->SelfDereference(Variant("01"));
    FAIL() << "a dereference without a current reference";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TTabulonDereferences.SelfDereference: fCurrentCodeInfo = nil");
  }
  Host->FailDereference = true;
  try {
    // Without a current reference the call is passed on to the host, whose failure must come back
    // as a failure with its text unchanged.
    Deref(Ref<IDispatch>(object), Variant("01"));
    FAIL() << "the host's failure was reported as success";
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "хост не знает ключа");
  }
}

TEST_F(TabulonDereferencesTest, CreationNeedsTheEnginesLibraryAndADereferenceObject) {
  // A variables object is not a dereference object. This runs while the library is still
  // registered, so the error can only concern the object.
  EXPECT_THROW(TTabulonDereferences::Create(Ref<IInterface>(CoVariables::Create()), nullptr),
               EInvalidCast);
  // From here on the object is right and the library is gone, which makes the library the cause of
  // the second error.
  Utabulon::UnregisterTypeLibrary();
  try {
    TTabulonDereferences::Create(Ref<IInterface>(Host), nullptr);
    FAIL() << "created without the engine's type library";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "Немогу загрузить библиотеку типов: {F15A4744-3A0C-4F89-B073-A0BDB98FACCE}");
  }
}
