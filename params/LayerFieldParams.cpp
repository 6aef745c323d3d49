/*
 * Turns layer fields and register definitions into child parameters of a given owner. A field is
 * filtered by its role, its type and the caller's switches, its type code is mapped to a parameter
 * kind, and the child is made, filled in and initialised before the owner receives it. A register
 * definition takes another path, which builds dates, state bounds and dimension flags, but both
 * paths make their parameters through Make. One TLayerFieldParams object holds the owner, prefix,
 * layer and switches for its whole run, together with the kinds already reported as not described.
 * A separate function reads a yes/no option of a parameter.
 */
#include "params/LayerFieldParams.h"

#include <ctime>

#include "controllers/VariablesObject.h"
#include "layer-model/CommonUtils.h"
#include "layer-model/EnumStore.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/LayerRegisterDef.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/manager/LayersManager.h"
#include "params/ConstraintParams.h"
#include "params/ConstraintParamsDefs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Logging.h"
#include "platform/host/Variables.h"

namespace Ulayerfieldparams {

namespace {

//! A comma-text item in double quotes, quotes inside doubled.
std::string Quoted(const std::string& text) {
  // Keeps commas and quotes inside an item from splitting a list: the text a"b becomes "a""b".
  std::string result = "\"";
  for (char c : text) result += c == '"' ? std::string("\"\"") : std::string(1, c);
  return result + "\"";
}

// Only zeros change, so "00.00" becomes "99.99" and the separators stay as they are.
std::string NineMask(const std::string& mask) {
  std::string result = mask;
  for (char& c : result)
    if (c == '0') c = '9';
  return result;
}

//! Whether the field is tied to a book: a classifier, a handler kind or a linked master field.
bool HasBookLink(const Ref<ILayerFieldDescription>& field) {
  // An unset link and a link of 0 both count as no link.
  const Variant linked = field->LinkedField();
  return !field->ClsName().empty() || !field->HandlerName().empty() ||
         (!linked.IsClear() && linked.AsInteger() != 0);
}

//! The description name of a field type and the value type of its reference-book kind (-1: the
//! kind is no reference book); "" for a type that gets no parameter.
struct TKind {
  std::string Name;
  int BookType = -1;
  // Set for the integer and string kinds, which get the book settings only when the field has a
  // book link. The classifier kinds leave it false and get them in either case.
  bool BookOnlyWhenLinked = false;
};

// The name is the tail of a component name and is put after kKindPrefix. Several codes may share a
// kind: 6, 9 and 22 are all classifiers, but 22 takes value type 0 where the others take 1. A code
// that falls to the default makes the caller leave the field out.
TKind KindOfType(int type) {
  switch (type) {
    case 1:
    case 10:
      return {"Целое", 1, true};
    case 2:
    case 4:
      return {"Дробное"};
    case 3:
      return {"Строка", 0, true};
    case 5:
      return {"ДатаСИнтервалом"};
    case 6:
    case 9:
      return {"Классификатор", 1};
    case 22:
      return {"Классификатор", 0};
    case 7:
      return {"ВыпадающийСписок"};
    case 8:
      return {"Перечисление"};
    case 13:
    case 14:
      return {"Ссылка"};
    default:
      return {};
  }
}

// With no entity manager the answer is false, so the kind is treated as not described and nothing
// is created from it.
bool KindDescribed(const std::string& component) {
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  return manager && manager->GetEntityList(Uconstraintparamsdefs::kDescriptionsAlias)
                        ->FindByKey("НаименованиеКомпонента", Variant(component));
}

//! The enumeration's items, each put in front of the text built so far; the final comma stays.
std::string EnumPickList(int enumRef) {
  // The order comes out reversed: items A=1 and then B=2 give "B=2","A=1", with the last comma
  // kept.
  std::string text;
  Ref<TStaticSet> values = GetLayersManager()->GetEnumStore()->GetEnumValues(enumRef);
  for (values->First(); !values->Eof(); values->Next())
    text = Quoted(values->FieldByName("Name")->AsString() + "=" +
                  values->FieldByName("Val")->AsString()) +
           "," + text;
  return text;
}

}  // namespace

std::string TodayText() {
  const std::time_t now = std::time(nullptr);
  // The calendar day is that of the local time zone. localtime_r writes into this variable and not
  // into a buffer shared between calls.
  std::tm local{};
  localtime_r(&now, &local);
  // The dd.mm.yyyy form takes ten characters and a closing zero.
  char text[16];
  std::strftime(text, sizeof text, "%d.%m.%Y", &local);
  return text;
}

// The layer may be nil, as it is for register parameters; the search for calculated book fields
// checks for that.
TLayerFieldParams::TLayerFieldParams(Ref<IParamDescription> owner, std::string prefix,
                                     Ref<ILayer> layer, TFieldSwitches switches)
    : owner_(std::move(owner)),
      prefix_(std::move(prefix)),
      layer_(std::move(layer)),
      switches_(switches) {}

// Returns nil when the kind is not described or cannot be created, and callers must be ready for
// it. The insertion into missing_ succeeds only the first time, so a missing kind is logged once
// per object however many fields ask for it.
Ref<IParamDescription> TLayerFieldParams::Make(const std::string& kind) {
  const std::string component = std::string(Uconstraintparamsdefs::kKindPrefix) + kind;
  Ref<IParamDescription> param;
  if (KindDescribed(component))
    param = Uconstraintparams::CreateParamByDescription(nullptr, component);
  if (!param && missing_.insert(component).second)
    Ulogging::Log("Параметры ограничений: вид параметра не описан: " + component);
  return param;
}

void TLayerFieldParams::AddField(const Ref<ILayerFieldDescription>& field) {
  const std::string name = field->FieldName();
  try {
    AddFieldChild(field);
  } catch (const std::exception& error) {
    // Puts the field's name in front of the cause, so the message shows which field failed. The
    // original exception type is lost; only its text goes on.
    throw EBaseException(kFieldFailed + name + " " + error.what());
  }
}

void TLayerFieldParams::AddFieldChild(const Ref<ILayerFieldDescription>& field) {
  const int role = field->FieldRole();
  const int type = field->FieldType();
  // Detail fields are not stored (role -1): the role rule would leave "ДобавитьПараметрыДет"
  // nothing to add, so it holds for the other fields only.
  if ((role == -1 || role == 0) && type != 14) return;
  // One ground is enough. Role 1 needs no switch, role 3 needs both NonKeys and Calculated, and a
  // type 13 field chosen for its type needs a prefix that does not start with "$Filter".
  const bool selected =
      role == 1 || (role == 2 && switches_.NonKeys) ||
      (role == 3 && switches_.NonKeys && switches_.Calculated) ||
      (type == 13 && switches_.References && !Text::StartsText("$Filter", prefix_)) ||
      (type == 14 && switches_.Details) ||
      (role == 4 && switches_.Dereferenced && type != 13 && type != 14);
  if (!selected) return;
  // References and details can also pass by their role, so their own switches are tested again: a
  // type 13 field of role 1 stops here when References is off.
  if (type == 13 && !switches_.References) return;
  if (type == 14 && !switches_.Details) return;
  // The link test comes before anything is made: a reference over a calculated book field gets
  // nothing.
  if (type == 13 && LinksCalculatedField(field->FieldName())) return;

  TKind kind = KindOfType(type);
  if (kind.Name.empty()) return;
  // Falls back to the plain date when the interval date is not described. The test comes before
  // Make, so the absent interval kind is not logged.
  if (type == 5 && !KindDescribed(std::string(Uconstraintparamsdefs::kKindPrefix) + kind.Name))
    kind.Name = "Дата";
  Ref<IParamDescription> child = Make(kind.Name);
  if (!child) return;
  // Finalizes the child on an early return or an exception for as long as the owner has not
  // received it.
  struct TDrop {
    Ref<IParamDescription> Child;
    ~TDrop() {
      if (Child)
        if (Ref<IObject> object = Supports<IObject>(Child)) object->Finalize();
    }
  } drop{child};

  // Prefix "$Layer" and field A give "$Layer.A". For a detail field SetUpReference may change this
  // name later.
  child->SetName(prefix_ + "." + field->FieldName());
  std::string caption = field->DisplayLabel();
  child->SetCaption(caption);
  child->SetLevel(owner_->GetLevel() + 1);
  // A hidden field still gets its parameter, but an inactive one unless ActivateHidden is set.
  child->SetActive(!field->Hidden() || switches_.ActivateHidden);
  Ref<IParamValues> context =
      Uvariablesobject::VariablesToParamValues(owner_->GetContext(), nullptr);
  // The macros are expanded in the caption variable itself, against the owner's context, so the
  // child is given the caption again only when the call reports success.
  if (Uprojectutils::ExpandContextMacros(caption, Ref<IInterface>(context)))
    child->SetCaption(caption);

  // An integer field without a book link skips this block and stays a plain number, while a type 6
  // field enters it even without a link.
  if (kind.BookType >= 0 && (!kind.BookOnlyWhenLinked || HasBookLink(field))) {
    if (HasBookLink(field)) child->SetProp("ЭтоСправочник", Variant(true));
    child->SetValueType(kind.BookType);
    child->SetMask(NineMask(field->Mask()));
    Ref<IVariables> own = child->GetContext();
    // The layer's number is taken from the owner's value, so the owner must already hold it when
    // its fields are added.
    own->SetValue("LayerID", owner_->GetValue());
    own->SetValue("Layer", Variant(Ref<IInterface>(layer_)));
    own->SetValue("FieldName", Variant(field->FieldName()));
  }
  if (type == 7) child->AddValueListItems(kFlagPickList);
  if (type == 8) child->AddValueListItems(EnumPickList(field->EnumRef()));
  // Comes after the caption is expanded, because a detail's caption is built from the finished
  // text.
  if ((type == 13 || type == 14) && !SetUpReference(child, field)) return;

  child->Initialize(Variant::Null());
  // Released just before the hand-over; otherwise the guard would finalize a child that the owner
  // now holds.
  drop.Child = nullptr;
  owner_->AddChild(child);
}

bool TLayerFieldParams::SetUpReference(const Ref<IParamDescription>& child,
                                       const Ref<ILayerFieldDescription>& field) {
  const bool detail = field->FieldType() == 14;
  const std::string other = field->ClsName();
  std::string name = prefix_ + "." + field->FieldName();
  TLayersManager* manager = GetLayersManager();
  // The field's ClsName is used here as the alias of the detail layer. For a layer over the
  // CalcData table, "$Layer.A" becomes "$Filter.A"; without a prototype the name stays.
  if (detail && Text::StartsText("$Layer", prefix_)) {
    Ref<ILayer> prototype = manager->GetPrototype(Variant(other));
    Ref<ILayerDescription> description = prototype ? prototype->GetDescription() : nullptr;
    // Details computed into the calculated-data table are filtered, not restricted as a layer.
    if (description && Text::SameText(description->TableName(), "CalcData"))
      name = Text::StringReplace(name, "$Layer", "$Filter", true);
  }
  child->SetName(name);
  if (detail) child->SetCaption("Детализация: " + child->GetCaption());
  const int id = manager->GetLayerIDByAlias(other, false);
  // A negative number means that the alias is not known. The error reaches AddField, which adds
  // the field's name.
  if (id < 0) throw EBaseException("Нет слоя " + other);
  child->SetValue(Variant(id));
  // This layer is created only to read its name. The name is copied into a string before the layer
  // is finalized, so nothing below refers to the layer.
  Ref<ILayer> referenced = manager->CreateSystemLayer(Variant(id));
  if (!referenced) throw EBaseException("Нет слоя " + other);
  const std::string layerName = referenced->GetDescription()->Name();
  referenced->Finalize();
  // The pick list has a single item, the layer's name with the same number that was set as the
  // value, so the parameter can show a name for it.
  child->AddValueListItems(Quoted(layerName + "=" + std::to_string(id)));
  return true;
}

// Goes from the field's link to the handbook layer and looks for a linked field of role 3 there.
// If a step of that chain yields nothing, the answer is false and the reference is kept.
bool TLayerFieldParams::LinksCalculatedField(const std::string& fieldName) {
  Ref<ILayerCustomizer> customizer = layer_ ? layer_->GetCustomizer() : nullptr;
  Ref<ILayerHandbookObject> book =
      customizer ? Supports<ILayerHandbookObject>(customizer->GetLinkedFieldInfo(fieldName))
                 : nullptr;
  if (!book) return false;
  Ref<ILayer> handbook = book->GetHandbookLayer();
  Ref<ILayerFieldsDescription> fields =
      handbook ? handbook->GetDescription()->GetFieldsDescription() : nullptr;
  Ref<IList> links = book->GetHandbookFields();
  // Find also moves the field description to the field it found, so FieldRole answers for that
  // field; the two calls must stay in this order.
  for (int i = 0; fields && links && i < links->Size(); ++i)
    if (Ref<IHandbookField> link = Supports<IHandbookField>(links->Get(i)))
      if (fields->Find(link->GetHandbookFieldName()) && fields->FieldRole() == 3) return true;
  return false;
}

// Uses the owner and Make but not the layer, the prefix or the switches. A section whose header
// cannot be made is left out together with its children.
void TLayerFieldParams::AddRegisterParams(const Ref<ILayerRegisterDef>& definition) {
  const int level = owner_->GetLevel() + 1;
  // Shared by all register rows, so each is named, placed, activated and initialised before its
  // parent receives it. A value, a pick list or a check state has to be set before this call.
  auto add = [](const Ref<IParamDescription>& to, const Ref<IParamDescription>& child,
                const std::string& name, const std::string& caption, int childLevel) {
    child->SetName(name);
    child->SetCaption(caption);
    child->SetLevel(childLevel);
    child->SetActive(true);
    child->Initialize(Variant::Null());
    to->AddChild(child);
  };
  // The upper date is added first and starts at today; the lower one is given no value.
  for (const auto& [name, caption] : {std::pair{"$Register.Date.To", "Учетная дата до"},
                                      std::pair{"$Register.Date.From", "Учетная дата от"}}) {
    Ref<IParamDescription> date = Make("Дата");
    if (!date) continue;
    if (std::string(name) == "$Register.Date.To") date->SetValue(Variant(TodayText()));
    add(owner_, date, name, caption, level);
  }
  // Makes a read-only row with two spaces for its value, under which the rows of a section are
  // placed. Returns nil when the kind cannot be made.
  auto header = [&](const std::string& name, const std::string& caption) {
    Ref<IParamDescription> made = Make("Заголовок");
    if (!made) return made;
    made->SetValue(Variant(std::string("  ")));
    made->SetReadOnly(true);
    add(owner_, made, name, caption, level);
    return made;
  };
  Ref<IList> states = definition->States();
  if (states && states->Size() > 0) {
    if (Ref<IParamDescription> head = header("$Register.States", "Состояния")) {
      // Each state follows as its title and code: a state X with code 1 gives "Не
      // выбрано=0","X=1".
      std::string list = Quoted("Не выбрано=0");
      for (int i = 0; i < states->Size(); ++i) {
        Ref<IEntity> state = Supports<IEntity>(states->Get(i));
        if (!state) continue;
        Variant title, code;
        state->GetFieldValue("Название", title);
        state->GetFieldValue("Код", code);
        list += "," + Quoted(VarToStr(title) + "=" +
                             std::to_string(code.IsClear() ? 0 : code.AsInteger()));
      }
      for (const auto& [name, caption] : {std::pair{"$Register.States.Max", "Не более"},
                                          std::pair{"$Register.States.Min", "Не менее"}}) {
        Ref<IParamDescription> bound = Make("ВыпадающийСписок");
        // Both bounds are of the same kind, so when the first cannot be made there is no point in
        // trying the second.
        if (!bound) break;
        // Matches the code of the "Не выбрано" item, so both bounds start with no state chosen.
        bound->SetValue(Variant(std::string("0")));
        bound->AddValueListItems(list);
        add(head, bound, name, caption, head->GetLevel() + 1);
      }
    }
  }
  Ref<IList> dimensions = definition->Dimensions();
  if (!dimensions || dimensions->Size() == 0) return;
  Ref<IParamDescription> head = header("$Register.Dim.Header", "Измерения регистра");
  if (!head) return;
  for (int i = 0; i < dimensions->Size(); ++i) {
    Ref<ILayerRegisterDimension> dimension = Supports<ILayerRegisterDimension>(dimensions->Get(i));
    if (!dimension) continue;
    Ref<IParamDescription> item = Make("ЗаголовокЗнач");
    if (!item) continue;
    // Set before the row is added, so a default dimension is already checked when the header
    // receives it.
    if (dimension->IsDefault()) item->SetCheckState(1);
    add(head, item, "$Register.Dim." + dimension->Name(), dimension->Name(), head->GetLevel() + 1);
    const std::string fieldList = dimension->Fields();
    const std::vector<std::string> fields = Text::CommaTextSplit(fieldList);
    // A blank field list leaves the dimension with its own row but without flags; this keeps a
    // flag with an empty field name from being made.
    if (fields.size() <= 1 && Text::Trim(fieldList).empty()) continue;
    for (const std::string& field : fields) {
      Ref<IParamDescription> flag = Make("Флаг");
      if (!flag) break;
      // The name has a fixed "$Layer." in front whatever prefix the object was given: field A
      // gives "$Layer.A.Группировать".
      add(item, flag, "$Layer." + field + ".Группировать", field, item->GetLevel() + 1);
    }
  }
}

void AddLayerFieldParam(const Ref<IParamDescription>& owner,
                        const Ref<ILayerFieldDescription>& field, const std::string& prefix,
                        const Ref<ILayer>& layer, const TFieldSwitches& switches) {
  // The object lives for this one call, so a kind that is not described is logged again for each
  // field passed this way. Keeping one TLayerFieldParams for a whole layer logs it once.
  TLayerFieldParams(owner, prefix, layer, switches).AddField(field);
}

void AddRegisterParams(const Ref<ILayerRegisterDef>& definition,
                       const Ref<IParamDescription>& owner) {
  // Register rows read neither the layer nor the switches, so nil and the default switches are
  // enough.
  TLayerFieldParams(owner, "$Layer", nullptr, {}).AddRegisterParams(definition);
}

bool ReadParamOption(const Ref<IParamDescription>& param, const Ref<IParamValues>& params,
                     const std::string& name) {
  // The parameter's own set wins even when it holds a false value; the given params are looked at
  // only when the name is absent from it.
  if (Ref<IVariables> set = param->GetParamSet(); set && set->Exists(name))
    return VariantToBool(set->GetValue(name));
  const bool answer = params && params->Exists(name) && VariantToBool(params->Get_Value(name));
  // With kPassDown on, the answer is stored with the parameter as 1 or 0, a negative one too, so a
  // later read finds it in the parameter's own set. An option given nowhere is false and is stored
  // as 0.
  if (params && params->Exists(kPassDown) && VariantToBool(params->Get_Value(kPassDown)))
    param->SetParamSetValue(name, Variant(answer ? 1 : 0));
  return answer;
}

}  // namespace Ulayerfieldparams
