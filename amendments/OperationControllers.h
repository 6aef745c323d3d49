// The handlers that an operation type names: each merges the operation's own data (the rows of
// its description layer whose "UpdateGroupIndex" is the operation) into a layer. Indexing scales
// values by percentages, relative changes add summed deltas and may insert rows, notes copy
// texts; a fourth controller gives a layer the work fields that the percentages pass through.
// The binding of the operation type to the layer says, in its parameters, which fields are keys
// ("Маппинг.Ключи") and which values change ("Маппинг.Параметры"), as items "layer=operation".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Collections.h"
#include "platform/core/HookHandle.h"
#include "platform/core/ObjectFactory.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

class IVariables;

namespace Uoperationcontrollers {

//! The message of a binding without keys or values: the parameter, the type code, the alias.
inline constexpr const char* kMissingParam =
    "Не определен параметр %s в настройках операции %d для слоя %s";
//! The binding parameters the controllers read.
inline constexpr const char* kKeysParam = "Маппинг.Ключи";
inline constexpr const char* kValuesParam = "Маппинг.Параметры";
inline constexpr const char* kTemplateParam = "Маппинг.Значения";

//! A parameter of a binding: its name and value.
struct TBindParam {
  std::string Name;
  std::string Value;
};
using TBindParams = std::vector<TBindParam>;

//! The parameters of a binding list (records of "Платформа.Поправки.Операции.ПараметрыПоСлоям").
TBindParams BindParamsOf(const Ref<IList>& records);
//! The value of the last parameter named `name` (without case); empty when none.
std::string LastParam(const TBindParams& params, const std::string& name);

//! What the three merging controllers read from their parameters and the source's context.
struct TOperationParams {
  Ref<ILayer> Source;            //!< "Операция.ИсходныеДанные"
  std::string Alias;             //!< the source's alias
  std::string OperationIDs;      //!< "Операция.ИД": one ID or a comma list
  int TypeCode = 0;              //!< the operation type's code
  TBindParams Params;            //!< the binding's parameters
  std::string DescriptionAlias;  //!< the layer of the operation's own data
  Ref<IVariables> Restrictions;  //!< "ПараметрыОграниченийОпераций" (nil when not given)
  Variant Requests;       //!< "Поправки.сЗаявки"
  Variant Operations;     //!< "Поправки.сОперации"
  bool Collapse = true;   //!< "Поправки.СвернутьПоправки"
  bool Mark = false;      //!< "Поправки.ОтметитьИзменения"
  std::string ExtraKeys;  //!< "Поправки.ДопКлючи" (empty when the layer is left out)
  std::string ExtraParams;  //!< "Поправки.ДопМаппинг" (likewise)
};

//! Reads the parameters: "Операция.ИД" and "Операция.ИсходныеДанные" are required; with
//! "Операция.ТипОперации" (a type record) the binding is the type's last one whose "АлиасСлоя"
//! is the source's alias (without case); without it "Операция.Параметры", "Операция.Тип" and
//! "Операция.СлойОписания" say it. The switches come from the source's context.
TOperationParams ReadOperationParams(const std::string& controller,
                                     const Ref<IParamValues>& params);

//! `base` with the items of `extra` merged: "-*" starts from `extra` alone, "-Name" drops itself
//! and the items named Name, blank items vanish; comma text.
std::string MergeMappingList(const std::string& base, const std::string& extra);

//! One row of a field mapping.
struct TFieldMapping {
  std::string LayerField;      //!< "ПолеСлоя"
  std::string OperationField;  //!< "ПолеОперации"
  int Role = 0;                //!< "РольПоля": 1 key, 2 value
};

//! The mapping set: "ПолеСлоя" (string 255), "ПолеОперации" (string 255) and "РольПоля"
//! (integer), a row per item of the keys (role 1) and of the values (role 2), the extras merged
//! into them first.
Ref<TStaticSet> BuildFieldMapping(const TBindParams& params, const std::string& extraKeys,
                                  const std::string& extraParams);
//! The rows of a mapping set, of one role (0: all).
std::vector<TFieldMapping> MappingRows(TStaticSet& mapping, int role = 0);

//! The rows of the operations `operationIDs` in the layer `descriptionAlias` with the string
//! fields "Ключи" and "Параметры" filled, read 255 operations at a time (the last 255 first
//! while that many remain, then the rest in list order).
Ref<TStaticSet> LoadOperationData(const std::string& operationIDs,
                                  const std::string& descriptionAlias, TStaticSet& mapping,
                                  const Ref<IVariables>& restrictions, int assembly);
//! "Ключи": the layer fields of the keys whose operation field is not null in the row;
//! "Параметры": the layer fields of every value.
void FillKeysAndParams(TStaticSet& data, TStaticSet& mapping);
//! The batches LoadOperationData reads `ids` in, in order.
std::vector<std::vector<std::string>> OperationBatches(const std::vector<std::string>& ids);

//! The merge template of relative changes: keys, then values as sums. Raises kMissingParam
//! naming the missing parameter, `typeCode` and `alias`.
std::string BuildModificationsTemplate(const TBindParams& params, const std::string& extraKeys,
                                       const std::string& extraParams, bool budget, bool mark,
                                       int typeCode, const std::string& alias);
//! The merge template of notes: the values copied, their commas left in place, no insertion.
std::string BuildNoteTemplate(const TBindParams& params, const std::string& extraKeys,
                              const std::string& extraParams, bool budget, int typeCode,
                              const std::string& alias);

//! The default texts of new rows: the described defaults of the fields the data set has,
//! written through the field's type and read back, and "LayerRef" = the layer's data layer.
std::vector<std::pair<std::string, std::string>> DefaultTexts(const Ref<ILayer>& layer);

//! While it lives, every row a merge writes into the data set is recomputed: the value of each
//! mapping row's layer field A becomes A_B × A / 100 when the work field A_B is not null.
class TIndexingOnPumpRecord {
 public:
  TIndexingOnPumpRecord(TStaticSet& data, const std::vector<TFieldMapping>& values);
  TIndexingOnPumpRecord(const TIndexingOnPumpRecord&) = delete;
  TIndexingOnPumpRecord& operator=(const TIndexingOnPumpRecord&) = delete;

