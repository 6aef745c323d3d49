/*
 * Fills the workflow layers of a test database with rows and reads them back through the workflow
 * code. SetUp writes the demo, then signs the process in once as the demo's user. The Add and Bind
 * methods insert one layer's row and answer its ID, which later calls take as a reference: a
 * scheme first, then its states, the jumps between them and the actions over those jumps. After
 * adding rows a case calls Reload, then Workflow. The free functions at the end build documents
 * and look up jumps and actions by name, reporting a missing one as a test failure.
 */
#include "workflow/tests/WorkflowFixture.h"

#include "layer-model/LayerRegisterDef.h"
#include "platform/host/HostServices.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/Database.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/TestDatabase.h"
#include "workflow/LockMetaRec.h"
#include "workflow/StatefulDocuments.h"
#include "workflow/WorkflowDefs.h"
#include "workflow/tests/DemoDatabase.h"

using namespace Uworkflowdefs;

void TWorkflowFixture::SetUp() {
  // The demo has to be in the database before the sign-in below, which looks up the user's ID
  // among the demo's rows.
  Uworkflowtests::WriteDemoOnce();
  TLayersManagerFixture::SetUp();
  // The process works as the demo's "SYSDBA", as `quillon demo` maps the account that runs it: the
  // demo's layers ask who reads them (facial-account rights).
  static const bool signedIn = [this] {
    // Runs in the first SetUp of the process; later tests reuse the stored answer, a false one
    // included. Had it thrown, the static would stay uninitialised and the next SetUp would try
    // again.
    Ref<TStaticSet> user = Database->OpenQuery(
        "select d.ID from LayerData d join Layers l on l.ID = d.LayerRef where l.Alias = "
        "'Платформа.Права.Пользователи' and d.STRFIELD00 = 'SYSDBA'");
    auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "SYSDBA");
    rights->AddUser("SYSDBA", user->Fields(0)->AsInteger(), "SYSDBA", {});
    // Offer is called on the test project class, so another kind of project ends the sign-in with
    // false.
    auto* project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
    if (!project) return false;
    project->Offer(IRightInfo::IID, Ref<IInterface>(Ref<IRightInfo>(rights)));
    return true;
  }();
  // Asserted here and not inside the lambda, because ASSERT_ macros return without a value and the
  // lambda answers a bool.
  ASSERT_TRUE(signedIn);
}

// Queried anew at each call. The alias travels as a parameter, so quotes in it need no escaping.
int TWorkflowFixture::LayerOf(const std::string& alias) {
  TSqlParams params;
  params.SetParam("A", Variant(alias));
  return Database->OpenQuery("select ID from Layers where Alias = @A", params)
      ->FieldByName("ID")
      ->AsInteger();
}

int TWorkflowFixture::AddScheme(const std::string& name) {
  return Builder->AddRow(LayerOf(kWorkflowsAlias), {{"STRFIELD00", Variant(name)}});
}

// The state points to its scheme through INTFIELD00. AddState(5, "Draft") also stores "Draft.png"
// in STRFIELD01.
int TWorkflowFixture::AddState(int scheme, const std::string& name) {
  return Builder->AddRow(LayerOf(kStatesAlias), {{"STRFIELD00", Variant(name)},
                                                 {"INTFIELD00", Variant(scheme)},
                                                 {"STRFIELD01", Variant(name + ".png")}});
}

// Field numbers differ from those of a state: AddJump(3, "Approve", 10, 11) puts the state IDs 10
// and 11 into INTFIELD00 and INTFIELD01, and the scheme 3 into INTFIELD02.
int TWorkflowFixture::AddJump(int scheme, const std::string& name, int from, int to) {
  return Builder->AddRow(LayerOf(kJumpsAlias), {{"STRFIELD00", Variant(name)},
                                                {"INTFIELD00", Variant(from)},
                                                {"INTFIELD01", Variant(to)},
                                                {"INTFIELD02", Variant(scheme)}});
}

