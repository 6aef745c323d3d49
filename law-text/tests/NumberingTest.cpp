// The numbers of a bill's elements over a structure layer in a test database: after one element
// (under its parent, or through the text for a continuous style), in the whole text (per parent,
// continuous styles across parents, a locked number kept), and between a row and the number field
// of its area.
#include <gtest/gtest.h>

#include "law-text/Numbering.h"
#include "law-text/ScrivelEditor.h"
#include "law-text/TextOutput.h"
#include "law-text/WordDocuments.h"
#include "law-text/testing/StructureLayers.h"
#include "platform/core/Exceptions.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"

namespace {

using namespace Ulawtexttesting;

class NumberingTest : public TStructureLayersFixture {
 protected:
  //! "ИД" → "НомерЭлемента" of the rows in the data.
  static std::map<int, int> Numbers(TStaticSet& data) {
    std::map<int, int> numbers;
    for (data.First(); !data.Eof(); data.Next())
      numbers[static_cast<int>(data.FieldByName("ИД")->AsInteger())] =
          static_cast<int>(data.FieldByName("НомерЭлемента")->AsInteger());
    return numbers;
  }
  static Ref<IParamValues> After(const Ref<TLayer>& layer, int id) {
    Ref<IParamValues> params = MakeRef<TParamValues>();
    params->Set_AsItf("СлойСтруктурыДокумента", Ref<IInterface>(static_cast<ILayer*>(layer.get())));
    params->Set_Value("Идентификатор", Variant(id));
    return params;
  }
  static void Goto(TStaticSet& data, int id) { ASSERT_TRUE(data.Locate("ИД", Variant(id), 0)); }
};

TEST_F(NumberingTest, NumbersAfterOneElementFollowItUnderItsParentOrThroughTheText) {
  Ref<TLayer> layer = Stored({{"Статья", 1},           // 1
                              {"Часть", 3, "", 1},     // 2
                              {"Часть", 4, "", 1},     // 3
                              {"Пункт", 1, "", 3},     // 4: another type
                              {"Часть", 7, "", 1},     // 5
                              {"Часть", 8, "", 1},     // 6
                              {"Статья", 2},           // 7
                              {"Часть", 9, "", 7},     // 8: another parent
                              {"Сноска", 1, "", 2},    // 9: notes count through the text
                              {"Сноска", 5, "", 3},    // 10
                              {"Сноска", 9, "", 8}});  // 11
  TStaticSet& data = *layer->GetData();
  Ref<IParamValues> params = After(layer, 2);
  TRecountItems().Perform(params);
  EXPECT_EQ(params->Get_Value("Пересчитано").AsInteger(), 2);
  EXPECT_EQ(data.FieldByName("ИД")->AsInteger(), 2) << "the given row stays current";
  std::map<int, int> numbers = Numbers(data);
  EXPECT_EQ((std::vector<int>{numbers[2], numbers[3], numbers[5], numbers[6]}),
            (std::vector<int>{3, 4, 5, 6}));
  EXPECT_EQ(numbers[8], 9);
  EXPECT_EQ(numbers[4], 1);
  // Only the changed rows are pending, and the save stores them.
  for (const auto& [id, status] : std::vector<std::pair<int, TUpdateStatus>>{
           {3, usUnmodified}, {5, usModified}, {6, usModified}}) {
    Goto(data, id);
    EXPECT_EQ(data.UpdateStatus(), status) << id;
  }
  layer->Save();
  EXPECT_EQ(Numbers(*Open()->GetData()), numbers);

  // A continuous style: every later note, whatever its parent.
  Ref<TLayer> notes = Open();
  TRecountItems().Perform(After(notes, 9));
  numbers = Numbers(*notes->GetData());
  EXPECT_EQ((std::vector<int>{numbers[9], numbers[10], numbers[11]}), (std::vector<int>{1, 2, 3}));

  // The kind comes from the style named by the type, even where the row's own style is
  // hierarchical (stored sheets name their styles after the types).
  TStaticSet& rows = *notes->GetData();
  for (const auto& [id, number] : std::vector<std::pair<int, int>>{{9, 4}, {10, 7}, {11, 7}}) {
    Goto(rows, id);
    rows.Edit();
    rows.FieldByName("НомерЭлемента")->SetAsInteger(number);
    if (id == 9) rows.FieldByName("ИмяСтиля")->SetAsString("Часть");
    rows.Post();
  }
  TRecountItems().Perform(After(notes, 9));
  numbers = Numbers(rows);
  EXPECT_EQ((std::vector<int>{numbers[10], numbers[11]}), (std::vector<int>{5, 6}));

  // A type whose style the sheet lacks.
  Goto(rows, 4);
  rows.Edit();
  rows.FieldByName("ИмяТипаЭлемента")->SetAsString("Глава");
  rows.Post();
  try {
    TRecountItems().Perform(After(notes, 4));
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(), "Не могу получить стиль : Глава");
  }
}

