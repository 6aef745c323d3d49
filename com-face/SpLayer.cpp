/*
 * Builds parameter panels from a layer's field description and turns the user's input back into a
 * condition. SetProject supplies the panel and the layers manager, which nearly everything else
 * depends on. AddLayerParam offers the layer choice and runs the connection scripts, AddParams
 * creates one or more parameters per field, and GetCustomCondition reads them back by the same
 * names. The list own_ records what must be deleted later, and prefixLayers_ remembers which layer
 * stands behind each name prefix. Scripts can attach handlers that run when the layer parameter
 * has been added and before the field parameters are cleared.
 */
#include "com-face/SpLayer.h"

#include <algorithm>

#include "com-face/LayersTypeLibrary.h"
#include "com-face/SpLayerSinks.h"
#include "controllers/ABLController.h"
#include "layer-model/EnumStore.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComServer.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/Variables.h"

namespace {

namespace E = Uparamspanel;

std::string PanelText(const Variant& value) {
  return value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
}

//! One field of a layer's description, read once (the description's cursor moves on).
struct TFieldInfo {
  // FieldsOf fills this by position, so the order of the members must match its initialiser list.
  int ID = 0;
  std::string Name, Label, Mask, ClsName, Handler;
  int Type = 0, Role = 0, EnumRef = 0;
  bool Hidden = false;
  Variant Linked;
};

// Walks the description's cursor from first to last and copies each field, so later code can go
// over the fields repeatedly or nested. A layer without a description or without fields gives an
// empty list.
std::vector<TFieldInfo> FieldsOf(const Ref<ILayer>& layer) {
  std::vector<TFieldInfo> list;
  Ref<ILayerDescription> description = layer->GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  if (!fields) return list;
  for (fields->First(); !fields->Eof(); fields->Next())
    list.push_back({fields->ID(), fields->FieldName(), fields->DisplayLabel(), fields->Mask(),
                    fields->ClsName(), fields->HandlerName(), fields->FieldType(),
                    fields->FieldRole(), fields->EnumRef(), fields->Hidden(),
                    fields->LinkedField()});
  return list;
}

//! The edit mask of a field's mask: "0" shown as "9", "A" as "a".
std::string PanelMask(std::string mask) {
  for (char& c : mask) {
    if (c == '0') c = '9';
    if (c == 'A') c = 'a';
  }
  return mask;
}

std::shared_ptr<const TDispatchTable> SpLayerTable() {
  using T = TspLayer;
  // Built once on first use and shared by all objects of the class.
  static const auto table =
      Ulayerstlb::TypeInfo(Ulayerstlb::IID_IspLayer)
          ->Implement({
              {"AddParams", DispHandler<T>([](T& self, TDispCall& call) {
                 self.AddParams(call.Arg(0), PanelText(call.Arg(1)), PanelText(call.Arg(2)),
                                static_cast<int>(call.Arg(3).AsInteger()),
                                static_cast<int>(call.Arg(4).AsInteger()));
               })},
              {"AddLayerParam", DispHandler<T>([](T& self, TDispCall& call) {
                 self.AddLayerParam(PanelText(call.Arg(0)),
                                    static_cast<int>(call.Arg(1).AsInteger()), call.Arg(2),
                                    call.Arg(3).AsBoolean());
               })},
              {"ClearParams", DispHandler<T>([](T& self, TDispCall&) { self.ClearParams(); })},
              {"LayerId",
               DispHandler<T>([](T& self, TDispCall& call) { call.Result = self.LayerId(); })},
              {"ConnectEventHandler", DispHandler<T>([](T& self, TDispCall& call) {
                 // The fourth argument is optional; when left out, the handler gets Null and
                 // RunHandlers adds nothing for it.
                 self.ConnectEventHandler(static_cast<int>(call.Arg(0).AsInteger()),
                                          PanelText(call.Arg(1)), PanelText(call.Arg(2)),
                                          call.ArgOr(3, Variant::Null()));
               })},
              {"Condition", DispHandler<T>([](T& self, TDispCall& call) {
                 call.Result = Variant(self.Condition());
               })},
              {"AddChildParam",
               DispHandler<T>([](T& self, TDispCall& call) { self.AddChildParam(call.Arg(0)); })},
              {"AddLayerParamEx",
               DispHandler<T>([](T& self, TDispCall& call) { self.AddLayerParamEx(call.Arg(0)); })},
          });
  return table;
}

}  // namespace

