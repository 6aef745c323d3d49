/*
 * Turns a formula name or a formula text into a value. A stored definition supplies the text and
 * the name of a calculation method, whose record names the object that does the calculating; that
 * object is created, wrapped when it is just a controller, and given the method's settings. The
 * calculator then gets the text and the source object. An expression is itself such a text: its
 * identifiers are bound to named formulas while it is parsed, so one formula can lead to others.
 * TNamedFormula::Calculate therefore keeps a chain per thread that stops a formula from waiting
 * for its own value.
 */
#include "controllers/NamedFormula.h"

#include "controllers/ObjectPath.h"
#include "controllers/SystemLists.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/ControllerConnection.h"
#include "platform/host/ModalHost.h"

#include <vector>

namespace Unamedformula {

namespace {
// The entity of the first record of `alias` whose `field` equals `name` ignoring case, as I.
template <class I>
Ref<I> FindStored(const char* alias, const char* field, const std::string& name) {
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  // Without an entity manager the answer is nil, the same as for a name that is not stored, so
  // callers need one test for both.
  if (!manager) return nullptr;
  Ref<I> found;
  manager->GetEntityList(alias)->FindByKey(field, Variant(name), found);
  return found;
}

// Settings are written by property name in list order, so of two settings with the same name the
// later one is written last. Elements that are not property values are skipped.
void ApplySettings(const Ref<IValueParser>& calculator, const Ref<IList>& settings) {
  Ref<IObjectPropsAccessor> accessor =
      Uobjectpath::GetPropsAccessor(Variant(Ref<IInterface>(calculator)));
  // Reached just for methods that have settings: a calculator without a property accessor is
  // accepted as long as its method stores none.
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

// The registered children are asked first, so a registered name needs no look at the stored
// formulas.
bool FormulaSupported(TDynamicObjectFactory& factory, const std::string& name) {
  return factory.FindChild(name) ||
         Usystemlists::HasRecordNamed(Ucontrollerdefs::kNamedFormulasAlias, "ИмяФормулы", name);
}

Ref<IValueParser> CreateFormulaCalculator(const std::string& methodName) {
  Ref<IFormulaCalcMethodDef> method = FindStored<IFormulaCalcMethodDef>(
      Ucontrollerdefs::kCalcMethodsAlias, "ИмяМетода", methodName);
  // Nil and not an exception, so that TNamedFormula and TCalcFormulaWithCalculator can each raise
  // their own message with the method name.
  if (!method) return nullptr;
  const std::string name = method->Get_CalculatorName();
  auto root = Uglobalvars::ObjectFactory();
  Ref<IValueParser> calculator;
  // The calculator interface is tried first. An object that offers both interfaces is thus used
  // directly, and the second creation happens only when the first gave nothing.
  if (!root->CreateObjectGetItf<IValueParser>(name, calculator) || !calculator) {
    Ref<IController> controller;
    if (!root->CreateObjectGetItf<IController>(name, controller) || !controller)
      throw EBaseException("Объект \"" + name + "\" не поддерживает интерфейс контроллера");
    // From here on the calculator is the wrapper, so the settings below are written through the
    // wrapper's property accessor, not asked of the controller.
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

// Each call makes its own parameter set, so nested or repeated calculations through one wrapper do
// not see each other's text, source or result.
void TControllerToValueParserWrapper::Parse(const std::string& text, const Ref<IInterface>& context,
                                            Variant& value) {
  Ref<TParamValues> params = TParamValues::Create();
  params->Set_Value("Значение", Variant(text));
  params->Set_Value("ИсходныйОбъект", Variant(context));
  controller_->Perform(params);
  value = params->Get_Value("Результат");
}

// Name, text and calculator are taken once, when the formula is made. A definition changed later
// has no effect on this object, and a missing calculation method shows up here, not at the first
// Calculate.
TNamedFormula::TNamedFormula(const Ref<INamedFormulaDef>& definition)
    : name_(definition->Get_FormulaName()), text_(definition->Get_FormulaText()) {
  const std::string method = definition->Get_MethodName();
  calculator_ = Unamedformula::CreateFormulaCalculator(method);
  if (!calculator_)
    throw EBaseException("TNamedFormula: не найдено описание вычислителя: " + method);
}

namespace {
// A formula being calculated: its name, its folded name and the identity of its source (only
// compared, never used to reach the source).
struct TCalculating {
  std::string Name;
  std::string Key;
  // Part of the test for a loop: the same formula may be calculated again inside itself for
  // another source, and just the same pair of Key and Source is refused.
  const void* Source;
};
// The formulas being calculated on this thread, innermost last.
thread_local std::vector<TCalculating> calculating;

// Keeps a formula on the chain while it is calculated.
class TCalculatingScope {
 public:
  // The check comes before the push. When Raise throws, nothing has been added, and the destructor
  // of an object whose constructor threw does not run, so the chain stays balanced.
  TCalculatingScope(const std::string& name, const void* source) {
    const std::string key = Text::FoldCase(name);
    for (size_t i = 0; i < calculating.size(); ++i)
      if (calculating[i].Key == key && calculating[i].Source == source) Raise(i, name);
    calculating.push_back({name, key, source});
  }
  ~TCalculatingScope() { calculating.pop_back(); }
  // Not copyable: a copy would pop the chain a second time and remove the entry of an outer
  // formula.
  TCalculatingScope(const TCalculatingScope&) = delete;
  TCalculatingScope& operator=(const TCalculatingScope&) = delete;

 private:
  [[noreturn]] static void Raise(size_t from, const std::string& name);
};

// The chain names the formulas from the first one reached again.
void TCalculatingScope::Raise(size_t from, const std::string& name) {
  // With A, B and C on the chain and B reached again, `from` is 1 and the message ends in "B -> C
  // -> B"; A is left out because it is not part of the loop.
  std::string chain;
  for (size_t i = from; i < calculating.size(); ++i) chain += calculating[i].Name + " -> ";
  throw EBaseException("TNamedFormula: формула вычисляется через саму себя: " + chain + name);
}
}  // namespace

void TNamedFormula::Calculate(const Ref<IInterface>& source, Variant& value) {
  // The scope also ends when Parse throws, so a failed calculation leaves no entry behind. A nil
  // source is compared like any other: a formula reached again with nil counts as a loop.
  TCalculatingScope scope(name_, source.get());
  calculator_->Parse(text_, source, value);
}

TFormulaExpressionList::TFormulaExpressionList(const std::string& text, Ref<IInterface> source)
    : source_(std::move(source)), formulas_(MakeRef<TArrayList>()) {
  expression_ = Parsers::CreateExpressionList(
      text, [this](Parsers::TExprIdentifier& r, const std::string& name) {
        Ref<INamedFormula> formula;
        // Just the unknown name is turned into the message below. Other errors, such as a formula
        // whose calculation method is not stored, pass with their own text.
        try {
          Uglobalvars::ObjectFactory()->CreateObjectGetItf<INamedFormula>(name, formula);
        } catch (const EClassNotSupported&) {
          formula = nullptr;
        }
        if (!formula)
          throw EBaseException("TFormulaExpressionCalculator: не могу создать формулу: " + name);
        // The kind of a formula's value is known only when it is calculated.
        r.Kind = Parsers::ekAny;
        // The tag is the index the formula is about to get: 0 for the first one bound, 1 for the
        // second. It has to be read before Add.
        r.Tag = formulas_->Size();
        formulas_->Add(Ref<IInterface>(formula));
      });
}

void TFormulaExpressionList::DoFinalize() {
  // Calculate tests the expression to recognise a finalized object, so after this it raises and
  // does not touch the emptied list.
  expression_.reset();
  formulas_->Clear();
  source_ = nullptr;
}

void TFormulaExpressionList::Calculate(Variant& value) {
  if (!expression_) throw EBaseException(ClassName(), "Выражение уже освобождено", "Calculate");
  Parsers::TExprResult r =
      Parsers::CalcExpressionList(*expression_, [this](Parsers::TExprIdentifier& id) {
        // The tag set while parsing leads back to the bound formula. Values are not kept between
        // requests: a formula is calculated again each time the engine asks.
        Ref<INamedFormula> formula =
            Supports<INamedFormula>(formulas_->Get(static_cast<int>(id.Tag)));
        Variant v;
        formula->Calculate(source_, v);
        switch (id.Kind) {
          // A null test needs just the flag, 1 for Null and 0 otherwise, so the value is not
          // converted and a text cannot fail as a number.
          case Parsers::ekNullTest:
            id.Number = v.IsNull() ? 1 : 0;
            return;
          case Parsers::ekNumber:
            if (v.IsNull())
              id.IsNull = true;
            else
              id.Number = v.AsDouble();
            return;
          case Parsers::ekString:
            if (v.IsNull())
              id.IsNull = true;
            else
              id.Text = VarToStr(v);
            return;
          case Parsers::ekAny:
            // The value decides the kind here. A number 12.5 gives ekNumber with 12.5; booleans,
            // dates and Empty take the number way too, and the rest becomes text. Null is tested
            // first and leaves the kind as it was.
            if (v.IsNull()) {
              id.IsNull = true;
            } else if (v.IsNumeric() || v.IsBoolean() || v.IsDate() || v.IsEmpty()) {
              id.Kind = Parsers::ekNumber;
              id.Number = v.AsDouble();
            } else {
              id.Kind = Parsers::ekString;
              id.Text = VarToStr(v);
            }
            return;
          default:
            return;
        }
      });
  switch (r.Kind) {
    case Parsers::ekNumber:
      value = Variant(r.Number);
      break;
    case Parsers::ekString:
      value = Variant(r.Text);
      break;
    default:
      value = Variant::Null();
  }
}

void TFormulaExpressionCalculator::Parse(const std::string& text, const Ref<IInterface>& context,
                                         Variant& value) {
  // The text is parsed and its names are looked up anew on each call, so nothing is shared between
  // calculations.
  MakeRef<TFormulaExpressionList>(text, context)->Calculate(value);
}

void TCalcFormulaWithCalculator::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Формула", "ИмяВычислителя"});
  const std::string method = params->Get_AsString("ИмяВычислителя");
  Ref<IValueParser> calculator = Unamedformula::CreateFormulaCalculator(method);
  if (!calculator)
    throw EBaseException("TCalcFormulaWithCalculator: не найдено описание вычислителя формул: " +
                         method);
  Ref<IObject> source;
  if (params->Exists("ИсходныйОбъект")) {
    const Variant given = params->Get_Value("ИсходныйОбъект");
    // A clear value counts like an absent parameter and leaves the source nil. A value that is no
    // interface, or an object without IObject, raises EInvalidCast.
    if (!given.IsClear()) {
      if (!given.IsInterface()) throw EInvalidCast();
      if (Ref<IInterface> itf = given.AsInterface()) {
        source = Supports<IObject>(itf);
        if (!source) throw EInvalidCast();
      }
    }
  }
  Variant value;
  calculator->Parse(params->Get_AsString("Формула"), Ref<IInterface>(source), value);
  params->Set_Value("Результат", value);
}

void TTestFormula::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Формула", "ИмяВычислителя"});
  const Variant formula = params->Get_Value("Формула");
  const Variant method = params->Get_Value("ИмяВычислителя");
  // Leaves before the calculation, so "Результат" is not written in this case.
  if (formula.IsNull() || method.IsNull() || VarToStr(formula).empty() || VarToStr(method).empty())
    return;
  // The same parameter set is passed on, so the caller also finds the result in "Результат" after
  // the message.
  MakeRef<TCalcFormulaWithCalculator>()->Perform(params);
  const Variant result = params->Get_Value("Результат");
  if (!result.IsNull()) Umodalhost::ShowMessage(VarToStr(result));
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
  // The formula is built during this call but not registered, so the next request for the name
  // reads the definition again.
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
  // Catching here puts the failure off: the task is handed out, and the error comes when
  // TFormulaCalculateTask::Calculate finds no calculator.
  try {
    Uglobalvars::ObjectFactory()->CreateObjectGetItf<IValueParser>(def->Get_MethodName(),
                                                                   calculator);
  } catch (const EBaseException&) {
    calculator = nullptr;
  }
  return MakeRef<TSingletoneBasedFactory>(Ref<IInterface>(Ref<IFormulaTask>(
      MakeRef<TFormulaCalculateTask>(def->Get_FormulaText(), nullptr, calculator))));
}
