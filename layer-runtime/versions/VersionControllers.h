// The controllers of versioned layers: the registered controller that writes the context's data
// version into every row, and the controllers connected to each versioned prototype's events
// (new records, the extended context, the "all versions" view refusing edits and inserts, the
// version's context). The registration procedure also makes the version locker.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

class ILayer;

namespace Uversioncontrollers {
//! Makes the version locker "VersionLocker" and registers the named version controllers.
void RegisterVersionControllers();
//! What RegisterVersionControllers registers.
TRegisteredNames VersionControllersNames();
//! Writes each name=value pair of a comma text into `vars` as a string, replacing a value of the
//! same name.
void CopyContextPairs(const Ref<IVariables>& vars, const std::string& text);
//! The layer in parameter `name`; EInvalidCast when it holds none.
Ref<ILayer> LayerParam(const Ref<IParamValues>& params, const char* name);
}  // namespace Uversioncontrollers

//! "Layer": writes "$Version.ВерсияДанных" into LayerVersion of every row, unless the context has
//! "$Version.НеПроставлятьВерсию".
class TSetVersionController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetVersionController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Версионность.ПроставитьВерсиюВСлоеИзКонтекста";
  void Perform(const Ref<IParamValues>& params) override;
};

class IInterfaceMap;
class ILayer;
class TStaticSet;

//! "Layer", "ConsistAnalizeMode", "SourceLayers", "ControlSource": calculates a layer showing
//! several versions once per assembly of its rows, each against the versions of its own
//! assembly: each group alone in the layer's data set. Afterwards every row is back with the
//! calculated values as pending changes (changed rows modified, new rows inserted); on a failure
//! the rows and the context come back as they were. A layer with pending edits is refused.
class TMultiVersionsCalcController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TMultiVersionsCalcController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Версионность.ВычислитьДанныеСлояДляНесколькихВерсий";
  void Perform(const Ref<IParamValues>& params) override;

  //! One distinct LayerVersion of the rows and the code of its source assembly (0: none).
  struct TVersionRow {
    bool IsNull = false;
    int Version = 0;
    int Assembly = 0;
  };
  //! Groups the rows by assembly and calculates each group.
  void CalculateByAssemblies(const Ref<ILayer>& layer, const Ref<IParamValues>& params);
  //! The assembly of each version; `assemblies` gets each assembly once, in the order met;
  //! `noAssembly` tells whether a version has none.
  void FillAssemblies(const Ref<ILayer>& layer, std::vector<TVersionRow>& versions,
                      std::vector<int>& assemblies, bool& noAssembly);
  //! The filter text of the rows of assembly `code` (0: the versions without one).
  static std::string GroupFilter(const std::vector<TVersionRow>& versions, int code);
  //! The rows of a grouped calculation: each group is calculated alone in the layer's data set
  //! with the pending changes of its rows; the other rows wait aside with theirs.
  class TGroupRun {
   public:
    explicit TGroupRun(const Ref<ILayer>& layer);
    ~TGroupRun();
    //! The layer's data set holds only the rows of `filter` (also deleted ones), with their
    //! pending changes.
    void Load(const std::string& filter);
    //! Ends a group's calculation: an edit left open is stored.
    void Keep();
    //! Every row back as it was before the run, with its pending change and old values.
    void Restore();
    //! Every row in the data set: the calculated groups with their changes and the pending
    //! changes from before.
    void Finish();

   private:
    Ref<TStaticSet> data_;
    Ref<TStaticSet> original_;  // every row as the run found it
    Ref<TStaticSet> parked_;    // the rows of the groups not being calculated
  };
  //! Calculates the rows of assembly `code` (0: none) alone in the layer's data set.
  void CalculateGroup(const Ref<ILayer>& layer, const Ref<IParamValues>& params,
                      const std::vector<TVersionRow>& versions, int code, TGroupRun& run);
  //! Calculates the layer with "$Version.Сборка" = `code` (-1: none); the context comes back
  //! afterwards, also on failure.
  void CalculateForAssembly(const Ref<ILayer>& layer, const Ref<IParamValues>& params, int code);

 protected:
  //! The layer's calculation with the parameters given.
  virtual void CalculateLayer(const Ref<ILayer>& layer, const Ref<ILayer>& controlSource,
                              const Ref<IInterfaceMap>& sourceLayers, bool consistAnalizeMode);
};

//! "НоваяЗапись": the new record takes the context's version (either scheme).
class TInitVersionController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TInitVersionController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "ПолучитьРасширенныйКонтекстСлоя": adds the context of the version's assembly.
class TGetExtendedVersionContext : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetExtendedVersionContext, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "МожноРедактироватьПоле": "Результат" is false while all versions are shown, else true.
class TCanModifyFldForSelectAllVerController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCanModifyFldForSelectAllVerController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "МожноВставить": "ВставкаРазрешена" is false while all versions are shown.
class TCanInsertForSelectAllVerController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCanInsertForSelectAllVerController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "ДобавлениеПараметровВКонтектСлоя": puts the version's context into "$Version.Контекст".
class TGetATContextForVersion : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetATContextForVersion, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};
