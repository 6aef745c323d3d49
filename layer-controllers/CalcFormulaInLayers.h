// Formulas evaluated over layers: a formula text becomes the only field "Result" of a computed
// layer described at run time (one prototype per field type, total function and text), and the
// value is that layer's calculated "Result". Named formulas reach the evaluator by its
// registered name.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/events/AssignParamsController.h"
#include "platform/events/Controller.h"

//! "Платформа.Слои.ВычислитьФормулу": evaluates a formula whose operands come from other
//! layers. A value parser asked for values, never performed as a controller; the registry hands
//! out a copy of its registered prototype to each caller, so the settings one named-formula
//! method writes into it ("ТипПоля", "АгрегирующаяФункция") do not reach another's.
class TCalcFormulaInLayers : public TBaseObject, public virtual IValueParser {
 public:
  QUILLON_CLASS(TCalcFormulaInLayers, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.Слои.ВычислитьФормулу";
  //! The prefix of the aliases of the formula prototypes.
  static constexpr const char* PrototypePrefix = "ФормулыВычислений.Авто.";

  //! The value of `expression` calculated over layers in `context` (a parameter set, a
  //! variables object, a layer, or nil for an empty context) as a real number.
  void ParseValue(const std::string& expression, const Ref<IInterface>& context, Variant& value);
  //! The alias of the prototype of `expression` with the current settings: the prefix, the
  //! field type, the total function and the text (control characters as "\xHH", a backslash
  //! doubled); a text too long for an alias is replaced by "#", its digest, "." and its length.
  //! `digest` (when given) tells whether the digest form was taken.
  std::string PrototypeAlias(const std::string& expression, bool* digest = nullptr) const;

  // IValueParser
  void Parse(const std::string& text, const Ref<IInterface>& context, Variant& value) override {
    ParseValue(text, context, value);
  }
  // TBaseObject
  std::string MapPropName(const std::string& name) override;
  const TPropertyTable* GetPropertyTable() const override;
  //! A new evaluator with the same settings.
  Ref<IObject> Clone() override;

  //! The field-type code of "Result" ("ТипПоля").
  int FieldType = 4;
  //! The total function of "Result" ("АгрегирующаяФункция").
  std::string AgrFunc = "SUM";
};

//! Hands the user condition of a formula layer to its source layers: a non-empty
//! "$Source.Condition" of the passing source becomes "Condition" of the receiver.
class TDownUserConditionToSource : public TAssignParamsController {
 public:
  QUILLON_CLASS(TDownUserConditionToSource, TAssignParamsController)

 protected:
  void Handle(const Ref<IAssignParamsEvent>& event) override;
};
