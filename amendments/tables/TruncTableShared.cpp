/*
 * Gives the amendments table's controllers their common parsing and lookup. A binding parameter is
 * plain text until GetBindingParameter finds it by operation type and layer alias; ParameterItems
 * then cuts it into trimmed items and Split parts each one, which yields the key names and the
 * data column names. The bindings layer is requested and opened on each lookup, and nothing is
 * kept here between calls. CanEditRowKeys and RecordHint read the caller's current row and do not
 * move it, so the caller must position the data first.
 */
#include "amendments/tables/TruncTableShared.h"

#include "amendments/tables/TruncTable.h"
#include "amendments/tables/TruncTableOperations.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"

namespace Utrunctable {

namespace {
std::string TextOf(TStaticSet& data, const char* name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? field->AsString() : std::string();
}

//! The "name" and "value" of a name=value item.
std::pair<std::string, std::string> Split(const std::string& item) {
  // Only the first equals sign separates, so a value may contain more of them: "A=B=C" gives "A"
  // and "B=C".
  const size_t eq = item.find('=');
  if (eq == std::string::npos) return {item, std::string()};
  return {item.substr(0, eq), item.substr(eq + 1)};
}

//! The items of a binding parameter's comma list, trimmed, empty ones left out.
std::vector<std::string> ParameterItems(const std::string& alias, int type, const char* name) {
  // A binding without the parameter gives an empty list, while a missing binding raises from
  // GetBindingParameter.
  std::vector<std::string> items;
  for (const std::string& item : Text::CommaTextSplit(GetBindingParameter(alias, type, name)))
    if (!Text::Trim(item).empty()) items.push_back(Text::Trim(item));
  return items;
}
}  // namespace

std::vector<std::pair<std::string, std::string>> NameValueItems(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> items;
  for (const std::string& item : Text::CommaTextSplit(text)) {
    const std::string trimmed = Text::Trim(item);
    if (trimmed.empty()) continue;
    // Both halves are trimmed again because the outer trim leaves the spaces around the equals
    // sign: " A = B " gives "A" and "B".
    const auto [name, value] = Split(trimmed);
    items.emplace_back(Text::Trim(name), Text::Trim(value));
  }
  return items;
}

bool CanEditRowKeys(const Ref<ILayer>& table) {
  TStaticSet& data = *table->GetData();
  // FindField lets a table without this column, or a row where it is null, fall through to the
  // check of the insert state.
  TField* group = data.FindField("UpdateGroupIndex");
  if (group && !group->IsNull() && group->AsInteger() == -1) return true;
  return data.State() == dsInsert;
}

// For the item "A=B", kind 0 adds "A" and the separator, kind 1 adds "A=Sum(A);" and kind 2 adds
// "A=Sum(B);".
std::string BuildGroupTemplate(const std::vector<std::string>& items, int kind, char separator) {
  if (kind < 0 || kind > 2) return {};
  std::string text;
  for (const std::string& item : items) {
    const auto [name, value] = Split(item);
    if (kind == 0)
      text += name + separator;
    else
      text += name + "=Sum(" + (kind == 1 ? name : value) + ");";
  }
  // Each item ends with one separator character, so removing the last character leaves separators
  // only between items.
  if (!text.empty()) text.pop_back();
  return text;
}

std::string GetBindingParameter(const std::string& alias, int type, const std::string& name) {
  Ref<ILayer> bindings = GetLayersManager()->CreateLayer(Variant(std::string(kBindingsAlias)));
  bindings->Open(nullptr, false);
  TStaticSet& rows = *bindings->GetData();
  // The binding is found by its fields' values: the alias is compared, never put into a filter.
  bool found = false;
  for (rows.First(); !rows.Eof() && !found; rows.Next())
    found =
        rows.FieldByName("ТипОперации")->AsInteger() == type && TextOf(rows, "АлиасСлоя") == alias;
  if (!found)
    throw EBaseException("Не найдена привязка операции к слою:\r\nКод операции = " +
                         std::to_string(type) + "\r\nАлиас слоя = \"" + alias + "\"");
  rows.Prior();
  TStaticSet& params = *bindings->GetDetail("Параметры")->GetData();
  std::string value;
  for (params.First(); !params.Eof(); params.Next())
    if (TextOf(params, "ИмяПараметра") == name) value = TextOf(params, "ЗначениеПараметра");
  return value;
}

std::vector<std::string> GetBindingKeyNames(const std::string& alias, int type) {
  std::vector<std::string> names;
  for (const std::string& item : ParameterItems(alias, type, "Маппинг.Ключи"))
    names.push_back(Text::Trim(Split(item).first));
  return names;
}

std::vector<std::string> GetBindingDataColumns(const std::string& alias, int type,
                                               ITruncTableOperInfo& info) {
  std::vector<std::string> columns;
  for (const std::string& item : ParameterItems(alias, type, "Маппинг.Параметры")) {
    // GetDataFieldName builds the name from the info's current sum field, so the field has to be
    // set before each call: "Сумма" for operation 41 gives "Сумма_opd_41".
    info.SetSumField(Text::Trim(Split(item).first));
    columns.push_back(info.GetDataFieldName());
  }
  return columns;
}

std::string RecordHint(TStaticSet& data) {
  std::string hint;
  auto line = [&](const std::string& text) { hint += text + "\r\n"; };
  auto shown = [&](const char* name) { return data.FieldByName(name)->Text(); };
  // The authorship fields are required (a set without them fails the lookup); the notes not.
  auto required = [&](const char* name) {
    TField* field = data.FieldByName(name);
    return field->IsNull() ? std::string() : field->AsString();
  };
  // The result is dropped on purpose: the lookup makes a set without the date fields fail even
  // when both user names are empty and no date is shown.
  for (const char* name : {"CreateDate", "UpdateDate"}) data.FieldByName(name);
  if (!required("CreaterUser").empty()) {
    line("Автор: " + shown("CreaterUser"));
    line("Дата создания: " + shown("CreateDate"));
  }
  if (!required("UpdaterUser").empty()) {
    line("Автор последних изменений: " + shown("UpdaterUser"));
    line("Дата последнего изменения: " + shown("UpdateDate"));
  }
  for (const char* note : {"Примечание", "Комментарий"})
    if (data.FindField(note) && !TextOf(data, note).empty())
      line(std::string(note) + ": " + shown(note));
  // Every line was added with a two-character line break, and the last one is cut off here.
  if (!hint.empty()) hint.resize(hint.size() - 2);
  return hint;
}

}  // namespace Utrunctable
