// Importing documents into an accounting register: the per-document state logic, the walk over
// the details an import scheme names, and the set arithmetic that turns the rows of one source
// level into changes of the totals (merges of the in-memory data set).
//
// Values of a document that a mapping takes as constants are written into the merge rule as
// string literals of the expression engine (double quotes, a quote doubled), so no value can end
// its literal and add assignments of its own.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <typeinfo>

#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/registers/LayerRegister.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Expr.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/events/Logging.h"
#include "platform/host/Variables.h"

namespace {

//! Today as "YYYY.MM.DD" (worked out again when the clock's second changed: an import asks for
//! every document).
std::string TodayText() {
  thread_local std::time_t last = -1;
  thread_local std::string today;
  const std::time_t now = std::time(nullptr);
  if (now != last) {
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%04d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    today = text;
    last = now;
  }
  return today;
}

//! "YYYY.MM.DD" (or any text of its digits) as YYYYMMDD.
std::string DateNumber(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  return digits.empty() ? std::string("0") : digits;
}

std::string AliasOf(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  return description ? description->Alias() : std::string();
}

//! The current row's "ID" as text ("" when the set has none).
std::string CurrentID(TStaticSet& data) {
  TField* id = data.FindField("ID");
  return id && data.ActiveBuffer() && !id->IsNull() ? id->AsString() : std::string();
}

//! `value` becomes the answer a listener left in `name`, when one did (an import asks for several
//! answers a document: when nobody heard the event, no name or value is made).
void TakeAnswer(const Ref<IParamValues>& params, const char* name, std::string& value) {
  if (params && params->Exists(name)) value = params->Get_Value(name).AsString();
}
void TakeAnswer(const Ref<IParamValues>& params, const char* name, int& value) {
  if (params && params->Exists(name)) value = params->Get_Value(name).AsInteger();
}
//! Whether a listener answered true in `name`.
bool AnsweredTrue(const Ref<IParamValues>& params, const char* name) {
  return params && params->Exists(name) && params->Get_Value(name).AsBoolean();
}

//! Whether firing a delegate reaches anyone. The plain delegates do nothing but log and run
//! their listeners: without listeners and log they are not fired. Any other kind always is.
bool Heard(IControllerDelegate& delegate) {
  if (delegate.Get_Disabled()) return false;
  if (delegate.Get_ListenerCount() > 0) return true;
  const std::type_info& kind = typeid(delegate);
  if (kind != typeid(TDirectControllerDelegate) && kind != typeid(TControllerDelegate)) return true;
  const int level = dynamic_cast<TControllerDelegate&>(delegate).LogLevel();
  return level > 0 && Ulogitf::LogLevelEnabled(level);
}

//! Whether a state name is one of the map's.
bool StateMapped(const Ref<IStringKeyMap>& map, const std::string& name) {
  return !name.empty() && map->ContainsKey(name);
}

//! The columns of key fields of a set, found once per merge (a field the set lacks: nullptr).
std::vector<const TSector*> KeySectors(TStaticSet& set, const std::vector<std::string>& fields) {
  std::vector<const TSector*> sectors;
  sectors.reserve(fields.size());
  for (const std::string& name : fields) {
    TField* field = set.FindField(name);
    sectors.push_back(field ? field->Sector() : nullptr);
  }
  return sectors;
}

//! The values of key columns of a record as one text (null apart from every value). Integers
//! and texts are read from the record as they lie (the text their values would give); a key is
//! made for every row a merge of an import takes.
std::string KeyText(TRecordBuffer record, const std::vector<const TSector*>& sectors) {
  std::string key;
  for (const TSector* sector : sectors) {
    const bool null = !sector || sector->BufIsNull(record);
    if (!null && sector->Kind() == ckInteger) {
      key += '\x02';
      key += std::to_string(sector->RawInt(record));
    } else if (!null && (sector->Kind() == ckShortString || sector->Kind() == ckLongString)) {
      key += '\x02';
      key += Text::FoldCase(sector->GetBufText(record));
    } else {
      const Variant v = null ? Variant::Null() : sector->GetBufVariant(record);
      key += v.IsClear() ? std::string("\x01") : "\x02" + Text::FoldCase(v.AsString());
    }
    key += '\x1f';
  }
  return key;
}

//! The text with the layer's macros filled in. Every macro form begins with "<": a text without
//! one is left as it is, without asking the layer for its extended context.
std::string Substituted(const Ref<ILayer>& layer, const std::string& text) {
  if (text.find('<') == std::string::npos) return text;
  std::string result;
  layer->SubstituteMacros(text, result);
  return result;
}

//! The items of a merge rule: split at ";" outside quotes.
std::vector<std::string> RuleItems(const std::string& text) {
  std::vector<std::string> items(1);
  char quote = 0;
  for (char c : text) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      items.emplace_back();
      continue;
    }
    items.back() += c;
  }
  return items;
}

