#include "com-face/ViewsImpl.h"

#include "platform/events/ViewInterfaces.h"

using namespace Uscriptlibrary;

namespace {

enum : uint16_t { tView = 1010, tComposite = 1020 };

}  // namespace

void TViewsImpl::DoDeclareTypes(IABLTypeBuilder& b) {
  Type(b, "Представление", tView);
  Method(b, "Имя", 1, kStr, {}, 0);
  Method(b, "Обновить", 2, kAny, {});
  Method(b, "Компонент", 3, kObj5, {});
  Type(b, "СоставноеПредставление", tComposite, tView);
  // One required argument (the element's name), declared without a parameter entry.
  Ucomerr::OleCheck(b.AddMethod("Элемент", 1, tView, -1, 1 << 8 | 1));
  Method(b, "ДобавитьЭлемент", 2, kAny, {{"Элемент", tView}});
  Method(b, "УдалитьЭлемент", 3, kAny, {{"Элемент", tView}});
}

TInterfaceQuery TViewsImpl::TypeInterface(uint16_t typeId) {
  switch (typeId) {
    case tView:
      return TInterfaceQuery::Of<IView>();
    case tComposite:
      return TInterfaceQuery::Of<ICompositeView>();
    default:
      return {};
  }
}

namespace {

using C = IABLCallContext;
using View = Ref<IView>;
using Composite = Ref<ICompositeView>;

// "Компонент": the view's control, Null for a view without one.
void Control(View& view, C& c) {
  if (!Supports<IViewControl>(view)) {
    c.SetResult(Variant::Null());
    return;
  }
  // The host's automation adapters of controls come with the view controls of the control
  // platform's forms, which are not built.
  RaiseMissing("Views.Представление.Компонент",
               "автоматизационный адаптер элемента управления представления");
}

// The members called, by type id and number as DoDeclareTypes numbers them; a composite view
// answers a view's members too.
const TMemberTable& Calls() {
  static const TMemberTable table(
      {
          {tView, 1, On<IView>([](View& v, C& c) { c.SetResultString(v->GetName()); })},
          {tView, 2, On<IView>([](View& v, C&) { v->Refresh(); })},
          {tView, 3, On<IView>(Control)},
          {tComposite, 1, On<ICompositeView>([](Composite& v, C& c) {
             SetObject(c, v->GetElement(c.GetArgString(0)));
           })},
          {tComposite, 2,
           On<ICompositeView>([](Composite& v, C& c) { v->AddElement(ArgAs<IView>(c, 0)); })},
          {tComposite, 3,
           On<ICompositeView>([](Composite& v, C& c) { v->RemoveElement(ArgAs<IView>(c, 0)); })},
      },
      {{tComposite, tView}});
  return table;
}

}  // namespace

bool TViewsImpl::DoCallMember(IABLCallContext& c, int32_t number, uint16_t typeId,
                              uint16_t argCount) {
  return Calls().Call(c, typeId, number, argCount);
}

bool TViewsImpl::DoAssignMember(IABLCallContext& c, int32_t number, uint16_t typeId, uint16_t) {
  if (typeId != tView || number != 1) return false;
  Target<IView>(c)->SetName(c.GetValueAsString());
  return true;
}
