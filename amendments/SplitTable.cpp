/*
 * Prepares a splitting layer so that its rows can be shown in groups under the records of a main
 * layer. An initializer copies the mappings of the main layer's settings row into that layer's
 * context, turns them into field lists, adds the service and cache fields, loads the groups and
 * connects the controllers that keep the sums. The order matters: the lists come from the context,
 * the new fields from the lists, and the groups need those fields. A call with event type 2 takes
 * a short path instead and fills one new member row. Configuration, lists and the sum list's
 * handle stay in the instance between calls.
 */
#include "amendments/SplitTable.h"

#include <climits>

#include "amendments/SplitTableControllers.h"
#include "controllers/ObjectPath.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldTypes.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/Logging.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/Variables.h"
#include "workflow/LockControllers.h"
#include "workflow/LockCtrls.h"
#include "workflow/SimpleLockInfo.h"

namespace Usplittable {

namespace {
//! The service fields with their type codes, in the order they are described.
struct TServiceField {
  const char* Name;
  int TypeCode;
};
// The place in this table also gives a field its description identifier and position, so
// reordering the entries renumbers them.
constexpr TServiceField kServiceFields[] = {
    {kStateField, 7}, {kRoleField, 1}, {kGroupField, 1}, {kFictiveField, 1}, {kVisibleField, 1}};
//! Run-time field descriptions get negative identifiers and positions from here on.
constexpr int kServicePosition = 998000000;

// A context value as trimmed text; a cleared value reads as empty, so a mapping that is not set
// yields no pairs.
std::string ContextText(IVariables& context, const std::string& name) {
  const Variant value = context.GetValue(name);
  return value.IsClear() ? std::string() : Text::Trim(value.AsString());
}
}  // namespace

// Walks the text once, cutting at commas after the semicolons have been turned into them.
// "a=b,c;d" gives (a,b), (c,c), (d,d). Only the first "=" divides, so "a=b=c" gives (a,"b=c"), and
// "a=" gives (a,"") rather than being dropped.
std::vector<std::pair<std::string, std::string>> MappingPairs(const std::string& text) {
  std::string list = text;
  for (char& c : list)
    if (c == ';') c = ',';
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t from = 0;
  // The bound is inclusive so that the text after the last comma gets its turn; when that is
  // empty, or the whole text is, the blank item is skipped and the loop ends.
  while (from <= list.size()) {
    size_t comma = list.find(',', from);
    if (comma == std::string::npos) comma = list.size();
    const std::string item = Text::Trim(list.substr(from, comma - from));
    from = comma + 1;
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    if (eq == std::string::npos)
      pairs.emplace_back(item, item);
    else
      pairs.emplace_back(Text::Trim(item.substr(0, eq)), Text::Trim(item.substr(eq + 1)));
  }
  return pairs;
}

// In both mappings the left side is the splitting layer's field and the right side the main
// layer's. Each pair is pushed to its lists together, so equal indexes belong together: "S1=M1,S2"
// gives Sums {S1,S2}, MainSums {M1,S2} and SumCaches {S1SumCacheField,S2SumCacheField}. Keep the
// lists the same length when changing this.
TSplitLists BuildLists(IVariables& context) {
  TSplitLists lists;
  for (const auto& [split, main] : MappingPairs(ContextText(context, "МаппингКлассификации"))) {
    lists.MainClassification.push_back(main);
    lists.SplitClassification.push_back(split);
    lists.SampleSources.emplace_back(split, std::string());
  }
  for (const auto& [split, main] : MappingPairs(ContextText(context, "МаппингСумм"))) {
    lists.Sums.push_back(split);
    lists.MainSums.push_back(main);
    lists.SumCaches.push_back(split + kSumCacheSuffix);
  }
  // Fills in the sample fields of the classification entries made above, matching names without
  // case. A name outside the classification is ignored, and of two items for one name the later
  // wins.
  for (const auto& [split, sample] : MappingPairs(ContextText(context, "ПоляРасщепленияИсточник")))
    for (auto& entry : lists.SampleSources)
      if (Text::SameText(entry.first, split)) entry.second = sample;
  for (const auto& item : MappingPairs(ContextText(context, "ПоляРасщепления")))
    lists.SplittingFields.push_back(item.first);
  return lists;
}

// Reads the given record's buffer, not the current row, so it can be asked about any record
// without moving the data set. A nil record gives 0, which is none of the three roles.
int RoleOf(TStaticSet& data, TRecordBuffer record) {
  const TSector* sector = data.Relation().FindSector(kRoleField);
  return sector && record && !sector->BufIsNull(record)
             ? static_cast<int>(sector->GetBufInteger(record))
             : 0;
}

int64_t GroupOf(TStaticSet& data, TRecordBuffer record) {
  const TSector* sector = data.Relation().FindSector(kGroupField);
  return sector && record && !sector->BufIsNull(record) ? sector->GetBufInteger(record) : 0;
}

}  // namespace Usplittable

