/*
 * Turns a stored scheme definition into live states, jumps and actions, and runs actions on
 * documents by changing their state codes. TStateWorkflow::Create builds the parts in dependency
 * order: jumps look up states by code, and actions look up jumps by their pair of codes. An action
 * picks one jump per document, lets the check handlers mark the document contexts, then moves the
 * documents whose contexts may continue. Handlers answer through the parameters of the event,
 * which the code reads back after firing it. Finalizing the workflow finalizes its actions and
 * jumps, so neither is meant to outlive it.
 */
#include "workflow/StateWorkflow.h"

#include <map>

#include "controllers/ControllerConnections.h"
#include "platform/core/Text.h"
#include "platform/host/KeyState.h"
#include "platform/host/ModalHost.h"
#include "workflow/StdDocContext.h"

using namespace Ustateworkflow;

namespace {

// The parameter in which handlers leave their answer. Code that fires a question reads it back
// from the same parameter set, and its absence means that no handler answered.
constexpr const char* kResult = "Результат";

// Lists and parameters hold plain IInterface references. These overloads keep the conversion in
// one place for each type, so that the call sites need no casts.
Ref<IInterface> AsItem(IJump* jump) {
  return Ref<IInterface>(jump);
}

Ref<IInterface> AsItem(IState* state) {
  return Ref<IInterface>(state);
}

Ref<IInterface> AsItem(IAction* action) {
  return Ref<IInterface>(action);
}

Ref<IInterface> AsItem(const Ref<IStateDocContext>& context) {
  return Ref<IInterface>(context);
}

// An item that is not a stateful document raises EInvalidCast here, so callers can use the result
// without a null test.
Ref<IStatefulDocument> DocumentAt(const TItemsAs<IStatefulDocument>& documents, int index) {
  Ref<IStatefulDocument> document = documents.At(index);
  if (!document) throw EInvalidCast();
  return document;
}

// The same rule as DocumentAt, for the contexts handed to the check events.
Ref<IStateDocContext> ContextAt(const TItemsAs<IStateDocContext>& contexts, int index) {
  Ref<IStateDocContext> context = contexts.At(index);
  if (!context) throw EInvalidCast();
  return context;
}

// Makes a new set on each call, so an answer left by one event can't be taken for the answer to
// the next.
Ref<TParamValues> Params(std::initializer_list<std::pair<const char*, Variant>> values) {
  Ref<TParamValues> params = TParamValues::Create();
  for (const auto& [name, value] : values) params->Set_Value(name, value);
  return params;
}

// The handler connections of `defs` connected to `source` (the events of the source itself).
Ref<IList> Connect(const Ref<IInterface>& source, const Ref<IList>& defs) {
  Ref<IList> made;
  if (defs && defs->Size() > 0)
    Ucontrollerconnections::ConnectControllers(source, nullptr, defs, false, "", made);
  return made;
}

// A list of the events' records of `names`, after the base's.
Ref<IList> WithEvents(Ref<IList> base, std::initializer_list<const char*> names,
                      Ref<IInterface> (*record)(const std::string&)) {
  for (const char* name : names) base->Add(record(name));
  return base;
}

// The answer of an availability check: "Результат" when the handlers gave one, else true.
bool Answer(const Ref<IParamValues>& params) {
  return params->Exists(kResult) ? params->Get_AsBoolean(kResult) : true;
}

}  // namespace

// ---- TState ------------------------------------------------------------------------------------

std::string TState::MapPropName(const std::string& name) {
  if (Text::SameText(name, "Код")) return "Code";
  if (Text::SameText(name, "Имя")) return "Name";
  if (Text::SameText(name, "ИмяКартинки")) return "PictureName";
  return name;
}

const TPropertyTable* TState::GetPropertyTable() const {
  // Built once, on the first call, and shared by all states. The getters therefore take the object
  // as an argument and must not capture this.
  static const TPropertyTable table(
      TBaseObject::StaticPropertyTable(),
      {PropOf<TState>("Code", ptInteger, [](TState& s) { return Variant(s.code_); }),
       PropOf<TState>("Name", ptString, [](TState& s) { return Variant(s.name_); }),
       PropOf<TState>("PictureName", ptString, [](TState& s) { return Variant(s.pictureName_); })});
  return &table;
}

// ---- TOptionalCachingOfBoolDelegate ------------------------------------------------------------

void TOptionalCachingOfBoolDelegate::DoPerform(const Ref<IParamValues>& params) {
  if (!caching_) {
    TBoolResultControllerDelegate::DoPerform(params);
    return;
  }
  // The presence of the parameter is enough, whatever its value. The reset comes before the cache
  // is read, so the same call already gets a fresh answer.
  if (params->Exists(kResetCache)) cached_ = false;
  if (cached_) {
    params->Set_Value(ResultName(), Variant(cachedValue_));
    return;
  }
  TBoolResultControllerDelegate::DoPerform(params);
  // A run without an answer is not remembered: the next call asks the handlers again.
  if (params->Exists(ResultName())) {
    cachedValue_ = params->Get_AsBoolean(ResultName());
    cached_ = true;
  }
}

// ---- TJumpAndDocType ---------------------------------------------------------------------------

Ref<IList> TJumpAndDocType::EnumConnectionPoints() {
  return WithEvents(TEventedObject::EnumConnectionPoints(),
                    {kBeforeJump, kAfterJump, kCheckJumpCommand, kContinueAfterJumpError},
                    &ConnectionPointRecord);
}

// Empties the slots that TJump::MoveDocuments passes to HasHandlers and FireEvent, before the base
// finalizes the events themselves.
void TJumpAndDocType::DoFinalize() {
  BeforeJumpSlot = {};
  AfterJumpSlot = {};
  TEventedObject::DoFinalize();
}

