// The registration of the balancing table, as one table: the two views of the operations-list
// form, the table's 48 controllers in their order and the two named factories of its model. Each
// row is registered by the library that holds its class: the views and the controllers of the
// grids and buttons by the start-up rows of the amendment windows (amendments/ui), the rest by
// RegisterTruncBalanceTable from the start-up list (every system type but the workplace server).
// Controllers whose classes are not built yet, or are built in the windows, are listed without a
// maker here and not registered by it.
#pragma once

#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "platform/core/ObjectFactory.h"

namespace Utruncbalancetable {
//! The view of the operations-list form and the name its form class is registered under too.
inline constexpr const char* kOperationsViewName =
    "РеестрПоправок.ТаблицаБалансировкиПоправок.ПредставлениеРедакторСпискаОпераций";
inline constexpr const char* kOperationsFormName =
    "_РеестрПоправок.ТаблицаБалансировкиПоправок.ПредставлениеРедакторСпискаОпераций";
inline constexpr const char* kOperationsFormClass = "TTruncTableOperationForm";

//! The library a row of the table is registered by.
enum class TRowLibrary { Core, Windows };

//! One row: its registry ("" the root), its name, the library that registers it and, for a
//! controller, its catalogue row.
struct TTruncBalanceRow {
  std::string Registry;
  std::string Name;
  TRowLibrary Library;
};

//! The table's controllers, numbered 1..48 in their order (pending rows without a maker).
const std::vector<Ucontrollerfactory::TCatalogueRow>& TruncBalanceControllerTable();
//! Every row in registration order: the views, the controllers, the two factories.
std::vector<TTruncBalanceRow> TruncBalanceTable();
//! Registers the built controllers in "System.Controllers", one instance each, then
//! "КурсорПоБазисам" and "МенеджерИнтерфейсаВводаИБалансировки" in the object factory.
void RegisterTruncBalanceTable();
//! What RegisterTruncBalanceTable registers.
TRegisteredNames TruncBalanceTableNames();
//! What the windows' rows register: the views in "System.Views" and the controllers of the grids
//! and buttons in "System.Controllers".
TRegisteredNames TruncBalanceViewNames();
}  // namespace Utruncbalancetable
