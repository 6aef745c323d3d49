/*
 * Keeps the catalogue of layer versions and of the assemblies that hold them: it looks them up,
 * walks the assembly tree both ways, and copies or replaces versions. Rows are reached as entities
 * through lists that the entity manager gives by alias. The writing operations run inside
 * RunWrite, which keeps one unit of work in write_; nested writes join it, changed lists are noted
 * there, and they are saved or cancelled together. A new number is one above the highest found in
 * the loaded rows and in the database, and the numbering lock is asked for before either is read.
 */
#include "layer-runtime/versions/VersionsHelper.h"

#include <algorithm>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/LayersManagerLink.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/DatabaseError.h"
#include "platform/sql/QueryManager.h"

using namespace Uversionsdefs;

namespace {

// Each kind locks its own row of NumberingLocks, so numbering versions does not wait for numbering
// assemblies.
constexpr int kVersionNumbering = 1;
constexpr int kAssemblyNumbering = 2;
//! The server's code of a lock conflict ("deadlock", with "update conflicts with concurrent
//! update" below it).
constexpr int64_t kDeadlockCode = 335544336;
//! How often a numbering lock is asked for before the conflict is reported.
constexpr int kLockAttempts = 5;

//! The layer of a list as a run-time layer (nil for a layer over a plain data set).
TLayer* RunTimeLayer(const Ref<TLayerEntityList>& list) {
  Ref<IEntityLayer> layer = list->GetLayer();
  return dynamic_cast<TLayer*>(layer.get());
}

//! The elements of a list of entities as interface I (nil elements skipped).
template <class I>
std::vector<Ref<I>> Items(const Ref<IList>& list) {
  // A null list gives an empty result, and elements without the interface are left out. The vector
  // holds its own references, so a caller can append rows to the underlying lists while going
  // through it, as CopyAssemblyInto does.
  std::vector<Ref<I>> items;
  for (int i = 0; list && i < list->Size(); ++i)
    if (Ref<I> item = Supports<I>(list->Get(i))) items.push_back(item);
  return items;
}

//! The version entries of an assembly's tree.
std::vector<Ref<IVersionInAssemblyDef>> TreeEntries(const Ref<IAssemblyDef>& assembly) {
  // The entries are collected before anyone works on them, so ReplaceVersionInAssembly can change
  // them without an open iterator.
  std::vector<Ref<IVersionInAssemblyDef>> entries;
  Ref<IIterator> it = assembly->Get_Versions()->Iterator();
  while (it->HasNext())
    if (Ref<IVersionInAssemblyDef> entry = Supports<IVersionInAssemblyDef>(it->Next()))
      entries.push_back(entry);
  return entries;
}

}  // namespace

//! The unit of work of one writing operation: the lists it changed (saved once each at its end,
//! or cancelled when it fails), its query manager and the numbering locks it holds.
struct TVersionsHelper::TWrite {
  // Null when the versions layer is not a run-time layer or has no manager; then no numbering lock
  // is taken and StoredMaximum answers -1.
  Ref<TQueryManager> QueryManager;
  // The order of first change is also the order of saving: CopyAssemblyInto appends the assembly
  // before its entries, so the assemblies are saved first.
  std::vector<Ref<TLayerEntityList>> Touched;
  // Kinds already asked for, so that one unit of work takes each lock once.
  std::set<int> Locked;

  void Touch(const Ref<TLayerEntityList>& list) {
    if (std::find(Touched.begin(), Touched.end(), list) == Touched.end()) Touched.push_back(list);
  }
  //! Every changed list saves its layer once.
  void Save() {
    for (const Ref<TLayerEntityList>& list : Touched) {
      list->GetLayer()->SaveEntityChanges();
      if (!list->GetData()->IndexFieldNames().empty()) list->GetData()->CheckDataOrder();
    }
  }
  //! The changes of every touched list are undone and its records get new entities.
  void Cancel() noexcept {
    for (const Ref<TLayerEntityList>& list : Touched) {
      // The try stands inside the loop so that a failure in one list does not keep the others from
      // being undone.
      try {
        Ref<TStaticSet> data = list->GetData();
        // A row still being inserted or edited is dropped first; the undo below then deals with
        // posted changes.
        if (data->State() == dsInsert || data->State() == dsEdit) data->Cancel();
        if (TLayer* layer = RunTimeLayer(list))
          layer->CancelUpdates();
        else if (auto* plain = dynamic_cast<TDataSetLayer*>(list->GetLayer().get()))
          plain->CancelChanges();
        else
          data->CancelUpdates();
        // Entities of changed records may cache references the rows no longer hold.
        for (data->First(); !data->Eof(); data->Next()) list->ReleaseCurrentEntity();
        list->RecordRefreshed();
      } catch (...) {
        // The operation's own failure is the one the caller must see.
      }
    }
  }
};