// The kind of delegate follows the use of the event: plain for before and after a jump, direct for
// the check that works on a list of contexts, and boolean for the question whether to go on after
// an error.
Ref<IControllerDelegate> TJumpAndDocType::CreateDelegateForEvent(const std::string& eventName) {
  if (Text::SameText(eventName, kBeforeJump) || Text::SameText(eventName, kAfterJump))
    return MakeRef<TControllerDelegate>(eventName, 1);
  if (Text::SameText(eventName, kCheckJumpCommand))
    return MakeRef<TDirectControllerDelegate>(eventName, 1);
  if (Text::SameText(eventName, kContinueAfterJumpError))
    return MakeRef<TBoolResultControllerDelegate>(eventName, 1, kResult);
  return TEventedObject::CreateDelegateForEvent(eventName);
}

// ---- TJump -------------------------------------------------------------------------------------

TJump::TJump(TStateWorkflow& workflow, const Ref<IJumpDef>& def)
    : name_(def->GetName()),
      start_(workflow.StateByCode(def->GetFirstState()->GetCode())),
      final_(workflow.StateByCode(def->GetSecondState()->GetCode())),
      handlers_(MakeRef<TInterfaceMap>()) {}

Ref<IState> TJump::GetStartState() {
  return Ref<IState>(start_);
}

Ref<IState> TJump::GetFinalState() {
  return Ref<IState>(final_);
}

int TJump::StartCode() const {
  return start_ ? start_->GetCode() : -1;
}

// Finds the handler for documents of one layer. The key is the layer alias under which
// TStateWorkflow::Create stored it, compared with the document's class name. Null means that the
// layer has no handler of its own for this jump.
Ref<TJumpAndDocType> TJump::DocClassHandler(const std::string& docClass) {
  if (!handlers_ || handlers_->Count() == 0) return nullptr;  // no look-up by name per document
  Ref<IInterface> handler = handlers_->Get(docClass);
  return Ref<TJumpAndDocType>(dynamic_cast<TJumpAndDocType*>(handler.get()));
}

bool TJump::IsAvailable() {
  // Asked per document by an action: without handlers the jump is available, no parameters made.
  if (!HasHandlers(kJumpAvailable, availableSlot_)) return true;
  Ref<TParamValues> params = Params({{"Переход", Variant(AsItem(this))}});
  FireEvent(kJumpAvailable, params);
  return Answer(params);
}

// The guarded entry: it asks for availability first and raises when the jump is closed.
// TAction::MakeMultiple calls MoveDocuments directly instead, because ChooseJumps has already
// asked.
void TJump::Jump(const Ref<IList>& documents) {
  if (!IsAvailable()) throw EBaseException(ClassName(), "Переход не доступен", "Jump");
  DoJump(documents);
}

// A null list does nothing. The whole list is converted before the first move, so an item of the
// wrong type raises while all documents still have their old state.
void TJump::DoJump(const Ref<IList>& documents) {
  if (!documents) return;
  const TItemsAs<IStatefulDocument> items(documents);
  std::vector<Ref<IStatefulDocument>> list;
  list.reserve(items.Size());
  for (int i = 0; i < items.Size(); ++i) list.push_back(DocumentAt(items, i));
  MoveDocuments(list);
}

// Moves the documents one by one, each through its full run of events before the next begins.
// Availability is not checked here; that is up to the caller. An exception from a handler ends the
// loop, and the documents before it keep their new state.
void TJump::MoveDocuments(const std::vector<Ref<IStatefulDocument>>& documents) {
  const Variant self(AsItem(this));
  for (const Ref<IStatefulDocument>& document : documents) {
    // Each document runs the handler of its own class: one call may move documents of several
    // layers.
    if (!document) throw EInvalidCast();
    Ref<TJumpAndDocType> handler = handlers_ && handlers_->Count() > 0
                                       ? DocClassHandler(document->GetDocClassName())
                                       : nullptr;
    // The parameters are made only for an event someone listens to: most jumps have no
    // handlers, and an action moves thousands of documents.
    auto fire = [&](TEventedObject& source, const char* event, TDelegateSlot& slot) {
      if (source.HasHandlers(event, slot))
        source.FireEvent(
            event, Params({{"Документ", Variant(Ref<IInterface>(document))}, {"Переход", self}}),
            slot);
    };
    // In both phases the jump's own handlers run before those of the document's layer. The state
    // code is written between the phases, so the first pair runs ahead of the change and the
    // second after it.
    fire(*this, kBeforeJump, beforeJumpSlot_);
    if (handler) fire(*handler, kBeforeJump, handler->BeforeJumpSlot);
    // A jump without a final state writes -1, which MakeMultiple counts as no state (its test is a
    // code of 0 or less).
    document->SetStateCode(final_ ? final_->GetCode() : -1);
    fire(*this, kAfterJump, afterJumpSlot_);
    if (handler) fire(*handler, kAfterJump, handler->AfterJumpSlot);
  }
}

// Runs the checks for the documents that are to take this jump. The jump's own handlers get all
// contexts at once, then each layer handler gets those of its layer. The method returns nothing:
// what the checks find has to be recorded in the contexts, which MakeMultiple asks afterwards with
// CanContinue.
void TJump::CheckCommand(const Ref<IList>& contexts) {
  const Variant self(AsItem(this));
  FireEvent(kCheckJumpCommand,
            Params({{"Документы", Variant(Ref<IInterface>(contexts))}, {"Переход", self}}));
  // The contexts grouped by the handler of their document's class, in the order the handlers
  // are first met. Most jumps have no such handlers: then no document is asked for its class.
  if (!handlers_ || handlers_->Count() == 0) return;
  // A vector and not a map, to keep the order of first meeting. Contexts of layers A, B, A give
  // two groups: A with the first and third context, B with the second. Two contexts share a group
  // when they lead to the same handler object.
  std::vector<std::pair<Ref<TJumpAndDocType>, Ref<TArrayList>>> groups;
  const TItemsAs<IStateDocContext> items(contexts);
  for (int i = 0; i < items.Size(); ++i) {
    Ref<IStateDocContext> context = ContextAt(items, i);
    Ref<IStatefulDocument> document = context->GetDocument();
    Ref<TJumpAndDocType> handler =
        document ? DocClassHandler(document->GetDocClassName()) : nullptr;
    // A context without a document, or one whose layer has no handler, takes no part in the layer
    // checks. It has still been seen by the jump's own handlers above.
    if (!handler) continue;
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first.get() == handler.get(); });
    if (group == groups.end()) {
      groups.emplace_back(handler, MakeRef<TArrayList>());
      group = groups.end() - 1;
    }
    // The context itself is added, not a new one, so an error recorded by a layer handler is
    // visible to the action that owns the list.
    group->second->Add(AsItem(context));
  }
  for (const auto& [handler, group] : groups)
    handler->FireEvent(
        kCheckJumpCommand,
        Params({{"Документы", Variant(Ref<IInterface>(static_cast<IList*>(group.get())))},
                {"Переход", self}}));
}

