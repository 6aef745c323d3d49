// The project link of automation objects: which actions are allowed and what each code does,
// before and after the project and the initialisation.
#include "com-face/ProjectAutoObject.h"

#include <gtest/gtest.h>

namespace {

const TGUID kItemIID = TGUID::Parse("{2B6E0C51-7A3D-4F19-9C8E-5D1A4B7F0E62}");

//! An automation object that counts its hooks and answers `Answer` from them.
class TCountingItem : public TProjectAutoObject {
 public:
  // The member list is empty because the tests call the object's C++ methods directly and look
  // nothing up by member name.
  TCountingItem()
      : TProjectAutoObject(std::make_shared<const TDispatchTable>("IItem", kItemIID,
                                                                  std::vector<TDispMember>{})) {}
  std::string ClassName() const override { return "TCountingItem"; }
  // Nothing clears this text, so the expected value of a later step repeats the hooks of the steps
  // before it.
  std::string Calls;
  // Read each time a hook runs, so a test can change the answer between two actions on the same
  // object.
  bool Answer = true;

 protected:
  bool DoInit(int p) override { return Note("i", p); }
  bool DoDone(int p) override { return Note("d", p); }
  bool DoActivate(int p) override { return Note("a", p); }
  bool DoDeactivate(int p) override { return Note("x", p); }
  bool DoPrimary(int p) override { return Note("p", p); }

 private:
  // Joins the hook's letter and its parameter without a separator: DoInit with 20 and then DoDone
  // with 30 give "i20d30", which fixes the hooks, their order and their arguments in one
  // comparison.
  bool Note(const char* hook, int p) {
    Calls += std::string(hook) + std::to_string(p);
    return Answer;
  }
};

struct TStep {
  int code;
  HRESULT hr;         // the result code of ExecAction
  Variant result;     // its answer (Empty for none)
  std::string calls;  // the hooks run so far
  // When empty, the error description is not looked at; it does not claim that there is none.
  std::string message = {};
};

// All steps run on one new object, so each starts from the state the earlier ones left.
void RunSteps(const char* name, bool project, const std::vector<TStep>& steps) {
  SCOPED_TRACE(name);
  auto item = MakeRef<TCountingItem>();
  if (project) {
    // A failed ASSERT leaves only this function; the calling test goes on with its next sequence.
    ASSERT_EQ(item->Set_Project(Ref<IInterface>(MakeRef<TInterfacedObject>())), 0);
  }
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.code);
    Variant result;
    // Drops what an earlier step may have left, so a description found below belongs to this step.
    Ucomerr::ClearErrorInfo();
    // The parameter is ten times the code, so a hook that got the wrong value shows up: code 4
    // must give "a40".
    EXPECT_EQ(item->ExecAction(step.code, Variant(step.code * 10), result), step.hr);
    EXPECT_EQ(result, step.result);
    EXPECT_EQ(item->Calls, step.calls);
    if (!step.message.empty()) {
      auto info = Ucomerr::TakeErrorInfo();
      ASSERT_TRUE(info);
      EXPECT_EQ(info->Description, step.message);
    }
  }
}

