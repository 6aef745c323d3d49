#include "layer-runtime/solver/LayerCalcControllers.h"

#include <algorithm>
#include <functional>

#include "controllers/ControllerFactory.h"
#include "layer-model/DescriptionSeams.h"
#include "layer-model/KeptFieldsReadings.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/LayerUtils.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/LinkedFieldKinds.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/conditions/LayerRightsService.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/PrototypeConnector.h"
#include "layer-runtime/manager/RegistrationList.h"
#include "layer-runtime/solver/LayerSolveContext.h"
#include "layer-runtime/solver/LayerSolver.h"
#include "layer-runtime/versions/VersionControllers.h"
#include "layer-runtime/versions/VersionSelection.h"
#include "platform/core/Collections.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ConditionController.h"
#include "platform/events/ControllerConnection.h"
#include "platform/events/ControllerNames.h"
#include "platform/events/DocCondition.h"
#include "platform/events/Logging.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/ModalHost.h"

namespace {

Ref<ILayer> LayerParam(const Ref<IParamValues>& params, const char* name) {
  return params && params->Exists(name) ? params->Get_AsItf<ILayer>(name) : nullptr;
}

Ref<ILayer> RequiredLayer(const std::string& controller, const Ref<IParamValues>& params,
                          const char* name) {
  Ucontrollersitf::CheckRequiredParams(controller, params, {name});
  Ref<ILayer> layer = LayerParam(params, name);
  if (!layer) throw EInvalidCast();
  return layer;
}

//! A Boolean parameter: a constant's text "1"/"true" or a value read as Boolean.
bool BoolParam(const Ref<IParamValues>& params, const char* name) {
  if (!params || !params->Exists(name)) return false;
  const Variant v = params->Get_Value(name);
  if (v.IsClear()) return false;
  if (v.IsString()) {
    const std::string text = Text::Trim(v.AsString());
    return text == "1" || Text::SameText(text, "true") || Text::SameText(text, "да");
  }
  return Ulayerutils::VariantToBool(v);
}

Ref<IInterfaceMap> MapParam(const Ref<IParamValues>& params, const char* name) {
  return params && params->Exists(name) ? params->Get_AsItf<IInterfaceMap>(name) : nullptr;
}

TLayersManager& ManagerOf(const Ref<ILayer>& layer) {
  TLayersManager* manager = layer->GetLayersManager();
  if (!manager) throw EBaseException("Менеджер слоев не доступен");
  return *manager;
}

//! A step of the pipeline with the mappings (parameter, source, source text, direction).
void AddStep(const Ref<IList>& steps, const std::string& controller, int priority,
             const std::vector<std::tuple<std::string, std::string, std::string, int>>& mappings) {
  auto step = MakeRef<TPipelineControllerDefImpl>(controller, "", priority);
  for (const auto& [param, source, text, direction] : mappings)
    step->Get_ParamsPassing()->Add(Ref<IInterface>(Ref<ICallerParamMappingDef>(
        MakeRef<TCallerParamMappingDefImpl>(param, source, text, direction))));
  steps->Add(Ref<IInterface>(Ref<IPipelineControllerDef>(step)));
}

using TMappings = std::vector<std::tuple<std::string, std::string, std::string, int>>;

TMappings MappingsL() {
  return {{"Layer", "Параметры", "Layer", 0}};
}
TMappings MappingsC() {
  return {{"Layer", "Параметры", "Layer", 0},
          {"ConsistAnalizeMode", "Параметры", "ConsistAnalizeMode", 0},
          {"ControlSource", "Параметры", "ControlSource", 0},
          {"SourceLayers", "Параметры", "SourceLayers", 0},
          {"ControlSourceUsed", "Параметры", "ControlSourceUsed", 1}};
}
TMappings MappingsS(const std::string& moment) {
  return {{"Layer", "Параметры", "Layer", 0},
          {"ControlSource", "Параметры", "ControlSource", 0},
          {"SourceLayers", "Параметры", "SourceLayers", 0},
          {"ScriptExecMoment", "Константа", moment, 0}};
}

bool IsCalcData(const Ref<ILayerDescription>& description) {
  return description && Text::SameText(description->TableName(), "CalcData");
}

}  // namespace

