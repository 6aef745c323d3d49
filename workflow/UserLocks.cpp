/*
 * Locks records for a user, by a status and an owner login kept in the record itself, and shows
 * and enforces those locks in the grid. A command runs from the grid's menu or keys through
 * ApplyToSelection to ApplyUserLockStatusAs, where Decide applies the rules and the result goes
 * either straight to the database or, for a new or memory-only record, into the data set. Status 1
 * covers the record alone, status 2 also what lies below it, so reading a status means walking up
 * the header layers. The controllers at the end answer permission checks and connect the pictures
 * to views.
 */
#include "workflow/UserLocks.h"

#include <random>

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "controllers/ObjectPath.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/RecordAdapter.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/controls/SidePictures.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/sql/DatabaseError.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SqlScript.h"
#include "workflow/UserAndGroupsManager.h"

namespace Uuserlocks {

namespace {

//! A header chain longer than this is a cycle of headers answering each other.
constexpr int kMaxHeaderDepth = 64;
//! Firebird's lock conflict: another unit of work holds the row (it ends, then the row is free).
constexpr int64_t kDeadlockCode = 335544336;
// Counts all tries, the first included: a conflict on the fifth is passed on to the caller.
constexpr int kLockAttempts = 5;

// Kept as a function's static so that it exists before its first use, whatever the start-up order
// of other globals. While it is empty, every lock is written in memory.
TLayerQueryManagerSource& QueryManagerSource() {
  static TLayerQueryManagerSource source;
  return source;
}

// `name` is the parameter to read, so one check serves both the layer and its detail; a missing
// value and one that is no layer give the same error.
Ref<ILayer> RequiredLayer(const std::string& controller, const Ref<IParamValues>& params,
                          const char* name = "Слой") {
  Ref<ILayer> layer = params->Get_AsItf<ILayer>(name);
  if (!layer)
    throw EBaseException(controller, std::string("Параметр ") + name + " не является слоем",
                         "Perform");
  return layer;
}

//! The LockStatus of the current record (0 for null, a missing field, a closed or empty set).
int OwnStatus(const Ref<ILayer>& layer) {
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data || !data->Active() || data->IsEmpty()) return 0;
  TField* field = data->FindField(kStatusField);
  if (!field || field->IsNull()) return 0;
  return field->AsInteger();
}

// A closed or empty set, a missing field and a null count as yes: none of them, nor a 1, can
// itself be the reason for a combined status of 2. LockImageOf uses the answer to choose between
// its two hints.
bool OwnStatusIsNullOrOne(const Ref<ILayer>& layer) {
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  TField* field =
      data && data->Active() && !data->IsEmpty() ? data->FindField(kStatusField) : nullptr;
  return !field || field->IsNull() || field->AsInteger() == 1;
}

std::string OwnInfo(const Ref<ILayer>& layer) {
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  return data && data->Active() && !data->IsEmpty() ? data->FieldText(kInfoField) : std::string();
}

//! The current user's login from the service.
std::string CurrentLogin(const std::string& controller) {
  Ref<IUserAndGroupsManager> users =
      Uglobalvars::ObjectFactory()->GetSingletonAs<IUserAndGroupsManager>(
          Uusers::kUserAndGroupsManagerName);
  if (!users)
    throw EBaseException(controller,
                         "Менеджер пользователей и групп не зарегистрирован в фабрике как сервис",
                         "Perform");
  std::string login;
  users->GetCurrentUserLogin(login);
  return login;
}

// A lock without a recorded owner matches no ordinary login, so it is left to the administrator's
// login to lift or change it.
bool MayOverride(const std::string& login, const std::string& owner) {
  return Text::SameText(login, owner) || Text::SameText(login, kAdministratorLogin);
}

// An empty `login` clears the owner, which is how a lifted lock is stored. The owner field is
// optional, while the status field must exist because FieldByName is used for it.
void WriteLock(TStaticSet& data, int status, const std::string& login) {
  // A record already being edited or inserted keeps that state, so the lock is posted together
  // with the values entered so far.
  if (data.State() != dsEdit && data.State() != dsInsert) data.Edit();
  try {
    data.FieldByName(kStatusField)->SetAsInteger(status);
    if (TField* info = data.FindField(kInfoField)) {
      if (login.empty())
        info->Clear();
      else
        info->SetAsString(login);
    }
    data.Post();
  } catch (...) {
    // The failure may come after the edit state has ended, so Cancel runs only while there is
    // still something to cancel. The original error then goes on to the caller.
    if (data.State() == dsEdit || data.State() == dsInsert) data.Cancel();
    throw;
  }
}

//! A picture collection of the object factory, or nil.
Ref<IPictureCollection> PictureCollection(const std::string& name) {
  Ref<IPictureCollection> pictures;
  try {
    Uglobalvars::ObjectFactory()->CreateObjectGetItf<IPictureCollection>(name, pictures);
  } catch (const std::exception&) {
    // A failure to create the collection becomes nil, so the callers can raise their own error
    // naming the registry branch.
    return nullptr;
  }
  return pictures;
}

Ref<IObjectCache> CacheOf(const Ref<IParamValues>& params) {
  return params->Get_AsItf<IObjectCache>("Кэш");
}

// Gives 0 to bound - 1, both included, so `bound` must be at least 1: a bound of 200000000 gives 0
// to 199999999. The generator is seeded once and shared by later calls.
int RandomBelow(int bound) {
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, bound - 1)(generator);
}

}  // namespace

