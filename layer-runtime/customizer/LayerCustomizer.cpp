// The customizer's parts that speak to the host's services. The generator read through SQL is in
// LayerCustomizerSql.cpp: the host's services and the query managers each declare a server-kind
// interface of the same name, so no file includes both.
#include "layer-runtime/customizer/LayerCustomizer.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "layer-model/KeptFieldsReadings.h"
#include "layer-model/LayerAppliedType.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldTypes.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Text.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/CoolTree.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"

namespace {

//! Fields a rebuilt data set keeps: they hold record locks and document states that the
//! layer's users attach at run time.
const char* const kKeptFields[] = {"LockCacheField", "LockCacheFieldForControllers",
                                   "DocStateRefName"};

//! The layer event the value check of regular expressions hangs on.
const char* const kValueCheckEvent = "ПроверкаЗначенияВПоле";

void FieldChangeHook(void* data, TField& field) {
  static_cast<TLayerCustomizer*>(data)->FieldChange(field);
}
void FieldValidateHook(void* data, TField& field) {
  static_cast<TLayerCustomizer*>(data)->FieldValidate(field);
}
void NewRecordHook(void* data, TStaticSet& dataSet) {
  static_cast<TLayerCustomizer*>(data)->NewRecord(dataSet);
}
void BeforeOperationHook(void* data, TStaticSet& dataSet, int code) {
  static_cast<TLayerCustomizer*>(data)->BeforeDataSetEvent(dataSet, code);
}
void AfterOperationHook(void* data, TStaticSet& dataSet, int code) {
  static_cast<TLayerCustomizer*>(data)->AfterDataSetEvent(dataSet, code);
}

//! Whether the current record is locked: its LockFlag is set, else its Lock is.
bool RecordLocked(TStaticSet& dataSet) {
  for (const char* name : {"LockFlag", "Lock"})
    if (TField* f = dataSet.FindField(name); f && !f->IsNull() && f->AsInteger() != 0) return true;
  return false;
}

//! The class name of a caught exception for messages.
std::string ExceptionClassName(const std::exception& e) {
  if (auto* base = dynamic_cast<const EBaseException*>(&e)) return base->ClassName();
  return "Exception";
}

//! A described field as a data set takes it: its settings, and whether it has a value
//! expression to check.
struct TDescribedField {
  TLayerFieldSettings Settings;
  bool ValueExpression = false;
};
using TDescribedFields = std::vector<TDescribedField>;

//! The described fields in their order, kept beside the description: a layer's data set is made
//! for every detail opened, and reading each field's settings anew was most of making it.
std::shared_ptr<const TDescribedFields> DescribedFieldsOf(
    const Ref<ILayerDescription>& description) {
  static const char kKind = 0;  // its address tells this reading from others kept
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  return Ukeptfieldsreadings::KeptOrMade<TDescribedFields>(fields.get(), &kKind, [&] {
    auto reading = std::make_shared<TDescribedFields>();
    for (fields->First(); !fields->Eof(); fields->Next())
      reading->push_back({CurrentFieldSettings(*fields), !fields->RegExpress().empty()});
    return reading;
  });
}

}  // namespace

void TLayerCustomizer::OwnFieldHooks(TFieldNotifyEvent& validate, TFieldNotifyEvent& change) {
  validate = {&FieldValidateHook, this};
  change = {&FieldChangeHook, this};
}

Ref<ILayerDescription> TLayerCustomizer::GetDescription() {
  Ref<TLayer> layer = layer_.Lock();
  return layer ? layer->GetDescription() : nullptr;
}

std::string TLayerCustomizer::LayerAlias() {
  Ref<ILayerDescription> description = GetDescription();
  return description ? description->Alias() : std::string();
}

// ---- Data set ---------------------------------------------------------------------------------

TField* TLayerCustomizer::CreateDescribedField(TStaticSet& dataSet,
                                               const TLayerFieldSettings& described) {
  const int type = described.FieldType;
  if (type == 0)
    throw EBaseException(Text::Format("Неуказанный тип у поля %s", {described.FieldName}));
  const TLayerFieldTypes& types = LayerFieldTypes();
  TField* field = types.GetFieldType(type).CreateFieldFromDescription(dataSet, described);
  hooks_.emplace_back(&dataSet, Udatasethooks::ConnectOnChange(*field, {&FieldChangeHook, this}));
  hooks_.emplace_back(&dataSet,
                      Udatasethooks::ConnectOnValidate(*field, {&FieldValidateHook, this}));
  if (type == 13) types.GetFieldType(1).CreateField(dataSet, described.FieldName + "$State");
  return field;
}

