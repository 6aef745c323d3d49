// The document's edits by position, its live ranges, fields, properties, protection and
// listeners (the rules are written in WordMLDocument.h).
#include <algorithm>
#include <limits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/word/WordMLModel.h"

using namespace WordML::detail;

// ---- Text ------------------------------------------------------------------------------------

namespace WordML {

// Decodes one lead byte at a time. A broken sequence yields U+FFFD and moves on by a single byte,
// so decoding picks up again at the next one. Characters above U+FFFF become two units, which is
// why positions in the document count UTF-16 units and not characters.
std::u16string ToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    char32_t cp = 0xFFFD;
    size_t length = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 || (c >> 4) == 14 || (c >> 3) == 30) {
      // The top bits of the lead byte give the length (110 two, 1110 three, 11110 four) and the
      // mask keeps its payload. E2 82 AC runs through 0x02 and 0x82 to 0x20AC.
      length = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
      char32_t value = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
      // Asked before the continuation bytes are read: a sequence cut off by the end of the text
      // must not be read beyond it.
      bool ok = i + length <= text.size();
      for (size_t k = 1; ok && k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        ok = (next >> 6) == 2;
        value = (value << 6) | (next & 0x3F);
      }
      // Encoded surrogates and values over U+10FFFF are refused although their bytes are well
      // formed; for them cp keeps the U+FFFD set above.
      if (ok && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) cp = value;
      else length = 1;
    }
    i += length;
    if (cp >= 0x10000) {
      // U+1D538 less 0x10000 is 0xD538; its upper ten bits 0x35 give D835 and its lower ten 0x138
      // give DD38.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// Joins surrogate pairs before encoding. Half a pair has no UTF-8 form and becomes U+FFFD, so a
// range that cuts a pair in two shows the replacement sign at its edge.
std::string ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // For D835 DD38 this adds 0xD400 and 0x138 to 0x10000, giving U+1D538. The low half is used
      // up here, so the index takes one step more.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Reads the keyword of a field code without regard to case: ' docproperty "X"' is cut to
// "docproperty", raised to "DOCPROPERTY" and gives 85. A blank code or an unknown keyword gives 0,
// so callers need no separate check for a field that has no code.
int FieldTypeOfCode(const std::string& code) {
  static const std::map<std::string, int> types = {
      {"REF", 3},          {"SET", 6},           {"IF", 7},            {"INDEX", 8},
      {"TC", 9},           {"STYLEREF", 10},     {"SEQ", 12},          {"TOC", 13},
      {"INFO", 14},        {"TITLE", 15},        {"SUBJECT", 16},      {"AUTHOR", 17},
      {"KEYWORDS", 18},    {"COMMENTS", 19},     {"LASTSAVEDBY", 20},  {"CREATEDATE", 21},
      {"SAVEDATE", 22},    {"PRINTDATE", 23},    {"REVNUM", 24},       {"EDITTIME", 25},
      {"NUMPAGES", 26},    {"NUMWORDS", 27},     {"NUMCHARS", 28},     {"FILENAME", 29},
      {"TEMPLATE", 30},    {"DATE", 31},         {"TIME", 32},         {"PAGE", 33},
      {"=", 34},           {"QUOTE", 35},        {"INCLUDE", 36},      {"PAGEREF", 37},
      {"ASK", 38},         {"FILLIN", 39},       {"MERGEFIELD", 59},   {"SYMBOL", 57},
      {"DOCVARIABLE", 64}, {"SECTION", 65},      {"SECTIONPAGES", 66}, {"INCLUDEPICTURE", 67},
      {"INCLUDETEXT", 68}, {"NOTEREF", 72},      {"DOCPROPERTY", 85},  {"HYPERLINK", 88},
      {"LISTNUM", 90}};
  size_t from = code.find_first_not_of(" \t");
  if (from == std::string::npos) return 0;
  // A quote or a backslash ends the keyword as a blank does, so COMMENTS"text" is still read as
  // COMMENTS.
  size_t to = code.find_first_of(" \t\"\\", from);
  std::string word = code.substr(from, to == std::string::npos ? std::string::npos : to - from);
  // toupper is undefined for negative values, and bytes of Cyrillic text are negative where char
  // is signed; hence the cast.
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto found = types.find(word);
  return found == types.end() ? 0 : found->second;
}

}  // namespace WordML

namespace {

using TModel = TWordMLDocument::TModel;

bool IsSurrogateHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsSurrogateLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Goes through a copy, but looks each id up in the live list just before its call: a listener
// disconnected earlier in the same round is skipped, and one connected during the round waits for
// the next.
template <typename F, typename... A>
void Fire(TListeners<F>& listeners, A&&... args) {
  auto copy = listeners.items;  // a listener may disconnect itself or others
  for (auto& [id, fn] : copy) {
    const bool still = std::any_of(listeners.items.begin(), listeners.items.end(),
                                   [id = id](const auto& item) { return item.first == id; });
    // The arguments are passed as they are and not forwarded: a listener that moved from them
    // would leave nothing for the next.
    if (still) fn(args...);
  }
}

// Ids only grow within a list, so a handle removes its own listener and no later one. The handle
// refers to the document weakly: it does not keep it alive, and does nothing once the document is
// gone.
template <typename F>
THookHandle Connect(const std::shared_ptr<TWordMLDocument>& document,
                    TListeners<F> TModel::*member, std::function<F> fn) {
  TListeners<F>& listeners = document->Model().*member;
  const uint64_t id = listeners.next++;
  listeners.items.emplace_back(id, std::move(fn));
  std::weak_ptr<TWordMLDocument> weak = document;
  return THookHandle([weak, member, id] {
    if (auto alive = weak.lock()) {
      auto& items = (alive->Model().*member).items;
      items.erase(std::remove_if(items.begin(), items.end(),
                                 [id](const auto& item) { return item.first == id; }),
                  items.end());
    }
  });
}

//! A place between pieces (`offset` 0) or inside the Text piece `index` at `offset` units.
struct TBoundary {
  // May equal pieces.size(), the place after the last piece, so it is compared with the size
  // before a piece is read through it.
  size_t index = 0;
  size_t offset = 0;
};

//! The first place at position `o` of the paragraph (right after the unit before it).
TBoundary LeftBoundary(const TParagraph& paragraph, int o) {
  // Pieces without width share an offset with their neighbours, so one offset can have several
  // places. With "ab", a FieldBegin and "cd", offset 2 gives index 1 here, before the field mark,
  // and index 2 in RightBoundary. Offset 3 is inside "cd" and gives index 2, offset 1 in both.
  int at = 0;
  for (size_t i = 0; i < paragraph.pieces.size(); ++i) {
    if (at == o) return {i, 0};
    const int width = WidthOf(paragraph.pieces[i]);
    if (at + width > o) return {i, static_cast<size_t>(o - at)};
    at += width;
  }
  return {paragraph.pieces.size(), 0};
}

//! The last place at position `o` (right before the unit at it).
TBoundary RightBoundary(const TParagraph& paragraph, int o) {
  int at = 0;
  TBoundary best{0, 0};
  bool found = o == 0;
  for (size_t i = 0; i < paragraph.pieces.size(); ++i) {
    if (at == o) {
      best = {i, 0};
      found = true;
    }
    const int width = WidthOf(paragraph.pieces[i]);
    if (at < o && at + width > o) return {i, static_cast<size_t>(o - at)};
    // A piece with width that begins here closes the search: any place behind it belongs to a
    // later offset.
    if (at >= o && width > 0 && found) return best;
    at += width;
  }
  // At the paragraph's end the place is behind every piece, closing field marks and wrappers
  // included.
  return at == o ? TBoundary{paragraph.pieces.size(), 0} : best;
}

// Hidden pieces, such as a field's code, and the marks of fields and wrappers are left out: new
// text takes its formatting from something visible.
bool IsRunBearing(const TPiece& piece) {
  return !piece.hidden && (piece.kind == TPieceKind::Text || piece.kind == TPieceKind::Tab ||
                           piece.kind == TPieceKind::Break);
}

//! The run new text at `index` takes: the one before it, else the one after, else a plain run.
TRunRef RunNear(const TParagraph& paragraph, size_t index) {
  // The index is lowered before the piece is read, so the walk begins with the piece before
  // `index` and an unsigned index never drops below zero.
  for (size_t i = index; i-- > 0;)
    if (IsRunBearing(paragraph.pieces[i])) return paragraph.pieces[i].run;
  for (size_t i = index; i < paragraph.pieces.size(); ++i)
    if (IsRunBearing(paragraph.pieces[i])) return paragraph.pieces[i].run;
  // A paragraph with nothing visible still gets a run object, so callers can use the answer
  // without a null check.
  return std::make_shared<TRun>();
}

//! The pieces of a text without paragraph marks: text, tabs and line breaks.
std::vector<TPiece> PiecesOf(const std::u16string& text, const TRunRef& run) {
  // "a\tb" becomes Text "a", Tab, Text "b". Tabs and breaks take one unit each, so the widths add
  // up to text.size(), the amount InsertPlain adds to the paragraph. U+000D is not handled here;
  // InsertText cuts the text at it beforehand.
  std::vector<TPiece> pieces;
  std::u16string chunk;
  auto flush = [&] {
    if (!chunk.empty()) pieces.push_back({.kind = TPieceKind::Text, .text = chunk, .run = run});
    chunk.clear();
  };
  for (char16_t c : text) {
    if (c == u'\t') {
      flush();
      pieces.push_back({.kind = TPieceKind::Tab, .run = run, .raw = "<w:tab/>"});
    } else if (c == u'\v' || c == u'\n' || c == 0x2028) {
      flush();
      pieces.push_back({.kind = TPieceKind::Break, .run = run, .raw = "<w:br/>"});
    } else {
      chunk += c;
    }
  }
  flush();
  return pieces;
}

// An empty answer stands for a property that is absent, and callers then fall back on the style.
std::string PropValue(const std::vector<TProp>& props, const std::string& name,
                      const std::string& attribute) {
  for (const TProp& prop : props)
    if (prop.name == name) return AttributeOf(prop.raw, attribute);
  return "";
}

//! Sets (or with "" removes) a property, new ones before the first of `before`.
void SetProp(TParagraph& paragraph, const std::string& name, const std::string& raw,
             std::initializer_list<const char*> before) {
  auto& props = paragraph.pPr;
  auto found =
      std::find_if(props.begin(), props.end(), [&](const TProp& p) { return p.name == name; });
  // A property already there is changed where it stands, so the order of the others is kept and
  // `before` plays no part.
  if (found != props.end()) {
    if (raw.empty()) props.erase(found);
    else found->raw = raw;
    return;
  }
  if (raw.empty()) return;
  paragraph.hasPPr = true;
  auto at = std::find_if(props.begin(), props.end(), [&](const TProp& p) {
    return std::any_of(before.begin(), before.end(), [&](const char* b) { return p.name == b; });
  });
  // With none of `before` present `at` is the end of the list, and the property is appended.
  props.insert(at, {name, raw});
}

// What comes after w:ind in a paragraph's properties. w:jc is in this list but w:ind is not in the
// next one, so an indent ends up before an alignment whichever of the two is set first.
constexpr std::initializer_list<const char*> kAfterInd = {
    "w:contextualSpacing", "w:suppressOverlap", "w:jc",    "w:textDirection", "w:textAlignment",
    "w:outlineLvl",        "w:rPr",             "w:sectPr", "w:pPrChange"};
constexpr std::initializer_list<const char*> kAfterJc = {"w:textDirection", "w:textAlignment",
                                                         "w:outlineLvl",    "w:rPr",
                                                         "w:sectPr",        "w:pPrChange"};

// The number comes back in twips, unconverted: "720" gives 720, and callers divide by 20 to get 36
// points. A missing attribute counts as 0.
int64_t TwipsToPoints(const std::string& twips) {
  return twips.empty() ? 0 : std::atol(twips.c_str());
}

}  // namespace

// ---- The document's inside operations -----------------------------------------------------

namespace WordML::detail {

//! The operations on the model that the members share.
class TEngine {
 public:
  // An engine holds two references and no state of its own, so one is made on the spot for each
  // operation and several may work on one document. The cached starts live in the model.
  explicit TEngine(TWordMLDocument& document) : d_(document), m_(document.Model()) {}

  //! The flat list after `added` paragraphs outside every table went into the body right before
  //! paragraph k (also outside a table): spliced in place of a Rebuild, which walks the whole
  //! body (a bill's build inserts thousands of bodies one by one). The positions are known up to
  //! paragraph k - 1, whose width may have changed too (a split).
  void SpliceParagraphs(size_t k, const std::vector<TParagraph*>& added) {
    m_.paragraphs.insert(m_.paragraphs.begin() + static_cast<long>(k), added.begin(),
                         added.end());
    // There is one start more than there are paragraphs: the last is the document's length. The
    // entries behind validStarts are stale or zero until Start works them out.
    m_.starts.resize(m_.paragraphs.size() + 1, 0);
    Invalidate(k == 0 ? 0 : k - 1);
  }

  //! The flat list after paragraph k (outside every table) left the body; the positions are
  //! known up to paragraph k - 1, whose width may have changed too (a join).
  void DropParagraph(size_t k) {
    // The pointer is taken out of the list without being followed, so MergeWithNext may free the
    // paragraph before it calls this.
    m_.paragraphs.erase(m_.paragraphs.begin() + static_cast<long>(k));
    m_.starts.resize(m_.paragraphs.size() + 1, 0);
    Invalidate(k == 0 ? 0 : k - 1);
  }

