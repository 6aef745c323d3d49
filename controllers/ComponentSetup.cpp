/*
 * Applies a component description to a live object and provides the stored records such
 * descriptions come from. SetupComponentObject drives the work: property settings are parsed and
 * written first, then delegates are added, then controllers and aspects are connected, and the
 * resulting connections go back to the caller in one list. Setting texts pass through
 * TPropValueParser, which either keeps them as text or fetches a value from the source they name.
 * TObjectCompositionDef supplies a description by selecting the records whose "ИДЗаголовка" is its
 * own "ИД". Its list classes must be registered through RegisterCoreEntitiesDefs before the entity
 * list factory can know them by these aliases.
 */
#include "controllers/ComponentSetup.h"

#include "controllers/ControllerConnections.h"
#include "controllers/ControllerDefLists.h"
#include "controllers/ObjectPath.h"
#include "controllers/StdControllerCaller.h"
#include "layer-model/LayerRegisterDef.h"
#include "layer-model/LayersEntityManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"

// ---- TPropValueParser --------------------------------------------------------------------------

void TPropValueParser::Parse(const std::string& text, const Ref<IInterface>& context,
                             Variant& value) {
  // Trimming comes first, so leading blanks don't hide the '>' marker, and plain values lose their
  // outer blanks too. An empty text gives an empty string, not a cleared Variant.
  const std::string trimmed = Text::Trim(text);
  if (trimmed.empty() || trimmed[0] != '>') {
    value = Variant(trimmed);
    return;
  }
  const std::string rest = trimmed.substr(1);
  // Only the first colon splits: ">Контейнер:А:Б" gives source "Контейнер" and object "А:Б". The
  // source is compared exactly as written, so "> Контейнер:А" is rejected as unknown because of
  // the blank.
  const size_t colon = rest.find(':');
  if (colon == std::string::npos)
    throw EBaseException(ClassName(), "Неверный формат строки значения: " + text, "Parse");
  const std::string source = rest.substr(0, colon);
  const std::string object = rest.substr(colon + 1);
  if (object.empty())
    throw EBaseException(ClassName(), "Не указано имя объекта в строке значения: " + text, "Parse");
  if (source == "Фабрика") {
    value =
        Uobjectpath::GetValueByPath(Variant(Ref<IInterface>(Uglobalvars::ObjectFactory())), object);
  } else if (source == "Контейнер") {
    value = Uobjectpath::GetValueByPath(Variant(context), object);
  } else if (source == "Контроллер" || source == "Настройки" || source == "Реестр") {
    // The caller is made just for this lookup, so what it needs to know travels in the parameters.
    // "Объект" is the context passed to Parse, which during setup is the container and not the
    // object being set up; a context without IObject gets an empty name.
    auto caller = MakeRef<TStdControllerCaller>(nullptr, "", nullptr);
    Ref<IObject> named = Supports<IObject>(context);
    Ref<IParamValues> params = TParamValues::Create(
        {{"Объект", Variant(context)},
         {"ИмяОбъекта", Variant(named ? named->GetInternalObjectName() : std::string())}});
    value = Variant();
    caller->GetValueFromSource(params, source, value, object);
  } else {
    throw EBaseException(
        ClassName(), "Неизвестный источник \"" + source + "\" в строке значения: " + text, "Parse");
  }
}

// ---- Setting up
// ----------------------------------------------------------------------------------