TspLayer::TspLayer()
    : TProjectAutoObject(SpLayerTable()),
      lastValues_(CoVariables::Create()),
      shadowSet_(MakeRef<TStaticSet>()) {
  // Counts this object as living, which bears on whether the library may be unloaded; the
  // destructor takes the count back.
  Ucomserver::ObjectCreated();
}

TspLayer::~TspLayer() {
  // Runs here as well as in DoDone, so the references go even if the host never sends the done
  // action.
  ReleaseAll();
  Ucomserver::ObjectDestroyed();
}

// Drops everything taken from the project. It can run more than once, first from DoDone and again
// from the destructor, so each step must work on an object already emptied.
void TspLayer::ReleaseAll() {
  own_.clear();
  layerParam_ = nullptr;
  layerTypeParam_ = nullptr;
  prefixLayers_.clear();
  shadowSet_->Close();
  params_ = nullptr;
  executor_ = nullptr;
  // The pointer is emptied before Release, so a second call finds nil and the reference is given
  // back only once.
  if (TLayersManager* manager = std::exchange(manager_, nullptr)) manager->Release();
}

void TspLayer::SetProject(const Ref<IInterface>& project) {
  TProjectAutoObject::SetProject(project);
  // A nil project stops here; the panel and manager taken earlier stay until ReleaseAll.
  if (!project) return;
  params_ = Supports<IParamsCollection>(project);
  // The manager is taken only once. A later project changes the panel but not the manager, unless
  // ReleaseAll ran in between.
  if (!manager_) {
    TLayersManager* manager = GetLayersManager(project);
    // manager_ is a plain pointer, so the reference is counted by hand; ReleaseAll holds the
    // matching Release.
    manager->AddRef();
    manager_ = manager;
  }
}

bool TspLayer::DoDone(int param) {
  ReleaseAll();
  return TProjectAutoObject::DoDone(param);
}

// Raises instead of returning nil. After ReleaseAll the project must be set again before this
// works.
TLayersManager& TspLayer::Manager() {
  if (!manager_)
    throw EBaseException("TspLayer", "TspLayer: не установлена ссылка на project", "Manager");
  return *manager_;
}

IParamsCollection& TspLayer::Params() {
  if (!params_)
    throw EBaseException("TspLayer", "spLayer: проект не предоставляет панель параметров", "");
  return *params_;
}

Ref<IParam> TspLayer::LayerTypeParam() {
  // The parameter is kept after the first lookup, so its sink is connected only once.
  if (layerTypeParam_) return layerTypeParam_;
  Ref<IParam> param = Params().FindParam("СлоиТип");
  if (!param)
    throw EBaseException(
        "TspLayer",
        Text::Format("LayerParamEvents.GetLayerTypeParam: Параметр с табом %s на найден",
                     {Variant("СлоиТип")}),
        "");
  Connect(param,
          Ref<IInterface>(static_cast<IDispatch*>(
              MakeRef<TParamEvents>(Ref<TspLayer>(this), "", Uparamsinks::kLayerType).get())));
  // Stored only after Connect succeeded; if that raises, the next call looks it up and connects
  // again.
  layerTypeParam_ = param;
  return param;
}

Ref<ILayer> TspLayer::LayerOfPrefix(const std::string& prefix) const {
  auto it = prefixLayers_.find(prefix);
  return it == prefixLayers_.end() ? nullptr : it->second;
}

bool TspLayer::OwnsParam(const std::string& name) const {
  return std::any_of(own_.begin(), own_.end(),
                     [&](const TOwnParam& entry) { return Text::SameText(entry.Name, name); });
}

void TspLayer::Connect(const Ref<IParam>& param, const Ref<IInterface>& sink) {
  uint32_t cookie = 0;
  // A failed connection raises here. The cookie is not kept, so no later code can use it to
  // disconnect the sink.
  Ucomerr::OleCheck(
      Ucomobj::InterfaceConnect(Ref<IInterface>(param), E::IID_ParamEvents, sink, cookie));
}

