#include "platform/host/ModalFormX.h"

#include <algorithm>
#include <cctype>

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/HostSystem.h"
#include "platform/host/ModalHost.h"

void THostModalForms::RegisterForm(const std::string& classId, TPrepare prepare,
                                   std::string choiceComponent) {
  classes_[Text::FoldCase(classId)] = {std::move(prepare), std::move(choiceComponent)};
}

void THostModalForms::LoadForm(const std::string& classId, const std::string& caption) {
  auto it = classes_.find(Text::FoldCase(classId));
  if (it == classes_.end())
    throw EBaseException("THostModalForms", "Класс формы не зарегистрирован: " + classId,
                         "LoadForm");
  loaded_ = &it->second;
  caption_ = caption;
  components_.clear();
}

Ref<IInterface> THostModalForms::GetComponent(const std::string& name) {
  auto it = components_.find(name);
  if (it == components_.end() || !it->second) return nullptr;
  return Ref<IInterface>(Uadapterssupport::GetDataSetAdapter(nullptr, it->second, false));
}

void THostModalForms::ExecPrimaryAction() {
  if (!loaded_) throw EBaseException("THostModalForms", "Форма не загружена", "ExecPrimaryAction");
  components_.clear();
  if (loaded_->Prepare) loaded_->Prepare(components_);
}

int THostModalForms::ShowModal() {
  if (!loaded_) throw EBaseException("THostModalForms", "Форма не загружена", "ShowModal");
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
  for (const char* id : {kLayerHandbookWorkplace, kLayerHandbookBudget})
    forms.RegisterForm(id, prepare, "ssDetail");
}

namespace {

//! The column of a field of the users layer ("" when the layer has no such field); only a plain
//! column name is taken, since it becomes part of the select.
std::string UserColumn(Ref<TStaticSet>& fields, const char* name) {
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
    for (const char* part : {"ФамилияПользователя", "ИмяПользователя", "ОтчествоПользователя"})
      if (std::string column = UserColumn(fields, part); !column.empty())
        name = name + " || coalesce(trim(d." + column + ") || ' ', '')";
    std::string full = "trim(" + name + ")";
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
