/*
 * Lets a merge mapping refer to fields of three registries: operations, requests and amendments.
 * ExtendedGrouping finds out from the prefixes in the mapping which registries are needed, gathers
 * their layers and passes them to GroupRegistryFields. That creates the missing fields, copies the
 * registry values into the operation data and rewrites the mapping to plain field names for the
 * caller's own merge. The registries form a chain: an operation leads to its request and a request
 * to its amendment, so they have to be grouped in that order.
 */
#include "amendments/ExtendedGrouping.h"

#include <algorithm>
#include <vector>

#include "amendments/ModificationModel.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldTypes.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"

namespace Uoperationcontrollers {

namespace {

//! A field the grouping creates: in the operation data (AddToSrc false) or in the source.
struct TPlannedField {
  std::string Name;
  int Type = 3;
  int Size = 0;
  bool AddToSrc = false;
};

//! An item of the mapping and whether the grouping added it itself (a link).
struct TItem {
  std::string Text;
  bool Link = false;
};

// With `addToSrc` -1 either side matches, 0 asks for fields of the operation data and 1 for those
// of the source. The pointer leads into `plan`, so a later push_back may invalidate it.
const TPlannedField* FindPlanned(const std::vector<TPlannedField>& plan, const std::string& name,
                                 int addToSrc = -1) {
  for (const TPlannedField& row : plan)
    if (Text::SameText(row.Name, name) && (addToSrc < 0 || row.AddToSrc == (addToSrc != 0)))
      return &row;
  return nullptr;
}

// An item without "=" stands for the same field on both sides; " A = B " gives "A" and "B".
void SplitItem(const std::string& item, std::string& name, std::string& value) {
  if (!Text::SplitNameValue(item, name, value)) value = name;
  name = Text::Trim(name);
  value = Text::Trim(value);
}

//! Gives the data set the planned fields through the field-type registry: added in place when
//! the set can take them so (its rows and their pending states kept), else the rows are copied
//! aside, the set is closed, given the fields, reopened and given the rows back.
void AddPlannedFields(TStaticSet& data, const std::vector<TPlannedField>& fields) {
  if (fields.empty()) return;
  std::vector<Ref<TField>> made;
  for (const TPlannedField& planned : fields) {
    // The field type creates its field inside a data set, so a scratch set serves for that and the
    // field is then detached for use in `data`.
    TStaticSet scratch;
    TField* field = LayerFieldTypes().GetFieldType(planned.Type).CreateField(scratch, planned.Name);
    if (planned.Size != 0) field->SetSize(planned.Size);
    made.push_back(scratch.DetachField(planned.Name));
  }
  // Counts the fields taken in place. The first refusal ends the loop, and the slower path below
  // adds the rest from this index on.
  size_t next = 0;
  if (data.Active())
    while (next < made.size() && data.AddFieldInPlace(made[next])) ++next;
  if (next == made.size()) return;
  const bool active = data.Active();
  Ref<TStaticSet> rows;
  if (active) {
    rows = MakeRef<TStaticSet>();
    rows->Assign(data);
  }
  // The query manager is taken off while the set is closed and reopened, and put back last. The
  // rows return from the copy as unmodified, so on this path pending states are not kept.
  const Ref<IInterface> queryManager = data.QueryManager();
  data.SetQueryManager(nullptr);
  data.Close();
  for (; next < made.size(); ++next) data.AddField(made[next]);
  if (active) {
    data.Open();
    data.PumpData(*rows, usUnmodified);
    data.First();
  }
  data.SetQueryManager(queryManager);
}

void Group(TStaticSet& into, TStaticSet* registry, const std::string& key,
           const std::string& text) {
  if (!registry || text.empty()) return;
  into.GroupData(*registry, "keys=" + key + "; insert=false; default=false; " + text);
}

}  // namespace

// `start` counts characters from 1, and 0 is read as 1. Leading blanks are skipped; the cast to
// unsigned char stops bytes of multibyte characters from passing as blanks. " Sum+1" from 1 gives
// "Sum", and a text that begins with another sign gives an empty result.
std::string ExtractIdentifier(const std::string& text, size_t start) {
  size_t pos = Text::ByteOffset(text, start > 0 ? start - 1 : 0);
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) <= 32) ++pos;
  const size_t from = pos;
  while (pos < text.size()) {
    size_t next = pos;
    const char32_t c = Text::NextChar(text, next);
    const bool letter = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
                        (c >= U'0' && c <= U'9') || c == U'.' || c == U'\\' || c == U'_' ||
                        (c >= 0x0410 && c <= 0x044F);
    if (!letter) break;
    pos = next;
  }
  return text.substr(from, pos - from);
}