// ---- Data-forming steps -------------------------------------------------------------------------

void TLayerCalculateController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = RequiredLayer(ClassName(), params, "Layer");
  if (Ref<ILayerSolveContext> old = layer->GetSolveContext()) old->Clear();
  Ref<ILayerSolveContext> context(MakeRef<TLayerSolveContext>());
  layer->SetSolveContext(context);
  context->SetControlMode(BoolParam(params, "ConsistAnalizeMode"));
  if (Uprojectutils::GetSystemType() == Uprojectutils::stWorkplaceServer) {
    Ref<TStaticSet> data = layer->GetData();
    if (!data)
      throw EBaseException("TLayerCalculateController.Perform: в Layer.Data требуется TStaticSet");
    auto* customizer = dynamic_cast<TLayerCustomizer*>(layer->GetCustomizer().get());
    if (!customizer) return;
    customizer->CreateCalcFields();
    for (TRecordBuffer record : data->Relation().Records())
      for (const auto& [name, field] : customizer->CalcFields())
        if (auto* expression = dynamic_cast<TExpressionListLinkedInfo*>(field.get()))
          expression->CalcRecord(data.get(), record);
    return;
  }
  bool used = false;
  ManagerOf(layer).GetSolver().CalculateLayer(layer, LayerParam(params, "ControlSource"),
                                              MapParam(params, "SourceLayers"), used);
  params->Set_AsBoolean("ControlSourceUsed", used);
}

void TLayerDereferenceController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = RequiredLayer(ClassName(), params, "Layer");
  Ref<TStaticSet> data = layer->GetData();
  if (!data || !data->Active() || data->RecordCount() == 0) return;
  auto* customizer = dynamic_cast<TLayerCustomizer*>(layer->GetCustomizer().get());
  if (!customizer) return;
  // Kept while they run: a linked field may change the customizer's list.
  const auto linked = customizer->LinkedFields();
  std::vector<std::string> reloaded;
  for (const auto& [name, info] : linked) {
    if (UpdateCache)
      if (Ref<ILayerHandbookObject> book = Supports<ILayerHandbookObject>(info)) {
        // Resetting the link alone would give back the cached rows of the reference book: its
        // cached rows are dropped first, once per book, so that it is read from the database.
        const std::string alias = LayerAliasOf(book->GetHandbookLayer());
        if (std::none_of(reloaded.begin(), reloaded.end(),
                         [&](const std::string& done) { return Text::SameText(done, alias); })) {
          Uentitymanager::ReloadSystemLayers({alias});
          if (auto* own = dynamic_cast<TLayersEntityManagerImpl*>(
                  Supports<IObject>(layer->GetEntityManager()).get()))
            own->DropCache(alias);
          reloaded.push_back(alias);
        }
        book->ResetHandbookLayer();
      }
    info->RefreshDataSet(*data);
  }
}

void TLayerScriptController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = RequiredLayer(ClassName(), params, "Layer");
  ManagerOf(layer).GetSolver().RunLayerScripts(layer, LayerParam(params, "ControlSource"),
                                               BoolParam(params, "ScriptExecMoment"),
                                               MapParam(params, "SourceLayers"));
}

void TLayerFilterController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = RequiredLayer(ClassName(), params, "Layer");
  Ref<TStaticSet> data = layer->GetData();
  if (!data || !data->Active() || data->RecordCount() == 0) return;
  Ref<IVariables> context = layer->GetContextParams();
  auto event = MakeRef<TConditionEvent>(Ref<IInterface>(layer), context, 0);
  Ref<IParamValues> ask = TParamValues::Create(
      {{"ОписаниеОграничений", Ref<IInterface>(static_cast<IConditionEvent*>(event.get()))},
       {"Контекст", Ref<IInterface>(context)}});
  // Switching the post-filtering off drops the caller's restrictions, never the rows the user's
  // rights keep from him: a computed layer has no select that applied them.
  if (context && context->Exists("$Filter.ОтключитьПостФильтрацию")) {
    if (Ref<ILayerRightsService> rights = Ulayerrightsservice::Registered())
      rights->RestrictByRights(ask);
  } else
    layer->FireEvent("ПолучениеОграниченийДляСлоя", ask);
  Ref<IDocCondition> condition =
      ask->Exists("Результат") ? ask->Get_AsItf<IDocCondition>("Результат") : nullptr;
  if (!condition) return;
  const std::string text = condition->GetFilterText();
  params->Set_AsString("Фильтр", text);
  if (BoolParam(params, "НеОчищать") || Text::Trim(text).empty()) return;
  // The select of these rows applied this very restriction: they pass it here too.
  if (params->Exists(SelectRestriction) && params->Get_AsString(SelectRestriction) == text &&
      RowsKeptBySelectPass(*layer, condition))
    return;
  data->SetFilter("not (" + text + ")");
  data->SetFiltered(true);
  try {
    data->Clear();
  } catch (...) {
    data->SetFilter("");
    data->SetFiltered(false);
    throw;
  }
  data->SetFilter("");
  data->SetFiltered(false);
}

