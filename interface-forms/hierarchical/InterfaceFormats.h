// The XML formats of configured interfaces: the data-set XML (the fields of a view's data set,
// and with rows the stored tables: the interface structure and the limit settings) and the grid
// XML (the grid's parameters and its columns), each with one reader and one writer; and the
// attribute rules every reader of an interface description follows. docs/interface-descriptions.md
// describes both formats with a sample.
#pragma once

#include <string>
#include <vector>

#include "platform/controls/GridColumns.h"
#include "platform/core/Exceptions.h"
#include "platform/dataset/StaticSet.h"
#include "platform/xml/XmlDocument.h"

//! A data-set or grid XML that does not follow its format (an unknown field type, a row value
//! that does not fit its field).
class EInterfaceFormatError : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(EInterfaceFormatError)
};

namespace Interfaceformats {

// ---- Attribute rules ---------------------------------------------------------------------------

//! The attribute's text; `def` when it is absent or the element is null.
std::string AttrText(const TXmlElement& element, const std::string& name,
                     const std::string& def = {});
//! The attribute as a decimal integer (an optional sign and digits, nothing else); `def` when it is
//! absent or not such a number.
int AttrInt(const TXmlElement& element, const std::string& name, int def);
//! The attribute as a boolean: true only for "True" in any letter case; `def` when it is absent.
bool AttrBool(const TXmlElement& element, const std::string& name, bool def);
//! The text of the first child element of that name (letter case ignored); "" when there is none.
std::string ChildText(const TXmlElement& element, const std::string& name);
//! The items of a list given as comma text or as lines, trimmed, without empty items.
std::vector<std::string> SplitList(const std::string& text);
//! Whether a text is a decimal integer; its value in `value`.
bool ParseDecimal(const std::string& text, int& value);

// ---- The data-set XML --------------------------------------------------------------------------

//! The type name of a field data type in the data-set XML ("String", "Integer", ...); "" for a
//! type the format does not hold.
std::string FieldTypeName(TFieldType type);
//! The data type of a type name (letter case ignored); ftUnknown for an unknown name.
TFieldType FieldTypeOfName(const std::string& name);

//! Adds the fields of `element` ("Fields"/"Field") to the data set (closed first when it is open;
//! a field of a name the set has already is replaced) and, when the element has "Rows", opens the
//! set and appends the rows. Raises EInterfaceFormatError naming the element's line for an unknown
//! type, a field without a name or a value its field cannot take.
void ReadDataSetXml(const TXmlElement& element, TStaticSet& dataSet);
//! Writes the data set's data fields into `element` ("Fields", and with `rows` "Rows" with every
//! record of the set in its order); calculated fields are left out.
void WriteDataSetXml(TStaticSet& dataSet, TXmlElement& element, bool rows);
//! The data set as the text of a document whose root is "DataSet" (the stream of a registry value).
std::string DataSetToXmlText(TStaticSet& dataSet, bool rows);
//! Reads a data-set text (root of any name) into the data set; a parse error raises EXmlParseError
//! with its line.
void DataSetFromXmlText(const std::string& text, TStaticSet& dataSet);

// ---- The grid XML ------------------------------------------------------------------------------

//! The grid parameters the grid XML carries.
struct TGridXmlParams {
  bool HasOptions = false;  //!< whether "Options" was given
  int Options = 0;          //!< the grid's option bits
  std::string KeyFields;    //!< the grid's key-fields text
  bool PlaneView = false;   //!< whether the grid shows its data plain (no groups)
};

//! Reads the grid XML: the parameters into `params` and the columns ("Column") appended to
//! `columns`, each column's component name `namePrefix` + its field name.
void ReadGridXml(const TXmlElement& element, TGridColumns& columns, const std::string& namePrefix,
                 TGridXmlParams& params);
//! Writes the parameters and the columns into `element`.
void WriteGridXml(const TGridColumns& columns, const TGridXmlParams& params, TXmlElement& element);

}  // namespace Interfaceformats
