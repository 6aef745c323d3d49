/*
 * Reads the records that describe blocks and prepares their component replacements and extensions
 * for use. Records find their children by matching their own "ИД" against a link field, and the
 * list classes name the columns this relies on. SelectEnabledForSystemType drops records that are
 * switched off or do not fit the current system; the map builders do not repeat that test, so
 * selection has to come before them. They turn records into working copies keyed by component
 * name. Registration puts the lists and a factory, which finds descriptors by name, into the root.
 */
#include "controllers/BlockDescriptors.h"

#include "controllers/ComponentSetup.h"
#include "controllers/ControllerDefLists.h"
#include "controllers/SystemLists.h"
#include "layer-model/LayerRegisterDef.h"
#include "layer-model/LayersEntityManager.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/events/ControllerConnection.h"

using namespace Ublockdescriptors;
using Usystemlists::SystemList;

namespace {

// The descriptor whose "ИД" is field `field` of `record`; raises `message` from `method` when
// there is none.
Ref<IBlockDescriptorDef> DescriptorOf(TRecordAdapter& record, const char* field,
                                      const char* message, const char* method) {
  Variant id;
  record.GetFieldValue(field, id);
  Ref<IBlockDescriptorDef> descriptor;
  // A clear id skips the search and ends in the same error as an id that matches no descriptor, so
  // callers never receive nil.
  if (!id.IsClear()) SystemList(kDescriptorsAlias)->FindByKey({id}, descriptor);
  if (!descriptor) throw EBaseException(record.ClassName(), message, method);
  return descriptor;
}

// Lets unset fields be compared and copied as empty text instead of being converted from a clear
// value.
std::string AsText(const Variant& value) {
  return value.IsClear() ? std::string() : value.AsString();
}

}  // namespace

// ---- Records
// -------------------------------------------------------------------------------------

Ref<IList> TBlockDescriptorDef::Replacements() {
  return SelectRelated(kReplacementsAlias, "ИДЗаголовка", FieldAsString("ИД"));
}
Ref<IList> TBlockDescriptorDef::Extensions() {
  return SelectRelated(kExtensionsAlias, "ИДЗаголовка", FieldAsString("ИД"));
}
Ref<IList> TBlockDescriptorDef::Dependencies() {
  // Finds the dependencies in which this block is the dependent side, since "ИДЗаголовка" is the
  // field Get_WhoDepends reads. Blocks that depend on this one are not included.
  return SelectRelated(kDependenciesAlias, "ИДЗаголовка", FieldAsString("ИД"));
}
Ref<IList> TBlockDescriptorDef::Blocks() {
  // Blocks point to their descriptor through "ИДДескриптора", not through "ИДЗаголовка" as the
  // other children do.
  return SelectRelated(kBlocksAlias, "ИДДескриптора", FieldAsString("ИД"));
}

Ref<IList> TComponentReplacementDef::Conditions() {
  // Conditions of replacements and settings of extensions come from the same list; only the
  // owner's id in "ИДЗаголовка" tells them apart.
  return SelectRelated(Ucomponentsetup::kPropertySettingsAlias, "ИДЗаголовка", FieldAsString("ИД"));
}

Ref<IList> TComponentExtensionDef::ControllerConnections() {
  return SelectRelated(Ucontrollerdefs::kConnectionsAlias, "ИДЗаголовка", FieldAsString("ИД"));
}
Ref<IList> TComponentExtensionDef::PropertySettings() {
  return SelectRelated(Ucomponentsetup::kPropertySettingsAlias, "ИДЗаголовка", FieldAsString("ИД"));
}
Ref<IList> TComponentExtensionDef::AspectConnections() {
  return SelectRelated(Ulayerdefs::kAspectConnectionsAlias, "ИДЗаголовка", FieldAsString("ИД"));
}

Ref<IBlockDescriptorDef> TBlockDependencyDef::Get_WhoDepends() {
  return DescriptorOf(*this, "ИДЗаголовка", "Не могу получить зависимый блок", "Get_WhoDepends");
}
Ref<IBlockDescriptorDef> TBlockDependencyDef::Get_OnWhoDepends() {
  return DescriptorOf(*this, "ИДГлавного", "Не могу получить главный блок зависимости",
                      "Get_OnWhoDepends");
}
Ref<IBlockDescriptorDef> TBlockDef::Get_Descriptor() {
  return DescriptorOf(*this, "ИДДескриптора", "Не могу получить дескриптор логического блока",
                      "Get_Descriptor");
}

