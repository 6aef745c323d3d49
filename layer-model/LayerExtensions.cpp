/*
 * Changes a loaded data set in memory by the records of an extension layer: matching rows get new
 * field values or are deleted, and missing rows may be added. LoadLayerExtensions drives the pass:
 * it reads the extension layer through the target's query manager, completes its records by
 * look-ups, applies them one after another in priority order, runs the registry's formulas and
 * commits the result with the manager detached. Kind 0 extends layer descriptions, kind 1 field
 * descriptions and kind -1 the data of a system layer named in the registry. The registry is
 * cached for the whole process until DropSystemDataExtensions empties it. Errors in a field map,
 * in a formula or while applying a record are reported, not thrown.
 */
#include "layer-model/LayerExtensions.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "layer-model/DescriptionSeams.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/DataText.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SqlScript.h"

namespace Ulayerextensions {

namespace {

// This field and the priority field must exist in an extension layer, or LoadLayerExtensions
// refuses it. The two fields for adding and deleting are optional: without them a record may add a
// row and deletes none.
constexpr const char* kDisabled = "Extensions_Отключено";
constexpr const char* kPriority = "Extensions_Приоритет";
constexpr const char* kAllowAdding = "Extensions_ДобавлениеЗаписи";
constexpr const char* kDeleting = "Extensions_УдалениеЗаписи";
// A null in an extension record means "leave the target's value", so emptying a target field needs
// this explicit text.
constexpr const char* kNullMark = "<!--NULL-->";

// One field of an extension layer.
struct TExtensionField {
  // Gives the column alias in the SQL: the field with ID 12 is read back as "Field12".
  int ID = 0;
  std::string FieldName;
  // One column or a comma-separated list whose values are joined into one text.
  std::string DBName;
  // Roles 1 and 2 are read from DBName; fields of other roles are selected as null and can get a
  // value only from the dereferences.
  int FieldRole = 0;
  // Nonzero makes the field a key of the derived key list, as role 1 does.
  int ValidateValues = 0;
};

// One extension record: its ID and its values by folded field name.
struct TExtensionRecord {
  Variant ID;
  std::map<std::string, Variant> Values;
  // Answers a shared null for an unknown name, so a missing field and a null value look alike
  // here; Has tells them apart.
  const Variant& Get(const std::string& name) const {
    static const Variant null = Variant::Null();
    auto it = Values.find(Datatext::Upper(name));
    return it == Values.end() ? null : it->second;
  }
  bool Has(const std::string& name) const { return Values.count(Datatext::Upper(name)) != 0; }
  void Set(const std::string& name, const Variant& value) { Values[Datatext::Upper(name)] = value; }
};

bool IsNullish(const Variant& v) {
  return v.IsNull() || v.IsEmpty();
}

bool IsNullMark(const Variant& v) {
  return v.IsString() && v.AsString() == kNullMark;
}

// Null counts as 0, which makes an empty flag "off" and an empty priority the same as priority 0.
int ToInt(const Variant& v) {
  return IsNullish(v) ? 0 : static_cast<int>(v.AsInt64());
}

// "a, b" → checked identifiers; a column list from metadata never reaches SQL unchecked.
std::vector<std::string> Columns(const std::string& dbName) {
  // The loop also runs when start equals the length, so "a," gives "a" and an empty name, and an
  // empty text gives one empty name. These go through CheckIdentifier too, whose refusal can only
  // come as an exception because no result is looked at.
  std::vector<std::string> columns;
  size_t start = 0;
  while (start <= dbName.size()) {
    size_t comma = dbName.find(',', start);
    if (comma == std::string::npos) comma = dbName.size();
    std::string column = Text::Trim(std::string_view(dbName).substr(start, comma - start));
    start = comma + 1;
    Usqlscript::CheckIdentifier(column);
    columns.push_back(column);
  }
  return columns;
}

// The fields of an extension layer; the alias goes to the server as a bound value.
std::vector<TExtensionField> ExtensionFields(TQueryManager& qm, const std::string& alias,
                                             int& layerID, bool activeOnly) {
  TSqlParams p;
  p.SetParam("pAlias", alias);
  // Extension layers of descriptions are active unless read-only; a system-data extension
  // layer is named by the registry and taken as it is.
  Ref<TStaticSet> layer =
      qm.OpenQuery(std::string("select ID from LAYERS where Upper(ALIAS)=Upper(@pAlias)") +
                       (activeOnly ? " and READONLY<>1" : ""),
                   p);
  std::vector<TExtensionField> fields;
  // An unknown alias gives no fields and leaves layerID as the caller set it. With activeOnly a
  // layer whose READONLY is null is not found either, since null<>1 is not true in SQL.
  if (layer->IsEmpty()) return fields;
  layerID = layer->FieldByName("ID")->AsInteger();
  TSqlParams q;
  q.SetParam("pLayer", layerID);
  Ref<TStaticSet> rows = qm.OpenQuery(
      "select ID, FIELDNAME, DBNAME, FIELDROLE, VALIDATEVALUES from LayerFields "
      "where RECORDINDEX=@pLayer order by FIELDPOSITION, ID",
      q);
  for (rows->First(); !rows->Eof(); rows->Next()) {
    TExtensionField f;
    f.ID = rows->FieldByName("ID")->AsInteger();
    f.FieldName = rows->FieldByName("FIELDNAME")->AsString();
    f.DBName = rows->FieldByName("DBNAME")->AsString();
    f.FieldRole = ToInt(rows->FieldByName("FIELDROLE")->Value());
    f.ValidateValues = ToInt(rows->FieldByName("VALIDATEVALUES")->Value());
    fields.push_back(std::move(f));
  }
  return fields;
}

// Ignores letter case. The pointer goes into `fields` and holds only while that vector is
// unchanged.
const TExtensionField* FindByName(const std::vector<TExtensionField>& fields,
                                  const std::string& name) {
  for (const auto& f : fields)
    if (Text::SameText(f.FieldName, name)) return &f;
  return nullptr;
}

// The active records of an extension layer in descending priority (stable for equal ones).
std::vector<TExtensionRecord> ExtensionRecords(TQueryManager& qm,
                                               const std::vector<TExtensionField>& fields,
                                               int layerID) {
  // Builds one select item per field. A field over "A, B" with ID 12 becomes
  // COALESCE(A,'')||COALESCE(B,'') AS Field12; the COALESCE keeps one null part from making the
  // whole text null.
  std::string list;
  for (const auto& f : fields) {
    std::string item;
    if (f.FieldRole == 1 || f.FieldRole == 2) {
      std::vector<std::string> columns = Columns(f.DBName);
      if (columns.size() == 1) {
        item = columns.front();
      } else {
        for (size_t i = 0; i < columns.size(); ++i)
          item += (i ? "||" : "") + std::string("COALESCE(") + columns[i] + ",'')";
      }
    } else {
      // The placeholder keeps a "Field<ID>" column for every field, so the reading loop below
      // needs no check of roles.
      item = "CAST(NULL as Integer)";
    }
    // The alias is made from the numeric ID, which keeps the unchecked field name out of the SQL
    // text.
    list += item + " AS Field" + std::to_string(f.ID) + ",\n";
  }
  if (list.empty()) return {};
  // Cuts the ",\n" after the last item.
  list.resize(list.size() - 2);
  const TExtensionField* disabled = FindByName(fields, kDisabled);
  // With no column for the disabled flag the condition reads (NULL=0 OR NULL is NULL), which is
  // true for every record, so none is filtered out. Of a column list only the first column is
  // tested.
  std::string d = disabled && !disabled->DBName.empty() ? Columns(disabled->DBName).front()
                                                        : std::string("NULL");
  TSqlParams p;
  p.SetParam("pLayer", layerID);
  Ref<TStaticSet> rows = qm.OpenQuery("/*Загрузка расширений слоев*/\nSELECT ID, " + list +
                                          " FROM LayerData WHERE \n LayerRef=@pLayer AND (" + d +
                                          "=0 OR " + d + " is NULL)",
                                      p);
  std::vector<TExtensionRecord> records;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    TExtensionRecord r;
    r.ID = rows->FieldByName("ID")->Value();
    for (const auto& f : fields)
      r.Set(f.FieldName, rows->FieldByName("Field" + std::to_string(f.ID))->Value());
    records.push_back(std::move(r));
  }
  // Priorities 1, 7, 3 are applied as 7, 3, 1. When two records set the same field of one row, the
  // one with the smaller number comes later and its value stays. Equal priorities keep the order
  // in which the query returned them.
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
    return ToInt(a.Get(kPriority)) > ToInt(b.Get(kPriority));
  });
  return records;
}

