// The modify query of a computed row and the processor that writes it back into its source
// layer. A layer computed from other layers saves through the same query machinery as a stored
// layer, but its modify queries must not reach the database: the processor turns each into an
// edit of the in-memory rows of the source layer, found by key (a new key appends a row, a row
// whose copied values all became empty is deleted).
#pragma once

#include <string>
#include <vector>

#include "layer-data/UpdateQueries.h"
#include "platform/core/Collections.h"
#include "platform/events/LayerInterfaces.h"

//! A modify query that also carries the key parameters of its source layer and a parameter set
//! in which the processor keeps what it prepared.
class ILayerModifyQuery : public virtual IModifyRecordQuery {
 public:
  QUILLON_INTERFACE_ID("{B4E1C9A2-58D3-4F7B-9E06-2A8C7D1F3B45}");
  //! Name of a key field of the source layer → a value object (a query parameter or a value).
  virtual Ref<IInterfaceMap> GetKeyParams() = 0;
  //! The query's parameter set (nil until given).
  virtual Ref<IParamValues> GetParams() = 0;
  virtual void SetParams(const Ref<IParamValues>& params) = 0;
};

//! A modify query whose table name is the alias of the source layer.
class TLayerModifyQuery : public TModifyRecordQuery, public virtual ILayerModifyQuery {
 public:
  QUILLON_CLASS(TLayerModifyQuery, TModifyRecordQuery)
  explicit TLayerModifyQuery(std::string tableName = {})
      : TModifyRecordQuery(std::move(tableName)) {}
  Ref<IInterfaceMap> GetKeyParams() override { return keyParams_; }
  Ref<IParamValues> GetParams() override { return params_; }
  void SetParams(const Ref<IParamValues>& params) override { params_ = params; }

 private:
  Ref<TInterfaceMap> keyParams_ = MakeRef<TInterfaceMap>();
  Ref<IParamValues> params_;
};

//! A field of the source layer's data set and the value object written into it.
class TSectorToValueMapping : public TBaseObject {
 public:
  QUILLON_CLASS(TSectorToValueMapping, TBaseObject)
  TSectorToValueMapping(Ref<TField> field, Ref<IInterface> value)
      : field_(std::move(field)), value_(std::move(value)) {}
  TField& Field() const { return *field_; }
  const Ref<IInterface>& Value() const { return value_; }

 private:
  Ref<TField> field_;
  Ref<IInterface> value_;
};

//! Writes a modify query of a computed row back into the rows of its source layer.
class TCalcLayerToSourceQueryProcessor : public TBaseObject, public virtual IUpdateQueryProcessor {
 public:
  QUILLON_CLASS(TCalcLayerToSourceQueryProcessor, TBaseObject)
  //! Whether a record whose copied values are all empty deletes its source rows (else clears
  //! them).
  bool DeleteWhenEmpty = true;
  //! Fields of the source rows that keep an emptied row: a row that still holds a value in one of
  //! them has its copied values cleared instead of being deleted.
  std::vector<std::string> KeepWhileFilled;

  //! The source layer and the key and copied mappings, kept in the query's parameter set under
  //! "Слой", "КлючевыеПоля" and "КопируемыеПоля" (made once: a query run for many records
  //! prepares once; a "Слой" the caller put there is used as it is).
  virtual void PrepareWriteBack(const Ref<IUpdateQuery>& query, Ref<IList>& keyMappings,
                                Ref<ILayer>& source, Ref<IList>& copyMappings);
  //! Inserts, updates or deletes the source rows of the record's key; answers whether the
  //! number of rows met what the query expects. Raises EIllegalArgumentException for a query
  //! without ILayerModifyQuery, changing nothing.
  virtual bool ProcessQuery(const Ref<IUpdateQuery>& query, const Variant& recordIndex);
  bool Execute(const Ref<IUpdateQuery>& query, const Variant& data, const Variant&) override {
    return ProcessQuery(query, data);
  }
};
