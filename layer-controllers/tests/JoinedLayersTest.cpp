// Joined layers through the running layers manager over the test database: joining given and
// created layers, removing them, and carrying save, cancel and accept over them; a save of the
// joined layers is all or nothing.
#include <gtest/gtest.h>

#include "controllers/ControllerFactory.h"
#include "layer-controllers/HandbookControllers.h"
#include "layer-controllers/JoinedLayers.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

// Drives the joined-layer controllers by their registered names, handing them everything in
// parameter sets, and checks the result in three places: the header's "JoinedLayers" context
// value, the layers' data in memory, and the rows of LayerData. The fixture opens one header layer
// for each test and only declares two more, which a test opens itself or lets a controller create.
// The join, commit and lookup helpers work on that same header, so calls within a test build on
// each other. Comparing pending updates with stored names tells a real save from a change made in
// memory.
Ref<IInterface> AsItf(const Ref<ILayer>& layer) {
  return Ref<IInterface>(static_cast<IInterface*>(layer.get()));
}

class JoinedLayersTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    auto* project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
    ASSERT_NE(project, nullptr);
    // Gives the project generators over the test database before the first layer is opened, so
    // that new records take their identifiers from it.
    project->Offer(IGEN::IID, Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database))));
    header_ = Open(Declare("Заголовок"));
    // These two are aliases only. No layer is opened for them here, so a test can choose between
    // joining an open layer and having one created.
    first_ = Declare("Первый");
    second_ = Declare("Второй");
  }
  //! A layer-data layer with a name; answers its alias.
  std::string Declare(const std::string& stem) {
    // The counter runs on across tests in one process, so the same stem never gives the same alias
    // twice. The first SetUp yields "Тест.Объединенные.Первый.2", because the header took 1.
    static int counter = 0;
    const std::string alias = "Тест.Объединенные." + stem + "." + std::to_string(++counter);
    const int id = Builder->AddLayer(alias, stem);
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(id, FieldSpec("Name", "STRFIELD00", 3, 2));
    ids_[alias] = id;
    return alias;
  }
  Ref<ILayer> Open(const std::string& alias) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    // Customizes only a layer that came without fields; one that already has them is left as it
    // is.
    if (layer->GetData()->FieldCount() == 0) layer->Customize(1);
    dynamic_cast<TLayer*>(layer.get())->Open(Ref<IInterface>(CoVariables::Create()), false);
    return layer;
  }
  // Posts the record in memory only: it stays a pending update, and stays current, until the layer
  // is saved, accepted or cancelled.
  static void AddName(const Ref<ILayer>& layer, const std::string& name) {
    TStaticSet& data = *layer->GetData();
    data.Append();
    data.FieldByName("Name")->SetAsString(name);
    data.Post();
  }
  //! The names stored for a layer, sorted.
  std::vector<std::string> Stored(const std::string& alias) {
    TSqlParams p;
    // Pass only aliases that came from Declare: indexing the map with another one would add it
    // with id 0 and query for that.
    p.SetParam("pLayer", ids_[alias]);
    Ref<TStaticSet> rows = Database->OpenQuery(
        "select STRFIELD00 from LayerData where LayerRef = @pLayer order by STRFIELD00", p);
    std::vector<std::string> names;
    for (rows->First(); !rows->Eof(); rows->Next()) names.push_back(rows->Fields(0)->AsString());
    return names;
  }
  // Optional values are set only when given, so the controller sees a missing value rather than an
  // empty or false one. The returned set is the one the controller worked on, and it carries the
  // answer in "Слой" and "СозданСлой".
  Ref<IParamValues> Join(const Ref<ILayer>& layer, const std::string& alias = {},
                         bool create = false) {
    Ref<IParamValues> params = TParamValues::Create({{"Заголовок", AsItf(header_)}});
    if (layer) params->Set_AsItf("Слой", AsItf(layer));
    if (!alias.empty()) params->Set_AsString("АлиасСлоя", alias);
    if (create) params->Set_AsBoolean("СоздатьСлой", true);
    Ucontrollersitf::CreateController(TAddLayerToJoinedController::RegisteredName)->Perform(params);
    return params;
  }
  // Operation 0 saves, 1 cancels and 2 accepts in memory. The header travels as "Слой" here, while
  // joining and removing take it as "Заголовок".
  void Commit(int operation, bool forced = false) {
    Ref<IParamValues> params =
        TParamValues::Create({{"Слой", AsItf(header_)}, {"Операция", operation}});
    if (forced) params->Set_AsBoolean("Принудительно", true);
    Ucontrollersitf::CreateController(TCommitJoinedLayersController::RegisteredName)
        ->Perform(params);
  }
  Ref<IVariables> Joined() { return Ujoinedlayers::JoinedSet(header_); }

  Ref<ILayer> header_;
  std::string first_, second_;
  std::map<std::string, int> ids_;
};

