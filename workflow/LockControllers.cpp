/*
 * Answers whether a field or record of a layer may be changed, by running lock visitors over a
 * schema and remembering the answers inside the record itself. Preparation connects a field check
 * to the layer and adds two cache fields; the field check then keeps one letter per field in the
 * first and hands the second to the visitor run. A change empties both for the current record, so
 * the next question is decided afresh. A new detail gets its own bind with the schema and a path
 * from the main layer, which its checks read. The rest supplies ready-made lock controllers and
 * builds a lock over natural-key fields, following details recursively. Preparation has to come
 * before the checks, since they look the cache fields up by name.
 */
#include "workflow/LockControllers.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <set>

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "workflow/LockCtrls.h"
#include "workflow/LockRule.h"
#include "workflow/SimpleLockInfo.h"

namespace Ulocks {

namespace {

constexpr const char* kCanModifyFieldEvent = "МожноРедактироватьПоле";
constexpr const char* kDetailBindPrefix = "DetailBind";
constexpr int kDetailFieldType = 14;
// Unlike type 14, whose record names the layer directly, a record of this type names another field
// of the master, and that field's current value is the layer alias.
constexpr int kDynamicDetailFieldType = 19;
constexpr int kLinkedFieldType = 13;

// The function-local static is built on first use, so the source can be installed during start-up
// whatever the order in which other globals are initialized. It returns a reference, which lets
// the setter replace the value in place.
TPrototypeDescriptionSource& PrototypeSource() {
  static TPrototypeDescriptionSource source;
  return source;
}

//! Calls `visit` for every record of a fields description in row order, keeping its position.
void ForEachField(const Ref<ILayerFieldsDescription>& fields,
                  const std::function<bool(ILayerFieldsDescription&)>& visit) {
  Ulayerfieldsdescription::ForEachFieldRecord(fields, visit);
}

Ref<ILayerFieldsDescription> FieldsOf(const Ref<ILayerDescription>& description) {
  return description ? description->GetFieldsDescription() : nullptr;
}

//! The text of a Путь value: a boxed text, else the value as text (Empty and Null: "").
std::string PathText(const Variant& value) {
  if (value.IsEmpty() || value.IsNull()) return {};
  if (value.IsInterface()) {
    // A boxed object that is not a text gives "", the same as no path at all.
    Ref<IStringValue> text = Supports<IStringValue>(value.AsInterface());
    return text ? text->GetValue() : std::string();
  }
  return value.AsString();
}

Ref<ILayer> CheckedLayer(const Ref<IParamValues>& params, const char* name = "Слой") {
  // An absent parameter and a null layer end in the same exception, so callers use the result
  // without testing it.
  Ref<ILayer> layer = params->Exists(name) ? params->Get_AsItf<ILayer>(name) : nullptr;
  if (!layer) throw EBaseException(kNoLayerMessage);
  return layer;
}

Ref<ILockSchema> CheckedSchema(const Ref<IParamValues>& params) {
  Ref<ILockSchema> schema =
      params->Exists("Модель") ? params->Get_AsItf<ILockSchema>("Модель") : nullptr;
  if (!schema) throw EBaseException(kNoSchemaMessage);
  return schema;
}

// A null layer, a layer without a data set and a closed data set all count as not open. The checks
// ask this before they touch fields or record buffers.
bool IsOpen(const Ref<ILayer>& layer) {
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  return data && data->Active();
}

//! The text of the current record of a cache field ("" when null).
std::string CurrentText(TField& field) {
  TStaticSet* data = field.DataSet();
  TRecordBuffer buffer = data ? data->ActiveBuffer() : nullptr;
  if (!buffer || field.Sector()->BufIsNull(buffer)) return {};
  return field.Sector()->GetBufString(buffer);
}

//! Writes a cache text into the current record: straight into the record, so no edit state,
//! change event, update status or save follows.
void WriteCurrent(TField& field, const std::string& text) {
  TStaticSet* data = field.DataSet();
  TRecordBuffer buffer = data ? data->ActiveBuffer() : nullptr;
  if (!buffer) return;
  // An empty text is stored as null, which CurrentText reads back as "". A cleared cache therefore
  // looks the same as one that was never filled.
  if (text.empty())
    field.Sector()->SetBufVariant(buffer, Variant::Null());
  else
    field.Sector()->SetBufString(buffer, text);
}

//! Adds a not-required, read-only cache field.
void AddCacheField(TStaticSet& data, const Ref<TField>& field) {
  // Not required, because the cache stays null until the first check fills it. Read-only does not
  // hinder WriteCurrent, which writes through the field's sector and not through the field's
  // value.
  field->SetRequired(false);
  field->SetReadOnly(true);
  data.AddField(field);
}

//! Collects the natural-key entries of a description under `prefix`; `path` holds the folded
//! aliases from the main description down to this one.
void CollectNaturalKey(const Ref<ILayerDescription>& description, const std::string& prefix,
                       std::vector<std::string>& path, std::vector<std::string>& names) {
  Ref<ILayerFieldsDescription> fields = FieldsOf(description);
  if (!fields) return;
  for (const std::string& raw :
       Text::DelimitedTextSplit(description->GetNaturalKeyList(false), ',')) {
    // Blanks around a name and empty parts are dropped: "Code, Year," gives Code and Year.
    const std::string key = Text::Trim(raw);
    if (key.empty()) continue;
    names.push_back(prefix + key);
    // Stays false when the description has no record for the key. The key name itself is still
    // listed then, but no linked fields are looked up for it.
    bool linked = false;
    // Returning true goes on to the next record and false ends the walk. Names are compared
    // without regard to case, while the list keeps the spelling used in the key list.
    ForEachField(fields, [&](ILayerFieldsDescription& f) {
      if (!Text::SameText(f.FieldName(), key)) return true;
      linked = f.FieldType() == kLinkedFieldType || !f.HandlerName().empty();
      return false;
    });
    if (!linked) continue;
    // When the key is a link, the fields linked to it are listed as well, so that they fall under
    // the same lock as the key.
    Ref<IList> members = fields->GetLinkedFieldList(key);
    for (int i = 0; members && i < members->Size(); ++i)
      if (Ref<ILayerFieldDescription> member = Supports<ILayerFieldDescription>(members->Get(i)))
        names.push_back(prefix + member->FieldName());
  }
  // Details are gathered first and followed after the walk has ended, so the recursion does not
  // run inside the walk's callback. It also puts a layer's own names before those of its details.
  std::vector<std::pair<std::string, std::string>> details;  // field name, detail alias
  ForEachField(fields, [&](ILayerFieldsDescription& f) {
    if (f.FieldType() == kDetailFieldType) details.emplace_back(f.FieldName(), f.RawClsName());
    return true;
  });
  const TPrototypeDescriptionSource& source = PrototypeSource();
  // Without a source the layer's own key names, already collected above, remain the whole result
  // for this level.
  if (!source) return;
  for (const auto& [fieldName, alias] : details) {
    if (alias.empty()) continue;  // a detail field that names no layer
    const std::string folded = Text::FoldCase(alias);
    // A detail already on the path (the layer itself, or a layer above it) would repeat the
    // collection without end.
    if (std::find(path.begin(), path.end(), folded) != path.end()) continue;
    Ref<ILayerDescription> detail = source(alias);
    if (!detail) continue;
    // The alias is on the path just while its own branch is followed. If layer M has a detail
    // field Rows leading to R with key No, the path grows from {m} to {m, r}, "Rows.No" is added,
    // and the pop brings back {m}. A second detail field leading to R is thus still followed under
    // its own prefix.
    path.push_back(folded);
    CollectNaturalKey(detail, prefix + fieldName + ".", path, names);
    path.pop_back();
  }
}

// Atomic, so details created on different threads at the same time still draw different numbers.
// It is incremented before use, which makes the first key "DetailBind1".
std::atomic<uint64_t> detailBindCounter{0};

}  // namespace

TPrototypeDescriptionSource SetPrototypeDescriptionSource(TPrototypeDescriptionSource source) {
  // The old source is moved out before the new one takes its place; a caller that replaces it for
  // a while can install the returned value again afterwards.
  TPrototypeDescriptionSource previous = std::move(PrototypeSource());
  PrototypeSource() = std::move(source);
  return previous;
}

std::vector<std::string> NaturalKeyFieldNames(const Ref<ILayerDescription>& description) {
  std::vector<std::string> names;
  if (!description) return names;
  // The path starts with the description's own alias, so a detail field pointing back to the same
  // layer is skipped at the first level.
  std::vector<std::string> path{Text::FoldCase(description->Alias())};
  CollectNaturalKey(description, "", path, names);
  return names;
}

namespace {
// Both the registration and the list of names are built from these rows, so a controller added
// here appears in both.
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows() {
  using Ucontrollerfactory::Row;
  return {Row<TAfterCustomizeLayerController>(),
          Row<TCanModifyFieldController>(),
          Row<TCanInsertRecordsController>(),
          Row<TCanDeleteRecordsController>(),
          Row<TFieldChangeController>(),
          Row<TOnCreateDetailController>(),
          Row<TCreatePathForBind>(),
          Row<TAlwaysYesController>(),
          Row<TAlwaysNoController>(),
          Row<TAfterPostController>(),
          Row<TForModifyRecordsLockController>(),
          Row<TCreateLockForNaturalKey>(),
          Row<TAddLockForNaturalKey>()};
}
}  // namespace

void RegisterLockControllers() {
  Ucontrollerfactory::RegisterRows(ControllerRows());
}

TRegisteredNames LockControllerNames() {
  return Ucontrollerfactory::NamesOf(ControllerRows());
}

}  // namespace Ulocks