// ---- Lists
// ---------------------------------------------------------------------------------------

void TBlockDescriptorDefList::BindColumns(const std::string& alias) {
  // The base class binds its own columns first; the names below are required on top of those. The
  // other lists follow the same pattern.
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"Имя", "Версия"}) RequiredColumn(name);
}
void TComponentReplacementDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name :
       {"ИДЗаголовка", "ИмяЗамещаемого", "ИмяЗамещающего", "ИспользоватьСтарыеОбработчики"})
    RequiredColumn(name);
}
void TComponentExtensionDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"ИДЗаголовка", "ИмяКомпонента", "ТипСистемы"}) RequiredColumn(name);
}
void TBlockDependencyDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  // The two id columns are the links that Get_OnWhoDepends and Get_WhoDepends follow, so renaming
  // one means changing its getter too.
  for (const char* name :
       {"ИДГлавного", "ИДЗаголовка", "ВерсияГлавногоНачальная", "ВерсияГлавногоКонечная"})
    RequiredColumn(name);
}
void TBlockDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  // "ИДДескриптора" is used in both directions: by TBlockDescriptorDef::Blocks to find blocks and
  // by Get_Descriptor to go back.
  for (const char* name :
       {"КодБлока", "НаименованиеБлока", "ПространствоИмен", "Описание", "ИДДескриптора"})
    RequiredColumn(name);
}

// ---- Working copies
// ------------------------------------------------------------------------------

TComponentReplacementDefImpl::TComponentReplacementDefImpl(const Ref<IComponentReplacementDef>& def)
    : replacingName_(def->ReplacingName()), useOldHandlers_(def->UseOldHandlers()) {
  // The record's conditions are carried over as settings of the replacement. Values are turned
  // into text and packed into objects because the map stores interfaces; a clear value becomes
  // empty text.
  Ref<IList> conditions = def->Conditions();
  for (int i = 0; conditions && i < conditions->Size(); ++i)
    if (Ref<IPropertyValueDef> c = Supports<IPropertyValueDef>(conditions->Get(i)))
      settings_->Put(c->Get_Name(),
                     Ref<IInterface>(Ucorebase::PackValue(Variant(AsText(c->Get_Value())))));
}

TComponentExtensionDefImpl::TComponentExtensionDefImpl(const Ref<IComponentExtensionDef>& def,
                                                       const Ref<IComponentDef>& description)
    : componentName_(def->ComponentName()) {
  // Both lists are created before the loops fill them; the getters below create them on demand for
  // objects that were not built by this constructor.
  connections_ = MakeRef<TArrayList>();
  aspects_ = MakeRef<TArrayList>();
  Ref<IList> connections = description->ControllerConnections();
  for (int i = 0; connections && i < connections->Size(); ++i) {
    Ref<IControllerConnectionDef> c = Supports<IControllerConnectionDef>(connections->Get(i));
    if (!c || c->Get_Disabled()) continue;
    Ref<IInterface> item(Ref<IControllerConnectionDef>(TControllerConnectionDefImpl::CopyOf(c)));
    // Connections to the initialization event go to a list of their own, whatever the letter case,
    // so ControllerConnections does not return them. Disabled connections reach neither list.
    if (Text::SameText(c->Get_ConnectionPointName(), kInitializationEvent))
      initConnections_->Add(item);
    else
      connections_->Add(item);
  }
  Ref<IList> aspects = description->AspectConnections();
  for (int i = 0; aspects && i < aspects->Size(); ++i) {
    Ref<IEntity> aspect = Supports<IEntity>(aspects->Get(i));
    Variant off;
    if (aspect && aspect->HasField("Отключено")) aspect->GetFieldValue("Отключено", off);
    // An aspect without the "Отключено" field, or with a clear or zero value in it, counts as
    // enabled. It is added as the same object, whereas connections are copied.
    if (!off.IsClear() && off.AsInteger() != 0) continue;
    aspects_->Add(aspects->Get(i));
  }
  Ref<IList> settings = description->PropertySettings();
  // Each setting becomes a new object with a text value, so BuildComponentExtensionsMap can later
  // remove entries without touching the records they came from.
  for (int i = 0; settings && i < settings->Size(); ++i)
    if (Ref<IPropertyValueDef> s = Supports<IPropertyValueDef>(settings->Get(i)))
      settings_->Add(Ref<IInterface>(Ref<IPropertyValueDef>(
          MakeRef<TPropertyValueDefImpl>(s->Get_Name(), Variant(AsText(s->Get_Value()))))));
}

