// The attached-files viewer worked with QTest (offscreen) over the started system, as a user works
// it through the modal host's file dialogs: a 3 MB file attached and saved back byte for byte, and
// a right taken away while the viewer is open refusing the write.
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "layer-runtime/testing/TestProject.h"
#include "platform/host/ModalHost.h"
#include "platform/sql/testing/TestDatabase.h"
#include "platform/ui/StdControls.h"
#include "workflow/AttachedFiles.h"
#include "workflow/ui/LinkFileView.h"

namespace {

namespace fs = std::filesystem;

// Throws rather than asserts, because gtest's ASSERT macros work only in functions returning void.
TfLinkFileView& ViewerOf(const Ref<IInterface>& object) {
  Ref<TFormModalAdapter> adapter = Supports<TFormModalAdapter>(object);
  auto* window = adapter ? qobject_cast<TfLinkFileView*>(adapter->Form()) : nullptr;
  if (!window) throw std::runtime_error("the request carries no attached-files viewer");
  return *window;
}

// Binary mode keeps line-end bytes as they are. A file that cannot be opened reads as an empty
// string, so the comparison fails without an exception.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LinkFileViewTest : public TFaultyDatabaseFixture {};

TEST_F(LinkFileViewTest, AFileIsAttachedAndSavedBackAndARightTakenAwayRefusesTheWrite) {
  ASSERT_TRUE(Umodalhost::DialogClassRegistered(Uattachedfiles::kViewerClass));
  const fs::path folder = fs::path(SharedTestDatabase().Folder()) / "viewer";
  fs::create_directories(folder);
  std::string bytes(3 * 1024 * 1024, '\0');
  // Gives 0, 7, 14 and so on up to 252 at i = 36, then 259 % 253 = 6 at i = 37. The pattern
  // repeats only every 253 bytes, so a lost or shifted block shows up in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 253);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // viewer reads it.
  std::ofstream(folder / "report.pdf", std::ios::binary) << bytes;
  const int64_t document = 8800001;
  bool allowed = true;
  // Captures by reference, so changing the flag later alters what the open viewer is told on its
  // next check.
  const Uattachedfiles::TRightsCheck check = [&] {
    return Uattachedfiles::TFileRights{allowed, allowed, allowed};
  };

  Ref<TScriptedModalHost> host =
      MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  // This script runs while Show is waiting. A failed ASSERT in it leaves only the lambda, and the
  // checks after Show still run.
  host->ExpectFormAction("Прикреплённые файлы", [&](const Ref<IInterface>& object) {
    TfLinkFileView& w = ViewerOf(object);
    w.show();
    EXPECT_TRUE(w.btnAttach->isEnabled());
    EXPECT_TRUE(w.btnDetach->isEnabled());
    EXPECT_FALSE(w.btnReject->isEnabled());
    EXPECT_EQ(w.cgFiles->DataSet()->RecordCount(), 0);
    QTest::mouseClick(w.btnAttach, Qt::LeftButton);
    ASSERT_EQ(w.cgFiles->DataSet()->RecordCount(), 1);
    EXPECT_EQ(w.cgFiles->DataSet()->FieldByName("Name")->AsString(), "report.pdf");
    EXPECT_EQ(w.cgFiles->DataSet()->FieldByName("BinaryDataSize")->AsInteger(),
              static_cast<int>(bytes.size()));
    QTest::mouseClick(w.btnSave, Qt::LeftButton);
    // The right goes while the viewer is open: the button is still enabled, the write refused.
    allowed = false;
    // The file dialog still opens on this click; the refusal message follows and the row count
    // stays at 1.
    QTest::mouseClick(w.btnAttach, Qt::LeftButton);
    EXPECT_EQ(w.cgFiles->DataSet()->RecordCount(), 1);
    QTest::mouseClick(w.btnClose, Qt::LeftButton);
  });
  // These expectations follow the clicks: attach, save, attach again, then the refusal message.
  host->ExpectFileDialog(TModalKind::OpenFile, "Прикрепить файл", (folder / "report.pdf").string());
  host->ExpectFileDialog(TModalKind::SaveFile, "Сохранить файл", (folder / "back.pdf").string());
  host->ExpectFileDialog(TModalKind::OpenFile, "Прикрепить файл", (folder / "report.pdf").string());
  host->ExpectShowMessage(Uattachedfiles::kNoAttachRight);
  // Has to be in place before Show, whose dialogs go to the scripted host.
  TModalHostScope scope{Ref<IModalHost>(host)};

  Ref<ILinkFileView> viewer =
      Supports<ILinkFileView>(Umodalhost::CreateDialog(Uattachedfiles::kViewerClass));
  ASSERT_TRUE(viewer);
  viewer->SetRightsCheck(check);
  viewer->Show(Uattachedfiles::kDocumentClass, document, Variant::Null(), -1, -1, 0, 0);
  EXPECT_TRUE(host->VerifyAllShown());
  // Comparing inside EXPECT_TRUE keeps a failure from printing both 3 MB strings.
  EXPECT_TRUE(ReadAll(folder / "back.pdf") == bytes) << "the saved file differs";
  // Asks the database itself, so a second attachment written but not shown in the grid would also
  // fail the test.
  EXPECT_EQ(Uattachedfiles::Files(*Db(), document).size(), 1u);
}

}  // namespace