namespace {

//! Whether an operand is a stored whole-number field of the layer: a field of the description
//! taking one column of its table (role 0..2), loaded into a whole-number field of the data set.
bool IsStoredWholeNumberField(ILayer& layer, const Ref<IConditionOperand>& operand) {
  if (!operand || operand->Get_Kind() != okField || !operand->Get_TableAlias().empty())
    return false;
  const std::string name = operand->Get_FieldName();
  Ref<ILayerDescription> description = layer.GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  Ref<TStaticSet> data = layer.GetData();
  if (!fields || !data || name.find('.') != std::string::npos || !fields->Find(name)) return false;
  const int role = fields->FieldRole();
  const std::string column = Text::Trim(fields->DBName());
  if (role < 0 || role > 2 || column.empty() || column.find(',') != std::string::npos ||
      (fields->FieldFlags() & lffMissingInDatabase))
    return false;
  TField* field = data->FindField(name);
  if (!field) return false;
  switch (field->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
      return true;
    default:
      return false;
  }
}

//! Whether an operand is a whole number: an integer, or the text of one as the server and the
//! memory filter both read it (digits with an optional minus, no leading zero, no blanks).
bool IsWholeNumber(const Ref<IConditionOperand>& operand) {
  if (!operand || operand->Get_Kind() != okValue) return false;
  const Variant value = operand->Get_Value();
  if (value.IsOrdinal()) return true;
  if (!value.IsString()) return false;
  const std::string text = value.AsString();
  int64_t number = 0;
  return TryStrToInt64(text, number) && std::to_string(number) == text;
}

//! Whether an operand is a list of whole numbers, each as IsWholeNumber reads one.
bool AreWholeNumbers(const Ref<IConditionOperand>& operand) {
  if (!operand || operand->Get_Kind() != okListValue) return false;
  const Variant items = operand->Get_Value();
  if (!items.IsArray() || items.Array().Items.empty()) return false;
  for (const Variant& item : items.Array().Items) {
    if (item.IsOrdinal()) continue;
    int64_t number = 0;
    if (!item.IsString() || !TryStrToInt64(item.AsString(), number) ||
        std::to_string(number) != item.AsString())
      return false;
  }
  return true;
}

}  // namespace

bool TLayerFilterController::RowsKeptBySelectPass(ILayer& layer,
                                                  const Ref<IDocCondition>& condition) {
  if (!condition) return false;
  const int count = condition->Get_OperandCount();
  switch (condition->Get_OperationCode()) {
    case coAnd:
    case coOr:
      for (int i = 1; i <= count; ++i) {
        Ref<IConditionOperand> part = condition->Get_Operand(i);
        if (!part || part->Get_Kind() != okCondition ||
            !RowsKeptBySelectPass(layer, part->Get_Condition()))
          return false;
      }
      return count > 0;
    case coEqual:
      return count == 2 && IsStoredWholeNumberField(layer, condition->Get_Operand(1)) &&
             IsWholeNumber(condition->Get_Operand(2));
    case coIn:
      return count == 2 && IsStoredWholeNumberField(layer, condition->Get_Operand(1)) &&
             AreWholeNumbers(condition->Get_Operand(2));
    case coIsNull:
    case coIsNotNull:
      return count == 1 && IsStoredWholeNumberField(layer, condition->Get_Operand(1));
    default:
      return false;
  }
}

