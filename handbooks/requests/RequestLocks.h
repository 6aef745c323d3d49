// The locks of a reference book edited inside a request: the natural key of a record that is
// already stored stays as it is (a change of the request is found again by that key), and once
// the request is accepted or rejected nothing of it may change. The request editor builds these
// locks when it opens; none of them is registered by name.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "workflow/LockInterfaces.h"

namespace Urequestlocks {

//! Fired for the current record of a request editor layer unless that record is new: being
//! appended, or still marked inserted in the data set. The answer is never cached.
class TForNCIRecordsLockController : public TBaseObject,
                                     public virtual IController,
                                     public virtual ILockController {
 public:
  QUILLON_CLASS(TForNCIRecordsLockController, TBaseObject)
  //! "Слой" → "Результат".
  void Perform(const Ref<IParamValues>& params) override;
  bool IsLocked(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer, bool& noCache) override;
};

//! Fired when the topmost header above the layer (the request) has an acceptance or a rejection
//! date.
class TNCILockRecordsForAcceptedRequest : public TBaseObject,
                                          public virtual IController,
                                          public virtual ILockController {
 public:
  QUILLON_CLASS(TNCILockRecordsForAcceptedRequest, TBaseObject)
  //! "Слой" → "Результат".
  void Perform(const Ref<IParamValues>& params) override;
  bool IsLocked(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer, bool& noCache) override;
};

//! "Модель", "Слой" → "СписокБлокировок": a new list holding the natural-key lock
//! "БлокировкаИзмененияНатуральныхКлючейДокумента" of the layer (its keys, the fields linked to a
//! linked key field, the keys of its details under "Detail." prefixes), fired by
//! TForNCIRecordsLockController.
class TCreateLockForNCINaturalKey : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateLockForNCINaturalKey, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Модель", "Слой": adds the locks TCreateLockForNCINaturalKey builds to the schema "Модель".
class TAddLockForNCINaturalKey : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddLockForNCINaturalKey, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

}  // namespace Urequestlocks
