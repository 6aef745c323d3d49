// The parameter model of the parameter panels, as the views, forms and wizards reach it: a
// collection of filter parameters (IConstraintParams), one parameter with its properties, its
// children and its owner (IParamDescription), and the parameter of the first panel generation
// (IParamBase), and the rows of the first panel's inspector as controllers reach them
// (IParamsPropertyItf, IParamsInspectorItf, made by the inspector views), and the rows of the
// second panel as its Qt-free controllers set them up (IParamsPanelRow, IParamsPanelView). The
// classes of the model live in params/.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Collections.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Variant.h"
#include "platform/events/ViewInterfaces.h"

// The sets of an inspector row, as the stored styles name them and the rows hold them.
namespace Uparamsinspector {
//! An editor button of a row: its bit in TEditorButtonStyles.
enum TEditorButtonStyle : int {
  ebsCheck = 0,
  ebsPickList = 1,
  ebsEllipsis = 2,
  ebsUpDown = 3,
  ebsCheckList = 4,
  ebsAutoSearch = 5,
  ebsEditList = 6,
  ebsCalendar = 7,
  ebsColorBox = 8,
  ebsDrawList = 9,
};
//! A set of editor buttons: bit n for the button n.
using TEditorButtonStyles = uint32_t;
//! The names of the editor buttons, by bit.
const std::vector<std::string>& EditorButtonStyleNames();

//! An option of a row: its bit in TPropOptions.
enum TPropOption : int {
  poUseDefault = 0,
  poCheckType = 1,
  poPickListNames = 2,
  poMarkable = 3,
  poLocked = 4,
  poAccumulating = 5,
};
using TPropOptions = uint32_t;
//! The names of the options, by bit.
const std::vector<std::string>& PropOptionNames();

//! The kind of a row's value.
enum TPropType : int { ptString = 0, ptInteger = 1, ptFloat = 2, ptMemo = 3, ptDate = 4 };
//! The names of the value kinds, by number.
const std::vector<std::string>& PropTypeNames();

//! The bit of a set element.
constexpr uint32_t Bit(int element) {
  return 1u << element;
}

//! The set a comma text of element names gives (items split by commas or blanks, an item may be
//! quoted; letter case ignored), the bit of each name being its index in `names`; an empty text
//! gives the empty set. False, with the first name outside `names` in `unknown`, when one is.
bool NameSetOf(std::string_view text, const std::vector<std::string>& names, uint32_t& set,
               std::string& unknown);
}  // namespace Uparamsinspector

class IParamsConstraint;
class IParamBaseDef;

//! The style of a parameter of the first panel generation: the editor buttons and options of
//! its row as texts of names.
class IParamBaseStyle : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{0B7D2E63-5A41-4C8E-9F3B-7E21C6A9D405}");
  virtual int GetID() = 0;
  virtual std::string GetName() = 0;
  virtual std::string GetEditStyleText() = 0;
  virtual std::string GetOptionsText() = 0;
};

//! One parameter of the first panel generation's model: a live copy of its stored definition
//! with its own value, condition type, position, enabled state and style. The rows of its panel
//! keep it.
class IParamBase : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{7561B98F-DECF-4959-BC24-E29F1DFFF8E0}");
  //! The model (nil for a parameter of none).
  virtual Ref<IParamsConstraint> GetOwner() = 0;
  virtual std::string GetCaption() = 0;
  //! Fires "УстановитьЗаголовокПараметра".
  virtual void SetCaption(const std::string& caption) = 0;
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& name) = 0;
  //! The stored value as the handlers of "ПолучитьЗначениеПараметра" leave it.
  virtual Variant GetValue() = 0;
  //! Stores the value and fires "УстановитьЗначениеПараметра" with the parameter's own
  //! connections off.
  virtual void SetValue(const Variant& value) = 0;
  virtual int GetValueType() = 0;
  virtual void SetValueType(int type) = 0;
  virtual int GetLevel() = 0;
  virtual void SetLevel(int level) = 0;
  virtual std::string GetMask() = 0;
  virtual void SetMask(const std::string& mask) = 0;
  //! Set: the row is read-only.
  virtual bool GetEditing() = 0;
  virtual int GetPosition() = 0;
  //! Fires "УстановитьПозицию".
  virtual void SetPosition(int position) = 0;
  virtual bool GetEnabled() = 0;
  //! Fires "Разблокировать".
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool GetVisible() = 0;
  virtual int GetTag() = 0;
  virtual void SetTag(int tag) = 0;
  virtual std::string GetValueList() = 0;
  //! Fires "УстановитьСписокЗначенийПараметра".
  virtual void SetValueList(const std::string& list) = 0;
  virtual Ref<IParamBaseStyle> GetStyle() = 0;
  virtual void SetStyle(const Ref<IParamBaseStyle>& style) = 0;
  //! The definition's stored handler connections.
  virtual Ref<IList> GetHandlerConnections() = 0;
  virtual std::string GetConditionType() = 0;
  virtual void SetConditionTypeSilent(const std::string& type) = 0;
  //! Stores the condition type and fires "УстановитьТипОграниченияПараметра" with the
  //! parameter's own connections off.
  virtual void SetConditionType(const std::string& type) = 0;
  //! Fires "РедактироватьПоКлику" with `params` as they are.
  virtual void StdEditByClick(const Ref<IParamValues>& params) = 0;
  virtual void StdGetResult(const Ref<IParamValues>& params) = 0;
  virtual void StdGetValue(const Ref<IParamValues>& params) = 0;
  //! Fires "УстановитьЗначение" with "Текст" and "Модель" taken from `params`.
  virtual void StdSetValue(const Ref<IParamValues>& params) = 0;
  virtual void StdGetCheckState(const Ref<IParamValues>& params) = 0;
  //! Fires "УстановитьСостояниеЧек" with "Состояние" and "Модель" taken from `params`.
  virtual void StdSetCheckState(const Ref<IParamValues>& params) = 0;
  //! The subordinate parameters by name.
  virtual Ref<IStringKeyMap> GetChildren() = 0;
  //! The choice history: "name=identifier" texts (IStringValue).
  virtual Ref<IList> GetChoices() = 0;
  //! Removes every subordinate parameter from the owner.
  virtual void RemoveChildren() = 0;
  //! A new parameter from the same definition and owner (the definition's values).
  virtual Ref<IParamBase> CloneParam() = 0;
};

