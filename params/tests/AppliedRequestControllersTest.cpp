// The tree of bills, amendments and requests over a layer, on the test database with the demo
// metadata (one bill, three amendments, four requests: two of the first amendment) and the
// controllers of the real start-up: the bills' pick list, the amendment and request rows, their
// renumbering, the withdrawal of an amendment and the layer's lock while a request is checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer-runtime/layer/DatabaseSystemLayerSource.h"
#include "layer-runtime/manager/SystemLayerSource.h"
#include "layer-runtime/testing/TestProject.h"
#include "params/AppliedRequestControllers.h"
#include "params/ConstraintParams.h"
#include "params/tests/DemoDatabase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/Variables.h"

namespace {

constexpr const char* kBillItem = "\"17-ПЗ - Закон о бюджете - О бюджете района на 2026 год и на "
                                  "плановый период 2027 и 2028 годов=1\"";

class AppliedRequestsTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    WriteDemoMetadataOnce();
    TLayersManagerFixture::SetUp();
    previous_ = Ulayersmanager::SetSystemLayerSource(
        Ref<ISystemLayerSource>(MakeRef<TDatabaseSystemLayerSource>(Database)));
    layer_ = Manager->CreateLayer(Variant("Демо.Поправки.Расходы"));
    layer_->Open(nullptr, false);
    param_->SetName("ПоправкиКЗакону");
    param_->GetContext()->SetValue("Слой", Variant(Ref<IInterface>(layer_)));
  }
  void TearDown() override {
    layer_->Finalize();
    Ulayersmanager::SetSystemLayerSource(previous_);
    TLayersManagerFixture::TearDown();
  }

  static Ref<IParamValues> Perform(const char* name,
                                   std::initializer_list<std::pair<std::string, Variant>> values) {
    Ref<IParamValues> params = TParamValues::Create(values);
    Ucontrollersitf::CreateController(name)->Perform(params);
    return params;
  }
  Variant Param() { return Variant(Ref<IInterface>(Ref<IParamDescription>(param_.get()))); }

  static std::vector<std::string> Captions(const Ref<IParamDescription>& param) {
    std::vector<std::string> out;
    Ref<IList> list = param ? param->GetChildList() : nullptr;
    for (int i = 0; list && i < list->Size(); ++i) {
      Ref<IParamDescription> child = Supports<IParamDescription>(list->Get(i));
      out.push_back(child->GetName() + ": " + child->GetCaption());
    }
    return out;
  }
  static Ref<IParamDescription> Child(const Ref<IParamDescription>& param, int index) {
    return Supports<IParamDescription>(param->GetChildList()->Get(index));
  }
  //! A check of a row as the panel makes it: its check state, then its event.
  static void Check(const Ref<IParamDescription>& row, int state) {
    row->SetCheckState(state);
    Ref<IConnectionPoints> points = Supports<IConnectionPoints>(row);
    points->FireEvent(Uconstraintparams::kSetCheckState,
                      TParamValues::Create({{"Параметр", Variant(Ref<IInterface>(row))},
                                            {"Состояние", Variant(state)}}));
  }
  bool Free() {
    return Perform(TBlockLayerWithRequestController::RegisteredName,
                   {{"Модель", Variant(Ref<IInterface>(layer_))}})
        ->Get_AsBoolean("Результат");
  }

  Ref<ISystemLayerSource> previous_;
  Ref<ILayer> layer_;
  Ref<TParamDescription> param_ = MakeRef<TParamDescription>();
};

TEST_F(AppliedRequestsTest, TheDocumentParameterListsTheBillsAfterNoneChosen) {
  Perform(TInitParamModificationsDocumentController::RegisteredName, {{"Параметр", Param()}});
  EXPECT_TRUE(param_->GetHasSubParams());
  EXPECT_EQ(VarToStr(param_->GetValue()), "-1");
  EXPECT_EQ(param_->GetValueList(), "\"Не выбран=-1\",\"Закон о бюджете=1\"");
  Perform(TInitParamModifController::RegisteredName, {{"Параметр", Param()}});
  EXPECT_TRUE(param_->GetHasSubParams());
}