bool TLayerFilterController::IsPlainStep(IPipelineControllerDef& step) {
  if (!Text::SameText(step.Get_ControllerName(), RegisteredName) ||
      !step.Get_Identifier().empty() || !step.Get_Condition().empty())
    return false;
  Ref<IList> passing = step.Get_ParamsPassing();
  if (!passing || passing->Size() != 1) return false;
  Ref<ICallerParamMappingDef> mapping = Supports<ICallerParamMappingDef>(passing->Get(0));
  return mapping && mapping->Get_ParamName() == "Layer" &&
         mapping->Get_SourceName() == "Параметры" && mapping->Get_SourceString() == "Layer" &&
         mapping->Get_Direction() == 0 && mapping->Get_ConverterName().empty();
}

// ---- The pipeline description -------------------------------------------------------------------

bool TFormCalcPipeDescription::HasFormulaFields(const Ref<ILayerDescription>& description) {
  if (!description) return false;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  // Kept beside the fields: every calculation asks, a detail's at every open.
  static const char kKind = 0;  // its address tells this reading from others kept
  return *Ukeptfieldsreadings::KeptOrMade<bool>(fields.get(), &kKind, [&] {
    for (fields->First(); !fields->Eof(); fields->Next()) {
      const std::string formula = Text::Trim(fields->Formula());
      if (!formula.empty() && formula[0] != '@') return std::make_shared<const bool>(true);
    }
    return std::make_shared<const bool>(false);
  });
}

bool TFormCalcPipeDescription::ContextHasValue(const Ref<IVariables>& context,
                                               const std::string& name) {
  if (!context || !context->Exists(name)) return false;
  const Variant v = context->GetValue(name);
  return !v.IsClear() && !VarToStr(v).empty();
}

void TFormCalcPipeDescription::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Описание", "Слой"});
  Ref<IList> steps = params->Get_AsItf<IList>("Описание");
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!steps || !layer) throw EInvalidCast();
  Ref<ILayerDescription> description = layer->GetDescription();
  Ref<IVariables> context = layer->GetContextParams();
  const bool versions = description && description->UseVersions();
  const bool newVersioning = Uversionselection::UseNewVersioning();
  if (versions && newVersioning && context && context->Exists("$Version.ВыбратьБезОграничений") &&
      VarToStr(context->GetValue("$Version.ВыбратьБезОграничений")) != "0") {
    if (!IsCalcData(description)) {
      AddStep(steps, TMultiVersionsCalcController::RegisteredName, 110, MappingsC());
      return;
    }
    Umodalhost::ShowMessage(
        "Выборка всех версий данных для вычислимых слоев не поддерживается. Данные будут "
        "выбраны с ограничением по версии.");
  }
  std::vector<std::string> linked;
  Ref<ILayerCustomizer> customizer = layer->GetCustomizer();
  const bool hasLinked = customizer && customizer->GetLinkedFields(linked) && !linked.empty();
  const bool formulas = HasFormulaFields(description);
  const bool macros = description && !Text::Trim(description->MacrosName()).empty();
  if (hasLinked) AddStep(steps, TLayerDereferenceController::RegisteredName, 100, MappingsL());
  if (formulas) AddStep(steps, TLayerCalculateController::RegisteredName, 90, MappingsC());
  if (macros) AddStep(steps, TLayerScriptController::RegisteredName, 80, MappingsS("0"));
  if (hasLinked && (formulas || macros))
    AddStep(steps, TLayerDereferenceController::RegisteredName, 70, MappingsL());
  if (macros) AddStep(steps, TLayerScriptController::RegisteredName, 60, MappingsS("1"));
  AddStep(steps, TLayerFilterController::RegisteredName, 50, MappingsL());
  if (versions && newVersioning && formulas)
    AddStep(steps, TSetVersionController::RegisteredName, 40, MappingsL());
  if (layer->GetLayerOptions() & 4)
    AddStep(steps, Ucontrollernames::kComputeGeneralizedCodes, 30, MappingsL());
  if (ContextHasValue(context, "$System.АлиасХранимогоСправочника"))
    AddStep(steps, Ucontrollernames::kPumpStoredHandbookFields, 0, MappingsL());
}

