/*
 * Gives scripts the document workflow by describing the same types in three places that must
 * agree. DoDeclareTypes gives each type an id and each member a number, TypeInterface says which
 * interface an id stands for, and DoCallMember finds the function to run in the table of Calls()
 * by id and number. The functions pass arguments to the workflow object and turn its answer into a
 * script value. The class code here keeps no data of its own, so what a script changes lives in
 * the workflow objects.
 */
#include "com-face/StatesImpl.h"

#include "platform/events/LayerInterfaces.h"
#include "workflow/StateInterfaces.h"
#include "workflow/StatefulDocuments.h"

using namespace Uscriptlibrary;

namespace {

// These ids join the declaration, the interface and the call table. A new type needs an id here, a
// case in TypeInterface and its rows in Calls(). The library's global functions use id 0, which
// has no name in this list.
enum : uint16_t {
  tDocument = 2010,
  tError = 2020,
  tContext = 2030,
  tWorkflow = 2040,
  tState = 2050,
  tAction = 2060,
  tJump = 2070,
};

// The body does nothing. The useful step is the conversion of the argument from a reference to a
// specific interface, so that SetObject gets a plain object reference from each row of the table.
Ref<IInterface> AsObject(const Ref<IInterface>& object) {
  return object;
}

}  // namespace

// A Method call names no type, so it belongs to the Type opened before it; moving a line under
// another Type changes its owner. Numbers start again at 1 in each type, and Calls() repeats them.
// Renumbering a member here without its row there makes a script call run another function or find
// none.
void TStatesImpl::DoDeclareTypes(IABLTypeBuilder& b) {
  Type(b, "", 0);
  // A document, whatever else its object answers (a layer record is an entity too).
  Method(b, "СоздатьАдаптерДокумента", 1, tDocument, {{"Слой", kObj4}, {"Схема", kObj4}});

  Type(b, "Документ", tDocument);
  Method(b, "ПолучитьСостояние", 1, kInt, {});
  // Declared as kAny because the call only stores the state and sets no result.
  Method(b, "ЗадатьСостояние", 2, kAny, {{"Состояние", kInt}});
  Method(b, "ПолучитьИмяКлассаДокумента", 3, kStr, {});

  Type(b, "ОшибкаОбработкиДокумента", tError);
  Method(b, "ПолучитьТекст", 1, kStr, {});
  Method(b, "ПолучитьФлагИгнорирования", 2, kInt, {});
  Method(b, "ЗадатьФлагИгнорирования", 3, kAny, {{"Значение", kInt}});
  // The level is what GetCode of the error answers, an integer separate from the ignore flag.
  Method(b, "ПолучитьУровеньОшибки", 4, kInt, {});

  Type(b, "КонтекстДокумента", tContext);
  Method(b, "ПолучитьДокумент", 1, tDocument, {});
  Method(b, "ПолучитьСписокОшибок", 2, kObj5, {});
  // The order of these parameters is the order in which the call reads them: text at 0, ignore
  // flag at 1, level at 2.
  Method(b, "ДобавитьОшибку", 3, kAny,
         {{"Текст", kStr}, {"Игнорировать", kInt}, {"Уровень", kInt}});
  Method(b, "НетОшибок", 4, kInt, {});

  Type(b, "СхемаСостояний", tWorkflow);
  Method(b, "Имя", 1, kStr, {});
  Method(b, "Состояния", 2, kCoreList, {});
  Method(b, "Действия", 3, kCoreList, {});
  Method(b, "Переходы", 4, kCoreList, {});

  Type(b, "СостояниеДокумента", tState);
  Method(b, "Имя", 1, kStr, {});
  Method(b, "Код", 2, kInt, {});

  Type(b, "ДействиеНаПереходСостояния", tAction);
  Method(b, "Имя", 1, kStr, {});
  Method(b, "Переходы", 2, kCoreList, {});
  Method(b, "ДоступныеПереходы", 3, kCoreList, {});
  Method(b, "Выполнить", 4, kAny, {{"Документы", kCoreList}});

  Type(b, "ПереходСостояния", tJump);
  Method(b, "Имя", 1, kStr, {});
  Method(b, "НачальноеСостояние", 2, tState, {});
  Method(b, "КонечноеСостояние", 3, tState, {});
  Method(b, "ПереходДоступен", 4, kInt, {});
}

// Ids without a case, including 0 for the global functions, get an empty query, since no single
// interface stands behind them.
TInterfaceQuery TStatesImpl::TypeInterface(uint16_t typeId) {
  switch (typeId) {
    case tDocument:
      return TInterfaceQuery::Of<IStatefulDocument>();
    case tError:
      return TInterfaceQuery::Of<IStateError>();
    case tContext:
      return TInterfaceQuery::Of<IStateDocContext>();
    case tWorkflow:
      return TInterfaceQuery::Of<IStateWorkflow>();
    case tState:
      return TInterfaceQuery::Of<IState>();
    case tAction:
      return TInterfaceQuery::Of<IAction>();
    case tJump:
      return TInterfaceQuery::Of<IJump>();
    default:
      return {};
  }
}