using namespace Usplittable;

namespace {

//! Finishes the host's progress however the initialization ends.
class TProgressScope {
 public:
  TProgressScope() : progress_(Supports<IHostProgress>(Uprojectutils::GetHostProgress())) {}
  ~TProgressScope() {
    // An exception from Finish is swallowed: one leaving a destructor, above all while another is
    // unwinding the initialization, would end the process.
    if (progress_) try {
        progress_->Finish();
      } catch (...) {
      }
  }
  void Start(const std::string& caption) {
    if (progress_) progress_->Start(caption);
  }
  void Caption(const std::string& caption) {
    if (progress_) progress_->SetCaption(caption);
  }
  void Position(int position) {
    if (progress_) progress_->SetPosition(position, 100);
  }

 private:
  Ref<IHostProgress> progress_;
};

// The name must match exactly, case included.
bool SchemaHolds(ILockSchema& schema, const std::string& name) {
  for (int i = 0; i < schema.GetCount(); ++i)
    if (schema.GetLock(i)->GetName() == name) return true;
  return false;
}

// One entry per name, each forbidding its field; an empty list of names gives an empty list, not
// nil.
Ref<IList> FieldEntries(const std::vector<std::string>& names) {
  Ref<TArrayList> entries = MakeRef<TArrayList>();
  for (const std::string& name : names)
    entries->Add(
        Ref<IInterface>(Ref<ILockFieldInfo>(MakeRef<TSimpleFieldInfo>(name, Ulocks::kForbid))));
  return Ref<IList>(entries);
}

//! A lock of the splitting table: order 2147483647, decided by `decider`.
Ref<ILockInfo> SplitLock(const std::string& name, Ref<IList> fields, Ref<IList> actions,
                         const Ref<IController>& decider) {
  Ref<TLockCtrls> controls = MakeRef<TLockCtrls>();
  // The lock itself only lists fields and actions; the controller connected here to the lock-fired
  // event is asked when it applies. This is how the same kind of lock serves all rows or only
  // some.
  controls->ConnectController(Ulocks::kLockFiredEvent, decider);
  return Ref<ILockInfo>(
      MakeRef<TSimpleLockInfo>(name, INT_MAX, std::move(fields), std::move(actions),
                               Ref<IInterface>(Ref<IConnectionPoints>(controls))));
}

}  // namespace

Ref<ILayer> TInitBalanceInterface::MainLayer() const {
  return main_ ? main_->GetLayer() : nullptr;
}

Ref<ILayer> TInitBalanceInterface::SplitLayer() const {
  return split_ ? split_->GetLayer() : nullptr;
}