TVersionsHelper::TVersionsHelper() {
  Uglobalvars::ObjectFactory()->GetNamedObject("LayersEntityManager", entityManager_);
  if (!entityManager_)
    throw EBaseException("TVersionsHelper",
                         "Не зарегистрирован менеджер сущностей LayersEntityManager", "Create");
}

TVersionsHelper::TVersionsHelper(Ref<ILayersEntityManager> entityManager)
    : entityManager_(std::move(entityManager)) {}

// Defined here because TWrite is complete only in this file, and destroying the pointer in write_
// needs the complete type.
TVersionsHelper::~TVersionsHelper() = default;

void TVersionsHelper::DoFinalize() {
  entityManager_ = nullptr;
  TBaseObject::DoFinalize();
}

Ref<TLayerEntityList> TVersionsHelper::List(const char* alias) {
  return entityManager_->GetEntityList(alias);
}

// ---- Lookups -----------------------------------------------------------------------------------

void TVersionsHelper::GetVersion(const std::string& alias, int number, Ref<IVersionDef>& version) {
  // Cleared first so that a key without a row leaves null and not the caller's earlier value;
  // CopyVersion and ReplaceVersionInAssembly test for that.
  version = nullptr;
  List(kVersionsAlias)->FindByKey({Variant(alias), Variant(number)}, version);
}

void TVersionsHelper::GetAssembly(int code, Ref<IAssemblyDef>& assembly) {
  assembly = nullptr;
  List(kAssembliesAlias)->FindByKey({Variant(code)}, assembly);
}

void TVersionsHelper::GetLayerVersions(const std::string& alias, Ref<IList>& list) {
  list = List(kVersionsAlias)->SelectByScope({Variant(alias)});
}

void TVersionsHelper::GetAssemblies(Ref<IList>& list) {
  // The caller gets a list of its own, so assemblies added later do not appear in it.
  Ref<TArrayList> all = MakeRef<TArrayList>();
  Ref<TLayerEntityList> assemblies = List(kAssembliesAlias);
  for (int i = 0; i < assemblies->Size(); ++i) all->Add(assemblies->Get(i));
  list = all;
}

// Goes through all versions of the layer instead of stopping at the first current one, because a
// second mark has to raise. Having no current version raises as well, so a returned number stands
// for exactly one marked version.
int TVersionsHelper::GetCurrentVersion(const std::string& alias) {
  Ref<IList> versions;
  GetLayerVersions(alias, versions);
  Ref<IVersionDef> current;
  for (const Ref<IVersionDef>& version : Items<IVersionDef>(versions)) {
    if (!version->Get_IsCurrent()) continue;
    if (current)
      throw EDoubleCurrentVersion(
          ClassName(),
          Text::Format("Для слоя %s не определена текущая версия данных: две или более версии "
                       "помечены как текущие",
                       {Variant(alias)}),
          "GetCurrentVersion");
    current = version;
  }
  if (!current)
    throw ECurrentVersionNotFound(
        ClassName(),
        Text::Format("Не определена текущая версия данных для слоя %s", {Variant(alias)}),
        "GetCurrentVersion");
  return current->Get_Number();
}

int TVersionsHelper::GetLayerVersionInAssembly(const std::string& alias, int code) {
  Ref<IAssemblyDef> assembly;
  GetAssembly(code, assembly);
  // An unknown assembly falls back to the layer's current version, as does an assembly without the
  // layer at the end; that lookup can raise in turn.
  if (!assembly) return GetCurrentVersion(alias);
  bool taken = false;
  int number = -1;
  for (const Ref<IVersionInAssemblyDef>& entry : TreeEntries(assembly)) {
    Ref<IVersionDef> version = entry->Get_Version();
    if (!version || !Text::SameText(version->Get_LayerAlias(), alias)) continue;
    // The same version may sit in several branches of the tree: 3 and 3 give 3, while 3 and 4
    // raise.
    if (taken && version->Get_Number() != number) {
      Ref<IAssemblyTypeDef> type = assembly->Get_AssemblyType();
      throw EDoubleVersionInAssembly(
          ClassName(),
          Text::Format("Сборка \"%s\" с номером %d включает две разные версии слоя %s",
                       {Variant(type ? type->Get_Name() : std::string()),
                        Variant(assembly->Get_Number()), Variant(alias)}),
          "GetLayerVersionInAssembly");
    }
    taken = true;
    number = version->Get_Number();
  }
  return taken ? number : GetCurrentVersion(alias);
}

