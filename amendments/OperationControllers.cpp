/*
 * Merges the amendment rows of chosen operations into the data set of a source layer. The
 * indexing, modification and note controllers start alike: ReadOperationParams gathers the inputs,
 * then OperationRows reads the rows, which must come first because it can change the extra mapping
 * used later. With collapsing off the rows are simply pumped into the source; with it on,
 * GroupData merges them by a text spec made from the binding's key and value parameters. Indexing
 * works on a copy of the layer that has additional percentage fields, and a pump hook multiplies
 * them into the values. The modification controller groups straight into the source, where another
 * hook gives new rows an id and defaults.
 */
#include "amendments/OperationControllers.h"

#include <algorithm>
#include <map>

#include "amendments/ExtendedGrouping.h"
#include "amendments/ModificationModel.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldTypes.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/OperationMetaRecords.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Hooks.h"
#include "platform/host/Variables.h"

namespace Uoperationcontrollers {

namespace {

// The largest number of operation identifiers OperationBatches puts in one batch, and so in one
// "in" list of LoadOperationData.
constexpr size_t kOperationBatch = 255;

// The layer's own manager goes first and the global one is the fallback, so a nil layer, as
// LoadOperationData passes, means the global manager. Raises when neither exists, so the reference
// is valid for the caller.
TLayersManager& ManagerOf(const Ref<ILayer>& layer) {
  TLayersManager* manager = layer ? layer->GetLayersManager() : nullptr;
  if (!manager) manager = GetLayersManager();
  if (!manager) throw EBaseException("Операции поправок: нет менеджера слоёв");
  return *manager;
}

// Gives access to the Open of TLayer that takes restriction variables. A nil layer raises as well,
// since the cast of a null pointer is null.
TLayer& RunTime(const Ref<ILayer>& layer) {
  auto* runtime = dynamic_cast<TLayer*>(layer.get());
  if (!runtime) throw EBaseException("Операции поправок: слой не является слоем данных");
  return *runtime;
}

//! A context variable of the source as text ("" when absent or null).
std::string ContextText(const Ref<IVariables>& context, const std::string& name) {
  if (!context || !context->Exists(name)) return {};
  const Variant value = context->GetValue(name);
  return value.IsClear() ? std::string() : value.AsString();
}

// A null variable counts as not given: both cases answer `absent`, so each flag chooses its own
// default at the call.
bool ContextFlag(const Ref<IVariables>& context, const std::string& name, bool absent) {
  if (!context || !context->Exists(name)) return absent;
  const Variant value = context->GetValue(name);
  return value.IsClear() ? absent : value.AsBoolean();
}

//! The left side of an item "A=B" (the item when it has no "=").
std::string NameOf(const std::string& item) {
  std::string name, value;
  Text::SplitNameValue(item, name, value);
  return Text::Trim(name);
}

//! The names (left sides) of the items of a comma list, joined by ",".
std::string ItemNames(const std::string& list) {
  // "A=A1,B" gives "A,B": this is how the "keys=" part of a spec gets bare field names out of
  // mapping items.
  std::string names;
  for (const std::string& item : Text::CommaTextSplit(list)) {
    if (Text::Trim(item).empty()) continue;
    names += (names.empty() ? "" : ",") + NameOf(item);
  }
  return names;
}

std::string Replace(const std::string& text, const std::string& from, const std::string& to) {
  return Text::StringReplace(text, from, to);
}

std::string MissingParam(const std::string& name, int typeCode, const std::string& alias) {
  return Text::Format(kMissingParam, {Variant(name), Variant(typeCode), Variant(alias)});
}

//! Whether both data sets have a field "BudgetRef".
bool BothHaveBudget(TStaticSet& a, TStaticSet& b) {
  return a.FindField("BudgetRef") && b.FindField("BudgetRef");
}

// Answers nil when the value is not an interface or is not a list; BindParamsOf turns that nil
// into an empty parameter list.
Ref<IList> GivenList(const Ref<IParamValues>& params, const std::string& name) {
  const Variant value = params->Get_Value(name);
  return value.IsInterface() ? Supports<IList>(value.AsInterface()) : nullptr;
}

//! The registered entity manager "LayersEntityManager"; raises when none is registered.
Ref<ILayersEntityManager> EntityManager() {
  Ref<ILayersEntityManager> manager;
  if (!Uglobalvars::ObjectFactory()->GetNamedObject<ILayersEntityManager>("LayersEntityManager",
                                                                          manager) ||
      !manager)
    throw EBaseException(
        "Операции поправок: не зарегистрирован менеджер сущностей "
        "\"LayersEntityManager\"");
  return manager;
}

//! Runs the recalculation of formula fields and the dereferencing over the layer.
void RecalculateAndDereference(const Ref<ILayer>& layer) {
  // The two controllers take the layer under different parameter names, "Слой" here and "Layer"
  // below.
  Ucontrollersitf::CreateController("Платформа.Слои.ПересчитатьВычислимыеПоля")
      ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(layer)}}));
  Ucontrollersitf::CreateController("Платформа.Слои.ФормированиеДанных.ВыполнитьРазыменовки")
      ->Perform(TParamValues::Create({{"Layer", Ref<IInterface>(layer)}}));
}

