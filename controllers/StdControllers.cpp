/*
 * Puts the general-purpose controllers into the registries and implements the ones that work
 * directly on a parameter set. One static table of rows feeds both the registration and the list
 * of registered names, so the two agree on the controllers; the entries outside the table are
 * written out in each. A controller here keeps no state between calls: it reads its inputs from
 * the set given to Perform and leaves its answer there, or acts on an object found through it.
 * Inputs are checked or read before anything is written, so a call that fails on them leaves the
 * set's result as it was.
 */
#include "controllers/StdControllers.h"

#include "controllers/ABLController.h"
#include "controllers/ControllerConnections.h"
#include "controllers/ControllerFactory.h"
#include "controllers/NamedFormula.h"
#include "controllers/ObjectPath.h"
#include "controllers/Pipeline.h"
#include "controllers/StdControllerCaller.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/host/Variables.h"

namespace Ustdcontrollers {

using Ucontrollerfactory::NamesOf;
using Ucontrollerfactory::RegisterRows;
using Ucontrollerfactory::Row;
using Ucontrollerfactory::TControllerRow;

// The table is built on the first call and then lives as long as the process, so callers may keep
// the reference. A controller added here is both registered and named; the delayed connection and
// the controller without action are not rows and are handled separately.
const std::vector<TControllerRow>& StdControllerRows() {
  // The order of registration.
  static const std::vector<TControllerRow> rows = {
      Row<TObjectSearcher>(),
      Row<TCreateObject>(),
      Row<TSetValueInObject>(),
      Row<TSelectorController>(),
      Row<TCalcFormulaWithCalculator>(),
      Row<TTestFormula>(),
      Row<TFormulaExpressionCalculator>(),
      Row<TPipeDefLoaderController>(),
      Row<TFinalizeObjectController>(),
      Row<TExecABLController>(),
      Row<TConnectToConnectionPointContoller>(),
      Row<TRefreshObjectContoller>(),
      Row<TDestroyObjectInCacheController>(),
      Row<TCreateNewVariables>(),
      Row<TCreateNewParamValues>(),
      Row<TStringsIteratorController>(),
      Row<TBoolNegationConverter>(),
      Row<TFireEventController>(),
      Row<TDelayedEventController>(),
      Row<TConnectStdCallerController>(),
  };
  return rows;
}

// The three kinds of registration differ in what a request gets: a factory instance is asked to
// create, a prototype stands for an object to copy, and a class is instantiated. Whatever is added
// here outside the rows must also be added to StdControllerNames.
void RegisterStdControllers() {
  Ustdcontrollercaller::RegisterControllerCallers();
  Ref<IClassRegistrator> root = Uglobalvars::ObjectFactory()->Registrator();
  root->RegisterClass(kVariablesFactoryName, Ref<IObjectFactory>(MakeRef<TVariablesFactory>()));
  root->RegisterPrototype(kParamValuesPrototypeName, Ref<IObject>(MakeRef<TParamValues>()));
  RegisterRows(StdControllerRows());
  // A class, not an instance: every delayed connection is an object of its own.
  Ucontrollerfactory::ControllersRegistrator()->RegisterClass(TDelayedConnection::RegisteredName,
                                                              TDelayedConnection::StaticClass());
}

// Mirrors RegisterStdControllers step by step: the two root entries, whose registry name is empty,
// then the rows, then the delayed connection in the controllers' registry.
TRegisteredNames StdControllerNames() {
  TRegisteredNames names = {{"", kVariablesFactoryName}, {"", kParamValuesPrototypeName}};
  for (const TRegisteredName& name : NamesOf(StdControllerRows())) names.push_back(name);
  names.push_back({Ucontrollersitf::ControllersFactoryName, TDelayedConnection::RegisteredName});
  return names;
}

// Kept out of StdControllerRows so that start-up can register it after everything else;
// StdControllerNames therefore does not list it.
void RegisterNoActionController() {
  RegisterRows({Row<TNoActionController>()});
}

TRegisteredNames NoActionControllerNames() {
  return NamesOf({Row<TNoActionController>()});
}

}  // namespace Ustdcontrollers

