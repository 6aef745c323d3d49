#include "params/ChoiceParamControllers.h"

#include <functional>

#include "handbooks/HandbookLinkedKinds.h"
#include "layer-model/CommonUtils.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/LinkedFieldInfo.h"
#include "layer-model/ProjectUtils.h"
#include "layer-model/RecordAdapter.h"
#include "layer-model/RecordCaption.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerHandbookDialog.h"
#include "layer-runtime/manager/LayersManager.h"
#include "params/ConstraintParamsPanel.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/events/EventedObject.h"
#include "platform/host/HandbookCollection.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/KeyState.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "workflow/FacialAccRights.h"

using Uparamvalues::ParamOf;

namespace Uchoiceparams {

namespace {

//! Static-set option: Post refuses null required fields. The scratch record of a choice is
//! accepted without it.
constexpr uint32_t kRequiredCheck = 0x20;
//! Field types and roles the choice reads.
constexpr int kDateType = 5;
constexpr int kComputedRole = 5;

std::string NineMask(const std::string& mask) {
  return Uconstraintparamspanel::RowMask(mask);
}

//! A number as the conversion reads it: the framework's error for text that is none.
int64_t CodeNumber(const std::string& item) {
  return Text::StrToInt(Text::Trim(item));
}

//! The row of "Объект" when it is a live panel row.
Ref<IParamsPanelRow> RowOf(const Ref<IParamValues>& params) {
  if (!params->Exists("Объект")) return nullptr;
  return Uparamspanel::RowOf(params->Get_AsObject("Объект"));
}

//! The choice handed to the caller and the row: "Значение" and the check state (the parameter's
//! own too, so that a parameter without a row reads the same).
void Answer(const Ref<IParamValues>& params, const Ref<IParamDescription>& param,
            const TChosenCodes& chosen) {
  params->Set_Value("Значение", Variant(chosen.Text));
  param->SetCheckState(chosen.CheckState);
  if (Ref<IParamsPanelRow> row = RowOf(params)) row->SetCheckState(chosen.CheckState);
}

//! Runs `body` with the events switched off and switches them on again however it ends.
void WithEventsOff(const Ref<IConnectionPoints>& events, const std::string& names,
                   const std::function<void()>& body) {
  if (!events) return body();
  events->DisableEvents(names);
  try {
    body();
  } catch (...) {
    events->EnableEvents(names);
    throw;
  }
  events->EnableEvents(names);
}

//! One field record of the fields description: the values the chooser needs.
struct TFieldRow {
  std::string Name, LinkedName;
};

//! The codes chosen in the reference book of `link` for the scratch layer `layer`.
std::vector<std::string> ChooseInReferenceBook(const Ref<IParamDescription>& param,
                                               const Ref<ILayer>& layer, ILayerDataLinkedInfo& link,
                                               TLinkedFieldInfo* linkInfo,
                                               const std::string& fieldName,
                                               const std::vector<TFieldRow>& siblings) {
  Ref<TStaticSet> data = layer->GetData();
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  Ref<IConnectionPoints> events = Supports<IConnectionPoints>(layer);
  data->Append();
  const int filled = PrefillScratchRecord(param->GetOwner(), layer);
  Ref<IList> selected;
  // Without a single sibling value the reference book is not narrowed.
  try {
    WithEventsOff(filled == 0 ? events : nullptr, "ФильтрацияСправочника", [&] {
      link.ShowHandbookForMultiselect(*data, "", selected, Ref<IVariables>(MakeRef<TVariables>()),
                                      true);
    });
  } catch (...) {
    // The scratch record goes with a failed choice.
    if (data->State() != dsBrowse) data->Cancel();
    throw;
  }
  std::vector<std::string> codes;
  WithEventsOff(events, "ДоПринятияИзменений,ПослеПринятияИзменений", [&] {
    if (data->State() != dsBrowse) data->Cancel();
    if (!data->IsEmpty() || !selected) return;
    const bool hasField = fields->Find(fieldName);
    const std::string linkedName = hasField ? fields->LinkedName() : std::string();
    for (int i = 0; i < selected->Size(); ++i) {
      Ref<IEntity> record = Supports<IEntity>(selected->Get(i));
      if (!record) continue;
      auto valueOf = [&](const std::string& column, Variant& value) {
        if (column.empty() || !record->HasField(column)) return false;
        record->GetFieldValue(column, value);
        return !value.IsClear();
      };
      Variant value;
      if (!siblings.empty()) {
        if (!hasField) continue;
        if (valueOf(linkedName, value)) codes.push_back(VarToStr(value));
        // The chosen record's linked values go into a record of the layer, as the link would
        // write them.
        data->Append();
        for (const TFieldRow& sibling : siblings) {
          Variant linked;
          TField* target = data->FindField(sibling.Name);
          if (!target || !valueOf(sibling.LinkedName, linked)) continue;
          try {
            target->SetValue(linked);
          } catch (const EBaseException&) {
            // A value the field does not take is left out; the others still go in.
          }
        }
        data->Post();
      } else if (TFieldLinkInfo* own = linkInfo ? linkInfo->FindLinkByField(fieldName) : nullptr) {
        if (valueOf(own->ParamName, value)) codes.push_back(VarToStr(value));
      }
    }
    if (!Text::SameText(layer->GetDescription()->TableName(), "CalcData")) layer->CalculateAll();
  });
  return codes;
}

}  // namespace

std::string TypedClsCode(const std::string& text, bool complete) {
  std::string result = text;
  for (char& c : result)
    if (c == ' ' || (complete && c == '_')) c = complete ? '0' : '_';
  return Text::StringReplace(result, ".", "");
}

std::string ShownClsCodes(const std::string& value, const std::string& mask, int valueType) {
  std::vector<std::string> items = Text::CommaTextSplit(value);
  if (mask.empty()) return Text::CommaTextJoin(items);
  for (std::string& item : items) {
    if (valueType != 0 && item.find('_') == std::string::npos) {
      if (valueType == 5 && item.find('-') != std::string::npos) continue;
      item = Clsmasks::FormatCLS(CodeNumber(item), mask, true);
    } else {
      item = Clsmasks::FormatClsStr(item, mask, true);
    }
  }
  return Text::CommaTextJoin(items);
}

TChosenCodes ChosenCodes(const std::vector<std::string>& codes, const std::string& mask,
                         bool numeric) {
  const std::string nine = NineMask(mask);
  if (codes.size() >= 2) {
    std::vector<std::string> shown;
    for (const std::string& code : codes)
      shown.push_back(Clsmasks::FormatClsStr(code, nine, false));
    return {Text::CommaTextJoin(shown), 4};
  }
  if (codes.size() == 1)
    return {numeric ? Clsmasks::FormatClsStr(codes.front(), nine, false) : codes.front(), 0};
  return {};
}

TChosenCodes ChosenFacialAccounts(const std::string& chosen, const std::string& mask) {
  const std::string nine = NineMask(mask);
  std::vector<std::string> items = Text::CommaTextSplit(chosen);
  for (std::string& item : items)
    if (item.find('-') == std::string::npos)
      item = Clsmasks::FormatCLS(CodeNumber(item), nine, false);
  if (items.empty()) return {};
  return {Text::CommaTextJoin(items), items.size() >= 2 ? 4 : 0};
}

std::string FacialAccountsFilter(const std::vector<int64_t>* accounts) {
  if (!accounts || accounts->empty()) return "";
  Ref<IAdvancedConditionConstructor> c = Ulayerhelpers::ConditionConstructor();
  Ref<IDocCondition> joined;
  for (int64_t account : *accounts) {
    if (account == 0) return "";
    // The bounds are integer operands of the node, never text spliced into a filter.
    Ref<IDocCondition> range = c->CreateCondition(
        coBetween, {Ref<IInterface>(c->CreateFieldOperand("ID")),
                    Ref<IInterface>(c->CreateValueOperand(Variant(account))),
                    Ref<IInterface>(c->CreateValueOperand(
                        Variant(Ufacialaccrights::FacialAccRangeEnd(account))))});
    joined = joined ? c->CreateCondition(coOr, {Ref<IInterface>(joined), Ref<IInterface>(range)})
                    : range;
  }
  return joined->GetFilterText();
}

int PrefillScratchRecord(const Ref<IParamDescription>& owner, const Ref<ILayer>& layer) {
  if (!owner) return 0;
  Ref<IStringKeyMap> children = owner->GetChildMap();
  Ref<TStaticSet> data = layer->GetData();
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  if (!children || !data || !fields) return 0;
  int filled = 0;
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const std::string name = fields->FieldName();
    Ref<IParamDescription> sibling = Supports<IParamDescription>(children->Get("$Layer." + name));
    if (!sibling || fields->FieldRole() == kComputedRole) continue;
    const Variant value = sibling->GetValue();
    if (value.IsClear()) continue;
    const std::string text = VarToStr(value);
    if (text.empty() || text.find_first_of(",_") != std::string::npos) continue;
    TField* target = data->FindField(name);
    if (!target) continue;
    if (fields->FieldType() == kDateType) {
      TDateTime date{};
      if (!TryStrToDateTime(text, date)) continue;
      target->SetAsDateTime(date);
    } else {
      // The field converts the text to its own type: a value, never a condition.
      target->SetAsString(text);
    }
    ++filled;
  }
  return filled;
}

