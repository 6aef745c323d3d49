/*
 * Moves the stored values of one layer's fields into other columns of the same table and rewrites
 * the column names kept in LayerFields to match. Perform checks its parameters, ReadColumnMove
 * merges the stored field descriptions with the requested mapping, ColumnMoveStatements turns the
 * result into SQL with bound values, and RunColumnMove executes it as one unit. The UPDATE of the
 * values must stay the first statement, since the returned row count is taken from it. Unmapped
 * fields travel along with equal old and new columns, which tells the later steps which columns
 * are still in use.
 */
#include "designer/storage/LayerDataTransfer.h"

#include <algorithm>
#include <set>
#include <utility>

#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/Database.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SqlScript.h"

namespace Ulayerdatatransfer {

namespace {

constexpr const char* kClass = "TCopyDataManualController";

std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// Columns are matched with Text::SameText here, while Changed compares them exactly. Names that
// SameText holds equal are one column to the clash check and to the emptying of old columns.
bool Contains(const std::vector<std::string>& items, const std::string& name) {
  return std::any_of(items.begin(), items.end(),
                     [&](const std::string& item) { return Text::SameText(item, name); });
}

//! A column holding blob references ("BLOB" and a digit) is never moved.
bool IsBlobColumn(const std::string& column) {
  // The size test comes first so that column[4] exists. BLOB1 and BLOB12 match, while BLOB alone
  // or BLOBX does not.
  return column.size() > 4 && Text::SameText(column.substr(0, 4), "BLOB") &&
         column[4] >= '0' && column[4] <= '9';
}

//! The old columns joined into one text; COALESCE keeps the text of one when another is NULL.
std::string JoinedSource(const std::vector<std::string>& old) {
  // A single column is used bare: its NULL stays NULL, and a numeric column such as FLOATFIELD00
  // is copied without passing through a text expression.
  if (old.size() == 1) return old[0];
  std::vector<std::string> parts;
  for (const std::string& column : old) parts.push_back("COALESCE(" + column + ",'')");
  return Joined(parts, "||");
}

std::string Piece(const std::string& source, int start, int length, int dbType) {
  return SubstringSql(source, std::to_string(start), std::to_string(length), dbType);
}

//! The assignments of one field's new columns from its old ones.
void AddAssignments(const TFieldColumns& field, int dbType, std::vector<std::string>& out) {
  const std::string source = JoinedSource(field.Old);
  // With one target the whole source is assigned without a cut to NewSize, so a joined text has to
  // fit the column itself.
  if (field.New.size() == 1) {
    out.push_back(field.New[0] + "=" + source);
    return;
  }
  const int count = static_cast<int>(field.New.size());
  // Each size is shared out evenly over its columns, and 255 characters per column stand in when
  // the share is not positive. Old A,B to new C,D with both sizes 0 gives piece 255, oldPiece 255
  // and total 510: C takes characters 1 to 255 and D 256 to 510.
  int piece = field.NewSize / count;
  if (piece <= 0) piece = 255;
  int oldPiece = field.OldSize / static_cast<int>(field.Old.size());
  if (oldPiece <= 0) oldPiece = 255;
  const int total = oldPiece * static_cast<int>(field.Old.size());
  int position = 0;
  for (int i = 0; i < count && position < total; ++i) {
    // The last column takes all that remains, so the remainder of the division is kept: size 200
    // from one column over three gives 66, 66 and 68. position counts from 0 and SQL characters
    // from 1, hence the + 1 below.
    const int length = i == count - 1 ? total - position : piece;
    out.push_back(field.New[static_cast<size_t>(i)] + "=" +
                  Piece(source, position + 1, length, dbType));
    position += length;
  }
}

// Order counts as well as names, since a joined text depends on it: A,B against B,A is a change.
// Unmapped fields have equal lists and so produce no SQL of their own.
bool Changed(const TFieldColumns& field) {
  if (field.Old.size() != field.New.size()) return true;
  for (size_t i = 0; i < field.Old.size(); ++i)
    if (field.Old[i] != field.New[i]) return true;
  return false;
}

}  // namespace

std::string SubstringSql(const std::string& source, const std::string& from,
                         const std::string& count, int dbType) {
  if (dbType == 1) return "SUBSTR(" + source + "," + from + "," + count + ")";
  return "SUBSTRING(" + source + " FROM " + from + " FOR " + count + ")";
}

std::string LengthSql(const std::string& source, int dbType) {
  return (dbType == 1 ? "length(" : "char_length(") + source + ")";
}

std::vector<std::string> SplitColumns(const std::string& text) {
  std::vector<std::string> columns;
  std::string item;
  // Blank pieces are dropped, so "A++B" or a trailing comma gives no empty name. The whole result
  // can therefore be empty, which callers have to test.
  auto flush = [&] {
    const std::string name = Text::Trim(item);
    item.clear();
    if (!name.empty()) columns.push_back(Usqlscript::CheckIdentifier(name));
  };
  for (char c : text) {
    if (c == '+' || c == ',') flush();
    else item += c;
  }
  // The last name has no separator after it and would be lost without this call.
  flush();
  return columns;
}

std::vector<std::pair<std::string, std::vector<std::string>>> ParseMapping(
    const std::string& text) {
  std::vector<std::pair<std::string, std::vector<std::string>>> items;
  // The comma parts the items, so several columns of one field must be joined by '+' here:
  // "Прим=STRFIELD03,STRFIELD04" raises on its second item, which has no '='.
  for (const std::string& raw : Text::DelimitedTextSplit(text, ',')) {
    const std::string item = Text::Trim(raw);
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    if (equals == std::string::npos || equals == 0)
      throw EBaseException(kClass, "Неверный элемент сопоставления полей: " + item, "ParseMapping");
    std::vector<std::string> columns = SplitColumns(item.substr(equals + 1));
    if (columns.empty())
      throw EBaseException(kClass, "Не задано поле БД для поля слоя " + item.substr(0, equals),
                           "ParseMapping");
    items.emplace_back(Text::Trim(item.substr(0, equals)), std::move(columns));
  }
  return items;
}

std::vector<TStatement> ColumnMoveStatements(const TColumnMove& move, int dbType) {
  // Names go into the SQL as text and cannot be bound. They are checked here even after
  // ReadColumnMove, because a TColumnMove can also be filled in directly.
  Usqlscript::CheckIdentifier(move.Table);
  for (const TFieldColumns& field : move.Fields) {
    for (const std::string& column : field.Old) Usqlscript::CheckIdentifier(column);
    for (const std::string& column : field.New) Usqlscript::CheckIdentifier(column);
    if (field.Old.empty() || field.New.empty())
      throw EBaseException(kClass, "Не задано поле БД для поля слоя " + field.Field,
                           "ColumnMoveStatements");
  }
  std::vector<std::string> assignments, targets;
  // All changed fields share one UPDATE, because its right sides read the row as it was before the
  // statement. In a swap, two separate updates would overwrite one value before it was read.
  for (const TFieldColumns& field : move.Fields) {
    if (!Changed(field)) continue;
    AddAssignments(field, dbType, assignments);
    targets.insert(targets.end(), field.New.begin(), field.New.end());
  }
  if (assignments.empty()) return {};
  if (move.DeleteSource) {
    std::vector<std::string> emptied;
    for (const TFieldColumns& field : move.Fields) {
      if (!Changed(field)) continue;
      // An old column is emptied only if no field, changed or not, has it among its new ones. When
      // Имя goes from STRFIELD01 to STRFIELD03, STRFIELD01=NULL joins the same UPDATE, and the
      // copy still reads the old value. After a swap nothing is emptied. The emptied list keeps a
      // column from being set twice.
      for (const std::string& column : field.Old) {
        const bool used = std::any_of(move.Fields.begin(), move.Fields.end(),
                                      [&](const TFieldColumns& f) { return Contains(f.New, column); });
        if (!used && !Contains(targets, column) && !Contains(emptied, column)) {
          emptied.push_back(column);
          assignments.push_back(column + "=NULL");
        }
      }
    }
  }
  std::vector<TStatement> statements;
  statements.push_back({"/*Перенос данных между полями БД*/\r\nUPDATE " + move.Table + " SET " +
                            Joined(assignments, ",") + " WHERE LayerRef=@pLayer",
                        {{"pLayer", Variant(move.LayerId)}}});
  // The new names are stored with commas between them, a form that SplitColumns reads back on the
  // next move.
  for (const TFieldColumns& field : move.Fields) {
    if (!Changed(field)) continue;
    statements.push_back({"UPDATE LayerFields SET DBName=@pName WHERE ID=@pID",
                          {{"pName", Variant(Joined(field.New, ","))},
                           {"pID", Variant(field.FieldId)}}});
  }
  return statements;
}

int64_t RunColumnMove(TQueryManager& queries, const TColumnMove& move) {
  // The names are checked before the unit begins: a refused one runs nothing.
  const std::vector<TStatement> statements = ColumnMoveStatements(move, queries.GetDBType());
  // A move that changes no columns ends here, before the administrator check and without opening a
  // unit.
  if (statements.empty()) return 0;
  if (!Udatabase::IsAdministrator(queries))
    throw EBaseException(kClass, "Перенос данных слоя доступен только администратору",
                         "RunColumnMove");
  int64_t moved = 0;
  // An exception below leaves the scope without Commit, and the block then undoes the statements
  // already run.
  TUpdateBlock unit(queries);
  for (size_t i = 0; i < statements.size(); ++i) {
    TSqlParams params;
    for (const auto& [name, value] : statements[i].Values) params.SetParam(name, value);
    queries.ExecQuery(statements[i].Sql, params);
    // Later statements update LayerFields, and their counts would replace the number of moved
    // rows.
    if (i == 0) moved = queries.RowsAffected();
  }
  // A failed Commit raises only when no unit remains open around this one; otherwise the caller's
  // unit settles what is kept.
  if (!unit.Commit() && queries.UpdatesDepth() == 0)
    throw EBaseException(kClass, "Перенос данных слоя не сохранён", "RunColumnMove");
  return moved;
}

TColumnMove ReadColumnMove(TQueryManager& queries, const std::string& alias,
                           const std::string& mapping, bool deleteSource) {
  // Parsed ahead of the queries, so a malformed mapping raises without touching the database.
  const auto items = ParseMapping(mapping);
  TSqlParams layerParams;
  layerParams.SetParam("pAlias", Variant(alias));
  Ref<TStaticSet> layer = queries.OpenQuery(
      "[PumpData]{SELECT ID, TableName FROM Layers WHERE Alias=@pAlias}", layerParams);
  layer->First();
  if (layer->Eof()) throw EBaseException(kClass, "Не найдено описание слоя " + alias, "Perform");
  TColumnMove move;
  move.LayerId = layer->Fields(0)->AsLargeInt();
  move.Table = Text::Trim(layer->Fields(1)->IsNull() ? "" : layer->Fields(1)->AsString());
  if (move.Table.empty() || Text::SameText(move.Table, "CalcData")) move.Table = "LayerData";
  Usqlscript::CheckIdentifier(move.Table);
  move.DeleteSource = deleteSource;

  TSqlParams fieldParams;
  fieldParams.SetParam("pLayer", Variant(move.LayerId));
  Ref<TStaticSet> fields = queries.OpenQuery(
      "[PumpData]{SELECT ID, FieldName, DBName, FieldSize, FieldRole FROM LayerFields "
      "WHERE RecordIndex=@pLayer ORDER BY ID}",
      fieldParams);
  std::set<std::string> found;
  for (fields->First(); !fields->Eof(); fields->Next()) {
    auto text = [&](int i) { return fields->Fields(i)->IsNull() ? "" : fields->Fields(i)->AsString(); };
    const int role = fields->Fields(4)->IsNull() ? -1 : fields->Fields(4)->AsInteger();
    const std::string name = text(1), dbName = Text::Trim(text(2));
    TFieldColumns field;
    field.Field = name;
    field.FieldId = fields->Fields(0)->AsLargeInt();
    // One stored size serves both sides. NULL becomes 0, which AddAssignments replaces with 255
    // characters per column.
    field.OldSize = field.NewSize = fields->Fields(3)->IsNull() ? 0 : fields->Fields(3)->AsInteger();
    auto item = std::find_if(items.begin(), items.end(),
                             [&](const auto& entry) { return Text::SameTextLocale(entry.first, name); });
    // A NULL role was read as -1 and fails this test. Such a field is skipped, unless the mapping
    // names it, which raises.
    const bool stored = role >= 0 && role <= 2 && !dbName.empty();
    if (item != items.end()) {
      // The mapping's own spelling is recorded, not the stored name: the lookup after the loop is
      // exact, while SameTextLocale may accept another spelling.
      found.insert(item->first);
      if (!stored)
        throw EBaseException(kClass, "Поле " + name + " слоя " + alias +
                                         " не хранится в колонках таблицы", "Perform");
    }
    if (!stored) continue;
    field.Old = SplitColumns(dbName);
    if (std::any_of(field.Old.begin(), field.Old.end(), IsBlobColumn)) continue;
    // An unmapped field keeps its columns but still joins the move, so that the clash check and
    // the emptying of old columns know they are taken.
    field.New = item != items.end() ? item->second : field.Old;
    if (std::any_of(field.New.begin(), field.New.end(), IsBlobColumn))
      throw EBaseException(kClass, "Поле " + name + " нельзя перенести в колонку BLOB", "Perform");
    move.Fields.push_back(std::move(field));
  }
  for (const auto& [name, columns] : items)
    if (!found.count(name))
      throw EBaseException(kClass, "Не найдено поле " + name + " в слое " + alias, "Perform");
  // Two fields on one column would mix their values.
  std::vector<std::string> taken;
  // Fields outside the mapping count too: with Код on STRFIELD00, "Имя=STRFIELD00" raises and
  // names both. A column repeated within one field is refused as well.
  for (const TFieldColumns& field : move.Fields)
    for (const std::string& column : field.New) {
      if (Contains(taken, column)) {
        std::string names;
        for (const TFieldColumns& f : move.Fields)
          if (Contains(f.New, column)) names += (names.empty() ? " " : ", ") + f.Field;
        throw EBaseException(kClass, "Поле БД " + column + " используется в нескольких полях слоя:" + names,
                             "Perform");
      }
      taken.push_back(column);
    }
  return move;
}

void TCopyDataManualController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Алиас"});
  const std::string alias = params->Get_AsString("Алиас");
  const std::string table = params->Exists("Таблица") ? params->Get_AsString("Таблица") : "";
  const std::string mapping = params->Exists("Поля") ? params->Get_AsString("Поля") : "";
  // With both texts blank the call ends quietly, and ПеренесеноСтрок is not set.
  if (Text::Trim(table).empty() && Text::Trim(mapping).empty()) return;
  if (!Text::Trim(table).empty())
    throw EBaseException(ClassName(), "Перенос данных слоя в другую таблицу не поддерживается",
                         "Perform");
  TLayersManager* manager = GetLayersManager();
  // queries can be non-null only when manager is, so the one check below covers both pointers,
  // including the later use of manager.
  Ref<TQueryManager> queries = manager ? manager->GetQueryManager() : nullptr;
  if (!queries) throw EBaseException(ClassName(), "Нет подключения к базе данных", "Perform");
  const bool deleteSource = params->Exists("УдалятьДанные") && params->Get_AsBoolean("УдалятьДанные");
  const TColumnMove move = ReadColumnMove(*queries, alias, mapping, deleteSource);
  // An exception here skips the cache refresh, and the cached columns still match the metadata
  // that was rolled back.
  const int64_t moved = RunColumnMove(*queries, move);
  // The prototypes and lists hold the old columns: the next open reads the new ones.
  manager->RefreshCache();
  params->Set_Value("ПеренесеноСтрок", Variant(moved));
}

}  // namespace Ulayerdatatransfer
