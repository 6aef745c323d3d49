/*
 * Moves a grid's layout and sort order between a layer grid form and the settings registry. Every
 * operation finds its node from the layer's alias, and the entries inside it are keyed by the
 * grid's object name. Saving and deleting raise an error when no node is returned, whereas loading
 * gives up quietly so that a form can still open.
 */
#include "layer-forms/ui/LayerRemoteReg.h"

#include "layer-forms/LayerGridSettings.h"
#include "layer-forms/ui/LayerView.h"
#include "layer-model/LayerDescription.h"
#include "platform/events/Logging.h"
#include "platform/host/ModalHost.h"

namespace {

constexpr const char* kStateEntry = "_State";
constexpr const char* kSortEntry = "_Sort";

std::string AliasOf(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  return description ? description->Alias() : std::string();
}

void WriteText(const Ref<IRegistryNode>& node, const std::string& name, const std::string& text) {
  Ref<IRegistryEntry> entry = node->GetValue(name);
  entry->SetKind(3);
  entry->SetText(text);
}

// A missing entry reads as empty text, so callers can't tell it from one saved empty.
std::string ReadText(const Ref<IRegistryNode>& node, const std::string& name) {
  return node->HasValue(name) ? node->GetValue(name)->GetText() : std::string();
}

}  // namespace

void TLayerRemoteReg::SaveViewSettings(TfLayerView& view) {
  if (view.Layer()) layer_ = view.Layer();
  if (!layer_) return;
  Ref<IRegistryNode> node = Ulayergridsettings::LayerNode(AliasOf(layer_));
  if (!node) throw EBaseException(Ulayergridsettings::kNoRegistryRoot);
  TCoolGrid& grid = *view.cgLayerView;
  // The object name is part of the stored key: "cgLayerView" gives "cgLayerView_State". Renaming
  // the grid would leave its saved settings unread.
  const std::string name = grid.objectName().toStdString();
  WriteText(node, name + kStateEntry, grid.SaveState());
  // A grid without columns stores an empty sort, replacing the one saved before.
  WriteText(node, name + kSortEntry,
            grid.Columns() ? Ulayergridsettings::GridSortText(*grid.Columns()) : std::string());
  if (ShowMessages) Umodalhost::ShowMessage("Настройки сохранены");
}

void TLayerRemoteReg::LoadViewSettings(TfLayerView& view) {
  // Unlike saving, loading takes the form's layer even when it is null.
  layer_ = view.Layer();
  if (!layer_) return;
  Ref<IRegistryNode> node;
  try {
    node = Ulayergridsettings::LayerNode(AliasOf(layer_));
  } catch (const std::exception& error) {
    // A store without a root holds no settings: the grid keeps the layout it was set up with.
    Ulogging::Log("TLayerRemoteReg.LoadViewSettings: " + std::string(error.what()));
    return;
  }
  if (!node || !node->Exists()) return;
  TCoolGrid& grid = *view.cgLayerView;
  const std::string name = grid.objectName().toStdString();
  grid.LoadState(ReadText(node, name + kStateEntry));
  if (!grid.Columns()) return;
  // The returned items are the sort parts that were skipped; they are only logged, and loading
  // continues.
  for (const std::string& item :
       Ulayergridsettings::ApplyGridSortText(*grid.Columns(), ReadText(node, name + kSortEntry)))
    Ulogging::Log("TLayerRemoteReg.LoadViewSettings: пропущен элемент сортировки \"" + item + "\"");
  grid.ResortColumns();
}

void TLayerRemoteReg::DeleteLayerSettings(const Ref<ILayer>& layer) {
  layer_ = layer;
  if (!layer_) return;
  Ref<IRegistryNode> node = Ulayergridsettings::LayerNode(AliasOf(layer_));
  if (!node) throw EBaseException(Ulayergridsettings::kNoRegistryRoot);
  // Only the stored settings go; a grid on screen keeps its present layout.
  node->DropContents();
  if (ShowMessages) Umodalhost::ShowMessage("Настройки удалены");
}
