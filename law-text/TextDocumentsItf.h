// The text of a bill as the law-text controllers see it, apart from the word processor that shows
// it: a document made of editable areas, one per element of the bill's structure (each named by
// the record handle of its structure row), fields whose data the text shows (element numbers,
// document property values, cross-references) and the document's custom properties.
// TextDocumentsStd holds the standard classes; WordDocuments and WordRanges the implementation
// over the WordML document engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/Stream.h"
#include "platform/core/BaseObject.h"
#include "platform/core/Collections.h"

class IDocument;

//! The data of a field of the text: what it shows and the identifier it is found by within its
//! area (an element's number has "НомерЭлемента").
class IDocField : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{D58D0DA3-8998-4DE6-9F1D-4C6A9655C23B}");
  virtual std::string GetIdentifier() = 0;
  //! Sets the identifier, then notifies.
  virtual void SetIdentifier(const std::string& identifier) = 0;
  //! Fires "ИзменениеДанныхПоля" with "Поле" = this field.
  virtual void Notify() = 0;
  //! The text to show.
  virtual std::string GetText() = 0;
};

//! The number of an element. Every setter notifies.
class INumDocField : public virtual IDocField {
 public:
  QUILLON_INTERFACE_ID("{ABFBEE61-2F20-4495-B87A-F55C4E05CC99}");
  virtual int32_t GetNumber() = 0;
  virtual void SetNumber(int32_t number) = 0;
  //! 0: no sub-number.
  virtual int32_t GetSubNumber() = 0;
  virtual void SetSubNumber(int32_t number) = 0;
  //! The number style, 0 to 4 (Utextdocuments::NumStyleName).
  virtual uint8_t GetStyle() = 0;
  virtual void SetStyle(uint8_t style) = 0;
  virtual std::string GetSeparator() = 0;
  virtual void SetSeparator(const std::string& separator) = 0;
};

//! The value of a document property. The setter does not notify.
class IPropertyDocField : public virtual IDocField {
 public:
  QUILLON_INTERFACE_ID("{BA811C4F-E481-4236-957D-0C4D88EBB58A}");
  virtual std::string GetPropertyName() = 0;
  virtual void SetPropertyName(const std::string& name) = 0;
};

//! A cross-reference to another element (by its "ИД"). The setters do not notify.
class ILinkDocField : public virtual IDocField {
 public:
  QUILLON_INTERFACE_ID("{A7A0E97D-FB4D-42C9-B51C-E8CE0D9B9FF3}");
  virtual int32_t GetTargetID() = 0;
  virtual void SetTargetID(int32_t id) = 0;
  virtual std::string GetLinkText() = 0;
  virtual void SetLinkText(const std::string& text) = 0;
  //! The case number 1 to 6 (Utextdocuments::CaseNames).
  virtual int32_t GetCase() = 0;
  virtual void SetCase(int32_t value) = 0;
};

//! One editable area of the text.
class IRange : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{1999D2DA-E997-4FB7-B596-27BC67773BAB}");
  virtual bool IsEditing() = 0;
  //! Opens the area for editing by the user (true) or closes it.
  virtual void SetEditing(bool editing) = 0;
  //! Gives the area's paragraphs the style; raises EIllegalArgumentException for a style the
  //! document lacks.
  virtual void SetStyle(const std::string& name) = 0;
  virtual std::string GetStyle() = 0;
  //! Replaces the content; a backslash followed by "n" or "N" starts a new paragraph.
  virtual void SetText(const std::string& text) = 0;
  virtual std::string GetText() = 0;
  //! The record handle of the area's structure row.
  virtual int64_t GetIdentifier() = 0;
  virtual Ref<IDocument> GetDocument() = 0;
  //! Brings the caret into the area.
  virtual void Activate() = 0;
  //! Appends the text (the backslash rule of SetText).
  virtual void AppendText(const std::string& text) = 0;
  //! Appends a field showing the data.
  virtual void AddFieldAtEnd(const Ref<IDocField>& field) = 0;
  virtual bool IsDirty() = 0;
  virtual void ClearDirty() = 0;
  virtual void SetDirty() = 0;
  //! Replaces the content by a stored WordML body (FF FE and UTF-16).
  virtual void LoadFromStream(const Ref<IStream>& stream) = 0;
  //! Writes the content as a WordML body (FF FE and UTF-16); the stream is left at position 0.
  virtual void SaveToStream(const Ref<IStream>& stream) = 0;
  //! The data of the area's fields, in text order.
  virtual std::vector<Ref<IDocField>> GetFields() = 0;
  //! The first field whose data offers `iid` and whose identifier equals `identifier` (letter
  //! case ignored) into `field`; answers whether one was found.
  virtual bool FindField(const std::string& identifier, const TGUID& iid,
                         Ref<IDocField>& field) = 0;
  //! Inserts a field showing the data at the selection.
  virtual void InsertFieldAtSelection(const Ref<IDocField>& field) = 0;
  //! Reads the area's fields from the text when not read yet.
  virtual void LoadFields() = 0;
};

