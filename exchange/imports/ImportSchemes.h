// Import schemes: how documents from an outside source are loaded into layers. A named scheme
// lists document parities in order; a document parity pairs a source alias with a receiver
// alias; area parities refine a parity for parts of the document; field mappings say which
// receiver field gets which value. All of it is rows of five system layers, read here through
// entity lists of "Layers.EntityListFactory", and found by name through two factories.
#pragma once

#include <string>

#include "layer-model/LayerEntityList.h"
#include "layer-model/RecordAdapter.h"
#include "platform/core/ObjectFactory.h"
#include "workflow/DescriptionLayerFactory.h"

namespace Uimportdefs {
inline constexpr const char* kSchemesAlias = "Платформа.Импорт.СхемыИмпорта";
inline constexpr const char* kParitiesInSchemeAlias = "Платформа.Импорт.СоответствияВСхеме";
inline constexpr const char* kDocsParityAlias = "Платформа.Импорт.СоответствияДокументов";
inline constexpr const char* kAreaParityAlias = "Платформа.Импорт.СоответствияОбластей";
inline constexpr const char* kFieldsMappingAlias = "Платформа.Импорт.СоответствияПолей";
//! The handler connections of components, which a parity may own.
inline constexpr const char* kHandlerConnectionsAlias =
    "Платформа.Компоненты.ОписаниеПодключенийОбработчиков";
inline constexpr const char* kSchemeFactoryName = "System.ImportSchemes";
inline constexpr const char* kDocsParityFactoryName = "System.DocsParity";

//! The five list classes in "Layers.EntityListFactory" (schemes first) and the two factories.
void RegisterImportDefs();
//! What RegisterImportDefs registers.
TRegisteredNames ImportDefsNames();
}  // namespace Uimportdefs

class IDocsParityDef;

//! A scheme: its name and its parities in order.
class IImportSchemeDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5C0E3A71-8B42-4D6F-9E13-2A7F40C8B195}");
  virtual int Get_ID() = 0;  //!< "ИД"
  virtual void Set_ID(int value) = 0;
  virtual std::string Get_Name() = 0;  //!< "Название"
  virtual void Set_Name(const std::string& value) = 0;
  //! A new list of the document parities of the scheme, in "Порядок" of its parities-in-scheme.
  virtual Ref<IList> GetParities() = 0;
  //! The parities-in-scheme whose "ИДЗаголовка" is this scheme's "ИД", in "Порядок" order.
  virtual Ref<IList> GetParitiesInScheme() = 0;
};

//! A document parity as a member of a scheme.
class IParityInSchemeDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A1D94E20-6F3B-4C87-B52E-9D0C7F61A348}");
  virtual int Get_ID() = 0;  //!< "ИД"
  virtual void Set_ID(int value) = 0;
  virtual int Get_ParityID() = 0;  //!< "ИДСоответствия"
  virtual void Set_ParityID(int value) = 0;
  virtual std::string Get_ParityName() = 0;  //!< "ИмяСоответствия"
  virtual void Set_ParityName(const std::string& value) = 0;
  virtual int Get_UpdateAllowed() = 0;  //!< "ОбновлениеРазрешено"
  virtual void Set_UpdateAllowed(int value) = 0;
  virtual int Get_InsertAllowed() = 0;  //!< "ВставкаРазрешена"
  virtual void Set_InsertAllowed(int value) = 0;
  virtual int Get_Order() = 0;  //!< "Порядок"
  virtual void Set_Order(int value) = 0;
  //! The document parity whose "ИД" is "ИДСоответствия"; raises "Невозможно найти соответствие
  //! ID=" + the identifier when there is none.
  virtual Ref<IDocsParityDef> GetParity() = 0;
};

