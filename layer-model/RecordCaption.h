// How a user names one record of a layer: by what its grid shows of it, never by its stored
// identifier.
#pragma once

#include <string>

#include "platform/core/Interface.h"
#include "platform/dataset/StaticSet.h"

class ILayerFieldsDescription;

namespace Urecordcaption {

//! The record `row` of `data` as a user names it: the texts of its shown key fields as the grid
//! shows them (each after its caption when `withCaptions`), then the first shown text field that
//! is not a key (the record's name) in «» — "КБК 0801 0810100590 611 «Субсидии библиотекам»".
//! Hidden fields, system fields and references shown through linked fields are left out, and so are
//! empty values. Empty when the layer shows nothing of the record. The data set's cursor does not
//! move.
std::string RecordCaption(TStaticSet& data, TRecordBuffer row,
                          const Ref<ILayerFieldsDescription>& fields, bool withCaptions);

}  // namespace Urecordcaption
