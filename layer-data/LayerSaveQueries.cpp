/*
 * Builds the SQL queries that write one record of a layer: the main insert, update or delete and
 * the companions for blobs, long texts and values read back. Builders hang on three connection
 * points and share one query set; the main builder stores its query under "Основной", and the
 * builders connected after it look it up there to extend it or to choose their own work. Most
 * values are bound as parameters that read the record when a query runs, so a query is built from
 * the layer's description and not from one record's contents. Guards compare the stored row with
 * what the user read, so that a stale record is refused.
 */
#include "layer-data/LayerSaveQueries.h"

#include "layer-data/DetailSaveQueries.h"
#include "layer-data/LayerDataSupport.h"
#include "layer-data/NaturalKeys.h"
#include "layer-model/DescriptionSeams.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/sql/SaveGuards.h"

namespace {

constexpr const char* kCanExecute = "МожноВыполнятьЗапрос";

// The slot is a local static, created on first use, so a hook can be registered during program
// start whatever the order in which files are initialised. It stays empty until then, and callers
// test it before the call.
Ulayersave::TReferenceCheckHook& ReferenceHookSlot() {
  static Ulayersave::TReferenceCheckHook hook;
  return hook;
}

//! Hooks the checks of the referring layers to a main modify or delete query.
void HookReferenceChecks(const Ref<ILayerSaveTarget>& layer, const Ref<IInterface>& layerObject,
                         const Ref<IUpdateQuery>& query, bool isDelete) {
  // With the control switched off or no hook registered the query stays as it was. The check
  // before running is switched on only when the hook answers true.
  if (!Ulayersave::ReferenceControlApplies() || !ReferenceHookSlot()) return;
  if (ReferenceHookSlot()(layer, layerObject, query, isDelete)) query->SetCheckCanExecute(true);
}

Ulayersave::TReferringGuardHook& GuardHookSlot() {
  static Ulayersave::TReferringGuardHook hook;
  return hook;
}

//! Hooks the guards of a layer's references to its main insert or modify query.
void HookReferringGuards(const Ref<ILayerSaveTarget>& layer, const Ref<IInterface>& layerObject,
                         const Ref<IUpdateQuery>& query, bool isInsert) {
  if (!Ulayersave::ReferenceControlApplies() || !GuardHookSlot()) return;
  if (GuardHookSlot()(layer, layerObject, query, isInsert)) query->SetCheckCanExecute(true);
}

Ulayersave::TSaveTargetResolver& ResolverSlot() {
  static Ulayersave::TSaveTargetResolver resolver;
  return resolver;
}

// The name becomes part of SQL text, where it cannot be bound as a parameter, so it has to pass
// the identifier check.
std::string TableOf(const Ref<ILayerSaveTarget>& layer) {
  return Usqlscript::CheckIdentifier(layer->GetSaveDescription()->TableName());
}

Ref<IDocCondition> KeyCondition(const Ref<ILayerSaveTarget>& layer) {
  const Ref<ILayerDescription> description = layer->GetSaveDescription();
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  // Find leaves the cursor on the field it found, and DBName then reads that field. A key
  // described with a column of another name is therefore compared under that name, while a layer
  // that does not describe "ID" falls back to the column ID. The compared value comes from the
  // data set's "ID" field in both cases.
  const std::string column = fields->Find("ID") ? Text::Trim(fields->DBName()) : "ID";
  return Ulayersave::EqualsFieldCondition(*layer->GetSaveData(), "ID", column, 0);
}

template <class Q>
Ref<Q> MainQuery(const Ref<IParamValues>& queries) {
  // Answers nil when no main query is stored or it is of another kind. Builders use this as their
  // filter: asking for a delete query while an insert is being built gives nil, and the builder
  // leaves.
  return Supports<Q>(queries->Get_AsItf("Основной"));
}

void Connect(const Ref<IUpdateQuery>& query, const Ref<IController>& controller) {
  query->ConnectController(kCanExecute, controller);
}

Ref<IConditionOperand> ColumnOperand(const std::string& column) {
  return TConditionOperand::Column(Usqlscript::CheckIdentifier(column));
}

Ref<IDocCondition> Condition(int code, std::vector<Ref<IConditionOperand>> operands) {
  return TDocCondition::Create(code, std::move(operands));
}

//! The blob fields of a layer with their value indexes and index columns.
struct TLayerBlobField {
  std::string FieldName;
  std::string IndexColumn;  // empty for "BLOB" + digit
  // Goes into ValueIndex of LayerBlobs and, together with the record's ID, picks the row of one
  // value.
  int Index;
};

// Numbers the blob fields in the order of the description. A "BLOB" + digit column sets the
// counter, and the fields after it count on from there: columns PIC, BLOB5, DOC get 0, 5, 6.
// Fields skipped by the test take no number. Changing the order of the fields or this rule would
// make stored rows answer to other fields.
std::vector<TLayerBlobField> BlobFields(const Ref<ILayerSaveTarget>& layer) {
  std::vector<TLayerBlobField> result;
  int n = 0;
  for (const Ulayerdata::TLayerFieldInfo& f :
       *Ulayerdata::FieldInfosOf(layer->GetSaveDescription())) {
    // The cast turns a negative role into a large number, so one comparison accepts exactly the
    // roles 0, 1 and 2.
    if (!f.IsBlob() || static_cast<unsigned>(f.FieldRole) >= 3 || !f.SaveIntoDB) continue;
    const int fixed = f.FixedBlobIndex();
    if (fixed >= 0) n = fixed;
    result.push_back({f.FieldName, fixed >= 0 ? std::string() : f.Column(), n});
    ++n;
  }
  return result;
}

Ref<IQueryParam> BlobValueParam(TStaticSet& data, const std::string& fieldName) {
  TField* field = data.FieldByName(fieldName);
  // Text fields need the string form of the parameter; fields of other types hand over their
  // contents as a blob.
  if (field->DataType() == ftString || field->DataType() == ftWideString)
    return MakeRef<TBlobStringSectorQueryParam>(data, false, fieldName);
  return MakeRef<TBlobSectorQueryParam>(data, false, fieldName);
}

// Serves both as the blob query of a new record and as the fallback of a blob update. It carries
// no run condition itself: the insert branch hooks one on, and as a fallback it depends on the
// condition of the update in front of it.
Ref<IInsertRecordQuery> BlobInsertQuery(const Ref<ILayerSaveTarget>& layer,
                                        const TLayerBlobField& f) {
  auto query = MakeRef<TInsertRecordQuery>("LayerBlobs");
  query->SetPriority(500);
  query->SetFailAction(3);
  query->SetExpectedRows(1);
  TStaticSet& data = *layer->GetSaveData();
  query->GetFieldValues()->Put("RecordID", MakeRef<TSectorQueryParam>(data, false, "ID"));
  // The index is fixed while the query is built, unlike RecordID above, which is read from the
  // record at run time.
  query->GetFieldValues()->Put("ValueIndex", MakeRef<TConstantQueryValue>(std::to_string(f.Index)));
  query->GetFieldValues()->Put("ValueData", BlobValueParam(data, f.FieldName));
  query->SetProcessor(MakeRef<TInsertSQLQueryProcessor>(layer->GetSaveQueryManager()));
  return query;
}

// The mode is 1 for an update, 2 for an insert and 3 for a delete. Modes 1 and 2 let the query run
// when the blob has contents, mode 3 when it has none.
void HookBlobCondition(const Ref<IUpdateQuery>& query, const Ref<ILayerSaveTarget>& layer,
                       const std::string& fieldName, int mode) {
  TSector* sector = layer->GetSaveData()->FieldByName(fieldName)->Sector();
  Connect(query, MakeRef<TProcessBlobQueryCondition>(sector, mode));
  query->SetCheckCanExecute(true);
}

Ref<IDocCondition> BlobRowCondition(const Ref<ILayerSaveTarget>& layer, int index) {
  Ref<IDocCondition> condition =
      Ulayersave::EqualsFieldCondition(*layer->GetSaveData(), "ID", "RecordID", 0);
  // A negative index leaves the ValueIndex test out, so the condition covers all blob rows of the
  // record. Index 2 gives RecordID = ID and ValueIndex = 2; index -1 gives RecordID = ID.
  if (index >= 0)
    condition = Ulayersave::AndConditions(
        condition, Ulayersave::EqualsValueCondition("ValueIndex", Variant(index)));
  return condition;
}

// Sets no expected row count, unlike the blob insert and update: a record whose blob was empty
// before has no row to delete.
Ref<IDeleteRecordQuery> BlobDeleteQuery(const Ref<ILayerSaveTarget>& layer, int index) {
  auto query = MakeRef<TDeleteRecordQuery>("LayerBlobs");
  query->SetPriority(500);
  query->SetFailAction(0);
  query->SetCondition(BlobRowCondition(layer, index));
  query->SetProcessor(MakeRef<TDeleteSQLQueryProcessor>(layer->GetSaveQueryManager()));
  return query;
}

//! The stored fields of the main queries, as field values.
void AddStoredFields(const Ref<ILayerSaveTarget>& layer,
                     const Ref<ITableRecordFieldsUpdateQuery>& query) {
  TStaticSet& data = *layer->GetSaveData();
  // A described field takes part only when the data set has it too. A layer opened with a shorter
  // field list therefore leaves the other columns out of the statement instead of overwriting them
  // with empty values. Composite and blob fields fail the test and are added by their own
  // builders.
  for (const Ulayerdata::TLayerFieldInfo& f :
       *Ulayerdata::FieldInfosOf(layer->GetSaveDescription()))
    if (Ulayersave::IsStoredField(f.FieldRole, f.SaveIntoDB, f.DBName, f.FieldType, f.FieldFlags) &&
        data.FindField(f.FieldName))
      query->GetFieldValues()->Put(f.Column(),
                                   MakeRef<TSectorQueryParam>(data, false, f.FieldName));
}

}  // namespace