//! The operation rows of the description layer, the extended grouping applied when the extra
//! mapping asks for it (which may shorten the extra mapping).
Ref<ILayer> OperationRows(TOperationParams& p) {
  Ref<ILayer> rows = Umodificationmodel::OpenLayerByUpdateGroups(p.DescriptionAlias, p.OperationIDs,
                                                                 p.Restrictions);
  // `p` is taken by reference because the grouping may change p.ExtraParams. Callers must build
  // their mapping or template after this call, or they would apply extra items the grouping has
  // already dealt with.
  if (!p.ExtraParams.empty())
    ExtendedGrouping(rows, p.Source, p.Operations, p.Requests, p.ExtraParams);
  return rows;
}

}  // namespace

// Keeps the order of the list and any repeated names, and passes over entries that are not
// parameter records. Repeats matter later: LastParam takes the last of them, while
// BuildFieldMapping makes rows from all of them.
TBindParams BindParamsOf(const Ref<IList>& records) {
  TBindParams params;
  if (!records) return params;
  for (int i = 0; i < records->Size(); ++i)
    if (Ref<IBindParamsMetaRec> record = Supports<IBindParamsMetaRec>(records->Get(i)))
      params.push_back({record->Name(), record->Value()});
  return params;
}

// A later parameter of the same name wins. An absent parameter and one with an empty value both
// answer "", which the template builders treat as missing.
std::string LastParam(const TBindParams& params, const std::string& name) {
  std::string value;
  for (const TBindParam& param : params)
    if (Text::SameText(param.Name, name)) value = param.Value;
  return value;
}

// The operation is described in one of two ways: by a type record, whose bindings are searched for
// the source's layer, or by parameters passed directly. Either way the same structure is filled,
// so the controllers need not know which it was.
TOperationParams ReadOperationParams(const std::string& controller,
                                     const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(controller, params,
                                       {"Операция.ИД", "Операция.ИсходныеДанные"});
  TOperationParams p;
  p.Source = params->Get_AsItf<ILayer>("Операция.ИсходныеДанные");
  if (!p.Source || !p.Source->GetDescription() || !p.Source->GetData())
    throw EBaseException(controller + ": параметр \"Операция.ИсходныеДанные\" не является слоем");
  p.Alias = p.Source->GetDescription()->Alias();
  p.OperationIDs = Text::Trim(params->Get_Value("Операция.ИД").AsString());
  Ref<IOperationTypesMetaRec> type =
      params->Exists("Операция.ТипОперации")
          ? params->Get_AsItf<IOperationTypesMetaRec>("Операция.ТипОперации")
          : nullptr;
  if (type) {
    p.TypeCode = type->Code();
    Ref<IList> bindings = type->Bindings();
    // The loop does not stop at a match, so when several bindings name this layer the last one
    // supplies both the parameters and the description layer. When none does, both keep their
    // initial values.
    for (int i = 0; bindings && i < bindings->Size(); ++i) {
      Ref<IBindToLayerMetaRec> binding = Supports<IBindToLayerMetaRec>(bindings->Get(i));
      if (!binding || !Text::SameText(binding->LayerAlias(), p.Alias)) continue;
      p.Params = BindParamsOf(binding->Params());
      p.DescriptionAlias = binding->DescriptionLayer();
    }
  } else {
    // Without a type record the caller has to pass the parameters and the type code itself; the
    // description layer stays optional and is empty when not given.
    Ucontrollersitf::CheckRequiredParams(controller, params,
                                         {"Операция.Параметры", "Операция.Тип", "Операция.ИД"});
    p.Params = BindParamsOf(GivenList(params, "Операция.Параметры"));
    p.TypeCode = params->Get_AsInteger("Операция.Тип");
    p.DescriptionAlias = params->Exists("Операция.СлойОписания")
                             ? params->Get_AsString("Операция.СлойОписания")
                             : std::string();
  }
  p.Restrictions = Umodificationmodel::RestrictionsParam(params, "ПараметрыОграниченийОпераций");
  if (params->Exists("Поправки.сЗаявки")) p.Requests = params->Get_Value("Поправки.сЗаявки");
  if (params->Exists("Поправки.сОперации")) p.Operations = params->Get_Value("Поправки.сОперации");

  Ref<IVariables> context = p.Source->GetContextParams();
  // These switches come from the source layer's context, not from the controller's parameters.
  // Without them rows are collapsed and changes are not marked.
  p.Collapse = ContextFlag(context, "Поправки.СвернутьПоправки", true);
  p.Mark = ContextFlag(context, "Поправки.ОтметитьИзменения", false);
  const std::string leftOut = ContextText(context, "Поправки.ДопАлиасы");
  // The extra keys and the extra mapping are meant for all layers but those listed in
  // "Поправки.ДопАлиасы". The alias is looked for as plain text anywhere in that value.
  if (leftOut.empty() || leftOut.find(p.Alias) == std::string::npos) {
    p.ExtraKeys = ContextText(context, "Поправки.ДопКлючи");
    p.ExtraParams = ContextText(context, "Поправки.ДопМаппинг");
  }
  return p;
}

