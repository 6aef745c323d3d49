// The platform's standard controls as Qt widgets: forms, edits, memos, combo and list boxes, tool
// bars and their buttons, splitters and status bars. Each keeps the class name the metadata
// uses, publishes its properties under the metadata's names (Ucontrolclasses reads and writes
// them by name) and has one handler per event, answering through its reference parameters.
#pragma once

#include <QComboBox>
#include <QEventLoop>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/core/Interface.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"

//! A form: a top-level window that a modal host runs until its ModalResult is set.
class TForm : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(int Position READ Position WRITE SetPosition)
  Q_PROPERTY(int BorderStyle READ BorderStyle WRITE SetBorderStyle)
  Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult NOTIFY ModalResultChanged)
  Q_PROPERTY(int Width READ width WRITE SetWidth)
  Q_PROPERTY(int Height READ height WRITE SetHeight)

 public:
  //! Form positions.
  enum { poDesigned = 0, poScreenCenter = 4, poOwnerFormCenter = 6 };
  //! Border styles.
  enum { bsNone = 0, bsSingle = 1, bsSizeable = 2, bsDialog = 3, bsToolWindow = 4 };

  explicit TForm(QWidget* parent = nullptr);

  QString Caption() const { return windowTitle(); }
  void SetCaption(const QString& caption) { setWindowTitle(caption); }
  int Position() const { return position_; }
  void SetPosition(int position) { position_ = position; }
  int BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(int style);
  //! The modal result: 0 while open, 1–7 (mrOK … mrNo) closes a modal run.
  int ModalResult() const { return modalResult_; }
  //! Sets the modal result; raises for a value outside 0–7.
  void SetModalResult(int result);
  void SetWidth(int width) { resize(width, height()); }
  void SetHeight(int height) { resize(width(), height); }

  //! Runs the form through the process's modal host; answers its modal result.
  int ShowModal();

  //! Asked before the form closes; `canClose` may refuse.
  std::function<void(QObject* sender, bool& canClose)> OnCloseQuery;
  //! The form is shown.
  TNotifyHandler OnShow;

 signals:
  void ModalResultChanged(int result);
  //! The form closed (its close was not refused).
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int position_ = poDesigned;
  int borderStyle_ = bsSizeable;
  int modalResult_ = 0;
};

//! The IModalForm face of a TForm, handed to the modal host; it does not keep the form alive
//! (a form that has gone answers mrCancel).
class TFormModalAdapter : public TInterfacedObject, public IModalForm {
 public:
  explicit TFormModalAdapter(TForm* form) : form_(form) {}
  //! The form (nullptr when it has gone).
  TForm* Form() const { return form_.data(); }
  int GetModalResult() override;
  std::string GetCaption() override;

 private:
  QPointer<TForm> form_;
};

//! A one-line edit.
class TEdit : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(QString Text READ text WRITE setText)
  Q_PROPERTY(int MaxLength READ MaxLength WRITE SetMaxLength)
  Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
  Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)

 public:
  explicit TEdit(QWidget* parent = nullptr);
  //! Maximum length in characters; 0 = no limit.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int length);
  //! The text changed.
  TNotifyHandler OnChange;
  //! A character typed: `key` may be replaced, or cleared (0) to refuse it.
  std::function<void(QObject* sender, char32_t& key)> OnKeyPress;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int maxLength_ = 0;
};

