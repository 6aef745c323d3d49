// The import's index of a cached layer's records by natural key: a record is found by the text of
// its "NaturalKey" with CR and LF removed, without walking every record, and records the import
// appends are added as they come. The answer is the record a walk over the records in storage
// order would find first.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/Interface.h"
#include "platform/dataset/StaticSet.h"

namespace Usynckeyindex {

//! A part of a reference: a field of the importing record fed from a field of the target.
struct TReferencePart {
  std::string FieldName;   //!< the field of the importing layer
  std::string LinkedName;  //!< the field of the target it is fed from
  int Role = 0;            //!< 1 or 2: a part of the key
};

//! The final name of a component under the replacement hook of the object registry (the name
//! itself when there is none): the layer a reference or a header link names.
std::string FinalComponentName(const std::string& name);

//! The key as the index compares it: CR and LF removed.
std::string WithoutLineBreaks(std::string_view text);

//! The records of one data set by natural key.
class TNaturalKeyIndex {
 public:
  //! Indexes every record the set holds now (a set without "NaturalKey" indexes nothing).
  explicit TNaturalKeyIndex(Ref<TStaticSet> data);
  //! A record appended after the index was made goes to the end of its key's bucket; a record
  //! indexed already is left where it is.
  void Add(TRecordBuffer record);
  //! The records not deleted whose key without line breaks equals `key`'s, in storage order.
  std::vector<TRecordBuffer> Matches(std::string_view key) const;
  //! The first record (storage order, not deleted) whose key equals `key` exactly; nullptr when
  //! none.
  TRecordBuffer Exact(std::string_view key) const;
  const Ref<TStaticSet>& Data() const { return data_; }

 private:
  std::string KeyOf(TRecordBuffer record) const;

  Ref<TStaticSet> data_;
  TField* key_ = nullptr;
  std::unordered_map<std::string, std::vector<TRecordBuffer>> buckets_;
};

}  // namespace Usynckeyindex