void TLayerCustomizer::CustomizeData(TStaticSet& dataSet, uint8_t options) {
  Ref<ILayerDescription> description = GetDescription();
  if (!description)
    throw EBaseException("TLayerCustomizer.CustomizeData: описание слоя не определено");
  dataSet.SetOptions(dataSet.Options() | 0x20 | 0x40 | 0x800);
  dataSet.Close();
  std::vector<Ref<TField>> kept;
  for (const char* name : kKeptFields)
    if (dataSet.FindField(name)) kept.push_back(dataSet.DetachField(name));
  dataSet.ClearFields();
  try {
    const auto describedFields = DescribedFieldsOf(description);
    // The described fields, the entity index and the kept ones (linked and computed fields may
    // come on top).
    dataSet.ReserveFields(describedFields->size() + 1 + kept.size());
    bool regExp = false;
    for (const TDescribedField& described : *describedFields) {
      const int type = described.Settings.FieldType;
      if ((options & loEnumsAsStrings) && (type == 8 || type == 18)) {
        dataSet.CreateField(described.Settings.FieldName, ftString, type == 8 ? 255 : 8192);
        continue;
      }
      CreateDescribedField(dataSet, described.Settings);
      regExp = regExp || described.ValueExpression;
    }
    if (regExp) ConnectValueCheck();
    LayerFieldTypes().GetFieldType(1).CreateField(dataSet, "$EntityIndex");
    // Installed once per set: customizing the set again keeps the hooks it has.
    if (dataSet.OnNewRecord != TDataSetNotifyEvent{&NewRecordHook, this})
      hooks_.emplace_back(&dataSet,
                          Udatasethooks::ConnectNewRecord(dataSet, {&NewRecordHook, this}));
    if (dataSet.BeforeOperation != TOperationEvent{&BeforeOperationHook, this})
      hooks_.emplace_back(
          &dataSet, Udatasethooks::ConnectBeforeOperation(dataSet, {&BeforeOperationHook, this}));
    if (dataSet.AfterOperation != TOperationEvent{&AfterOperationHook, this})
      hooks_.emplace_back(
          &dataSet, Udatasethooks::ConnectAfterOperation(dataSet, {&AfterOperationHook, this}));
    if (!(options & loNoLinkedFields)) {
      ReloadLinkedFields();
      CreateCalcFields();
    } else if (Ref<TLayer> layer = layer_.Lock(); layer && layer->GetData().get() == &dataSet) {
      // The layer's own set customized again without linked fields: those an earlier customizing
      // built must stop answering its edits (a totals layer moving one total would else move the
      // totals its linked fields derive from it a second time).
      ClearLinkedFields();
      ClearCalcFields();
    }
    for (const auto& field : kept) dataSet.AddField(field);
  } catch (const std::exception& e) {
    throw EBaseException("Ошибка инициализации слоя \"" + LayerAlias() +
                         "\": " + ExceptionClassName(e) + ": " + e.what());
  }
}

void TLayerCustomizer::ReleaseHooks(TStaticSet& dataSet) {
  std::erase_if(hooks_, [&](const auto& hook) { return hook.first == &dataSet; });
}

void TLayerCustomizer::ConnectValueCheck() {
  Ref<TLayer> layer = layer_.Lock();
  if (!layer) return;
  // The layer may be customized again, or made from a prototype that has the check already:
  // one check per layer.
  if (Ref<IControllerDelegate> delegate = layer->Get_Delegate(kValueCheckEvent))
    for (int i = 0; i < delegate->Get_ListenerCount(); ++i)
      if (dynamic_cast<TValidateFieldByRegExp*>(delegate->Get_Listener(i).get())) return;
  layer->ConnectController(kValueCheckEvent, Ref<IController>(MakeRef<TValidateFieldByRegExp>()));
}

