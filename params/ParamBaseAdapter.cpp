#include "params/ParamBaseAdapter.h"

#include "controllers/ControllerConnections.h"
#include "controllers/StdControllerCaller.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"

namespace {
constexpr const char* kChoose = "ВызватьСправочник";
constexpr const char* kResult = "ПолучитьРезультат";
}  // namespace

Ref<TParamBaseAdapter> TParamBaseAdapter::Create(const Ref<IParamBase>& param) {
  Ref<TParamBaseAdapter> adapter = MakeRef<TParamBaseAdapter>();
  adapter->param_ = param;
  if (Ref<IConnectionPoints> points = Supports<IConnectionPoints>(param))
    points->ConnectController(
        kEditEvent,
        Ref<IController>(MakeRef<TStdControllerCaller>(
            nullptr, "ИмяСобытия=Константа:РедактироватьПоКлику,Модель=Параметры:Модель",
            Ref<IController>(adapter))));
  return adapter;
}

void TParamBaseAdapter::ConnectHandlers(const Ref<IParamBase>& param, const Ref<IList>& defs) {
  if (!param || !defs || defs->Size() == 0) return;
  Ref<TParamBaseAdapter> adapter = Create(param);
  // The callers see the adapter through a weak stand-in: it holds them through its events.
  Ref<IList> made;
  Ucontrollerconnections::ConnectControllers(
      Ref<IInterface>(Ref<IController>(adapter)),
      Ref<IInterface>(
          Ref<IWeakContainer>(MakeRef<TWeakContainer>(Ref<IInterface>(Ref<IController>(adapter))))),
      defs, false, "", made);
}

intptr_t TParamBaseAdapter::Row(const Ref<IParamBase>& param) {
  Ref<IParamRowLink> link = Supports<IParamRowLink>(param);
  return link ? link->GetRowHandle() : 0;
}

void TParamBaseAdapter::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ИмяСобытия"});
  Ref<IParamBase> param = param_.Lock();
  if (!param) return;
  const std::string event = params->Get_AsString("ИмяСобытия");
  if (Text::SameText(event, kEditEvent)) {
    Ref<IParamValues> asked = TParamValues::Create({{"Объект", Variant::FromPointer(Row(param))}});
    FireEvent(kChoose, asked);
    if (asked->Exists("Значение")) param->SetValue(asked->Get_Value("Значение"));
  } else if (Text::SameText(event, kResult)) {
    Ref<IParamValues> asked =
        TParamValues::Create({{"Параметр", Variant::FromPointer(Row(param))}});
    FireEvent(kResult, asked);
    if (asked->Exists("Результат")) params->Set_Value("Результат", asked->Get_Value("Результат"));
  }
}

Ref<IList> TParamBaseAdapter::EnumConnectionPoints() {
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  for (const char* name : {kChoose, kResult}) list->Add(ConnectionPointRecord(name));
  return list;
}

Ref<IControllerDelegate> TParamBaseAdapter::CreateDelegateForEvent(const std::string& eventName) {
  for (const char* name : {kChoose, kResult})
    if (Text::SameText(eventName, name)) return MakeRef<TDirectControllerDelegate>(eventName, 1);
  return TEventedObject::CreateDelegateForEvent(eventName);
}
