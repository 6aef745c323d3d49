// A layer shown modally as a reference book by name: the real form of the UI library worked
// through the scripted modal host, on a layer of the test database. The customizer's editing
// flag and the data set's editability come back whether the form answers or fails.
#include <gtest/gtest.h>

#include <QTest>

#include "controllers/ControllerFactory.h"
#include "layer-controllers/HandbookControllers.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerHandbookDialog.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "layer-runtime/ui/HandbookChoiceForm.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/StdControls.h"

namespace {

TfHandbookChoiceForm* FormOf(const Ref<IInterface>& face) {
  auto* adapter = dynamic_cast<TFormModalAdapter*>(face.get());
  return adapter ? dynamic_cast<TfHandbookChoiceForm*>(adapter->Form()) : nullptr;
}

class HandbookFormShowerTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    description_ = MakeTestDescription(
        "Тест.СправочникМодально",
        {{"ID", 1, 0, "", ""}, {"Name", 3, 2, "", ""}, {"ControlMessage", 3, 2, "", ""}});
    layer_ = TLayer::Create(description_, 0, 0);
    layer_->Customizer()->SetHostObject(
        Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database))));
    layer_->OpenEmpty();
    TStaticSet& data = *layer_->GetData();
    const char* rows[][2] = {{"Первая", ""}, {"Вторая", "Сумма не сходится"}, {"Третья", ""}};
    int id = 1;
    for (const auto& row : rows) {
      data.Append();
      data.FieldByName("ID")->SetAsInteger(id++);
      data.FieldByName("Name")->SetAsString(row[0]);
      data.FieldByName("ControlMessage")->SetAsString(row[1]);
      data.Post();
    }
    data.First();
    layer_->GetCustomizer()->SetEditable(true);
  }
  Ref<IParamValues> Params(const std::string& caption) {
    return TParamValues::Create(
        {{"Слой", Variant(Ref<IInterface>(static_cast<ILayer*>(layer_.get())))},
         {"Заголовок", Variant(caption)}});
  }
  static void Run(const Ref<IParamValues>& params) {
    Ucontrollersitf::CreateController(THandbookFormShower::RegisteredName)->Perform(params);
  }

  Ref<ILayerDescription> description_;
  Ref<TLayer> layer_;
  Ref<TScriptedModalHost> modal_ =
      MakeRef<TScriptedModalHost>([](const std::string& text) { ADD_FAILURE() << text; });
  TModalHostScope scope_{Ref<IModalHost>(modal_)};
};

TEST_F(HandbookFormShowerTest, TheChosenRecordStaysCurrentAndTheLayerComesBackAsItWas) {
  TStaticSet& data = *layer_->GetData();
  bool readOnlyWhileShown = false;
  modal_->ExpectFormAction("Книги", [&](const Ref<IInterface>& face) {
    TfHandbookChoiceForm* form = FormOf(face);
    ASSERT_NE(form, nullptr);
    readOnlyWhileShown = data.ReadOnly();
    // The form may change what the layer allows while it is shown.
    layer_->GetCustomizer()->SetEditable(false);
    data.SetRecNo(2);
    QTest::mouseClick(form->btnOK, Qt::LeftButton);
  });
  Ref<IParamValues> params = Params("Книги");
  Run(params);
  EXPECT_TRUE(modal_->VerifyAllShown());
  EXPECT_TRUE(readOnlyWhileShown);
  EXPECT_EQ(params->Get_AsInteger("Результат"), mrOK);
  EXPECT_EQ(data.FieldByName("Name")->AsString(), "Вторая");
  EXPECT_TRUE(layer_->GetCustomizer()->GetEditable());
  EXPECT_FALSE(data.ReadOnly());
}

TEST_F(HandbookFormShowerTest, CancelAnswersItsResultAndTheGeneralCaptionShowsTheLayerName) {
  // Another editing flag before the form: it is the one that comes back.
  layer_->GetCustomizer()->SetEditable(false);
  modal_->ExpectForm(description_->Name(), [&](const Ref<IInterface>&) {
    layer_->GetCustomizer()->SetEditable(true);
    return mrCancel;
  });
  Ref<IParamValues> params = Params("СПРАВОЧНИК");
  Run(params);
  EXPECT_TRUE(modal_->VerifyAllShown());
  EXPECT_EQ(params->Get_AsInteger("Результат"), mrCancel);
  EXPECT_FALSE(layer_->GetCustomizer()->GetEditable());
  EXPECT_FALSE(layer_->GetData()->ReadOnly());
}

TEST_F(HandbookFormShowerTest, AFailureWhileShownStillPutsTheLayerBackAndPassesOn) {
  modal_->ExpectForm("Книги", [&](const Ref<IInterface>&) -> int {
    layer_->GetCustomizer()->SetEditable(false);
    throw EBaseException("Сбой формы");
  });
  Ref<IParamValues> params = Params("Книги");
  std::string message;
  try {
    Run(params);
  } catch (const std::exception& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("Сбой формы"), std::string::npos) << message;
  EXPECT_FALSE(params->Exists("Результат"));
  EXPECT_TRUE(layer_->GetCustomizer()->GetEditable());
  EXPECT_FALSE(layer_->GetData()->ReadOnly());
  // The next show works as ever: the failed form let go of the data set.
  modal_->ExpectForm("Книги", [](const Ref<IInterface>&) { return mrOK; });
  Run(params);
  EXPECT_EQ(params->Get_AsInteger("Результат"), mrOK);
}

TEST_F(HandbookFormShowerTest, OnlyTheControlFormShowsTheRecordsControlResults) {
  struct TCase {
    bool control;
    std::string hint;
  };
  for (const TCase& c : {TCase{true, "Сумма не сходится"}, TCase{false, ""}}) {
    SCOPED_TRACE(c.control);
    bool hooked = false;
    std::string hint;
    modal_->ExpectForm("Контроль", [&](const Ref<IInterface>& face) {
      TfHandbookChoiceForm* form = FormOf(face);
      if (!form) return mrCancel;
      hooked = static_cast<bool>(form->cgChoice->OnGetImageIndex);
      layer_->GetData()->SetRecNo(2);
      std::vector<int> images;
      if (hooked) form->cgChoice->OnGetImageIndex(form->cgChoice, images, hint);
      return mrOK;
    });
    Ref<IParamValues> params = Params("Контроль");
    params->Set_Value("Контрольная", Variant(c.control));
    Run(params);
    EXPECT_EQ(hooked, c.control);
    EXPECT_EQ(hint, c.hint);
  }
}

TEST_F(HandbookFormShowerTest, TheCaptionAndTheLayerAreRequired) {
  Ref<IParamValues> params = TParamValues::Create(
      {{"Слой", Variant(Ref<IInterface>(static_cast<ILayer*>(layer_.get())))}});
  std::string message;
  try {
    Run(params);
  } catch (const std::exception& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("Заголовок"), std::string::npos) << message;
  EXPECT_TRUE(modal_->Shown().empty());
}

}  // namespace
