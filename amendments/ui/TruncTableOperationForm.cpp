/*
 * Shows a layer of operations in a grid under a six-button tool bar, and wraps that form in a view
 * other code reaches by property and event names. SetOperations is where data comes in: it sorts
 * the layer, connects it to the grid through a named bind, arranges the columns on the first
 * connection and refills a local copy of the records. The buttons and the double click then work
 * directly on the data set of operations_, the state nearly every method starts from. Some of them
 * report an event name, which passes through OnEvent to the view and is fired there with the list
 * as its parameter.
 */
#include "amendments/ui/TruncTableOperationForm.h"

#include <QApplication>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "amendments/tables/TruncBalanceRegistration.h"
#include "amendments/ui/TruncBalanceGrid.h"
#include "controllers/ObjectBinds.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"
#include "views/ui/ViewKinds.h"
#include "workflow/UserLocks.h"

using Ucontrolclasses::FromUtf8;

namespace {

// Holds 0 for a hidden and 1 for a shown operation. RecordImages also uses the value as an index
// into ilRecImages, so the numbers and the order of those images must agree.
constexpr const char* kShownField = "Показать_Скрыть";
constexpr const char* kNumberField = "НомерОперации";
constexpr const char* kOperationsProperty = "СписокОпераций";

//! A control made by hand as the form resource would: name, owner, parent and docking.
template <class T>
T* Place(T* control, const char* name, QWidget* parent, int align) {
  control->setObjectName(name);
  Ucontrolclasses::InitControl(control, parent, parent);
  control->setProperty("Align", align);
  return control;
}

//! The form's own pictures, 16 by 16: 0 up, 1 down, 2 delete, 3 show, 4 hide, 5 recalculate; the
//! record images 6 hidden and 7 shown.
QIcon Picture(int kind) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  auto polygon = [&p](std::initializer_list<QPointF> points, const QColor& color) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
      first ? path.moveTo(point) : path.lineTo(point);
      first = false;
    }
    path.closeSubpath();
    p.fillPath(path, color);
  };
  const QColor blue(30, 90, 200), green(0, 150, 40), red(200, 30, 30), grey(150, 150, 150);
  switch (kind) {
    case 0:
      polygon({{8, 2}, {14, 9}, {10, 9}, {10, 14}, {6, 14}, {6, 9}, {2, 9}}, blue);
      break;
    case 1:
      polygon({{8, 14}, {14, 7}, {10, 7}, {10, 2}, {6, 2}, {6, 7}, {2, 7}}, blue);
      break;
    case 2:
      p.setPen(QPen(red, 2.5));
      p.drawLine(QPointF(3, 3), QPointF(13, 13));
      p.drawLine(QPointF(13, 3), QPointF(3, 13));
      break;
    case 3:
    case 7:
      // An open eye.
      p.setPen(QPen(kind == 3 ? green : QColor(40, 40, 40), 1.5));
      p.drawEllipse(QRectF(1.5, 4.5, 13, 7));
      p.setBrush(kind == 3 ? green : QColor(40, 40, 40));
      p.drawEllipse(QRectF(5.5, 5.5, 5, 5));
      break;
    case 4:
    case 6:
      // A closed eye: the lid and its lashes.
      p.setPen(QPen(kind == 4 ? red : grey, 1.5));
      // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. This
      // arc starts at 200 degrees and spans 140, ending at 340, so it runs through 270 and draws
      // the lower edge of the ellipse, with the lashes beneath it.
      p.drawArc(QRectF(1.5, 2, 13, 10), 200 * 16, 140 * 16);
      for (double x : {4.0, 8.0, 12.0}) p.drawLine(QPointF(x, 11), QPointF(x, 14));
      break;
    case 5:
      // Two arrows round a circle.
      p.setPen(QPen(blue, 2));
      // The arcs run from 30 to 180 and from 210 to 360 degrees, which leaves two gaps of 30
      // degrees for the arrow heads.
      p.drawArc(QRectF(3, 3, 10, 10), 30 * 16, 150 * 16);
      p.drawArc(QRectF(3, 3, 10, 10), 210 * 16, 150 * 16);
      polygon({{13.5, 2}, {14, 8}, {9, 5}}, blue);
      polygon({{2.5, 14}, {2, 8}, {7, 11}}, blue);
      break;
  }
  return QIcon(pixmap);
}

