// The reference-book form of a layer as the runtime and the controllers see it, without Qt: the
// UI library registers the form under its dialog class name and the callers make it by that
// name through the modal host's dialog registry.
#pragma once

#include <functional>
#include <string>

#include "platform/core/Interface.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/Variables.h"

//! The dialog class name of the reference-book form.
inline constexpr const char* kLayerHandbookDialogClass = "TfLayerHandbookForm";
//! The dialog class name of the reference-book form of classifier trees whose levels are spread
//! over several fields (the same interface; SetTreeFields names the levels).
inline constexpr const char* kClsTreeHandbookDialogClass = "TfClsTreeHandbookForm";

//! A layer shown modally as a reference book: the user picks a record, which stays the current
//! record of the layer's data set.
class ILayerHandbookDialog : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{3B8F2C61-7D4E-4A95-B0C2-58E1F9A6D734}");
  //! The variant that shows each record's control result ("ControlMessage") beside it; set
  //! before the form is shown.
  virtual void SetControlMode(bool on) = 0;
  //! Shows the layer's records modally under `caption` (an empty caption, or "Справочник" in
  //! any letter case, shows the layer's name) and answers the modal result. Options:
  //! "NoTreeView", "PlaneView", "ReadOnly", "MultiSelect", "MultiSelect_KeepSelection",
  //! "MultiSelect_SelectAll", "MultiSelect_DefaultSelection", "FieldName" with "OldValue" (the
  //! tree opened at that record). In a tree the marks 1, 3 and 5 are chosen rows; the layer's
  //! "$Selection" gets 1 for them when the form leaves the tree. The layer's data set
  //! is made read-only while shown and stays so; the form's own caption comes back afterwards,
  //! also after a failure. `options` may be nil.
  //! Multiple selection: marks in the integer field "$Selection" of the layer (1 chosen).
  virtual void SetMultiSelect(bool on) = 0;
  //! Whether the form was in multiple selection when it closed.
  virtual bool GetMultiSelect() = 0;
  //! Whether the user may switch multiple selection.
  virtual void SetMultiSelectButtonVisible(bool visible) = 0;
  //! The events that hear "ДоВыбораЗаписиИзСправочника" before a choice is accepted (they may
  //! refuse it), with the main field name passed as "ИмяГлавногоПоля".
  virtual void SetOwnerEvents(const Ref<IConnectionPoints>& events,
                              const std::string& mainFieldName) = 0;
  //! The classifier-tree form's levels: code fields and name fields (one a level, joined by
  //! ";") and the level masks ("00;00;000"); the plain form ignores them.
  virtual void SetTreeFields(const std::string& codeFields, const std::string& nameFields,
                             const std::string& levelSpec) = 0;
  //! What F5 runs over the shown layer (nil: F5 does nothing).
  virtual void SetRefreshCallback(std::function<void(const Ref<ILayer>&)> refresh) = 0;
  virtual int ShowHandbookWithCaption(const Ref<ILayer>& layer, const std::string& caption,
                                      const Ref<IVariables>& options) = 0;
};
