/*
 * Checks how a layer's customizer turns a layer description into a working dataset and then
 * governs its records. Layers are created from small descriptions, which builds their fields and
 * hooks; a fake host supplies generator numbers and the current user. Appending a record fires the
 * hook that fills identifiers and system values, and posting it fires the one that fills defaults,
 * so the host has to be set and the dataset opened before a record is added. Further tests change
 * the description afterwards and check what is picked up, and ask the customizer what may be
 * edited, inserted or deleted.
 */
#include "layer-runtime/customizer/LayerCustomizer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>

#include "layer-model/LayerAppliedType.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"

namespace {

//! The host services a customizer asks: generators and the current user.
class TFakeHost : public TBaseObject, public virtual IGEN, public virtual IRightInfo {
 public:
  // Notes the generator's name and returns an array with bounds 0 to count - 1. One counter serves
  // whatever name is asked, so on a fresh host the first number is 1001 and the next 1002, even
  // for another generator.
  void GetNextValues(const std::string& name, int count, Variant& values) override {
    Asked.push_back(name);
    values = Variant::CreateArray(0, count - 1);
    for (int i = 0; i < count; ++i) values[i] = Variant(++next_);
  }
  // The host grants whatever right is asked, so a refusal seen in the permission tests does not
  // come from here.
  bool CheckRight(int, const Variant&, int64_t, int, int) override { return true; }
  // The number expected later in OwnerUser of a new record.
  int32_t GetCurrentUserID() override { return 42; }
  std::string GetCurrentUserLogin() override { return "tester"; }
  std::vector<int32_t> GetUserGroups() override { return {}; }

  std::vector<std::string> Asked;  // generator names in the order they were asked

 private:
  int next_ = 1000;
};

//! A customized, open, empty layer over `fields` whose customizer asks `host`.
Ref<TLayer> OpenLayer(const std::vector<TTestField>& fields, const Ref<TFakeHost>& host,
                      uint8_t options = 1, bool readOnly = false) {
  Ref<TLayer> layer =
      TLayer::Create(MakeTestDescription("Тест.Настройка", fields, readOnly), 0, options);
  // The object is handed over by its IGEN side, and the customizer reaches the user service of the
  // same object from there. This comes before any Append, because numbering a new record needs the
  // generators.
  layer->Customizer()->SetHostObject(Ref<IInterface>(static_cast<IGEN*>(host.get())));
  layer->GetData()->OpenEmpty();
  return layer;
}

std::vector<std::string> FieldNames(TStaticSet& data) {
  std::vector<std::string> names;
  for (int i = 0; i < data.FieldCount(); ++i) names.push_back(data.Fields(i)->FieldName());
  return names;
}

// Relies on ID being the first of the standard fields.
std::vector<TTestField> WithIdRole(int role) {
  std::vector<TTestField> fields = StandardTestFields();
  fields[0].Role = role;
  return fields;
}

}  // namespace

