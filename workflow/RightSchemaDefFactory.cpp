/*
 * Serves stored rights schemas by name, handing out the record itself with no object built around
 * it.
 */
#include "workflow/RightSchemaDefFactory.h"

#include "layer-model/RecordAdapter.h"
#include "workflow/UserDef.h"

TRightSchemaDefFactory::TRightSchemaDefFactory()
    : TDescriptionLayerFactory("", Uuserdefs::kRightSchemasAlias, "Название") {}

Ref<IInterface> TRightSchemaDefFactory::MakeObject(const Ref<IEntity>& record) {
  return Ref<IInterface>(record);
}
