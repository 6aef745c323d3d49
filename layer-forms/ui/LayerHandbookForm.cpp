/*
 * Shows a layer's records in a modal dialog where one can be chosen or several marked, with a
 * search box, a live filter and an optional tree. ShowHandbook borrows the layer: it notes the
 * filter, prepares marks, columns and tree, runs the modal loop, and hands the layer back through
 * cleanUp on success and on failure. Marks live in the "$Selection" field of the layer's set; the
 * tree shows a copy of the records with marks of its own, which DoneTree carries back by "ID". The
 * second form builds its tree from several code fields, and a wrapper at the end offers both forms
 * through ILayerHandbookDialog by class name.
 */
#include "layer-forms/ui/LayerHandbookForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <type_traits>

#include "controllers/ControllerFactory.h"
#include "layer-forms/ClsRangeFilter.h"
#include "layer-forms/UserInterfaces.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldTypes.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerHandbookDialog.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/core/Variant.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"

using Ucontrolclasses::FromUtf8;

namespace {
constexpr const char* kSelection = "$Selection";
// The event fired at the owner before a choice closes the dialog; the owner can refuse the choice
// through its parameters.
constexpr const char* kBeforeChoice = "ДоВыбораЗаписиИзСправочника";
constexpr const char* kCls = "TfLayerHandbookForm";
constexpr const char* kClsTree = "TfClsTreeHandbookForm";
// The integer field added to the tree copy; TreeLevel, TreeState and TreeFictive read a row's
// level, its leaf state and whether the tree made the row itself out of this one value.
constexpr const char* kTree = "_Tree";

using Utreemaker::TreeFictive;
using Utreemaker::TreeLevel;
using Utreemaker::TreeState;

// A mark of a tree row: the own bit (odd) plus 2 when some, 4 when all rows below are marked.
bool OwnMark(int64_t mark) {
  // So 1, 3 and 5 are own marks, while 2 and 4 only tell about the rows below.
  return mark % 2 == 1;
}

// Dividers and separators pass a null caption and get neither text nor a minimum width.
TToolButton* Button(TToolBar* bar, const char* name, const char* caption, int style) {
  auto* button = new TToolButton(bar);
  button->setObjectName(name);
  button->SetStyle(style);
  if (caption) button->setText(FromUtf8(caption));
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  if (caption) button->setMinimumWidth(bar->ButtonWidth());
  bar->addWidget(button);
  return button;
}

// Numbers are written in the filter language's one syntax (a point, no grouping), whatever the
// locale: shortest text that reads back as the same double.
std::string NumberLiteral(double value) {
  char buffer[64];
  // to_chars writes no terminating zero, so the string is built from the range up to end. 0.1
  // gives "0.1" under any locale.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) throw EBaseException("число вне диапазона");
  return std::string(buffer, end);
}

// Reads a number with either decimal sign: "12,5" gives 12.5. The whole text must be used up, so
// "12a" is refused, and so is "1.234,5", which turns into "1.234.5". Empty text fails in
// from_chars; "inf" and "nan" are read by it, and the finiteness test turns them away.
double TypedNumber(const std::string& value) {
  std::string text = Text::Trim(value);
  std::replace(text.begin(), text.end(), ',', '.');
  double number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
    throw EBaseException("не число: " + value);
  return number;
}

// FilterCondition puts typed text into the conditions it writes itself only as such a literal, and
// typed numbers only through NumberLiteral, so the text cannot become part of the condition's
// syntax.
std::string TextLiteral(const std::string& value) {
  return Text::QuotedStr(value, '"');
}

// FilterCondition has cases of its own for 4, 6 and 10, so only 1, 2 and 15 reach this test there.
bool IsNumericType(int type) {
  return type == 1 || type == 2 || type == 4 || type == 6 || type == 10 || type == 15;
}
}  // namespace

TfLayerHandbookForm::TfLayerHandbookForm(QWidget* parent) : TfLayerHandbookForm(parent, false) {}

// The only way to get a form in control mode: the public constructor passes false. Such a form
// leaves the grid's image handler unset, and the dialog wrapper then puts in one that shows
// control messages.
TfLayerHandbookForm* TfLayerHandbookForm::CreateForControl(QWidget* parent) {
  return new TfLayerHandbookForm(parent, true);
}

// Builds all widgets in code. The bar's order on screen is the order of the calls, so a new
// control has to be created or added at its place in this sequence.
TfLayerHandbookForm::TfLayerHandbookForm(QWidget* parent, bool controlMode)
    : TForm(parent), controlMode_(controlMode) {
  setObjectName("fLayerHandbookForm");
  resize(1024, 480);
  SetPosition(poScreenCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  tlbStandart = new TToolBar(this);
  tlbStandart->setObjectName("tlbStandart");
  tlbStandart->SetFlat(true);
  tlbStandart->SetList(true);
  tlbStandart->SetShowCaptions(true);
  tlbStandart->SetButtonWidth(75);
  tbOK = Button(tlbStandart, "tbOK", "OK", TToolButton::tbsButton);
  tbCancel = Button(tlbStandart, "tbCancel", "Отмена", TToolButton::tbsButton);
  tbDivider0 = Button(tlbStandart, "tbDivider0", nullptr, TToolButton::tbsDivider);
  btnTree = Button(tlbStandart, "btnTree", "Дерево", TToolButton::tbsCheck);
  tbDivider1 = Button(tlbStandart, "tbDivider1", nullptr, TToolButton::tbsSeparator);
  btnMultiCheck = Button(tlbStandart, "btnMultiCheck", "Выбор", TToolButton::tbsCheck);
  ToolButton1 = Button(tlbStandart, "ToolButton1", nullptr, TToolButton::tbsSeparator);
  // Pictures are addressed by their place in this list; btnSelectAll uses index 4, the fifth one
  // added, so new pictures belong at the end.
  ilStandart = new TImageList(this);
  ilStandart->setObjectName("ilStandart");
  for (QStyle::StandardPixmap picture :
       {QStyle::SP_DialogOkButton, QStyle::SP_DialogCancelButton, QStyle::SP_DirIcon,
        QStyle::SP_FileDialogDetailedView, QStyle::SP_DialogApplyButton})
    ilStandart->Add(QApplication::style()->standardIcon(picture));
  btnSelectAll = new TImageButton(tlbStandart);
  btnSelectAll->setObjectName("btnSelectAll");
  btnSelectAll->setToolTip(FromUtf8("Выделить все"));
  btnSelectAll->setFixedSize(34, 22);
  btnSelectAll->SetImages(ilStandart);
  btnSelectAll->SetImageIndex(4);
  btnSelectAll->SetMargin(10);
  btnSelectAll->SetSpacing(0);
  btnSelectAll->SetFlat(true);
  tlbStandart->addWidget(btnSelectAll);
  Label1 = new QLabel(FromUtf8("   Поиск по   "), tlbStandart);
  Label1->setObjectName("Label1");
  Label1->setAlignment(Qt::AlignVCenter);
  tlbStandart->addWidget(Label1);
  cbFieldByFind = new TComboBox(tlbStandart);
  cbFieldByFind->setObjectName("cbFieldByFind");
  cbFieldByFind->setFixedWidth(145);
  tlbStandart->addWidget(cbFieldByFind);
  Label2 = new QLabel(FromUtf8("   Значение   "), tlbStandart);
  Label2->setObjectName("Label2");
  tlbStandart->addWidget(Label2);
  ebTextByFind = new TEdit(tlbStandart);
  ebTextByFind->setObjectName("ebTextByFind");
  ebTextByFind->setFixedWidth(121);
  tlbStandart->addWidget(ebTextByFind);
  btnFind = Button(tlbStandart, "btnFind", "Найти", TToolButton::tbsButton);
  btnFilterSep = Button(tlbStandart, "btnFilterSep", nullptr, TToolButton::tbsSeparator);
  btnFiltered = Button(tlbStandart, "btnFiltered", "Фильтр", TToolButton::tbsCheck);
  btnEdit = Button(tlbStandart, "btnEdit", "Редактор", TToolButton::tbsCheck);
  btnEdit->SetVisible(false);
  layout->addWidget(tlbStandart);
  pView = new QWidget(this);
  pView->setObjectName("pView");
  layout->addWidget(pView, 1);
  view_ = new TfLayerView;
  view_->PlaceOn(pView);
  // The panel's layout keeps the view on its whole area as the dialog resizes.
  auto* viewLayout = new QVBoxLayout(pView);
  viewLayout->setContentsMargins(0, 0, 0, 0);
  viewLayout->addWidget(view_);
  view_->show();

  // The tree is offered per layer when it is shown.
  btnTree->SetVisible(false);
  tbDivider0->SetVisible(false);
  btnMultiCheck->SetVisible(false);
  // The widget sits on the bar through an action, so the bar has to hide it; hiding only the
  // widget would not last.
  tlbStandart->ShowControl(btnSelectAll, false);

  // Handlers that do real work run inside Guarded, because an exception must not pass through Qt's
  // event loop.
  tbOK->OnClick = [this](QObject*) { Guarded([this] { Choose(true); }); };
  tbCancel->OnClick = [this](QObject*) { SetModalResult(mrCancel); };
  // The button has already switched when its handler runs, so the handler passes the new state on.
  // SetTreeMode then sets the button once more from the mode really reached, which may still be
  // off.
  btnTree->OnClick = [this](QObject*) { Guarded([this] { SetTreeMode(btnTree->isChecked()); }); };
  btnMultiCheck->OnClick = [this](QObject*) {
    Guarded([this] { SetMultiSelect(btnMultiCheck->isChecked()); });
  };
  btnSelectAll->OnClick = [this](QObject*) { Guarded([this] { SelectAll(); }); };
  btnFind->OnClick = [this](QObject*) { Guarded([this] { btnFindClick(); }); };
  btnFiltered->OnClick = [this](QObject*) { Guarded([this] { btnFilteredClick(); }); };
  cbFieldByFind->OnChange = [this](QObject*) { Guarded([this] { cbFieldByFindChange(); }); };
  // While the filter button is down each change of the text filters anew; otherwise typing changes
  // nothing until a button is pressed.
  ebTextByFind->OnChange = [this](QObject*) {
    if (btnFiltered->isChecked()) Guarded([this] { btnFilteredClick(); });
  };
  TCoolGrid* grid = view_->cgLayerView;
  connect(grid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    // A double click chooses with fromOK false, which Choose refuses on an editable layer.
    if (index.isValid()) Guarded([this] { Choose(false); });
  });
  grid->OnKeyDown = [this](QObject*, int& key, Qt::KeyboardModifiers modifiers) {
    GridKey(key, modifiers);
  };
  if (!controlMode_) {
    // Acceptance images of documents: accepted or not yet.
    grid->OnGetImageIndex = [this](QObject*, std::vector<int>& images, std::string& hint) {
      // Looked up at each call, since the layer changes from one showing to the next and is null
      // between them. Without both fields, or with an empty "DocStateRef", a row gets no image and
      // no hint.
      Ref<TStaticSet> data = layer_ ? layer_->GetData() : nullptr;
      TField* accept = data ? data->FindField("AcceptDate") : nullptr;
      TField* state = data ? data->FindField("DocStateRef") : nullptr;
      if (!accept || !state || state->IsNull()) return;
      const bool accepted = !accept->IsNull() && !Text::Trim(accept->AsString()).empty();
      images.push_back(accepted ? 0 : 1);
      hint = accepted ? "Документ принят" : "Документ еще не принят";
    };
  }
  ClearSearchFields();
}

