/*
 * Carries a changed header key into the detail rows that copy it, in two steps around the
 * acceptance of a header edit. The event before acceptance compares the linked header fields with
 * their earlier values and leaves the differences in pending_; the event after it takes that set,
 * moves the details' context variables first and then rewrites or empties their rows. Without the
 * first step the second finds nothing to do. The map of links is built on first use, and the
 * context values replaced on the way stay in savedContexts_ until a cancel of the changes puts
 * them back.
 */
#include "layer-runtime/references/LayerReferenceCorrect.h"

#include <algorithm>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LinkedFieldInfo.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/DetailRefFieldInfo.h"
#include "platform/events/Logging.h"

namespace {

TLayer* LayerOf(const Ref<ILayer>& layer) {
  return dynamic_cast<TLayer*>(layer.get());
}

Ref<IStringKeyMap> MapOf(const Ref<IInterface>& value) {
  return Supports<IStringKeyMap>(value);
}

// Undoes Boxed. An object that does not offer IVarValue gives an empty Variant, which the callers
// treat like a cleared field.
Variant ValueOf(const Ref<IInterface>& object) {
  if (auto value = Supports<IVarValue>(object)) return value->GetValue();
  return Variant();
}

// The maps hold interfaces, so a plain field value, a cleared one included, has to be wrapped
// before it can be put into them.
Ref<IInterface> Boxed(const Variant& value) {
  return Ref<IInterface>(static_cast<IObject*>(MakeRef<TVarValue>(value).get()));
}

//! The owned details of a layer (types 14 and 19, kind 2), the last field first.
std::vector<std::string> OwnedDetailNames(TLayer& layer) {
  std::vector<std::pair<int, std::string>> found;
  Ref<ILayerDescription> description = layer.GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  Ref<TStaticSet> rows = fields ? fields->Data() : nullptr;
  if (!rows || !rows->Active()) return {};
  // The walk below moves the cursor of the description's own rows; the place is remembered here
  // and put back after the loop, so that a caller in the middle of its own walk is not displaced.
  const TRecordHandle current = rows->GetBookmark();
  for (rows->First(); !rows->Eof(); rows->Next()) {
    const int type = fields->FieldType();
    if ((type == 14 || type == 19) && fields->AggregationType() == 2)
      found.emplace_back(fields->FieldPosition(), fields->FieldName());
  }
  if (current && rows->BookmarkValid(current)) rows->GotoBookmark(current);
  // Positions 3, 7, 7 come out as 7, 7, 3, and the two fields at 7 keep the order in which they
  // were read.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> names;
  for (auto& [position, name] : found) names.push_back(std::move(name));
  return names;
}

bool HasField(TLayer& layer, const std::string& name) {
  Ref<ILayerDescription> description = layer.GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  return fields && fields->Find(name);
}

//! Whether a formula of a reference looks its record up by `field` ("…=field;" or "…=field").
bool FormulaTakesKeyFrom(const std::string& formula, const std::string& field) {
  const std::string text = Text::Trim(formula);
  if (text.empty() || text[0] != '@') return false;
  // Both the formula and the needle are put in upper case, so the field name matches in any
  // spelling.
  const std::string upper = Text::UpperCase(text);
  const std::string needle = "=" + Text::UpperCase(field);
  // A hit counts when the name ends there. For the field "Code" in "@X=Code2;Y=Code" the first hit
  // is followed by "2" and refused, the search goes on one character later, and the second hit
  // ends the text and is taken.
  for (size_t at = upper.find(needle); at != std::string::npos; at = upper.find(needle, at + 1)) {
    const size_t end = at + needle.size();
    if (end == upper.size() || upper[end] == ';') return true;
  }
  return false;
}

}  // namespace

// --- Walking a parameter set -----------------------------------------------------------------

TParamValuesIterator::TParamValuesIterator(const Ref<IParamValues>& params) : params_(params) {
  // With nil params names_ stays empty, HasNext is false at once, and Next never gets as far as
  // params_.
  if (params_) names_ = Text::CommaTextSplit(params_->GetNames());
}

Ref<IInterface> TParamValuesIterator::Next() {
  if (index_ >= names_.size())
    throw EIndexOutOfBoundsException(ClassName(), static_cast<long long>(index_), "Next");
  const std::string name = names_[index_++];
  Ref<IInterface> value = params_->Get_AsItf(name);
  if (!value) return nullptr;
  return Ref<IInterface>(static_cast<IMapEntry*>(MakeRef<TParamValueMapEntry>(name, value).get()));
}

