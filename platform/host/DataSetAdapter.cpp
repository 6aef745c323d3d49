/*
 * Lets automation callers walk and edit an in-memory data set by member name. The adapter holds
 * the set either through owned_, which keeps it alive, or through borrowed_, which does not, and
 * FreeOnRelease moves it from the second to the first. Each handler in the dispatch table gets the
 * set through CheckedDataSet, which raises an error once the set is gone. The current record
 * belongs to the set itself, so First and Next also move it for other users of the same set.
 */
#include "platform/host/DataSetAdapter.h"

#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"

TStaticSetAdapter::TStaticSetAdapter(const Ref<IInterface>& project, const Ref<TStaticSet>& dataSet,
                                     bool owns)
    : TAutoObject(TypeInfo()), project_(project) {
  // Only one of the two references is filled, and the other methods tell ownership by whether
  // owned_ is set.
  if (owns)
    owned_ = dataSet;
  else
    borrowed_ = dataSet;
}

TStaticSetAdapter::~TStaticSetAdapter() = default;

Ref<TStaticSet> TStaticSetAdapter::GetDataSet() {
  return owned_ ? owned_ : borrowed_.Lock();
}

void TStaticSetAdapter::FreeOnRelease() {
  // If the borrowed set has already gone, the lock gives null and both references end up empty, so
  // later member calls raise the error.
  if (!owned_) owned_ = borrowed_.Lock();
  borrowed_ = WeakRef<TStaticSet>();
}

TStaticSet& TStaticSetAdapter::CheckedDataSet() {
  // The data set is held for the call by the caller's adapter reference (owned) or by its owner.
  TStaticSet* set = owned_ ? owned_.get() : borrowed_.Lock().get();
  if (!set)
    throw EBaseException("TStaticSetAdapter", "TStaticSetAdapter: набор данных уже освобождён",
                         "GetDataSet");
  return *set;
}

std::shared_ptr<const TDispatchTable> TStaticSetAdapter::TypeInfo() {
  using T = TStaticSetAdapter;
  // Built once on first use and shared by all adapters, so handlers keep no state and work on the
  // adapter passed as self. The constructor hands this table to its base class, which is why it
  // cannot depend on members.
  static const auto table = std::make_shared<const TDispatchTable>(
      "IStaticSet", IStaticSet::IID,
      std::vector<TDispMember>{
          {"RecordCount", 1, DISPATCH_PROPERTYGET, 0, 0,
           DispHandler<T>([](T& self, TDispCall& call) {
             call.Result = self.CheckedDataSet().RecordCount();
           })},
          {"Eof", 2, DISPATCH_PROPERTYGET, 0, 0, DispHandler<T>([](T& self, TDispCall& call) {
             call.Result = self.CheckedDataSet().Eof();
           })},
          {"First", 3, DISPATCH_METHOD, 0, 0,
           DispHandler<T>([](T& self, TDispCall&) { self.CheckedDataSet().First(); })},
          {"Next", 4, DISPATCH_METHOD, 0, 0,
           DispHandler<T>([](T& self, TDispCall&) { self.CheckedDataSet().Next(); })},
          {"FieldCount", 5, DISPATCH_PROPERTYGET, 0, 0,
           DispHandler<T>(
               [](T& self, TDispCall& call) { call.Result = self.CheckedDataSet().FieldCount(); })},
          {"FieldName", 6, DISPATCH_PROPERTYGET, 1, 1, DispHandler<T>([](T& self, TDispCall& call) {
             TStaticSet& set = self.CheckedDataSet();
             const int index = call.Arg(0).AsInteger();
             // Indexes run from 0, so a set with three fields takes 0 to 2. The check comes before
             // the field is fetched, and the error names the rejected index.
             if (index < 0 || index >= set.FieldCount())
               throw EBaseException(
                   "TStaticSetAdapter",
                   "TStaticSetAdapter: нет поля с номером " + std::to_string(index), "FieldName");
             call.Result = set.Fields(index)->FieldName();
           })},
          {"FieldValue", 7, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, 1, 1,
           DispHandler<T>([](T& self, TDispCall& call) {
             // Reading and writing share this entry. The field name is the one argument in both
             // cases, and the value to write arrives separately through PutValue.
             TField* field = self.CheckedDataSet().FieldByName(call.Arg(0).AsString());
             if (call.IsPut())
               field->SetValue(call.PutValue());
             else
               call.Result = field->Value();
           })},
      });
  return table;
}

namespace Uadapterssupport {

Ref<IStaticSet> GetDataSetAdapter(const Ref<IInterface>& project, const Ref<TStaticSet>& dataSet,
                                  bool owns) {
  return Ref<IStaticSet>(MakeRef<TStaticSetAdapter>(project, dataSet, owns));
}

}  // namespace Uadapterssupport
