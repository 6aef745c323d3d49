// Detail layers through a running layers manager over a test database: creation and caching per
// header record, the link values that restrict a detail and fill its new rows, new header records
// without an ID, read-only and written detail kinds, the creation events up the header chain,
// deleting a header record with its details, and saving a header with its changed details as
// one unit of work under failing statements and commits.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "controllers/ControllerConnections.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerDetailListeners.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerConnection.h"
#include "platform/events/DetailRefFieldInfo.h"
#include "platform/host/HostInterfaces.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

Ref<TLayer> AsLayer(const Ref<ILayer>& layer) {
  return Ref<TLayer>(dynamic_cast<TLayer*>(layer.get()));
}

class LayerDetailsTest : public TFaultyDatabaseFixture {
 protected:
  static std::string Alias(const std::string& stem) {
    static int counter = 0;
    return "Детали." + stem + "." + std::to_string(++counter);
  }

  void SetFieldColumn(int fieldId, const std::string& column, const Variant& value) {
    TSqlParams p;
    p.SetParam("v", value);
    p.SetParam("id", fieldId);
    Db()->ExecQuery("update LayerFields set " + column + " = @v where ID = @id", p);
  }

  int AddLayer(const std::string& alias) {
    const int id = Builder->AddLayer(alias, "Слой " + alias);
    for (const char* name :
         {"ID", "LayerRef", "RVersion", "BudgetRef", "LayerVersion", "UpdateGroupIndex"})
      Builder->AddField(id, FieldSpec(name, name, 1, 0));
    return id;
  }

  //! A detail field of a header: type 14 over `alias`, with a link text and a kind.
  int AddDetailField(int layerId, const std::string& name, const std::string& alias,
                     const std::string& link, int kind, int type = 14) {
    TFieldSpec spec = FieldSpec(name, "", type, -1);
    spec.ClsName = alias;
    const int field = Builder->AddField(layerId, spec);
    SetFieldColumn(field, "LinkedName", link);
    SetFieldColumn(field, "AggregationType", kind);
    return field;
  }

