// The indexed properties of a layer object: its details by name ("Детализация"), its reference
// books by field name ("Справочник") and the field values of its data ("Поле"), as property
// accessors that object paths walk through.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"

namespace Ulayeraccessors {
//! Kind of a property record that could not be read (the value is the error text).
inline constexpr int kFailedEntry = 3;
//! Kind of a reference-book record.
inline constexpr int kHandbookEntry = 5;
//! Kind of a field record.
inline constexpr int kFieldEntry = 10;
//! Kind of a detail record.
inline constexpr int kDetailEntry = 11;
//! The layer's context variable that keeps the layer used to reach reference books by proxy.
inline constexpr const char* kHandbookProxyLayer = "$System.HandbookProxyLayer";
}  // namespace Ulayeraccessors

//! The details of a layer's current record by detail name.
class TLayerDetailsAccessor : public TInterfacedObject, public virtual IObjectPropsAccessor {
 public:
  //! Over `layer`.
  explicit TLayerDetailsAccessor(Ref<ILayer> layer) : layer_(std::move(layer)) {}
  //! The detail of the current record; the layer's error passes through.
  Variant GetValue(const std::string& name) override;
  //! Details are not written.
  void SetValue(const std::string&, const Variant&) override {}
  //! Never a ready sub-accessor.
  bool GetAccessor(const std::string& name, Ref<IObjectPropsAccessor>& accessor) override;
  //! One record per detail name: the detail (kind 11), or kind 3 when it cannot be got.
  Ref<IList> GetPropNames() override;

 private:
  Ref<ILayer> layer_;
};

//! The reference books of a layer's fields by field name: "@" before the name answers the book
//! even when it does not stand on the field's record, "*" reaches it through a proxy layer when
//! the layer makes no linked fields itself.
class TLayerHandbookAccessor : public TInterfacedObject, public virtual IObjectPropsAccessor {
 public:
  //! Over `layer`; `listed` marks the accessor a layer lists among its properties.
  TLayerHandbookAccessor(Ref<ILayer> layer, bool listed)
      : layer_(std::move(layer)), listed_(listed) {}
  //! The reference-book layer, or Null when it does not stand on the field's record; raises
  //! "Не удалось получить справочник <name> для слоя <alias>" when there is none.
  Variant GetValue(const std::string& name) override;
  //! Reference books are not written.
  void SetValue(const std::string&, const Variant&) override {}
  //! Never a ready sub-accessor.
  bool GetAccessor(const std::string& name, Ref<IObjectPropsAccessor>& accessor) override;
  //! One record per linked field of the customizer (kind 5, or kind 3 when the book cannot be
  //! got); nil when the customizer keeps no list.
  Ref<IList> GetPropNames() override;
  //! Whether the accessor is the one a layer lists among its properties.
  bool Listed() const { return listed_; }

 private:
  //! The reference book of `name` reached through the proxy layer kept in the context; nil
  //! when anything on the way fails.
  Ref<ILayer> ThroughProxy(const std::string& name, bool& positioned);

  Ref<ILayer> layer_;
  bool listed_;
};

//! The field values of a data set's current record by field name.
class TDatasetFieldsAccessor : public TInterfacedObject, public virtual IObjectPropsAccessor {
 public:
  //! Over `dataSet` (not kept alive).
  explicit TDatasetFieldsAccessor(const Ref<TStaticSet>& dataSet);
  ~TDatasetFieldsAccessor() override;
  //! The field's value; Null when the set is closed or empty or has no such field.
  Variant GetValue(const std::string& name) override;
  //! Writes the field under the same conditions, putting a browsing set into edit first; the
  //! record is not posted.
  void SetValue(const std::string& name, const Variant& value) override;
  //! Never a ready sub-accessor.
  bool GetAccessor(const std::string& name, Ref<IObjectPropsAccessor>& accessor) override;
  //! One record per field in the set's order (kind 10), the value Null when the set is closed
  //! or empty.
  Ref<IList> GetPropNames() override;

 private:
  //! The data set when it is open and not empty, else nil.
  Ref<TStaticSet> ReadableSet();

  WeakRef<TStaticSet> dataSet_;
};
