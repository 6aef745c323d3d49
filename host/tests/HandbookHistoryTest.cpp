// A reference book as it was, over the demo metadata and the system started as quillon starts
// it: the budget-code book opened with "$NSI.History" = 1 in its context, so that the layer
// runtime sets it up for history and the passes run after its data opens. Three accepted
// requests and one pending request stand against the book; the shown rows and their marks are
// compared with what the requests say, case by case.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "controllers/ObjectCache.h"
#include "handbooks/requests/HandbookHistory.h"
#include "host/tests/StartedDemoHost.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "params/ParamsPanelDefs.h"
#include "params/ParamsPanelModel.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/dataset/DateUtils.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"
#include "platform/sql/Database.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "workflow/EntityBasedLockSchema.h"
#include "workflow/LockRule.h"

namespace {

using namespace Uhandbookhistory;

// This alias comes with the demo metadata, while the Тест.История layers named below are added by
// the tests themselves. The aliases are stored in the request rows as well, and some appear inside
// expected warning texts, so a renamed alias must be changed in those texts too.
constexpr const char* kBook = "Демо.Справочник.КБК";
// The controller name under which the tests register TShownWarnings. A warning raised by a history
// pass reaches the recorder through this name, so a different name here would leave Texts empty
// and fail the counts.
constexpr const char* kWarningName = "Платформа.Подсказки.ПоказатьПредупреждение";
constexpr const char* kDepartments = "Тест.История.Ведомства";
constexpr const char* kSections = "Тест.История.Отделы";
constexpr const char* kOffices = "Тест.История.Управления";
constexpr const char* kServices = "Тест.История.Службы";
constexpr const char* kBranches = "Тест.История.Отрасли";
constexpr const char* kSubBranches = "Тест.История.Подотрасли";

// The demo book keeps its natural key in double quotes, so both the change rows and a Locate on
// the book need the quoted form: 0801 0810100590 611 becomes "0801 0810100590 611" with the quotes
// as part of the value. Show strips them again. The layers added by the tests use bare keys and do
// not go through here.
std::string Key(const std::string& code) {
  return "\"" + code + "\"";
}

//! Records the warnings shown while it is registered.
class TShownWarnings : public TInterfacedObject, public virtual IController {
 public:
  // Reads both parameters of one warning and appends them in step, so Texts[i] and Times[i] belong
  // to the same warning until one of the vectors is sorted on its own.
  void Perform(const Ref<IParamValues>& params) override {
    Texts.push_back(params->Get_AsString("Текст"));
    Times.push_back(params->Get_Value("Время").AsInteger());
  }
  std::vector<std::string> Texts;
  std::vector<int> Times;
};

//! One row as shown: its name and mark.
struct TShown {
  // Map values are compared on both fields, so a record that has the right name but the wrong mark
  // fails a case just as a wrong name does.
  std::string Name;
  // The expectations use 0 for an unmarked row, 1 for a deleted record brought back, 2 for a
  // modification taken back, applied or merely marked, 3 for an insertion that stays shown, and 6
  // for a record the book did not hold. Show also gives 0 when the mark field is absent or null.
  int Mark = 0;
  bool operator==(const TShown&) const = default;
};
// Lets gtest print a row readably when two maps differ. It has to stay in the namespace of TShown,
// because gtest finds it through argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const TShown& row) {
  return out << "{" << row.Name << ", " << row.Mark << "}";
}