  // Looks inside other containers too. Paragraphs of a table need the cell marks that Rebuild
  // sets, so a block list for which this is true cannot simply be spliced in.
  static bool HoldsTable(const TBlocks& blocks) {
    return std::any_of(blocks.begin(), blocks.end(), [](const auto& block) {
      return block->kind == TBlock::Container &&
             (block->name == "w:tbl" || HoldsTable(block->children));
    });
  }

  // Makes the flat list, the cell marks and the starts anew from the block tree. The list holds
  // plain pointers into the blocks, so every change of the tree must end in this or in one of the
  // two cheaper methods above.
  void Rebuild() {
    m_.paragraphs.clear();
    CollectParagraphs(m_.body, m_.paragraphs);
    // At least one paragraph must exist: Locate reads size() - 1 and Length() - 1, and typing
    // needs a mark to stand before.
    if (m_.paragraphs.empty()) {
      auto block = std::make_unique<TBlock>();
      block->kind = TBlock::Paragraph;
      block->paragraph = std::make_unique<TParagraph>();
      m_.body.push_back(std::move(block));
      m_.paragraphs.push_back(m_.body.back()->paragraph.get());
    }
    int tables = 0;
    MarkCells(m_.body, tables);
    m_.starts.assign(m_.paragraphs.size() + 1, 0);
    m_.validStarts = 0;
  }

  // Numbers tables from 1 in document order and leaves 0 for paragraphs outside. The counter is
  // shared through the recursion, so a table inside a cell of table 1 becomes table 2, and its
  // paragraphs keep that number: the outer table marks only the direct paragraphs of its cells.
  void MarkCells(TBlocks& blocks, int& tables) {
    for (auto& block : blocks) {
      if (block->kind == TBlock::Paragraph) {
        TParagraph& p = *block->paragraph;
        p.cellLast = false;
        p.table = p.row = p.column = p.rows = p.columns = 0;
      }
      if (block->kind != TBlock::Container) continue;
      if (block->name != "w:tbl") {
        MarkCells(block->children, tables);
        continue;
      }
      const int table = ++tables;
      int row = 0, columns = 0;
      // Collected first, because the numbers of rows and columns are not known until the last row
      // has been seen.
      std::vector<std::pair<TParagraph*, std::pair<int, int>>> cells;
      for (auto& rowBlock : block->children) {
        if (rowBlock->kind != TBlock::Container || rowBlock->name != "w:tr") continue;
        int column = 0;
        for (auto& cell : rowBlock->children) {
          if (cell->kind != TBlock::Container || cell->name != "w:tc") continue;
          // Must come before the marks are set: the call clears those of the cell's own
          // paragraphs.
          MarkCells(cell->children, tables);
          TParagraph* last = nullptr;
          for (auto& inner : cell->children) {
            if (inner->kind != TBlock::Paragraph) continue;
            last = inner->paragraph.get();
            cells.push_back({last, {row, column}});
          }
          // Only the last paragraph of a cell ends with the cell mark; TextOf writes U+0007 for it
          // and U+000D for the others.
          if (last) last->cellLast = true;
          ++column;
        }
        // Rows may differ in their number of cells, and the widest one counts.
        columns = std::max(columns, column);
        ++row;
      }
      for (auto& [p, at] : cells) {
        p->table = table;
        p->row = at.first;
        p->column = at.second;
        p->rows = row;
        p->columns = columns;
      }
    }
  }

  //! Paragraph k changed its width: the starts after it are to be worked out again.
  void Invalidate(size_t k) { m_.validStarts = std::min(m_.validStarts, k); }

  // Works the starts out on demand from the last known one: each paragraph takes its width and one
  // unit for its mark. Widths 7 and 9 give the starts 0 and 8 and the length 18. An index equal to
  // the number of paragraphs is allowed and means the length.
  int64_t Start(size_t index) const {
    if (m_.validStarts < index) {
      for (size_t i = m_.validStarts; i < index; ++i)
        m_.starts[i + 1] = m_.starts[i] + m_.paragraphs[i]->width + 1;
      m_.validStarts = index;
    }
    return m_.starts[index];
  }

  int64_t Length() const { return Start(m_.paragraphs.size()); }

  //! The paragraph holding the position and the offset in it (a position past the end gives
  //! the last paragraph's mark).
  std::pair<size_t, int> Locate(int64_t position) const {
    // Called for its effect as well: it brings every start up to date, and the search below reads
    // them directly.
    const int64_t length = Length();
    position = std::clamp<int64_t>(position, 0, length - 1);
    size_t lo = 0, hi = m_.paragraphs.size() - 1;
    while (lo < hi) {
      // Rounded up so that `lo = mid` always moves on; rounded down, the loop would hang at hi ==
      // lo + 1. With starts 0 and 8, position 7 is the first paragraph's mark at offset 7, and
      // position 8 is offset 0 of the second.
      const size_t mid = (lo + hi + 1) / 2;
      if (m_.starts[mid] <= position) lo = mid;
      else hi = mid - 1;
    }
    return {lo, static_cast<int>(position - m_.starts[lo])};
  }

  // ---- Ranges ----

  std::shared_ptr<TWordMLRangeState> NewRange(int64_t start, int64_t end) {
    // The ends may come in either order and are clamped to the document; an end equal to the
    // length lies behind the last mark. Watching the state is what makes it move with later edits.
    auto state = std::make_shared<TWordMLRangeState>();
    const int64_t length = Length();
    state->start = std::clamp<int64_t>(std::min(start, end), 0, length);
    state->end = std::clamp<int64_t>(std::max(start, end), 0, length);
    Watch(state);
    return state;
  }

  void Watch(const std::shared_ptr<TWordMLRangeState>& state) {
    // Ranges are held weakly, so dropping one needs no notice. Dead entries are cleared when the
    // list reaches a limit, which is then set to twice the survivors, at least 16; the clearing
    // thus costs little for each range added.
    if (m_.ranges.size() >= m_.rangesAtPurge) {
      m_.ranges.erase(std::remove_if(m_.ranges.begin(), m_.ranges.end(),
                                     [](const auto& weak) { return weak.expired(); }),
                      m_.ranges.end());
      m_.rangesAtPurge = std::max<size_t>(16, m_.ranges.size() * 2);
    }
    m_.ranges.push_back(state);
  }

  template <typename F>
  void ForEachRange(F&& f) {
    // The selection and the open ranges are watched as well, so an edit moves them by the same
    // rules as any other range.
    for (auto& weak : m_.ranges)
      if (auto state = weak.lock()) f(*state);
  }

  // Moves the ranges for n units put in at p. One that starts at p moves on whole, while `into`
  // keeps its start and takes the text in. One that ends at p grows only if it is `into`, or is
  // open for editing while something is typed. Typing one letter at 15 makes an open range 8 to 15
  // end at 16 and moves a caret from 15 to 16.
  void AdjustInsert(int64_t p, int64_t n, const TWordMLRangeState* into, bool typing) {
    ForEachRange([&](TWordMLRangeState& r) {
      bool moved = false;
      if (r.start > p || (r.start == p && &r != into)) {
        r.start += n;
        moved = true;
      }
      if (r.end > p || (r.end == p && (moved || &r == into || (typing && r.editor)))) r.end += n;
      if (r.end < r.start) r.end = r.start;
    });
  }

  // Ends behind the deleted part move back, ends inside it fall to its start. Deleting 4 units at
  // 3 takes 10 to 6 and 5 to 3 and leaves 3 alone. A range that lay wholly inside becomes empty
  // but stays in use.
  void AdjustDelete(int64_t s, int64_t n) {
    ForEachRange([&](TWordMLRangeState& r) {
      auto move = [&](int64_t& x) {
        if (x > s + n) x -= n;
        else if (x > s) x = s;
      };
      move(r.start);
      move(r.end);
    });
  }

  // ---- Notices ----

  void Changed(int first, int removed, int added, bool structure) {
    // The flag is cleared before the notice, so a series of edits announces the unsaved state
    // once. The counts are paragraphs: a split reports 1 replaced by 2, a join 2 replaced by 1.
    if (m_.saved) {
      m_.saved = false;
      Fire(m_.savedListeners, false);
    }
    Fire(m_.contentListeners, TWordMLChange{first, removed, added, structure});
  }

  // Compares with the pair noted last, so an edit that leaves the selection in place is silent.
  // The pair is noted even when the notice is held back, and that move is not announced later.
  void NoteSelection() {
    const auto& s = *m_.selection;
    if (s.start == m_.notifiedStart && s.end == m_.notifiedEnd) return;
    m_.notifiedStart = s.start;
    m_.notifiedEnd = s.end;
    if (m_.screenUpdating && !m_.closed) Fire(m_.selectionListeners);
  }

  // ---- Text insertion ----

  //! Where text typed or inserted at offset `o` goes: after the unit before it, outside a field
  //! or a wrapper that ends there.
  TBoundary TextBoundary(const TParagraph& paragraph, int o) const {
    // At the paragraph's start the text goes before every piece, so a field or wrapper that begins
    // there stays behind it.
    if (o == 0) return {0, 0};
    TBoundary b = LeftBoundary(paragraph, o);
    // With "ab", a WrapClose and "cd", offset 2 moves from index 1 to index 2: text typed at the
    // end of a wrapper lands outside it.
    if (b.offset == 0)
      while (b.index < paragraph.pieces.size() &&
             (paragraph.pieces[b.index].kind == TPieceKind::FieldEnd ||
              paragraph.pieces[b.index].kind == TPieceKind::WrapClose) &&
             !paragraph.pieces[b.index].hidden)
        ++b.index;
    return b;
  }

  //! Inserts text without marks at the boundary of paragraph k; `run` null: the run near it.
  void InsertPlain(size_t k, TBoundary b, const std::u16string& text, TRunRef run,
                   const TWordMLRangeState* into, bool typing, int64_t position) {
    if (text.empty()) return;
    TParagraph& p = *m_.paragraphs[k];
    // Only text without tabs and breaks can join an existing Text piece; anything else needs
    // pieces of its own.
    const bool plain = text.find_first_of(u"\t\v\n\u2028") == std::u16string::npos;
    if (b.offset > 0) {
      TPiece& piece = p.pieces[b.index];
      // Runs are compared as objects and not by their formatting: text joins a piece only when
      // both share the same run.
      if (plain && (!run || run == piece.run)) {
        piece.text.insert(b.offset, text);
      } else {
        // The tail is copied before the piece is shortened, and keeps its run and its other
        // fields. The new pieces go between the two halves.
        TPiece tail = piece;
        tail.text = piece.text.substr(b.offset);
        piece.text.resize(b.offset);
        auto pieces = PiecesOf(text, run ? run : piece.run);
        pieces.push_back(std::move(tail));
        p.pieces.insert(p.pieces.begin() + static_cast<long>(b.index) + 1, pieces.begin(),
                        pieces.end());
      }
    } else {
      if (!run) run = RunNear(p, b.index);
      TPiece* before = b.index > 0 ? &p.pieces[b.index - 1] : nullptr;
      // Growing the piece before, or else the one after, keeps a typed word in one piece;
      // otherwise each letter would add another.
      if (plain && before && before->kind == TPieceKind::Text && !before->hidden &&
          before->run == run) {
        before->text += text;
      } else if (plain && b.index < p.pieces.size() && p.pieces[b.index].kind == TPieceKind::Text &&
                 !p.pieces[b.index].hidden && p.pieces[b.index].run == run) {
        p.pieces[b.index].text.insert(0, text);
      } else {
        auto pieces = PiecesOf(text, run);
        p.pieces.insert(p.pieces.begin() + static_cast<long>(b.index), pieces.begin(),
                        pieces.end());
      }
    }
    // Width and starts are put right before the ranges move and the listeners hear of it, since a
    // listener may ask for positions. `position` must name the same place as the boundary; it is
    // used for moving the ranges alone.
    const int n = static_cast<int>(text.size());
    p.width += n;
    Invalidate(k);
    AdjustInsert(position, n, into, typing);
    Changed(static_cast<int>(k), 1, 1, false);
  }

  //! The container vector and index that hold the paragraph.
  //! The blocks holding the paragraph and its index there; `k`, when given, is the paragraph's
  //! index in the flat list: a paragraph of the body's top level stands at about that index, a
  //! few blocks later at most (tables and other blocks before it), and is looked for there first.
  std::pair<TBlocks*, size_t> ParentOf(const TParagraph* paragraph,
                                       size_t k = std::numeric_limits<size_t>::max()) {
    TBlocks& body = m_.body;
    // Tries eight blocks at most. A table is one block but holds many paragraphs, so behind it the
    // index in the body may be well below k, and then the walk through the tree decides.
    if (k < m_.paragraphs.size() && !body.empty())
      for (size_t i = std::min(k, body.size() - 1), tries = 0; tries < 8 && i < body.size();
           ++i, ++tries)
        if (body[i]->kind == TBlock::Paragraph && body[i]->paragraph.get() == paragraph)
          return {&body, i};
    std::pair<TBlocks*, size_t> found{nullptr, 0};
    Find(m_.body, paragraph, found);
    return found;
  }
  // Goes depth first and hands out the very vector that holds the block, so that callers can
  // insert or erase beside it. That vector is `&m_.body` only for the top level, which is how
  // callers tell a plain paragraph from one in a container.
  static bool Find(TBlocks& blocks, const TParagraph* paragraph, std::pair<TBlocks*, size_t>& out) {
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (blocks[i]->kind == TBlock::Paragraph && blocks[i]->paragraph.get() == paragraph) {
        out = {&blocks, i};
        return true;
      }
      if (blocks[i]->kind == TBlock::Container && Find(blocks[i]->children, paragraph, out))
        return true;
    }
    return false;
  }

