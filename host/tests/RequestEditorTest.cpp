// The request editor over the demo metadata (db/demo.sql, as `quillon demo` writes it) and the
// system started as quillon starts it: the locks that keep the natural keys of stored records
// and close an accepted or rejected request, the filter of the rows by their change, the view
// chosen for a book, and the undo of a record's changes, plain and down its details.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "controllers/ObjectPath.h"
#include "handbooks/requests/RequestDisplay.h"
#include "handbooks/requests/RequestEditor.h"
#include "handbooks/requests/RequestGridControllers.h"
#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestLocks.h"
#include "handbooks/requests/RequestModel.h"
#include "handbooks/requests/RequestRecording.h"
#include "host/HostSession.h"
#include "host/tests/RequestDemoFixture.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/Collections.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"
#include "platform/sql/Database.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "workflow/LockControllers.h"
#include "workflow/LockInterfaces.h"

// Named: the program's sources are compiled together, and the others keep names of their own.
namespace request_editor_tests {

using namespace Urequestmodel;
using namespace Urequestlocks;
using namespace Urequestdisplay;
using namespace Urequestgrid;
using namespace Urequesteditor;

constexpr const char* kBook = "Демо.Справочник.КБК";
constexpr const char* kEmptySchema = "Платформа.Блокировки.Стандартные.ПустаяСхемаБлокировок";

class RequestEditorTest : public request_demo_tests::RequestDemoFixture {
 protected:
  static Ref<ILockSchema> NewSchema() {
    Ref<ILockSchema> schema;
    EXPECT_TRUE(
        Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILockSchema>(kEmptySchema, schema));
    return schema;
  }

  //! The field names of the natural-key lock the request editor builds for a layer.
  static std::vector<std::string> KeyLockFields(const Ref<ILayer>& layer) {
    Ref<ILockSchema> schema = NewSchema();
    MakeRef<TAddLockForNCINaturalKey>()->Perform(TParamValues::Create(
        {{"Модель", Ref<IInterface>(schema)}, {"Слой", Ref<IInterface>(layer)}}));
    EXPECT_GE(schema->GetCount(), 1);
    Ref<ILockInfo> lock = schema->GetLock(0);
    EXPECT_EQ(lock->GetName(), Ulocks::kNaturalKeyLockName);
    std::vector<std::string> names;
    for (int i = 0; i < lock->GetFieldInfoCount(); ++i)
      names.push_back(lock->GetFieldInfo(i)->GetFieldName());
    return names;
  }

