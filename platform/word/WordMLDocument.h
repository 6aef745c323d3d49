// The word-processing document of law texts: a WordML 2003 document held as a model of our own
// and edited by character position, as the law-text plug-ins edit a bill's text.
//
// The model. A document holds its prologue (fonts, lists, styles, the document properties part
// `w:docPr`, the custom document properties) and a body of blocks: paragraphs (`w:p` with their
// properties and runs), tables (`w:tbl`/`w:tr`/`w:tc` holding paragraphs), containers that hold
// paragraphs (`wx:sect`, `wx:sub-section`, ...) and elements kept as they were read. Inside a
// paragraph the runs are cut into pieces: text, tabs, breaks, the parts of a field (begin, code,
// separate, end) and elements kept verbatim. Every element the model does not interpret
// (pictures, section properties, `aml:` annotations, `wx:` hints, unknown run or paragraph
// properties, rsid attributes) is written back unchanged where it stood.
//
// Positions. A position counts UTF-16 code units, as QTextDocument counts them, so that an editor
// over a QTextDocument maps positions one to one within a paragraph (a letter outside the basic
// plane counts two). A tab and a line break are one unit each. A paragraph mark is one unit: it
// follows the paragraph's text; `Text` reads it as U+000D, or as U+0007 for the last paragraph
// of a table cell. A field occupies the units of its result; its code takes no position. Elements
// kept verbatim take no position. The document's length counts every paragraph and its mark;
// nothing can be inserted after the last mark (an insertion there goes before it).
//
// Live ranges. Ranges handed out follow the edits:
// - an insertion of n units at position p moves by n the start and the end of every range that
//   starts after p, and of a range that starts at p unless it is the range inserted into;
// - the end of a range that ends after p moves; a range that ends at p does not grow, except the
//   range inserted into and, for typing by the user, a range open to everyone whose end is p (so
//   typing at the edge of the open area lands in it);
// - a deletion of [s, e) brings the starts and ends inside it to s and moves those after it back.
//
// Protection. While the document is protected (type 3), an edit by the user (the `User...`
// calls, which the editor widget uses) outside every range open to everyone is refused: the call
// answers false. The object-model members are the program's and are not checked. The protection
// phrase is held in memory only: it is never written into `Xml`, logged or shown.
//
// Text in and out of the model is UTF-8 (`std::string`) except where a member says UTF-16.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/HookHandle.h"

class TWordMLDocument;
struct TWordMLRangeState;

//! A text that is not WordML, a missing style or property, a name present twice, a wrong
//! protection phrase: the engine's own failures.
class EWordMLError : public EBaseException {
 public:
  EWordMLError(std::string sender, const std::string& message, std::string method = {},
               int line = 0)
      : EBaseException(std::move(sender), message, std::move(method)), line_(line) {}
  QUILLON_EXCEPTION_CLASS_NAME(EWordMLError)
  //! The line of the text the parser stopped at (0 when the failure is not a parse error).
  int Line() const { return line_; }

 private:
  int line_;
};

namespace WordML {
//! The text a DOCPROPERTY field shows for a name the document has no custom property of.
inline constexpr const char* kUnknownPropertyText = "Ошибка! Неизвестное имя свойства документа.";
//! Field types by the keyword of the code.
inline constexpr int kFieldEmpty = -1;
inline constexpr int kFieldComments = 19;
inline constexpr int kFieldDocProperty = 85;
//! The type of a field code: the number of its first word, 0 for a word not known.
int FieldTypeOfCode(const std::string& code);
//! UTF-8 text as UTF-16 code units (an invalid byte becomes U+FFFD).
std::u16string ToUtf16(const std::string& text);
//! UTF-16 code units as UTF-8 (a lone surrogate becomes U+FFFD).
std::string ToUtf8(const std::u16string& text);
//! Paragraph alignment as `Alignment` reads it.
enum TAlignment { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2, kAlignJustify = 3 };
}  // namespace WordML

