// Reference books shown with the pending changes of their requests, over the demo metadata
// (db/demo.sql, as `quillon demo` writes it) and the system started as quillon starts it: the
// request editor's merge of the demo request, a second request's insertion of a code the book
// holds, the loading of many requests, the administrator's competing changes, a caption key
// holding quotes, and a merge that fails half way.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "handbooks/requests/RequestAcceptance.h"
#include "handbooks/requests/RequestAdministration.h"
#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestRecordControllers.h"
#include "handbooks/requests/RequestRecording.h"
#include "host/HostSession.h"
#include "host/tests/RequestDemoFixture.h"
#include "layer-data/UpdateQueries.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "platform/core/Collections.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerConnection.h"
#include "platform/host/Variables.h"
#include "platform/sql/Database.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

using namespace Urequestmodel;
using namespace Urequestloading;
using namespace Urequestrecording;

constexpr const char* kBook = "Демо.Справочник.КБК";

class RequestChangesTest : public request_demo_tests::RequestDemoFixture {
 protected:
  //! A request header of the book.
  void AddHeader(int number, const Variant& account) {
    Builder->AddRow(LayerOf(kHeaderAlias), {{"INTFIELD00", Variant(number)},
                                            {"FacialAccCls", account},
                                            {"STRFIELD00", Variant(std::string(kBook))}});
  }
  //! A change of a record of the book and the change of its "Наименование".
  void AddChange(int number, const Variant& account, const std::string& key, int status,
                 const Variant& name, const Variant& oldName = Variant::Null()) {
    Builder->AddRow(LayerOf(kChangesAlias), {{"INTFIELD00", Variant(number)},
                                             {"FacialAccCls", account},
                                             {"STRFIELD00", Variant(std::string(kBook))},
                                             {"STRFIELD01", Variant(key)},
                                             {"INTFIELD01", Variant(status)},
                                             {"INTFIELD02", Variant(0)},
                                             {"INTFIELD03", Variant(0)}});
    Builder->AddRow(LayerOf(kFieldChangesAlias), {{"INTFIELD00", Variant(number)},
                                                  {"FacialAccCls", account},
                                                  {"STRFIELD00", Variant(std::string(kBook))},
                                                  {"STRFIELD01", Variant(key)},
                                                  {"STRFIELD04", Variant("Наименование")},
                                                  {"STRFIELD05", name},
                                                  {"STRFIELD06", oldName},
                                                  {"INTFIELD01", Variant(status)}});
  }

  //! The header of request `number`, and its book as the detail "Редактор".
  std::pair<Ref<ILayer>, Ref<ILayer>> OpenRequest(int number) {
    Ref<ILayer> header = OpenHeader(number);
    return {header, EditorBook(header)};
  }

  static std::string Text(TStaticSet& data, const char* name) {
    TField* field = data.FieldByName(name);
    return field->IsNull() ? std::string("<null>") : field->AsString();
  }

  //! Sets columns of a field description.
  void SetField(int field, const std::string& column, const Variant& value) {
    TSqlParams p;
    p.SetParam("V", value);
    p.SetParam("ID", Variant(field));
    Host->Database->ExecQuery("update LayerFields set " + column + " = @V where ID = @ID", p);
  }
};

// The demo request: one row per kind of change, the names as the request leaves them (computed
// by SQL from the stored rows), the merged rows unchanged for the save.
TEST_F(RequestChangesTest, TheDemoRequestShowsEveryKindOfChange) {
  auto [header, book] = OpenRequest(1);
  book->GetData()->FieldByName("Код")->SetRequired(true);
  const int32_t nextTemp = PeekNCITempRecordID();
  Load(book);
  TStaticSet& data = *book->GetData();

  struct TRow {
    int Status;
    std::string Name;
    int Control;
  };
  std::map<std::string, TRow> rows;
  for (data.First(); !data.Eof(); data.Next())
    rows[Text(data, "NaturalKey")] = {data.FieldByName("UpdateStatus")->AsInteger(),
                                      Text(data, "Наименование"),
                                      data.FieldByName("ControlResult")->AsInteger()};
  const std::map<std::string, int> statuses = {
      {"\"0702 0210100590 611\"", csModified}, {"\"0707 0410100590 612\"", csInserted},
      {"\"0113 0110100190 244\"", csDeleted},  {"\"0505 0910100190 244\"", csNoSource},
      {"\"0409 1210100010 244\"", csNone},     {"\"0801 0810100590 611\"", csNone},
      {"\"0113 0110100190 242\"", csNone}};
  ASSERT_EQ(rows.size(), statuses.size());
  for (const auto& [key, status] : statuses) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(rows.count(key));
    EXPECT_EQ(rows[key].Status, status);
    EXPECT_EQ(rows[key].Control, status == csNoSource ? 3 : 0);
  }

  // The names as the request leaves them: stored names with the new values of the changed and
  // inserted records, the deleted record keeping its own.
  TSqlParams p;
  p.SetParam("B", LayerOf(kBook));
  p.SetParam("F", LayerOf(kFieldChangesAlias));
  Ref<TStaticSet> expected = Host->Database->OpenQuery(
      "select d.NaturalKey as K, coalesce(f.STRFIELD05, d.STRFIELD01) as N from LayerData d "
      "left join LayerData f on f.LayerRef = @F and f.INTFIELD00 = 1 and f.STRFIELD01 = "
      "d.NaturalKey and f.STRFIELD04 = 'Наименование' and f.INTFIELD01 = 2 "
      "where d.LayerRef = @B "
      "union all select f.STRFIELD01, f.STRFIELD05 from LayerData f where f.LayerRef = @F and "
      "f.INTFIELD00 = 1 and f.STRFIELD04 = 'Наименование' and f.INTFIELD01 in (2, 3) and not "
      "exists (select 1 from LayerData d where d.LayerRef = @B and d.NaturalKey = f.STRFIELD01)",
      p);
  int count = 0;
  for (expected->First(); !expected->Eof(); expected->Next(), ++count) {
    const std::string key = expected->FieldByName("K")->AsString();
    EXPECT_EQ(rows[key].Name, expected->FieldByName("N")->AsString()) << key;
  }
  EXPECT_EQ(count, 7);

  // The record whose source is missing shows what it has, its code read from its natural key.
  ASSERT_TRUE(data.Locate("NaturalKey", Variant("\"0505 0910100190 244\"")));
  EXPECT_EQ(Text(data, "ControlMessage"), kNoSourceMessage);
  EXPECT_EQ(Text(data, "Код"), "0505 0910100190 244");
  // New records without an identifier count down from the process's next temporary one.
  std::vector<int> ids;
  for (const char* key : {"\"0707 0410100590 612\"", "\"0505 0910100190 244\""}) {
    ASSERT_TRUE(data.Locate("NaturalKey", Variant(key)));
    ids.push_back(data.FieldByName("ID")->AsInteger());
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{nextTemp - 1, nextTemp}));
  // Nothing to save, and the layer's handlers, flags and context are back.
  EXPECT_FALSE(data.UpdatesPending());
  EXPECT_TRUE(data.FieldByName("Код")->Required());
  EXPECT_TRUE(static_cast<bool>(data.BeforeOperation));
  EXPECT_FALSE(book->GetContextParams()->Exists(kBlockHeaderUpdateParam));
  EXPECT_TRUE(book->GetContextParams()->Exists(kHistoryParam));
}

// An insertion of a code the book holds marks the record and the request header.
TEST_F(RequestChangesTest, AnInsertionOfAHeldRecordIsMarkedUpToTheRequestHeader) {
  AddHeader(2, Variant(77));
  AddChange(2, Variant(77), "\"0801 0810100590 611\"", csInserted, Variant("Библиотеки"));
  auto [header, book] = OpenRequest(2);
  Load(book);
  TStaticSet& data = *book->GetData();
  ASSERT_TRUE(data.Locate("NaturalKey", Variant("\"0801 0810100590 611\"")));
  EXPECT_EQ(data.FieldByName("ControlResult")->AsInteger(), 2);
  EXPECT_EQ(Text(data, "ControlMessage"),
            "В слое:[Демо.Справочник.КБК] уже присутвует указанная запись");
  EXPECT_EQ(Text(data, "Наименование"), "Библиотеки");
  EXPECT_EQ(header->GetData()->FieldByName("ControlResult")->AsInteger(), 2);
}

// Seventeen requests are read in two queries, their numbers bound; a null account is found.
TEST_F(RequestChangesTest, ManyRequestsAreReadSixteenAQueryWithBoundValues) {
  std::vector<TNCIRequestID> requests;
  for (int i = 0; i < 17; ++i) {
    const Variant account = i == 16 ? Variant::Null() : Variant(880 + i);
    AddChange(9100 + i, account, "\"9100 " + std::to_string(i) + "\"", csInserted,
              Variant("Код " + std::to_string(i)));
    requests.emplace_back(account, 9100 + i);
  }
  std::vector<std::string> statements;
  Host->Database->SetStatementLog([&](const std::string& sql) { statements.push_back(sql); });
  Ref<ILayer> changes, fields;
  LoadRequestsChanges(requests, ltChanges, nullptr, fields, changes);
  Host->Database->SetStatementLog(nullptr);
  EXPECT_FALSE(fields);
  int selects = 0;
  for (const std::string& sql : statements) {
    std::string upper = sql;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    if (upper.find("SELECT") == std::string::npos || upper.find("LAYERDATA") == std::string::npos)
      continue;
    ++selects;
    EXPECT_EQ(sql.find("9100"), std::string::npos) << sql;
    EXPECT_EQ(sql.find("9116"), std::string::npos) << sql;
  }
  EXPECT_EQ(selects, 2) << ::testing::PrintToString(statements);
  TStaticSet& data = *changes->GetData();
  EXPECT_EQ(data.RecordCount(), 17);
  EXPECT_TRUE(data.Locate("НомерЗаявки", Variant(9116)));
  EXPECT_TRUE(data.FieldByName("FacialAccCls")->IsNull());
}

// Two requests change one record: the administrator sees it once as the primary change and once
// as the competing one (hidden until its group opens); a record nobody changed is absent.
TEST_F(RequestChangesTest, TheAdministratorSeesCompetingChangesOfOneRecord) {
  const std::string key = "\"0409 1210100010 244\"", held = "\"0801 0810100590 611\"";
  AddChange(31, Variant(501), key, csModified, Variant("Дороги: первая"));
  AddChange(32, Variant(502), key, csModified, Variant("Дороги: вторая"));
  AddChange(33, Variant(503), held, csInserted, Variant("Библиотеки снова"));
  Ref<ILayer> changes, fields;
  LoadRequestsChanges({TNCIRequestID(Variant(501), 31), TNCIRequestID(Variant(502), 32),
                       TNCIRequestID(Variant(503), 33)},
                      ltChanges, nullptr, fields, changes);
  // The competing kind comes with the administrator's changes: request 32 competes with 31.
  EnsureDataFields(changes, {{"ТипИзменений", 1, 0}});
  TStaticSet& source = *changes->GetData();
  for (source.First(); !source.Eof(); source.Next()) {
    source.Edit();
    source.FieldByName("ТипИзменений")
        ->SetAsInteger(source.FieldByName("НомерЗаявки")->AsInteger() == 32 ? 2 : 1);
    source.Post();
  }
  Ref<ILayer> book = Host->Manager->CreateLayer(Variant(std::string(kBook)));
  dynamic_cast<TLayer*>(book.get())->Open();
  MergePendingChanges(book, changes, "");
  TStaticSet& data = *book->GetData();
  using TRow = std::tuple<std::string, int, std::string, int, int>;
  auto rows = [&] {
    std::vector<TRow> list;
    for (data.First(); !data.Eof(); data.Next())
      list.emplace_back(Text(data, "NaturalKey"), data.FieldByName("ТипИзменений")->AsInteger(),
                        Text(data, "Наименование"),
                        data.FieldByName("_AutoGroupDataCounter")->AsInteger(),
                        data.FieldByName("ControlResult")->AsInteger());
    return list;
  };
  EXPECT_EQ(rows(), (std::vector<TRow>{{key, 1, "Дороги: первая", 1, 0},
                                       {held, 1, "Библиотеки снова", -1, 3}}));
  data.SetFiltered(false);
  EXPECT_EQ(rows(), (std::vector<TRow>{{key, 1, "Дороги: первая", 1, 0},
                                       {key, 2, "Дороги: вторая", -1, 0},
                                       {held, 1, "Библиотеки снова", -1, 3}}));
  ASSERT_TRUE(data.Locate("NaturalKey", Variant(held)));
  EXPECT_EQ(Text(data, "ControlMessage"),
            "В слое:[Демо.Справочник.КБК] уже присутствует указанная запись");
  // The added records are numbered from the generator, each its own number.
  std::set<int> ids;
  for (data.First(); !data.Eof(); data.Next()) ids.insert(data.FieldByName("ID")->AsInteger());
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_GT(*ids.begin(), 0);
  EXPECT_FALSE(data.UpdatesPending());
  EXPECT_TRUE(book->GetContextParams()->Exists(kSourceCopyParam));
}

// A merge that fails half way gives the layer back its handlers, flags and context.
TEST_F(RequestChangesTest, AMergeThatRaisesLeavesTheLayerAsItWas) {
  AddHeader(41, Variant::Null());
  AddChange(41, Variant::Null(), "\"0801 0810100590 611\"", csModified, Variant("Библиотеки"));
  auto [header, book] = OpenRequest(41);
  TStaticSet& data = *book->GetData();
  data.FieldByName("Наименование")->SetRequired(true);
  const TOperationEvent before = data.BeforeOperation;
  // A book that refuses edits: the merge fails at its first change.
  data.SetReadOnly(true);
  EXPECT_ANY_THROW(Load(book));
  data.SetReadOnly(false);
  EXPECT_TRUE(data.FieldByName("Наименование")->Required());
  EXPECT_TRUE(data.BeforeOperation == before);
  EXPECT_FALSE(book->GetContextParams()->Exists(kBlockHeaderUpdateParam));
}

// A book of organisations and its detail of lines: the lines take their master's caption key
// whole, quotes and ";" included.
TEST_F(RequestChangesTest, ACaptionKeyWithQuotesAndSemicolonsReachesEveryDetailRecord) {
  const int master = Builder->AddLayer("Тест.Заявки.Организации", "Организации");
  TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
  code.NaturalKey = 1;
  Builder->AddField(master, code);
  Builder->AddDetailField(master, "Строки", "Тест.Заявки.Строки", "Владелец=ID", 2);
  const int lines = Builder->AddLayer("Тест.Заявки.Строки", "Строки организаций");
  Builder->AddField(lines, FieldSpec("Владелец", "INTFIELD00", 1, 1));
  Builder->AddField(lines, FieldSpec("Имя", "STRFIELD00", 3, 2));
  const std::string key = "O'Brien; \"Ко\";1";
  const int owner =
      Builder->AddRow(master, {{"STRFIELD00", Variant(key)}, {"NaturalKey", Variant(key)}});
  for (const char* name : {"первая", "вторая"})
    Builder->AddRow(lines, {{"INTFIELD00", Variant(owner)}, {"STRFIELD00", Variant(name)}});

  Ref<ILayer> book = Host->Manager->CreateLayer(Variant(std::string("Тест.Заявки.Организации")));
  dynamic_cast<TLayer*>(book.get())->Open();
  ASSERT_TRUE(book->GetData()->Locate("ID", Variant(owner)));
  Ref<ILayer> changes, fields;
  LoadRequestsChanges({}, ltChanges, nullptr, fields, changes);
  book->GetContextParams()->SetValue(kHistoryParam, Variant(Ref<IInterface>(changes)));
  Ref<ILayer> detail = book->GetDetail("Строки", 0, false);
  Load(detail);
  TStaticSet& data = *detail->GetData();
  ASSERT_EQ(data.RecordCount(), 2);
  for (data.First(); !data.Eof(); data.Next()) EXPECT_EQ(Text(data, "CaptionNaturalKey"), key);
  EXPECT_TRUE(Supports<ILayer>(detail->GetContextParams()->GetValue(kHistoryParam).AsInterface()) ==
              changes);
}

