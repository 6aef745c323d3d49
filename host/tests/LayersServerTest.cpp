// The layer-description editor on a server database, started as quillon starts over it, under
// the login of the environment (ISC_USER and QUILLON_PASSWORD_FILE). Run by
// host/tests/LayersRightsServerTest.cmake, one test per login: the database itself says who
// administers it, so a user sees every page read-only and a save of his is refused with nothing
// written; an administrator's save of a layer's field, or of a right on it, makes the row guards
// anew. Environment:
// QUILLON_LAYERS_DATABASE, QUILLON_LAYERS_SETTINGS, QUILLON_LAYERS_ALIAS (the layer), and for
// the administrator QUILLON_LAYERS_COLUMN (the column its field "Сумма" is put on).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "host/HostSession.h"
#include "host/ui/HostMainWindow.h"
#include "interface-forms/layers/Layers.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/com/ProjectItem.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalHost.h"
#include "platform/sql/RowGuardsService.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ProjectSection.h"
#include "startup/StartupList.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class LayersServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Env("QUILLON_LAYERS_DATABASE").empty());
    // Every subsystem's registrations, as libquillon.so gives them to the program's manager.
    Ustartup::InstallStartupList();
    host_ = Uhostsession::Start(Uhostsession::Attach(Env("QUILLON_LAYERS_DATABASE")),
                                Env("QUILLON_LAYERS_SETTINGS"));
    window_ = std::make_unique<TWorkplaceWindow>();
    window_->Project()->SetHostProject(host_.Manager->GetProject());
    form_ = new TaxLayers;
    face_ = TProjectSection::Face(form_);
    form_->SetProject(Ref<IInterface>(static_cast<IProjectManager*>(window_->Project().get())));
    form_->ExecAction(paInit, Variant(0));
    form_->ExecAction(paActivate, Variant(0));
    ASSERT_TRUE(form_->ssCaption()->Locate("ALIAS", Variant(Env("QUILLON_LAYERS_ALIAS"))));
  }
  void TearDown() override {
    if (form_) form_->ExecAction(paDone, Variant(0));
    face_ = nullptr;
    if (window_) window_->FinishWithoutSaving();
    window_.reset();
    Uhostsession::Stop();
  }
  //! The column of the layer's field "Сумма" as stored now.
  std::string StoredColumn() const {
    TSqlParams params;
    params.SetParam("pID", form_->ssCaption()->FieldByName("ID")->Value());
    Ref<TStaticSet> rows = host_.Database->OpenQuery(
        "select trim(DBName) from LayerFields where RecordIndex = @pID and FieldName = 'Сумма'",
        params);
    return rows->IsEmpty() ? "" : rows->Fields(0)->AsString();
  }
  //! Puts the field "Сумма" of the current layer on `column` in the fields page.
  void MoveSum(const std::string& column) const {
    TStaticSet& fields = *form_->ssDetail(1);
    ASSERT_TRUE(fields.Locate("FIELDNAME", Variant("Сумма")));
    fields.Edit();
    fields.FieldByName("DBNAME")->SetAsString(column);
    fields.Post();
  }

  Uhostsession::THost host_;
  std::unique_ptr<TWorkplaceWindow> window_;
  TaxLayers* form_ = nullptr;
  Ref<TProjectSectionItem> face_;
};

