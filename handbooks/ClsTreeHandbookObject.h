// The budget-classification tree as a reference book ("ClsTree"): a tree of classification codes
// kept in the system layer "Классификаторы.СтруктураБК.ДеревоБК", tied to host fields by the
// link text of the field's formula.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "handbooks/HandbookFields.h"
#include "handbooks/LayerHandbookObject.h"

namespace Uclstree {
//! The tree of the budget classification.
inline constexpr const char* kTreeAlias = "Классификаторы.СтруктураБК.ДеревоБК";
//! Which tree fields are levels, with their order.
inline constexpr const char* kFieldListAlias = "Классификаторы.СтруктураБК.СписокПолей";
//! Which tree records a facial account may use.
inline constexpr const char* kBindingAlias = "Классификаторы.СтруктураБК.ПривязкаБКкЛицевымСчетам";
//! The contextual property of the key-field list.
inline constexpr const char* kKeyListProperty = "Классификаторы.СписокКлючейБК";
//! The contextual property of the hidden-field list.
inline constexpr const char* kHiddenListProperty = "Классификаторы.СписокСкрытыхПолейБК";
//! The key fields of the tree (computed once and kept in the contextual property), in level
//! order.
std::vector<std::string> KeyFields(const Ref<ILayerDescription>& tree);
//! The tree's fields of role 1 that are not key fields, in description order (kept likewise).
std::vector<std::string> HiddenFields(const Ref<ILayerDescription>& tree);
//! Forgets both lists and the entity manager's copy of the level list: the lists are computed
//! again from the stored level list on their next use.
void ForgetFieldLists();
//! The name field of each key field by the "_Name" field's second formula (at signs removed,
//! ";" read as ","), "" for a key without one.
std::string NameFieldOf(const Ref<ILayerDescription>& tree, const std::string& keyField);
//! Gives the key fields the positions they already hold, handed out in key-list order.
void OrderKeyFields(ILayerFieldsDescription& fields, const std::vector<std::string>& keys);
}  // namespace Uclstree

//! The reference-book object of a budget-classification tree field.
class TClsTreeHandbookObject : public TLayerDataLinkedInfo {
 public:
  QUILLON_CLASS(TClsTreeHandbookObject, TLayerDataLinkedInfo)
  //! The linked field never recalculates itself through the base: re-entry and spreading are
  //! switched off for good.
  TClsTreeHandbookObject();
  ~TClsTreeHandbookObject() override;

  //! Attaches under the alias with the link text (HostField=HandbookField items): skips hidden
  //! tree fields, checks every host field ("Поле с именем … не найдено в слое …") and, for the
  //! tree, every reference-book field ("Поле с именем … не найдено в справочнике бюджетной
  //! классификации"); "ЛицевойСчет" names the host's facial-account field. Then binds the host
  //! fields and computes the key, name-field and mask lists of the tree form.
  void AttachToLayer(const Ref<ILayer>& hostLayer, const std::string& alias,
                     const Variant& argument) override;
  //! The main field is filled by choice from the tree.
  bool OwnFieldHasEditButton() override { return true; }
  //! The single choice: ShowHandbookForMultiselect without options or multiple selection.
  void ChooseValue(TStaticSet& dataSet, const std::string& fieldName);
  //! The grid's edit button: ChooseValue.
  void EditButtonClick(TStaticSet& dataSet, const std::string& fieldName, bool flag) override;
  //! Shows the selection layer in the classifier-tree form ("TfClsTreeHandbookForm" through the
  //! modal host) with the key, name-field and mask lists; "ПередПоказомСправочника" hears "Слой"
  //! and "ИмяГлавногоПоля". On OK `selected` gets the records marked 1, 3 or 5 (multiple
  //! selection), else the current record, which is assigned.
  void ShowHandbookForMultiselect(TStaticSet& dataSet, const std::string& fieldName,
                                  Ref<IList>& selected, const Ref<IVariables>& params,
                                  bool multiSelect) override;
  //! Writes the record's linked fields into the host record, positions the tree on its "ID" and
  //! fires "ВыборЗаписиИзСправочника" ("СлойСправочника", "ИмяГлавногоПоля").
  void AssignSelectedRecord(const Ref<IInterface>& record) override;

  //! The reference book's layer, asked of the host's entity manager with the parameters the
  //! host's "ПередачаПараметров" handlers pass (kept while it lives).
  Ref<ILayer> GetHandbookLayer();
  //! Forgets the kept layer and facial-account filters.
  void ResetHandbookLayer();
  //! The assembly of a parameter set: the assembly the tree's data version
  //! "$Version.ВерсияДанных" was made for, else "$Version.Сборка", else -1.
  static int VersionAssembly(const Ref<IVariables>& params);
  //! The filter of the tree records bound to facial account `account` (-1: to any account):
  //! "ID in [b1,b2]" ("FUID" in the workplace process; "[-1]" without bindings). Cached.
  std::string FacialAccountFilter(int64_t account);
  //! The current user's rights filter on the reference book; for the tree the rows of the
  //! binding layer count too, and a "Фильтр" "ЛицевойСчет=N" or "ЛицевойСчет in (N,M)" becomes
  //! the accounts' filters (joined by "or"). Cached once computed.
  std::string GetFilterByRights();
  //! Copies the whole reference book into `target`, filtered by the date, facial-account,
  //! rights and event filters, and puts it on the host's values of the links.
  void FillSelectionLayer(const Ref<ILayer>& target);

  //! The field links.
  Ref<THandbookFieldsInfo> FieldsInfo() const { return fields_; }
  //! The host field holding the facial account ("" when none).
  const std::string& FacialAccountField() const { return facialAccountField_; }
  //! The key fields handed to the tree form, ";"-joined.
  const std::string& KeyFieldList() const { return keyFields_; }
  //! The name field of each key field, ";"-joined.
  const std::string& NameFieldList() const { return nameFields_; }
  //! The mask of each key field, ";"-joined.
  const std::string& MaskList() const { return masks_; }
  //! The hidden tree fields (the tree alias only).
  const std::vector<std::string>& HiddenFieldList() const { return hidden_; }
  //! The host layer (nil when not attached or gone).
  Ref<ILayer> HostLayer() const { return host_.Lock(); }

 protected:
  void DoFinalize() override;

 private:
  Ref<ILayer> Host() const { return host_.Lock(); }
  std::string EventFilter();

  Ref<ILayerStub> handbook_;
  WeakRef<ILayer> host_;
  std::string alias_;
  std::vector<std::string> hidden_;
  std::string facialAccountField_;
  Ref<THandbookFieldsInfo> fields_;
  std::string keyFields_;
  std::string nameFields_;
  std::string masks_;
  std::string rightsFilter_;
  bool rightsKnown_ = false;
  std::map<int64_t, std::string> accountFilters_;
};