// AddAction(3, "Send", 1, {7, 8}) writes three rows: the action, with "Send!" in STRFIELD01, and
// one link row for each of the jumps 7 and 8. An empty list leaves the action without jumps.
int TWorkflowFixture::AddAction(int scheme, const std::string& name, int position,
                                const std::vector<int>& jumps) {
  const int id = Builder->AddRow(LayerOf(kActionsAlias), {{"STRFIELD00", Variant(name)},
                                                          {"INTFIELD00", Variant(0)},
                                                          {"STRFIELD01", Variant(name + "!")},
                                                          {"STRFIELD02", Variant(name)},
                                                          {"INTFIELD03", Variant(position)},
                                                          {"INTFIELD04", Variant(scheme)}});
  // The link rows carry the action's ID, so the action has to be inserted first.
  for (int jump : jumps)
    Builder->AddRow(LayerOf(kActionsOfJumpAlias),
                    {{"INTFIELD00", Variant(id)}, {"INTFIELD01", Variant(jump)}});
  return id;
}

// The answer is the ID of the binding row, not of the layer; AddLayerJump expects this one.
int TWorkflowFixture::BindLayer(int scheme, const std::string& alias) {
  return Builder->AddRow(LayerOf(kWorkflowsInDocClassAlias),
                         {{"INTFIELD00", Variant(scheme)},
                          {"STRFIELD00", Variant(alias)},
                          {"STRFIELD01", Variant("DocStateRef")}});
}

int TWorkflowFixture::AddLayerJump(int binding, int jump) {
  return Builder->AddRow(LayerOf(kJumpsInDocClassAlias),
                         {{"INTFIELD00", Variant(binding)}, {"INTFIELD01", Variant(jump)}});
}

void TWorkflowFixture::Reload() {
  // Covers the layers written by the Add and Bind methods, plus the locks and handler connections.
  // A new method that writes another layer needs its alias added here.
  Uentitymanager::ReloadSystemLayers({kJumpsAlias, kStatesAlias, kWorkflowsAlias,
                                      kWorkflowsInDocClassAlias, kActionsAlias, kActionsOfJumpAlias,
                                      kJumpsInDocClassAlias, kLocksForJumpAlias,
                                      Ulocks::kLocksAlias, Ulayerdefs::kHandlerConnectionsAlias});
}

Ref<IStateWorkflow> TWorkflowFixture::Workflow(const std::string& name) {
  return Ustatefuldocuments::GetWorkflow(name);
}

std::string TWorkflowFixture::Unique(const std::string& name) {
  // One counter serves all names in the process: Unique("A") gives "A.1", and a following
  // Unique("B") gives "B.2".
  static int counter = 0;
  return name + "." + std::to_string(++counter);
}

void TWorkflowFixture::ExpectError(const std::function<void()>& call, const std::string& message,
                                   const std::string& method) {
  // A call that does not throw is a non-fatal failure, so the test goes on. Exceptions other than
  // EBaseException pass through to the caller.
  try {
    call();
    ADD_FAILURE() << "no error: " << message;
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.what(), message);
    EXPECT_EQ(e.Method(), method);
  }
}

Ref<IStatefulDocument> MemoryDocument(const std::string& docClass, int code) {
  return MakeRef<TMemoryLayerStatefulDocument>(docClass, code);
}

Ref<IList> ListOf(const std::vector<Ref<IStatefulDocument>>& documents) {
  Ref<TArrayList> list = MakeRef<TArrayList>();
  for (const Ref<IStatefulDocument>& document : documents) list->Add(Ref<IInterface>(document));
  return list;
}

// Scans in list order and answers the first match. Without one the failure is non-fatal and the
// result null, so a caller that dereferences it should check first.
Ref<TJump> JumpNamed(const Ref<IStateWorkflow>& workflow, const std::string& name) {
  Ref<IList> jumps = workflow->GetJumps();
  for (int i = 0; i < jumps->Size(); ++i) {
    Ref<IJump> jump = Supports<IJump>(jumps->Get(i));
    if (jump->GetName() == name) return Ref<TJump>(dynamic_cast<TJump*>(jump.get()));
  }
  ADD_FAILURE() << "no jump " << name;
  return nullptr;
}

Ref<TAction> ActionNamed(const Ref<IStateWorkflow>& workflow, const std::string& name) {
  Ref<IAction> action = workflow->GetActionByName(name);
  // EXPECT does not stop the function: a missing action goes on through the cast as null and comes
  // back as null.
  EXPECT_TRUE(action) << "no action " << name;
  return Ref<TAction>(dynamic_cast<TAction*>(action.get()));
}
