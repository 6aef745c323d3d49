#include "layer-data/NaturalKeys.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>

#include "layer-data/JoinQueryManager.h"
#include "layer-data/LayerDataSupport.h"
#include "layer-model/DescriptionSeams.h"
#include "layer-model/EnumStore.h"
#include "layer-model/LayersManagerLink.h"
#include "platform/core/Fnv.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AssignParamsController.h"
#include "platform/events/ConditionController.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerConnection.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/Variables.h"
#include "platform/sql/SaveGuards.h"
#include "platform/sql/SqlScript.h"

namespace {

constexpr const char* kCanExecute = "МожноВыполнятьЗапрос";
constexpr const char* kAfterExecute = "ПослеВыполненияЗапроса";
constexpr int kReferenceType = 13;
constexpr int kEnumType = 8;
constexpr int kStringType = 3;

Unaturalkeys::THandbookLayerResolver& ResolverSlot() {
  static Unaturalkeys::THandbookLayerResolver resolver;
  return resolver;
}

Ref<IConditionOperand> ColumnOperand(const std::string& column) {
  return TConditionOperand::Column(column);
}

Ref<IDocCondition> Condition(int code, std::vector<Ref<IConditionOperand>> operands) {
  return TDocCondition::Create(code, std::move(operands));
}

Ref<IConditionOperand> Group(const Ref<IDocCondition>& condition) {
  return TConditionOperand::Group(condition);
}

Ref<IConditionOperand> ParamOperand(const Ref<IQueryParam>& param) {
  return TConditionOperand::Object(Ref<IInterface>(param));
}

Ref<IDocCondition> Or(const Ref<IDocCondition>& a, const Ref<IDocCondition>& b) {
  return Condition(coOr, {Group(a), Group(b)});
}

//! The column of a field for conditions: a composite DBName is its columns concatenated.
std::string KeyColumn(const std::string& dbName) {
  std::string column;
  for (const std::string& part : Ulayerdata::SplitColumns(dbName))
    column += (column.empty() ? "" : "||") + part;
  if (column.empty()) throw EBaseException("Поле натурального ключа без колонки таблицы");
  return column;
}

//! Whether the upper-cased text of a condition names a column.
bool Mentions(const Ref<IDocCondition>& condition, const char* name) {
  return condition && Text::UpperCase(condition->Get_Text()).find(name) != std::string::npos;
}

//! The restriction of the layer for its current context: the parameter-passing event fills a
//! fresh variables object with variant 6, then the restriction event answers "Результат".
Ref<IDocCondition> LayerRestriction(const Ref<ILayerSaveTarget>& target,
                                    const Ref<IInterface>& layerObject) {
  Ref<ILayer> layer = Supports<ILayer>(layerObject);
  if (!layer) return nullptr;
  Ref<IVariables> context = CoVariables::Create();
  Ref<IAssignParamsEvent> passing;
  try {
    Uglobalvars::ObjectFactory()->CreateObjectGetItf<IAssignParamsEvent>("System.AssignParamsEvent",
                                                                         passing);
  } catch (const EBaseException&) {
    passing = nullptr;
  }
  if (passing) {
    passing->Set_Object(layerObject);
    passing->Set_Source(Ref<IInterface>(layer->GetContextParams()));
    passing->Set_Receiver(Ref<IInterface>(context));
    passing->Set_Variant(6);
    passing->Set_Map("");
    layer->FireEvent(
        "ПередачаПараметров",
        TParamValues::Create({{"ОписаниеПередачи", Variant(Ref<IInterface>(passing))}}));
  }
  auto event = MakeRef<TConditionEvent>(layerObject, context, 1);
  Ref<IParamValues> params = TParamValues::Create(
      {{"ОписаниеОграничений", Ref<IInterface>(static_cast<IConditionEvent*>(event.get()))},
       {"Контекст", Ref<IInterface>(context)}});
  layer->FireEvent("ПолучениеОграниченийДляСлоя", params);
  if (!params->Exists("Результат")) return nullptr;
  Ref<IDocCondition> condition = params->Get_AsItf<IDocCondition>("Результат");
  if (!condition) return nullptr;
  // Field names become the columns of the layer's table; the existence query names the table
  // without an alias.
  Ulayerdata::BindConditionToLayer(target->GetSaveDescription(), condition);
  Uconditions::SetTableAlias(condition, "");
  return condition;
}

//! The layer whose rows a condition picks: the value of a "LayerRef = value" reached from its top
//! through "and" alone; 0 when there is none.
int32_t LayerRefOf(const Ref<IDocCondition>& condition) {
  if (!condition) return 0;
  const int code = condition->Get_OperationCode();
  if (code == coAnd) {
    for (int i = 1; i <= condition->Get_OperandCount(); ++i)
      if (Ref<IDocCondition> part = condition->Get_Operand(i)->Get_Condition())
        if (const int32_t found = LayerRefOf(part)) return found;
    return 0;
  }
  if (code != coEqual || condition->Get_OperandCount() != 2) return 0;
  Ref<IConditionOperand> column = condition->Get_Operand(1);
  Ref<IConditionOperand> value = condition->Get_Operand(2);
  if (column->Get_Kind() != okField) std::swap(column, value);
  if (column->Get_Kind() != okField || value->Get_Kind() != okValue ||
      !Text::SameText(column->Get_ColumnName(), "LayerRef"))
    return 0;
  const Variant number = value->Get_Value();
  return number.IsClear() ? 0 : number.AsInteger();
}

uint8_t OptionsOf(const Ref<IInterface>& layerObject) {
  Ref<ILayer> layer = Supports<ILayer>(layerObject);
  return layer ? layer->GetLayerOptions() : 0;
}

//! The layer's enumerations: the layers manager's store, else one over the layer's database.
Ref<TEnumStore> EnumStoreFor(const Ref<ILayerSaveTarget>& target) {
  Ref<ILayersManagerLink> manager =
      Uglobalvars::ObjectFactory()->GetSingletonAs<ILayersManagerLink>(kLayersManagerClassName);
  if (manager)
    if (auto store =
            Ref<TEnumStore>(dynamic_cast<TEnumStore*>(manager->GetEnumStoreObject().get())))
      return store;
  auto store = MakeRef<TEnumStore>();
  store->SetQueryManager(Ref<TQueryManager>(target->GetSaveQueryManager()));
  return store;
}

//! The text of a value as a key compares it: null and empty alike.
std::string ValueText(const Variant& value) {
  return value.IsClear() ? std::string() : VarToStr(value);
}

}  // namespace

namespace Unaturalkeys {

//! What the refusals of one layer's records share: the layer's name and its key parts' labels.
struct TViolationHead {
  std::string LayerName;
  std::vector<std::string> Labels;
};

//! A key found free for a record: the values of its key parts, for the record's refusal.
struct TAnsweredKey {
  std::shared_ptr<const TViolationHead> Head;
  std::vector<std::string> Values;
};

//! A layer's rows of a layer-data table as one transaction of a connection holds them: read once
//! by the layer's uniqueness checks and kept as the layer's main queries change them.
struct TKeyRows {
  WeakRef<TQueryManager> Manager;
  uint64_t Transaction = 0;  //!< the connection's transaction stamp
  std::string Table;         //!< as the layer's statements name it
  int32_t LayerRef = 0;
  std::string Columns;  //!< the key columns read, joined with ","
  uint64_t Writes = 0;  //!< the table's write count (WritesInto) the rows account for
  //! Something else wrote into the table: the rows answer no record any more; the layer's own
  //! writes are still followed, for the check before the commit.
  bool Stale = false;
  std::unordered_set<std::string> Guards;  //!< guards taken before the rows were read
  //! The comparison keys of the records the rows were read for: only rows of these keys are
  //! held, so a record of another key is checked by its query.
  std::unordered_set<std::string> Wanted;
  //! Comparison key → row ID; a row written without an ID in its record is held with none.
  std::unordered_multimap<std::string, std::optional<int64_t>> Rows;
  std::unordered_map<int64_t, std::string> Keys;  //!< row ID → its comparison key
  //! Keys the rows found free, with what the refusal of their record were another row to hold
  //! them is made of (made only then: a save of many records would hold a text for each).
  std::unordered_map<std::string, TAnsweredKey> Answered;
  std::shared_ptr<const TViolationHead> Head;  //!< of the latest answered key
  //! Whether the rows are read again before the commit for the keys answered (CheckAnsweredKeys):
  //! else nothing asks for Answered, and the refusals are not made.
  bool CheckedAtCommit = false;