// Fills `target` of each record from the value of `key` looked up by `sql` (one bound value).
void Dereference(TQueryManager& qm, std::vector<TExtensionRecord>& records,
                 const std::vector<TExtensionField>& fields, const std::string& key,
                 const std::string& target, const std::string& sql) {
  // Both fields must belong to the extension layer, which lets LoadLayerExtensions call this for
  // each kind of extension without testing the kind.
  if (!FindByName(fields, key) || !FindByName(fields, target)) return;
  // Keyed by the upper-case text, in line with the Upper() comparison in the SQL: ten records
  // naming one alias in different letter case cost one query. Misses are cached as null, so they
  // are not asked for again.
  std::map<std::string, Variant> cache;
  for (auto& r : records) {
    const Variant& k = r.Get(key);
    if (IsNullish(k)) continue;
    std::string text = Datatext::Upper(k.AsString());
    auto it = cache.find(text);
    if (it == cache.end()) {
      TSqlParams p;
      p.SetParam("pKey", k.AsString());
      Ref<TStaticSet> found = qm.OpenQuery(sql, p);
      it =
          cache.emplace(text, found->IsEmpty() ? Variant::Null() : found->Fields(0)->Value()).first;
    }
    // A key that finds nothing leaves the record's value as it is.
    if (!it->second.IsNull()) r.Set(target, it->second);
  }
}

// Finds the target row of a record; answers whether one was found.
bool LocateRow(TStaticSet& target, int kind, const TExtensionRecord& r) {
  // On success the cursor stays on the found row, and ApplyRecord edits or deletes exactly that
  // row. The first match wins; after a miss the cursor is at the end.
  TField* recordIndex = target.FindField("RECORDINDEX");
  for (target.First(); !target.Eof(); target.Next()) {
    if (kind == 0) {
      if (Text::SameText(target.FieldByName("ALIAS")->AsString(), VarToStr(r.Get("LAYERALIAS"))))
        return true;
    } else {
      // Field names repeat between layers, so the layer has to match as well. Without a
      // RECORDINDEX column ApplyRecord has already compared the layer with the target's parameter
      // "pLayerID".
      if (recordIndex && ToInt(recordIndex->Value()) != ToInt(r.Get("RECORDINDEX"))) continue;
      if (Text::SameText(target.FieldByName("FIELDNAME")->AsString(), VarToStr(r.Get("FIELDNAME"))))
        return true;
    }
  }
  return false;
}

