/*
 * Finds the layers that refer to a layer and the records in them that point at its rows.
 * TEnumLayerLinksController takes the link set of the layer, narrows it to the wanted fields, can
 * open each referring layer in turn for a handler, and returns the set. TFetchLinkedRecords runs
 * the reference checks in a mode that lists references, for the current row or for each row, and
 * returns one row per reference found. The checks go by the field flags in the layer's
 * description, so TFieldFlagsKeeper changes these for the length of the call and puts them back.
 */
#include "layer-runtime/references/LayerLinks.h"

#include <algorithm>
#include <vector>

#include "controllers/ABLController.h"
#include "controllers/VariablesObject.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-data/UpdateQueries.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/references/LayerReferenceChecks.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/Variables.h"

namespace {

Ref<IInterface> AsItf(const Ref<ILayer>& layer) {
  return Ref<IInterface>(static_cast<IInterface*>(layer.get()));
}

//! A parameter that must hold a host variables object when given (nil when absent or empty).
Ref<IVariables> OptionalVariables(const Ref<IParamValues>& params, const std::string& name,
                                  const std::string& owner) {
  if (!params->Exists(name)) return nullptr;
  const Variant value = params->Get_Value(name);
  if (value.IsClear()) return nullptr;
  Ref<IVariables> vars = value.IsInterface() ? Supports<IVariables>(value.AsInterface()) : nullptr;
  if (!vars)
    throw EBaseException(owner, "Параметр \"" + name + "\" не является набором переменных",
                         "Perform");
  return vars;
}

// An absent parameter and a clear one both read as false.
bool OptionalBoolean(const Ref<IParamValues>& params, const std::string& name) {
  if (!params->Exists(name)) return false;
  const Variant value = params->Get_Value(name);
  return !value.IsClear() && value.AsBoolean();
}

//! Whether a handler's flag is set: present and not 0.
bool FlagSet(const Ref<IVariables>& vars, const std::string& name) {
  if (!vars->Exists(name)) return false;
  const Variant value = vars->GetValue(name);
  if (value.IsClear()) return false;
  try {
    return value.AsInteger() != 0;
  } catch (const std::exception&) {
    // A value that cannot be read as an integer counts as set; only a missing, clear or zero value
    // does not.
    return true;
  }
}

//! The handler of a walk: a script "path\name" or a registered controller.
Ref<IController> HandlerOf(const std::string& text) {
  // Cut at the last backslash, so "a\b\run" is the script path "a\b" with the name "run". A text
  // without a backslash is taken as the name of a controller.
  const size_t slash = text.rfind('\\');
  if (slash != std::string::npos)
    return Ref<IController>(
        MakeRef<TABLController>(text.substr(0, slash), std::string(), text.substr(slash + 1)));
  return Ucontrollersitf::CreateController(text);
}

//! The "FieldName" and "FieldFlags" of every row of a layer's fields description, put back by
//! Restore (at the latest when the object ends).
class TFieldFlagsKeeper {
 public:
  // The flags are saved on construction, so the keeper has to be created before anything changes
  // them.
  explicit TFieldFlagsKeeper(Ref<ILayerFieldsDescription> fields) : fields_(std::move(fields)) {
    Walk([&] { saved_.push_back({fields_->FieldName(), fields_->FieldFlags()}); });
  }
  ~TFieldFlagsKeeper() {
    // A destructor that throws while another exception is passing ends the program, so a failed
    // restore is swallowed here. Callers that need to hear of it call Restore themselves.
    try {
      Restore();
    } catch (...) {
    }
  }
  // A copy would write the saved flags back a second time, at its own end.
  TFieldFlagsKeeper(const TFieldFlagsKeeper&) = delete;
  TFieldFlagsKeeper& operator=(const TFieldFlagsKeeper&) = delete;

  //! Clears the cascade bits of every field and sets the cascade update on deletion on the
  //! listed fields (every field when the list is empty).
  void MarkForDeletionCascade(const std::vector<std::string>& listed) {
    Walk([&] {
      const std::string name = fields_->FieldName();
      const bool marked =
          listed.empty() || std::any_of(listed.begin(), listed.end(), [&](const std::string& f) {
            return Text::SameText(f, name);
          });
      // The cascade bits are cleared before 128 is set, so an unlisted field loses its cascade
      // kinds for the time being while its other flags stay as they are.
      SetFlags((fields_->FieldFlags() & ~Urefchecks::kCascadeBits) | (marked ? 128 : 0));
    });
  }

