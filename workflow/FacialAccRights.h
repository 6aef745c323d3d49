// Facial-account rights: a user may be limited to the facial accounts (the personal accounts of
// budget institutions, held in the field FacialAccCls of layer records) listed for his login in
// "Платформа.Права.ПраваПользователейНаЛицевыеСчета". The service "FacialAccsRightInfoProvider"
// knows every user's accounts; the condition controller narrows every ordinary layer to the
// current user's accounts (records without an account stay visible to all); the check controller
// "Платформа.Права.ПроверитьПраваНаЛицевыеСчета" refuses a save that writes, moves or deletes
// records of other accounts. A user without rights rows, or with account 0, is not restricted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "layer-runtime/manager/PrototypeConnector.h"
#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/ConditionController.h"
#include "platform/events/Controller.h"

class TStaticSet;

namespace Ufacialaccrights {
//! The rights rows: ЛогинПользователя, ЛицевойСчет.
inline constexpr const char* kRightsAlias = "Платформа.Права.ПраваПользователейНаЛицевыеСчета";
//! The layers whose records carry generalized accounts: АлиасСлоя.
inline constexpr const char* kGeneralizedLayersAlias = "Платформа.СлоиСОбобщеннымиЛицевымиСчетами";
//! The accounts handbook: ID (the account code), ЛСРаспорядителя.
inline constexpr const char* kAccountsAlias = "Платформа.СправочникЛицевыхСчетов";
//! The system property choosing how an account's generalized account is found.
inline constexpr const char* kGeneralizedAlgorithmProperty =
    "ПлатформаУРМ.Синхронизация.СлоиСОбобщеннымиЛицевымиСчетами.АлгоритмПолученияОбобщенногоЛС";
//! The layer context variable that switches the restriction off for that layer, in a process
//! working as an administrator of its database only.
inline constexpr const char* kDisableVariable = "$FacialAccRights.Disable";
//! The field of layer records holding the account.
inline constexpr const char* kAccountField = "FacialAccCls";
//! The name of the service in the object registry.
inline constexpr const char* kProviderName = "FacialAccsRightInfoProvider";

//! The last account of the range of account `c`: c + 999999 for a multiple of 1000000, c + 9999
//! for a multiple of 10000, c + 9 for a multiple of 10, else c itself.
int64_t FacialAccRangeEnd(int64_t c);

//! The generalized account of `account` by the algorithm `p` (the property's text): "1" the
//! account rounded down to a multiple of 1000000; "2" the handbook's managing account when it is
//! greater than 0, else the account itself; anything else as "1".
int64_t GeneralizedAccount(const std::string& p, int64_t account,
                           std::optional<int64_t> managingAccount);

//! The maps the service answers from, built from the rows of the three system layers.
struct TFacialAccMaps {
  //! Folded login -> accounts in the rights layer's order.
  std::unordered_map<std::string, std::vector<int64_t>> Users;
  //! Folded aliases of the layers with generalized accounts.
  std::unordered_set<std::string> GeneralizedLayers;
  //! Account of a rights row -> its generalized account (0: none known).
  std::unordered_map<int64_t, int64_t> General;
  //! Rights rows left out for an empty login.
  int SkippedRows = 0;
};
//! Builds the maps from the data of the three layers (any may be nil: no rows) with the algorithm
//! `p`.
TFacialAccMaps BuildFacialAccMaps(TStaticSet* rights, TStaticSet* generalizedLayers,
                                  TStaticSet* accounts, const std::string& p);

//! The condition over FacialAccCls for a list of accounts: FacialAccCls is null, or between each
//! account and its range end; nil when an account is 0 (no restriction).
Ref<IDocCondition> AccountsCondition(const std::vector<int64_t>& accounts);
//! The rows of `joined` a join may reach by the current user's facial accounts (the layer's own
//! restriction over FacialAccCls); nil for a layer without the field, a system layer, or a user
//! the accounts do not narrow.
Ref<IDocCondition> JoinRestriction(const Ref<ILayerDescription>& joined);
//! Whether an account lies in the range of one of `accounts`.
bool AccountAllowed(const std::vector<int64_t>& accounts, int64_t account);

//! The one check controller "Платформа.Права.ПроверитьПраваНаЛицевыеСчета".
Ref<IController> CheckInstanceRef();
//! Registers the service as the named singleton "FacialAccsRightInfoProvider" and the check
//! controller in "System.Controllers".
void RegisterFacialAccRights();
//! What RegisterFacialAccRights registers.
TRegisteredNames FacialAccRightsNames();
}  // namespace Ufacialaccrights

