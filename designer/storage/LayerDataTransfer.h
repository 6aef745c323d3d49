// The move of a layer's stored values to other columns of its table, run as one unit of work with
// the rewrite of the fields' column names in LayerFields: the values and the metadata change
// together or not at all. Table and column names pass the identifier check before any SQL; values
// (the layer, the new column lists, field IDs) are bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

class TQueryManager;
class TLayersManager;

namespace Ulayerdatatransfer {

//! One field of a move: its LayerFields row, its columns before and after, its sizes.
struct TFieldColumns {
  std::string Field;
  int64_t FieldId = 0;
  std::vector<std::string> Old, New;
  int OldSize = 0, NewSize = 0;
};

//! The move of the values of one layer between columns of its table.
struct TColumnMove {
  int64_t LayerId = 0;
  std::string Table;
  std::vector<TFieldColumns> Fields;
  //! Empty the old columns that no field uses after the move.
  bool DeleteSource = false;
};

//! One statement: its text with "@p…" value macros and the values.
struct TStatement {
  std::string Sql;
  std::vector<std::pair<std::string, Variant>> Values;
};

//! The piece of `count` characters of the text expression `source` from the 1-based character
//! `from` (both SQL expressions): SUBSTRING(source FROM from FOR count) on Firebird, or
//! SUBSTR(source,from,count) when `dbType` is 1 (the database that treats '' as NULL).
std::string SubstringSql(const std::string& source, const std::string& from,
                         const std::string& count, int dbType);
//! The character count of the text expression `source`: char_length on Firebird, length when
//! `dbType` is 1.
std::string LengthSql(const std::string& source, int dbType);

//! "A+B" or "A,B" → the checked column names; a name that is not an identifier raises.
std::vector<std::string> SplitColumns(const std::string& text);
//! Parses a mapping text "Поле=КОЛОНКА[+КОЛОНКА],…" into (field, columns) pairs, the columns
//! checked as identifiers.
std::vector<std::pair<std::string, std::vector<std::string>>> ParseMapping(
    const std::string& text);

//! The statements of a column move: the one UPDATE of the table's rows of the layer (nothing when
//! no field changes its columns) and one LayerFields update per changed field. Fields joined into
//! one column concatenate as COALESCE(A,'')||COALESCE(B,''); a field spread over several new
//! columns is split in pieces, with SUBSTRING(x FROM a FOR b), or SUBSTR(x,a,b) when `dbType` is 1
//! (the database that treats '' as NULL). Every name is checked before the first statement is
//! made.
std::vector<TStatement> ColumnMoveStatements(const TColumnMove& move, int dbType);

//! Runs the statements of a column move inside one unit of work of `queries` (nested in the
//! caller's unit when one is open): a failing statement rolls back the values and the metadata.
//! Refuses a connection that is not an administrator's before any SQL. Answers the rows the move
//! updated.
int64_t RunColumnMove(TQueryManager& queries, const TColumnMove& move);

//! Reads the move of the fields of layer `alias` that `mapping` names from the stored metadata
//! (Layers, LayerFields): raises "Не найдено описание слоя " + alias, or "Не найдено поле " + name
//! + " в слое " + alias for a name that is no field of the layer.
TColumnMove ReadColumnMove(TQueryManager& queries, const std::string& alias,
                           const std::string& mapping, bool deleteSource);

//! 30. "Платформа.Слои.Интерфейс.ПеренестиДанныеВСлое": "Алиас" (required), "Поля" (the mapping
//! of the new columns), "УдалятьДанные". Moves the layer's stored values to the new columns and
//! writes the columns into its description in one unit of work, then drops the layers manager's
//! caches so that the next open reads the new columns. Answers "ПеренесеноСтрок". A new table
//! ("Таблица") is refused: the move between tables is not built yet.
class TCopyDataManualController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCopyDataManualController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.Интерфейс.ПеренестиДанныеВСлое";
  void Perform(const Ref<IParamValues>& params) override;
};

}  // namespace Ulayerdatatransfer