namespace Ulayersave {

// The last registration wins. An empty function clears the slot, and SaveTargetOf then relies on
// the layer's own interface alone; the two hooks below behave the same way, their checks being
// skipped when empty.
void SetSaveTargetResolver(TSaveTargetResolver resolver) {
  ResolverSlot() = std::move(resolver);
}

void SetReferenceCheckHook(TReferenceCheckHook hook) {
  ReferenceHookSlot() = std::move(hook);
}

void SetReferringGuardHook(TReferringGuardHook hook) {
  GuardHookSlot() = std::move(hook);
}

// A missing or empty property means that the control is on. Any other text switches it off, "0"
// included, because only emptiness is tested.
bool ReferenceControlApplies() {
  return Uglobalvars::SystemProperties()
      ->Get("Платформа.ОтключитьКонтрольСсылочнойЦелостности", "")
      .empty();
}

// Asks the layer itself first and the registered resolver second, so a layer that offers the
// interface directly is not sent through the resolver. The result is never nil: when both fail an
// exception is raised, and callers use the target without testing it.
Ref<ILayerSaveTarget> SaveTargetOf(const Ref<IInterface>& layer) {
  if (auto target = Supports<ILayerSaveTarget>(layer)) return target;
  if (layer && ResolverSlot())
    if (Ref<ILayerSaveTarget> target = ResolverSlot()(layer)) return target;
  throw EIllegalArgumentException("Ulayersave", "Слой не даёт доступа к своим данным для записи",
                                  "SaveTargetOf");
}

// The operand is a parameter object and not a value, so one condition fits whichever record the
// query is run for. Kind 1 compares with the value the record was read with; any other kind
// compares with its current value.
Ref<IDocCondition> EqualsFieldCondition(TStaticSet& dataSet, const std::string& fieldName,
                                        const std::string& column, int paramKind) {
  return Condition(coEqual, {ColumnOperand(column),
                             TConditionOperand::Object(Ref<IInterface>(
                                 MakeRef<TSectorQueryParam>(dataSet, paramKind == 1, fieldName)))});
}

// Here the value is fixed when the condition is built, which suits indexes, IDs and versions known
// by then.
Ref<IDocCondition> EqualsValueCondition(const std::string& column, const Variant& value) {
  return Condition(coEqual, {ColumnOperand(column), TConditionOperand::Value(value)});
}

Ref<IDocCondition> AndConditions(const Ref<IDocCondition>& a, const Ref<IDocCondition>& b) {
  // A nil condition is neutral, so conditions can be collected without testing for the first one;
  // two nils give nil. Both sides are grouped because AND binds tighter than OR: joining "a or b"
  // with c must give (a or b) and c.
  if (!a) return b;
  if (!b) return a;
  return Condition(coAnd, {TConditionOperand::Group(a), TConditionOperand::Group(b)});
}

bool RowVersionControlApplies(const Ref<ILayerSaveTarget>& layer) {
  if (!Uglobalvars::SystemProperties()
           ->Get("Платформа.ОтключитьКонтрольАктуальностиДанных", "")
           .empty())
    return false;
  // The version can be compared only if the data set has read it. ReadValuesControlApplies makes
  // the same two tests with the last one reversed, so at most one of the two controls applies to a
  // layer.
  return Ulayeritf::IsTableOfLayerDataClass(layer->GetSaveDescription()->TableName()) &&
         layer->GetSaveData()->FindField("RVersion") != nullptr;
}

// Answers nil when the control is switched off, when the table is not one of the layer data class,
// or when no column is left to compare; the statement then finds its row by the key alone.
Ref<TRowVersionGuard> RowVersionGuard(const Ref<ILayerSaveTarget>& layer) {
  // The parameter takes the current RVersion of the record, not the one first read. A record saved
  // twice in a row is thus compared with the version read back after its first save.
  if (RowVersionControlApplies(layer))
    return MakeRef<TRowVersionGuard>(
        "RVersion", MakeRef<TSectorQueryParam>(*layer->GetSaveData(), false, "RVersion"),
        StaleDataMessage(layer->GetSaveDescription()->Name()));
  if (!ReadValuesControlApplies(layer)) return nullptr;
  // Rows without a version (the workplace reads none): the statement finds the row only while
  // every column it writes still holds the value the record read. Blobs live in rows of their
  // own and long texts in several columns: those are not compared, the other fields are.
  TStaticSet& data = *layer->GetSaveData();
  // The true in these parameters asks for the value as read. If a price was read as 10 and changed
  // to 12, the update writes 12 where the price is still 10; when another user has stored 11
  // meanwhile, no row is found. ID is left out because the key condition already compares it.
  std::vector<TRowVersionGuard::TGuardedColumn> columns;
  for (const Ulayerdata::TLayerFieldInfo& f :
       *Ulayerdata::FieldInfosOf(layer->GetSaveDescription()))
    if (IsStoredField(f.FieldRole, f.SaveIntoDB, f.DBName, f.FieldType, f.FieldFlags) &&
        !Text::SameText(f.FieldName, "ID") && data.FindField(f.FieldName))
      columns.push_back({f.Column(), MakeRef<TSectorQueryParam>(data, true, f.FieldName)});
  if (columns.empty()) return nullptr;
  return MakeRef<TRowVersionGuard>(std::move(columns),
                                   StaleDataMessage(layer->GetSaveDescription()->Name()));
}

bool ReadValuesControlApplies(const Ref<ILayerSaveTarget>& layer) {
  if (!Uglobalvars::SystemProperties()
           ->Get("Платформа.ОтключитьКонтрольАктуальностиДанных", "")
           .empty())
    return false;
  return Ulayeritf::IsTableOfLayerDataClass(layer->GetSaveDescription()->TableName()) &&
         layer->GetSaveData()->FindField("RVersion") == nullptr;
}

// Tells which fields are written as one column with one value. A list such as "T1,T2" fails here
// and goes to TModifyQueryForLongStrings, and types 16 and 17 go to the blob queries. Bit 2 of the
// flags marks a column the table lacks; naming it would make the whole statement fail.
bool IsStoredField(int role, bool saveIntoDB, const std::string& dbName, int fieldType,
                   int fieldFlags) {
  return static_cast<unsigned>(role) < 3 && saveIntoDB && dbName.find(',') == std::string::npos &&
         fieldType != 16 && fieldType != 17 && !(fieldFlags & 2) && !Text::Trim(dbName).empty();
}

std::string StaleDataMessage(const std::string& layerName) {
  return "Не удалось сохранить данные слоя: \"" + layerName +
         "\". Возможно, другой пользователь уже изменил или удалил сохраняемые данные.";
}

// Builds updates that write the same fields to many records of the layer, one query for every 1024
// IDs: 2500 IDs give three queries of 1024, 1024 and 452. A field found in the given values takes
// that value; the others take what the layer's record holds when the query runs. An empty
// parameter list or ID list gives no queries.
std::vector<Ref<IModifyRecordQuery>> GenerateModifySystemFieldsQuery(
    const Ref<ILayerSaveTarget>& layer, const std::vector<std::string>& params,
    const Ref<IParamValues>& values, const std::string& rVersions, const std::string& ids) {
  std::vector<Ref<IModifyRecordQuery>> result;
  if (params.empty()) return result;
  const std::vector<std::string> idList = Text::CommaTextSplit(ids);
  // Versions are matched to IDs by position, so each ID needs one. An empty version list is
  // allowed and leaves the version check out.
  if (!Text::Trim(rVersions).empty() && Text::CommaTextSplit(rVersions).size() < idList.size())
    throw EBaseException(
        "GenerateModifySystemFieldsQuery: Несовпадение числа ID и числа значений RVersion");
  const Ref<ILayerDescription> description = layer->GetSaveDescription();
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  TStaticSet& data = *layer->GetSaveData();
  constexpr size_t kBatch = 1024;
  for (size_t start = 0; start < idList.size(); start += kBatch) {
    std::vector<Variant> batch;
    // The text items become numbers here, so the condition below binds integers and the ID text
    // does not enter the SQL.
    for (size_t i = start; i < std::min(idList.size(), start + kBatch); ++i)
      batch.push_back(Variant(static_cast<long long>(Text::StrToInt(idList[i]))));
    auto query = MakeRef<TModifyRecordQuery>(TableOf(layer));
    query->SetPriority(1000);
    query->SetDescription("Каскадное изменение записей в слое: " + description->Alias());
    query->SetFailAction(2);
    query->SetExpectedRows(-1);
    query->SetProcessor(MakeRef<TModifySQLQueryProcessor>(layer->GetSaveQueryManager()));
    for (const std::string& name : params) {
      // Moves the cursor to the field; both DBName and FieldName below are read from that
      // position.
      fields->FindByName(name);
      const std::string column = Usqlscript::CheckIdentifier(Text::Trim(fields->DBName()));
      if (values && values->Exists(name)) {
        const std::string text = values->Get_AsString(name);
        // A given value is bound like any other value; an empty text writes NULL.
        if (text.empty())
          query->GetFieldValues()->Put(column, MakeRef<TConstantQueryValue>("NULL"));
        else
          query->GetFieldValues()->Put(column,
                                       MakeRef<TValueQueryParam>(name, values->Get_Value(name)));
      } else {
        query->GetFieldValues()->Put(column,
                                     MakeRef<TSectorQueryParam>(data, false, fields->FieldName()));
      }
    }
    if (query->GetFieldValues()->Count() == 0) break;
    if (!Text::Trim(rVersions).empty() && RowVersionControlApplies(layer)) {
      const std::vector<std::string> versions = Text::CommaTextSplit(rVersions);
      std::string batchIds, batchVersions;
      // The version check gets the same slice of the list as the update, with IDs and versions
      // kept in step, so that each query checks just the records it is about to write.
      for (size_t i = start; i < std::min(idList.size(), start + kBatch); ++i) {
        batchIds += (batchIds.empty() ? "" : ",") + idList[i];
        batchVersions += (batchVersions.empty() ? "" : ",") + versions[i];
      }
      // The controller takes only the table name from the query and does not keep the query
      // itself, so the two do not hold each other alive.
      query->ConnectController(kCanExecute,
                               MakeRef<TRunCheckRVersionMultipleQuery>(
                                   query, batchVersions, batchIds, description->Alias(),
                                   description->Name(), layer->GetSaveQueryManager()));
      query->SetCheckCanExecute(true);
    }
    // The batch's IDs stay bound value by value, in IN lists of at most 255 joined by OR: the
    // server finds each row by its key, where one longer list would be read from the list
    // table and an update through it would read the whole table.
    constexpr size_t kBoundIn = 255;
    Ref<IDocCondition> condition;
    // A full batch of 1024 becomes four lists of 255 and one of 4. Each new list is joined to the
    // condition gathered so far, and the first one stands alone.
    for (size_t from = 0; from < batch.size(); from += kBoundIn) {
      const std::vector<Variant> part(
          batch.begin() + static_cast<std::ptrdiff_t>(from),
          batch.begin() + static_cast<std::ptrdiff_t>(std::min(batch.size(), from + kBoundIn)));
      Ref<IDocCondition> in =
          Condition(coIn, {ColumnOperand("ID"), TConditionOperand::List(Variant::ArrayOf(part))});
      condition =
          condition
              ? Condition(coOr, {TConditionOperand::Group(condition), TConditionOperand::Group(in)})
              : in;
    }
    query->SetCondition(condition);
    result.push_back(query);
  }
  return result;
}

// Applies to the layers whose RVersion is read back after a modify: writable ones, with a table of
// the layer data class, outside the workplace. A nil description leaves the data set as it is.
void ExpectRowVersions(const Ref<ILayerDescription>& description, TStaticSet& dataSet) {
  // The same rule as the re-reading query of ConnectLayerSaveQueryControllers.
  if (description && !description->ReadOnly() &&
      Ulayeritf::IsTableOfLayerDataClass(description->TableName()) &&
      !Udescriptionseams::IsWorkplaceExecutable())
    dataSet.Relation().ExpectFilled("RVersion");
}

void ConnectLayerSaveQueryControllers(const Ref<IConnectionPoints>& layer,
                                      const Ref<ILayerDescription>& description) {
  // A layer of its own table computes the natural keys of the records a calculation made, read
  // only or not.
  const std::string table = description->TableName();
  if (!Ulayeritf::IsTableOfLayerDataClass(table) && !Text::SameText(table, "CalcData"))
    layer->ConnectController("ФормированиеОписанияКонвейераДляВычисленияНаСлое",
                             MakeRef<TSetCalculateNaturalKeyOnPumpRecord>());
  // Builders are connected to writable layers only, so a read-only layer gets no save queries from
  // here.
  if (description->ReadOnly()) return;
  const char* insert = "ФормированиеЗапросовНаВставку";
  const char* modify = "ФормированиеЗапросовНаИзменение";
  const char* remove = "ФормированиеЗапросовНаУдаление";
  // The main builders go first on their points. The long text and blob builders find nothing to
  // work on without "Основной", and the read-back builder would fall back to a separate query.
  layer->ConnectController(insert, MakeRef<TCreateInsertQueryForLayer>());
  layer->ConnectController(modify, MakeRef<TCreateModifyQueryForLayer>());
  layer->ConnectController(remove, MakeRef<TCreateDeleteQueryForLayer>());
  const bool workplace = Udescriptionseams::IsWorkplaceExecutable();
  if (Ulayeritf::IsTableOfLayerDataClass(description->TableName())) {
    layer->ConnectController(insert, MakeRef<TCreateModifyQueryForDetailsLayer>(true));
    layer->ConnectController(modify, MakeRef<TCreateModifyQueryForDetailsLayer>(false));
    // These columns are read back after the write, so that the record in memory shows what the
    // table now holds. In the workplace the shorter lists leave out the version and the user
    // columns.
    layer->ConnectController(
        insert, MakeRef<TCreateUpdateAfterModifyQuery>(
                    workplace ? "CreateDate" : "CreaterUser,CreateDate,UpdaterUser,UpdateDate"));
    layer->ConnectController(modify,
                             MakeRef<TCreateUpdateAfterModifyQuery>(
                                 workplace ? "UpdateDate" : "RVersion,UpdaterUser,UpdateDate"));
  }
  bool composite = false, blob = false;
  // One pass collects both flags, so a layer without composite or blob fields gets no builders for
  // them.
  for (const Ulayerdata::TLayerFieldInfo& f : *Ulayerdata::FieldInfosOf(description)) {
    composite = composite || f.IsComposite();
    blob = blob || f.IsBlob();
  }
  if (composite) {
    // One object serves both points: it works on the main query's field values, which inserts and
    // updates both have.
    Ref<IController> longStrings = MakeRef<TModifyQueryForLongStrings>();
    layer->ConnectController(insert, longStrings);
    layer->ConnectController(modify, longStrings);
  }
  if (blob) {
    // The same object also serves deletes and tells the three cases apart by the kind of the main
    // query.
    Ref<IController> blobs = MakeRef<TCreateBlobQueries>();
    layer->ConnectController(insert, blobs);
    layer->ConnectController(modify, blobs);
    layer->ConnectController(remove, blobs);
  }
  // Has to follow the delete builder connected above, because it rewrites the condition and the
  // fail action of that query.
  if (workplace) layer->ConnectController(remove, MakeRef<TModifyDeleteQueryForDummyDelete>());
}

}  // namespace Ulayersave

