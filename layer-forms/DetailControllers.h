// The document editor's controllers that need no widget: the detail of the current record
// chosen by a field's identifier, the detail's view built by its header layers, and a user
// interface placed into a detail area, the detail button's hint and image. The controller over
// the block tree is layer-forms/ui (WorkplaceViews).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

class ILayer;

namespace Udetailcontrollers {
//! A detail field (types 14 and 19) of a layer's description.
struct TDetailField {
  int64_t ID;
  std::string Name;
  std::string Label;
  //! The "Hidden" column: 0, 1 or 2.
  int Hidden;
  //! The alias of the detail layer (the "ClsName" column).
  std::string Alias;
};
//! The detail fields of `layer`, in description order.
std::vector<TDetailField> DetailFields(const Ref<ILayer>& layer);
//! The name of the detail field of `layer` whose "ID" is `id`; raises
//! "Не найдена детализация слоя: ИД=" + id when no field has it.
std::string DetailFieldName(const Ref<ILayer>& layer, int64_t id);
//! The detail of the current record of `layer` under the field whose "ID" is `id`.
Ref<ILayer> DetailByID(const Ref<ILayer>& layer, int64_t id);

//! The name of the level bind inside a document editor's bind.
inline constexpr const char* kLevelBindName =
    "Платформа.Интерфейсы.РедакторДокументов.СвязьУровняСоСлоем";

//! Start-up (the view hub's controllers): the rows this library holds.
void RegisterDetailControllers();
TRegisteredNames DetailControllerNames();
}  // namespace Udetailcontrollers

//! "…РедакторДокументов.Слои.ПолучитьТекущуюДетальПоИД": "Детализация" is the detail of the
//! current record of "Модель" under the field whose "ID" is "ИДДетализации" (Null for a null ID
//! or one below 1).
class TGetCurrentDetailByID : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetCurrentDetailByID, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.РедакторДокументов.Слои.ПолучитьТекущуюДетальПоИД";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "…РедакторДокументов.Слои.ОбновитьТекущуюДеталь": re-opens the layer of the current detail
//! level below the bind "Связь" (following "Кэш[СвязьДетали]" down while the binds are
//! connected) and connects its bind again, or refreshes the user interface a level shows
//! ("Кэш[ИнтерфейсВДетализации]"). "ПредставлениеУровня" is the level's table editor (or root
//! element) when the bind's view is composite. Nothing for a Null bind.
class TRefreshCurrentDetail : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRefreshCurrentDetail, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.РедакторДокументов.Слои.ОбновитьТекущуюДеталь";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "…РедакторДокументов.Слои.ВызватьСобытиеСозданиеДетализации": the header layers of
//! "Детализация" build its view "Представление" (their event "СозданиеПредставленияДетализации").
//! Nothing for a null detail, a detail without a header or a view that is no object.
class TCreateDetailsCascadeEvent : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateDetailsCascadeEvent, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.РедакторДокументов.Слои.ВызватьСобытиеСозданиеДетализации";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "…РедакторДокументов.ВыложитьИнтерфейсКакДеталь": the user interface at "ПутьВКэше" of "Кэш"
//! is taken out of the container "Подложка", finalized and the path emptied; then "Интерфейс"
//! (when given and not Null) is placed into the container with "СвойстваРаскладки" and kept at
//! the path.
class TPutItfAsDetailView : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TPutItfAsDetailView, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.РедакторДокументов.ВыложитьИнтерфейсКакДеталь";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "…РедакторДокументов.НастроитьКнопкуДетализации": the tool button "Кнопка" takes the hint and
//! image of the detail while it is down, of the header otherwise; an image index not given
//! (or -1) leaves the image as it is.
class TChangeDetailButtonHint : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TChangeDetailButtonHint, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.РедакторДокументов.НастроитьКнопкуДетализации";
  void Perform(const Ref<IParamValues>& params) override;
};