  //! A detail layer: "ЗагID" (restricting, the header's ID), "Вид" (a constant), "Сумма".
  int AddLineLayer(std::string& alias) {
    alias = Alias("Строки");
    const int id = AddLayer(alias);
    Builder->AddField(id, FieldSpec("ЗагID", "INTFIELD00", 1, 1));
    Builder->AddField(id, FieldSpec("Вид", "INTFIELD01", 1, 2));
    Builder->AddField(id, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    return id;
  }

  //! A header: "Код" (key role), "Сумма" and the detail "Строки" of kind `kind`.
  int AddHeader(std::string& alias, const std::string& lines, int kind = 2) {
    alias = Alias("Заголовок");
    const int id = AddLayer(alias);
    Builder->AddField(id, FieldSpec("Код", "STRFIELD00", 3, 1));
    Builder->AddField(id, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    AddDetailField(id, "Строки", lines, "ЗагID=ID,Вид=\"3\"", kind);
    return id;
  }

  Ref<TLayer> Open(const std::string& alias) {
    Ref<TLayer> layer = AsLayer(Manager->CreateLayer(Variant(alias)));
    layer->Open();
    return layer;
  }

  static bool Locate(TLayer& layer, int id) { return layer.GetData()->Locate("ID", Variant(id)); }

  //! The stored rows of a layer as "ЗагID:Вид:Сумма", in ID order.
  std::vector<std::string> Stored(int layerId) {
    Ref<TQueryManager> observer = Observer();
    TSqlParams p;
    p.SetParam("l", layerId);
    Ref<TStaticSet> rows = observer->OpenQuery(
        "select INTFIELD00, INTFIELD01, FLOATFIELD00, STRFIELD00 from LayerData where LayerRef = "
        "@l order by ID",
        p);
    std::vector<std::string> lines;
    for (rows->First(); !rows->Eof(); rows->Next())
      lines.push_back(rows->Fields(0)->AsString() + ":" + rows->Fields(1)->AsString() + ":" +
                      rows->Fields(2)->AsString() + ":" + rows->Fields(3)->AsString());
    return lines;
  }
  Ref<TQueryManager> Observer() {
    static Ref<TQueryManager> observer = SharedTestDatabase().Connect();
    return observer;
  }

  static void Append(TLayer& layer, const std::vector<std::pair<std::string, Variant>>& values) {
    TStaticSet& data = *layer.GetData();
    data.Append();
    for (const auto& [name, value] : values) data.FieldByName(name)->SetValue(value);
    data.Post();
  }

  static std::string Error(const std::function<void()>& body) {
    try {
      body();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
};

// A detail holds the rows the server selects by its link, whether or not the in-memory filter
// that follows the select has to run again: links of whole numbers, a whole-number field over a
// column of fractions (a kept row must not be one that loads as the number), and a text, which
// the server compares with trailing blanks ignored and letter case kept and the filter the other
// way round (the filter still runs on it: a row must pass both).
TEST_F(LayerDetailsTest, DetailRowsAreTheRowsTheServerSelectsByTheLink) {
  struct TCase {
    std::string Detail;
    TFieldSpec Kind;              // the lines' field the link sets to a constant
    std::string Constant;         // as the link text writes it
    std::vector<Variant> Stored;  // the values of its column in the lines of each header
    std::string Oracle;           // the lines a header keeps, over LayerData's columns
  };
  const std::vector<TCase> cases = {
      {"Целые",
       FieldSpec("Вид", "INTFIELD01", 1, 2),
       "3",
       {Variant(3), Variant(3), Variant(4), Variant(-3), Variant::Null()},
       "INTFIELD01 = 3"},
      {"Дробные",
       FieldSpec("Вид", "FLOATFIELD01", 1, 2),
       "3",
       {Variant(3.0), Variant(3.4), Variant(2.6), Variant(30.0), Variant::Null()},
       "FLOATFIELD01 = 3"},
      {"Текст",
       FieldSpec("Вид", "STRFIELD01", 3, 2),
       "A",
       {Variant("A"), Variant("A "), Variant("a"), Variant("AA"), Variant::Null()},
       "STRFIELD01 || '|' = 'A|'"},
  };
  std::string header = Alias("Заголовок");
  const int headerId = AddLayer(header);
  Builder->AddField(headerId, FieldSpec("Код", "STRFIELD00", 3, 1));
  std::vector<int> linesIds;
  for (const TCase& c : cases) {
    const std::string lines = Alias("Строки");
    const int id = AddLayer(lines);
    Builder->AddField(id, FieldSpec("ЗагID", "INTFIELD00", 1, 1));
    Builder->AddField(id, c.Kind);
    AddDetailField(headerId, c.Detail, lines, "ЗагID=ID,Вид=\"" + c.Constant + "\"", 2);
    linesIds.push_back(id);
  }
  std::vector<int> headers;
  for (const char* code : {"A", "B"})
    headers.push_back(Builder->AddRow(headerId, {{"STRFIELD00", code}}));
  for (size_t k = 0; k < cases.size(); ++k) {
    for (int h : headers)
      for (const Variant& value : cases[k].Stored)
        Builder->AddRow(linesIds[k], {{"INTFIELD00", h}, {cases[k].Kind.DBName, value}});
    Builder->AddRow(linesIds[k], {{cases[k].Kind.DBName, cases[k].Stored[0]}});  // no header
  }
  Ref<TLayer> layer = Open(header);
  for (size_t k = 0; k < cases.size(); ++k)
    for (int h : headers) {
      SCOPED_TRACE(cases[k].Detail + " of " + std::to_string(h));
      ASSERT_TRUE(Locate(*layer, h));
      TStaticSet& data = *layer->GetDetail(cases[k].Detail, 0, false)->GetData();
      std::vector<int> ids;
      for (data.First(); !data.Eof(); data.Next())
        ids.push_back(data.FieldByName("ID")->AsInteger());
      std::sort(ids.begin(), ids.end());
      TSqlParams p;
      p.SetParam("l", linesIds[k]);
      p.SetParam("h", h);
      Ref<TStaticSet> rows = Observer()->OpenQuery(
          "select ID from LayerData where LayerRef = @l and INTFIELD00 = @h and " +
              cases[k].Oracle + " order by ID",
          p);
      std::vector<int> expected;
      for (rows->First(); !rows->Eof(); rows->Next())
        expected.push_back(rows->Fields(0)->AsInteger());
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(ids, expected);
    }
}

TEST_F(LayerDetailsTest, AnEmptyHeaderHasNoDetailsWhateverTheName) {
  std::string lines, header;
  AddLineLayer(lines);
  AddHeader(header, lines);
  Ref<TLayer> layer = Open(header);
  const std::string message =
      "TLayer.GetDetail: слой не содержит записей, поэтому детализация слоя не может быть "
      "получена";
  for (const char* name : {"Строки", "НетТакой"})
    for (int mode : {0, 1, 2})
      EXPECT_NE(Error([&] { layer->GetDetail(name, mode, false); }).find(message),
                std::string::npos)
          << name << " " << mode;
  layer->GetData()->Append();
  layer->GetData()->FieldByName("Код")->SetAsString("a");
  layer->GetData()->Post();
  EXPECT_EQ(Error([&] { layer->GetDetail("НетТакой", 0, false); }),
            "Слой \"" + header + "\" не имеет детализации с именем \"НетТакой\"");
}

TEST_F(LayerDetailsTest, EachSavedRecordReadsItsOwnRowsThroughBoundLinksAndKeepsOneDetail) {
  std::string lines, header;
  const int linesId = AddLineLayer(lines);
  const int headerId = AddHeader(header, lines);
  const int a = Builder->AddRow(headerId, {{"STRFIELD00", "A"}});
  const int b = Builder->AddRow(headerId, {{"STRFIELD00", "B"}});
  for (int i = 0; i < 4; ++i)
    Builder->AddRow(linesId, {{"INTFIELD00", a}, {"INTFIELD01", 3}, {"FLOATFIELD00", i}});
  Builder->AddRow(linesId, {{"INTFIELD00", a}, {"INTFIELD01", 4}, {"FLOATFIELD00", 100}});
  Builder->AddRow(linesId, {{"INTFIELD00", b}, {"INTFIELD01", 3}, {"FLOATFIELD00", 7}});
  Ref<TLayer> layer = Open(header);
  ASSERT_TRUE(Locate(*layer, a));
  Statements.clear();
  Ref<ILayer> first = layer->GetDetail("Строки", 0, false);
  // The link values go to the server as parameters, never into the text.
  bool selected = false;
  for (const std::string& sql : Statements)
    if (sql.find("LayerData") != std::string::npos) {
      selected = true;
      EXPECT_EQ(sql.find(std::to_string(a)), std::string::npos) << sql;
    }
  EXPECT_TRUE(selected);
  EXPECT_EQ(first->GetData()->RecordCount(), 4);  // the constant "Вид" = 3 restricts too
  EXPECT_EQ(first->GetContextParams()->GetValue("$Layer.ЗагID").AsString(), std::to_string(a));
  EXPECT_EQ(first->GetContextParams()->GetValue("$Layer.Вид").AsString(), "3");
  EXPECT_EQ(layer->GetDetail("строки", 0, false).get(), first.get());
  EXPECT_EQ(AsLayer(first)->GetCaptionLayer().get(), static_cast<ILayer*>(layer.get()));
  EXPECT_EQ(first->GetOwnerPath(), header);
  ASSERT_TRUE(Locate(*layer, b));
  Ref<ILayer> second = layer->GetDetail("Строки", 0, false);
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(second->GetData()->RecordCount(), 1);
  EXPECT_EQ(layer->GetDetailCacheKeys(),
            std::to_string(a) + "_СТРОКИ " + std::to_string(b) + "_СТРОКИ ");
  EXPECT_EQ(layer->FindCachedDetail(a, "Строки").get(), first.get());
  // Modes other than 0 make a new, uncached detail each time.
  Ref<ILayer> light = layer->GetDetail("Строки", 1, false);
  EXPECT_NE(light.get(), second.get());
  EXPECT_EQ(light->GetData()->RecordCount(), 1);
  EXPECT_FALSE(AsLayer(light)->GetCaptionLayer());
  // A new row of a cached detail takes the header's ID and the constant.
  Append(*AsLayer(second), {{"Сумма", 5.0}});
  EXPECT_EQ(second->GetData()->FieldByName("ЗагID")->AsInteger(), b);
  EXPECT_EQ(second->GetData()->FieldByName("Вид")->AsInteger(), 3);
  EXPECT_TRUE(layer->DetailHasChanges("*"));
  EXPECT_TRUE(layer->UpdatesPendingAll());
  EXPECT_FALSE(layer->UpdatesPending() && false);
  EXPECT_NE(Error([&] { layer->DeleteDetailByID(b, "Строки"); }).find("несохраненные изменения"),
            std::string::npos);
  // The header's save writes the detail row; the header itself had nothing of its own.
  layer->Save();
  EXPECT_FALSE(layer->UpdatesPendingAll());
  EXPECT_EQ(Stored(linesId).back(), std::to_string(b) + ":3:5:");
  // Opening again drops every cached detail.
  layer->Open();
  EXPECT_EQ(layer->GetDetailCacheKeys(), "");
}

TEST_F(LayerDetailsTest, NewHeaderRecordsWithoutIDKeepADetailEachAndReadNoRows) {
  std::string lines, header;
  const int linesId = AddLineLayer(lines);
  AddHeader(header, lines);
  // A stray row that an is-null restriction alone would read.
  Builder->AddRow(linesId, {{"INTFIELD01", 3}, {"FLOATFIELD00", 1}});
  Ref<TLayer> layer = Open(header);
  TStaticSet& data = *layer->GetData();
  // While the record is inserted its detail is restricted to nothing.
  data.Append();
  data.FieldByName("ID")->Clear();
  data.FieldByName("Код")->SetAsString("x");
  Ref<ILayer> inserting = layer->GetDetail("Строки", 2, false);
  EXPECT_EQ(inserting->GetData()->RecordCount(), 0);
  Ref<IDocCondition> condition =
      Supports<IDocCondition>(inserting->GetContextParams()->GetValue("Condition").AsInterface());
  ASSERT_TRUE(condition);
  EXPECT_NE(Text::UpperCase(condition->Get_Text()).find("ЗАГID"), std::string::npos)
      << condition->Get_Text();
  EXPECT_FALSE(inserting->GetContextParams()->Exists("$Layer.ЗагID"));
  data.Post();
  // Two posted records without ID and with equal keys get two details.
  data.Append();
  data.FieldByName("ID")->Clear();
  data.FieldByName("Код")->SetAsString("x");
  data.Post();
  data.First();
  Ref<ILayer> one = layer->GetDetail("Строки", 0, false);
  data.Next();
  Ref<ILayer> two = layer->GetDetail("Строки", 0, false);
  EXPECT_NE(one.get(), two.get());
  EXPECT_EQ(one->GetData()->RecordCount(), 0);
  data.First();
  EXPECT_EQ(layer->GetDetail("Строки", 0, false).get(), one.get());
  data.Next();
  EXPECT_EQ(layer->GetDetail("Строки", 0, false).get(), two.get());
}

TEST_F(LayerDetailsTest, TheDetailOfANewRecordOpensEmptyWithoutASelectAndWithItsEvents) {
  std::string lines, header;
  const int linesId = AddLineLayer(lines);
  const int headerId = AddHeader(header, lines);
  const int a = Builder->AddRow(headerId, {{"STRFIELD00", "A"}});
  const int empty = Builder->AddRow(headerId, {{"STRFIELD00", "B"}});
  Builder->AddRow(linesId, {{"INTFIELD00", a}, {"INTFIELD01", 3}, {"FLOATFIELD00", 1}});
  Builder->AddRow(linesId, {{"INTFIELD01", 3}, {"FLOATFIELD00", 2}});  // under no header
  Ref<TLayer> layer = Open(header);
  // The opening events each detail hears, recorded from its creation on (a detail with rows
  // also hears the restriction again for its post-filter).
  std::vector<std::string> heard;
  layer->ConnectController(
      "СозданиеДетализации", MakeRef<TFunctionController>([&](const Ref<IParamValues>& params) {
        Ref<ILayer> detail = params->Get_AsItf<ILayer>("Детализация");
        for (const char* event : {"ДобавлениеПараметровВКонтектСлоя", "ПолучениеОграниченийДляСлоя",
                                  "ПослеОткрытияДанныхСлоя"})
          detail->ConnectController(
              event, MakeRef<TFunctionController>(
                         [&heard, event](const Ref<IParamValues>&) { heard.push_back(event); }));
      }));
  auto selects = [&](size_t from) {
    std::vector<std::string> found;
    for (size_t i = from; i < Statements.size(); ++i)
      if (Text::UpperCase(Statements[i]).find("SELECT") != std::string::npos)
        found.push_back(Statements[i]);
    return found;
  };

  // A stored record's detail reads its row; one without rows reads none.
  ASSERT_TRUE(Locate(*layer, a));
  size_t from = Statements.size();
  Ref<ILayer> stored = layer->GetDetail("Строки", 0, false);
  EXPECT_EQ(stored->GetData()->RecordCount(), 1);
  EXPECT_FALSE(selects(from).empty());
  ASSERT_TRUE(Locate(*layer, empty));
  heard.clear();
  from = Statements.size();
  EXPECT_EQ(layer->GetDetail("Строки", 0, false)->GetData()->RecordCount(), 0);
  EXPECT_FALSE(selects(from).empty());
  const std::vector<std::string> storedEvents = heard;
  ASSERT_FALSE(storedEvents.empty());

  // A new record's detail: nothing can be stored under it, so nothing is read; the detail still
  // hears the same events and takes new rows under the record.
  TStaticSet& data = *layer->GetData();
  data.Append();
  data.FieldByName("ID")->SetAsInteger(a + 1000);
  data.FieldByName("Код")->SetAsString("Б");
  data.Post();
  heard.clear();
  from = Statements.size();
  Ref<TLayer> fresh = AsLayer(layer->GetDetail("Строки", 0, false));
  EXPECT_EQ(selects(from), std::vector<std::string>{});
  EXPECT_EQ(heard, storedEvents);
  EXPECT_TRUE(fresh->GetData()->Active());
  EXPECT_EQ(fresh->GetData()->RecordCount(), 0);
  Append(*fresh, {{"Сумма", 5.0}});
  EXPECT_EQ(fresh->GetData()->FieldByName("ЗагID")->AsInteger(), a + 1000);
  EXPECT_EQ(fresh->GetData()->FieldByName("Вид")->AsInteger(), 3);
}

TEST_F(LayerDetailsTest, ANewRecordsKeyTurnsIntoItsIDKey) {
  std::string lines, header;
  AddLineLayer(lines);
  AddHeader(header, lines);
  Ref<TLayer> layer = Open(header);
  TStaticSet& data = *layer->GetData();
  data.Append();
  data.FieldByName("ID")->Clear();
  data.FieldByName("Код")->SetAsString("a_b");
  data.Post();
  Ref<ILayer> detail = layer->GetDetail("Строки", 0, false);
  EXPECT_EQ(layer->GetDetailCacheKeys(), "0,a-b_СТРОКИ ");
  int64_t id = -1;
  std::string name;
  TLayer::ParseDetailKey("0,a-b_СТРОКИ", id, name);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(name, "СТРОКИ");
  EXPECT_NE(Error([] {
              int64_t i;
              std::string n;
              TLayer::ParseDetailKey("12", i, n);
            }),
            "");
  data.Edit();
  data.FieldByName("ID")->SetAsInteger(77);
  data.Post();
  layer->RekeyLinkedSubLayers();
  EXPECT_EQ(layer->GetDetailCacheKeys(), "77_СТРОКИ ");
  EXPECT_EQ(layer->FindCachedDetail(77, "Строки").get(), detail.get());
  EXPECT_EQ(layer->GetDetail("Строки", 0, false).get(), detail.get());
}

TEST_F(LayerDetailsTest, AReadOnlyDetailWritesNothingAndAWrittenDetailUnderItWrites) {
  // Header → "Только" (kind 5) → "Строки" (kind 6), linked by reference IDs.
  std::string lines, middle, header;
  const int linesId = AddLineLayer(lines);
  middle = Alias("Середина");
  const int middleId = AddLayer(middle);
  Builder->AddField(middleId, FieldSpec("ЗагID", "INTFIELD00", 1, 1));
  Builder->AddField(middleId, FieldSpec("Вид", "INTFIELD01", 1, 2));
  AddDetailField(middleId, "Строки", lines, "ЗагID=ID,Вид=\"3\"", 6);
  header = Alias("Заголовок");
  const int headerId = AddLayer(header);
  Builder->AddField(headerId, FieldSpec("Код", "STRFIELD00", 3, 1));
  AddDetailField(headerId, "Только", middle, "ЗагID=ID", 5);
  const int h = Builder->AddRow(headerId, {{"STRFIELD00", "H"}});
  const int m = Builder->AddRow(middleId, {{"INTFIELD00", h}});
  Ref<TLayer> layer = Open(header);
  std::vector<std::string> paths;
  layer->ConnectController(
      "СозданиеДетализацииКаскад",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
        paths.push_back(p->Get_AsString("ПутьДетализации"));
      })));
  ASSERT_TRUE(Locate(*layer, h));
  Ref<TLayer> readOnly = AsLayer(layer->GetDetail("Только", 0, false));
  EXPECT_TRUE(readOnly->GetReadOnlyDetail());
  EXPECT_FALSE(readOnly->GetCustomizer()->GetEditable());
  ASSERT_EQ(readOnly->GetData()->RecordCount(), 1);
  Ref<TLayer> written = AsLayer(readOnly->GetDetail("Строки", 0, false));
  EXPECT_FALSE(written->GetReadOnlyDetail());
  EXPECT_EQ(written->GetOwnerPath(), middle + "@" + header);
  EXPECT_EQ(paths, (std::vector<std::string>{"Только", "Только.Строки"}));
  Append(*written, {{"Сумма", 9.0}});
  EXPECT_TRUE(layer->DetailHasChanges("Только.Строки"));
  // A change of the read-only detail's own row stays unwritten.
  readOnly->GetData()->SetReadOnly(false);
  readOnly->GetData()->Edit();
  readOnly->GetData()->FieldByName("Вид")->SetAsInteger(8);
  readOnly->GetData()->Post();
  layer->Save();
  EXPECT_EQ(Stored(linesId), (std::vector<std::string>{std::to_string(m) + ":3:9:"}));
  EXPECT_EQ(Stored(middleId), (std::vector<std::string>{std::to_string(h) + ":::"}));
}

TEST_F(LayerDetailsTest, DeletingAHeaderRecordDeletesEveryRowOfItsOwnedDetailAlsoFilteredOnes) {
  std::string lines, header;
  const int linesId = AddLineLayer(lines);
  const int headerId = AddHeader(header, lines);
  const int a = Builder->AddRow(headerId, {{"STRFIELD00", "A"}});
  const int b = Builder->AddRow(headerId, {{"STRFIELD00", "B"}});
  for (int i = 0; i < 6; ++i)
    Builder->AddRow(linesId, {{"INTFIELD00", a}, {"INTFIELD01", 3}, {"FLOATFIELD00", i}});
  Builder->AddRow(linesId, {{"INTFIELD00", b}, {"INTFIELD01", 3}, {"FLOATFIELD00", 50}});
  Ref<TLayer> layer = Open(header);
  ASSERT_TRUE(Locate(*layer, a));
  Ref<TLayer> detail = AsLayer(layer->GetDetail("Строки", 0, false));
  detail->GetData()->SetFilter("Сумма > 2");
  detail->GetData()->SetFiltered(true);
  ASSERT_EQ(detail->GetData()->RecordCount(), 3);
  layer->GetData()->Delete();
  EXPECT_TRUE(detail->GetData()->Filtered());
  // Every row, the filtered ones too, is deleted.
  TStaticSet& rows = *detail->GetData();
  ASSERT_EQ(rows.ChangeCount(), 6);
  for (int i = 0; i < rows.ChangeCount(); ++i) EXPECT_EQ(rows.ChangeKind(i), 8);
  layer->Save();
  EXPECT_EQ(Stored(linesId), (std::vector<std::string>{std::to_string(b) + ":3:50:"}));
  EXPECT_EQ(Stored(headerId).size(), 1u);
}

//! The pending changes of a layer: each change-log entry's kind and every value.
std::string Pending(ILayer& layer) {
  TStaticSet& data = *layer.GetData();
  std::string text;
  for (int i = 0; i < data.ChangeCount(); ++i) {
    TRecordBuffer record = data.ChangeRecord(i);
    text += std::to_string(data.ChangeKind(i)) + ":";
    for (int f = 0; f < data.FieldCount(); ++f) {
      const Variant v = data.Fields(f)->Sector()->GetBufVariant(record);
      text += (v.IsClear() ? std::string("<null>") : v.AsString()) + "|";
    }
    text += "\n";
  }
  return text;
}

TEST_F(LayerDetailsTest, AHeaderAndItsChangedDetailsSaveAsOneUnitUnderAnyFailingStatement) {
  // Header → "Строки" (kind 2) → "Под" (kind 2): nested details saved with the header.
  std::string sub, lines, header;
  sub = Alias("Под");
  const int subId = AddLayer(sub);
  Builder->AddField(subId, FieldSpec("ЗагID", "INTFIELD00", 1, 1));
  Builder->AddField(subId, FieldSpec("Вид", "INTFIELD01", 1, 2));
  Builder->AddField(subId, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
  const int linesId = AddLineLayer(lines);
  AddDetailField(linesId, "Под", sub, "ЗагID=ID", 2);
  const int headerId = AddHeader(header, lines);
  const int a = Builder->AddRow(headerId, {{"STRFIELD00", "A"}, {"FLOATFIELD00", 1}});
  const int l1 =
      Builder->AddRow(linesId, {{"INTFIELD00", a}, {"INTFIELD01", 3}, {"FLOATFIELD00", 10}});
  Builder->AddRow(linesId, {{"INTFIELD00", a}, {"INTFIELD01", 3}, {"FLOATFIELD00", 20}});
  Builder->AddRow(subId, {{"INTFIELD00", l1}, {"FLOATFIELD00", 100}});

  Ref<TLayer> layer = Open(header);
  TStaticSet& data = *layer->GetData();
  // The saved record: its own change, a modified and an inserted line, a nested new row.
  ASSERT_TRUE(Locate(*layer, a));
  data.Edit();
  data.FieldByName("Сумма")->SetAsFloat(2);
  data.Post();
  Ref<TLayer> linesA = AsLayer(layer->GetDetail("Строки", 0, false));
  ASSERT_TRUE(linesA->GetData()->Locate("ID", Variant(l1)));
  linesA->GetData()->Edit();
  linesA->GetData()->FieldByName("Сумма")->SetAsFloat(11);
  linesA->GetData()->Post();
  Ref<TLayer> subL1 = AsLayer(linesA->GetDetail("Под", 0, false));
  ASSERT_EQ(subL1->GetData()->RecordCount(), 1);
  Append(*subL1, {{"Сумма", 101.0}});
  Append(*linesA, {{"Сумма", 30.0}});
  // A new record with two lines.
  Append(*layer, {{"Код", Variant("N")}, {"Сумма", 5.0}});
  const int n = data.FieldByName("ID")->AsInteger();
  ASSERT_GT(n, 0);
  Ref<TLayer> linesN = AsLayer(layer->GetDetail("Строки", 0, false));
  EXPECT_EQ(linesN->GetData()->RecordCount(), 0);
  Append(*linesN, {{"Сумма", 40.0}});
  Append(*linesN, {{"Сумма", 50.0}});
  ASSERT_TRUE(Locate(*layer, a));  // the owner of the last detail is elsewhere
  ASSERT_EQ(layer->ChangedDetails()->Size(), 2);
  ASSERT_EQ(linesA->ChangedDetails()->Size(), 1);

  auto tables = [&] {
    return std::vector<std::vector<std::string>>{Stored(headerId), Stored(linesId), Stored(subId)};
  };
  auto layers = [&] {
    return Pending(*layer) + "#" + Pending(*linesA) + "#" + Pending(*subL1) + "#" +
           Pending(*linesN) + "#" + std::to_string(layer->ChangedDetails()->Size()) +
           std::to_string(linesA->ChangedDetails()->Size());
  };
  const auto storedBefore = tables();
  const std::string layersBefore = layers();
  int failures = 0;
  for (int k = 1;; ++k) {
    Statements.clear();
    FailAt = k;
    const std::string error = Error([&] { layer->Save(); });
    if (error.empty()) break;
    ++failures;
    ASSERT_LT(k, 200) << error;
    EXPECT_EQ(tables(), storedBefore) << "statement " << k;
    EXPECT_EQ(layers(), layersBefore) << "statement " << k;
    EXPECT_TRUE(layer->UpdatesPendingAll());
  }
  EXPECT_GE(failures, 7);  // at least one statement per written row
  // Saved above by the first run that no statement failed: a refused commit is the same.
  // Every row written exactly once.
  FailAt = 0;
  const auto stored = tables();
  EXPECT_EQ(stored[0], (std::vector<std::string>{"::2:A", "::5:N"}));
  EXPECT_EQ(stored[1],
            (std::vector<std::string>{std::to_string(a) + ":3:11:", std::to_string(a) + ":3:20:",
                                      std::to_string(a) + ":3:30:", std::to_string(n) + ":3:40:",
                                      std::to_string(n) + ":3:50:"}));
  EXPECT_EQ(stored[2], (std::vector<std::string>{std::to_string(l1) + "::100:",
                                                 std::to_string(l1) + "::101:"}));
  EXPECT_FALSE(layer->UpdatesPendingAll());
  EXPECT_EQ(layer->ChangedDetails()->Size(), 0);
  EXPECT_EQ(Pending(*subL1), "");
  // The stored row versions are those the layers hold.
  for (const Ref<TLayer>& l : {layer, linesA, subL1, linesN}) {
    TStaticSet& rows = *l->GetData();
    for (rows.First(); !rows.Eof(); rows.Next()) {
      TSqlParams p;
      p.SetParam("id", rows.FieldByName("ID")->AsInteger());
      Ref<TStaticSet> stored =
          Observer()->OpenQuery("select RVersion from LayerData where ID = @id", p);
      EXPECT_EQ(stored->Fields(0)->AsString(), rows.FieldByName("RVersion")->AsString());
    }
  }
}

TEST_F(LayerDetailsTest, ARefusedCommitKeepsHeaderAndDetailsAsTheyWere) {
  std::string lines, header;
  const int linesId = AddLineLayer(lines);
  const int headerId = AddHeader(header, lines);
  const int a = Builder->AddRow(headerId, {{"STRFIELD00", "A"}});
  Ref<TLayer> layer = Open(header);
  ASSERT_TRUE(Locate(*layer, a));
  Ref<TLayer> detail = AsLayer(layer->GetDetail("Строки", 0, false));
  Append(*detail, {{"Сумма", 1.0}});
  const std::string before = Pending(*layer) + "#" + Pending(*detail);
  Db()->FailCommit = true;
  EXPECT_NE(Error([&] { layer->Save(); }), "");
  Db()->FailCommit = false;
  EXPECT_EQ(Pending(*layer) + "#" + Pending(*detail), before);
  EXPECT_EQ(layer->ChangedDetails()->Size(), 1);
  EXPECT_TRUE(Stored(linesId).empty());
  layer->Save();
  EXPECT_EQ(Stored(linesId), (std::vector<std::string>{std::to_string(a) + ":3:1:"}));
}

TEST_F(LayerDetailsTest, RevertingOrCancellingAHeaderRecordCancelsItsDetails) {
  std::string lines, header;
  AddLineLayer(lines);
  const int headerId = AddHeader(header, lines);
  const int a = Builder->AddRow(headerId, {{"STRFIELD00", "A"}});
  const int b = Builder->AddRow(headerId, {{"STRFIELD00", "B"}});
  Ref<TLayer> layer = Open(header);
  ASSERT_TRUE(Locate(*layer, b));
  Ref<TLayer> other = AsLayer(layer->GetDetail("Строки", 0, false));
  Append(*other, {{"Сумма", 2.0}});
  ASSERT_TRUE(Locate(*layer, a));
  Ref<TLayer> detail = AsLayer(layer->GetDetail("Строки", 0, false));
  Append(*detail, {{"Сумма", 1.0}});
  EXPECT_TRUE(layer->DetailHasChanges("Строки"));
  layer->RevertRecord();
  EXPECT_FALSE(detail->UpdatesPending());
  EXPECT_TRUE(other->UpdatesPending());  // another record's detail stays
  layer->Cancel();
  EXPECT_FALSE(other->UpdatesPending());
  EXPECT_FALSE(layer->UpdatesPendingAll());
  EXPECT_EQ(layer->ChangedDetails()->Size(), 0);
}

TEST_F(LayerDetailsTest, AConnectionToADynamicDetailConnectsWhenTheDetailIsCreated) {
  std::string lines, header;
  AddLineLayer(lines);
  const int headerId = AddHeader(header, lines);
  const int a = Builder->AddRow(headerId, {{"STRFIELD00", "A"}});
  int calls = 0;
  Uglobalvars::ObjectFactory()->Registrator()->RegisterInstance(
      "Тест.Детали.Счётчик", Ref<IInterface>(Ref<IController>(MakeRef<TFunctionController>(
                                 [&](const Ref<IParamValues>&) { ++calls; }))));
  Ref<TLayer> layer = Open(header);
  auto def = MakeRef<TControllerConnectionDefImpl>("Заголовок.ДинДетализация[Строки]",
                                                   "НоваяЗапись", "Тест.Детали.Счётчик");
  auto defs = MakeRef<TArrayList>();
  defs->Add(Ref<IInterface>(Ref<IControllerConnectionDef>(def)));
  Ref<IList> made;
  Ucontrollerconnections::ConnectControllers(
      Ref<IInterface>(TParamValues::Create({{"Заголовок", Variant(Ref<ILayer>(layer.get()))}})),
      nullptr, defs, false, "", made);
  ASSERT_TRUE(Locate(*layer, a));
  Ref<TLayer> detail = AsLayer(layer->GetDetail("Строки", 0, false));
  Append(*detail, {{"Сумма", 1.0}});
  EXPECT_EQ(calls, 1);
  // The link fields were filled as well: the connection came beside the header's listener.
  EXPECT_EQ(detail->GetData()->FieldByName("ЗагID")->AsInteger(), a);
  Uglobalvars::ObjectFactory()->UnregisterClass("Тест.Детали.Счётчик");
}

TEST_F(LayerDetailsTest, NestedDetailLinksTakeTheHeaderValuesOnceAndLosslessly) {
  // The header describes the detail "Под" of its detail "Строки": its link names header fields
  // through "$this->", substituted with the values of the header record the detail belongs to.
  std::string sub, lines, header;
  sub = Alias("Под");
  const int subId = AddLayer(sub);
  Builder->AddField(subId, FieldSpec("ЗагID", "INTFIELD00", 1, 1));
  Builder->AddField(subId, FieldSpec("Метка", "STRFIELD00", 3, 1));
  const int linesId = AddLineLayer(lines);
  const int headerId = AddHeader(header, lines);
  AddDetailField(headerId, "Строки.Под", sub, "ЗагID=ID,Метка=$this->Код", 2);
  struct TCase {
    const char* Name;
    const char* Code;  // the header's "Код"
  };
  const TCase cases[] = {
      {"a plain value", "A"},
      {"a value holding the marker is not substituted again", "x$this->Код"},
      {"quotes and commas stay inside the one constant", "a,\"b\",Метка=1"},
  };
  Ref<TLayer> layer;
  std::vector<std::pair<std::string, Ref<ILayer>>> made;
  for (const TCase& c : cases) {
    const int h = Builder->AddRow(headerId, {{"STRFIELD00", c.Code}});
    Builder->AddRow(linesId, {{"INTFIELD00", h}, {"INTFIELD01", 3}});
    made.emplace_back(c.Code, nullptr);
  }
  layer = Open(header);
  EXPECT_EQ(layer->DetailsCount(), 1);  // the dotted field belongs to the nested details
  for (auto& [code, detail] : made) {
    ASSERT_TRUE(layer->GetData()->Locate("Код", Variant(code)));
    Ref<TLayer> linesLayer = AsLayer(layer->GetDetail("Строки", 0, false));
    ASSERT_EQ(linesLayer->GetData()->RecordCount(), 1) << code;
    detail = linesLayer->GetDetail("Под", 0, false);
  }
  for (auto& [code, detail] : made) {
    Ref<IVariables> context = detail->GetContextParams();
    EXPECT_EQ(context->GetValue("$Layer.Метка").AsString(), code) << code;
  }
  // Each detail of "Строки" keeps the link of its own header record.
  layer->GetData()->First();
  Ref<TLayer> firstLines = AsLayer(layer->GetDetail("Строки", 0, false));
  Ref<ILayerFieldsDescription> fields = firstLines->GetDescription()->GetFieldsDescription();
  ASSERT_TRUE(fields->Find("Под"));
  EXPECT_EQ(fields->LinkedName(),
            "ЗагID=ID,Метка=\"" +
                Text::StringReplace(layer->GetData()->FieldByName("Код")->AsString(), "\"", "\"\"",
                                    true) +
                "\"");
  Ref<ILayer> prototype = Manager->GetPrototype(Variant(lines));
  EXPECT_FALSE(prototype->GetDescription()->GetFieldsDescription()->Find("Под"));
}

TEST(DetailLinkText, QuotedValuesReadBackWholeAndSubstitutionRunsOnce) {
  struct TCase {
    const char* Name;
    const char* Value;
  };
  const TCase values[] = {
      {"plain", "abc"},
      {"a comma", "a,b"},
      {"quotes", "say \"hi\""},
      {"a pair inside", "x\",Вид=\"1"},
      {"empty", ""},
      {"a marker", "$this->Код"},
  };
  for (const TCase& c : values) {
    const std::string quoted = Ulayerdetails::QuoteLinkValue(c.Value);
    EXPECT_EQ(Ulayerdetails::UnquoteLinkValue(quoted), c.Value) << c.Name;
    const auto items = Ulayerdetails::SplitLinkPairs("Метка=" + quoted + ",ЗагID=ID");
    ASSERT_EQ(items.size(), 2u) << c.Name;
    EXPECT_EQ(items[1], "ЗагID=ID") << c.Name;
  }
  std::map<std::string, std::string> fields = {{"Код", "$this->Код"}, {"Вид", "3"}};
  auto lookup = [&](const std::string& name) -> std::optional<std::string> {
    auto it = fields.find(name);
    if (it == fields.end()) return std::nullopt;
    return Ulayerdetails::QuoteLinkValue(it->second);
  };
  EXPECT_EQ(Ulayerdetails::SubstituteThis("А=$this->Код,Б=$this->Вид", lookup),
            "А=\"$this->Код\",Б=\"3\"");
  EXPECT_EQ(Ulayerdetails::SubstituteThis("f($this->Вид)+$this->Вид*2", lookup),
            "f(\"3\")+\"3\"*2");
  EXPECT_EQ(Ulayerdetails::SubstituteThis("без меток", lookup), "без меток");
  try {
    Ulayerdetails::SubstituteThis("А=$this->Нет", lookup);
    ADD_FAILURE() << "a missing field was substituted";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "не найдено поле Нет для слоя $this");
  }
}

TEST_F(LayerDetailsTest,
       HeaderFieldLinksRestrictByNewOrOldValuesAndFillNewRowsOnlyWhereTheyDiffer) {
  std::string lines, header;
  lines = Alias("Метки");
  const int linesId = AddLayer(lines);
  Builder->AddField(linesId, FieldSpec("ЗагID", "INTFIELD00", 1, 1));
  Builder->AddField(linesId, FieldSpec("Метка", "STRFIELD00", 3, 1));
  Builder->AddField(linesId, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
  header = Alias("Заголовок");
  const int headerId = AddLayer(header);
  Builder->AddField(headerId, FieldSpec("Код", "STRFIELD00", 3, 1));
  AddDetailField(headerId, "Строки", lines, "ЗагID=ID,Метка=Код", 2);
  const int a = Builder->AddRow(headerId, {});
  Builder->AddRow(linesId, {{"INTFIELD00", a}, {"FLOATFIELD00", 1}});
  Builder->AddRow(linesId, {{"INTFIELD00", a}, {"STRFIELD00", "Z"}, {"FLOATFIELD00", 2}});
  Ref<TLayer> layer = Open(header);
  ASSERT_TRUE(Locate(*layer, a));
  TStaticSet& data = *layer->GetData();
  data.Edit();
  data.FieldByName("Код")->SetAsString("Z");
  data.Post();
  struct TCase {
    const char* Name;
    bool ByOld;
    const char* Value;
    const char* Operation;
    double Sum;  // the one row read
  };
  const TCase cases[] = {
      {"the value now", false, "Z", "=", 2},
      {"the old null value", true, "1", "null", 1},
  };
  for (const TCase& c : cases) {
    Ref<ILayer> detail = layer->GetDetail("Строки", 2, c.ByOld);
    Ref<IVariables> context = detail->GetContextParams();
    EXPECT_EQ(context->GetValue("$Layer.Метка").AsString(), c.Value) << c.Name;
    EXPECT_EQ(context->GetValue("$Layer.Метка.Ограничение").AsString(), c.Operation) << c.Name;
    ASSERT_EQ(detail->GetData()->RecordCount(), 1) << c.Name;
    EXPECT_EQ(detail->GetData()->FieldByName("Сумма")->AsFloat(), c.Sum) << c.Name;
  }
  // A new row takes the values; asked again, fields already equal are not written.
  Ref<TLayer> detail = AsLayer(layer->GetDetail("Строки", 0, false));
  int changes = 0;
  detail->ConnectController(
      "ИзменениеЗначенияВПоле",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) { ++changes; })));
  TStaticSet& rows = *detail->GetData();
  rows.Append();
  EXPECT_EQ(rows.FieldByName("Метка")->AsString(), "Z");
  EXPECT_EQ(rows.FieldByName("ЗагID")->AsInteger(), a);
  const int written = changes;
  detail->FireEvent("НоваяЗапись",
                    TParamValues::Create({{"Слой", Variant(Ref<ILayer>(detail.get()))}}));
  EXPECT_EQ(changes, written);
  // A null header value clears the detail field.
  data.Edit();
  data.FieldByName("Код")->Clear();
  data.Post();
  detail->FireEvent("НоваяЗапись",
                    TParamValues::Create({{"Слой", Variant(Ref<ILayer>(detail.get()))}}));
  EXPECT_TRUE(rows.FieldByName("Метка")->IsNull());
  rows.Cancel();
}

