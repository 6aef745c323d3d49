// Services the layers manager answers for every layer: the database kind of each database, and
// the applied field types per context with their cache. The manager owns one TAppliedTypesCache
// and drops it on RefreshCache; the database kinds live for the process.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "layer-model/LayerAppliedType.h"
#include "platform/core/Variant.h"

class TQueryManager;
class TStaticSet;
class ILayerFieldsDescription;
class ILayerDescription;

namespace Ulayersmanager {

//! The kind of the database a query manager reaches: 1 when its server takes the empty string
//! for NULL (the Oracle-like dialect), 0 otherwise. Probed once per database (by its name; a
//! manager without a name is its own database) and remembered for the process.
int GetDBType(TQueryManager& queryManager);

}  // namespace Ulayersmanager

//! The applied types loaded for the process and their details per context.
class TAppliedTypesCache {
 public:
  //! Supplies the main query manager (asked when the types are first loaded).
  using TQueryManagerSource = std::function<Ref<TQueryManager>()>;
  //! Supplies the user's context setting (asked for the context "-1").
  using TUserContextSource = std::function<std::string()>;

  //! A cache over the main query manager; the user's context defaults to the settings one.
  explicit TAppliedTypesCache(TQueryManagerSource mainQueryManager,
                              TUserContextSource userContext = nullptr);

  //! The detail of an applied type in a context ("-1": the user's), falling back to the default
  //! context; raises when the type has neither.
  Ref<ILayerAppliedTypeDetail> GetFieldTypeFromCache(int32_t typeID, const std::string& context);
  //! The detail of an applied type in the user's context.
  Ref<ILayerAppliedTypeDetail> GetAppliedType(int32_t typeID);
  //! The identifier of the applied type of an alias; 0 when there is none.
  int32_t GetAppliedTypeIDByName(const std::string& alias);
  //! A property of the applied type's detail in the user's context (ContextAlias, Mask,
  //! FieldSize, RegExp, FieldType, Context); Null for any other name.
  Variant GetAppliedTypeProperty(int32_t typeID, const std::string& propertyName);
  //! The mask of the applied type of an alias (exact spelling) in a context ("-1": the user's),
  //! read fresh from the database; "" for an empty or unknown alias or a type without a detail.
  std::string GetMaskForApplyedType(const std::string& typeAlias, const std::string& context);
  //! Replaces applied type 21 of the positioned field by the detail of its type in a context.
  void ChangeAppliedTypesInDescriptor(ILayerFieldsDescription& field, const std::string& layerName,
                                      const std::string& context);
  //! Replaces every applied-type field of a description in a context.
  void ApplyAppliedTypes(ILayerDescription& description, const std::string& context);
  //! Puts the applied-type fields of a description back to type 21 with the mask and size of a
  //! fresh load of layer `layerID`; the rows as they were are merged into `saved` (made on first
  //! use) when it is given. Answers the number of such fields.
  int ResetAppliedTypes(ILayerDescription& description, int32_t layerID,
                        Ref<TStaticSet>* saved = nullptr);
  //! How many times a detail was asked of the applied types (cache misses), for diagnostics.
  int DetailLookups() const { return detailLookups_; }
  //! Drops the loaded types and every cached detail.
  void Clear();

 private:
  //! The loaded set of every type (loaded on first use).
  TLayerAppliedType& Types();
  //! The detail of a context for one type, cached also when there is none.
  Ref<ILayerAppliedTypeDetail> FindAppliedTypeDetail(TLayerAppliedType& type,
                                                     const std::string& context);

  TQueryManagerSource mainQueryManager_;
  TUserContextSource userContext_;
  Ref<TLayerAppliedType> types_;
  std::map<std::string, Ref<ILayerAppliedTypeDetail>> details_;  // key: context "|" alias
  int detailLookups_ = 0;
};
