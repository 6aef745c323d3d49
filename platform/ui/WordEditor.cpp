/*
 * Shows a word-processing model in a QTextEdit and sends the user's input back to the model, so
 * the visible text is a copy that changes only after the model has. A key, paste or input-method
 * commit becomes a User... call; the model's content hook then leads to Changed, which redraws
 * single paragraphs or falls back to Rebuild. Both paths end by shading the open ranges and
 * setting the caret. The two index maps filled by Rebuild translate positions, so they must be
 * current before ToView or ToModel is used. The syncing_ flag is raised while the code itself
 * moves the cursor, which stops those moves from being taken for the user's.
 */
#include "platform/ui/WordEditor.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <algorithm>

namespace {

//! Points as the document's pixels.
qreal Pixels(double points) { return points * 96.0 / 72.0; }

// Any value other than centre, right or justify falls to the left, so an unknown alignment still
// draws.
Qt::Alignment AlignmentOf(int alignment) {
  switch (alignment) {
    case WordML::kAlignCenter:
      return Qt::AlignHCenter;
    case WordML::kAlignRight:
      return Qt::AlignRight;
    case WordML::kAlignJustify:
      return Qt::AlignJustify;
    default:
      return Qt::AlignLeft;
  }
}

// Model lengths are in points and Qt's in pixels at 96 to the inch: a first-line indent of 36 pt
// becomes 36 * 96 / 72 = 48 pixels.
QTextBlockFormat BlockFormat(const TWordMLParagraphView& view) {
  QTextBlockFormat format;
  format.setTextIndent(Pixels(view.firstLinePt));
  format.setLeftMargin(Pixels(view.leftPt));
  format.setRightMargin(Pixels(view.rightPt));
  format.setAlignment(AlignmentOf(view.alignment));
  return format;
}

// A null segment gives the paragraph's own format, which Fill uses for the block itself; a segment
// then adds its run properties on top.
QTextCharFormat CharFormat(const TWordMLParagraphView& view,
                           const TWordMLParagraphView::TSegment* segment) {
  QTextCharFormat format;
  format.setFontFamilies({QString::fromStdString(view.fontFamily.empty() ? "Times New Roman"
                                                                          : view.fontFamily)});
  // A segment size of 0 or less means "not set" and takes the paragraph's size: 0 in a 12 pt
  // paragraph draws at 12, while 9 draws at 9.
  format.setFontPointSize(segment && segment->sizePt > 0 ? segment->sizePt : view.sizePt);
  format.setFontWeight((view.bold || (segment && segment->bold)) ? QFont::Bold : QFont::Normal);
  if (segment) {
    format.setFontItalic(segment->italic);
    format.setFontUnderline(segment->underline);
    if (segment->fieldResult) format.setBackground(QColor(0xD9, 0xD9, 0xD9));
  }
  return format;
}

// Keys that move the caret, select or copy but leave the text alone, so QTextEdit may handle them
// itself. Modifiers are not looked at for the listed keys, so Shift with an arrow extends the
// selection natively.
bool IsNavigation(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return true;
    default:
      return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll);
  }
}

}  // namespace

TWordEditor::TWordEditor(QWidget* parent) : QTextEdit(parent) {
  // Qt's own undo would alter the visible text behind the model's back.
  setUndoRedoEnabled(false);
  setAcceptRichText(false);
  document()->setDocumentMargin(Pixels(36));
  // Both signals are needed: the caret can move without a selection, and a selection can change or
  // vanish. TakeSelection may therefore run twice for one action.
  connect(this, &QTextEdit::cursorPositionChanged, this, [this] { TakeSelection(); });
  connect(this, &QTextEdit::selectionChanged, this, [this] { TakeSelection(); });
  SetDocument(nullptr);
}