// Both layers are required, and a nil one raises. The stubs are renewed on every call, before the
// choice of path, because the other methods reach the layers through them.
void TInitBalanceInterface::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Расщепление"});
  Ref<ILayer> main = params->Get_AsItf<ILayer>("Слой");
  Ref<ILayer> split = params->Get_AsItf<ILayer>("Расщепление");
  if (!main || !split) throw EInvalidCast();
  main_ = main->GetStub();
  split_ = split->GetStub();
  // A missing or cleared event type counts as 0 and so leads to the full initialization, as does
  // every value but 2.
  const int event = params->Exists("ТипСобытия") && !params->Get_Value("ТипСобытия").IsClear()
                        ? params->Get_AsInteger("ТипСобытия")
                        : 0;
  if (event == 2) {
    // A member may be asked for before any full initialization of this instance; the lists
    // NewMember copies by are then built first. Later calls reuse them.
    if (!configured_) {
      LoadConfiguration();
      MakeLists();
    }
    NewMember();
    return;
  }
  FullInitialization(params);
}

// Runs the stages in their order of dependence: configuration, lists, fields and locks, groups,
// controllers, grid, and last the sorting and filter. The progress object is a local, so an
// exception from any stage still finishes the host's progress.
void TInitBalanceInterface::FullInitialization(const Ref<IParamValues>& params) {
  TProgressScope progress;
  progress.Start(kProgressStart);
  progress.Position(0);
  // A parameter that holds something other than an interface is treated as no grid.
  Ref<IInterface> grid = params->Exists("Грид") && params->Get_Value("Грид").IsInterface()
                             ? params->Get_AsItf("Грид")
                             : nullptr;
  Ref<ILockSchema> schema = params->Exists("СхемаБлокировок")
                                ? params->Get_AsItf<ILockSchema>("СхемаБлокировок")
                                : nullptr;
  progress.Position(2);
  LoadConfiguration();
  progress.Position(5);
  progress.Caption(kProgressPrepare);
  progress.Position(10);
  MakeLists();
  PrepareSplitLayer(schema);
  progress.Caption(kProgressLoad);
  progress.Position(25);
  Ref<ILayer> main = MainLayer(), split = SplitLayer();
  // The service fields that hold group and role exist only after PrepareSplitLayer, so the groups
  // cannot be loaded earlier.
  if (main && split) Usplittablecontrollers::LoadGroups(*main, *split, lists_);
  if (split) {
    // The remainder follows every change of a member; a cancelled edit or a reverted record
    // puts the member's old values back, and the remainder follows them too.
    for (const char* event :
         {"ИзменениеЗначенияВПоле", "ПослеПринятияИзменений", "ПослеУдаленияЗаписи",
          "ПослеОтменыРедактированияЗаписи", "ПослеОтменыИзмененийЗаписи"})
      split->ConnectController(event, Ref<IController>(MakeRef<TBalanceTableReCalcSumFields>(
                                          lists_.Sums, lists_.SumCaches)));
    // The header and remainder rows carry the main record's key: never written.
    split->ConnectController("ДоСохраненияИзменений",
                             Ref<IController>(MakeRef<TBalanceTableBeforeSave>()));
  }
  progress.Caption(kProgressGrid);
  progress.Position(15);
  if (grid && split && main) {
    Ref<ISplitGridSetUp> setUp;
    // The class is looked up before it is created, so a process that has not registered it goes on
    // without a grid instead of failing.
    if (Uglobalvars::ObjectFactory()->ClassSupported(kSplitGridSetUpName) &&
        Uglobalvars::ObjectFactory()->CreateObjectGetItf<ISplitGridSetUp>(kSplitGridSetUpName,
                                                                          setUp) &&
        setUp)
      setUp->SetUpGrid(grid, split, main, lists_.Sums);
  }
  progress.Caption(kProgressData);
  progress.Position(75);
  if (split) {
    TStaticSet& data = *split->GetData();
    // Sorting by group and then role puts each group in display order, since the roles are
    // numbered 1, 2, 3: a group with two members reads header 1, members 2 and 2, remainder 3.
    // Renumbering the roles would reorder the rows.
    data.SetIndexFieldNames(std::string(kGroupField) + ";" + kRoleField);
    // Rows with any other visibility value stay in the data but are not shown, so code that must
    // see all members has to work past this filter.
    data.SetFilter(std::string(kVisibleField) + "='1'");
    data.SetFiltered(true);
    data.First();
  }
  progress.Position(100);
}

