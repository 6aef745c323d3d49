// Run-time editing of a live layer's description: the layer row, detail fields repointed and
// removed, and the aspect attached to a detail chosen by name.
#include <gtest/gtest.h>

#include <optional>

#include "controllers/ControllerFactory.h"
#include "layer-controllers/LayerDescriptionEditing.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"

namespace {

std::string Message(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

class LayerDescriptionEditingTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    description_ = MakeTestDescription("Тест.Описание", {{"ID", 1, 0, "", ""},
                                                         {"Name", 3, 2, "", ""},
                                                         {"Строки", 14, 2, "", "Тест.Строки"},
                                                         {"Динамика", 19, 2, "", "Тест.Динамика"},
                                                         {"Sum", 2, 2, "", ""}});
    layer_ = TLayer::Create(description_, 0, 0);
  }
  Ref<IParamValues> Params(std::vector<std::pair<std::string, Variant>> items) {
    Ref<IParamValues> params = TParamValues::Create(
        {{"Слой", Variant(Ref<IInterface>(static_cast<ILayer*>(layer_.get())))}});
    for (const auto& [name, value] : items) params->Set_Value(name, value);
    return params;
  }
  static void Run(const char* name, const Ref<IParamValues>& params) {
    Ucontrollersitf::CreateController(name)->Perform(params);
  }
  std::vector<std::string> FieldNames() {
    std::vector<std::string> names;
    Ulayerfieldsdescription::ForEachFieldRecord(description_->GetFieldsDescription(),
                                                [&](ILayerFieldsDescription& field) {
                                                  names.push_back(field.FieldName());
                                                  return true;
                                                });
    return names;
  }

  Ref<ILayerDescription> description_;
  Ref<TLayer> layer_;
};

TEST_F(LayerDescriptionEditingTest, LayerRowTakesOnlyTheGivenValues) {
  const std::string name = description_->Name();
  Run(TSetLayerDescr::RegisteredName, Params({{"ТипСлоя", 7}, {"ТолькоЧтение", 1}}));
  EXPECT_EQ(description_->LayerType(), 7);
  EXPECT_TRUE(description_->ReadOnly());
  EXPECT_EQ(description_->Name(), name) << "an absent parameter leaves its column";
  Run(TSetLayerDescr::RegisteredName,
      Params({{"Наименование", "Новое имя"}, {"ТаблицаВБД", "LayerData"}, {"ТолькоЧтение", 0}}));
  EXPECT_EQ(description_->Name(), "Новое имя");
  EXPECT_EQ(description_->TableName(), "LayerData");
  EXPECT_FALSE(description_->ReadOnly());
  EXPECT_EQ(description_->LayerType(), 7);
  EXPECT_FALSE(description_->GetDataSet()->UpdatesPending() &&
               description_->GetDataSet()->State() != dsBrowse);
}

TEST_F(LayerDescriptionEditingTest, DetailFieldsAreRepointedOnlyWhenTheyAreDetails) {
  Ref<ILayerFieldsDescription> fields = description_->GetFieldsDescription();
  Run(TReplaceDetailInCaptionDescription::RegisteredName, Params({{"ИмяДетализации", "строки"},
                                                                  {"НовыйАлиасСлоя", "Тест.Другие"},
                                                                  {"НовыйТипВключения", 2}}));
  ASSERT_TRUE(fields->Find("Строки"));
  EXPECT_EQ(fields->RawClsName(), "Тест.Другие");
  EXPECT_EQ(fields->AggregationType(), 2);
  EXPECT_FALSE(fields->IsReadOnlyField());
  Run(TReplaceDetailInCaptionDescription::RegisteredName, Params({{"ИмяДетализации", "Строки"},
                                                                  {"НовыйАлиасСлоя", "Тест.Третьи"},
                                                                  {"ТолькоЧтение", true}}));
  ASSERT_TRUE(fields->Find("Строки"));
  EXPECT_EQ(fields->RawClsName(), "Тест.Третьи");
  EXPECT_EQ(fields->AggregationType(), 2) << "kept when not given";
  EXPECT_TRUE(fields->IsReadOnlyField());
  // A dynamic detail (type 19) and a plain field are left alone.
  for (const char* name : {"Динамика", "Name", "НетТакого"})
    Run(TReplaceDetailInCaptionDescription::RegisteredName,
        Params({{"ИмяДетализации", name}, {"НовыйАлиасСлоя", "Тест.Чужие"}}));
  ASSERT_TRUE(fields->Find("Динамика"));
  EXPECT_EQ(fields->RawClsName(), "Тест.Динамика");
  ASSERT_TRUE(fields->Find("Name"));
  EXPECT_EQ(fields->RawClsName(), "");
}