// The context fields of a handbook: none without an aggregation-type-3 field; the fields linked
// to it, then the aggregation-type-4 fields whose names are not in the list yet; cached only
// without a link to the layer's own master.
TEST_F(RequestChangesTest, ContextFieldsFollowTheOwnerFieldAndAreCachedWithoutAMasterLink) {
  Ref<ILayer> plain = Host->Manager->CreateLayer(Variant(std::string(kBook)));
  EXPECT_EQ(GetNCIContextFields(plain, false), "");
  EXPECT_FALSE(plain->GetContextParams()->Exists(kContextFieldsParam));

  const int layer = Builder->AddLayer("Тест.Заявки.Контекст", "Контекст");
  TFieldSpec owner = FieldSpec("Орг", "INTFIELD00", 13, 1);
  owner.ClsName = "Демо.Справочник.КБК";
  const int ownerId = Builder->AddField(layer, owner);
  SetField(ownerId, "AggregationType", Variant(3));
  const int linked = Builder->AddField(layer, FieldSpec("ОргКод", "STRFIELD00", 3, 1));
  SetField(linked, "LinkedField", Variant(ownerId));
  SetField(linked, "LinkedName", Variant("Код"));
  for (const char* name : {"Код", "Год"}) {
    const int field = Builder->AddField(
        layer, FieldSpec(name, name == std::string("Год") ? "INTFIELD01" : "STRFIELD01",
                         name == std::string("Год") ? 1 : 3, 1));
    SetField(field, "AggregationType", Variant(4));
  }
  Ref<ILayer> context = Host->Manager->CreateLayer(Variant(std::string("Тест.Заявки.Контекст")));
  // "Код" is a part of "ОргКод": it is not added again.
  EXPECT_EQ(GetNCIContextFields(context, false), "ОргКод,Год");
  EXPECT_EQ(context->GetContextParams()->GetValue(kContextFieldsParam).AsString(), "ОргКод,Год");

  // A context text quotes the values that need it.
  Ref<TStaticSet> rows = MakeRef<TStaticSet>();
  rows->CreateField("ОргКод", ftString, 20);
  rows->CreateField("Год", ftInteger);
  rows->Open();
  rows->Append();
  rows->FieldByName("ОргКод")->SetAsString("07 02");
  rows->FieldByName("Год")->SetAsInteger(2025);
  rows->Post();
  EXPECT_EQ(BuildNCIContextText("ОргКод,Год", *rows), "\"07 02\",2025");
  EXPECT_EQ(BuildNCIContextText("", *rows), "");
}

// The fields of a layer are read once for its description (a recording save asks for the context
// fields of every record it records): a field that becomes the owner later is seen at the next
// call, and the list then follows it.
TEST_F(RequestChangesTest, ContextFieldsFollowAChangeOfTheDescriptionBetweenTwoCalls) {
  const int layer = Builder->AddLayer("Тест.Заявки.КонтекстПозже", "Контекст позже");
  TFieldSpec owner = FieldSpec("Орг", "INTFIELD00", 13, 1);
  owner.ClsName = "Демо.Справочник.КБК";
  const int ownerId = Builder->AddField(layer, owner);
  const int linked = Builder->AddField(layer, FieldSpec("ОргКод", "STRFIELD00", 3, 1));
  SetField(linked, "LinkedField", Variant(ownerId));
  const int year = Builder->AddField(layer, FieldSpec("Год", "INTFIELD01", 1, 1));
  SetField(year, "AggregationType", Variant(4));
  Ref<ILayer> book = Host->Manager->CreateLayer(Variant(std::string("Тест.Заявки.КонтекстПозже")));
  for (int call = 0; call < 2; ++call) EXPECT_EQ(GetNCIContextFields(book, false), "");
  EXPECT_FALSE(book->GetContextParams()->Exists(kContextFieldsParam));

  Ref<ILayerFieldsDescription> fields = book->GetDescription()->GetFieldsDescription();
  ASSERT_TRUE(fields->Find("Орг"));
  fields->GetCurrentField()->SetAggregationType(3);
  EXPECT_EQ(GetNCIContextFields(book, false), "ОргКод,Год");
}

// A layer whose owner field points at its own master takes its context from the master: the
// owner's linked fields are left out (unless asked to ignore the link) and the list is worked
// out again at every call, never kept in the layer's context.
TEST_F(RequestChangesTest, ContextFieldsUnderTheOwnMasterAreRecomputedNotCached) {
  const char* const masterAlias = "Тест.Заявки.КонтекстВладелец";
  const char* const rowsAlias = "Тест.Заявки.КонтекстСтроки";
  const int master = Builder->AddLayer(masterAlias, "Владелец");
  Builder->AddField(master, FieldSpec("Код", "STRFIELD00", 3, 1));
  Builder->AddDetailField(master, "Строки", rowsAlias, "Орг=ID");
  const int rows = Builder->AddLayer(rowsAlias, "Строки");
  TFieldSpec owner = FieldSpec("Орг", "INTFIELD00", 13, 1);
  owner.ClsName = masterAlias;
  const int ownerId = Builder->AddField(rows, owner);
  SetField(ownerId, "AggregationType", Variant(3));
  const int linked = Builder->AddField(rows, FieldSpec("ОргКод", "STRFIELD00", 3, 1));
  SetField(linked, "LinkedField", Variant(ownerId));
  SetField(linked, "LinkedName", Variant("Код"));
  const int year = Builder->AddField(rows, FieldSpec("Год", "INTFIELD01", 1, 1));
  SetField(year, "AggregationType", Variant(4));
  Builder->AddRow(master, {{"STRFIELD00", Variant("В1")}});

  Ref<ILayer> header = Host->Manager->CreateLayer(Variant(std::string(masterAlias)));
  dynamic_cast<TLayer*>(header.get())->Open(Ref<IInterface>(CoVariables::Create()), false);
  ASSERT_FALSE(header->GetData()->IsEmpty());
  Ref<ILayer> detail = header->GetDetail("Строки", 0, false);
  ASSERT_EQ(detail->GetCaptionLayer(), header);
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(GetNCIContextFields(detail, false), "Год");
    EXPECT_EQ(GetNCIContextFields(detail, true), "ОргКод,Год");
    EXPECT_FALSE(detail->GetContextParams()->Exists(kContextFieldsParam));
  }
  // The same layer on its own caches its list.
  Ref<ILayer> alone = Host->Manager->CreateLayer(Variant(std::string(rowsAlias)));
  EXPECT_EQ(GetNCIContextFields(alone, false), "ОргКод,Год");
  EXPECT_TRUE(alone->GetContextParams()->Exists(kContextFieldsParam));
}

// An old changes layer without КонтекстЗаголовка is matched by natural key alone; the demo's
// changes layer keeps matching by context.
TEST_F(RequestChangesTest, AChangesLayerWithoutStoredContextDecidesOnlyForItself) {
  const int old = Builder->AddLayer("Тест.Заявки.СтарыеИзменения", "Старые изменения");
  Builder->AddField(old, FieldSpec("Алиас", "STRFIELD00", 3, 1));
  Builder->AddField(old, FieldSpec("НатуральныйКлюч", "STRFIELD01", 3, 1));
  Ref<ILayer> oldChanges =
      Host->Manager->CreateLayer(Variant(std::string("Тест.Заявки.СтарыеИзменения")));
  oldChanges->OpenEmpty();
  EXPECT_TRUE(EnsureHeaderContextFields(oldChanges, nullptr));
  EXPECT_TRUE(oldChanges->GetData()->FindField("КонтекстЗаголовка"));
  EXPECT_TRUE(NCINoHeaderContext(oldChanges));
  EXPECT_FALSE(EnsureHeaderContextFields(oldChanges, nullptr));

  Ref<ILayer> changes, fields;
  LoadRequestsChanges({TNCIRequestID(Variant::Null(), 1)}, ltChanges, nullptr, fields, changes);
  EXPECT_FALSE(NCINoHeaderContext(changes));
  // The demo request still shows its changes after the old source was met.
  auto [header, book] = OpenRequest(1);
  Load(book);
  EXPECT_TRUE(book->GetData()->Locate("NaturalKey", Variant("\"0707 0410100590 612\"")));
}

// The header IDs are copied onto the changes of the same record and request only: a change of
// the same record by another request keeps none.
TEST_F(RequestChangesTest, HeaderIDsGoToTheChangesOfTheSameRecordAndRequest) {
  const std::string key = "\"0702 0210100590 611\"";
  AddChange(41, Variant(601), key, csModified, Variant("Школы: сорок первая"));
  AddChange(42, Variant(602), key, csModified, Variant("Школы: сорок вторая"));
  Ref<ILayer> changes, source, none;
  LoadRequestsChanges({TNCIRequestID(Variant(601), 41), TNCIRequestID(Variant(602), 42)}, ltChanges,
                      nullptr, none, changes);
  LoadRequestsChanges({TNCIRequestID(Variant(601), 41)}, ltChanges, nullptr, none, source);
  TStaticSet& from = *source->GetData();
  ASSERT_EQ(from.RecordCount(), 1);
  const int64_t headerId = from.FieldByName("ID")->AsLargeInt();
  CopyHeaderIDs(source, changes);
  TStaticSet& data = *changes->GetData();
  ASSERT_EQ(data.RecordCount(), 2);
  for (data.First(); !data.Eof(); data.Next()) {
    TField* copied = data.FieldByName("IDзаголовка");
    if (data.FieldByName("НомерЗаявки")->AsInteger() == 41)
      EXPECT_EQ(copied->AsLargeInt(), headerId);
    else
      EXPECT_TRUE(copied->IsNull()) << copied->AsString();
  }
}

// The names of this area resolve through the registries the start-up filled.
TEST_F(RequestChangesTest, TheAreaIsReachableByItsNames) {
  Ref<IController> first = Ucontrollersitf::CreateController(TLoadModifedHandBook::RegisteredName);
  Ref<IController> second = Ucontrollersitf::CreateController(TLoadModifedHandBook::RegisteredName);
  EXPECT_EQ(first.get(), second.get());
  Ref<IParamValues> collection;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IParamValues>(
      TEventedParamValues::RegisteredName, collection, nullptr));
  EXPECT_TRUE(dynamic_cast<TEventedParamValues*>(collection.get()));
}

// ---- Edits recorded as changes of the request -----------------------------------------------

class RequestRecordingTest : public RequestChangesTest {
 protected:
  //! The book of request `number` with the request's changes, recording its edits.
  std::pair<Ref<ILayer>, Ref<ILayer>> OpenEditor(int number) {
    auto opened = OpenRequest(number);
    Load(opened.second);
    ConnectRequestRecording(opened.second);
    return opened;
  }
  //! A request of the book without changes.
  void NewRequest(int number) { AddHeader(number, Variant::Null()); }

  //! The stored rows of the book, every column the book's save would write.
  std::vector<std::string> BookRows() {
    TSqlParams p;
    p.SetParam("B", LayerOf(kBook));
    Ref<TStaticSet> rows = Host->Database->OpenQuery(
        "select ID, STRFIELD00, STRFIELD01, NaturalKey, RVersion, DocStateRef from LayerData "
        "where LayerRef = @B order by ID",
        p);
    std::vector<std::string> text;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      std::string row;
      for (int i = 0; i < rows->FieldCount(); ++i)
        row +=
            (rows->Fields(i)->IsNull() ? std::string("<null>") : rows->Fields(i)->AsString()) + "|";
      text.push_back(row);
    }
    return text;
  }
  //! The stored changes of a request: "key status count", sorted.
  std::vector<std::string> StoredChanges(int number) {
    TSqlParams p;
    p.SetParam("L", LayerOf(kChangesAlias));
    p.SetParam("N", Variant(number));
    Ref<TStaticSet> rows = Host->Database->OpenQuery(
        "select STRFIELD01 as K, INTFIELD01 as S, INTFIELD03 as C from LayerData "
        "where LayerRef = @L and INTFIELD00 = @N order by STRFIELD01",
        p);
    std::vector<std::string> text;
    for (rows->First(); !rows->Eof(); rows->Next())
      text.push_back(Text(*rows, "K") + " " + Text(*rows, "S") + " " + Text(*rows, "C"));
    return text;
  }
  //! The stored field changes of a request: "key field: old -> new (status)", sorted.
  std::vector<std::string> StoredFieldChanges(int number) {
    TSqlParams p;
    p.SetParam("L", LayerOf(kFieldChangesAlias));
    p.SetParam("N", Variant(number));
    Ref<TStaticSet> rows = Host->Database->OpenQuery(
        "select STRFIELD01 as K, STRFIELD04 as F, STRFIELD05 as V, STRFIELD06 as O, "
        "INTFIELD01 as S from LayerData where LayerRef = @L and INTFIELD00 = @N "
        "order by STRFIELD01, STRFIELD04",
        p);
    std::vector<std::string> text;
    for (rows->First(); !rows->Eof(); rows->Next())
      text.push_back(Text(*rows, "K") + " " + Text(*rows, "F") + ": " + Text(*rows, "O") + " -> " +
                     Text(*rows, "V") + " (" + Text(*rows, "S") + ")");
    return text;
  }
  static void Save(const Ref<ILayer>& book) { dynamic_cast<TLayer*>(book.get())->Save(); }
  static void Seek(TStaticSet& data, const std::string& key) {
    ASSERT_TRUE(data.Locate("NaturalKey", Variant(key))) << key;
  }
  static void SetName(TStaticSet& data, const std::string& key, const std::string& name) {
    Seek(data, key);
    data.Edit();
    data.FieldByName("Наименование")->SetAsString(name);
    data.Post();
  }
  static int Status(TStaticSet& data) {
    TField* field = data.FieldByName("UpdateStatus");
    return field->IsNull() ? 0 : field->AsInteger();
  }
  //! The book's rows in memory with their request status: "key name status".
  static std::vector<std::string> EditorRows(TStaticSet& data) {
    std::vector<std::string> rows;
    for (data.First(); !data.Eof(); data.Next())
      rows.push_back(Text(data, "NaturalKey") + " " + Text(data, "Наименование") + " " +
                     std::to_string(Status(data)));
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  static constexpr const char* kSchools = "\"0702 0210100590 611\"";
  static constexpr const char* kLibraries = "\"0801 0810100590 611\"";
  static constexpr const char* kRoads = "\"0409 1210100010 244\"";
};

// A field edited and saved becomes one change with its field change; the book's table is not
// touched; editing it back and saving again leaves no trace of either.
TEST_F(RequestRecordingTest, AnEditIsRecordedAndAnEditBackLeavesNothing) {
  NewRequest(201);
  const std::vector<std::string> book = BookRows();
  auto [header, editor] = OpenEditor(201);
  TStaticSet& data = *editor->GetData();
  SetName(data, kLibraries, "Библиотеки и архивы");
  Save(editor);
  EXPECT_EQ(BookRows(), book);
  EXPECT_EQ(StoredChanges(201), (std::vector<std::string>{std::string(kLibraries) + " 2 0"}));
  EXPECT_EQ(StoredFieldChanges(201),
            (std::vector<std::string>{std::string(kLibraries) +
                                      " Наименование: Субсидии библиотекам -> Библиотеки и "
                                      "архивы (2)"}));
  Seek(data, kLibraries);
  EXPECT_EQ(Status(data), csModified);
  EXPECT_FALSE(data.UpdatesPending());

  SetName(data, kLibraries, "Субсидии библиотекам");
  Save(editor);
  EXPECT_EQ(BookRows(), book);
  EXPECT_TRUE(StoredChanges(201).empty());
  EXPECT_TRUE(StoredFieldChanges(201).empty());
  Seek(data, kLibraries);
  EXPECT_EQ(Status(data), 0);
}

// What every record of a save reads of the book (its alias, its master, the fields that give a
// change its context) is read again by the next save: a field that becomes the owner of the
// book's records between two saves gives the second save's change its context, while the change
// of the first save keeps none.
TEST_F(RequestRecordingTest, TheNextSaveReadsTheContextFieldsOfTheBookAgain) {
  const char* const alias = "Тест.Заявки.КонтекстЗаписи";
  const int layer = Builder->AddLayer(alias, "Контекст записи");
  TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
  code.NaturalKey = 1;
  Builder->AddField(layer, code);
  Builder->AddField(layer, FieldSpec("Наименование", "STRFIELD01", 3, 2));
  TFieldSpec owner = FieldSpec("Орг", "INTFIELD00", 13, 1);
  owner.ClsName = kBook;
  Builder->AddField(layer, owner);
  const int year = Builder->AddField(layer, FieldSpec("Год", "INTFIELD01", 1, 1));
  SetField(year, "AggregationType", Variant(4));
  for (const auto& [key, value] : {std::pair{"А", 2025}, std::pair{"Б", 2026}})
    Builder->AddRow(layer, {{"STRFIELD00", Variant(key)},
                            {"NaturalKey", Variant(key)},
                            {"STRFIELD01", Variant("Имя")},
                            {"INTFIELD01", Variant(value)}});
  Builder->AddRow(LayerOf(kHeaderAlias),
                  {{"INTFIELD00", Variant(291)}, {"STRFIELD00", Variant(std::string(alias))}});
  auto [header, editor] = OpenEditor(291);
  TStaticSet& data = *editor->GetData();
  Ref<ILayer> changesLayer =
      Supports<ILayer>(editor->GetContextParams()->GetValue(kHistoryParam).AsInterface());
  ASSERT_TRUE(changesLayer);
  TStaticSet& changes = *changesLayer->GetData();
  auto contextOf = [&](const char* key) {
    EXPECT_TRUE(changes.Locate("Алиас;НатуральныйКлюч",
                               Variant::ArrayOf({Variant(std::string(alias)), Variant(key)})))
        << key;
    return Text(changes, "КонтекстЗаголовка");
  };

  ASSERT_EQ(GetNCIContextFields(editor, false), "");
  SetName(data, "А", "Первое");
  Save(editor);
  EXPECT_EQ(contextOf("А"), "<null>");

  Ref<ILayerFieldsDescription> fields = editor->GetDescription()->GetFieldsDescription();
  ASSERT_TRUE(fields->Find("Орг"));
  fields->GetCurrentField()->SetAggregationType(3);
  const std::string contextFields = GetNCIContextFields(editor, false);
  ASSERT_NE(contextFields, "");
  Seek(data, "Б");
  const std::string expected = BuildNCIContextText(contextFields, data);
  ASSERT_NE(expected, "");
  SetName(data, "Б", "Второе");
  Save(editor);
  EXPECT_EQ(contextOf("Б"), expected);
  EXPECT_EQ(contextOf("А"), "<null>");
  EXPECT_EQ(StoredChanges(291).size(), 2u);
}

