// The host's classifier service as forms ask it: whether a code belongs to a classifier of a
// type, the choice of a code of a type, and the hint text of a code. The classifier types are
// numbers; their names are the table below (the names the handbook collection knows the
// classifiers by). The service is a face over the handbook collection (IHandBookCollection): its
// choice is the collection's one classifier choice, its check and hint read the collection's
// handbooks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Interface.h"
#include "platform/host/HandbookCollection.h"

class IClsSelect : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A5FBC21C-D211-4D3E-A718-F16F02C7AAD1}");
  //! Checks a code of the classifier of a type: 0 valid, 1 a code the classifier has not, 2 a
  //! type (or classifier) the service does not know.
  virtual int CheckCode(int clsType, int64_t code) = 0;
  //! The choice of a code of the classifier of a type (`option` and `filter` narrow it): 1 when
  //! the user confirmed, with the chosen code in `id`; 0 when not.
  virtual int Choose(int clsType, int option, const std::string& filter, int64_t& id) = 0;
  //! The hint text of a code ("" when the classifier has no such code).
  virtual std::string PrjCLSHint(int64_t code, int clsType) = 0;
};

namespace Uclsselect {
//! The classifier types by name, in their order (two names share 11).
const std::vector<std::pair<std::string, int>>& ClsTypes();
//! The type of a classifier name (letter case ignored); 255 for any other name.
int ClsTypeByName(const std::string& name);
//! The first name of a type ("" for a type the table has not).
std::string ClsNameByType(int clsType);
}  // namespace Uclsselect

//! The service over the project's handbook collection (held weakly: the project holds both).
class TClsSelect : public TInterfacedObject, public IClsSelect {
 public:
  explicit TClsSelect(Ref<IInterface> project) : project_(std::move(project)) {}
  int CheckCode(int clsType, int64_t code) override;
  int Choose(int clsType, int option, const std::string& filter, int64_t& id) override;
  //! The handbook row's "Name".
  std::string PrjCLSHint(int64_t code, int clsType) override;

 private:
  Ref<IHandbook> Handbook(int clsType, Ref<IHandBookCollection>& collection) const;
  WeakRef<IInterface> project_;
};