// Finds the settings row by the main layer's alias and hands its mappings on through the main
// layer's context, where BuildLists reads them. It must therefore run before MakeLists. A missing
// row, sum mapping or classification mapping raises.
void TInitBalanceInterface::LoadConfiguration() {
  // The settings layer is opened once and kept; later loads only locate another row in it.
  if (!settings_) {
    settings_ = GetLayersManager()->CreateLayer(Variant(std::string(kSettingsAlias)), 1);
    settings_->Open(nullptr, false);
  }
  Ref<ILayer> main = MainLayer();
  if (!main)
    throw EBaseException(ClassName(),
                         "Внутренняя ошибка системы расщепления. Сбросте \"Кэш\" обновите "
                         "\"Интерфейс\"",
                         "Инициализация интерфейса расщепления");
  const std::string alias = main->GetDescription()->Alias();
  TStaticSet& settings = *settings_->GetData();
  // A filter left on could hide the row that Locate looks for.
  settings.SetFiltered(false);
  if (!settings.Locate("АлиасИсточника", Variant(alias)))
    throw EBaseException(
        ClassName(),
        "В слое [" + std::string(kSettingsAlias) + "] отсутвуют настройки для слоя [" + alias + "]",
        "Инициализация интерфейса балансировки");
  // Reads the row Locate has just made current; a missing field and a null one both come out as
  // empty text, so the checks below need only one test.
  auto text = [&](const char* name) {
    TField* field = settings.FindField(name);
    return field && !field->IsNull() ? Text::Trim(field->AsString()) : std::string();
  };
  Ref<IVariables> context = main->GetContextParams();
  for (const char* name : {"МаппингСумм", "МаппингКлассификации", "ПоляРасщепления"})
    context->SetValue(name, Variant(text(name)));
  if (text("МаппингСумм").empty())
    throw EBaseException(ClassName(), "Не определенн маппинг сумм в слое настроек.",
                         "Загрузка конфигурации");
  if (text("МаппингКлассификации").empty())
    throw EBaseException(ClassName(), "Не определенн маппинг классификации в слое настроек.",
                         "Загрузка конфигурации");
  configured_ = true;
  // The sample of an earlier load is dropped first, since MakeLists takes a nil sample to mean
  // that the settings name none.
  sample_ = nullptr;
  if (text("ПримерРасщепления").empty()) {
    // No sample layer: the splitting fields are a condition that every record meets.
    context->SetValue("ПоляРасщепления", Variant(std::string("'1'='1'")));
    return;
  }
  if (text("ПоляРасщепления").empty())
    throw EBaseException(ClassName(), "Не определенн маппинг полей расщепления в слое настроек",
                         "Загрузка конфигурации");
  sample_ = GetLayersManager()->CreateLayer(Variant(text("ПримерРасщепления")));
  // Opened without rows: MakeLists only looks up fields in it.
  sample_->OpenEmpty();
  for (const char* name :
       {"ПоляРасщепленияИсточник", "МаппингСуммИсточник", "МаппингКлассификацииИсточник"})
    context->SetValue(name, Variant(text(name)));
}

