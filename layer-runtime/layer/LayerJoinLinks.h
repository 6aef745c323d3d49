// How a field of a layer leads to another layer, read from the fields descriptions: the key
// links of the reference book behind a field, and the links that tie a detail's rows to their
// header's record. The join builder of a layer's select matches rows on these links.
#pragma once

#include <string>
#include <vector>

#include "layer-data/JoinQueryManager.h"
#include "layer-model/LayerDescription.h"

class TLayersManager;

namespace Ulayerjoins {

//! The reference book behind a field: its alias (nothing when the field names none) and the
//! key links of the field to the book.
struct TReferenceBook {
  std::string Alias;                //!< the book's alias; empty: the field leads to no book
  std::vector<TJoinLink> KeyLinks;  //!< host field = book field
};

//! The reference book of a field of `host`. A reference (type 13) names the book in its
//! classifier name; any other field in a formula "@Alias[:links]". Key links: the field itself
//! under its linked name (else "ID") for a field that is not a reference; every field linked to
//! it whose role is not 4, under its linked name; the link text's items naming a field of role
//! below 4. A reference without key links of its own is matched on the book's "ID", which it
//! holds.
TReferenceBook ReferenceBookOf(const Ref<ILayerDescription>& host, const std::string& fieldName);

//! The alias of the detail layer of a detail field (type 14) of `header`; empty for any other
//! field.
std::string DetailAliasOf(const Ref<ILayerDescription>& header, const std::string& fieldName);

//! The links of a detail field (type 14) of `header` to the detail's description: the detail's
//! reference to the header equal to the header's "ID" with the detail fields linked to that
//! reference, or the pairs "detail field = header field" of the link text (a header side in
//! double quotes is a constant). Raises "Ошибка получения детализации ..." when the detail lacks
//! a field the links name.
std::vector<TJoinLink> DetailLinksOf(const Ref<ILayerDescription>& header,
                                     const std::string& fieldName,
                                     const Ref<ILayerDescription>& detail);

//! The join resolver of layers' selects over a layers manager's prototypes: a detail field
//! leads to its detail layer, matched on the detail's links; any other field to its reference
//! book, matched on the book's key fields.
Ref<IJoinLayerResolver> MakeLayerJoinResolver(TLayersManager* manager);

}  // namespace Ulayerjoins