TChosenCodes ChooseCodes(const Ref<IParamDescription>& param) {
  Ref<IVariables> context = param->GetContext();
  const Variant held = context->Exists("Layer") ? context->GetValue("Layer") : Variant::Null();
  Ref<ILayer> layer = held.IsInterface() ? Supports<ILayer>(held.AsInterface()) : nullptr;
  if (!layer) return {};
  const Variant versionParam =
      context->Exists("ПараметрВерсия") ? context->GetValue("ПараметрВерсия") : Variant::Null();
  if (versionParam.IsInterface())
    if (Ref<IParamDescription> version = Supports<IParamDescription>(versionParam.AsInterface()))
      layer->GetContextParams()->SetValue("$Version.ВерсияДанных", version->GetValue());

  // The layer becomes a scratch that starts empty and accepts a record without its required
  // fields. Its fields description is the prototype's, shared by every layer of the alias, so it
  // is read only: the data set's own required check is what goes.
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  layer->SetLayerOptions(0);
  Ref<TStaticSet> data = layer->GetData();
  data->SetOptions(data->Options() & ~kRequiredCheck);
  layer->OpenEmpty();

  const std::string fieldName =
      context->Exists("FieldName") ? VarToStr(context->GetValue("FieldName")) : std::string();
  std::string mainField = fieldName;
  std::vector<TFieldRow> siblings;
  if (fields->Find(fieldName) && !fields->LinkedField().IsClear() &&
      fields->LinkedField().AsInteger() > 0) {
    // A secondary field of a link: the link is its main field's, the siblings are every field of
    // the same link.
    const int64_t master = fields->LinkedField().AsInteger();
    int found = 0;
    for (fields->First(); !fields->Eof(); fields->Next()) {
      if (fields->ID() == master) {
        ++found;
        mainField = fields->FieldName();
      }
      const Variant linked = fields->LinkedField();
      if (!linked.IsClear() && linked.AsInteger() == master)
        siblings.push_back({fields->FieldName(), fields->LinkedName()});
    }
    if (found != 1) throw EBaseException(kBrokenLink);
  }
  Ref<ILayerCustomizer> customizer = layer->GetCustomizer();
  Ref<IObject> info = customizer ? customizer->GetLinkedFieldInfo(mainField) : nullptr;
  if (!info) return {};

  std::vector<std::string> codes;
  if (auto* cls = dynamic_cast<TClsLinkedFieldInfo*>(info.get())) {
    Ref<IHandBookCollection> books = cls->Collection();
    std::string chosen;
    if (books && books->ChooseClassifierCodes(cls->GetClassifierName(), 0, "", "", chosen))
      codes = Text::CommaTextSplit(chosen);
  } else if (Ref<ILayerDataLinkedInfo> link = Supports<ILayerDataLinkedInfo>(info)) {
    codes = ChooseInReferenceBook(param, layer, *link, dynamic_cast<TLinkedFieldInfo*>(info.get()),
                                  fieldName, siblings);
  }
  return ChosenCodes(codes, param->GetMask(), param->GetValueType() != 0);
}

}  // namespace Uchoiceparams