// Adds the parameters of a layer's fields from position firstIndex at the given level. With "*"
// all usable fields are shown, with a list only the named ones; with an empty list all are added
// but only those of role 1 stay visible.
void TspLayer::AddParams(const Variant& layerId, const std::string& fieldList,
                         const std::string& prefix, int firstIndex, int level) {
  layerId_ = layerId;
  Ref<ILayer> layer;
  if (!layerId.IsNull() && !layerId.IsEmpty())
    layer = layerId.IsString() ? Manager().CreateLayer(layerId)
                               : Manager().CreateLayer(Variant(layerId.AsInteger()));
  if (!layer) throw EBaseException("TspLayer", "Не найден слой " + PanelText(layerId), "");
  // GetCustomCondition finds the layer by this prefix. A second call with the same prefix replaces
  // the layer.
  prefixLayers_[prefix] = layer;

  Ref<IParam> type = LayerTypeParam();
  // The number is -1 while this method works and returns to 0 when typeReset goes out of scope, on
  // an exception too.
  type->SetIntValue(-1);
  struct TTypeReset {
    Ref<IParam> Param;
    ~TTypeReset() {
      // An exception leaving a destructor would end the program, so a failure to reset is
      // swallowed.
      try {
        Param->SetIntValue(0);
      } catch (...) {
      }
    }
  } typeReset{type};
  type->SetValueText(Clsmasks::FormatCLS(layer->GetDescription()->LayerType(), "99.99.99.99"));

  // The hidden data set takes the layer's fields; the linked fields' reference books choose
  // over it (no grid is needed: the layer's customizer makes the linked fields on request).
  shadowSet_->Close();
  if (Ref<ILayerCustomizer> customizer = layer->GetCustomizer()) {
    // The layer's own linked fields stay as they are.
    customizer->CustomizeData(*shadowSet_, loNoLinkedFields);
    // The set is never edited: the hooks the customizing installed go at once.
    customizer->ReleaseHooks(*shadowSet_);
    for (int i = 0; i < shadowSet_->FieldCount(); ++i) {
      TField* field = shadowSet_->Fields(i);
      field->SetOnGetText({});
      field->SetOnSetText({});
    }
  }
  // Opened only after the customizer has given the set its fields.
  shadowSet_->Open();

  IParamsCollection& panel = Params();
  panel.BeginUpdate();
  // Ends the panel's update on every way out, so an exception below cannot leave it suspended.
  struct TUpdate {
    IParamsCollection& Panel;
    ~TUpdate() { Panel.EndUpdate(); }
  } update{panel};

  const bool all = fieldList == "*";
  std::vector<std::string> admitted;
  if (!all)
    for (const std::string& name : Text::CommaTextSplit(fieldList))
      if (!Text::Trim(name).empty()) admitted.push_back(Text::Trim(name));
  auto isAdmitted = [&](const std::string& name) {
    return all || admitted.empty() ||
           std::any_of(admitted.begin(), admitted.end(),
                       [&](const std::string& a) { return Text::SameText(a, name); });
  };

  const std::vector<TFieldInfo> fields = FieldsOf(layer);
  const Ref<TspLayer> self(this);
  // The next free place on the panel. It must grow with every parameter added below, or the fields
  // would lose their order.
  int position = firstIndex;
  for (const TFieldInfo& field : fields) {
    // Fields of role -1, 0 or 5 get no parameter, even if the list names them.
    if (!isAdmitted(field.Name) || field.Role == -1 || field.Role == 0 || field.Role == 5) continue;
    Ref<IParam> param = panel.AddParam(position++);
    // GetCustomCondition looks parameters up by prefix, dot and field name, so the pattern must
    // stay the same in both places.
    const std::string name = prefix.empty() ? field.Name : prefix + "." + field.Name;
    param->SetName(name);
    param->SetExtended("DynStore", Variant(true));
    param->SetCaption(field.Label.empty() ? field.Name : field.Label);
    param->SetVisible(!field.Hidden);
    // Applies only to an empty list: all fields were admitted, and those of a role other than 1
    // are hidden.
    if (!all && admitted.empty() && param->GetVisible() && field.Role != 1)
      param->SetVisible(false);
    // A hidden parameter keeps its name and caption but gets no mask, restriction or event sink.
    if (!param->GetVisible()) continue;

    param->SetEditMask(PanelMask(field.Mask));
    param->SetLevel(level);
    Ref<TParamEvents> sink;
    const int t = field.Type;
    // The role is tested before the types, so a field of role 4 gets the button whatever its type.
    // The restriction further down depends on the type alone and can still be added.
    if (field.Role == 4) {
      param->SetEditKind(E::ekEditButton);
      sink = MakeRef<TParamEvents>(self, field.Name, Uparamsinks::kCls);
    } else if (t == 1 || t == 10) {
      // GetCustomCondition tests for this value type when it decides whether a comma list means
      // "in".
      param->SetExtended("ValueType", Variant(1));
      sink = MakeRef<TParamEvents>(self, field.Name, Uparamsinks::kInteger);
    } else if (t == 2 || t == 4) {
      param->SetExtended("ValueType", Variant(2));
      sink = MakeRef<TParamEvents>(self, field.Name, Uparamsinks::kFloat);
    } else if (t == 3) {
      param->SetExtended("ValueType", Variant(0));
    } else if (t == 5) {
      param->SetExtended("ValueType", Variant(4));
      // Replaces the mask taken from the field a few lines above.
      param->SetEditMask("99/99/9999");
      param->SetEditKind(E::ekDate | E::ekDropDown);
    } else if (t == 6 || t == 9 || t == 22) {
      // The button appears only if the field names a classifier or a handler that could answer it.
      if (!field.ClsName.empty() || !field.Handler.empty()) param->SetEditKind(E::ekEditButton);
      if (param->GetEditMask().find('.') != std::string::npos)
        param->SetExtended("EditStyle", Variant("+ebsCheck"));
      sink = MakeRef<TParamEvents>(self, field.Name, Uparamsinks::kCls);
    } else if (t == 7) {
      param->SetEditKind(E::ekDropDown);
      // The user can only pick one of the three choices; the first is preset and stands for no
      // restriction.
      param->SetReadOnly(true);
      for (const char* choice : {"Не ограничивать", "Да", "Нет"}) param->AddChoice(choice);
      param->SetValueText("Не ограничивать");
      sink = MakeRef<TParamEvents>(self, field.Name, Uparamsinks::kFlag);
    } else if (t == 8) {
      param->SetExtended("Options", Variant("+poPickListNames"));
      param->SetReadOnly(true);
      param->ClearChoices();
      // Without an enumeration the list stays empty, and so no check items are made below.
      if (field.EnumRef != 0) {
        std::string pairs;
        Manager().GetEnumStore()->GetPairsText(Variant(field.EnumRef), false, pairs);
        for (const std::string& line : Text::CommaTextSplit(pairs)) param->AddChoice(line);
      }
      sink = MakeRef<TParamEvents>(self, field.Name, Uparamsinks::kEnum);
    }

    if (t == 1 || t == 2 || t == 3 || t == 4 || t == 10) {
      // The restriction in front of the value, which moves one level deeper.
      const int at = param->GetPosition();
      Ref<IParam> restriction = panel.AddParam(at);
      ++position;
      restriction->SetCaption(field.Label.empty() ? field.Name : field.Label);
      restriction->SetName(name + ".Ограничение");
      restriction->SetLevel(level);
      restriction->SetEditKind(E::ekDropDown);
      restriction->SetExtended("Options", Variant("+poPickListNames"));
      restriction->SetReadOnly(true);
      const bool text = t == 3 || t == 10;
      // Each line is a shown name, "=", and an operator: "Больше или равно=>=" stands for ">=" and
      // "Равно==" for "=". GetCustomCondition takes the restriction's result as the operator.
      const std::vector<std::string> choices =
          text ? std::vector<std::string>{"Содержит строку=containing", "Начинается с=starting",
                                          "Равно=="}
               : std::vector<std::string>{"Равно==",
                                          "Больше=>",
                                          "Меньше=<",
                                          "Больше или равно=>=",
                                          "Меньше или равно=<=",
                                          "Не равно=<>"};
      for (const std::string& choice : choices) restriction->AddChoice(choice);
      Connect(restriction,
              Ref<IInterface>(static_cast<IDispatch*>(
                  MakeRef<TParamEvents>(self, field.Name, Uparamsinks::kPickList).get())));
      restriction->SetValueText(text ? "Содержит строку" : "Равно");
      // Recorded so that Clear deletes the restriction along with its value.
      own_.push_back({restriction->GetName(), {}, restriction});
      param->SetLevel(level + 1);
      param->SetCaption("Значение");
    }

    // Each choice of an enumeration becomes a check item one level below, named after the
    // parameter, a dot and the caption.
    if (t == 8)
      for (int i = 0; i < param->GetChoiceCount(); ++i) {
        std::string caption, value;
        // A choice that is no pair serves as the caption as a whole; its value stays empty, and
        // the item gets the number -1.
        if (!Text::SplitNameValue(param->GetChoice(i), caption, value))
          caption = param->GetChoice(i);
        if (Text::Trim(caption).empty()) continue;
        Ref<IParam> item = panel.AddParam(position++);
        item->SetCaption(caption);
        item->SetIntValue(static_cast<int>(Text::StrToIntDef(value, -1)));
        item->SetName(name + "." + caption);
        item->SetLevel(level + 1);
        item->SetEditKind(E::ekCheckBox);
        item->SetReadOnly(true);
        own_.push_back({item->GetName(), {}, item});
      }

    // Fields for which no branch above made a sink, such as plain strings of type 3, get the
    // general one.
    if (!sink) sink = MakeRef<TParamEvents>(self, field.Name);
    Connect(param, Ref<IInterface>(static_cast<IDispatch*>(sink.get())));
    // For now the second member holds the linked field's number as text; the last loop replaces it
    // with the field's name.
    own_.push_back({name, field.Linked.IsNull() ? std::string() : PanelText(field.Linked), param});
  }

  // Linked fields get the edit button of their reference book.
  const std::string lead = prefix.empty() ? std::string() : prefix + ".";
  for (const TOwnParam& entry : own_) {
    // own_ may also hold parameters of other prefixes, which are passed over. With prefix "A",
    // "A.Code" leaves "Code" to compare with the field names.
    if (entry.Name.empty() || !Text::StartsText(lead, entry.Name)) continue;
    const std::string fieldName = entry.Name.substr(lead.size());
    for (const TFieldInfo& field : fields)
      if (Text::SameText(field.Name, fieldName) && !field.Linked.IsNull() &&
          entry.Param->GetEditKind() != E::ekEditButton)
        entry.Param->SetEditKind(entry.Param->GetEditKind() | E::ekEditButton);
  }
  // The linked texts name their fields; the user's last input comes back.
  for (TOwnParam& entry : own_) {
    if (!entry.Linked.empty())
      for (const TFieldInfo& field : fields)
        if (Text::SameText(std::to_string(field.ID), entry.Linked)) entry.Linked = field.Name;
    // Restored by full parameter name. An empty remembered text is not written, so presets such as
    // "Равно" survive.
    const std::string last = PanelText(lastValues_->GetValue(entry.Name));
    if (!last.empty())
      if (Ref<IParam> param = panel.FindParam(entry.Name)) param->SetValueText(last);
  }
}

