// Value objects (a value boxed as a core object) and the helpers of the core base unit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/BaseObject.h"

//! A boxed integer.
class IIntegerValue : public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{D0D79B80-05EF-4DD7-A574-ED5F003F76A6}");
  //! The integer.
  virtual int64_t GetValue() = 0;
};

//! A boxed text.
class IStringValue : public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{3C9198BF-7D50-44A8-BA1F-557FB40E632A}");
  //! The text.
  virtual std::string GetValue() = 0;
};

//! A boxed Variant.
class IVarValue : public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{3608CFD4-59EB-4A3F-8A73-55B9D80621AB}");
  //! The Variant.
  virtual Variant GetValue() = 0;
};

//! A boxed float.
class IFloatValue : public virtual IObject {
 public:
  //! The float.
  virtual double GetValue() = 0;
};

//! Text value object: equal to another text value with the same text (exact comparison), hash
//! code of the text, ToString = the text.
class TStringValue : public TBaseObject, public virtual IStringValue {
 public:
  QUILLON_CLASS(TStringValue, TBaseObject)
  TStringValue() = default;
  explicit TStringValue(std::string value) : value_(std::move(value)) {}
  std::string GetValue() override { return value_; }
  bool Equals(const Ref<IObject>& other) override;
  size_t HashCode() override;
  std::string ToString() override { return value_; }
  Ref<IObject> Clone() override;

 private:
  std::string value_;
};

//! Integer value object: equal to another integer value with the same number.
class TIntegerValue : public TBaseObject, public virtual IIntegerValue {
 public:
  QUILLON_CLASS(TIntegerValue, TBaseObject)
  TIntegerValue() = default;
  explicit TIntegerValue(int64_t value) : value_(value) {}
  int64_t GetValue() override { return value_; }
  bool Equals(const Ref<IObject>& other) override;
  size_t HashCode() override;
  std::string ToString() override { return std::to_string(value_); }
  Ref<IObject> Clone() override;

 private:
  int64_t value_ = 0;
};

//! Float value object: equal to another float value with the same number.
class TFloatValue : public TBaseObject, public virtual IFloatValue {
 public:
  QUILLON_CLASS(TFloatValue, TBaseObject)
  TFloatValue() = default;
  explicit TFloatValue(double value) : value_(value) {}
  double GetValue() override { return value_; }
  bool Equals(const Ref<IObject>& other) override;
  size_t HashCode() override;
  std::string ToString() override;
  Ref<IObject> Clone() override;

 private:
  double value_ = 0;
};

//! Boxed Variant: equal to another boxed value with an equal Variant.
class TVarValue : public TBaseObject, public virtual IVarValue {
 public:
  QUILLON_CLASS(TVarValue, TBaseObject)
  TVarValue() = default;
  explicit TVarValue(Variant value) : value_(std::move(value)) {}
  Variant GetValue() override { return value_; }
  bool Equals(const Ref<IObject>& other) override;
  size_t HashCode() override;
  std::string ToString() override { return VarToStr(value_); }
  Ref<IObject> Clone() override;

 protected:
  void DoFinalize() override { value_ = Variant(); }

 private:
  Variant value_;
};

//! Link from an internal object to its automation face and back.
class IImplementatorLink : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{2FD2B359-9672-4525-9AF6-B1496E9A19A8}");
  //! The automation face of the object (its dispatch interface).
  virtual Ref<IInterface> GetImplementator() = 0;
  //! The internal object behind the face.
  virtual Ref<IInterface> GetNativeObject() = 0;
  //! The internal object (the name some callers use for GetNativeObject).
  Ref<IInterface> GetInnerObject() { return GetNativeObject(); }
};

//! The same interface under the name the automation side uses.
using IComConvertible = IImplementatorLink;

//! The core base unit.
namespace Ucorebase {
//! A value object of the value's kind: text → TStringValue, integer → TIntegerValue, float →
//! TFloatValue, anything else → TVarValue.
Ref<IObject> PackValue(const Variant& value);
//! The Variant inside a value object made by PackValue (Empty for nil; an object that is no
//! value object gives itself as an interface Variant).
Variant UnpackValue(const Ref<IInterface>& object);
//! Index of `text` in table[0..high] (case-insensitive, Cyrillic included), or -1.
int IndexOfString(const std::string& text, const std::vector<std::string>& table, int high);
//! Index of `text` in the whole table, or -1.
int IndexOfString(const std::string& text, const std::vector<std::string>& table);
}  // namespace Ucorebase