// For columns that not every target has; a missing one is passed over without an error.
void SetIfPresent(TStaticSet& target, const char* name, const Variant& value) {
  if (TField* f = target.FindField(name)) f->SetValue(value);
}

// Rows of the same layer as the current one (all rows when the target holds one layer).
std::vector<TRecordHandle> LayerRows(TStaticSet& target) {
  // The layer is read before the loop because the loop moves the cursor. The cursor is left at the
  // end, so a caller that needs its row must take a bookmark first.
  TField* recordIndex = target.FindField("RECORDINDEX");
  const int layer = recordIndex ? ToInt(recordIndex->Value()) : 0;
  std::vector<TRecordHandle> rows;
  for (target.First(); !target.Eof(); target.Next())
    if (!recordIndex || ToInt(recordIndex->Value()) == layer) rows.push_back(target.GetBookmark());
  return rows;
}

// The field-description extras: stored flag, formula, hidden, natural key and linked field.
void ApplyFieldExtras(TStaticSet& target, const TExtensionRecord& r, bool added) {
  // Expects the row in edit or insert state and leaves it in edit state. The role is tested after
  // the map has been copied, so a role given by the extension counts here; a null role counts as 0
  // and sets the flag.
  if (ToInt(target.FieldByName("FIELDROLE")->Value()) < 3) SetIfPresent(target, "SAVEINTODB", 1);
  const Variant& formula = r.Get("FORMULA");
  if (!IsNullish(formula)) {
    if (IsNullMark(formula)) {
      SetIfPresent(target, "FORMULA1", Variant::Null());
      SetIfPresent(target, "FORMULA2", Variant::Null());
    } else {
      // The text is spread over two fields of 512 positions: a formula of length 600 puts 512 into
      // FORMULA1 and the other 88 into FORMULA2. Both are written each time, so no tail of an
      // older, longer formula remains.
      SetIfPresent(target, "FORMULA1", Text::Copy(formula.AsString(), 1, 512));
      SetIfPresent(target, "FORMULA2", Text::Copy(formula.AsString(), 513, 512));
    }
  }
  // Only a new row gets the default, and only if the copied values left the field null.
  if (added)
    if (TField* hidden = target.FindField("HIDDEN"); hidden && hidden->IsNull())
      hidden->SetAsInteger(0);

  const Variant& naturalPos = r.Get("NATURALKEYPOS");
  const Variant& linkedName = r.Get("LINKEDFIELDNAME");
  TField* naturalKey = target.FindField("NATURALKEY");
  // NATURALKEYPOS acts as a yes/no wish: its number is not used as the position. Renumbering runs
  // only when the wish differs from the present state, so a value of 5 on a row already at
  // position 2 changes nothing.
  const bool renumber = naturalKey && !IsNullish(naturalPos) &&
                        ((ToInt(naturalPos) != 0) != (ToInt(naturalKey->Value()) > 0));
  const bool link = !IsNullish(linkedName) && !VarToStr(linkedName).empty();
  if (!renumber && !link) return;

  // The searches below move over the layer's rows; the edited row is posted first and the
  // cursor comes back to it.
  target.Post();
  TRecordHandle self = target.GetBookmark();
  std::vector<TRecordHandle> rows = LayerRows(target);
  if (renumber) {
    // LayerRows moved the cursor, and naturalKey reads the current row, so the own position can be
    // read only after going back.
    target.GotoBookmark(self);
    const int own = ToInt(naturalKey->Value());
    if (ToInt(naturalPos) != 0) {
      // A row joining the natural key goes to its end: with positions 1 and 2 taken it becomes 3.
      // In a layer without a natural key it becomes 1.
      int highest = 0;
      for (TRecordHandle h : rows) {
        target.GotoBookmark(h);
        highest = std::max(highest, ToInt(naturalKey->Value()));
      }
      target.GotoBookmark(self);
      target.Edit();
      naturalKey->SetAsInteger(highest + 1);
      target.Post();
    } else {
      // A row leaving the natural key closes its gap: from positions 1, 2, 3, 4 without the
      // second, 3 becomes 2 and 4 becomes 3. Rows outside the key count as 0 and fall under pos <=
      // own, so they are not touched.
      for (TRecordHandle h : rows) {
        target.GotoBookmark(h);
        const int pos = ToInt(naturalKey->Value());
        if (h == self || pos <= own) continue;
        target.Edit();
        naturalKey->SetAsInteger(pos - 1);
        target.Post();
      }
      target.GotoBookmark(self);
      target.Edit();
      naturalKey->Clear();
      target.Post();
    }
  }
  if (link) {
    target.GotoBookmark(self);
    if (IsNullMark(linkedName)) {
      target.Edit();
      SetIfPresent(target, "LINKEDFIELD", Variant::Null());
      target.Post();
    } else {
      // The main field is looked up by name among the rows of the same layer as they stand now. If
      // an extension adds it, that record must have been applied earlier, that is, have come
      // before this one in priority order.
      Variant masterID = Variant::Null();
      for (TRecordHandle h : rows) {
        target.GotoBookmark(h);
        if (Text::SameText(target.FieldByName("FIELDNAME")->AsString(), linkedName.AsString())) {
          masterID = target.FieldByName("ID")->Value();
          break;
        }
      }
      // The search stopped on another row; without this step the link would be written there.
      target.GotoBookmark(self);
      if (masterID.IsNull())
        throw EBaseException("Не найдено главное поле " + linkedName.AsString() + " в слое " +
                             VarToStr(r.Get("LAYERALIAS")));
      target.Edit();
      SetIfPresent(target, "LINKEDFIELD", masterID);
      target.Post();
    }
  }
  target.GotoBookmark(self);
  // ApplyRecord still writes its modification mark and decides about posting by the edit state, so
  // the row is opened again.
  target.Edit();
}

