// One link between a detail layer and its header.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"

//! Where a detail field takes its value from.
enum TRefFieldSource : int {
  rfsHeaderField = 0,  //!< a field of the header
  rfsConstant = 1,     //!< a constant text
};

//! A link: the detail field, where its value comes from, and whether it restricts the detail.
class TDetailRefFieldInfo : public TBaseObject {
 public:
  QUILLON_CLASS(TDetailRefFieldInfo, TBaseObject)
  TDetailRefFieldInfo() = default;
  //! A link of `detailFieldName` to `value` (a header field name or a constant) of `source`.
  TDetailRefFieldInfo(std::string detailFieldName, TRefFieldSource source, std::string value,
                      bool restricting)
      : detailFieldName_(std::move(detailFieldName)),
        source_(source),
        value_(std::move(value)),
        restricting_(restricting) {}

  //! The detail's field name.
  const std::string& GetDetailFieldName() const { return detailFieldName_; }
  //! The kind of source.
  TRefFieldSource GetSource() const { return source_; }
  //! The header field name or the constant.
  const std::string& GetValue() const { return value_; }
  //! Whether the link restricts the detail.
  bool GetRestricting() const { return restricting_; }

 private:
  std::string detailFieldName_;
  TRefFieldSource source_ = rfsHeaderField;
  std::string value_;
  bool restricting_ = false;
};
