#include "layer-data/DetailSaveQueries.h"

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
                                                   const Ref<IList>& links)
    : fieldNames_(MakeRef<TInterfaceMap>()),
      nullConstraints_(MakeRef<TInterfaceMap>()),
      equalConstraints_(MakeRef<TInterfaceMap>()),
      alias_(LayerAliasOf(detail)) {
  Ref<ILayer> header = detail ? detail->GetCaptionLayer() : nullptr;
  if (!header)
    throw EBaseException("\"TRunCheckHasCaptionQuery\": Ошибка получения заголовка для слоя \"" +
                         alias_ + "\"");
  if (const auto& locate = Udetailsavequeries::DetailOwnerLocator()) locate(header, detail);
  Ref<TStaticSet> headerData = header->GetData();
  TField* id = headerData && headerData->Active() && !headerData->IsEmpty()
                   ? headerData->FindField("ID")
                   : nullptr;
  if (!id || id->IsNull())
    throw EBaseException(
        "\"TRunCheckHasCaptionQuery\": Не определено поле ID заголовка для слоя \"" + alias_ +
        "\"");
  const int64_t headerId = id->AsInteger();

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

  TStaticSet& detailData = *detail->GetData();
  Ref<ILayerFieldsDescription> headerFields = headerDescription->GetFieldsDescription();
  // A header stored with LockStatus 2 is locked together with its details: whoever's edits these
  // are, nothing is written below it (another user may have locked it since the rows were read).
  if (headerFields->Find("LockStatus") && !headerFields->DBName().empty()) {
    lockQuery_ = MakeRef<TModifyRecordQuery>(query_->GetTableName());
    lockQuery_->SetDescription("Проверка блокировки записи заголовка: " + alias_);
    lockQuery_->SetExpectedRows(1);
    lockQuery_->SetCheckCanExecute(false);
    lockQuery_->SetProcessor(MakeRef<TExistSQLQueryProcessor>(headerTarget->GetSaveQueryManager()));
    lockQuery_->SetCondition(Ulayersave::AndConditions(
        query_->GetCondition(),
        TDocCondition::Create(coEqual, {TConditionOperand::Column(
                                            Usqlscript::CheckIdentifier(headerFields->DBName())),
                                        TConditionOperand::Value(Variant(2))})));
    headerAlias_ = LayerAliasOf(header);
  }
  for (int i = 0; links && i < links->Size(); ++i) {
    auto* link = dynamic_cast<TDetailRefFieldInfo*>(links->Get(i).get());
    if (!link || !link->GetRestricting() || link->GetSource() != rfsHeaderField) continue;
    const std::string& headerField = link->GetValue();
    if (!headerFields->Find(headerField) || static_cast<unsigned>(headerFields->FieldRole()) >= 3)
      continue;
    if (!detailData.FindField(link->GetDetailFieldName())) continue;
    Ref<IConditionOperand> column = HeaderColumn(headerFields->DBName());
    const bool isString = headerFields->FieldType() == kStringType;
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

void TRunCheckHasCaptionQuery::Perform(const Ref<IParamValues>& params) {
  const Variant data = params->Get_Value("Данные");
  const Variant oldData = params->Get_Value("СтарыеДанные");
  TRecordBuffer record = Uqueryobjects::RecordOf(data);
  if (!record) return;
  const Ref<IDocCondition> saved = query_->GetCondition();
  Ref<IDocCondition> keys;
  for (int i = 0; i < fieldNames_->Count(); ++i) {
    const std::string name = fieldNames_->Get_Key(i);
    auto param = Supports<IQueryParam>(fieldNames_->Get_Value(i));
    const bool empty = !param || param->GetValueText(record).empty();
    Ref<IInterfaceMap> map =
        empty ? Ref<IInterfaceMap>(nullConstraints_) : Ref<IInterfaceMap>(equalConstraints_);
    Ref<IDocCondition> condition = Supports<IDocCondition>(map->Get(name));
    if (!condition) continue;
    keys = Ulayersave::AndConditions(keys, condition);
  }
  // The header row is locked until this unit of work ends: another user deleting or changing it
  // between this check and the commit waits for us and then fails, never leaving rows under a
  // header that is gone. A header deleted by a unit of work that ended meanwhile is not found.
  bool found = Usaveguards::LockRow(*headerQueryManager_, query_->GetTableName(), headerId_);
  try {
    query_->SetCondition(Ulayersave::AndConditions(keys, saved));
    query_->SetProcessorData(nullptr);
    found = found && query_->GetProcessor()->Execute(Ref<IUpdateQuery>(query_), data, oldData);
  } catch (...) {
    query_->SetCondition(saved);
    query_->SetProcessorData(nullptr);
    throw;
  }
  query_->SetCondition(saved);
  query_->SetProcessorData(nullptr);
  if (!found) throw EBaseException(Udetailsavequeries::MissingHeaderMessage(alias_));
  if (lockQuery_ &&
      lockQuery_->GetProcessor()->Execute(Ref<IUpdateQuery>(lockQuery_), data, oldData))
    throw EBaseException(Udetailsavequeries::LockedHeaderMessage(alias_, headerAlias_, headerId_));
}

void TCreateModifyQueryForDetailLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Запросы"});
  Ref<ILayer> detail = params->Get_AsItf<ILayer>("Слой");
  Ref<IParamValues> queries = params->Get_AsItf<IParamValues>("Запросы");
  if (!detail || !queries) return;
  Ref<IUpdateQuery> main = queries->Get_AsItf<IUpdateQuery>("Основной");
  if (!main) return;
  main->ConnectController(kCanExecute,
                          Ref<IController>(MakeRef<TRunCheckHasCaptionQuery>(detail, links_)));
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
  for (const Ulayerdata::TLayerFieldInfo& f : Ulayerdata::ReadFieldInfos(layer->GetDescription()))
    if (f.IsComposite()) return;  // the prototype connected the writer already
  Ref<IController> longStrings = MakeRef<TModifyQueryForLongStrings>();
  points->ConnectController("ФормированиеЗапросовНаВставку", longStrings);
  points->ConnectController("ФормированиеЗапросовНаИзменение", longStrings);
}
