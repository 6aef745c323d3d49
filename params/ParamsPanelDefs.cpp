/*
 * Backs the panel's parameter definitions with stored records and with objects held in memory. An
 * assembly finds its parameters, and a parameter its style and handler connections, by id through
 * other entity lists, so these links are resolved on request and not when a record loads. The
 * overlay starts from a snapshot of another definition and forwards to it only what it doesn't
 * hold itself. TParamStyle turns a style's two texts into sets, and registration ties the three
 * aliases to their list classes.
 */
#include "params/ParamsPanelDefs.h"

#include "controllers/ControllerDefLists.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/events/Controller.h"

using namespace Uparamspaneldefs;

// ---- The records -------------------------------------------------------------------------------

Ref<IList> TParamsAssemblyDef::GetParams() {
  return SelectRelated(kParamsAlias, "ИДСборки", std::to_string(GetID()));
}

Variant TParamBaseDef::GetValue() {
  Variant value;
  GetFieldValue("Значение", value);
  return value;
}

// Answers the kept style if there is one, otherwise looks it up by the stored code. A code that
// finds no style ends like a null one: with code 7 and no style 7, the answer is nil, or
// EUnresolvRef where the column is required.
Ref<IParamBaseStyleDef> TParamBaseDef::Get_fParamStyle() {
  // A kept style whose record is no longer live is dropped first, so that the lookup below runs
  // again instead of answering a dead reference.
  if (style_ && !Urecordadapter::IsLiveReference(Ref<IInterface>(style_))) style_ = nullptr;
  if (!style_ && !IsFieldNull("КодСтиля")) {
    Ref<TLayerEntityList> styles = EntityManager()->GetEntityList(kStylesAlias);
    Ref<IParamBaseStyleDef> found;
    if (styles->FindByKey({Variant(FieldAsInteger("КодСтиля"))}, found)) style_ = found;
  }
  if (!style_) {
    Ref<TLayerEntityList> list = OwnerList();
    if (list && list->IsFieldRequired("КодСтиля"))
      throw EUnresolvRef(ToString(), "Get_fParamStyle");
  }
  return style_;
}

// Field and kept reference change together; otherwise the getter would go on answering the
// previous style.
void TParamBaseDef::Set_ParamStyle(const Ref<IParamBaseStyleDef>& style) {
  SetFieldValue("КодСтиля", style ? Variant(style->GetID()) : Variant::Null());
  style_ = style;
}

Ref<IList> TParamBaseDef::GetHandlerConnections() {
  return SelectRelated(Ucontrollerdefs::kConnectionsAlias, "ИДЗаголовка", std::to_string(GetID()));
}

void TParamBaseDef::DoFinalize() {
  style_ = nullptr;
  TRecordAdapter::DoFinalize();
}

// ---- The lists ---------------------------------------------------------------------------------

void TParamsAssemblyDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  RequiredColumn("Название");
}

void TParamBaseDefList::BindColumns(const std::string& alias) {
  TLayerEntityList::BindColumns(alias);
  for (const char* name : {"ИД", "Заголовок", "Имя", "Значение", "ТипЗначения", "Уровень", "Маска",
                           "Позиция", "ВключитьОтключить", "Видимость", "Редактирование", "Тэг",
                           "СписокЗначений", "КодСтиля", "ИДСборки", "ТипОграничения"})
    RequiredColumn(name);
  // This index gives TParamsAssemblyDef::GetParams its order; the list doesn't derive from the
  // "ИД"-indexed one, so it sets its own.
  GetData()->SetIndexFieldNames("Имя");
}

void TParamBaseStyleDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"Наименование", "СтильРедватирования", "Опции"}) RequiredColumn(name);
}

// ---- In memory ---------------------------------------------------------------------------------

Ref<IList> TParamBaseDefImpl::GetHandlerConnections() {
  return MakeRef<TArrayList>();
}

void TParamBaseDefImpl::DoFinalize() {
  style_ = nullptr;
  TEventedObject::DoFinalize();
}