// --- Builders --------------------------------------------------------------------------------

void TLayerSaveQueryBuilder::Perform(const Ref<IParamValues>& params) {
  // The common entry of the builders: it checks the parameters, resolves the layer to its save
  // target and leaves the queries themselves to Build of the derived class.
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Запросы"});
  Ref<ILayerSaveTarget> layer = Ulayersave::SaveTargetOf(params->Get_AsItf("Слой"));
  Ref<IParamValues> queries = params->Get_AsItf<IParamValues>("Запросы");
  if (!queries)
    throw EIllegalArgumentException(ClassName(), "Параметр \"Запросы\" не является набором",
                                    "Perform");
  // Builders of one layer are not re-entered, but a builder may be run again while it builds
  // (a nested save of another layer): the previous object is put back afterwards.
  struct TRestore {
    // The first member refers to the field and the second copies its value, both taken before the
    // assignment below. The destructor also puts the old value back when Build throws.
    Ref<IInterface>& slot;
    Ref<IInterface> previous;
    ~TRestore() { slot = previous; }
  } restore{layerObject_, layerObject_};
  layerObject_ = params->Get_AsItf("Слой");
  Build(layer, queries);
}

// The new row does not exist yet, so the insert has neither a key condition nor a row-version
// guard, and exactly one row is expected.
void TCreateInsertQueryForLayer::Build(const Ref<ILayerSaveTarget>& layer,
                                       const Ref<IParamValues>& queries) {
  auto query = MakeRef<TInsertRecordQuery>(TableOf(layer));
  query->SetPriority(1000);
  query->SetDescription("Вставка записи в слой: " + layer->GetSaveDescription()->Alias());
  query->SetFailAction(2);
  query->SetExpectedRows(1);
  query->SetProcessor(MakeRef<TInsertSQLQueryProcessor>(layer->GetSaveQueryManager()));
  AddStoredFields(layer, query);
  Unaturalkeys::HookNaturalKeyCheck(
      layer, LayerObject(), query,
      Unaturalkeys::CollectAllNaturalKeyFields(layer->GetSaveDescription()), false);
  HookReferringGuards(layer, LayerObject(), query, true);
  // The header row-version check runs with the header-presence check of details
  // (TCreateModifyQueryForDetailLayer), after it, with the check before run switched on.
  queries->Set_AsItf("Основной", Ref<IInterface>(query));
}

