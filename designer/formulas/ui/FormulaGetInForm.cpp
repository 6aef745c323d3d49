/*
 * Runs the modal dialog that builds fetch formulas for the fields of a layer from the data of a
 * source layer. Execute loads a model from the fields, ShowState copies it into the controls, and
 * the two grids then edit the model's own datasets directly. The option controls reach the model
 * in bOKClick, which checks it and lets the dialog close; Execute then saves the model into the
 * fields. The source layer's field list is asked from the host on demand and kept in source_ until
 * the layer changes, a listing fails or the call ends.
 */
#include "designer/formulas/ui/FormulaGetInForm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QVBoxLayout>

#include "designer/formulas/FormulaGetInDialog.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalFormX.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"

using Ucontrolclasses::FromUtf8;
using Ucontrolclasses::ToUtf8;

namespace {

// The pointer comes back with its own type, so a control is made, named and stored in one
// statement.
template <class T>
T* Named(T* control, const char* name) {
  control->setObjectName(name);
  return control;
}

// A set already in edit or insert is left as it is, so a second cell changed in a new row goes on
// with that same row.
void StartEdit(TStaticSet& set) {
  if (set.State() != dsEdit && set.State() != dsInsert) set.Edit();
}

//! A column whose text is picked from the list `names` gives when it drops down, or typed.
void PickColumn(TGridColumn& column, std::function<std::vector<std::string>()> names) {
  column.SetEditStyle(column.EditStyle() | gesPickList);
  // The list is rebuilt at each drop-down, so it follows a source layer chosen since the last one.
  // The closure keeps its own copy of `names`, which must therefore stay callable as long as the
  // column lives.
  column.OnDropDown = [names](TGridColumn& c) {
    c.PickList().clear();
    for (const std::string& name : names()) c.PickList().push_back({name, Variant(name)});
  };
  column.OnPick = [](TGridColumn& c, int index) {
    TField* field = c.Field();
    // An index outside the list, such as -1, changes nothing and does not put the set into edit.
    if (!field || index < 0 || index >= static_cast<int>(c.PickList().size())) return;
    StartEdit(*field->DataSet());
    field->SetAsString(c.PickList()[static_cast<size_t>(index)].Text);
  };
  // Typed text is stored as it stands and is not compared with the pick list.
  column.OnSetText = [](TGridColumn& c, const std::string& text) {
    TField* field = c.Field();
    if (!field) return;
    StartEdit(*field->DataSet());
    field->SetAsString(text);
  };
}

//! The text of a column of the chosen record, its name compared without regard to letter case.
std::string ChosenText(TStaticSet& set, const char* name) {
  // The first match wins. A null value and a missing column both give empty text, so the caller
  // cannot tell them apart.
  for (int i = 0; i < set.FieldCount(); ++i)
    if (Text::SameText(set.Fields(i)->FieldName(), name))
      return set.Fields(i)->IsNull() ? std::string() : set.Fields(i)->AsString();
  return {};
}

}  // namespace

