/*
 * Gives the rows of the version tables typed access and links them: versions to their source
 * assemblies, assemblies to their types, entries and sub-assemblies. References go through
 * Resolve, which looks the key columns up in another entity list of the same manager and caches
 * the record; setters write the key columns and the cache together. Binding a list checks its
 * columns and sets the index. An assembly's versions form a tree that is stored as a flat list and
 * unfolded by a pair of iterators. The packet change factory offers records of the transitions
 * list as named objects, and RegisterVersionsDefs makes the lists and that factory known.
 */
#include "layer-runtime/versions/VersionDefs.h"

#include <algorithm>

#include "layer-model/LayersEntityManager.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/events/Controller.h"

using namespace Uversionsdefs;

namespace {

//! The filter text "<field>=<code>" of the lists of an assembly.
std::string CodeFilter(const char* field, int code) {
  // CodeFilter("КодСборки", 2005) gives "КодСборки=2005".
  return std::string(field) + "=" + std::to_string(code);
}

//! Takes the column of a required field (the data set's error when it is missing).
void Require(TLayerEntityList& list, std::initializer_list<const char*> names) {
  // The field returned is not used; the call is made for its error, so a wrong table fails at
  // binding and not at the first read.
  for (const char* name : names) list.GetData()->FieldByName(name);
}

}  // namespace

// ---- TVersionRecord ----------------------------------------------------------------------------

Variant TVersionRecord::Value(const char* name) {
  // An absent column reads like a null one, which lets optional columns be read without a check by
  // the caller.
  if (!HasField(name)) return Variant::Null();
  Variant value;
  GetFieldValue(name, value);
  return value;
}

int TVersionRecord::Integer(const char* name) {
  Variant value = Value(name);
  // Null counts as 0, so RecomputeCode can run while a new record is only half filled.
  return value.IsClear() ? 0 : value.AsInteger();
}

void TVersionRecord::CheckUnresolved(const char* column, const char* method,
                                     const std::string& message) {
  Ref<TLayerEntityList> list = OwnerList();
  // An empty or dangling reference is an error only where the list marks the column as required;
  // otherwise the getter returns null.
  if (!list || !list->IsFieldRequired(column)) return;
  std::string sender = ClassName();
  try {
    sender = ToString();
  } catch (const std::exception&) {
    // The record's text is only a label of the error; the class names it then.
  }
  throw EUnresolvRef(sender, message, method);
}

template <class I>
Ref<I> TVersionRecord::Resolve(Ref<I>& cache, const char* alias, std::vector<const char*> keys,
                               const char* method, const std::string& message) {
  // A cached record that is no longer live is dropped and looked up again. A live one is returned
  // without comparing it with the key columns, which is why the setters replace the cache whenever
  // they write the keys.
  if (cache && !Urecordadapter::IsLiveReference(Ref<IInterface>(cache))) cache = nullptr;
  if (!cache) {
    std::vector<Variant> values;
    // The values go to FindByKey in the order of `keys`, which must follow the index of the target
    // list: alias, then number for versions.
    for (const char* key : keys) values.push_back(Value(key));
    // One empty key part is enough to skip the lookup, since a partial key names no record.
    const bool complete =
        std::none_of(values.begin(), values.end(), [](const Variant& v) { return v.IsClear(); });
    if (complete) EntityManager()->GetEntityList(alias)->FindByKey(values, cache);
  }
  // Only the first key column decides whether a failed lookup is an error.
  if (!cache) CheckUnresolved(keys.front(), method, message);
  return cache;
}

// ---- TAssemblyDef ------------------------------------------------------------------------------

Ref<IAssemblyTypeDef> TAssemblyDef::Get_AssemblyType() {
  return Resolve(type_, kAssemblyTypesAlias, {"ТипСборки"}, "Get_AssemblyType");
}

void TAssemblyDef::RecomputeCode() {
  // Type 2 and number 5 give code 2005. Both setters end here, so the code follows either part;
  // with no type set, number 5 gives just 5.
  SetFieldValue("КодСборки", Variant(Integer("ТипСборки") * 1000 + Integer("НомерСборки")));
}

