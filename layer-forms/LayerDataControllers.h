// The small controllers through which interface metadata opens, saves, cancels and inspects a
// layer, asks before saving, and moves text between a layer field and a text editor view.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

#define QUILLON_LAYER_DATA_CONTROLLER(Class, Name)               \
  class Class : public TBaseObject, public virtual IController { \
   public:                                                       \
    QUILLON_CLASS(Class, TBaseObject)                            \
    static constexpr const char* RegisteredName = Name;          \
    void Perform(const Ref<IParamValues>& params) override;      \
  };

QUILLON_LAYER_DATA_CONTROLLER(TOpenLayerData, "Платформа.Слои.ОткрытьДанные")
QUILLON_LAYER_DATA_CONTROLLER(TOpenLayerDataIfNotActive,
                              "Платформа.Слои.ОткрытьДанныеЕслиНеОткрыты")
QUILLON_LAYER_DATA_CONTROLLER(TLayerApplyUpdates, "Платформа.Слои.ПринятьИзменения")
QUILLON_LAYER_DATA_CONTROLLER(TLayerCancelUpdates, "Платформа.Слои.ОтменитьИзменения")
QUILLON_LAYER_DATA_CONTROLLER(TSaveLayerInQuestion, "Платформа.Слои.ЗапросНаСохранениеИзменений")
QUILLON_LAYER_DATA_CONTROLLER(TLayerIsEmpty, "Платформа.Слои.ПроверитьСлойНаПустоту")
QUILLON_LAYER_DATA_CONTROLLER(TLayerDetailsCount, "Платформа.Слои.ПолучитьКоличествоДетализаций")
QUILLON_LAYER_DATA_CONTROLLER(TSetTextInLayer,
                              "Платформа.Представления.РедакторТекста.ИзменитьЗначениеВПоле")
QUILLON_LAYER_DATA_CONTROLLER(TSetMemoTextFromLayer,
                              "Платформа.Представления.РедакторТекста.ВывестиЗначениеПоля")

#undef QUILLON_LAYER_DATA_CONTROLLER

namespace Ulayerdatacontrollers {
//! The question of the save controller without "Сообщение".
inline constexpr const char* kSaveQuestion = "Сохранить изменения?";
//! Registers one shared instance of each controller above in "System.Controllers".
void RegisterLayerDataControllers();
TRegisteredNames LayerDataControllerNames();
}  // namespace Ulayerdatacontrollers
