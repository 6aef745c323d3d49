// The styles of a bill's text: a style of a style sheet by the sheet's "ИД" and the style's name,
// and the settings of a style by name, read through the entity manager "LayersEntityManager"
// from the layers of style sheets, styles and their settings.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Collections.h"
#include "views/ViewDefs.h"

namespace Ustyleutils {

//! The styles of the sheet whose "ИД" is `styleSheetId` (IViewStyleDef); nil when there is no
//! entity manager or no such sheet.
Ref<IList> SheetStyles(int64_t styleSheetId);
//! The first style of the sheet whose name equals `name` exactly (letter case counts); nil when
//! there is no entity manager, no such sheet or no such style.
Ref<IViewStyleDef> FindStyle(int64_t styleSheetId, const std::string& name);
//! The settings of a style in effect (IPropertyValueDef), in order; an empty list for nil.
Ref<IList> StyleSettings(const Ref<IViewStyleDef>& style);
//! The first setting of the list named exactly `name`; nil when none.
Ref<IPropertyValueDef> FindStyleSetting(const Ref<IList>& settings, const std::string& name);
//! The value text of the setting `name`, or `defaultValue` when the list has none.
std::string GetStyleSetting(const Ref<IList>& settings, const std::string& name,
                            const std::string& defaultValue);

}  // namespace Ustyleutils