Ref<IList> TComponentExtensionDefImpl::ControllerConnections() {
  // Created on first use so that callers can add to the list without a null check.
  if (!connections_) connections_ = MakeRef<TArrayList>();
  return connections_;
}

Ref<IList> TComponentExtensionDefImpl::AspectConnections() {
  if (!aspects_) aspects_ = MakeRef<TArrayList>();
  return aspects_;
}

// ---- Selection and maps
// --------------------------------------------------------------------------

namespace Ublockdescriptors {

// Tests a record's conditions against the current system properties. A null or empty condition
// list holds, and items of another type are ignored.
bool ConditionsHold(const Ref<IList>& conditions, const Variant& systemType) {
  Ref<ISystemProperties> properties = Uglobalvars::SystemProperties();
  bool hold = true, namesSystemType = false;
  for (int i = 0; conditions && i < conditions->Size(); ++i) {
    Ref<IPropertyValueDef> c = Supports<IPropertyValueDef>(conditions->Get(i));
    if (!c) continue;
    const std::string name = c->Get_Name();
    // A condition on the system type takes the place of the `systemType` argument, which is then
    // not tested at all.
    if (Text::SameText(name, "ТипСистемы")) namesSystemType = true;
    const std::string value = properties->Get(name);
    // A property that is empty in the system does not fail its condition. For a required value
    // "1", the system values "" and "1" pass and "2" fails.
    if (!value.empty() && !Text::SameText(value, AsText(c->Get_Value()))) hold = false;
  }
  if (!namesSystemType && !systemType.IsNull() && !systemType.IsEmpty()) {
    static const char* const kTypes[] = {"Бюджет", "УРМ", "СерверУРМ"};
    // Type 2 demands that the property be "УРМ", at index 1 of the table; numbers outside 1 to 3,
    // such as 0, demand nothing. Unlike in the loop above, an empty property fails here.
    const int type = systemType.AsInteger();
    // The system type's name is compared exactly: "урм" is no workplace.
    if (type >= 1 && type <= 3 && properties->Get("ТипСистемы") != kTypes[type - 1]) hold = false;
  }
  return hold;
}

Ref<IList> SelectEnabledForSystemType(const Ref<IList>& records) {
  Ref<IList> result = MakeRef<TArrayList>();
  for (int i = 0; records && i < records->Size(); ++i) {
    Ref<IInterface> item = records->Get(i);
    Ref<IConditionalDef> record = Supports<IConditionalDef>(item);
    if (!record) continue;
    Variant off;
    if (Ref<IEntity> entity = Supports<IEntity>(item))
      if (entity->HasField("Отключить")) entity->GetFieldValue("Отключить", off);
    // Only the text "1" switches a record off; a missing field, a clear value or "0" keeps it in
    // the running.
    if (AsText(off) == "1") continue;
    // Null marks a record that carries no system type, which makes ConditionsHold leave out its
    // type test.
    Variant systemType = Variant::Null();
    if (Ref<ISystemTypeDef> typed = Supports<ISystemTypeDef>(item))
      systemType = Variant(typed->SystemType());
    // The original item is added, not a copy, so its other interfaces stay available to the map
    // builders.
    if (ConditionsHold(record->Conditions(), systemType)) result->Add(item);
  }
  return result;
}

void BuildComponentReplacementsMap(const Ref<IList>& records, Ref<IStringKeyMap>& map) {
  map = MakeRef<TStringKeyMap>();
  for (int i = 0; records && i < records->Size(); ++i)
    if (Ref<IComponentReplacementDef> r = Supports<IComponentReplacementDef>(records->Get(i)))
      map->Put(
          r->ReplacedName(),
          Ref<IInterface>(Ref<IComponentReplacement>(MakeRef<TComponentReplacementDefImpl>(r))));
}

void BuildComponentExtensionsMap(const Ref<IList>& records, Ref<IStringKeyMap>& map) {
  map = MakeRef<TStringKeyMap>();
  Ref<ISystemProperties> properties = Uglobalvars::SystemProperties();
  for (int i = 0; records && i < records->Size(); ++i) {
    Ref<IComponentExtensionDef> def = Supports<IComponentExtensionDef>(records->Get(i));
    if (!def) continue;
    auto extension = MakeRef<TComponentExtensionDefImpl>(def, def->Description());
    // Settings that name a system property of the same value were conditions of the record.
    Ref<IList> settings = extension->PropertySettings();
    // Runs backwards because Delete shifts the entries behind it: removing index 1 of three moves
    // the last one to 1, which has been checked already, and the next step is 0.
    for (int k = settings->Size() - 1; k >= 0; --k) {
      Ref<IPropertyValueDef> s = Supports<IPropertyValueDef>(settings->Get(k));
      const std::string current = properties->Get(s->Get_Name());
      // Only a match with a non-empty system property removes a setting. With the system type
      // "УРМ", a setting "ТипСистемы" of "урм" goes, while a setting that names no system property
      // stays and reaches the component.
      if (properties->Exists(s->Get_Name()) && !current.empty() &&
          Text::SameText(current, AsText(s->Get_Value())))
        settings->Delete(k);
    }
    // Several extensions may target one component. The list is put into the map when the first is
    // met, and later ones are appended to it in record order.
    Ref<IList> list = Supports<IList>(map->Get(def->ComponentName()));
    if (!list) {
      list = MakeRef<TArrayList>();
      map->Put(def->ComponentName(), Ref<IInterface>(list));
    }
    list->Add(Ref<IInterface>(Ref<IComponentDef>(extension)));
  }
}

// ---- Registration
// --------------------------------------------------------------------------------

namespace {
// One table serves both registration and the list of registered names, so the two cannot drift
// apart. It is built at the first call and then reused.
const std::vector<Uentitymanager::TEntityListRow>& DefListRows() {
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      Uentitymanager::ListRow<TBlockDescriptorDefList>(kDescriptorsAlias),
      Uentitymanager::ListRow<TComponentReplacementDefList>(kReplacementsAlias),
      Uentitymanager::ListRow<TBlockDefList>(kBlocksAlias),
      Uentitymanager::ListRow<TBlockDependencyDefList>(kDependenciesAlias),
      Uentitymanager::ListRow<TComponentExtensionDefList>(kExtensionsAlias),
  };
  return rows;
}
}  // namespace