void TAssemblyDef::Set_AssemblyType(const Ref<IAssemblyTypeDef>& type) {
  // The column is written before RecomputeCode, which reads the type from the column and not from
  // type_.
  SetFieldValue("ТипСборки", type ? Variant(type->Get_Code()) : Variant::Null());
  type_ = type;
  RecomputeCode();
}

void TAssemblyDef::Set_Number(int number) {
  // The code is type × 1000 + number: a number outside 0–999 would give the code of an
  // assembly of another type.
  if (number < 0 || number > kMaxAssemblyNumber)
    throw EBaseException(ClassName(),
                         "Номер сборки " + std::to_string(number) +
                             " вне допустимого диапазона 0-" + std::to_string(kMaxAssemblyNumber),
                         "Set_Number");
  SetFieldValue("НомерСборки", Variant(number));
  RecomputeCode();
}

Ref<IList> TAssemblyDef::Get_Versions() {
  Ref<TLayerEntityList> entries = EntityManager()->GetEntityList(kVersionsInAssembliesAlias);
  Ref<TLayerEntityList> tree = EntityManager()->GetEntityList(kAssemblyTreeAlias);
  // The tree is a snapshot of two lists, so it is rebuilt when either has been cleared since. The
  // clear counts stored beside it tell that without comparing entries.
  if (!versions_ || entries->GetClearCount() != versionsClears_ ||
      tree->GetClearCount() != treeClears_) {
    versions_ = MakeRef<TVersionsInAssemblyTree>(EntityManager(), Get_Code());
    versionsClears_ = entries->GetClearCount();
    treeClears_ = tree->GetClearCount();
  }
  return versions_;
}

Ref<IList> TAssemblyDef::Get_OwnVersions() {
  // Selected anew on each call and limited to this assembly's entries; those of sub-assemblies
  // come only through Get_Versions.
  return EntityManager()
      ->GetEntityList(kVersionsInAssembliesAlias)
      ->Select(CodeFilter("КодСборки", Get_Code()));
}

Ref<IList> TAssemblyDef::Get_SubAssemblies() {
  // Gives the links to direct children, not the assemblies themselves and not deeper levels.
  return EntityManager()
      ->GetEntityList(kAssemblyTreeAlias)
      ->Select(CodeFilter("КодГлавнойСборки", Get_Code()));
}

std::string TAssemblyDef::Get_Context() {
  Variant value = Value("Контекст");
  return value.IsClear() ? std::string() : value.AsString();
}

void TAssemblyDef::Set_Context(const std::string& context) {
  // The column is optional, as the list does not require it at binding; in a table without it the
  // value is dropped silently.
  if (HasField("Контекст")) SetFieldValue("Контекст", Variant(context));
}

void TAssemblyDef::DoFinalize() {
  // An assembly's tree holds entries whose assembly_ may point back to it. Releasing the
  // references here breaks such rings, which reference counting alone would keep alive.
  type_ = nullptr;
  versions_ = nullptr;
  TVersionRecord::DoFinalize();
}

// ---- TVersionDef -------------------------------------------------------------------------------

bool TVersionDef::Get_IsCurrent() {
  Variant value = Value("ТекущаяВерсия");
  // Only 1 marks the current version; null and any other number read as not current.
  return !value.IsClear() && value.AsInteger() == 1;
}

Ref<IAssemblyDef> TVersionDef::Get_SourceAssembly() {
  return Resolve(source_, kAssembliesAlias, {"КодСборки"}, "Get_SourceAssembly");
}

void TVersionDef::Set_SourceAssembly(const Ref<IAssemblyDef>& assembly) {
  // A null assembly empties the column, so the reference and its key are cleared together.
  SetFieldValue("КодСборки", assembly ? Variant(assembly->Get_Code()) : Variant::Null());
  source_ = assembly;
}

void TVersionDef::Set_Context(const Variant& context) {
  if (HasField("Контекст")) SetFieldValue("Контекст", context);
}

void TVersionDef::DoFinalize() {
  source_ = nullptr;
  TVersionRecord::DoFinalize();
}

// ---- TVersionInAssemblyDef ---------------------------------------------------------------------

