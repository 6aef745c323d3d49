// Layer records as documents of a workflow, and the factory "System.Workflows", over a layer of
// the test database with the system fields the layer description gives it ("DocStateRef").
#include <gtest/gtest.h>

#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/Field.h"
#include "workflow/StatefulDocuments.h"
#include "workflow/tests/WorkflowFixture.h"

namespace {

using namespace Ustatefuldocuments;

// The tests work over a freshly built layer with three rows that differ in DocStateRef: null, 0
// and 5. Documents made by On() share the data set of Layer, so a Locate, Append or Delete moves
// the cursor under all of them; the tests use this to show whether a document finds its own row
// again.
class StatefulDocumentsTest : public TWorkflowFixture {
 protected:
  void SetUp() override {
    TWorkflowFixture::SetUp();
    Alias = Unique("Тест.Документы");
    const int layer = Builder->AddLayer(Alias, "Документы");
    Builder->AddField(layer, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(layer, FieldSpec("Имя", "STRFIELD00", 3, 2));
    Null = Builder->AddRow(layer, {{"STRFIELD00", Variant("пустое")}});
    // Stores an explicit 0 where the row above leaves the column unset, so that a null state (read
    // as -1) and a state code of 0 can be told apart.
    Zero = Builder->AddRow(layer, {{"STRFIELD00", Variant("ноль")}, {"DocStateRef", Variant(0)}});
    Five = Builder->AddRow(layer, {{"STRFIELD00", Variant("пять")}, {"DocStateRef", Variant(5)}});
    // New records take their IDs from the database, as the host's project gives them.
    if (auto* project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
        project && !project->ProvideInterface(IGEN::IID))
      project->Offer(
          IGEN::IID,
          Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(Database).get())));
    // Created and opened after the fields and rows are written, so the data set holds all three
    // rows; EveryRecordBecomesADocument counts on that.
    Layer = Manager->CreateLayer(Variant(Alias));
    dynamic_cast<TLayer&>(*Layer).Open(nullptr, false);
    Workflow = TWorkflowFixture::Workflow("Демо.Согласование");
  }

  //! A document over the row of an ID.
  Ref<IStatefulDocument> On(int id) {
    // The document is made over the row the cursor stands on, so the Locate has to come first. The
    // cursor stays there afterwards, and some tests call On() for that alone.
    EXPECT_TRUE(Data().Locate("ID", Variant(id)));
    return CreateLayerRecordStatefulDocument(Layer, Workflow);
  }
  TStaticSet& Data() { return *Layer->GetData(); }
  int CurrentID() { return Data().FieldByName("ID")->AsInteger(); }

  std::string Alias;
  int Null = 0, Zero = 0, Five = 0;
  Ref<ILayer> Layer;
  Ref<IStateWorkflow> Workflow;
};

// After the three calls of On() the cursor stands on Five, yet the first two documents still
// answer -1 and 0, so a reading is tied to the row and not to the cursor.
TEST_F(StatefulDocumentsTest, ADocumentReadsItsOwnRowWhereverTheDataSetStands) {
  Ref<IStatefulDocument> none = On(Null);
  Ref<IStatefulDocument> zero = On(Zero);
  Ref<IStatefulDocument> five = On(Five);
  EXPECT_EQ(none->GetStateCode(), -1) << "null reads -1";
  EXPECT_EQ(zero->GetStateCode(), 0);
  EXPECT_EQ(five->GetStateCode(), 5);
  EXPECT_EQ(five->GetDocClassName(), Alias);
  EXPECT_EQ(GetStateFieldName(Layer, Workflow), "DocStateRef");
}

