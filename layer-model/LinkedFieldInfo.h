// Linked fields: one field of a layer's data set (the parent) tied to other fields of the same
// record (its links). Forward, a change of a trigger link recomputes the parent; reverse, a new
// parent value is written back into the links. The kinds override a few of the operations
// below; the factory makes a kind from its name (LinkedFieldInfoFactory.h), the layer customizer
// owns the linked fields of a layer and calls them from the data set's field events.
//
// All values pass between a linked field and the data set as text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/Variant.h"

class TField;
class TQueryManager;
class TStaticSet;

//! One row of a handler table: a kind name, its caption and the linked-field class it makes.
struct THandlerInfo {
  std::string Name;          //!< the kind name ("Sum", "LayerData")
  std::string Caption;       //!< the caption, stored with a leading and a trailing quote character
  ClassRef Class = nullptr;  //!< a class deriving from TLinkedFieldInfo
};

//! Link flag bits (TFieldLinkInfo::Flags).
enum TFieldLinkFlag : uint8_t {
  lfTrigger = 1,        //!< a change of the link recomputes the parent
  lfOnlyIntoEmpty = 2,  //!< reverse writing only into an empty field (numeric: 0; other: null)
  lfNoEmptyText = 4,    //!< reverse writing never writes an empty text (numeric: never "0")
  lfEditButton = 16,    //!< the link field shows an edit button in the grid
  lfOnlyIntoNull = 32,  //!< reverse writing only into a field that is null
};

//! One link of a linked field.
class TFieldLinkInfo {
 public:
  TFieldLinkInfo(std::string paramName, std::string fieldName, uint8_t flags)
      : ParamName(std::move(paramName)), FieldName(std::move(fieldName)), Flags(flags) {}

  std::string ParamName;  //!< the name the link is registered under ("Percent", a variable)
  std::string FieldName;  //!< the link field of the data set
  uint8_t Flags = 0;      //!< TFieldLinkFlag bits
};

//! A linked field: the parent field name, its links and the operations every kind shares.
//! Created by the factory (the class object's CreateInstance) or directly, filled through
//! FieldName, AddLink and SetParam, and owned by a counted reference of whoever created it.
class TLinkedFieldInfo : public TBaseObject {
 public:
  QUILLON_CLASS(TLinkedFieldInfo, TBaseObject)
  //! No links, every flag false.
  TLinkedFieldInfo();
  ~TLinkedFieldInfo() override;

  std::string FieldName;          //!< the parent field
  bool Disabled = false;          //!< set while the reverse direction runs
  bool Busy = false;              //!< set while this linked field writes fields
  bool SpreadSuppressed = false;  //!< set while a forward change must not spread back

  //! Every link in order (several may share a ParamName).
  const std::vector<std::unique_ptr<TFieldLinkInfo>>& Links() const { return links_; }
  //! Appends a link under ParamName; the answer is owned by this linked field.
  TFieldLinkInfo* AddLink(const std::string& paramName, const std::string& fieldName,
                          uint8_t flags);
  //! A number that changes whenever any linked field gains a link: answers worked out from
  //! links are kept while it stays the same.
  static uint64_t LinksGeneration();
  //! The first link whose FieldName equals the name without regard to case, or nil.
  TFieldLinkInfo* FindLinkByField(const std::string& fieldName) const;
  //! The first link registered under the name (without regard to case), or nil.
  TFieldLinkInfo* FindLinkByName(const std::string& paramName) const;
  //! Whether the field is a link with the trigger bit.
  bool IsTriggerField(const std::string& fieldName) const;
  //! Whether the name is the parent field (without regard to case).
  bool IsOwnField(const std::string& name) const;