void TParamValuesIterator::Remove() {
  throw EBaseException(ClassName(), "Удаление не поддерживается", "Remove");
}

// --- The controller --------------------------------------------------------------------------

void TLayerReferenceCorrectController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  TLayer* layer = LayerOf(params->Get_AsItf<ILayer>("Слой"));
  // A layer of another class is passed over without an error; the work below needs the members of
  // TLayer.
  if (!layer) return;
  const std::string event = params->Get_AsString("$EventName");
  if (Text::SameText(event, "ДоПринятияИзменений")) {
    // Each run replaces the earlier result, so differences from an edit that was never accepted
    // cannot leak into the next one.
    pending_ = CollectChangedReferences(*layer);
  } else if (Text::SameText(event, "ПослеПринятияИзменений")) {
    if (pending_ && pending_->Count() > 0) {
      // The member is emptied before the work starts: should the event come again while the
      // details are being written, or come later without its counterpart, there is nothing left to
      // apply twice.
      Ref<IParamValues> pending = pending_;
      pending_ = nullptr;
      SetDetailContexts(*layer, pending);
      UpdateDetails(*layer, pending);
    }
  } else if (Text::SameText(event, "ДоОтменыИзмененийЗаписи")) {
    layer->CancelRecordDetails();
  } else if (Text::SameText(event, "ДоОтменыИзменений")) {
    // Only the cancel of the whole layer goes back to the saved contexts; the cancel of a single
    // record above leaves savedContexts_ alone.
    if (savedContexts_ && !savedContexts_->IsEmpty()) RestoreDetailContexts(*layer);
  }
}

Ref<IStringKeyMap> TLayerReferenceCorrectController::GetLinkMap(TLayer& layer) {
  // The first layer asked decides the map for the controller's lifetime, so one controller must
  // serve one layer.
  if (linkMap_) return linkMap_;
  linkMap_ = MakeRef<TStringKeyMap>();
  for (const std::string& detail : OwnedDetailNames(layer)) {
    Ref<IList> links = layer.GetDetailLink(detail);
    for (int i = 0; links && i < links->Size(); ++i) {
      auto* link = dynamic_cast<TDetailRefFieldInfo*>(links->Get(i).get());
      // Only a restricting link fed from a header field can go stale through a header edit; links
      // with another source are left out.
      if (!link || !link->GetRestricting() || link->GetSource() != rfsHeaderField) continue;
      // Grouped by header field: if detail A copies F into X and detail B copies F into Y, the
      // entry F holds A=X and B=Y.
      Ref<IParamValues> entries = Supports<IParamValues>(linkMap_->Get(link->GetValue()));
      if (!entries) {
        entries = MakeRef<TParamValues>();
        linkMap_->Put(link->GetValue(), Ref<IInterface>(entries));
      }
      entries->Set_AsString(detail, link->GetDetailFieldName());
    }
  }
  return linkMap_;
}

Ref<IParamValues> TLayerReferenceCorrectController::CollectChangedReferences(TLayer& layer) {
  TStaticSet& data = *layer.GetData();
  // A record still being inserted has no earlier key to move away from; the nil result makes the
  // event after acceptance do nothing.
  if (data.State() == dsInsert) return nullptr;
  Ref<IParamValues> pending = MakeRef<TParamValues>();
  Ref<IStringKeyMap> links = GetLinkMap(layer);
  for (int m = 0; m < links->Size(); ++m) {
    TField* field = data.FindField(links->KeyAt(m));
    if (!field) continue;
    TSector* sector = field->Sector();
    // The value before this edit (an earlier, accepted change counts as the old value).
    TRecordBuffer old = data.EditBackup() ? data.EditBackup() : data.OldBuffer();
    // With no old buffer the value is compared with itself and the field counts as unchanged.
    const Variant before = old ? sector->GetBufVariant(old) : field->Value();
    const Variant after = field->Value();
    // Null is compared first and text second: null to 5 is a change, 5 to null is a change, while
    // two values that both read "5" are equal whatever type they are held in.
    const bool changed = before.IsClear() != after.IsClear() ||
                         (!before.IsClear() && VarToStr(before) != VarToStr(after));
    if (!changed) continue;
    Ref<IParamValues> entries = Supports<IParamValues>(links->ValueAt(m));
    for (int e = 0; entries && e < entries->Count(); ++e) {
      const std::string detail = entries->Get_Name(e);
      if (!HasField(layer, detail)) continue;
      // Several header fields may feed one detail; their changes gather in the one map of that
      // detail.
      Ref<IStringKeyMap> changes = MapOf(pending->Get_AsItf(detail));
      if (!changes) {
        changes = MakeRef<TStringKeyMap>();
        pending->Set_AsItf(detail, Ref<IInterface>(changes));
      }
      // The key is the detail's link field, not the header field, because the later steps work on
      // the detail's rows and context.
      changes->Put(entries->Get_AsString(detail), Boxed(after));
      // The detail is read (by the values the header had) before the change is accepted.
      layer.GetDetail(detail, 0, true);
    }
  }
  return pending;
}