// Follows the fields through three stages: as first built, rebuilt under other options, and built
// anew in layers made from this one after the description has changed.
TEST(LayerCustomizerData, FieldsFollowTheDescription) {
  std::vector<TTestField> fields = {{"ID", 1, 0, "", ""},
                                    {"Org", 13, 2, "", ""},
                                    {"Kind", 8, 2, "", ""},
                                    {"Kinds", 18, 2, "", ""},
                                    {"Name", 3, 2, "", ""}};
  Ref<TLayer> layer = TLayer::Create(MakeTestDescription("Тест.Поля", fields), 0, 1);
  TStaticSet& data = *layer->GetData();
  // The described fields in their order, the system fields of the table the load added after
  // them, the entity index last.
  const std::vector<std::string> names = FieldNames(data);
  // Five described fields give six in the dataset, because Org brings Org$State with it. The check
  // on the size also keeps the iterators at position 6 below within range.
  ASSERT_GT(names.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6),
            (std::vector<std::string>{"ID", "Org", "Org$State", "Kind", "Kinds", "Name"}));
  // The search starts after the six described fields, so it proves the position of RVersion as
  // well as its presence.
  EXPECT_NE(std::find(names.begin() + 6, names.end(), "RVersion"), names.end());
  EXPECT_EQ(names.back(), "$EntityIndex");
  EXPECT_NE(std::string(data.FieldByName("Kind")->ClassName()), "TStringField");

  // Enumerations as strings: 255 characters for one value, 8192 for a set of values.
  layer->SetLayerOptions(3);
  EXPECT_EQ(std::string(data.FieldByName("Kind")->ClassName()), "TStringField");
  EXPECT_EQ(data.FieldByName("Kind")->Size(), 255);
  EXPECT_EQ(data.FieldByName("Kinds")->Size(), 8192);
  // Comparing with the mask itself requires each of its bits to be set; a plain test for non-zero
  // would be content with one.
  EXPECT_EQ(data.Options() & 0x860u, 0x860u);

  // Layers made from it (as a detail is, once per header record) take the fields as the
  // description stands when each is made.
  auto made = [&] {
    // The prototype alone is not enough: Customize is what builds the copy's fields from the
    // description.
    Ref<TLayer> copy = TLayer::CreateFromPrototype(Ref<ILayer>(layer.get()));
    copy->Customize(1);
    return copy;
  };
  EXPECT_EQ(std::string(made()->GetData()->FieldByName("Name")->ClassName()), "TLongStringField");
  Ref<ILayerFieldsDescription> described = layer->GetDescription()->GetFieldsDescription();
  // Find moves the description's cursor, and the setters below act on the field it stands on, so
  // the edit depends on this having succeeded.
  ASSERT_TRUE(described->Find("Name"));
  described->Edit();
  described->SetFieldType(1);
  described->SetDisplayLabel("Номер");
  described->Post();
  // The same steps gave a TLongStringField for Name before the edit, so the new class and label
  // come from the changed description.
  Ref<TLayer> changed = made();
  EXPECT_EQ(std::string(changed->GetData()->FieldByName("Name")->ClassName()), "TIntegerField");
  EXPECT_EQ(changed->GetData()->FieldByName("Name")->DisplayLabel(), "Номер");
}

// An expression in a field's description becomes a listener on the value-check event. The danger
// is in repeating it: customizing again, or copying a prototype that already has the listener,
// must not add a second one.
TEST(LayerCustomizerData, FieldsWithAnExpressionGetTheValueCheck) {
  Ref<ILayerDescription> description = MakeTestDescription("Тест.Выражение", StandardTestFields());
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  ASSERT_TRUE(fields->Find("Name"));
  fields->Edit();
  fields->SetRegExpress("^[0-9]+$");
  fields->Post();
  Ref<TFakeHost> host = MakeRef<TFakeHost>();
  Ref<TLayer> layer = TLayer::Create(description, 0, 1);
  layer->Customizer()->SetHostObject(Ref<IInterface>(static_cast<IGEN*>(host.get())));
  layer->SetLayerOptions(3);  // customized again: still one check
  // Counts the listeners of the expression class alone; with no delegate for the event the loop
  // does not run and the count is 0.
  auto checks = [&] {
    Ref<IControllerDelegate> delegate = layer->Get_Delegate("ПроверкаЗначенияВПоле");
    int n = 0;
    for (int i = 0; delegate && i < delegate->Get_ListenerCount(); ++i)
      n += dynamic_cast<TValidateFieldByRegExp*>(delegate->Get_Listener(i).get()) != nullptr;
    return n;
  };
  EXPECT_EQ(checks(), 1);

  TStaticSet& data = *layer->GetData();
  data.OpenEmpty();
  data.Append();
  TField& name = *data.FieldByName("Name");
  name.SetText("123");
  EXPECT_EQ(name.AsString(), "123");
  try {
    // The check refuses the text before it is stored, which is why the field still holds "123"
    // afterwards.
    name.SetText("abc");
    ADD_FAILURE() << "a value the expression refuses is stored";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "TValidateFieldByRegExp.Perform: Введенные данные не соответствуют регулярному "
                 "выражению ^[0-9]+$");
  }
  EXPECT_EQ(name.AsString(), "123");
  data.Cancel();

  // A layer made from it (as the factory makes working layers) gets the prototype's check and
  // no second one when it is customized.
  Ref<TLayer> copy = TLayer::CreateFromPrototype(Ref<ILayer>(layer.get()));
  copy->Customize(1);
  Ref<IControllerDelegate> copied = copy->Get_Delegate("ПроверкаЗначенияВПоле");
  ASSERT_TRUE(copied);
  // This counts listeners of whatever class, so a duplicate of any kind would show.
  EXPECT_EQ(copied->Get_ListenerCount(), 1);

  // The alias is the same as above and only the expression is absent, so the check depends on the
  // description's fields and not on the layer's name.
  Ref<TLayer> plain =
      TLayer::Create(MakeTestDescription("Тест.Выражение", StandardTestFields()), 0, 1);
  EXPECT_FALSE(plain->HasHandlers("ПроверкаЗначенияВПоле")) << "no expression, no check";
}

