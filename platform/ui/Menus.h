// Menus and image lists: the main menu (a menu bar of a form), popup menus (shown through the
// modal host, so a test answers them from its script) and their items, and the image lists that
// tool bars, grids, trees and menus take their pictures from (by address).
#pragma once

#include <QAction>
#include <QIcon>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "platform/controls/PictureCollection.h"
#include "platform/controls/PopupMenuFace.h"
#include "platform/ui/ControlClasses.h"

//! A list of pictures of one size, reached by index.
class TImageList : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Width READ Width WRITE SetWidth)
  Q_PROPERTY(int Height READ Height WRITE SetHeight)
  Q_PROPERTY(int Count READ Count)

 public:
  explicit TImageList(QObject* owner = nullptr);
  ~TImageList() override;
  //! The list's identity in the process: a number never given to another list, so that a host
  //! handed it reaches the list while it lives and nothing once it has gone.
  qlonglong Handle() const { return handle_; }
  //! The live list of a handle (nullptr for 0, an unknown handle or a list that has gone).
  static TImageList* FromHandle(qlonglong handle);
  int Width() const { return width_; }
  void SetWidth(int width) { width_ = width; }
  int Height() const { return height_; }
  void SetHeight(int height) { height_ = height; }
  int Count() const { return static_cast<int>(icons_.size()); }
  //! Adds a picture (scaled to the list's size); answers its index.
  int Add(const QIcon& icon);
  //! Adds a picture from PNG (or any format Qt reads) bytes; raises for bytes that are no picture.
  int AddFromData(const std::string& bytes);
  //! Adds every picture of a collection in its order; answers the index of the first. The one
  //! way a picture collection becomes icons.
  int AddCollection(const Ref<IPictureCollection>& pictures);
  //! A new list of a collection's size holding its pictures, owned by `owner`.
  static TImageList* FromCollection(const Ref<IPictureCollection>& pictures, QObject* owner);
  //! The list's pictures as a collection (PNG bytes), read when asked; empty once the list has
  //! gone.
  Ref<IPictureCollection> AsCollection();
  //! The picture of an index; a null icon for an index outside the list.
  QIcon Icon(int index) const;
  void Clear() { icons_.clear(); }

 private:
  qlonglong handle_;
  int width_ = 16;
  int height_ = 16;
  std::vector<QIcon> icons_;
};

//! An item of a menu: a command, a separator (caption "-") or a submenu (it has items).
class TMenuItem : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
  Q_PROPERTY(int Tag READ Tag WRITE SetTag)
  Q_PROPERTY(int Break READ Break WRITE SetBreak)
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
  Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
  Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
  Q_PROPERTY(bool RadioItem READ RadioItem WRITE SetRadioItem)
  Q_PROPERTY(int GroupIndex READ GroupIndex WRITE SetGroupIndex)
  Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
  Q_PROPERTY(int Count READ Count)

 public:
  //! Break kinds: the item starts a new column (with a bar for mbBarBreak).
  enum { mbNone = 0, mbBreak = 1, mbBarBreak = 2 };
  explicit TMenuItem(QObject* owner = nullptr);
  ~TMenuItem() override;
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index) { imageIndex_ = index; }
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }
  int Break() const { return break_; }
  void SetBreak(int kind) { break_ = kind; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on) { enabled_ = on; }
  bool Visible() const { return visible_; }
  void SetVisible(bool on) { visible_ = on; }
  bool Checked() const { return checked_; }
  //! Checks the item; a checked radio item unchecks the radio items of its group beside it.
  void SetChecked(bool on);
  //! A radio item: checked alone among the radio items of its group index beside it.
  bool RadioItem() const { return radioItem_; }
  void SetRadioItem(bool on) { radioItem_ = on; }
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int index) { groupIndex_ = index; }
  //! The item's command identifier: a number no other item of the process has, which a host
  //! that shows the menu for the form sends back when the item is chosen.
  int Command() const { return command_; }
  //! The item of a command identifier in this item's tree (itself included; nullptr when none).
  TMenuItem* FindCommand(int command);
  QString Hint() const { return hint_; }
  void SetHint(const QString& hint) { hint_ = hint; }
  //! A separator line.
  bool IsLine() const { return caption_ == "-"; }

  //! The subitems.
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const;
  //! Adds a subitem at the end (the item owns it).
  TMenuItem* Add(const QString& caption);
  //! Adds an item made elsewhere; the item takes it over.
  void Add(TMenuItem* item);
  //! Removes and frees a subitem.
  void Delete(int index);
  void Clear();
  //! The item whose caption matches (ignoring case and "&"), searched through the subitems.
  TMenuItem* Find(const QString& caption) const;
  //! The item above (nullptr for a top item).
  TMenuItem* ParentItem() const { return qobject_cast<TMenuItem*>(parent()); }

  //! Runs the item as a click does (nothing when disabled).
  void Click();
  //! The item was clicked.
  TNotifyHandler OnClick;

 private:
  QString caption_;
  int imageIndex_ = -1;
  int tag_ = 0;
  int break_ = mbNone;
  bool enabled_ = true;
  bool visible_ = true;
  bool checked_ = false;
  bool radioItem_ = false;
  int groupIndex_ = 0;
  int command_;
  QString hint_;
  std::vector<QPointer<TMenuItem>> items_;
};