  // The operations every kind may override, in their order.
  //! "keys=F;F=Source;" then "Link=Param;" per link, without the final ";".
  virtual std::string GetMergeTemplate(const std::string& source);
  //! Disabled := true. Receives the parent's text the linked values are about to be computed
  //! for, so that a kind can load what they are read from (the reference-book kinds).
  virtual void Disable(const std::string& parentValue);
  //! Disabled := false (a kind frees here what Disable loaded).
  virtual void Enable();
  //! Forward value of the parent when `link` changed; base: the parent's current text.
  virtual void GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo& link,
                                     std::string& value);
  //! The kind's reverse value of a link; base: not found.
  virtual void InnerGetLinkedValue(const std::string& paramName, const std::string& parentValue,
                                   TStaticSet& dataSet, bool& found, std::string& value);
  //! Whether a reverse value may be written into a link field (flags 1, 2 and the current
  //! text).
  virtual bool CanAssignLinkedValue(const TFieldLinkInfo& link, TField& field,
                                    const std::string& value);
  //! Whether a change of that field must not spread back; base: false.
  virtual bool SuppressSpreadFor(TStaticSet& dataSet, const std::string& changedFieldName);
  //! RefreshLinkedValues on every record from the first to the end.
  virtual void RefreshAllRecords(TStaticSet& dataSet);
  //! Writes the reverse value of every link in order.
  virtual void SetLinkedValues(TStaticSet& dataSet, const std::string& parentValue);
  //! The reverse value of a link: InnerGetLinkedValue with the linked field disabled meanwhile
  //! (Found starts true).
  virtual void GetLinkedValue(const std::string& paramName, const std::string& parentValue,
                              TStaticSet& dataSet, bool& found, std::string& value);
  //! Reverse direction over the current record (nothing while SpreadSuppressed).
  virtual void RefreshLinkedValues(TStaticSet& dataSet);
  //! Reverse direction over every record, controls disabled, position kept.
  virtual void RefreshDataSet(TStaticSet& dataSet);
  //! Whether the parent or a link field shows an edit button.
  virtual bool HasEditButton(const std::string& fieldName);
  //! Whether the parent field shows an edit button; base: false.
  virtual bool OwnFieldHasEditButton();
  //! Whether a link field shows an edit button: its flag bit 4.
  virtual bool LinkHasEditButton(const TFieldLinkInfo& link);
  //! Reserved; false.
  virtual bool GetReservedFlag();
  //! The edit button of the parent or a link was pressed; base: nothing.
  virtual void EditButtonClick(TStaticSet& dataSet, const std::string& fieldName, bool flag);
  //! Forward direction: a trigger link changed, the parent gets its new value.
  virtual void FieldChanged(TStaticSet& dataSet, const std::string& fieldName);
  //! Validation of the parent or a link field; other names are valid.
  virtual bool ValidateField(TStaticSet& dataSet, const std::string& fieldName,
                             std::string& message);
  //! Validation of the parent field; base: valid.
  virtual bool ValidateParentField(TStaticSet& dataSet, std::string& message);
  //! Validation of a link field; base: valid.
  virtual bool ValidateLinkField(TStaticSet& dataSet, const TFieldLinkInfo& link,
                                 std::string& message);
  //! Records were appended by a parameter panel; base: false, no effect.
  virtual bool RecordsAppended(TStaticSet& dataSet);
  //! Loads the kind's settings; base: nothing.
  virtual void LoadParams();
  //! Takes one setting of the kind; base: nothing.
  virtual void SetParam(const std::string& name, const Variant& value);
  //! Adjusts the current record before it is posted (a configured interface's view calls it for
  //! each of its linked fields); answers whether it changed anything. Base: nothing, false.
  virtual bool BeforePost(TStaticSet& dataSet);
  //! The ParamNames of every link, one per line.
  virtual std::string GetLinksText();
  //! The text a link field is expected to hold for the parent's current text: the linked value
  //! of the link's ParamName (what GetLinkedValue answers, found or not).
  virtual std::string GetExpectedText(TStaticSet& dataSet, const TFieldLinkInfo& link);

 protected:
  //! Marks a forward change of the parent field as running (Busy, and SpreadSuppressed when the
  //! changed field asks so) until it ends, however it ends.
  class TForwardChange {
   public:
    TForwardChange(TLinkedFieldInfo& info, TStaticSet& dataSet, const std::string& fieldName)
        : info_(info) {
      info_.Busy = true;
      try {
        info_.SpreadSuppressed = info_.SuppressSpreadFor(dataSet, fieldName);
      } catch (...) {
        info_.Busy = false;
        throw;
      }
    }
    ~TForwardChange() {
      info_.Busy = false;
      info_.SpreadSuppressed = false;
    }
    TForwardChange(const TForwardChange&) = delete;
    TForwardChange& operator=(const TForwardChange&) = delete;

   private:
    TLinkedFieldInfo& info_;
  };
  //! Puts the data set in an editing state unless it is in one.
  static void EnsureEditing(TStaticSet& dataSet);

  //! The parent field's current text ("" without such a field).
  std::string ParentText(TStaticSet& dataSet) const;

 private:
  std::vector<std::unique_ptr<TFieldLinkInfo>> links_;
};

//! A linked field with a context: the host object and the query manager of the host layer's
//! data access. The organization and classifier kinds derive from it.
class TLinkedFieldInfoEx : public TLinkedFieldInfo {
 public:
  QUILLON_CLASS(TLinkedFieldInfoEx, TLinkedFieldInfo)
  TLinkedFieldInfoEx();
  ~TLinkedFieldInfoEx() override;

  Ref<TQueryManager> QueryManager;  //!< the host layer's query manager (set by the customizer)
  Ref<IInterface> Context;          //!< the host object
  bool InWorkplace = false;         //!< whether the process is the host workplace executable

  //! Keeps the context and sets InWorkplace from the process command line ("DARVO.EXE").
  virtual void SetContext(const Ref<IInterface>& context);
};

// Handler-table routines (reference books, developer tools). Tables are passed as their first
// row and highest index.

//! The value of Name in a comma list of Name=Value pairs, or Name itself.
std::string MapNameByCommaText(const std::string& commaText, const std::string& name);
//! The names (or the captions as stored) joined with ",".
std::string HandlerInfosToCommaText(const THandlerInfo* table, int highIndex, bool useCaptions);
//! The caption of the row named exactly Name without its first and last character, or "".
std::string HandlerCaptionByName(const THandlerInfo* table, int highIndex, const std::string& name);
//! The name of row Index.
std::string HandlerNameByIndex(const THandlerInfo* table, int highIndex, int index);