//! What document and area parities share.
class IParityDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{3E7B0C58-D924-4A1F-8C63-51F2E9A07D86}");
  virtual int Get_ID() = 0;  //!< "ИД"
  virtual void Set_ID(int value) = 0;
  virtual int Get_UpdateAllowed() = 0;  //!< "ОбновлениеРазрешено"
  virtual void Set_UpdateAllowed(int value) = 0;
  virtual int Get_InsertAllowed() = 0;  //!< "ВставкаРазрешена"
  virtual void Set_InsertAllowed(int value) = 0;
  virtual std::string Get_SourceFilter() = 0;  //!< "ФильтрИсточника"
  virtual void Set_SourceFilter(const std::string& value) = 0;
  //! The head parity of an area parity (nil for a document parity).
  virtual Ref<IParityDef> Get_CaptionParity() = 0;
  //! The field mappings whose "ИДСоответствия" is this parity's "ИД".
  virtual Ref<IList> GetFieldsMappings() = 0;
  //! The handler connections whose "ИДЗаголовка" is this parity's "ИД".
  virtual Ref<IList> GetHandlerConnections() = 0;
  //! The area parities whose "ИДГлавного" is this parity's "ИД".
  virtual Ref<IList> GetAreaParities() = 0;
};

//! A document parity: a named pair of source and receiver layers.
class IDocsParityDef : public virtual IParityDef {
 public:
  QUILLON_INTERFACE_ID("{D06F2B94-1A7E-4E35-A8C0-7B93E4F1526C}");
  virtual std::string Get_Name() = 0;  //!< "Название"
  virtual void Set_Name(const std::string& value) = 0;
  virtual std::string Get_ReceiverAlias() = 0;  //!< "АлиасПриемника"
  virtual void Set_ReceiverAlias(const std::string& value) = 0;
  virtual std::string Get_SourceAlias() = 0;  //!< "АлиасИсточника"
  virtual void Set_SourceAlias(const std::string& value) = 0;
};

//! An area parity: a part of a document below a head parity.
class IDocAreaParityDef : public virtual IParityDef {
 public:
  QUILLON_INTERFACE_ID("{8B25D7E3-04C6-4F98-B17A-E6C3052D9F41}");
  virtual int Get_HeadID() = 0;  //!< "ИДГлавного"
  virtual void Set_HeadID(int value) = 0;
  virtual std::string Get_ReceiverPath() = 0;  //!< "ПутьВПриемнике"
  virtual void Set_ReceiverPath(const std::string& value) = 0;
  virtual std::string Get_SourcePath() = 0;  //!< "ПутьВИсточнике"
  virtual void Set_SourcePath(const std::string& value) = 0;
  virtual std::string Get_SourceSubstituteName() = 0;  //!< "ИмяЗаменителяИсточника"
  virtual void Set_SourceSubstituteName(const std::string& value) = 0;
};

//! A field mapping of a parity.
class IFieldsMappingDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{F4C81A06-9D3E-4B72-85E1-0A6D29B7C354}");
  virtual int Get_ID() = 0;  //!< "ИД"
  virtual void Set_ID(int value) = 0;
  virtual int Get_ParityID() = 0;  //!< "ИДСоответствия"
  virtual void Set_ParityID(int value) = 0;
  virtual std::string Get_ReceiverField() = 0;  //!< "ПолеПриемника"
  virtual void Set_ReceiverField(const std::string& value) = 0;
  virtual std::string Get_Value() = 0;  //!< "Значение"
  virtual void Set_Value(const std::string& value) = 0;
  virtual bool Get_Key() = 0;  //!< "Ключ"
};

// ---- Records ------------------------------------------------------------------------------