// Rebuilds the lists from scratch and checks them against the open layers, so later stages can use
// the names without asking again. Without both layers it leaves the old lists as they are.
void TInitBalanceInterface::MakeLists() {
  Ref<ILayer> main = MainLayer(), split = SplitLayer();
  if (!main || !split) return;
  lists_ = BuildLists(*main->GetContextParams());
  if (!sample_) {
    // Without a sample layer there are neither sample fields nor splitting fields: the
    // context's "ПоляРасщепления" is the condition "'1'='1'", not a list of fields.
    lists_.SampleSources.clear();
    lists_.SplittingFields.clear();
  }
  // A field a mapping names must be there: the lookups raise naming it.
  TStaticSet& mainData = *main->GetData();
  TStaticSet& splitData = *split->GetData();
  for (const std::string& name : lists_.MainClassification) mainData.FieldByName(name);
  for (const std::string& name : lists_.MainSums) mainData.FieldByName(name);
  for (const std::string& name : lists_.SplitClassification) splitData.FieldByName(name);
  for (const std::string& name : lists_.Sums) splitData.FieldByName(name);
  for (const std::string& name : lists_.SplittingFields) splitData.FieldByName(name);
  // Unlike the names checked above, a source field the sample layer lacks does not raise: its
  // entry is kept with an empty source, meaning that nothing supplies it.
  if (sample_)
    for (auto& [name, source] : lists_.SampleSources)
      if (!source.empty() && !sample_->GetData()->FindField(source)) source.clear();
  // The context receives only a number, the handle, which does not keep the list alive; the member
  // does. A rebuilt list has a new handle, so the context variable has to be written again each
  // time.
  sumList_ = MakeRef<TObjectReference>(
      Ref<IInterface>(Ref<ISplitSumList>(MakeRef<TSplitSumList>(lists_.Sums, lists_.SumCaches))));
  split->GetContextParams()->SetValue(kSumListVar,
                                      Variant(static_cast<long long>(sumList_->GetHandle())));
}

// Works out which fields are missing, and only if there are some copies the rows aside, closes the
// data set, makes the fields and puts the rows back. Called again on a prepared layer, it does no
// more than set up the locks.
void TInitBalanceInterface::PrepareSplitLayer(const Ref<ILockSchema>& schema) {
  Ref<ILayer> split = SplitLayer();
  if (!split) return;
  TStaticSet& data = *split->GetData();
  // Taken before anything is added, because it decides two things: whether the service fields need
  // descriptions, and at the end whether the rows need starting values. Rows that already had a
  // group field keep what they hold.
  const bool described = data.FindField(kGroupField) != nullptr;
  if (!described) {
    ILayerFieldsDescription& fields = *split->GetDescription()->GetFieldsDescription();
    int index = 0;
    for (const TServiceField& service : kServiceFields) {
      // Counted before the test below, so a field's number does not depend on which others are
      // already described: the group field, third in the table, gets identifier -998000003 and
      // position 998000003 in either case.
      ++index;
      if (fields.Find(service.Name)) continue;
      fields.Append();
      fields.SetID(-(kServicePosition + index));
      fields.SetFieldName(service.Name);
      fields.SetDisplayLabel(service.Name);
      fields.SetDBName("-");
      fields.SetFieldType(service.TypeCode);
      fields.SetFieldRole(-1);
      fields.SetHidden(true);
      fields.SetRequired(false);
      fields.SetFieldPosition(kServicePosition + index);
      fields.Post();
    }
  }
  // A row still being edited is posted first, so that its values are in the data before the rows
  // are copied.
  if (data.State() != dsBrowse && data.State() != dsInactive) data.Post();
  // Gathered from the data set's actual fields, not from the descriptions, so a field that is
  // described but was never made is caught as well.
  std::vector<std::pair<std::string, int>> missing;
  for (const std::string& cache : lists_.SumCaches)
    if (!data.FindField(cache)) missing.emplace_back(cache, 2);
  if (!data.FindField(kNodeField)) missing.emplace_back(kNodeField, 1);
  for (const TServiceField& service : kServiceFields)
    if (!data.FindField(service.Name)) missing.emplace_back(service.Name, service.TypeCode);
  if (missing.empty()) {
    // Prepared before: the fields stay, and so do the rows with their pending changes.
    if (schema) SetUpLocks(schema, split);
    return;
  }
  Ref<TStaticSet> rows;
  if (data.Active()) {
    // Filter and range are lifted so that the copy takes in every row; rows hidden at this point
    // would otherwise be lost when the set is reopened empty.
    data.SetFiltered(false);
    data.CancelRange();
    rows = MakeRef<TStaticSet>();
    rows->Assign(data);
  }
  data.Close();
  // Fields are added while the data set is closed; the reopening below then lays out the records
  // with them.
  for (const auto& [name, typeCode] : missing) {
    TLayerFieldSettings settings;
    settings.FieldName = name;
    settings.DisplayLabel = name;
    settings.FieldType = typeCode;
    settings.FieldRole = -1;
    TField* made =
        LayerFieldTypes().GetFieldType(typeCode).CreateFieldFromDescription(data, settings);
    made->SetVisible(false);
  }
  // Has to stay between Close and OpenEmpty, as the field check run inside needs the data set
  // closed.
  if (schema) SetUpLocks(schema, split);
  data.OpenEmpty();
  if (rows) data.PumpData(*rows, usUnmodified);
  if (!described) {
    // Every row a member until the groups are loaded, hidden and without a node.
    TRelation& relation = data.Relation();
    // The sectors are used without a nil test because each service field was either found in the
    // data set or made above.
    const TSector* fictive = relation.FindSector(kFictiveField);
    const TSector* role = relation.FindSector(kRoleField);
    const TSector* visible = relation.FindSector(kVisibleField);
    const TSector* state = relation.FindSector(kStateField);
    // Writes straight into the record buffers, so no row has to become current or enter editing.
    for (TRecordBuffer record : data.AllRecords()) {
      fictive->SetBufInteger(record, 0);
      role->SetBufInteger(record, kMember);
      visible->SetBufInteger(record, 0);
      state->SetBufInteger(record, -1);
    }
  }
  data.First();
}

