// Accepting the changes the administrator chose into the handbook: the resulting change of each
// changed record (ТипИзменений 1) is applied to the handbook's data (a deletion, a modification
// or an insertion), walking down into the handbook's aggregated details. In the ordinary mode the
// applied changes stay pending in the handbook layer for the caller's one save; in the per-record
// mode each changed record is loaded alone into a work layer, changed and saved at once.
#pragma once

#include <string>
#include <vector>

#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestModel.h"
#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

class TStaticSet;

namespace Urequestacceptance {

//! "НСИ.Заявки.Администратор.ПринятьЗаявки": applies the chosen resulting changes of the
//! handbook layer "Слой" (its context "ИсторияИзменений" leads to the changes); with
//! "ПодокументнаяОбработка" true, record by record.
class TApplayRequests : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TApplayRequests, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.Заявки.Администратор.ПринятьЗаявки";
  static constexpr const char* PerRecordParam = "ПодокументнаяОбработка";
  //! Optional: true applies the changes of records changed since their requests were made.
  static constexpr const char* ForceParam = "ПрименитьИзмененныеПослеЗаявки";
  //! Given back: the changes not applied, one line each ("key: why"), empty when none.
  static constexpr const char* RefusedParam = "НеПрименено";
  void Perform(const Ref<IParamValues>& params) override;
};

//! The per-record mode's message for a changed record without an identifier.
inline constexpr const char* kNoIDMessage =
    "НСИ: подокументная обработка невозможна для записей без ID";
//! The per-record mode's message when the work layer does not load exactly the record `id`.
std::string NotOneRecordMessage(const std::string& id);

//! The changes layer of a handbook in the administrator's interface: the detail "Изменения" of
//! the request headers kept in "ИсторияИзменений", or that object itself when it is the changes
//! layer (as the merge keeps it).
Ref<ILayer> ChangesOfHandbook(const Ref<ILayer>& layer);

//! What became of one chosen resulting change at its acceptance.
enum class TAcceptOutcome {
  Applied,       //!< written into the book
  AlreadyThere,  //!< the book already holds it: a deleted record gone, the new values stored
  Conflict,      //!< the record changed since the request was made (not applied unless forced)
  Missing,       //!< the record to change is not in the book
  Exists,        //!< a new record whose key the book already holds, with other values
  KeyTaken,      //!< the record's new natural key is another record's
};

//! One field of an outcome: for an applied change the book's value just before the write and
//! the value written; for a conflict the value the change was made from and the stored one.
struct TFieldOutcome {
  std::string Name;
  Variant Before, After;
};

//! One chosen resulting change at its acceptance.
struct TChangeOutcome {
  std::string Alias, CaptionKey, Key;
  int Status = 0;
  TAcceptOutcome Outcome = TAcceptOutcome::Applied;
  std::vector<TFieldOutcome> Fields;
  //! The change was not applied and its requests stay pending.
  bool Failed() const {
    return Outcome != TAcceptOutcome::Applied && Outcome != TAcceptOutcome::AlreadyThere;
  }
};

//! How the acceptance treats the records changed since their requests were made.
struct TAcceptOptions {
  //! Applies them too (the administrator chose them knowingly).
  bool Force = false;
};

//! The text of an outcome that was not applied, as the administrator reads it.
std::string OutcomeText(const TChangeOutcome& outcome);
//! The conflict of one field: "изменено после подачи заявки: было …, сейчас …".
std::string ConflictText(const Variant& was, const Variant& now);

//! Applies the chosen resulting changes of the handbook layer (its history leads to the changes)
//! as TApplayRequests does and tells what became of each.
std::vector<TChangeOutcome> AcceptChosenChanges(const Ref<ILayer>& layer, bool perRecord,
                                                const TAcceptOptions& options = {});

//! Applies the resulting changes in scope (the layer's alias, `captionKey`) to `layer`,
//! recursively into its aggregated details; the changes must be indexed and filtered as
//! TApplayRequests leaves them. A change whose record changed since its request was made (its
//! stored values differ from the old values of the change) is applied only with
//! `options.Force`; a modification of a record's natural key finds the record by its old key.
//! What became of each chosen change goes to `report` when given.
void ApplyChanges(const Ref<ILayer>& changes, const std::string& captionKey,
                  const Ref<ILayer>& layer, bool perRecord, const TAcceptOptions& options = {},
                  std::vector<TChangeOutcome>* report = nullptr);

//! A chosen change of a request that the resulting change of its record overrides (another
//! chosen request's value of one of its fields, or a chosen deletion): it is not applied.
struct TLostChange {
  Urequestmodel::TNCIRequestID Request{Variant(), 0};
  std::string Alias, CaptionKey, Key;
  int Winner = 0;  //!< the number of the request whose change was applied instead
};
//! The chosen request changes of the administrator's changes that lost to another chosen change
//! of the same record.
std::vector<TLostChange> LostChanges(const Ref<ILayer>& changes);

//! Writes the new values of the field changes into the current record of `data` (being edited):
//! a null value clears the field, fields the data lacks are skipped.
void ApplyFieldValues(TStaticSet& data, const Ref<ILayer>& fieldChanges);
//! The same with the field changes as FieldChangesOf reads them.
void ApplyFieldValues(TStaticSet& data, const std::vector<Urequestloading::TFieldChange>& fields);

}  // namespace Urequestacceptance
