// Layer descriptions for the layer tests, declared in the test database and loaded from it.
// Kept apart from the tests so that they need no query-manager header.
#pragma once

#include <string>
#include <vector>

#include "layer-model/LayerDescription.h"
#include "platform/events/Controller.h"

//! One field of a test layer.
struct TTestField {
  std::string Name;
  int Type = 3;
  int Role = 2;
  std::string DefaultValue;
  std::string ClsName;
};

//! Declares a layer with the fields and loads its description (the alias is made unique per
//! call by appending a counter when `unique` is set).
Ref<ILayerDescription> MakeTestDescription(const std::string& alias,
                                           const std::vector<TTestField>& fields,
                                           bool readOnly = false);
//! The fields every test layer has: ID (role 0), LayerRef, Lock, LockFlag, OwnerUser, Name with
//! a default, Code (type 15 with a generator), Sum.
std::vector<TTestField> StandardTestFields();

//! A controller running `fn`, to hang on a layer's event.
inline Ref<IController> Fn(TFunctionController::TBody fn) {
  return Ref<IController>(MakeRef<TFunctionController>(std::move(fn)));
}