// The tests share one demo host and its database. The rows below are added once, before the first
// test, and nothing here removes them, so a test that needs more data adds layers with aliases of
// their own and unused request numbers, as 110 and 111 do. A new row against the budget-code book
// would change what every test that compares the whole book expects.
class HandbookHistoryTest : public ::testing::Test {
 protected:
  // Builds the stored state and the requests side by side. The layers hold the values after the
  // accepted requests, and the change rows hold what is needed to go back from there. A request is
  // therefore written so that its new values agree with the stored rows, except where a case needs
  // a change that was never applied.
  static void SetUpTestSuite() {
    Uhostsession::THost& host = StartedDemoHost();
    TMetadataBuilder builder(*host.Database);
    // A request takes two layers: one row here for each changed record, and rows in the field
    // layer for its changed fields. The two are tied by repeating the request number, the account,
    // the book alias and the record key, so both sets must be written with identical values.
    const int changes = builder.LayerIdOf(Urequestmodel::kChangesAlias);
    const int fields = builder.LayerIdOf(Urequestmodel::kFieldChangesAlias);
    // A change of one record's "Наименование" (and, for a record a request brings back or
    // adds, its "Код"); `accepted` 0 for a pending request; `chosen` the administrator's choice.
    auto change = [&](int number, const Variant& account, const std::string& code, int status,
                      const Variant& name, const Variant& oldName, int accepted, int chosen) {
      // INTFIELD01 holds the status and INTFIELD02 the choice. The acceptance date is a number in
      // year, month, day order, so 20240110 is 10 January 2024. Passing 0 stores null instead, and
      // that null is what makes the request pending.
      builder.AddRow(changes, {{"INTFIELD00", Variant(number)},
                               {"FacialAccCls", account},
                               {"STRFIELD00", Variant(std::string(kBook))},
                               {"STRFIELD01", Variant(Key(code))},
                               {"INTFIELD01", Variant(status)},
                               {"INTFIELD02", Variant(chosen)},
                               {"INTFIELD03", Variant(0)},
                               {"AcceptDate", accepted ? Variant(accepted) : Variant::Null()}});
      // STRFIELD05 carries the value after the change and STRFIELD06 the one before it. Taking an
      // accepted request back shows the old value, and applying a pending one shows the new value,
      // so each case depends on one of the two columns.
      auto field = [&](const char* fieldName, const Variant& value, const Variant& old) {
        builder.AddRow(fields, {{"INTFIELD00", Variant(number)},
                                {"FacialAccCls", account},
                                {"STRFIELD00", Variant(std::string(kBook))},
                                {"STRFIELD01", Variant(Key(code))},
                                {"STRFIELD04", Variant(std::string(fieldName))},
                                {"STRFIELD05", value},
                                {"STRFIELD06", old},
                                {"INTFIELD01", Variant(status)}});
      };
      field("Наименование", name, oldName);
      // A deleted record is no longer in the book, so its code has to come from the request as
      // well. This extra row gives the old code with a null new one. Inserted and modified records
      // get no such row here.
      if (status == Urequestmodel::csDeleted) field("Код", Variant::Null(), Variant(code));
    };
    const Variant none = Variant::Null();
    // Accepted on 10, 20 and 30 January 2024; 0801 renamed twice.
    change(101, none, "0801 0810100590 611", 2, Variant("Библиотеки 2024"),
           Variant("Библиотеки 2023"), 20240110, 1);
    change(102, none, "0801 0810100590 611", 2, Variant("Субсидии библиотекам"),
           Variant("Библиотеки 2024"), 20240120, 1);
    // The new name equals the stored one, and the old name is null because the record did not
    // exist before. Seen from 1 January the row disappears, or stays with mark 3 when inserted
    // records are kept.
    change(102, none, "0113 0110100190 244", 3, Variant("Закупка оргтехники"), none, 20240120, 1);
    // The stored book has no 0500 row, which is why Stored does not list it. When the deletion is
    // taken back, the row is built from the old name here and the old code added by the lambda.
    change(103, none, "0500 0000000000 000", 1, none, Variant("Жилищное хозяйство"), 20240130, 1);
    change(103, none, "0702 0210100590 611", 2, Variant("Субсидии школам на выполнение задания"),
           Variant("Школы"), 20240130, 1);
    // A change of an accepted request that the administrator did not choose: never applied, so
    // never taken back.
    change(103, none, "0409 1210100010 244", 2, Variant("Не выбрано"),
           Variant("Ремонт дорог местного значения"), 20240130, 0);
    // Pending: a modification of a record the book does not hold; two requests numbered 115,
    // one of the facial account 7 and one without account.
    change(104, none, "7777 7777777777 777", 2, Variant("Новая запись"), none, 0, 0);
    // Number 115 is used twice on purpose, against different records. A request is identified by
    // account and number together, so a lookup by number alone would apply both changes and fail
    // the cases that ask for one.
    change(115, Variant(7), "0409 1210100010 244", 2, Variant("Дороги счёта 7"),
           Variant("Ремонт дорог местного значения"), 0, 0);
    change(115, none, "0113 0110100190 244", 2, Variant("Оргтехника без счёта"),
           Variant("Закупка оргтехники"), 0, 0);

    // A book of departments with its detail of sections (linked by the owner's ID). Request 106,
    // accepted on 30 January 2024, renamed a section of each department and inserted the
    // second department.
    const int departments = builder.AddLayer(kDepartments, "Ведомства");
    // The sections are linked by the owner's row ID rather than by a key value, so a department
    // keeps its sections whatever happens to its code. The branches further down use the opposite
    // arrangement.
    const int sections = builder.AddLayer(kSections, "Отделы");
    for (int layer : {departments, sections}) {
      // The owner field exists in the sections alone; the code and name fields after it are the
      // same for both layers, which is why one loop can add them.
      if (layer == sections) builder.AddField(layer, FieldSpec("Владелец", "INTFIELD00", 1, 1));
      TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
      // The number is the position of the field within the natural key. With a single key field
      // the key is the bare code, and with two or more the parts are joined by commas in this
      // order, as in У1,2024.
      code.NaturalKey = 1;
      builder.AddField(layer, code);
      builder.AddField(layer, FieldSpec("Наименование", "STRFIELD01", 3, 2));
    }
    // In the link text the detail's field stands on the left and the header's on the right, so
    // Владелец=ID selects the sections whose owner is the current department.
    builder.AddDetailField(departments, "Отделы", kSections, "Владелец=ID", 2);
    for (const auto& [code, section] : {std::pair{"В1", "О1"}, std::pair{"В2", "О2"}}) {
      // AddRow returns the ID of the new row, which the section row below stores as its owner. The
      // department must therefore be added first.
      const int owner = builder.AddRow(departments, {{"STRFIELD00", Variant(code)},
                                                     {"STRFIELD01", Variant("Ведомство")},
                                                     {"NaturalKey", Variant(code)}});
      builder.AddRow(sections, {{"INTFIELD00", Variant(owner)},
                                {"STRFIELD00", Variant(section)},
                                {"STRFIELD01", Variant("Отдел")},
                                {"NaturalKey", Variant(section)}});
    }
    // Writes a change and its one field row at either level. A null headerKey means a record of
    // the top layer, and both header columns stay null. Otherwise the row names the header's key
    // and the header's alias, which places the record under its header. A null oldName stands for
    // a value that did not exist before.
    auto levelChange = [&](const char* alias, const char* key, const char* headerKey, int status,
                           const char* name, const char* oldName) {
      builder.AddRow(changes,
                     {{"INTFIELD00", Variant(106)},
                      {"STRFIELD00", Variant(std::string(alias))},
                      {"STRFIELD01", Variant(std::string(key))},
                      {"STRFIELD02", headerKey ? Variant(std::string(headerKey)) : none},
                      {"STRFIELD03", headerKey ? Variant(std::string(kDepartments)) : none},
                      {"INTFIELD01", Variant(status)},
                      {"INTFIELD02", Variant(1)},
                      {"INTFIELD03", Variant(0)},
                      {"AcceptDate", Variant(20240130)}});
      builder.AddRow(fields, {{"INTFIELD00", Variant(106)},
                              {"STRFIELD00", Variant(std::string(alias))},
                              {"STRFIELD01", Variant(std::string(key))},
                              {"STRFIELD02", headerKey ? Variant(std::string(headerKey)) : none},
                              {"STRFIELD04", Variant(std::string("Наименование"))},
                              {"STRFIELD05", Variant(std::string(name))},
                              {"STRFIELD06", oldName ? Variant(std::string(oldName)) : none},
                              {"INTFIELD01", Variant(status)}});
    };
    // Inserting В2 gives it a mark of its own, while В1 has no change recorded and can get a mark
    // from its section alone. The two departments thus cover both outcomes of marking a header.
    levelChange(kDepartments, "В2", nullptr, Urequestmodel::csInserted, "Ведомство", nullptr);
    levelChange(kSections, "О1", "В1", Urequestmodel::csModified, "Отдел", "Отдел раньше");
    levelChange(kSections, "О2", "В2", Urequestmodel::csModified, "Отдел", "Отдел раньше");

    // Offices keyed by code and year, and their services, which show the office's key in two
    // fields linked to the link with their office ("Управление", aggregation 3). Service С1
    // stands under both offices. Request 108 (accepted on 30 January 2024) renamed С1 under
    // У2 (recorded with the change of У2 its own), under У3 (no change of the office recorded)
    // and under an office whose recorded key lacks its year.
    const int offices = builder.AddLayer(kOffices, "Управления");
    const int services = builder.AddLayer(kServices, "Службы");
    TFieldSpec officeCode = FieldSpec("Код", "STRFIELD00", 3, 1);
    // Code and year together make the office's key, so У1 is stored as У1,2024. The two parts are
    // needed to tell a complete recorded key from one that lacks its tail.
    officeCode.NaturalKey = 1;
    builder.AddField(offices, officeCode);
    TFieldSpec officeYear = FieldSpec("Год", "STRFIELD01", 3, 1);
    officeYear.NaturalKey = 2;
    builder.AddField(offices, officeYear);
    TFieldSpec owner = FieldSpec("Управление", "INTFIELD00", 13, 1);
    owner.ClsName = kOffices;
    owner.AggregationType = 3;
    // The ID of the link field is kept because the copied fields below refer to it through
    // LinkedField. The link must therefore be added before them.
    const int ownerField = builder.AddField(services, owner);
    TFieldSpec serviceCode = FieldSpec("Код", "STRFIELD00", 3, 1);
    serviceCode.NaturalKey = 1;
    builder.AddField(services, serviceCode);
    builder.AddField(services, FieldSpec("Наименование", "STRFIELD01", 3, 2));
    // Each tuple gives the field's name in the services, its column, and the name of the office
    // field it shows. КодУправления thus shows Код of the linked office and ГодУправления shows
    // Год.
    for (const auto& [name, column, linked] : {std::tuple{"КодУправления", "STRFIELD02", "Код"},
                                               std::tuple{"ГодУправления", "STRFIELD03", "Год"}}) {
      TFieldSpec copied = FieldSpec(name, column, 3, 1);
      copied.LinkedField = ownerField;
      copied.LinkedName = linked;
      builder.AddField(services, copied);
    }
    // Both services have the natural key С1, so that key does not identify a row. Only the office
    // distinguishes them, and a change recorded for С1 can be placed correctly just by its header
    // key.
    for (const char* code : {"У1", "У2"}) {
      const int office =
          builder.AddRow(offices, {{"STRFIELD00", Variant(code)},
                                   {"STRFIELD01", Variant("2024")},
                                   {"NaturalKey", Variant(code + std::string(",2024"))}});
      // The linked values are written into the service's own columns by hand, because AddRow is
      // given plain column values. They must match the office added just above, or the row would
      // show a different office from the one it links to.
      builder.AddRow(services, {{"INTFIELD00", Variant(office)},
                                {"STRFIELD00", Variant("С1")},
                                {"STRFIELD01", Variant("Служба")},
                                {"STRFIELD02", Variant(code)},
                                {"STRFIELD03", Variant("2024")},
                                {"NaturalKey", Variant("С1")}});
    }
    auto officeChange = [&](const char* alias, const char* key, const char* headerKey, int status) {
      builder.AddRow(changes, {{"INTFIELD00", Variant(108)},
                               {"STRFIELD00", Variant(std::string(alias))},
                               {"STRFIELD01", Variant(std::string(key))},
                               {"STRFIELD02", headerKey ? Variant(std::string(headerKey)) : none},
                               {"STRFIELD03", headerKey ? Variant(std::string(kOffices)) : none},
                               {"INTFIELD01", Variant(status)},
                               {"INTFIELD02", Variant(1)},
                               {"INTFIELD03", Variant(0)},
                               {"AcceptDate", Variant(20240130)}});
      // A change without a header key is the office's own csDetailsChanged row. None of the
      // office's fields changed, so there is no field row to write.
      if (!headerKey) return;
      builder.AddRow(fields, {{"INTFIELD00", Variant(108)},
                              {"STRFIELD00", Variant(std::string(alias))},
                              {"STRFIELD01", Variant(std::string(key))},
                              {"STRFIELD02", Variant(std::string(headerKey))},
                              {"STRFIELD04", Variant(std::string("Наименование"))},
                              {"STRFIELD05", Variant(std::string("Служба"))},
                              {"STRFIELD06", Variant(std::string("Служба раньше"))},
                              {"INTFIELD01", Variant(status)}});
    };
    // This row is the office's own change, from which the header context of С1 can be restored. У3
    // gets no such row below, and У5 gets one whose key is a single part where the office key has
    // two. Neither У3 nor У5 exists among the stored offices.
    officeChange(kOffices, "У2,2024", nullptr, Urequestmodel::csDetailsChanged);
    officeChange(kServices, "С1", "У2,2024", Urequestmodel::csModified);
    officeChange(kServices, "С1", "У3,2024", Urequestmodel::csModified);
    officeChange(kOffices, "У5", nullptr, Urequestmodel::csDetailsChanged);
    officeChange(kServices, "С1", "У5", Urequestmodel::csModified);

    // Branches and their sub-branches, linked by the branch's code ("КодОтрасли" on both
    // sides). Request 109 (accepted on 30 January 2024) recoded branch Р0 to Р1 and renamed its
    // sub-branch П1, which is stored under Р1.
    const int branches = builder.AddLayer(kBranches, "Отрасли");
    const int subBranches = builder.AddLayer(kSubBranches, "Подотрасли");
    TFieldSpec branchCode = FieldSpec("КодОтрасли", "STRFIELD00", 3, 1);
    branchCode.NaturalKey = 1;
    builder.AddField(branches, branchCode);
    builder.AddField(branches, FieldSpec("Наименование", "STRFIELD01", 3, 2));
    builder.AddDetailField(branches, "Подотрасли", kSubBranches, "КодОтрасли=КодОтрасли", 2);
    // Each sub-branch stores its branch's code, not an ID. The detail is therefore found by value,
    // and a header shown with another code no longer matches its stored sub-branches directly.
    builder.AddField(subBranches, FieldSpec("КодОтрасли", "STRFIELD02", 3, 1));
    TFieldSpec subCode = FieldSpec("Код", "STRFIELD00", 3, 1);
    subCode.NaturalKey = 1;
    builder.AddField(subBranches, subCode);
    builder.AddField(subBranches, FieldSpec("Наименование", "STRFIELD01", 3, 2));
    builder.AddRow(branches, {{"STRFIELD00", Variant("Р1")},
                              {"STRFIELD01", Variant("Отрасль")},
                              {"NaturalKey", Variant("Р1")}});
    builder.AddRow(subBranches, {{"STRFIELD02", Variant("Р1")},
                                 {"STRFIELD00", Variant("П1")},
                                 {"STRFIELD01", Variant("Подотрасль")},
                                 {"NaturalKey", Variant("П1")}});
    // Unlike the other helpers this one takes the name of the changed field, because the branch
    // changes its key field while the sub-branch changes its name. The status is fixed as a
    // modification.
    auto branchChange = [&](const char* alias, const char* key, const char* headerKey,
                            const char* field, const char* value, const char* oldValue) {
      builder.AddRow(changes, {{"INTFIELD00", Variant(109)},
                               {"STRFIELD00", Variant(std::string(alias))},
                               {"STRFIELD01", Variant(std::string(key))},
                               {"STRFIELD02", headerKey ? Variant(std::string(headerKey)) : none},
                               {"STRFIELD03", headerKey ? Variant(std::string(kBranches)) : none},
                               {"INTFIELD01", Variant(int(Urequestmodel::csModified))},
                               {"INTFIELD02", Variant(1)},
                               {"INTFIELD03", Variant(0)},
                               {"AcceptDate", Variant(20240130)}});
      builder.AddRow(fields, {{"INTFIELD00", Variant(109)},
                              {"STRFIELD00", Variant(std::string(alias))},
                              {"STRFIELD01", Variant(std::string(key))},
                              {"STRFIELD02", headerKey ? Variant(std::string(headerKey)) : none},
                              {"STRFIELD04", Variant(std::string(field))},
                              {"STRFIELD05", Variant(std::string(value))},
                              {"STRFIELD06", Variant(std::string(oldValue))},
                              {"INTFIELD01", Variant(int(Urequestmodel::csModified))}});
    };
    // The change is recorded under the new code Р1, with Р0 as the old value of the key field
    // itself. Taking it back shows the branch as Р0 while the sub-branch row still carries Р1,
    // which is the mismatch the test of a recoded header relies on.
    branchChange(kBranches, "Р1", nullptr, "КодОтрасли", "Р1", "Р0");
    branchChange(kSubBranches, "П1", "Р1", "Наименование", "Подотрасль", "Подотрасль раньше");
  }

