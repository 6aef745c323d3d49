// A list of values that a statement receives as one parameter. The client writes the values into
// the global temporary table ListValues of the system's schema under a number of their own, in
// the statement's transaction, and binds that number; the statement reads them through the
// table's index ("ID in (select IntValue from ListValues where ListNo = ?)"). Long IN lists go
// this way: the server takes a bounded message per statement (a text parameter takes the room of
// the column it is compared with) and compares an IN list value by value, while the table is
// read through its index. The rows end with the transaction.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/core/Interface.h"
#include "platform/core/Text.h"
#include "platform/core/Variant.h"

//! The values of one list parameter.
class IBoundValueList : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6E0C2D41-93B7-4C58-A1F3-2B8E5D7A0C19}");
  //! The values, each an integer (IntValue) or a text (TextValue) as the list's column says.
  virtual const std::vector<Variant>& Values() const = 0;
  //! Whether the values go into TextValue (else IntValue).
  virtual bool Texts() const = 0;
};

namespace Uboundlist {

//! The characters TextValue holds.
inline constexpr size_t kMaxTextLength = 1024;

//! The column of ListValues a list of bound values (nulls, integers, texts: what a condition
//! binds) goes into: integers alone go into IntValue, texts (and integers among them, as their
//! decimal text) into TextValue. A list with a null (which the table could not keep with IN's
//! meaning), another kind of value or a text longer than the column cannot go through the
//! table: the answer is then empty.
inline std::string ColumnFor(const std::vector<Variant>& values) {
  bool texts = false;
  for (const Variant& v : values) {
    if (v.IsString()) {
      if (Text::Length(v.AsString()) > kMaxTextLength) return {};
      texts = true;
    } else if (v.VarType() != varInteger && v.VarType() != varInt64) {
      return {};
    }
  }
  return texts ? "TextValue" : "IntValue";
}

class TBoundValueList : public TInterfacedObject, public IBoundValueList {
 public:
  TBoundValueList(std::vector<Variant> values, bool texts)
      : values_(std::move(values)), texts_(texts) {}
  const std::vector<Variant>& Values() const override { return values_; }
  bool Texts() const override { return texts_; }

 private:
  std::vector<Variant> values_;
  bool texts_;
};

//! The list parameter of `values` for `column` (an answer of ColumnFor): texts where the column
//! is TextValue.
inline Ref<IBoundValueList> Make(const std::vector<Variant>& values, const std::string& column) {
  const bool texts = column == "TextValue";
  std::vector<Variant> items;
  items.reserve(values.size());
  for (const Variant& v : values)
    items.push_back(texts && !v.IsString() ? Variant(std::to_string(v.AsInt64())) : v);
  return MakeRef<TBoundValueList>(std::move(items), texts);
}

//! The subquery that reads a list of `column` from its number: one "?" placeholder.
inline std::string Select(const std::string& column) {
  return "select " + column + " from ListValues where ListNo = ?";
}

}  // namespace Uboundlist
