// The parameters of a configured interface's SQL that the form answers: "pBudget", the lists it
// leaves to others, and the parameters that tie a detail's select to the current caption record.
// An answered value goes into the statement as a bound parameter (the query manager binds what a
// data set's parameter hook resolves), never into its text.
#pragma once

#include <string>

#include "interface-forms/hierarchical/ViewInfo.h"

namespace Uhierarchical {

//! Answers a parameter of a view's SQL. `detailIndex`: -1 for the caption, 0 to 7 for a detail;
//! `caption`: the caption's data set; `audit`: the audit mode, in which a detail's parameters take
//! the caption's "ID". "pBudget" is "1"; "pURM" and "pParamList" are left unresolved. A detail's
//! parameter of kind 0 other than "IsAudit": "_MasterField" + N takes the caption's value of the
//! N-th master link field (a leading "_Caption" and the one character after it are removed from
//! that name, as often as they stand there), "_" + a name the caption's field of that name; a
//! field the caption lacks, an N that is no decimal number or beyond the link fields, or another
//! name raise EInterfaceError "В SQL-запросе для детализации <index> остался необработанный
//! параметр "<name>"". Everything else is left as it is.
void ResolveSqlParameter(int detailIndex, const TSingleViewInfo& view, TStaticSet* caption,
                         bool audit, const std::string& name, std::string& text, int kind,
                         bool& resolved);

}  // namespace Uhierarchical
