/*
 * Merges budget-classification tree records that are equal on their key fields, and keeps field
 * descriptions, record names, bindings, grid pick lists and hints in step with the tree's level
 * list. Each controller takes its layer or grid from the parameters, and the key and hidden field
 * lists of Uclstree decide what it touches. Defragment does the heavy work: it plans merges in
 * memory, applies them to the open tree and binding sets, then saves both together. The sets and
 * field descriptions are cursor based, so a Find, Locate or First decides which record the
 * following reads and edits refer to. Registration and the list of names both read one table of
 * entries.
 */
#include "handbooks/ClsTreeControllers.h"

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "handbooks/ClsTreeHandbookObject.h"
#include "layer-controllers/JoinedLayers.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"

namespace {

constexpr const char* kNoRestriction = "$Version.ВыбратьБезОграничений";

// Raises instead of returning null: a missing parameter fails in the check, one that is not a
// layer as EInvalidCast. Callers therefore use the result without testing it.
Ref<ILayer> LayerParam(const char* controller, const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(controller, params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EInvalidCast();
  return layer;
}

// A missing context or variable, a null or empty value, and text that is no number all count as
// "no": only a value that reads as 1 answers true.
bool SelectsEveryVersion(const Ref<IVariables>& context) {
  if (!context || !context->Exists(kNoRestriction)) return false;
  const Variant value = context->GetValue(kNoRestriction);
  return !value.IsNull() && !value.IsEmpty() && Text::StrToIntDef(value.AsString(), 0) == 1;
}

// The parameters the tree and its bindings are opened with: the assembly of `layer`'s context.
Ref<IVariables> OpeningParams(const Ref<ILayer>& layer, const std::string& refusal) {
  Ref<IVariables> context = layer->GetContextParams();
  const int assembly = TClsTreeHandbookObject::VersionAssembly(context);
  // An assembly of -1 stands for none. That alone is accepted and leaves the parameters empty; it
  // is refused only when the context also selects every version, since records of different
  // versions would then be handled together.
  if (assembly == -1 && SelectsEveryVersion(context)) throw EBaseException(refusal);
  Ref<IVariables> params = Ref<IVariables>(MakeRef<TVariables>());
  if (assembly != -1) params->SetValue("$Version.Сборка", Variant(assembly));
  return params;
}

// Opens a new layer of its own for the caller, apart from any layer already on screen. A layer
// without fields is customized before the opening, and the named events are switched off before it
// too, so that they are already off while the layer opens.
Ref<TLayer> OpenedLayer(TLayersManager& manager, const std::string& alias,
                        const Ref<IVariables>& params, const char* disabledEvents = nullptr) {
  Ref<ILayer> created = manager.CreateLayer(Variant(alias));
  Ref<TLayer> layer(dynamic_cast<TLayer*>(created.get()));
  if (!layer) throw EBaseException("Не удалось открыть слой " + alias);
  if (layer->GetData()->FieldCount() == 0) layer->Customize(1);
  if (disabledEvents) layer->DisableEvents(disabledEvents);
  layer->Open(Ref<IInterface>(params), false);
  return layer;
}

Ref<ICoolGrid> GridParam(const std::string& controller, const Ref<IParamValues>& params) {
  Ref<ICoolGrid> grid = CoolGridOf(params->Get_Value("Грид"));
  if (!grid) throw EBaseException(controller, "Параметр Грид не является гридом", "Perform");
  return grid;
}

// The description of the tree, as the layers manager's prototype holds it.
Ref<ILayerDescription> TreeDescription(TLayersManager* manager) {
  // Raises for a missing manager, prototype or description, so callers may use the result
  // unchecked.
  if (!manager) throw EBaseException("Менеджер слоёв не зарегистрирован");
  Ref<ILayer> prototype = manager->GetPrototype(Variant(Uclstree::kTreeAlias));
  Ref<ILayerDescription> description = prototype ? prototype->GetDescription() : nullptr;
  if (!description)
    throw EBaseException(std::string("Не найдено описание слоя ") + Uclstree::kTreeAlias);
  return description;
}

// Walks `rows` once in their own order and hands each record's ID (field `id`) to `act`, which
// answers whether it deleted the record. Each record is handed over once: after a delete the walk
// goes on from wherever the set puts its cursor. A record of `wanted` the walk did not meet (an
// edit moved it past the cursor in an ordered set) is found by its ID afterwards.
void ApplyInOneWalk(TStaticSet& rows, TField& id, const std::vector<int64_t>& wanted,
                    const std::function<bool(int64_t)>& act) {
  // IDs already handed to `act`. An edit can move a record ahead of the cursor in an ordered set,
  // and the walk would then meet it a second time.
  std::unordered_set<int64_t> seen;
  for (rows.First(); !rows.Eof();) {
    const int64_t record = id.IsNull() ? 0 : id.AsInteger();
    if (!seen.insert(record).second) {
      rows.Next();
      continue;
    }
    // Advancing after a delete as well would skip the record that took the deleted one's place.
    if (!act(record)) rows.Next();
  }
  // By now the walk is over, so moving the cursor with Locate disturbs nothing. A record that is
  // no longer in the set is passed over.
  for (int64_t record : wanted)
    if (!seen.count(record) && rows.Locate("ID", Variant(record), 0)) act(record);
}

// The text of a field in the sort and comparison of records (null: empty).
std::string TextOf(TField& field) {
  return field.IsNull() ? std::string() : field.AsString();
}

}  // namespace

namespace Uclstree {

// Runs in stages: decide whether there is anything to do, ask the user, merge the records, move
// their bindings, save. Up to the save the edits live only in the two layers opened here, which is
// why cancelling both is enough to undo them.
void Defragment(bool silent, const Ref<ILayer>& layer) {
  Ref<IVariables> params =
      OpeningParams(layer, "Выбраны данные нескольких версий! Дефрагментация невозможна!");
  TLayersManager* manager = layer->GetLayersManager();
  if (!manager) throw EBaseException("Менеджер слоёв не зарегистрирован");
  Ref<ILayer> prototype = manager->GetPrototype(Variant(kTreeAlias));
  Ref<ILayerDescription> description = prototype ? prototype->GetDescription() : nullptr;
  const std::vector<std::string> hidden = HiddenFields(description);
  // Without hidden fields there is nothing to drop, so no layer is opened.
  if (hidden.empty()) return;
  const std::vector<std::string> keys = KeyFields(description);

  // Deleting a merged record must not delete its bindings: they are moved below.
  Ref<TLayer> tree = OpenedLayer(*manager, kTreeAlias, params, "ПослеУдаленияЗаписи");
  TStaticSet& rows = *tree->GetData();
  Ref<ILayerFieldsDescription> described = tree->GetDescription()->GetFieldsDescription();
  // Field points into the tree's set and reads whichever record is current there, so one list
  // serves the whole walk.
  struct THidden {
    TField* Field;
    bool HasDefault;
    std::string Default;
  };
  // Which records hold a value other than a hidden field's default is read from the fields
  // themselves: no value is written into a filter text.
  std::vector<THidden> hiddenFields;
  for (const std::string& name : hidden) {
    TField* field = rows.FindField(name);
    // Find also places the description on the field: DefaultValue below takes no name and answers
    // for the field found last.
    if (!field || !described->Find(name))
      throw EBaseException(Text::Format("Поле %s не найдено в слое %s", {name, kTreeAlias}));
    const std::string value = described->DefaultValue();
    hiddenFields.push_back({field, !value.empty(), value});
  }
  // With a default of "0", a value "0" is at its default but null is not. Without a default only
  // null is, so even a stored empty text counts as a value.
  auto atDefault = [](const THidden& h) {
    return h.HasDefault ? !h.Field->IsNull() && h.Field->AsString() == h.Default
                        : h.Field->IsNull();
  };
  // Stops at the first record holding a hidden value. If there is none the run ends here, so
  // records with equal keys alone do not start a merge.
  bool any = false;
  for (rows.First(); !rows.Eof() && !any; rows.Next())
    any = !std::all_of(hiddenFields.begin(), hiddenFields.end(), atDefault);
  if (!any) return;
  // Asked only once there is work to do, and before anything is edited. A caller passing `silent`
  // skips the question, as TDefragmentClsTree does after asking its own.
  if (!silent && Umodalhost::MessageBox("Будет произведена дефрагментация, в результате данные об "
                                        "исключенных классификаторах будут удалены.\r\nПродолжить?",
                                        "Подтверждение", mbYesNo, miQuestion) != mrYes)
    return;

  // Opened with the same parameters as the tree, so both layers belong to the same assembly.
  Ref<TLayer> bindings = OpenedLayer(*manager, kBindingAlias, params);
  try {
    // (a) The records by keys, then hidden fields: the first of equal keys is kept.
    struct TRecord {
      // Both lists are parallel to `keys` and `hiddenFields`; records compare correctly only
      // because all of them are filled in the same order.
      std::vector<std::string> Keys, Hidden;
      Variant ID;
      bool Reset;
    };
    std::vector<TRecord> records;
    TField* id = rows.FieldByName("ID");
    for (rows.First(); !rows.Eof(); rows.Next()) {
      TRecord record;
      // Keys are compared as text, and null reads as empty, so a null key and an empty one are
      // equal.
      for (const std::string& key : keys) record.Keys.push_back(TextOf(*rows.FieldByName(key)));
      for (const THidden& h : hiddenFields) record.Hidden.push_back(TextOf(*h.Field));
      record.ID = id->Value();
      record.Reset = !std::all_of(hiddenFields.begin(), hiddenFields.end(), atDefault);
      records.push_back(std::move(record));
    }
    // Puts records with equal keys next to each other, which the single pass below depends on. The
    // order is that of text ("10" before "2"), and a null hidden value comes first. Full ties keep
    // the order of the set.
    std::stable_sort(records.begin(), records.end(), [](const TRecord& a, const TRecord& b) {
      return std::tie(a.Keys, a.Hidden) < std::tie(b.Keys, b.Hidden);
    });
    std::unordered_map<int64_t, int64_t> merged;  // deleted ID → kept ID
    std::unordered_set<int64_t> reset;            // kept IDs whose hidden fields go back
    const TRecord* kept = nullptr;
    // Records 11, 12 and 13 with keys A, A and B give merged {12→11}, while 11 and 13 are kept.
    // The target is always a kept record, never a merged one, so a single lookup resolves a
    // binding.
    for (const TRecord& record : records) {
      if (kept && record.Keys == kept->Keys) {
        merged[record.ID.AsInteger()] = kept->ID.AsInteger();
        continue;
      }
      kept = &record;
      // Only kept records are noted here: the hidden values of a merged record go away with it.
      if (record.Reset) reset.insert(record.ID.AsInteger());
    }
    // Applied in one walk in the set's own order: finding each record by its ID would scan the
    // set once per record.
    std::vector<int64_t> wanted(reset.begin(), reset.end());
    for (const auto& [record, into] : merged) wanted.push_back(record);
    ApplyInOneWalk(rows, *id, wanted, [&](int64_t record) {
      if (merged.count(record)) {
        rows.Delete();
        return true;
      }
      // Erasing the ID as it is handled means a record is reset once at most. Records in neither
      // collection are left unedited, so the save has no change for them.
      if (reset.erase(record) == 0) return false;
      rows.Edit();
      // Writes exactly the state that `atDefault` tests for, so a later run finds nothing to do in
      // these records.
      for (const THidden& h : hiddenFields) {
        if (h.HasDefault)
          h.Field->SetAsString(h.Default);
        else
          h.Field->Clear();
      }
      rows.Post();
      return false;
    });

    // (b) The bindings of each account to the records kept: a second one to the same record
    // is deleted.
    TStaticSet& links = *bindings->GetData();
    // Target is the record the binding will point to after the merge; Moved tells whether that
    // differs from where it points now.
    struct TBinding {
      int64_t Account, Target;
      bool Moved;
      Variant ID;
    };
    std::vector<TBinding> moved;
    TField* account = links.FieldByName("ЛицевойСчет");
    TField* record = links.FieldByName("БК");
    TField* linkId = links.FieldByName("ID");
    for (links.First(); !links.Eof(); links.Next()) {
      // A binding to no record cannot be affected by a merge and stays as it is.
      if (record->IsNull()) continue;
      const int64_t target = record->AsInteger();
      const auto to = merged.find(target);
      // A null account is taken as 0, so all bindings without an account are compared as if they
      // shared one.
      moved.push_back({account->IsNull() ? 0 : account->AsInteger(),
                       to == merged.end() ? target : to->second, to != merged.end(),
                       linkId->Value()});
    }
    // False sorts before true, so within one account and target a binding that already points to
    // the kept record comes before those being moved there, and it is the one that survives.
    std::stable_sort(moved.begin(), moved.end(), [](const TBinding& a, const TBinding& b) {
      return std::tie(a.Account, a.Target, a.Moved) < std::tie(b.Account, b.Target, b.Moved);
    });
    std::unordered_map<int64_t, int64_t> retarget;  // binding ID → kept record
    std::unordered_set<int64_t> doubled;            // bindings the account already has
    const TBinding* previous = nullptr;
    // With 12→11 merged, let account 7 hold binding 101 to record 11 and 102 to record 12. Both
    // now target 11; 101 comes first and stays, 102 is doubled. Had both been moved, the first
    // would be retargeted and the second deleted.
    for (const TBinding& binding : moved) {
      const bool same =
          previous && previous->Account == binding.Account && previous->Target == binding.Target;
      // Set before the Moved test, so that an unmoved binding also counts as the predecessor of
      // the next one.
      previous = &binding;
      // Bindings the merge does not move are never touched, even when two of them were already
      // alike.
      if (!binding.Moved) continue;
      if (same)
        doubled.insert(binding.ID.AsInteger());
      else
        retarget[binding.ID.AsInteger()] = binding.Target;
    }
    std::vector<int64_t> wantedLinks(doubled.begin(), doubled.end());
    for (const auto& [binding, target] : retarget) wantedLinks.push_back(binding);
    ApplyInOneWalk(links, *linkId, wantedLinks, [&](int64_t binding) {
      // Each planned change is removed from its collection once applied, so meeting the same
      // binding again does nothing.
      if (doubled.erase(binding)) {
        links.Delete();
        return true;
      }
      const auto to = retarget.find(binding);
      if (to == retarget.end()) return false;
      links.Edit();
      record->SetAsInteger(to->second);
      links.Post();
      retarget.erase(to);
      return false;
    });

    // (c) Both saved in one unit of work.
    Ulayer::SaveAsOne(tree->Customizer()->GetQueryManager(), [&] {
      tree->Save(true);
      bindings->Save(true);
    });
  } catch (...) {
    // Reached from a failed edit as well as a failed save. Both layers are cancelled, since either
    // may hold changes, and the caller still gets the original exception.
    tree->Cancel(true);
    bindings->Cancel(true);
    throw;
  }
  // Runs only after the common save has returned, when neither layer can need its changes
  // cancelled any more.
  tree->CommitUpdates();
  bindings->CommitUpdates();
}

}  // namespace Uclstree

// The layer parameter is checked before the question, so the user is not asked about a run that
// cannot start. Defragment is then called silent to avoid a second question.
void TDefragmentClsTree::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = LayerParam(ClassName().c_str(), params);
  if (Umodalhost::MessageBox(
          "Вы уверены, что хотите дефрагментировать дерево бюджетной классификации?",
          "Подтверждение", mbYesNo, miQuestion) != mrYes)
    return;
  Uclstree::Defragment(true, layer);
}

