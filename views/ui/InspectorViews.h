// The views over the parameter inspectors and the adapters of their rows. The first panel's view
// ("Платформа.Представления.ПанельПараметров") keeps one adapter per row, binding the row to its
// parameter; the second panel's view ("Платформа.Представления.ПанельПараметровНовая") answers
// "Параметры" with an object that answers each key name with a fresh adapter of that row, whose
// Russian properties are the row's attributes ("Параметры.Сумма.Значение"). Row events become
// named events of the adapters. An adapter follows its row through a guarded pointer: once the
// row has been deleted, every access raises kRowGone instead of touching it.
#pragma once

#include <QPointer>
#include <string>

#include "platform/events/ParamInterfaces.h"
#include "platform/ui/ParamsInspector.h"
#include "views/ui/ControlView.h"

namespace Uinspectorviews {
//! The registered names of the two views.
inline constexpr const char* kParamsPanelName = "Платформа.Представления.ПанельПараметров";
inline constexpr const char* kParamsPanelExName = "Платформа.Представления.ПанельПараметровНовая";
//! The message of every access to a row that has been deleted.
inline constexpr const char* kRowGone = "Строка инспектора удалена";
//! The message of a refused append, followed by the key name.
inline constexpr const char* kCannotAdd = "AddParamtoList: не могу добавить параметр в список";

//! The text of a check state name (letter case ignored) as its number; 0 for another text.
int CheckStateOfName(const std::string& name);
//! A set changed by a text of element names framed by commas (",ebsCheck,ebsPickList,"): added,
//! or removed when the text starts with "-"; an empty text or a bare name changes nothing.
uint32_t ChangeSetByText(uint32_t set, const std::string& text,
                         const std::vector<std::string>& names);
}  // namespace Uinspectorviews

//! The events of the first panel's row adapters.
class TDelegateParamsPropertyEventWrapper : public TDirectControllerDelegate {
 public:
  QUILLON_CLASS(TDelegateParamsPropertyEventWrapper, TDirectControllerDelegate)
  using TDirectControllerDelegate::TDirectControllerDelegate;
};

//! The events of the second panel's row adapters.
class TDelegatePropertyEventWrapper : public TDirectControllerDelegate {
 public:
  QUILLON_CLASS(TDelegatePropertyEventWrapper, TDirectControllerDelegate)
  using TDirectControllerDelegate::TDirectControllerDelegate;
};

//! The first panel's row adapter: a row bound to its parameter. It frees its row and its own
//! list's objects when finalized.
class TParamsPropertyAdapter : public TEventedObject, public virtual IParamsPropertyItf {
 public:
  QUILLON_CLASS(TParamsPropertyAdapter, TEventedObject)
  TParamsPropertyAdapter(TParamsProperty* row, const Ref<IViewControl>& view,
                         const Ref<IParamBase>& param);
  ~TParamsPropertyAdapter() override;

  //! The row; raises kRowGone once it has been deleted.
  TParamsProperty* Row() const;
  TParamsProperty* RowOrNil() const { return row_.data(); }

  std::string MapPropName(const std::string& name) override;
  //! No name gives a value.
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;
  Ref<IList> EnumConnectionPoints() override;

  // IParamsPropertyItf
  Ref<IViewControl> GetInspectorView() override { return view_.Lock(); }
  Ref<IParamBase> GetParam() override { return param_; }
  void SetParam(const Ref<IInterface>& param) override;
  std::string GetCaption() override;
  void SetCaption(const std::string& caption) override;
  std::string GetName() override;
  void SetName(const std::string& name) override;
  std::string GetValue() override;
  void SetValue(const std::string& value) override;
  bool GetChecked() override;
  void SetChecked(bool checked) override;
  int GetCheckState() override;
  void SetCheckState(const Variant& state) override;
  int GetLevel() override;
  void SetLevel(int level) override;
  Ref<IList> GetPickList() override;
  Ref<IStringKeyMap> GetOwnedList() override { return owned_; }
  int GetPosition() override;
  void SetPosition(int position) override;
  bool GetEnabled() override;
  void SetEnabled(bool enabled) override;
  void Quietly(const std::function<void()>& change) override;
  using TBaseObject::GetValue;
  using TBaseObject::SetValue;

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  void DoFinalize() override;