void TLayerCustomizer::DetachLayer(TStaticSet* dataSet) {
  layer_.Reset();
  OnNewRecord = nullptr;
  OnFieldValidate = nullptr;
  OnFieldChange = nullptr;
  OnBeforeDataSetEvent = nullptr;
  OnAfterDataSetEvent = nullptr;
  // The linked fields (reference books among them) end with the layer.
  ClearLinkedFields();
  ClearCalcFields();
  // What the grid set-up kept: the classifier column links (their columns fall back to the
  // field's text), the detail-copy controller and the users layer of the author hints.
  clsColumnLinks_.clear();
  copyDetailHandler_ = nullptr;
  usersLayer_ = nullptr;
  if (!dataSet) return;
  // Only the hooks this customizer installed (on this set and on any other it customized):
  // another installer removes its own.
  hooks_.clear();
}

void TLayerCustomizer::RefreshFields(TStaticSet& dataSet, int flags) {
  Ref<ILayerDescription> description = GetDescription();
  if (!description)
    throw EBaseException("TLayerCustomizer.RefreshFields: описание слоя не определено");
  dataSet.Close();
  bool changed = false;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const std::string name = fields->FieldName();
    // An applied type of a new context may bring an expression the values must meet.
    if (fields->FieldType() != 0 && !fields->RegExpress().empty()) ConnectValueCheck();
    TField* existing = dataSet.FindField(name);
    if (fields->FieldType() == 0) {
      if (existing) dataSet.DetachField(name);
      continue;
    }
    if (!existing) {
      CreateDescribedField(dataSet, CurrentFieldSettings(*fields));
      changed = true;
      continue;
    }
    Ref<TStaticSet> scratch = MakeRef<TStaticSet>();
    TField* fresh = CreateDescribedField(*scratch, CurrentFieldSettings(*fields));
    if (std::string(fresh->ClassName()) != existing->ClassName()) {
      // The new field takes the old one's place: the fields after it step aside meanwhile.
      const int index = existing->Index();
      std::vector<std::string> tail;
      for (int i = index + 1; i < dataSet.FieldCount(); ++i)
        tail.push_back(dataSet.Fields(i)->FieldName());
      std::vector<Ref<TField>> moved;
      for (const auto& tailName : tail) moved.push_back(dataSet.DetachField(tailName));
      dataSet.DetachField(name);
      dataSet.AddField(scratch->DetachField(name));
      for (const auto& field : moved) dataSet.AddField(field);
      changed = true;
      continue;
    }
    if (fresh->Size() != existing->Size()) existing->SetSize(fresh->Size());
    if (fresh->EditMask() != existing->EditMask()) existing->SetEditMask(fresh->EditMask());
    if (TLayerFieldTypes::IsNumericFieldType(fields->FieldType())) {
      if (fresh->EditFormat() != existing->EditFormat())
        existing->SetEditFormat(fresh->EditFormat());
      if (fresh->DisplayFormat() != existing->DisplayFormat())
        existing->SetDisplayFormat(fresh->DisplayFormat());
    }
  }
  if (flags & 1) {
    ClearLinkedFields();
    ClearCalcFields();
  } else if (changed) {
    ReloadLinkedFields();
    CreateCalcFields();
  }
}

Ref<IVariables> TLayerCustomizer::GetHandbookCache() {
  Ref<IVariables> cache = CoVariables::Create();
  Ref<TLayer> layer = layer_.Lock();
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  const auto linked = linkedFields_;
  for (const auto& [name, info] : linked) {
    if (cache->Exists(name)) continue;
    Ref<ILayerHandbookObject> book = Supports<ILayerHandbookObject>(info);
    if (!book) {
      cache->SetValue("{Нет данных} " + name, Variant(Ref<IInterface>()));
      continue;
    }
    try {
      Ref<ILayer> bookLayer = book->GetHandbookLayer();
      if (bookLayer && data && data->Active() && (!data->IsEmpty() || data->State() == dsInsert))
        book->LocateLinkedRecord(false);
      Ref<TStaticSet> bookData = bookLayer ? bookLayer->GetData() : nullptr;
      const Variant value{Ref<IInterface>(bookLayer)};
      if (bookData && bookData->Active() && bookData->RecordCount() > 0)
        cache->SetValue(name, value);
      else
        cache->SetValue("{Нет данных} " + name, value);
    } catch (const std::exception&) {
      cache->SetValue("{Ошибка!}" + name, Variant::Null());
    }
  }
  return cache->Count() > 0 ? cache : nullptr;
}

