// Sizes the merges of data sets (TStaticSet::GroupData) plan their tables for.
#pragma once

#include <cstddef>

namespace Umergelimits {
//! The most keys of one number column that a merge's key table is made for at the merge's start
//! (16384 unless set; at least 1): many rows may have few keys, and a merge that meets more keys
//! grows its table as the rows come. Process-wide; answers the limit it replaces.
size_t SetPlannedNumberKeys(size_t keys);
}  // namespace Umergelimits
