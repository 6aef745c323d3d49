// Small controllers of the request forms and the request editor: the refresh of the detail a
// bind shows, the side picture of a request by its state, the user's view rights and the facial
// account passed down to a detail, the undo of the current record's changes (also down its
// details) from the grid's menu, the release of the objects a cache holds and the switch that
// turns a layer's FUID filter off.
#pragma once

#include <string>

#include "platform/controls/CoolGridFace.h"
#include "platform/core/BaseObject.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

namespace Urequestgrid {

//! Where a bind keeps the bind of the detail level below it.
inline constexpr const char* kDetailBindPath = "Кэш[СвязьДетали]";
//! The message of a bind path whose value is no bind.
inline constexpr const char* kNoBindMessage = "Не могу получить объект связи для детализации";
//! The bind at a path of `bind` (Uobjectpath): nil when there is none; raises kNoBindMessage for
//! a value that is no bind.
Ref<IObjectsBind> BindAt(const Ref<IObjectsBind>& bind, const char* path);

//! The menu items of the undo commands.
inline constexpr const char* kUndoCommand = "Отменить изменения в заявке";
inline constexpr const char* kCascadeUndoCommand = "Отменить изменения в заявке каскадно";

//! "НСИ.Заявки.ОбновитьТекущуюДеталь": Связь (required), Параметры. Reopens the layer behind the
//! bind of the current detail level (or the bind itself), then filters its records by change.
class TNCIRefreshCurrentDetail : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNCIRefreshCurrentDetail, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.Заявки.ОбновитьТекущуюДеталь";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "НСИ.Заявки.ПолучитьИндексКартинки": Грид (request headers) → Индекс, Хинт by the current
//! header's "Состояние": 1 accepted, 0 rejected; nothing for a null state.
class TGetSideImageRecordIndex : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetSideImageRecordIndex, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.Заявки.ПолучитьИндексКартинки";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "НСИ.Заявки.ПередатьОграничениеПоПравам" and "Платформа.ПередатьОграничениеПоПравам", on
//! "ПолучениеОграниченийДляСлоя": Контекст (required), ОписаниеОграничений. The current user's
//! view restriction of the asking layer joins the context's "Condition" by "and".
class TSendLayerUserRightToDetailLayer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSendLayerUserRightToDetailLayer, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.Заявки.ПередатьОграничениеПоПравам";
  static constexpr const char* PlatformName = "Платформа.ПередатьОграничениеПоПравам";
  static constexpr const char* ControllerName = "Добавление ограничения по версии";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "НСИ.Заявки.ПередатьОграничениеПоЛицевомуСчету" and
//! "Платформа.ПередатьОграничениеПоЛицевомуСчету", a parameter-passing handler: ОписаниеПередачи
//! (required). The source layer's "FacialAccCls" becomes the receiver's "$Layer.FacialAccCls".
class TSendLayerFacialCLSToDetailLayer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSendLayerFacialCLSToDetailLayer, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.Заявки.ПередатьОграничениеПоЛицевомуСчету";
  static constexpr const char* PlatformName = "Платформа.ПередатьОграничениеПоЛицевомуСчету";
  static constexpr const char* ControllerName = "Добавление ограничения по версии";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "НСИ.Заявки.ОтменитьИзмененияТекущейЗаписи" (a new object per use): undoes the request's
//! changes of the layer's current record: a record the request inserted (or a change without its
//! source) goes, any other record gets its old values back and "Состояние" 7, so that the save
//! removes its change. Cascading, or for a deleted record, the records of its details first,
//! all the way down.
class TLayerDiscardUpdates : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerDiscardUpdates, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.Заявки.ОтменитьИзмененияТекущейЗаписи";
  TLayerDiscardUpdates() = default;
  TLayerDiscardUpdates(const Ref<ILayer>& layer, bool cascade, const Ref<ICoolGrid>& grid)
      : layer_(layer), cascade_(cascade), grid_(grid) {}
  //! Слой (optional: the layer given at creation otherwise).
  void Perform(const Ref<IParamValues>& params) override;
  //! Undoes the current record of the layer.
  void Undo();
  bool Cascade() const { return cascade_; }

 private:
  WeakRef<ILayer> layer_;
  bool cascade_ = false;
  WeakRef<ICoolGrid> grid_;
};

//! "НСИ.Заявки.ДобавитьПунктМенюИКнопкуОтменыДляДетализации" (a new object per grid): Грид,
//! Слой, Представление (required). A grid of a request that may still be edited gets the menu
//! items of the plain and (with details) the cascading undo over its chosen rows, and Ctrl+Z.
class TCreatePopupMenuItemAndButtonForDetail : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreatePopupMenuItemAndButtonForDetail, TBaseObject)
  static constexpr const char* RegisteredName =
      "НСИ.Заявки.ДобавитьПунктМенюИКнопкуОтменыДляДетализации";
  void Perform(const Ref<IParamValues>& params) override;
  //! Runs the command of a menu item over the grid's chosen rows.
  void RunCommand(const std::string& caption);

 private:
  WeakRef<ICoolGrid> grid_;
  Ref<TLayerDiscardUpdates> plain_, cascading_;
};

//! "НСИ.Заявки.УничтожитьОбъектВКэше": Кэш (required): every object the cache holds is
//! finalized.
class TNCIDestroyObjectInCacheController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNCIDestroyObjectInCacheController, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.Заявки.УничтожитьОбъектВКэше";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "НСИ.Заявки.ОтключитьФильтрациюFUID": Слой (required): its context loses "$Layer.FUID" and
//! "$Layer.FUID.Ограничение" and gets "НеФильтроватьFUID" = 1.
class TNCIDisableFUIDFilter : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNCIDisableFUIDFilter, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.Заявки.ОтключитьФильтрациюFUID";
  void Perform(const Ref<IParamValues>& params) override;
};

//! Removes the FUID variables of a context (the detail "Изменения" keeps them).
void DropFUIDVariables(const Ref<IVariables>& context);

}  // namespace Urequestgrid