// Nil stands both for no entity manager and for no description of that name; callers raise their
// own error for it.
Ref<TStdObjectsBind> BindOfDescription(const std::string& name) {
  Ref<IObjectsBindDef> def;
  if (Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager())
    manager->GetEntityList(Uobjectbinds::kBindsAlias)->FindByKey("Имя", Variant(name), def);
  return def ? TStdObjectsBind::Create(def) : nullptr;
}

// A header's lock wins over the record's own: a record with status 1 under a header with status 2
// reports 2, and a record without a lock under that header reports 2 as well.
int GetUserLockStatus(const Ref<ILayer>& layer) {
  return IsLockedFromHeader(layer) ? 2 : OwnStatus(layer);
}

// Starts at the first header, so the layer's own status 2 does not count here. It reads the
// current record of each header, so the headers must stand on the records that own the one being
// checked. A header with status 1 is passed over, because that lock covers only itself.
bool IsLockedFromHeader(const Ref<ILayer>& layer) {
  Ref<ILayer> header = layer ? layer->GetCaptionLayer() : nullptr;
  for (int depth = 0; header && depth < kMaxHeaderDepth; ++depth) {
    if (OwnStatus(header) == 2) return true;
    header = header->GetCaptionLayer();
  }
  return false;
}

// Returns the layer itself when it has no header and nil for nil. On a cycle the walk stops after
// kMaxHeaderDepth steps and returns the layer it has reached.
Ref<ILayer> TopMainLayer(const Ref<ILayer>& layer) {
  Ref<ILayer> top = layer;
  for (int depth = 0; top && depth < kMaxHeaderDepth; ++depth) {
    Ref<ILayer> header = top->GetCaptionLayer();
    if (!header) break;
    top = header;
  }
  return top;
}

// Resolves the login for a single record; ApplyToSelection does it once for the whole selection
// and calls the other form directly.
void ApplyUserLockStatus(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer, int status) {
  ApplyUserLockStatusAs(layer, mainLayer, status, CurrentLogin("TAddPopupMenuElementController"));
}

