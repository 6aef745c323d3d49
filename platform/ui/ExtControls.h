// The rest of the platform's controls by class name: buttons, check boxes, labels, panels and
// group boxes, radio groups, scroll bars, images, the check-list box, tab controls and page
// controls, cool bars and their bands, status panels and the tree view. Each publishes the
// properties the metadata reads and writes, and one handler per event.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "platform/core/Interface.h"
#include "platform/ui/ControlClasses.h"

class TImageList;
class TPopupMenu;

//! A push button; its ModalResult closes the form it is on with that result.
class TButton : public QPushButton {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ text WRITE setText)
  Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)
  Q_PROPERTY(bool Default READ isDefault WRITE setDefault)
  Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)

 public:
  explicit TButton(QWidget* parent = nullptr);
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int result);
  TNotifyHandler OnClick;

 private:
  int modalResult_ = 0;
};

//! A button with a picture (same behaviour as TButton).
class TBitBtn : public TButton {
  Q_OBJECT
 public:
  using TButton::TButton;
};

//! A flat button that may stay down within a group.
class TSpeedButton : public QToolButton {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ text WRITE setText)
  Q_PROPERTY(bool Down READ isChecked WRITE setChecked)
  Q_PROPERTY(int GroupIndex READ GroupIndex WRITE SetGroupIndex)
  Q_PROPERTY(bool Flat READ autoRaise WRITE setAutoRaise)
  Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
  Q_PROPERTY(int Layout READ GlyphLayout WRITE SetGlyphLayout)
  Q_PROPERTY(int Left READ x WRITE SetLeft)
  Q_PROPERTY(int Width READ width WRITE SetWidth)

 public:
  //! Where the glyph lies beside the caption.
  enum { blGlyphLeft = 0, blGlyphRight = 1, blGlyphTop = 2, blGlyphBottom = 3 };
  explicit TSpeedButton(QWidget* parent = nullptr);
  int GroupIndex() const { return groupIndex_; }
  //! A button of a group (non-zero) stays down; pressing it raises the others of its group.
  void SetGroupIndex(int index);
  //! The picture beside the caption (a null picture: none).
  const QPixmap& Glyph() const { return glyph_; }
  void SetGlyph(const QPixmap& glyph);
  bool Transparent() const { return !autoFillBackground(); }
  void SetTransparent(bool on) { setAutoFillBackground(!on); }
  int GlyphLayout() const { return glyphLayout_; }
  void SetGlyphLayout(int layout);
  void SetLeft(int left) { move(left, y()); }
  void SetWidth(int width) { resize(width, height()); }
  TNotifyHandler OnClick;

 private:
  int groupIndex_ = 0;
  int glyphLayout_ = blGlyphLeft;
  QPixmap glyph_;
};

//! A check box.
class TCheckBox : public QCheckBox {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ text WRITE setText)
  Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)
  Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)

 public:
  explicit TCheckBox(QWidget* parent = nullptr);
  TNotifyHandler OnClick;
};

//! A radio button.
class TRadioButton : public QRadioButton {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ text WRITE setText)
  Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)

 public:
  explicit TRadioButton(QWidget* parent = nullptr);
  TNotifyHandler OnClick;
};

//! A label (also the static text and the extended label).
class TLabel : public QLabel {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ text WRITE setText)
  Q_PROPERTY(bool WordWrap READ wordWrap WRITE setWordWrap)
  Q_PROPERTY(int Alignment READ Alignment WRITE SetAlignment)

 public:
  explicit TLabel(QWidget* parent = nullptr);
  //! 0 left, 1 right, 2 centre.
  int Alignment() const { return alignment_; }
  void SetAlignment(int alignment);

 private:
  int alignment_ = 0;
};
class TStaticText : public TLabel {
  Q_OBJECT
 public:
  using TLabel::TLabel;
};
class TExtLabel : public TLabel {
  Q_OBJECT
 public:
  using TLabel::TLabel;
};