Ref<IList> TJump::EnumConnectionPoints() {
  return WithEvents(TEventedObject::EnumConnectionPoints(),
                    {kBeforeJump, kAfterJump, kJumpAvailable, kCheckJumpCommand, kSetUpLocks},
                    &ConnectionPointRecord);
}

// Availability is asked through the caching delegate and answers in kResult. The lock event has
// its own delegate, which merges lists under the parameter named here.
Ref<IControllerDelegate> TJump::CreateDelegateForEvent(const std::string& eventName) {
  if (Text::SameText(eventName, kBeforeJump) || Text::SameText(eventName, kAfterJump))
    return MakeRef<TControllerDelegate>(eventName, 1);
  if (Text::SameText(eventName, kJumpAvailable))
    return MakeRef<TOptionalCachingOfBoolDelegate>(eventName, 1, true, kResult);
  if (Text::SameText(eventName, kCheckJumpCommand))
    return MakeRef<TDirectControllerDelegate>(eventName, 1);
  if (Text::SameText(eventName, kSetUpLocks))
    return MakeRef<TMergeListsControllerDelegate>(eventName, 1, "СписокБлокировок");
  return TEventedObject::CreateDelegateForEvent(eventName);
}

std::string TJump::MapPropName(const std::string& name) {
  if (Text::SameText(name, "Имя")) return "Name";
  if (Text::SameText(name, "НачальноеСостояние")) return "StartState";
  if (Text::SameText(name, "КонечноеСостояние")) return "FinalState";
  return name;
}

const TPropertyTable* TJump::GetPropertyTable() const {
  static const TPropertyTable table(
      TEventedObject::GetPropertyTable(),
      {PropOf<TJump>("Name", ptString, [](TJump& j) { return Variant(j.name_); }),
       PropOf<TJump>("StartState", ptString,
                     [](TJump& j) { return Variant(Ref<IInterface>(j.GetStartState())); }),
       PropOf<TJump>("FinalState", ptString,
                     [](TJump& j) { return Variant(Ref<IInterface>(j.GetFinalState())); })});
  return &table;
}

// Describes the properties with their current values. Unlike the property table, which returns the
// state objects, the values here are the names of the states, and an empty value where a state is
// missing.
Ref<IList> TJump::EnumProps() {
  auto record = [](const char* name, const Ref<TState>& state) {
    return TParamValues::Create(
        {{Ucorecollection::accPropParams[0], std::string(name)},
         {Ucorecollection::accPropParams[1], int(ptString)},
         {Ucorecollection::accPropParams[2], state ? Variant(state->GetName()) : Variant()}});
  };
  Ref<TArrayList> list = MakeRef<TArrayList>();
  list->Add(TParamValues::Create({{Ucorecollection::accPropParams[0], std::string("Name")},
                                  {Ucorecollection::accPropParams[1], int(ptString)},
                                  {Ucorecollection::accPropParams[2], Variant(name_)}}));
  list->Add(record("StartState", start_));
  list->Add(record("FinalState", final_));
  return list;
}

// Undoes what Create set up: the jump's connections first, then the layer handlers. These are
// finalized one by one before the map lets go of them, since the jump holds them and nothing else
// here finalizes them.
void TJump::DoFinalize() {
  if (connections_) Ucontrollerconnections::DisconnectControllers(connections_, false, "");
  connections_ = nullptr;
  if (handlers_) {
    for (int i = 0; i < handlers_->Count(); ++i)
      if (Ref<IObject> handler = Supports<IObject>(handlers_->Get_Value(i))) handler->Finalize();
    handlers_->Clear();
  }
  beforeJumpSlot_ = afterJumpSlot_ = availableSlot_ = {};
  TEventedObject::DoFinalize();
}

// ---- TAction -----------------------------------------------------------------------------------

TAction::TAction(TStateWorkflow& workflow, const Ref<IActionDef>& def)
    : name_(def->GetName()),
      pictureName_(def->GetPictureName()),
      description_(def->GetDescription()),
      workflow_(Ref<IStateWorkflow>(&workflow)) {
  // Needs the jumps of the workflow to be complete, as it looks for them there and makes none
  // itself. A pair of states without a jump in the scheme is left out silently. Where two jumps
  // join the same pair, JumpBetween gives the first of them.
  Ref<IList> jumps = def->GetJumps();
  for (int i = 0; i < jumps->Size(); ++i) {
    Ref<IJumpDef> jump = Supports<IJumpDef>(jumps->Get(i));
    if (!jump) throw EInvalidCast();
    // An action names its jumps by their pair of states.
    if (Ref<TJump> found = workflow.JumpBetween(jump->GetFirstState()->GetCode(),
                                                jump->GetSecondState()->GetCode()))
      jumps_.push_back(found);
  }
}

