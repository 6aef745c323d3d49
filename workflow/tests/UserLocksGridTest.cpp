// The user-lock commands on a real grid over a layer of the test database: the pop-up items, the
// Ctrl+B / Ctrl+N keys over the chosen rows, the refusal shown in the error box, and the lock
// pictures appended to the grid's record images.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <memory>

#include "controllers/ObjectCache.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/Menus.h"
#include "workflow/UserAndGroupsManager.h"
#include "workflow/UserLocks.h"

namespace {

using namespace Uuserlocks;

//! The current user as the user-lock commands ask for it.
class TFixedUser : public TBaseObject, public virtual IUserAndGroupsManager {
 public:
  explicit TFixedUser(std::string login) : login_(std::move(login)) {}
  void GetCurrentUserLogin(std::string& login) override { login = login_; }
  bool HasCurrentUser() override { return true; }
  bool UserExists(const std::string&) override { return true; }
  bool GroupExists(const std::string&) override { return false; }
  Ref<IList> GetUsers() override { return nullptr; }
  Ref<IList> GetGroups() override { return nullptr; }
  Ref<IList> GetGroupUsers(const std::string&) override { return nullptr; }
  Ref<IList> GetUserGroups(const std::string&) override { return nullptr; }
  void GetUserLoginById(int, std::string&) override {}
  void GetGroupNameById(int, std::string&) override {}
  // Public so that a test can switch the user between two commands: GetCurrentUserLogin reads it
  // at each call, so the registered object need not be replaced.
  std::string login_;
};

//! Two pictures as PNG bytes.
class TTwoPictures : public TBaseObject, public virtual IPictureCollection {
 public:
  int PictureCount() override { return 2; }
  std::string PictureName(int index) override { return "p" + std::to_string(index); }
  std::string PictureData(int) override {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
  }
};

// Member order matters: initializers use only members above them (grid needs form, host needs
// failures, scope needs host), and destruction runs the other way, so the form goes before the
// dataset and the layer.
struct UserLocksGrid : ::testing::Test {
  Ref<TLayer> layer;
  Ref<TStaticSet> data;
  std::unique_ptr<QWidget> form{Ucontrolclasses::CreateControl("TForm", nullptr, nullptr)};
  TCoolGrid* grid =
      static_cast<TCoolGrid*>(Ucontrolclasses::CreateControl("TCoolGrid", nullptr, form.get()));
  std::vector<std::string> failures;
  Ref<TScriptedModalHost> host =
      MakeRef<TScriptedModalHost>([this](const std::string& m) { failures.push_back(m); });
  TModalHostScope scope{host};
  Ref<TFixedUser> user = MakeRef<TFixedUser>("иванов");

  void SetUp() override {
    std::vector<TTestField> fields;
    // Standard fields of type 15 are left out, then the two lock columns are added: LockStatus is
    // read back as an integer and LockInfo as a string.
    for (const TTestField& f : StandardTestFields())
      if (f.Type != 15) fields.push_back(f);
    fields.push_back({"LockStatus", 1, 1, "", ""});
    fields.push_back({"LockInfo", 3, 1, "", ""});
    layer = TLayer::Create(MakeTestDescription("Тест.БлокировкиВГриде", fields), 0, 1);
    data = layer->GetData();
    if (data->Active()) data->Close();
    layer->Customizer()->SetEditable(true);
    layer->OpenEmpty();
    // No field values are written here, so the tests start with three unlocked records; First then
    // puts the cursor on record 1 before the grid is attached.
    for (int i = 0; i < 3; ++i) data->AppendRecordRaw();
    data->EndAppendRaw();
    data->First();
    grid->SetDataSet(data);
    // Registered in each SetUp because each test has its own user object; the commands started
    // from the grid take the login from this service.
    Uglobalvars::ObjectFactory()->RegisterSingleton(Uusers::kUserAndGroupsManagerName,
                                                    Ref<IInterface>(Ref<IObject>(user)), false);
  }
  // Whatever the scripted host reported during the test fails it here, even when the test's own
  // checks passed.
  void TearDown() override {
    EXPECT_TRUE(failures.empty()) << (failures.empty() ? "" : failures.front());
  }