// A pair of a target field and the extension field copied into it.
struct TMapEntry {
  std::string Target;
  std::string Source;
};
using TFieldMap = std::vector<TMapEntry>;

// "A=B" or "A" entries of a comma text.
TFieldMap ParseMap(const std::string& text) {
  // "NAME=TITLE" copies the extension field TITLE into the target field NAME; a plain "NAME"
  // stands for both sides. Blank entries are skipped.
  TFieldMap map;
  for (const std::string& item : Text::CommaTextSplit(text)) {
    std::string name, value;
    if (Text::Trim(item).empty()) continue;
    if (Text::SplitNameValue(item, name, value))
      map.push_back({Text::Trim(name), Text::Trim(value)});
    else
      map.push_back({Text::Trim(item), Text::Trim(item)});
  }
  return map;
}

// Text for error reports: the key values under their target names, then the record's ID.
std::string RecordText(const TExtensionRecord& r, const TFieldMap& keys) {
  std::string text;
  for (const auto& k : keys) text += k.Target + "=" + VarToStr(r.Get(k.Source)) + "; \n";
  return text + "ID=" + VarToStr(r.ID) + "\n";
}

// Finds the target row of a system-data record by its key fields (letter case ignored).
bool LocateByKeys(TStaticSet& target, const TExtensionRecord& r, const TFieldMap& keys) {
  // With an empty key list the first row would match each record. LoadLayerExtensions prevents
  // this by refusing system data without keys.
  for (target.First(); !target.Eof(); target.Next()) {
    bool equal = true;
    for (const auto& k : keys)
      if (!Text::SameText(target.FieldByName(k.Target)->AsString(), VarToStr(r.Get(k.Source)))) {
        equal = false;
        break;
      }
    if (equal) return true;
  }
  return false;
}

// The process-wide counter of the IDs of rows that system-data extensions add.
int NextNewRowID() {
  static int counter = 0;
  return --counter;
}

// The defaults serve the two description kinds; for system data both permissions are overwritten
// from the registry row, where an empty value means no.
struct TApplyOptions {
  int Kind = 0;
  bool AllowAdding = true;
  bool AllowDeleting = true;
  bool MarkModified = false;
};

// Applies one record; answers whether the target changed.
bool ApplyRecord(TStaticSet& target, const TApplyOptions& o, const TExtensionRecord& r,
                 const TFieldMap& map, const TFieldMap& keys) {
  // A target holding the fields of one layer has no RECORDINDEX: records of other layers are
  // not for it.
  if (o.Kind == 1 && !target.FindField("RECORDINDEX")) {
    // The layer then comes from the parameter the target was opened with. If either side is null,
    // the record is refused, since ToInt would turn both into 0 and let them match.
    Variant layer = target.GetParam("pLayerID");
    if (IsNullish(r.Get("RECORDINDEX")) || IsNullish(layer) ||
        ToInt(r.Get("RECORDINDEX")) != ToInt(layer))
      return false;
  }
  const bool found = o.Kind == -1 ? LocateByKeys(target, r, keys) : LocateRow(target, o.Kind, r);
  bool added = false;
  if (found) {
    // The look-up left the cursor on the matching row. The flag below is OR-ed in, so bits set
    // before survive: 0x01 becomes 0x09.
    target.Edit();
    if (o.Kind == 1)
      if (TField* flags = target.FindField("FIELDFLAGS"))
        flags->SetAsInteger(ToInt(flags->Value()) | 0x08);
  } else {
    // Layer descriptions can be changed or deleted by an extension but not added. These refusals
    // come before Append, so a refused record does not leave the target in insert state.
    if (o.Kind == 0 || !o.AllowAdding) return false;
    // Has makes the difference between two cases: an extension layer without this field permits
    // adding, while a field that is present but null or 0 forbids it for the record.
    if (r.Has(kAllowAdding) && ToInt(r.Get(kAllowAdding)) == 0) return false;
    if (o.Kind == 1 && IsNullish(r.Get("RECORDINDEX"))) return false;
    target.Append();
    added = true;
    if (o.Kind == 1) {
      if (TField* flags = target.FindField("FIELDFLAGS"))
        flags->SetAsInteger(ToInt(flags->Value()) | 0x04);
      if (TField* recordIndex = target.FindField("RECORDINDEX"))
        recordIndex->SetValue(r.Get("RECORDINDEX"));
    }
    if (o.Kind == -1) {
      // Writing the keys lets a later record with the same keys find this row and change it
      // instead of adding a second one.
      for (const auto& k : keys) target.FieldByName(k.Target)->SetValue(r.Get(k.Source));
      if (TField* id = target.FindField("ID"); id && id->IsNull()) id->SetAsInteger(NextNewRowID());
    }
  }
  // Cancel drops the open edit or insertion first. A row that was only being added is gone with
  // that, and the target counts as unchanged; a matched row is current again and gets deleted.
  if (o.AllowDeleting && ToInt(r.Get(kDeleting)) != 0) {
    target.Cancel();
    if (added) return false;
    target.Delete();
    return true;
  }
  bool changed = added;
  for (const auto& m : map) {
    const Variant& value = r.Get(m.Source);
    // Null leaves the target's value alone, so a record needs to carry only the fields it changes.
    if (IsNullish(value)) continue;
    TField* f = target.FieldByName(m.Target);
    if (IsNullMark(value))
      f->Clear();
    else
      f->SetValue(value);
    changed = true;
  }
  if (o.Kind == 1) {
    // Comes after the copying because it reads the row's final FIELDROLE and its HIDDEN value.
    ApplyFieldExtras(target, r, added);
    // A matched or added field description always changes: its extension flag bit is set.
    changed = true;
  }
  if (changed && o.MarkModified) SetIfPresent(target, "Extensions_RecordModified", 1);
  // A matched row for which the record had no values is cancelled rather than posted, so it does
  // not become a pending change.
  if (target.State() == dsEdit || target.State() == dsInsert) {
    if (changed)
      target.Post();
    else
      target.Cancel();
  }
  return changed;
}