// The tree maker goes first, as it was given the node column and a field of the tree set. The view
// lets go of the layer before it is deleted; the QPointer is null if the view is already gone.
TfLayerHandbookForm::~TfLayerHandbookForm() {
  treeMaker_.reset();
  if (view_) {
    view_->SetLayer(nullptr, 0);
    delete view_.data();
  }
}

// Turns an exception into a message box and lets the dialog live on. Code that must restore
// something does so itself before the exception gets here.
void TfLayerHandbookForm::Guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    Umodalhost::ShowMessage(e.what());
  }
}

void TfLayerHandbookForm::SetOwnerEvents(const Ref<IConnectionPoints>& events,
                                         const std::string& mainFieldName) {
  ownerEvents_ = events;
  mainFieldName_ = mainFieldName;
}

void TfLayerHandbookForm::SetRefreshCallback(std::function<void(const Ref<ILayer>&)> refresh) {
  refresh_ = std::move(refresh);
}

void TfLayerHandbookForm::SetMultiSelectButtonVisible(bool visible) {
  btnMultiCheck->SetVisible(visible);
}

// The field that holds the marks on show: the tree copy's in tree mode, otherwise the layer's.
// Null without a layer or when the records carry no marks, so callers have to test it.
TField* TfLayerHandbookForm::MarkField() const {
  if (treeMode_ && treeSet_) return treeSet_->FindField(kSelection);
  Ref<TStaticSet> data = layer_ ? layer_->GetData() : nullptr;
  return data ? data->FindField(kSelection) : nullptr;
}

int TfLayerHandbookForm::ShowHandbookWithCaption(const Ref<ILayer>& layer,
                                                 const std::string& caption,
                                                 const Ref<IVariables>& options) {
  const QString previous = windowTitle();
  // A QPointer, since the widget that had the focus may be deleted while the dialog is open.
  const QPointer<QWidget> focused = QApplication::focusWidget();
  setWindowTitle(FromUtf8(caption));
  // Runs on return and on exception alike, so a failed showing leaves neither a foreign title nor
  // a lost focus behind.
  auto restore = [&] {
    setWindowTitle(previous);
    if (focused) focused->setFocus();
  };
  try {
    const int result = ShowHandbook(layer, options);
    restore();
    return result;
  } catch (...) {
    restore();
    throw;
  }
}

// Prepares the layer, shows the dialog and returns its modal result. The order is binding: layer_
// first, since sorting, tree fields and search fields read it; the mark field before the tree, so
// that the copy has it; the tree before marks are loaded into it; the count last. Throws when the
// layer has no data.
int TfLayerHandbookForm::ShowHandbook(const Ref<ILayer>& layer, const Ref<IVariables>& options) {
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data)
    throw EBaseException("TfLayerHandbookForm.ShowHandbook: в Layer.Data требуется TStaticSet");
  Ref<ILayerCustomizer> customizer = layer->GetCustomizer();
  // Read before the layer goes to the view and written back afterwards, so that the steps between
  // cannot leave the customizer's flag changed.
  savedEditable_ = customizer && customizer->GetEditable();
  // A filter text that is set but switched off counts as no filter. ApplyFilter joins every typed
  // condition to this one, so the search stays inside the caller's records.
  baseFilter_ = data->Filtered() ? data->Filter() : std::string();
  Ref<IVariables> context = layer->GetContextParams();
  layer_ = layer;
  view_->SetLayer(layer, 0);
  data->SetReadOnly(true);
  if (customizer) customizer->SetEditable(savedEditable_);
  view_->TakeOff(view_->gtbApply);
  view_->TakeOff(view_->tbDivider0);

  std::string caption = Text::Trim(windowTitle().toStdString());
  // An empty title or the bare word for a handbook, in any case, gives way to the layer's own
  // name.
  if (caption.empty() || Text::UpperCase(caption) == "СПРАВОЧНИК")
    caption = layer->GetDescription() ? layer->GetDescription()->Name() : std::string();
  if (context && context->Exists("$Version.ВерсияДанных"))
    caption += " [Версия " + VarToStr(context->GetValue("$Version.ВерсияДанных")) + "]";
  setWindowTitle(FromUtf8(caption));
  StdSortRecords();
  // Virtual: each form decides from the layer whether a tree is possible. An empty answer means no
  // tree, which is also how the "NoTreeView" option switches it off.
  treeCodeField_ = GetTreeFields();
  if (options && options->Exists("NoTreeView") && VariantToBool(options->GetValue("NoTreeView")))
    treeCodeField_.clear();
  treeAvailable_ = !treeCodeField_.empty();
  btnTree->SetVisible(treeAvailable_);
  tbDivider0->SetVisible(treeAvailable_);
  btnTree->setEnabled(true);
  // How marks are treated on opening: 0 clears them, 1 means a default selection was written and
  // has to stay, 2 keeps what the caller left there.
  selectionMode_ = 0;
  checkColumn_ = false;
  markChanges_ = 0;
  // Ends the showing on both ways out. The tree is left while layer_ is still set, because
  // DoneTree writes the tree's marks into the layer's records; only then are filter, view and
  // layer let go. The marks go back whatever the dialog's result is.
  auto cleanUp = [&] {
    ClearSearchFields();
    if (treeMode_) {
      try {
        SetTreeMode(false);
      } catch (const std::exception&) {  // the tree is freed whatever the marks did
      }
    }
    if (layer_) {
      if (Ref<TStaticSet> own = layer_->GetData()) {
        // The caller's own filter comes back whatever was typed.
        if (own->Filter() != baseFilter_) own->SetFilter(baseFilter_);
        own->SetFiltered(!baseFilter_.empty());
      }
    }
    view_->SetLayer(nullptr, 0);
    layer_ = nullptr;
  };
  try {
    FillSearchFields();
    // Marks asked for on a layer without them: the field first, so that a tree copies it.
    if (options && options->Exists("MultiSelect") &&
        VariantToBool(options->GetValue("MultiSelect")) && !data->FindField(kSelection))
      AddSelectionField(*data);
    // Switched on before the options on marks are read; marks that change on the layer's records
    // after this reach the tree through LoadTreeMarks below.
    if (treeAvailable_) SetTreeMode(true);
    data->SetReadOnly(true);
    if (options && options->Exists("PlaneView"))
      view_->cgLayerView->SetPlaneView(VariantToBool(options->GetValue("PlaneView")));
    // Comes after the line that closes the data to edits, so without this option the records stay
    // read-only.
    if (options && options->Exists("ReadOnly"))
      data->SetReadOnly(VariantToBool(options->GetValue("ReadOnly")));
    std::string defaultSelection;
    if (options && options->Exists("MultiSelect")) {
      const bool multi = VariantToBool(options->GetValue("MultiSelect"));
      if (options->Exists("MultiSelect_KeepSelection") &&
          VariantToBool(options->GetValue("MultiSelect_KeepSelection")))
        selectionMode_ = 2;
      multiSelect_ = !multi;  // so that the switch below always takes effect
      SetMultiSelect(multi);
      if (options->Exists("MultiSelect_SelectAll") &&
          VariantToBool(options->GetValue("MultiSelect_SelectAll")))
        defaultSelection = "1=1";
      // Read after "MultiSelect_SelectAll", so an explicit condition replaces the "1=1" that marks
      // all records.
      if (options->Exists("MultiSelect_DefaultSelection"))
        defaultSelection = VarToStr(options->GetValue("MultiSelect_DefaultSelection"));
    }
    TField* mark = data->FindField(kSelection);
    if (!defaultSelection.empty() && multiSelect_ && mark) {
      // Writing marks needs a writable set. The former state is put back on success and on
      // failure, so marking does not open a read-only handbook for editing.
      const bool writable = !data->ReadOnly();
      data->SetReadOnly(false);
      data->DisableControls();
      data->PushView();
      try {
        if (selectionMode_ != 2) {
          // Without this the ClearMarks call further down would wipe the default selection before
          // the dialog opens.
          selectionMode_ = 1;
          data->ResetView(0x02);
          for (data->First(); !data->Eof(); data->Next())
            if (mark->IsNull()) {
              WriteMark(*data, *mark, 0);
            }
        }
        // Each side gets its own brackets: "A=1 OR B=2" joined with "C=3" must become "(A=1 OR
        // B=2) AND (C=3)", or AND would bind to B=2 alone.
        const std::string filter = data->Filtered() && !data->Filter().empty()
                                       ? "(" + data->Filter() + ") AND (" + defaultSelection + ")"
                                       : defaultSelection;
        data->SetFilter(filter);
        data->SetFiltered(true);
        for (data->First(); !data->Eof(); data->Next()) {
          WriteMark(*data, *mark, 1);
        }
      } catch (...) {
        data->PopView();
        data->EnableControls();
        data->SetReadOnly(!writable);
        throw;
      }
      data->PopView();
      data->EnableControls();
      data->SetReadOnly(!writable);
      data->First();
    }
    // On show: the check column, the marks cleared unless prepared or kept.
    if (multiSelect_ && mark) {
      // Needs the multiple choice already settled, as the column takes its visibility from
      // multiSelect_.
      CreateCheckColumn();
      if (selectionMode_ == 0) ClearMarks();
    }
    // The marks prepared on the layer's records show in the tree too.
    if (treeMode_ && multiSelect_ && mark) LoadTreeMarks();
    // Runs last on the tree, when its rows and marks are complete, and puts the cursor on the row
    // with the caller's old value.
    if (treeMode_ && options && options->Exists("FieldName") && options->Exists("OldValue"))
      OpenTreeAt(VarToStr(options->GetValue("FieldName")), options->GetValue("OldValue"));
    int count = 0;
    if (treeMode_ && treeSet_) {
      count = TreeMarkCount();
    } else if (mark) {
      data->PushView();
      data->ResetView(0x02);
      const int current = data->RecNo();
      for (data->First(); !data->Eof(); data->Next())
        if (!mark->IsNull() && mark->AsInteger() % 2 == 1) ++count;
      data->PopView();
      if (current > 0 && current <= data->RecordCount()) data->SetRecNo(current);
    }
    SetCount(count);
    tlbStandart->ShowControl(btnSelectAll, multiSelect_);
    // The loops above moved the data's cursor, so the grid is told where it stands now.
    view_->cgLayerView->SyncWithCursor();
    view_->cgLayerView->setFocus();
    const int result = ShowModal();
    // Done before the return, so the caller finds the marks in the layer's own records when it
    // reads the result.
    cleanUp();
    return result;
  } catch (...) {
    cleanUp();
    throw;
  }
}

