// The restrictions a join into a layer carries. Every subsystem that narrows the rows a user may
// see of a layer (the rights on layers, the facial accounts) registers one source at start-up; a
// join asks them all through this one list, so a row hidden from the user by any of them is
// reached through no join either (its fields read null there).
#pragma once

#include <functional>
#include <string>

#include "platform/events/DocCondition.h"

class ILayerDescription;

namespace Ujoinrestrictions {

//! The restriction one source puts on the rows of a joined layer for the current user, over the
//! layer's own fields; nil: that source leaves every row.
using TSource = std::function<Ref<IDocCondition>(const Ref<ILayerDescription>& joined)>;

//! Adds a source under `name`, or replaces the source of that name.
void Register(const std::string& name, TSource source);
//! Removes the source of `name` (nothing when there is none).
void Unregister(const std::string& name);
//! The restrictions of every source for `joined`, joined by AND in the order the sources were
//! registered; nil when none narrows the layer.
Ref<IDocCondition> Of(const Ref<ILayerDescription>& joined);

}  // namespace Ujoinrestrictions
