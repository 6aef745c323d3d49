/*
 * Registers the reference kinds of the handler table for linked fields and publishes the same
 * table as a named registry under the root object factory. One table drives registration and name
 * list, so both follow a new entry.
 */
#include "handbooks/HandbookRegistration.h"

#include "handbooks/HandbookLinkedKinds.h"
#include "layer-model/LinkedFieldInfoFactory.h"
#include "platform/core/GlobalVars.h"

namespace Uhandbookkinds {

void RegisterHandbookLinkedFieldKinds() {
  Ulinkedfields::RegisterLinkedFieldKinds(HandlerTable(), HandlerTableHigh());
  auto root = Uglobalvars::ObjectFactory();
  Ref<IDynamicObjectFactory> kinds =
      Supports<IDynamicObjectFactory>(root->FindChild(kLinkedFieldKindsName));
  // A later call finds the registry and registers its classes there again.
  if (!kinds) {
    Ref<TDynamicObjectFactory> created = MakeRef<TDynamicObjectFactory>();
    root->RegisterChild(kLinkedFieldKindsName, Ref<IObjectFactory>(created));
    root->SetChildCaption(kLinkedFieldKindsName, "Виды связанных полей");
    kinds = Ref<IDynamicObjectFactory>(created);
  }
  const THandlerInfo* table = HandlerTable();
  // HandlerTableHigh is the last index, not a count.
  for (int i = 0; i <= HandlerTableHigh(); ++i) kinds->RegisterClass(table[i].Name, table[i].Class);
}

TRegisteredNames HandbookLinkedFieldKindsNames() {
  TRegisteredNames names;
  const THandlerInfo* table = HandlerTable();
  for (int i = 0; i <= HandlerTableHigh(); ++i)
    names.push_back({kLinkedFieldKindsName, table[i].Name});
  return names;
}

}  // namespace Uhandbookkinds