using Ucontrollersitf::CheckRequiredParams;

Ref<IInterface> TVariablesFactory::CreateObject(const std::string& name, const Ref<IParamValues>&) {
  throw ECreateObjectNotSupported(name);
}

// The requested name and parameters play no part. A new variables object is made for each call and
// asked for the interface; if it lacks that interface, the answer is false and `object` is nil.
bool TVariablesFactory::CreateObjectGetItf(const std::string&, const TInterfaceQuery& iid,
                                           Ref<IInterface>& object, const Ref<IParamValues>&) {
  object = iid.Query(Ref<IInterface>(CoVariables::Create()));
  return static_cast<bool>(object);
}

// All three parameters are required, even though only the chosen value is then read. The value is
// passed on with its type unchanged, and the result goes into the same set the inputs came from.
void TSelectorController::Perform(const Ref<IParamValues>& params) {
  CheckRequiredParams(ClassName(), params, {"Условие", "ЗначениеЕслиДа", "ЗначениеЕслиНет"});
  params->Set_Value("Результат", params->Get_AsBoolean("Условие")
                                     ? params->Get_Value("ЗначениеЕслиДа")
                                     : params->Get_Value("ЗначениеЕслиНет"));
}

void TFinalizeObjectController::Perform(const Ref<IParamValues>& params) {
  CheckRequiredParams(ClassName(), params, {"Объект"});
  const Variant value = params->Get_Value("Объект");
  // Must come before the interface test: a cleared value is no interface either and would
  // otherwise raise the cast error instead of being passed over.
  if (value.IsClear()) return;
  if (!value.IsInterface()) throw EInvalidCast();
  // A nil object has nothing to finalize.
  Ref<IInterface> itf = value.AsInterface();
  if (!itf) return;
  Ref<IObject> object = Supports<IObject>(itf);
  if (!object) throw EInvalidCast();
  object->Finalize();
}

void TRefreshObjectContoller::Perform(const Ref<IParamValues>& params) {
  CheckRequiredParams(ClassName(), params, {"Объект"});
  if (Ref<IRefreshable> object = params->Get_AsItf<IRefreshable>("Объект")) object->Refresh();
}

// Works in a fixed order: read the value, finalize it, then overwrite its place with Null. `value`
// keeps its own reference, so the object outlives its removal from the cache. A value that is no
// base object is overwritten without being finalized. If Finalize raises, the cache still holds
// the object.
void TDestroyObjectInCacheController::Perform(const Ref<IParamValues>& params) {
  CheckRequiredParams(ClassName(), params, {"Кэш", "ПутьВКэше"});
  const Variant cache = params->Get_Value("Кэш");
  // Without a cache there is nothing to look in, so the path is not even read.
  if (cache.IsNull()) return;
  const std::string path = params->Get_AsString("ПутьВКэше");
  const Variant value = Uobjectpath::GetValueByPath(cache, path);
  // Leaves before the write, so a path that yields Null is not assigned to.
  if (value.IsNull()) return;
  if (value.IsInterface())
    if (Ref<IObject> object = Supports<IObject>(value.AsInterface())) object->Finalize();
  Uobjectpath::SetValueByPath(cache, path, Variant::Null());
}

// A missing or Null source gives an empty variables object, while a source that is not a variables
// object raises. The result is stored last, so after an error "Результат" keeps its former value.
void TCreateNewVariables::Perform(const Ref<IParamValues>& params) {
  Ref<IVariables> result = CoVariables::Create();
  if (params->Exists("ИсточникЗначений") && !params->Get_Value("ИсточникЗначений").IsNull()) {
    Ref<IVariables> source = params->Get_AsItf<IVariables>("ИсточникЗначений");
    if (!source) throw EInvalidCast();
    result->AddAll(source);
  }
  params->Set_AsItf("Результат", Ref<IInterface>(result));
}

