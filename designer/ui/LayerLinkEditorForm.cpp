/*
 * Edits the links of a layer in two grids, one for links and one for the fields of the current
 * link, both bound to the sets of a shared model. Execute loads the layer into the model, shows
 * the form modally and closes the model on the way out. Column handlers write picked or typed
 * values into the sets, and bOKClick posts what is pending, saves, and closes the form if nothing
 * threw. A start-up row at the end registers the form as a control class and as a dialog class.
 */
#include "designer/ui/LayerLinkEditorForm.h"

#include <QPointer>

#include "designer/links/LinkEditorDialog.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"

using Ucontrolclasses::FromUtf8;

namespace {

template <class T>
T* Place(T* control, const char* name, QWidget* parent) {
  control->setObjectName(name);
  Ucontrolclasses::InitControl(control, parent, parent);
  return control;
}

// Post is called just in the two editing states, so callers can use this without knowing whether
// the current record has pending changes.
void PostIfEditing(TStaticSet& set) {
  if (set.State() == dsEdit || set.State() == dsInsert) set.Post();
}

//! A column of a kind: the captions of the kinds picked from a list, the index stored and posted;
//! nothing can be typed; an index beyond the list shows as the number.
void KindColumn(TGridColumn& column, const std::vector<std::string>& captions) {
  column.PickList().clear();
  for (size_t i = 0; i < captions.size(); ++i)
    column.PickList().push_back({captions[i], Variant(static_cast<int>(i))});
  ShowPickNamesOfNumbers(column);
  // The captions are captured by value because the handler outlives this call, while the parameter
  // is a reference to the caller's vector.
  column.OnGetText = [captions](TGridColumn& c, std::string& text) {
    TField* field = c.Field();
    text = field ? Ulinkeditor::KindText(captions, field->Value()) : std::string();
  };
  // Keeps the handler in place after ShowPickNamesOfNumbers and runs it before posting. Calling an
  // empty std::function throws, so the column must have an OnPick by this point. Posting at once
  // ends the edit, so the new kind does not wait for the user to leave the row.
  auto pick = column.OnPick;
  column.OnPick = [pick](TGridColumn& c, int index) {
    pick(c, index);
    if (TField* field = c.Field()) PostIfEditing(*field->DataSet());
  };
  column.OnSetText = [](TGridColumn&, const std::string&) {};
}

//! A column of names picked from a list that `names` gives when it drops down; a picked name is
//! stored as text, and a name can be typed.
void NameColumn(TGridColumn& column, std::function<std::vector<std::string>()> names,
                std::function<bool()> refused = {}) {
  // Adds the list to the styles the column already has instead of replacing them.
  column.SetEditStyle(column.EditStyle() | gesPickList);
  column.OnDropDown = [names](TGridColumn& c) {
    // The list is filled afresh at each drop-down, since the names can depend on the record that
    // is current then.
    c.PickList().clear();
    for (const std::string& name : names()) c.PickList().push_back({name, Variant(name)});
  };
  column.OnPick = [refused](TGridColumn& c, int index) {
    // A refused pick or typed text is dropped without a message, before the set is put into edit
    // state.
    if (refused && refused()) return;
    TField* field = c.Field();
    if (!field) return;
    TStaticSet& set = *field->DataSet();
    // The set must be in edit or insert state before the field is assigned. Unlike in KindColumn
    // nothing is posted here: the record stays in edit until the grid posts it or PostIfEditing
    // does.
    if (set.State() != dsEdit && set.State() != dsInsert) set.Edit();
    field->SetAsString(c.PickList()[static_cast<size_t>(index)].Text);
  };
  column.OnSetText = [refused](TGridColumn& c, const std::string& text) {
    if (refused && refused()) return;
    TField* field = c.Field();
    if (!field) return;
    TStaticSet& set = *field->DataSet();
    if (set.State() != dsEdit && set.State() != dsInsert) set.Edit();
    field->SetAsString(text);
  };
}

}  // namespace

