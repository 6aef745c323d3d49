// The fields of a bill's text: a field of the document whose code carries its data, so that the
// data survives every save and load of the text. The code is
//   COMMENTS "<shown text>"$#/$\%^<name>:<value>;...$#\$/%^\* MERGEFORMAT
// (no blanks around the markers); the pairs begin with "ТипКласса" (the kind) and
// "Идентификатор", then the kind's own: "ИмяСвойства" for a property, "ПозицияНомера",
// "СтильНомера", "РазделительНомера" for a number, "Падеж", "ИДЦели" for a cross-reference.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "law-text/TextDocumentsStd.h"
#include "platform/core/ParamValues.h"
#include "platform/events/Controller.h"
#include "platform/word/WordMLDocument.h"

namespace Uworddocfields {
inline constexpr const char* kOpenMarker = "$#/$\\%^";
inline constexpr const char* kCloseMarker = "$#\\$/%^";
//! The field code of a shown text and a parameter text.
std::string FieldCode(const std::string& shownText, const std::string& paramText);
//! Whether a code holds both markers (a field of the plug-in).
bool IsOwnCode(const std::string& code);
//! The pairs between the first opening and the first closing marker: the name runs to the first
//! ":", the value from there to the next ";" (empty set when a marker is missing).
Ref<TParamValues> ParseParams(const std::string& code);
}  // namespace Uworddocfields

//! A field of the text tied to its data.
class IWordDocField : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{4BE395A6-2FAF-4AEB-8CB0-372381928CC5}");
  virtual void SetData(const Ref<IDocField>& data) = 0;
  virtual Ref<IDocField> GetData() = 0;
  //! Writes the code again from the data and shows its text.
  virtual void Update() = 0;
};

//! The base of the three kinds: the document's field, the data and the parameter text built last.
class TWordDocField : public TBaseObject, public virtual IWordDocField {
 public:
  QUILLON_CLASS(TWordDocField, TBaseObject)
  ~TWordDocField() override;
  void SetData(const Ref<IDocField>& data) override { data_ = data; }
  Ref<IDocField> GetData() override { return data_; }
  void Update() override;
  //! The parameter text of the data: "ТипКласса:<kind>;Идентификатор:<id>;" and the kind's part.
  virtual std::string BuildParams();
  //! Reads the parameters into the data.
  virtual void ApplyParams(const Ref<IParamValues>& params);
  //! New data of the kind.
  virtual Ref<IDocField> CreateData(const Ref<IDocument>& document);
  //! The code built from the data.
  std::string BuildCode();
  const TWordMLField& WordField() const { return field_; }
  void SetWordField(const TWordMLField& field) { field_ = field; }
  const std::string& ParamText() const { return paramText_; }
  //! Connects the refresh of the text to the data's event (once).
  void ConnectUpdate();

 protected:
  void DoFinalize() override;

 private:
  void Disconnect();
  TWordMLField field_;
  Ref<IDocField> data_;
  std::string paramText_;
  Ref<IController> updater_;
};

class TWordDocPropertyField : public TWordDocField {
 public:
  QUILLON_CLASS(TWordDocPropertyField, TWordDocField)
  std::string BuildParams() override;
  void ApplyParams(const Ref<IParamValues>& params) override;
  Ref<IDocField> CreateData(const Ref<IDocument>& document) override;
};

class TWordDocNumField : public TWordDocField {
 public:
  QUILLON_CLASS(TWordDocNumField, TWordDocField)
  std::string BuildParams() override;
  void ApplyParams(const Ref<IParamValues>& params) override;
  Ref<IDocField> CreateData(const Ref<IDocument>& document) override;
};

class TWordDocLinkField : public TWordDocField {
 public:
  QUILLON_CLASS(TWordDocLinkField, TWordDocField)
  std::string BuildParams() override;
  void ApplyParams(const Ref<IParamValues>& params) override;
  Ref<IDocField> CreateData(const Ref<IDocument>& document) override;
};

//! Makes field objects by kind.
class IWordDocFieldFactory : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{25606CC5-0F39-46EF-B3ED-5E7096B99F19}");
  //! Inserts a field showing the data in place of the range's content; raises
  //! EIllegalArgumentException (the kind's name) for a kind without a class.
  virtual Ref<IWordDocField> CreateField(const Ref<IDocField>& data, const TWordMLRange& range) = 0;
  //! The field object of a document's field; nil for a code without "ТипКласса". Raises
  //! EIllegalArgumentException with the code's "ИмяКласса" for a kind without a class.
  virtual Ref<IWordDocField> CreateFromWordField(const TWordMLField& field) = 0;
  virtual void RegisterKind(const std::string& kind, ClassRef fieldClass) = 0;
};

class TWordDocFieldFactory : public TBaseObject, public virtual IWordDocFieldFactory {
 public:
  QUILLON_CLASS(TWordDocFieldFactory, TBaseObject)
  TWordDocFieldFactory() = default;
  explicit TWordDocFieldFactory(const Ref<IDocument>& document) : document_(document) {}
  Ref<IWordDocField> CreateField(const Ref<IDocField>& data, const TWordMLRange& range) override;
  Ref<IWordDocField> CreateFromWordField(const TWordMLField& field) override;
  void RegisterKind(const std::string& kind, ClassRef fieldClass) override;

 private:
  Ref<TWordDocField> Make(const std::string& kind, const std::string& message);
  WeakRef<IDocument> document_;
  std::map<std::string, ClassRef> kinds_;
};

//! Refreshes the text of its field when the field's data changes (requires "Поле").
class TDocFieldUpdateController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDocFieldUpdateController, TBaseObject)
  TDocFieldUpdateController() = default;
  explicit TDocFieldUpdateController(const Ref<TWordDocField>& field) : field_(field) {}
  void Perform(const Ref<IParamValues>& params) override;

 private:
  WeakRef<TWordDocField> field_;
};
