#include "workflow/LayerRightsControllers.h"

#include "controllers/ControllerFactory.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/conditions/JoinRestrictions.h"
#include "layer-runtime/conditions/LayerRightsService.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "platform/core/BaseObject.h"
#include "platform/core/Text.h"
#include "platform/sql/Database.h"
#include "platform/sql/RowGuardsService.h"
#include "workflow/LayerRights.h"
#include "workflow/LayerRightsProvider.h"
#include "workflow/OperationRights.h"
#include "workflow/RowGuards.h"
#include "workflow/UserAndGroupsManager.h"
#include "workflow/fSetUserPassword.h"

namespace {

//! The restriction event of layers.
constexpr const char* kRestrictionsEvent = "ПолучениеОграниченийДляСлоя";
//! Layer types from here on are the system's own layers, which rights do not restrict.
constexpr int32_t kFirstSystemLayerType = 99000000;

using Ucontrollerfactory::Row;
using Ucontrollerfactory::TControllerRow;

const std::vector<TControllerRow>& RightsRows() {
  static const std::vector<TControllerRow> rows = {
      Row<TIsBlockedLayer>(),
      Row<TAddLockRightToLayer>(),
      Row<TGenerateRightParams>(),
      Row<TCheckOperationRights>(),
      Row<TGetConditionsByRights>(),
      Row<TSetLayerFilterByCondition>(),
      Row<TGetCustomConditionFromSPLayer>(),
      Row<TSetUserPassword>(),
  };
  return rows;
}

template <class T>
Ref<IController> New() {
  return Ref<IController>(MakeRef<T>());
}

class TLayerRightsService : public TBaseObject, public virtual ILayerRightsService {
 public:
  QUILLON_CLASS(TLayerRightsService, TBaseObject)

  void ConnectRightsControllers(const Ref<ILayer>& prototype) override {
    Ref<ILayerDescription> description = prototype->GetDescription();
    if (!description) return;
    // The rows a user may see by his rights on the layer, and saves of only the rows he may see
    // and change (as read and as written), checked again in the save's unit of work before the
    // commit. System layers are left out: the rights layers are system layers, and reading them
    // must not ask for rights again.
    if (description->LayerType() < kFirstSystemLayerType) {
      prototype->ConnectController(kRestrictionsEvent, New<TGetConditionsByRights>());
      prototype->ConnectController("ДоСохраненияИзменений", New<TCheckRightsOnSave>());
      prototype->ConnectController("ПередЗакрытиемТранзакции", New<TCheckRightsBeforeCommit>());
    }
    // The users, groups and rights themselves are saved by an administrator only.
    if (Ulayerrights::IsRightsLayerAlias(description->Alias()))
      prototype->ConnectController("ДоСохраненияИзменений", New<TCheckRightsLayersSave>());
    // The database's guards of layer rows follow the rights, the workflow schemes and the layer
    // descriptions.
    if (Urowguards::FollowsLayer(description->Alias()))
      prototype->ConnectController("ДоСохраненияИзменений", New<TRegenerateRowGuards>());
  }

  void RestrictByRights(const Ref<IParamValues>& ask) override {
    MakeRef<TGetConditionsByRights>()->Perform(ask);
  }
};

//! The guards of layer rows for forms that write layer descriptions themselves.
class TRowGuardsService : public TBaseObject, public virtual IRowGuardsService {
 public:
  void Regenerate(TQueryManager& given) override {
    // A form's query manager over the project's interface carries no database name: the guards
    // are made on the host's own connection under it, which tells a server's.
    Ref<TQueryManager> host;
    if (auto* project = dynamic_cast<TURMFixedQueryManager*>(&given))
      if (project->ProjectQueryManager())
        host = project->ProjectQueryManager()->GetDatabaseAccess();
    TQueryManager& queryManager = host ? *host : given;
    if (!Uusers::IsServerConnection(queryManager) || !Udatabase::IsAdministrator(queryManager))
      return;
    Urowguards::RegenerateFromStoredDescriptions(queryManager);
  }
};

}  // namespace

namespace Ulayerrights {

void RegisterLayerRightsControllers() {
  Ucontrollerfactory::RegisterRows(RightsRows());
  Uglobalvars::ObjectFactory()->RegisterSingleton(
      Ulayerrightsservice::kName,
      Ref<IInterface>(Ref<ILayerRightsService>(MakeRef<TLayerRightsService>())), true);
  Uglobalvars::ObjectFactory()->RegisterSingleton(
      Urowguardsservice::kName,
      Ref<IInterface>(Ref<IRowGuardsService>(MakeRef<TRowGuardsService>())), true);
  Ujoinrestrictions::Register(kUserRightsAlias, &JoinRestriction);
  // Every name is registered before a missing rights service is reported.
  RegisterLayerRightsProvider();
}

TRegisteredNames LayerRightsControllersNames() {
  TRegisteredNames names = Ucontrollerfactory::NamesOf(RightsRows());
  names.push_back({"", Ulayerrightsservice::kName});
  names.push_back({"", Urowguardsservice::kName});
  return names;
}

}  // namespace Ulayerrights