// Sorts the layer by its fields of role 1 in the order of their positions. The map orders the
// positions, and fields that share one keep the description's order: Name at 2 and Code at 1 give
// "Code;Name". Fields missing from the data are left out, and with none left the index is empty.
void TfLayerHandbookForm::StdSortRecords() {
  Ref<ILayerDescription> description = layer_ ? layer_->GetDescription() : nullptr;
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  Ref<TStaticSet> data = layer_ ? layer_->GetData() : nullptr;
  if (!data)
    throw EBaseException("TfLayerHandbookForm.StdSortRecords: в Layer.Data требуется TStaticSet");
  if (!fields) return;
  std::map<int, std::vector<std::string>> byPosition;
  for (fields->First(); !fields->Eof(); fields->Next())
    if (fields->FieldRole() == 1 && data->FindField(fields->FieldName()))
      byPosition[fields->FieldPosition()].push_back(fields->FieldName());
  std::string names;
  for (const auto& [position, list] : byPosition)
    for (const std::string& name : list) names += (names.empty() ? "" : ";") + name;
  data->SetIndexFieldNames(names);
}

// Names the field whose code makes the tree, or returns an empty string for no tree. A
// "__poskey__" field wins at once. Otherwise the data needs a "Name" field, and the first field
// that is visible and has a role other than 0 and -1 decides alone: it must be of a code type with
// a point in its mask, as in "00.00". Later fields are not looked at.
std::string TfLayerHandbookForm::GetTreeFields() {
  Ref<ILayerDescription> description = layer_ ? layer_->GetDescription() : nullptr;
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  Ref<TStaticSet> data = layer_ ? layer_->GetData() : nullptr;
  if (!fields || !data) return {};
  for (fields->First(); !fields->Eof(); fields->Next())
    if (Text::SameText(fields->FieldName(), "__poskey__")) return fields->FieldName();
  if (!data->FindField("Name")) return {};
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const int role = fields->FieldRole();
    if (role == 0 || role == -1 || fields->Hidden()) continue;
    const int type = fields->FieldType();
    const bool codes = type == 1 || type == 2 || type == 3 || type == 6 || type == 10 || type == 22;
    if (codes && fields->Mask().find('.') != std::string::npos) return fields->FieldName();
    return {};
  }
  return {};
}

// Gives a layer without marks a "$Selection" field in its data and in its description. A set that
// was closed stays closed and only gets the field.
void TfLayerHandbookForm::AddSelectionField(TStaticSet& data) {
  // The records go to a copy while the field is made, and come back unmodified.
  const bool open = data.Active();
  auto copy = MakeRef<TStaticSet>();
  if (open) {
    data.PushView();
    data.ResetView(0x02);
    copy->Assign(data);
    data.PopView();
  }
  // Filter, its switch and the sort order are noted before Close and put back after the records
  // have returned.
  const std::string filter = data.Filter();
  const bool filtered = data.Filtered();
  const std::string index = data.IndexFieldNames();
  data.Close();
  LayerFieldTypes().GetFieldType(1).CreateField(data, kSelection)->SetVisible(false);
  // The marks are this layer's own: the description other layers of the alias share stays.
  if (auto* own = dynamic_cast<TLayer*>(layer_.get())) own->OwnDescription();
  // Fetched only after OwnDescription, so that the field added below lands in the layer's own
  // description. An existing entry is not added twice.
  Ref<ILayerDescription> description = layer_->GetDescription();
  if (Ref<ILayerFieldsDescription> fields =
          description ? description->GetFieldsDescription() : nullptr;
      fields && !fields->Find(kSelection)) {
    fields->Append();
    fields->SetFieldName(kSelection);
    fields->SetDisplayLabel(kSelection);
    fields->SetDBName(kSelection);
    fields->SetFieldType(1);
    // Role -1 together with Hidden keeps the marks out of the search list, the sort order and the
    // choice of the tree's code field.
    fields->SetFieldRole(-1);
    fields->SetHidden(true);
    fields->Post();
  }
  if (!open) return;
  data.OpenEmpty();
  data.PumpData(*copy);
  data.SetIndexFieldNames(index);
  data.SetFilter(filter);
  data.SetFiltered(filtered);
  data.First();
}

// Makes the builder for a tree over one coded field. FindByName places the description on that
// field, so the Mask() read next is that field's mask.
std::unique_ptr<TTreeMaker> TfLayerHandbookForm::MakeTreeMaker(const Ref<TNodeColumn>& node,
                                                               TField* tree) {
  Ref<ILayerFieldsDescription> fields = layer_->GetDescription()->GetFieldsDescription();
  fields->FindByName(treeCodeField_);
  auto maker = std::make_unique<TTreeMaker>(node, fields->Mask(), tree);
  maker->CodeFieldName = treeCodeField_;
  return maker;
}