  static bool Fired(const Ref<ILockInfo>& lock, const Ref<ILayer>& layer, bool& noCache) {
    Ref<ILockController> controller = Supports<ILockController>(lock->GetController());
    EXPECT_TRUE(controller);
    return controller && controller->IsLocked(layer, layer, noCache);
  }
};

// The natural-key lock of the editor comes first in the schema; it fires for a stored record and
// never for a record being appended or one still marked inserted, and is never cached.
TEST_F(RequestEditorTest, TheKeyOfAStoredRecordIsLockedAndANewRecordsIsNot) {
  Ref<ILayer> header = OpenHeader(1);
  Ref<ILayer> book = OpenBook(header);
  Ref<ILockSchema> schema = NewSchema();
  const int before = schema->GetCount();
  MakeRef<TAddLockForNCINaturalKey>()->Perform(
      TParamValues::Create({{"Модель", Ref<IInterface>(schema)}, {"Слой", Ref<IInterface>(book)}}));
  ASSERT_EQ(schema->GetCount(), before + 1);
  Ref<ILockInfo> lock = schema->GetLock(0);
  EXPECT_EQ(lock->GetName(), Ulocks::kNaturalKeyLockName);
  EXPECT_EQ(lock->GetOrder(), INT_MAX);
  EXPECT_EQ(lock->GetActionInfoCount(), 0);
  ASSERT_TRUE(lock->FindFieldInfo("Код"));
  EXPECT_EQ(lock->FindFieldInfo("Код")->GetLockAction(), Ulocks::kForbid);

  TStaticSet& data = *book->GetData();
  data.First();
  bool noCache = false;
  EXPECT_TRUE(Fired(lock, book, noCache)) << "a stored record";
  EXPECT_TRUE(noCache);
  data.Append();
  EXPECT_FALSE(Fired(lock, book, noCache)) << "a record being appended";
  data.FieldByName("Код")->SetAsString("999 99 99");
  data.FieldByName("Наименование")->SetAsString("Новый код");
  data.Post();
  EXPECT_FALSE(Fired(lock, book, noCache)) << "a posted record still marked inserted";
  data.Delete();
  // The same through the controller's own call.
  data.First();
  Ref<IParamValues> params = TParamValues::Create({{"Слой", Ref<IInterface>(book)}});
  MakeRef<TForNCIRecordsLockController>()->Perform(params);
  EXPECT_TRUE(params->Get_Value("Результат").AsBoolean());
  EXPECT_THROW(MakeRef<TAddLockForNCINaturalKey>()->Perform(
                   TParamValues::Create({{"Слой", Ref<IInterface>(book)}})),
               std::exception);
  dynamic_cast<TLayer*>(book.get())->Cancel();
}

// An acceptance or a rejection date of the request closes every layer below it, also two levels
// down, because the rule climbs to the topmost header.
TEST_F(RequestEditorTest, AnAcceptedOrRejectedRequestClosesEveryLevel) {
  Ref<ILayer> header = OpenHeader(1);
  Ref<ILayer> changes = header->GetDetail(kChangesDetail, 0, false);
  ASSERT_FALSE(changes->GetData()->IsEmpty());
  Ref<ILayer> fields = changes->GetDetail("Детализация", 0, false);
  TStaticSet& request = *header->GetData();
  struct Case {
    const char* Date;
    bool Fired;
  };
  for (const Case& c : {Case{"", false}, Case{"AcceptDate", true}, Case{"RejectDate", true}}) {
    request.Edit();
    request.FieldByName("AcceptDate")->Clear();
    request.FieldByName("RejectDate")->Clear();
    if (*c.Date) request.FieldByName(c.Date)->SetAsInteger(46000);
    request.Post();
    for (const Ref<ILayer>& layer : {header, changes, fields}) {
      bool noCache = false;
      EXPECT_EQ(MakeRef<TNCILockRecordsForAcceptedRequest>()->IsLocked(layer, layer, noCache),
                c.Fired)
          << (*c.Date ? c.Date : "open") << " " << AliasOf(layer);
    }
  }
  dynamic_cast<TLayer*>(header.get())->Cancel();
}

// The walk over the details of a tree book that is its own detail, and of two books that are
// each other's detail, takes each layer's keys once.
TEST_F(RequestEditorTest, TheKeyWalkTakesEachLayerOnce) {
  static bool made = false;
  if (!made) {
    made = true;
    const int tree = Builder->AddLayer("Тест.Заявки.Дерево", "Дерево");
    TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
    code.NaturalKey = 1;
    Builder->AddField(tree, FieldSpec("Родитель", "INTFIELD00", 1, 2));
    Builder->AddField(tree, code);
    Builder->AddDetailField(tree, "Дети", "Тест.Заявки.Дерево", "Родитель=ID", 2);
    const int a = Builder->AddLayer("Тест.Заявки.А", "А");
    const int b = Builder->AddLayer("Тест.Заявки.Б", "Б");
    for (int layer : {a, b}) {
      Builder->AddField(layer, FieldSpec("Владелец", "INTFIELD00", 1, 2));
      Builder->AddField(layer, code);
    }
    Builder->AddDetailField(a, "Строки", "Тест.Заявки.Б", "Владелец=ID", 2);
    Builder->AddDetailField(b, "Возврат", "Тест.Заявки.А", "Владелец=ID", 2);
  }
  struct Case {
    const char* Alias;
    std::vector<std::string> Names;
  };
  for (const Case& c :
       {Case{"Тест.Заявки.Дерево", {"Код"}}, Case{"Тест.Заявки.А", {"Код", "Строки.Код"}},
        Case{"Тест.Заявки.Б", {"Код", "Возврат.Код"}}}) {
    Ref<ILayer> layer = Host->Manager->CreateLayer(Variant(std::string(c.Alias)));
    EXPECT_EQ(KeyLockFields(layer), c.Names) << c.Alias;
  }
}

// ---- Display --------------------------------------------------------------------------------

// The filter of the rows by the options of the context: its text for each choice, the rows it
// keeps against the rows counted by their status, and no options switching it off.
TEST_F(RequestEditorTest, TheRowsAreFilteredByTheOptionsOfTheirContext) {
  struct Case {
    std::vector<std::pair<const char*, bool>> Options;
    const char* Filter;
  };
  const Case cases[] = {
      {{{"ПоказыватьНеИзмененные", false}}, "(4=UpdateStatus)or(6=UpdateStatus)"},
      {{{"ПоказыватьУдаленные", true}}, "(1=UpdateStatus)or(4=UpdateStatus)or(6=UpdateStatus)"},
      {{{"ПоказыватьУдаленные", true},
        {"ПоказыватьИзмененные", true},
        {"ПоказыватьДобавленные", true},
        {"ПоказыватьНеИзмененные", true}},
       "(1=UpdateStatus)or(2=UpdateStatus)or(3=UpdateStatus)or(0=UpdateStatus)or(5=UpdateStatus)"
       "or(4=UpdateStatus)or(6=UpdateStatus)"},
      {{{"ПоказыватьИзмененные", true}, {"ПоказыватьДобавленные", false}},
       "(2=UpdateStatus)or(4=UpdateStatus)or(6=UpdateStatus)"},
  };
  Ref<ILayer> header = OpenHeader(1);
  Ref<ILayer> book = OpenBook(header);
  TStaticSet& data = *book->GetData();
  std::multiset<int> all;
  for (data.First(); !data.Eof(); data.Next()) all.insert(IntOf(data, "UpdateStatus"));
  ASSERT_GE(all.size(), 4u);
  for (const Case& c : cases) {
    Ref<IParamValues> options = MakeRef<TParamValues>();
    std::set<int> shown{csDetailsChanged, csNoSource};
    for (const auto& [name, on] : c.Options) {
      options->Set_Value(name, Variant(on));
      if (!on) continue;
      const std::string option = name;
      if (option == "ПоказыватьУдаленные") shown.insert(csDeleted);
      if (option == "ПоказыватьИзмененные") shown.insert(csModified);
      if (option == "ПоказыватьДобавленные") shown.insert(csInserted);
      if (option == "ПоказыватьНеИзмененные") shown.insert({0, 5});
    }
    book->GetContextParams()->SetValue(kFilterOptionsParam, Variant(Ref<IInterface>(options)));
    Ucontrollersitf::CreateController(TUpdateFilterRecords::RegisteredName)
        ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(book)}}));
    EXPECT_EQ(data.Filter(), c.Filter);
    EXPECT_TRUE(data.Filtered());
    size_t expected = 0;
    for (int status : all) expected += shown.count(status);
    EXPECT_EQ(static_cast<size_t>(data.RecordCount()), expected) << c.Filter;
  }
  book->GetContextParams()->Delete(kFilterOptionsParam);
  MakeRef<TUpdateFilterRecords>()->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(book)}}));
  EXPECT_FALSE(data.Filtered());
  EXPECT_EQ(static_cast<size_t>(data.RecordCount()), all.size());
}

// A book without details is shown in the table editor, one with a detail field in the document
// editor's level view; each through the binds of the request editor or of the administrator.
TEST_F(RequestEditorTest, TheViewFollowsTheDetailsOfTheBook) {
  static bool made = false;
  if (!made) {
    made = true;
    const int tree = Builder->AddLayer("Тест.Заявки.Папки", "Папки");
    Builder->AddField(tree, FieldSpec("Код", "STRFIELD00", 3, 1));
    Builder->AddDetailField(tree, "Вложенные", "Тест.Заявки.Папки", "Код=Код", 2);
  }
  Ref<ILayer> plain = Host->Manager->CreateLayer(Variant(std::string(kBook)));
  Ref<ILayer> withDetails = Host->Manager->CreateLayer(Variant(std::string("Тест.Заявки.Папки")));
  struct Case {
    const char* Controller;
    Ref<ILayer> Layer;
    const char* View;
    const char* Bind;
  };
  const Case cases[] = {
      {TSelectLayerView::RegisteredName, plain, "Платформа.Представления.РедакторТаблицы",
       "НСИ.Заявки.Представления.РедакторТаблицы.СвязьСоСлоем"},
      {TSelectLayerView::RegisteredName, withDetails,
       "Платформа.Интерфейсы.РедакторДокументов.ПредставлениеУровня",
       "НСИ.Заявки.РедакторДокументов.СвязьУровняСоСлоем"},
      {TAdministrationSelectLayerView::RegisteredName, plain,
       "Платформа.Представления.РедакторТаблицы",
       "НСИ.Заявки.Администратор.Представления.РедакторТаблицы.СвязьСоСлоем"},
      {TAdministrationSelectLayerView::RegisteredName, withDetails,
       "Платформа.Интерфейсы.РедакторДокументов.ПредставлениеУровня",
       "НСИ.Заявки.Администратор.РедакторДокументов.СвязьУровняСоСлоем"},
  };
  for (const Case& c : cases) {
    Ref<IParamValues> params = TParamValues::Create({{"Модель", Ref<IInterface>(c.Layer)}});
    Ucontrollersitf::CreateController(c.Controller)->Perform(params);
    EXPECT_EQ(params->Get_Value("ИмяПредставления").AsString(), c.View) << c.Controller;
    EXPECT_EQ(params->Get_Value("ИмяСвязи").AsString(), c.Bind) << c.Controller;
  }
  Ref<IParamValues> none = TParamValues::Create({{"Модель", Ref<IInterface>()}});
  Ucontrollersitf::CreateController(TSelectLayerView::RegisteredName)->Perform(none);
  EXPECT_TRUE(none->Get_Value("ИмяПредставления").IsClear());
  EXPECT_TRUE(none->Get_Value("ИмяСвязи").IsClear());
}

