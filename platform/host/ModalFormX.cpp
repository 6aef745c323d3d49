/*
 * Loads one modal form at a time, fills its data sets and shows it through the modal host.
 * LoadForm picks one of two kinds: a class of the registered table, tracked by loaded_ and
 * components_, or a library object held in form_; the other methods test form_ first to choose
 * their path. A form has to be loaded before it is filled or shown. The Umodalformx functions
 * register the layer and user books and open the layer book.
 */
#include "platform/host/ModalFormX.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComError.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/FormDataSets.h"
#include "platform/host/HostSystem.h"
#include "platform/host/ModalHost.h"

void THostModalForms::RegisterForm(const std::string& classId, TPrepare prepare,
                                   std::string choiceComponent) {
  // The folded key lets a class identifier match in either letter case, and registering it again
  // replaces the entry. Map nodes stay in place, so loaded_ keeps pointing at a valid entry when
  // others are added.
  classes_[Text::FoldCase(classId)] = {std::move(prepare), std::move(choiceComponent)};
}

THostModalForms::~THostModalForms() {
  ReleaseForm();
}

// Runs from the destructor too, hence noexcept: the code paDone returns is ignored, and an
// exception escaping it would end the program. Clearing form_ makes a repeated call do nothing.
void THostModalForms::ReleaseForm() noexcept {
  if (!form_) return;
  Variant result;
  form_->ExecAction(paDone, Variant(0), result);
  form_ = nullptr;
}

void THostModalForms::LoadForm(const std::string& classId, const std::string& caption) {
  // The table is tried before the text is parsed, so a registered identifier need not be a GUID.
  auto it = classes_.find(Text::FoldCase(classId));
  if (it != classes_.end()) {
    ReleaseForm();
    loaded_ = &it->second;
    caption_ = caption;
    components_.clear();
    return;
  }
  TGUID classID;
  try {
    classID = TGUID::Parse(classId);
  } catch (const std::invalid_argument&) {
    throw EBaseException("THostModalForms", "Класс формы не зарегистрирован: " + classId,
                         "LoadForm");
  }
  // A form a server library serves: made, handed the project and initialised.
  Ref<IProjectItem> form = Supports<IProjectItem>(Ucomobj::CreateComObject(classID));
  if (!form)
    throw EBaseException("THostModalForms", "Объект класса не является формой: " + classId,
                         "LoadForm");
  Ref<IInterface> project = project_.Lock();
  if (!project)
    throw EBaseException("THostModalForms", "Нет проекта для формы: " + classId, "LoadForm");
  Variant result;
  Ucomerr::OleCheck(form->Set_Project(project));
  Ucomerr::OleCheck(form->ExecAction(paInit, Variant(0), result));
  // The old form is let go only after the new one is made and initialised, so a failure above
  // leaves the previous form loaded.
  ReleaseForm();
  form_ = form;
  loaded_ = nullptr;
  caption_ = caption;
  components_.clear();
}

Ref<IInterface> THostModalForms::GetComponent(const std::string& name) {
  if (form_) {
    Ref<IFormDataSets> sets = Supports<IFormDataSets>(form_);
    if (!sets) return nullptr;
    // The number after the name is the index itself: "ssDetail" gives 1, "ssDetail2" gives 2, and
    // "ssDetailX" keeps -1, which answers nil.
    int index = -1;
    if (Text::SameText(name, "ssCaption")) {
      index = 0;
    } else if (Text::SameText(name, "ssDetail")) {
      index = 1;
    } else if (name.size() > 8 && Text::SameText(name.substr(0, 8), "ssDetail")) {
      const std::string number = name.substr(8);
      if (number.find_first_not_of("0123456789") == std::string::npos) index = std::stoi(number);
    }
    Ref<TStaticSet> set = index >= 0 ? sets->DataSet(index) : nullptr;
    return set ? Ref<IInterface>(Uadapterssupport::GetDataSetAdapter(nullptr, set, false))
               : nullptr;
  }
  auto it = components_.find(name);
  if (it == components_.end() || !it->second) return nullptr;
  return Ref<IInterface>(Uadapterssupport::GetDataSetAdapter(nullptr, it->second, false));
}

void THostModalForms::ExecPrimaryAction() {
  if (form_) {
    Variant result;
    Ucomerr::OleCheck(form_->ExecAction(paPrimary, Variant(0), result));
    return;
  }
  if (!loaded_) throw EBaseException("THostModalForms", "Форма не загружена", "ExecPrimaryAction");
  // Emptied first, so a data set from an earlier filling can't survive under a name the
  // preparation no longer sets.
  components_.clear();
  if (loaded_->Prepare) loaded_->Prepare(components_);
}

