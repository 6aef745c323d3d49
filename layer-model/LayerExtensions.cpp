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

constexpr const char* kDisabled = "Extensions_Отключено";
constexpr const char* kPriority = "Extensions_Приоритет";
constexpr const char* kAllowAdding = "Extensions_ДобавлениеЗаписи";
constexpr const char* kDeleting = "Extensions_УдалениеЗаписи";
constexpr const char* kNullMark = "<!--NULL-->";

// One field of an extension layer.
struct TExtensionField {
  int ID = 0;
  std::string FieldName;
  std::string DBName;
  int FieldRole = 0;
  int ValidateValues = 0;
};

// One extension record: its ID and its values by folded field name.
struct TExtensionRecord {
  Variant ID;
  std::map<std::string, Variant> Values;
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

int ToInt(const Variant& v) {
  return IsNullish(v) ? 0 : static_cast<int>(v.AsInt64());
}

// "a, b" → checked identifiers; a column list from metadata never reaches SQL unchecked.
std::vector<std::string> Columns(const std::string& dbName) {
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
                                             int& layerID) {
  TSqlParams p;
  p.SetParam("pAlias", alias);
  Ref<TStaticSet> layer =
      qm.OpenQuery("select ID from LAYERS where Upper(ALIAS)=Upper(@pAlias) and READONLY<>1", p);
  std::vector<TExtensionField> fields;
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
      item = "CAST(NULL as Integer)";
    }
    list += item + " AS Field" + std::to_string(f.ID) + ",\n";
  }
  if (list.empty()) return {};
  list.resize(list.size() - 2);
  const TExtensionField* disabled = FindByName(fields, kDisabled);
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
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
    return ToInt(a.Get(kPriority)) > ToInt(b.Get(kPriority));
  });
  return records;
}