  //! The book opened with the history settings; its rows by code.
  static std::map<std::string, TShown> Show(const std::map<std::string, Variant>& settings,
                                            Ref<ILayer>* opened = nullptr) {
    // A new layer is created for each call, so no mark or setting carries over from one case to
    // the next.
    Ref<ILayer> book = StartedDemoHost().Manager->CreateLayer(Variant(std::string(kBook)));
    Ref<IVariables> context = CoVariables::Create();
    // History is requested for every call, even with empty settings. Whether anything is taken
    // back or applied then depends on the other settings alone, so Show({}) gives the plain book.
    // The loop after it runs later, so a case could override this value.
    context->SetValue(kHistory, Variant(1));
    for (const auto& [name, value] : settings) context->SetValue(name, value);
    // The passes run inside Open, so the context has to be complete by now. The rows read below
    // are already the history view.
    dynamic_cast<TLayer*>(book.get())->Open(Ref<IInterface>(context), false);
    std::map<std::string, TShown> rows;
    TStaticSet& data = *book->GetData();
    // FindField is used instead of FieldByName because a missing mark field is an accepted outcome
    // here and counts as mark 0.
    TField* mark = data.FindField(kMarkField);
    for (data.First(); !data.Eof(); data.Next()) {
      std::string code = data.FieldByName("NaturalKey")->AsString();
      // Removes the first and last character, which are the quotes around the key. A value of two
      // characters or fewer is left as it is, since cutting both ends would leave nothing to
      // compare.
      code = code.size() > 2 ? code.substr(1, code.size() - 2) : code;
      rows[code] = {data.FieldByName("Наименование")->AsString(),
                    mark && !mark->IsNull() ? mark->AsInteger() : 0};
    }
    // Hands the open layer to callers that need more than the rows, such as the save and lock
    // tests. Without the pointer the layer is released when the function returns.
    if (opened) *opened = book;
    return rows;
  }

  // The book with the chosen changes of requests 101, 102 and 103 already in it: 0801 and 0702
  // carry their new names, 0113 0110100190 244 is present, and 0500 is absent. Most expectations
  // are this map with a few rows replaced, so it must follow any change to the accepted requests.
  static std::map<std::string, TShown> Stored() {
    return {{"0702 0210100590 611", {"Субсидии школам на выполнение задания", 0}},
            {"0801 0810100590 611", {"Субсидии библиотекам", 0}},
            {"0409 1210100010 244", {"Ремонт дорог местного значения", 0}},
            {"0113 0110100190 244", {"Закупка оргтехники", 0}},
            {"0113 0110100190 242", {"Закупка оргтехники и программ", 0}}};
  }
};

