/*
 * Shows the properties of an object as a tree that is built in short slices, so the window stays
 * usable during a long build. StartBuild resets tree_ with the object and the three switches;
 * RunSteps, driven by a timer, collects records; ShowNewRecords turns them into items. Record i
 * always belongs to items_[i], and the item holds i as node data, which is how clicks find their
 * record. The object comes from SetInspectedObject or from the chooser panel, and a modal face
 * registers the window by class name.
 */
#include "designer/ui/PropertyViewForm.h"

#include "designer/ui/ControlsListForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "layer-forms/UserInterfaces.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/BaseObject.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"

using Ucontrolclasses::FromUtf8;
using Ucontrolclasses::ToUtf8;
using Upropertytree::TPropertyRecord;

namespace {

// Appended to the caption while records are being collected; FinishBuild puts the plain caption
// back.
constexpr const char* kLoading = " [ЗАГРУЗКА]";

//! The background of a node type (platform colours; 0: none).
TColor TypeColor(int type) {
  // Types without a case answer -1, and Paint sets a background just for values of 0 and above, so
  // such nodes keep the tree's own background.
  switch (type) {
    case 0: return 15658734;
    case ptFloat: return 12320682;
    case ptInteger: return 13434828;
    case ptString: return 16772846;
    case ptBoolean: return 15658751;
    case ptNativeObject: return 14548991;
    case ptField: return 13421823;
    case ptCollection: return 16764125;
    case ptEvents: return 4242431;
    default: return -1;
  }
}

//! The kinds of the object chooser: caption, system layer, name field.
struct TChooserKind {
  const char* Caption;
  const char* Layer;
  const char* Field;
};
// The order is the order of the entries in cbType, and FillAliases uses the combo index directly
// as an index into this table; a new kind needs no other change.
constexpr TChooserKind kKinds[] = {
    {"Слой", "Платформа.Слои.ОписанияСлоев", "АлиасСлоя"},
    {"Интерфейс", "Платформа.Интерфейсы.ОписаниеИнтерфейсов", "Наименование"},
    {"Схема состояний", "Платформа.Состояния.СхемыДокументооборота", "Название"},
    {"Схема блокировок", "Платформа.Блокировки.Схемы", "ИмяСхемы"},
    {"Регистр", "Платформа.Слои.Регистры.Регистры", "Алиас"},
};

TCheckBox* Switch(QWidget* parent, const char* name, const char* caption, TColor colour, bool on) {
  auto* box = new TCheckBox(parent);
  box->setObjectName(name);
  box->setText(FromUtf8(caption));
  box->setChecked(on);
  // Without it Qt does not fill the box with the palette's Window colour, and the colour set below
  // would not show. The text is fixed to black so that it does not follow a theme meant for
  // another background.
  box->setAutoFillBackground(true);
  QPalette palette = box->palette();
  palette.setColor(QPalette::Window, ColorOf(colour));
  palette.setColor(QPalette::WindowText, Qt::black);
  box->setPalette(palette);
  return box;
}

}  // namespace

