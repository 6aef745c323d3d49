// References written as the natural keys of their targets: the referenced record of a field
// located in its reference book, and the manager's default "ОбработатьСсылку" handler, which
// answers a reference by the target record found through the manager's layer cache.
#pragma once

#include <string>

#include "layer-model/LayerFieldsDescription.h"
#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

namespace Ulinkeddata {
//! The reference book of the field `fieldName` of `layer`, positioned on the record the current
//! record refers to; nil when every required key link is null. Raises "Не удалось получить
//! справочник "ПОЛЕ" для слоя "ПСЕВДОНИМ"" for a field with no reference book, and "Нарушение
//! ссылочной целостности: не найдена запись в слое [КНИГА]:" with a line "ПОЛЕ = ЗНАЧЕНИЕ" per
//! key link when the book has no such record.
Ref<ILayer> LocateReferencedRecord(const Ref<ILayer>& layer, const std::string& fieldName);

//! The field a reference handler is asked about: "Слой" and its fields description positioned
//! on "Поле" (both required, checked under `sender`'s name). False when the set holds no layer
//! or the layer has no such field: the handler answers nothing then.
struct TAskedField {
  Ref<ILayer> Layer;
  std::string Name;
  Ref<ILayerFieldsDescription> Fields;
  explicit operator bool() const { return static_cast<bool>(Fields); }
};
TAskedField AskedField(const std::string& sender, const Ref<IParamValues>& params);
}  // namespace Ulinkeddata

//! "ОбработатьСсылку" by default: for a reference field (or a field copied from one) of "Слой",
//! "Ссылка" := the referenced layer opened through "Менеджер"'s cache on the values of the
//! fields fed from it ("$Layer." + their link names). Nothing when all those values are null.
class TGetLayerFieldLinkedDataWithNaturalKey : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetLayerFieldLinkedDataWithNaturalKey, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};
