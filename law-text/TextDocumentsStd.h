// The standard classes of the text model: the field data of the three kinds, the number texts,
// the list of areas and the kept state of a document (see TextDocumentsItf.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "law-text/TextDocumentsItf.h"
#include "platform/events/EventedObject.h"

namespace Utextdocuments {
//! The field data's event and its parameter.
inline constexpr const char* kFieldDataChanged = "ИзменениеДанныхПоля";
inline constexpr const char* kFieldParam = "Поле";
//! The kinds of field data, as their field codes name them.
inline constexpr const char* kNumKind = "ПолеНомер";
inline constexpr const char* kPropertyKind = "ПолеСвойство";
inline constexpr const char* kLinkKind = "ПолеСсылка";
//! The number styles.
enum TNumStyle : uint8_t {
  kArabic = 0,
  kAlphabetic = 1,
  kAlphabeticUpper = 2,
  kRomanLower = 3,
  kRoman = 4,
};
//! The name of a style (0 to 4; "Арабская" for any other value).
std::string NumStyleName(uint8_t style);
//! The style of a name, compared exactly ("Римская", "РимскаяСНижнимРегистром",
//! "АлфавитнаяСВерхнимРегистром", "Алфавитная"); any other name gives 0.
uint8_t NumStyleOfName(const std::string& name);
//! A number in a style: digits, letters of the 29-letter alphabet repeated (30 gives "аа"), or
//! Roman numerals (small ones in style 3). The letter and Roman styles give "" for 0 or less.
std::string NumberText(int64_t number, uint8_t style);
//! The text of a number field: the number, then the separator alone (no sub-number) or "." +
//! the sub-number in the same style + the separator.
std::string NumFieldText(int64_t number, int64_t subNumber, uint8_t style,
                         const std::string& separator);
//! The six case names, numbered from 1 ("Именительный" … "Предложный").
const std::array<std::string, 6>& CaseNames();
}  // namespace Utextdocuments

//! Field data: the base shows nothing. Its one event is "ИзменениеДанныхПоля" ("Поле").
class TAbstractDocField : public TEventedObject, public virtual IDocField {
 public:
  QUILLON_CLASS(TAbstractDocField, TEventedObject)
  //! The kind's name, as field codes carry it in "ТипКласса".
  virtual std::string KindName() const { return "TAbstractDocField"; }
  std::string GetIdentifier() override { return identifier_; }
  void SetIdentifier(const std::string& identifier) override;
  void Notify() override;
  std::string GetText() override { return {}; }
  Ref<IList> EnumConnectionPoints() override;

 protected:
  //! The delegate of "ИзменениеДанныхПоля"; any other name is refused.
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;

 private:
  std::string identifier_;
};

class TNumDocField : public TAbstractDocField, public virtual INumDocField {
 public:
  QUILLON_CLASS(TNumDocField, TAbstractDocField)
  std::string KindName() const override { return Utextdocuments::kNumKind; }
  std::string GetText() override;
  int32_t GetNumber() override { return number_; }
  void SetNumber(int32_t number) override;
  int32_t GetSubNumber() override { return subNumber_; }
  void SetSubNumber(int32_t number) override;
  uint8_t GetStyle() override { return style_; }
  void SetStyle(uint8_t style) override;
  std::string GetSeparator() override { return separator_; }
  void SetSeparator(const std::string& separator) override;

 private:
  uint8_t style_ = 0;
  int32_t number_ = 1;
  int32_t subNumber_ = 0;
  std::string separator_ = ".";
};

class TPropertyDocField : public TAbstractDocField, public virtual IPropertyDocField {
 public:
  QUILLON_CLASS(TPropertyDocField, TAbstractDocField)
  TPropertyDocField() = default;
  explicit TPropertyDocField(Ref<IDocProperties> properties) : properties_(std::move(properties)) {}
  std::string KindName() const override { return Utextdocuments::kPropertyKind; }
  //! The property's value ("" without a property set).
  std::string GetText() override;
  std::string GetPropertyName() override { return propertyName_; }
  void SetPropertyName(const std::string& name) override { propertyName_ = name; }

 protected:
  void DoFinalize() override;

 private:
  Ref<IDocProperties> properties_;
  std::string propertyName_;
};

class TLinkDocField : public TAbstractDocField, public virtual ILinkDocField {
 public:
  QUILLON_CLASS(TLinkDocField, TAbstractDocField)
  std::string KindName() const override { return Utextdocuments::kLinkKind; }
  std::string GetText() override { return linkText_; }
  int32_t GetTargetID() override { return targetId_; }
  void SetTargetID(int32_t id) override { targetId_ = id; }
  std::string GetLinkText() override { return linkText_; }
  void SetLinkText(const std::string& text) override { linkText_ = text; }
  int32_t GetCase() override { return case_; }
  void SetCase(int32_t value) override { case_ = value; }

 private:
  int32_t targetId_ = 0;
  std::string linkText_;
  int32_t case_ = 1;
};

//! The list of areas; descendants make the areas (CreateNativeRange).
class TRangeList : public TBaseObject, public virtual IRangeList {
 public:
  QUILLON_CLASS(TRangeList, TBaseObject)
  void Clear() override;
  int Count() override { return static_cast<int>(ranges_.size()); }
  Ref<IRange> Add(int64_t identifier) override;
  Ref<IRange> FindByIdentifier(int64_t identifier) override;
  Ref<IRange> Get(int index) override;
  Ref<IRange> Remove(int64_t identifier) override;
  Ref<IRange> Insert(int64_t identifier, int index) override;
  int IndexOf(int64_t identifier) override;
  Ref<IIterator> GetIterator() override;
  bool Contains(const Ref<IRange>& range) override;
  //! The areas, in order.
  const std::vector<Ref<IRange>>& Items() const { return ranges_; }

 protected:
  //! A new area; the base raises ENotImplemented ("CreateNativeRange").
  virtual Ref<IRange> CreateNativeRange(int64_t identifier);
  void DoFinalize() override;

 private:
  std::vector<Ref<IRange>> ranges_;
};

//! The kept state of a document: restrict-styles, protection, screen updating and the areas
//! that were open.
class TDocumentStateStorage : public TBaseObject, public virtual IObjectStateStorage {
 public:
  QUILLON_CLASS(TDocumentStateStorage, TBaseObject)
  //! Raises EIllegalArgumentException "Obj not support IDocument" (method "StoreState") for an
  //! object that is no document.
  void Store(const Ref<IInterface>& object) override;
  //! Puts the state back: the kept areas still in the document are opened again, the others
  //! forgotten; then restrict-styles, protection and screen updating, in this order.
  void Restore(const Ref<IInterface>& object) override;
  //! The kept open areas (for tests: what Restore still refers to).
  const std::vector<Ref<IRange>>& KeptAreas() const { return openAreas_; }

 protected:
  static Ref<IDocument> DocumentOf(const Ref<IInterface>& object);
  void DoFinalize() override;

 private:
  bool restrictStyles_ = false;
  bool protected_ = false;
  bool screenUpdating_ = true;
  bool hadOpenAreas_ = false;
  std::vector<Ref<IRange>> openAreas_;
};

//! Stores, then makes the document ready for the program's changes: screen updating off, every
//! open area closed, protection off.
class TDocumentStateStorageForUpdate : public TDocumentStateStorage {
 public:
  QUILLON_CLASS(TDocumentStateStorageForUpdate, TDocumentStateStorage)
  void Store(const Ref<IInterface>& object) override;
};