// A field that is missing and one that is null both give an empty string, so callers need not know
// which fields a layer has.
std::string FieldText(TStaticSet& data, const char* name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? Text::Trim(field->AsString()) : std::string();
}

// Missing and null both count as 0, which for the shown flag means hidden.
int Integer(TStaticSet& data, const char* name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? field->AsInteger() : 0;
}

//! The data set's controls off and its events of kind 1 held back until the end of the scope.
class THeldBack {
 public:
  // The destructor undoes the two steps in reverse order, so controls come back on last. Only a
  // reference is kept, so the data set must outlive the scope. Copying is forbidden because a
  // second destructor would enable everything twice.
  explicit THeldBack(TStaticSet& data) : data_(data) {
    data_.DisableControls();
    data_.DisableEvents({1});
  }
  ~THeldBack() {
    data_.EnableEvents({1});
    data_.EnableControls();
  }
  THeldBack(const THeldBack&) = delete;
  THeldBack& operator=(const THeldBack&) = delete;

 private:
  TStaticSet& data_;
};

}  // namespace

// The order of building matters: the image lists are filled first because the buttons take their
// icons from them, and FormCreate comes after the grids because it makes their views.
TTruncTableOperationForm::TTruncTableOperationForm(QWidget* parent) : TForm(parent) {
  setObjectName("TruncTableOperationForm");
  SetCaption("TruncTableOperationForm");
  SetBorderStyle(bsNone);
  resize(182, 562);
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  setFont(font);

  ilOperList = new TImageList(this);
  ilOperList->setObjectName("ilOperList");
  // Pictures 0 to 5 land at the same indexes in the list, and the button calls below pass those
  // indexes.
  for (int i = 0; i < 6; ++i) ilOperList->Add(Picture(i));
  ilRecImages = new TImageList(this);
  ilRecImages->setObjectName("ilRecImages");
  // The hidden image must be added first and the shown one second: index 0 and index 1 are looked
  // up directly by the value of the shown flag.
  ilRecImages->Add(Picture(6));
  ilRecImages->Add(Picture(7));

  panelOperations = Place(new TPanel(this), "panelOperations", this, alClient);
  panelOperations->SetBevelOuter(TPanel::bvNone);
  tbOperList = Place(new TToolBar(panelOperations), "tbOperList", panelOperations, alTop);
  tbOperList->resize(tbOperList->width(), 29);
  tbOperList->SetFlat(true);
  tbOperList->SetEdgeBorders(TToolBar::ebLeft | TToolBar::ebTop | TToolBar::ebRight |
                             TToolBar::ebBottom);
  tbOperList->SetImages(reinterpret_cast<qlonglong>(ilOperList));
  // Six buttons side by side in the form's width.
  tbOperList->SetButtonWidth(23);
  tbOperList->SetButtonHeight(22);
  tbOperList->setIconSize(QSize(16, 16));
  // Six buttons of 23 pixels with five gaps of 1 take 6 * 23 + 5 = 143 pixels, which fits the
  // form's initial width of 182.
  if (QLayout* row = tbOperList->layout()) row->setSpacing(1);
  auto button = [this](const char* name, int image, const char* hint,
                       void (TTruncTableOperationForm::*click)()) {
    auto* b = new TToolButton(tbOperList);
    b->setObjectName(name);
    b->SetImageIndex(image);
    b->setIcon(ilOperList->Icon(image));
    b->setToolTip(FromUtf8(hint));
    b->setIconSize(QSize(16, 16));
    b->setFixedSize(23, 22);
    tbOperList->addWidget(b);
    // Each click runs its method inside a try block, so a failure is shown to the user and does
    // not travel up into Qt's event handling, which is not made to carry exceptions.
    b->OnClick = [this, click](QObject*) {
      try {
        (this->*click)();
      } catch (const std::exception& e) {
        Ucontrolclasses::ShowException(e);
      }
    };
    return b;
  };
  btnUpOper = button("btnUpOper", 0, "Поднять операцию", &TTruncTableOperationForm::MoveUp);
  btnDownOper = button("btnDownOper", 1, "Опустить операцию", &TTruncTableOperationForm::MoveDown);
  btnDelOper =
      button("btnDelOper", 2, "Удалить операцию", &TTruncTableOperationForm::DeleteCurrent);
  btnShowOpers =
      button("btnShowOpers", 3, "Показать операции", &TTruncTableOperationForm::ShowOperations);
  btnHideOpers =
      button("btnHideOpers", 4, "Скрыть операции", &TTruncTableOperationForm::HideOperations);
  btnRecalcOper =
      button("btnRecalcOper", 5, "Пересчитать операцию", &TTruncTableOperationForm::Recalculate);

  // Bottom first: the splitter docks above the properties it resizes.
  cgOpersProperties =
      Place(new TCoolGrid(panelOperations), "cgOpersProperties", panelOperations, alBottom);
  cgOpersProperties->resize(cgOpersProperties->width(), 200);
  cgOpersProperties->SetOptions(TCoolGrid::goTitles | TCoolGrid::goColLines |
                                TCoolGrid::goRowLines);
  Splitter1 = Place(new TSplitter(panelOperations), "Splitter1", panelOperations, alBottom);
  Splitter1->resize(Splitter1->width(), 3);
  // The operations grid takes the space left over once the tool bar, the properties grid and the
  // splitter have docked to their edges.
  cgOperations = Place(new TCoolGrid(panelOperations), "cgOperations", panelOperations, alClient);
  cgOperations->SetOptions(TCoolGrid::goIndicator | TCoolGrid::goTitles | TCoolGrid::goColLines |
                           TCoolGrid::goRowLines | TCoolGrid::goMultiSelect |
                           TCoolGrid::goRowSelect);
  cgOperations->SetRecordImagesAddress(reinterpret_cast<qlonglong>(ilRecImages));
  connect(cgOperations, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
    try {
      ToggleCurrent();
    } catch (const std::exception& e) {
      Ucontrolclasses::ShowException(e);
    }
  });
  FormCreate();
  Ucontrolclasses::RealignChildren(panelOperations);
}