void TCreateModifyQueryForLayer::Build(const Ref<ILayerSaveTarget>& layer,
                                       const Ref<IParamValues>& queries) {
  auto query = MakeRef<TModifyRecordQuery>(TableOf(layer));
  query->SetPriority(1000);
  query->SetDescription("Изменение записи в слое: " + layer->GetSaveDescription()->Alias());
  query->SetFailAction(2);
  query->SetExpectedRows(1);
  query->SetProcessor(MakeRef<TModifySQLQueryProcessor>(layer->GetSaveQueryManager()));
  AddStoredFields(layer, query);
  Unaturalkeys::HookNaturalKeyCheck(
      layer, LayerObject(), query,
      Unaturalkeys::CollectAllNaturalKeyFields(layer->GetSaveDescription()), true);
  // A modify takes both kinds of hook. Changing a record can break references that others hold to
  // it, and it can also point the record itself at a new row. An insert needs only the second kind
  // and a delete only the first.
  HookReferenceChecks(layer, LayerObject(), query, false);
  HookReferringGuards(layer, LayerObject(), query, false);
  // The row-version check is part of the update itself: no separate select can let another
  // connection's change slip in between the check and the write.
  query->SetRowVersionGuard(Ulayersave::RowVersionGuard(layer));
  // The key alone names the row here; the version comparison stays in the guard and is not mixed
  // into this condition.
  query->SetCondition(KeyCondition(layer));
  queries->Set_AsItf("Основной", Ref<IInterface>(query));
}

