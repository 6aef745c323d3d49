// Columns of integer fields that show names: the sources a configured interface attaches to a grid
// column and its field (beside the enumeration store of the layer model, which liblayers.so does
// not hold: the values are read here). `TPickListEnums` shows one value of an enumeration (Enums,
// EnumValues) by
// its name and takes a picked or typed name; `TCheckPickListEnums` shows a set of values, stored
// as bits (bit i for item i), by their names joined by "; " and edited with check marks;
// `TPeriodEnums` shows a planning period (the year, a quarter or a month) combined with the year
// of another field of the record (year × 1000 + the period's code). While a source lives it is
// the column's pick, typed-text and check-mark handler and the field's text handler; its end takes
// exactly these handlers back (and the period's change handler of the year field); a text or
// change handler the field had before comes back.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/controls/GridColumns.h"
#include "platform/core/HookHandle.h"
#include "platform/dataset/StaticSet.h"

class TQueryManager;

namespace Upicklistenums {
//! Today as yyyymmdd: the clock the period sources read (the local date unless a test set one).
int Today();
//! Sets the clock (an empty function: the local date again).
void SetToday(std::function<int()> clock);
//! The most items a check pick list offers: bit 31 is never shown as set.
inline constexpr int kMaxCheckItems = 31;
}  // namespace Upicklistenums

//! What the three sources share: the column, its field, the handlers and their handles.
class TEnumColumnSource {
 public:
  virtual ~TEnumColumnSource();
  TEnumColumnSource(const TEnumColumnSource&) = delete;
  TEnumColumnSource& operator=(const TEnumColumnSource&) = delete;

  //! The column the source serves.
  TGridColumn& Column() const { return *column_; }
  //! The column's field in its data set (nil when the data set has none).
  TField* Field() const;
  //! Another grid's column of the same field takes the column's settings and handlers (taken
  //! back with the source's).
  void AttachColumn(TGridColumn& column);

  //! The text of the field's value.
  virtual std::string ValueText(const TField& field) const = 0;
  //! The user picked item `index` of the list.
  virtual void PickItem(int index) = 0;
  //! The user typed a text into the cell.
  virtual void TypedText(const std::string& text) = 0;
  //! Whether item `index` shows a check mark (check lists only).
  virtual bool ItemChecked(int index) const;
  //! The user set or cleared the check mark of item `index` (check lists only).
  virtual void CheckItem(int index, bool checked);

 protected:
  //! Over `column` (whose field must exist); `editStyle` the pick-list style bits.
  TEnumColumnSource(TGridColumn& column, uint32_t editStyle);
  //! Attaches the handlers to the column and its field; the list must be filled first. Each
  //! further column of `gridColumns` (may be nil) with the same field name takes the settings.
  void Attach(TGridColumns* gridColumns);
  //! Puts the field's data set into edit mode when it browses.
  void EnsureEditing() const;
  //! The items as the column's pick list holds them.
  const std::vector<TGridPickItem>& Items() const { return column_->PickList(); }

  std::vector<THookHandle> handles_;

 private:
  void HookColumn(TGridColumn& column);

  Ref<TGridColumn> column_;
  uint32_t editStyle_;
};

//! One value of an enumeration.
class TPickListEnums : public TEnumColumnSource {
 public:
  //! Fills the list with the value names of `enumName` (read through `queryManager`), each item
  //! bound to its value; `gridColumns` (may be nil): a second grid whose column of the same field
  //! takes the settings.
  TPickListEnums(const Ref<TQueryManager>& queryManager, TGridColumns* gridColumns,
                 const std::string& enumName, TGridColumn& column);
  //! The name of the item bound to the value; "" for null or a value no item has.
  std::string ValueText(const TField& field) const override;
  void PickItem(int index) override;
  //! A text equal to an item's name stores its value; other text is ignored.
  void TypedText(const std::string& text) override;

 protected:
  //! Without a list (a derived source fills it).
  TPickListEnums(TGridColumn& column, uint32_t editStyle);
  //! The value names of an enumeration by value, each bound to its value (none without a query
  //! manager or for an enumeration of no values).
  static std::vector<TGridPickItem> ReadItems(const Ref<TQueryManager>& queryManager,
                                              const std::string& enumName);
};

//! A set of values of an enumeration, stored as bits.
class TCheckPickListEnums : public TPickListEnums {
 public:
  //! As TPickListEnums; an enumeration of more than 31 values offers the first 31 (a set holds no
  //! more) and logs one line naming the column.
  TCheckPickListEnums(const Ref<TQueryManager>& queryManager, TGridColumns* gridColumns,
                      const std::string& enumName, TGridColumn& column);
  //! The names of the set bits in list order, joined by "; "; "" for 0, below 0 or null.
  std::string ValueText(const TField& field) const override;
  //! Closing the list changes nothing (the check marks edit).
  void PickItem(int index) override;
  //! Each ";"-separated part (blanks trimmed) equal to an item's name sets its bit; the field
  //! gets the set (parts matching nothing are ignored).
  void TypedText(const std::string& text) override;
  bool ItemChecked(int index) const override;
  void CheckItem(int index, bool checked) override;
};

//! A planning period combined with the year of another field.
class TPeriodEnums : public TEnumColumnSource {
 public:
  //! Flags: 1 the year, 2 quarters, 4 months may be chosen.
  enum TFlags : int { pfYear = 1, pfQuarters = 2, pfMonths = 4 };
  //! The period table in calendar order: name and three-digit code.
  struct TPeriod {
    const char* Name;
    int Code;
  };
  static const std::vector<TPeriod>& Periods();

  //! Lists the periods the flags allow; the year field `yearFieldName` of the column's data set
  //! gets the change handler. Raises "TPeriodEnums.Create: не найдено поле " + the name when the
  //! data set has no such field.
  TPeriodEnums(TGridColumn& column, TGridColumns* gridColumns, int flags,
               const std::string& yearFieldName);
  //! "" for 0 or null; a month's name, else a quarter's, else "Год".
  std::string ValueText(const TField& field) const override;
  //! Without a year the field is cleared and "Необходимо ввести значение в поле "<label>"" raised;
  //! otherwise the field's text becomes the year's text followed by the item's code.
  void PickItem(int index) override;
  //! A text equal to an item's name picks it; other text is ignored.
  void TypedText(const std::string& text) override;
  //! The year changed to Y: a null period gets Y × 1000 plus the default period, a set one keeps
  //! its period under the new year.
  void YearChanged(TField& year);

 private:
  TField* year_;
  int flags_;
};

namespace Upicklistenums {
//! The sources of one view's enumeration columns.
using TSources = std::vector<std::unique_ptr<TEnumColumnSource>>;
}  // namespace Upicklistenums