using namespace Ulocks;

// ---- TAfterCustomizeLayerController -------------------------------------------------------------

void TAfterCustomizeLayerController::Perform(const Ref<IParamValues>& params) {
  if (!params || !params->Exists("Слой") || !params->Exists("Модель") || !params->Exists("Кэш"))
    return;
  Ref<ILayer> layer = CheckedLayer(params);
  // The result is dropped; the call is made for its exception, which comes before any listener or
  // field of the layer has been touched.
  CheckedSchema(params);
  // Preparing twice must not stack checks.
  if (Ref<IControllerDelegate> delegate = layer->Get_Delegate(kCanModifyFieldEvent)) {
    for (int i = 0; i < delegate->Get_ListenerCount(); ++i) {
      Ref<IController> listener = delegate->Get_Listener(i);
      if (dynamic_cast<TCanModifyFieldController*>(listener.get())) {
        layer->DisconnectController(kCanModifyFieldEvent, listener);
        // Leaves the loop straight after disconnecting, because the count and index belong to the
        // list as it was before. One removal is enough: each preparation takes out one check
        // before it connects one.
        break;
      }
    }
  }
  // A new instance is needed because a check reads the schema and path from its cache object once
  // and keeps them. The old one would go on answering with the earlier schema.
  layer->ConnectController(
      kCanModifyFieldEvent,
      Ref<IController>(MakeRef<TCanModifyFieldController>(params->Get_AsItf("Кэш"))));

  Ref<TStaticSet> data = layer->GetData();
  if (!data->FindField(kLockCacheField)) {
    // The cache text holds a letter per field next to the schema's stamp, hence the field count
    // plus 128. With 40 fields the size is 168 and a plain string field is used; 896 fields give
    // exactly 1024 and still do, while 897 give 1025 and take the long string field.
    const int size = data->FieldCount() + 128;
    if (size > 1024)
      AddCacheField(*data, MakeRef<TLongStringField>(kLockCacheField, size));
    else
      AddCacheField(*data, MakeRef<TStringField>(kLockCacheField, size));
  }
  if (!data->FindField(kLockCacheFieldForControllers))
    AddCacheField(*data, MakeRef<TStringField>(kLockCacheFieldForControllers, 1024));
}

