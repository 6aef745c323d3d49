// The recursive-descent parser of the expression engine: tokens to a node tree, with the
// shortcuts for the usual shapes of filters (a column against a literal).
#include <algorithm>
#include <set>

#include "platform/dataset/ExprLexer.h"
#include "platform/dataset/ExprNodes.h"

namespace Parsers {

namespace {

// Each grammar method reads one precedence level and calls the next tighter one: ternary, or, and,
// not, comparison, "|", "&", sums, products, unary signs, primaries. They share the cursor `pos_`
// over the token list, and a method leaves the first token it can't use to its caller. Names the
// resolver doesn't know become bare words, tracked in `bareWords_` until a neighbouring operand
// turns them into text. Run reports the ones that remain, so it has to check them after the whole
// text is read.
class Parser {
 public:
  // Text, resolver and options are kept by reference, so they must outlive the parser.
  Parser(const std::string& text, const TNameResolver& resolver, const TParseOptions& options)
      : text_(text), resolver_(resolver), options_(options), toks_(Tokenize(text)) {
    // The bottom entry stands for text outside brackets. It keeps `pending_.back()` valid, since
    // the bracket code pops just what it pushed.
    pending_.push_back(0);
  }

  TNodePtr Run() {
    if (Peek().Kind == Tok::End) SyntaxError(text_, Peek().Pos, "", "пустое выражение");
    TNodePtr root = Expr();
    // The grammar stops quietly at a token it can't use, so leftovers are caught here. In "1 < x <
    // 3" one comparison is read and the second "<" ends up as this error.
    if (Peek().Kind != Tok::End) Unexpected();
    if (!bareWords_.empty()) {
      // A bare word left where no comparison could make it a text: an unknown name.
      auto first = std::min_element(bareWords_.begin(), bareWords_.end(),
                                    [](auto* a, auto* b) { return a->Pos < b->Pos; });
      std::string msg = options_.UnknownNameMessage;
      size_t at = msg.find("%s");
      if (at != std::string::npos) msg.replace(at, 2, (*first)->Name);
      msg += " (выражение \"" + text_ + "\", позиция " + std::to_string((*first)->Pos) + ")";
      throw EExpressionError(msg, (*first)->Pos, (*first)->Name);
    }
    return root;
  }

 private:
  // Looking past the end yields the last token again, so lookahead by several tokens needs no
  // bounds check. Run relies on that last token being of kind End.
  const Token& Peek(size_t ahead = 0) const {
    return toks_[std::min(pos_ + ahead, toks_.size() - 1)];
  }
  bool IsOp(const char* op, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.Kind == Tok::Op && t.Text == op;
  }
  bool IsKw(const char* kw, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.Kind == Tok::Name && IsKeyword(t.Text, kw);
  }
  [[noreturn]] void Unexpected() const {
    const Token& t = Peek();
    SyntaxError(text_, t.Pos, t.Text);
  }
  void Expect(const char* op) {
    if (!IsOp(op)) Unexpected();
    ++pos_;
  }

  // Brackets, "not", unary signs and branches of "?:" nest; each level costs stack while the
  // text is read and while it is evaluated, so the nesting has a limit. Chains of one operator
  // ("a or b or …", "x+x+…") are flat lists and do not count.
  static constexpr int kMaxNesting = 256;

  class TNestingGuard {
   public:
    // The outermost Expr already takes one level: 255 nested brackets bring the count to 256 and
    // pass, one more makes it 257 and is refused.
    explicit TNestingGuard(Parser& p) : p_(p) {
      if (++p_.nesting_ > kMaxNesting)
        SyntaxError(p_.text_, p_.Peek().Pos, p_.Peek().Text,
                    "вложенность глубже " + std::to_string(kMaxNesting) + " уровней у лексемы");
    }
    ~TNestingGuard() { --p_.nesting_; }
    TNestingGuard(const TNestingGuard&) = delete;
    TNestingGuard& operator=(const TNestingGuard&) = delete;

   private:
    Parser& p_;
  };

  TNodePtr Expr() {
    TNestingGuard guard(*this);
    return Ternary();
  }

