// A document's text put on the desktop's clipboard and read back by the two controllers, in one
// process over offscreen Qt, and the same over the process's own clipboard.
#include <gtest/gtest.h>

#include "controllers/ControllerFactory.h"
#include "exchange/controllers/DocumentFiles.h"
#include "exchange/controllers/ExportImportControllers.h"
#include "platform/core/ParamValues.h"
#include "platform/host/Clipboard.h"
#include "platform/ui/QtClipboard.h"
#include "platform/xml/XmlDocument.h"

namespace {

// Runs a registered controller on a fresh parameter set and returns that same set, because the
// controllers put their answers into the parameters they were given.
Ref<IParamValues> Call(const char* name,
                       std::initializer_list<std::pair<std::string, Variant>> values) {
  Ref<IParamValues> params = TParamValues::Create(values);
  Ucontrollersitf::CreateController(name)->Perform(params);
  return params;
}

class ClipboardTest : public ::testing::TestWithParam<bool> {
 protected:
  // With the parameter true, a Qt clipboard is put in scope for the test; with false no scope is
  // made and the controllers use the process's own clipboard. The test body is the same for both.
  void SetUp() override {
    Uexportimport::RegisterExportImportControllers();
    if (GetParam())
      scope_ = std::make_unique<TClipboardScope>(Ref<IClipboard>(MakeRef<TQtClipboard>()));
  }
  std::unique_ptr<TClipboardScope> scope_;
};

TEST_P(ClipboardTest, ADocumentPutIsReadBackAsTheSameDocument) {
  Ref<TXmlDocument> document = TXmlDocument::Create();
  // The declaration names windows-1251, yet the text holds a check mark which that code page
  // lacks. The round trip must therefore keep a character that the declared encoding cannot hold
  // directly.
  document->LoadXml(
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
      "<Компонент Класс=\"Демо.Обмен\"><Объект Номер=\"Д-1\">Газеты «Вечер» "
      "✓</Объект></Компонент>");
  Call(TPutToClipboardController::RegisteredName,
       {{"Объект", Variant(Ref<IInterface>(Ref<IXmlDocument>(document)))},
        {"ТипОбъекта", Variant(1)}});
  Ref<IParamValues> got =
      Call(TGetToClipboardController::RegisteredName, {{"ТипОбъекта", Variant(1)}});
  const std::string text = got->Get_AsString("Объект");
  // The text is first compared with the document's own serialisation, then loaded again, so both
  // the exact characters and their being well-formed XML are checked.
  EXPECT_EQ(text, document->Xml());
  Ref<TXmlDocument> loaded = TXmlDocument::Create();
  loaded->LoadXml(text);
  EXPECT_EQ(loaded->Xml(), document->Xml());
  EXPECT_EQ(loaded->DocumentElement().GetAttribute("Класс"), "Демо.Обмен");

  // Another format than plain text: nothing.
  EXPECT_EQ(Call(TGetToClipboardController::RegisteredName, {{"ТипОбъекта", Variant(13)}})
                ->Get_AsString("Объект"),
            "");
}

INSTANTIATE_TEST_SUITE_P(Clipboards, ClipboardTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // The suffix becomes part of the test's name, so it must be unique and
                           // hold only letters, digits and underscores.
                           return info.param ? std::string("Desktop") : std::string("Process");
                         });

}  // namespace