// What the save records for each kind of edit sequence, against the stored changes, the book's
// table and the editor's rows.
TEST_F(RequestRecordingTest, EachEditSequenceLeavesItsChanges) {
  struct TCase {
    const char* Name;
    std::function<void(TStaticSet&, const Ref<ILayer>&)> Edit;
    std::vector<std::string> Changes;
    std::vector<std::string> Fields;
    std::function<void(TStaticSet&)> Check;
  };
  const std::string roads = kRoads;
  const std::vector<TCase> cases = {
      {"удаление записи справочника",
       [&](TStaticSet& data, const Ref<ILayer>&) {
         Seek(data, roads);
         data.Delete();
       },
       {roads + " 1 0"},
       {roads + " Код: 0409 1210100010 244 -> <null> (1)",
        roads + " Наименование: Ремонт дорог местного значения -> <null> (1)"},
       [&](TStaticSet& data) {
         // The deleted record stays in the editor, its deletion a change of the request.
         Seek(data, roads);
         EXPECT_EQ(Status(data), csDeleted);
         EXPECT_EQ(data.UpdateStatus(), usUnmodified);
       }},
      {"новая запись, затем её удаление",
       [&](TStaticSet& data, const Ref<ILayer>& editor) {
         data.Append();
         data.FieldByName("Код")->SetAsString("0999 0000000000 000");
         data.FieldByName("Наименование")->SetAsString("Временный код");
         data.Post();
         Save(editor);
         Seek(data, "\"0999 0000000000 000\"");
         EXPECT_EQ(Status(data), csInserted);
         data.Delete();
       },
       {},
       {},
       [&](TStaticSet& data) {
         EXPECT_FALSE(data.Locate("NaturalKey", Variant("\"0999 0000000000 000\"")));
       }},
      {"новая пустая запись",
       [&](TStaticSet& data, const Ref<ILayer>&) {
         data.Append();
         data.Post();
       },
       {},
       {},
       {}},
      {"изменения отброшены (Состояние 7)",
       [&](TStaticSet& data, const Ref<ILayer>& editor) {
         SetName(data, roads, "Дороги");
         Save(editor);
         Seek(data, roads);
         data.Edit();
         data.FieldByName("Состояние")->SetAsInteger(kDiscardedState);
         data.Post();
       },
       {},
       {},
       [&](TStaticSet& data) {
         Seek(data, roads);
         EXPECT_EQ(Status(data), 0);
         EXPECT_TRUE(data.FieldByName("Состояние")->IsNull());
       }},
      // The deletion of a record the request renamed before keeps the book's name as the old
      // value, not the request's: an undo gives the book's name back.
      {"изменение, сохранение, затем удаление",
       [&](TStaticSet& data, const Ref<ILayer>& editor) {
         SetName(data, roads, "Дороги");
         Save(editor);
         Seek(data, roads);
         EXPECT_EQ(Status(data), csModified);
         data.Delete();
       },
       {roads + " 1 0"},
       {roads + " Код: 0409 1210100010 244 -> <null> (1)",
        roads + " Наименование: Ремонт дорог местного значения -> <null> (1)"},
       [&](TStaticSet& data) {
         Seek(data, roads);
         EXPECT_EQ(Status(data), csDeleted);
       }},
  };
  int number = 210;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    NewRequest(++number);
    const std::vector<std::string> book = BookRows();
    auto [header, editor] = OpenEditor(number);
    TStaticSet& data = *editor->GetData();
    c.Edit(data, editor);
    Save(editor);
    EXPECT_EQ(BookRows(), book);
    EXPECT_EQ(StoredChanges(number), c.Changes);
    EXPECT_EQ(StoredFieldChanges(number), c.Fields);
    EXPECT_FALSE(editor->UpdatesPending());
    if (c.Check) c.Check(data);
  }
}

// A change without its source record: deleting its row removes only the change.
TEST_F(RequestRecordingTest, DeletingARowWithoutSourceRemovesOnlyItsChange) {
  NewRequest(221);
  AddChange(221, Variant::Null(), "\"0505 0000000000 000\"", csModified, Variant("Нет такого"),
            Variant("Был"));
  const std::vector<std::string> book = BookRows();
  auto [header, editor] = OpenEditor(221);
  TStaticSet& data = *editor->GetData();
  Seek(data, "\"0505 0000000000 000\"");
  ASSERT_EQ(Status(data), csNoSource);
  data.Delete();
  Save(editor);
  EXPECT_EQ(BookRows(), book);
  EXPECT_TRUE(StoredChanges(221).empty());
  EXPECT_TRUE(StoredFieldChanges(221).empty());
}

// A duplicate key stops the save, whether the request already inserts the key or the book's
// table holds it; nothing is written either way. A save of several records reads the book's
// rows once instead of a query a record: a duplicate among them is refused all the same (a
// key differing from a stored one only in trailing blanks too, as the server compares), while
// records edited without a duplicate, each beside its own stored row, are recorded.
TEST_F(RequestRecordingTest, ADuplicateKeyStopsTheSaveAndWritesNothing) {
  NewRequest(231);
  AddChange(231, Variant::Null(), "\"0888 0000000000 000\"", csInserted, Variant("Новый"));
  const std::vector<std::string> book = BookRows();
  const std::vector<std::string> changes = StoredChanges(231);
  const char* const inBook =
      "Нарушена уникальность натурального ключа в слое \"Коды бюджетной классификации\":\r\n";
  struct TEdit {
    const char* Key;  // the record edited (its natural key), nil for a new record
    const char* Code;
  };
  struct TCase {
    std::vector<TEdit> Edits;
    const char* Message;  // nil: the save goes through
  };
  for (const TCase& c :
       {TCase{{{nullptr, "0888 0000000000 000"}},
              "Нарушена уникальность натурального ключа в слое \"Демо.Справочник.КБК\":\r\n"
              "\"0888 0000000000 000\""},
        TCase{{{nullptr, "0801 0810100590 611"}}, inBook},
        TCase{{{nullptr, "0999 0000000000 001"}, {nullptr, "0801 0810100590 611"}}, inBook},
        TCase{{{nullptr, "0999 0000000000 001"}, {nullptr, "0801 0810100590 611  "}}, inBook},
        TCase{{{kRoads, "0409 1210100010 244"}, {kSchools, "0801 0810100590 611"}}, inBook},
        TCase{{{kRoads, "0409 1210100010 244"}, {kSchools, "0702 0210100590 611"}}, nullptr}}) {
    SCOPED_TRACE(c.Edits.back().Code);
    auto [header, editor] = OpenEditor(231);
    TStaticSet& data = *editor->GetData();
    for (const TEdit& edit : c.Edits) {
      if (edit.Key) {
        Seek(data, edit.Key);
        data.Edit();
      } else {
        data.Append();
      }
      data.FieldByName("Код")->SetAsString(edit.Code);
      data.FieldByName("Наименование")->SetAsString("Дубль");
      data.Post();
    }
    if (!c.Message) {
      std::vector<std::string> statements;
      Host->Database->SetStatementLog([&](const std::string& sql) { statements.push_back(sql); });
      Save(editor);
      Host->Database->SetStatementLog(nullptr);
      EXPECT_EQ(StoredChanges(231).size(), changes.size() + 2);
      EXPECT_EQ(BookRows(), book);
      // The book's rows of the keys written were read once, by their keys; no record needed a
      // uniqueness query of its own.
      auto count = [&](const char* text) {
        return std::count_if(statements.begin(), statements.end(), [&](const std::string& sql) {
          return sql.find(text) != std::string::npos;
        });
      };
      EXPECT_EQ(count("(ID <> ?)"), 0) << ::testing::PrintToString(statements);
      EXPECT_EQ(count(" from LayerData where ((LayerRef = ? and NaturalKey"), 1)
          << ::testing::PrintToString(statements);
      continue;
    }
    try {
      Save(editor);
      ADD_FAILURE() << "the save went through";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    EXPECT_EQ(BookRows(), book);
    EXPECT_EQ(StoredChanges(231), changes);
    EXPECT_TRUE(editor->UpdatesPending());
  }
}

// A query builder connected after the request's own adds a query of the book's table: the save
// names it and writes nothing.
TEST_F(RequestRecordingTest, AQueryBesideTheRequestQueryFailsTheSave) {
  NewRequest(241);
  const std::vector<std::string> book = BookRows();
  auto [header, editor] = OpenEditor(241);
  editor->ConnectController("ФормированиеЗапросовНаИзменение",
                            MakeRef<TFunctionController>([](const Ref<IParamValues>& params) {
                              auto spy = MakeRef<TModifyRecordQuery>("LayerData");
                              spy->SetDescription("Шпион: запись в таблицу справочника");
                              params->Get_AsItf<IParamValues>("Запросы")->Set_AsItf(
                                  "Шпион", Ref<IInterface>(Ref<IUpdateQuery>(spy)));
                            }));
  dynamic_cast<TLayer*>(editor.get())->DropSaveQueries();
  TStaticSet& data = *editor->GetData();
  SetName(data, kSchools, "Школы");
  try {
    Save(editor);
    ADD_FAILURE() << "the save went through";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Шпион: запись в таблицу справочника"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(BookRows(), book);
  EXPECT_TRUE(StoredChanges(241).empty());
}

// Every statement of the save failing in turn leaves the database, the editor's rows and the
// change records as they were; the retry that gets through writes each change once.
TEST_F(RequestRecordingTest, AFailureAnywhereInTheSaveLeavesEverythingAsItWas) {
  NewRequest(251);
  const std::vector<std::string> book = BookRows();
  auto [header, editor] = OpenEditor(251);
  TStaticSet& data = *editor->GetData();
  // A deletion: a change and its field changes written, the record kept in the editor.
  Seek(data, kRoads);
  data.Delete();
  const std::vector<std::string> rows = EditorRows(data);
  Ref<ILayer> history =
      Supports<ILayer>(editor->GetContextParams()->GetValue(kHistoryParam).AsInterface());
  const int historyRows = history->GetData()->RecordCount();

  // The statements of the save: those of the database the book writes to.
  Ref<TQueryManager> writer =
      Ulayersavepipeline::WriteQueryManager(*dynamic_cast<TLayer*>(editor.get()));
  TQueryManager& manager = *writer;
  int statements = 0, failAt = 0;
  // Each statement on the data fails in turn (the reads of metadata have fallbacks of their
  // own).
  manager.SetStatementLog([&](const std::string& sql) {
    if (sql.find("LayerData") == std::string::npos) return;
    if (++statements == failAt) throw EBaseException("test", "оператор отклонён", "RunStatement");
  });
  int k = 1;
  for (;; ++k) {
    statements = 0;
    failAt = k;
    bool failed = false;
    try {
      Save(editor);
    } catch (const std::exception&) {
      failed = true;
    }
    failAt = 0;
    if (!failed) break;
    SCOPED_TRACE("statement " + std::to_string(k));
    EXPECT_EQ(BookRows(), book);
    EXPECT_TRUE(StoredChanges(251).empty());
    EXPECT_EQ(EditorRows(data), rows);
    EXPECT_TRUE(data.UpdatesPending());
    EXPECT_EQ(history->GetData()->RecordCount(), historyRows);
    EXPECT_FALSE(history->UpdatesPending());
    ASSERT_LT(k, 200) << "the save never got through";
  }
  manager.SetStatementLog(nullptr);
  EXPECT_GT(k, 3);
  EXPECT_EQ(BookRows(), book);
  EXPECT_EQ(StoredChanges(251), (std::vector<std::string>{std::string(kRoads) + " 1 0"}));
  EXPECT_EQ(StoredFieldChanges(251).size(), 2u);
  Seek(data, kRoads);
  EXPECT_EQ(Status(data), csDeleted);
}

// At edit time the change records follow the edited record, natural-key fields aside; the save
// takes those records back and records the edit itself, once.
TEST_F(RequestRecordingTest, EditTimeRecordingSkipsNaturalKeyFields) {
  NewRequest(261);
  auto [header, editor] = OpenEditor(261);
  TStaticSet& data = *editor->GetData();
  Ref<IController> status =
      Ucontrollersitf::CreateController(TUpdateRecordStatusController::RegisteredName);
  Ref<ILayer> history =
      Supports<ILayer>(editor->GetContextParams()->GetValue(kHistoryParam).AsInterface());
  TStaticSet& changes = *history->GetData();
  const int before = changes.RecordCount();
  Seek(data, kLibraries);
  data.Edit();
  data.FieldByName("Код")->SetAsString("0801 0810100590 612");
  status->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(editor)}}));
  EXPECT_EQ(changes.RecordCount(), before);
  ASSERT_EQ(data.State(), dsEdit);
  data.Cancel();
  data.Edit();
  data.FieldByName("Наименование")->SetAsString("Читальни");
  status->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(editor)}}));
  EXPECT_EQ(changes.RecordCount(), before + 1);
  // The field changes of the request are kept in one place for all its changes.
  const std::vector<Urequestloading::TFieldChange> fields =
      Urequestloading::FieldChangesOf(history);
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].Name, "Наименование");
  EXPECT_EQ(VarToStr(fields[0].OldValue), "Субсидии библиотекам");
  data.Post();
  EXPECT_TRUE(history->UpdatesPending());
  Save(editor);
  EXPECT_EQ(StoredChanges(261), (std::vector<std::string>{std::string(kLibraries) + " 2 0"}));
  EXPECT_EQ(StoredFieldChanges(261),
            (std::vector<std::string>{std::string(kLibraries) +
                                      " Наименование: Субсидии библиотекам -> Читальни (2)"}));
}

// The field changes a save records are kept for all the changes of the request in one place,
// which the save writes: no change gets a detail layer of its own, each change reads its own
// field changes there, and a later save edits the row it stored instead of adding one.
TEST_F(RequestRecordingTest, TheFieldChangesOfEveryChangeAreKeptInOnePlace) {
  NewRequest(263);
  auto [header, editor] = OpenEditor(263);
  TStaticSet& data = *editor->GetData();
  SetName(data, kLibraries, "Читальни");
  SetName(data, kRoads, "Дороги");
  Save(editor);
  const std::string libraries = kLibraries, roads = kRoads;
  EXPECT_EQ(StoredFieldChanges(263),
            (std::vector<std::string>{
                roads + " Наименование: Ремонт дорог местного значения -> Дороги (2)",
                libraries + " Наименование: Субсидии библиотекам -> Читальни (2)"}));
  Ref<ILayer> history =
      Supports<ILayer>(editor->GetContextParams()->GetValue(kHistoryParam).AsInterface());
  auto& changesLayer = dynamic_cast<TLayer&>(*history);
  TStaticSet& changes = *history->GetData();
  std::vector<std::string> read;
  for (changes.First(); !changes.Eof(); changes.Next()) {
    EXPECT_EQ(changesLayer.FindCachedDetail(changes.FieldByName("ID")->AsLargeInt(), "Детализация"),
              nullptr);
    for (const Urequestloading::TFieldChange& field : Urequestloading::FieldChangesOf(history))
      read.push_back(Text(changes, "НатуральныйКлюч") + " " + field.Name + " " +
                     VarToStr(field.Value));
  }
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, (std::vector<std::string>{roads + " Наименование Дороги",
                                            libraries + " Наименование Читальни"}));

  SetName(data, kLibraries, "Библиотеки и архивы");
  Save(editor);
  EXPECT_EQ(StoredFieldChanges(263),
            (std::vector<std::string>{
                roads + " Наименование: Ремонт дорог местного значения -> Дороги (2)",
                libraries + " Наименование: Субсидии библиотекам -> Библиотеки и архивы (2)"}));
}