// The old hooks go first, so the previous document can no longer call into this editor once
// document_ is replaced. Rebuild runs for a null document too, as that is what empties the page.
void TWordEditor::SetDocument(std::shared_ptr<TWordMLDocument> document) {
  content_.Remove();
  selection_.Remove();
  requests_.Remove();
  document_ = std::move(document);
  setReadOnly(!document_);
  if (document_) {
    // The hooks hold no pointer to the editor beyond its life: each handle takes its hook back
    // when the editor ends.
    content_ = document_->OnContentChange([this](const TWordMLChange& change) { Changed(change); });
    selection_ = document_->OnSelectionChange([this] { ShowSelection(); });
    // Only the start of the requested range is used.
    requests_ = document_->OnViewRequest([this](TWordMLViewRequest request, int64_t start, int64_t) {
      switch (request) {
        case TWordMLViewRequest::ScrollIntoView: {
          QTextCursor cursor(this->document());
          cursor.setPosition(ToView(start));
          const QRect rect = cursorRect(cursor);
          QScrollBar* bar = verticalScrollBar();
          // A caret already in full view causes no scrolling. Otherwise it lands a third of the
          // way down: with the bar at 100, the caret's top at 900 and a viewport 600 high, the bar
          // goes to 100 + 900 - 200 = 800, leaving the caret at 200.
          if (rect.top() < 0 || rect.bottom() > viewport()->height())
            bar->setValue(bar->value() + rect.top() - viewport()->height() / 3);
          break;
        }
        case TWordMLViewRequest::Activate:
        case TWordMLViewRequest::Focus:
          setFocus();
          break;
        case TWordMLViewRequest::Close:
          break;
      }
    });
  }
  Rebuild();
}

// Finds the block, then its paragraph, and adds the offset inside the block to the paragraph's
// start: position 57 in a block starting at 50 is 7 units into its paragraph.
int64_t TWordEditor::ToModel(int position) const {
  if (!document_) return 0;
  const QTextBlock block = document()->findBlock(position);
  auto found = paragraphs_.find(block.blockNumber());
  if (found != paragraphs_.end())
    return document_->ParagraphStart(found->second) + (position - block.position());
  // A block the model has not (the one QTextDocument keeps after a table): the end of the
  // paragraph before it.
  for (QTextBlock b = block.previous(); b.isValid(); b = b.previous()) {
    auto before = paragraphs_.find(b.blockNumber());
    if (before != paragraphs_.end())
      return document_->ParagraphStart(before->second) + b.length() - 1;
  }
  // No mapped block at or before the position, so it counts as the document's start.
  return 0;
}

int TWordEditor::ToView(int64_t position) const {
  if (!document_ || blocks_.empty()) return 0;
  auto [index, offset] = document_->ParagraphAt(position);
  const QTextBlock block = document()->findBlockByNumber(blocks_[static_cast<size_t>(index)]);
  // A block's length includes its closing separator, so the last usable offset is length - 1. The
  // clamp keeps a larger offset from spilling into the next block.
  return block.position() + std::min(offset, block.length() - 1);
}

// Writes one paragraph at the cursor, whose block must already be empty because nothing is removed
// here. The block's character format is set as well, so that a paragraph without segments still
// has the right font and height.
void TWordEditor::Fill(QTextCursor& cursor, int index) {
  const TWordMLParagraphView view = document_->ParagraphView(index);
  cursor.setBlockFormat(BlockFormat(view));
  cursor.setBlockCharFormat(CharFormat(view, nullptr));
  for (const auto& segment : view.segments)
    cursor.insertText(QString::fromStdU16String(segment.text), CharFormat(view, &segment));
}

