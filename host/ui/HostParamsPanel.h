// The main window's parameter panel: the host's parameter collection over a parameter
// inspector. Each parameter is a row of the inspector and a source of the parameter events: what
// the user types, the edit button, the result and the check state reach the advised sinks through
// IDispatch::Invoke with the event dispatch ids (platform/host/ParamsCollection.h). A row that
// names a handler object ("EventsHandler") has it made, initialised with the panel's project and
// called for those events ahead of the sinks.
#pragma once

#include <QPointer>
#include <map>
#include <set>
#include <string>

#include "platform/com/ConnectionPoints.h"
#include "platform/host/ParamsCollection.h"
#include "platform/ui/ParamsInspector.h"

class THostParamsPanel;

//! One parameter of the panel: its row (which Qt may free first) and its event connection point.
class THostParam : public TInterfacedObject,
                   public virtual IParam,
                   public virtual IConnectionPointContainer {
 public:
  THostParam(TParamsProperty* row, const Ref<THostParamsPanel>& panel);

  std::string GetName() override;
  void SetName(const std::string& name) override;
  std::string GetCaption() override;
  void SetCaption(const std::string& caption) override;
  std::string GetValueText() override;
  void SetValueText(const std::string& text) override;
  std::string GetDisplayText() override;
  Variant GetResult() override;
  bool GetChecked() override;
  void SetChecked(bool checked) override;
  int GetIntValue() override;
  void SetIntValue(int value) override;
  bool GetVisible() override;
  void SetVisible(bool visible) override;
  bool GetReadOnly() override;
  void SetReadOnly(bool readOnly) override;
  int GetLevel() override;
  void SetLevel(int level) override;
  int GetEditKind() override;
  void SetEditKind(int kind) override;
  int GetValueKind() override;
  void SetValueKind(int kind) override;
  std::string GetEditMask() override;
  void SetEditMask(const std::string& mask) override;
  int GetChoiceCount() override;
  std::string GetChoice(int index) override;
  void ClearChoices() override;
  void AddChoice(const std::string& line) override;
  int GetPosition() override;
  Ref<IParamsCollection> GetCollection() override;
  Variant GetExtended(const std::string& name) override;
  void SetExtended(const std::string& name, const Variant& value) override;

  HRESULT FindConnectionPoint(const TGUID& iid, Ref<IConnectionPoint>& point) override;

  //! The row (nil once it is gone).
  TParamsProperty* Row() const { return row_.data(); }
  //! Whether an event of this parameter is being handled now.
  bool Firing() const { return firing_ > 0; }
  //! Whether a sink is advised.
  bool HasSinks() const { return events_->SinkCount() > 0; }
  //! Calls the row's handler object (when it answers the event), then the sinks, with the
  //! parameter and `args`; raises the first failure.
  void Fire(TDispID event, std::vector<TDispArg> args);
  //! The handler object the row names (nil: none).
  const Ref<IDispatch>& Handler() const { return handler_; }

 private:
  TParamsProperty& RowOrRaise() const;
  //! Makes the handler object of a class or program identifier ("" takes it away) and hands it
  //! the panel's project; raises what the server or its Init raise, keeping the earlier one.
  void SetHandler(const std::string& name);
  QPointer<TParamsProperty> row_;
  WeakRef<THostParamsPanel> panel_;
  Ref<TConnectionPoint> events_;
  Ref<IDispatch> handler_;
  int intValue_ = 0;
  bool visible_ = true;
  int editKind_ = 0;
  int valueKind_ = 0;
  int firing_ = 0;
  std::map<std::string, Variant> extended_;  // by folded name
};

//! The panel: the host's parameter collection over an inspector.
class THostParamsPanel : public TInterfacedObject, public virtual IParamsCollection {
 public:
  //! A panel over `inspector` (not owned: the window owns it).
  explicit THostParamsPanel(TParamsObjectInspector* inspector);
  ~THostParamsPanel() override;

  Ref<IParam> AddParam(int position) override;
  void DeleteParam(const std::string& name) override;
  Ref<IParam> FindParam(const std::string& name) override;
  bool HasParam(const std::string& name) override;
  Variant GetParamValue(const std::string& name) override;
  int GetCount() override;
  Ref<IParam> GetParam(int index) override;
  void BeginUpdate() override;
  void EndUpdate() override;

  TParamsObjectInspector* Inspector() const { return inspector_.data(); }
  //! The project the handler objects of the rows are given (Init); the window's project, which
  //! hands on the host project's services.
  void SetProject(const Ref<IInterface>& project) { project_ = project; }
  const Ref<IInterface>& Project() const { return project_; }
  //! Hides the rows of invisible parameters (after the inspector laid its rows out again).
  void ShowVisibility();
  //! The panel's fixed rows: the layer type "СлоиТип", the date kind "ТипДатыУнивер" and the
  //! dates "НачальнаяДата", "КонечнаяДата".
  void AddFixedRows();
  //! The rows in words, one line each: indentation by level, caption, " = " and the display text,
  //! "[ ]"/"[x]" for a check box; invisible rows left out.
  std::vector<std::string> Lines();

 private:
  friend class THostParam;
  TParamsObjectInspector& InspectorOrRaise() const;
  Ref<THostParam> ParamOf(TParamsProperty* row) const;
  QPointer<TParamsObjectInspector> inspector_;
  Ref<IInterface> project_;
  std::map<const QObject*, Ref<THostParam>> params_;  // the panel keeps its parameters
  std::set<const QObject*> dying_;  // rows deleted during their own event, at the end until freed
  int updating_ = 0;
};