// Appends the extra items to the base list and then carries out the removals among them. "-Name"
// deletes itself and the items whose left side is Name, wherever they stand: "A=A1,B=B1" with
// "-A,C=C1" gives "B=B1,C=C1".
std::string MergeMappingList(const std::string& base, const std::string& extra) {
  std::vector<std::string> items = Text::CommaTextSplit(base + "," + extra);
  // "-*" discards the whole base list: "A=A1" with "-*,B=B1" gives "B=B1". Any "-Name" among the
  // remaining items is still carried out below.
  const auto all = std::find(items.begin(), items.end(), std::string("-*"));
  if (all != items.end()) {
    items = Text::CommaTextSplit(extra);
    items.erase(std::remove(items.begin(), items.end(), std::string("-*")), items.end());
  }
  for (size_t i = items.size(); i-- > 0;) {
    if (i >= items.size()) continue;
    const std::string item = Text::Trim(items[i]);
    if (item.empty()) {
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // The length test keeps a lone "-" as an ordinary item, since it names nothing to remove.
    if (item.size() > 1 && item[0] == '-') {
      const std::string name = Text::Trim(item.substr(1));
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      for (size_t j = items.size(); j-- > 0;)
        if (Text::SameText(NameOf(items[j]), name))
          items.erase(items.begin() + static_cast<std::ptrdiff_t>(j));
      // The erasures may have moved the items still to be walked: start again from the end.
      i = items.size();
    }
  }
  return Text::CommaTextJoin(items);
}

// Turns the key and value parameters into a table with one row per item, role 1 for keys and 2 for
// values; other parameters are passed over. Keys "A=A1,B" give the rows A/A1/1 and B/B/1.
Ref<TStaticSet> BuildFieldMapping(const TBindParams& params, const std::string& extraKeys,
                                  const std::string& extraParams) {
  auto mapping = MakeRef<TStaticSet>();
  mapping->SetName("МаппингПолей");
  mapping->CreateField("ПолеСлоя", ftString, 255);
  mapping->CreateField("ПолеОперации", ftString, 255);
  mapping->CreateField("РольПоля", ftInteger);
  mapping->Open();
  TField* layerField = mapping->FieldByName("ПолеСлоя");
  TField* operationField = mapping->FieldByName("ПолеОперации");
  TField* role = mapping->FieldByName("РольПоля");
  for (const TBindParam& param : params) {
    int kind = 0;
    std::string value = param.Value;
    if (Text::SameText(param.Name, kKeysParam)) {
      kind = 1;
      // Extras are merged into a parameter that exists; without a keys parameter the extra keys
      // produce no rows, and the same holds for the values below.
      if (!extraKeys.empty()) value = MergeMappingList(value, extraKeys);
    } else if (Text::SameText(param.Name, kValuesParam)) {
      kind = 2;
      if (!extraParams.empty()) value = MergeMappingList(value, extraParams);
    } else {
      continue;
    }
    for (const std::string& item : Text::CommaTextSplit(value)) {
      if (Text::Trim(item).empty()) continue;
      std::string left, right;
      // An item without "=" stands for a field with the same name on both sides.
      if (!Text::SplitNameValue(item, left, right)) right = left;
      mapping->Append();
      layerField->SetAsString(Text::Trim(left));
      operationField->SetAsString(Text::Trim(right));
      role->SetAsInteger(kind);
      mapping->Post();
    }
  }
  mapping->First();
  return mapping;
}

// Role 0 answers the rows of both roles. Records are read through their buffers, so the cursor of
// the mapping is not moved.
std::vector<TFieldMapping> MappingRows(TStaticSet& mapping, int role) {
  std::vector<TFieldMapping> rows;
  for (TRecordBuffer record : mapping.AllRecords()) {
    TFieldMapping row;
    row.LayerField = mapping.FieldByName("ПолеСлоя")->Sector()->GetBufString(record);
    row.OperationField = mapping.FieldByName("ПолеОперации")->Sector()->GetBufString(record);
    row.Role = static_cast<int>(mapping.FieldByName("РольПоля")->Sector()->GetBufInteger(record));
    if (role == 0 || row.Role == role) rows.push_back(std::move(row));
  }
  return rows;
}

// Cuts full batches off the end of the list, so the order of identifiers is not kept: 600 of them
// give 600 down to 346, then 345 down to 91, then 1 to 90 in their original order. Exactly 255
// give a single batch and an empty list gives none, so no query is made.
std::vector<std::vector<std::string>> OperationBatches(const std::vector<std::string>& ids) {
  std::vector<std::vector<std::string>> batches;
  std::vector<std::string> rest = ids;
  while (rest.size() >= kOperationBatch) {
    // The last 255, taken from the end backwards.
    std::vector<std::string> batch(rest.rbegin(),
                                   rest.rbegin() + static_cast<std::ptrdiff_t>(kOperationBatch));
    rest.resize(rest.size() - kOperationBatch);
    batches.push_back(std::move(batch));
  }
  if (!rest.empty()) batches.push_back(std::move(rest));
  return batches;
}

// Collects the operation rows of all batches in one separate set. The description layer created
// here serves as the pattern for the fields and as the reader of each batch; its own data set is
// not what the caller gets.
Ref<TStaticSet> LoadOperationData(const std::string& operationIDs,
                                  const std::string& descriptionAlias, TStaticSet& mapping,
                                  const Ref<IVariables>& restrictions, int assembly) {
  Ref<ILayer> layer = ManagerOf(nullptr).CreateLayer(Variant(descriptionAlias), 1);
  Ref<TStaticSet> source = layer->GetData();
  if (source->Active()) source->Close();
  auto data = MakeRef<TStaticSet>();
  data->SetName("ДанныеОпераций");
  data->AssignFields(*source);
  // The two service fields are added before the set is opened; FillKeysAndParams writes them once
  // the rows are in.
  data->CreateField("Ключи", ftString, 8192);
  data->CreateField("Параметры", ftString, 8192);
  data->Open();
  std::vector<std::string> ids;
  for (const std::string& item : Text::CommaTextSplit(operationIDs))
    if (!Text::Trim(item).empty()) ids.push_back(Text::Trim(item));
  Ref<IVariables> vars = CoVariables::Create();
  for (const std::vector<std::string>& batch : OperationBatches(ids)) {
    // The restrictions go in first, so the assembly and the identifier list set after them replace
    // any values of the same names. Setting them the other way round could let a caller's
    // "$Layer.UpdateGroupIndex" displace the batch.
    if (restrictions) vars->AddAll(restrictions);
    vars->SetValue("$Version.Сборка", Variant(assembly));
    vars->SetValue("$Layer.UpdateGroupIndex", Variant(Text::CommaTextJoin(batch)));
    vars->SetValue("$Layer.UpdateGroupIndex.Ограничение", Variant("in"));
    RunTime(layer).Open(Ref<IInterface>(vars));
    // The layer is opened anew for the next batch, so its rows are moved to the collecting set
    // before that.
    data->PumpData(*layer->GetData(), usUnmodified);
  }
  FillKeysAndParams(*data, mapping);
  return data;
}

// Writes into each record which layer keys it really fills, and the list of value fields, which is
// the same for all records. With keys "A=A1,B=B1", a record with A1 set and B1 null gets "A". The
// indexing controller groups the records by this text.
void FillKeysAndParams(TStaticSet& data, TStaticSet& mapping) {
  const std::vector<TFieldMapping> rows = MappingRows(mapping);
  std::string values;
  for (const TFieldMapping& row : rows)
    if (row.Role == 2) values += (values.empty() ? "" : ",") + row.LayerField;
  TField* keys = data.FieldByName("Ключи");
  TField* params = data.FieldByName("Параметры");
  for (TRecordBuffer record : data.AllRecords()) {
    std::string present;
    for (const TFieldMapping& row : rows) {
      if (row.Role != 1) continue;
      // Presence is tested on the operation's field but the layer's field name is written. A field
      // the data lacks counts as null.
      TField* field = data.FindField(row.OperationField);
      if (field && !field->Sector()->BufIsNull(record))
        present += (present.empty() ? "" : ",") + row.LayerField;
    }
    keys->Sector()->SetBufString(record, present);
    params->Sector()->SetBufString(record, values);
  }
  data.First();
}

// Builds the GroupData spec for relative changes, which adds up the operation values per key. Keys
// "K=K1" and values "V=V1,W=W1" with a budget give
// "default=false;keys=K,BudgetRef;K=K1;BudgetRef=BudgetRef;V=sum(V1);W=sum(W1)".
std::string BuildModificationsTemplate(const TBindParams& params, const std::string& extraKeys,
                                       const std::string& extraParams, bool budget, bool mark,
                                       int typeCode, const std::string& alias) {
  std::string keys = LastParam(params, kKeysParam);
  std::string values = LastParam(params, kValuesParam);
  const std::string assignments = LastParam(params, kTemplateParam);
  // LastParam answers "" for a missing parameter, so missing and empty raise alike, before a spec
  // without keys or values can reach GroupData.
  if (keys.empty()) throw EBaseException(MissingParam(kKeysParam, typeCode, alias));
  if (values.empty()) throw EBaseException(MissingParam(kValuesParam, typeCode, alias));
  // The wrapping in sum() is plain text replacement: "V=V1,W=W1" becomes "V=sum(V1,W=sum(W1", then
  // "V=sum(V1),W=sum(W1", and the last bracket is added. Each value item must therefore be one
  // "field=field" pair with no other "=" or comma in it.
  values = Replace(Replace(values, "=", "=sum("), ",", "),") + ")";
  // Added after the wrapping, so that the "=" signs of the assignments do not get a sum() too.
  if (!assignments.empty()) values += "; " + assignments;
  if (budget) keys += ",BudgetRef=BudgetRef";
  // Merged after BudgetRef was added, so an extra "-BudgetRef" or "-*" can take the budget out of
  // the keys again.
  if (!extraKeys.empty()) keys = MergeMappingList(keys, extraKeys);
  // Extra value items arrive after the wrapping and are used as written; one that should be summed
  // has to bring its own sum().
  if (!extraParams.empty()) values = MergeMappingList(values, extraParams);
  std::string result = "default=false;keys=" + ItemNames(keys) + ";" + Replace(keys, ",", ";") +
                       ";" + Replace(values, ",", ";");
  if (mark) result += ";UpdateGroupIndex=UpdateGroupIndex";
  return result;
}

// Like the template for relative changes, but values are not summed, no change mark can be added,
// and the spec starts with "insert=false". Keys "K=K1" and the value "V=V1" without a budget give
// "insert=false;default=false;keys=K;K=K1;V=V1".
std::string BuildNoteTemplate(const TBindParams& params, const std::string& extraKeys,
                              const std::string& extraParams, bool budget, int typeCode,
                              const std::string& alias) {
  std::string keys = LastParam(params, kKeysParam);
  std::string values = LastParam(params, kValuesParam);
  const std::string assignments = LastParam(params, kTemplateParam);
  if (keys.empty()) throw EBaseException(MissingParam(kKeysParam, typeCode, alias));
  if (values.empty()) throw EBaseException(MissingParam(kValuesParam, typeCode, alias));
  if (!assignments.empty()) values += "; " + assignments;
  if (budget) keys += ",BudgetRef=BudgetRef";
  if (!extraKeys.empty()) keys = MergeMappingList(keys, extraKeys);
  if (!extraParams.empty()) values = MergeMappingList(values, extraParams);
  return "insert=false;default=false;keys=" + ItemNames(keys) + ";" + Replace(keys, ",", ";") +
         ";" + values;
}

// Pairs field names with the texts TModificationOnPumpRecord writes into new rows. Fields without
// a default text, or absent from the data, are left out.
std::vector<std::pair<std::string, std::string>> DefaultTexts(const Ref<ILayer>& layer) {
  std::vector<std::pair<std::string, std::string>> defaults;
  Ref<TStaticSet> data = layer->GetData();
  Ref<ILayerDescription> description = layer->GetDescription();
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const std::string name = fields->FieldName();
    const std::string text = fields->DefaultValue();
    if (text.empty() || !data->FindField(name)) continue;
    // The text goes through the field's type into a scratch row and is read back.
    TStaticSet scratch;
    scratch.AssignFields(*data, name);
    scratch.Open();
    scratch.Append();
    TField& field = *scratch.FieldByName(name);
    LayerFieldTypes().GetFieldType(fields->FieldType()).AssignText(field, text);
    // A default that its type turns into null is kept as an empty text, which the hook later
    // passes over.
    defaults.emplace_back(name, field.IsNull() ? std::string() : field.AsString());
    scratch.Cancel();
  }
  // Comes last in the list: the hook fills null fields in order, so a default described for
  // LayerRef itself takes effect before this layer identifier.
  if (data->FindField("LayerRef"))
    defaults.emplace_back("LayerRef", std::to_string(description->DataLayerID()));
  return defaults;
}

