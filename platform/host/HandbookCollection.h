// The host's handbook collection: organizations with their accounts and banks, and classifiers,
// each a handbook the linked fields of the reference kinds ask for values. The host object
// offers the collection; here it is a stand-in over in-memory data sets filled by the host (or
// by a test).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/Variant.h"
#include "platform/dataset/StaticSet.h"

//! One handbook of the collection: rows with the column "ID" (a classifier's code).
class IHandbook : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A93EAFB9-AE12-48BD-AB46-319782BB32F0}");
  //! The value of `resultColumn` in the first row whose key columns equal the key values
  //! (without regard to case for texts); false when no row matches or a column is missing.
  virtual bool Lookup(const std::vector<std::string>& keyColumns,
                      const std::vector<Variant>& keyValues, const std::string& resultColumn,
                      Variant& result) = 0;
  //! The value of a column of the row with that ID; raises when there is no such row or column.
  virtual Variant ValueByID(int64_t id, const std::string& column) = 0;
  //! Whether a row with that code (ID) exists.
  virtual bool CodeExists(int64_t code) = 0;
  //! A new data set of the rows that pass the filter text (every column of the handbook).
  virtual Ref<TStaticSet> Select(const std::string& filter) = 0;
  //! The handbook's own filter text (used by the choice dialogs).
  virtual std::string OwnFilter() = 0;
};

//! The collection of handbooks of the host.
class IHandBookCollection : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5CBF3AD6-D573-499B-A894-FCBC068EC2D6}");
  //! The organizations handbook ("Organizations"), nil when there is none.
  virtual Ref<IHandbook> GetOrganizations() = 0;
  //! The accounts handbook, nil when there is none.
  virtual Ref<IHandbook> GetAccounts() = 0;
  //! The banks handbook, nil when there is none.
  virtual Ref<IHandbook> GetBanks() = 0;
  //! A handbook by its name or a classifier by its name (without regard to case), nil when
  //! there is none.
  virtual Ref<IHandbook> GetHandbook(const std::string& name) = 0;
  //! An integer property of the collection; false when it is not present.
  virtual bool GetIntProperty(int number, int& value) = 0;
  //! The choice of codes of the classifier `name`: its rows (its own filter and `filter`) in the
  //! record-choice dialog of the modal host, several marked at once. True when the user confirms,
  //! with the chosen codes ("ID") as comma text in `codes` (none marked: the current row's).
  //! `kind` and `extra` narrow the host's own dialogs and are not used here.
  virtual bool ChooseClassifierCodes(const std::string& name, int kind, const std::string& filter,
                                     const std::string& extra, std::string& codes) = 0;
  //! The choice of one record of the classifier `name` (its own filter) in the record-choice
  //! dialog; true when the user confirms, with the record's code.
  virtual bool ChooseClassifier(const std::string& name, int64_t& code) = 0;
  //! The choice of one organization (the organizations' own filter and `filter`); true when the
  //! user confirms, with its ID.
  virtual bool ChooseOrganization(const std::string& filter, int64_t& id) = 0;
  //! The choice of one account (the accounts' own filter and `filter`); true when the user
  //! confirms, with its ID.
  virtual bool ChooseAccount(const std::string& filter, int64_t& id) = 0;
  //! The choice of an organization, then of one of its accounts ("org_ref" its ID, and
  //! `accFilter`); true when the user confirms both, with the two IDs (the account -1 when the
  //! organization has none).
  virtual bool ChooseOrganizationAccount(const std::string& orgFilter, const std::string& accFilter,
                                         int64_t& orgId, int64_t& accId) = 0;
};

//! A handbook over a data set (kept; the rows are the caller's).
class THandbook : public TBaseObject, public virtual IHandbook {
 public:
  QUILLON_CLASS(THandbook, TBaseObject)
  //! A handbook of the rows of `data` (opened, with the column "ID") and its own filter.
  explicit THandbook(Ref<TStaticSet> data, std::string ownFilter = {});
  bool Lookup(const std::vector<std::string>& keyColumns, const std::vector<Variant>& keyValues,
              const std::string& resultColumn, Variant& result) override;
  Variant ValueByID(int64_t id, const std::string& column) override;
  bool CodeExists(int64_t code) override;
  Ref<TStaticSet> Select(const std::string& filter) override;
  std::string OwnFilter() override { return ownFilter_; }

 private:
  Ref<TStaticSet> data_;
  std::string ownFilter_;
};

//! A collection of named handbooks; "Organizations", "Accounts" and "Banks" serve the three
//! handbooks of organizations.
class THandBookCollection : public TBaseObject, public virtual IHandBookCollection {
 public:
  QUILLON_CLASS(THandBookCollection, TBaseObject)
  //! Adds or replaces a handbook under a name.
  void AddHandbook(const std::string& name, const Ref<IHandbook>& handbook);
  //! Sets an integer property.
  void SetIntProperty(int number, int value) { properties_[number] = value; }

  Ref<IHandbook> GetOrganizations() override { return GetHandbook("Organizations"); }
  Ref<IHandbook> GetAccounts() override { return GetHandbook("Accounts"); }
  Ref<IHandbook> GetBanks() override { return GetHandbook("Banks"); }
  Ref<IHandbook> GetHandbook(const std::string& name) override;
  bool GetIntProperty(int number, int& value) override;
  //! The choices raise "Классификатор не найден: " + name for a handbook the collection has not.
  bool ChooseClassifierCodes(const std::string& name, int kind, const std::string& filter,
                             const std::string& extra, std::string& codes) override;
  bool ChooseClassifier(const std::string& name, int64_t& code) override;
  bool ChooseOrganization(const std::string& filter, int64_t& id) override;
  bool ChooseAccount(const std::string& filter, int64_t& id) override;
  bool ChooseOrganizationAccount(const std::string& orgFilter, const std::string& accFilter,
                                 int64_t& orgId, int64_t& accId) override;

 private:
  Ref<IHandbook> RequiredHandbook(const std::string& name, const char* method);

  std::vector<std::pair<std::string, Ref<IHandbook>>> handbooks_;
  std::map<int, int> properties_;
};
