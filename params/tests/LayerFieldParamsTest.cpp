// The parameters a layer parameter grows from a layer's fields, over a test layer that has a field
// of every role and kind, the demo budget layer and accounting registers, through the layers
// manager of the real start-up; the switches of an expansion; and parameters added by kind to a
// collection or to the older panel.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerRegisterDef.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/testing/RegisterLayers.h"
#include "layer-runtime/testing/TestProject.h"
#include "params/ConstraintParams.h"
#include "params/ConstraintParamsDefs.h"
#include "params/LayerFieldParams.h"
#include "params/ParamViewControllers.h"
#include "params/ParamsPanelModel.h"
#include "params/tests/DemoDatabase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/events/testing/LogCapture.h"
#include "platform/host/Variables.h"

namespace {

namespace F = Ulayerfieldparams;
using Uconstraintparamsdefs::kKindPrefix;

constexpr const char* kFieldsLayer = "Тест.ПоляПараметров";
// kCalcBook is both the alias under which the book is declared and the ClsName of the reference
// "СсылкаРасчёт", so the two uses must stay the same text. kCalcDetail links the detail field
// "Деталь" to its layer in the same way.
constexpr const char* kCalcBook = "Тест.ПоляПараметров.КнигаСРасчётом";
constexpr const char* kCalcDetail = "Тест.ПоляПараметров.ДетальРасчётная";

// The helpers below build on one another: DeclareLayers writes the test layers, LayerParam makes a
// parameter whose value is one of them, and TearDown finalises what LayerParam made. Tests that
// make a parameter, a collection or a panel model themselves finalise it at their own end.
class LayerFieldParamsTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    WriteDemoMetadataOnce();
    TLayersManagerFixture::SetUp();
    // The comma expression runs the void DeclareLayers and yields true, so it can initialise a
    // static. A function-local static is initialised once per process: the first test writes the
    // layers, and later tests find them by alias without declaring them twice.
    static const bool declared = (DeclareLayers(*Builder, *Database), true);
    (void)declared;
  }

  //! The test layer: one field per case, a book with a calculated field and a detail computed
  //! into the calculated-data table.
  static void DeclareLayers(TMetadataBuilder& b, TQueryManager& db) {
    // In FieldSpec the third argument is the type and the fourth the role. The field "Расчёт" of
    // the main layer, declared with 2 and 3, shows it: its parameter has value type 2 and comes
    // only when the calculated switch is on.
    const int book = b.AddLayer(kCalcBook, "Книга с расчётом");
    b.AddField(book, FieldSpec("ID", "ID", 1, 0));
    b.AddField(book, FieldSpec("Код", "STRFIELD00", 3, 1));
    b.AddField(book, FieldSpec("Расчёт", "STRFIELD01", 3, 3));
    const int detail = b.AddLayer(kCalcDetail, "Расчётная детализация", "CalcData");
    b.AddField(detail, FieldSpec("ID", "ID", 1, 0));
    b.AddField(detail, FieldSpec("Шапка", "INTFIELD00", 1, 1));
    const int layer = b.AddLayer(kFieldsLayer, "Поля параметров");
    b.AddField(layer, FieldSpec("ID", "ID", 1, 0));
    // Hidden does not keep a field from getting a parameter. The child is still made, but
    // inactive, unless the ActivateHidden switch is set; two rows of the table test check both
    // outcomes on this field.
    TFieldSpec hidden = FieldSpec("Скрытый", "INTFIELD00", 1, 1);
    hidden.Hidden = 1;
    b.AddField(layer, hidden);
    TFieldSpec code = FieldSpec("Раздел", "INTFIELD01", 1, 1);
    code.ClsName = "Демо.Справочник.Разделы";
    // The layer writes its mask with zeros while the parameter is expected to carry nines, so
    // "00.00" here must come out as "99.99" in the table test.
    code.Mask = "00.00";
    b.AddField(layer, code);
    b.AddField(layer, FieldSpec("Признак", "INTFIELD02", 7, 1));
    b.AddField(layer, FieldSpec("Момент", "DATEFIELD00", 11, 1));
    b.AddField(layer, FieldSpec("Данные", "STRFIELD00", 3, 2));
    b.AddField(layer, FieldSpec("Расчёт", "FLOATFIELD00", 2, 3));
    // This reference and the next share type 13 and the book and differ in role, 2 here and 1
    // there. With the references switch alone, the one with role 2 gets no parameter and the one
    // with role 1 does.
    TFieldSpec refData = FieldSpec("СсылкаДанные", "INTFIELD03", 13, 2);
    refData.ClsName = "Демо.Справочник.КБК";
    b.AddField(layer, refData);
    TFieldSpec refKey = FieldSpec("СсылкаКлюч", "INTFIELD04", 13, 1);
    refKey.ClsName = "Демо.Справочник.КБК";
    b.AddField(layer, refKey);
    // This reference points at the book with a calculated field, and the update below links it to
    // that field. It is the case where the references switch is on and the role is 1, yet no child
    // may appear.
    TFieldSpec refCalc = FieldSpec("СсылкаРасчёт", "INTFIELD05", 13, 1);
    refCalc.ClsName = kCalcBook;
    const int refCalcId = b.AddField(layer, refCalc);
    // The host field the book link compares: the book's calculated "Расчёт".
    const int linked = b.AddField(layer, FieldSpec("РасчётКниги", "STRFIELD01", 3, 2));
    TSqlParams params;
    params.SetParam("L", Variant(refCalcId));
    params.SetParam("F", Variant(linked));
    // The link needs the identifiers of both fields, which exist only after the two AddField
    // calls, so it is written by an update. LinkedField takes the identifier of the reference, and
    // LinkedName the name of the book's field to compare with.
    db.ExecQuery("update LayerFields set LinkedField = @L, LinkedName = 'Расчёт' where ID = @F",
                 params);
    // The left side of "Шапка=ID" is a field of the detail layer and the right side one of this
    // layer: "Шапка" is declared on kCalcDetail alone.
    b.AddDetailField(layer, "Деталь", kCalcDetail, "Шапка=ID");
  }

  // Makes a parameter of the kind "Слой" without an owner, names it "$Layer" and gives it the
  // layer's identifier as text. Tests that want an alias or an empty value overwrite that value
  // afterwards.
  Ref<IParamDescription> LayerParam(const std::string& alias) {
    Ref<IParamDescription> param =
        Uconstraintparams::CreateParamByDescription(nullptr, std::string(kKindPrefix) + "Слой");
    EXPECT_TRUE(param);
    param->SetName("$Layer");
    param->SetValue(Variant(std::to_string(Manager->GetLayerIDByAlias(alias, true))));
    Made.push_back(param);
    return param;
  }

  void TearDown() override {
    // Parameters can hold layers in their context, as the "Раздел" case shows, so they are
    // finalised while the layers manager of the base fixture is still there. Moving the loop after
    // the base TearDown would turn that order round.
    for (const Ref<IParamDescription>& param : Made)
      if (Ref<IObject> object = Supports<IObject>(param)) object->Finalize();
    TLayersManagerFixture::TearDown();
  }

  std::vector<Ref<IParamDescription>> Made;
};