// Copies the layer's records into a second set, builds the tree there and switches the grid to it,
// so the layer gets no group rows. When there is nothing to build, treeSet_ stays null, and
// SetTreeMode takes that as no tree.
void TfLayerHandbookForm::InitTree() {
  Ref<TStaticSet> data = layer_ ? layer_->GetData() : nullptr;
  if (!data || treeCodeField_.empty()) return;
  // A copy of the layer's records: the fields as the layer has them (not made again by its
  // customizer, whose record hooks would fire for the copy) and the tree field.
  auto set = MakeRef<TStaticSet>();
  set->SetCachedUpdates(true);
  set->AssignFields(*data);
  LayerFieldTypes().GetFieldType(1).CreateField(*set, kTree)->SetDisplayLabel("Уровень");
  set->Open();
  set->PumpData(*data);
  // Set before the tree is made. RecountTreeMarks and ToggleTreeRow both rely on a group standing
  // directly before the rows that belong to it.
  set->SetIndexFieldNames(TreeIndexFields());
  treeSet_ = set;
  TCoolGrid* grid = view_->cgLayerView;
  grid->SetDataSet(treeSet_);
  if (const Ref<TGridColumns>& columns = grid->Columns()) {
    nodeColumn_ = Ref<TNodeColumn>(&columns->AddNode());
    nodeColumn_->SetName(columns->UniqueName("ncTree"));
    nodeColumn_->SetFieldName(kTree);
    nodeColumn_->SetTitleCaption("");
    nodeColumn_->SetReadOnly(true);
    // The tree column comes first, or second when the check column already holds the first place.
    columns->Move(columns->IndexOf(nodeColumn_.get()), checkColumn_ ? 1 : 0);
  }
  treeMaker_ = MakeTreeMaker(nodeColumn_, treeSet_->FieldByName(kTree));
  treeMaker_->MakeTree(true);
  // Closed to edits only after the tree is made. Marks still change in the tree, since they are
  // written straight into the record buffers without Edit and Post.
  treeSet_->SetReadOnly(true);
  grid->ColumnsChanged();
}

// Carries the tree's marks back to the layer's records, then drops the tree and returns the grid
// to the layer. If writing fails the tree is dropped all the same and the exception goes on.
void TfLayerHandbookForm::DoneTree() {
  TCoolGrid* grid = view_->cgLayerView;
  // The tree goes whatever the marks do.
  auto release = [&] {
    // The maker refers to the column and to a field of the tree set, so it goes before both.
    treeMaker_.reset();
    if (const Ref<TGridColumns>& columns = grid->Columns(); columns && nodeColumn_)
      columns->Remove(nodeColumn_.get());
    nodeColumn_ = nullptr;
    treeSet_ = nullptr;
    grid->SetDataSet(layer_ ? layer_->GetData() : nullptr);
    grid->ColumnsChanged();
  };
  try {
    if (treeMode_ && multiSelect_ && treeSet_ && treeMaker_) {
      Ref<TStaticSet> data = layer_ ? layer_->GetData() : nullptr;
      if (!data)
        throw EBaseException(
            "TfLayerHandbookForm.DoneTree: в fView.Layer.Data требуется TStaticSet");
      TField* mark = data->FindField(kSelection);
      treeMaker_->ResetTree(false);
      const TSector* treeId = treeSet_->Relation().FindSector("ID");
      const TSector* treeMark = treeSet_->Relation().FindSector(kSelection);
      TField* id = data->FindField("ID");
      if (mark && id && treeId && treeMark) {
        std::map<std::string, bool> chosen;
        for (TRecordBuffer r : treeSet_->Relation().Records())
          if (!treeId->BufIsNull(r)) {
            const int64_t m = treeMark->BufIsNull(r) ? 0 : treeMark->GetBufInteger(r);
            // A mark of 4, all rows below marked but not the row itself, counts as chosen here,
            // while 2, only some below, does not.
            chosen[treeId->GetBufString(r)] = m == 1 || m == 3 || m == 4 || m == 5;
          }
        const bool readOnly = data->ReadOnly();
        data->SetReadOnly(false);
        data->DisableControls();
        // The loop walks the layer's cursor over the records; the record it stood on is remembered
        // and found again by its buffer.
        TRecordBuffer current = data->ActiveBuffer();
        int count = 0;
        try {
          for (data->First(); !data->Eof(); data->Next()) {
            if (id->IsNull()) continue;
            auto it = chosen.find(id->AsString());
            // Records without an "ID" or without a row in the tree keep their mark and are not
            // counted.
            if (it == chosen.end()) continue;
            const int value = it->second ? 1 : 0;
            count += value;
            // Only a mark that is empty or different is written, so unchanged records log no
            // change.
            if (mark->IsNull() || mark->AsInteger() != value) WriteMark(*data, *mark, value);
          }
        } catch (...) {
          if (current) data->GotoRecord(current);
          data->EnableControls();
          data->SetReadOnly(readOnly);
          throw;
        }
        if (current) data->GotoRecord(current);
        data->EnableControls();
        data->SetReadOnly(readOnly);
        SetCount(count);
      }
    }
  } catch (...) {
    release();
    throw;
  }
  release();
}

// Switches between the flat list and the tree and brings button and count in line. Asking for a
// tree the layer cannot offer counts as asking for none; asking for the mode already on only
// refreshes marks and count.
void TfLayerHandbookForm::SetTreeMode(bool on) {
  if (on && !treeAvailable_) on = false;
  if (on != treeMode_) {
    if (on) {
      InitTree();
      treeMode_ = treeSet_ != nullptr;
      // The copy brought over the plain marks of the records; the states of the groups above them
      // still have to be worked out.
      if (treeMode_ && multiSelect_) RecountTreeMarks();
    } else {
      DoneTree();
      // DoneTree writes the marks back only while treeMode_ is still true, so the flag falls after
      // it.
      treeMode_ = false;
    }
  } else if (on && multiSelect_ && treeSet_) {
    RecountTreeMarks();
  }
  // The button is set from the mode reached, as the switch may come from code or may have been
  // turned down.
  btnTree->SetDown(treeMode_);
  if (treeMode_) {
    SetCount(TreeMarkCount());
  } else if (Ref<TStaticSet> data = layer_ ? layer_->GetData() : nullptr) {
    int count = 0;
    // Counts over all stored records, so neither the filter nor the cursor has a part in it.
    if (const TSector* mark = data->Relation().FindSector(kSelection))
      for (TRecordBuffer r : data->Relation().Records())
        count += !mark->BufIsNull(r) && OwnMark(mark->GetBufInteger(r)) ? 1 : 0;
    view_->UpdateStatusBar();
    SetCount(count);
  }
}

// Works out every row's mark in one pass from the last row to the first, so that children are seen
// before their group. Take a real, unmarked group with rows A (1) and B (0): B notes an unmarked
// row at level 1, A a marked one, and the group gets 2. With B marked too it gets 4, and a group
// of the tree's own making gets 5.
void TfLayerHandbookForm::RecountTreeMarks() {
  if (!treeSet_) return;
  const TRelation& relation = treeSet_->Relation();
  const TSector* tree = relation.FindSector(kTree);
  const TSector* mark = relation.FindSector(kSelection);
  if (!tree || !mark) return;
  const std::vector<TRecordBuffer>& rows = relation.Records();
  // Per level, whether a marked / an unmarked row was seen in the current group at that level
  // or below it. A row reads its children's level, then hands its own state to its level.
  std::vector<char> marked(2, 0), unmarked(2, 0);
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    TRecordBuffer r = *it;
    const int64_t value = tree->BufIsNull(r) ? 0 : tree->GetBufInteger(r);
    const size_t level = static_cast<size_t>(std::max(0, TreeLevel(value)));
    // Two more than the level, since a row also reads the entry of its children, one level down.
    if (marked.size() < level + 2) {
      marked.resize(level + 2, 0);
      unmarked.resize(level + 2, 0);
    }
    const bool anyMarked = marked[level + 1] != 0;
    const bool anyUnmarked = unmarked[level + 1] != 0;
    // What was seen deeper belonged to this row's group; cleared, it cannot count for the group
    // that stands before it.
    for (size_t k = level + 1; k < marked.size(); ++k) marked[k] = unmarked[k] = 0;
    const int below = TreeState(value) == nsLeaf || !anyMarked ? 0 : (anyUnmarked ? 2 : 4);
    const int64_t previous = mark->BufIsNull(r) ? 0 : mark->GetBufInteger(r);
    // A group of the tree's own making has no record to choose: it is chosen exactly when all
    // of its rows are.
    const bool own = TreeFictive(value) ? below == 4 : OwnMark(previous);
    const int64_t now = below + (own ? 1 : 0);
    if (mark->BufIsNull(r) || previous != now) mark->SetBufInteger(r, now);
    // A row can report both: a partly marked group is marked and unmarked for its parent, which
    // therefore gets 2 and not 4.
    if (own || anyMarked) marked[level] = 1;
    if (!own || anyUnmarked) unmarked[level] = 1;
  }
  view_->cgLayerView->viewport()->update();
}

// Counts the rows with an own mark, without the groups the tree made itself, as no record stands
// behind them.
int TfLayerHandbookForm::TreeMarkCount() const {
  if (!treeSet_) return 0;
  const TRelation& relation = treeSet_->Relation();
  const TSector* tree = relation.FindSector(kTree);
  const TSector* mark = relation.FindSector(kSelection);
  if (!tree || !mark) return 0;
  int count = 0;
  for (TRecordBuffer r : relation.Records())
    if (!mark->BufIsNull(r) && OwnMark(mark->GetBufInteger(r)) &&
        !(!tree->BufIsNull(r) && TreeFictive(tree->GetBufInteger(r))))
      ++count;
  return count;
}

