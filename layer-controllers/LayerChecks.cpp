/*
 * Checks that events run on a layer's data. Each Perform first makes sure its required parameters
 * are there, then takes the layer from "Слой". The two date checks get the validated field through
 * EventField and compare dates as integers from FieldDate. They and the uniqueness check report a
 * failure by raising, while the run of control rules writes its outcome to "Результат". The
 * uniqueness check works on the layer's own data set, so it changes the view only between PushView
 * and PopView and then returns to the record it started on.
 */
#include "layer-controllers/LayerChecks.h"

#include <vector>

#include "layer-model/LayerDescription.h"
#include "layer-runtime/control/LayerChecker.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/DateUtils.h"
#include "platform/dataset/StaticSet.h"

namespace Ulayerchecks {

// The event value serves only as an address to look for among the fields of the layer's data set.
// A null layer, a layer without data, an empty value or a field of another set all give nullptr,
// which the callers take as nothing to check.
TField* EventField(const Ref<IParamValues>& params, const Ref<ILayer>& layer) {
  if (!layer) return nullptr;
  Ref<TStaticSet> data = layer->GetData();
  if (!data) return nullptr;
  const Variant value = params->Get_Value("Поле");
  const void* candidate = nullptr;
  if (value.IsInterface())
    candidate = dynamic_cast<TField*>(value.AsInterface().get());
  else if (!value.IsNull() && !value.IsClear())
    candidate = reinterpret_cast<const void*>(params->Get_AsObject("Поле"));
  if (!candidate) return nullptr;
  // Only a field of the layer's own data set is dereferenced.
  for (int i = 0; i < data->FieldCount(); ++i)
    if (data->Fields(i) == candidate) return data->Fields(i);
  return nullptr;
}

// Both kinds of storage end as yyyymmdd, so plain integer comparison orders them: 5 March 2024 is
// 20240305 whether the field holds a date or the integer. A date with time loses its time, so two
// moments of one day count as equal.
int FieldDate(const TField& field) {
  switch (field.DataType()) {
    case ftDate:
    case ftDateTime:
      return Vmdateutils::DateTimeToDateEx(field.AsDateTime());
    default:
      return field.AsInteger();
  }
}

}  // namespace Ulayerchecks

namespace {

Ref<ILayer> LayerParam(const Ref<IParamValues>& params) {
  return params->Get_AsItf<ILayer>("Слой");
}

}  // namespace

void TCheckDateOpenCloseController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Поле"});
  Ref<ILayer> layer = LayerParam(params);
  TField* field = Ulayerchecks::EventField(params, layer);
  if (!field || field->IsNull()) return;
  const bool open = Text::SameText(field->FieldName(), "DateOpen");
  if (!open && !Text::SameText(field->FieldName(), "DateClose")) return;
  // The counterpart of the validated field. When it is absent or null the check passes, since an
  // open record has no close date to compare with.
  TField* other = layer->GetData()->FindField(open ? "DateClose" : "DateOpen");
  if (!other || other == field || other->IsNull()) return;
  const int value = Ulayerchecks::FieldDate(*field);
  const int bound = Ulayerchecks::FieldDate(*other);
  // The roles swap with the field being validated, but the rule stays open < close. With DateOpen
  // 20240105 a DateClose of 20240105 fails and 20240106 passes, whichever of the two fires the
  // event.
  const bool fails = open ? value >= bound : bound >= value;
  if (fails)
    throw EBaseException(
        "Дата вступления в действие не может превышать или совпадать с датой закрытия.");
}

void TCheckDateInIntervalController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Поле", "ИменаПолей"});
  const std::vector<std::string> names = Text::CommaTextSplit(params->Get_AsString("ИменаПолей"));
  if (names.empty())
    throw EBaseException(
        "TCheckDateInIntervalController.Perform: Значение контролируемых полей пусто");
  Ref<ILayer> layer = LayerParam(params);
  TField* field = Ulayerchecks::EventField(params, layer);
  if (!field) return;
  bool listed = false;
  // Names are compared exactly here, case included, unlike the DateOpen and DateClose test above.
  for (const std::string& name : names)
    if (name == field->FieldName()) {
      listed = true;
      break;
    }
  if (!listed) return;
  // A cleared date is no date outside the range.
  if (field->IsNull()) return;

  const std::string alias = LayerAliasOf(layer);
  Ref<ISystemProperties> properties = Uglobalvars::SystemProperties();
  // The layer's own property wins and the common one is read only when the own text is empty. The
  // two bounds are looked up separately, so a layer may override just one of them. Without system
  // properties both texts stay empty and the check fails below.
  auto property = [&](const std::string& own, const std::string& common) {
    std::string text = properties ? properties->Get(alias + own) : std::string();
    if (text.empty() && properties) text = properties->Get(common);
    return text;
  };
  const std::string startText = property(":НачалоДиапазона", "ОбщееНачалоДиапазона");
  const std::string endText = property(":ОкончаниеДиапазона", "ОбщееОкончаниеДиапазона");

  // Problems of the two bounds are joined into one text, so a caller sees both at once; an empty
  // text at the end means the date passed.
  std::string error;
  if (startText.empty() || endText.empty()) {
    if (startText.empty()) error = "В свойсвах системы не указано начало диапазона ";
    if (endText.empty()) error += "В свойсвах системы не указано оконачание диапазона";
  } else {
    int start = 0, end = 0;
    bool startRead = false, endRead = false;
    // A text that cannot be read may show as false or as an exception; both become the same
    // message instead of a foreign error leaving the controller.
    try {
      startRead = Vmdateutils::TryStringToDateEx(startText, start);
    } catch (const std::exception&) {
      startRead = false;
    }
    try {
      endRead = Vmdateutils::TryStringToDateEx(endText, end);
    } catch (const std::exception&) {
      endRead = false;
    }
    if (!startRead) error = "В значениии начала диапазона указанна неверная дата " + startText;
    if (!endRead) error += "В значениии окончания диапазона указанна неверная дата " + endText;
    // The date is compared only when both bounds were read. For 20240101 to 20241231 the value
    // 20241231 passes and 20250101 fails; a range whose end lies before its start is an error for
    // any value.
    if (error.empty()) {
      const int value = Ulayerchecks::FieldDate(*field);
      if (end < start)
        error = "Дата начала диапазона ограничения не может превышать дату окончания!";
      else if (value > end || value < start)
        error = "Введенная дата не соответсвует диапазону " + startText + " >> " + endText;
    }
  }
  if (!error.empty()) throw EBaseException("TCheckDateInIntervalController.Perform:" + error);
}

