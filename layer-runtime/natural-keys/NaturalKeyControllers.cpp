/*
 * Recomputes the stored natural keys of layer records and saves the ones that differ. Both
 * controllers gather errors in one TRecalcRun and end in RecalculateOpenLayer, which filters the
 * open data by update group, hands each group to RecalculateRecordKeys and saves it before going
 * on to the next. The controller that starts from an alias first goes down through the layers its
 * key's reference fields name, then opens its own layer once or once per data version. The error
 * log is handed back both when the run ends normally and when it raises.
 */
#include "layer-runtime/natural-keys/NaturalKeyControllers.h"

#include <algorithm>

#include "controllers/ControllerFactory.h"
#include "layer-data/NaturalKeys.h"
#include "layer-model/DescriptionSeams.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"

namespace {

constexpr const char* kCheckName = "Пересчет натуральных ключей";
constexpr uint8_t kRecalcOpenOptions = 145;

//! The layer object behind an interface; raises for any other object.
TLayer& LayerOf(const Ref<ILayer>& layer) {
  auto* object = dynamic_cast<TLayer*>(layer.get());
  if (!object) throw EInvalidCast();
  return *object;
}

// An absent parameter and one present but clear both give the fallback, so a null
// "ОстановитьсяНаОшибке" still stops on the first error.
bool ReadBool(const Ref<IParamValues>& params, const std::string& name, bool fallback) {
  if (!params->Exists(name)) return fallback;
  const Variant value = params->Get_Value(name);
  return value.IsClear() ? fallback : value.AsBoolean();
}

//! The distinct values of "UpdateGroupIndex" of the layer's rows: null first, then ascending.
std::vector<Variant> UpdateGroups(TStaticSet& data) {
  std::vector<Variant> groups;
  TField* field = data.FindField("UpdateGroupIndex");
  // Without the field there is still one null group, so that the loop in RecalculateOpenLayer runs
  // once over all rows.
  if (!field) return {Variant::Null()};
  bool hasNull = false;
  std::vector<int64_t> values;
  for (int i = 0; i < data.RecordCount(); ++i) {
    TRecordBuffer record = data.VisibleRecord(i);
    if (field->Sector()->BufIsNull(record))
      hasNull = true;
    else
      values.push_back(field->Sector()->GetBufInteger(record));
  }
  // std::unique drops only neighbouring duplicates, so the sort has to come first: rows with 7,
  // null, 3, 7 give null, 3, 7. A data set that has the field but no rows gives no groups at all,
  // and then nothing is computed or saved.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  if (hasNull) groups.push_back(Variant::Null());
  for (int64_t v : values) groups.push_back(Variant(static_cast<long long>(v)));
  return groups;
}

}  // namespace