TfrmLayersLinkEditor::TfrmLayersLinkEditor(QWidget* parent) : TForm(parent) {
  setObjectName("frmLayersLinkEditor");
  SetCaption(FromUtf8(Ulinkeditor::kCaption));
  SetPosition(poScreenCenter);
  resize(1060, 430);
  // Made before the grids are bound and the columns built, as both steps take the sets from it.
  Model = MakeRef<Ulinkeditor::TLinkEditorModel>();

  lLinks = Place(new TLabel(this), "lLinks", this);
  lLinks->setText(FromUtf8(Ulinkeditor::kLinksCaption));
  lLinks->setGeometry(8, 6, 200, 18);
  cgLinks = Place(new TCoolGrid(this), "cgLinks", this);
  cgLinks->setGeometry(8, 26, 520, 358);
  lFields = Place(new TLabel(this), "lFields", this);
  lFields->setText(FromUtf8(Ulinkeditor::kFieldsCaption));
  lFields->setGeometry(536, 6, 200, 18);
  cgFields = Place(new TCoolGrid(this), "cgFields", this);
  cgFields->setGeometry(536, 26, 516, 358);
  bOK = Place(new TBitBtn(this), "bOK", this);
  bOK->setText("OK");
  bOK->setGeometry(894, 394, 75, 27);
  // The OK button has a handler but no modal result of its own, so a failed save can keep the form
  // open; bCancel closes through its result and saves nothing.
  bOK->OnClick = [this](QObject*) { bOKClick(); };
  bCancel = Place(new TBitBtn(this), "bCancel", this);
  bCancel->setText(FromUtf8("Отмена"));
  bCancel->SetModalResult(mrCancel);
  bCancel->setGeometry(977, 394, 75, 27);
  cgFields->OnKeyDown = [this](QObject*, int& key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_K && (modifiers & Qt::ControlModifier) && (modifiers & Qt::AltModifier)) {
      // The key comes by reference; clearing it marks the chord as used, so that it is not taken
      // for typing in the grid.
      key = 0;
      AddDefaultFields();
    }
  };
  for (TCoolGrid* grid : {cgLinks, cgFields})
    grid->SetKeyMissions(TCoolGrid::kmInsert | TCoolGrid::kmDelete | TCoolGrid::kmEdit);
  cgLinks->SetDataSet(Model->LinksSet());
  cgFields->SetDataSet(Model->FieldsSet());
  TuneColumns();
}

TfrmLayersLinkEditor::~TfrmLayersLinkEditor() {
  // The Model member is released after this body, yet before the base class destroys the child
  // grids. Without detaching them here the grids could still refer to sets that went away with the
  // model.
  cgLinks->SetDataSet(nullptr);
  cgFields->SetDataSet(nullptr);
}

void TfrmLayersLinkEditor::TuneColumns() {
  auto links = MakeRef<TGridColumns>(Model->LinksSet());
  for (auto [field, title, width] :
       {std::tuple{"LinkName", "Имя", 150}, {"LinkType", "Тип", 170}, {"Alias", "Алиас", 180}}) {
    TGridColumn& c = links->Add();
    c.SetFieldName(field);
    c.SetTitleCaption(title);
    c.SetWidth(width);
  }
  // The lookups are dereferenced without a check, so the names here must match those given to the
  // columns in the loop above. The columns are completed before SetColumns hands them to the grid.
  KindColumn(*links->FindByFieldName("LinkType"), Ulinkeditor::LinkKindCaptions());
  NameColumn(*links->FindByFieldName("Alias"), [this] { return Model->Aliases(); });
  cgLinks->SetColumns(links);

  auto fields = MakeRef<TGridColumns>(Model->FieldsSet());
  for (auto [field, title, width] : {std::tuple{"MatchType", "Тип связи", 90},
                                     {"TargetField", "Поле текущего слоя / значение", 215},
                                     {"Source", "Поле связанного слоя", 150}}) {
    TGridColumn& c = fields->Add();
    c.SetFieldName(field);
    c.SetTitleCaption(title);
    c.SetWidth(width);
  }
  KindColumn(*fields->FindByFieldName("MatchType"), Ulinkeditor::MatchKindCaptions());
  // The extra condition makes this column ignore input while the model reports IsFreeLinkSelfRow;
  // the other name columns accept input on all rows.
  NameColumn(
      *fields->FindByFieldName("TargetField"), [this] { return Model->TargetNames(); },
      [this] { return Model->IsFreeLinkSelfRow(); });
  NameColumn(*fields->FindByFieldName("Source"), [this] { return Model->SourceNames(); });
  cgFields->SetColumns(fields);
}

