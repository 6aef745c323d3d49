// A number that moves on whenever the records of any data set may have changed: posted,
// deleted, reverted, loaded, cleared, closed, committed or taken from another set, and whenever a
// set's filter or range changes what it shows. Answers worked out from records (a grid's look-ups
// of what it paints) are kept while it stays the same. Writes straight into a record buffer (the
// sectors' raw writes of loaders and pumps) do not move it: their callers end with a load, an
// append or a post, which does.
#pragma once

#include <cstdint>

namespace Udataset {

//! The current number.
uint64_t DataGeneration();
//! Moves it on.
void DataChanged();

}  // namespace Udataset
