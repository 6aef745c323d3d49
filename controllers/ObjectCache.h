// The object cache: named values of a component, some of them objects the cache owns and
// finalizes when no entry holds them any more or when it is cleared; and the controller
// "Платформа.ИнициализироватьКэш" that puts a new cache at an object path.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/ParamValues.h"
#include "platform/events/Controller.h"
#include "platform/events/ObjectStructure.h"

//! Named values, some of them owned objects.
class IObjectCache : public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{895F3A30-DE36-48B0-B66E-8A87A024D313}");
  //! Stores `value` under `name`, replacing what the name held; with `own`, an object value is
  //! owned by the cache.
  virtual void Put(const std::string& name, const Variant& value, bool own) = 0;
  //! Stores every entry of `params`, not owned, in their order.
  virtual void PutAll(const Ref<IParamValues>& params) = 0;
  //! The value of a name; Null when the name was never put.
  virtual Variant Get(const std::string& name) = 0;
  //! Whether the name holds a value other than Null.
  virtual bool Contains(const std::string& name) = 0;
  //! Sets the name's value to Null (a name never put stays absent).
  virtual void Remove(const std::string& name) = 0;
  //! Finalizes the owned objects, newest first, and drops every entry.
  virtual void Clear() = 0;
  //! A copy of the entries.
  virtual Ref<IParamValues> GetValues() = 0;
  //! The owned object at `index` (newest first).
  virtual Ref<IObject> GetOwnedObject(int index) = 0;
  //! How many objects the cache owns.
  virtual int GetOwnedCount() = 0;
};

//! The object cache of components.
class TObjectCache : public TBaseObject,
                     public virtual IObjectCache,
                     public virtual IInternalObjectsContainer,
                     public virtual IRefreshable {
 public:
  QUILLON_CLASS(TObjectCache, TBaseObject)
  TObjectCache();
  //! Clears the cache: its owned objects are finalized.
  ~TObjectCache() override;

  //! Replaces what the name held: the old value, when it is an owned object that no other entry
  //! holds and that is not the new value, is finalized first. With `own`, an object value joins
  //! the owned objects at the front (once).
  void Put(const std::string& name, const Variant& value, bool own) override;
  void PutAll(const Ref<IParamValues>& params) override;
  Variant Get(const std::string& name) override;
  bool Contains(const std::string& name) override;
  //! An owned object is finalized only when no other entry still holds it.
  void Remove(const std::string& name) override;
  void Clear() override;
  Ref<IParamValues> GetValues() override;
  //! Raises EIndexOutOfBoundsException outside 0..GetOwnedCount()-1.
  Ref<IObject> GetOwnedObject(int index) override;
  int GetOwnedCount() override;

  Ref<IList> GetInternalObjects() override { return owned_; }
  std::string GetInternalObjectNames() override;

  //! Clear.
  void Refresh() override { Clear(); }
  //! Clear; the cache stays usable.
  void Finalize() override { Clear(); }

  //! Get.
  Variant Get_PropValue(const std::string& name) override { return Get(name); }
  //! Put, not owned.
  void Set_PropValue(const std::string& name, const Variant& value) override {
    Put(name, value, false);
  }
  //! One property record per entry name, in order, of kind 5 with the current value (Null for
  //! a removed entry).
  Ref<IList> EnumProps() override;

 private:
  //! Takes `object` out of the owned objects and finalizes it, unless it is not owned or an
  //! entry other than the one at `skip` holds it.
  void LetGo(const Ref<IObject>& object, int skip);
  //! Index of `object` in the owned objects, or -1.
  int OwnedIndex(IObject* object);
  //! The index of a name's entry (letter case ignored), or -1.
  int EntryIndex(const std::string& name);

  std::vector<std::pair<std::string, Variant>> values_;  // the entries, in the order put
  Ref<IList> owned_;
  // Looked up by hash, not by a walk of the entries: a panel keeps a bind per parameter here.
  std::unordered_map<std::string, int> byName_;    // name as put or asked → entry index
  std::unordered_map<std::string, int> byFolded_;  // folded name → entry index
  std::unordered_set<const IObject*> ownedSet_;    // the owned objects, for the check at a put
};

//! "Платформа.ИнициализироватьКэш": writes a new object cache at "ПутьККэшу" from "Владелец";
//! a path that cannot be reached leaves everything as it was.
class TInitCache : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TInitCache, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.ИнициализироватьКэш";
  void Perform(const Ref<IParamValues>& params) override;
};

class IObjectCompositionDef;

//! Fills an object cache from a component structure ("Описание"), highest priority first;
//! answers the controller connections made ("ПодключенияОбработчиков"). Not registered: the
//! components that use it make one per call.
class TObjectCacheFiller : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TObjectCacheFiller, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
  //! The records ordered by descending Priority, equal ones in list order.
  static Ref<IList> SortByPriority(const Ref<IList>& list);
  //! `text` with each "%Name%" replaced by the text at the path Name from `source`; values
  //! are substituted again. A value that is no string raises; so does a placeholder whose value
  //! leads back to itself.
  static std::string SubstitutePlaceholders(const std::string& text, const Variant& source);

 private:
  //! Puts one record's object into the cache (or only reconnects its handlers when the entry
  //! stays) and appends the connections made to `made`.
  void FillItem(const Ref<IObjectCache>& cache, const Ref<IObjectCompositionDef>& item,
                bool replace, const Ref<IList>& made, const Ref<IParamValues>& fillerParams);
};

namespace Uobjectcache {
//! Registers "Платформа.ИнициализироватьКэш" in "System.Controllers".
void RegisterObjectCacheControllers();
//! What RegisterObjectCacheControllers registers.
TRegisteredNames ObjectCacheControllersNames();
}  // namespace Uobjectcache