void TLayerCustomizer::FillDefaultValuesAll(TStaticSet& dataSet) {
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    dataSet.Edit();
    FillDefaultValues(dataSet);
    dataSet.Post();
  }
}

// ---- New records and defaults -----------------------------------------------------------------

namespace {

//! What a new record of a layer takes from the layer's fields: read once for the description and
//! kept beside it until its fields change (the save of a request makes thousands of change
//! records, each of which would look the fields up again).
struct TNewRecordFields {
  bool AssignsID = false;  //!< an "ID" field of role 0: numbered from the shared generator
  std::vector<std::string> LockFields;  //!< "Lock" and "LockFlag" where described
  //! The generated fields (type 15): name and generator (empty: the shared one).
  std::vector<std::pair<std::string, std::string>> Generated;
};

std::shared_ptr<const TNewRecordFields> NewRecordFieldsOf(ILayerFieldsDescription& fields) {
  static const char kKind = 0;  // its address tells this reading from others kept
  return Ukeptfieldsreadings::KeptOrMade<TNewRecordFields>(&fields, &kKind, [&] {
    // The description's cursor, which others may stand on, is put back afterwards.
    Ref<TStaticSet> rows = fields.Data();
    const TRecordHandle bookmark = rows ? rows->GetBookmark() : TRecordHandle{};
    struct TPutBack {
      TStaticSet* rows;
      TRecordHandle bookmark;
      ~TPutBack() {
        try {
          if (rows && rows->State() == dsBrowse && rows->BookmarkValid(bookmark))
            rows->GotoBookmark(bookmark);
        } catch (const std::exception&) {
          // A description that cannot go back stays where the reading left it.
        }
      }
    } putBack{rows.get(), bookmark};
    auto reading = std::make_shared<TNewRecordFields>();
    reading->AssignsID = fields.Find("ID") && fields.FieldRole() == 0;
    for (const char* name : {"Lock", "LockFlag"})
      if (fields.Find(name)) reading->LockFields.emplace_back(name);
    for (fields.First(); !fields.Eof(); fields.Next())
      if (fields.FieldType() == 15)
        reading->Generated.emplace_back(fields.FieldName(), fields.ClsName());
    return reading;
  });
}

}  // namespace

void TLayerCustomizer::NewRecord(TStaticSet& dataSet) {
  Ref<ILayerDescription> description = GetDescription();
  if (description) {
    const std::shared_ptr<const TNewRecordFields> described =
        NewRecordFieldsOf(*description->GetFieldsDescription());
    if (described->AssignsID) AssignNewID(dataSet);
    if (TField* f = dataSet.FindField("LayerRef")) f->SetAsInteger(description->ID());
    for (const std::string& name : described->LockFields)
      if (TField* f = dataSet.FindField(name)) f->SetAsInteger(0);
    if (TField* owner = dataSet.FindField("OwnerUser")) {
      if (Uprojectutils::GetSystemType() == Uprojectutils::stWorkplaceServer) {
        if (Ref<IHostUser> user = Supports<IHostUser>(GetHostObject()))
          owner->SetAsInteger(user->GetUserID());
      } else if (Ref<IRightInfo> user = Supports<IRightInfo>(GetHostObject())) {
        // A host that knows no user (a tool's own host) leaves the owner empty.
        owner->SetAsInteger(user->GetCurrentUserID());
      }
    }
    for (const auto& [name, generator] : described->Generated)
      if (TField* f = dataSet.FindField(name))
        f->SetAsInteger(GetGenValue(generator.empty() ? "G_Shared" : generator, 1));
  }
  if (OnNewRecord) OnNewRecord();
}

void TLayerCustomizer::AssignNewID(TStaticSet& dataSet) {
  if (nextReservedID_ < reservedIDs_.size()) {
    dataSet.FieldByName("ID")->SetAsInteger(reservedIDs_[nextReservedID_]);
    if (++nextReservedID_ == reservedIDs_.size()) {
      reservedIDs_.clear();
      nextReservedID_ = 0;
    }
    return;
  }
  dataSet.FieldByName("ID")->SetAsInteger(GetGenValue("G_Shared", 1));
}