//! A string literal of the expression engine holding exactly `text`.
std::string QuotedLiteral(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

//! The columns of the waiting rows of a batch of operations (see BatchImportOperation) that hold
//! a document's values: its constants, its register state, and the operation's number.
const std::string kValueColumn = "_ImportValue";
const std::string kStateColumn = "_ImportState";
const std::string kOperationColumn = "_ImportOperation";

std::string ValueColumn(size_t i) {
  return kValueColumn + std::to_string(i);
}

//! Whether a set has a column whose name begins as the batch's own columns do.
bool HasBatchColumn(TStaticSet& set) {
  for (int i = 0; i < set.FieldCount(); ++i) {
    const std::string& name = set.Fields(i)->FieldName();
    // Asked once a document of every column of the source and the register: the first byte
    // ('_' folds to nothing else) spares the character fold of every other name.
    if (name.size() >= 7 && name[0] == '_' &&
        Text::SameText(std::string_view(name).substr(0, 7), "_Import"))
      return true;
  }
  return false;
}

//! Hands `take` each row an operation reads, with its update status: the current row at the
//! document level, else every row of the level.
template <typename Take>
void TakeOperationRows(TStaticSet& source, bool documentLevel, TLayer* object, const Take& take) {
  if (documentLevel) {
    if (TRecordBuffer at = source.ActiveBuffer()) take(at, source.UpdateStatus());
  } else if (object && source.State() == dsBrowse && object->CursorMovesUnheard(source)) {
    // Nobody hears the cursor: the rows are read where they lie, as the walk would read them.
    for (int r = 0; r < source.RecordCount(); ++r) {
      const TRecordBuffer at = source.VisibleRecord(r);
      take(at, source.UpdateStatusOf(at));
    }
  } else {
    const TRecordHandle at = source.GetBookmark();
    for (source.First(); !source.Eof(); source.Next())
      take(source.ActiveBuffer(), source.UpdateStatus());
    if (at && source.BookmarkValid(at)) source.GotoBookmark(at);
  }
}

//! Whether a value of `from` moves into `to` as it lies in the record: texts, or numbers of one
//! kind and width (a row shaped at once takes such values without conversion).
bool MovesAsItLies(const TSector& to, const TSector& from) {
  return to.Kind() == from.Kind() && to.Width() == from.Width() &&
         (IsTextKind(to.Kind()) || (to.Kind() != ckInterface && to.Kind() != ckNull));
}

//! Puts the value of `from` in `record` into chosen column i of a row just shaped, whose slot
//! is `slot` (see MovesAsItLies).
void PutShaped(const TRowShaper& shaper, size_t i, TRecordBuffer row, uint8_t* slot,
               const TSector& from, TRecordBuffer record) {
  if (IsTextKind(from.Kind()))
    shaper.SetText(i, row, from.GetBufText(record));
  else
    std::memcpy(slot, from.ValueAt(record), from.Width());
}

//! The register events of an import, by TLayer_Register::TImportEvent.
const std::string kImportEventNames[] = {"НачалоИмпорта",          "ОкончаниеИмпорта",
                                         "НачалоИмпортаДокумента", "ОкончаниеИмпортаДокумента",
                                         "ПолучитьИмяСостояния",   "ДоИмпортаИсточника",
                                         "ПослеИмпортаИсточника",  "ДоОперацииИмпорта",
                                         "ПослеОперацииИмпорта"};

//! A number of a merge rule: digits, perhaps signed, perhaps with a fraction.
bool RuleNumber(const std::string& text, double& number) {
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-'))
    return false;
  for (char c : text)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.')) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

//! An operation's merge rule with the document's values written out, as a merge of the document
//! alone reads it: its constants, its assignments, its register state and day.
std::string LiteralRule(const std::vector<std::pair<std::string, std::string>>& constants,
                        const std::string& assignments, int state, const std::string& day) {
  std::string rule;
  for (const auto& [name, value] : constants) rule += name + "=" + QuotedLiteral(value) + ";";
  return rule + assignments + "DocStateRef=" + std::to_string(state) + ";" + "REG_DATE=" + day +
         ";";
}

}  // namespace

namespace Ulayerregister {

std::string CommasToSemicolons(const std::string& text) {
  std::string result = text;
  char quote = 0;
  // The last character is never looked at: a trailing comma stays a comma.
  for (size_t i = 0; i + 1 < result.size(); ++i) {
    const char c = result[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      result[i] = ';';
    }
  }
  return result;
}

namespace {

//! An item of a mapping: its text, and when it has the form "name=field" the name it assigns and
//! the field it names.
struct TMappingItem {
  std::string Text, Name, Source;
  bool Assigns = false;
};
using TMappingItems = std::shared_ptr<const std::vector<TMappingItem>>;

//! The items of a mapping, split once for the documents of an import (each document's header
//! resolves the same mapping). Held by the caller: another mapping split meanwhile on this
//! thread does not take them away.
TMappingItems MappingItems(const std::string& mapping) {
  thread_local std::string last;
  thread_local TMappingItems kept;
  if (kept && last == mapping) return kept;
  auto items = std::make_shared<std::vector<TMappingItem>>();
  for (std::string& text : Text::CommaTextSplit(mapping)) {
    TMappingItem item;
    const size_t eq = text.find('=');
    if (eq != std::string::npos && eq > 0) {
      item.Assigns = true;
      item.Name = Text::Trim(text.substr(0, eq));
      item.Source = Text::Trim(text.substr(eq + 1));
    }
    item.Text = std::move(text);
    items->push_back(std::move(item));
  }
  last = mapping;
  kept = std::move(items);
  return kept;
}

}  // namespace

void ResolveMappingConstants(const std::string& mapping, TStaticSet& data,
                             std::vector<std::pair<std::string, std::string>>& constants,
                             std::string& rest) {
  const TMappingItems items = MappingItems(mapping);
  std::vector<const std::string*> kept;
  for (size_t i = items->size(); i-- > 0;) {
    const TMappingItem& item = (*items)[i];
    TField* field = item.Assigns ? data.FindField(item.Source) : nullptr;
    if (field && data.ActiveBuffer()) {
      constants.emplace_back(item.Name, field->IsNull() ? std::string() : field->AsString());
    } else {
      kept.insert(kept.begin(), &item.Text);
    }
  }
  rest.clear();
  for (const std::string* item : kept) {
    if (!rest.empty()) rest += ',';
    rest += *item;
  }
}

void ResolveMappingConstants(const std::string& mapping, TStaticSet& data, std::string& constants,
                             std::string& rest) {
  std::vector<std::pair<std::string, std::string>> items;
  ResolveMappingConstants(mapping, data, items, rest);
  for (const auto& [name, value] : items)
    constants += (constants.empty() ? "" : ",") + name + "=" + QuotedLiteral(value);
}

}  // namespace Ulayerregister

using Ulayerregister::CommasToSemicolons;

// ---- Helpers of the arithmetic
// ----------------------------------------------------------------------

std::string TLayer_Register::BuildSumAssignments(bool negative) {
  std::string text;
  for (const std::string& sum : SumFields())
    text += (text.empty() ? "" : ",") + sum + "=sum(" + (negative ? "-" : "") + sum + ")";
  return text;
}

std::string TLayer_Register::ExpandRegisterKeys(const std::string& keys) {
  // The keys of an operation are expanded once per import: every document asks.
  if (auto cached = expandedKeys_.find(keys); cached != expandedKeys_.end()) return cached->second;
  return expandedKeys_.emplace(keys, ExpandRegisterKeysOnce(keys)).first->second;
}

std::string TLayer_Register::ExpandRegisterKeysOnce(const std::string& keys) {
  std::string text = keys;
  const std::vector<Ref<ILayerRegisterDimension>> dimensions = Dimensions();
  std::string all;
  for (const Ref<ILayerRegisterDimension>& d : dimensions)
    all += (all.empty() ? "" : ",") + std::string("$Register.Dim.") + d->Name();
  for (size_t at = text.find("$Register.Dim.*"); at != std::string::npos;
       at = text.find("$Register.Dim.*", at + all.size()))
    text.replace(at, 15, all);
  // Longer names first, so that one dimension name that begins another is not taken for it.
  std::vector<Ref<ILayerRegisterDimension>> byLength = dimensions;
  std::sort(byLength.begin(), byLength.end(),
            [](const auto& a, const auto& b) { return a->Name().size() > b->Name().size(); });
  for (const Ref<ILayerRegisterDimension>& d : byLength) {
    const std::string reference = "$Register.Dim." + d->Name();
    const std::string fields = d->Fields();
    for (size_t at = text.find(reference); at != std::string::npos;
         at = text.find(reference, at + fields.size()))
      text.replace(at, reference.size(), fields);
  }
  return text;
}

void TLayer_Register::CopyRecordValues(TStaticSet& source, TStaticSet& target, bool previous) {
  TRecordBuffer from = source.ActiveBuffer();
  if (previous) {
    if (source.UpdateStatus() == usInserted) return;
    if (TRecordBuffer old = source.OldBuffer()) from = old;
  }
  // The scratch sets take the source's layout (AssignFields) and have no events, defaults or
  // cached updates: the row is copied column by column from buffer to buffer and the view is
  // brought up to date once after all rows (EndAppendRaw).
  const TRecordBuffer row = target.AppendRecordRaw();
  if (!from) return;
  for (int i = 0; i < source.FieldCount() && i < target.FieldCount(); ++i)
    target.Fields(i)->Sector()->CopyFrom(row, *source.Fields(i)->Sector(), from);
}

TStaticSet& TLayer_Register::GetScratchSet(const std::string& name, TStaticSet& layout) {
  Ref<TStaticSet>& set = scratchSets_[Text::FoldCase(name)];
  if (!set) {
    set = MakeRef<TStaticSet>();
    set->AssignFields(layout);
    set->Open();
  }
  return *set;
}

void TLayer_Register::FreeScratchSets() {
  scratchSets_.clear();
  pendingKeys_.clear();
  pendingKeyTexts_.clear();
  pendingFirst_.clear();
  keyIndex_.clear();
  keyIndexCount_ = 0;
  keyIndexKeys_.clear();
  batch_ = TImportBatch();
  stateCodes_.clear();
  stateCodeNames_.clear();
  schemeStateCodes_.clear();
  expandedKeys_.clear();
}

Ref<IVariables> TLayer_Register::NewBudgetParams() {
  Ref<IVariables> params = CoVariables::Create();
  if (contextParams_->Exists("$BudgetRef"))
    params->SetValue("$BudgetRef", contextParams_->GetValue("$BudgetRef"));
  return params;
}

void TLayer_Register::ZeroSums() {
  TStaticSet& data = *GetData();
  const std::vector<std::string> sums = SumFields();
  for (data.First(); !data.Eof(); data.Next()) {
    data.Edit();
    for (const std::string& sum : sums) data.FieldByName(sum)->SetAsFloat(0);
    data.Post();
  }
}

void TLayer_Register::ConvertToDeltas() {
  TStaticSet& data = *GetData();
  auto deltas = MakeRef<TStaticSet>();
  deltas->AssignFields(data);
  deltas->Open();
  const std::vector<std::string> sums = SumFields();
  for (data.First(); !data.Eof(); data.Next()) {
    if (data.UpdateStatus() == usInserted) {
      // A key the stored totals lack: its full new sums are the delta.
      WriteCopy(data, *deltas, sums);
    } else {
      WriteDeltaValues(data, *deltas, sums);
    }
  }
  data.Clear();
  data.PumpData(*deltas, usInserted);
}

void TLayer_Register::WriteCopy(TStaticSet& source, TStaticSet& target,
                                const std::vector<std::string>& sums) {
  bool significant = sums.empty();
  for (const std::string& sum : sums)
    if (TField* f = source.FindField(sum);
        f && !f->IsNull() && Ulayerregister::Significant(f->AsFloat()))
      significant = true;
  if (!significant) return;
  target.Append();
  for (int i = 0; i < source.FieldCount(); ++i)
    if (TField* written = target.FindField(source.Fields(i)->FieldName()))
      written->SetValue(source.Fields(i)->Value());
  target.Post();
}

void TLayer_Register::WriteDeltaValues(TStaticSet& source, TStaticSet& target,
                                       const std::vector<std::string>& sums) {
  TRecordBuffer old = source.OldBuffer();
  target.Append();
  bool significant = sums.empty();
  for (int i = 0; i < source.FieldCount(); ++i) {
    TField* field = source.Fields(i);
    TField* written = target.FindField(field->FieldName());
    if (!written) continue;
    bool isSum = false;
    for (const std::string& sum : sums) isSum = isSum || Text::SameText(sum, field->FieldName());
    Variant value = field->Value();
    if (isSum) {
      const Variant previous = old ? field->Sector()->GetBufVariant(old) : Variant::Null();
      value = Variant((value.IsClear() ? 0.0 : value.AsDouble()) -
                      (previous.IsClear() ? 0.0 : previous.AsDouble()));
      if (Ulayerregister::Significant(value.AsDouble())) significant = true;
    }
    written->SetValue(value);
  }
  if (significant)
    target.Post();
  else
    target.Cancel();
}

void TLayer_Register::ReverseCurrentTotals() {
  Ref<ILayer> other =
      Ulayerregister::RunningManager().CreateLayer(Variant(definition_->Alias()), 0);
  auto* reg = dynamic_cast<TLayer_Register*>(other.get());
  if (!reg)
    throw EBaseException("TLayer_Register: " + definition_->Alias() + " не является регистром");
  Ref<IVariables> params = NewBudgetParams();
  params->AddAll(contextParams_);
  reg->GetCurrentData(params, 5);
  if (reg->GetData()->RecordCount() == 0) return;
  const std::string date = "REG_DATE=" + DateNumber(TodayText());
  ApplyImportOperation(other, false, 5, date, date, "*");
}

std::string TLayer_Register::SummedRule(const std::string& rule, TStaticSet& source) {
  // A sum field the mapping computes is summed over the rows of a key: its expression goes into
  // the aggregate. One it does not compute sums the source field of its name.
  const std::vector<std::string> sums = SumFields();
  std::vector<bool> covered(sums.size(), false);
  std::string result;
  for (const std::string& item : RuleItems(rule)) {
    std::string written = item;
    const size_t eq = item.find('=');
    if (eq != std::string::npos) {
      const std::string name = Text::Trim(item.substr(0, eq));
      for (size_t i = 0; i < sums.size(); ++i)
        if (Text::SameText(name, sums[i])) {
          written = name + "=sum(" + item.substr(eq + 1) + ")";
          covered[i] = true;
        }
    }
    if (!Text::Trim(written).empty()) result += (result.empty() ? "" : ";") + written;
  }
  for (size_t i = 0; i < sums.size(); ++i)
    if (!covered[i] && source.FindField(sums[i]))
      result += (result.empty() ? "" : ";") + sums[i] + "=sum(" + sums[i] + ")";
  return result;
}

// ---- ApplyImportOperation ---------------------------------------------------------------------

void TLayer_Register::ApplyImportOperation(const Ref<ILayer>& layer, bool documentLevel, int code,
                                           const std::string& oldSpec, const std::string& newSpec,
                                           const std::string& keys) {
  // Operations waiting for one merge come first.
  FlushImportBatch();
  TStaticSet& source = *layer->GetData();
  TStaticSet& reg = *GetData();
  const std::string alias = AliasOf(layer);
  const std::string own = definition_->Alias();
  TStaticSet& added = GetScratchSet(alias, source);
  TStaticSet& taken = GetScratchSet(alias + "(Neg)", source);
  TStaticSet& self = GetScratchSet(own + "(Self)", reg);
  TStaticSet& diff0 = GetScratchSet(own + "(Diff0)", reg);
  TStaticSet& diff1 = GetScratchSet(own + "(Diff1)", reg);
  TStaticSet* diff = code == 1 ? &GetScratchSet(alias + "(Diff)", source) : nullptr;
  for (TStaticSet* set : {&added, &taken, &self, &diff0, &diff1, diff})
    if (set) set->Clear();

  auto take = [&] {
    const TUpdateStatus status = source.UpdateStatus();
    const bool inserted = status == usInserted, deleted = status == usDeleted;
    if ((code == 5 && !inserted) || (code == 1 && deleted) || (code == 3 && !inserted))
      CopyRecordValues(source, taken, true);
    if (((code == 2 || code == 3) && !deleted) || (code == 1 && inserted)) {
      CopyRecordValues(source, added, false);
    } else if (code == 1 && status == usModified) {
      CopyRecordValues(source, *diff, true);
      CopyRecordValues(source, added, false);
    }
  };
  if (documentLevel) {
    if (source.ActiveBuffer()) take();
  } else {
    const TRecordHandle at = source.GetBookmark();
    for (source.First(); !source.Eof(); source.Next()) take();
    if (at && source.BookmarkValid(at)) source.GotoBookmark(at);
  }
  for (TStaticSet* set : {&added, &taken, diff})
    if (set) set->EndAppendRaw();

  // The sum assignments hold no quotes: every comma separates two of them.
  auto items = [](std::string text) {
    std::replace(text.begin(), text.end(), ',', ';');
    return text;
  };
  const std::string plus = items(BuildSumAssignments(false));
  const std::string minus = items(BuildSumAssignments(true));
  if (added.RecordCount() > 0)
    self.GroupData(added, "keys=" + keys + ";insert=true;default=true;" +
                              SummedRule(newSpec, added) + ";_Register_Delta=0");
  auto takeOut = [&](TStaticSet& rows, const std::string& selfKeys) {
    diff0.GroupData(rows, "keys=*;insert=true;default=true;" + oldSpec);
    diff1.GroupData(diff0, "keys=*;insert=true;" + minus);
    self.GroupData(diff1,
                   "keys=" + selfKeys + ";insert=true;default=true;" + plus + ";_Register_Delta=0");
  };
  if (taken.RecordCount() > 0) takeOut(taken, keys);
  if (code == 1 && diff->RecordCount() > 0) {
    diff0.Clear();
    diff1.Clear();
    // The old values of a changed row are keyed like its new ones, budget included: a row that
    // moves to another budget leaves its old total and reaches the new one.
    takeOut(*diff, "ID,DocStateRef,BudgetRef,REG_DATE," + definition_->DimensionFields("", false));
  }
  if (self.RecordCount() > 0) AddPendingTotals(self, keys);
}

// ---- The totals of many documents in one merge ------------------------------------------------

// The totals of a document's operation are not merged into the register rows at once: they wait
// with those of the documents after it, and all of them go into the register in one merge when
// the import ends, when an operation is merged by other keys, or before a register event that
// has listeners. One merge of many documents costs about what one of a single document costs
// (reading the rule, finding the columns, staging), so the import pays it once instead of once a
// document. The result is the one of a merge per document: a key's waiting rows add up to what
// the merges one by one would have added, and the register row of a key takes its other columns
// (neither key nor sum) from the last operation that brought the key, as it did when that
// operation was merged last; new keys become register rows in the order they first came.

void TLayer_Register::AddPendingTotals(TStaticSet& self, const std::string& keys,
                                       const TSector* operationColumn) {
  TStaticSet& reg = *GetData();
  TStaticSet& pending = GetScratchSet(definition_->Alias() + "(Pending)", reg);
  if (keys != pendingKeys_) {
    FlushPendingTotals();
    pendingKeys_ = keys;
  }
  const bool keyed = Text::Trim(keys) != "*";
  // Both sets are laid out like the register (`self` may have the operation column after its
  // columns): a column is found by its place, without pairing the columns by name.
  std::vector<const TSector*> keyColumns;
  std::vector<int> otherColumns, sumPlaces;
  for (const std::string& sum : SumFields()) {
    const TField* field = pending.FieldByName(sum);
    for (int i = 0; i < pending.FieldCount(); ++i)
      if (pending.Fields(i) == field) sumPlaces.push_back(i);
  }
  if (keyed) {
    std::vector<std::string> keyFields;
    for (const std::string& k : Text::DelimitedTextSplit(keys, ','))
      if (!Text::Trim(k).empty()) keyFields.push_back(Text::Trim(k));
    keyColumns = KeySectors(self, keyFields);
    const std::vector<const TSector*> pendingKeys = KeySectors(pending, keyFields);
    for (int i = 0; i < pending.FieldCount(); ++i) {
      const TSector* column = pending.Fields(i)->Sector();
      if (std::find(pendingKeys.begin(), pendingKeys.end(), column) == pendingKeys.end() &&
          std::find(sumPlaces.begin(), sumPlaces.end(), i) == sumPlaces.end())
        otherColumns.push_back(i);
    }
  }
  // A row whose sums are all insignificant changes no total: it is left out.
  auto significant = [&](TRecordBuffer row) {
    if (sumPlaces.empty()) return true;
    for (int place : sumPlaces) {
      const Variant v = self.Fields(place)->Sector()->GetBufVariant(row);
      if (!v.IsClear() && Ulayerregister::Significant(v.AsDouble())) return true;
    }
    return false;
  };
  // The row of a key that waits already takes the sums of the key's later rows when they are
  // numbers in doubles: the merge would add the key's rows in their order, and adds the same.
  const bool summedInPlace =
      keyed && std::all_of(sumPlaces.begin(), sumPlaces.end(), [&](int place) {
        return pending.Fields(place)->Sector()->Kind() == ckDouble;
      });
  auto copy = [&](TRecordBuffer from) {
    const TRecordBuffer row = pending.AppendRecordRaw();
    for (int i = 0; i < pending.FieldCount(); ++i)
      pending.Fields(i)->Sector()->CopyFrom(row, *self.Fields(i)->Sector(), from);
    return row;
  };
  // The operation of each row taken: this one, or the one its operation column names.
  const uint64_t operation = pendingOperation_ + 1;
  uint64_t last = operation;
  // The waiting first row of a key, and the row of `self` of the last operation that brought it.
  std::unordered_map<TRecordBuffer, TRecordBuffer> lastOperationRow;
  for (int r = 0; r < self.RecordCount(); ++r) {
    const TRecordBuffer from = self.VisibleRecord(r);
    if (!significant(from)) continue;
    const uint64_t rowOperation =
        operationColumn ? operation + static_cast<uint64_t>(operationColumn->RawInt(from))
                        : operation;
    last = rowOperation;
    if (!keyed) {
      copy(from);
      continue;
    }
    std::string key = KeyText(from, keyColumns);
    auto found = pendingFirst_.find(key);
    if (found == pendingFirst_.end()) {
      pendingFirst_.emplace(key, std::make_pair(copy(from), rowOperation));
      pendingKeyTexts_.push_back(std::move(key));
      continue;
    }
    const TRecordBuffer first = found->second.first;
    if (found->second.second != rowOperation) {
      // A key an earlier operation brought: its merge group takes the other columns from its
      // first row, which gets those of this operation's first row of the key (copied once the
      // rows are taken: a later operation of the key in them replaces it).
      lastOperationRow[first] = from;
      found->second.second = rowOperation;
    }
    if (!summedInPlace) {
      copy(from);
      pendingKeyTexts_.push_back(std::move(key));
      continue;
    }
    for (int place : sumPlaces) {
      const TSector& to = *pending.Fields(place)->Sector();
      const TSector& at = *self.Fields(place)->Sector();
      if (at.BufIsNull(from)) continue;
      const double value = at.GetBufFloat(from);
      to.SetBufFloat(first, to.BufIsNull(first) ? value : to.RawDouble(first) + value);
    }
  }
  for (const auto& [first, from] : lastOperationRow)
    for (int i : otherColumns)
      pending.Fields(i)->Sector()->CopyFrom(first, *self.Fields(i)->Sector(), from);
  pending.EndAppendRaw();
  pendingOperation_ = last;
}

void TLayer_Register::FlushPendingTotals() {
  FlushImportBatch();
  auto found = scratchSets_.find(Text::FoldCase(definition_->Alias() + "(Pending)"));
  if (found == scratchSets_.end() || !found->second || found->second->RecordCount() == 0) return;
  TStaticSet& pending = *found->second;
  TStaticSet& reg = *GetData();
  const std::string& keys = pendingKeys_;
  const std::string plus = [&] {
    // The sum assignments hold no quotes: every comma separates two of them.
    std::string text = BuildSumAssignments(false);
    std::replace(text.begin(), text.end(), ',', ';');
    return text;
  }();
  struct TCleared {
    TLayer_Register& self;
    TStaticSet& pending;
    ~TCleared() {
      pending.Clear();
      self.pendingKeyTexts_.clear();
      self.pendingFirst_.clear();
    }
  } cleared{*this, pending};
  if (Text::Trim(keys) == "*") {
    reg.GroupData(
        pending, "keys=" + keys + ";insert=true;update=false;default=true;$UpdateStatus=2;" + plus);
    return;
  }
  // The totals about to be updated keep the values they have now as their previous values,
  // which the save subtracts; rows inserted or changed before keep their status. The keys of
  // the register rows are indexed once per import and kept up as rows are added: the merge is
  // given the rows its keys may match, so it costs the waiting rows and their totals, not every
  // total of the register, and a merge that could match nothing is not run.
  std::vector<std::string> keyFields;
  for (const std::string& k : Text::DelimitedTextSplit(keys, ','))
    if (!Text::Trim(k).empty()) keyFields.push_back(Text::Trim(k));
  const auto count = static_cast<size_t>(reg.RecordCount());
  if (keyIndexKeys_ != keys || count < keyIndexCount_) {
    keyIndex_.clear();
    keyIndexCount_ = 0;
    keyIndexKeys_ = keys;
  }
  const std::vector<const TSector*> regKeys = KeySectors(reg, keyFields);
  for (size_t i = keyIndexCount_; i < count; ++i) {
    const TRecordBuffer rec = reg.VisibleRecord(static_cast<int>(i));
    keyIndex_.emplace(KeyText(rec, regKeys), std::make_pair(i, rec));
  }
  keyIndexCount_ = count;
  bool anyNew = false, anyOld = false;
  std::vector<std::pair<size_t, TRecordBuffer>> matched;
  for (const std::string& key : pendingKeyTexts_) {
    auto [from, to] = keyIndex_.equal_range(key);
    if (from == to) anyNew = true;
    for (auto it = from; it != to; ++it) {
      anyOld = true;
      matched.push_back(it->second);
      if (reg.UpdateStatusOf(it->second.second) == usUnmodified)
        reg.MarkRecordModified(it->second.second);
    }
  }
  std::sort(matched.begin(), matched.end());
  matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
  std::vector<TRecordBuffer> targets;
  targets.reserve(matched.size());
  for (const auto& m : matched) targets.push_back(m.second);
  if (anyOld)
    reg.GroupDataInto(targets, pending,
                      "keys=" + keys + ";insert=false;update=true;default=true;" + plus);
  if (anyNew)
    reg.GroupDataInto(
        targets, pending,
        "keys=" + keys + ";insert=true;update=false;default=true;$UpdateStatus=2;" + plus);
}

// ---- Operations of many documents in one merge ------------------------------------------------

// An operation that only adds rows merges them by the rule of its scheme, into totals by the
// operation's keys (ApplyImportOperation), which then wait in AddPendingTotals. The rule differs
// from one document to the next only by the document's values (the header's constants and its
// state): with those in columns of the rows instead of literals of the rule, the rows of many
// documents wait in one set and are merged once, by the keys and the operation's number, into
// exactly the totals the merges one by one would have made, in the same order. Nothing sees the
// waiting rows: they are merged before any other merge, before an event reaches anyone, when
// ImportBatchRows() of them wait, and when the import ends or fails. A merge that fails is done
// again one operation at a time, with the rule of each as it would have been, so that the failure
// is the first operation's that fails, with its message, and the totals of the operations before it
// are kept.

bool TLayer_Register::BatchImportOperation(
    const Ref<ILayer>& layer, bool documentLevel,
    const std::vector<std::pair<std::string, std::string>>& constants,
    const std::string& assignments, const std::string& day, int state, const std::string& keys) {
  TStaticSet& source = *layer->GetData();
  TImportBatch& b = batch_;
  // The rule and the source layout are those of the waiting rows for every document of a
  // scheme: they are compared, and the rule is made and the columns checked when they change.
  bool sameLayout = b.Rows && b.Keys == keys && b.Day == day && b.Assignments == assignments &&
                    b.Names.size() == constants.size() &&
                    b.SourceLayout.size() == static_cast<size_t>(source.FieldCount());
  // Every document of a scheme asks: the columns are compared where they lie together (the
  // layout's block, not each field object), their names by the copy they hold.
  const TRelation& layout = source.Relation();
  for (size_t i = 0; sameLayout && i < constants.size(); ++i)
    sameLayout = b.Names[i] == constants[i].first;
  for (size_t i = 0; sameLayout && i < b.SourceLayout.size(); ++i) {
    const TSector* column = layout.GetSector(static_cast<int>(i));
    sameLayout = column->DataType() == b.SourceLayout[i].second &&
                 &column->Name() == &b.SourceLayout[i].first.str();
  }
  if (!sameLayout) {
    TStaticSet& reg = *GetData();
    if (HasBatchColumn(source) || HasBatchColumn(reg)) return false;
    FlushImportBatch();
    b.Names.clear();
    b.Rule.clear();
    for (const auto& [name, value] : constants) {
      b.Rule += name + "=" + ValueColumn(b.Names.size()) + ";";
      b.Names.push_back(name);
    }
    b.Rule += assignments + "DocStateRef=" + kStateColumn + ";" + "REG_DATE=" + day + ";";
    b.Assignments = assignments;
    b.Day = day;
    b.Keys = keys;
    // Only the source columns a merge by this rule can read are copied: those the rule's text
    // names, and those the register has a column of (keys and sums, and the columns a merge
    // copies by name).
    const std::string named = Text::FoldCase(b.Rule + ";" + keys);
    b.SourceLayout.clear();
    b.SourceColumns.clear();
    b.Shaper.reset();
    b.Rows = MakeRef<TStaticSet>();
    for (int i = 0; i < source.FieldCount(); ++i) {
      const TField* field = source.Fields(i);
      const TSector* column = layout.GetSector(i);
      b.SourceLayout.emplace_back(TSharedText(column->Name()), column->DataType());
      if (named.find(Text::FoldCase(field->FieldName())) != std::string::npos ||
          reg.FindField(field->FieldName())) {
        b.SourceColumns.push_back(i);
        b.Rows->AddField(field->CloneDefinition());
      }
    }
    for (size_t i = 0; i < constants.size(); ++i)
      b.Rows->AddField(MakeRef<TLongStringField>(ValueColumn(i)));
    b.Rows->AddField(MakeRef<TIntegerField>(kStateColumn));
    b.Rows->AddField(MakeRef<TIntegerField>(kOperationColumn));
    b.Rows->Open();
    std::vector<const TSector*> columns;
    for (int i = 0; i < b.Rows->FieldCount(); ++i) columns.push_back(b.Rows->Fields(i)->Sector());
    if (TRowShaper::Fits(columns.size()))
      b.Shaper = std::make_unique<TRowShaper>(b.Rows->Relation(), std::move(columns));
    if (!b.Totals) {
      b.Totals = MakeRef<TStaticSet>();
      b.Totals->AssignFields(reg);
      b.Totals->AddField(MakeRef<TIntegerField>(kOperationColumn));
      b.Totals->Open();
    }
    PlanDirectTotals(SummedRule(b.Rule, *b.Rows) + ";_Register_Delta=0");
  }
  auto* object = dynamic_cast<TLayer*>(layer.get());
  if (b.Direct) return TakeDirectTotals(source, documentLevel, object, constants, state);
  TStaticSet& rows = *b.Rows;
  const size_t copied = b.SourceColumns.size();
  const size_t valueCount = constants.size();
  const TSector* stateColumn = rows.Fields(static_cast<int>(copied + valueCount))->Sector();
  const TSector* operationColumn = rows.Fields(static_cast<int>(copied + valueCount + 1))->Sector();
  const size_t begin = b.Records.size();
  const auto number = static_cast<int64_t>(b.Operations.size());
  // The columns of both sides found once for the document's rows.
  std::vector<std::pair<const TSector*, const TSector*>>& pairs = b.CopiedColumns;
  pairs.clear();
  for (size_t i = 0; i < copied; ++i)
    pairs.emplace_back(rows.Fields(static_cast<int>(i))->Sector(),
                       layout.GetSector(b.SourceColumns[i]));
  std::vector<const TSector*>& valueColumns = b.ValueColumns;
  valueColumns.clear();
  for (size_t i = 0; i < valueCount; ++i)
    valueColumns.push_back(rows.Fields(static_cast<int>(copied + i))->Sector());
  // A row is made whole at once where every copied column holds its value the same way on both
  // sides (texts, or numbers of one kind and width): the columns it gets are worked out from the
  // source row's nulls, and the row's values are laid out once instead of once a column.
  bool whole = b.Shaper != nullptr;
  for (size_t i = 0; whole && i < pairs.size(); ++i)
    whole = MovesAsItLies(*pairs[i].first, *pairs[i].second);
  // The value, state and operation columns are never null.
  uint64_t always = 0;
  for (size_t i = copied; whole && i < static_cast<size_t>(rows.FieldCount()); ++i)
    always |= uint64_t(1) << i;
  auto take = [&](TRecordBuffer from, TUpdateStatus status) {
    if (status == usDeleted) return;
    const TRecordBuffer row = rows.AppendRecordRaw();
    if (whole) {
      uint64_t present = always;
      for (size_t i = 0; i < pairs.size(); ++i)
        if (!pairs[i].second->BufIsNull(from)) present |= uint64_t(1) << i;
      uint8_t* const* slots = b.Shaper->Shape(row, present);
      for (size_t i = 0; i < pairs.size(); ++i)
        if (slots[i]) PutShaped(*b.Shaper, i, row, slots[i], *pairs[i].second, from);
      for (size_t i = 0; i < valueCount; ++i)
        b.Shaper->SetText(copied + i, row, constants[i].second);
    } else {
      for (const auto& [to, at] : pairs) to->CopyFrom(row, *at, from);
      for (size_t i = 0; i < valueCount; ++i)
        valueColumns[i]->SetBufString(row, constants[i].second);
    }
    stateColumn->SetBufInteger(row, state);
    operationColumn->SetBufInteger(row, number);
    b.Records.push_back(row);
  };
  TakeOperationRows(source, documentLevel, object, take);
  if (b.Records.size() > begin) b.Operations.push_back({begin, b.Records.size(), documentNumber_});
  // The waiting rows are merged every few thousand instead of all at the end: a large import
  // then works in memory already touched and cached. Any cut between operations gives the same
  // totals.
  if (b.Records.size() >= importBatchRows_) FlushImportBatch();
  return true;
}

void TLayer_Register::FlushImportBatch() {
  TImportBatch& b = batch_;
  if (b.Operations.empty()) return;
  const std::vector<TImportBatch::TOperation> operations = std::move(b.Operations);
  const std::vector<TRecordBuffer> records = std::move(b.Records);
  const std::vector<std::pair<uint64_t, std::string>> marked = std::move(b.Marked);
  b.Operations.clear();
  b.Records.clear();
  b.Marked.clear();
  TStaticSet& rows = *b.Rows;
  TStaticSet& totals = *b.Totals;
  struct TCleared {
    TStaticSet& rows;
    TStaticSet& totals;
    ~TCleared() {
      rows.Clear();
      totals.Clear();
    }
  } cleared{rows, totals};
  rows.EndAppendRaw();
  if (b.Direct) {
    // Summed already, an operation's keys in rows of their own (TakeDirectTotals).
    b.Direct->Rows = 0;
    totals.EndAppendRaw();
    AddPendingTotals(totals, b.Keys, b.Direct->OperationColumn);
    return;
  }
  totals.Clear();
  try {
    totals.GroupData(rows, "keys=" + b.Keys + "," + kOperationColumn +
                               ";insert=true;default=true;" + SummedRule(b.Rule, rows) +
                               ";_Register_Delta=0");
  } catch (...) {
    // Again one operation at a time: the first that fails reports, those before it are kept.
    TStaticSet& self = GetScratchSet(definition_->Alias() + "(Self)", *GetData());
    // An operation's values are those of its rows (the same in each of them).
    const size_t copied = b.SourceColumns.size();
    std::vector<std::pair<std::string, std::string>> constants;
    for (const std::string& name : b.Names) constants.emplace_back(name, std::string());
    const TSector& stateColumn =
        *rows.Fields(static_cast<int>(copied + constants.size()))->Sector();
    for (const TImportBatch::TOperation& operation : operations) {
      self.Clear();
      const TRecordBuffer first = records[operation.Begin];
      for (size_t i = 0; i < constants.size(); ++i) {
        const TSector& column = *rows.Fields(static_cast<int>(copied + i))->Sector();
        constants[i].second =
            column.BufIsNull(first) ? std::string() : std::string(column.GetBufText(first));
      }
      const std::string literalRule =
          LiteralRule(constants, b.Assignments, static_cast<int>(stateColumn.RawInt(first)), b.Day);
      try {
        self.GroupData(rows,
                       std::vector<TRecordBuffer>(records.begin() + operation.Begin,
                                                  records.begin() + operation.End),
                       "keys=" + b.Keys + ";insert=true;default=true;" +
                           SummedRule(literalRule, rows) + ";_Register_Delta=0");
      } catch (...) {
        for (const auto& [document, key] : marked)
          if (document >= operation.Document) importedDocuments_.erase(key);
        throw;
      }
      if (self.RecordCount() > 0) AddPendingTotals(self, b.Keys);
    }
    return;
  }
  AddPendingTotals(totals, b.Keys, totals.FieldByName(kOperationColumn)->Sector());
}

// ---- Plain operations summed without a merge ---------------------------------------------------

// Most schemes map register columns to columns of the document's rows, to the header's values
// and to numbers, and sum amounts. For such a rule the totals of an operation's rows are summed
// here, row by row into a few groups by the keys that differ from row to row, and written into
// the batch's totals as the merge by the rule would write them: the document's values converted
// by their columns as the merge converts them, the other columns copied from the first row of a
// key, the sums as numbers (nulls counting nothing). Anything else in the rule (expressions,
// aggregates other than a column's sum, conversions between kinds) leaves the batch to the merge.

void TLayer_Register::PlanDirectTotals(const std::string& rule) {
  TImportBatch& b = batch_;
  b.Direct.reset();
  if (rule.find_first_of("\"',[]<>!+*/:") != std::string::npos) return;
  TStaticSet& rows = *b.Rows;
  TStaticSet& totals = *b.Totals;
  // Rows laid out slot for slot like the totals are copied whole by the merge, by place.
  if (totals.Relation().SameSlots(rows.Relation())) return;
  const TField* operationColumn = totals.FindField(kOperationColumn);
  const int copied = static_cast<int>(b.SourceColumns.size());
  const int constantCount = static_cast<int>(b.Names.size());
  const int stateColumn = copied + constantCount;
  // Where an item of the rule takes its value from.
  enum TFrom { fromRow, fromSum, fromConstant, fromState, fromNumber };
  struct TItem {
    TField* Dest = nullptr;
    TFrom From = fromRow;
    int Place = 0;  // a column of the rows, or the constant's number
    double Number = 0;
  };
  std::vector<TItem> items;
  auto rowsColumn = [&](const std::string& name) {
    TField* field = rows.FindField(name);
    return field ? field->Sector()->Index() : -1;
  };
  for (const std::string& text : RuleItems(rule)) {
    const std::string item = Text::Trim(text);
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0) return;
    const std::string left = Text::Trim(item.substr(0, eq));
    const std::string right = Text::Trim(item.substr(eq + 1));
    if (right.find('=') != std::string::npos) return;
    for (const char* word : {"keys", "insert", "update", "default", "$UpdateStatus"})
      if (Text::SameText(left, word)) return;
    TItem it;
    it.Dest = totals.FindField(left);
    if (!it.Dest || it.Dest == operationColumn || right.empty()) return;
    if (right.size() > 5 && Text::SameText(right.substr(0, 4), "sum(") && right.back() == ')') {
      it.From = fromSum;
      it.Place = rowsColumn(Text::Trim(right.substr(4, right.size() - 5)));
      if (it.Place < 0 || it.Place >= copied) return;
    } else if (right.find_first_of("()") != std::string::npos) {
      return;
    } else if (RuleNumber(right, it.Number)) {
      it.From = fromNumber;
    } else {
      it.Place = rowsColumn(right);
      if (it.Place < 0) return;
      if (it.Place < copied) {
        it.From = fromRow;
      } else if (it.Place < stateColumn) {
        it.From = fromConstant;
        it.Place -= copied;
      } else if (it.Place == stateColumn) {
        it.From = fromState;
      } else {
        return;
      }
    }
    // A later item for a column replaces an earlier one, as in the merge.
    auto same =
        std::find_if(items.begin(), items.end(), [&](const TItem& x) { return x.Dest == it.Dest; });
    if (same != items.end())
      *same = it;
    else
      items.push_back(it);
  }
  // A column copied as it lies holds what the merge's conversion would write: the same kind
  // and type, a number kind that goes through a double unchanged or a text.
  auto sameColumn = [&](const TField* dest, int place, bool anyKind) {
    const TSector& to = *dest->Sector();
    const TSector& from = *rows.Fields(place)->Sector();
    if (to.Kind() != from.Kind() || dest->DataType() != rows.Fields(place)->DataType())
      return false;
    if (anyKind) return true;
    return IsTextKind(to.Kind()) ? to.DataSize() == from.DataSize()
                                 : to.Kind() == ckInteger || to.Kind() == ckDouble;
  };
  auto numberColumn = [&](int place) {
    const TField* field = rows.Fields(place);
    const TColumnKind kind = field->Sector()->Kind();
    return kind == ckDouble ||
           (kind == ckInteger && field->DataType() != ftCurrency && field->DataType() != ftBCD);
  };
  TImportBatch::TDirect d;
  d.Template = MakeRef<TStaticSet>();
  d.Template->AssignFields(*GetData());
  for (int i = 0; i < constantCount; ++i)
    d.Template->AddField(MakeRef<TLongStringField>(ValueColumn(static_cast<size_t>(i))));
  d.Template->Open();
  for (int i = 0; i < constantCount; ++i)
    d.ConstantColumns.push_back(d.Template->FieldByName(ValueColumn(i))->Sector());
  std::vector<const TField*> named;
  // Whether every copy moves its value as it lies: the rows of the totals are then shaped at once.
  bool whole = true;
  auto addRowColumn = [&](const TField* dest, int place) {
    d.RowColumns.emplace_back(dest->Sector(), b.SourceColumns[place]);
    whole = whole && MovesAsItLies(*dest->Sector(), *rows.Fields(place)->Sector());
  };
  for (const TItem& it : items) {
    named.push_back(it.Dest);
    switch (it.From) {
      case fromRow:
        if (!sameColumn(it.Dest, it.Place, false)) return;
        addRowColumn(it.Dest, it.Place);
        break;
      case fromSum:
        if (it.Dest->Sector()->Kind() != ckDouble || !numberColumn(it.Place)) return;
        d.Sums.emplace_back(it.Dest->Sector(), b.SourceColumns[it.Place]);
        break;
      default: {
        const TSector* column = d.Template->FieldByName(it.Dest->FieldName())->Sector();
        d.DocumentValues.push_back(
            {column, it.From == fromConstant ? it.Place : -1, it.From == fromState, it.Number});
        d.DocumentColumns.emplace_back(it.Dest->Sector(), column);
        whole = whole && MovesAsItLies(*it.Dest->Sector(), *column);
      }
    }
  }
  // The keys: an item's value, or the source column of the key's name.
  for (const std::string& name : Text::DelimitedTextSplit(b.Keys, ',')) {
    const std::string key = Text::Trim(name);
    if (key.empty()) continue;
    TField* dest = totals.FindField(key);
    if (!dest) return;
    auto item =
        std::find_if(items.begin(), items.end(), [&](const TItem& x) { return x.Dest == dest; });
    int place = -1;
    if (item == items.end()) {
      place = rowsColumn(key);
      if (place < 0 || place >= copied || !sameColumn(dest, place, false)) return;
      addRowColumn(dest, place);
      named.push_back(dest);
    } else if (item->From == fromRow) {
      place = item->Place;
    } else if (item->From == fromSum) {
      return;
    }
    if (place >= 0) {
      const TColumnKind kind = dest->Sector()->Kind();
      if (kind != ckInteger && !IsTextKind(kind)) return;
      d.RowKeys.push_back(b.SourceColumns[place]);
    }
  }
  // The columns nothing names take the same-named source column, as the merge's defaults.
  d.OperationColumn = operationColumn->Sector();
  for (int i = 0; i < totals.FieldCount(); ++i) {
    TField* dest = totals.Fields(i);
    if (dest->Sector() == d.OperationColumn ||
        std::find(named.begin(), named.end(), dest) != named.end())
      continue;
    const int place = rowsColumn(dest->FieldName());
    if (place < 0) continue;
    if (place >= copied || !sameColumn(dest, place, true)) return;
    addRowColumn(dest, place);
  }
  d.Template->AppendRecordRaw();
  d.Template->EndAppendRaw();
  std::vector<const TSector*> columns;
  for (const auto& column : d.DocumentColumns) columns.push_back(column.first);
  for (const auto& column : d.RowColumns) columns.push_back(column.first);
  for (const auto& sum : d.Sums) columns.push_back(sum.first);
  columns.push_back(d.OperationColumn);
  if (whole && TRowShaper::Fits(columns.size()))
    d.Shaper = std::make_unique<TRowShaper>(totals.Relation(), std::move(columns));
  b.Direct = std::move(d);
}