TfPropView::TfPropView(QWidget* parent) : TForm(parent) {
  setObjectName("fPropView");
  caption_ = FromUtf8("Свойства объекта");
  SetCaption(caption_);
  SetPosition(poScreenCenter);
  resize(760, 640);
  auto* layout = new QVBoxLayout(this);
  pnlChoose = new TPanel(this);
  pnlChoose->setObjectName("pnlChoose");
  auto* choose = new QHBoxLayout(pnlChoose);
  choose->setContentsMargins(0, 0, 0, 0);
  cbType = new TComboBox(pnlChoose);
  cbType->setObjectName("cbType");
  for (const TChooserKind& kind : kKinds) cbType->addItem(FromUtf8(kind.Caption));
  // Adding the first entry to an empty combo box selects it; -1 takes that back so that no kind is
  // chosen at the start. The change signal is connected further down, so none of this runs
  // FillAliases.
  cbType->setCurrentIndex(-1);
  cbAlias = new TComboBox(pnlChoose);
  cbAlias->setObjectName("cbAlias");
  cbAlias->setEditable(true);
  cbAlias->setMinimumWidth(360);
  btnLoad = new TButton(pnlChoose);
  btnLoad->setObjectName("btnLoad");
  btnLoad->setText(FromUtf8("Загрузить"));
  choose->addWidget(cbType);
  choose->addWidget(cbAlias, 1);
  choose->addWidget(btnLoad);
  pnlChoose->setVisible(false);
  layout->addWidget(pnlChoose);
  tvProps = new TTreeView(this);
  tvProps->setObjectName("tvProps");
  tvProps->setHeaderHidden(true);
  tvProps->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(tvProps, 1);
  auto* names = new QHBoxLayout;
  lblFullName = new TLabel(this);
  lblFullName->setObjectName("lblFullName");
  lblFullName->setText(FromUtf8("Полное имя выбранного"));
  edtSelFullName = new TEdit(this);
  edtSelFullName->setObjectName("edtSelFullName");
  edtSelFullName->setReadOnly(true);
  names->addWidget(lblFullName);
  names->addWidget(edtSelFullName, 1);
  layout->addLayout(names);
  auto* switches = new QHBoxLayout;
  // The three colours are the ones TypeColor gives to ptEvents, ptInteger and ptCollection, so the
  // switches double as a legend for the tree. Their starting states are set before toggled is
  // connected and start no build.
  cbConn = Switch(this, "cbConn", "точки подключения", 4242431, false);
  cbProps = Switch(this, "cbProps", "свойства", 13434828, true);
  cbHier = Switch(this, "cbHier", "объекты", 16764125, true);
  switches->addWidget(cbConn);
  switches->addWidget(cbProps);
  switches->addWidget(cbHier);
  switches->addStretch(1);
  layout->addLayout(switches);
  pmNode = new QMenu(this);
  miShowData = pmNode->addAction(FromUtf8("Показать свойства"));
  miHandlers = pmNode->addAction(FromUtf8("Обработчики"));
  steps_ = new QTimer(this);
  // An interval of 0 fires whenever the event loop has worked off its pending events, which lets
  // painting and input in between two slices.
  steps_->setInterval(0);
  connect(steps_, &QTimer::timeout, this, [this] { RunSteps(); });

  for (TCheckBox* box : {cbConn, cbProps, cbHier})
    connect(box, &QCheckBox::toggled, this, [this] { StartBuild(); });
  connect(tvProps, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    const int record = RecordOf(item);
    // A node without child items is read when it is opened. If Expand accepts the record, the
    // timer runs the same steps as in a full build, but the switches stay enabled and no wait
    // cursor is set.
    if (record >= 0 && item->childCount() == 0 && tree_.Expand(record)) {
      SetCaption(caption_ + FromUtf8(kLoading));
      steps_->start();
    }
  });
  connect(tvProps, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // With no current item the record is -1 and the name field is emptied.
    const int record = RecordOf(item);
    edtSelFullName->setText(record >= 0 ? FromUtf8(tree_.FullName(record)) : QString());
  });
  connect(tvProps, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item, int) { ActivateItem(item); });
  connect(tvProps, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QTreeWidgetItem* item = tvProps->itemAt(at);
    const int record = RecordOf(item);
    if (record < 0) return;
    const TPropertyRecord& r = tree_.Records()[static_cast<size_t>(record)];
    // Only object nodes with a value.
    if ((r.Type != ptObject && r.Type != ptDetail) || !r.Value.IsInterface()) return;
    tvProps->setCurrentItem(item);
    // Each action depends on an interface the value supports: handlers need IEventedObject, data
    // needs ILayer. When neither is there, no menu appears.
    miHandlers->setVisible(static_cast<bool>(Supports<IEventedObject>(r.Value.AsInterface())));
    miShowData->setVisible(static_cast<bool>(Supports<ILayer>(r.Value.AsInterface())));
    if (miHandlers->isVisible() || miShowData->isVisible())
      pmNode->popup(tvProps->viewport()->mapToGlobal(at));
  });
  connect(miHandlers, &QAction::triggered, this, [this] { ShowHandlers(); });
  connect(miShowData, &QAction::triggered, this, [this] { ShowData(); });
  connect(cbType, &QComboBox::currentIndexChanged, this, [this] { FillAliases(); });
  connect(btnLoad, &QPushButton::clicked, this, [this] { LoadChosen(); });
}

TfPropView::~TfPropView() {
  tree_.Stop();
  // A form freed during a build gives the cursor back.
  if (waitCursor_) QApplication::restoreOverrideCursor();
}

void TfPropView::SetSelectionType(int type) {
  selectionType_ = type;
  // The chooser panel is shown for type 0 and hidden for other values.
  pnlChoose->setVisible(type == 0);
}

