// Fuzz target of the mapping texts administrators type into the parameters of an operation
// binding ("Маппинг.Ключи", "Маппинг.Параметры", "Маппинг.Значения") and its extras
// ("Поправки.ДопКлючи", "Поправки.ДопМаппинг"). The input is five lines: the keys, the extra keys,
// the values, the extra values and the extra mapping the extended grouping reads (a first line
// beginning with "#" leaves the operations out of its reach).
// - MergeMappingList hands back only items it was given, none of them blank or a "-" removal.
// - BuildFieldMapping makes a key row per item of the merged keys and a value row per item of
//   the merged values.
// - The merge templates of relative changes and notes either name the missing parameter or are
//   run by the merge the controllers run, over a layer and its operation data.
// - The extended grouping over registry data sets hands back as many items as it was given, each
//   registry item as "A=A" with A a field of the operation data, or raises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "amendments/ExtendedGrouping.h"
#include "amendments/OperationControllers.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"

using namespace Uoperationcontrollers;

namespace {

std::vector<std::string> Lines(const std::string& text, size_t count) {
  std::vector<std::string> lines(count);
  size_t start = 0;
  for (size_t i = 0; i < count && start <= text.size(); ++i) {
    const size_t end = i + 1 == count ? text.size() : text.find('\n', start);
    lines[i] = text.substr(start, (end == std::string::npos ? text.size() : end) - start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

size_t NonBlank(const std::vector<std::string>& items) {
  size_t count = 0;
  for (const std::string& item : items)
    if (!Text::Trim(item).empty()) ++count;
  return count;
}

bool Contains(const std::vector<std::string>& items, const std::string& item) {
  for (const std::string& given : items)
    if (given == item) return true;
  return false;
}

void CheckMerge(const std::string& base, const std::string& extra) {
  std::vector<std::string> given = Text::CommaTextSplit(base + "," + extra);
  bool removals = false;
  for (const std::string& item : given) {
    const std::string trimmed = Text::Trim(item);
    if (trimmed.size() > 1 && trimmed[0] == '-') removals = true;
  }
  const size_t nonBlank = NonBlank(given);
  for (const std::string& item : Text::CommaTextSplit(extra)) given.push_back(item);
  const std::string joined = MergeMappingList(base, extra);
  const std::vector<std::string> merged =
      joined.empty() ? std::vector<std::string>() : Text::CommaTextSplit(joined);
  for (const std::string& item : merged) {
    const std::string trimmed = Text::Trim(item);
    if (trimmed.empty() || (trimmed.size() > 1 && trimmed[0] == '-')) std::abort();
    if (!Contains(given, item)) std::abort();
  }
  if (!removals && merged.size() != nonBlank) std::abort();
}

void CheckFieldMapping(const std::vector<std::string>& line) {
  const TBindParams params = {{kKeysParam, line[0]}, {kValuesParam, line[2]}};
  Ref<TStaticSet> mapping = BuildFieldMapping(params, line[1], line[3]);
  const std::string keys = line[1].empty() ? line[0] : MergeMappingList(line[0], line[1]);
  const std::string values = line[3].empty() ? line[2] : MergeMappingList(line[2], line[3]);
  const size_t keyRows = MappingRows(*mapping, 1).size();
  const size_t valueRows = MappingRows(*mapping, 2).size();
  if (keyRows != NonBlank(Text::CommaTextSplit(keys))) std::abort();
  if (valueRows != NonBlank(Text::CommaTextSplit(values))) std::abort();
  if (MappingRows(*mapping).size() != keyRows + valueRows) std::abort();
}

Ref<TStaticSet> LayerSet(bool operationData) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->CreateField("Раздел", ftInteger);
  set->CreateField("Код", ftInteger);
  set->CreateField("Сумма", ftFloat);
  set->CreateField("Примечание", ftString, 100);
  set->CreateField("UpdateGroupIndex", ftInteger);
  set->Open();
  for (int row = 0; row < 3; ++row) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(row + 1);
    set->FieldByName("Раздел")->SetAsInteger(1);
    set->FieldByName("Код")->SetAsInteger(operationData ? row + 2 : row + 1);
    set->FieldByName("Сумма")->SetAsFloat(operationData ? 10.5 : 200);
    set->FieldByName("Примечание")->SetAsString("примечание");
    set->FieldByName("UpdateGroupIndex")->SetAsInteger(row % 2 + 1);
    set->Post();
  }
  return set;
}

void CheckTemplates(const std::vector<std::string>& line) {
  const TBindParams params = {{kKeysParam, line[0]}, {kValuesParam, line[2]}};
  for (int kind = 0; kind < 2; ++kind) {
    std::string merge;
    try {
      merge = kind ? BuildNoteTemplate(params, line[1], line[3], false, 4, "Слой")
                   : BuildModificationsTemplate(params, line[1], line[3], false, true, 2, "Слой");
    } catch (const EBaseException& e) {
      if (std::string(e.what()).find("Не определен параметр Маппинг.") == std::string::npos)
        std::abort();
      if (!line[0].empty() && !line[2].empty()) std::abort();
      continue;
    }
    Ref<TStaticSet> layer = LayerSet(false);
    Ref<TStaticSet> data = LayerSet(true);
    try {
      layer->GroupData(*data, merge);
    } catch (const EBaseException&) {
    }
  }
}

Ref<TStaticSet> Registry(const std::vector<const char*>& strings) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ИД", ftInteger);
  set->CreateField("Заявка_ИД", ftInteger);
  set->CreateField("Поправка_ИД", ftInteger);
  for (const char* name : strings) set->CreateField(name, ftString, 50);
  set->Open();
  for (int row = 1; row <= 2; ++row) {
    set->Append();
    set->FieldByName("ИД")->SetAsInteger(row);
    set->FieldByName("Заявка_ИД")->SetAsInteger(row + 10);
    set->FieldByName("Поправка_ИД")->SetAsInteger(row + 20);
    for (const char* name : strings) set->FieldByName(name)->SetAsString("текст");
    set->Post();
  }
  return set;
}

void CheckGrouping(const std::string& mapping, bool withOperations) {
  const int flags = GroupingRegistries(mapping);
  if (!flags) return;
  TGroupingRegistry operations{withOperations ? Registry({"ИмяОперации"}) : nullptr, nullptr};
  TGroupingRegistry requests{Registry({"Основание"}), nullptr};
  TGroupingRegistry amendments{Registry({"ИмяПоправки"}), nullptr};
  Ref<TStaticSet> data = LayerSet(true);
  Ref<TStaticSet> target = LayerSet(false);
  std::string grouped = mapping;
  try {
    GroupRegistryFields(*data, *target, flags, operations, requests, amendments, grouped);
  } catch (const EBaseException&) {
    return;
  }
  const std::vector<std::string> given = Text::CommaTextSplit(mapping);
  const std::vector<std::string> back = Text::CommaTextSplit(grouped);
  if (back.size() != given.size()) std::abort();
  for (size_t i = 0; i < given.size(); ++i) {
    bool registry = false;
    for (const char* prefix : {"Операция.", "Заявка.", "Поправка."})
      if (Text::Pos(prefix, given[i]) > 0 && (withOperations || std::string(prefix) != "Операция."))
        registry = true;
    if (!registry) continue;
    std::string name, value;
    if (!Text::SplitNameValue(back[i], name, value) || name != value) std::abort();
    if (!data->FindField(name)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  const std::vector<std::string> line = Lines(text, 5);
  CheckMerge(line[0], line[1]);
  CheckMerge(line[2], line[3]);
  CheckFieldMapping(line);
  CheckTemplates(line);
  CheckGrouping(line[4], line[0].rfind('#', 0) != 0);
  return 0;
}