 private:
  QPointer<TParamsProperty> row_;
  WeakRef<IViewControl> view_;
  Ref<IParamBase> param_;
  Ref<TStringKeyMap> owned_ = MakeRef<TStringKeyMap>();
};

//! The second panel's row adapter: the row's attributes under Russian names, its events under
//! named events. A borrowed adapter never frees its row; one that is not frees it when it ends.
class TPropertyAccessAdapter : public TEventedObject, public virtual IParamsPanelRow {
 public:
  QUILLON_CLASS(TPropertyAccessAdapter, TEventedObject)
  TPropertyAccessAdapter(TParamsProperty* row, bool borrowed);
  ~TPropertyAccessAdapter() override;

  //! The row; raises kRowGone once it has been deleted.
  TParamsProperty* Row() const;
  bool Borrowed() const { return borrowed_; }

  std::string MapPropName(const std::string& name) override;
  Variant Get_PropValue(const std::string& name) override;
  //! Names outside the table are ignored.
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;
  Ref<IList> EnumConnectionPoints() override;

  // IParamsPanelRow
  intptr_t GetRowRef() override { return reinterpret_cast<intptr_t>(Row()); }
  void SetCaption(const std::string& caption) override { Row()->SetCaption(caption); }
  std::string GetTab() override { return Row()->Tab(); }
  void SetTab(const std::string& tab) override { Row()->SetTab(tab); }
  void SetValueText(const std::string& text) override { Row()->SetValue(text); }
  int GetLevel() override { return Row()->Level(); }
  void SetLevel(int level) override { Row()->SetLevel(level); }
  int GetPosition() override { return Row()->Position(); }
  void SetPosition(int position) override { Row()->SetPosition(position); }
  void SetReadOnly(bool readOnly) override { Row()->SetReadOnly(readOnly); }
  void SetEnabled(bool enabled) override { Row()->SetEnabled(enabled); }
  uint32_t GetOptions() override { return Row()->Options(); }
  void SetOptions(uint32_t options) override { Row()->SetOptions(options); }
  //! Deletes the row (the adapter's accesses raise kRowGone from then on).
  void Remove() override { delete Row(); }
  void SetCollapsed(bool collapsed) override { Row()->SetCollapsed(collapsed); }
  void SetHasSubParams(bool on) override;
  void SetEditMask(const std::string& mask) override { Row()->SetEditMask(mask); }
  int GetValueKind() override { return Row()->ValueType(); }
  void SetValueKind(int kind) override { Row()->SetValueType(kind); }
  uint32_t GetEditStyle() override { return Row()->EditStyle(); }
  void SetEditStyle(uint32_t style) override { Row()->SetEditStyle(style); }
  void SetPickList(const std::vector<std::string>& texts) override {
    Row()->SetPickListTexts(texts);
  }
  bool GetMark() override { return Row()->StoredMark(); }
  void SetMark(bool on) override { Row()->SetChecked(on); }
  void SetCheckState(int state) override { Row()->SetCheckState(state); }
  void SetNameStyle(int style) override { Row()->SetNameStyle(style); }
  void NotifyChanged(int kind) override;
  void CollapseMarkedOwner() override;
  Ref<IParamsPanelView> GetPanelView() override;
  using TBaseObject::GetValue;
  using TBaseObject::SetValue;

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;

 private:
  QPointer<TParamsProperty> row_;
  bool borrowed_;
};

//! The second panel's "Параметры": each key name read gives a new borrowed adapter of its row.
class TPropertiesAccessAdapter : public TBaseObject {
 public:
  QUILLON_CLASS(TPropertiesAccessAdapter, TBaseObject)
  explicit TPropertiesAccessAdapter(TParamsObjectInspectorEx* inspector) : inspector_(inspector) {}
  //! The adapter of the row of that key name as an interface; Null when there is none.
  Variant Get_PropValue(const std::string& name) override;
  //! The base's records, then one per row in inspector order (type 6, the row's reference).
  Ref<IList> EnumProps() override;

