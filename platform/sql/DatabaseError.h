// The one exception a database refusal becomes: the server's error code, SQL state and message.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Exceptions.h"

//! A failure reported by the database server or the client library.
class EDatabaseError : public EBaseException {
 public:
  //! message: the full text shown to the user; errorCode: the first status code of the server
  //! (0 when the failure did not come from the server); sqlState: the five-character SQL state.
  EDatabaseError(const std::string& message, int64_t errorCode = 0, std::string sqlState = {},
                 int sqlCode = 0)
      : EBaseException({}, message, {}),
        errorCode_(errorCode),
        sqlState_(std::move(sqlState)),
        sqlCode_(sqlCode) {}

  //! The server's primary error code (an isc_* number), 0 for client-side failures.
  int64_t ErrorCode() const noexcept { return errorCode_; }
  //! The SQL state ("42S02", "08001", ...), empty when unknown.
  const std::string& SqlState() const noexcept { return sqlState_; }
  //! The legacy SQL code (negative for errors), 0 when unknown.
  int SqlCode() const noexcept { return sqlCode_; }
  //! Whether another connection's change stood in the way: an update conflict with a concurrent
  //! transaction, a record it erased, or a lock that did not come free in time.
  bool IsConcurrentChange() const;
  //! Whether the connection to the server is gone (the server stopped, the network failed):
  //! nothing more can run on this attachment.
  bool IsConnectionLost() const;
  //! Whether a read-only transaction refused a write.
  bool IsReadOnlyRefusal() const;
  QUILLON_EXCEPTION_CLASS_NAME(EDatabaseError)

 private:
  int64_t errorCode_;
  std::string sqlState_;
  int sqlCode_;
};

//! An identifier from metadata that may not go into SQL text.
class EInvalidIdentifier : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(EInvalidIdentifier)
};
