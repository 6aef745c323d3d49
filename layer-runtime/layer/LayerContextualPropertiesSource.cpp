/*
 * Turns the records of a settings layer into nested maps in one pass: a record's context picks an
 * inner map, and its key and text value go into that map. Records without a context gather in a
 * separate map that joins the result after the loop. A missing layer or a missing required field
 * ends the work before a map is made.
 */
#include "layer-runtime/layer/LayerContextualPropertiesSource.h"

#include "layer-runtime/manager/SystemLayerSource.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/dataset/Field.h"
#include "platform/host/ModalHost.h"

Ref<IStringKeyMap> TLayerContextualPropertiesSource::GetProperties() {
  Ref<ISystemLayerSource> source = Ulayersmanager::GetSystemLayerSource();
  Ref<TStaticSet> data = source ? source->OpenLayerData(alias_) : nullptr;
  if (!data) return nullptr;

  TField* key = data->FindField("Ключ");
  TField* value = data->FindField("Значение");
  TField* context = data->FindField("Контекст");
  if (!key || !value) {
    Umodalhost::ShowMessage("Слой " + alias_ +
                            " имеет неверную структуру для слоя настроек (в слоях настроек должны "
                            "быть поля \"Ключ\" и \"Значение\")");
    return nullptr;
  }

  auto result = MakeRef<TStringKeyMap>();
  auto defaults = MakeRef<TStringKeyMap>();
  for (data->First(); !data->Eof(); data->Next()) {
    Ref<IStringKeyMap> target = defaults;
    const std::string contextKey = context ? context->AsString() : std::string();
    if (!contextKey.empty()) {
      target = Supports<IStringKeyMap>(result->Get(contextKey));
      if (!target) {
        target = MakeRef<TStringKeyMap>();
        result->Put(contextKey, Ref<IInterface>(target));
      }
    }
    // target refers to the same map that result already holds, so entries added after its Put show
    // up there too.
    target->Put(key->AsString(), Ref<IInterface>(MakeRef<TStringValue>(value->AsString())));
  }
  if (defaults->Size() > 0) result->Put("", Ref<IInterface>(defaults));
  return result;
}