TTruncTableOperationForm::~TTruncTableOperationForm() {
  // The grids outlive this body for a moment: they must not call back into it.
  cgOperations->OnGetImageIndex = nullptr;
  if (const Ref<TGridColumns>& columns = cgOperations->Columns())
    for (int i = 0; i < columns->Count(); ++i) columns->Items(i).OnGetHint = nullptr;
  // Each bind has its own try block, so a failure while releasing the first does not keep the
  // second from being released.
  for (Ref<IObjectsBind>* bind : {&operationsBind_, &propertiesBind_}) {
    if (!*bind) continue;
    try {
      if ((*bind)->IsConnected()) (*bind)->Disconnect();
      if (Ref<IObject> object = Supports<IObject>(*bind)) object->Finalize();
    } catch (...) {
      // A destructor must not throw; the binds only let go of what they hold.
    }
  }
  // The data sets are taken off the grids only after the binds have let go. The grids are children
  // of the form, and Qt deletes them after this body has ended.
  cgOperations->SetDataSet(nullptr);
  cgOpersProperties->SetDataSet(nullptr);
}

// Prepares what does not depend on a particular list: the empty copy, the pictures, the binds and
// the grid views. Neither a missing picture collection nor missing binds stop the form from being
// made.
void TTruncTableOperationForm::FormCreate() {
  ssOperations = MakeRef<TStaticSet>();
  ssOperations->CreateField("ID", ftInteger);
  ssOperations->CreateField("Name", ftString, 255);
  ssOperations->CreateField("Show", ftInteger);
  ssOperations->CreateField("State", ftInteger);
  ssOperations->CreateField("Type", ftInteger);
  ssOperations->CreateField("OrderNumber", ftInteger);
  ssOperations->FieldByName("ID")->SetVisible(false);
  ssOperations->FieldByName("Show")->SetVisible(false);
  // Cached updates let RefillCopy append all the records and then accept them in one go with
  // CommitUpdates.
  ssOperations->SetCachedUpdates(true);
  ssOperations->Open();
  ssOperations->SetIndexFieldNames("OrderNumber");
  // The subtypes' pictures follow those of hidden and shown operations.
  try {
    pictures_ = Upictureresources::PictureCollection(kPicturesPath);
  } catch (const std::exception&) {
    pictures_ = nullptr;  // no collection in these settings: the subtypes go without pictures
  }
  // The offset has to be read before the collection is appended. With the two state images already
  // in the list it is 2, so picture 3 of the collection becomes image 5.
  picturesOffset_ = ilRecImages->Count();
  if (pictures_) ilRecImages->AddCollection(pictures_);
  MakeBinds();
  operationsView_ = MakeRef<TCoolGridView>(cgOperations, false);
  propertiesView_ = MakeRef<TCoolGridView>(cgOpersProperties, false);
  visibleFields_.clear();
}

