// User record locks on run-time layers whose descriptions come from a test database: the
// effective status through the header chain, the field and record checks, locking and unlocking
// by user, and the picture of a record.
#include "workflow/UserLocks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/testing/ErrorMessage.h"
#include "platform/dataset/Field.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/events/Controller.h"
#include "platform/host/HostInterfaces.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

using namespace Uuserlocks;

Ref<IParamValues> Params(std::initializer_list<std::pair<std::string, Variant>> values) {
  Ref<TParamValues> params = TParamValues::Create();
  for (const auto& [name, value] : values) params->Set_Value(name, value);
  return Ref<IParamValues>(params);
}

// Holds the strong reference to its layer: HangUnder refers to a header only weakly, so the
// header's TLockLayer must live as long as its detail is used.
struct TLockLayer {
  Ref<TLayer> Layer;
  Ref<TStaticSet> Data;
  Ref<ILayer> Itf() const { return Ref<ILayer>(Layer.get()); }
};

std::vector<TTestField> LockFields() {
  std::vector<TTestField> fields;
  for (const TTestField& f : StandardTestFields())
    if (f.Type != 15) fields.push_back(f);
  fields.push_back({"LockStatus", 1, 1, "", ""});
  fields.push_back({"LockInfo", 3, 1, "", ""});
  return fields;
}

//! An open layer with one record per (LockStatus, LockInfo) pair (a status below 0 is null).
TLockLayer LockLayer(const std::vector<std::pair<int, std::string>>& rows) {
  TLockLayer t;
  t.Layer =
      TLayer::Create(MakeTestDescription("Тест.ПользовательскиеБлокировки", LockFields()), 0, 1);
  t.Data = t.Layer->GetData();
  if (t.Data->Active()) t.Data->Close();
  t.Layer->Customizer()->SetEditable(true);
  t.Layer->OpenEmpty();
  // Values go straight into the raw record buffer, so no edit state is entered. A status of -1 or
  // an empty login writes nothing and leaves that field null.
  for (const auto& [status, login] : rows) {
    TRecordBuffer r = t.Data->AppendRecordRaw();
    if (status >= 0) t.Data->FieldByName("LockStatus")->Sector()->SetBufVariant(r, Variant(status));
    if (!login.empty()) t.Data->FieldByName("LockInfo")->Sector()->SetBufString(r, login);
  }
  t.Data->EndAppendRaw();
  t.Data->First();
  return t;
}

//! Makes `header` the header `detail` answers to "ПолучитьСлойЗаголовка".
void HangUnder(const TLockLayer& detail, const TLockLayer& header) {
  // With strong references, two layers hung under each other, as in AHeaderCycleEnds, would never
  // be freed. If the header is gone, no "Заголовок" is set, as for a layer without a header.
  WeakRef<ILayer> weak(header.Itf());
  detail.Layer->ConnectController("ПолучитьСлойЗаголовка", Fn([weak](const Ref<IParamValues>& p) {
                                    if (Ref<ILayer> h = weak.Lock())
                                      p->Set_Value("Заголовок", Variant(Ref<IInterface>(h)));
                                  }));
}

// Controllers answer in the parameters they were given, so the same object is returned for the
// caller to read "Результат". The field name is set only for the field check; the delete and
// insert checks take the layer alone.
Ref<IParamValues> Ask(IController& controller, const TLockLayer& t, const std::string& field = "") {
  Ref<IParamValues> params = Params({{"Слой", Variant(Ref<IInterface>(t.Itf()))}});
  if (!field.empty()) params->Set_Value("ИмяПоля", Variant(field));
  controller.Perform(params);
  return params;
}

// Status stays a Variant so that a test can tell null from 0.
struct TRecordState {
  Variant Status;
  std::string Info;
};
TRecordState StateOf(const TLockLayer& t) {
  return {t.Data->FieldByName("LockStatus")->Value(), t.Data->FieldByName("LockInfo")->AsString()};
}

