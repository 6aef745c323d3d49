/*
 * Turns the records of the user and group rights layers into conditions that limit which rows of a
 * layer a login may see and save. Rights records are read either through the system entity manager
 * or, inside a save, by SQL on the save's own query manager. They are sorted into allowed and
 * denied filters, and those become condition texts that are added to a query, evaluated on changed
 * records in memory, or run against the stored rows. The controllers at the end apply this when a
 * layer is opened, before its changes are written and after. A layer with no rights records counts
 * as unprotected, and then its protected header layers may limit it instead. Rows read during a
 * save are shared under a mutex until that save ends, unless the save itself writes a rights
 * layer.
 */
#include "workflow/LayerRights.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>

#include "controllers/VariablesObject.h"
#include "layer-data/JoinQueryManager.h"
#include "layer-data/LayerDataAccess.h"
#include "layer-data/LayerDataSupport.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/LayersManagerLink.h"
#include "layer-model/ProjectUtils.h"
#include "layer-model/RecordAdapter.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerJoinLinks.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/save/LayerSaveEnds.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/DataSetExpression.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ConditionController.h"
#include "platform/events/ConditionParser.h"
#include "platform/host/Variables.h"
#include "platform/sql/Database.h"
#include "platform/sql/QueryManager.h"
#include "workflow/CommonRightSystemInfoProvider.h"
#include "workflow/UserAndGroupsManager.h"

namespace Ulayerrights {

namespace {

constexpr const char* kUsersMissing =
    "Менеджер пользователей и групп не зарегистрирован в фабрике как сервис";

std::string TextField(const Ref<IEntity>& record, const char* name) {
  // An absent field and a null value both give "", so callers can't tell them apart; for a rights
  // filter both mean a record that covers the whole layer.
  if (!record->HasField(name)) return {};
  Variant value;
  record->GetFieldValue(name, value);
  return value.IsClear() ? std::string() : value.AsString();
}

//! Whether a name is a field name the rights filter may use: a plain identifier of letters,
//! digits and "_", or several joined by ".".
bool PlainName(const std::string& name) {
  // `start` is true where a name part must begin. "a.b" passes; "a.", ".a", "a..b" and "" fail
  // because a part is left empty, and "1a" fails because a digit can't open a part while "a1" is
  // fine.
  bool start = true;
  for (const char ch : name) {
    // The cast matters: passing a negative char to std::isalpha or std::isdigit is undefined
    // behaviour, and UTF-8 bytes of Cyrillic names are negative where char is signed.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '.') {
      if (start) return false;
      start = true;
      continue;
    }
    // Bytes from 0x80 up count as letters, which lets Cyrillic field names in UTF-8 through. "$"
    // is accepted as well.
    const bool letter = c >= 0x80 || std::isalpha(c) || c == '_' || c == '$';
    if (!letter && !(std::isdigit(c) && !start)) return false;
    start = false;
  }
  return !start;
}

// Never answers nil: an unregistered service raises an exception that carries the caller's sender
// and method, so callers use the result without testing it.
Ref<IUserAndGroupsManager> UsersService(const std::string& sender, const std::string& method) {
  Ref<IUserAndGroupsManager> users =
      Uglobalvars::ObjectFactory()->GetSingletonAs<IUserAndGroupsManager>(
          Uusers::kUserAndGroupsManagerName);
  if (!users) throw EBaseException(sender, kUsersMissing, method);
  return users;
}

//! The description of a layer alias from the running layers manager's prototypes (nil when no
//! manager runs or the alias is unknown).
Ref<ILayerDescription> RunningDescription(const std::string& alias) {
  Ref<TLayersManagerHandle> handle =
      Uglobalvars::ObjectFactory()->GetSingletonAs<TLayersManagerHandle>(kLayersManagerClassName);
  TLayersManager* manager = handle ? handle->Manager() : nullptr;
  if (!manager) return nullptr;
  // A lookup that fails with EBaseException is turned into nil. Callers read nil as "no
  // description": ProtectedHeaderLinks skips the header, and ParseRightsFilter leaves out its
  // check that the fields exist.
  try {
    Ref<ILayer> prototype = manager->GetPrototype(Variant(alias));
    return prototype ? prototype->GetDescription() : nullptr;
  } catch (const EBaseException&) {
    return nullptr;
  }
}

//! Whether the running layers manager knows the rights layer (true without a manager: the
//! reading then decides).
bool RightsLayerDescribed(const std::string& alias) {
  Ref<TLayersManagerHandle> handle =
      Uglobalvars::ObjectFactory()->GetSingletonAs<TLayersManagerHandle>(kLayersManagerClassName);
  TLayersManager* manager = handle ? handle->Manager() : nullptr;
  return !manager || manager->GetLayerIDByAlias(alias, false) != -1;
}

}  // namespace

// The first entry with a matching kind decides. A kind the record doesn't carry at all is Denied,
// not NotSet, so asking for an unknown kind closes access rather than being ignored.
TRightValue TRightsRecord::Right(const std::string& kind) const {
  for (const auto& [name, value] : Rights)
    if (Text::SameText(name, kind)) return value;
  return TRightValue::Denied;
}

// The alias must be longer than the prefix: "Платформа.Права.X" is a rights layer, while
// "Платформа.Права." alone is not. Both sizes are in bytes, so the cut falls exactly at the end of
// the prefix in UTF-8.
bool IsRightsLayerAlias(const std::string& alias) {
  static const std::string prefix = "Платформа.Права.";
  return alias.size() > prefix.size() && Text::SameText(alias.substr(0, prefix.size()), prefix);
}

std::string RightsLayerRefusal(const std::string& alias) {
  return "Сохранение слоя \"" + alias +
         "\" запрещено: слои пользователей, групп и прав изменяет только администратор";
}

// "Использование" is not in this list; both readers of rights records append it themselves. A kind
// added here is read from the rights layers by both, and one missing from a record comes out of
// Right() as Denied.
const std::vector<std::string>& LayerRightKinds() {
  static const std::vector<std::string> kinds = {"Изменение", "Просмотр", "Прикрепление",
                                                 "Открепление", "Отклонение"};
  return kinds;
}

// Sorts one record into the classification. Filters are compared as exact text, so "A=1" and "A =
// 1" are two different filters. An empty filter speaks of the whole layer: denied it sets DenyAll,
// allowed it adds nothing, because there is no row condition to add.
void ClassifyRightsRecord(const TRightsRecord& record, const std::string& rightKind,
                          TRightsClassification& classification) {
  const std::string& filter = record.Filter;
  auto known = [&](const std::vector<std::string>& list) {
    return std::find(list.begin(), list.end(), filter) != list.end();
  };
  // The first record that decides a filter wins. If a user record allows "A=1" and a group record
  // seen later denies "A=1", the filter stays allowed. This makes the order in which
  // ClassifyUserRights passes the records part of the result.
  if (!filter.empty() && (known(classification.Allowed) || known(classification.Denied))) return;
  const TRightValue value = record.Right(rightKind);
  // A right that is not set leaves the filter undecided, so a later record with the same filter
  // can still decide it.
  if (value == TRightValue::NotSet) return;
  if (value == TRightValue::Denied) {
    if (filter.empty())
      classification.DenyAll = true;
    else
      classification.Denied.push_back(filter);
  } else if (!filter.empty()) {
    classification.Allowed.push_back(filter);
  }
}

