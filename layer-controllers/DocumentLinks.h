// Links to a document: the records of every layer that point at one document record, through
// a reference field (whose sub-fields copy the document's key values) or a detail field (pairs
// of fields tying the two layers). The links are found, written into a layer, shown in a modal
// form, and described by the road from each linked record up to its top-level document.
//
// Every filter term built from a record value quotes the value with the expression engine's
// literal rule, so a value holding a quote neither breaks the filter nor finds other records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/Variant.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

//! One document link: which record of which layer points at (or leads to) a document.
class IDocLinkInfo : public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{6EA0C758-8A4A-4609-8795-EECC097E0E2D}");
  //! The name (caption) of the linked record's layer.
  virtual std::string GetDocumentKind() = 0;
  virtual void SetDocumentKind(const std::string& value) = 0;
  //! The natural-key store fields of that layer, separated by ";".
  virtual std::string GetKeyFields() = 0;
  virtual void SetKeyFields(const std::string& value) = 0;
  //! The record's values of those fields as texts: an array from 0, one element per field.
  virtual Variant GetKeyValues() = 0;
  virtual void SetKeyValues(const Variant& value) = 0;
  //! The kind of link in words ("Ссылка").
  virtual std::string GetLinkKind() = 0;
  virtual void SetLinkKind(const std::string& value) = 0;
  //! 0 reference, 1 detail, 2 detail found in the detail-only mode (or a caption link).
  virtual int32_t GetLinkKindCode() = 0;
  virtual void SetLinkKindCode(int32_t value) = 0;
  //! The alias of the linked record's layer.
  virtual std::string GetLayerAlias() = 0;
  virtual void SetLayerAlias(const std::string& value) = 0;
  //! The "ID" of the linked record.
  virtual int32_t GetRecordID() = 0;
  virtual void SetRecordID(int32_t value) = 0;
  //! The readable text of the record (its natural-key text, or a caption).
  virtual std::string GetDocumentPath() = 0;
  virtual void SetDocumentPath(const std::string& value) = 0;
  //! The ID of the linked record's layer.
  virtual int32_t GetLayerID() = 0;
  virtual void SetLayerID(int32_t value) = 0;
  //! The data version ("LayerVersion") of the record; -1 when none is set.
  virtual int32_t GetVersion() = 0;
  virtual void SetVersion(int32_t value) = 0;
  //! Whether the record's "RejectDate" is set.
  virtual bool GetRejected() = 0;
  virtual void SetRejected(bool value) = 0;
};

//! A document link; a new one has empty texts, zeros, an unassigned key-value array, not
//! rejected and version -1.
class TDocLinkInfo : public TBaseObject, public virtual IDocLinkInfo {
 public:
  QUILLON_CLASS(TDocLinkInfo, TBaseObject)

  std::string GetDocumentKind() override { return documentKind_; }
  void SetDocumentKind(const std::string& value) override { documentKind_ = value; }
  std::string GetKeyFields() override { return keyFields_; }
  void SetKeyFields(const std::string& value) override { keyFields_ = value; }
  Variant GetKeyValues() override { return keyValues_; }
  void SetKeyValues(const Variant& value) override { keyValues_ = value; }
  std::string GetLinkKind() override { return linkKind_; }
  void SetLinkKind(const std::string& value) override { linkKind_ = value; }
  int32_t GetLinkKindCode() override { return linkKindCode_; }
  void SetLinkKindCode(int32_t value) override { linkKindCode_ = value; }
  std::string GetLayerAlias() override { return layerAlias_; }
  void SetLayerAlias(const std::string& value) override { layerAlias_ = value; }
  int32_t GetRecordID() override { return recordID_; }
  void SetRecordID(int32_t value) override { recordID_ = value; }
  std::string GetDocumentPath() override { return documentPath_; }
  void SetDocumentPath(const std::string& value) override { documentPath_ = value; }
  int32_t GetLayerID() override { return layerID_; }
  void SetLayerID(int32_t value) override { layerID_ = value; }
  int32_t GetVersion() override { return version_; }
  void SetVersion(int32_t value) override { version_ = value; }
  bool GetRejected() override { return rejected_; }
  void SetRejected(bool value) override { rejected_ = value; }
  //! The properties by their names, readable and writable (scripts reach a link so).
  const TPropertyTable* GetPropertyTable() const override;

