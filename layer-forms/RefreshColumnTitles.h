// The layer grid form's title controller: whenever a layer's data is opened, the titles of the
// grid's columns whose field labels hold macros ("План <Год>") are written again from the
// layer's extended context.
#pragma once

#include <string>

#include "platform/controls/CoolGridFace.h"
#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

//! Rewrites column titles from the layer's context; requires the parameter "Слой".
class TRefreshColumnTitlesController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRefreshColumnTitlesController, TBaseObject)
  //! The controller of a grid (the grid's face follows it; a grid that has gone raises).
  explicit TRefreshColumnTitlesController(Ref<ICoolGrid> grid) : grid_(std::move(grid)) {}

  void Perform(const Ref<IParamValues>& params) override;

 private:
  Ref<ICoolGrid> grid_;
};