// Copies the marks of the layer's records onto the tree rows by "ID" and then works out the
// groups. Each tree row is written, so older marks in the tree are lost; a row without a matching
// record gets 0, and any positive mark becomes 1.
void TfLayerHandbookForm::LoadTreeMarks() {
  Ref<TStaticSet> data = layer_ ? layer_->GetData() : nullptr;
  if (!treeSet_ || !data) return;
  const TSector* id = data->Relation().FindSector("ID");
  const TSector* mark = data->Relation().FindSector(kSelection);
  const TSector* treeId = treeSet_->Relation().FindSector("ID");
  const TSector* treeMark = treeSet_->Relation().FindSector(kSelection);
  if (!id || !mark || !treeId || !treeMark) return;
  std::map<std::string, int64_t> marks;
  for (TRecordBuffer r : data->Relation().Records())
    if (!id->BufIsNull(r))
      marks[id->GetBufString(r)] = mark->BufIsNull(r) ? 0 : mark->GetBufInteger(r);
  for (TRecordBuffer r : treeSet_->Relation().Records()) {
    auto it = treeId->BufIsNull(r) ? marks.end() : marks.find(treeId->GetBufString(r));
    treeMark->SetBufInteger(r, it != marks.end() && it->second > 0 ? 1 : 0);
  }
  RecountTreeMarks();
}

// Puts the cursor on the tree row whose field has the given value. The filter of the tree set is
// off during the search, so that a row it hides is found too, and it comes back on when the row is
// found, when it is not, and on an exception.
void TfLayerHandbookForm::OpenTreeAt(const std::string& field, const Variant& value) {
  if (!treeSet_ || !treeMaker_ || !treeSet_->FindField(field)) return;
  treeSet_->SetFiltered(false);
  bool found = false;
  try {
    found = treeSet_->Locate(field, value);
    if (found) {
      // Kept by its buffer, because refreshing and filtering may move the cursor; RefreshTree runs
      // while this row is the current one.
      TRecordBuffer at = treeSet_->ActiveBuffer();
      treeMaker_->RefreshTree();
      treeSet_->SetFiltered(true);
      treeSet_->GotoRecord(at);
    }
  } catch (...) {
    treeSet_->SetFiltered(true);
    throw;
  }
  if (!found) treeSet_->SetFiltered(true);
  view_->cgLayerView->SyncWithCursor();
}

// Marks or clears the current row together with everything below it, or with Ctrl the row alone. A
// row without an "ID" is not toggled.
void TfLayerHandbookForm::ToggleTreeRow(bool ctrl) {
  if (!multiSelect_ || !treeSet_) return;
  TStaticSet& set = *treeSet_;
  TField* id = set.FindField("ID");
  TField* treeField = set.FindField(kTree);
  TRecordBuffer current = set.ActiveBuffer();
  if (set.IsEmpty() || !current || !id || id->IsNull() || !treeField) return;
  const int64_t value = treeField->IsNull() ? 0 : treeField->AsLargeInt();
  // A group of the tree's own making has no mark to flip alone: RecountTreeMarks derives it from
  // the rows below.
  if (ctrl && TreeFictive(value)) return;
  const TRelation& relation = set.Relation();
  const TSector* tree = relation.FindSector(kTree);
  const TSector* mark = relation.FindSector(kSelection);
  if (!mark) return;
  const std::vector<TRecordBuffer>& rows = relation.Records();
  const int at = set.LayoutPosition(current);
  if (at < 0) return;
  auto markOf = [&](TRecordBuffer r) { return mark->BufIsNull(r) ? 0 : mark->GetBufInteger(r); };
  if (ctrl) {
    // Flips only the own bit and keeps what is known of the rows below: 4 becomes 5, and 5 becomes
    // 4.
    mark->SetBufInteger(current, markOf(current) ^ 1);
  } else {
    // The row's former own mark decides for the whole branch, so a branch of mixed marks becomes
    // uniform: all on if the row was unmarked, all off if it was marked.
    const bool wasOwn = OwnMark(markOf(current));
    const int level = TreeLevel(value);
    for (size_t i = static_cast<size_t>(at); i < rows.size(); ++i) {
      TRecordBuffer r = rows[i];
      const int64_t v = tree->BufIsNull(r) ? 0 : tree->GetBufInteger(r);
      // The branch ends at the next row of the same or a higher level. For the levels 0, 1, 2, 1,
      // 0 and the second row current, rows two and three change.
      if (i > static_cast<size_t>(at) && TreeLevel(v) <= level) break;
      mark->SetBufInteger(r, wasOwn ? 0 : (TreeState(v) == nsLeaf ? 1 : 5));
    }
  }
  // The groups above the branch change with it, so all of the tree is worked out again.
  RecountTreeMarks();
  SetCount(TreeMarkCount());
}

// Puts the search part into its empty state. Signals are blocked while the boxes are cleared, or
// their change handlers would filter the layer in the middle of it.
void TfLayerHandbookForm::ClearSearchFields() {
  searchIDs_.clear();
  cbFieldByFind->blockSignals(true);
  cbFieldByFind->clear();
  cbFieldByFind->blockSignals(false);
  searchFieldName_.clear();
  searchFieldType_ = 0;
  searchMask_.clear();
  searchLabel_.clear();
  ebTextByFind->blockSignals(true);
  ebTextByFind->clear();
  ebTextByFind->blockSignals(false);
  btnFiltered->SetDown(false);
  btnFind->setEnabled(true);
  SetErrorMark(false);
}

// Lists the visible fields of roles 1, 2 and 4. searchIDs_ runs parallel to the box, entry for
// entry, and is how a chosen line finds its field again.
void TfLayerHandbookForm::FillSearchFields() {
  ClearSearchFields();
  Ref<ILayerDescription> description = layer_ ? layer_->GetDescription() : nullptr;
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  int chosen = -1;
  if (fields) {
    cbFieldByFind->blockSignals(true);
    for (fields->First(); !fields->Eof(); fields->Next()) {
      const int role = fields->FieldRole();
      if ((role != 1 && role != 2 && role != 4) || fields->Hidden()) continue;
      cbFieldByFind->addItem(FromUtf8(fields->DisplayLabel()));
      searchIDs_.push_back(fields->ID());
      // The first field of type 3 is offered at once. Without one the box stays at -1 and
      // searchFieldName_ stays empty, so searching does nothing until a field is picked.
      if (chosen < 0 && fields->FieldType() == 3) {
        chosen = cbFieldByFind->count() - 1;
        searchFieldName_ = fields->FieldName();
        searchFieldType_ = 3;
        searchMask_ = fields->Mask();
        searchLabel_ = fields->DisplayLabel();
      }
    }
    // The change handler does not run while signals are blocked, which is why the search fields
    // were filled by hand above.
    cbFieldByFind->setCurrentIndex(chosen);
    cbFieldByFind->blockSignals(false);
  }
  const bool any = !searchIDs_.empty();
  // Widgets on a tool bar are shown and hidden through their actions.
  for (QAction* action : tlbStandart->actions()) {
    QWidget* w = tlbStandart->widgetForAction(action);
    if (w == Label1 || w == cbFieldByFind || w == Label2 || w == ebTextByFind || w == btnFind ||
        w == btnFilterSep || w == btnFiltered)
      action->setVisible(any);
  }
}

// Makes the picked field the one to search and starts it clean: the text is emptied, the typed
// condition falls away and only the caller's filter remains.
void TfLayerHandbookForm::cbFieldByFindChange() {
  const int index = cbFieldByFind->currentIndex();
  if (index < 0 || index >= static_cast<int>(searchIDs_.size()) || !layer_) return;
  const int id = searchIDs_[index];
  Ref<ILayerFieldsDescription> fields = layer_->GetDescription()->GetFieldsDescription();
  bool found = false;
  for (fields->First(); !fields->Eof() && !found; fields->Next())
    if (fields->ID() == id) {
      found = true;
      searchFieldName_ = fields->FieldName();
      searchFieldType_ = fields->FieldType();
      searchMask_ = fields->Mask();
      searchLabel_ = fields->DisplayLabel();
    }
  if (!found)
    throw EBaseException(
        "TfLayerHandbookForm.btnFindClick: не найдено поле для поиска в текущем слое: ID = " +
        std::to_string(id));
  // Blocked, since clearing the box while the filter button is down would filter once more by the
  // new field.
  ebTextByFind->blockSignals(true);
  ebTextByFind->clear();
  ebTextByFind->blockSignals(false);
  ApplyFilter({});
  btnFiltered->SetDown(false);
  btnFind->setEnabled(true);
  SetErrorMark(false);
}

