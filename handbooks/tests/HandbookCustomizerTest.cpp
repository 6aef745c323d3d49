// The reference-book object as the layer customizer makes and drives it: a reference field of a
// layer declared in the test database, edited through the layer's data set.
#include <gtest/gtest.h>

#include "handbooks/LayerHandbookObject.h"
#include "handbooks/tests/HandbookTestSupport.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "platform/dataset/Field.h"
#include "platform/sql/SqlScript.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

using namespace Uhandbooktest;

constexpr const char* kReferencing = "Тест.Документы.СоСсылкой";

class HandbookCustomizerTest : public HandbookFixture {
 protected:
  void SetUp() override {
    HandbookFixture::SetUp();
    static bool declared = false;
    if (declared) return;
    declared = true;
    // "Книга" refers to the reference book; "КодКниги" is its key link, "ИмяКниги" a value
    // taken from it.
    const int layer = Builder->AddLayer(kReferencing, "Документы со ссылкой");
    Builder->AddField(layer, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(layer, FieldSpec("LayerRef", "LayerRef", 1, 0));
    TFieldSpec book = FieldSpec("Книга", "INTFIELD00", 13, 2);
    book.ClsName = kBookAlias;
    const int bookId = Builder->AddField(layer, book);
    const int codeId = Builder->AddField(layer, FieldSpec("КодКниги", "INTFIELD01", 1, 2));
    const int nameId = Builder->AddField(layer, FieldSpec("ИмяКниги", "STRFIELD00", 3, 4));
    for (const auto& [id, linkedName] :
         std::vector<std::pair<int, std::string>>{{codeId, "Код"}, {nameId, "Name"}}) {
      TSqlParams params;
      params.SetParam("M", Variant(bookId));
      params.SetParam("N", Variant(linkedName));
      params.SetParam("ID", Variant(id));
      Database->ExecQuery("update LayerFields set LinkedField = @M, LinkedName = @N where ID = @ID",
                          params);
    }
  }
};

TEST_F(HandbookCustomizerTest, TheCustomizerAttachesTheObjectAndEditsFollowIt) {
  Ref<TLayer> layer = OpenLayer(kReferencing);
  Ref<TLayerHandbookObject> book(
      dynamic_cast<TLayerHandbookObject*>(layer->Customizer()->GetLinkedFieldInfo("Книга").get()));
  ASSERT_TRUE(book);
  EXPECT_EQ(book->HandbookAlias(), kBookAlias);
  EXPECT_EQ(book->GetOwnerLayer().get(), static_cast<ILayer*>(layer.get()));
  std::vector<std::string> links;
  for (const Ref<THandbookField>& link : book->FieldsInfo()->Links())
    links.push_back(link->GetLayerFieldName() + "=" + link->GetHandbookFieldName() +
                    (link->GetIsKey() ? " key" : ""));
  EXPECT_EQ(links, (std::vector<std::string>{"КодКниги=Код key", "ИмяКниги=Name"}));

  TStaticSet& data = *layer->GetData();
  data.Append();
  // An existing code fills the value link.
  data.FieldByName("КодКниги")->SetAsInteger(2);
  EXPECT_EQ(data.FieldByName("ИмяКниги")->AsString(), "Книга 2");
  data.FieldByName("КодКниги")->SetAsInteger(9);
  EXPECT_EQ(data.FieldByName("ИмяКниги")->AsString(), "Книга 9");
  // A code the user may not choose is refused with the reference book's message (after the
  // customizer's reset and second check), and the field keeps its value.
  try {
    data.FieldByName("КодКниги")->SetAsInteger(3);
    FAIL() << "accepted";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "В справочнике \"Книги\" отсутствует указанное значение: Код = 3"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(data.FieldByName("КодКниги")->AsInteger(), 9);
  EXPECT_EQ(data.FieldByName("ИмяКниги")->AsString(), "Книга 9");

  // The layer's linked values are answered from the reference-book record of the host record
  // (what natural-key texts are made of), and its linked layer stands on that record.
  std::vector<std::pair<std::string, Variant>> pairs;
  ASSERT_TRUE(layer->GetLinkedValues("Книга", pairs));
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first + "=" + pairs[0].second.AsString(), "Код=9");
  EXPECT_EQ(pairs[1].first + "=" + pairs[1].second.AsString(), "Name=Книга 9");
  bool positioned = false;
  Ref<ILayer> linked = layer->GetLinkedLayer("ИмяКниги", positioned);
  ASSERT_TRUE(linked);
  EXPECT_TRUE(positioned);
  EXPECT_EQ(linked->GetData()->FieldByName("Name")->AsString(), "Книга 9");

  // Emptying the key empties what was taken from the reference book.
  data.FieldByName("КодКниги")->Clear();
  EXPECT_TRUE(data.FieldByName("ИмяКниги")->IsNull());
}

}  // namespace
