// Readings of a description's fields kept beside the description. A reader of a higher floor
// that works the same answer out of all the fields again and again (the persistence code's list
// of fields, asked for by the save queries of every detail layer made from one prototype) keeps
// it here, and any change to the fields forgets it: a record inserted, edited, posted or
// deleted, the set loaded, closed, filtered or replaced, a value written through a field object
// (navigation changes nothing). Nothing is kept or handed back while the fields are being edited
// or while their set holds its events back, since a change made then is not told.
#pragma once

#include <memory>

class ILayerFieldsDescription;

namespace Ukeptfieldsreadings {

//! The reading of `kind` kept for `fields`; nil when none is kept, when the fields are not at
//! rest, or when they are no TLayerFieldsDescription (nothing tells their changes).
std::shared_ptr<const void> Kept(ILayerFieldsDescription& fields, const void* kind);
//! Keeps `reading` of `kind`, worked out from the fields as they are now (nothing is kept when
//! they are not at rest).
void Keep(ILayerFieldsDescription& fields, const void* kind, std::shared_ptr<const void> reading);

//! The reading of `kind` kept for `fields` when `fits` answers true of it, else the one `make`
//! gives (a shared_ptr to a T), kept from then on in its place. `fits` tells a reading made for
//! inputs beside the fields (a data set's fields, the description's table) from one of others.
//! Without fields (nil) the reading is made and not kept.
template <class T, class Fits, class Make>
std::shared_ptr<const T> KeptOrMade(ILayerFieldsDescription* fields, const void* kind,
                                    const Fits& fits, const Make& make) {
  if (fields)
    if (std::shared_ptr<const void> kept = Kept(*fields, kind)) {
      auto reading = std::static_pointer_cast<const T>(kept);
      if (fits(*reading)) return reading;
    }
  std::shared_ptr<const T> reading = make();
  if (fields) Keep(*fields, kind, reading);
  return reading;
}

//! The reading of `kind` kept for `fields`, else the one `make` gives, kept from then on: one
//! worked out of the fields alone.
template <class T, class Make>
std::shared_ptr<const T> KeptOrMade(ILayerFieldsDescription* fields, const void* kind,
                                    const Make& make) {
  return KeptOrMade<T>(
      fields, kind, [](const T&) { return true; }, make);
}

}  // namespace Ukeptfieldsreadings