namespace Ucomponentsetup {

void ApplyPropertySettings(const Variant& target, const Ref<IList>& settings,
                           const Ref<IInterface>& context) {
  if (!settings) return;
  auto parser = MakeRef<TPropValueParser>();
  for (int i = 0; i < settings->Size(); ++i) {
    Ref<IPropertyValueDef> setting = Supports<IPropertyValueDef>(settings->Get(i));
    if (!setting) continue;
    Variant raw = setting->Get_Value();
    Variant value;
    // A null value is parsed as an empty text, so the property is still written, with "". An
    // exception from parsing or writing stops the loop and leaves the earlier settings applied.
    parser->Parse(raw.IsClear() ? std::string() : raw.AsString(), context, value);
    Uobjectpath::SetValueByPath(target, setting->Get_Name(), value);
  }
}

void ConnectComponentDelegates(const Ref<IInterface>& object,
                               const Ref<IComponentDef>& description) {
  Ref<IEventedObject> evented = Supports<IEventedObject>(object);
  // Objects without events are skipped silently, so a description with delegates can be applied to
  // them too.
  if (!evented || !description) return;
  Ref<IList> delegates = description->Delegates();
  if (!delegates || delegates->Size() == 0) return;
  Ref<IConnectionPoints> points = evented->ConnectionPoints();
  for (int i = 0; i < delegates->Size(); ++i) {
    Ref<IEntity> record = Supports<IEntity>(delegates->Get(i));
    if (!record) continue;
    Variant delegate, point;
    record->GetFieldValue("ИмяДелегата", delegate);
    record->GetFieldValue("ИмяТочкиПодключения", point);
    points->AddDelegateForEvent(point.IsClear() ? "" : point.AsString(),
                                delegate.IsClear() ? "" : delegate.AsString());
  }
}

void ConnectComponentAspects(const Ref<IComponentDef>& description,
                             const Ref<IInterface>& container, const Ref<IInterface>& object,
                             Ref<IList>& connections) {
  // The list is created before any early return, so callers can loop over it without a null check
  // even when there are no aspects.
  connections = MakeRef<TArrayList>();
  Ref<IList> aspects = description ? description->AspectConnections() : nullptr;
  if (!aspects || aspects->Size() == 0) return;
  Ref<IParamValues> params = TParamValues::Create({{"Аспекты", Variant(Ref<IInterface>(aspects))},
                                                   {"Объект", Variant(object)},
                                                   {"Владелец", Variant(container)}});
  // The controller hands its result back through the same parameter object, under "Подключения"; a
  // missing entry counts as no connections made.
  Ucontrollersitf::CreateController(kConnectAspectsController)->Perform(params);
  if (!params->Exists("Подключения")) return;
  if (Ref<IList> made = Supports<IList>(params->Get_Value("Подключения").AsInterface()))
    for (int i = 0; i < made->Size(); ++i) connections->Add(made->Get(i));
}

void SetupComponentObject(const Ref<IInterface>& container, const Ref<IInterface>& object,
                          const Ref<IComponentDef>& description, Ref<IList>& connections) {
  connections = MakeRef<TArrayList>();
  if (!description) return;
  // The container serves as the parsing context, so ">Контейнер:Имя" reads "Имя" from the
  // container while the result is written to the object.
  ApplyPropertySettings(Variant(object), description->PropertySettings(), container);
  ConnectComponentDelegates(object, description);
  Ref<IList> defs = description->ControllerConnections();
  if (defs && defs->Size() > 0)
    Ucontrollerconnections::ConnectControllers(object, container, defs, false, "", connections);
  // Aspect connections are gathered in a separate list and appended only after the call succeeds,
  // so on its failure `connections` holds just the controllers to disconnect. Property values and
  // delegates applied above are not rolled back.
  try {
    Ref<IList> aspectConnections;
    ConnectComponentAspects(description, container, object, aspectConnections);
    for (int i = 0; i < aspectConnections->Size(); ++i) connections->Add(aspectConnections->Get(i));
  } catch (const EBaseException& e) {
    Ucontrollerconnections::DisconnectControllers(connections, true, "");
    throw EBaseException(e.Sender(), e.Message(), e.Method());
  }
}

// ---- Registration
// --------------------------------------------------------------------------------

namespace {
// Registration and the list of registered names both read these rows, which keeps the two in step;
// a new list class needs only a row here.
const std::vector<Uentitymanager::TEntityListRow>& DefListRows() {
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      Uentitymanager::ListRow<TObjectCompositionDefList>(kCompositionAlias),
      Uentitymanager::ListRow<TPropertyValueDefList>(kPropertySettingsAlias),
  };
  return rows;
}
}  // namespace

void RegisterCoreEntitiesDefs() {
  Uentitymanager::RegisterEntityLists(DefListRows());
}

TRegisteredNames CoreEntitiesDefsNames() {
  return Uentitymanager::NamesOf(DefListRows());
}

}  // namespace Ucomponentsetup

void TPropertyValueDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  // These are the columns TPropertyValueDef reads and writes by name.
  for (const char* name : {"ИмяСвойства", "Значение"}) RequiredColumn(name);
}

void TObjectCompositionDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name :
       {"ИмяОбъекта", "ИмяИсточника", "СтрокаПолучения", "Приоритет", "ВнутреннийОбъект"})
    RequiredColumn(name);
}

Ref<IList> TObjectCompositionDef::ControllerConnections() {
  // The null test covers the first call; later calls select again only once the related list
  // reports a refresh, so a caller may get a different list object than before.
  if (!connections_ || IsRelatedListRefreshed(Ucontrollerdefs::kConnectionsAlias))
    connections_ =
        SelectRelated(Ucontrollerdefs::kConnectionsAlias, "ИДЗаголовка", FieldAsString("ИД"));
  return connections_;
}

Ref<IList> TObjectCompositionDef::PropertySettings() {
  if (!settings_ || IsRelatedListRefreshed(Ucomponentsetup::kPropertySettingsAlias))
    settings_ =
        SelectRelated(Ucomponentsetup::kPropertySettingsAlias, "ИДЗаголовка", FieldAsString("ИД"));
  return settings_;
}

Ref<IList> TObjectCompositionDef::AspectConnections() {
  // Nothing is cached here, so DoFinalize has no aspect list to release.
  return SelectRelated(Ulayerdefs::kAspectConnectionsAlias, "ИДЗаголовка", FieldAsString("ИД"));
}

void TObjectCompositionDef::DoFinalize() {
  // The cached lists are released before the base class finalizes the record.
  connections_ = settings_ = nullptr;
  TRecordAdapter::DoFinalize();
}
