// The budgets the current user may choose: read once from the budgets reference book, kept
// until the caches are refreshed and handed out as fresh copies.
#include "layer-model/LayerUtils.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/RegistrationList.h"
#include "platform/core/Exceptions.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"

#include <vector>

namespace {

//! The budgets reference book.
constexpr const char* kBudgetsLayer = "Платформа.СправочникБюджетов";
//! The field keeping a budget's real identifier while "ID" carries the choice code.
constexpr const char* kExternalIDField = "IDExt";
//! Kind of the right asked of the host, and the object kind of budgets.
constexpr int kBudgetRightKind = 4;
constexpr int kBudgetObjectKind = 13000000;

//! Makes the fields of a fresh layer and adds the integer field "IDExt" to its closed data.
ILayer& PrepareBudgetsLayer(const Ref<ILayer>& layer) {
  if (!layer)
    throw EBaseException("TLayersManager", std::string("Слой ") + kBudgetsLayer + " не создан",
                         "GetBudgetsList");
  TStaticSet& data = *layer->GetData();
  if (data.FieldCount() == 0) layer->Customize(0);
  data.Close();
  if (!data.FindField(kExternalIDField))
    data.CreateField(kExternalIDField, ftInteger)->SetDisplayLabel(kExternalIDField);
  return *layer;
}

}  // namespace

Ref<ILayer> TLayersManager::GetBudgetsList() {
  if (!Ulayerutils::IsMultiBudgetEnabled()) return nullptr;
  if (!budgetsList_) budgetsList_ = LoadBudgetsList();

  Ref<ILayer> copy = CreateLayer(Variant(budgetsList_->LayerID()));
  ILayer& layer = PrepareBudgetsLayer(copy);
  layer.OpenEmpty();
  TStaticSet& data = *layer.GetData();
  data.PumpData(*budgetsList_->GetData(), usUnmodified);
  data.First();
  data.SetQueryManager(nullptr);
  return copy;
}

Ref<ILayer> TLayersManager::LoadBudgetsList() {
  Ref<IRightInfo> rights = Supports<IRightInfo>(project_);
  if (!rights)
    throw EBaseException("GetBudgetsList.GetRightInfo: не могу получить интерфейс IRightInfo");
  const bool seesAll =
      rights->GetCurrentUserLogin() == "SYSDBA" ||
      rights->CheckRight(kBudgetRightKind, Variant::Null(), 0, kBudgetObjectKind, 0);

  Ref<ILayer> list = CreateLayer(Variant(kBudgetsLayer));
  ILayer& layer = PrepareBudgetsLayer(list);
  const auto& open = Ulayersmanager::LayerOpener();
  if (!open)
    throw EBaseException("TLayersManager", "Открытие слоев не установлено", "GetBudgetsList");
  open(list);
  const int current = Ulayerhelpers::GetCurrentBudget();

  TStaticSet& data = *layer.GetData();
  TField& id = *data.FieldByName("ID");
  TField& externalID = *data.FieldByName(kExternalIDField);
  TField& isCurrent = *data.FieldByName("CURRENTBUDGET");
  TField& level = *data.FieldByName("BUDGETLEVEL");
  // The records without the right are deleted after the walk, so that deleting never moves
  // the cursor under the walk and every record gets its own rights check.
  std::vector<TRecordHandle> denied;
  for (data.First(); !data.Eof(); data.Next()) {
    if (!seesAll && !rights->CheckRight(kBudgetRightKind, Variant::Null(), id.AsInteger(),
                                        kBudgetObjectKind, 0)) {
      denied.push_back(data.GetBookmark());
      continue;
    }
    data.Edit();
    externalID.SetValue(id.Value());
    if (isCurrent.AsInteger() == 1) {
      id.SetValue(Variant(0));
      if (current != -1) isCurrent.SetValue(Variant(0));
    } else if (level.AsInteger() == -1) {
      id.SetValue(Variant(-1));
    }
    if (id.AsInteger() == current) isCurrent.SetValue(Variant(1));
    data.Post();
  }
  for (TRecordHandle record : denied) {
    data.GotoBookmark(record);
    data.Delete();
  }
  data.CommitUpdates();
  return list;
}

void TLayersManager::SetCurrentBudget(int BudgetID) {
  if (!budgetsList_) return;
  TStaticSet& data = *budgetsList_->GetData();
  if (data.Locate("CURRENTBUDGET", Variant(1))) {
    data.Edit();
    data.FieldByName("CURRENTBUDGET")->SetValue(Variant(0));
    data.Post();
  }
  if (data.Locate("ID", Variant(BudgetID))) {
    data.Edit();
    data.FieldByName("CURRENTBUDGET")->SetValue(Variant(1));
    data.Post();
  }
  data.CommitUpdates();
}
