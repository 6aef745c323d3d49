// The demo metadata written once into the shared test database of the program, whichever
// fixture of the program comes first.
#pragma once

#include "platform/sql/Database.h"
#include "platform/sql/testing/TestDatabase.h"

inline void WriteDemoMetadataOnce() {
  static const bool written = (Udatabase::WriteDemoMetadata(SharedTestDatabase().Path()), true);
  (void)written;
}
