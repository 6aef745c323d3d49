/*
 * Carries a choice of layer through to a panel's model. Controllers that settle the choice write
 * the layer's identifier into the parameter's tag and its name into the value, and the interactive
 * ones also set a flag in its cache. Builders then read that tag to open the layer, walk its
 * fields and add one parameter per suitable template, or refresh the version parameters; two of
 * them do nothing unless the flag is on, so the choice has to come first. The classifier
 * controller later runs on such a built parameter, with the layer and field names that the builder
 * wrote into its connection.
 */
#include "params/ParamsPanelLayerParams.h"

#include <algorithm>
#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectPath.h"
#include "handbooks/HandbookLinkedKinds.h"
#include "layer-model/CommonUtils.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/LinkedFieldInfo.h"
#include "layer-model/ProjectUtils.h"
#include "layer-model/RecordAdapter.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/versions/VersionDefs.h"
#include "layer-runtime/versions/VersionsHelper.h"
#include "params/ParamsPanelDefs.h"
#include "params/ParamsPanelModel.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/ControllerConnection.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/ModalFormX.h"
#include "platform/host/Variables.h"

namespace L = Uparamspanellayers;

namespace {

constexpr const char* kNoManager = "не могу получить менеждер слоев";

// A missing entry gives null instead of an error, so each caller decides whether that means stop
// quietly or fail.
Ref<IParamBase> LayerParamAt(const Ref<IParamValues>& params, const char* name) {
  return params->Exists(name) ? params->Get_AsItf<IParamBase>(name) : nullptr;
}

//! The host object must offer the layers-manager facade.
void RequireLayersMan(const std::string& sender, const char* method) {
  // Only the host is checked here; callers then take the manager from GetLayersManager. The method
  // name goes into the exception so that the failing controller can be told apart.
  if (!Supports<ILayersMan>(Uprojectutils::GetHostApplication()))
    throw EIllegalArgumentException(sender, kNoManager, method);
}

// Turns the field's mask into the form the parameters use: "00.AA" becomes "99.aa". Other
// characters stay, and the dots matter later because they decide the edit buttons of a classifier.
std::string MaskOfField(const std::string& mask) {
  std::string result = mask;
  std::replace(result.begin(), result.end(), '0', '9');
  std::replace(result.begin(), result.end(), 'A', 'a');
  return result;
}

//! The texts of a list of text values.
std::vector<std::string> ListTexts(const Ref<IList>& list) {
  // The result is a separate copy, so a caller may clear and refill the source list while still
  // holding the texts. A null list gives no texts, and items that are not strings are skipped.
  std::vector<std::string> texts;
  for (int i = 0; list && i < list->Size(); ++i)
    if (Ref<IStringValue> text = Supports<IStringValue>(list->Get(i)))
      texts.push_back(text->GetValue());
  return texts;
}

// Replaces the whole content in place, so whoever holds the same list object sees the new texts.
// The list must not be null.
void FillTexts(const Ref<IList>& list, const std::vector<std::string>& texts) {
  list->Clear();
  for (const std::string& text : texts) list->Add(Ref<IInterface>(MakeRef<TStringValue>(text)));
}

//! The template assembly's model for one build; ended whatever happens.
struct TTemplates {
  Ref<IParamsConstraint> Model = Uparamspanelmodel::ModelOf(Uparamspaneldefs::kTemplatesAssembly);
  ~TTemplates() {
    // Ends the template model's own parameters. The definitions handed out by Defs are held by
    // reference and are not finalized here, so overlays built on them stay usable by the
    // parameters that were added.
    if (Ref<IObject> object = Supports<IObject>(Model)) object->Finalize();
  }
  // Collects the definitions afresh on each call and keeps the assembly's order, which becomes the
  // order of parameters when one field matches several templates. Without a model the result is
  // empty.
  std::vector<Ref<IParamBaseDef>> Defs() const {
    std::vector<Ref<IParamBaseDef>> defs;
    Ref<IList> list = Model ? Model->GetParamDefs() : nullptr;
    for (int i = 0; list && i < list->Size(); ++i)
      if (Ref<IParamBaseDef> def = Supports<IParamBaseDef>(list->Get(i))) defs.push_back(def);
    return defs;
  }
};

//! How a field type becomes parameters: the template value types, the kind's own writes, whether
//! the counter leaves room for a condition-type row, the message of a failed addition.
struct TLayerFieldKind {
  // Value types of the template definitions that serve this kind; each matching template yields
  // its own parameter. The order of the fields in this struct matters, because LayerFieldKindOf
  // fills them by position.
  std::vector<int> Templates;
  // The converted field mask is written over the template's mask; otherwise the template keeps its
  // own.
  bool Mask = false;
  // The number of the field's enumeration is written as the parameter's value list.
  bool EnumList = false;
  // Asks for edit buttons chosen by the mask and for handler connections that know the layer and
  // the field.
  bool Classifier = false;
  // When true, the next parameter's position skips one number.
  bool RoomForCondition = false;
  std::string Message;
};

// Returns false for a field type that has no case here and leaves the kind untouched; the caller
// then skips the field without an error.
bool LayerFieldKindOf(int fieldType, TLayerFieldKind& kind) {
  switch (fieldType) {
    case 1:
    case 10:
      kind = {{1, 9}, false, false, false, true, "не могу добавить параметр целое"};
      return true;
    case 2:
    case 4:
      kind = {{2}, false, false, false, true, "не могу добавить параметр дробное или суммы"};
      return true;
    case 3:
      kind = {{3}, false, false, false, true, "не могу добавить параметр строка"};
      return true;
    case 5:
      kind = {{5}, false, false, false, false, "не могу добавить параметр дата"};
      return true;
    case 6:
    case 9:
    case 22:
      // The three types share templates 6 and 22 and differ in the message and in the value type
      // written later. Field type 9 keeps whatever value type the matched template has.
      kind = {{6, 22},
              true,
              false,
              true,
              false,
              std::string("не могу добавить параметр ") + (fieldType == 6 ? "классификатор"
                                                           : fieldType == 9
                                                               ? "ссылка"
                                                               : "строковый классификатор")};
      return true;
    case 7:
      kind = {{14}, true, false, false, false, "не могу добавить параметр флаг"};
      return true;
    case 8:
      kind = {{8}, true, true, false, false, "не могу добавить параметр перечисление"};
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace Uparamspanellayers {

// Reads through the parameter's "Кэш" property. An entry that was never set, or that holds
// something other than a boolean, counts as false, so a fresh parameter grows no field parameters.
bool AddByLayer(const Ref<IParamBase>& param) {
  const Variant value = Uobjectpath::GetValueByPath(Variant(Ref<IInterface>(param)),
                                                    std::string("Кэш[") + kAddByLayer + "]");
  return value.IsBoolean() && value.AsBoolean();
}

void SetAddByLayer(const Ref<IParamBase>& param, bool on) {
  Uobjectpath::SetValueByPath(Variant(Ref<IInterface>(param)),
                              std::string("Кэш[") + kAddByLayer + "]", Variant(on));
}

}  // namespace Uparamspanellayers

// Settles the layer by a modal choice. If the dialog is declined or leaves no current record, the
// old name, tag and children stay and only the flag goes off, which stops the controllers that
// test it from rebuilding for an unchanged layer.
void TEditButtonClickLayerController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель"});
  Ref<IParamBase> param = LayerParamAt(params, "Модель");
  Ref<IModalFormX> forms = Supports<IModalFormX>(Uprojectutils::GetHostApplication());
  if (!forms) throw EBaseException("Не удается получить интерфейс модальной формы IModalFormX");
  if (!param) return;
  if (Umodalformx::ShowLayerHandbook(*forms, "Справочник слоев")) {
    Ref<TStaticSet> data = Umodalformx::ComponentData(*forms, "ssDetail");
    if (data && data->Active() && !data->IsEmpty() && data->RecNo() > 0) {
      // SetValue fires handlers, so the tag is -1 while they run: otherwise they could pair the
      // new name with the previous layer's identifier. The real identifier is set right after.
      param->SetTag(-1);
      param->SetValue(Variant(data->FieldByName("NAME")->AsString()));
      param->SetTag(data->FieldByName("ID")->AsInteger());
      // The previous layer's field parameters leave the model.
      param->RemoveChildren();
      L::SetAddByLayer(param, true);
      return;
    }
  }
  L::SetAddByLayer(param, false);
}

// Turns a typed or picked name into an identifier through the parameter's choices, which
// TAddLayersHistoryController stores as "name=identifier". With the line "Clients=12", the text
// "Clients" sets the tag to 12. If several lines carry the name, the last one decides.
void TSetValueLayersController::SetValue(const Ref<IParamBase>& param, const std::string& text) {
  if (Text::SameText(text, "Очистить")) {
    param->SetTag(-1);
  } else {
    for (const std::string& line : ListTexts(param->GetChoices()))
      if (Text::SameText(Ucommonutils::ExtractNamePart(line), text)) {
        // An identifier that is not a number becomes -1, the same mark as for no layer.
        param->SetTag(static_cast<int>(
            Text::StrToIntDef(Text::Trim(Ucommonutils::ExtractValuePart(line, false)), -1)));
      }
  }
  // The tag is already settled here, so handlers fired by the removals and by SetValue see the new
  // identifier. The old field parameters leave before the new name is announced.
  param->RemoveChildren();
  param->SetValue(Variant(text));
  L::SetAddByLayer(param, true);
}

// Appends the current choice to the history kept in two places, the row's pick list and the
// parameter's choices. Both are rewritten from the same lines, so they agree afterwards, and
// TSetValueLayersController can find the identifier again. A parameter with an empty value adds
// nothing.
void TAddLayersHistoryController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление", "Модель"});
  Ref<IParamsPropertyItf> row = params->Get_AsItf<IParamsPropertyItf>("Представление");
  Ref<IParamBase> param = LayerParamAt(params, "Модель");
  if (!row || !param) return;
  const std::string value = VarToStr(param->GetValue());
  if (value.empty()) return;
  std::vector<std::string> lines = ListTexts(row->GetPickList());
  const std::string line = value + "=" + std::to_string(param->GetTag());
  if (lines.empty()) {
    lines.push_back(line);
  } else {
    bool named = false;
    // Only the name part is compared. A layer already listed keeps its old line and place, even if
    // its tag now differs.
    for (const std::string& existing : lines)
      named = named || Text::SameText(Ucommonutils::ExtractNamePart(existing), value);
    // The first line keeps its place and the newest choice goes right after it: "A=1", "B=2" with
    // a new "C=3" becomes "A=1", "C=3", "B=2". The branch above guarantees at least one line,
    // which begin() + 1 needs.
    if (!named) lines.insert(lines.begin() + 1, line);
  }
  row->Quietly([&] { FillTexts(row->GetPickList(), lines); });
  FillTexts(param->GetChoices(), lines);
}

// Adds parameters from the templates as stored and then writes the field's name, caption, position
// and level onto each new parameter. The model's added event has therefore already fired with the
// template's name when these values arrive. The cache flag is not consulted here.
void TAddLayerParamsToModel::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель", "Представление"});
  RequireLayersMan(ClassName(), "TAddLayerParamsToModel.Perform");
  Ref<IParamBase> layerParam = LayerParamAt(params, "Модель");
  Ref<IParamsConstraint> model = layerParam ? layerParam->GetOwner() : nullptr;
  if (!model) return;
  Ref<IParamsPropertyItf> row = params->Get_AsItf<IParamsPropertyItf>("Представление");
  Ref<IConnectionPoints> view =
      row ? Supports<IConnectionPoints>(row->GetInspectorView()) : nullptr;
  Ref<ILayer> layer = GetLayersManager()->CreateLayer(Variant(layerParam->GetTag()));
  int counter = layerParam->GetPosition();
  TTemplates templates;
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  for (fields->First(); !fields->Eof(); fields->Next()) {
    if (fields->FieldRole() != 1 || fields->Hidden()) continue;
    // Counted before the type test, so fields of other types still use up a position. With the
    // layer parameter at 2, a visible text field followed by an integer one puts the integer
    // parameter at 4.
    ++counter;
    if (fields->FieldType() != 1 && fields->FieldType() != 10) continue;
    for (const Ref<IParamBaseDef>& def : templates.Defs()) {
      if (def->GetValueType() != 1 && def->GetValueType() != 3) continue;
      Ref<IParamBase> param = model->AddParamFromDef(def);
      if (!param) continue;
      param->SetName("$Layer." + fields->FieldName());
      param->SetCaption(fields->DisplayLabel());
      param->SetPosition(counter);
      param->SetLevel(layerParam->GetLevel() + 1);
      // Fired only after the name, caption, position and level are set, so the view's handler can
      // build its row from a complete parameter. Parameters of value type 3 are added to the model
      // without this event.
      if (param->GetValueType() == 1 && view)
        view->FireEvent("ДобавлениеПараметраЦелое",
                        TParamValues::Create({{"МодельПараметра", Variant(Ref<IInterface>(param))},
                                              {"Представление", Variant(Ref<IInterface>(view))}}));
    }
  }
  layer->Finalize();
}

