/*
 * Keeps the rows of system layers in memory by alias and holds the process's current source in one
 * static slot. Each access folds the alias the same way, so the case a caller uses does not
 * matter.
 */
#include "layer-runtime/manager/SystemLayerSource.h"

#include "platform/core/Text.h"

void TDataSetSystemLayerSource::AddLayer(const std::string& alias, Ref<TStaticSet> rows) {
  layers_[Text::FoldCase(alias)] = std::move(rows);
}

void TDataSetSystemLayerSource::RemoveLayer(const std::string& alias) {
  layers_.erase(Text::FoldCase(alias));
}

bool TDataSetSystemLayerSource::LayerExists(const std::string& alias) {
  return layers_.count(Text::FoldCase(alias)) > 0;
}

Ref<TStaticSet> TDataSetSystemLayerSource::OpenLayerData(const std::string& alias) {
  auto it = layers_.find(Text::FoldCase(alias));
  // A layer added with nil rows passes LayerExists but answers nil here.
  if (it == layers_.end() || !it->second) return nullptr;
  // The stored data set itself is handed out, so callers share one cursor, and each call moves it
  // back to the first record.
  it->second->Open();
  it->second->First();
  return it->second;
}

namespace Ulayersmanager {

namespace {
Ref<ISystemLayerSource>& SourceSlot() {
  static Ref<ISystemLayerSource> source;
  return source;
}
}  // namespace

Ref<ISystemLayerSource> GetSystemLayerSource() {
  return SourceSlot();
}

Ref<ISystemLayerSource> SetSystemLayerSource(Ref<ISystemLayerSource> source) {
  Ref<ISystemLayerSource> previous = std::move(SourceSlot());
  SourceSlot() = std::move(source);
  return previous;
}

}  // namespace Ulayersmanager