//! The main menu of a form: a menu bar that shows the top items of its item tree.
class TMainMenu : public QMenuBar {
  Q_OBJECT
  Q_PROPERTY(qlonglong Images READ ImagesAddress WRITE SetImagesAddress)

 public:
  explicit TMainMenu(QWidget* parent = nullptr);
  //! The item tree (its subitems are the menu's top items).
  TMenuItem* Items() const { return items_; }
  qlonglong ImagesAddress() const;
  void SetImagesAddress(qlonglong address);
  TImageList* Images() const { return images_.data(); }
  //! Builds the bar again from the items.
  void Rebuild();
  //! Clicks the item of a command identifier (see TMenuItem::Command); false when the menu has
  //! no such item.
  bool DispatchCommand(int command);

 private:
  TMenuItem* items_;
  QPointer<TImageList> images_;
};

//! A popup menu: shown through the process's modal host, which answers the item chosen.
class TPopupMenu : public QObject {
  Q_OBJECT
  Q_PROPERTY(qlonglong Images READ ImagesAddress WRITE SetImagesAddress)
  Q_PROPERTY(bool AutoPopup READ AutoPopup WRITE SetAutoPopup)

 public:
  explicit TPopupMenu(QObject* owner = nullptr);
  TMenuItem* Items() const { return items_; }
  qlonglong ImagesAddress() const;
  void SetImagesAddress(qlonglong address);
  TImageList* Images() const { return images_.data(); }
  bool AutoPopup() const { return autoPopup_; }
  void SetAutoPopup(bool on) { autoPopup_ = on; }
  //! Shows the menu at a screen point; the chosen item is clicked. Answers the item (nullptr when
  //! the menu was closed without a choice).
  TMenuItem* Popup(int x, int y);
  //! Before the menu is shown.
  TNotifyHandler OnPopup;
  //! The Qt-free face (one per menu; it follows the menu and raises once the menu has gone).
  Ref<IPopupMenuFace> Face();

 private:
  TMenuItem* items_;
  Ref<IPopupMenuFace> face_;
  QPointer<TImageList> images_;
  bool autoPopup_ = true;
};

namespace Umenus {
//! The lines a modal host shows for a menu's items: one per shown item, in tree order, a
//! subitem indented by two blanks per level, a separator as "-"; `items` receives the items.
std::vector<std::string> MenuLines(TMenuItem* root, std::vector<TMenuItem*>& items);
//! A Qt menu of the item tree (for a host that shows menus); each action carries its item's
//! position in MenuLines as its data.
void FillQMenu(QWidget* menu, TMenuItem* root, TImageList* images);
}  // namespace Umenus
