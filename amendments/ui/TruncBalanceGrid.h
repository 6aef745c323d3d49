// The balancing table's grids: the set-up of a basis grid (its group headers collapsed over
// their columns with a hint of the current row's amounts, the change columns coloured), the
// remainder of the general balances coloured by its sign, and the tool buttons that show or hide
// the balances. Registered in "System.Controllers" by the start-up row of the balancing table's
// windows (with the operations-list form).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

class TGridColumn;
class TStaticSet;
struct TGridCellParams;

namespace Utruncbalancegrid {
//! The colours of the remainder: green for 0 or more, red below.
inline constexpr int32_t kGreen = 0x008000;  // RGB 0, 128, 0 as 0x00BBGGRR
inline constexpr int32_t kRed = 0x0000FF;    // RGB 255, 0, 0
//! The cell colour of the remainder column "Остаток" of the data's current record.
void RemainderCellParams(TStaticSet& data, TGridColumn& column, TGridCellParams& params);
//! Registers the controllers in "System.Controllers".
void Register();
}  // namespace Utruncbalancegrid

//! "РеестрПоправок.ТаблицаБалансировкиПоправок.ПодготовитьОстаткиГрид": the column "Остаток" of
//! the grid of "Грид" gets the remainder's colours.
class TPrepareBalanceGridController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TPrepareBalanceGridController, TBaseObject)
  static constexpr const char* RegisteredName =
      "РеестрПоправок.ТаблицаБалансировкиПоправок.ПодготовитьОстаткиГрид";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "РеестрПоправок.ТаблицаБалансировкиПоправок.ПодготовитьГридБазиса": the header columns of the
//! basis grid of "Грид" collapse over their columns (but "ИзменениеСуммы"), wrap their titles,
//! hint the current row's amounts of their group and colour negative changes red.
class TPrepareBasisGridController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TPrepareBasisGridController, TBaseObject)
  static constexpr const char* RegisteredName =
      "РеестрПоправок.ТаблицаБалансировкиПоправок.ПодготовитьГридБазиса";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "РеестрПоправок.ТаблицаБалансировкиПоправок.ПоказатьСкрытьОстатки": the control of
//! "Представление" is shown while the tool button of "Кнопка" is down.
class TShowHiddenBalanceTableController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowHiddenBalanceTableController, TBaseObject)
  static constexpr const char* RegisteredName =
      "РеестрПоправок.ТаблицаБалансировкиПоправок.ПоказатьСкрытьОстатки";
  void Perform(const Ref<IParamValues>& params) override;
};