bool TVersionsHelper::IsVersionInAssembly(int code, const std::string& alias, int number) {
  Ref<IAssemblyDef> assembly;
  GetAssembly(code, assembly);
  if (!assembly) return false;
  for (const Ref<IVersionInAssemblyDef>& entry : TreeEntries(assembly)) {
    Ref<IVersionDef> version = entry->Get_Version();
    if (version && version->Get_Number() == number && version->Get_LayerAlias() == alias)
      return true;
  }
  return false;
}

void TVersionsHelper::FindVersionsBySubordinateVersion(const std::string& alias,
                                                       const std::string& subAlias, int subNumber,
                                                       Ref<IList>& list) {
  Ref<TArrayList> result = MakeRef<TArrayList>();
  Ref<IList> versions;
  GetLayerVersions(alias, versions);
  // A version is judged by the tree of its source assembly, so one without a source assembly
  // cannot qualify.
  for (const Ref<IVersionDef>& version : Items<IVersionDef>(versions)) {
    Ref<IAssemblyDef> source = version->Get_SourceAssembly();
    if (!source) continue;
    for (const Ref<IVersionInAssemblyDef>& entry : TreeEntries(source)) {
      Ref<IVersionDef> held = entry->Get_Version();
      if (held && held->Get_Number() == subNumber &&
          Text::SameText(held->Get_LayerAlias(), subAlias))
        result->Add(Ref<IInterface>(version));
    }
  }
  list = result;
}

// Null gives 0, the same as an assembly without a type. The tree walks read a requested type of 0
// differently, as no restriction on type.
int TVersionsHelper::TypeCodeOf(const Ref<IAssemblyDef>& assembly) {
  if (!assembly) return 0;
  if (Ref<IAssemblyTypeDef> type = assembly->Get_AssemblyType()) return type->Get_Code();
  // A type code without its description still numbers the assembly; no code at all is type 0.
  Variant code;
  assembly->GetFieldValue("ТипСборки", code);
  return code.IsClear() ? 0 : code.AsInteger();
}

// ---- The tree upwards and downwards ------------------------------------------------------------

std::vector<std::string> TVersionsHelper::ResolveContextFilter(const std::string& contextKeys,
                                                               const std::string& context) {
  // Picks from `context` the pairs whose names are listed in `contextKeys`: keys "Year,Region"
  // with context "Year=2020,Dept=5" give just "Year=2020". A key without a pair adds nothing and
  // so restricts nothing; of several pairs with one name the first is taken.
  std::vector<std::string> filter;
  if (Text::Trim(contextKeys).empty()) return filter;
  const std::vector<std::string> pairs = Text::CommaTextSplit(context);
  for (const std::string& key : Text::CommaTextSplit(contextKeys)) {
    for (const std::string& pair : pairs) {
      std::string name, value;
      if (Text::SplitNameValue(pair, name, value) && Text::SameText(name, key)) {
        filter.push_back(name + "=" + value);
        break;
      }
    }
  }
  return filter;
}

bool TVersionsHelper::ContextAgrees(const std::vector<std::string>& filter,
                                    const std::string& context) {
  // Only a contradiction rejects. The filter "Year=2020" turns down a context with "Year=2021",
  // but accepts one that does not mention Year, and an empty one.
  if (filter.empty() || context.empty()) return true;
  const std::vector<std::string> pairs = Text::CommaTextSplit(context);
  for (const std::string& item : filter) {
    std::string name, value;
    Text::SplitNameValue(item, name, value);
    for (const std::string& pair : pairs) {
      std::string otherName, otherValue;
      if (Text::SplitNameValue(pair, otherName, otherValue) && Text::SameText(otherName, name) &&
          otherValue != value)
        return false;
    }
  }
  return true;
}

