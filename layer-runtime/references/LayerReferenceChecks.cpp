/*
 * Looks, before a record's change or deletion is written, for rows of other layers that still
 * refer to its old values, and then refuses the write or prepares a cascade that runs after it.
 * Metadata rows become a link map, and the map becomes check queries grouped by referring layer
 * and reference field; one controller runs each query around the save's statement. On the
 * referring side, guards built from the same key are taken before a reference is written, so both
 * sides wait for each other. Consents and cached referring rows sit in one process-wide state that
 * nested cascades share until it is reset.
 */
#include "layer-runtime/references/LayerReferenceChecks.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include "layer-data/LayerDataSupport.h"
#include "layer-data/NaturalKeys.h"
#include "layer-model/DescriptionSeams.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Hooks.h"
#include "platform/events/ControllerNames.h"
#include "platform/events/Logging.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SaveGuards.h"
#include "platform/sql/SqlScript.h"

namespace {

// Guards and checks both hang on this event of the save query. A check that has cascade kinds is
// connected to the next event as well, where its prepared cascade runs.
constexpr const char* kCanExecute = "МожноВыполнятьЗапрос";
constexpr const char* kAfterExecute = "ПослеВыполненияЗапроса";
constexpr const char* kCaption = "Каскадное обновление данных";
constexpr const char* kRecursion = "Обнаружена рекурсия при каскадном обновлении записей!";

// Names used as map or guard keys pass through here, so " id" and "ID" meet under one key. Leaving
// it out on one side would make lookups miss without any error.
std::string Upper(const std::string& s) {
  return Text::UpperCase(Text::Trim(s));
}

//! One field row of the metadata, as the link map reads it.
struct TFieldRow {
  // FieldInt reads null as 0, so the two Null flags below keep null apart from a real 0. It
  // matters for AggregationType: null removes a reference field from the link map, while 0 leaves
  // it in.
  int ID = 0, LayerID = 0, FieldType = 0, FieldRole = 0, AggregationType = 0;
  bool AggregationNull = true, NaturalKeyNull = true;
  // Formula is Formula1 and Formula2 joined. Parsing needs the joined text, since an expression
  // may run across the two halves; BuildLinkSet hands the halves out separately.
  std::string FieldName, DBName, ClsName, ClsStoredName, Formula, Formula1, Formula2, LinkedName;
  Variant LinkedField, NaturalKey;
};

// Filled by position in ReadLayerRows, so the order of the members must match the braces there.
struct TLayerRow {
  int ID = 0;
  std::string Alias, Name, TableName;
};

//! One row of the link map: linked field L of layer R whose parent reference field P refers to
//! the saved layer.
struct TLinkRow {
  // The three pointers lead into TMetadataRows and stay valid only while the TLinkMap that holds
  // this row keeps its Metadata.
  const TLayerRow* R;
  const TFieldRow* L;
  const TFieldRow* P;
  std::string Mapping;  // formula of the field LinkedName of P's classifier layer
  // Starts as the ID of R, so rows sort by layer ID until BuildReferenceCheckQueries replaces it
  // with the layer's place in the dependency order.
  int Order;
  int ClsLayerID = 0;  // the layer P's classifier names (0: none)
  // The two halves of Mapping, kept apart because BuildLinkSet writes them into separate columns.
  std::string Mapping1, Mapping2;
};

// A field the data set lacks and a field that is null both give 0 and set isNull, so a caller that
// must tell 0 from "no value" has to pass the flag. The value is narrowed to int.
int FieldInt(TStaticSet& data, const char* name, bool* isNull = nullptr) {
  TField* field = data.FindField(name);
  const bool null = !field || field->IsNull();
  if (isNull) *isNull = null;
  return null ? 0 : static_cast<int>(field->AsLargeInt());
}

// Reads the whole set with its view reset, and the earlier view comes back at the end. Rows keep
// the order of the data set, which decides which row wins where a later search finds two of the
// same name.
std::vector<TFieldRow> ReadFieldRows(TStaticSet& data) {
  std::vector<TFieldRow> rows;
  data.PushView();
  data.ResetView(0);
  for (data.First(); !data.Eof(); data.Next()) {
    TFieldRow row;
    row.ID = FieldInt(data, "ID");
    // The owning layer's ID is taken from "RecordIndex"; the rest of the code compares it with
    // TLayerRow::ID.
    row.LayerID = FieldInt(data, "RecordIndex");
    row.FieldType = FieldInt(data, "FieldType");
    row.FieldRole = FieldInt(data, "FieldRole");
    row.AggregationType = FieldInt(data, "AggregationType", &row.AggregationNull);
    // Called for the null flag alone. The value itself is kept as a Variant just below, so that
    // BuildLinkSet can pass it on unconverted.
    FieldInt(data, "NaturalKey", &row.NaturalKeyNull);
    if (TField* key = data.FindField("NaturalKey"); key && !key->IsNull())
      row.NaturalKey = key->Value();
    row.FieldName = data.FieldText("FieldName");
    row.DBName = data.FieldText("DBName");
    row.ClsName = data.FieldText("ClsName");
    row.ClsStoredName = data.FieldText("ClsStoredName");
    row.Formula1 = data.FieldText("Formula1");
    row.Formula2 = data.FieldText("Formula2");
    row.Formula = row.Formula1 + row.Formula2;
    row.LinkedName = data.FieldText("LinkedName");
    TField* linked = data.FindField("LinkedField");
    // Null and a missing field become the same null Variant; the collectors skip it together with
    // 0 as "not a linked field".
    row.LinkedField = linked && !linked->IsNull() ? linked->Value() : Variant::Null();
    rows.push_back(std::move(row));
  }
  data.PopView();
  return rows;
}

std::vector<TLayerRow> ReadLayerRows(TStaticSet& data) {
  std::vector<TLayerRow> rows;
  data.PushView();
  data.ResetView(0);
  for (data.First(); !data.Eof(); data.Next())
    rows.push_back({FieldInt(data, "ID"), data.FieldText("Alias"), data.FieldText("Name"),
                    data.FieldText("TableName")});
  data.PopView();
  return rows;
}

//! The field and layer rows of the metadata, as the checks read them.
struct TMetadataRows {
  // FieldById points at elements of Fields, so Fields must not grow or be reordered once the index
  // is filled. MetadataRowsOf hands the whole structure out as const for this reason.
  std::vector<TFieldRow> Fields;
  std::vector<TLayerRow> Layers;
  std::unordered_map<int, const TFieldRow*> FieldById;
};

//! The rows of the layers manager's description of all layers, read once per description: the
//! checks of every save ask for them, and a description does not change while it lives (the
//! manager loads a new one when the metadata is read again). Nil while none is loaded.
std::shared_ptr<const TMetadataRows> MetadataRowsOf(TLayersManager& manager) {
  // The mutex covers both statics below it, so two saves that meet here cannot see the rows of one
  // description paired with the reference to another.
  static std::mutex mutex;
  static WeakRef<ILayerDescription> readFrom;
  static std::shared_ptr<const TMetadataRows> read;
  // Asked for before the lock; with no description loaded the cached rows are not handed out
  // either, even if some are still held.
  Ref<ILayerDescription> current = manager.LoadedDescriptionTemplate();
  if (!current) return nullptr;
  std::lock_guard lock(mutex);
  // The reference is weak, so the cache does not keep an old description alive. Once that
  // description is gone Lock gives nil, which never equals the non-null current one, and the rows
  // are read again.
  if (read && readFrom.Lock() == current) return read;
  Ref<TStaticSet> fieldsCopy = manager.GetLayerFieldsDescriptionsCopy();
  Ref<TStaticSet> layersCopy = manager.GetLayersDescriptionsCopy();
  // Nothing is stored on this path, so the next call tries to read again instead of remembering a
  // failure.
  if (!fieldsCopy || !layersCopy) return nullptr;
  auto rows = std::make_shared<TMetadataRows>();
  rows->Fields = ReadFieldRows(*fieldsCopy);
  rows->Layers = ReadLayerRows(*layersCopy);
  // Done after Fields has its final size, because a later push_back could move the elements and
  // leave the index dangling. Of two rows with one ID, the later wins.
  for (const TFieldRow& f : rows->Fields) rows->FieldById[f.ID] = &f;
  readFrom = current;
  // Callers that still hold the previous rows keep them through their own shared_ptr, so a link
  // map built from an earlier description stays usable after this replacement.
  read = std::move(rows);
  return read;
}

//! The value of a parameter of a record: null or its text.
bool ParamEmpty(const Ref<IQueryParam>& param, TRecordBuffer record) {
  // A missing record counts as empty, and so does a value with zero-length text. Text is not
  // trimmed, so a value of one blank is not empty.
  return !record || param->IsNull(record) || param->GetValueText(record).empty();
}

//! A value that turns null or stops being null changed; otherwise the texts are compared.
bool ParamValueChanged(const Ref<IQueryParam>& param, TRecordBuffer now, TRecordBuffer before) {
  // A missing record reads as null. Unlike ParamEmpty, this tells null from an empty text: null
  // turning into "" is a change, though both are empty. On an update with a missing old record,
  // each non-null value therefore counts as changed.
  const bool nullNow = !now || param->IsNull(now);
  const bool nullBefore = !before || param->IsNull(before);
  if (nullNow != nullBefore) return true;
  if (nullNow) return false;
  return param->GetValueText(now) != param->GetValueText(before);
}

//! Adds the entries of one referring column to a query.
void AddLink(Urefchecks::TReferenceCheckQuery& query, TStaticSet& data, const std::string& field,
             const std::string& column, bool isString, const std::string& refField,
             const std::string& linkField) {
  // The condition on `column` takes its value from `field` of the saved layer, not from the
  // referring layer. Both variants are prepared here because which one applies is known only per
  // record, in CheckBefore.
  query.EqualConstraints->Put(field, Ref<IInterface>(Ulayersave::EqualsFieldCondition(
                                         data, field, Usqlscript::CheckIdentifier(column), 1)));
  query.NullConstraints->Put(field, Ref<IInterface>(Unaturalkeys::NullOrEmptyCondition(
                                        Usqlscript::CheckIdentifier(column), isString)));
  // The parameter is made once per field, although a field can arrive twice: first from a mapping
  // formula and then as a linked field.
  if (!query.FieldNames->ContainsKey(field))
    query.FieldNames->Put(
        field, Ref<IInterface>(Ref<IQueryParam>(MakeRef<TSectorQueryParam>(data, false, field))));
  // A reference field is recorded only if the caller names one, and the first name stays. Formula
  // pairs pass "", so their fields narrow the search but never start a check or a cascade on their
  // own.
  if (!refField.empty() && query.RefFieldOf(field).empty())
    query.RefFieldNames.push_back({field, refField});
  // One entry per field: a later call replaces the linked field, so LinkOf gives the field of the
  // latest call. For X added with "A" and then with "B", LinkOf("X") is "B".
  for (auto& [name, value] : query.LinkMap)
    if (name == field) {
      value = linkField;
      return;
    }
  query.LinkMap.push_back({field, linkField});
}

//! The database prefix of a table name (the upper-case text before the first "."; "" for the
//! main database).
std::string TablePrefix(const std::string& table) {
  // Two tables count as being in one database when these prefixes are equal: "fin.Docs" gives
  // "FIN", "Docs" gives "", so these two differ.
  const size_t dot = table.find('.');
  return dot == std::string::npos ? std::string() : Upper(table.substr(0, dot));
}

//! A table name without its database prefix.
std::string TableWithoutPrefix(const std::string& table) {
  const size_t dot = table.find('.');
  return Text::Trim(dot == std::string::npos ? table : table.substr(dot + 1));
}

// ---- Guards of references ----------------------------------------------------------------------
// A check that no row refers to a record's old values and a new reference to those values written
// by another user meanwhile must not both commit. Both sides take the guard row of the referenced
// layer and the referenced values (Usaveguards) before they act: the second waits until the
// first's unit of work ends, and its check then sees what the first committed. The referring
// side checks under the guard that the referenced record is still there: a delete committed
// before it took the guard leaves nothing to refer to, and one that comes later waits for the
// guard and then sees the reference.

//! The guard key of referenced values: the referenced field names (upper case) and values.
std::string ReferenceGuardKey(std::vector<std::pair<std::string, std::string>> values) {
  // Sorted so that both sides reach one key whatever order their metadata gives the fields: {B=2,
  // A=1} and {A=1, B=2} both become "Ссылка", "A", "1", "B", "2". The names must already be upper
  // case; a null part must arrive as "", as both callers pass it.
  std::sort(values.begin(), values.end());
  std::vector<std::string> parts{"Ссылка"};
  for (auto& [name, value] : values) {
    parts.push_back(name);
    parts.push_back(value);
  }
  return Unaturalkeys::GuardKey(parts);
}

//! The references of one reference field of a layer to a referenced layer.
struct TGuardedReference {
  // Goes into the guard together with the key. The checking side passes its own description's ID
  // in the same place, so both must mean the referenced layer, not the referring one.
  int ReferencedLayerID = 0;
  //! Referenced field (upper case) → the parameter of the referring field's value.
  std::vector<std::pair<std::string, Ref<IQueryParam>>> Fields;
  //! Where the referenced record is looked for: the referenced layer's table (empty: it cannot
  //! be looked for in this database), whether its rows are told apart by "LayerRef", and the
  //! column of each referenced field (in the order of Fields).
  std::string Table;
  bool LayerRows = false;
  std::vector<std::string> Columns;
  //! The names of the referenced and the referring layer, for the refusal.
  std::string ReferencedName, ReferringName;
};

//! Whether the record a reference points at is in the referenced layer's table, as the unit of
//! work of `queryManager` sees it; true when it cannot be looked for (no table or columns).
bool ReferencedRecordExists(TQueryManager& queryManager, const TGuardedReference& reference,
                            TRecordBuffer record) {
  // GuardedReferencesOf clears Table when one of the columns is not a plain identifier. The answer
  // true then means "do not refuse", not "found".
  if (reference.Table.empty() || reference.Columns.size() != reference.Fields.size()) return true;
  TSqlParams params;
  std::string where;
  if (reference.LayerRows) {
    where = "LayerRef = @pLayer";
    // In a table whose rows are told apart by "LayerRef", equal values in another layer's rows
    // would otherwise pass for the referenced record.
    params.SetParam("pLayer", reference.ReferencedLayerID);
  }
  for (size_t i = 0; i < reference.Fields.size(); ++i) {
    const Ref<IQueryParam>& param = reference.Fields[i].second;
    // A reference with an empty part is not looked for: empty parts match in ways of their own.
    if (param->IsNull(record) || param->GetValueText(record).empty()) return true;
    // Parts are numbered by their place in Fields: two parts give "LayerRef = @pLayer and A =
    // @pValue0 and B = @pValue1". Values go as parameters; columns stand in the text, so they must
    // be the identifiers checked in GuardedReferencesOf.
    const std::string name = "pValue" + std::to_string(i);
    where += (where.empty() ? "" : " and ") + reference.Columns[i] + " = @" + name;
    params.SetParam(name, param->GetValue(record));
  }
  // Runs through the save's own query manager, so a referenced record written earlier in the same
  // unit of work is found. No result set at all counts as "not there" and leads to a refusal.
  Ref<TStaticSet> rows =
      queryManager.OpenQuery("select count(*) cnt from Single where exists (select 1 from " +
                                 reference.Table + " where " + where + ")",
                             params);
  return rows && !rows->IsEmpty() && rows->Fields(0)->AsInteger() > 0;
}

//! The refusal of a reference to a record that is not there (deleted by another user).
std::string MissingReferenceMessage(const TGuardedReference& reference, TRecordBuffer record) {
  // Lists the parts under the referenced field names in upper case, as Fields holds them, with
  // nothing after "=" for a null part.
  std::string text = "Нарушение ссылочной целостности: в слое \"" + reference.ReferencedName +
                     "\" нет записи, на которую ссылается сохраняемая запись слоя \"" +
                     reference.ReferringName + "\" (возможно, другой пользователь уже удалил её):";
  for (const auto& [name, param] : reference.Fields)
    text += "\r\n\"" + name + "\" = " + (param->IsNull(record) ? "" : param->GetValueText(record));
  return text + "\r\n";
}

//! Takes, before a referring record is written, the guards of the references it writes.
class TTakeReferenceGuards : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TTakeReferenceGuards, TBaseObject)
  TTakeReferenceGuards(std::vector<TGuardedReference> references, bool isInsert,
                       TQueryManager* queryManager)
      : references_(std::move(references)), isInsert_(isInsert), queryManager_(queryManager) {}
  // For each reference whose value changed and is not empty, takes the guard and then looks for
  // the referenced record. It works on one record per call, and an exception from here keeps that
  // record from being written.
  void Perform(const Ref<IParamValues>& params) override {
    TRecordBuffer now = Uqueryobjects::RecordOf(params->Get_Value("Данные"));
    // An insert has no old values to compare with, so each non-empty reference of the record
    // counts as newly made; the same holds for an update that brings no old record.
    TRecordBuffer before = isInsert_ || !params->Exists("СтарыеДанные")
                               ? nullptr
                               : Uqueryobjects::RecordOf(params->Get_Value("СтарыеДанные"));
    if (!now) return;
    for (const TGuardedReference& reference : references_) {
      // One changed part makes the whole reference changed, but it is empty only if all its parts
      // are. With A=5 and B null the guard is still taken, with "" as the value of B.
      bool changed = isInsert_ || !before, empty = true;
      std::vector<std::pair<std::string, std::string>> values;
      for (const auto& [name, param] : reference.Fields) {
        changed = changed || ParamValueChanged(param, now, before);
        empty = empty && ParamEmpty(param, now);
        values.push_back({name, param->IsNull(now) ? std::string() : param->GetValueText(now)});
      }
      // An empty reference refers to nothing; an unchanged one was guarded when it was written.
      if (!changed || empty) continue;
      // Moves `values` away, so nothing after this line may read them; the message below takes its
      // texts from the parameters again.
      std::string key = ReferenceGuardKey(std::move(values));
      // A guard is held until the unit of work ends: within one save it is taken once, and the
      // record it guards, found once under it, cannot go before the unit of work ends.
      if (onePerSave_ && !taken_.insert({reference.ReferencedLayerID, key}).second) continue;
      try {
        // The guard has to come before the look. In the other order a delete could commit between
        // the two, and the reference would be written to a record that is already gone.
        Usaveguards::TakeGuard(*queryManager_, reference.ReferencedLayerID, key);
        if (!ReferencedRecordExists(*queryManager_, reference, now))
          throw EBaseException(MissingReferenceMessage(reference, now));
      } catch (...) {
        // The pair went into taken_ before the guard was really held. Were it left there after a
        // failure, the next record with the same reference would skip both the guard and the look.
        taken_.erase({reference.ReferencedLayerID, key});
        throw;
      }
    }
  }
  //! Forgets the guards taken: a new save starts a new unit of work.
  void Forget() { taken_.clear(); }
  //! Whether a guard is taken once per save (else once per record).
  void SetOnePerSave(bool value) { onePerSave_ = value; }

 private:
  std::vector<TGuardedReference> references_;
  bool isInsert_;
  // A counted reference, so the query manager lives as long as this controller is connected to a
  // save query.
  Ref<TQueryManager> queryManager_;
  // Pairs of referenced layer ID and guard key. Entries stay valid for one unit of work only,
  // which is why TForgetReferenceGuards empties the set when a save starts.
  std::set<std::pair<int, std::string>> taken_;
  // When off, taken_ is neither read nor filled, and each record takes its guards and looks again.
  bool onePerSave_ = true;
};