  // Tests that press keys or open the menu call this first. The controller gets the grid and the
  // layer by parameter name, so the names must stay as the controller reads them.
  void SetUpGrid() {
    Ref<TParamValues> params = TParamValues::Create();
    params->Set_Value("Грид", Variant(Ref<IInterface>(grid->Face())));
    params->Set_Value("Слой", Variant(Ref<IInterface>(Ref<ILayer>(layer.get()))));
    MakeRef<TAddPopupMenuElementController>()->Perform(Ref<IParamValues>(params));
  }
  //! Makes a row current the way a click does.
  void GoTo(int recNo) { grid->setCurrentIndex(grid->model()->index(recNo - 1, 0)); }
  // Moves the dataset cursor to recNo and leaves it there, so a FieldByName right after it reads
  // the same record. A null status counts as 0, unlocked.
  int StatusAt(int recNo) {
    data->SetRecNo(recNo);
    TField* f = data->FieldByName("LockStatus");
    return f->IsNull() ? 0 : f->AsInteger();
  }
};

TEST_F(UserLocksGrid, ASecondSetUpAddsNoSecondItemAndALayerWithoutDetailsGetsOne) {
  SetUpGrid();
  SetUpGrid();
  ASSERT_NE(grid->PopupMenu(), nullptr);
  ASSERT_EQ(grid->PopupMenu()->Items()->Count(), 1);
  EXPECT_EQ(Ucontrolclasses::ToUtf8(grid->PopupMenu()->Items()->Items(0)->Caption()), kLockCommand);
}

TEST_F(UserLocksGrid, CtrlBTwiceLocksAndUnlocksTheCurrentRecord) {
  SetUpGrid();
  GoTo(2);
  QTest::keyClick(grid, Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(StatusAt(2), 1);
  EXPECT_EQ(data->FieldByName("LockInfo")->AsString(), "иванов");
  EXPECT_EQ(StatusAt(1), 0);
  // StatusAt(1) above left the cursor on record 1, so row 2 is chosen again before the second key.
  GoTo(2);
  QTest::keyClick(grid, Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(StatusAt(2), 0);
}

TEST_F(UserLocksGrid, AnotherUsersLockIsRefusedInTheErrorBox) {
  SetUpGrid();
  GoTo(1);
  QTest::keyClick(grid, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(StatusAt(1), 2);
  user->login_ = "петров";
  // The box opens inside keyClick, so the expected text and the answer to it must be given before
  // the key is pressed.
  host->ExpectMessageBox("Вы не можете снять блокировку, т.к. не вы заблокировали", mrOK);
  GoTo(1);
  QTest::keyClick(grid, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(StatusAt(1), 2);
  EXPECT_EQ(data->FieldByName("LockInfo")->AsString(), "иванов");
}

TEST_F(UserLocksGrid, ThePopupItemLocksTheRecord) {
  SetUpGrid();
  GoTo(3);
  // Scripts the menu in advance: it must show this caption, and item 0 is chosen. The item then
  // sets status 1, as Ctrl+B does.
  host->ExpectPopupMenu({kLockCommand}, 0);
  grid->PopupMenu()->Popup(0, 0);
  EXPECT_EQ(StatusAt(3), 1);
}

TEST_F(UserLocksGrid, LockPicturesAreAppendedOncePerCache) {
  // One cache for both calls of ask: it is what keeps the second call from appending the pictures
  // again, so the count stays 2.
  Ref<TObjectCache> cache = MakeRef<TObjectCache>();
  auto registrator = Uglobalvars::ObjectFactory()->Registrator();
  registrator->RegisterInstance(kLockPicturesPath,
                                Ref<IInterface>(Ref<IObject>(MakeRef<TTwoPictures>())));
  auto ask = [&] {
    Ref<TParamValues> params = TParamValues::Create();
    params->Set_Value("Грид", Variant(Ref<IInterface>(grid->Face())));
    params->Set_Value("Кэш", Variant(Ref<IInterface>(Ref<IObjectCache>(cache))));
    params->Set_Value("Слой", Variant(Ref<IInterface>(Ref<ILayer>(layer.get()))));
    MakeRef<TGetLockImageIndex>()->Perform(Ref<IParamValues>(params));
    return std::make_pair(params->Get_AsInteger("Индекс"), params->Get_AsString("Хинт"));
  };
  data->SetRecNo(1);
  // An unlocked record has no picture, index -1, yet this first call already appends both pictures
  // to the grid.
  EXPECT_EQ(ask(), std::make_pair(-1, std::string()));
  ASSERT_NE(grid->RecordImages(), nullptr);
  EXPECT_EQ(grid->RecordImages()->Count(), 2);
  ApplyUserLockStatusAs(Ref<ILayer>(layer.get()), nullptr, 1, "иванов");
  // Status 1 maps to the first appended picture; the grid had none before, so its index is 0.
  EXPECT_EQ(ask(), std::make_pair(0, std::string("Заблокирована пользователем иванов")));
  EXPECT_EQ(grid->RecordImages()->Count(), 2);
  // The factory is global, so the collection must not stay registered for later tests.
  registrator->UnregisterClass(kLockPicturesPath);
}

}  // namespace