  //! Forgets the row of an ID.
  void Erase(int64_t id) {
    const auto found = Keys.find(id);
    if (found == Keys.end()) return;
    auto [first, last] = Rows.equal_range(found->second);
    for (auto row = first; row != last; ++row)
      if (row->second == id) {
        Rows.erase(row);
        break;
      }
    Keys.erase(found);
  }
  //! Holds a row of `key` (its former key forgotten).
  void Add(const std::string& key, std::optional<int64_t> id) {
    if (id) {
      Erase(*id);
      Keys.emplace(*id, key);
    }
    Rows.emplace(key, id);
  }
};

}  // namespace Unaturalkeys

namespace {

using Unaturalkeys::TAnsweredKey;
using Unaturalkeys::TKeyRows;
using Unaturalkeys::TViolationHead;

//! The rows this thread's checks read, in transactions that may still be open.
std::vector<std::shared_ptr<TKeyRows>>& KeyRowsRead() {
  thread_local std::vector<std::shared_ptr<TKeyRows>> rows;
  return rows;
}

//! The rows of a table read in the query manager's open transaction; those of connections gone
//! or of transactions ended are dropped first.
std::vector<TKeyRows*> KeyRowsOf(TQueryManager& manager, const std::string& table) {
  auto& all = KeyRowsRead();
  all.erase(std::remove_if(all.begin(), all.end(),
                           [](const std::shared_ptr<TKeyRows>& rows) {
                             Ref<TQueryManager> owner = rows->Manager.Lock();
                             return !owner || !owner->InTransaction() ||
                                    owner->ChangeStamp().Transactions != rows->Transaction;
                           }),
            all.end());
  std::vector<TKeyRows*> found;
  for (const std::shared_ptr<TKeyRows>& rows : all)
    if (rows->Manager.Lock().get() == &manager && Text::SameText(rows->Table, table))
      found.push_back(rows.get());
  return found;
}

//! Counts the one write into the rows' table that a main query of the layer just made; when
//! another write came in between, the rows may be anything now: they go stale.
void FollowWrite(TKeyRows& rows, TQueryManager& manager) {
  if (manager.WritesInto(rows.Table) != ++rows.Writes) rows.Stale = true;
}

//! Follows a delete of the row of `id` from `table` that removed `affected` rows.
void FollowDeletion(TQueryManager& manager, const std::string& table, std::optional<int64_t> id,
                    int64_t affected) {
  for (TKeyRows* rows : KeyRowsOf(manager, table)) {
    FollowWrite(*rows, manager);
    if (affected <= 0) continue;
    if (id)
      rows->Erase(*id);
    else
      rows->Stale = true;
  }
}

//! From how many records a save of the ordinary kind reads the rows once (SetReadOnceRecords).
// A read fetches every row of the layer, a query a record scans them on the server: below a few
// records the queries cost less.
constexpr size_t kReadOnceRecords = 8;
size_t readOnceRecords = kReadOnceRecords;
//! Whether the rows read once are only those of the records' key texts (SetKeyedRead).
bool keyedRead = true;
//! The key texts bound in one read of the rows.
constexpr size_t kKeyTextsARead = 100;

}  // namespace