//! Where a parameter keeps the handle of the panel row that shows it.
class IParamRowLink : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5E9A1C37-2B84-4D6F-A0E3-91C7B4F25D18}");
  virtual void SetRowHandle(intptr_t handle) = 0;
  virtual intptr_t GetRowHandle() = 0;
};

//! The model of the first panel generation: its parameters in position order.
class IParamsConstraint : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C3F04B9E-6D12-4A7B-8E5C-2F90D1A7B364}");
  //! The parameters (IParamBase) in their order.
  virtual Ref<IList> GetParams() = 0;
  //! The stored definitions the model was made from.
  virtual Ref<IList> GetParamDefs() = 0;
  //! A new parameter from `def` appended at the end; fires "ДобавлениеПараметраВМодель". Nil
  //! for a nil definition.
  virtual Ref<IParamBase> AddParamFromDef(const Ref<IParamBaseDef>& def) = 0;
  //! Removes and finalizes the first parameter of the given one's name (letter case ignored),
  //! firing "УдалениеПараметраИзМодели" first; a given parameter not in the list is finalized.
  virtual void RemoveParam(const Ref<IParamBase>& param) = 0;
  //! The last parameter of the name (letter case ignored); nil for an empty name or none.
  virtual Ref<IParamBase> FindParam(const std::string& name) = 0;
};

//! One row of the first panel's inspector bound to its parameter: the row's attributes as the
//! controllers read and write them. Every operation raises "Строка инспектора удалена" once the
//! row has been deleted.
class IParamsPropertyItf : public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{E892E62E-D38C-40C3-A0D4-75EE1E474EB1}");
  //! The inspector view the row belongs to.
  virtual Ref<IViewControl> GetInspectorView() = 0;
  virtual Ref<IParamBase> GetParam() = 0;
  //! Raises the interface-cast error for an object that is no IParamBase.
  virtual void SetParam(const Ref<IInterface>& param) = 0;
  virtual std::string GetCaption() = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  //! The key name.
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& name) = 0;
  virtual std::string GetValue() = 0;
  virtual void SetValue(const std::string& value) = 0;
  //! The row's mark.
  virtual bool GetChecked() = 0;
  virtual void SetChecked(bool checked) = 0;
  virtual int GetCheckState() = 0;
  //! The value taken as an integer.
  virtual void SetCheckState(const Variant& state) = 0;
  virtual int GetLevel() = 0;
  virtual void SetLevel(int level) = 0;
  //! The row's value list: text values (IStringValue).
  virtual Ref<IList> GetPickList() = 0;
  //! The adapter's own list of texts with objects (finalized with the adapter).
  virtual Ref<IStringKeyMap> GetOwnedList() = 0;
  virtual int GetPosition() = 0;
  virtual void SetPosition(int position) = 0;
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool enabled) = 0;
  //! Runs `change` with the row's event handlers off (what the model writes into the row does
  //! not travel back to it); they are put back whatever `change` does.
  virtual void Quietly(const std::function<void()>& change) = 0;
};

