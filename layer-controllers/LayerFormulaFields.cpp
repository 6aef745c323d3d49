/*
 * Calculates layer formulas in two ways. One builds a separate calculation layer: it clones a
 * description, adds the formula as a field, registers the result as a prototype, creates a layer
 * from it, fills it with the source's rows and context, and reads the calculated field as text.
 * The other works on the given layer itself and runs its customizer's expression fields over the
 * stored records. In the first way the order matters: rows, context and the connected controller
 * must all be in place before the calculation.
 */
#include "layer-controllers/LayerFormulaFields.h"

#include "controllers/VariablesObject.h"
#include "layer-controllers/CalcFormulaInLayers.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerUtils.h"
#include "layer-model/LinkedFieldKinds.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayersFactory.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/sql/QueryManager.h"

namespace {

//! The source's rows of its current natural key (its current record alone when it has no
//! natural key) as a data set of its fields, rows unchanged.
Ref<TStaticSet> CurrentRows(TStaticSet& source) {
  auto rows = MakeRef<TStaticSet>();
  rows->AssignFields(source);
  rows->Open();
  TField* key = source.FindField("NaturalKey");
  if (key && !source.IsEmpty()) {
    // All rows are pumped first and the scope then narrows them by the index field, so the index
    // has to be set before the scope. With keys 5, 5 and 7 and the current record on 5, two rows
    // stay visible.
    rows->PumpData(source, usUnmodified);
    rows->SetIndexFieldNames("NaturalKey");
    rows->SetScope({key->Value()});
    return rows;
  }
  // Reached without a key field or with an empty source. Values are matched by field name, and a
  // source with no active record gives an open set without rows.
  if (source.ActiveBuffer()) {
    rows->Append();
    for (int i = 0; i < source.FieldCount(); ++i)
      if (TField* to = rows->FindField(source.Fields(i)->FieldName()))
        to->SetValue(source.Fields(i)->Value());
    rows->Post();
  }
  return rows;
}

}  // namespace

void TCalcFormulaCalcField::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Значение"});
  // An empty name is ignored, so the name used by the previous call stays in force.
  if (params->Exists("ИмяПоляФормулы")) {
    const std::string name = VarToStr(params->Get_Value("ИмяПоляФормулы"));
    if (!name.empty()) FormulaFieldName = name;
  }
  Ref<IInterface> source;
  // A value that is not an interface leaves `source` null, which ParseValue turns into an error.
  if (params->Exists("ИсходныйОбъект")) {
    const Variant given = params->Get_Value("ИсходныйОбъект");
    if (given.IsInterface()) source = given.AsInterface();
  }
  Variant value;
  ParseValue(VarToStr(params->Get_Value("Значение")), source, value);
  params->Set_Value("Результат", value);
}