// Keeps the binds only when both were found, so the form never holds half a pair. Once both are
// set a further call does nothing, which lets SetOperations call it every time.
void TTruncTableOperationForm::MakeBinds() {
  if (operationsBind_ && propertiesBind_) return;
  Ref<TStdObjectsBind> operationsBind = Uuserlocks::BindOfDescription(kGridBindName);
  Ref<TStdObjectsBind> propertiesBind = Uuserlocks::BindOfDescription(kGridBindName);
  if (!operationsBind || !propertiesBind) return;
  operationsBind_ = Ref<IObjectsBind>(operationsBind);
  propertiesBind_ = Ref<IObjectsBind>(propertiesBind);
}

// A null list only clears operations_ and refills the copy from nothing. Passing the layer that is
// already connected skips the binding and just refreshes the copy, while a different layer
// disconnects the bind and connects it again.
void TTruncTableOperationForm::SetOperations(const Ref<ILayer>& operations) {
  // A form made by name before the connections could be read finds them now; a list cannot be
  // shown without them.
  MakeBinds();
  if (!operationsBind_)
    throw EBaseException("TTruncTableOperationForm",
                         std::string("Не удалось найти связь ") + kGridBindName, "FormCreate");
  const bool sameList = operations_ == operations;
  operations_ = operations;
  if (!operations) {
    RefillCopy();
    return;
  }
  // Move depends on this order: it swaps the numbers of two neighbouring records, which moves a
  // row by one place only when the rows are sorted by number.
  operations->GetData()->SetIndexFieldNames(kNumberField);
  // The first list binds the grid; a list of another request binds it again (the columns stay
  // as the first one arranged them).
  const bool first = !operationsBind_->IsConnected();
  if (first || !sameList) {
    if (!first) operationsBind_->Disconnect();
    operationsBind_->Set_Obj("Модель", Supports<IObject>(operations));
    operationsBind_->Set_Obj("Представление", Supports<IObject>(operationsView_));
    operationsBind_->Connect();
    Ucontrollersitf::CreateController("Платформа.Слои.Грид.СвязатьСлойСГридом")
        ->Perform(
            TParamValues::Create({{"Грид", Variant(Ref<IInterface>(Ref<IView>(operationsView_)))},
                                  {"Слой", Variant(Ref<IInterface>(operations))}}));
    // Must follow the connection and the controller that links layer and grid, since it works on
    // the columns the grid has by then. visibleFields_ is therefore read at the first connection
    // and not again for a later list.
    if (first) ArrangeColumns();
    // The list is worked by its buttons and the double click, never typed into.
    cgOperations->SetReadOnly(true);
  }
  RefillCopy();
}

void TTruncTableOperationForm::ArrangeColumns() {
  std::vector<std::string> names;
  // Names are trimmed and blank items dropped, so a list made only of separators counts as empty
  // and leaves the visibility of the columns alone.
  for (const std::string& item : Text::CommaTextSplit(visibleFields_))
    if (!Text::Trim(item).empty()) names.push_back(Text::Trim(item));
  const Ref<TGridColumns>& columns = cgOperations->Columns();
  if (!columns) return;
  for (int i = 0; i < columns->Count(); ++i) {
    TGridColumn& column = columns->Items(i);
    // The listed columns stay visible and every other goes (an empty list leaves them all).
    if (!names.empty())
      column.SetVisible(std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return Text::SameText(name, column.FieldName());
      }));
    if (Text::SameText(column.FieldName(), "ИмяОперации"))
      column.OnGetHint = [this](TGridColumn&, std::string& hint) { hint = OperationHint(); };
  }
  cgOperations->ColumnsChanged();
  // The callback captures the form itself, which is why the destructor clears it, along with the
  // column hints, before anything else.
  cgOperations->OnGetImageIndex = [this](QObject*, std::vector<int>& indexes, std::string&) {
    indexes = RecordImages();
  };
}

