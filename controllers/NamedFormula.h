// Named formulas: stored formula texts calculated by calculators that the stored calculation
// methods name, the registries "System.NamedFormula" and "System.NamedFormula.Tasks" that turn a
// formula name into a formula object or a formula task, the expression calculator that combines
// named formulas in one expression, and the formula controllers of the standard set.
#pragma once

#include <memory>
#include <string>

#include "controllers/ControllerDefLists.h"
#include "platform/core/ObjectFactory.h"
#include "platform/dataset/Parsers.h"
#include "platform/events/AssignParamsController.h"
#include "platform/events/Controller.h"

//! A formula with a name, calculated against a source object.
class INamedFormula : public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{4C816903-8D3C-4AD2-B64F-F44EB503B512}");
  //! The formula's name.
  virtual std::string GetName() = 0;
  //! The formula's value for `source` into `value`.
  virtual void Calculate(const Ref<IInterface>& source, Variant& value) = 0;
};

//! A formula text bound to its source and calculator.
class IFormulaTask : public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{B5A0D1D7-90AD-462C-8D3A-5AFD66F54E88}");
  //! The value into `value`.
  virtual void Calculate(Variant& value) = 0;
};

//! A controller serving as a calculator: it gets "Значение" (the text) and "ИсходныйОбъект"
//! and answers "Результат".
class TControllerToValueParserWrapper : public TAbstractValueParserController {
 public:
  QUILLON_CLASS(TControllerToValueParserWrapper, TAbstractValueParserController)
  //! A calculator over `controller`.
  explicit TControllerToValueParserWrapper(Ref<IController> controller)
      : controller_(std::move(controller)) {}
  void Parse(const std::string& text, const Ref<IInterface>& context, Variant& value) override;

 private:
  Ref<IController> controller_;
};

//! A stored formula with its calculator.
class TNamedFormula : public TBaseObject, public virtual INamedFormula {
 public:
  QUILLON_CLASS(TNamedFormula, TBaseObject)
  //! The formula of a definition; raises "TNamedFormula: не найдено описание вычислителя: " +
  //! method name when its calculation method is not stored.
  explicit TNamedFormula(const Ref<INamedFormulaDef>& definition);
  std::string GetName() override { return name_; }
  //! The calculator's value of the text for `source`. A formula that reaches itself for the same
  //! source while it is being calculated raises "TNamedFormula: формула вычисляется через саму
  //! себя: " + the chain of names ("A -> B -> A") instead of recursing without end.
  void Calculate(const Ref<IInterface>& source, Variant& value) override;
  //! Name + ": " + text.
  std::string ToString() override { return name_ + ": " + text_; }

 private:
  std::string name_;
  std::string text_;
  Ref<IValueParser> calculator_;
};

//! A formula text with its source and calculator.
class TFormulaCalculateTask : public TBaseObject, public virtual IFormulaTask {
 public:
  QUILLON_CLASS(TFormulaCalculateTask, TBaseObject)
  //! A task over `text` (either of the others may be nil).
  TFormulaCalculateTask(std::string text, Ref<IInterface> source, Ref<IValueParser> calculator)
      : text_(std::move(text)), source_(std::move(source)), calculator_(std::move(calculator)) {}
  //! The calculator's value of the text for the source; raises when the task has no calculator.
  void Calculate(Variant& value) override;

 private:
  std::string text_;
  Ref<IInterface> source_;
  Ref<IValueParser> calculator_;
};

//! An expression over named formulas: each identifier of the text is the formula of that name,
//! calculated for the source whenever the expression needs its value.
class TFormulaExpressionList : public TBaseObject, public virtual IFormulaTask {
 public:
  QUILLON_CLASS(TFormulaExpressionList, TBaseObject)
  //! Parses `text` and binds each identifier to the registry's formula of that name; raises
  //! "TFormulaExpressionCalculator: не могу создать формулу: " + name for a name that is no
  //! named formula, and the expression engine's error for a text that is no expression.
  TFormulaExpressionList(const std::string& text, Ref<IInterface> source);
  //! The expression's value: a real number, a text or Null.
  void Calculate(Variant& value) override;
  //! The bound formulas in binding order (INamedFormula elements).
  const Ref<IList>& Formulas() const { return formulas_; }