  //! Splits paragraph k at offset o (a new mark at the position).
  void Split(size_t k, int o, const TWordMLRangeState* into, bool typing) {
    TParagraph& p = *m_.paragraphs[k];
    // Taken before any width changes; the ranges are moved from this position at the end.
    const int64_t position = Start(k) + o;
    TBoundary b = TextBoundary(p, o);
    // A cut inside a text makes two pieces with the same run, so that from here on the cut is
    // always between pieces.
    if (b.offset > 0) {
      TPiece tail = p.pieces[b.index];
      tail.text = tail.text.substr(b.offset);
      p.pieces[b.index].text.resize(b.offset);
      p.pieces.insert(p.pieces.begin() + static_cast<long>(b.index) + 1, std::move(tail));
      ++b.index;
    }
    auto block = std::make_unique<TBlock>();
    block->kind = TBlock::Paragraph;
    block->paragraph = std::make_unique<TParagraph>();
    TParagraph& next = *block->paragraph;
    next.startTag = p.startTag;
    next.hasPPr = p.hasPPr;
    next.pPrStartTag = p.pPrStartTag;
    next.pPr = p.pPr;
    // Wrappers open at the cut are closed in the first part and opened again in the second.
    std::vector<const TPiece*> open;
    // Works as a stack: an opening is pushed and a closing takes the last one off. What is left is
    // open at the cut, outermost first. The pointers lead into p.pieces, so both lists below are
    // filled before anything is erased there.
    for (size_t i = 0; i < b.index; ++i) {
      if (p.pieces[i].kind == TPieceKind::WrapOpen) open.push_back(&p.pieces[i]);
      if (p.pieces[i].kind == TPieceKind::WrapClose && !open.empty()) open.pop_back();
    }
    std::vector<TPiece> closing, opening;
    // Goes from the innermost outwards, so that the closing tags nest properly.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
      // Takes the name between "<" and the first blank, slash or bracket: "<w:smartTag w:uri=...>"
      // gives "w:smartTag".
      const std::string name = (*it)->raw.substr(1, (*it)->raw.find_first_of(" >/") - 1);
      closing.push_back({.kind = TPieceKind::WrapClose, .smartTag = (*it)->smartTag,
                         .raw = "</" + name + ">", .id = (*it)->id});
    }
    std::vector<std::pair<uint64_t, uint64_t>> renamed;
    for (const TPiece* wrap : open) {
      TPiece copy = *wrap;
      // The second half gets an identity of its own: an opening and its closing are paired by id,
      // and two wrappers sharing one could not be told apart.
      copy.id = m_.nextId++;
      renamed.emplace_back(wrap->id, copy.id);
      opening.push_back(copy);
    }
    next.pieces = opening;
    next.pieces.insert(next.pieces.end(), std::make_move_iterator(p.pieces.begin() + static_cast<long>(b.index)),
                       std::make_move_iterator(p.pieces.end()));
    p.pieces.erase(p.pieces.begin() + static_cast<long>(b.index), p.pieces.end());
    p.pieces.insert(p.pieces.end(), closing.begin(), closing.end());
    // The closings that moved over still carry the old ids and are joined to the new openings
    // here.
    for (TPiece& piece : next.pieces)
      if (piece.kind == TPieceKind::WrapClose)
        for (auto& [from, to] : renamed)
          if (piece.id == from) piece.id = to;
    // The new paragraph's width comes first, while p still has its full one: 9 units split at 3
    // leave 6 and 3.
    next.width = p.width - o;
    p.width = o;
    auto [parent, index] = ParentOf(&p, k);
    // The address is kept before the block is moved into the tree; the paragraph itself does not
    // move.
    TParagraph* added = block->paragraph.get();
    parent->insert(parent->begin() + static_cast<long>(index) + 1, std::move(block));
    // On the body's top level the flat list can be patched. In a table or another container the
    // cell marks may change as well, so everything is collected again.
    if (p.table == 0 && parent == &m_.body)
      SpliceParagraphs(k + 1, {added});
    else
      Rebuild();
    // A caret at the cut moves behind the new mark, to the start of the second paragraph.
    AdjustInsert(position, 1, into, typing);
    Changed(static_cast<int>(k), 1, 2, p.table != 0);
  }

  //! Inserts text (U+000D makes paragraphs) at the position.
  void InsertText(int64_t position, const std::u16string& text, const TWordMLRangeState* into,
                  bool typing) {
    // Goes from mark to mark and locates the position afresh before each step, because the step
    // before may have changed the paragraph and the offset. "a\rb" at 5 puts "a" at 5, splits at 6
    // and puts "b" at 7. A mark at the very end leaves an empty last piece, and nothing more is
    // inserted.
    size_t from = 0;
    while (from <= text.size()) {
      size_t mark = text.find(u'\r', from);
      const std::u16string piece =
          text.substr(from, mark == std::u16string::npos ? std::u16string::npos : mark - from);
      if (!piece.empty()) {
        auto [k, o] = Locate(position);
        InsertPlain(k, TextBoundary(*m_.paragraphs[k], o), piece, nullptr, into, typing,
                    Start(k) + o);
        // Counted from where the text really went: Locate pulls a position behind the last mark
        // back to stand before it.
        position = Start(k) + o + static_cast<int64_t>(piece.size());
      }
      if (mark == std::u16string::npos) break;
      auto [k, o] = Locate(position);
      Split(k, o, into, typing);
      position = Start(k) + o + 1;
      from = mark + 1;
    }
  }

  // ---- Deletion ----

  //! Deletes the units [a, b) of paragraph k's text (no mark).
  void DeleteInParagraph(size_t k, int a, int b) {
    if (a >= b) return;
    TParagraph& p = *m_.paragraphs[k];
    // The start takes its last place and the end its first, so marks without width at both edges
    // are left out to begin with. The loop below takes them in where a field or wrapper is covered
    // whole.
    TBoundary left = RightBoundary(p, a), right = LeftBoundary(p, b);
    // Both cuts are inside one text and no piece disappears. When the start is at the piece's
    // beginning, the general branch does the same by trimming its front.
    if (left.index == right.index && left.offset > 0) {
      p.pieces[left.index].text.erase(left.offset, right.offset - left.offset);
    } else {
      size_t first = left.index, last = right.index;
      if (left.offset > 0) {
        p.pieces[left.index].text.resize(left.offset);
        first = left.index + 1;
      }
      if (right.offset > 0 && right.index < p.pieces.size())
        p.pieces[right.index].text.erase(0, right.offset);
      // What lies between goes, but a field or wrapper only as a whole: one that starts inside
      // and ends at the deletion's end (or starts at its start and ends inside) goes whole.
      std::vector<uint64_t> begins, ends;
      auto has = [](const std::vector<uint64_t>& ids, uint64_t id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
      };
      // Repeats until nothing is added, because a mark taken in may complete another pair. In
      // "ab", a field with the result "cd", deleting all four units covers the beginning, so the
      // FieldEnd behind them is taken too and the field goes. Deleting "cd" alone reaches neither
      // mark, and the field stays with an empty result, which SetFieldResult relies on.
      for (bool grown = true; grown;) {
        grown = false;
        begins.clear();
        ends.clear();
        for (size_t i = first; i < last; ++i) {
          const TPiece& piece = p.pieces[i];
          if (piece.kind == TPieceKind::FieldBegin || piece.kind == TPieceKind::WrapOpen)
            begins.push_back(piece.id);
          if (piece.kind == TPieceKind::FieldEnd || piece.kind == TPieceKind::WrapClose)
            ends.push_back(piece.id);
        }
        while (last < p.pieces.size() && WidthOf(p.pieces[last]) == 0 &&
               (p.pieces[last].kind == TPieceKind::FieldEnd ||
                p.pieces[last].kind == TPieceKind::WrapClose) &&
               has(begins, p.pieces[last].id)) {
          ++last;
          grown = true;
        }
        // The same towards the front, for a field or wrapper whose end is inside. Hidden pieces
        // are stepped over, since a field's code stands between its beginning and its separator;
        // passing them does not yet drop them.
        while (first > 0 && WidthOf(p.pieces[first - 1]) == 0) {
          const TPiece& q = p.pieces[first - 1];
          const bool structural = q.hidden || q.kind == TPieceKind::FieldBegin ||
                                  q.kind == TPieceKind::FieldSeparate ||
                                  q.kind == TPieceKind::FieldCode || q.kind == TPieceKind::WrapOpen;
          if (!structural || !(q.hidden || has(ends, q.id))) break;
          --first;
          grown = true;
        }
      }
      // Both marks must be in the span. Half a pair left behind would be a field or wrapper that
      // FindField or the written XML could not close.
      auto whole = [&](uint64_t id) {
        return std::find(begins.begin(), begins.end(), id) != begins.end() &&
               std::find(ends.begin(), ends.end(), id) != ends.end();
      };
      std::vector<TPiece> kept;
      kept.reserve(p.pieces.size());
      for (size_t i = 0; i < p.pieces.size(); ++i) {
        TPiece& piece = p.pieces[i];
        bool drop = false;
        if (i >= first && i < last) {
          switch (piece.kind) {
            case TPieceKind::FieldBegin:
            case TPieceKind::FieldCode:
            case TPieceKind::FieldSeparate:
            case TPieceKind::FieldEnd:
            case TPieceKind::WrapOpen:
            case TPieceKind::WrapClose:
              drop = whole(piece.id);
              break;
            default:
              // Visible content in the span always goes; a hidden piece goes only together with
              // its field.
              drop = !piece.hidden || whole(piece.id);
          }
        }
        if (!drop && piece.kind == TPieceKind::Text && piece.text.empty() && !piece.hidden &&
            i >= left.index && i <= right.index)
          drop = true;
        if (!drop) kept.push_back(std::move(piece));
      }
      p.pieces = std::move(kept);
    }
    p.width -= b - a;
    Invalidate(k);
    // Start(k) depends on the paragraphs before k alone, so it holds although k has just changed
    // its width.
    AdjustDelete(Start(k) + a, b - a);
    Changed(static_cast<int>(k), 1, 1, false);
  }

  //! Joins paragraph k with the next one when it follows in the same container (its mark
  //! goes); `takeNext`: the joined paragraph takes the next one's properties.
  bool MergeWithNext(size_t k, bool takeNext) {
    // Answers false for the document's last paragraph and where a table or the end of a cell
    // follows. Those marks survive every deletion, which keeps the table's grid and the last
    // paragraph.
    if (k + 1 >= m_.paragraphs.size()) return false;
    TParagraph& p = *m_.paragraphs[k];
    auto [parent, index] = ParentOf(&p, k);
    if (index + 1 >= parent->size() || (*parent)[index + 1]->kind != TBlock::Paragraph) return false;
    TParagraph& next = *(*parent)[index + 1]->paragraph;
    // The mark's position, read while the first paragraph still has its old width.
    const int64_t mark = Start(k) + p.width;
    // DeleteSpan asks for this when nothing of the first paragraph is left: the text that remains
    // is the next one's and should look as it did.
    if (takeNext) {
      p.startTag = next.startTag;
      p.hasPPr = next.hasPPr;
      p.pPrStartTag = next.pPrStartTag;
      p.pPr = next.pPr;
    }
    p.pieces.insert(p.pieces.end(), std::make_move_iterator(next.pieces.begin()),
                    std::make_move_iterator(next.pieces.end()));
    p.width += next.width;
    // Read now, because erasing the block below frees `next`.
    const bool table = p.table != 0;
    const bool flat = !table && next.table == 0 && parent == &m_.body;
    parent->erase(parent->begin() + static_cast<long>(index) + 1);
    if (flat)
      DropParagraph(k + 1);
    else
      Rebuild();
    AdjustDelete(mark, 1);
    Changed(static_cast<int>(k), 2, 1, table);
    return true;
  }

  //! Deletes [s, e): texts of every paragraph touched; marks where paragraphs can join.
  //! Answers whether anything went.
  bool DeleteSpan(int64_t s, int64_t e) {
    const int64_t length = Length();
    s = std::clamp<int64_t>(s, 0, length);
    e = std::clamp<int64_t>(e, 0, length);
    if (s >= e) return false;
    const size_t k = Locate(s).first;
    // The last unit that goes is e - 1; a span ending at a paragraph's start does not touch that
    // paragraph.
    const size_t m = Locate(e - 1).first;
    bool any = false;
    // Goes from the last paragraph to the first, so that changing or joining the later ones leaves
    // the indices and starts of the earlier ones as they were.
    for (size_t j = m + 1; j-- > k;) {
      const int64_t start = Start(j);
      const int width = m_.paragraphs[j]->width;
      const int a = j == k ? static_cast<int>(s - start) : 0;
      // Counts the mark as one unit behind the text, and `b` leaves it out again. Deleting [1, 5)
      // of "abc\rdef\r" first takes "d" from the second paragraph, then "bc" from the first, whose
      // bFull of 4 exceeds its width of 3, so the two join as "aef\r".
      const int64_t bFull = j == m ? e - start : width + 1;
      const int b = static_cast<int>(std::min<int64_t>(bFull, width));
      if (a < b) {
        DeleteInParagraph(j, a, b);
        any = true;
      }
      if (bFull > width && MergeWithNext(j, a == 0)) any = true;
    }
    return any;
  }

  // ---- Fields ----

  struct TFieldPlace {
    // Indices into the flat list and the pieces hold only until the next edit, so callers search
    // again after each change.
    size_t paragraph = 0, begin = 0;
    size_t endParagraph = 0, end = 0;
    bool separate = false;
    size_t separateParagraph = 0, separateIndex = 0;
    // The result lies between the separator and the end mark. Without a separator both ends are at
    // the end mark and the result is empty.
    int64_t resultStart = 0, resultEnd = 0, beginPosition = 0;
    bool found = false;
  };

  // Walks the whole document, since a field may begin in one paragraph and end in another. All
  // marks of a field share its id. `found` stays true only if both the beginning and the end were
  // met, in that order.
  TFieldPlace FindField(uint64_t id) {
    TFieldPlace place;
    for (size_t k = 0; k < m_.paragraphs.size(); ++k) {
      const auto& pieces = m_.paragraphs[k]->pieces;
      int64_t at = Start(k);
      for (size_t i = 0; i < pieces.size(); ++i) {
        const TPiece& piece = pieces[i];
        if (piece.id == id) {
          if (piece.kind == TPieceKind::FieldBegin) {
            place.found = true;
            place.paragraph = k;
            place.begin = i;
            place.beginPosition = at;
            place.resultStart = at;
          } else if (piece.kind == TPieceKind::FieldSeparate) {
            place.separate = true;
            place.separateParagraph = k;
            place.separateIndex = i;
            place.resultStart = at;
          } else if (piece.kind == TPieceKind::FieldEnd) {
            place.endParagraph = k;
            place.end = i;
            place.resultEnd = at;
            if (!place.separate) place.resultStart = at;
            return place;
          }
        }
        at += WidthOf(piece);
      }
    }
    place.found = false;
    return place;
  }

  //! The fields (not those inside another field's code) whose begin and end lie in [from, to],
  //! in document order; one walk over the document.
  std::vector<uint64_t> FieldIds(int64_t from, int64_t to) {
    std::vector<std::pair<uint64_t, int64_t>> begins;
    // The ends are gathered by id, so nested fields are paired as easily as plain ones.
    std::unordered_map<uint64_t, int64_t> ends;
    for (size_t k = 0; k < m_.paragraphs.size(); ++k) {
      int64_t at = Start(k);
      for (const TPiece& piece : m_.paragraphs[k]->pieces) {
        // A hidden beginning belongs to a field inside another one's code and is not listed.
        if (piece.kind == TPieceKind::FieldBegin && !piece.hidden) begins.emplace_back(piece.id, at);
        if (piece.kind == TPieceKind::FieldEnd) ends[piece.id] = at;
        at += WidthOf(piece);
      }
    }
    std::vector<uint64_t> ids;
    for (const auto& [id, begin] : begins) {
      auto end = ends.find(id);
      // Both bounds are inclusive: a field that ends exactly at `to` counts.
      if (end != ends.end() && begin >= from && end->second <= to) ids.push_back(id);
    }
    return ids;
  }

  // A code may be spread over several pieces, which are joined in order. A field without code, or
  // an id that is gone, gives an empty text and therefore type 0.
  std::u16string FieldCode(uint64_t id) {
    std::u16string code;
    for (TParagraph* p : m_.paragraphs)
      for (const TPiece& piece : p->pieces)
        if (piece.kind == TPieceKind::FieldCode && piece.id == id) code += piece.text;
    return code;
  }

  void SetFieldCode(uint64_t id, const std::u16string& code) {
    TFieldPlace place = FindField(id);
    if (!place.found) throw EWordMLError("TWordMLField", "Поля больше нет в документе", "Code");
    TParagraph& p = *m_.paragraphs[place.paragraph];
    // The formatting comes from the beginning mark, as the old code pieces and their runs are
    // about to go.
    TRunRef run = p.pieces[place.begin].run;
    for (TParagraph* q : m_.paragraphs)
      q->pieces.erase(std::remove_if(q->pieces.begin(), q->pieces.end(),
                                     [id](const TPiece& piece) {
                                       return piece.kind == TPieceKind::FieldCode && piece.id == id;
                                     }),
                      q->pieces.end());
    // The indices found earlier need not hold after the removal.
    place = FindField(id);
    TParagraph& again = *m_.paragraphs[place.paragraph];
    // The code becomes one hidden piece right behind the beginning. It has no width, so neither
    // the starts nor the ranges move, but the content listeners are told.
    again.pieces.insert(again.pieces.begin() + static_cast<long>(place.begin) + 1,
                        TPiece{.kind = TPieceKind::FieldCode, .hidden = true, .text = code,
                               .run = run, .raw = "<w:instrText>", .id = id});
    Changed(static_cast<int>(place.paragraph), 1, 1, false);
  }

  //! Replaces the field's result by the text.
  void SetFieldResult(uint64_t id, const std::u16string& text, const TWordMLRangeState* into) {
    TFieldPlace place = FindField(id);
    if (!place.found) throw EWordMLError("TWordMLField", "Поля больше нет в документе", "Result");
    // A field read without a separator gets one before its end mark, so that the result has a
    // place of its own.
    if (!place.separate) {
      TParagraph& p = *m_.paragraphs[place.endParagraph];
      TPiece separate{.kind = TPieceKind::FieldSeparate,
                      .run = p.pieces[place.end].run,
                      .raw = "<w:fldChar w:fldCharType=\"separate\"/>",
                      .id = id};
      p.pieces.insert(p.pieces.begin() + static_cast<long>(place.end), separate);
      place = FindField(id);
    }
    // A range that held the whole result holds the new one (a field updated inside an area stays
    // in it): its ends at the result's ends are put back after the replacement.
    const int64_t resultStart = place.resultStart, resultEnd = place.resultEnd;
    std::vector<std::pair<std::shared_ptr<TWordMLRangeState>, std::pair<bool, bool>>> holders;
    // `into` is left out because the insertion itself makes it grow, and empty ranges hold nothing
    // that could be kept. The list owns the states, so they live until their ends are put back.
    for (auto& weak : m_.ranges)
      if (auto state = weak.lock(); state && state.get() != into && state->start <= resultStart &&
                                    state->end >= resultEnd && state->end > state->start)
        holders.push_back({state, {state->start == resultStart, state->end == resultEnd}});
    // Only the result goes; the field's own marks are outside the span and stay.
    DeleteSpan(place.resultStart, place.resultEnd);
    place = FindField(id);
    TParagraph& p = *m_.paragraphs[place.endParagraph];
    // The result keeps the formatting of the field's runs.
    TRunRef run;
    // The nearest piece before the end mark wins if it is visible or belongs to this field.
    for (size_t i = place.end; i-- > 0 && !run;)
      if (p.pieces[i].id == id || IsRunBearing(p.pieces[i])) run = p.pieces[i].run;
    // A run object of its own: InsertPlain joins text only where the run is the same object, so
    // the result never melts into a neighbouring piece.
    auto plain = std::make_shared<TRun>(run ? *run : TRun());
    plain->startTag = "<w:r>";
    // The text goes in without splitting a paragraph, so marks become blanks: "a\rb" is written as
    // "a b", equally long.
    const std::u16string flat = [&] {
      std::u16string t = text;
      std::replace(t.begin(), t.end(), u'\r', u' ');
      return t;
    }();
    InsertPlain(place.endParagraph, {place.end, 0}, flat, plain, into, false, place.resultEnd);
    // Take a range 5 to 8 around a result 5 to 8 and a new text of 4 units. The deletion leaves it
    // at 5 to 5, the insertion pushes it to 9 to 9, and here its start returns to 5. A range 2 to
    // 8 is left ending at 5, and its end is raised to 9.
    const int64_t newEnd = resultStart + static_cast<int64_t>(flat.size());
    for (auto& [state, ends] : holders) {
      if (ends.first) state->start = resultStart;
      if (ends.second) state->end = std::max(state->end, newEnd);
    }
  }

  //! Puts a new field with the code at the position; answers its identity.
  uint64_t AddField(int64_t position, const std::u16string& code) {
    // The marks and the code have no width, so the positions after them stay and no range is
    // adjusted.
    auto [k, o] = Locate(position);
    TParagraph& p = *m_.paragraphs[k];
    TBoundary b = TextBoundary(p, o);
    // Cuts the text as Split does, so that the marks always stand between pieces.
    if (b.offset > 0) {
      TPiece tail = p.pieces[b.index];
      tail.text = tail.text.substr(b.offset);
      p.pieces[b.index].text.resize(b.offset);
      p.pieces.insert(p.pieces.begin() + static_cast<long>(b.index) + 1, std::move(tail));
      ++b.index;
    }
    const TRunRef near = RunNear(p, b.index);
    // Each mark gets a copy of the neighbouring run, so none of them shares an object with the
    // text around it.
    auto part = [&] {
      auto run = std::make_shared<TRun>(*near);
      run->startTag = "<w:r>";
      return run;
    };
    // One identity for all four pieces is what later ties them together.
    const uint64_t id = m_.nextId++;
    std::vector<TPiece> pieces = {
        {.kind = TPieceKind::FieldBegin, .run = part(), .raw = "<w:fldChar w:fldCharType=\"begin\"/>", .id = id},
        {.kind = TPieceKind::FieldCode, .hidden = true, .text = code, .run = part(), .raw = "<w:instrText>", .id = id},
        {.kind = TPieceKind::FieldSeparate, .run = part(), .raw = "<w:fldChar w:fldCharType=\"separate\"/>", .id = id},
        {.kind = TPieceKind::FieldEnd, .run = part(), .raw = "<w:fldChar w:fldCharType=\"end\"/>", .id = id}};
    p.pieces.insert(p.pieces.begin() + static_cast<long>(b.index), pieces.begin(), pieces.end());
    Changed(static_cast<int>(k), 1, 1, false);
    return id;
  }

  std::u16string FieldResultFor(uint64_t id) {
    const std::u16string code = FieldCode(id);
    const int type = WordML::FieldTypeOfCode(ToUtf8(code));
    // The argument after the keyword: the quoted text, or the next word.
    size_t at = code.find_first_not_of(u" \t");
    // Moves from the keyword's first letter to the first sign behind it, then over the blanks. '
    // DOCPROPERTY "Number" ' thus arrives at the quote and gives Number. A keyword alone leaves
    // the argument empty.
    at = code.find_first_of(u" \t\"", at);
    at = at == std::u16string::npos ? code.size() : code.find_first_not_of(u" \t", at);
    std::u16string argument;
    if (at != std::u16string::npos && at < code.size()) {
      if (code[at] == u'"') {
        const size_t close = code.find(u'"', at + 1);
        // Without a closing quote the rest of the code is the argument.
        argument = code.substr(at + 1, close == std::u16string::npos ? std::u16string::npos
                                                                      : close - at - 1);
      } else {
        // An unquoted argument also ends at a backslash, where the switches begin.
        const size_t end = code.find_first_of(u" \t\\", at);
        argument = code.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
      }
    }
    if (type == WordML::kFieldComments) return argument;
    if (type == WordML::kFieldDocProperty) {
      const std::string name = ToUtf8(argument);
      // The name must match exactly. A property the document lacks gives a fixed text, so the
      // field shows that something is missing and not an empty place.
      for (const TCustomProperty& property : m_.custom)
        if (property.name == name) return ToUtf16(property.value);
      return ToUtf16(WordML::kUnknownPropertyText);
    }
    return {};
  }

  // Tells the kinds whose result can be worked out here. Update leaves the others alone, which
  // keeps the result they were read with; FieldResultFor would give them an empty one.
  bool UpdatesResult(uint64_t id) {
    const int type = WordML::FieldTypeOfCode(ToUtf8(FieldCode(id)));
    return type == WordML::kFieldComments || type == WordML::kFieldDocProperty;
  }

  // ---- Text out ----

  std::u16string TextOf(int64_t s, int64_t e) {
    std::u16string out;
    const int64_t length = Length();
    s = std::clamp<int64_t>(s, 0, length);
    e = std::clamp<int64_t>(e, 0, length);
    if (s >= e) return out;
    const size_t first = Locate(s).first;
    for (size_t k = first; k < m_.paragraphs.size(); ++k) {
      const int64_t start = Start(k);
      if (start >= e) break;
      const TParagraph& p = *m_.paragraphs[k];
      int64_t at = start;
      for (const TPiece& piece : p.pieces) {
        const int width = WidthOf(piece);
        // Marks of fields, wrappers and hidden code take no room and add nothing to the text.
        if (width == 0) continue;
        const int64_t a = std::max(s, at), b = std::min(e, at + width);
        if (a < b) {
          // The overlap is in document positions; taking off the piece's own position gives the
          // place in its text.
          if (piece.kind == TPieceKind::Text) out += piece.text.substr(a - at, b - a);
          else if (piece.kind == TPieceKind::Tab) out += u'\t';
          else out += u'\v';
        }
        at += width;
      }
      // Here `at` is the position of the paragraph mark, which belongs to the text only if it lies
      // in [s, e). Every unit of the range gives one unit of text, so text.size() equals e - s.
      if (at >= s && at < e) out += p.cellLast ? u'\a' : u'\r';
    }
    return out;
  }

  // ---- Styles ----

  const TStyleInfo* StyleByName(const std::string& name) const {
    // The name goes before the id: a style called "Normal" is found even if another one has that
    // as its id.
    for (const auto& [id, style] : m_.styleById)
      if (style.name == name) return &style;
    auto found = m_.styleById.find(name);
    return found == m_.styleById.end() ? nullptr : &found->second;
  }

  std::string StyleIdOf(const TParagraph& p) const {
    std::string id = PropValue(p.pPr, "w:pStyle", "w:val");
    return id.empty() ? m_.defaultParagraphStyle : id;
  }

  std::string StyleNameOf(const TParagraph& p) const {
    const std::string id = StyleIdOf(p);
    auto found = m_.styleById.find(id);
    // A style the document does not define answers with its id, so the name is not lost.
    return found == m_.styleById.end() ? id : found->second.name;
  }

  //! The style and those it is based on, nearest first.
  std::vector<const TStyleInfo*> StyleChain(const std::string& id) const {
    std::vector<const TStyleInfo*> chain;
    std::string at = id;
    // The limit of 16 ends the walk when styles are based on each other in a circle; a base that
    // is not defined ends it too.
    while (!at.empty() && chain.size() < 16) {
      auto found = m_.styleById.find(at);
      if (found == m_.styleById.end()) break;
      chain.push_back(&found->second);
      at = found->second.basedOn;
    }
    return chain;
  }

  //! The paragraph's indents (twips: first line, left, right) and alignment.
  void FormatOf(const TParagraph& p, int64_t& first, int64_t& left, int64_t& right,
                int& alignment) const {
    // The paragraph's own properties come first, then the nearest style that has any. The w:ind
    // element counts as one value: a paragraph that has its own takes nothing of the indents of
    // its style.
    std::string ind, jc;
    for (const TProp& prop : p.pPr) {
      if (prop.name == "w:ind") ind = prop.raw;
      if (prop.name == "w:jc") jc = AttributeOf(prop.raw, "w:val");
    }
    for (const TStyleInfo* style : StyleChain(StyleIdOf(p))) {
      if (ind.empty()) ind = style->ind;
      if (jc.empty()) jc = style->jc;
    }
    first = TwipsToPoints(AttributeOf(ind, "w:first-line"));
    const std::string hanging = AttributeOf(ind, "w:hanging");
    // A hanging indent is a negative first line and overrules w:first-line: w:hanging="360" gives
    // -360, and SetFormat turns that back into 360.
    if (!hanging.empty()) first = -TwipsToPoints(hanging);
    left = TwipsToPoints(AttributeOf(ind, "w:left"));
    right = TwipsToPoints(AttributeOf(ind, "w:right"));
    // Any value not named here, and a missing one as well, counts as left.
    alignment = jc == "center" ? WordML::kAlignCenter
                : jc == "right" ? WordML::kAlignRight
                : jc == "both"  ? WordML::kAlignJustify
                                : WordML::kAlignLeft;
  }

  void SetFormat(size_t k, const int64_t* first, const int64_t* left, const int64_t* right,
                 const int* alignment) {
    TParagraph& p = *m_.paragraphs[k];
    if (first || left || right) {
      // All three indents are read with the styles applied and written together. As w:ind counts
      // as a whole, writing only the one that changed would drop those the style gives.
      int64_t f, l, r;
      int a;
      FormatOf(p, f, l, r, a);
      if (first) f = *first;
      if (left) l = *left;
      if (right) r = *right;
      std::string raw = "<w:ind w:left=\"" + std::to_string(l) + "\" w:right=\"" +
                        std::to_string(r) + "\"";
      raw += f < 0 ? " w:hanging=\"" + std::to_string(-f) + "\"/>"
                   : " w:first-line=\"" + std::to_string(f) + "\"/>";
      SetProp(p, "w:ind", raw, kAfterInd);
    }
    if (alignment) {
      static const char* names[] = {"left", "center", "right", "both"};
      SetProp(p, "w:jc",
              std::string("<w:jc w:val=\"") + names[std::clamp(*alignment, 0, 3)] + "\"/>",
              kAfterJc);
    }
    Changed(static_cast<int>(k), 1, 1, false);
  }

  // Takes the first visible piece from the position onwards. If its run states no size, the
  // nearest style that has one decides, and after that 10 points.
  double SizeAt(int64_t position) {
    auto [k, o] = Locate(position);
    const TParagraph& p = *m_.paragraphs[k];
    const TBoundary b = LeftBoundary(p, o);
    size_t index = b.offset > 0 ? b.index : b.index;
    for (size_t i = index; i < p.pieces.size(); ++i)
      if (IsRunBearing(p.pieces[i])) {
        index = i;
        break;
      }
    if (index < p.pieces.size() && p.pieces[index].run && p.pieces[index].run->sizePt > 0)
      return p.pieces[index].run->sizePt;
    for (const TStyleInfo* style : StyleChain(StyleIdOf(p)))
      if (style->sizePt > 0) return style->sizePt;
    return 10;
  }

  TWordMLDocument& d_;
  TModel& m_;
};

}  // namespace WordML::detail