// The change records and field-change rows a save makes take their IDs in one call of the
// generator for each of the two layers (not one a record), each its own; the rows are stored
// under them.
TEST_F(RequestRecordingTest, TheSaveTakesTheIDsOfItsChangesInOneGeneratorCallForEachLayer) {
  NewRequest(265);
  auto [header, editor] = OpenEditor(265);
  TStaticSet& data = *editor->GetData();
  SetName(data, kSchools, "Школы");
  SetName(data, kLibraries, "Читальни");
  SetName(data, kRoads, "Дороги");
  std::vector<std::string> generatorCalls;
  Host->Database->SetStatementLog([&](const std::string& sql) {
    std::string upper = sql;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    if (upper.find("GEN_ID") != std::string::npos) generatorCalls.push_back(sql);
  });
  try {
    Save(editor);
  } catch (...) {
    Host->Database->SetStatementLog(nullptr);
    throw;
  }
  Host->Database->SetStatementLog(nullptr);
  EXPECT_EQ(generatorCalls.size(), 2u) << ::testing::PrintToString(generatorCalls);
  const std::string schools = kSchools, libraries = kLibraries, roads = kRoads;
  EXPECT_EQ(StoredChanges(265),
            (std::vector<std::string>{roads + " 2 0", schools + " 2 0", libraries + " 2 0"}));
  EXPECT_EQ(StoredFieldChanges(265).size(), 3u);
  TSqlParams p;
  p.SetParam("C", LayerOf(kChangesAlias));
  p.SetParam("F", LayerOf(kFieldChangesAlias));
  p.SetParam("N", Variant(265));
  Ref<TStaticSet> stored = Host->Database->OpenQuery(
      "select count(*), count(distinct ID) from LayerData where (LayerRef = @C or LayerRef = @F) "
      "and INTFIELD00 = @N",
      p);
  EXPECT_EQ(stored->Fields(0)->AsInteger(), 6);
  EXPECT_EQ(stored->Fields(1)->AsInteger(), 6);
}

// The pruning of change records, level by level from the top: a change of status 0 without kept
// changes below goes, the counters of the kept ones are set to their kept changes below. Pruned
// and kept records alternate on each level, so that the walk of a level goes on after a delete.
TEST_F(RequestRecordingTest, PruningKeepsOnlyChangesWithAStatusOrKeptChangesBelow) {
  NewRequest(262);
  auto [header, editor] = OpenEditor(262);
  Ref<ILayer> history =
      Supports<ILayer>(editor->GetContextParams()->GetValue(kHistoryParam).AsInterface());
  TStaticSet& changes = *history->GetData();
  ASSERT_EQ(changes.RecordCount(), 0);
  struct TChange {
    const char *Alias, *Key, *HeaderAlias, *HeaderKey;
    int Status, Counter;
  };
  const std::vector<TChange> made = {
      {"П.Верх", "1", nullptr, nullptr, 0, 0}, {"П.Верх", "2", nullptr, nullptr, 0, 0},
      {"П.Низ", "21", "П.Верх", "2", 2, 0},    {"П.Верх", "3", nullptr, nullptr, 2, 0},
      {"П.Верх", "4", nullptr, nullptr, 0, 0}, {"П.Низ", "41", "П.Верх", "4", 0, 0},
      {"П.Верх", "5", nullptr, nullptr, 0, 7}, {"П.Низ", "51", "П.Верх", "5", 2, 0},
      {"П.Низ", "52", "П.Верх", "5", 0, 0},    {"П.Лист", "521", "П.Низ", "5;52", 2, 0},
      {"П.Низ", "53", "П.Верх", "5", 0, 3},    {"П.Верх", "6", nullptr, nullptr, 0, 0}};
  for (const TChange& c : made) {
    changes.Append();
    changes.FieldByName("Алиас")->SetAsString(c.Alias);
    changes.FieldByName("НатуральныйКлюч")->SetAsString(c.Key);
    if (c.HeaderAlias) {
      changes.FieldByName("АлиасЗаголовка")->SetAsString(c.HeaderAlias);
      changes.FieldByName("НатуральныйКлючЗаголовка")->SetAsString(c.HeaderKey);
    }
    changes.FieldByName("СтатусИД")->SetAsInteger(c.Status);
    changes.FieldByName("КоличествоИзмененныхЗаписейДетали")->SetAsInteger(c.Counter);
    changes.Post();
  }
  EXPECT_EQ(Urequestrecordcontrollers::PruneChanges(history), 3);
  std::vector<std::string> kept;
  for (changes.First(); !changes.Eof(); changes.Next())
    if (changes.UpdateStatus() != usDeleted)
      kept.push_back(Text(changes, "Алиас") + " " + Text(changes, "НатуральныйКлюч") + " " +
                     Text(changes, "СтатусИД") + " " +
                     Text(changes, "КоличествоИзмененныхЗаписейДетали"));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"П.Верх 2 0 1", "П.Верх 3 2 0", "П.Верх 5 0 2",
                                            "П.Лист 521 2 0", "П.Низ 21 2 0", "П.Низ 51 2 0",
                                            "П.Низ 52 0 1"}));
  dynamic_cast<TLayer*>(editor.get())->Cancel();
  if (history->UpdatesPending()) dynamic_cast<TLayer*>(history.get())->Cancel();
}

// A book of three levels (departments, their units, the units' staff) edited inside a request:
// the caption keys of the levels, the counters of changed records below, and the "generated
// record" changes of the masters of a changed record.
class RequestRecordingLevelsTest : public RequestRecordingTest {
 protected:
  static constexpr const char* kTop = "Тест.Запись.Ведомства";
  static constexpr const char* kMiddle = "Тест.Запись.Отделы";
  static constexpr const char* kBottom = "Тест.Запись.Сотрудники";

  void SetUp() override {
    RequestRecordingTest::SetUp();
    static bool made = false;
    if (made) return;
    made = true;
    const int middle = AddThreeLevelBook(kTop, kMiddle, kBottom);
    for (const char* code : {"С1", "С2"})
      Builder->AddRow(LayerOf(kBottom), {{"INTFIELD00", Variant(middle)},
                                         {"STRFIELD00", Variant(code)},
                                         {"STRFIELD01", Variant("Сотрудник")},
                                         {"NaturalKey", Variant(code)}});
  }
  //! A request of the book of levels.
  void NewLevelsRequest(int number) {
    Builder->AddRow(LayerOf(kHeaderAlias),
                    {{"INTFIELD00", Variant(number)}, {"STRFIELD00", Variant(std::string(kTop))}});
  }
  //! The three levels of the request's editor, each on its first record.
  struct TLevels {
    Ref<ILayer> Header, Top, Middle, Bottom;
  };
  TLevels OpenLevels(int number) {
    TLevels levels;
    std::tie(levels.Header, levels.Top) = OpenEditor(number);
    EXPECT_TRUE(levels.Top->GetData()->Locate("NaturalKey", Variant("В1")));
    levels.Middle = levels.Top->GetDetail("Отделы", 0, false);
    EXPECT_TRUE(levels.Middle->GetData()->Locate("NaturalKey", Variant("О1")));
    levels.Bottom = levels.Middle->GetDetail("Сотрудники", 0, false);
    return levels;
  }
  static int Counter(const Ref<ILayer>& layer) {
    TField* field = layer->GetData()->FieldByName("КоличествоИзмененныхЗаписейДетали");
    return field->IsNull() ? 0 : field->AsInteger();
  }
  static void Rename(const Ref<ILayer>& layer, const char* key, const char* name) {
    TStaticSet& data = *layer->GetData();
    Seek(data, key);
    data.Edit();
    data.FieldByName("Имя")->SetAsString(name);
    data.Post();
  }
  //! The stored changes of a request with their header keys: "alias [header key] key status
  //! count note".
  std::vector<std::string> StoredTree(int number) {
    TSqlParams p;
    p.SetParam("L", LayerOf(kChangesAlias));
    p.SetParam("N", Variant(number));
    Ref<TStaticSet> rows = Host->Database->OpenQuery(
        "select STRFIELD00 as A, STRFIELD02 as H, STRFIELD01 as K, INTFIELD01 as S, "
        "INTFIELD03 as C, STRFIELD06 as M from LayerData where LayerRef = @L and INTFIELD00 = @N "
        "order by STRFIELD00, STRFIELD01",
        p);
    std::vector<std::string> text;
    for (rows->First(); !rows->Eof(); rows->Next())
      text.push_back(Text(*rows, "A") + " [" + Text(*rows, "H") + "] " + Text(*rows, "K") + " " +
                     Text(*rows, "S") + " " + Text(*rows, "C") + " " + Text(*rows, "M"));
    return text;
  }
};

// The details below the editor carry their masters' keys; a record added two levels down takes
// "key1;key2".
TEST_F(RequestRecordingLevelsTest, CaptionKeysFollowTheLevels) {
  NewLevelsRequest(271);
  TLevels levels = OpenLevels(271);
  TStaticSet& bottom = *levels.Bottom->GetData();
  ASSERT_EQ(bottom.RecordCount(), 2);
  for (bottom.First(); !bottom.Eof(); bottom.Next())
    EXPECT_EQ(Text(bottom, "CaptionNaturalKey"), "В1;О1");
  bottom.Append();
  EXPECT_EQ(Text(bottom, "CaptionNaturalKey"), "В1;О1");
  bottom.FieldByName("Код")->SetAsString("С3");
  bottom.Post();
  // Its natural key is known from its first posting on.
  EXPECT_EQ(Text(bottom, "NaturalKey"), "С3");
  bottom.Cancel();
  dynamic_cast<TLayer*>(levels.Top.get())->Cancel();
}

// Counters of changed records below: 0 -> 1 adds one up the chain of unchanged records, 1 -> 2
// changes nothing above, back to 0 takes the one away.
TEST_F(RequestRecordingLevelsTest, CountersPassUpOnlyTheFirstAndTheLastChange) {
  NewLevelsRequest(272);
  TLevels levels = OpenLevels(272);
  // Set up again: nothing is connected twice.
  for (const Ref<ILayer>& layer : {levels.Top, levels.Middle, levels.Bottom})
    ConnectRequestRecording(layer);
  EXPECT_EQ(Counter(levels.Middle), 0);
  EXPECT_EQ(Counter(levels.Top), 0);
  Rename(levels.Bottom, "С1", "Первый");
  EXPECT_EQ(Counter(levels.Middle), 1);
  EXPECT_EQ(Counter(levels.Top), 1);
  Rename(levels.Bottom, "С2", "Второй");
  EXPECT_EQ(Counter(levels.Middle), 2);
  EXPECT_EQ(Counter(levels.Top), 1);
  TStaticSet& bottom = *levels.Bottom->GetData();
  for (const char* key : {"С1", "С2"}) {
    Seek(bottom, key);
    dynamic_cast<TLayer*>(levels.Bottom.get())->RevertRecord();
  }
  EXPECT_EQ(Counter(levels.Middle), 0);
  EXPECT_EQ(Counter(levels.Top), 0);
  dynamic_cast<TLayer*>(levels.Top.get())->Cancel();
}

// A changed record two levels down: its change, and a change for each master above it: the
// masters' own (status 0, counting the changed records below) when their counters followed the
// edit, else "generated record" changes of status 2; the book's tables untouched either way.
// Edited back, the record's change goes, and with it the masters' changes of status 0, while a
// generated one of status 2 stays with its counter at 0.
TEST_F(RequestRecordingLevelsTest, ADetailEditGivesEachMasterAChange) {
  TSqlParams p;
  p.SetParam("T", LayerOf(kTop));
  p.SetParam("M", LayerOf(kMiddle));
  p.SetParam("B", LayerOf(kBottom));
  auto stored = [&] {
    Ref<TStaticSet> rows = Host->Database->OpenQuery(
        "select ID, STRFIELD00, STRFIELD01, RVersion from LayerData where LayerRef in (@T, @M, "
        "@B) order by ID",
        p);
    std::string text;
    for (rows->First(); !rows->Eof(); rows->Next())
      for (const char* name : {"ID", "STRFIELD00", "STRFIELD01", "RVersion"})
        text += Text(*rows, name) + "|";
    return text;
  };
  const std::string top = kTop, middle = kMiddle, bottom = kBottom;
  struct TCase {
    int Number;
    bool CountersBlocked;
    std::vector<std::string> Tree, TreeAfterEditBack;
  };
  for (const TCase& c :
       {TCase{275,
              false,
              {top + " [<null>] В1 0 1 <null>", middle + " [В1] О1 0 1 <null>",
               bottom + " [В1;О1] С1 2 0 <null>"},
              {}},
        TCase{276,
              true,
              {top + " [<null>] В1 2 1 generated record", middle + " [В1] О1 2 1 generated record",
               bottom + " [В1;О1] С1 2 0 <null>"},
              {top + " [<null>] В1 2 1 generated record",
               middle + " [В1] О1 2 0 generated record"}}}) {
    SCOPED_TRACE(c.Number);
    NewLevelsRequest(c.Number);
    const std::string before = stored();
    TLevels levels = OpenLevels(c.Number);
    Ref<IVariables> context = levels.Bottom->GetContextParams();
    if (c.CountersBlocked) context->SetValue(kBlockHeaderUpdateParam, Variant("1"));
    Rename(levels.Bottom, "С1", "Первый");
    Save(levels.Bottom);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(StoredTree(c.Number), c.Tree);
    Rename(levels.Bottom, "С1", "Сотрудник");
    Save(levels.Bottom);
    context->Delete(kBlockHeaderUpdateParam);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(StoredTree(c.Number), c.TreeAfterEditBack);
  }
}

// A master's natural key changed: the loaded records below take the new key in their caption
// keys.
TEST_F(RequestRecordingLevelsTest, ANewMasterKeyReachesTheRecordsBelow) {
  NewLevelsRequest(274);
  TLevels levels = OpenLevels(274);
  TStaticSet& middle = *levels.Middle->GetData();
  Seek(middle, "О1");
  middle.Edit();
  middle.FieldByName("Имя")->SetAsString("Отдел кадров");
  middle.Post();
  Save(levels.Middle);
  Seek(middle, "О1");
  middle.Edit();
  middle.FieldByName("Код")->SetAsString("О9");
  middle.Post();
  Save(levels.Middle);
  TStaticSet& bottom = *levels.Bottom->GetData();
  ASSERT_GT(bottom.RecordCount(), 0);
  for (bottom.First(); !bottom.Eof(); bottom.Next())
    EXPECT_EQ(Text(bottom, "CaptionNaturalKey"), "В1;О9");
}

// The working fields filled by name (the calculation step of a recalculated editor): the caption
// key of every record below a master and the counters the request's changes hold; the steps are
// added to a calculation only while change loading does not suppress them.
TEST_F(RequestRecordingLevelsTest, TheWorkingFieldsAreFilledByTheirCalculationStep) {
  NewLevelsRequest(277);
  {
    TLevels levels = OpenLevels(277);
    Rename(levels.Bottom, "С2", "Второй");
    Save(levels.Bottom);
  }
  TLevels levels = OpenLevels(277);
  TStaticSet& middle = *levels.Middle->GetData();
  Seek(middle, "О1");
  // What a recalculation leaves: no caption keys, no counters.
  middle.Edit();
  middle.FieldByName("CaptionNaturalKey")->Clear();
  middle.FieldByName("КоличествоИзмененныхЗаписейДетали")->Clear();
  middle.Post();
  Ucontrollersitf::CreateController("НСИ.Заявки.ЗаполнитьСистемныеПоля")
      ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(levels.Middle)}}));
  Seek(middle, "О1");
  EXPECT_EQ(Text(middle, "CaptionNaturalKey"), "В1");
  EXPECT_EQ(Text(middle, "КоличествоИзмененныхЗаписейДетали"), "1");
  EXPECT_THROW(Ucontrollersitf::CreateController("НСИ.Заявки.ЗаполнитьСистемныеПоля")
                   ->Perform(MakeRef<TParamValues>()),
               EBaseException);

  Ref<IList> steps = MakeRef<TArrayList>();
  auto add = MakeRef<Urequestrecordcontrollers::TAddCalcToPipeLineController>();
  add->Perform(TParamValues::Create({{"Описание", Ref<IInterface>(steps)}}));
  ASSERT_EQ(steps->Size(), 2);
  std::vector<std::string> names;
  for (int i = 0; i < steps->Size(); ++i) {
    Ref<IPipelineControllerDef> step = Supports<IPipelineControllerDef>(steps->Get(i));
    names.push_back(step->Get_ControllerName() + " " + std::to_string(step->Get_Priority()));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"НСИ.Заявки.ЗагрузитьИзмененияСправочника 105",
                                             "НСИ.Заявки.ЗаполнитьСистемныеПоля 0"}));
  SetNCILoadingSuppressed(true);
  add->Perform(TParamValues::Create({{"Описание", Ref<IInterface>(steps)}}));
  SetNCILoadingSuppressed(false);
  EXPECT_EQ(steps->Size(), 2);
  dynamic_cast<TLayer*>(levels.Top.get())->Cancel();
}

// ---- Chosen changes accepted into the book ----------------------------------------------------

