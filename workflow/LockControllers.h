// The lock controllers of live layers: preparing a layer for lock checks (its two per-record
// cache fields and its field check), the field and record checks, clearing the caches on a
// change, attaching a lock schema to a new detail, the standard lock controllers and the
// natural-key lock.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "workflow/LockInterfaces.h"

class ILayerDescription;

namespace Ulocks {
//! The bind description of the lock aspect.
inline constexpr const char* kLockAspectName = "Платформа.Блокировки.АспектКСлою";
//! The name of the natural-key lock.
inline constexpr const char* kNaturalKeyLockName = "БлокировкаИзмененияНатуральныхКлючейДокумента";
//! The message of a missing or wrong Слой.
inline constexpr const char* kNoLayerMessage =
    "TAfterCustomizeLayerController.Perform: Интерфейс ILayer не поддерживается объектом!";
//! The message of a missing or wrong Модель.
inline constexpr const char* kNoSchemaMessage =
    "TAfterCustomizeLayerController.Perform: Интерфейс ILockSchema не поддерживается моделью!";

//! Where the natural-key lock reads the descriptions of detail layers from: the description of
//! the prototype of an alias (nil when there is none). The layers manager installs it at
//! start-up; without it details are not followed.
using TPrototypeDescriptionSource = std::function<Ref<ILayerDescription>(const std::string&)>;
//! Installs the source; answers the previous one.
TPrototypeDescriptionSource SetPrototypeDescriptionSource(TPrototypeDescriptionSource source);

//! The field entries of the natural-key lock of a description: the natural-key fields and the
//! fields linked to a key field that is a linked field (type 13) or has a handler, then the same
//! for every detail (type 14) under "Detail." prefixes. A detail whose alias is already on the
//! path from the description (a layer that is its own detail, directly or further down) is not
//! followed again.
std::vector<std::string> NaturalKeyFieldNames(const Ref<ILayerDescription>& description);

//! Registers one instance of each lock controller in "System.Controllers".
void RegisterLockControllers();
//! What RegisterLockControllers registers.
TRegisteredNames LockControllerNames();
}  // namespace Ulocks

//! "Платформа.Блокировки.ПодготовкаСлоя": prepares a layer for lock checks.
class TAfterCustomizeLayerController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAfterCustomizeLayerController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Блокировки.ПодготовкаСлоя";
  //! With Слой, Модель and Кэш (else nothing): replaces the layer's field check on
  //! "МожноРедактироватьПоле" by a new one over Кэш and adds the cache fields the data set lacks
  //! (the data set must be closed, as it is after customization).
  void Perform(const Ref<IParamValues>& params) override;
};

//! The field check of a prepared layer; registered, without a cache, as
//! "Платформа.Блокировки.ОбработкаМодификацииПоля". The per-record decisions are kept in
//! LockCacheField under the schema's stamp, so a lock added or removed later makes them be taken
//! again.
class TCanModifyFieldController : public TBaseObject,
                                  public virtual ICanModifyField,
                                  public virtual IModifyLockReason {
 public:
  QUILLON_CLASS(TCanModifyFieldController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Блокировки.ОбработкаМодификацииПоля";
  //! The instance without a cache.
  TCanModifyFieldController() = default;
  //! An instance over the cache object (the aspect's bind: Модель, Путь, ГлавныйСлой). The cache
  //! is held weakly: the bind holds the layer, which holds this controller.
  explicit TCanModifyFieldController(const Ref<IInterface>& cache);

  //! Слой, ИмяПоля, Модель, Путь, ГлавныйСлой (required), ЭтоТекущаяЗапись → Результат.
  void Perform(const Ref<IParamValues>& params) override;
  //! The field check with the schema and path of the cache; without a cache (or once the cache
  //! ended) there is no schema to ask and the field is editable.
  bool CanModify(const Ref<ILayer>& layer, const std::string& fieldName,
                 bool isCurrentRecord) override;
  //! The hints of the locks that concern the field; empty without a cache.
  void GetLockReason(const Ref<ILayer>& layer, const std::string& fieldName,
                     std::string& text) override;

  //! The field check proper.
  bool Check(const Ref<ILayer>& layer, const std::string& fieldName, bool isCurrentRecord,
             const Ref<ILayer>& mainLayer, const std::string& path, const Ref<ILockSchema>& schema);

 private:
  using TPositions = std::unordered_map<std::string, int>;  // folded field name → 1-based
  //! Reads Модель and Путь once and ГлавныйСлой every time; false without a cache.
  bool ReadCache(Ref<ILayer>& mainLayer);
  //! The field-position map of a layer (built on first use).
  const TPositions& PositionsOf(const Ref<ILayer>& layer);

  WeakRef<IInterface> cache_;
  bool hasCache_ = false;
  bool cacheRead_ = false;
  Ref<ILockSchema> schema_;
  std::string path_;
  struct TLayerPositions {
    WeakRef<ILayer> Layer;
    TPositions Positions;
  };
  std::vector<TLayerPositions> positions_;
};

//! The record checks: insertion (operation 1) and deletion (2).
class TRecordLockCheckController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRecordLockCheckController, TBaseObject)
  TRecordLockCheckController(int operation, const char* resultName)
      : operation_(operation), resultName_(resultName) {}
  //! Слой, Модель, Путь, ГлавныйСлой → the result; nothing written while a data set is closed.
  void Perform(const Ref<IParamValues>& params) override;

 private:
  int operation_;
  const char* resultName_;
};