namespace {

TEngine Edit(TWordMLDocument& document) { return TEngine(document); }

//! The standard prologue of a new document.
const char* kEmptyDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<w:wordDocument xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\""
    " xmlns:wx=\"http://schemas.microsoft.com/office/word/2003/auxHint\""
    " xmlns:o=\"urn:schemas-microsoft-com:office:office\""
    " xmlns:dt=\"uuid:C2F41010-65B3-11d1-A29F-00AA00C14882\""
    " xmlns:wsp=\"http://schemas.microsoft.com/office/word/2003/wordml/sp2\""
    " w:macrosPresent=\"no\" w:embeddedObjPresent=\"no\" w:ocxPresent=\"no\""
    " xml:space=\"preserve\">"
    "<w:fonts><w:defaultFonts w:ascii=\"Times New Roman\" w:fareast=\"Times New Roman\""
    " w:h-ansi=\"Times New Roman\" w:cs=\"Times New Roman\"/></w:fonts>"
    "<w:styles><w:style w:type=\"paragraph\" w:default=\"on\" w:styleId=\"Normal\">"
    "<w:name w:val=\"Normal\"/><w:rPr><w:sz w:val=\"24\"/><w:lang w:val=\"RU\"/></w:rPr>"
    "</w:style><w:style w:type=\"character\" w:default=\"on\" w:styleId=\"DefaultParagraphFont\">"
    "<w:name w:val=\"Default Paragraph Font\"/></w:style></w:styles>"
    "<w:docPr><w:view w:val=\"print\"/></w:docPr>"
    "<w:body><w:p/></w:body></w:wordDocument>";

}  // namespace

