/*
 * Edits the stored description of a layer: its header row, its fields and its details, and
 * prepares the select over layer descriptions. The largest part sets up one field.
 * TSetFieldDescrForLayerField looks up what it needs from other rows, positions on or appends the
 * field, lets ApplyFieldParams copy the given parameters, posts, and then optionally rebuilds the
 * formulas and the layer. The fields description is a cursor over one data set, so the setters act
 * on its current row and each lookup that moves it has to come before the edit. The other
 * controllers mostly return silently when there is nothing to edit.
 */
#include "layer-controllers/LayerDescriptionEditing.h"

#include "controllers/ObjectBinds.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerUtils.h"
#include "layer-model/LayersSelect.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/solver/LayerSolver.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"

namespace {

// Null stands for no layer or a layer without a description, and the callers then do nothing.
Ref<ILayerDescription> DescriptionOf(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  return layer ? layer->GetDescription() : nullptr;
}

// Turns a missing manager into a readable error, as enumerations, applied types and the solver are
// all reached through it.
TLayersManager& ManagerOf(ILayer& layer) {
  TLayersManager* manager = layer.GetLayersManager();
  if (!manager)
    throw EBaseException("TSetFieldDescrForLayerField", "нет менеджера слоев", "Perform");
  return *manager;
}

//! The "id" of the enumeration named `name` in the enumeration descriptions.
int32_t EnumerationID(ILayer& layer, const std::string& name) {
  Ref<ILayer> enums =
      ManagerOf(layer).CreateSystemLayer(Variant("Платформа.Слои.ОписанияПеречислений"));
  auto* run = dynamic_cast<TLayer*>(enums.get());
  if (!run) throw EInvalidCast();
  // The name goes in as a context variable of the system layer, and an empty result is read as an
  // unknown enumeration. The id is taken from the row the set stands on after opening.
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue("$Layer.Имя", Variant(name));
  run->Open(Ref<IInterface>(context));
  Ref<TStaticSet> rows = run->GetData();
  if (!rows || rows->IsEmpty())
    throw EBaseException("TSetFieldDescrForLayerField", "Не найдено перечисление с именем " + name,
                         "Perform");
  return static_cast<int32_t>(rows->FieldByName("id")->AsInteger());
}

//! The steps of a field's description after it was positioned (or inserted) and opened for
//! editing.
void ApplyFieldParams(const Ref<IParamValues>& params, ILayer& layer,
                      ILayerFieldsDescription& fields, const std::string& name, bool inserting,
                      bool mainGiven, int32_t mainID, int32_t naturalKey) {
  Ref<TStaticSet> data = layer.GetData();
  // Null when the layer's data has no such field, as may be with one just being inserted. The
  // description is then changed alone; otherwise label, read-only and required are also set on the
  // live field, so they show without rebuilding the layer.
  TField* field = data ? data->FindField(name) : nullptr;
  auto has = [&](const char* param) { return params->Exists(param); };
  auto text = [&](const char* param) { return params->Get_AsString(param); };
  auto number = [&](const char* param) { return params->Get_AsInteger(param); };
  auto flag = [&](const char* param) { return params->Get_AsBoolean(param); };

  if (has("Заголовок")) {
    fields.SetDisplayLabel(text("Заголовок"));
    if (field) field->SetDisplayLabel(fields.DisplayLabel());
  }
  // Unlike the other steps this one runs without its parameter too, and then makes the field
  // visible. A caller that edits a hidden field and wants it to stay hidden must pass "Показать" =
  // false.
  fields.SetHidden(has("Показать") ? !flag("Показать") : false);
  if (has("Позиция")) fields.SetFieldPosition(number("Позиция"));
  if (has("Ширина")) fields.SetWidth(number("Ширина"));
  if (has("Редактируемость")) {
    fields.SetReadOnlyField(!flag("Редактируемость"));
    if (field) field->SetReadOnly(fields.IsReadOnlyField());
  }
  if (has("РучнойВвод")) fields.SetManualInput(flag("РучнойВвод"));
  if (has("ЗначениеПоУмолчанию")) fields.SetDefaultValue(text("ЗначениеПоУмолчанию"));
  if (has("Обязательность")) {
    fields.SetRequired(flag("Обязательность"));
    if (field) field->SetRequired(fields.Required() != 0);
  }
  if (has("АгрегирующаяФункция")) fields.SetAggregateFunc(text("АгрегирующаяФункция"));
  if (has("АлиасСлоя")) fields.SetClsName(text("АлиасСлоя"));
  // An empty "ГлавноеПоле" arrives here as id 0 and clears the link, while leaving the parameter
  // out keeps the link as it is.
  if (mainGiven) fields.SetLinkedField(mainID != 0 ? Variant(mainID) : Variant::Null());
  // Only the presence of "НатуральныйКлюч" counts; its value is not read. The number was worked
  // out by the caller before the row was opened.
  if (has("НатуральныйКлюч")) fields.SetNaturalKey(naturalKey);
  if (has("ИмяПеречисления")) fields.SetEnumRef(EnumerationID(layer, text("ИмяПеречисления")));
  if (has("ИмяПоляБД")) fields.SetDBName(text("ИмяПоляБД"));
  if (has("Маска")) fields.SetMask(text("Маска"));
  if (has("ИД")) fields.SetID(number("ИД"));
  if (has("ОбработчикРазыменовок")) fields.SetHandlerName(text("ОбработчикРазыменовок"));
  if (has("ПроверятьЗначение")) fields.SetValidateValues(flag("ПроверятьЗначение"));
  if (has("РазмерПоля")) fields.SetFieldSize(number("РазмерПоля"));
  if (has("РольПоля")) fields.SetFieldRole(number("РольПоля"));
  if (has("ТипВключения")) fields.SetAggregationType(number("ТипВключения"));
  if (has("ТипПоля")) {
    const int32_t type = number("ТипПоля");
    fields.SetFieldType(type);
    // This type needs a named applied type. The steps before it are already in the row when the
    // name is missing or unknown, and the caller's handler tries to post them.
    if (type == 21) {
      if (!has("ИмяПрикладногоТипа"))
        throw EBaseException("Не задано имя прикладного типа при задании описания поля!");
      const std::string typeName = text("ИмяПрикладногоТипа");
      TAppliedTypesCache& types = ManagerOf(layer).AppliedTypes();
      const int32_t typeID = types.GetAppliedTypeIDByName(typeName);
      if (typeID == 0) throw EBaseException("Не найден прикладной тип с именем " + typeName);
      fields.SetFieldTypeRef(typeID);
      // The replacement posts the row; the steps after it edit it again.
      const Ref<ILayerDescription> description = layer.GetDescription();
      types.ChangeAppliedTypesInDescriptor(fields, description ? description->Alias() : "", "-1");
      fields.Edit();
    } else if (fields.FieldFlags() & 0x01) {
      // Another type drops bit 0x01 and keeps the rest: flags 13 become 12.
      fields.SetFieldFlags(fields.FieldFlags() & ~0x01);
    }
  }
  if (has("ТипРазыменовки")) fields.SetLinkedName(text("ТипРазыменовки"));
  if (has("Формула")) fields.SetFormula(text("Формула"));
  // A new field is stored or not by its role; settled before the formulas and the layer are
  // rebuilt over the description.
  if (inserting) {
    // The role is read back from the row, so it is the one set above or, without "РольПоля", the
    // one the appended row has. Roles 0, 1 and 2 are stored; role 3, for example, is not.
    const int32_t role = fields.FieldRole();
    fields.SetSaveIntoDB(role == 0 || role == 1 || role == 2);
  }
}

}  // namespace