// Copies the operations into ssOperations, record by record. Closing and reopening comes first,
// even without a list, so that the copy does not keep the rows of an earlier one.
void TTruncTableOperationForm::RefillCopy() {
  TStaticSet& copy = *ssOperations;
  copy.Close();
  copy.Open();
  if (!operations_) return;
  TStaticSet& source = *operations_->GetData();
  std::vector<std::pair<TField*, TField*>> pairs;
  // Each item reads "field of the copy=field of the layer", and a pair is used only when both
  // fields exist. An item without "=" names the same field on both sides: find gives npos, and
  // npos + 1 wraps round to 0, so both substr calls return the whole item.
  for (const std::string& item : Text::CommaTextSplit(kFieldMapping)) {
    const size_t eq = item.find('=');
    TField* target = copy.FindField(item.substr(0, eq));
    TField* from = source.FindField(item.substr(eq + 1));
    if (target && from) pairs.emplace_back(target, from);
  }
  // The loop below moves the current record of the very data set the grid shows. Holding its
  // controls back until the bookmark is restored keeps the grid from following every step.
  THeldBack held(source);
  const TRecordHandle at = source.GetBookmark();
  for (source.First(); !source.Eof(); source.Next()) {
    copy.Append();
    for (auto& [target, from] : pairs) target->SetValue(from->Value());
    copy.Post();
  }
  // The bookmark is checked before use, so the user's place is restored only if its record can
  // still be found.
  if (source.BookmarkValid(at)) source.GotoBookmark(at);
  copy.CommitUpdates();
  copy.First();
}

// Opens the reference book of subtypes that the layer's field description points to. It returns
// null when the description, the field or the name of the book is absent; creating or opening the
// book may also raise, which RecordImages catches.
static Ref<ILayer> SubtypesOf(const Ref<ILayer>& operations) {
  Ref<ILayerDescription> description = operations->GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  if (!fields || !fields->Find("ПодТипОперацииПоправки")) return nullptr;
  const std::string cls = fields->ClsName();
  // Takes the part before the first colon: "Book:Item" gives "Book", and a name without a colon is
  // used whole.
  const std::string alias = Text::Trim(cls.substr(0, cls.find(':')));
  if (alias.empty()) return nullptr;
  Ref<ILayer> book = GetLayersManager()->CreateLayer(Variant(alias));
  book->Open(nullptr, false);
  return book;
}

// Gives the grid two image indexes for the current record, the subtype's picture and then the
// shown or hidden state. An index of -1 stands for no picture, and without a list both are -1.
std::vector<int> TTruncTableOperationForm::RecordImages() {
  if (!operations_) return {-1, -1};
  TStaticSet& data = *operations_->GetData();
  int picture = -1;
  if (!subtypesRead_) {
    // Set before the attempt, so that a failed opening is not repeated for every row the grid
    // draws.
    subtypesRead_ = true;
    try {
      subtypes_ = SubtypesOf(operations_);
    } catch (const std::exception&) {
      subtypes_ = nullptr;  // no reference book: the subtypes go without pictures
    }
  }
  TField* subtype = data.FindField("ПодТипОперации");
  // Locate makes the matching record of the reference book current, and the next line reads the
  // picture's name from that record. The order of the conditions matters: the pointers and the
  // null check must pass before the subtype is read.
  if (subtypes_ && pictures_ && subtype && !subtype->IsNull() &&
      subtypes_->GetData()->Locate("Код", Variant(subtype->AsInteger()))) {
    const int index = pictures_->IndexOfPicture(FieldText(*subtypes_->GetData(), "КартинкаИмя"));
    if (index >= 0) picture = index + picturesOffset_;
  }
  return {picture, Integer(data, kShownField)};
}

// Builds the hint from whatever the callback can supply. A false result means the field is not
// available and its line is left out, while true with an empty text still prints the line. The
// name line is the exception and is printed in either case.
std::string TTruncTableOperationForm::OperationHintText(
    const std::function<bool(const std::string& field, std::string& text)>& cell) {
  std::string name, author, created, updated, updater;
  cell("ИмяОперации", name);
  std::string hint = "Имя операции: " + name + "\r\n";
  if (cell("CreaterUser", author)) hint += "Автор операции: " + author + "\r\n";
  const bool hasCreated = cell("CreateDate", created);
  if (hasCreated) hint += "Дата создания операции: " + created + "\r\n";
  const bool hasUpdated = cell("UpdateDate", updated);
  // The lines on the last change appear only when both dates are available and differ. The
  // comparison is between texts, so two moments that are displayed alike count as no change.
  if (hasCreated && hasUpdated && !updated.empty() && updated != created) {
    if (cell("UpdaterUser", updater)) hint += "Автор последнего изменения: " + updater + "\r\n";
    hint += "Дата последнего изменения: " + updated + "\r\n";
  }
  return hint;
}