//! A range of the document by position; a live handle that follows the edits (see above). A
//! range keeps its document alive.
class TWordMLRange {
 public:
  TWordMLRange() = default;
  explicit operator bool() const { return static_cast<bool>(state_); }
  int64_t Start() const;
  int64_t End() const;
  //! Moves the start (an end before it moves with it); clamped to the document.
  void SetStart(int64_t start);
  //! Moves the end (a start after it moves with it); clamped to the document.
  void SetEnd(int64_t end);
  //! The shown text (UTF-8): field results, not codes; U+000D after a paragraph, U+0007 after
  //! the last paragraph of a table cell; U+0009 for a tab, U+000B for a line break.
  std::string Text() const;
  //! The same in UTF-16 code units.
  std::u16string Text16() const;
  //! Replaces the content by the text ("" empties the range); U+000D in the text makes
  //! paragraphs. The range then holds the new text.
  void SetText(const std::string& text);
  //! The paragraph style name of the range's first paragraph.
  std::string Style() const;
  //! Gives every paragraph of the range the style; raises EWordMLError for a style the document
  //! lacks.
  void SetStyle(const std::string& name);
  //! The range as a whole WordML 2003 document (UTF-8); a paragraph cut by the range keeps its
  //! properties.
  std::string Xml() const;
  //! Inserts the body of a WordML document at the range's start (see TWordMLDocument). The
  //! range then covers what was inserted.
  void InsertXml(const std::string& xml);
  //! Inserts the text at the range's end; the range grows over it.
  void InsertAfter(const std::string& text);
  //! Inserts the text at the range's start; the range grows over it.
  void InsertBefore(const std::string& text);
  //! Inserts a paragraph mark at the range's end; the range grows over it.
  void InsertParagraphAfter();
  //! Makes the range the selection.
  void Select() const;
  //! Whether the range lies within `other`.
  bool InRange(const TWordMLRange& other) const;
  //! Deletes the content.
  void Delete();
  //! The paragraphs the range touches.
  class TParagraphs {
   public:
    int Count() const;
    //! The 1-based paragraph's whole range.
    TWordMLRange Item(int index) const;

   private:
    friend class TWordMLRange;
    std::shared_ptr<TWordMLDocument> document_;
    int first_ = 0, count_ = 0;
  };
  TParagraphs Paragraphs() const;
  class TFields;
  //! The fields whose result lies within the range.
  TFields Fields() const;
  class TEditors;
  //! The ranges open to everyone that hold this range.
  TEditors Editors() const;
  TWordMLDocument& Document() const { return *document_; }
  const std::shared_ptr<TWordMLDocument>& DocumentRef() const { return document_; }

 private:
  friend class TWordMLDocument;
  friend class TWordMLField;
  friend class TWordMLSelection;
  TWordMLRange(std::shared_ptr<TWordMLDocument> document, std::shared_ptr<TWordMLRangeState> state)
      : document_(std::move(document)), state_(std::move(state)) {}
  std::shared_ptr<TWordMLDocument> document_;
  std::shared_ptr<TWordMLRangeState> state_;
};

//! A field of the document, named by its identity: it stays valid while the field exists.
class TWordMLField {
 public:
  //! The code as text (the part between the begin and the separator), read and written.
  class TCode {
   public:
    std::string Text() const;
    void SetText(const std::string& code);

   private:
    friend class TWordMLField;
    std::shared_ptr<TWordMLDocument> document_;
    uint64_t id_ = 0;
  };
  TCode Code() const;
  //! The shown result: a range whose text is read and written.
  TWordMLRange Result() const;
  //! The number of the code's keyword (WordML::FieldTypeOfCode).
  int Type() const;
  //! Works the result out again from the code: COMMENTS shows its quoted argument; DOCPROPERTY
  //! the value of the custom property named after the keyword (or WordML::kUnknownPropertyText).
  //! Other kinds keep their result.
  void Update();
  //! Selects the result.
  void Select() const;
  //! Whether the field still exists.
  bool Exists() const;

 private:
  friend class TWordMLDocument;
  friend class TWordMLRange;
  std::shared_ptr<TWordMLDocument> document_;
  uint64_t id_ = 0;
};