  // Joins b to the chain of one precedence level that `a` holds (`chain`; nil before the first
  // link, when the chain is started).
  static void Chain(TNodePtr& a, TArithNode*& chain, Arith op, TNodePtr b, int pos) {
    // `chain` points into the node that `a` owns, so a link is added in place and `a` stays the
    // same. For "x+y-z" the first operator builds the node and the second appends to it. A caller
    // must not replace `a` once the chain has begun.
    if (chain) return chain->Append(op, std::move(b), pos);
    auto node = std::make_unique<TArithNode>(op, std::move(a), std::move(b), pos);
    chain = node.get();
    a = std::move(node);
  }
  static void Chain(TNodePtr& a, TLogicNode*& chain, bool isAnd, TNodePtr b) {
    if (chain) return chain->Append(std::move(b));
    auto node = std::make_unique<TLogicNode>(isAnd, std::move(a), std::move(b));
    chain = node.get();
    a = std::move(node);
  }

  // Both branches are read by Expr, so the operator groups to the right: "a ? b : c ? d : e" is "a
  // ? b : (c ? d : e)".
  TNodePtr Ternary() {
    TNodePtr c = OrExpr();
    if (!IsOp("?")) return c;
    ++pos_;
    // While the first branch is read, ":" at this bracket depth ends the branch and isn't a
    // division. This is a counter because another "?" may open inside that branch before the first
    // is closed.
    ++pending_.back();
    TNodePtr a = Expr();
    --pending_.back();
    Expect(":");
    TNodePtr b = Expr();
    return std::make_unique<TTernaryNode>(std::move(c), std::move(a), std::move(b));
  }

  TNodePtr OrExpr() {
    TNodePtr a = AndExpr();
    TLogicNode* chain = nullptr;
    while (IsKw("or")) {
      ++pos_;
      Chain(a, chain, false, AndExpr());
    }
    return a;
  }

  TNodePtr AndExpr() {
    TNodePtr a = NotExpr();
    TLogicNode* chain = nullptr;
    while (IsKw("and")) {
      ++pos_;
      Chain(a, chain, true, NotExpr());
    }
    return a;
  }

  // "not" binds looser than a comparison: "not a = b" negates the whole "a = b". The guard is
  // needed because repeated "not" recurses here without passing through Expr.
  TNodePtr NotExpr() {
    if (IsKw("not")) {
      TNestingGuard guard(*this);
      ++pos_;
      return std::make_unique<TNotNode>(NotExpr());
    }
    return CmpExpr();
  }

  static bool IsBare(const TNodePtr& n) { return dynamic_cast<TBareWordNode*>(n.get()) != nullptr; }

  // Turns a bare word compared with a field or an expression into a text literal; against a
  // literal (or nothing) it stays a name, and an unknown one is reported.
  void Literalize(TNodePtr& n, const TNodePtr& other) {
    if (!options_.BareWordsAsText || !IsBare(n) || !other || IsBare(other) || other->IsConstant())
      return;
    auto* b = static_cast<TBareWordNode*>(n.get());
    // The set must forget the node before the assignment below destroys it, because Run
    // dereferences the pointers left there.
    bareWords_.erase(b);
    n = TConstNode::At(TConstNode::Text(b->Name), b->Pos);
  }

  // A number literal compared with a text operand stands for its spelling: values are often
  // written unquoted ("Код=0102" against a text column).
  static void SpellAgainst(TNodePtr& n, const TNodePtr& other) {
    auto* k = dynamic_cast<TConstNode*>(n.get());
    if (!k || k->Kind() != TValKind::Number || !other || !other->IsTextTyped() ||
        other->IsConstant())
      return;
    n = TConstNode::At(TConstNode::Text(k->TextValue()), k->Pos());
  }