namespace Unaturalkeys {

std::string QuoteKeyPart(const std::string& text) {
  if (text.find_first_of(" ,") == std::string::npos) return text;
  return "\"" + text + "\"";
}

void CollectNaturalKeyFields(const Ref<ILayerDescription>& layer,
                             const Ref<ILayerFieldsDescription>& fields,
                             std::vector<std::string>& list) {
  if (fields->NaturalKey() == 0 && fields->AggregationType() != 3 && fields->AggregationType() != 4)
    return;
  if (fields->FieldType() == kReferenceType) {
    Ref<IList> linked = fields->GetLinkedFieldList(fields->FieldName());
    for (int i = 0; i < linked->Size(); ++i) {
      auto member = Supports<ILayerFieldDescription>(linked->Get(i));
      if (member && (member->FieldRole() == 1 || member->FieldRole() == 2))
        list.push_back(member->FieldName());
    }
    return;
  }
  if (fields->FieldRole() != 1 && fields->FieldRole() != 2)
    throw EBaseException("В слое \"" + layer->Name() +
                         "\" неверно настроен натуральный ключ. Поле \"" + fields->FieldName() +
                         "\" не может быть частью натурального ключа.");
  list.push_back(fields->FieldName());
}

std::vector<std::string> CollectAllNaturalKeyFields(const Ref<ILayerDescription>& layer) {
  std::vector<std::string> list;
  Ref<ILayerFieldsDescription> fields = layer->GetFieldsDescription();
  for (fields->First(); !fields->Eof(); fields->Next())
    CollectNaturalKeyFields(layer, fields, list);
  return list;
}

Ref<IDocCondition> NullOrEmptyCondition(const std::string& column, bool isString) {
  Ref<IDocCondition> isNull = Condition(coIsNull, {ColumnOperand(column)});
  if (!isString) return isNull;
  return Or(isNull, Condition(coEqual, {ColumnOperand(column), TConditionOperand::Value("")}));
}

Ref<IDocCondition> NullableEqualsCondition(TStaticSet& data, const std::string& fieldName,
                                           const std::string& column) {
  auto value = [&] {
    return ParamOperand(MakeRef<TNullableSectorQueryParam>(data, false, fieldName));
  };
  Ref<IDocCondition> equal = Condition(coEqual, {ColumnOperand(column), value()});
  Ref<IDocCondition> nullAndZero = Condition(
      coAnd, {Group(Condition(coIsNull, {ColumnOperand(column)})),
              Group(Condition(coEqual, {value(), TConditionOperand::Value(Variant(0))}))});
  return Or(equal, nullAndZero);
}

TNaturalKeyUniquenessQuery BuildNaturalKeyUniquenessQuery(const Ref<ILayerSaveTarget>& layer,
                                                          const Ref<IInterface>& layerObject,
                                                          const std::vector<std::string>& list,
                                                          bool excludeRecord) {
  const Ref<ILayerDescription> description = layer->GetSaveDescription();
  TStaticSet& data = *layer->GetSaveData();
  TQueryManager* queryManager = layer->GetSaveQueryManager();
  TNaturalKeyUniquenessQuery result;
  result.Query = MakeRef<TModifyRecordQuery>(Usqlscript::CheckIdentifier(description->TableName()));
  result.Query->SetDescription("Проверка уникальности натурального ключа для записи слоя: " +
                               description->Alias());
  result.Query->SetExpectedRows(0);
  result.Query->SetCheckCanExecute(false);
  result.Query->SetProcessor(MakeRef<TExistSQLQueryProcessor>(queryManager));
  result.FieldNames = MakeRef<TInterfaceMap>();
  result.NullConstraints = MakeRef<TInterfaceMap>();
  result.EqualConstraints = MakeRef<TInterfaceMap>();

  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  for (const std::string& name : list) {
    if (!fields->Find(name))
      throw EBaseException("Поле натурального ключа \"" + name + "\" не найдено в слое " +
                           description->Alias());
    const std::string column = KeyColumn(fields->DBName());
    result.Columns[name] = column;
    result.EqualConstraints->Put(
        name, Ref<IInterface>(Ulayersave::EqualsFieldCondition(data, name, column, 0)));
    result.NullConstraints->Put(
        name, Ref<IInterface>(NullOrEmptyCondition(column, fields->FieldType() == kStringType)));
    result.FieldNames->Put(
        name, Ref<IInterface>(Ref<IQueryParam>(MakeRef<TSectorQueryParam>(data, false, name))));
    result.DisplayLabels.push_back(fields->DisplayLabel());
  }

  Ref<IDocCondition> condition =
      Ulayersave::AndConditions(nullptr, LayerRestriction(layer, layerObject));
  // The rows of a layer-data table belong to many layers: a restriction that does not name the
  // layer's rows still compares keys within this layer only.
  result.Table = Usqlscript::CheckIdentifier(description->TableName());
  if (!Mentions(condition, "LAYERREF") &&
      Ulayeritf::IsTableOfLayerDataClass(description->TableName())) {
    condition = Ulayersave::AndConditions(
        Ulayersave::EqualsValueCondition("LayerRef", Variant(description->DataLayerID())),
        condition);
  }
  if (!Mentions(condition, "BUDGETREF") && description->IsMultiBudget() &&
      data.FindField("BudgetRef")) {
    Ref<IDocCondition> common = Ulayersave::EqualsValueCondition("BudgetRef", Variant(0));
    Ref<IDocCondition> budget;
    if (queryManager->GetDBType() == 1) {
      // A server that takes '' for null: a null budget collides with another null one.
      Ref<IQueryParam> value = MakeRef<TSectorQueryParam>(data, false, "BudgetRef");
      Ref<IDocCondition> bothNull =
          Condition(coAnd, {Group(Condition(coIsNull, {ColumnOperand("BudgetRef")})),
                            Group(Condition(coIsNull, {ParamOperand(value)}))});
      budget = Or(Or(common, Condition(coEqual, {ColumnOperand("BudgetRef"), ParamOperand(value)})),
                  bothNull);
    } else {
      budget = Or(NullableEqualsCondition(data, "BudgetRef", "BudgetRef"), common);
    }
    condition = Ulayersave::AndConditions(condition, budget);
  }
  if (!Mentions(condition, "LAYERVERSION") && description->UseVersions() &&
      data.FindField("LayerVersion"))
    condition = Ulayersave::AndConditions(
        condition, Ulayersave::EqualsFieldCondition(data, "LayerVersion", "LayerVersion", 0));
  Ref<ILayer> layerItf = Supports<ILayer>(layerObject);
  if (!Mentions(condition, "UPDATEGROUPINDEX") &&
      Ulayeritf::IsTableOfLayerDataClass(description->TableName()) && layerItf &&
      layerItf->GetContextParams() &&
      layerItf->GetContextParams()->Exists("$Modification.ВыбратьПоправкиСОсновнымиДанными") &&
      data.FindField("UpdateGroupIndex"))
    condition = Ulayersave::AndConditions(
        condition, NullableEqualsCondition(data, "UpdateGroupIndex", "UpdateGroupIndex"));
  if (excludeRecord) {
    result.ExcludedID = MakeRef<TSectorQueryParam>(data, false, "ID");
    condition = Ulayersave::AndConditions(
        condition, Condition(coNotEqual, {ColumnOperand("ID"), ParamOperand(result.ExcludedID)}));
  }
  if (Ulayeritf::IsTableOfLayerDataClass(description->TableName()))
    result.ScopeLayerRef = LayerRefOf(condition);
  result.Query->SetCondition(condition);
  return result;
}

void HookNaturalKeyCheck(const Ref<ILayerSaveTarget>& layer, const Ref<IInterface>& layerObject,
                         const Ref<IUpdateQuery>& query, const std::vector<std::string>& list,
                         bool excludeRecord, int readOnceKind) {
  const Ref<ILayerDescription> description = layer->GetSaveDescription();
  if (!description->IsDefineNaturalKey() || (OptionsOf(layerObject) & kNoKeyUniquenessCheck))
    return;
  auto check = MakeRef<TRunCheckNaturalKeyQuery>(
      BuildNaturalKeyUniquenessQuery(layer, layerObject, list, excludeRecord), description,
      *layer->GetSaveData());
  check->ReadRowsOnce(readOnceKind);
  check->KeysOf(Supports<ILayer>(layerObject));
  query->ConnectController(kCanExecute, Ref<IController>(check));
  query->SetCheckCanExecute(true);
  if (readOnceKind) return;  // the save writes nothing into the layer's table
  const int kind = Supports<IInsertRecordQuery>(query) ? 2 : 4;
  Ref<IInterfaceMap> written;
  if (auto fields = Supports<ITableRecordFieldsUpdateQuery>(query))
    written = fields->GetFieldValues();
  query->ConnectController(
      kAfterExecute, Ref<IController>(MakeRef<TFunctionController>(
                         [check, kind, written](const Ref<IParamValues>& params) {
                           check->Follow(kind, Uqueryobjects::RecordOf(params->Get_Value("Данные")),
                                         params->Get_Value("ИзмененоЗаписей").AsInt64(), written);
                         })));
}

void FollowNaturalKeyDeletes(const Ref<ILayerSaveTarget>& layer, const Ref<IInterface>& layerObject,
                             const Ref<IUpdateQuery>& query) {
  const Ref<ILayerDescription> description = layer->GetSaveDescription();
  if (!description->IsDefineNaturalKey() || (OptionsOf(layerObject) & kNoKeyUniquenessCheck) ||
      !Ulayeritf::IsTableOfLayerDataClass(description->TableName()))
    return;
  TStaticSet& data = *layer->GetSaveData();
  if (!data.FindField("ID")) return;
  auto id = Ref<IQueryParam>(MakeRef<TSectorQueryParam>(data, false, "ID"));
  Ref<TQueryManager> queryManager(layer->GetSaveQueryManager());
  const std::string table = Usqlscript::CheckIdentifier(description->TableName());
  query->ConnectController(
      kAfterExecute,
      Ref<IController>(
          MakeRef<TFunctionController>([id, weak = WeakRef<TQueryManager>(queryManager.get()),
                                        table](const Ref<IParamValues>& params) {
            Ref<TQueryManager> manager = weak.Lock();
            TRecordBuffer record = Uqueryobjects::RecordOf(params->Get_Value("Данные"));
            if (!manager || !record) return;
            FollowDeletion(
                *manager, table,
                id->IsNull(record) ? std::optional<int64_t>() : id->GetValue(record).AsInt64(),
                params->Get_Value("ИзмененоЗаписей").AsInt64());
          })));
}

std::string GuardKey(const std::vector<std::string>& values) {
  // FNV-1a over the values, each cut of its trailing blanks (the server compares texts so) and
  // followed by a separator byte that no text holds. Its basis is the one the keys in the
  // guard table were first made with, so that they keep their values.
  TFnv1a64 mixed(1469598103934665603ull);
  for (const std::string& value : values) mixed.AddBytes(Text::TrimRight(value)).Add(0);
  uint64_t hash = mixed.Value();
  static const char* digits = "0123456789abcdef";
  std::string key(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) key[static_cast<size_t>(i)] = digits[hash & 15];
  return key;
}

std::string MakeNaturalKeyIndex(TQueryManager& queryManager, const Ref<ILayerDescription>& layer) {
  const std::string table = Text::UpperCase(layer->TableName());
  if (!layer->IsDefineNaturalKey() || !layer->TableNamePrefix().empty() ||
      Ulayeritf::IsTableOfLayerDataClass(table) || Text::SameText(table, "CalcData") ||
      !Usqlscript::IsValidIdentifier(table))
    return {};
  // The key's columns, each once, in key order.
  std::vector<std::string> columns;
  Ref<ILayerFieldsDescription> fields = layer->GetFieldsDescription();
  for (const std::string& name : CollectAllNaturalKeyFields(layer)) {
    if (!fields->Find(name)) return {};
    const std::vector<std::string> parts = Ulayerdata::SplitColumns(fields->DBName());
    if (parts.size() != 1 || !Usqlscript::IsValidIdentifier(parts[0])) return {};
    const std::string column = Text::UpperCase(parts[0]);
    if (std::find(columns.begin(), columns.end(), column) == columns.end())
      columns.push_back(column);
  }
  if (columns.empty()) return {};
  // An active index whose first segments are the key's columns, in any order, serves as well.
  TSqlParams params;
  params.SetParam("pTable", Variant(table));
  Ref<TStaticSet> segments = queryManager.OpenQuery(
      "select i.RDB$INDEX_NAME, s.RDB$FIELD_NAME, s.RDB$FIELD_POSITION from RDB$INDICES i join "
      "RDB$INDEX_SEGMENTS s on s.RDB$INDEX_NAME = i.RDB$INDEX_NAME where i.RDB$RELATION_NAME = "
      "@pTable and coalesce(i.RDB$INDEX_INACTIVE, 0) = 0 and i.RDB$EXPRESSION_BLR is null "
      "order by 1, 3",
      params);
  std::map<std::string, std::vector<std::string>> indexes;
  for (segments->First(); !segments->Eof(); segments->Next())
    indexes[Text::TrimRight(segments->Fields(0)->AsString())].push_back(
        Text::TrimRight(segments->Fields(1)->AsString()));
  const std::set<std::string> wanted(columns.begin(), columns.end());
  for (const auto& [name, indexed] : indexes)
    if (indexed.size() >= columns.size() &&
        std::set<std::string>(indexed.begin(), indexed.begin() + static_cast<std::ptrdiff_t>(
                                                                     columns.size())) == wanted)
      return {};
  // The name: the table's and the columns' hash, within the server's 31 characters.
  std::string joined = table;
  for (const std::string& column : columns) joined += "," + column;
  const std::string name = "NATURALKEY_" + Text::UpperCase(GuardKey({joined}).substr(0, 12));
  std::string list;
  for (const std::string& column : columns) list += (list.empty() ? "" : ", ") + column;
  queryManager.ExecQuery("create index " + name + " on " + table + " (" + list + ")");
  return name;
}

void SetReadOnceRecords(size_t records) {
  readOnceRecords = records ? records : kReadOnceRecords;
}

void SetKeyedRead(bool keyed) {
  keyedRead = keyed;
}

void SetHandbookLayerResolver(THandbookLayerResolver resolver) {
  ResolverSlot() = std::move(resolver);
}

const THandbookLayerResolver& HandbookLayerResolver() {
  return ResolverSlot();
}

void ExpectKeys(const Ref<ILayerDescription>& description, TStaticSet& dataSet) {
  if (description && description->IsDefineNaturalKey())
    dataSet.Relation().ExpectFilled("NaturalKey");
}

void CalculateRecordKey(const Ref<IUpdateQuery>& keyQuery, TRecordBuffer record) {
  const Variant data = Uqueryobjects::RecordVariant(record);
  keyQuery->GetProcessor()->Execute(keyQuery, data, data);
}

Ref<IUpdateQuery> CreateKeyQuery(const Ref<IInterface>& layer) {
  Ref<IParamValues> queries = TParamValues::Create();
  auto builder = MakeRef<TCreateInsertQueryCreateNaturalKeyForLayer>();
  builder->Perform(TParamValues::Create({{"Слой", Variant(layer)},
                                         {"Запросы", Variant(Ref<IInterface>(queries))},
                                         {"СтатусЗаписи", Variant(2)},
                                         {"СоздатьЗапрос", Variant(1)}}));
  return queries->Get_AsItf<IUpdateQuery>(kKeyQueryName);
}

}  // namespace Unaturalkeys