//! Fields of the document or of a range, in document order.
class TWordMLRange::TFields {
 public:
  int Count() const { return static_cast<int>(ids_.size()); }
  //! The 1-based field.
  TWordMLField Item(int index) const;
  //! Replaces the range's content by a field with the code (its result worked out at once);
  //! `keepFormatting` is kept with the field only as the code says it.
  TWordMLField Add(const TWordMLRange& range, const std::string& code, bool keepFormatting = true);

 private:
  friend class TWordMLRange;
  friend class TWordMLDocument;
  std::shared_ptr<TWordMLDocument> document_;
  std::vector<uint64_t> ids_;
};

//! The ranges open to everyone (while the document is protected, the user edits only inside
//! them). They live only while the document is open and never appear in `Xml`.
class TWordMLRange::TEditors {
 public:
  int Count() const { return static_cast<int>(editors_.size()); }
  //! Opens the range to everyone (`who` -1: everyone; other values are refused).
  void Add(int who);
  class TEditor {
   public:
    //! Closes the range again.
    void Delete();
    TWordMLRange Range() const;

   private:
    friend class TEditors;
    std::shared_ptr<TWordMLDocument> document_;
    std::shared_ptr<TWordMLRangeState> state_;
  };
  //! The 1-based open range holding the range.
  TEditor Item(int index) const;

 private:
  friend class TWordMLRange;
  std::shared_ptr<TWordMLDocument> document_;
  std::shared_ptr<TWordMLRangeState> range_;
  std::vector<std::shared_ptr<TWordMLRangeState>> editors_;
};

//! The selection of the document (one per document; the caret when collapsed).
class TWordMLSelection {
 public:
  TWordMLRange Range() const;
  int64_t Start() const;
  int64_t End() const;
  TWordMLRange::TEditors Editors() const;
  //! Types the text over the selection (the program's typing; protection is not checked); the
  //! caret then stands after it.
  void TypeText(const std::string& text);
  void TypeParagraph();
  void Delete();
  std::string Text() const;
  std::string Style() const;
  void SetStyle(const std::string& name);
  //! The font of the selection's start.
  struct TFont {
    std::shared_ptr<TWordMLDocument> document;
    //! The size in points at the selection's start.
    double Size() const;
  };
  TFont Font() const { return {document_}; }
  //! The paragraph format of the selection's first paragraph (points; WordML::TAlignment).
  struct TParagraphFormat {
    std::shared_ptr<TWordMLDocument> document;
    double FirstLineIndent() const;
    double LeftIndent() const;
    double RightIndent() const;
    int Alignment() const;
    void SetFirstLineIndent(double points);
    void SetLeftIndent(double points);
    void SetRightIndent(double points);
    void SetAlignment(int alignment);
  };
  TParagraphFormat ParagraphFormat() const { return {document_}; }
  void WholeStory();
  TWordMLRange::TFields Fields() const;

 private:
  friend class TWordMLDocument;
  std::shared_ptr<TWordMLDocument> document_;
};

//! The document's paragraph and character styles.
class TWordMLStyles {
 public:
  struct TStyle {
    std::string id;
    std::string name;
    std::string type;
  };
  //! The style by name (or style id); raises EWordMLError for a style the document lacks.
  TStyle Item(const std::string& name) const;
  int Count() const;
  bool Exists(const std::string& name) const;

 private:
  friend class TWordMLDocument;
  std::shared_ptr<TWordMLDocument> document_;
};

//! The custom document properties (text properties), in order.
class TWordMLProperties {
 public:
  class TProperty {
   public:
    std::string Name() const { return name_; }
    //! Raises EWordMLError when the property no longer exists.
    std::string Value() const;
    void SetValue(const std::string& value);
    void Delete();

   private:
    friend class TWordMLProperties;
    std::shared_ptr<TWordMLDocument> document_;
    std::string name_;
  };
  int Count() const;
  //! By 1-based index; raises EWordMLError outside the list.
  TProperty Item(int index) const;
  //! By name (exactly); raises EWordMLError for a name not present.
  TProperty Item(const std::string& name) const;
  bool Exists(const std::string& name) const;
  //! Adds a text property; raises EWordMLError for a name already present.
  TProperty Add(const std::string& name, const std::string& value);

