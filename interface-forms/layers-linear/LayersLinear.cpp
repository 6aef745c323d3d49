/*
 * Shows one layer as an editable grid inside a host project. Initialization builds the grid and
 * fetches the layers manager and the parameter panel from the project, activation puts the layer
 * parameter on the panel, and the primary action reads the chosen layer, creates it through the
 * manager and opens it under the panel's condition. An alias set through ExecAction is resolved to
 * an ID at initialization and makes the layer parameter read-only. The current layer is shared
 * state: reopening, closing connections and destruction all let it go through ReleaseLayer.
 */
#include "interface-forms/layers-linear/LayersLinear.h"

#include <QPointer>
#include <QVBoxLayout>

#include "com-face/LayersTypeLibrary.h"
#include "interface-forms/LayersCache.h"
#include "interface-forms/layers-linear/LayersLinearControllers.h"
#include "layer-runtime/ui/LayerGridForm.h"
#include "platform/com/InterfaceQuery.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Text.h"
#include "platform/events/Logging.h"
#include "platform/host/ModalHost.h"
#include "platform/host/ParamsCollection.h"
#include "platform/host/SharedParams.h"
#include "platform/host/Variables.h"

namespace {

// Used twice: initialization only shows it and goes on, while OpenLayer raises it, since no layer
// can be made without the manager.
constexpr const char* kNoManagerAtInit =
    "TaxLayersLinear.axTemplateDBInitializeItf: Не могу получить интерфейс ILayersMan";
constexpr const char* kNoPanelAtInit =
    "TaxLayersLinear.axTemplateDBInitializeItf: Не могу получить интерфейс IspLayer";
constexpr const char* kNoPanel =
    "TaxLayerLinear.axTemplateDBActivateInterface: отсутствует интерфейс IspLayer";
constexpr const char* kNoCollection = "Интерфейс ZuradediVidadov_TLB.IParamsCollection не найден";
constexpr const char* kNoLayer = "Слой не задан. Укажите слой на панели параметров.";
constexpr const char* kNoManager = "модуль TaxLayersLinear: не могу получить интерфейс ILayerMan";
constexpr const char* kNoRights =
    "TaxLayersLinear.GetRightInfo: Не могу получить интерфейс IRightInfo";
//! The panel's rows of dates that this form does not read.
constexpr const char* kDateParams =
    "Даты,ТипДатыУнивер,НеОграничиватьТип,ДатаПринятияТип,НачальнаяДата,КонечнаяДата";
// These two names serve both as the handler parameters requested on the panel and as the keys
// written into the layer's opening condition, so the two uses must stay the same.
constexpr const char* kVersion = "$Version.ВерсияДанных";
constexpr const char* kAnyVersion = "$Version.ВыбратьБезОграничений";
//! Every option of the layer grid form (the settings button and the version column too).
constexpr int kAllGridOptions = 255;

//! What the project answers for an interface, as the dispatch face (nil when nothing).
Ref<IDispatch> ProjectDispatch(const Ref<IInterface>& project, const TGUID& iid) {
  // Nil covers three cases: no project, a failed query (a result other than 0), and an interface
  // without a dispatch face.
  Ref<IInterface> answer;
  if (!project || Ucomobj::QueryInterface(project, iid, answer) != 0) return nullptr;
  return Supports<IDispatch>(answer);
}

}  // namespace

TaxLayersLinear::TaxLayersLinear(QWidget* parent) : TaxTemplateDB(parent) {
  setObjectName("axLayersLinear");
  SetCaption(QString::fromUtf8("Слой таблицей"));
  // Declares both access names that OpenLayer and CanChangeData later ask for through CanAccess,
  // one name=value line each.
  SetDefaultAccess(std::string(kAdminAccess) + "=0\n" + kLockAccess + "=0\n");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The menu is shown by the window, not on the form.
  mmLayers = new TMainMenu(this);
  mmLayers->setObjectName("mmLayers");
  mmLayers->hide();
  TMenuItem* layers = mmLayers->Items()->Add("Слои");
  miRefreshAll = layers->Add("Сбросить кэш");
  layers->Add("-");
  miRefreshMeta = layers->Add("Сбросить кэш слоев");
  miRefresh = layers->Add("Сбросить кэш настроек");
  // The handlers hold a bare pointer to the form, which relies on the menu being the form's child
  // and not outliving it.
  miRefreshAll->OnClick = [this](QObject*) { RefreshAll(); };
  miRefreshMeta->OnClick = [this](QObject*) { RefreshMeta(); };
  miRefresh->OnClick = [this](QObject*) { RefreshSettings(); };
  SetMainMenu(mmLayers);
}