bool TLayer_Register::TakeDirectTotals(
    TStaticSet& source, bool documentLevel, TLayer* object,
    const std::vector<std::pair<std::string, std::string>>& constants, int state) {
  TImportBatch& b = batch_;
  TImportBatch::TDirect& d = *b.Direct;
  // The document's values as the merge writes them: a constant as the text its column holds,
  // the state and the rule's numbers as numbers. A value its column refuses leaves the
  // operation to the merge, which reports it.
  const TRecordBuffer document = d.Template->VisibleRecord(0);
  try {
    for (size_t i = 0; i < constants.size(); ++i)
      d.ConstantColumns[i]->SetBufString(document, constants[i].second);
    for (const TImportBatch::TDirect::TDocumentValue& value : d.DocumentValues) {
      if (value.Constant < 0) {
        value.Column->SetBufFloat(document, value.State ? state : value.Number);
        continue;
      }
      const TSector& text = *d.ConstantColumns[static_cast<size_t>(value.Constant)];
      if (text.BufIsNull(document)) {
        value.Column->BufClear(document);
      } else {
        // Copied out first: a write into the row may move the text's slot.
        const std::string copy(text.GetBufText(document));
        value.Column->SetBufString(document, copy);
      }
    }
  } catch (const std::exception&) {
    return false;
  }
  // The source's columns, from the layout's block (not through each field object).
  const TRelation& layout = source.Relation();
  d.KeySectors.clear();
  for (int place : d.RowKeys) d.KeySectors.push_back(layout.GetSector(place));
  d.RowSectors.clear();
  for (const auto& column : d.RowColumns) d.RowSectors.push_back(layout.GetSector(column.second));
  d.SumSectors.clear();
  for (const auto& sum : d.Sums) d.SumSectors.push_back(layout.GetSector(sum.second));
  const size_t sumCount = d.Sums.size();
  d.GroupKeys.clear();
  d.GroupFirst.clear();
  d.GroupSums.clear();
  d.GroupIndex.clear();
  // Few keys an operation: they are looked for one by one until there are more.
  constexpr size_t kListedGroups = 16;
  auto take = [&](TRecordBuffer row, TUpdateStatus status) {
    if (status == usDeleted) return;
    const std::string key = KeyText(row, d.KeySectors);
    const size_t count = d.GroupKeys.size();
    size_t group = count;
    if (count <= kListedGroups) {
      group = static_cast<size_t>(std::find(d.GroupKeys.begin(), d.GroupKeys.end(), key) -
                                  d.GroupKeys.begin());
    } else if (auto found = d.GroupIndex.find(key); found != d.GroupIndex.end()) {
      group = found->second;
    }
    if (group == count) {
      d.GroupKeys.push_back(key);
      d.GroupFirst.push_back(row);
      d.GroupSums.resize(d.GroupSums.size() + sumCount, 0.0);
      if (d.GroupKeys.size() > kListedGroups) {
        if (d.GroupIndex.empty())
          for (size_t g = 0; g < d.GroupKeys.size(); ++g) d.GroupIndex.emplace(d.GroupKeys[g], g);
        else
          d.GroupIndex.emplace(key, group);
      }
    }
    double* sums = d.GroupSums.data() + group * sumCount;
    for (size_t i = 0; i < sumCount; ++i)
      if (!d.SumSectors[i]->BufIsNull(row)) sums[i] += Parsers::NumericValue(d.SumSectors[i], row);
  };
  TakeOperationRows(source, documentLevel, object, take);
  if (d.GroupKeys.empty()) return true;
  TStaticSet& totals = *b.Totals;
  const auto number = static_cast<int64_t>(b.Operations.size());
  const size_t documentCount = d.DocumentColumns.size(), rowCount = d.RowColumns.size();
  // Sums and the operation's number are never null.
  uint64_t always = 0;
  for (size_t i = documentCount + rowCount; i <= documentCount + rowCount + sumCount; ++i)
    always |= uint64_t(1) << i;
  for (size_t g = 0; g < d.GroupKeys.size(); ++g) {
    const TRecordBuffer row = totals.AppendRecordRaw();
    const TRecordBuffer first = d.GroupFirst[g];
    // Chosen column i of the row: the document's values, then those of the key's first row.
    auto from = [&](size_t i) -> std::pair<const TSector*, TRecordBuffer> {
      if (i < documentCount) return {d.DocumentColumns[i].second, document};
      return {d.RowSectors[i - documentCount], first};
    };
    auto to = [&](size_t i) {
      return i < documentCount ? d.DocumentColumns[i].first : d.RowColumns[i - documentCount].first;
    };
    if (d.Shaper) {
      uint64_t present = always;
      for (size_t i = 0; i < documentCount + rowCount; ++i)
        if (const auto [at, record] = from(i); !at->BufIsNull(record)) present |= uint64_t(1) << i;
      uint8_t* const* slots = d.Shaper->Shape(row, present);
      for (size_t i = 0; i < documentCount + rowCount; ++i)
        if (slots[i]) {
          const auto [at, record] = from(i);
          PutShaped(*d.Shaper, i, row, slots[i], *at, record);
        }
      for (size_t i = 0; i < sumCount; ++i)
        d.Shaper->SetNumber(documentCount + rowCount + i, row, d.GroupSums[g * sumCount + i]);
    } else {
      // A new row's columns are null: only values are copied into it.
      for (size_t i = 0; i < documentCount + rowCount; ++i)
        if (const auto [at, record] = from(i); !at->BufIsNull(record))
          to(i)->CopyFrom(row, *at, record);
      for (size_t i = 0; i < sumCount; ++i)
        d.Sums[i].first->SetBufFloat(row, d.GroupSums[g * sumCount + i]);
    }
    d.OperationColumn->SetBufInteger(row, number);
  }
  b.Operations.push_back({0, 0, documentNumber_});
  d.Rows += d.GroupKeys.size();
  if (d.Rows >= importBatchRows_) FlushImportBatch();
  return true;
}