// --- The key query ---------------------------------------------------------------------------

std::string TCalculateNauralKeyQuery::KeyText(TRecordBuffer record) {
  std::string text;
  BuildKeyText(record, text);
  return text;
}

void TCalculateNauralKeyQuery::PrepareParts() {
  bool same = prepared_.size() == parts_.size();
  for (size_t i = 0; same && i < parts_.size(); ++i) same = prepared_[i].get() == parts_[i].get();
  if (same) return;
  prepared_ = parts_;
  writers_.clear();
  for (const Ref<IQueryParam>& part : prepared_)
    writers_.push_back(dynamic_cast<INaturalKeyPartText*>(part.get()));
}

void TCalculateNauralKeyQuery::BuildKeyText(TRecordBuffer record, std::string& key) {
  PrepareParts();
  key.clear();
  for (size_t i = 0; i < prepared_.size(); ++i) {
    if (i > 0) key += ',';
    if (writers_[i])
      writers_[i]->AppendKeyText(record, key);
    else
      key += prepared_[i]->GetValueText(record);
  }
}

bool TCalculateNauralKeyQuery::WriteKey(TRecordBuffer record) {
  if (!key_ || !key_->DataSet()) return false;
  BuildKeyText(record, scratch_);
  key_->Sector()->SetBufString(record, scratch_);
  return true;
}

bool TCalculateNauralKeyQuery::KeyChanged(TRecordBuffer current, TRecordBuffer previous) {
  if (checks_.empty()) return true;
  for (const Ref<IQueryParam>& check : checks_) {
    const bool nullNow = check->IsNull(current), nullBefore = check->IsNull(previous);
    if (nullNow != nullBefore) return true;
    if (!nullNow && check->GetValueText(current) != check->GetValueText(previous)) return true;
  }
  return false;
}

void TCalculateNauralKeyQuery::DoFinalize() {
  parts_.clear();
  checks_.clear();
  key_ = nullptr;
  writers_.clear();
  prepared_.clear();
  TUpdateQuery::DoFinalize();
}

bool TDoInsertRecordUpdateNaturalKeyLayerProcessor::Execute(const Ref<IUpdateQuery>& query,
                                                            const Variant& data,
                                                            const Variant& oldData) {
  auto keyQuery = dynamic_cast<TCalculateNauralKeyQuery*>(query.get());
  TRecordBuffer current = Uqueryobjects::RecordOf(data);
  if (!keyQuery || !current) return true;
  TRecordBuffer previous = Uqueryobjects::RecordOf(oldData);
  if (!keyQuery->KeyChanged(current, previous ? previous : current)) return true;
  if (!keyQuery->WriteKey(current)) throw MissingKeyField();
  return true;
}

EBaseException TDoInsertRecordUpdateNaturalKeyLayerProcessor::MissingKeyField() const {
  return EBaseException(
      ClassName(), "Нет поля \"NaturalKey\" для записи натурального ключа (" + tableName_ + ")",
      "Execute");
}

// --- Key parts -------------------------------------------------------------------------------

std::string TSectorQueryParamWithQuote::GetValueText(TRecordBuffer record) {
  return Unaturalkeys::QuoteKeyPart(TSectorQueryParam::GetValueText(record));
}

void TSectorQueryParamWithQuote::AppendKeyText(TRecordBuffer record, std::string& key) {
  if (!record) return;
  TSector* sector = Sector();
  if (!IsTextKind(sector->Kind())) {
    key += GetValueText(record);
    return;
  }
  const std::string_view text = sector->GetBufText(record);
  if (text.find_first_of(" ,") == std::string_view::npos) {
    key += text;
    return;
  }
  key += '"';
  key += text;
  key += '"';
}

TEnumSectorQueryParam::TEnumSectorQueryParam(TStaticSet& dataSet, const std::string& fieldName,
                                             TEnumStore& enums, int32_t enumId)
    : TSectorQueryParam(dataSet, false, fieldName) {
  Ref<TStaticSet> values = enums.GetEnumValues(enumId);
  if (!values) return;
  TField* val = values->FieldByName("Val");
  TField* name = values->FieldByName("Name");
  for (values->First(); !values->Eof(); values->Next())
    names_.emplace(val->AsLargeInt(), Unaturalkeys::QuoteKeyPart(name->AsString()));
}

std::string TEnumSectorQueryParam::GetValueText(TRecordBuffer record) {
  std::string text;
  AppendKeyText(record, text);
  return text;
}

