// Ordering layers by their dependencies through the registered controller, over layers of a
// test database: masters before details, referenced layers before the layers pointing to them,
// the options, and the places written into a caller's data set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer-controllers/LayerSortByDependency.h"
#include "layer-controllers/tests/ControllersTestProject.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/ObjectHandles.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/HostInterfaces.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

class LayerSortByDependencyTest : public ::testing::Test {
 protected:
  static Ref<TQueryManager>& Db() { return Ucontrollerstesting::Db(); }

  void SetUp() override { ASSERT_TRUE(Ucontrollerstesting::Manager()); }

  //! A layer with a key, the detail fields (detail alias) and reference fields (referenced
  //! alias) given, in that order.
  static void AddLayer(const std::string& alias, const std::vector<std::string>& details,
                       const std::vector<std::string>& references) {
    TMetadataBuilder b(*Db());
    const int id = b.AddLayer(alias, alias);
    for (const char* name : {"ID", "LayerRef", "RVersion"})
      b.AddField(id, FieldSpec(name, name, 1, 0));
    b.AddField(id, FieldSpec("ЗагID", "INTFIELD00", 1, 2));
    int n = 0;
    for (const std::string& detail : details)
      b.AddDetailField(id, "Деталь" + std::to_string(++n), detail, "ЗагID=ID");
    n = 0;
    for (const std::string& target : references) {
      ++n;
      TFieldSpec reference =
          FieldSpec("Ссылка" + std::to_string(n), "INTFIELD0" + std::to_string(n), 13, 2);
      reference.ClsName = target;
      b.AddField(id, reference);
    }
  }

  //! The layers of one case: "Док" holds "Стр" as a detail and points to "Орг"; "Стр" points to
  //! "Ст"; "Лист" and "ПодЛист" (whose alias ends with the alias of "Лист") stand alone; "Свод"
  //! points to "ПодЛист"; "Отчёт" points to "Ст", then to "Орг"; "Над" holds "Круг1", which
  //! holds "Круг2", which holds "Круг1".
  static const std::string& Prefix() {
    static const std::string prefix = [] {
      const std::string p = "Сорт.";
      AddLayer(p + "Орг", {}, {});
      AddLayer(p + "Ст", {}, {});
      AddLayer(p + "Стр", {}, {p + "Ст"});
      AddLayer(p + "Док", {p + "Стр"}, {p + "Орг"});
      AddLayer(p + "Лист", {}, {});
      AddLayer("Под" + p + "Лист", {}, {});
      AddLayer(p + "Свод", {}, {"Под" + p + "Лист"});
      AddLayer(p + "Отчёт", {}, {p + "Ст", p + "Орг"});
      AddLayer(p + "Над", {p + "Круг1"}, {});
      AddLayer(p + "Круг1", {p + "Круг2"}, {});
      AddLayer(p + "Круг2", {p + "Круг1"}, {});
      return p;
    }();
    return prefix;
  }
  //! Short names to aliases and back ("Док,Стр" ↔ "Сорт.Док,Сорт.Стр").
  static std::string Aliases(const std::string& names) {
    std::vector<std::string> items = Text::CommaTextSplit(names);
    for (std::string& item : items)
      item = item.rfind("Под", 0) == 0 ? "Под" + Prefix() + item.substr(std::string("Под").size())
                                       : Prefix() + item;
    return Text::CommaTextJoin(items);
  }
  static std::string Names(const std::string& aliases) {
    std::string text = aliases;
    for (size_t at; (at = text.find(Prefix())) != std::string::npos;)
      text.erase(at, Prefix().size());
    return text;
  }

  static Ref<IParamValues> Sort(std::initializer_list<std::pair<std::string, Variant>> entries) {
    Ref<IParamValues> params = TParamValues::Create(entries);
    Ucontrollersitf::CreateController(TLayerSortByDependencyController::RegisteredName)
        ->Perform(params);
    return params;
  }

