#include "layer-data/DetailSaveQueries.h"

#include <algorithm>

#include "layer-data/LayerSaveQueries.h"
#include "layer-model/LayerDescription.h"
#include "platform/sql/SaveGuards.h"

#include "layer-data/LayerDataSupport.h"
#include "layer-data/NaturalKeys.h"
#include "layer-model/DescriptionSeams.h"
#include "platform/core/Text.h"
#include "platform/events/DetailRefFieldInfo.h"
#include "platform/events/LayerInterfaces.h"

namespace {

constexpr const char* kCanExecute = "МожноВыполнятьЗапрос";
constexpr int kStringType = 3;

Udetailsavequeries::TDetailOwnerLocator& LocatorSlot() {
  static Udetailsavequeries::TDetailOwnerLocator locator;
  return locator;
}

Udetailsavequeries::TDetailOwnerIdReader& ReaderSlot() {
  static Udetailsavequeries::TDetailOwnerIdReader reader;
  return reader;
}

//! No header chain is deeper than this; a longer one loops and ends here.
constexpr int kMaxHeaderDepth = 64;

//! The stored ID of the current record of a layer; 0 when there is none.
int64_t CurrentId(const Ref<ILayer>& layer) {
  Ref<TStaticSet> data = layer->GetData();
  TField* id = data && data->Active() && !data->IsEmpty() ? data->FindField("ID") : nullptr;
  return id && !id->IsNull() ? id->AsInteger() : 0;
}

//! The ID of the record of `header` owning `detail`; 0 when it is new or cannot be told.
int64_t OwnerId(const Ref<ILayer>& header, const Ref<ILayer>& detail) {
  if (const auto& read = Udetailsavequeries::DetailOwnerIdReader())
    return read(header, detail).value_or(0);
  if (const auto& locate = Udetailsavequeries::DetailOwnerLocator())
    if (!locate(header, detail)) return 0;
  return CurrentId(header);
}

Udetailsavequeries::TSystemFieldsProcessorMaker& MakerSlot() {
  static Udetailsavequeries::TSystemFieldsProcessorMaker maker;
  return maker;
}

//! The column expression of a header field: its column, or its columns joined by "||".
Ref<IConditionOperand> HeaderColumn(const std::string& dbName) {
  const std::vector<std::string> columns = Ulayerdata::SplitColumns(dbName);
  if (columns.empty())
    throw EBaseException("TRunCheckHasCaptionQuery", "У поля заголовка не задан столбец", "Create");
  if (columns.size() == 1) return TConditionOperand::Column(columns[0]);
  std::vector<Ref<IConditionOperand>> parts;
  for (const std::string& column : columns) parts.push_back(TConditionOperand::Column(column));
  return TConditionOperand::Expression("||", std::move(parts));
}

}  // namespace

namespace Udetailsavequeries {

void SetDetailOwnerLocator(TDetailOwnerLocator locator) {
  LocatorSlot() = std::move(locator);
}
const TDetailOwnerLocator& DetailOwnerLocator() {
  return LocatorSlot();
}

void SetDetailOwnerIdReader(TDetailOwnerIdReader reader) {
  ReaderSlot() = std::move(reader);
}
const TDetailOwnerIdReader& DetailOwnerIdReader() {
  return ReaderSlot();
}

void SetSystemFieldsProcessorMaker(TSystemFieldsProcessorMaker maker) {
  MakerSlot() = std::move(maker);
}
const TSystemFieldsProcessorMaker& SystemFieldsProcessorMaker() {
  return MakerSlot();
}

std::vector<std::string> DocumentSystemFields(TStaticSet& data) {
  std::vector<std::string> names = {"DocStateRef", "FacialAccCls", "AcceptDate",
                                    "RejectDate",  "DateOpen",     "DateClose"};
  if (data.FindField("SenderID")) names.push_back("SenderID");
  return names;
}

std::string MissingHeaderMessage(const std::string& detailAlias) {
  return "Не удалось сохранить данные детализации: " + detailAlias +
         ". Возможно, документ был изменен или удален другим пользователем";
}

std::string LockedHeaderMessage(const std::string& detailAlias, const std::string& headerAlias,
                                int64_t headerId) {
  return "Не удалось сохранить данные детализации: " + detailAlias + ". Запись заголовка " +
         std::to_string(headerId) + " слоя \"" + headerAlias +
         "\" заблокирована пользователем вместе с детализациями";
}

}  // namespace Udetailsavequeries