// Supplies the cells for OperationHintText from the current record. A field counts only when the
// grid has a column for it. The search looks through the whole column collection and does not ask
// whether a column is visible.
std::string TTruncTableOperationForm::OperationHint() {
  if (!operations_) return std::string();
  TStaticSet& data = *operations_->GetData();
  const Ref<TGridColumns>& columns = cgOperations->Columns();
  return OperationHintText([&](const std::string& field, std::string& text) {
    bool shown = false;
    for (int i = 0; columns && i < columns->Count() && !shown; ++i)
      shown = Text::SameText(columns->Items(i).FieldName(), field);
    TField* value = shown ? data.FindField(field) : nullptr;
    if (!value) return false;
    text = value->IsNull() ? std::string() : value->DisplayText();
    return true;
  });
}

// Without a listener the event is dropped, so the form also works when no view is attached.
void TTruncTableOperationForm::Fire(const std::string& event) {
  if (OnEvent) OnEvent(event);
}

// Moves the current operation one place by swapping its number with its neighbour's. With A=1,
// B=2, C=3 and B current, moving up gives A the 2 and B the 1, and sorting then yields B, A, C.
void TTruncTableOperationForm::Move(bool up) {
  if (!operations_) return;
  TStaticSet& data = *operations_->GetData();
  THeldBack held(data);
  // Record numbers start at 1, so the first record cannot go up and the last cannot go down. An
  // empty list leaves here too.
  if (data.RecordCount() == 0 || (up ? data.RecNo() <= 1 : data.RecNo() >= data.RecordCount()))
    return;
  data.BeginUpdate();
  // Ends the update on every way out, including the early return on a refusal. Being declared
  // after the holder, it is destroyed first, so the update is over before the controls come back
  // on.
  struct TEndUpdate {
    TStaticSet& Set;
    ~TEndUpdate() { Set.EndUpdate(); }
  } end{data};
  try {
    const Variant id = data.FieldByName("ИД")->Value();
    const Variant number = data.FieldByName(kNumberField)->Value();
    up ? data.Prior() : data.Next();
    // Moving up asks the list whether the operation's name may be edited; its parties answer
    // (a list without parties lets it).
    if (up) {
      // By now the neighbour above is the current record, and nothing has been edited yet. A
      // refusal therefore only has to bring the cursor back to the operation that was to be moved.
      Ref<ICanModifyField> parties =
          Supports<ICanModifyField>(operations_->Get_Delegate("МожноРедактироватьПоле"));
      if (parties && !parties->CanModify(operations_, "ИмяОперации", true)) {
        data.Locate("ИД", id);
        return;
      }
    }
    const Variant otherNumber = data.FieldByName(kNumberField)->Value();
    data.Edit();
    data.FieldByName(kNumberField)->SetValue(number);
    data.Post();
    // Goes back by identifier and not with Next or Prior, because the neighbour's new number may
    // already have changed the order of the records. If the record is not found, the exception
    // leads to the rollback below.
    if (!data.Locate("ИД", id)) throw EBaseException("операция не найдена: " + VarToStr(id));
    data.Edit();
    data.FieldByName(kNumberField)->SetValue(otherNumber);
    data.Post();
    // The list keeps its order by number; the moved operation stays current at its new place.
    data.CheckDataOrder();
    data.Locate("ИД", id);
  } catch (const std::exception& e) {
    // The numbers stay as they were, and the user is told why.
    if (data.State() == dsEdit || data.State() == dsInsert) data.Cancel();
    data.CancelUpdates();
    data.CheckDataOrder();
    Umodalhost::ShowMessage(e.what());
  }
}

void TTruncTableOperationForm::MoveUp() {
  Move(true);
}

void TTruncTableOperationForm::MoveDown() {
  Move(false);
}

// Writes the flag of the current record and fires the event only when the value really changes. A
// null flag is not taken for 0, so hiding such a record does write a 0. The caller must have
// checked operations_ beforehand.
void TTruncTableOperationForm::WriteShown(int value, const char* event) {
  TStaticSet& data = *operations_->GetData();
  TField* field = data.FindField(kShownField);
  if (!field) return;
  if (!field->IsNull() && field->AsInteger() == value) return;
  data.Edit();
  field->SetAsInteger(value);
  data.Post();
  Fire(event);
}

