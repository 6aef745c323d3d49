/*
 * Registers the balancing table's controllers and its two named factories with the platform, and
 * lists the names that go with them. One ordered list of controller names is the source: it is
 * turned once into a catalogue, where a name with a class gets a built row and any other name a
 * pending one. Registration and the list of registered names both take the built rows of that
 * catalogue and add the two factories. A wider inventory adds the views and marks each row as
 * belonging to the core or the windows library; the list of view names is a selection from it.
 */
#include "amendments/tables/TruncBalanceRegistration.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "amendments/tables/TruncBalanceLoad.h"
#include "amendments/tables/TruncBalanceModel.h"
#include "platform/core/GlobalVars.h"
#include "views/ViewRegistries.h"

namespace Utruncbalancetable {

// The catalogue is built on the first call and kept for the life of the program, so the returned
// reference stays valid and later calls cost nothing.
const std::vector<Ucontrollerfactory::TCatalogueRow>& TruncBalanceControllerTable() {
  static const std::vector<Ucontrollerfactory::TCatalogueRow> rows = [] {
    // Position matters: a row's number is its place in this list, so a name inserted in the middle
    // renumbers the ones after it. The spellings are lookup keys and must agree letter for letter
    // with the registered names of the classes.
    static const char* const kNames[] = {
        "ПодготовитьПредаствление",
        "СвязатьПредставлениеСМенеджеромТаблицы",
        "СвязатьОстаткиПоЛимитамСБазисом",
        "ПоказатьСкрытьОперации",
        "ПодготовитьСлой",
        "ПодготовитьГридБазиса",
        "ДетализироватьСумму",
        "ПоказатьСкрытьОстатки",
        "ВычислитьОбщиеОстатки",
        "ВычислитьОстаткиПоЛимитам",
        "ПодготовитьОстаткиГрид",
        "СоздатьДатаСетОбщиеОстатки",
        "ПолучитьСледующийБазис",
        "СвязатьСписокОперацийСДаннымиОпераций",
        "ГруппироватьДанныеОперацииКБазису",
        "БлокироватьКнопкуПоказаСпискаОпераций",
        "ДобавитьКнопкиОпераций",
        "УдалитьКнопкиОпераций",
        "СохранитьИзменениеБазисаВОперации",
        "СохранитьПримечаниеВОперации",
        "ВычестьДанныеОперацийИзБазиса",
        "БазисСохранитьИзменения",
        "ПоказатьСкрытьОперацииВБазисе",
        "ОперацияПлюсМинус",
        "ОперацияИдексация",
        "ОперацияИндексацияПоГодам",
        "ОперацияРаспределениеСуммПоСтрокам",
        "ОперацияВыравниваниеСуммПоДетализации",
        "СвязатьДанныеОперацииСПредставлением",
        "СвязатьДанныеОперацииСБазисом",
        "ГруппироватьДанныеОперацииВБазис",
        "ОтразитьИзменияВПредыдущемБазисе",
        "ОтразитьИзмененияБазисаВОбщихОстатках",
        "ОтразитьИзмененияБазисаВОстаткахПоЛимитам",
        "ОбработкаВставкиЗАписиВСписокОпераций",
        "БазисПолучитьИндексКартинки",
        "ПолучитьФильтрПоВыделеннымЗаписямБазиса",
        "НастроитьПредставленияСпискаОпераций",
        "ПересчитатьДанныеОперации",
        "ПоказатьФормуВводаДляИндексации",
        "СформироватьДанныеОперацииПоВыделеннымЗаписямБазисаБезДельт",
        "РазорватьСоединениеСвязиПриУдаленииОперации",
        "ОтменитьИзмененияЗаписиДанныхОперацииВБазисе",
        "АктивизироватьЛинкедПоляСумм",
        "НастроитьОбъектыИнтерфейсаПоПравам",
        "ОбновитьПолеПримечаниеВБазисе",
        "ПодключитьОбработчикиГруппировки",
        "ПринятьИзмененияБазиса",
    };
    using Ucontrollerfactory::BuiltRow;
    using TMaker = Ucontrollerfactory::TCatalogueRow (*)(int);
    // The rows whose classes are built, by their registered names.
    const std::pair<std::string, TMaker> built[] = {
        {TPrepareTruncBalanceTable::RegisteredName, &BuiltRow<TPrepareTruncBalanceTable>},
        {TGroupOperDataToBasisController::RegisteredName,
         &BuiltRow<TGroupOperDataToBasisController>},
        {TGroupDataOperToBasisController::RegisteredName,
         &BuiltRow<TGroupDataOperToBasisController>},
        {TCreateDataSetForGeneralBalanceController::RegisteredName,
         &BuiltRow<TCreateDataSetForGeneralBalanceController>},
        {TCalcGeneralBalanceController::RegisteredName, &BuiltRow<TCalcGeneralBalanceController>},
    };
    std::vector<Ucontrollerfactory::TCatalogueRow> table;
    int number = 0;
    // Pending names use up numbers too. "ПодготовитьСлой", fifth in the list, gets number 5
    // whether or not its class is built.
    for (const char* name : kNames) {
      const std::string full = std::string(kControllerPrefix) + name;
      ++number;
      // The search runs from the names to the classes, so a class added to `built` whose
      // registered name is not in `kNames` gets no row and raises no error.
      const auto found = std::find_if(std::begin(built), std::end(built),
                                      [&full](const auto& row) { return row.first == full; });
      table.push_back(found != std::end(built) ? found->second(number)
                                               : Ucontrollerfactory::PendingRow(number, full));
    }
    return table;
  }();
  return rows;
}

// Gives 53 rows: three views, the 48 controllers in catalogue order, then the two factories.
// Pending controllers are included, so a row here does not mean that the name is registered.
std::vector<TTruncBalanceRow> TruncBalanceTable() {
  std::vector<TTruncBalanceRow> rows = {
      {Uviewregistries::kViewsFactoryName, kOperationsFormClass, TRowLibrary::Windows},
      {Uviewregistries::kViewsFactoryName, kOperationsFormName, TRowLibrary::Windows},
      {Uviewregistries::kViewsFactoryName, kOperationsViewName, TRowLibrary::Windows}};
  // The controllers of the grids and buttons are registered by the amendment windows.
  static const char* const kWindowRows[] = {"ПодготовитьГридБазиса", "ПоказатьСкрытьОстатки",
                                            "ПодготовитьОстаткиГрид"};
  for (const auto& row : TruncBalanceControllerTable()) {
    // Compares full names, prefix included, since the catalogue rows carry the prefix.
    const bool windows = std::any_of(
        std::begin(kWindowRows), std::end(kWindowRows),
        [&row](const char* name) { return row.Name == std::string(kControllerPrefix) + name; });
    rows.push_back({Ucontrollersitf::ControllersFactoryName, row.Name,
                    windows ? TRowLibrary::Windows : TRowLibrary::Core});
  }
  // An empty registry name marks the two classes that are registered at the root object factory,
  // not in a named registry.
  rows.push_back({"", kCursorFactoryName, TRowLibrary::Core});
  rows.push_back({"", kManagerFactoryName, TRowLibrary::Core});
  return rows;
}

// Needs the global object factory to exist already. The library mark is not consulted here: what
// gets registered depends only on which catalogue rows are built.
void RegisterTruncBalanceTable() {
  Ucontrollerfactory::RegisterRows(Ucontrollerfactory::BuiltRowsOf(TruncBalanceControllerTable()));
  Ref<IClassRegistrator> root = Uglobalvars::ObjectFactory()->Registrator();
  root->RegisterClass(kCursorFactoryName, Ref<IObjectFactory>(MakeRef<TBasisesCursorFactory>()));
  root->RegisterClass(kManagerFactoryName, Ref<IObjectFactory>(MakeRef<TTruncBalanceManFactory>()));
}

// Mirrors RegisterTruncBalanceTable; a class registered there must be added here as well, or the
// two drift apart.
TRegisteredNames TruncBalanceTableNames() {
  TRegisteredNames names =
      Ucontrollerfactory::NamesOf(Ucontrollerfactory::BuiltRowsOf(TruncBalanceControllerTable()));
  names.push_back({"", kCursorFactoryName});
  names.push_back({"", kManagerFactoryName});
  return names;
}

// Selects by library, not by registry, so besides the three views it returns the three window
// controllers: six names, views first.
TRegisteredNames TruncBalanceViewNames() {
  TRegisteredNames names;
  for (const TTruncBalanceRow& row : TruncBalanceTable())
    if (row.Library == TRowLibrary::Windows) names.push_back({row.Registry, row.Name});
  return names;
}

}  // namespace Utruncbalancetable
