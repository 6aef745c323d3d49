// Who may move a document: the rights providers of jumps (the jump of a scheme, and the jump of a
// scheme for one layer), the rights check a jump's availability asks, the controller that hangs
// per-jump checks through stored binds, and the guard by which every save of a layer bound to a
// scheme checks the moves it writes against what is stored.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "layer-runtime/manager/PrototypeConnector.h"
#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"
#include "workflow/CommonRightSystemInfoProvider.h"
#include "workflow/StateInterfaces.h"

namespace Utransitionrights {
//! The right kinds of jumps.
const std::vector<std::string>& JumpRightKinds();
//! The right a move needs.
inline constexpr const char* kAllowed = "Разрешено";
//! The type names of the two providers.
inline constexpr const char* kJumpType = "Переход";
inline constexpr const char* kJumpInLayerType = "ПереходПоСлою";
//! The protected object of a jump: "СхемаСостояний", "Переход", "АлиасСлоя".
Ref<IParamValues> JumpObject(const Ref<IStateWorkflow>& workflow, const Ref<IJump>& jump,
                             const std::string& alias);
//! Whether `login` holds "Разрешено" on the jump: by the layer's jump rights when the object has
//! any, else by the scheme's jump rights. `caller` names the raiser of the service errors.
bool MayJump(const Ref<IParamValues>& object, const std::string& login, const std::string& caller);
//! Registers the two providers with "RightSystemInfoManager"; raises EClassNotSupported
//! "RightSystemInfoManager" without the service.
void RegisterJumpRightProviders();
}  // namespace Utransitionrights

//! The rights of jumps of a scheme, keyed by "ИДПерехода" (the scheme's jump record of the jump's
//! name, "0" when there is none).
class TJumpRightSystemInfoProvider : public TCommonRightSystemInfoProvider {
 public:
  QUILLON_CLASS(TJumpRightSystemInfoProvider, TCommonRightSystemInfoProvider)
  using TCommonRightSystemInfoProvider::TCommonRightSystemInfoProvider;
  std::string GetObjectTypeName() override { return Utransitionrights::kJumpType; }
  Ref<IStringKeyMap> GetObjectKey(const Ref<IInterface>& object) override;
  Ref<IStringKeyMap> GetObjectIds(const Ref<IInterface>& object) override;
  //! True when the scheme has at least one jump record.
  bool HasRights(const Ref<IInterface>& object) override;
};

//! The rights of jumps of a scheme for one layer, keyed by "ИДСхемыСостояний", "АлиасСлоя",
//! "ИДПерехода".
class TJumpInLayerRightSystemInfoProvider : public TCommonRightSystemInfoProvider {
 public:
  QUILLON_CLASS(TJumpInLayerRightSystemInfoProvider, TCommonRightSystemInfoProvider)
  using TCommonRightSystemInfoProvider::TCommonRightSystemInfoProvider;
  std::string GetObjectTypeName() override { return Utransitionrights::kJumpInLayerType; }
  Ref<IStringKeyMap> GetObjectKey(const Ref<IInterface>& object) override;
  Ref<IStringKeyMap> GetObjectIds(const Ref<IInterface>& object) override;
};

//! "Платформа.Состояния.Права.Обработчик": "Результат" := whether the current user may take
//! "Переход" of "СхемаСостояний" on the layer "АлиасСлоя".
class TCheckRightByJump : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckRightByJump, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Состояния.Права.Обработчик";
  void Perform(const Ref<IParamValues>& params) override;
};

//! The per-jump binds of a stored bind definition: one bind per jump of "СхемаСостояний" with
//! "СхемаСостояний", "Объект" (the jump) and "АлиасСлоя", kept in "Кэш" under prefix + i.
class TConnectJumpBinds : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectJumpBinds, TBaseObject)
  TConnectJumpBinds(const char* bindName, const char* keyPrefix)
      : bindName_(bindName), keyPrefix_(keyPrefix) {}
  void Perform(const Ref<IParamValues>& params) override;

 private:
  const char* bindName_;
  const char* keyPrefix_;
};

//! "Платформа.Состояния.Права.ПодключитьОбработчики".
class TConnectRightControllers : public TConnectJumpBinds {
 public:
  QUILLON_CLASS(TConnectRightControllers, TConnectJumpBinds)
  static constexpr const char* RegisteredName = "Платформа.Состояния.Права.ПодключитьОбработчики";
  TConnectRightControllers()
      : TConnectJumpBinds("Платформа.Состояния.Права.АспектНаПереходыВнутренний", "RightBind") {}
};

//! "Платформа.Состояния.ДобавитьПроверкуПоляСостоянияДокумента".
class TAddCheckDocStateRefController : public TConnectJumpBinds {
 public:
  QUILLON_CLASS(TAddCheckDocStateRefController, TConnectJumpBinds)
  static constexpr const char* RegisteredName =
      "Платформа.Состояния.ДобавитьПроверкуПоляСостоянияДокумента";
  TAddCheckDocStateRefController()
      : TConnectJumpBinds("Платформа.Состояния.Аспекты.КонтрольНаПереходыВнутренний",
                          "CheckJumpBind") {}
};

//! The check of a save of a layer bound to a scheme, on "ДоСохраненияИзменений": inside the
//! save's transaction it reads the stored state of every modified row (the rows locked), and every
//! row whose state the save changes must take a jump of the scheme from the stored state to the
//! new one that the saving user may take; an inserted row may hold only a state of the scheme (or
//! none). Anything else fails the whole save, naming the row, both states and what is missing.
class TTransitionSaveGuard : public TBaseObject,
                             public virtual IController,
                             public virtual IGuardController {
 public:
  QUILLON_CLASS(TTransitionSaveGuard, TBaseObject)
  explicit TTransitionSaveGuard(std::string schemeName) : schemeName_(std::move(schemeName)) {}
  //! "Слой": the layer being saved.
  void Perform(const Ref<IParamValues>& params) override;
  //! The rows a stored-state read asks for at once.
  static constexpr size_t kChunk = 500;

 private:
  std::string schemeName_;
};

namespace Utransitionrights {
//! What the save guard lets one login write of the documents of a layer bound to a scheme, as
//! lists the database's row guards compile: the same rules, decided once per login.
struct TStateRules {
  std::string Scheme;
  int Initial = -1;                                 //!< -1: the scheme has no single initial state
  std::vector<std::pair<int, std::string>> States;  //!< code and name of every state
  std::vector<std::pair<int, int>> Jumps;           //!< the moves (from, to) the login may make
  std::vector<int> Reachable;  //!< the states a new or stateless document may be written in
  std::vector<int> Deletable;  //!< the states past the initial one he may delete a document in
};
//! The rules of `login` for the documents of `alias` bound to the scheme `schemeName` (an empty
//! login: of one who may take no jump).
TStateRules StateRulesOf(const std::string& schemeName, const std::string& alias,
                         const std::string& login);
//! The scheme bound to each layer (folded alias -> scheme name; the last binding of an alias
//! counts; a binding to a scheme that is gone binds nothing).
std::map<std::string, std::string> SchemeBindings();
//! Connects the save guard to a layer prototype bound to a scheme ("СхемыДокументооборотаВСлоях");
//! other prototypes get nothing.
void ConnectSaveGuard(const Ref<ILayer>& prototype);
//! Registers the connector the layers manager asks for every prototype.
void RegisterSaveGuardConnector();
}  // namespace Utransitionrights