// Adds the fitting parents of `code` to `result` and, when recursive, climbs on from each parent
// whether it fits or not. Looking for type 3 from 1002 with parent 2001 and grandparent 3001, it
// passes over 2001 but still reaches 3001.
void TVersionsHelper::WalkUp(int code, const std::vector<std::string>& filter, int typeCode,
                             bool recursive, const Ref<IList>& result, std::set<int>& path) {
  Ref<IList> links =
      List(kAssemblyTreeAlias)->Select("КодПодчиненнойСборки=" + std::to_string(code));
  for (const Ref<IAssemblyTreeEntity>& link : Items<IAssemblyTreeEntity>(links)) {
    Ref<IAssemblyDef> parent = link->Get_Parent();
    if (!parent) continue;
    const bool candidate = typeCode == 0 || TypeCodeOf(parent) == typeCode;
    // An ancestor reached by several routes is listed once.
    if (candidate && ContextAgrees(filter, parent->Get_Context()) &&
        !result->Contains(Ref<IInterface>(parent)))
      result->Add(Ref<IInterface>(parent));
    // `path` holds just the assemblies between the start and this point. That stops cycles, while
    // the erase afterwards lets another branch pass through the same parent again.
    if (recursive && path.insert(parent->Get_Code()).second) {
      WalkUp(parent->Get_Code(), filter, typeCode, recursive, result, path);
      path.erase(parent->Get_Code());
    }
  }
}

void TVersionsHelper::FindMainAssemblies(int code, const std::string& contextKeys, int typeCode,
                                         bool recursive, Ref<IList>& list) {
  Ref<IList> result = MakeRef<TArrayList>();
  // Assigned before the lookup, so an unknown code leaves the caller with an empty list and not
  // null.
  list = result;
  Ref<IAssemblyDef> assembly;
  GetAssembly(code, assembly);
  if (!assembly) return;
  const std::vector<std::string> filter =
      ResolveContextFilter(contextKeys, assembly->Get_Context());
  // The assembly itself is on the path: a cycle through it is not walked again.
  std::set<int> path = {code};
  WalkUp(code, filter, typeCode, recursive, result, path);
}

// `best` is carried through the whole walk, so the highest number wins at whatever depth it
// stands: 4 among the direct children loses to 7 two levels further down. Children of another type
// are not candidates but are still searched when recursive.
void TVersionsHelper::WalkDown(const Ref<IAssemblyDef>& assembly, int typeCode, bool recursive,
                               Ref<IAssemblyDef>& best, std::set<int>& path) {
  for (const Ref<IAssemblyTreeEntity>& link :
       Items<IAssemblyTreeEntity>(assembly->Get_SubAssemblies())) {
    Ref<IAssemblyDef> child = link->Get_Child();
    if (!child) continue;
    // The comparison is strict, so of two candidates with equal numbers the one met first stays.
    if ((typeCode == 0 || TypeCodeOf(child) == typeCode) &&
        (!best || best->Get_Number() < child->Get_Number()))
      best = child;
    if (recursive && path.insert(child->Get_Code()).second) {
      WalkDown(child, typeCode, recursive, best, path);
      path.erase(child->Get_Code());
    }
  }
}

void TVersionsHelper::FindSubordinateAssemblyByType(int code, int typeCode, bool recursive,
                                                    Ref<IAssemblyDef>& assembly) {
  assembly = nullptr;
  Ref<IAssemblyDef> root;
  GetAssembly(code, root);
  if (!root) return;
  // With the root on the path a cycle does not walk its children again, though the root can still
  // be chosen if some assembly below lists it as a child.
  std::set<int> path = {code};
  WalkDown(root, typeCode, recursive, assembly, path);
}

// ---- Writing -----------------------------------------------------------------------------------

void TVersionsHelper::RunWrite(const std::function<void()>& body) {
  // A write inside another write only runs its body. Saving, cancelling and resetting the cache
  // belong to the outermost call, and an exception travels up to it, which is how CopyAssembly can
  // build on the smaller operations.
  if (write_) {
    body();
    return;
  }
  write_ = std::make_unique<TWrite>();
  if (TLayer* layer = RunTimeLayer(List(kVersionsAlias)))
    if (TLayersManager* manager = layer->GetLayersManager())
      write_->QueryManager = manager->GetQueryManager();
  // Body and saving go in as one piece, so the numbers are locked and read in the same unit that
  // stores the rows using them.
  auto whole = [&] {
    body();
    write_->Save();
  };
  try {
    if (write_->QueryManager)
      Ulayer::SaveAsOne(write_->QueryManager, whole);
    else
      whole();
  } catch (...) {
    write_->Cancel();
    // Without the reset the next operation would be taken for a nested one, and its changes would
    // never be saved.
    write_.reset();
    throw;
  }
  write_.reset();
  // The rows of system layers are kept once for the process: the ones written here must be
  // read again by the next layer that opens them.
  if (Ref<ILayersManagerLink> link =
          Uglobalvars::ObjectFactory()->GetSingletonAs<ILayersManagerLink>(kLayersManagerClassName))
    link->ResetSystemLayerCache();
}