// Gives the selected records one value and all the others the opposite. With rows 1 to 4 and row 2
// selected, showing sets row 2 to 1 and the rest to 0. With nothing selected every record gets the
// requested value.
void TTruncTableOperationForm::SetShown(int selectedValue) {
  if (!operations_) return;
  TStaticSet& data = *operations_->GetData();
  if (data.RecordCount() == 0) return;
  std::vector<TRecordHandle> selected;
  // Rows are turned into record handles before the passes below start moving the current record,
  // so the selection is fixed as it was at the click.
  for (const QModelIndex& index : cgOperations->selectionModel()->selectedRows())
    if (TRecordBuffer record = data.VisibleRecord(index.row()))
      selected.push_back(data.Relation().HandleOf(record));
  const TRecordHandle at = data.GetBookmark();
  {
    THeldBack held(data);
    const int others = selected.empty() ? selectedValue : 1 - selectedValue;
    // This pass covers every record, the selected ones included, and the next loop sets those to
    // their own value. The two loops cannot change places, or the selection would be overwritten.
    for (data.First(); !data.Eof(); data.Next()) WriteShown(others, "ПоказатьОперации");
    for (TRecordHandle handle : selected)
      if (data.BookmarkValid(handle)) {
        data.GotoBookmark(handle);
        WriteShown(selectedValue, "ДвойнойКлик");
      }
    if (data.BookmarkValid(at)) data.GotoBookmark(at);
  }
}

void TTruncTableOperationForm::ShowOperations() {
  SetShown(1);
}

void TTruncTableOperationForm::HideOperations() {
  SetShown(0);
}

// Flips the flag of the current record alone, whatever else is selected. The event is fired after
// Post, so listeners find the new value in the data.
void TTruncTableOperationForm::ToggleCurrent() {
  if (!operations_) return;
  TStaticSet& data = *operations_->GetData();
  if (data.RecordCount() == 0) return;
  TField* field = data.FindField(kShownField);
  if (!field) return;
  // Turns 0 into 1 and 1 into 0; a null flag counts as 0 and becomes 1.
  const int value = 1 - (field->IsNull() ? 0 : field->AsInteger());
  data.Edit();
  field->SetAsInteger(value);
  data.Post();
  Fire("ДвойнойКлик");
}

// Removes only the current record, even when several rows are selected.
void TTruncTableOperationForm::DeleteCurrent() {
  if (!operations_) return;
  TStaticSet& data = *operations_->GetData();
  if (data.RecordCount() > 0) data.Delete();
}

// Does no calculation itself; the work belongs to whoever handles the event.
void TTruncTableOperationForm::Recalculate() {
  Fire("ПересчитатьОперацию");
}

// ---- The view -----------------------------------------------------------------------------------

TTruncTableOperationFormView::TTruncTableOperationFormView(QWidget* control, bool owns)
    : TControlView(control, owns) {
  // Refusing any other control here means that Form() later returns null only because the control
  // is gone, not because it is of the wrong class.
  if (!qobject_cast<TTruncTableOperationForm*>(control)) throw EInvalidCast();
}

// Must be called on a view already held by a Ref, not from the constructor, because it makes a
// counted reference to the view itself.
void TTruncTableOperationFormView::Attach() {
  TTruncTableOperationForm* form = Form();
  if (!form) return;
  // The form's callback holds the view weakly, so the form does not keep it alive. Once the view
  // or its form is gone, events are ignored.
  WeakRef<TTruncTableOperationFormView> self(Ref<TTruncTableOperationFormView>(this));
  form->OnEvent = [self](const std::string& event) {
    Ref<TTruncTableOperationFormView> view = self.Lock();
    TTruncTableOperationForm* shown = view ? view->Form() : nullptr;
    if (!shown) return;
    view->FireEvent(event, TParamValues::Create({{kOperationsProperty,
                                                  Variant(Ref<IInterface>(shown->Operations()))}}));
  };
}

TTruncTableOperationForm* TTruncTableOperationFormView::Form() const {
  return qobject_cast<TTruncTableOperationForm*>(ControlOrNil());
}

// Translates the public property names into the inner ones. Get_PropValue and Set_PropValue
// compare with the inner names, so a name changed here has to be changed there as well.
std::string TTruncTableOperationFormView::MapPropName(const std::string& name) {
  if (name == kOperationsProperty) return "OpersList";
  if (name == "СписокВидимыхПолей") return "FldVisibleList";
  return TControlView::MapPropName(name);
}