//! The facial accounts users may work with.
class IFacialAccsRightInfoProvider : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6C1E9A47-3B28-4D5F-A0E2-8F47B91C2D35}");
  //! The accounts of `login` (letter case ignored) in the rights layer's order; false when the
  //! user has no rights rows.
  virtual bool GetUserFacialAccounts(const std::string& login, std::vector<int64_t>& accounts) = 0;
  //! The accounts of the current user of "UserAndGroupsManager"; false when he has no rights rows
  //! or the process works as no user.
  virtual bool GetCurrentUserRightInfo(std::vector<int64_t>& accounts) = 0;
  //! For a layer with generalized accounts, appends the generalized account of each account up to
  //! the first 0 (an account whose generalized account is unknown adds nothing).
  virtual void AddGeneralFacialAccounts(std::vector<int64_t>& accounts,
                                        const std::string& layerAlias) = 0;
};

namespace Ufacialaccrights {
//! The registered service; nil in a process without one (the workplace server).
Ref<IFacialAccsRightInfoProvider> Registered();
}  // namespace Ufacialaccrights

//! The service: the maps are built on first use and dropped by Refresh, which also rereads the
//! three system layers. It connects the facial-account restriction to every prototype the layers
//! manager asks it to.
class TFacialAccsRightInfoProvider : public TBaseObject,
                                     public virtual IFacialAccsRightInfoProvider,
                                     public virtual IRefreshable,
                                     public virtual IPrototypeConnector {
 public:
  QUILLON_CLASS(TFacialAccsRightInfoProvider, TBaseObject)
  bool GetUserFacialAccounts(const std::string& login, std::vector<int64_t>& accounts) override;
  //! Raises "Менеджер пользователей и групп не зарегистрирован в фабрике как сервис" without the
  //! users service (only when some user has rights rows), and the service's own errors.
  bool GetCurrentUserRightInfo(std::vector<int64_t>& accounts) override;
  void AddGeneralFacialAccounts(std::vector<int64_t>& accounts,
                                const std::string& layerAlias) override;
  void Refresh() override;
  //! Connects a new TGetFacialAccRightsConditionController to "ПолучениеОграниченийДляСлоя" of an
  //! ordinary layer and, in system types 1, 2 and 4, the check to "ДоСохраненияИзменений".
  void ConnectToPrototype(const Ref<ILayer>& prototype) override;

 private:
  const Ufacialaccrights::TFacialAccMaps& Maps();
  std::optional<Ufacialaccrights::TFacialAccMaps> maps_;
  bool currentRead_ = false;
  std::optional<std::vector<int64_t>> current_;
};

//! Narrows a layer's rows to the current user's accounts (and their generalized accounts for a
//! layer listed with generalized accounts); records without an account stay. None for the rights
//! layer, under "$FacialAccRights.Disable", without the service or for a user without rights.
class TGetFacialAccRightsConditionController : public TConditionController,
                                               public virtual IGuardController {
 public:
  QUILLON_CLASS(TGetFacialAccRightsConditionController, TConditionController)
  void GetCondition(const Ref<IConditionEvent>& event, Ref<IDocCondition>& condition) override;
};

//! "Платформа.Права.ПроверитьПраваНаЛицевыеСчета" on "ДоСохраненияИзменений" ("Слой"): every
//! inserted or modified record must hold no account or one of the current user's; inside the
//! save's transaction the stored rows of the modified and deleted records are read (locked) and
//! each must hold no account or one of the user's, and a record whose stored account is set may
//! not be given none. A refusal raises "Вам не разрешена запись по лицевому счёту " + account +
//! "!" before anything is written; the data set's view and position are not touched.
class TFacialAccRightsCheckController : public TBaseObject,
                                        public virtual IController,
                                        public virtual IGuardController {
 public:
  QUILLON_CLASS(TFacialAccRightsCheckController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Права.ПроверитьПраваНаЛицевыеСчета";
  void Perform(const Ref<IParamValues>& params) override;
  //! The rows a stored-row read asks for at once.
  static constexpr size_t kChunk = 500;
};
