// The data controls beside a grid: the data navigator (buttons that move through and edit a data
// set, with sets of buttons refused, allowed and shown) and the grid's control button (save or
// cancel the grid's pending changes, with a crystal that lights while changes are pending).
#pragma once

#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/controls/CoolGridFace.h"
#include "platform/core/Interface.h"
#include "platform/dataset/StaticSet.h"
#include "platform/ui/ControlClasses.h"

class TCoolGrid;

//! The data navigator.
class TDBNavigatorEx : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool Flat READ Flat WRITE SetFlat)
  Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
  Q_PROPERTY(int EnabledButtons READ EnabledButtons WRITE SetEnabledButtons)
  Q_PROPERTY(int DisabledButtons READ DisabledButtons WRITE SetDisabledButtons)
  Q_PROPERTY(int VisibleButtons READ VisibleButtons WRITE SetVisibleButtons)
  Q_PROPERTY(qlonglong Dataset READ DataSetHandle WRITE SetDataSetHandle)

 public:
  explicit TDBNavigatorEx(QWidget* parent = nullptr);
  ~TDBNavigatorEx() override;

  const Ref<TStaticSet>& DataSet() const { return dataSet_; }
  void SetDataSet(Ref<TStaticSet> dataSet);
  bool Flat() const { return flat_; }
  void SetFlat(bool flat);
  //! Buttons that may be pressed when the data set's state allows (default all).
  int EnabledButtons() const { return enabled_; }
  void SetEnabledButtons(int buttons);
  //! Buttons refused whatever the state.
  int DisabledButtons() const { return disabled_; }
  void SetDisabledButtons(int buttons);
  int VisibleButtons() const { return visible_; }
  void SetVisibleButtons(int buttons);
  qlonglong DataSetHandle() const;
  void SetDataSetHandle(qlonglong handle);

  //! Whether the button of a TNavigateButton bit can be pressed now.
  bool ButtonEnabled(int button) const;
  //! The tool button of a TNavigateButton bit.
  QToolButton* Button(int button) const;
  //! Carries out a button's action, as a click does (nothing when it cannot be pressed).
  void Press(int button);
  //! The buttons follow the data set's state.
  void DataChanged();
  //! The Qt-free face.
  Ref<IDBNavigator> Face();

  //! Asked before a button's action: `allow` may refuse it.
  std::function<void(QObject* sender, int button, bool& allow)> BeforeAction;
  //! A button was clicked (after its action).
  std::function<void(QObject* sender, int button)> OnClick;

 private:
  class TLink;
  void Detach();
  Ref<TStaticSet> dataSet_;
  Ref<TLink> link_;
  std::vector<std::pair<int, QToolButton*>> buttons_;
  bool flat_ = false;
  int enabled_ = nbAll;
  int disabled_ = 0;
  int visible_ = nbAll;
  mutable int64_t handle_ = 0;
};

//! The grid's control button: saves, accepts or cancels the pending changes of its data sets.
class TGridToolButton : public QToolButton {
  Q_OBJECT
  Q_PROPERTY(qlonglong CoolGrid READ CoolGridAddress WRITE SetCoolGridAddress)
  Q_PROPERTY(int ToolKind READ ToolKind WRITE SetToolKind)
  Q_PROPERTY(bool UpdatesPending READ UpdatesPending WRITE SetUpdatesPending)
  Q_PROPERTY(qlonglong Dataset READ DataSetHandle WRITE SetDataSetHandle)
  Q_PROPERTY(QString Caption READ text WRITE setText)
  Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
  Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)

 public:
  //! What the button does: save, apply or cancel the pending changes; bookmarks (kept for the
  //! form's tool bar; no action of its own yet), rotation (the grid's plane view, checkable),
  //! columns (no action of its own yet), editing (the grid's read-only switch, checkable).
  enum {
    tkSave = 0,
    tkApply = 1,
    tkCancel = 2,
    tkBookmarks = 3,
    tkRotation = 4,
    tkColumns = 5,
    tkEditing = 6
  };
  explicit TGridToolButton(QWidget* parent = nullptr);
  ~TGridToolButton() override;

  TCoolGrid* CoolGrid() const { return grid_.data(); }
  void SetCoolGrid(TCoolGrid* grid);
  qlonglong CoolGridAddress() const;
  void SetCoolGridAddress(qlonglong address);
  int ToolKind() const { return toolKind_; }
  void SetToolKind(int kind) { toolKind_ = kind; }
  //! The crystal: lit while changes are pending.
  bool UpdatesPending() const { return updatesPending_; }
  void SetUpdatesPending(bool pending);
  //! The linked data sets (the grid's comes first when none is linked).
  std::vector<Ref<TStaticSet>> DataSets() const;
  //! Links a data set: replaces the first linked one, or adds it when none is linked.
  void SetDataSet(Ref<TStaticSet> dataSet);
  qlonglong DataSetHandle() const;
  void SetDataSetHandle(qlonglong handle);
  //! Carries out the button's action, as a click does.
  void Execute();
  //! The index of the button's picture among the tool pictures of the grid that lays it out
  //! (else of its grid); -1: none.
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  //! Shows the picture of the image index as it is now.
  void ShowImage();

  TNotifyHandler OnClick;
  TNotifyHandler OnBeforeSave;
  TNotifyHandler OnBeforeApply;
  TNotifyHandler OnBeforeCancel;
  TNotifyHandler OnAfterCancel;
  TNotifyHandler OnEmergencyLoad;
  TNotifyHandler OnEmergencySave;
  //! After saving or applying: whether it failed.
  std::function<void(QObject* sender, bool failed)> OnAfterSave;

 private:
  void Fire(const TNotifyHandler& handler) {
    if (handler) handler(this);
  }
  QPointer<TCoolGrid> grid_;
  std::vector<Ref<TStaticSet>> dataSets_;
  int toolKind_ = tkSave;
  int imageIndex_ = -1;
  bool imageIndexSet_ = false;
  bool updatesPending_ = false;
  mutable int64_t handle_ = 0;
};
