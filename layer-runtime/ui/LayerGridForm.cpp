/*
 * Makes the layer grid form by its registered class name and hands it over only once its type is
 * proved.
 */
#include "layer-runtime/ui/LayerGridForm.h"

#include <memory>

#include "platform/core/Exceptions.h"
#include "platform/ui/ControlClasses.h"

TLayerGridForm* TLayerGridForm::Create() {
  std::unique_ptr<QWidget> made{Ucontrolclasses::CreateControl("TfLayerView", nullptr, nullptr)};
  // A null or a control of another type gives null here, and `made` deletes the control as the
  // exception leaves.
  auto* form = dynamic_cast<TLayerGridForm*>(made.get());
  if (!form) throw EBaseException("TfLayerView: класс не является формой слоя");
  made.release();
  return form;
}