namespace {
// The parameter set of "Платформа.СоздатьПараметры" from a source value.
Ref<IParamValues> ParamValuesFrom(const Variant& source, const Variant& namesText) {
  Ref<IParamValues> result = TParamValues::Create();
  // A source that is no object is not an error here, unlike in TCreateNewVariables: the caller
  // gets an empty set. An object that is neither a parameter set nor a variables object ends the
  // same way.
  if (source.IsClear() || !source.IsInterface()) return result;
  const std::vector<std::string> names =
      namesText.IsClear() ? std::vector<std::string>() : Text::CommaTextSplit(VarToStr(namesText));
  Ref<IInterface> itf = source.AsInterface();
  if (Ref<IParamValues> set = Supports<IParamValues>(itf)) {
    // Without names the whole set is copied. Clone is tried first; CloneParams serves sets whose
    // clone does not offer IParamValues.
    if (names.empty()) {
      Ref<IParamValues> copy = Supports<IParamValues>(set->Clone());
      return copy ? copy : set->CloneParams();
    }
    // Names are not checked for existence: with names "А,Б" and a source holding А and В, the
    // result gets А, whatever the source answers for Б, and no В.
    for (const std::string& name : names) result->Set_Value(name, set->Get_Value(name));
  } else if (Ref<IVariables> variables = Supports<IVariables>(itf)) {
    // Just one of the two loops does work, since the second has nothing to visit when no names are
    // given. Values are taken over as they are: nested variables objects are not turned into
    // parameter sets.
    if (names.empty())
      for (int i = 0; i < variables->Count(); ++i)
        result->Set_Value(variables->GetName(i), variables->GetValueByIndex(i));
    for (const std::string& name : names) result->Set_Value(name, variables->GetValue(name));
  }
  return result;
}
}  // namespace

// Both inputs are optional; an absent one is passed on as a cleared value, which ParamValuesFrom
// reads as "no source" or "all names".
void TCreateNewParamValues::Perform(const Ref<IParamValues>& params) {
  const Variant source =
      params->Exists("ИсточникЗначений") ? params->Get_Value("ИсточникЗначений") : Variant();
  const Variant names =
      params->Exists("ИменаПараметров") ? params->Get_Value("ИменаПараметров") : Variant();
  params->Set_AsItf("Результат", Ref<IInterface>(ParamValuesFrom(source, names)));
}

// The handler is created once, before the loop, and the same instance and call set serve every
// string, so what it writes for one string is still there for the next. When "Параметры" is given,
// that very set is used, and after the run it holds the last string. For "А,Б" the handler runs
// twice, in that order; an exception from it ends the loop.
void TStringsIteratorController::Perform(const Ref<IParamValues>& params) {
  CheckRequiredParams(ClassName(), params, {"Строки", "Обработчик", "ИмяПараметраСтроки"});
  Ref<IController> handler = Ucontrollersitf::CreateController(params->Get_AsString("Обработчик"));
  Ref<IParamValues> call = params->Exists("Параметры")
                               ? params->Get_AsItf<IParamValues>("Параметры")
                               : Ref<IParamValues>();
  if (!call) call = TParamValues::Create();
  const std::string name = params->Get_AsString("ИмяПараметраСтроки");
  for (const std::string& line : Text::CommaTextSplit(params->Get_AsString("Строки"))) {
    call->Set_Value(name, Variant(line));
    handler->Perform(call);
  }
}

void TBoolNegationConverter::Perform(const Ref<IParamValues>& params) {
  params->Set_Value("Значение", Variant(!params->Get_AsBoolean("Значение")));
}

// Unlike Perform, which writes a Boolean, this follows the type of the value: True becomes False,
// but the integer 5 is negated bit by bit and becomes -6.
void TBoolNegationConverter::Convert(const Variant& value, Variant& result) {
  result = VarNot(value);
}