void THideColumnsInTree::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = LayerParam(ClassName().c_str(), params);
  Ref<ILayerDescription> description = layer->GetDescription();
  if (!description) return;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  const std::vector<std::string> keys = Uclstree::KeyFields(description);
  const std::vector<std::string> hidden = Uclstree::HiddenFields(description);
  TStaticSet& data = *fields->Data();
  // Find and the edits below move the cursor of the descriptions, which others may be using; the
  // bookmark puts it back at the end.
  const TRecordHandle mark = data.GetBookmark();
  for (const std::string& name : hidden) {
    // The order of the tests matters: Hidden() reads the description that Find has just placed. A
    // key field stays visible even if it is also listed as hidden, and a field already hidden is
    // not edited again.
    if (std::any_of(keys.begin(), keys.end(),
                    [&](const std::string& key) { return Text::SameText(key, name); }) ||
        !fields->Find(name) || fields->Hidden())
      continue;
    fields->Edit();
    fields->SetHidden(true);
    fields->Post();
  }
  Uclstree::OrderKeyFields(*fields, keys);
  if (mark && data.BookmarkValid(mark)) data.GotoBookmark(mark);
}

void TDeleteLinksFromBind::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = LayerParam(ClassName().c_str(), params);
  TStaticSet& data = *layer->GetData();
  TField* id = data.FindField("ID");
  // Nothing to do without a current record that has an ID.
  if (!id || data.IsEmpty() || id->IsNull()) return;
  const Variant current = id->Value();
  Ref<IVariables> context = layer->GetContextParams();
  Ref<IVariables> joined = Ujoinedlayers::JoinedSet(layer);
  Ref<ILayer> bindings;
  // A binding layer already joined is reused, so the deletions join whatever unsaved changes it
  // holds.
  if (joined && joined->Exists(Uclstree::kBindingAlias))
    bindings = Supports<ILayer>(joined->GetValue(Uclstree::kBindingAlias).AsInterface());
  if (!bindings) {
    Ref<IVariables> opening;
    try {
      opening =
          OpeningParams(layer, "Выбраны данные нескольких версий! Невозможно удалить записи!");
    } catch (...) {
      // The refusal also drops the pending updates of the tree layer, so no record deletion stays
      // waiting there while its bindings could not be handled.
      if (auto* run = dynamic_cast<TLayer*>(layer.get())) run->CancelUpdates();
      throw;
    }
    TLayersManager* manager = layer->GetLayersManager();
    if (!manager) throw EBaseException("Менеджер слоёв не зарегистрирован");
    bindings = Ref<ILayer>(OpenedLayer(*manager, Uclstree::kBindingAlias, opening));
  }
  TStaticSet& links = *bindings->GetData();
  TField* record = links.FieldByName("БК");
  TField* linkId = links.FieldByName("ID");
  // IDs are gathered first and deleted afterwards, because a delete moves the cursor this loop
  // walks with.
  std::vector<Variant> doomed;
  for (links.First(); !links.Eof(); links.Next())
    if (!record->IsNull() && record->AsInteger() == current.AsInteger())
      doomed.push_back(linkId->Value());
  for (const Variant& binding : doomed)
    if (links.Locate("ID", binding, 0)) links.Delete();
  // Joined to the tree, the bindings are saved with it.
  if (!joined) {
    joined = Ref<IVariables>(MakeRef<TVariables>());
    if (context) context->SetValue("JoinedLayers", Variant(Ref<IInterface>(joined)));
  }
  // Done in every case: for a layer just opened it makes the join, for a reused one it stores the
  // same layer again.
  joined->SetValue(Uclstree::kBindingAlias, Variant(Ref<IInterface>(bindings)));
}