TEST_F(JoinedLayersTest, AddingJoinsOnceAndCreatesOnDemand) {
  // A "JoinedLayers" holding a number is replaced by an empty set when a layer is added.
  header_->GetContextParams()->SetValue("JoinedLayers", 5);
  Ref<ILayer> layer = Open(first_);
  Ref<IParamValues> answer = Join(layer);
  EXPECT_EQ(answer->Get_AsItf<ILayer>("Слой").get(), layer.get());
  // For a layer that was not created the flag is absent, not false, so a caller has to test that
  // it exists before reading it.
  EXPECT_FALSE(answer->Exists("СозданСлой"));
  ASSERT_TRUE(Joined());
  EXPECT_EQ(Joined()->Count(), 1);
  EXPECT_EQ(Joined()->GetName(0), first_);

  // The same alias again answers the joined layer; the given one is not joined a second time.
  Ref<ILayer> another = Open(first_);
  answer = Join(another);
  EXPECT_EQ(answer->Get_AsItf<ILayer>("Слой").get(), layer.get());
  EXPECT_FALSE(answer->Exists("СозданСлой"));
  // The request to create gives way to a layer already joined under that alias.
  answer = Join(nullptr, first_, true);
  EXPECT_EQ(answer->Get_AsItf<ILayer>("Слой").get(), layer.get());
  EXPECT_FALSE(answer->Exists("СозданСлой"));

  // A new alias with "СоздатьСлой": the layer is made by the layers manager.
  answer = Join(nullptr, second_, true);
  Ref<ILayer> created = answer->Get_AsItf<ILayer>("Слой");
  ASSERT_TRUE(created);
  EXPECT_EQ(LayerAliasOf(created), second_);
  EXPECT_TRUE(answer->Get_AsBoolean("СозданСлой"));
  EXPECT_EQ(Joined()->Count(), 2);

  // Without "СоздатьСлой" the layer is required.
  Ref<IParamValues> missing = TParamValues::Create({{"Заголовок", AsItf(header_)}});
  EXPECT_ANY_THROW(Ucontrollersitf::CreateController(TAddLayerToJoinedController::RegisteredName)
                       ->Perform(missing));
}

TEST_F(JoinedLayersTest, RemovingDropsOnlyAJoinedAlias) {
  auto remove = [&](const std::string& alias) {
    Ucontrollersitf::CreateController(TRemoveLayerFromJoinedController::RegisteredName)
        ->Perform(TParamValues::Create({{"Заголовок", AsItf(header_)}, {"АлиасСлоя", alias}}));
  };
  remove(first_);  // no set yet
  header_->GetContextParams()->SetValue("JoinedLayers", "текст");
  remove(first_);  // a set that is no set
  // Removing leaves a foreign value untouched, whereas joining, just below, replaces it with a
  // set.
  EXPECT_EQ(header_->GetContextParams()->GetValue("JoinedLayers").AsString(), "текст");
  Join(Open(first_));
  Join(Open(second_));
  remove("Нет.Такого");
  EXPECT_EQ(Joined()->Count(), 2);
  remove(first_);
  ASSERT_EQ(Joined()->Count(), 1);
  EXPECT_EQ(Joined()->GetName(0), second_);
}

TEST_F(JoinedLayersTest, SavingSavesEveryJoinedLayerAndAcceptsTheirEdits) {
  Ref<ILayer> first = Open(first_), second = Open(second_);
  Join(first);
  Join(second);
  AddName(first, "а");
  AddName(second, "б");
  int told = 0;
  // The header hears of a save of its joined layers through this event, despite its name speaking
  // of cancelling.
  header_->ConnectController("ПослеОтменыИзменений", Fn([&](const Ref<IParamValues>&) { ++told; }));

  // A header without changes: the joined layers are saved and the header is told.
  Commit(0);
  EXPECT_EQ(Stored(first_), (std::vector<std::string>{"а"}));
  EXPECT_EQ(Stored(second_), (std::vector<std::string>{"б"}));
  EXPECT_FALSE(first->UpdatesPending());
  EXPECT_FALSE(second->UpdatesPending());
  EXPECT_EQ(told, 1);

  // A header with changes of its own: nothing without "Принудительно", and nothing is told.
  AddName(header_, "заголовок");
  AddName(second, "в");
  Commit(0);
  EXPECT_EQ(Stored(second_), (std::vector<std::string>{"б"}));
  EXPECT_TRUE(second->UpdatesPending());
  Commit(0, true);
  EXPECT_EQ(Stored(second_), (std::vector<std::string>{"б", "в"}));
  EXPECT_FALSE(second->UpdatesPending());
  EXPECT_TRUE(header_->UpdatesPending()) << "the header itself is not saved";
  // Still 1: the forced save wrote the joined layers but did not notify the header, which keeps
  // its own edits.
  EXPECT_EQ(told, 1);
}