// ---- TCanModifyFieldController ------------------------------------------------------------------

TCanModifyFieldController::TCanModifyFieldController(const Ref<IInterface>& cache)
    : cache_(cache), hasCache_(static_cast<bool>(cache)) {}

void TCanModifyFieldController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Слой", "ИмяПоля", "Модель", "Путь", "ГлавныйСлой"});
  Ref<ILayer> layer = CheckedLayer(params);
  Ref<ILockSchema> schema = CheckedSchema(params);
  // Optional: when the parameter is absent the record is taken as not the current one.
  const bool isCurrent =
      params->Exists("ЭтоТекущаяЗапись") && params->Get_AsBoolean("ЭтоТекущаяЗапись");
  // This route takes the schema, path and main layer from the parameters, whereas CanModify takes
  // them from the cache object. Both end in Check, so they share its rules and the cached letters.
  const bool result =
      Check(layer, params->Get_AsString("ИмяПоля"), isCurrent,
            params->Get_AsItf<ILayer>("ГлавныйСлой"), PathText(params->Get_Value("Путь")), schema);
  params->Set_Value("Результат", Variant(result));
}

bool TCanModifyFieldController::ReadCache(Ref<ILayer>& mainLayer) {
  if (!hasCache_) return false;
  // The locked reference keeps the cache object alive until this call returns. If it has already
  // ended, no property accessor is found and the answer is false, which the callers treat as
  // having no locks.
  Ref<IInterface> cache = cache_.Lock();
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(cache);
  if (!props) return false;
  // A Модель or Путь put into the cache object after the first read is not seen by this instance,
  // so both must be in place before the first check.
  if (!cacheRead_) {
    schema_ = Supports<ILockSchema>(props->GetValue("Модель").AsInterface());
    path_ = PathText(props->GetValue("Путь"));
    cacheRead_ = true;
  }
  // Fetched on each call and handed to the caller, not stored in a member, so this controller does
  // not keep the main layer alive.
  mainLayer = Supports<ILayer>(props->GetValue("ГлавныйСлой").AsInterface());
  return static_cast<bool>(schema_);
}

