// The save-query builders of a layer: controllers connected to a layer's events
// "ФормированиеЗапросовНаВставку", "ФормированиеЗапросовНаИзменение" and
// "ФормированиеЗапросовНаУдаление" that put update queries into the event's collection
// "Запросы" (the main query as "Основной"). The queries read every record value through
// parameters bound to the layer's data set, so they are built once and run for every record of
// the change log.
//
// The builders reach the layer through ILayerSaveTarget: the layer object offers it, or the
// layers manager installs a resolver that answers it for a layer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "layer-data/UpdateQueries.h"
#include "layer-model/LayerDescription.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/events/LayerInterfaces.h"

//! What the save-query builders need of a layer.
class ILayerSaveTarget : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{E4A7C2D8-5B19-4F60-9A3E-2C8D1F7B0A21}");
  //! The layer's description.
  virtual Ref<ILayerDescription> GetSaveDescription() = 0;
  //! The layer's rows.
  virtual Ref<TStaticSet> GetSaveData() = 0;
  //! The query manager of the layer's database.
  virtual TQueryManager* GetSaveQueryManager() = 0;
  //! The layer's dummy-delete switch.
  virtual bool GetDummyDelete() = 0;
};

//! A save target over its parts (the layer object, or tests, give them).
class TLayerSaveTarget : public TInterfacedObject, public virtual ILayerSaveTarget {
 public:
  TLayerSaveTarget(Ref<ILayerDescription> description, Ref<TStaticSet> data,
                   TQueryManager* queryManager, bool dummyDelete = false)
      : description_(std::move(description)),
        data_(std::move(data)),
        queryManager_(queryManager),
        dummyDelete_(dummyDelete) {}
  Ref<ILayerDescription> GetSaveDescription() override { return description_; }
  Ref<TStaticSet> GetSaveData() override { return data_; }
  TQueryManager* GetSaveQueryManager() override { return queryManager_.get(); }
  bool GetDummyDelete() override { return dummyDelete_; }
  //! Changes the dummy-delete switch.
  void SetDummyDelete(bool value) { dummyDelete_ = value; }

 private:
  Ref<ILayerDescription> description_;
  Ref<TStaticSet> data_;
  Ref<TQueryManager> queryManager_;
  bool dummyDelete_;
};

namespace Ulayersave {

//! Answers the save target of a layer object (installed by the layers manager).
using TSaveTargetResolver = std::function<Ref<ILayerSaveTarget>(const Ref<IInterface>& layer)>;
//! Installs the resolver (nil: only objects that offer ILayerSaveTarget themselves serve).
void SetSaveTargetResolver(TSaveTargetResolver resolver);
//! The save target of the "Слой" parameter; raises when the layer offers none.
Ref<ILayerSaveTarget> SaveTargetOf(const Ref<IInterface>& layer);

//! Column = the record's value of a field (kind 0 new values, 1 old values).
Ref<IDocCondition> EqualsFieldCondition(TStaticSet& dataSet, const std::string& fieldName,
                                        const std::string& column, int paramKind);
//! Column = a value (bound).
Ref<IDocCondition> EqualsValueCondition(const std::string& column, const Variant& value);
//! B without A, A without B, else A and B.
Ref<IDocCondition> AndConditions(const Ref<IDocCondition>& a, const Ref<IDocCondition>& b);
//! Whether the row versions of the layer are checked when its records are written.
bool RowVersionControlApplies(const Ref<ILayerSaveTarget>& layer);
//! Whether the records of a layer whose rows carry no version (the workplace reads none) are
//! checked by the values they read instead.
bool ReadValuesControlApplies(const Ref<ILayerSaveTarget>& layer);
//! The guard that makes a record statement write only the row the record read: its row version,
//! else (ReadValuesControlApplies) the read values of the columns the main statements write.
Ref<TRowVersionGuard> RowVersionGuard(const Ref<ILayerSaveTarget>& layer);
//! Whether a field is written by the main insert and modify queries.
bool IsStoredField(int role, bool saveIntoDB, const std::string& dbName, int fieldType,
                   int fieldFlags);
//! The stale-data message for a layer name.
std::string StaleDataMessage(const std::string& layerName);

//! Modify queries that set system fields of many records, in batches of at most 1024 IDs.
std::vector<Ref<IModifyRecordQuery>> GenerateModifySystemFieldsQuery(
    const Ref<ILayerSaveTarget>& layer, const std::vector<std::string>& params,
    const Ref<IParamValues>& values, const std::string& rVersions, const std::string& ids);

//! Hooks the referential-integrity checks of the layers that refer to a layer to its main modify
//! (`isDelete` false) or delete query; answers whether any check was hooked. `layerObject` is
//! the "Слой" of the builder.
using TReferenceCheckHook =
    std::function<bool(const Ref<ILayerSaveTarget>& layer, const Ref<IInterface>& layerObject,
                       const Ref<IUpdateQuery>& query, bool isDelete)>;
//! Installs the hook (the layer runtime does, at start-up); nil: no check is hooked.
void SetReferenceCheckHook(TReferenceCheckHook hook);
//! Hooks to a main insert (`isInsert`) or modify query of a layer whose reference fields refer
//! to other layers what makes its new references wait for a referenced layer's check that is
//! running meanwhile; answers whether anything was hooked.
//! `layerObject` is the "Слой" of the builder.
using TReferringGuardHook =
    std::function<bool(const Ref<ILayerSaveTarget>& layer, const Ref<IInterface>& layerObject,
                       const Ref<IUpdateQuery>& query, bool isInsert)>;
//! Installs that hook (the layer runtime does, at start-up); nil: nothing is hooked.
void SetReferringGuardHook(TReferringGuardHook hook);
//! Whether the referential integrity of saves is controlled (the system property
//! "Платформа.ОтключитьКонтрольСсылочнойЦелостности" is empty).
bool ReferenceControlApplies();

//! Connects new save-query builders to a layer prototype's events "ФормированиеЗапросовНаВставку",
//! "ФормированиеЗапросовНаИзменение" and "ФормированиеЗапросовНаУдаление" (nothing for a read-only
//! layer), and to a layer of its own table the natural-key step of its calculation pipeline. A
//! layer of a layer-data table also gets the query that carries its document system fields to
//! its details. The builders of natural keys are connected by their own unit.
//! Tells the data set of a layer whose saves read "RVersion" back into every record they change
//! that its records are all to be given one, so a record read with none (a row never changed
//! since it was inserted) gets room for it and the save's write moves no record's values into a
//! block of their own (184 bytes a record more at the peak of a save of such rows).
void ExpectRowVersions(const Ref<ILayerDescription>& description, TStaticSet& dataSet);

void ConnectLayerSaveQueryControllers(const Ref<IConnectionPoints>& layer,
                                      const Ref<ILayerDescription>& description);

}  // namespace Ulayersave

