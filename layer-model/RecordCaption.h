// How a user names one record of a layer: by what its grid shows of it, never by its stored
// identifier.
#pragma once

#include <string>

#include "platform/core/Interface.h"
#include "platform/dataset/StaticSet.h"

class ILayerFieldsDescription;
class ILayerHandbookObject;

namespace Urecordcaption {

//! The record `row` of `data` as a user names it: the texts of its shown key fields as the grid
//! shows them (each after its caption when `withCaptions`), then the first shown text field that
//! is not a key (the record's name) in «» — "КБК 0801 0810100590 611 «Субсидии библиотекам»".
//! Hidden fields, system fields and references shown through linked fields are left out, and so are
//! empty values. Empty when the layer shows nothing of the record. The data set's cursor does not
//! move.
std::string RecordCaption(TStaticSet& data, TRecordBuffer row,
                          const Ref<ILayerFieldsDescription>& fields, bool withCaptions);

//! The record of `data` whose "ID" is `id` (among the records the set shows), named as
//! RecordCaption names it without captions: "0801 0810100590 611 «Субсидии библиотекам»", what
//! a reference to the record shows. Empty when there is no such record. The cursor does not move.
std::string RecordCaptionOfID(TStaticSet& data, int64_t id,
                              const Ref<ILayerFieldsDescription>& fields);

//! The record `id` of the reference book behind a reference field (`book`, the field's link), as
//! RecordCaptionOfID names it; empty when the book holds no such record or cannot be read.
std::string ReferenceCaption(ILayerHandbookObject& book, int64_t id);

}  // namespace Urecordcaption