void TLayerReferenceCorrectController::SetDetailContexts(TLayer& layer,
                                                         const Ref<IParamValues>& pending) {
  if (!savedContexts_) savedContexts_ = MakeRef<TStringKeyMap>();
  for (auto walk = MakeRef<TParamValuesIterator>(pending); walk->HasNext();) {
    Ref<IMapEntry> entry = Supports<IMapEntry>(walk->Next());
    if (!entry) continue;
    const std::string name = Supports<IStringValue>(entry->GetKey())->GetValue();
    Ref<IStringKeyMap> changes = MapOf(entry->GetValue());
    Ref<ILayer> detail = layer.GetDetail(name, 0, false);
    Ref<IVariables> context = detail ? detail->GetContextParams() : nullptr;
    if (!changes || !context) continue;
    Ref<IStringKeyMap> saved = MapOf(savedContexts_->Get(name));
    if (!saved) {
      saved = MakeRef<TStringKeyMap>();
      savedContexts_->Put(name, Ref<IInterface>(saved));
    }
    for (int i = 0; i < changes->Size(); ++i) {
      // The link field "DocID" belongs to the variable "$Layer.DocID".
      const std::string variable = "$Layer." + changes->KeyAt(i);
      const Variant value = ValueOf(changes->ValueAt(i));
      if (context->Exists(variable) && !value.IsClear()) {
        // The first value saved wins: if the header goes from 1 to 2 and then to 3 before a
        // cancel, 1 is what is kept.
        if (!saved->ContainsKey(changes->KeyAt(i)))
          saved->Put(changes->KeyAt(i), Boxed(context->GetValue(variable)));
        context->SetValue(variable, Variant(VarToStr(value)));
      } else if (!saved->ContainsKey(changes->KeyAt(i))) {
        saved->Put(changes->KeyAt(i), Boxed(value));
      }
    }
  }
}

bool TLayerReferenceCorrectController::DependsOnRequiredReference(
    const Ref<IStringKeyMap>& changes,
    const std::vector<std::pair<std::string, Ref<TLinkedFieldInfo>>>& linked, TLayer& detail) {
  Ref<ILayerFieldsDescription> fields = detail.GetDescription()->GetFieldsDescription();
  for (int k = 0; k < changes->Size(); ++k) {
    const std::string key = changes->KeyAt(k);
    for (const auto& [own, info] : linked) {
      // Find places the cursor on a field and FieldType, Formula and Required read from there. The
      // search for required fields below moves the same cursor, so each pass has to find its field
      // anew.
      if (!info || !fields->Find(own) || fields->FieldType() != 13 ||
          !FormulaTakesKeyFrom(fields->Formula(), key))
        continue;
      for (const auto& link : info->Links())
        if (link && fields->Find(link->FieldName) && fields->Required() != 0) return true;
    }
  }
  return false;
}