// The colours of a record by its status in memory and its request status, the darkening of a
// read-only cell and the old value's hint wrapped into lines of at most 100 characters.
TEST(RequestDisplayRules, ColoursShadesAndHints) {
  Ref<TStaticSet> data = MakeRef<TStaticSet>();
  data->CreateField("UpdateStatus", ftInteger);
  data->CreateField("КоличествоИзмененныхЗаписейДетали", ftInteger);
  data->CreateField("Код", ftString, 20);
  data->SetCachedUpdates(true);  // as a layer's data set keeps them
  data->Open();
  struct Case {
    int Status, Count;
    const char* InMemory;  // "", "edit", "insert"
    TColor Color;
  };
  const Case cases[] = {
      {0, 0, "", clNone},
      {0, 2, "", kModifiedColor},
      {1, 0, "", kDeletedColor},
      {2, 0, "", kModifiedColor},
      {3, 0, "", kInsertedColor},
      {4, 1, "", kModifiedColor},
      {6, 0, "", kNoSourceColor},
      {0, 2, "edit", kModifiedColor},
      {1, 0, "edit", kDeletedColor},
      {3, 0, "edit", kInsertedColor},
      {0, 0, "insert", kInsertedColor},
      {6, 0, "insert", kInsertedColor},
  };
  for (const Case& c : cases) {
    data->Append();
    data->FieldByName("UpdateStatus")->SetAsInteger(c.Status);
    data->FieldByName("КоличествоИзмененныхЗаписейДетали")->SetAsInteger(c.Count);
    data->Post();
    if (std::string(c.InMemory) != "insert") data->CommitUpdates();
    if (std::string(c.InMemory) == "edit") {
      data->Edit();
      data->FieldByName("Код")->SetAsString("изменён");
      data->Post();
    }
    EXPECT_EQ(RecordColor(*data), c.Color) << c.Status << " " << c.Count << " " << c.InMemory;
  }
  // Red, green, blue each x - 60x/255, rounded.
  EXPECT_EQ(Darken(0xFFFFFF, 60), 0xC3C3C3);
  EXPECT_EQ(Darken(kModifiedColor, 60), 0x79B6B7);
  EXPECT_EQ(Darken(clBtnFace, 60), clBtnFace);

  EXPECT_EQ(OldValueHint("короткое"), std::string("Старое значение: \r\nкороткое"));
  std::string words;
  for (int i = 0; i < 40; ++i) words += "слово ";
  const std::string hint = OldValueHint(words);
  size_t lines = 0, longest = 0, at = std::string(kOldValueHint).size();
  for (size_t end; at <= hint.size(); at = end + 2) {
    end = hint.find("\r\n", at);
    if (end == std::string::npos) end = hint.size();
    const std::string line = hint.substr(at, end - at);
    size_t chars = 0;
    for (unsigned char ch : line) chars += (ch & 0xC0) != 0x80;
    longest = std::max(longest, chars);
    ++lines;
    if (end == hint.size()) break;
  }
  EXPECT_LE(longest, 100u);
  EXPECT_GE(lines, 3u);
  std::string joined = hint.substr(std::string(kOldValueHint).size());
  for (size_t p; (p = joined.find("\r\n")) != std::string::npos;) joined.replace(p, 2, " ");
  EXPECT_EQ(Text::Trim(joined), Text::Trim(words));
}

// ---- Grid controllers -----------------------------------------------------------------------

// Switching the FUID filter off: the variables go (also when there were none) and the mark is
// set; a detail under the request loses the variables unless it is "Изменения".
TEST_F(RequestEditorTest, TheFUIDFilterIsSwitchedOff) {
  Ref<ILayer> book = Host->Manager->CreateLayer(Variant(std::string(kBook)));
  Ref<IVariables> context = book->GetContextParams();
  for (bool withVariables : {false, true}) {
    if (withVariables) {
      context->SetValue("$Layer.FUID", Variant(5));
      context->SetValue("$Layer.FUID.Ограничение", Variant("="));
    }
    context->Delete("НеФильтроватьFUID");
    Ucontrollersitf::CreateController(TNCIDisableFUIDFilter::RegisteredName)
        ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(book)}}));
    EXPECT_FALSE(context->Exists("$Layer.FUID"));
    EXPECT_FALSE(context->Exists("$Layer.FUID.Ограничение"));
    EXPECT_EQ(context->GetValue("НеФильтроватьFUID").AsInteger(), 1);
  }
}

// Undo over a book of three levels: the plain command gives a modified record its old values
// back and leaves its details as they are; the cascading one undoes the details too and drops
// the records the request added; a deleted record's details are undone by the plain command as
// well. Saved, the request keeps only what was not undone.
class RequestUndoTest : public RequestEditorTest {
 protected:
  static constexpr const char* kTop = "Тест.Заявки.Отмена.Ведомства";
  static constexpr const char* kMiddle = "Тест.Заявки.Отмена.Отделы";
  static constexpr const char* kBottom = "Тест.Заявки.Отмена.Сотрудники";

  void SetUp() override {
    RequestEditorTest::SetUp();
    static bool made = false;
    if (made) return;
    made = true;
    const int middle = AddThreeLevelBook(kTop, kMiddle, kBottom);
    Builder->AddRow(LayerOf(kBottom), {{"INTFIELD00", Variant(middle)},
                                       {"STRFIELD00", Variant("С1")},
                                       {"STRFIELD01", Variant("Сотрудник")},
                                       {"NaturalKey", Variant("С1")}});
  }