// The rule the table fixes: a header with status 2 makes the effective status 2 whatever the
// record's own is; otherwise the own status counts, with null as 0. A non-zero effective status
// forbids deleting and editing user fields, but only a lock from the header forbids inserting.
TEST(UserLockStatus, TheHeaderChainDecidesTheChecks) {
  struct TCase {
    int HeaderStatus;  // -1: null
    int OwnStatus;
    int Effective;
    bool CanDelete, CanInsert, CanEditUserField;
  };
  // Header 0 with own 1 gives 1: no delete, no edit, insert allowed. Header 1 with own null gives
  // 0, since status 1 does not reach the details. Header 1 with own 7 gives 7, so a status other
  // than 1 and 2 is passed on and still locks.
  const TCase cases[] = {
      {-1, -1, 0, true, true, true},   {0, 1, 1, false, true, false},
      {2, -1, 2, false, false, false}, {2, 1, 2, false, false, false},
      {1, -1, 0, true, true, true},    {1, 7, 7, false, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.HeaderStatus) + "/" + std::to_string(c.OwnStatus));
    TLockLayer top = LockLayer({{-1, ""}});
    TLockLayer header = LockLayer({{c.HeaderStatus, "петров"}});
    TLockLayer detail = LockLayer({{c.OwnStatus, "иванов"}});
    HangUnder(header, top);
    HangUnder(detail, header);
    EXPECT_EQ(GetUserLockStatus(detail.Itf()), c.Effective);
    EXPECT_EQ(Ask(*MakeRef<TCanDelete>(), detail)->Get_AsBoolean("Результат"), c.CanDelete);
    EXPECT_EQ(Ask(*MakeRef<TCanInsert>(), detail)->Get_AsBoolean("Результат"), c.CanInsert);
    EXPECT_EQ(Ask(*MakeRef<TCanModifyField>(), detail, "Name")->Get_AsBoolean("Результат"),
              c.CanEditUserField);
    // Role-0 fields stay editable whatever the lock; an unknown field never is.
    EXPECT_TRUE(Ask(*MakeRef<TCanModifyField>(), detail, "ID")->Get_AsBoolean("Результат"));
    EXPECT_FALSE(Ask(*MakeRef<TCanModifyField>(), detail, "НетТакого")->Get_AsBoolean("Результат"));
    EXPECT_EQ(TopMainLayer(detail.Itf()).get(), top.Itf().get());
  }
}

// IsLockedFromHeader looks only above the given layer. The header has status 2 of its own and
// nothing above it, so it is locked but still takes new records; the same status reaches the
// detail as a lock from the header.
TEST(UserLockStatus, AHeaderLockedWithDetailsLocksOnlyWhatIsBelowIt) {
  TLockLayer header = LockLayer({{2, "петров"}});
  TLockLayer detail = LockLayer({{-1, ""}});
  HangUnder(detail, header);
  EXPECT_FALSE(IsLockedFromHeader(header.Itf()));
  EXPECT_EQ(GetUserLockStatus(header.Itf()), 2);
  EXPECT_TRUE(Ask(*MakeRef<TCanInsert>(), header)->Get_AsBoolean("Результат"));
  EXPECT_TRUE(IsLockedFromHeader(detail.Itf()));
}

// Each layer names the other as its header, so a climb that did not notice a layer it had already
// visited would never return. For TopMainLayer only a non-null result is required; which of the
// two it is stays open.
TEST(UserLockStatus, AHeaderCycleEnds) {
  TLockLayer a = LockLayer({{-1, ""}});
  TLockLayer b = LockLayer({{-1, ""}});
  HangUnder(a, b);
  HangUnder(b, a);
  EXPECT_FALSE(IsLockedFromHeader(a.Itf()));
  EXPECT_TRUE(TopMainLayer(a.Itf()));
}

