// The grid of the splitting table over Qt controls: the row colours of header, remainder and
// fictive rows, the cell colours of the sums of the remainders (balanced or not) and of the cells
// a row may not edit, the hint of a fictive row, and the node column that expands and collapses a
// group. Made by name (Usplittable::kSplitGridSetUpName) by the splitting table's initializer.
#pragma once

#include <string>
#include <vector>

#include "amendments/SplitTable.h"

class TCoolGrid;

//! The grid set-up of the splitting table.
class TSplitGridSetUp : public TBaseObject, public virtual ISplitGridSetUp {
 public:
  QUILLON_CLASS(TSplitGridSetUp, TBaseObject)
  //! `grid` is a view whose control is a TCoolGrid showing `split`; raises otherwise.
  void SetUpGrid(const Ref<IInterface>& grid, const Ref<ILayer>& split, const Ref<ILayer>& main,
                 const std::vector<std::string>& sums) override;
};

namespace Usplittablegrid {
//! The grid of a view ("Грид" of the initializer): its control when that is a TCoolGrid, else
//! nullptr.
TCoolGrid* GridOfView(const Ref<IInterface>& view);
//! Registers the set-up in the process-wide object factory under kSplitGridSetUpName.
void Register();
//! What the start-up row of the library lists: the grid class the set-up works on.
std::vector<std::string> RegisteredNames();
}  // namespace Usplittablegrid
