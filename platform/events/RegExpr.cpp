// Wraps PCRE2 in an object that keeps an expression, a copy of the last subject and the byte
// offsets of the last match's groups. Exec compiles on demand through a process-wide cache and
// searches from the start; ExecNext goes on from the stored offsets, and the Match methods read
// those offsets against the copied subject. The width macro has to stand before pcre2.h, which
// picks its function names by it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "platform/events/RegExpr.h"

#include <pcre2.h>

#include <list>
#include <mutex>
#include <unordered_map>

#include "platform/core/Text.h"

struct TRegExpr::Compiled {
  pcre2_code* Code = nullptr;
  // Runs when the last shared pointer goes, so a pattern dropped from the cache outlives its entry
  // while a TRegExpr still holds it.
  ~Compiled() { pcre2_code_free(Code); }
};

namespace {

// Cache of compiled expressions by text, bounded: the oldest entries go first.
class PatternCache {
 public:
  std::shared_ptr<const TRegExpr::Compiled> Get(const std::string& text);

 private:
  static constexpr size_t kLimit = 256;
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const TRegExpr::Compiled>> map_;
  std::list<std::string> order_;
};

PatternCache& Cache() {
  static PatternCache cache;
  return cache;
}

}  // namespace

std::shared_ptr<const TRegExpr::Compiled> PatternCache::Get(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(text);
    if (it != map_.end()) return it->second;
  }
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                    PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error, buffer, sizeof buffer);
    throw ERegExpr("TRegExpr",
                   std::string(reinterpret_cast<const char*>(buffer)) + " (позиция " +
                       std::to_string(offset + 1) + ")",
                   "Compile");
  }
  auto compiled = std::make_shared<TRegExpr::Compiled>();
  compiled->Code = code;
  // The lock is free while compiling, so two threads may compile one text at once; emplace keeps
  // the first result and the other is released.
  std::lock_guard<std::mutex> lock(mutex_);
  auto [it, inserted] = map_.emplace(text, compiled);
  if (inserted) {
    order_.push_back(text);
    // The 257th text pushes out the one inserted first; lookups do not renew an entry's place.
    if (order_.size() > kLimit) {
      map_.erase(order_.front());
      order_.pop_front();
    }
  }
  return it->second;
}

void TRegExpr::SetExpression(const std::string& expression) {
  if (expression == expression_) return;
  expression_ = expression;
  compiled_.reset();
  groups_.clear();
}

void TRegExpr::Compile() {
  if (!compiled_) compiled_ = Cache().Get(expression_);
}

bool TRegExpr::Exec(const std::string& subject) {
  Compile();
  subject_ = subject;
  return Search(0);
}

// A failed search leaves groups_ empty, and so does SetExpression, so Search is not reached with a
// null compiled_.
bool TRegExpr::ExecNext() {
  if (groups_.empty() || groups_[0].first == std::string::npos) return false;
  size_t from = groups_[0].second;
  // "x*" on "ab" matches empty at 0, 1 and 2; the next call answers false.
  if (groups_[0].second == groups_[0].first) {
    // An empty match: step over one character so that the search moves on.
    if (from >= subject_.size()) return false;
    Text::NextChar(subject_, from);
  }
  return Search(from);
}

// Needs compiled_ to be set. Groups that took no part are stored as npos so that indexes stay
// equal to group numbers.
bool TRegExpr::Search(size_t offset) {
  groups_.clear();
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled_->Code, nullptr);
  int rc = pcre2_match(compiled_->Code, reinterpret_cast<PCRE2_SPTR>(subject_.data()),
                       subject_.size(), offset, 0, data, nullptr);
  if (rc > 0) {
    uint32_t count = pcre2_get_ovector_count(data);
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    for (uint32_t i = 0; i < count; ++i) {
      if (ov[2 * i] == PCRE2_UNSET)
        groups_.emplace_back(std::string::npos, std::string::npos);
      else
        groups_.emplace_back(ov[2 * i], ov[2 * i + 1]);
    }
  }
  pcre2_match_data_free(data);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(rc, buffer, sizeof buffer);
    throw ERegExpr("TRegExpr", reinterpret_cast<const char*>(buffer), "Exec");
  }
  return true;
}

std::string TRegExpr::Match(int index) const {
  if (index < 0 || index >= static_cast<int>(groups_.size())) return "";
  auto [b, e] = groups_[index];
  if (b == std::string::npos) return "";
  return subject_.substr(b, e - b);
}

// Turns bytes into characters: a digit after "яблоко " starts at byte 13, which is position 8.
int TRegExpr::MatchPos(int index) const {
  if (index < 0 || index >= static_cast<int>(groups_.size())) return 0;
  auto [b, e] = groups_[index];
  if (b == std::string::npos) return 0;
  return static_cast<int>(Text::Length(std::string_view(subject_).substr(0, b))) + 1;
}

int TRegExpr::MatchLen(int index) const {
  return static_cast<int>(Text::Length(Match(index)));
}

int TRegExpr::SubExprMatchCount() const {
  return groups_.empty() ? 0 : static_cast<int>(groups_.size()) - 1;
}

bool TRegExpr::ExecRegExpr(const std::string& expression, const std::string& subject) {
  TRegExpr re(expression);
  return re.Exec(subject);
}
