#include "layer-runtime/versions/VersionLocker.h"

#include <set>

#include "layer-data/NaturalKeys.h"
#include "layer-data/UpdateQueries.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/versions/VersionDefs.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/DatabaseError.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SaveGuards.h"

namespace {

//! The text of a field of the current row ("" for null).
std::string TextOf(TStaticSet& data, const char* name) {
  TField* field = data.FieldByName(name);
  return field->IsNull() ? std::string() : field->AsString();
}

//! The integer of a field of the current row (0 for null).
int IntOf(TStaticSet& data, const char* name) {
  TField* field = data.FieldByName(name);
  return field->IsNull() ? 0 : field->AsInteger();
}

}  // namespace

namespace Uversionlocker {
void TakeLockGuard(TQueryManager& queryManager, int locksLayerId, const std::string& alias) {
  // The scope is the negated layer ID: it never meets the natural-key guards of the layer.
  Usaveguards::TakeGuard(queryManager, -locksLayerId,
                         Unaturalkeys::GuardKey({"VersionLock", Text::UpperCase(alias)}));
}
}  // namespace Uversionlocker

TLayer& TVersionLocker::Held(Ref<ILayer>& held, const char* alias) {
  if (held) {
    // Every question is answered from the stored rows: a lock another user committed since the
    // last question counts at once.
    auto& object = dynamic_cast<TLayer&>(*held);
    object.Open(nullptr);
    return object;
  }
  {
    TLayersManager* manager = GetLayersManager();
    if (!manager) throw EBaseException("TVersionLocker", "Менеджер слоев не запущен", "GetLayer");
    Ref<ILayer> layer = manager->CreateLayer(Variant(alias));
    auto* object = dynamic_cast<TLayer*>(layer.get());
    if (!object) throw EInvalidCast();
    object->Open(nullptr);
    held = layer;
  }
  return dynamic_cast<TLayer&>(*held);
}

bool TVersionLocker::IsLocked(const std::string& alias, int number) {
  TStaticSet& entries = *Held(entries_, Uversionsdefs::kVersionsInAssembliesAlias).GetData();
  TStaticSet& locks = *Held(locks_, Uversionlocker::kLocksAlias).GetData();
  // The assemblies holding the version; rows are compared in code, so no alias ever becomes
  // part of a filter text.
  std::set<int> assemblies;
  for (entries.First(); !entries.Eof(); entries.Next())
    if (Text::SameText(TextOf(entries, "АлиасСлоя"), alias) &&
        !entries.FieldByName("НомерВерсии")->IsNull() && IntOf(entries, "НомерВерсии") == number &&
        !entries.FieldByName("КодСборки")->IsNull())
      assemblies.insert(IntOf(entries, "КодСборки"));
  if (assemblies.empty()) return false;
  for (locks.First(); !locks.Eof(); locks.Next()) {
    if (IntOf(locks, "Блокировать") != 1 || locks.FieldByName("КодСборки")->IsNull() ||
        !assemblies.count(IntOf(locks, "КодСборки")))
      continue;
    // A lock without an alias covers every layer of the assembly.
    if (locks.FieldByName("Алиас")->IsNull() || Text::SameText(TextOf(locks, "Алиас"), alias))
      return true;
  }
  return false;
}

void TVersionLocker::GetLockedVersions(const std::string& alias, std::string& text) {
  TStaticSet& locks = *Held(locks_, Uversionlocker::kLocksAlias).GetData();
  text.clear();
  for (locks.First(); !locks.Eof(); locks.Next()) {
    if (locks.FieldByName("Алиас")->IsNull() || !Text::SameText(TextOf(locks, "Алиас"), alias) ||
        IntOf(locks, "Блокировать") == 0 || locks.FieldByName("Версия")->IsNull())
      continue;
    text += (text.empty() ? "" : ",") + TextOf(locks, "Версия");
  }
}

void TVersionLocker::StoreLock(const std::string& alias, int number, bool lock) {
  TLayer& layer = Held(locks_, Uversionlocker::kLocksAlias);
  TLayersManager* manager = layer.GetLayersManager();
  Ref<TQueryManager> queryManager = manager ? manager->GetQueryManager() : nullptr;
  Ulayer::SaveAsOne(queryManager, [&] {
    // Every locker changing this alias takes the same guard row first: the second waits until
    // the first ends and then reads what the first committed.
    Uversionlocker::TakeLockGuard(*queryManager, layer.LayerID(), alias);
    layer.Open(nullptr);
    TStaticSet& data = *layer.GetData();
    const Variant value(lock ? 1 : 0);
    layer.BeginChanges();
    try {
      bool found = false;
      for (data.First(); !data.Eof(); data.Next()) {
        if (data.FieldByName("Алиас")->IsNull() || !Text::SameText(TextOf(data, "Алиас"), alias) ||
            data.FieldByName("Версия")->IsNull() || IntOf(data, "Версия") != number)
          continue;
        // Rows doubled by earlier versions of the locker all take the value: none stays locked.
        found = true;
        if (IntOf(data, "Блокировать") == (lock ? 1 : 0) &&
            !data.FieldByName("Блокировать")->IsNull())
          continue;
        data.Edit();
        data.FieldByName("Блокировать")->SetValue(value);
        data.Post();
      }
      if (!found) {
        data.Append();
        data.FieldByName("Алиас")->SetValue(Variant(alias));
        data.FieldByName("Версия")->SetValue(Variant(number));
        data.FieldByName("Блокировать")->SetValue(value);
        data.Post();
      }
    } catch (...) {
      layer.EndChanges();
      throw;
    }
    layer.EndChanges();
    layer.Save();
  });
}

void TVersionLocker::SetLock(const std::string& alias, int number, bool lock) {
  for (int attempt = 1;; ++attempt) {
    try {
      StoreLock(alias, number, lock);
      return;
    } catch (const EBaseException& e) {
      const bool conflict =
          dynamic_cast<const ERowVersionError*>(&e) || dynamic_cast<const EDatabaseError*>(&e);
      if (!conflict) throw;
      if (attempt == Uversionlocker::kSetLockAttempts)
        throw EBaseException(ClassName(),
                             Text::Format("Не удалось %s версию %d слоя %s: %s",
                                          {Variant(lock ? "заблокировать" : "разблокировать"),
                                           Variant(number), Variant(alias), Variant(e.Message())}),
                             "SetLock");
    }
  }
}

void TVersionLocker::Refresh() {
  for (Ref<ILayer>* held : {&locks_, &entries_})
    if (*held) dynamic_cast<TLayer&>(**held).Open(nullptr);
}

void TVersionLocker::DoFinalize() {
  locks_ = nullptr;
  entries_ = nullptr;
  TBaseObject::DoFinalize();
}
