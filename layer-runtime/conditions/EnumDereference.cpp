/*
 * Turns the integers in a layer's enumeration fields into the names of their values, working on a
 * copy of the data. The controller has PrepareEnumDereferences lay out the copy with string fields
 * and bind one dereference to each; a pump then copies the records, and its hook applies the whole
 * list to each of them. On this path a dereference reads the copied integer from its destination
 * and overwrites it with text. Destinations are bare field pointers, so the copy's fields must
 * stay in place while the list is used.
 */
#include "layer-runtime/conditions/EnumDereference.h"

#include "layer-model/EnumStore.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldTypes.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersManagerLink.h"
#include "layer-model/ProjectUtils.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"

namespace {
//! Size in characters of the string fields that receive names.
constexpr int kNameFieldSize = 8192;
//! Field types of enumeration and multi-enumeration fields.
constexpr int kEnumFieldType = 8;
constexpr int kMultiEnumFieldType = 18;
}  // namespace

// ---- TEnumDereference -------------------------------------------------------------------------

TEnumDereference::TEnumDereference(int kind, Ref<TStaticSet> values, TField* destination,
                                   TField* source)
    : kind_(kind), values_(std::move(values)), destination_(destination), source_(source) {
  // A value set without "Name" leaves nameField_ null, which both Apply methods test before
  // reading a name.
  if (values_) nameField_ = values_->FindField("Name");
}

TEnumDereference::~TEnumDereference() = default;

// Null, or a text that AsInteger refuses such as "abc", gives false and leaves `value` untouched,
// so one odd record does not stop the pump.
bool TEnumDereference::ReadSource(int32_t& value) const {
  TField* source = source_ ? source_ : destination_;
  if (!source || source->IsNull()) return false;
  try {
    value = source->AsInteger();
  } catch (const std::exception&) {
    // A copied text that is no integer is left as it stands.
    return false;
  }
  return true;
}

void TEnumDereference::Apply() {
  int32_t value = 0;
  if (!values_ || !nameField_ || !values_->Active() || !ReadSource(value)) return;
  // FindKey moves the value set to the matching row, and nameField_ then reads from that row. If
  // key 3 is named "Open", a copied "3" becomes "Open".
  if (values_->FindKey({Variant(value)})) destination_->SetAsString(nameField_->AsString());
}

void TMultiEnumDereference::Apply() {
  int32_t value = 0;
  // The integer is read before Destination is cleared: it may be the copied value itself.
  const bool any = ReadSource(value);
  std::string names;
  if (any && values_ && nameField_ && values_->Active()) {
    // Unsigned bits keep the test well defined for negative integers: -1 has all 32 bits set and
    // picks every row except those at positions 31, 63 and so on.
    const uint32_t bits = static_cast<uint32_t>(value);
    int position = 0;
    // Positions follow the set's current row order, not the keys. For 5 (binary 101) rows 0 and 2
    // are taken, giving "A; C; " if they are named A and C; row 32, if there is one, shares bit 0
    // and is taken too.
    for (values_->First(); !values_->Eof(); values_->Next(), ++position) {
      const int bit = position % 32;
      if (bit == 31 || (bits & (1u << bit)) == 0) continue;
      names += nameField_->AsString() + "; ";
    }
  }
  // Cuts the final two-character separator; the test keeps the size of an empty string from
  // wrapping below zero.
  if (!names.empty()) names.resize(names.size() - 2);
  // Written even when empty, so a null, zero or unreadable integer clears the field, whereas the
  // single-value Apply leaves it.
  destination_->SetAsString(names);
}

// ---- Lists ------------------------------------------------------------------------------------