  struct TLevels {
    Ref<ILayer> Header, Top, Middle, Bottom;
  };
  //! A new request of the book, opened with its three levels recording, each on its first record.
  TLevels Open(int number) {
    Builder->AddRow(LayerOf(kHeaderAlias),
                    {{"INTFIELD00", Variant(number)}, {"STRFIELD00", Variant(std::string(kTop))}});
    TLevels levels;
    levels.Header = OpenHeader(number);
    levels.Top = OpenBook(levels.Header);
    Urequestrecording::ConnectRequestRecording(levels.Top);
    Position(levels);
    return levels;
  }
  static void Position(TLevels& levels) {
    EXPECT_TRUE(levels.Top->GetData()->Locate("NaturalKey", Variant("В1")));
    levels.Middle = levels.Top->GetDetail("Отделы", 0, false);
    EXPECT_TRUE(levels.Middle->GetData()->Locate("NaturalKey", Variant("О1")));
    levels.Bottom = levels.Middle->GetDetail("Сотрудники", 0, false);
  }
  static void Rename(const Ref<ILayer>& layer, const char* key, const char* name) {
    TStaticSet& data = *layer->GetData();
    ASSERT_TRUE(data.Locate("NaturalKey", Variant(key))) << key;
    data.Edit();
    data.FieldByName("Имя")->SetAsString(name);
    data.Post();
  }
  static void Save(const Ref<ILayer>& layer) { dynamic_cast<TLayer&>(*layer).Save(); }
  //! "key name status" of each record of a layer, in order.
  static std::vector<std::string> Rows(const Ref<ILayer>& layer) {
    std::vector<std::string> rows;
    TStaticSet& data = *layer->GetData();
    for (data.First(); !data.Eof(); data.Next())
      if (data.UpdateStatus() != usDeleted)  // the editor shows deleted records too
        rows.push_back(TextOf(data, "NaturalKey") + " " + TextOf(data, "Имя") + " " +
                       std::to_string(IntOf(data, "UpdateStatus")));
    return rows;
  }
  //! The stored changes of a request: "alias key status", sorted.
  std::vector<std::string> StoredChanges(int number) {
    TSqlParams p;
    p.SetParam("L", LayerOf(kChangesAlias));
    p.SetParam("N", Variant(number));
    Ref<TStaticSet> rows = Host->Database->OpenQuery(
        "select STRFIELD00 as A, STRFIELD01 as K, INTFIELD01 as S from LayerData "
        "where LayerRef = @L and INTFIELD00 = @N order by STRFIELD00, STRFIELD01",
        p);
    std::vector<std::string> text;
    for (rows->First(); !rows->Eof(); rows->Next())
      text.push_back(TextOf(*rows, "A") + " " + TextOf(*rows, "K") + " " +
                     std::to_string(IntOf(*rows, "S")));
    return text;
  }
};

TEST_F(RequestUndoTest, PlainUndoReturnsTheRecordAndCascadingItsDetailsToo) {
  for (bool cascade : {false, true}) {
    const int number = cascade ? 412 : 411;
    TLevels levels = Open(number);
    Rename(levels.Top, "В1", "Ведомство новое");
    Rename(levels.Middle, "О1", "Отдел новый");
    TStaticSet& bottom = *levels.Bottom->GetData();
    bottom.Append();
    bottom.FieldByName("Код")->SetAsString("С9");
    bottom.FieldByName("Имя")->SetAsString("Новый");
    bottom.Post();
    Save(levels.Top);
    Position(levels);
    ASSERT_EQ(IntOf(*levels.Top->GetData(), "UpdateStatus"), csModified);

    Ucontrollersitf::CreateController(TLayerDiscardUpdates::RegisteredName);
    MakeRef<TLayerDiscardUpdates>(levels.Top, cascade, nullptr)->Undo();
    EXPECT_EQ(Rows(levels.Top), std::vector<std::string>{"В1 Ведомство 0"});
    EXPECT_EQ(IntOf(*levels.Top->GetData(), "Состояние"), kDiscardedState);
    Position(levels);
    if (cascade) {
      EXPECT_EQ(Rows(levels.Middle), std::vector<std::string>{"О1 Отдел 0"});
      EXPECT_EQ(Rows(levels.Bottom), std::vector<std::string>{"С1 Сотрудник 0"});
    } else {
      EXPECT_EQ(Rows(levels.Middle), std::vector<std::string>{"О1 Отдел новый 2"});
      EXPECT_EQ(Rows(levels.Bottom), (std::vector<std::string>{"С1 Сотрудник 0", "С9 Новый 3"}));
    }
    Save(levels.Top);
    const std::vector<std::string> kept =
        cascade ? std::vector<std::string>{}
                : std::vector<std::string>{std::string(kMiddle) + " О1 2",
                                           std::string(kBottom) + " С9 3"};
    std::vector<std::string> stored = StoredChanges(number);
    // The masters of what stays changed keep a change of their own (without a status).
    stored.erase(std::remove_if(stored.begin(), stored.end(),
                                [](const std::string& s) { return s.ends_with(" 0"); }),
                 stored.end());
    EXPECT_EQ(stored, kept) << (cascade ? "cascading" : "plain");
  }
}

// A record whose change cannot be found keeps its values: only its status is reset.
TEST_F(RequestUndoTest, AnUnfoundChangeResetsOnlyTheStatus) {
  TLevels levels = Open(413);
  TStaticSet& top = *levels.Top->GetData();
  Urequestloading::TNCIDisableDatasetEvents quiet(levels.Top);
  quiet.Hold();
  top.Edit();
  top.FieldByName("UpdateStatus")->SetAsInteger(csModified);
  top.FieldByName("Имя")->SetAsString("Без изменения в заявке");
  top.Post();
  quiet.Restore();
  MakeRef<TLayerDiscardUpdates>(levels.Top, false, nullptr)->Undo();
  EXPECT_EQ(Rows(levels.Top), std::vector<std::string>{"В1 Без изменения в заявке 0"});
  dynamic_cast<TLayer&>(*levels.Top).Cancel();
}