Ref<IAssemblyDef> TVersionInAssemblyDef::Get_Assembly() {
  return Resolve(assembly_, kAssembliesAlias, {"КодСборки"}, "Get_Assembly");
}

void TVersionInAssemblyDef::Set_Assembly(const Ref<IAssemblyDef>& assembly) {
  SetFieldValue("КодСборки", assembly ? Variant(assembly->Get_Code()) : Variant::Null());
  assembly_ = assembly;
}

Ref<IVersionDef> TVersionInAssemblyDef::Get_Version() {
  Variant alias = Value("АлиасСлоя"), number = Value("НомерВерсии");
  // The number is converted only when both parts are present. With number 3 and alias "X" the text
  // ends in "версия 3 объекта X"; with either part empty it names version -1 and no object.
  const bool complete = !alias.IsClear() && !number.IsClear();
  std::string message = "Не найдена версия " + std::to_string(complete ? number.AsInteger() : -1) +
                        " объекта " + (complete ? alias.AsString() : std::string());
  return Resolve(version_, kVersionsAlias, {"АлиасСлоя", "НомерВерсии"}, "Get_Version", message);
}

void TVersionInAssemblyDef::Set_Version(const Ref<IVersionDef>& version) {
  // Both key columns change together, since a new number under the old alias would point at a
  // different version.
  SetFieldValue("АлиасСлоя", version ? Variant(version->Get_LayerAlias()) : Variant::Null());
  SetFieldValue("НомерВерсии", version ? Variant(version->Get_Number()) : Variant::Null());
  version_ = version;
}

void TVersionInAssemblyDef::DoFinalize() {
  assembly_ = nullptr;
  version_ = nullptr;
  TVersionRecord::DoFinalize();
}

// ---- TAssemblyTreeEntity -----------------------------------------------------------------------

Ref<IAssemblyDef> TAssemblyTreeEntity::Get_Parent() {
  return Resolve(parent_, kAssembliesAlias, {"КодГлавнойСборки"}, "Get_Parent");
}

void TAssemblyTreeEntity::Set_Parent(const Ref<IAssemblyDef>& assembly) {
  SetFieldValue("КодГлавнойСборки", assembly ? Variant(assembly->Get_Code()) : Variant::Null());
  parent_ = assembly;
}

Ref<IAssemblyDef> TAssemblyTreeEntity::Get_Child() {
  return Resolve(child_, kAssembliesAlias, {"КодПодчиненнойСборки"}, "Get_Child");
}

void TAssemblyTreeEntity::Set_Child(const Ref<IAssemblyDef>& assembly) {
  SetFieldValue("КодПодчиненнойСборки", assembly ? Variant(assembly->Get_Code()) : Variant::Null());
  child_ = assembly;
}

void TAssemblyTreeEntity::DoFinalize() {
  parent_ = child_ = nullptr;
  TVersionRecord::DoFinalize();
}

// ---- Lists -------------------------------------------------------------------------------------

void TAssemblyTypeDefList::BindColumns(const std::string&) {
  Require(*this, {"ТипСборки", "Наименование"});
  // FindByKey on this list takes its single value by this index.
  GetData()->SetIndexFieldNames("ТипСборки");
}

void TAssemblyDefList::BindColumns(const std::string&) {
  Require(*this, {"КодСборки", "ТипСборки", "НомерСборки", "Примечание"});
  GetData()->SetIndexFieldNames("КодСборки");
}

void TVersionDefList::BindColumns(const std::string&) {
  Require(*this, {"АлиасСлоя", "НомерВерсии", "Название", "ТекущаяВерсия", "КодСборки"});
  // The field order is the order in which Get_Version passes its keys; change both together.
  GetData()->SetIndexFieldNames("АлиасСлоя;НомерВерсии");
}

void TVersionInAssemblyDefList::BindColumns(const std::string&) {
  Require(*this, {"КодСборки", "АлиасСлоя", "НомерВерсии"});
  // The assembly comes first, so the entries of one assembly stand next to each other.
  GetData()->SetIndexFieldNames("КодСборки;АлиасСлоя;НомерВерсии");
}

