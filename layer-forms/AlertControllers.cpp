/*
 * Shows alerts on the host application and keeps hint texts in named contexts until someone
 * fetches or drops them. The contexts live in the controller that shows alerts. The saving,
 * fetching and flushing controllers obtain that controller through the factory by its registered
 * name and call its store interface, so they share one list as long as the factory hands out the
 * same instance. Texts are saved first and then read, and reading normally empties the context.
 */
#include "layer-forms/AlertControllers.h"

#include <algorithm>

#include "controllers/ControllerFactory.h"
#include "layer-model/ProjectUtils.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/host/ModalHost.h"

namespace {

// Both the search and the insertion build the key here, so "hints" and "HINTS" meet in one
// context, and an empty name lands in the context "DEFAULT".
std::string ContextKey(const std::string& context) {
  return Text::UpperCase(context.empty() ? std::string("Default") : context);
}

// Throws instead of returning null, so the callers can use the result without a check.
Ref<IAlertContext> Store() {
  Ref<IAlertContext> store = Supports<IAlertContext>(
      Ucontrollersitf::CreateController(TShowAlertController::RegisteredName));
  if (!store) throw EInvalidCast();
  return store;
}

}  // namespace

void TShowAlertController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Текст"});
  // Without a given time the alert gets 5000 milliseconds.
  const int time = params->Exists("Время") ? params->Get_AsInteger("Время") : 5000;
  Umodalhost::ShowAlert(Uprojectutils::GetHostApplication(), params->Get_AsString("Текст"),
                        params->Get_AsString("Заголовок"), time,
                        params->Get_AsBoolean("ВызватьОшибку"));
}

std::vector<TShowAlertController::TContext>::iterator TShowAlertController::Find(
    const std::string& context) {
  const std::string key = ContextKey(context);
  return std::find_if(contexts_.begin(), contexts_.end(),
                      [&](const TContext& c) { return c.Key == key; });
}

void TShowAlertController::SaveText(const std::string& text, const std::string& context,
                                    bool noDuplicates, const std::string& source) {
  auto it = Find(context);
  if (it == contexts_.end())
    it = contexts_.insert(contexts_.end(), TContext{ContextKey(context), {}});
  // Text and source must both match: the same text from another source is still added.
  if (noDuplicates && std::any_of(it->Entries.begin(), it->Entries.end(), [&](const TEntry& e) {
        return Text::SameText(e.Text, text) && Text::SameText(e.Source, source);
      }))
    return;
  it->Entries.push_back({text, source});
}

std::string TShowAlertController::GetText(const std::string& context, bool reset) {
  auto it = Find(context);
  if (it == contexts_.end()) return {};
  std::string text;
  // The separator goes in front of an entry once some text is gathered, so the result neither
  // starts nor ends with one.
  for (const TEntry& entry : it->Entries) text += (text.empty() ? "" : "\n\r") + entry.Text;
  // The iterator is invalid after this, so the entries are joined first.
  if (reset) contexts_.erase(it);
  return text;
}

void TShowAlertController::Flush(const std::string& context) {
  auto it = Find(context);
  if (it != contexts_.end()) contexts_.erase(it);
}

void TSaveAlertController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Текст"});
  Store()->SaveText(params->Get_AsString("Текст"), params->Get_AsString("Контекст"),
                    params->Get_AsBoolean("БезДублирования"), params->Get_AsString("Источник"));
}

void TGetAlertController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {});
  // Fetching empties the context unless the caller passes false explicitly.
  const bool reset = params->Exists("Сбросить") ? params->Get_AsBoolean("Сбросить") : true;
  params->Set_AsString("Результат", Store()->GetText(params->Get_AsString("Контекст"), reset));
}

void TFlushAlertController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Контекст"});
  Store()->Flush(params->Get_AsString("Контекст"));
}

namespace Ualertcontrollers {

namespace {
std::vector<Ucontrollerfactory::TControllerRow> Rows() {
  using Ucontrollerfactory::Row;
  // Registration and the name list both read these rows, so they can't drift apart.
  return {Row<TShowAlertController>(), Row<TSaveAlertController>(), Row<TGetAlertController>(),
          Row<TFlushAlertController>()};
}
}  // namespace

void RegisterAlertControllers() {
  Ucontrollerfactory::RegisterRows(Rows());
}

TRegisteredNames AlertControllerNames() {
  return Ucontrollerfactory::NamesOf(Rows());
}

}  // namespace Ualertcontrollers