void TEnumSectorQueryParam::AppendKeyText(TRecordBuffer record, std::string& key) {
  if (IsNull(record)) return;
  const int64_t value = Sector()->GetBufInteger(record);
  auto found = names_.find(value);
  if (found == names_.end())
    key += std::to_string(value);
  else
    key += found->second;
}

TLinkedFieldQueryParam::TLinkedFieldQueryParam(TStaticSet& dataSet, const std::string& fieldName,
                                               const Ref<ILayerDescription>& description,
                                               const Ref<ILayer>& host)
    : TSectorQueryParam(dataSet, false, fieldName), fieldName_(fieldName), host_(host) {
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  Ref<IList> linked = fields->GetLinkedFieldList(fieldName);
  for (int i = 0; i < linked->Size(); ++i) {
    auto member = Supports<ILayerFieldDescription>(linked->Get(i));
    if (!member || member->FieldRole() > 2) continue;
    keyNames_ += member->LinkedName() + ";";
    names_.push_back(member->LinkedName());
    sectors_.push_back(Ref<TField>(dataSet.FieldByName(member->FieldName())));
  }
  if (!keyNames_.empty()) keyNames_.pop_back();
}

namespace {

//! Whether a column holds whole numbers whose text is their decimal digits.
bool IsPlainInteger(const TField& field) {
  const TColumnKind kind = field.Sector()->Kind();
  return kind == ckInteger ||
         (kind == ckLargeInt && field.DataType() != ftCurrency && field.DataType() != ftBCD);
}

//! Appends a value to the text key of the reference-book index: its text as a key compares it
//! (null and empty alike), case folded, then a separator. Numbers and ASCII texts without small
//! letters are appended as they stand: folding leaves them as they are.
void AppendIndexText(const TField& field, TRecordBuffer record, std::string& key) {
  const TSector& sector = *field.Sector();
  if (!sector.BufIsNull(record)) {
    if (IsPlainInteger(field)) {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, sector.GetBufInteger(record));
      key.append(digits, end.ptr);
    } else if (IsTextKind(sector.Kind())) {
      const std::string_view text = sector.GetBufText(record);
      const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || (c >= 'a' && c <= 'z');
      });
      if (plain)
        key += text;
      else
        key += Text::FoldCase(text);
    } else {
      key += Text::FoldCase(ValueText(sector.GetBufVariant(record)));
    }
  }
  key += '\x1f';
}

}  // namespace

void TLinkedFieldQueryParam::Index(bool reset) {
  const Unaturalkeys::THandbookLayerResolver& resolver = Unaturalkeys::HandbookLayerResolver();
  Ref<ILayer> host = host_.Lock();
  handbook_ = resolver && host ? resolver(host, fieldName_, reset) : nullptr;
  index_.clear();
  integerIndex_.clear();
  indexedCount_ = 0;
  if (!handbook_)
    throw EBaseException(ClassName(), "Для поля \"" + fieldName_ + "\" не определен справочник",
                         "GetValueText");
  Ref<TStaticSet> data = handbook_->GetData();
  std::vector<TField*> keys;
  for (const std::string& name : names_) keys.push_back(data->FieldByName(name));
  TField* naturalKey = data->FieldByName("NaturalKey");
  byInteger_ = keys.size() == 1 && IsPlainInteger(*keys[0]) && IsPlainInteger(*sectors_[0]);
  std::string text;
  for (int i = 0; i < data->RecordCount(); ++i) {
    TRecordBuffer record = data->VisibleRecord(i);
    // The first record with the values wins, as a locate would find it.
    if (byInteger_) {
      // A null number is no value any record could look up.
      if (!keys[0]->Sector()->BufIsNull(record))
        integerIndex_.emplace(keys[0]->Sector()->GetBufInteger(record),
                              naturalKey->Sector()->GetBufString(record));
      continue;
    }
    text.clear();
    for (TField* key : keys) AppendIndexText(*key, record, text);
    index_.emplace(text, naturalKey->Sector()->GetBufString(record));
  }
  indexedCount_ = static_cast<size_t>(data->RecordCount());
}

const std::string* TLinkedFieldQueryParam::Find(TRecordBuffer record) {
  if (byInteger_) {
    auto found = integerIndex_.find(sectors_[0]->Sector()->GetBufInteger(record));
    return found == integerIndex_.end() ? nullptr : &found->second;
  }
  probe_.clear();
  for (const Ref<TField>& sector : sectors_) AppendIndexText(*sector, record, probe_);
  auto found = index_.find(probe_);
  return found == index_.end() ? nullptr : &found->second;
}

std::string TLinkedFieldQueryParam::GetValueText(TRecordBuffer record) {
  std::string text;
  AppendKeyText(record, text);
  return text;
}

void TLinkedFieldQueryParam::AppendKeyText(TRecordBuffer record, std::string& key) {
  if (!record) return;
  bool allNull = true;
  for (const Ref<TField>& sector : sectors_)
    if (!sector->Sector()->BufIsNull(record)) {
      allNull = false;
      break;
    }
  if (allNull) return;
  // The reference book's records are indexed once; a changed record count reindexes them.
  if (!handbook_ || !handbook_->GetData() ||
      indexedCount_ != static_cast<size_t>(handbook_->GetData()->RecordCount()))
    Index(false);
  const std::string* found = Find(record);
  if (!found) {
    Index(true);
    found = Find(record);
  }
  if (found) {
    key += *found;
    return;
  }
  std::string message = "Нарушение ссылочной целостности: не найдена запись в слое [" +
                        handbook_->GetDescription()->Alias() + "]:";
  for (size_t i = 0; i < names_.size(); ++i)
    message += "\r\n" + names_[i] + " = " + ValueText(sectors_[i]->Sector()->GetBufVariant(record));
  throw EBaseException(message);
}

// --- Builders and controllers ----------------------------------------------------------------

void TCreateInsertQueryCreateNaturalKeyForLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Запросы", "СтатусЗаписи"});
  const Ref<IInterface> layerObject = params->Get_AsItf("Слой");
  Ref<ILayerSaveTarget> layer = Ulayersave::SaveTargetOf(layerObject);
  Ref<IParamValues> queries = params->Get_AsItf<IParamValues>("Запросы");
  if (!queries)
    throw EIllegalArgumentException(ClassName(), "Параметр \"Запросы\" не является набором",
                                    "Perform");
  const uint8_t options = OptionsOf(layerObject);
  if ((options & Unaturalkeys::kNoKeyQueryOnSave) && !params->Exists("СоздатьЗапрос")) return;

  const Ref<ILayerDescription> description = layer->GetSaveDescription();
  TStaticSet& data = *layer->GetSaveData();
  // A layer without the field has no key to keep; with key fields that is a metadata fault.
  if (!data.FindField("NaturalKey")) {
    if (!description->IsDefineNaturalKey()) return;
    throw EBaseException(ClassName(),
                         "В слое \"" + description->Name() +
                             "\" заданы поля натурального ключа, но нет поля \"NaturalKey\"",
                         "Perform");
  }
  auto query = MakeRef<TCalculateNauralKeyQuery>();
  query->SetPriority(1197);
  query->SetDescription("Инициализация натурального ключа: " + description->Alias());
  query->SetFailAction(2);
  query->SetExpectedRows(1);
  query->SetCheckCanExecute(false);
  query->SetProcessor(
      MakeRef<TDoInsertRecordUpdateNaturalKeyLayerProcessor>(description->TableName()));
  query->SetKeySector(Ref<TField>(data.FieldByName("NaturalKey")));

  if (params->Get_AsInteger("СтатусЗаписи") == 4 &&
      !(options & Unaturalkeys::kRecalcKeyOnEveryModify))
    for (const std::string& name : Text::CommaTextSplit(description->GetNaturalKeyStoreList()))
      if (!Text::Trim(name).empty())
        query->GetChecks().push_back(MakeRef<TSectorQueryParam>(data, false, Text::Trim(name)));

  // The key fields in ascending NaturalKey; equal positions keep the order of the fields.
  std::vector<std::pair<int, Ref<ILayerFieldDescription>>> keyFields;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  const std::vector<std::string> names =
      Text::CommaTextSplit(description->GetNaturalKeyList(false));
  for (const std::string& name : names)
    if (fields->Find(Text::Trim(name)))
      keyFields.push_back({fields->NaturalKey(), fields->GetCurrentField()});
  std::stable_sort(keyFields.begin(), keyFields.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Ref<TEnumStore> enums;
  for (const auto& [position, field] : keyFields) {
    const std::string name = field->FieldName();
    Ref<IQueryParam> part;
    if (field->FieldType() == kEnumType) {
      if (!enums) enums = EnumStoreFor(layer);
      part = MakeRef<TEnumSectorQueryParam>(data, name, *enums, field->EnumRef());
    } else if (field->FieldType() == kReferenceType) {
      part =
          MakeRef<TLinkedFieldQueryParam>(data, name, description, Supports<ILayer>(layerObject));
    } else {
      part = MakeRef<TSectorQueryParamWithQuote>(data, name);
    }
    query->GetParts().push_back(part);
  }
  queries->Set_AsItf(Unaturalkeys::kKeyQueryName, Ref<IInterface>(Ref<IUpdateQuery>(query)));
}