  // Builds the node for one comparison, choosing a specialised one when a column meets a literal.
  // The operand conversions come first because the choice depends on them: a number against a text
  // column must already be text to reach the text comparison. Shapes that fit no shortcut get the
  // general TCompareNode.
  TNodePtr MakeCompare(Rel r, TNodePtr a, TNodePtr b, int pos) {
    Literalize(a, b);
    Literalize(b, a);
    SpellAgainst(a, b);
    SpellAgainst(b, a);
    // Puts the column on the left so that the shortcuts below handle one order only. The relation
    // is mirrored along with the operands: "5 < Col" becomes "Col > 5".
    if (dynamic_cast<TColumnNode*>(b.get()) && dynamic_cast<TConstNode*>(a.get())) {
      std::swap(a, b);
      r = Flip(r);
    }
    auto* col = dynamic_cast<TColumnNode*>(a.get());
    auto* k = dynamic_cast<TConstNode*>(b.get());
    if (col && k) {
      TColumnKind kind = col->Sector()->Kind();
      bool numericCol = kind == ckInteger || kind == ckLargeInt || kind == ckDouble ||
                        kind == ckDateTime || kind == ckBoolean;
      if (numericCol && k->Kind() == TValKind::Number) {
        double n = k->NumberValue();
        const TField* f = col->Sector()->Field();
        if (f && f->IsYmdDate() && n > 0 && n < 3000000) {
          // A day count against a yyyymmdd date: the two ranges cannot overlap.
          int y, m, d;
          DecodeDate(TDateTime{std::floor(n)}, y, m, d);
          // A day that decodes to 5 January 2024 gives 2024*10000 + 1*100 + 5 = 20240105. The
          // floor above drops the time of day. A literal already written as 20240105 is above the
          // limit and stays as it is.
          n = y * 10000.0 + m * 100 + d;
        }
        return std::make_unique<TColumnNumberCompareNode>(r, *col, n);
      }
      if (kind == ckDateTime && k->Kind() == TValKind::Text) {
        // A date-time column against a date text ("05.01.2024") compares day numbers.
        TDateTime d;
        // A text that isn't a date falls through to the numeric branch below, which also covers
        // date-time columns, and is tried there as a plain number.
        if (TryStrToDateTime(k->TextValue(), d))
          return std::make_unique<TColumnNumberCompareNode>(r, *col, d.Value);
      }
      if (numericCol && k->Kind() == TValKind::Text) {
        // A text literal against a numeric column converts once, here (empty texts keep the
        // general rule).
        double d;
        if (TryStrToFloat(k->TextValue(), d))
          return std::make_unique<TColumnNumberCompareNode>(r, *col, d);
        // A non-empty text that is no number fails while parsing, before a row is looked at. The
        // error points at the literal, or at the operator when the literal's position is 0. An
        // empty text goes on to the general comparison.
        if (!k->TextValue().empty())
          ConversionFailure(&text_, k->Pos() ? k->Pos() : pos, EVariantConversion(k->TextValue()),
                            k->TextValue());
      }
      if (IsTextKind(kind) && k->Kind() == TValKind::Text)
        return std::make_unique<TColumnTextCompareNode>(r, *col, k->TextValue());
    }
    return std::make_unique<TCompareNode>(r, std::move(a), std::move(b), pos);
  }