// Applying the status the record already has unlocks it; applying another one sets or changes the
// lock. On a locked record both need the owner, compared without letter case, or the "SYSDBA"
// login.
TEST(UserLockCommands, LockUnlockAndOtherUsers) {
  struct TCase {
    const char* Name;
    int Status;  // before; -1 null
    std::string Owner;
    std::string Login;
    int Apply;
    std::string Error;  // empty: done
    int After;
    std::string AfterOwner;
  };
  // When "SYSDBA" changes the lock of "петров" from 1 to 2, the ownership moves too: LockInfo
  // becomes "SYSDBA". When it repeats the stored status 2, the lock is lifted and the owner is
  // emptied.
  const TCase cases[] = {
      {"lock", -1, "", "иванов", 1, "", 1, "иванов"},
      {"same command unlocks", 1, "иванов", "ИВАНОВ", 1, "", 0, ""},
      {"with details by the owner", 1, "иванов", "иванов", 2, "", 2, "иванов"},
      {"unlock another's", 1, "петров", "иванов", 1,
       "Вы не можете снять блокировку, т.к. не вы заблокировали", 1, "петров"},
      {"change another's", 1, "петров", "иванов", 2,
       "Вы не можете изменить тип блокировки, т.к. не вы заблокировали", 1, "петров"},
      {"administrator unlocks", 2, "петров", "sysdba", 2, "", 0, ""},
      {"administrator changes", 1, "петров", "SYSDBA", 2, "", 2, "SYSDBA"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLockLayer t = LockLayer({{c.Status, c.Owner}});
    const std::string error =
        Utesting::ErrorMessage([&] { ApplyUserLockStatusAs(t.Itf(), t.Itf(), c.Apply, c.Login); });
    // An empty expected text is found in any message at position 0, so this check alone would let
    // an unexpected error through; the next one demands that successful cases give no message.
    EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    if (c.Error.empty()) {
      EXPECT_EQ(error, "");
    }
    const TRecordState state = StateOf(t);
    EXPECT_EQ(state.Status.AsInteger(), c.After);
    EXPECT_EQ(state.Info, c.AfterOwner);
    // Done or refused, the command must not leave the record in edit state.
    EXPECT_EQ(t.Data->State(), dsBrowse);
  }
}

TEST(UserLockCommands, RefusalsLeaveTheRecord) {
  TLockLayer t = LockLayer({{-1, ""}});
  // Without the right to edit LockStatus of the main layer nobody locks.
  t.Layer->ConnectController("МожноРедактироватьПоле", Fn([](const Ref<IParamValues>& p) {
                               if (p->Get_AsString("ИмяПоля") == "LockStatus")
                                 p->Set_Value("Результат", Variant(false));
                             }));
  EXPECT_THAT([&] { ApplyUserLockStatusAs(t.Itf(), t.Itf(), 1, "иванов"); },
              testing::ThrowsMessage<std::exception>(
                  testing::HasSubstr("Вы не можете установить блокировку т.к. у вас нет прав")));
  EXPECT_TRUE(StateOf(t).Status.IsNull());
  // Status 0 means unlocked and cannot be a command. The refusing handler is still connected here,
  // so getting this message, and below it the one about the missing service, shows that both are
  // checked before the right to edit LockStatus.
  EXPECT_THAT([&] { ApplyUserLockStatusAs(t.Itf(), t.Itf(), 0, "иванов"); },
              testing::ThrowsMessage<std::exception>(
                  testing::HasSubstr("Новый статус не должен быть нулевым")));
  // The service gives the login; without it the command says so.
  EXPECT_THAT([&] { ApplyUserLockStatus(t.Itf(), t.Itf(), 1); },
              testing::ThrowsMessage<std::exception>(testing::HasSubstr(
                  "Менеджер пользователей и групп не зарегистрирован в фабрике как сервис")));
}

// With 10 as the index of the first lock picture, status 1 gives 10 and status 2 gives 11. A lock
// from the header also gives 11 and wins over the record's own status, so {2, 1} names no user.
// Status 5 has no picture and no hint, as if unlocked.
TEST(UserLockPictures, IndexAndHintByStatus) {
  struct TCase {
    int HeaderStatus, OwnStatus;
    int Index;
    std::string Hint;
  };
  const TCase cases[] = {
      {-1, -1, -1, ""},
      {-1, 1, 10, "Заблокирована пользователем иванов"},
      {2, -1, 11, "Заблокирована от заголовка"},
      {2, 1, 11, "Заблокирована от заголовка"},
      {-1, 2, 11, "Заблокирована вместе с детализациями пользователем иванов"},
      {-1, 5, -1, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.HeaderStatus) + "/" + std::to_string(c.OwnStatus));
    TLockLayer header = LockLayer({{c.HeaderStatus, "петров"}});
    TLockLayer detail = LockLayer({{c.OwnStatus, "иванов"}});
    HangUnder(detail, header);
    // Start values no case expects, so a case passes only if LockImageOf sets both outputs, even
    // for a record without a picture.
    int index = 0;
    std::string hint = "x";
    LockImageOf(detail.Itf(), 10, index, hint);
    EXPECT_EQ(index, c.Index);
    EXPECT_EQ(hint, c.Hint);
  }
}

TEST(UserLockPictures, WithoutPictureCollectionsTheControllersSaySo) {
  TLockLayer t = LockLayer({{-1, ""}});
  Ref<IParamValues> params = Params({{"СхемаБоковыхКартинок", Variant(Ref<IInterface>(t.Itf()))},
                                     {"Кэш", Variant(Ref<IInterface>(t.Itf()))},
                                     {"Слой", Variant(Ref<IInterface>(t.Itf()))}});
  EXPECT_THAT([&] { MakeRef<TAddSidePicturesMetaData>()->Perform(params); },
              testing::ThrowsMessage<std::exception>(testing::HasSubstr(
                  "Не удалось получить коллекцию картинок из ветки реестра : %root%\\Ресурсы\\"
                  "Наборы картинок\\СостоянияДокументов\\ПользовательскиеБлокировки")));
  // A missing required parameter is the framework's error, naming the controller.
  EXPECT_THAT([&] { MakeRef<TCanDelete>()->Perform(Params({})); },
              testing::ThrowsMessage<std::exception>(testing::HasSubstr("Слой")));
}