void TCalculateNaturalKeyOnPumpRecord::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams("Вычисление натурального ключа для слоя", params, {"Слой"});
  const Ref<IInterface> layer = params->Get_AsItf("Слой");
  Ref<IUpdateQuery> query = Unaturalkeys::CreateKeyQuery(layer);
  if (!query) return;
  Ref<TStaticSet> data = Ulayersave::SaveTargetOf(layer)->GetSaveData();
  // Every stored record, whatever the filter; no record is put into edit mode or marked. The
  // key query's own processor is called straight, without a record value per record.
  auto* keyQuery = dynamic_cast<TCalculateNauralKeyQuery*>(query.get());
  auto* processor =
      dynamic_cast<TDoInsertRecordUpdateNaturalKeyLayerProcessor*>(query->GetProcessor().get());
  for (TRecordBuffer record : data->Relation().Records()) {
    if (!keyQuery || !processor) {
      Unaturalkeys::CalculateRecordKey(query, record);
      continue;
    }
    if (keyQuery->KeyChanged(record, record) && !keyQuery->WriteKey(record))
      throw processor->MissingKeyField();
  }
}

void TSetCalculateNaturalKeyOnPumpRecord::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams("Установка запроса на вычисление натурального ключа", params,
                                       {"Описание"});
  Ref<IList> steps = params->Get_AsItf<IList>("Описание");
  if (!steps) throw EInvalidCast();
  auto step = MakeRef<TPipelineControllerDefImpl>(TCalculateNaturalKeyOnPumpRecord::RegisteredName,
                                                  "", 1000);
  step->Get_ParamsPassing()->Add(
      Ref<IInterface>(MakeRef<TCallerParamMappingDefImpl>("Слой", "Параметры", "Layer", mdIn)));
  steps->Add(Ref<IInterface>(Ref<IPipelineControllerDef>(step)));
}

// --- The uniqueness check --------------------------------------------------------------------

TRunCheckNaturalKeyQuery::TRunCheckNaturalKeyQuery(Unaturalkeys::TNaturalKeyUniquenessQuery query,
                                                   const Ref<ILayerDescription>& description,
                                                   TStaticSet& dataSet)
    : query_(std::move(query)),
      layerName_(description->Name()),
      layerId_(description->ID()),
      dataSet_(&dataSet) {
  for (int i = 0; i < query_.FieldNames->Count(); ++i)
    columns_ += (i ? "," : "") + query_.Columns.at(query_.FieldNames->Get_Key(i));
  if (dataSet.FindField("ID")) id_ = MakeRef<TSectorQueryParam>(dataSet, false, "ID");
  if (dataSet.FindField("LayerRef"))
    layerRef_ = MakeRef<TSectorQueryParam>(dataSet, false, "LayerRef");
}

TQueryManager& TRunCheckNaturalKeyQuery::QueryManager() {
  return *dynamic_cast<TAbstractSQLQueryProcessor&>(*query_.Query->GetProcessor()).QueryManager();
}

namespace {

//! The refusal text of a record of layer `layerName` whose key parts (of `labels`) read `values`.
std::string KeyViolation(const std::string& layerName, const std::vector<std::string>& labels,
                         const std::vector<std::string>& values) {
  std::string text = "Нарушена уникальность натурального ключа в слое \"" + layerName + "\":\r\n";
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string label = "\"" + labels[i] + "\"";
    text += "\r\n" + (values[i].empty() ? label + " пустой" : label + " = " + values[i]);
  }
  return text;
}

}  // namespace

std::string TRunCheckNaturalKeyQuery::ViolationMessage(TRecordBuffer record) {
  std::vector<std::string> values;
  for (int i = 0; i < query_.FieldNames->Count(); ++i)
    values.push_back(Supports<IQueryParam>(query_.FieldNames->Get_Value(i))->GetValueText(record));
  return KeyViolation(layerName_, query_.DisplayLabels, values);
}

namespace {

//! Appends a value as the comparison key of the read rows holds it: numbers (and texts that
//! read as one number) in one form, other texts with their trailing blanks cut and case folded.
//! Answers false for a value of another kind (a date, a fraction), whose text need not match
//! the server's comparison.
bool AppendComparisonPart(const Variant& value, std::string& key) {
  if (!value.IsClear() && !value.IsString() && !value.IsOrdinal()) return false;
  std::string text = value.IsClear() ? std::string() : VarToStr(value);
  text = Text::UpperCase(Text::TrimRight(text));
  double number = 0;
  const char* end = text.data() + text.size();
  if (!text.empty() && std::from_chars(text.data(), end, number).ptr == end) {
    char buffer[32];
    const int length = std::snprintf(buffer, sizeof buffer, "%.17g", number);
    text.assign(buffer, static_cast<size_t>(length));
  }
  key += text;
  key += '\0';
  return true;
}

//! The rows of "select ID, <key columns> ...", read as they come: each row's ID and comparison
//! key go to `take` (a row whose key cannot be compared goes with `comparable` false). No data
//! set is made: a save reads every row of its layer and keeps only the few of its own keys.
class TKeyRowsSink : public TRowSink {
 public:
  using TTake = std::function<void(int64_t id, const std::string& key, bool comparable)>;
  explicit TKeyRowsSink(TTake take) : take_(std::move(take)) {}
  void BeginColumns(const std::vector<TFbColumn>& /*columns*/) override {}
  void AppendRow(const std::vector<Variant>& values) override {
    key_.clear();
    bool comparable = true;
    for (size_t i = 1; comparable && i < values.size(); ++i)
      comparable = AppendComparisonPart(values[i], key_);
    take_(values.at(0).AsInt64(), key_, comparable);
  }