//! The first panel's inspector view: its rows bound to parameters.
class IParamsInspectorItf : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{315A56DA-541A-46EF-B03E-2D8DD880B0FF}");
  //! The row adapters (IParamsPropertyItf) in the order they were added.
  virtual Ref<IList> GetParamList() = 0;
  //! Binds a row of the inspector (its object reference) to a parameter (IParamBase) through a
  //! new adapter, appended to the list; `view` must be an IViewControl. Raises for a row that is
  //! not one of the view's inspector, and "AddParamtoList: не могу добавить параметр в список"
  //! + the key name when the list refuses the adapter.
  virtual void AddParamtoList(intptr_t row, const Ref<IInterface>& param,
                              Ref<IParamsPropertyItf>& adapter, const Ref<IInterface>& view) = 0;
  //! The first adapter whose key name is `name` exactly (letter case counts); nil when none.
  virtual Ref<IParamsPropertyItf> FindParam(const std::string& name) = 0;
  //! Deletes the first adapter whose key name is `name` (letter case ignored) with its row,
  //! firing "УдалениеПараметра" first; false when there is none.
  virtual bool DeleteParam(const std::string& name) = 0;
};

class IParamDescription;
class IParamsPanelView;

//! A collection of filter parameters kept under their names.
class IConstraintParams : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{382EBE21-5D03-41D5-B86D-FBE76F73F8B1}");
  //! The entry of a name (a parameter as an object, or a plain value); Null when absent.
  virtual Variant GetValue(const std::string& name) = 0;
  //! Stores a plain value under a name (not owned).
  virtual void SetValue(const std::string& name, const Variant& value) = 0;
  //! Stores the parameter under its "Имя" (owned), replacing one of that name.
  virtual void AddParam(const Ref<IParamDescription>& param) = 0;
  //! Removes and finalizes the parameter of a name; nothing when there is none.
  virtual void DeleteParam(const std::string& name) = 0;
  //! Initializes every parameter, in the order of the names.
  virtual void Initialize(const Variant& context) = 0;
  //! The results of every parameter merged in the order of the names.
  virtual Ref<IVariables> GetResult() = 0;
};

//! One filter parameter: typed properties, value, check state, children and owner.
class IParamDescription : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{29228633-A225-47D5-87BB-DB665A78F67C}");
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& value) = 0;
  virtual std::string GetCaption() = 0;
  virtual void SetCaption(const std::string& value) = 0;
  virtual int GetValueType() = 0;
  virtual void SetValueType(int value) = 0;
  virtual std::string GetMask() = 0;
  virtual void SetMask(const std::string& value) = 0;
  virtual int GetLevel() = 0;
  virtual void SetLevel(int value) = 0;
  virtual int GetPosition() = 0;
  virtual void SetPosition(int value) = 0;
  virtual bool GetActive() = 0;
  virtual void SetActive(bool value) = 0;
  virtual bool GetReadOnly() = 0;
  virtual void SetReadOnly(bool value) = 0;
  //! The pick list as comma text.
  virtual std::string GetValueList() = 0;
  //! An empty text clears the pick list; another text becomes it, or is appended after a comma.
  virtual void AddValueListItems(const std::string& items) = 0;
  virtual Variant GetValue() = 0;
  //! Stores the value and, under an owner that is not busy, fills the context's layer.
  virtual void SetValue(const Variant& value) = 0;
  virtual bool GetIsHandbook() = 0;
  virtual bool GetIsList() = 0;
  //! The own context with the owner's context merged in.
  virtual Ref<IVariables> GetContext() = 0;
  //! The children by name.
  virtual Ref<IStringKeyMap> GetChildMap() = 0;
  //! The children in the order they were added.
  virtual Ref<IList> GetChildList() = 0;
  virtual int GetCheckState() = 0;
  virtual void SetCheckState(int value) = 0;
  //! A property by its name ("Имя", "Значение", ...).
  virtual Variant GetProp(const std::string& name) = 0;
  virtual void SetProp(const std::string& name, const Variant& value) = 0;
  virtual bool GetHasSubParams() = 0;
  virtual void SetHasSubParams(bool value) = 0;
  //! A new plain child of that name; nil when the name is taken.
  virtual Ref<IParamDescription> AddChildByName(const std::string& name) = 0;
  //! Adds a child under its name; answers the child it replaced in the map (nil when none).
  virtual Ref<IParamDescription> AddChild(const Ref<IParamDescription>& child) = 0;
  //! Detaches a child (not finalized).
  virtual void RemoveChild(const Ref<IParamDescription>& child) = 0;
  //! The owner, asked through the event "ПолучитьВладелца"; nil when none answers.
  virtual Ref<IParamDescription> GetOwner() = 0;
  //! Detaches and finalizes every child.
  virtual void ClearChildren() = 0;
  virtual void Initialize(const Variant& context) = 0;
  //! The variables this parameter hands to a filter.
  virtual Ref<IVariables> GetResult() = 0;
  virtual bool GetBusy() = 0;
  virtual void SetBusy(bool value) = 0;
  //! The parameter set along the owner chain (nil when neither this parameter nor an owner has
  //! one).
  virtual Ref<IVariables> GetParamSet() = 0;
  //! Adds a value to the own parameter set unless the effective set already names it.
  virtual void SetParamSetValue(const std::string& name, const Variant& value) = 0;
};