// A field added at run time is unknown to the description, yet rebuilding the fields must not drop
// it.
TEST(LayerCustomizerData, RebuildKeepsRunTimeLockFields) {
  Ref<TLayer> layer = TLayer::Create(MakeTestDescription("Тест.Кэш", StandardTestFields()), 0, 1);
  TStaticSet& data = *layer->GetData();
  data.CreateField("LockCacheField", ftInteger);
  layer->Customize(1);
  EXPECT_TRUE(data.FindField("LockCacheField"));
  EXPECT_TRUE(data.FindField("Name"));
}


// One customizer can hook several sets. Releasing the hooks of a carrier must leave the layer's
// own set alone, or that layer would silently stop numbering records and filling defaults.
TEST(LayerCustomizerData, ReleasedHooksLeaveOnlyThatSet) {
  Ref<TLayer> layer = TLayer::Create(MakeTestDescription("Тест.Крючки", StandardTestFields()), 0, 1);
  TStaticSet& own = *layer->GetData();
  Ref<TStaticSet> carrier = MakeRef<TStaticSet>();
  layer->Customizer()->CustomizeData(*carrier, loNoLinkedFields);
  // Reports five hooks in a fixed order: three of the set itself and two of the field Name.
  auto hooked = [](TStaticSet& set) {
    const TField& name = *set.FieldByName("Name");
    return std::vector<bool>{static_cast<bool>(set.OnNewRecord),
                             static_cast<bool>(set.BeforeOperation),
                             static_cast<bool>(set.AfterOperation),
                             static_cast<bool>(name.OnChange), static_cast<bool>(name.OnValidate)};
  };
  const std::vector<bool> all(5, true), none(5, false);
  // Has to hold before the release; otherwise finding no hooks afterwards would prove nothing.
  ASSERT_EQ(hooked(*carrier), all);
  layer->Customizer()->ReleaseHooks(*carrier);
  EXPECT_EQ(hooked(*carrier), none);
  EXPECT_EQ(hooked(own), all);
  // Customizing the set again puts them back.
  layer->Customizer()->CustomizeData(*carrier, loNoLinkedFields);
  EXPECT_EQ(hooked(*carrier), all);
}
// A layer made without Create has no description, and customizing it must end with a clear message
// rather than a dataset without fields.
TEST(LayerCustomizerData, NoDescriptionIsRefused) {
  Ref<TLayer> layer = MakeRef<TLayer>();
  layer->Initialize();
  try {
    layer->Customizer()->CustomizeData(*layer->GetData(), 0);
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TLayerCustomizer.CustomizeData: описание слоя не определено");
  }
}