 private:
  TTake take_;
  std::string key_;  // reused row after row
};

//! Runs the select of the rows on the connection's open transaction, its rows to the sink.
void ReadKeyRows(TQueryManager& manager, const std::string& select, const TSqlParams& params,
                 TKeyRowsSink& sink) {
  manager.RunDelegatedStatement(Usqlscript::Expand(select, params), &sink);
}

//! The key texts a read of the rows asks for: the rows holding one of `Texts`, a text starting
//! with one of `Prefixes`, or no text at all.
struct TKeyTexts {
  std::vector<std::string> Texts, Prefixes;
};

//! Runs the select of the layer's rows `head` ("select ... where ") for the rows of `keys` alone,
//! with `tail` (" and ..." or nothing) after the keys' condition. Each text is asked for by its
//! own "LayerRef = @pLayer and NaturalKey = text", which the server answers through the index on
//! (LayerRef, NaturalKey) whatever the other texts: a list of texts beside the layer's test would
//! make it read every row of the layer through the index on LayerRef. At most kKeyTextsARead
//! texts a statement.
void ReadRowsOfKeys(TQueryManager& manager, const std::string& head, const std::string& tail,
                    const TSqlParams& params, const TKeyTexts& keys, TKeyRowsSink& sink) {
  const auto statements = [](size_t count) {
    return (count + kKeyTextsARead - 1) / kKeyTextsARead;
  };
  const size_t reads = std::max<size_t>(
      1, std::max(statements(keys.Texts.size()), statements(keys.Prefixes.size())));
  for (size_t n = 0; n < reads; ++n) {
    TSqlParams keyed = params;
    std::string condition;
    auto add = [&condition](const std::string& test) {
      condition +=
          (condition.empty() ? "(LayerRef = @pLayer and " : " or (LayerRef = @pLayer and ") + test +
          ")";
    };
    if (n == 0) {
      add("NaturalKey is null");
      add("NaturalKey = ''");
    }
    const size_t first = n * kKeyTextsARead;
    for (size_t i = first; i < std::min(keys.Texts.size(), first + kKeyTextsARead); ++i) {
      const std::string name = "pKey" + std::to_string(i - first);
      keyed.SetParam(name, Variant(keys.Texts[i]));
      add("NaturalKey = @" + name);
    }
    for (size_t i = first; i < std::min(keys.Prefixes.size(), first + kKeyTextsARead); ++i) {
      const std::string& prefix = keys.Prefixes[i];
      const std::string name = "pStart" + std::to_string(i - first);
      keyed.SetParam(name, Variant(prefix));
      if (prefix.empty() || prefix.back() != ' ') {
        add("NaturalKey starting with @" + name);
        continue;
      }
      // The server's index keys drop their trailing blanks: "starting with" a text ending in a
      // blank would walk every key that begins with the text without it ("К1 walks "К10",
      // "К100", …, a share of the book for each key written). The texts starting with it are
      // those from it up to the text with "!", the character after the blank, in its place.
      const std::string end = "pEnd" + std::to_string(i - first);
      keyed.SetParam(end, Variant(prefix.substr(0, prefix.size() - 1) + "!"));
      add("NaturalKey >= @" + name + " and NaturalKey < @" + end);
    }
    ReadKeyRows(manager, head + "(" + condition + ")" + tail, keyed, sink);
  }
}

//! Reads the layer's rows again just before the commit: a row that holds a key the rows read
//! found free for a record, and that is not the row the save wrote for it, was written beside
//! the save (by another connection without the check, or unfollowed in this transaction): the
//! save is refused as that record's own query would have refused it.
//! `keys`, when the rows were read by their key texts: only the rows of those texts are read
//! again (a row holding an answered key holds one of them or none), else every row of the layer.
void CheckAnsweredKeys(TKeyRows& rows, TQueryManager& manager, const std::string& head,
                       const std::string& tail, const Variant& since,
                       const std::optional<TKeyTexts>& keys) {
  if (rows.Answered.empty()) return;
  TSqlParams params;
  params.SetParam("pLayer", rows.LayerRef);
  params.SetParam("pSince", since);
  TKeyRowsSink sink([&rows](int64_t id, const std::string& key, bool comparable) {
    if (!comparable) return;
    const auto answered = rows.Answered.find(key);
    if (answered == rows.Answered.end()) return;
    const auto own = rows.Keys.find(id);
    if (own == rows.Keys.end() || own->second != key)
      throw EBaseException(KeyViolation(answered->second.Head->LayerName,
                                        answered->second.Head->Labels, answered->second.Values));
  });
  if (keys)
    ReadRowsOfKeys(manager, head, tail, params, *keys, sink);
  else
    ReadKeyRows(manager, head + "LayerRef = @pLayer" + tail, params, sink);
}

}  // namespace

bool TRunCheckNaturalKeyQuery::ComparisonKey(TRecordBuffer record, std::string& key) {
  key.clear();
  for (int i = 0; i < query_.FieldNames->Count(); ++i) {
    auto param = Supports<IQueryParam>(query_.FieldNames->Get_Value(i));
    // An empty text is checked as null or empty, as the query does.
    if (!AppendComparisonPart(
            param->GetValueText(record).empty() ? Variant::Null() : param->GetValue(record), key))
      return false;
  }
  return true;
}

TKeyRows* TRunCheckNaturalKeyQuery::RowsRead(TQueryManager& queryManager) {
  if (!query_.ScopeLayerRef || !queryManager.InTransaction()) return nullptr;
  for (TKeyRows* rows : KeyRowsOf(queryManager, query_.Table))
    if (rows->LayerRef == query_.ScopeLayerRef && rows->Columns == columns_) {
      // Something else wrote into the table since: its rows may be anything now.
      if (queryManager.WritesInto(rows->Table) != rows->Writes) rows->Stale = true;
      // One read a transaction: once the rows went stale, its records are checked one by one.
      return rows->Stale ? nullptr : rows;
    }
  const uint64_t transaction = queryManager.ChangeStamp().Transactions;
  if (triedIn_ == transaction) return nullptr;
  triedIn_ = transaction;
  Ref<TStaticSet> data = dataSet_.Lock();
  if (!data) return nullptr;
  std::vector<TRecordBuffer> records;
  for (int i = 0; i < data->ChangeCount(); ++i) {
    const int kind = data->ChangeKind(i);
    if (readOnceKind_ ? kind == readOnceKind_ : kind == 2 || kind == 4)
      records.push_back(data->ChangeRecord(i));
  }
  if (records.size() < (readOnceKind_ ? 2 : readOnceRecords)) return nullptr;

  auto read = std::make_unique<TKeyRows>();
  // The guards first: a connection writing one of these keys now waits for this transaction,
  // and one that wrote it before has committed, so the rows read below hold its row.
  std::vector<std::string> values;
  std::string key;
  for (TRecordBuffer record : records) {
    values.clear();
    for (int i = 0; i < query_.FieldNames->Count(); ++i)
      values.push_back(
          Supports<IQueryParam>(query_.FieldNames->Get_Value(i))->GetValueText(record));
    std::string guard = Unaturalkeys::GuardKey(values);
    if (read->Guards.insert(guard).second) Usaveguards::TakeGuard(queryManager, layerId_, guard);
    if (ComparisonKey(record, key)) read->Wanted.insert(key);
  }
  // The oldest transaction still active before the read: a row another transaction commits
  // after the read carries a record version at least this one, so the read before the commit
  // need only ask for those rows (the server of the other dialect knows no record version).
  Variant since;
  if (!readOnceKind_ && queryManager.GetDBType() != 1)
    since =
        queryManager.OpenQuery("select MON$OLDEST_ACTIVE from MON$DATABASE")->Fields(0)->Value();
  TSqlParams params;
  params.SetParam("pLayer", query_.ScopeLayerRef);
  const std::string head = "select ID, " + columns_ + " from " + query_.Table + " where ";
  // Only the rows of the records' own keys are kept: a row of another key can refuse none of
  // them, and one the save moves into such a key is followed as it is written.
  bool comparable = true;
  TKeyRowsSink sink([&](int64_t id, const std::string& rowKey, bool known) {
    comparable = comparable && known;
    if (known && read->Wanted.count(rowKey)) read->Add(rowKey, id);
  });
  std::optional<TKeyTexts> keys;
  if (keyedRead) {
    keys.emplace();
    if (!KeyTexts(records, keys->Texts, keys->Prefixes)) keys.reset();
  }
  if (keys)
    // The rows of the records' key texts (and of their parts with trailing blanks), found
    // through the index on (LayerRef, NaturalKey), and the rows without a key text (written
    // outside the program), whose keys come from their columns as any row's: a row holding a
    // record's key has one of those texts or none.
    ReadRowsOfKeys(queryManager, head, "", params, *keys, sink);
  else
    ReadKeyRows(queryManager, head + "LayerRef = @pLayer", params, sink);
  if (!comparable) return nullptr;
  // The guards were taken outside a transaction that stays open: they hold nothing now.
  if (queryManager.ChangeStamp().Transactions != transaction) return nullptr;
  read->Manager = WeakRef<TQueryManager>(&queryManager);
  read->Transaction = transaction;
  read->Table = query_.Table;
  read->LayerRef = query_.ScopeLayerRef;
  read->Columns = columns_;
  read->Writes = queryManager.WritesInto(query_.Table);
  std::shared_ptr<TKeyRows> kept(std::move(read));
  KeyRowsRead().push_back(kept);
  // A save that writes into the table: rows other connections commit meanwhile without the
  // check are looked for again before the commit (with a query a record they were seen up to
  // that record's query).
  kept->CheckedAtCommit = !readOnceKind_;
  if (!readOnceKind_)
    queryManager.WhenTransactionEnds(
        {[kept, manager = WeakRef<TQueryManager>(&queryManager), head,
          tail =
              since.IsClear() ? std::string() : std::string(" and RDB$RECORD_VERSION >= @pSince"),
          since, keys = std::move(keys)] {
           if (Ref<TQueryManager> owner = manager.Lock())
             CheckAnsweredKeys(*kept, *owner, head, tail, since, keys);
         },
         {},
         {}});
  return kept.get();
}

