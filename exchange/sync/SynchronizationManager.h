// The export and import engine of layer records as exchange documents. Everything that varies
// between uses (which fields go out, how a reference is written, what the root is called, where a
// missing component comes from, what a parameter's value is) is asked of controllers connected
// to its named events; the layers an import touches are kept in its layer cache.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "exchange/sync/SyncKeyIndex.h"
#include "exchange/sync/SyncLayerCache.h"
#include "exchange/sync/SynchronizationItf.h"
#include "platform/core/ObjectFactory.h"
#include "workflow/StateInterfaces.h"

class TParamValues;
class TField;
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
  //! Imports the exchange document "ХМЛДокумент": records matched by natural key are updated,
  //! others inserted, details matched, references resolved; then every touched layer is saved in
  //! one unit of work, or nothing is (see exchange/sync/SyncImport.cpp).
  void Import(const Ref<IParamValues>& params) override;
  //! Exports the records of "Слой" as exchange documents handed to "ЭкспортХМЛДокумента"; fires
  //! "ПослеЭкспорта" at the end, also after a failure.
  void Export(const Ref<IParamValues>& params) override;
  Variant GetParameter(const std::string& name) override;
  Variant GetParameterDef(const std::string& name, const Variant& defaultValue) override;
  void OpenLayer(const std::string& alias, const Ref<IVariables>& params,
                 Ref<ILayer>& layer) override;

  //! What an import did to one layer it touched.
  struct TImportCounts {
    std::string Alias;
    int Inserted = 0;
    int Modified = 0;
    int Deleted = 0;
  };
  //! Imports every document of a documents file (or the one document a file holds) as Import
  //! does, without saving in between; then saves every layer touched, in first-touch order
  //! across documents, in one unit of work (unless "СохранятьВБазуДанных" is false). Reads the
  //! file a document at a time; `progress` hears the bytes read and the file's size. Answers the
  //! pending changes per touched layer, counted before the save.
  std::vector<TImportCounts> ImportDocuments(
      const std::string& path, const Ref<IParamValues>& params,
      const std::function<void(uint64_t done, uint64_t total)>& progress = {});
  //! The pending changes of the layers the last import touched (its commit list), counted now.
  std::vector<TImportCounts> PendingCounts() const;
  //! The layers the last import touched, in first-touch order.
  const std::vector<Ref<ILayer>>& CommitList() const { return commitList_; }
  //! What the last import did otherwise than its documents say, a line per document: the states
  //! of documents it did not take (exchange/sync/SyncImportStates.cpp).
  const std::vector<std::string>& ImportNotes() const { return importNotes_; }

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
  //! The context the first cache entry of `layer` is kept under (nil: not cached).
  Ref<IVariables> CachedContextOf(const Ref<ILayer>& layer) const {
    return openedLayers_.ContextOf(layer);
  }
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

  // The import's steps (exchange/sync/SyncImport.cpp).
  //! Reads the import's parameters and fires "Трансформация"; answers the document to import.
  Ref<TXmlDocument> PrepareImport(const Ref<IParamValues>& params);
  Ref<ILayer> ImportDocument(const Ref<TXmlDocument>& document, bool allowDuplicates);
  void ImportContainer(const TXmlElement& container, const Ref<ILayer>& layer, int pass, int depth);
  void ImportRecord(const TXmlElement& element, const Ref<ILayer>& layer, int pass);
  Ref<ILayer> OpenLayerForImport(const std::string& alias, const TXmlElement& element);
  void PrepareDescriptionsImport(const Ref<ILayer>& layer, const TXmlElement& root);
  void PrepareHeaderLayer(const Ref<ILayer>& header, TXmlElement& root);
  //! Saves the layers of the commit list in one unit of work (see the file).
  void SaveImported();
  //! An error of a pass with the import stack; the stack is emptied.
  [[noreturn]] void RaiseWithStack(const std::exception& error, const char* method);
  //! The index of a layer's records by natural key, made on first use.
  Usynckeyindex::TNaturalKeyIndex& KeyIndexOf(const Ref<ILayer>& layer);
  //! Forgets every index and numbered record (after a save or when the cache empties).
  void DropImportIndexes();
  //! Makes the record numbered `counter` in pass 0 current; false when there is none.
  bool GotoNumberedRecord(const Ref<ILayer>& layer, int counter);

  // Documents' states (exchange/sync/SyncImportStates.cpp).
  //! Forgets the scheme bindings, the login's standing and the notes of an earlier import.
  void ForgetImportStates();
  //! The scheme this database binds to the layer `alias` (its name into `scheme`), or nil.
  Ref<IStateWorkflow> ImportSchemeOf(const std::string& alias, std::string& scheme);
  //! Whether the import's connection is an administrator's, asked once per import.
  bool ImportsAsAdministrator();
  //! Judges the state `element` gives the current record of `layer` (being inserted when
  //! `inserted`; `key` its natural key) before the fields are read; true when the state field is
  //! not to be read from the element.
  bool JudgeImportedState(const TXmlElement& element, const Ref<ILayer>& layer, TField& state,
                          bool inserted, const std::string& key);

  // Details (exchange/sync/SyncImportDetails.cpp).
  void ImportDetail(const TXmlElement& owner, const Ref<ILayer>& layer, int pass,
                    const std::string& name);
  void ImportDetailRows(const TXmlElement& detailElement, const Ref<ILayer>& detail, int pass);
  bool IsNewDetailRow(const Ref<ILayer>& detail, const TXmlElement& element,
                      const std::string& key);
  void PrepareDetailContext(const Ref<ILayer>& owner, const Ref<ILayer>& detail,
                            const std::string& name);
  void NotifyDetailNewRecordListeners(const Ref<ILayer>& detail);

  // References (exchange/sync/SyncReferences.cpp).
  bool ResolveReference(const TXmlElement& element, const Ref<ILayer>& layer,
                        const std::string& name);
  bool FindInCachedLayer(const Ref<ILayer>& target, const std::string& key,
                         const std::vector<Usynckeyindex::TReferencePart>& parts,
                         const TXmlElement& element, std::string& context, TRecordBuffer& found);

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
  // The import's own: the indexes of the cached layers' records by natural key, the records
  // numbered in pass 0 of the document being imported, and how deep the import nests documents.
  std::map<const ILayer*, std::pair<Ref<ILayer>, std::unique_ptr<Usynckeyindex::TNaturalKeyIndex>>>
      keyIndexes_;
  std::unordered_map<int, std::pair<const ILayer*, TRecordBuffer>> numberedRecords_;
  std::string sourceName_;         // the file being imported, for error texts
  int failedLine_ = 0;             // the line of the innermost element that failed
  int counterHigh_ = 1;            // above every record number given so far
  bool duplicateHeaders_ = false;  // every top-level "Объект" of the document is a new record
  // Documents' states: the scheme bindings read once per import (folded alias -> scheme), the
  // schemes met, whether the login is an administrator, and the notes for the importing user.
  bool schemesRead_ = false;
  std::map<std::string, std::string> schemeBindings_;
  std::map<std::string, Ref<IStateWorkflow>> workflows_;
  std::optional<bool> administrator_;
  std::vector<std::string> importNotes_;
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
