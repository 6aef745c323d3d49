// The keys stored in the requests' change records follow the budget-code book of the demo when
// the natural keys of its records change, over the system started as quillon starts it (a
// database of its own: the runs rewrite the stored changes of the book).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "handbooks/requests/HistoryKeys.h"
#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestModel.h"
#include "host/tests/StartedDemoHost.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"
#include "platform/sql/Database.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

using namespace Urequestmodel;

constexpr const char* kBook = "Демо.Справочник.КБК";
constexpr const char* kLines = "Демо.Справочник.КБК.Строки";
const std::string kSchools = "\"0702 0210100590 611\"";
const std::string kLibraries = "\"0801 0810100590 611\"";
const std::string kRoads = "\"0409 1210100010 244\"";

//! One stored change as the test compares it: request, alias, key, header key, and the keys and
//! names of its field changes.
struct TStored {
  std::string Key, HeaderKey;
  std::vector<std::string> FieldKeys, FieldNames;
  bool operator==(const TStored&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TStored& s) {
  out << "{" << s.Key << " | " << s.HeaderKey << " |";
  for (size_t i = 0; i < s.FieldKeys.size(); ++i)
    out << " " << s.FieldNames[i] << "@" << s.FieldKeys[i];
  return out << "}";
}

class HistoryKeysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Uhostsession::THost& host = StartedDemoHost();
    TMetadataBuilder builder(*host.Database);
    const int changes = builder.LayerIdOf(kChangesAlias),
              fields = builder.LayerIdOf(kFieldChangesAlias);
    auto change = [&](int number, const std::string& alias, const std::string& key,
                      const std::string& headerAlias, const std::string& headerKey, int status,
                      const std::vector<std::pair<std::string, std::string>>& values) {
      builder.AddRow(changes,
                     {{"INTFIELD00", Variant(number)},
                      {"STRFIELD00", Variant(alias)},
                      {"STRFIELD01", Variant(key)},
                      {"STRFIELD02", headerKey.empty() ? Variant::Null() : Variant(headerKey)},
                      {"STRFIELD03", headerAlias.empty() ? Variant::Null() : Variant(headerAlias)},
                      {"INTFIELD01", Variant(status)},
                      {"INTFIELD02", Variant(0)},
                      {"INTFIELD03", Variant(0)}});
      for (const auto& [name, value] : values)
        builder.AddRow(fields,
                       {{"INTFIELD00", Variant(number)},
                        {"STRFIELD00", Variant(alias)},
                        {"STRFIELD01", Variant(key)},
                        {"STRFIELD02", headerKey.empty() ? Variant::Null() : Variant(headerKey)},
                        {"STRFIELD04", Variant(name)},
                        {"STRFIELD05", Variant(value)},
                        {"INTFIELD01", Variant(status)}});
    };
    // A modification of the schools' code with a changed line of its detail; a modification of
    // the libraries' code; a pending insertion keyed as its code computes; a pending deletion of
    // the roads' code with a deleted and a modified line below it; a pending insertion whose key
    // cannot be computed.
    change(201, kBook, kSchools, "", "", csModified, {{"Наименование", "Школы"}});
    change(201, kLines, "\"1\"", kBook, kSchools, csModified, {{"Сумма", "5"}});
    change(202, kBook, kLibraries, "", "", csModified, {{"Наименование", "Библиотеки"}});
    change(203, kBook, "\"0555 0000000000 000\"", "", "", csInserted,
           {{"Код", "0555 0000000000 000"}, {"Наименование", "Новый"}});
    change(204, kBook, kRoads, "", "", csDeleted, {{"Наименование", ""}});
    change(204, kLines, "\"1\"", kBook, kRoads, csDeleted, {{"Сумма", ""}});
    change(204, kLines, "\"2\"", kBook, kRoads, csModified, {{"Сумма", "7"}});
    change(205, kBook, "\"0666 0000000000 000\"", "", "", csInserted,
           {{"Код", "0666 0000000000 000"}, {"ID", "не число"}});
  }

  //! The stored changes of the requests numbered first to last, by (request, alias, key order).
  static std::map<std::tuple<int, std::string, std::string>, TStored> Stored(int first = 201,
                                                                             int last = 205) {
    std::vector<TNCIRequestID> requests;
    for (int n = first; n <= last; ++n) requests.emplace_back(Variant::Null(), n);
    Ref<ILayer> fields, changes;
    Urequestloading::LoadRequestsChanges(requests, Urequestloading::ltBoth, nullptr, fields,
                                         changes);
    Urequestloading::CopyHeaderIDs(changes, fields);
    std::map<std::tuple<int, std::string, std::string>, TStored> stored;
    TStaticSet& rows = *changes->GetData();
    TStaticSet& fieldRows = *fields->GetData();
    for (rows.First(); !rows.Eof(); rows.Next()) {
      TStored s{TextOf(rows, "НатуральныйКлюч"), TextOf(rows, "НатуральныйКлючЗаголовка"), {}, {}};
      for (fieldRows.First(); !fieldRows.Eof(); fieldRows.Next())
        if (IntOf(fieldRows, "IDзаголовка", -1) == IntOf(rows, "ID")) {
          s.FieldKeys.push_back(TextOf(fieldRows, "НатуральныйКлюч"));
          s.FieldNames.push_back(TextOf(fieldRows, "ИмяПоля"));
        }
      // Keyed by the request, the alias and the original line: the rows' own order.
      stored[{IntOf(rows, "НомерЗаявки"), TextOf(rows, "Алиас"),
              std::to_string(IntOf(rows, "ID"))}] = s;
    }
    return stored;
  }

  //! The book with the keys of its records changed in memory (old key → new key).
  //! With `preset`, the keys are first set so and taken as the records' unchanged state.
  static Ref<ILayer> Rekeyed(const std::map<std::string, std::string>& keys,
                             const std::map<std::string, std::string>& preset = {}) {
    Ref<ILayer> book = StartedDemoHost().Manager->CreateLayer(Variant(std::string(kBook)));
    dynamic_cast<TLayer*>(book.get())->Open();
    TStaticSet& data = *book->GetData();
    if (!preset.empty()) {
      Edit(data, preset);
      data.CommitUpdates();
    }
    Edit(data, keys);
    return book;
  }

  static void Edit(TStaticSet& data, const std::map<std::string, std::string>& keys) {
    std::vector<std::pair<TRecordHandle, std::string>> edits;
    for (data.First(); !data.Eof(); data.Next())
      if (auto it = keys.find(data.FieldByName("NaturalKey")->AsString()); it != keys.end())
        edits.emplace_back(data.GetBookmark(), it->second);
    for (const auto& [handle, key] : edits) {
      data.GotoBookmark(handle);
      data.Edit();
      data.FieldByName("NaturalKey")->SetAsString(key);
      data.Post();
    }
  }

  static Uhistorykeys::TKeyUpdate Update(const Ref<ILayer>& book) {
    return Uhistorykeys::UpdateNaturalKeys(book);
  }

  static std::vector<TStored> Of(int request) {
    std::vector<TStored> list;
    for (const auto& [key, stored] : Stored())
      if (std::get<0>(key) == request) list.push_back(stored);
    return list;
  }
};