TEST_F(StatefulDocumentsTest, WritingMovesTheDataSetToTheRowAndPostsIt) {
  Ref<IStatefulDocument> none = On(Null);
  // The returned document is dropped; the call moves the cursor off the row of Null, so
  // SetStateCode has to find it again.
  On(Five);
  none->SetStateCode(7);
  EXPECT_EQ(CurrentID(), Null) << "the data set stays on the document's row";
  EXPECT_EQ(Data().State(), dsBrowse);
  EXPECT_EQ(Data().FieldByName("DocStateRef")->AsInteger(), 7);
  EXPECT_EQ(none->GetStateCode(), 7);
  // On its own row: written and posted at once.
  Ref<IStatefulDocument> five = On(Five);
  five->SetStateCode(9);
  EXPECT_EQ(Data().State(), dsBrowse);
  EXPECT_EQ(five->GetStateCode(), 9);
}

TEST_F(StatefulDocumentsTest, AnInsertedRowKeepsItsInsertOpen) {
  Data().Append();
  // The document is made while the row is still being inserted, before any Post. A write that
  // posted here would end the insert and leave dsBrowse; Cancel then drops the row.
  Ref<IStatefulDocument> fresh = CreateLayerRecordStatefulDocument(Layer, Workflow);
  fresh->SetStateCode(3);
  EXPECT_EQ(Data().State(), dsInsert);
  EXPECT_EQ(fresh->GetStateCode(), 3);
  Data().Cancel();
}

TEST_F(StatefulDocumentsTest, AMissingRowRaisesAndLeavesNoBracketOpen) {
  Ref<IStatefulDocument> gone = On(Zero);
  // On() has just located Zero, so this deletes the row the document still refers to. Moving to
  // Five afterwards leaves the cursor on a living row, which a wrong write would hit; the loop
  // below looks for that 4 in each remaining row.
  Data().Delete();
  On(Five);
  try {
    gone->SetStateCode(4);
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_EQ(std::string(e.what()), "Не удалось перейти к записи [ID=" + std::to_string(Zero) +
                                         "] для изменения состояния");
  }
  EXPECT_FALSE(Data().Updating());
  for (Data().First(); !Data().Eof(); Data().Next())
    EXPECT_NE(Data().FieldByName("DocStateRef")->AsInteger(), 4) << "nothing written";
  EXPECT_EQ(Data().State(), dsBrowse);
}

TEST_F(StatefulDocumentsTest, EveryRecordBecomesADocument) {
  Ref<IList> documents = CreateLayerStatefulDocuments(Layer, Workflow);
  ASSERT_EQ(documents->Size(), 3);
  EXPECT_TRUE(Data().Eof()) << "the cursor is left at the end";
  std::vector<int> codes;
  for (int i = 0; i < documents->Size(); ++i)
    codes.push_back(Supports<IStatefulDocument>(documents->Get(i))->GetStateCode());
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int>{-1, 0, 5}));
  // The demo scheme moves them: the stateless two start as drafts.
  Workflow->MakeActionMultiple(documents, "Отправить");
  Ref<IState> draft = Supports<IState>(Workflow->GetStates()->Get(0));
  // Each comparison adds 0 or 1, so this counts the documents now in the scheme's first state.
  int drafts = 0;
  for (int i = 0; i < documents->Size(); ++i)
    drafts += Supports<IStatefulDocument>(documents->Get(i))->GetStateCode() == draft->GetCode();
  EXPECT_EQ(drafts, 2);
}

TEST_F(StatefulDocumentsTest, TheFactoryBuildsANewWorkflowPerRequest) {
  Ref<IStateWorkflow> again = TWorkflowFixture::Workflow("Демо.Согласование");
  EXPECT_NE(again.get(), Workflow.get());
  EXPECT_EQ(again->GetName(), "Демо.Согласование");
  ExpectError([] { TWorkflowFixture::Workflow("Нет"); },
              "Схема состояний под названием Нет отсутствует", "GetChild");
  Ref<IDynamicObjectFactory> factory =
      Supports<IDynamicObjectFactory>(Uglobalvars::ObjectFactory()->GetChild(kWorkflowFactoryName));
  ASSERT_TRUE(factory);
  EXPECT_TRUE(factory->GetSupportedClassNames()->Contains(
      Ref<IInterface>(MakeRef<TStringValue>("Демо.Согласование"))));
}

}  // namespace