 private:
  std::string documentKind_;
  std::string keyFields_;
  Variant keyValues_;
  std::string linkKind_;
  int32_t linkKindCode_ = 0;
  std::string layerAlias_;
  int32_t recordID_ = 0;
  std::string documentPath_;
  int32_t layerID_ = 0;
  int32_t version_ = -1;
  bool rejected_ = false;
};

//! "Платформа.Слои.ЛинкиКДокументу.НайтиЛинки": the links ("Линки", a list of IDocLinkInfo) of
//! the records that point at "Документ" (a layer positioned on the document, or a record
//! entity). "НайтиВсе" (true) false stops at the first linking record; "Рекурсивно" also
//! collects the detail links of each referencing record; "ТолькоДеталь" considers detail fields
//! only (code 2); "ТолькоТранзитивные" keeps code 2 only; "СлойПоиска" names the only layer to
//! search; "ИсключитьСлои" lists aliases to skip (whole aliases, comma text); "LayerCache", when
//! given, holds the descriptions and linking layers opened, for the next call to reuse.
class TFindLinksOnDocument : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFindLinksOnDocument, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ЛинкиКДокументу.НайтиЛинки";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ЛинкиКДокументу.ЗаписатьЛинкиВСлой": opens "Слой" empty and appends one
//! record per link of "Линки" ("ВидДокумента", "ПутьКДокументу", "ВидСвязи", "КодВидСвязи",
//! "Версия").
class TFillLinksInLayer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFillLinksInLayer, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ЛинкиКДокументу.ЗаписатьЛинкиВСлой";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ЛинкиКДокументу.ПоказМодальногоОкна": shows "Линки" (without the rejected
//! ones when "ПоказатьОтклоненные" is false) in the modal form "ИмяФормы" over the interface
//! "ИмяИнтерфейса"; "Результат" gets the modal result. An empty list shows nothing and leaves
//! "Результат" as it was.
class TShowLinksModalController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowLinksModalController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ЛинкиКДокументу.ПоказМодальногоОкна";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ЛинкиКДокументу.НайтиЗаголовкиДокументов": for each link of "Линки" (of the
//! kind "ТипСсылок" names: empty all, "Ссылка" code 0, "Детализация" code 1) a new link in
//! "Заголовки" describing its top-level document, with the caption of the road up through
//! masters and hierarchy parents. "LayerCache", when given, holds the opened layers.
class TFindDocumentsCaptions : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFindDocumentsCaptions, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ЛинкиКДокументу.НайтиЗаголовкиДокументов";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Udoclinks {
//! A filter term comparing `field` with the text `value` as an expression-engine literal
//! ("(F='v')" with every quote of the value doubled).
std::string EqualsTerm(const std::string& field, const std::string& value);

//! One "name=value" pair of a link text, both sides trimmed.
struct TLinkPair {
  std::string Name;
  std::string Value;
  //! The value is a literal in double quotes.
  bool Literal() const { return !Value.empty() && Value.front() == '"'; }
  //! The literal's text without its quotes (a doubled quote inside stands for one).
  std::string LiteralText() const;
};

//! The pairs of a comma-separated link text ("A=B,C=\"x, y\""): a comma inside double quotes
//! belongs to its pair; empty items are dropped; an item without "=" has an empty value.
std::vector<TLinkPair> ParseLinkPairs(const std::string& text);

//! The link of the record `layer` stands on (its layer, natural key, "ID" and "LayerVersion"),
//! of the kind "Ссылка" (code 0), as the search makes the links it finds.
Ref<IDocLinkInfo> LinkOfRecord(const Ref<ILayer>& layer);

//! The IDs of documents given as a list ("5, 7"; a number alone too; empty items dropped); an
//! item that is no integer raises naming it (`sender` the raising controller).
std::vector<int64_t> ParseDocumentIDs(const std::string& sender, const Variant& value);
}  // namespace Udoclinks