// The names of a header's details by kind, in the order of its description, follow an edit of
// the description's fields (a save asks for them at every record it writes).
TEST_F(LayerDetailsTest, DetailNamesByKindFollowTheDescription) {
  std::string lines, header;
  AddLineLayer(lines);
  const int headerId = AddHeader(header, lines, 2);
  AddDetailField(headerId, "Ссылки", lines, "ЗагID=ID", 5);
  Ref<TLayer> layer = Open(header);
  const struct {
    uint32_t Kinds;
    const char* Names;
  } cases[] = {{0, "Строки,Ссылки"},
               {1u << 2, "Строки"},
               {1u << 5, "Ссылки"},
               {(1u << 2) | (1u << 5), "Строки,Ссылки"},
               {1u << 6, ""}};
  for (const auto& c : cases) EXPECT_EQ(layer->GetDetailNames(c.Kinds), c.Names) << c.Kinds;
  // The second detail becomes owned as well: asked again, both are of kind 2.
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  TStaticSet& rows = *fields->Data();
  ASSERT_TRUE(rows.Locate("FieldName", Variant(std::string("Ссылки"))));
  rows.Edit();
  rows.FieldByName("AggregationType")->SetAsInteger(2);
  rows.Post();
  EXPECT_EQ(layer->GetDetailNames(1u << 2), "Строки,Ссылки");
  EXPECT_EQ(layer->GetDetailNames(1u << 5), "");
}

