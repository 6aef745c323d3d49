// The editable areas of a bill's text over the WordML document engine: each area is a range of
// the document that follows the previous one, named by the record handle of its structure row.
// An area is opened for editing (a range open to everyone under the document's protection) only
// while the user edits it; its content is written to and read from a stream as the body of a
// WordML 2003 document: the bytes FF FE and the text from "<w:body>" through "</w:body>" in
// UTF-16, without the rsid attributes, which is what the structure layer stores.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "law-text/WordDocFields.h"
#include "platform/word/DocumentFrame.h"

//! The document as its areas and fields need it (TWordDocument implements it).
class IWordDocument : public virtual IDocument {
 public:
  QUILLON_INTERFACE_ID("{48074C06-5E5D-4F24-9ACD-A312C7C8B1E2}");
  virtual std::shared_ptr<TWordMLDocument> GetNativeDocument() = 0;
  virtual Ref<IWordDocFieldFactory> GetFieldFactory() = 0;
  virtual std::shared_ptr<IDocumentFrame> GetFrame() = 0;
  //! The live list of the areas open for editing.
  virtual std::vector<Ref<IRange>>& GetOpenAreasList() = 0;
  //! Follows a move of the caret into another area.
  virtual void SelectionChanged() = 0;
};

namespace Uwordml {
//! The WordML 2003 "sp2" namespace declaration of the prefix `wsp`, as written beside
//! "w:wordDocument".
inline constexpr const char* kWspDeclaration =
    "xmlns:wsp=\"http://schemas.microsoft.com/office/word/2003/wordml/sp2\"";
//! The paragraph fix: declares `wsp` on "w:wordDocument" when missing; with `paragraphTest`, a
//! text holding a whole "w:p" element is returned as it is; else the "w:pPr" element of the
//! first "w:p" of `source` goes right after the first opening tag of "w:p" in the text (a text
//! without one gives "").
std::string FixParagraph(const std::string& xml, const std::string& source, bool paragraphTest);
//! The text of the first element `name` (from its first opening tag through its first closing
//! tag; "" unless both exist in that order).
std::string ElementText(const std::string& xml, const std::string& name);
//! The body of a WordML text: from the first "<w:body>" through the first "</w:body>", without
//! the attributes wsp:rsidR, wsp:rsidRDefault and wsp:rsidP ("" when they are not in order).
std::string StoredBody(const std::string& xml);
//! The text before the first "<w:body>" (the prologue).
std::string Prologue(const std::string& xml);
//! FF FE and the text in UTF-16LE.
std::string Utf16Bytes(const std::string& text);
//! The stream's bytes from its start; the stream is left at its end.
std::string ReadAll(const Ref<IStream>& stream);
//! Writes bytes, then puts the stream at position 0.
void WriteAll(const Ref<IStream>& stream, const std::string& bytes);
//! The text of bytes that begin with FF FE; raises "Ожидается файл в формате UTF-16" (sender,
//! method) otherwise.
std::string TextOfUtf16(const std::string& bytes, const std::string& sender,
                        const std::string& method);
}  // namespace Uwordml

//! One area.
class TWordRange : public TBaseObject, public virtual IRange {
 public:
  QUILLON_CLASS(TWordRange, TBaseObject)
  TWordRange() = default;
  TWordRange(const Ref<IWordDocument>& document, int64_t identifier, TWordMLRange range);
  ~TWordRange() override;

  bool IsEditing() override;
  void SetEditing(bool editing) override;
  void SetStyle(const std::string& name) override;
  std::string GetStyle() override;
  void SetText(const std::string& text) override;
  std::string GetText() override;
  int64_t GetIdentifier() override { return identifier_; }
  Ref<IDocument> GetDocument() override;
  void Activate() override;
  void AppendText(const std::string& text) override;
  void AddFieldAtEnd(const Ref<IDocField>& field) override;
  bool IsDirty() override { return dirty_; }
  void ClearDirty() override { dirty_ = false; }
  void SetDirty() override { dirty_ = true; }
  void LoadFromStream(const Ref<IStream>& stream) override;
  void SaveToStream(const Ref<IStream>& stream) override;
  std::vector<Ref<IDocField>> GetFields() override;
  bool FindField(const std::string& identifier, const TGUID& iid, Ref<IDocField>& field) override;
  void InsertFieldAtSelection(const Ref<IDocField>& field) override;
  void LoadFields() override;

  const TWordMLRange& NativeRange() const { return range_; }
  void SetNativeRange(const TWordMLRange& range) { range_ = range; }
  //! Closes the range open to everyone without events (the document's release).
  void DropEditor();
  const TPropertyTable* GetPropertyTable() const override;

 protected:
  void DoFinalize() override;

 private:
  Ref<IWordDocument> Document();
  void Fire(const char* event);
  //! Puts the text in with the backslash rule, at the range's end.
  void PutText(const std::string& text);
  //! The next area's start follows this area's end.
  void JoinNext();
  void JoinPrevious();
  void Listen(const Ref<TWordDocField>& field);
  WeakRef<IWordDocument> document_;
  int64_t identifier_ = 0;
  TWordMLRange range_;
  std::optional<TWordMLRange::TEditors::TEditor> editor_;
  bool dirty_ = false;
  std::optional<std::vector<Ref<TWordDocField>>> fields_;
  Ref<IController> listener_;
};

//! The list of areas; new areas are made at the insertion point.
class TWordRangeList : public TRangeList {
 public:
  QUILLON_CLASS(TWordRangeList, TRangeList)
  TWordRangeList() = default;
  explicit TWordRangeList(const Ref<IWordDocument>& document) : document_(document) {}
  //! Inside an update: at the end of the last area (the selection when there is none).
  Ref<IRange> Add(int64_t identifier) override;
  //! Inside an update: before the area at `index`, which then follows the new one.
  Ref<IRange> Insert(int64_t identifier, int index) override;
  //! Inside an update: the area is closed and its text leaves the document.
  Ref<IRange> Remove(int64_t identifier) override;

 protected:
  Ref<IRange> CreateNativeRange(int64_t identifier) override;

 private:
  WeakRef<IWordDocument> document_;
  TWordMLRange insertionPoint_;
};

//! Marks its area dirty whenever a field's data of the area changes.
class TRangeFieldUpdateListener : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRangeFieldUpdateListener, TBaseObject)
  TRangeFieldUpdateListener() = default;
  explicit TRangeFieldUpdateListener(const Ref<IRange>& range) : range_(range) {}
  void Perform(const Ref<IParamValues>& params) override;

 private:
  WeakRef<IRange> range_;
};
