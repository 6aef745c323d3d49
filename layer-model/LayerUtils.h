// Layer utilities: the multi-budget switch, key specifications for merging data, the conversion
// of values and value objects to boolean, text and integer, column totals over a data set or a
// selection of its rows, the owner window of message boxes and the export-folder offer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/ParamValues.h"
#include "platform/core/Variant.h"
#include "platform/dataset/StaticSet.h"

namespace Ulayerutils {

//! Whether the system property "Платформа.ВключитьМногобюджетность" is set and is not "0".
bool IsMultiBudgetEnabled();

//! The merge specification of a list of key fields: ";keys=" + keys + ";" + name=value pairs
//! ('a, b=c' → ';keys=a,b;a=a;b=c'; reversed ';keys=a,c;a=a;c=b'); "" for an empty list and
//! ";keys=*" for "*". Reversed, items whose value is a literal (a quote, "(" or a digit first)
//! or empty are skipped.
std::string BuildKeysSpec(std::string_view KeyList, bool Reverse);

//! Boolean of a value or value object (call it qualified: the core's ::VariantToBool has other
//! rules and is found for Variant arguments too): Null false; a nil interface false; an integer
//! value its integer ≠ 0; a text value, and a text, true when trimmed it is "true" (any case) or an
//! integer above 0; another object true; numbers and booleans ≠ 0; anything else, and any failure,
//! false.
bool VariantToBool(const Variant& V);
//! Text of a value or value object: Null "", an integer value its decimal, a text value its
//! text, another object ""; numbers, dates, booleans and texts their text; any failure "".
std::string VariantToText(const Variant& V);
//! Integer of a value or value object (0 where VariantToText would give "", and for a text that
//! is no integer, and on any failure).
int32_t VariantToInt(const Variant& V);
//! Order of two values of which one at least holds an interface: two interfaces by identity
//! (0 for one object, else the order of the references); Null after every value; an integer
//! against the other's VariantToInt; otherwise false before true.
int16_t CompareVariants(const Variant& V1, const Variant& V2);
//! VariantToBool of the parameter Name; false when Params is nil, the name is missing, or on
//! any failure.
bool GetBoolParam(const Ref<IParamValues>& Params, const std::string& Name);
//! Sets (VariantToBool(V)) or clears the bits of Mask in Flags; Flags -1 counts as 0; nothing
//! for Null.
void UpdateFlagFromVariant(const Variant& V, int32_t Mask, int32_t& Flags);

//! Opens a layer's data set with its fields and no rows (only when it is closed): the SQL script
//! is set aside for the open and put back, also when the open fails.
void OpenLayerDataEmpty(TStaticSet& Data);
//! Merges the rows of a host data-set object (IStaticSet) into `Data` with the merge rule
//! "keys=*" (every source row a new row) and marks every row of `Data` inserted. A source that
//! is no data-set object raises the interface-not-supported error before anything changes.
void LoadLayerDataAsInserted(TStaticSet& Data, const Ref<IInterface>& Source);

//! The owner window of message boxes: none in the headless process (0); the modal host shows
//! every question.
intptr_t GetThreadMainWindow();
//! The default export folder (QUILLON_EXPORT_DIR, else "export" in the user's home folder).
std::string DefaultExportFolder();
//! Sets the default export folder (tests, configuration).
void SetDefaultExportFolder(const std::string& Folder);
//! Offers once per process to replace the export path by the default export folder (when that
//! folder exists and Path does not already lie in it); after a Yes every call sets Path to it.
void AdjustExportPath(std::string& Path);
//! Forgets the export-folder answer (tests).
void ResetExportPathAnswer();

//! The smallest positive integer that no record of the set holds in the integer column (nulls
//! and numbers below 1 are no numbers); the set's position comes back.
int32_t NextNaturalKeyNumber(TStaticSet& Data, const std::string& Column);

}  // namespace Ulayerutils

//! Column totals over a data set: fields added, then summed over rows or records.
class TCalcSumms {
 public:
  //! Totals over `DataSet` (not owned; it must outlive the object).
  explicit TCalcSumms(TStaticSet* DataSet) : dataSet_(DataSet) {}

  //! Adds a field to total (only before BeginSum, only a field of the data set, once).
  void AddField(const std::string& Name);
  //! Starts a totalling with every sum 0 (needs a data set and at least one field).
  void BeginSum();
  //! Adds the values of a row given by its record handle, read from the record's buffer without
  //! moving the data set. Answers true (go on).
  bool AddSelectedRow(TRecordHandle Row);
  //! Adds the values of the current record.
  void AddCurrentRecord();
  //! Totals over the rows of a selection: a new parameter set of field name = sum, in field
  //! order; nil when the selection is empty. Ends the totalling also after a failure.
  Ref<IParamValues> SumSelection(const std::vector<TRecordHandle>& Rows);
  //! Reopens Target, edits (or appends) its record and writes each of its fields from the sum
  //! of the totalled field of that name; raises when Target has a field that is not totalled.
  void WriteSums(TStaticSet& Target);
  //! Ends the totalling (sums dropped).
  void EndSum();

  //! The totalled field names, in order.
  std::vector<std::string> Fields() const;
  //! The running sums, in field order (empty while not summing).
  const std::vector<double>& Sums() const { return sums_; }
  //! Whether a totalling is running.
  bool Summing() const { return summing_; }

 private:
  struct TSumField {
    std::string Name;
    TSector* Column;  // the field's column in the record layout
  };
  TStaticSet* dataSet_;
  std::vector<TSumField> fields_;
  std::vector<double> sums_;
  bool summing_ = false;
};
