/*
 * Builds and updates the rows of a parameters panel from parameter models. The collection
 * controller gathers the parameters from the collection's cache and hands them to a row builder,
 * which walks the child lists and calls the single-row controller for each parameter. Both sides
 * talk through one shared parameter set: the builder writes the model, level and position, and the
 * controller writes back the row it made. When a bind cache is given, each row is then connected
 * to its model by a bind kept in that cache. The smaller controllers initialize a collection,
 * refresh the panel's editor and fire a parameter's collapse event.
 */
#include "params/ConstraintParamsPanel.h"

#include <algorithm>
#include <vector>

#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "layer-model/LayersEntityManager.h"
#include "params/ConstraintParams.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/EventedObject.h"

using Uparamvalues::ParamOf;
namespace P = Uconstraintparamspanel;

namespace Uconstraintparamspanel {
// Replaces each '0' with '9' and leaves the other characters alone: "00.00.0000" becomes
// "99.99.9999".
std::string RowMask(const std::string& mask) {
  std::string result = mask;
  std::replace(result.begin(), result.end(), '0', '9');
  return result;
}

// The result stays nil when there is no entity manager, so callers must check it before creating a
// bind.
Ref<IObjectsBindDef> FindRowBindDef() {
  Ref<IObjectsBindDef> def;
  if (Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager())
    manager->GetEntityList(Uobjectbinds::kBindsAlias)
        ->FindByKey("Имя", Variant(std::string(kRowBindName)), def);
  return def;
}
}  // namespace Uconstraintparamspanel

namespace {

constexpr uint32_t Bit(int n) {
  return 1u << n;
}

// Nil for a missing name, a null value or an object that is no parameter; the caller decides
// whether that is an error.
Ref<IParamDescription> OptionalParam(const Ref<IParamValues>& params, const char* name) {
  const Variant value = params->Exists(name) ? params->Get_Value(name) : Variant::Null();
  return value.IsInterface() ? Supports<IParamDescription>(value.AsInterface()) : nullptr;
}

// Returns a copied vector, empty when the parameter has no child list. Entries that are not
// parameters are skipped.
std::vector<Ref<IParamDescription>> ChildrenOf(const Ref<IParamDescription>& param) {
  std::vector<Ref<IParamDescription>> children;
  Ref<IList> list = param->GetChildList();
  for (int i = 0; list && i < list->Size(); ++i)
    if (Ref<IParamDescription> child = Supports<IParamDescription>(list->Get(i)))
      children.push_back(child);
  return children;
}

using P::FindRowBindDef;

[[noreturn]] void RaiseNoRowBind(const std::string& sender) {
  throw EBaseException(sender, P::kNoRowBind, "Perform");
}

//! The rows of one list of parameters, each inserted at `position`: built in reverse, they come
//! out in list order below the rows built before them at that position.
class TRowsBuilder {
 public:
  // `defLooked` tells whether `def` is already the outcome of a search. With true, a nil `def` is
  // final; with false, the builder searches on first need.
  TRowsBuilder(std::string sender, Ref<IParamValues> set, bool defLooked, Ref<IObjectsBindDef> def)
      : sender_(std::move(sender)),
        set_(std::move(set)),
        defLooked_(defLooked),
        def_(std::move(def)) {}

  // Handles children before their owner. With position 0 and a top list C, B, A, row C goes in
  // first, then B above it, then A, which reads A, B, C. A child list x, y of A is built just
  // before A and reads A, y, x.
  void Build(const std::vector<Ref<IParamDescription>>& list, int level, int position,
             const Ref<IObjectCache>& bindCache) {
    for (const Ref<IParamDescription>& param : list) {
      Ref<TStdObjectsBind> bind = Def() ? TStdObjectsBind::Create(def_) : nullptr;
      const std::vector<Ref<IParamDescription>> children = ChildrenOf(param);
      if (!children.empty()) {
        // Children need the owner's bind even when no bind cache was given, because the cache for
        // their own binds is taken from it.
        if (!bind) RaiseNoRowBind(sender_);
        // In list order, each at the same position: they come out in reverse, below the owner.
        // An inactive owner's bind is dropped (it has no row): its children's binds are kept
        // in the cache given for its own, or they would end with it.
        Build(children, level + 1, position,
              param->GetActive() || !bindCache
                  ? Supports<IObjectCache>(bind->GetValue("Кэш").AsInterface())
                  : bindCache);
      }
      // Must follow the recursion: the set is shared, and building the children leaves their level
      // and model in it.
      set_->Set_Value("Уровень", Variant(level));
      if (position >= 0) set_->Set_Value("Позиция", Variant(position));
      set_->Set_Value("МодельПараметра", Variant(Ref<IInterface>(param)));
      // The customizer returns without writing for an inactive parameter. Without this reset, the
      // row of the previous parameter would be taken for this one's.
      set_->Set_Value("ПредставлениеПараметра", Variant::Null());
      Customizer()->Perform(set_);
      Ref<IObject> row = Supports<IObject>(set_->Get_AsItf("ПредставлениеПараметра"));
      if (!bindCache || !row || !param->GetActive()) continue;
      if (!bind) RaiseNoRowBind(sender_);
      // Keyed by the parameter's name: two parameters with one caption keep their own binds.
      bindCache->Put(P::kRowBindPrefix + param->GetName(),
                     Variant(Ref<IInterface>(Ref<IObjectsBind>(bind))), true);
      // Both sides are set before Connect, which joins them.
      bind->Set_Obj("Модель", Supports<IObject>(param));
      bind->Set_Obj("Представление", row);
      if (!bind->Connect()) RaiseNoRowBind(sender_);
    }
  }