void TAssemblyTreeDefList::BindColumns(const std::string&) {
  Require(*this, {"КодГлавнойСборки", "КодПодчиненнойСборки"});
  GetData()->SetIndexFieldNames("КодГлавнойСборки;КодПодчиненнойСборки");
}

// ---- The versions tree -------------------------------------------------------------------------

TVersionsInAssemblyTree::TVersionsInAssemblyTree(const Ref<ILayersEntityManager>& entityManager,
                                                 int assemblyCode)
    : code_(assemblyCode) {
  AddAll(Ref<ICollection>(entityManager->GetEntityList(kVersionsInAssembliesAlias)
                              ->Select(CodeFilter("КодСборки", assemblyCode))));
  AddAll(Ref<ICollection>(entityManager->GetEntityList(kAssemblyTreeAlias)
                              ->Select(CodeFilter("КодГлавнойСборки", assemblyCode))));
}

Ref<IIterator> TVersionsInAssemblyTree::Iterator() {
  Ref<TVersionsInAssemblyTree> self(this);
  // The qualified call asks the base class for the plain iterator; an unqualified one would call
  // this override again without end.
  return MakeRef<TVersionsTreeIteratorDecor>(
      MakeRef<TVersionsTreeIterator>(self, TArrayList::Iterator()));
}

TVersionsTreeIterator::TVersionsTreeIterator(const Ref<TVersionsInAssemblyTree>& tree,
                                             Ref<IIterator> plain) {
  stack_.push_back(std::move(plain));
  // The root counts as entered from the start, so a link leading back to it is not followed.
  entered_.insert(tree->AssemblyCode());
}

// Drops finished levels until one has an element left. It takes a loop, because the end of a child
// list can coincide with the end of its parents' lists.
bool TVersionsTreeIterator::HasNext() {
  while (!stack_.empty() && !stack_.back()->HasNext()) stack_.pop_back();
  return !stack_.empty();
}

// Walks depth first. For an assembly with entry a and a link to another with entries b and c, the
// order is a, the link, b, c; the link itself is returned too, and the decorator leaves it out.
Ref<IInterface> TVersionsTreeIterator::Next() {
  if (!HasNext()) throw EBaseException("TVersionsTreeIterator", "Нет следующего элемента", "Next");
  Ref<IInterface> item = stack_.back()->Next();
  if (Ref<IAssemblyTreeEntity> sub = Supports<IAssemblyTreeEntity>(item)) {
    Ref<IAssemblyDef> child = sub->Get_Child();
    // The insert succeeds once per assembly code. A sub-assembly reachable by two paths is
    // therefore unfolded once, and links that form a circle still come to an end.
    if (child && entered_.insert(child->Get_Code()).second) {
      // The child's own entries, walked with the plain iterator of its list.
      Ref<TArrayList> entries = Supports<TArrayList>(child->Get_Versions());
      // The overridden Iterator would unfold the child with an entered_ set of its own, so repeats
      // and circles across levels would go unnoticed.
      if (entries) stack_.push_back(entries->TArrayList::Iterator());
    }
  }
  return item;
}

void TVersionsTreeIterator::Remove() {
  throw ENotImplemented("TVersionsTreeIterator", "Дерево версий только для чтения", "Remove");
}

// Looks one element ahead, since whether another version entry exists is known only after the
// links before it are skipped. While ready_ is set, next_ holds the answer and null means the end;
// repeated HasNext calls do not move the inner iterator.
void TVersionsTreeIteratorDecor::Advance() {
  if (ready_) return;
  next_ = nullptr;
  while (inner_->HasNext()) {
    Ref<IInterface> item = inner_->Next();
    if (Supports<IVersionInAssemblyDef>(item)) {
      next_ = item;
      break;
    }
  }
  ready_ = true;
}

bool TVersionsTreeIteratorDecor::HasNext() {
  Advance();
  return static_cast<bool>(next_);
}

Ref<IInterface> TVersionsTreeIteratorDecor::Next() {
  Advance();
  if (!next_) throw EBaseException("TVersionsTreeIteratorDecor", "Нет следующего элемента", "Next");
  // Clearing the flag makes the following call search on. At the end the exception above leaves it
  // set, so later calls find the same end.
  ready_ = false;
  return std::move(next_);
}

