// The layer's control runs (its own rules, or a control layer calculated from it), the filter
// of the records its control flagged, and the hints of its cells.
#include "layer-runtime/control/LayerChecker.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Logging.h"
#include "platform/host/ModalHost.h"

namespace {

//! The dialog class of the control results, registered by the UI library.
constexpr const char* kControlFormClass = "TfControlForm";

Ref<ILayer> Self(TLayer* layer) {
  return Ref<ILayer>(static_cast<ILayer*>(layer));
}

// Bridges the filter hook's plain function signature to the layer: the untyped pointer is the
// TLayer that SetShowErrorRecords passes when connecting.
void FilterErrorRecords(void* layer, TStaticSet& data, bool& accept) {
  accept = static_cast<TLayer*>(layer)->IsErrorRecord(data);
}

}  // namespace

// Where there is nothing to judge by (no solve context, no control results, no "ID" field) the
// record counts as flagged, so the filter hides nothing. Otherwise a result row must carry both
// values: a record with ID 42 stays only if some row has CalcRecordID 42 and ControlRecordFlag 1.
bool TLayer::IsErrorRecord(TStaticSet& data) {
  Ref<TStaticSet> results = solveContext_ ? solveContext_->GetControlResults() : nullptr;
  if (!results) return true;
  TField* id = data.FindField("ID");
  if (!id) return true;
  return results->Locate("CalcRecordID;ControlRecordFlag",
                         Variant::ArrayOf({id->Value(), Variant(1)}));
}

void TLayer::SetShowErrorRecords(bool value) {
  showErrorRecords_ = value;
  if (value) {
    errorRecordsFilter_.Remove();  // an equal hook: the earlier handle would take the new one off
    errorRecordsFilter_ = Udatasethooks::ConnectFilterRecord(*data_, {&FilterErrorRecords, this});
    data_->SetFiltered(true);
  } else {
    errorRecordsFilter_.Remove();
    data_->SetFiltered(false);
  }
}

// Runs the layer's own rules, looked up under its own LayerID. Without a manager the answer is
// true, whereas RunControlByAlias answers false.
bool TLayer::RunControl() {
  if (!GetLayersManager()) return true;
  TStaticSet& data = *data_;
  // A closed set gives an empty handle, which makes the restore skip the move.
  const TRecordHandle position = data.Active() ? data.GetBookmark() : TRecordHandle{};
  data.DisableControls();
  // Shared by the normal and the failing exit, so each DisableControls gets its EnableControls.
  // The cursor goes back first, while the controls are still disabled.
  auto restore = [&] {
    if (position && data.BookmarkValid(position)) data.GotoBookmark(position);
    data.EnableControls();
  };
  bool result = false;
  try {
    result = GetLayersManager()->GetChecker().ControlByRules(Self(this), LayerID());
    if (solveContext_) solveContext_->DoControlBackGroup(Ref<IInterface>(data_));
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return result;
}

// False means a failed control, but also a missing manager or an alias that yields no identifier
// of at least 1.
bool TLayer::RunControlByAlias(const std::string& controlAlias, const Ref<IControlForm>& form,
                               const Ref<IInterfaceMap>& sources, bool showForm) {
  if (!GetLayersManager()) return false;
  const int id = GetLayersManager()->GetLayerIDByAlias(controlAlias, true);
  if (id < 1) return false;
  Ref<IControlForm> shown = form;
  if (!shown && showForm) {
    if (Umodalhost::DialogClassRegistered(kControlFormClass))
      shown = Supports<IControlForm>(Umodalhost::CreateDialog(kControlFormClass));
    // Without the dialog (no user interface in the process) the control runs all the same.
    if (!shown)
      Ulogging::Log("Контроль слоя " + GetInternalObjectName() + " по слою " + controlAlias +
                    ": диалог результатов контроля не загружен, контроль выполнен без него");
  }
  // The 2 leaves an editable layer editable in the form; showForm becomes ShowAlways, so with
  // false a form passed by the caller appears only when the control failed.
  return GetLayersManager()->GetChecker().ControlLayerData(Self(this), id, nullptr, 2, sources,
                                                           showForm, shown);
}

// Goes through the checker's cache, so the first call for a layer may read the rules from the
// database.
bool TLayer::HasControlRules() {
  if (!GetLayersManager()) return false;
  Ref<TLayerControlRules> rules = GetLayersManager()->GetChecker().GetControlRules(LayerID());
  return rules && rules->RecordCount() > 0;
}

// Handlers receive the default text in "Текст" and may replace it. The hint is filled only when
// the text differs: with default "12", an answer "12 kg" becomes the hint, while an unchanged "12"
// leaves it empty.
void TLayer::GetCellHint(const std::string& fieldName, const std::string& defaultText,
                         std::string& hint, int kind, const Ref<ILayer>& sourceLayer) {
  hint.clear();
  const char* event = kind == 0   ? "ПодсказкаПоЯчейке"
                      : kind == 3 ? "ПодсказкаПоЯчейкеСправочника"
                                  : nullptr;
  if (!event || !HasHandlers(event)) return;
  Ref<IParamValues> params = TParamValues::Create({{"Текст", Variant(defaultText)},
                                                   {"Поле", Variant(fieldName)},
                                                   {"Слой", Variant(Ref<IInterface>(Self(this)))}});
  if (kind == 3) params->Set_Value("СлойИсточник", Variant(Ref<IInterface>(sourceLayer)));
  FireEvent(event, params);
  const Variant answer = params->Get_Value("Текст");
  // A cleared or null answer counts as empty text, so the hint stays empty then too.
  const std::string text = answer.IsEmpty() || answer.IsNull() ? std::string() : answer.AsString();
  if (text != defaultText) hint = text;
}
