/*
 * Cuts scripts into named sections of braced statements, and turns one statement with macros into
 * SQL text plus the values bound to it. ParseScript does the cutting, SectionStatements picks out
 * one section, and Expand then walks a single statement. Macro names are looked up in the given
 * TSqlParams first and through the caller's resolver second. Each '?' written for a macro goes
 * with one entry of Values in the same order, so a new branch must add both or neither. Both
 * stages step over comments and quoted literals whole, so brackets and braces inside them do not
 * count.
 */
#include "platform/sql/SqlScript.h"

#include <algorithm>
#include <cctype>

#include "platform/core/Exceptions.h"
#include "platform/sql/DatabaseError.h"

namespace Usqlscript {

// Only the bytes a to z change, so multi-byte characters stay intact; names that differ in the
// case of non-ASCII letters remain different names.
std::string AsciiUpper(std::string text) {
  for (auto& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// What passes can be spliced into SQL without quotes: "RDB$TYPES" does, while "1A", "A B" and an
// empty name do not. '$' is allowed anywhere but first.
bool IsValidIdentifier(const std::string& name) {
  if (name.empty() || name.size() > 31) return false;
  const auto first = static_cast<unsigned char>(name[0]);
  if (!(std::isalpha(first) || first == '_')) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '_' || c == '$')) return false;
  return true;
}

// Hands its argument back, so the check can sit inside the expression that uses the name.
const std::string& CheckIdentifier(const std::string& name) {
  if (!IsValidIdentifier(name))
    throw EInvalidIdentifier({}, "Недопустимое имя объекта базы данных: \"" + name + "\"",
                             "CheckIdentifier");
  return name;
}

}  // namespace Usqlscript

// ---------------------------------------------------------------------------------------------

void TSqlParams::SetParam(const std::string& name, const Variant& value) {
  // Replaces the whole entry, kind included: a name set earlier as a fragment becomes a bound
  // value.
  items_[Usqlscript::AsciiUpper(name)] = TSqlParam{value, TSqlParamKind::Value};
}

// The text enters the statement as SQL, not as a bound value, so it must not carry user input.
void TSqlParams::SetParamSQL(const std::string& name, const std::string& fragment) {
  items_[Usqlscript::AsciiUpper(name)] = TSqlParam{Variant(fragment), TSqlParamKind::SqlFragment};
}

void TSqlParams::SetParamIdent(const std::string& name, const std::string& identifier) {
  // Checked before storing, so a refused name leaves any earlier entry as it was.
  Usqlscript::CheckIdentifier(identifier);
  items_[Usqlscript::AsciiUpper(name)] = TSqlParam{Variant(identifier), TSqlParamKind::Identifier};
}

// Points at the stored entry itself: removing that parameter leaves the pointer dangling.
const TSqlParam* TSqlParams::Find(const std::string& name) const {
  const auto it = items_.find(Usqlscript::AsciiUpper(name));
  return it == items_.end() ? nullptr : &it->second;
}

// An unknown name gives an empty Variant, just like a parameter stored empty; use Find to tell
// them apart.
Variant TSqlParams::GetParam(const std::string& name) const {
  const TSqlParam* p = Find(name);
  return p ? p->Value : Variant();
}

void TSqlParams::Remove(const std::string& name) {
  items_.erase(Usqlscript::AsciiUpper(name));
}

// ---------------------------------------------------------------------------------------------