 private:
  TParamsObjectInspectorEx* Inspector() const;
  QPointer<TParamsObjectInspectorEx> inspector_;
};

//! The first panel's view: its row adapters in a list. The Qt-free row builders add rows to it
//! as to the second panel's view.
class TParamsObjectInspectorView : public TControlView,
                                   public virtual IParamsInspectorItf,
                                   public virtual IParamsPanelView {
 public:
  QUILLON_CLASS(TParamsObjectInspectorView, TControlView)
  //! Raises EInvalidCast for a control that is no parameter inspector.
  TParamsObjectInspectorView(QWidget* control, bool owns);

  TParamsObjectInspector* Inspector() const;

  std::string MapPropName(const std::string& name) override;
  Ref<IList> EnumConnectionPoints() override;

  // IParamsInspectorItf
  Ref<IList> GetParamList() override { return params_; }
  void AddParamtoList(intptr_t row, const Ref<IInterface>& param, Ref<IParamsPropertyItf>& adapter,
                      const Ref<IInterface>& view) override;
  Ref<IParamsPropertyItf> FindParam(const std::string& name) override;
  bool DeleteParam(const std::string& name) override;

  // IParamsPanelView
  //! A new row at the end, its adapter borrowed: the row stays the inspector's.
  Ref<IParamsPanelRow> AddRow() override;
  void RefreshEditor() override { Inspector()->UpdateEditor(false); }
  void BeginUpdate() override { Inspector()->BeginUpdate(); }
  void EndUpdate() override { Inspector()->EndUpdate(); }
  int RowCount() override { return Inspector()->Count(); }
  Ref<IParamsPanelRow> RowAt(int index) override;

  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;

 protected:
  void DoFinalize() override;

 private:
  Ref<TArrayList> params_ = MakeRef<TArrayList>();
};

//! The second panel's view: "Параметры" and nothing else of its own; it takes no writes and
//! has no events.
class TParamsObjectInspectorExView : public TControlView, public virtual IParamsPanelView {
 public:
  QUILLON_CLASS(TParamsObjectInspectorExView, TControlView)
  //! Raises EInvalidCast for a control that is no second-generation inspector.
  TParamsObjectInspectorExView(QWidget* control, bool owns);

  TParamsObjectInspectorEx* Inspector() const;

  std::string MapPropName(const std::string& name) override;
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;
  //! Connecting to any event connects nothing.
  void ConnectController(const std::string& eventName, const Ref<IController>& controller) override;
  //! None for every name.
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;

  // IParamsPanelView
  //! A new row at the end, its adapter borrowed: the row stays the inspector's.
  Ref<IParamsPanelRow> AddRow() override;
  void RefreshEditor() override { Inspector()->RefreshEditor(); }
  void BeginUpdate() override { Inspector()->BeginUpdate(); }
  void EndUpdate() override { Inspector()->EndUpdate(); }
  int RowCount() override { return Inspector()->Count(); }
  Ref<IParamsPanelRow> RowAt(int index) override;

 protected:
  void DoFinalize() override;

 private:
  Ref<TPropertiesAccessAdapter> properties_;
};

namespace Uinspectorviews {
//! Adds the two view kinds (the views library's start-up row runs it).
void RegisterInspectorViews();
//! Types `text` into the panel row whose tab is `tab` through the row's editor, as a user would:
//! a check row's box is ticked for "1" and cleared for "0", a list chosen only from gets the item
//! of that caption, any other row gets the text and Return. Answers the error ("" when typed):
//! "Нет параметра: " + tab for no such row, or what the row cannot take.
std::string TypeIntoRow(TParamsObjectInspector& inspector, const std::string& tab,
                        const std::string& text);
//! Presses the edit button ("…") of the panel row whose tab is `tab`, as a user would. Answers
//! the error ("" when pressed): "Нет параметра: " + tab, or that the row has no such button.
std::string PressEditButton(TParamsObjectInspector& inspector, const std::string& tab);
//! The control classes of the two kinds.
std::vector<std::string> InspectorViewClasses();
}  // namespace Uinspectorviews