// A record deleted through the request takes its details back with it under the plain command,
// whether they were deleted with it only or the request had renamed one before (the deletion then
// replaced its change): each returns to what the book holds, and saved, the request keeps none of
// them. Opened again, the request shows the book as it is.
TEST_F(RequestUndoTest, ADeletedRecordsDetailsAreUndoneByThePlainCommandToo) {
  for (bool renamedFirst : {false, true}) {
    SCOPED_TRACE(renamedFirst ? "detail renamed and saved before" : "deleted only");
    const int number = renamedFirst ? 416 : 415;
    TLevels levels = Open(number);
    if (renamedFirst) {
      Rename(levels.Middle, "О1", "Отдел новый");
      Save(levels.Top);
      Position(levels);
    }
    levels.Top->GetData()->Delete();
    Save(levels.Top);
    EXPECT_EQ(StoredChanges(number),
              (std::vector<std::string>{std::string(kTop) + " В1 1", std::string(kMiddle) + " О1 1",
                                        std::string(kBottom) + " С1 1"}));
    Position(levels);
    ASSERT_EQ(IntOf(*levels.Top->GetData(), "UpdateStatus"), csDeleted);

    MakeRef<TLayerDiscardUpdates>(levels.Top, false, nullptr)->Undo();
    EXPECT_EQ(Rows(levels.Top), std::vector<std::string>{"В1 Ведомство 0"});
    Position(levels);
    EXPECT_EQ(Rows(levels.Middle), std::vector<std::string>{"О1 Отдел 0"});
    EXPECT_EQ(Rows(levels.Bottom), std::vector<std::string>{"С1 Сотрудник 0"});
    Save(levels.Top);
    EXPECT_EQ(StoredChanges(number), std::vector<std::string>{});

    TLevels again;
    again.Header = OpenHeader(number);
    again.Top = OpenBook(again.Header);
    Position(again);
    EXPECT_EQ(Rows(again.Top), std::vector<std::string>{"В1 Ведомство 0"});
    EXPECT_EQ(Rows(again.Middle), std::vector<std::string>{"О1 Отдел 0"});
    EXPECT_EQ(Rows(again.Bottom), std::vector<std::string>{"С1 Сотрудник 0"});
  }
}

// The refresh of the current detail: no bind, nothing to do; something else than a bind is
// refused.
TEST_F(RequestEditorTest, TheCurrentDetailRefreshNeedsABind) {
  EXPECT_NO_THROW(Ucontrollersitf::CreateController(TNCIRefreshCurrentDetail::RegisteredName)
                      ->Perform(TParamValues::Create({{"Связь", Variant::Null()}})));
  try {
    Ucontrollersitf::CreateController(TNCIRefreshCurrentDetail::RegisteredName)
        ->Perform(TParamValues::Create({{"Связь", Variant("связь")}}));
    ADD_FAILURE() << "a text taken for a bind";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find("Не могу получить объект связи для детализации"),
              std::string::npos)
        << e.what();
  }
  EXPECT_THROW(Ucontrollersitf::CreateController(TNCIRefreshCurrentDetail::RegisteredName)
                   ->Perform(MakeRef<TParamValues>()),
               EParamNotFoundException);
}

// The refresh of the current detail through the bind the grid shows: the layer in the bind's
// "Модель" is opened again, with the parameters given when there are any (else with its own
// context), so that an unsaved edit is gone; the bind is connected again and the rows are filtered
// by the options of the new context.
TEST_F(RequestEditorTest, TheCurrentDetailIsOpenedAgainAndFiltered) {
  Ref<ILayer> header = OpenHeader(1);
  Ref<ILayer> book = OpenBook(header);
  TStaticSet& data = *book->GetData();
  data.First();
  data.Edit();
  data.FieldByName("Наименование")->SetAsString("Правка, которую обновление отбросит");
  data.Post();
  // What the book shows (its data set asked anew: the refresh opens the layer again).
  auto names = [&] {
    TStaticSet& rows = *book->GetData();
    std::vector<std::string> list;
    for (rows.First(); !rows.Eof(); rows.Next())
      list.push_back(rows.FieldByName("Наименование")->AsString());
    return list;
  };
  Ref<TStdObjectsBind> bind = MakeRef<TStdObjectsBind>(std::vector<std::string>{"Модель"});
  bind->Set_Obj("Модель", Supports<IObject>(book));
  ASSERT_TRUE(bind->Connect());

  // Parameters of one code, showing what is unchanged too.
  Ref<IVariables> fresh = CoVariables::Create();
  fresh->AddAll(book->GetContextParams());
  fresh->SetValue("$Layer.Код", Variant("0409 1210100010 244"));
  fresh->SetValue("$Layer.Код.Ограничение", Variant("="));
  Ref<IParamValues> options = MakeRef<TParamValues>();
  options->Set_Value("ПоказыватьНеИзмененные", Variant(true));
  fresh->SetValue(kFilterOptionsParam, Variant(Ref<IInterface>(options)));
  Ucontrollersitf::CreateController(TNCIRefreshCurrentDetail::RegisteredName)
      ->Perform(TParamValues::Create(
          {{"Связь", Ref<IInterface>(Ref<IObjectsBind>(bind))}, {"Параметры", fresh}}));
  EXPECT_TRUE(bind->IsConnected());
  EXPECT_FALSE(book->UpdatesPending());
  EXPECT_TRUE(book->GetData()->Filtered());
  EXPECT_EQ(book->GetData()->Filter(),
            "(0=UpdateStatus)or(5=UpdateStatus)or(4=UpdateStatus)or(6=UpdateStatus)");
  EXPECT_EQ(names(), std::vector<std::string>{"Ремонт дорог местного значения"});

  // Without parameters the layer's own context: still the one code, its options dropped.
  book->GetContextParams()->Delete(kFilterOptionsParam);
  Ucontrollersitf::CreateController(TNCIRefreshCurrentDetail::RegisteredName)
      ->Perform(TParamValues::Create({{"Связь", Ref<IInterface>(Ref<IObjectsBind>(bind))}}));
  EXPECT_TRUE(bind->IsConnected());
  EXPECT_FALSE(book->GetData()->Filtered());
  EXPECT_EQ(names(), std::vector<std::string>{"Ремонт дорог местного значения"});
}

