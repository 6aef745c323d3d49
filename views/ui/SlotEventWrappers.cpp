/*
 * Passes a control's event to its listening controllers and merges their answers into the event's
 * parameter set, where a refusal or a "handled" mark, once given, stays. The remaining functions
 * wire standard events to views, fire view events with errors shown to the user, and replace named
 * records in a list.
 */
#include "views/ui/SlotEventWrappers.h"

#include "platform/core/Text.h"
#include "platform/ui/ControlClasses.h"
#include "views/ViewTypes.h"

namespace {
//! A yes/no answer; anything that is not one reads as `otherwise`.
bool SlotAnswer(const Variant& value, bool otherwise) {
  // A value that cannot be converted counts as no answer. DoPerform passes true for Allow and
  // false for Handled, so such a value changes nothing.
  try {
    return value.IsClear() ? otherwise : value.AsBoolean();
  } catch (const std::exception&) {
    return otherwise;
  }
}
}  // namespace

// Only the bare address is carried: the variant does not keep the object alive.
Variant AddressValue(const void* object) {
  return Variant::FromPointer(reinterpret_cast<intptr_t>(object));
}

TSlotEventWrapper::TSlotEventWrapper(std::string eventName, QWidget* control)
    : TControllerDelegate(std::move(eventName), 1), control_(control) {}

Ref<IParamValues> TSlotEventWrapper::NewParams() const {
  return TParamValues::Create({{Ueventparams::Object, AddressValue(control_.data())}});
}

bool TSlotEventWrapper::Fire(const Ref<IParamValues>& params) noexcept {
  return FireShowingErrors(*this, params);
}

void TSlotEventWrapper::DoPerform(const Ref<IParamValues>& params) {
  // A local copy of the list, so a listener that adds or removes controllers does not disturb this
  // loop.
  const std::vector<Ref<IController>> listeners = Listeners();
  for (const Ref<IController>& listener : listeners) {
    // Each controller answers on a copy of the event's set as it stands now.
    Ref<IParamValues> copy = params->CloneParams();
    listener->Perform(copy);
    for (int i = 0; i < copy->Count(); ++i) {
      const std::string name = copy->Get_Name(i);
      const Variant answer = copy->Get_ValueByIndex(i);
      if (Text::SameText(name, Uslotparams::Allow)) {
        // Only a refusal is written back. If the first listener sets Allow to false and the second
        // sets it to true, the event's set keeps false.
        if (!SlotAnswer(answer, true)) params->Set_Value(name, false);
      } else if (Text::SameText(name, Ueventparams::Handled)) {
        if (SlotAnswer(answer, false)) params->Set_Value(name, true);
      } else {
        // For other names the last listener wins, and later listeners see the value in their
        // copies.
        params->Set_Value(name, answer);
      }
    }
  }
}

TViewEventRow StdEventRow(const char* name, TStdEventKind kind) {
  return {name, [kind](TControlView& view, const std::string& event) {
            return WireStdEvent(view, kind, event);
          }};
}

void FireViewEvent(TControlView& view, const std::string& eventName,
                   const Ref<IParamValues>& params) noexcept {
  // Nothing may leave a noexcept function, or the program terminates; the second catch covers
  // exceptions not derived from std::exception.
  try {
    view.FireEvent(eventName, params);
  } catch (const std::exception& e) {
    Ucontrolclasses::ShowException(e);
  } catch (...) {
    Ucontrolclasses::ShowException(std::runtime_error("Неизвестная ошибка обработчика события"));
  }
}

void Uviewsupport::PutRecord(const Ref<IList>& list, const std::string& name, int type,
                             const Variant& value) {
  // Runs backwards because Delete shifts the later entries. With records A, b, B and the name "B",
  // positions 2 and 1 go and the new record is appended, giving A, B.
  for (int i = list->Size() - 1; i >= 0; --i)
    if (Ref<IParamValues> record = Supports<IParamValues>(list->Get(i));
        record && Text::SameText(record->Get_AsString(Ucorecollection::accPropParams[0]), name))
      list->Delete(i);
  list->Add(Ref<IInterface>(Uviewtypes::PropRecord(name, type, value)));
}
