#include "com-face/LayersDataFlowImpl.h"

#include "layer-data/LayerDataAccess.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectHandles.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/sql/QueryManager.h"

using namespace Uscriptlibrary;

namespace {

enum : uint16_t { tManager = 1101 };

//! The handle the layers manager is known by in the object registry (nil when none runs).
Ref<TLayersManagerHandle> ManagerHandle() {
  return Uglobalvars::ObjectFactory()->GetSingletonAs<TLayersManagerHandle>("TLayersManager");
}

//! The layers manager a call is made on. The script object is the manager's handle of the
//! object registry, read back as it was handed out; anything else (an object of another type
//! cast to "Слойница", a handle whose manager has ended) is refused, so no member ever works
//! on an object that is not the running manager.
TLayersManager& CheckedManager(IABLCallContext& c) {
  Ref<IInterface> target = c.GetTarget();
  auto* handle = dynamic_cast<TLayersManagerHandle*>(target.get());
  Ref<TLayersManagerHandle> current = ManagerHandle();
  if (!handle || handle != current.get() || !handle->Manager())
    throw EInvalidCast("LayersDataFlow.Слойница: объект не является менеджером слоёв");
  return *handle->Manager();
}

//! Whether argument `index` holds a connection alias.
bool HasAlias(IABLCallContext& c, int index, uint16_t argCount, std::string& alias) {
  if (argCount <= index) return false;
  const Variant value = c.GetArg(index);
  if (!value.IsString()) return false;
  alias = value.AsString();
  return !alias.empty();
}

}  // namespace

Ref<TQueryManager> TLayersTransactionsManagerImpl::ChooseQueryManager(IABLCallContext& c, int index,
                                                                      uint16_t argCount) {
  TLayersManager& manager = CheckedManager(c);
  Ref<TQueryManager> queryManager;
  std::string alias;
  if (HasAlias(c, index, argCount, alias)) {
    const std::string failure = "Не удалось получить объект доступа к БД для подключения " + alias;
    TLayerDataAccess* access = nullptr;
    try {
      access = manager.GetLayerAccess(alias);
    } catch (const EBaseException& e) {
      // The database pool's own failure says why, but not which connection: name it.
      throw EBaseException(failure + ": " + e.what());
    }
    if (!access) throw EBaseException(failure);
    queryManager = Ref<TQueryManager>(access->QueryManager());
  } else {
    queryManager = manager.GetQueryManager();
  }
  if (!queryManager) throw EBaseException("Отсутствует объект менеджера запросов");
  return queryManager;
}

void TLayersTransactionsManagerImpl::DoDeclareTypes(IABLTypeBuilder& b) {
  Type(b, "", 0);
  Method(b, "ПолучитьСлойницу", 1, tManager, {});
  Type(b, "Слойница", tManager);
  const TParam alias{"[АлиасПодключения]", kStr, true};
  Method(b, "НачатьИзменения", 1, kInt, {alias});
  Method(b, "ЗавершитьИзменения", 2, kInt, {alias});
  Method(b, "ОтменитьИзменения", 6, kInt, {alias});
  Method(b, "ЕстьОшибкиВТранзакции", 5, kInt, {alias}, 0);
  Method(b, "ОработатьЗапрос", 3, kInt, {{"ТекстЗапроса", kStr}, alias});
  Method(b, "СоздатьТаблицу", 4, kObj5, {alias});
}

bool TLayersTransactionsManagerImpl::DoCallMember(IABLCallContext& c, int32_t number,
                                                  uint16_t typeId, uint16_t argCount) {
  if (typeId == 0) {
    if (number != 1) return false;
    // The manager of the process when it runs: a script does not start one (without the
    // host's project it would have no database).
    Ref<TLayersManagerHandle> handle = ManagerHandle();
    if (!handle || !handle->Manager())
      throw EBaseException("LayersDataFlow.ПолучитьСлойницу: менеджер слоёв не запущен");
    // Handed out by its handle in the process's handle table; the context takes its own
    // reference, so the handle is released at once.
    const int64_t id = ObjectHandles::Acquire(Ref<IInterface>(handle));
    try {
      c.SetResultObject(id);
    } catch (...) {
      ObjectHandles::Release(id);
      throw;
    }
    ObjectHandles::Release(id);
    return true;
  }
  if (typeId != tManager) return false;
  switch (number) {
    case 1:
      c.SetResult(Variant(ChooseQueryManager(c, 0, argCount)->BeginUpdates()));
      return true;
    case 2:
      c.SetResult(Variant(ChooseQueryManager(c, 0, argCount)->EndUpdates()));
      return true;
    case 6:
      c.SetResult(Variant(ChooseQueryManager(c, 0, argCount)->RollBack()));
      return true;
    case 5:
      c.SetResultInteger(ChooseQueryManager(c, 0, argCount)->GetUpdateError() ? 1 : 0);
      return true;
    case 3: {
      // The query manager is chosen first: an unknown alias fails naming it, not the statement.
      Ref<TQueryManager> queryManager = ChooseQueryManager(c, 1, argCount);
      // Scripts are metadata of the administrator: the statement runs as written.
      c.SetResult(Variant(queryManager->ExecQuery(c.GetArgString(0))));
      return true;
    }
    case 4: {
      TLayersManager& manager = CheckedManager(c);
      Ref<TStaticSet> data = MakeRef<TStaticSet>();
      // The adapter owns the set: releasing the adapter frees it.
      Ref<IStaticSet> adapter =
          Uadapterssupport::GetDataSetAdapter(manager.GetProject(), data, true);
      data->SetQueryManager(Ref<IInterface>(ChooseQueryManager(c, 0, argCount)));
      c.SetResult(Variant(Ref<IInterface>(adapter)));
      return true;
    }
    default:
      return false;
  }
}

bool TLayersTransactionsManagerImpl::DoAssignMember(IABLCallContext& c, int32_t number,
                                                    uint16_t typeId, uint16_t argCount) {
  if (typeId != tManager || number != 5) return false;
  // The flag of the database the alias names (the main one without an alias).
  ChooseQueryManager(c, 0, argCount)->SetUpdateError(c.GetValueAsInteger() != 0);
  return true;
}
