// Which data access serves a layer: the main database's, or that of a further database named by
// the layer's context or by the prefix of its table name, handed out by the database pool for
// the current user. Also the host's script executor and copies of the description template.
#include "layer-data/DataBasePool.h"
#include "layer-data/LayerDataAccess.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/HostInterfaces.h"
#include "platform/sql/QueryManager.h"

namespace {

//! The context variable naming a layer's further database.
constexpr const char* kExternalDataBaseParam = "$System.ИмяВнешнейБД";

//! A detached copy of every row of a data set (range cancelled first), rows unmodified.
Ref<TStaticSet> CopyRows(TStaticSet& source) {
  source.CancelRange();
  Ref<TStaticSet> copy = MakeRef<TStaticSet>();
  copy->AssignFields(source);
  copy->Open();
  copy->PumpData(source, usUnmodified);
  return copy;
}

}  // namespace

TLayerDataAccess* TLayersManager::MainDataAccess() {
  if (!mainDataAccess_) mainDataAccess_ = std::make_unique<TLayerDataAccess>();
  // The manager's query manager may be replaced (SetQueryManager): follow it.
  mainDataAccess_->SetQueryManager(GetQueryManager().get());
  return mainDataAccess_.get();
}

TLayerDataAccess* TLayersManager::GetLayerAccess(const std::string& DataBaseName) {
  if (DataBaseName.empty()) return MainDataAccess();
  Ref<IRightInfo> rights = Supports<IRightInfo>(project_);
  if (!rights)
    throw EBaseException(
        "TLayersManager::GetLayerAccess: Ошибка при получении интерфейса IRightInfo от "
        "LayersManager::Project");
  Ref<IDataBasePool> pool = Udatabasepool::RegisteredPool();
  TLayerDataAccess* access = nullptr;
  if (!pool || !pool->DataAccessOf(DataBaseName, rights->GetCurrentUserLogin(), access))
    throw EBaseException(
        "TLayersManager::GetLayerAccess: Невозможно создать адаптер (возможно отсутствует "
        "регистрация пользователей для удаленной базы)!");
  return access;
}

TLayerDataAccess* TLayersManager::GetLayerAccessForLayer(const Ref<ILayer>& Layer) {
  std::string name;
  if (Layer) {
    Ref<IVariables> context = Layer->GetContextParams();
    if (context && context->Exists(kExternalDataBaseParam))
      name = VarToStr(context->GetValue(kExternalDataBaseParam));
    else if (Ref<ILayerDescription> description = Layer->GetDescription())
      name = description->TableNamePrefix();
  }
  return name.empty() ? MainDataAccess() : GetLayerAccess(name);
}

Ref<IABLScriptExecutor> TLayersManager::GetABLServer() {
  Ref<IABLScriptExecutor> executor = Supports<IABLScriptExecutor>(ablExecutor_);
  if (!executor) throw EBaseException("Сервер АБЛ не доступен");
  return executor;
}

Ref<ILayerDescription> TLayersManager::GetDescriptionTemplate() {
  if (!descriptionTemplate_) {
    Ref<TLayerDescription> description = MakeRef<TLayerDescription>();
    description->SetQueryManager(GetQueryManager());
    description->Open(-1);
    description->SetQueryManager(nullptr);
    descriptionTemplate_ = Ref<ILayerDescription>(description);
  }
  return descriptionTemplate_;
}

Ref<ILayerDescription> TLayersManager::LoadedDescriptionTemplate() const {
  return descriptionTemplate_;
}

Ref<TStaticSet> TLayersManager::GetLayersDescriptionsCopy() {
  if (!descriptionTemplate_) return nullptr;
  Ref<TStaticSet> data = descriptionTemplate_->GetDataSet();
  return data ? CopyRows(*data) : nullptr;
}

Ref<TStaticSet> TLayersManager::GetLayerFieldsDescriptionsCopy() {
  if (!descriptionTemplate_) return nullptr;
  Ref<ILayerFieldsDescription> fields = descriptionTemplate_->GetFieldsDescription();
  Ref<TStaticSet> data = fields ? fields->Data() : nullptr;
  return data ? CopyRows(*data) : nullptr;
}