 protected:
  void DoFinalize() override;

 private:
  Ref<IInterface> source_;
  Ref<IList> formulas_;
  std::unique_ptr<Parsers::TExpressionList> expression_;
};

//! "Платформа.ФормулыВычислений.ВычислитьВыражение": a calculator of expressions over named
//! formulas (TFormulaExpressionList).
class TFormulaExpressionCalculator : public TAbstractValueParserController {
 public:
  QUILLON_CLASS(TFormulaExpressionCalculator, TAbstractValueParserController)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.ФормулыВычислений.ВычислитьВыражение";
  void Parse(const std::string& text, const Ref<IInterface>& context, Variant& value) override;
};

//! "Платформа.ФормулыВычислений.ВычислитьФормулу": "Результат" := "Формула" calculated for
//! "ИсходныйОбъект" (nil when absent) by the calculator of the method "ИмяВычислителя".
class TCalcFormulaWithCalculator : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCalcFormulaWithCalculator, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.ФормулыВычислений.ВычислитьФормулу";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ФормулыВычислений.ПротестироватьФормулу": calculates like
//! TCalcFormulaWithCalculator and shows a result that is not Null in a message; an empty formula
//! or method name does nothing.
class TTestFormula : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TTestFormula, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.ФормулыВычислений.ПротестироватьФормулу";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "System.NamedFormula": registered names, else a new formula of the stored definition.
class TNamedFormulaFactory : public TDynamicObjectFactory, public virtual IFactoryDescription {
 public:
  QUILLON_CLASS(TNamedFormulaFactory, TDynamicObjectFactory)
  TNamedFormulaFactory() : TDynamicObjectFactory("ИменованныеФормулы") {}
  //! A registered child, else a single-instance factory over a new formula of the stored
  //! definition (case ignored); EClassNotSupported(name) when none is stored.
  Ref<IObjectFactory> GetChild(const std::string& name) override;
  //! Registered or stored; a formulas layer that cannot be read serves no name here.
  bool ClassSupported(const std::string& name) override;
  //! The registered names, then every stored formula name.
  Ref<ISet> GetSupportedClassNames() override;
  std::string GetDescriptionLayerAlias() override { return Ucontrollerdefs::kNamedFormulasAlias; }
  std::string GetKeyFieldName() override { return "ИмяФормулы"; }
};

//! "System.NamedFormula.Tasks": registered names, else a new task over the stored formula's
//! text with the calculator registered under its method name.
class TNamedFormulaTaskFactory : public TDynamicObjectFactory {
 public:
  QUILLON_CLASS(TNamedFormulaTaskFactory, TDynamicObjectFactory)
  TNamedFormulaTaskFactory() : TDynamicObjectFactory("ЗадачиВычисленияФормул") {}
  //! EClassNotSupported(name) when no formula of the name is stored.
  Ref<IObjectFactory> GetChild(const std::string& name) override;
  //! Registered or stored; a formulas layer that cannot be read serves no name here.
  bool ClassSupported(const std::string& name) override;
};

namespace Unamedformula {
//! Name of the formula registry.
inline constexpr const char* kNamedFormulaFactoryName = "System.NamedFormula";
//! Name of the formula task registry.
inline constexpr const char* kNamedFormulaTaskFactoryName = "System.NamedFormula.Tasks";
//! The stored formula of a name (case ignored), or nil.
Ref<INamedFormulaDef> FindFormulaDef(const std::string& name);
//! The calculator of a stored calculation method (case ignored): the object registered under
//! its calculator name as a calculator, or as a controller wrapped into one, with the method's
//! settings written into its properties; nil when the method is not stored. Raises
//! "Объект \"<name>\" не поддерживает интерфейс контроллера" when the name serves neither.
Ref<IValueParser> CreateFormulaCalculator(const std::string& methodName);
//! Whether a formula of the name is registered in `factory` or stored; false when the stored
//! formulas are missing (asking for the name then reports why); a failure of the database
//! passes.
bool FormulaSupported(TDynamicObjectFactory& factory, const std::string& name);
//! Registers "System.NamedFormula" and "System.NamedFormula.Tasks" in the object registry.
void RegisterNamedFormulaFactories();
}  // namespace Unamedformula