// The administrator's changes of a few requests against codes of their own (removed from the
// book again at the end, the program's other tests seeing the demo book as it was): the requests'
// changes as stored, each record's resulting change beside them, and the book opened with them
// as its history.
class RequestAcceptanceTest : public RequestRecordingLevelsTest {
 protected:
  void TearDown() override {
    TSqlParams p;
    p.SetParam("B", LayerOf(kBook));
    Host->Database->ExecQuery(
        "delete from LayerData where LayerRef = @B and STRFIELD00 starting with '99'", p);
    p.SetParam("B", LayerOf(kBottom));
    Host->Database->ExecQuery("update LayerData set STRFIELD01 = 'Сотрудник' where LayerRef = @B",
                              p);
  }
  //! A code of the book: its stored row.
  void AddCode(const std::string& code, const std::string& name) {
    Builder->AddRow(LayerOf(kBook), {{"STRFIELD00", Variant(code)},
                                     {"STRFIELD01", Variant(name)},
                                     {"NaturalKey", Variant(Quoted(code))}});
  }
  static std::string Quoted(const std::string& code) { return "\"" + code + "\""; }

  //! One more stored field change of a request's change.
  void AddFieldChange(int number, const Variant& account, const std::string& key,
                      const std::string& field, const Variant& value, int status,
                      const Variant& oldValue = Variant::Null()) {
    Builder->AddRow(LayerOf(kFieldChangesAlias), {{"INTFIELD00", Variant(number)},
                                                  {"FacialAccCls", account},
                                                  {"STRFIELD00", Variant(std::string(kBook))},
                                                  {"STRFIELD01", Variant(key)},
                                                  {"STRFIELD04", Variant(field)},
                                                  {"STRFIELD05", value},
                                                  {"STRFIELD06", oldValue},
                                                  {"INTFIELD01", Variant(status)}});
  }
  //! The stored changes of the requests as the administrator's data holds them: every request's
  //! change competes (ТипИзменений 2); each changed record gets its resulting change (ТипИзменений
  //! 1, no request) with the given choice (by natural key) and the layer, caption key, status and
  //! counter of the record's first change.
  Ref<ILayer> AdministratorChanges(const std::vector<TNCIRequestID>& requests,
                                   const std::map<std::string, int>& resultingChoice) {
    Ref<ILayer> changes, fields;
    LoadRequestsChanges(requests, ltChanges, nullptr, fields, changes);
    EnsureDataFields(changes, {{"ТипИзменений", 1, 0}});
    TStaticSet& data = *changes->GetData();
    std::map<std::string, std::vector<Variant>> first;
    const std::vector<const char*> copied = {"Алиас", "НатуральныйКлючЗаголовка", "СтатусИД",
                                             "КоличествоИзмененныхЗаписейДетали"};
    for (data.First(); !data.Eof(); data.Next()) {
      data.Edit();
      data.FieldByName("ТипИзменений")->SetAsInteger(2);
      data.Post();
      std::vector<Variant> values;
      for (const char* name : copied) values.push_back(ValueOf(data, name));
      first.emplace(Text(data, "НатуральныйКлюч"), values);
    }
    for (const auto& [key, values] : first) {
      data.Append();
      data.FieldByName("ID")->SetAsInteger(Builder->NewID());
      for (size_t i = 0; i < copied.size(); ++i)
        if (!values[i].IsClear()) data.FieldByName(copied[i])->SetValue(values[i]);
      data.FieldByName("НатуральныйКлюч")->SetAsString(key);
      data.FieldByName("ТипИзменений")->SetAsInteger(1);
      auto choice = resultingChoice.find(key);
      data.FieldByName("Состояние")
          ->SetAsInteger(choice == resultingChoice.end() ? 0 : choice->second);
      data.Post();
    }
    return changes;
  }
  //! Ticks a request's change, as the administrator's choice column does.
  static void Choose(const Ref<ILayer>& changes, int number, const std::string& key) {
    TStaticSet& data = *changes->GetData();
    ASSERT_TRUE(data.Locate("НомерЗаявки;НатуральныйКлюч",
                            Variant::ArrayOf({Variant(number), Variant(key)})));
    data.Edit();
    data.FieldByName("Состояние")->SetAsInteger(1);
    data.Post();
  }
  //! The book opened with the changes as its history.
  Ref<ILayer> OpenBook(const Ref<ILayer>& changes) {
    Ref<ILayer> book = Host->Manager->CreateLayer(Variant(std::string(kBook)));
    dynamic_cast<TLayer*>(book.get())->Open();
    book->GetContextParams()->SetValue(kHistoryParam, Variant(Ref<IInterface>(changes)));
    return book;
  }
  static void Accept(const Ref<ILayer>& book, bool perRecord) {
    Ucontrollersitf::CreateController("НСИ.Заявки.Администратор.ПринятьЗаявки")
        ->Perform(TParamValues::Create(
            {{"Слой", Ref<IInterface>(book)}, {"ПодокументнаяОбработка", Variant(perRecord)}}));
  }
  //! The stored names of the book's own codes: "code name", sorted.
  std::vector<std::string> StoredCodes() {
    TSqlParams p;
    p.SetParam("B", LayerOf(kBook));
    Ref<TStaticSet> rows = Host->Database->OpenQuery(
        "select STRFIELD00 as K, STRFIELD01 as N from LayerData where LayerRef = @B and "
        "STRFIELD00 starting with '99' order by STRFIELD00",
        p);
    std::vector<std::string> text;
    for (rows->First(); !rows->Eof(); rows->Next())
      text.push_back(Text(*rows, "K") + " " + Text(*rows, "N"));
    return text;
  }
  //! The resulting change of a record and its field changes: "status: field old -> new; ...".
  static std::string Resulting(const Ref<ILayer>& changes, const std::string& key) {
    TStaticSet& data = *changes->GetData();
    data.SetFiltered(false);
    for (data.First(); !data.Eof(); data.Next()) {
      if (Text(data, "НатуральныйКлюч") != key || !data.FieldByName("НомерЗаявки")->IsNull())
        continue;
      std::string text = Text(data, "СтатусИД") + ":";
      TStaticSet& rows = *changes->GetDetail("Детализация", 0, false)->GetData();
      for (rows.First(); !rows.Eof(); rows.Next())
        text += " " + Text(rows, "ИмяПоля") + " " + Text(rows, "СтароеЗначение") + " -> " +
                Text(rows, "Значение") + ";";
      return text;
    }
    return "<none>";
  }
};

// Two requests change one name in turn ("A" to "B", then "B" to "C"): chosen both, the result
// is "C" with the old value "A", and accepting it leaves "C" in the book.
TEST_F(RequestAcceptanceTest, TwoChosenChangesOfOneFieldGiveTheLaterValue) {
  AddCode("9901", "A");
  const std::string key = Quoted("9901");
  AddChange(601, Variant(1601), key, csModified, Variant("B"), Variant("A"));
  AddChange(602, Variant(1602), key, csModified, Variant("C"), Variant("B"));
  Ref<ILayer> changes = AdministratorChanges(
      {TNCIRequestID(Variant(1601), 601), TNCIRequestID(Variant(1602), 602)}, {{key, 1}});
  Choose(changes, 601, key);
  Choose(changes, 602, key);
  const auto result =
      Urequestadministration::RecomputeResultingChange(changes, kBook, "", Variant(key));
  EXPECT_EQ(result.Status, csModified);
  EXPECT_EQ(Resulting(changes, key), "2: Наименование A -> C;");
  Ref<ILayer> book = OpenBook(changes);
  Accept(book, false);
  EXPECT_EQ(StoredCodes(), (std::vector<std::string>{"9901 A"}));  // the caller saves
  Save(book);
  EXPECT_EQ(StoredCodes(), (std::vector<std::string>{"9901 C"}));
  // Unticking the resulting change makes it no change at all.
  TStaticSet& data = *changes->GetData();
  ASSERT_TRUE(
      data.Locate("НатуральныйКлюч;ТипИзменений", Variant::ArrayOf({Variant(key), Variant(1)})));
  data.Edit();
  data.FieldByName("Состояние")->SetAsInteger(0);
  data.Post();
  Urequestadministration::RecomputeResultingChange(changes, kBook, "", Variant(key));
  EXPECT_EQ(Resulting(changes, key), "0:");
}

// What becomes of each chosen change against the book as it is stored when the administrator
// accepts: a record changed since the request was made is refused with both values (a forced
// acceptance applies it, telling the value it replaced); a missing record, an insertion of a key
// held with other values and a new key another record holds are refused; a change the book
// already holds writes nothing; a change of the code finds the record by its old code.
TEST_F(RequestAcceptanceTest, EachChosenChangeEndsAsTheStoredRecordAllows) {
  using Urequestacceptance::TAcceptOutcome;
  const Variant account(1631);
  auto keyChange = [&](const char* from, const char* to, const char* name) {
    AddChange(631, account, Quoted(to), csModified, Variant(name), Variant(name));
    Builder->AddRow(LayerOf(kFieldChangesAlias), {{"INTFIELD00", Variant(631)},
                                                  {"FacialAccCls", account},
                                                  {"STRFIELD00", Variant(std::string(kBook))},
                                                  {"STRFIELD01", Variant(Quoted(to))},
                                                  {"STRFIELD04", Variant("Код")},
                                                  {"STRFIELD05", Variant(to)},
                                                  {"STRFIELD06", Variant(from)},
                                                  {"INTFIELD01", Variant(int(csModified))}});
  };
  AddCode("9931", "Б");  // changed from "А" to "Б" since the request
  AddChange(631, account, Quoted("9931"), csModified, Variant("В"), Variant("А"));
  AddCode("9932", "А");
  AddChange(631, account, Quoted("9932"), csModified, Variant("В"), Variant("А"));
  AddChange(631, account, Quoted("9933"), csModified, Variant("В"), Variant("А"));
  AddCode("9934", "Есть");
  AddChange(631, account, Quoted("9934"), csInserted, Variant("Другое"));
  AddCode("9935", "Новое");
  AddChange(631, account, Quoted("9935"), csModified, Variant("Новое"), Variant("Старое"));
  AddCode("9936 1", "Переименуемый");
  keyChange("9936 1", "9946 1", "Переименуемый");
  AddCode("9937 1", "Первый");
  AddCode("9947 1", "Владелец кода");  // codes with a blank: their stored keys are quoted
  keyChange("9937 1", "9947 1", "Первый");
  AddCode("9938", "Б");
  AddChange(631, account, Quoted("9938"), csDeleted, Variant::Null(), Variant("А"));

  struct Expected {
    const char* Code;
    TAcceptOutcome Plain, Forced;
    const char* Before;  // the value replaced by the plain acceptance, else by the forced one
  };
  const std::vector<Expected> table = {
      {"9931", TAcceptOutcome::Conflict, TAcceptOutcome::Applied, "Б"},
      {"9932", TAcceptOutcome::Applied, TAcceptOutcome::AlreadyThere, "А"},
      {"9933", TAcceptOutcome::Missing, TAcceptOutcome::Missing, ""},
      {"9934", TAcceptOutcome::Exists, TAcceptOutcome::Exists, ""},
      {"9935", TAcceptOutcome::AlreadyThere, TAcceptOutcome::AlreadyThere, ""},
      {"9946 1", TAcceptOutcome::Applied, TAcceptOutcome::AlreadyThere, "9936 1"},
      {"9947 1", TAcceptOutcome::KeyTaken, TAcceptOutcome::KeyTaken, ""},
      {"9938", TAcceptOutcome::Conflict, TAcceptOutcome::Applied, "Б"},
  };
  std::map<std::string, int> everyRecord;
  for (const Expected& row : table) everyRecord[Quoted(row.Code)] = 1;
  const std::vector<std::vector<std::string>> stored = {
      {"9931 Б", "9932 В", "9934 Есть", "9935 Новое", "9937 1 Первый", "9938 Б",
       "9946 1 Переименуемый", "9947 1 Владелец кода"},
      {"9931 В", "9932 В", "9934 Есть", "9935 Новое", "9937 1 Первый", "9946 1 Переименуемый",
       "9947 1 Владелец кода"}};
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "forced" : "plain");
    Ref<ILayer> changes = AdministratorChanges({TNCIRequestID(account, 631)}, everyRecord);
    for (const Expected& row : table) {
      Choose(changes, 631, Quoted(row.Code));
      Urequestadministration::RecomputeResultingChange(changes, kBook, "",
                                                       Variant(Quoted(row.Code)));
    }
    Ref<ILayer> book = OpenBook(changes);
    Urequestacceptance::TAcceptOptions options;
    options.Force = force;
    const auto report = Urequestacceptance::AcceptChosenChanges(book, false, options);
    ASSERT_EQ(report.size(), table.size());
    for (const Expected& row : table) {
      SCOPED_TRACE(row.Code);
      auto outcome = std::find_if(report.begin(), report.end(),
                                  [&](const auto& o) { return o.Key == Quoted(row.Code); });
      ASSERT_NE(outcome, report.end());
      const TAcceptOutcome expected = force ? row.Forced : row.Plain;
      EXPECT_EQ(outcome->Outcome, expected);
      if (expected == TAcceptOutcome::Conflict) {
        ASSERT_FALSE(outcome->Fields.empty());
        EXPECT_EQ(Urequestacceptance::OutcomeText(*outcome),
                  "не применена: \"Наименование\" изменено после подачи заявки: было А, сейчас Б");
      }
      if (expected == TAcceptOutcome::Applied) {
        // The value the book held just before the write, whatever the change was made from.
        const std::string field = std::string(row.Code) == "9946 1" ? "Код" : "Наименование";
        auto written = std::find_if(outcome->Fields.begin(), outcome->Fields.end(),
                                    [&](const auto& f) { return f.Name == field; });
        ASSERT_NE(written, outcome->Fields.end());
        EXPECT_EQ(VarToStr(written->Before), row.Before);
      }
    }
    Save(book);
    EXPECT_EQ(StoredCodes(), stored[force ? 1 : 0]);
  }
}

// Two chosen changes of one name: the later one's value is applied, and the earlier request's
// change is the one that lost, naming the winner; a chosen deletion beats a modification.
TEST_F(RequestAcceptanceTest, AChangeOverriddenByAnotherChosenOneIsNamedAsLost) {
  AddCode("9951", "A");
  AddCode("9952", "A");
  AddChange(651, Variant(1651), Quoted("9951"), csModified, Variant("B"), Variant("A"));
  AddChange(652, Variant(1652), Quoted("9951"), csModified, Variant("C"), Variant("A"));
  AddChange(651, Variant(1651), Quoted("9952"), csDeleted, Variant::Null(), Variant("A"));
  AddChange(652, Variant(1652), Quoted("9952"), csModified, Variant("C"), Variant("A"));
  Ref<ILayer> changes =
      AdministratorChanges({TNCIRequestID(Variant(1651), 651), TNCIRequestID(Variant(1652), 652)},
                           {{Quoted("9951"), 1}, {Quoted("9952"), 1}});
  for (const char* code : {"9951", "9952"}) {
    Choose(changes, 651, Quoted(code));
    Choose(changes, 652, Quoted(code));
    Urequestadministration::RecomputeResultingChange(changes, kBook, "", Variant(Quoted(code)));
  }
  std::vector<std::string> lost;
  for (const auto& change : Urequestacceptance::LostChanges(changes))
    lost.push_back(change.Key + " " + std::to_string(change.Request.RequestNumber()) + "<" +
                   std::to_string(change.Winner));
  std::sort(lost.begin(), lost.end());
  EXPECT_EQ(lost,
            (std::vector<std::string>{Quoted("9951") + " 651<652", Quoted("9952") + " 652<651"}));
}

// What each chosen (or unchosen) resulting change does to the book in the ordinary mode: nothing
// is written until the caller saves, then exactly the applied changes.
TEST_F(RequestAcceptanceTest, EachResultingChangeIsAppliedByItsKind) {
  AddCode("9911", "Изменяемый");
  AddCode("9912", "Удаляемый");
  AddCode("9913", "Уже есть");
  AddCode("9914", "Не выбран");
  AddCode("9915", "Конкурирующий");
  const std::vector<std::string> before = StoredCodes();
  const Variant account(1611);
  AddChange(611, account, Quoted("9911"), csModified, Variant("Изменён"), Variant("Изменяемый"));
  AddChange(611, account, Quoted("9912"), csDeleted, Variant::Null(), Variant("Удаляемый"));
  AddChange(611, account, Quoted("9913"), csInserted, Variant("Вставлен поверх"));
  AddChange(611, account, Quoted("9914"), csModified, Variant("Не должен"), Variant("Не выбран"));
  AddChange(611, account, Quoted("9915"), csModified, Variant("Не должен"));
  AddChange(611, account, Quoted("9916"), csInserted, Variant("Новый"));
  AddFieldChange(611, account, Quoted("9916"), "Код", Variant("9916"), csInserted);
  AddChange(611, account, Quoted("9917"), csDeleted, Variant::Null(), Variant("Давно удалён"));
  Ref<ILayer> changes = AdministratorChanges({TNCIRequestID(account, 611)}, {{Quoted("9911"), 1},
                                                                             {Quoted("9912"), 1},
                                                                             {Quoted("9913"), 1},
                                                                             {Quoted("9914"), 0},
                                                                             {Quoted("9915"), 0},
                                                                             {Quoted("9916"), 1},
                                                                             {Quoted("9917"), 1}});
  for (const char* code : {"9911", "9912", "9913", "9914", "9916", "9917"}) {
    SCOPED_TRACE(code);
    Choose(changes, 611, Quoted(code));
    Urequestadministration::RecomputeResultingChange(changes, kBook, "", Variant(Quoted(code)));
  }
  // The competing change alone is chosen: its resulting change is not.
  Choose(changes, 611, Quoted("9915"));
  Ref<ILayer> book = OpenBook(changes);
  Accept(book, false);
  EXPECT_EQ(StoredCodes(), before);
  Save(book);
  EXPECT_EQ(StoredCodes(),
            (std::vector<std::string>{"9911 Изменён", "9913 Уже есть", "9914 Не выбран",
                                      "9915 Конкурирующий", "9916 Новый"}));
  // The changes are left unfiltered and unscoped.
  EXPECT_FALSE(changes->GetData()->Filtered());
  EXPECT_FALSE(changes->GetData()->HasRange());
}