  void Restore() {
    if (restored_) return;
    // Set before the work, so the destructor does nothing after an explicit Restore, even one that
    // failed.
    restored_ = true;
    size_t i = 0;
    Walk([&] {
      // The search goes on after the last match, so rows with equal names are paired in order:
      // with A, B, A saved, the second A takes the third entry. A row without a saved entry keeps
      // its flags and does not move the position.
      for (size_t j = i; j < saved_.size(); ++j)
        if (saved_[j].first == fields_->FieldName()) {
          if (fields_->FieldFlags() != saved_[j].second) SetFlags(saved_[j].second);
          i = j + 1;
          break;
        }
    });
  }

 private:
  template <class F>
  void Walk(F&& f) {
    // The view is put aside and reset so that the walk does not depend on the filter or position
    // the caller left, and it is taken back on both ways out.
    Ref<TStaticSet> data = fields_->Data();
    data->PushView();
    try {
      data->ResetView(0);
      for (data->First(); !data->Eof(); data->Next()) f();
    } catch (...) {
      data->PopView();
      throw;
    }
    data->PopView();
  }
  void SetFlags(int flags) {
    fields_->Edit();
    try {
      fields_->SetFieldFlags(flags);
      fields_->Post();
    } catch (...) {
      // Takes the row out of edit mode again before the error goes on.
      fields_->Cancel();
      throw;
    }
  }

  Ref<ILayerFieldsDescription> fields_;
  std::vector<std::pair<std::string, int>> saved_;
  bool restored_ = false;
};

}  // namespace

// ---- TEnumLayerLinksController ------------------------------------------------------------------