bool TCanModifyFieldController::CanModify(const Ref<ILayer>& layer, const std::string& fieldName,
                                          bool isCurrentRecord) {
  Ref<ILayer> mainLayer;
  if (!ReadCache(mainLayer)) return true;
  return Check(layer, fieldName, isCurrentRecord, mainLayer, path_, schema_);
}

void TCanModifyFieldController::GetLockReason(const Ref<ILayer>& layer,
                                              const std::string& fieldName, std::string& text) {
  // Cleared before the first return, so a caller's old text is not mistaken for a reason.
  text.clear();
  Ref<ILayer> mainLayer;
  if (!ReadCache(mainLayer)) return;
  CollectLockHints(schema_, mainLayer, layer, text, path_, fieldName);
}

const TCanModifyFieldController::TPositions& TCanModifyFieldController::PositionsOf(
    const Ref<ILayer>& layer) {
  // The search also drops the entries of layers that have ended. As the comparison is made on a
  // locked reference, a new layer placed at the address of a dead one cannot pick up the old map.
  for (auto it = positions_.begin(); it != positions_.end();) {
    Ref<ILayer> held = it->Layer.Lock();
    if (!held) {
      it = positions_.erase(it);
      continue;
    }
    if (held.get() == layer.get()) return it->Positions;
    ++it;
  }
  // Positions follow the row order of the description: the first field gets 1, the second 2. The
  // returned reference points into the vector and holds until a later call adds or drops an entry,
  // which is why Check takes what it needs from it before running the visitor.
  TLayerPositions entry{WeakRef<ILayer>(layer), {}};
  int position = 0;
  ForEachField(FieldsOf(layer->GetDescription()), [&](ILayerFieldsDescription& f) {
    entry.Positions.emplace(Text::FoldCase(f.FieldName()), ++position);
    return true;
  });
  positions_.push_back(std::move(entry));
  return positions_.back().Positions;
}