//! A panel: a plain container with a caption and bevels; docked children fill it by Align.
class TPanel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(int BevelInner READ BevelInner WRITE SetBevelInner)
  Q_PROPERTY(int BevelOuter READ BevelOuter WRITE SetBevelOuter)
  Q_PROPERTY(int Width READ width WRITE SetWidth)
  Q_PROPERTY(int Height READ height WRITE SetHeight)

 public:
  //! Bevel kinds.
  enum { bvNone = 0, bvLowered = 1, bvRaised = 2 };
  explicit TPanel(QWidget* parent = nullptr);
  QString Caption() const { return caption_->text(); }
  void SetCaption(const QString& caption) { caption_->setText(caption); }
  int BevelInner() const { return bevelInner_; }
  void SetBevelInner(int bevel);
  int BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(int bevel);
  void SetWidth(int w) { resize(w, height()); }
  void SetHeight(int h) { resize(width(), h); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ApplyBevels();
  QLabel* caption_;
  int bevelInner_ = bvNone;
  int bevelOuter_ = bvRaised;
};
class TFrame : public TPanel {
  Q_OBJECT
 public:
  using TPanel::TPanel;
};
class TControlBar : public TPanel {
  Q_OBJECT
 public:
  using TPanel::TPanel;
};

//! A group box.
class TGroupBox : public QGroupBox {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ title WRITE setTitle)

 public:
  explicit TGroupBox(QWidget* parent = nullptr);
};

//! A group of radio buttons (TRadioGroup) or of check boxes (TCheckGroup) made from Items.
class TRadioGroup : public QGroupBox {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ title WRITE setTitle)
  Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
  Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
  Q_PROPERTY(int Columns READ Columns WRITE SetColumns)

 public:
  explicit TRadioGroup(QWidget* parent = nullptr, bool checks = false);
  QStringList Items() const { return items_; }
  void SetItems(const QStringList& items);
  //! The chosen item (-1: none); for a check group the first checked one.
  int ItemIndex() const;
  void SetItemIndex(int index);
  int Columns() const { return columns_; }
  void SetColumns(int columns);
  //! The buttons made from the items.
  QAbstractButton* Button(int index) const;
  TNotifyHandler OnClick;

 private:
  void Rebuild();
  bool checks_;
  QStringList items_;
  int columns_ = 1;
  std::vector<QAbstractButton*> buttons_;
};
class TCheckGroup : public TRadioGroup {
  Q_OBJECT
 public:
  explicit TCheckGroup(QWidget* parent = nullptr) : TRadioGroup(parent, true) {}
  //! Whether an item is checked.
  bool Checked(int index) const;
  void SetChecked(int index, bool checked);
};

//! A scroll bar.
class TScrollBar : public QScrollBar {
  Q_OBJECT
  Q_PROPERTY(int Position READ value WRITE setValue)
  Q_PROPERTY(int Min READ minimum WRITE setMinimum)
  Q_PROPERTY(int Max READ maximum WRITE setMaximum)
  Q_PROPERTY(int Kind READ Kind WRITE SetKind)

 public:
  explicit TScrollBar(QWidget* parent = nullptr);
  //! 0 horizontal, 1 vertical.
  int Kind() const { return orientation() == Qt::Horizontal ? 0 : 1; }
  void SetKind(int kind) { setOrientation(kind == 0 ? Qt::Horizontal : Qt::Vertical); }
  TNotifyHandler OnChange;
};

//! A picture.
class TImage : public QLabel {
  Q_OBJECT
  Q_PROPERTY(bool Stretch READ hasScaledContents WRITE setScaledContents)

 public:
  explicit TImage(QWidget* parent = nullptr);
  //! Loads the picture from bytes Qt reads (PNG, BMP, …); raises for bytes that are no picture.
  void LoadFromData(const std::string& bytes);
};

//! A combo box whose items carry pictures of an image list.
class TImageComboBox : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
  Q_PROPERTY(int ItemIndex READ currentIndex WRITE setCurrentIndex)
  Q_PROPERTY(qlonglong Images READ ImagesAddress WRITE SetImagesAddress)

 public:
  explicit TImageComboBox(QWidget* parent = nullptr);
  QStringList Items() const;
  void SetItems(const QStringList& items);
  //! The picture index of an item.
  void SetItemImage(int item, int imageIndex);
  qlonglong ImagesAddress() const;
  void SetImagesAddress(qlonglong address);
  TNotifyHandler OnChange;

 private:
  void ApplyImages();
  QPointer<QObject> images_;
  std::vector<int> imageIndexes_;
};

//! A list box whose items have check boxes.
class TCheckListBox : public QListWidget {
  Q_OBJECT
  Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
  Q_PROPERTY(int ItemIndex READ currentRow WRITE setCurrentRow)
  Q_PROPERTY(int CheckedCount READ CheckedCount)