using namespace Uchoiceparams;

void TEditButtonClickClsParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "Объект"});
  Ref<IParamDescription> param = ParamOf(params);
  Answer(params, param, ChooseCodes(param));
}

void TEditButtonClickFacAccClsParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "Объект"});
  Ref<IParamDescription> param = ParamOf(params);
  // The classifier link of facial accounts, set in the host's context as a layer field's would be.
  Ref<TClsLinkedFieldInfo> link = MakeRef<TClsLinkedFieldInfo>();
  link->FieldName = kFacialAccClassifier;
  link->SetParam("ClsName", Variant(kFacialAccClassifier));
  link->SetContext(Uprojectutils::GetHostApplication());
  // The rights narrow the choice; without the service (or its answer) it is not narrowed.
  std::vector<int64_t> rights;
  bool listed = false;
  if (Ref<IFacialAccsRightInfoProvider> provider =
          Uglobalvars::ObjectFactory()->GetSingletonAs<IFacialAccsRightInfoProvider>(
              kFacialAccRightsService))
    listed = provider->GetCurrentUserRightInfo(rights);
  const std::string filter = FacialAccountsFilter(listed ? &rights : nullptr);
  TChosenCodes chosen;
  std::string codes;
  Ref<IHandBookCollection> books = link->Collection();
  if (books && books->ChooseClassifierCodes(link->GetClassifierName(), 0, filter, "", codes))
    chosen = ChosenFacialAccounts(codes, param->GetMask());
  Answer(params, param, chosen);
}

