// Walks the script entries of a settings folder by name.
#pragma once

#include <string>

#include "platform/core/Collections.h"
#include "platform/host/HostInterfaces.h"

//! An iterator over the names of the script entries (kind 7) of a settings folder. HasNext moves
//! to the next script entry itself; Next gives its name without moving.
class TAblScriptIterator : public TBaseObject, public virtual IIterator {
 public:
  QUILLON_CLASS(TAblScriptIterator, TBaseObject)
  //! An iterator over the folder `FolderPath` ("%root%" expanded) of the host's settings; it
  //! yields nothing when the host has no settings registry or the folder does not exist.
  explicit TAblScriptIterator(const std::string& FolderPath = "");

  //! Moves to the next script entry; false when there is none.
  bool HasNext() override;
  //! The name of the current entry as a text value.
  Ref<IInterface> Next() override;
  //! Raises ENotImplemented: the iterator does not remove entries.
  void Remove() override;

 protected:
  void DoFinalize() override { node_ = nullptr; }

 private:
  Ref<IRegistryNode> node_;
  int index_ = -1;
};