void TSetNameField::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = LayerParam(ClassName().c_str(), params);
  Ref<ILayerDescription> description = layer->GetDescription();
  const std::vector<std::string> keys = Uclstree::KeyFields(description);
  if (keys.empty()) return;
  TStaticSet& data = *layer->GetData();
  TField* name = data.FindField("_Name");
  if (!name) return;
  std::vector<std::pair<TField*, TField*>> levels;  // key field, its name field
  for (const std::string& key : keys) {
    const std::string nameField = Uclstree::NameFieldOf(description, key);
    // Either pointer may be null, when the set lacks the field or the key has no name field; the
    // walk below tests for both.
    levels.emplace_back(data.FindField(key),
                        nameField.empty() ? nullptr : data.FindField(nameField));
  }
  const int current = data.RecNo();
  for (data.First(); !data.Eof(); data.Next()) {
    const std::pair<TField*, TField*>* deepest = nullptr;
    // The last match wins, so `keys` must run from the top level down. With levels 5, 3 and 0 the
    // second is the deepest, as 0 counts as not filled.
    for (const auto& level : levels)
      if (level.first && !level.first->IsNull() && level.first->AsInteger() != 0) deepest = &level;
    // A record with no filled level, or whose level has no name field, keeps the name it has.
    if (!deepest || !deepest->second) continue;
    const std::string text = TextOf(*deepest->second);
    // Skipping equal names keeps unchanged records from being marked as edited.
    if (TextOf(*name) == text) continue;
    data.Edit();
    name->SetAsString(text);
    data.Post();
  }
  // Returns to the record by position, provided the number is still within 1 to RecordCount.
  if (current > 0 && current <= data.RecordCount()) data.SetRecNo(current);
}

