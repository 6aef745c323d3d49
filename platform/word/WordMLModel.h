// The inside of TWordMLDocument: the blocks, paragraphs and pieces of the body, the prologue,
// the live ranges and the listeners; read and written by WordMLFormat.cpp, edited by
// WordMLDocument.cpp. Only the engine's own sources include it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/word/WordMLDocument.h"

//! A range's positions; shared by its handles, watched weakly by its document.
struct TWordMLRangeState {
  int64_t start = 0;
  int64_t end = 0;
  //! A range open to everyone.
  bool editor = false;
  //! The field whose result the range is (0: none): its text is written inside the field.
  uint64_t field = 0;
};

namespace WordML::detail {

//! A run's own part: its start tag (with the attributes it was read with) and its properties.
struct TRun {
  std::string startTag = "<w:r>";
  std::string rPr;  // the whole `w:rPr` element, or ""
  bool bold = false, italic = false, underline = false;
  double sizePt = 0;
};
using TRunRef = std::shared_ptr<const TRun>;

enum class TPieceKind : uint8_t {
  Text,           // `w:t`: text
  Tab,            // `w:tab`: one unit
  Break,          // `w:br`, `w:cr`: one unit
  FieldBegin,     // `w:fldChar` begin
  FieldCode,      // `w:instrText`: text, no position
  FieldSeparate,  // `w:fldChar` separate
  FieldEnd,       // `w:fldChar` end
  InRun,          // another element (or text) inside a run, kept verbatim
  Outside,        // an element of the paragraph outside runs, kept verbatim
  WrapOpen,       // the start of an element that holds runs (smart tag, hyperlink, annotation)
  WrapClose,      // its end
};

struct TPiece {
  TPieceKind kind = TPieceKind::Text;
  //! Inside a field code: takes no position.
  bool hidden = false;
  //! Of a smart tag (WrapOpen, WrapClose).
  bool smartTag = false;
  std::u16string text{};
  TRunRef run{};
  //! Verbatim XML: the element (Tab, Break, field characters, InRun, Outside), the start tag
  //! (WrapOpen, FieldCode) or the end tag (WrapClose).
  std::string raw{};
  //! The field (field pieces) or the wrapper (WrapOpen, WrapClose) the piece belongs to; for a
  //! hidden piece, the innermost field holding it.
  uint64_t id = 0;
};

//! One child of a properties element (`w:pPr`), kept verbatim in order.
struct TProp {
  std::string name;
  std::string raw;
};

struct TParagraph {
  std::string startTag = "<w:p>";
  bool hasPPr = false;
  std::string pPrStartTag = "<w:pPr>";
  std::vector<TProp> pPr;
  std::vector<TPiece> pieces;
  //! Positions of the text (without the mark).
  int width = 0;
  // Set by the flat list.
  bool cellLast = false;
  int table = 0, row = 0, column = 0, rows = 0, columns = 0;
};

struct TBlock {
  enum Kind { Paragraph, Container, Verbatim } kind = Verbatim;
  std::unique_ptr<TParagraph> paragraph;
  //! Container: its element name, start and end tags, children.
  std::string name;
  std::string startTag, endTag;
  std::vector<std::unique_ptr<TBlock>> children;
  //! Verbatim: the XML.
  std::string raw;
};
using TBlocks = std::vector<std::unique_ptr<TBlock>>;

//! An element of the prologue holding keyed items (fonts, lists, styles).
struct TKeyed {
  std::string key;
  std::string raw;
};
struct TPart {
  bool present = false;
  std::string startTag, endTag;
  std::vector<TKeyed> items;
};

struct TStyleInfo {
  std::string id, name, type, basedOn, font;
  std::string ind;  // the raw `w:ind`, or ""
  std::string jc;
  double sizePt = 0;
  bool bold = false;
};

struct TCustomProperty {
  std::string name, value, type = "string";
};

template <typename F>
struct TListeners {
  std::vector<std::pair<uint64_t, std::function<F>>> items;
  uint64_t next = 1;
};

struct TModelData {
  // Prologue.
  std::vector<std::pair<std::string, std::string>> namespaces;  // prefix, URI
  std::vector<std::pair<std::string, std::string>> rootAttributes;
  //! The root's children before the body, by element name; the interpreted ones (fonts, lists,
  //! styles, docPr, custom properties) are written from the model at their place.
  std::vector<TKeyed> rootBefore;
  std::vector<std::string> rootAfter;
  std::string bodyTail;  // texts between the body's end and the root's end
  TPart fonts, lists, styles;
  std::vector<TProp> docPr;
  std::string docPrStartTag = "<w:docPr>";
  std::vector<TCustomProperty> custom;
  std::string customStartTag = "<o:CustomDocumentProperties>";
  TBlocks body;
  std::unordered_map<std::string, TStyleInfo> styleById;
  std::string defaultParagraphStyle;
};

//! Parses a WordML 2003 text into the model's data (raises EWordMLError).
void ReadWordML(const std::string& xml, const std::string& source, bool isFile, TModelData& data,
                uint64_t& nextId);
//! The prologue up to the body's start, and the end after the body.
std::string WritePrologue(const TModelData& data);
std::string WriteEpilogue(const TModelData& data);
//! The XML of one paragraph's pieces [from, to) within the paragraph (positions), with the
//! paragraph's start tag and properties.
void WriteParagraph(const TParagraph& paragraph, int from, int to, std::string& out);
//! The properties' parsed styles again (after the styles part changed).
void IndexStyles(TModelData& data);
//! The value of `attribute` in a raw start tag or element ("" when absent), unescaped.
std::string AttributeOf(const std::string& raw, const std::string& attribute);
//! Escapes text for an element's content or an attribute value.
std::string Escape(const std::string& text, bool attribute);
//! Width of a piece in positions.
inline int WidthOf(const TPiece& piece) {
  if (piece.hidden) return 0;
  switch (piece.kind) {
    case TPieceKind::Text:
      return static_cast<int>(piece.text.size());
    case TPieceKind::Tab:
    case TPieceKind::Break:
      return 1;
    default:
      return 0;
  }
}
//! Whether a piece lives inside a run.
inline bool InRunKind(TPieceKind kind) {
  return kind != TPieceKind::Outside && kind != TPieceKind::WrapOpen &&
         kind != TPieceKind::WrapClose;
}
//! Marks the pieces inside field codes hidden and drops field characters that do not pair.
void ResolveFields(TBlocks& body, uint64_t& nextId);
//! The paragraphs of the blocks in document order.
void CollectParagraphs(TBlocks& blocks, std::vector<TParagraph*>& out);

}  // namespace WordML::detail

struct TWordMLDocument::TModel : WordML::detail::TModelData {
  std::vector<WordML::detail::TParagraph*> paragraphs;
  mutable std::vector<int64_t> starts;
  mutable size_t validStarts = 0;

  std::vector<std::weak_ptr<TWordMLRangeState>> ranges;
  size_t rangesAtPurge = 16;
  std::shared_ptr<TWordMLRangeState> selection = std::make_shared<TWordMLRangeState>();
  int64_t notifiedStart = 0, notifiedEnd = 0;
  std::vector<std::shared_ptr<TWordMLRangeState>> editors;

  bool isProtected = false;
  int protectionType = 0;
  std::string phrase;
  bool restrictStyles = false;
  bool trackRevisions = false, showRevisions = false;
  bool saved = true;
  bool smartTagsAsXmlProps = false;
  bool screenUpdating = true;
  bool active = false;
  bool closed = false;
  uint64_t nextId = 1;

  WordML::detail::TListeners<void()> selectionListeners;
  WordML::detail::TListeners<void(const TWordMLChange&)> contentListeners;
  WordML::detail::TListeners<void(bool)> savedListeners;
  WordML::detail::TListeners<void(TWordMLViewRequest, int64_t, int64_t)> viewListeners;
};