// ---- Pump hooks ------------------------------------------------------------------------------

TIndexingOnPumpRecord::TIndexingOnPumpRecord(TStaticSet& data,
                                             const std::vector<TFieldMapping>& values) {
  // Pairs each value field with its work field: the mapping V=P needs both "V" and "V_P". A pair
  // with either one absent is dropped, so TCreatePercentFieldsController has to run on the layer
  // beforehand.
  for (const TFieldMapping& row : values) {
    TField* value = data.FindField(row.LayerField);
    TField* work = data.FindField(row.LayerField + "_" + row.OperationField);
    if (value && work) fields_.emplace_back(value, work);
  }
  // The hook is given `this`, and the pairs hold plain field pointers. The object must therefore
  // stay where it is, and the set must keep its fields, for as long as the hook is connected.
  hook_ = Udatasethooks::ConnectPumpRecord(data, TPumpRecordEvent{&OnPump, this},
                                           Udatasethooks::TOnRemove::RestorePrevious);
}

// Replaces the value by the given percentage of it: a value of 200 with 110 in the work field
// becomes 220. If either is null the value stays as it is, so rows no operation reached are not
// zeroed.
bool TIndexingOnPumpRecord::OnPump(void* self, TStaticSet&, TRecordHandle, int, int) {
  for (auto& [value, work] : static_cast<TIndexingOnPumpRecord*>(self)->fields_) {
    if (work->IsNull() || value->IsNull()) continue;
    value->SetAsFloat(work->AsFloat() * value->AsFloat() / 100.0);
  }
  return true;
}

