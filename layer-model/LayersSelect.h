// The select of layer rows (the table Layers) that layer descriptions and the reference book of
// layers read.
#pragma once

class TStaticSet;
class TQueryManager;

namespace Ulayersselect {
//! Sets the data set's select of the Layers rows: every layer with `all`, else the rows whose
//! IDs its parameter "pID" gives. The columns are those the database has (`manager` answers,
//! when given).
void PrepareLayersSelect(TStaticSet& data, bool all, TQueryManager* manager);
}  // namespace Ulayersselect