 private:
  friend class TWordMLDocument;
  std::shared_ptr<TWordMLDocument> document_;
};

//! What the view needs of one paragraph to show it.
struct TWordMLParagraphView {
  struct TSegment {
    std::u16string text;  // tabs as U+0009, line breaks as U+2028
    bool bold = false;
    bool italic = false;
    bool underline = false;
    double sizePt = 0;  // 0: the paragraph's size
    bool fieldResult = false;
  };
  std::string style;
  double sizePt = 10;
  bool bold = false;
  std::string fontFamily;
  double firstLinePt = 0, leftPt = 0, rightPt = 0;
  int alignment = WordML::kAlignLeft;
  int64_t start = 0;
  int length = 0;  // without the mark
  std::vector<TSegment> segments;
  //! For a paragraph in a table cell: the table's number among the document's tables (1-based,
  //! 0 outside tables), its row and column (0-based) and the table's size.
  int table = 0, row = 0, column = 0, rows = 0, columns = 0;
};

//! What changed: paragraphs [first, first + removed) of the document before the change are now
//! [first, first + added); `structure` when tables or containers changed (a view redraws all).
struct TWordMLChange {
  int first = 0;
  int removed = 0;
  int added = 0;
  bool structure = false;
};

//! A request of the document to its view.
enum class TWordMLViewRequest { ScrollIntoView, Activate, Focus, Close };

class TWordMLDocument : public std::enable_shared_from_this<TWordMLDocument> {
 public:
  struct TModel;
  ~TWordMLDocument();
  TWordMLDocument(const TWordMLDocument&) = delete;
  TWordMLDocument& operator=(const TWordMLDocument&) = delete;

  //! An empty document: one empty paragraph of the style "Normal", the standard prologue.
  static std::shared_ptr<TWordMLDocument> Create();
  //! A document from a WordML 2003 text (UTF-8 or with its own declaration); raises
  //! EWordMLError with the parser's line and message for a text that is not WordML.
  static std::shared_ptr<TWordMLDocument> FromXml(const std::string& xml);
  //! A document from a WordML 2003 file; raises EWordMLError for a missing or broken file.
  static std::shared_ptr<TWordMLDocument> FromFile(const std::string& path);

  //! The range between two positions (clamped to the document).
  TWordMLRange Range(int64_t start, int64_t end);
  //! The whole text.
  TWordMLRange Content();
  //! The number of positions: every paragraph with its mark.
  int64_t Length() const;
  TWordMLStyles Styles();
  TWordMLProperties CustomDocumentProperties();
  TWordMLRange::TFields Fields();
  TWordMLSelection Selection();

  //! Protects the document: `type` 3 only (raises otherwise, and when it is protected already).
  void Protect(int type, const std::string& phrase, bool restrictStyles);
  //! Lifts the protection; raises EWordMLError for a wrong phrase (the phrase is not quoted).
  void Unprotect(const std::string& phrase);
  bool Protected() const;
  int ProtectionType() const;
  bool RestrictStyles() const;
  bool TrackRevisions() const;
  void SetTrackRevisions(bool on);
  bool ShowRevisions() const;
  void SetShowRevisions(bool on);
  //! False once the text changed; set back by the caller.
  bool Saved() const;
  void SetSaved(bool saved);
  //! Unwraps the smart-tag elements, keeping what they hold.
  void RemoveSmartTags();
  bool SmartTagsAsXMLProps() const;
  void SetSmartTagsAsXMLProps(bool on);
  //! Whether screen updating is on (the application's flag, kept per document): while it is
  //! off, the selection listeners are not called.
  bool ScreenUpdating() const;
  void SetScreenUpdating(bool on);
  //! Asks the view to show the range.
  void ScrollIntoView(const TWordMLRange& range);
  //! Makes the document's window the active one.
  void Activate();
  bool Active() const;
  //! Ends the document: the view lets it go; edits still work on the model.
  void Close();
  bool Closed() const;

