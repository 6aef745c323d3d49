/*
 * Turns data sets and grid columns into XML elements and back, so that interface structures and
 * view descriptions can be stored as text. A reader and its writer form a pair: the writer leaves
 * out an attribute whose value equals the default the reader puts in its place, so the two sets of
 * defaults must change together. Field types go through one name table and record values through
 * one pair of text conversions. Attribute helpers fall back to a default on bad input, while a bad
 * field or row value stops the reading with the line of the element.
 */
#include "interface-forms/hierarchical/InterfaceFormats.h"

#include <charconv>
#include <cstdio>

#include "platform/core/Text.h"
#include "platform/dataset/FormatFields.h"

namespace Interfaceformats {

namespace {

// Searched in both directions, by name when reading and by type when writing, so a name and a type
// may each appear once. A type without an entry has two effects: the writer drops the field, and
// the reader raises on its name.
const struct {
  const char* Name;
  TFieldType Type;
} kTypes[] = {
    {"String", ftString},     {"Integer", ftInteger},   {"SmallInt", ftSmallint},
    {"Word", ftWord},         {"LargeInt", ftLargeint}, {"Boolean", ftBoolean},
    {"Float", ftFloat},       {"Currency", ftCurrency}, {"Date", ftDate},
    {"DateTime", ftDateTime}, {"Memo", ftMemo},
};

// Since it never returns, callers go on after the call as if the checked condition held, with no
// return of their own.
[[noreturn]] void Fail(const TXmlNode& node, const std::string& message) {
  throw EInterfaceFormatError("Interfaceformats",
                              message + " (строка " + std::to_string(node.Line()) + ")");
}

std::string BoolText(bool value) {
  return value ? "True" : "False";
}

// to_chars gives the shortest text that reads back as the same double, with a point whatever the
// locale: 0.1 becomes "0.1", not a run of seventeen digits.
std::string DoubleText(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : Text::FloatToStrPoint(value);
}

// The whole text has to be a number: "1.5" passes, while "1,5" stops at the comma and is refused.
bool ParseDouble(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

std::string DateText(TDateTime value, bool withTime) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  char buffer[32];
  // A time of midnight is left out even for a date-and-time field, so 5 March 2024 00:00:00 is
  // written as "2024-03-05" and 08:30 that day as "2024-03-05 08:30:00".
  if (withTime && (hour || minute || second))
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                  minute, second);
  else
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
  return buffer;
}

//! The text of the current record's value of a field (the field is not null).
std::string ValueText(TField& field) {
  switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
      return std::to_string(field.AsLargeInt());
    case ftBoolean:
      return BoolText(field.AsBoolean());
    case ftFloat:
    case ftCurrency:
      return DoubleText(field.AsFloat());
    case ftDate:
      return DateText(field.AsDateTime(), false);
    case ftDateTime:
      return DateText(field.AsDateTime(), true);
    // Strings and memos end here, and so would a type added to the name table without a case of
    // its own.
    default:
      return field.AsString();
  }
}

//! Puts a value text into the current record's field; false when the text does not fit.
bool SetValueText(TField& field, const std::string& text) {
  switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint: {
      int64_t value = 0;
      const char* end = text.data() + text.size();
      auto [ptr, ec] = std::from_chars(text.data(), end, value);
      // Trailing characters, an empty text and a number beyond 64 bits are all refused. from_chars
      // takes no leading plus, so "+5" is refused in a row although ParseDecimal accepts it in an
      // attribute.
      if (ec != std::errc() || ptr != end || text.empty()) return false;
      field.SetAsLargeInt(value);
      return true;
    }
    case ftBoolean:
      // Stricter than AttrBool: a word other than the two is an error here and not false, because
      // it is stored data and not an option.
      if (!Text::SameText(text, "True") && !Text::SameText(text, "False")) return false;
      field.SetAsBoolean(Text::SameText(text, "True"));
      return true;
    case ftFloat:
    case ftCurrency: {
      double value = 0;
      if (!ParseDouble(text, value)) return false;
      field.SetAsFloat(value);
      return true;
    }
    case ftDate:
    case ftDateTime: {
      TDateTime value;
      if (!TryStrToDateTime(text, value)) return false;
      field.SetAsDateTime(value);
      return true;
    }
    default:
      field.SetAsString(text);
      return true;
  }
}

}  // namespace