 public:
  explicit TCheckListBox(QWidget* parent = nullptr);
  QStringList Items() const;
  void SetItems(const QStringList& items);
  bool Checked(int index) const;
  void SetChecked(int index, bool checked);
  int CheckedCount() const;
  //! An item's check box was toggled (by the user or the program).
  std::function<void(QObject* sender, int index)> OnClickCheck;
};

//! A tab control: a row of tabs over one client area; changing the tab asks first. A tab may
//! carry an object (not owned: it reads nil once the object has gone), a picture of the image
//! list (its index asked of OnGetImageIndex, the tab's index without a handler) and a highlight,
//! drawn in the highlight colour; OnDrawTab hears every tab drawn.
class TTabControl : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QStringList Tabs READ Tabs WRITE SetTabs)
  Q_PROPERTY(int TabIndex READ TabIndex WRITE SetTabIndex)
  Q_PROPERTY(int TabPosition READ TabPosition WRITE SetTabPosition)
  Q_PROPERTY(bool MultiLine READ MultiLine WRITE SetMultiLine)
  Q_PROPERTY(int Style READ Style WRITE SetStyle)
  Q_PROPERTY(qlonglong Images READ ImagesAddress WRITE SetImagesAddress)
  Q_PROPERTY(bool MultiSelect READ MultiSelect WRITE SetMultiSelect)
  Q_PROPERTY(int TabHeight READ TabHeight WRITE SetTabHeight)
  Q_PROPERTY(int TabWidth READ TabWidth WRITE SetTabWidth)

 public:
  //! Tab positions.
  enum { tpTop = 0, tpBottom = 1, tpLeft = 2, tpRight = 3 };
  //! Tab styles.
  enum { tsTabs = 0, tsButtons = 1, tsFlatButtons = 2 };
  explicit TTabControl(QWidget* parent = nullptr);
  QStringList Tabs() const;
  void SetTabs(const QStringList& tabs);
  int TabIndex() const { return bar_->currentIndex(); }
  //! Sets the tab as a program does: the handlers are not asked.
  void SetTabIndex(int index);
  int TabPosition() const { return tabPosition_; }
  void SetTabPosition(int position);
  bool MultiLine() const { return multiLine_; }
  void SetMultiLine(bool on);
  QTabBar* TabBar() const { return bar_; }
  //! The area below the tabs where the children lie.
  QRect ClientRect() const;
  //! The row of tabs: what a layout gives a tab control that holds no children.
  QSize sizeHint() const override;
  int Style() const { return style_; }
  void SetStyle(int style);
  qlonglong ImagesAddress() const;
  void SetImagesAddress(qlonglong address);
  TImageList* Images() const;
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool on) { multiSelect_ = on; }
  int TabHeight() const { return tabHeight_; }
  void SetTabHeight(int height);
  int TabWidth() const { return tabWidth_; }
  void SetTabWidth(int width);

  //! Appends a tab carrying an object (nil: none); answers its index.
  int AddTab(const QString& text, const Ref<IInterface>& object = nullptr);
  //! Inserts a tab at `index` (clamped to 0..count) carrying a value; the selected tab stays
  //! selected, and the handlers are not asked. Answers the tab's index.
  int InsertTab(int index, const QString& text, qint64 value);
  //! Removes a tab as a program does (the handlers are not asked); an index outside: nothing.
  void RemoveTab(int index);
  //! The value a tab carries (0 when none, or for an index outside).
  qint64 TabValue(int index) const;
  //! The index of the first tab of a text (letter case ignored), -1 when none.
  int IndexOfTab(const QString& text) const;
  //! The object a tab carries: nil when none, when it has gone or for an index outside.
  Ref<IInterface> TabObject(int index) const;
  void SetTabObject(int index, const Ref<IInterface>& object);
  bool TabHighlighted(int index) const;
  void SetTabHighlighted(int index, bool on);
  //! The picture index a tab shows (-1: none).
  int TabImageIndex(int index) const;
  //! Asks the picture of every tab again.
  void RefreshImages();

  //! Asked before the user changes the tab: `allowChange` may refuse.
  std::function<void(QObject* sender, bool& allowChange)> OnChanging;
  //! The user changed the tab.
  TNotifyHandler OnChange;
  //! The picture index of a tab is wanted; `imageIndex` comes in as the tab's index.
  std::function<void(QObject* sender, int tabIndex, int& imageIndex)> OnGetImageIndex;
  //! A tab has been drawn in `rect` (the tab bar's coordinates).
  std::function<void(QObject* sender, int tabIndex, const QRect& rect, bool active)> OnDrawTab;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class TTabControlBar;
  //! What a tab carries besides its text.
  struct TTabData {
    WeakRef<IInterface> Object;
    qint64 Value = 0;
    bool Highlighted = false;
    int ImageIndex = -1;
  };
  void Layout();
  //! Keeps one data entry per tab.
  void SyncData();
  void ApplyImage(int index);
  QTabBar* bar_;
  int tabPosition_ = tpTop;
  bool multiLine_ = false;
  bool programmatic_ = false;
  int last_ = -1;
  int style_ = tsTabs;
  bool multiSelect_ = false;
  int tabHeight_ = 0;
  int tabWidth_ = 0;
  QPointer<QObject> images_;
  std::vector<TTabData> data_;
};