 private:
  //! The row customizer, looked up once for all the rows (one instance serves its name).
  const Ref<IController>& Customizer() {
    if (!customizer_)
      customizer_ =
          Ucontrollersitf::CreateController(TCustomizeParamByModelController::RegisteredName);
    return customizer_;
  }

  const Ref<IObjectsBindDef>& Def() {
    // The flag, not the pointer, marks the search as done, so a search that found nothing is not
    // repeated for every parameter.
    if (!defLooked_) {
      def_ = FindRowBindDef();
      defLooked_ = true;
    }
    return def_;
  }

  std::string sender_;
  Ref<IParamValues> set_;
  bool defLooked_;
  Ref<IObjectsBindDef> def_;
  Ref<IController> customizer_;
};

}  // namespace

void TInitConstraintParamsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ПараметрыОграничений"});
  Ref<IConstraintParams> collection = params->Get_AsItf<IConstraintParams>("ПараметрыОграничений");
  if (!collection) throw EInvalidCast();
  collection->Initialize(Variant::Null());
}

void TUpdateInspectorController::Perform(const Ref<IParamValues>& params) {
  // A missing panel is accepted quietly, but a value that is present and is not a panel raises.
  if (!params->Exists("Представление")) return;
  Ref<IParamsPanelView> view = params->Get_AsItf<IParamsPanelView>("Представление");
  if (!view) throw EInvalidCast();
  view->RefreshEditor();
}

void TSetCollapsedParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр"});
  Ref<IParamDescription> param = ParamOf(params);
  // The event is fired on the parameter itself, which also travels as its argument, so handlers
  // connected to that parameter receive it.
  if (Ref<IConnectionPoints> points = Supports<IConnectionPoints>(param))
    points->FireEvent(Uconstraintparams::kCollapse,
                      TParamValues::Create({{"Параметр", Variant(Ref<IInterface>(param))}}));
}

