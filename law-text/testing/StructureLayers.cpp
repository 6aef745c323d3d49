/*
 * Sets up the layers that tests of a law text work on and moves rows in and out of them. SetUp
 * declares the styles and element types shared by the tests, then gives each test its own
 * structure layer with a text layer above it. The ids land in StyleSheet, LayerId and TextLayerId,
 * which the other methods read, so SetUp has to run before them. Stored and StoredText save rows
 * through one layer and return a newly opened one, so a test sees data read back from the
 * database; StoredBodies goes past the layers and queries the tables.
 */
#include "law-text/testing/StructureLayers.h"

#include "exchange/registry/DocItemTypeDefs.h"
#include "law-text/WordRanges.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-forms/ViewDefLists.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace Ulawtexttesting {

// Each inner list is one paragraph, and each pair in it is a run's text with its bold flag. The
// text is put in as it stands, so characters special to XML must arrive already escaped. With
// preserveSpace the runs ask the XML reader to keep spaces at their edges. An empty list still
// gives a body element, just without paragraphs.
std::string BodyBytes(const std::vector<std::vector<std::pair<std::string, bool>>>& paragraphs,
                      bool preserveSpace) {
  std::string body = "<w:body>";
  for (const auto& runs : paragraphs) {
    body += "<w:p>";
    for (const auto& [text, bold] : runs)
      body += std::string("<w:r>") + (bold ? "<w:rPr><w:b/></w:rPr>" : "") +
              (preserveSpace ? "<w:t xml:space=\"preserve\">" : "<w:t>") + text + "</w:t></w:r>";
    body += "</w:p>";
  }
  // Utf16Bytes puts FF FE in front, the form in which an area's content is stored and which
  // TextOfUtf16 demands.
  return Uwordml::Utf16Bytes(body + "</w:body>");
}