//! At the start of every save of the layer, makes its guards controller forget what it took.
class TForgetReferenceGuards : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TForgetReferenceGuards, TBaseObject)
  explicit TForgetReferenceGuards(const Ref<TTakeReferenceGuards>& guards) : guards_(guards) {}
  void Perform(const Ref<IParamValues>&) override {
    // Held weakly, so this connection to the layer's events does not keep the guards controller
    // alive. If the save query that owned it is gone, there is nothing to forget.
    if (Ref<TTakeReferenceGuards> guards = guards_.Lock()) guards->Forget();
  }

 private:
  // The layer may outlive several save queries, each with its own guards; a strong reference here
  // would keep all of them.
  WeakRef<TTakeReferenceGuards> guards_;
};

//! The references a layer's reference fields make, as the checks of the referenced layers read
//! them (the same link fields, the same referenced field names).
std::vector<TGuardedReference> GuardedReferencesOf(const Ref<ILayerDescription>& description,
                                                   TStaticSet& data) {
  // An empty list at any early return makes the installed hook connect nothing, so such a layer
  // saves without guards.
  std::vector<TGuardedReference> result;
  TLayersManager* manager = GetLayersManager();
  if (!manager) return result;
  std::shared_ptr<const TMetadataRows> metadata = MetadataRowsOf(*manager);
  if (!metadata) return result;
  const std::vector<TFieldRow>& fields = metadata->Fields;
  const std::vector<TLayerRow>& layers = metadata->Layers;
  const std::unordered_map<int, const TFieldRow*>& fieldById = metadata->FieldById;
  const int self = description->ID();
  const TLayerRow* me = nullptr;
  for (const TLayerRow& l : layers)
    if (l.ID == self) me = &l;
  // CollectLinks leaves out links from these layers, so no check would ever take the matching
  // guard.
  if (!me || Upper(me->TableName) == "CALCDATA") return result;
  // A blank name must give nothing: without the test it would match the first layer whose alias is
  // empty. If two layers share an alias, the first one is taken.
  auto layerByAlias = [&](const std::string& name) -> const TLayerRow* {
    if (Text::Trim(name).empty()) return nullptr;
    for (const TLayerRow& l : layers)
      if (Text::SameText(l.Alias, Text::Trim(name))) return &l;
    return nullptr;
  };
  // A reference made of several linked fields must give one guard with all its values, as the
  // check does with its group. Two linked fields under reference field 40 to layer 7 share the
  // entry (7, 40).
  std::map<std::pair<int, int>, size_t> groups;  // (referenced layer, reference field) → entry
  for (const TFieldRow& l : fields) {
    // Only fields of this layer that hang on a reference field take part; 0 in LinkedField means
    // no such field, just like null.
    if (l.LayerID != self || l.LinkedField.IsClear() || l.LinkedField.IsNull() ||
        l.LinkedField.AsInteger() == 0)
      continue;
    auto parent = fieldById.find(static_cast<int>(l.LinkedField.AsInteger()));
    if (parent == fieldById.end()) continue;
    const TFieldRow* p = parent->second;
    // These exclusions repeat those of CollectLinks. A condition changed in one place alone would
    // let the two sides build different keys for one reference, and then neither would wait for
    // the other.
    if (p->AggregationNull || p->AggregationType == 3) continue;
    if (l.FieldRole != 1 && l.FieldRole != 2) continue;
    // A column list cannot be compared to one value, and the check query leaves such links out as
    // well. Counting one in here would add a part to the key that the other side does not have.
    if (l.DBName.find(',') != std::string::npos || Text::Trim(l.DBName).empty()) continue;
    // A field the open data does not hold has no value a parameter could read.
    if (!data.FindField(l.FieldName)) continue;
    // The reference field may name two layers, and each one that is found gets its own entry and
    // guard, because each runs its own check when its records change.
    for (const std::string& target : {p->ClsName, p->ClsStoredName}) {
      const TLayerRow* referenced = layerByAlias(target);
      if (!referenced) continue;
      std::string field = l.LinkedName;
      // With a stored classifier, LinkedName names a field of the first classifier, and that
      // field's formula tells where its value comes from. If it reads ВзятьИз("S","K"), the
      // referenced field in layer S is "K"; for a layer the formula does not name the result is ""
      // and the link is passed over.
      if (!Text::Trim(p->ClsStoredName).empty()) {
        std::string mapping;
        if (const TLayerRow* cls = layerByAlias(p->ClsName))
          for (const TFieldRow& f : fields)
            if (f.LayerID == cls->ID && Text::SameText(f.FieldName, l.LinkedName))
              mapping = f.Formula;
        field = Urefchecks::TakeFromSourceFormula(mapping, referenced->Alias);
      }
      field = Upper(field);
      if (field.empty()) continue;
      // The index of the entry about to be pushed is stored, not a pointer, since `result` may
      // move its elements while it grows.
      auto [entry, added] = groups.try_emplace({referenced->ID, p->ID}, result.size());
      if (added) {
        // Built once per group from its first linked field; later fields of the group only add
        // their column and parameter.
        TGuardedReference reference;
        reference.ReferencedLayerID = referenced->ID;
        reference.ReferencedName = referenced->Name;
        reference.ReferringName = me->Name;
        // Only a table of this database, named by a plain identifier, is looked in.
        const std::string table = Text::Trim(referenced->TableName);
        if (Usqlscript::IsValidIdentifier(table)) {
          reference.Table = table;
          reference.LayerRows = Ulayeritf::IsTableOfLayerDataClass(table);
        }
        result.push_back(std::move(reference));
      }
      TGuardedReference& reference = result[entry->second];
      // The referenced field's column: one plain column, else the reference is not looked for.
      std::string column;
      // The search does not stop at the first hit, so with two fields of one name the later one
      // gives the column.
      for (const TFieldRow& f : fields)
        if (f.LayerID == referenced->ID && Upper(f.FieldName) == field)
          column = Text::Trim(f.DBName);
      // "ID" may have no field row of its own in the metadata; its column is then taken to be
      // "ID".
      if (column.empty() && field == "ID") column = "ID";
      // One part without a plain column switches off the look for the whole reference, as the
      // remaining parts could match a different record. The guard is still taken, and the column
      // is still added so that Columns and Fields keep one length.
      if (!Usqlscript::IsValidIdentifier(column)) reference.Table.clear();
      reference.Columns.push_back(column);
      // Pairs the referenced field's name with the value of this layer's own field: the name goes
      // into the guard key, the parameter reads the record being saved.
      reference.Fields.push_back(
          {field, Ref<IQueryParam>(MakeRef<TSectorQueryParam>(data, false, l.FieldName))});
    }
  }
  return result;
}

// ---- The consent table of one save ------------------------------------------------------------

struct TConsentRow {
  // Alias and LinkName together identify a row, compared without regard to case. One layer with
  // two reference fields therefore gets two rows and may be asked about twice.
  std::string Alias, LinkName;
  // 1 between EnterLink and LeaveLink, else 0. A second entry in that time is reported as
  // recursion.
  int Active = 0;
  // 0 not answered, 1 yes, 2 yes to all, 3 no, 4 no to all, as AskUser returns them. EnterLink
  // copies 2 and 4 to other links, but not 1 and 3.
  int LayerUpdate = 0;
  // The same codes for records of accepted documents, plus 4 when the rejection date is to be set
  // to 0: 5 is "yes" and 6 "yes to all" with that addition.
  int AcceptDate = 0;
};