// The map is keyed by the child's full name, so the prefix belongs to the argument: "$Layer.Вид"
// and not "Вид". A name that was not added gives null, which one of the tests below relies on to
// show that a child was left out.
Ref<IParamDescription> FieldChild(const Ref<IParamDescription>& param, const std::string& name) {
  return Supports<IParamDescription>(param->GetChildMap()->Get(name));
}

// Returns the names in list order, so comparing the vector checks the count, the names and the
// order at once. A null child list gives an empty vector and not a crash, because the loop
// condition tests the list first.
std::vector<std::string> FieldChildNames(const Ref<IParamDescription>& param) {
  std::vector<std::string> names;
  Ref<IList> list = param->GetChildList();
  for (int i = 0; list && i < list->Size(); ++i)
    names.push_back(Supports<IParamDescription>(list->Get(i))->GetName());
  return names;
}

Ref<ILayerFieldDescription> FieldOfLayer(const Ref<ILayer>& layer, const std::string& name) {
  return layer->GetDescription()->GetFieldsDescription()->FindByName(name)->GetCurrentField();
}

// Switches that are not named stay at the defaults of TFieldSwitches. An unknown name is ignored
// without an error, so a misspelt one shows up only as a failing expectation.
F::TFieldSwitches SwitchesOf(std::initializer_list<const char*> on) {
  F::TFieldSwitches s;
  for (const char* raw : on) {
    // The copy into std::string makes the comparisons below compare text. Comparing the raw const
    // char* values with one another would compare addresses.
    const std::string name = raw;
    if (name == F::kReferences) s.References = true;
    if (name == F::kNonKeys) s.NonKeys = true;
    if (name == F::kDetails) s.Details = true;
    if (name == F::kCalculated) s.Calculated = true;
    if (name == F::kDereferenced) s.Dereferenced = true;
    if (name == std::string("активные")) s.ActivateHidden = true;
  }
  return s;
}

// ---- One field
// -----------------------------------------------------------------------------------