// ---- TWordMLDocument -------------------------------------------------------------------------

TWordMLDocument::TWordMLDocument() : model_(std::make_unique<TModel>()) {}
// Defined here because the model's type is complete in this file; destroying a unique_ptr needs
// the whole type.
TWordMLDocument::~TWordMLDocument() = default;

std::shared_ptr<TWordMLDocument> TWordMLDocument::Create() { return FromXml(kEmptyDocument); }

std::shared_ptr<TWordMLDocument> TWordMLDocument::FromXml(const std::string& xml) {
  // The document must be owned by a shared_ptr from the start: ranges, fields and the other
  // objects it hands out get their reference through shared_from_this.
  std::shared_ptr<TWordMLDocument> document(new TWordMLDocument());
  ReadWordML(xml, std::string(), false, *document->model_, document->model_->nextId);
  // Positions exist only after this. Watching the selection then makes edits move it like any
  // other range.
  Edit(*document).Rebuild();
  Edit(*document).Watch(document->model_->selection);
  return document;
}

std::shared_ptr<TWordMLDocument> TWordMLDocument::FromFile(const std::string& path) {
  // Asked beforehand so that a missing file is reported by its path as such and not as a broken
  // document.
  if (!std::ifstream(path))
    throw EWordMLError("TWordMLDocument", "Не найден файл документа: " + path, "Load");
  std::shared_ptr<TWordMLDocument> document(new TWordMLDocument());
  ReadWordML({}, path, true, *document->model_, document->model_->nextId);
  Edit(*document).Rebuild();
  Edit(*document).Watch(document->model_->selection);
  return document;
}

TWordMLRange TWordMLDocument::Range(int64_t start, int64_t end) {
  return TWordMLRange(shared_from_this(), Edit(*this).NewRange(start, end));
}

TWordMLRange TWordMLDocument::Content() { return Range(0, Length()); }

int64_t TWordMLDocument::Length() const {
  // The engine takes a document it may change; here only the cached starts are filled in, hence
  // the cast in a const method.
  return Edit(const_cast<TWordMLDocument&>(*this)).Length();
}

TWordMLStyles TWordMLDocument::Styles() {
  TWordMLStyles styles;
  styles.document_ = shared_from_this();
  return styles;
}

TWordMLProperties TWordMLDocument::CustomDocumentProperties() {
  TWordMLProperties properties;
  properties.document_ = shared_from_this();
  return properties;
}

TWordMLRange::TFields TWordMLDocument::Fields() {
  TWordMLRange::TFields fields;
  fields.document_ = shared_from_this();
  // The ids are collected once. A field added elsewhere later is not in this collection, and one
  // deleted stays listed until its Exists() is asked.
  fields.ids_ = Edit(*this).FieldIds(0, Length());
  return fields;
}

TWordMLSelection TWordMLDocument::Selection() {
  TWordMLSelection selection;
  selection.document_ = shared_from_this();
  return selection;
}

// Protection is asked about on the user's paths only: UserTypeText, UserTypeParagraph and
// UserDelete. Edits through ranges, fields and the selection object go through, so a program can
// fill in a protected document.
void TWordMLDocument::Protect(int type, const std::string& phrase, bool restrictStyles) {
  if (type != 3)
    throw EWordMLError("TWordMLDocument",
                       "Поддерживается только защита, оставляющая открытыми области для всех (3)",
                       "Protect");
  if (model_->isProtected)
    throw EWordMLError("TWordMLDocument", "Документ уже защищён", "Protect");
  model_->isProtected = true;
  model_->protectionType = type;
  model_->phrase = phrase;
  model_->restrictStyles = restrictStyles;
}

void TWordMLDocument::Unprotect(const std::string& phrase) {
  if (!model_->isProtected) return;
  // Compared in full whatever the first difference, and never quoted.
  const std::string& kept = model_->phrase;
  // Phrases of unequal length differ from the outset, so a mere beginning of the kept phrase does
  // not pass.
  unsigned char difference = kept.size() == phrase.size() ? 0 : 1;
  for (size_t i = 0; i < phrase.size(); ++i)
    difference |= static_cast<unsigned char>(phrase[i] ^ (i < kept.size() ? kept[i] : 0));
  if (difference != 0)
    throw EWordMLError("TWordMLDocument", "Неверная фраза снятия защиты документа", "Unprotect");
  model_->isProtected = false;
  model_->protectionType = 0;
  model_->phrase.clear();
}

bool TWordMLDocument::Protected() const { return model_->isProtected; }
int TWordMLDocument::ProtectionType() const { return model_->protectionType; }
bool TWordMLDocument::RestrictStyles() const { return model_->restrictStyles; }
bool TWordMLDocument::TrackRevisions() const { return model_->trackRevisions; }
void TWordMLDocument::SetTrackRevisions(bool on) { model_->trackRevisions = on; }
bool TWordMLDocument::ShowRevisions() const { return model_->showRevisions; }
void TWordMLDocument::SetShowRevisions(bool on) { model_->showRevisions = on; }
bool TWordMLDocument::Saved() const { return model_->saved; }

void TWordMLDocument::SetSaved(bool saved) {
  // Setting the same value again is silent, so listeners hear of real changes only.
  if (model_->saved == saved) return;
  model_->saved = saved;
  Fire(model_->savedListeners, saved);
}

void TWordMLDocument::RemoveSmartTags() {
  bool any = false;
  for (TParagraph* p : model_->paragraphs) {
    std::vector<uint64_t> removed;
    const size_t before = p->pieces.size();
    // Only the opening and closing pieces go; the text between them stays. They have no width, so
    // the starts and the ranges remain right.
    p->pieces.erase(std::remove_if(p->pieces.begin(), p->pieces.end(),
                                   [&](const TPiece& piece) {
                                     return (piece.kind == TPieceKind::WrapOpen ||
                                             piece.kind == TPieceKind::WrapClose) &&
                                            piece.smartTag;
                                   }),
                    p->pieces.end());
    p->pieces.erase(std::remove_if(p->pieces.begin(), p->pieces.end(),
                                   [](const TPiece& piece) {
                                     return piece.kind == TPieceKind::Outside &&
                                            piece.raw.rfind("<w:smartTagPr", 0) == 0;
                                   }),
                    p->pieces.end());
    any = any || p->pieces.size() != before;
  }
  // Reported as every paragraph replaced by itself, in one notice for the whole document.
  if (any) Edit(*this).Changed(0, ParagraphCount(), ParagraphCount(), false);
}

bool TWordMLDocument::SmartTagsAsXMLProps() const { return model_->smartTagsAsXmlProps; }
void TWordMLDocument::SetSmartTagsAsXMLProps(bool on) { model_->smartTagsAsXmlProps = on; }
bool TWordMLDocument::ScreenUpdating() const { return model_->screenUpdating; }

void TWordMLDocument::SetScreenUpdating(bool on) {
  model_->screenUpdating = on;
  if (on) {
    // What moved while the screen was off is not announced afterwards.
    model_->notifiedStart = model_->selection->start;
    model_->notifiedEnd = model_->selection->end;
  }
}

void TWordMLDocument::ScrollIntoView(const TWordMLRange& range) {
  Fire(model_->viewListeners, TWordMLViewRequest::ScrollIntoView, range.Start(), range.End());
}

void TWordMLDocument::Activate() {
  model_->active = true;
  Fire(model_->viewListeners, TWordMLViewRequest::Activate, int64_t{0}, int64_t{0});
}

bool TWordMLDocument::Active() const { return model_->active; }

void TWordMLDocument::Close() {
  // The flag is set before the listeners are called: one that closes the document again returns at
  // once and does not start a second round. A closed document can still be read.
  if (model_->closed) return;
  model_->closed = true;
  model_->active = false;
  Fire(model_->viewListeners, TWordMLViewRequest::Close, int64_t{0}, int64_t{0});
}

bool TWordMLDocument::Closed() const { return model_->closed; }