void TCreateDeleteQueryForLayer::Build(const Ref<ILayerSaveTarget>& layer,
                                       const Ref<IParamValues>& queries) {
  auto query = MakeRef<TDeleteRecordQuery>(TableOf(layer));
  query->SetPriority(1000);
  query->SetDescription("Удаление записи из слоя: " + layer->GetSaveDescription()->Alias());
  query->SetFailAction(2);
  query->SetExpectedRows(-1);
  // Kept apart from the guard set below: TModifyDeleteQueryForDummyDelete later reads this
  // condition to extend it and passes the guard on separately.
  query->SetCondition(KeyCondition(layer));
  query->SetProcessor(MakeRef<TDeleteSQLQueryProcessor>(layer->GetSaveQueryManager()));
  query->SetRowVersionGuard(Ulayersave::RowVersionGuard(layer));
  HookReferenceChecks(layer, LayerObject(), query, true);
  Unaturalkeys::FollowNaturalKeyDeletes(layer, LayerObject(), query);
  queries->Set_AsItf("Основной", Ref<IInterface>(query));
}

// Splits a delete in two by FUID. A row without a FUID is really deleted; a row with one is kept
// and gets IsDeleted = 1. For the second kind the main delete finds nothing and the alternative
// update does the work. Layers without dummy deletion and main queries that are not deletes are
// left alone.
void TModifyDeleteQueryForDummyDelete::Build(const Ref<ILayerSaveTarget>& layer,
                                             const Ref<IParamValues>& queries) {
  if (!layer->GetDummyDelete()) return;
  Ref<IDeleteRecordQuery> main = MainQuery<IDeleteRecordQuery>(queries);
  if (!main) return;
  main->SetExpectedRows(1);
  auto alternative = MakeRef<TModifyRecordQuery>(TableOf(layer));
  alternative->SetDescription("Фиктивное удаление записи из слоя: " +
                              layer->GetSaveDescription()->Alias());
  // Copied before the main query's fail action becomes 4 below. The alternative thus inherits the
  // original reaction to a missing row, and a row that neither statement finds is still reported.
  alternative->SetFailAction(main->GetFailAction());
  alternative->SetExpectedRows(main->GetExpectedRows());
  alternative->GetFieldValues()->Put("IsDeleted", MakeRef<TConstantQueryValue>("1"));
  // Takes the main condition while it is still the plain key. If the main query were narrowed
  // first, the alternative would ask for FUID null and not null at once and match no row.
  alternative->SetCondition(Ulayersave::AndConditions(
      main->GetCondition(), Condition(coIsNotNull, {ColumnOperand("FUID")})));
  alternative->SetProcessor(MakeRef<TModifySQLQueryProcessor>(layer->GetSaveQueryManager()));
  // The main delete hands a row it does not find to the alternative, which then tells a stale
  // row by the same guard.
  alternative->SetRowVersionGuard(main->GetRowVersionGuard());
  main->SetAlternativeQuery(alternative);
  main->SetFailAction(4);
  main->SetCondition(Ulayersave::AndConditions(main->GetCondition(),
                                               Condition(coIsNull, {ColumnOperand("FUID")})));
}