namespace {

//! The status and owner a command writes, decided by the lock rules from what is stored now.
struct TLockDecision {
  int Status;
  std::string Owner;
};

// `current` and `owner` must be the values stored now, `status` the non-zero one asked for. With 1
// stored for a user, 1 again from that user gives {0, ""} and lifts the lock; 2 gives {2, login}
// and changes its kind. With 0 stored, 1 gives {1, login} without an owner check. Another user is
// refused in the first two cases unless he is the administrator.
TLockDecision Decide(int current, const std::string& owner, int status, const std::string& login,
                     const std::function<bool()>& mayLock) {
  if (current == status) {
    // The same command again lifts the lock.
    if (current != 0 && !MayOverride(login, owner))
      throw EBaseException("Вы не можете снять блокировку, т.к. не вы заблокировали");
    return {0, std::string()};
  }
  // Asked only when a lock is set or changed: an owner who has since lost the right to edit the
  // field can still lift his own lock.
  if (!mayLock()) throw EBaseException("Вы не можете установить блокировку т.к. у вас нет прав");
  if (current != 0 && !MayOverride(login, owner))
    throw EBaseException("Вы не можете изменить тип блокировки, т.к. не вы заблокировали");
  return {status, login};
}

//! The database column of a field of the layer ("" when the layer has no such field).
std::string ColumnOf(const Ref<ILayerFieldsDescription>& fields, const char* name) {
  // Find also makes the found field the current one, which is why GetCurrentField can follow it
  // directly.
  return fields && fields->Find(name) ? fields->GetCurrentField()->DBName() : std::string();
}

//! Writes values into the current record as stored ones: no edit state, no update status.
void ShowStored(TStaticSet& data, const char* name, const Variant& value) {
  // The value goes past Edit and Post into the record's buffer, because the database already holds
  // it; an ordinary edit would mark the record as changed and have it saved again. Without the
  // field or a current record nothing is written.
  TField* field = data.FindField(name);
  TRecordBuffer buffer = data.ActiveBuffer();
  if (field && buffer) field->Sector()->SetBufVariant(buffer, value);
}

//! Decides and writes the lock of a stored record in its own unit of work, its row locked first.
void StoreLock(TQueryManager& queryManager, const Ref<ILayer>& layer, TStaticSet& data, int status,
               const std::string& login, const std::function<bool()>& mayLock) {
  Ref<ILayerDescription> description = layer->GetDescription();
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  const std::string statusColumn = ColumnOf(fields, kStatusField);
  const std::string infoColumn = ColumnOf(fields, kInfoField);
  // The version is tracked only if the layer maps it to a column and the open data set carries the
  // field, since both are needed to read it and to show it.
  const bool versioned = !ColumnOf(fields, "RVersion").empty() && data.FindField("RVersion");
  TSqlParams params;
  params.SetParamIdent("pTable", description->TableName());
  params.SetParamIdent("pStatus", statusColumn);
  // Without an owner column the status column is selected twice, which keeps the statement valid
  // and its result at two columns. The second one is then never read as an owner.
  params.SetParamIdent("pInfo", infoColumn.empty() ? statusColumn : infoColumn);
  params.SetParam("pID", data.FieldByName("ID")->Value());
  const std::string select =
      std::string("select @pStatus, @pInfo from @pTable where ID = @pID with lock");
  TLockDecision decision{};
  Variant storedVersion;
  // The block lies inside the try, so it is destroyed, and its work rolled back, before the
  // handler below runs. Each new attempt therefore starts its own unit, reads the row again and
  // decides again from what the other user may have stored meanwhile.
  for (int attempt = 1;; ++attempt) {
    try {
      // The block rolls back whatever leaves it without Commit.
      TUpdateBlock unit(queryManager);
      // From here until the commit no one else can change the row, so the status and owner that
      // Decide sees are still true when the update is written. Deciding from the values on screen
      // could overwrite a lock set since they were loaded.
      Ref<TStaticSet> row = queryManager.OpenQuery(select, params);
      if (row->IsEmpty())
        throw EBaseException(
            "Запись не найдена в базе данных: возможно, её удалил другой пользователь");
      const Variant stored = row->Fields(0)->Value();
      const int current = stored.IsNull() ? 0 : stored.AsInteger();
      const std::string owner = infoColumn.empty() || row->Fields(1)->IsNull()
                                    ? std::string()
                                    : row->Fields(1)->AsString();
      decision = Decide(current, owner, status, login, mayLock);
      // Added to the parameters the select already used; a later attempt sets them again from its
      // new decision.
      params.SetParam("vStatus", Variant(decision.Status));
      params.SetParam("vInfo", decision.Owner.empty() ? Variant::Null() : Variant(decision.Owner));
      std::string update = "update @pTable set @pStatus = @vStatus";
      if (!infoColumn.empty()) update += ", @pInfo = @vInfo";
      update += " where ID = @pID";
      queryManager.ExecQuery(update, params);
      // The server moves the row version of every stored change.
      if (versioned)
        storedVersion =
            queryManager.OpenQuery("select RVersion from @pTable where ID = @pID", params)
                ->Fields(0)
                ->Value();
      unit.Commit();
      break;
    } catch (const EDatabaseError& e) {
      // Only a lock conflict is tried again. Other database errors leave at once, and so do the
      // refusals of Decide and the missing record, which are no database errors.
      if (e.ErrorCode() != kDeadlockCode || attempt == kLockAttempts) throw;
    }
  }
  // Done only after the commit, so a failed attempt leaves the record on screen as it was. Showing
  // the new version too keeps the loaded record in step with the stored row.
  ShowStored(data, kStatusField, Variant(decision.Status));
  ShowStored(data, kInfoField, decision.Owner.empty() ? Variant::Null() : Variant(decision.Owner));
  if (versioned) ShowStored(data, "RVersion", storedVersion);
}

}  // namespace