// A login the database does not count as its administrator: every page of the editor is
// read-only, no row may be added, changed or deleted, and an edit of a field is refused before
// anything is pending, so his save writes nothing.
TEST_F(LayersServerTest, AUserSeesEveryPageReadOnlyAndHisSaveIsRefused) {
  for (int page = 0; page <= form_->Details(); ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    ASSERT_TRUE(form_->GetCoolGrid(page));
    EXPECT_TRUE(form_->GetCoolGrid(page)->ReadOnly());
    EXPECT_FALSE(form_->CanInsertRow(page));
    EXPECT_FALSE(form_->CanDeleteRow(page));
    EXPECT_FALSE(form_->CanModifyColumn(page, "DBNAME"));
  }
  const std::string before = StoredColumn();
  ASSERT_FALSE(before.empty());
  TStaticSet& fields = *form_->ssDetail(1);
  ASSERT_TRUE(fields.Locate("FIELDNAME", Variant("Сумма")));
  try {
    fields.Edit();
    ADD_FAILURE() << "the user's edit of a field was not refused";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find("Изменение данных запрещено"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(fields.State(), dsBrowse);
  EXPECT_TRUE(form_->ApplyAll()) << "nothing to save";
  EXPECT_FALSE(fields.UpdatesPending());
  EXPECT_EQ(StoredColumn(), before);
}

// The administrator puts the guarded layer's field on another column: the layer has stored rows,
// so the editor asks first; the save stores the column and makes the row guards anew (the
// script around checks them with the user's own client).
TEST_F(LayersServerTest, AnAdministratorMovesAGuardedFieldAndTheGuardsAreMadeAnew) {
  EXPECT_TRUE(form_->CanModifyColumn(1, "DBNAME"));
  ASSERT_TRUE(Urowguardsservice::Registered()) << "the program registers the row guards";
  ASSERT_TRUE(Urowguardsservice::Registered()) << "the program registers the row guards";
  const std::string column = Env("QUILLON_LAYERS_COLUMN");
  ASSERT_FALSE(column.empty());
  MoveSum(column);
  auto modal = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  modal->ExpectMessageBox(TaxLayers::kStoredRowsQuestion, mrYes);
  TModalHostScope scope{Ref<IModalHost>(modal)};
  EXPECT_TRUE(form_->ApplyAll());
  EXPECT_TRUE(modal->VerifyAllShown());
  EXPECT_EQ(StoredColumn(), column);
  // The layer's guard judges the sum by its new column.
  Ref<TStaticSet> guard = host_.Database->OpenQuery(
      "select RDB$PROCEDURE_SOURCE from RDB$PROCEDURES where trim(RDB$PROCEDURE_NAME) = "
      "'QUILLON_GUARD_L" +
      std::to_string(form_->ssCaption()->FieldByName("ID")->AsInteger()) + "'");
  ASSERT_FALSE(guard->IsEmpty());
  EXPECT_NE(Text::UpperCase(guard->Fields(0)->AsString()).find(column), std::string::npos)
      << guard->Fields(0)->AsString();
}

// The administrator grants a group a right on the layer on the groups' page: the row is written,
// and the row guards are made anew once, after the commit, naming the layer.
std::vector<std::string>* guardNotes = nullptr;
void KeepNote(const std::string& line) {
  if (guardNotes && line.find("Охрана строк слоёв") != std::string::npos)
    guardNotes->push_back(line);
}

TEST_F(LayersServerTest, AnAdministratorGrantsAGroupARightAndTheGuardsAreMadeAnewOnce) {
  TStaticSet& groups = *form_->ssDetail(5);
  ASSERT_FALSE(groups.IsEmpty()) << "the demo's group";
  ASSERT_TRUE(groups.Locate("GroupName", Variant("Плановый отдел")));
  ASSERT_EQ(groups.FieldByName("CheckModifyData")->AsInteger(), 0);
  form_->SetGroupCheckState(false, 1);
  groups.Post();
  std::vector<std::string> notes;
  guardNotes = &notes;
  ObjectFactoryLog::SetSink(&KeepNote);
  const bool saved = form_->ApplyAll();
  ObjectFactoryLog::SetSink(nullptr);
  guardNotes = nullptr;
  EXPECT_TRUE(saved);
  TSqlParams params;
  params.SetParam("pID", form_->ssCaption()->FieldByName("ID")->Value());
  Ref<TStaticSet> rows = host_.Database->OpenQuery(
      "select count(*) from GroupsRights gr join DBGroups g on g.ID = gr.GroupRef join DBRights r "
      "on r.ID = gr.RightRef where g.Name = 'Плановый отдел' and r.RightKindRef = 7 and gr.ObjRef "
      "= @pID",
      params);
  EXPECT_EQ(rows->Fields(0)->AsInteger(), 1);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes.front().find(form_->ssCaption()->FieldByName("NAME")->AsString()),
            std::string::npos)
      << notes.front();
}

}  // namespace