void TEnumLayerLinksController::Perform(const Ref<IParamValues>& params) {
  TLayersManager* manager = GetLayersManager();
  Ref<IVariables> context = OptionalVariables(params, "Контекст", ClassName());
  // A given context is used itself, not a copy, so the build variables set below also appear in
  // the caller's object.
  if (!context) context = CoVariables::Create();
  Ref<ILayer> layer;
  if (params->Exists("Слой")) layer = params->Get_AsItf<ILayer>("Слой");
  // "Слой" wins over "Алиас"; the alias and a layers manager are demanded only when no layer was
  // given.
  if (!layer) {
    Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Алиас"});
    if (!manager) throw EBaseException(ClassName(), "Менеджер слоев не определен", "Perform");
    layer = manager->CreateLayer(Variant(params->Get_AsString("Алиас")), 128);
  }
  auto* runtime = dynamic_cast<TLayer*>(layer.get());
  // The layer's own manager takes the place of the global one for everything that follows.
  if (runtime && runtime->GetLayersManager()) manager = runtime->GetLayersManager();

  const bool fieldsGiven = params->Exists("Поля") && !params->Get_Value("Поля").IsClear();
  // Commas at both ends make whole names match: ",Код,Год," contains ",Год," but not ",Го,". The
  // comparison is exact, so case and blanks in the list count.
  const std::string fields = fieldsGiven ? "," + params->Get_AsString("Поля") + "," : "";
  const std::string handlerName =
      params->Exists("Обработчик") && !params->Get_Value("Обработчик").IsClear()
          ? params->Get_AsString("Обработчик")
          : std::string();
  // A handler without its parameter set gets an empty one: neither flag is set unless the
  // handler sets it there.
  Ref<IVariables> handlerParams;
  if (!handlerName.empty()) {
    handlerParams = OptionalVariables(params, "ПараметрыОбработчика", ClassName());
    if (!handlerParams) handlerParams = CoVariables::Create();
  }
  if (params->Exists("КодСборки") && !params->Get_Value("КодСборки").IsClear() &&
      params->Get_AsInteger("КодСборки") != 0)
    context->SetValue("$Version.Сборка", Variant(params->Get_AsInteger("КодСборки")));
  if (OptionalBoolean(params, "ТолькоИзСборки"))
    context->SetValue("$Version.Сборка.ТолькоИзСборки", Variant(1));
  if (OptionalBoolean(params, "ВклПодчиненные"))
    context->SetValue("$Version.Сборка.ВклПодчиненные", Variant(1));

  // The layer's own context takes over the variables before the links are built and the layer is
  // opened; a variable already there under the same name is overwritten.
  Ref<IVariables> layerContext = layer->GetContextParams();
  if (layerContext)
    for (int i = 0; i < context->Count(); ++i)
      layerContext->SetValue(context->GetName(i), context->GetValueByIndex(i));
  // Only a handler needs the layer's data, so a plain listing does not open it here, and a layer
  // already active keeps its rows.
  if (!handlerName.empty() && runtime && !layer->GetData()->Active())
    runtime->Open(Ref<IInterface>(context), true);

  Ref<TStaticSet> links = Urefchecks::BuildLinkSet(layer);
  if (fieldsGiven) {
    links->First();
    // Delete already brings the next row up, so Next is called only for a row that stays;
    // otherwise the row after a deleted one would be skipped.
    while (!links->Eof())
      if (fields.find("," + links->FieldText("LinkedName") + ",") == std::string::npos)
        links->Delete();
      else
        links->Next();
  }

  if (!handlerName.empty()) {
    Ref<IController> handler = HandlerOf(handlerName);
    // One entry per referring layer, in the order of the links.
    std::vector<int> layerIds;
    // The ids are collected before the walk because the filter set below hides the other links.
    // Links of layers 5, 8, 5 give 5, 8, and layer 5 is visited once with both its fields.
    for (links->First(); !links->Eof(); links->Next()) {
      const int id = static_cast<int>(links->FieldByName("LayerID")->AsLargeInt());
      if (std::find(layerIds.begin(), layerIds.end(), id) == layerIds.end()) layerIds.push_back(id);
    }
    // Takes the filter off the links also when a handler raises.
    struct TUnfilter {
      TStaticSet& set;
      ~TUnfilter() {
        set.SetFiltered(false);
        set.SetFilter("");
      }
    } unfilter{*links};
    bool stop = false;
    // The header does not advance `i`: the end of the body does, unless the handler asked to stop
    // or to repeat.
    for (size_t i = 0; i < layerIds.size() && !stop;) {
      links->SetFilter("LayerID=" + std::to_string(layerIds[i]));
      links->SetFiltered(true);
      // The two lists run in parallel, the n-th name of one belonging to the n-th of the other:
      // links ID/Ref1 and Код/Ref2 give "ID,Код" and "Ref1,Ref2".
      std::string layerFields, linkFields;
      for (links->First(); !links->Eof(); links->Next()) {
        layerFields += (layerFields.empty() ? "" : ",") + links->FieldText("LinkedName");
        linkFields += (linkFields.empty() ? "" : ",") + links->FieldText("FieldNameSrc");
      }
      Ref<ILayer> referring = manager->CreateLayer(Variant(layerIds[i]), layer->GetLayerOptions());
      auto* referringRuntime = dynamic_cast<TLayer*>(referring.get());
      if (!referringRuntime)
        throw EBaseException(ClassName(), "Не удалось создать слой " + std::to_string(layerIds[i]),
                             "Perform");
      // A new context for each turn, so that what the event or the opening adds for one referring
      // layer does not reach the next.
      Ref<IVariables> openContext = CoVariables::Create();
      openContext->AddAll(context);
      openContext->SetValue("$System.ControlLayerAlias",
                            Variant(referring->GetDescription()->Alias()));
      // Fired before Open, so that handlers can still put parameters into the context the
      // referring layer is opened with.
      layer->FireEvent(
          "ПередачаПараметров",
          TParamValues::Create({{"ОписаниеПередачи",
                                 Variant(Ref<IAssignParamsEvent>(MakeRef<TAssignParamsEvent>(
                                     AsItf(layer), 7, openContext, layer->GetContextParams())))}}));
      referringRuntime->Open(Ref<IInterface>(openContext), true);
      // The handler gets the same parameter set on each turn; it can keep state there, and its two
      // flags are read from it after the call.
      handler->Perform(TParamValues::Create(
          {{"СлойСсылка", AsItf(referring)},
           {"Слой", AsItf(layer)},
           {"ПоляСсылки", Variant(linkFields)},
           {"ПоляСлоя", Variant(layerFields)},
           {"ПараметрыОбработчика", Variant(Ref<IInterface>(handlerParams))}}));
      // Stopping wins over repeating. The flag is tested only after the call, so even one set
      // beforehand lets the first layer be handled.
      if (FlagSet(handlerParams, "ПрерватьОбход")) {
        stop = true;
      } else if (FlagSet(handlerParams, "ПовторитьИтерацию")) {
        // Deleted so that one request repeats only once. `i` stays, and the same layer is created
        // and opened anew.
        handlerParams->Delete("ПовторитьИтерацию");
      } else {
        ++i;
      }
    }
  }
  // "Ссылки" lists every link, also after a walk filtered it on one referring layer.
  links->SetFiltered(false);
  links->SetFilter("");
  links->First();
  params->Set_AsItf("Ссылки", Ref<IInterface>(Uadapterssupport::GetDataSetAdapter(
                                  manager ? manager->GetProject() : nullptr, links, true)));
}

// ---- TFetchLinkedRecords ------------------------------------------------------------------------

