// Saving and cancelling a layer: the update block around the write of the change log, the
// changed details and the joined layers, and the events around them.
//
// A save is all or nothing. The cached updates are accepted only after the update block has
// committed: accepting them first and committing afterwards would drop the edits from the layer
// when the commit fails, although nothing reached the database.
#include <mutex>

#include "layer-data/LayerDataAccess.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-runtime/Layer.h"
#include "layer-runtime/LayerCustomizer.h"
#include "layer-runtime/LayerSavePipeline.h"
#include "layer-runtime/LayersManager.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"

namespace {

Ref<IInterface> AsInterface(ILayer* layer) {
  return Ref<IInterface>(static_cast<IInterface*>(layer));
}

//! The query manager a layer writes through: that of the further database it reads from (its
//! context or its table-name prefix names one), else its customizer's. Rows read from another
//! database must never be written into the main one.
Ref<TQueryManager> WriteQueryManager(TLayer& layer) {
  if (TLayersManager* manager = layer.GetLayersManager()) {
    TLayerDataAccess* access =
        manager->GetLayerAccessForLayer(Ref<ILayer>(static_cast<ILayer*>(&layer)));
    if (access != manager->MainDataAccess()) {
      if (!access || !access->QueryManager())
        throw EBaseException(layer.ClassName(), "Слой не связан с базой данных", "Save");
      return Ref<TQueryManager>(access->QueryManager());
    }
  }
  Ref<TLayerCustomizer> customizer = layer.Customizer();
  return customizer ? customizer->GetQueryManager() : nullptr;
}

//! The save target of a layer object, so that the query builders reach its data and database.
void InstallSaveTargetResolver() {
  static std::once_flag once;
  std::call_once(once, [] {
    Ulayersave::SetSaveTargetResolver([](const Ref<IInterface>& object) -> Ref<ILayerSaveTarget> {
      auto* layer = dynamic_cast<TLayer*>(object.get());
      if (!layer) return nullptr;
      return MakeRef<TLayerSaveTarget>(layer->GetDescription(), layer->GetData(),
                                       WriteQueryManager(*layer).get(),
                                       layer->GetLogicalDelete() != 0);
    });
  });
}

void PostIfEditing(TStaticSet& data) {
  const TDataSetState state = data.State();
  if (state == dsEdit || state == dsInsert || state == dsSetKey) data.Post();
}

TLayer* LayerObject(const Ref<IInterface>& item) {
  return dynamic_cast<TLayer*>(item.get());
}

}  // namespace

const std::vector<Ref<IUpdateQuery>>* TLayer::GetQueries(int status) {
  if (!savePipeline_) {
    InstallSaveTargetResolver();
    savePipeline_ = std::make_shared<TLayerSavePipeline>([this](int s) -> Ref<IParamValues> {
      Ref<IParamValues> queries = MakeRef<TParamValues>();
      FireEvent(Ulayersavepipeline::QueryEventName(s),
                TParamValues::Create(
                    {{"Слой", AsInterface(this)},
                     {"Запросы", Ref<IInterface>(queries)},
                     {"СтатусЗаписи", s},
                     {"ОбъектСлоя", Variant::FromPointer(reinterpret_cast<intptr_t>(this))}}));
      return queries;
    });
  }
  return savePipeline_->GetQueries(status);
}

void TLayer::WriteChanges() {
  PostIfEditing(*data_);
  bool gather = false;
  if (layersManager_) {
    try {
      gather = layersManager_->GetDebugOption(11).AsBoolean();
    } catch (const std::exception&) {
      gather = false;
    }
  }
  std::string errors, lastHeader, firstId;
  if (!readOnlyDetail_ && data_->UpdatesPending()) {
    GetQueries(2);  // makes the pipeline
    try {
      savePipeline_->WriteChanges(*data_, gather);
    } catch (const ELayerSaveError& e) {
      if (!gather) throw;
      errors = e.Message();
      firstId = e.RecordID();
    }
  }
  if (!errors.empty()) throw ELayerSaveError(errors, firstId);
  if (changedDetails_) {
    for (int i = 0; i < changedDetails_->Size(); ++i) {
      TLayer* detail = LayerObject(changedDetails_->Get(i));
      if (!detail) continue;
      try {
        detail->Save(true);
      } catch (const std::exception& e) {
        if (!gather) throw;
        Ulayersavepipeline::AppendError(
            errors, lastHeader, "[Детализация Алиас=" + detail->GetEntityAlias() + "]", e.what());
      }
    }
  }
  if (!errors.empty()) throw ELayerSaveError(errors, firstId);
  ProcessJoinedLayers(0);
}

