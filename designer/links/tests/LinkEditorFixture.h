// The layers the link editor's tests edit, declared in the test database: the layer descriptions
// with their detail "Поля" over LayerFields as the program declares them, a book with a natural
// key of two fields (one a reference), and a document whose fields description holds an object
// link, a detail link with a filter of two items, a free link and an owner link.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "designer/links/LinkEditorModel.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"

namespace Ulinkeditortest {

inline constexpr const char* kSection = "Тест.Ссылки.Раздел";
inline constexpr const char* kBook = "Тест.Ссылки.Книга";
inline constexpr const char* kDocument = "Тест.Ссылки.Документ";

//! A stored field row: the columns the editor writes, by their names in LayerFields.
using TStoredField = std::map<std::string, std::string>;

// Tests on this fixture share one declaration of the layers. A test opens a layer's fields with
// OpenFields, loads them into the editor's model, moves with GoToLink, and compares what LinkRows
// and FieldRows show or what Stored reads back from the database. Tests that save declare a layer
// of their own first, so the description of the document stays as declared here.
class LinkEditorTest : public TFaultyDatabaseFixture {
 protected:
  void SetUp() override {
    TFaultyDatabaseFixture::SetUp();
    // The flag is local to this function, so derived fixtures that call this SetUp share it, and
    // the declarations run once per process.
    static bool declared = false;
    if (declared) return;
    declared = true;
    DeclareDescriptionLayers();
    const int section = Builder->AddLayer(kSection, "Разделы");
    AddSystemFields(section);
    Builder->AddField(section, FieldSpec("Код", "STRFIELD00", 3, 1));
    Builder->AddField(section, FieldSpec("Имя", "STRFIELD01", 3, 2));

    // The book: its natural key is its code and its section, a reference whose code comes along.
    const int book = Builder->AddLayer(kBook, "Книги");
    AddSystemFields(book);
    TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
    // NaturalKey numbers the parts of the key. A new link to the book gets a field for this part,
    // and the tests expect the label and the size given here on that field.
    code.NaturalKey = 1;
    code.DisplayLabel = "Код книги";
    code.FieldSize = 20;
    Builder->AddField(book, code);
    Builder->AddField(book, FieldSpec("Имя", "STRFIELD01", 3, 2));
    // This key part is a reference, so a new link does not bring it directly: it brings the field
    // that dereferences it, "РазделКод", declared below.
    TFieldSpec section_ = FieldSpec("Раздел", "INTFIELD00", 13, 2);
    section_.ClsName = kSection;
    section_.NaturalKey = 2;
    const int reference = Builder->AddField(book, section_);
    TFieldSpec sectionCode = FieldSpec("РазделКод", "STRFIELD02", 3, 2);
    sectionCode.LinkedField = reference;
    sectionCode.LinkedName = "Код";
    Builder->AddField(book, sectionCode);

    Document = Builder->AddLayer(kDocument, "Документы");
    AddSystemFields(Document);
    Builder->AddField(Document, FieldSpec("Номер", "STRFIELD00", 3, 1));
    Builder->AddField(Document, FieldSpec("Текст", "STRFIELD01", 3, 2));
    // The book's key has the same name, so the key field that a new link brings into the document
    // has to become "Код_".
    Builder->AddField(Document, FieldSpec("Код", "STRFIELD02", 3, 2));
    TFieldSpec object = FieldSpec("Книга", "INTFIELD00", 13, 5);
    object.ClsName = kBook;
    object.AggregationType = 1;
    // The left side of an item is a field of the linked layer and the right side a field of the
    // document: "Имя=Текст" is shown as the matching row with target "Текст" and source "Имя".
    object.Formula = "@Имя=Текст";
    const int objectId = Builder->AddField(Document, object);
    // Role 1 makes this field a key row of the link, while "КнигаИмя" below, with role 4 and no
    // column of its own, is shown as a dereference.
    TFieldSpec key = FieldSpec("КнигаКод", "STRFIELD03", 3, 1);
    key.LinkedField = objectId;
    key.LinkedName = "Код";
    Builder->AddField(Document, key);
    TFieldSpec dereference = FieldSpec("КнигаИмя", "", 3, 4);
    dereference.LinkedField = objectId;
    dereference.LinkedName = "Имя";
    Builder->AddField(Document, dereference);
    // The items of a detail's filter are separated by commas, and the editor keeps them in
    // "ТипРазыменовки" rather than in the formula.
    Builder->AddDetailField(Document, "Строки", kSection, "Код=Номер,Имя=Текст", 2);
    TFieldSpec free = FieldSpec("Свободная", "STRFIELD04", 3, 2);
    // A free link carries its layer inside the formula, as "@alias:filter", where the object link
    // has it in ClsName.
    free.Formula = std::string("@") + kSection + ":Код=Номер";
    SetHandler(Builder->AddField(Document, free), "LayerData");
    TFieldSpec owner = FieldSpec("Владелец", "INTFIELD01", 13, 5);
    owner.ClsName = kSection;
    owner.AggregationType = 3;
    Builder->AddField(Document, owner);
  }