void TEditButtonClickShowHandbookController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "Алиас", "ИмяПоля"});
  const std::string alias = params->Get_AsString("Алиас");
  const std::string fieldName = params->Get_AsString("ИмяПоля");
  TLayersManager* manager = GetLayersManager();
  if (!manager) throw EBaseException(ClassName(), "не могу получить менеждер слоев", "Perform");
  Ref<ILayer> created = manager->CreateLayer(Variant(alias), 1);
  struct TEnd {
    Ref<ILayer> Layer;
    ~TEnd() { Layer->Finalize(); }
  } end{created};
  auto* layer = dynamic_cast<TLayer*>(created.get());
  if (!layer) throw EInvalidCast();
  layer->Open(nullptr, false);
  layer->CalculateAll();
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  if (!fields->Find(fieldName))
    throw EBaseException("TEditButtonClickShowHandbookController: не найдено поле " + fieldName +
                         " в слое " + alias);
  Ref<ILayerHandbookDialog> form =
      Supports<ILayerHandbookDialog>(Umodalhost::CreateDialog(kLayerHandbookDialogClass));
  if (!form)
    throw EBaseException(ClassName(),
                         std::string("Диалог не предоставлен: ") + kLayerHandbookDialogClass,
                         "Perform");
  form->SetMultiSelectButtonVisible(false);
  form->SetMultiSelect(false);
  // The caption says what is chosen and from which book.
  const Variant given = params->Get_Value("Параметр");
  Ref<IParamDescription> param =
      given.IsInterface() ? Supports<IParamDescription>(given.AsInterface()) : nullptr;
  const std::string what = param ? Text::Trim(param->GetCaption()) : std::string();
  const std::string book = Text::Trim(layer->GetDescription()->Name());
  const std::string caption = (what.empty() ? "Выбор" : "Выбор «" + what + "»") +
                              " из справочника «" + (book.empty() ? alias : book) + "»";
  // The form gives the keyboard focus back to the window that had it when it ends.
  const int result = form->ShowHandbookWithCaption(created, caption, nullptr);
  form = nullptr;
  Ref<TStaticSet> data = layer->GetData();
  if (result != mrOK || !data || data->IsEmpty()) return;
  const std::string value = data->FieldByName(fieldName)->AsString();
  params->Set_Value("Значение", Variant(value));
  // The row shows the record as the book shows it (its code and name), not the stored value.
  const std::string shown =
      Urecordcaption::RecordCaption(*data, data->ActiveBuffer(), fields, false);
  Uparamvalues::SetShownText(param, value, shown);
}

void TSetValueClsParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "Текст"});
  Ref<IParamDescription> param = ParamOf(params);
  Ref<IKeyState> keys = Ukeystate::GetKeyState();
  const bool complete = keys->IsKeyDown(vkReturn) && !keys->IsKeyDown(vkShift);
  const std::string text = TypedClsCode(params->Get_AsString("Текст"), complete);
  param->SetValue(Variant(text));
  params->Set_Value("Текст", Variant(text));
  params->Set_Value("Результат", Variant(true));
}

void TGetValueClsParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр"});
  Ref<IParamDescription> param = ParamOf(params);
  params->Set_Value("Текст", Variant(ShownClsCodes(VarToStr(param->GetValue()), param->GetMask(),
                                                   param->GetValueType())));
}

void TSetCheckStateParamUserController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Состояние", "Параметр"});
  Ref<IParamDescription> param = ParamOf(params);
  const Variant given = params->Get_Value("Состояние");
  const int state = given.IsClear() ? 0 : static_cast<int>(given.AsInteger());
  param->SetCheckState(state);
  param->SetReadOnly(state != 0);
  param->SetProp("ЭтоСписок", Variant(state == 0));
  if (state != 0) {
    if (Ref<IHostUser> user = Supports<IHostUser>(Uprojectutils::GetHostApplication())) {
      const std::string name = user->GetUserDisplayName();
      int position = -1;
      const std::vector<std::string> items = Text::CommaTextSplit(param->GetValueList());
      for (size_t i = 0; i < items.size() && position < 0; ++i)
        if (Ucommonutils::ExtractNamePart(items[i]) == name) position = static_cast<int>(i);
      param->SetValue(Variant(position));
    }
  } else {
    param->SetValue(Variant(std::string()));
  }
  // The row shows the new state: the row builder, asked for by name, sets it up again (a call
  // without a row, or a system without the builder, leaves it).
  if (!params->Exists("Объект") || params->Get_Value("Объект").IsClear()) return;
  Ref<IController> builder;
  try {
    builder = Ucontrollersitf::CreateController(TCustomizeParamByModelController::RegisteredName);
  } catch (const EControllerNotRegistered&) {
    return;
  }
  builder->Perform(TParamValues::Create({{"МодельПараметра", Variant(Ref<IInterface>(param))},
                                         {"Объект", params->Get_Value("Объект")}}));
}

void TGetValuePropController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление"});
  Ref<IParamsPanelView> view = params->Get_AsItf<IParamsPanelView>("Представление");
  if (!view || view->RowCount() < 1) return;
  // The row shows what its text handler answers now; its editor is put together again with it.
  if (Ref<IParamsPanelRow> first = view->RowAt(0)) first->NotifyChanged(2);
  view->RefreshEditor();
}
