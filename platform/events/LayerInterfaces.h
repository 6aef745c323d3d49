// Layer interfaces: the run-time layer as other subsystems reach it (ILayer), its stub, its
// customizer, the object variables and delayed-connection faces it offers, and the questions
// its "МожноРедактироватьПоле" delegate answers. Implemented by the layer runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/events/EventedObject.h"
#include "platform/events/InterfaceMap.h"

class ILayerDescription;
class IVariables;
class TStaticSet;
class TLayersManager;
class ILayerCustomizer;
class ILayerStub;
class ILayerSolveContext;
class IControlForm;

//! How a caller holds the detail of a header's record (GetDetail).
enum class TDetailAccess {
  //! To read its rows: the record's detail as the header holds it (the object the header keeps
  //! for the record, or the rows it read together with those of its other records).
  Held,
  //! To change it: an object of its own, opened by its own select and kept by the header for the
  //! record, for a caller that adds fields to it, connects handlers to its events or edits it.
  OwnObject,
};

//! A run-time layer: its data, description, context, customization and events.
class ILayer : public virtual IConnectionPoints, public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{3C1E7A52-8D44-4E0B-9F36-5B2A17C4E9D1}");
  //! Applies customization options: fires "ДоНастройкиСлоя", rebuilds the data set's fields and
  //! fires "ПослеНастройкиСлоя".
  virtual void Customize(uint8_t options) = 0;
  //! Fires "НачалоИзменений" with "Слой".
  virtual void BeginChanges() = 0;
  //! Fires "ОкончаниеИзменений" with "Слой".
  virtual void EndChanges() = 0;
  //! The layer's rows.
  virtual Ref<TStaticSet> GetData() = 0;
  //! The layer description (nil only while the layer is being built).
  virtual Ref<ILayerDescription> GetDescription() = 0;
  //! The layer customizer.
  virtual Ref<ILayerCustomizer> GetCustomizer() = 0;
  //! The context parameters ("Параметры").
  virtual Ref<IVariables> GetContextParams() = 0;
  //! The layer identifier of the description (-1 without one).
  virtual int32_t LayerID() = 0;
  //! Whether the layer was calculated since its last opening.
  virtual bool Calculated() = 0;
  //! The customization options.
  virtual uint8_t GetLayerOptions() = 0;
  //! Stores the options; re-customizes when bits other than bit 0 change.
  virtual void SetLayerOptions(uint8_t options) = 0;
  //! The process's layers manager (nil when none is registered).
  virtual TLayersManager* GetLayersManager() = 0;
  //! The logical-deletion mode.
  virtual uint8_t GetLogicalDelete() = 0;
  //! Sets the logical-deletion mode.
  virtual void SetLogicalDelete(uint8_t mode) = 0;
  //! Whether the data shows only the records flagged by the control results.
  virtual bool GetShowErrorRecords() = 0;
  //! Sets that flag.
  virtual void SetShowErrorRecords(bool value) = 0;
  //! Whether the header-delete controller hangs on "ДоУдаленияЗаписи".
  virtual bool GetDeleteDetail() = 0;
  //! Sets that flag.
  virtual void SetDeleteDetail(bool value) = 0;
  //! The filter text applied to the data.
  virtual std::string GetInnerFilter() = 0;
  //! Sets the filter text.
  virtual void SetInnerFilter(const std::string& filter) = 0;
  //! Path text given to a detail by its header.
  virtual std::string GetOwnerPath() = 0;
  //! Sets the path text.
  virtual void SetOwnerPath(const std::string& path) = 0;
  //! Whether the layer is a detail whose own records are not written.
  virtual bool GetReadOnlyDetail() = 0;
  //! Sets that flag.
  virtual void SetReadOnlyDetail(bool value) = 0;
  //! Whether the data holds unsaved changes.
  virtual bool UpdatesPending() = 0;
  //! The stub the entity manager is handed instead of the layer.
  virtual Ref<ILayerStub> GetStub() = 0;
  //! The object the layer owns (released when replaced and at the end of the layer).
  virtual Ref<IInterface> GetAttachedObject() = 0;
  //! Replaces the owned object.
  virtual void SetAttachedObject(const Ref<IInterface>& object) = 0;
  //! The header layer of a detail, asked through "ПолучитьСлойЗаголовка"; nil for none.
  virtual Ref<ILayer> GetCaptionLayer() = 0;
  //! The description of nested details (nil when there are none).
  virtual Ref<ILayerDescription> GetNestedDetailsDescription() = 0;
  //! The entity manager of the layer: the one that made it, else the assigned one, else a
  //! private one made on first use.
  virtual Ref<IInterface> GetEntityManager() = 0;
  //! Assigns an entity manager.
  virtual void SetEntityManager(const Ref<IInterface>& manager) = 0;
  //! Records the entity manager that created the layer.
  virtual void SetOwnerEntityManager(const Ref<IInterface>& manager) = 0;
  //! Fills the layer with its rows under a condition (a variables object; nil: none);
  //! `calculate` runs its calculation after the read.
  virtual void Open(const Ref<IInterface>& condition, bool calculate) = 0;
  //! Opens the data set with no rows.
  virtual void OpenEmpty() = 0;
  //! Writes the pending changes (`asDetail`: its header saves it as a detail).
  virtual void Save(bool asDetail) = 0;
  //! Drops the pending changes.
  virtual void CancelUpdates() = 0;
  //! Number of detail fields (field types 14 and 19).
  virtual int DetailsCount() = 0;
  //! Comma list of the detail fields whose aggregation kind is a bit of `kinds` (bit n for kind
  //! n, 1 to 8); no bits take every detail field.
  virtual std::string GetDetailNames(uint32_t kinds) = 0;
  //! The detail `name` of the current record (mode 0: cached); raises when there is none.
  virtual Ref<ILayer> GetDetail(const std::string& name, int mode, bool byOldValues) = 0;
  //! The detail `name` of the current record as `access` says; raises when there is none.
  virtual Ref<ILayer> GetDetail(const std::string& name,
                                TDetailAccess access = TDetailAccess::Held) = 0;
  //! The reference-book layer that serves the field `fieldName` (nil when none), and in
  //! `positioned` whether it stands on the record the field's value refers to.
  virtual Ref<ILayer> GetLinkedLayer(const std::string& fieldName, bool& positioned) = 0;
  //! Fills `target` (a TStaticSet) with the rows of the data, enumeration fields holding the
  //! names of their values.
  virtual void CalcEnums(const Ref<IInterface>& target) = 0;
  //! The host's data-set adapter of the data (an IStaticSet).
  virtual Ref<IInterface> GetDataSetAdapter() = 0;
  //! A new variables object: the context parameters, then what the handlers of
  //! "ПолучитьРасширенныйКонтекстСлоя" add.
  virtual Ref<IVariables> GetExtendedContext() = 0;
  //! GetExtendedContext computed once and kept until the next opening.
  virtual Ref<IVariables> GetExtendedContextCached() = 0;
  //! The solve context of the last calculation or control run (nil when none).
  virtual Ref<ILayerSolveContext> GetSolveContext() = 0;
  //! Replaces the solve context.
  virtual void SetSolveContext(const Ref<ILayerSolveContext>& context) = 0;
  //! The template with the extended context's values, call conditions and comment blocks
  //! substituted.
  virtual void SubstituteMacros(const std::string& text, std::string& result) = 0;

  // ---- Calculation ------------------------------------------------------------------------------
  //! Runs the calculation pipeline the handlers of
  //! "ФормированиеОписанияКонвейераДляВычисленияНаСлое" describe, with the control source (nil:
  //! none) and the given source layers (nil: none); `controlSourceUsed` tells whether the
  //! control source was used. The data's position, controls and filtering come back also on
  //! failure; only a successful calculation marks the layer calculated.
  virtual void Calculate(const Ref<ILayer>& controlSource, const Ref<IInterfaceMap>& sourceLayers,
                         bool consistAnalizeMode, bool& controlSourceUsed) = 0;
  //! Calculate with an empty map of source layers.
  virtual void CalculateWithSource(const Ref<ILayer>& controlSource, bool& controlSourceUsed,
                                   bool consistAnalizeMode) = 0;
  //! Calculate with these source layers, no control source, not for a control run.
  virtual void CalculateWithSourceLayers(const Ref<IInterfaceMap>& sourceLayers) = 0;
  //! Calculate with no control source and no source layers.
  virtual void CalculateAll() = 0;
  //! Variables naming the sources of the last calculation ("{Нет данных} " before the alias of
  //! an empty one, "Control: " before a controlled layer), each holding the layer; nil when the
  //! layer was never calculated or used no source.
  virtual Ref<IVariables> GetSolveSourceNames() = 0;
  //! Whether a stored layer-data layer (not CalcData, not generalized) appends rows from a
  //! source in its calculation (its lines are fixed by the source).
  virtual bool HasCalcSourceOperations() = 0;
  //! Runs the macro "Импорт" of "Ресурсы\Макросы\Слои\ЭкспортИмпортДанных" with the code.
  virtual void RunImportMacro(int code) = 0;
  //! Runs the macro "Экспорт" of "Ресурсы\Макросы\Слои\ЭкспортИмпортДанных" with the code.
  virtual void RunExportMacro(int code) = 0;

  // ---- Control ----------------------------------------------------------------------------------
  //! Evaluates the layer's own control rules on its rows and carries the results back into the
  //! control sources of its solve context; false when a record failed with an error. True when
  //! the manager has no checker.
  virtual bool RunControl() = 0;
  //! Checks the layer by the control layer of `controlAlias` (calculated from it and from
  //! `sources`, nil: none); with `showForm` the results are shown in `form`, or in a dialog made
  //! for the call when `form` is nil. False for an unknown alias or when a record failed with an
  //! error.
  virtual bool RunControlByAlias(const std::string& controlAlias, const Ref<IControlForm>& form,
                                 const Ref<IInterfaceMap>& sources, bool showForm) = 0;
  //! Whether control rules are stored for the layer.
  virtual bool HasControlRules() = 0;
};