// Classifies the user's own records first and those of the groups second, so for an identical
// filter the user's record prevails. Records of other holders are skipped and don't set AnyRecord,
// which is how RestrictionTexts tells "nobody spoke of this user" from "nothing restricts this
// user". Raises if a filter that counts can't be parsed or names a field the layer lacks.
TRightsClassification ClassifyUserRights(const std::vector<TRightsRecord>& userRecords,
                                         const std::vector<TRightsRecord>& groupRecords,
                                         const std::string& login, const std::string& rightKind,
                                         const std::string& layerAlias,
                                         const Ref<ILayerDescription>& description) {
  Ref<IUserAndGroupsManager> users = UsersService({}, "GenerateRestrictionsByRights");
  TRightsClassification rights;
  // A login that is no user of the system gets nothing of a protected layer.
  if (!users->UserExists(login)) {
    rights.DenyAll = true;
    return rights;
  }
  std::vector<std::string> groups;
  Ref<IList> list = users->GetUserGroups(login);
  for (int i = 0; list && i < list->Size(); ++i)
    if (Ref<IStringValue> name = Supports<IStringValue>(list->Get(i)))
      groups.push_back(name->GetValue());
  // Each filter that counts is checked, named by the first record that brought it.
  auto classify = [&](const TRightsRecord& record, const std::string& rightsAlias) {
    rights.AnyRecord = true;
    // The total grows only when the record brought a new filter. A repeated filter, an empty one
    // or an unset right leaves it unchanged, so ParseRightsFilter runs once per distinct filter.
    // Its result is dropped here: the call is made for the exception it raises on a bad filter.
    const size_t before = rights.Allowed.size() + rights.Denied.size();
    ClassifyRightsRecord(record, rightKind, rights);
    if (rights.Allowed.size() + rights.Denied.size() > before)
      ParseRightsFilter(record.Filter, layerAlias, record.Id, rightsAlias, description);
  };
  for (const TRightsRecord& record : userRecords)
    if (Text::SameText(record.Holder, login)) classify(record, kUserRightsAlias);
  for (const TRightsRecord& record : groupRecords)
    if (std::any_of(groups.begin(), groups.end(),
                    [&](const std::string& g) { return Text::SameText(g, record.Holder); }))
      classify(record, kGroupRightsAlias);
  return rights;
}

// Each text is a condition a row has to meet, and an empty list means no restriction at all, which
// is the opposite of "1=0". Denied {"A>100"} with Allowed {"B=5"} gives {"not(A>100)", "B=5"}.
std::vector<std::string> RestrictionTexts(const TRightsClassification& rights) {
  // A protected layer shows nothing to a user no rights record speaks of.
  if (rights.DenyAll || !rights.AnyRecord) return {"1=0"};
  std::vector<std::string> texts;
  // The parentheses keep a compound filter whole: "A=1 or B=2" must become "not(A=1 or B=2)", as
  // without them the negation would take in only the first comparison.
  for (const std::string& filter : rights.Denied) texts.push_back("not(" + filter + ")");
  for (const std::string& filter : rights.Allowed) texts.push_back(filter);
  return texts;
}

// Adds the restrictions to the "Condition" of `params`, combining them with what is already there.
// When neither rights layer has a record for the alias, `params` is left untouched; when there are
// records but none for this user, the condition becomes "1=0".
void GenerateRestrictionsByRights(const Ref<IParamValues>& params, const std::string& layerAlias,
                                  const std::string& userLogin, const std::string& rightKind,
                                  const Ref<ILayerDescription>& description) {
  Ref<ILayersEntityManager> manager;
  try {
    manager = Supports<ILayersEntityManager>(
        Uglobalvars::ObjectFactory()->CreateObject("LayersEntityManager"));
  } catch (const EBaseException&) {
    manager = nullptr;
  }
  // This test stands before the workplace-server exit, so a missing entity manager raises there
  // too. The manager is needed only to exist; the records are read through other calls below.
  if (!manager) throw EBaseException({}, "Не могу получить EntityManager", "GenerateRestriction");
  if (Uprojectutils::IsWorkplaceServer()) return;
  const std::vector<TRightsRecord> userRecords = LayerRightsRecords(kUserRightsAlias, layerAlias);
  const std::vector<TRightsRecord> groupRecords = LayerRightsRecords(kGroupRightsAlias, layerAlias);
  if (userRecords.empty() && groupRecords.empty()) return;
  // All filters are classified and checked before the loop adds the first one, so a bad filter
  // raises while `params` is still unchanged.
  for (const std::string& text : RestrictionTexts(ClassifyUserRights(
           userRecords, groupRecords, userLogin, rightKind, layerAlias, description)))
    AddConditionText(text, params);
}

// Combines `text` with the "Condition" already in `params`, which may be a condition object or a
// text. An absent, null, nil or blank value is simply replaced. With "A=1" stored as text and
// "B=2" added, the old text is parsed and a condition object over both is stored.
void AddConditionText(const std::string& text, const Ref<IParamValues>& params) {
  Ref<IAdvancedConditionConstructor> constructor = Ulayerhelpers::ConditionConstructor();
  Ref<IDocCondition> added = constructor->ParseCondition(text);
  if (!params->Exists("Condition")) {
    params->Set_Value("Condition", Variant(added));
    return;
  }
  const Variant existing = params->Get_Value("Condition");
  Ref<IDocCondition> before;
  if (existing.IsInterface()) {
    before = Supports<IDocCondition>(existing.AsInterface());
    // An object that isn't a condition raises instead of being overwritten, since replacing it
    // would silently lose a restriction the caller had put there.
    if (!before && existing.AsInterface())
      throw EBaseException({}, "Значение \"Condition\" не является условием", "AddConditionText");
  } else if (!existing.IsClear() && !Text::Trim(existing.AsString()).empty()) {
    before = constructor->ParseCondition(existing.AsString());
  }
  if (!before) {
    params->Set_Value("Condition", Variant(added));
    return;
  }
  params->Set_Value("Condition", Variant(constructor->CreateCondition(
                                     14, {Ref<IInterface>(before), Ref<IInterface>(added)})));
}