int TfrmLayersLinkEditor::Execute(const Ref<ILayer>& layer) {
  // Closes the model when Execute is left, by return or by exception. It is set up before Load, so
  // a load that fails halfway is closed too, and on a normal return the modal result is computed
  // before the close.
  struct TDrop {
    Ulinkeditor::TLinkEditorModel& Model;
    ~TDrop() { Model.Close(); }
  } drop{*Model};
  Model->Load(layer);
  cgLinks->SyncWithCursor();
  cgFields->SyncWithCursor();
  // The form can be run more than once, so the result of the previous run is cleared before it is
  // shown again.
  SetModalResult(mrNone);
  return ShowModal();
}

void TfrmLayersLinkEditor::AddDefaultFields() {
  // Posts the record being edited first, so that the model adds its rows to a set with no edit
  // pending; the grid is then brought to the set's cursor.
  PostIfEditing(Model->Fields());
  Model->AddDefaultFields();
  cgFields->SyncWithCursor();
}

void TfrmLayersLinkEditor::bOKClick() {
  try {
    // Both sets are posted before Save, so a value still being edited in a grid is part of what is
    // saved. An exception from posting takes the same way out as one from saving: message,
    // cancelled caller edit, form still open.
    PostIfEditing(Model->Links());
    PostIfEditing(Model->Fields());
    Model->Save();
  } catch (const std::exception& e) {
    Umodalhost::MessageBox(e.what(), "Ошибка", mbOK, miError);
    Model->CancelCallerEdit();
    return;
  }
  SetModalResult(mrOK);
}

// ---- Registration --------------------------------------------------------------------------

namespace {
// The Qt-free face of the form, made by class name: it owns its form.
class TLayersLinkEditorFace : public TInterfacedObject, public ILayersLinkEditorDialog {
 public:
  TLayersLinkEditorFace() : form_(new TfrmLayersLinkEditor) {}
  ~TLayersLinkEditorFace() override { delete form_.data(); }
  int Execute(const Ref<ILayer>& layer) override {
    return form_ ? form_->Execute(layer) : mrCancel;
  }

 private:
  // Null once the form has been destroyed elsewhere, in which case Execute answers mrCancel
  // without touching the layer.
  QPointer<TfrmLayersLinkEditor> form_;
};
}  // namespace

namespace Ulayerlinkeditorform {
void Register() {
  Ucontrolclasses::RegisterControlClass(kLayersLinkEditorDialogClass,
                                        &Ucontrolclasses::MakeControl<TfrmLayersLinkEditor>);
  Umodalhost::RegisterDialogClass(kLayersLinkEditorDialogClass, [] {
    return Ref<IInterface>(Ref<ILayersLinkEditorDialog>(MakeRef<TLayersLinkEditorFace>()));
  });
}
// Has to name what Register enters, because the start-up row hands over both functions together.
std::vector<std::string> RegisteredNames() {
  return {kLayersLinkEditorDialogClass};
}
}  // namespace Ulayerlinkeditorform

namespace {
// The form is registered when the program loads this library.
const Uuistartup::TUiStartupRow kLayerLinkEditorFormRow{{"Ulayerlinkeditorform::Register",
                                                         &Ulayerlinkeditorform::Register,
                                                         &Ulayerlinkeditorform::RegisteredNames}};
}  // namespace