// Taken from the clock at run time, so the case named today keeps testing the boundary on whatever
// day the tests run.
std::string Today() {
  return Vmdateutils::DateToStringEx(Vmdateutils::DateEx());
}

// Settings that do not turn history on leave the book as stored, unmarked.
TEST_F(HandbookHistoryTest, SettingsThatDoNotCountLeaveTheBookAsStored) {
  // Each entry has a value that looks like a setting but selects nothing. An unreadable date falls
  // in this group too: it is ignored rather than reported as an error.
  const struct {
    const char* Name;
    std::map<std::string, Variant> Settings;
  } cases[] = {
      {"today", {{kView, Variant(Today())}}},
      {"a later date", {{kView, Variant(std::string("31.12.2999"))}}},
      {"no date", {{kView, Variant(std::string("не дата"))}}},
      {"a blank request list", {{kRequests, Variant(std::string("  "))}}},
  };
  for (const auto& c : cases) {
    Ref<IVariables> context = CoVariables::Create();
    for (const auto& [name, value] : c.Settings) context->SetValue(name, value);
    // The rule is checked twice. This call asks it directly with a context that holds just the
    // settings of the case; the next check opens the whole book, where history is requested as
    // well, and expects no difference from the stored rows.
    EXPECT_FALSE(HistoryActive(context)) << c.Name;
    EXPECT_EQ(Show(c.Settings), Stored()) << c.Name;
  }
}

// Accepted requests taken back from the view date on, under each option.
TEST_F(HandbookHistoryTest, AcceptedChangesAreTakenBackFromTheViewDate) {
  // Rows that several cases share. The first three carry the old values of requests 101 and 103
  // with their marks. The last two stay unmarked: 0409 because its change was not chosen, and the
  // 242 row because no request touches it.
  const TShown school{"Школы", 2}, libraries2023{"Библиотеки 2023", 2},
      housing{"Жилищное хозяйство", 1}, roads{"Ремонт дорог местного значения", 0},
      it{"Закупка оргтехники и программ", 0};
  // A request is taken back when it was accepted on or after the view date. With 25 January this
  // leaves request 103 of 30 January, so 0702 and 0500 go back while 0801 keeps its stored name.
  // In the last case ;102 marks the two records of that request without changing their values, and
  // ;999 matches no request added here, so nothing is applied.
  const struct {
    const char* Name;
    std::map<std::string, Variant> Settings;
    std::map<std::string, TShown> Expected;
  } cases[] = {
      // Everything taken back: the insertion removed, the deletion back with its old values,
      // the modifications restored; 0801 renamed twice keeps its oldest old value. The change
      // of 0409 that was never chosen stays applied.
      {"all three",
       {{kView, Variant(std::string("01.01.2024"))}},
       {{"0702 0210100590 611", school},
        {"0801 0810100590 611", libraries2023},
        {"0409 1210100010 244", roads},
        {"0113 0110100190 242", it},
        {"0500 0000000000 000", housing}}},
      {"the view date as a date value",
       {{kView, Variant(20240101)}},
       {{"0702 0210100590 611", school},
        {"0801 0810100590 611", libraries2023},
        {"0409 1210100010 244", roads},
        {"0113 0110100190 242", it},
        {"0500 0000000000 000", housing}}},
      {"only the last one",
       {{kView, Variant(std::string("25.01.2024"))}},
       {{"0702 0210100590 611", school},
        {"0801 0810100590 611", {"Субсидии библиотекам", 0}},
        {"0409 1210100010 244", roads},
        {"0113 0110100190 242", it},
        {"0113 0110100190 244", {"Закупка оргтехники", 0}},
        {"0500 0000000000 000", housing}}},
      {"inserted records kept",
       {{kView, Variant(std::string("01.01.2024"))}, {kShowAddedRecords, Variant(1)}},
       {{"0702 0210100590 611", school},
        {"0801 0810100590 611", libraries2023},
        {"0409 1210100010 244", roads},
        {"0113 0110100190 242", it},
        {"0113 0110100190 244", {"Закупка оргтехники", 3}},
        {"0500 0000000000 000", housing}}},
      {"deleted records left out",
       {{kView, Variant(std::string("01.01.2024"))}, {kShowDelRecords, Variant(0)}},
       {{"0702 0210100590 611", school},
        {"0801 0810100590 611", libraries2023},
        {"0409 1210100010 244", roads},
        {"0113 0110100190 242", it}}},
      {"only marked records",
       {{kView, Variant(std::string("01.01.2024"))}, {kShowUpdates, Variant(1)}},
       {{"0702 0210100590 611", school},
        {"0801 0810100590 611", libraries2023},
        {"0500 0000000000 000", housing}}},
      {"only marked records, but not for this book",
       {{kView, Variant(std::string("01.01.2024"))},
        {kShowUpdates, Variant(1)},
        {kShowUpdatesExclusions, Variant(std::string("*"))}},
       {{"0702 0210100590 611", school},
        {"0801 0810100590 611", libraries2023},
        {"0409 1210100010 244", roads},
        {"0113 0110100190 242", it},
        {"0500 0000000000 000", housing}}},
      {"only marked records, excluded by alias",
       {{kView, Variant(std::string("01.01.2024"))},
        {kShowUpdates, Variant(1)},
        {kShowUpdatesExclusions, Variant(std::string("Демо.Прочее, Демо.Справочник.КБК"))}},
       {{"0702 0210100590 611", school},
        {"0801 0810100590 611", libraries2023},
        {"0409 1210100010 244", roads},
        {"0113 0110100190 242", it},
        {"0500 0000000000 000", housing}}},
      {"accepted changes marked only",
       {{kMarkChangesFrom, Variant(std::string(";102"))},
        {kRequests, Variant(std::string(";999"))}},
       {{"0702 0210100590 611", {"Субсидии школам на выполнение задания", 0}},
        {"0801 0810100590 611", {"Субсидии библиотекам", 2}},
        {"0409 1210100010 244", roads},
        {"0113 0110100190 242", it},
        {"0113 0110100190 244", {"Закупка оргтехники", 3}}}},
  };
  // The comparison covers whole maps, so a missing or extra record fails a case as surely as a
  // wrong value. EXPECT lets the remaining cases run after a failure.
  for (const auto& c : cases) EXPECT_EQ(Show(c.Settings), c.Expected) << c.Name;
}

// A detail shown as it was marks the header record above a changed record 2, unless the header
// record already has a mark of its own (here 3: a taken-back insertion kept).
TEST_F(HandbookHistoryTest, ADetailChangeMarksItsHeaderUnlessItIsMarked) {
  Ref<ILayer> top = StartedDemoHost().Manager->CreateLayer(Variant(std::string(kDepartments)));
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue(kHistory, Variant(1));
  context->SetValue(kView, Variant(std::string("01.01.2024")));
  // Request 106 inserted В2, so without this setting the department would be removed from the view
  // and its section could not be reached. Keeping it gives В2 the mark 3 that the section's change
  // must not overwrite.
  context->SetValue(kShowAddedRecords, Variant(1));
  dynamic_cast<TLayer*>(top.get())->Open(Ref<IInterface>(context), false);
  TStaticSet& departments = *top->GetData();
  auto mark = [](TStaticSet& data) { return data.FieldByName(kMarkField)->AsInteger(); };
  // MarkBefore is read when the department has been located but its sections have not been opened;
  // MarkAfter once they have. The difference is the work of the detail's own pass: В1 goes from 0
  // to 2, and В2 stays at 3.
  const struct {
    const char* Department;
    const char* Section;
    int MarkBefore, MarkAfter;
  } cases[] = {{"В1", "О1", 0, 2}, {"В2", "О2", 3, 3}};
  for (const auto& c : cases) {
    ASSERT_TRUE(departments.Locate("NaturalKey", Variant(std::string(c.Department))));
    EXPECT_EQ(mark(departments), c.MarkBefore) << c.Department;
    // Must follow the Locate, because the detail belongs to the header's current record. Opening
    // it runs the history pass over the sections, and that pass is what marks the department.
    Ref<ILayer> detail = top->GetDetail("Отделы", 0, false);
    ASSERT_TRUE(detail) << c.Department;
    TStaticSet& sections = *detail->GetData();
    ASSERT_EQ(sections.RecordCount(), 1) << c.Department;
    EXPECT_EQ(sections.FieldByName("NaturalKey")->AsString(), c.Section);
    EXPECT_EQ(sections.FieldByName("Наименование")->AsString(), "Отдел раньше") << c.Section;
    EXPECT_EQ(mark(sections), 2) << c.Section;
    // Locates the department again so that the check does not depend on where the detail's pass
    // left the header's current record.
    ASSERT_TRUE(departments.Locate("NaturalKey", Variant(std::string(c.Department))));
    EXPECT_EQ(mark(departments), c.MarkAfter) << c.Department;
  }
}

