/*
 * Keeps a process-wide list of named sources and joins the conditions they give for a joined layer
 * into one. Register and Unregister change the list under its mutex; Of copies it under the same
 * mutex and calls the sources after releasing it, so it may still call one that was just
 * unregistered.
 */
#include "layer-runtime/conditions/JoinRestrictions.h"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/core/Text.h"

namespace Ujoinrestrictions {

namespace {

struct TSources {
  std::mutex Lock;
  std::vector<std::pair<std::string, TSource>> Items;
};

// Created on first use, so registering during static initialisation works.
TSources& Sources() {
  static TSources sources;
  return sources;
}

}  // namespace

void Register(const std::string& name, TSource source) {
  TSources& sources = Sources();
  std::lock_guard<std::mutex> guard(sources.Lock);
  for (auto& item : sources.Items)
    if (Text::SameText(item.first, name)) {
      // A known name keeps its place in the list, and so the order of its condition.
      item.second = std::move(source);
      return;
    }
  sources.Items.emplace_back(name, std::move(source));
}

void Unregister(const std::string& name) {
  TSources& sources = Sources();
  std::lock_guard<std::mutex> guard(sources.Lock);
  std::erase_if(sources.Items, [&](const auto& item) { return Text::SameText(item.first, name); });
}

Ref<IDocCondition> Of(const Ref<ILayerDescription>& joined) {
  std::vector<TSource> asked;
  {
    TSources& sources = Sources();
    std::lock_guard<std::mutex> guard(sources.Lock);
    for (const auto& item : sources.Items) asked.push_back(item.second);
  }
  // Outside the lock: a source reads system layers, which may open joins of their own.
  Ref<IDocCondition> restriction;
  // Parts nest as they come: a, b and c give ((a) and (b)) and (c). A single part is answered
  // unchanged, and none gives null.
  for (const TSource& source : asked) {
    Ref<IDocCondition> part = source ? source(joined) : nullptr;
    if (!part) continue;
    restriction =
        restriction
            ? Ref<IDocCondition>(TDocCondition::Create(
                  coAnd, {TConditionOperand::Group(restriction), TConditionOperand::Group(part)}))
            : part;
  }
  return restriction;
}

}  // namespace Ujoinrestrictions