// Goes to the next record whose shown text contains the typed one, in any letter case. If none
// does, the cursor returns to where it was and a message is shown. Without text or field nothing
// happens.
void TfLayerHandbookForm::btnFindClick() {
  std::string value = Text::Trim(ebTextByFind->text().toStdString());
  if (value.empty() || searchFieldName_.empty() || !layer_) return;
  // A string classifier code is looked for without its mask's literals.
  if (searchFieldType_ == 22) value = Clsmasks::UnFormatClsStr(value, searchMask_);
  Ref<TStaticSet> data = layer_->GetData();
  if (!data)
    throw EBaseException(
        "TfLayerHandbookForm.btnFindClick: в fView.Layer.Data требуется TStaticSet");
  TField* field = data->FindField(searchFieldName_);
  const int rows = data->RecordCount();
  if (!field || rows == 0) return;
  const std::string wanted = Text::UpperCase(value);
  const int start = std::max(1, data->RecNo());
  // One pass over the rows after the current one, wrapping at the end (in tree mode from the
  // first row: the tree's rows do not follow the layer's current record).
  const int from = treeMode_ ? 0 : start;
  for (int step = 1; step <= rows; ++step) {
    // With 5 rows and the cursor on 3 the steps visit 4, 5, 1, 2, 3, so the current row is tried
    // last. In tree mode from is 0 and the order is 1 to 5.
    const int recNo = (from - 1 + step) % rows + 1;
    data->SetRecNo(recNo);
    if (Text::UpperCase(field->DisplayText()).find(wanted) != std::string::npos) {
      if (treeMode_) {
        // The found record is shown among the layer's records.
        TRecordBuffer found = data->ActiveBuffer();
        SetTreeMode(false);
        // Set again after the switch, because leaving the tree brings the grid back to the layer
        // and may move the cursor.
        data->GotoRecord(found);
      }
      view_->cgLayerView->SyncWithCursor();
      return;
    }
  }
  data->SetRecNo(start);
  view_->cgLayerView->SyncWithCursor();
  Umodalhost::ShowMessage("Значение не найдено");
}

// Turns typed text into a condition for one field, by field type. Text that does not fit the type
// throws, and btnFilteredClick shows this as the error mark.
std::string TfLayerHandbookForm::FilterCondition(const std::string& fieldName, int type,
                                                 const std::string& mask,
                                                 const std::string& value) {
  switch (type) {
    case 3:
    case 10:
      return TextLiteral(value) + " in " + fieldName;
    case 4: {
      const double number = TypedNumber(value);
      // A stored fraction rarely equals the typed one exactly, so the condition is a narrow range.
      // The mask "0.0" becomes "0.05", and 12.3 then finds values between 12.25 and 12.35. An
      // empty mask gives 0.005, as for two places, and a mask without a decimal sign gives 0.5.
      std::string tolerance = mask.empty() ? "0.005" : mask + "5";
      std::replace(tolerance.begin(), tolerance.end(), ',', '.');
      // The mask's digits are its places: the tolerance is half of the last one.
      for (char& c : tolerance)
        if (c != '.' && c != '5') c = '0';
      if (tolerance.find('.') == std::string::npos) tolerance = "0.5";
      const std::string n = NumberLiteral(number);
      return "((" + fieldName + " - " + n + ") > -" + tolerance + ") and ((" + fieldName + " - " +
             n + ") < " + tolerance + ")";
    }
    case 5: {
      TDateTime date;
      if (!TryStrToDateTime(Text::Trim(value), date)) throw EBaseException("не дата: " + value);
      // The whole part of the value is the day, so a typed time of day is dropped and the field is
      // compared with the start of that day.
      return fieldName + "=" + NumberLiteral(std::floor(date.Value));
    }
    case 6:
    case 22:
      // A partly typed classifier code, integer or string: ranges over the typed groups.
      return Uclsrangefilter::ClsRangeFilter(value, mask, fieldName, type);
    default:
      if (IsNumericType(type)) return fieldName + "=" + NumberLiteral(TypedNumber(value));
      return fieldName + "=" + TextLiteral(value);
  }
}

// Sets the caller's filter with the typed condition joined to it: base "A=1" and text "B=2" give
// "(A=1)and(B=2)". Empty text brings back the base filter alone, and with neither the filter is
// off.
void TfLayerHandbookForm::ApplyFilter(const std::string& text) {
  Ref<TStaticSet> data = layer_ ? layer_->GetData() : nullptr;
  if (!data) return;
  std::string filter = baseFilter_;
  if (!text.empty()) filter = baseFilter_.empty() ? text : "(" + baseFilter_ + ")and(" + text + ")";
  if (!text.empty() && !baseFilter_.empty()) {
    // The typed condition must stand alone: it may not close the base filter's bracket.
    data->PushView();
    try {
      // Tried out on its own in a pushed view; if it is refused, the exception leaves before the
      // real filter has been touched.
      data->SetFilter(text);
    } catch (...) {
      data->PopView();
      throw;
    }
    data->PopView();
  }
  data->SetFilter(filter);
  data->SetFiltered(!filter.empty());
  view_->cgLayerView->SyncWithCursor();
  view_->UpdateStatusBar();
}

void TfLayerHandbookForm::SetErrorMark(bool on, const std::string& label) {
  errorMarked_ = on;
  ebTextByFind->setStyleSheet(on ? "QLineEdit { background: #ff8080; }" : QString());
  ebTextByFind->setToolTip(on ? FromUtf8("Ошибка в строке фильтра для поля \"" + label + "\"")
                              : QString());
}

// Runs on the button and on each change of the text while the button is down. With the button up,
// or without text or field, the layer returns to the caller's filter.
void TfLayerHandbookForm::btnFilteredClick() {
  const std::string value = ebTextByFind->text().toStdString();
  if (!Text::Trim(value).empty() && !searchFieldName_.empty() && layer_ &&
      btnFiltered->isChecked()) {
    // The typed condition works on the layer's set, while the tree shows a copy, so the flat list
    // has to be on screen to show the result.
    if (treeMode_) SetTreeMode(false);
    try {
      std::string text;
      // Texts and typed classifier codes keep their blanks (blanks are open positions).
      if (searchFieldType_ == 3 || searchFieldType_ == 10 || searchFieldType_ == 6 ||
          searchFieldType_ == 22) {
        text = FilterCondition(searchFieldName_, searchFieldType_, searchMask_, value);
      } else {
        text = FilterCondition(searchFieldName_, searchFieldType_, searchMask_, Text::Trim(value));
      }
      ApplyFilter(text);
      SetErrorMark(false);
    } catch (const std::exception&) {
      // Half-typed values are normal here, so a failure opens no message box: the base filter
      // comes back and the box turns red until the text fits.
      ApplyFilter({});
      SetErrorMark(true, searchLabel_);
    }
  } else if (layer_) {
    ApplyFilter({});
  }
  // Find is off while the filter is on.
  btnFind->setEnabled(!btnFiltered->isChecked());
  if (!btnFiltered->isChecked()) SetErrorMark(false);
}

void TfLayerHandbookForm::Alert(const std::string& text) {
  TLayersManager* manager = layer_ ? layer_->GetLayersManager() : nullptr;
  Umodalhost::ShowAlert(manager ? manager->GetProject() : nullptr, text, "", 5000, false);
}

void TfLayerHandbookForm::WriteMark(TStaticSet& data, TField& mark, int value) {
  // Marks are no edit of the book: the changes they log are not "unsaved data" at OK.
  const int before = data.ChangeCount();
  data.Edit();
  mark.SetAsInteger(value);
  data.Post();
  markChanges_ += data.ChangeCount() - before;
}

// Tries to close the dialog with the current record and returns true only when it did. From OK it
// first asks about unsaved changes, except for the table "CalcData"; from a double click or Enter
// it does nothing on an editable layer. In both cases the record needs an "ID", and the owner has
// the last word.
bool TfLayerHandbookForm::Choose(bool fromOK) {
  if (!layer_) return false;
  Ref<TStaticSet> data = layer_->GetData();
  if (fromOK) {
    Ref<ILayerDescription> description = layer_->GetDescription();
    const std::string table = description ? description->TableName() : std::string();
    if (!Text::SameText(table, "CalcData") && data && data->ChangeCount() > markChanges_ &&
        Umodalhost::MessageDialog("Изменённые данные не были сохранены.\n\r\n\rПродолжить?",
                                  mbYesNo, miWarning) != mrYes) {
      SetModalResult(0);
      return false;
    }
  } else {
    Ref<ILayerCustomizer> customizer = layer_->GetCustomizer();
    if (customizer && customizer->GetEditable()) return false;
  }
  if (treeMode_) {
    // A group the tree made has no record; a tree row chooses the layer's record of its "ID".
    TField* tree = treeSet_ ? treeSet_->FindField(kTree) : nullptr;
    TField* treeId = treeSet_ ? treeSet_->FindField("ID") : nullptr;
    // Locate stands last in the chain, so it runs only for a real row. It also moves the layer's
    // cursor to the chosen record, which the "ID" below is read from.
    const bool real = tree && treeId && !treeSet_->IsEmpty() && !tree->IsNull() &&
                      !TreeFictive(tree->AsLargeInt()) && !treeId->IsNull() && data &&
                      data->Locate("ID", treeId->Value());
    if (!real) {
      Alert("Нельзя выбрать фиктивную запись!");
      return false;
    }
  }
  TField* id = data ? data->FindField("ID") : nullptr;
  if (!data || data->IsEmpty() || !id || id->IsNull()) {
    Alert("Нельзя выбрать фиктивную запись!");
    return false;
  }
  // The result starts as true, so a choice without an owner passes. The owner's handler can set it
  // to false and may add a message, which is shown instead of closing.
  Ref<IParamValues> params =
      TParamValues::Create({{"ИДЗаписи", id->Value()},
                            {"СлойСправочника", Variant(Ref<IInterface>(layer_))},
                            {"Результат", Variant(true)},
                            {"ИмяГлавногоПоля", Variant(mainFieldName_)}});
  if (ownerEvents_) ownerEvents_->FireEvent(kBeforeChoice, params);
  if (VariantToBool(params->Get_Value("Результат"))) {
    SetModalResult(mrOK);
    return true;
  }
  if (params->Exists("Сообщение")) Alert(params->Get_AsString("Сообщение"));
  return false;
}

