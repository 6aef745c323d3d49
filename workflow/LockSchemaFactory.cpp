/*
 * Builds live lock schemas and locks from stored records, and hooks the lock components into the
 * root object factory at start-up. Each factory gives its base class a caption, a layer alias and
 * the field that holds the name, then supplies two steps: MakeObject wraps a found record,
 * NoRecord raises when the name is unknown. RegisterLockComponents and LockComponentsNames
 * describe the same set of components, so a change to one needs the matching change in the other.
 */
#include "workflow/LockSchemaFactory.h"

#include "controllers/ControllerFactory.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/RecordAdapter.h"
#include "platform/core/GlobalVars.h"
#include "workflow/EntityBasedLockSchema.h"
#include "workflow/FieldPathTree.h"
#include "workflow/LockControllers.h"
#include "workflow/LockMetaRec.h"
#include "workflow/SimpleLockInfo.h"

TLockSchemaFactory::TLockSchemaFactory()
    : TDescriptionLayerFactory("Блокировки", Ulocks::kLockSchemasAlias, "ИмяСхемы") {}

Ref<IInterface> TLockSchemaFactory::MakeObject(const Ref<IEntity>& record) {
  Ref<ILockSchemaMetaRec> schema = Supports<ILockSchemaMetaRec>(record);
  // A record that lacks the schema interface raises here, so the new schema is built only over a
  // usable description.
  if (!schema) throw EInvalidCast();
  return Ref<IInterface>(Ref<ILockSchema>(MakeRef<TEntityBasedLockSchema>(schema)));
}

void TLockSchemaFactory::NoRecord(const std::string& name) {
  throw EBaseException(ClassName(), "Схема блокировок под названием " + name + " отсутствует",
                       "GetChild");
}

TLockFactory::TLockFactory()
    : TDescriptionLayerFactory("ОписанияБлокировок", Ulocks::kLocksAlias,
                               "НаименованиеБлокировки") {}

Ref<IInterface> TLockFactory::MakeObject(const Ref<IEntity>& record) {
  Ref<ILockMetaRec> lock = Supports<ILockMetaRec>(record);
  if (!lock) throw EInvalidCast();
  return Ref<IInterface>(Ref<ILockInfo>(TSimpleLockInfo::CreateFromMetaRec(lock)));
}

void TLockFactory::NoRecord(const std::string& name) {
  throw EBaseException(ClassName(), "Блокировка под названием " + name + " отсутствует",
                       "GetChild");
}

namespace Ulocks {

namespace {
// Registration and the name list both read these rows, so a controller added here reaches both.
std::vector<Ucontrollerfactory::TControllerRow> PickerRows() {
  return {Ucontrollerfactory::Row<TAddEllipsisForColumn>(),
          Ucontrollerfactory::Row<TCallEditorController>()};
}
}  // namespace

void RegisterLockComponents() {
  RegisterLockMetaLists();
  auto root = Uglobalvars::ObjectFactory();
  root->RegisterChild(kLockSchemaFactoryName, Ref<IObjectFactory>(MakeRef<TLockSchemaFactory>()));
  root->SetChildCaption(kLockSchemaFactoryName, "Блокировки");
  root->RegisterChild(kLockFactoryName, Ref<IObjectFactory>(MakeRef<TLockFactory>()));
  root->SetChildCaption(kLockFactoryName, "ОписанияБлокировок");
  RegisterLockControllers();
  // The field-path picker of lock descriptions: the column's button and its reaction, then the
  // tree interface's own controllers.
  Ucontrollerfactory::RegisterRows(PickerRows());
  Ufieldpathtree::RegisterFieldPathTree();
}

TRegisteredNames LockComponentsNames() {
  const std::string lists = Uentitymanager::kEntityListFactoryName;
  // An empty first part stands for the root factory; the five layer aliases are listed under the
  // entity list factory instead.
  TRegisteredNames names{{"", kLockSchemaFactoryName},  {"", kLockFactoryName},
                         {lists, kLocksAlias},          {lists, kLockFieldsAlias},
                         {lists, kLockOperationsAlias}, {lists, kLockSchemasAlias},
                         {lists, kLocksInSchemaAlias}};
  TRegisteredNames controllers = LockControllerNames();
  names.insert(names.end(), controllers.begin(), controllers.end());
  // The picker's names come from the same rows that were registered, and the tree interface
  // reports its own.
  for (TRegisteredNames more :
       {Ucontrollerfactory::NamesOf(PickerRows()), Ufieldpathtree::FieldPathTreeNames()})
    names.insert(names.end(), more.begin(), more.end());
  return names;
}

}  // namespace Ulocks
