// The eleven standard kinds of linked fields: copies, sums, differences, products, percentages,
// quarters spread over months and formulas.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layer-model/LinkedFieldInfo.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Parsers.h"
#include "platform/dataset/Relation.h"

//! "SimpleCopy": every link gets the parent's text.
class TSimpleCopyLinkedInfo : public TLinkedFieldInfo {
 public:
  QUILLON_CLASS(TSimpleCopyLinkedInfo, TLinkedFieldInfo)
  void InnerGetLinkedValue(const std::string& paramName, const std::string& parentValue,
                           TStaticSet& dataSet, bool& found, std::string& value) override;
};

//! "SimpleNullCopy": a link gets the parent's text only while its field is empty.
class TSimpleNullCopyLinkedInfo : public TLinkedFieldInfo {
 public:
  QUILLON_CLASS(TSimpleNullCopyLinkedInfo, TLinkedFieldInfo)
  void InnerGetLinkedValue(const std::string& paramName, const std::string& parentValue,
                           TStaticSet& dataSet, bool& found, std::string& value) override;
};

//! "Sum": the parent is the rounded sum of the links.
class TSumFieldsLinkedInfo : public TLinkedFieldInfo {
 public:
  QUILLON_CLASS(TSumFieldsLinkedInfo, TLinkedFieldInfo)
  void GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo& link,
                             std::string& value) override;

 protected:
  //! The sum of the link fields except `except` (nil: every link), field by field.
  double SumOfLinks(TStaticSet& dataSet, const TFieldLinkInfo* except) const;
};

//! "ActiveSum": as "Sum"; the last link takes the parent minus the other links.
class TActiveSumFieldsLinkedInfo : public TSumFieldsLinkedInfo {
 public:
  QUILLON_CLASS(TActiveSumFieldsLinkedInfo, TSumFieldsLinkedInfo)
  void InnerGetLinkedValue(const std::string& paramName, const std::string& parentValue,
                           TStaticSet& dataSet, bool& found, std::string& value) override;
  bool SuppressSpreadFor(TStaticSet& dataSet, const std::string& changedFieldName) override;
};

//! "Sub": the parent is the first link minus every further link.
class TSubFieldsLinkedInfo : public TLinkedFieldInfo {
 public:
  QUILLON_CLASS(TSubFieldsLinkedInfo, TLinkedFieldInfo)
  void GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo& link,
                             std::string& value) override;

 protected:
  //! The sum of the links after the first.
  double SumAfterFirst(TStaticSet& dataSet) const;
};

//! "ActiveSub": as "Sub"; the first link takes the parent plus the further links.
class TActiveSubFieldsLinkedInfo : public TSubFieldsLinkedInfo {
 public:
  QUILLON_CLASS(TActiveSubFieldsLinkedInfo, TSubFieldsLinkedInfo)
  void InnerGetLinkedValue(const std::string& paramName, const std::string& parentValue,
                           TStaticSet& dataSet, bool& found, std::string& value) override;
  bool SuppressSpreadFor(TStaticSet& dataSet, const std::string& changedFieldName) override;
};

//! "Multiply": the parent is the rounded product of the links.
class TMultiplyFieldsLinkedInfo : public TLinkedFieldInfo {
 public:
  QUILLON_CLASS(TMultiplyFieldsLinkedInfo, TLinkedFieldInfo)
  void GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo& link,
                             std::string& value) override;
};

//! "PercentValue": the parent is Value × Percent / 100; written back, it gives the percentage.
class TPercentValueLinkedInfo : public TLinkedFieldInfo {
 public:
  QUILLON_CLASS(TPercentValueLinkedInfo, TLinkedFieldInfo)
  void GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo& link,
                             std::string& value) override;
  void InnerGetLinkedValue(const std::string& paramName, const std::string& parentValue,
                           TStaticSet& dataSet, bool& found, std::string& value) override;
  bool SuppressSpreadFor(TStaticSet& dataSet, const std::string& changedFieldName) override;
  bool ValidateParentField(TStaticSet& dataSet, std::string& message) override;
  bool ValidateLinkField(TStaticSet& dataSet, const TFieldLinkInfo& link,
                         std::string& message) override;

 protected:
  //! The field of the link registered under the name; raises when the link or field is absent.
  TField* LinkField(TStaticSet& dataSet, const char* paramName) const;
};

