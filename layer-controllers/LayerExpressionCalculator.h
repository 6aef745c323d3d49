// An expression over the current record of one layer: the record's fields are its identifiers.
// The record check on post and the rights of layers evaluate their conditions through it.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/Variant.h"
#include "platform/events/LayerInterfaces.h"

//! Evaluates expressions over the current record of a layer.
class ILayerExpressionCalculator : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5E0C7A1D-2B8F-4C36-9D71-3A4E6F0B8C25}");
  //! The value of `expression` over the current record into `value`: a real number, a text,
  //! or Null for anything else.
  virtual void Calculate(const std::string& expression, Variant& value) = 0;
};

//! The calculator over one layer. Identifiers: "FALSE" and "TRUE" are 0 and 1; any other names
//! a field of the layer's data (a missing one raises "TLayerExpressionCalculator: Ошибка
//! вычисления выражения: поле с именем <name> не найдено в слое"). Text fields are text
//! operands, Boolean fields read 0 or 1, the others read as numbers.
class TLayerExpressionCalculator : public TBaseObject, public virtual ILayerExpressionCalculator {
 public:
  QUILLON_CLASS(TLayerExpressionCalculator, TBaseObject)
  //! A calculator over `layer` (kept for the calculator's life).
  explicit TLayerExpressionCalculator(Ref<ILayer> layer) : layer_(std::move(layer)) {}
  void Calculate(const std::string& expression, Variant& value) override;

 private:
  Ref<ILayer> layer_;
};