  //! The whole document as WordML 2003 (UTF-8).
  std::string Xml() const;
  //! Writes `Xml` to a file; raises EWordMLError when it cannot be written.
  void SaveToFile(const std::string& path) const;

  // ---- The user's edits (protection checked; the widget calls these) -----------------------
  //! Types the text over the selection; false when protection refuses it.
  bool UserTypeText(const std::u16string& text);
  //! Starts a new paragraph at the selection; false when refused.
  bool UserTypeParagraph();
  //! Deletes the selection, or the unit before (`forward` false) or after the caret; false when
  //! refused or when there is nothing to delete.
  bool UserDelete(bool forward);
  //! Moves the selection (never refused).
  void UserSelect(int64_t start, int64_t end);

  // ---- Listeners --------------------------------------------------------------------------
  //! Called once per change of the selection (by the user or the program), never while screen
  //! updating is off. The handle disconnects.
  [[nodiscard]] THookHandle OnSelectionChange(std::function<void()> listener);
  //! Called after each change of the text.
  [[nodiscard]] THookHandle OnContentChange(std::function<void(const TWordMLChange&)> listener);
  //! Called when `Saved` changes.
  [[nodiscard]] THookHandle OnSavedChange(std::function<void(bool)> listener);
  //! Called for the view's requests (scroll to a range, activate, focus, close).
  [[nodiscard]] THookHandle OnViewRequest(
      std::function<void(TWordMLViewRequest, int64_t start, int64_t end)> listener);

  // ---- For the view -----------------------------------------------------------------------
  int ParagraphCount() const;
  TWordMLParagraphView ParagraphView(int index) const;
  //! The paragraph holding the position and the offset in it.
  std::pair<int, int> ParagraphAt(int64_t position) const;
  //! The start of the 0-based paragraph.
  int64_t ParagraphStart(int index) const;
  //! The open ranges (start, end), for the view's marking.
  std::vector<std::pair<int64_t, int64_t>> OpenRanges() const;

  TModel& Model() const { return *model_; }

 private:
  friend class TWordMLRange;
  friend class TWordMLField;
  friend class TWordMLSelection;
  friend class TWordMLStyles;
  friend class TWordMLProperties;
  TWordMLDocument();
  std::unique_ptr<TModel> model_;
};

//! The application of the generator of texts: documents made from templates, screen updating.
class TWordMLApplication {
 public:
  class TDocuments {
   public:
    //! A new document from the WordML template file ("" for an empty one); it becomes the
    //! active document. Raises EWordMLError for a missing or broken template.
    std::shared_ptr<TWordMLDocument> Add(const std::string& templatePath = {});
    int Count() const;

   private:
    friend class TWordMLApplication;
    TWordMLApplication* application_ = nullptr;
  };
  TDocuments Documents();
  std::shared_ptr<TWordMLDocument> ActiveDocument() const;
  bool ScreenUpdating() const { return screenUpdating_; }
  void SetScreenUpdating(bool on);
  //! The keyboard layout asked for (kept; it has no effect here).
  int Keyboard() const { return keyboard_; }
  void SetKeyboard(int layout) { keyboard_ = layout; }
  bool Visible() const { return visible_; }
  //! Asks the installed document host to show the active document (nothing when none is).
  void SetVisible(bool on);

 private:
  std::vector<std::weak_ptr<TWordMLDocument>> documents_;
  std::shared_ptr<TWordMLDocument> active_;
  bool screenUpdating_ = true;
  bool visible_ = false;
  int keyboard_ = 0;
};

//! Who shows documents of the application in a window. The window plug-in installs one when it
//! loads; until then, and in runs without windows, nobody does and `Visible` shows nothing.
class IWordMLDocumentHost {
 public:
  virtual ~IWordMLDocumentHost() = default;
  virtual void ShowDocument(const std::shared_ptr<TWordMLDocument>& document) = 0;
};
namespace WordML {
//! Installs the host; the handle takes it back.
[[nodiscard]] THookHandle InstallDocumentHost(std::shared_ptr<IWordMLDocumentHost> host);
//! The installed host, or none.
std::shared_ptr<IWordMLDocumentHost> DocumentHost();
}  // namespace WordML