// The refresh through the bind of an editor that holds the level bind (its child bind
// "НСИ.Заявки.РедакторДокументов.СвязьУровняСоСлоем", stored binds made by name): from the level
// bind the walk goes down to the bind of the detail shown below it, whose layer is opened again
// with its own context (the parameters given are the level's, not the detail's) and connected
// again; the level's layer is left as it is. With no detail shown below the level, the given
// bind's layer is opened again with the parameters given.
TEST_F(RequestEditorTest, TheCurrentDetailIsFoundBelowTheLevelBind) {
  static bool made = false;
  if (!made) {
    made = true;
    using namespace Uobjectbinds;
    const int type =
        Builder->AddRow(LayerOf(kBindTypesAlias), {{"STRFIELD00", Variant("Тест.Заявки.Связь")}});
    Builder->AddRow(LayerOf(kObjectNamesAlias),
                    {{"STRFIELD00", Variant("Модель")}, {"INTFIELD00", Variant(type)}});
    auto bind = [&](const char* name) {
      return Builder->AddRow(LayerOf(kBindsAlias),
                             {{"STRFIELD00", Variant(name)}, {"INTFIELD00", Variant(type)}});
    };
    const int editor = bind("Тест.Заявки.СвязьРедактора");
    const int level = bind("НСИ.Заявки.РедакторДокументов.СвязьУровняСоСлоем");
    bind("Тест.Заявки.СвязьДетали");
    const int child = Builder->AddRow(LayerOf(kChildBindsAlias), {{"INTFIELD00", Variant(editor)},
                                                                  {"INTFIELD01", Variant(level)},
                                                                  {"INTFIELD02", Variant(0)}});
    Builder->AddRow(LayerOf(kChildPathsAlias), {{"INTFIELD00", Variant(child)},
                                                {"STRFIELD00", Variant("Модель")},
                                                {"STRFIELD01", Variant("Модель")}});
    Uentitymanager::ReloadSystemLayers(
        {kBindTypesAlias, kObjectNamesAlias, kBindsAlias, kChildBindsAlias, kChildPathsAlias});
  }
  auto makeBind = [](const char* name) {
    return Uglobalvars::ObjectFactory()
        ->GetChild(Uobjectbinds::kFactoryName)
        ->CreateObjectAs<IObjectsBind>(name);
  };
  Ref<ILayer> header = OpenHeader(1);
  Ref<ILayer> book = OpenBook(header);
  Ref<IObjectsBind> editor = makeBind("Тест.Заявки.СвязьРедактора");
  editor->Set_Obj("Модель", Supports<IObject>(header));
  ASSERT_TRUE(editor->Connect());
  const Variant level =
      Uobjectpath::GetValueByPath(Variant(Ref<IInterface>(editor)),
                                  "Элемент[НСИ.Заявки.РедакторДокументов.СвязьУровняСоСлоем]");
  ASSERT_TRUE(level.IsInterface() && Supports<IObjectsBind>(level.AsInterface()));
  ASSERT_TRUE(Supports<IObjectsBind>(level.AsInterface())->IsConnected());
  Ref<IObjectsBind> below = makeBind("Тест.Заявки.СвязьДетали");
  below->Set_Obj("Модель", Supports<IObject>(book));
  ASSERT_TRUE(below->Connect());
  auto showBelow = [&] {
    Uobjectpath::SetValueByPath(level, "Кэш.СвязьДетали", Variant(Ref<IInterface>(below)));
  };
  showBelow();
  // Unsaved edits of both levels tell which layer was opened again.
  auto edit = [](const Ref<ILayer>& layer, const char* field) {
    TStaticSet& data = *layer->GetData();
    data.First();
    data.Edit();
    data.FieldByName(field)->SetAsString("Правка, которую обновление отбросит");
    data.Post();
  };
  edit(book, "Наименование");
  edit(header, "Примечание");
  // Parameters of one code: a refresh that took them for the detail would leave it one row.
  Ref<IVariables> fresh = CoVariables::Create();
  fresh->AddAll(book->GetContextParams());
  fresh->SetValue("$Layer.Код", Variant("0409 1210100010 244"));
  fresh->SetValue("$Layer.Код.Ограничение", Variant("="));
  Ref<IController> refresh =
      Ucontrollersitf::CreateController(TNCIRefreshCurrentDetail::RegisteredName);
  refresh->Perform(TParamValues::Create(
      {{"Связь", Ref<IInterface>(editor)}, {"Параметры", Ref<IInterface>(fresh)}}));
  EXPECT_FALSE(book->UpdatesPending());
  EXPECT_GT(book->GetData()->RecordCount(), 1) << "the level's parameters taken for the detail";
  EXPECT_TRUE(below->IsConnected());
  EXPECT_TRUE(header->UpdatesPending());

  // Nothing shown below the level: the editor's own layer, with the parameters given.
  Uobjectpath::SetValueByPath(level, "Кэш.СвязьДетали", Variant::Null());
  Ref<IVariables> headerParams = CoVariables::Create();
  headerParams->AddAll(header->GetContextParams());
  headerParams->SetValue("$Тест.ПараметрыОбновления", Variant(1));
  refresh->Perform(TParamValues::Create(
      {{"Связь", Ref<IInterface>(editor)}, {"Параметры", Ref<IInterface>(headerParams)}}));
  EXPECT_FALSE(header->UpdatesPending());
  EXPECT_TRUE(header->GetContextParams()->Exists("$Тест.ПараметрыОбновления"));
  EXPECT_TRUE(editor->IsConnected());
  below->Disconnect();
  editor->Disconnect();
}

// The cache release finalizes every object the cache holds (a bind lets its objects go and is
// disconnected) and passes over the other values; something else than a cache is refused.
TEST(RequestCacheRelease, EveryObjectOfTheCacheIsFinalized) {
  Ref<TObjectCache> cache = MakeRef<TObjectCache>();
  std::vector<Ref<TAbstractObjectsBind>> binds;
  for (const char* name : {"СвязьДетали", "СвязьУровня"}) {
    binds.push_back(MakeRef<TAbstractObjectsBind>(std::vector<std::string>{"Модель"}));
    binds.back()->Set_Obj("Модель", MakeRef<TObjectCache>());
    ASSERT_TRUE(binds.back()->Connect());
    cache->Put(name, Variant(Ref<IInterface>(binds.back())), false);
  }
  cache->Put("Число", Variant(7), false);
  Ucontrollersitf::CreateController(TNCIDestroyObjectInCacheController::RegisteredName)
      ->Perform(TParamValues::Create({{"Кэш", Ref<IInterface>(cache)}}));
  for (const Ref<TAbstractObjectsBind>& bind : binds) {
    EXPECT_FALSE(bind->IsConnected());
    EXPECT_FALSE(bind->Get_Obj("Модель"));
  }
  EXPECT_EQ(cache->Get("Число").AsInteger(), 7);

  EXPECT_THROW(Ucontrollersitf::CreateController(TNCIDestroyObjectInCacheController::RegisteredName)
                   ->Perform(TParamValues::Create({{"Кэш", Ref<IInterface>(binds.front())}})),
               EInvalidCast);
  EXPECT_THROW(Ucontrollersitf::CreateController(TNCIDestroyObjectInCacheController::RegisteredName)
                   ->Perform(MakeRef<TParamValues>()),
               EParamNotFoundException);
}

// ---- The editor ------------------------------------------------------------------------------