// The layer's controller was built on this form, so it is disconnected while the form's members
// still exist.
TaxLayersLinear::~TaxLayersLinear() {
  ReleaseLayer();
}

TAxInfo TaxLayersLinear::GetAxInfo() {
  return {ClassID, "TaxLayersLinear", "Слой таблицей"};
}

bool TaxLayersLinear::CanAction(int code, const Variant& param) {
  if (code == paInterfaceName) return true;
  return TaxTemplateDB::CanAction(code, param);
}

Variant TaxLayersLinear::ExecAction(int code, const Variant& param) {
  if (code == paInterfaceName) {
    // A null or empty value clears the alias. FormInitializeItf is what turns the alias into an
    // ID, so it has to be set before that call.
    fixedAlias_ = param.IsNull() || param.IsEmpty() ? std::string() : Text::Trim(param.AsString());
    return Variant(fixedAlias_);
  }
  return TaxTemplateDB::ExecAction(code, param);
}

void TaxLayersLinear::FormInitializeItf() {
  // The grid is built once; a repeated initialization keeps it and only fetches the manager and
  // panel again.
  if (!view_) {
    view_ = TLayerGridForm::Create();
    view_->ShowSaveButton();
    // The guarded pointer becomes null when the form is destroyed, so a late call from the grid
    // answers false instead of reaching a dead form.
    view_->OnKeyMission = [form = QPointer<TaxLayersLinear>(this)](TLayerGridForm&, bool cancel) {
      return form && form->KeyMission(cancel);
    };
    view_->PlaceOn(this);
    layout()->addWidget(view_);
    view_->show();
  }
  manager_ = ProjectDispatch(Project(), Ulayerstlb::IID_ILayersMan);
  if (!manager_) Umodalhost::ShowMessage(kNoManagerAtInit);
  if (!fixedAlias_.empty() && manager_) {
    try {
      fixedLayerID_ =
          Ucomobj::CallMethod(manager_, "GetLayerIDByAlias", {TDispArg{Variant(fixedAlias_)}});
    } catch (const std::exception&) {
      // An alias that cannot be resolved still counts as fixed: -1 is not null, so activation
      // keeps the parameter read-only rather than opening the choice to the user.
      fixedLayerID_ = Variant(-1);
    }
  }
  panel_ = ProjectDispatch(Project(), Ulayerstlb::IID_IspLayer);
  if (!panel_) Umodalhost::ShowMessage(kNoPanelAtInit);
}

void TaxLayersLinear::FormActivateInterface() {
  if (!panel_) throw EBaseException(AxInfo().ClassName, kNoPanel, "FormActivateInterface");
  // Read before ClearParams below, which could otherwise lose the panel's current layer.
  chosenLayerID_ = Ucomobj::GetProperty(panel_, "LayerId");
  // Called only for its check: a missing collection raises here, before the panel is changed.
  Params();
  Usharedparams::FirstSetEnabledParams(Project(), {});
  Usharedparams::SetNamedParamsState(Project(), kDateParams, -1);
  Ucomobj::CallMethod(panel_, "ClearParams");
  Ref<IVariables> handlers = CoVariables::Create();
  handlers->SetValue("Параметры", Variant(std::string(kVersion) + "," + kAnyVersion));
  Ref<IVariables> given = CoVariables::Create();
  given->SetValue("LayerID", LayerInUse());
  given->SetValue("ReadOnly", Variant(!fixedLayerID_.IsNull()));
  given->SetValue("HandlersParams", Variant(handlers));
  Ucomobj::CallMethod(panel_, "AddLayerParamEx", {TDispArg{Variant(given)}});
}