void TUpdateHiddenColumnsProperty::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = LayerParam(ClassName().c_str(), params);
  TLayersManager* manager = layer->GetLayersManager();
  if (!manager) throw EBaseException("Менеджер слоёв не зарегистрирован");
  // Opened with empty parameters: the level list is not tied to the assembly of `layer`.
  Ref<TLayer> levels =
      OpenedLayer(*manager, Uclstree::kFieldListAlias, Ref<IVariables>(MakeRef<TVariables>()));
  levels->Customizer()->SetEditable(true);  // the dialog is there to edit it
  Ref<ILayerGridDialog> dialog =
      Supports<ILayerGridDialog>(Umodalhost::CreateDialog(ILayerGridDialog::DialogClass));
  if (!dialog) throw EInvalidCast();
  // The user edits the list with no transaction open; the edits are written at once on OK.
  if (dialog->Execute(Ref<ILayer>(levels), Caption, {180, 195, 386, 275}) != mrOK) {
    levels->Cancel();
    return;
  }
  try {
    levels->Save();  // one unit of work: all of the list or nothing
  } catch (...) {
    levels->Cancel();
    throw;
  }
  // The levels changed: both lists are computed again from the saved list on their next use.
  Uclstree::ForgetFieldLists();
  // Must follow the forgetting of the lists, because Defragment reads them. Not silent, so the
  // user may decline the merge; the saved level list stays in force even then.
  Uclstree::Defragment(false, layer);
}