namespace {

//! The layers of style sheets, styles and their settings as the system declares them, with a
//! sheet whose "Статья" has the template "Статья <N> — <X>" and whose "Часть" has a template
//! without tags and "НеФорматироватьАбзац"; answers the sheet's "ИД".
int DeclareStyles(TMetadataBuilder& builder) {
  Uviewdefs::RegisterViewDefs();
  // Gives each system layer the same three leading fields. Here "ИД" and "ID" share the column ID,
  // so the number AddRow returns can serve directly as the key that other rows refer to.
  auto layer = [&](const char* alias, std::vector<TFieldSpec> fields) {
    const int id = builder.AddSystemLayer(alias, alias);
    builder.AddField(id, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    builder.AddField(id, FieldSpec("ИД", "ID", 1, 2));
    for (const TFieldSpec& f : fields) builder.AddField(id, f);
    return id;
  };
  const int sheets =
      layer(Uviewdefs::kStyleSheetsAlias, {FieldSpec("ИмяСтилевойТаблицы", "STRFIELD00", 3, 1)});
  const int styles =
      layer(Uviewdefs::kStylesAlias, {FieldSpec("ИмяСтиля", "STRFIELD00", 3, 2),
                                      FieldSpec("ИДСтилевойТаблицы", "INTFIELD00", 1, 2),
                                      FieldSpec("ИДПредка", "INTFIELD01", 1, 2)});
  const int settings =
      layer(Uviewdefs::kStyleSettingsAlias,
            {FieldSpec("ИДСтиля", "INTFIELD00", 1, 2), FieldSpec("ИмяСвойства", "STRFIELD00", 3, 2),
             FieldSpec("Значение", "STRFIELD01", 3, 2)});
  const int sheet = builder.AddRow(
      sheets, {{"STRFIELD00", Variant("Закон.ТекстыДокументов.ТаблицаСтилейЗакон")}});
  // Adds one style row and one settings row per pair. INTFIELD00 changes its meaning between the
  // two layers: in the styles it holds the sheet's id, in the settings the id of the style just
  // added, so the style row has to come first.
  auto style = [&](const char* name, std::vector<std::pair<const char*, const char*>> values) {
    const int id =
        builder.AddRow(styles, {{"STRFIELD00", Variant(name)}, {"INTFIELD00", Variant(sheet)}});
    for (const auto& [setting, value] : values)
      builder.AddRow(settings, {{"INTFIELD00", Variant(id)},
                                {"STRFIELD00", Variant(setting)},
                                {"STRFIELD01", Variant(value)}});
  };
  style("Статья", {{"ШаблонТекста", "Статья <N> — <X>"},
                   {"РазделительНомера", "."},
                   {"АвтоВставкаАбзаца", "1"}});
  style("Часть", {{"ШаблонТекста", "Текст части"}, {"НеФорматироватьАбзац", "1"}});
  // Notes are counted through the whole text.
  style("Сноска", {{"ТипНумерации", "Сквозная"}});
  // The element types and their nesting rules.
  Udocitemtypes::RegisterDocItemTypeDefs();
  const int types =
      layer(Udocitemtypes::kTypesAlias, {FieldSpec("Наименование", "STRFIELD00", 3, 2)});
  const int rules = layer(Udocitemtypes::kRelationsAlias,
                          {FieldSpec("ИДЗаглавногоЭлемента", "INTFIELD00", 1, 2),
                           FieldSpec("ИДПодчиненногоЭлемента", "INTFIELD01", 1, 2)});
  // Keeps the row id of each type name, because the rules below refer to types by id; a name must
  // be added here before a rule can use it.
  std::map<std::string, int> type;
  for (const char* name : {"Статья", "Часть", "Пункт", "Абзац"})
    type[name] = builder.AddRow(types, {{"STRFIELD00", Variant(name)}});
  // The head element is left unset, so this rule places "Статья" under no other element; the pairs
  // below fill in both sides.
  builder.AddRow(rules, {{"INTFIELD01", Variant(type["Статья"])}});
  for (const auto& [head, below] :
       std::vector<std::pair<const char*, const char*>>{{"Статья", "Часть"},
                                                        {"Часть", "Пункт"},
                                                        {"Статья", "Абзац"},
                                                        {"Часть", "Абзац"},
                                                        {"Пункт", "Абзац"}})
    builder.AddRow(rules,
                   {{"INTFIELD00", Variant(type[head])}, {"INTFIELD01", Variant(type[below])}});
  // The rows above went in through the builder, so anything the entity manager cached earlier is
  // dropped before layers are opened on them.
  Uentitymanager::DropEntityManagerCaches();
  return sheet;
}

}  // namespace

// Answers the 1-based position in the list, or 0 for an unknown name: "Пункт" gives 3. The first
// four names stand in the order in which DeclareStyles adds its type rows, so keep both lists in
// step; the number is not looked up in the database.
int TypeId(const std::string& type) {
  static const std::vector<std::string> types = {"Статья", "Часть", "Пункт", "Абзац", "Сноска"};
  for (size_t i = 0; i < types.size(); ++i)
    if (types[i] == type) return static_cast<int>(i) + 1;
  return 0;
}

// The base SetUp comes first because the steps after it use Builder.
void TStructureLayersFixture::SetUp() {
  TLayersManagerFixture::SetUp();
  OfferDatabaseGenerators();
  // A function static, so the declarations are made once per process, by the first test to get
  // here; later tests only copy the sheet's id and count on those rows still being there.
  static const int sheet = DeclareStyles(*Builder);
  StyleSheet = sheet;
  // The counter gives every test its own alias, ending in 1, 2 and so on, so rows stored by one
  // test stay out of another's layer.
  static int counter = 0;
  AddStructureLayer("Тест.ТекстыДокументов.Структура." + std::to_string(++counter));
}

// Declares both layers and points LayerId and TextLayerId at them, so a second call redirects the
// other methods to the new pair. Unlike in the system layers, "ИД" has its own column INTFIELD00
// here, apart from the record's ID.
void TStructureLayersFixture::AddStructureLayer(const std::string& alias) {
  LayerId = Builder->AddLayer(alias, "Структура текста");
  for (const TFieldSpec& f :
       {FieldSpec("ID", "ID", 1, 0), FieldSpec("LayerRef", "LayerRef", 1, 0),
        FieldSpec("ИД", "INTFIELD00", 1, 2), FieldSpec("ИДТекста", "INTFIELD05", 1, 2),
        FieldSpec("ИДЗаглавногоЭлемента", "INTFIELD04", 1, 2),
        FieldSpec("ПорядокЭлемента", "STRFIELD00", 3, 2),
        FieldSpec("ИмяТипаЭлемента", "STRFIELD01", 3, 2),
        FieldSpec("ИДТипаЭлемента", "INTFIELD07", 1, 2),
        FieldSpec("ИмяЭлемента", "STRFIELD03", 3, 2),
        FieldSpec("НомерЭлемента", "INTFIELD01", 1, 2),
        FieldSpec("НомерПодпункта", "INTFIELD02", 1, 2), FieldSpec("ИмяСтиля", "STRFIELD02", 3, 2),
        FieldSpec("ИДСтилевойТаблицы", "INTFIELD03", 1, 2),
        FieldSpec("ДанныеЭлемента", "BLOB1", 16, 2), FieldSpec("СвойстваДокумента", "BLOB2", 16, 2),
        FieldSpec("ШапкаДокумента", "BLOB3", 16, 2), FieldSpec("LockFlag", "INTFIELD06", 1, 2)})
    Builder->AddField(LayerId, f);
  TextLayerId = Builder->AddLayer(alias + ".Текст", "Текст закона");
  for (const TFieldSpec& f :
       {FieldSpec("ID", "ID", 1, 0), FieldSpec("LayerRef", "LayerRef", 1, 0),
        FieldSpec("ИД", "INTFIELD00", 1, 1), FieldSpec("ИмяСтилевойТаблицы", "STRFIELD00", 3, 2),
        FieldSpec("ИДСтилевойТаблицы", "INTFIELD01", 1, 2),
        FieldSpec("СвойстваДокумента", "BLOB1", 16, 2),
        FieldSpec("ШапкаДокумента", "BLOB2", 16, 2)})
    Builder->AddField(TextLayerId, f);
  // Ties structure rows to their text: a row belongs to the text whose "ИД" equals the row's
  // "ИДТекста".
  Builder->AddDetailField(TextLayerId, "Структура", alias, "ИДТекста=ИД");
}

// An id of 0 means the structure layer. The query manager, the generators and the save controllers
// are all attached before the layer itself is opened.
Ref<TLayer> TStructureLayersFixture::Open(int layerId) {
  Ref<TLayerDescription> description = MakeRef<TLayerDescription>();
  description->SetQueryManager(Database);
  description->Open(layerId ? layerId : LayerId);
  Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 0, 0);
  layer->Customizer()->SetQueryManager(Database);
  layer->Customizer()->SetHostObject(
      Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database))));
  Ulayersave::ConnectLayerSaveQueryControllers(Ref<IConnectionPoints>(layer),
                                               Ref<ILayerDescription>(description));
  layer->Open();
  return layer;
}

