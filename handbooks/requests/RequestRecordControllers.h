// The controllers that keep the working fields of a handbook edited inside a request right while
// the user edits: the caption keys of new records, the natural key of a posted new record, the
// counters of changed detail records up the chain of masters, the calculation steps that merge
// the request's changes into freshly calculated data, and around the save the cancel of the
// change layer's edit-time records and the keeping of deleted records in the editor's data with
// the pruning of empty change records. All of them stay quiet while changes are being loaded
// ("ЗагрузкаИзменений.ЗаблокироватьОбновлениеЗаголовка" in the layer's context).
#pragma once

#include <string>

#include "handbooks/requests/RequestModel.h"
#include "layer-data/UpdateQueries.h"
#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

namespace Urequestrecordcontrollers {

//! On "ФормированиеОписанияКонвейераДляВычисленияНаСлое": appends to "Описание" the loading of
//! the request's changes (order 105) and the filling of the working fields (order 0), unless
//! the change loading has suppressed request steps.
class TAddCalcToPipeLineController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddCalcToPipeLineController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "НСИ.Заявки.ЗаполнитьСистемныеПоля": fills "CaptionNaturalKey" of every record of "Слой" and
//! takes the changed-detail counters of the request's changes.
class TUpdateSystemFieldController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TUpdateSystemFieldController, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.Заявки.ЗаполнитьСистемныеПоля";
  //! The name under which a missing parameter is reported (so spelled).
  static constexpr const char* ControllerName = "Загрузка измений в справочнике";
  void Perform(const Ref<IParamValues>& params) override;
};

//! On "ДоПримененияИзмененийВСлое": deleted handbook records stay in the editor's data (their
//! deletion is a change of the request) unless the request inserted them, and change records
//! left without a change of their own or below them are pruned.
class TSkipLayerUpdateStatusController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSkipLayerUpdateStatusController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! Prunes the change records of a change layer from the top: a change without a status of its
//! own (0) and without kept changes below it goes; the counters of the kept ones are set.
//! Answers the number of top-level changes kept.
int PruneChanges(const Ref<ILayer>& changes);

//! On "ПослеУдаленияЗаписи", "ПослеПринятияИзменений", "ПослеОтменыИзмененийЗаписи": recounts
//! the changed records below the header record and passes a change of its state up.
class TCalcModifedRecordForCaption : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCalcModifedRecordForCaption, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! On "ДоСохраненияИзменений" of the editor: the change layer's pending records and the pending
//! field changes kept for the request are cancelled (the save records the changes itself), and
//! again when the save rolls back, so that a failed save leaves the change records as they were
//! stored; the kept field changes join the save.
class TCancelHistoryLayerUpdatesAfterError : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCancelHistoryLayerUpdatesAfterError, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! On "НоваяЗапись": the new record's "CaptionNaturalKey" from its header record.
class TNCIOnNewRecordController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNCIOnNewRecordController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! On "ПослеПринятияИзменений": a posted new record gets its natural key at once.
class TNCIPostNewRecordController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNCIPostNewRecordController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;

 private:
  Ref<IUpdateQuery> keyQuery_;
  Ref<TField> keyField_;
};

//! On "ПослеПринятияИзменений" of the administrator's grid layer: the current record counts as
//! unchanged again.
class TSetUpdateStatusForLayerRecord : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetUpdateStatusForLayerRecord, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! Hangs the record controllers on a handbook layer of a request editor.
void ConnectRecordControllers(const Ref<ILayer>& layer);

}  // namespace Urequestrecordcontrollers
