/*
 * Evaluates a formula text by registering a computed layer for it and calculating a layer created
 * from that prototype. ParseValue derives an alias from the text and the evaluator's settings, and
 * registers a prototype only when the layers manager does not find one under it. Prototypes are
 * kept by the manager, not the evaluator, so a later call with the same text and settings finds
 * the earlier one. The caller's context, its aspects and the condition hand-over must all be on
 * the layer before CalculateAll, which is why their order in ParseValue matters.
 */
#include "layer-controllers/CalcFormulaInLayers.h"

#include <cstdint>

#include "controllers/VariablesObject.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/LayersFactory.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Fnv.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerNames.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/sql/QueryManager.h"

namespace {

constexpr const char* kConnectAspects = Ucontrollernames::kConnectAspects;
constexpr const char* kAspectsVariable = "$Source.Aspects";

//! The text of a context variable ("" when absent).
std::string ContextText(const Ref<IVariables>& context, const char* name) {
  return context && context->Exists(name) ? VarToStr(context->GetValue(name)) : std::string();
}

//! The length an alias can have (the layers' alias column).
constexpr size_t kAliasRoom = 255;
constexpr const char* kHexDigits = "0123456789ABCDEF";

//! The formula of the field "Result" of a formula prototype.
std::string FormulaOf(const Ref<ILayer>& prototype) {
  // Find puts the fields description on the row of "Result", and Formula reads that row. A
  // prototype without a description or without that field gives "".
  Ref<ILayerDescription> description = prototype->GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  return fields && fields->Find("Result") ? fields->Formula() : std::string();
}

//! Describes the computed layer of one formula and registers it as a prototype.
Ref<ILayer> RegisterFormulaPrototype(TLayersManager& manager, const std::string& alias,
                                     const std::string& expression, int fieldType,
                                     const std::string& agrFunc) {
  Ref<TLayerDescription> description = MakeRef<TLayerDescription>();
  if (!description->GetDataSet())
    throw EBaseException("TCalcFormulaInLayers.ParseValue: в Descr.Data требуется TStaticSet");
  description->SetQueryManager(manager.GetQueryManager());
  description->Open(0);
  description->Append();
  description->FieldByName("ID")->SetAsInteger(NewTemporaryLayerID());
  description->FieldByName("Alias")->SetAsString(alias);
  description->FieldByName("TableName")->SetAsString("CalcData");
  description->FieldByName("UseVersions")->SetAsInteger(1);
  description->Post();
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  fields->Append();
  fields->SetFieldName("Result");
  fields->SetFieldType(fieldType);
  fields->SetFieldRole(3);
  fields->SetFormula(expression);
  fields->SetAggregateFunc(agrFunc);
  fields->Post();
  return manager.RegisterPrototype(Ref<ILayerDescription>(description), false, true);
}

//! Fills the formula layer's context from the caller's context; answers the aspect list a
//! source layer names.
std::string FillContext(const Ref<ILayer>& layer, const Ref<IInterface>& context) {
  // The first interface that fits decides: parameter set, then variables, then layer. Only the
  // layer branch can answer an aspect list; for the other two the list arrives among the copied
  // variables, where ParseValue looks for it.
  Ref<IVariables> own = layer->GetContextParams();
  if (!context) return {};
  if (Ref<IParamValues> params = Supports<IParamValues>(context)) {
    Uvariablesobject::ParamValuesToVariables(params, own);
    return {};
  }
  if (Ref<IVariables> variables = Supports<IVariables>(context)) {
    own->AddAll(variables);
    return {};
  }
  Ref<ILayer> source = Supports<ILayer>(context);
  if (!source) return {};
  // The event comes before the source context is read, so changes its handlers make to that
  // context are still copied below.
  source->FireEvent("НастройкаСлояИсточника",
                    TParamValues::Create({{"Источник", Variant(Ref<IInterface>(layer))}}));
  Ref<IVariables> sourceContext = source->GetContextParams();
  own->AddAll(Uvariablesobject::CreateContextForLayer(Ref<IInterface>(source), sourceContext,
                                                      Ref<IConnectionPoints>(source)));
  return ContextText(sourceContext, kAspectsVariable);
}

}  // namespace

std::string TCalcFormulaInLayers::PrototypeAlias(const std::string& expression,
                                                 bool* digest) const {
  // A registered name holds no control characters: line breaks and tabs of a formula are
  // written as "\xHH" (and a backslash doubled), so that different texts keep different names.
  std::string text;
  // The loop takes bytes as unsigned, so bytes of 0x80 and above (UTF-8 letters) are not mistaken
  // for control characters. A tab (9) becomes "\x09", while a formula that literally contains \x09
  // becomes "\\x09", so the two stay apart.
  for (unsigned char c : expression) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      text += std::string("\\x") + kHexDigits[c >> 4] + kHexDigits[c & 15];
    } else {
      text += static_cast<char>(c);
    }
  }
  // With the default settings the head is the prefix followed by "4SUM", so the formula "x+1" ends
  // in "4SUMx+1". The room is checked against the escaped text, not the raw one.
  const std::string head = PrototypePrefix + std::to_string(FieldType) + AgrFunc;
  if (digest) *digest = Text::Length(head + text) > kAliasRoom;
  if (Text::Length(head + text) <= kAliasRoom) return head + text;
  // Too long for an alias: a digest of the text and its length stand for it.
  const uint64_t hash = TFnv1a64().AddBytes(expression).Value();
  std::string hex;
  // Shifts 60 down to 0 in steps of 4 give 16 digits, highest first.
  for (int shift = 60; shift >= 0; shift -= 4) hex += kHexDigits[(hash >> shift) & 15];
  // The hash and the length, in bytes, are those of the raw expression, not of the escaped text.
  return head + "#" + hex + "." + std::to_string(expression.size());
}