// A new record gets one insert for each blob field. A changed record gets an update and a delete
// for each, of which one runs. A deleted record gets a single delete for all its blobs. Without a
// main query of one of these kinds nothing is added.
void TCreateBlobQueries::Build(const Ref<ILayerSaveTarget>& layer,
                               const Ref<IParamValues>& queries) {
  const std::vector<TLayerBlobField> blobs = BlobFields(layer);
  Ref<IInterface> main = queries->Get_AsItf("Основной");
  const bool isInsert = Supports<IInsertRecordQuery>(main) != nullptr;
  const bool isModify = !isInsert && Supports<IModifyRecordQuery>(main) != nullptr;
  for (const TLayerBlobField& f : blobs) {
    // The index goes into the names in the query set, so that the queries of several blob fields
    // do not replace each other.
    const std::string n = std::to_string(f.Index);
    if (isInsert) {
      Ref<IInsertRecordQuery> insert = BlobInsertQuery(layer, f);
      HookBlobCondition(insert, layer, f.FieldName, 2);
      queries->Set_AsItf("ВставкаБлобов" + n, Ref<IInterface>(insert));
    } else if (isModify) {
      auto update = MakeRef<TModifyRecordQuery>("LayerBlobs");
      update->SetPriority(500);
      update->SetExpectedRows(1);
      update->GetFieldValues()->Put("ValueData",
                                    BlobValueParam(*layer->GetSaveData(), f.FieldName));
      update->SetCondition(BlobRowCondition(layer, f.Index));
      // A blob that was empty before has no row in LayerBlobs, so the update may find none; action
      // 4 then hands the value to the insert set as the alternative.
      update->SetFailAction(4);
      update->SetAlternativeQuery(BlobInsertQuery(layer, f));
      update->SetProcessor(MakeRef<TModifySQLQueryProcessor>(layer->GetSaveQueryManager()));
      HookBlobCondition(update, layer, f.FieldName, 1);
      queries->Set_AsItf("ОбновлениеБлобов" + n, Ref<IInterface>(update));
      Ref<IDeleteRecordQuery> del = BlobDeleteQuery(layer, f.Index);
      // Mode 3 is the exact opposite of mode 1 above: for any one record either the update or this
      // delete may run, never both.
      HookBlobCondition(del, layer, f.FieldName, 3);
      queries->Set_AsItf("УдалениеБлобов" + n, Ref<IInterface>(del));
    }
    // The main record stores the value index in the field's own column. A "BLOB" + digit field
    // carries its index in the column name and needs no such entry.
    if ((isInsert || isModify) && !f.IndexColumn.empty())
      Supports<ITableRecordFieldsUpdateQuery>(main)->GetFieldValues()->Put(
          f.IndexColumn, MakeRef<TConstantQueryValue>(n));
  }
  // One statement by RecordID covers all blob fields, so no query per field is needed; a layer
  // without blob fields gets none.
  if (!blobs.empty() && Supports<IDeleteRecordQuery>(main))
    queries->Set_AsItf("УдалениеБлобов", Ref<IInterface>(BlobDeleteQuery(layer, -1)));
}

void TProcessBlobQueryCondition::Perform(const Ref<IParamValues>& params) {
  TRecordBuffer record = Uqueryobjects::RecordOf(params->Get_Value("Данные"));
  // The record is tested first because the later tests read its buffer. A missing record, a null
  // and an empty text all count as empty: clearing a text blob to "" stops the update and allows
  // the delete.
  const bool isNull =
      !record || sector_->BufIsNull(record) || sector_->GetBufString(record).empty();
  params->Set_AsBoolean("МожноВыполнять", mode_ == 3 ? isNull : !isNull);
}

// Spreads one long text over the columns of its field, giving each column a parameter that cuts
// out its own piece. It adds to the main insert or update and makes no query of its own, so a
// delete passes through unchanged.
void TModifyQueryForLongStrings::Build(const Ref<ILayerSaveTarget>& layer,
                                       const Ref<IParamValues>& queries) {
  Ref<ITableRecordFieldsUpdateQuery> main = MainQuery<ITableRecordFieldsUpdateQuery>(queries);
  if (!main) return;
  TStaticSet& data = *layer->GetSaveData();
  const bool fieldsTable = Text::SameText(layer->GetSaveDescription()->TableName(), "LayerFields");
  for (const Ulayerdata::TLayerFieldInfo& f :
       *Ulayerdata::FieldInfosOf(layer->GetSaveDescription())) {
    if (!f.IsComposite() || static_cast<unsigned>(f.FieldRole) >= 3 || !f.SaveIntoDB ||
        f.MissingInDatabase())
      continue;
    const std::vector<std::string> columns = f.Columns();
    // A list such as "Note," has a comma but only one usable column. It is written whole, as a
    // plain field.
    if (columns.size() == 1) {
      main->GetFieldValues()->Put(columns[0], MakeRef<TSectorQueryParam>(data, false, f.FieldName));
      continue;
    }
    for (size_t i = 0; i < columns.size(); ++i) {
      // The piece length follows the column: 512 characters for columns of LayerFields whose name
      // starts with "Formula" in any letter case, 1024 for the rest. It must match the width of
      // the real columns.
      const bool formula = fieldsTable && Text::SameText(columns[i].substr(0, 7), "Formula");
      const int size = formula ? 512 : 1024;
      // Only the last piece carries the total capacity, so the length is checked once per record.
      // Three columns of 1024 give 3072 there and 0, meaning no check, on the first two.
      const bool last = i + 1 == columns.size();
      main->GetFieldValues()->Put(
          columns[i],
          MakeRef<TLongStringSectorQueryParam>(data, f.FieldName, static_cast<int>(i), size,
                                               last ? static_cast<int>(columns.size()) * size : 0,
                                               layer->GetSaveDescription()->Alias()));
    }
  }
}

TLongStringSectorQueryParam::TLongStringSectorQueryParam(TStaticSet& dataSet,
                                                         const std::string& fieldName, int index,
                                                         int size, int capacity, std::string owner)
    : TSectorQueryParam(dataSet, false, fieldName),
      index_(index),
      size_(size),
      capacity_(capacity),
      owner_(std::move(owner)) {
  // The same field is bound several times in one statement, so the piece number keeps the
  // parameter names apart: ls_Note0, ls_Note1.
  name_ = "ls_" + fieldName + std::to_string(index);
}

