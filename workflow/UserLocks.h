// User record locks: a user locks single records of a layer (alone, or with all their detail
// records) against edits, deletes and inserts below them, and unlocks them again. The lock lives
// in the record's own system fields LockStatus and LockInfo, so it is saved, exported and read
// back like any other value. The controllers here are hung on layer, grid and detail events by
// stored binds.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

class ILayer;
class IPictureCollection;
class ICoolGrid;
class TQueryManager;
class TStdObjectsBind;

namespace Uuserlocks {

inline constexpr const char* kStatusField = "LockStatus";
inline constexpr const char* kInfoField = "LockInfo";
//! The login allowed to lift or change anybody's lock.
inline constexpr const char* kAdministratorLogin = "SYSDBA";
inline constexpr const char* kLockCommand = "Заблокировать/разблокировать запись";
inline constexpr const char* kLockWithDetailsCommand =
    "Заблокировать/разблокировать запись с детализациями";
inline constexpr const char* kLayerAspectName = "Платформа.ПользовательскиеБлокировки.АспектКСлою";
inline constexpr const char* kSidePicturesBindName =
    "Платформа.ПользовательскиеБлокировки.АспектБоковыхКартинокВнутренний";
inline constexpr const char* kDetailPicturesBindName =
    "Платформа.ПользовательскиеБлокировки.АспектБоковыхКартинок";
inline constexpr const char* kDetailPicturesWithDetailsBindName =
    "Платформа.ПользовательскиеБлокировки.АспектБоковыхКартинокСДетализациями";
inline constexpr const char* kLockPicturesPath =
    "КоллекцииКартинок.%root%\\Ресурсы\\Наборы картинок\\ПользовательскиеБлокировки";
inline constexpr const char* kStatePicturesPath =
    "%root%\\Ресурсы\\Наборы картинок\\СостоянияДокументов\\ПользовательскиеБлокировки";

//! The effective lock status of the layer's current record: 2 when the current record of any
//! header above it is locked with its details, else the record's own LockStatus (null and a
//! missing field read as 0).
int GetUserLockStatus(const Ref<ILayer>& layer);
//! Whether a header above the layer (not the layer itself) has its current record locked with
//! its details.
bool IsLockedFromHeader(const Ref<ILayer>& layer);
//! The last layer of the header chain of `layer` (the layer itself when it has no header).
Ref<ILayer> TopMainLayer(const Ref<ILayer>& layer);

//! Where a layer's records are stored: the query manager of its database (nil: kept in memory
//! only). The layers manager installs it at start-up; answers the previous one.
using TLayerQueryManagerSource = std::function<Ref<TQueryManager>(const Ref<ILayer>&)>;
TLayerQueryManagerSource SetLayerQueryManagerSource(TLayerQueryManagerSource source);

//! Applies lock status `status` (1 or 2) to the current record of `layer` as the current user
//! of the service "UserAndGroupsManager": the same status again unlocks. Refusals raise with the
//! record unchanged. `mainLayer` is the layer whose field check decides whether the user may
//! lock at all. A stored record is decided and written in the database in its own short unit of
//! work, its row locked first, so two users never both win and a lock never waits for a save; the
//! record then shows the stored values (and row version) without becoming modified. A record with
//! unsaved changes is refused; a new record is locked in memory and saved with it.
void ApplyUserLockStatus(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer, int status);
//! The same with the login given (the service is not asked).
void ApplyUserLockStatusAs(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer, int status,
                           const std::string& login);

//! The picture index and hint of the current record, given the first index of the lock
//! pictures: status 1 → first, "Заблокирована пользователем " + login; 2 → first + 1 with the
//! header or own hint; else -1 and no hint.
void LockImageOf(const Ref<ILayer>& layer, int firstIndex, int& index, std::string& hint);

//! The objects bind of a stored description ("Платформа.Компоненты.Соединения.ОписаниеСоединений"),
//! by "Имя"; nil when there is none.
Ref<TStdObjectsBind> BindOfDescription(const std::string& name);

//! Adds the side picture "SidePicturesForStates" over `pictures` to the schema
//! "СхемаБоковыхКартинок" of `params` and connects the stored bind `bindName` (missing: "Не удалось
//! найти связь " + name) to the picture, "Слой", the collection, its `path` and, when given, the
//! workflow ("СхемаСостояний"); the bind is kept in "Кэш" under "SidePicturesBind". Nothing is
//! added when a parameter or the bind is missing.
void ConnectSidePicture(const std::string& sender, const Ref<IParamValues>& params,
                        const Ref<IPictureCollection>& pictures, const std::string& path,
                        const std::string& bindName, const Ref<IInterface>& workflow);

//! Registers the eight controllers in "System.Controllers" in order ("НастроитьГрид" as a
//! class, a new one per request).
void RegisterUserLocksControllers();
//! What RegisterUserLocksControllers registers.
TRegisteredNames UserLocksControllerNames();

//! "Платформа.ПользовательскиеБлокировки.ДобавитьМетаданныеБоковыхКартинок".
class TAddSidePicturesMetaData : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddSidePicturesMetaData, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПользовательскиеБлокировки.ДобавитьМетаданныеБоковыхКартинок";
  //! Needs СхемаБоковыхКартинок, Кэш, Слой. Adds the side picture "SidePicturesForStates" over
  //! the lock pictures' collection (from the object factory; without it "Не удалось получить
  //! коллекцию картинок из ветки реестра : " + path) to the schema and connects the stored bind
  //! kSidePicturesBindName to the picture, the layer, the collection and its path.
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ПользовательскиеБлокировки.МожноРедактироватьПоле".
class TCanModifyField : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCanModifyField, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПользовательскиеБлокировки.МожноРедактироватьПоле";
  //! Результат: false for an unknown field; true for a field of role 0; else whether the
  //! effective status is 0 or less.
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ПользовательскиеБлокировки.МожноУдалить": Результат = effective status is 0.
class TCanDelete : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCanDelete, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.ПользовательскиеБлокировки.МожноУдалить";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ПользовательскиеБлокировки.МожноВставить": Результат = no header above is
//! locked with its details.
class TCanInsert : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCanInsert, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПользовательскиеБлокировки.МожноВставить";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ПользовательскиеБлокировки.СозданиеДетализации": a new owned detail (kind 2) gets
//! the user-lock aspect bind, kept in Кэш under "DetailBind" + a random number.
class TOnCreateDetailController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TOnCreateDetailController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПользовательскиеБлокировки.СозданиеДетализации";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ПользовательскиеБлокировки.НастроитьГрид": the two lock commands in the grid's
//! pop-up menu and on Ctrl+B / Ctrl+N. A new instance per grid.
class TAddPopupMenuElementController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddPopupMenuElementController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПользовательскиеБлокировки.НастроитьГрид";
  void Perform(const Ref<IParamValues>& params) override;
  //! Applies `status` to every selected record of the grid (nothing without a LockStatus
  //! field); the grid's current record is kept.
  void ApplyToSelection(int status);

 private:
  WeakRef<ICoolGrid> grid_;
  WeakRef<ILayer> layer_;
  WeakRef<ILayer> mainLayer_;
};

//! "Платформа.ПользовательскиеБлокировки.ПодключитьКартинкиКДетализации".
class TConnectImagesToDetail : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectImagesToDetail, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПользовательскиеБлокировки.ПодключитьКартинкиКДетализации";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ПользовательскиеБлокировки.ПолучитьИндексКартинкиБлокировки": Индекс and Хинт of
//! the grid's current record.
class TGetLockImageIndex : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetLockImageIndex, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПользовательскиеБлокировки.ПолучитьИндексКартинкиБлокировки";
  void Perform(const Ref<IParamValues>& params) override;
};

}  // namespace Uuserlocks