void TAddPickListToColumn::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "ИмяПоля"});
  Ref<ICoolGrid> grid = GridParam(ClassName(), params);
  Ref<TGridColumns> columns = grid->GetColumns();
  const std::string fieldName = params->Get_AsString("ИмяПоля");
  // A grid without columns ends in the same error as a missing column.
  TGridColumn* column = columns ? columns->FindByFieldName(fieldName) : nullptr;
  if (!column)
    throw EBaseException(ClassName(), "В гриде нет колонки поля " + fieldName, "Perform");
  Ref<ILayerDescription> tree = TreeDescription(GetLayersManager());
  Ref<ILayerFieldsDescription> fields = tree->GetFieldsDescription();
  // The labels of the fields a level can be made of, as the level list names its fields.
  std::vector<TGridPickItem> labels;
  // Text and value of an item are both the display label, so picking one stores the label and not
  // the field's name. Listed fields that the tree does not describe are left out.
  for (const std::string& hidden : Uclstree::HiddenFields(tree))
    if (fields && fields->Find(hidden))
      labels.push_back({fields->DisplayLabel(), Variant(fields->DisplayLabel())});
  // Adds the pick list to the styles the column already has.
  column->SetEditStyle(column->EditStyle() | gesPickList);
  column->SetReadOnly(true);
  column->PickList() = std::move(labels);
  grid->ColumnsChanged();
}