Variant TLongStringSectorQueryParam::GetValue(TRecordBuffer record) {
  // Goes through the text so that the bound value is the piece of this column and passes the same
  // length check.
  return Variant(GetValueText(record));
}

std::string TLongStringSectorQueryParam::GetValueText(TRecordBuffer record) {
  const std::string text = TSectorQueryParam::GetValueText(record);
  // The byte size is a cheap first test, since a text never has more characters than bytes. Only a
  // text over the limit in bytes is counted: 3000 two-byte letters take 6000 bytes, more than
  // 3072, yet 3000 characters still fit.
  if (capacity_ > 0 && text.size() > static_cast<size_t>(capacity_)) {
    const size_t length = Text::Length(text);
    // Raised before the text is cut, since otherwise the end of a too long text would be lost
    // without notice.
    if (length > static_cast<size_t>(capacity_))
      throw EBaseException(ClassName(),
                           "Текст поля \"" + field_->FieldName() + "\" слоя \"" + owner_ +
                               "\" не помещается в столбцы базы данных: " + std::to_string(length) +
                               " символов при наибольшей длине " + std::to_string(capacity_) +
                               ". Изменения не сохранены.",
                           "GetValue");
  }
  // Positions count from 1: with a size of 1024, piece 0 starts at 1 and piece 2 at 2049.
  return Text::Copy(text, static_cast<long long>(index_) * size_ + 1, size_);
}

void TCreateUpdateAfterModifyQuery::Build(const Ref<ILayerSaveTarget>& layer,
                                          const Ref<IParamValues>& queries) {
  const std::string table = TableOf(layer);
  std::vector<std::string> names;
  for (const std::string& raw : Text::CommaTextSplit(fields_)) {
    const std::string name = Text::Trim(raw);
    // Names the data set lacks are dropped, since there is no field to receive them. The rest are
    // checked here because they go into SQL text.
    if (!name.empty() && layer->GetSaveData()->FindField(name))
      names.push_back(Usqlscript::CheckIdentifier(name));
  }
  // The main insert or modify of the layer's table hands the columns back as it writes the row:
  // one statement instead of a write and a select.
  Ref<ITableRecordFieldsUpdateQuery> main = MainQuery<ITableRecordFieldsUpdateQuery>(queries);
  // Returned columns are used only on this server kind and only when the main query writes the
  // layer's own table. Otherwise, and also when there is no main insert or update, a separate
  // query reads the row afterwards.
  if (main && Text::SameText(main->GetTableName(), table) &&
      layer->GetSaveQueryManager()->GetServerKind() == skInterBase) {
    for (const std::string& name : names)
      main->GetReturnedValues()->Put(
          name, MakeRef<TSectorQueryParam>(*layer->GetSaveData(), false, name));
    // The query has just changed, so whatever its processor may have prepared from the earlier
    // form is dropped.
    main->SetProcessorData(nullptr);
    return;
  }
  auto query = MakeRef<TTableRecordUpdateQuery>(table);
  query->SetDescription("Обновление атрибутов записи после изменения: " +
                        layer->GetSaveDescription()->Alias());
  // This processor sends a select of its own; the query object only gives it the table name.
  query->SetProcessor(MakeRef<TUpdateAfterModifyProcessor>(layer->GetSaveQueryManager(),
                                                           *layer->GetSaveData(), names));
  queries->Set_AsItf("ОбновлениеПослеИзменений", Ref<IInterface>(query));
}

TUpdateAfterModifyProcessor::TUpdateAfterModifyProcessor(TQueryManager* queryManager,
                                                         TStaticSet& dataSet,
                                                         std::vector<std::string> fields)
    : queryManager_(queryManager), id_(nullptr) {
  if (!queryManager)
    throw EIllegalArgumentException("TUpdateAfterModifyProcessor", "QM = nil", "Create");
  // Sectors are looked up once here and used for each record later. They belong to the data set,
  // which therefore has to outlive this processor.
  id_ = dataSet.FieldByName("ID")->Sector();
  for (const std::string& name : fields)
    map_.push_back({name, dataSet.FieldByName(name)->Sector()});
}

// Reads the row back by its ID and puts the columns into the record's buffer. Having nothing to do
// is not a failure: without a record, an ID or any columns it answers true and sends no statement.
bool TUpdateAfterModifyProcessor::Execute(const Ref<IUpdateQuery>& query, const Variant& data,
                                          const Variant&) {
  TRecordBuffer record = Uqueryobjects::RecordOf(data);
  if (!record || map_.empty() || id_->BufIsNull(record)) return true;
  std::string list;
  for (const auto& [name, sector] : map_) list += (list.empty() ? "" : ", ") + name;
  TSqlParams params;
  params.SetParam("pID", Variant(static_cast<long long>(id_->GetBufInteger(record))));
  const std::string table =
      Usqlscript::CheckIdentifier(Supports<ITableRecordUpdateQuery>(query)->GetTableName());
  Ref<TStaticSet> rows = queryManager_->OpenQuery(
      "[PumpData] {select " + list + " from " + table + " where ID = @pID}", params);
  // When the row cannot be read back, the record keeps the values it has and the save goes on.
  if (rows->RecordCount() != 1) return true;
  rows->First();
  // The values go straight into the buffer of the given record, so it need not be the current
  // record of the data set.
  for (const auto& [name, sector] : map_)
    sector->SetBufVariant(record, rows->FieldByName(name)->Value());
  return true;
}

// The modify query made here is only a carrier for the table name and the condition: its processor
// counts the matching rows and writes nothing.
TRunCheckRVersionMultipleQuery::TRunCheckRVersionMultipleQuery(
    const Ref<ITableRecordUpdateQuery>& modifyQuery, const std::string& rVersions,
    const std::string& ids, const std::string& layerAlias, const std::string& layerName,
    TQueryManager* queryManager)
    : countQuery_(MakeRef<TModifyRecordQuery>(modifyQuery->GetTableName())),
      layerName_(layerName),
      ids_(Text::CommaTextSplit(ids)),
      rVersions_(Text::CommaTextSplit(rVersions)) {
  countQuery_->SetDescription("Проверка актуальности данных по набору записей в слое " +
                              layerAlias);
  countQuery_->SetCheckCanExecute(true);
  countQuery_->SetProcessor(MakeRef<TCountRecordsQueryProcessor>(queryManager));
  // IDs and versions are paired by position later on, so lists of different length are refused at
  // once.
  if (ids_.size() != rVersions_.size())
    throw EBaseException(
        "Проверка актуальности данных: несовпадение числа ИД записи и значений RVersion");
  countQuery_->SetExpectedRows(static_cast<int>(ids_.size()));
}

