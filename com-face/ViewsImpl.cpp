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

bool TViewsImpl::CallView(IABLCallContext& c, int32_t number) {
  Ref<IView> view = Target<IView>(c);
  switch (number) {
    case 1:
      c.SetResultString(view->GetName());
      return true;
    case 2:
      view->Refresh();
      return true;
    case 3:
      if (!Supports<IViewControl>(view)) {
        c.SetResult(Variant::Null());
        return true;
      }
      // The host's automation adapters of controls come with the view controls of the
      // control platform's forms, which are not built.
      RaiseMissing("Views.Представление.Компонент",
                   "автоматизационный адаптер элемента управления представления");
    default:
      return false;
  }
}

bool TViewsImpl::DoCallMember(IABLCallContext& c, int32_t number, uint16_t typeId, uint16_t) {
  if (typeId == tView) return CallView(c, number);
  if (typeId != tComposite) return false;
  if (number < 1 || number > 3) return CallView(c, number);
  Ref<ICompositeView> composite = Target<ICompositeView>(c);
  switch (number) {
    case 1:
      SetObject(c, composite->GetElement(c.GetArgString(0)));
      return true;
    case 2:
      composite->AddElement(ArgAs<IView>(c, 0));
      return true;
    default:
      composite->RemoveElement(ArgAs<IView>(c, 0));
      return true;
  }
}

bool TViewsImpl::DoAssignMember(IABLCallContext& c, int32_t number, uint16_t typeId, uint16_t) {
  if (typeId != tView || number != 1) return false;
  Target<IView>(c)->SetName(c.GetValueAsString());
  return true;
}
