// The host's parameter panel as the library's objects reach it: the panel's collection of
// parameters and each parameter with its editor kind, value kind, mask, choices and extended
// properties. A parameter is a source of the parameter events: sinks advised to its connection
// point (IConnectionPointContainer, event interface IID_ParamEvents) are called through
// IDispatch::Invoke with the dispatch ids below whenever the user edits it or the panel asks
// for its result or check state. The main window's panel implements these (host/ui).
#pragma once

#include <string>

#include "platform/com/Dispatch.h"
#include "platform/core/Interface.h"
#include "platform/core/Variant.h"

class IParamsCollection;

namespace Uparamspanel {
//! The event interface of a panel parameter.
inline constexpr TGUID IID_ParamEvents = TGUID::Parse("{F07D59D1-B21C-11D4-9543-008048C7055B}");

//! The events by dispatch id; the parameter is always the first argument (as IDispatch).
enum TParamEvent : TDispID {
  peSetValue = 1,         //!< (param, value by reference): a value text is to be stored
  peGetValue = 2,         //!< (param, value by reference): the text shown is wanted
  peEditButtonClick = 3,  //!< (param): the edit button was pressed
  peGetResult = 4,        //!< (param, result by reference): the parameter's result is wanted
  peObject = 5,           //!< (param, object, integer): the panel hands over an object
  peSetCheckState = 6,    //!< (param, state): the check was switched
  peGetCheckState = 7,    //!< (param, state by reference): the check state is wanted
};

//! Bits of the edit kind.
enum TEditKind : int {
  ekCheckBox = 1,
  ekDropDown = 2,
  ekEditButton = 4,
  ekDate = 128,
};

//! The value kind of a parameter holding several values (a comma text).
inline constexpr int vkSeveral = 16;
}  // namespace Uparamspanel

//! One parameter of the host's panel. Every operation raises once the panel's row is gone.
class IParam : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6CFAE097-5C3B-4A41-9E7D-2F60B8D41A93}");
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& name) = 0;
  virtual std::string GetCaption() = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  //! The stored value text.
  virtual std::string GetValueText() = 0;
  //! Stores a value text as the user's input is stored: the sinks of peSetValue see it first.
  virtual void SetValueText(const std::string& text) = 0;
  //! The text the panel shows (the sinks of peGetValue may change it).
  virtual std::string GetDisplayText() = 0;
  //! The parameter's result as the panel hands it on (the sinks of peGetResult give it).
  virtual Variant GetResult() = 0;
  //! The check (on/off).
  virtual bool GetChecked() = 0;
  virtual void SetChecked(bool checked) = 0;
  //! The integer value kept beside the text (an identifier, a code, or -1).
  virtual int GetIntValue() = 0;
  virtual void SetIntValue(int value) = 0;
  virtual bool GetVisible() = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual bool GetReadOnly() = 0;
  virtual void SetReadOnly(bool readOnly) = 0;
  virtual int GetLevel() = 0;
  virtual void SetLevel(int level) = 0;
  //! TEditKind bits.
  virtual int GetEditKind() = 0;
  virtual void SetEditKind(int kind) = 0;
  //! The value kind (vkSeveral or 0).
  virtual int GetValueKind() = 0;
  virtual void SetValueKind(int kind) = 0;
  virtual std::string GetEditMask() = 0;
  virtual void SetEditMask(const std::string& mask) = 0;
  //! The choices: lines "name=value" or plain texts.
  virtual int GetChoiceCount() = 0;
  virtual std::string GetChoice(int index) = 0;
  virtual void ClearChoices() = 0;
  virtual void AddChoice(const std::string& line) = 0;
  //! The position in the collection.
  virtual int GetPosition() = 0;
  //! The collection holding the parameter (nil once it is gone).
  virtual Ref<IParamsCollection> GetCollection() = 0;
  //! Extended properties by name: "DynStore", "ValueType", "EditStyle", "Options", "NameStyle";
  //! Null for one never set.
  virtual Variant GetExtended(const std::string& name) = 0;
  virtual void SetExtended(const std::string& name, const Variant& value) = 0;
};

//! The parameters of the host's panel.
class IParamsCollection : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{3B41E7A2-9D58-4C16-8F0B-6A2D9E5C7F14}");
  //! A new parameter at a position (clamped to the end).
  virtual Ref<IParam> AddParam(int position) = 0;
  //! Deletes the first parameter of a name (letter case ignored); raises when there is none.
  virtual void DeleteParam(const std::string& name) = 0;
  //! The first parameter of a name (letter case ignored); nil when none.
  virtual Ref<IParam> FindParam(const std::string& name) = 0;
  virtual bool HasParam(const std::string& name) = 0;
  //! The value text of a named parameter; Null when there is none.
  virtual Variant GetParamValue(const std::string& name) = 0;
  virtual int GetCount() = 0;
  virtual Ref<IParam> GetParam(int index) = 0;
  //! Holds off redrawing; each BeginUpdate needs its EndUpdate.
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
};
