// The structure of a configured interface: one record per view (the caption has ID 0), which
// description each view uses, in which order the details of a caption stand and how they are
// linked to it. The form loads it from the settings into a data set; `TInterfaceStruct` answers
// by record ID.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Interface.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HandbookCollection.h"

class TInterfaceStruct {
 public:
  //! Over the structure's data set (open): takes the handbook collection from the project (a
  //! missing one raises EInterfaceMissing "IHandbookCollection" with the place "Create"), binds
  //! the fields by name without regard to case and indexes the set on "CaptionId;DetailPosition".
  TInterfaceStruct(const Ref<IInterface>& project, Ref<TStaticSet> dataSet);
  virtual ~TInterfaceStruct() = default;
  TInterfaceStruct(const TInterfaceStruct&) = delete;
  TInterfaceStruct& operator=(const TInterfaceStruct&) = delete;

  virtual std::string GetGUID(int id);
  virtual std::string GetName(int id);
  virtual int GetDetailCount(int id);
  virtual std::string GetInterface(int id);
  virtual int GetCaptionId(int id);
  virtual std::string GetMasterField(int id);
  virtual std::string GetDetailField(int id);
  virtual int GetStateDetNumber(int id);
  //! As many IDs as the record's "DetailCount": the records whose "CaptionID" is `id`, in
  //! "DetailPosition" order; when fewer exist, the last fills the remaining entries.
  virtual std::vector<int> GetDetails(int id);
  //! The caption's ID: 0.
  virtual int GetRootId();
  //! Every detail is shown.
  virtual bool IsDetailVisible(int id);
  //! The number of records whose "CaptionID" is `id`.
  virtual int GetSubDetailCount(int id);

  //! Makes the record current (nothing when it is current already); raises EInterfaceError
  //! "Не удалось найти детализацию с Id = %d" (place "GotoId") for an ID without record.
  void GotoId(int id);
  //! The data set.
  const Ref<TStaticSet>& DataSet() const { return dataSet_; }
  //! The project's handbook collection.
  const Ref<IHandBookCollection>& HandbookCollection() const { return handbooks_; }
  //! The IDs of the records whose "CaptionID" is `id`, in "DetailPosition" order (the form's
  //! pages).
  std::vector<int> DetailIds(int id);

 private:

  Ref<TStaticSet> dataSet_;
  Ref<IHandBookCollection> handbooks_;
  TField* id_;
  TField* guid_;
  TField* name_;
  TField* detailCount_;
  TField* interface_;
  TField* detailPosition_;
  TField* captionId_;
  TField* masterField_;
  TField* detailField_;
  TField* stateDetNumber_;
};