// Numbering starts below minus the row count at this moment: a set of 10 rows gives its first new
// row -11 and the next -12. The hook must be created before new rows are pumped in, or the count
// would already include them.
TModificationOnPumpRecord::TModificationOnPumpRecord(
    TStaticSet& data, const std::vector<std::pair<std::string, std::string>>& defaults,
    const std::string& idField)
    : id_(data.FindField(idField)), next_(-(data.RecordCount() + 1)) {
  for (const auto& [name, text] : defaults)
    if (TField* field = data.FindField(name)) defaults_.emplace_back(field, text);
  hook_ = Udatasethooks::ConnectPumpRecord(data, TPumpRecordEvent{&OnPump, this},
                                           Udatasethooks::TOnRemove::RestorePrevious);
}

bool TModificationOnPumpRecord::OnPump(void* self, TStaticSet&, TRecordHandle, int, int) {
  auto* hook = static_cast<TModificationOnPumpRecord*>(self);
  // Having no id is what marks a row as new. A row with an id is left untouched, defaults
  // included, and so is every row when the set has no id field.
  if (!hook->id_ || !hook->id_->IsNull()) return true;
  // Minus the row's number in the set: rows are appended after those the set held.
  hook->id_->SetAsInteger(hook->next_--);
  // Defaults fill gaps only; a value the operation row brought along is kept.
  for (auto& [field, text] : hook->defaults_)
    if (field->IsNull() && !text.empty()) field->SetAsString(text);
  return true;
}

}  // namespace Uoperationcontrollers