  //! "ID" and "LayerRef".
  void AddSystemFields(int layer) {
    Builder->AddField(layer, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(layer, FieldSpec("LayerRef", "LayerRef", 1, 0));
  }

  void SetHandler(int field, const std::string& handler) {
    TSqlParams params;
    params.SetParam("pID", Variant(field));
    params.SetParam("pHandler", Variant(handler));
    Db()->ExecQuery("update LayerFields set HandlerName = @pHandler where ID = @pID", params);
  }

  //! The layer descriptions and the field descriptions, over Layers and LayerFields.
  void DeclareDescriptionLayers() {
    // These layers lie over the very tables the builder fills, so a layer declared by a test can
    // be opened as data without further work.
    const int layers =
        Builder->AddSystemLayer("Платформа.Слои.ОписанияСлоев", "Описания слоёв", "Layers");
    // Only the first item spells its type, and the braced ones take it over. The names are plain
    // pointers, so the comparison with "ID" goes through std::string to compare text and not
    // addresses.
    for (const auto& [name, column, type] : {std::tuple{"ID", "ID", 1},
                                             {"Наименование", "Name", 3},
                                             {"АлиасСлоя", "Alias", 3},
                                             {"ТаблицаБД", "TableName", 3}})
      Builder->AddField(layers, FieldSpec(name, column, type, std::string(name) == "ID" ? 0 : 2));
    const int fields =
        Builder->AddSystemLayer("Платформа.Слои.ОписанияПолей", "Описания полей", "LayerFields");
    for (const auto& [name, column, type] : {std::tuple{"ID", "ID", 1},
                                             {"СлойИД", "RecordIndex", 1},
                                             {"ИмяПоля", "FieldName", 3},
                                             {"ТипПоля", "FieldType", 1},
                                             {"ИмяСубТипа", "ClsName", 3},
                                             {"РольПоля", "FieldRole", 1},
                                             {"ТипРазыменовки", "LinkedName", 3},
                                             {"ГлавноеПолеИД", "LinkedField", 1},
                                             {"ИмяПоляБД", "DBName", 3},
                                             {"РазмерПоля", "FieldSize", 1},
                                             {"Маска", "Mask", 3},
                                             {"НатуральныйКлюч", "NaturalKey", 1},
                                             {"ОбработчикРазыменовок", "HandlerName", 3},
                                             {"ТипВключения", "AggregationType", 1},
                                             {"ПрикладнойТипИД", "FieldTypeRef", 1},
                                             {"ПеречислениеИД", "EnumRef", 1},
                                             {"НазваниеКолонки", "DisplayLabel", 3},
                                             {"ШиринаКолонки", "Width", 1},
                                             // The master field's name over a spare column here
                                             // (the designer reads it through its reference).
                                             {"ГлавноеПолеИмя", "DefaultValue", 3},
                                             {"Формула", "Formula1,Formula2", 3}}) {
      TFieldSpec spec = FieldSpec(name, column, type, std::string(name) == "ID" ? 0 : 2);
      // This is the one field laid over two columns. Stored reads the first of them, Formula1,
      // which is where the tests look for a formula.
      if (std::string(name) == "Формула") spec.FieldSize = 1024;
      Builder->AddField(fields, spec);
    }
    Builder->AddDetailField(layers, "Поля", "Платформа.Слои.ОписанияПолей", "СлойИД=ID", 2);
  }

  //! The layer descriptions opened on one alias, and the detail "Поля" of its row.
  struct TOpened {
    // Kept beside the detail because a test saves through it: model->Save() fills the rows of
    // Fields, then Descriptions->Save(false) stores them.
    Ref<ILayer> Descriptions;
    Ref<ILayer> Fields;
  };
  TOpened OpenFields(const std::string& alias) {
    TOpened opened;
    opened.Descriptions = Manager->CreateLayer(Variant("Платформа.Слои.ОписанияСлоев"));
    Ref<IVariables> condition = CoVariables::Create();
    condition->SetValue("$Layer.АлиасСлоя", Variant(alias));
    opened.Descriptions->Open(Ref<IInterface>(condition), false);
    // An EXPECT, because the ASSERT macros need a function that returns void. With an unknown
    // alias the failure is noted and the function goes on.
    EXPECT_EQ(opened.Descriptions->GetData()->RecordCount(), 1);
    opened.Descriptions->GetData()->First();
    opened.Fields = opened.Descriptions->GetDetail("Поля", TDetailAccess::OwnObject);
    return opened;
  }

  //! The stored rows of a layer's fields, by name, read by a plain select.
  std::map<std::string, TStoredField> Stored(int layer) {
    TSqlParams params;
    params.SetParam("pLayer", Variant(layer));
    Ref<TStaticSet> rows = Db()->OpenQuery(
        "[PumpData]{SELECT ID, FieldName, FieldType, FieldRole, ClsName, AggregationType, "
        "HandlerName, LinkedName, LinkedField, Formula1, DisplayLabel, DefaultValue "
        "FROM LayerFields WHERE RecordIndex=@pLayer}",
        params);
    std::map<std::string, TStoredField> out;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      // The name is the key, so two rows of one name would fall together here and the later one
      // would win.
      TStoredField& row = out[rows->FieldByName("FieldName")->AsString()];
      for (int i = 0; i < rows->FieldCount(); ++i) {
        TField* f = rows->Fields(i);
        // Column names are put in upper case, so tests ask for "LINKEDFIELD". A null becomes an
        // empty string and cannot be told from one in a comparison.
        row[Text::UpperCase(f->FieldName())] = f->IsNull() ? "" : f->AsString();
      }
    }
    return out;
  }