// Unlike TJump::IsAvailable, this fires without asking for handlers first: it is called once per
// action and not once per document.
bool TAction::IsAvailable() {
  Ref<TParamValues> params = Params({{"Действие", Variant(AsItem(this))}});
  FireEvent(kActionAvailable, params);
  return Answer(params);
}

// A new list on each call: callers may change it without touching the action.
Ref<IList> TAction::GetJumps() {
  Ref<TArrayList> list = MakeRef<TArrayList>();
  for (const Ref<TJump>& jump : jumps_) list->Add(AsItem(jump.get()));
  return list;
}

Ref<IList> TAction::GetAvailableJumps() {
  Ref<TArrayList> list = MakeRef<TArrayList>();
  for (const Ref<TJump>& jump : jumps_)
    if (jump->IsAvailable()) list->Add(AsItem(jump.get()));
  return list;
}

// Tells whether each document has exactly one available jump from its state. It is stricter than
// MakeMultiple, which asks the kChooseJump handlers when there are several: two candidates give
// false here. An empty list gives true when the action is available.
bool TAction::CanMakeMultiple(const Ref<IList>& documents) {
  if (!IsAvailable()) return false;
  const TItemsAs<IStatefulDocument> items(documents);
  for (int i = 0; i < items.Size(); ++i) {
    const int code = DocumentAt(items, i)->GetStateCode();
    int candidates = 0;
    for (const Ref<TJump>& jump : jumps_)
      if (jump->StartCode() == code && jump->IsAvailable()) ++candidates;
    if (candidates != 1) return false;
  }
  return true;
}

TAction::TChoice TAction::ChooseJumps(const Ref<IList>& documents) {
  const TItemsAs<IStatefulDocument> items(documents);
  std::vector<Ref<IStatefulDocument>> list;
  for (int i = 0; i < items.Size(); ++i) list.push_back(DocumentAt(items, i));
  return ChooseJumps(list);
}

// Sorts the documents into those with a jump and those with an error. Jumps and Groups run in
// parallel: Groups[i] holds the contexts of the documents that take Jumps[i]. Chosen holds the
// same contexts in the order of the documents.
TAction::TChoice TAction::ChooseJumps(const std::vector<Ref<IStatefulDocument>>& documents) {
  TChoice choice;
  choice.Errors = MakeRef<TContextList>();
  choice.Chosen = MakeRef<TContextList>();
  Ref<IStateWorkflow> workflow = Workflow();
  // One context goes into both Chosen and the group of its jump. An error that the action's check
  // records through Chosen is therefore seen when MakeMultiple goes through the groups.
  auto take = [&](const Ref<IStatefulDocument>& document, const Ref<TJump>& jump) {
    const Ref<IStateDocContext> context(MakeRef<TStdDocContext>(document));
    choice.Chosen->AddTyped(context);
    size_t at = 0;
    while (at < choice.Jumps.size() && choice.Jumps[at].get() != jump.get()) ++at;
    // First document for this jump. Both lists grow together, which keeps their indexes in step.
    if (at == choice.Jumps.size()) {
      choice.Jumps.push_back(jump);
      choice.Groups.push_back(MakeRef<TContextList>());
    }
    choice.Groups[at]->AddTyped(context);
  };
  auto fail = [&](const Ref<IStatefulDocument>& document, const char* text) {
    choice.Errors->AddTyped(
        Ref<IStateDocContext>(MakeRef<TStdDocContext>(document, text, false, 0)));
  };
  std::vector<Ref<TJump>> candidates;  // reused: an action chooses for thousands of documents
  for (const Ref<IStatefulDocument>& document : documents) {
    // For jumps 1→2, 1→3 and 2→3, all available, a document in state 2 has one candidate and takes
    // it, one in state 1 has two and goes to the handlers, and one in state 3 gets an error.
    const int code = document->GetStateCode();
    candidates.clear();
    for (const Ref<TJump>& jump : jumps_)
      if (jump->StartCode() == code && jump->IsAvailable()) candidates.push_back(jump);
    if (candidates.empty()) {
      fail(document, "Не доступен ни один переход");
    } else if (candidates.size() == 1) {
      take(document, candidates[0]);
    } else {
      // Several jumps fit, so the handlers are offered the candidates and are to return one of
      // them in kResult. Without an answer the document fails, and the loop goes on with the next.
      Ref<TArrayList> offered = MakeRef<TArrayList>();
      for (const Ref<TJump>& jump : candidates) offered->Add(AsItem(jump.get()));
      Ref<TParamValues> params = Params(
          {{"Документ", Variant(Ref<IInterface>(document))},
           {"СхемаДокументооборота", Variant(Ref<IInterface>(workflow))},
           {"ДоступныеПереходы", Variant(Ref<IInterface>(static_cast<IList*>(offered.get())))},
           {"Действие", Variant(AsItem(this))}});
      FireEvent(kChooseJump, params);
      if (!params->Exists(kResult)) {
        fail(document, "Доступен более чем 1 переход");
        continue;
      }
      Ref<IInterface> answer = params->Get_AsItf(kResult);
      Ref<IJump> answered = Supports<IJump>(answer);
      // The answer is compared by object and not by name, and just with the candidates, so a
      // handler can't bring in a jump that starts in another state or is not available.
      for (const Ref<TJump>& jump : candidates)
        if (answered && static_cast<IJump*>(jump.get()) == answered.get()) {
          take(document, jump);
          break;
        }
      // An answer that is no candidate leaves the document out, without an error.
    }
  }
  return choice;
}

