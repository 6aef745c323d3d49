// Formulas of layer fields over records: the value of any formula for the current record of a
// layer, as if it were a calculated field of that layer, and the recalculation of every formula
// field of a layer over every stored record.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

//! "Платформа.Слои.ВычислитьФормулуВиртуальногоПоля": the display text of a formula ("Значение")
//! over the current record of a layer ("ИсходныйОбъект"). A temporary calculation layer
//! "ФормулыВычислений.Авто." + the source's alias copies the source's description with one
//! formula field (named "ИмяПоляФормулы", kept for later calls; "Result" at first), receives the
//! source's rows of the current natural key and is calculated.
class TCalcFormulaCalcField : public TBaseObject,
                              public virtual IController,
                              public virtual IValueParser {
 public:
  QUILLON_CLASS(TCalcFormulaCalcField, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ВычислитьФормулуВиртуальногоПоля";
  static constexpr const char* AliasPrefix = "ФормулыВычислений.Авто.";

  //! Needs "Значение"; writes "Результат".
  void Perform(const Ref<IParamValues>& params) override;
  //! The display text of `formula` over the current record of `sourceObject` (a layer).
  virtual void ParseValue(const std::string& formula, const Ref<IInterface>& sourceObject,
                          Variant& value);
  // IValueParser
  void Parse(const std::string& text, const Ref<IInterface>& context, Variant& value) override {
    ParseValue(text, context, value);
  }
  //! A new evaluator whose formula field name is "Result".
  Ref<IObject> Clone() override;

  //! The name of the formula field.
  std::string FormulaFieldName = "Result";
};

//! "Платформа.Слои.ПересчитатьВычислимыеПоля": every formula field of "Слой" is evaluated for
//! every record its data holds, filtered or not (after rebuilding the formula fields when
//! "ПересоздатьВычПоля" is true).
class TLayerRecalcFieldsController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerRecalcFieldsController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ПересчитатьВычислимыеПоля";
  void Perform(const Ref<IParamValues>& params) override;
};