  //! Every row of Layers, by a plain select.
  std::map<std::string, std::string> StoredLayers() {
    Ref<TStaticSet> rows =
        Db()->OpenQuery("[PumpData]{SELECT ID, Alias, Name, TableName FROM Layers}", TSqlParams());
    // A layer becomes "alias|name|table" under its identifier, so comparing two of these maps
    // shows an added, removed or changed layer.
    std::map<std::string, std::string> out;
    for (rows->First(); !rows->Eof(); rows->Next())
      out[rows->Fields(0)->AsString()] = rows->Fields(1)->AsString() + "|" +
                                         rows->Fields(2)->AsString() + "|" +
                                         rows->Fields(3)->AsString();
    return out;
  }

  //! The links as the links set shows them: "name|kind|alias|filter".
  static std::vector<std::string> LinkRows(Ulinkeditor::TLinkEditorModel& model) {
    std::vector<std::string> out;
    TStaticSet& links = model.Links();
    // The bookmark brings the current link back after the walk, so FieldRows called next still
    // shows the matching of the link that was current before.
    const TRecordHandle mark = links.GetBookmark();
    for (int i = 0; i < links.RecordCount(); ++i) {
      TRecordReadScope scope(links, links.VisibleRecord(i));
      out.push_back(links.FieldText("LinkName") + "|" +
                    Ulinkeditor::KindText(Ulinkeditor::LinkKindCaptions(),
                                          links.FieldByName("LinkType")->Value()) +
                    "|" + links.FieldText("Alias") + "|" + links.FieldText("Filter"));
    }
    if (mark) links.GotoBookmark(mark);
    return out;
  }

  //! The matching of the current link: "kind|target|source".
  static std::vector<std::string> FieldRows(Ulinkeditor::TLinkEditorModel& model) {
    std::vector<std::string> out;
    TStaticSet& fields = model.Fields();
    for (int i = 0; i < fields.RecordCount(); ++i) {
      TRecordReadScope scope(fields, fields.VisibleRecord(i));
      out.push_back(Ulinkeditor::KindText(Ulinkeditor::MatchKindCaptions(),
                                          fields.FieldByName("MatchType")->Value()) +
                    "|" + fields.FieldText("TargetField") + "|" + fields.FieldText("Source"));
    }
    return out;
  }

  //! Makes the link named `name` current; false when there is none.
  static bool GoToLink(Ulinkeditor::TLinkEditorModel& model, const std::string& name) {
    // The model follows the current link, so after this call FieldRows and LinkedAlias speak of
    // the link found.
    return model.Links().Locate("LinkName", Variant(name));
  }

  // Static because SetUp fills it once, while GoogleTest makes a new fixture object for each test;
  // a plain member would be zero from the second test on.
  static inline int Document = 0;
};

}  // namespace Ulinkeditortest