struct TCascadeState {
  // Has no value until the first EnterLink, which is how CascadeStateExists tells that no cascade
  // has begun.
  std::optional<std::vector<TConsentRow>> Consents;
  //! Upper-case layer alias → the rows its cascades saw (nullopt: nothing to search there).
  std::map<std::string, std::optional<Urefchecks::TReferringRows>> ReferringRows;
};

// Created on first use and kept until the process ends, so answers and cached rows carry over from
// record to record until ResetCascadeState drops them.
TCascadeState& State() {
  static TCascadeState state;
  return state;
}

// The pointer leads into a vector that EnterLink may grow, so it must not be kept across a dialog
// or a nested cascade. The functions that ask questions look the row up again before they write
// the answer.
TConsentRow* FindConsent(const std::string& alias, const std::string& link) {
  if (!State().Consents) return nullptr;
  for (TConsentRow& row : *State().Consents)
    if (Text::SameText(row.Alias, alias) && Text::SameText(row.LinkName, link)) return &row;
  return nullptr;
}

//! The link map of a layer: the metadata rows it points into and its rows, in metadata order.
struct TLinkMap {
  // Keeps alive what the pointers in Rows lead to; a copy of Rows without it could dangle once the
  // metadata is read again.
  std::shared_ptr<const TMetadataRows> Metadata;
  std::vector<TLinkRow> Rows;
};

//! Fills `links` with every linked field L of a layer R whose reference field P refers to
//! `alias`; links from "CalcData", from aggregated reference fields and from fields whose role is
//! not 1 or 2 are left out.
void CollectLinks(TLinkMap& links, std::shared_ptr<const TMetadataRows> metadata,
                  const std::string& alias) {
  // Moved in first, because all the pointers collected below must lead into the object that
  // `links` itself holds.
  links.Metadata = std::move(metadata);
  const std::vector<TFieldRow>& fields = links.Metadata->Fields;
  const std::vector<TLayerRow>& layers = links.Metadata->Layers;
  const std::unordered_map<int, const TFieldRow*>& fieldById = links.Metadata->FieldById;
  std::unordered_map<int, const TLayerRow*> layerById;
  for (const TLayerRow& l : layers) layerById[l.ID] = &l;
  auto layerByAlias = [&](const std::string& name) -> const TLayerRow* {
    for (const TLayerRow& l : layers)
      if (Text::SameText(l.Alias, name)) return &l;
    return nullptr;
  };
  const std::string upperAlias = Upper(alias);
  for (const TFieldRow& l : fields) {
    if (l.LinkedField.IsClear() || l.LinkedField.IsNull() || l.LinkedField.AsInteger() == 0)
      continue;
    // A LinkedField that names no existing field, or an owner layer that is not among the layers,
    // drops the link without an error.
    auto parent = fieldById.find(static_cast<int>(l.LinkedField.AsInteger()));
    if (parent == fieldById.end()) continue;
    const TFieldRow* p = parent->second;
    auto owner = layerById.find(l.LayerID);
    if (owner == layerById.end()) continue;
    const TLayerRow* r = owner->second;
    // Either classifier name is enough. A reference whose value is only taken from this layer
    // through a formula is also collected; BuildReferenceCheckQueries decides later whether its
    // formula really names this layer.
    if (Upper(p->ClsName) != upperAlias && Upper(p->ClsStoredName) != upperAlias) continue;
    if (Upper(r->TableName) == "CALCDATA") continue;
    if (p->AggregationNull || p->AggregationType == 3) continue;
    if (l.FieldRole != 1 && l.FieldRole != 2) continue;
    // The braces follow the member order of TLinkRow; Order gets the ID of R for a start.
    TLinkRow row{r, &l, p, {}, r->ID, 0, {}, {}};
    if (const TLayerRow* cls = layerByAlias(p->ClsName)) {
      row.ClsLayerID = cls->ID;
      // Finds the classifier's field that L shows and keeps its formula. There is no break, so the
      // last of several equal names counts; with none, Mapping stays empty and a stored
      // classifier's link later resolves to no field.
      for (const TFieldRow& f : fields)
        if (f.LayerID == cls->ID && Text::SameText(f.FieldName, l.LinkedName)) {
          row.Mapping = f.Formula;
          row.Mapping1 = f.Formula1;
          row.Mapping2 = f.Formula2;
        }
    }
    links.Rows.push_back(row);
  }
  // Metadata order: by the referring layer, then by the linked field.
  std::stable_sort(links.Rows.begin(), links.Rows.end(), [](const TLinkRow& a, const TLinkRow& b) {
    if (a.R->ID != b.R->ID) return a.R->ID < b.R->ID;
    return a.L->ID < b.L->ID;
  });
}

}  // namespace

// ---- The check query ---------------------------------------------------------------------------