//! Hints of a layer's cells.
class ILayerCellHint : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{9A2D4C61-3B7E-4F08-A5D1-6E8C2B94F037}");
  //! The hint of `fieldName`: kind 0 asks "ПодсказкаПоЯчейке", kind 3
  //! "ПодсказкаПоЯчейкеСправочника" (with "СлойИсточник" = `sourceLayer`); the handlers' answer
  //! when it differs from `defaultText`, else empty. Other kinds answer empty.
  virtual void GetCellHint(const std::string& fieldName, const std::string& defaultText,
                           std::string& hint, int kind, const Ref<ILayer>& sourceLayer) = 0;
};

//! The control-results dialog as the checker sees it: it shows a control layer over the layer it
//! checked and may rerun the control through its recalculation handler.
class IControlForm : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{2E7B5D93-0C41-4A6F-9B28-D3F1A6C07E54}");
  //! Reruns the control for the form (the checker's handler).
  using TRecalculateHandler = std::function<void(IControlForm& form)>;
  //! Sets the recalculation handler (nil removes it).
  virtual void SetRecalculateHandler(TRecalculateHandler handler) = 0;
  //! Whether a recalculation handler is set.
  virtual bool HasRecalculateHandler() = 0;
  //! Shows the control layer over the checked layer modally; answers the modal result.
  virtual int ShowResults(const Ref<ILayer>& controlLayer, const Ref<ILayer>& checkedLayer) = 0;
  //! The control layer shown (nil when none).
  virtual Ref<ILayer> GetControlLayer() = 0;
  //! The checked layer shown (nil when none).
  virtual Ref<ILayer> GetSourceLayer() = 0;
};

