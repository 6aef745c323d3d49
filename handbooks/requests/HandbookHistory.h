// A reference book as it was: any handbook layer, and every detail of it, shown in its ordinary
// grid as it stood at an earlier date (the changes of requests accepted since taken back), with
// chosen pending requests applied, or with the records chosen requests touched marked. Each
// record's state is kept in the added field "СтатусИД"; the data is read-only while history is
// on. The settings live in the layers' context variables "$NSI.History…"; the layer runtime
// performs "НСИ.История.ИнициализацияДетали" by name when a layer opens with "$NSI.History" = 1.
#pragma once

#include <string>
#include <vector>

#include "handbooks/requests/RequestModel.h"
#include "platform/core/BaseObject.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"
#include "platform/events/LayerInterfaces.h"
#include "workflow/LockInterfaces.h"

namespace Uhandbookhistory {

using Urequestmodel::TNCIRequestID;

// ---- Settings -------------------------------------------------------------------------------

inline constexpr const char* kHistory = "$NSI.History";
inline constexpr const char* kView = "$NSI.History.view";
inline constexpr const char* kDateTo = "$NSI.History.dateTo";
inline constexpr const char* kRequests = "$NSI.History.Requests";
inline constexpr const char* kPreprocessRequests = "$NSI.History.PreprocessRequests";
inline constexpr const char* kPreprocessApplied = "$NSI.History.PreprocessAppliedRequests";
inline constexpr const char* kMarkChangesFrom = "$NSI.History.MarkChangesFrom";
inline constexpr const char* kShowUpdates = "$NSI.History.showupdates";
inline constexpr const char* kShowUpdatesExclusions = "$NSI.History.showupdates.Exclusions";
inline constexpr const char* kShowNewRecords = "$NSI.History.shownewrecords";
inline constexpr const char* kShowAddedRecords = "$NSI.History.showaddedrecords";
inline constexpr const char* kShowDelRecords = "$NSI.History.showdelrecords";
inline constexpr const char* kMapping = "$NSI.History.Mapping";

//! The mark of a record shown with history.
inline constexpr const char* kMarkField = "СтатусИД";
//! The shown layer's data as it was before any change was replayed into it.
inline constexpr const char* kSourceCopyParam = "ЗагрузкаИзменений.КопияИсходныхДанных";
//! What the history lock is registered under.
inline constexpr const char* kHistoryLockName = "НСИ.История.БлокироватьВсеПоляИДействия";
//! The warning a save in history mode shows, and for how long (ms).
inline constexpr const char* kSaveRefusedText =
    "Нельзя сохранять данные при включённом режиме истории НСИ!";
inline constexpr int kSaveRefusedTime = 10000;

//! Marks in "СтатусИД".
enum THistoryMark : int {
  hmUnchanged = 0,
  hmDeleted = 1,
  hmChanged = 2,
  hmInserted = 3,
  hmNoRecord = 6,
};

//! The view date of a context as yyyymmdd: 0 when absent, when it does not convert, or when it
//! is not earlier than today.
int HistoryViewDate(const Ref<IVariables>& context);
//! Whether history is active for a context: a request list that is not blank, or a view date
//! that counts.
bool HistoryActive(const Ref<IVariables>& context);
//! The requests of a request list: keys separated by ";" or ",", read in pairs (facial account,
//! request number); an empty account, or one written as two apostrophes, is no account. Raises
//! for a number that is none and for an account without its number.
std::vector<TNCIRequestID> ParseRequestList(const std::string& list);
//! Copies the history settings of `source` into `target` with "$NSI.History" = `value`.
void CopyHistorySettings(const Ref<IVariables>& target, const Ref<IVariables>& source,
                         const Variant& value);

//! What one history run did to a layer: counts of the replayed changes.
struct THistoryRun {
  int TakenBack = 0;
  int Applied = 0;
  int Marked = 0;
};
//! The history passes over a layer whose data is open (what "НСИ.История.ОткрытиеДанныхДетали"
//! does after "ПослеОткрытияДанныхСлоя").
THistoryRun ShowHistory(const Ref<ILayer>& layer);

// ---- Controllers ----------------------------------------------------------------------------

//! "НСИ.История.ИнициализацияДетали": Детализация, Слой, ИмяДетализации. Sets a layer up for
//! history: the mark field, the same set-up for its details, the passes after its data opens,
//! the refused save and (for a named detail) the colours.
class TNCICreateInPlaceDetailController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNCICreateInPlaceDetailController, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kHistoryDetailInit;
  static constexpr const char* ControllerName = "Создание детализации с НСИ";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "НСИ.История.ОткрытиеДанныхДетали": Слой (required). The history passes.
class TNCIOpenInPlaceDetailController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNCIOpenInPlaceDetailController, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.История.ОткрытиеДанныхДетали";
  static constexpr const char* ControllerName = "Открытие данных детализации с НСИ";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "НСИ.История.ОпределитьЦветаЗаписей" (a new object per grid): Грид, Слой (required). Row
//! colours by mark; a changed cell of a record marked 2 or 3 tinted, with the current value as
//! its hint.
class TUpdateStyleInPlaceController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TUpdateStyleInPlaceController, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.История.ОпределитьЦветаЗаписей";
  static constexpr const char* ControllerName = "Применение стиля в соответствии с изменениями";
  void Perform(const Ref<IParamValues>& params) override;