// Hands back the source that was set before, so a caller can put it back when its own is no longer
// wanted.
TLayerQueryManagerSource SetLayerQueryManagerSource(TLayerQueryManagerSource source) {
  TLayerQueryManagerSource previous = std::move(QueryManagerSource());
  QueryManagerSource() = std::move(source);
  return previous;
}

// Asking for the status the record already has lifts the lock, so calling this twice with the same
// arguments sets and then removes it. Status 0 is refused because lifting is never asked for
// directly.
void ApplyUserLockStatusAs(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer, int status,
                           const std::string& login) {
  if (status == 0) throw EBaseException("Новый статус не должен быть нулевым");
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  // Layers without a status field and empty sets are left alone without an error, so a command may
  // be run on layers that know no locks.
  if (!data || !data->Active() || data->IsEmpty() || !data->FindField(kStatusField)) return;
  Ref<ILayer> main = mainLayer ? mainLayer : layer;
  // The right is checked on the main layer and its current record, not on the detail being locked.
  // It is passed as a function so that it is evaluated only when Decide needs it, and it holds
  // `main` by reference, so it must not outlive this call.
  auto mayLock = [&main] {
    Ref<ILayerCustomizer> customizer = main->GetCustomizer();
    Ref<TStaticSet> mainData = main->GetData();
    return customizer && mainData && customizer->CanEditField(kStatusField, *mainData, true);
  };
  TField* id = data->FindField("ID");
  // A record counts as stored only with an ID and after its insert has been saved; before that
  // there is no row to lock in the database.
  const bool stored =
      id && !id->IsNull() && data->UpdateStatus() != usInserted && data->State() != dsInsert;
  Ref<TQueryManager> queryManager =
      stored && QueryManagerSource() ? QueryManagerSource()(layer) : nullptr;
  if (queryManager) {
    // StoreLock writes to the database at once and then puts the result into the loaded record
    // outside any edit, so the record must have no unsaved changes of its own.
    if (data->State() == dsEdit || data->UpdateStatus() != usUnmodified)
      throw EBaseException(
          "Запись изменена: сохраните или отмените изменения, прежде чем менять её блокировку");
    StoreLock(*queryManager, layer, *data, status, login, mayLock);
    return;
  }
  // A new record (or a layer kept in memory) is locked in memory and saved with its record.
  const TLockDecision decision = Decide(OwnStatus(layer), OwnInfo(layer), status, login, mayLock);
  WriteLock(*data, decision.Status, decision.Owner);
}

// `firstIndex` is where the two lock pictures start in the grid's images. With 10, a lock of the
// record alone gives 10, a lock with details or from a header gives 11, and no lock gives -1 with
// an empty hint.
void LockImageOf(const Ref<ILayer>& layer, int firstIndex, int& index, std::string& hint) {
  index = -1;
  hint.clear();
  switch (GetUserLockStatus(layer)) {
    case 1:
      index = firstIndex;
      hint = "Заблокирована пользователем " + OwnInfo(layer);
      break;
    case 2:
      index = firstIndex + 1;
      hint = OwnStatusIsNullOrOne(layer)
                 ? std::string("Заблокирована от заголовка")
                 : "Заблокирована вместе с детализациями пользователем " + OwnInfo(layer);
      break;
    default:
      break;
  }
}

