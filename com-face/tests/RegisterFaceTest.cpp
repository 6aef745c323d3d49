// Accounting registers through the automation face, as a Python script reaches them: the facade
// makes the register's face, documents of a layer are imported into it, its current totals are
// read and it is saved; the stored delta rows and the totals read back are checked against sums
// over the documents computed in SQL.
#include <gtest/gtest.h>

#include "com-face/LayersAdapters.h"
#include "com-face/LayersMan.h"
#include "com-face/LayersTypeLibrary.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/registers/LayerRegister.h"
#include "layer-runtime/testing/RegisterLayers.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/com/ClassFactory.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ScriptExecutor.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

Variant S(const std::string& text) {
  return Variant(text);
}

class RegisterFaceTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    Ulayersman::RegisterComServer();
    auto* project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
    ASSERT_NE(project, nullptr);
    // The host hands out identifiers from the database's generators.
    project->Offer(IGEN::IID, Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database))));
    static int counter = 0;
    Register = Utestregisters::AddDocumentRegister(*Builder, *Database,
                                                   "Лицо." + std::to_string(++counter));
    Facade = Supports<IDispatch>(Ucomobj::CreateComObject(Ulayerstlb::CLSID_LayersMan));
    Ref<IProjectItem> item = Supports<IProjectItem>(Facade);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->Set_Project(Manager->GetProject()), Ucomerr::S_OK);
  }

  void AddDocument(const std::string& kbk, int kind, double sum, int state) {
    Builder->AddRow(Register.DocumentID, {{"STRFIELD00", S(kbk)},
                                          {"INTFIELD00", Variant(kind)},
                                          {"FLOATFIELD00", Variant(sum)},
                                          {"DocStateRef", Variant(state)},
                                          {"BudgetRef", Variant(0)}});
  }

  //! Runs a script with the facade, the register alias and the document alias as its
  //! arguments; answers its `result`.
  Variant Run(const std::string& text) {
    Ref<TScriptExecutor> executor = MakeRef<TScriptExecutor>(nullptr);
    executor->SetArguments(Variant::ArrayOf(
        {Variant(0), Variant(Facade), S(Register.Alias), S(Register.DocumentAlias)}));
    executor->LoadScriptText(text);
    executor->Run(armNormal);
    return executor->GetResult();
  }

  //! Rows of a query with the storage and document layer IDs bound, fields joined by "|".
  std::vector<std::string> Query(const std::string& sql) {
    TSqlParams p;
    p.SetParam("pStorage", Register.StorageID);
    p.SetParam("pDocs", Register.DocumentID);
    Ref<TStaticSet> rows = Database->OpenQuery(sql, p);
    std::vector<std::string> texts;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      std::string text;
      for (int i = 0; i < rows->FieldCount(); ++i)
        text += (i ? "|" : "") + rows->Fields(i)->AsString();
      texts.push_back(text);
    }
    return texts;
  }

  //! The oracle: the documents summed in SQL by code, kind and, `withState`, register state
  //! (the scheme maps document state 10 to 1 and 20 to 2; other states do not count).
  std::vector<std::string> DocumentTotals(bool withState) {
    const std::string state = withState ? "case DocStateRef when 10 then 1 else 2 end, " : "";
    return Query("select STRFIELD00, INTFIELD00, " + state +
                 "sum(FLOATFIELD00) from LayerData where LayerRef = @pDocs and DocStateRef in "
                 "(10, 20) group by " +
                 (withState ? "1, 2, 3" : "1, 2") + " having sum(FLOATFIELD00) <> 0 order by 1, 2");
  }

  Utestregisters::TDocumentRegister Register;
  Ref<IDispatch> Facade;
};

//! Reads the totals of a register face's rows, one "КБК|Вид|Сумма" text each.
constexpr const char* kReadTotals = R"(
def итоги(лицо):
    строки = лицо.LayerData
    итог = []
    строки.First()
    while not строки.Eof:
        итог.append('%s|%d|%g' % (строки.FieldValue('КБК'), строки.FieldValue('Вид'),
                                  строки.FieldValue('Сумма')))
        строки.Next()
    return sorted(итог)
)";