// A detail shown on its own: each change is taken within the records of its header context,
// restored from the header key and the change the request recorded of the header itself. A
// header whose own change is missing, or whose key lacks a part that a linked field shows, is
// warned about; no record is taken for the former.
TEST_F(HandbookHistoryTest, ADetailShownOnItsOwnTakesEachChangeUnderItsHeader) {
  Ref<IDynamicObjectFactory> controllers = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Ucontrollersitf::ControllersFactoryName));
  ASSERT_TRUE(controllers);
  // The recorder has to be registered before the layer opens, because the passes run and warn
  // during Open. Holding the Ref here keeps the collected texts readable after the name is
  // unregistered.
  auto warnings = MakeRef<TShownWarnings>();
  controllers->Registrator()->RegisterInstance(kWarningName,
                                               Ref<IInterface>(Ref<IController>(warnings)));
  Ref<ILayer> services = StartedDemoHost().Manager->CreateLayer(Variant(std::string(kServices)));
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue(kHistory, Variant(1));
  context->SetValue(kView, Variant(std::string("01.01.2024")));
  dynamic_cast<TLayer*>(services.get())->Open(Ref<IInterface>(context), false);
  // Removed as soon as the layer is open, so that warnings from later tests do not go to this
  // recorder.
  controllers->Registrator()->UnregisterClass(kWarningName);
  // Keyed by the office code, since both rows have the key С1 and would fall into one entry under
  // it.
  std::map<std::string, TShown> shown;
  TStaticSet& data = *services->GetData();
  for (data.First(); !data.Eof(); data.Next())
    shown[data.FieldByName("КодУправления")->AsString()] = {
        data.FieldByName("Наименование")->AsString(), data.FieldByName(kMarkField)->AsInteger()};
  // The change recorded under У2 restores the old name there and leaves the С1 of У1 alone. A
  // match by С1 without its header would have changed both rows or the wrong one.
  EXPECT_EQ(shown,
            (std::map<std::string, TShown>{{"У1", {"Служба", 0}}, {"У2", {"Служба раньше", 2}}}));
  ASSERT_EQ(warnings->Texts.size(), 2u);
  // Sorting makes the check independent of the order in which the changes are visited. The text
  // starting with В sorts before the one starting with П, so index 0 is the missing header У3 and
  // index 1 is the incomplete key У5.
  std::sort(warnings->Texts.begin(), warnings->Texts.end());
  EXPECT_EQ(warnings->Texts[0],
            "В истории НСИ не найдено записи заголовка по слою Тест.История.Службы!\r\n"
            "Заявка НСИ: 108()\r\nКод записи: \r\nНК заголовка У3,2024");
  // The recorded key У5 supplies the code but no second part, so the warning names Год, the field
  // that was left without a value. One missing final part is only warned about; the test with
  // three key parts shows when the pass stops instead.
  EXPECT_EQ(warnings->Texts[1],
            "Пустой натуральный ключ заголовка в записи истории НСИ по слою "
            "Тест.История.Службы!\r\nЗаявка НСИ: 108()\r\nКод записи: \r\n"
            "Рекомендуется задать обязательность для поля Год");
}

// A pending modification of a record the book does not hold is appended marked 6, its required
// fields that the change leaves empty filled with "0", the others left empty.
TEST_F(HandbookHistoryTest, AnAppliedChangeOfAMissingRecordFillsItsRequiredFieldsWithZero) {
  constexpr const char* kRegister = "Тест.История.Реестр";
  Uhostsession::THost& host = StartedDemoHost();
  TMetadataBuilder builder(*host.Database);
  const int book = builder.AddLayer(kRegister, "Реестр");
  TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
  code.NaturalKey = 1;
  builder.AddField(book, code);
  TFieldSpec section = FieldSpec("Раздел", "STRFIELD01", 3, 2);
  // Раздел is required and Примечание is not, and the request below gives a value for neither. The
  // pair shows that the filler goes into required fields alone.
  section.Required = 1;
  builder.AddField(book, section);
  builder.AddField(book, FieldSpec("Примечание", "STRFIELD02", 3, 2));
  builder.AddField(book, FieldSpec("Наименование", "STRFIELD03", 3, 2));
  builder.AddRow(book, {{"STRFIELD00", Variant("Р1")},
                        {"STRFIELD01", Variant("Первый")},
                        {"STRFIELD03", Variant("Запись")},
                        {"NaturalKey", Variant("Р1")}});
  // No acceptance date is written, so request 111 is pending. Its key Р9 matches no stored row,
  // although its status says that the record was modified.
  builder.AddRow(builder.LayerIdOf(Urequestmodel::kChangesAlias),
                 {{"INTFIELD00", Variant(111)},
                  {"STRFIELD00", Variant(std::string(kRegister))},
                  {"STRFIELD01", Variant("Р9")},
                  {"INTFIELD01", Variant(int(Urequestmodel::csModified))},
                  {"INTFIELD02", Variant(0)},
                  {"INTFIELD03", Variant(0)}});
  builder.AddRow(builder.LayerIdOf(Urequestmodel::kFieldChangesAlias),
                 {{"INTFIELD00", Variant(111)},
                  {"STRFIELD00", Variant(std::string(kRegister))},
                  {"STRFIELD01", Variant("Р9")},
                  {"STRFIELD04", Variant("Наименование")},
                  {"STRFIELD05", Variant("Новая")},
                  {"INTFIELD01", Variant(int(Urequestmodel::csModified))}});
  Ref<ILayer> layer = host.Manager->CreateLayer(Variant(std::string(kRegister)));
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue(kHistory, Variant(1));
  // The part before the semicolon is the account, left empty because the change rows carry none;
  // the part after it is the request number.
  context->SetValue(kRequests, Variant(std::string(";111")));
  dynamic_cast<TLayer*>(layer.get())->Open(Ref<IInterface>(context), false);
  TStaticSet& data = *layer->GetData();
  // The stored Р1 and the appended Р9. The modification is not dropped for want of a record, and
  // it does not overwrite the existing one.
  EXPECT_EQ(data.RecordCount(), 2);
  ASSERT_TRUE(data.Locate("NaturalKey", Variant("Р9")));
  EXPECT_EQ(data.FieldByName(kMarkField)->AsInteger(), int(hmNoRecord));
  EXPECT_EQ(data.FieldByName("Наименование")->AsString(), "Новая");
  EXPECT_EQ(data.FieldByName("Раздел")->AsString(), "0");
  EXPECT_TRUE(data.FieldByName("Примечание")->IsNull());
  // The row that no request names must come through unmarked and with its own Раздел, so the
  // filling with 0 is limited to the appended record.
  ASSERT_TRUE(data.Locate("NaturalKey", Variant("Р1")));
  EXPECT_EQ(data.FieldByName(kMarkField)->AsInteger(), int(hmUnchanged));
  EXPECT_EQ(data.FieldByName("Раздел")->AsString(), "Первый");
}