//! Base of the builders: checks "Слой" and "Запросы" and hands the target to Build.
class TLayerSaveQueryBuilder : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerSaveQueryBuilder, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;

 protected:
  //! Adds or extends the queries of the collection.
  virtual void Build(const Ref<ILayerSaveTarget>& layer, const Ref<IParamValues>& queries) = 0;
  //! The "Слой" object of the Perform that runs Build (nil outside it).
  const Ref<IInterface>& LayerObject() const { return layerObject_; }

 private:
  Ref<IInterface> layerObject_;
};

//! The main insert query "Основной" with the natural-key uniqueness check.
class TCreateInsertQueryForLayer : public TLayerSaveQueryBuilder {
 public:
  QUILLON_CLASS(TCreateInsertQueryForLayer, TLayerSaveQueryBuilder)

 protected:
  void Build(const Ref<ILayerSaveTarget>& layer, const Ref<IParamValues>& queries) override;
};

//! The main modify query "Основной" with the natural-key uniqueness check and its row-version
//! check.
class TCreateModifyQueryForLayer : public TLayerSaveQueryBuilder {
 public:
  QUILLON_CLASS(TCreateModifyQueryForLayer, TLayerSaveQueryBuilder)

 protected:
  void Build(const Ref<ILayerSaveTarget>& layer, const Ref<IParamValues>& queries) override;
};

//! The main delete query "Основной" with its row-version check.
class TCreateDeleteQueryForLayer : public TLayerSaveQueryBuilder {
 public:
  QUILLON_CLASS(TCreateDeleteQueryForLayer, TLayerSaveQueryBuilder)

 protected:
  void Build(const Ref<ILayerSaveTarget>& layer, const Ref<IParamValues>& queries) override;
};

//! Turns the delete of a record with a "FUID" into setting "IsDeleted" to 1.
class TModifyDeleteQueryForDummyDelete : public TLayerSaveQueryBuilder {
 public:
  QUILLON_CLASS(TModifyDeleteQueryForDummyDelete, TLayerSaveQueryBuilder)

 protected:
  void Build(const Ref<ILayerSaveTarget>& layer, const Ref<IParamValues>& queries) override;
};

//! The rows of LayerBlobs of a record: inserts, updates, deletes.
class TCreateBlobQueries : public TLayerSaveQueryBuilder {
 public:
  QUILLON_CLASS(TCreateBlobQueries, TLayerSaveQueryBuilder)