// ---- Attribute rules ---------------------------------------------------------------------------

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  // Ends the current item at a separator. Blank items vanish here, so "A, B,,C" gives A, B and C,
  // and a CR LF pair does not add an empty item between two lines.
  auto flush = [&] {
    std::string trimmed = Text::Trim(item);
    if (!trimmed.empty()) items.push_back(std::move(trimmed));
    item.clear();
  };
  for (char c : text) {
    if (c == ',' || c == '\n' || c == '\r')
      flush();
    else
      item += c;
  }
  // The last item has no separator after it and would be lost without this call.
  flush();
  return items;
}

bool ParseDecimal(const std::string& text, int& value) {
  if (text.empty()) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars knows a minus but no plus, so the plus is skipped by hand. The digit check after it
  // keeps "+-5" from being read as -5.
  if (*begin == '+') {
    ++begin;
    if (begin == end || *begin < '0' || *begin > '9') return false;
  }
  int parsed = 0;
  auto [ptr, ec] = std::from_chars(begin, end, parsed);
  // Text left over, as in "12px", or a number too big for int fails, and `value` is assigned only
  // after this test, so the caller's variable stays as it was.
  if (ec != std::errc() || ptr != end) return false;
  value = parsed;
  return true;
}

std::string AttrText(const TXmlElement& element, const std::string& name, const std::string& def) {
  if (!element || !element.HasAttribute(name)) return def;
  return element.GetAttribute(name);
}

int AttrInt(const TXmlElement& element, const std::string& name, int def) {
  if (!element || !element.HasAttribute(name)) return def;
  int value = def;
  return ParseDecimal(element.GetAttribute(name), value) ? value : def;
}

bool AttrBool(const TXmlElement& element, const std::string& name, bool def) {
  if (!element || !element.HasAttribute(name)) return def;
  // The default counts only for an absent attribute. One that is present with another word, such
  // as Visible="yes", gives false even where the default is true.
  return Text::SameText(element.GetAttribute(name), "True");
}

std::string ChildText(const TXmlElement& element, const std::string& name) {
  if (!element) return {};
  TXmlElement child = element.FirstChildElement(name);
  return child ? child.Text() : std::string();
}

// ---- The data-set XML --------------------------------------------------------------------------

std::string FieldTypeName(TFieldType type) {
  for (const auto& entry : kTypes)
    if (entry.Type == type) return entry.Name;
  return {};
}

TFieldType FieldTypeOfName(const std::string& name) {
  for (const auto& entry : kTypes)
    if (Text::SameText(entry.Name, name)) return entry.Type;
  return ftUnknown;
}

// Works in two passes, fields first and then rows, because the set has to be closed while its
// fields are built and open while records are added. An error leaves what was read before it in
// the data set: earlier fields stay, and so do rows already posted.
void ReadDataSetXml(const TXmlElement& element, TStaticSet& dataSet) {
  if (dataSet.Active()) dataSet.Close();
  if (TXmlElement fields = element.FirstChildElement("Fields")) {
    for (const TXmlElement& item : fields.ChildElements()) {
      if (!Text::SameText(item.NodeName(), "Field")) continue;
      const std::string name = AttrText(item, "Name");
      if (name.empty()) Fail(item, "Поле без имени в описании набора данных");
      const std::string typeName = AttrText(item, "Type");
      const TFieldType type = FieldTypeOfName(typeName);
      if (type == ftUnknown)
        Fail(item, "Неизвестный тип поля \"" + typeName + "\" поля \"" + name + "\"");
      // A string without a usable Size gets 20 characters; for the other types the size is 0
      // unless given.
      const int size = AttrInt(item, "Size", type == ftString ? 20 : 0);
      const std::string clsName = AttrText(item, "ClsName");
      // The old field goes first, so a name repeated in the XML or already in the set ends with
      // the last description.
      if (dataSet.FindField(name)) dataSet.DetachField(name);
      TField* field = nullptr;
      // ClsName takes effect on integer fields only; on another type it is ignored and a plain
      // field is created.
      if (!clsName.empty() && type == ftInteger) {
        Ref<Formatfields::TNamedClsField> cls(new Formatfields::TNamedClsField(name));
        cls->SetClsName(clsName);
        field = dataSet.AddField(cls);
      } else {
        field = dataSet.CreateField(name, type, size);
      }
      field->SetDisplayLabel(AttrText(item, "Label", name));
      field->SetRequired(AttrBool(item, "Required", false));
      field->SetVisible(AttrBool(item, "Visible", true));
      field->SetEditMask(AttrText(item, "EditMask"));
    }
  }
  TXmlElement rows = element.FirstChildElement("Rows");
  // Without "Rows" the set stays closed with its fields defined, which lets a caller add more
  // fields before opening it.
  if (!rows) return;
  dataSet.OpenEmpty();
  for (const TXmlElement& row : rows.ChildElements()) {
    if (!Text::SameText(row.NodeName(), "Row")) continue;
    dataSet.Append();
    for (const auto& [name, value] : row.Attributes()) {
      TField* field = dataSet.FindField(name);
      // An attribute that matches no field is skipped, and a field without an attribute keeps the
      // value a new record has.
      if (!field) continue;
      if (!SetValueText(*field, value)) {
        // The half-filled record is dropped before raising, so the set is not left in the middle
        // of an insert.
        dataSet.Cancel();
        Fail(row, "Значение \"" + value + "\" не подходит полю \"" + name + "\"");
      }
    }
    dataSet.Post();
  }
  dataSet.First();
}