void RegisterBlockDescriptorsDefs() {
  Uentitymanager::RegisterEntityLists(DefListRows());
  Uglobalvars::ObjectFactory()->RegisterChild(
      kFactoryName, Ref<IObjectFactory>(MakeRef<TBlockDescriptorsFactory>()));
}

TRegisteredNames BlockDescriptorsDefsNames() {
  TRegisteredNames names = Uentitymanager::NamesOf(DefListRows());
  // The factory is not an entity list and so is missing from the table; its name is added by hand
  // and has to match the one registered above.
  names.push_back({"", kFactoryName});
  return names;
}

}  // namespace Ublockdescriptors

// ---- TBlockDescriptorsFactory
// --------------------------------------------------------------------

bool TBlockDescriptorsFactory::CreateObjectGetItf(const std::string& name,
                                                  const TInterfaceQuery& iid,
                                                  Ref<IInterface>& object,
                                                  const Ref<IParamValues>& params) {
  // Registered children come first, so a child hides a descriptor record of the same name.
  if (FindChild(name)) return TDynamicObjectFactory::CreateObjectGetItf(name, iid, object, params);
  Ref<IEntity> record = SystemList(kDescriptorsAlias)->FindByKey("Имя", Variant(name));
  // An unknown name is answered with false and leaves `object` untouched, whereas a record that
  // lacks the requested interface raises an error.
  if (!record) return false;
  object = iid.Query(Ref<IInterface>(record));
  if (!object)
    throw EBaseException(
        "TLayerEntityList.FindByKey: Запрашиваемый интерфейс не поддерживается объектом");
  return true;
}

bool TBlockDescriptorsFactory::ClassSupported(const std::string& name) {
  // Looks in the same two places as CreateObjectGetItf, but does not check which interfaces the
  // record offers.
  return FindChild(name) || Usystemlists::HasRecordNamed(kDescriptorsAlias, "Имя", name);
}

Ref<ISet> TBlockDescriptorsFactory::GetSupportedClassNames() {
  // Collected as a set because a name may be both a registered child and a descriptor record. It
  // draws on the same sources as ClassSupported, so the two should be changed together.
  Ref<ISet> names = MakeRef<TListToSetAdapter>(MakeRef<TArrayList>());
  names->AddAll(TDynamicObjectFactory::GetSupportedClassNames());
  Usystemlists::AddRecordNames(*names, kDescriptorsAlias, "Имя");
  return names;
}