// The base must not be nil, since it is read at once. The values are copied here, so later changes
// to the base don't show in them; condition type and handler connections are still read from the
// base on each call.
TParamBaseDefOverlay::TParamBaseDefOverlay(const Ref<IParamBaseDef>& base) : base_(base) {
  SetCaption(base->GetCaption());
  SetName(base->GetName());
  SetValue(base->GetValue());
  SetValueType(base->GetValueType());
  SetLevel(base->GetLevel());
  SetMask(base->GetMask());
  SetEditing(base->GetEditing());
  SetPosition(base->GetPosition());
  SetEnabled(base->GetEnabled());
  SetVisible(base->GetVisible());
  SetTag(base->GetTag());
  SetValueList(base->GetValueList());
  if (Ref<IParamBaseStyleDef> style = base->Get_fParamStyle()) {
    // The style is copied into a separate object, because sharing the base's would let a text
    // written through the overlay reach the stored style. The copy's id is 0, and a base without a
    // style leaves the overlay without one.
    auto copy = MakeRef<TParamBaseStyleDefImpl>();
    copy->SetName(style->GetName());
    copy->SetEditStyleText(style->GetEditStyleText());
    copy->SetOptionsText(style->GetOptionsText());
    Set_ParamStyle(Ref<IParamBaseStyleDef>(copy));
  }
}

Ref<IList> TParamBaseDefOverlay::GetHandlerConnections() {
  if (connections_) return connections_;
  // Once finalizing has cleared the base, the answer is a new empty list.
  return base_ ? base_->GetHandlerConnections() : TParamBaseDefImpl::GetHandlerConnections();
}

// The inherited getter is constantly empty, so the base has to be asked.
std::string TParamBaseDefOverlay::GetConditionType() {
  return base_ ? base_->GetConditionType() : std::string();
}

void TParamBaseDefOverlay::DoFinalize() {
  base_ = nullptr;
  connections_ = nullptr;
  TParamBaseDefImpl::DoFinalize();
}

// ---- The style converter -----------------------------------------------------------------------

namespace {
// Shared by both converters: the name table decides which names are accepted, and setName and
// method only shape the error. The first failure raises, so no partial set is returned.
uint32_t Convert(const std::string& text, const std::vector<std::string>& names,
                 const char* setName, const char* method) {
  uint32_t set = 0;
  std::string unknown;
  if (!Uparamsinspector::NameSetOf(text, names, set, unknown))
    throw EIllegalArgumentException(
        "TParamStyle", "Значение " + unknown + " не поддерживается объктом " + setName, method);
  return set;
}
}  // namespace

Uparamsinspector::TEditorButtonStyles TParamStyle::ConvParamStyletoEditStyle(
    const std::string& text) {
  return Convert(text, Uparamsinspector::EditorButtonStyleNames(), "TEditorButtonStyles",
                 "ConvParamStyletoEditStyle");
}

Uparamsinspector::TPropOptions TParamStyle::ConvParamStyletoOptions(const std::string& text) {
  return Convert(text, Uparamsinspector::PropOptionNames(), "TPropOptions",
                 "ConvParamStyletoOptions");
}

TParamStyle::TParamStyle(const Ref<IParamBaseStyle>& style) : style_(style) {
  // A nil style is accepted and leaves both sets at 0.
  if (!style) return;
  editStyle_ = ConvParamStyletoEditStyle(style->GetEditStyleText());
  options_ = ConvParamStyletoOptions(style->GetOptionsText());
}

// ---- Registration ------------------------------------------------------------------------------

namespace Uparamspaneldefs {

namespace {
// One table serves both registering and naming, so the two can't drift apart; it is built on the
// first call.
const std::vector<Uentitymanager::TEntityListRow>& Rows() {
  using Uentitymanager::ListRow;
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      ListRow<TParamsAssemblyDefList>(kAssembliesAlias),
      ListRow<TParamBaseDefList>(kParamsAlias),
      ListRow<TParamBaseStyleDefList>(kStylesAlias),
  };
  return rows;
}
}  // namespace

void RegisterParamsPanelDefLists() {
  Uentitymanager::RegisterEntityLists(Rows());
}

TRegisteredNames ParamsPanelDefListsNames() {
  return Uentitymanager::NamesOf(Rows());
}

}  // namespace Uparamspaneldefs
