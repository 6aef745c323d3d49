// Stored change records follow the natural keys of a handbook: a change finds its record, and a
// detail change its header change, by natural key, so when the keys of handbook records change
// the keys stored in the requests' change and field-change records are rewritten with them.
#pragma once

#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"
#include "platform/events/LayerInterfaces.h"

namespace Uhistorykeys {

//! Put in front of the field names of the modified field changes for the first of the two
//! writes when two records exchanged their keys.
inline constexpr const char* kDummyFieldMarker = "<!--DUMMYFIELD-->";

//! What one run did.
struct TKeyUpdate {
  //! Change records whose key followed the record (the details below them not counted).
  int Rewritten = 0;
  //! Whether two records exchanged their keys (the field changes were written twice).
  bool Exchanged = false;
  //! Pending insertions whose key could not be computed: "key: reason", one per change.
  std::vector<std::string> Skipped;
};

//! Rewrites the keys stored in the change records of the handbook layer's alias after the keys
//! of its records changed (the layer's unsaved modifications hold the old and new keys). The
//! change and field-change records are written in one unit of work: all or nothing.
TKeyUpdate UpdateNaturalKeys(const Ref<ILayer>& layer);

//! "НСИ.ОбновитьНатуральныеКлючиПоДаннымСлоя": Слой (required). UpdateNaturalKeys; the skipped
//! changes in "Пропущено" (one per line).
class TNCIUpdateNaturalKey : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNCIUpdateNaturalKey, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kUpdateNaturalKeysByLayerData;
  static constexpr const char* ControllerName = "Обновление натуральных ключей истории НСИ";
  void Perform(const Ref<IParamValues>& params) override;
};

//! What a fill of the caption contexts and versions of stored changes wrote.
struct TCaptionContextFill {
  //! Change records that took the context or the version of their record.
  int Changes = 0;
  //! Field changes that followed them.
  int FieldChanges = 0;
};

//! Gives the stored change records of requests the caption context ("КонтекстЗаголовка") of the
//! record they change, as the request's book shows it, and with `version` its data version
//! ("LayerVersion"); the field changes of each such change follow. Runs over the requests of
//! `headers` (a request header layer), or over every request when it is nil. Each request is
//! written by its own save.
TCaptionContextFill FillCaptionContextAndVersion(const Ref<ILayer>& headers, bool version,
                                                 bool captionContext);

//! "НСИ.Заявки.ПроставитьКонтекстЗаголовкаИВерсию": Слой (request headers, optional), Версия
//! (default false), КонтекстЗаголовка (default true). FillCaptionContextAndVersion.
class TNCIUpdate20140909 : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNCIUpdate20140909, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.Заявки.ПроставитьКонтекстЗаголовкаИВерсию";
  void Perform(const Ref<IParamValues>& params) override;
};

}  // namespace Uhistorykeys