 protected:
  void Build(const Ref<ILayerSaveTarget>& layer, const Ref<IParamValues>& queries) override;
};

//! Whether a blob query runs for a record: mode 1 update and 2 insert when the value is set,
//! 3 delete when it is null.
class TProcessBlobQueryCondition : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TProcessBlobQueryCondition, TBaseObject)
  TProcessBlobQueryCondition(TSector* sector, int mode) : sector_(sector), mode_(mode) {}
  void Perform(const Ref<IParamValues>& params) override;

 private:
  TSector* sector_;
  int mode_;
};

//! Long texts written over several columns, one chunk per column; a text longer than the
//! columns hold is refused, never cut.
class TModifyQueryForLongStrings : public TLayerSaveQueryBuilder {
 public:
  QUILLON_CLASS(TModifyQueryForLongStrings, TLayerSaveQueryBuilder)

 protected:
  void Build(const Ref<ILayerSaveTarget>& layer, const Ref<IParamValues>& queries) override;
};

//! Chunk i of a long text: the characters from i × size on, at most size of them. The chunk
//! of the last column also makes sure the text ends within it.
class TLongStringSectorQueryParam : public TSectorQueryParam {
 public:
  QUILLON_CLASS(TLongStringSectorQueryParam, TSectorQueryParam)
  //! `capacity` (characters all the columns hold) is given to the last chunk, 0 to the others;
  //! `owner` names the layer in the refusal.
  TLongStringSectorQueryParam(TStaticSet& dataSet, const std::string& fieldName, int index,
                              int size, int capacity = 0, std::string owner = {});
  Variant GetValue(TRecordBuffer record) override;
  std::string GetValueText(TRecordBuffer record) override;

 private:
  int index_;
  int size_;
  int capacity_;
  std::string owner_;
};

//! Re-reads saved system columns of the record after the write: the main insert or modify
//! statement of the layer's table hands them back itself (its returning clause, on Firebird);
//! otherwise a separate select runs after the record's statements.
class TCreateUpdateAfterModifyQuery : public TLayerSaveQueryBuilder {
 public:
  QUILLON_CLASS(TCreateUpdateAfterModifyQuery, TLayerSaveQueryBuilder)
  //! The comma list of fields to re-read.
  explicit TCreateUpdateAfterModifyQuery(std::string fields = {}) : fields_(std::move(fields)) {}

 protected:
  void Build(const Ref<ILayerSaveTarget>& layer, const Ref<IParamValues>& queries) override;

 private:
  std::string fields_;
};

//! The processor that re-reads listed columns of the record into the data set.
class TUpdateAfterModifyProcessor : public TBaseObject, public virtual IUpdateQueryProcessor {
 public:
  QUILLON_CLASS(TUpdateAfterModifyProcessor, TBaseObject)
  //! Raises EIllegalArgumentException("QM = nil") for a nil query manager.
  TUpdateAfterModifyProcessor(TQueryManager* queryManager, TStaticSet& dataSet,
                              std::vector<std::string> fields);
  bool Execute(const Ref<IUpdateQuery>& query, const Variant& data,
               const Variant& oldData) override;

 private:
  Ref<TQueryManager> queryManager_;
  TSector* id_;
  std::vector<std::pair<std::string, TSector*>> map_;
};

//! Checks before a cascade change that every listed record still has its row version, 128
//! records per counting statement.
class TRunCheckRVersionMultipleQuery : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRunCheckRVersionMultipleQuery, TBaseObject)
  //! Raises when the two comma lists differ in length.
  TRunCheckRVersionMultipleQuery(const Ref<ITableRecordUpdateQuery>& modifyQuery,
                                 const std::string& rVersions, const std::string& ids,
                                 const std::string& layerAlias, const std::string& layerName,
                                 TQueryManager* queryManager);
  void Perform(const Ref<IParamValues>& params) override;
  //! Records per statement.
  static constexpr size_t kBatch = 128;

 private:
  Ref<TModifyRecordQuery> countQuery_;
  std::string layerName_;
  std::vector<std::string> ids_, rVersions_;
};

//! Checks, before a layer inserts a record, that the current record of every header layer above
//! it still has the row version the header read: a detail row is never written under a header
//! that another user changed or deleted meanwhile.
class TRunCheckRVersionQueryForCaptions : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRunCheckRVersionQueryForCaptions, TBaseObject)
  //! Over the stub of the inserting layer (it does not keep the layer alive).
  explicit TRunCheckRVersionQueryForCaptions(Ref<ILayerStub> stub) : stub_(std::move(stub)) {}
  //! Raises the stale-data message naming the first header that changed.
  void Perform(const Ref<IParamValues>& params) override;

 private:
  Ref<ILayerStub> stub_;
};