Ref<IEntity> TVersionsHelper::AppendRow(const char* alias,
                                        const std::function<void(const Ref<IEntity>&)>& fill) {
  Ref<TLayerEntityList> list = List(alias);
  // Noted before the append, so that a failure from here on also undoes this list. This needs an
  // open unit of work, which is why the callers append inside RunWrite.
  write_->Touch(list);
  Ref<TStaticSet> data = list->GetData();
  data->Append();
  try {
    fill(list->CreateEntity());
    data->Post();
  } catch (...) {
    // The row is dropped only while it is still being inserted; one that is already posted is left
    // for TWrite::Cancel.
    if (data->State() == dsInsert) data->Cancel();
    throw;
  }
  if (!data->IndexFieldNames().empty()) data->CheckDataOrder();
  return list->GetCurrentEntity();
}

void TVersionsHelper::MarkModified(const Ref<IInterface>& entity, const char* alias) {
  Ref<TLayerEntityList> list = List(alias);
  // An entity without a row in the list changes nothing: the list is not even noted for saving.
  if (!list->LocateEntity(entity)) return;
  write_->Touch(list);
  Ref<TStaticSet> data = list->GetData();
  // A row added in this unit of work stays an insertion.
  if (data->UpdateStatus() == usUnmodified) data->SetUpdateStatus(usModified);
}

void TVersionsHelper::LockNumbering(int kind) {
  // The kind is noted before the lock is taken. If taking it fails, the exception goes up to
  // RunWrite, which drops the whole unit and the note with it.
  if (!write_ || !write_->QueryManager || !write_->Locked.insert(kind).second) return;
  Uversionshelper::LockNumbering(*write_->QueryManager, kind);
}

namespace Uversionshelper {

void LockNumbering(TQueryManager& queryManager, int kind) {
  TSqlParams params;
  params.SetParam("pKind", Variant(kind));
  // Waiting for another unit of work that holds the row ends in an update conflict once that
  // one commits; the row is free then, and taking it again succeeds. The failed attempt must not
  // mark the unit of work for rollback.
  const bool failedBefore = queryManager.GetUpdateError();
  // At most five attempts: four conflicts are absorbed and the fifth is passed on. Any other
  // database error is passed on at once.
  for (int attempt = 1;; ++attempt) {
    try {
      queryManager.ExecQuery(
          "update or insert into NumberingLocks (Kind, Taken) values (@pKind, 1) matching (Kind)",
          params);
      return;
    } catch (const EDatabaseError& e) {
      if (e.ErrorCode() != kDeadlockCode || attempt == kLockAttempts) throw;
      // Puts back the earlier value instead of plain false, so a failure that happened before the
      // lock was asked for keeps its mark.
      queryManager.SetUpdateError(failedBefore);
    }
  }
}

// Collects the numbers of those versions of `linkedAlias` whose source assembly holds version
// `layerVersion` of `layerAlias`. Versions without a source assembly are left out, and a null
// `catalogue` is replaced by a helper made for this call.
void GetAssembledVersions(const std::string& linkedAlias, const std::string& layerAlias,
                          int layerVersion, Ref<IList>& versions, Ref<IVersionsHelper> catalogue) {
  if (!catalogue) catalogue = MakeRef<TVersionsHelper>();
  Ref<TArrayList> result = MakeRef<TArrayList>();
  Ref<IList> linked;
  catalogue->GetLayerVersions(linkedAlias, linked);
  for (int i = 0; linked && i < linked->Size(); ++i) {
    Ref<IVersionDef> version = Supports<IVersionDef>(linked->Get(i));
    Ref<IAssemblyDef> source = version ? version->Get_SourceAssembly() : nullptr;
    if (!source) continue;
    const int code = source->Get_Code();
    // Both tests are needed. GetLayerVersionInAssembly falls back to the current version when the
    // assembly lacks the layer, so with current version 3 it alone would accept such an assembly
    // for 3. It in turn raises when the assembly holds two different versions, which the first
    // test does not notice.
    if (catalogue->IsVersionInAssembly(code, layerAlias, layerVersion) &&
        catalogue->GetLayerVersionInAssembly(layerAlias, code) == layerVersion)
      result->Add(
          Ref<IInterface>(Ref<IIntegerValue>(MakeRef<TIntegerValue>(version->Get_Number()))));
  }
  versions = result;
}

}  // namespace Uversionshelper