namespace {
//! The rights records of one rights layer: of `layerAlias` only, or all when it is nil.
std::vector<TRightsRecord> ReadRightsRecords(const std::string& rightsAlias,
                                             const std::string* layerAlias) {
  // Reads through the system entity manager, not through a layer opened for the current user. It
  // is asked for first, so its absence raises even when the rights layer turns out not to be
  // described.
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  if (!manager)
    throw EBaseException(
        {}, "Нет менеджера системных слоев для чтения слоя прав \"" + rightsAlias + "\"",
        "GenerateRestrictionsByRights");
  // A database whose metadata describes no such rights layer holds no rights: nothing is
  // protected by it. A rights layer that is described but cannot be read stops the caller.
  if (!RightsLayerDescribed(rightsAlias)) return {};
  Ref<TLayerEntityList> list;
  try {
    list = manager->GetEntityList(rightsAlias);
  } catch (const std::exception& e) {
    throw EBaseException({}, "Не удалось прочитать слой прав \"" + rightsAlias + "\": " + e.what(),
                         "GenerateRestrictionsByRights");
  }
  if (!list)
    throw EBaseException({}, "Не удалось прочитать слой прав \"" + rightsAlias + "\"",
                         "GenerateRestrictionsByRights");
  // The two rights layers differ only in the field that names the holder. ClassifyUserRights
  // compares it with the login for one and with the user's group names for the other.
  const char* holder =
      Text::SameText(rightsAlias, kGroupRightsAlias) ? "ИмяГруппы" : "ЛогинПользователя";
  std::vector<TRightsRecord> records;
  for (int i = 0; i < list->Size(); ++i) {
    Ref<IEntity> entity = Supports<IEntity>(list->Get(i));
    if (!entity) continue;
    TRightsRecord record;
    record.Layer = TextField(entity, "АлиасСлоя");
    // Records of other layers are dropped before their rights are read. With a nil `layerAlias`
    // all are kept, which is what ProtectedLayerAliases needs.
    if (layerAlias && !Text::SameText(record.Layer, *layerAlias)) continue;
    record.Id = TextField(entity, "ID");
    record.Holder = TextField(entity, holder);
    // Trimming turns a filter of blanks into an empty one, so the record covers the whole layer
    // instead of failing to parse.
    record.Filter = Text::Trim(TextField(entity, "Фильтр"));
    std::vector<std::string> kinds = LayerRightKinds();
    kinds.push_back("Использование");
    for (const std::string& kind : kinds)
      record.Rights.emplace_back(
          kind, TCommonRightSystemInfoProvider::ReadRight(Ref<IInterface>(entity), kind));
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

std::vector<TRightsRecord> LayerRightsRecords(const std::string& rightsAlias,
                                              const std::string& layerAlias) {
  return ReadRightsRecords(rightsAlias, &layerAlias);
}

namespace {

//! Every rights record of a rights layer as stored now, read through `queryManager`.
std::vector<TRightsRecord> ReadStoredRightsRecords(TQueryManager& queryManager,
                                                   const std::string& rightsAlias) {
  Ref<ILayerDescription> description = RunningDescription(rightsAlias);
  // No description means no table to select from, and the result is the same as for a rights layer
  // without records.
  if (!description) return {};
  const std::vector<Ulayerdata::TLayerFieldInfo> fields = Ulayerdata::ReadFieldInfos(description);
  // Answers the column of a field, or "" when it can't be selected as a plain value: unknown,
  // composite, blob, absent from the database or without a column name. Such fields are left out
  // of the select, so the query works on databases whose rights layer lacks some of them.
  auto column = [&](const std::string& name) -> std::string {
    const Ulayerdata::TLayerFieldInfo* field = Ulayerdata::FindFieldInfo(fields, name);
    if (!field || field->IsComposite() || field->IsBlob() || field->MissingInDatabase() ||
        Text::Trim(field->DBName).empty())
      return {};
    return field->Column();
  };
  const char* holder =
      Text::SameText(rightsAlias, kGroupRightsAlias) ? "ИмяГруппы" : "ЛогинПользователя";
  std::vector<std::string> names = {"ID", "АлиасСлоя", holder, "Фильтр"};
  std::vector<std::string> kinds = LayerRightKinds();
  kinds.push_back("Использование");
  names.insert(names.end(), kinds.begin(), kinds.end());
  std::string list;
  // Runs parallel to the select list, so the position of a name here is the index of its field in
  // the result. If "Фильтр" has no column, "Изменение" moves from index 4 to 3; that's why values
  // are looked up by indexOf and never by a fixed number.
  std::vector<std::string> selected;  // the names of the columns selected, in order
  for (const std::string& name : names) {
    const std::string col = column(name);
    if (col.empty()) continue;
    list += (list.empty() ? "ld." : ", ld.") + col;
    selected.push_back(name);
  }
  // Without this column a row can't be tied to a layer, so the read raises rather than returning
  // rights that belong to no layer. The other columns are optional.
  if (std::find(selected.begin(), selected.end(), "АлиасСлоя") == selected.end())
    throw EBaseException({}, "В слое прав \"" + rightsAlias + "\" нет поля \"АлиасСлоя\"",
                         "StoredRightsRecords");
  TSqlParams params;
  params.SetParam("pLayer", Variant(description->DataLayerID()));
  // Ordering by ID gives the records a stable sequence, and ClassifyRightsRecord lets the first
  // record of a filter decide.
  Ref<TStaticSet> rows = queryManager.OpenQuery(
      "select " + list + " from " + Ulayerdataaccess::LayerTableName(description) +
          " ld where ld.LayerRef = @pLayer order by ld.ID",
      params);
  auto text = [&](int index) {
    TField* field = rows->Fields(index);
    return field->IsNull() ? std::string() : field->AsString();
  };
  auto indexOf = [&](const std::string& name) {
    for (size_t i = 0; i < selected.size(); ++i)
      if (selected[i] == name) return static_cast<int>(i);
    return -1;
  };
  std::vector<TRightsRecord> records;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    TRightsRecord record;
    record.Layer = text(indexOf("АлиасСлоя"));
    if (indexOf("ID") >= 0) record.Id = text(indexOf("ID"));
    if (indexOf(holder) >= 0) record.Holder = text(indexOf(holder));
    if (indexOf("Фильтр") >= 0) record.Filter = Text::Trim(text(indexOf("Фильтр")));
    for (const std::string& kind : kinds) {
      const int index = indexOf(kind);
      // A right kind the rights layer has no column for denies.
      record.Rights.emplace_back(kind, index < 0
                                           ? TRightValue::Denied
                                           : TCommonRightSystemInfoProvider::ReadRightValue(
                                                 rows->Fields(index)->Value(), kind, record.Id));
    }
    records.push_back(std::move(record));
  }
  return records;
}

//! The rights records read inside a running save, per rights layer. Every layer a save writes
//! checks its rights twice (before and after its writes) and a request's save writes thousands
//! of joined detail layers: the save reads each rights layer once and its checks share the rows
//! until it ends.
struct TSaveRightsRows {
  // Keyed by the rights layer's alias, holding its records for all layers; StoredRightsRecords
  // picks out one layer's records on each call. An empty vector is a valid entry and means "read,
  // and there were none".
  std::map<std::string, std::vector<TRightsRecord>> ByRightsLayer;
  bool ReadEachTime = false;  //!< the save writes a rights layer: its rows change under it
};

//! The rows kept per running save, by the save's number (a save may end on another thread).
struct TKeptRights {
  // Guards BySave and everything in it. It is a plain std::mutex, so code that holds it must not
  // call anything that takes it again.
  std::mutex Lock;
  std::map<uint64_t, TSaveRightsRows> BySave;
};

// One instance for the process, made on first use; C++ makes that initialization thread-safe.
// Saves on different threads meet here and are told apart by their numbers.
TKeptRights& KeptRights() {
  static TKeptRights kept;
  return kept;
}

//! The number of the save running on a query manager, its kept rows made (and dropped when it
//! ends) on first use; 0 when no save runs on it.
uint64_t SaveKeepingRights(TQueryManager& queryManager) {
  const Ref<TQueryManager> manager(&queryManager);
  const uint64_t save = Ulayer::RunningSaveNumber(manager);
  if (save == 0) return 0;
  // The lock is released before WhenSaveEnds is called. `drop` takes the same mutex, so calling it
  // with the lock held could block the thread on itself.
  TKeptRights& kept = KeptRights();
  {
    std::lock_guard<std::mutex> guard(kept.Lock);
    if (kept.BySave.count(save)) return save;
  }
  // Captures only the save's number, so it depends on no local object when it runs later. Erasing
  // a number that is no longer there does nothing.
  auto drop = [save] {
    TKeptRights& rights = KeptRights();
    std::lock_guard<std::mutex> guard(rights.Lock);
    rights.BySave.erase(save);
  };
  // `drop` is given for both callbacks, so the rows go whichever of them runs. If it can't be
  // registered, the answer is 0 and nothing is kept, because nothing would ever remove the rows.
  if (!Ulayer::WhenSaveEnds(manager, drop, drop)) return 0;
  std::lock_guard<std::mutex> guard(kept.Lock);
  // operator[] is used for its effect: it creates the empty entry, and the lookup above then finds
  // the save on later calls and doesn't register `drop` twice.
  kept.BySave[save];
  return save;
}

}  // namespace

// Returns one layer's rights records, reading the whole rights layer at most once per running save
// as long as rows may be kept. A save that writes a thousand detail layers then costs one select
// per rights layer instead of thousands. Outside a running save, each call reads the database.
std::vector<TRightsRecord> StoredRightsRecords(TQueryManager& queryManager,
                                               const std::string& rightsAlias,
                                               const std::string& layerAlias) {
  // Copies the matching records, so what the caller gets doesn't point into the shared rows and
  // stays valid after the lock is released or the save ends.
  auto ofLayer = [&](const std::vector<TRightsRecord>& all) {
    std::vector<TRightsRecord> records;
    for (const TRightsRecord& record : all)
      if (Text::SameText(record.Layer, layerAlias)) records.push_back(record);
    return records;
  };
  const uint64_t save = SaveKeepingRights(queryManager);
  TKeptRights& kept = KeptRights();
  if (save != 0) {
    std::lock_guard<std::mutex> guard(kept.Lock);
    if (auto rows = kept.BySave.find(save); rows != kept.BySave.end())
      if (auto it = rows->second.ByRightsLayer.find(rightsAlias);
          it != rows->second.ByRightsLayer.end())
        return ofLayer(it->second);
  }
  // The database is read with the lock released, so a slow query in one save doesn't hold up the
  // others.
  std::vector<TRightsRecord> all = ReadStoredRightsRecords(queryManager, rightsAlias);
  // The result is taken out of `all` before `all` is moved into the kept rows; the other way
  // round, it would be built from a moved-from vector.
  std::vector<TRightsRecord> records = ofLayer(all);
  if (save != 0) {
    std::lock_guard<std::mutex> guard(kept.Lock);
    // The entry is looked up again because the lock was free during the read: the save may have
    // ended, or ReadRightsEachTimeInSave may have been called. In both cases the rows are returned
    // but not kept.
    auto it = kept.BySave.find(save);
    if (it != kept.BySave.end() && !it->second.ReadEachTime)
      it->second.ByRightsLayer[rightsAlias] = std::move(all);
  }
  return records;
}

// This overload neither uses nor fills the rows kept for the save: each call reads the whole
// rights layer, with the records of all layers.
std::vector<TRightsRecord> StoredRightsRecords(TQueryManager& queryManager,
                                               const std::string& rightsAlias) {
  return ReadStoredRightsRecords(queryManager, rightsAlias);
}

// Has to be called before the layers that depend on the changed rights are checked. Clearing drops
// what was already read, and the flag stops StoredRightsRecords from keeping rows again, so each
// later check in this save selects anew. Both last until the save ends.
void ReadRightsEachTimeInSave(TQueryManager& queryManager) {
  const uint64_t save = SaveKeepingRights(queryManager);
  if (save == 0) return;
  TKeptRights& kept = KeptRights();
  std::lock_guard<std::mutex> guard(kept.Lock);
  TSaveRightsRows& rows = kept.BySave[save];
  rows.ByRightsLayer.clear();
  rows.ReadEachTime = true;
}

// Lists each layer named in either rights layer once, user rights first, in the order met. Records
// with a blank alias protect nothing and are skipped. It reads both rights layers in full, so
// callers fetch the list once and pass it on to ProtectedHeaderLinks.
std::vector<std::string> ProtectedLayerAliases() {
  std::vector<std::string> aliases;
  for (const char* rightsAlias : {kUserRightsAlias, kGroupRightsAlias})
    for (const TRightsRecord& record : ReadRightsRecords(rightsAlias, nullptr)) {
      const std::string alias = Text::Trim(record.Layer);
      if (alias.empty()) continue;
      if (std::none_of(aliases.begin(), aliases.end(),
                       [&](const std::string& a) { return Text::SameText(a, alias); }))
        aliases.push_back(alias);
    }
  return aliases;
}

namespace {

TLayersManager* RunningManager() {
  Ref<TLayersManagerHandle> handle =
      Uglobalvars::ObjectFactory()->GetSingletonAs<TLayersManagerHandle>(kLayersManagerClassName);
  return handle ? handle->Manager() : nullptr;
}

//! A field value as a literal of the condition language: numbers as they are, anything else
//! quoted with its quotes doubled (the value is bound when the condition reaches the database).
std::string ConditionLiteral(const Variant& value) {
  if (value.IsNumeric()) return value.AsString();
  return Text::QuotedStr(value.AsString());
}

//! The condition text "the link fields hold one of the key tuples" (empty tuples list: no row);
//! one field goes as IN lists of at most 1500 values each.
std::string KeyTuplesCondition(const std::vector<std::string>& fields,
                               const std::vector<std::vector<Variant>>& tuples) {
  constexpr size_t kInListLimit = 1500;
  // An empty key list must match no row. An empty "in ()" is not valid SQL, and an empty text
  // would mean no restriction at all.
  if (tuples.empty()) return "1=0";
  std::string text;
  auto orJoin = [&](const std::string& term) { text += (text.empty() ? "" : " or ") + term; };
  if (fields.size() == 1) {
    // 3200 values give three lists of 1500, 1500 and 200, joined by "or".
    for (size_t start = 0; start < tuples.size(); start += kInListLimit) {
      std::string list;
      for (size_t i = start; i < std::min(tuples.size(), start + kInListLimit); ++i)
        list += (list.empty() ? "" : ",") + ConditionLiteral(tuples[i][0]);
      orJoin(fields[0] + " in (" + list + ")");
    }
    return text;
  }
  // Fields {A, B} with tuples {1, 2} and {3, 4} give "(A=1 and B=2) or (A=3 and B=4)". Each tuple
  // must hold a value for each field in the same order; the index isn't checked. There is no
  // splitting here, so the text grows with the number of tuples.
  for (const std::vector<Variant>& tuple : tuples) {
    std::string all;
    for (size_t i = 0; i < fields.size(); ++i)
      all += (all.empty() ? "" : " and ") + fields[i] + "=" + ConditionLiteral(tuple[i]);
    orJoin("(" + all + ")");
  }
  return text;
}

//! The values of `headerFields` of the header rows the current user may see, opened through the
//! running layers manager (so the header's own rights restriction applies), optionally narrowed
//! by a condition text.
std::vector<std::vector<Variant>> VisibleHeaderKeys(const std::string& headerAlias,
                                                    const std::vector<std::string>& headerFields,
                                                    const std::string& narrowing) {
  TLayersManager* manager = RunningManager();
  if (!manager)
    throw EBaseException({}, "Нет менеджера слоев для чтения заголовка \"" + headerAlias + "\"",
                         "HeaderRestriction");
  Ref<TLayer> header(dynamic_cast<TLayer*>(manager->CreateLayer(Variant(headerAlias), 0).get()));
  if (!header)
    throw EBaseException({}, "Не удалось создать слой заголовка \"" + headerAlias + "\"",
                         "HeaderRestriction");
  Ref<IVariables> context(MakeRef<TVariables>());
  // The narrowing goes in as the open's "Condition", so only the header rows asked about are
  // fetched. With an empty text every visible row is read.
  if (!narrowing.empty()) context->SetValue("Condition", Variant(narrowing));
  header->Open(Ref<IInterface>(context));
  Ref<TStaticSet> data = header->GetData();
  std::vector<TField*> columns;
  for (const std::string& name : headerFields) {
    TField* field = data ? data->FindField(name) : nullptr;
    // A missing field raises. Leaving it out would shorten the keys and compare them on fewer
    // fields than the link has.
    if (!field)
      throw EBaseException({}, "В слое заголовка \"" + headerAlias + "\" нет поля \"" + name + "\"",
                           "HeaderRestriction");
    columns.push_back(field);
  }
  std::vector<std::vector<Variant>> keys;
  for (data->First(); !data->Eof(); data->Next()) {
    std::vector<Variant> tuple;
    // The field pointers are found once and stay on the data set; Value() reads the row the cursor
    // stands on, so each pass of the loop gets that row's key in the order of headerFields.
    for (TField* column : columns) tuple.push_back(column->Value());
    keys.push_back(std::move(tuple));
  }
  return keys;
}

}  // namespace

std::vector<std::vector<Variant>> VisibleHeaderKeysAmong(
    const std::string& headerAlias, const std::vector<std::string>& headerFields,
    const std::vector<std::vector<Variant>>& keys) {
  // The names are pasted into the condition text, where only values are quoted, so each must be a
  // plain identifier before KeyTuplesCondition uses it.
  for (const std::string& field : headerFields)
    if (!PlainName(field))
      throw EBaseException({}, "Недопустимое имя поля заголовка \"" + field + "\"",
                           "HeaderRestriction");
  return VisibleHeaderKeys(headerAlias, headerFields, KeyTuplesCondition(headerFields, keys));
}

// Builds the texts for viewing and for editing, in that order. A save must satisfy both, and since
// the callers stop at the first failure, a row that fails both is refused by the view right.
std::vector<TSaveRight> SaveRights(const std::vector<TRightsRecord>& users,
                                   const std::vector<TRightsRecord>& groups,
                                   const std::string& login, const std::string& alias,
                                   const Ref<ILayerDescription>& description) {
  std::vector<TSaveRight> rights;
  for (const char* kind : {kViewRight, kEditRight})
    rights.push_back({kind, RestrictionTexts(ClassifyUserRights(users, groups, login, kind, alias,
                                                                description))});
  return rights;
}

// A record without an ID, such as a new one that hasn't been given any, is reported without the "
// ID=" part.
std::string SaveRefusal(const std::string& alias, const std::string& recordId,
                        const std::string& login, const std::string& right) {
  return "Сохранение слоя \"" + alias + "\" запрещено: запись" +
         (recordId.empty() ? std::string() : " ID=" + recordId) + " недоступна пользователю " +
         login + " по праву \"" + right + "\"";
}

// Answers which of `ids` the database does not return when the restriction texts are applied to
// the stored rows. A row deleted in the meantime isn't returned either, so it counts as failing.
// Each failing ID is reported once, in the order of `ids`. With no texts the call only locks; with
// no texts and no lock it does nothing. It runs on the save's query manager and therefore sees
// that save's own writes.
std::vector<std::string> StoredRowsFailing(TLayer& layer, const std::vector<std::string>& texts,
                                           const std::vector<Variant>& ids, bool lock) {
  constexpr size_t kInListLimit = 1500;
  std::vector<std::string> failing;
  if (ids.empty() || (texts.empty() && !lock)) return failing;
  Ref<TQueryManager> queryManager = Ulayersavepipeline::WriteQueryManager(layer);
  Ref<ILayerDescription> description = layer.GetDescription();
  if (!queryManager || !description)
    throw EBaseException({}, "Слой не связан с базой данных", "StoredRowsFailing");
  const std::string table = Ulayerdataaccess::LayerTableName(description);
  Ref<IAdvancedConditionConstructor> constructor = Ulayerhelpers::ConditionConstructor();
  // 3200 IDs go in three batches of 1500, 1500 and 200. Parameters and names start afresh in each,
  // from pId1.
  for (size_t start = 0; start < ids.size(); start += kInListLimit) {
    const size_t end = std::min(ids.size(), start + kInListLimit);
    TSqlParams params;
    std::string list;
    // Starts as all IDs of the batch, and the rows that pass are erased from it. For ids {7, 8, 7}
    // with only 8 passing, {7, 8} shrinks to {7}; the last loop then reports 7 once and erases it,
    // so its second occurrence is skipped.
    std::set<std::string> asked;
    for (size_t i = start; i < end; ++i) {
      const std::string name = "pId" + std::to_string(i - start + 1);
      params.SetParam(name, ids[i]);
      list += (list.empty() ? "@" : ",@") + name;
      asked.insert(ids[i].AsString());
    }
    // The lock is a select of its own over the bare table, because Firebird doesn't accept "with
    // lock" together with "distinct" or joins. It comes before the filter query, so no other
    // connection can change a row between the test and the end of the save.
    if (lock)
      queryManager->OpenQuery("select ID from " + table + " where ID in (" + list + ") with lock",
                              params);
    if (texts.empty()) continue;
    Ref<IDocCondition> condition;
    for (const std::string& text : texts) {
      Ref<IDocCondition> term = constructor->ParseCondition(text);
      condition = condition ? constructor->CreateCondition(
                                  14, {Ref<IInterface>(condition), Ref<IInterface>(term)})
                            : term;
    }
    TSQLCondition joins;
    // A filter may name fields through a reference, such as "A.B". The joins for them are built
    // from the parsed condition, so that the where clause can reach those tables.
    TJoinQueryManager joinBuilder(Ulayerjoins::MakeLayerJoinResolver(layer.GetLayersManager()));
    joinBuilder.BuildJoins(description, condition, joins);
    Ulayerdata::BindConditionToLayer(description, condition);
    const TSQLCondition filter = condition->GetSQL(skInterBase);
    // Three groups of parameters share one TSqlParams: pId for the IDs, pJ for the joins and pF
    // for the filter. The different prefixes keep their names from colliding. The parentheses
    // around the filter keep an "or" inside it from escaping the ID list.
    const std::string sql = "select distinct ld.ID from " + table + " ld " +
                            Ulayerdataaccess::NameMarkers(joins, "pJ", params) +
                            " where ld.ID in (" + list + ") and (" +
                            Ulayerdataaccess::NameMarkers(filter, "pF", params) + ")";
    Ref<TStaticSet> passing = queryManager->OpenQuery(sql, params);
    for (passing->First(); !passing->Eof(); passing->Next())
      asked.erase(passing->Fields(0)->AsString());
    for (size_t i = start; i < end; ++i)
      if (asked.count(ids[i].AsString())) {
        failing.push_back(ids[i].AsString());
        asked.erase(ids[i].AsString());
      }
  }
  return failing;
}

// Finds the protected layers that hold this layer as a detail, and by which fields. A header with
// several detail fields of this layer gives one link for each. Pairs run from the detail's field
// to the header's, and a link left without pairs is dropped.
std::vector<THeaderLink> ProtectedHeaderLinks(const Ref<ILayerDescription>& detail,
                                              const std::vector<std::string>& protectedAliases) {
  std::vector<THeaderLink> links;
  if (!detail) return links;
  const std::string alias = detail->Alias();
  for (const std::string& headerAlias : protectedAliases) {
    // A layer that is a detail of itself is not treated as its own header.
    if (Text::SameText(headerAlias, alias)) continue;
    Ref<ILayerDescription> header = RunningDescription(headerAlias);
    if (!header) continue;
    std::vector<std::pair<std::string, std::string>> detailFields;  // name, link text
    Ulayerfieldsdescription::ForEachFieldRecord(
        header->GetFieldsDescription(), [&](ILayerFieldsDescription& f) {
          if (f.FieldType() == 14 && Text::SameText(Text::Trim(f.ClsName()), alias))
            detailFields.emplace_back(f.FieldName(), Text::Trim(f.LinkedName()));
          return true;
        });
    for (const auto& [fieldName, linkText] : detailFields) {
      THeaderLink link;
      link.HeaderAlias = header->Alias();
      // The links as the joins of a header's select read them: over a reference of the detail
      // (its "ID" pair first) or over the pairs of the link text; a constant ties to no row.
      for (const TJoinLink& joined : Ulayerjoins::DetailLinksOf(header, fieldName, detail)) {
        if (joined.Value) continue;
        // ReferenceField is set only from the first pair, and only when the link text has no "="
        // and the header side is "ID". A pair (A, ID) from such a text gives ReferenceField "A"; a
        // text like "A=B" leaves it empty, and HeaderRestriction then compares keys. The test must
        // precede the emplace_back, since it relies on Pairs still being empty.
        if (link.Pairs.empty() && linkText.find('=') == std::string::npos &&
            Text::SameText(joined.HostField, "ID"))
          link.ReferenceField = joined.JoinedField;
        link.Pairs.emplace_back(joined.JoinedField, joined.HostField);
      }
      if (!link.Pairs.empty()) links.push_back(std::move(link));
    }
  }
  return links;
}

// Builds the condition a detail row must meet because of one protected header; nil means the
// header sets no limit. With a reference, the header's filters are rewritten to run through it
// inside the detail's own query. Otherwise the header is opened and the keys of its visible rows
// are listed. That second way uses the current user's rights, so `login` must be the current
// user's.
Ref<IDocCondition> HeaderRestriction(const THeaderLink& link, const std::string& login) {
  Ref<IAdvancedConditionConstructor> constructor = Ulayerhelpers::ConditionConstructor();
  // Describes a row tied to no header, with every link field null: for fields A and B it is "A is
  // null and B is null". It's combined with the visible part at the end, so that such rows aren't
  // judged by a header they don't have.
  std::string unlinked;
  for (const auto& [detailField, headerField] : link.Pairs) {
    if (!PlainName(detailField))
      throw EBaseException({}, "Недопустимое имя поля связи \"" + detailField + "\"",
                           "HeaderRestriction");
    unlinked += (unlinked.empty() ? "" : " and ") + detailField + " is null";
  }
  Ref<IDocCondition> visible;
  if (!link.ReferenceField.empty()) {
    // The header's own restriction over its fields, reached through the reference's join.
    Ref<ILayerDescription> header = RunningDescription(link.HeaderAlias);
    const std::vector<std::string> texts =
        RestrictionTexts(ClassifyUserRights(LayerRightsRecords(kUserRightsAlias, link.HeaderAlias),
                                            LayerRightsRecords(kGroupRightsAlias, link.HeaderAlias),
                                            login, kViewRight, link.HeaderAlias, header));
    if (texts.empty()) return nullptr;  // every header row is visible
    for (const std::string& text : texts) {
      Ref<IDocCondition> term = constructor->ParseCondition(text);
      Uconditions::WalkOperands(term, [&](const Ref<IConditionOperand>& op) {
        // With ReferenceField "A", the header's filter "B=5" becomes "A.B=5" over the detail. Only
        // field operands are renamed; constants stay as they are, and so "1=0" of a fully denied
        // header passes through unchanged.
        if (op->Get_Kind() == okField)
          op->Set_FieldName(link.ReferenceField + "." + op->Get_FieldName());
      });
      visible = visible ? constructor->CreateCondition(
                              14, {Ref<IInterface>(visible), Ref<IInterface>(term)})
                        : term;
    }
  } else {
    std::vector<std::string> detailFields, headerFields;
    for (const auto& [detailField, headerField] : link.Pairs) {
      detailFields.push_back(detailField);
      headerFields.push_back(headerField);
    }
    visible = constructor->ParseCondition(
        KeyTuplesCondition(detailFields, VisibleHeaderKeys(link.HeaderAlias, headerFields, "")));
  }
  Ref<IDocCondition> free = constructor->ParseCondition(unlinked);
  if (!visible) return free;
  return constructor->CreateCondition(13, {Ref<IInterface>(free), Ref<IInterface>(visible)});
}

// Parses a rights filter and raises when it can't be used, naming the layer, the rights record and
// the rights layer, so that an administrator can find the record. Without a description, the
// syntax and the form of the names are still checked, but not whether the fields exist.
Ref<IDocCondition> ParseRightsFilter(const std::string& filter, const std::string& layerAlias,
                                     const std::string& recordId, const std::string& rightsAlias,
                                     const Ref<ILayerDescription>& description) {
  // Builds the exception without throwing it; each caller writes `throw fail(...)`.
  auto fail = [&](const std::string& what) {
    return EBaseException({},
                          "Право на слой \"" + layerAlias + "\" (запись" +
                              (recordId.empty() ? std::string() : " ID=" + recordId) +
                              " слоя прав \"" + rightsAlias + "\"): " + what,
                          "GenerateRestrictionsByRights");
  };
  Ref<IDocCondition> condition;
  try {
    condition = Ulayerhelpers::ConditionConstructor()->ParseCondition(filter);
  } catch (const std::exception& e) {
    throw fail(std::string("фильтр не разобран: ") + e.what());
  }
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  std::string bad;
  Uconditions::WalkOperands(condition, [&](const Ref<IConditionOperand>& op) {
    // Only the first problem is kept; once `bad` is filled, the remaining operands are passed
    // over.
    if (!bad.empty() || op->Get_Kind() != okField) return;
    const std::string name = op->Get_FieldName();
    if (!PlainName(name)) {
      bad = "в фильтре недопустимое имя \"" + name + "\"";
      return;
    }
    // Only the part before the first "." is looked up, "A" for "A.B", because the rest names a
    // field of the layer the reference leads to.
    const std::string head = name.substr(0, name.find('.'));
    if (fields && !fields->Find(head)) bad = "в фильтре поле \"" + head + "\", которого нет в слое";
  });
  if (!bad.empty()) throw fail(bad);
  return condition;
}

void GenerateRestrictionsByRights(const Ref<IParamValues>& params, const std::string& layerAlias,
                                  const std::string& userLogin, const std::string& rightKind) {
  GenerateRestrictionsByRights(params, layerAlias, userLogin, rightKind,
                               RunningDescription(layerAlias));
}

// The restriction for a layer that is joined into another layer's query; nil means its rows may be
// joined freely. Like an opened layer, it is limited by the view right of the current user, and
// the login is asked for only when the layer has rights records.
Ref<IDocCondition> JoinRestriction(const Ref<ILayerDescription>& joined) {
  if (!joined || Uprojectutils::IsWorkplaceServer()) return nullptr;
  const std::string alias = joined->Alias();
  const std::vector<TRightsRecord> users = LayerRightsRecords(kUserRightsAlias, alias);
  const std::vector<TRightsRecord> groups = LayerRightsRecords(kGroupRightsAlias, alias);
  if (users.empty() && groups.empty()) return nullptr;
  const std::vector<std::string> texts = RestrictionTexts(ClassifyUserRights(
      users, groups, CurrentLogin({}, "JoinRestriction"), kViewRight, alias, joined));
  Ref<IAdvancedConditionConstructor> constructor = Ulayerhelpers::ConditionConstructor();
  Ref<IDocCondition> restriction;
  for (const std::string& text : texts) {
    Ref<IDocCondition> term = constructor->ParseCondition(text);
    restriction = restriction ? constructor->CreateCondition(
                                    14, {Ref<IInterface>(restriction), Ref<IInterface>(term)})
                              : term;
  }
  if (!restriction) return nullptr;
  // One field with a dot, like "A.B=5", replaces the whole restriction by "1=0". The joined layer
  // then gives no rows at all, rather than rows chosen without that filter.
  bool dotted = false;
  Uconditions::WalkOperands(restriction, [&](const Ref<IConditionOperand>& op) {
    if (op->Get_Kind() == okField && op->Get_FieldName().find('.') != std::string::npos)
      dotted = true;
  });
  return dotted ? constructor->ParseCondition("1=0") : restriction;
}

std::string CurrentLogin(const std::string& sender, const std::string& method) {
  std::string login;
  UsersService(sender, method)->GetCurrentUserLogin(login);
  return login;
}

// Evaluates the condition on a record in memory, without the database. The expression is built
// anew on each call, so checking N records against M texts builds N times M of them.
bool FilterHolds(const Ref<IDocCondition>& condition, const TRelation& relation,
                 TRecordBuffer record) {
  TDataSetExpression expression(relation, condition->GetFilterText());
  return expression.Matches(record);
}

}  // namespace Ulayerrights

// ---- Controllers ----------------------------------------------------------------------------

void TGenerateRightParams::Perform(const Ref<IParamValues>& params) {
  if (Uprojectutils::IsWorkplaceServer()) return;
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметры", "АлиасСлоя"});
  const std::string alias = params->Get_Value("АлиасСлоя").AsString();
  // Called only so that a missing users service raises; this happens before the target or the kind
  // of right is looked at.
  Ulayerrights::UsersService(ClassName(), "Perform");
  const Variant target = params->Get_Value("Параметры");
  Ref<IParamValues> into;
  if (target.IsInterface()) {
    // IVariables is tried first and wrapped, so AddConditionText can treat variables and parameter
    // values alike. A target that is neither ends the call without a condition.
    if (Ref<IVariables> vars = Supports<IVariables>(target.AsInterface()))
      into = Ref<IParamValues>(MakeRef<TVariablesObject>(vars));
    else
      into = Supports<IParamValues>(target.AsInterface());
  }
  if (!into) return;
  std::string kind;
  if (params->Exists("ТипПрав")) {
    const Variant value = params->Get_Value("ТипПрав");
    if (!value.IsClear()) kind = Text::Trim(value.AsString());
  }
  if (kind.empty()) kind = Ulayerrights::kViewRight;
  // The comparison is exact, after trimming. For any other kind, "Прикрепление" for instance, the
  // call ends and no condition is added.
  if (kind != "Просмотр" && kind != "Изменение" && kind != "Использование") return;
  Ulayerrights::GenerateRestrictionsByRights(
      into, alias, Ulayerrights::CurrentLogin(ClassName(), "Perform"), kind);
}

// Puts into "Результат" the condition for the layer being opened. A layer with rights records of
// its own is limited by them alone; any other is limited by its protected headers, whose
// conditions are combined. "Результат" is left unset when nothing limits the rows.
void TGetConditionsByRights::Perform(const Ref<IParamValues>& params) {
  if (Uprojectutils::IsWorkplaceServer()) return;
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ОписаниеОграничений"});
  Ref<IConditionEvent> event =
      Supports<IConditionEvent>(params->Get_Value("ОписаниеОграничений").AsInterface());
  if (!event) throw EInvalidCast();
  Ref<ILayer> layer = Supports<ILayer>(event->Get_Sender());
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  if (!description) return;
  // A layer without rights records is not protected by itself: its rows are limited only by
  // the protected headers it is a detail of, and without such a header its open asks nobody's
  // login.
  // One read of the rights layers tells both whether the layer is protected and which headers are.
  const std::vector<std::string> protectedAliases = Ulayerrights::ProtectedLayerAliases();
  if (std::none_of(protectedAliases.begin(), protectedAliases.end(),
                   [&](const std::string& a) { return Text::SameText(a, description->Alias()); })) {
    const std::vector<Ulayerrights::THeaderLink> links =
        Ulayerrights::ProtectedHeaderLinks(description, protectedAliases);
    if (links.empty()) return;
    const std::string login = Ulayerrights::CurrentLogin(ClassName(), "Perform");
    Ref<IAdvancedConditionConstructor> constructor = Ulayerhelpers::ConditionConstructor();
    Ref<IDocCondition> all;
    for (const Ulayerrights::THeaderLink& link : links) {
      Ref<IDocCondition> term = Ulayerrights::HeaderRestriction(link, login);
      // Nil means that every row of this header is visible, so the link adds nothing. If this
      // holds for all links, no result is set.
      if (!term) continue;
      all = all ? constructor->CreateCondition(14, {Ref<IInterface>(all), Ref<IInterface>(term)})
                : term;
    }
    if (all) params->Set_Value("Результат", Variant(all));
    return;
  }
  const std::string login = Ulayerrights::CurrentLogin(ClassName(), "Perform");
  // A fresh parameter set, so that "Condition" afterwards holds only what the rights produced, and
  // its absence means there is no restriction.
  Ref<IParamValues> conditions = TParamValues::Create({});
  Ulayerrights::GenerateRestrictionsByRights(conditions, description->Alias(), login,
                                             Ulayerrights::kViewRight, description);
  if (!conditions->Exists("Condition")) return;
  const Variant condition = conditions->Get_Value("Condition");
  if (condition.IsClear()) return;
  params->Set_Value("Результат", condition);
}

// Filters the rows already loaded into the layer and doesn't query the database. Only a condition
// object is taken: a "Condition" given as text, or one whose text is blank, leaves the data as it
// was.
void TSetLayerFilterByCondition::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ПараметрыОграничений"});
  Ref<ILayer> layer = Supports<ILayer>(params->Get_Value("Слой").AsInterface());
  if (!layer) throw EInvalidCast();
  Ref<IVariables> vars =
      Supports<IVariables>(params->Get_Value("ПараметрыОграничений").AsInterface());
  if (!vars || !vars->Exists("Condition")) return;
  const Variant value = vars->GetValue("Condition");
  if (!value.IsInterface()) return;
  Ref<IDocCondition> condition = Supports<IDocCondition>(value.AsInterface());
  if (!condition) return;
  const std::string text = condition->Get_Text();
  if (Text::Trim(text).empty()) return;
  Ref<TStaticSet> data = layer->GetData();
  if (!data) return;
  data->SetFilter(text);
  data->SetFiltered(true);
}