// --- System-data registry and operations ---

struct TRegistryRow {
  std::string LayerAlias, ExtAlias, Keys, FieldMap, Formulas;
  // Both stay off unless the registry holds a nonzero value.
  bool AllowAdding = false, AllowDeleting = false;
};

// The optional separates "not read yet" from "read and empty", so an empty registry is not queried
// again on each call.
std::optional<std::vector<TRegistryRow>>& RegistryCache() {
  static std::optional<std::vector<TRegistryRow>> cache;
  return cache;
}

// The reference points into the cache and is valid until DropSystemDataExtensions. The first
// caller's query manager fills the cache, and later callers share the result whatever manager they
// pass.
const std::vector<TRegistryRow>& Registry(TQueryManager& qm) {
  auto& cache = RegistryCache();
  if (!cache) {
    std::vector<TRegistryRow> rows;
    TSqlParams p;
    p.SetParam("pAlias", kSystemDataRegistryAlias);
    Ref<TStaticSet> data = qm.OpenQuery(
        "SELECT STRFIELD00 LAYERALIAS, STRFIELD01 EXTALIAS, STRFIELD02 KEYS, STRFIELD03 "
        "FIELDMAP,STRFIELD04 CONTROLLER,STRFIELD05 FORMULAS,INTFIELD01 AllowAdding, INTFIELD02 "
        "AllowDeleting FROM LayerData WHERE LayerRef=(SELECT ID FROM LAYERS WHERE "
        "Upper(ALIAS)=Upper(@pAlias))  AND (INTFIELD00=0 OR INTFIELD00 is NULL)",
        p);
    for (data->First(); !data->Eof(); data->Next()) {
      TRegistryRow r;
      r.LayerAlias = data->FieldByName("LAYERALIAS")->AsString();
      r.ExtAlias = data->FieldByName("EXTALIAS")->AsString();
      r.Keys = data->FieldByName("KEYS")->AsString();
      r.FieldMap = data->FieldByName("FIELDMAP")->AsString();
      r.Formulas = data->FieldByName("FORMULAS")->AsString();
      r.AllowAdding = ToInt(data->FieldByName("ALLOWADDING")->Value()) != 0;
      r.AllowDeleting = ToInt(data->FieldByName("ALLOWDELETING")->Value()) != 0;
      rows.push_back(std::move(r));
    }
    // Stored only once the rows are complete: an exception while reading leaves the cache unset,
    // and the next call reads again.
    cache = std::move(rows);
  }
  return *cache;
}

// One operation of a FORMULAS text.
struct TOperation {
  // A formula uses only Text. The other two kinds also have the source layer, where an empty alias
  // means the target itself, and the keys to match by.
  int Kind = 0;  // 0 formula, 1 dereference before, 2 dereference after
  std::string LayerAlias, Keys, Text;
};

// Parts of a text split at ";" outside quoted parts.
std::vector<std::string> SplitOperations(const std::string& text) {
  // The text A="x;y"; B=1 gives the parts A="x;y" and B=1. Quotes stay in the part for the later
  // parsing, and a quote of the other sort inside a quoted piece is plain text. An unclosed quote
  // takes in the rest of the text.
  std::vector<std::string> parts;
  std::string current;
  char quote = 0;
  for (char c : text) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      parts.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  // The last part has no ";" after it and is added here. Blank parts are then dropped, so a
  // closing ";" does no harm.
  parts.push_back(current);
  std::vector<std::string> result;
  for (auto& part : parts)
    if (std::string t = Text::Trim(part); !t.empty()) result.push_back(t);
  return result;
}

// Whether a part starts with a name (letters, dots, backslashes, underscores) and "(".
bool CallName(const std::string& part, std::string& name, std::string& rest) {
  // Works by code points because the letters may be Cyrillic, which take several bytes in UTF-8.
  size_t pos = 0;
  while (pos < part.size()) {
    size_t start = pos;
    char32_t c = Datatext::NextCodePoint(part, pos);
    bool letter = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
                  (c >= U'А' && c <= U'я') || c == U'Ё' || c == U'ё' || c == U'.' || c == U'\\' ||
                  c == U'_';
    if (!letter) {
      // Reading the code point already moved past it, so the position goes back to where the name
      // ends.
      pos = start;
      break;
    }
  }
  if (pos == 0) return false;
  name = part.substr(0, pos);
  // Blanks may stand between name and parenthesis. A digit ends the name, so "F1(x)" is not a
  // call: "1" follows the name "F" instead of "(". The rest handed back still has its closing
  // parenthesis.
  size_t paren = part.find_first_not_of(" \t", pos);
  if (paren == std::string::npos || part[paren] != '(') return false;
  rest = part.substr(paren + 1);
  return true;
}