// Two records exchange their keys: each change follows its record, the detail change under the
// schools' code gets the new header key, the field changes follow and keep their plain names;
// the pending insertion keyed as its code computes is left as it is, and the one whose key
// cannot be computed is reported.
TEST_F(HistoryKeysTest, ChangesFollowTheirRecordsWhenKeysAreExchanged) {
  const auto before = Stored();
  const Uhistorykeys::TKeyUpdate result =
      Update(Rekeyed({{kSchools, kLibraries}, {kLibraries, kSchools}}));
  EXPECT_TRUE(result.Exchanged);
  // The two changes of requests 201 and 202, and the demo's three changes of the two codes
  // (request 1 renames the schools' code, request 2 both).
  EXPECT_EQ(result.Rewritten, 5);
  ASSERT_EQ(result.Skipped.size(), 1u);
  EXPECT_EQ(result.Skipped[0].rfind("\"0666 0000000000 000\": ", 0), 0u) << result.Skipped[0];

  EXPECT_EQ(Of(201), (std::vector<TStored>{{kLibraries, "", {kLibraries}, {"Наименование"}},
                                           {"\"1\"", kLibraries, {"\"1\""}, {"Сумма"}}}));
  EXPECT_EQ(Of(202), (std::vector<TStored>{{kSchools, "", {kSchools}, {"Наименование"}}}));
  for (int untouched : {203, 204, 205})
    for (const auto& [key, stored] : before)
      if (std::get<0>(key) == untouched) EXPECT_EQ(Stored().at(key), stored) << untouched;

  // And back again: the stored keys are what they were.
  EXPECT_EQ(Update(Rekeyed({{kSchools, kLibraries}, {kLibraries, kSchools}})).Rewritten, 5);
  EXPECT_EQ(Stored(), before);
}

