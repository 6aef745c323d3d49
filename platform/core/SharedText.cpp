#include "platform/core/SharedText.h"

#include <mutex>
#include <unordered_map>

namespace {

struct TTextTable {
  std::mutex Guard;
  // Keyed by a view of the node's own text.
  std::unordered_map<std::string_view, void*> Nodes;
};

TTextTable& Table() {
  // Never destroyed: handles in objects that end after the program's statics still drop theirs.
  static TTextTable* table = new TTextTable;
  return *table;
}

}  // namespace

const std::string& TSharedText::Empty() {
  static const std::string empty;
  return empty;
}

TSharedText::TSharedText(std::string_view text) {
  if (text.empty()) return;
  TTextTable& table = Table();
  std::lock_guard lock(table.Guard);
  // A holder is counted under the lock: the last holder is counted off under it as well, so a
  // node found here is never being taken out.
  if (auto it = table.Nodes.find(text); it != table.Nodes.end()) {
    node_ = static_cast<Node*>(it->second);
    node_->Holders.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  auto* node = new Node;
  node->Text.assign(text);
  table.Nodes.emplace(std::string_view(node->Text), node);
  node_ = node;
}

void TSharedText::Drop(Node* node) noexcept {
  // While others hold it the count goes down without the lock; the last holder takes the lock,
  // as a look-up that would count a new holder does.
  long holders = node->Holders.load(std::memory_order_relaxed);
  while (holders > 1)
    if (node->Holders.compare_exchange_weak(holders, holders - 1, std::memory_order_acq_rel))
      return;
  TTextTable& table = Table();
  std::unique_lock lock(table.Guard);
  if (node->Holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  table.Nodes.erase(std::string_view(node->Text));
  lock.unlock();
  delete node;
}

size_t TSharedText::KeptCount() {
  TTextTable& table = Table();
  std::lock_guard lock(table.Guard);
  return table.Nodes.size();
}