//! Answers for the request header which of its fields the user may edit, as the state of a
//! request does: "НомерЗаявки" while the request is composed, "Примечание" while the
//! administrator may still write his word.
class TRequestStateFields : public TBaseObject, public virtual ICanModifyField {
 public:
  QUILLON_CLASS(TRequestStateFields, TBaseObject)
  std::set<int> Composed, NoteOpen;  // request numbers
  void Perform(const Ref<IParamValues>&) override {}
  bool CanModify(const Ref<ILayer>& layer, const std::string& field, bool) override {
    const int number = IntOf(*layer->GetData(), "НомерЗаявки");
    if (field == "НомерЗаявки") return Composed.count(number) > 0;
    if (field == "Примечание") return NoteOpen.count(number) > 0;
    return true;
  }
};

class RequestEditorLocksTest : public RequestEditorTest {
 protected:
  //! What the editor's customizer allows on the current record: "field+" / "field-", then
  //! "insert±", "delete±".
  static std::string Allowed(const Ref<ILayer>& book) {
    Ref<ILayerCustomizer> customizer = book->GetCustomizer();
    TStaticSet& data = *book->GetData();
    std::string text;
    for (const char* field : {"Код", "Наименование", "_ПримечаниеАдминистратораКЗаявке"})
      text += std::string(field) + (customizer->CanEditField(field, data, true) ? "+ " : "- ");
    text += std::string("insert") + (customizer->CanInsert() ? "+ " : "- ");
    text += std::string("delete") + (customizer->CanDelete() ? "+" : "-");
    return text;
  }
  //! The names of the locks of a schema, in order.
  static std::vector<std::string> LockNames(const Ref<ILockSchema>& schema) {
    std::vector<std::string> names;
    for (int i = 0; i < schema->GetCount(); ++i) names.push_back(schema->GetLock(i)->GetName());
    return names;
  }
  static Ref<ILockSchema> SchemaOf(const Ref<ILayer>& header, const std::string& key) {
    Ref<IVariables> context = header->GetContextParams();
    if (!context->Exists(key)) return nullptr;
    return Supports<ILockSchema>(context->GetValue(key).AsInterface());
  }
  //! A header layer over the requests, each state answered by `fields`.
  Ref<ILayer> OpenHeaders(const std::vector<int>& numbers, const Ref<TRequestStateFields>& fields) {
    Ref<ILayer> header = Host->Manager->CreateLayer(Variant(std::string(kHeaderAlias)));
    header->ConnectController("МожноРедактироватьПоле", Ref<IController>(fields));
    Ref<IVariables> context = CoVariables::Create();
    std::vector<Variant> values;
    for (int n : numbers) values.emplace_back(n);
    context->SetValue("$Layer.НомерЗаявки", Variant::ArrayOf(values));
    context->SetValue("$Layer.НомерЗаявки.Ограничение", Variant("in"));
    dynamic_cast<TLayer*>(header.get())->Open(Ref<IInterface>(context), false);
    return header;
  }
  //! The editor of the header's current request, made anew.
  static Ref<ILayer> Editor(const Ref<ILayer>& header) {
    dynamic_cast<TLayer&>(*header).CloseDetails();
    return OpenBook(header);
  }
};

// The request states against what the editor allows on a stored record of the book.
TEST_F(RequestEditorLocksTest, TheEditorFollowsTheStateOfTheRequest) {
  Builder->AddRow(LayerOf(kHeaderAlias),
                  {{"INTFIELD00", Variant(521)}, {"STRFIELD00", Variant(std::string(kBook))}});
  constexpr const char* kStored = "\"0409 1210100010 244\"";
  struct Case {
    const char* Why;
    bool Composed, NoteOpen;
    const char* Date;
    const char* Allowed;
  };
  const Case cases[] = {
      {"composed", true, false, "",
       "Код- Наименование+ _ПримечаниеАдминистратораКЗаявке+ insert+ delete+"},
      {"composed, accepted", true, false, "AcceptDate",
       "Код- Наименование- _ПримечаниеАдминистратораКЗаявке- insert- delete-"},
      {"composed, rejected", true, true, "RejectDate",
       "Код- Наименование- _ПримечаниеАдминистратораКЗаявке- insert- delete-"},
      {"closed, note open", false, true, "",
       "Код- Наименование- _ПримечаниеАдминистратораКЗаявке+ insert- delete-"},
      {"closed", false, false, "",
       "Код- Наименование- _ПримечаниеАдминистратораКЗаявке- insert- delete-"},
  };
  for (const Case& c : cases) {
    Ref<TRequestStateFields> fields = MakeRef<TRequestStateFields>();
    if (c.Composed) fields->Composed.insert(521);
    if (c.NoteOpen) fields->NoteOpen.insert(521);
    Ref<ILayer> header = OpenHeaders({521}, fields);
    TStaticSet& request = *header->GetData();
    if (*c.Date) {
      request.Edit();
      request.FieldByName(c.Date)->SetAsInteger(46000);
      request.Post();
    }
    Ref<ILayer> book = Editor(header);
    ASSERT_TRUE(book->GetData()->Locate("NaturalKey", Variant(kStored))) << c.Why;
    EXPECT_EQ(Allowed(book), c.Allowed) << c.Why;
    if (c.Composed && !*c.Date) {
      // A record being added keeps its key editable, also once posted.
      TStaticSet& data = *book->GetData();
      data.Append();
      EXPECT_TRUE(book->GetCustomizer()->CanEditField("Код", data, true));
      data.FieldByName("Код")->SetAsString("0999 0000000000 001");
      data.Post();
      EXPECT_TRUE(book->GetCustomizer()->CanEditField("Код", data, true));
      EXPECT_EQ(LockNames(SchemaOf(header, std::string("Lock") + kBook)).front(), kLockAllLock);
    }
    dynamic_cast<TLayer&>(*book).Cancel();
    dynamic_cast<TLayer&>(*header).Cancel();
  }
}