bool TRunCheckNaturalKeyQuery::KeyTexts(const std::vector<TRecordBuffer>& records,
                                        std::vector<std::string>& texts,
                                        std::vector<std::string>& prefixes) {
  Ref<ILayer> layer = layer_.Lock();
  if (!layer) return false;
  Ref<IUpdateQuery> query;
  try {
    query = Unaturalkeys::CreateKeyQuery(Ref<IInterface>(layer));
  } catch (const std::exception&) {
    return false;  // the rows are read whole, as a layer without a key query needs
  }
  auto* keys = dynamic_cast<TCalculateNauralKeyQuery*>(query.get());
  if (!keys) return false;
  const std::vector<Ref<IQueryParam>>& parts = keys->GetParts();
  std::unordered_set<std::string> seenTexts, seenPrefixes;
  auto add = [](std::unordered_set<std::string>& seen, std::vector<std::string>& list,
                std::string text) {
    if (seen.insert(text).second) list.push_back(std::move(text));
  };
  for (TRecordBuffer record : records) {
    std::string text = keys->KeyText(record);
    if (text.empty()) return false;
    add(seenTexts, texts, std::move(text));
    // The server takes texts differing in trailing blanks as equal: a text part written with
    // them is quoted, so the rows of such a part are those whose key text starts with the parts
    // before it, a quote, the part without its blanks and a blank; the text of the parts
    // without their blanks is asked for too.
    std::string exact;
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string before = exact.empty() && i == 0 ? std::string() : exact + ",";
      std::string part = parts[i]->GetValueText(record);
      if (dynamic_cast<TSectorQueryParamWithQuote*>(parts[i].get()) && !parts[i]->IsNull(record)) {
        std::string value = VarToStr(parts[i]->GetValue(record));
        value.erase(value.find_last_not_of(' ') + 1);
        add(seenPrefixes, prefixes, before + "\"" + value + " ");
        part = Unaturalkeys::QuoteKeyPart(value);
      }
      exact = before + part;
    }
    if (!exact.empty()) add(seenTexts, texts, std::move(exact));
  }
  return true;
}

void TRunCheckNaturalKeyQuery::Follow(int kind, TRecordBuffer record, int64_t affected,
                                      const Ref<IInterfaceMap>& written) {
  if (!record) return;
  TQueryManager& manager = QueryManager();
  const std::optional<int64_t> id = id_ && !id_->IsNull(record)
                                        ? std::optional<int64_t>(id_->GetValue(record).AsInt64())
                                        : std::nullopt;
  if (kind == 8) {
    FollowDeletion(manager, query_.Table, id, affected);
    return;
  }
  const std::vector<TKeyRows*> all = KeyRowsOf(manager, query_.Table);
  if (all.empty()) return;
  // The layer whose row was written: the record's LayerRef, else the one the check reads.
  const int64_t layer = layerRef_ && !layerRef_->IsNull(record)
                            ? layerRef_->GetValue(record).AsInt64()
                            : query_.ScopeLayerRef;
  std::string key;
  bool known = ComparisonKey(record, key);
  // A modification that leaves a key column unwritten keeps that part of the row's key.
  if (kind == 4)
    for (int i = 0; known && i < query_.FieldNames->Count(); ++i)
      known = written && written->Get(query_.Columns.at(query_.FieldNames->Get_Key(i)));
  for (TKeyRows* rows : all) {
    FollowWrite(*rows, manager);
    if (affected <= 0) continue;
    if (rows->LayerRef != layer) {
      // A row of another layer: those rows are not this one's, unless the record was one.
      if (id && rows->Keys.count(*id)) rows->Stale = true;
      continue;
    }
    if (rows->Columns != columns_ || !known)
      rows->Stale = true;
    else
      rows->Add(key, id);
  }
}

void TRunCheckNaturalKeyQuery::Perform(const Ref<IParamValues>& params) {
  const Variant data = params->Get_Value("Данные");
  TRecordBuffer record = Uqueryobjects::RecordOf(data);
  if (!record) return;
  const Ref<TModifyRecordQuery>& query = query_.Query;
  std::vector<std::string> values;
  for (int i = 0; i < query_.FieldNames->Count(); ++i)
    values.push_back(Supports<IQueryParam>(query_.FieldNames->Get_Value(i))->GetValueText(record));
  TQueryManager* queryManager = &QueryManager();
  const std::string guard = Unaturalkeys::GuardKey(values);
  bool guarded = false;
  if (TKeyRows* read = RowsRead(*queryManager); read && read->Guards.count(guard)) {
    // Only a row of the same key but another ID can refuse the record; one that is there is
    // judged by the query below.
    const Ref<IQueryParam>& excluded = query_.ExcludedID;
    std::string key;
    if ((!excluded || !excluded->IsNull(record)) && ComparisonKey(record, key) &&
        read->Wanted.count(key)) {
      const int64_t id = excluded ? excluded->GetValue(record).AsInt64() : 0;
      auto [first, last] = read->Rows.equal_range(key);
      if (std::none_of(first, last,
                       [&](const auto& row) { return !excluded || row.second != id; })) {
        if (read->CheckedAtCommit && !read->Answered.count(key)) {
          // One head for the records of a layer, kept by the rows.
          if (!read->Head || read->Head->LayerName != layerName_ ||
              read->Head->Labels != query_.DisplayLabels)
            read->Head = std::make_shared<const TViolationHead>(
                TViolationHead{layerName_, query_.DisplayLabels});
          read->Answered.emplace(key, TAnsweredKey{read->Head, values});
        }
        return;
      }
    }
    guarded = true;
  }
  // The key parts of the query: equal to the record's values, or null (or empty) for an empty
  // one. Made only here: most records of a large save are answered by the rows read above.
  Ref<IDocCondition> keys;
  for (int i = 0; i < query_.FieldNames->Count(); ++i) {
    Ref<IInterfaceMap> map = values[static_cast<size_t>(i)].empty()
                                 ? Ref<IInterfaceMap>(query_.NullConstraints)
                                 : Ref<IInterfaceMap>(query_.EqualConstraints);
    keys = Ulayersave::AndConditions(
        keys, Supports<IDocCondition>(map->Get(query_.FieldNames->Get_Key(i))));
  }
  const Ref<IDocCondition> saved = query->GetCondition();
  bool unique = false;
  try {
    query->SetCondition(Ulayersave::AndConditions(keys, saved));
    query->SetProcessorData(nullptr);
    // Another connection checking the same key waits here until its unit of work ends, and the
    // query below then sees the record that one wrote.
    if (!guarded) Usaveguards::TakeGuard(*queryManager, layerId_, guard);
    unique = query->GetProcessor()->Execute(Ref<IUpdateQuery>(query), data, data);
  } catch (...) {
    query->SetCondition(saved);
    query->SetProcessorData(nullptr);
    throw;
  }
  query->SetCondition(saved);
  query->SetProcessorData(nullptr);
  if (!unique) throw EBaseException(ViolationMessage(record));
}