std::vector<TOperation> ParseOperations(const std::string& text, const TFieldMap& keys) {
  std::vector<TOperation> ops;
  for (const std::string& part : SplitOperations(text)) {
    std::string name, rest;
    TOperation op;
    if (CallName(part, name, rest) &&
        (Text::SameText(name, "РазыменоватьДо") || Text::SameText(name, "РазыменоватьПосле"))) {
      op.Kind = Text::SameText(name, "РазыменоватьДо") ? 1 : 2;
      std::string args = Text::Trim(rest);
      // Removes just the closing parenthesis of the call itself; one before it belongs to the
      // arguments.
      if (!args.empty() && args.back() == ')') args.pop_back();
      if (Text::Trim(args).empty()) throw EBaseException("Ошибка при разборе формулы: " + part);
      std::vector<std::string> items = Text::CommaTextSplit(args);
      // The three arguments are the source layer, the keys and the field map. Lists inside one
      // argument have to be quoted to stay one item.
      if (items.size() < 3) throw EBaseException("Недостаточно параметров в формуле: " + part);
      op.LayerAlias = items[0];
      op.Keys = items[1];
      std::string map = items[2];
      // For keys "A=X;B" and map "C,D" the map becomes "A=X;B;C,D" and the keys are cut to their
      // target names "A,B". The step depends on whether the extension itself has keys.
      if (!keys.empty()) {
        // The keys are copied along with the map; locating uses their target names only.
        map = op.Keys + ";" + map;
        std::string cut;
        for (const auto& entry : ParseMap(Text::StringReplace(op.Keys, ";", ",", true, false)))
          cut += (cut.empty() ? "" : ",") + entry.Target;
        op.Keys = cut;
      }
      // In the option text of GroupData entries are separated by ";", and this text is appended to
      // it, so "C,D" has to become "C;D".
      op.Text = Text::StringReplace(map, ",", ";", true, false);
    } else {
      op.Kind = 0;
      op.Text = part;
    }
    ops.push_back(std::move(op));
  }
  return ops;
}

// Runs a dereference into `target` (a merge of the source layer's data by keys).
void RunDereference(TStaticSet& target, const TOperation& op, TQueryManager& qm) {
  Ref<TStaticSet> source;
  if (op.LayerAlias.empty()) {
    // A copy is merged back, so the values read do not shift while the target is being updated.
    source = MakeRef<TStaticSet>();
    source->Assign(target);
  } else {
    source = LoadLayerDataByAlias(op.LayerAlias, {}, qm);
    if (!source) throw EBaseException("Не найден слой " + op.LayerAlias);
  }
  // LoadLayerDataByAlias answers an unopened set when the layer has no readable fields or no rows;
  // there is nothing to merge then, and that is no error.
  if (!source->Active() || source->IsEmpty()) return;
  // insert=false keeps the merge from adding rows. RecordsFromSet relies on this, since it pairs
  // rows with records by position.
  target.GroupData(*source,
                   "keys=" + op.Keys + "; insert=false; update=true; default=false; " + op.Text);
}

// The extension records as a data set (for the dereferences that run before applying them).
Ref<TStaticSet> RecordsAsSet(const std::vector<TExtensionRecord>& records,
                             const std::vector<TExtensionField>& fields) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  // Variant fields take the values whatever their type, so they come back from the set
  // unconverted.
  for (const auto& f : fields) set->CreateField(f.FieldName, ftVariant);
  set->Open();
  for (const auto& r : records) {
    set->Append();
    set->FieldByName("ID")->SetValue(r.ID);
    for (const auto& f : fields) set->FieldByName(f.FieldName)->SetValue(r.Get(f.FieldName));
    set->Post();
  }
  return set;
}

void RecordsFromSet(TStaticSet& set, std::vector<TExtensionRecord>& records,
                    const std::vector<TExtensionField>& fields) {
  // The i-th row goes back to the i-th record, so the set must still be in the order RecordsAsSet
  // wrote it. The record's ID is not copied back.
  size_t i = 0;
  for (set.First(); !set.Eof() && i < records.size(); set.Next(), ++i)
    for (const auto& f : fields) records[i].Set(f.FieldName, set.FieldByName(f.FieldName)->Value());
}

// What one kind of extension applies with.
struct TExtensionSetup {
  std::string ExtensionAlias;
  // Empty for the two description kinds: their map and keys are then derived from the extension
  // layer's fields, and there are no operations.
  std::string Keys, FieldMap, Formulas;
  TApplyOptions Options;
};

}  // namespace