void TSetFieldDescrForLayerField::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Имя"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer || !layer->GetDescription()) throw EInvalidCast();
  const std::string name = params->Get_AsString("Имя");
  const bool inserting = params->Exists("Вставить") && params->Get_AsBoolean("Вставить");
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  TStaticSet& rows = *fields->Data();

  // The main field is located in the same rows that are edited later. Locate moves the cursor, so
  // this has to be finished before the field is appended or found.
  const bool mainGiven = params->Exists("ГлавноеПоле");
  int32_t mainID = 0;
  if (mainGiven) {
    const std::string main = params->Get_AsString("ГлавноеПоле");
    if (!main.empty()) {
      if (!rows.Locate("FieldName", Variant(main), 0))
        throw EBaseException(ClassName(), "Не удалость найти главное поле с именем " + main,
                             "Perform");
      mainID = static_cast<int32_t>(rows.FieldByName("id")->AsInteger());
    }
  }
  // The next key number is worked out from the rows as they are now, before this field is opened
  // for editing.
  int32_t naturalKey = 0;
  if (params->Exists("НатуральныйКлюч"))
    naturalKey = Ulayerutils::NextNaturalKeyNumber(rows, "NaturalKey");

  if (inserting) {
    fields->Append();
    fields->SetFieldName(name);
    fields->SetFieldFlags(4);
  } else {
    fields->FindByName(name);
    // The name is compared again, case included, so that a row the cursor merely happens to stand
    // on is never edited in place of the one asked for.
    if (fields->FieldName() != name)
      throw EBaseException(ClassName(), "Не удалость найти поле " + name, "Perform");
    fields->Edit();
    // The bit is added to those already set, so flags 4 become 12, whereas a new field starts with
    // just 4.
    fields->SetFieldFlags(fields->FieldFlags() | 8);
  }
  try {
    ApplyFieldParams(params, *layer, *fields, name, inserting, mainGiven, mainID, naturalKey);
    fields->Post();
  } catch (...) {
    // What the earlier steps set stays.
    if (rows.State() != dsBrowse) {
      // If the half-filled row cannot be posted it is cancelled, so the set is not left in an
      // editing state. The inner error is swallowed, and the rethrow below raises the first one,
      // which tells the cause.
      try {
        fields->Post();
      } catch (...) {
        fields->Cancel();
      }
    }
    throw;
  }
  // A new position can change the order of the rows, so the order is brought up to date and the
  // cursor is put back on the field.
  if (params->Exists("Позиция")) {
    rows.CheckDataOrder();
    fields->Find(name);
  }

  if (params->Exists("ВыполнитьПерекомпиляциюФормул") &&
      params->Get_AsBoolean("ВыполнитьПерекомпиляциюФормул")) {
    TLayerSolver& solver = ManagerOf(*layer).GetSolver();
    // The old solve info is removed before it is asked for again; otherwise the solver could go on
    // with formulas compiled for the former description.
    solver.RemoveSolveInfo(layer->LayerID());
    solver.GetSolveInfo(layer);
  }
  if (params->Exists("ВыполнитьПеренастройкуСлоя") &&
      params->Get_AsBoolean("ВыполнитьПеренастройкуСлоя"))
    layer->Customize(layer->GetLayerOptions());

  // Showing this field also fixes its type, role, alias and handler, whatever the parameters said.
  // It comes last so that these values win, and it needs an edit of its own because the row was
  // posted above.
  if (Text::SameText(name, "FacialAccCls") && params->Exists("Показать") &&
      params->Get_AsBoolean("Показать")) {
    fields->FindByName("FacialAccCls");
    fields->Edit();
    fields->SetFieldType(6);
    fields->SetFieldRole(1);
    fields->SetClsName("FacialAccCls");
    fields->SetHandlerName("FacialAcc");
    fields->Post();
    // Linked fields are created only where the layer's customizer is a TLayerCustomizer; with
    // another one the step is skipped.
    if (auto* customizer = dynamic_cast<TLayerCustomizer*>(layer->GetCustomizer().get()))
      customizer->CreateLinkedFields("FacialAccCls");
  }
}

