// Positions of the names of a list, found by a name as spelt or ignoring case.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Text.h"

//! An index of a list's names for lists long enough that a walk costs more than the index: two
//! open-addressed tables of positions, by the hash of a name as spelt and of the name folded. It
//! copies no name: `nameAt(position)` reads the list's own. A name is found by its spelling
//! without folding it; of names equal ignoring case, the first indexed is the one found. Event
//! tables and data sets' fields are indexed for every object made, where a node and a copy of
//! the name per name and table cost more than the whole index.
class TNameIndex {
 public:
  //! Indexes the names at positions 0..count-1 anew, with room for more (for `expected` names
  //! at least).
  template <class NameAt>
  void Build(size_t count, const NameAt& nameAt, size_t expected = 0) {
    // ("slots" is a macro of Qt's.)
    size_t room = 16;
    while (room * 2 < std::max(count, expected) * 3) room *= 2;
    exact_.assign(room, TSlot{});
    folded_.assign(room, TSlot{});
    count_ = 0;
    for (size_t i = 0; i < count; ++i) Add(static_cast<int>(i), nameAt);
  }
  //! Indexes the name at `position`; false, taking nothing, when the index is too full for it
  //! (Build it anew).
  template <class NameAt>
  bool Add(int position, const NameAt& nameAt);
  //! The position of the first name equal to `name` ignoring case (spelt alike first), or -1.
  template <class NameAt>
  int Find(std::string_view name, const NameAt& nameAt) const;
  bool Empty() const { return exact_.empty(); }
  void Clear() {
    exact_.clear();
    folded_.clear();
    count_ = 0;
  }

 private:
  struct TSlot {
    uint32_t Hash = 0;
    int Name = -1;   // the position whose name the slot holds (-1: free)
    int Found = -1;  // the position that name finds: the first of its folded name
  };
  static size_t ExactHash(std::string_view name) { return std::hash<std::string_view>{}(name); }
  //! Text::FoldedHash of a name whose hash as spelt is `exact`, through the last ones worked out.
  static size_t FoldedHash(std::string_view name, size_t exact);
  size_t Mask() const { return exact_.size() - 1; }

  std::vector<TSlot> exact_, folded_;
  size_t count_ = 0;
};

template <class NameAt>
bool TNameIndex::Add(int position, const NameAt& nameAt) {
  if ((count_ + 1) * 3 > exact_.size() * 2) return false;
  ++count_;
  const std::string_view name = nameAt(position);
  const size_t mask = Mask();
  const size_t exact = ExactHash(name), folded = FoldedHash(name, exact);
  int found = position;
  size_t at = folded & mask;
  for (; folded_[at].Name >= 0; at = (at + 1) & mask)
    if (folded_[at].Hash == static_cast<uint32_t>(folded) &&
        Text::SameText(nameAt(folded_[at].Name), name)) {
      found = folded_[at].Found;
      break;
    }
  if (found == position) folded_[at] = {static_cast<uint32_t>(folded), position, position};
  for (at = exact & mask; exact_[at].Name >= 0; at = (at + 1) & mask)
    if (exact_[at].Hash == static_cast<uint32_t>(exact) && nameAt(exact_[at].Name) == name)
      return true;
  exact_[at] = {static_cast<uint32_t>(exact), position, found};
  return true;
}

template <class NameAt>
int TNameIndex::Find(std::string_view name, const NameAt& nameAt) const {
  if (exact_.empty()) return -1;
  const size_t mask = Mask();
  const size_t exact = ExactHash(name);
  for (size_t at = exact & mask; exact_[at].Name >= 0; at = (at + 1) & mask)
    if (exact_[at].Hash == static_cast<uint32_t>(exact) && nameAt(exact_[at].Name) == name)
      return exact_[at].Found;
  const size_t folded = FoldedHash(name, exact);
  for (size_t at = folded & mask; folded_[at].Name >= 0; at = (at + 1) & mask)
    if (folded_[at].Hash == static_cast<uint32_t>(folded) &&
        Text::SameText(nameAt(folded_[at].Name), name))
      return folded_[at].Found;
  return -1;
}
