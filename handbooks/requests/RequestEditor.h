// The request editor: a reference book opened as the detail "Редактор" of a request header is
// edited as the request's changes. Its locks follow the request's state (the handbook's lock
// schema, the natural keys of stored records, nothing at all once the request is accepted or
// rejected, the administrator's note while the header's note may be edited), its own handler
// connections are joined, and it and every detail below it get the request's working fields
// and record controllers.
#pragma once

#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"
#include "workflow/LockInterfaces.h"

namespace Urequesteditor {

//! The lock that closes the editor once the request is accepted or rejected.
inline constexpr const char* kLockAllLock = "ЗаблокироватьВсеДействияНСИ";
//! The lock that leaves the administrator's note editable on a closed request.
inline constexpr const char* kNoteLock = "РазблокироватьПолеПримечание";
//! The schema of a handbook the list names none for.
inline constexpr const char* kDefaultSchema =
    "Платформа.Блокировки.Стандартные.ПустаяСхемаБлокировок";

//! "НСИ.Заявки.ИнициализироватьИнтерфейсПользователя", on "СозданиеДетализации" of the request
//! header (mode 0; only the detail "Редактор"), and of every editor layer for its own details
//! (mode 1: the fields and controllers only). Reads ИмяДетализации, Контекст, Детализация, and
//! in mode 0 Слой (the header) and СвязьКэш (the lock cache).
class TBeforeOpenLayerHandBookController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBeforeOpenLayerHandBookController, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.Заявки.ИнициализироватьИнтерфейсПользователя";
  explicit TBeforeOpenLayerHandBookController(int mode = 0) : mode_(mode) {}
  int Mode() const { return mode_; }
  void Perform(const Ref<IParamValues>& params) override;

 private:
  int mode_;
};

//! The lock "ЗаблокироватьВсеДействияНСИ": modify, delete and insert forbidden on the editor
//! and its details, fired when the request is accepted or rejected.
Ref<ILockInfo> CreateLockAllLock();
//! The lock "РазблокироватьПолеПримечание": the administrator's note allowed, always fired.
Ref<ILockInfo> CreateNoteLock();

//! Gives the working fields, the field descriptions and the record controllers of the request
//! to a layer of the editor (the editor itself or a detail below it).
void EquipEditorLayer(const Ref<ILayer>& layer);

}  // namespace Urequesteditor