TfFormulaGetIn::TfFormulaGetIn(QWidget* parent) : TForm(parent) {
  setObjectName("fFormulaGetIn");
  SetCaption(FromUtf8(Ufetchdialog::kCaption));
  SetPosition(poScreenCenter);
  resize(720, 520);
  // Made before the grids, because they and their columns are bound to the model's datasets
  // further down.
  model_ = std::make_unique<Ufetchdialog::TFetchDialogModel>();
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  lSourceLayer = Named(new TLabel(this), "lSourceLayer");
  lSourceLayer->setText(FromUtf8("Слой-источник:   "));
  top->addWidget(lSourceLayer);
  ebSourceLayer = Named(new TButtonEdit(this), "ebSourceLayer");
  ebSourceLayer->SetEditStyle(TButtonEdit::esEllipsis);
  // The text changes only from code, in ShowState and ChooseSourceLayer, so it cannot drift from
  // the model's layer by typing.
  ebSourceLayer->SetReadOnly(true);
  // A failed choice is said; nothing leaves the button's event.
  ebSourceLayer->OnButtonClick = [this](QObject*) {
    try {
      ChooseSourceLayer();
    } catch (const std::exception& e) {
      Ucontrolclasses::ShowException(e);
    }
  };
  top->addWidget(ebSourceLayer, 1);
  layout->addLayout(top);

  gbDest = Named(new TGroupBox(this), "gbDest");
  gbDest->setTitle(FromUtf8("Куда закачивать данные"));
  auto* dest = new QVBoxLayout(gbDest);
  cgDestFields = Named(new TCoolGrid(gbDest), "cgDestFields");
  dest->addWidget(cgDestFields);
  layout->addWidget(gbDest, 3);

  gbKeys = Named(new TGroupBox(this), "gbKeys");
  gbKeys->setTitle(FromUtf8("Как сопоставить слои"));
  auto* keys = new QVBoxLayout(gbKeys);
  cgKeys = Named(new TCoolGrid(gbKeys), "cgKeys");
  keys->addWidget(cgKeys);
  layout->addWidget(gbKeys, 2);

  auto* options = new QGridLayout;
  cbSingleLine = Named(new TCheckBox(this), "cbSingleLine");
  cbSingleLine->setText(FromUtf8("Однострочный"));
  cbSingleLine->OnClick = [this](QObject*) { cbSingleLineClick(); };
  options->addWidget(cbSingleLine, 0, 0);
  lPriority = Named(new TLabel(this), "lPriority");
  lPriority->setText(FromUtf8("Приоритет"));
  options->addWidget(lPriority, 0, 1);
  edtPriority = Named(new TEdit(this), "edtPriority");
  // The sign counts as a character, so numbers from -99 to 999 fit.
  edtPriority->SetMaxLength(3);
  edtPriority->setText("-1");
  edtPriority->setMaximumWidth(60);
  options->addWidget(edtPriority, 0, 2);
  lFilter = Named(new TLabel(this), "lFilter");
  lFilter->setText(FromUtf8("Фильтр данных"));
  options->addWidget(lFilter, 1, 0);
  edtFilter = Named(new TEdit(this), "edtFilter");
  options->addWidget(edtFilter, 1, 1, 1, 3);
  options->setColumnStretch(3, 1);
  layout->addLayout(options);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  bOK = Named(new TButton(this), "bOK");
  bOK->setText(FromUtf8("Сохранить"));
  // The button gets no modal result of its own: bOKClick sets it once the check has passed. Cancel
  // needs no check and carries its result directly.
  bOK->OnClick = [this](QObject*) { bOKClick(); };
  buttons->addWidget(bOK);
  bCancel = Named(new TButton(this), "bCancel");
  bCancel->setText(FromUtf8("Отмена"));
  bCancel->SetModalResult(mrCancel);
  buttons->addWidget(bCancel);
  layout->addLayout(buttons);

  for (TCoolGrid* grid : {cgDestFields, cgKeys})
    grid->SetKeyMissions(TCoolGrid::kmInsert | TCoolGrid::kmDelete | TCoolGrid::kmEdit);
  cgDestFields->SetDataSet(model_->DestFields());
  cgKeys->SetDataSet(model_->Keys());
  TuneColumns();
  cbSingleLineClick();
}

// The model is a member and is destroyed before the base class deletes the child grids. They are
// detached here so that they do not hold on to its sets while they go.
TfFormulaGetIn::~TfFormulaGetIn() {
  cgDestFields->SetDataSet(nullptr);
  cgKeys->SetDataSet(nullptr);
}