using namespace Uoperationcontrollers;

// ---- Indexing ----------------------------------------------------------------------------------

void TIndexingController::Perform(const Ref<IParamValues>& params) {
  TOperationParams p = ReadOperationParams(ClassName(), params);
  Ref<IVariables> context = p.Source->GetContextParams();
  // Stays -1 when the context has no version variable or a null one, and goes to LoadOperationData
  // in that form.
  int assembly = -1;
  if (context && context->Exists("$Version.Сборка") &&
      !context->GetValue("$Version.Сборка").IsClear())
    assembly = context->GetValue("$Version.Сборка").AsInteger();
  // When collapsing, these rows serve for the BudgetRef check and for the extended grouping; the
  // percentages come from a second reading by LoadOperationData, which adds the key lists.
  Ref<ILayer> rows = OperationRows(p);
  Ref<TStaticSet> sourceData = p.Source->GetData();
  // Without collapsing the operation rows are put beside the source rows as they are, and no
  // percentage is calculated.
  if (!p.Collapse) {
    sourceData->PumpData(*rows->GetData(), usUnmodified);
    return;
  }
  // The work copy: the source's layer with the percentage work fields, holding its rows.
  Ref<ILayer> work = ManagerOf(p.Source).CreateLayer(Variant(p.Source->LayerID()));
  Ref<TStaticSet> workData = work->GetData();
  // Closed first, so that the controller below can add its fields the ordinary way; on an open set
  // it depends on AddFieldInPlace, which may refuse and make it raise.
  if (workData->Active()) workData->Close();
  MakeRef<TCreatePercentFieldsController>()->Perform(
      TParamValues::Create({{"Операция.ИсходныеДанные", Ref<IInterface>(work)}}));
  work->OpenEmpty();
  workData = work->GetData();
  workData->PumpData(*sourceData, usUnmodified);

  Ref<TStaticSet> pumpMapping = BuildFieldMapping(p.Params, p.ExtraKeys, p.ExtraParams);
  // Connected after the source rows were copied in, so the multiplication happens during the
  // GroupData calls below and not during the copying.
  TIndexingOnPumpRecord hook(*workData, MappingRows(*pumpMapping, 2));
  // BudgetRef can be a key only if both sides have the field.
  const bool budget = BothHaveBudget(*rows->GetData(), *sourceData);

  Ref<TStaticSet> mapping = BuildFieldMapping(p.Params, p.ExtraKeys, p.ExtraParams);
  Ref<TStaticSet> data =
      LoadOperationData(p.OperationIDs, p.DescriptionAlias, *mapping, p.Restrictions, assembly);
  const std::vector<TFieldMapping> rowsOfMapping = MappingRows(*mapping);
  std::string workItems;
  // The spec assigns to the work fields and not to the values themselves, so the source's value is
  // still there as the other factor when the hook multiplies.
  for (const TFieldMapping& row : rowsOfMapping)
    if (row.Role == 2)
      workItems += row.LayerField + "_" + row.OperationField + "=" + row.LayerField + ";";
  const std::string assignments = LastParam(p.Params, kTemplateParam);
  // Rows of the operation data are merged per distinct key set, each group on its own keys:
  // the key items of fields the group leaves null are left out too, so that a row naming a
  // whole section never writes its empty codes into the rows it raises.
  std::map<std::string, std::vector<TRecordBuffer>> groups;
  // The map sorts its groups by key text; this list keeps the order in which the key sets first
  // appeared, and the groups are applied in that order.
  std::vector<std::string> order;
  TField* keysField = data->FieldByName("Ключи");
  for (TRecordBuffer record : data->AllRecords()) {
    const std::string keys = keysField->Sector()->GetBufString(record);
    auto [it, added] = groups.try_emplace(keys);
    if (added) order.push_back(keys);
    it->second.push_back(record);
  }
  for (const std::string& keyList : order) {
    std::vector<std::string> names;
    for (const std::string& name : Text::CommaTextSplit(keyList))
      if (!Text::Trim(name).empty()) names.push_back(Text::Trim(name));
    std::string keys = keyList, keyItems;
    // A group that fills no key field has an empty list; the comma is left out then and BudgetRef
    // alone remains.
    if (budget) keys += (keys.empty() ? "" : ",") + std::string("BudgetRef");
    // Only the key items this group fills enter the spec. With keys "A=A1,B=B1", the group "A"
    // gets "keys=A" and "A=A1;", and B is neither compared nor written.
    for (const TFieldMapping& row : rowsOfMapping)
      if (row.Role == 1 && std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return Text::SameText(n, row.LayerField);
          }))
        keyItems += row.LayerField + "=" + row.OperationField + ";";
    std::string spec =
        "insert=false;default=false;keys=" + keys + ";" + workItems + keyItems + assignments + ";";
    if (budget) spec += ";BudgetRef=BudgetRef";
    if (p.Mark) spec += ";UpdateGroupIndex=UpdateGroupIndex";
    workData->GroupData(*data, groups[keyList], spec);
  }
  // The source is emptied only now, when the work copy holds all of its rows with every group
  // applied. An exception during the grouping leaves the source's rows in place.
  sourceData->Clear();
  sourceData->PumpData(*workData, usUnmodified);
  sourceData->First();
}