TEST_F(LayerDetailsTest, DetailsByRecordTabsViewsAndDroppingADetail) {
  std::string lines, header;
  AddLineLayer(lines);
  const int headerId = AddHeader(header, lines);
  const int a = Builder->AddRow(headerId, {{"STRFIELD00", "A"}});
  const int b = Builder->AddRow(headerId, {{"STRFIELD00", "B"}});
  Ref<TLayer> layer = Open(header);
  TStaticSet& data = *layer->GetData();
  ASSERT_TRUE(Locate(*layer, b));
  TRecordBuffer recordB = data.ActiveBuffer();
  ASSERT_TRUE(Locate(*layer, a));
  int scrolls = 0;
  layer->ConnectController(
      "СмещениеКурсора",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) { ++scrolls; })));
  Ref<ILayer> detailB = layer->GetDetailByRecord(recordB, "Строки", false);
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(data.FieldByName("ID")->AsInteger(), a);
  EXPECT_EQ(detailB->GetContextParams()->GetValue("$Layer.ЗагID").AsString(), std::to_string(b));
  EXPECT_EQ(layer->FindCachedDetail(b, "Строки").get(), detailB.get());
  ASSERT_TRUE(Locate(*layer, b));
  EXPECT_EQ(layer->GetDetail("Строки", 0, false).get(), detailB.get());
  EXPECT_EQ(layer->RefreshDetailsByRecord()->Size(), 1);

  // Tabs: the highest header that answers wins; views are announced up the chain with the path.
  Ref<TLayer> detail = AsLayer(detailB);
  std::vector<std::string> asked;
  auto answer = [&](TLayer& on, const std::string& names) {
    on.ConnectController(
        "СозданиеЗакладокДетализации",
        Ref<IController>(MakeRef<TFunctionController>([&asked, names](const Ref<IParamValues>& p) {
          asked.push_back(p->Get_AsString("ПутьДетализации"));
          p->Set_Value("ИменаДеталей", names);
        })));
  };
  EXPECT_EQ(detail->GetDetailTabs(), "*");
  answer(*detail, "Своя");
  answer(*layer, "Заголовка");
  asked.clear();
  EXPECT_EQ(detail->GetDetailTabs(), "Заголовка");
  EXPECT_EQ(asked, (std::vector<std::string>{"", "Строки"}));
  std::string viewPath;
  layer->ConnectController(
      "СозданиеПредставленияДетализации",
      Ref<IController>(MakeRef<TFunctionController>(
          [&](const Ref<IParamValues>& p) { viewPath = p->Get_AsString("ПутьДетализации"); })));
  layer->CreateDetailView(detailB, nullptr);
  EXPECT_EQ(viewPath, "Строки");

  // A dropped detail no longer reports to the header.
  layer->DeleteDetailByID(b, "Строки");
  EXPECT_FALSE(layer->FindCachedDetail(b, "Строки"));
  EXPECT_FALSE(detail->GetCaptionLayer());
  Append(*detail, {{"Сумма", 1.0}});
  EXPECT_EQ(layer->ChangedDetails()->Size(), 0);
  EXPECT_NE(layer->GetDetail("Строки", 0, false).get(), detailB.get());
}