std::string TWordMLDocument::Xml() const {
  std::string out = WritePrologue(*model_);
  // A std::function, because the lambda calls itself for nested containers.
  std::function<void(const TBlocks&)> write = [&](const TBlocks& blocks) {
    for (const auto& block : blocks) {
      switch (block->kind) {
        case TBlock::Paragraph:
          // The end is the width and one more, so that the paragraph's mark is written too.
          WriteParagraph(*block->paragraph, 0, block->paragraph->width + 1, out);
          break;
        case TBlock::Container:
          out += block->startTag;
          write(block->children);
          out += block->endTag;
          break;
        case TBlock::Verbatim:
          out += block->raw;
      }
    }
  };
  write(model_->body);
  return out + WriteEpilogue(*model_);
}

void TWordMLDocument::SaveToFile(const std::string& path) const {
  // The text is complete before the file is opened, because opening empties the file.
  const std::string text = Xml();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closed before the test: buffered data may fail to reach the disk only now. The saved flag is
  // not touched; setting it is left to the caller.
  out.close();
  if (!out) throw EWordMLError("TWordMLDocument", "Не удалось записать файл: " + path, "Save");
}

namespace {

// Both ends are inclusive, so a caret right behind an open range's last letter is still inside it.
// The span must fit into one open range; two that touch do not add up.
bool InsideEditor(const TModel& m, int64_t s, int64_t e, TWordMLRangeState** editor) {
  for (const auto& state : m.editors)
    if (state->start <= s && e <= state->end) {
      if (editor) *editor = state.get();
      return true;
    }
  return false;
}

//! Typing over the selection, by the user (`check`) or the program.
bool TypeOver(TWordMLDocument& document, const std::u16string& text, bool check) {
  TModel& m = document.Model();
  TEngine edit(document);
  const int64_t s = m.selection->start, e = m.selection->end;
  TWordMLRangeState* editor = nullptr;
  // The open range is found before the deletion and passed on as the range the text goes into.
  // That way it takes in text typed at its end, and the next letter is allowed too.
  const bool inside = InsideEditor(m, s, e, &editor);
  if (check && m.isProtected && !inside) return false;
  if (s < e) edit.DeleteSpan(s, e);
  // A mark that could not go, such as one before a table, may leave the selection with some
  // length; typing needs a single caret.
  m.selection->end = m.selection->start;
  // The insertion itself moves the caret behind the text, since the selection starts where the
  // text goes in.
  edit.InsertText(m.selection->start, text, editor, true);
  edit.NoteSelection();
  return true;
}

}  // namespace

bool TWordMLDocument::UserTypeText(const std::u16string& text) {
  if (text.empty()) return false;
  return TypeOver(*this, text, true);
}

bool TWordMLDocument::UserTypeParagraph() { return TypeOver(*this, u"\r", true); }

bool TWordMLDocument::UserDelete(bool forward) {
  TEngine edit(*this);
  int64_t s = model_->selection->start, e = model_->selection->end;
  if (s == e) {
    if (forward) {
      // The document's last mark cannot be deleted, so behind the last letter there is nothing to
      // take.
      if (s >= Length() - 1) return false;
      e = s + 1;
      // Both halves of a surrogate pair go together; one left alone would show as U+FFFD.
      const std::u16string next = edit.TextOf(s, s + 2);
      if (next.size() == 2 && IsSurrogateHigh(next[0]) && IsSurrogateLow(next[1])) e = s + 2;
    } else {
      if (s == 0) return false;
      s = e - 1;
      const std::u16string before = edit.TextOf(std::max<int64_t>(0, e - 2), e);
      if (before.size() == 2 && IsSurrogateHigh(before[0]) && IsSurrogateLow(before[1])) s = e - 2;
    }
  }
  // Judged by the units that would go and not by the caret: Backspace at 8 in an open range 8 to
  // 15 wants unit 7, and is refused.
  if (model_->isProtected && !InsideEditor(*model_, s, e, nullptr)) return false;
  const bool any = edit.DeleteSpan(s, e);
  edit.NoteSelection();
  return any;
}

void TWordMLDocument::UserSelect(int64_t start, int64_t end) {
  const int64_t length = Length();
  // Accepts the ends in either order, for a selection dragged backwards.
  model_->selection->start = std::clamp<int64_t>(std::min(start, end), 0, length);
  model_->selection->end = std::clamp<int64_t>(std::max(start, end), 0, length);
  TEngine(*this).NoteSelection();
}

THookHandle TWordMLDocument::OnSelectionChange(std::function<void()> listener) {
  return Connect(shared_from_this(), &TModel::selectionListeners, std::move(listener));
}

THookHandle TWordMLDocument::OnContentChange(std::function<void(const TWordMLChange&)> listener) {
  return Connect(shared_from_this(), &TModel::contentListeners, std::move(listener));
}

THookHandle TWordMLDocument::OnSavedChange(std::function<void(bool)> listener) {
  return Connect(shared_from_this(), &TModel::savedListeners, std::move(listener));
}

THookHandle TWordMLDocument::OnViewRequest(
    std::function<void(TWordMLViewRequest, int64_t, int64_t)> listener) {
  return Connect(shared_from_this(), &TModel::viewListeners, std::move(listener));
}

int TWordMLDocument::ParagraphCount() const { return static_cast<int>(model_->paragraphs.size()); }

int64_t TWordMLDocument::ParagraphStart(int index) const {
  return TEngine(const_cast<TWordMLDocument&>(*this)).Start(static_cast<size_t>(index));
}

std::pair<int, int> TWordMLDocument::ParagraphAt(int64_t position) const {
  auto [k, o] = TEngine(const_cast<TWordMLDocument&>(*this)).Locate(position);
  return {static_cast<int>(k), o};
}

std::vector<std::pair<int64_t, int64_t>> TWordMLDocument::OpenRanges() const {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const auto& state : model_->editors) out.emplace_back(state->start, state->end);
  return out;
}

TWordMLParagraphView TWordMLDocument::ParagraphView(int index) const {
  TEngine edit(const_cast<TWordMLDocument&>(*this));
  // An index outside the document throws std::out_of_range.
  const TParagraph& p = *model_->paragraphs.at(static_cast<size_t>(index));
  TWordMLParagraphView view;
  view.style = edit.StyleNameOf(p);
  bool sized = false;
  // Font and size are looked up separately, each in the nearest style that states it.
  for (const TStyleInfo* style : edit.StyleChain(edit.StyleIdOf(p))) {
    if (view.fontFamily.empty()) view.fontFamily = style->font;
    if (style->sizePt > 0 && !sized) {
      view.sizePt = style->sizePt;
      sized = true;
    }
  }
  const auto chain = edit.StyleChain(edit.StyleIdOf(p));
  view.bold = !chain.empty() && chain.front()->bold;
  int64_t first, left, right;
  edit.FormatOf(p, first, left, right, view.alignment);
  view.firstLinePt = first / 20.0;
  view.leftPt = left / 20.0;
  view.rightPt = right / 20.0;
  view.start = edit.Start(static_cast<size_t>(index));
  view.length = p.width;
  view.table = p.table;
  view.row = p.row;
  view.column = p.column;
  view.rows = p.rows;
  view.columns = p.columns;
  int fieldDepth = 0;
  for (const TPiece& piece : p.pieces) {
    // Counts from the separator and not from the beginning, so only results are marked. With
    // nested fields the depth returns to 0 at the outermost end.
    if (piece.kind == TPieceKind::FieldSeparate && !piece.hidden) ++fieldDepth;
    if (piece.kind == TPieceKind::FieldEnd && !piece.hidden && fieldDepth > 0) --fieldDepth;
    if (!IsRunBearing(piece)) continue;
    TWordMLParagraphView::TSegment segment;
    // Tabs and breaks are one unit here as in the model, so offsets in the segments match the
    // document's. A break is U+2028, the sign QTextDocument uses for a line break inside a block;
    // TextOf gives U+000B for the same piece.
    segment.text = piece.kind == TPieceKind::Text ? piece.text
                   : piece.kind == TPieceKind::Tab ? std::u16string(1, u'\t')
                                                   : std::u16string(1, char16_t(0x2028));
    if (piece.run) {
      segment.bold = piece.run->bold;
      segment.italic = piece.run->italic;
      segment.underline = piece.run->underline;
      segment.sizePt = piece.run->sizePt;
    }
    segment.fieldResult = fieldDepth > 0;
    if (!view.segments.empty()) {
      auto& last = view.segments.back();
      // Neighbours that look alike are joined, so a word spread over several runs of equal look
      // reaches the view as one segment.
      if (last.bold == segment.bold && last.italic == segment.italic &&
          last.underline == segment.underline && last.sizePt == segment.sizePt &&
          last.fieldResult == segment.fieldResult) {
        last.text += segment.text;
        continue;
      }
    }
    view.segments.push_back(std::move(segment));
  }
  return view;
}

// ---- TWordMLRange ----------------------------------------------------------------------------

int64_t TWordMLRange::Start() const { return state_->start; }
int64_t TWordMLRange::End() const { return state_->end; }

void TWordMLRange::SetStart(int64_t start) {
  // Moving one end past the other takes the other along, so the start never exceeds the end;
  // SetEnd does the same from its side.
  state_->start = std::clamp<int64_t>(start, 0, document_->Length());
  if (state_->end < state_->start) state_->end = state_->start;
}

void TWordMLRange::SetEnd(int64_t end) {
  state_->end = std::clamp<int64_t>(end, 0, document_->Length());
  if (state_->start > state_->end) state_->start = state_->end;
}

std::u16string TWordMLRange::Text16() const {
  return TEngine(*document_).TextOf(state_->start, state_->end);
}

std::string TWordMLRange::Text() const { return WordML::ToUtf8(Text16()); }

void TWordMLRange::SetText(const std::string& text) {
  TEngine edit(*document_);
  // A range that came from a field's Result is written through the field, which keeps the marks in
  // place.
  if (state_->field) {
    edit.SetFieldResult(state_->field, WordML::ToUtf16(text), state_.get());
  } else {
    edit.DeleteSpan(state_->start, state_->end);
    // Needed where the deletion could not take a mark: for the whole document the last one stays,
    // and without this the range would still hold it. The insertion then makes the range grow over
    // the new text.
    state_->end = state_->start;
    edit.InsertText(state_->start, WordML::ToUtf16(text), state_.get(), false);
  }
  edit.NoteSelection();
}

std::string TWordMLRange::Style() const {
  TEngine edit(*document_);
  return edit.StyleNameOf(*document_->Model().paragraphs[edit.Locate(state_->start).first]);
}

void TWordMLRange::SetStyle(const std::string& name) {
  TEngine edit(*document_);
  const TStyleInfo* style = edit.StyleByName(name);
  if (!style) throw EWordMLError("TWordMLRange", "В документе нет стиля " + name, "Style");
  const size_t first = edit.Locate(state_->start).first;
  // Uses the last unit inside the range, so a range ending at a paragraph's start does not restyle
  // that paragraph. An empty range restyles the one it is in.
  const size_t last = edit.Locate(std::max(state_->start, state_->end - 1)).first;
  // No property is called "*", so a new w:pStyle first goes to the end of the list and is brought
  // to the front in the next loop.
  for (size_t k = first; k <= last; ++k)
    SetProp(*document_->Model().paragraphs[k], "w:pStyle",
            "<w:pStyle w:val=\"" + Escape(style->id, true) + "\"/>", {"*"});
  // The style comes first among the properties.
  for (size_t k = first; k <= last; ++k) {
    auto& props = document_->Model().paragraphs[k]->pPr;
    std::stable_partition(props.begin(), props.end(),
                          [](const TProp& p) { return p.name == "w:pStyle"; });
  }
  edit.Changed(static_cast<int>(first), static_cast<int>(last - first + 1),
               static_cast<int>(last - first + 1), false);
}

std::string TWordMLRange::Xml() const {
  TEngine edit(*document_);
  TModel& m = document_->Model();
  const int64_t s = state_->start, e = state_->end;
  const bool whole = s == 0 && e >= edit.Length();
  if (whole) return document_->Xml();
  std::string out = WritePrologue(m);
  // Counts the paragraphs in step with the flat list while the tree is walked; every branch below
  // must pass over exactly as many as its block holds.
  size_t index = 0;
  auto meets = [&](size_t k) {
    const int64_t start = edit.Start(k), end = start + m.paragraphs[k]->width + 1;
    // An empty range meets the paragraph it stands in, whose mark counts as part of it.
    return s == e ? (s >= start && s < end) : (start < e && end > s);
  };
  // Whether any paragraph of the blocks meets the range (counting paragraphs from `at`).
  std::function<bool(const TBlocks&, size_t)> any = [&](const TBlocks& blocks, size_t at) {
    for (const auto& block : blocks) {
      if (block->kind == TBlock::Paragraph && meets(at++)) return true;
      if (block->kind == TBlock::Container) {
        std::vector<TParagraph*> inner;
        CollectParagraphs(const_cast<TBlocks&>(block->children), inner);
        if (any(block->children, at)) return true;
        // Moves on over the container's paragraphs, which the nested call counted in its own copy
        // of `at`.
        at += inner.size();
      }
    }
    return false;
  };
  std::function<void(const TBlocks&, bool)> write = [&](const TBlocks& blocks, bool all) {
    for (const auto& block : blocks) {
      if (block->kind == TBlock::Paragraph) {
        const size_t k = index++;
        if (all || meets(k)) {
          const int64_t start = edit.Start(k);
          // Cuts the paragraph to the range in offsets of its own: one starting at 8 with a range
          // from 10 to 12 is written from 2 to 4.
          WriteParagraph(*block->paragraph, static_cast<int>(std::max<int64_t>(0, s - start)),
                         static_cast<int>(std::min<int64_t>(e - start, block->paragraph->width + 1)),
                         out);
        }
        continue;
      }
      if (block->kind == TBlock::Verbatim) {
        // Markup between the paragraphs is kept only inside a table row that is written whole.
        if (all) out += block->raw;
        continue;
      }
      std::vector<TParagraph*> inner;
      CollectParagraphs(const_cast<TBlocks&>(block->children), inner);
      // Tables, rows and cells keep their tags; other containers, such as sections, are left out
      // and only their content is written.
      const bool table = block->name == "w:tbl" || block->name == "w:tr" || block->name == "w:tc";
      if (any(block->children, index)) {
        if (table) {
          out += block->startTag;
          // A row is written whole: its cells keep the grid, cut to the range.
          const bool rowLevel = block->name == "w:tr";
          write(block->children, rowLevel || all);
          out += block->endTag;
        } else {
          write(block->children, all);
        }
      } else {
        // Nothing is written, but the counter must still pass over the paragraphs skipped.
        index += inner.size();
      }
    }
  };
  write(m.body, false);
  return out + WriteEpilogue(m);
}

