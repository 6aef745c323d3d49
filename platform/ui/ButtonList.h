// What a form shown inside the program's main window hands that window to show for it: its tool
// buttons (a list of button descriptions with their images and a reference to the form that owns
// them) and its status-bar panels. The window builds its own tool bar and status bar from them.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

#include "platform/core/Interface.h"
#include "platform/ui/ControlClasses.h"

class TImageList;

//! One button of a button list: what the window's tool button shows, and the click it runs.
class TListButton : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
  Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
  Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
  Q_PROPERTY(bool Down READ Down WRITE SetDown)

 public:
  explicit TListButton(QObject* owner = nullptr) : QObject(owner) {}
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  QString Hint() const { return hint_; }
  void SetHint(const QString& hint);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool Visible() const { return visible_; }
  void SetVisible(bool on);
  //! Shown pressed.
  bool Down() const { return down_; }
  void SetDown(bool on);
  //! Runs the button as a click does (nothing when disabled).
  void Click();
  //! The button was clicked (the sender is the button).
  TNotifyHandler OnClick;

 signals:
  //! A shown property changed: the window shows the button anew.
  void Changed();

 private:
  QString caption_;
  QString hint_;
  int imageIndex_ = -1;
  bool enabled_ = true;
  bool visible_ = true;
  bool down_ = false;
};

//! The tool buttons of a form, handed to the window that shows them.
class TButtonList : public QObject {
  Q_OBJECT

 public:
  explicit TButtonList(QObject* owner = nullptr) : QObject(owner) {}
  //! Adds a button at the end (the list owns it).
  TListButton* Add(const QString& caption, int imageIndex = -1);
  int Count() const { return static_cast<int>(buttons_.size()); }
  //! The button of an index; raises outside the list.
  TListButton* Items(int index) const;
  //! The pictures of the buttons (nullptr: none); the list does not own them.
  TImageList* Images() const { return images_.data(); }
  void SetImages(TImageList* images) { images_ = images; }
  //! The object the buttons belong to (the form's face), not kept alive: nil once it has gone.
  Ref<IInterface> Owner() const { return owner_.Lock(); }
  void SetOwner(const Ref<IInterface>& owner) { owner_ = owner; }

 private:
  std::vector<QPointer<TListButton>> buttons_;
  QPointer<TImageList> images_;
  WeakRef<IInterface> owner_;
};

//! One panel of a status-bar wrapper, with the properties a status bar panel has.
struct TStatusPanelInfo {
  //! Panel alignments, bevels and styles, as integers.
  enum { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
  enum { pbNone = 0, pbLowered = 1, pbRaised = 2 };
  enum { psText = 0, psOwnerDraw = 1 };
  QString Text;
  int Width = 50;
  int Alignment = taLeftJustify;
  int Bevel = pbLowered;
  int Style = psText;
};

//! The status-bar panels of a form, handed to the window that shows them.
class TStatusBarWrapper : public QObject {
  Q_OBJECT

 public:
  explicit TStatusBarWrapper(QObject* owner = nullptr) : QObject(owner) {}
  //! Adds a panel at the end; answers its index.
  int AddPanel(const TStatusPanelInfo& panel);
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  //! The panel of an index; raises outside the list.
  const TStatusPanelInfo& Panel(int index) const;
  //! Replaces a panel's text; raises outside the list.
  void SetPanelText(int index, const QString& text);

 signals:
  //! A panel was added or changed.
  void Changed();

 private:
  std::vector<TStatusPanelInfo> panels_;
};