 private:
  WeakRef<ILayer> layer_;
};

//! "НСИ.История.БлокироватьСохранениеДанных": Слой (required). While history is active the
//! layer's changes are cancelled and the warning is shown: nothing is written.
class TNCIBlockDetailUpdateSave : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNCIBlockDetailUpdateSave, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.История.БлокироватьСохранениеДанных";
  static constexpr const char* ControllerName = "Сохранение данных в режиме истории НСИ";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "НСИ.История.БлокировкаИзмененияВИстории": Слой. Результат := history is active for it; the
//! trigger of the history lock.
class TNCILockHistoryInPlace : public TBaseObject,
                               public virtual IController,
                               public virtual ILockController {
 public:
  QUILLON_CLASS(TNCILockHistoryInPlace, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.История.БлокировкаИзмененияВИстории";
  void Perform(const Ref<IParamValues>& params) override;
  bool IsLocked(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer, bool& noCache) override;
};

//! "НСИ.История.ДобавитьБлокировкуИстории": СхемаБлокировок (optional). Adds the history lock
//! (made by name through the object factory) to the schema unless it already holds it.
class TNCIAddLockForInPlaceHistory : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNCIAddLockForInPlaceHistory, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.История.ДобавитьБлокировкуИстории";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "НСИ.История.ОбновитьТекущуюДеталь": Связь, Параметры (both required). The new history
//! settings are the result of the parameter panel "Параметры" (a panel of the older model when
//! the current one refuses it); when the detail reached from the bind down its detail binds shows
//! other settings, the layer of "Связь" is reopened with them.
class TNCIRefreshCurrentDetailInPlace : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNCIRefreshCurrentDetailInPlace, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.История.ОбновитьТекущуюДеталь";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "НСИ.История.ПоказатьСправочник": Объект (required: the row of the parameter panel being
//! edited), Фильтр. The requests not accepted yet are offered in the reference-book dialog with
//! multiple selection; on OK their keys, joined by ";", become "Значение", the row's value and
//! its check state (4 for several requests, else 1).
class TNCIShowHandbookInPlace : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNCIShowHandbookInPlace, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.История.ПоказатьСправочник";
  static constexpr const char* Caption = "Выбор заявки";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "НСИ.История.ПередатьПараметры": Заголовок or КонтекстИсточник; Слой or КонтекстЦель;
//! ВключитьИсторию. Passes the history settings on.
class TNCIHistoryAssignParams : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNCIHistoryAssignParams, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.История.ПередатьПараметры";
  static constexpr const char* kNoSource =
      "Не задан параметр заголовка или контекста-источника в контроллере "
      "НСИ.История.ПередатьПараметры";
  static constexpr const char* kNoTarget =
      "Не задан параметр слоя или контекста в контроллере НСИ.История.ПередатьПараметры";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "НСИ.История.ПолучитьПараметрыСоСтаройПанелиОграничений": ПараметрыОграничений (required, an
//! old-style panel), Слой. Результат := the context of "Слой" (or new variables) with the history
//! settings the panel has.
class TNCIHistoryGetParamsConstraints : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNCIHistoryGetParamsConstraints, TBaseObject)
  static constexpr const char* RegisteredName =
      "НСИ.История.ПолучитьПараметрыСоСтаройПанелиОграничений";
  void Perform(const Ref<IParamValues>& params) override;
};

//! The controllers of the history, in the order of the area's table.
struct THistoryEntry {
  const char* Name;
  Ref<IController> (*Make)();
  ClassRef Class = nullptr;
};
const std::vector<THistoryEntry>& HistoryEntries();

}  // namespace Uhandbookhistory