Ref<TStaticSet> LoadLayerDataByAlias(const std::string& alias, const std::string& fieldList,
                                     TQueryManager& qm) {
  TSqlParams p;
  p.SetParam("pAlias", alias);
  Ref<TStaticSet> fields = qm.OpenQuery(
      "SELECT lf.ID, lf.FIELDNAME, lf.DBNAME, lf.FIELDROLE, l.TABLENAME, l.ID LAYERID FROM "
      "LayerFields lf INNER JOIN LAYERS l on l.ID=lf.RECORDINDEX WHERE "
      "Upper(l.ALIAS)=Upper(@pAlias) ORDER BY lf.FIELDPOSITION, lf.ID",
      p);
  // Three outcomes matter to callers: nil when no fields are found for the alias, an unopened set
  // when there are no readable fields or no rows, and an open set otherwise.
  if (fields->IsEmpty()) return nullptr;
  // An empty field list means every field of role 1 or 2.
  std::vector<std::string> wanted;
  for (const auto& item : Text::CommaTextSplit(fieldList))
    if (!Text::Trim(item).empty()) wanted.push_back(Text::Trim(item));
  std::string list, table;
  int layerID = 0;
  std::vector<std::pair<std::string, std::string>> names;  // column alias, field name
  for (fields->First(); !fields->Eof(); fields->Next()) {
    // The join repeats the table and layer ID on each field row, so taking them from whichever row
    // comes last is enough.
    table = fields->FieldByName("TABLENAME")->AsString();
    layerID = fields->FieldByName("LAYERID")->AsInteger();
    const int role = ToInt(fields->FieldByName("FIELDROLE")->Value());
    if (role != 1 && role != 2) continue;
    const std::string name = fields->FieldByName("FIELDNAME")->AsString();
    if (!wanted.empty() && std::none_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
          return Text::SameText(w, name);
        }))
      continue;
    // The query returns columns named by field ID; `names` maps them back to the field names under
    // which the result offers them.
    const std::string column = "Field" + fields->FieldByName("ID")->AsString();
    std::vector<std::string> columns = Columns(fields->FieldByName("DBNAME")->AsString());
    std::string item;
    for (size_t i = 0; i < columns.size(); ++i)
      item += columns.size() == 1
                  ? columns[i]
                  : (i ? "||" : "") + std::string("COALESCE(") + columns[i] + ",'')";
    list += item + " AS " + column + ",\n";
    names.push_back({column, name});
  }
  auto result = MakeRef<TStaticSet>();
  if (names.empty()) return result;
  list.resize(list.size() - 2);
  // The table name is metadata that goes into the SQL as text, so it passes the same check as the
  // columns.
  Usqlscript::CheckIdentifier(table);
  TSqlParams q;
  q.SetParam("pLayer", layerID);
  Ref<TStaticSet> data = qm.OpenQuery("/*Загрузка данных слоя*/\nSELECT ID," + list + " FROM " +
                                          table + " WHERE \n LayerRef=@pLayer",
                                      q);
  if (data->IsEmpty()) return result;
  result->CreateField("ID", data->FieldByName("ID")->DataType());
  // Types and sizes follow the query's columns, which alone know the type of a joined expression.
  for (const auto& [column, name] : names) {
    TField* f = data->FieldByName(column);
    result->CreateField(name, f->DataType(), f->Size());
  }
  result->Open();
  for (data->First(); !data->Eof(); data->Next()) {
    result->Append();
    result->FieldByName("ID")->SetValue(data->FieldByName("ID")->Value());
    for (const auto& [column, name] : names)
      result->FieldByName(name)->SetValue(data->FieldByName(column)->Value());
    result->Post();
  }
  result->First();
  return result;
}

// The next system-data extension reads the registry again. References obtained from Registry end
// here.
void DropSystemDataExtensions() {
  RegistryCache().reset();
}