//! "PercentValueWithNull": as "PercentValue"; a null percentage takes the whole base.
class TPercentValueWithNullLinkedInfo : public TPercentValueLinkedInfo {
 public:
  QUILLON_CLASS(TPercentValueWithNullLinkedInfo, TPercentValueLinkedInfo)
  void GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo& link,
                             std::string& value) override;
  bool SuppressSpreadFor(TStaticSet& dataSet, const std::string& changedFieldName) override;
};

//! "QuarterMonth": the quarter is the sum of its months; written back, the first month takes it.
class TQuarterMonthLinkedInfo : public TSumFieldsLinkedInfo {
 public:
  QUILLON_CLASS(TQuarterMonthLinkedInfo, TSumFieldsLinkedInfo)
  void InnerGetLinkedValue(const std::string& paramName, const std::string& parentValue,
                           TStaticSet& dataSet, bool& found, std::string& value) override;
  bool SuppressSpreadFor(TStaticSet& dataSet, const std::string& changedFieldName) override;
};

//! "Expression": the parent is the value of a formula over fields of the record; every variable
//! of the formula is a trigger link to the field of its name.
class TExpressionListLinkedInfo : public TLinkedFieldInfo {
 public:
  QUILLON_CLASS(TExpressionListLinkedInfo, TLinkedFieldInfo)
  TExpressionListLinkedInfo();
  ~TExpressionListLinkedInfo() override;

