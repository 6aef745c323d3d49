// The export and import engine of layer records as exchange documents. Everything that varies
// between uses (which fields go out, how a reference is written, what the root is called, where a
// missing component comes from, what a parameter's value is) is asked of controllers connected
// to its named events; the layers an import touches are kept in its layer cache.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "exchange/sync/SyncLayerCache.h"
#include "exchange/sync/SynchronizationItf.h"
#include "platform/core/ObjectFactory.h"

class TParamValues;
namespace Uexchangedocument {
class TObjectWriter;
}

class TSynchronizationManager : public TEventedObject, public virtual ISynchronizationManager {
 public:
  QUILLON_CLASS(TSynchronizationManager, TEventedObject)
  //! A manager whose layers opened for import drop the Required flag of their fields when
  //! `clearRequired` is set.
  explicit TSynchronizationManager(bool clearRequired = true);
  ~TSynchronizationManager() override;

  // ISynchronizationManager
  void FireSyncEvent(const std::string& eventName, const Ref<IParamValues>& params) override;
  std::string GetNaturalKey(const Ref<ILayer>& layer) override;
  std::string CalcElementNaturalKey(const TXmlElement& element, const Ref<ILayer>& layer) override;
  //! Not built yet: raises "не реализовано".
  void Import(const Ref<IParamValues>& params) override;
  //! Exports the records of "Слой" as exchange documents handed to "ЭкспортХМЛДокумента"; fires
  //! "ПослеЭкспорта" at the end, also after a failure.
  void Export(const Ref<IParamValues>& params) override;
  Variant GetParameter(const std::string& name) override;
  Variant GetParameterDef(const std::string& name, const Variant& defaultValue) override;
  void OpenLayer(const std::string& alias, const Ref<IVariables>& params,
                 Ref<ILayer>& layer) override;

  //! A new manager with clear-required set; nothing of this one is copied.
  Ref<IObject> Clone() override;
  const TPropertyTable* GetPropertyTable() const override;

  //! Puts an open layer into the cache under its context (nil: nothing happens): the layers an
  //! import opens itself, and the details the cached layers open.
  void RegisterLayerInCache(const Ref<ILayer>& layer, const Ref<IVariables>& params);
  //! Releases every cached layer.
  void ClearLayerCache();
  //! Number of cached layers.
  size_t CachedLayerCount() const { return openedLayers_.Size(); }
  //! The cached layers.
  std::vector<Ref<ILayer>> CachedLayers() const { return openedLayers_.Layers(); }
  //! Forgets every cached parameter answer (the end of every export).
  void ClearParameters();
  //! The cached parameter answers.
  Ref<IParamValues> Parameters() const;
  //! The cached answers as text: a "name=value" line each, ending in CR LF.
  std::string SavedParameters() const;

  bool ClearRequired() const { return clearRequired_; }
  bool NaturalKeyControlOff() const { return naturalKeyControlOff_; }
  void SetNaturalKeyControlOff(bool off) { naturalKeyControlOff_ = off; }
  bool MatchByNaturalKey() const { return matchByNaturalKey_; }
  //! The entity manager handed to every layer the manager opens.
  const Ref<IInterface>& EntityManager() const { return entityManager_; }

 protected:
  //! Every event of the manager gets a direct controller delegate with option 1.
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;

 private:
  // The export's steps (exchange/sync/SyncExport.cpp).
  Ref<TXmlDocument> NewExportDocument(const Ref<ILayer>& layer);
  void ExportLayerRecords(const Ref<ILayer>& layer, bool oneDocument);
  Ref<ILayer> DetermineHeaderLayer(const Ref<ILayer>& layer);
  void ExportRecord(TXmlElement& element, const Ref<ILayer>& layer);
  void ExportField(Uexchangedocument::TObjectWriter& writer, const Ref<ILayer>& layer,
                   int32_t enumID, const std::string& name);
  void ExportPropertyRecords(TXmlElement& container, const Ref<ILayer>& properties);

 protected:
  // The state of an export and an import, in declaration order; the export and import work
  // reads and writes it.
  std::unordered_set<std::string> exportedKeys_;  // alias ";" natural key, per export
  bool deepExport_ = false;
  std::string errorLog_;
  Ref<IInterface> enumStore_;
  Usynclayercache::TSyncLayerCache openedLayers_;
  std::vector<Ref<ILayer>> commitList_;  // layers touched by an import, in first-touch order
  Ref<TParamValues> parameters_;
  std::vector<std::string> importStack_;
  bool stopOnError_ = false;
  bool clearRequired_ = true;
  Ref<IInterface> entityManager_;
  bool allowDuplicateRecords_ = false;
  bool excludeNonCopyable_ = false;
  bool excludeReadOnly_ = false;
  bool naturalKeyControlOff_ = false;
  bool startedFromInterface_ = false;
  int documentVersion_ = 0;
  int recordCounter_ = 1;
  bool matchByNaturalKey_ = false;
};

namespace Usynchronization {
//! Registers a manager (clear-required set) as the prototype "Платформа.Синхронизация.
//! МенеджерСинхронизации": every request of the name gets a new manager of its own.
void RegisterSynchronizationManager();
//! What RegisterSynchronizationManager registers.
TRegisteredNames SynchronizationManagerNames();
//! Connects the manager's default handlers: the natural key, the field list, references by
//! natural key, components from disk and parameters through the folder dialog. Each named
//! controller is made through the controller registry now; an unknown name fails with the
//! registry's error.
void ConnectDefaultSyncHandlers(const Ref<ISynchronizationManager>& manager);
}  // namespace Usynchronization
