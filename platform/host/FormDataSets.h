// The data sets of a form shown by the host: a form that a host shows modally (or in a tab)
// answers which of its data sets the user works in and hands each of them out, so a caller
// reads the record chosen without knowing the form's class.
#pragma once

#include "platform/core/Interface.h"

class TStaticSet;

//! The data sets of a form: 0 the caption (the form's main data set), n its detail n.
class IFormDataSets : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{EB05507C-3A95-44BD-994C-A325B75BD797}");
  //! The data set the user works in: 0 on the caption page, n on the page of detail n.
  virtual int ActiveDataSet() = 0;
  //! How many data sets the form has (the caption and its details).
  virtual int DataSetCount() = 0;
  //! The data set of an index (0 the caption, n detail n); nil outside the range.
  virtual Ref<TStaticSet> DataSet(int index) = 0;
};