// Copies a panel's context into "Контекст". A blank prefix or a missing panel returns without
// setting it, while an exception inside the block gives an empty context. Missing required
// parameters still raise, because they are checked before the block.
void TGetCustomConditionFromSPLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Префикс", "SPLayer"});
  const Variant prefixValue = params->Get_Value("Префикс");
  try {
    const std::string prefix = prefixValue.IsClear() ? std::string() : prefixValue.AsString();
    if (Text::Trim(prefix).empty()) return;
    const Variant panelValue = params->Get_Value("SPLayer");
    if (!panelValue.IsInterface() || !panelValue.AsInterface()) return;
    Ref<ISPLayerContext> panel = Supports<ISPLayerContext>(panelValue.AsInterface());
    if (!panel) return;
    Ref<IVariables> context = panel->GetContext(prefix);
    bool rename = false;
    if (params->Exists("Переименовать")) {
      const Variant value = params->Get_Value("Переименовать");
      rename = !value.IsClear() && value.AsBoolean();
    }
    if (rename && context) {
      // The names are changed in a new object, so the panel's own context keeps its names. With
      // the prefix "P", "P.A" becomes "$Layer.A" and "B" is copied as it is.
      Ref<IVariables> renamed(MakeRef<TVariables>());
      for (int i = context->Count() - 1; i >= 0; --i) {
        const std::string name = context->GetName(i);
        if (name.compare(0, prefix.size(), prefix) == 0)
          renamed->SetValue("$Layer" + name.substr(prefix.size()), context->GetValueByIndex(i));
        else
          renamed->SetValue(name, context->GetValueByIndex(i));
      }
      context = renamed;
    }
    params->Set_Value("Контекст", Variant(context));
  } catch (const std::exception&) {
    params->Set_Value("Контекст", Variant(Ref<IVariables>(MakeRef<TVariables>())));
  }
}