TEST_F(JoinedLayersTest, AFailingSaveLeavesEveryJoinedLayerUnsavedWithItsEdits) {
  Ref<ILayer> first = Open(first_), second = Open(second_);
  Join(first);
  Join(second);
  AddName(first, "а");
  AddName(second, "б");
  // The event comes when rows are written but not yet committed, so the refusal arrives late. The
  // first layer's table can then be empty only if its rows are rolled back too.
  second->ConnectController("ПередЗакрытиемТранзакции", Fn([](const Ref<IParamValues>&) {
                              throw EBaseException("test", "отказ второго слоя", "Save");
                            }));
  EXPECT_THROW(Commit(0), EBaseException);
  EXPECT_TRUE(Stored(first_).empty()) << "the first layer's rows went back with the second's";
  EXPECT_TRUE(Stored(second_).empty());
  // The edits must stay pending after the failure, otherwise a repeated save would have nothing to
  // write.
  EXPECT_TRUE(first->UpdatesPending());
  EXPECT_TRUE(second->UpdatesPending());
  EXPECT_EQ(first->GetData()->RecordCount(), 1);
  EXPECT_EQ(first->GetData()->FieldByName("Name")->AsString(), "а");
}

TEST_F(JoinedLayersTest, CancelAndAcceptWorkInMemory) {
  Ref<ILayer> first = Open(first_), second = Open(second_);
  Join(first);
  Join(second);
  AddName(first, "а");
  AddName(second, "б");
  Commit(2);
  EXPECT_FALSE(first->UpdatesPending());
  EXPECT_FALSE(second->UpdatesPending());
  EXPECT_EQ(first->GetData()->RecordCount(), 1);
  EXPECT_TRUE(Stored(first_).empty()) << "accepted in memory, not written";
  // "а" was accepted and now counts as unchanged, so cancelling takes back only "в": two records
  // become one.
  AddName(first, "в");
  Commit(1);
  EXPECT_FALSE(first->UpdatesPending());
  EXPECT_EQ(first->GetData()->RecordCount(), 1) << "the cancelled record is gone";
  Commit(7);  // an unknown operation does nothing
  EXPECT_TRUE(Stored(first_).empty());
}

}  // namespace

namespace {

// The field mapping of a detail field: every restricting link of the detail to its header.
TEST_F(JoinedLayersTest, DetailFieldListsItsRestrictingLinks) {
  static int counter = 0;
  const std::string tag = std::to_string(++counter);
  const std::string detailAlias = "Тест.Объединенные.Строки." + tag;
  const int detail = Builder->AddLayer(detailAlias, "Строки");
  Builder->AddField(detail, FieldSpec("ID", "ID", 1, 0));
  Builder->AddField(detail, FieldSpec("LayerRef", "LayerRef", 1, 0));
  Builder->AddField(detail, FieldSpec("Заголовок", "INTFIELD00", 1, 2));
  Builder->AddField(detail, FieldSpec("КодЗаголовка", "STRFIELD01", 3, 2));
  const std::string headerAlias = "Тест.Объединенные.Документ." + tag;
  const int header = Builder->AddLayer(headerAlias, "Документ");
  Builder->AddField(header, FieldSpec("ID", "ID", 1, 0));
  Builder->AddField(header, FieldSpec("LayerRef", "LayerRef", 1, 0));
  Builder->AddField(header, FieldSpec("Код", "STRFIELD00", 3, 1));
  // The detail field has no column of its own; ClsName names the layer that holds its rows, and
  // that alias is what the controller answers.
  TFieldSpec lines = FieldSpec("Строки", "", 14, -1);
  lines.ClsName = detailAlias;
  const int field = Builder->AddField(header, lines);
  TSqlParams p;
  p.SetParam("ID", field);
  // Each pair reads detail field = header field, with commas between pairs, so "КодЗаголовка" in a
  // row follows "Код" of the document.
  p.SetParam("Link", std::string("Заголовок=ID,КодЗаголовка=Код"));
  // The link has to be in LayerFields before the header layer is opened below, so that its
  // description includes it.
  Database->ExecQuery(
      "update LayerFields set AggregationType = 2, LinkedName = @Link where ID = @ID", p);
  Ref<ILayer> layer = Open(headerAlias);
  // Flattens the answer to "detail=header;" text in the order of the set and puts the alias in the
  // second argument. A missing set gives an empty text, since the loop tests the reference first.
  auto mapping = [&](const std::string& name, std::string& alias) {
    Ref<IParamValues> params = TParamValues::Create({{"Слой", AsItf(layer)}, {"ИмяПоля", name}});
    Ucontrollersitf::CreateController(TGetLinkedFieldsByDetailFieldName::RegisteredName)
        ->Perform(params);
    alias = params->Get_AsString("АлиасСлоя");
    Ref<IVariables> vars = params->Get_AsItf<IVariables>("МаппингПолей");
    std::string text;
    for (int i = 0; vars && i < vars->Count(); ++i)
      text += vars->GetName(i) + "=" + vars->GetValueByIndex(i).AsString() + ";";
    return text;
  };
  std::string alias;
  EXPECT_EQ(mapping("Строки", alias), "Заголовок=ID;КодЗаголовка=Код;");
  EXPECT_EQ(alias, detailAlias);
  // An ordinary field and an unknown one are answered alike, with no mapping, an empty alias and
  // no exception. The alias still held the detail's from the call before, so its being empty shows
  // that it was overwritten.
  EXPECT_EQ(mapping("Код", alias), "");
  EXPECT_EQ(alias, "") << "no detail field";
  EXPECT_EQ(mapping("НетТакого", alias), "");
  EXPECT_EQ(alias, "");
}

}  // namespace
