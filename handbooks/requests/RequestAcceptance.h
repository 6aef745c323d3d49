// Accepting the changes the administrator chose into the handbook: the resulting change of each
// changed record (ТипИзменений 1) is applied to the handbook's data (a deletion, a modification
// or an insertion), walking down into the handbook's aggregated details. In the ordinary mode the
// applied changes stay pending in the handbook layer for the caller's one save; in the per-record
// mode each changed record is loaded alone into a work layer, changed and saved at once.
#pragma once

#include <string>
#include <vector>

#include "handbooks/requests/RequestLoading.h"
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

//! Applies the resulting changes in scope (the layer's alias, `captionKey`) to `layer`,
//! recursively into its aggregated details; the changes must be indexed and filtered as
//! TApplayRequests leaves them.
void ApplyChanges(const Ref<ILayer>& changes, const std::string& captionKey,
                  const Ref<ILayer>& layer, bool perRecord);

//! Writes the new values of the field changes into the current record of `data` (being edited):
//! a null value clears the field, fields the data lacks are skipped.
void ApplyFieldValues(TStaticSet& data, const Ref<ILayer>& fieldChanges);
//! The same with the field changes as FieldChangesOf reads them.
void ApplyFieldValues(TStaticSet& data, const std::vector<Urequestloading::TFieldChange>& fields);

}  // namespace Urequestacceptance