class TTabSheet;
//! Pages with tabs: each TTabSheet child is a page.
class TPageControl : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int ActivePageIndex READ ActivePageIndex WRITE SetActivePageIndex)
  Q_PROPERTY(int PageCount READ PageCount)

 public:
  explicit TPageControl(QWidget* parent = nullptr);
  ~TPageControl() override;
  int PageCount() const { return static_cast<int>(pages_.size()); }
  TTabSheet* Pages(int index) const;
  int ActivePageIndex() const { return tabs_->currentIndex(); }
  void SetActivePageIndex(int index);
  //! Takes a sheet as its last page.
  void AddPage(TTabSheet* sheet);
  TNotifyHandler OnChange;

 private:
  QTabBar* tabs_;
  QStackedWidget* stack_;
  std::vector<QPointer<TTabSheet>> pages_;
};

//! A page of a page control; made with the page control as parent it joins it.
class TTabSheet : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(bool TabVisible READ TabVisible WRITE SetTabVisible)

 public:
  explicit TTabSheet(QWidget* parent = nullptr);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  bool TabVisible() const { return tabVisible_; }
  void SetTabVisible(bool visible);
  TPageControl* PageControl() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString caption_;
  bool tabVisible_ = true;
};

class TCoolBand;
//! A cool bar: bands side by side in rows, each band holding one control.
class TCoolBar : public QFrame {
  Q_OBJECT
  Q_PROPERTY(int BandCount READ BandCount)
  Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
  Q_PROPERTY(bool FixedOrder READ FixedOrder WRITE SetFixedOrder)

 public:
  explicit TCoolBar(QWidget* parent = nullptr);
  ~TCoolBar() override;
  int BandCount() const { return static_cast<int>(bands_.size()); }
  TCoolBand* Bands(int index) const;
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  bool FixedOrder() const { return fixedOrder_; }
  void SetFixedOrder(bool on) { fixedOrder_ = on; }
  //! Takes a band as its last one.
  void AddBand(TCoolBand* band);
  //! Lays the bands out: a band with Break starts a new row; each row is as high as its highest.
  void LayoutBands();

 private:
  // Held as widgets: a band that is being destroyed is no TCoolBand any more when it says so.
  std::vector<QPointer<QWidget>> bands_;
  bool autoSize_ = true;
  bool fixedOrder_ = false;
};

//! A band of a cool bar: a caption and the control it holds.
class TCoolBand : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Text READ Text WRITE SetText)
  Q_PROPERTY(qlonglong Control READ ControlAddress WRITE SetControlAddress)
  Q_PROPERTY(bool Break READ Break WRITE SetBreak)
  Q_PROPERTY(int MinHeight READ MinHeight WRITE SetMinHeight)
  Q_PROPERTY(int Width READ width WRITE SetWidth)
  Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)

 public:
  explicit TCoolBand(QWidget* parent = nullptr);
  QString Text() const { return caption_->text(); }
  void SetText(const QString& text);
  QWidget* Control() const { return control_.data(); }
  void SetControl(QWidget* control);
  qlonglong ControlAddress() const;
  void SetControlAddress(qlonglong address);
  bool Break() const { return break_; }
  void SetBreak(bool on);
  int MinHeight() const { return minHeight_; }
  void SetMinHeight(int height);
  void SetWidth(int w);
  bool Visible() const { return visible_; }
  void SetVisible(bool on);
  TCoolBar* CoolBar() const { return qobject_cast<TCoolBar*>(parentWidget()); }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Relayout();
  QLabel* caption_;
  QPointer<QWidget> control_;
  bool break_ = true;
  bool visible_ = true;
  int minHeight_ = 22;
};

