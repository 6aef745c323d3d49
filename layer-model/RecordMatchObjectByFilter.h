// A test of one raw record of a data set, and the test by a filter text over a layer's columns.
// The entity manager's cache tests the pending inserts of a watched layer with it; the reference
// books build their record-match objects on the same interface.
#pragma once

#include <memory>
#include <string>

#include "platform/core/BaseObject.h"
#include "platform/dataset/Parsers.h"
#include "platform/dataset/StaticSet.h"

class ILayer;

//! A test of one raw record of a data set.
class IRecordMatchObject : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{04311D3E-3FB8-4F68-A13B-D6FE4D313407}");
  //! Whether the record passes.
  virtual bool Matches(TRecordBuffer record) = 0;
};

//! The records of a layer for which a filter text over its columns gives 1.
class TRecordMatchObjectByFilter : public TBaseObject, public virtual IRecordMatchObject {
 public:
  QUILLON_CLASS(TRecordMatchObjectByFilter, TBaseObject)
  //! Compiles the text once over the columns of the layer's data set; a name that is no column
  //! raises "Поле "<name>" не найдено", a text that is no expression the parser's error.
  TRecordMatchObjectByFilter(const Ref<ILayer>& layer, const std::string& filterText);
  //! The same over a data set.
  TRecordMatchObjectByFilter(const Ref<TStaticSet>& data, const std::string& filterText);
  //! True exactly when the expression's value for the record is 1. Text columns are handed to
  //! the expression as texts, a null test as 1 for null and 0 otherwise, other columns as
  //! numbers (null 0, a text through the text-to-float conversion).
  bool Matches(TRecordBuffer record) override;

 private:
  void Compile(const std::string& filterText);

  Ref<TStaticSet> data_;
  std::unique_ptr<Parsers::TExpressionList> expression_;
  TRecordBuffer record_ = nullptr;
};