void TLayerCustomizer::ReserveIDs(int count) {
  if (count < 2) return;
  // Layers that take their values another way keep it.
  if (GenSource() != TGenSource::Host) return;
  // The server of the other dialect steps its generators by one whatever is asked: a block taken
  // at once would not be the generator's own.
  Ref<TQueryManager> queryManager = GetQueryManager();
  if (!queryManager || queryManager->GetDBType() == 1) return;
  Ref<IGEN> gen = Supports<IGEN>(GetHostObject());
  if (!gen) return;
  Variant values;
  try {
    gen->GetNextValues("G_Shared", count, values);
  } catch (const std::exception& e) {
    throw EBaseException(
        Text::Format("TLayerCustomizer.GetGenValue: ошибка получения значения генератора %s. %s",
                     {std::string("G_Shared"), std::string(e.what())}));
  }
  for (int i = values.ArrayLowBound(); i <= values.ArrayHighBound(); ++i)
    reservedIDs_.push_back(values[i].AsInteger());
}

void TLayerCustomizer::BeforeDataSetEvent(TStaticSet& dataSet, int code) {
  if (code == 7) FillDefaultValues(dataSet);
  if (OnBeforeDataSetEvent) OnBeforeDataSetEvent(dataSet, code);
}

void TLayerCustomizer::AfterDataSetEvent(TStaticSet& dataSet, int code) {
  if (OnAfterDataSetEvent) OnAfterDataSetEvent(dataSet, code);
}

void TLayerCustomizer::FillDefaultValues(TStaticSet& dataSet) {
  Ref<ILayerDescription> description = GetDescription();
  if (!description) return;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  Ref<TStaticSet> rows = fields->Data();
  std::string fieldName;
  auto refuse = [&] {
    return EBaseException(
        Text::Format("TLayerCustomizer.FillDefaultValues::(%s): неверно задано значение "
                     "по-умолчанию для поля %s",
                     {LayerAlias(), fieldName}));
  };
  // Every post asks: the rows of the description are read where they lie, in the order its
  // cursor would visit them, without moving it, when the description is ours and at rest.
  auto* own = dynamic_cast<TLayerFieldsDescription*>(fields.get());
  const TSector* defaults = own ? own->Column(TLayerFieldsDescription::cDefaultValue) : nullptr;
  const TSector* names = own ? own->Column(TLayerFieldsDescription::cFieldName) : nullptr;
  const TSector* types = own ? own->Column(TLayerFieldsDescription::cFieldType) : nullptr;
  if (rows && rows->State() == dsBrowse && defaults && names && types) {
    for (int i = 0; i < rows->RecordCount(); ++i) {
      const TRecordBuffer row = rows->VisibleRecord(i);
      if (defaults->BufIsNull(row)) continue;
      const std::string value = defaults->GetBufString(row);
      if (value.empty()) continue;
      fieldName = names->GetBufString(row);
      TField* field = dataSet.FindField(fieldName);
      if (!field || !field->IsNull()) continue;
      try {
        LayerFieldTypes()
            .GetFieldType(static_cast<int>(types->GetBufInteger(row)))
            .AssignText(*field, value);
      } catch (const std::exception&) {
        throw refuse();
      }
    }
    return;
  }
  const TRecordHandle bookmark = rows->GetBookmark();
  try {
    for (fields->First(); !fields->Eof(); fields->Next()) {
      const std::string value = fields->DefaultValue();
      if (value.empty()) continue;
      fieldName = fields->FieldName();
      TField* field = dataSet.FindField(fieldName);
      if (!field || !field->IsNull()) continue;
      LayerFieldTypes().GetFieldType(fields->FieldType()).AssignText(*field, value);
    }
  } catch (const std::exception&) {
    if (rows->BookmarkValid(bookmark)) rows->GotoBookmark(bookmark);
    throw refuse();
  }
  if (rows->BookmarkValid(bookmark)) rows->GotoBookmark(bookmark);
}

// ---- Permissions ------------------------------------------------------------------------------