TEST_F(LayerDescriptionEditingTest, DeletingRemovesDetailFieldsAndCommits) {
  Ref<TStaticSet> data = description_->GetFieldsDescription()->Data();
  const std::vector<std::string> all = FieldNames();
  Run(TDeleteDetailsFromLayerDescription::RegisteredName,
      Params({{"ИменаДетализаций", "Name,Sum,НетТакого"}}));
  EXPECT_EQ(FieldNames(), all) << "not detail fields: nothing deleted";
  EXPECT_FALSE(data->UpdatesPending());
  Run(TDeleteDetailsFromLayerDescription::RegisteredName,
      Params({{"ИменаДетализаций", "Строки, динамика,Name"}}));
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"ID", "Name", "Sum"}));
  EXPECT_FALSE(data->UpdatesPending()) << "the deletions are committed";
}

TEST_F(LayerDescriptionEditingTest, AspectIsConnectedOnlyForTheNamedDetail) {
  // The parameters lack what the aspect connection requires: running it shows in its error.
  auto run = [&](const std::string& current) {
    return Message([&] {
      Run(TConnectAspectToLayerDetail::RegisteredName,
          TParamValues::Create(
              {{"ИмяДетализации", "Строки"}, {"ИмяТекущейДетализации", current}, {"Объект", 1}}));
    });
  };
  EXPECT_EQ(run("Динамика"), "") << "another detail: nothing is run";
  EXPECT_NE(run("СТРОКИ").find("не задан обязательный параметр \"ИмяАспекта\""), std::string::npos)
      << "the same name in other letter case runs the aspect connection with the same parameters";
  EXPECT_NE(Message([&] {
              Run(TConnectAspectToLayerDetail::RegisteredName,
                  TParamValues::Create({{"ИмяДетализации", "Строки"}}));
            }).find("ИмяТекущейДетализации"),
            std::string::npos);
}

}  // namespace

namespace {

TEST_F(LayerDescriptionEditingTest, LayerRowsSelectOfAllOrOfTheGivenIDs) {
  auto prepare = [&](TStaticSet& set, std::optional<bool> all) {
    Ref<IParamValues> params =
        TParamValues::Create({{"Данные", Variant::FromPointer(reinterpret_cast<intptr_t>(&set))}});
    if (all) params->Set_Value("AllDescr", *all);
    Ucontrollersitf::CreateController(TLayerDescriptionBuildQueryController::RegisteredName)
        ->Perform(params);
  };
  Ref<TStaticSet> some = MakeRef<TStaticSet>();
  some->SetQueryManager(Ref<IInterface>(Database));
  prepare(*some, std::nullopt);
  EXPECT_NE(some->GetSQLScript().find("from Layers where ID in (@pID)"), std::string::npos);
  // The reference book of layers gives the IDs and reads the rows.
  some->SetParam("pID", description_->ID());
  some->Open();
  ASSERT_EQ(some->RecordCount(), 1);
  EXPECT_EQ(some->FieldByName("ID")->AsInteger(), description_->ID());

  Ref<TStaticSet> all = MakeRef<TStaticSet>();
  all->SetQueryManager(Ref<IInterface>(Database));
  prepare(*all, true);
  EXPECT_EQ(all->GetSQLScript().find("where"), std::string::npos);
  all->Open();
  EXPECT_GT(all->RecordCount(), 1);
  TSqlParams none;
  Ref<TStaticSet> count = Database->OpenQuery("select count(*) from Layers", none);
  count->First();
  EXPECT_EQ(all->RecordCount(), count->Fields(0)->AsInteger()) << "every layer";
}

}  // namespace