void TfPropView::SetInspectedObject(const Ref<IInterface>& object) {
  // Ends a build of the previous object before the object is exchanged. Nothing is built here: the
  // next showing starts a build if the tree has no records, or StartBuild is called for another
  // reason.
  tree_.Stop();
  steps_->stop();
  object_ = object;
  tree_.Reset(nullptr, Options());
  tvProps->clear();
  items_.clear();
}

Upropertytree::TPropertyOptions TfPropView::Options() const {
  // Filled by position, so the order has to follow the fields of TPropertyOptions: connection
  // points, properties, objects.
  return {cbConn->isChecked(), cbProps->isChecked(), cbHier->isChecked()};
}

void TfPropView::showEvent(QShowEvent* event) {
  // Records left from an earlier showing are kept, so showing the window again does not read the
  // object again.
  TForm::showEvent(event);
  // Built at the first showing: a first slice at once, the rest from the event loop.
  if (tree_.Records().empty()) StartBuild();
}

void TfPropView::closeEvent(QCloseEvent* event) {
  // A close request stops the build where it stands.
  tree_.Stop();
  steps_->stop();
  // Gives back the cursor, the caption and the switches, which the stopped build can no longer do
  // itself.
  FinishBuild();
  TForm::closeEvent(event);
}

void TfPropView::hideEvent(QHideEvent* event) {
  tree_.Stop();
  steps_->stop();
  // The class panel is a tool window of its own and is closed along with the form.
  if (classPanel) classPanel->close();
  TForm::hideEvent(event);
}

void TfPropView::StartBuild() {
  // The timer stops first so that no slice runs on a half-reset state. The items and items_ are
  // cleared together, because ShowNewRecords takes the size of items_ as the number of records
  // already shown.
  steps_->stop();
  tvProps->clear();
  items_.clear();
  tree_.Reset(object_, Options());
  // Nothing to collect, for instance when the reset has already finished the work: the state is
  // put back at once and the records that exist are shown without a wait cursor.
  if (!tree_.Building()) {
    FinishBuild();
    ShowNewRecords();
    return;
  }
  ShowNewRecords();
  SetCaption(caption_ + FromUtf8(kLoading));
  // Toggling a switch starts a new build, so the switches are locked until this one ends.
  for (TCheckBox* box : {cbConn, cbProps, cbHier}) box->setEnabled(false);
  // Qt keeps override cursors on a stack, and each set needs its own restore. waitCursor_ makes
  // sure that a build started during another one does not push a second cursor.
  if (!waitCursor_) QApplication::setOverrideCursor(Qt::WaitCursor);
  waitCursor_ = true;
  // Started before the first slice because RunSteps stops the timer itself if that slice already
  // completes the build.
  steps_->start();
  RunSteps();
}

void TfPropView::RunSteps() {
  QElapsedTimer slice;
  slice.start();
  try {
    while (tree_.Building() && slice.elapsed() < 20) tree_.Step();
  } catch (const std::exception& e) {
    // The build is stopped before the message is shown, and the records collected up to the
    // failure are still displayed below.
    tree_.Stop();
    Ucontrolclasses::ShowException(e);
  }
  ShowNewRecords();
  if (!tree_.Building()) {
    steps_->stop();
    FinishBuild();
  }
}

void TfPropView::FinishBuild() {
  // Can be called when no build was running: the cursor is restored just when waitCursor_ says
  // this form set one.
  SetCaption(caption_);
  for (TCheckBox* box : {cbConn, cbProps, cbHier}) box->setEnabled(true);
  if (waitCursor_) QApplication::restoreOverrideCursor();
  waitCursor_ = false;
}

