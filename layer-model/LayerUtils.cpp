/*
 * Helpers shared by the layer code, followed by the TCalcSumms totaller. The three value
 * conversions accept plain variants as well as objects that offer IIntegerValue or IStringValue,
 * and they turn an exception into false, an empty text or 0. The export-folder functions share
 * process-wide variables behind one mutex that must not be locked twice by a thread, so no lock is
 * held while the message box is open. TCalcSumms expects AddField first, then BeginSum, then rows
 * or records; Sums or WriteSums must come before EndSum, which drops the totals.
 */
#include "layer-model/LayerUtils.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

#include "layer-model/CommonUtils.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/ModalHost.h"

namespace Ulayerutils {

bool IsMultiBudgetEnabled() {
  const std::string value =
      Uglobalvars::SystemProperties()->Get("Платформа.ВключитьМногобюджетность", "");
  return !value.empty() && value != "0";
}

std::string BuildKeysSpec(std::string_view KeyList, bool Reverse) {
  if (KeyList.empty()) return {};
  if (KeyList == "*") return ";keys=*";
  std::vector<std::string> items;
  Ucommonutils::SplitQuotedList(items, KeyList, ",");
  std::string keys, maps;
  for (const std::string& item : items) {
    // Field names never carry blanks around them: "a, b" names the fields a and b.
    std::string name = Text::Trim(item), value = name;
    if (item.find('=') != std::string::npos) {
      name = Text::Trim(Ucommonutils::ExtractNamePart(item));
      // The value of the first item of that name, as a name=value list reads it.
      for (const std::string& other : items)
        if (other.find('=') != std::string::npos &&
            Text::SameText(Text::Trim(Ucommonutils::ExtractNamePart(other)), name)) {
          // With "b=c,b=d" both items find b=c first, so each of them maps b to c.
          value = Text::Trim(Ucommonutils::ExtractValuePart(other, false));
          break;
        }
    }
    if (!Reverse) {
      keys += name + ",";
      maps += name + "=" + value + ";";
      continue;
    }
    // A literal value (text, expression, number) or no value at all names no source field.
    if (value.empty() || value[0] == '"' || value[0] == '\'' || value[0] == '(' ||
        (value[0] >= '0' && value[0] <= '9'))
      continue;
    // Reversed, the source field becomes the key: "a,b=c,d='x'" gives ";keys=a,c;a=a;c=b", and d
    // is left out because a literal cannot serve as a key.
    keys += value + ",";
    maps += value + "=" + name + ";";
  }
  // Each item left a separator behind it. Both texts can be empty here, when a reversed list holds
  // nothing but literals; the result is then ";keys=;".
  if (!keys.empty()) keys.pop_back();
  if (!maps.empty()) maps.pop_back();
  return Text::Format(";keys=%s;%s", {keys, maps});
}

namespace {

// The text rule of a text value: "true" (any case) or an integer above 0.
bool TextToBool(const std::string& text) {
  const std::string t = Text::Trim(text);
  if (t.empty()) return false;
  if (Text::SameText(t, "true")) return true;
  int64_t n;
  // The sign matters for texts only: the text "-1" is false here, while VariantToBool takes the
  // number -1 as true.
  return TryStrToInt64(t, n) && n > 0;
}

bool IsNumberKind(const Variant& V) {
  return V.IsNumeric() || V.IsBoolean() || V.IsDate();
}

}  // namespace

bool VariantToBool(const Variant& V) {
  try {
    if (V.IsClear()) return false;
    if (V.IsInterface()) {
      Ref<IInterface> obj = V.AsInterface();
      if (!obj) return false;
      // The integer interface is asked first, so an object that offers both is judged by its
      // number and not by its text.
      if (auto i = Supports<IIntegerValue>(obj)) return i->GetValue() != 0;
      if (auto s = Supports<IStringValue>(obj)) return TextToBool(s->GetValue());
      return true;
    }
    if (IsNumberKind(V)) return V.AsDouble() != 0;
    if (V.IsString()) return TextToBool(V.AsString());
    return false;
  } catch (...) {
    return false;
  }
}

std::string VariantToText(const Variant& V) {
  try {
    if (V.IsClear()) return {};
    if (V.IsInterface()) {
      Ref<IInterface> obj = V.AsInterface();
      if (auto i = Supports<IIntegerValue>(obj)) return std::to_string(i->GetValue());
      if (auto s = Supports<IStringValue>(obj)) return s->GetValue();
      return {};
    }
    if (IsNumberKind(V) || V.IsString()) return V.AsString();
    return {};
  } catch (...) {
    return {};
  }
}

int32_t VariantToInt(const Variant& V) {
  try {
    if (V.IsClear()) return 0;
    if (V.IsInterface()) {
      Ref<IInterface> obj = V.AsInterface();
      // The narrowing is left to AsInteger of Variant and not to a cast; if it raises, the handler
      // below answers 0.
      if (auto i = Supports<IIntegerValue>(obj)) return Variant(i->GetValue()).AsInteger();
      if (auto s = Supports<IStringValue>(obj))
        return Variant(Text::StrToInt(s->GetValue())).AsInteger();
      return 0;
    }
    if (IsNumberKind(V)) return V.AsInteger();
    if (V.IsString()) return Variant(Text::StrToInt(V.AsString())).AsInteger();
    return 0;
  } catch (...) {
    return 0;
  }
}

int16_t CompareVariants(const Variant& V1, const Variant& V2) {
  if (V1.IsInterface() && V2.IsInterface()) {
    // The plain pointers stay good after the temporary references are gone, since V1 and V2 still
    // hold the objects. std::less is needed because the built-in < promises no order for pointers
    // to unrelated objects.
    const IInterface* a = V1.AsInterface().get();
    const IInterface* b = V2.AsInterface().get();
    if (a == b) return 0;
    return std::less<const IInterface*>()(a, b) ? -1 : 1;
  }
  if (V1.IsNull() != V2.IsNull()) return V1.IsNull() ? 1 : -1;
  if (V1.IsNull()) return 0;
  if (V1.IsOrdinal() || V2.IsOrdinal()) {
    // One ordinal side is enough for a comparison as integers: 5 against an object holding the
    // text "7" compares 5 with 7 and gives -1. A text that is no integer counts as 0.
    const int64_t a = V1.IsOrdinal() ? V1.AsInt64() : VariantToInt(V1);
    const int64_t b = V2.IsOrdinal() ? V2.AsInt64() : VariantToInt(V2);
    return static_cast<int16_t>(a < b ? -1 : (a > b ? 1 : 0));
  }
  return static_cast<int16_t>(static_cast<int>(Ulayerutils::VariantToBool(V1)) -
                              static_cast<int>(Ulayerutils::VariantToBool(V2)));
}

bool GetBoolParam(const Ref<IParamValues>& Params, const std::string& Name) {
  try {
    return Params && Ulayerutils::VariantToBool(Params->Get_Value(Name));
  } catch (...) {
    return false;
  }
}

void UpdateFlagFromVariant(const Variant& V, int32_t Mask, int32_t& Flags) {
  if (V.IsNull()) return;
  // -1 has every bit set, so without this reset a single update would leave all other flags on.
  // With Mask 4, -1 becomes 4 for a true value and 0 for a false one.
  if (Flags == -1) Flags = 0;
  Flags = Ulayerutils::VariantToBool(V) ? (Flags | Mask) : (Flags & ~Mask);
}

void OpenLayerDataEmpty(TStaticSet& Data) {
  if (Data.Active()) return;
  const std::string script = Data.GetSQLScript();
  Data.SetSQL({});
  try {
    Data.Open();
  } catch (...) {
    Data.SetSQL(script);
    throw;
  }
  Data.SetSQL(script);
}

void LoadLayerDataAsInserted(TStaticSet& Data, const Ref<IInterface>& Source) {
  Ref<IStaticSet> adapter = Supports<IStaticSet>(Source);
  Ref<TStaticSet> rows = adapter ? adapter->GetDataSet() : nullptr;
  if (!rows) throw EInvalidCast();
  Data.GroupData(*rows, "keys=*");
  for (Data.First(); !Data.Eof(); Data.Next()) Data.SetUpdateStatus(usInserted);
  Data.First();
}

intptr_t GetThreadMainWindow() {
  return 0;
}

namespace {

std::mutex& ExportLock() {
  static std::mutex lock;
  return lock;
}
// 0 not asked yet, 1 the user took the default folder, 2 the user declined.
uint8_t exportAnswer = 0;
std::string exportFolder;
// Kept apart from the folder text, so that an empty folder set on purpose still wins over the
// environment.
bool exportFolderSet = false;

}  // namespace

std::string DefaultExportFolder() {
  std::lock_guard<std::mutex> guard(ExportLock());
  if (exportFolderSet) return exportFolder;
  if (const char* dir = std::getenv("QUILLON_EXPORT_DIR"); dir && *dir) return dir;
  // Without a HOME the folder is "export" below the current directory.
  const char* home = std::getenv("HOME");
  return (std::filesystem::path(home && *home ? home : ".") / "export").string();
}

void SetDefaultExportFolder(const std::string& Folder) {
  std::lock_guard<std::mutex> guard(ExportLock());
  exportFolder = Folder;
  exportFolderSet = true;
}

void ResetExportPathAnswer() {
  std::lock_guard<std::mutex> guard(ExportLock());
  exportAnswer = 0;
}

void AdjustExportPath(std::string& Path) {
  // Read before the lock is taken below, because DefaultExportFolder locks the same mutex itself.
  const std::string folder = DefaultExportFolder();
  uint8_t answer;
  {
    std::lock_guard<std::mutex> guard(ExportLock());
    answer = exportAnswer;
  }
  // Both sides are upper-cased, so a path that differs from the folder only in letter case does
  // not raise the question.
  if (answer == 0 && Text::UpperCase(Path).find(Text::UpperCase(folder)) == std::string::npos) {
    std::error_code ec;
    // While the folder does not exist the answer stays 0, and a later call can still ask. The
    // error-code form reports a failed check as false without throwing.
    if (std::filesystem::is_directory(folder, ec)) {
      const int result = Umodalhost::MessageBox("Заменить путь экспорта на " + folder + "?",
                                                "Есть идея", mbYesNo, miQuestion);
      // Whatever is not a Yes counts as declined and is remembered until ResetExportPathAnswer.
      answer = result == mrYes ? 1 : 2;
      std::lock_guard<std::mutex> guard(ExportLock());
      exportAnswer = answer;
    }
  }
  if (answer == 1) Path = folder;
}

int32_t NextNaturalKeyNumber(TStaticSet& Data, const std::string& Column) {
  TField* field = Data.FieldByName(Column);
  std::set<int64_t> used;
  const TRecordHandle mark = Data.GetBookmark();
  for (Data.First(); !Data.Eof(); Data.Next())
    if (!field->IsNull() && field->AsInteger() > 0) used.insert(field->AsInteger());
  if (mark && Data.BookmarkValid(mark)) Data.GotoBookmark(mark);
  int32_t next = 1;
  // The set runs in ascending order without duplicates, so the first mismatch is the lowest gap:
  // 1, 2, 4 stops at 4 and answers 3, and no numbers at all answer 1.
  for (int64_t number : used) {
    if (number != next) break;
    ++next;
  }
  return next;
}

}  // namespace Ulayerutils