//! An edit with buttons: an ellipsis button or up/down buttons beside the text, and a character
//! filter consulted for every typed character.
class TButtonEdit : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int EditStyle READ EditStyle WRITE SetEditStyle)
  Q_PROPERTY(QString EditMask READ EditMask WRITE SetEditMask)
  Q_PROPERTY(QString Text READ Text WRITE SetText)
  Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
  Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
  Q_PROPERTY(int EditButtons READ EditButtons WRITE SetEditButtons)
  Q_PROPERTY(QStringList Items READ Items WRITE SetItems)

 public:
  //! Edit styles.
  enum { esSimple = 0, esEllipsis = 1, esUpDown = 2 };
  //! The kinds of buttons beside the text, as bits of EditButtons: a check box, a drop-down
  //! list, the ellipsis, up/down arrows, a drop-down list of check boxes, a calendar.
  enum TEditorButtonStyle {
    ebsCheck = 1,
    ebsPickList = 2,
    ebsEllipsis = 4,
    ebsUpDown = 8,
    ebsCheckList = 16,
    ebsCalendar = 32
  };
  explicit TButtonEdit(QWidget* parent = nullptr);
  int EditStyle() const { return editStyle_; }
  void SetEditStyle(int style);
  //! The edit mask ("99/99/9999", "!999;0;_"): typed characters fill its positions in order,
  //! each only when its position takes it, and the literals stand between them; the character
  //! filter is asked too. Setting a mask shows the text through it.
  QString EditMask() const { return editMask_; }
  void SetEditMask(const QString& mask);
  QString Text() const;
  //! Sets the text as a program does (through the mask, when there is one): the change handler
  //! runs, the filter does not.
  void SetText(const QString& text);
  bool ReadOnly() const;
  void SetReadOnly(bool readOnly);
  //! The buttons shown (TEditorButtonStyle bits); the edit style shows its own button too.
  int EditButtons() const { return editButtons_; }
  void SetEditButtons(int buttons);
  //! The lines of the drop-down list.
  QStringList Items() const { return items_; }
  void SetItems(const QStringList& items) { items_ = items; }
  //! Drops the list down under the edit (the drop-down button does it): a list of check boxes
  //! asks OnGetListCheck for each line's state and tells OnSetListCheck of each change.
  void DropDown();
  //! The drop-down list as it is shown (nullptr while it is not).
  QListWidget* DropDownList() const { return list_.data(); }
  //! Closes the list with line `index` chosen (-1: none): OnCloseUp is asked first; unless it
  //! answers handled, the chosen line becomes the text.
  void CloseUp(int index);
  //! The inner line edit (tests type into it).
  QLineEdit* Editor() const { return editor_; }
  //! The buttons (nullptr for a style without them).
  QToolButton* EllipsisButton() const { return ellipsis_; }
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

  //! Whether a typed character may enter the text (nil: every character).
  std::function<bool(char32_t key)> CharFilter;
  //! The text changed.
  TNotifyHandler OnChange;
  //! The ellipsis button was clicked.
  TNotifyHandler OnButtonClick;
  //! An up (true) or down (false) button was clicked.
  std::function<void(QObject* sender, bool up)> OnUpDownClick;
  //! The check state of line `index` of the drop-down `list` (its address) is wanted.
  std::function<void(QObject* sender, qlonglong list, int index, int& state)> OnGetListCheck;
  //! The check state of line `index` of the drop-down `list` was changed to `state`.
  std::function<void(QObject* sender, qlonglong list, int index, int state)> OnSetListCheck;
  //! The drop-down `list` closed with line `index` chosen: `handled` keeps the text as it is.
  std::function<void(QObject* sender, qlonglong list, int index, bool& handled)> OnCloseUp;

 private:
  void ApplyButtons();
  int editButtons_ = 0;
  QStringList items_;
  bool eventFilter(QObject* watched, QEvent* event) override;
  //! The characters typed into the mask's positions.
  QString MaskedRaw() const;
  //! Whether the next free position of the mask takes the character.
  bool MaskAccepts(char32_t key) const;
  int editStyle_ = esSimple;
  QString editMask_;
  QLineEdit* editor_;
  QToolButton* ellipsis_;
  QToolButton* up_;
  QToolButton* down_;
  QToolButton* drop_;
  QPointer<QListWidget> list_;
};

//! A multi-line edit.
class TMemo : public QPlainTextEdit {
  Q_OBJECT
  Q_PROPERTY(QString Text READ toPlainText WRITE setPlainText)
  Q_PROPERTY(int ScrollBars READ ScrollBars WRITE SetScrollBars)
  Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
  Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
  Q_PROPERTY(bool WantReturns READ WantReturns WRITE SetWantReturns)
  Q_PROPERTY(bool WantTabs READ WantTabs WRITE SetWantTabs)

