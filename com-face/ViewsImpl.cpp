#include "com-face/ViewsImpl.h"

#include <memory>
#include <set>
#include <vector>

#include "platform/com/AutoObject.h"
#include "platform/core/BaseObject.h"
#include "platform/core/Collections.h"
#include "platform/core/Text.h"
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

//! The automation adapter of a view's control: the control's properties, as the view lists
//! them, are late-bound properties read and written through the view's property access (which
//! maps the view's names to the control's own). The table is the view's at the time it is made.
class TControlAdapter : public TAutoObject {
 public:
  explicit TControlAdapter(const Ref<IObjectPropsAccessor>& props)
      : TAutoObject(TableOf(props)), props_(props) {}

 private:
  static std::shared_ptr<const TDispatchTable> TableOf(const Ref<IObjectPropsAccessor>& props) {
    std::vector<TDispMember> members;
    std::set<std::string> seen;  // folded names
    Ref<IList> records = props->GetPropNames();
    for (int i = 0; records && i < records->Size(); ++i) {
      Ref<IParamValues> record = Supports<IParamValues>(records->Get(i));
      if (!record) continue;
      const std::string name = VarToStr(record->Get_Value("Name"));
      if (name.empty() || !seen.insert(Text::FoldCase(name)).second) continue;
      members.emplace_back(
          name, static_cast<TDispID>(members.size() + 1),
          DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, 0, 0,
          DispHandler<TControlAdapter>([name](TControlAdapter& self, TDispCall& call) {
            if (call.IsPut())
              self.props_->SetValue(name, call.PutValue());
            else
              call.Result = self.props_->GetValue(name);
          }));
    }
    return std::make_shared<const TDispatchTable>("IControlAdapter", kControlAdapterIID,
                                                  std::move(members));
  }
  static constexpr TGUID kControlAdapterIID =
      TGUID::Parse("{B1D6E2F0-4C3A-4E97-8A15-7F2C9D0E6B34}");
  Ref<IObjectPropsAccessor> props_;
};

// "Компонент": the automation adapter of the view's control, Null for a view without one.
void Control(View& view, C& c) {
  Ref<IViewControl> control = Supports<IViewControl>(view);
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(view);
  if (!control || !control->GetControl() || !props) {
    c.SetResult(Variant::Null());
    return;
  }
  Ref<TControlAdapter> adapter = MakeRef<TControlAdapter>(props);
  c.SetResult(Variant(Ref<IInterface>(adapter)));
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