void TConnectHintControllerToColumns::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "Слой"});
  Ref<ICoolGrid> grid = GridParam(ClassName(), params);
  Ref<ILayer> layer = LayerParam(ClassName().c_str(), params);
  Ref<TGridColumns> columns = grid->GetColumns();
  if (!columns) return;
  Ref<ILayerDescription> tree = TreeDescription(layer->GetLayersManager());
  const std::vector<std::string> keys = Uclstree::KeyFields(tree);
  for (int i = 0; i < columns->Count(); ++i) {
    TGridColumn& column = columns->Items(i);
    if (std::none_of(keys.begin(), keys.end(), [&](const std::string& key) {
          return Text::SameText(key, column.FieldName());
        }))
      continue;
    // Worked out once, on connecting, and copied into the handler. A column connected before the
    // level names change keeps the old field until this controller runs again.
    const std::string nameField = Uclstree::NameFieldOf(tree, column.FieldName());
    // The column outlives neither the grid nor the layer: it holds the layer weakly.
    column.OnGetHint = [host = WeakRef<ILayer>(layer), nameField](TGridColumn&, std::string& hint) {
      // Null once the layer is gone; like every early return here, that leaves the hint as the
      // grid passed it in.
      Ref<ILayer> layer = host.Lock();
      Ref<ILayerCustomizer> customizer = layer ? layer->GetCustomizer() : nullptr;
      Ref<ILayerHandbookObject> book =
          customizer ? Supports<ILayerHandbookObject>(customizer->GetLinkedFieldInfo("БК"))
                     : nullptr;
      if (!book || nameField.empty()) return;
      Ref<ILayer> bookLayer = book->GetHandbookLayer();
      Ref<TStaticSet> rows = bookLayer ? bookLayer->GetData() : nullptr;
      TField* name = rows ? rows->FindField(nameField) : nullptr;
      // Locating moves the handbook's cursor, and `name` then reads from the record found. It is
      // tried last, so no search is made when there is no field to show.
      if (!name || !book->LocateLinkedRecord(false)) return;
      hint = Uclstree::WrapText(TextOf(*name), 100);
    };
  }
  grid->ColumnsChanged();
}

