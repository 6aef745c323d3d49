// How the export answers a reference: the book record it names located through the field's
// reference-book object, none for empty keys, the integrity error for a key the book lacks; and
// the manager's default handler leaving the layers manager's shared prototype alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exchange/controllers/LinkHandlers.h"
#include "exchange/sync/LinkedDataWithNaturalKey.h"
#include "exchange/sync/SynchronizationManager.h"
#include "handbooks/tests/HandbookTestSupport.h"
#include "layer-model/LayerDescription.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/SqlScript.h"
#include "platform/sql/testing/MetadataBuilder.h"

using ::testing::HasSubstr;
using namespace Uhandbooktest;

namespace {

constexpr const char* kDocuments = "Тест.Обмен.СоСсылкой";

class LinkHandlersTest : public HandbookFixture {
 protected:
  void SetUp() override {
    HandbookFixture::SetUp();
    if (HasFatalFailure()) return;
    static int layerId = 0;
    if (layerId == 0) {
      // "Книга" refers to the book (written inside the record: aggregation 2); "КодКниги" is its
      // key link.
      layerId = Builder->AddLayer(kDocuments, "Документы со ссылкой");
      Builder->AddField(layerId, FieldSpec("ID", "ID", 1, 0));
      Builder->AddField(layerId, FieldSpec("LayerRef", "LayerRef", 1, 0));
      TFieldSpec book = FieldSpec("Книга", "INTFIELD00", 13, 2);
      book.ClsName = kBookAlias;
      book.AggregationType = 2;
      const int bookId = Builder->AddField(layerId, book);
      TFieldSpec code = FieldSpec("КодКниги", "INTFIELD01", 1, 2);
      code.LinkedField = bookId;
      code.LinkedName = "Код";
      Builder->AddField(layerId, code);
      // Rows written as another client would: a key the book has, none, and one it lacks.
      for (const char* values : {"2", "null", "99"}) {
        Database->ExecQuery(std::string("insert into LayerData (ID, LayerRef, INTFIELD01) values "
                                        "(gen_id(G_Shared, 1), ") +
                            std::to_string(layerId) + ", " + values + ")");
      }
    }
  }
};

TEST_F(LinkHandlersTest, AReferenceIsAnsweredByItsBookRecordOrTheIntegrityError) {
  Ref<TLayer> layer = OpenLayer(kDocuments);
  TStaticSet& data = *layer->GetData();
  ASSERT_EQ(data.RecordCount(), 3);
  Ref<IController> handler(MakeRef<TGetLayerLinkData>());
  struct TCase {
    const char* Key;  // the row's "КодКниги" ("" for null)
    bool Answered;
    const char* Error;
  };
  const std::vector<TCase> cases = {
      {"2", true, nullptr},
      {"", false, nullptr},
      {"99", false,
       "Нарушение ссылочной целостности: не найдена запись в слое [Тест.Справочник.Книги]:\r\n"
       "Код = 99"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Key);
    ASSERT_TRUE(std::string(c.Key).empty()
                    ? data.Locate("КодКниги", Variant::Null(), {})
                    : data.Locate("КодКниги", Variant(std::stoi(c.Key)), {}));
    Ref<IParamValues> params = TParamValues::Create(
        {{"Слой", Variant(Ref<IInterface>(Ref<ILayer>(layer)))}, {"Поле", Variant("Книга")}});
    if (c.Error) {
      EXPECT_THAT([&] { handler->Perform(params); },
                  ::testing::ThrowsMessage<EBaseException>(::testing::StrEq(c.Error)));
      continue;
    }
    handler->Perform(params);
    ASSERT_EQ(params->Exists("Ссылка"), c.Answered);
    if (c.Answered) {
      Ref<ILayer> book = params->Get_AsItf<ILayer>("Ссылка");
      EXPECT_EQ(book->GetData()->FieldByName("Код")->AsInteger(), 2);
    }
  }
  // A field that is no reference of a book, and one the layer does not have, answer nothing.
  for (const char* field : {"КодКниги", "НетТакого"}) {
    Ref<IParamValues> params = TParamValues::Create(
        {{"Слой", Variant(Ref<IInterface>(Ref<ILayer>(layer)))}, {"Поле", Variant(field)}});
    handler->Perform(params);
    EXPECT_FALSE(params->Exists("Ссылка")) << field;
  }
}

TEST_F(LinkHandlersTest, TheDefaultHandlerOpensTheBookThroughTheCacheNotThePrototype) {
  Ref<TLayer> layer = OpenLayer(kDocuments);
  TStaticSet& data = *layer->GetData();
  Ref<ILayer> prototype = Manager->GetPrototype(Variant(kBookAlias));
  ASSERT_TRUE(prototype);
  const int prototypeRows = prototype->GetData()->RecordCount();
  Ref<TSynchronizationManager> manager = MakeRef<TSynchronizationManager>();
  Ref<IController> handler(MakeRef<TGetLayerFieldLinkedDataWithNaturalKey>());
  auto ask = [&] {
    Ref<IParamValues> params = TParamValues::Create(
        {{"Слой", Variant(Ref<IInterface>(Ref<ILayer>(layer)))},
         {"Поле", Variant("Книга")},
         {"Менеджер", Variant(Ref<IInterface>(Ref<ISynchronizationManager>(manager)))}});
    handler->Perform(params);
    return params;
  };
  ASSERT_TRUE(data.Locate("КодКниги", Variant(2), {}));
  Ref<IParamValues> answered = ask();
  ASSERT_TRUE(answered->Exists("Ссылка"));
  Ref<ILayer> book = answered->Get_AsItf<ILayer>("Ссылка");
  EXPECT_NE(book.get(), prototype.get());
  EXPECT_EQ(book->GetData()->FieldByName("Код")->AsInteger(), 2);
  EXPECT_EQ(manager->CachedLayerCount(), 1u);
  EXPECT_EQ(prototype->GetData()->RecordCount(), prototypeRows);
  // A reference whose fed fields are all null is not answered and opens nothing.
  ASSERT_TRUE(data.Locate("КодКниги", Variant::Null(), {}));
  EXPECT_FALSE(ask()->Exists("Ссылка"));
  EXPECT_EQ(manager->CachedLayerCount(), 1u);
}

}  // namespace
