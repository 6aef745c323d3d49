// What pipelines, scripts and the host ask about the calculation of computed layers: the aliases
// a layer depends on, the source layers of its current calculation and its calculation
// operations; and the reset of the cached metadata of the layers manager and its facade.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

//! "Платформа.Слои.ПолучитьАлиасыСлоевИсточников": "Результат" is the comma text of the aliases
//! the layer of "АлиасСлоя" depends on, each once in the order first met: the layers its
//! reference fields name, the layers its "LayerData" fields read ("@" + alias + ":" + field),
//! then the source layers of its solve info.
class TGetDependenciesForLayer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetDependenciesForLayer, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ПолучитьАлиасыСлоевИсточников";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ПолучитьДанныеИсточников": "Источники" is the map of source layers by name
//! of the solve context of "Слой" (nil when it was never calculated).
class TGetLayerCalcSources : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetLayerCalcSources, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ПолучитьДанныеИсточников";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ПолучитьАлгоритмВычисленияСлоя": "Алгоритм" is a data-set automation object
//! over the calculation operations of "Слой" (a copy taken now, which lives with the object).
class TGetLayerCalcSolveInfo : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetLayerCalcSolveInfo, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ПолучитьАлгоритмВычисленияСлоя";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.СброситьКэш": resets the caches of the layers manager (a failure of that is
//! ignored) and of the layers-manager facade of the host project (a failure of that raises).
class TLayerManagerCacheThrowDownController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerManagerCacheThrowDownController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.СброситьКэш";
  void Perform(const Ref<IParamValues>& params) override;
};