// Below a deleted record only the deleted lines follow it.
TEST_F(HistoryKeysTest, BelowADeletionOnlyDeletedLinesFollow) {
  const std::string renamed = "\"0409 1210100010 245\"";
  const Uhistorykeys::TKeyUpdate result = Update(Rekeyed({{kRoads, renamed}}));
  EXPECT_EQ(result.Rewritten, 1);
  EXPECT_FALSE(result.Exchanged);
  const std::vector<TStored> stored = Of(204);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0], (TStored{renamed, "", {renamed}, {"Наименование"}}));
  EXPECT_EQ(stored[1], (TStored{"\"1\"", renamed, {"\"1\""}, {"Сумма"}}));
  EXPECT_EQ(stored[2], (TStored{"\"2\"", kRoads, {"\"2\""}, {"Сумма"}}));
  Update(Rekeyed({{renamed, kRoads}}, {{kRoads, renamed}}));
  // The deleted line came back under the old key; the modified one never left it.
  EXPECT_EQ(Of(204)[1].HeaderKey, kRoads);
}

// A failure between the two writes of an exchange leaves the stored requests as they were: both
// writes and the changes' own are one unit of work.
TEST_F(HistoryKeysTest, AFailureBetweenTheTwoWritesLeavesTheRequestsAsTheyWere) {
  Uhostsession::THost& host = StartedDemoHost();
  host.Database->ExecQuery("create exception E_KEYS_TEST 'injected between the two writes'");
  host.Database->ExecQuery(
      "create trigger T_KEYS_TEST for LayerData before update as begin "
      "if (old.STRFIELD04 starting with '<!--DUMMYFIELD-->' and "
      "not (new.STRFIELD04 starting with '<!--DUMMYFIELD-->')) then exception E_KEYS_TEST; end");
  const auto before = Stored();
  EXPECT_ANY_THROW(Update(Rekeyed({{kSchools, kLibraries}, {kLibraries, kSchools}})));
  host.Database->ExecQuery("drop trigger T_KEYS_TEST");
  host.Database->ExecQuery("drop exception E_KEYS_TEST");
  EXPECT_EQ(Stored(), before);
}