// Checks a layer's changes before they are written, in two passes: first the changed records in
// memory, as read and as they will be written, then the same rows as the database holds them now.
// A layer without rights records goes to CheckHeadersOnSave instead. Any failure raises, which
// refuses the save.
void TCheckRightsOnSave::Perform(const Ref<IParamValues>& params) {
  if (Uprojectutils::IsWorkplaceServer()) return;
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = Supports<ILayer>(params->Get_Value("Слой").AsInterface());
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!description || !data || data->ChangeCount() == 0) return;
  const std::string alias = description->Alias();
  // The rights as committed now, read in the save's unit of work: a right another connection
  // revoked holds from this save on.
  Ref<TLayer> working(dynamic_cast<TLayer*>(layer.get()));
  Ref<TQueryManager> queryManager =
      working ? Ulayersavepipeline::WriteQueryManager(*working) : nullptr;
  // Without a query manager, the records come through the entity manager and are not those of the
  // save's unit of work.
  const std::vector<Ulayerrights::TRightsRecord> users =
      queryManager
          ? Ulayerrights::StoredRightsRecords(*queryManager, Ulayerrights::kUserRightsAlias, alias)
          : Ulayerrights::LayerRightsRecords(Ulayerrights::kUserRightsAlias, alias);
  const std::vector<Ulayerrights::TRightsRecord> groups =
      queryManager
          ? Ulayerrights::StoredRightsRecords(*queryManager, Ulayerrights::kGroupRightsAlias, alias)
          : Ulayerrights::LayerRightsRecords(Ulayerrights::kGroupRightsAlias, alias);
  if (users.empty() && groups.empty()) {
    CheckHeadersOnSave(*data, description);
    return;
  }
  const std::string login = Ulayerrights::CurrentLogin(ClassName(), "Perform");
  const std::vector<Ulayerrights::TSaveRight> rights =
      Ulayerrights::SaveRights(users, groups, login, alias, description);
  const TSector* idColumn = data->Relation().FindSector("ID");
  // A record has to meet every text of both rights. It raises on the first one that fails, so the
  // message names a single record and right.
  auto check = [&](TRecordBuffer record) {
    for (const Ulayerrights::TSaveRight& right : rights)
      for (const std::string& text : right.Texts)
        if (!Ulayerrights::FilterHolds(Uconditions::ParseCondition(text), data->Relation(),
                                       record)) {
          std::string id;
          if (idColumn) {
            const Variant value = idColumn->GetBufVariant(record);
            if (!value.IsClear()) id = value.AsString();
          }
          throw EBaseException(ClassName(), Ulayerrights::SaveRefusal(alias, id, login, right.Kind),
                               "Perform");
        }
  };
  std::vector<Variant> stored;
  for (int i = 0; i < data->ChangeCount(); ++i) {
    TRecordBuffer record = data->ChangeRecord(i);
    if (!record) continue;
    // Both images are checked, so a user can neither take over a row he wasn't allowed to touch
    // nor move his own row out of what he may see. With the filter "A=1", changing A from 1 to 2
    // fails on the new image, and from 2 to 1 on the old one.
    TRecordBuffer old = data->OldImageOf(record);
    if (old) check(old);
    // A deleted record is checked as it was read; any other as it will be written.
    if (data->ChangeKind(i) != 8) check(record);
    if (idColumn && data->ChangeKind(i) != 2) {
      // The ID comes from the image as read when there is one, because that's the ID the database
      // still holds the row under, even if the change altered it.
      const Variant id = idColumn->GetBufVariant(old ? old : record);
      if (!id.IsClear()) stored.push_back(id);
    }
  }
  // Another connection may have changed a row since it was read: the rows as stored now must
  // still be ones the user may see and change, and stay locked until the save ends.
  if (!working || stored.empty()) return;
  for (const Ulayerrights::TSaveRight& right : rights) {
    const std::vector<std::string> failing =
        Ulayerrights::StoredRowsFailing(*working, right.Texts, stored, true);
    if (!failing.empty())
      throw EBaseException(ClassName(),
                           Ulayerrights::SaveRefusal(alias, failing.front(), login, right.Kind) +
                               " (запись в базе данных изменена после чтения)",
                           "Perform");
  }
}

