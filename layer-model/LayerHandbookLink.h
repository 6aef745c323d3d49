// What the layer runtime asks of a reference-book linked field. The reference-book objects live
// in the handbooks library and derive from TLinkedFieldInfo; they also offer these interfaces,
// so that the layer customizer and the layer reach them without linking that library. A linked
// field made for a reference is asked with Supports<ILayerHandbookObject>(info).
#pragma once

#include <string>
#include <vector>

#include "platform/core/Collections.h"
#include "platform/core/Interface.h"
#include "platform/core/Variant.h"

class IHandbook;
class ILayer;
class IVariables;
class TField;
class TFieldLinkInfo;
class TStaticSet;

//! One field link of a reference book: a host-layer field tied to a reference-book field.
class IHandbookField : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A5DB0D03-30F8-44F2-A0AB-9A2A8038EFCF}");
  //! The field of the host layer.
  virtual std::string GetHostFieldName() = 0;
  //! The field of the reference-book layer.
  virtual std::string GetHandbookFieldName() = 0;
  //! Whether the link is a key link (located on when the host record is matched).
  virtual bool GetIsKey() = 0;
  //! Whether the link is optional (made by SetFieldLinks from a host field name; its host
  //! field is cleared when the reference changes).
  virtual bool GetIsOptional() = 0;
};

//! A linked field served by a layer of reference data: the reference-book object and the
//! budget-classification tree.
class ILayerDataLinkedInfo : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{886F72FC-78CC-41B2-8E09-27FE3C2A257F}");
  //! Attaches to the host layer (kept weakly: the host owns its linked fields) under the
  //! reference book's alias. `argument` is the Boolean SelfReference of a reference-book object,
  //! the text after the first ";" of the field's formula for the classification tree.
  virtual void AttachToLayer(const Ref<ILayer>& hostLayer, const std::string& alias,
                             const Variant& argument) = 0;
  //! Shows the reference book for choosing records; `selected` gets the chosen records (empty
  //! when none). Params carries "NeedDateFilter", "OldValue" and "FieldName".
  virtual void ShowHandbookForMultiselect(TStaticSet& dataSet, const std::string& fieldName,
                                          Ref<IList>& selected, const Ref<IVariables>& params,
                                          bool multiSelect) = 0;
  //! Writes a chosen reference-book record into the current host record and fires the
  //! reference book's record-choice event.
  virtual void AssignSelectedRecord(const Ref<IInterface>& record) = 0;
};

//! The reference-book object of a reference field, "LayerData" or "FacialAcc".
class ILayerHandbookObject : public virtual ILayerDataLinkedInfo {
 public:
  QUILLON_INTERFACE_ID("{E77A6AAD-F77E-47C6-B527-72F2C16469D9}");
  //! Parses Name=Value pairs separated by ";" or ","; constants become parameters "$Layer."+Name,
  //! host field names become optional links; then binds the fields.
  virtual void SetFieldLinks(const std::string& linkText) = 0;
  //! Adds a link built from `link` (a key link when `isKey`) and binds its host field when
  //! attached.
  virtual void AddFieldLink(const TFieldLinkInfo& link, bool isKey) = 0;
  //! A new list of every field link (IHandbookField items).
  virtual Ref<IList> GetHandbookFields() = 0;
  //! Whether values of the host field are checked against the reference book.
  virtual bool GetValidateValues() = 0;
  //! Sets that flag (from the field description's "ValidateValues").
  virtual void SetValidateValues(bool value) = 0;
  //! The reference-book layer, opened on first use and kept.
  virtual Ref<ILayer> GetHandbookLayer() = 0;
  //! Makes sure the reference-book layer is open.
  virtual void OpenHandbook() = 0;
  //! The host layer, nil when not attached (or gone).
  virtual Ref<ILayer> GetOwnerLayer() = 0;
  //! Positions the reference-book layer on the record linked to the host's current record;
  //! answers whether one was found.
  virtual bool LocateLinkedRecord(bool ignoreNulls) = 0;
  //! Whether the host field's new value exists among the selectable records; else false with
  //! the message.
  virtual bool ValidateFieldValue(TField& field, std::string& message) = 0;
  //! Drops the cached reference-book layer and records (and the entity manager's cache of the
  //! alias) so that the next use reopens them.
  virtual void ResetHandbookLayer() = 0;
  //! Hint lines ("label: value") and the "Name" value of the record linked to the host record.
  virtual void GetLinkedRecordHint(std::vector<std::string>& lines, std::string& name) = 0;
  //! Copies into `target` the records a user may choose from.
  virtual void FillSelectionLayer(const Ref<ILayer>& target) = 0;
  //! Stores the filter the reference book's records are narrowed by when next rebuilt.
  virtual void SetSourceFilter(const std::string& filterText) = 0;
};

//! A linked field whose parent holds the identifier of a classifier record (the "Cls" kind).
class IClassifierLinkedInfo : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B4E27C19-6A83-4D5F-9E10-3C7A58F2D6B4}");
  //! The classifier name as the database knows it.
  virtual std::string GetClassifierName() = 0;
  //! The classifier of that name in the host's handbook collection (nil without a collection).
  virtual Ref<IHandbook> GetClassifier() = 0;
};