bool LoadLayerExtensions(int kind, TStaticSet& target, const std::string& alias,
                         bool markModified) {
  // True is answered only when a record changed the target. False covers both "nothing to do" and
  // a refusal; where a refusal has a cause worth telling, it has been reported.
  if (kind < -1 || kind > 1) return false;
  auto* qm = dynamic_cast<TQueryManager*>(target.QueryManager().get());
  if (!qm || !target.Active()) return false;

  TExtensionSetup setup;
  setup.Options.Kind = kind;
  setup.Options.MarkModified = markModified;
  if (kind == -1) {
    if (alias.empty()) return false;
    // The first registry row for the alias is used and further ones are ignored. Its values are
    // copied into `setup`, so nothing points into the cache afterwards.
    const TRegistryRow* row = nullptr;
    for (const auto& r : Registry(*qm))
      if (Text::SameText(r.LayerAlias, alias)) {
        row = &r;
        break;
      }
    if (!row) return false;
    setup.ExtensionAlias = row->ExtAlias;
    setup.Keys = row->Keys;
    setup.FieldMap = row->FieldMap;
    setup.Formulas = row->Formulas;
    setup.Options.AllowAdding = row->AllowAdding;
    setup.Options.AllowDeleting = row->AllowDeleting;
  } else {
    setup.ExtensionAlias = kind == 0 ? kLayersExtensionAlias : kFieldsExtensionAlias;
  }
  const std::string& targetAlias = kind == -1 ? alias : setup.ExtensionAlias;

  int extensionLayer = 0;
  std::vector<TExtensionField> fields =
      ExtensionFields(*qm, setup.ExtensionAlias, extensionLayer, kind != -1);
  // A missing extension layer ends the call without a report.
  if (fields.empty()) return false;
  for (const char* required : {kDisabled, kPriority})
    if (!FindByName(fields, required)) {
      ReportExtensionFailure("В слое расширений " + setup.ExtensionAlias +
                                 " отсутствует обязательное поле " + required,
                             false);
      return false;
    }

  // The copied fields and the keys: derived from the extension layer unless given.
  TFieldMap map, keys;
  try {
    for (const auto& f : fields) {
      // Role 3 is let in although its column is selected as null, because a dereference may fill
      // it before the records are applied. Extension fields unknown to the target, such as the
      // control flags, drop out here.
      if (f.FieldRole < 1 || f.FieldRole > 3 || !target.FindField(f.FieldName)) continue;
      map.push_back({f.FieldName, f.FieldName});
      if (f.FieldRole == 1 || f.ValidateValues != 0) keys.push_back({f.FieldName, f.FieldName});
    }
    // A map or key list from the registry replaces the derived one; the two are not combined.
    if (!setup.FieldMap.empty()) map = ParseMap(setup.FieldMap);
    if (!setup.Keys.empty()) keys = ParseMap(setup.Keys);
    for (const TFieldMap* list : {&map, &keys})
      for (const auto& entry : *list) {
        // Called for its error alone: a name the target lacks fails here, once, instead of at each
        // record.
        target.FieldByName(entry.Target);
        if (!FindByName(fields, entry.Source))
          throw EBaseException("Нет поля " + entry.Source + " в слое расширений " +
                               setup.ExtensionAlias);
      }
  } catch (const std::exception& e) {
    ReportExtensionFailure(
        "Ошибка в маппинге полей расширения для слоя: " + targetAlias + ": \n" + e.what() + "\n",
        true);
    return false;
  }
  // The description kinds match rows by fixed fields in LocateRow and use the keys only for error
  // texts, so they can do without.
  if (kind == -1 && keys.empty()) {
    ReportExtensionFailure("Не задано ключей для расширения слоя " + alias, true);
    return false;
  }
  // Parsed before any record is applied, so a faulty formula text ends the call with the target
  // untouched.
  std::vector<TOperation> operations;
  try {
    operations = ParseOperations(setup.Formulas, keys);
  } catch (const std::exception& e) {
    ReportExtensionFailure(
        "Ошибка в формулах полей расширения для слоя: " + targetAlias + ": \n" + e.what() + "\n",
        true);
    return false;
  }

  std::vector<TExtensionRecord> records = ExtensionRecords(*qm, fields, extensionLayer);
  if (records.empty()) return false;
  Dereference(*qm, records, fields, "ENUM", "ENUMREF",
              "select ID from ENUMS where Upper(NAME)=Upper(@pKey)");
  // Has to precede the applying: field descriptions are matched by the RECORDINDEX that this
  // look-up fills from the layer's alias.
  Dereference(*qm, records, fields, "LAYERALIAS", "RECORDINDEX",
              "select ID from LAYERS where Upper(ALIAS)=Upper(@pKey)");
  Dereference(*qm, records, fields, "FIELDTYPENAME", "FIELDTYPEREF",
              "select ID from LAYERFIELDTYPES where Upper(ALIAS)=Upper(@pKey)");

  // Phase 1: the dereferences that complete the extension records.
  if (std::any_of(operations.begin(), operations.end(), [](auto& o) { return o.Kind == 1; })) {
    try {
      Ref<TStaticSet> set = RecordsAsSet(records, fields);
      for (const auto& op : operations)
        if (op.Kind == 1) RunDereference(*set, op, *qm);
      // Reached only when all dereferences succeeded. After an error in one of them the records
      // keep their earlier values and are still applied.
      RecordsFromSet(*set, records, fields);
    } catch (const std::exception& e) {
      ReportExtensionFailure(
          "Ошибка при вычислении формул в слое расширения: " + targetAlias + ": \n" + e.what(),
          true);
    }
  }

  bool changed = false;
  for (const TExtensionRecord& r : records) {
    // Each record is applied on its own: after an error its open edit is cancelled and the next
    // record follows.
    try {
      // ApplyRecord stands on the left of ||; the other way round, the records after the first
      // change would be skipped.
      changed = ApplyRecord(target, setup.Options, r, map, keys) || changed;
    } catch (const std::exception& e) {
      if (target.State() == dsEdit || target.State() == dsInsert) target.Cancel();
      ReportExtensionFailure(
          "Ошибка при применении расширений из записи: " + RecordText(r, keys) + ": \n" + e.what(),
          true);
    }
  }
  // Without a changed row the formulas do not run and nothing is committed.
  if (!changed) return false;

  // Phase 2: formulas and the dereferences after, on the extended rows.
  try {
    // Formulas and later dereferences run in the order of the text, so each sees the results of
    // those before it. An error ends this loop, but the rows extended so far are still committed
    // below.
    for (const auto& op : operations) {
      if (op.Kind == 0) target.GroupData(op.Text);
      if (op.Kind == 2) RunDereference(target, op, *qm);
    }
  } catch (const std::exception& e) {
    ReportExtensionFailure(
        "Ошибка при вычислении формул в слое расширения: " + targetAlias + ": \n" + e.what(), true);
  }
  // The extended rows become the loaded state; nothing goes to the database.
  Ref<IInterface> manager = target.QueryManager();
  target.SetQueryManager(nullptr);
  target.CommitUpdates();
  target.SetQueryManager(manager);
  target.First();
  return true;
}

// Until this has run, callers going through the description seams cannot reach the two functions.
// They belong together: the second empties the registry cache that the first fills.
void RegisterLayerExtensions() {
  Udescriptionseams::SetLoadLayerExtensions(&LoadLayerExtensions);
  Udescriptionseams::SetDropSystemDataExtensions(&DropSystemDataExtensions);
}

}  // namespace Ulayerextensions
