// The input-form filter of a filter panel: a parameter "$BudgetClsFilter" whose children are
// conditions on the fields of the detail layers an input form lists ("$BudgetClsField." + field),
// its result variables, and the header filter that keeps only the header records whose detail
// several levels down (the path "$BudgetClsFilter.ПутьКДетализации") still has records under
// those conditions, field names replaced per source layer.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "params/ParamValueControllers.h"

class ILayer;
class IVariables;

namespace Ubudgetclsfilter {
//! The context variable that switches the header filter on, and the filter parameter's name.
inline constexpr const char* kFilterVar = "$BudgetClsFilter";
inline constexpr const char* kPathVar = "$BudgetClsFilter.ПутьКДетализации";
inline constexpr const char* kFormContextVar = "$BudgetClsFilter.КонтекстФормВвода";
//! The prefix of the condition children and of their result variables.
inline constexpr const char* kFieldPrefix = "$BudgetClsField";
//! The kind of the filter parameter.
inline constexpr const char* kFilterKind = "Платформа.ПараметрыОграничений.Параметр.ФормаВводаКБК";
//! The filterable fields of an input form: АлиасСлоя, ИмяПоля (opened with "$Layer.Контекст").
inline constexpr const char* kFieldsAlias =
    "Платформа.ПараметрыОграничений.ФормыВвода.ПоляФильтрации";
//! Field-name replacements per source layer: АлиасСлоя, ИмяПоля, ИмяПоляЗам, Контекст.
inline constexpr const char* kReplacementsAlias =
    "Платформа.ПараметрыОграничений.ФормыВвода.ПоляВИсточниках";
//! The progress text of the header filter, and what the log says when it is cancelled.
inline constexpr const char* kProgressText = "Фильтрация данных по бюджетной классификации";
inline constexpr const char* kCancelledText =
    "Фильтрация данных по бюджетной классификации прервана";

//! One field-name replacement of a source layer ("-": the condition does not apply to it).
struct TReplacement {
  std::string Alias, Field, Replacement;
};

//! One run of the header filter over a header layer, with the state it keeps between the
//! details it opens: the conditions, the fields they name and their replacements. While a detail
//! is made it is the handler of the layer's "ПередачаПараметров" (the detail gets the conditions).
class THeaderFilter : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(THeaderFilter, TBaseObject)
  //! Filters the records of `header` by its context; answers false when the user cancelled (the
  //! header layer is then left as it was).
  bool Run(const Ref<ILayer>& header);
  //! "ПередачаПараметров": the conditions go into the receiver of "ОписаниеПередачи".
  void Perform(const Ref<IParamValues>& params) override;
  //! Whether the detail at `path` below the current record of `layer` keeps a record under the
  //! conditions.
  bool DetailPasses(const std::string& path, const Ref<ILayer>& layer);
  //! The conditions and their fields as a run reads them from a header's context.
  void ReadConditions(const Ref<IVariables>& context);
  const Ref<IVariables>& Conditions() const { return conditions_; }
  //! The replacements of the run (a test may give them instead of the stored ones).
  std::vector<TReplacement>& Replacements() { return replacements_; }

 private:
  //! The conditions under the replaced names ("-" drops a condition).
  void ApplyReplacements();
  bool FilteredDetailPasses(const std::string& name, const Ref<ILayer>& layer);
  //! The detail `name` of the current record of `layer` made with the conditions and filtered by
  //! them in memory; nil when a condition is one the detail cannot hold. `linkHook` (or nil)
  //! hears the detail's "СозданиеДетализации" on the layer.
  Ref<ILayer> FilteredDetail(const std::string& name, const Ref<ILayer>& layer,
                             const Ref<IController>& linkHook);
  //! The positions among `records` (record numbers of `layer`'s set) whose detail at `path`
  //! keeps a record under the conditions. Records linked alike are checked together: one detail
  //! per level holds the rows of all of them.
  std::vector<int> PassingRecords(const std::string& path, const Ref<ILayer>& layer,
                                  const std::vector<int>& records);

  Ref<IVariables> conditions_;
  //! The condition fields with their replacement ("" none) in the order they were read.
  std::vector<std::pair<std::string, std::string>> fields_;
  std::vector<TReplacement> replacements_;
  bool replaced_ = false;
};
}  // namespace Ubudgetclsfilter

//! "$BudgetClsFilter" made anew in "КоллекцияПараметров" from its kind, with the form context
//! "Контекст" and the detail path "ПутьКДетализации" in its context.
QUILLON_PARAM_CONTROLLER(TAddBudgetClsParamController,
                         "Платформа.ПараметрыОграничений.ДобавитьПараметрФормыВвода");
//! The condition children of the filter parameter "Параметр": one per filterable field of the
//! input form (every switch on), made once.
QUILLON_PARAM_CONTROLLER(TInitBudgetClsParamController,
                         "Платформа.ПараметрыОграничений.ФормыВвода.ИнициализироватьПеречень");
//! "Результат" := the results of the condition children with the switch, the path and the form
//! context, when the parameter is ticked and some condition is set (else left as it was).
QUILLON_PARAM_CONTROLLER(TGetBudgetClsParamController,
                         "Платформа.ПараметрыОграничений.ФормыВвода.ПолучитьРезультат");
//! The header filter of "Слой" (a new run for every call).
QUILLON_PARAM_CONTROLLER(TDoBudgetClsParamController,
                         "Платформа.ПараметрыОграничений.ФормыВвода.ФильтроватьЗаголовок");
