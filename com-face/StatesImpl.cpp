#include "com-face/StatesImpl.h"

#include "platform/events/LayerInterfaces.h"
#include "workflow/StateInterfaces.h"

using namespace Uscriptlibrary;

namespace {

enum : uint16_t {
  tDocument = 2010,
  tError = 2020,
  tContext = 2030,
  tWorkflow = 2040,
  tState = 2050,
  tAction = 2060,
  tJump = 2070,
};

Ref<IInterface> AsObject(const Ref<IInterface>& object) {
  return object;
}

}  // namespace

void TStatesImpl::DoDeclareTypes(IABLTypeBuilder& b) {
  Type(b, "", 0);
  Method(b, "СоздатьАдаптерДокумента", 1, kObj5, {{"Слой", kObj4}, {"Схема", kObj4}});

  Type(b, "Документ", tDocument);
  Method(b, "ПолучитьСостояние", 1, kInt, {});
  Method(b, "ЗадатьСостояние", 2, kAny, {{"Состояние", kInt}});
  Method(b, "ПолучитьИмяКлассаДокумента", 3, kStr, {});

  Type(b, "ОшибкаОбработкиДокумента", tError);
  Method(b, "ПолучитьТекст", 1, kStr, {});
  Method(b, "ПолучитьФлагИгнорирования", 2, kInt, {});
  Method(b, "ЗадатьФлагИгнорирования", 3, kAny, {{"Значение", kInt}});
  Method(b, "ПолучитьУровеньОшибки", 4, kInt, {});

  Type(b, "КонтекстДокумента", tContext);
  Method(b, "ПолучитьДокумент", 1, tDocument, {});
  Method(b, "ПолучитьСписокОшибок", 2, kObj5, {});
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

bool TStatesImpl::DoCallMember(IABLCallContext& c, int32_t number, uint16_t typeId, uint16_t) {
  switch (typeId) {
    case 0: {
      if (number != 1) return false;
      Ref<IStateWorkflow> workflow = Supports<IStateWorkflow>(c.GetArgObject(1));
      Ref<ILayer> layer = Supports<ILayer>(c.GetArgObject(0));
      if (!workflow || !layer) throw EInvalidCast();
      // A layer's record as a document needs the documents of the workflow schemes stored in
      // metadata, which are not built.
      RaiseMissing("States.СоздатьАдаптерДокумента",
                   "документ состояний над записью слоя (схемы документооборота)");
    }
    case tDocument: {
      Ref<IStatefulDocument> document = Target<IStatefulDocument>(c);
      switch (number) {
        case 1:
          c.SetResultInteger(document->GetState());
          return true;
        case 2:
          document->SetState(c.GetArgInteger(0));
          return true;
        case 3:
          c.SetResultString(document->GetDocClassName());
          return true;
        default:
          return false;
      }
    }
    case tError: {
      Ref<IStateError> error = Target<IStateError>(c);
      switch (number) {
        case 1:
          c.SetResultString(error->GetText());
          return true;
        case 2:
          SetTruth(c, error->GetIgnore());
          return true;
        case 3:
          error->SetIgnore(c.GetArgInteger(0) != 0);
          return true;
        case 4:
          c.SetResultInteger(error->GetLevel());
          return true;
        default:
          return false;
      }
    }
    case tContext: {
      Ref<IStateDocContext> context = Target<IStateDocContext>(c);
      switch (number) {
        case 1:
          SetObject(c, AsObject(context->GetDocument()));
          return true;
        case 2:
          SetObject(c, AsObject(context->GetErrors()));
          return true;
        case 3:
          context->AddError(c.GetArgString(0), c.GetArgInteger(1) != 0, c.GetArgInteger(2));
          return true;
        case 4:
          SetTruth(c, context->CanContinue());
          return true;
        default:
          return false;
      }
    }
    case tWorkflow: {
      Ref<IStateWorkflow> workflow = Target<IStateWorkflow>(c);
      switch (number) {
        case 1:
          c.SetResultString(workflow->GetName());
          return true;
        case 2:
          SetObject(c, AsObject(workflow->GetStates()));
          return true;
        case 3:
          SetObject(c, AsObject(workflow->GetActions()));
          return true;
        case 4:
          SetObject(c, AsObject(workflow->GetJumps()));
          return true;
        default:
          return false;
      }
    }
    case tState: {
      Ref<IState> state = Target<IState>(c);
      if (number == 1) {
        c.SetResultString(state->GetName());
        return true;
      }
      if (number == 2) {
        c.SetResultInteger(state->GetCode());
        return true;
      }
      return false;
    }
    case tAction: {
      Ref<IAction> action = Target<IAction>(c);
      switch (number) {
        case 1:
          c.SetResultString(action->GetName());
          return true;
        case 2:
          SetObject(c, AsObject(action->GetJumps()));
          return true;
        case 3:
          SetObject(c, AsObject(action->GetAvailableJumps()));
          return true;
        case 4:
          action->MakeMultiple(ArgAs<IList>(c, 0));
          return true;
        default:
          return false;
      }
    }
    case tJump: {
      Ref<IJump> jump = Target<IJump>(c);
      switch (number) {
        case 1:
          c.SetResultString(jump->GetName());
          return true;
        case 2:
          SetObject(c, AsObject(jump->GetStartState()));
          return true;
        case 3:
          SetObject(c, AsObject(jump->GetFinalState()));
          return true;
        case 4:
          SetTruth(c, jump->IsAvailable());
          return true;
        default:
          return false;
      }
    }
    default:
      return false;
  }
}
