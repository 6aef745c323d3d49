// The data-forming steps that regroup a layer's own rows through the data set's merge: the
// generalized codes of classifier levels and the grouping of rows by their key fields.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"

//! "Платформа.Слои.ФормированиеДанных.ВычислитьОбобщенныеКодыКлассификаторов": the rows of
//! "Layer" are merged back into it with every classifier-level field ("<field>.Уровень<nn>")
//! computed by its level formula. Raises "TLayerCalcClsLevelController.Perform: в Layer.Data
//! требуется TStaticSet" without an in-memory data set. The fields description's filter is put
//! back, and on a failed merge so are the layer's rows.
class TLayerCalcClsLevelController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerCalcClsLevelController, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = Ucontrollernames::kComputeGeneralizedCodes;
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.СгруппироватьПоКлючам": the rows of "Слой" merged by "СтрокаГруппировки"
//! (by default the key fields and grouping template of its description); "Удалять" (default
//! true) clears the rows before the merge, false merges into them. Raises
//! "TLayerInnerGroupDataController.Perform: в Layer.Data требуется TStaticSet" without an
//! in-memory data set; on a failed merge the layer's rows are put back.
class TLayerInnerGroupDataController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerInnerGroupDataController, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.Слои.СгруппироватьПоКлючам";
  void Perform(const Ref<IParamValues>& params) override;
};