namespace Unaturalkeys {

void TRecalcRun::Report(const std::string& text) {
  if (LogWindow) LogWindow->OutPut(text);
  ErrorLog += (ErrorLog.empty() ? "" : "\r\n") + text;
}

void RecalculateRecordKeys(TLayer& layer, TRecalcRun& run) {
  TStaticSet& data = *layer.GetData();
  TField* key = data.FieldByName("NaturalKey");
  data.First();
  Ref<IUpdateQuery> query;
  for (; !data.Eof(); data.Next()) {
    // The try stands inside the loop, so that with StopOnError off a failing record costs only
    // itself. The query is created in here too: if that fails, the error is reported and the next
    // record tries again.
    try {
      if (!query) query = CreateKeyQuery(Ref<IInterface>(static_cast<ILayer*>(&layer)));
      if (!query) return;
      // Taken before the calculation, which writes the new key straight into the active edit
      // buffer.
      const Variant before = key->Value();
      data.Edit();
      CalculateRecordKey(query, data.ActiveBuffer());
      const std::string after = key->AsString();
      if (after != VarToStr(before)) {
        // Written through the field, so that the data set knows the record changed.
        key->Sector()->SetBufVariant(data.ActiveBuffer(), before);
        key->SetAsString(after);
        data.Post();
      } else {
        // An unchanged key drops the edit, so the record does not count as changed when the group
        // is saved.
        data.Cancel();
      }
    } catch (const EBaseException& e) {
      // The error may come from creating the query, before Edit, so the state is tested before
      // cancelling.
      if (data.State() == dsEdit) data.Cancel();
      TField* version = data.FindField("LayerVersion");
      run.Report("Ошибка при обновлении натурального ключа в слое " +
                 layer.GetDescription()->Alias() + "(вер." +
                 (version ? version->AsString() : std::string()) + "):\r\n" + e.Message());
      // The text is already in the log when the error is raised again. Exceptions of other types
      // are not caught here and end the run whatever StopOnError says.
      if (run.StopOnError) throw;
    }
  }
}

void RecalculateOpenLayer(TLayer& layer, TRecalcRun& run) {
  TStaticSet& data = *layer.GetData();
  // The group list is built once, before the first filter of this loop is set, so the filters
  // below cannot shorten it.
  for (const Variant& group : UpdateGroups(data)) {
    std::string filter;
    if (group.IsClear()) {
      filter = "UpdateGroupIndex is null";
      // The context variable is kept in step with the filter, so that what reads the layer's
      // context while the group is computed and saved finds the same group. Base rows are
      // expressed by its absence.
      if (layer.GetContextParams()) layer.GetContextParams()->Delete("$Layer.UpdateGroupIndex");
    } else {
      filter = "UpdateGroupIndex = " + group.AsString();
      if (layer.GetContextParams())
        layer.GetContextParams()->SetValue("$Layer.UpdateGroupIndex", group);
    }
    // A filter may not name a field the data set lacks; such a layer is handled unfiltered in its
    // single pass.
    if (!data.FindField("UpdateGroupIndex")) filter.clear();
    // For a calculated layer group 7 gives "(UpdateGroupIndex = 7) AND (ID is NOT NULL)", which
    // leaves out rows without an ID.
    if (layer.Calculated() && !filter.empty()) filter = "(" + filter + ") AND (ID is NOT NULL)";
    data.SetFilter(filter);
    data.SetFiltered(!filter.empty());
    RecalculateRecordKeys(layer, run);
    // Saved while the filter and the context variable of this group are still in force; the next
    // turn replaces both.
    layer.Save();
    if (!layer.GetData())
      throw EBaseException("TReCalculateNaturalKeyController: не удалось обновить кэш запросов");
  }
  data.SetFiltered(false);
  data.SetFilter("");
}

void InstallHandbookLayerResolver() {
  if (HandbookLayerResolver()) return;
  // The reference book of a key part is the field's reference-book object when the host layer's
  // customizer keeps one; a layer opened without linked fields (as the recalculation opens
  // them) finds it by the alias the reference field names.
  SetHandbookLayerResolver(
      [](const Ref<ILayer>& host, const std::string& fieldName, bool reset) -> Ref<ILayer> {
        if (Ref<ILayerCustomizer> customizer = host->GetCustomizer())
          if (Ref<ILayerHandbookObject> book =
                  Supports<ILayerHandbookObject>(customizer->GetLinkedFieldInfo(fieldName))) {
            if (reset) book->ResetHandbookLayer();
            return book->GetHandbookLayer();
          }
        Ref<ILayerFieldsDescription> fields = host->GetDescription()->GetFieldsDescription();
        TLayersManager* manager = host->GetLayersManager();
        // Find has to come before ClsName, which is read from the row it stops at. No manager, an
        // unknown field or a field that names no layer gives nil.
        if (!manager || !fields->Find(fieldName) || fields->ClsName().empty()) return nullptr;
        Ref<ILayer> book = manager->CreateLayer(Variant(fields->ClsName()));
        // This path creates and opens another layer at each call, whatever `reset` says.
        LayerOf(book).Open();
        return book;
      });
}

void RegisterNaturalKeyControllers() {
  Ucontrollerfactory::RegisterRows(
      {Ucontrollerfactory::Row<TReCalculateNaturalKeyController>(),
       Ucontrollerfactory::Row<TReCalculateNaturalKeyInOpenedLayerController>()});
}

// Repeats the rows of RegisterNaturalKeyControllers; a controller added to one list has to be
// added to the other.
TRegisteredNames NaturalKeyControllerNames() {
  return Ucontrollerfactory::NamesOf(
      {Ucontrollerfactory::Row<TReCalculateNaturalKeyController>(),
       Ucontrollerfactory::Row<TReCalculateNaturalKeyInOpenedLayerController>()});
}

}  // namespace Unaturalkeys

TReCalculateNaturalKeyController::TReCalculateNaturalKeyController() = default;

void TReCalculateNaturalKeyController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(kCheckName, params, {"Алиас"});
  Unaturalkeys::TRecalcRun run;
  run.StopOnError = ReadBool(params, "ОстановитьсяНаОшибке", true);
  run.LogWindow = params->Exists("ОкноЛога") ? params->Get_AsItf<IABLOutPut>("ОкноЛога") : nullptr;
  std::vector<std::string> chain;
  try {
    Recalculate(params->Get_AsString("Алиас"), ReadBool(params, "ПоТекущейВерсии", false), run,
                chain);
  } catch (...) {
    params->Set_AsString("ЛогОшибок", run.ErrorLog);
    throw;
  }
  params->Set_AsString("ЛогОшибок", run.ErrorLog);
}