TEST_F(NumberingTest, TheWholeTextCountsPerParentNotesThroughTheTextAndKeepsALockedNumber) {
  Ref<TLayer> layer = Stored({{"Статья", 5},                  // 1
                              {"Часть", 9, "", 1},            // 2
                              {"Часть", 9, "", 1},            // 3
                              {"Сноска", 7, "", 2},           // 4
                              {"Статья", 7},                  // 5
                              {"Часть", 3, "", 5, "", true},  // 6: its number is locked
                              {"Часть", 3, "", 5},            // 7
                              {"Сноска", 1, "", 7}});         // 8
  TStaticSet& data = *layer->GetData();
  int begun = 0, ended = 0;
  layer->ConnectController(
      "НачалоИзменений", MakeRef<TFunctionController>([&](const Ref<IParamValues>&) { ++begun; }));
  layer->ConnectController("ОкончаниеИзменений", MakeRef<TFunctionController>(
                                                     [&](const Ref<IParamValues>&) { ++ended; }));
  layer->GetCustomizer()->SetEditable(true);  // the editor's layers may be edited
  const uint8_t kinds = data.GetUpdateRecordTypes();
  data.First();
  Ref<IParamValues> params = Params(layer, nullptr);
  TRecountAllItems().Perform(params);
  EXPECT_EQ(params->Get_Value("Пересчитано").AsInteger(), 7);
  EXPECT_EQ(Numbers(data),
            (std::map<int, int>{{1, 1}, {2, 1}, {3, 2}, {4, 1}, {5, 2}, {6, 3}, {7, 1}, {8, 2}}));
  EXPECT_EQ(begun, 1);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(data.GetUpdateRecordTypes(), kinds);
  layer->Save();
  EXPECT_EQ(Numbers(*Open()->GetData()), Numbers(data));

  // Counted again: nothing changes.
  TRecountAllItems().Perform(params);
  EXPECT_EQ(params->Get_Value("Пересчитано").AsInteger(), 0);

  // A sheet that is not there: the notifications and update kinds come back all the same.
  data.First();
  data.Edit();
  data.FieldByName("ИДСтилевойТаблицы")->SetAsInteger(StyleSheet + 100000);
  data.Post();
  data.First();
  try {
    TRecountAllItems().Perform(params);
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(), "Невозможно найти стилевую таблицу для элемента");
  }
  EXPECT_EQ(begun, 3);
  EXPECT_EQ(ended, 3);
  EXPECT_EQ(data.GetUpdateRecordTypes(), kinds);
}

TEST_F(NumberingTest, AnAreaGetsItsNumberFieldOnceAndAChangedNumberReachesIt) {
  Ref<TLayer> layer = Stored({{"Статья", 1, BodyBytes({{{"Общие положения", false}}})}});
  Ref<TWordDocument> document = MakeRef<TWordDocument>(
      std::make_shared<THeadlessDocumentFrame>(),
      std::string(QUILLON_WORD_TEMPLATES) + "Закон.ТекстыДокументов.ТаблицаСтилейЗакон.xml");
  Ref<IParamValues> params = Params(layer, document);
  TBuildTextInFramer().Perform(params);
  TStaticSet& data = *layer->GetData();
  data.First();
  const auto handle = static_cast<int64_t>(data.GetBookmark());
  Ref<IRange> area = document->GetRanges()->Get(0);
  area->Activate();
  params->Set_Value("Идентификатор", Variant(static_cast<long long>(handle)));
  for (int i = 0; i < 2; ++i) {
    TInsertNumberingIfNotExist().Perform(params);
    ASSERT_EQ(area->GetFields().size(), 1u) << "call " << i + 1;
  }
  Ref<INumDocField> field = Supports<INumDocField>(area->GetFields()[0]);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->GetNumber(), 1);
  EXPECT_NE(area->GetText().find("1."), std::string::npos) << area->GetText();

  // The row's number changes, in its edit and after its post: the field shows it.
  TApplyNewItemNum apply;
  data.Edit();
  data.FieldByName("НомерЭлемента")->SetAsInteger(4);
  apply.Perform(params);
  EXPECT_EQ(field->GetNumber(), 4);
  EXPECT_NE(area->GetText().find("4."), std::string::npos) << area->GetText();
  data.Post();
  field->SetNumber(2);
  apply.Perform(params);
  EXPECT_EQ(field->GetNumber(), 4) << "the pending change against the stored number";

  // A number the field shows already leaves the document alone.
  area->ClearDirty();
  const std::string before = Uscriveleditor::AreaBytes(area);
  apply.Perform(params);
  EXPECT_FALSE(area->IsDirty());
  EXPECT_EQ(Uscriveleditor::AreaBytes(area), before);
  // Nor does an edit that leaves the number as it was.
  layer->Save();
  data.First();
  data.Edit();
  data.FieldByName("НомерЭлемента")->SetAsInteger(4);
  field->SetNumber(3);
  apply.Perform(params);
  EXPECT_EQ(field->GetNumber(), 3);
  data.Cancel();
}

}  // namespace