void TspLayer::Clear() {
  shadowSet_->Close();
  IParamsCollection& panel = Params();
  panel.BeginUpdate();
  struct TUpdate {
    IParamsCollection& Panel;
    ~TUpdate() { Panel.EndUpdate(); }
  } update{panel};
  // The handlers run before the deletion, while the parameters are still on the panel for them to
  // read.
  RunHandlers(txhClearParams);
  // The list is taken out first, so OwnsParam no longer reports these names while the host deletes
  // them.
  const std::vector<TOwnParam> own = std::move(own_);
  own_.clear();
  for (const TOwnParam& entry : own) {
    try {
      panel.DeleteParam(entry.Name);
    } catch (const std::exception&) {
      // A parameter the host deleted already is no failure of the clearing.
    }
  }
}

void TspLayer::ClearParams() {
  Clear();
  try {
    // Clear removes only what own_ records, and the layer parameter is not among it, so it is
    // deleted here by name. It may be absent, and that is ignored.
    Params().DeleteParam(layerParamName_);
  } catch (const std::exception&) {
  }
  layerParam_ = nullptr;
}

void TspLayer::AddLayerParam(const std::string& prefix, int firstIndex, const Variant& layerId,
                             bool readOnly) {
  // The plain form passes no handler parameters, so the connection scripts get nil for them.
  AddLayerParamCore(prefix, firstIndex, nullptr, readOnly, layerId);
}