TEST_F(RegisterFaceTest, AScriptImportsDocumentsReadsTheTotalsAndSavesThem) {
  AddDocument("0101", 1, 100, 10);
  AddDocument("0101", 1, 40, 10);  // the same key: one total
  AddDocument("0202", 2, 50, 20);
  AddDocument("0303", 1, 7, 30);  // a state the scheme does not map: no total
  const Variant result = Run(std::string(kReadTotals) + R"(
import quillon
менеджер, алиас, документы = args[1], args[2], args[3]
рег = менеджер.CreateLayerByAlias(алиас)          # the register's Layers.ILayer face
лицо = менеджер.CreateNewRegisterAdapter(рег)     # its Layers.ILayerRegister face
док = менеджер.CreateLayerByAlias(документы)
док.Open()
рег.Open()
до = итоги(лицо)
изменено = лицо.ImportData(док, 2)
ждёт = лицо.UpdatesPending
лицо.Commit()
# A new register reads the totals back from the stored delta rows.
заново = менеджер.CreateNewRegisterAdapter(менеджер.CreateLayerByAlias(алиас))
заново.GetCurrentData(quillon.Variables())
result = [до, изменено, ждёт, лицо.UpdatesPending, итоги(заново)]
)");
  const std::vector<std::string> expected = DocumentTotals(true);
  ASSERT_EQ(expected, (std::vector<std::string>{"0101|1|1|140", "0202|2|2|50"}));
  // The totals read back are the documents' sums by the register's dimensions.
  std::vector<Variant> texts;
  for (const std::string& row : DocumentTotals(false)) texts.push_back(S(row));
  EXPECT_EQ(result, Variant::ArrayOf({Variant::ArrayOf({}), Variant(true), Variant(true),
                                      Variant(false), Variant::ArrayOf(texts)}));
  // The stored delta rows summed by the same keys equal the documents' sums.
  EXPECT_EQ(Query("select STRFIELD00, INTFIELD00, DocStateRef, sum(FLOATFIELD00) from LayerData "
                  "where LayerRef = @pStorage group by 1, 2, 3 having sum(FLOATFIELD00) <> 0 "
                  "order by 1, 2, 3"),
            expected);
}

TEST_F(RegisterFaceTest, TheFacesOfARegisterAndTheirRefusals) {
  AddDocument("0101", 1, 10, 20);
  const Variant result = Run(R"(
import quillon
менеджер, алиас, документы = args[1], args[2], args[3]
рег = менеджер.CreateLayerByAlias(алиас)
лицо = менеджер.CreateNewRegisterAdapter(рег)
простой = менеджер.CreateLayerByAlias(документы)
ответ = [лицо.Description.Params('Alias') == алиас, лицо.InternalLayer is None,
         лицо.EnumDimensionValues('КБК'), лицо.DimensionChanged()]
for вызов in (lambda: менеджер.CreateNewRegisterAdapter(простой),
              lambda: лицо.ImportData(None, 2)):
    try:
        вызов()
        ответ.append('без ошибки')
    except quillon.Error as e:
        ответ.append('ошибка')
лицо.Filter = 'КБК = ' + "'0101'"
ответ.append(лицо.Filter)
лицо.Filter = ''
result = ответ
)");
  ASSERT_TRUE(result.IsArray()) << result.AsString();
  EXPECT_EQ(result[0], Variant(true));
  EXPECT_EQ(result[1], Variant(true));
  // A plain layer is no register, and an import needs a layer face.
  EXPECT_EQ(result[4], S("ошибка"));
  EXPECT_EQ(result[5], S("ошибка"));
  EXPECT_EQ(result[6], S("КБК = '0101'"));
}

}  // namespace
