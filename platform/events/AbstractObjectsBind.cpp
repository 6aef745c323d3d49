/*
 * Keeps objects in named slots and surrounds their use with connect and disconnect hooks that
 * subclasses fill in. Slots are reached through one search that ignores case; property reads and
 * writes use the same search and fall through to the base object when it finds nothing. Connect
 * runs its hook first and judges completeness afterwards, so the hook may itself fill slots.
 */
#include "platform/events/AbstractObjectsBind.h"

#include "platform/core/Text.h"
#include "platform/events/Logging.h"

TAbstractObjectsBind::TAbstractObjectsBind(const std::vector<std::string>& objectNames) {
  // A name repeated in another case adds no second slot: {"Doc", "DOC"} gives one slot, spelled
  // "Doc".
  for (const auto& name : objectNames)
    if (SlotIndex(name) < 0) slots_.push_back({name, nullptr});
}

int TAbstractObjectsBind::SlotIndex(const std::string& name) const {
  for (size_t i = 0; i < slots_.size(); ++i)
    if (Text::SameText(slots_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> TAbstractObjectsBind::ObjectNames() const {
  std::vector<std::string> names;
  for (const auto& slot : slots_) names.push_back(slot.Name);
  return names;
}

Ref<IObject> TAbstractObjectsBind::Get_Obj(const std::string& name) {
  int i = SlotIndex(name);
  return i < 0 ? nullptr : slots_[i].Object;
}

void TAbstractObjectsBind::Set_Obj(const std::string& name, const Ref<IObject>& object) {
  int i = SlotIndex(name);
  if (i < 0) {
    // Stored metadata with a stray name must keep working.
    Ulogging::Log(ClassName() + ": объект \"" + name + "\" не объявлен в соединении");
    return;
  }
  slots_[i].Object = object;
}

bool TAbstractObjectsBind::Connect() {
  connected_ = false;
  DoReconnectObjects("");
  // One empty slot makes the answer false, yet nothing the hook has done is undone here.
  for (const auto& slot : slots_)
    if (!slot.Object) return false;
  connected_ = true;
  return true;
}

void TAbstractObjectsBind::Disconnect() {
  DoDisconnectObjects("");
  connected_ = false;
}

void TAbstractObjectsBind::Clear() {
  Disconnect();
  for (auto& slot : slots_) slot.Object = nullptr;
}

Variant TAbstractObjectsBind::Get_PropValue(const std::string& name) {
  int i = SlotIndex(name);
  if (i < 0) return TEventedObject::Get_PropValue(name);
  return slots_[i].Object ? Variant(slots_[i].Object) : Variant::NilInterface();
}

void TAbstractObjectsBind::Set_PropValue(const std::string& name, const Variant& value) {
  int i = SlotIndex(name);
  if (i < 0) return TEventedObject::Set_PropValue(name, value);
  // A clear value empties the slot. An interface that is no IObject raises before the assignment,
  // so the slot keeps its old object.
  Ref<IInterface> itf = value.IsClear() ? nullptr : value.AsInterface();
  Ref<IObject> object = Supports<IObject>(itf);
  if (itf && !object) throw EInvalidCast();
  slots_[i].Object = object;
}

void TAbstractObjectsBind::DoReconnectObjects(const std::string&) {}
void TAbstractObjectsBind::DoDisconnectObjects(const std::string&) {}

void TAbstractObjectsBind::DoFinalize() {
  for (auto& slot : slots_) slot.Object = nullptr;
  connected_ = false;
  TEventedObject::DoFinalize();
}
