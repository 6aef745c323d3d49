#include "exchange/sync/SyncKeyIndex.h"

#include <algorithm>

#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Relation.h"

namespace Usynckeyindex {

std::string FinalComponentName(const std::string& name) {
  if (name.empty()) return name;
  std::string finalName = name;
  if (Ref<IComponentCustomizationSupport> support =
          Supports<IComponentCustomizationSupport>(Uglobalvars::ObjectFactory()))
    if (Ref<IComponentCustomization> hook = support->GetComponentCustomization()) {
      bool keepOld = false;
      hook->ReplaceComponentName(name, keepOld, finalName);
      if (finalName.empty()) finalName = name;
    }
  return finalName;
}

std::string WithoutLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

TNaturalKeyIndex::TNaturalKeyIndex(Ref<TStaticSet> data) : data_(std::move(data)) {
  key_ = data_->FindField("NaturalKey");
  if (!key_) return;
  for (TRecordBuffer record : data_->AllRecords()) Add(record);
}

std::string TNaturalKeyIndex::KeyOf(TRecordBuffer record) const {
  return key_->Sector()->GetBufString(record);
}

void TNaturalKeyIndex::Add(TRecordBuffer record) {
  if (!key_ || !record) return;
  std::vector<TRecordBuffer>& bucket = buckets_[WithoutLineBreaks(KeyOf(record))];
  if (std::find(bucket.begin(), bucket.end(), record) == bucket.end()) bucket.push_back(record);
}

std::vector<TRecordBuffer> TNaturalKeyIndex::Matches(std::string_view key) const {
  std::vector<TRecordBuffer> found;
  if (!key_) return found;
  const std::string wanted = WithoutLineBreaks(key);
  auto it = buckets_.find(wanted);
  if (it == buckets_.end()) return found;
  for (TRecordBuffer record : it->second) {
    // A record whose key changed since it was indexed, or that was deleted, is no answer.
    if (data_->UpdateStatusOf(record) == usDeleted) continue;
    if (WithoutLineBreaks(KeyOf(record)) == wanted) found.push_back(record);
  }
  // Records are indexed in storage order and appended at its end, unless the layout is kept in
  // the order of an index: there an appended record may sit anywhere, and storage order decides.
  if (found.size() > 1 && !data_->IndexFieldNames().empty())
    std::stable_sort(found.begin(), found.end(), [this](TRecordBuffer a, TRecordBuffer b) {
      return data_->LayoutPosition(a) < data_->LayoutPosition(b);
    });
  return found;
}

TRecordBuffer TNaturalKeyIndex::Exact(std::string_view key) const {
  for (TRecordBuffer record : Matches(key))
    if (KeyOf(record) == key) return record;
  return nullptr;
}

}  // namespace Usynckeyindex