TEST_F(LayerFieldParamsTest, EachFieldGetsTheChildItsRoleKindAndSwitchesGiveIt) {
  const int bookId = Manager->GetLayerIDByAlias("Демо.Справочник.КБК", true);
  // The expected pick list of a reference is one quoted "caption=identifier" item. If the book had
  // identifier 12, the text would be "Коды бюджетной классификации=12" inside its quotes.
  const std::string bookItem = "\"Коды бюджетной классификации=" + std::to_string(bookId) + "\"";
  // Turning on these five switches shows that "ID" and "Момент" are refused whatever is chosen:
  // the first has role 0, the second type 11. The sixth switch, for hidden fields, is left out of
  // the list.
  const auto all = {F::kReferences, F::kNonKeys, F::kDetails, F::kCalculated, F::kDereferenced};
  // One row is a field, the prefix and switches passed in, and the name of the single child
  // expected. The name is written in full because the prefix passed is not always the one used:
  // "Деталь" is passed "$Layer" and must come out as "$Filter.Деталь".
  struct TCase {
    const char* Field;
    const char* Prefix;
    F::TFieldSwitches Switches;
    const char* Child;  // nullptr: none
    std::function<void(IParamDescription&)> Check;
  } cases[] = {
      {"ID", "$Layer", SwitchesOf(all), nullptr, {}},
      {"Скрытый",
       "$Layer",
       {},
       "$Layer.Скрытый",
       [](IParamDescription& p) { EXPECT_FALSE(p.GetActive()); }},
      {"Скрытый", "$Layer", SwitchesOf({"активные"}), "$Layer.Скрытый",
       [](IParamDescription& p) { EXPECT_TRUE(p.GetActive()); }},
      {"Раздел",
       "$Layer",
       {},
       "$Layer.Раздел",
       [&](IParamDescription& p) {
         EXPECT_EQ(p.GetValueType(), 1);
         EXPECT_TRUE(p.GetIsHandbook());
         EXPECT_EQ(p.GetMask(), "99.99");
         // The parameter carries its origin in its context: the layer's identifier, the field's
         // name and the layer object itself. Code that receives just the parameter can find the
         // field again from these.
         Ref<IVariables> context = p.GetContext();
         EXPECT_EQ(VarToStr(context->GetValue("LayerID")),
                   std::to_string(Manager->GetLayerIDByAlias(kFieldsLayer, false)));
         EXPECT_EQ(VarToStr(context->GetValue("FieldName")), "Раздел");
         EXPECT_TRUE(Supports<ILayer>(context->GetValue("Layer").AsInterface()));
       }},
      {"Признак",
       "$Layer",
       {},
       "$Layer.Признак",
       [](IParamDescription& p) {
         EXPECT_EQ(p.GetValueList(), F::kFlagPickList);
         // A new flag parameter has the yes/no pick list but a clear value, which keeps "nothing
         // chosen" apart from a flag that was set to no.
         EXPECT_TRUE(p.GetValue().IsClear());
       }},
      {"Момент", "$Layer", SwitchesOf(all), nullptr, {}},
      {"Данные", "$Layer", {}, nullptr, {}},
      {"Данные", "$Layer", SwitchesOf({F::kNonKeys}), "$Layer.Данные",
       [](IParamDescription& p) {
         // A data field with no book gets a plain parameter. The row before it passes no switches
         // and expects no child, so the pair shows that the non-key switch alone makes the
         // difference for role 2.
         EXPECT_FALSE(p.GetIsHandbook());
         // Initialised as its kind: the string's operator child.
         EXPECT_TRUE(
             Supports<IParamDescription>(p.GetChildMap()->Get("$Layer.Данные.Ограничение")));
       }},
      {"Расчёт", "$Layer", SwitchesOf({F::kNonKeys}), nullptr, {}},
      {"Расчёт", "$Layer", SwitchesOf({F::kNonKeys, F::kCalculated}), "$Layer.Расчёт",
       [](IParamDescription& p) { EXPECT_EQ(p.GetValueType(), 2); }},
      {"СсылкаДанные", "$Filter", SwitchesOf({F::kReferences}), nullptr, {}},
      {"СсылкаКлюч", "$Filter", SwitchesOf({F::kReferences}), "$Filter.СсылкаКлюч",
       [&](IParamDescription& p) {
         // The child of a reference has the book's layer identifier as its value, in the same text
         // form that LayerParam gives its own parameter. Its pick list holds that one book.
         EXPECT_EQ(VarToStr(p.GetValue()), std::to_string(bookId));
         EXPECT_EQ(p.GetValueList(), bookItem);
         EXPECT_EQ(p.GetCaption(), "СсылкаКлюч");
       }},
      {"СсылкаКлюч", "$Filter", {}, nullptr, {}},
      {"СсылкаРасчёт", "$Layer", SwitchesOf({F::kReferences}), nullptr, {}},
      {"Деталь", "$Layer", SwitchesOf({F::kDetails}), "$Filter.Деталь",
       [](IParamDescription& p) { EXPECT_EQ(p.GetCaption(), "Детализация: Деталь"); }},
      {"Деталь", "$Layer", SwitchesOf({F::kNonKeys, F::kReferences}), nullptr, {}},
  };
  // One layer object serves all the cases, since adding a parameter is expected to read the field
  // and leave it as it is. The owner, in contrast, is made anew for each case, so children of an
  // earlier case cannot be counted in a later one.
  Ref<ILayer> layer = Manager->CreateLayer(Variant(std::string(kFieldsLayer)));
  ASSERT_TRUE(layer);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " " + c.Prefix + " " + (c.Child ? c.Child : "-"));
    Ref<IParamDescription> owner = LayerParam(kFieldsLayer);
    F::AddLayerFieldParam(owner, FieldOfLayer(layer, c.Field), c.Prefix, layer, c.Switches);
    // Cases without a child compare the whole list with an empty one, so a child under an
    // unexpected name would fail too. The continue is needed because the lines below build a
    // string from Child, which must not be null.
    if (!c.Child) {
      EXPECT_EQ(FieldChildNames(owner), std::vector<std::string>{});
      continue;
    }
    // ASSERT returns from the test function, so the first wrong list ends the remaining cases as
    // well. That is needed here because the child is dereferenced right after.
    ASSERT_EQ(FieldChildNames(owner), std::vector<std::string>{c.Child});
    Ref<IParamDescription> child = FieldChild(owner, c.Child);
    EXPECT_EQ(child->GetLevel(), owner->GetLevel() + 1);
    EXPECT_EQ(child->GetOwner().get(), owner.get());
    if (c.Check) c.Check(*child);
  }
}

TEST_F(LayerFieldParamsTest, AFieldThatFailsIsNamedInTheError) {
  Ref<ILayer> layer = Manager->CreateLayer(Variant(std::string(kFieldsLayer)));
  Ref<IParamDescription> owner = LayerParam(kFieldsLayer);
  // A reference whose book names no layer.
  Ref<ILayerFieldDescription> field = FieldOfLayer(layer, "СсылкаКлюч");
  // The table test gives this same field a child with the same prefix and switches. The changed
  // ClsName is the one difference, so the error must come from looking up the book.
  field->SetClsName("Тест.НетТакогоСлоя");
  try {
    F::AddLayerFieldParam(owner, field, "$Filter", layer, SwitchesOf({F::kReferences}));
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    // The error must begin with the field's name, while the text after it, which depends on the
    // inner failure, is printed but not compared. The space after "СсылкаКлюч" keeps a longer
    // field name with the same beginning from passing.
    EXPECT_TRUE(Text::StartsText("Параметры ограничений, добавление поля СсылкаКлюч ", e.what()))
        << e.what();
  }
  // A failed addition must leave nothing behind: a child attached before the book lookup failed
  // would appear in this list.
  EXPECT_EQ(FieldChildNames(owner), std::vector<std::string>{});
}