void TCalcFormulaInLayers::ParseValue(const std::string& expression, const Ref<IInterface>& context,
                                      Variant& value) {
  TLayersManager* manager = GetLayersManager();
  if (!manager) throw EBaseException("Менеджер слоев не доступен");
  // A digest alias may be taken by another text: the next free or matching one serves.
  bool digest = false;
  const std::string base = PrototypeAlias(expression, &digest);
  std::string alias = base;
  // A plain alias carries the text itself, so a prototype found under it is used at once. A digest
  // alias is accepted only when the stored formula equals the expression apart from outer blanks;
  // otherwise the search goes on with base.1, base.2 and so on until a match or a free alias turns
  // up.
  for (int n = 1;; ++n) {
    Ref<ILayer> prototype = manager->FindPrototype(Variant(alias));
    if (!prototype) {
      RegisterFormulaPrototype(*manager, alias, expression, FieldType, AgrFunc);
      break;
    }
    if (!digest || Text::Trim(FormulaOf(prototype)) == Text::Trim(expression)) break;
    alias = base + "." + std::to_string(n);
  }
  Ref<ILayer> layer = manager->CreateLayer(Variant(alias));
  layer->OpenEmpty();

  std::string aspects = FillContext(layer, context);
  // The layer's own variable, when it exists, replaces the list answered by FillContext, even with
  // an empty text, and then no aspects are connected.
  if (Ref<IVariables> own = layer->GetContextParams(); own && own->Exists(kAspectsVariable))
    aspects = VarToStr(own->GetValue(kAspectsVariable));
  Ref<IList> connected;
  if (!aspects.empty()) {
    Ref<IParamValues> connect = TParamValues::Create(
        {{"Интерфейс", Variant(Ref<IInterface>(layer))}, {"СписокАспектов", Variant(aspects)}});
    Ucontrollersitf::CreateController(kConnectAspects)->Perform(connect);
    if (connect->Exists("СписокПодключенныхАспектов"))
      connected = connect->Get_AsItf<IList>("СписокПодключенныхАспектов");
  }
  // Connected before CalculateAll so that it is already in place when the calculation passes
  // parameters to the source layers.
  layer->ConnectController("ПередачаПараметров",
                           Ref<IController>(MakeRef<TDownUserConditionToSource>()));
  layer->CalculateAll();
  value = Variant(layer->GetData()->FieldByName("Result")->AsFloat());
  // The result has been read by now, so the connected aspects can be detached from the layer.
  if (connected)
    for (int i = 0; i < connected->Size(); ++i)
      if (Ref<IObjectPropsAccessor> aspect = Supports<IObjectPropsAccessor>(connected->Get(i)))
        aspect->SetValue("Объект", Variant(Ref<IInterface>()));
}

std::string TCalcFormulaInLayers::MapPropName(const std::string& name) {
  if (Text::SameText(name, "ТипПоля")) return "FieldType";
  if (Text::SameText(name, "АгрегирующаяФункция")) return "AgrFunc";
  return TBaseObject::MapPropName(name);
}

// The table is built once and shared by all evaluators, so its accessors receive the object
// instead of capturing one.
const TPropertyTable* TCalcFormulaInLayers::GetPropertyTable() const {
  static const TPropertyTable table(
      TBaseObject::GetPropertyTable(),
      {PropOf<TCalcFormulaInLayers>(
           "FieldType", ptInteger, [](TCalcFormulaInLayers& o) { return Variant(o.FieldType); },
           [](TCalcFormulaInLayers& o, const Variant& v) { o.FieldType = v.AsInteger(); }),
       PropOf<TCalcFormulaInLayers>(
           "AgrFunc", ptString, [](TCalcFormulaInLayers& o) { return Variant(o.AgrFunc); },
           [](TCalcFormulaInLayers& o, const Variant& v) { o.AgrFunc = VarToStr(v); })});
  return &table;
}

Ref<IObject> TCalcFormulaInLayers::Clone() {
  auto copy = MakeRef<TCalcFormulaInLayers>();
  // Each setting has to be copied here; one left out would fall back to its default in the copies
  // handed to callers.
  copy->FieldType = FieldType;
  copy->AgrFunc = AgrFunc;
  return Ref<IObject>(copy);
}

void TDownUserConditionToSource::Handle(const Ref<IAssignParamsEvent>& event) {
  Ref<IVariables> source = Supports<IVariables>(event->Get_Source());
  if (!source || !source->Exists("$Source.Condition")) return;
  const Variant condition = source->GetValue("$Source.Condition");
  // An empty condition leaves the receiver's "Condition" untouched instead of clearing it.
  if (VarToStr(condition).empty()) return;
  if (Ref<IVariables> receiver = Supports<IVariables>(event->Get_Receiver()))
    receiver->SetValue("Condition", condition);
}
