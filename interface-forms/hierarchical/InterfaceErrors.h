// The failures of configured interfaces: a fault of a stored interface (structure, description,
// settings) and a service the project does not offer.
#pragma once

#include <string>

#include "platform/core/Exceptions.h"

//! A configured interface that cannot be used as stored: its message as the form shows it.
class EInterfaceError : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(EInterfaceError)
};

//! A service the project does not offer: "Не удалось получить интерфейс " + the interface's name;
//! Method() is the place that asked for it.
class EInterfaceMissing : public EInterfaceError {
 public:
  EInterfaceMissing(std::string sender, const std::string& interfaceName, std::string place)
      : EInterfaceError(std::move(sender), "Не удалось получить интерфейс " + interfaceName,
                        std::move(place)),
        interfaceName_(interfaceName) {}
  QUILLON_EXCEPTION_CLASS_NAME(EInterfaceMissing)
  //! The name of the interface asked for.
  const std::string& InterfaceName() const { return interfaceName_; }

 private:
  std::string interfaceName_;
};