  //! The rows of the answered table in its order: "name:Order:Captions:Objects:count".
  static std::vector<std::string> Table(const Ref<IParamValues>& params) {
    Ref<IStaticSet> adapter = params->Get_AsItf<IStaticSet>("Список");
    EXPECT_TRUE(adapter);
    std::vector<std::string> rows;
    if (!adapter) return rows;
    TStaticSet& table = *adapter->GetDataSet();
    for (table.First(); !table.Eof(); table.Next())
      rows.push_back(Names(table.FieldByName("Alias")->AsString() + ":" +
                           table.FieldByName("Order")->AsString() + ":" +
                           table.FieldByName("Captions")->AsString() + ":" +
                           table.FieldByName("Objects")->AsString() + ":" +
                           table.FieldByName("NumDependencies")->AsString()));
    return rows;
  }

  static std::string Error(const std::function<void()>& body) {
    try {
      body();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(LayerSortByDependencyTest, OrdersOfListedLayers) {
  struct TCase {
    const char* Name;
    std::string Layers;
    bool AddAll, Recursive, Reverse;
    std::string Ordered;
    std::vector<std::string> Table;  // empty: not looked at
  };
  const TCase cases[] = {
      {"the master first",
       "Док,Стр",
       false,
       false,
       false,
       "Док,Стр",
       {"Док:1:,:,Орг,:1", "Стр:3:,Док,:,Ст,:2"}},
      {"the master first whatever the listing",
       "Стр,Док",
       false,
       false,
       false,
       "Док,Стр",
       {"Док:2:,:,Орг,:1", "Стр:3:,Док,:,Ст,:2"}},
      {"reversed: the detail first",
       "Док,Стр",
       false,
       false,
       true,
       "Стр,Док",
       {"Стр:3:,Док,:,Ст,:2", "Док:1:,:,Орг,:1"}},
      {"a detail not listed is neither added nor ordered",
       "Док",
       false,
       false,
       false,
       "Док",
       {"Док:2:,:,Орг,:1"}},
      {"details met are added with ДобавитьВсе",
       "Док",
       true,
       false,
       false,
       "Док,Стр",
       {"Док:1:,:,Орг,:1", "Стр:3:,Док,:,Ст,:2"}},
      {"a referenced layer before the layer pointing to it",
       "Стр,Док,Ст",
       false,
       false,
       false,
       "Док,Ст,Стр",
       {}},
      {"a layer listed twice has one record",
       "Стр,Док,Стр",
       false,
       false,
       false,
       "Док,Стр",
       {"Док:2:,:,Орг,:1", "Стр:3:,Док,:,Ст,:2"}},
      {"a referenced layer listed later comes first; others are not added",
       "Отчёт,Орг",
       false,
       false,
       false,
       "Орг,Отчёт",
       {}},
      {"every entry of a list counts, not only the last",
       "Отчёт,Ст",
       false,
       false,
       false,
       "Ст,Отчёт",
       {}},
      {"an alias ending another alias is no reference to it",
       "Свод,Лист",
       false,
       false,
       false,
       "Свод,Лист",
       {}},
      {"the alias it ends is", "Свод,ПодЛист", false, false, false, "ПодЛист,Свод", {}},
      {"a cycle of details met recursively ends", "Над", false, true, false, "Над", {}},
      {"empty", "", false, false, false, "", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Ref<IParamValues> params = Sort({{"Слои", Aliases(c.Layers)},
                                     {"ДобавитьВсе", c.AddAll},
                                     {"Рекурсивно", c.Recursive},
                                     {"Обратить", c.Reverse}});
    EXPECT_EQ(Names(params->Get_AsString("Слои")), c.Ordered);
    const std::vector<std::string> table = Table(params);
    EXPECT_EQ(table.size(), Text::CommaTextSplit(c.Ordered).size());
    if (!c.Table.empty()) {
      EXPECT_EQ(table, c.Table);
    }
  }
}

TEST_F(LayerSortByDependencyTest, RecursionWritesOnTheCurrentRecord) {
  // "Стр" is met as the detail of "Док" and gets no record of its own: its reference to "Ст"
  // is written on the record current then ("Док"), and "Ст" is collected; the name of "Док" as
  // master of "Стр" then lands on the record of "Ст", the last one located. References of
  // "Док" itself ("Орг") are followed but not recorded.
  Ref<IParamValues> params = Sort({{"Слои", Aliases("Док,Ст")}, {"Рекурсивно", true}});
  EXPECT_EQ(Names(params->Get_AsString("Слои")), "Ст,Док");
  EXPECT_EQ(Table(params), (std::vector<std::string>{"Ст:1:,Док,:,:1", "Док:2:,:,Ст,Орг,:2"}));
}

TEST_F(LayerSortByDependencyTest, PlacesWrittenIntoTheCallersDataSet) {
  for (bool hasField : {false, true}) {
    SCOPED_TRACE(hasField ? "the field is there" : "the field is added");
    Ref<TStaticSet> data = MakeRef<TStaticSet>();
    data->CreateField("Слой", ftString, 255);
    data->CreateField("Номер", ftInteger);
    if (hasField) data->CreateField("Layers_DependencyOrder", ftInteger);
    data->SetCachedUpdates(true);
    data->Open();
    const std::vector<std::string> rows = {"Стр", "Док", "", "Стр", "Орг"};
    for (size_t i = 0; i < rows.size(); ++i) {
      TRecordBuffer record = data->AppendRecordRaw();
      data->FieldByName("Слой")->Sector()->SetBufVariant(
          record, rows[i].empty() ? Variant::Null() : Variant(Aliases(rows[i])));
      data->FieldByName("Номер")->Sector()->SetBufVariant(record, Variant(static_cast<int>(i)));
    }
    data->EndAppendRaw();
    // One pending edit, and one record the filter hides: both stay as they are.
    data->Locate("Номер", Variant(1));
    data->Edit();
    data->FieldByName("Номер")->SetValue(Variant(10));
    data->Post();
    data->SetFilter("Номер <> 4");
    data->SetFiltered(true);
    data->Locate("Номер", Variant(3));

    // The data set passed as a handle of the object-handle table.
    const int64_t handle = ObjectHandles::Acquire(Ref<IInterface>(data));
    Ref<IParamValues> params = Sort({{"Датасет", Variant(handle)}, {"ИмяПоля", "Слой"}});
    ObjectHandles::Release(handle);
    EXPECT_EQ(Names(params->Get_AsString("Слои")), "Док,Стр");
    std::vector<std::string> places;
    for (data->First(); !data->Eof(); data->Next())
      places.push_back(data->FieldByName("Номер")->AsString() + ":" +
                       data->FieldByName("Layers_DependencyOrder")->AsString());
    EXPECT_EQ(places, (std::vector<std::string>{"0:1", "10:0", "2:-1", "3:1"}));
    EXPECT_EQ(data->ChangeCount(), 1);
    EXPECT_EQ(data->Filter(), "Номер <> 4");
    data->SetFiltered(false);
    EXPECT_EQ(data->RecordCount(), 5);
  }
}

TEST_F(LayerSortByDependencyTest, RequiredParametersAndFailures) {
  EXPECT_EQ(Error([] { Sort({}); }),
            "TLayerSortByDependencyController: не задан обязательный параметр \"Слои\"");
  Ref<TStaticSet> data = MakeRef<TStaticSet>();
  data->CreateField("Слой", ftString, 255);
  data->Open();
  EXPECT_EQ(Error([&] {
              Sort({{"Датасет", Variant(Ref<IInterface>(data))}});
            }),
            "TLayerSortByDependencyController: не задан обязательный параметр \"ИмяПоля\"");
  // An empty data set gives an empty list and is left without the field.
  Ref<IParamValues> params =
      Sort({{"Датасет", Variant(Ref<IInterface>(Ref<IStaticSet>(
                            Uadapterssupport::GetDataSetAdapter(nullptr, data, false))))},
            {"ИмяПоля", "Слой"}});
  EXPECT_EQ(params->Get_AsString("Слои"), "");
  EXPECT_FALSE(data->FindField("Layers_DependencyOrder"));
  // Something that is not a data set is refused.
  EXPECT_NE(
      Error([] {
        Sort({{"Датасет", Variant(Ref<IInterface>(TParamValues::Create()))}, {"ИмяПоля", "Слой"}});
      }),
      "");
  // A layer that cannot be created fails naming its alias.
  const std::string error = Error([] { Sort({{"Слои", Aliases("Нет")}}); });
  EXPECT_NE(error.find(Prefix() + "Нет"), std::string::npos) << error;
}

}  // namespace
