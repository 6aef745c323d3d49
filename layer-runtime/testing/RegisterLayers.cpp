/*
 * Writes the metadata of a document register into a test database: the system layers that describe
 * registers and import schemes, then one register with its storage layer, document layer and
 * scheme. System layers are looked up by alias and made only when absent, so several registers can
 * be added to one database. Rows refer to one another by generated identifiers, so the identifier
 * of a register or scheme is drawn before the rows that point to it are written. The system layers
 * are reloaded at the end, once the rows exist.
 */
#include "layer-runtime/testing/RegisterLayers.h"

#include <stdexcept>
#include <vector>

#include "layer-model/LayerRegisterDef.h"
#include "layer-model/LayersEntityManager.h"
#include "platform/dataset/StaticSet.h"

using namespace Ulayerdefs;

namespace Utestregisters {

namespace {

constexpr const char* kDocumentStates = "Платформа.Состояния.СостоянияДокументов";

Variant S(const std::string& text) {
  return Variant(text);
}

//! The ID of the layer of an alias, 0 when there is none.
int LayerOf(TQueryManager& database, const std::string& alias) {
  TSqlParams p;
  p.SetParam("a", S(alias));
  Ref<TStaticSet> rows = database.OpenQuery("select ID from Layers where Alias = @a", p);
  // 0 stands for no layer, which DeclareRegisterLayers reads as the sign to create it.
  return rows->Eof() ? 0 : rows->FieldByName("ID")->AsInteger();
}

//! The column of LayerData that a field of a layer is stored in.
std::string ColumnOf(TQueryManager& database, int layer, const std::string& field) {
  TSqlParams p;
  p.SetParam("layer", layer);
  p.SetParam("field", S(field));
  Ref<TStaticSet> rows = database.OpenQuery(
      "select DBName from LayerFields where RecordIndex = @layer and FieldName = @field", p);
  // Fails at once, as an empty column name would otherwise go into the rows written with it.
  if (rows->Eof())
    throw std::runtime_error("the layer " + std::to_string(layer) + " has no field " + field);
  return rows->FieldByName("DBName")->AsString();
}

}  // namespace

// Returns the IDs of the system layers, creating those that are absent. A layer found by its alias
// is taken as it is: its fields are neither compared nor completed.
TRegisterLayers DeclareRegisterLayers(TMetadataBuilder& b, TQueryManager& database) {
  TRegisterLayers ids;
  auto layer = [&](const char* alias, const std::vector<TFieldSpec>& fields, bool& made) {
    made = false;
    if (const int id = LayerOf(database, alias)) return id;
    made = true;
    const int id = b.AddSystemLayer(alias, alias);
    b.AddField(id, FieldSpec("ID", "ID", 1, 0));
    b.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    for (const TFieldSpec& f : fields) b.AddField(id, f);
    return id;
  };
  // Each call below overwrites this flag; only the value left by the last one, for the document
  // states, is read.
  bool made = false;
  ids.Registers = layer(
      kRegistersAlias,
      {FieldSpec("ИД", "INTFIELD00", 1, 2), FieldSpec("Алиас", "STRFIELD00", 3, 2),
       FieldSpec("СлойХранения", "STRFIELD01", 3, 2), FieldSpec("ПоляСумм", "STRFIELD02", 3, 2)},
      made);
  ids.Dimensions =
      layer(kDimensionsAlias,
            {FieldSpec("ИД", "INTFIELD05", 1, 2), FieldSpec("Регистр", "INTFIELD00", 1, 2),
             FieldSpec("Имя", "STRFIELD00", 3, 2), FieldSpec("ПолеИндекса", "STRFIELD01", 3, 2),
             FieldSpec("ПоУмолчанию", "INTFIELD01", 1, 2), FieldSpec("Поля", "STRFIELD02", 3, 2)},
            made);
  ids.States =
      layer(kStatesAlias,
            {FieldSpec("ИД", "INTFIELD05", 1, 2), FieldSpec("Регистр", "INTFIELD00", 1, 2),
             FieldSpec("Код", "INTFIELD01", 1, 2), FieldSpec("Название", "STRFIELD00", 3, 2)},
            made);
  ids.HandlerConnections =
      layer(kHandlerConnectionsAlias,
            {FieldSpec("ИД", "INTFIELD05", 1, 2), FieldSpec("ПутьКОбъекту", "STRFIELD00", 3, 2),
             FieldSpec("ИДЗаголовка", "INTFIELD00", 1, 2),
             FieldSpec("ИмяТочкиПодключения", "STRFIELD01", 3, 2),
             FieldSpec("ИДКонтроллера", "INTFIELD01", 1, 2), FieldSpec("Тип", "INTFIELD02", 1, 2)},
            made);
  ids.Schemes =
      layer(kImportSchemesAlias,
            {FieldSpec("ИД", "INTFIELD05", 1, 2), FieldSpec("Регистр", "INTFIELD00", 1, 2),
             FieldSpec("АлиасСлоя", "STRFIELD00", 3, 2), FieldSpec("Маппинг", "STRFIELD01", 3, 2)},
            made);
  ids.SchemeStates = layer(
      kSchemeStatesAlias,
      {FieldSpec("ИД", "INTFIELD05", 1, 2), FieldSpec("СхемаИмпорта", "INTFIELD00", 1, 2),
       FieldSpec("Имя", "STRFIELD00", 3, 2), FieldSpec("СостояниеРегКод", "INTFIELD01", 1, 2)},
      made);
  ids.Operations =
      layer(kSchemeDetailsAlias,
            {FieldSpec("ИД", "INTFIELD05", 1, 2), FieldSpec("СхемаИмпорта", "INTFIELD00", 1, 2),
             FieldSpec("Деталь", "STRFIELD00", 3, 2), FieldSpec("Маппинг", "STRFIELD01", 3, 2),
             FieldSpec("Ключи", "STRFIELD02", 3, 2), FieldSpec("Фильтр", "STRFIELD03", 3, 2),
             FieldSpec("Номер", "INTFIELD01", 1, 2)},
            made);
  ids.DocumentStates =
      layer(kDocumentStates,
            {FieldSpec("ИД", "INTFIELD05", 1, 1), FieldSpec("Название", "STRFIELD00", 3, 2)}, made);
  // A new layer gets its rows with the fixed codes 10, 20 and 30. The three codes in ids are not
  // assigned here and keep the values TRegisterLayers starts with.
  if (made) {
    for (const auto& [code, name] :
         std::vector<std::pair<int, const char*>>{{10, "Проект"}, {20, "Принят"}, {30, "Отклонён"}})
      b.AddRow(ids.DocumentStates, {{"INTFIELD05", Variant(code)}, {"STRFIELD00", S(name)}});
    return ids;
  }
  // A database that has the document states already (the demo metadata's workflow) gets the
  // three states as rows of its layer; a state whose code is the row's own ID takes that ID.
  const std::string codeColumn = ColumnOf(database, ids.DocumentStates, "ИД");
  const std::string nameColumn = ColumnOf(database, ids.DocumentStates, "Название");
  int* codes[] = {&ids.Project, &ids.Accepted, &ids.Rejected};
  const char* names[] = {"Проект", "Принят", "Отклонён"};
  for (int i = 0; i < 3; ++i) {
    // When the code is stored in ID, it is known only from AddRow's result. Otherwise an
    // identifier is drawn first and written into the code column. Callers must therefore take the
    // codes from the returned structure and not assume fixed numbers.
    if (codeColumn == "ID") {
      *codes[i] = b.AddRow(ids.DocumentStates, {{nameColumn, S(names[i])}});
    } else {
      *codes[i] = b.NewID();
      b.AddRow(ids.DocumentStates, {{codeColumn, Variant(*codes[i])}, {nameColumn, S(names[i])}});
    }
  }
  return ids;
}

// The suffix goes into all three aliases and so must differ for each register added to one
// database. The returned structure carries the aliases, IDs and state codes.
TDocumentRegister AddDocumentRegister(TMetadataBuilder& b, TQueryManager& database,
                                      const std::string& suffix) {
  const TRegisterLayers ids = DeclareRegisterLayers(b, database);
  TDocumentRegister r;
  r.Project = ids.Project;
  r.Accepted = ids.Accepted;
  r.Rejected = ids.Rejected;
  r.Alias = "Тест.Регистр." + suffix;
  r.StorageAlias = "Тест.Регистр.Хранение." + suffix;
  r.DocumentAlias = "Тест.Регистр.Документы." + suffix;
  r.StorageID = b.AddLayer(r.StorageAlias, "Хранение регистра");
  b.AddField(r.StorageID, FieldSpec("ID", "ID", 1, 0));
  b.AddField(r.StorageID, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(r.StorageID, FieldSpec("КБК", "STRFIELD00", 3, 1));
  b.AddField(r.StorageID, FieldSpec("Вид", "INTFIELD00", 1, 1));
  b.AddField(r.StorageID, FieldSpec("ИндексКБК", "INTFIELD01", 1, 2));
  b.AddField(r.StorageID, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
  b.AddField(r.StorageID, FieldSpec("DocStateRef", "DocStateRef", 1, 2));
  b.AddField(r.StorageID, FieldSpec("BudgetRef", "BudgetRef", 1, 2));
  b.AddField(r.StorageID, FieldSpec("REG_DATE", "REG_DATE", 1, 2));
  // Drawn before the rows are written, because the dimensions, states and scheme all store it in
  // INTFIELD00 to refer to their register.
  r.RegisterID = b.NewID();
  b.AddRow(ids.Registers, {{"INTFIELD00", Variant(r.RegisterID)},
                           {"STRFIELD00", S(r.Alias)},
                           {"STRFIELD01", S(r.StorageAlias)},
                           {"STRFIELD02", S("Сумма")}});
  // КБК is a dimension with an index field, ИндексКБК in the storage layer; Вид has Null there and
  // so names no index field.
  for (const auto& [name, index] : std::vector<std::pair<const char*, Variant>>{
           {"КБК", S("ИндексКБК")}, {"Вид", Variant::Null()}})
    b.AddRow(ids.Dimensions, {{"INTFIELD05", Variant(b.NewID())},
                              {"INTFIELD00", Variant(r.RegisterID)},
                              {"STRFIELD00", S(name)},
                              {"STRFIELD01", index},
                              {"INTFIELD01", Variant(1)},
                              {"STRFIELD02", S(name)}});
  // The codes 1 and 2 are what the scheme states below refer to, not the generated INTFIELD05.
  for (const auto& [code, name] :
       std::vector<std::pair<int, const char*>>{{1, "Черновик"}, {2, "Утверждён"}})
    b.AddRow(ids.States, {{"INTFIELD05", Variant(b.NewID())},
                          {"INTFIELD00", Variant(r.RegisterID)},
                          {"INTFIELD01", Variant(code)},
                          {"STRFIELD00", S(name)}});

  // The document names two fields differently from the storage layer, КодБК for КБК and ВидРасхода
  // for Вид; the mapping of the operation below joins them.
  r.DocumentID = b.AddLayer(r.DocumentAlias, "Документы");
  b.AddField(r.DocumentID, FieldSpec("ID", "ID", 1, 0));
  b.AddField(r.DocumentID, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(r.DocumentID, FieldSpec("КодБК", "STRFIELD00", 3, 2));
  b.AddField(r.DocumentID, FieldSpec("ВидРасхода", "INTFIELD00", 1, 2));
  b.AddField(r.DocumentID, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
  b.AddField(r.DocumentID, FieldSpec("DocStateRef", "DocStateRef", 1, 2));
  b.AddField(r.DocumentID, FieldSpec("BudgetRef", "BudgetRef", 1, 2));
  r.SchemeID = b.NewID();
  b.AddRow(ids.Schemes, {{"INTFIELD05", Variant(r.SchemeID)},
                         {"INTFIELD00", Variant(r.RegisterID)},
                         {"STRFIELD00", S(r.DocumentAlias)},
                         {"STRFIELD01", S("")}});
  // Ties a document state, by name, to a register state code: Проект gives 1, Черновик, and Принят
  // gives 2, Утверждён. Отклонён has no row.
  for (const auto& [name, code] :
       std::vector<std::pair<const char*, int>>{{"Проект", 1}, {"Принят", 2}})
    b.AddRow(ids.SchemeStates, {{"INTFIELD05", Variant(b.NewID())},
                                {"INTFIELD00", Variant(r.SchemeID)},
                                {"STRFIELD00", S(name)},
                                {"INTFIELD01", Variant(code)}});
  // In the mapping the register field stands on the left and the document field on the right, so
  // Вид=ВидРасхода pairs the storage field Вид with the document's ВидРасхода.
  b.AddRow(ids.Operations,
           {{"INTFIELD05", Variant(b.NewID())},
            {"INTFIELD00", Variant(r.SchemeID)},
            {"STRFIELD00", S("")},
            {"STRFIELD01", S("КБК=КодБК,Вид=ВидРасхода,Сумма=Сумма,BudgetRef=BudgetRef")},
            {"STRFIELD02", S("$Register.Dim.*")},
            {"STRFIELD03", S("")},
            {"INTFIELD01", Variant(1)}});
  // Comes after the last AddRow, so the reload can take in the rows just written as well as layers
  // just declared.
  Uentitymanager::ReloadSystemLayers({kRegistersAlias, kDimensionsAlias, kStatesAlias,
                                      kHandlerConnectionsAlias, kImportSchemesAlias,
                                      kSchemeStatesAlias, kSchemeDetailsAlias, kDocumentStates});
  return r;
}

}  // namespace Utestregisters