void TSetLayerDescr::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayerDescription> description = DescriptionOf(params);
  Ref<TStaticSet> row = description ? description->GetDataSet() : nullptr;
  if (!row || !row->Active() || row->IsEmpty()) return;
  const std::pair<const char*, const char*> columns[] = {{"Наименование", "NAME"},
                                                         {"ТаблицаВБД", "TABLENAME"},
                                                         {"ТипСлоя", "LAYERTYPE"},
                                                         {"ТолькоЧтение", "READONLY"}};
  for (const auto& [param, column] : columns) {
    if (!params->Exists(param)) continue;
    // The row is opened at the first parameter that is present, and the next ones find it already
    // open. A call without any of them leaves a browsing row untouched, and the final Post is then
    // skipped.
    if (row->State() == dsBrowse) row->Edit();
    const Variant value = params->Get_Value(param);
    if (std::string(param) == "ТипСлоя" || std::string(param) == "ТолькоЧтение")
      row->FieldByName(column)->SetAsInteger(params->Get_AsInteger(param));
    else
      row->FieldByName(column)->SetValue(value);
  }
  if (row->State() != dsBrowse) row->Post();
}

void TReplaceDetailInCaptionDescription::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Слой", "ИмяДетализации", "НовыйАлиасСлоя"});
  Ref<ILayerDescription> description = DescriptionOf(params);
  if (!description) return;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  // Find also positions the description on the row, so the edit below applies to it. A name that
  // is not found or a field that is not of type 14 ends the call without an error.
  if (!fields->Find(params->Get_AsString("ИмяДетализации")) || fields->FieldType() != 14) return;
  fields->Edit();
  fields->SetClsName(params->Get_AsString("НовыйАлиасСлоя"));
  // The inclusion type and the read-only mark change only when given; otherwise the detail keeps
  // those it had with its former alias.
  if (params->Exists("НовыйТипВключения"))
    fields->SetAggregationType(params->Get_AsInteger("НовыйТипВключения"));
  if (params->Exists("ТолькоЧтение"))
    fields->SetReadOnlyField(params->Get_AsBoolean("ТолькоЧтение"));
  fields->Post();
}