//! One row of the second panel's inspector as the Qt-free panel controllers set it up: the
//! inspector views' row adapter offers it. Every operation raises "Строка инспектора удалена"
//! once the row has been deleted.
class IParamsPanelRow : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{4C1D7E2A-8B35-4F96-A0C1-5E7D9B3F2A64}");
  //! The row as a number (the "Объект" of its events).
  virtual intptr_t GetRowRef() = 0;
  //! The displayed name.
  virtual void SetCaption(const std::string& caption) = 0;
  //! The key name ("Имя" of the row).
  virtual std::string GetTab() = 0;
  virtual void SetTab(const std::string& tab) = 0;
  //! The stored value text, shown again.
  virtual void SetValueText(const std::string& text) = 0;
  virtual int GetLevel() = 0;
  virtual void SetLevel(int level) = 0;
  virtual int GetPosition() = 0;
  virtual void SetPosition(int position) = 0;
  virtual void SetReadOnly(bool readOnly) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  //! The options as a set of bits (TPropOptions).
  virtual uint32_t GetOptions() = 0;
  virtual void SetOptions(uint32_t options) = 0;
  //! Takes the row out of its inspector: every later access raises.
  virtual void Remove() = 0;
  virtual void SetCollapsed(bool collapsed) = 0;
  virtual void SetHasSubParams(bool on) = 0;
  virtual void SetEditMask(const std::string& mask) = 0;
  //! The value kind: 0 text, 1 integer, 2 number, 3 memo, 4 date.
  virtual int GetValueKind() = 0;
  virtual void SetValueKind(int kind) = 0;
  //! The editor buttons as a set of bits: 0 check box, 1 pick list, 2 ellipsis, 7 calendar.
  virtual uint32_t GetEditStyle() = 0;
  virtual void SetEditStyle(uint32_t style) = 0;
  virtual void SetPickList(const std::vector<std::string>& texts) = 0;
  //! The row's check state (TMultiCheckState), handed to the row's check-state handler as a
  //! user's tick is.
  virtual void SetCheckState(int state) = 0;
  //! The inspector mark: a flag of the row.
  virtual bool GetMark() = 0;
  virtual void SetMark(bool on) = 0;
  //! How the name is drawn: 0 plain, 1 bold, 2 bold italic, 3 underlined blue.
  virtual void SetNameStyle(int style) = 0;
  //! Tells the row that its value changed (kind 2: after the change): it is shown again.
  virtual void NotifyChanged(int kind) = 0;
  //! Collapses the first row above this one, its own included, of a smaller level whose mark is
  //! set.
  virtual void CollapseMarkedOwner() = 0;
  //! A new view over the inspector that holds the row (nil when the row has none): rows added
  //! through it go into the same panel.
  virtual Ref<IParamsPanelView> GetPanelView() = 0;
};

//! The second panel's inspector view as the Qt-free panel controllers reach it.
class IParamsPanelView : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{9E2B5A71-3C4D-4E8F-B6A2-0D1F7C9E5B38}");
  //! A new row appended to the inspector; the adapter owns it (the row goes with the adapter).
  virtual Ref<IParamsPanelRow> AddRow() = 0;
  //! Puts the in-place editor of the current row together again.
  virtual void RefreshEditor() = 0;
  //! Holds the laying out of the rows off until the matching EndUpdate (calls nest): many rows
  //! added and moved are laid out once.
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  //! The number of rows the inspector holds.
  virtual int RowCount() = 0;
  //! The row at an index (0-based, borrowed: the row stays the inspector's); nil out of range.
  virtual Ref<IParamsPanelRow> RowAt(int index) = 0;
};

namespace Uparamspanel {
//! What gives the row of a number: nil when the number is no live inspector row.
using TRowResolver = std::function<Ref<IParamsPanelRow>(intptr_t row)>;
//! Installed by the inspector views' library when the program loads it (nil removes it).
void SetRowResolver(TRowResolver resolver);
//! The row of a number (a borrowed adapter that never frees the row); nil without an installed
//! resolver or for a number that is no live row.
Ref<IParamsPanelRow> RowOf(intptr_t row);
}  // namespace Uparamspanel