// A change stored under a header key shorter than the header's natural key by more than its last
// part (the key has changed since) stops the pass with the restoration error, and the shown
// layer is left as it was opened: its events back, no pass marked as running.
TEST_F(HandbookHistoryTest, AHeaderKeyTooShortStopsThePass) {
  constexpr const char* kStores = "Тест.История.Склады";
  constexpr const char* kShelves = "Тест.История.Полки";
  Uhostsession::THost& host = StartedDemoHost();
  TMetadataBuilder builder(*host.Database);
  const int stores = builder.AddLayer(kStores, "Склады");
  const int shelves = builder.AddLayer(kShelves, "Полки");
  TFieldSpec owner = FieldSpec("Склад", "INTFIELD00", 13, 1);
  owner.ClsName = kStores;
  owner.AggregationType = 3;
  const int ownerField = builder.AddField(shelves, owner);
  // Counts the key parts as the loop adds them, giving Код 1, Год 2 and Район 3. The stored key
  // С1,2024,Север follows that order, so reordering the list means reordering the key as well.
  int position = 0;
  for (const auto& [name, column] : {std::pair{"Код", "STRFIELD00"}, std::pair{"Год", "STRFIELD01"},
                                     std::pair{"Район", "STRFIELD02"}}) {
    TFieldSpec key = FieldSpec(name, column, 3, 1);
    key.NaturalKey = ++position;
    builder.AddField(stores, key);
  }
  TFieldSpec shelfCode = FieldSpec("Код", "STRFIELD00", 3, 1);
  shelfCode.NaturalKey = 1;
  builder.AddField(shelves, shelfCode);
  builder.AddField(shelves, FieldSpec("Наименование", "STRFIELD01", 3, 2));
  // Every part of the store's key is shown by a linked field of the shelves. That matters here
  // because a key part missing from the request is reported when a linked field shows it.
  for (const auto& [name, column, linked] :
       {std::tuple{"КодСклада", "STRFIELD02", "Код"}, std::tuple{"ГодСклада", "STRFIELD03", "Год"},
        std::tuple{"РайонСклада", "STRFIELD04", "Район"}}) {
    TFieldSpec copied = FieldSpec(name, column, 3, 1);
    copied.LinkedField = ownerField;
    copied.LinkedName = linked;
    builder.AddField(shelves, copied);
  }
  const int store = builder.AddRow(stores, {{"STRFIELD00", Variant("С1")},
                                            {"STRFIELD01", Variant("2024")},
                                            {"STRFIELD02", Variant("Север")},
                                            {"NaturalKey", Variant("С1,2024,Север")}});
  builder.AddRow(shelves, {{"INTFIELD00", Variant(store)},
                           {"STRFIELD00", Variant("П1")},
                           {"STRFIELD01", Variant("Полка")},
                           {"STRFIELD02", Variant("С1")},
                           {"STRFIELD03", Variant("2024")},
                           {"STRFIELD04", Variant("Север")},
                           {"NaturalKey", Variant("П1")}});
  // Request 110, accepted on 30 January 2024: the store's own change keyed by its code alone
  // (stored before the year and the district joined its key) and a shelf's change under it.
  const int changes = builder.LayerIdOf(Urequestmodel::kChangesAlias);
  auto change = [&](const char* alias, const char* key, const char* headerKey, int status) {
    builder.AddRow(changes,
                   {{"INTFIELD00", Variant(110)},
                    {"STRFIELD00", Variant(std::string(alias))},
                    {"STRFIELD01", Variant(std::string(key))},
                    {"STRFIELD02", headerKey ? Variant(std::string(headerKey)) : Variant::Null()},
                    {"STRFIELD03", headerKey ? Variant(std::string(kStores)) : Variant::Null()},
                    {"INTFIELD01", Variant(status)},
                    {"INTFIELD02", Variant(1)},
                    {"INTFIELD03", Variant(0)},
                    {"AcceptDate", Variant(20240130)}});
  };
  // The recorded key С1 has one part of three, so both the year and the district are missing. An
  // office key that lacks one part of two is let through with a warning; the second missing part
  // here is what stops the pass. The shelf's change refers to the same short key, so its header is
  // found but cannot be restored.
  change(kStores, "С1", nullptr, Urequestmodel::csDetailsChanged);
  change(kShelves, "П1", "С1", Urequestmodel::csModified);

  Ref<IDynamicObjectFactory> controllers = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Ucontrollersitf::ControllersFactoryName));
  ASSERT_TRUE(controllers);
  auto warnings = MakeRef<TShownWarnings>();
  controllers->Registrator()->RegisterInstance(kWarningName,
                                               Ref<IInterface>(Ref<IController>(warnings)));
  Ref<ILayer> layer = host.Manager->CreateLayer(Variant(std::string(kShelves)));
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue(kHistory, Variant(1));
  context->SetValue(kView, Variant(std::string("01.01.2024")));
  // Stays empty when Open does not throw. The search for the message below then fails, so a pass
  // that wrongly succeeds is caught without a separate check.
  std::string error;
  try {
    dynamic_cast<TLayer*>(layer.get())->Open(Ref<IInterface>(context), false);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Placed after the catch so that the recorder is removed on the expected path, where Open
  // throws, as well as when it returns normally.
  controllers->Registrator()->UnregisterClass(kWarningName);
  // Searches for the message within the error text instead of comparing the whole, so text added
  // around it does not break the test.
  EXPECT_NE(error.find("Ошибка при восстановлении контекста в слое Тест.История.Полки\r\n"
                       "Заявка НСИ: 110()\r\nКод записи: \r\n"
                       "Возможно, в слое менялся натуральный ключ"),
            std::string::npos)
      << error;
  // The year is the part just past the stored key: warned of before the district stops the pass.
  ASSERT_EQ(warnings->Texts.size(), 1u);
  EXPECT_NE(warnings->Texts[0].find("Рекомендуется задать обязательность для поля Год"),
            std::string::npos);
  // The parameter marks a pass in progress in the layer's context. It must be gone even though the
  // pass ended in an exception, or the layer would go on looking as if a pass were still running.
  EXPECT_FALSE(layer->GetContextParams()->Exists(Urequestmodel::kBlockHeaderUpdateParam));
}

// A detail linked by a key field of its header whose value was taken back is shown with the
// records stored under the header's stored value (the detail reopened with it), and its
// changes taken back there.
TEST_F(HandbookHistoryTest, ADetailOfARecodedHeaderShowsTheRecordsStoredUnderIt) {
  Ref<ILayer> top = StartedDemoHost().Manager->CreateLayer(Variant(std::string(kBranches)));
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue(kHistory, Variant(1));
  context->SetValue(kView, Variant(std::string("01.01.2024")));
  dynamic_cast<TLayer*>(top.get())->Open(Ref<IInterface>(context), false);
  TStaticSet& branches = *top->GetData();
  ASSERT_EQ(branches.RecordCount(), 1);
  // The shown code is the old value from request 109, while the table still holds Р1. It is this
  // shown value that the detail's link would use first.
  EXPECT_EQ(branches.FieldByName("КодОтрасли")->AsString(), "Р0");
  EXPECT_EQ(branches.FieldByName(kMarkField)->AsInteger(), 2);
  Ref<ILayer> detail = top->GetDetail("Подотрасли", 0, false);
  ASSERT_TRUE(detail);
  TStaticSet& subBranches = *detail->GetData();
  // No sub-branch is stored under Р0, so opening the detail by the shown code would give no rows.
  // One row here proves that the detail was read with the stored code Р1.
  ASSERT_EQ(subBranches.RecordCount(), 1);
  EXPECT_EQ(subBranches.FieldByName("Код")->AsString(), "П1");
  EXPECT_EQ(subBranches.FieldByName("Наименование")->AsString(), "Подотрасль раньше");
  EXPECT_EQ(subBranches.FieldByName(kMarkField)->AsInteger(), 2);
  // The detail's context keeps the header's value as shown.
  EXPECT_EQ(VarToStr(detail->GetContextParams()->GetValue("$Layer.КодОтрасли")), "Р0");
}

