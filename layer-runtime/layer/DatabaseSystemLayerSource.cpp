#include "layer-runtime/layer/DatabaseSystemLayerSource.h"

#include <functional>

#include "layer-model/LayerDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/sql/SqlScript.h"

namespace {

//! Condition-constructor code of an equality.
constexpr int kEquals = 1;

}  // namespace

TDatabaseSystemLayerSource::TDatabaseSystemLayerSource(Ref<TQueryManager> db)
    : db_(std::move(db)) {}

TDatabaseSystemLayerSource::~TDatabaseSystemLayerSource() = default;

bool TDatabaseSystemLayerSource::LayerExists(const std::string& alias) {
  return LayerID(alias) != -1;
}

Ref<TStaticSet> TDatabaseSystemLayerSource::OpenLayerData(const std::string& alias) {
  const int id = LayerID(alias);
  if (id == -1) return nullptr;
  Ref<TLayerDescription> description = MakeRef<TLayerDescription>();
  description->SetQueryManager(db_);
  description->Open(id);
  // The layer is made over its own description, not by a manager: the manager may be starting.
  // The manager's start-up registers the condition constructor, but this source serves before it.
  Ref<IAdvancedConditionConstructor> registered;
  if (!Uglobalvars::ObjectFactory()->GetNamedObject<IAdvancedConditionConstructor>(
          Uconditions::ConditionConstructorName, registered))
    Uconditions::RegisterConditionConstructor();
  Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 1, 1);
  if (layer->GetData()->FieldCount() == 0) layer->Customize(1);
  layer->Customizer()->SetQueryManager(db_);
  // Layers share their data tables; opening does not keep to the layer's own rows by itself.
  Ref<IAdvancedConditionConstructor> c = layer->GetConditionConstructor();
  layer->ConnectController(
      "ПолучениеОграниченийДляСлоя",
      Ref<IController>(MakeRef<TFunctionController>([c, id](const Ref<IParamValues>& p) {
        Ref<IDocCondition> own =
            c->CreateCondition(kEquals, {Ref<IInterface>(c->CreateFieldOperand("LayerRef")),
                                         Ref<IInterface>(c->CreateValueOperand(Variant(id)))});
        p->Set_Value("Результат", Ref<IInterface>(own));
      })));
  layer->Open(nullptr, false);
  opened_.push_back(layer);
  return layer->GetData();
}

int TDatabaseSystemLayerSource::LayerID(const std::string& alias) {
  TSqlParams p;
  p.SetParam("a", Text::UpperCase(alias));
  Ref<TStaticSet> found = db_->OpenQuery("select ID from Layers where upper(Alias) = @a", p);
  return found->RecordCount() ? found->FieldByName("ID")->AsInteger() : -1;
}