// Lets only a database administrator save the layers of users, groups and rights. There is no
// workplace-server exit here, unlike in the other save checks. It must run before the layers
// written later in the same save are checked, since its last step makes those checks read the
// rights anew.
void TCheckRightsLayersSave::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = Supports<ILayer>(params->Get_Value("Слой").AsInterface());
  Ref<TLayer> working(dynamic_cast<TLayer*>(layer.get()));
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!working || !description || !data || data->ChangeCount() == 0) return;
  if (!Ulayerrights::IsRightsLayerAlias(description->Alias())) return;
  Ref<TQueryManager> queryManager = Ulayersavepipeline::WriteQueryManager(*working);
  if (!queryManager) throw EBaseException(ClassName(), "Слой не связан с базой данных", "Perform");
  if (!Udatabase::IsAdministrator(*queryManager))
    throw EBaseException(ClassName(), Ulayerrights::RightsLayerRefusal(description->Alias()),
                         "Perform");
  // The rights change within this save: the checks of the layers written after read them anew.
  Ulayerrights::ReadRightsEachTimeInSave(*queryManager);
}

// Repeats the check after the layer's changes are written. The database now evaluates the filters
// over the written rows, so values it set itself during the write, by a trigger for example, count
// as well. It runs in the save's unit of work, where a raised exception can still undo the writes.
void TCheckRightsBeforeCommit::Perform(const Ref<IParamValues>& params) {
  if (Uprojectutils::IsWorkplaceServer()) return;
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = Supports<ILayer>(params->Get_Value("Слой").AsInterface());
  Ref<TLayer> working(dynamic_cast<TLayer*>(layer.get()));
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!working || !description || !data || data->ChangeCount() == 0) return;
  const std::string alias = description->Alias();
  Ref<TQueryManager> queryManager = Ulayersavepipeline::WriteQueryManager(*working);
  if (!queryManager) return;
  const std::vector<Ulayerrights::TRightsRecord> users =
      Ulayerrights::StoredRightsRecords(*queryManager, Ulayerrights::kUserRightsAlias, alias);
  const std::vector<Ulayerrights::TRightsRecord> groups =
      Ulayerrights::StoredRightsRecords(*queryManager, Ulayerrights::kGroupRightsAlias, alias);
  if (users.empty() && groups.empty()) return;
  const TSector* idColumn = data->Relation().FindSector("ID");
  if (!idColumn) return;
  std::vector<Variant> written;
  for (int i = 0; i < data->ChangeCount(); ++i) {
    TRecordBuffer record = data->ChangeRecord(i);
    // A deleted row is no longer in the table, so StoredRowsFailing would report it as failing.
    if (!record || data->ChangeKind(i) == 8) continue;
    const Variant id = idColumn->GetBufVariant(record);
    if (!id.IsClear()) written.push_back(id);
  }
  if (written.empty()) return;
  const std::string login = Ulayerrights::CurrentLogin(ClassName(), "Perform");
  for (const Ulayerrights::TSaveRight& right :
       Ulayerrights::SaveRights(users, groups, login, alias, description)) {
    const std::vector<std::string> failing =
        Ulayerrights::StoredRowsFailing(*working, right.Texts, written, false);
    if (!failing.empty())
      throw EBaseException(
          ClassName(),
          Ulayerrights::SaveRefusal(alias, failing.front(), login, right.Kind) + " (после записи)",
          "Perform");
  }
}