bool TLayer_Register::ImportEventHeard(TImportEvent event) {
  const std::string& eventName = kImportEventNames[event];
  Ref<IControllerDelegate> delegate = SlotDelegate(eventName, importEvents_, event);
  return delegate && !EventDisabled(eventName) && Heard(*delegate);
}

std::vector<std::string> TLayer_Register::HoldImportedDetails(TLayer& header,
                                                              const Ref<IList>& groups) {
  std::vector<std::string> held;
  for (TImportEvent event : {ieBeforeSource, ieAfterSource, ieBeforeOperation, ieAfterOperation})
    if (ImportEventHeard(event)) return held;
  for (int g = 0; g < groups->Size(); ++g) {
    Ref<ILayerRegisterImportDetail> group = Supports<ILayerRegisterImportDetail>(groups->Get(g));
    const std::string name = group ? Text::Trim(group->Name()) : std::string();
    if (name.empty() || name.find('.') != std::string::npos) continue;
    bool macros = false;
    Ref<IList> operations = group->Operations();
    for (int i = 0; i < operations->Size() && !macros; ++i) {
      Ref<ILayerRegisterImportOperations> operation =
          Supports<ILayerRegisterImportOperations>(operations->Get(i));
      macros = (operation->Mapping() + operation->Filter()).find('<') != std::string::npos;
    }
    if (macros) continue;
    // Rows the caller had the header hold already stay held after the import.
    if (header.HoldsDetails(name)) {
      heldGroups_.push_back(group.get());
    } else if (header.HoldDetails(name)) {
      heldGroups_.push_back(group.get());
      held.push_back(name);
    }
  }
  return held;
}