void WriteDataSetXml(TStaticSet& dataSet, TXmlElement& element, bool rows) {
  TXmlDocument& document = element.OwnerDocument();
  TXmlElement fields = document.CreateElement("Fields");
  // Remembers the fields that were described, so that rows carry values for exactly these and the
  // reader finds a field for each attribute.
  std::vector<TField*> written;
  for (int i = 0; i < dataSet.FieldCount(); ++i) {
    TField* field = dataSet.Fields(i);
    if (field->FieldKind() != fkData) continue;
    const std::string typeName = FieldTypeName(field->DataType());
    if (typeName.empty()) continue;
    written.push_back(field);
    TXmlElement item = document.CreateElement("Field");
    item.SetAttribute("Name", field->FieldName());
    item.SetAttribute("Type", typeName);
    if (field->DataType() == ftString) item.SetAttribute("Size", std::to_string(field->Size()));
    if (field->DisplayLabel() != field->FieldName())
      item.SetAttribute("Label", field->DisplayLabel());
    if (field->Required()) item.SetAttribute("Required", "True");
    if (!field->Visible()) item.SetAttribute("Visible", "False");
    if (!field->EditMask().empty()) item.SetAttribute("EditMask", field->EditMask());
    if (auto* cls = dynamic_cast<Formatfields::TNamedClsField*>(field);
        cls && !cls->ClsName().empty())
      item.SetAttribute("ClsName", cls->ClsName());
    fields.AppendChild(item);
  }
  element.AppendChild(fields);
  if (!rows || !dataSet.Active()) return;
  TXmlElement list = document.CreateElement("Rows");
  // Walking the records moves the set's cursor. The position is kept and restored, with controls
  // disabled in between so that they do not follow the walk.
  TRecordHandle bookmark = dataSet.GetBookmark();
  dataSet.DisableControls();
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    TXmlElement row = document.CreateElement("Row");
    for (TField* field : written)
      if (!field->IsNull()) row.SetAttribute(field->FieldName(), ValueText(*field));
    list.AppendChild(row);
  }
  if (dataSet.BookmarkValid(bookmark)) dataSet.GotoBookmark(bookmark);
  dataSet.EnableControls();
  element.AppendChild(list);
}

std::string DataSetToXmlText(TStaticSet& dataSet, bool rows) {
  Ref<TXmlDocument> document = TXmlDocument::Create();
  TXmlElement root = document->CreateElement("DataSet");
  document->SetDocumentElement(root);
  root = document->DocumentElement();
  WriteDataSetXml(dataSet, root, rows);
  InsertLineBreaks(root);
  return document->Xml();
}

void DataSetFromXmlText(const std::string& text, TStaticSet& dataSet) {
  Ref<TXmlDocument> document = TXmlDocument::Create();
  document->LoadXml(text);
  ReadDataSetXml(document->DocumentElement(), dataSet);
}