// ---- Relative changes and notes --------------------------------------------------------------

void TModificationsController::Perform(const Ref<IParamValues>& params) {
  TOperationParams p = ReadOperationParams(ClassName(), params);
  Ref<TStaticSet> sourceData = p.Source->GetData();
  // Created before any operation row reaches the source, so that pumped and grouped rows alike get
  // their id and defaults. As a local object it lasts until the end of the method, through the
  // recalculation too.
  TModificationOnPumpRecord hook(*sourceData, DefaultTexts(p.Source));
  Ref<ILayer> rows = OperationRows(p);
  if (p.Collapse) {
    const bool budget = BothHaveBudget(*rows->GetData(), *sourceData);
    sourceData->GroupData(*rows->GetData(),
                          BuildModificationsTemplate(p.Params, p.ExtraKeys, p.ExtraParams, budget,
                                                     p.Mark, p.TypeCode, p.Alias));
  } else {
    sourceData->PumpData(*rows->GetData(), usUnmodified);
  }
  // Runs unless the caller passes false; false skips the recalculation of formula fields as well
  // as the dereferencing.
  const bool dereference =
      !params->Exists("ВыполнитьРазыменовки") || params->Get_AsBoolean("ВыполнитьРазыменовки");
  if (dereference) RecalculateAndDereference(p.Source);
}