void TLayerReferenceCorrectController::UpdateDetails(TLayer& layer,
                                                     const Ref<IParamValues>& pending) {
  Ref<IVariables> context = layer.GetContextParams();
  bool alwaysUpdate = false;
  // The setting is on for a value that is not cleared and does not read "0"; without a context or
  // the variable it stays off.
  if (context && context->Exists("$System.ВсегдаОбновлятьДеталь")) {
    const Variant value = context->GetValue("$System.ВсегдаОбновлятьДеталь");
    alwaysUpdate = !value.IsClear() && VarToStr(value) != "0";
  }
  for (int d = 0; d < pending->Count(); ++d) {
    const std::string name = pending->Get_Name(d);
    Ref<IStringKeyMap> changes = MapOf(pending->Get_AsItf(name));
    TLayer* detail = LayerOf(layer.GetDetail(name, 0, false));
    if (!detail || !changes) continue;
    TStaticSet& data = *detail->GetData();
    Ref<TLayerCustomizer> customizer = detail->Customizer();
    const TRecordHandle bookmark = data.GetBookmark();
    // Every row of the detail belongs to the header record, also those its filter hides: a row
    // left with the old key would be lost to the document.
    data.DisableControls();
    data.PushView();
    // The linked fields are copied before they are taken out of the customizer: the copy serves
    // the dependency test below and is what restore hands back.
    std::vector<std::pair<std::string, Ref<TLinkedFieldInfo>>> linked;
    if (customizer) {
      linked = customizer->LinkedFields();
      customizer->SetLinkedFields({});
      customizer->SetMarker(true);
    }
    // Runs once on each way out, with or without an error. A failing PopView is swallowed so that
    // the bookmark and, above all, the controls disabled earlier still get their turn.
    auto restore = [&] {
      if (customizer) customizer->SetLinkedFields(linked);
      try {
        data.PopView();
      } catch (...) {
        // The view was pushed above; nothing else can be put back.
      }
      if (bookmark && data.BookmarkValid(bookmark)) data.GotoBookmark(bookmark);
      data.EnableControls();
    };
    try {
      data.ResetView(0x02 | 0x04 | 0x08);
      // With alwaysUpdate on, the rows are kept and rewritten even if a required reference depends
      // on the changed field.
      if (!alwaysUpdate && DependsOnRequiredReference(changes, linked, *detail)) {
        // Logged before the deletion, while RecordCount still tells how many rows are about to go.
        Ulogging::Log("Детализация " + name + " (" + detail->GetEntityAlias() + ") слоя " +
                      layer.GetEntityAlias() +
                      " очищена: её обязательная ссылка выбирается по изменённому полю "
                      "заголовка. Удалено записей: " +
                      std::to_string(data.RecordCount()));
        data.First();
        // Delete normally brings the next row under the cursor, so Next is called only if the same
        // buffer is still current; an unconditional Next would skip every second row.
        while (!data.IsEmpty() && !data.Eof()) {
          TRecordBuffer current = data.CurrentRecord();
          if (data.UpdateStatus() != usDeleted) data.Delete();
          // A deleted row that stays in view (deleted rows shown) is stepped over.
          if (!data.Eof() && data.CurrentRecord() == current) data.Next();
        }
      } else {
        for (data.First(); !data.Eof(); data.Next()) {
          data.Edit();
          for (int i = 0; i < changes->Size(); ++i) {
            TField* field = data.FindField(changes->KeyAt(i));
            if (!field) continue;
            const Variant value = ValueOf(changes->ValueAt(i));
            // A cleared header value is written as null, since passing it through text would lose
            // the difference.
            if (value.IsClear())
              field->SetValue(Variant::Null());
            else
              field->SetAsString(VarToStr(value));
          }
          data.Post();
        }
      }
    } catch (const std::exception& e) {
      restore();
      // The restore comes first, then the message gains the detail's name and alias; an exception
      // of another type is passed on unchanged.
      throw EBaseException("Ошибка при обновлении детализации " + name + "(" +
                           detail->GetEntityAlias() + "): \r\n" + e.what());
    } catch (...) {
      restore();
      throw;
    }
    restore();
  }
}

void TLayerReferenceCorrectController::RestoreDetailContexts(TLayer& layer) {
  for (int d = 0; d < savedContexts_->Size(); ++d) {
    Ref<IStringKeyMap> saved = MapOf(savedContexts_->ValueAt(d));
    // Without a header record no detail can be asked for, so the walk ends here, and the saved
    // values are still dropped below.
    if (layer.GetData()->IsEmpty()) break;
    Ref<ILayer> detail = layer.GetDetail(savedContexts_->KeyAt(d), 0, false);
    Ref<IVariables> context = detail ? detail->GetContextParams() : nullptr;
    if (!saved || !context) continue;
    for (int i = 0; i < saved->Size(); ++i) {
      const std::string variable = "$Layer." + saved->KeyAt(i);
      const Variant value = ValueOf(saved->ValueAt(i));
      if (context->Exists(variable) && !value.IsClear())
        context->SetValue(variable, Variant(VarToStr(value)));
    }
  }
  // Emptied so that the next accepted change saves its starting values afresh instead of meeting
  // old ones.
  savedContexts_->Clear();
}
