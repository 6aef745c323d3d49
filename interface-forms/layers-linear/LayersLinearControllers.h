// The controllers of the one-layer form: they keep the form (by a reference that knows when it
// is gone) and serve the events of the layer it shows.
#pragma once

#include <QPointer>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

class TaxLayersLinear;

//! A controller of the form.
class TLayersLinearController : public TBaseObject, public virtual IController {
 public:
  explicit TLayersLinearController(TaxLayersLinear* form);
  ~TLayersLinearController() override;
  //! The form (nullptr once it is gone).
  TaxLayersLinear* Form() const;

 private:
  QPointer<QObject> form_;
};

//! "НоваяЗапись" of the layer shown: OwnerUser and ExecuterUser, where the data set has them,
//! become the current user's ID.
class TLayersLinearNewRecordController : public TLayersLinearController {
 public:
  using TLayersLinearController::TLayersLinearController;
  void Perform(const Ref<IParamValues>& params) override;
};