//! The generator new records take their IDs from.
class TGenerators : public TBaseObject, public virtual IGEN {
 public:
  // Fills a zero-based array of count IDs and steps the counter before each one. For count 3 on a
  // new generator the values are 900000001, 900000002 and 900000003; the start value itself is not
  // given out.
  void GetNextValues(const std::string&, int count, Variant& values) override {
    values = Variant::CreateArray(0, count - 1);
    for (int i = 0; i < count; ++i) values[i] = Variant(++next_);
  }

 private:
  int next_ = 900000000;
};

// ---- Locks of stored records
// ---------------------------------------------------------------------

//! A stored layer-data record seen by two attachments, each through its own layer.
class UserLockStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // A static initializer runs once per process, while SetUp runs before each test, so the
    // definitions are registered once.
    static const bool registered = [] {
      Ulayer::RegisterLayerDefs();  // the condition constructor an opening needs
      return true;
    }();
    (void)registered;
    // The system columns of the layer-data table, as a real layer has them.
    const std::vector<TTestField> fields = {
        {"ID", 1, 0, "", ""},         {"LayerRef", 1, 0, "", ""}, {"Name", 3, 2, "", ""},
        {"LockStatus", 1, 0, "", ""}, {"LockInfo", 3, 0, "", ""}, {"RVersion", 1, 0, "", ""}};
    description_ = MakeTestDescription("Тест.ХранимыеБлокировки", fields);
    TMetadataBuilder builder(*first_);
    id_ = builder.AddRow(description_->ID(), {{Column("Name"), Variant("строка")}});
    // Makes each lock command use the connection of the layer it is given, so the two attachments
    // really act apart. The replaced source is kept for TearDown, because the setting is global
    // and would reach other tests.
    previousSource_ = SetLayerQueryManagerSource([](const Ref<ILayer>& layer) {
      auto* runtime = dynamic_cast<TLayer*>(layer.get());
      return runtime ? runtime->Customizer()->GetQueryManager() : nullptr;
    });
  }
  void TearDown() override { SetLayerQueryManagerSource(std::move(previousSource_)); }

  // Find must come first: it makes the field current for GetCurrentField. An unknown field gives
  // an empty name.
  std::string Column(const std::string& field) {
    Ref<ILayerFieldsDescription> fields = description_->GetFieldsDescription();
    return fields->Find(field) ? fields->GetCurrentField()->DBName() : std::string();
  }
  Ref<TLayer> OpenThrough(const Ref<TQueryManager>& connection) {
    Ref<TLayer> layer = TLayer::Create(description_, 0, 1);
    // The connection, the generator and the condition handler are put in place before Open, which
    // reads the records. The layer then keeps what it read, which lets a second layer go stale.
    layer->Customizer()->SetQueryManager(connection);
    layer->Customizer()->SetEditable(true);
    layer->Customizer()->SetHostObject(
        Ref<IInterface>(static_cast<IGEN*>(MakeRef<TGenerators>().get())));
    const int layerId = description_->ID();
    // Answers the opening with a condition on LayerRef and this layer's ID, so that only the row
    // stored by SetUp is read, as the record count below checks.
    layer->ConnectController(
        "ПолучениеОграниченийДляСлоя", Fn([layerId](const Ref<IParamValues>& p) {
          Ref<IAdvancedConditionConstructor> c;
          Uglobalvars::ObjectFactory()->GetNamedObject<IAdvancedConditionConstructor>(
              Uconditions::ConditionConstructorName, c);
          p->Set_Value("Результат",
                       Ref<IInterface>(c->CreateCondition(
                           1, {Ref<IInterface>(c->CreateFieldOperand("LayerRef")),
                               Ref<IInterface>(c->CreateValueOperand(Variant(layerId)))})));
        }));
    layer->Open(nullptr, false);
    EXPECT_EQ(layer->GetData()->RecordCount(), 1);
    return layer;
  }
  //! LockStatus, LockInfo and RVersion as stored.
  std::tuple<Variant, std::string, Variant> Stored() {
    // Plain SQL past the layers, so the result is what the database holds and not what a layer
    // shows. When a lock was changed through second_, seeing it here also means the change was
    // committed.
    TSqlParams params;
    params.SetParam("pID", Variant(id_));
    Ref<TStaticSet> row =
        first_->OpenQuery("select " + Column("LockStatus") + ", " + Column("LockInfo") +
                              ", RVersion from LayerData where ID = @pID",
                          params);
    return {row->Fields(0)->Value(), row->Fields(1)->IsNull() ? "" : row->Fields(1)->AsString(),
            row->Fields(2)->Value()};
  }

  Ref<TQueryManager> first_ = SharedTestDatabase().Connect();
  Ref<TQueryManager> second_ = SharedTestDatabase().Connect();
  Ref<ILayerDescription> description_;
  int id_ = 0;
  TLayerQueryManagerSource previousSource_;
};