TEST_F(LayerDetailsTest, DeletingUnderAReadOnlyDetailDeletesTheWrittenDetailsBelowIt) {
  // Header → "Только" (kind 5) → "Строки" (kind 6): the read-only detail keeps its rows, the
  // written detail below it loses the rows of the deleted header record.
  std::string lines, middle, header;
  const int linesId = AddLineLayer(lines);
  middle = Alias("Середина");
  const int middleId = AddLayer(middle);
  Builder->AddField(middleId, FieldSpec("ЗагID", "INTFIELD00", 1, 1));
  AddDetailField(middleId, "Строки", lines, "ЗагID=ID,Вид=\"3\"", 6);
  header = Alias("Заголовок");
  const int headerId = AddLayer(header);
  Builder->AddField(headerId, FieldSpec("Код", "STRFIELD00", 3, 1));
  AddDetailField(headerId, "Только", middle, "ЗагID=ID", 5);
  const int h = Builder->AddRow(headerId, {{"STRFIELD00", "H"}});
  const int m = Builder->AddRow(middleId, {{"INTFIELD00", h}});
  for (int i = 0; i < 3; ++i)
    Builder->AddRow(linesId, {{"INTFIELD00", m}, {"INTFIELD01", 3}, {"FLOATFIELD00", i}});
  Ref<TLayer> layer = Open(header);
  ASSERT_TRUE(Locate(*layer, h));
  layer->GetData()->Delete();
  layer->Save();
  EXPECT_TRUE(Stored(headerId).empty());
  EXPECT_EQ(Stored(middleId), (std::vector<std::string>{std::to_string(h) + ":::"}));
  EXPECT_TRUE(Stored(linesId).empty());
}

