// Reference-data change requests: the names of the three request layers and the list of
// handbooks, the status codes of changes and of handbook records, the working fields a handbook
// carries while it is shown with pending changes, the process-wide state of the area, the
// identity of one request, the evented parameter collection registered by name, the controller
// that passes a layer's data version to a detail, and the registration of the area's
// controllers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/ObjectFactory.h"
#include "platform/core/ParamValues.h"
#include "platform/events/Controller.h"
#include "platform/events/DocCondition.h"
#include "platform/events/EventedObject.h"
#include "platform/events/LayerInterfaces.h"

class TStaticSet;

namespace Urequestmodel {

// Readers of a data set's current record shared by the request units: a missing field, a set
// without a current record and a null value all read as null, empty or the fallback.
std::string AliasOf(const Ref<ILayer>& layer);
//! Empty texts are keys of no value: the stored keys of top-level records are null.
Variant KeyOf(const std::string& text);
Variant ValueOf(TStaticSet& data, const char* name);
std::string TextOf(TStaticSet& data, const char* name);
int IntOf(TStaticSet& data, const char* name, int fallback = 0);

//! An aggregated detail of a layer: a detail field of type 14 or 19 with aggregation type 2.
struct TDetailField {
  std::string Name;
  int Type = 0;
  //! The detail's alias (type 14), or the name of the record's field holding it (type 19).
  std::string ClsName;
};
//! The aggregated details of a layer, in the order of its description.
std::vector<TDetailField> AggregatedDetailFields(const Ref<ILayer>& layer);
//! Their names.
std::vector<std::string> AggregatedDetails(const Ref<ILayer>& layer);

//! The request header, one record per request.
inline constexpr const char* kHeaderAlias = "НСИ.Заявки.Заголовок";
//! The changed records (the header's detail "Изменения").
inline constexpr const char* kChangesAlias = "НСИ.Заявки.Изменения";
//! The changed fields (the change's detail "Детализация").
inline constexpr const char* kFieldChangesAlias = "НСИ.Заявки.Изменения.Поля";
//! The handbooks that are edited through requests.
inline constexpr const char* kHandbookListAlias = "НСИ.Настройки.ПереченьСправочников";
//! The detail of the header that holds the change records.
inline constexpr const char* kChangesDetail = "Изменения";
//! The detail of the header that shows the handbook the request changes.
inline constexpr const char* kEditorDetail = "Редактор";

//! The order of the administrator's changes: the record, then the request. The administrator's
//! merge leaves them in it, and the choice and the acceptance search them by it.
inline constexpr const char* kAdministratorChangesIndex =
    "Алиас;НатуральныйКлючЗаголовка;НатуральныйКлюч;FacialAccCls;НомерЗаявки";

//! Layer context parameters through which the area's controllers find each other.
inline constexpr const char* kHistoryParam = "ИсторияИзменений";
inline constexpr const char* kSourceCopyParam = "КопияИсходныхДанных";
inline constexpr const char* kFilterOptionsParam = "ОпцииФильтрации";
inline constexpr const char* kSidePicturesParam = "БоковыеКартинки";
inline constexpr const char* kHeaderStateParam = "СостояниеЗаголовка";
inline constexpr const char* kContextFieldsParam = "$NSIParam.ContextFields";
inline constexpr const char* kBlockHeaderUpdateParam =
    "ЗагрузкаИзменений.ЗаблокироватьОбновлениеЗаголовка";
//! Set on a changes layer whose data lacked КонтекстЗаголовка in storage (added in memory).
inline constexpr const char* kNoHeaderContextParam = "$NSIParam.NoHeaderContext";

//! СтатусИД of a change and UpdateStatus of a handbook record.
enum TChangeStatus : int {
  csNone = 0,            //!< no pending change (a change: its own changes cancelled)
  csDeleted = 1,         //!< record deleted
  csModified = 2,        //!< record modified
  csInserted = 3,        //!< record inserted
  csDetailsChanged = 4,  //!< only the record's detail records changed
  csNoSource = 6,        //!< the change's source record is missing from the loaded data
};

//! Состояние of a record whose pending changes the user discarded.
inline constexpr int kDiscardedState = 7;

//! One working field of a handbook shown with pending changes: name, field-type code, size.
struct TWorkingField {
  const char* Name;
  int TypeCode;
  int Size;
};
//! The working fields of the request editor and the administrator's interface.
const std::vector<TWorkingField>& WorkingFields();
//! The fields only the administrator's interface adds.
const std::vector<TWorkingField>& AdministratorFields();
//! Adds the listed fields the layer's data lacks (created through the field-type registry),
//! keeping its rows and current record; answers whether any was added.
bool EnsureDataFields(const Ref<ILayer>& layer, const std::vector<TWorkingField>& fields);

// ---- Process-wide state -------------------------------------------------------------------

//! True while a copy of a detail layer is opened for a changed master record.
bool NCILoadingSuppressed();
void SetNCILoadingSuppressed(bool value);
//! The next temporary identifier of a record added from a change (-1, -2, ... per process).
int32_t TakeNCITempRecordID();
//! The identifier the next TakeNCITempRecordID answers.
int32_t PeekNCITempRecordID();
//! Whether the changes layer lacked КонтекстЗаголовка in storage, so that records of its source
//! are matched by natural key alone. Kept per changes layer: one old source does not turn context
//! matching off for others.
bool NCINoHeaderContext(const Ref<ILayer>& changes);

// ---- TNCIRequestID --------------------------------------------------------------------------

//! The identity of one request: the facial account (-1 for null) and the request number.
class TNCIRequestID {
 public:
  //! From a facial account (null or empty gives -1) and a request number.
  TNCIRequestID(const Variant& facialAccCls, int32_t requestNumber);
  //! The request number.
  int32_t RequestNumber() const { return requestNumber_; }
  //! The facial account (-1 for null).
  int32_t FacialAccount() const { return facialAccCls_; }
  //! " is NULL" for a null account, else "=" and the number.
  std::string FacialAccountCondition() const;
  //! The condition "(FacialAccCls <cond>) AND (НомерЗаявки = n)" built with the condition
  //! library over integer operands (a null account as "is NULL").
  Ref<IDocCondition> Condition() const;
  bool operator==(const TNCIRequestID&) const = default;