void TLayer::Save(bool asDetail) {
  CheckCanSave();
  PostIfEditing(*data_);
  if (!asDetail)
    if (Ref<ILayer> header = GetCaptionLayer())
      if (TLayer* headerLayer = dynamic_cast<TLayer*>(header.get())) headerLayer->Save(false);
  if (!data_->UpdatesPending() && (!changedDetails_ || changedDetails_->Size() == 0)) return;

  Ref<TQueryManager> queryManager = WriteQueryManager(*this);
  if (!queryManager) throw EBaseException(ClassName(), "Слой не связан с базой данных", "Save");
  // The writes re-read server-side columns into the records; a failed save puts them back so
  // that the pending changes are exactly what they were.
  TChangedRecordsImage image(*data_);
  queryManager->BeginUpdates();
  data_->PushView();
  data_->BeginUpdate();
  auto endBrackets = [&] {
    data_->PopView();
    data_->EndUpdate();
  };
  // A failed save puts the records back, tells the handlers and closes the brackets; the save's
  // own failure is the one the caller must see.
  auto undoFailedSave = [&] {
    image.Restore();
    try {
      FireEvent("ОшибкаСохраненияИзменений", MakeRef<TParamValues>());
    } catch (...) {
    }
    endBrackets();
  };
  try {
    data_->ResetView(30);
    FireEvent("ДоСохраненияИзменений", TParamValues::Create({{"Слой", AsInterface(this)}}));
    data_->ResetView(30);
    const TDataSetNotifyEvent afterScroll = data_->AfterScroll;
    data_->AfterScroll = {};
    try {
      WriteChanges();
      FireEvent("ПередЗакрытиемТранзакции", TParamValues::Create({{"Слой", AsInterface(this)}}));
    } catch (...) {
      data_->AfterScroll = afterScroll;
      throw;
    }
    data_->AfterScroll = afterScroll;
    FireEvent("ДоПримененияИзмененийВСлое", MakeRef<TParamValues>());
  } catch (...) {
    queryManager->SetUpdateError(true);
    queryManager->EndUpdates();
    undoFailedSave();
    throw;
  }
  // The commit comes before the cached updates are accepted (see the head of the file).
  try {
    queryManager->EndUpdates();
  } catch (...) {
    undoFailedSave();
    throw;
  }
  try {
    if (!asDetail) CommitUpdates();
    ProcessJoinedLayers(3);
    FireEvent("ПослеСохраненияИзменений", MakeRef<TParamValues>());
  } catch (...) {
    endBrackets();
    throw;
  }
  endBrackets();
}

void TLayer::CancelUpdates() {
  inCancelUpdates_ = true;
  try {
    data_->CancelUpdates();
  } catch (...) {
    inCancelUpdates_ = false;
    throw;
  }
  inCancelUpdates_ = false;
  if (changedDetails_) {
    for (int i = 0; i < changedDetails_->Size(); ++i)
      if (TLayer* detail = LayerObject(changedDetails_->Get(i))) detail->Cancel(true);
    changedDetails_->Clear();
  }
  ProcessJoinedLayers(1);
}

void TLayer::Cancel(bool asDetail) {
  if (!asDetail)
    if (Ref<ILayer> header = GetCaptionLayer())
      if (TLayer* headerLayer = dynamic_cast<TLayer*>(header.get())) headerLayer->Cancel(false);
  if (!data_->UpdatesPending() && (!changedDetails_ || changedDetails_->Size() == 0)) return;
  FireEvent("ДоОтменыИзменений", TParamValues::Create({{"Слой", AsInterface(this)}}));
  CancelUpdates();
  ProcessJoinedLayers(3);
  FireEvent("ПослеОтменыИзменений", MakeRef<TParamValues>());
  if (customizer_) customizer_->SetMarker(false);
}

void TLayer::CommitUpdates() {
  data_->CommitUpdates();
  if (changedDetails_) {
    for (int i = 0; i < changedDetails_->Size(); ++i)
      if (TLayer* detail = LayerObject(changedDetails_->Get(i))) detail->CommitUpdates();
    changedDetails_->Clear();
  }
  ProcessJoinedLayers(2);
  if (customizer_) customizer_->SetMarker(false);
}

void TLayer::RevertRecord() {
  // The details cached per record come with the detail layers; only the record is reverted.
  data_->RevertRecord();
}

void TLayer::ProcessJoinedLayers(int action) {
  if (!contextParams_ || !contextParams_->Exists("JoinedLayers")) return;
  const Variant value = contextParams_->GetValue("JoinedLayers");
  if (value.VarType() != varUnknown && value.VarType() != varDispatch) return;
  Ref<IVariables> joined = Supports<IVariables>(value.AsInterface());
  if (!joined) return;
  if (action == 3) {
    joined->Clear();
    return;
  }
  for (int i = 0; i < joined->Count(); ++i) {
    const Variant item = joined->GetValueByIndex(i);
    if (item.VarType() != varUnknown && item.VarType() != varDispatch) continue;
    TLayer* layer = LayerObject(item.AsInterface());
    if (!layer) continue;
    if (action == 0) layer->Save(true);
    if (action == 1) layer->Cancel(true);
    if (action == 2) layer->CommitUpdates();
  }
}