namespace Urefchecks {

// An empty result means that the field only narrows the search or only describes the record.
// Callers use this to tell real references from such helpers.
std::string TReferenceCheckQuery::RefFieldOf(const std::string& field) const {
  for (const auto& [name, value] : RefFieldNames)
    if (name == field) return value;
  return {};
}

// Gives the referring layer's field for a field of the saved layer. Natural-key fields added for
// the message have no entry, so they give "".
std::string TReferenceCheckQuery::LinkOf(const std::string& field) const {
  for (const auto& [name, value] : LinkMap)
    if (name == field) return value;
  return {};
}

// For ВзятьИз("S","K") and alias S: the prefix goes, the last ")" cuts the end, the split gives S
// and K, and K is returned. For alias T, for any other formula or for fewer than two arguments the
// result is "". Arguments after the second are ignored.
std::string TakeFromSourceFormula(const std::string& formula, const std::string& alias) {
  std::string text = Text::Trim(formula);
  const std::string upper = Text::UpperCase(text);
  std::string rest;
  // The prefix is matched on the upper-case copy but cut from the original text, so that the alias
  // and the field keep their spelling. This relies on upper-casing leaving the length in bytes as
  // it was.
  for (const char* prefix : {"ВЗЯТЬИЗСФИЛЬТРОМ(", "ВЗЯТЬИЗ("}) {
    const std::string p = prefix;
    if (upper.compare(0, p.size(), p) == 0) {
      rest = text.substr(p.size());
      break;
    }
  }
  if (rest.empty()) return {};
  // The last bracket is taken, so brackets inside the arguments do not end the list early.
  const size_t close = rest.rfind(')');
  if (close != std::string::npos) rest = rest.substr(0, close);
  std::vector<std::string> items = Text::DelimitedTextSplit(rest, ',');
  if (items.size() < 2) return {};
  std::string source = Text::Trim(items[0]);
  if (source.size() >= 2 && (source.front() == '"' || source.front() == '\''))
    source = source.substr(1, source.size() - 2);
  // Compared exactly, case included, unlike the alias searches elsewhere, so callers pass the
  // alias as the metadata spells it.
  if (source != alias) return {};
  std::string field = Text::Trim(items[1]);
  if (field.size() >= 2 && (field.front() == '"' || field.front() == '\''))
    field = field.substr(1, field.size() - 2);
  return field;
}

// Each mask holds the bit of one kind for deletion together with its bit for update, as
// CascadeKindOf reads them: 144 is 0x80 + 0x10, 288 is 0x100 + 0x20, 576 is 0x200 + 0x40. A layer
// changed by a cascade so passes the same kind on in both cases.
int CascadeFlagMask(int kind) {
  switch (kind) {
    case 1:
      return 144;
    case 2:
      return 288;
    case 3:
    case 4:
      return 576;
    default:
      return 0;
  }
}

// The controller writes into a fresh parameter set, and just "Condition" is carried over, so
// anything else it leaves there cannot reach the opening context. If it is not registered, the
// variables stay as they are.
void AddLayerRightsParams(const Ref<IVariables>& variables, const std::string& layerAlias,
                          const std::string& rightsKind) {
  Ref<IController> rights;
  try {
    rights = Ucontrollersitf::CreateController(Ucontrollernames::kAddLayerRightsParams);
  } catch (const EControllerNotRegistered&) {
    return;
  }
  Ref<IParamValues> fresh = MakeRef<TParamValues>();
  rights->Perform(TParamValues::Create(
      {{"Параметры", Ref<IInterface>(fresh)}, {"АлиасСлоя", layerAlias}, {"ТипПрав", rightsKind}}));
  if (fresh->Exists("Condition")) variables->SetValue("Condition", fresh->Get_Value("Condition"));
}

// The low byte of the result is the kind, with update before emptying, leaving and removing; 0x100
// and 0x200 are marks of their own. Flags 0x2080 give 0x101 for a deletion (0x80 is update, 0x2000
// the mark) and 0 for an update, where neither bit is looked at.
int CascadeKindOf(int flags, bool isDelete) {
  struct TBits {
    int update, empty, leave, remove, first, narrow;
  };
  const TBits b = isDelete ? TBits{0x80, 0x100, 0x1000, 0x200, 0x2000, 0x8000}
                           : TBits{0x10, 0x20, 0x400, 0x40, 0x800, 0x4000};
  int kind = 0;
  if (flags & b.update)
    kind = 1;
  else if (flags & b.empty)
    kind = 2;
  else if (flags & b.leave)
    kind = 4;
  else if (flags & b.remove)
    kind = 3;
  // A mark can be set without any kind: 0x2000 alone gives 0x100 for a deletion. A caller must
  // therefore test the low byte, not the whole result, to learn whether there is a cascade.
  if (flags & b.first) kind |= 0x100;
  if (flags & b.narrow) kind |= 0x200;
  return kind;
}

// Collects the links to the layer, orders them, and turns each run of links with one referring
// layer and one reference field into one query, whose fields are joined by "and". Mode 0 (not a
// deletion) also adds the natural key for the message. It throws if a link names a field the saved
// layer lacks.
std::vector<Ref<TReferenceCheckQuery>> BuildReferenceCheckQueries(const Ref<ILayer>& layer,
                                                                  int mode) {
  std::vector<Ref<TReferenceCheckQuery>> result;
  TLayersManager* manager = layer ? layer->GetLayersManager() : nullptr;
  if (!manager) manager = GetLayersManager();
  if (!manager) return result;
  Ref<ILayerDescription> description = layer->GetDescription();
  Ref<TStaticSet> data = layer->GetData();
  const std::string alias = description->Alias();
  std::shared_ptr<const TMetadataRows> metadata = MetadataRowsOf(*manager);
  if (!metadata) return result;
  TLinkMap links;
  CollectLinks(links, std::move(metadata), alias);
  // Read through `links`, since the local `metadata` was moved away by the call above.
  const std::vector<TFieldRow>& fields = links.Metadata->Fields;
  std::vector<TLinkRow>& map = links.Rows;
  if (map.empty()) return result;
  // With cascades on, the referring layers are walked in the order of their dependencies.
  bool cascades = false;
  for (const Ulayerdata::TLayerFieldInfo& f : Ulayerdata::ReadFieldInfos(description))
    cascades = cascades || (f.FieldFlags & kCascadeBits) != 0;
  if (cascades) {
    Ref<IController> sort;
    try {
      sort = Ucontrollersitf::CreateController(Ucontrollernames::kSortLayersByDependency);
    } catch (const EControllerNotRegistered&) {
      sort = nullptr;
    }
    if (sort) {
      // One row per link, in the order of `map`, with the layer ID as the starting value of the
      // place. A layer with several links appears several times.
      auto order = MakeRef<TStaticSet>();
      order->CreateField("Alias", ftString, 256);
      order->CreateField("Layers_DependencyOrder", ftInteger, 0);
      order->Open();
      for (const TLinkRow& row : map) {
        order->Append();
        order->FieldByName("Alias")->SetAsString(row.R->Alias);
        order->FieldByName("Layers_DependencyOrder")->SetValue(Variant(row.R->ID));
        order->Post();
      }
      sort->Perform(TParamValues::Create({{"Датасет", Variant(Ref<IInterface>(order))},
                                          {"ИмяПоля", "Alias"},
                                          {"Обратить", true},
                                          {"Рекурсивно", false},
                                          {"ДобавитьВсе", false}}));
      // The places are read back by position, so row i must still belong to link i: whatever sorts
      // here may fill in the places but must not move, add or drop rows.
      int i = 0;
      for (order->First(); !order->Eof(); order->Next(), ++i) {
        const int place = FieldInt(*order, "Layers_DependencyOrder");
        // A layer the order does not know keeps its place after the ordered ones.
        map[static_cast<size_t>(i)].Order = place < 0 ? INT_MAX : place;
      }
    }
  }
  // Links of one layer and one reference field must end up side by side, because the loop below
  // starts a new query as soon as this pair changes. Sorting by anything else before R and P could
  // split a composite reference into checks of single columns.
  std::stable_sort(map.begin(), map.end(), [](const TLinkRow& a, const TLinkRow& b) {
    if (a.Order != b.Order) return a.Order < b.Order;
    if (a.R->ID != b.R->ID) return a.R->ID < b.R->ID;
    if (a.P->ID != b.P->ID) return a.P->ID < b.P->ID;
    return a.L->ID < b.L->ID;
  });

  Ref<TQueryManager> queryManager(
      Ulayersave::SaveTargetOf(Ref<IInterface>(layer))->GetSaveQueryManager());
  std::vector<std::string> naturalKey;
  // Only key fields that the open data really has can get a parameter. For a deletion the list
  // stays empty.
  if (mode == 0)
    for (const std::string& name : Text::CommaTextSplit(description->GetNaturalKeyStoreList()))
      if (!Text::Trim(name).empty() && data->FindField(Text::Trim(name)))
        naturalKey.push_back(Text::Trim(name));
  Ref<TReferenceCheckQuery> query;
  std::string group;
  for (const TLinkRow& row : map) {
    // Normally the linked name is the field of the saved layer itself; with a stored classifier
    // the formula has to name this layer, just as in GuardedReferencesOf.
    std::string field = row.L->LinkedName;
    if (!Text::Trim(row.P->ClsStoredName).empty())
      field = TakeFromSourceFormula(row.Mapping, alias);
    field = Text::Trim(field);
    // The formula takes its value from another layer, so this link says nothing about the saved
    // one.
    if (field.empty()) continue;
    // For layer 12 and reference field "Ref" the key is "12,Ref"; the linked fields under it form
    // one composite reference.
    const std::string key = std::to_string(row.R->ID) + "," + row.P->FieldName;
    if (key != group || !query) {
      if (query) result.push_back(query);
      group = key;
      // A table-name prefix names the database the table lives in: R's rows are in this save's
      // database only when its prefix is the saved layer's.
      const bool other = TablePrefix(row.R->TableName) != TablePrefix(description->TableName());
      // Left empty for another database. The query then gets the stand-by table "Single", which is
      // never read for this purpose, since CheckBefore refuses such a change before it executes
      // the query.
      const std::string table =
          other ? std::string() : Usqlscript::CheckIdentifier(TableWithoutPrefix(row.R->TableName));
      query = MakeRef<TReferenceCheckQuery>(other ? std::string("Single") : table);
      query->OtherDatabase = other;
      query->SetDescription(
          Text::Format("Проверка ссылочной целостности: ссылки на слой [%s] из слоя [%s].[%s]",
                       {Variant(alias), Variant(row.R->Alias), Variant(row.P->FieldName)}));
      // Finding no referring row is the good outcome; CheckBefore reads a true result of Execute
      // as "nobody refers".
      query->SetExpectedRows(0);
      query->SetProcessor(MakeRef<TExistSQLQueryProcessor>(queryManager.get()));
      query->RefLayerName = row.R->Name;
      query->RefLayerAlias = row.R->Alias;
      query->RefTableName = table;
      // These fields get a parameter but no constraint and no link, so they appear in the refusal
      // without narrowing the search. They do count in FieldNames, which FindReferencesInCache
      // looks at.
      for (const std::string& name : naturalKey)
        if (!row.P->NaturalKeyNull && !query->FieldNames->ContainsKey(name))
          query->FieldNames->Put(
              name,
              Ref<IInterface>(Ref<IQueryParam>(MakeRef<TSectorQueryParam>(*data, false, name))));
      // Becomes the query's own condition. CheckBefore joins the per-record conditions to it and
      // puts it back afterwards, so it must be set before the first run.
      if (Ulayeritf::IsTableOfLayerDataClass(row.R->TableName))
        query->SetCondition(Ulayersave::EqualsValueCondition("LayerRef", Variant(row.R->ID)));
      // Pairs of a mapping formula "@X=Y;…" name further columns of R.
      std::vector<std::string> formulas;
      if (Text::Trim(row.P->Formula).size() > 1 && Text::Trim(row.P->Formula)[0] == '@')
        formulas.push_back(Text::Trim(row.P->Formula));
      // With a stored classifier the pairs stand in LinkedName of the reference field without the
      // leading "@"; it is added so that one loop reads both forms.
      if (!Text::Trim(row.P->ClsStoredName).empty() && !Text::Trim(row.L->LinkedName).empty() &&
          !Text::Trim(row.P->LinkedName).empty())
        formulas.push_back("@" + row.P->LinkedName);
      for (const std::string& formula : formulas) {
        // Both separators are accepted. "@A=X;B=Y" becomes "A=X,B=Y" and gives two pairs: field A
        // of the saved layer against field X of R, and B against Y.
        std::string items = Text::StringReplace(formula.substr(1), ";", ",");
        for (const std::string& item : Text::DelimitedTextSplit(items, ',')) {
          std::string x, y;
          if (!Text::SplitNameValue(item, x, y)) continue;
          x = Text::Trim(x);
          y = Text::Trim(y);
          const TFieldRow* target = nullptr;
          for (const TFieldRow& f : fields)
            if (f.LayerID == row.R->ID && Text::SameText(f.FieldName, y)) target = &f;
          // The cast makes negative roles large, so only roles 0, 1 and 2 pass. A pair that names
          // an unknown field, or one without a single column, is passed over, and the search then
          // runs with one condition less.
          if (!target || !data->FindField(x) || static_cast<unsigned>(target->FieldRole) >= 3 ||
              target->DBName.find(',') != std::string::npos || Text::Trim(target->DBName).empty())
            continue;
          // The empty reference field marks this as a helper: a change of x alone does not make
          // CheckBefore run the check.
          AddLink(*query, *data, x, Text::Trim(target->DBName), target->FieldType == 3, {},
                  target->FieldName);
        }
      }
    }
    // Broken metadata stops the save here, as the reference could not be checked and dropping it
    // silently would let the save break it.
    if (!data->FindField(field))
      throw EBaseException("В поле \"" + field + "\" слоя \"" + row.R->Alias +
                           "\" имеется некорректная ссылка на текущий сохраняемый слой \"" + alias +
                           "\"");
    // A column list (composite) cannot be compared to one value: such a link is not checked.
    if (row.L->DBName.find(',') != std::string::npos || Text::Trim(row.L->DBName).empty()) continue;
    // The real link: it names the reference field, so a change of `field` triggers the check and
    // may be cascaded.
    AddLink(*query, *data, field, Text::Trim(row.L->DBName), row.L->FieldType == 3,
            row.P->FieldName, row.L->FieldName);
  }
  // The loop pushes a query only when the next group begins, so the last one is still waiting
  // here.
  if (query) result.push_back(query);
  // A group all of whose links were left out checks nothing.
  std::erase_if(result,
                [](const Ref<TReferenceCheckQuery>& q) { return q->FieldNames->Count() == 0; });
  return result;
}

// Gives the link map as a data set, one row per linked field. Without a layer, a manager or
// metadata the result is an open, empty set and not nil, so a caller can walk it without a test.
Ref<TStaticSet> BuildLinkSet(const Ref<ILayer>& layer) {
  auto set = MakeRef<TStaticSet>();
  for (const char* name : {"LayerID", "Layers_DependencyOrder", "ClsLayerID", "FieldType",
                           "FieldRole", "AggregationType"})
    set->CreateField(name, ftInteger, 0);
  set->CreateField("TableName", ftString, 255);
  set->CreateField("Alias", ftString, 256);
  for (const char* name : {"FieldName", "FieldNameSrc", "LinkedName", "DBName", "ClsName",
                           "ClsStoredName", "ParentLinkedName"})
    set->CreateField(name, ftString, 256);
  for (const char* name : {"Formula1", "Formula2", "Mapping1", "Mapping2"})
    set->CreateField(name, ftString, 513);
  set->CreateField("NaturalKey", ftInteger, 0);
  set->Open();
  TLayersManager* manager = layer ? layer->GetLayersManager() : nullptr;
  if (!manager) manager = GetLayersManager();
  if (!manager || !layer) return set;
  std::shared_ptr<const TMetadataRows> metadata = MetadataRowsOf(*manager);
  if (!metadata) return set;
  TLinkMap links;
  CollectLinks(links, std::move(metadata), layer->GetDescription()->Alias());
  auto put = [&](const char* name, const Variant& value) {
    set->FieldByName(name)->SetValue(value);
  };
  auto text = [&](const char* name, const std::string& value) {
    set->FieldByName(name)->SetAsString(value);
  };
  for (const TLinkRow& row : links.Rows) {
    set->Append();
    put("LayerID", Variant(row.R->ID));
    // The layer ID stands in as the starting order, as TLinkRow::Order does, until somebody sorts
    // the set by dependency.
    put("Layers_DependencyOrder", Variant(row.R->ID));
    text("TableName", row.R->TableName);
    text("Alias", row.R->Alias);
    // "FieldName" is the reference field P, and the linked field L goes to "FieldNameSrc". The
    // column, type and role below belong to L, while the classifiers and formulas belong to P.
    text("FieldName", row.P->FieldName);
    text("FieldNameSrc", row.L->FieldName);
    text("DBName", row.L->DBName);
    put("FieldType", Variant(row.L->FieldType));
    put("FieldRole", Variant(row.L->FieldRole));
    text("LinkedName", row.L->LinkedName);
    // Null is written back as null here and for "AggregationType", since 0 would read as a real
    // value.
    put("NaturalKey", row.P->NaturalKeyNull ? Variant::Null() : row.P->NaturalKey);
    text("ClsName", row.P->ClsName);
    text("ClsStoredName", row.P->ClsStoredName);
    text("Formula1", row.P->Formula1);
    text("Formula2", row.P->Formula2);
    put("AggregationType",
        row.P->AggregationNull ? Variant::Null() : Variant(row.P->AggregationType));
    text("ParentLinkedName", row.P->LinkedName);
    // 0 means that no classifier layer was found, and it leaves the set as null.
    put("ClsLayerID", row.ClsLayerID ? Variant(row.ClsLayerID) : Variant::Null());
    text("Mapping1", row.Mapping1);
    text("Mapping2", row.Mapping2);
    set->Post();
  }
  set->First();
  return set;
}

// ---- Consent ------------------------------------------------------------------------------------

int EnterLink(const std::string& alias, const std::string& link) {
  // Marks a link as being worked on and returns 1 for a new row or 2 for a known one. "To all"
  // answers given for any link are taken over here: after "yes to all" for layer A, entering layer
  // B gives its row LayerUpdate 2, and AskLayerUpdateConsent no longer asks.
  if (!State().Consents) State().Consents.emplace();
  std::vector<TConsentRow>& rows = *State().Consents;
  int layerUpdate = 0, accept = 0;
  auto any = [&](auto member, int value) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const TConsentRow& r) { return r.*member == value; });
  };
  // If both kinds of "to all" are present, yes wins over no. Plain answers stay with their own
  // link.
  if (any(&TConsentRow::LayerUpdate, 2))
    layerUpdate = 2;
  else if (any(&TConsentRow::LayerUpdate, 4))
    layerUpdate = 4;
  if (any(&TConsentRow::AcceptDate, 2))
    accept = 2;
  else if (any(&TConsentRow::AcceptDate, 4))
    accept = 4;
  else if (any(&TConsentRow::AcceptDate, 6))
    accept = 6;
  TConsentRow* row = FindConsent(alias, link);
  // The cascade has come back to a link whose own save is still running; going on could repeat
  // without end. The row stays active, as the outer caller still owns the mark and clears it.
  if (row && row->Active > 0) throw EBaseException(kRecursion);
  const int result = row ? 2 : 1;
  if (!row) {
    // The pointer is taken after the push, since growing the vector may move its rows.
    rows.push_back({alias, link, 0, 0, 0});
    row = &rows.back();
  }
  row->Alias = alias;
  row->LinkName = link;
  row->Active = 1;
  // A 0 means that nobody answered for all, and then the answer already stored for this link is
  // kept.
  if (layerUpdate) row->LayerUpdate = layerUpdate;
  if (accept) row->AcceptDate = accept;
  return result;
}

void LeaveLink(const std::string& alias, const std::string& link) {
  // Clears the mark only. The answers stay, so the next record with the same link is not asked
  // about again. A row that is gone after a reset is no error.
  if (TConsentRow* row = FindConsent(alias, link)) row->Active = 0;
}

// Returns 1 yes, 2 yes to all, 3 no, 4 no to all, 0 cancel. `buttons` is 1 for yes/no/cancel and 2
// or 3 for the set with "to all"; any other value shows OK alone, which counts as yes.
int AskUser(const std::string& message, int buttons) {
  int set = mbOK;
  if (buttons == 1) set = mbYesNoCancel;
  if (buttons == 2 || buttons == 3) set = mbYesNoToAllCancel;
  TModalRequest request;
  request.Kind = TModalKind::MessageDialog;
  request.Text = message;
  request.Caption = kCaption;
  request.Buttons = set;
  request.Icon = miQuestion;
  const int answer = Umodalhost::GetModalHost()->Execute(request);
  switch (answer) {
    case mrYes:
    case mrOK:
      return 1;
    case mrYesToAll:
      return 2;
    case mrNo:
      // With 3 the question is whether to go on at all, so "no" means the same as cancel and must
      // not be stored as "leave the rows unchanged".
      return buttons == 3 ? 0 : 3;
    case mrNoToAll:
      return buttons == 3 ? 0 : 4;
    // Closing the dialog, or any result not named above, counts as cancel.
    default:
      return 0;
  }
}

// Returns 6 to go on, 5 to leave the referring rows as they are, 2 to refuse. A stored answer
// comes first, then the bits, then a question. PrepareCascade calls it before the statement and
// RunCascade after it; the second call finds the stored answer and does not ask again.
int AskLayerUpdateConsent(const std::string& alias, const std::string& link, int bits, int kind) {
  TConsentRow* row = FindConsent(alias, link);
  int answer = row ? row->LayerUpdate : 0;
  const bool stored = answer != 0;
  // Bit 0x04 demands the question even if a ready answer is set: 0x01 alone gives "yes to all",
  // but 0x05 asks. Without any of the bits the user is asked as well.
  if (answer == 0 && !(bits & 0x04)) {
    if (bits & 0x01)
      answer = 2;
    else if (bits & 0x02)
      answer = 4;
  }
  if (answer == 0) {
    const std::string pair = alias + " (ссылка " + link + ")";
    // The low byte is compared, so marks in the higher bits would not change the wording.
    if ((kind & 0xFF) == 3)
      answer = AskUser("Удалить данные из слоя " + pair + "?", 2);
    else if ((kind & 0xFF) == 4)
      answer = AskUser("Ссылки из слоя " + pair +
                           " не будут обновлены и вероятно станут ошибочными. Продолжить?",
                       3);
    else
      answer = AskUser("Обновить данные слоя " + pair + "?", 2);
  }
  // Searched again because the dialog may have let other code add rows and move the vector. A
  // cancel stores 0, so the next call asks once more.
  if (!stored && (row = FindConsent(alias, link))) row->LayerUpdate = answer;
  if (answer == 1 || answer == 2) return 6;
  if (answer == 3 || answer == 4) return 5;
  return 2;
}