namespace {

bool IsNameStart(unsigned char c) {
  // Bytes from 0x80 up count as letters, which keeps UTF-8 names whole. A digit cannot start a
  // name, so "@1" stays plain text.
  return std::isalpha(c) || c == '_' || c >= 0x80;
}
bool IsNameChar(unsigned char c) {
  return std::isalnum(c) || c == '_' || c >= 0x80;
}

//! Position after a quoted literal or identifier that starts at pos (doubled quotes inside).
size_t SkipQuoted(const std::string& text, size_t pos) {
  const char quote = text[pos];
  size_t i = pos + 1;
  while (i < text.size()) {
    if (text[i] == quote) {
      // A doubled quote belongs to the literal: in 'it''s' the pair at 3 and 4 is jumped, the
      // quote at 6 closes, and 7 is returned. An unclosed literal runs to the end of the text.
      if (i + 1 < text.size() && text[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return text.size();
}

//! Position after a comment that starts at pos, or pos when none starts there.
size_t SkipComment(const std::string& text, size_t pos) {
  if (text.compare(pos, 2, "/*") == 0) {
    const auto end = text.find("*/", pos + 2);
    return end == std::string::npos ? text.size() : end + 2;
  }
  if (text.compare(pos, 2, "--") == 0) {
    const auto end = text.find('\n', pos);
    // The line break is part of the comment; an unclosed comment of either form reaches the end of
    // the text.
    return end == std::string::npos ? text.size() : end + 1;
  }
  return pos;
}

void SkipBlanks(const std::string& text, size_t& pos) {
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
}

//! Whether the text starts (after blanks) with a section header "[Name]".
bool HasSectionHeader(const std::string& text) {
  size_t pos = 0;
  SkipBlanks(text, pos);
  if (pos >= text.size() || text[pos] != '[') return false;
  size_t i = pos + 1;
  // Requiring a letter here keeps a bare statement that opens with a "[$Name ...]" block from
  // passing for a section header.
  if (i >= text.size() || !std::isalpha(static_cast<unsigned char>(text[i]))) return false;
  while (i < text.size() && std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
  return i < text.size() && text[i] == ']';
}

// Run is re-entered for the inside of fragments and of kept blocks, and every level appends to the
// same output, which keeps placeholders and values in step however deep the nesting.
class TExpander {
 public:
  TExpander(const TSqlParams& params, const Usqlscript::TParamResolver& resolver)
      : params_(params), resolver_(resolver) {}

  void Run(const std::string& text, TBoundStatement& out) {
    size_t i = 0;
    while (i < text.size()) {
      // Plain text goes over whole, up to the next character that may begin a comment, a
      // literal, a macro or a block (a layer's select is mostly column names).
      const size_t plain = std::min(text.find_first_of("/-'\"@~[", i), text.size());
      out.Text.append(text, i, plain - i);
      i = plain;
      if (i == text.size()) break;
      const char c = text[i];
      if (const size_t end = SkipComment(text, i); end != i) {
        // Copied unexpanded: a macro named in a comment must not add a value that has no
        // placeholder.
        out.Text.append(text, i, end - i);
        i = end;
      } else if (c == '\'' || c == '"') {
        const size_t end = SkipQuoted(text, i);
        const std::string literal = text.substr(i, end - i);
        std::string name;
        // '@pName' in quotes becomes a bare '?', since a placeholder left inside quotes would be
        // plain text. '@pName%' is not a macro as a whole and stays a literal.
        if (IsQuotedMacro(literal, name)) {
          // The caller quoted the macro itself; the value still goes as a bound text.
          TSqlParam p;
          if (Resolve(name, literal[1] == '~' ? Usqlscript::mkTilde : Usqlscript::mkAt, p) &&
              !p.Value.IsClear())
            out.Values.emplace_back(VarToStr(p.Value));
          else
            out.Values.push_back(Variant::Null());
          out.Text += '?';
        } else {
          out.Text += literal;
        }
        i = end;
      } else if ((c == '@' || c == '~') && i + 1 < text.size() &&
                 IsNameStart(static_cast<unsigned char>(text[i + 1]))) {
        size_t end = i + 1;
        while (end < text.size() && IsNameChar(static_cast<unsigned char>(text[end]))) ++end;
        Substitute(text.substr(i + 1, end - i - 1),
                   c == '~' ? Usqlscript::mkTilde : Usqlscript::mkAt, out);
        i = end;
      } else if (c == '[' && i + 1 < text.size() && text[i + 1] == '$') {
        i = Block(text, i, out);
      } else {
        // A sign that began nothing, such as a minus or a division. Stepping past it keeps the
        // loop moving, because the search above would stop at it again.
        out.Text += c;
        ++i;
      }
    }
  }

 private:
  bool Resolve(const std::string& name, int kind, TSqlParam& param) {
    // A parameter hides whatever the resolver would answer for the same name; in ApplyChange that
    // includes the record's own fields.
    if (const TSqlParam* p = params_.Find(name)) {
      param = *p;
      return true;
    }
    return resolver_ && resolver_(name, kind, param);
  }

  static bool IsQuotedMacro(const std::string& literal, std::string& name) {
    // Two quotes, the sign and one name character make four, so inner[0] and inner[1] exist below.
    // Differing ends mean an unclosed literal.
    if (literal.size() < 4 || literal.front() != literal.back()) return false;
    const std::string inner = literal.substr(1, literal.size() - 2);
    if (inner[0] != '@' && inner[0] != '~') return false;
    if (!IsNameStart(static_cast<unsigned char>(inner[1]))) return false;
    for (size_t k = 2; k < inner.size(); ++k)
      if (!IsNameChar(static_cast<unsigned char>(inner[k]))) return false;
    name = inner.substr(1);
    return true;
  }

  void Substitute(const std::string& name, int kind, TBoundStatement& out) {
    TSqlParam p;
    // An unresolved name is bound as NULL rather than raising.
    if (!Resolve(name, kind, p)) {
      out.Text += '?';
      out.Values.push_back(Variant::Null());
      return;
    }
    switch (p.Kind) {
      case TSqlParamKind::SqlFragment:
        Fragment(name, VarToStr(p.Value), out);
        return;
      case TSqlParamKind::Identifier:
        // Checked again because a resolver can fill in an identifier that never went through
        // SetParamIdent.
        out.Text += Usqlscript::CheckIdentifier(VarToStr(p.Value));
        return;
      case TSqlParamKind::Value:
        break;
    }
    // A list gets one placeholder per item: "ID in (@pIds)" with 4 and 7 becomes "ID in (?, ?)".
    // The empty list writes a literal NULL, hence no value for it.
    if (p.Value.IsArray()) {
      const int low = p.Value.ArrayLowBound(), high = p.Value.ArrayHighBound();
      if (high < low) {
        // "in ()" is a syntax error; a null item matches nothing, as an empty list should.
        out.Text += "NULL";
        return;
      }
      for (int k = low; k <= high; ++k) {
        if (k > low) out.Text += ", ";
        out.Text += '?';
        out.Values.push_back(p.Value[k].IsEmpty() ? Variant::Null() : p.Value[k]);
      }
      return;
    }
    out.Text += '?';
    out.Values.push_back(p.Value.IsEmpty() ? Variant::Null() : p.Value);
  }

  //! A fragment the system wrote is spliced with its own macros expanded from the same
  //! parameters (a filter written around bound values); a fragment that reaches itself again
  //! through its macros raises instead of growing without end.
  void Fragment(const std::string& name, const std::string& text, TBoundStatement& out) {
    // Counts nesting, not uses: fragments side by side do not add up, and the seventeenth level
    // raises. The throw skips the decrement, which is harmless as the expander lives for one
    // Expand call.
    if (++depth_ > kMaxFragmentDepth)
      throw EBaseException({}, "SQL-фрагмент @" + name + " ссылается сам на себя", "Expand");
    Run(text, out);
    --depth_;
  }
  static constexpr int kMaxFragmentDepth = 16;
  int depth_ = 0;

  //! "[$Name text]": text kept (and expanded) when Name is resolved; returns the position after.
  size_t Block(const std::string& text, size_t pos, TBoundStatement& out) {
    size_t i = pos + 2;
    const size_t nameStart = i;
    while (i < text.size() && IsNameChar(static_cast<unsigned char>(text[i]))) ++i;
    const std::string name = text.substr(nameStart, i - nameStart);
    // The block ends at the "]" that closes it, outside literals and nested brackets.
    size_t depth = 1, j = i;
    while (j < text.size()) {
      if (const size_t end = SkipComment(text, j); end != j) {
        j = end;
        continue;
      }
      if (text[j] == '\'' || text[j] == '"') {
        j = SkipQuoted(text, j);
        continue;
      }
      // Nested brackets are only counted here; blocks among them are expanded when Run reaches
      // them.
      if (text[j] == '[') ++depth;
      if (text[j] == ']' && --depth == 0) break;
      ++j;
    }
    TSqlParam p;
    // Only being resolved matters, not the value: a parameter set to null still keeps the block.
    if (!name.empty() && Resolve(name, Usqlscript::mkBlock, p)) Run(text.substr(i, j - i), out);
    return j < text.size() ? j + 1 : j;
  }

  const TSqlParams& params_;
  const Usqlscript::TParamResolver& resolver_;
};

}  // namespace

namespace Usqlscript {

std::vector<TSqlSection> ParseScript(const std::string& script) {
  std::vector<TSqlSection> sections;
  // Without a header the whole script, blanks included, is one statement of "PumpData"; a blank
  // script has no sections.
  if (!HasSectionHeader(script)) {
    size_t pos = 0;
    SkipBlanks(script, pos);
    if (pos < script.size()) sections.push_back({"PumpData", {script}});
    return sections;
  }
  size_t pos = 0;
  for (;;) {
    SkipBlanks(script, pos);
    if (pos >= script.size()) break;
    if (script[pos] == '[') {
      const auto close = script.find(']', pos);
      if (close == std::string::npos)
        throw EBaseException({}, "Не закрыт заголовок секции SQL-скрипта", "ParseScript");
      sections.push_back({script.substr(pos + 1, close - pos - 1), {}});
      pos = close + 1;
      continue;
    }
    // A section already exists here, since HasSectionHeader made sure the first thing read was a
    // header; the sections.back() calls rely on that.
    if (script[pos] == '{') {
      size_t depth = 1, i = pos + 1;
      while (i < script.size()) {
        if (const size_t end = SkipComment(script, i); end != i) {
          i = end;
          continue;
        }
        if (script[i] == '\'' || script[i] == '"') {
          i = SkipQuoted(script, i);
          continue;
        }
        if (script[i] == '{') ++depth;
        // Inner braces stay in the statement, as only the one that brings the depth to zero ends
        // it.
        if (script[i] == '}' && --depth == 0) break;
        ++i;
      }
      if (i >= script.size())
        throw EBaseException(
            {}, "Не закрыт оператор секции SQL-скрипта \"" + sections.back().Name + "\"",
            "ParseScript");
      sections.back().Statements.push_back(script.substr(pos + 1, i - pos - 1));
      pos = i + 1;
      continue;
    }
    throw EBaseException({},
                         "Лишний текст в SQL-скрипте после секции \"" + sections.back().Name + "\"",
                         "ParseScript");
  }
  return sections;
}

std::vector<std::string> SectionStatements(const std::string& script, const std::string& section) {
  std::vector<std::string> result;
  const std::string wanted = AsciiUpper(section);
  // Sections of the same name are joined in script order. A missing section gives an empty list,
  // on which ApplyChange does nothing.
  for (auto& s : ParseScript(script))
    if (AsciiUpper(s.Name) == wanted)
      result.insert(result.end(), s.Statements.begin(), s.Statements.end());
  return result;
}

TBoundStatement Expand(const std::string& statement, const TSqlParams& params,
                       const TParamResolver& resolver) {
  TBoundStatement out;
  out.Text.reserve(statement.size());
  // A fresh expander for each statement starts its nesting count at zero; it only refers to the
  // parameters and resolver, which outlive it here.
  TExpander(params, resolver).Run(statement, out);
  return out;
}

}  // namespace Usqlscript
