// The reference-book controllers over the reference book of the test database: the layer of a
// field's reference book (also of a dereferenced sub-field) and its reset, and the check that a
// chosen record is in force, hung on a layer and on the details it makes later.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "controllers/ControllerFactory.h"
#include "handbooks/tests/HandbookTestSupport.h"
#include "layer-controllers/HandbookControllers.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/testing/ErrorMessage.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

using namespace Uhandbooktest;

// Parameter sets carry objects as IInterface, so a layer is upcast through its raw pointer and
// held by a new Ref. A Ref<TLayer> is turned into a Ref<ILayer> by the caller first.
Ref<IInterface> AsItf(const Ref<ILayer>& layer) {
  return Ref<IInterface>(static_cast<IInterface*>(layer.get()));
}

//! A reference-book object that counts its resets.
class TCountingHandbook : public TLayerHandbookObject {
 public:
  // Counts first and then hands over to the base class, so the reset itself still takes place.
  void ResetHandbookLayer() override {
    ++Resets;
    TLayerHandbookObject::ResetHandbookLayer();
  }
  // Compared as a running total (0, 1, 2), so each expectation depends on the resets made before
  // it.
  int Resets = 0;
};

constexpr const char* kReferencing = "Тест.Справочники.СоСсылкой";

// Adds to the fixture a layer whose fields cover the three cases the controllers tell apart: a
// field with a reference book, sub-fields dereferenced through it, and a field with neither.
class HandbookControllersTest : public HandbookFixture {
 protected:
  void SetUp() override {
    HandbookFixture::SetUp();
    // SetUp runs before each test, while the layer is to be declared once per process; the static
    // flag makes later runs stop here, after the base fixture is ready.
    static bool declared = false;
    if (declared) return;
    declared = true;
    // "Книга" refers to the reference book by its key "КодКниги"; "ИмяКниги" is dereferenced.
    const int layer = Builder->AddLayer(kReferencing, "Документы со ссылкой");
    Builder->AddField(layer, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(layer, FieldSpec("LayerRef", "LayerRef", 1, 0));
    // ClsName is what ties the field to the reference book, so it is filled in before the field is
    // added.
    TFieldSpec book = FieldSpec("Книга", "INTFIELD00", 13, 2);
    book.ClsName = kBookAlias;
    const int bookId = Builder->AddField(layer, book);
    const int codeId = Builder->AddField(layer, FieldSpec("КодКниги", "INTFIELD01", 1, 2));
    const int nameId = Builder->AddField(layer, FieldSpec("ИмяКниги", "STRFIELD00", 3, 4));
    Builder->AddField(layer, FieldSpec("Прочее", "STRFIELD01", 3, 2));
    // Both sub-fields get the id of "Книга" as LinkedField and differ in LinkedName: "ИмяКниги",
    // for one, is linked to the book's "Name". "Прочее" is left out on purpose and serves as the
    // negative case.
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
  //! The reference book standing on the record of `code`.
  Ref<ILayer> BookOn(int code) {
    // The expectation does not stop the helper: if the code is not found, the test is marked as
    // failed but the layer is still returned.
    Ref<TLayer> book = OpenLayer(kBookAlias);
    EXPECT_TRUE(book->GetData()->Locate("Код", Variant(code)));
    return Ref<ILayer>(book);
  }
  // Turns the outcome into text: the message of the error raised by the controller, or an empty
  // string when the record is accepted.
  static std::string Check(const Ref<ILayer>& book) {
    return Utesting::ErrorMessage([&] {
      Ucontrollersitf::CreateController(TCheckHandbookValueController::RegisteredName)
          ->Perform(TParamValues::Create({{"Справочник", AsItf(book)}}));
    });
  }
};

TEST_F(HandbookControllersTest, SourceLayerOfAFieldAndItsReset) {
  Ref<TLayer> layer = OpenLayer(kReferencing);
  auto source = [&](const std::string& field) {
    // The same parameter set carries the input and the answer, so it is kept in a variable to be
    // read after Perform. With no "СлойИсточник" in it the lambda returns null.
    Ref<IParamValues> params =
        TParamValues::Create({{"Слой", AsItf(Ref<ILayer>(layer))}, {"ИмяПоля", field}});
    Ucontrollersitf::CreateController(TGetSourceLayerHBO::RegisteredName)->Perform(params);
    return params->Exists("СлойИсточник") ? params->Get_AsItf<ILayer>("СлойИсточник") : nullptr;
  };
  Ref<ILayer> book = source("Книга");
  ASSERT_TRUE(book);
  EXPECT_EQ(LayerAliasOf(book), kBookAlias);
  // Pointers are compared, not aliases: the sub-field has to give the very same layer object as
  // "Книга".
  EXPECT_EQ(source("ИмяКниги").get(), book.get()) << "a sub-field resolves to its main field's";
  EXPECT_FALSE(source("Прочее")) << "a field without a reference book";
  // An unknown field name is an error, unlike a known field without a reference book, which just
  // yields no layer.
  EXPECT_THAT([&] { source("НетТакого"); }, testing::Throws<std::exception>());

  // The reset reaches the reference-book object of the main field.
  auto refresh = [&](const std::string& field) {
    Ucontrollersitf::CreateController(TRefreshLayerHBO::RegisteredName)
        ->Perform(TParamValues::Create({{"Слой", AsItf(Ref<ILayer>(layer))}, {"ИмяПоля", field}}));
  };
  // The list is a copy, so swapping the object in it changes nothing until SetLinkedFields puts it
  // back.
  auto links = layer->Customizer()->LinkedFields();
  Ref<TCountingHandbook> counting = MakeRef<TCountingHandbook>();
  for (auto& [name, info] : links)
    if (name == "Книга") info = counting;
  layer->Customizer()->SetLinkedFields(links);
  refresh("Прочее");
  EXPECT_EQ(counting->Resets, 0);
  refresh("ИмяКниги");
  EXPECT_EQ(counting->Resets, 1);
  // The lower-case name must find the field too, taking the counter from 1 to 2.
  refresh("книга");
  EXPECT_EQ(counting->Resets, 2);
}

TEST_F(HandbookControllersTest, ValueIsInForceFromOpenToBeforeClose) {
  // The texts are compared whole, so nothing may follow the key label for these records.
  const std::string expired = "Указано значение из справочника \"" + std::string(kBookCaption) +
                              "\" с оконченным сроком действия!\r\nНатуральный ключ записи: ";
  const std::string early = "Указано значение из справочника \"" + std::string(kBookCaption) +
                            "\", не вступившее в силу!\r\nНатуральный ключ записи: ";
  EXPECT_EQ(Check(BookOn(1)), "") << "no dates";
  EXPECT_EQ(Check(BookOn(9)), "") << "open today";
  EXPECT_EQ(Check(BookOn(7)), expired) << "closes today";
  EXPECT_EQ(Check(BookOn(8)), early) << "opens later";
  // The property is global and is looked at again by each check. It is changed only after the date
  // cases, because "да" would silence the error expected for record 7.
  Uglobalvars::SystemProperties()->Set("Платформа.ОтключитьКонтрольПоДатеЗакрытия", "Да");
  EXPECT_EQ(Check(BookOn(7)), expired) << "only \"да\" switches the check off";
  Uglobalvars::SystemProperties()->Set("Платформа.ОтключитьКонтрольПоДатеЗакрытия", "да");
  EXPECT_EQ(Check(BookOn(7)), "");
}

TEST_F(HandbookControllersTest, CheckIsHungOnTheLayerAndOnDetailsMadeLater) {
  Ref<TLayer> layer = OpenLayer(kReferencing);
  // A second layer of the same alias plays the detail; it becomes one only through the event fired
  // below.
  Ref<TLayer> detail = OpenLayer(kReferencing);
  // The layer to wire is passed as "Детализация", the name under which the creation event also
  // hands over a new detail.
  Ucontrollersitf::CreateController(TConnectCheckHBValueController::RegisteredName)
      ->Perform(TParamValues::Create({{"Детализация", AsItf(Ref<ILayer>(layer))}}));
  // Fires the event of choosing a record. An error raised by a handler comes out of FireEvent as
  // the returned text; a layer with no check attached gives an empty string.
  auto choose = [&](const Ref<TLayer>& on, int code) {
    return Utesting::ErrorMessage([&] {
      on->FireEvent("ВыборЗаписиИзСправочника",
                    TParamValues::Create(
                        {{"СлойСправочника", AsItf(BookOn(code))}, {"ИмяГлавногоПоля", "Книга"}}));
    });
  };
  EXPECT_EQ(choose(layer, 1), "");
  EXPECT_NE(choose(layer, 7).find("с оконченным сроком действия!"), std::string::npos);
  // Record 7 was just refused on the first layer, so acceptance here shows that the check belongs
  // to a layer object and not to its alias.
  EXPECT_EQ(choose(detail, 7), "") << "not wired yet";
  layer->FireEvent("СозданиеДетализации",
                   TParamValues::Create({{"Детализация", AsItf(Ref<ILayer>(detail))}}));
  EXPECT_NE(choose(detail, 8).find("не вступившее в силу!"), std::string::npos);
}

TEST_F(HandbookControllersTest, ShowingThePersonalAccountFieldMakesItAReference) {
  const std::string alias = "Тест.Справочники.СЛицевымСчетом";
  static bool declared = false;
  if (!declared) {
    declared = true;
    const int layer = Builder->AddLayer(alias, "Документы с лицевым счетом");
    Builder->AddField(layer, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(layer, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(layer, FieldSpec("FacialAccCls", "FacialAccCls", 1, 2));
  }
  Ref<TLayer> layer = OpenLayer(alias);
  // Each call builds a fresh set holding the layer plus the given items, so nothing carries over
  // from one call to the next.
  auto set = [&](std::vector<std::pair<std::string, Variant>> items) {
    Ref<IParamValues> params = TParamValues::Create({{"Слой", AsItf(Ref<ILayer>(layer))}});
    for (const auto& [name, value] : items) params->Set_Value(name, value);
    Ucontrollersitf::CreateController("Платформа.Слои.ЗадатьОписаниеПоля")->Perform(params);
  };
  // Reads the customizer's links anew on each call; the result is empty when the field has no link
  // or its object is not an ILayerHandbookObject.
  auto linked = [&] {
    for (const auto& [name, info] : layer->Customizer()->LinkedFields())
      if (name == "FacialAccCls") return Supports<ILayerHandbookObject>(info);
    return Ref<ILayerHandbookObject>();
  };
  // The description works as a cursor: Find moves it to the field, and the getters then read that
  // field, hence a Find before each group of checks.
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  set({{"Имя", "FacialAccCls"}, {"Показать", false}});
  ASSERT_TRUE(fields->Find("FacialAccCls"));
  // 1 is the type the field was declared with above; showing the field turns it into 6.
  EXPECT_EQ(fields->FieldType(), 1) << "hidden: the field stays as it is";
  EXPECT_FALSE(linked());
  set({{"Имя", "FacialAccCls"}, {"Показать", true}});
  ASSERT_TRUE(fields->Find("FacialAccCls"));
  EXPECT_FALSE(fields->Hidden());
  EXPECT_EQ(fields->FieldType(), 6);
  EXPECT_EQ(fields->FieldRole(), 1);
  EXPECT_EQ(fields->RawClsName(), "FacialAccCls");
  EXPECT_EQ(fields->HandlerName(), "FacialAcc");
  EXPECT_EQ(fields->Formula(), "@Платформа.СправочникЛицевыхСчетов");
  EXPECT_TRUE(linked()) << "the customizer made the field's reference-book link";
}

}  // namespace