namespace Uclstree {

// With width 10, "alpha beta gamma" gives "alpha beta" (5+1+4 is not over 10), then "gamma" on a
// new line (10+1+5 is). Runs of blanks shrink to one, and a text of blanks alone gives an empty
// result.
std::string WrapText(const std::string& text, size_t width) {
  std::string wrapped, line;
  size_t lineLength = 0;
  size_t at = 0;
  while (at < text.size()) {
    // With no blank left, find answers npos and min turns it into the end of the text. `at` then
    // lands past the end, which finishes the loop.
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word(text.data() + at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    const size_t length = Text::Length(word);
    // The test for a non-empty line keeps an overlong word from pushing out an empty line before
    // it.
    if (lineLength > 0 && lineLength + 1 + length > width) {
      wrapped += (wrapped.empty() ? "" : "\r\n") + line;
      line.clear();
      lineLength = 0;
    }
    if (lineLength > 0) {
      line += ' ';
      ++lineLength;
    }
    line += word;
    lineLength += length;
  }
  if (lineLength > 0) wrapped += (wrapped.empty() ? "" : "\r\n") + line;
  return wrapped;
}

namespace {
struct TEntry {
  const char* Name;
  Ref<IController> (*Make)();
};
template <class T>
Ref<IController> Make() {
  return Ref<IController>(MakeRef<T>());
}
// The one place to add a controller: registration and the list of names both read it, so they
// cannot drift apart. Built on first use and kept for the life of the program.
const std::vector<TEntry>& Entries() {
  static const std::vector<TEntry> entries = {
      {TDefragmentClsTree::RegisteredName, &Make<TDefragmentClsTree>},
      {THideColumnsInTree::RegisteredName, &Make<THideColumnsInTree>},
      {TDeleteLinksFromBind::RegisteredName, &Make<TDeleteLinksFromBind>},
      {TSetNameField::RegisteredName, &Make<TSetNameField>},
      {TAddPickListToColumn::RegisteredName, &Make<TAddPickListToColumn>},
      {TUpdateHiddenColumnsProperty::RegisteredName, &Make<TUpdateHiddenColumnsProperty>},
      {TConnectHintControllerToColumns::RegisteredName, &Make<TConnectHintControllerToColumns>},
  };
  return entries;
}
}  // namespace

void RegisterClsTreeControllers() {
  Ref<IClassRegistrator> controllers = Ucontrollerfactory::ControllersRegistrator();
  // One instance of each controller is registered, so a controller should keep nothing from one
  // Perform to the next.
  for (const TEntry& entry : Entries())
    controllers->RegisterInstance(entry.Name, Ref<IInterface>(entry.Make()));
}

TRegisteredNames ClsTreeControllerNames() {
  TRegisteredNames names;
  for (const TEntry& entry : Entries())
    names.push_back({Ucontrollersitf::ControllersFactoryName, entry.Name});
  return names;
}

}  // namespace Uclstree