// Draws the whole document in one pass and records each paragraph's block number as it goes. This
// relies on paragraphs arriving in document order, since a block inserted before a recorded one
// would shift its number.
void TWordEditor::Rebuild() {
  syncing_ = true;
  QTextDocument* text = document();
  // A cleared QTextDocument still has one empty block, which is why blockFree starts as true: the
  // first paragraph uses it instead of inserting another.
  text->clear();
  blocks_.clear();
  paragraphs_.clear();
  if (!document_) {
    syncing_ = false;
    return;
  }
  QTextCursor cursor(text);
  bool blockFree = true;  // the cursor's block holds nothing yet
  QTextTable* table = nullptr;
  int tableNumber = 0;
  std::vector<bool> filled;
  const int count = document_->ParagraphCount();
  blocks_.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const TWordMLParagraphView view = document_->ParagraphView(i);
    // Table number 0 means body text. A table without rows or columns cannot be inserted, so its
    // paragraph is drawn as body text too.
    if (view.table == 0 || view.rows == 0 || view.columns == 0) {
      if (table) {
        // Past the table: the block QTextDocument keeps after it.
        cursor = table->lastCursorPosition();
        cursor.movePosition(QTextCursor::NextBlock);
        table = nullptr;
        blockFree = true;
      }
      if (!blockFree) cursor.insertBlock();
      blockFree = false;
      Fill(cursor, i);
    } else {
      // A changed table number ends one table and starts the next even when no body paragraph lies
      // between them.
      if (!table || view.table != tableNumber) {
        if (table) {
          cursor = table->lastCursorPosition();
          cursor.movePosition(QTextCursor::NextBlock);
          blockFree = true;
        }
        if (!blockFree) cursor.insertBlock();
        QTextTableFormat format;
        format.setBorder(1);
        format.setCellPadding(3);
        format.setCellSpacing(0);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        table = cursor.insertTable(view.rows, view.columns, format);
        tableNumber = view.table;
        filled.assign(static_cast<size_t>(view.rows * view.columns), false);
      }
      QTextTableCell cell = table->cellAt(view.row, view.column);
      QTextCursor inCell = cell.lastCursorPosition();
      // Cells are numbered row by row: row 2, column 1 of a table with 3 columns is slot 2 * 3 + 1
      // = 7.
      const size_t slot = static_cast<size_t>(view.row * view.columns + view.column);
      // A new cell already has an empty block for its first paragraph; only the following ones
      // need a block inserted.
      if (slot < filled.size() && filled[slot]) inCell.insertBlock();
      if (slot < filled.size()) filled[slot] = true;
      Fill(inCell, i);
      blocks_[static_cast<size_t>(i)] = inCell.block().blockNumber();
      // The main cursor is not inside the cell, so the line after this branch would record the
      // wrong block.
      continue;
    }
    blocks_[static_cast<size_t>(i)] = cursor.block().blockNumber();
  }
  // The reverse map is filled once all block numbers are known.
  for (int i = 0; i < count; ++i) paragraphs_[blocks_[static_cast<size_t>(i)]] = i;
  MarkOpenRanges();
  syncing_ = false;
  ShowSelection();
}

