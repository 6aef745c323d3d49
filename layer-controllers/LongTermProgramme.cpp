/*
 * Sets up two controllers for one family of input forms and implements the one that copies a
 * header's reporting year into the detail records. A single table of rows feeds both the
 * registration and the list of names, so the two cannot drift apart.
 */
#include "layer-controllers/LongTermProgramme.h"

#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "layer-controllers/RecordDefaults.h"
#include "platform/core/CoreBase.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"

namespace {

const std::vector<Ucontrollerfactory::TControllerRow>& ProgrammeRows() {
  // The second row is written out by hand because its class already has a RegisteredName of its
  // own and must also answer to kAssignParamsName.
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::Row<TSetYearOfAccountToDetail>(),
      {Ulongtermprogramme::kAssignParamsName,
       [] { return Ref<IInterface>(Ref<IController>(MakeRef<TAssignParamsToFormController>())); }},
  };
  return rows;
}

}  // namespace

namespace Ulongtermprogramme {

void RegisterLongTimePOPControllers() {
  Ucontrollerfactory::RegisterRows(ProgrammeRows());
}

TRegisteredNames LongTimePOPControllersNames() {
  return Ucontrollerfactory::NamesOf(ProgrammeRows());
}

}  // namespace Ulongtermprogramme

void TSetYearOfAccountToDetail::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Layer"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Layer");
  if (!layer) throw EBaseException(ClassName(), "Параметр Layer не является слоем", "Perform");
  Ref<ILayer> header = layer->GetCaptionLayer();
  if (!header) return;
  Ref<TStaticSet> headerData = header->GetData();
  Ref<TStaticSet> data = layer->GetData();
  // The detail has to be open because it is written to; a closed header is tolerated and counts as
  // year 0.
  if (!headerData || !data || !data->Active()) return;
  // An empty year (or a header without a record) reads as 0.
  TField* year = headerData->Active() && !headerData->IsEmpty()
                     ? headerData->FieldByName("ОтчетныйГод")
                     : nullptr;
  const int value = year && !year->IsNull() ? year->AsInteger() : 0;
  // GroupData takes the assignment as text: year 2024 gives "ОтчетныйГод=2024".
  data->GroupData("ОтчетныйГод=" + std::to_string(value));
}