template <typename MakeParams>
Ref<IParamValues> TLayer_Register::FireImportEvent(TImportEvent event,
                                                   const MakeParams& makeParams) {
  // As FireEvent; the parameters are made only for a firing that reaches someone. The event's
  // delegate is found through its slot.
  if (!ImportEventHeard(event)) return nullptr;
  Ref<IControllerDelegate> delegate = SlotDelegate(kImportEventNames[event], importEvents_, event);
  // What fails in the operations waiting for one merge fails before anything else is heard.
  FlushImportBatch();
  if (delegate->Get_ListenerCount() > 0) FlushPendingTotals();
  Ref<IParamValues> params = makeParams();
  // Listeners may finalize the register; the firing holds it until the run ends.
  Ref<IConnectionPoints> self(this);
  delegate->Perform(params);
  return params;
}

// ---- The document walk ------------------------------------------------------------------------

int TLayer_Register::StateCode(const std::string& name) {
  // Every document asks with the few names of its states as they are spelt: the spelling is kept
  // beside the folded name (a key of either kind answers for the folded name), so that a name is
  // folded once per import instead of twice per document.
  if (auto spelt = stateCodes_.find(name); spelt != stateCodes_.end()) return spelt->second;
  auto [at, added] = stateCodes_.try_emplace(Text::FoldCase(name), 0);
  if (added) at->second = definition_->StateCodeByName(name);
  const int code = at->second;
  stateCodes_.emplace(name, code);
  return code;
}

