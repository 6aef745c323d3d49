/*
 * Turns rows of two system layers into records: element types, and nestings that point at two
 * element types by id. A nesting resolves its ids through the entity manager's list of types on
 * first use and keeps the result. Registration adds both lists and then a caster, needed because
 * the two record interfaces carry one identifier and a query by identifier alone cannot tell them
 * apart.
 */
#include "exchange/registry/DocItemTypeDefs.h"

#include <vector>

#include "platform/com/InterfaceQuery.h"
#include "platform/core/Exceptions.h"

using namespace Udocitemtypes;

// ---- Records --------------------------------------------------------------------------------

Ref<IDocItemTypeDef> TDocItemTypeRelationsDef::TypeOf(const char* column,
                                                      Ref<IDocItemTypeDef>& kept) {
  // A kept record that is no longer live is dropped first, so the lookup below fetches its
  // successor instead of answering a finalized object.
  if (kept && !Urecordadapter::IsLiveReference(Ref<IInterface>(kept))) kept = nullptr;
  if (!kept) {
    Variant id;
    GetFieldValue(column, id);
    // A null or empty id skips the lookup and leaves kept null; nothing is remembered then, and
    // the next call reads the column again.
    if (!id.IsNull() && !id.IsEmpty())
      EntityManager()->GetEntityList(kTypesAlias)->FindByKey({id}, kept);
  }
  return kept;
}

Ref<IDocItemTypeDef> TDocItemTypeRelationsDef::Get_ParentType() {
  return TypeOf("ИДЗаглавногоЭлемента", parent_);
}

Ref<IDocItemTypeDef> TDocItemTypeRelationsDef::Get_ChildType() {
  return TypeOf("ИДПодчиненногоЭлемента", child_);
}

void TDocItemTypeRelationsDef::Set_ParentType(const Ref<IDocItemTypeDef>&) {
  throw ENotImplemented(ClassName(), "Метод не реализован", "Set_ParentType");
}

void TDocItemTypeRelationsDef::Set_ChildType(const Ref<IDocItemTypeDef>&) {
  throw ENotImplemented(ClassName(), "Метод не реализован", "Set_ChildType");
}

// Lets go of the two looked-up types before the base class finalizes the record.
void TDocItemTypeRelationsDef::DoFinalize() {
  parent_ = nullptr;
  child_ = nullptr;
  TRecordAdapter::DoFinalize();
}

// ---- Lists ----------------------------------------------------------------------------------

Ref<TRecordAdapter> TDocItemTypeDefList::NewRecordAdapter(TRecordBuffer record) {
  return MakeRef<TDocItemTypeDef>(this, record);
}

void TDocItemTypeDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  RequiredColumn("Наименование");
}

Ref<TRecordAdapter> TDocItemTypeRelationsDefList::NewRecordAdapter(TRecordBuffer record) {
  return MakeRef<TDocItemTypeRelationsDef>(this, record);
}

void TDocItemTypeRelationsDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  // Both columns are the ones TypeOf reads by name, so binding asks for them up front.
  RequiredColumn("ИДЗаглавногоЭлемента");
  RequiredColumn("ИДПодчиненногоЭлемента");
}

// ---- Registration ---------------------------------------------------------------------------

namespace {
const std::vector<Uentitymanager::TEntityListRow>& DocItemTypeRows() {
  using Uentitymanager::ListRow;
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      ListRow<TDocItemTypeDefList>(kTypesAlias),
      ListRow<TDocItemTypeRelationsDefList>(kRelationsAlias),
  };
  return rows;
}

// The shared identifier: a nesting record answers its own interface, any other object the
// element type's.
Ref<IInterface> SharedIdentifierCaster(IInterface* object) {
  // The nesting is asked for first: its class does not implement IDocItemTypeDef, so the fallback
  // below would answer null for it.
  if (Ref<IDocItemTypeRelationsDef> relation = Supports<IDocItemTypeRelationsDef>(object))
    return Ref<IInterface>(relation);
  return Ref<IInterface>(Supports<IDocItemTypeDef>(object));
}
}  // namespace

namespace Udocitemtypes {

void RegisterDocItemTypeDefs() {
  Uentitymanager::RegisterEntityLists(DocItemTypeRows());
  Ucomobj::RegisterInterfaceCaster(IDocItemTypeDef::IID, &SharedIdentifierCaster);
}

TRegisteredNames DocItemTypeDefsNames() {
  return Uentitymanager::NamesOf(DocItemTypeRows());
}

}  // namespace Udocitemtypes
