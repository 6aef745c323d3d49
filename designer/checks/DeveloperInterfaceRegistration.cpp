/*
 * Keeps one catalogue of ten controller rows, of which the first is tied to a class and the others
 * are pending names. The start-up registration and the list of names both filter this same table
 * through BuiltRowsOf, so what is registered and what is reported as registered cannot drift
 * apart.
 */
#include "designer/checks/DeveloperInterfaceRegistration.h"

#include "designer/checks/AppliedTypeCheck.h"

namespace Udeveloperinterface {

using Ucontrollerfactory::BuiltRow;
using Ucontrollerfactory::PendingRow;
using Ucontrollerfactory::TCatalogueRow;

const std::vector<TCatalogueRow>& DeveloperInterfaceControllerTable() {
  // Filled on the first call and shared from then on, so the reference handed out stays valid
  // until the program ends.
  static const std::vector<TCatalogueRow> table = {
      BuiltRow<Uappliedtypecheck::TCheckFieldMaskInDataController>(1),
      PendingRow(2, "Платформа.ПрикладныеТипы.ПроверитьПоляВДанных"),
      PendingRow(3, "Платформа.РезервноеКопирование.ЗаписатьСлои"),
      PendingRow(4, "Платформа.РезервноеКопирование.ЗаписатьДанныеСлоя"),
      PendingRow(5, "Платформа.РезервноеКопирование.ЗаменитьСлойНаБэкап"),
      PendingRow(6, "Платформа.РезервноеКопирование.СопоставитьКопию"),
      PendingRow(7, "Платформа.РезервноеКопирование.ЗагрузитьДанныеКопииВСлой"),
      PendingRow(8, "Платформа.РезервноеКопирование.ВосстановитьКопию"),
      PendingRow(9, "Платформа.РезервноеКопирование.СоздатьСлой"),
      PendingRow(10, "Платформа.РезервноеКопирование.Интерфейсы.ОпределитьЦветаЗаписей"),
  };
  return table;
}

void RegisterDeveloperInterfaceControllers() {
  Ucontrollerfactory::RegisterRows(
      Ucontrollerfactory::BuiltRowsOf(DeveloperInterfaceControllerTable()));
}

TRegisteredNames DeveloperInterfaceControllerNames() {
  return Ucontrollerfactory::NamesOf(
      Ucontrollerfactory::BuiltRowsOf(DeveloperInterfaceControllerTable()));
}

}  // namespace Udeveloperinterface
