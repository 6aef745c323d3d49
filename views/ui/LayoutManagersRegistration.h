// The layout managers over widgets and the split pane join the system when the views library is
// loaded: the four managers' prototypes go to "System.Layouts" (now, or when the start-up makes
// it), the split pane becomes a control class and a view kind.
#pragma once

#include <string>
#include <vector>

namespace Ulayoutmanagers {
//! The registered names of the four managers.
inline constexpr const char* kBorderLayoutName = "Платформа.Представления.РаскладчикПоБордюрам";
inline constexpr const char* kToolBarLayoutName =
    "Платформа.Представления.РаскладчикПанелиИнструментов";
inline constexpr const char* kCoolBarLayoutName =
    "Платформа.Представления.РаскладчикПанелейИнструментов";
inline constexpr const char* kSplitPaneLayoutName =
    "Платформа.Представления.РаскладчикДвойнойПанели";
//! The view kind of the split pane.
inline constexpr const char* kSplitPaneViewName = "Платформа.Представления.КонтейнерРазделитель";

//! Registers the four managers' prototypes into "System.Layouts" (a filler of the registries).
void RegisterLayoutPrototypes();
//! Adds RegisterLayoutPrototypes to the registries' fillers; registers the control class
//! "TSplitPane" and its view kind.
void Register();
//! The control classes Register registers.
std::vector<std::string> RegisteredClasses();
//! The managers' names, in registration order.
std::vector<std::string> LayoutNames();
}  // namespace Ulayoutmanagers