// The cells the locks keep read-only look so: on an unchanged record the button face, on a
// changed one the row's colour darkened; an editable cell keeps its colour, a changed one its
// tint. A closed request's changed rows keep their colours as they are.
TEST_F(RequestEditorLocksTest, ACellTheLocksKeepLooksReadOnly) {
  constexpr const char* kStored = "\"0409 1210100010 244\"";
  constexpr const char* kModified = "\"0702 0210100590 611\"";
  struct Case {
    bool Composed;
    const char* Key;
    const char* Field;
    TColor Background;
  };
  const Case cases[] = {
      {true, kStored, "Код", clBtnFace},
      {true, kStored, "Наименование", clNone},
      {true, kModified, "Код", Darken(kModifiedColor, kReadOnlyShade)},
      {true, kModified, "Наименование", kChangedCellColor},
      {false, kStored, "Наименование", clBtnFace},
      {false, kModified, "Код", kModifiedColor},
  };
  Ref<TGridColumns> columns = MakeRef<TGridColumns>();
  for (const char* name : {"Код", "Наименование"}) {
    TGridColumn& column = columns->Add();
    column.SetFieldName(name);
    column.SetOptions(column.Options() | gcoEditing);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Composed ? "composed " : "closed ") + c.Key + " " + c.Field);
    Ref<TRequestStateFields> fields = MakeRef<TRequestStateFields>();
    if (c.Composed) fields->Composed.insert(1);
    Ref<ILayer> header = OpenHeaders({1}, fields);
    Ref<ILayer> book = Editor(header);
    Ref<TUpdateStyleForRecordStatusController> style =
        MakeRef<TUpdateStyleForRecordStatusController>();
    ASSERT_TRUE(style->Attach(book));
    EXPECT_EQ(style->HeaderState(), c.Composed ? 1 : 0);
    ASSERT_TRUE(book->GetData()->Locate("NaturalKey", Variant(c.Key)));
    TGridCellParams cell;
    style->PaintCell(*columns->FindByFieldName(c.Field), cell);
    EXPECT_EQ(cell.Background, c.Background);
    if (c.Background == clBtnFace) EXPECT_EQ(cell.Background2, clBtnFace);
    dynamic_cast<TLayer&>(*book).Cancel();
    dynamic_cast<TLayer&>(*header).Cancel();
  }
}

// Request A (note open) then request B (closed) under one header, ten times: B's note stays
// read-only, and the schema of the closed state holds each request lock once.
TEST_F(RequestEditorLocksTest, RequestLocksBelongToTheRequestOpened) {
  for (int n : {531, 532})
    Builder->AddRow(LayerOf(kHeaderAlias),
                    {{"INTFIELD00", Variant(n)}, {"STRFIELD00", Variant(std::string(kBook))}});
  Ref<TRequestStateFields> fields = MakeRef<TRequestStateFields>();
  fields->NoteOpen.insert(531);
  Ref<ILayer> header = OpenHeaders({531, 532}, fields);
  TStaticSet& requests = *header->GetData();
  const std::string key = std::string("State") + kBook;
  for (int i = 0; i < 10; ++i) {
    const int number = i % 2 ? 532 : 531;
    ASSERT_TRUE(requests.Locate("НомерЗаявки", Variant(number)));
    Ref<ILayer> book = Editor(header);
    TStaticSet& data = *book->GetData();
    data.First();
    EXPECT_EQ(book->GetCustomizer()->CanEditField("_ПримечаниеАдминистратораКЗаявке", data, true),
              number == 531)
        << "opening " << i;
    const std::vector<std::string> names = LockNames(SchemaOf(header, key));
    EXPECT_EQ(std::count(names.begin(), names.end(), kLockAllLock), 1) << "opening " << i;
    EXPECT_EQ(std::count(names.begin(), names.end(), kNoteLock), number == 531 ? 1 : 0)
        << "opening " << i;
  }
}

// The editor's own fields and descriptions, its details' treatment and the FUID variables of
// the details made under the request.
TEST_F(RequestEditorLocksTest, TheEditorCarriesTheRequestFields) {
  Ref<ILayer> header = OpenHeader(1);
  Ref<ILayer> book = OpenBook(header);
  TStaticSet& data = *book->GetData();
  for (const char* field :
       {"_ПримечаниеКЗаявке", "_ПримечаниеАдминистратораКЗаявке", "Состояние", "CaptionNaturalKey",
        "$NSI_CaptionContext", "КоличествоИзмененныхЗаписейДетали", "LockStatusFieldPrimary"})
    EXPECT_TRUE(data.FindField(field)) << field;
  Ref<ILayerFieldsDescription> described = book->GetDescription()->GetFieldsDescription();
  ASSERT_TRUE(described->Find("_ПримечаниеАдминистратораКЗаявке"));
  EXPECT_EQ(described->DisplayLabel(), "Резолюция");
  // Deleted rows stay in sight.
  EXPECT_TRUE(data.GetUpdateRecordTypes() & rtDeleted);

  // Only the detail "Изменения" keeps the FUID variables of its context.
  for (const char* name : {"Изменения", "Редактор", "Другая"}) {
    Ref<IVariables> context = CoVariables::Create();
    context->SetValue("$Layer.FUID", Variant(7));
    context->SetValue("$Layer.FUID.Ограничение", Variant("="));
    Ref<ILayer> detail = Host->Manager->CreateLayer(Variant(std::string(kBook)));
    Ucontrollersitf::CreateController(TBeforeOpenLayerHandBookController::RegisteredName)
        ->Perform(TParamValues::Create({{"ИмяДетализации", Variant(std::string(name))},
                                        {"Контекст", Ref<IInterface>(context)},
                                        {"Детализация", Ref<IInterface>(detail)}}));
    EXPECT_EQ(context->Exists("$Layer.FUID"), std::string(name) == "Изменения") << name;
    EXPECT_EQ(context->Exists("$Layer.FUID.Ограничение"), std::string(name) == "Изменения") << name;
  }
}

// An accepted request closes the records of its book two levels down as well; an open one
// leaves their names editable and their stored keys locked.
TEST_F(RequestUndoTest, AnAcceptedRequestClosesTheDetailsTwoLevelsDown) {
  for (bool accepted : {false, true}) {
    const int number = accepted ? 415 : 414;
    Builder->AddRow(LayerOf(kHeaderAlias),
                    {{"INTFIELD00", Variant(number)}, {"STRFIELD00", Variant(std::string(kTop))}});
    TLevels levels;
    levels.Header = OpenHeader(number);
    if (accepted) {
      TStaticSet& request = *levels.Header->GetData();
      request.Edit();
      request.FieldByName("AcceptDate")->SetAsInteger(46000);
      request.Post();
    }
    levels.Top = OpenBook(levels.Header);
    Position(levels);
    TStaticSet& bottom = *levels.Bottom->GetData();
    ASSERT_FALSE(bottom.IsEmpty());
    bottom.First();
    Ref<ILayerCustomizer> customizer = levels.Bottom->GetCustomizer();
    EXPECT_EQ(customizer->CanEditField("Имя", bottom, true), !accepted);
    EXPECT_FALSE(customizer->CanEditField("Код", bottom, true));
    EXPECT_EQ(customizer->CanInsert(), !accepted);
    EXPECT_EQ(customizer->CanDelete(), !accepted);
    dynamic_cast<TLayer&>(*levels.Header).Cancel();
  }
}

}  // namespace request_editor_tests
