// What the editing controllers of a bill's text share about the elements of its structure (the
// rows of "Закон.ТекстыДокументов.Структура"): the cursor that names the element being worked
// on, the order keys the rows are sorted by ("ПорядокЭлемента"), an element's caption in the
// structure tree, the positioning of the structure data set on a row by its record handle, and
// the number field of an element made from its style.
//
// Order keys are texts over the letters "a" to "z" (positions 1 to 26); a child's key begins
// with its parent's; sorting the rows by key gives the document order; keys compare without
// regard to letter case.
#pragma once

#include <cstdint>
#include <string>

#include "law-text/TextDocumentsItf.h"
#include "platform/dataset/Relation.h"
#include "platform/events/EventedObject.h"

class TStaticSet;
class ILayer;

//! The element being worked on: the record handle of its structure row (the value that tree
//! nodes and area identifiers carry), -1 for none.
class ITextItemCursor : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A0356CC4-EE6A-41AD-B5D3-5426A21ECABA}");
  virtual int64_t GetCurrentItemID() = 0;
  //! An unchanged id does nothing; else the id is kept and "ИзменениеТекущегоЭлемента" fires
  //! with "Курсор", "СтароеЗначение" and "НовоеЗначение".
  virtual void SetCurrentItemID(int64_t id) = 0;
  virtual bool IsEmpty() = 0;
};

namespace Uscriveleditor {
//! The structure row's stored body (FF FE and the UTF-16 WordML body).
inline constexpr const char* kBodyField = "ДанныеЭлемента";
inline constexpr const char* kCursorChanged = "ИзменениеТекущегоЭлемента";
inline constexpr const char* kCursorParam = "Курсор";
inline constexpr const char* kOldValueParam = "СтароеЗначение";
inline constexpr const char* kNewValueParam = "НовоеЗначение";
//! The script name of the current element's id.
inline constexpr const char* kCurrentItemProperty = "ИДТекущегоЭлемента";

//! The key of a new element under the parent key `parent`, after the key `before` and before
//! the key `after` ("" for none). Raises "uScrivelEditor.CalcOrderForNewItem: ParentOrder >
//! BeforeOrder" (… "> AfterOrder", "BeforeOrder > AfterOrder") for keys out of order, and
//! "uScrivelEditor.CalcOrderForNewItem: internal error" when no key fits between them (or a key
//! holds a character outside the alphabet). The first child of "ae" gets "aef" ("aee" before
//! "aef"); the element after "aef" gets "aeg", between "aef" and "aeg" "aeff".
std::string CalcOrderForNewItem(const std::string& parent, const std::string& before,
                                const std::string& after);
//! The key after `key` at its last letter, below `after` ("" for none); with `same`, a key
//! that would not stay below `after` is lowered at the same length, else one letter longer.
std::string NextKey(const std::string& key, const std::string& after, bool same);
//! `key`, or the nearest key below `after` made by lowering its last letter or lengthening it.
std::string LowerKey(const std::string& key, const std::string& after);
//! Case-blind order of keys.
bool KeyLess(const std::string& a, const std::string& b);

//! "Статья 5.1: Заголовок", "Статья 5.1", "Статья 5: Заголовок" or "Статья 5": the sub-number
//! is shown when not 0, the caption when not empty.
std::string FormatItemCaption(const std::string& typeName, int64_t number, int64_t subNumber,
                              const std::string& caption);

//! Makes the row of the handle current; raises "uScrivelEditor.CheckDataPos: запись не найдена
//! по адресу: " + the handle in decimal when the row is gone or hidden.
void CheckDataPos(TStaticSet& data, TRecordHandle handle);

//! Whether two streams hold the same bytes (both are read from their start and left at 0).
bool SameStreams(const Ref<IStream>& a, const Ref<IStream>& b);

//! The number field of the current structure row: identifier "НомерЭлемента", style and
//! separator from the settings "СтильНомера" (default "Арабская") and "РазделительНомера"
//! (default ".") of its style ("ИмяСтиля" in the sheet "ИДСтилевойТаблицы"), number
//! "НомерЭлемента" and sub-number "НомерПодпункта". Raises "Не могу получить стиль : " + the
//! style's name when the sheet has no such style.
Ref<INumDocField> CreateNumFieldForItem(TStaticSet& data);

//! The layer of "Слой" (nil when absent or no layer).
Ref<ILayer> LayerParam(const Ref<IParamValues>& params);
//! The structure layer's open in-memory data; raises EStaticSetExpected (`method`, `object`)
//! for a layer without one.
TStaticSet& LayerData(const Ref<ILayer>& layer, const std::string& method,
                      const std::string& object = "Layer.Data");
//! The document of a parameter (nil when absent, null or no document).
Ref<IDocument> DocumentParam(const Ref<IParamValues>& params, const std::string& name);
//! The bytes of a field of the current row ("" for null).
std::string FieldBytes(TStaticSet& data, const std::string& field);
//! The stored form of an area (FF FE and the UTF-16 body).
std::string AreaBytes(const Ref<IRange>& area);
//! A stream over bytes, at position 0.
Ref<IStream> BytesStream(const std::string& bytes);

//! The program's change of a document: BeginUpdate now, EndUpdate on every path.
class TDocumentUpdate {
 public:
  explicit TDocumentUpdate(Ref<IDocument> document) : document_(std::move(document)) {
    document_->BeginUpdate();
  }
  ~TDocumentUpdate() { document_->EndUpdate(); }
  TDocumentUpdate(const TDocumentUpdate&) = delete;
  TDocumentUpdate& operator=(const TDocumentUpdate&) = delete;

 private:
  Ref<IDocument> document_;
};
}  // namespace Uscriveleditor

//! The cursor of the element being worked on.
class TTextItemCursor : public TEventedObject, public virtual ITextItemCursor {
 public:
  QUILLON_CLASS(TTextItemCursor, TEventedObject)
  explicit TTextItemCursor(int64_t id = -1) : id_(id) {}
  int64_t GetCurrentItemID() override { return id_; }
  void SetCurrentItemID(int64_t id) override;
  bool IsEmpty() override { return id_ == -1; }
  //! "ИДТекущегоЭлемента" is "CurrentItemID".
  std::string MapPropName(const std::string& name) override;
  const TPropertyTable* GetPropertyTable() const override;
  //! The inherited connection points, then "ИзменениеТекущегоЭлемента" (its delegate the
  //! standard one, option 1).
  Ref<IList> EnumConnectionPoints() override;

 private:
  int64_t id_;
};
