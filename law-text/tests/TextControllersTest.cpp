// The controllers between a structure layer over a test database and the document of its text:
// the whole text built from the stored bodies, the area of the current row opened when the layer
// allows it, areas added and removed with their rows, edited areas saved back (a point only when
// its wording changed), a row marked changed while its area has edits, the document's properties
// saved once, the cursor of the current element; what a save writes is read back from the
// database.
#include <gtest/gtest.h>

#include "law-text/ScrivelEditor.h"
#include "law-text/TextOutput.h"
#include "law-text/TextRangeControllers.h"
#include "law-text/WordDocuments.h"
#include "law-text/testing/StructureLayers.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"

namespace {

using Uscriveleditor::kBodyField;
using namespace Ulawtexttesting;

class TextControllersTest : public TStructureLayersFixture {
 protected:
  //! A document from the template of the law style sheet (it has the styles of the elements).
  static Ref<TWordDocument> NewDocument() {
    return MakeRef<TWordDocument>(
        std::make_shared<THeadlessDocumentFrame>(),
        std::string(QUILLON_WORD_TEMPLATES) + "Закон.ТекстыДокументов.ТаблицаСтилейЗакон.xml");
  }

  //! The text of an area without its paragraph marks.
  static std::string TextOf(const Ref<IRange>& area) {
    std::string text = area->GetText();
    std::erase(text, '\r');
    return text;
  }

