// The wizard over one layer ("МастерПредставленияСлоя"): the layer's fields split into steps by
// their position, one step per position built by a controller of the metadata, the field values
// of the current record saved and restored, and the wizard opened after an edit-or-add menu.
#pragma once

#include "controllers/ControllerFactory.h"
#include "platform/events/Controller.h"

namespace Ulayermaster {
//! The controller the metadata gives for building one step's interface.
inline constexpr const char* kBuildStepController =
    "Платформа.Мастера.МастерПредставленияСлоя.СозданиеПредставления";
//! The controllers of the layer wizard, in order.
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows();
}  // namespace Ulayermaster

//! "…РазделениеОписанияПолей": the names of the fields of the positions "Позиция" (their
//! "FieldPosition" divided by ten million), roles -1 and 0 left out, into "СписокПолей".
class TSplitFieldsDef : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSplitFieldsDef, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Мастера.МастерПредставленияСлоя.РазделениеОписанияПолей";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "…ПостроитьПредставлениеПоПолям": the grid "Грид" of the interface "Представление" shows the
//! layer with only the columns of "СписокПолей" ("Нет грида!" when the interface has no grid).
class TBuildViewByFields : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBuildViewByFields, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Мастера.МастерПредставленияСлоя.ПостроитьПредставлениеПоПолям";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "…СоздатьМастерСлоя": one step per position of "ПозицииШагов" (each ends with ";").
class TBuildLayerMaster : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBuildLayerMaster, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Мастера.МастерПредставленияСлоя.СоздатьМастерСлоя";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "…СохранитьЗначенияПолей": the texts of the current record's fields into the wizard's
//! "ЗначенияПолей" (owned by the wizard); empty texts are not kept.
class TSaveFieldsValue : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSaveFieldsValue, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Мастера.МастерПредставленияСлоя.СохранитьЗначенияПолей";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "…ВосстановитьЗначенияПолей": every field of the record gets its saved text ("" when none).
class TRestoreFieldsValue : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRestoreFieldsValue, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Мастера.МастерПредставленияСлоя.ВосстановитьЗначенияПолей";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "…ПоказатьМастерРедактированияСлоя": "Редактировать" or "Добавить" from a menu, the record
//! put in edit or insert state (insert on an empty layer whatever was chosen), then the wizard.
class TShowMasterMenu : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowMasterMenu, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Мастера.МастерПредставленияСлоя.ПоказатьМастерРедактированияСлоя";
  void Perform(const Ref<IParamValues>& params) override;
};