TEST(ProjectAutoObjectTest, ActionCodes) {
  const HRESULT ok = Ucomerr::S_OK, fail = Ucomerr::E_FAIL;
  const std::string noProject = "Не установлена ссылка на project";
  const std::string notInit = "Объект не был инициализирован [TCountingItem]";
  // Without a project even codes 2 and 3 fail, and no hook runs.
  RunSteps(
      "no project", false,
      {{2, fail, {}, "", noProject}, {3, fail, {}, "", noProject}, {1, fail, {}, "", noProject}});
  // Code 7 has no hook, yet before initialisation it gets the same refusal as the known codes.
  RunSteps("not initialised", true,
           {{1, fail, {}, "", notInit},
            {4, fail, {}, "", notInit},
            {5, fail, {}, "", notInit},
            {7, fail, {}, "", notInit}});
  // The repeated code 2 answers true without running DoInit again, so the text stays "i20".
  RunSteps("a second code 2", true, {{2, ok, Variant(true), "i20"}, {2, ok, Variant(true), "i20"}});
  // Code 3 ends the initialisation: the next code 2 runs DoInit a second time, and code 1 works
  // after it.
  RunSteps("3 then 2", true,
           {{2, ok, Variant(true), "i20"},
            {3, ok, Variant(true), "i20d30"},
            {2, ok, Variant(true), "i20d30i20"},
            {1, ok, Variant(true), "i20d30i20p10"}});
  // Code 3 before initialisation is allowed by CanAction and answers true.
  RunSteps("3 before 2", true, {{3, ok, Variant(true), "d30"}, {1, fail, {}, "d30", notInit}});
  // Once initialised, an unknown code succeeds with an empty answer and no hook.
  RunSteps("an unknown code", true, {{2, ok, Variant(true), "i20"}, {99, ok, Variant(), "i20"}});
  RunSteps("activate and deactivate", true,
           {{2, ok, Variant(true), "i20"},
            {4, ok, Variant(true), "i20a40"},
            {5, ok, Variant(true), "i20a40x50"}});
}

TEST(ProjectAutoObjectTest, ActiveFollowsTheHooksAnswers) {
  auto item = MakeRef<TCountingItem>();
  item->Set_Project(Ref<IInterface>(MakeRef<TInterfacedObject>()));
  Variant result;
  item->ExecAction(paInit, Variant(), result);
  item->ExecAction(paActivate, Variant(), result);
  EXPECT_TRUE(item->Active());
  item->Answer = false;
  item->ExecAction(paDeactivate, Variant(), result);
  EXPECT_EQ(result, Variant(false));
  EXPECT_TRUE(item->Active()) << "a refused deactivation keeps the object active";
  // The object is active before this call, yet the hook's false makes it inactive: activation
  // stores the hook's answer rather than keeping the earlier state.
  item->ExecAction(paActivate, Variant(), result);
  EXPECT_FALSE(item->Active());
  // An initialisation the hook refuses still initialises; its answer is the result.
  auto refusing = MakeRef<TCountingItem>();
  refusing->Answer = false;
  refusing->Set_Project(Ref<IInterface>(MakeRef<TInterfacedObject>()));
  refusing->ExecAction(paInit, Variant(), result);
  EXPECT_EQ(result, Variant(false));
  EXPECT_TRUE(refusing->Initialized());
}

TEST(ProjectAutoObjectTest, CanAction) {
  auto item = MakeRef<TCountingItem>();
  // Starts as true, so the first check fails if CanAction leaves the variable untouched.
  bool allowed = true;
  for (int code : {1, 2, 3, 4, 99}) {
    item->CanAction(code, Variant(), allowed);
    EXPECT_FALSE(allowed) << code;
  }
  item->Set_Project(Ref<IInterface>(MakeRef<TInterfacedObject>()));
  for (int code : {1, 2, 3, 4, 5, 99}) {
    item->CanAction(code, Variant(), allowed);
    EXPECT_EQ(allowed, code == 2 || code == 3) << code;
  }
  Variant result;
  item->ExecAction(paInit, Variant(), result);
  // Initialisation lifts the limit for the unknown code 99 too, in line with ExecAction accepting
  // it.
  for (int code : {1, 2, 3, 4, 5, 99}) {
    item->CanAction(code, Variant(), allowed);
    EXPECT_TRUE(allowed) << code;
  }
  // The project and the parent come back as handed in; a nil project lets it go.
  Ref<IInterface> project;
  item->Get_Project(project);
  EXPECT_TRUE(project);
  item->Set_Project(nullptr);
  // The variable still holds the old project here, so a null afterwards shows that Get_Project
  // overwrites it.
  item->Get_Project(project);
  EXPECT_FALSE(project);
  // The object was initialised earlier, but that is not enough once the project is gone.
  item->CanAction(1, Variant(), allowed);
  EXPECT_FALSE(allowed);
}

}  // namespace
