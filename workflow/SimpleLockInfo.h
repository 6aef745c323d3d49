// Lock objects: field entries, operation entries and locks built from their descriptions or in
// code.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/BaseObject.h"
#include "workflow/LockInterfaces.h"

class ILockMetaRec;

//! A field entry.
class TSimpleFieldInfo : public TBaseObject, public virtual ILockFieldInfo {
 public:
  QUILLON_CLASS(TSimpleFieldInfo, TBaseObject)
  TSimpleFieldInfo(std::string fieldName = {}, int lockAction = 0)
      : fieldName_(std::move(fieldName)), lockAction_(lockAction) {}
  std::string GetFieldName() override { return fieldName_; }
  int GetLockAction() override { return lockAction_; }
  //! The field name without a copy.
  const std::string& FieldName() const { return fieldName_; }
  //! The lock action.
  int LockAction() const { return lockAction_; }

 private:
  std::string fieldName_;
  int lockAction_;
};

//! An operation entry.
class TSimpleActionInfo : public TBaseObject, public virtual IActionInfo {
 public:
  QUILLON_CLASS(TSimpleActionInfo, TBaseObject)
  TSimpleActionInfo(int layerAction = 0, int lockAction = 0, std::string path = {})
      : layerAction_(layerAction), lockAction_(lockAction), path_(std::move(path)) {}
  int GetLayerAction() override { return layerAction_; }
  int GetLockAction() override { return lockAction_; }
  std::string GetPath() override { return path_; }

 private:
  int layerAction_;
  int lockAction_;
  std::string path_;
};

//! A lock: its entries, its deciding controller object, an index of its field entries by name
//! (letter case ignored) and string properties.
class TSimpleLockInfo : public TBaseObject, public virtual ILockInfo {
 public:
  QUILLON_CLASS(TSimpleLockInfo, TBaseObject)
  //! A lock built in code; the lists are taken over as they are. Raises the general exception
  //! "TSimpleLockInfo.Create: Неверные параметры!" when a list or the controller is missing.
  TSimpleLockInfo(std::string name, int order, Ref<IList> fieldInfos, Ref<IList> actionInfos,
                  Ref<IInterface> controller);
  //! A lock from its description: name, order and alias of the record, one entry per stored
  //! field and operation entry in row order, and a new TLockCtrls to which the record's handler
  //! connections are connected.
  static Ref<TSimpleLockInfo> CreateFromMetaRec(const Ref<ILockMetaRec>& record);

  std::string GetName() override { return name_; }
  int GetOrder() override { return order_; }
  std::string GetLayerAlias() override { return layerAlias_; }
  int GetFieldInfoCount() override { return fieldInfos_->Size(); }
  Ref<ILockFieldInfo> GetFieldInfo(int index) override;
  int GetActionInfoCount() override { return actionInfos_->Size(); }
  Ref<IActionInfo> GetActionInfo(int index) override;
  Ref<IInterface> GetController() override { return controller_; }
  void SetProperty(const std::string& name, const std::string& value) override;
  std::string GetProperty(const std::string& name) override;
  Ref<ILockFieldInfo> FindFieldInfo(const std::string& fieldName) override;
  Ref<IList> GetActionInfosByPath(const std::string& path) override;
  void AddActionInfo(const Ref<IActionInfo>& entry) override;
  void AddFieldInfo(const Ref<ILockFieldInfo>& entry) override;
  //! Raises "Не удалось удалить объект ActionInfo из блокировки" for an entry it does not hold.
  void RemoveActionInfo(const Ref<IActionInfo>& entry) override;
  //! Raises "Не удалось удалить объект FieldInfo из блокировки" for an entry it does not hold.
  void RemoveFieldInfo(const Ref<ILockFieldInfo>& entry) override;
  //! The lock's name and order.
  std::string ToString() override;
  //! The entries as plain values; operation entries appended to the list directly are taken
  //! in as well.
  const TLockEntries* GetEntries() override;

 protected:
  void DoFinalize() override;

 private:
  void IndexField(const Ref<ILockFieldInfo>& entry);

  std::string name_;
  int order_ = 0;
  std::string layerAlias_;
  Ref<IList> fieldInfos_;
  Ref<IList> actionInfos_;
  Ref<IInterface> controller_;
  std::unordered_map<std::string, Ref<ILockFieldInfo>> index_;  // folded field name -> entry
  std::vector<std::pair<std::string, std::string>> properties_;
  TLockEntries entries_;          // plain values of the index and the operation entries
  bool operationsValid_ = false;  // entries_.Operations matches actionInfos_
};