void TfFormulaGetIn::TuneColumns() {
  // Reads fields_ when the list drops down, not when the column is made. The constructor runs
  // before Execute has set fields_, and without it the list is empty.
  const auto currents = [this] {
    return fields_ ? Ufetchdialog::TFetchDialogModel::CurrentChoices(*fields_, columns_)
                   : std::vector<std::string>();
  };
  const auto sources = [this] { return SourceChoices(); };
  auto dest = MakeRef<TGridColumns>(model_->DestFields());
  // Only the first row spells out std::tuple: the list's element type is deduced from it, and the
  // other rows convert to that type.
  for (auto [field, title, width] : {std::tuple{"Number", "Номер", 50},
                                     {"CurrentLayerFieldName", "Поля текущего слоя", 200},
                                     {"SourceLayerFieldName", "Поля слоя источника", 200},
                                     {"CurrentCanInsert", "Разрешена вставка", 130},
                                     {"Aggregate", "Агрегат", 80}}) {
    TGridColumn& c = dest->Add();
    c.SetFieldName(field);
    c.SetTitleCaption(title);
    c.SetWidth(width);
  }
  // The result is used without a null test, so each name looked up here must also stand in the
  // table above, spelled the same way.
  PickColumn(*dest->FindByFieldName("CurrentLayerFieldName"), currents);
  PickColumn(*dest->FindByFieldName("SourceLayerFieldName"), sources);
  PickColumn(*dest->FindByFieldName("Aggregate"), [] { return Ufetchformula::Aggregates(); });
  TGridColumn& insert = *dest->FindByFieldName("CurrentCanInsert");
  insert.SetEditStyle(insert.EditStyle() | gesCheckBox);
  // Only the value 1 shows as checked; null, 0 and any other number show as unchecked.
  insert.OnGetChecked = [](TGridColumn& c, bool& checked) {
    TField* field = c.Field();
    checked = field && !field->IsNull() && field->AsInteger() == 1;
  };
  insert.OnToggle = [](TGridColumn& c, bool checked) {
    TField* field = c.Field();
    if (!field) return;
    StartEdit(*field->DataSet());
    field->SetAsInteger(checked ? 1 : 0);
  };
  cgDestFields->SetColumns(dest);

  auto keys = MakeRef<TGridColumns>(model_->Keys());
  for (auto [field, title, width] : {std::tuple{"Number", "Номер", 50},
                                     {"CurrentLayerField", "Поля текущего слоя", 250},
                                     {"SourceLayerField", "Поля слоя источника", 250}}) {
    TGridColumn& c = keys->Add();
    c.SetFieldName(field);
    c.SetTitleCaption(title);
    c.SetWidth(width);
  }
  // The key columns share the two suppliers with the table above, so both grids offer the same
  // field names.
  PickColumn(*keys->FindByFieldName("CurrentLayerField"), currents);
  PickColumn(*keys->FindByFieldName("SourceLayerField"), sources);
  cgKeys->SetColumns(keys);
}

// Made at first use and then reused. If making it throws, source_ stays empty and the next call
// tries again. It is tied to the layer it was made for, so a change of layer has to reset it.
Ufetchdialog::ISourceFields& TfFormulaGetIn::Source() {
  if (!source_)
    source_ = Ufetchdialog::HostSourceFields(host_, model_->SourceLayer, model_->SourceName);
  return *source_;
}

// Called from a grid's drop-down, so a failure ends here as a message and an empty list. Dropping
// source_ makes the next drop-down ask the host afresh.
std::vector<std::string> TfFormulaGetIn::SourceChoices() {
  try {
    return Source().Names();
  } catch (const std::exception& e) {
    source_.reset();
    Umodalhost::ShowMessage(e.what());
    return {};
  }
}

void TfFormulaGetIn::ShowState() {
  ebSourceLayer->SetText(FromUtf8(model_->SourceLayer));
  cbSingleLine->setChecked(model_->SingleLine);
  edtPriority->setText(FromUtf8(model_->Priority));
  edtFilter->setText(FromUtf8(model_->Filter));
  // Called directly because setChecked raises no signal when the box already has that state, and
  // the priority's visibility would then depend on chance.
  cbSingleLineClick();
  cgDestFields->SyncWithCursor();
  cgKeys->SyncWithCursor();
}

// Only hides the priority: bOKClick still hands its text to the model when the box is unchecked.
void TfFormulaGetIn::cbSingleLineClick() {
  lPriority->setVisible(cbSingleLine->isChecked());
  edtPriority->setVisible(cbSingleLine->isChecked());
}

// Lets the host's own form choose the layer. Every modal result but 1 raises a message, which the
// button's event shows, while an inactive or empty detail set returns quietly and keeps the former
// source.
void TfFormulaGetIn::ChooseSourceLayer() {
  Ref<IModalFormX> forms = Supports<IModalFormX>(host_);
  if (!forms) throw EBaseException(Ufetchdialog::kNoModalForms);
  forms->LoadForm(Ufetchdialog::kLayerChooserClass, Ufetchdialog::kChooserCaption);
  if (forms->ShowModal() != 1) throw EBaseException(Ufetchdialog::kChooseFromDetail);
  Ref<TStaticSet> detail = Umodalformx::ComponentData(*forms, "ssDetail");
  if (!detail || !detail->Active() || detail->IsEmpty()) return;
  // The cached fields belong to the former layer, so they go before the model takes the new one.
  source_.reset();
  model_->ChooseSource(ChosenText(*detail, "Alias"), ChosenText(*detail, "Name"));
  ebSourceLayer->SetText(FromUtf8(model_->SourceLayer));
  cgDestFields->SyncWithCursor();
  cgKeys->SyncWithCursor();
}