// Takes the same settings by name from a variable set. Each is optional: a missing one, or an
// argument that is no variable set, leaves an empty prefix, index 0, an editable parameter and no
// layer.
void TspLayer::AddLayerParamEx(const Variant& params) {
  Ref<IVariables> vars =
      params.IsInterface() ? Supports<IVariables>(params.AsInterface()) : nullptr;
  std::string prefix;
  int firstIndex = 0;
  bool readOnly = false;
  Ref<IVariables> handlerParams;
  Variant layerId;
  if (vars) {
    if (vars->Exists("ParamPrefix")) prefix = PanelText(vars->GetValue("ParamPrefix"));
    if (vars->Exists("FirstIndex"))
      firstIndex = static_cast<int>(Text::StrToIntDef(PanelText(vars->GetValue("FirstIndex")), 0));
    if (vars->Exists("ReadOnly")) {
      // A flag or a number ("1"): a flag's text is "True", which is no number.
      const Variant given = vars->GetValue("ReadOnly");
      readOnly =
          given.IsBoolean() ? given.AsBoolean() : Text::StrToIntDef(PanelText(given), 0) != 0;
    }
    if (vars->Exists("HandlersParams")) {
      const Variant given = vars->GetValue("HandlersParams");
      if (given.IsInterface()) handlerParams = Supports<IVariables>(given.AsInterface());
    }
    if (vars->Exists("LayerID")) layerId = vars->GetValue("LayerID");
  }
  AddLayerParamCore(prefix, firstIndex, handlerParams, readOnly, layerId);
}