void TCalcFormulaCalcField::ParseValue(const std::string& formula,
                                       const Ref<IInterface>& sourceObject, Variant& value) {
  if (!sourceObject)
    throw EBaseException(
        "TCalcFormulaCalcField.ParseValue: ИсходныйОбъект(SourceObject) должен иметь значение");
  Ref<ILayer> source = Supports<ILayer>(sourceObject);
  if (!source)
    throw EBaseException("TCalcFormulaCalcField.ParseValue: В параметрах должен быть задан слой");
  // The alias depends only on the source's alias, so calls for the same layer address the same
  // prototype: "Goods" gives "ФормулыВычислений.Авто.Goods".
  const std::string alias = AliasPrefix + LayerAliasOf(source);
  TLayersManager* manager = GetLayersManager();
  if (!manager) throw EBaseException("Менеджер слоев не доступен");

  // A prototype found under this alias is preferred to the source's own description, so the fields
  // it already has, formula fields of other names included, carry over into the new copy.
  Ref<ILayer> known = manager->FindPrototype(Variant(alias));
  Ref<ILayerDescription> original = known ? known->GetDescription() : source->GetDescription();
  Ref<ILayerDescription> copy =
      original ? Supports<ILayerDescription>(original->Clone()) : Ref<ILayerDescription>();
  Ref<TStaticSet> row = copy ? copy->GetDataSet() : nullptr;
  if (!row)
    throw EBaseException("TCalcFormulaInLayers.ParseValue: в Descr.Data требуется TStaticSet");
  row->SetQueryManager(Ref<IInterface>(manager->GetQueryManager()));
  row->Edit();
  // The cloned row still carries the ID and alias of its original; both are replaced before
  // registration so that the copy stands as a layer of its own.
  row->FieldByName("ID")->SetAsInteger(NewTemporaryLayerID());
  row->FieldByName("Alias")->SetAsString(alias);
  row->FieldByName("TableName")->SetAsString("CalcData");
  row->FieldByName("UseVersions")->SetAsInteger(1);
  row->Post();
  Ref<ILayerFieldsDescription> fields = copy->GetFieldsDescription();
  // Find also places the description on the field it found, which the edit relies on. An existing
  // formula field is thus overwritten rather than added a second time.
  if (fields->Find(FormulaFieldName)) {
    fields->Data()->Edit();
  } else {
    fields->Data()->Append();
  }
  // The setters write into the row opened just above, so they must stay between Edit or Append and
  // Post.
  fields->SetFieldName(FormulaFieldName);
  fields->SetFieldType(3);
  fields->SetFieldRole(3);
  fields->SetFormula(formula);
  fields->Data()->Post();

  manager->RegisterPrototype(copy, true, true);
  Ref<ILayer> layer = manager->CreateLayer(Variant(alias));
  layer->OpenEmpty();

  if (Ref<TStaticSet> sourceData = source->GetData(); sourceData && sourceData->Active())
    layer->GetData()->PumpData(*CurrentRows(*sourceData), usUnmodified);

  // Fired once the rows are in and before anything is calculated, so handlers on the source can
  // still adjust the new layer.
  source->FireEvent("НастройкаСлояИсточника",
                    TParamValues::Create({{"Источник", Variant(Ref<IInterface>(layer))}}));
  Ref<IVariables> sourceContext = Uvariablesobject::CreateContextForLayer(
      Ref<IInterface>(source), source->GetContextParams(), Ref<IConnectionPoints>(source));
  if (Ref<IVariables> own = layer->GetContextParams(); own && sourceContext)
    own->AddAll(sourceContext);
  layer->ConnectController("ПередачаПараметров",
                           Ref<IController>(MakeRef<TDownUserConditionToSource>()));
  layer->CalculateAll();
  // The result is the field's display text, not its raw value; a missing field gives an empty
  // string.
  TField* result = layer->GetData()->FindField(FormulaFieldName);
  value = Variant(result ? result->DisplayText() : std::string());
}

Ref<IObject> TCalcFormulaCalcField::Clone() {
  auto copy = MakeRef<TCalcFormulaCalcField>();
  return Ref<IObject>(static_cast<IObject*>(static_cast<TBaseObject*>(copy.get())));
}

void TLayerRecalcFieldsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EInvalidCast();
  Ref<TStaticSet> data = layer->GetData();
  if (!data)
    throw EBaseException("TLayerRecalcFieldsController.Perform: в Layer.Data требуется TStaticSet");
  // A layer with another kind of customizer, or none, is left as it is without an error.
  auto* customizer = dynamic_cast<TLayerCustomizer*>(layer->GetCustomizer().get());
  if (!customizer) return;
  // Rebuilding comes before the field list is taken below, so the loop sees the new fields. It
  // also happens when the data set is closed.
  if (params->Exists("ПересоздатьВычПоля") &&
      Ulayerutils::VariantToBool(params->Get_Value("ПересоздатьВычПоля")))
    customizer->CreateCalcFields();
  if (!data->Active()) return;
  const auto fields = customizer->CalcFields();
  // Goes through the stored records directly instead of moving the cursor; calculated fields that
  // are not expression lists are skipped.
  for (TRecordBuffer record : data->Relation().Records())
    for (const auto& [name, field] : fields)
      if (auto* expression = dynamic_cast<TExpressionListLinkedInfo*>(field.get()))
        expression->CalcRecord(data.get(), record);
}