// ---- The grid XML ------------------------------------------------------------------------------

void ReadGridXml(const TXmlElement& element, TGridColumns& columns, const std::string& namePrefix,
                 TGridXmlParams& params) {
  // HasOptions separates a missing attribute from a stored 0, since Options is 0 in both cases;
  // the writer relies on it to write "Options" back only when it was given.
  params.HasOptions = element.HasAttribute("Options");
  params.Options = AttrInt(element, "Options", 0);
  params.KeyFields = AttrText(element, "KeyFields");
  params.PlaneView = AttrBool(element, "PlaneView", false);
  for (const TXmlElement& item : element.ChildElements()) {
    if (!Text::SameText(item.NodeName(), "Column")) continue;
    // Columns are added after those already in the collection, which is not cleared, so reading
    // twice into one collection doubles them.
    TGridColumn& column = columns.Add();
    const std::string field = AttrText(item, "FieldName");
    column.SetFieldName(field);
    // The name passes through UniqueName because two columns may show the same field and would
    // otherwise get the same component name.
    column.SetName(columns.UniqueName(namePrefix + field));
    column.SetTitleCaption(AttrText(item, "Title", field));
    column.SetWidth(AttrInt(item, "Width", 0));
    column.SetReadOnly(AttrBool(item, "ReadOnly", false));
    column.SetVisible(AttrBool(item, "Visible", true));
    column.SetEditStyle(static_cast<uint32_t>(AttrInt(item, "EditStyle", 0)));
    // Set only when given, so that a new column keeps its own default options instead of 0.
    if (item.HasAttribute("Options"))
      column.SetOptions(static_cast<uint32_t>(AttrInt(item, "Options", 0)));
    column.SetAlignment(AttrInt(item, "Alignment", gaLeftJustify));
    for (const TXmlElement& pick : item.ChildElements()) {
      if (!Text::SameText(pick.NodeName(), "PickItem")) continue;
      TGridPickItem entry;
      entry.Text = AttrText(pick, "Text");
      // A pick item without "Value" keeps a clear variant, which the writer tests to leave the
      // attribute out again.
      if (pick.HasAttribute("Value")) entry.Value = Variant(AttrText(pick, "Value"));
      column.PickList().push_back(std::move(entry));
    }
  }
}

void WriteGridXml(const TGridColumns& columns, const TGridXmlParams& params, TXmlElement& element) {
  if (params.HasOptions) element.SetAttribute("Options", std::to_string(params.Options));
  if (!params.KeyFields.empty()) element.SetAttribute("KeyFields", params.KeyFields);
  if (params.PlaneView) element.SetAttribute("PlaneView", "True");
  TXmlDocument& document = element.OwnerDocument();
  // A fresh column supplies the default options to compare with, so the writer follows the column
  // class if its default changes.
  const TGridColumn defaults;
  for (int i = 0; i < columns.Count(); ++i) {
    const TGridColumn& column = columns.Items(i);
    TXmlElement item = document.CreateElement("Column");
    item.SetAttribute("FieldName", column.FieldName());
    if (column.TitleCaption() != column.FieldName())
      item.SetAttribute("Title", column.TitleCaption());
    if (column.Width() != 0) item.SetAttribute("Width", std::to_string(column.Width()));
    if (column.ReadOnly()) item.SetAttribute("ReadOnly", "True");
    if (!column.Visible()) item.SetAttribute("Visible", "False");
    if (column.EditStyle() != 0) item.SetAttribute("EditStyle", std::to_string(column.EditStyle()));
    if (column.Options() != defaults.Options())
      item.SetAttribute("Options", std::to_string(column.Options()));
    if (column.Alignment() != gaLeftJustify)
      item.SetAttribute("Alignment", std::to_string(column.Alignment()));
    for (const TGridPickItem& entry : column.PickList()) {
      TXmlElement pick = document.CreateElement("PickItem");
      pick.SetAttribute("Text", entry.Text);
      if (!entry.Value.IsClear()) pick.SetAttribute("Value", entry.Value.AsString());
      item.AppendChild(pick);
    }
    element.AppendChild(item);
  }
}

}  // namespace Interfaceformats