// Returns 6 to change the record, 1 to change it and set its rejection date to 0, 5 to skip it, 0
// to stop the cascade. The answer is kept per link, so even a plain "yes" holds for the later
// records of that link; "to all" only adds that EnterLink carries it to other links.
int AskAcceptedDocumentsConsent(const std::string& alias, const std::string& link, int bits,
                                int kind) {
  TConsentRow* row = FindConsent(alias, link);
  int answer = row ? row->AcceptDate : 0;
  if (answer == 0) {
    // Bit 0x40 demands the question; otherwise 0x08 means yes to all, 0x10 no to all and 0x20 an
    // immediate stop, tested in this order.
    if (!(bits & 0x40)) {
      if (bits & 0x08)
        answer = 2;
      else if (bits & 0x10)
        answer = 4;
      else if (bits & 0x20)
        return 0;
    }
    if (answer == 0)
      answer = AskUser(
          "Разрешить обновление данных по утверждённым документам в слое " + alias +
              "?\r\nДа - обновить данные. Будут обновлены ссылки, то есть изменено содержание уже "
              "утверждённых документов; \r\nНет - оставить данные без изменений. В таком случае в "
              "слоях будет нарушена ссылочная целостность; \r\nОтмена - отменить сохранение данных",
          2);
    // Rows to be deleted get no rejection date, so the second question is for the other kinds
    // only. Here 0x200 demands the question, 0x80 answers yes and 0x100 no.
    if ((kind & 0xFF) != 3 && (answer == 1 || answer == 2)) {
      int zero = 0;
      if (!(bits & 0x200)) {
        if (bits & 0x80)
          zero = 1;
        else if (bits & 0x100)
          zero = 3;
      }
      if (zero == 0)
        zero = AskUser(
            "Проставить нулевую дату отклонения в изменяемых записях утверждённых документов?", 1);
      // Yes adds 4 to the answer: "yes to all" 2 becomes 6, and the function returns 1. No leaves
      // the answer as it is; a cancel returns before anything is stored, so the next record asks
      // again.
      if (zero == 1)
        answer += 4;
      else if (zero != 3)
        return 0;
    }
    if ((row = FindConsent(alias, link))) row->AcceptDate = answer;
  }
  if (answer == 1 || answer == 2) return 6;
  if (answer == 3 || answer == 4) return 5;
  if (answer == 5 || answer == 6) return 1;
  return 0;
}

// Both parts go together: answers and cached values belong to the same run of changes, and old
// values left behind could match records changed later.
void ResetCascadeState() {
  State().Consents.reset();
  State().ReferringRows.clear();
}

// `known` tells a layer never seen from one seen and found not worth searching; the pointer is
// null for both. It leads into the shared state, so it is valid only until the next reset.
const TReferringRows* CachedReferringRows(const std::string& alias, bool& known) {
  auto entry = State().ReferringRows.find(Upper(alias));
  known = entry != State().ReferringRows.end();
  return known && entry->second ? &*entry->second : nullptr;
}

bool CascadeStateExists() {
  return State().Consents.has_value();
}

// Puts both hooks in place once per process, however often it is called. Nothing is checked or
// guarded in a save before this has run.
void InstallReferenceChecks() {
  static std::once_flag once;
  std::call_once(once, [] {
    Ulayersave::SetReferringGuardHook([](const Ref<ILayerSaveTarget>& target,
                                         const Ref<IInterface>& layerObject,
                                         const Ref<IUpdateQuery>& query, bool isInsert) {
      std::vector<TGuardedReference> references =
          GuardedReferencesOf(target->GetSaveDescription(), *target->GetSaveData());
      // The returned value tells the caller whether anything was connected to the query.
      if (references.empty()) return false;
      auto guards = MakeRef<TTakeReferenceGuards>(std::move(references), isInsert,
                                                  target->GetSaveQueryManager());
      // Without the layer's save events to tell one unit of work from the next, every record
      // takes its guards.
      if (Ref<IConnectionPoints> events = Supports<IConnectionPoints>(layerObject))
        events->ConnectController("ДоСохраненияИзменений", MakeRef<TForgetReferenceGuards>(guards));
      else
        guards->SetOnePerSave(false);
      query->ConnectController(kCanExecute, guards);
      return true;
    });
    // Runs when a save query is built, not per record: metadata, cascade flags and options are
    // read here once and held by the controllers. Flags changed later take effect only after the
    // save queries are dropped and built again.
    Ulayersave::SetReferenceCheckHook([](const Ref<ILayerSaveTarget>& target,
                                         const Ref<IInterface>& layerObject,
                                         const Ref<IUpdateQuery>& query, bool isDelete) {
      Ref<ILayer> layer = Supports<ILayer>(layerObject);
      // The cascade options are object variables that the code reads from TLayer, so another kind
      // of layer object gets no checks from here.
      auto* runtime = dynamic_cast<TLayer*>(layer.get());
      if (!runtime) return false;
      std::vector<Ref<TReferenceCheckQuery>> checks =
          BuildReferenceCheckQueries(layer, isDelete ? 1 : 0);
      if (checks.empty()) return false;
      const Variant flags = runtime->ObjectVariableExists("$CascadeOptions_Flags")
                                ? runtime->GetObjectVariable("$CascadeOptions_Flags")
                                : Variant();
      // The options table is reached through the adapter that keeps it alive.
      Ref<TStaticSet> options;
      if (runtime->ObjectVariableExists("$CascadeOptions")) {
        const Variant value = runtime->GetObjectVariable("$CascadeOptions");
        if (value.IsInterface())
          if (Ref<IStaticSet> adapter = Supports<IStaticSet>(value.AsInterface()))
            options = adapter->GetDataSet();
      }
      // One controller per query, each with its own prepared cascade, so two referring layers can
      // be cascaded for the same record.
      for (const Ref<TReferenceCheckQuery>& check : checks) {
        auto controller = MakeRef<TRunCheckConstraintQuery>(
            check, isDelete, flags.IsClear() || flags.IsNull() ? 0 : flags.AsInteger(), options,
            target->GetSaveDescription(), *target->GetSaveData(), target->GetSaveQueryManager());
        // The same object listens to both events, because the operation prepared before the
        // statement has to be at hand after it.
        query->ConnectController(kCanExecute, controller);
        if (controller->HasCascadeKinds()) query->ConnectController(kAfterExecute, controller);
      }
      return true;
    });
  });
}

}  // namespace Urefchecks

// ---- The check ----------------------------------------------------------------------------------

TRunCheckConstraintQuery::TRunCheckConstraintQuery(
    const Ref<Urefchecks::TReferenceCheckQuery>& checkQuery, bool isDelete, int generalCascadeFlags,
    const Ref<TStaticSet>& cascadeOptions, const Ref<ILayerDescription>& description,
    TStaticSet& data, TQueryManager* queryManager)
    : query_(checkQuery),
      data_(&data),
      isDelete_(isDelete),
      description_(description),
      queryManager_(queryManager),
      generalCascadeFlags_(generalCascadeFlags) {
  // Collects the cascade kind and the confirmation bits for those fields that this query really
  // covers. Update and deletion have separate flags, so a field may cascade in one case and be
  // refused in the other.
  for (const Ulayerdata::TLayerFieldInfo& f : Ulayerdata::ReadFieldInfos(description)) {
    if (!(f.FieldFlags & Urefchecks::kCascadeBits)) continue;
    if (!query_->FieldNames->ContainsKey(f.FieldName)) continue;
    const int kind = Urefchecks::CascadeKindOf(f.FieldFlags, isDelete);
    // Without a kind the field is left out of kinds_, and with no entries at all the controller
    // can only refuse.
    if (kind == 0) continue;
    kinds_[f.FieldName] = kind;
    if (cascadeOptions && cascadeOptions->Active() &&
        cascadeOptions->Locate("FieldName", Variant(f.FieldName), loCaseInsensitive)) {
      // Without a row for the field there are no bits, and AskLayerUpdateConsent then asks the
      // user.
      TField* bits = cascadeOptions->FindField(isDelete ? "ConfirmOnDelete" : "ConfirmOnUpdate");
      if (bits && !bits->IsNull()) confirm_[f.FieldName] = static_cast<int>(bits->AsLargeInt());
    }
  }
}

void TRunCheckConstraintQuery::Perform(const Ref<IParamValues>& params) {
  // The count of changed records is taken as the sign of the event after the statement; the event
  // before it does not bring one.
  if (params->Exists("ИзмененоЗаписей"))
    RunAfter(params);
  else
    CheckBefore(params);
}

// Lets the statement pass by returning and stops it by throwing. The order is: compose the
// condition from the old values, take the guard, search the database, then the cache, and at last
// try a cascade before refusing.
void TRunCheckConstraintQuery::CheckBefore(const Ref<IParamValues>& params) {
  // An operation left from a record whose statement never finished must not run for this one.
  pending_.reset();
  const Variant data = params->Get_Value("Данные");
  const Variant oldData = params->Get_Value("СтарыеДанные");
  TRecordBuffer now = Uqueryobjects::RecordOf(data);
  TRecordBuffer before = Uqueryobjects::RecordOf(oldData);
  if (!isDelete_) {
    bool changed = false;
    for (int i = 0; i < query_->FieldNames->Count() && !changed; ++i) {
      const std::string name = query_->FieldNames->Get_Key(i);
      // Helper and natural-key fields have no reference field, so an update that changes only
      // those breaks no reference and ends below without a query.
      if (query_->RefFieldOf(name).empty()) continue;
      changed =
          ParamValueChanged(Supports<IQueryParam>(query_->FieldNames->Get_Value(i)), now, before);
    }
    if (!changed) return;
  }
  // The referring rows hold the values the record had before the change: null or equality is
  // chosen by those values too (a value turned empty must not match every empty column).
  Ref<IDocCondition> condition;
  for (int i = 0; i < query_->FieldNames->Count(); ++i) {
    const std::string name = query_->FieldNames->Get_Key(i);
    Ref<IQueryParam> param = Supports<IQueryParam>(query_->FieldNames->Get_Value(i));
    // Say A=5 and B is empty in the old record: the search is "A's column = 5 and B's column null
    // or empty". Equality with an empty value would miss rows that refer with B left blank.
    Ref<TInterfaceMap> map =
        ParamEmpty(param, before) ? query_->NullConstraints : query_->EqualConstraints;
    // Natural-key fields have no constraint and add nothing here.
    if (!map->ContainsKey(name)) continue;
    condition = Ulayersave::AndConditions(condition, Supports<IDocCondition>(map->Get(name)));
  }
  // The query object serves all the records of the save. Without the restore the conditions of one
  // record would pile up on those of the next.
  const Ref<IDocCondition> saved = query_->GetCondition();
  // Kept beyond this call: SelectIDs lists the rows by it, and RunCascade uses it to verify that
  // no reference is left.
  lastCondition_ = Ulayersave::AndConditions(condition, saved);
  struct TRestore {
    Urefchecks::TReferenceCheckQuery& query;
    Ref<IDocCondition> condition;
    // Works on each way out, the refusals by exception included.
    ~TRestore() {
      query.SetCondition(condition);
      query.SetProcessorData(nullptr);
    }
  } restore{*query_, saved};
  query_->SetCondition(lastCondition_);
  query_->SetProcessorData(nullptr);
  // A referring layer in another database is outside this save's unit of work: its references
  // can be neither checked with the change nor changed with it.
  if (query_->OtherDatabase)
    throw EBaseException("Нарушение ссылочной целостности: слой \"" + query_->RefLayerAlias +
                         "\" хранится в другой базе данных, чем слой \"" + description_->Alias() +
                         "\"; ссылки между базами данных не проверяются, изменение записи "
                         "отклонено");
  // Taken before the search, so that a reference another user is just writing is either committed
  // and found, or has to wait for this unit of work.
  TakeGuard(before);
  const bool none = query_->GetProcessor()->Execute(query_, data, oldData);
  std::string cached;
  // The cache is asked only if the database shows nothing. An earlier cascade of the same run may
  // already have rewritten one part of a composite reference, and the row is then found only by
  // the values it had before.
  if (none && !FindReferencesInCache(data, oldData, cached)) return;
  // One of the two lists is empty here: either the database found rows and the cache was not
  // asked, or the other way round.
  const std::string ids = MergeIDLists(none ? std::string() : GetReferringIDs(oldData), cached);
  // Tells OpenReferringRows that the database no longer holds the old values, so the rows can be
  // opened only by their IDs.
  fromCache_ = !cached.empty();
  // Listing mode: the caller gets the IDs through its parameters and, with the second flag,
  // neither a cascade nor a refusal follows.
  if (params->Exists("ВернутьСписокСсылок")) params->Set_AsString("СписокСсылок", ids);
  if (params->Exists("ИгнорироватьСсылки")) return;
  // No IDs means that reading the list failed; a cascade would not know its rows, so the change is
  // refused.
  if (!kinds_.empty() && !ids.empty() && ResolveCascade(data, oldData, ids)) return;
  throw EBaseException(Refusal(oldData, ids));
}