// Fills the schema first, then ties it to the layer through the lock aspect: the aspect gets both
// objects, the field check runs with it, and only then is it added to the layer and connected.
void TInitBalanceInterface::SetUpLocks(const Ref<ILockSchema>& schema, const Ref<ILayer>& split) {
  for (const char* standard : kStandardLocks) {
    Ref<ILockInfo> lock;
    bool made = false;
    // A standard lock that cannot be created is logged and left out; the table can be prepared
    // without it.
    try {
      made = Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILockInfo>(standard, lock);
    } catch (const std::exception& error) {
      Ulogging::Log(std::string("Стандартная блокировка ") + standard +
                    " не создана: " + error.what());
    }
    // Compared by the name the created lock reports, not by the name it was created under.
    if (made && lock && !SchemaHolds(*schema, lock->GetName())) schema->AddLock(lock);
  }
  const Ref<IController> decider(MakeRef<TBalanceTableBlockDeleteOperation>());
  // The classification ties a member to its main record, so its fields are locked with a
  // controller that answers yes, not with the decider used for the header locks.
  schema->AddLock(SplitLock(kClassificationLock, FieldEntries(lists_.SplitClassification),
                            Ref<IList>(MakeRef<TArrayList>()),
                            Ref<IController>(MakeRef<TAlwaysYesController>())));
  // Sums, classification and splitting fields go into one list, so a single lock covers them all;
  // without a sample layer the splitting fields are empty and add nothing.
  std::vector<std::string> headerFields = lists_.Sums;
  headerFields.insert(headerFields.end(), lists_.SplitClassification.begin(),
                      lists_.SplitClassification.end());
  headerFields.insert(headerFields.end(), lists_.SplittingFields.begin(),
                      lists_.SplittingFields.end());
  schema->AddLock(SplitLock(kHeaderSumsLock, FieldEntries(headerFields),
                            Ref<IList>(MakeRef<TArrayList>()), decider));
  // The counterpart of the lock above: no fields, one forbidden action. Sharing the decider makes
  // both locks apply to the same rows.
  Ref<TArrayList> deletes = MakeRef<TArrayList>();
  deletes->Add(Ref<IInterface>(Ref<IActionInfo>(
      MakeRef<TSimpleActionInfo>(Ulocks::kDeleteRecords, Ulocks::kForbid, std::string()))));
  schema->AddLock(SplitLock(kHeaderDeleteLock, Ref<IList>(MakeRef<TArrayList>()),
                            Ref<IList>(deletes), decider));

  // In contrast to the standard locks, the aspect is indispensable: without it the schema would
  // not be bound to the layer, so its absence raises.
  Ref<IObjectsBind> aspect;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IObjectsBind>(Ulocks::kLockAspectName,
                                                                      aspect) ||
      !aspect)
    throw EBaseException(
        ClassName(), std::string("Не удалось создать аспект блокировок ") + Ulocks::kLockAspectName,
        "Подготовка слоя");
  aspect->Set_Obj("Модель", Supports<IObject>(schema));
  aspect->Set_Obj("Объект", Supports<IObject>(split));
  Uobjectpath::SetValueByPath(Variant(Ref<IInterface>(aspect)), "ГлавныйСлой",
                              Variant(Ref<IInterface>(split)));
  // The splitting layer's field check asks the schema (the data set is closed here, as the
  // check's cache fields need).
  Ucontrollersitf::CreateController(TAfterCustomizeLayerController::RegisteredName)
      ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(split)},
                                      {"Модель", Ref<IInterface>(schema)},
                                      {"Кэш", Ref<IInterface>(aspect)}}));
  split->AddAspect(Supports<IObject>(aspect));
  aspect->Connect();
}