int GroupingRegistries(const std::string& mapping) {
  int flags = 0;
  // Requests are reached through operations and amendments through requests, so each flag brings
  // those before it: "Операция." gives 1, "Заявка." 3 and "Поправка." 7.
  if (mapping.find("Операция.") != std::string::npos) flags |= 1;
  if (mapping.find("Заявка.") != std::string::npos) flags |= 1 | 2;
  if (mapping.find("Поправка.") != std::string::npos) flags |= 1 | 2 | 4;
  return flags;
}

void GroupRegistryFields(TStaticSet& data, TStaticSet& target, int flags,
                         const TGroupingRegistry& operations, const TGroupingRegistry& requests,
                         const TGroupingRegistry& amendments, std::string& mapping) {
  std::vector<TItem> items;
  for (const std::string& item : Text::CommaTextSplit(mapping)) items.push_back({item, false});
  if ((flags & 1) && operations.Rows) items.push_back({"UpdateGroupIndex=Операция.ИД", true});
  if (flags & 2) {
    // A link takes two items: the first brings the request's ID from the operation into the data,
    // the second matches it with the request's own ID. The amendment link works the same way one
    // step further on.
    items.push_back({std::string(kRequestLink) + "=Операция.Заявка_ИД", true});
    items.push_back({std::string(kRequestLink) + "=Заявка.ИД", true});
  }
  if (flags & 4) {
    items.push_back({std::string(kAmendmentLink) + "=Заявка.Поправка_ИД", true});
    items.push_back({std::string(kAmendmentLink) + "=Поправка.ИД", true});
  }

  std::vector<TPlannedField> plan;
  struct TRegistry {
    const char* Prefix;
    const TGroupingRegistry& Source;
    std::string Key;
    std::string Grouping;
  };
  TRegistry registries[] = {{"Операция", operations, "UpdateGroupIndex", {}},
                            {"Заявка", requests, kRequestLink, {}},
                            {"Поправка", amendments, kAmendmentLink, {}}};
  for (TRegistry& registry : registries) {
    if (!registry.Source.Rows) continue;
    const std::string prefix = std::string(registry.Prefix) + ".";
    const Ref<ILayerFieldsDescription>& fields = registry.Source.Fields;
    // Runs backwards, so erasing an item does not shift those still to be visited.
    for (size_t i = items.size(); i-- > 0;) {
      const std::string item = items[i].Text;
      const long long at = Text::Pos(prefix, item);
      if (at <= 0) continue;
      std::string name, value;
      SplitItem(item, name, value);
      if (!data.FindField(name) && !FindPlanned(plan, name)) {
        TPlannedField planned{name, 3, 0, false};
        // Positions count characters from 1. In "X=Операция.Дата" the prefix is found at 3 and is
        // 9 long, so reading from 12 gives "Дата".
        const std::string field =
            ExtractIdentifier(item, static_cast<size_t>(at) + Text::Length(prefix));
        if (fields && !field.empty() && fields->Find(field)) {
          planned.Type = fields->FieldType();
          planned.Size = fields->FieldSize();
        }
        plan.push_back(planned);
      }
      // The registry's own merge knows no prefix: "X=Операция.Дата" is grouped as "X=Дата;", and
      // the caller's item becomes "X=X".
      registry.Grouping += Text::StringReplace(item, prefix, "", true, true) + ";";
      if (items[i].Link)
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      else
        // The operation data now holds the field: the controller's merge carries it on.
        items[i] = {name + "=" + name, false};
    }
  }
  for (size_t i = items.size(); i-- > 0;) {
    std::string name, value;
    SplitItem(items[i].Text, name, value);
    if (name.empty() || target.FindField(name) || FindPlanned(plan, name, 1)) continue;
    TPlannedField planned{name, 3, 0, true};
    // After the rewrite to "X=X" the value names the field planned for the operation data, so the
    // source field gets the same type and size. Without such a field, type 3 stays.
    if (const TPlannedField* from = FindPlanned(plan, ExtractIdentifier(value, 1))) {
      planned.Type = from->Type;
      planned.Size = from->Size;
    }
    plan.push_back(planned);
  }
  std::vector<TPlannedField> toData, toSource;
  for (const TPlannedField& row : plan) (row.AddToSrc ? toSource : toData).push_back(row);
  AddPlannedFields(data, toData);
  AddPlannedFields(target, toSource);
  // The fields must exist by now. The array order matters as well: each grouping fills the link
  // field by which the next registry is keyed.
  for (const TRegistry& registry : registries)
    Group(data, registry.Source.Rows.get(), registry.Key, registry.Grouping);
  // A link no registry at hand took (the operations missing, their request link with them)
  // is the grouping's own item: it never goes back to the caller's merge.
  std::vector<std::string> left;
  for (const TItem& item : items)
    if (!item.Link) left.push_back(item.Text);
  mapping = Text::CommaTextJoin(left);
}