// An ID of role 0 is numbered from G_Shared; with role 1 or 2 it stays null for someone else to
// fill. The remaining system values do not depend on that role.
TEST(LayerCustomizerNewRecord, IdentifierComesFromSharedGeneratorOnlyForRoleZero) {
  struct Case {
    int IdRole;
    bool Numbered;
  };
  for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}}) {
    SCOPED_TRACE(c.IdRole);
    // A new host for each case, so that Asked starts empty and can be compared as a whole.
    Ref<TFakeHost> host = MakeRef<TFakeHost>();
    Ref<TLayer> layer = OpenLayer(WithIdRole(c.IdRole), host);
    TStaticSet& data = *layer->GetData();
    data.Append();
    EXPECT_EQ(!data.FieldByName("ID")->IsNull(), c.Numbered);
    std::vector<std::string> expected;
    if (c.Numbered) expected.push_back("G_Shared");
    expected.push_back("G_LD_BACKUP");  // the generated field asks its own generator
    // The order counts too: ID stands before Code in the description, so with role 0 the shared
    // generator is asked first.
    EXPECT_EQ(host->Asked, expected);
    EXPECT_EQ(data.FieldByName("LayerRef")->AsInteger(), layer->LayerID());
    EXPECT_EQ(data.FieldByName("Lock")->AsInteger(), 0);
    EXPECT_FALSE(data.FieldByName("LockFlag")->IsNull());
    EXPECT_EQ(data.FieldByName("OwnerUser")->AsInteger(), 42);
    EXPECT_FALSE(data.FieldByName("Code")->IsNull());
    data.Cancel();
  }
}

// Guards the remembered plan for new records: it saves reading the description for each record,
// but has to be dropped as soon as a role, type or generator name changes.
TEST(LayerCustomizerNewRecord, ANewRecordFollowsAChangeOfTheDescriptionBetweenTwoRecords) {
  // The fields a new record takes its values by are read once for the description: a change of
  // the description between two new records is seen by the second, and the description's cursor
  // stays where its user left it.
  Ref<TFakeHost> host = MakeRef<TFakeHost>();
  Ref<TLayer> layer = OpenLayer(StandardTestFields(), host);
  TStaticSet& data = *layer->GetData();
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  for (int record = 0; record < 2; ++record) {
    data.Append();
    EXPECT_FALSE(data.FieldByName("ID")->IsNull());
    data.Cancel();
  }
  // Cancelling does not hand numbers back: the second record asks both generators again.
  EXPECT_EQ(host->Asked,
            (std::vector<std::string>{"G_Shared", "G_LD_BACKUP", "G_Shared", "G_LD_BACKUP"}));
  ASSERT_TRUE(fields->Find("ID"));
  // These changes go straight to the current field, without Edit and Post on the description, and
  // must be noticed all the same.
  fields->GetCurrentField()->SetFieldRole(1);
  ASSERT_TRUE(fields->Find("Code"));
  fields->GetCurrentField()->SetClsName("G_OTHER");
  ASSERT_TRUE(fields->Find("Sum"));
  fields->GetCurrentField()->SetFieldType(15);
  ASSERT_TRUE(fields->Find("Name"));
  // Forgets the four requests of the first two records, so that the next comparison covers the
  // third alone.
  host->Asked.clear();
  data.Append();
  EXPECT_TRUE(data.FieldByName("ID")->IsNull()) << "an ID of role 1 is not numbered";
  // ID no longer asks. Code asks its new generator G_OTHER, and Sum, now of type 15, takes a
  // number from G_Shared, in the order of the fields.
  EXPECT_EQ(host->Asked, (std::vector<std::string>{"G_OTHER", "G_Shared"}));
  EXPECT_FALSE(data.FieldByName("Sum")->IsNull());
  // The last Find left the cursor on Name. Filling the record reads the description again and must
  // put the cursor back.
  EXPECT_EQ(fields->FieldName(), "Name");
  data.Cancel();
}

