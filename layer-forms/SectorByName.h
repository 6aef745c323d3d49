// A column found by name once and checked cheaply afterwards, for record filters that run once per
// record: finding it by name compares the name, case folded, with every column before it.
#pragma once

#include <string>

#include "platform/dataset/Relation.h"

class TSectorByName {
 public:
  explicit TSectorByName(std::string name) : name_(std::move(name)) {}

  //! The relation's column of that name, nullptr when it has none. The column found last is
  //! taken again while it still stands at its place in the same relation under its name: a
  //! relation defined again makes new columns, and a new one at the old address is checked by
  //! its name.
  const TSector* Find(const TRelation& relation) {
    if (relation_ == &relation && sector_ && index_ < relation.SectorCount() &&
        relation.GetSector(index_) == sector_ && sector_->Name() == found_)
      return sector_;
    relation_ = &relation;
    sector_ = relation.FindSector(name_);
    index_ = sector_ ? sector_->Index() : -1;
    if (sector_) found_ = sector_->Name();
    return sector_;
  }

 private:
  std::string name_, found_;
  const TRelation* relation_ = nullptr;
  const TSector* sector_ = nullptr;
  int index_ = -1;
};