  //! "Formula": compiles the text; each variable becomes a trigger link of its name.
  void SetParam(const std::string& name, const Variant& value) override;
  void GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo& link,
                             std::string& value) override;
  //! Evaluates the formula for one raw record of a set and stores the result in the parent's
  //! column of that record (no field events); nothing without a formula or a set.
  void CalcRecord(TStaticSet* staticSet, TRecordBuffer record);
  //! The formula text ("" without one).
  std::string Formula() const;
  //! The formula's value over the current record as text ("" without a formula).
  std::string Evaluate(TStaticSet& dataSet);
  //! Forward direction as the base does it. A numeric result bound for a plain float field is
  //! not passed through text: the field gets the number its text would read back as, and the
  //! comparison with the field's text is decided on numbers where they settle it.
  void FieldChanged(TStaticSet& dataSet, const std::string& fieldName) override;
  //! The validate and change handlers a caller knows to do nothing for the parent field, and
  //! the links generation (TLinkedFieldInfo::LinksGeneration) under which the caller found that
  //! the changed field triggers the formula (UINT64_MAX: not asked).
  struct TUnheardHooks {
    TFieldNotifyEvent Validate;
    TFieldNotifyEvent Change;
    uint64_t TriggersUnder = UINT64_MAX;
  };
  //! FieldChanged where the parent's handlers, when they are `unheard` (or none), are known to do
  //! nothing: a number for a plain float parent then goes straight into its column, without
  //! calling them. Anything else is done as FieldChanged does it.
  void FieldChangedUnheard(TStaticSet& dataSet, const std::string& fieldName,
                           const TUnheardHooks& unheard) {
    if (Busy) return;
    if (!WriteUnheard(dataSet, unheard)) Forward(dataSet, fieldName, &unheard);
  }

 private:
  //! The forward change of FieldChanged and FieldChangedUnheard (`unheard`: nil for none).
  void Forward(TStaticSet& dataSet, const std::string& fieldName, const TUnheardHooks* unheard);
  //! The unheard forward change of a number into a plain float parent, done with what the last
  //! change left bound and found, for a set already editing: true when done; false, having
  //! changed nothing, where Forward must decide (anything bound or found anew, a value under
  //! validation, a parent that is heard or not a plain float, a result that is not a number, or
  //! texts that only the texts can compare).
  bool WriteUnheard(TStaticSet& dataSet, const TUnheardHooks& unheard);
  //! Whether the text of the plain float parent differs from the text of a computed value that
  //! reads back as `number`, decided on numbers; nothing where only the texts can tell. The
  //! parent's value is its value in `record`, or the value under validation.
  std::optional<bool> ParentTextDiffers(TField& parent, TRecordBuffer record, double number);
  //! The same for a parent whose value is at `slot` (nil for null), shown under `format`.
  std::optional<bool> ParentTextDiffersAt(const uint8_t* slot, const std::string& format,
                                          double number);
  //! Whether a field name is that of a trigger link (IsTriggerField), worked out again only for
  //! another name or after a new link of any linked field.
  bool TriggerLink(const std::string& fieldName);
  //! The formula's value over the current record (ekNull without a formula).
  Parsers::TExprResult Calculate(TStaticSet& dataSet);
  //! The field of a set with a name, kept for the next evaluation while it stays the set's field
  //! of that name; raises the set's lookup error when the set has no such field.
  TField* CachedField(TStaticSet& dataSet, size_t slot, const std::string& name);
  //! The formula bound to the columns of the set's fields, when every variable names a field of
  //! the set that reads plainly from its column (a string field of a text column, a number field
  //! of a number column) and none holds a value under validation; else nil, and Calculate asks
  //! the fields. Bound again when a field's column changes.
  const Parsers::TBoundExpression* Bound(TStaticSet& dataSet);
  //! Whether bound_ was last found right for `dataSet` and the set's fields stayed as they were.
  bool BoundTo(const TStaticSet& dataSet) const;
  //! Whether a variable's field holds a value under validation (the fields bound_ was bound to).
  bool VariableUnderValidation() const;

  //! A field found by name and the name it had then.
  struct TFieldSlot {
    // What every change reads comes first.
    Ref<TField> Field;
    //! The set it was last found to belong to under that name, and the set's fields generation
    //! then (TStaticSet::FieldsGeneration): while both hold it needs no checking.
    const TStaticSet* Set = nullptr;
    uint64_t Generation = 0;
    //! Whether the field's class keeps the base conversions of floats (a class never changes).
    bool PlainClass = false;
    //! The last edit format the field was compared under, and its digits after the point.
    int Digits = 0;
    std::string Format;
    std::string Name;
    //! Holds `field` (found by its name).
    void Take(TField* field);
    //! Whether the field held still belongs to `dataSet` under the name it was found by: a field
    //! ends its membership by leaving the set (detached, cleared, the set freed) or by a rename.
    bool HeldIn(const TStaticSet& dataSet) const {
      return Field && Field->DataSet() == &dataSet && Field->FieldName() == Name;
    }
  };

  std::unique_ptr<Parsers::TExpressionList> expression_;
  //! The fields of the variables in identifier order, then the parent's.
  std::vector<TFieldSlot> fields_;
  //! The formula bound to the columns of fields_ (see Bound), and the columns' kinds then.
  std::unique_ptr<Parsers::TBoundExpression> bound_;
  std::vector<int> boundKinds_;
  //! The set bound_ was last found right for, and the fields generation then.
  const TStaticSet* boundSet_ = nullptr;
  uint64_t boundGeneration_ = 0;
  //! Whether bound_ gives a number for sure (TBoundExpression::NumberOnly), asked when bound.
  bool boundNumberOnly_ = false;
  //! The last name TriggerLink answered, the links generation then, and the answer.
  std::string triggerName_;
  uint64_t triggerGeneration_ = UINT64_MAX;
  bool triggerAnswer_ = false;
};

//! The number a computed value reads back as once written as text (the float-to-text conversion
//! of 15 significant digits, then the text-to-float conversion). False for a value that is not
//! finite.
bool FloatTextValue(double value, double& number);
//! The number a formula's computed value is stored as, the same whether a record's edit or the
//! calculation of stored records computes it: a whole number up to 2^53 as itself, any other as
//! its text reads back (FloatTextValue). False for a value that is not finite.
bool ComputedNumber(double value, double& number);