// For a layer without rights of its own, each changed record must belong to header rows the
// current user may see. The keys of both images are collected for each link, the header is opened
// for just those keys, and any key that doesn't come back refuses the save.
void TCheckRightsOnSave::CheckHeadersOnSave(TStaticSet& data,
                                            const Ref<ILayerDescription>& description) {
  const std::vector<Ulayerrights::THeaderLink> links =
      Ulayerrights::ProtectedHeaderLinks(description, Ulayerrights::ProtectedLayerAliases());
  if (links.empty()) return;
  const std::string login = Ulayerrights::CurrentLogin(ClassName(), "Perform");
  const TSector* idColumn = data.Relation().FindSector("ID");
  for (const Ulayerrights::THeaderLink& link : links) {
    std::vector<const TSector*> columns;
    std::vector<std::string> headerFields;
    for (const auto& [detailField, headerField] : link.Pairs) {
      const TSector* column = data.Relation().FindSector(detailField);
      // A link field missing from the data raises, because the header a record belongs to couldn't
      // be determined.
      if (!column)
        throw EBaseException(ClassName(),
                             "В слое \"" + description->Alias() + "\" нет поля связи \"" +
                                 detailField + "\" с заголовком \"" + link.HeaderAlias + "\"",
                             "Perform");
      columns.push_back(column);
      headerFields.push_back(headerField);
    }
    // The header rows the changed records hang under, as read and as written.
    struct TLinked {
      std::vector<Variant> Key;
      std::string RecordId;
    };
    std::vector<TLinked> linked;
    auto collect = [&](TRecordBuffer record) {
      TLinked item;
      bool any = false;
      for (const TSector* column : columns) {
        item.Key.push_back(column->GetBufVariant(record));
        // One filled link field is enough to put the record under a header; only a record with all
        // of them null is passed over.
        any = any || !item.Key.back().IsClear();
      }
      if (!any) return;  // under no header row
      if (idColumn) {
        const Variant id = idColumn->GetBufVariant(record);
        if (!id.IsClear()) item.RecordId = id.AsString();
      }
      linked.push_back(std::move(item));
    };
    for (int i = 0; i < data.ChangeCount(); ++i) {
      TRecordBuffer record = data.ChangeRecord(i);
      if (!record) continue;
      // A detail moved from header 10 to header 11 adds both keys, so the user must be able to see
      // both headers. A deleted record adds only the key it was read with.
      if (TRecordBuffer old = data.OldImageOf(record)) collect(old);
      if (data.ChangeKind(i) != 8) collect(record);
    }
    // Without linked records the header isn't opened. Here this also avoids asking for an empty
    // key list.
    if (linked.empty()) continue;
    std::vector<std::vector<Variant>> wanted;
    for (const TLinked& item : linked) wanted.push_back(item.Key);
    // Turns a key into one text for the set. Each value ends with '\0', so {"1", "23"} and {"12",
    // "3"} stay different, and null is written as "\x01" to differ from an empty string. Keys
    // match only if both layers give the same text for a value.
    auto keyText = [](const std::vector<Variant>& key) {
      std::string text;
      for (const Variant& v : key)
        text += (v.IsClear() ? std::string("\x01") : v.AsString()) + '\0';
      return text;
    };
    std::set<std::string> visible;
    for (const std::vector<Variant>& key :
         Ulayerrights::VisibleHeaderKeysAmong(link.HeaderAlias, headerFields, wanted))
      visible.insert(keyText(key));
    for (const TLinked& item : linked)
      if (!visible.count(keyText(item.Key)))
        throw EBaseException(ClassName(),
                             "Сохранение слоя \"" + description->Alias() + "\" запрещено: запись" +
                                 (item.RecordId.empty() ? std::string() : " ID=" + item.RecordId) +
                                 " относится к записи слоя \"" + link.HeaderAlias +
                                 "\", недоступной пользователю " + login + " по праву \"" +
                                 Ulayerrights::kViewRight + "\"",
                             "Perform");
  }
}