// Without a form or a list the answer is a nil interface and not an error, whereas Set_PropValue
// raises when the control is gone.
Variant TTruncTableOperationFormView::Get_PropValue(const std::string& name) {
  if (name == "OpersList") {
    TTruncTableOperationForm* form = Form();
    return form && form->Operations() ? Variant(Ref<IInterface>(form->Operations()))
                                      : Variant::NilInterface();
  }
  return TControlView::Get_PropValue(name);
}

void TTruncTableOperationFormView::Set_PropValue(const std::string& name, const Variant& value) {
  TTruncTableOperationForm* form = Form();
  if (name == "OpersList") {
    if (!form) throw EBaseException(kControlGone);
    // A value that is no interface, or an interface that is not a layer, arrives as null and so
    // clears the list.
    form->SetOperations(value.IsInterface() ? Supports<ILayer>(value.AsInterface()) : nullptr);
    return;
  }
  if (name == "FldVisibleList") {
    if (!form) throw EBaseException(kControlGone);
    form->SetVisibleFields(VarToStr(value));
    return;
  }
  TControlView::Set_PropValue(name, value);
}

Ref<IList> TTruncTableOperationFormView::EnumProps() {
  Ref<IList> list = TControlView::EnumProps();
  TTruncTableOperationForm* form = Form();
  list->Add(TParamValues::Create(
      {{Ucorecollection::accPropParams[0], Variant(kOperationsProperty)},
       {Ucorecollection::accPropParams[1], Variant(static_cast<int>(ptObject))},
       {Ucorecollection::accPropParams[2], form && form->Operations()
                                               ? Variant(Ref<IInterface>(form->Operations()))
                                               : Variant::NilInterface()}}));
  return list;
}

// The one list behind both the delegates and the connection points. A new event name passed to
// Fire should be added here as well, so that handlers can be connected to it.
const std::vector<std::string>& TTruncTableOperationFormView::EventNames() {
  static const std::vector<std::string> names = {"ПоказатьОперации", "СкрытьОперации",
                                                 "ДвойнойКлик", "УдалитьОперации",
                                                 "ПересчитатьОперацию"};
  return names;
}

// The delegate gets the name as spelled in the list, not as the caller wrote it. Names not in the
// list go to the base class.
Ref<IControllerDelegate> TTruncTableOperationFormView::CreateDelegateForEvent(
    const std::string& eventName) {
  for (const std::string& name : EventNames())
    if (Text::SameText(name, eventName)) return MakeRef<TDirectControllerDelegate>(name, 1);
  return TControlView::CreateDelegateForEvent(eventName);
}

Ref<IList> TTruncTableOperationFormView::EnumConnectionPoints() {
  Ref<IList> list = TControlView::EnumConnectionPoints();
  for (const std::string& name : EventNames()) list->Add(ConnectionPointRecord(name));
  return list;
}

// ---- Registration -------------------------------------------------------------------------------

void Utrunctableoperationform::Register() {
  Ucontrolclasses::RegisterControlClass(Utruncbalancetable::kOperationsFormClass,
                                        [](QObject* owner, QWidget* parent) {
                                          auto* form = new TTruncTableOperationForm(parent);
                                          Ucontrolclasses::InitControl(form, owner, parent);
                                          return static_cast<QWidget*>(form);
                                        });
  Uviewkinds::AddViewKind({Utruncbalancetable::kOperationsViewName,
                           Utruncbalancetable::kOperationsFormClass,
                           [](QWidget* control, bool owns) {
                             // The view is held by a Ref before Attach runs, as Attach requires,
                             // and events of the form reach the view only from then on.
                             Ref<TTruncTableOperationFormView> view =
                                 MakeRef<TTruncTableOperationFormView>(control, owns);
                             view->Attach();
                             return Ref<TControlView>(view);
                           }});
  // The controllers of the balancing table's grids and buttons come with its windows.
  Utruncbalancegrid::Register();
}

std::vector<std::string> Utrunctableoperationform::RegisteredClasses() {
  return {Utruncbalancetable::kOperationsFormClass};
}

namespace {
// The form and its view are registered when the program loads this library.
const Uuistartup::TUiStartupRow kTruncTableOperationFormRow{
    {"Utrunctableoperationform::Register", &Utrunctableoperationform::Register,
     &Utrunctableoperationform::RegisteredClasses}};
}  // namespace