int TVersionsHelper::StoredMaximum(const char* alias, const char* keyField, const char* numberField,
                                   const std::function<bool(const Variant&)>& match) {
  // -1 stands for "no number found", also when the database cannot be asked. The callers add 1, so
  // numbering then starts from 0 unless the loaded rows hold something higher.
  if (!write_ || !write_->QueryManager) return -1;
  TLayer* layer = RunTimeLayer(List(alias));
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  if (!description) return -1;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  // Find moves the description's current field, so each column name has to be read before the next
  // Find.
  if (!fields->Find(keyField)) return -1;
  const std::string keyColumn = fields->GetCurrentField()->DBName();
  if (!fields->Find(numberField)) return -1;
  const std::string numberColumn = fields->GetCurrentField()->DBName();
  TSqlParams params;
  // Table and column names go in as identifiers, the layer's id as an ordinary value. The id
  // limits the maximum to the rows of this layer.
  params.SetParamIdent("pTable", description->TableName());
  params.SetParamIdent("pKey", keyColumn);
  params.SetParamIdent("pNumber", numberColumn);
  params.SetParam("pLayerRef", Variant(description->DataLayerID()));
  // The query returns one maximum per key and `match` picks the keys here, so the callers can
  // compare aliases with SameText or count a null type as 0.
  Ref<TStaticSet> rows = write_->QueryManager->OpenQuery(
      "select @pKey as KeyValue, max(@pNumber) as MaxNumber from @pTable "
      "where LayerRef = @pLayerRef group by @pKey",
      params);
  int best = -1;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    Variant number = rows->FieldByName("MaxNumber")->Value();
    if (!number.IsClear() && match(rows->FieldByName("KeyValue")->Value()))
      best = std::max(best, number.AsInteger());
  }
  return best;
}

int TVersionsHelper::NextVersionNumber(const std::string& alias) {
  // The lock comes before both reads, since otherwise two units of work could find the same
  // maximum and take the same number. The loaded rows include those this unit has not saved yet,
  // the stored ones those that others have added: 4 loaded and 6 stored give 7.
  LockNumbering(kVersionNumbering);
  int best = -1;
  Ref<IList> versions;
  GetLayerVersions(alias, versions);
  for (const Ref<IVersionDef>& version : Items<IVersionDef>(versions))
    best = std::max(best, version->Get_Number());
  best = std::max(
      best, StoredMaximum(kVersionsAlias, "АлиасСлоя", "НомерВерсии", [&](const Variant& key) {
        return !key.IsClear() && Text::SameText(key.AsString(), alias);
      }));
  return best + 1;
}

int TVersionsHelper::NextAssemblyNumber(int typeCode) {
  LockNumbering(kAssemblyNumbering);
  int best = -1;
  Ref<TLayerEntityList> assemblies = List(kAssembliesAlias);
  Ref<TStaticSet> data = assemblies->GetData();
  // Read from the rows: an assembly without a type counts as type 0.
  TField* type = data->FieldByName("ТипСборки");
  TField* number = data->FieldByName("НомерСборки");
  // Goes through record buffers, so the cursor of the assemblies list does not move. Rows marked
  // as deleted do not count here.
  for (TRecordBuffer record : data->Relation().Records()) {
    if (data->UpdateStatusOf(record) == usDeleted) continue;
    Variant t = type->Sector()->GetBufVariant(record), n = number->Sector()->GetBufVariant(record);
    if ((t.IsClear() ? 0 : t.AsInteger()) == typeCode && !n.IsClear())
      best = std::max(best, n.AsInteger());
  }
  best = std::max(
      best, StoredMaximum(kAssembliesAlias, "ТипСборки", "НомерСборки", [&](const Variant& key) {
        // A null key counts as type 0, the same rule as for the loaded rows above.
        return (key.IsClear() ? 0 : key.AsInteger()) == typeCode;
      }));
  return best + 1;
}

void TVersionsHelper::CreateVersionFrom(const Ref<IVersionDef>& source, const std::string& name,
                                        const Ref<IAssemblyDef>& assembly, int number,
                                        Ref<IVersionDef>& newVersion) {
  newVersion = nullptr;
  RunWrite([&] {
    const std::string alias = source->Get_LayerAlias();
    // -1 asks for the next number; any other is used as it stands and has to be free.
    // ReplaceVersionInAssembly passes one only after GetVersion has found no such version.
    const int taken = number == -1 ? NextVersionNumber(alias) : number;
    const std::string title = name.empty() ? source->Get_Name() : name;
    const Variant context = source->Get_Context();
    // Without a given assembly the copy keeps the source assembly of its original.
    Ref<IAssemblyDef> made = assembly ? assembly : source->Get_SourceAssembly();
    AppendRow(kVersionsAlias, [&](const Ref<IEntity>& row) {
      Ref<IVersionDef> version = Supports<IVersionDef>(row);
      version->Set_LayerAlias(alias);
      version->Set_Number(taken);
      version->Set_Name(title);
      version->Set_Context(context);
      // The original may be the current version; copying its mark would give the layer two and
      // make GetCurrentVersion raise.
      version->Set_IsCurrent(false);
      version->Set_SourceAssembly(made);
    });
    GetVersion(alias, taken, newVersion);
  });
}