// ---- A whole layer
// ---------------------------------------------------------------------------------

TEST_F(LayerFieldParamsTest, ALayerParameterGrowsTheChosenLayersFieldsOnceInFieldOrder) {
  Ref<IParamDescription> param = LayerParam("Демо.Бюджет.Расходы");
  // The switch is set on the parameter itself and not in the call. The text "1" counts as on, and
  // it is what lets fields other than the keys, such as the sums, into the list below.
  param->SetParamSetValue(F::kNonKeys, Variant("1"));
  const Ref<IParamValues> params =
      TParamValues::Create({{"Параметр", Variant(Ref<IInterface>(param))}});
  // The controller is created by its registered name, so the test also covers its registration at
  // start-up, which a direct call of the class would skip.
  Ucontrollersitf::CreateController(TAddLayerParamsController::RegisteredName)->Perform(params);
  // Walked from the last field of "role; type; position" to the first; the reference "КБК"
  // without "ДобавитьСсылки" gets none.
  EXPECT_EQ(FieldChildNames(param),
            (std::vector<std::string>{"$Layer.Вид", "$Layer.Сумма2027", "$Layer.Сумма2026",
                                      "$Layer.Сумма2025", "$Layer.Значок", "$Layer.Наименование",
                                      "$Layer.КодКБК"}));
  Ref<IParamDescription> kind = FieldChild(param, "$Layer.Вид");
  // The pick list keeps a comma after its last item, and the expected text must keep it too. The
  // captions in it name the children checked next: "Капитальные=2" gives "$Layer.Вид.Капитальные".
  EXPECT_EQ(kind->GetValueList(), "\"Капитальные=2\",\"Текущие=1\",");
  EXPECT_EQ(FieldChildNames(kind),
            (std::vector<std::string>{"$Layer.Вид.Капитальные", "$Layer.Вид.Текущие"}));
  EXPECT_TRUE(FieldChild(param, "$Layer.КодКБК")->GetIsHandbook());
  // Once: a parameter that has children is left as it is.
  Ucontrollersitf::CreateController(TAddLayerParamsController::RegisteredName)->Perform(params);
  // The second call gets the same parameters and must leave 7 children, not 14.
  EXPECT_EQ(param->GetChildList()->Size(), 7);
  // A value that is no layer identifier is an alias, whatever letter it begins with.
  for (const char* text : {"Демо.Бюджет.Расходы", "12a", "A1"})
    EXPECT_EQ(Uparamview::IsLayerIdentifier(text), false) << text;
  // Read as hexadecimal, "12a" would be 298 and "A1" would be 161, so a lenient number parser
  // would take these aliases for identifiers. A plain decimal text such as "120" is accepted.
  EXPECT_TRUE(Uparamview::IsLayerIdentifier("120"));
}

TEST_F(LayerFieldParamsTest, ALayerNamedByAnAliasThatBeginsWithAHexLetterIsFound) {
  const int id = Builder->AddLayer("Demo.Layer", "Слой с латинским алиасом");
  Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
  Builder->AddField(id, FieldSpec("Имя", "STRFIELD00", 3, 1));
  Manager->GetLayerIDByAlias("Demo.Layer", true);
  Ref<IParamDescription> param = LayerParam("Demo.Layer");
  // LayerParam has set the identifier; the alias replaces it, so that the controller has to
  // resolve the name by itself. "D" and "e" are hexadecimal digits, which is what makes this alias
  // a useful probe.
  param->SetValue(Variant("Demo.Layer"));
  Ucontrollersitf::CreateController(TAddLayerParamsController::RegisteredName)
      ->Perform(TParamValues::Create({{"Параметр", Variant(Ref<IInterface>(param))}}));
  // Two fields were declared and one child is expected: "ID" has role 0 and gets none, while "Имя"
  // has role 1 and needs no switch.
  EXPECT_EQ(FieldChildNames(param), std::vector<std::string>{"$Layer.Имя"});
  // Nothing to do without a value.
  Ref<IParamDescription> empty = LayerParam("Demo.Layer");
  // LayerParam always fills the value in, so the empty case has to clear it explicitly. The
  // controller must then return without an error and without children.
  empty->SetValue(Variant(""));
  Ucontrollersitf::CreateController(TAddLayerParamsController::RegisteredName)
      ->Perform(TParamValues::Create({{"Параметр", Variant(Ref<IInterface>(empty))}}));
  EXPECT_EQ(empty->GetChildList()->Size(), 0);
}

// ---- Registers
// -----------------------------------------------------------------------------------

class RegisterParamsTest : public LayerFieldParamsTest {
 protected:
  // Looks the register up in the entity list of the system layer by its "Алиас" key. The result
  // comes back through the out argument, so it stays null if the lookup does not set it. Rows
  // written by a test are looked up here after ReloadSystemLayers.
  Ref<ILayerRegisterDef> Definition(const std::string& alias) {
    Ref<ILayerRegisterDef> def;
    Uentitymanager::SystemEntityManager()
        ->GetEntityList(Ulayerdefs::kRegistersAlias)
        ->FindByKey("Алиас", Variant(alias), def);
    return def;
  }
};

