// The document of a bill's text over the WordML document engine, shown in a document frame: its
// areas, custom properties, fields and stored prologue; protection that leaves only the area
// being edited open; the program's changes bracketed by BeginUpdate/EndUpdate; the caret's moves
// from area to area as the event "ПослеПеремещенияКурсораНаНовуюОбласть".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "law-text/WordRanges.h"
#include "platform/core/HookHandle.h"

namespace Uworddocuments {
//! The setting of the protection phrase and its default. The phrase only has to match itself: it
//! is never logged, shown or written into the text.
inline constexpr const char* kProtectionPhraseSetting = "Закон.ТекстыДокументов.ФразаЗащиты";
//! The phrase: the setting of the project's settings node, else the default.
std::string ProtectionPhrase();
//! The area events and the caret's move.
inline constexpr const char* kCaretMovedEvent = "ПослеПеремещенияКурсораНаНовуюОбласть";
inline constexpr const char* kDocumentParam = "ДокументВорд";

//! The properties stream in the class library's writer format: WriteInteger as a value-type byte
//! and the smallest signed size (2 Int8, 3 Int16, 4 Int32), WriteWideString as 0x12, a 32-bit
//! length and UTF-16LE; the count, the name/value pairs, the count again.
std::string WritePropertiesStream(const std::vector<std::pair<std::string, std::string>>& pairs);
//! Reads the count and the pairs (strings also as 0x06 and 0x0C narrow and 0x14 UTF-8); raises
//! EBaseException for a stream of another form.
std::vector<std::pair<std::string, std::string>> ReadPropertiesStream(const std::string& bytes);
}  // namespace Uworddocuments

//! The custom properties of the document (a plain counted object: its GetValue and SetValue are
//! the properties', not an object's by-name accessors).
class TWordProperties : public TInterfacedObject, public virtual IDocProperties {
 public:
  explicit TWordProperties(std::shared_ptr<TWordMLDocument> document)
      : document_(std::move(document)) {}
  std::string GetValue(const std::string& name) override;
  void SetValue(const std::string& name, const std::string& value) override;
  void Add(const std::string& name, const std::string& value) override;
  void Delete(const std::string& name) override;
  void SaveToStream(const Ref<IStream>& stream) override;
  //! Sets a property the document has and adds one it lacks (a template may hold some).
  void LoadFromStream(const Ref<IStream>& stream) override;
  int Count() override;
  bool Exists(const std::string& name) override;

 private:
  std::shared_ptr<TWordMLDocument> document_;
};

class TWordDocument : public TEventedObject, public virtual IWordDocument {
 public:
  QUILLON_CLASS(TWordDocument, TEventedObject)
  TWordDocument() = default;
  //! A document in the frame from the template ("" for an empty one). Raises "Элемент рамки
  //! документа не задан" without a frame and "Не найден файл шаблона: " + path for a template
  //! that does not exist.
  TWordDocument(std::shared_ptr<IDocumentFrame> frame, const std::string& templatePath);
  ~TWordDocument() override;
  void AfterConstruction() override;

  void SetTrackRevisions(bool on) override;
  bool GetTrackRevisions() override;
  void SetScreenUpdating(bool on) override;
  bool GetScreenUpdating() override { return screenUpdating_; }
  Ref<IDocProperties> GetProperties() override { return properties_; }
  Ref<IRangeList> GetRanges() override { return ranges_; }
  std::vector<Ref<IRange>> GetOpenAreas() override { return openAreas_; }
  bool HasOpenAreas() override { return !openAreas_.empty(); }
  bool IsProtected() override { return protected_; }
  void SetProtected(bool on) override;
  bool GetRestrictStyles() override { return restrictStyles_; }
  void SetRestrictStyles(bool on) override;
  Ref<IIterator> GetFieldsIterator() override;
  Ref<IIterator> GetFieldsIteratorOf(const TGUID& iid) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  bool IsUpdating() override { return depth_ > 0; }
  void SaveHeaderToStream(const Ref<IStream>& stream) override;
  void LoadHeaderFromStream(const Ref<IStream>& stream) override;
  std::string GetHeader() override { return header_; }
  void SetHeader(const std::string& header) override;
  bool HasHeader() override { return hasHeader_; }
  void TakeHeaderFromDocument() override;

  std::shared_ptr<TWordMLDocument> GetNativeDocument() override { return native_; }
  Ref<IWordDocFieldFactory> GetFieldFactory() override { return factory_; }
  std::shared_ptr<IDocumentFrame> GetFrame() override { return frame_; }
  std::vector<Ref<IRange>>& GetOpenAreasList() override { return openAreas_; }
  void SelectionChanged() override;

  Ref<IList> EnumConnectionPoints() override;
  //! How many times protection was switched on and off (for tests: calls are made on changes
  //! only).
  int ProtectionCalls() const { return protectionCalls_; }

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  void DoFinalize() override;

 private:
  void ReleaseDocument();
  std::shared_ptr<IDocumentFrame> frame_;
  std::shared_ptr<TWordMLDocument> native_;
  std::string phrase_;
  Ref<TWordRangeList> ranges_;
  Ref<TWordProperties> properties_;
  Ref<TWordDocFieldFactory> factory_;
  bool restrictStyles_ = false;
  bool protected_ = false;
  bool screenUpdating_ = true;
  int depth_ = 0;
  int protectionCalls_ = 0;
  Ref<IObjectStateStorage> saved_;
  std::vector<Ref<IRange>> openAreas_;
  std::string header_;
  bool hasHeader_ = false;
  THookHandle selectionHook_;
  bool released_ = false;
};

//! "Закон.ТекстыДокументов.Редактор.НачатьОбновлениеДокумента": BeginUpdate of "ДокументВорд".
class TBeginUpdateDocument : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBeginUpdateDocument, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.Редактор.ЗакончитьОбновлениеДокумента": EndUpdate of "ДокументВорд".
class TEndUpdateDocument : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TEndUpdateDocument, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};