 public:
  //! Scroll bar kinds.
  enum { ssNone = 0, ssHorizontal = 1, ssVertical = 2, ssBoth = 3 };
  explicit TMemo(QWidget* parent = nullptr);
  int ScrollBars() const { return scrollBars_; }
  void SetScrollBars(int kind);
  bool WordWrap() const { return lineWrapMode() != QPlainTextEdit::NoWrap; }
  void SetWordWrap(bool wrap);
  //! Whether Enter makes a new line (otherwise the key goes on to the form).
  bool WantReturns() const { return wantReturns_; }
  void SetWantReturns(bool want) { wantReturns_ = want; }
  //! Whether Tab is typed into the text (otherwise it moves the focus on).
  bool WantTabs() const { return !tabChangesFocus(); }
  void SetWantTabs(bool want) { setTabChangesFocus(!want); }
  //! The text changed.
  TNotifyHandler OnChange;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int scrollBars_ = ssNone;
  bool wantReturns_ = true;
};

//! A combo box.
class TComboBox : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
  Q_PROPERTY(int ItemIndex READ currentIndex WRITE setCurrentIndex)
  Q_PROPERTY(QString SelectedString READ SelectedString)
  Q_PROPERTY(QString Text READ currentText WRITE setCurrentText)

 public:
  explicit TComboBox(QWidget* parent = nullptr);
  QStringList Items() const;
  void SetItems(const QStringList& items);
  //! The text of the chosen item ("" when none is chosen).
  QString SelectedString() const { return currentIndex() < 0 ? QString() : currentText(); }
  //! The choice changed.
  TNotifyHandler OnChange;
};

//! A list box.
class TListBox : public QListWidget {
  Q_OBJECT
  Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
  Q_PROPERTY(int ItemIndex READ currentRow WRITE setCurrentRow)

 public:
  explicit TListBox(QWidget* parent = nullptr);
  QStringList Items() const;
  void SetItems(const QStringList& items);
  //! A click on an item.
  TNotifyHandler OnClick;
};

//! A tool bar: holds tool buttons in creation order.
class TToolBar : public QToolBar {
  Q_OBJECT
  Q_PROPERTY(int EdgeBorders READ EdgeBorders WRITE SetEdgeBorders)
  Q_PROPERTY(bool Flat READ Flat WRITE SetFlat)
  Q_PROPERTY(int ButtonWidth READ ButtonWidth WRITE SetButtonWidth)
  Q_PROPERTY(int ButtonHeight READ ButtonHeight WRITE SetButtonHeight)
  Q_PROPERTY(qlonglong Images READ Images WRITE SetImages)
  Q_PROPERTY(bool List READ List WRITE SetList)
  Q_PROPERTY(bool ShowCaptions READ ShowCaptions WRITE SetShowCaptions)
  Q_PROPERTY(int EdgeInner READ EdgeInner WRITE SetEdgeInner)
  Q_PROPERTY(int EdgeOuter READ EdgeOuter WRITE SetEdgeOuter)
  Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
  Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)

 public:
  //! Edge styles of the inner and the outer edge.
  enum { esNone = 0, esRaised = 1, esLowered = 2 };
  //! Edge border bits.
  enum { ebLeft = 1, ebTop = 2, ebRight = 4, ebBottom = 8 };
  explicit TToolBar(QWidget* parent = nullptr);
  int EdgeBorders() const { return edgeBorders_; }
  void SetEdgeBorders(int borders);
  bool Flat() const { return flat_; }
  void SetFlat(bool flat);
  int ButtonWidth() const { return buttonWidth_; }
  void SetButtonWidth(int width);
  int ButtonHeight() const { return buttonHeight_; }
  void SetButtonHeight(int height);
  //! The image list of the buttons, as a pointer-sized integer (0: none).
  qlonglong Images() const { return images_; }
  void SetImages(qlonglong images) { images_ = images; }
  //! Captions beside the images instead of below them.
  bool List() const { return list_; }
  void SetList(bool list);
  bool ShowCaptions() const { return showCaptions_; }
  void SetShowCaptions(bool show);
  int EdgeInner() const { return edgeInner_; }
  void SetEdgeInner(int style);
  int EdgeOuter() const { return edgeOuter_; }
  void SetEdgeOuter(int style);
  //! Whether the buttons show their hints.
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool show);
  //! The bar's height follows its buttons.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  //! Shows or hides a control placed on the bar (through its action there, as the bar lays its
  //! controls out by their actions); false when the control is not on the bar.
  bool ShowControl(QWidget* control, bool visible);

 private:
  void ApplyEdges();
  int edgeInner_ = esRaised;
  int edgeOuter_ = esLowered;
  bool showHint_ = false;
  bool autoSize_ = false;
  void ApplyButtonStyle();
  int edgeBorders_ = ebTop;
  bool flat_ = false;
  int buttonWidth_ = 23;
  int buttonHeight_ = 22;
  qlonglong images_ = 0;
  bool list_ = false;
  bool showCaptions_ = false;
};