void TReCalculateNaturalKeyController::Recalculate(const std::string& alias,
                                                   bool currentVersionOnly,
                                                   Unaturalkeys::TRecalcRun& run,
                                                   std::vector<std::string>& chain) {
  // Reference fields may point back at a layer being recomputed above: that one's keys are
  // recomputed where it started, so the walk stops here and says so.
  for (const std::string& above : chain)
    if (Text::SameText(above, alias)) {
      // With A and B in the chain and A asked for again the path reads "A -> B -> A". The cycle is
      // only reported: it raises nothing, even with StopOnError set, and the layers above go on.
      std::string path;
      for (const std::string& name : chain) path += name + " -> ";
      run.Report("Циклическая ссылка натуральных ключей: " + path + alias +
                 ". Натуральные ключи слоя " + alias + " повторно не пересчитываются.");
      return;
    }
  TLayersManager* manager = GetLayersManager();
  // Created for its description alone; the layers whose records are rewritten are created in
  // `open` below.
  Ref<ILayer> layer = manager->CreateLayer(Variant(alias), kRecalcOpenOptions);
  Ref<ILayerDescription> description = layer->GetDescription();
  const std::string table = description->TableName();
  if (!description->IsDefineNaturalKey() || Text::SameText(table, "CalcData") ||
      !Ulayeritf::IsTableOfLayerDataClass(table))
    return;
  // Stays nil for a layer without versions, which the choice at the end relies on.
  Ref<IList> versions;
  if (description->UseVersions()) {
    if (!versions_) versions_ = MakeRef<TVersionsHelper>();
    versions_->GetLayerVersions(description->Alias(), versions);
  }
  // Pushed only after the early returns, so each push meets its pop. The chain stops cycles only:
  // a layer reached by two separate paths is recomputed on each of them.
  chain.push_back(alias);
  Ref<ILayerFieldsDescription> fields =
      description->GetFieldsDescription()->Clone("FieldType = 13 and NaturalKey <> ''");
  // The names are collected before any recursion, so the walk over the fields is finished when the
  // other layers are handled.
  std::vector<std::string> referenced;
  for (fields->First(); !fields->Eof(); fields->Next())
    if (fields->NaturalKey() != 0) referenced.push_back(fields->ClsName());
  for (const std::string& other : referenced) Recalculate(other, currentVersionOnly, run, chain);
  chain.pop_back();

  // Every version gets its own context and layer object, so that nothing set for one version
  // carries over to the next.
  auto open = [&](const Variant& version) {
    Ref<IVariables> context = CoVariables::Create();
    context->SetValue("LayerAliasParam", Variant(alias));
    // Brings amendment rows in beside the base rows; RecalculateOpenLayer then takes them apart by
    // group.
    context->SetValue("$Modification.ВыбратьПоправкиСОсновнымиДанными", Variant("1"));
    context->SetValue("$BudgetRef", Variant(-1));
    context->SetValue("$Filter.ОтключитьФильтрациюСправочниковПоСостоянию", Variant("*"));
    if (!version.IsClear()) context->SetValue("$Version.ВерсияДанных", version);
    Ref<ILayer> opened = manager->CreateLayer(Variant(alias), kRecalcOpenOptions);
    TLayer& object = LayerOf(opened);
    object.Open(Ref<IInterface>(context));
    Unaturalkeys::RecalculateOpenLayer(object, run);
  };
  if (!versions || currentVersionOnly) {
    open(Variant());
    return;
  }
  // An empty version list opens nothing, and entries that are no version definitions are passed
  // over.
  for (int i = 0; i < versions->Size(); ++i)
    if (auto version = Supports<IVersionDef>(versions->Get(i)))
      open(Variant(version->Get_Number()));
}

void TReCalculateNaturalKeyInOpenedLayerController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(kCheckName, params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EInvalidCast();
  Unaturalkeys::TRecalcRun run;
  run.StopOnError = ReadBool(params, "ОстановитьсяНаОшибке", true);
  run.LogWindow = params->Exists("ОкноЛога") ? params->Get_AsItf<IABLOutPut>("ОкноЛога") : nullptr;
  try {
    // Works on the caller's own layer object: its cursor moves, its filter is replaced and finally
    // cleared, and "$Layer.UpdateGroupIndex" in its context is set or deleted.
    Unaturalkeys::RecalculateOpenLayer(LayerOf(layer), run);
  } catch (...) {
    params->Set_AsString("ЛогОшибок", run.ErrorLog);
    throw;
  }
  params->Set_AsString("ЛогОшибок", run.ErrorLog);
}