void TspLayer::AddLayerParamCore(const std::string& prefix, int firstIndex,
                                 const Ref<IVariables>& handlerParams, bool readOnly,
                                 const Variant& layerId) {
  // Handlers of the former layer parameter go first, even when the identifier then turns out to be
  // unknown. The connection scripts below can attach new ones.
  handlers_.clear();
  const bool given = !layerId.IsNull() && !layerId.IsEmpty() && PanelText(layerId) != "";
  Ref<ILayer> prototype;
  if (given) {
    // A prototype already known is preferred; only when there is none is GetPrototype asked.
    prototype = Manager().FindPrototype(layerId);
    if (!prototype) {
      try {
        prototype = Manager().GetPrototype(layerId);
      } catch (const std::exception&) {
        // An identifier without a layer adds nothing.
      }
    }
    // Leaves before Clear, so an unknown identifier does not remove the parameters already on the
    // panel.
    if (!prototype) return;
    Clear();
  }
  // Kept in a member because ClearParams deletes the parameter by this name.
  layerParamName_ = prefix.empty() ? "$Layer" : prefix + ".$Layer";
  Ref<IParam> param = Params().AddParam(firstIndex);
  layerParam_ = param;
  param->SetName(layerParamName_);
  param->SetCaption("Слой");
  param->SetEditKind(E::ekDropDown | E::ekEditButton);
  param->SetReadOnly(true);
  for (const std::string& line : layerHistory_) param->AddChoice(line);
  param->SetExtended("NameStyle", Variant("+fsBold"));
  param->SetExtended("Options", Variant("+poPickListNames"));
  Connect(param, Ref<IInterface>(static_cast<IDispatch*>(
                     MakeRef<TParamEvents>(Ref<TspLayer>(this), "", Uparamsinks::kLayer).get())));
  if (prototype) {
    // The number is -1 while the text changes and becomes the layer's ID afterwards, so whoever
    // reacts to the text does not see an old ID beside a new name.
    param->SetIntValue(-1);
    param->SetValueText(prototype->GetDescription()->Name());
    param->SetIntValue(prototype->GetDescription()->ID());
    // Takes away the list and the button, the two ways of changing a layer that cannot be typed
    // in.
    if (readOnly) param->SetEditKind(0);
  }
  handlerParams_ = handlerParams;
  // The connection scripts get this object and the handlers' parameters.
  if (Ref<IInterface> project = Project()) {
    Ref<IRegistry> registry = Supports<IRegistry>(project);
    Ref<IRegistryNode> node =
        registry ? registry->GetRootNode()->GetNode(Uprojectutils::GetSystemRootName() + "\\" +
                                                    Usplayer::kConnectFolder)
                 : nullptr;
    if (node && node->Exists())
      for (int i = 0; i < node->GetValueCount(); ++i) {
        Ref<IRegistryEntry> entry = node->GetValueByIndex(i);
        // The folder may hold other kinds of entries; only scripts are run.
        if (entry->GetKind() != rekScript) continue;
        Ref<IABLScriptExecutor> executor = Executor();
        // The executor is shared with RunHandlers and used for script after script, so what the
        // last run left is cleared first.
        executor->Reset();
        executor->Open(Uprojectutils::GetSystemRootName() + "\\" + Usplayer::kConnectFolder,
                       entry->GetName());
        executor->SetScriptName(entry->GetName());
        executor->SetArguments(Variant::ArrayOf(
            {Variant(Ref<IInterface>(static_cast<IDispatch*>(this))), Variant(handlerParams_)}));
        executor->Run(armNormal);
      }
  }
  // Comes after the connection scripts, since handlers they attach for this event must run now as
  // well.
  RunHandlers(txhAddParams);
}

