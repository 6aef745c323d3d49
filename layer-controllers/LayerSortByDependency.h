// Ordering layers by their dependencies: a master layer before its detail layers, a referenced
// layer before the layers whose reference fields point to it.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"

//! "Платформа.Слои.СортировкаСлоевПоЗависимостям": orders the aliases of "Слои" (or of the field
//! "ИмяПоля" of the data set "Датасет") and answers them in "Слои", the dependency table
//! ("Order", "Alias", "Captions", "Objects", "NumDependencies") in "Список", and with a data set
//! each record's place in its field "Layers_DependencyOrder" (-1: not ordered). Options
//! "ДобавитьВсе", "Рекурсивно", "Обратить".
class TLayerSortByDependencyController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerSortByDependencyController, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kSortLayersByDependency;
  void Perform(const Ref<IParamValues>& params) override;
};
