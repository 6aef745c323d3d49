/*
 * Creates a field through the field-type registry, then sets its size and kind; size 0 leaves the
 * size CreateField gave it.
 */
#include "exchange/registry/DataSetFields.h"

#include "layer-model/LayerFieldTypes.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"

namespace Udatasetfields {

TField* AddDataSetField(TStaticSet& dataSet, int fieldTypeCode, const std::string& name, int size) {
  TField* field = LayerFieldTypes().GetFieldType(fieldTypeCode).CreateField(dataSet, name);
  if (size != 0) field->SetSize(size);
  field->SetFieldKind(fkData);
  return field;
}

}  // namespace Udatasetfields
