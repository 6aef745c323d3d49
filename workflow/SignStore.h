// The signature utilities: store and fetch records of the signature table (SignDocRecords) in the
// signature database. A store enlists the signature database in the save running on this thread,
// so the signature and the document's save commit together or not at all.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Interface.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"

//! One signature record to store.
struct TSignRecord {
  std::string DocumentData;  //!< the document as signed
  std::string SignData;      //!< the signature
  int64_t FUID = 0;          //!< the document's record ID
  int DocumentType = 46;     //!< 46: layer documents
  int Flag = 1;              //!< 0 or 1 valid, 3 reset
  int State = 0;             //!< the document's state code when signed
  std::string CreaterUser;   //!< the main connection's user
  std::string UUID;          //!< the record's UUID (the cached row's)
};

//! What a store gave the record.
struct TSignStored {
  int64_t ID = 0;
  int UniqueNumber = 0;
};

//! The signature utilities.
class ISignUtils : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C4E81F2A-6D37-4B95-9A02-1E5F8B7C3D64}");
  //! The signature database's query manager.
  virtual void SetConnection(const Ref<TQueryManager>& connection) = 0;
  //! The record of a UUID (surrounding single quotes stripped) with its fields DOCUMENTDATA and
  //! SIGNDATA among the others; empty when none has it.
  virtual Ref<TStaticSet> FetchByUUID(const std::string& uuid) = 0;
  //! Writes one new record; the database numbers it after the document's last signature.
  virtual TSignStored Store(const TSignRecord& record) = 0;
};

//! The utilities over a query manager of the signature database.
class TSignUtils : public TInterfacedObject, public ISignUtils {
 public:
  void SetConnection(const Ref<TQueryManager>& connection) override { connection_ = connection; }
  Ref<TStaticSet> FetchByUUID(const std::string& uuid) override;
  TSignStored Store(const TSignRecord& record) override;

 private:
  TQueryManager& Connection(const char* method) const;
  Ref<TQueryManager> connection_;
};
