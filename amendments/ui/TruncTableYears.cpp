/*
 * Two controllers share a button edit whose text holds the chosen years as comma text of Caption=n
 * lines. The set-up controller writes those lines from the sum fields the layer describes; the
 * choice controller later splits the text and turns each n back into a field name. Both count n
 * from one in "ПоляСумм", so that list must keep the same order between the two calls. Results go
 * back through the parameters, and bad input raises EBaseException.
 */
#include "amendments/ui/TruncTableYears.h"

#include "amendments/tables/TruncTable.h"
#include "controllers/ControllerFactory.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/ui/StdControls.h"
#include "platform/ui/UiStartup.h"

namespace {

//! The button edit behind the view "ОбъектВыбора".
TButtonEdit& ButtonEditOf(const Ref<IParamValues>& params, const char* controller) {
  Ref<IViewControl> view = params->Get_AsItf<IViewControl>("ОбъектВыбора");
  // The edit stays null both when no view was given and when its control is of another class, so
  // one exception covers both cases.
  auto* edit = view ? qobject_cast<TButtonEdit*>(view->GetControl()) : nullptr;
  if (!edit)
    throw EBaseException(std::string(controller) +
                         ": \"ОбъектВыбора\" должен быть представлением поля с кнопкой");
  return *edit;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

}  // namespace

void TSetUpYearSelector::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"БазовыйГод", "КоличествоЛетПланирования",
                                        "ГодПланирования", "ОбъектВыбора", "Слой", "ПоляСумм"});
  TButtonEdit& edit = ButtonEditOf(params, "TSetUpYearSelector");
  Ref<ILayer> table = params->Get_AsItf<ILayer>("Слой");
  if (!table) throw EBaseException("TSetUpYearSelector: не задан слой");
  ILayerFieldsDescription& fields = *table->GetDescription()->GetFieldsDescription();
  std::vector<std::string> choices, offered;
  const std::vector<std::string> sums = Utrunctable::NameList(params->Get_AsString("ПоляСумм"));
  for (size_t i = 0; i < sums.size(); ++i) {
    // Find also makes the found field current, which is why DisplayLabel below needs no name. An
    // undescribed field is skipped but still uses up its number: with the second of three missing,
    // the lines end in =1 and =3.
    if (!fields.Find(sums[i])) continue;
    choices.push_back(fields.DisplayLabel() + "=" + std::to_string(i + 1));
    offered.push_back(sums[i]);
  }
  // The choices are replaced: the table prepared anew offers each year once.
  QStringList items;
  for (const std::string& choice : choices) items << QString::fromStdString(choice);
  edit.SetItems(items);
  edit.SetText(QString::fromStdString(Text::CommaTextJoin(choices)));
  params->Set_AsString("ПолеСуммы", Joined(offered));
}

void TSetYear::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ОбъектВыбора", "Слой", "ПоляСумм"});
  TButtonEdit& edit = ButtonEditOf(params, "TSetYear");
  const std::vector<std::string> chosen = Text::CommaTextSplit(edit.Text().toStdString());
  const std::vector<std::string> sums = Utrunctable::NameList(params->Get_AsString("ПоляСумм"));
  std::vector<std::string> shown;
  // The outer loop runs over the sums, so the result follows their order: for sums A, B, C and
  // chosen numbers 3 then 1, the answer is "A,C".
  for (size_t i = 0; i < sums.size(); ++i)
    for (const std::string& line : chosen) {
      // The last "=" is sought because a caption may contain one itself; a line without any is
      // read whole as the number.
      const size_t eq = line.rfind('=');
      const std::string number = Text::Trim(eq == std::string::npos ? line : line.substr(eq + 1));
      size_t used = 0;
      int value = 0;
      try {
        value = std::stoi(number, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      // stoi stops quietly at the first non-digit, so "2x" gives 2 with one character used out of
      // two and is refused here. Text it cannot parse, or a value too large for int, arrives with
      // zero used.
      if (number.empty() || used != number.size())
        throw EBaseException("TSetYear: \"" + number + "\" не целое число");
      if (value == static_cast<int>(i + 1)) shown.push_back(sums[i]);
    }
  params->Set_AsString("ПолеСуммы", Joined(shown));
  params->Set_AsString("Текст", Text::CommaTextJoin(chosen));
  params->Set_AsBoolean("Обработано", true);
}

namespace Utrunctableyears {
void Register() {
  Ucontrollerfactory::RegisterRows(
      {Ucontrollerfactory::Row<TSetUpYearSelector>(), Ucontrollerfactory::Row<TSetYear>()});
}
std::vector<std::string> ControlClasses() {
  return {"TButtonEdit"};
}
}  // namespace Utrunctableyears

namespace {
// The year selector's controllers (rows 24 and 25 of the amendments table's catalogue) fill a
// button edit: registered once the window plug-in loads this library. The row names the control
// class they need, which the start-up check makes.
const Uuistartup::TUiStartupRow kTruncTableYearsRow{
    {"Utrunctableyears::Register", &Utrunctableyears::Register, &Utrunctableyears::ControlClasses}};
}  // namespace