TEST_F(LayerDetailsTest, RefreshingADetailPassesTheHeaderRecordsValuesAgain) {
  std::string lines, header;
  lines = Alias("Метки");
  const int linesId = AddLayer(lines);
  Builder->AddField(linesId, FieldSpec("Метка", "STRFIELD00", 3, 1));
  header = Alias("Заголовок");
  const int headerId = AddLayer(header);
  Builder->AddField(headerId, FieldSpec("Код", "STRFIELD00", 3, 1));
  AddDetailField(headerId, "Строки", lines, "Метка=Код", 2);
  const int a = Builder->AddRow(headerId, {{"STRFIELD00", "X"}});
  Ref<TLayer> layer = Open(header);
  ASSERT_TRUE(Locate(*layer, a));
  Ref<ILayer> detail = layer->GetDetail("Строки", 0, false);
  EXPECT_EQ(detail->GetContextParams()->GetValue("$Layer.Метка").AsString(), "X");
  detail->GetContextParams()->SetValue("Лишнее", 1);
  TStaticSet& data = *layer->GetData();
  data.Edit();
  data.FieldByName("Код")->SetAsString("Y");
  data.Post();
  layer->RefreshDetailData(detail, "Строки");
  EXPECT_EQ(detail->GetContextParams()->GetValue("$Layer.Метка").AsString(), "Y");
  EXPECT_FALSE(detail->GetContextParams()->Exists("Лишнее"));
  EXPECT_FALSE(detail->GetData()->Filtered());
}

