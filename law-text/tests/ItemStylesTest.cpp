// The styles of a bill's areas follow their structure rows over a structure layer in a test
// database: a changed style name reaches its row's area (in the edit and as a pending change),
// an unchanged one leaves the document alone, and the rows' styles are given again to every area
// or to the current row's.
#include <gtest/gtest.h>

#include "law-text/ItemStyles.h"
#include "law-text/ScrivelEditor.h"
#include "law-text/TextOutput.h"
#include "law-text/WordDocuments.h"
#include "law-text/testing/StructureLayers.h"
#include "platform/dataset/StaticSet.h"

namespace {

using namespace Ulawtexttesting;

class ItemStylesTest : public TStructureLayersFixture {
 protected:
  //! Three rows of the given styles, built into a document of the bill's template.
  void Build() {
    Layer = Stored({{"Статья", 1, BodyBytes({{{"Статья 1", false}}})},
                    {"Часть", 1, BodyBytes({{{"1. Часть", false}}}), 1},
                    {"Пункт", 1, BodyBytes({{{"1) Пункт", false}}}), 2}});
    Document = MakeRef<TWordDocument>(
        std::make_shared<THeadlessDocumentFrame>(),
        std::string(QUILLON_WORD_TEMPLATES) + "Закон.ТекстыДокументов.ТаблицаСтилейЗакон.xml");
    TBuildTextInFramer().Perform(Params(Layer, Document));
  }
  std::vector<std::string> Styles() {
    std::vector<std::string> styles;
    for (int i = 0; i < Document->GetRanges()->Count(); ++i)
      styles.push_back(Document->GetRanges()->Get(i)->GetStyle());
    return styles;
  }
  //! The stored bodies carry no style: the areas take the document's default first.
  void SetStyle(int id, const std::string& style) {
    TStaticSet& data = *Layer->GetData();
    ASSERT_TRUE(data.Locate("ИД", Variant(id), 0));
    data.Edit();
    data.FieldByName("ИмяСтиля")->SetAsString(style);
  }
  Ref<TLayer> Layer;
  Ref<TWordDocument> Document;
};

TEST_F(ItemStylesTest, ANewStyleNameReachesItsRowsAreaAndAnUnchangedOneLeavesItAlone) {
  Build();
  const std::vector<std::string> before = Styles();
  Ref<IParamValues> params = Params(Layer, Document);
  TApplyNewItemStyle apply;
  // In the edit.
  SetStyle(2, "Пункт");
  apply.Perform(params);
  EXPECT_EQ(Styles(), (std::vector<std::string>{before[0], "Пункт", before[2]}));
  // After the post, against the stored name (the area set back by hand meanwhile).
  TStaticSet& data = *Layer->GetData();
  data.Post();
  Document->GetRanges()->Get(1)->SetStyle("Абзац");
  apply.Perform(params);
  EXPECT_EQ(Styles()[1], "Пункт") << "the pending change against the stored name";
  // The same name as stored: nothing.
  Layer->Save();
  Document->GetRanges()->Get(1)->SetStyle("Абзац");
  Document->GetRanges()->Get(1)->ClearDirty();
  SetStyle(2, "Пункт");
  apply.Perform(params);
  EXPECT_EQ(Styles()[1], "Абзац");
  EXPECT_FALSE(Document->GetRanges()->Get(1)->IsDirty());
  data.Cancel();
}

TEST_F(ItemStylesTest, TheRowsStylesGoToEveryAreaOrToTheCurrentRowsOnly) {
  Build();
  for (int i = 0; i < 3; ++i) Document->GetRanges()->Get(i)->SetStyle("Абзац");
  TStaticSet& data = *Layer->GetData();
  ASSERT_TRUE(data.Locate("ИД", Variant(2), 0));
  Ref<IParamValues> params = MakeRef<TParamValues>();
  params->Set_AsItf("Слой", Ref<IInterface>(static_cast<ILayer*>(Layer.get())));
  params->Set_AsItf("Документ", Ref<IInterface>(Ref<IDocument>(Document)));
  TResetDocStyles reset;
  reset.Perform(params);
  EXPECT_EQ(Styles(), (std::vector<std::string>{"Абзац", "Часть", "Абзац"}));
  params->Set_Value("ВесьДокумент", Variant(true));
  reset.Perform(params);
  EXPECT_EQ(Styles(), (std::vector<std::string>{"Статья", "Часть", "Пункт"}));
  EXPECT_EQ(data.FieldByName("ИД")->AsInteger(), 2) << "the current row stays";
}

}  // namespace