// Uses the reference fields only, with upper-case names and "" for null, exactly as
// TTakeReferenceGuards composes its key. Helper fields must stay out, because the referring side
// does not include them.
void TRunCheckConstraintQuery::TakeGuard(TRecordBuffer before) {
  std::vector<std::pair<std::string, std::string>> values;
  bool empty = true;
  for (const auto& [name, refField] : query_->RefFieldNames) {
    Ref<IQueryParam> param = Supports<IQueryParam>(query_->FieldNames->Get(name));
    if (!param) continue;
    empty = empty && ParamEmpty(param, before);
    values.push_back({Upper(name), !before || param->IsNull(before) ? std::string()
                                                                    : param->GetValueText(before)});
  }
  // Empty old values are referred to by no new reference that takes a guard. Outside a unit of
  // work (a listing of referring records) nothing is written, so nothing needs guarding.
  if (values.empty() || empty || queryManager_->UpdatesDepth() == 0) return;
  // The saved layer is the referenced one here, so its own ID belongs in the guard.
  Usaveguards::TakeGuard(*queryManager_, description_->ID(), ReferenceGuardKey(std::move(values)));
}

std::string TRunCheckConstraintQuery::Refusal(const Variant& oldData, const std::string& ids) {
  const std::string name = "\"" + description_->Name() + "\"";
  std::string text = "Нарушение ссылочной целостности: в слое \"" + query_->RefLayerName + "\"";
  if (isDelete_)
    text += " присутствуют ссылки на удаляемую из слоя " + name + " запись:";
  else
    text += " присутствуют ссылки на старые значения текущей записи слоя " + name + ":";
  // The ID list may be empty when it could not be read; the refusal stands without it.
  return text + "\r\n" + DescribeKeyValues(oldData) + "\r\nID записей: " + ids + "\r\n";
}

std::string TRunCheckConstraintQuery::DescribeKeyValues(const Variant& oldData) {
  TRecordBuffer before = Uqueryobjects::RecordOf(oldData);
  Ref<ILayerFieldsDescription> fields = description_->GetFieldsDescription();
  std::string text;
  for (int i = 0; i < query_->FieldNames->Count(); ++i) {
    const std::string name = query_->FieldNames->Get_Key(i);
    Ref<IQueryParam> param = Supports<IQueryParam>(query_->FieldNames->Get_Value(i));
    // Find also places the description on the field it finds, and DisplayLabel then belongs to
    // that field. An unknown field is shown by its name.
    const std::string label = fields->Find(name) ? fields->DisplayLabel() : name;
    const std::string value = before && !param->IsNull(before) ? param->GetValueText(before) : "";
    text += "\r\n\"" + label + "\"" + (value.empty() ? " пустой" : " = " + value);
  }
  return text;
}

// Lists the IDs of the referring rows by the condition CheckBefore left behind, bound to the old
// record. `where` is put in front as it is, so it has to be empty or end in "AND ", as in "(not
// (ID in (5,7))) AND ".
std::vector<std::string> TRunCheckConstraintQuery::SelectIDs(const std::string& comment,
                                                             const std::string& where,
                                                             const Variant& oldData) {
  std::vector<std::string> ids;
  // Before the first check there is no condition, and a select without one would list the whole
  // table.
  if (!lastCondition_) return ids;
  const auto server = static_cast<TSQLServerKind>(queryManager_->GetServerKind());
  TSQLCondition sql = lastCondition_->GetSQL(server);
  // Parameters of an earlier query on the shared manager must not mix with the ones bound next.
  queryManager_->ResetParams();
  Uqueryobjects::BindQueryParams(*queryManager_, Uqueryobjects::RecordOf(oldData), sql.Params);
  queryManager_->ProcessQuery(true, "/*" + Ulayerdata::CommentText(comment) +
                                        "*/\r\nSELECT ID FROM " + query_->RefTableName + " WHERE " +
                                        where + "(" + sql.Text + ")");
  Ref<TStaticSet> rows = queryManager_->GetSource();
  if (!rows) return ids;
  for (rows->First(); !rows->Eof(); rows->Next())
    if (TField* id = rows->FindField("ID"); id && !id->IsNull()) ids.push_back(id->AsString());
  return ids;
}

std::string TRunCheckConstraintQuery::GetReferringIDs(const Variant& oldData) {
  try {
    return Text::DelimitedTextJoin(SelectIDs("Выборка ИД по слою " + query_->RefLayerAlias +
                                                 ", ссылающихся на запись проверяемого слоя",
                                             "", oldData),
                                   ',');
  } catch (const std::exception&) {
    // The list only completes a message or feeds a cascade. CheckBefore takes an empty one as "no
    // cascade possible" and still refuses, so swallowing the error lets nothing through.
    return {};
  }
}