// Runs the action on the documents: initial states, availability, choice of jumps, checks, the
// question whether to go on, and the moves. A document held back by a check doesn't hold back the
// others; an unavailable action raises, and an answer of false to the question stops the run.
void TAction::MakeMultiple(const Ref<IList>& documents) {
  Ref<IStateWorkflow> workflow = Workflow();
  // The action may be held by someone after its workflow is gone. The test comes first because the
  // initial states below are set through the workflow.
  if (!workflow)
    throw EBaseException(ClassName(), "Схема действия " + name_ + " уже освобождена",
                         "MakeMultiple");
  // 1. Documents without a state only get their initial state. Each document is asked for its
  // interface here once, not again by every later step.
  const TItemsAs<IStatefulDocument> items(documents);
  std::vector<Ref<IStatefulDocument>> list, stateless;
  list.reserve(items.Size());
  for (int i = 0; i < items.Size(); ++i) {
    list.push_back(DocumentAt(items, i));
    if (list.back()->GetStateCode() <= 0) stateless.push_back(list.back());
  }
  // One document without a state turns the whole call into setting initial states. With codes 0
  // and 3, the first gets its initial state and the second stays at 3; a second call is needed to
  // move them. This also comes before the availability test, so an unavailable action doesn't
  // prevent it, and no action events fire.
  if (!stateless.empty()) {
    for (const Ref<IStatefulDocument>& document : stateless) workflow->SetBeginState(document);
    return;
  }
  // 2.
  if (!IsAvailable())
    throw EBaseException(ClassName(), "Действие " + name_ + " не доступно", "MakeMultiple");
  const Variant self(AsItem(this));
  // 3–5. The jumps chosen and the checks of the action and of each jump.
  TChoice choice = ChooseJumps(list);
  // The action's check sees just the documents that have a jump, and runs before the checks of the
  // jumps. Those that failed in ChooseJumps join at the next question.
  FireEvent(
      kCheckActionCommand,
      Params({{"Документы", Variant(Ref<IInterface>(static_cast<IList*>(choice.Chosen.get())))},
              {"Действие", self}}));
  for (size_t i = 0; i < choice.Jumps.size(); ++i)
    choice.Jumps[i]->CheckCommand(Ref<IList>(choice.Groups[i]));
  // 6–7.
  const bool control = Ukeystate::IsControlKeyDown();
  // Whoever is asked whether to go on gets the full picture: the chosen contexts with the errors
  // of the checks, followed by those for which no jump was found.
  Ref<TContextList> all = MakeRef<TContextList>();
  for (const Ref<TContextList>& part : {choice.Chosen, choice.Errors})
    for (int i = 0; i < part->Size(); ++i) all->AddTyped(part->TypedAt(i));
  Ref<TParamValues> go =
      Params({{"Документы", Variant(Ref<IInterface>(static_cast<IList*>(all.get())))},
              {"Действие", self}});
  FireEvent(kContinueAfterActionError, go);
  // Only an explicit false stops the action, and it does so for all documents. Without an answer
  // the run goes on with those that may continue.
  if (go->Exists(kResult) && !go->Get_AsBoolean(kResult)) return;
  // The developer's stop, asked only where someone can answer: a batch run never blocks here.
  if (control && Umodalhost::HasWindowHost() &&
      Umodalhost::MessageBox("Проверка доступности перехода пройдена. Прервать выполнение?",
                             "Отладка", mbYesNo, miQuestion) == mrYes)
    return;
  // 8–9. What goes on: the documents whose contexts may continue, per jump.
  using TDocumentList = TTypedList<IStatefulDocument>;
  // What is going, in three forms. The flat list is for the events before and after the action.
  // The jump list and the list of document lists match by index. Moves is the working copy for the
  // loop that changes states.
  Ref<TDocumentList> going = MakeRef<TDocumentList>();
  Ref<TArrayList> goingJumps = MakeRef<TArrayList>();
  Ref<TArrayList> goingDocs = MakeRef<TArrayList>();
  std::vector<std::pair<Ref<TJump>, std::vector<Ref<IStatefulDocument>>>> moves;
  for (size_t i = 0; i < choice.Jumps.size(); ++i) {
    Ref<TDocumentList> docs;
    std::vector<Ref<IStatefulDocument>> moved;
    // The group as the checks left it.
    TContextList& group = *choice.Groups[i];
    for (int k = 0; k < group.Size(); ++k) {
      Ref<IStateDocContext> context = group.TypedAt(k);
      if (!context) throw EInvalidCast();
      // Decides for each document on its own. If jump A has documents d1 and d2, jump B has d3,
      // and d3 may not continue, the flat list is d1, d2 and the jump list holds just A.
      if (!context->CanContinue()) continue;
      if (!docs) docs = MakeRef<TDocumentList>();
      moved.push_back(context->GetDocument());
      going->AddTyped(moved.back());
      docs->AddTyped(moved.back());
    }
    // A jump left without documents is dropped from both parallel lists at once, which keeps their
    // indexes matched.
    if (!docs) continue;
    moves.emplace_back(choice.Jumps[i], std::move(moved));
    goingJumps->Add(AsItem(choice.Jumps[i].get()));
    goingDocs->Add(Ref<IInterface>(static_cast<IList*>(docs.get())));
  }
  // With nothing to move, the events before and after the action don't fire either, so their
  // handlers can count on at least one document.
  if (going->Size() == 0) return;
  // 10–12.
  const Variant goingList(Ref<IInterface>(static_cast<IList*>(going.get())));
  // The handlers get the flat list, while the moves below use their own vectors. A handler that
  // changes the list changes what the later event shows, but not which documents move.
  FireEvent(kBeforeAction, Params({{"Документы", goingList}, {"Действие", self}}));
  // Calls MoveDocuments and not Jump: availability was settled when the jumps were chosen, and
  // asking again could refuse part of the documents after others have moved. If a move raises,
  // kAfterAction doesn't fire.
  for (const auto& [jump, docs] : moves) jump->MoveDocuments(docs);
  FireEvent(
      kAfterAction,
      Params(
          {{"Документы", goingList},
           {"Действие", self},
           {"JumpsListForJump", Variant(Ref<IInterface>(static_cast<IList*>(goingJumps.get())))},
           {"DocsListForJump", Variant(Ref<IInterface>(static_cast<IList*>(goingDocs.get())))}}));
}