bool TCanModifyFieldController::Check(const Ref<ILayer>& layer, const std::string& fieldName,
                                      bool isCurrentRecord, const Ref<ILayer>& mainLayer,
                                      const std::string& path, const Ref<ILockSchema>& schema) {
  // With either data set closed there is no record to judge, and the field counts as editable.
  if (!IsOpen(mainLayer) || !IsOpen(layer)) return true;
  Ref<TStaticSet> data = layer->GetData();
  TField* lockCache = data->FieldByName(kLockCacheFieldForControllers);
  auto evaluate = [&] {
    return RunLockVisitor(schema, layer, mainLayer, isCurrentRecord,
                          Ref<ILockVisitor>(MakeRef<TCanModifyFieldLockVisitor>(fieldName, path)),
                          lockCache);
  };
  // For the current record of an inserting data set the locks are asked on every call; the letters
  // are neither read nor written.
  if (data->State() == dsInsert && isCurrentRecord) return evaluate();

  const TPositions& positions = PositionsOf(layer);
  auto found = positions.find(Text::FoldCase(fieldName));
  // A field unknown to the layer's description has no letter and is editable without asking the
  // locks.
  if (found == positions.end()) return true;
  const size_t position = static_cast<size_t>(found->second);

  TField* fieldCache = data->FieldByName(kLockCacheField);
  const uint64_t stamp = schema->GetStamp();
  const std::string read = CurrentText(*fieldCache);
  std::string letters(CachedLockLetters(read, stamp));
  // X means not decided yet. A text with fewer letters than the layer has fields, including an
  // empty one, is replaced as a whole by X, so no letter of a shorter text is carried over.
  if (letters.size() < positions.size()) letters.assign(positions.size(), 'X');
  if (letters.empty()) return evaluate();
  char& letter = letters[position - 1];
  if (letter == 'X') {
    // E stands for editable and D for denied. If the second of three fields is asked first, "XXX"
    // becomes "XEX" or "XDX"; once that is stored, the next question about this field is answered
    // without a visitor run, while the other two are still open.
    letter = evaluate() ? 'E' : 'D';
    // While the current record is being edited, a new decision is returned but not stored, so it
    // is taken again at the next question. Letters stored earlier are still used during the edit.
    if (!data->IsEmpty() && (data->State() == dsBrowse || !isCurrentRecord))
      WriteCurrent(*fieldCache, LockCacheText(stamp, letters));
  }
  return letter == 'E';
}

// ---- Record checks, cache clearing --------------------------------------------------------------

void TRecordLockCheckController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Слой", "Модель", "Путь", "ГлавныйСлой"});
  const std::string path = PathText(params->Get_Value("Путь"));
  Ref<ILayer> mainLayer = params->Get_AsItf<ILayer>("ГлавныйСлой");
  Ref<ILayer> layer = CheckedLayer(params);
  // Tested before the schema is fetched, so with a closed data set a null Модель does not raise an
  // exception here.
  if (!IsOpen(mainLayer) || !IsOpen(layer)) return;
  Ref<ILockSchema> schema = CheckedSchema(params);
  // The check is made for the current record, with the operation telling insertion from deletion.
  // Unlike the field check, the answer gets no letter in the record, so the visitor runs each
  // time.
  const bool allowed =
      RunLockVisitor(schema, layer, mainLayer, true,
                     Ref<ILockVisitor>(MakeRef<TCanInsertOrDeleteLockVisitor>(path, operation_)),
                     layer->GetData()->FieldByName(kLockCacheFieldForControllers));
  params->Set_Value(resultName_, Variant(allowed));
}

void TFieldChangeController::Perform(const Ref<IParamValues>& params) {
  if (!params || !params->Exists("Слой")) return;
  Ref<ILayer> layer = CheckedLayer(params);
  Ref<TStaticSet> data = layer->GetData();
  if (!data->Active()) return;
  // Looked up with FindField, so a layer that was never prepared is passed over quietly. Other
  // records of the data set keep their cached answers.
  for (const char* name : {kLockCacheFieldForControllers, kLockCacheField})
    if (TField* field = data->FindField(name)) WriteCurrent(*field, {});
}

// ---- Details -----------------------------------------------------------------------------------