// Keeps the order of the first list and adds what is new: "1,2" and "2,3" give "1,2,3".
std::string TRunCheckConstraintQuery::MergeIDLists(const std::string& a, const std::string& b) {
  std::vector<std::string> items = Text::CommaTextSplit(a);
  for (const std::string& item : Text::CommaTextSplit(b))
    if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

// Tells whether the rows the user chose to skip are the only ones still referring to the old
// values.
bool TRunCheckConstraintQuery::NoReferencesExcept(const Variant& oldData,
                                                  const std::string& skipped) {
  try {
    // The skipped IDs are numbers of this layer's rows, bound 1500 to a list at most.
    std::vector<std::string> ids = Text::CommaTextSplit(skipped);
    std::string where;
    // 3200 skipped IDs become three lists of 1500, 1500 and 200, joined by AND, so a row must be
    // in none of them to count.
    for (size_t start = 0; start < ids.size(); start += 1500) {
      std::string list;
      for (size_t i = start; i < std::min(ids.size(), start + 1500); ++i)
        list += (list.empty() ? "" : ",") + std::to_string(Text::StrToInt(ids[i]));
      where += "(not (ID in (" + list + "))) AND ";
    }
    return SelectIDs("Проверка наличия ссылок, за исключением пропущенных при обновлении", where,
                     oldData)
        .empty();
  } catch (const std::exception&) {
    // If the question cannot be answered, references are assumed to be left, and the cascade is
    // reported as failed.
    return false;
  }
}

// Finds the field of R that has to be written so that the reference through `linkField` gets a new
// value of `fieldName`. Let "Ref" have ID 40 and "RefCode" have LinkedField 40 and LinkedName
// "Code": for "Code" the result is "RefCode". An empty result makes ResolveCascade pass the field
// over.
std::string TRunCheckConstraintQuery::ResolveReferringField(const Ref<ILayerDescription>& r,
                                                            const std::string& linkField,
                                                            const std::string& fieldName) {
  Ref<TStaticSet> data = r->GetFieldsDescription()->Data();
  data->PushView();
  // The search must see all the fields, whatever view the shared description data has at the
  // moment; the view is put back before the return.
  data->ResetView(0);
  std::string result;
  int linkId = 0, linkType = 0;
  bool found = false;
  for (data->First(); !data->Eof(); data->Next())
    if (Text::SameText(data->FieldText("FieldName"), linkField)) {
      linkId = FieldInt(*data, "ID");
      linkType = FieldInt(*data, "FieldType");
      found = true;
      break;
    }
  if (found) {
    for (data->First(); !data->Eof(); data->Next()) {
      bool isNull = false;
      const int linked = FieldInt(*data, "LinkedField", &isNull);
      if (!isNull && linked == linkId && Text::SameText(data->FieldText("LinkedName"), fieldName)) {
        result = data->FieldText("FieldName");
        break;
      }
    }
    // Without a linked field the reference field itself holds the value, except for type 13, which
    // is not written directly.
    if (result.empty() && linkType != 13) result = linkField;
  }
  data->PopView();
  return result;
}

// Gives the text a referring field gets when its referenced record is deleted under the update
// kind. An unknown field and a missing default both give "", which RunCascade writes as null.
std::string TRunCheckConstraintQuery::DefaultValueText(const Ref<ILayerDescription>& r,
                                                       const std::string& fieldName,
                                                       TField* field) {
  Ref<ILayerFieldsDescription> fields = r->GetFieldsDescription();
  if (!fields->Find(fieldName)) return {};
  const std::string text = Text::Trim(fields->DefaultValue());
  TStaticSet* rows = field ? field->DataSet() : nullptr;
  // With no record to try the default on, its raw text is returned.
  if (text.empty() || !rows || rows->RecordCount() == 0) return text;
  // The default as the field's type writes it (a number "010" reads back as "10"): written into
  // the first record and read back, then the record is put back untouched.
  // The field's change hook is off meanwhile: the value written is taken back.
  const THookHandle silent =
      Udatasethooks::ConnectOnChange(*field, {}, Udatasethooks::TOnRemove::RestorePrevious);
  std::string result = text;
  // Moves the cursor of the referring rows; RunCascade returns to the first row before its walk.
  rows->First();
  rows->Edit();
  try {
    field->SetAsString(text);
    result = field->AsString();
  } catch (const std::exception&) {
    // The field does not accept the text; the raw default is returned, and the error then comes up
    // when the value is really written.
    result = text;
  }
  rows->Cancel();
  return result;
}

// Turns the fields of one record into one operation: which R fields to write, one kind for all of
// them and the joined confirmation bits. False sends CheckBefore on to its refusal; true lets the
// statement run, with or without a cascade to follow.
bool TRunCheckConstraintQuery::ResolveCascade(const Variant& data, const Variant& oldData,
                                              const std::string& ids) {
  TRecordBuffer now = Uqueryobjects::RecordOf(data);
  TRecordBuffer before = Uqueryobjects::RecordOf(oldData);
  TLayersManager* manager = GetLayersManager();
  // This layer object serves only to look at the fields of R; RunCascade creates another one to
  // change the rows.
  Ref<ILayer> r = manager ? manager->CreateLayer(Variant(query_->RefLayerAlias)) : nullptr;
  if (!r) return false;
  auto operation = std::make_unique<TLayerCascadeOperation>();
  // Both marks start as set, and each field without a mark clears it, so a mark survives only if
  // all the cascaded fields carry it. Fields with 0x301 and 0x101 leave 0x100.
  operation->Extra = 0x300;
  int kind = 0;
  try {
    for (int i = 0; i < query_->FieldNames->Count(); ++i) {
      const std::string name = query_->FieldNames->Get_Key(i);
      Ref<IQueryParam> param = Supports<IQueryParam>(query_->FieldNames->Get_Value(i));
      // An update rewrites just the parts that changed; a deletion takes them all.
      if (!isDelete_ && !ParamValueChanged(param, now, before)) continue;
      const std::string link = query_->RefFieldOf(name);
      if (link.empty()) continue;
      auto entry = kinds_.find(name);
      // In an update each changed reference field needs a rule, or the rows would keep a part of
      // the old value, so the whole cascade is given up. In a deletion a field without a rule is
      // skipped, and another field may still decide.
      if (entry == kinds_.end() || (entry->second & 0xFF) == 0) {
        if (isDelete_) continue;
        return false;
      }
      const std::string target = ResolveReferringField(r->GetDescription(), link, name);
      if (target.empty()) continue;
      operation->FieldMap.push_back({name, {link, target}});
      // For kinds 3 then 2 the result is 2, for 2 then 3 it stays 2, for 2 then 1 it becomes 1,
      // and for 3 then 4 it is 4.
      const int k = entry->second & 0xFF;
      // Update wins over everything, emptying over deleting and leaving; between those two the
      // later field wins.
      if (kind != 1 && !(kind == 2 && k != 1)) kind = k;
      if (!(entry->second & 0x100)) operation->Extra &= ~0x100;
      if (!(entry->second & 0x200)) operation->Extra &= ~0x200;
      // Bits of all the fields are joined, and a demand to ask outweighs a ready answer: 0x01 from
      // one field and 0x04 from another give 0x05, which asks.
      if (auto bits = confirm_.find(name); bits != confirm_.end())
        operation->ConfirmBits |= bits->second;
    }
    // No field brought a rule and a target, so there is nothing to cascade.
    if (kind == 0) return false;
    operation->Kind = kind;
    operation->IDs = ids;
    operation->FromCache = fromCache_;
    operation->Data = data;
    operation->OldData = oldData;
    return PrepareCascade(data, oldData, std::move(operation));
  } catch (const std::exception& e) {
    // Adds the two layers to the message; a cascade inside a cascade so reports its whole path.
    throw EBaseException("Ошибка при каскадном обновлении данных по слою " + query_->RefLayerAlias +
                         " по ссылке на слой " + description_->Alias() + ": \r\n" + e.what());
  }
}

bool TRunCheckConstraintQuery::PrepareCascade(const Variant& data, const Variant& oldData,
                                              std::unique_ptr<TLayerCascadeOperation> operation) {
  // On this type of system no cascade is prepared, and CheckBefore refuses the change.
  if (Text::SameText(Uglobalvars::SystemProperties()->Get("ТипСистемы", ""), "СерверУРМ"))
    return false;
  const std::string link = operation->LinkName();
  const std::string& alias = query_->RefLayerAlias;
  int answer = 0;
  // Creates the row that the answer is stored in, and throws if this link is already being saved
  // further up. The mark is cleared right after the question, since the change of the rows comes
  // only after the statement.
  Urefchecks::EnterLink(alias, link);
  try {
    answer =
        Urefchecks::AskLayerUpdateConsent(alias, link, operation->ConfirmBits, operation->Kind);
  } catch (...) {
    Urefchecks::LeaveLink(alias, link);
    throw;
  }
  Urefchecks::LeaveLink(alias, link);
  // Leaving is agreed to or refused, with nothing to do afterwards: on consent the statement runs
  // and the references stay as they are.
  if (operation->Kind == 4) return answer == 6;
  // "No" keeps the referring rows unchanged but lets the statement go on; a cancel, one line
  // below, stops it.
  if (answer == 5) return true;
  if (answer == 2) return false;
  // A field that must be filled and has no default cannot be emptied. Found out here, it stops the
  // change before the statement runs and not in the middle of the cascade.
  if (operation->Kind == 2) {
    TLayersManager* manager = GetLayersManager();
    Ref<ILayer> r = manager->CreateLayer(Variant(alias), 128);
    Ref<ILayerFieldsDescription> fields = r->GetDescription()->GetFieldsDescription();
    for (const auto& [name, pair] : operation->FieldMap)
      if (fields->Find(pair.second) && fields->Required() != 0 &&
          Text::Trim(fields->DefaultValue()).empty())
        throw EBaseException("Невозможно сбросить значение поля " + pair.second + " в слое " +
                             alias + ": поле обязательно к заполнению!");
  }
  (void)data;
  (void)oldData;
  // From here on RunAfter owns the next step; the operation waits for the event after the same
  // record's statement.
  pending_ = std::move(operation);
  return true;
}

void TRunCheckConstraintQuery::RunAfter(const Ref<IParamValues>& params) {
  if (!pending_) return;
  // Taken out before it runs, so the operation cannot start twice, neither after an exception nor
  // if the save of R leads back here.
  std::unique_ptr<TLayerCascadeOperation> operation = std::move(pending_);
  const Variant data = params->Get_Value("Данные");
  // The event belongs to another record than the one the cascade was prepared for, so the
  // operation is dropped.
  if (Uqueryobjects::RecordOf(data) != Uqueryobjects::RecordOf(operation->Data)) return;
  try {
    // The statement has already run, so a failure can be reported only by throwing; returning
    // would leave the references broken.
    if (!RunCascade(data, operation->OldData, *operation))
      throw EBaseException(
          "не удалось обновить ссылки. Возможно нет прав на изменение данных слоя. \r\nID "
          "записей: " +
          GetReferringIDs(operation->OldData));
  } catch (const std::exception& e) {
    throw EBaseException("Ошибка при каскадном обновлении данных по слою " + query_->RefLayerAlias +
                         " в ссылке на слой " + description_->Alias() + ": \r\n" + e.what());
  }
}

// Opens the referring rows, hands the cascade flags on to R, changes or deletes the rows, saves
// them and verifies that no reference to the old values is left. True means done or deliberately
// left alone; false becomes an error in RunAfter.
bool TRunCheckConstraintQuery::RunCascade(const Variant& data, const Variant& oldData,
                                          TLayerCascadeOperation& operation) {
  const std::string& alias = query_->RefLayerAlias;
  const std::string link = operation.LinkName();
  // Normally returns the answer stored by PrepareCascade without a dialog.
  const int answer =
      Urefchecks::AskLayerUpdateConsent(alias, link, operation.ConfirmBits, operation.Kind);
  if (answer == 5) return true;
  if (answer != 6) return false;
  const int kind = operation.Kind;
  Ulogitf::LogEvent("", -1, 4);
  Ulogitf::LogEvent(kind == 3 ? "/*Старт каскадного удаления данных в слое " + alias + "*/"
                              : "/*Старт каскадного обновления данных в слое " + alias + "*/",
                    -1, 4);
  TLayersManager* manager = GetLayersManager();
  Ref<ILayer> r = manager->CreateLayer(Variant(alias), 128);
  auto* layer = dynamic_cast<TLayer*>(r.get());
  // The steps below need the save and flag functions of TLayer itself.
  if (!layer) return false;
  // The referring layer writes in the save's unit of work: never into another database.
  Ref<ILayerSaveTarget> target = Ulayersave::SaveTargetOf(Ref<IInterface>(r));
  // Both sides must share one query manager, or R's changes would not commit or fail together with
  // the record that caused them.
  if (target->GetSaveQueryManager() != queryManager_.get())
    throw EBaseException("Слой \"" + alias + "\" хранится в другой базе данных, чем слой \"" +
                         description_->Alias() +
                         "\": каскадное изменение ссылок между базами данных не выполняется");
  // The cascade bits go to this layer object's own description, never to its prototype's.
  layer->OwnDescription();
  // Serves both ways of opening in OpenReferringRows; AddLayerRightsParams may add a condition to
  // it.
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue("$Version.ВыбратьБезОграничений", Variant(1));
  context->SetValue("$BudgetRef", Variant(-1));
  context->SetValue("$Modification.ВыбратьПоправкиСОсновнымиДанными", Variant(1));
  context->SetValue("$Filter.ОтключитьФильтрациюСправочниковПоСостоянию", Variant("*"));
  context->SetValue("$System.ВсегдаОбновлятьДеталь", Variant(1));
  context->SetValue("$System.НеСбрасыватьСсылки", Variant(1));
  Urefchecks::AddLayerRightsParams(context, alias, "Изменение");
  // The details R creates while it is saved get the cascade bits and are cached when read.
  Ref<IController> writeChanges(
      MakeRef<TRunCheckConstraintWriteChangesInCache>(Ref<TRunCheckConstraintQuery>(this)));
  // Connected before R is opened, so that details created from then on pass through the
  // controller.
  layer->ConnectController("СозданиеДетализацииКаскад", writeChanges);
  TRecordBuffer now = Uqueryobjects::RecordOf(data);
  TRecordBuffer before = Uqueryobjects::RecordOf(oldData);
  OpenReferringRows(*layer, context, before, operation);
  TStaticSet& rows = *layer->GetData();
  TField* acceptDate = rows.FindField("AcceptDate");
  TField* rejectDate = rows.FindField("RejectDate");
  TField* idField = rows.FindField("ID");
  const int mask = Urefchecks::CascadeFlagMask(kind);
  // Without the mark 0x100 the cascade goes on into the details of R:
  // TRunCheckConstraintWriteChangesInCache reads this value whenever a detail is created.
  if (!(operation.Extra & 0x100)) detailFieldFlags_ = mask;
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  // Adds the mask to all fields, or to the named one. Existing flags are kept, so rules of R's own
  // stay in force beside the one passed on.
  auto orFlags = [&](const std::string& only) {
    Ref<TStaticSet> set = fields->Data();
    set->PushView();
    set->ResetView(0);
    for (set->First(); !set->Eof(); set->Next())
      if (only.empty() || Text::SameText(set->FieldText("FieldName"), only)) {
        fields->Edit();
        try {
          fields->SetFieldFlags(fields->FieldFlags() | mask);
          fields->Post();
        } catch (...) {
          fields->Cancel();
          throw;
        }
      }
    set->PopView();
  };
  // Extra 0 puts the mask on all fields of R, 0x200 on the written fields only, and 0x100 or 0x300
  // on none, which ends the cascade at R.
  if (!(operation.Extra & 0x300)) orFlags({});
  if (!(operation.Extra & 0x100))
    for (const auto& [name, pair] : operation.FieldMap) orFlags(pair.second);
  // Passes the user's confirmation settings on to R for its own cascades. The controller is
  // optional; without it R is saved with the settings it has.
  if (operation.ConfirmBits != 0) {
    Ref<IController> enable;
    try {
      enable = Ucontrollersitf::CreateController(Ucontrollernames::kCascadeUpdateOn);
    } catch (const EControllerNotRegistered&) {
      enable = nullptr;
    }
    if (enable)
      enable->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(static_cast<ILayer*>(layer))},
                                            {"МоментВызова", 3},
                                            {"ФлагиЗапроса", operation.ConfirmBits},
                                            {"ФлагиОбщие", generalCascadeFlags_}}));
  }
  // Save queries built before this point would carry checks made from the old flags; they have to
  // be built anew with the bits set above.
  layer->DropSaveQueries();
  // Must happen before the first edit, since the cache is there to remember the values the rows
  // had. A deletion rewrites nothing and needs no such memory.
  if (kind == 1 || kind == 2) TRunCheckConstraintQuery::CacheLayerChanges(r);
  struct TChange {
    TField* Field;
    std::string NewText;
  };
  std::vector<TChange> changes;
  // A deletion writes no values, and its rows are the same for all the entries.
  size_t entries =
      kind == 3 ? std::min<size_t>(1, operation.FieldMap.size()) : operation.FieldMap.size();
  for (size_t j = 0; j < entries; ++j) {
    const auto& [name, pair] = operation.FieldMap[j];
    Ref<IQueryParam> param = Supports<IQueryParam>(query_->FieldNames->Get(name));
    TField* field = rows.FindField(pair.second);
    // Null becomes "", which the walk below writes as null again.
    std::string newText = now && !param->IsNull(now) ? param->GetValueText(now) : "";
    const std::string oldText = before && !param->IsNull(before) ? param->GetValueText(before) : "";
    // The referenced record goes away, so there is no new value to follow and the default of R's
    // field takes its place.
    if (isDelete_ && kind == 1)
      newText = DefaultValueText(layer->GetDescription(), pair.second, field);
    if (kind == 1)
      Ulogitf::LogEvent("Обновление поля " + pair.second + ". Старое значение: " + oldText +
                            "; новое значение: " + newText,
                        -1, 4);
    if (kind == 2) Ulogitf::LogEvent("Обнуление поля " + pair.second, -1, 4);
    // A target the opened data does not hold cannot be written. If the reference remains because
    // of that, the closing check finds it.
    if (field) changes.push_back({field, newText});
  }
  // `changed` takes each row that was not skipped, even one that already held the new value;
  // `doomed` takes the rows to delete once the walk is over.
  std::vector<std::string> changed, skipped, doomed;
  rows.First();
  while (!rows.Eof()) {
    const std::string id = idField && !idField->IsNull() ? idField->AsString() : std::string();
    // An accepted document is one with an acceptance date and no rejection date; changing it needs
    // a consent of its own.
    if (acceptDate && !acceptDate->IsNull() && (!rejectDate || rejectDate->IsNull())) {
      const int decision =
          Urefchecks::AskAcceptedDocumentsConsent(alias, link, operation.ConfirmBits, kind);
      // Stops the whole cascade, and nothing edited so far is saved, as Save comes only after the
      // walk.
      if (decision == 0) return false;
      if (decision == 5) {
        // The row keeps its old reference; the closing check leaves these IDs out.
        skipped.push_back(id);
        rows.Next();
        continue;
      }
      if (decision == 1) {
        rows.Edit();
        // The row stays in edit mode here, so the date and the new references are posted together
        // further down.
        rejectDate->SetValue(Variant(0));
      }
    }
    if (kind == 3) {
      // A deletion does not ask for a rejection date itself, but a "to all" answer with that
      // addition can come from another link. The edit is then closed before the cursor moves.
      if (rows.State() == dsEdit) rows.Post();
      doomed.push_back(id);
      changed.push_back(id);
      rows.Next();
      continue;
    }
    for (const TChange& change : changes) {
      // A row that already shows the new text is left alone, so it causes no write and no checks
      // of its own.
      if (kind == 1 && change.Field->AsString() != change.NewText) {
        if (rows.State() != dsEdit) rows.Edit();
        // An empty text would not be the same as no value, or could not be read by a numeric
        // field, so null is written.
        if (change.NewText.empty())
          change.Field->SetValue(Variant::Null());
        else
          change.Field->SetAsString(change.NewText);
      }
      if (kind == 2 && !change.Field->IsNull() && !change.Field->AsString().empty()) {
        if (rows.State() != dsEdit) rows.Edit();
        change.Field->SetValue(Variant::Null());
      }
    }
    changed.push_back(id);
    if (rows.State() == dsEdit) rows.Post();
    rows.Next();
  }
  // Deleted after the walk, each by its ID: the walk never depends on where the data set puts
  // its cursor after a deletion.
  for (const std::string& id : doomed)
    if (idField && rows.Locate("ID", Variant(static_cast<long long>(Text::StrToInt(id)))))
      rows.Delete();
  // If each row already held the new value, there is nothing to save, and the closing check alone
  // decides.
  if (layer->UpdatesPending()) {
    // Outside the try on purpose: if the link is already active this throws, and the mark then
    // belongs to the outer cascade and must not be cleared here.
    Urefchecks::EnterLink(alias, link);
    try {
      // May start further cascades from the details and fields of R. One that returns to this
      // layer through the same link meets the mark and fails as recursion.
      layer->Save();
    } catch (...) {
      Urefchecks::LeaveLink(alias, link);
      throw;
    }
    Urefchecks::LeaveLink(alias, link);
    if (!changed.empty()) {
      Ulogitf::LogEvent(
          (kind == 3 ? "Удалено записей: " : "Изменено записей: ") + std::to_string(changed.size()),
          -1, 4);
      Ulogitf::LogEvent("ID записей: " + Text::DelimitedTextJoin(changed, ','), -1, 4);
      if (!skipped.empty()) {
        Ulogitf::LogEvent("Пропущено записей: " + std::to_string(skipped.size()), -1, 4);
        Ulogitf::LogEvent("ID пропущенных записей: " + Text::DelimitedTextJoin(skipped, ','), -1,
                          4);
      }
    }
  }
  Ulogitf::LogEvent("/*Каскадное обновление данных в слое " + alias + " завершено*/", -1, 4);
  // With skipped rows the plain check would fail on them, so only the other rows are looked for.
  if (!skipped.empty()) return NoReferencesExcept(oldData, Text::DelimitedTextJoin(skipped, ','));
  const Ref<IDocCondition> saved = query_->GetCondition();
  // The same search as before the statement, still with the old values. It must find nothing now;
  // rows that turned up meanwhile or could not be changed make the cascade fail.
  query_->SetCondition(lastCondition_);
  query_->SetProcessorData(nullptr);
  bool result = false;
  try {
    result = query_->GetProcessor()->Execute(query_, data, oldData);
  } catch (...) {
    // Put back by hand on both ways out, as the query object is used again for the next record.
    query_->SetCondition(saved);
    query_->SetProcessorData(nullptr);
    throw;
  }
  query_->SetCondition(saved);
  query_->SetProcessorData(nullptr);
  return result;
}

