// The controllers around amendment rows: three lay the rows of one operation over a layer's data
// by key (changed copies, inserted rows, deletion marks), one turns the pending edits of a layer
// into rows of an operation before the layer's ordinary save, two guard edits (which fields may
// change, key uniqueness of a new row), one gives a row its picture in a grid, and three show the
// data of an amendment in a user interface.
#pragma once

#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

namespace Uapplymodifications {
//! The context variable that says whether the layer holds the source data (absent: it does).
inline constexpr const char* kSourceDataVar = "$Modifications.SourceData";
//! The context variable that merges amendment rows by key (absent: true) or appends them.
inline constexpr const char* kCollapseVar = "Поправки.СвернутьПоправки";
//! The caption of the modal display of an amendment's data.
inline constexpr const char* kCaption = "Исправления к данным";

//! The ten controllers in their registration order.
const std::vector<Ucontrollerfactory::TControllerRow>& ModificationControllerRows();
//! Registers one instance of each in "System.Controllers" (outside the workplace server).
void RegisterModificationControllers();
//! What RegisterModificationControllers registers.
TRegisteredNames ModificationControllerNames();

//! Runs the three apply controllers over `layer` for each operation in the given order: changed
//! copies, inserted rows, then deletion marks.
void ApplyOperations(const Ref<ILayer>& layer, const std::vector<int>& operations);
}  // namespace Uapplymodifications

//! The apply family: Perform opens the rows of one operation with the row code of the class and
//! hands them to Apply.
class TModificationBaseController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TModificationBaseController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
  //! A second layer of the same layer ID with the rows of `operation` and of this class's row
  //! code, under the version and key restrictions of `layer` and the given `restrictions`.
  Ref<ILayer> OpenModificationLayer(const Ref<ILayer>& layer, int operation,
                                    const Ref<IVariables>& restrictions);
  virtual void Apply(const Ref<IParamValues>& params, const Ref<ILayer>& layer,
                     const Ref<ILayer>& modLayer) = 0;
  //! The row code (1 changed copy, 2 inserted row, 3 deletion mark).
  virtual int GetUpdateStatus() = 0;
};

//! Merges the rows of the operation into the layer by key (or appends them without collapse).
class TApplyModificationBaseController : public TModificationBaseController {
 public:
  QUILLON_CLASS(TApplyModificationBaseController, TModificationBaseController)
  void Apply(const Ref<IParamValues>& params, const Ref<ILayer>& layer,
             const Ref<ILayer>& modLayer) override;
  //! The merge template before the common tail of row code, operation and "ID".
  virtual std::string BuildMergeTemplate(const Ref<ILayer>& layer, bool sourceData) = 0;
};

//! "Платформа.Поправки.ПрименитьИзменение": changed copies overwrite the rows of their key.
class TApplyModifiedByKeysController : public TApplyModificationBaseController {
 public:
  QUILLON_CLASS(TApplyModifiedByKeysController, TApplyModificationBaseController)
  static constexpr const char* RegisteredName = "Платформа.Поправки.ПрименитьИзменение";
  int GetUpdateStatus() override { return 1; }
  std::string BuildMergeTemplate(const Ref<ILayer>& layer, bool sourceData) override;
};

//! "Платформа.Поправки.ПрименитьВставку": inserted rows are added, never update a row.
class TApplyInsertedByKeysController : public TApplyModificationBaseController {
 public:
  QUILLON_CLASS(TApplyInsertedByKeysController, TApplyModificationBaseController)
  static constexpr const char* RegisteredName = "Платформа.Поправки.ПрименитьВставку";
  int GetUpdateStatus() override { return 2; }
  std::string BuildMergeTemplate(const Ref<ILayer>& layer, bool sourceData) override;
};

//! "Платформа.Поправки.ПрименитьУдаление": deletion marks mark the rows of their key.
class TApplyDeletedByKeysController : public TApplyModificationBaseController {
 public:
  QUILLON_CLASS(TApplyDeletedByKeysController, TApplyModificationBaseController)
  static constexpr const char* RegisteredName = "Платформа.Поправки.ПрименитьУдаление";
  int GetUpdateStatus() override { return 3; }
  std::string BuildMergeTemplate(const Ref<ILayer>& layer, bool sourceData) override;
};

//! "Платформа.Поправки.СохранитьИзмененияСлояВПоправку": rewrites the pending changes of "Слой"
//! so that its ordinary save writes rows of the operation "Операция.ИД" and leaves base rows
//! alone. All or nothing: when the walk fails, every row keeps its pending state and values.
class TSaveModificationController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSaveModificationController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Поправки.СохранитьИзмененияСлояВПоправку";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Поправки.ЗапретРедактированияКлючевыхПолей": "Результат" = whether "ИмяПоля" may
//! be edited on the current row of "Слой".
class TModificationCanModifyField : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TModificationCanModifyField, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Поправки.ЗапретРедактированияКлючевыхПолей";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Поправки.ПроверитьУникальностьКлючей": an inserted row (or a deletion mark being
//! deleted) whose key fields match a base row raises.
class TModificationCheckUniqueKeys : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TModificationCheckUniqueKeys, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Поправки.ПроверитьУникальностьКлючей";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Поправки.ПолучениеИндексаКартинкиПоправки": "Индекс" and "Хинт" of the current row
//! by its "UpdateStatus".
class TGetImageIndexForModification : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetImageIndexForModification, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Поправки.ПолучениеИндексаКартинкиПоправки";
  void Perform(const Ref<IParamValues>& params) override;
};

//! Makes the user interface "ИмяИнтерфейса" for the assembly "Сборка" and the layer "АлиасСлоя"
//! into "Интерфейс" (not registered: the interface controllers run it).
class TModificationCreateItfForResult : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TModificationCreateItfForResult, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "РеестрПоправок.Документы.ПоказатьДанныеВМодальномОкне".
class TModificationShowResult : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TModificationShowResult, TBaseObject)
  static constexpr const char* RegisteredName =
      "РеестрПоправок.Документы.ПоказатьДанныеВМодальномОкне";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "РеестрПоправок.Документы.СоздатьИнтерфейсКакДетализацию": the interface of the open detail
//! tab that is asked for; null otherwise.
class TModificationCreateItfAsDetail : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TModificationCreateItfAsDetail, TBaseObject)
  static constexpr const char* RegisteredName =
      "РеестрПоправок.Документы.СоздатьИнтерфейсКакДетализацию";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "РеестрПоправок.Документы.РедактироватьПоправкиВМодальномОкне".
class TModificationShowEditor : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TModificationShowEditor, TBaseObject)
  static constexpr const char* RegisteredName =
      "РеестрПоправок.Документы.РедактироватьПоправкиВМодальномОкне";
  void Perform(const Ref<IParamValues>& params) override;
};