std::string TLayer_Register::StateName(int code) {
  auto [at, added] = stateCodeNames_.try_emplace(code);
  if (added) at->second = definition_->StateNameByCode(code);
  return at->second;
}

const std::string& TLayer_Register::GetDocumentStateName(int code) {
  if (auto it = stateNames_.find(code); it != stateNames_.end()) return it->second;
  Ref<ILayer> states = Ulayerregister::RunningManager().CreateLayer(
      Variant(std::string("Платформа.Состояния.СостоянияДокументов")), 1);
  std::string name;
  if (auto* layer = dynamic_cast<TLayer*>(states.get())) {
    Ref<IVariables> vars = CoVariables::Create();
    vars->SetValue("$Layer.ИД", Variant(code));
    layer->Open(Ref<IInterface>(vars), false);
    TStaticSet& rows = *layer->GetData();
    rows.First();
    if (!rows.Eof())
      if (TField* f = rows.FindField("Название"); f && !f->IsNull()) name = f->AsString();
  }
  return stateNames_[code] = std::move(name);
}

int TLayer_Register::SchemeStateCode(const Ref<IStringKeyMap>& map, const std::string& name) {
  auto [at, added] = schemeStateCodes_.try_emplace(name, 0);
  if (added && StateMapped(map, name)) {
    Ref<IStringValue> text = Supports<IStringValue>(map->Get(name));
    const std::string code = text ? Text::Trim(text->GetValue()) : std::string();
    at->second = code.empty() ? 0 : static_cast<int>(Text::StrToInt(code));
  }
  return at->second;
}

