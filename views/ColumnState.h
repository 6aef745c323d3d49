// The column-state text of a grid: how a user arranged its columns (order, width, visibility,
// frozen columns, marks, title font styles, sort directions, default values, value lists) and
// its grouping, as one comma text; and where each user keeps it: one entry per layer in the
// user's grid settings node (Ugridsettings), one line per master chain of the layer.
//
//   \=Группировка:KBK;-GOD,KBK=Индекс:0\Видимость:1\Ширина:80\...\Сортировка:0
//
// A column state is its items "key:value" joined by "\". The default text and the value list are
// escaped (EscapeText), so a "\" inside them is always half of an escape pair and never taken for
// the start of the next item.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/controls/CoolGridFace.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/HostInterfaces.h"

namespace Ucolumnstate {

//! The keys of a column state, in the order they are written.
const std::vector<std::string>& ColumnStateKeys();

//! The state of one column at `position` among the grid's columns.
std::string ColumnStateText(const TGridColumn& column, int position);
//! The column-state text of a grid: the grouping item, then one item per column that shows a
//! field, under its field name or, when `mapping` ("Поле=Имя1,Имя2;...") names the field, once
//! under each mapped name. Empty for a missing grid.
std::string GridStateText(ICoolGrid* grid, const std::string& mapping = {});
//! The same text of columns and a grouped-column list.
std::string ColumnsStateText(const TGridColumns& columns, const std::vector<std::string>& grouped,
                             const std::string& mapping = {});
//! Applies a column-state text to a grid: grouping, then each column item in text order, then
//! the grid re-sorts. The whole text is read first: a bad number anywhere applies nothing and
//! answers false (the item is logged); items of columns the grid lacks, unknown keys and items
//! without ":" are skipped. Nothing for a missing grid or an empty text (true).
bool ApplyGridStateText(ICoolGrid* grid, const std::string& text);
//! The reading of ApplyGridStateText over columns alone: the column items are applied to
//! `columns` (all or none); `grouping` receives the grouped names the columns can show, when the
//! text names at least one.
bool ApplyColumnStateText(TGridColumns& columns, const std::string& text,
                          std::optional<std::vector<std::string>>& grouping);

//! The key of a layer's line in its entry: "@" and the layer's master chain.
std::string GridStateKey(ILayer& layer);
//! Sets the line of `key` (letter case ignored) in the entry's text to `value`, replacing that
//! line or adding it at the end; an empty value removes the line. Other lines stay.
void WriteStateLine(IRegistryEntry& entry, const std::string& key, const std::string& value);
//! The value of the line of `key` (letter case ignored), empty when there is none.
std::string ReadStateLine(IRegistryEntry& entry, const std::string& key);

//! The branch text of the controllers: "ВеткаРеестра" followed by "ДополнительнаяВеткаРеестра".
//! The entry of the layer in the user's node below the branch: the alias's last part names the
//! entry, the rest adds to the path. Nil when the host has no settings registry or no root; with
//! `create` false also nil when the node or the entry does not exist.
Ref<IRegistryEntry> StateEntry(ILayer& layer, const std::string& branch, bool create);

//! Writes the grid's state into the layer's line for the user (nothing without a registry).
void SaveGridState(ICoolGrid& grid, ILayer& layer, const std::string& branch,
                   const std::string& mapping);
//! Applies the layer's stored line to the grid (nothing when none is stored).
void LoadGridState(ICoolGrid& grid, ILayer& layer, const std::string& branch);
//! Removes the layer's line (when the registry is there) and puts the columns back into the
//! order and widths of the layer's field descriptions; "DocStateRef" first.
void ResetGridState(ICoolGrid& grid, ILayer& layer, const std::string& branch);

}  // namespace Ucolumnstate