// Opens exactly the rows named in operation.IDs, first by the old values of the reference and
// otherwise by the list. The caller relies on the set being exact, since it changes or deletes
// each row it finds.
void TRunCheckConstraintQuery::OpenReferringRows(TLayer& layer, const Ref<IVariables>& context,
                                                 TRecordBuffer before,
                                                 const TLayerCascadeOperation& operation) {
  // The rows were found moments ago by the check's condition, under the guard of the referenced
  // values, so the same condition over R's fields finds them again by index, where a list of
  // thousands of IDs costs the server far more than the rows themselves. Rows the cache alone
  // knew, a value compared as empty or one field asked for two values keep the ID list.
  std::map<std::string, std::pair<std::string, Variant>> values;  // upper R field → (field, value)
  bool byValues = !operation.FromCache && before;
  for (int i = 0; byValues && i < query_->FieldNames->Count(); ++i) {
    const std::string name = query_->FieldNames->Get_Key(i);
    Ref<IQueryParam> param = Supports<IQueryParam>(query_->FieldNames->Get_Value(i));
    if (ParamEmpty(param, before)) {
      // An empty old value that takes part in the search cannot be expressed by "=", so the list
      // is used. One without a constraint plays no role and is passed over.
      byValues = !query_->NullConstraints->ContainsKey(name);
      continue;
    }
    if (!query_->EqualConstraints->ContainsKey(name)) continue;
    const std::string field = query_->LinkOf(name);
    const Variant value = param->GetValue(before);
    // Two fields of the saved layer may lead to one field of R. With the values 1 and 1 a single
    // restriction will do; with 1 and 2 no restriction could hold both, so the list is used.
    auto [entry, added] = values.try_emplace(Upper(field), field, value);
    byValues = !field.empty() && (added || VarCompare(entry->second.second, value) == 0);
  }
  std::set<std::string> expected;
  if (byValues && !values.empty()) {
    // A copy, because these restrictions must not remain in `context` if the rows have to be
    // opened again by the list.
    Ref<IVariables> narrowed = CoVariables::Create();
    narrowed->AddAll(context);
    for (const auto& [upper, entry] : values) {
      narrowed->SetValue("$Layer." + entry.first, entry.second);
      narrowed->SetValue("$Layer." + entry.first + ".Ограничение", Variant("="));
    }
    bool opened = true;
    try {
      layer.Open(Ref<IInterface>(narrowed));
    } catch (const std::exception& e) {
      // A value R's restriction of a field cannot take: the list below reads the rows.
      Ulogging::Log("Каскадное обновление слоя " + query_->RefLayerAlias +
                    ": записи выбираются по списку ID (" + e.what() + ")");
      opened = false;
    }
    // Only exactly the rows of the list will do (a restriction of R's own could widen or narrow
    // what its fields' values select): otherwise R is opened again by the list.
    for (const std::string& id : Text::CommaTextSplit(operation.IDs))
      expected.insert(Text::Trim(id));
    TStaticSet& rows = *layer.GetData();
    TField* idField = rows.FindField("ID");
    // Equal counts and each opened ID among the expected ones together mean equal sets, given that
    // IDs do not repeat. Comparing the count alone would accept a wrong row in place of a missing
    // one.
    bool same = opened && idField && rows.RecordCount() == static_cast<int>(expected.size());
    for (rows.First(); same && !rows.Eof(); rows.Next())
      same = expected.count(idField->AsString()) != 0;
    // The comparison has moved the cursor to the end or to the first stranger.
    rows.First();
    if (same) return;
  }
  // The sure way: the IDs found by the check, as one "in" restriction.
  context->SetValue("$Layer.ID", Variant(operation.IDs));
  context->SetValue("$Layer.ID.Ограничение", Variant("in"));
  layer.Open(Ref<IInterface>(context));
}

// Stores a snapshot of R's opened rows under the layer's alias, to be called before they are
// changed. Later calls add new rows but never refresh old ones, so FindReferencesInCache compares
// with the values from before the first cascade.
void TRunCheckConstraintQuery::CacheLayerChanges(const Ref<ILayer>& layer) {
  if (!layer || !layer->GetData()) return;
  const std::string alias = Upper(layer->GetDescription()->Alias());
  auto& cache = State().ReferringRows;
  auto entry = cache.find(alias);
  // The layer is judged once. A layer found not worth searching is stored as nullopt, so its
  // fields are not walked again until the next reset.
  if (entry == cache.end()) {
    // Only a layer with a reference field fed by a mapping formula ("@…") is ever searched.
    bool mapped = false;
    Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
    Ref<TStaticSet> set = fields->Data();
    set->PushView();
    set->ResetView(0);
    for (set->First(); !set->Eof() && !mapped; set->Next())
      mapped = fields->FieldType() == 13 && Text::StartsText("@", Text::Trim(fields->Formula()));
    set->PopView();
    entry = cache
                .emplace(alias, mapped ? std::optional<Urefchecks::TReferringRows>(
                                             Urefchecks::TReferringRows{})
                                       : std::nullopt)
                .first;
  }
  if (!entry->second) return;
  Urefchecks::TReferringRows& cached = *entry->second;
  TStaticSet& data = *layer->GetData();
  TField* idField = data.FindField("ID");
  if (!idField) return;
  // Goes through the records by index, so the cursor of the caller's data set stays where it was.
  for (int i = 0; i < data.RecordCount(); ++i) {
    TRecordBuffer record = data.VisibleRecord(i);
    const Variant id = idField->Sector()->GetBufVariant(record);
    // Without an ID the row could not be named in a list of referring rows.
    if (id.IsClear()) continue;
    const int64_t key = id.AsInt64();
    // A row seen before keeps the values it had then.
    if (cached.Values.count(key)) continue;
    std::map<std::string, Variant>& values = cached.Values[key];
    for (int f = 0; f < data.FieldCount(); ++f) {
      TField* field = data.Fields(f);
      // Upper-case names, as the search asks for them.
      values[Upper(field->FieldName())] = field->Sector()->GetBufVariant(record);
    }
    // Keeps the order in which rows were first seen, and that is the order of the list the search
    // returns; the map alone would sort them by number.
    cached.IDs.push_back(key);
  }
}

// Searches the remembered rows for those that referred to the old values of this record and
// appends their IDs to `ids`. False means not found, not cached or not applicable, and `ids` is
// then untouched.
bool TRunCheckConstraintQuery::FindReferencesInCache(const Variant& data, const Variant& oldData,
                                                     std::string& ids) {
  // A query over a single field is left to the database alone; the cache serves references
  // compared by several fields.
  if (query_->FieldNames->Count() <= 1) return false;
  bool known = false;
  const Urefchecks::TReferringRows* cached =
      Urefchecks::CachedReferringRows(query_->RefLayerAlias, known);
  if (!cached) return false;
  TRecordBuffer now = Uqueryobjects::RecordOf(data);
  TRecordBuffer before = Uqueryobjects::RecordOf(oldData);
  // R field (upper case) → the value the referring row must hold; nullopt: empty.
  std::vector<std::pair<std::string, std::optional<Variant>>> wanted;
  // As in CheckBefore, only a real reference field counts; if just helper values changed, no
  // reference is at stake.
  bool changed = false;
  for (int i = 0; i < query_->FieldNames->Count(); ++i) {
    const std::string name = query_->FieldNames->Get_Key(i);
    const std::string field = query_->LinkOf(name);
    if (field.empty()) continue;
    Ref<IQueryParam> param = Supports<IQueryParam>(query_->FieldNames->Get_Value(i));
    // An empty old value asks for an empty value in the row, just as the null constraint does in
    // the query.
    if (ParamEmpty(param, before))
      wanted.push_back({Upper(field), std::nullopt});
    else
      wanted.push_back({Upper(field), param->GetValue(before)});
    if (!query_->RefFieldOf(name).empty() && ParamValueChanged(param, now, before)) changed = true;
  }
  if (!changed || wanted.empty()) return false;
  // An empty wish is met by no value or by an empty text, but not by 0. A wish with a value is
  // never met by a row without one.
  auto holds = [](const Variant& stored, const std::optional<Variant>& value) {
    if (!value) return stored.IsClear() || (stored.IsString() && stored.AsString().empty());
    if (stored.IsClear()) return false;
    // Numbers compare by value; anything else by its exact text ("010" is not "10").
    if (stored.IsNumeric() && value->IsNumeric()) return VarCompare(stored, *value) == 0;
    return VarToStr(stored) == VarToStr(*value);
  };
  std::vector<std::string> found;
  for (int64_t id : cached->IDs) {
    const std::map<std::string, Variant>& values = cached->Values.at(id);
    bool match = true;
    for (const auto& [field, value] : wanted) {
      auto stored = values.find(field);
      // A row whose snapshot lacks the field cannot be shown to refer, so it does not match. All
      // the wanted fields must agree.
      match = stored != values.end() && holds(stored->second, value);
      if (!match) break;
    }
    if (match) found.push_back(std::to_string(id));
  }
  if (found.empty()) return false;
  // Rows 12 and 15 give "12,15", the form that MergeIDLists and the "in" restriction read.
  for (const std::string& id : found) ids += (ids.empty() ? "" : ",") + id;
  return true;
}

// Serves two events. With a "Детализация" it prepares a detail just created and connects itself to
// that detail's opening; called again from there without one, it caches the rows the detail has
// read.
void TRunCheckConstraintWriteChangesInCache::Perform(const Ref<IParamValues>& params) {
  // Held weakly: after the check is gone there is no cascade whose flags could be passed on.
  Ref<TRunCheckConstraintQuery> check = check_.Lock();
  if (!check) return;
  if (params->Exists("Детализация")) {
    Ref<ILayer> detail = params->Get_AsItf<ILayer>("Детализация");
    auto* runtime = dynamic_cast<TLayer*>(detail.get());
    if (!runtime) return;
    // Layers over this table are left out of the link map too, so neither flags nor cached rows of
    // theirs would be used.
    if (!Text::SameText(runtime->GetDescription()->TableName(), "CalcData")) {
      // Set by RunCascade; 0 means that the cascade is not to go beyond R, and the detail keeps
      // its own flags.
      const int flags = check->DetailFieldFlags();
      if (flags != 0) {
        // The bits go to the detail's own description, never to the one it shares with its
        // prototype.
        runtime->OwnDescription();
        Ref<ILayerFieldsDescription> fields = runtime->GetDescription()->GetFieldsDescription();
        Ref<TStaticSet> set = fields->Data();
        set->PushView();
        set->ResetView(0);
        try {
          for (set->First(); !set->Eof(); set->Next()) {
            fields->Edit();
            // All the fields of the detail get the bits, with their own flags kept, so that its
            // references are cascaded by the same kind.
            fields->SetFieldFlags(fields->FieldFlags() | flags);
            fields->Post();
          }
        } catch (...) {
          // The edit has to be closed before the view is put back, or the shared cursor would move
          // with a record half changed.
          if (set->State() == dsEdit) fields->Cancel();
          set->PopView();
          throw;
        }
        set->PopView();
        // As with R, queries built with the former flags would not know the new bits.
        runtime->DropSaveQueries();
      }
      // Connected even if no flags are passed on, since the old values of the detail's rows may
      // still be searched for.
      runtime->ConnectController("ПослеОткрытияДанныхСлоя", Ref<IController>(this));
    }
    if (params->Exists("Слой")) {
      // Climbs from the detail's owner to the outermost layer, because the extra context variable
      // depends on that one and not on the direct owner.
      Ref<ILayer> top = params->Get_AsItf<ILayer>("Слой");
      while (top && top->GetCaptionLayer()) top = top->GetCaptionLayer();
      if (top && Text::SameText(top->GetDescription()->Alias(),
                                "ПланированиеБА.ГРБСБА.БюджетныеАссигнованияГРБС"))
        runtime->ConnectController("ДобавлениеПараметровВКонтектСлоя",
                                   Ref<IController>(MakeRef<TAddAllModificationsParam>()));
    }
    return;
  }
  // Runs after the detail's data are open and before the cascade changes them; an empty layer has
  // no values to remember.
  Ref<ILayer> layer = params->Exists("Слой") ? params->Get_AsItf<ILayer>("Слой") : nullptr;
  if (layer && layer->GetData() && layer->GetData()->RecordCount() > 0)
    TRunCheckConstraintQuery::CacheLayerChanges(layer);
}

void TRunCheckConstraintResetOptions::Perform(const Ref<IParamValues>&) {
  // Ends the life of all answers and cached rows, so what follows is asked and searched afresh.
  Urefchecks::ResetCascadeState();
}

// Requires "Слой" and writes into its context parameters; a layer without any is left as it is.
void TAddAllModificationsParam::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (layer && layer->GetContextParams())
    layer->GetContextParams()->SetValue("$Modification.ВыбратьПоправкиСОсновнымиДанными",
                                        Variant(1));
}