TLayer_Register::TDocumentOperation TLayer_Register::ComputeDocumentOperation(
    const Ref<ILayer>& layer, int importType, const Ref<ILayerRegisterImportDef>& scheme,
    const std::string& schemeAlias) {
  TStaticSet& data = *layer->GetData();
  TDocumentOperation op;
  op.Date = TodayText();
  TField* stateField = data.FindField("DocStateRef");
  const int newState = stateField && !stateField->IsNull() ? stateField->AsInteger() : 0;
  int oldState = newState;
  if (TRecordBuffer old = data.OldBuffer(); old && stateField) {
    const Variant v = stateField->Sector()->GetBufVariant(old);
    oldState = v.IsClear() ? 0 : v.AsInteger();
  }
  Ref<IStringKeyMap> map = scheme->StateMap();
  std::string newName, oldName;
  if (map->Size() > 0) {
    newName = GetDocumentStateName(newState);
    oldName = GetDocumentStateName(oldState);
  }
  const Ref<IParamValues> params = FireImportEvent(ieStateName, [&] {
    return TParamValues::Create({{"Регистр", Ref<IInterface>(static_cast<ILayerRegister*>(this))},
                                 {"Слой", Ref<IInterface>(layer)},
                                 {"СхемаИмпорта", Variant(schemeAlias)},
                                 {"ИмяСтарое", Variant(oldName)},
                                 {"Имя", Variant(newName)}});
  });
  TakeAnswer(params, "ИмяСтарое", oldName);
  TakeAnswer(params, "Имя", newName);
  if (oldState == newState && oldName.empty()) oldName = newName;

  int newCode = 0, oldCode = 0;
  if (map->Size() == 0) {
    newCode = oldCode = 1;
  } else {
    newCode = SchemeStateCode(map, newName);
    oldCode = SchemeStateCode(map, oldName);
  }
  int code = importType;
  const TUpdateStatus status = data.UpdateStatus();
  if (newCode == 0 && oldCode == 0) {
    code = 0;
  } else if (status == usDeleted) {
    newCode = oldCode;
    code = oldCode != 0 ? 5 : 0;
    if (importType == 2) code = 0;
  } else if (status == usInserted) {
    oldCode = newCode;
    code = newCode != 0 ? 2 : 0;
    if (importType == 5) code = 0;
  } else {
    if (oldCode != newCode) {
      if (oldCode != 0 && newCode == 0)
        code = 5;
      else if (oldCode == 0 && newCode != 0)
        code = 2;
      else
        code = 3;
    }
    if (code != 0 && importType == 2 && newCode == 0) code = 0;
    if (code != 0 && importType == 5 && oldCode == 0) code = 0;
  }
  if (rebuilding_ && code != 0) {
    // A rebuild adds what the documents hold now to zeroed totals: a document moved between two
    // mapped states since it was saved brings its new values only, its old ones are in no total.
    code = 2;
    oldCode = newCode;
  }
  op.Code = code;
  op.OldName = StateName(oldCode);
  op.NewName = StateName(newCode);
  return op;
}

void TLayer_Register::ImportSourceLevel(const Ref<ILayer>& layer, const std::string& path,
                                        int oldCode, int& newCode,
                                        std::vector<std::pair<std::string, std::string>> constants,
                                        const std::string& mapping, std::string date, int code,
                                        const Ref<ILayerRegisterImportDetail>& group) {
  const Ref<IInterface> me(static_cast<ILayerRegister*>(this));
  TStaticSet& data = *layer->GetData();
  if (!path.empty()) {
    const size_t dot = path.find('.');
    const std::string head = path.substr(0, dot);
    const std::string tail = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    Ref<ILayer> detail;
    auto* object = dynamic_cast<TLayer*>(layer.get());
    if (code == 1) {
      const std::string id = CurrentID(data);
      if (object && !id.empty()) detail = object->FindCachedDetail(Text::StrToInt(id), head);
    } else if (data.ActiveBuffer()) {
      if (object &&
          std::find(heldGroups_.begin(), heldGroups_.end(), group.get()) != heldGroups_.end())
        detail = object->HeldDetail(head);
      if (!detail) detail = layer->GetDetail(head, TDetailAccess::OwnObject);
    }
    if (!detail) return;
    TStaticSet& rows = *detail->GetData();
    const TRecordHandle at = rows.GetBookmark();
    std::string outer = mapping;
    if (tail.empty()) {
      const Ref<IParamValues> params = FireImportEvent(ieBeforeSource, [&] {
        return TParamValues::Create({{"Слой", Ref<IInterface>(detail)},
                                     {"Регистр", me},
                                     {"Детализация", Variant(group->Name())},
                                     {"ТребуетсяИмпорт", code},
                                     {"УчетнаяДата", Variant(date)},
                                     {"Маппинг", Variant(outer)}});
      });
      TakeAnswer(params, "ТребуетсяИмпорт", code);
      if (AnsweredTrue(params, "ИмпортВыполнен") || code == 0) return;
      TakeAnswer(params, "УчетнаяДата", date);
      TakeAnswer(params, "Маппинг", outer);
      if (params && params->Exists("ИмяСостояния"))
        newCode = StateCode(params->Get_AsString("ИмяСостояния"));
    }
    if (!outer.empty()) {
      std::string rest;
      Ulayerregister::ResolveMappingConstants(outer, data, constants, rest);
      outer = rest;
    }
    if (!tail.empty()) {
      for (rows.First(); !rows.Eof(); rows.Next())
        ImportSourceLevel(detail, tail, oldCode, newCode, constants, outer, date, code, group);
    } else {
      ImportSourceLevel(detail, "", oldCode, newCode, constants, outer, date, code, group);
      FireImportEvent(ieAfterSource, [&] {
        return TParamValues::Create({{"Слой", Ref<IInterface>(detail)},
                                     {"Регистр", me},
                                     {"Детализация", Variant(group->Name())}});
      });
    }
    // The detail's cursor goes back only when it moved (rows read where they lie leave it).
    if (at && rows.GetBookmark() != at && rows.BookmarkValid(at)) rows.GotoBookmark(at);
    return;
  }

  const bool documentLevel = Text::Trim(group->Name()).empty();
  const TRecordHandle remembered = data.GetBookmark();
  auto back = [&] {
    if (data.Filtered()) data.SetFiltered(false);
    if (remembered && data.GetBookmark() != remembered && data.BookmarkValid(remembered))
      data.GotoBookmark(remembered);
  };
  Ref<IList> operations = group->Operations();
  for (int i = 0; i < operations->Size(); ++i) {
    Ref<ILayerRegisterImportOperations> operation =
        Supports<ILayerRegisterImportOperations>(operations->Get(i));
    const Ref<IParamValues> params = FireImportEvent(ieBeforeOperation, [&] {
      return TParamValues::Create({{"Слой", Ref<IInterface>(layer)},
                                   {"Регистр", me},
                                   {"ТипИмпорта", code},
                                   {"Детализация", Variant(group->Name())},
                                   {"Операция", operation->Number()},
                                   {"Фильтр", Variant(operation->Filter())},
                                   {"УчетнаяДата", Variant(date)},
                                   {"Маппинг", Variant(operation->Mapping())},
                                   {"Ключи", Variant(operation->Keys())}});
    });
    back();
    std::string opDate = date, opMapping = operation->Mapping(), opKeys = operation->Keys(),
                opFilter = operation->Filter();
    TakeAnswer(params, "УчетнаяДата", opDate);
    TakeAnswer(params, "Маппинг", opMapping);
    TakeAnswer(params, "Ключи", opKeys);
    TakeAnswer(params, "Фильтр", opFilter);
    if (params && params->Exists("ИмяСостояния"))
      newCode = StateCode(params->Get_AsString("ИмяСостояния"));
    if (!Text::Trim(opFilter).empty()) {
      data.SetFilter(Substituted(layer, opFilter));
      data.SetFiltered(true);
    }
    const bool skip =
        documentLevel ? data.GetBookmark() != remembered || data.IsEmpty() : data.IsEmpty();
    if (!skip) {
      const std::string expanded = ExpandRegisterKeys(opKeys);
      const std::string keys = Text::Trim(expanded).empty()
                                   ? std::string("*")
                                   : expanded + ",DocStateRef,BudgetRef,_Register_Delta,REG_DATE";
      const std::string day = DateNumber(opDate);
      std::string assignments = CommasToSemicolons(Substituted(layer, opMapping)) + ";";
      if (!mapping.empty()) assignments = CommasToSemicolons(mapping) + ";" + assignments;
      // An operation that only adds rows (a document added or imported again) into keyed
      // totals waits with those of other documents for one merge, when it can.
      const bool batched =
          code == 2 && keys != "*" &&
          BatchImportOperation(layer, documentLevel, constants, assignments, day, newCode, keys);
      if (!batched) {
        ApplyImportOperation(layer, documentLevel, code,
                             LiteralRule(constants, assignments, oldCode, day),
                             LiteralRule(constants, assignments, newCode, day), keys);
      }
    }
    FireImportEvent(ieAfterOperation, [&] {
      return TParamValues::Create({{"Слой", Ref<IInterface>(layer)},
                                   {"Регистр", me},
                                   {"Детализация", Variant(group->Name())},
                                   {"Операция", operation->Number()}});
    });
    back();
  }
}

