// Test support: the system layers that describe import schemes, declared in a test database's
// metadata as the system has them.
#pragma once

#include <vector>

#include "exchange/imports/ImportSchemes.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace Uimportdefs {

//! The layers of the import definitions, by their IDs in the metadata.
struct TImportDefinitionLayers {
  int Schemes = 0;
  int ParitiesInScheme = 0;
  int DocsParity = 0;
  int AreaParity = 0;
  int FieldsMapping = 0;
};

//! A system layer with the ID, LayerRef and ИД fields every definition layer has, then `fields`.
inline int AddDefinitionLayer(TMetadataBuilder& b, const char* alias,
                              const std::vector<TFieldSpec>& fields) {
  const int id = b.AddSystemLayer(alias, alias);
  b.AddField(id, FieldSpec("ID", "ID", 1, 0));
  b.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(id, FieldSpec("ИД", "ID", 1, 2));
  for (const TFieldSpec& f : fields) b.AddField(id, f);
  return id;
}

//! The handler connections and the five layers of import schemes, parities and field mappings.
inline TImportDefinitionLayers AddImportDefinitionLayers(TMetadataBuilder& b) {
  AddDefinitionLayer(
      b, kHandlerConnectionsAlias,
      {FieldSpec("ПутьКОбъекту", "STRFIELD00", 3, 2), FieldSpec("ИДЗаголовка", "INTFIELD00", 1, 2),
       FieldSpec("ИмяТочкиПодключения", "STRFIELD01", 3, 2),
       FieldSpec("ИДКонтроллера", "INTFIELD01", 1, 2), FieldSpec("Тип", "INTFIELD02", 1, 2)});
  TImportDefinitionLayers layers;
  layers.Schemes =
      AddDefinitionLayer(b, kSchemesAlias, {FieldSpec("Название", "STRFIELD00", 3, 2)});
  layers.ParitiesInScheme = AddDefinitionLayer(
      b, kParitiesInSchemeAlias,
      {FieldSpec("ИДСоответствия", "INTFIELD00", 1, 2),
       FieldSpec("ИмяСоответствия", "STRFIELD00", 3, 2),
       FieldSpec("ВставкаРазрешена", "INTFIELD01", 1, 2),
       FieldSpec("ОбновлениеРазрешено", "INTFIELD02", 1, 2),
       FieldSpec("Порядок", "INTFIELD03", 1, 2), FieldSpec("ИДЗаголовка", "INTFIELD04", 1, 2)});
  layers.DocsParity = AddDefinitionLayer(
      b, kDocsParityAlias,
      {FieldSpec("Название", "STRFIELD00", 3, 2), FieldSpec("АлиасПриемника", "STRFIELD01", 3, 2),
       FieldSpec("АлиасИсточника", "STRFIELD02", 3, 2),
       FieldSpec("ОбновлениеРазрешено", "INTFIELD00", 1, 2),
       FieldSpec("ВставкаРазрешена", "INTFIELD01", 1, 2),
       FieldSpec("ФильтрИсточника", "STRFIELD03", 3, 2)});
  layers.AreaParity = AddDefinitionLayer(
      b, kAreaParityAlias,
      {FieldSpec("ИДГлавного", "INTFIELD00", 1, 2), FieldSpec("ПутьВПриемнике", "STRFIELD00", 3, 2),
       FieldSpec("ПутьВИсточнике", "STRFIELD01", 3, 2),
       FieldSpec("ИмяЗаменителяИсточника", "STRFIELD02", 3, 2),
       FieldSpec("ОбновлениеРазрешено", "INTFIELD01", 1, 2),
       FieldSpec("ВставкаРазрешена", "INTFIELD02", 1, 2),
       FieldSpec("ФильтрИсточника", "STRFIELD03", 3, 2)});
  layers.FieldsMapping = AddDefinitionLayer(
      b, kFieldsMappingAlias,
      {FieldSpec("ИДСоответствия", "INTFIELD00", 1, 2),
       FieldSpec("ПолеПриемника", "STRFIELD00", 3, 2), FieldSpec("Значение", "STRFIELD01", 3, 2),
       FieldSpec("Ключ", "INTFIELD01", 1, 2)});
  return layers;
}

}  // namespace Uimportdefs