// A handler of the new-record event may build on the record's identifier, so the values have to be
// there before it is called; raised earlier, it would see null.
TEST(LayerCustomizerNewRecord, NewRecordEventRunsAfterTheValues) {
  Ref<TFakeHost> host = MakeRef<TFakeHost>();
  Ref<TLayer> layer = OpenLayer(StandardTestFields(), host);
  Variant idSeen;
  layer->ConnectController("НоваяЗапись", Fn([&](const Ref<IParamValues>& p) {
                             EXPECT_EQ(p->Get_AsItf<ILayer>("Слой"), Ref<ILayer>(layer.get()));
                             idSeen = layer->GetData()->FieldByName("ID")->Value();
                           }));
  layer->GetData()->Append();
  // The first number of a fresh host: the counter starts at 1000 and is raised before use.
  EXPECT_EQ(idSeen.AsInteger(), 1001);
}

// No host is set here. Opening the empty set still works, because nothing is numbered until a
// value is asked for. The message wraps the inner cause in an outer one that names the generator.
TEST(LayerCustomizerNewRecord, MissingGeneratorServiceIsNamed) {
  Ref<TLayer> layer =
      TLayer::Create(MakeTestDescription("Тест.БезХоста", StandardTestFields()), 0, 1);
  layer->GetData()->OpenEmpty();
  try {
    layer->Customizer()->GetGenValue("G_Shared", 1);
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "TLayerCustomizer.GetGenValue: ошибка получения значения генератора G_Shared. "
                 "TLayerCustomizer.GetGenValue: Не могу получить интерфейс IGEN");
  }
}

// Defaults arrive at Post, not at Append: until then the field is null and the user can still fill
// it. A value already present is kept.
TEST(LayerCustomizerDefaults, DefaultsFillNullFieldsBeforePost) {
  Ref<TFakeHost> host = MakeRef<TFakeHost>();
  Ref<TLayer> layer = OpenLayer(StandardTestFields(), host);
  TStaticSet& data = *layer->GetData();
  data.Append();
  EXPECT_TRUE(data.FieldByName("Name")->IsNull());
  data.Post();
  EXPECT_EQ(data.FieldByName("Name")->AsString(), "безымянный");
  data.Append();
  data.FieldByName("Name")->SetAsString("своё");
  data.Post();
  EXPECT_EQ(data.FieldByName("Name")->AsString(), "своё");
  // A default changed in the description counts from the next post; the description's cursor
  // stays where it was.
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  ASSERT_TRUE(fields->Find("Name"));
  fields->Edit();
  fields->SetDefaultValue("другое");
  fields->Post();
  // Moves the cursor off Name on purpose. If it stayed there, the last check could not tell
  // whether filling the defaults restores the position.
  fields->First();
  const std::string current = fields->FieldName();
  data.Append();
  data.Post();
  EXPECT_EQ(data.FieldByName("Name")->AsString(), "другое");
  EXPECT_EQ(fields->FieldName(), current);
}

// A default is text and is converted only when it is used, so the bad one passes Create and Append
// and fails in Post. The message names the layer and the field, since the fault lies in the
// description and not in what the user typed.
TEST(LayerCustomizerDefaults, BadDefaultNamesLayerAndField) {
  std::vector<TTestField> fields = StandardTestFields();
  fields.push_back({"Num", 1, 2, "не число", ""});
  Ref<TFakeHost> host = MakeRef<TFakeHost>();
  Ref<TLayer> layer = OpenLayer(fields, host);
  TStaticSet& data = *layer->GetData();
  data.Append();
  try {
    data.Post();
    FAIL() << "a bad default was accepted";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(), "TLayerCustomizer.FillDefaultValues::(" +
                               layer->GetDescription()->Alias() +
                               "): неверно задано значение по-умолчанию для поля Num");
  }
  EXPECT_EQ(data.State(), dsInsert);  // the record is still being edited
}

