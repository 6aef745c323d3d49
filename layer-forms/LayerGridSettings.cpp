/*
 * Finds the registry node of a layer's grid settings and turns the sort directions of the column
 * titles into one line of text and back. The text written by GridSortText is comma text, so
 * ApplyGridSortText can split it again even when a field name holds a comma or a quote.
 */
#include "layer-forms/LayerGridSettings.h"

#include <charconv>

#include "platform/core/Text.h"
#include "views/GridSettings.h"

namespace Ulayergridsettings {

std::string LayerNodePath(const std::string& alias) {
  return Ugridsettings::AliasPath(alias);
}

Ref<IRegistryNode> LayerNode(const std::string& alias) {
  Ref<IRegistry> registry = Ugridsettings::SettingsRegistry();
  if (!registry) return nullptr;
  Ref<IRegistryNode> node =
      Ugridsettings::UserSettingsNode(registry, kLayersBranch, LayerNodePath(alias));
  if (!node) throw EBaseException(kNoRegistryRoot);
  return node;
}

std::string GridSortText(const TGridColumns& columns) {
  std::string text;
  for (int i = 0; i < columns.Count(); ++i) {
    const TGridColumn& c = columns.Items(i);
    if (c.FieldName().empty() || c.TitleSortDirection() == 0) continue;
    std::string item = c.FieldName() + "=" + std::to_string(c.TitleSortDirection());
    // Quotes inside an item are doubled: field A"B with direction 1 becomes "A""B=1".
    std::string quoted = "\"";
    for (char ch : item) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    text += (text.empty() ? "" : ",") + quoted + "\"";
  }
  return text;
}

std::vector<std::string> ApplyGridSortText(TGridColumns& columns, const std::string& text) {
  for (int i = 0; i < columns.Count(); ++i) columns.Items(i).SetTitleSortDirection(0);
  std::vector<std::string> malformed;
  for (const std::string& item : Text::CommaTextSplit(text)) {
    if (item.empty()) continue;
    std::string name, value;
    if (!Text::SplitNameValue(item, name, value)) {
      malformed.push_back(item);
      continue;
    }
    TGridColumn* column = columns.FindByFieldName(name);
    if (!column) continue;
    // The whole value has to be a number: "2" gives 2, while "2x", an empty value or one too large
    // for int gives 0, which leaves the title unsorted.
    int direction = 0;
    const char* end = value.data() + value.size();
    if (auto [ptr, ec] = std::from_chars(value.data(), end, direction);
        ec != std::errc() || ptr != end)
      direction = 0;
    column->SetTitleSortDirection(direction);
  }
  return malformed;
}

}  // namespace Ulayergridsettings
