// Pipelines ask the user to pick one entry of a list through a context menu at the mouse: a flat
// menu, or one grouped into sub-menus by dotted group paths. The menu is shown through the modal
// host; "Индекс" receives the number of the entry chosen, -1 for none.
#pragma once

#include <string>

#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"

//! "Платформа.Представления.Меню.СоздатьИПоказатьМенюСНаборомСтрок": the entries "0", "1", …
//! of "СписокИмен" (up to the first number missing) as a flat menu.
class TShowPopupMenuForStrings : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowPopupMenuForStrings, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.Меню.СоздатьИПоказатьМенюСНаборомСтрок";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.Меню.СоздатьИПоказатьМенюРасширенное": as the flat menu, each entry
//! under the sub-menus of its group path in "НастройкаГрупп" (same numbering, parts split at
//! "."); a level's item of the same caption (letter case and "&" ignored) is taken again.
class TShowPopupMenuEx : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowPopupMenuEx, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kShowExtendedMenu;
  void Perform(const Ref<IParamValues>& params) override;
};