// Record by record: each applied record is saved on its own, the book layer passed keeps no
// pending change; a record that fails stops the run, named, the records before it saved.
TEST_F(RequestAcceptanceTest, RecordByRecordEachRecordIsSavedAlone) {
  AddCode("9921", "Первый");
  AddCode("9922", "Второй");
  AddCode("9923", "Третий");
  const Variant account(1621);
  AddChange(621, account, Quoted("9921"), csModified, Variant("Первый новый"), Variant("Первый"));
  AddChange(621, account, Quoted("9922"), csDeleted, Variant::Null(), Variant("Второй"));
  AddChange(621, account, Quoted("9923"), csModified, Variant("Третий новый"), Variant("Третий"));
  Ref<ILayer> changes =
      AdministratorChanges({TNCIRequestID(account, 621)},
                           {{Quoted("9921"), 1}, {Quoted("9922"), 1}, {Quoted("9923"), 1}});
  for (const char* code : {"9921", "9922", "9923"}) {
    Choose(changes, 621, Quoted(code));
    Urequestadministration::RecomputeResultingChange(changes, kBook, "", Variant(Quoted(code)));
  }
  Ref<ILayer> book = OpenBook(changes);
  Accept(book, true);
  EXPECT_FALSE(book->GetData()->UpdatesPending());
  EXPECT_EQ(StoredCodes(), (std::vector<std::string>{"9921 Первый новый", "9923 Третий новый"}));

  // The third record's new code is written by another user after the book was read: its save
  // fails, the first two stay saved.
  AddCode("9931", "Один");
  AddCode("9932", "Два");
  AddCode("9933", "Три");
  const Variant second(1622);
  AddChange(622, second, Quoted("9931"), csModified, Variant("Один новый"), Variant("Один"));
  AddChange(622, second, Quoted("9932"), csModified, Variant("Два новый"), Variant("Два"));
  AddChange(622, second, Quoted("9934"), csModified, Variant("Три новый"), Variant("Три"));
  AddFieldChange(622, second, Quoted("9934"), "Код", Variant("9934"), csModified, Variant("9933"));
  Ref<ILayer> failing =
      AdministratorChanges({TNCIRequestID(second, 622)},
                           {{Quoted("9931"), 1}, {Quoted("9932"), 1}, {Quoted("9934"), 1}});
  for (const char* code : {"9931", "9932", "9934"}) {
    Choose(failing, 622, Quoted(code));
    Urequestadministration::RecomputeResultingChange(failing, kBook, "", Variant(Quoted(code)));
  }
  Ref<ILayer> again = OpenBook(failing);
  AddCode("9934", "Четыре");
  try {
    Accept(again, true);
    ADD_FAILURE() << "the duplicate code was saved";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find("\"9934\""), std::string::npos) << e.what();
  }
  const std::vector<std::string> stored = StoredCodes();
  EXPECT_EQ(
      std::vector<std::string>(stored.begin() + 2, stored.end()),
      (std::vector<std::string>{"9931 Один новый", "9932 Два новый", "9933 Три", "9934 Четыре"}));
}

// The details of a record are walked when its resulting change counts changed detail records,
// also when the record itself is not changed: a chosen insertion of a record the book holds, or
// an unchosen modification. The record stays as stored; the chosen change two levels down is
// taken (record by record too: the record's work layer is saved for its details' sake).
TEST_F(RequestAcceptanceTest, DetailsAreWalkedBelowARecordLeftAsItIs) {
  struct TCase {
    const char* Name;
    int TopStatus, TopChoice;
    bool PerRecord;
  };
  const std::vector<TCase> cases = {
      {"insertion of a held record", csInserted, 1, false},
      {"unchosen modification", csModified, 0, false},
      {"unchosen modification, record by record", csModified, 0, true}};
  int number = 631;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each request was made from the bottom record's stored name.
    TSqlParams reset;
    reset.SetParam("B", LayerOf(kBottom));
    Host->Database->ExecQuery("update LayerData set STRFIELD01 = 'Сотрудник' where LayerRef = @B",
                              reset);
    const int request = number++;
    const std::string name = "Имя " + std::to_string(request);
    auto change = [&](const char* alias, const char* caption, const char* key, int status,
                      int count) {
      Builder->AddRow(LayerOf(kChangesAlias), {{"INTFIELD00", Variant(request)},
                                               {"STRFIELD00", Variant(std::string(alias))},
                                               {"STRFIELD01", Variant(std::string(key))},
                                               {"STRFIELD02", KeyOf(caption)},
                                               {"INTFIELD01", Variant(status)},
                                               {"INTFIELD02", Variant(0)},
                                               {"INTFIELD03", Variant(count)}});
    };
    change(kTop, "", "В1", c.TopStatus, 1);
    change(kMiddle, "В1", "О1", csNone, 1);
    change(kBottom, "В1;О1", "С2", csModified, 0);
    Builder->AddRow(LayerOf(kFieldChangesAlias), {{"INTFIELD00", Variant(request)},
                                                  {"STRFIELD00", Variant(std::string(kBottom))},
                                                  {"STRFIELD01", Variant("С2")},
                                                  {"STRFIELD02", Variant("В1;О1")},
                                                  {"STRFIELD04", Variant("Имя")},
                                                  {"STRFIELD05", Variant(name)},
                                                  {"STRFIELD06", Variant("Сотрудник")},
                                                  {"INTFIELD01", Variant(csModified)}});
    Builder->AddRow(LayerOf(kFieldChangesAlias), {{"INTFIELD00", Variant(request)},
                                                  {"STRFIELD00", Variant(std::string(kTop))},
                                                  {"STRFIELD01", Variant("В1")},
                                                  {"STRFIELD04", Variant("Имя")},
                                                  {"STRFIELD05", Variant("Не должно")},
                                                  {"INTFIELD01", Variant(c.TopStatus)}});
    Ref<ILayer> changes = AdministratorChanges({TNCIRequestID(Variant::Null(), request)},
                                               {{"В1", c.TopChoice}, {"О1", 1}, {"С2", 1}});
    Choose(changes, request, "С2");
    Urequestadministration::RecomputeResultingChange(changes, kBottom, "В1;О1", Variant("С2"));
    if (c.TopChoice) {
      // The chosen insertion carries its field into the result: still nothing is written over
      // the held record.
      Choose(changes, request, "В1");
      Urequestadministration::RecomputeResultingChange(changes, kTop, "", Variant("В1"));
      EXPECT_EQ(Resulting(changes, "В1"), "3: Имя <null> -> Не должно;");
    }

    Ref<ILayer> top = Host->Manager->CreateLayer(Variant(std::string(kTop)));
    dynamic_cast<TLayer*>(top.get())->Open();
    top->GetContextParams()->SetValue(kHistoryParam, Variant(Ref<IInterface>(changes)));
    Accept(top, c.PerRecord);
    // Record by record the work layer's save wrote the details; the caller saves nothing.
    if (!c.PerRecord) Save(top);
    TSqlParams p;
    p.SetParam("T", LayerOf(kTop));
    p.SetParam("B", LayerOf(kBottom));
    Ref<TStaticSet> stored = Host->Database->OpenQuery(
        "select (select STRFIELD01 from LayerData where LayerRef = @T and STRFIELD00 = 'В1') as T, "
        "(select count(*) from LayerData where LayerRef = @T) as C, "
        "(select STRFIELD01 from LayerData where LayerRef = @B and STRFIELD00 = 'С2') as B "
        "from RDB$DATABASE",
        p);
    EXPECT_EQ(Text(*stored, "T"), "Ведомство");
    EXPECT_EQ(Text(*stored, "C"), "1");
    EXPECT_EQ(Text(*stored, "B"), name);
  }
}

//! The statements that wrote to the layers' table while `body` ran, by the transaction they ran
//! in (each save writes in one transaction), on the query manager `layer` writes through.
std::map<uint64_t, std::vector<std::string>> WritingTransactions(
    const Ref<ILayer>& layer, const std::function<void()>& body) {
  Ref<TQueryManager> writer =
      Ulayersavepipeline::WriteQueryManager(*dynamic_cast<TLayer*>(layer.get()));
  std::map<uint64_t, std::vector<std::string>> transactions;
  TQueryManager& manager = *writer;
  manager.SetStatementLog([&](const std::string& sql) {
    const std::string upper = Text::UpperCase(Text::Trim(sql));
    if (upper.find("LAYERDATA") == std::string::npos) return;
    for (const char* verb : {"INSERT", "UPDATE", "DELETE"})
      if (upper.rfind(verb, 0) == 0) {
        transactions[manager.ChangeStamp().Transactions].push_back(sql);
        return;
      }
  });
  try {
    body();
  } catch (...) {
    manager.SetStatementLog(nullptr);
    throw;
  }
  manager.SetStatementLog(nullptr);
  return transactions;
}

//! The statements of each transaction, for a failure's message.
std::string Listed(const std::map<uint64_t, std::vector<std::string>>& transactions) {
  std::string text;
  for (const auto& [stamp, statements] : transactions) {
    text += "transaction " + std::to_string(stamp) + ":\n";
    for (const std::string& sql : statements) text += "  " + sql + "\n";
  }
  return text;
}

// Record by record every applied record is one save of its own; the ordinary mode saves nothing
// (the caller's one save writes every record). A record held without an ID cannot be loaded on
// its own: record by record refuses it with the mode's message.
TEST_F(RequestAcceptanceTest, RecordByRecordSavesEachRecordOnceAndTheOrdinaryModeNone) {
  struct TCase {
    const char* Name;
    bool PerRecord;
    int SavesInAcceptance, SavesAfter;
  };
  int number = 641;
  for (const TCase& c :
       std::vector<TCase>{{"record by record", true, 3, 0}, {"ordinary", false, 0, 1}}) {
    SCOPED_TRACE(c.Name);
    const int request = number++;
    const Variant account(1000 + request);
    std::vector<std::string> codes, expected;
    for (int i = 1; i <= 3; ++i) {
      const std::string code = std::to_string(request * 10 + i + 990000);
      codes.push_back(code);
      AddCode(code, "Было " + std::to_string(i));
      AddChange(request, account, Quoted(code), csModified, Variant("Стало " + std::to_string(i)),
                Variant("Было " + std::to_string(i)));
      expected.push_back(code + " Стало " + std::to_string(i));
    }
    std::map<std::string, int> choice;
    for (const std::string& code : codes) choice[Quoted(code)] = 1;
    Ref<ILayer> changes = AdministratorChanges({TNCIRequestID(account, request)}, choice);
    for (const std::string& code : codes) {
      Choose(changes, request, Quoted(code));
      Urequestadministration::RecomputeResultingChange(changes, kBook, "", Variant(Quoted(code)));
    }
    Ref<ILayer> book = OpenBook(changes);
    const auto accepting = WritingTransactions(book, [&] { Accept(book, c.PerRecord); });
    EXPECT_EQ(static_cast<int>(accepting.size()), c.SavesInAcceptance) << Listed(accepting);
    const auto saving = WritingTransactions(book, [&] { Save(book); });
    EXPECT_EQ(static_cast<int>(saving.size()), c.SavesAfter) << Listed(saving);
    std::vector<std::string> stored;
    for (const std::string& row : StoredCodes())
      if (row.rfind(std::to_string(request * 10 + 990000).substr(0, 5), 0) == 0)
        stored.push_back(row);
    EXPECT_EQ(stored, expected);
  }

  // A held record whose ID is gone: record by record stops at it, nothing saved.
  AddCode("9981", "Без ID");
  const Variant account(1651);
  AddChange(651, account, Quoted("9981"), csModified, Variant("Не должен"), Variant("Без ID"));
  Ref<ILayer> changes = AdministratorChanges({TNCIRequestID(account, 651)}, {{Quoted("9981"), 1}});
  Choose(changes, 651, Quoted("9981"));
  Urequestadministration::RecomputeResultingChange(changes, kBook, "", Variant(Quoted("9981")));
  Ref<ILayer> book = OpenBook(changes);
  TStaticSet& rows = *book->GetData();
  ASSERT_TRUE(rows.Locate("NaturalKey", Variant(Quoted("9981"))));
  rows.FieldByName("ID")->Sector()->SetBufVariant(rows.ActiveBuffer(), Variant::Null());
  try {
    Accept(book, true);
    ADD_FAILURE() << "a record without ID was processed on its own";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find(Urequestacceptance::kNoIDMessage), std::string::npos)
        << e.what();
  }
  std::vector<std::string> stored = StoredCodes();
  EXPECT_NE(std::find(stored.begin(), stored.end(), "9981 Без ID"), stored.end());
}

// A detail whose layer cannot be made fails the acceptance naming it, before anything is
// written (the caller saves only after a successful acceptance).
TEST_F(RequestAcceptanceTest, ADetailThatCannotBeOpenedFailsTheAcceptanceNamingIt) {
  static constexpr const char* kBroken = "Тест.Приём.Ломаный";
  static constexpr const char* kMissing = "Тест.Приём.НетТакогоСлоя";
  static bool made = false;
  if (!made) {
    made = true;
    const int layer = Builder->AddLayer(kBroken, kBroken);
    TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
    code.NaturalKey = 1;
    Builder->AddField(layer, code);
    Builder->AddField(layer, FieldSpec("Имя", "STRFIELD01", 3, 2));
    Builder->AddDetailField(layer, "Строки", kMissing, "Владелец=ID", 2);
    for (const char* key : {"Л1", "Л2"})
      Builder->AddRow(LayerOf(kBroken), {{"STRFIELD00", Variant(key)},
                                         {"STRFIELD01", Variant("Как было")},
                                         {"NaturalKey", Variant(key)}});
  }
  const int request = 661;
  auto change = [&](const char* alias, const char* caption, const char* key, int status,
                    int count) {
    Builder->AddRow(LayerOf(kChangesAlias), {{"INTFIELD00", Variant(request)},
                                             {"STRFIELD00", Variant(std::string(alias))},
                                             {"STRFIELD01", Variant(std::string(key))},
                                             {"STRFIELD02", KeyOf(caption)},
                                             {"INTFIELD01", Variant(status)},
                                             {"INTFIELD02", Variant(0)},
                                             {"INTFIELD03", Variant(count)}});
  };
  change(kBroken, "", "Л1", csModified, 0);
  change(kBroken, "", "Л2", csNone, 1);
  change(kMissing, "Л2", "Х1", csModified, 0);
  Builder->AddRow(LayerOf(kFieldChangesAlias), {{"INTFIELD00", Variant(request)},
                                                {"STRFIELD00", Variant(std::string(kBroken))},
                                                {"STRFIELD01", Variant("Л1")},
                                                {"STRFIELD04", Variant("Имя")},
                                                {"STRFIELD05", Variant("Не должно")},
                                                {"INTFIELD01", Variant(csModified)}});
  Ref<ILayer> changes = AdministratorChanges({TNCIRequestID(Variant::Null(), request)},
                                             {{"Л1", 1}, {"Л2", 1}, {"Х1", 1}});
  Choose(changes, request, "Л1");
  Urequestadministration::RecomputeResultingChange(changes, kBroken, "", Variant("Л1"));
  Ref<ILayer> book = Host->Manager->CreateLayer(Variant(std::string(kBroken)));
  dynamic_cast<TLayer*>(book.get())->Open();
  book->GetContextParams()->SetValue(kHistoryParam, Variant(Ref<IInterface>(changes)));
  for (bool perRecord : {false, true}) {
    SCOPED_TRACE(perRecord ? "record by record" : "ordinary");
    try {
      Accept(book, perRecord);
      ADD_FAILURE() << "the detail's changes were dropped";
    } catch (const EBaseException& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("\"Строки\""), std::string::npos) << text;
      EXPECT_NE(text.find(kMissing), std::string::npos) << text;
    }
    EXPECT_FALSE(changes->GetData()->Filtered());
  }
  TSqlParams p;
  p.SetParam("B", LayerOf(kBroken));
  Ref<TStaticSet> names = Host->Database->OpenQuery(
      "select count(*) as C from LayerData where LayerRef = @B and STRFIELD01 = 'Как было'", p);
  EXPECT_EQ(Text(*names, "C"), "2") << "nothing of the book was written";
}

