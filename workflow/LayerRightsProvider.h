// Layers as protected objects of the rights service: the provider that answers for the type
// "Слой", and the edit locks that follow the right "Изменение" on a layer.
#pragma once

#include <map>
#include <string>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "workflow/CommonRightSystemInfoProvider.h"
#include "workflow/LayerRights.h"
#include "workflow/LockInterfaces.h"

class IDocCondition;

//! The rights provider of layers. A layer's rights records are read once per layer alias and kept
//! until the rights service resets its providers. A check decides for the layer's current record
//! the way the row restriction of the same user and right kind selects rows: the same records,
//! the same parsed filters, evaluated on the record by the expression engine of data sets, so a
//! record passes the check exactly when the select would return it.
class TLayerRightSystemInfoProvider : public TCommonRightSystemInfoProvider {
 public:
  QUILLON_CLASS(TLayerRightSystemInfoProvider, TCommonRightSystemInfoProvider)
  TLayerRightSystemInfoProvider(std::string userRightsAlias, std::vector<std::string> rightKinds,
                                std::string groupRightsAlias);

  //! "АлиасСлоя" = the layer's alias.
  Ref<IStringKeyMap> GetObjectKey(const Ref<IInterface>& object) override;
  //! The user records of the layer without filter or whose filter holds on its current record.
  Ref<IList> GetUserRights(const Ref<IInterface>& object) override;
  //! The group records of the layer likewise.
  Ref<IList> GetGroupRights(const Ref<IInterface>& object) override;
  //! Raises ENotImplemented.
  Ref<IStringKeyMap> GetObjectIds(const Ref<IInterface>& object) override;
  std::string GetObjectTypeName() override { return "Слой"; }
  //! Whether the layer has rights records (kept ones).
  bool HasRights(const Ref<IInterface>& object) override;
  //! True for a layer without rights records; else whether the layer's current record is one
  //! the restriction of `login` and `rightKind` selects (never without a current record).
  bool CheckRights(const Ref<IInterface>& object, const std::string& login,
                   const std::string& rightKind) override;
  //! Forgets the kept records and has the rights layers read again.
  void Refresh() override;

  //! How many times the rights layers were read for a layer alias, for tests.
  int Selections() const { return selections_; }

 private:
  struct TLayerRights {
    std::vector<Ulayerrights::TRightsRecord> Users;
    std::vector<Ulayerrights::TRightsRecord> Groups;
  };
  const TLayerRights& Kept(const std::string& alias);
  Ref<IList> Filtered(const Ref<IInterface>& object, bool user);

  std::map<std::string, TLayerRights> kept_;          // folded layer alias -> its records
  std::map<std::string, Ref<IDocCondition>> parsed_;  // layer alias + text -> condition
  int selections_ = 0;
};

//! "Платформа.Слои.Права.РазрешитьРедактирование": the lock decision of the rights locks — the
//! lock applies unless the current user holds "Изменение" on the layer and on its main layer.
//! The login is asked of the users service at each decision.
class TIsBlockedLayer : public TBaseObject,
                        public virtual IController,
                        public virtual ILockController {
 public:
  QUILLON_CLASS(TIsBlockedLayer, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.Права.РазрешитьРедактирование";
  //! "Слой" in; "Результат" = IsLocked("Слой", "Слой"), "ЗапретитьКэшированиеРезультата" = true
  //! when the decision must not be cached.
  void Perform(const Ref<IParamValues>& params) override;
  //! Raises "Не зарегистрирован классRightSystemInfoManager" without the rights service and the
  //! users service's message without it.
  bool IsLocked(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer, bool& noCache) override;
};

//! "Платформа.Слои.Права.ПодключитьРазрешениеРедактирования": adds the two rights locks
//! "БлокировкаДляПрав" (the layer itself and every layer below it) to "СхемаБлокировок" when the
//! layer "АлиасСлоя" has rights records.
class TAddLockRightToLayer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddLockRightToLayer, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Права.ПодключитьРазрешениеРедактирования";
  //! The name of the rights locks.
  static constexpr const char* LockName = "БлокировкаДляПрав";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Ulayerrights {
//! Registers the rights provider of layers with the service "RightSystemInfoManager"; raises
//! EClassNotSupported "RightSystemInfoManager" when the service is missing.
void RegisterLayerRightsProvider();
}  // namespace Ulayerrights