namespace Uenumdereference {

void ApplyEnumDereferences(const TEnumDereferenceList& list) {
  for (const auto& dereference : list) dereference->Apply();
}

// The cast is unchecked, so `data` must point to a living TEnumDereferenceList. The record
// arguments go unused because each dereference already holds its fields.
bool ApplyEnumDereferencesHook(void* data, TStaticSet&, TRecordHandle, int, int) {
  ApplyEnumDereferences(*static_cast<const TEnumDereferenceList*>(data));
  return true;
}

TEnumDereferenceList PrepareEnumDereferences(const Ref<ILayer>& layer, TStaticSet& copy,
                                             TEnumStore& enums) {
  Ref<TStaticSet> data = layer->GetData();
  Ref<ILayerDescription> description = layer->GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  // Starts from a closed set without fields, so a reused copy keeps nothing of an earlier layout.
  if (copy.Active()) copy.Close();
  copy.ClearFields();

  // The fields are laid out in the data's order, a name field standing in the place of each
  // enumeration field; the dereferences are bound once the copy is laid out.
  struct TPending {
    int Kind;
    int32_t EnumRef;
    std::string Name;
  };
  std::vector<TPending> pending;
  const TLayerFieldTypeBase& stringType = LayerFieldTypes().GetFieldType(3);
  for (int i = 0; i < data->FieldCount(); ++i) {
    TField* field = data->Fields(i);
    const std::string& name = field->FieldName();
    int type = 0;
    int32_t enumRef = 0;
    // Find positions `fields` on the entry that FieldType and EnumRef then read. A field with no
    // description keeps type 0 and is cloned unchanged.
    if (fields && fields->Find(name)) {
      type = fields->FieldType();
      enumRef = fields->EnumRef();
    }
    if (type == kEnumFieldType || type == kMultiEnumFieldType) {
      stringType.CreateField(copy, name)->SetSize(kNameFieldSize);
      pending.push_back({type, enumRef, name});
    } else {
      copy.AddField(field->CloneDefinition());
    }
  }

  TEnumDereferenceList list;
  for (const TPending& p : pending) {
    Ref<TStaticSet> values = enums.GetEnumValues(p.EnumRef);
    TField* destination = copy.FieldByName(p.Name);
    // The pump copies the integer into the name field and does not move the layer's cursor,
    // so each dereference reads the copied integer.
    if (p.Kind == kMultiEnumFieldType)
      list.push_back(std::make_unique<TMultiEnumDereference>(p.Kind, values, destination, nullptr));
    else
      list.push_back(std::make_unique<TEnumDereference>(p.Kind, values, destination, nullptr));
  }
  copy.Open();
  return list;
}

}  // namespace Uenumdereference

// ---- TLayerEnumDereferenceController ----------------------------------------------------------

void TLayerEnumDereferenceController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EInvalidCast();
  Ref<ILayersManagerLink> manager =
      Uglobalvars::ObjectFactory()->GetSingletonAs<ILayersManagerLink>(kLayersManagerClassName);
  Ref<TEnumStore> enums =
      manager ? Ref<TEnumStore>(dynamic_cast<TEnumStore*>(manager->GetEnumStoreObject().get()))
              : nullptr;
  // Also raised when the manager's store object is not a TEnumStore, since the cast then gives
  // null.
  if (!enums) throw EBaseException(ClassName(), "Менеджер слоев не определен", "Perform");

  Ref<TStaticSet> copy = MakeRef<TStaticSet>();
  TEnumDereferenceList list = Uenumdereference::PrepareEnumDereferences(layer, *copy, *enums);
  Ref<TStaticSet> data = layer->GetData();
  Ref<IStaticSet> adapter;
  if (!list.empty()) {
    {
      // The hook holds a bare pointer to the local list, while the copy is handed on to the
      // adapter, so the handle is confined to this block around the pump.
      const THookHandle hook = Udatasethooks::ConnectPumpRecord(
          *copy, {&Uenumdereference::ApplyEnumDereferencesHook, &list});
      copy->PumpData(*data, usUnmodified);
    }
    adapter = Uadapterssupport::GetDataSetAdapter(Uprojectutils::GetHostApplication(), copy, true);
  } else {
    adapter = Uadapterssupport::GetDataSetAdapter(Uprojectutils::GetHostApplication(), data, false);
  }
  params->Set_AsItf("Результат", Ref<IInterface>(adapter));
}