Ref<IABLScriptExecutor> TspLayer::Executor() {
  // Asked for once and then kept until ReleaseAll.
  if (!executor_) executor_ = Supports<IABLScriptExecutor>(Project());
  if (!executor_)
    throw EBaseException("TspLayer", "spLayer: Не могу получить ABLScriptExecutor", "");
  return executor_;
}

// An event can have several handlers, run in the order they were connected. RunHandlers reads back
// the three names stored here.
void TspLayer::ConnectEventHandler(int event, const std::string& node, const std::string& name,
                                   const Variant& params) {
  Ref<IVariables> handler = CoVariables::Create();
  handler->SetValue("EventName", Variant(name));
  handler->SetValue("ScriptHandlerNode", Variant(node));
  handler->SetValue("Params", params);
  handlers_[event].push_back(handler);
}

void TspLayer::RunHandlers(int event) {
  auto it = handlers_.find(event);
  if (it == handlers_.end()) return;
  // Works on a copy, because a handler may call back and connect or clear handlers while the loop
  // runs.
  const std::vector<Ref<IVariables>> handlers = it->second;
  for (const Ref<IVariables>& handler : handlers) {
    Ref<IABLScriptExecutor> executor = Executor();
    executor->Reset();
    // Resets the executor after each handler, also when the script raises.
    struct TReset {
      Ref<IABLScriptExecutor> Executor;
      ~TReset() { Executor->Reset(); }
    } reset{executor};
    executor->SetScriptName(PanelText(handler->GetValue("EventName")));
    executor->SetScriptNode(handler->GetValue("ScriptHandlerNode"));
    Ref<IVariables> args = CoVariables::Create();
    const Variant params = handler->GetValue("Params");
    if (!params.IsNull() && !params.IsEmpty()) {
      // A variable set is merged, so the script sees its entries under their own names; any other
      // value arrives as "Params".
      Ref<IVariables> vars =
          params.IsInterface() ? Supports<IVariables>(params.AsInterface()) : nullptr;
      if (vars)
        args->AddAll(vars);
      else
        args->SetValue("Params", params);
    }
    // A negative number means no layer is chosen, and then no LayerID is added. LayerID and Sender
    // are written after the merge, so they replace entries of the same name.
    if (event == txhAddParams && layerParam_ && layerParam_->GetIntValue() >= 0)
      args->SetValue("LayerID", Variant(layerParam_->GetIntValue()));
    args->SetValue("Sender", Variant(Ref<IInterface>(static_cast<IDispatch*>(this))));
    executor->SetArguments(Variant::ArrayOf({Variant(args)}));
    executor->Run(armNormal);
  }
}

// Takes over a parameter made elsewhere: it is not added to the panel here, only recorded so that
// Clear deletes it with the others.
void TspLayer::AddChildParam(const Variant& param) {
  Ref<IParam> child = param.IsInterface() ? Supports<IParam>(param.AsInterface()) : nullptr;
  if (!child) throw EBaseException("TspLayer", "Ожидался параметр панели параметров", "");
  own_.push_back({child->GetName(), {}, child});
}

