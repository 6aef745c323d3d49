// The views of the everyday controls (panels, labels, check and radio boxes, scroll bars and
// cool bars under the generic adapters; buttons, bars, the navigator, trees, edits and lists) and
// their small controllers, as the views library registers them: the view kinds join the table
// of view kinds when the library loads, the controllers join the table of the library's
// controllers.
#pragma once

#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "views/ui/ViewKinds.h"

namespace Ucontrolviews {
//! The view kinds, in order.
std::vector<Uviewkinds::TViewKind> ViewKinds();
//! Adds the view kinds to the table of view kinds (the library's start-up row runs it).
void Register();
//! The control classes of the kinds (what the start-up row names).
std::vector<std::string> ControlClasses();
//! The controllers, in order (one shared instance each).
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows();
}  // namespace Ucontrolviews
