// Accounting registers in a test database: the system layers that describe registers, their
// dimensions, states and import schemes, and a register over a storage layer that documents of
// a layer are imported into. The rows are what a designer writes into the metadata tables.
#pragma once

#include <string>

#include "platform/sql/testing/MetadataBuilder.h"

namespace Utestregisters {

//! The IDs of the system layers that describe registers, and the codes of the three document
//! states.
struct TRegisterLayers {
  int Registers = 0, Dimensions = 0, States = 0, HandlerConnections = 0;
  int Schemes = 0, SchemeStates = 0, Operations = 0, DocumentStates = 0;
  int Project = 10, Accepted = 20, Rejected = 30;
};

//! Declares the system layers of registers and import schemes that the database does not have,
//! and the document states "Проект", "Принят", "Отклонён": 10, 20 and 30 in a layer of states
//! made here, new codes in a layer the database has (the demo metadata's).
TRegisterLayers DeclareRegisterLayers(TMetadataBuilder& builder, TQueryManager& database);

//! A register of documents: the storage layer (dimensions "КБК", indexed by "ИндексКБК", and
//! "Вид", both default; sums "Сумма"; states 1 "Черновик" and 2 "Утверждён"), the document
//! layer (КодБК, ВидРасхода, Сумма, DocStateRef, BudgetRef) and its import scheme: documents in
//! state "Проект" count as "Черновик", "Принят" as "Утверждён", others not at all.
struct TDocumentRegister {
  std::string Alias, StorageAlias, DocumentAlias;
  int RegisterID = 0, StorageID = 0, DocumentID = 0, SchemeID = 0;
  //! The codes of the document states "Проект", "Принят" and "Отклонён".
  int Project = 10, Accepted = 20, Rejected = 30;
};

//! Declares a register of documents whose aliases end in `suffix`, and reloads the register
//! system layers so that the running system sees it.
TDocumentRegister AddDocumentRegister(TMetadataBuilder& builder, TQueryManager& database,
                                      const std::string& suffix);

}  // namespace Utestregisters