// A 1 in either Lock or LockFlag closes the ordinary fields of the record. The two lock fields
// follow LockFieldsEditable instead, whether or not the record is locked, so that a lock can be
// lifted again.
TEST(LayerCustomizerPermissions, LockedRecordRefusesAllButLockFields) {
  Ref<TFakeHost> host = MakeRef<TFakeHost>();
  Ref<TLayer> layer = OpenLayer(StandardTestFields(), host);
  Ref<TLayerCustomizer> customizer = layer->Customizer();
  customizer->SetEditable(true);
  TStaticSet& data = *layer->GetData();
  data.Append();
  data.Post();

  struct Case {
    const char* Lock;   // field set to 1 ("" for an unlocked record)
    bool LockEditable;  // LockFieldsEditable
    const char* Field;
    bool Allowed;
  };
  const Case cases[] = {
      {"", false, "Name", true},         {"", false, "Lock", false},
      {"", true, "Lock", true},          {"Lock", false, "Name", false},
      {"Lock", false, "Sum", false},     {"Lock", true, "Lock", true},
      {"Lock", true, "LockFlag", true},  {"Lock", false, "LockFlag", false},
      {"LockFlag", true, "Name", false}, {"LockFlag", true, "LockFlag", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Lock) + " / " + c.Field);
    // Both lock fields are written in each pass, so no lock is left over from the case before.
    // CanEditField merely answers a question: the dataset itself takes these writes on a locked
    // record too.
    data.Edit();
    data.FieldByName("Lock")->SetAsInteger(std::string(c.Lock) == "Lock" ? 1 : 0);
    data.FieldByName("LockFlag")->SetAsInteger(std::string(c.Lock) == "LockFlag" ? 1 : 0);
    data.Post();
    customizer->SetLockFieldsEditable(c.LockEditable);
    EXPECT_EQ(customizer->CanEditField(c.Field, data, true), c.Allowed);
  }
  EXPECT_FALSE(customizer->CanEditField("_Tree", data, true));
  // The locks are cleared as well, so that the refusal below can come from Editable alone.
  customizer->SetEditable(false);
  data.Edit();
  data.FieldByName("Lock")->SetAsInteger(0);
  data.FieldByName("LockFlag")->SetAsInteger(0);
  data.Post();
  EXPECT_FALSE(customizer->CanEditField("Name", data, true));
}

// A read-only description outweighs SetEditable(true). On an editable layer the event has the last
// word: its Результат decides field by field, here allowing Name and refusing Sum.
TEST(LayerCustomizerPermissions, ReadOnlyLayerAndEditEventDecide) {
  Ref<TFakeHost> host = MakeRef<TFakeHost>();
  Ref<TLayer> readOnly = OpenLayer(StandardTestFields(), host, 1, true);
  readOnly->Customizer()->SetEditable(true);
  EXPECT_FALSE(readOnly->Customizer()->CanEditField("Name", *readOnly->GetData(), false));

  Ref<TLayer> layer = OpenLayer(StandardTestFields(), host);
  layer->Customizer()->SetEditable(true);
  std::string asked;
  layer->ConnectController("МожноРедактироватьПоле", Fn([&](const Ref<IParamValues>& p) {
                             asked = p->Get_AsString("ИмяПоля");
                             p->Set_AsBoolean("Результат", asked != "Sum");
                           }));
  EXPECT_TRUE(layer->Customizer()->CanEditField("Name", *layer->GetData(), false));
  EXPECT_FALSE(layer->Customizer()->CanEditField("Sum", *layer->GetData(), false));
  EXPECT_EQ(asked, "Sum");
}