// Fills `target` of each record from the value of `key` looked up by `sql` (one bound value).
void Dereference(TQueryManager& qm, std::vector<TExtensionRecord>& records,
                 const std::vector<TExtensionField>& fields, const std::string& key,
                 const std::string& target, const std::string& sql) {
  if (!FindByName(fields, key) || !FindByName(fields, target)) return;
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

std::string RecordText(const TExtensionRecord& r, const std::vector<std::string>& keys) {
  std::string text;
  for (const auto& k : keys) text += k + "=" + VarToStr(r.Get(k)) + "; \n";
  return text + "ID=" + VarToStr(r.ID) + "\n";
}

// Finds the target row of a record; answers whether one was found.
bool LocateRow(TStaticSet& target, int kind, const TExtensionRecord& r) {
  TField* recordIndex = target.FindField("RECORDINDEX");
  for (target.First(); !target.Eof(); target.Next()) {
    if (kind == 0) {
      if (Text::SameText(target.FieldByName("ALIAS")->AsString(), VarToStr(r.Get("LAYERALIAS"))))
        return true;
    } else {
      if (recordIndex && ToInt(recordIndex->Value()) != ToInt(r.Get("RECORDINDEX"))) continue;
      if (Text::SameText(target.FieldByName("FIELDNAME")->AsString(), VarToStr(r.Get("FIELDNAME"))))
        return true;
    }
  }
  return false;
}

void SetIfPresent(TStaticSet& target, const char* name, const Variant& value) {
  if (TField* f = target.FindField(name)) f->SetValue(value);
}

// The first `count` characters of a text from character `from` (0-based).
std::string Chars(const std::string& text, size_t from, size_t count) {
  size_t pos = 0, index = 0, start = std::string::npos;
  while (pos < text.size() && index < from + count) {
    if (index == from) start = pos;
    Datatext::NextCodePoint(text, pos);
    ++index;
  }
  if (start == std::string::npos) return {};
  return text.substr(start, pos - start);
}

// Rows of the same layer as the current one (all rows when the target holds one layer).
std::vector<TRecordHandle> LayerRows(TStaticSet& target) {
  TField* recordIndex = target.FindField("RECORDINDEX");
  const int layer = recordIndex ? ToInt(recordIndex->Value()) : 0;
  std::vector<TRecordHandle> rows;
  for (target.First(); !target.Eof(); target.Next())
    if (!recordIndex || ToInt(recordIndex->Value()) == layer) rows.push_back(target.GetBookmark());
  return rows;
}

// The field-description extras: stored flag, formula, hidden, natural key and linked field.
void ApplyFieldExtras(TStaticSet& target, const TExtensionRecord& r, bool added) {
  if (ToInt(target.FieldByName("FIELDROLE")->Value()) < 3) SetIfPresent(target, "SAVEINTODB", 1);
  const Variant& formula = r.Get("FORMULA");
  if (!IsNullish(formula)) {
    if (IsNullMark(formula)) {
      SetIfPresent(target, "FORMULA1", Variant::Null());
      SetIfPresent(target, "FORMULA2", Variant::Null());
    } else {
      SetIfPresent(target, "FORMULA1", Chars(formula.AsString(), 0, 512));
      SetIfPresent(target, "FORMULA2", Chars(formula.AsString(), 512, 512));
    }
  }
  if (added)
    if (TField* hidden = target.FindField("HIDDEN"); hidden && hidden->IsNull())
      hidden->SetAsInteger(0);

  const Variant& naturalPos = r.Get("NATURALKEYPOS");
  const Variant& linkedName = r.Get("LINKEDFIELDNAME");
  TField* naturalKey = target.FindField("NATURALKEY");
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
    target.GotoBookmark(self);
    const int own = ToInt(naturalKey->Value());
    if (ToInt(naturalPos) != 0) {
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
      Variant masterID = Variant::Null();
      for (TRecordHandle h : rows) {
        target.GotoBookmark(h);
        if (Text::SameText(target.FieldByName("FIELDNAME")->AsString(), linkedName.AsString())) {
          masterID = target.FieldByName("ID")->Value();
          break;
        }
      }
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
  target.Edit();
}

// Applies one record; answers whether the target changed.
bool ApplyRecord(TStaticSet& target, int kind, const TExtensionRecord& r,
                 const std::vector<std::string>& map, bool markModified) {
  // A target holding the fields of one layer has no RECORDINDEX: records of other layers are
  // not for it.
  if (kind == 1 && !target.FindField("RECORDINDEX")) {
    Variant layer = target.GetParam("pLayerID");
    if (IsNullish(r.Get("RECORDINDEX")) || IsNullish(layer) ||
        ToInt(r.Get("RECORDINDEX")) != ToInt(layer))
      return false;
  }
  bool added = false;
  if (LocateRow(target, kind, r)) {
    target.Edit();
    if (kind == 1)
      if (TField* flags = target.FindField("FIELDFLAGS"))
        flags->SetAsInteger(ToInt(flags->Value()) | 0x08);
  } else {
    if (kind == 0) return false;
    if (r.Has(kAllowAdding) && ToInt(r.Get(kAllowAdding)) == 0) return false;
    if (kind == 1 && IsNullish(r.Get("RECORDINDEX"))) return false;
    target.Append();
    added = true;
    if (kind == 1) {
      if (TField* flags = target.FindField("FIELDFLAGS"))
        flags->SetAsInteger(ToInt(flags->Value()) | 0x04);
      if (TField* recordIndex = target.FindField("RECORDINDEX"))
        recordIndex->SetValue(r.Get("RECORDINDEX"));
    }
  }
  if (ToInt(r.Get(kDeleting)) != 0) {
    if (added) {
      target.Cancel();
      return false;
    }
    target.Cancel();
    target.Delete();
    return true;
  }
  bool changed = added;
  for (const std::string& name : map) {
    const Variant& value = r.Get(name);
    if (IsNullish(value)) continue;
    TField* f = target.FieldByName(name);
    if (IsNullMark(value))
      f->Clear();
    else
      f->SetValue(value);
    changed = true;
  }
  if (kind == 1) ApplyFieldExtras(target, r, added);
  if (changed && markModified) SetIfPresent(target, "Extensions_RecordModified", 1);
  if (target.State() == dsEdit || target.State() == dsInsert) target.Post();
  // A matched or added field description always changes: its extension flag bit is set.
  return changed || kind == 1;
}

}  // namespace

bool LoadLayerExtensions(int kind, TStaticSet& target, const std::string& alias,
                         bool markModified) {
  (void)alias;
  if (kind != 0 && kind != 1) return false;
  auto* qm = dynamic_cast<TQueryManager*>(target.QueryManager().get());
  if (!qm || !target.Active()) return false;
  const std::string extensionAlias = kind == 0 ? kLayersExtensionAlias : kFieldsExtensionAlias;

  int extensionLayer = 0;
  std::vector<TExtensionField> fields = ExtensionFields(*qm, extensionAlias, extensionLayer);
  if (fields.empty()) return false;
  for (const char* required : {kDisabled, kPriority})
    if (!FindByName(fields, required)) {
      ReportExtensionFailure(
          "В слое расширений " + extensionAlias + " отсутствует обязательное поле " + required,
          false);
      return false;
    }

  std::vector<TExtensionRecord> records = ExtensionRecords(*qm, fields, extensionLayer);
  if (records.empty()) return false;
  Dereference(*qm, records, fields, "ENUM", "ENUMREF",
              "select ID from ENUMS where Upper(NAME)=Upper(@pKey)");
  Dereference(*qm, records, fields, "LAYERALIAS", "RECORDINDEX",
              "select ID from LAYERS where Upper(ALIAS)=Upper(@pKey)");
  Dereference(*qm, records, fields, "FIELDTYPENAME", "FIELDTYPEREF",
              "select ID from LAYERFIELDTYPES where Upper(ALIAS)=Upper(@pKey)");

  // The copied fields: those of roles 1 to 3 the target also has; keys name the record in
  // messages.
  std::vector<std::string> map, keys;
  for (const auto& f : fields) {
    if (f.FieldRole < 1 || f.FieldRole > 3 || !target.FindField(f.FieldName)) continue;
    map.push_back(f.FieldName);
    if (f.FieldRole == 1 || f.ValidateValues != 0) keys.push_back(f.FieldName);
  }

  bool changed = false;
  for (const TExtensionRecord& r : records) {
    try {
      changed = ApplyRecord(target, kind, r, map, markModified) || changed;
    } catch (const std::exception& e) {
      if (target.State() == dsEdit || target.State() == dsInsert) target.Cancel();
      ReportExtensionFailure(
          "Ошибка при применении расширений из записи: " + RecordText(r, keys) + ": \n" + e.what(),
          true);
    }
  }
  if (changed) {
    // The extended rows become the loaded state; nothing goes to the database.
    Ref<IInterface> manager = target.QueryManager();
    target.SetQueryManager(nullptr);
    target.CommitUpdates();
    target.SetQueryManager(manager);
    target.First();
  }
  return changed;
}

void RegisterLayerExtensions() {
  Udescriptionseams::SetLoadLayerExtensions(&LoadLayerExtensions);
}

}  // namespace Ulayerextensions