//! A button of a tool bar.
class TToolButton : public QToolButton {
  Q_OBJECT
  Q_PROPERTY(int Style READ Style WRITE SetStyle)
  Q_PROPERTY(bool Down READ isChecked WRITE SetDown)
  Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
  Q_PROPERTY(QString Caption READ text WRITE setText)
  Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
  Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
  Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)

 public:
  //! Button styles.
  enum { tbsButton = 0, tbsCheck = 1, tbsDropDown = 2, tbsSeparator = 3, tbsDivider = 4 };
  explicit TToolButton(QWidget* parent = nullptr);
  int Style() const { return style_; }
  void SetStyle(int style);
  void SetDown(bool down);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index) { imageIndex_ = index; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  //! The click as a program performs it: the click handler runs; the down state of a check
  //! button stays as it is (a user's click switches it first).
  void Click();
  //! The button was clicked.
  TNotifyHandler OnClick;
  //! Whether the button is drawn in a push button's frame: a button showing its caption on a tool
  //! bar ("OK", "Отмена", "Найти"), which reads as a label otherwise. Buttons of a picture alone,
  //! separators and dividers stay flat.
  bool Framed() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int style_ = tbsButton;
  int imageIndex_ = -1;
  bool visible_ = true;
};

//! A splitter: a bar docked between two docked controls that resizes the one before it.
class TSplitter : public QFrame {
  Q_OBJECT
  Q_PROPERTY(int MinSize READ MinSize WRITE SetMinSize)

 public:
  explicit TSplitter(QWidget* parent = nullptr);
  int MinSize() const { return minSize_; }
  void SetMinSize(int size) { minSize_ = size; }
  //! The docked control the splitter resizes (the nearest one docked on its side before it).
  QWidget* ResizedControl() const;
  //! Moves the splitter by a distance in pixels, as a drag does (the neighbour keeps MinSize).
  void MoveBy(int distance);
  //! The splitter moved.
  TNotifyHandler OnMoved;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  int minSize_ = 30;
  QPoint dragFrom_;
};

//! A status bar.
class TStatusBar : public QStatusBar {
  Q_OBJECT
  Q_PROPERTY(QString SimpleText READ SimpleText WRITE SetSimpleText)
  Q_PROPERTY(bool SimplePanel READ SimplePanel WRITE SetSimplePanel)
  Q_PROPERTY(int PanelsCount READ PanelCount WRITE SetPanelCount)

 public:
  explicit TStatusBar(QWidget* parent = nullptr);
  QString SimpleText() const { return simpleText_; }
  void SetSimpleText(const QString& text);
  bool SimplePanel() const { return simplePanel_; }
  void SetSimplePanel(bool simple);
  //! The panels (each a TStatusPanel), in order.
  int PanelCount() const;
  //! Adds panels at the end or deletes the last ones until there are `count`.
  void SetPanelCount(int count);
  class TStatusPanel* Panel(int index) const;
  QString PanelText(int index) const;
  void SetPanelText(int index, const QString& text);
  int PanelWidth(int index) const;
  void SetPanelWidth(int index, int width);

 private:
  QString simpleText_;
  bool simplePanel_ = true;
};
