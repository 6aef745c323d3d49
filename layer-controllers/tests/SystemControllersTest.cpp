// The small system controllers by their registered names: raising an error with a given text, a
// settings value, and a user's password set through the set-password form on a scripted modal
// host (only its salted hash reaches the record).
#include <gtest/gtest.h>

#include "controllers/ControllerFactory.h"
#include "layer-controllers/SystemControllers.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "workflow/PasswordHash.h"
#include "workflow/fSetUserPassword.h"

namespace {

// Runs three controllers through the factory, the way a caller holding only a registered name and
// a parameter set would, and checks what they raise, return or store. The error and settings tests
// need parameters only. The two password tests build a layer with one user, script the form on a
// modal host, run the controller and then inspect the layer's current record. They type the same
// password and differ in the button clicked, so the outcomes can be compared directly.
constexpr const char* kTyped = "Лето-2026!";

Ref<IInterface> AsItf(const Ref<ILayer>& layer) {
  return Ref<IInterface>(static_cast<IInterface*>(layer.get()));
}

void Perform(const char* name, const Ref<IParamValues>& params) {
  Ucontrollersitf::CreateController(name)->Perform(params);
}

class SystemControllersTest : public TLayersManagerFixture {
 protected:
  //! A layer of users: "Логин" and "Пароль" texts, one stored user "petrov".
  Ref<ILayer> Users() {
    // The counter outlives each test, so every call gets its own alias: "Тест.Пользователи.1",
    // then "Тест.Пользователи.2".
    static int counter = 0;
    const std::string alias = "Тест.Пользователи." + std::to_string(++counter);
    const int id = Builder->AddLayer(alias, alias);
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(id, FieldSpec("Логин", "STRFIELD00", 3, 2));
    Builder->AddField(id, FieldSpec("Пароль", "STRFIELD01", 3, 2));
    // Only the login column is filled. The password therefore starts as null, which the cancel
    // test relies on.
    Builder->AddRow(id, {{"STRFIELD00", Variant(std::string("petrov"))}});
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    // Customizes only a layer that came without fields, before it is opened.
    if (layer->GetData()->FieldCount() == 0) layer->Customize(1);
    dynamic_cast<TLayer*>(layer.get())->Open(Ref<IInterface>(CoVariables::Create()), false);
    // Makes "petrov" the current record, whose login the form is expected to show.
    layer->GetData()->First();
    return layer;
  }
  Ref<IParamValues> PasswordParams(const Ref<ILayer>& layer) {
    return TParamValues::Create({{"Документ", AsItf(layer)},
                                 {"ПолеПользователь", Variant(std::string("Логин"))},
                                 {"ПолеПароль", Variant(std::string("Пароль"))}});
  }
};

TEST_F(SystemControllersTest, AnErrorCarriesExactlyItsText) {
  try {
    Perform(TThrowExceptionController::RegisteredName,
            TParamValues::Create({{"ТекстОшибки", Variant(std::string("Нет данных"))}}));
    // Reached only when Perform returns normally; without it a controller that raises nothing
    // would pass.
    ADD_FAILURE() << "nothing raised";
  } catch (const std::exception& e) {
    // Compares the whole text, so a prefix such as a class name added to the message would fail
    // here.
    EXPECT_STREQ(e.what(), "Нет данных");
  }
  EXPECT_THROW(Perform(TThrowExceptionController::RegisteredName, MakeRef<TParamValues>()),
               EBaseException)
      << "the text is required";
}

TEST_F(SystemControllersTest, AnAbsentSettingsValueIsNull) {
  // "Результат" starts as 1, so finding null afterwards proves that the controller overwrote it
  // rather than left it alone.
  Ref<IParamValues> params =
      TParamValues::Create({{"Ветвь", Variant(std::string("%ПРОЕКТ%\\Нет\\Такой"))},
                            {"Имя", Variant(std::string("Значение"))},
                            {"Результат", Variant(1)}});
  Perform(TGetRegistryValue::RegisteredName, params);
  EXPECT_TRUE(params->Get_Value("Результат").IsNull());
  EXPECT_THROW(Perform(TGetRegistryValue::RegisteredName,
                       TParamValues::Create({{"Ветвь", Variant(std::string("x"))}})),
               EBaseException)
      << "the name is required";
}

TEST_F(SystemControllersTest, ASavedPasswordReachesTheRecordOnlyAsItsHash) {
  Ref<ILayer> layer = Users();
  Ref<TScriptedModalHost> host =
      MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  // The script is registered before Perform and plays the user; the value it returns is the form's
  // modal result.
  host->ExpectForm(TfSetUserPassword::kCaption, [](const Ref<IInterface>& object) -> int {
    auto* form = dynamic_cast<TfSetUserPassword*>(object.get());
    if (!form) return mrCancel;
    EXPECT_EQ(form->Edit("eUser").Text, "petrov");
    form->TypeText("ePasswd", kTyped);
    form->TypeText("ePasswd2", kTyped);
    form->ClickButton(TfSetUserPassword::kSaveButton);
    return form->ModalResult();
  });
  // The host must be in place before Perform, which shows the form and returns only after the
  // script has answered.
  TModalHostScope scope{Ref<IModalHost>(host)};
  Perform(TSetUserPassword::RegisteredName, PasswordParams(layer));
  TStaticSet& data = *layer->GetData();
  EXPECT_EQ(data.State(), dsBrowse) << "the record is posted";
  const std::string stored = data.FieldByName("Пароль")->AsString();
  // An empty stored value would pass this check too; verifying the typed password against the
  // stored hash on the next line rules that out.
  EXPECT_EQ(stored.find(kTyped), std::string::npos);
  EXPECT_TRUE(Upasswordhash::VerifyPassword(kTyped, stored));
  EXPECT_TRUE(host->VerifyAllShown());
}

TEST_F(SystemControllersTest, ACancelledFormLeavesTheRecordAlone) {
  Ref<ILayer> layer = Users();
  Ref<TScriptedModalHost> host =
      MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  host->ExpectForm(TfSetUserPassword::kCaption, [](const Ref<IInterface>& object) -> int {
    auto* form = dynamic_cast<TfSetUserPassword*>(object.get());
    if (!form) return mrCancel;
    // Both entries are filled in and equal, so only the cancel button can account for the
    // unchanged record.
    form->TypeText("ePasswd", kTyped);
    form->TypeText("ePasswd2", kTyped);
    form->ClickButton(TfSetUserPassword::kCancelButton);
    return form->ModalResult();
  });
  TModalHostScope scope{Ref<IModalHost>(host)};
  Perform(TSetUserPassword::RegisteredName, PasswordParams(layer));
  TStaticSet& data = *layer->GetData();
  EXPECT_EQ(data.State(), dsBrowse) << "never put into edit";
  EXPECT_TRUE(data.FieldByName("Пароль")->IsNull());
  EXPECT_FALSE(layer->UpdatesPending());
}

}  // namespace
