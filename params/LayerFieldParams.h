// The parameters a layer parameter grows from the chosen layer: one child per selected field of
// the layer (its kind by the field's type: numbers, strings, dates, classifiers, flags,
// enumerations, references and details), the accounting-date, state and dimension parameters of
// a register layer, and the switches of an expansion read from the parameter's own set before
// the caller's. Every child is made from its kind's description, initialised, and added to its
// owner with AddChild, which tells the panel to add its row.
#pragma once

#include <set>
#include <string>

#include "platform/core/ParamValues.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/events/ParamInterfaces.h"

class ILayerFieldDescription;
class ILayerRegisterDef;

namespace Ulayerfieldparams {
//! The switches of an expansion, in the order the callers pass them.
inline constexpr const char* kReferences = "ДобавитьСсылки";
inline constexpr const char* kNonKeys = "ДобавитьНеКлючи";
inline constexpr const char* kDetails = "ДобавитьПараметрыДет";
inline constexpr const char* kCalculated = "ДобавитьВычислимые";
inline constexpr const char* kDereferenced = "ДобавитьРазыменовки";
//! The caller's switch that records the switches read in the parameter's own set.
inline constexpr const char* kPassDown = "ПередаватьПараметрыПотомкам";
//! The pick list of a flag field.
inline constexpr const char* kFlagPickList = "\"Не ограничивать=\",\"Да=1\",\"Нет=0\"";
//! The beginning of the message of a field that failed.
inline constexpr const char* kFieldFailed = "Параметры ограничений, добавление поля ";

//! Which fields get a child.
struct TFieldSwitches {
  bool References = false;
  bool NonKeys = false;
  bool Details = false;
  bool Calculated = false;
  bool Dereferenced = false;
  //! Children of hidden fields are active too.
  bool ActivateHidden = false;
};

//! The children of one layer parameter, grown field by field. A kind that has no description
//! adds nothing; its component name is logged once per builder.
class TLayerFieldParams {
 public:
  //! Children of `owner`, named `prefix` + "." + the field's name, over the fields of `layer`.
  TLayerFieldParams(Ref<IParamDescription> owner, std::string prefix, Ref<ILayer> layer,
                    TFieldSwitches switches);
  //! At most one child for the field. Any error is raised again as kFieldFailed + the field's
  //! name, a blank and the error's text.
  void AddField(const Ref<ILayerFieldDescription>& field);
  //! The register's two dates, its states and its dimensions under the owner.
  void AddRegisterParams(const Ref<ILayerRegisterDef>& definition);
  //! The component names logged as missing so far.
  const std::set<std::string>& MissingKinds() const { return missing_; }

 private:
  //! A new parameter of the kind "Платформа.ПараметрыОграничений.Параметр." + `kind` (not yet
  //! initialised); nil, logged once, when the kind is not described.
  Ref<IParamDescription> Make(const std::string& kind);
  void AddFieldChild(const Ref<ILayerFieldDescription>& field);
  //! Reference kind (types 13 and 14): false when the field gets no child.
  bool SetUpReference(const Ref<IParamDescription>& child,
                      const Ref<ILayerFieldDescription>& field);
  //! Whether the reference field's book link compares with a calculated field of the book.
  bool LinksCalculatedField(const std::string& fieldName);

  Ref<IParamDescription> owner_;
  std::string prefix_;
  Ref<ILayer> layer_;
  TFieldSwitches switches_;
  std::set<std::string> missing_;
};

//! One field of `layer` under `owner` (a builder of its own).
void AddLayerFieldParam(const Ref<IParamDescription>& owner,
                        const Ref<ILayerFieldDescription>& field, const std::string& prefix,
                        const Ref<ILayer>& layer, const TFieldSwitches& switches);
//! The register parameters of `definition` under `owner`.
void AddRegisterParams(const Ref<ILayerRegisterDef>& definition,
                       const Ref<IParamDescription>& owner);
//! The switch `name` of an expansion of `param`: the parameter's effective set wins; else the
//! caller's `params` (false when absent), recorded as 1 or 0 in the parameter's own set when the
//! caller's kPassDown is on.
bool ReadParamOption(const Ref<IParamDescription>& param, const Ref<IParamValues>& params,
                     const std::string& name);
//! Today as "DD.MM.YYYY".
std::string TodayText();
}  // namespace Ulayerfieldparams