// The controls are copied first, because CheckBeforeSave looks at the model and not at them. When
// it throws, the modal result stays unset and the dialog remains open with the user's input.
void TfFormulaGetIn::bOKClick() {
  model_->SingleLine = cbSingleLine->isChecked();
  model_->Priority = ToUtf8(edtPriority->text());
  model_->Filter = ToUtf8(edtFilter->text());
  try {
    model_->CheckBeforeSave();
  } catch (const std::exception& e) {
    Umodalhost::MessageBox(e.what(), "Ошибка", mbOK, miError);
    return;
  }
  SetModalResult(mrOK);
}

int TfFormulaGetIn::Execute(const Ref<IInterface>& host, const Ref<TStaticSet>& fields,
                            const std::string& layerAlias,
                            const Ufetchdialog::TFieldColumns& columns) {
  if (!fields) throw EBaseException("TfFormulaGetIn", "нет описания полей", "Execute");
  // Cleans up on every way out, exceptions included. An edit still open is cancelled before the
  // cursor returns to its row, and source_, made from the host, is dropped before host_.
  struct TCall {
    TfFormulaGetIn& Form;
    TStaticSet& Fields;
    TRecordHandle Mark;
    ~TCall() {
      if (Fields.State() == dsEdit || Fields.State() == dsInsert) Fields.Cancel();
      if (Mark && Fields.BookmarkValid(Mark)) Fields.GotoBookmark(Mark);
      Fields.EnableControls();
      Form.source_.reset();
      Form.fields_ = nullptr;
      Form.host_ = nullptr;
    }
  } call{*this, *fields, fields->GetBookmark()};
  // The caller's pending edit is posted first, since ~TCall would otherwise cancel it. The
  // bookmark is then taken again, so that it stands for the stored row.
  if (fields->State() == dsEdit || fields->State() == dsInsert) fields->Post();
  call.Mark = fields->GetBookmark();
  fields->DisableControls();
  host_ = host;
  fields_ = fields;
  layerAlias_ = layerAlias;
  columns_ = columns;
  model_->Load(*fields, columns_);
  ShowState();
  SetModalResult(mrNone);
  const int result = ShowModal();
  // Closing in any other way leaves before Save, so no formula is written.
  if (result != mrOK) return result;
  // The source is passed as a function, so the host is asked only if Save needs it. Here a failure
  // is not turned into a message as in SourceChoices: it leaves Execute as an exception.
  model_->Save(*fields, columns_, [this]() -> Ufetchdialog::ISourceFields& { return Source(); });
  return result;
}

// ---- Registration ------------------------------------------------------------------------------

namespace {
// The Qt-free face of the dialog, made by class name: a new form for each call, without owner.
class TFormulaGetInFace : public TInterfacedObject, public IFormulaGetInDialog {
 public:
  int Execute(const Ref<IInterface>& host, const Ref<TStaticSet>& fields,
              const std::string& layerAlias, const std::string& nameColumn,
              const std::string& formulaColumn, const std::string& roleColumn,
              const std::map<std::string, std::string>& roles) override {
    std::unique_ptr<TfFormulaGetIn> form(new TfFormulaGetIn);
    // The braces fill TFieldColumns by position, so their order must follow its members.
    return form->Execute(host, fields, layerAlias, {nameColumn, formulaColumn, roleColumn, roles});
  }
};
}  // namespace

namespace Uformulagetinform {
void Register() {
  Ucontrolclasses::RegisterControlClass(Uformulagetin::kFormulaGetInDialogClass,
                                        &Ucontrolclasses::MakeControl<TfFormulaGetIn>);
  Umodalhost::RegisterDialogClass(Uformulagetin::kFormulaGetInDialogClass, [] {
    return Ref<IInterface>(Ref<IFormulaGetInDialog>(MakeRef<TFormulaGetInFace>()));
  });
}
// Must name the same classes that Register adds.
std::vector<std::string> RegisteredNames() {
  return {Uformulagetin::kFormulaGetInDialogClass};
}
}  // namespace Uformulagetinform

namespace {
// The dialog is registered when the program loads this library.
const Uuistartup::TUiStartupRow kFormulaGetInFormRow{{"Uformulagetinform::Register",
                                                      &Uformulagetinform::Register,
                                                      &Uformulagetinform::RegisteredNames}};
}  // namespace