void TVersionsTreeIteratorDecor::Remove() {
  throw ENotImplemented("TVersionsTreeIteratorDecor", "Дерево версий только для чтения", "Remove");
}

// ---- TPacketClassificationChangeFactory --------------------------------------------------------

namespace {
Ref<TLayerEntityList> TransitionsList() {
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  if (!manager)
    throw EBaseException("Нет менеджера системных слоев для " + std::string(kTransitionsAlias));
  return manager->GetEntityList(kTransitionsAlias);
}
}  // namespace

Ref<IObjectFactory> TPacketClassificationChangeFactory::GetChild(const std::string& name) {
  // A child registered by code wins over a record of the same name, and the list is not even
  // consulted then.
  if (Ref<IObjectFactory> registered = FindChild(name)) return registered;
  Ref<IEntity> record = TransitionsList()->FindByKey("Имя", Variant(name));
  if (!record)
    throw EBaseException(
        ToString(),
        "Описание пакетной смены классификаторов под названием " + name + " отсутствует",
        "GetChild");
  // The found record itself is the object that the returned factory gives out.
  return MakeRef<TSingletoneBasedFactory>(Ref<IInterface>(record));
}

bool TPacketClassificationChangeFactory::ClassSupported(const std::string& name) {
  if (FindChild(name)) return true;
  // Asks in the same order as GetChild but answers false where that one throws, also when there is
  // no system entity manager.
  try {
    return static_cast<bool>(TransitionsList()->FindByKey("Имя", Variant(name)));
  } catch (const EBaseException&) {
    return false;
  }
}

Ref<ISet> TPacketClassificationChangeFactory::GetSupportedClassNames() {
  // Names of registered children and of records meet in one set, so that a name known to both need
  // not appear twice. Unlike ClassSupported, this lets the error about an absent entity manager
  // through.
  Ref<ISet> names = MakeRef<TListToSetAdapter>(MakeRef<TArrayList>());
  names->AddAll(TDynamicObjectFactory::GetSupportedClassNames());
  Ref<TLayerEntityList> list = TransitionsList();
  for (int i = 0; i < list->Size(); ++i) {
    Variant name;
    Supports<IEntity>(list->Get(i))->GetFieldValue("Имя", name);
    names->Add(Ref<IInterface>(Ucorebase::PackValue(name)));
  }
  return names;
}

// ---- Registration ------------------------------------------------------------------------------

namespace Uversionsdefs {

namespace {
// Built on the first call and shared by registration and the list of names, so a new list needs
// only a row here.
const std::vector<Uentitymanager::TEntityListRow>& DefListRows() {
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      Uentitymanager::ListRow<TAssemblyTypeDefList>(kAssemblyTypesAlias),
      Uentitymanager::ListRow<TAssemblyDefList>(kAssembliesAlias),
      Uentitymanager::ListRow<TVersionDefList>(kVersionsAlias),
      Uentitymanager::ListRow<TVersionInAssemblyDefList>(kVersionsInAssembliesAlias),
      Uentitymanager::ListRow<TAssemblyTreeDefList>(kAssemblyTreeAlias),
  };
  return rows;
}
}  // namespace

void RegisterVersionsDefs() {
  Uentitymanager::RegisterEntityLists(DefListRows());
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  root->RegisterChild(kPacketChangesFactoryName,
                      Ref<IObjectFactory>(MakeRef<TPacketClassificationChangeFactory>()));
  // The child is registered under this name just before, so the caption has something to attach
  // to.
  root->SetChildCaption(kPacketChangesFactoryName, "ПакетнаяЗаменаКлассификации");
}

TRegisteredNames VersionsDefsNames() {
  TRegisteredNames names = Uentitymanager::NamesOf(DefListRows());
  // The factory has no row among the lists, so its name is added separately and must follow what
  // RegisterVersionsDefs registers.
  names.push_back({"", kPacketChangesFactoryName});
  return names;
}

}  // namespace Uversionsdefs