// Merging changes the background alone and keeps font and weight, but it covers a field's grey
// inside an open range. It adds shading and never removes it; that happens when the paragraphs are
// redrawn.
void TWordEditor::MarkOpenRanges() {
  if (!document_) return;
  // The callers already hold the flag, so the earlier value is restored rather than cleared, or
  // the rest of their work would be unguarded.
  const bool was = syncing_;
  syncing_ = true;
  for (auto [start, end] : document_->OpenRanges()) {
    if (start >= end) continue;
    QTextCursor cursor(document());
    cursor.setPosition(ToView(start));
    cursor.setPosition(ToView(end), QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setBackground(QColor(0xFF, 0xFF, 0xC8));
    cursor.mergeCharFormat(format);
  }
  syncing_ = was;
}

// Redraws in place when as many paragraphs were added as removed and none is in a table. One
// removed and one added at index 4 refills just that block; one removed and two added would shift
// the block numbers after it, so everything is rebuilt.
void TWordEditor::Changed(const TWordMLChange& change) {
  const int count = document_->ParagraphCount();
  bool simple = !change.structure && change.removed == change.added && change.added > 0;
  for (int i = change.first; simple && i < change.first + change.added; ++i)
    simple = i < count && document_->ParagraphView(i).table == 0 &&
             static_cast<size_t>(i) < blocks_.size();
  if (!simple) {
    // Paragraphs came or went, a table changed, or the open ranges did: all is drawn again.
    Rebuild();
    return;
  }
  syncing_ = true;
  for (int i = change.first; i < change.first + change.added; ++i) {
    const QTextBlock block = document()->findBlockByNumber(blocks_[static_cast<size_t>(i)]);
    QTextCursor cursor(block);
    // The selection stops before the block's separator; taking that too would join the paragraph
    // to the next one and break the numbering.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    Fill(cursor, i);
  }
  MarkOpenRanges();
  syncing_ = false;
  ShowSelection();
}

// Setting the cursor fires the signals connected in the constructor; without the flag the model's
// selection would be sent straight back to it.
void TWordEditor::ShowSelection() {
  if (!document_ || blocks_.empty()) return;
  const bool was = syncing_;
  syncing_ = true;
  auto selection = document_->Selection();
  QTextCursor cursor(document());
  cursor.setPosition(ToView(selection.Start()));
  if (selection.End() != selection.Start())
    cursor.setPosition(ToView(selection.End()), QTextCursor::KeepAnchor);
  setTextCursor(cursor);
  syncing_ = was;
}

void TWordEditor::TakeSelection() {
  if (syncing_ || !document_) return;
  const QTextCursor cursor = textCursor();
  // Qt gives the start as the smaller position whichever way the user dragged, so the model
  // receives an ordered range.
  document_->UserSelect(ToModel(cursor.selectionStart()), ToModel(cursor.selectionEnd()));
}

void TWordEditor::Refused() {
  ++refusals_;
  QApplication::beep();
}

// Without a document the editor is read-only and QTextEdit may have the key. Otherwise the model
// is asked first, and its hooks, not this method, update the view.
void TWordEditor::keyPressEvent(QKeyEvent* event) {
  if (!document_ || IsNavigation(event)) {
    QTextEdit::keyPressEvent(event);
    return;
  }
  bool accepted = true;
  if (event->matches(QKeySequence::Paste)) {
    // This ends in insertFromMimeData, which reports its own refusal, so accepted stays true and
    // one failed paste is not counted twice.
    paste();
  } else if (event->matches(QKeySequence::Cut)) {
    copy();
    // UserDelete(false) is also what Backspace calls, so an empty selection is refused before
    // reaching it. The copy comes first, while the selected text still exists.
    accepted = document_->Selection().Start() != document_->Selection().End() &&
               document_->UserDelete(false);
  } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accepted = document_->UserTypeParagraph();
  } else if (event->key() == Qt::Key_Backspace) {
    accepted = document_->UserDelete(false);
  } else if (event->key() == Qt::Key_Delete) {
    accepted = document_->UserDelete(true);
  } else if (!event->text().isEmpty() &&
             (event->text().at(0).isPrint() || event->text().at(0) == QLatin1Char('\t')) &&
             !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    accepted = document_->UserTypeText(event->text().toStdU16String());
  } else {
    // Everything else QTextEdit would do by itself (undo, word deletion...) would change the
    // mirror without the model: it is not done.
    event->ignore();
    return;
  }
  if (!accepted) Refused();
  event->accept();
}

// Only committed text is passed on; text still being composed does not reach the model.
void TWordEditor::inputMethodEvent(QInputMethodEvent* event) {
  if (!document_) return;
  if (!event->commitString().isEmpty() &&
      !document_->UserTypeText(event->commitString().toStdU16String()))
    Refused();
  event->accept();
}

bool TWordEditor::canInsertFromMimeData(const QMimeData* source) const {
  return document_ && source->hasText();
}

void TWordEditor::insertFromMimeData(const QMimeData* source) {
  if (!document_ || !source->hasText()) return;
  QString text = source->text();
  // The order matters: "a\r\nb" becomes "a\rb", whereas replacing the lone line feeds first would
  // give "a\r\rb", two breaks for one.
  text.replace(QLatin1String("\r\n"), QLatin1String("\r")).replace(QLatin1Char('\n'), QLatin1Char('\r'));
  if (!document_->UserTypeText(text.toStdU16String())) Refused();
}