// --- The header check ------------------------------------------------------------------------

TRunCheckHasCaptionQuery::TRunCheckHasCaptionQuery(const Ref<ILayer>& detail,
                                                   const Ref<IList>& links, bool forDelete)
    : fieldNames_(MakeRef<TInterfaceMap>()),
      nullConstraints_(MakeRef<TInterfaceMap>()),
      equalConstraints_(MakeRef<TInterfaceMap>()),
      alias_(LayerAliasOf(detail)) {
  Ref<ILayer> header = detail ? detail->GetCaptionLayer() : nullptr;
  if (!header)
    throw EBaseException("\"TRunCheckHasCaptionQuery\": Ошибка получения заголовка для слоя \"" +
                         alias_ + "\"");
  // A deleted record asks only whether a header above it is locked with its details: the rows
  // of a header deleted in the same save go with it, and no header is moved to find its ID.
  int64_t headerId = forDelete ? OwnerId(header, detail) : 0;
  if (!forDelete) {
    if (const auto& locate = Udetailsavequeries::DetailOwnerLocator()) locate(header, detail);
    headerId = CurrentId(header);
    if (headerId == 0)
      throw EBaseException(
          "\"TRunCheckHasCaptionQuery\": Не определено поле ID заголовка для слоя \"" + alias_ +
          "\"");
    BuildPresenceCheck(detail, header, headerId, links);
  }
  // The header chain up to the top: every stored row locked with its details refuses the record
  // below it (the nearest such header is named). A chain that comes back to a layer ends there.
  std::vector<const ILayer*> seen = {detail.get()};
  Ref<ILayer> level = header;
  int64_t levelId = headerId;
  for (int depth = 0; level && depth < kMaxHeaderDepth; ++depth) {
    if (std::find(seen.begin(), seen.end(), level.get()) != seen.end()) break;
    seen.push_back(level.get());
    if (levelId > 0) AddLockCheck(level, levelId, forDelete || depth > 0);
    Ref<ILayer> up = level->GetCaptionLayer();
    if (!up) break;
    levelId = OwnerId(up, level);
    level = up;
  }
}

void TRunCheckHasCaptionQuery::BuildPresenceCheck(const Ref<ILayer>& detail,
                                                  const Ref<ILayer>& header, int64_t headerId,
                                                  const Ref<IList>& links) {
  // The header row is looked for where the header keeps it: a detail kept in another database
  // than its header must not look for the header row in its own.
  Ref<ILayerSaveTarget> headerTarget = Ulayersave::SaveTargetOf(header);
  Ref<ILayerDescription> headerDescription = header->GetDescription();
  query_ = MakeRef<TModifyRecordQuery>(Usqlscript::CheckIdentifier(headerDescription->TableName()));
  query_->SetDescription("Проверка записи заголовка на наличие и корректность: " + alias_);
  query_->SetExpectedRows(1);
  query_->SetCheckCanExecute(false);
  query_->SetProcessor(MakeRef<TExistSQLQueryProcessor>(headerTarget->GetSaveQueryManager()));
  query_->SetCondition(Ulayersave::AndConditions(
      nullptr, Ulayersave::EqualsValueCondition("ID", Variant(static_cast<long long>(headerId)))));
  headerId_ = headerId;
  headerQueryManager_ = Ref<TQueryManager>(headerTarget->GetSaveQueryManager());
  Ref<TStaticSet> headerData = headerTarget->GetSaveData();
  headerData_ = WeakRef<TStaticSet>(headerData.get());
  // The header stands on the record owning the detail (headerId was read from it).
  if (headerData && headerData->Active() && headerData->ActiveBuffer())
    headerRecord_ = headerData->GetBookmark();

  TStaticSet& detailData = *detail->GetData();
  const auto headerFields = Ulayerdata::FieldInfosOf(headerDescription);
  for (int i = 0; links && i < links->Size(); ++i) {
    auto* link = dynamic_cast<TDetailRefFieldInfo*>(links->Get(i).get());
    if (!link || !link->GetRestricting() || link->GetSource() != rfsHeaderField) continue;
    const std::string& headerField = link->GetValue();
    const Ulayerdata::TLayerFieldInfo* field =
        Ulayerdata::FindFieldInfo(*headerFields, headerField);
    if (!field || static_cast<unsigned>(field->FieldRole) >= 3) continue;
    if (!detailData.FindField(link->GetDetailFieldName())) continue;
    Ref<IConditionOperand> column = HeaderColumn(field->DBName);
    const bool isString = field->FieldType == kStringType;
    fieldNames_->Put(headerField, Ref<IInterface>(Ref<IQueryParam>(MakeRef<TSectorQueryParam>(
                                      detailData, false, link->GetDetailFieldName()))));
    equalConstraints_->Put(
        headerField,
        Ref<IInterface>(TDocCondition::Create(
            coEqual, {column, TConditionOperand::Object(Ref<IInterface>(MakeRef<TSectorQueryParam>(
                                  detailData, false, link->GetDetailFieldName())))})));
    Ref<IDocCondition> isNull = TDocCondition::Create(coIsNull, {column});
    if (isString)
      isNull = TDocCondition::Create(
          coOr, {TConditionOperand::Group(isNull),
                 TConditionOperand::Group(TDocCondition::Create(
                     coEqual, {column, TConditionOperand::Value(Variant(std::string()))}))});
    nullConstraints_->Put(headerField, Ref<IInterface>(isNull));
  }
}

