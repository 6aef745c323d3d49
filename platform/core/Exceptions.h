// The system's exception family: every failure is an EBaseException (sender, message, method),
// with the message exactly as the system gives it.
#pragma once

#include <stdexcept>
#include <string>

//! Base of every exception the system raises.
class EBaseException : public std::runtime_error {
 public:
  //! sender: class name (or object text) of the raiser, may be empty; method: may be empty.
  EBaseException(std::string sender, const std::string& message, std::string method = {})
      : std::runtime_error(message), sender_(std::move(sender)), method_(std::move(method)) {}
  //! A plain "general exception": no sender, no method.
  explicit EBaseException(const std::string& message) : EBaseException({}, message, {}) {}

  const std::string& Sender() const noexcept { return sender_; }
  const std::string& Method() const noexcept { return method_; }
  std::string Message() const { return what(); }
  //! Class name of the exception, for messages that quote it.
  virtual const char* ClassName() const noexcept { return "EBaseException"; }

 private:
  std::string sender_;
  std::string method_;
};

#define QUILLON_EXCEPTION_CLASS_NAME(name)          \
  const char* ClassName() const noexcept override { \
    return #name;                                   \
  }

//! An operation the object does not implement.
class ENotImplemented : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(ENotImplemented)
};

//! An argument the operation cannot take.
class EIllegalArgumentException : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(EIllegalArgumentException)
};

//! An index outside a list: "Индекс вне диапазона: " + index.
class EIndexOutOfBoundsException : public EBaseException {
 public:
  EIndexOutOfBoundsException(std::string sender, long long index, std::string method = {})
      : EBaseException(std::move(sender), "Индекс вне диапазона: " + std::to_string(index),
                       std::move(method)) {}
  QUILLON_EXCEPTION_CLASS_NAME(EIndexOutOfBoundsException)
};

//! An object whose data set must be the in-memory data set and is another:
//! method + ": в " + object + " требуется TStaticSet" ("TApplyOperationsInTruncTable.Perform",
//! "Table.Data"). Method() and Object() name them apart.
class EStaticSetExpected : public EBaseException {
 public:
  EStaticSetExpected(const std::string& method, std::string object)
      : EBaseException({}, method + ": в " + object + " требуется TStaticSet", method),
        object_(std::move(object)) {}
  const std::string& Object() const noexcept { return object_; }
  QUILLON_EXCEPTION_CLASS_NAME(EStaticSetExpected)

 private:
  std::string object_;
};

//! A name no factory serves: "Класс не зарегистрирован: " + name.
class EClassNotSupported : public EBaseException {
 public:
  explicit EClassNotSupported(const std::string& name)
      : EBaseException({}, "Класс не зарегистрирован: " + name, {}), name_(name) {}
  const std::string& Name() const noexcept { return name_; }
  QUILLON_EXCEPTION_CLASS_NAME(EClassNotSupported)

 private:
  std::string name_;
};

//! A factory that cannot create the object without an interface:
//! "Создание объекта не поддерживается: " + name.
class ECreateObjectNotSupported : public EBaseException {
 public:
  explicit ECreateObjectNotSupported(const std::string& name)
      : EBaseException({}, "Создание объекта не поддерживается: " + name, {}) {}
  QUILLON_EXCEPTION_CLASS_NAME(ECreateObjectNotSupported)
};

//! A parameter that must be present and is not.
class EParamNotFoundException : public EBaseException {
 public:
  explicit EParamNotFoundException(const std::string& message) : EBaseException(message) {}
  QUILLON_EXCEPTION_CLASS_NAME(EParamNotFoundException)
};

//! A failed interface query in a cast: "Интерфейс не поддерживается".
class EInvalidCast : public EBaseException {
 public:
  explicit EInvalidCast(const std::string& message = "Интерфейс не поддерживается")
      : EBaseException(message) {}
  QUILLON_EXCEPTION_CLASS_NAME(EInvalidCast)
};

//! A value that cannot be converted: "Невозможно преобразовать значение \"" + text + "\"".
class EVariantConversion : public EBaseException {
 public:
  explicit EVariantConversion(const std::string& text)
      : EBaseException("Невозможно преобразовать значение \"" + text + "\"") {}
  QUILLON_EXCEPTION_CLASS_NAME(EVariantConversion)
};

//! Text that is not valid in the requested encoding.
class EEncodingError : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(EEncodingError)
};
