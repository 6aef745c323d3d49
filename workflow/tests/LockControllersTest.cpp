// The lock controllers on run-time layers whose descriptions come from a test database: layer
// preparation, the field check and its per-record cache, the record checks, clearing on change,
// the standard lock controllers, the natural-key lock and the lock aspect of a new detail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/events/Controller.h"
#include "platform/host/HostInterfaces.h"
#include "workflow/EntityBasedLockSchema.h"
#include "workflow/LockControllers.h"
#include "workflow/LockRule.h"
#include "workflow/SimpleLockInfo.h"

namespace {

using namespace Ulocks;

//! A lock controller with a fixed answer that counts how often it is asked.
class TCountingLockController : public TBaseObject, public virtual ILockController {
 public:
  // The answer is fixed at construction, so a test can trace a changed result to the cache, the
  // path or the schema and not to this controller.
  explicit TCountingLockController(bool fired) : fired_(fired) {}
  // Reports its answer as cacheable by clearing noCache. Asked therefore grows when a check really
  // reaches the lock and stands still when the answer comes from the record's cache.
  bool IsLocked(const Ref<ILayer>&, const Ref<ILayer>&, bool& noCache) override {
    ++Asked;
    noCache = false;
    return fired_;
  }
  int Asked = 0;

 private:
  bool fired_;
};

// Builds a lock that decides fields and has an empty operations list. Each pair is a field name,
// optionally prefixed with a detail path such as "Деталь.Sum", and the action for it. The
// controller decides whether the lock applies at all.
Ref<ILockInfo> FieldLock(const std::string& name, int order,
                         std::vector<std::pair<std::string, int>> fields,
                         const Ref<IInterface>& controller) {
  Ref<TArrayList> f = MakeRef<TArrayList>();
  for (const auto& [field, action] : fields)
    f->Add(Ref<IInterface>(Ref<ILockFieldInfo>(MakeRef<TSimpleFieldInfo>(field, action))));
  return Ref<ILockInfo>(MakeRef<TSimpleLockInfo>(name, order, Ref<IList>(f),
                                                 Ref<IList>(MakeRef<TArrayList>()), controller));
}

// The counterpart of FieldLock: no field entries and a single operation entry for the given path.
// The always-yes controller makes the lock apply at all times, so the result of a check depends on
// operation, action and path alone.
Ref<ILockInfo> OperationLock(int operation, int action, const std::string& path) {
  Ref<TArrayList> a = MakeRef<TArrayList>();
  a->Add(Ref<IInterface>(Ref<IActionInfo>(MakeRef<TSimpleActionInfo>(operation, action, path))));
  return Ref<ILockInfo>(MakeRef<TSimpleLockInfo>(
      "Операции", 1, Ref<IList>(MakeRef<TArrayList>()), Ref<IList>(a),
      Ref<IInterface>(Ref<ILockController>(MakeRef<TAlwaysYesController>()))));
}

// Controllers write their results into the same object they read from, so a caller that wants the
// answer must keep the returned reference; a temporary is enough where only the side effect
// matters.
Ref<IParamValues> Params(std::initializer_list<std::pair<std::string, Variant>> values) {
  Ref<TParamValues> params = TParamValues::Create();
  for (const auto& [name, value] : values) params->Set_Value(name, value);
  return Ref<IParamValues>(params);
}

Variant V(const Ref<IInterface>& object) {
  return Variant(object);
}

//! The aspect's objects as the prepared layer's cache holds them.
Ref<TStdObjectsBind> AspectBind(const Ref<ILayer>& layer, const Ref<ILockSchema>& schema,
                                const Ref<ILayer>& mainLayer, const std::string& path = "") {
  // The four names are declared up front and then filled. They are the keys under which the checks
  // expect the layer, the schema, the path and the main layer.
  Ref<TStdObjectsBind> bind =
      MakeRef<TStdObjectsBind>(std::vector<std::string>{"Объект", "Модель", "Путь", "ГлавныйСлой"});
  bind->Set_Obj("Объект", Supports<IObject>(layer));
  bind->Set_Obj("Модель", Supports<IObject>(schema));
  // The bind holds objects, so the path is boxed in a TStringValue instead of being stored as
  // plain text.
  bind->Set_Obj("Путь", Ref<IObject>(MakeRef<TStringValue>(path)));
  bind->Set_Obj("ГлавныйСлой", Supports<IObject>(mainLayer));
  return bind;
}

//! A run-time layer over a test description, closed and not prepared.
struct TTestLayer {
  Ref<TLayer> Layer;
  // Borrowed from Layer and not owned, so it must not be used after Layer has been released. It
  // stays null until a helper or test sets it.
  TStaticSet* Data = nullptr;
  Ref<ILayer> Itf() const { return Ref<ILayer>(Layer.get()); }
};

//! The host services new records ask: generator values and the current user.
class TCountingGenerators : public TBaseObject, public virtual IGEN, public virtual IRightInfo {
 public:
  bool CheckRight(int, const Variant&, int64_t, int, int) override { return true; }
  int32_t GetCurrentUserID() override { return 42; }
  std::string GetCurrentUserLogin() override { return "tester"; }
  std::vector<int32_t> GetUserGroups() override { return {}; }
  // Hands out consecutive numbers across calls. The first call with count 3 creates an array with
  // bounds 0 to 2 and fills it with 1001, 1002 and 1003; the next call goes on from 1004.
  void GetNextValues(const std::string&, int count, Variant& values) override {
    values = Variant::CreateArray(0, count - 1);
    for (int i = 0; i < count; ++i) values[i] = Variant(++next_);
  }