// A book whose description names no natural-key fields (the demo's sections): its records' keys
// are empty, and so are those of the changes its requests record. A record recoded in memory, a
// change of it and a pending insertion leave the stored requests as they were.
TEST_F(HistoryKeysTest, ABookWithoutKeyFieldsLeavesItsChangesAsTheyWere) {
  constexpr const char* kSections = "Демо.Справочник.Разделы";
  Uhostsession::THost& host = StartedDemoHost();
  TMetadataBuilder builder(*host.Database);
  const int changes = builder.LayerIdOf(kChangesAlias),
            fields = builder.LayerIdOf(kFieldChangesAlias);
  for (const auto& [status, name, value] :
       {std::tuple{csModified, "Name", "Дорожное хозяйство и транспорт"},
        std::tuple{csInserted, "Код", "0410"}}) {
    builder.AddRow(changes, {{"INTFIELD00", Variant(250)},
                             {"STRFIELD00", Variant(kSections)},
                             {"STRFIELD01", Variant("")},
                             {"INTFIELD01", Variant(int(status))},
                             {"INTFIELD02", Variant(0)},
                             {"INTFIELD03", Variant(0)}});
    builder.AddRow(fields, {{"INTFIELD00", Variant(250)},
                            {"STRFIELD00", Variant(kSections)},
                            {"STRFIELD01", Variant("")},
                            {"STRFIELD04", Variant(name)},
                            {"STRFIELD05", Variant(value)},
                            {"INTFIELD01", Variant(int(status))}});
  }
  Ref<ILayer> book = host.Manager->CreateLayer(Variant(std::string(kSections)));
  dynamic_cast<TLayer&>(*book).Open();
  TStaticSet& data = *book->GetData();
  ASSERT_FALSE(book->GetDescription()->IsDefineNaturalKey());
  for (data.First(); !data.Eof(); data.Next())
    EXPECT_EQ(data.FieldByName("NaturalKey")->AsString(), "") << TextOf(data, "Код");
  ASSERT_TRUE(data.Locate("Код", Variant("0409")));
  data.Edit();
  data.FieldByName("Код")->SetAsString("0408");
  data.Post();

  const auto before = Stored(250, 250);
  ASSERT_EQ(before.size(), 2u);
  const Uhistorykeys::TKeyUpdate result = Update(book);
  EXPECT_EQ(result.Rewritten, 0);
  EXPECT_FALSE(result.Exchanged);
  EXPECT_TRUE(result.Skipped.empty()) << ::testing::PrintToString(result.Skipped);
  EXPECT_EQ(Stored(250, 250), before);
}

// The controller registered at start-up: the required layer, and the skipped changes returned.
TEST_F(HistoryKeysTest, TheControllerReportsSkippedChanges) {
  Ref<IController> controller =
      Ucontrollersitf::CreateController(Uhistorykeys::TNCIUpdateNaturalKey::RegisteredName);
  EXPECT_ANY_THROW(controller->Perform(TParamValues::Create({})));
  Ref<IParamValues> params = TParamValues::Create({{"Слой", Ref<IInterface>(Rekeyed({}))}});
  controller->Perform(params);
  EXPECT_EQ(params->Get_AsString("Пропущено").rfind("\"0666 0000000000 000\": ", 0), 0u);
}

// A multi-budget book holding one code in budgets 5 and 6, the one of budget 6 (the current
// budget) recoded: the stored change of that code follows the record of the book's own budget,
// not the first record of the code.
TEST_F(HistoryKeysTest, InAMultiBudgetBookTheChangeFollowsTheRecordOfItsBudget) {
  constexpr const char* kCodes = "Тест.Бюджеты.Коды";
  Uhostsession::THost& host = StartedDemoHost();
  TMetadataBuilder builder(*host.Database);
  const int codes = builder.AddLayer(kCodes, "Коды бюджетов");
  TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
  code.NaturalKey = 1;
  builder.AddField(codes, code);
  TSqlParams multiBudget;
  multiBudget.SetParam("id", Variant(codes));
  host.Database->ExecQuery("update Layers set IsMultiBudget = 1 where ID = @id", multiBudget);
  for (int budget : {5, 6})
    builder.AddRow(codes, {{"STRFIELD00", Variant("К1")},
                           {"BudgetRef", Variant(budget)},
                           {"NaturalKey", Variant("К1")}});
  builder.AddRow(builder.LayerIdOf(kChangesAlias), {{"INTFIELD00", Variant(240)},
                                                    {"STRFIELD00", Variant(kCodes)},
                                                    {"STRFIELD01", Variant("К1")},
                                                    {"INTFIELD01", Variant(int(csModified))},
                                                    {"INTFIELD02", Variant(0)},
                                                    {"INTFIELD03", Variant(0)}});
  // The current budget is 6 for this case only.
  struct TCurrentBudget {
    std::string Previous = Uglobalvars::SystemProperties()->Get("Платформа.ТекущийБюджет", "");
    TCurrentBudget() { Uglobalvars::SystemProperties()->Set("Платформа.ТекущийБюджет", "6"); }
    ~TCurrentBudget() { Uglobalvars::SystemProperties()->Set("Платформа.ТекущийБюджет", Previous); }
  } current;
  Ref<ILayer> book = host.Manager->CreateLayer(Variant(std::string(kCodes)));
  dynamic_cast<TLayer&>(*book).Open();
  TStaticSet& data = *book->GetData();
  ASSERT_EQ(data.RecordCount(), 2);
  // The first record of the code is the other budget's: a look-up by the key alone finds it.
  ASSERT_TRUE(data.Locate("NaturalKey", Variant("К1")));
  ASSERT_EQ(IntOf(data, "BudgetRef"), 5);
  ASSERT_TRUE(data.Locate("BudgetRef", Variant(6)));
  data.Edit();
  data.FieldByName("NaturalKey")->SetAsString("К2");
  data.Post();
  const Uhistorykeys::TKeyUpdate result = Update(book);
  EXPECT_EQ(result.Rewritten, 1);
  Ref<ILayer> fields, changes;
  Urequestloading::LoadRequestsChanges({TNCIRequestID(Variant::Null(), 240)},
                                       Urequestloading::ltChanges, nullptr, fields, changes);
  ASSERT_EQ(changes->GetData()->RecordCount(), 1);
  changes->GetData()->First();
  EXPECT_EQ(TextOf(*changes->GetData(), "НатуральныйКлюч"), "К2");
  dynamic_cast<TLayer&>(*book).Cancel();
}