//! A row of "Платформа.Импорт.СхемыИмпорта".
class TImportSchemeDef : public TRecordAdapter, public virtual IImportSchemeDef {
 public:
  QUILLON_CLASS(TImportSchemeDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int Get_ID() override { return FieldAsInteger("ИД"); }
  void Set_ID(int v) override { SetFieldValue("ИД", Variant(v)); }
  std::string Get_Name() override { return FieldAsString("Название"); }
  void Set_Name(const std::string& v) override { SetFieldValue("Название", Variant(v)); }
  Ref<IList> GetParities() override;
  Ref<IList> GetParitiesInScheme() override;
};

//! A row of "Платформа.Импорт.СоответствияВСхеме".
class TParityInSchemeDef : public TRecordAdapter, public virtual IParityInSchemeDef {
 public:
  QUILLON_CLASS(TParityInSchemeDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int Get_ID() override { return FieldAsInteger("ИД"); }
  void Set_ID(int v) override { SetFieldValue("ИД", Variant(v)); }
  int Get_ParityID() override { return FieldAsInteger("ИДСоответствия"); }
  void Set_ParityID(int v) override { SetFieldValue("ИДСоответствия", Variant(v)); }
  std::string Get_ParityName() override { return FieldAsString("ИмяСоответствия"); }
  void Set_ParityName(const std::string& v) override {
    SetFieldValue("ИмяСоответствия", Variant(v));
  }
  int Get_UpdateAllowed() override { return FieldAsInteger("ОбновлениеРазрешено"); }
  void Set_UpdateAllowed(int v) override { SetFieldValue("ОбновлениеРазрешено", Variant(v)); }
  int Get_InsertAllowed() override { return FieldAsInteger("ВставкаРазрешена"); }
  void Set_InsertAllowed(int v) override { SetFieldValue("ВставкаРазрешена", Variant(v)); }
  int Get_Order() override { return FieldAsInteger("Порядок"); }
  void Set_Order(int v) override { SetFieldValue("Порядок", Variant(v)); }
  Ref<IDocsParityDef> GetParity() override;
};

//! The shared part of the two parity records.
class TParityDefRecord : public TRecordAdapter, public virtual IParityDef {
 public:
  QUILLON_CLASS(TParityDefRecord, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int Get_ID() override { return FieldAsInteger("ИД"); }
  void Set_ID(int v) override { SetFieldValue("ИД", Variant(v)); }
  int Get_UpdateAllowed() override { return FieldAsInteger("ОбновлениеРазрешено"); }
  void Set_UpdateAllowed(int v) override { SetFieldValue("ОбновлениеРазрешено", Variant(v)); }
  int Get_InsertAllowed() override { return FieldAsInteger("ВставкаРазрешена"); }
  void Set_InsertAllowed(int v) override { SetFieldValue("ВставкаРазрешена", Variant(v)); }
  std::string Get_SourceFilter() override { return FieldAsString("ФильтрИсточника"); }
  void Set_SourceFilter(const std::string& v) override {
    SetFieldValue("ФильтрИсточника", Variant(v));
  }
  //! Nil here (a document parity has no head).
  Ref<IParityDef> Get_CaptionParity() override { return nullptr; }
  Ref<IList> GetFieldsMappings() override;
  Ref<IList> GetHandlerConnections() override;
  Ref<IList> GetAreaParities() override;
};

//! A row of "Платформа.Импорт.СоответствияДокументов".
class TDocsParityDef : public TParityDefRecord, public virtual IDocsParityDef {
 public:
  QUILLON_CLASS(TDocsParityDef, TParityDefRecord)
  using TParityDefRecord::TParityDefRecord;
  std::string Get_Name() override { return FieldAsString("Название"); }
  void Set_Name(const std::string& v) override { SetFieldValue("Название", Variant(v)); }
  std::string Get_ReceiverAlias() override { return FieldAsString("АлиасПриемника"); }
  void Set_ReceiverAlias(const std::string& v) override {
    SetFieldValue("АлиасПриемника", Variant(v));
  }
  std::string Get_SourceAlias() override { return FieldAsString("АлиасИсточника"); }
  void Set_SourceAlias(const std::string& v) override {
    SetFieldValue("АлиасИсточника", Variant(v));
  }
};

//! A row of "Платформа.Импорт.СоответствияОбластей".
class TDocAreaParityDef : public TParityDefRecord, public virtual IDocAreaParityDef {
 public:
  QUILLON_CLASS(TDocAreaParityDef, TParityDefRecord)
  using TParityDefRecord::TParityDefRecord;
  int Get_HeadID() override { return FieldAsInteger("ИДГлавного"); }
  void Set_HeadID(int v) override { SetFieldValue("ИДГлавного", Variant(v)); }
  std::string Get_ReceiverPath() override { return FieldAsString("ПутьВПриемнике"); }
  void Set_ReceiverPath(const std::string& v) override {
    SetFieldValue("ПутьВПриемнике", Variant(v));
  }
  std::string Get_SourcePath() override { return FieldAsString("ПутьВИсточнике"); }
  void Set_SourcePath(const std::string& v) override {
    SetFieldValue("ПутьВИсточнике", Variant(v));
  }
  std::string Get_SourceSubstituteName() override {
    return FieldAsString("ИмяЗаменителяИсточника");
  }
  void Set_SourceSubstituteName(const std::string& v) override {
    SetFieldValue("ИмяЗаменителяИсточника", Variant(v));
  }
  //! The parity whose "ИД" is "ИДГлавного": an area parity first, else a document parity;
  //! raises "Невозможно найти заглавное соответствие" when neither has it.
  Ref<IParityDef> Get_CaptionParity() override;
};

//! A row of "Платформа.Импорт.СоответствияПолей".
class TFieldsMappingDef : public TRecordAdapter, public virtual IFieldsMappingDef {
 public:
  QUILLON_CLASS(TFieldsMappingDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int Get_ID() override { return FieldAsInteger("ИД"); }
  void Set_ID(int v) override { SetFieldValue("ИД", Variant(v)); }
  int Get_ParityID() override { return FieldAsInteger("ИДСоответствия"); }
  void Set_ParityID(int v) override { SetFieldValue("ИДСоответствия", Variant(v)); }
  std::string Get_ReceiverField() override { return FieldAsString("ПолеПриемника"); }
  void Set_ReceiverField(const std::string& v) override {
    SetFieldValue("ПолеПриемника", Variant(v));
  }
  std::string Get_Value() override { return FieldAsString("Значение"); }
  void Set_Value(const std::string& v) override { SetFieldValue("Значение", Variant(v)); }
  bool Get_Key() override { return FieldAsInteger("Ключ") != 0; }
};

// ---- Lists --------------------------------------------------------------------------------

// Lists indexed by "ИД" whose records are the classes above.
#define QUILLON_IMPORT_DEF_LIST(List, Record)                                  \
  class List : public TIDIndexedLayerEntityList {                              \
   public:                                                                     \
    QUILLON_CLASS(List, TIDIndexedLayerEntityList)                             \
    ClassRef GetRecordClass() const override { return Record::StaticClass(); } \
                                                                               \
   protected:                                                                  \
    Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {      \
      return MakeRef<Record>(this, record);                                    \
    }                                                                          \
    void BindColumns(const std::string& alias) override;                       \
  };
QUILLON_IMPORT_DEF_LIST(TImportSchemeDefList, TImportSchemeDef)
//! Indexed again on "Порядок" after "ИД": its records and selections come in that order.
QUILLON_IMPORT_DEF_LIST(TParityInSchemeDefList, TParityInSchemeDef)
QUILLON_IMPORT_DEF_LIST(TDocsParityDefList, TDocsParityDef)
QUILLON_IMPORT_DEF_LIST(TDocAreaParityDefList, TDocAreaParityDef)
QUILLON_IMPORT_DEF_LIST(TFieldsMappingDefList, TFieldsMappingDef)
#undef QUILLON_IMPORT_DEF_LIST

// ---- Factories ----------------------------------------------------------------------------

//! "System.ImportSchemes" ("СхемыИмпорта"): the scheme of a name as IImportSchemeDef.
class TImportSchemeFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TImportSchemeFactory, TDescriptionLayerFactory)
  TImportSchemeFactory();

 protected:
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override;
  //! Raises "Схема импорта под названием " + name + " отсутствует".
  [[noreturn]] void NoRecord(const std::string& name) override;
};

//! "System.DocsParity" ("СоответствияДокументов"): the document parity of a name as
//! IDocsParityDef.
class TDocsParityFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TDocsParityFactory, TDescriptionLayerFactory)
  TDocsParityFactory();

 protected:
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override;
  //! Raises "Соответствие документов под названием " + name + " отсутствует".
  [[noreturn]] void NoRecord(const std::string& name) override;
};