void TFetchLinkedRecords::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EBaseException(ClassName(), "Параметр \"Слой\" не является слоем", "Perform");
  Ref<TStaticSet> data = layer->GetData();
  // Stays empty without "Поля", which MarkForDeletionCascade takes as every field.
  std::vector<std::string> listed;
  if (params->Exists("Поля") && !params->Get_Value("Поля").IsClear())
    for (const std::string& item : Text::CommaTextSplit(params->Get_AsString("Поля")))
      if (!Text::Trim(item).empty()) listed.push_back(Text::Trim(item));
  const bool currentOnly = OptionalBoolean(params, "ТолькоТекущаяЗапись");

  std::vector<Ref<Urefchecks::TReferenceCheckQuery>> queries =
      Urefchecks::BuildReferenceCheckQueries(layer, 0);
  // Here, and below when no check is left, the call ends without setting "результат", so a caller
  // has to test whether it exists.
  if (queries.empty()) return;

  TLayersManager* manager = layer->GetLayersManager();
  if (!manager) manager = GetLayersManager();
  Ref<ILayerDescription> description = layer->GetDescription();
  TQueryManager* queryManager = Ulayersave::SaveTargetOf(AsItf(layer))->GetSaveQueryManager();
  // Declared before the checks are built and run, so that both happen with the marked flags. Its
  // destructor puts them back on the early return and on an exception.
  TFieldFlagsKeeper keeper(description->GetFieldsDescription());
  keeper.MarkForDeletionCascade(listed);

  struct TCheck {
    Ref<TRunCheckConstraintQuery> Check;
    int LayerId;
    std::string Alias, Table;
  };
  std::vector<TCheck> checks;
  for (const Ref<Urefchecks::TReferenceCheckQuery>& query : queries) {
    auto check = MakeRef<TRunCheckConstraintQuery>(query, true, 0, nullptr, description, *data,
                                                   queryManager);
    // A check without a cascade kind under the marked flags is dropped.
    if (!check->HasCascadeKinds()) continue;
    // The prototype supplies the alias and table shown in the result; without one the query's own
    // names stand in, and without a manager the layer id is 0.
    Ref<ILayer> prototype =
        manager ? manager->GetPrototype(Variant(query->RefLayerAlias)) : nullptr;
    Ref<ILayerDescription> r = prototype ? prototype->GetDescription() : nullptr;
    checks.push_back({check, manager ? manager->GetLayerIDByAlias(query->RefLayerAlias, false) : 0,
                      r ? r->Alias() : query->RefLayerAlias,
                      r ? r->TableName() : query->RefTableName});
  }
  if (checks.empty()) return;

  auto result = MakeRef<TStaticSet>();
  result->CreateField("RecordID", ftInteger, 0);
  result->CreateField("RefID", ftInteger, 0);
  result->CreateField("RefLayer", ftInteger, 0);
  result->CreateField("RefLayerAlias", ftString, 256);
  result->CreateField("RefLayerTable", ftString, 256);
  result->Open();

  auto collect = [&] {
    TField* idField = data->FindField("ID");
    // A layer without an ID field still gets its references listed, with a null "RecordID".
    const Variant recordId = idField ? idField->Value() : Variant::Null();
    const Variant record = Uqueryobjects::RecordVariant(data->CurrentRecord());
    // The record as it stands serves as both new and old data. One parameter object serves all
    // checks of the record.
    Ref<IParamValues> checkParams = TParamValues::Create({{"Данные", record},
                                                          {"СтарыеДанные", record},
                                                          {"ИгнорироватьСсылки", true},
                                                          {"ВернутьСписокСсылок", true}});
    for (const TCheck& check : checks) {
      check.Check->Perform(checkParams);
      if (!checkParams->Exists("СписокСсылок")) continue;
      const std::string ids = checkParams->Get_AsString("СписокСсылок");
      if (ids.empty()) continue;
      // Emptied once read; otherwise a following check that returns no list would repeat these ids
      // under its own layer.
      checkParams->Set_AsString("СписокСсылок", "");
      // For record 12 the list "4, 9" gives the rows 12/4 and 12/9; the blank is trimmed before
      // the conversion.
      for (const std::string& id : Text::DelimitedTextSplit(ids, ',')) {
        result->Append();
        result->FieldByName("RecordID")->SetValue(recordId);
        result->FieldByName("RefID")->SetValue(Variant(Text::StrToInt(Text::Trim(id))));
        result->FieldByName("RefLayer")->SetValue(Variant(check.LayerId));
        result->FieldByName("RefLayerAlias")->SetAsString(check.Alias);
        result->FieldByName("RefLayerTable")->SetAsString(check.Table);
        result->Post();
      }
    }
  };
  if (currentOnly) {
    // An empty data set has no current record to check, so the result stays empty.
    if (data->RecordCount() > 0 && data->CurrentRecord()) collect();
  } else {
    for (data->First(); !data->Eof(); data->Next()) collect();
  }
  // Called here rather than left to the destructor, so that a failure to put the flags back
  // reaches the caller.
  keeper.Restore();
  // When checks ran but found nothing, an empty set is still returned, unlike on the early
  // returns.
  result->First();
  params->Set_AsItf("результат", Ref<IInterface>(Uadapterssupport::GetDataSetAdapter(
                                     manager ? manager->GetProject() : nullptr, result, true)));
}
