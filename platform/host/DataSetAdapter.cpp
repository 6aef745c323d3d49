#include "platform/host/DataSetAdapter.h"

#include "platform/dataset/StaticSet.h"

TStaticSetAdapter::TStaticSetAdapter(const Ref<IInterface>& project, const Ref<TStaticSet>& dataSet,
                                     bool owns)
    : project_(project) {
  if (owns)
    owned_ = dataSet;
  else
    borrowed_ = dataSet;
}

TStaticSetAdapter::~TStaticSetAdapter() = default;

Ref<TStaticSet> TStaticSetAdapter::GetDataSet() {
  return owned_ ? owned_ : borrowed_.Lock();
}

namespace Uadapterssupport {

Ref<IStaticSet> GetDataSetAdapter(const Ref<IInterface>& project, const Ref<TStaticSet>& dataSet,
                                  bool owns) {
  return Ref<IStaticSet>(MakeRef<TStaticSetAdapter>(project, dataSet, owns));
}

}  // namespace Uadapterssupport