void TDeleteDetailsFromLayerDescription::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ИменаДетализаций"});
  Ref<ILayerDescription> description = DescriptionOf(params);
  if (!description) return;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  Ref<TStaticSet> data = fields->Data();
  for (const std::string& item : Text::CommaTextSplit(params->Get_AsString("ИменаДетализаций"))) {
    const std::string name = Text::Trim(item);
    // Delete acts on the current row, so Find has to succeed first, and the type is tested on the
    // row it found. Names of fields that are neither type 14 nor 19 are passed over, which keeps
    // ordinary fields from being removed by this call.
    if (!name.empty() && fields->Find(name) &&
        (fields->FieldType() == 14 || fields->FieldType() == 19))
      fields->Delete();
    // Runs after each name, also after one that deleted nothing.
    if (data) data->CommitUpdates();
  }
}

void TConnectAspectToLayerDetail::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ИмяДетализации", "ИмяТекущейДетализации"});
  // Works as a gate: the aspect is connected only when the current detail is the wanted one,
  // letter case aside. The same parameters are passed on, so they must also hold what
  // TConnectAspectSimple asks for.
  if (!Text::SameText(params->Get_AsString("ИмяДетализации"),
                      params->Get_AsString("ИмяТекущейДетализации")))
    return;
  Ucontrollersitf::CreateController(TConnectAspectSimple::RegisteredName)->Perform(params);
}

void TLayerDescriptionBuildQueryController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Данные"});
  // The set comes as an adapter or as the object reference the host passes (used during the
  // call only).
  Ref<TStaticSet> held;
  TStaticSet* data = nullptr;
  const Variant value = params->Get_Value("Данные");
  if (value.IsInterface()) {
    // held keeps the adapter's set referenced until the call ends, as data itself is a bare
    // pointer.
    if (Ref<IStaticSet> adapter = Supports<IStaticSet>(value.AsInterface()))
      data = (held = adapter->GetDataSet()).get();
  } else {
    // The integer is taken as the address of a TStaticSet without a check, so the host must pass
    // just that and keep the set alive during the call.
    data = reinterpret_cast<TStaticSet*>(params->Get_AsObject("Данные"));
  }
  if (!data) return;
  // Null when the set has no query manager or one of another class, and it is passed on as null.
  auto* manager = dynamic_cast<TQueryManager*>(data->QueryManager().get());
  Ulayersselect::PrepareLayersSelect(*data, params->Get_AsBoolean("AllDescr"), manager);
}