// Keys pressed in the grid. A key that is used here is set to 0, so that the grid does not act on
// it as well; one without a use in the present state passes on unchanged.
void TfLayerHandbookForm::GridKey(int& key, Qt::KeyboardModifiers modifiers) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key = 0;
      Guarded([this] { Choose(false); });
      break;
    case Qt::Key_Escape:
      key = 0;
      SetModalResult(mrCancel);
      break;
    case Qt::Key_Space:
      if (multiSelect_) {
        key = 0;
        Guarded([this] { ToggleCurrent(); });
      }
      break;
    case Qt::Key_F5:
      if (refresh_ && layer_) {
        key = 0;
        Guarded([this] {
          const bool tree = treeMode_;
          // The tree is a copy and would keep the old records, so it is left before the refresh
          // and built again from the new ones. Leaving it also saves its marks in the layer first.
          if (tree) SetTreeMode(false);
          refresh_(layer_);
          StdSortRecords();
          if (tree) SetTreeMode(true);
          view_->cgLayerView->SyncWithCursor();
        });
      }
      break;
    case Qt::Key_P:
      if ((modifiers & Qt::ControlModifier) && (modifiers & Qt::AltModifier) && layer_)
        if (TLayersManager* manager = layer_->GetLayersManager();
            manager && VariantToBool(manager->GetDebugOption(8))) {
          key = 0;
          Guarded([this] {
            Ucontrollersitf::CreateController(TShowPropertyTreeController::RegisteredName)
                ->Perform(TParamValues::Create({{"Объект", Variant(Ref<IInterface>(layer_))}}));
          });
        }
      break;
    default:
      break;
  }
}

void TfLayerHandbookForm::keyPressEvent(QKeyEvent* event) {
  // Escape closes the dialog from here too when the key reaches the form itself and not the grid's
  // own handler.
  if (event->key() == Qt::Key_Escape) {
    SetModalResult(mrCancel);
    return;
  }
  TForm::keyPressEvent(event);
}

// Switches the multiple choice with its button and column. Nothing happens when the state is
// already the wanted one, which is why ShowHandbook turns the flag round before its first call.
void TfLayerHandbookForm::SetMultiSelect(bool on) {
  if (on == multiSelect_) return;
  multiSelect_ = on;
  btnMultiCheck->SetDown(on);
  tlbStandart->ShowControl(btnSelectAll, on);
  if (checkColumn_)
    if (const Ref<TGridColumns>& columns = view_->cgLayerView->Columns())
      if (TGridColumn* column = columns->FindByFieldName(kSelection)) {
        column->SetVisible(on);
        view_->cgLayerView->ColumnsChanged();
      }
  // Marks are dropped on switching on and on switching off, unless the caller asked to keep them
  // (mode 2).
  if (selectionMode_ != 2) ClearMarks();
}

// Puts the check column in front of the grid. checkColumn_ lets this happen once per showing, and
// a column the layer already has for the marks is reused.
void TfLayerHandbookForm::CreateCheckColumn() {
  const Ref<TGridColumns>& columns = view_->cgLayerView->Columns();
  if (!columns || checkColumn_) return;
  TGridColumn* column = columns->FindByFieldName(kSelection);
  if (!column) {
    column = &columns->Add();
    column->SetFieldName(kSelection);
  }
  columns->Move(columns->IndexOf(column), 0);
  column->SetTitleCaption("Выбор");
  column->SetEditStyle(column->EditStyle() | gesCheckBox);
  column->SetWidth(48);
  column->SetVisible(multiSelect_);
  // Asks MarkField at each call, so the same column serves the list and the tree. Only the own bit
  // ticks the box: a group with 2 or 4 shows it empty.
  column->OnGetChecked = [this](TGridColumn&, bool& checked) {
    TField* mark = MarkField();
    checked = mark && !mark->IsNull() && mark->AsInteger() % 2 == 1;
  };
  column->OnToggle = [this](TGridColumn&, bool) {
    // The keys held at the click are passed on, since Ctrl limits the toggle in the tree to the
    // one row.
    Guarded([this] { ToggleCurrent(QApplication::keyboardModifiers()); });
  };
  checkColumn_ = true;
  view_->cgLayerView->ColumnsChanged();
}

void TfLayerHandbookForm::SetCount(int count) {
  selectionCount_ = count;
  // The count belongs in the fourth panel, so a bar with fewer is left alone; below 1 dashes stand
  // for the number.
  if (TStatusBar* bar = view_->sbLayer; bar && bar->PanelCount() > 3)
    bar->SetPanelText(3, count < 1 ? QString("---") : QString::number(count));
}

void TfLayerHandbookForm::ClearMarks() {
  // The tree's copy is cleared as well, or DoneTree would write its old marks back over the
  // cleared ones.
  if (treeSet_)
    if (const TSector* treeMark = treeSet_->Relation().FindSector(kSelection))
      for (TRecordBuffer r : treeSet_->Relation().Records()) treeMark->SetBufInteger(r, 0);
  Ref<TStaticSet> own = layer_ ? layer_->GetData() : nullptr;
  TField* mark = own ? own->FindField(kSelection) : nullptr;
  if (!mark) {
    // Without a layer or a mark field only the shown count is reset; SetMultiSelect may call this
    // before a layer is set.
    SetCount(0);
    return;
  }
  TStaticSet& data = *own;
  const bool readOnly = data.ReadOnly();
  data.SetReadOnly(false);
  data.PushView();
  data.ResetView(0x02);
  const int current = data.RecNo();
  for (data.First(); !data.Eof(); data.Next()) {
    WriteMark(data, *mark, 0);
  }
  data.PopView();
  if (current > 0 && current <= data.RecordCount()) data.SetRecNo(current);
  data.SetReadOnly(readOnly);
  SetCount(0);
  view_->cgLayerView->viewport()->update();
}

// Flips the mark of the current row. In the list any positive mark counts as set and becomes 0,
// and the count moves by one without a new pass over the records.
void TfLayerHandbookForm::ToggleCurrent(Qt::KeyboardModifiers modifiers) {
  if (treeMode_) {
    ToggleTreeRow((modifiers & Qt::ControlModifier) != 0);
    view_->cgLayerView->viewport()->update();
    return;
  }
  TField* mark = MarkField();
  if (!multiSelect_ || !mark) return;
  TStaticSet& data = *layer_->GetData();
  if (data.IsEmpty()) return;
  const bool readOnly = data.ReadOnly();
  // The handbook is normally read-only, so it is opened just for the mark and then put back as it
  // was.
  data.SetReadOnly(false);
  const bool was = !mark->IsNull() && mark->AsInteger() > 0;
  WriteMark(data, *mark, was ? 0 : 1);
  data.SetReadOnly(readOnly);
  SetCount(selectionCount_ + (was ? -1 : 1));
  view_->cgLayerView->viewport()->update();
}

// Works as a switch: if every record is marked all are cleared, otherwise all are marked. Two
// marked of three lead to three, and the next press to none.
void TfLayerHandbookForm::SelectAll() {
  if (treeMode_ && treeSet_) {
    // Every real row of the tree chosen, or none when all are.
    const TRelation& relation = treeSet_->Relation();
    const TSector* tree = relation.FindSector(kTree);
    const TSector* treeMark = relation.FindSector(kSelection);
    if (!tree || !treeMark) return;
    bool all = true;
    for (TRecordBuffer r : relation.Records())
      if (!TreeFictive(tree->GetBufInteger(r)))
        all = all && !treeMark->BufIsNull(r) && OwnMark(treeMark->GetBufInteger(r));
    for (TRecordBuffer r : relation.Records())
      treeMark->SetBufInteger(r, all ? 0 : (TreeState(tree->GetBufInteger(r)) == nsLeaf ? 1 : 5));
    RecountTreeMarks();
    SetCount(TreeMarkCount());
    return;
  }
  TField* mark = MarkField();
  if (!mark) return;
  TStaticSet& data = *layer_->GetData();
  const bool readOnly = data.ReadOnly();
  data.SetReadOnly(false);
  data.PushView();
  data.ResetView(0x02);
  const int current = data.RecNo();
  bool all = true;
  // Stops at the first unmarked record, as one is enough to decide that all get marked.
  for (data.First(); !data.Eof() && all; data.Next())
    all = !mark->IsNull() && mark->AsInteger() == 1;
  int count = 0;
  for (data.First(); !data.Eof(); data.Next()) {
    WriteMark(data, *mark, all ? 0 : 1);
    if (!all) ++count;
  }
  data.PopView();
  if (current > 0 && current <= data.RecordCount()) data.SetRecNo(current);
  data.SetReadOnly(readOnly);
  SetCount(count);
  view_->cgLayerView->viewport()->update();
}