// ---- Records and fixed lines --------------------------------------------------------------------

void TInitLayerRecordController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = RequiredLayer(ClassName(), params, "Слой");
  Ref<TStaticSet> data = layer->GetData();
  Ref<ILayerDescription> description = layer->GetDescription();
  if (!data || !description) return;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  TField* id = data->FindField("ID");
  if (fields->Find("ID") && fields->FieldRole() == 0 && id && id->IsNull())
    layer->GetCustomizer()->AssignNewID(*data);
  if (TField* ref = data->FindField("LayerRef")) ref->SetAsInteger(description->ID());
  if (fields->Find("Lock"))
    if (TField* lock = data->FindField("Lock")) lock->SetAsInteger(0);
  if (TField* owner = data->FindField("OwnerUser")) {
    TLayersManager* manager = layer->GetLayersManager();
    Ref<IRightInfo> rights =
        manager ? Supports<IRightInfo>(manager->GetProject()) : Ref<IRightInfo>();
    if (rights) owner->SetAsInteger(rights->GetCurrentUserID());
  }
}

void TLayerFixedLineLayerAfterPostController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = RequiredLayer(ClassName(), params, "Слой");
  Ref<TStaticSet> data = layer->GetData();
  if (!data || data->IsEmpty() || data->UpdateStatus() != usModified ||
      IsCalcData(layer->GetDescription()))
    return;
  TField* id = data->FindField("ID");
  if (id && !id->IsNull() && id->AsInteger() > 0) return;
  data->SetUpdateStatus(usInserted);
  // The record is written again (its posts come back here as an inserted record and end at
  // once): its new identifier, then the details cached under the new record follow it to that
  // identifier, then it is initialised as a new record.
  auto write = [&](const std::function<void()>& body) {
    data->Edit();
    try {
      body();
    } catch (...) {
      data->Cancel();
      throw;
    }
    data->Post();
  };
  write([&] { layer->GetCustomizer()->AssignNewID(*data); });
  if (auto* concrete = dynamic_cast<TLayer*>(layer.get())) concrete->RekeyLinkedSubLayers();
  write([&] {
    layer->FireEvent("НоваяЗапись",
                     TParamValues::Create({{"Слой", Variant(Ref<IInterface>(layer))}}));
  });
}

void TLayerFixedLineCanInsertController::Perform(const Ref<IParamValues>& params) {
  params->Set_AsBoolean("ВставкаРазрешена", false);
}

void TLayerFixedLineCanDeleteController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = RequiredLayer(ClassName(), params, "Слой");
  Ref<TStaticSet> data = layer->GetData();
  TField* id = data ? data->FindField("ID") : nullptr;
  params->Set_AsBoolean("УдалениеРазрешено", id && !data->IsEmpty() && !id->IsNull());
}

namespace {

//! Whether a child's reference names the key: the values as they are typed (a text code "010"
//! is not "10"; numbers compare as numbers, a number and a text by the number's text).
bool SameKeyValue(const Variant& key, const Variant& reference) {
  if (key.IsClear() || reference.IsClear()) return false;
  if (key.IsString() || reference.IsString()) return VarToStr(key) == VarToStr(reference);
  return key == reference;
}

//! Shows every record that is not deleted while the children are walked (a child hidden by the
//! filter or the range still names its parent); the caller's view comes back at the end.
class TChildrenView {
 public:
  explicit TChildrenView(TStaticSet& data) : data_(data) {
    data_.PushView();
    data_.ResetView(0x02 | 0x04 | 0x08);
    data_.SetUpdateRecordTypes(rtModified | rtInserted | rtUnmodified);
  }
  ~TChildrenView() {
    try {
      data_.PopView();
    } catch (...) {
      // The view was saved above: restoring it cannot find the stack empty.
    }
  }

 private:
  TStaticSet& data_;
};

}  // namespace