//! What one calculation of a layer used: its source layers, the controlled layers added to them,
//! the control sources its results belong to and, in a control run, which calculated record came
//! from which source record.
class ILayerSolveContext : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{4393E648-088B-4F5E-83BB-7635DDAC18E9}");
  //! The source layer stored under exactly `alias` (aliases are stored upper-cased), or nil.
  virtual Ref<ILayer> GetSourceLayer(const std::string& alias) = 0;
  //! The source layer at a 0-based index.
  virtual Ref<ILayer> GetSourceLayerByIndex(int index) = 0;
  //! Upper-cased alias to source layer.
  virtual Ref<IInterfaceMap> GetSourceLayers() = 0;
  //! The work data set of the solver.
  virtual Ref<TStaticSet> GetWorkData() = 0;
  //! The controlled layers added to the sources.
  virtual Ref<TInterfaceListEx> GetLayerList() = 0;
  //! Replaces the list of controlled layers.
  virtual void SetLayerList(const Ref<TInterfaceListEx>& list) = 0;
  //! The controlled layer at a 0-based index.
  virtual Ref<ILayer> GetLayer(int index) = 0;
  //! Key list to control source layer.
  virtual Ref<IInterfaceMap> GetControlSources() = 0;
  //! Whether the calculation belongs to a control run.
  virtual bool GetControlMode() = 0;
  //! Sets that flag.
  virtual void SetControlMode(bool value) = 0;
  //! The control results, created now when missing in control mode; nil outside control mode.
  virtual Ref<TStaticSet> GetControlResults() = 0;
  //! Decrements the depth and answers the new value.
  virtual int DecDepth() = 0;
  //! Sets the depth.
  virtual void SetDepth(int depth) = 0;
  //! Adds a layer under the upper-cased alias unless one is stored under it.
  virtual void AddSourceLayer(const Ref<ILayer>& layer, const std::string& alias) = 0;
  //! Whether the controlled layers hold that layer.
  virtual bool ContainsLayer(const Ref<ILayer>& layer) = 0;
  //! Empties the sources, the control sources and the controlled layers.
  virtual void Clear() = 0;
  //! Carries the control results of `data` (a TStaticSet) back into the control sources and on
  //! up their own solve contexts.
  virtual void DoControlBackGroup(const Ref<IInterface>& data) = 0;
};