// ---- Field and record checks -------------------------------------------------------------------

void TCanModifyField::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ИмяПоля"});
  Ref<ILayer> layer = RequiredLayer(ClassName(), params);
  Ref<ILayerDescription> description = layer->GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  // A field the layer does not have stays not modifiable. For a known one, role 0 is allowed even
  // on a locked record; other roles need a record locked neither by itself nor through a header.
  bool result = false;
  if (fields && fields->Find(params->Get_AsString("ИмяПоля")))
    result = fields->FieldRole() == 0 || GetUserLockStatus(layer) <= 0;
  params->Set_Value("Результат", Variant(result));
}

void TCanDelete::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  // Both a lock of the record itself and one from a header forbid deleting.
  params->Set_Value("Результат",
                    Variant(GetUserLockStatus(RequiredLayer(ClassName(), params)) == 0));
}

void TCanInsert::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  // Only the headers matter: a new record is not touched by a lock on the record that happens to
  // be current.
  params->Set_Value("Результат", Variant(!IsLockedFromHeader(RequiredLayer(ClassName(), params))));
}

// ---- Binds -------------------------------------------------------------------------------------

void TOnCreateDetailController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Слой", "Детализация", "Кэш", "ИмяДетализации"});
  Ref<ILayer> master = RequiredLayer(ClassName(), params);
  Ref<ILayer> detail = RequiredLayer(ClassName(), params, "Детализация");
  Ref<ILayerDescription> description = master->GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  // Details of any other aggregation type are left without the bind, and that is no error.
  if (!fields || !fields->Find(params->Get_AsString("ИмяДетализации")) ||
      fields->AggregationType() != 2)
    return;
  const std::string missing = std::string("Не удалось найти связь ") + kLayerAspectName;
  Ref<IObjectCache> cache = CacheOf(params);
  Ref<TStdObjectsBind> bind = cache ? BindOfDescription(kLayerAspectName) : nullptr;
  if (!bind) throw EBaseException(ClassName(), missing, "Perform");
  // The cache's reference keeps the bind after this method ends. The random suffix lets several
  // details share one cache, where a fixed name would make each new bind take the place of the
  // last.
  cache->Put("DetailBind" + std::to_string(RandomBelow(200000000)),
             Variant(Ref<IInterface>(Ref<IObjectsBind>(bind))), true);
  bind->Set_Obj("Объект", Supports<IObject>(detail));
  if (!bind->Connect()) throw EBaseException(ClassName(), missing, "Perform");
}

void TConnectImagesToDetail::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Кэш", "ПредставлениеДетали", "Слой"});
  Ref<ILayer> layer = RequiredLayer(ClassName(), params);
  Ref<IEntityLayerLinks> links = Supports<IEntityLayerLinks>(layer);
  if (!links || !links->IsLayerDataTable()) return;
  const Variant view = params->Get_Value("ПредставлениеДетали");
  // The presence of the button tells the two kinds of view apart. It decides both the bind to
  // create and the path to the grid, which lies one level deeper, inside the table editor, when
  // the button is there.
  const bool withDetails =
      !Uobjectpath::GetValueByPath(view, "Элемент[Кнопка_ПоказДетализации]").IsNull();
  const std::string bindName =
      withDetails ? kDetailPicturesWithDetailsBindName : kDetailPicturesBindName;
  const Variant grid = Uobjectpath::GetValueByPath(
      view, withDetails ? "Элемент[РедакторТаблицы].Элемент[Грид]" : "Элемент[Грид]");
  Ref<IObjectsBind> bind;
  try {
    Uglobalvars::ObjectFactory()->CreateObjectGetItf<IObjectsBind>(
        std::string(Uobjectbinds::kFactoryCaption) + "." + bindName, bind);
  } catch (const std::exception&) {
    // A failed creation and an empty result end in the same error below.
    bind = nullptr;
  }
  if (!bind) throw EBaseException(ClassName(), "Не удалось создать связь", "Perform");
  auto asObject = [](const Variant& value) {
    return value.IsInterface() ? Supports<IObject>(value.AsInterface()) : nullptr;
  };
  // The objects are handed over before Connect, which needs them in place; a value that is no
  // interface is passed as nil.
  bind->Set_Obj("Грид", asObject(grid));
  bind->Set_Obj("Представление", asObject(view));
  bind->Set_Obj("Слой", Supports<IObject>(layer));
  bind->Connect();
  CacheOf(params)->Put("DetailUserLockImagesBind", Variant(Ref<IInterface>(bind)), true);
}

