// The exchange document's rules: how a record is written as an "Объект" element (one attribute
// per field in writing order, the names of null fields in "Internal_NullFields" last, blobs and
// dependent records as child elements), how a field is read back from one, and the natural-key
// text of an "Объект" element, which equals what the save stores in "NaturalKey" for the same
// values. The synchronization manager decides which fields are written and read; these are the
// rules it applies to each.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "layer-model/EnumStore.h"
#include "layer-model/LayerDescription.h"
#include "platform/dataset/Field.h"
#include "platform/xml/XmlDocument.h"

namespace Uexchangedocument {

//! The version the writer puts into "ВерсияСинхронизатора".
inline constexpr int kWriterVersion = 100;
//! The element of one record.
inline constexpr const char* kObjectElement = "Объект";
//! The element of another layer's records inside a document (read only).
inline constexpr const char* kCollectionElement = "Коллекция";
//! The attribute listing the null fields.
inline constexpr const char* kNullFieldsAttribute = "Internal_NullFields";

//! A new exchange document whose root `rootName` carries "Класс" (first) and
//! "ВерсияСинхронизатора" (second).
Ref<TXmlDocument> CreateExchangeDocument(const std::string& rootName,
                                         const std::string& layerAlias);

//! Whether a field is written and read as a blob (a child element of encoded bytes).
bool IsBlobField(const TField& field);

//! Writes one record into an "Объект" element, field by field in the order of the calls; Finish
//! puts "Internal_NullFields" last.
class TObjectWriter {
 public:
  explicit TObjectWriter(TXmlElement object);
  //! A field by its kind: a blob as a child element, an enumeration (`enumID` > 0) by its item's
  //! name, anything else by its text form; null (or an empty text form) goes to the null list.
  void WriteField(const std::string& name, const TField& field, TEnumStore* enums = nullptr,
                  int32_t enumID = 0);
  //! A reference answered by the target's natural-key text (empty: a null field).
  void WriteReference(const std::string& name, const std::string& naturalKey);
  //! A null field.
  void WriteNull(const std::string& name);
  //! The child element of a field whose value is a set of dependent records of `layerAlias`.
  TXmlElement WriteRecords(const std::string& name, const std::string& layerAlias);
  //! Writes the null list (when there is one) as the last attribute.
  void Finish();
  //! The element.
  const TXmlElement& Object() const { return object_; }

 private:
  TXmlElement object_;
  std::string nullFields_;
};

//! The "Объект" elements of a dependent-records element, kept in ascending order of their
//! natural-key texts compared as bytes (equal keys keep the order they came in).
class TRecordsWriter {
 public:
  explicit TRecordsWriter(TXmlElement records) : records_(std::move(records)) {}
  //! A new "Объект" element put where its key belongs.
  TXmlElement Insert(const std::string& naturalKey);
  //! A new "Объект" element not placed yet: its key is known once it is written.
  TXmlElement NewObject();
  //! Places an element made by NewObject where its key belongs.
  void Place(const TXmlElement& object, const std::string& naturalKey);

 private:
  TXmlElement records_;
  std::vector<std::pair<std::string, TXmlElement>> objects_;
};

//! Text with every character below 32 other than tab, line feed and carriage return made a blank.
std::string BlankControlCharacters(std::string text);

//! The root's attributes as the reader takes them.
struct TDocumentAttributes {
  std::string Class;  //!< "Класс": the layer of the document's records
  int Version = 0;    //!< "ВерсияСинхронизатора" (absent or empty: 0)
  bool NoNaturalKeyControl = false;  //!< "ОтключитьКонтрольНатуральногоКлюча"
  bool MatchByNaturalKey = false;  //!< "MatchByNaturalKey"
  bool MoveData = false;           //!< "ПереместитьДанные"
  bool HasLayerVersion = false;    //!< whether "LayerVersion" is there
  std::string LayerVersion;        //!< "LayerVersion"
  bool HasBudgetRef = false;       //!< whether "BudgetRef" is there
  std::string BudgetRef;           //!< "BudgetRef"
};
//! Reads the root attributes (a flag is set when its text is not empty and not "0").
TDocumentAttributes ReadDocumentAttributes(const TXmlElement& root);

//! Reads one field of an "Объект" element into the current record: from version 100 on an
//! absent field not in the null list is left alone, before it every absent field is cleared; a
//! blob from its first child element of the field's name (the null list never clears a blob); an
//! enumeration (`enumID` > 0) by item name; anything else through its text form, only when it
//! differs. Answers whether the field changed.
bool ReadField(const TXmlElement& object, TField& field, int version, TEnumStore* enums = nullptr,
               int32_t enumID = 0);

//! What computing an element's natural key needs beside the element and its layer.
struct TNaturalKeyContext {
  //! The document asked for keys to be taken from the element's "NaturalKey".
  bool MatchByNaturalKey = false;
  //! The header layer's description of a layer (nil: it has none).
  std::function<Ref<ILayerDescription>(const Ref<ILayerDescription>&)> HeaderOf;
};
//! The natural-key text of an "Объект" element for a layer. Raises "Формат описания докуента не
//! поддерживается." (method "Вычисление натурального ключа") for any other element.
std::string CalcElementNaturalKey(const TXmlElement& element, const Ref<ILayerDescription>& layer,
                                  const TNaturalKeyContext& context);

}  // namespace Uexchangedocument