std::vector<TRecordBuffer> TLayerCascadeDeleteRecords::Children(TStaticSet& data,
                                                                TRecordBuffer parent) const {
  std::vector<TRecordBuffer> children;
  const TSector* key = data.FieldByName(keyField_)->Sector();
  const TSector* reference = data.FieldByName(refField_)->Sector();
  const Variant value = key->GetBufVariant(parent);
  if (value.IsClear() || (value.IsString() && value.AsString().empty())) return children;
  for (TRecordBuffer record : data.AllRecords()) {
    // A record naming itself is no child of its own; records being deleted further up are not
    // deleted again (a cycle of references).
    if (record == parent || data.UpdateStatusOf(record) == usDeleted ||
        std::find(deleting_.begin(), deleting_.end(), record) != deleting_.end())
      continue;
    if (SameKeyValue(value, reference->GetBufVariant(record))) children.push_back(record);
  }
  return children;
}

void TLayerCascadeDeleteRecords::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"НаборДанных"});
  if (refField_.empty() || mode_ < 0) return;
  // The data-set events hand the data set over as its address.
  const Variant given = params->Get_Value("НаборДанных");
  Ref<TStaticSet> data =
      given.IsInterface()
          ? Ref<TStaticSet>(dynamic_cast<TStaticSet*>(given.AsInterface().get()))
          : Ref<TStaticSet>(given.IsClear() ? nullptr
                                            : reinterpret_cast<TStaticSet*>(given.AsPointer()));
  if (!data) throw EInvalidCast();
  const TRecordBuffer parent = data->CurrentRecord();
  if (!parent) return;
  TField* idField = data->FindField("ID");
  const Variant id = idField ? idField->Value() : Variant();
  deleting_.push_back(parent);
  struct TLeave {
    std::vector<TRecordBuffer>& Deleting;
    ~TLeave() { Deleting.pop_back(); }
  } leave{deleting_};
  auto back = [&] {
    if (!data->GotoRecord(parent) && !id.IsClear()) data->Locate("ID", id);
  };
  // Whether the set still holds a record that is not deleted (a cascade further down may have
  // taken it already).
  auto held = [&](TRecordBuffer record) {
    const std::vector<TRecordBuffer> all = data->AllRecords();
    return std::find(all.begin(), all.end(), record) != all.end() &&
           data->UpdateStatusOf(record) != usDeleted;
  };
  try {
    TChildrenView view(*data);
    const std::vector<TRecordBuffer> children = Children(*data, parent);
    if (!children.empty() && mode_ == 0) {
      back();
      if (Umodalhost::MessageDialog(
              "Существуют записи ссылающиеся на удаляемую запись!\n\rУдалить ссылки на текущую "
              "запись?",
              mbYesNo, miWarning) != mrYes)
        throw EBaseException("Существуют записи ссылающиеся на удаляемую запись!");
    }
    for (TRecordBuffer child : children) {
      if (!held(child) || !data->GotoRecord(child)) continue;
      if (mode_ == 1) {
        // The deletion fires this controller again for the child's own children.
        data->Delete();
      } else {
        data->Edit();
        data->FieldByName(refField_)->Clear();
        data->Post();
      }
    }
  } catch (...) {
    back();
    throw;
  }
  back();
}

