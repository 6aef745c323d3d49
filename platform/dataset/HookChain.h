#pragma once
// The chains behind the single-slot hooks of a field or a data set. A slot holds one hook, the
// one its owner calls; the hooks that handles put into it are kept in a chain, oldest first, so
// that a handle that ends takes its own link out wherever it stands, the slot gets the newest
// live link when its top goes, and a hook that hands on to the one it covers finds the live link
// under it. No copy of a covered hook is kept anywhere else: a hook whose owner has ended is
// never called and never put back.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

//! The links of one slot, oldest first. A link of id 0 is a hook written into the slot by hand,
//! which a newer hook covered.
template <class Event>
struct THookChain {
  struct TLink {
    uint64_t Id = 0;
    Event Hook;
  };
  std::vector<TLink> Links;
  uint64_t LastId = 0;  //!< the id the newest link got (ids are counted per chain)

  //! The hook under the newest link holding `mine` (empty when none lives under it, or when
  //! `mine` is not in the chain).
  Event Below(const Event& mine) const {
    for (size_t i = Links.size(); i-- > 0;)
      if (Links[i].Hook == mine) return i > 0 ? Links[i - 1].Hook : Event{};
    return {};
  }
};

//! The chains of one owner, by slot (the slot's address, or a tag for a slot behind a setter).
class THookChains {
 public:
  template <class Event>
  THookChain<Event>& Of(const void* slot) {
    for (auto& [key, chain] : chains_)
      if (key == slot) return *static_cast<THookChain<Event>*>(chain.get());
    auto chain = std::make_shared<THookChain<Event>>();
    THookChain<Event>& result = *chain;
    chains_.emplace_back(slot, std::move(chain));
    return result;
  }

 private:
  std::vector<std::pair<const void*, std::shared_ptr<void>>> chains_;
};