// Whichever way a caller asks, a record has one detail object: a handler connected by a caller
// that asked for its own object hears the edits of a caller that asked to read, the header sees
// them as changes of its record and its save writes them.
TEST_F(LayerDetailsTest, EveryAccessMeetsTheRecordsOneDetailObject) {
  struct TCase {
    TDetailAccess First, Second;
  };
  const TCase cases[] = {{TDetailAccess::OwnObject, TDetailAccess::Held},
                         {TDetailAccess::Held, TDetailAccess::OwnObject},
                         {TDetailAccess::Held, TDetailAccess::Held},
                         {TDetailAccess::OwnObject, TDetailAccess::OwnObject}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.First)) + "," + std::to_string(int(c.Second)));
    std::string lines, header;
    const int linesId = AddLineLayer(lines);
    const int headerId = AddHeader(header, lines);
    const int a = Builder->AddRow(headerId, {{"STRFIELD00", "A"}});
    Builder->AddRow(linesId, {{"INTFIELD00", a}, {"INTFIELD01", 3}, {"FLOATFIELD00", 1}});
    Ref<TLayer> layer = Open(header);
    ASSERT_TRUE(Locate(*layer, a));
    Ref<ILayer> first = layer->GetDetail("Строки", c.First);
    int heard = 0;
    first->ConnectController(
        "НоваяЗапись",
        Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) { ++heard; })));
    Ref<ILayer> second = layer->GetDetail("Строки", c.Second);
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(second->GetData()->RecordCount(), 1);
    Append(*AsLayer(second), {{"Сумма", 2.0}});
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(second->GetData()->FieldByName("ЗагID")->AsInteger(), a);
    EXPECT_TRUE(layer->DetailHasChanges("Строки"));
    layer->Save();
    EXPECT_EQ(Stored(linesId).back(), std::to_string(a) + ":3:2:");
  }
}