namespace {

//! Renumbers fields and wrappers of inserted pieces so that they meet no identity present.
void Renumber(TBlocks& blocks, uint64_t& nextId, std::map<uint64_t, uint64_t>& map) {
  for (auto& block : blocks) {
    if (block->kind == TBlock::Container) Renumber(block->children, nextId, map);
    if (block->kind != TBlock::Paragraph) continue;
    for (TPiece& piece : block->paragraph->pieces) {
      // 0 means a piece without an identity, and it stays so.
      if (piece.id == 0) continue;
      // One map serves all blocks, so a field that begins in one paragraph and ends in another
      // gets the same new id on all its marks.
      auto [it, added] = map.emplace(piece.id, 0);
      if (added) it->second = nextId++;
      piece.id = it->second;
    }
  }
}

//! The blocks of an inserted body: sections unwrapped, their properties dropped.
void Flatten(TBlocks& blocks, TBlocks& out) {
  // Blocks are moved out of their sections in document order, and a table moves as one block. What
  // is left in `blocks` afterwards must not be used.
  for (auto& block : blocks) {
    if (block->kind == TBlock::Container && block->name != "w:tbl") {
      Flatten(block->children, out);
    } else if (block->kind == TBlock::Verbatim &&
               (block->raw.rfind("<w:sectPr", 0) == 0 ||
                block->raw.find_first_not_of(" \t\r\n") == std::string::npos)) {
      continue;
    } else {
      out.push_back(std::move(block));
    }
  }
}

void MergePart(TPart& target, const TPart& source, const char* keyPrefixFirst = nullptr) {
  if (!source.present) return;
  if (!target.present) {
    target = source;
    return;
  }
  for (const TKeyed& item : source.items) {
    // An item without a key cannot be compared and is passed over; for a key both sides have, the
    // target's own item stays.
    if (item.key.empty()) continue;
    if (std::any_of(target.items.begin(), target.items.end(),
                    [&](const TKeyed& t) { return t.key == item.key; }))
      continue;
    // Items go to the end unless they are list definitions; with no list present those go to the
    // end as well.
    auto at = target.items.end();
    // A list definition goes before the lists that use them.
    if (keyPrefixFirst && item.key.rfind(keyPrefixFirst, 0) == 0)
      at = std::find_if(target.items.begin(), target.items.end(),
                        [](const TKeyed& t) { return t.key.rfind("list:", 0) == 0; });
    target.items.insert(at, item);
  }
}

void MergeStyles(TModel& target, const TModelData& source, TBlocks& blocks) {
  if (!source.styles.present) return;
  // With no styles of its own the target takes all of them, and the inserted paragraphs keep their
  // ids.
  if (!target.styles.present) {
    target.styles = source.styles;
    return;
  }
  // Leads from a style's id in the source to the id it has in the target. It stays empty if all
  // ids agree, and then no paragraph is touched.
  std::map<std::string, std::string> remap;
  for (const TKeyed& item : source.styles.items) {
    if (item.key.rfind("style:", 0) != 0) continue;
    const std::string id = item.key.substr(6);
    auto info = source.styleById.find(id);
    const std::string name = info == source.styleById.end() ? id : info->second.name;
    const auto same = std::find_if(target.styleById.begin(), target.styleById.end(),
                                   [&](const auto& style) { return style.second.name == name; });
    if (same != target.styleById.end()) {
      // Same name, other id: the document's own definition counts, and the inserted paragraphs are
      // led to it.
      if (same->first != id) remap[id] = same->first;
      continue;
    }
    TKeyed added = item;
    if (target.styleById.count(id)) {
      // The id names another style here: the inserted one takes a free id.
      std::string free = id;
      // Tries id_1, id_2 and so on until one is free.
      for (int n = 1; target.styleById.count(free); ++n) free = id + "_" + std::to_string(n);
      const std::string from = "w:styleId=\"" + Escape(id, true) + "\"";
      // The id is also in the style's stored markup, which is what gets written, so it has to
      // change there as well as in the key.
      if (size_t at = added.raw.find(from); at != std::string::npos)
        added.raw.replace(at, from.size(), "w:styleId=\"" + Escape(free, true) + "\"");
      added.key = "style:" + free;
      remap[id] = free;
    }
    target.styles.items.push_back(added);
    // Indexed after each addition, so that the next style is compared with those just added too.
    IndexStyles(target);
  }
  if (remap.empty()) return;
  std::vector<TParagraph*> paragraphs;
  CollectParagraphs(blocks, paragraphs);
  for (TParagraph* p : paragraphs) {
    const std::string id = PropValue(p->pPr, "w:pStyle", "w:val");
    auto to = remap.find(id);
    if (to != remap.end())
      SetProp(*p, "w:pStyle", "<w:pStyle w:val=\"" + Escape(to->second, true) + "\"/>", {});
  }
}

}  // namespace

void TWordMLRange::InsertXml(const std::string& xml) {
  TModel source;
  // Read before the range is emptied: if reading throws, the document's text is still as it was.
  ReadWordML(xml, std::string(), false, source, document_->Model().nextId);
  TEngine edit(*document_);
  TModel& m = document_->Model();
  if (state_->start < state_->end) edit.DeleteSpan(state_->start, state_->end);
  state_->end = state_->start;
  TBlocks blocks;
  Flatten(source.body, blocks);
  std::map<uint64_t, uint64_t> ids;
  Renumber(blocks, m.nextId, ids);
  std::vector<TParagraph*> inserted;
  // These pointers stay true when the blocks are moved into the body, since only the owners move
  // and not the paragraphs.
  CollectParagraphs(blocks, inserted);
  if (inserted.empty()) return;
  // The prologue's styles, fonts and lists the document lacks. A style is the same style when
  // its name is: the inserted paragraphs then take the document's own (by its id).
  MergeStyles(m, source, blocks);
  MergePart(m.fonts, source.fonts);
  MergePart(m.lists, source.lists, "listDef:");
  for (const char* name : {"w:fonts", "w:lists", "w:styles"})
    if (std::none_of(m.rootBefore.begin(), m.rootBefore.end(),
                     [&](const TKeyed& k) { return k.key == name; })) {
      auto docPr = std::find_if(m.rootBefore.begin(), m.rootBefore.end(),
                                [](const TKeyed& k) { return k.key == "w:docPr"; });
      m.rootBefore.insert(docPr, {name, ""});
    }
  IndexStyles(m);
  auto [k, o] = edit.Locate(state_->start);
  // At offset 0 the paragraphs go before this one and no split is needed. At offset 3 of "abcdef",
  // inserting "X" gives "abc", "X", "def".
  if (o > 0) {
    // Inside a paragraph: it is split, and the paragraphs go between its parts.
    edit.Split(k, o, nullptr, false);
    ++k;
  }
  // The split was given no `into`, so this range has moved behind the new mark and begins at
  // exactly this position.
  const int64_t at = edit.Start(k);
  int64_t units = 0;
  for (TParagraph* p : inserted) units += p->width + 1;
  auto [parent, index] = edit.ParentOf(m.paragraphs[k], k);
  // Asked before the blocks are moved out below. The flat list can be patched only if neither the
  // place nor the inserted blocks have anything to do with tables.
  const bool flat = parent == &m.body && m.paragraphs[k]->table == 0 && !TEngine::HoldsTable(blocks);
  parent->insert(parent->begin() + static_cast<long>(index), std::make_move_iterator(blocks.begin()),
                 std::make_move_iterator(blocks.end()));
  if (flat)
    edit.SpliceParagraphs(k, inserted);
  else
    edit.Rebuild();
  // One move for all the paragraphs together: this range keeps its start and grows over them, and
  // others that begin here are pushed behind them.
  edit.AdjustInsert(at, units, state_.get(), false);
  edit.Changed(static_cast<int>(k), 0, static_cast<int>(inserted.size()), true);
  edit.NoteSelection();
}

void TWordMLRange::InsertAfter(const std::string& text) {
  TEngine edit(*document_);
  if (state_->field) {
    // The whole result is written again with the text added, because text put at its end would
    // land behind the field's end mark.
    const std::u16string now = Text16();
    edit.SetFieldResult(state_->field, now + WordML::ToUtf16(text), state_.get());
  } else {
    edit.InsertText(state_->end, WordML::ToUtf16(text), state_.get(), false);
  }
  edit.NoteSelection();
}

void TWordMLRange::InsertBefore(const std::string& text) {
  TEngine edit(*document_);
  // The range itself is `into`, so it keeps its start and takes the new text in; other ranges that
  // begin here move on.
  edit.InsertText(state_->start, WordML::ToUtf16(text), state_.get(), false);
  edit.NoteSelection();
}

void TWordMLRange::InsertParagraphAfter() {
  TEngine edit(*document_);
  edit.InsertText(state_->end, u"\r", state_.get(), false);
  edit.NoteSelection();
}

void TWordMLRange::Select() const {
  document_->UserSelect(state_->start, state_->end);
}

bool TWordMLRange::InRange(const TWordMLRange& other) const {
  // Ranges of different documents never contain each other, and a range is inside itself.
  return other.state_ && other.document_ == document_ && other.state_->start <= state_->start &&
         state_->end <= other.state_->end;
}

void TWordMLRange::Delete() {
  TEngine edit(*document_);
  edit.DeleteSpan(state_->start, state_->end);
  edit.NoteSelection();
}

int TWordMLRange::TParagraphs::Count() const { return count_; }

TWordMLRange TWordMLRange::TParagraphs::Item(int index) const {
  if (index < 1 || index > count_)
    throw EWordMLError("TWordMLRange", "Нет абзаца с номером " + std::to_string(index),
                       "Paragraphs");
  // Numbers start at 1 for callers and at 0 in the flat list. The range returned includes the
  // paragraph's mark.
  const size_t k = static_cast<size_t>(first_ + index - 1);
  const int64_t start = document_->ParagraphStart(static_cast<int>(k));
  return document_->Range(start, start + document_->Model().paragraphs[k]->width + 1);
}

TWordMLRange::TParagraphs TWordMLRange::Paragraphs() const {
  TEngine edit(*document_);
  TParagraphs paragraphs;
  paragraphs.document_ = document_;
  const size_t first = edit.Locate(state_->start).first;
  // Same rule as in SetStyle. First index and count are kept as numbers, so a paragraph added
  // later shifts what Item finds.
  const size_t last = edit.Locate(std::max(state_->start, state_->end - 1)).first;
  paragraphs.first_ = static_cast<int>(first);
  paragraphs.count_ = static_cast<int>(last - first + 1);
  return paragraphs;
}

TWordMLRange::TFields TWordMLRange::Fields() const {
  TFields fields;
  fields.document_ = document_;
  fields.ids_ = TEngine(*document_).FieldIds(state_->start, state_->end);
  return fields;
}

TWordMLRange::TEditors TWordMLRange::Editors() const {
  TEditors editors;
  editors.document_ = document_;
  editors.range_ = state_;
  // Lists the open ranges that cover this one entirely, and not those that merely overlap it.
  for (const auto& editor : document_->Model().editors)
    if (editor->start <= state_->start && state_->end <= editor->end) editors.editors_.push_back(editor);
  return editors;
}

void TWordMLRange::TEditors::Add(int who) {
  if (who != -1)
    throw EWordMLError("TWordMLRange", "Область открывается только для всех (-1)", "Editors");
  // The range itself is opened: it grows with what the user types at its end.
  auto& list = document_->Model().editors;
  // Opening the same range twice enters it once, so that one Delete is enough to close it.
  if (std::find(list.begin(), list.end(), range_) == list.end()) list.push_back(range_);
  range_->editor = true;
  if (std::find(editors_.begin(), editors_.end(), range_) == editors_.end())
    editors_.push_back(range_);
  // Sent directly and not through Changed: the text is the same, so the saved flag stays. The zero
  // counts say that no paragraph changed, and a view can repaint the open areas.
  Fire(document_->Model().contentListeners, TWordMLChange{0, 0, 0, false});
}

TWordMLRange::TEditors::TEditor TWordMLRange::TEditors::Item(int index) const {
  if (index < 1 || index > Count())
    throw EWordMLError("TWordMLRange", "Нет открытой области с номером " + std::to_string(index),
                       "Editors");
  TEditor editor;
  editor.document_ = document_;
  editor.state_ = editors_[static_cast<size_t>(index - 1)];
  return editor;
}

void TWordMLRange::TEditors::TEditor::Delete() {
  auto& list = document_->Model().editors;
  // The range is no longer open but lives on as an ordinary one, and stops growing with what is
  // typed at its end.
  list.erase(std::remove(list.begin(), list.end(), state_), list.end());
  state_->editor = false;
  Fire(document_->Model().contentListeners, TWordMLChange{0, 0, 0, false});
}

TWordMLRange TWordMLRange::TEditors::TEditor::Range() const {
  return document_->Range(state_->start, state_->end);
}