namespace {

using C = IABLCallContext;
using Document = Ref<IStatefulDocument>;
using Error = Ref<IStateError>;
using Context = Ref<IStateDocContext>;
using Workflow = Ref<IStateWorkflow>;
using Action = Ref<IAction>;
using Jump = Ref<IJump>;

// "СоздатьАдаптерДокумента": the current record of a layer as a document of the scheme.
void DocumentAdapter(C& c, uint16_t) {
  // Positions count from 0 and follow the declaration: the layer is 0, the scheme is 1. Both are
  // converted before either is used, so a wrong object in either place ends in EInvalidCast and no
  // document is created.
  Ref<IStateWorkflow> workflow = Supports<IStateWorkflow>(c.GetArgObject(1));
  Ref<ILayer> layer = Supports<ILayer>(c.GetArgObject(0));
  if (!workflow || !layer) throw EInvalidCast();
  SetObject(c, AsObject(Ustatefuldocuments::CreateLayerRecordStatefulDocument(layer, workflow)));
}

// The members called, by type id and number as DoDeclareTypes numbers them.
const TMemberTable& Calls() {
  // The table is built once, on the first call, and then shared by all instances of the library.
  // That works because the functions capture nothing: the target object and the context reach them
  // as parameters.
  static const TMemberTable table({
      {0, 1, DocumentAdapter},
      {tDocument, 1,
       On<IStatefulDocument>([](Document& d, C& c) { c.SetResultInteger(d->GetStateCode()); })},
      {tDocument, 2,
       On<IStatefulDocument>([](Document& d, C& c) { d->SetStateCode(c.GetArgInteger(0)); })},
      {tDocument, 3,
       On<IStatefulDocument>([](Document& d, C& c) { c.SetResultString(d->GetDocClassName()); })},
      {tError, 1, On<IStateError>([](Error& e, C& c) { c.SetResultString(e->GetText()); })},
      {tError, 2, On<IStateError>([](Error& e, C& c) { SetTruth(c, e->GetCanContinue()); })},
      {tError, 3,
       On<IStateError>([](Error& e, C& c) { e->SetCanContinue(c.GetArgInteger(0) != 0); })},
      {tError, 4, On<IStateError>([](Error& e, C& c) { c.SetResultInteger(e->GetCode()); })},
      {tContext, 1,
       On<IStateDocContext>([](Context& x, C& c) { SetObject(c, AsObject(x->GetDocument())); })},
      {tContext, 2,
       On<IStateDocContext>([](Context& x, C& c) { SetObject(c, AsObject(x->GetErrors())); })},
      {tContext, 3, On<IStateDocContext>([](Context& x, C& c) {
         // The flag arrives as an integer and becomes a truth value by comparison with 0, so 1 and
         // -1 both let processing continue, while 0 does not.
         x->AddError(c.GetArgString(0), c.GetArgInteger(1) != 0, c.GetArgInteger(2));
       })},
      {tContext, 4, On<IStateDocContext>([](Context& x, C& c) { SetTruth(c, x->CanContinue()); })},
      {tWorkflow, 1,
       On<IStateWorkflow>([](Workflow& w, C& c) { c.SetResultString(w->GetName()); })},
      {tWorkflow, 2,
       On<IStateWorkflow>([](Workflow& w, C& c) { SetObject(c, AsObject(w->GetStates())); })},
      {tWorkflow, 3,
       On<IStateWorkflow>([](Workflow& w, C& c) { SetObject(c, AsObject(w->GetActions())); })},
      {tWorkflow, 4,
       On<IStateWorkflow>([](Workflow& w, C& c) { SetObject(c, AsObject(w->GetJumps())); })},
      {tState, 1, On<IState>([](Ref<IState>& s, C& c) { c.SetResultString(s->GetName()); })},
      {tState, 2, On<IState>([](Ref<IState>& s, C& c) { c.SetResultInteger(s->GetCode()); })},
      {tAction, 1, On<IAction>([](Action& a, C& c) { c.SetResultString(a->GetName()); })},
      {tAction, 2, On<IAction>([](Action& a, C& c) { SetObject(c, AsObject(a->GetJumps())); })},
      {tAction, 3,
       On<IAction>([](Action& a, C& c) { SetObject(c, AsObject(a->GetAvailableJumps())); })},
      {tAction, 4, On<IAction>([](Action& a, C& c) { a->MakeMultiple(ArgAs<IList>(c, 0)); })},
      {tJump, 1, On<IJump>([](Jump& j, C& c) { c.SetResultString(j->GetName()); })},
      {tJump, 2, On<IJump>([](Jump& j, C& c) { SetObject(c, AsObject(j->GetStartState())); })},
      {tJump, 3, On<IJump>([](Jump& j, C& c) { SetObject(c, AsObject(j->GetFinalState())); })},
      {tJump, 4, On<IJump>([](Jump& j, C& c) { SetTruth(c, j->IsAvailable()); })},
  });
  return table;
}

}  // namespace

// The id and number together choose the row: (2060, 4) runs MakeMultiple, while (2070, 4) asks
// IsAvailable. The table's answer goes back to the caller unchanged.
bool TStatesImpl::DoCallMember(IABLCallContext& c, int32_t number, uint16_t typeId,
                               uint16_t argCount) {
  return Calls().Call(c, typeId, number, argCount);
}