// The ordinary mode's one save writes the book and its details or nothing: each statement of
// that save failing in turn leaves every level as stored, and the save that gets through writes
// the chosen changes of both levels.
TEST_F(RequestAcceptanceTest, AFailingStatementOfTheOneSaveLeavesTheBookAsStored) {
  const int request = 671;
  auto change = [&](const char* alias, const char* caption, const char* key, int status, int count,
                    const char* name, const char* oldName) {
    Builder->AddRow(LayerOf(kChangesAlias), {{"INTFIELD00", Variant(request)},
                                             {"STRFIELD00", Variant(std::string(alias))},
                                             {"STRFIELD01", Variant(std::string(key))},
                                             {"STRFIELD02", KeyOf(caption)},
                                             {"INTFIELD01", Variant(status)},
                                             {"INTFIELD02", Variant(0)},
                                             {"INTFIELD03", Variant(count)}});
    if (name)
      Builder->AddRow(LayerOf(kFieldChangesAlias), {{"INTFIELD00", Variant(request)},
                                                    {"STRFIELD00", Variant(std::string(alias))},
                                                    {"STRFIELD01", Variant(std::string(key))},
                                                    {"STRFIELD02", KeyOf(caption)},
                                                    {"STRFIELD04", Variant("Имя")},
                                                    {"STRFIELD05", Variant(name)},
                                                    {"STRFIELD06", Variant(oldName)},
                                                    {"INTFIELD01", Variant(status)}});
  };
  change(kTop, "", "В1", csModified, 1, "Новое ведомство", "Ведомство");
  change(kMiddle, "В1", "О1", csNone, 1, nullptr, nullptr);
  change(kBottom, "В1;О1", "С1", csModified, 0, "Новый сотрудник", "Сотрудник");
  change(kBottom, "В1;О1", "С2", csModified, 0, "Другой сотрудник", "Сотрудник");
  Ref<ILayer> changes = AdministratorChanges({TNCIRequestID(Variant::Null(), request)},
                                             {{"В1", 1}, {"О1", 1}, {"С1", 1}, {"С2", 1}});
  Choose(changes, request, "В1");
  Urequestadministration::RecomputeResultingChange(changes, kTop, "", Variant("В1"));
  for (const char* key : {"С1", "С2"}) {
    Choose(changes, request, key);
    Urequestadministration::RecomputeResultingChange(changes, kBottom, "В1;О1", Variant(key));
  }
  // The top record's name goes back whatever the test's end.
  struct TRestore {
    Ref<TQueryManager> Database;
    int Top;
    ~TRestore() {
      TSqlParams p;
      p.SetParam("T", Variant(Top));
      Database->ExecQuery("update LayerData set STRFIELD01 = 'Ведомство' where LayerRef = @T", p);
    }
  } restore{Host->Database, LayerOf(kTop)};
  auto stored = [&] {
    TSqlParams p;
    p.SetParam("T", LayerOf(kTop));
    p.SetParam("B", LayerOf(kBottom));
    Ref<TStaticSet> rows = Host->Database->OpenQuery(
        "select STRFIELD00 as K, STRFIELD01 as N from LayerData where LayerRef in (@T, @B) "
        "order by STRFIELD00",
        p);
    std::vector<std::string> text;
    for (rows->First(); !rows->Eof(); rows->Next())
      text.push_back(Text(*rows, "K") + " " + Text(*rows, "N"));
    return text;
  };
  const std::vector<std::string> before = stored();
  ASSERT_EQ(before, (std::vector<std::string>{"В1 Ведомство", "С1 Сотрудник", "С2 Сотрудник"}));

  Ref<ILayer> top = Host->Manager->CreateLayer(Variant(std::string(kTop)));
  dynamic_cast<TLayer*>(top.get())->Open();
  top->GetContextParams()->SetValue(kHistoryParam, Variant(Ref<IInterface>(changes)));
  Accept(top, false);
  EXPECT_EQ(stored(), before);

  Ref<TQueryManager> writer =
      Ulayersavepipeline::WriteQueryManager(*dynamic_cast<TLayer*>(top.get()));
  TQueryManager& manager = *writer;
  int statements = 0, failAt = 0;
  manager.SetStatementLog([&](const std::string& sql) {
    if (sql.find("LayerData") == std::string::npos) return;
    if (++statements == failAt) throw EBaseException("test", "оператор отклонён", "RunStatement");
  });
  int k = 1;
  for (;; ++k) {
    statements = 0;
    failAt = k;
    bool failed = false;
    try {
      Save(top);
    } catch (const std::exception&) {
      failed = true;
    }
    failAt = 0;
    if (!failed) break;
    SCOPED_TRACE("statement " + std::to_string(k));
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(top->GetData()->UpdatesPending());
    if (k >= 200) break;
  }
  manager.SetStatementLog(nullptr);
  ASSERT_LT(k, 200) << "the save never got through";
  EXPECT_GT(k, 2) << "the save wrote both levels";
  EXPECT_EQ(stored(), (std::vector<std::string>{"В1 Новое ведомство", "С1 Новый сотрудник",
                                                "С2 Другой сотрудник"}));
}

// The selected requests must change one book; their versions must agree where they carry one,
// a request without a version going with any, first or last.
TEST_F(RequestAcceptanceTest, SelectedRequestsShareTheBookAndAnyVersionTheyCarry) {
  using Urequestadministration::CheckRequestsAgree;
  struct TCase {
    const char* Name;
    const char* SecondBook;
    Variant First, Second;
    const char* Refusal;  // nullptr: they agree
    std::optional<int> Version;
  };
  const std::vector<TCase> cases = {
      {"other book",
       "Демо.Справочник.Разделы",
       Variant(5),
       Variant(5),
       Urequestadministration::kOneLayerMessage,
       {}},
      {"5 and 6", kBook, Variant(5), Variant(6), Urequestadministration::kOneVersionMessage, {}},
      {"5 and none", kBook, Variant(5), Variant::Null(), nullptr, 5},
      {"none and 5", kBook, Variant::Null(), Variant(5), nullptr, 5},
      {"none and none", kBook, Variant::Null(), Variant::Null(), nullptr, {}},
  };
  int number = 701;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int first = number++, second = number++;
    for (auto [n, book, version] :
         {std::tuple{first, kBook, c.First}, std::tuple{second, c.SecondBook, c.Second}})
      Builder->AddRow(LayerOf(kHeaderAlias), {{"INTFIELD00", Variant(n)},
                                              {"STRFIELD00", Variant(std::string(book))},
                                              {"INTFIELD01", version}});
    Ref<ILayer> headers = Host->Manager->CreateLayer(Variant(std::string(kHeaderAlias)));
    Ref<IVariables> context = CoVariables::Create();
    context->SetValue("$Layer.НомерЗаявки",
                      Variant(std::to_string(first) + "," + std::to_string(second)));
    context->SetValue("$Layer.НомерЗаявки.Ограничение", Variant("in"));
    dynamic_cast<TLayer*>(headers.get())->Open(Ref<IInterface>(context), false);
    ASSERT_EQ(headers->GetData()->RecordCount(), 2);
    if (c.Refusal) {
      try {
        CheckRequestsAgree(*headers->GetData(), "TRequestBuilder");
        ADD_FAILURE() << "agreed";
      } catch (const EBaseException& e) {
        EXPECT_NE(std::string(e.what()).find(c.Refusal), std::string::npos) << e.what();
      }
    } else {
      const auto agreement = CheckRequestsAgree(*headers->GetData(), "TRequestBuilder");
      EXPECT_EQ(agreement.Alias, kBook);
      EXPECT_EQ(agreement.Version, c.Version);
    }
  }
}

// The acceptance is reached by its name, one shared controller.
TEST_F(RequestAcceptanceTest, TheAcceptanceIsReachableByItsName) {
  Ref<IController> first =
      Ucontrollersitf::CreateController("НСИ.Заявки.Администратор.ПринятьЗаявки");
  EXPECT_TRUE(dynamic_cast<Urequestacceptance::TApplayRequests*>(first.get()));
  EXPECT_EQ(first.get(),
            Ucontrollersitf::CreateController("НСИ.Заявки.Администратор.ПринятьЗаявки").get());
  EXPECT_THROW(first->Perform(MakeRef<TParamValues>()), EBaseException);
}

// The selected requests are opened by their identifiers, bound (none is written into the query
// text), exactly the selected ones; the builder gives the book and the version, or refuses.
TEST_F(RequestAcceptanceTest, TheBuilderOpensTheSelectedRequestsByBoundIDs) {
  using namespace Urequestadministration;
  for (auto [n, version] :
       {std::pair{741, Variant(5)}, std::pair{742, Variant::Null()}, std::pair{743, Variant(6)}})
    Builder->AddRow(LayerOf(kHeaderAlias), {{"INTFIELD00", Variant(n)},
                                            {"STRFIELD00", Variant(std::string(kBook))},
                                            {"INTFIELD01", version}});
  std::map<int, Variant> ids;
  {
    TSqlParams p;
    p.SetParam("B", LayerOf(kHeaderAlias));
    Ref<TStaticSet> rows = Host->Database->OpenQuery(
        "select ID, INTFIELD00 from LayerData where LayerRef = @B and INTFIELD00 between 741 and "
        "743",
        p);
    for (rows->First(); !rows->Eof(); rows->Next())
      ids[rows->FieldByName("INTFIELD00")->AsInteger()] = rows->FieldByName("ID")->Value();
  }
  ASSERT_EQ(ids.size(), 3u);
  auto select = [&](std::initializer_list<int> numbers) {
    auto list = MakeRef<TArrayList>();
    for (int n : numbers) {
      Ref<IVariables> record = CoVariables::Create();
      record->SetValue("ID", ids[n]);
      list->Add(Ref<IInterface>(record));
    }
    return TParamValues::Create({{"СписокДокументов", Ref<IInterface>(list)}});
  };
  Ref<IController> builder = Ucontrollersitf::CreateController(TRequestBuilder::RegisteredName);
  std::vector<std::string> statements;
  Host->Database->SetStatementLog([&](const std::string& sql) { statements.push_back(sql); });
  Ref<IParamValues> params = select({741, 742});
  builder->Perform(params);
  Host->Database->SetStatementLog(nullptr);
  for (const std::string& sql : statements)
    for (const auto& [n, id] : ids) EXPECT_EQ(sql.find(id.AsString()), std::string::npos) << sql;
  Ref<ILayer> headers = params->Get_AsItf<ILayer>("СписокЗаявок");
  ASSERT_TRUE(headers);
  std::set<int> opened;
  TStaticSet& rows = *headers->GetData();
  for (rows.First(); !rows.Eof(); rows.Next())
    opened.insert(rows.FieldByName("НомерЗаявки")->AsInteger());
  EXPECT_EQ(opened, (std::set<int>{741, 742}));
  EXPECT_EQ(params->Get_AsString("АлиасСлоя"), kBook);
  EXPECT_EQ(params->Get_Value("ВерсияСлоя").AsInteger(), 5);
  // Without a version among them, none is given.
  params = select({742});
  builder->Perform(params);
  EXPECT_FALSE(params->Exists("ВерсияСлоя"));
  // Versions 5 and 6 are refused, under the comparison's method.
  params = select({741, 742, 743});
  try {
    builder->Perform(params);
    ADD_FAILURE() << "agreed";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find(kOneVersionMessage), std::string::npos) << e.what();
    EXPECT_EQ(e.Method(), kCompareMethod);
  }
  EXPECT_THROW(builder->Perform(select({})), EBaseException);
  // The names of the administrator's interface: one shared builder and tree builder, a new
  // interface object for each grid.
  EXPECT_EQ(builder.get(),
            Ucontrollersitf::CreateController(TRequestBuilder::RegisteredName).get());
  EXPECT_TRUE(dynamic_cast<TBuidLayerWithModifedLayers*>(
      Ucontrollersitf::CreateController(TBuidLayerWithModifedLayers::RegisteredName).get()));
  Ref<IController> grid = Ucontrollersitf::CreateController(TConnectLayerToView::RegisteredName);
  EXPECT_TRUE(dynamic_cast<TConnectLayerToView*>(grid.get()));
  EXPECT_NE(grid.get(),
            Ucontrollersitf::CreateController(TConnectLayerToView::RegisteredName).get());
}

class RequestAdministrationTest : public RequestAcceptanceTest {
 protected:
  //! Request headers of the book, each with its account (1000 + number).
  void AddRequests(std::initializer_list<int> numbers) {
    for (int n : numbers)
      Builder->AddRow(LayerOf(kHeaderAlias), {{"INTFIELD00", Variant(n)},
                                              {"FacialAccCls", Variant(1000 + n)},
                                              {"STRFIELD00", Variant(std::string(kBook))}});
  }
  //! The administrator's view of the requests: their changes and the book built with them.
  std::pair<Ref<ILayer>, Ref<ILayer>> OpenView(std::vector<Variant> numbers) {
    Ref<ILayer> changes = Urequestadministration::AdministratorChanges(
        OpenHeaders(Variant::ArrayOf(std::move(numbers))));
    return {changes, Urequestadministration::OpenAdministratorBook(kBook, changes)};
  }
};

// The administrator's view of two requests: a record both change shows once, its requests' rows
// open and close under it without changing any choice; ticking a request's row makes the
// resulting change that request's, both give the later value, a chosen deletion wins, and
// unticking the only choice gives the stored values back. Accepted over the stored book, the
// later value is what the book holds.
TEST_F(RequestAdministrationTest, TheAdministratorChoosesAmongCompetingRequests) {
  using namespace Urequestadministration;
  AddCode("9951", "A");
  AddCode("9952", "Удаляемый");
  const std::string twice = Quoted("9951"), gone = Quoted("9952");
  AddRequests({751, 752});
  AddChange(751, Variant(1751), twice, csModified, Variant("B"), Variant("A"));
  AddChange(752, Variant(1752), twice, csModified, Variant("C"), Variant("B"));
  AddChange(752, Variant(1752), gone, csDeleted, Variant::Null(), Variant("Удаляемый"));
  // A new code: its head shows the request's values (no stored ones), its request's row too.
  const std::string added = Quoted("9953");
  AddChange(752, Variant(1752), added, csInserted, Variant("Новый"));
  AddFieldChange(752, Variant(1752), added, "Код", Variant("9953"), csInserted);
  const auto [changes, view] = OpenView({Variant(751), Variant(752)});
  TStaticSet& rows = *view->GetData();
  // "key request choice name status", the rows shown.
  auto shown = [&] {
    std::vector<std::string> list;
    for (rows.First(); !rows.Eof(); rows.Next())
      if (Text(rows, "NaturalKey").find("995") != std::string::npos)
        list.push_back(Text(rows, "NaturalKey") + " " + Text(rows, "НомерЗаявки") + " " +
                       Text(rows, "Выбор") + " " + Text(rows, "Наименование") + " " +
                       Text(rows, "UpdateStatus"));
    return list;
  };
  auto seek = [&](const std::string& key, const Variant& request) {
    rows.SetFiltered(false);
    for (rows.First(); !rows.Eof(); rows.Next())
      if (Text(rows, "NaturalKey") == key &&
          VarToStr(ValueOf(rows, "НомерЗаявки")) == VarToStr(request) &&
          ValueOf(rows, "НомерЗаявки").IsClear() == request.IsClear())
        return true;
    return false;
  };
  const std::vector<std::string> heads = {twice + " <null> 0 A 2", gone + " <null> 0 Удаляемый 1",
                                          added + " <null> 0 Новый 3", added + " 752 0 Новый 3"};
  EXPECT_EQ(shown(), heads);
  // The group of the record changed twice opens and closes; no choice changes.
  rows.SetFiltered(true);
  ASSERT_TRUE(rows.Locate("NaturalKey", Variant(twice)));
  EXPECT_EQ(rows.FieldByName("_AutoGroupDataCounter")->AsInteger(), 1);
  ASSERT_TRUE(ToggleGroup(view, true));
  EXPECT_EQ(shown(),
            (std::vector<std::string>{twice + " <null> 0 A 2", twice + " 751 0 B 2",
                                      twice + " 752 0 C 2", gone + " <null> 0 Удаляемый 1",
                                      added + " <null> 0 Новый 3", added + " 752 0 Новый 3"}));
  ASSERT_TRUE(rows.Locate("NaturalKey", Variant(twice)));
  ASSERT_TRUE(ToggleGroup(view, false));
  EXPECT_EQ(shown(), heads);

  // Request 751's change ticked: the result is its value.
  ASSERT_TRUE(seek(twice, Variant(751)));
  ChooseChange(view, changes, true);
  EXPECT_EQ(Resulting(changes, twice), "2: Наименование A -> B;");
  ASSERT_TRUE(seek(twice, Variant::Null()));
  EXPECT_EQ(Text(rows, "Наименование"), "B");
  EXPECT_EQ(Text(rows, "Выбор"), "1");
  // Both: the later value.
  ASSERT_TRUE(seek(twice, Variant(752)));
  ChooseChange(view, changes, true);
  EXPECT_EQ(Resulting(changes, twice), "2: Наименование A -> C;");
  ASSERT_TRUE(seek(twice, Variant::Null()));
  EXPECT_EQ(Text(rows, "Наименование"), "C");
  // Unticking both gives the stored values back and no change.
  for (int n : {751, 752}) {
    ASSERT_TRUE(seek(twice, Variant(n)));
    ChooseChange(view, changes, false);
  }
  EXPECT_EQ(Resulting(changes, twice), "0:");
  ASSERT_TRUE(seek(twice, Variant::Null()));
  EXPECT_EQ(Text(rows, "Наименование"), "A");
  EXPECT_EQ(Text(rows, "UpdateStatus"), "0");
  EXPECT_EQ(Text(rows, "Выбор"), "0");
  // The head ticked takes every request's change: the later value again.
  ChooseChange(view, changes, true);
  EXPECT_EQ(Resulting(changes, twice), "2: Наименование A -> C;");
  // The deleted record: its deletion chosen.
  ASSERT_TRUE(seek(gone, Variant(752)));
  ChooseChange(view, changes, true);
  EXPECT_EQ(Resulting(changes, gone), "1: Наименование Удаляемый -> <null>;");

  // Accepted over the book as stored, in one save.
  Ref<ILayer> book = OpenBook(changes);
  Accept(book, false);
  Save(book);
  EXPECT_EQ(StoredCodes(), (std::vector<std::string>{"9951 C"}));
}