 private:
  int32_t facialAccCls_;
  int32_t requestNumber_;
};

// ---- TEventedParamValues --------------------------------------------------------------------

//! A parameter collection with two events: "ИзменениеЗначения" (ИмяПараметра, СтароеЗначение,
//! НовоеЗначение; a handler may replace НовоеЗначение) before every write, and
//! "ПослеИзмененияЗначения" (ИмяПараметра, Значение) after it. Reads go to the inner collection.
class TEventedParamValues : public TEventedObject, public virtual IParamValues {
 public:
  QUILLON_CLASS(TEventedParamValues, TEventedObject)
  //! The name under which metadata creates the collection.
  static constexpr const char* RegisteredName = "НСИ.Заявки.КоллекцияПараметровССобытиями";
  static constexpr const char* kChangingEvent = "ИзменениеЗначения";
  static constexpr const char* kChangedEvent = "ПослеИзмененияЗначения";

  Variant Get_Value(const std::string& name) override;
  //! The evented write: fires "ИзменениеЗначения", stores its НовоеЗначение, fires
  //! "ПослеИзмененияЗначения" with the stored value.
  void Set_Value(const std::string& name, Variant value) override;
  bool Exists(const std::string& name) override;
  std::string GetNames() override;
  void Clear() override;
  int Count() override;
  std::string Get_Name(int index) override;
  Variant Get_ValueByIndex(int index) override;
  void Assign(const Ref<IParamValues>& other) override;

  std::string MapPropName(const std::string& name) override;
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  //! The base's properties, then one per parameter (name, kind 5, value).
  Ref<IList> EnumProps() override;
  //! A new collection holding a copy of the inner collection.
  Ref<IObject> Clone() override;
  //! The base's points, then the two events.
  Ref<IList> EnumConnectionPoints() override;

 protected:
  //! A direct delegate (option 1) for the two events.
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  void DoFinalize() override;

 private:
  Ref<TParamValues> inner_ = MakeRef<TParamValues>();
};

// ---- TSendLayerVersionToDetailLayer ---------------------------------------------------------

//! Passes the source layer's "НомерВерсии" of its current record to the receiver's
//! "$Version.ВерсияДанных" on a parameter passing ("ОписаниеПередачи").
class TSendLayerVersionToDetailLayer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSendLayerVersionToDetailLayer, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.Заявки.ПередатьОграничениеПоВерсии";
  static constexpr const char* PlatformName = "Платформа.ПередатьОграничениеПоВерсии";
  //! The name under which its errors are reported.
  static constexpr const char* ControllerName = "Добавление ограничения по версии";
  void Perform(const Ref<IParamValues>& params) override;
};

// ---- Registration ---------------------------------------------------------------------------

//! Registers the area's controllers in "System.Controllers" in the order of the area's table
//! (instances or classes as marked) and the evented parameter collection in the process-wide
//! factory. Run at start-up in every system type but the workplace server.
void RegisterNormativeReferenceControllers();
//! What RegisterNormativeReferenceControllers registers.
TRegisteredNames NormativeReferenceControllerNames();

}  // namespace Urequestmodel