  // Reads at most one comparison or predicate after its left operand. Operands come from BitOr, so
  // a comparison used as an operand needs its own brackets.
  TNodePtr CmpExpr() {
    TNodePtr a = BitOr();
    const Token& t = Peek();
    if (t.Kind == Tok::Op) {
      static const std::pair<const char*, Rel> rels[] = {{"=", Rel::Eq},  {"<>", Rel::Ne},
                                                         {"<", Rel::Lt},  {">", Rel::Gt},
                                                         {"<=", Rel::Le}, {">=", Rel::Ge}};
      for (const auto& [op, r] : rels)
        if (t.Text == op) {
          const int at = t.Pos;
          ++pos_;
          return MakeCompare(r, std::move(a), BitOr(), at);
        }
      // Some other operator, such as ")", "," or "?", belongs to a caller and stays unread.
      return a;
    }
    if (IsKw("is")) {
      ++pos_;
      bool negate = false;
      if (IsKw("not")) {
        ++pos_;
        negate = true;
      }
      if (!IsKw("null")) Unexpected();
      ++pos_;
      return std::make_unique<TIsNullNode>(std::move(a), negate);
    }
    bool negate = false;
    // "not" is taken only when the word after it is one of these three, so both tokens are checked
    // before the cursor moves.
    if (IsKw("not") && (IsKw("like", 1) || IsKw("in", 1) || IsKw("between", 1))) {
      ++pos_;
      negate = true;
    }
    if (IsKw("like")) {
      ++pos_;
      TNodePtr p = BitOr();
      Literalize(a, p);
      Literalize(p, a);
      return std::make_unique<TLikeNode>(std::move(a), std::move(p), negate, LikeEscape());
    }
    if (IsKw("in")) {
      const int at = Peek().Pos;
      ++pos_;
      // An opening bracket after "in" means a list, even with a single item or none. Without one,
      // the right side is a single operand and a TContainsNode is built.
      if (IsOp("(") || IsOp("[")) {
        const char* close = IsOp("(") ? ")" : "]";
        ++pos_;
        // A new bracket depth makes ":" a division again inside the list, even when the list
        // stands in the first branch of a "?:".
        pending_.push_back(0);
        std::vector<TNodePtr> items;
        if (!IsOp(close)) {
          items.push_back(BitOr());
          while (IsOp(",")) {
            ++pos_;
            items.push_back(BitOr());
          }
        }
        pending_.pop_back();
        Expect(close);
        // The items are matched against the left operand first: with a column City, "City in
        // (Omsk, Tula)" turns both words into texts. A bare left operand is judged by the first
        // item alone.
        for (auto& item : items) Literalize(item, a);
        if (!items.empty()) Literalize(a, items.front());
        for (auto& item : items) SpellAgainst(item, a);
        return std::make_unique<TInListNode>(std::move(a), std::move(items), negate, at);
      }
      TNodePtr b = BitOr();
      Literalize(a, b);
      Literalize(b, a);
      return std::make_unique<TContainsNode>(std::move(a), std::move(b), negate);
    }
    if (IsKw("between")) {
      const int at = Peek().Pos;
      ++pos_;
      TNodePtr lo = BitOr();
      // The bounds are read by BitOr, which doesn't consume "and". In "x between 1 and 5 and y =
      // 2" the first "and" separates the bounds and the second is left to AndExpr.
      if (!IsKw("and")) Unexpected();
      ++pos_;
      TNodePtr hi = BitOr();
      Literalize(lo, a);
      Literalize(hi, a);
      Literalize(a, lo);
      SpellAgainst(lo, a);
      SpellAgainst(hi, a);
      // `Of` gets plain references, so when it returns null the three operands are still owned
      // here and go into the general node.
      if (TNodePtr range = TColumnRangeNode::Of(*a, *lo, *hi, negate)) return range;
      return std::make_unique<TBetweenNode>(std::move(a), std::move(lo), std::move(hi), negate, at);
    }
    if (negate) Unexpected();
    return a;
  }

  // The optional "escape 'c'" after a like pattern: one character that makes the wildcard
  // after it match itself; 0 when there is none.
  char32_t LikeEscape() {
    if (!IsKw("escape")) return 0;
    const Token& e = Peek(1);
    if (e.Kind != Tok::String || Datatext::CharCount(e.Text) != 1)
      SyntaxError(text_, e.Pos, e.Text, "escape требует один символ в кавычках, получено");
    // Skips the keyword and the quoted character together. The check above has made sure that the
    // string holds exactly one character, so a single code point is the whole of it.
    pos_ += 2;
    size_t at = 0;
    return Datatext::NextCodePoint(e.Text, at);
  }

  // The bit operators bind tighter than comparisons, unlike in C: "flags & 4 = 4" means "(flags &
  // 4) = 4".
  TNodePtr BitOr() {
    TNodePtr a = BitAnd();
    TArithNode* chain = nullptr;
    while (IsOp("|")) {
      const int at = Peek().Pos;
      ++pos_;
      Chain(a, chain, Arith::BitOr, BitAnd(), at);
    }
    return a;
  }

  TNodePtr BitAnd() {
    TNodePtr a = AddExpr();
    TArithNode* chain = nullptr;
    while (IsOp("&")) {
      const int at = Peek().Pos;
      ++pos_;
      Chain(a, chain, Arith::BitAnd, AddExpr(), at);
    }
    return a;
  }