// A chosen deletion wins over a chosen modification of the same record.
TEST_F(RequestAdministrationTest, AChosenDeletionWinsInTheView) {
  using namespace Urequestadministration;
  AddCode("9961", "Было");
  const std::string key = Quoted("9961");
  AddChange(761, Variant(1761), key, csModified, Variant("Стало"), Variant("Было"));
  AddChange(762, Variant(1762), key, csDeleted, Variant::Null(), Variant("Было"));
  AddRequests({761, 762});
  const auto [changes, view] = OpenView({Variant(761), Variant(762)});
  TStaticSet& rows = *view->GetData();
  rows.SetFiltered(false);
  for (int n : {762, 761}) {
    ASSERT_TRUE(
        rows.Locate("NaturalKey;НомерЗаявки", Variant::ArrayOf({Variant(key), Variant(n)})));
    ChooseChange(view, changes, true);
    EXPECT_EQ(Resulting(changes, key), "1: Наименование Было -> <null>;") << n;
  }
  rows.SetFiltered(false);
  ASSERT_TRUE(rows.Locate("NaturalKey;ТипИзменений", Variant::ArrayOf({Variant(key), Variant(1)})));
  EXPECT_EQ(Text(rows, "UpdateStatus"), "1");
  EXPECT_EQ(Text(rows, "Наименование"), "Было");
}

// Choosing several rows at once (as the request command chooses) ends as choosing each in turn:
// heads and requests' rows, a deletion among them, an untick after; a mark of no row is passed
// over; the rows' filter and current row are given back.
TEST_F(RequestAdministrationTest, ChoosingRowsAtOnceEndsAsChoosingEachInTurn) {
  using namespace Urequestadministration;
  AddCode("9971", "A");
  AddCode("9972", "Удаляемый");
  AddCode("9973", "Б");
  const std::string twice = Quoted("9971"), gone = Quoted("9972"), renamed = Quoted("9973"),
                    added = Quoted("9974");
  AddRequests({771, 772});
  AddChange(771, Variant(1771), twice, csModified, Variant("B"), Variant("A"));
  AddChange(772, Variant(1772), twice, csModified, Variant("C"), Variant("B"));
  AddChange(772, Variant(1772), gone, csDeleted, Variant::Null(), Variant("Удаляемый"));
  AddChange(771, Variant(1771), renamed, csModified, Variant("Г"), Variant("Б"));
  AddChange(771, Variant(1771), added, csInserted, Variant("Новый"));
  AddFieldChange(771, Variant(1771), added, "Код", Variant("9974"), csInserted);
  const std::vector<Variant> numbers = {Variant(771), Variant(772)};
  // The row of a record: its head (no request) or the request's row.
  auto mark = [](TStaticSet& rows, const std::string& key, int request) {
    rows.SetFiltered(false);
    for (rows.First(); !rows.Eof(); rows.Next())
      if (Text(rows, "NaturalKey") == key &&
          (request ? Text(rows, "НомерЗаявки") == std::to_string(request)
                   : ValueOf(rows, "НомерЗаявки").IsClear()))
        return rows.GetBookmark();
    ADD_FAILURE() << key << " " << request;
    return TRecordHandle();
  };
  // Every row, and the resulting change of every record.
  auto state = [&](const Ref<ILayer>& changes, const Ref<ILayer>& view) {
    TStaticSet& rows = *view->GetData();
    rows.SetFiltered(false);
    std::vector<std::string> list;
    for (rows.First(); !rows.Eof(); rows.Next())
      if (Text(rows, "NaturalKey").find("997") != std::string::npos)
        list.push_back(Text(rows, "NaturalKey") + " " + Text(rows, "НомерЗаявки") + " " +
                       Text(rows, "Выбор") + " " + Text(rows, "Наименование") + " " +
                       Text(rows, "UpdateStatus"));
    for (const std::string& key : {twice, gone, renamed, added})
      list.push_back(key + " " + Resulting(changes, key));
    return list;
  };
  const std::vector<std::pair<std::string, int>> chosen = {
      {twice, 0}, {gone, 772}, {renamed, 771}, {added, 0}};

  const auto [eachChanges, eachView] = OpenView(numbers);
  TStaticSet& eachRows = *eachView->GetData();
  for (const auto& [key, request] : chosen) {
    eachRows.GotoBookmark(mark(eachRows, key, request));
    ChooseChange(eachView, eachChanges, true);
  }
  eachRows.GotoBookmark(mark(eachRows, twice, 771));
  ChooseChange(eachView, eachChanges, false);

  const auto [changes, view] = OpenView(numbers);
  TStaticSet& rows = *view->GetData();
  std::vector<TRecordHandle> marks;
  for (const auto& [key, request] : chosen) marks.push_back(mark(rows, key, request));
  // A mark of no row (a bookmark taken where none was current) is passed over.
  marks.insert(marks.begin() + 1, TRecordHandle());
  const TRecordHandle current = mark(rows, renamed, 0);
  rows.SetFilter(kVisibleRowsFilter);
  rows.SetFiltered(true);
  ASSERT_TRUE(rows.BookmarkValid(current));
  rows.GotoBookmark(current);
  std::vector<size_t> steps;
  ChooseChanges(view, changes, marks, true, [&](size_t done) { steps.push_back(done); });
  EXPECT_EQ(steps, (std::vector<size_t>{1, 2, 3, 4}));
  EXPECT_TRUE(rows.Filtered());
  EXPECT_EQ(rows.GetBookmark(), current);
  ChooseChanges(view, changes, {mark(rows, twice, 771)}, false);

  const std::vector<std::string> each = state(eachChanges, eachView);
  EXPECT_EQ(state(changes, view), each);
  // What choosing each gave: request 772 alone on the record changed twice, the deletion, the
  // rename and the new record.
  EXPECT_NE(std::find(each.begin(), each.end(), twice + " 2: Наименование B -> C;"), each.end());
  EXPECT_NE(std::find(each.begin(), each.end(), gone + " 1: Наименование Удаляемый -> <null>;"),
            each.end());
  EXPECT_NE(std::find(each.begin(), each.end(), renamed + " 2: Наименование Б -> Г;"), each.end());
}

// The new records of an acceptance take their IDs in one call of the generator (not one a
// record), each its own, and the book stores them under those IDs; a chosen insertion of a
// record the book holds takes none.
TEST_F(RequestAdministrationTest, TheNewRecordsTakeTheirIDsInOneGeneratorCall) {
  using namespace Urequestadministration;
  AddRequests({796});
  AddCode("99600", "Был");
  std::vector<std::string> codes = {"99600"}, expected = {"99600 Был"};
  for (int i = 1; i <= 4; ++i) codes.push_back(std::to_string(99600 + i));
  for (const std::string& code : codes) {
    AddChange(796, Variant(1796), Quoted(code), csInserted, Variant("Новый " + code));
    AddFieldChange(796, Variant(1796), Quoted(code), "Код", Variant(code), csInserted);
    if (code != "99600") expected.push_back(code + " Новый " + code);
  }
  const auto [changes, view] = OpenView({Variant(796)});
  TStaticSet& rows = *view->GetData();
  rows.SetFiltered(false);
  std::vector<TRecordHandle> heads;
  for (rows.First(); !rows.Eof(); rows.Next())
    if (Text(rows, "ТипИзменений") == "1") heads.push_back(rows.GetBookmark());
  ChooseChanges(view, changes, heads, true);
  Ref<ILayer> book = OpenBook(changes);
  int generatorCalls = 0;
  Host->Database->SetStatementLog([&](const std::string& sql) {
    std::string upper = sql;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    if (upper.find("GEN_ID") != std::string::npos) ++generatorCalls;
  });
  try {
    Accept(book, false);
  } catch (...) {
    Host->Database->SetStatementLog(nullptr);
    throw;
  }
  Host->Database->SetStatementLog(nullptr);
  EXPECT_EQ(generatorCalls, 1);
  // "code ID" of the book's records of these codes.
  std::set<std::string> ids;
  TStaticSet& data = *book->GetData();
  for (data.First(); !data.Eof(); data.Next())
    if (Text(data, "Код").rfind("996", 0) == 0 && Text(data, "Код") != "99600") {
      EXPECT_FALSE(ValueOf(data, "ID").IsClear());
      ids.insert(Text(data, "ID"));
    }
  EXPECT_EQ(ids.size(), 4u);
  Save(book);
  EXPECT_EQ(StoredCodes(), expected);
  TSqlParams p;
  p.SetParam("B", LayerOf(kBook));
  Ref<TStaticSet> stored = Host->Database->OpenQuery(
      "select ID from LayerData where LayerRef = @B and STRFIELD00 starting with '996' and "
      "STRFIELD00 <> '99600'",
      p);
  std::set<std::string> storedIds;
  for (stored->First(); !stored->Eof(); stored->Next())
    storedIds.insert(VarToStr(stored->Fields(0)->Value()));
  EXPECT_EQ(storedIds, ids);
}

// The view, the choice of every record and the acceptance read the field changes of all the
// changes they handle at once: they select the book's data (LayerData) as often for twelve
// records of each kind (renamed, deleted, added) as for three, and the book then holds what the
// changes say. The book's save is not counted (its checks are its own).
TEST_F(RequestAdministrationTest, TheSelectsOfTheChoiceAndTheAcceptanceDoNotGrowWithTheChanges) {
  using namespace Urequestadministration;
  std::vector<std::string> expected;
  // Request `number` renames, deletes and adds `count` codes each (codes from `first` on):
  // answers the selects, and checks the book after its save.
  auto run = [&](int number, int count, int first) {
    AddRequests({number});
    const Variant account(1000 + number);
    for (int i = 0; i < count; ++i) {
      const std::string renamed = std::to_string(first + 3 * i),
                        deleted = std::to_string(first + 3 * i + 1),
                        added = std::to_string(first + 3 * i + 2);
      AddCode(renamed, "Было " + renamed);
      AddChange(number, account, Quoted(renamed), csModified, Variant("Стало " + renamed),
                Variant("Было " + renamed));
      AddCode(deleted, "Удаляемый " + deleted);
      AddChange(number, account, Quoted(deleted), csDeleted, Variant::Null(),
                Variant("Удаляемый " + deleted));
      AddChange(number, account, Quoted(added), csInserted, Variant("Новый " + added));
      AddFieldChange(number, account, Quoted(added), "Код", Variant(added), csInserted);
      expected.push_back(renamed + " Стало " + renamed);
      expected.push_back(added + " Новый " + added);
    }
    Ref<ILayer> headers = OpenHeaders(Variant(number));
    int selects = 0;
    struct TLogEnd {
      TQueryManager& Database;
      ~TLogEnd() { Database.SetStatementLog(nullptr); }
    } logEnd{*Host->Database};
    Host->Database->SetStatementLog([&](const std::string& sql) {
      std::string upper = sql;
      std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
      if (upper.find("SELECT") != std::string::npos && upper.find("LAYERDATA") != std::string::npos)
        ++selects;
    });
    Ref<ILayer> changes = Urequestadministration::AdministratorChanges(headers);
    Ref<ILayer> view = OpenAdministratorBook(kBook, changes);
    TStaticSet& rows = *view->GetData();
    rows.SetFiltered(false);
    std::vector<TRecordHandle> heads;
    for (rows.First(); !rows.Eof(); rows.Next())
      if (Text(rows, "ТипИзменений") == "1") heads.push_back(rows.GetBookmark());
    EXPECT_EQ(heads.size(), static_cast<size_t>(3 * count));
    for (TRecordHandle head : heads) {
      rows.SetFiltered(false);
      rows.GotoBookmark(head);
      ChooseChange(view, changes, true);
    }
    Ref<ILayer> book = OpenBook(changes);
    Accept(book, false);
    Host->Database->SetStatementLog(nullptr);
    Save(book);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(StoredCodes(), expected);
    return selects;
  };
  const int few = run(781, 3, 99100);
  const int many = run(782, 12, 99200);
  EXPECT_GT(few, 0);
  EXPECT_EQ(many, few);
}

// Ticking a record's head ticks the records below it: the departments' and the employees'
// heads follow, and the employee changed by both requests ends with the later name.
TEST_F(RequestAdministrationTest, TheChoiceReachesTheRecordsBelow) {
  using namespace Urequestadministration;
  // A stored change of a level's record, and of its "Имя" when given.
  auto change = [&](int number, const char* alias, const char* header, const char* key, int status,
                    int count, const char* name) {
    const Variant account(1000 + number), caption = header ? Variant(header) : Variant::Null();
    Builder->AddRow(LayerOf(kChangesAlias), {{"INTFIELD00", Variant(number)},
                                             {"FacialAccCls", account},
                                             {"STRFIELD00", Variant(alias)},
                                             {"STRFIELD01", Variant(key)},
                                             {"STRFIELD02", caption},
                                             {"INTFIELD01", Variant(status)},
                                             {"INTFIELD02", Variant(0)},
                                             {"INTFIELD03", Variant(count)}});
    if (name)
      Builder->AddRow(LayerOf(kFieldChangesAlias), {{"INTFIELD00", Variant(number)},
                                                    {"FacialAccCls", account},
                                                    {"STRFIELD00", Variant(alias)},
                                                    {"STRFIELD01", Variant(key)},
                                                    {"STRFIELD02", caption},
                                                    {"STRFIELD04", Variant("Имя")},
                                                    {"STRFIELD05", Variant(name)},
                                                    {"STRFIELD06", Variant("Сотрудник")},
                                                    {"INTFIELD01", Variant(csModified)}});
  };
  for (int number : {791, 792}) {
    Builder->AddRow(LayerOf(kHeaderAlias), {{"INTFIELD00", Variant(number)},
                                            {"FacialAccCls", Variant(1000 + number)},
                                            {"STRFIELD00", Variant(std::string(kTop))}});
    change(number, kTop, nullptr, "В1", csNone, 1, nullptr);
    change(number, kMiddle, "В1", "О1", csNone, 1, nullptr);
    change(number, kBottom, "В1;О1", "С1", csModified, 0, number == 791 ? "Первый" : "Второй");
  }
  Ref<ILayer> changes = Urequestadministration::AdministratorChanges(
      OpenHeaders(Variant::ArrayOf({Variant(791), Variant(792)})));
  Ref<ILayer> view = OpenAdministratorBook(kTop, changes);
  TStaticSet& rows = *view->GetData();
  ASSERT_TRUE(
      rows.Locate("NaturalKey;ТипИзменений", Variant::ArrayOf({Variant("В1"), Variant(1)})));
  ChooseChange(view, changes, true);
  EXPECT_EQ(Resulting(changes, "С1"), "2: Имя Сотрудник -> Второй;");
  // Every resulting change of the tree is chosen.
  TStaticSet& data = *changes->GetData();
  data.SetFiltered(false);
  std::vector<std::string> chosen;
  for (data.First(); !data.Eof(); data.Next())
    if (Text(data, "ТипИзменений") == "1")
      chosen.push_back(Text(data, "Алиас") + " " + Text(data, "НатуральныйКлюч") + " " +
                       Text(data, "Состояние"));
  std::sort(chosen.begin(), chosen.end());
  EXPECT_EQ(chosen,
            (std::vector<std::string>{std::string(kTop) + " В1 1", std::string(kMiddle) + " О1 1",
                                      std::string(kBottom) + " С1 1"}));
}

}  // namespace