// Builds the parameters for every supported field type. Unlike TAddLayerParamsToModel, it writes
// all field data into an overlay before AddParamFromDef, so handlers of the added event already
// see the final name and position. It stops quietly when the flag is off or the value is empty.
void TAddLayerParamsToModelEx::Perform(const Ref<IParamValues>& params) {
  Ref<IParamBase> layerParam = LayerParamAt(params, "ПараметрСлой");
  RequireLayersMan(ClassName(), "TAddLayerParamsToModel.Perform");
  if (!layerParam || !L::AddByLayer(layerParam)) return;
  const Variant chosen = layerParam->GetValue();
  if (chosen.IsClear() || VarToStr(chosen).empty()) return;
  Ref<IParamsConstraint> model = layerParam->GetOwner();
  if (!model) return;
  Ref<ILayer> layer = GetLayersManager()->CreateLayer(Variant(layerParam->GetTag()));
  // Finalizes the layer on every way out, including the early return and an exception from a
  // field. Being declared before the templates, it runs after they have been ended.
  struct TEnd {
    Ref<ILayer> Layer;
    ~TEnd() {
      if (Layer) Layer->Finalize();
    }
  } end{layer};
  int counter = layerParam->GetPosition();
  // Ended at the end, also when a field fails.
  TTemplates templates;
  if (!templates.Model) return;
  // Taken once for all fields; only the overlays differ from field to field.
  const std::vector<Ref<IParamBaseDef>> defs = templates.Defs();
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const std::string fieldName = fields->FieldName();
    try {
      const std::string mask = MaskOfField(fields->Mask());
      TLayerFieldKind kind;
      // Only visible fields with role 1 and a known type become parameters. The kind is filled by
      // the last test, so it must not be read before this line.
      if (fields->FieldRole() != 1 || fields->Hidden() ||
          !LayerFieldKindOf(fields->FieldType(), kind))
        continue;
      for (const Ref<IParamBaseDef>& def : defs) {
        if (std::find(kind.Templates.begin(), kind.Templates.end(), def->GetValueType()) ==
            kind.Templates.end())
          continue;
        // Written over the template in memory: the cached template rows stay as stored.
        auto overlay = MakeRef<TParamBaseDefOverlay>(def);
        overlay->SetName("$Layer." + fieldName);
        overlay->SetCaption(fields->DisplayLabel());
        // Positions follow on from the layer parameter. With the layer at 4, an integer field gets
        // 5 and the counter becomes 6, so the next parameter gets 7; after a date at 5 the next
        // one gets 6.
        overlay->SetPosition(++counter);
        overlay->SetLevel(layerParam->GetLevel() + 1);
        if (kind.Mask) overlay->SetMask(mask);
        if (kind.EnumList) overlay->SetValueList(std::to_string(fields->EnumRef()));
        if (kind.Classifier) {
          // A mask with a dot, such as "99.99", gets the check button beside the ellipsis, while a
          // mask without one gets the ellipsis alone.
          if (Ref<IParamBaseStyleDef> style = overlay->Get_fParamStyle())
            style->SetEditStyleText(mask.find('.') != std::string::npos ? "ebsEllipsis,ebsCheck"
                                                                        : "ebsEllipsis");
          if (fields->FieldType() == 22) overlay->SetValueType(22);
          if (fields->FieldType() == 6) overlay->SetValueType(6);
          // The classifier choice learns the layer and the field through copies of the
          // template's connections: the cached template rows stay as stored.
          auto copies = MakeRef<TArrayList>();
          Ref<IList> connections = def->GetHandlerConnections();
          for (int i = 0; connections && i < connections->Size(); ++i) {
            Ref<IControllerConnectionDef> connection =
                Supports<IControllerConnectionDef>(connections->Get(i));
            if (!connection) continue;
            Ref<TControllerConnectionDefImpl> copy =
                TControllerConnectionDefImpl::CopyOf(connection);
            // Only connections to the classifier choice are changed; the others are copied as they
            // stand. The two strings written below arrive there as its required "ИмяСлоя" and
            // "ИмяПоля", so the layer goes in by alias rather than by identifier.
            if (Text::SameText(copy->Get_ControllerName(),
                               TEditButtonClickCLSController::RegisteredName)) {
              Ref<IList> mappings = copy->Get_ParamsMapping();
              for (int j = 0; j < mappings->Size(); ++j) {
                Ref<ICallerParamMappingDef> mapping =
                    Supports<ICallerParamMappingDef>(mappings->Get(j));
                if (!mapping) continue;
                if (Text::SameText(mapping->Get_ParamName(), "ИмяСлоя"))
                  mapping->Set_SourceString(layer->GetDescription()->Alias());
                else if (Text::SameText(mapping->Get_ParamName(), "ИмяПоля"))
                  mapping->Set_SourceString(fieldName);
              }
            }
            copies->Add(Ref<IInterface>(Ref<IControllerConnectionDef>(copy)));
          }
          overlay->SetHandlerConnections(copies);
        }
        Ref<IParamBase> param = model->AddParamFromDef(Ref<IParamBaseDef>(overlay));
        if (!param)
          throw EIllegalArgumentException(ClassName(), kind.Message, "TAddLayAddLayerParams");
        // Remembered under its name, so that RemoveChildren can take it out of the model when
        // another layer is chosen.
        layerParam->GetChildren()->Put(param->GetName(), Ref<IInterface>(param));
        // Read back from the parameter instead of trusting the counter, since handlers of the
        // added event may have moved it.
        counter = param->GetPosition() + (kind.RoomForCondition ? 1 : 0);
      }
    } catch (const std::exception& e) {
      // Puts the field's name before the cause, because the message alone would not tell which
      // field failed. Parameters of the fields before it stay in the model.
      throw EBaseException("Параметры ограничений, добавление поля " + fieldName + " " + e.what());
    }
  }
}

