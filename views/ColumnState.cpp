/*
 * Turns a grid's column arrangement into one comma text and back, and keeps that text in a
 * per-user registry entry with one line per layer key. Saving runs from the columns through
 * ColumnStateText and ColumnsStateText to WriteStateLine; loading runs back through ReadStateLine
 * to ApplyColumnStateText, which reads the whole text into temporary records before it changes a
 * column. Both directions share the key table of ColumnStateKeys, indexed by TKey, so the two must
 * keep the same order. Resetting bypasses the text and rebuilds the arrangement from the layer's
 * field descriptions.
 */
#include "views/ColumnState.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "layer-model/CommonUtils.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Logging.h"
#include "views/GridSettings.h"

namespace Ucolumnstate {

namespace {

// The literal is a single backslash. The grouping item travels among the column items of the same
// comma text and is told from them by this name alone, before a column is looked up.
constexpr const char* kGroupingName = "\\";
constexpr const char* kGrouping = "Группировка";
constexpr const char* kDocState = "DocStateRef";
// Used by ResetGridState when a field description has no width, a null one or 0.
constexpr int kDefaultWidth = 65;
constexpr int kDocStateWidth = 110;

// Positions in ColumnStateKeys, in TColumnState::Values and, up to kSort, in the values array of
// ColumnStateText. A new key has to be put at the same place in each of them. kValueList stays
// last because SplitColumnState gives it the whole rest of the state.
enum TKey : int {
  kIndex,
  kVisible,
  kWidth,
  kMark,
  kDefaultText,
  kDefaultCheck,
  kCollapsed,
  kFixed,
  kFontStyle,
  kSort,
  kValueList,
  kKeyCount
};

//! Whether the "\" before `pos` separates items: it does unless it starts an escape pair of an
//! escaped value ("\\", "\n", "\i", "\c", "\r") or ends the text.
bool StartsItem(const std::string& s, size_t pos) {
  if (pos >= s.size()) return false;
  const char next = s[pos];
  // Works because the keys begin with Cyrillic capitals; a key beginning with a Latin n, i, c or r
  // would be read as an escape pair.
  return next != '\\' && next != 'n' && next != 'i' && next != 'c' && next != 'r';
}

//! The items of a column state, split at the "\" separators; a "\" of an escape pair stays in
//! its value. The value list takes the rest of the state.
std::vector<std::string> SplitColumnState(const std::string& state) {
  static const std::string listKey = ColumnStateKeys()[kValueList] + ":";
  std::vector<std::string> items;
  std::string current;
  size_t i = 0;
  while (i < state.size()) {
    // Once the collected text begins with the list key and its colon, the remainder is copied
    // unsplit, so a "\" inside the list cannot cut it. An item placed after the list would
    // therefore become part of it.
    if (current.compare(0, listKey.size(), listKey) == 0) {
      current += state.substr(i);
      break;
    }
    if (state[i] != '\\') {
      current += state[i++];
      continue;
    }
    // The finished item goes out and the separator itself is dropped: "Индекс:0\Видимость:1" gives
    // "Индекс:0" and "Видимость:1".
    if (StartsItem(state, i + 1)) {
      items.push_back(std::move(current));
      // A moved-from string has no promised content, so it is emptied before the next item is
      // collected.
      current.clear();
      ++i;
      continue;
    }
    // An escape pair (or a lone "\" at the end) stays in the value.
    current += state.substr(i, 2);
    // Both characters are passed over together, so the second half of a pair is not examined as a
    // separator. In "a\\\Свернуто:0" the first two backslashes stay in the value and the third one
    // splits.
    i += 2;
  }
  // The last item has no separator after it. An empty state gives one empty item, which the caller
  // skips for want of a colon.
  items.push_back(std::move(current));
  return items;
}

// Takes a whole decimal number only: "80" and "-1" pass, while "", "+5", " 80", "80px" and a
// number too large for int fail. On failure `value` may still hold a parsed prefix ("80px" leaves
// 80), so the answer has to be looked at first.
bool ParseInt(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

//! A column item read whole before anything is applied.
struct TColumnState {
  // Borrowed from the column collection, which must keep the column between reading and applying.
  TGridColumn* Column = nullptr;
  // An unset slot means the text did not give that key, and the column keeps what it has.
  std::optional<int> Values[kKeyCount];
  std::optional<std::string> DefaultText;
  std::optional<std::string> ValueList;
};

//! The column mapping: field name (folded) → the names it is written under.
std::map<std::string, std::vector<std::string>> ParseMapping(const std::string& mapping) {
  std::map<std::string, std::vector<std::string>> names;
  for (const std::string& entry : Text::DelimitedTextSplit(mapping, ';')) {
    std::string field, list;
    if (!Text::SplitNameValue(entry, field, list) || field.empty()) continue;
    // A field named in two entries gathers the names of both: "A=X;a=Y" writes A under X and Y. A
    // field left with no names keeps an empty list, which ColumnsStateText treats like an unmapped
    // field.
    std::vector<std::string>& target = names[Text::FoldCase(field)];
    for (const std::string& name : Text::CommaTextSplit(list))
      if (!name.empty()) target.push_back(name);
  }
  return names;
}

//! The lines of an entry's text (CR LF, or LF alone, between them).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A break at the very end adds no empty line, while empty lines between others are kept:
  // "a\r\n\r\nb\r\n" gives "a", "" and "b".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

//! The position of the line of `key` (letter case ignored), -1 when none.
int FindLine(const std::vector<std::string>& lines, const std::string& key) {
  // The first match wins, so when a key stands twice, the later line is neither read nor changed.
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name, value;
    Text::SplitNameValue(lines[i], name, value);
    if (Text::SameText(name, key)) return static_cast<int>(i);
  }
  return -1;
}

//! Moves a column to `position` (the last place for a position past the end).
void MoveColumn(TGridColumns& columns, TGridColumn& column, int position) {
  const int from = columns.IndexOf(&column);
  // A column outside the collection is left alone. Past this check Count() is at least 1, which
  // keeps the bounds of the clamp in order.
  if (from < 0) return;
  const int to = std::clamp(position, 0, columns.Count() - 1);
  if (from != to) columns.Move(from, to);
}

std::string AliasOf(ILayer& layer) {
  Ref<ILayerDescription> description = layer.GetDescription();
  return description ? description->Alias() : std::string();
}

}  // namespace

// These words are part of the stored texts, and reading looks them up here: after a key is
// renamed, stored items under the old name are unknown and skipped. The order is that of TKey.
const std::vector<std::string>& ColumnStateKeys() {
  static const std::vector<std::string> keys{"Индекс",
                                             "Видимость",
                                             "Ширина",
                                             "Марка",
                                             "ТекстовоеЗначениеПоУмолчанию",
                                             "ЗначениеОтметкиПоУмолчанию",
                                             "Свернуто",
                                             "Зафиксировано",
                                             "СтильШрифтаЗаголовка",
                                             "Сортировка",
                                             "СписокВозможныхЗначений"};
  return keys;
}

std::string ColumnStateText(const TGridColumn& column, int position) {
  const std::vector<std::string>& keys = ColumnStateKeys();
  auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  // Listed in TKey order from kIndex to kSort, since the loop below pairs them with the keys by
  // index. The default text is escaped, as a bare "\" in it could pass for a separator.
  const std::string values[] = {std::to_string(position),
                                flag(column.Visible()),
                                std::to_string(column.Width()),
                                flag(column.TitleMark()),
                                Ucommonutils::EscapeText(column.DefaultText()),
                                std::to_string(column.DefaultCheckState()),
                                flag(column.TitleCollapsed()),
                                flag(column.Fixed()),
                                std::to_string(column.TitleFontStyle() & 15),
                                std::to_string(column.TitleSortDirection())};
  std::string text;
  for (int key = kIndex; key < kValueList; ++key)
    text += (key == kIndex ? "" : "\\") + keys[key] + ":" + values[key];
  // Written last, and only for a column that has the option and a non-empty list. Applying a text
  // without this item leaves the column's current list as it is.
  if (column.HasOption(gcoValueList) && !column.ValueList().empty()) {
    std::string list;
    // Each line gets its own CR LF, the last one too, which Lines undoes on reading; the breaks
    // are then escaped with the rest.
    for (const std::string& line : column.ValueList()) list += line + "\r\n";
    text += "\\" + keys[kValueList] + ":" + Ucommonutils::EscapeText(list);
  }
  return text;
}

std::string GridStateText(ICoolGrid* grid, const std::string& mapping) {
  if (!grid) return {};
  Ref<TGridColumns> columns = grid->GetColumns();
  // Stands in for a grid without columns, whose text is then the grouping item alone.
  const TGridColumns none;
  return ColumnsStateText(columns ? *columns : none, grid->GetGroupedColumns(), mapping);
}

std::string ColumnsStateText(const TGridColumns& columns, const std::vector<std::string>& grouped,
                             const std::string& mapping) {
  std::string grouping = grouped.empty() ? std::string() : Text::CommaTextJoin(grouped);
  // The grouping sits inside a comma text, so its own commas become ";" and are turned back on
  // reading: KBK and -GOD are written as "KBK;-GOD".
  for (char& c : grouping)
    if (c == ',') c = ';';
  // Present even with no grouping, so the text of an existing grid is not empty. SaveGridState
  // depends on that, because WriteStateLine takes an empty value as an order to remove the line.
  std::vector<std::string> items{std::string(kGroupingName) + "=" + kGrouping + ":" + grouping};
  const auto mapped = ParseMapping(mapping);
  for (int i = 0; i < columns.Count(); ++i) {
    const TGridColumn& column = columns.Items(i);
    if (column.FieldName().empty()) continue;
    // The position counts columns without a field too, although they get no item, so the stored
    // index is the real place in the grid.
    const std::string state = ColumnStateText(column, i);
    auto names = mapped.find(Text::FoldCase(column.FieldName()));
    if (names == mapped.end() || names->second.empty())
      items.push_back(column.FieldName() + "=" + state);
    else
      for (const std::string& name : names->second) items.push_back(name + "=" + state);
  }
  return Text::CommaTextJoin(items);
}

bool ApplyGridStateText(ICoolGrid* grid, const std::string& text) {
  if (!grid || text.empty()) return true;
  Ref<TGridColumns> columns = grid->GetColumns();
  TGridColumns none;
  std::optional<std::vector<std::string>> grouping;
  // On false nothing has been changed, so the grid is not notified either.
  if (!ApplyColumnStateText(columns ? *columns : none, text, grouping)) return false;
  // Grouping is set after the columns have taken their new state and before the grid is notified,
  // so the re-sort at the end works with both.
  if (grouping) grid->SetGroupedColumns(*grouping);
  grid->ColumnsChanged();
  grid->ResortColumns();
  return true;
}

// Runs in two passes: the first turns the text into TColumnState records and may still give up,
// the second applies them. No setter may move into the first pass, or a bad number further on
// would leave the columns half changed.
bool ApplyColumnStateText(TGridColumns& target, const std::string& text,
                          std::optional<std::vector<std::string>>& groupingOut) {
  TGridColumns* columns = &target;
  const std::vector<std::string>& keys = ColumnStateKeys();
  std::vector<std::string> grouping;
  bool groupingGiven = false;
  std::vector<TColumnState> states;
  for (const std::string& item : Text::CommaTextSplit(text)) {
    std::string name, value;
    Text::SplitNameValue(item, name, value);
    if (name == kGroupingName) {
      std::string rest;
      const size_t colon = value.find(':');
      // An item of this name without the expected key and colon is passed over and leaves the
      // grouping as it is.
      if (colon == std::string::npos || value.substr(0, colon) != kGrouping) continue;
      rest = value.substr(colon + 1);
      for (char& c : rest)
        if (c == ';') c = ',';
      for (const std::string& group : Text::CommaTextSplit(rest)) {
        std::string field = group;
        // A leading "+" or "-" is not part of the field name and is cut for the lookup only: for
        // "-GOD" the column GOD is searched and "-GOD" is kept.
        if (!field.empty() && (field[0] == '+' || field[0] == '-')) field.erase(0, 1);
        if (columns && !field.empty() && columns->FindByFieldName(field)) {
          grouping.push_back(group);
          // Set once a group names a column that is there. With none, `groupingOut` is not
          // assigned and ApplyGridStateText keeps the present grouping.
          groupingGiven = true;
        }
      }
      continue;
    }
    TGridColumn* column = columns ? columns->FindByFieldName(name) : nullptr;
    if (!column) continue;
    TColumnState state;
    state.Column = column;
    for (const std::string& part : SplitColumnState(value)) {
      // Only the first colon divides key from value, so a default text such as "10:30" comes
      // through whole.
      const size_t colon = part.find(':');
      if (colon == std::string::npos) continue;
      const int key = Ucorebase::IndexOfString(part.substr(0, colon), keys);
      if (key < 0) continue;
      const std::string v = part.substr(colon + 1);
      if (key == kDefaultText) {
        state.DefaultText = Ucommonutils::UnescapeText(v);
      } else if (key == kValueList) {
        state.ValueList = Ucommonutils::UnescapeText(v);
      } else if (key == kDefaultCheck) {
        int number = 0;
        // A default check state that does not read counts as 0 and does not reject the text,
        // unlike the other numbers.
        state.Values[key] = ParseInt(v, number) ? number : 0;
      } else {
        int number = 0;
        // An empty value counts as bad too: "Ширина:" makes the whole text fail.
        if (!ParseInt(v, number)) {
          // A stored text that does not read leaves the grid as the user sees it now.
          Ulogging::Log("ApplyGridStateText: неверное число в состоянии колонки \"" + item +
                        "\"; состояние не применено");
          return false;
        }
        state.Values[key] = number;
      }
    }
    // A column named by two items gets two records, applied in text order, so the later one wins
    // for the keys it gives.
    states.push_back(std::move(state));
  }

  if (groupingGiven) groupingOut = grouping;
  // Text order matters, since a move shifts other columns. ColumnsStateText writes ascending
  // indexes, so for the same columns each move fills the next place without disturbing those
  // before it: with C, A, B in the grid and A:0, B:1, C:2 in the text, the steps give A, C, B,
  // then A, B, C, and C is already in place.
  for (TColumnState& state : states) {
    TGridColumn& column = *state.Column;
    const auto& v = state.Values;
    if (v[kIndex]) MoveColumn(*columns, column, *v[kIndex]);
    if (v[kVisible]) column.SetVisible(*v[kVisible] > 0);
    if (v[kWidth]) column.SetWidth(*v[kWidth]);
    if (v[kMark]) column.SetTitleMark(*v[kMark] > 0);
    if (state.DefaultText) column.SetDefaultText(*state.DefaultText);
    if (v[kDefaultCheck]) column.SetDefaultCheckState(*v[kDefaultCheck]);
    if (v[kCollapsed]) column.SetTitleCollapsed(*v[kCollapsed] > 0);
    if (v[kFixed]) column.SetFixed(*v[kFixed] > 0);
    // Keeps the low four bits, as on writing: 19 becomes 3.
    if (v[kFontStyle]) column.SetTitleFontStyle(*v[kFontStyle] & 15);
    if (v[kSort]) column.SetTitleSortDirection(*v[kSort]);
    if (state.ValueList) {
      std::vector<std::string> lines = Lines(*state.ValueList);
      // Replaces the whole list; a stored empty list clears it.
      column.ValueList() = std::move(lines);
    }
  }
  return true;
}

std::string GridStateKey(ILayer& layer) {
  return "@" + layer.GetOwnerPath();
}

void WriteStateLine(IRegistryEntry& entry, const std::string& key, const std::string& value) {
  // The entry is rewritten as a whole, so the kept lines all end in CR LF afterwards. `value` must
  // hold no line break, which would split it into separate lines on the next read.
  std::vector<std::string> lines = Lines(entry.GetText());
  const int at = FindLine(lines, key);
  if (value.empty()) {
    if (at >= 0) lines.erase(lines.begin() + at);
  } else if (at >= 0) {
    // The line takes the letter case of the key passed in, not the one it had before.
    lines[static_cast<size_t>(at)] = key + "=" + value;
  } else {
    lines.push_back(key + "=" + value);
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  entry.SetText(text);
}

std::string ReadStateLine(IRegistryEntry& entry, const std::string& key) {
  const std::vector<std::string> lines = Lines(entry.GetText());
  const int at = FindLine(lines, key);
  if (at < 0) return {};
  std::string name, value;
  Text::SplitNameValue(lines[static_cast<size_t>(at)], name, value);
  return value;
}

Ref<IRegistryEntry> StateEntry(ILayer& layer, const std::string& branch, bool create) {
  Ref<IRegistry> registry = Ugridsettings::SettingsRegistry();
  std::string path, name;
  Ugridsettings::SplitSettingsPath(AliasOf(layer), path, name);
  Ref<IRegistryNode> node = Ugridsettings::UserSettingsNode(registry, branch, path);
  // With `create` the existence checks are skipped here and below, so the caller may get a node or
  // entry that does not exist yet, to write into.
  if (!node || (!create && !node->Exists())) return nullptr;
  Ref<IRegistryEntry> entry = node->GetValue(name);
  if (!entry || (!create && !entry->Exists())) return nullptr;
  return entry;
}

void SaveGridState(ICoolGrid& grid, ILayer& layer, const std::string& branch,
                   const std::string& mapping) {
  Ref<IRegistryEntry> entry = StateEntry(layer, branch, true);
  if (!entry) return;
  entry->SetKind(3);
  WriteStateLine(*entry, GridStateKey(layer), GridStateText(&grid, mapping));
}

void LoadGridState(ICoolGrid& grid, ILayer& layer, const std::string& branch) {
  Ref<IRegistryEntry> entry = StateEntry(layer, branch, false);
  if (!entry) return;
  // A missing line reads as empty, which ApplyGridStateText takes as nothing to do. Its answer is
  // dropped here: a rejected text has been logged and leaves the grid unchanged.
  ApplyGridStateText(&grid, ReadStateLine(*entry, GridStateKey(layer)));
}

// Resets order, visibility, width, freezing and sort direction; marks, font styles, default
// values, value lists and grouping keep their current state.
void ResetGridState(ICoolGrid& grid, ILayer& layer, const std::string& branch) {
  if (Ref<IRegistryEntry> entry = StateEntry(layer, branch, true))
    WriteStateLine(*entry, GridStateKey(layer), {});
  Ref<TGridColumns> columns = grid.GetColumns();
  Ref<ILayerDescription> description = layer.GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  Ref<TStaticSet> data = fields ? fields->Data() : nullptr;
  // Without an active description set, only the stored line goes and the "DocStateRef" column is
  // reset.
  if (columns && data && data->Active()) {
    const std::string index = data->IndexFieldNames();
    // Puts the index of the description set back on every way out of the block, an exception
    // included. The destructor logs a failure instead of letting it out, because an exception
    // leaving a destructor ends the program.
    struct TRestoreIndex {
      TStaticSet& Set;
      std::string Names;
      ~TRestoreIndex() {
        try {
          Set.SetIndexFieldNames(Names);
        } catch (const std::exception& error) {
          Ulogging::Log("ResetGridState: " + std::string(error.what()));
        }
      }
    } restore{*data, index};
    data->SetIndexFieldNames("FieldPosition");
    int position = 0;
    for (data->First(); !data->Eof(); data->Next()) {
      TField* hidden = data->FindField("Hidden");
      // Hidden fields take no position: with A, a hidden B and C, A gets 0 and C gets 1.
      if (hidden && !hidden->IsNull() && hidden->AsInteger() == 1) continue;
      // Counted even when the grid lacks the column, so the numbers follow the descriptions;
      // MoveColumn caps one that lies past the last place.
      const int at = position++;
      TGridColumn* column = columns->FindByFieldName(data->FieldByName("FieldName")->AsString());
      if (!column) continue;
      column->SetFixed(false);
      MoveColumn(*columns, *column, at);
      column->SetVisible(true);
      TField* width = data->FindField("Width");
      const int w = width && !width->IsNull() ? width->AsInteger() : 0;
      column->SetWidth(w == 0 ? kDefaultWidth : w);
      column->SetTitleSortDirection(0);
    }
  }
  if (columns)
    if (TGridColumn* state = columns->FindByFieldName(kDocState)) {
      // Done after the loop, so moving this column to the front pushes the ones before it one
      // place right and keeps their order.
      state->SetTitleSortDirection(0);
      state->SetFixed(false);
      MoveColumn(*columns, *state, 0);
      state->SetVisible(true);
      state->SetWidth(kDocStateWidth);
    }
  grid.ColumnsChanged();
}

}  // namespace Ucolumnstate