std::string TOnCreateDetailController::DetailFieldName(const Ref<ILayer>& master,
                                                       const std::string& detailAlias) {
  // The customization hook may put another component name in place of the alias, and the fields
  // are then matched against that name. An empty final name does not replace the alias.
  std::string alias = detailAlias;
  if (Ref<IComponentCustomizationSupport> support =
          Supports<IComponentCustomizationSupport>(Uglobalvars::ObjectFactory()))
    if (Ref<IComponentCustomization> hook = support->GetComponentCustomization()) {
      bool keep = true;
      std::string finalName;
      hook->ReplaceComponentName(alias, keep, finalName);
      if (!finalName.empty()) alias = finalName;
    }
  Ref<TStaticSet> masterData = master->GetData();
  std::string found;
  ForEachField(FieldsOf(master->GetDescription()), [&](ILayerFieldsDescription& f) {
    const int type = f.FieldType();
    std::string linked;
    if (type == kDetailFieldType) {
      // A plain detail field can be matched even when the master has no records. The dynamic kind
      // below needs an open, non-empty master, because the alias is read from its current record.
      linked = f.RawClsName();
    } else if (type == kDynamicDetailFieldType && masterData && masterData->Active() &&
               !masterData->IsEmpty()) {
      if (TField* named = masterData->FindField(f.RawClsName())) linked = named->AsString();
    } else {
      return true;
    }
    if (!Text::SameText(linked, alias)) return true;
    // The first matching field in row order wins and the walk stops there.
    found = f.FieldName();
    return false;
  });
  return found;
}

void TOnCreateDetailController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Слой", "Детализация", "Модель", "Кэш", "ГлавныйСлой"});
  Ref<ILayer> master = CheckedLayer(params);
  Ref<ILayer> detail = CheckedLayer(params, "Детализация");
  Ref<ILockSchema> schema = CheckedSchema(params);
  Ref<IObjectCache> cache = params->Get_AsItf<IObjectCache>("Кэш");
  // One message serves three failures: no cache, no bind description, and a bind that does not
  // connect.
  const std::string missing = std::string("Не удалось найти связь ") + kLockAspectName;
  if (!cache) throw EBaseException(ClassName(), missing, "Perform");

  Ref<IObjectsBindDef> def;
  if (Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager())
    manager->GetEntityList(Uobjectbinds::kBindsAlias)
        ->FindByKey("Имя", Variant(kLockAspectName), def);
  if (!def) throw EBaseException(ClassName(), missing, "Perform");
  Ref<TStdObjectsBind> bind = TStdObjectsBind::Create(def);
  // The cache holds the bind beyond this call. That matters because a field check refers to its
  // cache object weakly and treats a field as editable once that object has ended.
  cache->Put(kDetailBindPrefix + std::to_string(++detailBindCounter),
             Variant(Ref<IInterface>(Ref<IObjectsBind>(bind))), true);

  Ref<ILayerDescription> detailDescription = detail->GetDescription();
  const std::string detailField =
      DetailFieldName(master, detailDescription ? detailDescription->Alias() : std::string());
  // The path of the detail is the master's path joined with the field that leads to it; a missing
  // Путь counts as an empty master path. For a detail of a detail the steps therefore add up from
  // the main layer.
  const std::string path = JoinLockPath(
      params->Exists("Путь") ? PathText(params->Get_Value("Путь")) : std::string(), detailField);
  // Kept in a variable because the same value is set twice, before and after connecting.
  const Ref<IObject> pathValue(MakeRef<TStringValue>(path));
  bind->Set_Obj("Объект", Supports<IObject>(detail));
  bind->Set_Obj("Модель", Supports<IObject>(schema));
  bind->Set_Obj("Путь", pathValue);
  bind->Set_Obj("ГлавныйСлой", params->Get_AsItf<IObject>("ГлавныйСлой"));
  bool connected = false;
  try {
    connected = bind->Connect();
  } catch (const std::exception&) {
    // An exception derived from std::exception is treated like an answer of false, so callers see
    // one kind of error for a failed connection.
    connected = false;
  }
  if (!connected) throw EBaseException(ClassName(), missing, "Perform");
  // Connecting runs "СоздатьПутьДляСвязи", which empties the path.
  bind->Set_Obj("Путь", pathValue);
}

void TCreatePathForBind::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Связь"});
  Ref<IObjectsBind> bind = params->Get_AsItf<IObjectsBind>("Связь");
  if (!bind) throw EBaseException(ClassName(), "Связь не является связью объектов", "Perform");
  // A boxed empty text is set, not a null object; PathText reads it as "".
  bind->Set_Obj("Путь", Ref<IObject>(MakeRef<TStringValue>("")));
}

