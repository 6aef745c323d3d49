/*
 * Builds the metadata of data versioning in a test database and fills it with rows. Declaring
 * looks each layer up by alias, reuses the one it finds and otherwise creates it, gathering the
 * IDs in one static structure that later calls return unchanged. The row writer keeps its own copy
 * of those IDs, so the layers must be declared before it is constructed. It writes by storage
 * column, such as INTFIELD00, so the column a field is given here and the column a row method
 * fills must stay in step.
 */
#include "layer-runtime/testing/VersionLayers.h"

#include "layer-runtime/versions/VersionDefs.h"
#include "layer-runtime/versions/VersionLocker.h"
#include "platform/sql/QueryManager.h"

using namespace Uversionsdefs;

namespace Uversionlayers {

namespace {

// Works on a copy and returns it, so a field can be marked inside the braces of a field list.
TFieldSpec Required(TFieldSpec field) {
  field.Required = 1;
  return field;
}

}  // namespace

const TVersionLayers& DeclareVersionLayers(TMetadataBuilder& b, TQueryManager& database) {
  static TVersionLayers ids;
  static bool declared = false;
  // After the first call the arguments are ignored: the IDs returned belong to the database that
  // call was given.
  if (declared) return ids;
  declared = true;
  auto layer = [&](const char* alias, std::vector<TFieldSpec> fields) {
    // A layer the database holds already (the demo metadata's) stays as it is.
    TSqlParams existing;
    existing.SetParam("pAlias", Variant(std::string(alias)));
    Ref<TStaticSet> found =
        database.OpenQuery("select ID from Layers where Alias = @pAlias", existing);
    // An ID found here ends the lambda early, so neither the common fields nor the listed ones are
    // added to an existing layer.
    if (!found->Eof()) return found->FieldByName("ID")->AsInteger();
    const int id = b.AddSystemLayer(alias, alias);
    // Each layer created here starts with the record ID and the layer reference; the listed fields
    // follow in their order.
    b.AddField(id, FieldSpec("ID", "ID", 1, 0));
    b.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    for (const TFieldSpec& field : fields) b.AddField(id, field);
    return id;
  };
  ids.Types = layer(kAssemblyTypesAlias, {FieldSpec("ТипСборки", "INTFIELD00", 1, 1),
                                          FieldSpec("Наименование", "STRFIELD00", 3, 2)});
  ids.Assemblies = layer(
      kAssembliesAlias,
      {FieldSpec("КодСборки", "INTFIELD00", 1, 1), FieldSpec("ТипСборки", "INTFIELD01", 1, 2),
       FieldSpec("НомерСборки", "INTFIELD02", 1, 2), FieldSpec("Примечание", "STRFIELD00", 3, 2),
       FieldSpec("Контекст", "STRFIELD01", 3, 2)});
  ids.Versions = layer(
      kVersionsAlias,
      {FieldSpec("АлиасСлоя", "STRFIELD00", 3, 1), FieldSpec("НомерВерсии", "INTFIELD00", 1, 1),
       FieldSpec("Название", "STRFIELD01", 3, 2), FieldSpec("ТекущаяВерсия", "INTFIELD01", 1, 2),
       FieldSpec("КодСборки", "INTFIELD02", 1, 2), FieldSpec("Контекст", "STRFIELD02", 3, 2)});
  ids.Entries =
      layer(kVersionsInAssembliesAlias, {Required(FieldSpec("КодСборки", "INTFIELD00", 1, 1)),
                                         Required(FieldSpec("АлиасСлоя", "STRFIELD00", 3, 1)),
                                         FieldSpec("НомерВерсии", "INTFIELD01", 1, 1),
                                         FieldSpec("НеКопировать", "INTFIELD02", 1, 2)});
  ids.Tree = layer(kAssemblyTreeAlias, {FieldSpec("КодГлавнойСборки", "INTFIELD00", 1, 1),
                                        FieldSpec("КодПодчиненнойСборки", "INTFIELD01", 1, 1)});
  // A transition's classifier groups and their field pairs are its details.
  ids.Content = layer(kContentAlias, {FieldSpec("ИДГруппы", "INTFIELD00", 1, 1),
                                      FieldSpec("ИмяПоляИсточника", "STRFIELD00", 3, 2),
                                      FieldSpec("ИмяПоляПриемника", "STRFIELD01", 3, 2)});
  ids.Groups = layer(kGroupsAlias, {FieldSpec("ИДПерехода", "INTFIELD00", 1, 1),
                                    FieldSpec("TransferTable", "STRFIELD00", 3, 2),
                                    FieldSpec("Блокировка", "INTFIELD01", 1, 2)});
  // The link reads detail field = master field: a group's details are the content rows whose
  // "ИДГруппы" equals the group's ID. Transitions reach their groups below in the same way.
  b.AddDetailField(ids.Groups, "Состав", kContentAlias, "ИДГруппы=ID");
  ids.Transitions = layer(kTransitionsAlias, {FieldSpec("Имя", "STRFIELD00", 3, 1),
                                              FieldSpec("SourceAssembly", "STRFIELD01", 3, 2),
                                              FieldSpec("DestAssembly", "STRFIELD02", 3, 2)});
  b.AddDetailField(ids.Transitions, "ГруппыКлассификаторов", kGroupsAlias, "ИДПерехода=ID");
  TSqlParams p;
  p.SetParam("pID", Variant(ids.Versions));
  // The multi-budget mark is a column of the Layers row itself, not a field of the layer, so it is
  // set with a direct update once the ID is known.
  database.ExecQuery("update Layers set IsMultiBudget = 1 where ID = @pID", p);
  ids.Descriptions =
      layer("Платформа.Слои.ОписанияСлоев", {FieldSpec("АлиасСлоя", "STRFIELD00", 3, 1),
                                             FieldSpec("Многоверсионный", "INTFIELD00", 1, 2),
                                             FieldSpec("Многобюдж", "INTFIELD01", 1, 2)});
  ids.Locks = layer(
      Uversionlocker::kLocksAlias,
      {FieldSpec("Алиас", "STRFIELD00", 3, 2), FieldSpec("Версия", "INTFIELD00", 1, 2),
       FieldSpec("КодСборки", "INTFIELD01", 1, 2), FieldSpec("Блокировать", "INTFIELD02", 1, 2)});
  return ids;
}

// Covers types, assemblies, versions, entries, the tree and transitions. Groups, field pairs,
// descriptions and locks are not listed, so a caller that reloads by this list does not reach
// them.
const std::vector<std::string>& VersionAliases() {
  static const std::vector<std::string> aliases = {kAssemblyTypesAlias, kAssembliesAlias,
                                                   kVersionsAlias,      kVersionsInAssembliesAlias,
                                                   kAssemblyTreeAlias,  kTransitionsAlias};
  return aliases;
}

void TVersionRows::Type(int code, const std::string& name) {
  builder_.AddRow(ids_.Types, {{"INTFIELD00", Variant(code)}, {"STRFIELD00", Variant(name)}});
}

// The code is computed, not passed: type 2 with number 5 gives 2005. Numbers must stay below 1000
// to keep codes distinct, since type 1 with number 1000 gives 2000, the same as type 2 with number
// 0.
void TVersionRows::Assembly(int type, int number, const std::string& note,
                            const std::string& context) {
  builder_.AddRow(ids_.Assemblies,
                  {{"INTFIELD00", Variant(type * 1000 + number)},
                   {"INTFIELD01", Variant(type)},
                   {"INTFIELD02", Variant(number)},
                   {"STRFIELD00", Variant(note)},
                   {"STRFIELD01", context.empty() ? Variant::Null() : Variant(context)}});
}

// Only -1 means no assembly; 0 is stored as an ordinary code. Marking a version current does not
// unmark the others of the same alias, so the caller keeps at most one current where that matters.
void TVersionRows::Version(const std::string& alias, int number, bool current, int assembly) {
  builder_.AddRow(ids_.Versions,
                  {{"STRFIELD00", Variant(alias)},
                   {"INTFIELD00", Variant(number)},
                   {"STRFIELD01", Variant("Версия " + std::to_string(number))},
                   {"INTFIELD01", Variant(current ? 1 : 0)},
                   {"INTFIELD02", assembly == -1 ? Variant::Null() : Variant(assembly)}});
}

// Takes the assembly's code, such as 2005, not the ID of its row. The "НеКопировать" field is not
// written.
void TVersionRows::Entry(int assembly, const std::string& alias, int number) {
  builder_.AddRow(ids_.Entries, {{"INTFIELD00", Variant(assembly)},
                                 {"STRFIELD00", Variant(alias)},
                                 {"INTFIELD01", Variant(number)}});
}

// Both arguments are assembly codes, as computed when the assemblies were written; neither is
// checked for existence.
void TVersionRows::Sub(int parent, int child) {
  builder_.AddRow(ids_.Tree, {{"INTFIELD00", Variant(parent)}, {"INTFIELD01", Variant(child)}});
}

// The first three values are variants passed through unchanged, so a test can store null in any of
// them.
void TVersionRows::Lock(const Variant& alias, const Variant& version, const Variant& assembly,
                        int lock) {
  builder_.AddRow(ids_.Locks, {{"STRFIELD00", alias},
                               {"INTFIELD00", version},
                               {"INTFIELD01", assembly},
                               {"INTFIELD02", Variant(lock)}});
}

}  // namespace Uversionlayers