//! The stand-in the entity manager keeps instead of a layer, so that it does not keep the
//! layer alive.
class ILayerStub : public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{8E4B2D17-6A39-4C1F-B5E2-0D7C93A41F68}");
  //! The layer, or nil once the stub let it go.
  virtual Ref<ILayer> GetLayer() = 0;
};

//! Variables attached to an object by name.
class IObjectVariables : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5F2A9C3E-1B7D-4A60-8E45-C6D8B0F37A12}");
  //! The value of a variable; Null when none was set.
  virtual Variant GetObjectVariable(const std::string& name) = 0;
  //! Sets a variable.
  virtual void SetObjectVariable(const std::string& name, const Variant& value) = 0;
  //! Whether a variable was set.
  virtual bool ObjectVariableExists(const std::string& name) = 0;
  //! The variable names joined by ",".
  virtual std::string GetObjectVariableNames() = 0;
};

//! An object that keeps delayed connections of details (kind 2) and detail views (kind 3) and
//! connects them when the object announces the detail or view.
class IDelayedConnectionContainer : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{0B6D4E81-3F2C-47A9-9D15-7E8A2C5B9F30}");
  //! Accepts a connection of a kind the container serves; false for other kinds.
  virtual bool AddDelayedConnection(const Ref<IDelayedConnection>& connection) = 0;
  //! Connects the connection to the object the event parameters announce when it matches;
  //! answers whether it did.
  virtual bool ApplyDelayedConnection(const Ref<IParamValues>& params,
                                      const Ref<IDelayedConnection>& connection) = 0;
};

//! The change brackets of a layer for callers that work through its automation face.
class ILayerChangeNotify : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6C0F3B92-7E41-4D8A-A2B5-19D4E7C6F083}");
  //! Hands the layer's automation face to `implementator`, then fires "НачалоИзменений".
  virtual void BeginChangesWithImplementator(Ref<IInterface>& implementator) = 0;
  //! Fires "ОкончаниеИзменений".
  virtual void EndChanges() = 0;
};

//! An object that carries additional customizer objects.
class ICustomizersList : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A47D2E15-9C38-4B6F-8D01-E5B7C2A9F364}");
  //! The attached customizer objects (never nil).
  virtual Ref<IList> GetCustomizersList() = 0;
};

//! A party that answers whether a field of a layer may be edited.
class ICanModifyField : public virtual IController {
 public:
  QUILLON_INTERFACE_ID("{9A3F5B12-7C48-4E6D-A1B9-2F0E8D6C4B57}");
  //! Whether the field may be modified (in the current record when `isCurrentRecord`).
  virtual bool CanModify(const Ref<ILayer>& layer, const std::string& fieldName,
                         bool isCurrentRecord) = 0;
};

//! A party that explains why a field of a layer is locked.
class IModifyLockReason : public virtual IController {
 public:
  QUILLON_INTERFACE_ID("{D27C41A8-5E93-4B0F-8C6A-3B1E9F7D2A45}");
  //! The reason text (empty when none).
  virtual void GetLockReason(const Ref<ILayer>& layer, const std::string& fieldName,
                             std::string& text) = 0;
};