//! "Платформа.Блокировки.ОбработкаВставкиЗаписи" → ВставкаРазрешена.
class TCanInsertRecordsController : public TRecordLockCheckController {
 public:
  QUILLON_CLASS(TCanInsertRecordsController, TRecordLockCheckController)
  static constexpr const char* RegisteredName = "Платформа.Блокировки.ОбработкаВставкиЗаписи";
  TCanInsertRecordsController()
      : TRecordLockCheckController(Ulocks::kInsertRecords, "ВставкаРазрешена") {}
};

//! "Платформа.Блокировки.ОбработкаУдаленияЗаписи" → УдалениеРазрешено.
class TCanDeleteRecordsController : public TRecordLockCheckController {
 public:
  QUILLON_CLASS(TCanDeleteRecordsController, TRecordLockCheckController)
  static constexpr const char* RegisteredName = "Платформа.Блокировки.ОбработкаУдаленияЗаписи";
  TCanDeleteRecordsController()
      : TRecordLockCheckController(Ulocks::kDeleteRecords, "УдалениеРазрешено") {}
};

//! "Платформа.Блокировки.ОбновлениеБлокировокПоИзменению": empties both cache fields of the
//! current record (no edit state, no change marking).
class TFieldChangeController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFieldChangeController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Блокировки.ОбновлениеБлокировокПоИзменению";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Блокировки.КонтроллерНаСозданиеДетализации": attaches the lock schema to a new
//! detail through a new lock aspect kept in the cache under "DetailBind<n>" (n from a counter of
//! the process, so two details never share a key).
class TOnCreateDetailController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TOnCreateDetailController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Блокировки.КонтроллерНаСозданиеДетализации";
  //! Слой, Детализация, Модель, Кэш, ГлавныйСлой (required); Путь (optional) of the master.
  void Perform(const Ref<IParamValues>& params) override;
  //! The master's field that leads to the detail of `detailAlias` (empty when none).
  static std::string DetailFieldName(const Ref<ILayer>& master, const std::string& detailAlias);
};

//! "Платформа.Блокировки.СоздатьПутьДляСвязи": the bind Связь gets an empty Путь.
class TCreatePathForBind : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreatePathForBind, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Блокировки.СоздатьПутьДляСвязи";
  void Perform(const Ref<IParamValues>& params) override;
};

//! A controller with a fixed answer, also a lock controller.
class TFixedAnswerController : public TBaseObject,
                               public virtual IController,
                               public virtual ILockController {
 public:
  QUILLON_CLASS(TFixedAnswerController, TBaseObject)
  explicit TFixedAnswerController(bool answer = false) : answer_(answer) {}
  //! Результат = the answer.
  void Perform(const Ref<IParamValues>& params) override;
  bool IsLocked(const Ref<ILayer>&, const Ref<ILayer>&, bool& noCache) override {
    noCache = false;
    return answer_;
  }

 private:
  bool answer_;
};

//! "Платформа.Блокировки.КонтроллерВсегдаДа": always fired.
class TAlwaysYesController : public TFixedAnswerController {
 public:
  QUILLON_CLASS(TAlwaysYesController, TFixedAnswerController)
  static constexpr const char* RegisteredName = "Платформа.Блокировки.КонтроллерВсегдаДа";
  TAlwaysYesController() : TFixedAnswerController(true) {}
};

//! "Платформа.Блокировки.КонтроллерВсегдаНет": never fired.
class TAlwaysNoController : public TFixedAnswerController {
 public:
  QUILLON_CLASS(TAlwaysNoController, TFixedAnswerController)
  static constexpr const char* RegisteredName = "Платформа.Блокировки.КонтроллерВсегдаНет";
  TAlwaysNoController() : TFixedAnswerController(false) {}
};

//! "Платформа.Блокировки.ПослеПоста": the controls of the layer's data set redraw.
class TAfterPostController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAfterPostController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Блокировки.ПослеПоста";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Блокировки.КонтроллерДляИзмененияЗаписей": the stored-record test.
class TForModifyRecordsLockController : public TBaseObject,
                                        public virtual IController,
                                        public virtual ILockController {
 public:
  QUILLON_CLASS(TForModifyRecordsLockController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Блокировки.КонтроллерДляИзмененияЗаписей";
  //! Слой → Результат: the data set is neither inserting nor empty.
  void Perform(const Ref<IParamValues>& params) override;
  //! Fired for a stored current record: not empty, not inserting, not an inserted record.
  bool IsLocked(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer, bool& noCache) override;
};

//! "Платформа.Блокировки.СоздатьБлокировкуНатуральногоКлючаСлоя": Модель, Слой →
//! СписокБлокировок (a new list holding the natural-key lock of the layer).
class TCreateLockForNaturalKey : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateLockForNaturalKey, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Блокировки.СоздатьБлокировкуНатуральногоКлючаСлоя";
  void Perform(const Ref<IParamValues>& params) override;
  //! The natural-key lock of a layer description.
  static Ref<ILockInfo> CreateLock(const Ref<ILayerDescription>& description);
  //! The same entries with another controller deciding when the lock fires (connected to the
  //! lock's "БлокировкаСработала").
  static Ref<ILockInfo> CreateLock(const Ref<ILayerDescription>& description,
                                   const Ref<IController>& fired);
};

//! "Платформа.Блокировки.ДобавитьБлокировкуНатуральногоКлючаСлоя": runs the previous controller
//! by name and adds its locks to Модель.
class TAddLockForNaturalKey : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddLockForNaturalKey, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Блокировки.ДобавитьБлокировкуНатуральногоКлючаСлоя";
  void Perform(const Ref<IParamValues>& params) override;
};
