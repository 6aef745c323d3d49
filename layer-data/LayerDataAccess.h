// Opening a layer's rows: the select of an ordinary layer built from its description (blob joins
// from LayerBlobs, composite long texts, grouping and aggregates), run through the query manager
// of one database and merged into the layer's data set; the check of a layer's stored fields
// against the columns of its table; and the merge that numbers rows without an "ID" of their own.
//
// Every value of a restriction reaches the server as a bound parameter. Select lists, grouping
// fields and aggregates that come from a layer's context name fields of the layer and known
// aggregate functions; anything else is refused.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "layer-model/LayerDescription.h"
#include "platform/events/Controller.h"
#include "platform/events/DocCondition.h"
#include "platform/sql/QueryManager.h"

namespace Ulayerdata {
struct TLayerFieldInfo;
}  // namespace Ulayerdata

//! A select list, grouping list or aggregate that does not name what a layer offers.
class ELayerSelectError : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(ELayerSelectError)
};

//! What a layer asks of its select besides its description.
struct TLayerSelectRequest {
  //! The restriction without the word "where": text with "?" markers and its values.
  TSQLCondition Filter;
  //! Extra joins (the join builder's text) with their values; joins make the select distinct.
  TSQLCondition Joins;
  //! Field name → aggregate function ("sum", "min", "max", "avg", "count").
  std::map<std::string, std::string> Aggregates;
  //! Comma list of layer field names to select instead of the layer's own list.
  std::string Fields;
  //! Comma list of layer field names to group by.
  std::string GroupFields;
  //! A grouped select over every grouping field of the layer (roles 1 and 2).
  bool Grouping = false;
  //! The restriction holds for no row (Uconditions::NeverHolds): the data set opens empty, as an
  //! empty answer leaves it, without a statement to the server.
  bool NoRows = false;

  //! Sets the aggregate of a field (field names compared ignoring case).
  void SetAggregate(const std::string& fieldName, const std::string& function);
  //! The aggregate of a field, empty when none.
  std::string AggregateOf(const std::string& fieldName) const;
};

//! Reads the rows of ordinary layers from one database.
class TLayerDataAccess {
 public:
  //! An access over a query manager (not owned; nil leaves it unconnected).
  explicit TLayerDataAccess(TQueryManager* queryManager = nullptr) : queryManager_(queryManager) {}
  virtual ~TLayerDataAccess() = default;

  //! The query manager of the database.
  TQueryManager* QueryManager() const { return queryManager_; }
  //! Sets the query manager.
  void SetQueryManager(TQueryManager* queryManager) { queryManager_ = queryManager; }

  //! Loads the rows of the layer into DataSet (its own fields); DataSet's SQL ends as the select
  //! template with its macros "@pDistinct", "@pJoins" and "@pFilter".
  void OpenData(const Ref<ILayerDescription>& description, TStaticSet& dataSet,
                const TLayerSelectRequest& request = {});

 protected:
  TQueryManager* queryManager_;

 private:
  //! Fetches the rows of the select straight into the data set when its merge rule only maps
  //! columns to fields and sets whole numbers; answers false, leaving the set untouched, when
  //! the rule needs the merge.
  bool FetchIntoDataSet(const Ref<ILayerDescription>& description,
                        const std::vector<Ulayerdata::TLayerFieldInfo>& fields, TStaticSet& dataSet,
                        const TLayerSelectRequest& request, const std::string& sql,
                        const TSqlParams& params);
  //! Fetches the rows into a set of their own and merges them into the data set by the rule.
  void FetchThroughMerge(const Ref<ILayerDescription>& description,
                         const std::vector<Ulayerdata::TLayerFieldInfo>& fields,
                         TStaticSet& dataSet, const TLayerSelectRequest& request,
                         const std::string& sql, const TSqlParams& params);
};

namespace Ulayerdataaccess {

//! The select template of a layer (macros "@pDistinct", "@pJoins", "@pFilter" left in place).
std::string BuildLayerSelect(const Ref<ILayerDescription>& description,
                             const TLayerSelectRequest& request);
//! The same from the description's fields as read already (an open reads them once).
std::string BuildLayerSelect(const Ref<ILayerDescription>& description,
                             const std::vector<Ulayerdata::TLayerFieldInfo>& fields,
                             const TLayerSelectRequest& request);
//! The merge template of a layer's fields ("Dest=Src;..."); with a result set only the fields
//! whose column it has take part.
std::string BuildLayerGroupTemplate(const Ref<ILayerDescription>& description, bool grouping,
                                    TStaticSet* resultSet, TStaticSet* target = nullptr);
//! The same from the description's fields as read already.
std::string BuildLayerGroupTemplate(const Ref<ILayerDescription>& description,
                                    const std::vector<Ulayerdata::TLayerFieldInfo>& fields,
                                    bool grouping, TStaticSet* resultSet,
                                    TStaticSet* target = nullptr);
//! Marks with bit 2 of FieldFlags every stored field whose column the table lacks (when the
//! metadata cache exists) and, unless silent, warns once per marked field.
void CheckLayerFieldsInDatabase(const Ref<ILayerDescription>& description,
                                TQueryManager& queryManager, bool silent);
//! The table of a layer as it goes into SQL (prefix and layer number removed, identifier
//! checked).
std::string LayerTableName(const Ref<ILayerDescription>& description);
//! Shows a warning through "Платформа.Подсказки.ПоказатьПредупреждение" (logged when no such
//! controller is registered).
void ShowWarning(const std::string& text);
//! The statement text of a condition with every "?" outside quotes replaced by a named macro
//! "@<prefix><n>" bound to its value in `params`.
std::string NameMarkers(const TSQLCondition& condition, const std::string& prefix,
                        TSqlParams& params);
//! Whether an aggregate function is one the select accepts.
bool IsKnownAggregate(const std::string& function);

}  // namespace Ulayerdataaccess

//! The merge that numbers the rows it adds: "ID" gets 1, 2, 3, ... in load order.
class TPumpWithFillID : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TPumpWithFillID, TBaseObject)
  //! "Источник" and "Приемник" (data sets as object references), "Маппинг" (merge spec).
  void Perform(const Ref<IParamValues>& params) override;

 private:
  static bool OnPumpRecord(void* self, TStaticSet& dataSet, TRecordHandle record, int index,
                           int count);
  TField* idField_ = nullptr;
  int32_t counter_ = 0;
};
