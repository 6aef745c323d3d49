// The editor of a word-processing document: a QTextEdit over a QTextDocument that mirrors one
// TWordMLDocument. Paragraph styles become block formats (indents, alignment), run properties
// character formats, tables text tables; field results are drawn on grey, ranges open to
// everyone on light yellow. Keys, pastes and drops go to the model first (as the user's edits,
// which protection may refuse: the editor then beeps); the mirror follows the model's change
// notices paragraph by paragraph. The caret is the model's selection both ways.
//
// Positions map one to one within a paragraph: the model counts UTF-16 units as QTextDocument
// does (a tab one unit, a line break U+2028 one unit); paragraphs map to blocks by number, so the
// frames QTextDocument adds around tables do not shift the model's positions.
#pragma once

#include <QTextEdit>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/core/HookHandle.h"
#include "platform/word/WordMLDocument.h"

class TWordEditor : public QTextEdit {
  Q_OBJECT

 public:
  explicit TWordEditor(QWidget* parent = nullptr);
  //! Shows the document (none: an empty page that takes no input).
  void SetDocument(std::shared_ptr<TWordMLDocument> document);
  const std::shared_ptr<TWordMLDocument>& Document() const { return document_; }
  //! The model position of a QTextDocument position, and back.
  int64_t ToModel(int position) const;
  int ToView(int64_t position) const;
  //! How many times an edit was refused (each one beeped).
  int Refusals() const { return refusals_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;

 private:
  void Rebuild();
  void Fill(QTextCursor& cursor, int index);
  void Changed(const TWordMLChange& change);
  void MarkOpenRanges();
  void ShowSelection();
  void TakeSelection();
  void Refused();
  std::shared_ptr<TWordMLDocument> document_;
  //! The block number of each paragraph, and the paragraph of each block number.
  std::vector<int> blocks_;
  std::unordered_map<int, int> paragraphs_;
  THookHandle content_, selection_, requests_;
  bool syncing_ = false;
  int refusals_ = 0;
};