  TNodePtr AddExpr() {
    TNodePtr a = MulExpr();
    TArithNode* chain = nullptr;
    while (IsOp("+") || IsOp("-")) {
      Arith op = IsOp("+") ? Arith::Add : Arith::Sub;
      const int at = Peek().Pos;
      ++pos_;
      TNodePtr b = MulExpr();
      // A bare word next to a non-constant operand of "+" or "-" becomes text here. Once a chain
      // exists, `a` is no longer a bare word, so this can't replace the node that `chain` points
      // to.
      Literalize(a, b);
      Literalize(b, a);
      Chain(a, chain, op, std::move(b), at);
    }
    return a;
  }

  TNodePtr MulExpr() {
    TNodePtr a = Unary();
    TArithNode* chain = nullptr;
    for (;;) {
      Arith op;
      // The operator is stored per link, so "a * b / c" is one chain read from left to right.
      if (IsOp("*"))
        op = Arith::Mul;
      else if (IsOp("/"))
        op = Arith::Div;
      else if (IsKw("div") || (IsOp(":") && pending_.back() == 0))
        op = Arith::IntDiv;
      else if (IsKw("mod") || IsOp("^"))
        op = Arith::Mod;
      else
        return a;
      const int at = Peek().Pos;
      ++pos_;
      Chain(a, chain, op, Unary(), at);
    }
  }

  TNodePtr Unary() {
    if (IsOp("-")) {
      TNestingGuard guard(*this);
      const int at = Peek().Pos;
      ++pos_;
      TNodePtr a = Unary();
      // The sign is folded into a number literal, with value and spelling changed together. "Col =
      // -5" thus still has a literal on the right and can use the column shortcuts in MakeCompare.
      if (auto* k = dynamic_cast<TConstNode*>(a.get()); k && k->Kind() == TValKind::Number)
        return TConstNode::At(TConstNode::Number(-k->NumberValue(), "-" + k->TextValue()), at);
      return std::make_unique<TNegNode>(std::move(a), at);
    }
    if (IsOp("+")) {
      TNestingGuard guard(*this);
      ++pos_;
      return Unary();
    }
    return Primary();
  }

  TNodePtr Primary() {
    const Token& t = Peek();
    switch (t.Kind) {
      case Tok::Number:
        ++pos_;
        return TConstNode::At(TConstNode::Number(t.Number, t.Text), t.Pos);
      case Tok::String:
        ++pos_;
        return TConstNode::At(TConstNode::Text(t.Text), t.Pos);
      case Tok::Op:
        if (t.Text == "(") {
          ++pos_;
          // Inside the brackets the count of open "?" starts from zero, so "c ? (a : b) : d"
          // divides a by b in its first branch.
          pending_.push_back(0);
          TNodePtr e = Expr();
          pending_.pop_back();
          Expect(")");
          return e;
        }
        Unexpected();
      case Tok::Name:
        break;
      case Tok::End:
        Unexpected();
    }
    if (IsKeyword(t.Text, "null")) {
      ++pos_;
      return TConstNode::Null();
    }
    if (IsKeyword(t.Text, "true") || IsKeyword(t.Text, "false")) {
      ++pos_;
      return TConstNode::Number(IsKeyword(t.Text, "true") ? 1 : 0);
    }
    // A keyword can't serve as an operand name. The check comes before the resolver, which
    // therefore isn't asked about such words.
    if (IsAnyKeyword(t.Text)) Unexpected();
    // The bracket decides between function and name, so a column may share a function's name as
    // long as no "(" follows it.
    if (IsOp("(", 1)) return Call();
    std::string name = t.Text;
    int pos = t.Pos;
    ++pos_;
    if (TNodePtr n = resolver_ ? resolver_(name, pos) : nullptr) return n;
    auto bare = std::make_unique<TBareWordNode>(name, pos);
    // The set holds a plain pointer while the node itself moves into the tree. If BareWordsAsText
    // is off, nothing takes the word out again and Run reports it.
    bareWords_.insert(bare.get());
    return bare;
  }