void TVersionsHelper::CreateAssemblyFrom(const Ref<IAssemblyDef>& source, const std::string& note,
                                         Ref<IAssemblyDef>& newAssembly) {
  newAssembly = nullptr;
  RunWrite([&] {
    Ref<IAssemblyTypeDef> type = source->Get_AssemblyType();
    const int typeCode = TypeCodeOf(source);
    const int number = NextAssemblyNumber(typeCode);
    const std::string context = source->Get_Context();
    Ref<IEntity> row = AppendRow(kAssembliesAlias, [&](const Ref<IEntity>& entity) {
      Ref<IAssemblyDef> assembly = Supports<IAssemblyDef>(entity);
      // A type code without a description cannot go through Set_AssemblyType, so the field is
      // written directly, with 0 stored as null. The type goes in before the number because
      // Set_Number also sets the code, and the code contains both.
      if (type)
        assembly->Set_AssemblyType(type);
      else
        entity->SetFieldValue("ТипСборки", typeCode ? Variant(typeCode) : Variant::Null());
      assembly->Set_Number(number);  // refuses a number past 999; sets the code
      assembly->Set_Note(note);
      assembly->Set_Context(context);
    });
    // Type 3 with number 12 has the code 3012. The limit of 999 keeps types apart: number 1000 of
    // type 3 would give 4000, the code of type 4 with number 0.
    GetAssembly(typeCode * 1000 + number, newAssembly);
  });
}

void TVersionsHelper::CopyVersion(const std::string& alias, int number, const std::string& newName,
                                  Ref<IVersionDef>& newVersion) {
  newVersion = nullptr;
  Ref<IVersionDef> source;
  GetVersion(alias, number, source);
  // An unknown version is no failure: nothing is written and `newVersion` stays null.
  if (source) CreateVersionFrom(source, newName, nullptr, -1, newVersion);
}

void TVersionsHelper::CopyAssembly(int code, const std::string& note, uint8_t options,
                                   Ref<IAssemblyDef>& newAssembly) {
  newAssembly = nullptr;
  std::vector<std::pair<int, int>> path;
  // One unit of work covers the whole recursion, so a failure at any depth undoes the copies
  // already made.
  RunWrite([&] { CopyAssemblyInto(code, note, options, newAssembly, path); });
}

// Copies the assembly's row, then its own version entries, then its links to sub-assemblies. Bit 1
// of `options` copies the sub-assemblies too, otherwise the new links point at the existing ones;
// bit 2 does the same for versions. With 3 both are copied, with 0 the new assembly shares
// everything below it.
void TVersionsHelper::CopyAssemblyInto(int code, const std::string& note, uint8_t options,
                                       Ref<IAssemblyDef>& newAssembly,
                                       std::vector<std::pair<int, int>>& path) {
  newAssembly = nullptr;
  Ref<IAssemblyDef> source;
  GetAssembly(code, source);
  if (!source) return;
  // An empty note means the source's own. The resulting title is handed down, so copied versions
  // and nested assemblies take the title of the assembly copied first, unless it is empty too.
  const std::string title = note.empty() ? source->Get_Note() : note;
  CreateAssemblyFrom(source, title, newAssembly);
  Ref<IAssemblyDef> made = newAssembly;
  // Pairs the old code with the code of its copy. This has to happen before the children are
  // visited, so that a link back to this assembly finds the copy.
  path.emplace_back(code, made->Get_Code());

  for (const Ref<IVersionInAssemblyDef>& entry :
       Items<IVersionInAssemblyDef>(source->Get_OwnVersions())) {
    Variant keep;
    entry->GetFieldValue("НеКопировать", keep);
    const Variant noCopy = keep.IsClear() ? Variant::Null() : Variant(keep.AsInteger());
    Ref<IVersionDef> version = entry->Get_Version();
    if (version && (options & 2)) {
      Ref<IAssemblyDef> from = version->Get_SourceAssembly();
      Ref<IVersionDef> copy;
      // A version whose source assembly has the type of the one being copied moves to the new
      // assembly; for others the null makes CreateVersionFrom keep the old source assembly.
      const bool sameType = from && TypeCodeOf(from) == TypeCodeOf(made);
      CreateVersionFrom(version, title, sameType ? made : nullptr, -1, copy);
      version = copy;
    }
    AppendRow(kVersionsInAssembliesAlias, [&](const Ref<IEntity>& row) {
      Ref<IVersionInAssemblyDef> item = Supports<IVersionInAssemblyDef>(row);
      item->Set_Assembly(made);
      item->Set_Version(version);
      if (row->HasField("НеКопировать")) row->SetFieldValue("НеКопировать", noCopy);
    });
  }

  for (const Ref<IAssemblyTreeEntity>& link :
       Items<IAssemblyTreeEntity>(source->Get_SubAssemblies())) {
    Ref<IAssemblyDef> child = link->Get_Child();
    if (child && (options & 1)) {
      const int childCode = child->Get_Code();
      auto onPath = std::find_if(path.begin(), path.end(), [&](const std::pair<int, int>& p) {
        return p.first == childCode;
      });
      Ref<IAssemblyDef> copy;
      if (onPath != path.end())
        // A cycle: the copy refers to the copy of that assembly being made.
        GetAssembly(onPath->second, copy);
      else
        CopyAssemblyInto(childCode, title, options, copy, path);
      child = copy;
    }
    AppendRow(kAssemblyTreeAlias, [&](const Ref<IEntity>& row) {
      Ref<IAssemblyTreeEntity> item = Supports<IAssemblyTreeEntity>(row);
      item->Set_Parent(made);
      item->Set_Child(child);
    });
  }
  // Only the current path is remembered, so a sub-assembly reached through two separate branches
  // is copied once for each.
  path.pop_back();
  newAssembly = made;
}