void TCheckUniqueOnAttributs::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ПараметрыУникальности"});
  Ref<ILayer> layer = LayerParam(params);
  Ref<TStaticSet> dataRef = layer ? layer->GetData() : nullptr;
  if (!dataRef) return;
  TStaticSet& data = *dataRef;
  const std::string names = params->Get_AsString("ПараметрыУникальности");
  const std::string values = params->Get_AsString("ЗначенияПараметровУникальности");

  // A record still being edited is posted first, so that the grouping sees its new values and the
  // bookmark below points to a stored record.
  if (data.Active() && data.State() != dsBrowse) data.Post();
  const bool active = data.Active();
  const TRecordHandle position = active ? data.GetBookmark() : TRecordHandle{};
  // The filter and view changes that follow act on the pushed view, and PopView brings the former
  // one back. BeginUpdate must be matched by EndUpdate on both ways out, hence the shared restore.
  data.PushView();
  data.BeginUpdate();
  auto restore = [&] {
    data.EndUpdate();
    data.PopView();
    // The bookmark is used only after the former view is back, and only if it is still valid in
    // it.
    if (active && position && data.BookmarkValid(position)) data.GotoBookmark(position);
  };
  try {
    data.ResetView(0x02);
    Ref<TStaticSet> grouped = MakeRef<TStaticSet>();
    std::vector<std::string> keys;
    std::string pairs;
    // Names each end with ";": a text after the last ";" is no name.
    size_t from = 0;
    for (size_t end = names.find(';'); end != std::string::npos; end = names.find(';', from)) {
      const std::string name = names.substr(from, end - from);
      from = end + 1;
      // A repeated name would create the same field twice in the grouped set, so it is skipped
      // along with empty ones.
      if (name.empty() || grouped->FindField(name)) continue;
      TField* field = data.FieldByName(name);
      grouped->CreateField(name, field->DataType(), field->Size());
      keys.push_back(name);
      pairs += name + "=" + name + ";";
    }
    std::string keyList;
    for (const std::string& key : keys) keyList += (keyList.empty() ? "" : ",") + key;
    // "A;B;" without a value filter gives "keys=A,B;A=A;B=B;default=false;insert=true". With a
    // filter the A=A pairs are left out and only the keys are named.
    const std::string spec = "keys=" + keyList + ";" + (values.empty() ? pairs : std::string()) +
                             "default=false;insert=true";
    grouped->OpenEmpty();
    if (!values.empty()) {
      data.SetFilter(values);
      data.SetFiltered(true);
    }
    grouped->GroupData(data, spec);
    data.SetFiltered(false);
    const std::string head =
        "Невозможно сохранить описание слоя, т.к. присутствуют одинаковые значения проверяемых "
        "параметров: " +
        names;
    // Each distinct key combination gives one grouped record, so more than one means that the
    // records the filter selects differ. No record or one combination passes.
    if (!values.empty() && grouped->RecordCount() > 1)
      throw EBaseException(head + "(Уникальность \"Параметры+Значения\")");
    // Fewer groups than records means that some records share their keys: five records with two
    // alike give four groups and the check raises.
    if (values.empty() && grouped->RecordCount() != data.RecordCount())
      throw EBaseException(head + "(Уникальность \"Параметры\")");
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TRunCheckDataController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = LayerParam(params);
  if (!layer) return;
  bool result = true;
  // An object that does not offer IControlRulesSource leaves this null, and the layer's own rules
  // run instead.
  Ref<IControlRulesSource> source =
      params->Exists("КонтрольныеСоотношения")
          ? Supports<IControlRulesSource>(params->Get_AsItf("КонтрольныеСоотношения"))
          : nullptr;
  if (source) {
    TLayerControlRulesExecuter executer;
    result = executer.Execute(layer, source->GetControlRules());
  } else {
    result = layer->RunControl();
  }
  params->Set_AsBoolean("Результат", result);
}