void TCustomizeParamByModelController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"МодельПараметра"});
  Ref<IParamDescription> model = OptionalParam(params, "МодельПараметра");
  // Leaves before any row is added, so an inactive parameter gets no row, and an existing row
  // passed in stays untouched.
  if (!model || !model->GetActive()) return;
  // A non-empty "Объект" means an existing row is updated; otherwise a new row is added to the
  // panel in "Представление".
  const bool given = params->Exists("Объект") && !params->Get_Value("Объект").IsClear();
  Ref<IParamsPanelRow> row;
  if (given) {
    row = Uparamspanel::RowOf(params->Get_AsObject("Объект"));
    if (!row) throw EInvalidCast("Объект: строка панели параметров не найдена");
  } else {
    Ref<IParamsPanelView> view = params->Get_AsItf<IParamsPanelView>("Представление");
    if (!view) throw EInvalidCast("Представление: не панель параметров");
    row = view->AddRow();
  }
  row->SetHasSubParams(model->GetHasSubParams());
  row->SetCaption(model->GetCaption());
  row->SetTab(model->GetName());
  row->SetEditMask(P::RowMask(model->GetMask()));
  // A level passed in wins over the model's own, and a passed 0 counts as given. The builder
  // relies on this, since it derives levels from the nesting.
  const bool hasLevel = params->Exists("Уровень") && !params->Get_Value("Уровень").IsClear();
  const int level = hasLevel ? params->Get_AsInteger("Уровень") : model->GetLevel();
  row->SetLevel(level);
  const bool hasPosition = params->Exists("Позиция") && !params->Get_Value("Позиция").IsClear();
  row->SetPosition(hasPosition ? params->Get_AsInteger("Позиция") : model->GetPosition());
  row->SetReadOnly(model->GetReadOnly());
  row->SetCollapsed(true);

  // Starts from the bits the row already has, so those not touched below survive. Example from 0:
  // type 1, a handbook, not a list, mask "00.00" sets bit 0 and bit 2, giving 5.
  uint32_t style = row->GetEditStyle();
  const int type = model->GetValueType();
  // Types up to 4 pass through unchanged; a higher one becomes kind 1 with bit 0 set, so type 6
  // gives kind 1.
  const int kind = type <= 4 ? type : 1;
  if (type > 4) style |= Bit(0);
  if (model->GetIsHandbook() && model->GetMask().find('.') != std::string::npos) style |= Bit(0);
  row->SetValueKind(kind);
  row->SetValueText(VarToStr(model->GetValue()));
  if (model->GetIsList()) {
    style |= Bit(1);
    row->SetPickList(Text::CommaTextSplit(model->GetValueList()));
  } else {
    style &= ~Bit(1);
  }
  if (model->GetIsHandbook()) style |= Bit(2);
  // Tests the mapped kind, which is 4 only for type 4: a list of that type starting from 0 ends
  // with 2 + 128 = 130.
  if (kind == 4) style |= Bit(7);
  row->SetEditStyle(style);

  // Only a newly added row is reported back; a caller that passed "Объект" already has its row.
  if (!given) params->Set_Value("ПредставлениеПараметра", Variant(Ref<IInterface>(row)));
  // Comes after the level and position are set, and only for a new nested row.
  if (!given && level > 0) row->CollapseMarkedOwner();

  // Either the flag or an actual child is enough, so a parameter marked as having children is
  // styled as an owner before any are added.
  const bool hasChildren = model->GetHasSubParams() || !ChildrenOf(model).empty();
  // The name test comes first and wins over children. Otherwise an owner is bold at level 0 and
  // bold italic at any other level, such as 1.
  if (model->GetName().find(".Ограничение") != std::string::npos)
    row->SetNameStyle(P::nsOperator);
  else if (hasChildren)
    row->SetNameStyle(level == 0 ? P::nsBold : P::nsBoldItalic);
  else
    row->SetNameStyle(P::nsPlain);
}

void TCustomizeParamsColletcionController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ПараметрыОграничений", "Представление"});
  Ref<IConstraintParams> collection = params->Get_AsItf<IConstraintParams>("ПараметрыОграничений");
  if (!collection) throw EInvalidCast();
  // The cache's parameters, last name first.
  std::vector<Ref<IParamDescription>> list;
  Ref<IObjectCache> cache = Supports<IObjectCache>(collection->GetValue("Кэш").AsInterface());
  Ref<IParamValues> values = cache ? cache->GetValues() : nullptr;
  // Without a cache or its values the index starts at -1 and the loop does not run. Counting down
  // matters: the builder inserts at the top, which turns the order round again.
  for (int i = values ? values->Count() - 1 : -1; i >= 0; --i) {
    const Variant value = values->Get_ValueByIndex(i);
    if (!value.IsInterface()) continue;
    if (Ref<IParamDescription> param = Supports<IParamDescription>(value.AsInterface()))
      list.push_back(param);
  }
  // Nothing to build needs no bind description either.
  if (list.empty()) return;
  Ref<IObjectCache> bindCache =
      params->Exists("Кэш") ? params->Get_AsItf<IObjectCache>("Кэш") : nullptr;
  Ref<IObjectsBindDef> def;
  // With a bind cache, a missing bind description raises here, before the first row is added.
  // Without one, the search is left to the builder.
  if (bindCache) {
    def = FindRowBindDef();
    if (!def) RaiseNoRowBind(ClassName());
  }
  // A separate set, so the levels, models and rows written during the build do not end up in the
  // caller's parameters.
  Ref<IParamValues> set =
      TParamValues::Create({{"Представление", params->Get_Value("Представление")}});
  // The rows are laid out once, when all are in: each row inserted at the top would otherwise
  // lay every row out again.
  Ref<IParamsPanelView> view = params->Get_AsItf<IParamsPanelView>("Представление");
  if (view) view->BeginUpdate();
  // Ends the update from a destructor, so the panel is released also when building a row raises
  // halfway.
  struct TEnd {
    Ref<IParamsPanelView> View;
    ~TEnd() {
      if (View) View->EndUpdate();
    }
  } end{view};
  TRowsBuilder(ClassName(), set, bindCache != nullptr, def).Build(list, 0, 0, bindCache);
}