Variant TaxLayersLinear::FormDoPrimary(const Variant&) {
  Usharedparams::ResetColors(Project());
  Ref<IParamsCollection> params = Params();
  Ref<IParam> row = params->FindParam("$Layer");
  const std::string text = row ? Text::Trim(row->GetValueText()) : std::string();
  // A missing row and a blank one both end here; past this line the row is known to exist.
  if (text.empty()) throw EBaseException(AxInfo().ClassName, kNoLayer, "FormDoPrimary");
  // The row shows the layer's name and keeps its ID beside it; a row typed by hand holds the ID.
  int64_t id = row->GetIntValue();
  // A negative stored ID means that the text must hold the number: with -1 beside "57" the layer
  // is 57, and with -1 beside "abc" the error is raised.
  if (id < 0 && !TryStrToInt64(text, id)) throw EBaseException(AxInfo().ClassName, kNoLayer);
  // Stored before OpenLayer, which takes no ID and asks LayerInUse instead.
  chosenLayerID_ = Variant(static_cast<int32_t>(id));
  OpenLayer(*params);
  return true;
}

void TaxLayersLinear::OpenLayer(IParamsCollection& params) {
  // The old layer goes first, so a failure to create the new one leaves an empty grid and not the
  // previous data.
  ReleaseLayer();
  if (!manager_) throw EBaseException(AxInfo().ClassName, kNoManagerAtInit, "OpenLayer");
  const Variant id = LayerInUse();
  std::string alias;
  try {
    Ref<IDispatch> prototype =
        Ucomobj::VarToDispatch(Ucomobj::GetProperty(manager_, "LayerPrototype", {TDispArg{id}}));
    Ref<IDispatch> description =
        Ucomobj::VarToDispatch(Ucomobj::GetProperty(prototype, "Description"));
    alias = Ucomobj::GetProperty(description, "Params", {TDispArg{Variant("Alias")}}).AsString();
  } catch (const std::exception&) {
    // Not fatal at this point: an empty alias skips the creation below and ends in the error that
    // names the layer.
    alias.clear();
  }
  // Used only in the error text: the alias if it was read, otherwise the ID, for example "57".
  const std::string named = alias.empty() ? (id.IsNull() ? std::string() : id.AsString()) : alias;
  // The layers manager makes it by alias (the object factory serves no layers by alias): its
  // automation face, and behind it the layer.
  Ref<ILayer> layer;
  try {
    if (!alias.empty()) {
      Ref<IDispatch> face = Ucomobj::VarToDispatch(
          Ucomobj::CallMethod(manager_, "CreateLayerByAlias", {TDispArg{Variant(alias)}}));
      Ref<IImplementatorLink> link = Supports<IImplementatorLink>(face);
      // An automation wrapper gives its native object through the link; a face without a link is
      // asked for the layer itself.
      layer = link ? Supports<ILayer>(link->GetNativeObject()) : Supports<ILayer>(face);
    }
  } catch (const std::exception&) {
    layer = nullptr;
  }
  // Never a grid without a layer.
  if (!layer) throw EBaseException(AxInfo().ClassName, "Не удалось создать слой " + named);
  layer_ = layer;
  view_->SetLayer(layer_, kAllGridOptions);
  // Kept in a member because ReleaseLayer must pass the same object, under the same name, to
  // disconnect it.
  newRecord_ = MakeRef<TLayersLinearNewRecordController>(this);
  layer_->ConnectController("НоваяЗапись", newRecord_);
  Ref<IVariables> condition =
      Supports<IVariables>(Ucomobj::GetProperty(panel_, "Condition").AsInterface());
  // A panel without a condition gets an empty one, so the version can still be added.
  if (!condition) condition = CoVariables::Create();
  AddVersionCondition(params, *condition);
  // The condition has to be complete by now, version included, because the layer takes it on
  // opening.
  layer_->Open(condition, true);
  // Editing rights are set only if the layer has a customizer. Data and lock fields are decided
  // separately, so one may be editable without the other.
  if (Ref<ILayerCustomizer> customizer = layer_->GetCustomizer()) {
    customizer->SetEditable(CanChangeData(layer_->LayerID()));
    customizer->SetLockFieldsEditable(CanAccess(kLockAccess));
  }
  view_->RefreshColumnSettings();
  // The grid was set up before the rows came: its columns fit them now.
  view_->Grid()->FitToFirstRows();
  SendMenu(false);
}