// ---- Standard lock controllers -----------------------------------------------------------------

void TFixedAnswerController::Perform(const Ref<IParamValues>& params) {
  if (params) params->Set_Value("Результат", Variant(answer_));
}

void TAfterPostController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<TStaticSet> data = CheckedLayer(params)->GetData();
  // The pair alters no data: switching the controls back on is what makes them redraw.
  data->DisableControls();
  data->EnableControls();
}

void TForModifyRecordsLockController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<TStaticSet> data = CheckedLayer(params)->GetData();
  // Looks at the state and emptiness alone. A record that was inserted and posted but still has
  // the inserted status gives true here, whereas IsLocked gives false for it.
  params->Set_Value("Результат", Variant(data->State() != dsInsert && !data->IsEmpty()));
}

bool TForModifyRecordsLockController::IsLocked(const Ref<ILayer>& layer, const Ref<ILayer>&,
                                               bool& noCache) {
  noCache = false;
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  // The data set must be known to be open before its emptiness and state are asked; no layer or no
  // open data set means not locked.
  if (!data || !data->Active() || data->IsEmpty() || data->State() == dsInsert) return false;
  // A posted record still marked as inserted stays unlocked, so its natural key can be corrected
  // until that status changes.
  return data->UpdateStatus() != usInserted;
}

// ---- The natural-key lock ----------------------------------------------------------------------

Ref<ILockInfo> TCreateLockForNaturalKey::CreateLock(const Ref<ILayerDescription>& description) {
  // By default the lock fires for stored records, so key fields can be filled in on a new record
  // and are closed afterwards.
  return CreateLock(description, Ref<IController>(MakeRef<TForModifyRecordsLockController>()));
}

Ref<ILockInfo> TCreateLockForNaturalKey::CreateLock(const Ref<ILayerDescription>& description,
                                                    const Ref<IController>& fired) {
  Ref<TArrayList> fields = MakeRef<TArrayList>();
  // Each name, including dotted ones such as "Rows.No", becomes a forbidding entry. A null
  // description gives no names and so a lock without field entries.
  for (const std::string& name : NaturalKeyFieldNames(description))
    fields->Add(Ref<IInterface>(Ref<ILockFieldInfo>(MakeRef<TSimpleFieldInfo>(name, kForbid))));
  Ref<TLockCtrls> controls = MakeRef<TLockCtrls>();
  // The lock carries its own connection point, and the controller connected here decides when the
  // lock fires.
  controls->ConnectController(kLockFiredEvent, fired);
  return Ref<ILockInfo>(MakeRef<TSimpleLockInfo>(
      kNaturalKeyLockName, INT_MAX, Ref<IList>(fields), Ref<IList>(MakeRef<TArrayList>()),
      Ref<IInterface>(Ref<IConnectionPoints>(controls))));
}

void TCreateLockForNaturalKey::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель", "Слой"});
  Ref<ILayer> layer = CheckedLayer(params);
  CheckedSchema(params);
  Ref<TArrayList> locks = MakeRef<TArrayList>();
  locks->Add(Ref<IInterface>(CreateLock(layer->GetDescription())));
  // The list is handed back through the parameters, where TAddLockForNaturalKey picks it up after
  // running this controller.
  params->Set_Value("СписокБлокировок", Variant(Ref<IInterface>(Ref<IList>(locks))));
}

void TAddLockForNaturalKey::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель", "Слой"});
  CheckedLayer(params);
  Ref<ILockSchema> schema = CheckedSchema(params);
  // Created by its registered name, so the controllers must have been registered before. It works
  // on the same parameter object, which is how its list reaches the next line.
  Ucontrollersitf::CreateController(TCreateLockForNaturalKey::RegisteredName)->Perform(params);
  Ref<IList> locks = params->Get_AsItf<IList>("СписокБлокировок");
  // A missing list adds nothing, and entries that are not locks are skipped.
  for (int i = 0; locks && i < locks->Size(); ++i)
    if (Ref<ILockInfo> lock = Supports<ILockInfo>(locks->Get(i))) schema->AddLock(lock);
}
