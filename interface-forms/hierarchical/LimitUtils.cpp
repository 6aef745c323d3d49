/*
 * Builds the limit parameters of one interface from up to three registry values: the settings, the
 * user's changes and the user's additional parameters. The constructor does all the work in order:
 * ReadValue turns a value into a data set, then MergeUserRows and MergeAdditional fold the other
 * two into `params_`. The settings must exist, while a merge is skipped when its value is absent.
 * A failed check throws, so a constructed object has its parameters and has found the services it
 * requires.
 */
#include "interface-forms/hierarchical/LimitUtils.h"

#include "interface-forms/hierarchical/InterfaceErrors.h"
#include "interface-forms/hierarchical/InterfaceFormats.h"
#include "platform/host/InterfaceServices.h"
#include "platform/host/Variables.h"

namespace {

//! The data set stored in a value, or nil when the node does not hold it.
Ref<TStaticSet> ReadValue(const Ref<IRegistryNode>& node, const std::string& name) {
  // An empty name also stands for a null node, since ValueName answers "" for one; the test must
  // therefore come before `node` is used.
  if (name.empty()) return nullptr;
  Ref<IRegistryEntry> entry = node->GetValue(name);
  if (!entry) return nullptr;
  Ref<TStaticSet> set(new TStaticSet());
  Interfaceformats::DataSetFromXmlText(entry->GetData(), *set);
  // A value that leaves the set closed still counts as present: the caller gets an open set
  // without rows, not nullptr, so the constructor does not report missing settings.
  if (!set->Active()) set->OpenEmpty();
  return set;
}

template <class I>
void Require(const Ref<IInterface>& project, const char* name) {
  // Tests only that the service is there; the reference obtained is dropped at once.
  if (!Supports<I>(project)) throw EInterfaceMissing("TLimitInfo", name, "Create");
}

}  // namespace

std::string TLimitInfo::ValueName(const Ref<IRegistryNode>& node, int docType,
                                  const std::string& interfaceName) {
  if (!node || !node->Exists()) return {};
  const std::string own = std::to_string(docType) + "_" + interfaceName;
  // Each node is resolved on its own: for type 12 and interface "A" the settings may come from
  // "12" while the user's changes come from "12_A".
  if (node->HasValue(own)) return own;
  if (node->HasValue(std::to_string(docType))) return std::to_string(docType);
  return {};
}

TLimitInfo::TLimitInfo(Ref<IInterface> project, int docType, const std::string& interfaceName,
                       Ref<IInterface> interfaceObject)
    : project_(std::move(project)),
      docType_(docType),
      interfaceObject_(std::move(interfaceObject)) {
  if (!interfaceObject_) {
    Ref<IProjectInfo> info = Supports<IProjectInfo>(project_);
    if (info) interfaceObject_ = info->GetCurrentInterface();
    if (!interfaceObject_)
      throw EInterfaceError("TLimitInfo", "Невозможно получить текущий интерфейс", "Create");
  }
  Ref<IRegistry> registry = Supports<IRegistry>(project_);
  if (!registry)
    throw EInterfaceError("TLimitInfo", "Невозможно получить доступ к удаленному реестру",
                          "Create");
  Ref<IRegistryNode> root = registry->GetRootNode();
  if (!root)
    throw EInterfaceError("TLimitInfo", "Невозможно получить доступ к \"/\" удаленного реестра",
                          "Create");
  Ref<IRegistryNode> settings = root->GetNode(kSettingsPath);
  params_ = ReadValue(settings, ValueName(settings, docType_, interfaceName));
  if (!params_)
    throw EInterfaceError("TLimitInfo",
                          "TLimitInfo: В реестре нет информации о параметрах ограничения "
                          "интерфейса (" +
                              std::to_string(docType_) + ")",
                          "Create");
  params_->SetIndexFieldNames("ParamTab");
  Ref<IRegistryNode> users = root->GetNode(kUserSettingsPath);
  if (Ref<TStaticSet> user = ReadValue(users, ValueName(users, docType_, interfaceName)))
    MergeUserRows(*user);
  variables_ = CoVariables::Create();
  variables_->SetValue(kRequiredVariable, Variant(std::string(kRequiredLimits)));
  needStateWork_ = PrjNeedStateWork(project_, docType_);
  Ref<IRegistryNode> additional = users ? users->GetNode(kAdditionalNode) : nullptr;
  if (Ref<TStaticSet> rows = ReadValue(additional, ValueName(additional, docType_, interfaceName)))
    MergeAdditional(*rows);
  // The further services the interface asks of the project.
  Require<IAxAccess>(project_, "IAxAccess");
  Require<IClsLocate>(project_, "IClsLocate");
  Require<IRightInfo>(project_, "IRightInfo");
  Require<IAppServer>(project_, "IAppServer");
}

void TLimitInfo::MergeUserRows(TStaticSet& user) {
  TField* modify = user.FindField("ModifyType");
  TField* tab = user.FindField("ParamTab");
  if (!tab) return;
  for (user.First(); !user.Eof(); user.Next()) {
    // Locate also moves `params_` to the row it finds, which the Edit below relies on.
    const bool found = params_->Locate("ParamTab", tab->Value());
    if (modify && !modify->IsNull() && modify->Value().AsInt64() != 0) {
      // The parameter is there already, so the added row is dropped; a second added row with the
      // same ParamTab is dropped the same way.
      if (found) continue;
      params_->Append();
      // Columns are matched by name, so a user column that `params_` lacks is left out.
      for (int i = 0; i < user.FieldCount(); ++i)
        if (TField* target = params_->FindField(user.Fields(i)->FieldName()))
          target->SetValue(user.Fields(i)->Value());
      params_->Post();
      continue;
    }
    TField* required = params_->FindField("Required");
    TField* visible = params_->FindField("Visible");
    TField* userVisible = user.FindField("Visible");
    if (!found || !visible || !userVisible) continue;
    // A required parameter keeps its own Visible whatever the user chose; a null Required counts
    // as not required.
    if (required && !required->IsNull() && required->Value().AsBoolean()) continue;
    params_->Edit();
    visible->SetValue(userVisible->Value());
    params_->Post();
  }
  params_->First();
}

void TLimitInfo::MergeAdditional(TStaticSet& additional) {
  params_->GroupData(additional,
                     "keys=ParamTab;ParamTab=ParamTab;FieldName=FieldName;Required=Required;"
                     "Visible=Visible;DefaultVisible=DefaultVisible;default=0;insert=1;update=0");
  params_->CheckDataOrder();
  TField* tab = additional.FindField("ParamTab");
  TField* visible = additional.FindField("Visible");
  if (!tab || !visible) return;
  // A row whose Visible is null is treated as not visible and is not listed.
  for (additional.First(); !additional.Eof(); additional.Next())
    if (!visible->IsNull() && visible->Value().AsBoolean())
      additionalVisible_.push_back(tab->AsString());
}