bool TLayerCustomizer::CanEditField(const std::string& fieldName, TStaticSet& dataSet,
                                    bool currentRecord) {
  if (Text::SameText(fieldName, "_Tree") || Text::SameText(fieldName, Ucooltree::kGroupDataField))
    return false;
  Ref<ILayerDescription> description = GetDescription();
  if (!description)
    throw EBaseException("TLayerCustomizer.CanEditField: описание слоя не определено");
  bool allowed = false;
  if (!description->ReadOnly())
    allowed = description->GetFieldsDescription()->FindByName(fieldName)->FieldRole() != 3;
  Ref<TLayer> layer = layer_.Lock();
  if (layer)
    if (Ref<ICanModifyField> canModify = layer->GetCanModifyFieldDelegate())
      allowed = allowed && canModify->CanModify(Ref<ILayer>(layer.get()), fieldName, currentRecord);
  const bool lockField = Text::SameText(fieldName, "Lock") || Text::SameText(fieldName, "LockFlag");
  if (lockField)
    allowed = allowed && lockFieldsEditable_;
  else
    allowed = allowed && editable_ && !RecordLocked(dataSet);
  if (allowed && Text::SameText(fieldName, "LayerVersion")) {
    TField* task = dataSet.FindField("TaskRef");
    allowed = !task || task->IsNull();
  }
  return allowed;
}

namespace {
//! Fires a permission event of the layer and reads its answer (true when none was given).
bool AskPermission(TLayer* layer, const char* eventName, const char* answerName) {
  if (!layer) return true;
  Ref<IParamValues> params = MakeRef<TParamValues>();
  params->Set_AsItf("Слой", Ref<IInterface>(static_cast<ILayer*>(layer)));
  layer->FireEvent(eventName, params);
  const Variant answer = params->Get_Value(answerName);
  return answer.IsClear() || VariantToBool(answer);
}
}  // namespace

bool TLayerCustomizer::CanInsert() {
  return AskPermission(layer_.Lock().get(), "МожноВставить", "ВставкаРазрешена");
}

bool TLayerCustomizer::CanDelete() {
  return AskPermission(layer_.Lock().get(), "МожноУдалить", "УдалениеРазрешено");
}

// ---- Host services ----------------------------------------------------------------------------

void TLayerCustomizer::SetManager(const Ref<TLayersManagerHandle>& handle) {
  managerHandle_ = handle;
}

TLayersManager* TLayerCustomizer::Manager() const {
  return managerHandle_ ? managerHandle_->Manager() : nullptr;
}

Ref<IInterface> TLayerCustomizer::GetHostObject() {
  if (hostObject_) return hostObject_;
  return Manager() ? Manager()->GetProject() : nullptr;
}

void TLayerCustomizer::SetHostObject(const Ref<IInterface>& host) {
  hostObject_ = host;
  rightInfo_ = nullptr;
}

Ref<IInterface> TLayerCustomizer::GetRightInfo() {
  if (!rightInfo_) {
    Ref<IRightInfo> info = Supports<IRightInfo>(GetHostObject());
    if (!info)
      throw EBaseException("TLayerCustomizer.GetRightInfo: не могу получить интерфейс IRightInfo");
    rightInfo_ = Ref<IInterface>(info);
  }
  return rightInfo_;
}

TLayerCustomizer::TGenSource TLayerCustomizer::GenSource() {
  Ref<ILayerDescription> description = GetDescription();
  if (Uprojectutils::IsWorkplaceProcess() ||
      (description && !description->TableNamePrefix().empty()))
    return TGenSource::Sql;
  if (Uprojectutils::GetSystemType() == Uprojectutils::stWorkplaceServer)
    return TGenSource::WorkplaceServer;
  return TGenSource::Host;
}

int32_t TLayerCustomizer::GetGenValue(const std::string& generatorName, int count) {
  try {
    const TGenSource source = GenSource();
    if (source == TGenSource::Sql) return GetGenValueBySql(generatorName, count);
    if (source == TGenSource::WorkplaceServer) {
      Ref<IGenIDObject> gen = Supports<IGenIDObject>(GetHostObject());
      if (!gen)
        throw EBaseException(
            "TLayerCustomizer.GetGenValue: Не могу получить интерфейс IGenIDObject");
      return static_cast<int32_t>(gen->GetIDValue(generatorName, count));
    }
    Ref<IGEN> gen = Supports<IGEN>(GetHostObject());
    if (!gen) throw EBaseException("TLayerCustomizer.GetGenValue: Не могу получить интерфейс IGEN");
    Variant values;
    gen->GetNextValues(generatorName, count, values);
    genValues_ = values;
    genIndex_ = values.ArrayHighBound();
    return values[genIndex_].AsInteger();
  } catch (const std::exception& e) {
    throw EBaseException(
        Text::Format("TLayerCustomizer.GetGenValue: ошибка получения значения генератора %s. %s",
                     {generatorName, std::string(e.what())}));
  }
}