void TfPropView::ShowNewRecords() {
  const std::vector<TPropertyRecord>& records = tree_.Records();
  // Adds the records that have no item yet: with 40 items and 55 records it makes items 40 to 54.
  // A parent must have a lower index than its children, so that items_[record.Parent] exists when
  // the child is added.
  for (size_t i = items_.size(); i < records.size(); ++i) {
    const TPropertyRecord& record = records[i];
    QTreeWidgetItem* parent =
        record.Parent >= 0 ? items_[static_cast<size_t>(record.Parent)] : nullptr;
    QTreeWidgetItem* item = tvProps->AddNode(parent, FromUtf8(record.Text),
                                             static_cast<qlonglong>(i));
    items_.push_back(item);
    Paint(item, record);
    if (!parent) item->setExpanded(true);
  }
  // Nodes whose children came later, or that can still be read, show their expander.
  for (size_t i = 0; i < records.size(); ++i) {
    items_[i]->setChildIndicatorPolicy(records[i].Expandable
                                           ? QTreeWidgetItem::ShowIndicator
                                           : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    if (!records[i].Children.empty() && (records[i].Type == ptCollection ||
                                         records[i].Type == ptEvents)) {
      // Starts from the item's own font, so the italics that Paint gave to a repeated record
      // survive.
      QFont font = items_[i]->font(0);
      font.setBold(true);
      items_[i]->setFont(0, font);
    }
  }
}

void TfPropView::Paint(QTreeWidgetItem* item, const TPropertyRecord& record) {
  QFont font = tvProps->font();
  font.setItalic(record.Repeated);
  item->setFont(0, font);
  // An error overrides the type colours; the early return keeps the red and white from being
  // painted over.
  if (record.Error) {
    item->setBackground(0, QColor(Qt::red));
    item->setForeground(0, QColor(Qt::white));
    return;
  }
  const TColor colour = TypeColor(record.Type);
  if (colour >= 0) item->setBackground(0, ColorOf(colour));
  if (record.Type == ptEvents) item->setForeground(0, QColor(Qt::black));
}

QTreeWidgetItem* TfPropView::ItemOf(int record) const {
  return record >= 0 && static_cast<size_t>(record) < items_.size()
             ? items_[static_cast<size_t>(record)]
             : nullptr;
}

int TfPropView::RecordOf(const QTreeWidgetItem* item) const {
  // A missing item gives -1, which callers test before they index the records. The node data is
  // the position passed to AddNode in ShowNewRecords.
  return item ? static_cast<int>(TTreeView::NodeData(item)) : -1;
}

void TfPropView::ActivateItem(QTreeWidgetItem* item) {
  const int record = RecordOf(item);
  if (record < 0) return;
  const TPropertyRecord& r = tree_.Records()[static_cast<size_t>(record)];
  // A repeated record leads to the place where the object was first listed. The jump is skipped if
  // that record has no item.
  if (r.Repeated) {
    if (QTreeWidgetItem* first = ItemOf(tree_.FirstOccurrence(record))) {
      tvProps->setCurrentItem(first);
      tvProps->scrollToItem(first);
    }
    return;
  }
  if (r.Type == ptNativeObject && !r.Value.IsClear()) {
    int64_t address = 0;
    try {
      // A value that cannot be read as a number ends the action quietly, and so does 0.
      address = r.Value.AsInt64();
    } catch (const std::exception&) {
      return;
    }
    if (address == 0) return;
    // The number is only shown: an address handed as a number is never read through.
    if (classPanel) classPanel->close();
    auto* panel = new QLabel(this, Qt::Tool | Qt::FramelessWindowHint);
    panel->setObjectName("pnlClass");
    // The label is deleted when it closes, so closing the previous panel before making a new one
    // leaves at most one open.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFrameStyle(QFrame::Box);
    panel->setMargin(6);
    panel->setText(FromUtf8("Класс объекта: " + r.Name + "\nЗначение: " + r.Value.AsString()));
    panel->move(QCursor::pos());
    panel->show();
    classPanel = panel;
  }
}

void TfPropView::FillAliases() {
  cbAlias->clear();
  const int kind = cbType->currentIndex();
  // Covers the index -1 of a combo box with nothing chosen; the name list has been emptied by
  // then.
  if (kind < 0 || kind >= static_cast<int>(std::size(kKinds))) return;
  std::vector<std::string> names;
  try {
    TLayersManager* manager = GetLayersManager();
    if (!manager) return;
    Ref<ILayer> layer = manager->CreateLayer(Variant(std::string(kKinds[kind].Layer)));
    layer->Open(nullptr, false);
    Ref<TStaticSet> data = layer->GetData();
    TField* field = data ? data->FindField(kKinds[kind].Field) : nullptr;
    for (data->First(); field && !data->Eof(); data->Next()) names.push_back(field->AsString());
  } catch (const std::exception& e) {
    Ucontrolclasses::ShowException(e);
  }
  // Sorted by bytes, not by the rules of a language: in UTF-8 every Russian capital from "А" to
  // "Я" comes before the small letters, so "Б" stands ahead of "а". Names that occur twice are
  // listed twice.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) cbAlias->addItem(FromUtf8(name));
}

void TfPropView::LoadChosen() {
  // The combo box is editable, so the name may be typed as well as picked. It goes to the object
  // factory as it is, trimmed; the kind chosen in cbType plays no part here.
  const std::string name = Text::Trim(ToUtf8(cbAlias->currentText()));
  if (name.empty()) return;
  Ref<IObject> made;
  try {
    // A refusal and a success that leaves no object are both turned into an exception, so that
    // they reach the user through the same handler. object_ is assigned after the block, so a
    // failed load keeps the present object and its tree.
    if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IObject>(name, made) || !made)
      throw EBaseException(Text::Format("Невозможно создать объект \"%s\"", {name}));
  } catch (const std::exception& e) {
    Ucontrolclasses::ShowException(e);
    return;
  }
  object_ = Ref<IInterface>(made);
  StartBuild();
}

