// "System.RightSchema": the rights schemas stored in "Платформа.Права.Схемы", by their names
// ("Название").
#pragma once

#include "workflow/DescriptionLayerFactory.h"

//! The rights schemas by name: a request for a stored name answers the schema's record, asked
//! for the requested interface (false when the record lacks it or there is no such name).
class TRightSchemaDefFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TRightSchemaDefFactory, TDescriptionLayerFactory)
  TRightSchemaDefFactory();

 protected:
  //! The record itself.
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override;
};