// Rows are numbered from 1 in list order, and Parent refers to such a number; 0 leaves the element
// without a head. The style name is taken from the type name.
Ref<TLayer> TStructureLayersFixture::Stored(const std::vector<TRowSpec>& rows) {
  Ref<TLayer> layer = Open();
  TStaticSet& data = *layer->GetData();
  int id = 0;
  for (const TRowSpec& row : rows) {
    data.Append();
    data.FieldByName("LayerRef")->SetAsInteger(LayerId);
    data.FieldByName("ИД")->SetAsInteger(++id);
    // The same number that StoredText gives its single text, so the rows show up as that text's
    // structure.
    data.FieldByName("ИДТекста")->SetAsInteger(1);
    if (row.Parent) data.FieldByName("ИДЗаглавногоЭлемента")->SetAsInteger(row.Parent);
    // An empty key becomes a letter that grows with the row. The id is already raised at this
    // point, so row 1 gets "f" and row 2 "g"; row 21 reaches "z", and longer lists need explicit
    // keys to stay within letters.
    data.FieldByName("ПорядокЭлемента")
        ->SetAsString(row.Key.empty() ? std::string(1, static_cast<char>('e' + id)) : row.Key);
    data.FieldByName("ИмяТипаЭлемента")->SetAsString(row.Type);
    data.FieldByName("ИДТипаЭлемента")->SetAsInteger(TypeId(row.Type));
    data.FieldByName("ИмяЭлемента")->SetAsString(row.Caption);
    data.FieldByName("НомерЭлемента")->SetAsInteger(row.Number);
    data.FieldByName("НомерПодпункта")->SetAsInteger(0);
    data.FieldByName("ИмяСтиля")->SetAsString(row.Type);
    data.FieldByName("ИДСтилевойТаблицы")->SetAsInteger(StyleSheet);
    // An empty body leaves the field unset instead of storing an empty value.
    if (!row.Body.empty()) data.FieldByName("ДанныеЭлемента")->SetAsString(row.Body);
    if (row.Locked) data.FieldByName("LockFlag")->SetAsInteger(1);
    data.Post();
  }
  layer->Save();
  return Open();
}