TEST_F(RegisterParamsTest, ARegisterGetsItsDatesStatesAndDimensions) {
  const Utestregisters::TDocumentRegister reg =
      Utestregisters::AddDocumentRegister(*Builder, *Database, "Параметры");
  // A second register over the same storage: no states, one dimension over two fields, and a
  // third without states or dimensions.
  const Utestregisters::TRegisterLayers ids =
      Utestregisters::DeclareRegisterLayers(*Builder, *Database);
  // Adds a register row that names the storage of the first register, so one set of data serves
  // three definitions. The new identifier is returned because a dimension row has to refer to its
  // register by it.
  auto addRegister = [&](const std::string& alias) {
    const int id = Builder->NewID();
    Builder->AddRow(ids.Registers, {{"INTFIELD00", Variant(id)},
                                    {"STRFIELD00", Variant(alias)},
                                    {"STRFIELD01", Variant(reg.StorageAlias)},
                                    {"STRFIELD02", Variant("Сумма")}});
    return id;
  };
  const int twoFields = addRegister("Тест.Регистр.ДваПоля");
  // INTFIELD00 ties the dimension to the register just added, and STRFIELD02 lists its fields.
  // "A,B" must later give two grouping children, one for A and one for B, under the single
  // dimension "Пара".
  Builder->AddRow(ids.Dimensions, {{"INTFIELD05", Variant(Builder->NewID())},
                                   {"INTFIELD00", Variant(twoFields)},
                                   {"STRFIELD00", Variant("Пара")},
                                   {"INTFIELD01", Variant(0)},
                                   {"STRFIELD02", Variant("A,B")}});
  addRegister("Тест.Регистр.Пустой");
  // The rows above went straight into the database, so the entity lists of registers and
  // dimensions are reloaded before Definition looks for them. It has to follow the last AddRow, or
  // that row could be absent from the lists.
  Uentitymanager::ReloadSystemLayers({Ulayerdefs::kRegistersAlias, Ulayerdefs::kDimensionsAlias});

  Ref<IParamDescription> bare = LayerParam(reg.StorageAlias);
  F::AddRegisterParams(Definition("Тест.Регистр.Пустой"), bare);
  EXPECT_EQ(FieldChildNames(bare),
            (std::vector<std::string>{"$Register.Date.To", "$Register.Date.From"}));
  // The end date starts as today while the start date stays clear, so a register parameter begins
  // as "everything up to today".
  EXPECT_EQ(VarToStr(FieldChild(bare, "$Register.Date.To")->GetValue()), F::TodayText());
  EXPECT_EQ(FieldChild(bare, "$Register.Date.To")->GetCaption(), "Учетная дата до");
  EXPECT_TRUE(FieldChild(bare, "$Register.Date.From")->GetValue().IsClear());

  Ref<IParamDescription> full = LayerParam(reg.StorageAlias);
  F::AddRegisterParams(Definition(reg.Alias), full);
  EXPECT_EQ(FieldChildNames(full),
            (std::vector<std::string>{"$Register.Date.To", "$Register.Date.From",
                                      "$Register.States", "$Register.Dim.Header"}));
  // The states parameter is a read-only header; the choice is made in its two children. Its value
  // is two spaces, not an empty text, and the comparison depends on that exact length.
  Ref<IParamDescription> states = FieldChild(full, "$Register.States");
  EXPECT_TRUE(states->GetReadOnly());
  EXPECT_EQ(VarToStr(states->GetValue()), "  ");
  EXPECT_EQ(FieldChildNames(states),
            (std::vector<std::string>{"$Register.States.Max", "$Register.States.Min"}));
  for (const char* bound : {"$Register.States.Max", "$Register.States.Min"}) {
    SCOPED_TRACE(bound);
    Ref<IParamDescription> list = FieldChild(states, bound);
    // Both bounds offer the same list, with the item 0 "Не выбрано" placed before the register's
    // own states 1 and 2. The starting value "0" therefore means that this bound is not set.
    EXPECT_EQ(list->GetValueList(), "\"Не выбрано=0\",\"Черновик=1\",\"Утверждён=2\"");
    EXPECT_EQ(VarToStr(list->GetValue()), "0");
    EXPECT_EQ(list->GetLevel(), states->GetLevel() + 1);
  }
  Ref<IParamDescription> dims = FieldChild(full, "$Register.Dim.Header");
  EXPECT_EQ(FieldChildNames(dims),
            (std::vector<std::string>{"$Register.Dim.КБК", "$Register.Dim.Вид"}));
  EXPECT_EQ(FieldChild(dims, "$Register.Dim.КБК")->GetCheckState(), 1);
  // The grouping child is named after the field with the prefix "$Layer." and not after the
  // dimension with "$Register.Dim.". Here field and dimension share the name "КБК", so the prefix
  // is what tells them apart.
  EXPECT_EQ(FieldChildNames(FieldChild(dims, "$Register.Dim.КБК")),
            std::vector<std::string>{"$Layer.КБК.Группировать"});

  Ref<IParamDescription> pair = LayerParam(reg.StorageAlias);
  F::AddRegisterParams(Definition("Тест.Регистр.ДваПоля"), pair);
  Ref<IParamDescription> dim =
      FieldChild(FieldChild(pair, "$Register.Dim.Header"), "$Register.Dim.Пара");
  ASSERT_TRUE(dim);
  // The row of "Пара" was written with 0 in INTFIELD01 and its parameter is expected unchecked,
  // whereas "КБК" of the first register is expected checked.
  EXPECT_EQ(dim->GetCheckState(), 0);
  EXPECT_EQ(FieldChildNames(dim),
            (std::vector<std::string>{"$Layer.A.Группировать", "$Layer.B.Группировать"}));

  // Expanding a parameter that names the register adds them before the fields.
  Ref<IParamDescription> layerParam = LayerParam(reg.StorageAlias);
  // The value becomes the register's alias in place of the storage layer's identifier, which makes
  // the controller recognise a register. A parameter holding the storage itself would not name
  // one.
  layerParam->SetValue(Variant(reg.Alias));
  Ucontrollersitf::CreateController(TAddLayerParamsController::RegisteredName)
      ->Perform(TParamValues::Create({{"Параметр", Variant(Ref<IInterface>(layerParam))}}));
  std::vector<std::string> names = FieldChildNames(layerParam);
  // Stops the test before names[0] is read from a vector that could be empty.
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "$Register.Date.To");
}