// Without a version row the condition stays as it was. A ticked "no restriction" row wins over a
// number: it writes 1 under its own key and the number is not read.
void TaxLayersLinear::AddVersionCondition(IParamsCollection& params, IVariables& condition) {
  Ref<IParam> version = params.FindParam(kVersion);
  if (!version) return;
  Ref<IParam> any = params.FindParam(kAnyVersion);
  if (any && any->GetChecked()) {
    condition.SetValue(kAnyVersion, Variant(1));
    return;
  }
  int64_t number = 0;
  // The text "12" adds version 12; "-1" or text that is not a number adds nothing.
  if (TryStrToInt64(Text::Trim(version->GetValueText()), number) && number != -1)
    condition.SetValue(kVersion, Variant(static_cast<int32_t>(number)));
}

bool TaxLayersLinear::CanChangeData(int32_t layerID) {
  IRightInfo& rights = GetRightInfo();
  // The login is compared without regard to case. The right check is skipped only if the registry
  // entry exists and equals 1; a missing registry, node or entry falls through to the usual check.
  if (Text::SameText(rights.GetCurrentUserLogin(), "SYSDBA")) {
    Ref<IRegistry> registry = Registry();
    Ref<IRegistryNode> node = registry ? registry->GetRootNode()->GetNode("Хост\\Права") : nullptr;
    Ref<IRegistryEntry> setting = node ? node->GetValue("SYSDBAБезПроверкиПрав") : nullptr;
    if (setting && setting->Exists() && setting->GetInteger() == 1) return true;
  }
  // Both are needed: the right to change data for this particular layer and the form's own admin
  // access.
  return rights.CheckRight(kDataChangeRight, Variant::Null(), layerID, kLayerObjectKind, 0) &&
         CanAccess(kAdminAccess);
}

// Cancelling answers false and saves nothing. Otherwise the answer is true, even when no layer is
// open to save.
bool TaxLayersLinear::KeyMission(bool cancel) {
  if (cancel) return false;
  if (layer_) layer_->Save(false);
  return true;
}

void TaxLayersLinear::RefreshSettings() {
  Ulayerscache::RefreshSettings("TaxLayersLinear");
}

void TaxLayersLinear::RefreshMeta() {
  Ulayerscache::RefreshLayers(Project(), AxInfo().ClassName, kNoManager);
}

void TaxLayersLinear::RefreshAll() {
  RefreshSettings();
  RefreshMeta();
}

IRightInfo& TaxLayersLinear::GetRightInfo() {
  // Fetched on first use and kept until CloseConnections. A nil answer is not remembered, so the
  // next call asks again.
  if (!rights_) rights_ = RightInfo();
  if (!rights_) throw EBaseException(AxInfo().ClassName, kNoRights, "GetRightInfo");
  return *rights_;
}

// Raises instead of returning nil, which lets callers use the result without a test.
Ref<IParamsCollection> TaxLayersLinear::Params() {
  Ref<IParamsCollection> params = Usharedparams::Collection(Project());
  if (!params) throw EBaseException(AxInfo().ClassName, kNoCollection);
  return params;
}

// Can be called repeatedly or before a layer was opened, since each pointer is tested. The grid is
// detached before the form drops its own reference to the layer.
void TaxLayersLinear::ReleaseLayer() {
  if (layer_ && newRecord_) {
    try {
      layer_->DisconnectController("НоваяЗапись", newRecord_);
    } catch (const std::exception&) {
      // A layer that cannot let its controller go ends with it.
    }
  }
  newRecord_ = nullptr;
  if (view_) view_->SetLayer(nullptr, 0);
  layer_ = nullptr;
}

void TaxLayersLinear::CloseConnections() {
  // Comes before the grid is deleted, because ReleaseLayer still uses it. The pointer is then
  // cleared, so the later call from the destructor skips the grid.
  ReleaseLayer();
  delete view_;
  view_ = nullptr;
  panel_ = nullptr;
  manager_ = nullptr;
  rights_ = nullptr;
  TaxTemplateDB::CloseConnections();
}