// Follows the same path as the modification controller but connects no hook, so it gives rows
// neither ids nor defaults, and it recalculates and dereferences unconditionally.
void TNoteController::Perform(const Ref<IParamValues>& params) {
  TOperationParams p = ReadOperationParams(ClassName(), params);
  Ref<TStaticSet> sourceData = p.Source->GetData();
  Ref<ILayer> rows = OperationRows(p);
  if (p.Collapse) {
    const bool budget = BothHaveBudget(*rows->GetData(), *sourceData);
    sourceData->GroupData(*rows->GetData(), BuildNoteTemplate(p.Params, p.ExtraKeys, p.ExtraParams,
                                                              budget, p.TypeCode, p.Alias));
  } else {
    sourceData->PumpData(*rows->GetData(), usUnmodified);
  }
  RecalculateAndDereference(p.Source);
}

// ---- Percent work fields ---------------------------------------------------------------------

void TCreatePercentFieldsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Операция.ИсходныеДанные"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Операция.ИсходныеДанные");
  if (!layer || !layer->GetDescription() || !layer->GetData())
    throw EBaseException(std::string(ClassName()) +
                         ": параметр \"Операция.ИсходныеДанные\" не является слоем");
  Ref<TStaticSet> data = layer->GetData();
  const std::string alias = layer->GetDescription()->Alias();
  // The percentage bindings of the layer, chosen by comparing the records' fields (an alias
  // may hold any character, a quote too).
  TBindParams values;
  // Values of all matching bindings are collected, because several operation types may index the
  // same layer and each may need its own work fields.
  Ref<TLayerEntityList> bindings = EntityManager()->GetEntityList(Uoperationmeta::kBindingsAlias);
  for (int i = 0; bindings && i < bindings->Size(); ++i) {
    Ref<IBindToLayerMetaRec> binding = Supports<IBindToLayerMetaRec>(bindings->Get(i));
    if (!binding || binding->OperationType() != 1 || !Text::SameText(binding->LayerAlias(), alias))
      continue;
    for (const TBindParam& param : BindParamsOf(binding->Params()))
      if (param.Name == kValuesParam) values.push_back(param);
  }
  // No extras are merged here: the work fields follow from the registered bindings alone.
  Ref<TStaticSet> mapping = BuildFieldMapping(values, {}, {});
  for (const TFieldMapping& row : MappingRows(*mapping)) {
    const std::string name = row.LayerField + "_" + row.OperationField;
    // A field that is already there is kept, so a pair repeated in several bindings, or a second
    // run on the same layer, adds nothing.
    if (data->FindField(name)) continue;
    TField* value = data->FindField(row.LayerField);
    if (!value) continue;
    // Cloning gives the work field the type of its value field. It must not be required, because
    // rows without a percentage leave it null.
    Ref<TField> field = value->CloneDefinition();
    field->SetFieldName(name);
    field->SetRequired(false);
    // A closed set simply takes the new definition; an open one must accept it in place, and a
    // refusal raises, since the hook would otherwise drop the pair and leave the value unindexed.
    if (!data->Active())
      data->AddField(field);
    else if (!data->AddFieldInPlace(field))
      throw EBaseException(std::string(ClassName()) + ": данные слоя " + alias + " открыты, поле " +
                           name + " создать нельзя");
  }
}