// ---- TCalcSumms ------------------------------------------------------------------------------

void TCalcSumms::AddField(const std::string& Name) {
  // The field list is frozen during a totalling because sums_ is matched to fields_ by index.
  if (summing_ || dataSet_ == nullptr) return;
  TField* field = dataSet_->FindField(Name);
  if (field == nullptr) return;
  for (const TSumField& f : fields_)
    if (Text::SameText(f.Name, Name)) return;
  fields_.push_back({Name, field->Sector()});
}

void TCalcSumms::BeginSum() {
  // With nothing to total, summing_ is not switched on, and the adding methods then do nothing. A
  // call during a totalling starts again from 0.
  if (dataSet_ == nullptr || fields_.empty()) return;
  sums_.assign(fields_.size(), 0.0);
  summing_ = true;
}

bool TCalcSumms::AddSelectedRow(TRecordHandle Row) {
  if (!summing_) return true;
  const TRecordBuffer buffer = dataSet_->Relation().FindByHandle(Row);
  for (size_t i = 0; i < fields_.size(); ++i) {
    const TSector* column = fields_[i].Column;
    if (column != nullptr && buffer != nullptr) {
      sums_[i] += column->GetBufFloat(buffer);
    } else {
      // Without a column (or a buffer) the row is reached through the cursor.
      dataSet_->GotoBookmark(Row);
      sums_[i] += dataSet_->FieldByName(fields_[i].Name)->AsFloat();
    }
  }
  return true;
}

