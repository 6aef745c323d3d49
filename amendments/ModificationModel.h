// The amendment register as the rest of the system reads it. An amendment to budget data is kept
// as extra rows in the same layer-data table as the rows it changes ("UpdateGroupIndex": the
// operation; "UpdateStatus": 1 changed copy, 2 inserted, 3 deletion mark); operations belong to
// requests, requests to amendments, and these are rows of three system layers. The routines
// here open those layers and the amendment rows of a layer, sending identifier lists to the
// database in bounded "in" batches; three controllers hand the results to scripts by name.
#pragma once

#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

class TStaticSet;

namespace Umodificationmodel {
//! The amendments of bills.
inline constexpr const char* kAmendmentsAlias = "РеестрПоправок.ПоправкиКЗакону.Поправки";
//! The requests of amendments.
inline constexpr const char* kRequestsAlias = "РеестрПоправок.ПоправкиКЗакону.Заявки";
//! The operations of requests.
inline constexpr const char* kOperationsAlias = "РеестрПоправок.ПоправкиКЗакону.Операции";
//! How many request or operation identifiers go into one "in" list.
inline constexpr size_t kRegisterBatch = 256;
//! How many operation identifiers go into one "in" list of amendment rows.
inline constexpr size_t kUpdateGroupBatch = 512;

//! The restriction variables `name` of a controller's parameters: a variable set, or a parameter
//! set (what a script's variables object arrives as) read into one; nil when not given.
Ref<IVariables> RestrictionsParam(const Ref<IParamValues>& params, const std::string& name);
//! Whether the layer of `layerID` holds amendment rows: a computed layer ("CalcData") always
//! may; a layer of layer data when a row of it has an "UpdateGroupIndex"; any other layer not.
//! Never raises: a failure (the error is logged, naming the layer) reads as false.
bool LayerHasModifications(int layerID);
//! The requests, read without version restrictions: "$Layer.ИД" of `restrictions` (comma text)
//! chooses them in batches; every other variable of `restrictions` restricts them too. The
//! caller owns the answered layer.
Ref<ILayer> OpenRequests(const Ref<IVariables>& restrictions);
//! The row of one amendment (raises when there is none). Its detail "Заявки" holds its requests,
//! and the amendment is their caption layer (its "ИмяПоправки" names the amendment) while the
//! caller holds the answered layer: a detail does not keep its header alive.
Ref<ILayer> OpenAmendment(int amendment);
//! The operations of the requests: those of "$Layer.Заявка_ИД" of `restrictions` when it holds
//! it, else of every row of `requests`; empty and open without any request.
Ref<ILayer> OpenOperationsOfRequests(const Ref<ILayer>& requests,
                                     const Ref<IVariables>& restrictions);
//! The rows of the layer `alias` that belong to the operations of `groupIDs` (comma text),
//! restricted further by `restrictions` (whose own values of the operation variables win).
Ref<ILayer> OpenLayerByUpdateGroups(const std::string& alias, const std::string& groupIDs,
                                    const Ref<IVariables>& restrictions);
//! The register rows behind the amendment rows of `data`: the operations of its distinct
//! "UpdateGroupIndex" values, their requests and the amendments of those. `which` asks for the
//! amendments (bit 1), the requests (2) and the operations (4); 0 asks for all three. A layer
//! not asked for stays nil.
void OpenOperationsRequestsModifications(int which, TStaticSet& data, Ref<ILayer>& amendments,
                                         Ref<ILayer>& requests, Ref<ILayer>& operations);
//! The distinct non-empty values of `field` in the rows of `data`, as texts, in order of first
//! appearance (the data's cursor and filter are left as they were).
std::vector<std::string> DistinctValues(TStaticSet& data, const std::string& field);

//! The seven controllers of the operations, in their order.
const std::vector<Ucontrollerfactory::TCatalogueRow>& OperationControllerTable();
//! Registers the built rows of the table in "System.Controllers", one instance each.
void RegisterOperationControllers();
//! What RegisterOperationControllers registers.
TRegisteredNames OperationControllerNames();
}  // namespace Umodificationmodel

//! "Платформа.Поправки.ПолучитьЗаявки": fills "Слой" (or a new requests layer, handed back as
//! "Слой") with the requests that "ПараметрыОграниченийЗаявок" chooses (every one without it).
class TGetRequests : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetRequests, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Поправки.ПолучитьЗаявки";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Поправки.ПолучитьОперации": fills "Слой" (or a new operations layer) with the
//! operations of the requests; "ПараметрыОграниченийЗаявок" or "ПараметрыОграниченийОпераций"
//! is required.
class TGetRequestsOperations : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetRequestsOperations, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Поправки.ПолучитьОперации";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Поправки.ПолучитьДанные": fills the layer-data layer "Слой" with its amendment rows
//! of the chosen operations ("ПараметрыОграниченийДанных" restricts the rows further).
class TGetRequestsContent : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetRequestsContent, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Поправки.ПолучитьДанные";
  void Perform(const Ref<IParamValues>& params) override;
};