Ref<IList> TAction::EnumConnectionPoints() {
  return WithEvents(TEventedObject::EnumConnectionPoints(),
                    {kBeforeAction, kAfterAction, kActionAvailable, kCheckActionCommand,
                     kContinueAfterActionError, kChooseJump},
                    &ConnectionPointRecord);
}

// The two availability-style answers use boolean delegates on kResult. The check and the choice of
// a jump use the direct one: the choice answers with a jump object, not a boolean.
Ref<IControllerDelegate> TAction::CreateDelegateForEvent(const std::string& eventName) {
  if (Text::SameText(eventName, kBeforeAction) || Text::SameText(eventName, kAfterAction))
    return MakeRef<TControllerDelegate>(eventName, 1);
  if (Text::SameText(eventName, kActionAvailable))
    return MakeRef<TOptionalCachingOfBoolDelegate>(eventName, 1, true, kResult);
  if (Text::SameText(eventName, kCheckActionCommand) || Text::SameText(eventName, kChooseJump))
    return MakeRef<TDirectControllerDelegate>(eventName, 1);
  if (Text::SameText(eventName, kContinueAfterActionError))
    return MakeRef<TBoolResultControllerDelegate>(eventName, 1, kResult);
  return TEventedObject::CreateDelegateForEvent(eventName);
}

std::string TAction::MapPropName(const std::string& name) {
  if (Text::SameText(name, "Имя")) return "Name";
  if (Text::SameText(name, "ИмяКартинки")) return "PictureName";
  if (Text::SameText(name, "Описание")) return "Description";
  if (Text::SameText(name, "Схема")) return "Workflow";
  return name;
}

const TPropertyTable* TAction::GetPropertyTable() const {
  static const TPropertyTable table(
      TEventedObject::GetPropertyTable(),
      {PropOf<TAction>("Name", ptString, [](TAction& a) { return Variant(a.name_); }),
       PropOf<TAction>("PictureName", ptString, [](TAction& a) { return Variant(a.pictureName_); }),
       PropOf<TAction>("Description", ptString, [](TAction& a) { return Variant(a.description_); }),
       PropOf<TAction>("Workflow", ptObject,
                       [](TAction& a) { return Variant(Ref<IInterface>(a.Workflow())); })});
  return &table;
}

// Lets go of the jumps without finalizing them: they belong to the workflow, and other actions may
// share them.
void TAction::DoFinalize() {
  if (connections_) Ucontrollerconnections::DisconnectControllers(connections_, false, "");
  connections_ = nullptr;
  jumps_.clear();
  TEventedObject::DoFinalize();
}

// ---- TStateWorkflow ----------------------------------------------------------------------------

namespace {

// Jumps, actions and layer jumps are headers of handler connections by their "ИД": one ИД held
// by two of them would hang one's handlers on the other as well. Raises naming the scheme and
// the ИД.
void CheckHeaders(const std::string& scheme, const Ref<IList>& jumps, const Ref<IList>& actions) {
  std::map<int, std::string> owners;
  auto claim = [&](int id, const std::string& owner) {
    // Emplace keeps the first owner, so the message can name both. If a jump and an action both
    // hold 7, the jump claims it first and the action raises.
    auto [it, added] = owners.emplace(id, owner);
    if (!added)
      throw EBaseException("TStateWorkflow",
                           "В схеме " + scheme + " ИД " + std::to_string(id) + " носят и " +
                               it->second + ", и " + owner +
                               ": обработчики, подключённые по этому ИД, не различат их",
                           "Create");
  };
  for (int i = 0; i < jumps->Size(); ++i) {
    Ref<IJumpDef> jump = Supports<IJumpDef>(jumps->Get(i));
    if (!jump) throw EInvalidCast();
    claim(jump->GetID(), "переход " + jump->GetName());
    Ref<IList> layerJumps = jump->GetDocClassJumps();
    for (int k = 0; k < layerJumps->Size(); ++k) {
      Ref<IJumpInDocClassDef> layerJump = Supports<IJumpInDocClassDef>(layerJumps->Get(k));
      if (!layerJump) throw EInvalidCast();
      claim(layerJump->GetID(), "переход для слоя перехода " + jump->GetName());
    }
  }
  for (int i = 0; i < actions->Size(); ++i) {
    Ref<IActionDef> action = Supports<IActionDef>(actions->Get(i));
    if (!action) throw EInvalidCast();
    claim(action->GetID(), "действие " + action->GetName());
  }
}

}  // namespace

// The order of the steps matters: the header check, then states, jumps and actions, as each kind
// looks up the one before it. Connections are made after an object is complete and in its list.
Ref<TStateWorkflow> TStateWorkflow::Create(const Ref<IWorkflowDef>& def) {
  Ref<TStateWorkflow> workflow = MakeRef<TStateWorkflow>();
  TStateWorkflow& w = *workflow;
  w.name_ = def->GetName();
  Ref<IList> states = def->GetStates();
  Ref<IList> jumps = def->GetJumps();
  Ref<IList> actions = def->GetActions();
  CheckHeaders(w.name_, jumps, actions);
  for (int i = 0; i < states->Size(); ++i) {
    Ref<IStateDef> state = Supports<IStateDef>(states->Get(i));
    if (!state) throw EInvalidCast();
    w.states_.push_back(
        MakeRef<TState>(state->GetName(), state->GetPictureName(), state->GetCode()));
  }
  for (int i = 0; i < jumps->Size(); ++i) {
    Ref<IJumpDef> def = Supports<IJumpDef>(jumps->Get(i));
    Ref<TJump> jump = MakeRef<TJump>(w, def);
    w.jumps_.push_back(jump);
    jump->connections_ =
        Connect(Ref<IInterface>(static_cast<IJump*>(jump.get())), def->GetHandlerConnections());
    Ref<IList> layerJumps = def->GetDocClassJumps();
    for (int k = 0; k < layerJumps->Size(); ++k) {
      Ref<IJumpInDocClassDef> layerJump = Supports<IJumpInDocClassDef>(layerJumps->Get(k));
      Ref<TJumpAndDocType> handler = MakeRef<TJumpAndDocType>();
      // Stored by layer alias, the key with which DocClassHandler searches. A second layer jump
      // with the same alias would meet the first one's key.
      jump->handlers_->Put(layerJump->GetDocClassDef()->GetLayerAlias(),
                           Ref<IInterface>(Ref<IObject>(handler)));
      Connect(Ref<IInterface>(Ref<IObject>(handler)), layerJump->GetHandlerConnections());
    }
  }
  for (int i = 0; i < actions->Size(); ++i) {
    Ref<IActionDef> def = Supports<IActionDef>(actions->Get(i));
    Ref<TAction> action = MakeRef<TAction>(w, def);
    w.actions_.push_back(action);
    action->connections_ =
        Connect(Ref<IInterface>(static_cast<IAction*>(action.get())), def->GetHandlerConnections());
  }
  return workflow;
}