void TVersionsHelper::ReplaceVersionInAssembly(int code, const std::string& alias, int newNumber,
                                               Ref<IInterface>& result) {
  result = nullptr;
  Ref<IAssemblyDef> assembly;
  GetAssembly(code, assembly);
  if (!assembly)
    throw EBaseException(ClassName(), "Не найдена сборка с кодом " + std::to_string(code),
                         "ReplaceVersionInAssembly");
  Ref<IVersionDef> target;
  RunWrite([&] {
    bool madeFromCopy = false;
    std::vector<Ref<IVersionInAssemblyDef>> matching;
    // The first entry that holds the layer settles the target version, and all matching entries
    // are pointed at it afterwards. Later entries can at most change the target's source assembly.
    for (const Ref<IVersionInAssemblyDef>& entry : TreeEntries(assembly)) {
      Ref<IVersionDef> version = entry->Get_Version();
      if (!version || !Text::SameText(version->Get_LayerAlias(), alias)) continue;
      matching.push_back(entry);
      Ref<IAssemblyDef> owner = entry->Get_Assembly();
      Ref<IAssemblyDef> from = version->Get_SourceAssembly();
      const bool sameType = from && owner && TypeCodeOf(from) == TypeCodeOf(owner);
      const std::string note = owner ? owner->Get_Note() : std::string();
      if (matching.size() == 1) {
        // A given number uses that version, or creates it from the one found when it does not
        // exist yet; -1 makes a copy under the next number.
        if (newNumber != -1) {
          GetVersion(alias, newNumber, target);
          if (!target) CreateVersionFrom(version, note, owner, newNumber, target);
        } else if (sameType) {
          CreateVersionFrom(version, note, owner, -1, target);
        } else {
          // The owner's type differs from that of the version's source assembly, so the copy keeps
          // the old source assembly for now. The flag lets a later entry with a fitting owner take
          // it over.
          CreateVersionFrom(version, note, nullptr, -1, target);
          madeFromCopy = true;
        }
      } else if (madeFromCopy && sameType && target) {
        target->Set_SourceAssembly(owner);
        MarkModified(Ref<IInterface>(target), kVersionsAlias);
      }
    }
    for (const Ref<IVersionInAssemblyDef>& entry : matching) {
      if (!target)
        throw EBaseException(ClassName(),
                             Text::Format("Не найдено описание версии данных %d слоя \"%s\"",
                                          {Variant(newNumber), Variant(alias)}),
                             "ReplaceVersionInAssembly");
      // Save goes only through the lists noted as changed, so without the MarkModified call that
      // follows, the new reference might never reach the database.
      entry->Set_Version(target);
      MarkModified(Ref<IInterface>(entry), kVersionsInAssembliesAlias);
    }
  });
  // Stays null when no entry in the tree holds the layer; unlike an unknown assembly, that is not
  // raised.
  result = Ref<IInterface>(target);
}
