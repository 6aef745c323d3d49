// The linked-field kinds over the host's handbook collection: organizations with their accounts
// and banks ("Organization"), classifiers ("Cls") and the income-code classifier ("KD"); and
// the table of the six reference kinds that the linked-field factory learns at start-up.
#pragma once

#include "layer-model/LayerHandbookLink.h"

#include <string>

#include "layer-model/LinkedFieldInfo.h"
#include "platform/host/HandbookCollection.h"

class TField;

namespace Uhandbookkinds {
//! The handbook collection a context offers: the context itself, or what it provides for the
//! collection's interface; nil when it offers none.
Ref<IHandBookCollection> HandbookCollectionOf(const Ref<IInterface>& context);
//! The organizations handbook column of a link name ("KPP" reads "INN20"; names outside the
//! list stay as they are).
std::string OrganizationColumn(const std::string& linkName);
//! The accounts handbook column of an account link name.
std::string AccountColumn(const std::string& linkName);
//! Whether a link name is one of the account links.
bool IsAccountLink(const std::string& linkName);
}  // namespace Uhandbookkinds

//! "Organization": the main field holds an organization's ID; links read its columns, or those
//! of its account and the account's bank.
class TOrgLinkedFieldInfo : public TLinkedFieldInfoEx {
 public:
  QUILLON_CLASS(TOrgLinkedFieldInfo, TLinkedFieldInfoEx)
  //! For "INN" and "KPP": the ID of the organization with those attributes (raises
  //! "Организация с указанными атрибутами не существует" when there is none); for other links
  //! the main field's text.
  void GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo& link,
                             std::string& value) override;
  //! The organization's (or its account's, or the bank's) column for the link; always found.
  void InnerGetLinkedValue(const std::string& paramName, const std::string& parentValue,
                           TStaticSet& dataSet, bool& found, std::string& value) override;
  //! The organization values of every record, by one selection and one merge.
  void RefreshAllRecords(TStaticSet& dataSet) override;
  //! Keeps the context and its handbook collection.
  void SetContext(const Ref<IInterface>& context) override;
  //! The collection (nil when the context offers none).
  Ref<IHandBookCollection> Collection() const { return collection_; }
  //! The main field is filled by choice: its column has the edit button.
  bool OwnFieldHasEditButton() override { return true; }
  //! Chooses an organization (with property 85 = 1 of the collection, none of type 20600) for
  //! the main field or one of its links: from the account links with an organization already
  //! there, one of its accounts (the main field and "OrgRef" get the account's organization);
  //! otherwise, with an "AccRef" link, an organization and one of its accounts; else an
  //! organization. Nothing without a collection, for other fields, or when cancelled.
  void ChooseValue(TStaticSet& dataSet, const std::string& fieldName);
  //! The edit button chooses the value.
  void EditButtonClick(TStaticSet& dataSet, const std::string& fieldName, bool flag) override;

 private:
  Ref<IHandBookCollection> collection_;
};

//! "Cls": the main field holds a classifier record's code; links read its columns.
class TClsLinkedFieldInfo : public TLinkedFieldInfoEx, public virtual IClassifierLinkedInfo {
 public:
  QUILLON_CLASS(TClsLinkedFieldInfo, TLinkedFieldInfoEx)
  // IClassifierLinkedInfo
  std::string GetClassifierName() override {
    std::string name;
    GetClassifierName(name);
    return name;
  }
  Ref<IHandbook> GetClassifier() override { return Classifier(); }
  //! Prepares the classifier record of the main field's text before the linked values are
  //! computed: its code becomes the current code when the classifier has it (else -1); a text
  //! that is no integer raises the conversion error.
  void Disable(const std::string& parentValue) override;
  //! The column of the current classifier record ("" without one).
  void InnerGetLinkedValue(const std::string& paramName, const std::string& parentValue,
                           TStaticSet& dataSet, bool& found, std::string& value) override;
  //! The classifier values of every record: one query of the classifier's table through the
  //! layer's query manager, merged by the main field.
  void RefreshAllRecords(TStaticSet& dataSet) override;
  //! The main field's value must be a code of the classifier ("Неверное значение
  //! классификатора. Поле: " + its label); valid without a collection, and when null.
  bool ValidateParentField(TStaticSet& dataSet, std::string& message) override;
  //! The main field is filled by choice: its column has the edit button.
  bool OwnFieldHasEditButton() override { return true; }
  //! Chooses a record of the classifier (the stored name) for the main field or one of its
  //! links: its code goes into the main field. Nothing without a collection, for other fields,
  //! or when cancelled.
  void ChooseValue(TStaticSet& dataSet, const std::string& fieldName);
  //! The edit button chooses the value.
  void EditButtonClick(TStaticSet& dataSet, const std::string& fieldName, bool flag) override;
  //! "ClsName" sets the classifier name.
  void SetParam(const std::string& name, const Variant& value) override;
  //! Keeps the context and its handbook collection.
  void SetContext(const Ref<IInterface>& context) override;
  //! The handbook column of a link name: the name itself.
  virtual void MapColumnName(const std::string& name, std::string& result);
  //! The classifier name as the database knows it (six field names are translated).
  void GetClassifierName(std::string& name) const;
  //! The classifier name as stored.
  const std::string& ClsName() const { return clsName_; }
  //! The code of the record last prepared (-1 when none).
  int64_t CurrentCode() const { return currentCode_; }
  //! The host's handbook collection the field was set up with (nil without one).
  const Ref<IHandBookCollection>& Collection() const { return collection_; }

 protected:
  //! Prepares the record of a main-field text: the current code when the classifier has it.
  void PrepareRecord(const std::string& mainText);
  //! The classifier handbook of the stored name (nil without a collection); raises when the
  //! collection has no such classifier.
  Ref<IHandbook> Classifier();

 private:
  std::string clsName_;
  Ref<IHandBookCollection> collection_;
  int64_t currentCode_ = -1;
};

//! "KD": the income-code classifier; its link "KDValue" is shown through classification mask 9.
class TKDLinkedFieldInfo : public TClsLinkedFieldInfo {
 public:
  QUILLON_CLASS(TKDLinkedFieldInfo, TClsLinkedFieldInfo)
  //! As the classifier; "KDValue" formatted with mask 9.
  void InnerGetLinkedValue(const std::string& paramName, const std::string& parentValue,
                           TStaticSet& dataSet, bool& found, std::string& value) override;
  //! As the classifier, then every record's "KDValue" field formatted with mask 9 and the
  //! record left unmodified.
  void RefreshAllRecords(TStaticSet& dataSet) override;
};

namespace Uhandbookkinds {
//! The six reference kinds: "Organization", "FacialAcc", "Cls", "LayerData", "KD", "ClsTree".
const THandlerInfo* HandlerTable();
//! The highest index of the table.
int HandlerTableHigh();
}  // namespace Uhandbookkinds