 private:
  static bool OnPump(void* self, TStaticSet& data, TRecordHandle record, int index, int count);
  std::vector<std::pair<Ref<TField>, Ref<TField>>> fields_;  // (value, work field)
  THookHandle hook_;
};

//! While it lives, every row a merge adds (its "ID" null) gets "ID" = minus its row number and
//! the default texts of its null fields.
class TModificationOnPumpRecord {
 public:
  TModificationOnPumpRecord(TStaticSet& data,
                            const std::vector<std::pair<std::string, std::string>>& defaults,
                            const std::string& idField = "ID");
  TModificationOnPumpRecord(const TModificationOnPumpRecord&) = delete;
  TModificationOnPumpRecord& operator=(const TModificationOnPumpRecord&) = delete;

 private:
  static bool OnPump(void* self, TStaticSet& data, TRecordHandle record, int index, int count);
  Ref<TField> id_;
  int64_t next_ = -1;  // the identifier of the next row added
  std::vector<std::pair<Ref<TField>, std::string>> defaults_;
  THookHandle hook_;
};
}  // namespace Uoperationcontrollers

//! "Платформа.Поправки.Операции.Индексирование": the layer's values times the operation's
//! percentages / 100, by key; rows of the operation with different keys are merged per key set.
class TIndexingController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TIndexingController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Поправки.Операции.Индексирование";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Поправки.Операции.ОтносительныеИзменения": the operation's summed deltas added to
//! the rows of their keys; a key the layer lacks becomes a new row.
class TModificationsController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TModificationsController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Поправки.Операции.ОтносительныеИзменения";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Поправки.Операции.Примечание": the operation's texts copied to the rows of their
//! keys; never adds a row.
class TNoteController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNoteController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Поправки.Операции.Примечание";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Поправки.Операции.СозданиеПроцентныхПолей": the work fields A_B of the percentage
//! bindings of the layer "Операция.ИсходныеДанные" (its data set closed), each made once.
class TCreatePercentFieldsController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreatePercentFieldsController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Поправки.Операции.СозданиеПроцентныхПолей";
  void Perform(const Ref<IParamValues>& params) override;
};