Ref<IList> TStateWorkflow::GetStates() {
  Ref<TArrayList> list = MakeRef<TArrayList>();
  for (const Ref<TState>& state : states_) list->Add(AsItem(state.get()));
  return list;
}

Ref<IList> TStateWorkflow::GetActions() {
  Ref<TArrayList> list = MakeRef<TArrayList>();
  for (const Ref<TAction>& action : actions_) list->Add(AsItem(action.get()));
  return list;
}

Ref<IList> TStateWorkflow::GetJumps() {
  Ref<TArrayList> list = MakeRef<TArrayList>();
  for (const Ref<TJump>& jump : jumps_) list->Add(AsItem(jump.get()));
  return list;
}

// For callers that can't go on without the action: an unknown name raises. GetActionByName makes
// the same search but returns null.
Ref<TAction> TStateWorkflow::ActionNamed(const std::string& name) {
  for (const Ref<TAction>& action : actions_)
    if (Text::SameText(action->GetName(), name)) return action;
  throw EBaseException(ClassName(), "Действие " + name + " отсутствует в схеме " + name_,
                       "GetActionByName");
}

namespace {
// Lets the calls for a single document share the code for many, so both follow the same rules.
Ref<IList> OneDocument(const Ref<IStatefulDocument>& document) {
  Ref<TArrayList> list = MakeRef<TArrayList>();
  list->Add(Ref<IInterface>(document));
  return list;
}
}  // namespace

bool TStateWorkflow::CanMakeAction(const Ref<IStatefulDocument>& document,
                                   const std::string& actionName) {
  return ActionNamed(actionName)->CanMakeMultiple(OneDocument(document));
}

bool TStateWorkflow::CanMakeActionMultiple(const Ref<IList>& documents,
                                           const std::string& actionName) {
  return ActionNamed(actionName)->CanMakeMultiple(documents);
}

void TStateWorkflow::MakeAction(const Ref<IStatefulDocument>& document,
                                const std::string& actionName) {
  ActionNamed(actionName)->MakeMultiple(OneDocument(document));
}

void TStateWorkflow::MakeActionMultiple(const Ref<IList>& documents,
                                        const std::string& actionName) {
  ActionNamed(actionName)->MakeMultiple(documents);
}

// Looks at all jumps of the scheme, whether or not an action contains them. The cheap comparison
// of codes comes first, so handlers are asked just for jumps that start in the document's state.
Ref<IList> TStateWorkflow::GetAvailableJumpsForDocument(const Ref<IStatefulDocument>& document) {
  const int code = document->GetStateCode();
  Ref<TArrayList> list = MakeRef<TArrayList>();
  for (const Ref<TJump>& jump : jumps_)
    if (jump->StartCode() == code && jump->IsAvailable()) list->Add(AsItem(jump.get()));
  return list;
}

Ref<IList> TStateWorkflow::GetAvailableJumps() {
  Ref<TArrayList> list = MakeRef<TArrayList>();
  for (const Ref<TJump>& jump : jumps_)
    if (jump->IsAvailable()) list->Add(AsItem(jump.get()));
  return list;
}

// Returns the first match, or null for an unknown code. The constructor of TJump depends on the
// null instead of an exception.
Ref<TState> TStateWorkflow::StateByCode(int code) const {
  for (const Ref<TState>& state : states_)
    if (state->GetCode() == code) return state;
  return nullptr;
}

Ref<IState> TStateWorkflow::GetStateByCode(int code) {
  return Ref<IState>(StateByCode(code));
}

Ref<IAction> TStateWorkflow::GetActionByName(const std::string& name) {
  for (const Ref<TAction>& action : actions_)
    if (Text::SameText(action->GetName(), name)) return Ref<IAction>(action);
  return nullptr;
}

// A jump that lacks one of its states is passed over, so looking for -1 doesn't find it.
Ref<TJump> TStateWorkflow::JumpBetween(int startCode, int finalCode) const {
  for (const Ref<TJump>& jump : jumps_) {
    Ref<IState> start = jump->GetStartState();
    Ref<IState> final = jump->GetFinalState();
    if (start && final && start->GetCode() == startCode && final->GetCode() == finalCode)
      return jump;
  }
  return nullptr;
}

Ref<IJump> TStateWorkflow::FindJump(int startCode, int finalCode) {
  return Ref<IJump>(JumpBetween(startCode, finalCode));
}

// The initial state is the one no jump leads to. With states 1, 2, 3 and jumps 1→2 and 2→3, only 1
// is left and is returned. A further jump 3→1 leaves none, and a state 4 without incoming jumps
// leaves two: both cases give -1.
int TStateWorkflow::GetInitialStateCode() {
  std::vector<Ref<TState>> left = states_;
  for (const Ref<TJump>& jump : jumps_) {
    Ref<IState> final = jump->GetFinalState();
    left.erase(std::remove_if(left.begin(), left.end(),
                              [&](const Ref<TState>& s) {
                                // Both sides are compared as IState pointers, so the test is for
                                // the same object and not for an equal code. A missing final state
                                // removes nothing.
                                return final && static_cast<IState*>(s.get()) == final.get();
                              }),
               left.end());
  }
  return left.size() == 1 ? left[0]->GetCode() : -1;
}

