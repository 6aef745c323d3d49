#include "platform/host/ModalFormX.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"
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