//! A panel of a status bar; made with the status bar as parent it joins it. It takes its width
//! while the bar has room; in a narrower bar the panels give up their empty room first, then the
//! widest give up width and a text that no longer fits ends in "…": no panel is drawn over its
//! neighbour.
class TStatusPanel : public QLabel {
  Q_OBJECT
  Q_PROPERTY(QString Text READ text WRITE setText)
  Q_PROPERTY(int Width READ Width WRITE SetWidth)

 public:
  explicit TStatusPanel(QWidget* parent = nullptr);
  //! The width the panel takes when there is room (its own hint until one is set).
  int Width() const { return width_ >= 0 ? width_ : QLabel::sizeHint().width(); }
  void SetWidth(int w);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  //! The text as drawn in the panel's present width.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int width_ = -1;
};

//! A tree of nodes with texts, pictures and a data value each.
class TTreeView : public QTreeWidget {
  Q_OBJECT
  Q_PROPERTY(bool AutoExpand READ AutoExpand WRITE SetAutoExpand)
  Q_PROPERTY(int ChangeDelay READ ChangeDelay WRITE SetChangeDelay)
  Q_PROPERTY(qlonglong Images READ ImagesAddress WRITE SetImagesAddress)
  Q_PROPERTY(qlonglong StateImages READ StateImagesAddress WRITE SetStateImagesAddress)
  Q_PROPERTY(qlonglong Data READ Data)
  Q_PROPERTY(int DragMode READ DragMode WRITE SetDragMode)
  Q_PROPERTY(qlonglong PopupMenu READ PopupMenuAddress WRITE SetPopupMenuAddress)
  Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)

 public:
  explicit TTreeView(QWidget* parent = nullptr);
  //! Adds a node under `parent` (nullptr: a top node) with a data value; answers it.
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& text, qlonglong data = 0,
                           int imageIndex = -1);
  //! A node's data value.
  static qlonglong NodeData(const QTreeWidgetItem* node);
  //! Expands or collapses a node as the user does: the handlers are asked first.
  void SetNodeExpanded(QTreeWidgetItem* node, bool expanded);
  //! Selects a node as the user does: the change handler may refuse.
  void SelectNode(QTreeWidgetItem* node);
  //! Gives a node a new text as an edit does: the handlers may refuse it or change the text.
  void EditNodeText(QTreeWidgetItem* node, const QString& text);
  //! Opens the node's text for editing in place (nothing for a read-only tree, or when
  //! OnEditing refuses): when the editor closes with a text, OnEdited may change it and the node
  //! takes it.
  void StartEditing(QTreeWidgetItem* node);

  bool AutoExpand() const { return autoExpand_; }
  void SetAutoExpand(bool on);
  int ChangeDelay() const { return changeDelay_; }
  void SetChangeDelay(int ms) { changeDelay_ = ms; }
  qlonglong ImagesAddress() const;
  void SetImagesAddress(qlonglong address);
  qlonglong StateImagesAddress() const;
  void SetStateImagesAddress(qlonglong address);
  TImageList* Images() const;
  TImageList* StateImages() const;
  //! The data value of the selected node (0 when no node is selected).
  qlonglong Data() const;
  //! 0 manual, 1 automatic.
  int DragMode() const { return dragMode_; }
  void SetDragMode(int mode);
  qlonglong PopupMenuAddress() const;
  void SetPopupMenuAddress(qlonglong address);
  TPopupMenu* PopupMenu() const;
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on) { readOnly_ = on; }

  using TNodeEvent = std::function<void(QObject* sender, QTreeWidgetItem* node)>;
  using TNodeQuery = std::function<void(QObject* sender, QTreeWidgetItem* node, bool& allow)>;
  TNodeEvent OnChange;
  TNodeQuery OnChanging;
  TNodeEvent OnCollapsed;
  TNodeQuery OnCollapsing;
  TNodeEvent OnExpanded;
  TNodeQuery OnExpanding;
  TNodeEvent OnDeletion;
  TNodeQuery OnEditing;
  std::function<void(QObject* sender, QTreeWidgetItem* node, QString& text)> OnEdited;
  TNodeEvent OnGetImageIndex;
  TNodeEvent OnGetSelectedIndex;
  TNotifyHandler OnClick;
  TNotifyHandler OnDblClick;
  //! The tree is about to be drawn in `area`: clearing `defaultDraw` leaves it undrawn (the
  //! handler draws it).
  std::function<void(QObject* sender, const QRect& area, bool& defaultDraw)> OnCustomDraw;
  //! A node is about to be drawn: clearing `defaultDraw` leaves it undrawn.
  std::function<void(QObject* sender, QTreeWidgetItem* node, bool& defaultDraw)> OnCustomDrawItem;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  //! Drags the selected nodes and removes none afterwards: a drop inside the tree moves them
  //! itself, and a drop a handler took (the tree's drop event) was the handler's to carry out
  //! (the base would delete the dragged node after a move the handler made).
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  void ApplyImages(QTreeWidgetItem* node);
  bool autoExpand_ = false;
  int changeDelay_ = 0;
  int dragMode_ = 0;
  bool readOnly_ = false;
  bool guard_ = false;
  QPointer<QObject> images_;
  QPointer<QObject> stateImages_;
  QPointer<QObject> popupMenu_;
};

