#include "controllers/NamedFormula.h"

#include "controllers/ObjectPath.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/events/ControllerConnection.h"

namespace Unamedformula {

namespace {
// The entity of the first record of `alias` whose `field` equals `name` ignoring case, as I.
template <class I>
Ref<I> FindStored(const char* alias, const char* field, const std::string& name) {
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  if (!manager) return nullptr;
  Ref<I> found;
  manager->GetEntityList(alias)->FindByKey(field, Variant(name), found);
  return found;
}

void ApplySettings(const Ref<IValueParser>& calculator, const Ref<IList>& settings) {
  Ref<IObjectPropsAccessor> accessor =
      Uobjectpath::GetPropsAccessor(Variant(Ref<IInterface>(calculator)));
  if (!accessor)
    throw EBaseException("Вычислитель не позволяет задать свойства: настройки не применены");
  for (int i = 0; i < settings->Size(); ++i) {
    Ref<IPropertyValueDef> setting = Supports<IPropertyValueDef>(settings->Get(i));
    if (setting) accessor->SetValue(setting->Get_Name(), setting->Get_Value());
  }
}
}  // namespace

Ref<INamedFormulaDef> FindFormulaDef(const std::string& name) {
  return FindStored<INamedFormulaDef>(Ucontrollerdefs::kNamedFormulasAlias, "ИмяФормулы", name);
}

bool FormulaSupported(TDynamicObjectFactory& factory, const std::string& name) {
  if (factory.FindChild(name)) return true;
  try {
    return static_cast<bool>(FindFormulaDef(name));
  } catch (const EBaseException&) {
    return false;
  }
}

Ref<IValueParser> CreateFormulaCalculator(const std::string& methodName) {
  Ref<IFormulaCalcMethodDef> method = FindStored<IFormulaCalcMethodDef>(
      Ucontrollerdefs::kCalcMethodsAlias, "ИмяМетода", methodName);
  if (!method) return nullptr;
  const std::string name = method->Get_CalculatorName();
  auto root = Uglobalvars::ObjectFactory();
  Ref<IValueParser> calculator;
  if (!root->CreateObjectGetItf<IValueParser>(name, calculator) || !calculator) {
    Ref<IController> controller;
    if (!root->CreateObjectGetItf<IController>(name, controller) || !controller)
      throw EBaseException("Объект \"" + name + "\" не поддерживает интерфейс контроллера");
    calculator = MakeRef<TControllerToValueParserWrapper>(controller);
  }
  Ref<IList> settings = method->Get_Settings();
  if (settings && settings->Size() > 0) ApplySettings(calculator, settings);
  return calculator;
}

void RegisterNamedFormulaFactories() {
  auto root = Uglobalvars::ObjectFactory();
  root->RegisterChild(kNamedFormulaFactoryName,
                      Ref<IObjectFactory>(MakeRef<TNamedFormulaFactory>()));
  root->SetChildCaption(kNamedFormulaFactoryName, "ИменованныеФормулы");
  root->RegisterChild(kNamedFormulaTaskFactoryName,
                      Ref<IObjectFactory>(MakeRef<TNamedFormulaTaskFactory>()));
  root->SetChildCaption(kNamedFormulaTaskFactoryName, "ЗадачиВычисленияФормул");
}

}  // namespace Unamedformula

void TControllerToValueParserWrapper::Parse(const std::string& text, const Ref<IInterface>& context,
                                            Variant& value) {
  Ref<TParamValues> params = TParamValues::Create();
  params->Set_Value("Значение", Variant(text));
  params->Set_Value("ИсходныйОбъект", Variant(context));
  controller_->Perform(params);
  value = params->Get_Value("Результат");
}

TNamedFormula::TNamedFormula(const Ref<INamedFormulaDef>& definition)
    : name_(definition->Get_FormulaName()), text_(definition->Get_FormulaText()) {
  const std::string method = definition->Get_MethodName();
  calculator_ = Unamedformula::CreateFormulaCalculator(method);
  if (!calculator_)
    throw EBaseException("TNamedFormula: не найдено описание вычислителя: " + method);
}

void TNamedFormula::Calculate(const Ref<IInterface>& source, Variant& value) {
  calculator_->Parse(text_, source, value);
}

void TFormulaCalculateTask::Calculate(Variant& value) {
  // A task whose calculator could not be made has nothing to calculate with: say so rather than
  // fail on a nil calculator.
  if (!calculator_)
    throw EBaseException(ClassName(), "Не задан вычислитель формулы: " + text_, "Calculate");
  calculator_->Parse(text_, source_, value);
}

Ref<IObjectFactory> TNamedFormulaFactory::GetChild(const std::string& name) {
  if (Ref<IObjectFactory> registered = FindChild(name)) return registered;
  Ref<INamedFormulaDef> def = Unamedformula::FindFormulaDef(name);
  if (!def) throw EClassNotSupported(name);
  return MakeRef<TSingletoneBasedFactory>(
      Ref<IInterface>(Ref<INamedFormula>(MakeRef<TNamedFormula>(def))));
}

bool TNamedFormulaFactory::ClassSupported(const std::string& name) {
  return Unamedformula::FormulaSupported(*this, name);
}

Ref<ISet> TNamedFormulaFactory::GetSupportedClassNames() {
  Ref<ISet> names = MakeRef<TListToSetAdapter>();
  names->AddAll(TDynamicObjectFactory::GetSupportedClassNames());
  if (Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager()) {
    Ref<TLayerEntityList> list = manager->GetEntityList(Ucontrollerdefs::kNamedFormulasAlias);
    for (int i = 0; i < list->Size(); ++i)
      if (Ref<INamedFormulaDef> def = Supports<INamedFormulaDef>(list->Get(i)))
        names->Add(Ref<IInterface>(MakeRef<TStringValue>(def->Get_FormulaName())));
  }
  return names;
}

bool TNamedFormulaTaskFactory::ClassSupported(const std::string& name) {
  return Unamedformula::FormulaSupported(*this, name);
}

Ref<IObjectFactory> TNamedFormulaTaskFactory::GetChild(const std::string& name) {
  if (Ref<IObjectFactory> registered = FindChild(name)) return registered;
  Ref<INamedFormulaDef> def = Unamedformula::FindFormulaDef(name);
  if (!def) throw EClassNotSupported(name);
  // The calculator is the object registered under the method name itself; a failed creation
  // leaves the task without one.
  Ref<IValueParser> calculator;
  try {
    Uglobalvars::ObjectFactory()->CreateObjectGetItf<IValueParser>(def->Get_MethodName(),
                                                                   calculator);
  } catch (const EBaseException&) {
    calculator = nullptr;
  }
  return MakeRef<TSingletoneBasedFactory>(Ref<IInterface>(Ref<IFormulaTask>(
      MakeRef<TFormulaCalculateTask>(def->Get_FormulaText(), nullptr, calculator))));
}