void TRunCheckHasCaptionQuery::AddLockCheck(const Ref<ILayer>& header, int64_t id, bool lockRow) {
  Ref<ILayerDescription> description = header->GetDescription();
  if (!description || !description->GetFieldsDescription()) return;
  // A header stored with LockStatus 2 is locked together with its details: whoever's edits these
  // are, nothing is written below it (another user may have locked it since the rows were read).
  // The description's fields are read once for all the details below it.
  const auto fields = Ulayerdata::FieldInfosOf(description);
  const Ulayerdata::TLayerFieldInfo* lockStatus = Ulayerdata::FindFieldInfo(*fields, "LockStatus");
  if (!lockStatus || lockStatus->DBName.empty()) return;
  Ref<ILayerSaveTarget> target = Ulayersave::SaveTargetOf(header);
  TLockCheck check;
  check.Id = id;
  check.Alias = LayerAliasOf(header);
  check.LockRow = lockRow;
  check.QueryManager = Ref<TQueryManager>(target->GetSaveQueryManager());
  check.Query = MakeRef<TModifyRecordQuery>(Usqlscript::CheckIdentifier(description->TableName()));
  check.Query->SetDescription("Проверка блокировки записи заголовка: " + alias_);
  check.Query->SetExpectedRows(1);
  check.Query->SetCheckCanExecute(false);
  check.Query->SetProcessor(MakeRef<TExistSQLQueryProcessor>(target->GetSaveQueryManager()));
  check.Query->SetCondition(Ulayersave::AndConditions(
      Ulayersave::EqualsValueCondition("ID", Variant(static_cast<long long>(id))),
      TDocCondition::Create(
          coEqual, {TConditionOperand::Column(Usqlscript::CheckIdentifier(lockStatus->DBName)),
                    TConditionOperand::Value(Variant(2))})));
  lockChecks_.push_back(std::move(check));
}

TRecordBuffer TRunCheckHasCaptionQuery::HeaderRecordAsInserted(TStaticSet& header) {
  if (!query_ || !header.Active() ||
      !Usaveguards::UntouchedSinceInserted(*headerQueryManager_, query_->GetTableName(), headerId_))
    return nullptr;
  // The record that owned the detail, else the current one; either must be the row's record.
  TRecordBuffer own = headerRecord_ ? header.Relation().FindByHandle(headerRecord_) : nullptr;
  if (!own) own = header.ActiveBuffer();
  const TSector* id = own ? header.Relation().FindSector("ID") : nullptr;
  if (!id || id->BufIsNull(own) || id->GetBufInteger(own) != headerId_) return nullptr;
  return own;
}

bool TRunCheckHasCaptionQuery::HeaderInsertedUnlocked() {
  Ref<TStaticSet> header = headerData_.Lock();
  TRecordBuffer own = header ? HeaderRecordAsInserted(*header) : nullptr;
  const TSector* lockStatus = own ? header->Relation().FindSector("LockStatus") : nullptr;
  return lockStatus && (lockStatus->BufIsNull(own) || lockStatus->GetBufInteger(own) != 2);
}