// Counts the rows that still have both the given ID and the given version, and raises a stale-data
// error if a batch finds fewer than it names. IDs "7,8" with versions "3,0" ask for (ID = 7 and
// RVersion = 3) or (ID = 8 and (RVersion = 0 or RVersion is null)), and two rows must match.
void TRunCheckRVersionMultipleQuery::Perform(const Ref<IParamValues>& params) {
  const Variant data = params->Get_Value("Данные");
  for (size_t offset = 0; offset < ids_.size();) {
    const size_t n = std::min(kBatch, ids_.size() - offset);
    Ref<IDocCondition> batch;
    for (size_t i = offset; i < offset + n; ++i) {
      const Variant id(static_cast<long long>(Text::StrToInt(ids_[i])));
      const int64_t version = Text::StrToInt(rVersions_[i]);
      Ref<IDocCondition> versionCondition =
          Ulayersave::EqualsValueCondition("RVersion", Variant(static_cast<long long>(version)));
      // A version given as 0 also stands for a row that has none, and in SQL a null equals no
      // number, so it needs its own test.
      if (version == 0)
        versionCondition = Condition(
            coOr, {TConditionOperand::Group(versionCondition),
                   TConditionOperand::Group(Condition(coIsNull, {ColumnOperand("RVersion")}))});
      Ref<IDocCondition> record =
          Ulayersave::AndConditions(Ulayersave::EqualsValueCondition("ID", id), versionCondition);
      batch = !batch ? record
                     : Condition(coOr, {TConditionOperand::Group(batch),
                                        TConditionOperand::Group(record)});
    }
    offset += n;
    countQuery_->SetCondition(batch);
    // Replaces the total set by the constructor, because each batch is counted by itself and the
    // last one may be shorter.
    countQuery_->SetExpectedRows(static_cast<int>(n));
    // The condition differs from batch to batch, so data the processor keeps from the previous one
    // must not be used again.
    countQuery_->SetProcessorData(nullptr);
    if (!countQuery_->GetProcessor()->Execute(countQuery_, data, data)) {
      // Cleared before the error as well, so that the kept query does not hold on to the condition
      // of a failed batch.
      countQuery_->SetCondition(nullptr);
      throw ERowVersionError({}, Ulayersave::StaleDataMessage(layerName_), "Perform");
    }
  }
  countQuery_->SetCondition(nullptr);
  countQuery_->SetProcessorData(nullptr);
}

// Before a row is written below its headers, climbs from the nearest header to the topmost one and
// checks that the current record of each still has the version that was read. The first stale
// header stops the save with an error.
void TRunCheckRVersionQueryForCaptions::Perform(const Ref<IParamValues>&) {
  Ref<ILayer> layer = stub_ ? stub_->GetLayer() : nullptr;
  if (!layer) return;
  for (Ref<ILayer> header = layer->GetCaptionLayer(); header; header = header->GetCaptionLayer()) {
    Ref<ILayerSaveTarget> target = Ulayersave::SaveTargetOf(Ref<IInterface>(header));
    // Passes over this header only; the headers above it are still checked.
    if (!Ulayersave::RowVersionControlApplies(target)) continue;
    TStaticSet& data = *target->GetSaveData();
    TRecordBuffer record = data.ActiveBuffer();
    TField* id = data.FindField("ID");
    TField* version = data.FindField("RVersion");
    // Without a current record or an ID there is no stored row to compare.
    if (!record || !id || !version || id->Sector()->BufIsNull(record)) continue;
    // A header row this save's transaction inserted has no version anyone else could have moved.
    TQueryManager* queryManager = target->GetSaveQueryManager();
    const std::string table = TableOf(target);
    const int64_t rowId = id->Sector()->GetBufInteger(record);
    if (queryManager && Usaveguards::InsertedRow(*queryManager, table, rowId)) continue;
    // The current record: a header saved earlier in this save has re-read its new version.
    TRecordBuffer image = record;
    Ref<IDocCondition> condition =
        Ulayersave::EqualsValueCondition("ID", Variant(static_cast<long long>(rowId)));
    // A null version is kept apart from a number: the text below becomes "RVersion null" or, for
    // version 15, "RVersion=15". As the remembered fact includes the version, a header that has
    // got a new version is asked for again.
    const Variant read = version->Sector()->GetBufVariant(image);
    // A row this unit of work has locked keeps the version it was found with until the unit
    // ends: the rows written below one header ask for it once.
    const std::string asked = read.IsClear() || read.IsNull() ? std::string("RVersion null")
                                                              : "RVersion=" + VarToStr(read);
    // Only the answer for a locked row may be reused. Without the lock another connection could
    // change the row right after the count.
    const bool held = queryManager && Usaveguards::HoldsRow(*queryManager, table, rowId);
    if (held && Usaveguards::KnownRowFact(*queryManager, table, rowId, asked)) continue;
    // In SQL a comparison with null is never true, so a header without a version has to be found
    // with "is null".
    condition = Ulayersave::AndConditions(condition,
                                          read.IsClear() || read.IsNull()
                                              ? Condition(coIsNull, {ColumnOperand("RVersion")})
                                              : Ulayersave::EqualsValueCondition("RVersion", read));
    // As in the check by lists, a modify query with a counting processor: it looks for one row
    // with this ID and version and changes nothing.
    auto count = MakeRef<TModifyRecordQuery>(TableOf(target));
    count->SetDescription("Проверка актуальности записи слоя: " +
                          target->GetSaveDescription()->Alias());
    count->SetExpectedRows(1);
    count->SetCondition(condition);
    count->SetProcessor(MakeRef<TCountRecordsQueryProcessor>(target->GetSaveQueryManager()));
    const Variant row = Uqueryobjects::RecordVariant(image);
    if (!count->GetProcessor()->Execute(count, row, row))
      throw ERowVersionError({}, Ulayersave::StaleDataMessage(target->GetSaveDescription()->Name()),
                             "Perform");
    // Noted only after the count has succeeded, so a stale header is never remembered as current.
    if (held) Usaveguards::NoteRowFact(*queryManager, table, rowId, asked);
  }
}
