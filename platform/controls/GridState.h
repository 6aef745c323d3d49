// The grid's own state text: how a user left a grid's columns (their order by field name, widths,
// visibility and frozen columns) and the grid's title height and option bits, as a comma text of
// name=value items. Saved per user and per layer by the layer grid form; an empty text leaves
// the columns as they were set up.
#pragma once

#include <string>
#include <vector>

#include "platform/controls/GridColumns.h"
#include "platform/dataset/StaticSet.h"

namespace Ugridstate {

//! The grid-wide settings the state text carries besides the columns.
struct TGridStateSettings {
  int TitleSize = 0;  //!< the title height (0: the font's)
  int Options = 0;    //!< the grid's option bits
};

//! The state text: one item "Column.<field>=<width>;<visible>;<fixed>" per column that shows a
//! field, in column order, then "TitleSize=<n>" and "Options=<n>".
std::string StateText(const TGridColumns& columns, const TGridStateSettings& settings);

//! Applies a state text: the columns named come first in the text's order (the others keep
//! their order after them) with their widths, visibility and frozen flags; "TitleSize" and
//! "Options" go to `settings`. Items of fields the columns lack are skipped; malformed items
//! (no "=", numbers that do not parse, a column value without its three parts) are skipped and
//! returned, the rest is applied.
std::vector<std::string> ApplyStateText(TGridColumns& columns, const std::string& text,
                                        TGridStateSettings& settings);

}  // namespace Ugridstate