// Collects value and operator of each field under the parameter names. The operator is settled in
// steps, later ones overriding earlier: check state, blanks in a code, the restriction parameter,
// and last the comma list.
Ref<IVariables> TspLayer::GetCustomCondition(const std::string& prefix) {
  Ref<IVariables> result = CoVariables::Create();
  IParamsCollection& panel = Params();
  // A prefix without a layer answers the copied values only.
  if (Ref<ILayer> layer = LayerOfPrefix(prefix))
    for (const TFieldInfo& field : FieldsOf(layer)) {
      const std::string n = prefix + "." + field.Name;
      const std::string op = n + ".Ограничение";
      Ref<IParam> param = panel.FindParam(n);
      // A missing or hidden parameter is still entered, with Null as its value.
      Variant value =
          param && param->GetVisible() ? Variant(param->GetDisplayText()) : Variant::Null();
      result->SetValue(n, value);
      const std::string text = PanelText(value);
      // A text that is not empty proves the parameter exists, so it is used without another nil
      // test here and in the blank handling below.
      if (!text.empty() && param->GetChecked()) {
        if (param->GetValueKind() == E::vkSeveral) {
          result->SetValue(op, Variant("in"));
          std::vector<std::string> items = Text::CommaTextSplit(text);
          const std::string mask = param->GetEditMask();
          // Each item loses its mask by itself. Type 22 keeps it as a string, other types go
          // through the integer code; the results are joined again, as in "5,7".
          if (!mask.empty())
            for (std::string& item : items)
              item = field.Type == 22 ? Clsmasks::UnFormatClsStr(item, mask)
                                      : std::to_string(Clsmasks::UnFormatCLS(item, mask));
          std::string joined;
          for (const std::string& item : items) joined += (joined.empty() ? "" : ",") + item;
          result->SetValue(n, Variant(joined));
        } else {
          result->SetValue(op, Variant("="));
        }
      }
      // A "_" left in the text marks places not filled in, so the code becomes a pattern instead
      // of an exact value.
      if ((field.Type == 6 || field.Type == 22) && text.find('_') != std::string::npos) {
        result->SetValue(op, Variant("LIKE"));
        std::string like = Clsmasks::UnFormatClsStr(text, param->GetEditMask());
        // For type 6 leading blanks shrink to one "%": "__12" becomes "%12", and blanks alone
        // become "%". Otherwise leading zeros are cut: "0012__" becomes "12__".
        if (field.Type == 6 && !like.empty() && like[0] == '_')
          like = "%" + like.substr(like.find_first_not_of('_') == std::string::npos
                                       ? like.size()
                                       : like.find_first_not_of('_'));
        else if (!like.empty() && like[0] == '0')
          like = like.substr(std::min(like.size(), like.find_first_not_of('0')));
        result->SetValue(n, Variant(like));
      }
      // The operator the user picked replaces the one derived above; a Null result leaves that in
      // place.
      if (Ref<IParam> restriction = panel.FindParam(op); restriction && restriction->GetVisible()) {
        Variant shown = restriction->GetResult();
        if (!shown.IsNull()) result->SetValue(op, shown);
      }
      // A list typed into an integer field, such as "5,7", turns a missing or "=" operator into
      // "in". An operator such as ">" is kept.
      if (param && PanelText(param->GetExtended("ValueType")) == "1") {
        const std::string current = PanelText(result->GetValue(op));
        if ((current.empty() || current == "=") && text.find(',') != std::string::npos)
          result->SetValue(op, Variant("in"));
      }
    }
  for (const char* name : {"ТипДатыУнивер", "НачальнаяДата", "КонечнаяДата"})
    result->SetValue(name, panel.GetParamValue(name));
  // These two are entered only if the panel has them, while the date parameters above are always
  // entered.
  for (const char* name : {"СлоиВерсия", "$Version.ВерсияДанных"})
    if (panel.HasParam(name)) result->SetValue(name, panel.GetParamValue(name));
  return result;
}

namespace Usplayer {
void RegisterSpLayerClass() {
  Ucomobj::RegisterClassFactory(MakeRef<TComObjectFactory>(
      Ulayerstlb::CLSID_spLayer, Ulayerstlb::LayersTypeLibrary()->ProgID("spLayer"), "",
      TComObjectFactory::TCreator(
          [] { return Ref<IInterface>(static_cast<IDispatch*>(MakeRef<TspLayer>().get())); })));
}
}  // namespace Usplayer