// Has to be called before the dialog is shown: InitTree and MakeTreeMaker read these values when
// the tree is built. The code fields are separated by semicolons, and the first of them supplies
// the cell styles.
void TfClsTreeHandbookForm::SetTreeFields(const std::string& codeFields,
                                          const std::string& nameFields,
                                          const std::string& levelSpec) {
  codeFields_ = codeFields;
  nameFields_ = nameFields;
  levelSpec_ = levelSpec;
}

std::string TfClsTreeHandbookForm::GetTreeFields() {
  Ref<TStaticSet> data = CurrentLayer() ? CurrentLayer()->GetData() : nullptr;
  // Any non-empty answer makes the tree available. This form's MakeTreeMaker works from the lists
  // given to SetTreeFields and not from the name returned here.
  return data && data->FindField("_Name") ? "ID" : std::string();
}

std::unique_ptr<TTreeMaker> TfClsTreeHandbookForm::MakeTreeMaker(const Ref<TNodeColumn>& node,
                                                                 TField* tree) {
  return std::make_unique<TTreeMakerByManyFields>(node, levelSpec_, nameFields_, codeFields_, tree);
}

// Builds the tree as the base form does and then wraps the cell style handlers of the code
// columns. Without code fields, or when the first code column has no such handler, the columns
// stay as they are.
void TfClsTreeHandbookForm::InitTree() {
  TfLayerHandbookForm::InitTree();
  const Ref<TGridColumns>& columns = View()->cgLayerView->Columns();
  if (!TreeSet() || !columns) return;
  std::vector<std::string> codes;
  for (const std::string& item : Text::DelimitedTextSplit(codeFields_, ';'))
    if (std::string name = Text::Trim(item); !name.empty()) codes.push_back(name);
  TGridColumn* first = codes.empty() ? nullptr : columns->FindByFieldName(codes.front());
  if (!first || !first->OnGetCellParams) return;
  // The cell styles of the code columns read the layer's records: in the tree each cell is drawn
  // with the layer on the record of the tree row's code.
  savedCellParams_ = first->OnGetCellParams;
  for (const std::string& code : codes) {
    TGridColumn* column = columns->FindByFieldName(code);
    if (!column) continue;
    styledColumns_.push_back(code);
    column->OnGetCellParams = [this, code](TGridColumn& cell, TGridCellParams& params) {
      Ref<TStaticSet> data = CurrentLayer() ? CurrentLayer()->GetData() : nullptr;
      if (!TreeMode() || !TreeSet() || !data) {
        savedCellParams_(cell, params);
        return;
      }
      TField* shown = TreeSet()->FindField(code);
      if (!shown) return;
      // Drawing a cell moves the layer's cursor for a moment, so the record is noted and restored,
      // also on an exception. Controls are disabled meanwhile, so that what is bound to the layer
      // does not follow.
      TRecordBuffer current = data->ActiveBuffer();
      data->DisableControls();
      try {
        // A tree row whose code is not among the layer's records is drawn without a style.
        if (data->Locate(code, shown->Value())) savedCellParams_(cell, params);
      } catch (...) {
        if (current) data->GotoRecord(current);
        data->EnableControls();
        throw;
      }
      if (current) data->GotoRecord(current);
      data->EnableControls();
    };
  }
}

// Gives the columns their handler back before the base form returns the grid to the layer. It has
// to happen while savedCellParams_ is still filled, since the wrapping handlers call it.
void TfClsTreeHandbookForm::DoneTree() {
  if (const Ref<TGridColumns>& columns = View()->cgLayerView->Columns())
    for (const std::string& code : styledColumns_)
      if (TGridColumn* column = columns->FindByFieldName(code))
        column->OnGetCellParams = savedCellParams_;
  styledColumns_.clear();
  savedCellParams_ = nullptr;
  TfLayerHandbookForm::DoneTree();
}

namespace {
// The Qt-free face of the form, made by the dialog class name: it owns its form.
template <class TFormClass>
class TLayerHandbookDialog : public TInterfacedObject, public ILayerHandbookDialog {
 public:
  TLayerHandbookDialog() = default;
  // The form may already have been deleted elsewhere; the QPointer is then null, and deleting null
  // does nothing.
  ~TLayerHandbookDialog() override { delete form_.data(); }
  // Has to come before the first call that makes the form, because the mode decides how Form()
  // creates it.
  void SetControlMode(bool on) override { controlMode_ = on; }
  void SetMultiSelect(bool on) override { Form()->SetMultiSelect(on); }
  // Asking does not create a form: without one the answer is false.
  bool GetMultiSelect() override { return form_ && form_->MultiSelect(); }
  void SetMultiSelectButtonVisible(bool visible) override {
    Form()->SetMultiSelectButtonVisible(visible);
  }
  void SetOwnerEvents(const Ref<IConnectionPoints>& events,
                      const std::string& mainFieldName) override {
    Form()->SetOwnerEvents(events, mainFieldName);
  }
  void SetRefreshCallback(std::function<void(const Ref<ILayer>&)> refresh) override {
    Form()->SetRefreshCallback(std::move(refresh));
  }
  void SetTreeFields(const std::string& codeFields, const std::string& nameFields,
                     const std::string& levelSpec) override {
    // Only the tree form has this method, so the branch is dropped at compile time for the plain
    // one, where the call has no effect.
    if constexpr (std::is_same_v<TFormClass, TfClsTreeHandbookForm>)
      Form()->SetTreeFields(codeFields, nameFields, levelSpec);
  }
  int ShowHandbookWithCaption(const Ref<ILayer>& layer, const std::string& caption,
                              const Ref<IVariables>& options) override {
    // Tested before Form(), so a layer without data fails without a form being made.
    if (!layer || !layer->GetData())
      throw EBaseException("TfLayerHandbookForm.ShowHandbook: в Layer.Data требуется TStaticSet");
    TfLayerHandbookForm* form = Form();
    if (controlMode_) {
      // Each record's control result is the hint of its row.
      Ref<TStaticSet> data = layer->GetData();
      // The handler holds its own reference to the data, so it does not depend on the form's
      // current layer.
      form->View()->cgLayerView->OnGetImageIndex = [data](QObject*, std::vector<int>&,
                                                          std::string& hint) {
        if (TField* message = data->FindField("ControlMessage")) hint = message->AsString();
      };
    }
    return form->ShowHandbookWithCaption(layer, caption, options);
  }

 private:
  // Makes the form on first use and again if it has been deleted meanwhile. Only the plain form
  // has a version for control mode.
  TFormClass* Form() {
    if (!form_) {
      if constexpr (std::is_same_v<TFormClass, TfLayerHandbookForm>)
        form_ = controlMode_ ? TfLayerHandbookForm::CreateForControl() : new TfLayerHandbookForm;
      else
        form_ = new TFormClass;
    }
    return form_.data();
  }
  QPointer<TFormClass> form_;
  bool controlMode_ = false;
};
}  // namespace

// Registers the forms and the picture button as controls by class name, and two dialog makers that
// build a new wrapper at each call. The wrapper makes its form later, on first use.
void Ulayerhandbookform::Register() {
  Ucontrolclasses::RegisterControlClass(kCls, &Ucontrolclasses::MakeControl<TfLayerHandbookForm>);
  Uimagebutton::Register();
  Ucontrolclasses::RegisterControlClass(kClsTree,
                                        &Ucontrolclasses::MakeControl<TfClsTreeHandbookForm>);
  Umodalhost::RegisterDialogClass(kLayerHandbookDialogClass, [] {
    return Ref<IInterface>(
        Ref<ILayerHandbookDialog>(MakeRef<TLayerHandbookDialog<TfLayerHandbookForm>>()));
  });
  Umodalhost::RegisterDialogClass(kClsTreeHandbookDialogClass, [] {
    return Ref<IInterface>(
        Ref<ILayerHandbookDialog>(MakeRef<TLayerHandbookDialog<TfClsTreeHandbookForm>>()));
  });
}

std::vector<std::string> Ulayerhandbookform::RegisteredNames() {
  // Has to name the same control classes that Register adds, including the button registered
  // through Uimagebutton.
  return {kCls, kClsTree, "TImageButton"};
}

namespace {
// An object at namespace scope, built before main code uses it; it hands Register and the list of
// its names to the UI start-up as one row.
const Uuistartup::TUiStartupRow kLayerHandbookFormRow{{"Ulayerhandbookform::Register",
                                                       &Ulayerhandbookform::Register,
                                                       &Ulayerhandbookform::RegisteredNames}};
}  // namespace
