// Enumeration dereference: the integer values of enumeration fields turned into the names of
// the values, record by record, and the controller that answers a copy of a layer's data in
// which every enumeration field holds names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

class TEnumStore;

//! The dereference of one enumeration field (kind 8) for the current record.
class TEnumDereference {
 public:
  //! Over the values of an enumeration (ID, EnumRef, Val, Name; owned) into a string field
  //! Destination; the integer is read from Source, or, without Source, from the value a pump
  //! copied into Destination.
  TEnumDereference(int kind, Ref<TStaticSet> values, TField* destination, TField* source);
  virtual ~TEnumDereference();
  TEnumDereference(const TEnumDereference&) = delete;
  TEnumDereference& operator=(const TEnumDereference&) = delete;

  //! Destination := the name of the value found by key; an unknown value leaves Destination.
  virtual void Apply();
  //! 8 for an enumeration, 18 for a multi-enumeration.
  int Kind() const { return kind_; }

 protected:
  //! Whether there is an integer to dereference, and that integer.
  bool ReadSource(int32_t& value) const;

  int kind_;
  Ref<TStaticSet> values_;
  TField* destination_;
  TField* source_;
  TField* nameField_ = nullptr;
};

//! The dereference of one multi-enumeration field (kind 18): the names of the values whose row
//! positions are bits of the integer, joined by "; ".
class TMultiEnumDereference : public TEnumDereference {
 public:
  using TEnumDereference::TEnumDereference;
  //! Row p of the values is chosen by bit p mod 32 (bit 31 never chooses).
  void Apply() override;
};

//! An ordered list of dereferences (owned).
using TEnumDereferenceList = std::vector<std::unique_ptr<TEnumDereference>>;

namespace Uenumdereference {

//! Applies every dereference of the list in order to the current record.
void ApplyEnumDereferences(const TEnumDereferenceList& list);
//! A data set's per-record pump hook that applies the list (`data`) to each pumped record.
bool ApplyEnumDereferencesHook(void* data, TStaticSet& dataSet, TRecordHandle record, int index,
                               int count);
//! Lays `copy` out like the layer's data, with a string field of 8192 characters in place of
//! every enumeration and multi-enumeration field, opens it, and answers one dereference per such
//! field over the values of `enums`. On failure nothing is kept and the error propagates.
TEnumDereferenceList PrepareEnumDereferences(const Ref<ILayer>& layer, TStaticSet& copy,
                                             TEnumStore& enums);

}  // namespace Uenumdereference

//! "Платформа.Слои.ФормированиеДанных.РазыменоватьПеречисленияВДанныхСлоя": "Результат" := a
//! data-set adapter over a copy of the data of "Слой" with enumeration names in place of values
//! (the adapter of the layer's own data when it has no enumeration fields).
class TLayerEnumDereferenceController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerEnumDereferenceController, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ФормированиеДанных.РазыменоватьПеречисленияВДанныхСлоя";
  //! Requires "Слой"; raises when the layer has no layers manager to read enumerations from.
  void Perform(const Ref<IParamValues>& params) override;
};
