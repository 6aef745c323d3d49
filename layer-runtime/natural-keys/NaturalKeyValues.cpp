/*
 * Turns the natural-key store fields of the current record into an array of texts or one readable
 * line, both in the order of the store list that StoreFields splits and trims.
 */
#include "layer-runtime/natural-keys/NaturalKeyValues.h"

#include <vector>

#include "layer-model/LayerDescription.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"

namespace {

std::vector<std::string> StoreFields(const Ref<ILayer>& layer) {
  std::vector<std::string> names;
  for (const std::string& name :
       Text::CommaTextSplit(layer->GetDescription()->GetNaturalKeyStoreList())) {
    const std::string trimmed = Text::Trim(name);
    if (!trimmed.empty()) names.push_back(trimmed);
  }
  return names;
}

}  // namespace

namespace Ulayercontrollers {

void GetNaturalKeyStoreValues(const Ref<ILayer>& layer, Variant& values) {
  Ref<TStaticSet> data = layer->GetData();
  std::vector<Variant> items;
  for (const std::string& name : StoreFields(layer))
    items.push_back(Variant(data->FieldByName(name)->AsString()));
  values = Variant::ArrayOf(std::move(items), 0);
}

void GetNaturalKeyText(const Ref<ILayer>& layer, std::string& text) {
  Ref<TStaticSet> data = layer->GetData();
  const std::vector<std::string> names = StoreFields(layer);
  text.clear();
  // Each part is put in front, so walking backwards keeps list order: "Год=2; " first, then
  // "Код=12; Год=2; ".
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    TField* field = data->FieldByName(*name);
    text = field->DisplayLabel() + "=" + field->DisplayText() + "; " + text;
  }
  // Without store fields the text is empty, and pop_back on an empty string is undefined.
  if (!text.empty()) text.pop_back();
}

}  // namespace Ulayercontrollers