 private:
  int next_ = 1000;
};

//! The standard test fields without the generated Code (new records here are not saved).
std::vector<TTestField> TestFields() {
  std::vector<TTestField> fields;
  for (const TTestField& f : StandardTestFields())
    if (f.Type != 15) fields.push_back(f);
  return fields;
}

// The extra fields go after the standard ones, so the default X is the last field of the
// description. The cached letters checked further down depend on that position.
TTestLayer NewLayer(std::vector<TTestField> extra = {{"X", 3, 2, "", ""}}) {
  std::vector<TTestField> fields = TestFields();
  fields.insert(fields.end(), extra.begin(), extra.end());
  TTestLayer t;
  t.Layer = TLayer::Create(MakeTestDescription("Тест.КонтроллерыБлокировок", fields), 0, 1);
  // The object implements two host interfaces, and the cast picks the one through which it is
  // handed over. The temporary reference lasts until the end of the statement, which keeps the
  // object alive during the call.
  t.Layer->Customizer()->SetHostObject(
      Ref<IInterface>(static_cast<IGEN*>(MakeRef<TCountingGenerators>().get())));
  t.Data = t.Layer->GetData().get();
  // Preparation and some tests add fields to the data set before it is opened, so the layer is
  // handed over closed.
  if (t.Data->Active()) t.Data->Close();
  return t;
}

// Fills records through the raw append path instead of Append and Post. They therefore count as
// stored and unmodified, which the checks for stored records and for pending updates rely on. The
// layer must already be open.
void AddRecords(TTestLayer& t, int count) {
  for (int i = 0; i < count; ++i) {
    TRecordBuffer r = t.Data->AppendRecordRaw();
    t.Data->FieldByName("Name")->Sector()->SetBufString(r, "запись " + std::to_string(i));
  }
  // Closes the raw append once for the whole batch; the cursor then goes to the first record, the
  // one the tests ask about.
  t.Data->EndAppendRaw();
  t.Data->First();
}

//! A prepared, open layer with `records` stored records under `schema` (its own main layer).
struct TPrepared : TTestLayer {
  Ref<ILockSchema> Schema;
  // Held together with the schema, so both live as long as the test uses the prepared layer.
  Ref<TStdObjectsBind> Bind;
};

// The order matters: preparation adds the cache fields and connects the field check while the data
// set is still closed, then the layer is opened and the records are appended with those fields in
// place.
TPrepared Prepared(const Ref<ILockSchema>& schema, int records = 2) {
  TPrepared t;
  // Assigns only the base part of the structure; Schema and Bind are filled in below.
  static_cast<TTestLayer&>(t) = NewLayer();
  t.Schema = schema;
  // The layer serves as its own main layer and the path is empty, so lock entries match its field
  // names without a prefix.
  t.Bind = AspectBind(t.Itf(), schema, t.Itf());
  TAfterCustomizeLayerController().Perform(
      Params({{"Слой", V(Ref<IInterface>(t.Itf()))},
              {"Модель", V(Ref<IInterface>(schema))},
              {"Кэш", V(Ref<IInterface>(Ref<IObjectsBind>(t.Bind)))}}));
  t.Layer->OpenEmpty();
  AddRecords(t, records);
  return t;
}

//! The layer's answer to "МожноРедактироватьПоле".
bool CanEdit(const TTestLayer& t, const std::string& field, bool current = true) {
  // The question goes through the event and not straight to a controller, so this also exercises
  // the connection made by the preparation. The listener leaves its answer in the same parameters.
  Ref<IParamValues> params =
      Params({{"ИмяПоля", Variant(field)}, {"ЭтоТекущаяЗапись", Variant(current)}});
  t.Layer->FireEvent("МожноРедактироватьПоле", params);
  return params->Get_AsBoolean("Результат");
}

// Counts listeners by their type, so other listeners of the event don't disturb the result. A
// layer without a delegate for the event gives 0, because the loop condition tests the delegate
// first.
int FieldChecksConnected(const TTestLayer& t) {
  Ref<IControllerDelegate> delegate = t.Layer->Get_Delegate("МожноРедактироватьПоле");
  int count = 0;
  for (int i = 0; delegate && i < delegate->Get_ListenerCount(); ++i)
    if (dynamic_cast<TCanModifyFieldController*>(delegate->Get_Listener(i).get())) ++count;
  return count;
}

// Reads the raw cache text of the current record, so the answer changes when the cursor moves.
std::string FieldCacheOf(const TTestLayer& t) {
  return t.Data->FieldByName(kLockCacheField)->AsString();
}

// ---- Preparation -------------------------------------------------------------------------------

TEST(LockLayerPreparation, TwiceLeavesOneCheckAndOneSetOfCacheFields) {
  TTestLayer t = NewLayer();
  Ref<ILockSchema> schema(MakeRef<TEntityBasedLockSchema>());
  Ref<TStdObjectsBind> bind = AspectBind(t.Itf(), schema, t.Itf());
  Ref<IParamValues> params = Params({{"Слой", V(Ref<IInterface>(t.Itf()))},
                                     {"Модель", V(Ref<IInterface>(schema))},
                                     {"Кэш", V(Ref<IInterface>(Ref<IObjectsBind>(bind)))}});
  // Taken before the first run, so the expected difference of two is the pair of cache fields
  // added once, although the preparation runs twice.
  const int before = t.Data->FieldCount();
  TAfterCustomizeLayerController().Perform(params);
  TAfterCustomizeLayerController().Perform(params);
  EXPECT_EQ(FieldChecksConnected(t), 1);
  EXPECT_EQ(t.Data->FieldCount(), before + 2);
  for (const char* name : {kLockCacheField, kLockCacheFieldForControllers}) {
    TField* field = t.Data->FieldByName(name);
    // The cache fields are closed to ordinary edits, and because they are not required, a record
    // can be posted while they are empty.
    EXPECT_TRUE(field->ReadOnly()) << name;
    EXPECT_FALSE(field->Required()) << name;
  }
  EXPECT_EQ(t.Data->FieldByName(kLockCacheFieldForControllers)->Size(), 1024);
}

// The size is the field count plus a reserve of 128, but at least 1024, and a size above 1024
// needs the long string class. With 896 fields the sum is exactly 1024 and the plain class still
// fits; with 897 it is 1025 and the class changes; with 950 it is 1078.
TEST(LockLayerPreparation, AWideLayerGetsALongStringField) {
  struct Case {
    int Fields;  // data-set fields before the cache fields
    const char* Class;
    int Size;
  };
  const Case cases[] = {{950, "TLongStringField", 950 + 128},
                        {896, "TStringField", 1024},
                        {897, "TLongStringField", 1025}};
  for (const Case& c : cases) {
    TTestLayer t = NewLayer();
    // Tops the data set up to the wanted width. The index in the name keeps the names unique.
    for (int i = t.Data->FieldCount(); i < c.Fields; ++i)
      t.Data->CreateField("F" + std::to_string(i), ftInteger);
    ASSERT_EQ(t.Data->FieldCount(), c.Fields);
    Ref<ILockSchema> schema(MakeRef<TEntityBasedLockSchema>());
    Ref<TStdObjectsBind> bind = AspectBind(t.Itf(), schema, t.Itf());
    TAfterCustomizeLayerController().Perform(
        Params({{"Слой", V(Ref<IInterface>(t.Itf()))},
                {"Модель", V(Ref<IInterface>(schema))},
                {"Кэш", V(Ref<IInterface>(Ref<IObjectsBind>(bind)))}}));
    TField* field = t.Data->FieldByName(kLockCacheField);
    EXPECT_STREQ(field->ClassName(), c.Class) << c.Fields;
    EXPECT_EQ(field->Size(), c.Size) << c.Fields;
  }
}

TEST(LockLayerPreparation, MissingOrWrongParameters) {
  TTestLayer t = NewLayer();
  Ref<ILockSchema> schema(MakeRef<TEntityBasedLockSchema>());
  Ref<IInterface> layer(t.Itf());
  // A valid object that is neither a layer nor a schema. It separates a parameter of the wrong
  // kind from one that is absent.
  Ref<IInterface> notALayer(Ref<IObject>(MakeRef<TStringValue>("слой")));
  // Without one of the three nothing happens.
  TAfterCustomizeLayerController().Perform(
      Params({{"Слой", V(layer)}, {"Модель", V(Ref<IInterface>(schema))}}));
  EXPECT_EQ(FieldChecksConnected(t), 0);
  EXPECT_FALSE(t.Data->FindField(kLockCacheField));
  // The cache parameter is wrong here as well, yet the message is about the layer, so the layer is
  // checked before the cache.
  EXPECT_THAT(
      [&] {
        TAfterCustomizeLayerController().Perform(Params({{"Слой", V(notALayer)},
                                                         {"Модель", V(Ref<IInterface>(schema))},
                                                         {"Кэш", V(notALayer)}}));
      },
      testing::ThrowsMessage<std::exception>(kNoLayerMessage));
  // With a proper layer the next complaint is about the schema, again ahead of the equally wrong
  // cache.
  EXPECT_THAT(
      [&] {
        TAfterCustomizeLayerController().Perform(
            Params({{"Слой", V(layer)}, {"Модель", V(notALayer)}, {"Кэш", V(notALayer)}}));
      },
      testing::ThrowsMessage<std::exception>(kNoSchemaMessage));
}

// ---- The field check ---------------------------------------------------------------------------

TEST(LockFieldCheck, DecisionsAreCachedPerRecordWithoutEditingIt) {
  Ref<TCountingLockController> fires = MakeRef<TCountingLockController>(true);
  Ref<TEntityBasedLockSchema> schema = MakeRef<TEntityBasedLockSchema>();
  // One lock forbids Sum, allows Name and says nothing about X, which gives the three possible
  // outcomes from a single controller.
  schema->AddLock(FieldLock("Суммы", 1, {{"Sum", kForbid}, {"Name", kAllow}},
                            Ref<IInterface>(Ref<ILockController>(fires))));
  TPrepared t = Prepared(Ref<ILockSchema>(schema));

  EXPECT_FALSE(CanEdit(t, "Sum"));
  EXPECT_TRUE(CanEdit(t, "Name"));
  EXPECT_FALSE(CanEdit(t, "X")) << "no lock decides X: forbidden";
  EXPECT_EQ(fires->Asked, 1) << "the lock's answer is cached for the record";
  // The letters are taken out of the cache text with the schema's current stamp, which ties the
  // stored decisions to the state of the schema.
  const std::string cached(CachedLockLetters(FieldCacheOf(t), schema->GetStamp()));
  ASSERT_FALSE(cached.empty());
  // Positions of the fields description: ID LayerRef Lock LockFlag OwnerUser Name Sum X, then
  // the system fields of the table the load added, none of them asked about.
  ASSERT_EQ(static_cast<int>(cached.size()),
            t.Layer->GetDescription()->GetFieldsDescription()->RecordCount());
  // One letter per field: X means not asked yet, E editable and D denied. The first five fields
  // were never asked about, then come Name with E, Sum with D and the field X with D, because an
  // undecided field is stored as denied too.
  EXPECT_EQ(cached.substr(0, 8), "XXXXXEDD");
  EXPECT_EQ(cached.substr(8), std::string(cached.size() - 8, 'X'));
  // The cache was written into the record: no edit state, no change, nothing to save.
  EXPECT_EQ(t.Data->State(), dsBrowse);
  EXPECT_EQ(t.Data->UpdateStatus(), usUnmodified);
  EXPECT_FALSE(t.Layer->UpdatesPending());

  // Another record has its own decisions.
  t.Data->Next();
  EXPECT_TRUE(FieldCacheOf(t).empty());
  // The controller's answer is kept per record as well, so the count goes from 1 to 2 here,
  // although the same lock has already answered for the first record.
  EXPECT_FALSE(CanEdit(t, "Sum", false));
  EXPECT_EQ(fires->Asked, 2);
}

TEST(LockFieldCheck, EdgeCases) {
  Ref<TCountingLockController> fires = MakeRef<TCountingLockController>(true);
  Ref<TEntityBasedLockSchema> schema = MakeRef<TEntityBasedLockSchema>();
  schema->AddLock(
      FieldLock("Суммы", 1, {{"Sum", kForbid}}, Ref<IInterface>(Ref<ILockController>(fires))));
  TPrepared t = Prepared(Ref<ILockSchema>(schema));

  // A field that is not in the fields description is always editable.
  EXPECT_TRUE(CanEdit(t, "$EntityIndex"));
  EXPECT_TRUE(CanEdit(t, "НетТакого"));
  EXPECT_EQ(fires->Asked, 0);

  // While a record is inserted, the current record is evaluated every time, never cached.
  t.Data->Append();
  // Two identical questions raise the count to 2 and leave the cache field empty, whereas for a
  // stored record the second question would cost nothing.
  EXPECT_FALSE(CanEdit(t, "Sum"));
  EXPECT_FALSE(CanEdit(t, "Sum"));
  EXPECT_EQ(fires->Asked, 2);
  EXPECT_TRUE(FieldCacheOf(t).empty());
  t.Data->Cancel();

  // After a value changes, the record's decisions are gone and taken again.
  fires->Asked = 0;
  EXPECT_FALSE(CanEdit(t, "Sum"));
  EXPECT_FALSE(CanEdit(t, "Sum"));
  EXPECT_EQ(fires->Asked, 1);
  // Clears both caches, the letters per field and the answers per controller. If the second one
  // stayed, the next check would reuse the old answer and the count would remain 1.
  TFieldChangeController().Perform(Params({{"Слой", V(Ref<IInterface>(t.Itf()))}}));
  EXPECT_TRUE(FieldCacheOf(t).empty());
  EXPECT_TRUE(t.Data->FieldByName(kLockCacheFieldForControllers)->AsString().empty());
  EXPECT_FALSE(CanEdit(t, "Sum"));
  EXPECT_EQ(fires->Asked, 2);

  // A lock added after the caches were filled decides at once.
  schema->AddLock(
      FieldLock("Разрешение", 10, {{"Sum", kAllow}},
                Ref<IInterface>(Ref<ILockController>(MakeRef<TAlwaysYesController>()))));
  EXPECT_TRUE(CanEdit(t, "Sum"));

  // With a closed main layer everything is editable.
  t.Data->Close();
  EXPECT_TRUE(CanEdit(t, "Sum"));
}

// The controller runs here on its own, without the bind, so the layer, schema, path and main layer
// all come from the parameters.
TEST(LockFieldCheck, TheNamedInstanceTakesItsSchemaFromTheParameters) {
  Ref<TEntityBasedLockSchema> schema = MakeRef<TEntityBasedLockSchema>();
  // The same field appears twice, with and without the detail prefix, and with opposite actions.
  // The path alone decides which entry applies: "Деталь" finds the ban and the empty path finds
  // the permission.
  schema->AddLock(
      FieldLock("Детали", 1, {{"Деталь.Sum", kForbid}, {"Sum", kAllow}},
                Ref<IInterface>(Ref<ILockController>(MakeRef<TAlwaysYesController>()))));
  TPrepared t = Prepared(Ref<ILockSchema>(schema));
  struct Case {
    const char* Path;
    bool Result;
  };
  for (const Case& c : {Case{"Деталь", false}, Case{"", true}}) {
    // Both cases ask about the same field of the same record, and a cached letter carries no path.
    // Without clearing, the denial stored for "Деталь" could answer the question with the empty
    // path.
    TFieldChangeController().Perform(Params({{"Слой", V(Ref<IInterface>(t.Itf()))}}));
    Ref<IParamValues> params =
        Params({{"Слой", V(Ref<IInterface>(t.Itf()))},
                {"ИмяПоля", Variant("Sum")},
                {"Модель", V(Ref<IInterface>(Ref<ILockSchema>(schema)))},
                {"Путь", V(Ref<IInterface>(Ref<IObject>(MakeRef<TStringValue>(c.Path))))},
                {"ГлавныйСлой", V(Ref<IInterface>(t.Itf()))},
                {"ЭтоТекущаяЗапись", Variant(true)}});
    TCanModifyFieldController().Perform(params);
    EXPECT_EQ(params->Get_AsBoolean("Результат"), c.Result) << c.Path;
  }
  // The schema is mandatory in this form, and the message names the parameter that is absent.
  EXPECT_THAT(
      [&] {
        TCanModifyFieldController().Perform(
            Params({{"Слой", V(Ref<IInterface>(t.Itf()))}, {"ИмяПоля", Variant("Sum")}}));
      },
      testing::ThrowsMessage<std::exception>(
          testing::HasSubstr("не задан обязательный параметр \"Модель\"")));
  // Without a cache the fast check has no schema to ask.
  EXPECT_TRUE(TCanModifyFieldController().CanModify(t.Itf(), "Sum", true));
}

// The layer is open and has a record, so the failure can't be put down to a closed or empty data
// set: what is missing is the cache field that the preparation would have added.
TEST(LockFieldCheck, AnUnpreparedLayerFailsWithTheMissingField) {
  TTestLayer t = NewLayer();
  t.Layer->OpenEmpty();
  AddRecords(t, 1);
  Ref<ILockSchema> schema(MakeRef<TEntityBasedLockSchema>());
  EXPECT_THAT(
      [&] { TCanModifyFieldController().Check(t.Itf(), "X", true, t.Itf(), "", schema); },
      testing::ThrowsMessage<std::exception>(testing::HasSubstr(kLockCacheFieldForControllers)));
}

// ---- Record checks -----------------------------------------------------------------------------

TEST(LockRecordChecks, InsertionAndDeletion) {
  struct Case {
    int Operation;
    int Action;
    const char* EntryPath;
    const char* Path;
    bool Insert;
    bool Delete;
  };
  // An operation without a matching entry is denied, so in the first row deletion is refused as
  // well, although only insertion is forbidden. An entry for "Деталь" does not cover the empty
  // path, while "Деталь*" also covers the nested "Деталь.Подробно".
  const Case cases[] = {
      {kInsertRecords, kForbid, "", "", false, false},
      {kInsertRecords, kAllow, "", "", true, false},
      {kDeleteRecords, kAllow, "", "", false, true},
      {kAnyOperation, kAllow, "", "", true, true},
      {kAnyOperation, kAllow, "Деталь", "", false, false},
      {kAnyOperation, kAllow, "Деталь*", "Деталь.Подробно", true, true},
  };
  for (const Case& c : cases) {
    Ref<TEntityBasedLockSchema> schema = MakeRef<TEntityBasedLockSchema>();
    schema->AddLock(OperationLock(c.Operation, c.Action, c.EntryPath));
    TPrepared t = Prepared(Ref<ILockSchema>(schema));
    // Takes the common base by rvalue reference, so both controllers can be passed as temporaries.
    // They share the parameters and differ in the name of the result.
    auto run = [&](TRecordLockCheckController&& controller, const char* result) {
      Ref<IParamValues> params = Params({{"Слой", V(Ref<IInterface>(t.Itf()))},
                                         {"Модель", V(Ref<IInterface>(Ref<ILockSchema>(schema)))},
                                         {"Путь", Variant(c.Path)},
                                         {"ГлавныйСлой", V(Ref<IInterface>(t.Itf()))}});
      controller.Perform(params);
      return params->Get_AsBoolean(result);
    };
    EXPECT_EQ(run(TCanInsertRecordsController(), "ВставкаРазрешена"), c.Insert)
        << c.Operation << " " << c.EntryPath;
    EXPECT_EQ(run(TCanDeleteRecordsController(), "УдалениеРазрешено"), c.Delete)
        << c.Operation << " " << c.EntryPath;
  }
}

// The main layer decides whether there is an answer: the checked layer is open, but with a closed
// main layer the result parameter is not even created. A caller must therefore tell a missing
// answer from a refusal.
TEST(LockRecordChecks, AClosedLayerGetsNoAnswerAndAWrongSchemaFails) {
  Ref<TEntityBasedLockSchema> schema = MakeRef<TEntityBasedLockSchema>();
  TPrepared t = Prepared(Ref<ILockSchema>(schema));
  TTestLayer closed = NewLayer();
  Ref<IParamValues> params = Params({{"Слой", V(Ref<IInterface>(t.Itf()))},
                                     {"Модель", V(Ref<IInterface>(Ref<ILockSchema>(schema)))},
                                     {"Путь", Variant("")},
                                     {"ГлавныйСлой", V(Ref<IInterface>(closed.Itf()))}});
  TCanInsertRecordsController().Perform(params);
  EXPECT_FALSE(params->Exists("ВставкаРазрешена"));
  // The open main layer is put back first, so that the schema is the only thing wrong in the next
  // call; a layer object stands in its place.
  params->Set_Value("ГлавныйСлой", V(Ref<IInterface>(t.Itf())));
  params->Set_Value("Модель", V(Ref<IInterface>(t.Itf())));
  EXPECT_THAT([&] { TCanDeleteRecordsController().Perform(params); },
              testing::ThrowsMessage<std::exception>(kNoSchemaMessage));
}

// ---- Standard lock controllers -----------------------------------------------------------------

TEST(LockStandardControllers, FixedAnswersAndStoredRecords) {
  // The fixed controllers don't look at the layers, so null references are enough.
  Ref<ILayer> none;
  // Starts as true to show that the controller itself resets it.
  bool noCache = true;
  EXPECT_TRUE(TAlwaysYesController().IsLocked(none, none, noCache));
  EXPECT_FALSE(noCache);
  EXPECT_FALSE(TAlwaysNoController().IsLocked(none, none, noCache));
  Ref<IParamValues> params = Params({});
  TAlwaysNoController().Perform(params);
  EXPECT_FALSE(params->Get_AsBoolean("Результат"));
  TAlwaysYesController().Perform(params);
  EXPECT_TRUE(params->Get_AsBoolean("Результат"));

  TTestLayer t = NewLayer();
  t.Layer->OpenEmpty();
  // Compares the two ways of asking. They agree on an empty layer (no), a stored record (yes) and
  // a record being inserted (no), and part after Post, when the record is in browse state but has
  // not been saved yet.
  TForModifyRecordsLockController stored;
  auto performed = [&] {
    Ref<IParamValues> p = Params({{"Слой", V(Ref<IInterface>(t.Itf()))}});
    stored.Perform(p);
    return p->Get_AsBoolean("Результат");
  };
  EXPECT_FALSE(stored.IsLocked(t.Itf(), t.Itf(), noCache)) << "empty";
  EXPECT_FALSE(performed()) << "empty";
  AddRecords(t, 1);
  EXPECT_TRUE(stored.IsLocked(t.Itf(), t.Itf(), noCache)) << "a stored record";
  EXPECT_TRUE(performed());
  t.Data->Append();
  EXPECT_FALSE(stored.IsLocked(t.Itf(), t.Itf(), noCache)) << "inserting";
  EXPECT_FALSE(performed()) << "inserting";
  t.Data->Post();
  EXPECT_FALSE(stored.IsLocked(t.Itf(), t.Itf(), noCache)) << "inserted, not saved";
  EXPECT_TRUE(performed()) << "the controller form looks only at the state";
}

//! A view of a data set that counts "data set changed".
class TChangeCounter : public TInterfacedObject, public virtual IDataLink {
 public:
  // Other event codes are ignored, so the count is not affected by other notifications of the data
  // set.
  void DataSetEvent(TStaticSet&, int code) override {
    if (code == 2) ++Changed;
  }
  int Changed = 0;
};

TEST(LockStandardControllers, AfterAPostTheViewsRedraw) {
  TTestLayer t = NewLayer();
  t.Layer->OpenEmpty();
  AddRecords(t, 1);
  Ref<TChangeCounter> view = MakeRef<TChangeCounter>();
  t.Data->AttachLink(view.get());
  TAfterPostController().Perform(Params({{"Слой", V(Ref<IInterface>(t.Itf()))}}));
  EXPECT_EQ(view->Changed, 1);
  // The controls must be enabled again when the controller returns, otherwise the views would stay
  // frozen after the redraw.
  EXPECT_FALSE(t.Data->ControlsDisabled());
  // The link was attached as a bare pointer, and the view is destroyed before the layer because it
  // is declared later, so it is detached while both still exist.
  t.Data->DetachLink(view.get());
}

// Starts from a path of "Деталь", so an empty result can't be a leftover of the default. The
// string object itself stays in the bind and only its value is emptied.
TEST(LockStandardControllers, ThePathOfABindIsEmptied) {
  TTestLayer t = NewLayer();
  Ref<TStdObjectsBind> bind =
      AspectBind(t.Itf(), Ref<ILockSchema>(MakeRef<TEntityBasedLockSchema>()), t.Itf(), "Деталь");
  TCreatePathForBind().Perform(Params({{"Связь", V(Ref<IInterface>(Ref<IObjectsBind>(bind)))}}));
  Ref<IStringValue> path = Supports<IStringValue>(bind->Get_Obj("Путь"));
  ASSERT_TRUE(path);
  EXPECT_EQ(path->GetValue(), "");
}

// ---- The natural-key lock ----------------------------------------------------------------------

//! Descriptions by alias, as the layers manager's prototypes give them.
struct TPrototypes {
  // Keys are case-folded both when adding and when looking up, so aliases match regardless of
  // letter case.
  std::map<std::string, Ref<ILayerDescription>> ByAlias;
  // The source that was installed before; the destructor puts it back, so the substitute does not
  // leak into other tests.
  TPrototypeDescriptionSource Previous;
  TPrototypes() {
    // The lambda captures this object, so it must stay in place while installed: do not copy or
    // move it. An unknown alias gives null, meaning no description.
    Previous = SetPrototypeDescriptionSource([this](const std::string& alias) {
      auto it = ByAlias.find(Text::FoldCase(alias));
      return it == ByAlias.end() ? nullptr : it->second;
    });
  }
  ~TPrototypes() { SetPrototypeDescriptionSource(std::move(Previous)); }
  void Add(const Ref<ILayerDescription>& d) { ByAlias[Text::FoldCase(d->Alias())] = d; }
};

//! Marks `key` as the natural key of a description (position 1).
void SetNaturalKey(const Ref<ILayerDescription>& description, const std::string& key) {
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  ASSERT_TRUE(fields->Find(key));
  fields->Data()->Edit();
  fields->SetNaturalKey(1);
  fields->Data()->Post();
  description->ResetNaturalKey();
}

//! Points the detail field `field` of a description at `alias`.
void SetDetailAlias(const Ref<ILayerDescription>& description, const std::string& field,
                    const std::string& alias) {
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  ASSERT_TRUE(fields->Find(field));
  fields->Data()->Edit();
  fields->SetRawClsName(alias);
  fields->Data()->Post();
}

// The key of a detail is reported with the path of the field that leads to it, so the main layer
// gives "Name" and its detail "Строки.Ключ". Each case then closes the chain differently, and the
// walk must end without adding a longer path or repeating a description.
TEST(NaturalKeyLock, DetailsAreFollowedAndASelfReferenceEnds) {
  TPrototypes prototypes;
  std::vector<TTestField> fields = TestFields();
  fields.push_back({"Ключ", 3, 2, "", ""});
  fields.push_back({"Строки", 14, 2, "", ""});
  Ref<ILayerDescription> detail = MakeTestDescription("Тест.НК.Деталь", fields);
  Ref<ILayerDescription> main = MakeTestDescription("Тест.НК.Заголовок", fields);
  SetNaturalKey(detail, "Ключ");
  SetNaturalKey(main, "Name");
  prototypes.Add(detail);
  prototypes.Add(main);
  SetDetailAlias(main, "Строки", detail->Alias());

  struct Case {
    const char* Why;
    std::string DetailOfDetail;  // where the detail's own detail field leads
    std::vector<std::string> Names;
  };
  const Case cases[] = {
      {"a detail without details", "Нет.Такого", {"Name", "Строки.Ключ"}},
      {"a detail that is its own detail", detail->Alias(), {"Name", "Строки.Ключ"}},
      {"a detail whose detail is the main layer", main->Alias(), {"Name", "Строки.Ключ"}},
  };
  for (const Case& c : cases) {
    // Only the detail's own link changes between cases; the main layer's link to the detail stays
    // as set above.
    SetDetailAlias(detail, "Строки", c.DetailOfDetail);
    EXPECT_EQ(NaturalKeyFieldNames(main), c.Names) << c.Why;
  }
  // A layer that is its own detail stops at once.
  SetDetailAlias(detail, "Строки", detail->Alias());
  EXPECT_EQ(NaturalKeyFieldNames(detail), std::vector<std::string>{"Ключ"});
}

TEST(NaturalKeyLock, ForbidsKeysOfStoredRecordsBeforeEveryOtherLock) {
  // Left empty, so no detail can be found by alias and the lock covers just the layer's own key.
  TPrototypes prototypes;
  Ref<TEntityBasedLockSchema> schema = MakeRef<TEntityBasedLockSchema>();
  // A permission with a high order for both fields. It is the rival that the natural-key lock has
  // to beat on X, and it also provides the allowing answer wherever that lock does not decide.
  schema->AddLock(
      FieldLock("Всё можно", 1000, {{"X", kAllow}, {"Name", kAllow}},
                Ref<IInterface>(Ref<ILockController>(MakeRef<TAlwaysYesController>()))));
  TPrepared t = Prepared(Ref<ILockSchema>(schema));
  SetNaturalKey(t.Layer->GetDescription(), "X");

  Ref<IParamValues> params = Params({{"Модель", V(Ref<IInterface>(Ref<ILockSchema>(schema)))},
                                     {"Слой", V(Ref<IInterface>(t.Itf()))}});
  TCreateLockForNaturalKey().Perform(params);
  Ref<IList> locks = params->Get_AsItf<IList>("СписокБлокировок");
  ASSERT_TRUE(locks);
  ASSERT_EQ(locks->Size(), 1);
  Ref<ILockInfo> lock = Supports<ILockInfo>(locks->Get(0));
  EXPECT_EQ(lock->GetName(), kNaturalKeyLockName);
  // Locks are asked from the highest order down, so the largest int places this one ahead of the
  // rival with order 1000.
  EXPECT_EQ(lock->GetOrder(), INT_MAX);
  EXPECT_EQ(lock->GetFieldInfo(0)->GetLockAction(), kForbid);
  EXPECT_EQ(lock->GetActionInfoCount(), 0);

  schema->AddLock(lock);
  EXPECT_EQ(schema->GetLock(0), lock) << "asked before every other lock";
  EXPECT_FALSE(CanEdit(t, "X")) << "a stored record's key";
  // Name is not part of the key, so the natural-key lock has no entry for it and the permission
  // with order 1000 decides.
  EXPECT_TRUE(CanEdit(t, "Name"));
  t.Data->Append();
  // For a record being inserted the natural-key lock does not apply, and the question falls
  // through to the general permission.
  EXPECT_TRUE(CanEdit(t, "X")) << "a record being inserted may have its key edited";
  t.Data->Cancel();
}

// ---- The lock aspect of a new detail -----------------------------------------------------------

TEST(LockDetailAspect, TheMastersDetailFieldAndAMissingAspect) {
  std::vector<TTestField> fields = TestFields();
  fields.push_back({"ИмяДетали", 3, 2, "", ""});
  fields.push_back({"Динамика", 19, 2, "", "ИмяДетали"});  // the detail named by ИмяДетали
  fields.push_back({"Строки", 14, 2, "", ""});
  fields.push_back({"Ещё", 14, 2, "", ""});
  TTestLayer master;
  master.Layer = TLayer::Create(MakeTestDescription("Тест.Аспект.Заголовок", fields), 0, 1);
  TTestLayer detail = NewLayer();
  const std::string alias = detail.Layer->GetDescription()->Alias();
  // No field leads to the alias yet, and the dynamic one has no record to read a name from, so the
  // answer is empty.
  EXPECT_EQ(TOnCreateDetailController::DetailFieldName(master.Itf(), alias), "");
  SetDetailAlias(master.Layer->GetDescription(), "Ещё", alias);
  EXPECT_EQ(TOnCreateDetailController::DetailFieldName(master.Itf(), alias), "Ещё");
  SetDetailAlias(master.Layer->GetDescription(), "Строки", Text::UpperCase(alias));
  EXPECT_EQ(TOnCreateDetailController::DetailFieldName(master.Itf(), alias), "Строки")
      << "the first field in description order, letter case ignored";
  // A dynamic detail leads to the detail its record names.
  master.Data = master.Layer->GetData().get();
  master.Layer->OpenEmpty();
  TRecordBuffer record = master.Data->AppendRecordRaw();
  master.Data->FieldByName("ИмяДетали")->Sector()->SetBufString(record, alias);
  master.Data->EndAppendRaw();
  // The dynamic detail is resolved from the current record, so the cursor has to stand on the
  // record just added.
  master.Data->First();
  EXPECT_EQ(TOnCreateDetailController::DetailFieldName(master.Itf(), alias), "Динамика");
  EXPECT_EQ(TOnCreateDetailController::DetailFieldName(master.Itf(), "Другая"), "");

  // Without the aspect's description there is nothing to attach.
  Ref<ILockSchema> schema(MakeRef<TEntityBasedLockSchema>());
  Ref<IObjectCache> cache(MakeRef<TObjectCache>());
  // All parameters are valid, so the call gets as far as looking up the aspect and fails there.
  EXPECT_THAT(
      [&] {
        TOnCreateDetailController().Perform(
            Params({{"Слой", V(Ref<IInterface>(master.Itf()))},
                    {"Детализация", V(Ref<IInterface>(detail.Itf()))},
                    {"Модель", V(Ref<IInterface>(schema))},
                    {"Кэш", V(Ref<IInterface>(cache))},
                    {"ГлавныйСлой", V(Ref<IInterface>(master.Itf()))}}));
      },
      testing::ThrowsMessage<std::exception>(
          "Не удалось найти связь Платформа.Блокировки.АспектКСлою"));
  // The failure leaves nothing behind in the object cache.
  EXPECT_EQ(cache->GetOwnedCount(), 0);
}

}  // namespace