// Permission is the starting answer: with no handler, or with one that leaves the answer alone,
// the action is allowed. To forbid it a handler has to set the answer to false.
TEST(LayerCustomizerPermissions, InsertAndDeleteAskTheirEvents) {
  Ref<TFakeHost> host = MakeRef<TFakeHost>();
  Ref<TLayer> layer = OpenLayer(StandardTestFields(), host);
  Ref<ILayerCustomizer> customizer = layer->GetCustomizer();
  EXPECT_TRUE(customizer->CanInsert());
  EXPECT_TRUE(customizer->CanDelete());
  layer->ConnectController("МожноВставить", Fn([&](const Ref<IParamValues>& p) {
                             EXPECT_EQ(p->Get_AsItf<ILayer>("Слой"), Ref<ILayer>(layer.get()));
                             p->Set_AsBoolean("ВставкаРазрешена", false);
                           }));
  layer->ConnectController("МожноУдалить", Fn([](const Ref<IParamValues>&) {}));
  EXPECT_FALSE(customizer->CanInsert());
  EXPECT_TRUE(customizer->CanDelete());  // a handler that does not answer allows
}

// RefreshFields brings an existing set into line with a changed description: it replaces a field
// whose class no longer fits, removes one that has lost its type, and leaves alone what the
// description does not name.
TEST(LayerCustomizerData, RefreshFieldsFollowsAChangedDescription) {
  Ref<TLayer> layer =
      TLayer::Create(MakeTestDescription("Тест.Обновление", StandardTestFields()), 0, 1);
  TStaticSet& data = *layer->GetData();
  data.CreateField("Своё", ftInteger);  // a field the description does not name
  const int sumIndex = data.FieldByName("Sum")->Index();
  // Kept as a string of its own, because the field object it is read from is about to be replaced.
  const std::string sumClass = data.FieldByName("Sum")->ClassName();

  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  ASSERT_TRUE(fields->Find("Sum"));
  fields->Edit();
  fields->SetFieldType(3);  // a text now: another field class
  fields->Post();
  ASSERT_TRUE(fields->Find("Code"));
  fields->Edit();
  fields->SetFieldType(0);  // no type: the field goes
  fields->Post();

  layer->Customizer()->RefreshFields(data, 0);
  ASSERT_TRUE(data.FindField("Sum"));
  EXPECT_NE(std::string(data.FieldByName("Sum")->ClassName()), sumClass);
  // The new field takes the old one's place instead of going to the end: if Sum stood at 5, the
  // loss of Code before it makes that 4.
  EXPECT_EQ(data.FieldByName("Sum")->Index(), sumIndex - 1);  // "Code" before it has gone
  EXPECT_FALSE(data.FindField("Code"));
  EXPECT_TRUE(data.FindField("Своё"));
  EXPECT_TRUE(data.FindField("Name"));
}

// Defaults normally come with Post, so rows stored without that hook lack them until this method
// walks the set and fills them.
TEST(LayerCustomizerDefaults, FillDefaultValuesAllFillsEveryRecord) {
  Ref<TFakeHost> host = MakeRef<TFakeHost>();
  Ref<TLayer> layer = OpenLayer(StandardTestFields(), host);
  TStaticSet& data = *layer->GetData();
  // Switches off the hook that runs before Post, which would otherwise fill Name at once and leave
  // nothing to test.
  data.DisableEvents({evOperations});  // rows without defaults, as a load would leave them
  for (int i = 0; i < 3; ++i) {
    data.Append();
    data.Post();
  }
  data.EnableEvents({evOperations});
  // Confirms the starting point: with Name already filled, the final check would pass even if
  // FillDefaultValuesAll did nothing.
  for (data.First(); !data.Eof(); data.Next()) EXPECT_TRUE(data.FieldByName("Name")->IsNull());
  layer->Customizer()->FillDefaultValuesAll(data);
  for (data.First(); !data.Eof(); data.Next())
    EXPECT_EQ(data.FieldByName("Name")->AsString(), "безымянный");
}