// Only the name follows the argument; the sheet id is StyleSheet whatever name is passed.
Ref<TLayer> TStructureLayersFixture::StoredText(const std::string& styleSheetName) {
  Ref<TLayer> layer = Open(TextLayerId);
  TStaticSet& data = *layer->GetData();
  data.Append();
  data.FieldByName("LayerRef")->SetAsInteger(TextLayerId);
  data.FieldByName("ИД")->SetAsInteger(1);
  data.FieldByName("ИмяСтилевойТаблицы")->SetAsString(styleSheetName);
  data.FieldByName("ИДСтилевойТаблицы")->SetAsInteger(StyleSheet);
  data.Post();
  layer->Save();
  layer = Open(TextLayerId);
  // The reference taken above belongs to the first layer's data, so the reopened layer is asked
  // for its own set, which is then put on its first row.
  layer->GetData()->First();
  return layer;
}

// Maps each row's "ИД" to its stored body, as last saved; unsaved changes in an open layer do not
// appear. If two rows shared an "ИД", the later one read would win.
std::map<int, std::string> TStructureLayersFixture::StoredBodies() {
  TSqlParams p;
  p.SetParam("pLayer", LayerId);
  // The ValueIndex test belongs in the join condition: moved to the where clause, it would drop
  // rows that have no such blob, which now still get an entry.
  Ref<TStaticSet> rows = Database->OpenQuery(
      "select d.INTFIELD00, b.ValueData from LayerData d left join LayerBlobs b on "
      "b.RecordID = d.ID and b.ValueIndex = 1 where d.LayerRef = @pLayer",
      p);
  std::map<int, std::string> bodies;
  for (rows->First(); !rows->Eof(); rows->Next())
    bodies[rows->Fields(0)->AsInteger()] = rows->Fields(1)->AsString();
  return bodies;
}

// Without a document the "ДокументВорд" parameter is not set at all, rather than set to null.
Ref<IParamValues> TStructureLayersFixture::Params(const Ref<TLayer>& layer,
                                                  const Ref<IDocument>& document) {
  Ref<IParamValues> params = MakeRef<TParamValues>();
  params->Set_AsItf("Слой", Ref<IInterface>(static_cast<ILayer*>(layer.get())));
  if (document) params->Set_AsItf("ДокументВорд", Ref<IInterface>(document));
  return params;
}

// Collects the bookmarks in the data set's current order. The walk moves the layer's own cursor
// and leaves it past the last row, so a caller must position it again before reading fields.
std::vector<int64_t> TStructureLayersFixture::Handles(TLayer& layer) {
  std::vector<int64_t> handles;
  TStaticSet& data = *layer.GetData();
  for (data.First(); !data.Eof(); data.Next())
    handles.push_back(static_cast<int64_t>(data.GetBookmark()));
  return handles;
}

}  // namespace Ulawtexttesting