void TAddSidePicturesMetaData::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"СхемаБоковыхКартинок", "Кэш", "Слой"});
  const std::string path = kStatePicturesPath;
  Ref<IPictureCollection> pictures = PictureCollection(std::string("КоллекцииКартинок.") + path);
  if (!pictures)
    throw EBaseException(ClassName(),
                         "Не удалось получить коллекцию картинок из ветки реестра : " + path,
                         "Perform");
  ConnectSidePicture(ClassName(), params, pictures, path, kSidePicturesBindName, nullptr);
}

// The checks all come before AddPicture, so a wrong parameter or a missing bind leaves the schema
// as it was. `workflow` may be nil, as it is for the lock pictures, and is then not handed to the
// bind.
void ConnectSidePicture(const std::string& sender, const Ref<IParamValues>& params,
                        const Ref<IPictureCollection>& pictures, const std::string& path,
                        const std::string& bindName, const Ref<IInterface>& workflow) {
  Ref<ISidePicturesSchema> schema = params->Get_AsItf<ISidePicturesSchema>("СхемаБоковыхКартинок");
  if (!schema)
    throw EBaseException(
        sender, "Параметр СхемаБоковыхКартинок не является схемой боковых картинок", "Perform");
  Ref<ILayer> layer = RequiredLayer(sender, params);
  Ref<IObjectCache> cache = CacheOf(params);
  if (!cache) throw EBaseException(sender, "Параметр Кэш не является кэшем", "Perform");
  Ref<TStdObjectsBind> bind = BindOfDescription(bindName);
  if (!bind) throw EBaseException(sender, "Не удалось найти связь " + bindName, "Perform");
  Ref<ISidePicture> picture = Usidepictures::MakeSidePicture("SidePicturesForStates", pictures);
  schema->AddPicture(picture);
  cache->Put("SidePicturesBind", Variant(Ref<IInterface>(Ref<IObjectsBind>(bind))), true);
  bind->Set_Obj("Объект", Supports<IObject>(picture));
  bind->Set_Obj("Слой", Supports<IObject>(layer));
  if (workflow) bind->Set_Obj("СхемаСостояний", Supports<IObject>(workflow));
  bind->Set_Obj("КоллекцияКартинок", Supports<IObject>(pictures));
  bind->Set_Obj("ПутьВРеестре", Ref<IObject>(MakeRef<TStringValue>(path)));
  bind->Connect();
}

// ---- Grid --------------------------------------------------------------------------------------

void TAddPopupMenuElementController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "Слой"});
  Ref<ICoolGrid> grid = params->Get_AsItf<ICoolGrid>("Грид");
  if (!grid) throw EBaseException(ClassName(), "Параметр Грид не является гридом", "Perform");
  Ref<ILayer> layer = RequiredLayer(ClassName(), params);
  grid_ = grid;
  layer_ = layer;
  mainLayer_ = TopMainLayer(layer);
  // Performing again on the same grid must not add the commands a second time.
  if (grid->HasPopupCommand(kLockCommand)) return;
  // The grid's commands keep this controller alive as long as the grid has them.
  Ref<TAddPopupMenuElementController> self(this);
  grid->AddPopupCommand(kLockCommand, [self] { self->ApplyToSelection(1); });
  if (layer->DetailsCount() > 0)
    grid->AddPopupCommand(kLockWithDetailsCommand, [self] { self->ApplyToSelection(2); });
  grid->AddKeyCommand('B', true, [self] { self->ApplyToSelection(1); });
  grid->AddKeyCommand('N', true, [self] { self->ApplyToSelection(2); });
}