void TfPropView::ShowData() {
  const int record = RecordOf(tvProps->currentItem());
  if (record < 0) return;
  // A copy, not a reference into the records: it holds the value while the dialog runs, whatever
  // happens to the record list in the meantime.
  const Variant value = tree_.Records()[static_cast<size_t>(record)].Value;
  // Checked again although the menu offers the action for layers only, since the current item is
  // read anew here.
  Ref<ILayer> layer = value.IsInterface() ? Supports<ILayer>(value.AsInterface()) : nullptr;
  if (!layer) return;
  try {
    Ref<ILayerGridDialog> dialog =
        Supports<ILayerGridDialog>(Umodalhost::CreateDialog(ILayerGridDialog::DialogClass));
    if (!dialog) throw EInvalidCast("TfPropView: окно данных не поддерживает ILayerGridDialog");
    Ref<ILayerDescription> description = layer->GetDescription();
    // The title uses the alias from the description and falls back on the layer's own text when
    // there is no description.
    dialog->Execute(layer, "Данные: " + (description ? description->Alias() : layer->ToString()),
                    TDialogPlace{});
    // The view only shows the data: what was typed there is dropped.
    layer->CancelUpdates();
  } catch (const std::exception& e) {
    Ucontrolclasses::ShowException(e);
  }
}

void TfPropView::ShowHandlers() {
  const int record = RecordOf(tvProps->currentItem());
  if (record < 0) return;
  const Variant value = tree_.Records()[static_cast<size_t>(record)].Value;
  if (!value.IsInterface()) return;
  try {
    // The value itself is passed on as the parameter, so the controller works on the live object
    // and not on the records shown here.
    Ucontrollersitf::CreateController(TShowComponentsListController::RegisteredName)
        ->Perform(TParamValues::Create({{"Интерфейс", value}}));
  } catch (const std::exception& e) {
    Ucontrolclasses::ShowException(e);
  }
}

// ---- Registration ------------------------------------------------------------------------------

namespace {
// The Qt-free face of the form, made by class name: it owns its form.
class TPropViewFace : public TInterfacedObject, public IPropViewForm {
 public:
  TPropViewFace() : form_(new TfPropView) {}
  ~TPropViewFace() override { delete form_.data(); }
  void SetSelectionType(int type) override {
    if (form_) form_->SetSelectionType(type);
  }
  void SetObject(const Ref<IInterface>& object) override {
    if (form_) form_->SetInspectedObject(object);
  }
  Ref<IInterface> GetObject() override { return form_ ? form_->InspectedObject() : nullptr; }
  int ShowModal() override { return form_ ? Udeveloperforms::RunModal(*form_) : mrCancel; }

 private:
  // Guards against a form destroyed elsewhere: the setters then do nothing, GetObject answers null
  // and ShowModal answers mrCancel.
  QPointer<TfPropView> form_;
};
}  // namespace

namespace Upropviewform {
// The control class makes the bare form, the dialog class a face that owns one; both are entered
// under the same name, in separate registries.
void Register() {
  Ucontrolclasses::RegisterControlClass(Uuserinterfaces::kPropViewFormClass,
                                        &Ucontrolclasses::MakeControl<TfPropView>);
  Umodalhost::RegisterDialogClass(Uuserinterfaces::kPropViewFormClass, [] {
    return Ref<IInterface>(Ref<IPropViewForm>(MakeRef<TPropViewFace>()));
  });
}
}  // namespace Upropviewform
