// The metadata the description tests read: a few layers, fields and enumerations written once
// into the test program's database.
#pragma once

#include <string>
#include <vector>

#include "platform/sql/QueryManager.h"

//! IDs of the metadata written for the tests.
struct TDescriptionMetadata {
  int MainLayer = 0;      //!< "Тест.Основной": LayerData, Cyrillic and Latin fields
  int PrefixedLayer = 0;  //!< table "DB.12@DATA_T"
  int KeyLayer = 0;       //!< natural key over a reference field and plain fields
  int ClsLayer = 0;       //!< a classifier field with the mask 999.99.999
  int GroupsLayer = 0;    //!< field groups headed by role 5 fields
  int UnknownTypeLayer = 0;
  int UnnamedFieldLayer = 0;
  int EmptyLayer = 0;
  int DuplicateLayer = 0;
  int StatesEnum = 0;     //!< "Состояния": 2 "Закрыт", 1 "Открыт"
  int KindsEnum = 0;      //!< "Kinds": 0 "plain", 5 "with, comma"
  int MainBlobField = 0;  //!< field of MainLayer with a long text
};

//! The query manager shared by the tests of the program (connected to the shared database).
Ref<TQueryManager> TestConnection();
//! The metadata, written on first use.
const TDescriptionMetadata& TestMetadata();
//! Collects the statements a query manager sends while it lives.
class TStatementCounter {
 public:
  explicit TStatementCounter(TQueryManager& manager);
  ~TStatementCounter();
  //! Statements sent whose text contains `part` (letter case ignored).
  int Count(const std::string& part) const;
  //! Every statement sent.
  const std::vector<std::string>& Statements() const { return *statements_; }

 private:
  TQueryManager& manager_;
  std::shared_ptr<std::vector<std::string>> statements_;
};