//! The layer customizer: builds a layer's data set from its description, fills new records and
//! decides what may be edited.
class ILayerCustomizer : public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{4E7B9D26-0C15-4F8A-B3E7-A95D2C61F803}");
  //! The owning layer's description (nil without a layer).
  virtual Ref<ILayerDescription> GetDescription() = 0;
  //! Whether the records may be edited, inserted and deleted at all.
  virtual bool GetEditable() = 0;
  //! Sets that flag.
  virtual void SetEditable(bool value) = 0;
  //! Whether the record-lock fields may be edited.
  virtual bool GetLockFieldsEditable() = 0;
  //! Sets that flag.
  virtual void SetLockFieldsEditable(bool value) = 0;
  //! The marker kept for the reference correction.
  virtual bool GetMarker() = 0;
  //! Sets the marker.
  virtual void SetMarker(bool value) = 0;
  //! Whether a field may be edited in the data set (the current record when asked).
  virtual bool CanEditField(const std::string& fieldName, TStaticSet& dataSet,
                            bool currentRecord) = 0;
  //! Asks "МожноВставить"; true unless a handler answered false.
  virtual bool CanInsert() = 0;
  //! Asks "МожноУдалить"; true unless a handler answered false.
  virtual bool CanDelete() = 0;
  //! Gives the current record's "ID" the next value of "G_Shared".
  virtual void AssignNewID(TStaticSet& dataSet) = 0;
  //! The next value of a database generator.
  virtual int32_t GetGenValue(const std::string& generatorName, int count) = 0;
  //! Rebuilds the fields of a data set from the layer description with options.
  virtual void CustomizeData(TStaticSet& dataSet, uint8_t options) = 0;
  //! Takes back the hooks the customizing put on a data set and its fields: a set that only
  //! carries values fills no defaults, checks nothing and tells nobody of its records.
  virtual void ReleaseHooks(TStaticSet& dataSet) = 0;
  //! Brings an existing data set in line with a changed description without losing its other
  //! fields.
  virtual void RefreshFields(TStaticSet& dataSet, int flags) = 0;
  //! The names of the fields that have a linked field, in order; false when the customizer keeps
  //! no list of linked fields.
  virtual bool GetLinkedFields(std::vector<std::string>& names) = 0;
  //! The names of the calculated fields in the order they are computed.
  virtual void GetCalcFields(std::vector<std::string>& names) = 0;
  //! Frees every linked field and empties their list (rewrites of the fields then recompute
  //! nothing until the layer is customized again).
  virtual void ClearLinkedFields() = 0;
  //! The linked field (a TLinkedFieldInfo of the layer model) of a parent field, made on first
  //! request; nil when the description has no such field.
  virtual Ref<IObject> GetLinkedFieldInfo(const std::string& fieldName) = 0;
  //! The reference-book data of a field's linked field as a data-set adapter (an IStaticSet);
  //! nil when the field's linked field is no reference book.
  virtual Ref<IInterface> GetLinkedFieldData(const std::string& fieldName) = 0;
  //! Rebuilds the calculated fields from the layer's calculation operations or formulas.
  virtual void CreateCalcFields() = 0;
  //! Makes the linked fields of the fields named in a comma text (every field that can have one
  //! when empty); answers how many description fields were processed.
  virtual int CreateLinkedFieldsFor(const std::string& fieldNames) = 0;
  //! The reference-book layers of the linked fields by field name; nil when there is none.
  virtual Ref<IVariables> GetHandbookCache() = 0;
  //! Sets up a data grid (an object offering the grid face) that shows the layer.
  virtual void CustomizeGrid(const Ref<IInterface>& grid) = 0;
};

//! The layers-manager facade of the type library "Layers" (a dual interface). The
//! layer objects reach their automation adapters through it; com-face implements it.
class ILayersMan : public virtual IDispatch {
 public:
  QUILLON_INTERFACE_ID("{A9E0BDB6-B729-44D0-8BFF-D24315E26536}");
  //! Wraps `layer` in a new automation adapter of the layer dispatch interface and answers it
  //! in `value` (an IDispatch Variant, cleared first); failures come back as result codes.
  virtual HRESULT CreateNewAdapter(const Ref<ILayer>& layer, Variant& value) = 0;
};