int THostModalForms::ShowModal() {
  if (form_) {
    Ref<IModalForm> modal = Supports<IModalForm>(form_);
    if (!modal)
      throw EBaseException("THostModalForms", "Форма не может быть показана: " + caption_,
                           "ShowModal");
    TModalRequest request;
    request.Kind = TModalKind::Form;
    request.Text = caption_;
    request.Caption = caption_;
    request.Form = modal;
    return Umodalhost::GetModalHost()->Execute(request);
  }
  if (!loaded_) throw EBaseException("THostModalForms", "Форма не загружена", "ShowModal");
  // Data already filled by the caller is shown as it is; only a form without components is
  // prepared here.
  if (components_.empty()) ExecPrimaryAction();
  Ref<TStaticSet> data = components_[loaded_->Choice];
  Ref<IRecordChoiceDialog> dialog =
      Supports<IRecordChoiceDialog>(Umodalhost::CreateDialog(Umodalformx::kChoiceDialogClass));
  if (!dialog) throw EInvalidCast();
  bool multiSelect = false;
  return dialog->Execute(data, caption_, std::string(), multiSelect);
}

bool Umodalformx::ShowLayerHandbook(IModalFormX& forms, const std::string& caption) {
  forms.LoadForm(Uhostsystem::IsWorkplaceMode() ? kLayerHandbookWorkplace : kLayerHandbookBudget,
                 caption);
  Ref<TStaticSet> types = ComponentData(forms, "ssCaption");
  // A table form has no components right after loading, so this fills them, and ShowModal then
  // finds them present and doesn't run the queries again.
  if (!types || !types->Active()) forms.ExecPrimaryAction();
  return forms.ShowModal() == 1;
}

Ref<TStaticSet> Umodalformx::ComponentData(IModalFormX& forms, const std::string& name) {
  Ref<IStaticSet> component = Supports<IStaticSet>(forms.GetComponent(name));
  return component ? component->GetDataSet() : nullptr;
}

void Umodalformx::RegisterLayerHandbooks(THostModalForms& forms, TQuery query) {
  auto prepare = [query](std::map<std::string, Ref<TStaticSet>>& components) {
    components["ssCaption"] = query("select distinct LayerType as ID from Layers order by 1");
    components["ssDetail"] = query(
        "select ID, Name as NAME, Alias as ALIAS, LayerType as LAYERTYPE from Layers order by "
        "Name");
  };
  for (const char* id : {kLayerHandbookWorkplace, kLayerHandbookBudget, kLayerChooser})
    forms.RegisterForm(id, prepare, "ssDetail");
}

namespace {

//! The column of a field of the users layer ("" when the layer has no such field); only a plain
//! column name is taken, since it becomes part of the select.
std::string UserColumn(Ref<TStaticSet>& fields, const char* name) {
  // Each lookup rewinds the shared data set, so the fields can be asked for in any order. The
  // first row with the name decides: " F_12 " gives F_12, while "F-12" gives an empty string.
  for (fields->First(); !fields->Eof(); fields->Next()) {
    if (fields->FieldByName("FIELDNAME")->AsString() != name) continue;
    const std::string column = Text::Trim(fields->FieldByName("DBNAME")->AsString());
    const bool plain =
        !column.empty() && std::all_of(column.begin(), column.end(),
                                       [](unsigned char c) { return std::isalnum(c) || c == '_'; });
    return plain ? column : std::string();
  }
  return {};
}

}  // namespace

void Umodalformx::RegisterUserHandbooks(THostModalForms& forms, TQuery query) {
  auto prepare = [query](std::map<std::string, Ref<TStaticSet>>& components) {
    Ref<TStaticSet> fields = query(
        "select f.FieldName as FIELDNAME, f.DBName as DBNAME from LayerFields f join Layers l on "
        "l.ID = f.RecordIndex where l.Alias = '" +
        std::string(kUsersLayer) + "'");
    // "Фамилия Имя Отчество" of the parts the layer has, the login when all are empty.
    std::string name = "''";
    // Each part has its own coalesce, because joining a null makes the whole SQL text null. With
    // columns F1 and F2 the result is '' || coalesce(trim(d.F1) || ' ', '') || coalesce(trim(d.F2)
    // || ' ', ''), and the outer trim drops the last space.
    for (const char* part : {"ФамилияПользователя", "ИмяПользователя", "ОтчествоПользователя"})
      if (std::string column = UserColumn(fields, part); !column.empty())
        name = name + " || coalesce(trim(d." + column + ") || ' ', '')";
    std::string full = "trim(" + name + ")";
    // nullif turns an empty name into null so that coalesce moves on to the login; without a login
    // column the empty name stays.
    if (std::string login = UserColumn(fields, "ЛогинПользователя"); !login.empty())
      full = "coalesce(nullif(" + full + ", ''), trim(d." + login + "))";
    components["ssCaption"] =
        query("select d.ID, cast(" + full +
              " as varchar(700)) as \"FullName\", cast('' as varchar(250)) as \"OrgName\", "
              "cast('' as varchar(250)) as \"OrganizationName\" from LayerData d join Layers l on "
              "l.ID = d.LayerRef where l.Alias = '" +
              std::string(kUsersLayer) + "' order by 2");
  };
  for (const char* id : {kUserHandbookWorkplace, kUserHandbookBudget})
    forms.RegisterForm(id, prepare, "ssCaption");
}