// The refresh of the current detail: the settings of a panel of the older model; the layer of
// the bind is reopened with them only when the detail reached below the bind shows others.
TEST_F(HandbookHistoryTest, TheCurrentDetailRefreshReopensOnlyForOtherSettings) {
  Ref<ILayer> top = StartedDemoHost().Manager->CreateLayer(Variant(std::string(kDepartments)));
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue(kHistory, Variant(1));
  context->SetValue(kView, Variant(std::string("01.01.2024")));
  dynamic_cast<TLayer*>(top.get())->Open(Ref<IInterface>(context), false);
  ASSERT_TRUE(top->GetData()->Locate("NaturalKey", Variant(std::string("В1"))));
  Ref<ILayer> detail = top->GetDetail("Отделы", 0, false);
  ASSERT_TRUE(detail);
  // Binds as a document editor makes them: the shown layer, the cache of the bind below, and
  // the editor's element (no level bind in it here).
  const std::vector<std::string> slots{"Модель", "Кэш", "Элемент"};
  // The binds form a small chain: start holds the departments, below holds the sections of В1, and
  // the cache of start leads from one to the other. The refresh is given start and has to find the
  // shown detail through that cache.
  auto start = MakeRef<TAbstractObjectsBind>(slots);
  auto below = MakeRef<TAbstractObjectsBind>(slots);
  below->Set_Obj("Модель", Ref<IObject>(detail));
  below->Set_Obj("Кэш", MakeRef<TObjectCache>());
  below->Set_Obj("Элемент", MakeRef<TObjectCache>());
  start->Set_Obj("Элемент", MakeRef<TObjectCache>());
  auto cache = MakeRef<TObjectCache>();
  // The name СвязьДетали is the entry through which the lower bind is reached from the upper one.
  // It is put in before either bind is connected.
  cache->Put("СвязьДетали", Variant(Ref<IInterface>(Ref<IObjectsBind>(below))), false);
  start->Set_Obj("Модель", Ref<IObject>(top));
  start->Set_Obj("Кэш", cache);
  ASSERT_TRUE(below->Connect());
  ASSERT_TRUE(start->Connect());
  // Builds a panel with one enabled parameter named kView, so the view date is the one setting the
  // refresh can take from it. The result is wrapped as a Variant because it travels as a
  // controller parameter.
  auto panelWithView = [](const std::string& view) {
    auto panel = MakeRef<TParamsConstraint>();
    auto def = MakeRef<TParamBaseDefImpl>();
    def->SetName(kView);
    def->SetCaption(kView);
    def->SetValueType(3);
    def->SetEnabled(true);
    panel->AddParamFromDef(Ref<IParamBaseDef>(def))->SetValue(Variant(view));
    return Variant(Ref<IInterface>(Ref<IParamsConstraint>(panel)));
  };
  Ref<IController> refresh =
      Ucontrollersitf::CreateController(TNCIRefreshCurrentDetailInPlace::RegisteredName);
  // Asks the layer for its data on every call, since a refresh may have reopened it in between.
  // EXPECT is used because gtest's ASSERT macros need a function that returns void, and this one
  // returns the mark.
  auto mark = [&](const char* department) {
    TStaticSet& data = *top->GetData();
    EXPECT_TRUE(data.Locate("NaturalKey", Variant(std::string(department))));
    return data.FieldByName(kMarkField)->AsInteger();
  };
  EXPECT_EQ(mark("В1"), 2);  // its section's change was taken back

  // The same view date: nothing is reopened (a reopened book would have lost the mark its
  // section gave В1).
  refresh->Perform(TParamValues::Create({{"Связь", Ref<IInterface>(Ref<IObjectsBind>(start))},
                                         {"Параметры", panelWithView("01.01.2024")}}));
  // The mark serves as the probe. It was set by opening the section, not by the department's own
  // pass, so it survives only as long as the book has not been reopened.
  EXPECT_EQ(mark("В1"), 2);

  // A view date after request 106: the book is reopened with it and nothing is taken back.
  refresh->Perform(TParamValues::Create({{"Связь", Ref<IInterface>(Ref<IObjectsBind>(start))},
                                         {"Параметры", panelWithView("01.02.2024")}}));
  EXPECT_EQ(VarToStr(top->GetContextParams()->GetValue(kView)), "01.02.2024");
  // The book was opened with history set to 1 and now has 2, which shows that the refresh wrote
  // the setting itself along with the new date.
  EXPECT_EQ(top->GetContextParams()->GetValue(kHistory).AsInteger(), 2);
  EXPECT_TRUE(start->IsConnected());
  EXPECT_EQ(mark("В1"), 0);
  // This also proves that the row is back. Under 1 January the insertion of В2 was taken back and
  // the department was not shown; under 1 February request 106 lies before the view date, so
  // Locate finds it, unmarked.
  EXPECT_EQ(mark("В2"), 0);

  // The bind is a required parameter, and a null value for it is refused just like a missing one
  // would be. The refresh must not quietly do nothing in that case.
  EXPECT_THROW(refresh->Perform(TParamValues::Create({{"Связь", Variant::Null()}})),
               EParamNotFoundException);
  below->Disconnect();
  start->Disconnect();
}

