// The demo metadata in the shared test database, written once per database whichever suite of the
// program asks first (the database outlives one process when ctest runs the cases one by one).
#pragma once

#include "platform/sql/Database.h"
#include "platform/sql/testing/TestDatabase.h"

namespace Uworkflowtests {
inline void WriteDemoOnce() {
  static const bool written = [] {
    if (SharedTestDatabase()
            .Connect()
            ->OpenQuery("select count(*) from Layers where Alias = 'Демо.Бюджет.Расходы'")
            ->Fields(0)
            ->AsInteger() == 0)
      Udatabase::WriteDemoMetadata(SharedTestDatabase().Path());
    return true;
  }();
  (void)written;
}
}  // namespace Uworkflowtests