// ---- ImportData -------------------------------------------------------------------------------

bool TLayer_Register::ImportData(const Ref<ILayer>& layer, int importType) {
  if (importType == 7) {
    flags_ |= rfClearOnSave;
    return true;
  }
  if (!layer) throw EBaseException("TLayer_Register.ImportData: не задан слой-источник");
  const Ref<IInterface> me(static_cast<ILayerRegister*>(this));
  TStaticSet& source = *layer->GetData();
  const std::string sourceAlias = AliasOf(layer);

  bool headerDone = false;
  for (Ref<ILayer> caption = layer->GetCaptionLayer(); caption && !headerDone;
       caption = caption->GetCaptionLayer()) {
    const std::string alias = AliasOf(caption);
    if (importedDocuments_.count(Text::FoldCase(alias) + "," + CurrentID(*caption->GetData())))
      headerDone = true;
    Ref<IList> schemes = definition_->ImportSchemes(alias);
    for (int i = 0; i < schemes->Size() && !headerDone; ++i)
      if (Text::SameText(Supports<ILayerRegisterImportDef>(schemes->Get(i))->LayerAlias(), alias))
        headerDone = true;
  }
  const Ref<IParamValues> start = FireImportEvent(ieStart, [&] {
    return TParamValues::Create({{"Слой", Ref<IInterface>(layer)},
                                 {"Регистр", me},
                                 {"ТипИмпорта", importType},
                                 {"ЗаголовокОбработан", headerDone},
                                 {"АлиасСхемы", Variant(sourceAlias)}});
  });
  if (AnsweredTrue(start, "ИмпортВыполнен") ||
      (start ? AnsweredTrue(start, "ЗаголовокОбработан") : headerDone))
    return false;
  std::string schemeAlias = sourceAlias;
  TakeAnswer(start, "АлиасСхемы", schemeAlias);

  struct TScratchRelease {
    TLayer_Register& reg;
    ~TScratchRelease() {
      // An import that fails leaves the register as a merge per document would have: with the
      // totals of the documents before the failure. (A failure of this merge itself leaves
      // the first one to be reported.)
      try {
        reg.FlushPendingTotals();
      } catch (...) {
      }
      reg.FreeScratchSets();
    }
  } release{*this};

  int type = importType;
  if (type == 6) {
    if (!(flags_ & rfReversalDone)) {
      ReverseCurrentTotals();
      FlushPendingTotals();
      flags_ |= rfReversalDone;
    }
    type = 2;
  }
  if (type == 4) {
    GetData()->Clear();
    Ref<IVariables> params = NewBudgetParams();
    params->AddAll(contextParams_);
    GetCurrentData(params, 4);
    flags_ &= uint8_t(~rfOpenedGrouped);
    ZeroSums();
    if (Text::SameText(sourceAlias, definition_->Alias())) {
      const std::string date = "REG_DATE=" + DateNumber(TodayText()) + ";";
      ApplyImportOperation(layer, false, 2, date, date,
                           definition_->DimensionFields("", false) + ",DocStateRef,BudgetRef");
      FlushPendingTotals();
    } else {
      struct TRebuilding {
        bool& flag;
        ~TRebuilding() { flag = false; }
      } rebuilding{rebuilding_};
      rebuilding_ = true;
      ImportData(layer, 2);
    }
    // Keys the source no longer brings keep their zeroed totals as changes; untouched rows go.
    TStaticSet& data = *GetData();
    const uint8_t types = data.GetUpdateRecordTypes();
    data.SetUpdateRecordTypes(rtUnmodified);
    data.Clear();
    data.SetUpdateRecordTypes(types);
    ConvertToDeltas();
    const bool pending = UpdatesPending();
    FireImportEvent(ieEnd, [&] {
      return TParamValues::Create(
          {{"Слой", Ref<IInterface>(layer)}, {"Регистр", me}, {"ТипИмпорта", importType}});
    });
    return pending;
  }

  if (!layer->UpdatesPending() && type == 1) return false;
  Ref<IList> schemes = definition_->ImportSchemes(schemeAlias);
  if (schemes->Size() == 0)
    throw EBaseException("Учётный регистр: нет схемы импорта, соответствующей данному слою");
  if (schemes->Size() > 1)
    throw EBaseException("Учётный регистр: Более одной схемы импорта соответствует данному слою");
  Ref<ILayerRegisterImportDef> scheme = Supports<ILayerRegisterImportDef>(schemes->Get(0));
  Ref<IList> groups = scheme->Details();
  const std::string schemeMapping = scheme->Mapping();
  auto* object = dynamic_cast<TLayer*>(layer.get());
  // What the imported documents are known by: the layer's alias, folded once for all of them.
  const std::string importedPrefix = Text::FoldCase(sourceAlias) + ",";

  // The details the documents' operations only read come for every document at once.
  struct THeldRelease {
    TLayer_Register& reg;
    TLayer* header;
    std::vector<std::string> names;
    ~THeldRelease() {
      reg.heldGroups_.clear();
      for (const std::string& name : names) header->DropHeldDetails(name);
    }
  } heldRelease{*this, object, {}};
  if (object && type != 1) heldRelease.names = HoldImportedDetails(*object, groups);

  source.BeginUpdate();
  struct TEndUpdate {
    TStaticSet& set;
    ~TEndUpdate() { set.EndUpdate(); }
  } endUpdate{source};
  source.SetFiltered(false);
  try {
    for (source.First(); !source.Eof(); source.Next()) {
      ++documentNumber_;
      // Imports of every document do not ask whether its details changed.
      const bool every = type == 5 || type == 2 || type == 3;
      if (!every && source.UpdateStatus() == usUnmodified &&
          !(object && object->DetailHasChanges("*", -1)))
        continue;
      TDocumentOperation op = ComputeDocumentOperation(layer, type, scheme, schemeAlias);
      const Ref<IParamValues> params = FireImportEvent(ieDocumentStart, [&] {
        return TParamValues::Create({{"Слой", Ref<IInterface>(layer)},
                                     {"Регистр", me},
                                     {"ТребуетсяИмпорт", op.Code},
                                     {"ИмяСостояния", Variant(op.NewName)},
                                     {"ИмяСостоянияПредыдущее", Variant(op.OldName)},
                                     {"УчетнаяДата", Variant(op.Date)},
                                     {"Маппинг", Variant(schemeMapping)}});
      });
      int code = op.Code;
      TakeAnswer(params, "ТребуетсяИмпорт", code);
      if (AnsweredTrue(params, "ИмпортВыполнен") || code == 0) continue;
      std::string newName = std::move(op.NewName), oldName = std::move(op.OldName),
                  date = std::move(op.Date), mapping = schemeMapping;
      TakeAnswer(params, "ИмяСостояния", newName);
      TakeAnswer(params, "ИмяСостоянияПредыдущее", oldName);
      TakeAnswer(params, "УчетнаяДата", date);
      TakeAnswer(params, "Маппинг", mapping);
      mapping = Substituted(layer, mapping);
      int newCode = newName.empty() ? 0 : StateCode(newName);
      const int oldCode = oldName.empty() ? 0 : StateCode(oldName);
      if (groups->Size() == 0)
        throw EBaseException("Учётный регистр: Не задано операций для импорта данных по слою " +
                             sourceAlias);
      for (int g = 0; g < groups->Size(); ++g) {
        Ref<ILayerRegisterImportDetail> group =
            Supports<ILayerRegisterImportDetail>(groups->Get(g));
        ImportSourceLevel(layer, group->Name(), oldCode, newCode, {}, mapping, date, code, group);
      }
      const std::string imported = importedPrefix + CurrentID(source);
      if (importedDocuments_.insert(imported).second && !batch_.Operations.empty())
        batch_.Marked.emplace_back(documentNumber_, imported);
      FireImportEvent(ieDocumentEnd, [&] {
        return TParamValues::Create({{"Слой", Ref<IInterface>(layer)},
                                     {"Регистр", me},
                                     {"ТипИмпорта", code},
                                     {"ИмяСостояния", Variant(newName)}});
      });
    }
  } catch (...) {
    // A document's operations still waiting for their merge came before the failure: theirs
    // is the one to report when they fail too.
    FlushImportBatch();
    throw;
  }
  FlushPendingTotals();
  const bool pending = UpdatesPending();
  FireImportEvent(ieEnd, [&] {
    return TParamValues::Create({{"Слой", Ref<IInterface>(layer)},
                                 {"Регистр", me},
                                 {"ТипИмпорта", importType == 6 ? 2 : importType}});
  });
  return pending;
}