  static std::vector<int64_t> AreaIds(const Ref<IDocument>& document) {
    std::vector<int64_t> ids;
    for (int i = 0; i < document->GetRanges()->Count(); ++i)
      ids.push_back(document->GetRanges()->Get(i)->GetIdentifier());
    return ids;
  }
};

TEST_F(TextControllersTest, TheTextIsBuiltOneAreaPerRowAndSavedOnlyWhereTheWordingChanged) {
  const std::string plain = BodyBytes({{{"Доходы бюджета", false}}});
  Ref<TLayer> layer = Stored({{"Пункт", 1, plain}, {"Абзац", 2, plain}, {"Статья", 3, ""}});
  Ref<TWordDocument> document = NewDocument();
  Ref<IParamValues> params = Params(layer, document);
  TBuildTextInFramer().Perform(params);
  const std::vector<int64_t> handles = Handles(*layer);
  EXPECT_EQ(AreaIds(document), handles);
  EXPECT_TRUE(document->IsProtected());
  EXPECT_EQ(TextOf(document->GetRanges()->Get(0)), "Доходы бюджета");
  EXPECT_EQ(TextOf(document->GetRanges()->Get(2)), "");

  // The cursor starts on the first row.
  TCreateTextCursor().Perform(params);
  Ref<ITextItemCursor> cursor = params->Get_AsItf<ITextItemCursor>("Курсор");
  ASSERT_TRUE(cursor);
  EXPECT_TRUE(cursor->IsEmpty());
  TInitTextCursor().Perform(params);
  EXPECT_EQ(cursor->GetCurrentItemID(), handles[0]);

  // The same change, bold type, in the point and in the paragraph; a word added to the article.
  const std::string bold = BodyBytes({{{"Доходы ", true}, {"бюджета", false}}});
  for (int i : {0, 1}) {
    document->GetRanges()->Get(i)->LoadFromStream(Uscriveleditor::BytesStream(bold));
    document->GetRanges()->Get(i)->SetDirty();
  }
  params->Set_Value("ИДТекущегоЭлемента", Variant(static_cast<long long>(handles[0])));
  TSaveTextToLayer().Perform(params);
  EXPECT_EQ(params->Get_Value("Записано").AsInteger(), 1);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(document->GetRanges()->Get(i)->IsDirty());
  layer->Save();
  std::map<int, std::string> bodies = StoredBodies();
  EXPECT_EQ(bodies[1], plain) << "a point whose only change is bold type stays as stored";
  EXPECT_EQ(bodies[2], Uscriveleditor::AreaBytes(document->GetRanges()->Get(1)));
  EXPECT_NE(bodies[2], plain);

  // A fresh open shows the saved text.
  Ref<TLayer> reopened = Open();
  Ref<TWordDocument> again = NewDocument();
  TBuildTextInFramer().Perform(Params(reopened, again));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(again->GetRanges()->Get(i)->GetText(), document->GetRanges()->Get(i)->GetText());
  EXPECT_EQ(Uscriveleditor::AreaBytes(again->GetRanges()->Get(1)), bodies[2]);
  dynamic_cast<TTextItemCursor&>(*cursor).Finalize();  // its listeners would hold it
}

TEST_F(TextControllersTest, TheTemplatesTitleStaysBeforeTheAreasOfTheBill) {
  const auto body = [](const char* text) { return BodyBytes({{{text, false}}}); };
  Ref<TLayer> layer = Stored({{"Статья", 1, body("Статья 1. Общие положения")},
                              {"Часть", 1, body("1. Утвердить бюджет."), 1}});
  Ref<TWordDocument> document = NewDocument();
  TBuildTextInFramer().Perform(Params(layer, document));
  std::string text = document->GetNativeDocument()->Content().Text();
  // The title, the areas, and the document's empty last paragraph.
  EXPECT_EQ(text, "Закон\rСтатья 1. Общие положения\r1. Утвердить бюджет.\r\r");
  // Built again (a reopening): the title stays alone before the areas.
  TBuildTextInFramer().Perform(Params(layer, document));
  EXPECT_EQ(document->GetNativeDocument()->Content().Text(), text);
}

TEST_F(TextControllersTest, APointWrittenByAnotherToolComparesByItsText) {
  // "<w:t xml:space=\"preserve\">": the text is the same; only a new word is saved.
  const std::string outside = BodyBytes({{{"Статья дня", false}}}, true);
  Ref<TLayer> layer = Stored({{"Пункт", 1, outside}});
  Ref<TWordDocument> document = NewDocument();
  Ref<IParamValues> params = Params(layer, document);
  TBuildTextInFramer().Perform(params);
  Ref<IRange> area = document->GetRanges()->Get(0);
  params->Set_Value("ИДТекущегоЭлемента", Variant(area->GetIdentifier()));
  area->SetDirty();
  TSaveTextToLayer().Perform(params);
  EXPECT_EQ(params->Get_Value("Записано").AsInteger(), 0);
  area->AppendText(" и ночи");
  area->SetDirty();
  TSaveTextToLayer().Perform(params);
  EXPECT_EQ(params->Get_Value("Записано").AsInteger(), 1);
  layer->Save();
  EXPECT_EQ(StoredBodies()[1], Uscriveleditor::AreaBytes(area));
}

TEST_F(TextControllersTest, NothingIsSavedWithoutTheCurrentElement) {
  Ref<TLayer> layer = Stored({{"Абзац", 1, ""}});
  Ref<TWordDocument> document = NewDocument();
  Ref<IParamValues> params = Params(layer, document);
  TBuildTextInFramer().Perform(params);
  document->GetRanges()->Get(0)->AppendText("слово");
  document->GetRanges()->Get(0)->SetDirty();
  params->Set_Value("ИДТекущегоЭлемента", Variant::Null());
  TSaveTextToLayer().Perform(params);
  EXPECT_TRUE(document->GetRanges()->Get(0)->IsDirty());
  EXPECT_FALSE(layer->GetData()->UpdatesPending());
  // An identifier of no area still saves every dirty area.
  params->Set_Value("ИДТекущегоЭлемента", Variant(-1));
  TSaveTextToLayer().Perform(params);
  EXPECT_EQ(params->Get_Value("Записано").AsInteger(), 1);
}

TEST_F(TextControllersTest, TheCurrentAreaOpensOnlyWhereTheLayerLetsItsTextBeEdited) {
  Ref<TLayer> layer =
      Stored({{"Статья", 1, ""}, {"Часть", 1, ""}, {"Статья", 2, "", 0, "Заблокирована", true}});
  layer->GetCustomizer()->SetEditable(true);
  Ref<TWordDocument> document = NewDocument();
  Ref<IParamValues> params = Params(layer, document);
  TBuildTextInFramer().Perform(params);
  const std::vector<int64_t> handles = Handles(*layer);
  auto choose = [&](int64_t from, int64_t to) {
    params->Set_Value("ИДСтаройОбласти", Variant(static_cast<long long>(from)));
    params->Set_Value("ИДНовойОбласти", Variant(static_cast<long long>(to)));
    TSetCurrentTextRangeEditing().Perform(params);
  };
  choose(-1, handles[0]);
  EXPECT_TRUE(document->GetRanges()->Get(0)->IsEditing());
  choose(handles[0], handles[1]);
  EXPECT_FALSE(document->GetRanges()->Get(0)->IsEditing());
  EXPECT_TRUE(document->GetRanges()->Get(1)->IsEditing());
  EXPECT_EQ(layer->GetData()->GetBookmark(), static_cast<TRecordHandle>(handles[1]));
  choose(handles[1], 999999);  // no such area: the old one closes, nothing opens
  EXPECT_FALSE(document->GetRanges()->Get(1)->IsEditing());
  // A row whose text the layer locks (its record lock) is never opened.
  choose(-1, handles[2]);
  EXPECT_FALSE(document->GetRanges()->Get(2)->IsEditing());
  EXPECT_FALSE(document->HasOpenAreas());
  // A layer that may not be edited never opens an area.
  layer->GetCustomizer()->SetEditable(false);
  choose(-1, handles[0]);
  EXPECT_FALSE(document->GetRanges()->Get(0)->IsEditing());
  EXPECT_FALSE(document->HasOpenAreas());
  // Without a document nothing happens.
  params->Set_Value("ДокументВорд", Variant::Null());
  EXPECT_NO_THROW(choose(handles[0], handles[1]));
}

TEST_F(TextControllersTest, AreasComeAndGoWithTheirRowsAndARemovedAreaKeepsItsEdits) {
  const std::string body = BodyBytes({{{"Вторая часть", false}}});
  Ref<TLayer> layer = Stored({{"Статья", 1, ""}, {"Часть", 1, ""}, {"Часть", 2, body}});
  Ref<TWordDocument> document = NewDocument();
  Ref<IParamValues> params = Params(layer, document);
  const std::vector<int64_t> handles = Handles(*layer);
  TStaticSet& data = *layer->GetData();
  // The third row's area into an empty document, then the first's before it, the second's
  // between them.
  for (int row : {2, 0, 1}) {
    data.GotoBookmark(static_cast<TRecordHandle>(handles[row]));
    TInsertTextRange().Perform(params);
  }
  EXPECT_EQ(AreaIds(document), handles);
  EXPECT_EQ(TextOf(document->GetRanges()->Get(2)), "Вторая часть");
  // Rows without a body take their style's template: the number field stands for <N>, another
  // tag stays as written; a style with "НеФорматироватьАбзац" leaves the paragraph's style.
  EXPECT_EQ(TextOf(document->GetRanges()->Get(0)), "Статья 1. — <X>");
  ASSERT_EQ(document->GetRanges()->Get(0)->GetFields().size(), 1u);
  EXPECT_EQ(document->GetRanges()->Get(0)->GetFields()[0]->GetIdentifier(), "НомерЭлемента");
  EXPECT_EQ(document->GetRanges()->Get(0)->GetStyle(), "Статья");
  EXPECT_EQ(TextOf(document->GetRanges()->Get(1)), "Текст части");
  EXPECT_NE(document->GetRanges()->Get(1)->GetStyle(), "Часть");
  TInsertTextRange().Perform(params);  // the row has its area: nothing changes
  EXPECT_EQ(document->GetRanges()->Count(), 3);

  // A removed area with edits leaves them in its row, which the layer then holds as changed.
  Ref<IRange> second = document->GetRanges()->Get(1);
  second->AppendText("Новая часть");
  second->SetDirty();
  const std::string edited = Uscriveleditor::AreaBytes(second);
  TRemoveTextRange().Perform(params);
  EXPECT_EQ(AreaIds(document), (std::vector<int64_t>{handles[0], handles[2]}));
  EXPECT_EQ(data.FieldByName(kBodyField)->AsString(), edited);
  EXPECT_EQ(data.UpdateStatus(), usModified);
  EXPECT_EQ(document->GetNativeDocument()->Content().Text().find("Новая часть"), std::string::npos);
  // One not edited leaves its row as it was.
  data.GotoBookmark(static_cast<TRecordHandle>(handles[2]));
  TRemoveTextRange().Perform(params);
  EXPECT_EQ(data.UpdateStatus(), usUnmodified);
  EXPECT_EQ(data.FieldByName(kBodyField)->AsString(), body);
  layer->Save();
  EXPECT_EQ(StoredBodies()[2], edited);
}

TEST_F(TextControllersTest, AnEditedAreaMarksItsRowChangedOnce) {
  Ref<TLayer> layer = Stored({{"Абзац", 1, BodyBytes({{{"Абзац", false}}})}});
  Ref<TWordDocument> document = NewDocument();
  Ref<IParamValues> params = Params(layer, document);
  TBuildTextInFramer().Perform(params);
  Ref<IRange> area = document->GetRanges()->Get(0);
  const std::string stored = layer->GetData()->FieldByName(kBodyField)->AsString();
  ASSERT_EQ(Uscriveleditor::AreaBytes(area), stored) << "a body reads back as it was written";
  params->Set_AsItf("Область", Ref<IInterface>(area));
  params->Set_Value("ЕстьИзменения", Variant(true));
  TStaticSet& data = *layer->GetData();
  TFictiveEditingDataController().Perform(params);  // the same body: nothing
  EXPECT_FALSE(data.UpdatesPending());
  area->AppendText("Текст");
  data.Edit();  // the data is being edited: nothing
  TFictiveEditingDataController().Perform(params);
  data.Cancel();
  EXPECT_FALSE(data.UpdatesPending());
  params->Set_Value("ЕстьИзменения", Variant(false));
  TFictiveEditingDataController().Perform(params);
  EXPECT_FALSE(data.UpdatesPending());
  params->Set_Value("ЕстьИзменения", Variant(true));
  TFictiveEditingDataController().Perform(params);
  EXPECT_EQ(data.UpdateStatus(), usModified);
  EXPECT_EQ(data.FieldByName(kBodyField)->AsString(), stored) << "the value itself is unchanged";
}

TEST_F(TextControllersTest, TheDocumentsPropertiesAreWrittenOnlyWhenTheyChanged) {
  Ref<TLayer> layer = Stored({{"Статья", 1, ""}});
  Ref<TWordDocument> document = NewDocument();
  document->GetProperties()->Add("НомерЗакона", "17-ПЗ");
  Ref<IParamValues> params = Params(layer, document);
  TStaticSet& data = *layer->GetData();
  TSaveDocProperties().Perform(params);
  EXPECT_EQ(data.UpdateStatus(), usModified);
  const std::string properties = data.FieldByName("СвойстваДокумента")->AsString();
  EXPECT_FALSE(properties.empty());
  layer->Save();
  TSaveDocProperties().Perform(params);
  EXPECT_EQ(data.UpdateStatus(), usUnmodified);
  EXPECT_FALSE(data.UpdatesPending());
  Ref<TWordDocument> reread = NewDocument();
  reread->GetProperties()->LoadFromStream(Uscriveleditor::BytesStream(properties));
  EXPECT_EQ(reread->GetProperties()->GetValue("НомерЗакона"), "17-ПЗ");
}

TEST_F(TextControllersTest, TwoParagraphsInARowLockTheInsertionOfAParagraph) {
  const std::vector<TRowSpec> rows = {{"Абзац", 1, ""}, {"Абзац", 2, ""}, {"Пункт", 3, ""}};
  // Another layer of the same rows is never asked about.
  Ref<TLayer> other = Stored(rows);
  other->GetData()->First();
  Ref<IParamValues> params = Params(other, nullptr);
  TLockInsertParagraph().Perform(params);
  EXPECT_FALSE(params->Get_Value("Результат").AsBoolean());

  AddStructureLayer("Закон.ТекстыДокументов.Структура");
  Ref<TLayer> layer = Stored(rows);
  params = Params(layer, nullptr);
  TStaticSet& data = *layer->GetData();
  const std::vector<int64_t> handles = Handles(*layer);
  const std::vector<bool> expected = {true, false, false};  // the last row has none after it
  for (size_t i = 0; i < handles.size(); ++i) {
    data.GotoBookmark(static_cast<TRecordHandle>(handles[i]));
    TLockInsertParagraph().Perform(params);
    EXPECT_EQ(params->Get_Value("Результат").AsBoolean(), expected[i]) << i;
    EXPECT_EQ(data.GetBookmark(), static_cast<TRecordHandle>(handles[i])) << "the row stays";
  }
}

}  // namespace
