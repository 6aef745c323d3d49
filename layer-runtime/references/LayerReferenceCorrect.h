// Details that follow a changed header field: when a header field that an owned detail copies
// into its link fields changes and the change is accepted, the detail's rows (all of them,
// filtered or not) get the new value, and the detail's "$Layer." context moves with it; when a
// required reference of the detail looks its record up by that field, the detail's rows go.
#pragma once

#include <string>
#include <vector>

#include "layer-runtime/layer/LayerSetUp.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/ParamValues.h"
#include "platform/events/Controller.h"

class TLayer;
class ILayer;

//! Walks a parameter set: one TParamValueMapEntry per parameter that holds an object.
class TParamValuesIterator : public TBaseObject, public virtual IIterator {
 public:
  QUILLON_CLASS(TParamValuesIterator, TBaseObject)
  //! Takes the names of `params` as they are now.
  explicit TParamValuesIterator(const Ref<IParamValues>& params);
  bool HasNext() override { return index_ < names_.size(); }
  //! The entry of the next name, or nil when its value is no object (the walk steps on).
  Ref<IInterface> Next() override;
  //! Raises: the walk does not change the set.
  void Remove() override;

 private:
  Ref<IParamValues> params_;
  std::vector<std::string> names_;
  size_t index_ = 0;
};

//! A name and the object a parameter holds.
class TParamValueMapEntry : public TBaseObject, public virtual IMapEntry {
 public:
  QUILLON_CLASS(TParamValueMapEntry, TBaseObject)
  TParamValueMapEntry(const std::string& name, Ref<IInterface> value)
      : key_(MakeRef<TStringValue>(name)), value_(std::move(value)) {}
  Ref<IInterface> GetKey() override { return Ref<IInterface>(static_cast<IObject*>(key_.get())); }
  Ref<IInterface> GetValue() override { return value_; }
  //! Does nothing: the entry is a view of the set.
  void SetValue(const Ref<IInterface>&) {}

 private:
  Ref<TStringValue> key_;
  Ref<IInterface> value_;
};

//! Connected to a header's "ДоПринятияИзменений", "ПослеПринятияИзменений",
//! "ДоОтменыИзмененийЗаписи" and "ДоОтменыИзменений" when the header has owned details.
class TLayerReferenceCorrectController : public TBaseObject,
                                         public virtual IDetailReferenceCorrector {
 public:
  QUILLON_CLASS(TLayerReferenceCorrectController, TBaseObject)
  //! Requires "Слой"; acts on the four events by "$EventName" and ignores any other.
  void Perform(const Ref<IParamValues>& params) override;

  //! Master field → (detail name → detail link field), made once from the owned details.
  Ref<IStringKeyMap> GetLinkMap(TLayer& layer);
  //! Detail name → (link field → new value) of the master fields the current record changes.
  Ref<IParamValues> CollectChangedReferences(TLayer& layer);
  //! Moves the details' "$Layer." context to the new values, keeping the old ones.
  void SetDetailContexts(TLayer& layer, const Ref<IParamValues>& pending);
  //! Rewrites (or empties) the rows of the details.
  void UpdateDetails(TLayer& layer, const Ref<IParamValues>& pending);
  //! Puts the kept "$Layer." context of the details back.
  void RestoreDetailContexts(TLayer& layer);

 private:
  //! Whether a required reference of the detail takes its lookup key from a changed link field.
  static bool DependsOnRequiredReference(
      const Ref<IStringKeyMap>& changes,
      const std::vector<std::pair<std::string, Ref<class TLinkedFieldInfo>>>& linked,
      TLayer& detail);

  Ref<IStringKeyMap> linkMap_;
  Ref<IParamValues> pending_;
  Ref<IStringKeyMap> savedContexts_;
};