//! The areas of a document, in document order.
class IRangeList : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{69152594-F5B8-499A-90EB-687BFAAD1384}");
  //! Empties the text of every area, then the list.
  virtual void Clear() = 0;
  virtual int Count() = 0;
  //! A new area at the end.
  virtual Ref<IRange> Add(int64_t identifier) = 0;
  //! The first area of the identifier, or nil.
  virtual Ref<IRange> FindByIdentifier(int64_t identifier) = 0;
  virtual Ref<IRange> Get(int index) = 0;
  //! Takes the first area of the identifier out (its text leaves the document); nil when none.
  virtual Ref<IRange> Remove(int64_t identifier) = 0;
  //! A new area before the one at `index` (at the end when past it).
  virtual Ref<IRange> Insert(int64_t identifier, int index) = 0;
  //! The index of the first area of the identifier, -1 when none.
  virtual int IndexOf(int64_t identifier) = 0;
  virtual Ref<IIterator> GetIterator() = 0;
  virtual bool Contains(const Ref<IRange>& range) = 0;
};

//! The custom properties of a document (text values).
class IDocProperties : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{2C8EC3F3-5D51-4B89-8D25-A21B7546A075}");
  virtual std::string GetValue(const std::string& name) = 0;
  virtual void SetValue(const std::string& name, const std::string& value) = 0;
  virtual void Add(const std::string& name, const std::string& value) = 0;
  virtual void Delete(const std::string& name) = 0;
  virtual void SaveToStream(const Ref<IStream>& stream) = 0;
  virtual void LoadFromStream(const Ref<IStream>& stream) = 0;
  virtual int Count() = 0;
  virtual bool Exists(const std::string& name) = 0;
};

//! The whole document.
class IDocument : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{F63D8B00-B7B7-499D-8E45-0AE05081F37A}");
  virtual void SetTrackRevisions(bool on) = 0;
  virtual bool GetTrackRevisions() = 0;
  virtual void SetScreenUpdating(bool on) = 0;
  virtual bool GetScreenUpdating() = 0;
  virtual Ref<IDocProperties> GetProperties() = 0;
  virtual Ref<IRangeList> GetRanges() = 0;
  //! A new list of the areas open for editing now.
  virtual std::vector<Ref<IRange>> GetOpenAreas() = 0;
  virtual bool HasOpenAreas() = 0;
  virtual bool IsProtected() = 0;
  virtual void SetProtected(bool on) = 0;
  virtual bool GetRestrictStyles() = 0;
  virtual void SetRestrictStyles(bool on) = 0;
  //! The field data of every area in order (elements IDocField); with `iid` only the data that
  //! offers it (the null identifier: all).
  virtual Ref<IIterator> GetFieldsIterator() = 0;
  virtual Ref<IIterator> GetFieldsIteratorOf(const TGUID& iid) = 0;
  //! Program changes: screen updating off, protection lifted, open areas closed, all restored
  //! by the outermost EndUpdate.
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual bool IsUpdating() = 0;
  //! The stored WordML prologue (FF FE and UTF-16); nothing is written without one.
  virtual void SaveHeaderToStream(const Ref<IStream>& stream) = 0;
  virtual void LoadHeaderFromStream(const Ref<IStream>& stream) = 0;
  //! The prologue (UTF-8).
  virtual std::string GetHeader() = 0;
  virtual void SetHeader(const std::string& header) = 0;
  virtual bool HasHeader() = 0;
  virtual void TakeHeaderFromDocument() = 0;
};

//! Keeps the state of an object and puts it back.
class IObjectStateStorage : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{F9E1AAB2-5CFC-4952-BB68-348E693F1D27}");
  virtual void Store(const Ref<IInterface>& object) = 0;
  virtual void Restore(const Ref<IInterface>& object) = 0;
};

//! Whether the field data offers the interface `iid` (the null identifier: any field data).
bool DocFieldOffers(const Ref<IDocField>& field, const TGUID& iid);