// ---- Switches
// ------------------------------------------------------------------------------------

TEST_F(LayerFieldParamsTest, ASwitchOfTheParameterWinsAndPassedSwitchesReachGrandchildren) {
  // The concrete reference is kept for Finalize at the end, and the interface reference next to it
  // points to the same object. This parameter does not go through LayerParam, so TearDown does not
  // finalise it.
  Ref<TParamDescription> layer = MakeRef<TParamDescription>();
  Ref<IParamDescription> param(layer.get());
  param->SetParamSetValue(F::kReferences, Variant("1"));
  // The caller contradicts the parameter on references, which is how the first check proves that
  // the parameter's own switch wins. Booleans and an integer 0 are mixed on purpose, as both forms
  // must be read as switches.
  Ref<IParamValues> caller = TParamValues::Create(
      {{F::kReferences, Variant(false)}, {F::kNonKeys, Variant(true)}, {F::kDetails, Variant(0)}});
  EXPECT_TRUE(F::ReadParamOption(param, caller, F::kReferences));
  EXPECT_TRUE(F::ReadParamOption(param, caller, F::kNonKeys));
  // Without "ПередаватьПараметрыПотомкам" nothing is recorded.
  EXPECT_FALSE(param->GetParamSet()->Exists(F::kNonKeys));
  // From here on, reading a switch also writes it into the parameter's own set. The two reads that
  // follow are therefore needed for their effect as well as for their results.
  caller->Set_Value(F::kPassDown, Variant(true));
  EXPECT_TRUE(F::ReadParamOption(param, caller, F::kNonKeys));
  EXPECT_FALSE(F::ReadParamOption(param, caller, F::kDetails));
  EXPECT_EQ(VarToStr(param->GetParamSet()->GetValue(F::kNonKeys)), "1");
  // An off switch is recorded too, as "0", and both records are text although the caller passed a
  // boolean and an integer.
  EXPECT_EQ(VarToStr(param->GetParamSet()->GetValue(F::kDetails)), "0");
  // A grandchild expanded later with no switches of its caller reads the recorded ones.
  Ref<IParamDescription> child = param->AddChildByName("$Layer.Ссылка");
  Ref<IParamDescription> grandchild = child->AddChildByName("$Filter.Поле");
  Ref<IParamValues> none = TParamValues::Create();
  // The grandchild and the child have no switch of their own and the call is empty, so the answer
  // comes from two levels up. References gives true from the parameter's own "1", not the caller's
  // false; calculated was set nowhere and gives false.
  EXPECT_TRUE(F::ReadParamOption(grandchild, none, F::kNonKeys));
  EXPECT_FALSE(F::ReadParamOption(grandchild, none, F::kDetails));
  EXPECT_TRUE(F::ReadParamOption(grandchild, none, F::kReferences));
  EXPECT_FALSE(F::ReadParamOption(grandchild, none, F::kCalculated));
  layer->Finalize();
}

// ---- Adding by kind
// ------------------------------------------------------------------------------