void TStateWorkflow::SetBeginState(const Ref<IStatefulDocument>& document) {
  document->SetStateCode(BeginStateCode(document));
}

// A handler's answer comes first and is taken as it is, without a look at the scheme. The state is
// worked out from the jumps only when no handler answers, and if that gives no single state, the
// call raises.
int TStateWorkflow::BeginStateCode(const Ref<IStatefulDocument>& document) {
  Ref<TParamValues> params =
      Params({{"Документ", Variant(Ref<IInterface>(document))},
              {"Схема", Variant(Ref<IInterface>(static_cast<IStateWorkflow*>(this)))}});
  FireEvent(kGetInitialStateCode, params);
  if (params->Exists(kResult)) return params->Get_AsInteger(kResult);
  const int code = GetInitialStateCode();
  if (code == -1)
    throw EBaseException(ClassName(),
                         "В схеме более, чем одно возможное начальное состояние. Необходимо "
                         "подключить обработчик, явно задающий его",
                         "SetBeginState");
  return code;
}

Ref<IList> TStateWorkflow::EnumConnectionPoints() {
  return WithEvents(TEventedObject::EnumConnectionPoints(),
                    {kGetInitialStateCode, kBeforeJumpButton}, &ConnectionPointRecord);
}

// The direct delegate suits the question for the initial state, whose answer is a number and not a
// boolean.
Ref<IControllerDelegate> TStateWorkflow::CreateDelegateForEvent(const std::string& eventName) {
  if (Text::SameText(eventName, kGetInitialStateCode) ||
      Text::SameText(eventName, kBeforeJumpButton))
    return MakeRef<TDirectControllerDelegate>(eventName, 1);
  return TEventedObject::CreateDelegateForEvent(eventName);
}

const TPropertyTable* TStateWorkflow::GetPropertyTable() const {
  // Each collection's value is the workflow itself. The members are reached by name through the
  // accessor that CheckOverridingAccessor returns for the same three names.
  auto collection = [](const char* name) {
    return PropOf<TStateWorkflow>(name, ptList, [](TStateWorkflow& w) {
      return Variant(Ref<IInterface>(static_cast<IStateWorkflow*>(&w)));
    });
  };
  static const TPropertyTable table(
      TEventedObject::GetPropertyTable(),
      {collection("Состояние"), collection("Переход"), collection("Действие")});
  return &table;
}

// Passes on the spelling from this list and not the one it was asked with. The accessor compares
// its kind exactly, so the names here and there have to stay identical.
Ref<IObjectPropsAccessor> TStateWorkflow::CheckOverridingAccessor(const std::string& name) {
  for (const char* kind : {"Состояние", "Переход", "Действие"})
    if (Text::SameText(name, kind))
      return MakeRef<TStateWorkflowPropsAccessor>(
          Ref<IStateWorkflow>(static_cast<IStateWorkflow*>(this)), kind);
  return TEventedObject::CheckOverridingAccessor(name);
}

// Goes against the order of building: actions hold jumps, and jumps hold states. Each is finalized
// while what it refers to still exists, and the lists are emptied afterwards.
void TStateWorkflow::DoFinalize() {
  for (const Ref<TAction>& action : actions_) action->Finalize();
  for (const Ref<TJump>& jump : jumps_) jump->Finalize();
  actions_.clear();
  jumps_.clear();
  states_.clear();
  TEventedObject::DoFinalize();
}

// ---- TStateWorkflowPropsAccessor ---------------------------------------------------------------

Ref<IList> TStateWorkflowPropsAccessor::Members() {
  if (kind_ == "Состояние") return workflow_->GetStates();
  if (kind_ == "Переход") return workflow_->GetJumps();
  return workflow_->GetActions();
}

// Finds a member by name. Actions go through the workflow's own search; states and jumps are
// compared here, and the first match wins. An unknown name gives an empty interface reference, not
// an exception.
Variant TStateWorkflowPropsAccessor::GetValue(const std::string& name) {
  if (kind_ == "Действие") return Variant(Ref<IInterface>(workflow_->GetActionByName(name)));
  Ref<IList> members = Members();
  for (int i = 0; i < members->Size(); ++i) {
    Ref<IInterface> member = members->Get(i);
    std::string memberName;
    if (Ref<IState> state = Supports<IState>(member)) memberName = state->GetName();
    if (Ref<IJump> jump = Supports<IJump>(member)) memberName = jump->GetName();
    if (Text::SameText(memberName, name)) return Variant(member);
  }
  return Variant(Ref<IInterface>());
}

// Lists the members as properties: the name, the object type and the member itself. At most one of
// the three casts is expected to fit, as the list holds a single kind.
Ref<IList> TStateWorkflowPropsAccessor::GetPropNames() {
  Ref<TArrayList> list = MakeRef<TArrayList>();
  Ref<IList> members = Members();
  for (int i = 0; i < members->Size(); ++i) {
    Ref<IInterface> member = members->Get(i);
    std::string name;
    if (Ref<IState> state = Supports<IState>(member)) name = state->GetName();
    if (Ref<IJump> jump = Supports<IJump>(member)) name = jump->GetName();
    if (Ref<IAction> action = Supports<IAction>(member)) name = action->GetName();
    list->Add(TParamValues::Create(
        {{Ucorecollection::accPropParams[0], name},
         {Ucorecollection::accPropParams[1], int(ptObject)},
         {Ucorecollection::accPropParams[2], member ? Variant(member) : Variant::Null()}}));
  }
  return list;
}