TEST_F(AppliedRequestsTest, TheTreeGrowsWithTheChecksAndTheLayerIsLockedWhileARequestIsChecked) {
  // No tree yet: nothing locks.
  EXPECT_TRUE(Free());
  layer_->GetContextParams()->SetValue("ОграничениеПоЗаявкам", Param());
  EXPECT_TRUE(Free());

  // A fresh parameter lists the bills and grows nothing.
  param_->AddValueListItems("\"Очистить=\"");
  Perform(TAddModifParamsController::RegisteredName, {{"Параметр", Param()}});
  EXPECT_EQ(param_->GetValueList(), std::string("\"Очистить=\",") + kBillItem);
  EXPECT_TRUE(Captions(param_).empty());
  EXPECT_TRUE(param_->GetReadOnly());

  // A value that is no whole caption chooses nothing.
  param_->SetValue(Variant("17-ПЗ"));
  EXPECT_THROW(Perform(TAddModifParamsController::RegisteredName, {{"Параметр", Param()}}),
               EBaseException);

  param_->SetValue(Variant(
      "17-ПЗ - Закон о бюджете - О бюджете района на 2026 год и на плановый период 2027 и 2028 "
      "годов"));
  Perform(TAddModifParamsController::RegisteredName, {{"Параметр", Param()}});
  ASSERT_EQ(Captions(param_), (std::vector<std::string>{"Поправки: Поправки"}));
  Ref<IParamDescription> amendments = Child(param_, 0);
  EXPECT_EQ(Captions(amendments),
            (std::vector<std::string>{"Поправка1: Поправка №1 - Имя: Весенняя",
                                      "Поправка2: Поправка №2 - Имя: Дорожная",
                                      "Поправка3: Поправка №3 - Имя: Осенняя"}));
  Ref<IParamDescription> spring = Child(amendments, 0);
  EXPECT_EQ(spring->GetLevel(), amendments->GetLevel() + 1);

  // Checked, unchecked and checked again: a fresh list numbered from 1.
  for (int state : {1, 0, 1}) Check(spring, state);
  ASSERT_EQ(Captions(spring), (std::vector<std::string>{"Заявки: Заявки"}));
  Ref<IParamDescription> requests = Child(spring, 0);
  EXPECT_EQ(Captions(requests), (std::vector<std::string>{"Заявка1: Заявка №1 - ЛС: ",
                                                          "Заявка2: Заявка №2 - ЛС: "}));
  EXPECT_TRUE(Free());
  Child(requests, 1)->SetCheckState(1);
  EXPECT_FALSE(Free());
  Child(requests, 1)->SetCheckState(0);
  EXPECT_TRUE(Free());
}

TEST_F(AppliedRequestsTest, ABillWithoutAmendmentsGivesAnEmptyList) {
  param_->AddValueListItems("\"Другой закон=42\"");
  param_->SetValue(Variant("Другой закон"));
  Perform(TAddModifParamsController::RegisteredName, {{"Параметр", Param()}});
  ASSERT_EQ(Captions(param_), (std::vector<std::string>{"Поправки: Поправки"}));
  EXPECT_TRUE(Captions(Child(param_, 0)).empty());
}

//! The owner chain of a request row that lost its upper levels: the layer is read again (no
//! withdrawn request stays applied) and nothing is applied.
TEST_F(AppliedRequestsTest, ARequestRowWithoutItsUpperLevelsReopensTheLayerAndAppliesNothing) {
  Ref<TParamDescription> request = MakeRef<TParamDescription>();
  request->SetName("Заявка1");
  request->GetContext()->SetValue("Layer", Variant(Ref<IInterface>(layer_)));
  // A row of the loaded data changed in memory, as an applied request leaves it.
  TStaticSet& data = *layer_->GetData();
  data.First();
  const std::string stored = data.FieldText("КБК");
  data.Edit();
  data.FieldByName("КБК")->SetAsString("777");
  data.Post();
  Perform(TGetRequestValueController::RegisteredName,
          {{"Параметр", Variant(Ref<IInterface>(Ref<IParamDescription>(request.get())))},
           {"Состояние", Variant(0)}});
  layer_->GetData()->First();
  EXPECT_EQ(layer_->GetData()->FieldText("КБК"), stored);
  EXPECT_NE(stored, "777");
}

}  // namespace