  // Starts at the name, with "(" known to follow. The built-in functions are tried first, then the
  // aggregates, and `options_.Calls` last, so a handler there isn't asked about names the parser
  // handles itself.
  TNodePtr Call() {
    const Token& t = Peek();
    std::string name = t.Text;
    int pos = t.Pos;
    // Needs its own case before the arguments are read, because "*" can't begin an operand. The
    // four tokens are the name, "(", "*" and ")".
    if (options_.Aggregates && IsKeyword(name, "count") && IsOp("*", 2) && IsOp(")", 3)) {
      pos_ += 4;  // COUNT(*): the rows of the group
      auto node = std::make_unique<TAggregateNode>(TAggregate::CountAll, nullptr);
      // The list gets a non-owning pointer, valid only as long as the tree that owns the node.
      options_.Aggregates->push_back(node.get());
      return node;
    }
    const size_t begin = t.Begin;
    pos_ += 2;
    pending_.push_back(0);
    std::vector<TNodePtr> args;
    std::vector<std::pair<size_t, size_t>> spans;
    auto argument = [&] {
      const size_t from = Peek().Begin;
      args.push_back(Expr());
      // Reading an argument consumes at least one token, so the previous token is its last one.
      // The span runs from the start of its first token to the end of that one, which lets a call
      // handler find the argument in the source text.
      spans.emplace_back(from, toks_[pos_ - 1].End);
    };
    if (!IsOp(")")) {
      argument();
      while (IsOp(",")) {
        ++pos_;
        argument();
      }
    }
    pending_.pop_back();
    Expect(")");
    for (auto& a : args) Literalize(a, nullptr);
    if (IsKeyword(name, "upper") || IsKeyword(name, "lower")) {
      if (args.size() != 1) SyntaxError(text_, pos, name, "неверное число аргументов функции");
      return std::make_unique<TFuncNode>(IsKeyword(name, "upper") ? Func::Upper : Func::Lower,
                                         std::move(args));
    }
    if (IsKeyword(name, "switch")) {
      // Arguments must come in pairs: two or four are accepted, none or three are refused.
      if (args.size() < 2 || args.size() % 2 != 0)
        SyntaxError(text_, pos, name, "неверное число аргументов функции");
      return std::make_unique<TFuncNode>(Func::Switch, std::move(args));
    }
    static const std::pair<const char*, TAggregate> aggregates[] = {
        {"sum", TAggregate::Sum},  {"min", TAggregate::Min},     {"max", TAggregate::Max},
        {"avg", TAggregate::Avg},  {"count", TAggregate::Count}, {"mul", TAggregate::Mul},
        {"list", TAggregate::List}};
    for (const auto& [a, kind] : aggregates)
      if (IsKeyword(name, a)) {
        // Without a list to collect them, aggregate names are an error at once, and
        // `options_.Calls` gets no chance to define them.
        if (!options_.Aggregates)
          SyntaxError(text_, pos, name, "агрегатная функция допустима только в правилах слияния");
        if (args.size() != 1) SyntaxError(text_, pos, name, "неверное число аргументов функции");
        auto node = std::make_unique<TAggregateNode>(kind, std::move(args[0]));
        options_.Aggregates->push_back(node.get());
        return node;
      }
    if (options_.Calls) {
      // The closing bracket has just been consumed, so the previous token's end is the end of the
      // whole call.
      TCall call{name, pos, begin, toks_[pos_ - 1].End, {}};
      for (size_t i = 0; i < args.size(); ++i)
        call.Args.push_back({std::move(args[i]), spans[i].first, spans[i].second});
      // A null result means the handler doesn't know the function, and the error below follows.
      // The arguments have been moved into `call` by then, so nothing after this may use `args`.
      if (TNodePtr n = options_.Calls(call)) return n;
    }
    SyntaxError(text_, pos, name, "неизвестная функция");
  }

  const std::string& text_;
  const TNameResolver& resolver_;
  const TParseOptions& options_;
  std::vector<Token> toks_;
  size_t pos_ = 0;
  std::vector<int> pending_;  // open "?" per bracket depth: ":" closes them there
  std::set<TBareWordNode*> bareWords_;
  int nesting_ = 0;
};

}  // namespace

TNodePtr ParseExpression(const std::string& text, const TNameResolver& resolver,
                         const TParseOptions& options) {
  // The parser lives for this one call, so its references to the arguments stay valid throughout.
  // The caller owns the returned tree and must keep it while using pointers collected in
  // `options.Aggregates`.
  return Parser(text, resolver, options).Run();
}

}  // namespace Parsers