//! A block of a block tree: a named box with a caption, maybe holding further blocks.
class TBlock : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString BlockName READ BlockName)
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(qlonglong Data READ Data WRITE SetData)
  Q_PROPERTY(bool Collapsed READ Collapsed WRITE SetCollapsed)

 public:
  TBlock(QObject* owner, const QString& name, QTreeWidgetItem* item)
      : QObject(owner), name_(name), item_(item) {}
  QString BlockName() const { return name_; }
  QString Caption() const;
  void SetCaption(const QString& caption);
  QTreeWidgetItem* Item() const { return item_; }
  //! The integer the block carries for its owner (an entry's identifier).
  qlonglong Data() const { return data_; }
  void SetData(qlonglong data) { data_ = data; }
  //! Whether the blocks under this one are hidden.
  bool Collapsed() const;
  void SetCollapsed(bool collapsed);
  //! The number of blocks above this one (0 at the top).
  int Level() const;

 private:
  QString name_;
  QTreeWidgetItem* item_;
  qlonglong data_ = 0;
};

//! A tree of blocks: boxes of one height in a tree; a click on a block is reported with it.
class TBlockTree : public QTreeWidget {
  Q_OBJECT
  Q_PROPERTY(int BlockHeight READ BlockHeight WRITE SetBlockHeight)
  Q_PROPERTY(qlonglong Selected READ SelectedAddress WRITE SetSelectedAddress)
  Q_PROPERTY(int BlockCount READ BlockCount)

 public:
  explicit TBlockTree(QWidget* parent = nullptr);
  //! Adds a block under `parent` (nullptr: at the top); answers it.
  TBlock* AddBlock(TBlock* parent, const QString& name, const QString& caption);
  //! The blocks, in the order they were added.
  int BlockCount() const;
  TBlock* Blocks(int index) const;
  //! Removes every block.
  void ClearBlocks();
  int BlockHeight() const { return blockHeight_; }
  void SetBlockHeight(int height);
  TBlock* Selected() const;
  //! Selects a block (nullptr: none).
  void SetSelected(TBlock* block);
  //! The selected block's address (0: none); writing selects the block of an address, and
  //! raises for an address that is no block of this tree.
  qlonglong SelectedAddress() const;
  void SetSelectedAddress(qlonglong address);
  //! A block was clicked.
  std::function<void(QObject* sender, TBlock* block)> OnBlockClick;

 private:
  TBlock* BlockOf(QTreeWidgetItem* item) const;
  //! Blocks freed elsewhere leave the list.
  void Prune();
  std::vector<QPointer<TBlock>> blocks_;
  int blockHeight_ = 24;
};

namespace Uextcontrols {
//! Registers the controls of this unit (the UI library's start-up row runs it).
void RegisterExtControlClasses();
//! The class names RegisterExtControlClasses registers, in its order.
std::vector<std::string> ExtControlClassNames();
}  // namespace Uextcontrols