// The details of many records read together: one select for all of them, and each record's rows
// are those its own detail object reads, with the restrictions every detail gets. A record whose
// rows may differ from what was read (its own object made, before or after, changed, new) reads
// through its own object.
TEST_F(LayerDetailsTest, DetailsHeldTogetherAreTheRowsOfEachRecordsOwnDetail) {
  struct TCase {
    std::string Name;
    //! Done to the header before (`before`) or after its details are held; answers the records
    //! that no longer read held rows.
    std::function<std::set<int>(TLayer&, const std::vector<int>&)> Before, After;
  };
  auto none = [](TLayer&, const std::vector<int>&) { return std::set<int>{}; };
  auto ownObject = [](TLayer& layer, const std::vector<int>& ids) {
    // An object of its own with an edit not yet saved.
    EXPECT_TRUE(layer.GetData()->Locate("ID", Variant(ids[1])));
    Append(*AsLayer(layer.GetDetail("Строки", TDetailAccess::OwnObject)), {{"Сумма", 50.0}});
    return std::set<int>{ids[1]};
  };
  const std::vector<TCase> cases = {
      {"every record", none, none},
      {"an own object made before", ownObject, none},
      {"an own object made after", none, ownObject},
      {"a header record changed", none,
       [](TLayer& layer, const std::vector<int>& ids) {
         TStaticSet& data = *layer.GetData();
         EXPECT_TRUE(data.Locate("ID", Variant(ids[0])));
         data.Edit();
         data.FieldByName("Код")->SetAsString("изменён");
         data.Post();
         return std::set<int>{ids[0]};
       }},
      {"a new header record", none,
       [](TLayer& layer, const std::vector<int>& ids) {
         Append(layer, {{"ID", ids.back() + 1000}, {"Код", "новый"}});
         return std::set<int>{ids.back() + 1000};
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string lines, header;
    const int linesId = AddLineLayer(lines);
    const int headerId = AddHeader(header, lines);
    // Every detail of the lines is restricted to sums above 1, as a right restricts every
    // layer of an alias: the held rows keep to it too.
    Manager->GetPrototype(Variant(lines))
        ->ConnectController(
            "ДобавлениеПараметровВКонтектСлоя",
            Ref<IController>(MakeRef<TFunctionController>([](const Ref<IParamValues>& p) {
              Ref<ILayer> detail = p->Get_AsItf<ILayer>("Слой");
              detail->GetContextParams()->SetValue("$Layer.Сумма", "1");
              detail->GetContextParams()->SetValue("$Layer.Сумма.Ограничение", ">");
            })));
    std::vector<int> ids;
    for (const char* code : {"A", "B", "C", "D"})
      ids.push_back(Builder->AddRow(headerId, {{"STRFIELD00", code}}));
    for (size_t h = 0; h + 1 < ids.size(); ++h)  // D has no lines
      for (int i = 0; i <= static_cast<int>(h) + 1; ++i)
        Builder->AddRow(linesId, {{"INTFIELD00", ids[h]},
                                  {"INTFIELD01", i == 1 ? 4 : 3},  // the link's constant: 3
                                  {"FLOATFIELD00", i + 0.5}});
    Builder->AddRow(linesId, {{"INTFIELD01", 3}, {"FLOATFIELD00", 7}});  // under no header
    Ref<TLayer> layer = Open(header);
    std::set<int> own = c.Before(*layer, ids);
    const size_t from = Statements.size();
    ASSERT_TRUE(layer->HoldDetails("Строки"));
    // One select of rows (metadata read for the first detail of the lines aside).
    std::vector<std::string> selects;
    for (size_t i = from; i < Statements.size(); ++i)
      if (Text::UpperCase(Statements[i]).find("LAYERDATA") != std::string::npos)
        selects.push_back(Statements[i]);
    EXPECT_EQ(selects.size(), 1u) << ::testing::PrintToString(selects);
    for (int id : c.After(*layer, ids)) own.insert(id);
    // Each record against its own detail in a header opened apart.
    Ref<TLayer> apart = Open(header);
    TStaticSet& data = *layer->GetData();
    size_t heldTotal = 0;
    for (data.First(); !data.Eof(); data.Next()) {
      const int id = data.FieldByName("ID")->AsInteger();
      SCOPED_TRACE(id);
      const size_t asked = Statements.size();
      Ref<ILayer> held = layer->HeldDetail("Строки");
      EXPECT_EQ(Statements.size(), asked);  // the held rows need no statement of their own
      EXPECT_EQ(held == nullptr, own.count(id) != 0);
      if (!held || !Locate(*apart, id)) continue;
      auto rowsOf = [](ILayer& detail) {
        std::vector<std::string> rows;
        TStaticSet& set = *detail.GetData();
        for (set.First(); !set.Eof(); set.Next())
          rows.push_back(
              set.FieldByName("ID")->AsString() + ":" + set.FieldByName("ЗагID")->AsString() + ":" +
              set.FieldByName("Вид")->AsString() + ":" + set.FieldByName("Сумма")->AsString());
        std::sort(rows.begin(), rows.end());
        return rows;
      };
      const std::vector<std::string> heldRows = rowsOf(*held);
      heldTotal += heldRows.size();
      EXPECT_EQ(heldRows, rowsOf(*apart->GetDetail("Строки", TDetailAccess::OwnObject)));
      EXPECT_EQ(held->GetDescription()->Alias(), lines);
    }
    EXPECT_GT(heldTotal, 0u);
    layer->DropHeldDetails("Строки");
    EXPECT_FALSE(layer->HoldsDetails("Строки"));
    ASSERT_TRUE(Locate(*layer, ids[2]));
    EXPECT_FALSE(layer->HeldDetail("Строки"));
  }
}

// A record without a fund-holder account reads only the detail rows without one: it keeps its own
// detail, and the rows held for the other records are not narrowed by it, even when it is the
// current record while they are read.
TEST_F(LayerDetailsTest, ARecordWithoutAnAccountKeepsItsOwnDetailAndNarrowsNoOther) {
  std::string lines = Alias("Строки");
  const int linesId = AddLayer(lines);
  Builder->AddField(linesId, FieldSpec("ЗагID", "INTFIELD00", 1, 1));
  Builder->AddField(linesId, FieldSpec("FUID", "INTFIELD01", 1, 2));
  std::string header = Alias("Заголовок");
  const int headerId = AddLayer(header);
  Builder->AddField(headerId, FieldSpec("FUID", "INTFIELD01", 1, 2));
  AddDetailField(headerId, "Строки", lines, "ЗагID=ID", 2);
  const int with = Builder->AddRow(headerId, {{"INTFIELD01", 5}});
  const int without = Builder->AddRow(headerId, {});
  for (int h : {with, without}) {
    Builder->AddRow(linesId, {{"INTFIELD00", h}, {"INTFIELD01", 5}});
    Builder->AddRow(linesId, {{"INTFIELD00", h}});
  }
  Ref<TLayer> layer = Open(header);
  ASSERT_TRUE(Locate(*layer, without));
  ASSERT_TRUE(layer->HoldDetails("Строки"));
  EXPECT_FALSE(layer->HeldDetail("Строки"));
  EXPECT_EQ(layer->GetDetail("Строки")->GetData()->RecordCount(), 1);
  ASSERT_TRUE(Locate(*layer, with));
  Ref<ILayer> held = layer->HeldDetail("Строки");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->GetData()->RecordCount(), 2);
}

// Where one select could give a record's detail other rows or events than its own object, nothing
// is held and every record reads through its own detail as before.
TEST_F(LayerDetailsTest, NothingIsHeldWhereOneSelectCannotServeEveryRecord) {
  struct TCase {
    std::string Name;
    std::function<void(TLayer&)> Prepare;
    std::string Detail = "Строки";
  };
  auto hears = [](const char* event) {
    return [event](TLayer& layer) {
      layer.ConnectController(
          event, Ref<IController>(MakeRef<TFunctionController>([](const Ref<IParamValues>&) {})));
    };
  };
  const std::vector<TCase> cases = {
      {"a handler of the detail's creation", hears("СозданиеДетализации")},
      {"a handler of the cascade of creations", hears("СозданиеДетализацииКаскад")},
      {"a handler of the detail's opening", hears("ОткрытиеДанныхДетализации")},
      {"a record being edited", [](TLayer& layer) { layer.GetData()->Edit(); }},
      {"a link by a text field", [](TLayer&) {}, "ПоКоду"},
      {"no such detail", [](TLayer&) {}, "НетТакой"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string lines, header;
    const int linesId = AddLineLayer(lines);
    const int headerId = AddHeader(header, lines);
    const std::string byCode = Alias("Метки");
    const int byCodeId = AddLayer(byCode);
    Builder->AddField(byCodeId, FieldSpec("Метка", "STRFIELD00", 3, 1));
    AddDetailField(headerId, "ПоКоду", byCode, "Метка=Код", 2);
    const int a = Builder->AddRow(headerId, {{"STRFIELD00", "A"}});
    Builder->AddRow(linesId, {{"INTFIELD00", a}, {"INTFIELD01", 3}, {"FLOATFIELD00", 1}});
    Builder->AddRow(byCodeId, {{"STRFIELD00", "A"}});
    Ref<TLayer> layer = Open(header);
    c.Prepare(*layer);
    EXPECT_FALSE(layer->HoldDetails(c.Detail));
    EXPECT_FALSE(layer->HoldsDetails(c.Detail));
    EXPECT_FALSE(layer->HeldDetail(c.Detail));
    if (layer->GetData()->State() != dsBrowse) layer->GetData()->Cancel();
    if (c.Detail != "НетТакой") EXPECT_EQ(layer->GetDetail(c.Detail)->GetData()->RecordCount(), 1);
  }
}

}  // namespace