TEST_F(LayerFieldParamsTest, AParameterAddedByKindGoesWhereItsParametersSay) {
  const std::string number = std::string(kKindPrefix) + "Целое";
  const std::string text = std::string(kKindPrefix) + "Строка";
  Ref<TConstraintParams> collection = MakeRef<TConstraintParams>();
  // The collection is handed over as an interface inside a Variant, and every call in this test
  // shares this one target. That sharing is what makes the cases with a taken name possible.
  const Variant target(Ref<IInterface>(Ref<IConstraintParams>(collection.get())));
  // Starts from the four entries common to the calls and then sets the extra ones, so an extra
  // entry of the same name would replace a common one. The parameter set is returned because the
  // controller puts "Результат" into it.
  auto add = [&](std::initializer_list<std::pair<std::string, Variant>> extra) {
    Ref<IParamValues> params = TParamValues::Create({{"КоллекцияПараметров", target},
                                                     {"ТипПараметра", Variant(number)},
                                                     {"Имя", Variant("Сумма")},
                                                     {"Подпись", Variant("Сумма")}});
    for (const auto& [name, value] : extra) params->Set_Value(name, value);
    Ucontrollersitf::CreateController(TAddParamToConstraintPanelController::RegisteredName)
        ->Perform(params);
    return params;
  };
  auto held = [&](const char* name) {
    return Supports<IParamDescription>(collection->GetValue(name).AsInterface());
  };
  Ref<IParamValues> first = add({{"Значение", Variant(5)},
                                 {"Позиция", Variant(3)},
                                 {"Уровень", Variant(1)},
                                 {"Родитель", Variant::Null()}});
  Ref<IParamDescription> made = held("Сумма");
  ASSERT_TRUE(made);
  // The result handed to the caller must be the very object held by the collection, not a copy, so
  // a later change through either is seen by both.
  EXPECT_EQ(first->Get_AsItf<IParamDescription>("Результат").get(), made.get());
  EXPECT_EQ(VarToStr(made->GetValue()), "5");
  EXPECT_EQ(made->GetPosition(), 3);
  EXPECT_EQ(made->GetLevel(), 1);
  // Named before its kind initialised it: the operator child carries its name.
  EXPECT_TRUE(FieldChild(made, "Сумма.Ограничение"));

  // The name is taken: nothing new without "Перезаписать", a new one with it.
  Ref<IParamValues> kept = add({{"Значение", Variant(7)}});
  // When the name is taken and overwriting was not asked for, the call succeeds but gives no
  // "Результат". A caller can tell from its absence that nothing was added; the old value 5 stays
  // and the new 7 is dropped.
  EXPECT_FALSE(kept->Exists("Результат"));
  EXPECT_EQ(held("Сумма").get(), made.get());
  EXPECT_EQ(VarToStr(made->GetValue()), "5");
  add({{"Перезаписать", Variant(true)}});
  // The reference "made" still keeps the first object alive, so its address cannot be reused by
  // the new one and the comparison of pointers is reliable.
  EXPECT_NE(held("Сумма").get(), made.get());

  // Sub-kinds: one of three undescribed; lists of different lengths raise, the parameter stays.
  Ref<IParamValues> subs = add({{"Перезаписать", Variant(true)},
                                {"СубТипы", Variant(number + ",Нет.Такого.Вида," + text)},
                                {"СубИмена", Variant("От,Мимо,До")},
                                {"СубПодпись", Variant("от,мимо,до")}});
  Ref<IParamDescription> withSubs = held("Сумма");
  ASSERT_TRUE(withSubs);
  Ref<IParamDescription> from = FieldChild(withSubs, "От");
  Ref<IParamDescription> to = FieldChild(withSubs, "До");
  ASSERT_TRUE(from && to);
  // The three lists are matched by index. The second kind has no description, so "Мимо" is passed
  // over without an error and the others are still made.
  EXPECT_FALSE(FieldChild(withSubs, "Мимо"));
  EXPECT_EQ(from->GetPosition(), 0);
  // The position is the index in the lists and not a running count of the children made: "До" is
  // third, so it has 2 even though "Мимо" before it was skipped.
  EXPECT_EQ(to->GetPosition(), 2);
  EXPECT_EQ(to->GetCaption(), "до");
  EXPECT_EQ(to->GetLevel(), withSubs->GetLevel() + 1);
  try {
    // The lists hold two kinds, one name and two captions, so matching by index cannot work for
    // the second kind.
    add({{"Перезаписать", Variant(true)},
         {"СубТипы", Variant(number + "," + text)},
         {"СубИмена", Variant("От")},
         {"СубПодпись", Variant("от,до")}});
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_EQ(std::string(e.what()), Uparamview::kSubListsDiffer);
  }
  EXPECT_TRUE(held("Сумма"));

  // Under a parent: the child of the parent, and the value also as a plain entry.
  Ref<IParamDescription> parent = held("Сумма");
  // The set is built from scratch because the kind, name and caption all differ from the defaults
  // of add. "Родитель" holds a parameter here, whereas the first call passed null and got a
  // parameter at the top.
  Ref<IParamValues> under = TParamValues::Create({{"КоллекцияПараметров", target},
                                                  {"ТипПараметра", Variant(text)},
                                                  {"Имя", Variant("Примечание")},
                                                  {"Подпись", Variant("Примечание")},
                                                  {"Значение", Variant("x")},
                                                  {"Родитель", Variant(Ref<IInterface>(parent))}});
  Ucontrollersitf::CreateController(TAddParamToConstraintPanelController::RegisteredName)
      ->Perform(under);
  EXPECT_TRUE(FieldChild(parent, "Примечание"));
  EXPECT_EQ(VarToStr(collection->GetValue("Примечание")), "x");
  collection->Finalize();
}

TEST_F(LayerFieldParamsTest, AParameterAddedByKindToTheOlderPanelTakesItsTypeCode) {
  // The same controller is used as for the collection above, but "КоллекцияПараметров" now holds
  // an IParamsConstraint model. The kind has to be turned into a numeric type code for it: "Дата"
  // gives 5.
  Ref<IParamsConstraint> model = Uparamspanelmodel::ModelOf("Демо.Сборка.Расходы");
  ASSERT_TRUE(model);
  EXPECT_EQ(Uparamview::OlderPanelTypeCode(std::string(kKindPrefix) + "Дата"), 5);
  Ucontrollersitf::CreateController(TAddParamToConstraintPanelController::RegisteredName)
      ->Perform(TParamValues::Create({{"КоллекцияПараметров", Variant(Ref<IInterface>(model))},
                                      {"ТипПараметра", Variant(std::string(kKindPrefix) + "Дата")},
                                      {"Имя", Variant("$Layer.Дата")},
                                      {"Подпись", Variant("Дата")}}));
  Ref<IParamBase> added = model->FindParam("$Layer.Дата");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->GetValueType(), 5);
  if (Ref<IObject> object = Supports<IObject>(model)) object->Finalize();
}