void TCalcSumms::AddCurrentRecord() {
  if (!summing_) return;
  for (size_t i = 0; i < fields_.size(); ++i)
    sums_[i] += dataSet_->FieldByName(fields_[i].Name)->AsFloat();
}

Ref<IParamValues> TCalcSumms::SumSelection(const std::vector<TRecordHandle>& Rows) {
  if (Rows.empty()) return {};
  Ref<IParamValues> totals;
  BeginSum();
  try {
    for (TRecordHandle row : Rows)
      if (!AddSelectedRow(row)) break;
    // BeginSum declines when no field was added; the answer is then nil even though rows were
    // given.
    if (summing_) {
      totals = MakeRef<TParamValues>();
      for (size_t i = 0; i < fields_.size(); ++i) totals->Set_AsFloat(fields_[i].Name, sums_[i]);
    }
  } catch (...) {
    EndSum();
    throw;
  }
  EndSum();
  return totals;
}

void TCalcSumms::WriteSums(TStaticSet& Target) {
  Target.Close();
  Target.Open();
  if (Target.IsEmpty())
    Target.Append();
  else
    Target.Edit();
  for (int k = 0; k < Target.FieldCount(); ++k) {
    TField* field = Target.Fields(k);
    size_t i = 0;
    while (i < fields_.size() && !Text::SameText(fields_[i].Name, field->FieldName())) ++i;
    if (i == fields_.size()) {
      // Names are checked field by field while values are being written, so a mismatch at the
      // third field must also discard the first two.
      Target.Cancel();
      throw EBaseException("TCalcSumms", "Поле \"" + field->FieldName() + "\" не суммируется",
                           "WriteSums");
    }
    // After EndSum the sums are gone and every field would get 0, so write before ending the
    // totalling.
    field->SetAsFloat(i < sums_.size() ? sums_[i] : 0.0);
  }
  Target.Post();
}

void TCalcSumms::EndSum() {
  // fields_ stays, so the next BeginSum totals the same fields without new AddField calls.
  sums_.clear();
  summing_ = false;
}

std::vector<std::string> TCalcSumms::Fields() const {
  std::vector<std::string> names;
  for (const TSumField& f : fields_) names.push_back(f.Name);
  return names;
}