bool TRunCheckHasCaptionQuery::HeaderAsInsertedMatches(TRecordBuffer record) {
  Ref<TStaticSet> header = headerData_.Lock();
  TRecordBuffer own = header ? HeaderRecordAsInserted(*header) : nullptr;
  if (!own) return false;
  // Compared as the select compares: an empty value of the record asks for a null or empty
  // column. Anything else that is not the same text is left to the select.
  for (int i = 0; i < fieldNames_->Count(); ++i) {
    auto param = Supports<IQueryParam>(fieldNames_->Get_Value(i));
    const TSector* column = header->Relation().FindSector(fieldNames_->Get_Key(i));
    if (!param || !column) return false;
    const std::string value = param->GetValueText(record);
    const std::string stored = column->BufIsNull(own) ? std::string() : column->GetBufString(own);
    if (value != stored) return false;
  }
  return true;
}

void TRunCheckHasCaptionQuery::Perform(const Ref<IParamValues>& params) {
  const Variant data = params->Get_Value("Данные");
  const Variant oldData = params->Get_Value("СтарыеДанные");
  TRecordBuffer record = Uqueryobjects::RecordOf(data);
  if (!record) return;
  if (query_) {
    const Ref<IDocCondition> saved = query_->GetCondition();
    Ref<IDocCondition> keys;
    // What the select asks of the header row: the answer found once stands for the rest of the
    // unit of work (the row is locked), so the records below one header ask it once.
    std::string asked = "header of " + alias_;
    for (int i = 0; i < fieldNames_->Count(); ++i) {
      const std::string name = fieldNames_->Get_Key(i);
      auto param = Supports<IQueryParam>(fieldNames_->Get_Value(i));
      const std::string text = param ? param->GetValueText(record) : std::string();
      const bool empty = text.empty();
      Ref<IInterfaceMap> map =
          empty ? Ref<IInterfaceMap>(nullConstraints_) : Ref<IInterfaceMap>(equalConstraints_);
      Ref<IDocCondition> condition = Supports<IDocCondition>(map->Get(name));
      if (!condition) continue;
      keys = Ulayersave::AndConditions(keys, condition);
      asked += '\x1f' + name + (empty ? std::string("\x1f") : '=' + text);
    }
    // The header row is locked until this unit of work ends: another user deleting or changing
    // it between this check and the commit waits for us and then fails, never leaving rows under
    // a header that is gone. A header deleted by a unit of work that ended meanwhile is not
    // found.
    const std::string& table = query_->GetTableName();
    bool found = Usaveguards::LockRow(*headerQueryManager_, table, headerId_);
    if (found && !Usaveguards::KnownRowFact(*headerQueryManager_, table, headerId_, asked) &&
        !HeaderAsInsertedMatches(record)) {
      try {
        query_->SetCondition(Ulayersave::AndConditions(keys, saved));
        query_->SetProcessorData(nullptr);
        found = query_->GetProcessor()->Execute(Ref<IUpdateQuery>(query_), data, oldData);
      } catch (...) {
        query_->SetCondition(saved);
        query_->SetProcessorData(nullptr);
        throw;
      }
      query_->SetCondition(saved);
      query_->SetProcessorData(nullptr);
      if (found) Usaveguards::NoteRowFact(*headerQueryManager_, table, headerId_, asked);
    }
    if (!found) throw EBaseException(Udetailsavequeries::MissingHeaderMessage(alias_));
  }
  // Each header row above is locked before it is asked, so that a lock another user sets on it
  // meanwhile waits for this unit of work instead of landing under rows written below it; a row
  // found unlocked once is not asked again in this unit of work.
  static const std::string kUnlocked = "not locked with its details";
  for (const TLockCheck& check : lockChecks_) {
    const std::string& table = check.Query->GetTableName();
    if (check.LockRow && !Usaveguards::LockRow(*check.QueryManager, table, check.Id)) continue;
    if (Usaveguards::KnownRowFact(*check.QueryManager, table, check.Id, kUnlocked)) continue;
    // The direct header's row this unit of work inserted (a new document saved with its rows):
    // its lock status is the one it was inserted with.
    if (query_ && check.Id == headerId_ && check.QueryManager == headerQueryManager_ &&
        table == query_->GetTableName() && HeaderInsertedUnlocked())
      continue;
    if (check.Query->GetProcessor()->Execute(Ref<IUpdateQuery>(check.Query), data, oldData))
      throw EBaseException(Udetailsavequeries::LockedHeaderMessage(alias_, check.Alias, check.Id));
    Usaveguards::NoteRowFact(*check.QueryManager, table, check.Id, kUnlocked);
  }
}

void TCreateModifyQueryForDetailLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Запросы"});
  Ref<ILayer> detail = params->Get_AsItf<ILayer>("Слой");
  Ref<IParamValues> queries = params->Get_AsItf<IParamValues>("Запросы");
  if (!detail || !queries) return;
  Ref<IUpdateQuery> main = queries->Get_AsItf<IUpdateQuery>("Основной");
  if (!main) return;
  const bool forDelete = Supports<IDeleteRecordQuery>(main) != nullptr;
  auto check = MakeRef<TRunCheckHasCaptionQuery>(detail, links_, forDelete);
  // A deleted row is asked only about locks: without a lock field above, nothing to ask.
  if (forDelete && check->LockChecks() == 0) return;
  main->ConnectController(kCanExecute, Ref<IController>(check));
  // A new row must also find every header above it as it was read (not changed by another user
  // meanwhile); asked after the presence and lock check, whose messages say more.
  if (Supports<IInsertRecordQuery>(main))
    if (Ref<ILayerStub> stub = detail->GetStub())
      main->ConnectController(kCanExecute,
                              Ref<IController>(MakeRef<TRunCheckRVersionQueryForCaptions>(stub)));
  // The query asks its checks only when told to; a detail row must never land under a deleted
  // header because no other check of the query happened to ask.
  main->SetCheckCanExecute(true);
}

// --- The header's system fields --------------------------------------------------------------

void TCreateModifyQueryForDetailsLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Запросы"});
  Ref<IParamValues> queries = params->Get_AsItf<IParamValues>("Запросы");
  if (!queries)
    throw EIllegalArgumentException(ClassName(), "Параметр \"Запросы\" не является набором",
                                    "Perform");
  const auto& maker = Udetailsavequeries::SystemFieldsProcessorMaker();
  if (!maker) return;
  Ref<IInterface> layerObject = params->Get_AsItf("Слой");
  Ref<ILayerSaveTarget> layer = Ulayersave::SaveTargetOf(layerObject);
  Ref<IUpdateQueryProcessor> processor = maker(layerObject, isInsert_);
  if (!processor) return;
  const Ref<ILayerDescription> description = layer->GetSaveDescription();
  TStaticSet& data = *layer->GetSaveData();
  auto query = MakeRef<TModifyRecordQuery>(Usqlscript::CheckIdentifier(description->TableName()));
  query->SetPriority(1000);
  query->SetDescription("Изменение записи в слое: " + description->Alias());
  query->SetFailAction(2);
  query->SetExpectedRows(1);
  query->SetCheckCanExecute(false);
  for (const std::string& name : Udetailsavequeries::DocumentSystemFields(data)) {
    if (!data.FindField(name)) continue;
    auto param = MakeRef<TSectorQueryParam>(data, false, name);
    param->SetName(name);
    query->GetFieldValues()->Put(Usqlscript::CheckIdentifier(name),
                                 Ref<IInterface>(Ref<IQueryParam>(param)));
  }
  query->SetProcessor(processor);
  queries->Set_AsItf(QueryName, Ref<IInterface>(Ref<IUpdateQuery>(query)));
}

void TConnectLongFieldsAspect::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<IInterface> object = params->Get_AsItf("Слой");
  Ref<IConnectionPoints> points = Supports<IConnectionPoints>(object);
  Ref<ILayer> layer = Supports<ILayer>(object);
  if (!points || !layer || !layer->GetDescription())
    throw EIllegalArgumentException(ClassName(), "Параметр \"Слой\" не является слоем", "Perform");
  for (const Ulayerdata::TLayerFieldInfo& f : *Ulayerdata::FieldInfosOf(layer->GetDescription()))
    if (f.IsComposite()) return;  // the prototype connected the writer already
  Ref<IController> longStrings = MakeRef<TModifyQueryForLongStrings>();
  points->ConnectController("ФормированиеЗапросовНаВставку", longStrings);
  points->ConnectController("ФормированиеЗапросовНаИзменение", longStrings);
}