TEST_F(UserLockStore, ALockIsStoredAtOnceAndTheRecordStaysUnmodified) {
  Ref<TLayer> a = OpenThrough(first_);
  const Variant before = std::get<2>(Stored());
  ApplyUserLockStatusAs(Ref<ILayer>(a.get()), nullptr, 2, "иванов");
  const auto [status, owner, version] = Stored();
  EXPECT_EQ(status.AsInteger(), 2);
  EXPECT_EQ(owner, "иванов");
  EXPECT_FALSE(version.IsNull());
  // A new row may have no RVersion, and then there is nothing to compare with; otherwise the lock
  // must have changed it.
  if (!before.IsNull()) {
    EXPECT_NE(version.AsInteger(), before.AsInteger());
  }
  TStaticSet& data = *a->GetData();
  EXPECT_EQ(data.FieldByName("LockStatus")->AsInteger(), 2);
  EXPECT_EQ(data.FieldByName("LockInfo")->AsString(), "иванов");
  // The layer must take over the stored RVersion together with the lock, otherwise its record
  // would look outdated beside the stored one. As the lock is already in the database, no update
  // is left pending.
  EXPECT_EQ(data.FieldByName("RVersion")->AsInteger(), version.AsInteger());
  EXPECT_FALSE(a->UpdatesPending());
  // The same command again unlocks, in the database too.
  ApplyUserLockStatusAs(Ref<ILayer>(a.get()), nullptr, 2, "ИВАНОВ");
  EXPECT_TRUE(std::get<0>(Stored()).AsInteger() == 0);
  EXPECT_EQ(std::get<1>(Stored()), "");
  EXPECT_FALSE(a->UpdatesPending());
}

TEST_F(UserLockStore, AStaleSecondAttachmentDecidesByWhatIsStored) {
  Ref<TLayer> a = OpenThrough(first_);
  Ref<TLayer> b = OpenThrough(second_);  // opened before the lock: shows none
  ApplyUserLockStatusAs(Ref<ILayer>(a.get()), nullptr, 1, "иванов");
  // B's command is the same status as stored, so it would unlock: refused for another user.
  EXPECT_THAT([&] { ApplyUserLockStatusAs(Ref<ILayer>(b.get()), nullptr, 1, "петров"); },
              testing::ThrowsMessage<std::exception>(
                  testing::HasSubstr("Вы не можете снять блокировку, т.к. не вы заблокировали")));
  EXPECT_EQ(std::get<1>(Stored()), "иванов");
  // "SYSDBA" lifts anybody's lock.
  Ref<TLayer> c = OpenThrough(second_);
  ApplyUserLockStatusAs(Ref<ILayer>(c.get()), nullptr, 1, "SYSDBA");
  EXPECT_EQ(std::get<0>(Stored()).AsInteger(), 0);
}

TEST_F(UserLockStore, UnsavedEditsAreRefusedAndNewRecordsLockInMemory) {
  Ref<TLayer> a = OpenThrough(first_);
  TStaticSet& data = *a->GetData();
  data.Edit();
  data.FieldByName("Name")->SetAsString("правка");
  data.Post();
  EXPECT_THAT([&] { ApplyUserLockStatusAs(Ref<ILayer>(a.get()), nullptr, 1, "иванов"); },
              testing::ThrowsMessage<std::exception>(
                  testing::HasSubstr("сохраните или отмените изменения")));
  EXPECT_TRUE(std::get<0>(Stored()).IsNull());
  // The appended record has no stored row, so the lock goes into its fields alone. The edit of the
  // first record is still unsaved, which shows that the refusal concerns the current record only.
  data.Append();
  ApplyUserLockStatusAs(Ref<ILayer>(a.get()), nullptr, 1, "иванов");
  EXPECT_EQ(data.FieldByName("LockStatus")->AsInteger(), 1);
  EXPECT_EQ(data.FieldByName("LockInfo")->AsString(), "иванов");
}

}  // namespace