// Copies classification and group from the record that was current before the new row, which
// places the row in that record's group. With role 2 it sorts after the header and before the
// remainder. It does nothing unless the data set is inserting or editing, since it writes to the
// current row.
void TInitBalanceInterface::NewMember() {
  Ref<ILayer> split = SplitLayer();
  if (!split) return;
  TStaticSet& data = *split->GetData();
  if (data.State() != dsInsert && data.State() != dsEdit) return;
  const Variant kept = split->GetContextParams()->GetValue(kCurrentBufferVar);
  if (kept.IsClear()) return;
  // The context keeps a handle, not the record itself, so the record may be gone by now; the new
  // row is then left as it is.
  TRecordBuffer before = data.Relation().FindByHandle(static_cast<TRecordHandle>(kept.AsInt64()));
  if (!before) return;
  data.BeginUpdate();
  data.DisableControls();
  // Undoes the two calls above in reverse order on every way out, also when a field lookup raises;
  // otherwise the controls would stay disabled.
  struct TEnd {
    TStaticSet& Data;
    ~TEnd() {
      Data.EnableControls();
      Data.EndUpdate();
    }
  } end{data};
  TRelation& relation = data.Relation();
  for (const std::string& name : lists_.SplitClassification) {
    // The old value is read from the kept record's buffer while the new one goes through the
    // field, because the current row is already the new one.
    const TSector* sector = relation.SectorByName(name);
    data.FieldByName(name)->SetValue(sector->GetBufVariant(before));
  }
  const TSector* group = relation.SectorByName(kGroupField);
  data.FieldByName(kGroupField)->SetValue(group->GetBufVariant(before));
  data.FieldByName(kRoleField)->SetAsInteger(kMember);
  data.FieldByName(kFictiveField)->SetAsInteger(0);
  data.FieldByName(kStateField)->SetAsInteger(-1);
  // Shown whatever the node state of its header: a row just entered never vanishes on post.
  data.FieldByName(kVisibleField)->SetAsInteger(1);
}

// Lets go of the handle, the layers and the stubs before the base class finalizes. From here on
// the handle left in the splitting layer's context no longer has this instance holding its list.
void TInitBalanceInterface::DoFinalize() {
  sumList_ = nullptr;
  settings_ = nullptr;
  sample_ = nullptr;
  main_ = nullptr;
  split_ = nullptr;
  TBaseObject::DoFinalize();
}