// Fills and switches the version parameters from the layer's prototype, so no layer has to be
// created or finalized. A tag of -1, or a layer that cannot be found, leaves "uses" false and
// thereby disables both parameters.
void TInitVersionParamController::Perform(const Ref<IParamValues>& params) {
  Ref<IParamBase> layerParam = LayerParamAt(params, "ПараметрСлой");
  if (!layerParam || !L::AddByLayer(layerParam)) return;
  RequireLayersMan(ClassName(), "TInitVersionParamController.Perform");
  Ref<IParamsConstraint> model = layerParam->GetOwner();
  if (!model) return;
  const int tag = layerParam->GetTag();
  bool uses = false;
  std::string list;
  if (tag != -1) {
    Ref<ILayer> prototype = GetLayersManager()->GetPrototype(Variant(tag));
    Ref<ILayerDescription> description = prototype ? prototype->GetDescription() : nullptr;
    if (description) {
      uses = description->UseVersions();
      // A layer without versions has none to offer: the versions service is not asked (a system
      // without version metadata could not answer).
      Ref<IList> versions;
      if (uses) TVersionsHelper().GetLayerVersions(description->Alias(), versions);
      for (int i = 0; versions && i < versions->Size(); ++i) {
        Ref<IVersionDef> version = Supports<IVersionDef>(versions->Get(i));
        if (!version) continue;
        const std::string id = std::to_string(version->Get_Number());
        // Each entry is quoted "caption=number", and the current version is offered twice. A
        // current version 3 named "Main" gives "Текущая версия=3" and then "Main - 3=3", separated
        // by a comma.
        if (version->Get_IsCurrent()) list += "\"Текущая версия=" + id + "\",";
        list += "\"" + version->Get_Name() + " - " + id + "=" + id + "\",";
      }
      // Every entry ends with a comma, so the last one is cut off. An empty list must be skipped,
      // since pop_back on an empty string is undefined.
      if (!list.empty()) list.pop_back();
    }
  }
  Ref<IList> all = model->GetParams();
  for (int i = 0; i < all->Size(); ++i) {
    Ref<IParamBase> param = Supports<IParamBase>(all->Get(i));
    if (!param) continue;
    const std::string name = param->GetName();
    // The list and the value are replaced only when a layer is set; a version picked for the
    // previous layer is thereby reset to the current one. Without a layer both stay and only the
    // enabled state changes.
    if (Text::SameText(name, L::kVersionParam) && tag != -1) {
      param->SetValueList(list);
      param->SetEnabled(uses);
      param->SetValue(Variant("Текущая версия"));
    }
    if (Text::SameText(name, L::kVersionParam) || Text::SameText(name, L::kUnrestrictedParam))
      param->SetEnabled(uses);
  }
}

void TInitLayerParamByLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ПараметрСлой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  Ref<IParamBase> param = LayerParamAt(params, "ПараметрСлой");
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  if (!param || !description) return;
  // The tag goes first, so handlers fired by SetValue find the identifier that belongs to the new
  // name. Neither the children nor the cache flag is touched here.
  param->SetTag(description->ID());
  param->SetValue(Variant(description->Name()));
}

// Lets the user pick codes for one field and stores them in the parameter with a fitting condition
// type. The layer is opened by the name in "ИмяСлоя" only for this choice. A choice that yields no
// codes leaves the parameter's value and condition as they were.
void TEditButtonClickCLSController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель", "ИмяСлоя", "ИмяПоля"});
  RequireLayersMan(ClassName(), "TEditButtonClickCLSController.Perform");
  Ref<IParamBase> param = LayerParamAt(params, "Модель");
  const std::string fieldName = params->Get_AsString("ИмяПоля");
  if (!param) return;
  Ref<ILayer> layer = GetLayersManager()->CreateLayer(Variant(params->Get_AsString("ИмяСлоя")));
  struct TEnd {
    Ref<ILayer> Layer;
    // Runs when the controller is left by any path, after the scratch record below has been
    // cancelled, because that record lives in an inner scope and belongs to this layer's data.
    ~TEnd() { Layer->Finalize(); }
  } end{layer};
  if (Ref<IConnectionPoints> events = Supports<IConnectionPoints>(layer))
    events->DisableEvents("ФильтрацияСправочника");
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  Ref<ILayerCustomizer> customizer = layer->GetCustomizer();
  if (!customizer) return;
  // A field linked to another takes the linked field info of its master field; the fields linked
  // to the same master are its siblings.
  std::string infoField = fieldName;
  std::string linkedName;
  int siblings = 0;
  // Find also places the cursor on the field. The master's identifier and the linked name must be
  // read now, since the loop below moves the cursor away.
  if (fields->Find(fieldName) && !fields->LinkedField().IsClear()) {
    const int64_t master = fields->LinkedField().AsInteger();
    linkedName = fields->LinkedName();
    int found = 0;
    for (fields->First(); !fields->Eof(); fields->Next()) {
      if (fields->ID() == master) {
        ++found;
        infoField = fields->FieldName();
      }
      const Variant linked = fields->LinkedField();
      // The chosen field counts itself, so 1 means that no other field shares its master, and 0
      // that it is not linked to another field at all.
      if (!linked.IsClear() && linked.AsInteger() == master) ++siblings;
    }
    // Exactly one field must carry the master's identifier; otherwise the link info would be
    // looked up under a wrong or ambiguous name.
    if (found != 1) throw EBaseException("Нарушение ссылочной целосности.");
  }
  Ref<IObject> info = customizer->GetLinkedFieldInfo(infoField);
  std::vector<std::string> codes;
  if (auto* cls = dynamic_cast<TClsLinkedFieldInfo*>(info.get())) {
    // A classifier field offers its codes in the classifier's choice.
    std::string chosen;
    if (!cls->Collection() ||
        !cls->Collection()->ChooseClassifierCodes(cls->GetClassifierName(), 0, "", "", chosen))
      return;
    // Each code passes through an integer, so "007" is kept as "7".
    for (const std::string& code : Text::CommaTextSplit(chosen))
      codes.push_back(std::to_string(Text::StrToInt(code)));
  } else if (Ref<ILayerDataLinkedInfo> link = Supports<ILayerDataLinkedInfo>(info)) {
    // A reference book's link: its records chosen in the book (several unless more than one
    // field is linked to the reference), each giving the code the field takes from the book.
    auto* run = dynamic_cast<TLayer*>(layer.get());
    if (!run) throw EInvalidCast();
    run->OpenEmpty();
    // A scratch record the choice writes into, dropped afterwards.
    TStaticSet& data = *layer->GetData();
    data.Append();
    struct TScratch {
      TStaticSet& Data;
      ~TScratch() {
        // Cancels only while the record is still being inserted or edited; if the choice has
        // already brought the set back to browsing, there is nothing to drop.
        if (Data.State() != dsBrowse) Data.Cancel();
      }
    } scratch{data};
    Ref<IList> selected;
    // With fields A and B linked to one master, siblings is 2 and the choice is single, as one
    // record must serve both. With A alone, or with no master, several records may be chosen.
    link->ShowHandbookForMultiselect(data, "", selected, nullptr, siblings <= 1);
    auto* linkInfo = dynamic_cast<TLinkedFieldInfo*>(info.get());
    TFieldLinkInfo* own = linkInfo ? linkInfo->FindLinkByField(fieldName) : nullptr;
    // A linked field takes its linked name as the column to read; an unlinked one takes the
    // parameter name of its own link. If neither is known the column is empty and no record gives
    // a code.
    const std::string column = siblings > 0 ? linkedName : own ? own->ParamName : std::string();
    for (int i = 0; selected && i < selected->Size(); ++i) {
      Ref<IEntity> record = Supports<IEntity>(selected->Get(i));
      Variant value;
      if (!record || column.empty() || !record->HasField(column)) continue;
      record->GetFieldValue(column, value);
      if (!value.IsClear() && !VarToStr(value).empty()) codes.push_back(VarToStr(value));
    }
  }
  if (codes.empty()) return;
  // The model keeps the codes unformatted, as the row's typed codes are kept; the row shows them
  // through the mask.
  param->SetValue(Variant(codes.size() == 1 ? codes.front() : Text::CommaTextJoin(codes)));
  // One code such as 5 is stored alone with "between"; codes 5 and 7 are stored as one comma text
  // with "in". The value is set before the condition type, so handlers of the latter can read the
  // new codes.
  param->SetConditionType(codes.size() > 1 ? "in" : "between");
}