// ---- Fields ----------------------------------------------------------------------------------

TWordMLField TWordMLRange::TFields::Item(int index) const {
  if (index < 1 || index > Count())
    throw EWordMLError("TWordMLDocument", "Нет поля с номером " + std::to_string(index), "Fields");
  TWordMLField field;
  field.document_ = document_;
  field.id_ = ids_[static_cast<size_t>(index - 1)];
  return field;
}

TWordMLField TWordMLRange::TFields::Add(const TWordMLRange& range, const std::string& code,
                                        bool keepFormatting) {
  (void)keepFormatting;
  ::TEngine edit(*document_);
  // The start is read again for the field: deleting may have moved the range.
  edit.DeleteSpan(range.Start(), range.End());
  TWordMLField field;
  field.document_ = document_;
  field.id_ = edit.AddField(range.Start(), WordML::ToUtf16(code));
  // Fills in the result where it can be worked out; a field of another kind starts with an empty
  // one.
  field.Update();
  ids_ = edit.FieldIds(0, document_->Length());
  return field;
}

std::string TWordMLField::TCode::Text() const {
  return WordML::ToUtf8(TEngine(*document_).FieldCode(id_));
}

void TWordMLField::TCode::SetText(const std::string& code) {
  TEngine(*document_).SetFieldCode(id_, WordML::ToUtf16(code));
}

TWordMLField::TCode TWordMLField::Code() const {
  TCode code;
  code.document_ = document_;
  code.id_ = id_;
  return code;
}

TWordMLRange TWordMLField::Result() const {
  TEngine edit(*document_);
  const auto place = edit.FindField(id_);
  if (!place.found) throw EWordMLError("TWordMLField", "Поля больше нет в документе", "Result");
  TWordMLRange range = document_->Range(place.resultStart, place.resultEnd);
  // The mark that makes SetText and InsertAfter write through the field. A range over the same
  // positions made by Range() lacks it.
  range.state_->field = id_;
  return range;
}

int TWordMLField::Type() const {
  return WordML::FieldTypeOfCode(WordML::ToUtf8(TEngine(*document_).FieldCode(id_)));
}

void TWordMLField::Update() {
  TEngine edit(*document_);
  // Nothing happens for kinds not worked out here and for a field that is gone, whose code reads
  // as empty.
  if (!edit.UpdatesResult(id_)) return;
  edit.SetFieldResult(id_, edit.FieldResultFor(id_), nullptr);
  edit.NoteSelection();
}

void TWordMLField::Select() const { Result().Select(); }

bool TWordMLField::Exists() const { return TEngine(*document_).FindField(id_).found; }

// ---- Selection -------------------------------------------------------------------------------

TWordMLRange TWordMLSelection::Range() const {
  const auto& s = *document_->Model().selection;
  // A new range at the selection's present place: edits move it, but selecting something else does
  // not.
  return document_->Range(s.start, s.end);
}
int64_t TWordMLSelection::Start() const { return document_->Model().selection->start; }
int64_t TWordMLSelection::End() const { return document_->Model().selection->end; }

TWordMLRange::TEditors TWordMLSelection::Editors() const { return Range().Editors(); }

void TWordMLSelection::TypeText(const std::string& text) {
  TypeOver(*document_, WordML::ToUtf16(text), false);
}

void TWordMLSelection::TypeParagraph() { TypeOver(*document_, u"\r", false); }

void TWordMLSelection::Delete() {
  TEngine edit(*document_);
  auto& s = *document_->Model().selection;
  // With nothing selected, one unit behind the caret goes.
  if (s.start < s.end) edit.DeleteSpan(s.start, s.end);
  else edit.DeleteSpan(s.start, s.start + 1);
  edit.NoteSelection();
}

std::string TWordMLSelection::Text() const { return Range().Text(); }
std::string TWordMLSelection::Style() const { return Range().Style(); }
void TWordMLSelection::SetStyle(const std::string& name) { Range().SetStyle(name); }

double TWordMLSelection::TFont::Size() const {
  return TEngine(*document).SizeAt(document->Model().selection->start);
}

namespace {
struct TFormat {
  int64_t first, left, right;
  int alignment;
};
TFormat FormatAtSelection(TWordMLDocument& document) {
  TEngine edit(document);
  const size_t k = edit.Locate(document.Model().selection->start).first;
  TFormat f{};
  // For a selection over several paragraphs the first one's format is the answer, while setting a
  // format below applies to all of them.
  edit.FormatOf(*document.Model().paragraphs[k], f.first, f.left, f.right, f.alignment);
  return f;
}
void SetFormatAtSelection(TWordMLDocument& document, const int64_t* first, const int64_t* left,
                          const int64_t* right, const int* alignment) {
  TEngine edit(document);
  const auto& s = *document.Model().selection;
  const size_t a = edit.Locate(s.start).first;
  // A selection that ends at a paragraph's start leaves that paragraph alone.
  const size_t b = edit.Locate(std::max(s.start, s.end - 1)).first;
  for (size_t k = a; k <= b; ++k) edit.SetFormat(k, first, left, right, alignment);
}
// Rounded to whole twips: 12.53 points are 250.6 twips and become 251.
int64_t Twips(double points) { return std::llround(points * 20); }
}  // namespace

double TWordMLSelection::TParagraphFormat::FirstLineIndent() const {
  return FormatAtSelection(*document).first / 20.0;
}
double TWordMLSelection::TParagraphFormat::LeftIndent() const {
  return FormatAtSelection(*document).left / 20.0;
}
double TWordMLSelection::TParagraphFormat::RightIndent() const {
  return FormatAtSelection(*document).right / 20.0;
}
int TWordMLSelection::TParagraphFormat::Alignment() const {
  return FormatAtSelection(*document).alignment;
}
void TWordMLSelection::TParagraphFormat::SetFirstLineIndent(double points) {
  // The pointer says which value to set; those left null keep what each paragraph has.
  const int64_t t = Twips(points);
  SetFormatAtSelection(*document, &t, nullptr, nullptr, nullptr);
}
void TWordMLSelection::TParagraphFormat::SetLeftIndent(double points) {
  const int64_t t = Twips(points);
  SetFormatAtSelection(*document, nullptr, &t, nullptr, nullptr);
}
void TWordMLSelection::TParagraphFormat::SetRightIndent(double points) {
  const int64_t t = Twips(points);
  SetFormatAtSelection(*document, nullptr, nullptr, &t, nullptr);
}
void TWordMLSelection::TParagraphFormat::SetAlignment(int alignment) {
  SetFormatAtSelection(*document, nullptr, nullptr, nullptr, &alignment);
}

void TWordMLSelection::WholeStory() { document_->UserSelect(0, document_->Length()); }

TWordMLRange::TFields TWordMLSelection::Fields() const { return Range().Fields(); }

// ---- Styles and properties -------------------------------------------------------------------

TWordMLStyles::TStyle TWordMLStyles::Item(const std::string& name) const {
  const TStyleInfo* style = TEngine(*document_).StyleByName(name);
  if (!style) throw EWordMLError("TWordMLStyles", "В документе нет стиля " + name, "Item");
  return {style->id, style->name, style->type};
}

int TWordMLStyles::Count() const { return static_cast<int>(document_->Model().styleById.size()); }

bool TWordMLStyles::Exists(const std::string& name) const {
  return TEngine(*document_).StyleByName(name) != nullptr;
}

namespace {
std::vector<TCustomProperty>::iterator FindProperty(TModel& m, const std::string& name) {
  return std::find_if(m.custom.begin(), m.custom.end(),
                      [&](const TCustomProperty& p) { return p.name == name; });
}
void EnsureCustomPart(TModel& m) {
  if (std::any_of(m.rootBefore.begin(), m.rootBefore.end(),
                  [](const TKeyed& k) { return k.key == "o:CustomDocumentProperties"; }))
    return;
  // The part is entered before the first of the four found, or at the end if there is none, and at
  // most once.
  auto at = std::find_if(m.rootBefore.begin(), m.rootBefore.end(), [](const TKeyed& k) {
    return k.key == "w:fonts" || k.key == "w:lists" || k.key == "w:styles" || k.key == "w:docPr";
  });
  m.rootBefore.insert(at, {"o:CustomDocumentProperties", ""});
}
}  // namespace

std::string TWordMLProperties::TProperty::Value() const {
  TModel& m = document_->Model();
  // The property is looked up by name on each use, so the object outlives changes to the list;
  // after its deletion it throws.
  auto found = FindProperty(m, name_);
  if (found == m.custom.end())
    throw EWordMLError("TWordMLProperties", "Нет свойства документа " + name_, "Value");
  return found->value;
}

void TWordMLProperties::TProperty::SetValue(const std::string& value) {
  TModel& m = document_->Model();
  auto found = FindProperty(m, name_);
  if (found == m.custom.end())
    throw EWordMLError("TWordMLProperties", "Нет свойства документа " + name_, "Value");
  found->value = value;
  // Goes through SetSaved and not Changed: the text is the same, and a field showing the property
  // keeps its old result until it is updated.
  document_->SetSaved(false);
}

void TWordMLProperties::TProperty::Delete() {
  TModel& m = document_->Model();
  auto found = FindProperty(m, name_);
  if (found == m.custom.end())
    throw EWordMLError("TWordMLProperties", "Нет свойства документа " + name_, "Delete");
  m.custom.erase(found);
  document_->SetSaved(false);
}

int TWordMLProperties::Count() const { return static_cast<int>(document_->Model().custom.size()); }

TWordMLProperties::TProperty TWordMLProperties::Item(int index) const {
  TModel& m = document_->Model();
  if (index < 1 || index > Count())
    throw EWordMLError("TWordMLProperties", "Нет свойства документа с номером " + std::to_string(index),
                       "Item");
  TProperty property;
  property.document_ = document_;
  property.name_ = m.custom[static_cast<size_t>(index - 1)].name;
  return property;
}

TWordMLProperties::TProperty TWordMLProperties::Item(const std::string& name) const {
  if (!Exists(name))
    throw EWordMLError("TWordMLProperties", "Нет свойства документа " + name, "Item");
  TProperty property;
  property.document_ = document_;
  property.name_ = name;
  return property;
}

bool TWordMLProperties::Exists(const std::string& name) const {
  return FindProperty(document_->Model(), name) != document_->Model().custom.end();
}

TWordMLProperties::TProperty TWordMLProperties::Add(const std::string& name,
                                                    const std::string& value) {
  TModel& m = document_->Model();
  if (name.empty())
    throw EWordMLError("TWordMLProperties", "Имя свойства документа пусто", "Add");
  // Names are unique, since every lookup takes the first match and would never reach a second.
  if (Exists(name))
    throw EWordMLError("TWordMLProperties", "Свойство документа уже есть: " + name, "Add");
  // The prologue's entry must exist before the first property is added, for a document that came
  // without any.
  EnsureCustomPart(m);
  m.custom.push_back({name, value, "string"});
  document_->SetSaved(false);
  return Item(name);
}

// ---- The application -------------------------------------------------------------------------

std::shared_ptr<TWordMLDocument> TWordMLApplication::TDocuments::Add(
    const std::string& templatePath) {
  auto document = templatePath.empty() ? TWordMLDocument::Create()
                                       : TWordMLDocument::FromFile(templatePath);
  // The application's setting is handed on, so a document made while the screen is off starts out
  // silent.
  document->SetScreenUpdating(application_->screenUpdating_);
  // The list holds weak references. Only the active document is kept alive by the application, and
  // the others live as long as someone uses them.
  application_->documents_.push_back(document);
  application_->active_ = document;
  return document;
}

int TWordMLApplication::TDocuments::Count() const {
  int count = 0;
  for (const auto& weak : application_->documents_)
    if (auto document = weak.lock(); document && !document->Closed()) ++count;
  return count;
}

TWordMLApplication::TDocuments TWordMLApplication::Documents() {
  TDocuments documents;
  documents.application_ = this;
  return documents;
}

std::shared_ptr<TWordMLDocument> TWordMLApplication::ActiveDocument() const { return active_; }

void TWordMLApplication::SetScreenUpdating(bool on) {
  // Kept for the documents added later, and passed on below to those that exist.
  screenUpdating_ = on;
  for (const auto& weak : documents_)
    if (auto document = weak.lock()) document->SetScreenUpdating(on);
}

namespace {
struct THostSlot {
  std::mutex lock;
  std::shared_ptr<IWordMLDocumentHost> host;
  // Grows with each installation and tells a handle whether the host in the slot is still its own.
  uint64_t generation = 0;
};
THostSlot& HostSlot() {
  // Made on first use, so a host can be installed while other static objects are still being set
  // up.
  static THostSlot slot;
  return slot;
}
}  // namespace

void TWordMLApplication::SetVisible(bool on) {
  visible_ = on;
  if (!on || !active_) return;
  // Without a host the flag is all that changes. The host is called after the slot's lock has been
  // released, so it may itself ask for the host.
  if (auto host = WordML::DocumentHost()) host->ShowDocument(active_);
}

THookHandle WordML::InstallDocumentHost(std::shared_ptr<IWordMLDocumentHost> host) {
  THostSlot& slot = HostSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  slot.host = std::move(host);
  const uint64_t generation = ++slot.generation;
  return THookHandle([generation] {
    THostSlot& s = HostSlot();
    std::lock_guard<std::mutex> g(s.lock);
    // An old handle released after a newer host was installed sees another number and leaves the
    // newer host in place.
    if (s.generation == generation) s.host.reset();
  });
}

std::shared_ptr<IWordMLDocumentHost> WordML::DocumentHost() {
  THostSlot& slot = HostSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  // A shared copy: the host stays alive during the caller's use even if it is taken out of the
  // slot meanwhile.
  return slot.host;
}
