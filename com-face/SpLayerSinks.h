// The event sinks of the panel object's parameters: each turns raw input into what the
// conditions need (numbers, codes, identifiers), keeps the panel object's record of values and
// rebuilds the panel when the user chooses another layer. A sink refers to its panel object
// weakly: once the object is gone, the host may still call the sink and nothing happens.
#pragma once

#include <string>
#include <vector>

#include "com-face/SpLayer.h"
#include "platform/com/ConnectionPoints.h"

//! How one kind of parameter answers the events that differ from kind to kind; an operation
//! left null does what a plain parameter does: "Очистить" empties the value and clears the
//! panel (the value is recorded), the result is the value text, the edit button does nothing.
struct TParamSinkKind {
  using TValueOperation = void (*)(TspLayer& owner, const Ref<IParam>& param, Variant& value);
  TValueOperation SetValue = nullptr;
  TValueOperation GetResult = nullptr;
  void (*EditButtonClick)(TspLayer& owner, const Ref<IParam>& param,
                          const std::string& fieldName) = nullptr;
};

namespace Uparamsinks {
//! Integers: a text that is no integer nor a comma list is emptied.
extern const TParamSinkKind kInteger;
//! Numbers: "." or "," as the separator, kept with "."; a text that is no number is emptied.
extern const TParamSinkKind kFloat;
//! Flags: the result 1 for "Да", 0 for "Нет", empty for "Не ограничивать".
extern const TParamSinkKind kFlag;
//! Enumerations: the result is the values of the ticked items as a comma list.
extern const TParamSinkKind kEnum;
//! A restriction picked by name: the result is the value of the name shown.
extern const TParamSinkKind kPickList;
//! Classifier codes: the blanks of a masked code become "_" ("0" when Enter is typed); the edit
//! button chooses codes in the classifier or reference book of the field's link.
extern const TParamSinkKind kCls;
//! The layer: one chosen by name or in the layers book rebuilds the panel; the result is its ID.
extern const TParamSinkKind kLayer;
//! The layer type: chosen in the layers book; another type forgets a layer that may change.
extern const TParamSinkKind kLayerType;
}  // namespace Uparamsinks

//! The sink of one parameter: the events by dispatch id, answered as its kind says. The check
//! state is recorded under "name.Check" (0 when none), the value under the parameter's name.
class TParamEvents : public TDispatchSink {
 public:
  TParamEvents(const Ref<TspLayer>& owner, std::string fieldName, TParamSinkKind kind = {});
  const std::string& FieldName() const { return fieldName_; }

 private:
  WeakRef<TspLayer> owner_;
  std::string fieldName_;
  TParamSinkKind kind_;
};

namespace Uparamsinks {
//! The message of a secondary field whose main field is not exactly one field of the layer.
inline constexpr const char* kBrokenLink = "Нарушение ссылочной целосности.";
//! The row's text of chosen codes: each formatted with the row's edit mask ("0" read as "9")
//! when it has one; several joined as comma text.
std::string ChosenCodesText(const std::vector<std::string>& codes, const std::string& editMask);
}  // namespace Uparamsinks