// Swaps the model of an open interface for the chosen layer. Without "$Layer" among the variables
// it returns and the old model stays; an absent "Интерфейс" or "Связь" only skips its own step.
void TReplaceModelInterfaceController::Perform(const Ref<IParamValues>& params) {
  auto given = [&](const char* name) {
    return params->Exists(name) ? params->Get_AsItf(name) : Ref<IInterface>();
  };
  Ref<IVariables> vars = Supports<IVariables>(given("Параметры"));
  if (!vars || !vars->Exists("$Layer")) return;
  // The layers manager as the registry holds it under its class name.
  Ref<TLayersManagerHandle> handle(dynamic_cast<TLayersManagerHandle*>(
      Uglobalvars::ObjectFactory()->GetSingleton("TLayersManager").get()));
  TLayersManager* manager = handle ? handle->Manager() : nullptr;
  if (!manager) throw EIllegalArgumentException(ClassName(), kNoManager, ClassName());
  // The layer of the chosen identifier names the alias the registry makes the model by.
  Ref<ILayer> chosen = manager->CreateLayer(vars->GetValue("$Layer"));
  // This first layer serves only to translate the identifier into an alias. The alias is copied
  // out before Finalize, and the layer that stays is a second one made by the registry.
  const std::string alias = chosen->GetDescription()->Alias();
  chosen->Finalize();
  Ref<ILayer> layer;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILayer>(alias, layer) || !layer)
    throw EClassNotSupported(alias);
  if (Ref<IInterface> target = given("Интерфейс"))
    Uobjectpath::SetValueByPath(Variant(target), "Модель", Variant(Ref<IInterface>(layer)));
  if (Ref<IObjectsBind> bind = Supports<IObjectsBind>(given("Связь"))) {
    // The old connections are cut before the objects change and made again only after all three
    // are set, so the bind does not connect to a mix of old and new objects. One layer serves as
    // both the model and the final records.
    bind->Disconnect();
    bind->Set_Obj("Представление", Supports<IObject>(given("Представление")));
    bind->Set_Obj("Модель", Supports<IObject>(layer));
    bind->Set_Obj("ИтоговыеЗаписи", Supports<IObject>(layer));
    bind->Connect();
  }
}

namespace Uparamspanellayers {

namespace {
const std::vector<Ucontrollerfactory::TControllerRow>& Rows() {
  using Ucontrollerfactory::Row;
  // Built once on first use and shared by registration and by the list of names, so the two cannot
  // drift apart. A new controller has to be added here to be registered.
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Row<TEditButtonClickLayerController>(),  Row<TSetValueLayersController>(),
      Row<TAddLayersHistoryController>(),      Row<TAddLayerParamsToModel>(),
      Row<TAddLayerParamsToModelEx>(),         Row<TInitVersionParamController>(),
      Row<TInitLayerParamByLayer>(),           Row<TEditButtonClickCLSController>(),
      Row<TReplaceModelInterfaceController>(),
  };
  return rows;
}
}  // namespace

void RegisterParamsPanelLayerParams() {
  Ucontrollerfactory::RegisterRows(Rows());
}

TRegisteredNames ParamsPanelLayerParamsNames() {
  return Ucontrollerfactory::NamesOf(Rows());
}

}  // namespace Uparamspanellayers