// The caption context and version of stored changes filled from the records they change: a book
// of services whose records stand under an office (the office's code and year are their
// context), one modified service in each of requests 220 and 221, stored without context or
// version, as changes of older releases were. Each run writes only what it is asked for, only
// for the requests of the headers it is given, and a second run finds nothing left to write.
TEST_F(HistoryKeysTest, StoredChangesTakeTheCaptionContextAndVersionOfTheirRecords) {
  constexpr const char* kOffices = "Тест.Контекст.Управления";
  constexpr const char* kServices = "Тест.Контекст.Службы";
  Uhostsession::THost& host = StartedDemoHost();
  TMetadataBuilder builder(*host.Database);
  const int offices = builder.AddLayer(kOffices, "Управления");
  const int services = builder.AddLayer(kServices, "Службы");
  TFieldSpec officeCode = FieldSpec("Код", "STRFIELD00", 3, 1);
  officeCode.NaturalKey = 1;
  builder.AddField(offices, officeCode);
  TFieldSpec officeYear = FieldSpec("Год", "STRFIELD01", 3, 1);
  officeYear.NaturalKey = 2;
  builder.AddField(offices, officeYear);
  TFieldSpec owner = FieldSpec("Управление", "INTFIELD00", 13, 1);
  owner.ClsName = kOffices;
  owner.AggregationType = 3;
  const int ownerField = builder.AddField(services, owner);
  TFieldSpec serviceCode = FieldSpec("Код", "STRFIELD00", 3, 1);
  serviceCode.NaturalKey = 1;
  builder.AddField(services, serviceCode);
  builder.AddField(services, FieldSpec("Наименование", "STRFIELD01", 3, 2));
  for (const auto& [name, column, linked] : {std::tuple{"КодУправления", "STRFIELD02", "Код"},
                                             std::tuple{"ГодУправления", "STRFIELD03", "Год"}}) {
    TFieldSpec copied = FieldSpec(name, column, 3, 1);
    copied.LinkedField = ownerField;
    copied.LinkedName = linked;
    builder.AddField(services, copied);
  }
  const int office = builder.AddRow(offices, {{"STRFIELD00", Variant("У1")},
                                              {"STRFIELD01", Variant("2024")},
                                              {"NaturalKey", Variant("У1,2024")}});
  builder.AddRow(services, {{"INTFIELD00", Variant(office)},
                            {"STRFIELD00", Variant("С7")},
                            {"STRFIELD01", Variant("Служба")},
                            {"STRFIELD02", Variant("У1")},
                            {"STRFIELD03", Variant("2024")},
                            {"LayerVersion", Variant(3)},
                            {"NaturalKey", Variant("С7")}});
  const int headerLayer = builder.LayerIdOf(kHeaderAlias);
  const int changes = builder.LayerIdOf(kChangesAlias);
  const int fields = builder.LayerIdOf(kFieldChangesAlias);
  for (int number : {220, 221}) {
    builder.AddRow(headerLayer, {{"INTFIELD00", Variant(number)},
                                 {"STRFIELD00", Variant(std::string(kServices))},
                                 {"NaturalKey", Variant(std::to_string(number))}});
    builder.AddRow(changes, {{"INTFIELD00", Variant(number)},
                             {"STRFIELD00", Variant(std::string(kServices))},
                             {"STRFIELD01", Variant("С7")},
                             {"INTFIELD01", Variant(int(csModified))},
                             {"INTFIELD02", Variant(0)},
                             {"INTFIELD03", Variant(0)}});
    builder.AddRow(fields, {{"INTFIELD00", Variant(number)},
                            {"STRFIELD00", Variant(std::string(kServices))},
                            {"STRFIELD01", Variant("С7")},
                            {"STRFIELD04", Variant("Наименование")},
                            {"STRFIELD05", Variant("Служба " + std::to_string(number))},
                            {"STRFIELD06", Variant("Служба")},
                            {"INTFIELD01", Variant(int(csModified))}});
  }
  // The stored context and version of a request's change and of its field change.
  struct TFilled {
    std::string Context, FieldContext;
    int Version = 0, FieldVersion = 0;
    bool operator==(const TFilled&) const = default;
  };
  auto stored = [](int number) {
    Ref<ILayer> fieldRows, changeRows;
    Urequestloading::LoadRequestsChanges({TNCIRequestID(Variant::Null(), number)},
                                         Urequestloading::ltBoth, nullptr, fieldRows, changeRows);
    TStaticSet& change = *changeRows->GetData();
    TStaticSet& field = *fieldRows->GetData();
    EXPECT_EQ(change.RecordCount(), 1);
    EXPECT_EQ(field.RecordCount(), 1);
    change.First();
    field.First();
    return TFilled{TextOf(change, "КонтекстЗаголовка"), TextOf(field, "КонтекстЗаголовка"),
                   IntOf(change, "LayerVersion"), IntOf(field, "LayerVersion")};
  };
  auto headers = [&](int number) {
    Ref<ILayer> layer = host.Manager->CreateLayer(Variant(std::string(kHeaderAlias)));
    Ref<IVariables> context = CoVariables::Create();
    context->SetValue("$Layer.НомерЗаявки", Variant(number));
    dynamic_cast<TLayer&>(*layer).Open(Ref<IInterface>(context), false);
    EXPECT_EQ(layer->GetData()->RecordCount(), 1);
    return layer;
  };
  const TFilled empty{};
  const TFilled contextOnly{"У1,2024", "У1,2024", 0, 0};
  const TFilled both{"У1,2024", "У1,2024", 3, 3};

  // Asked for neither: nothing is written.
  Uhistorykeys::TCaptionContextFill fill =
      Uhistorykeys::FillCaptionContextAndVersion(headers(220), false, false);
  EXPECT_EQ(fill.Changes, 0);
  EXPECT_EQ(stored(220), empty);

  // The registered controller with "Версия" false and the context by default: the contexts of
  // request 220 only.
  Ref<IController> controller =
      Ucontrollersitf::CreateController(Uhistorykeys::TNCIUpdate20140909::RegisteredName);
  controller->Perform(
      TParamValues::Create({{"Слой", Ref<IInterface>(headers(220))}, {"Версия", Variant(false)}}));
  EXPECT_EQ(stored(220), contextOnly);
  EXPECT_EQ(stored(221), empty);

  // The versions too, for request 221; then nothing is left to write for either.
  fill = Uhistorykeys::FillCaptionContextAndVersion(headers(221), true, true);
  EXPECT_EQ(fill.Changes, 1);
  EXPECT_EQ(fill.FieldChanges, 1);
  EXPECT_EQ(stored(221), both);
  EXPECT_EQ(stored(220), contextOnly);
  for (int number : {220, 221})
    EXPECT_EQ(Uhistorykeys::FillCaptionContextAndVersion(headers(number), false, true).Changes, 0)
        << number;
}

}  // namespace