TEST_F(LayerFieldParamsTest, AKindsHandlersReachTheParameterAddedToTheOlderPanel) {
  // A kind whose definition connects its reference-book event to a handler answering a value,
  // stored as the metadata stores it, and one without connections.
  const std::string kind = std::string(kKindPrefix) + "ТестСоСправочником";
  const std::string plain = std::string(kKindPrefix) + "Заголовок";
  const char* handler = "Тест.ПараметрыОграничений.ОтветитьЗначением";
  // The counter is captured by reference in the registered handler, so the handler must be
  // unregistered before this variable goes out of scope.
  int answered = 0;
  Ucontrollerfactory::ControllersRegistrator()->RegisterInstance(
      handler, Ref<IInterface>(
                   Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
                     ++answered;
                     p->Set_Value("Значение", Variant("0801"));
                   }))));
  // The destructor unregisters the handler on every way out, including the early return of a
  // failing ASSERT. It is declared after the counter and so destroyed before it, which keeps the
  // registry from holding a lambda with a dangling reference.
  struct TUnregister {
    const char* Name;
    ~TUnregister() { Ucontrollerfactory::ControllersRegistrator()->UnregisterClass(Name); }
  } unregister{handler};
  auto layer = [&](const char* alias) { return Builder->LayerIdOf(alias); };
  const int kinds = layer(Uconstraintparamsdefs::kDescriptionsAlias);
  // The rows are written only if the kind is not there yet, so running the test again over the
  // same database does not describe the kind twice.
  if (Database
          ->OpenQuery("select count(*) from LayerData where LayerRef = " + std::to_string(kinds) +
                      " and STRFIELD00 = '" + kind + "'")
          ->Fields(0)
          ->AsInteger() == 0) {
    // The identifiers returned by AddRow chain the rows together: the connection refers to this
    // definition and to the controller, and the passing of parameters refers to the connection and
    // to the handler's "Значение". The rows must therefore be written in this order.
    const int def = Builder->AddRow(kinds, {{"STRFIELD00", Variant(kind)},
                                            {"STRFIELD01", Variant("ТестСоСправочником")},
                                            {"STRFIELD02", Variant("С выбором")},
                                            {"INTFIELD06", Variant(0)},
                                            {"INTFIELD03", Variant(0)},
                                            {"INTFIELD04", Variant(0)},
                                            {"INTFIELD00", Variant(0)},
                                            {"INTFIELD01", Variant(0)},
                                            {"INTFIELD02", Variant(0)},
                                            {"INTFIELD05", Variant(1)}});
    const int controller = Builder->AddRow(
        layer("Платформа.Контроллеры.ОписаниеКонтроллеров"),
        {{"STRFIELD00", Variant(handler)}, {"INTFIELD00", Variant(0)}, {"INTFIELD01", Variant(0)}});
    const int value = Builder->AddRow(layer("Платформа.Контроллеры.ОписаниеПараметров"),
                                      {{"INTFIELD00", Variant(controller)},
                                       {"STRFIELD00", Variant("Значение")},
                                       {"STRFIELD01", Variant("Variant")},
                                       {"INTFIELD01", Variant(1)},
                                       {"INTFIELD02", Variant(0)}});
    const int connection =
        Builder->AddRow(layer("Платформа.Компоненты.ОписаниеПодключенийОбработчиков"),
                        {{"STRFIELD00", Variant("")},
                         {"STRFIELD01", Variant("")},
                         {"INTFIELD00", Variant(def)},
                         {"STRFIELD02", Variant("ВызватьСправочник")},
                         {"INTFIELD01", Variant(controller)},
                         {"INTFIELD02", Variant(0)}});
    // This row maps the event's argument "Параметры" to the handler's parameter "Значение". It
    // completes the path by which the text set by the lambda can get back to the parameter that
    // was clicked.
    Builder->AddRow(layer("Платформа.Компоненты.ОписаниеПередачиПараметров"),
                    {{"INTFIELD00", Variant(connection)},
                     {"INTFIELD01", Variant(value)},
                     {"STRFIELD00", Variant("Параметры")},
                     {"STRFIELD01", Variant("Значение")},
                     {"INTFIELD02", Variant(0)}});
  }
  Uentitymanager::ReloadSystemLayers({Uconstraintparamsdefs::kDescriptionsAlias,
                                      "Платформа.Контроллеры.ОписаниеКонтроллеров",
                                      "Платформа.Контроллеры.ОписаниеПараметров",
                                      "Платформа.Компоненты.ОписаниеПодключенийОбработчиков",
                                      "Платформа.Компоненты.ОписаниеПередачиПараметров"});
  // The factory is refreshed after the system layers are reloaded, so that it works from the
  // descriptions written above. The other order could leave it with the old ones.
  Ucontrollerfactory::ControllersFactory()->Refresh();

  Ref<IParamsConstraint> model = Uparamspanelmodel::ModelOf("Демо.Сборка.Расходы");
  ASSERT_TRUE(model);
  auto add = [&](const std::string& type, const char* name) {
    Ucontrollersitf::CreateController(TAddParamToConstraintPanelController::RegisteredName)
        ->Perform(TParamValues::Create({{"КоллекцияПараметров", Variant(Ref<IInterface>(model))},
                                        {"ТипПараметра", Variant(type)},
                                        {"Имя", Variant(name)},
                                        {"Подпись", Variant(name)}}));
    Ref<IParamBase> added = model->FindParam(name);
    EXPECT_TRUE(added) << name;
    return added;
  };
  Ref<IParamBase> chosen = add(kind, "Выбор");
  Ref<IParamBase> title = add(plain, "Заголовок");
  ASSERT_TRUE(chosen && title);
  // The edit button of the row: the kind's handler answers, the answer is the value.
  chosen->StdEditByClick(TParamValues::Create({{"Модель", Variant(Ref<IInterface>(chosen))}}));
  // One click must run the handler exactly once, taking the counter from 0 to 1. The answer is the
  // text "0801", whose leading zero would be lost if it passed through a number.
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(VarToStr(chosen->GetValue()), "0801");
  title->StdEditByClick(TParamValues::Create({{"Модель", Variant(Ref<IInterface>(title))}}));
  EXPECT_EQ(answered, 1) << "a kind without connections asks no handler";
  EXPECT_EQ(VarToStr(title->GetValue()), "");
  if (Ref<IObject> object = Supports<IObject>(model)) object->Finalize();
}

}  // namespace