namespace {

//! What the scan of a layer's formulas found about fixed lines and hierarchy cascades.
struct TFixedLineScan {
  bool HasCascade = false;  //!< a positional-code operation was met (the first one counts)
  int Mode = -1;
  std::string KeyField, RefField, CodeField;
};

//! Whether a stored layer-data layer appends its lines from a source (its lines are fixed); the
//! positional-code operation of its formulas goes to `Scan`. A formula that cannot be compiled
//! ends the scan and is logged naming the layer and the field.
bool ScanFixedLineFormulas(const Ref<ILayer>& Layer, TFixedLineScan& Scan) {
  Scan = TFixedLineScan{};
  Ref<ILayerDescription> description = Layer->GetDescription();
  const std::string table = description ? description->TableName() : std::string();
  if (Uprojectutils::IsWorkplaceServer() || table.empty() ||
      !Ulayeritf::IsTableOfLayerDataClass(table) || Text::SameText(table, "CalcData"))
    return false;
  bool found = false;
  TLayersManager* manager = Layer->GetLayersManager();
  const Ref<IInterface> project = manager ? manager->GetProject() : nullptr;
  TLayerSolveOperations operations;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  for (fields->First(); !fields->Eof() && !found; fields->Next()) {
    const std::string formula = fields->Formula();
    if (Text::Trim(formula).empty() || formula[0] == '@') continue;
    operations.Clear();
    std::string result;
    try {
      TLayerSolver::CompileExpression(project, result, operations, formula, fields->FieldName());
    } catch (const std::exception& e) {
      // The prototype is still made; the log names what could not be read.
      Ulogging::Log("TLayersManager.ScanFixedLineFormulas: слой " + description->Alias() +
                    ", поле " + fields->FieldName() + ": " + e.what());
      return found;
    }
    for (const TFormulaOperation& op : operations.Rows()) {
      if ((op.OperationType == 1 || op.OperationType == 3) && op.InsertFlag != 0 &&
          !op.SourceLayerName.empty())
        found = true;
      if (op.OperationType == 4 && !Scan.HasCascade) {
        Scan.HasCascade = true;
        Scan.Mode = static_cast<int>(Text::StrToInt(op.Operand1));
        Scan.KeyField = op.Operand2;
        Scan.RefField = op.SourceFieldName;
        Scan.CodeField = op.FieldName;
      }
    }
  }
  return found;
}

//! Connects the fixed-line controllers (and the record initialisation) to a layer whose lines
//! come from a source, and the delete cascade of a positional-code hierarchy.
void ConnectFixedLineControllers(const Ref<ILayer>& Layer) {
  TFixedLineScan scan;
  const bool fixedLines = ScanFixedLineFormulas(Layer, scan);
  Ref<ILayerDescription> description = Layer->GetDescription();
  if (fixedLines && description && !description->IsGeneralized()) {
    Layer->ConnectController("ПослеПринятияИзменений",
                             Ref<IController>(MakeRef<TLayerFixedLineLayerAfterPostController>()));
    Layer->ConnectController("НоваяЗапись",
                             Ref<IController>(MakeRef<TInitLayerRecordController>()));
    Layer->ConnectController("МожноВставить",
                             Ref<IController>(MakeRef<TLayerFixedLineCanInsertController>()));
    Layer->ConnectController("МожноУдалить",
                             Ref<IController>(MakeRef<TLayerFixedLineCanDeleteController>()));
  }
  if (scan.HasCascade && scan.Mode >= 0)
    Layer->ConnectController("ДоУдаленияЗаписи",
                             Ref<IController>(MakeRef<TLayerCascadeDeleteRecords>(
                                 scan.KeyField, scan.Mode, scan.RefField, scan.CodeField)));
}

//! Connects the description of the layer's calculation pipeline.
class TCalcPipeConnector : public TBaseObject, public virtual IPrototypeConnector {
 public:
  QUILLON_CLASS(TCalcPipeConnector, TBaseObject)
  void ConnectToPrototype(const Ref<ILayer>& prototype) override {
    prototype->ConnectController("ФормированиеОписанияКонвейераДляВычисленияНаСлое",
                                 Ref<IController>(MakeRef<TFormCalcPipeDescription>()));
  }
};

//! Connects the fixed lines and the positional-code cascade of stored layer data.
class TFixedLinesConnector : public TBaseObject, public virtual IPrototypeConnector {
 public:
  QUILLON_CLASS(TFixedLinesConnector, TBaseObject)
  void ConnectToPrototype(const Ref<ILayer>& prototype) override {
    ConnectFixedLineControllers(prototype);
  }
};

}  // namespace

namespace Ulayercalc {
void InstallSolverParts() {
  Ulayersmanager::SolverMaker() =
      [](TLayersManager& manager) -> std::unique_ptr<ILayersManagerPart> {
    return std::make_unique<TLayerSolver>(manager);
  };
  Uprototypeconnector::Install(Uprototypeconnector::kCalcPipe,
                               Ref<IPrototypeConnector>(MakeRef<TCalcPipeConnector>()));
  Uprototypeconnector::Install(Uprototypeconnector::kFixedLines,
                               Ref<IPrototypeConnector>(MakeRef<TFixedLinesConnector>()));
}
}  // namespace Ulayercalc