void ExtendedGrouping(const Ref<ILayer>& operationData, const Ref<ILayer>& source,
                      const Variant& operations, const Variant& requests, std::string& mapping) {
  const int flags = GroupingRegistries(mapping);
  if (!flags) return;
  const std::string alias = operationData && operationData->GetDescription()
                                ? operationData->GetDescription()->Alias()
                                : std::string();
  try {
    // A missing layer gives a registry without rows, which GroupRegistryFields passes over.
    auto registry = [](const Ref<ILayer>& layer) {
      TGroupingRegistry made;
      if (!layer) return made;
      made.Rows = layer->GetData();
      if (layer->GetDescription()) made.Fields = layer->GetDescription()->GetFieldsDescription();
      return made;
    };
    Ref<ILayer> operationsLayer, requestsLayer, amendmentsLayer;
    if ((flags & 1) && operations.IsInterface())
      operationsLayer = Supports<ILayer>(operations.AsInterface());
    if ((flags & 2) && requests.IsInterface())
      requestsLayer = Supports<ILayer>(requests.AsInterface());
    // The caller supplies operations and requests, but the amendments are opened here, and just
    // when the mapping needs them.
    if (flags & 4) {
      TLayersManager* manager = source ? source->GetLayersManager() : nullptr;
      if (!manager) manager = GetLayersManager();
      if (!manager) throw EBaseException("нет менеджера слоёв");
      amendmentsLayer = manager->CreateLayer(Variant(Umodificationmodel::kAmendmentsAlias), 1);
      dynamic_cast<TLayer&>(*amendmentsLayer).Open(Ref<IInterface>());
    }
    GroupRegistryFields(*operationData->GetData(), *source->GetData(), flags,
                        registry(operationsLayer), registry(requestsLayer),
                        registry(amendmentsLayer), mapping);
  } catch (const std::runtime_error& e) {
    // Adds the alias of the operation data to the original message. Exceptions not derived from
    // std::runtime_error, such as std::bad_cast, pass unchanged.
    throw EBaseException(kGroupingError + alias + ": \r\n" + e.what());
  }
}

}  // namespace Uoperationcontrollers