// Pending requests applied, chosen by account and number.
TEST_F(HandbookHistoryTest, PendingRequestsAreAppliedByAccountAndNumber) {
  // Each expectation starts from the stored book and changes one row, so a request applied by
  // mistake shows up as a second difference. The modified records get mark 2, and the one the book
  // lacks gets 6.
  std::map<std::string, TShown> account7 = Stored();
  account7["0409 1210100010 244"] = {"Дороги счёта 7", 2};
  std::map<std::string, TShown> noAccount = Stored();
  noAccount["0113 0110100190 244"] = {"Оргтехника без счёта", 2};
  std::map<std::string, TShown> missing = Stored();
  missing["7777 7777777777 777"] = {"Новая запись", 6};
  // A list is a run of account and number pairs, with semicolons and commas both accepted as
  // separators. An empty account and a pair of single quotes both mean no account. So ;115;7;115
  // reads as number 115 without account followed by number 115 of account 7, and both changes are
  // applied.
  const struct {
    const char* List;
    std::map<std::string, TShown> Expected;
  } cases[] = {
      {"7;115", account7},
      {"7, 115", account7},
      {";115", noAccount},
      {"'';115", noAccount},
      {";104", missing},
      {";115;7;115",
       [&] {
         std::map<std::string, TShown> both = noAccount;
         both["0409 1210100010 244"] = {"Дороги счёта 7", 2};
         return both;
       }()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Show({{kRequests, Variant(std::string(c.List))}}), c.Expected) << c.List;
}

TEST_F(HandbookHistoryTest, RequestListsThatAreNoneAreRefused) {
  // In turn: an account without a number, an account that is not a number, a number with a stray
  // letter, and a pair with nothing in it. Each must raise an error, because guessing would show
  // the book with the wrong requests applied.
  for (const char* list : {"7", "x;115", "7;1x", ";"})
    EXPECT_THROW(ParseRequestList(list), EBaseException) << list;
  // An empty list is valid and means no requests, unlike a lone semicolon, which opens a pair
  // without completing it.
  EXPECT_TRUE(ParseRequestList("").empty());
  // Spaces around the parts are dropped. The text splits into 7, 15, an empty part and 16, which
  // pair up as account 7 with number 15 and no account with number 16.
  EXPECT_EQ(ParseRequestList(" 7 ; 15 , ;16"),
            (std::vector<TNCIRequestID>{TNCIRequestID(Variant(7), 15),
                                        TNCIRequestID(Variant::Null(), 16)}));
}

// A save in history mode writes nothing: the edits are cancelled and the warning shown for ten
// seconds; the history lock answers for the layer.
TEST_F(HandbookHistoryTest, SavingInHistoryModeCancelsTheEditsAndWarns) {
  Ref<IDynamicObjectFactory> controllers = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Ucontrollersitf::ControllersFactoryName));
  ASSERT_TRUE(controllers);
  auto warnings = MakeRef<TShownWarnings>();
  controllers->Registrator()->RegisterInstance(kWarningName,
                                               Ref<IInterface>(Ref<IController>(warnings)));
  Ref<ILayer> book;
  // Called for the open layer; the returned rows are not needed. The view date matters, because it
  // is what puts the book into history mode.
  Show({{kView, Variant(std::string("01.01.2024"))}}, &book);
  TStaticSet& data = *book->GetData();
  // The key is passed with its quotes, as the book stores it. Record 0409 is unmarked in this
  // view, so the refusal is shown to cover the whole layer and not just the rows that history
  // altered.
  ASSERT_TRUE(data.Locate("NaturalKey", Variant(Key("0409 1210100010 244"))));
  data.Edit();
  data.FieldByName("Наименование")->SetAsString("Правка в истории");
  data.Post();
  // Post has left the edit pending in the dataset, so there is something for the save to write.
  // The save is expected to return normally, with the refusal visible through the warning and the
  // dropped edit.
  dynamic_cast<TLayer*>(book.get())->Save();
  controllers->Registrator()->UnregisterClass(kWarningName);
  // Comparing whole vectors also checks that the warning was shown exactly once.
  EXPECT_EQ(warnings->Texts, std::vector<std::string>{kSaveRefusedText});
  EXPECT_EQ(warnings->Times, std::vector<int>{kSaveRefusedTime});
  EXPECT_FALSE(data.UpdatesPending());
  // Opens the book afresh without a view date, so the rows come from the stored data. This shows
  // that neither the edit nor the old values shown by history were written.
  EXPECT_EQ(Show({}), Stored());

  // The controller answers by writing Результат into the same parameter object it is given, so the
  // object has to be kept in order to read the answer.
  Ref<IParamValues> lock = TParamValues::Create({{"Слой", Ref<IInterface>(book)}});
  Ucontrollersitf::CreateController(TNCILockHistoryInPlace::RegisteredName)->Perform(lock);
  EXPECT_TRUE(lock->Get_Value("Результат").AsBoolean());
  Ref<ILayer> plain = StartedDemoHost().Manager->CreateLayer(Variant(std::string(kBook)));
  dynamic_cast<TLayer*>(plain.get())->Open();
  // The parameters are reused and still hold true from the first call. The false expected below
  // therefore has to be written by the controller, not merely left unset.
  lock->Set_Value("Слой", Ref<IInterface>(plain));
  Ucontrollersitf::CreateController(TNCILockHistoryInPlace::RegisteredName)->Perform(lock);
  EXPECT_FALSE(lock->Get_Value("Результат").AsBoolean());
}

// The history lock, made by name from the demo's lock descriptions, forbids every field and
// operation of the layer and its details, and fires only while history is on.
TEST_F(HandbookHistoryTest, TheHistoryLockForbidsEverythingWhileHistoryIsOn) {
  Ref<TEntityBasedLockSchema> schema = MakeRef<TEntityBasedLockSchema>();
  Ref<IController> add =
      Ucontrollersitf::CreateController(TNCIAddLockForInPlaceHistory::RegisteredName);
  const Ref<IParamValues> params =
      TParamValues::Create({{"СхемаБлокировок", Ref<IInterface>(Ref<ILockSchema>(schema))}});
  add->Perform(params);
  // The second call is deliberate: adding the lock to a schema that already has it must leave a
  // single entry, as the count below checks.
  add->Perform(params);
  ASSERT_EQ(schema->GetCount(), 1);
  Ref<ILockInfo> lock = schema->GetLock(0);
  EXPECT_EQ(lock->GetName(), kHistoryLockName);
  // Collected in order and compared as a whole, so a missing, extra or reordered entry fails. The
  // empty path stands for the layer itself and the star for its details.
  std::vector<std::pair<std::string, int>> entries;
  for (int i = 0; i < lock->GetActionInfoCount(); ++i) {
    Ref<IActionInfo> entry = lock->GetActionInfo(i);
    EXPECT_EQ(entry->GetLayerAction(), Ulocks::kAnyOperation);
    entries.emplace_back(entry->GetPath(), entry->GetLockAction());
  }
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, int>>{{"", Ulocks::kForbid},
                                                               {"*", Ulocks::kForbid}}));
  Ref<ILayer> history;
  Show({{kView, Variant(std::string("01.01.2024"))}}, &history);
  Ref<ILayer> plain = StartedDemoHost().Manager->CreateLayer(Variant(std::string(kBook)));
  dynamic_cast<TLayer*>(plain.get())->Open();
  bool noCache = false;
  // The lock's own controller decides whether it fires, so the same lock is asked about two
  // layers: one opened with a view date and one opened without history. The entries above take
  // effect only when the answer is true.
  EXPECT_TRUE(Ulocks::IsLockTriggered(history, history, lock->GetController(), noCache));
  EXPECT_FALSE(Ulocks::IsLockTriggered(plain, plain, lock->GetController(), noCache));
  // Without a schema there is nothing to add to.
  EXPECT_NO_THROW(add->Perform(TParamValues::Create({})));
}

// The settings pass from a header's context to a detail's, and fail clearly without either.
TEST_F(HandbookHistoryTest, SettingsArePassedOn) {
  Ref<IVariables> source = CoVariables::Create();
  source->SetValue(kView, Variant(std::string("01.01.2024")));
  source->SetValue(kRequests, Variant(std::string(";115")));
  // A value that is not one of the history settings. It must not reach the target, which shows
  // that chosen names are copied and not the whole context.
  source->SetValue("Чужое", Variant(1));
  Ref<IVariables> target = CoVariables::Create();
  Ref<IController> assign =
      Ucontrollersitf::CreateController(TNCIHistoryAssignParams::RegisteredName);
  // The source holds no history flag, so the 2 found in the target can come only from the
  // ВключитьИсторию parameter.
  assign->Perform(TParamValues::Create({{"КонтекстИсточник", Ref<IInterface>(source)},
                                        {"КонтекстЦель", Ref<IInterface>(target)},
                                        {"ВключитьИсторию", Variant(2)}}));
  EXPECT_EQ(target->GetValue(kHistory).AsInteger(), 2);
  EXPECT_EQ(target->GetValue(kView).AsString(), "01.01.2024");
  EXPECT_EQ(target->GetValue(kRequests).AsString(), ";115");
  EXPECT_FALSE(target->Exists("Чужое"));
  // A setting absent from the source must stay absent in the target instead of arriving as an
  // empty value, since tests of existence would then give a different answer.
  EXPECT_FALSE(target->Exists(kShowUpdates));
  // A try block is used instead of EXPECT_THROW because the message matters: the error has to say
  // which context is missing. ADD_FAILURE records a failure without throwing, so it does not end
  // up in the catch below.
  try {
    assign->Perform(TParamValues::Create({{"КонтекстЦель", Ref<IInterface>(target)}}));
    ADD_FAILURE() << "no source";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find(TNCIHistoryAssignParams::kNoSource), std::string::npos);
  }
  // The mirror case, with the source given and the target left out. Its message must differ from
  // the previous one to tell the caller which side to supply.
  try {
    assign->Perform(TParamValues::Create({{"КонтекстИсточник", Ref<IInterface>(source)}}));
    ADD_FAILURE() << "no target";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find(TNCIHistoryAssignParams::kNoTarget), std::string::npos);
  }
}

}  // namespace