// The references to grid and layer are locked anew on each run, since the commands own the
// controller but the controller does not own them; if either is gone, the command does nothing.
void TAddPopupMenuElementController::ApplyToSelection(int status) {
  Ref<ICoolGrid> grid = grid_.Lock();
  Ref<ILayer> layer = layer_.Lock();
  if (!grid || !layer) return;
  Ref<TStaticSet> data = grid->GetDataSet();
  if (!data || !data->Active() || !data->FindField(kStatusField)) return;
  const std::string login = CurrentLogin(ClassName());
  // The loop moves the current record, because the lock functions work on that one. The position
  // is put back on success and on error alike. An error ends the loop, and records handled before
  // it keep their new status.
  const int current = data->RecNo();
  try {
    for (int recNo : grid->GetSelectedRecNos()) {
      data->SetRecNo(recNo);
      ApplyUserLockStatusAs(layer, mainLayer_.Lock(), status, login);
    }
  } catch (...) {
    if (current > 0) data->SetRecNo(current);
    throw;
  }
  if (current > 0) data->SetRecNo(current);
}

void TGetLockImageIndex::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "Кэш", "Слой"});
  Ref<ICoolGrid> grid = params->Get_AsItf<ICoolGrid>("Грид");
  Ref<IObjectCache> cache = CacheOf(params);
  if (!grid || !cache) throw EBaseException(ClassName(), "Не заданы грид или кэш", "Perform");
  Variant first = cache->Get("ИндексПервойКартинки");
  // The pictures are appended to the grid once per cache and the start index is remembered;
  // otherwise each call for a record would add them again.
  if (first.IsNull() || first.IsEmpty()) {
    Ref<IPictureCollection> pictures = PictureCollection(kLockPicturesPath);
    if (!pictures)
      throw EBaseException(
          ClassName(),
          std::string("Не удалось получить коллекцию картинок из ветки реестра : ") +
              kLockPicturesPath,
          "Perform");
    first = Variant(grid->AppendRecordImages(pictures));
    cache->Put("ИндексПервойКартинки", first, false);
  }
  Ref<TStaticSet> data = grid->GetDataSet();
  // The output parameters are not set in this case, so a caller finds in them whatever was there
  // before.
  if (!data || !data->Active()) return;
  int index = -1;
  std::string hint;
  LockImageOf(RequiredLayer(ClassName(), params), first.AsInteger(), index, hint);
  params->Set_Value("Индекс", Variant(index));
  params->Set_Value("Хинт", Variant(hint));
}

// ---- Registration ------------------------------------------------------------------------------

namespace {
std::vector<Ucontrollerfactory::TControllerRow> InstanceRows() {
  using Ucontrollerfactory::Row;
  return {Row<TAddSidePicturesMetaData>(), Row<TCanModifyField>(), Row<TCanDelete>(),
          Row<TCanInsert>(), Row<TOnCreateDetailController>()};
}
// Kept apart from the first rows because the popup controller is registered between the two
// groups, by its class instead of a row.
std::vector<Ucontrollerfactory::TControllerRow> LaterInstanceRows() {
  using Ucontrollerfactory::Row;
  return {Row<TConnectImagesToDetail>(), Row<TGetLockImageIndex>()};
}
}  // namespace

void RegisterUserLocksControllers() {
  Ucontrollerfactory::RegisterRows(InstanceRows());
  Ucontrollerfactory::ControllersRegistrator()->RegisterClass(
      TAddPopupMenuElementController::RegisteredName,
      TAddPopupMenuElementController::StaticClass());
  Ucontrollerfactory::RegisterRows(LaterInstanceRows());
}

// Lists the names in the order RegisterUserLocksControllers registers them, so a controller added
// there has to be added here at the same place.
TRegisteredNames UserLocksControllerNames() {
  TRegisteredNames names = Ucontrollerfactory::NamesOf(InstanceRows());
  names.push_back(
      {Ucontrollersitf::ControllersFactoryName, TAddPopupMenuElementController::RegisteredName});
  TRegisteredNames later = Ucontrollerfactory::NamesOf(LaterInstanceRows());
  names.insert(names.end(), later.begin(), later.end());
  return names;
}

}  // namespace Uuserlocks
