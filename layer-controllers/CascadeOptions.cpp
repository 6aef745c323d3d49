/*
 * Stores a layer's cascade settings per field in two places: confirmation bits in a small table
 * kept among the layer's object variables, and update and delete kinds as bits in FieldFlags of
 * its field descriptions. TEnableCascadeUpdates::Perform chooses by "МоментВызова": 0 does both, 2
 * only adds confirmations, 3 overwrites them for every field, and other values only set the flags.
 * The table is created on first need and found again by its variable name, so calls for one layer
 * build on each other. A reset controller is connected to the end of the save.
 */
#include "layer-controllers/CascadeOptions.h"

#include <vector>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/references/LayerReferenceChecks.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerNames.h"
#include "platform/host/DataSetAdapter.h"

namespace {

constexpr const char* kClass = "TEnableCascadeUpdates";

//! Whether a parameter is present and not null.
bool Given(const Ref<IParamValues>& params, const char* name) {
  if (!params->Exists(name)) return false;
  const Variant value = params->Get_Value(name);
  return !value.IsClear() && !value.IsNull();
}

//! The chosen field names ("" or "*": every field), upper-cased.
std::vector<std::string> ChosenFields(const std::string& text) {
  // An empty list stands for every field, and Chosen relies on that; a text with only blank items
  // ends up the same way.
  std::vector<std::string> names;
  const std::string trimmed = Text::Trim(text);
  if (trimmed.empty() || trimmed == "*") return names;
  for (const std::string& item : Text::CommaTextSplit(trimmed))
    if (!Text::Trim(item).empty()) names.push_back(Text::UpperCase(Text::Trim(item)));
  return names;
}

bool Chosen(const std::vector<std::string>& names, const std::string& field) {
  if (names.empty()) return true;
  const std::string upper = Text::UpperCase(Text::Trim(field));
  for (const std::string& name : names)
    if (name == upper) return true;
  return false;
}

//! Calls `body` with each chosen field description's name, the cursor on its row.
template <class F>
void ForEachField(const Ref<ILayerFieldsDescription>& fields, const std::vector<std::string>& names,
                  F body) {
  Ref<TStaticSet> data = fields->Data();
  // The view is pushed so that the walk does not move the caller's cursor, and it is popped on
  // both the normal and the exception path.
  data->PushView();
  data->ResetView(0);
  try {
    for (data->First(); !data->Eof(); data->Next())
      if (Chosen(names, fields->FieldName())) body(fields->FieldName());
  } catch (...) {
    data->PopView();
    throw;
  }
  data->PopView();
}

//! Adds (or, with `replace`, sets) confirmation bits of the chosen fields in the table.
void MergeConfirmations(TStaticSet& table, const Ref<ILayerFieldsDescription>& fields,
                        const std::vector<std::string>& names, const char* column, int bits,
                        bool replace) {
  ForEachField(fields, names, [&](const std::string& name) {
    // The search ignores case, so a field keeps a single row however its name is written. A new
    // row starts with 0 in both columns, because the call fills only one of them.
    if (table.Locate("FieldName", Variant(name), loCaseInsensitive)) {
      table.Edit();
    } else {
      table.Append();
      table.FieldByName("FieldName")->SetAsString(name);
      table.FieldByName("ConfirmOnUpdate")->SetValue(Variant(0));
      table.FieldByName("ConfirmOnDelete")->SetValue(Variant(0));
    }
    TField* field = table.FieldByName(column);
    // A null counts as 0. With 0x01 stored and 0x08 given, merging leaves 0x09 and replacing
    // leaves 0x08.
    const int before = field->IsNull() ? 0 : static_cast<int>(field->AsLargeInt());
    field->SetValue(Variant(replace ? bits : (before | bits)));
    table.Post();
  });
}

//! Clears `clear` and sets `set` in FieldFlags of the chosen fields.
void ApplyFlags(const Ref<ILayerFieldsDescription>& fields, const std::vector<std::string>& names,
                int clear, int set) {
  ForEachField(fields, names, [&](const std::string&) {
    fields->Edit();
    try {
      fields->SetFieldFlags((fields->FieldFlags() & ~clear) | set);
      fields->Post();
    } catch (...) {
      // The edit is cancelled before the exception leaves, so the row is not left half edited when
      // ForEachField restores the view.
      fields->Cancel();
      throw;
    }
  });
}

}  // namespace

namespace Ucascadeoptions {

// Reads up to three comma-separated answers, each position with its own bits. "Y,N,0" gives 0x01 |
// 0x10 | 0x200 = 0x211. Unknown answers and items after the third add nothing, and "C" has a bit
// only in the second position. Blank text gives -1, which callers take as "leave alone", unlike 0.
int ParseConfirmations(const std::string& text) {
  if (Text::Trim(text).empty()) return -1;
  static const int table[3][4] = {
      // Y     N      C     0
      {0x01, 0x02, 0, 0x04},
      {0x08, 0x10, 0x20, 0x40},
      {0x80, 0x100, 0, 0x200},
  };
  int bits = 0;
  const std::vector<std::string> items = Text::DelimitedTextSplit(text, ',');
  for (size_t i = 0; i < items.size() && i < 3; ++i) {
    const std::string answer = Text::UpperCase(Text::Trim(items[i]));
    int column = -1;
    if (answer == "Y") column = 0;
    if (answer == "N") column = 1;
    if (answer == "C") column = 2;
    if (answer == "0") column = 3;
    if (column >= 0) bits |= table[i][column];
  }
  // "N" in the second position together with "Y" in the third is refused, so "Y,N,Y" (0x91)
  // throws.
  if ((bits & 0x10) && (bits & 0x80))
    throw EBaseException(std::string(kClass) +
                         ". Несовместимые варианты выбора (обновление утверждённых и простановка "
                         "нулевой даты): " +
                         text);
  return bits;
}

// Only looks the table up and never creates it: nil means that the layer is not a TLayer or holds
// no usable adapter under that name.
Ref<TStaticSet> FindCascadeOptionsTable(const Ref<ILayer>& layer) {
  auto* runtime = dynamic_cast<TLayer*>(layer.get());
  if (!runtime || !runtime->ObjectVariableExists("$CascadeOptions")) return nullptr;
  const Variant value = runtime->GetObjectVariable("$CascadeOptions");
  if (!value.IsInterface()) return nullptr;
  Ref<IStaticSet> adapter = Supports<IStaticSet>(value.AsInterface());
  return adapter ? adapter->GetDataSet() : nullptr;
}

Ref<TStaticSet> CascadeOptionsTable(const Ref<ILayer>& layer) {
  if (Ref<TStaticSet> table = FindCascadeOptionsTable(layer)) return table;
  auto* runtime = dynamic_cast<TLayer*>(layer.get());
  if (!runtime) throw EBaseException(kClass, "Слой не поддерживает переменные объекта", "Perform");
  auto table = MakeRef<TStaticSet>();
  table->CreateField("FieldName", ftString, 256);
  table->CreateField("ConfirmOnUpdate", ftInteger, 0);
  table->CreateField("ConfirmOnDelete", ftInteger, 0);
  table->Open();
  table->SetIndexFieldNames("FieldName");
  TLayersManager* manager = runtime->GetLayersManager();
  // The adapter owns the table: the layer's variables keep it alive, and the reference-check
  // reads it through the adapter, never through the bare number.
  Ref<IStaticSet> adapter =
      Uadapterssupport::GetDataSetAdapter(manager ? manager->GetProject() : nullptr, table, true);
  runtime->SetObjectVariable("$CascadeOptions", Variant(Ref<IInterface>(adapter)));
  // This is a bare address that keeps nothing alive, so it is valid only as long as the adapter
  // stored above holds the table.
  runtime->SetObjectVariable("$CascadeOptions_Obj",
                             Variant::FromPointer(reinterpret_cast<intptr_t>(table.get())));
  return table;
}

}  // namespace Ucascadeoptions

void TEnableCascadeUpdates::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  auto* runtime = dynamic_cast<TLayer*>(layer.get());
  if (!runtime) throw EBaseException(ClassName(), "Параметр \"Слой\" не является слоем", "Perform");
  const std::vector<std::string> names =
      ChosenFields(params->Exists("Поля") ? params->Get_AsString("Поля") : std::string());
  const int moment = Given(params, "МоментВызова") ? params->Get_AsInteger("МоментВызова") : 0;
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  if (moment == 0 || moment == 2) {
    // Both texts are parsed before the table is touched, so a refused combination throws with no
    // confirmation changed. When both stay -1 the table is not even created.
    const int update =
        Given(params, "ОбновлениеЗапрос")
            ? Ucascadeoptions::ParseConfirmations(params->Get_AsString("ОбновлениеЗапрос"))
            : -1;
    const int remove =
        Given(params, "УдалениеЗапрос")
            ? Ucascadeoptions::ParseConfirmations(params->Get_AsString("УдалениеЗапрос"))
            : -1;
    if (update != -1 || remove != -1) {
      Ref<TStaticSet> table = Ucascadeoptions::CascadeOptionsTable(layer);
      if (update != -1) MergeConfirmations(*table, fields, names, "ConfirmOnUpdate", update, false);
      if (remove != -1) MergeConfirmations(*table, fields, names, "ConfirmOnDelete", remove, false);
    }
  }
  if (moment == 3) {
    const int bits = Given(params, "ФлагиЗапроса") ? params->Get_AsInteger("ФлагиЗапроса") : 0;
    Ref<TStaticSet> table = Ucascadeoptions::CascadeOptionsTable(layer);
    // The empty name list means every field, whatever "Поля" says, and absent "ФлагиЗапроса"
    // resets both columns to 0.
    MergeConfirmations(*table, fields, {}, "ConfirmOnUpdate", bits, true);
    MergeConfirmations(*table, fields, {}, "ConfirmOnDelete", bits, true);
    if (Given(params, "ФлагиОбщие"))
      runtime->SetObjectVariable("$CascadeOptions_Flags",
                                 Variant(params->Get_AsInteger("ФлагиОбщие")));
  }
  // "ОбновлениеИсторииНСИ" overrides only the lowest bit of "ФлагиОбщие": 6 with true becomes 7,
  // and 7 with false becomes 6.
  int general = Given(params, "ФлагиОбщие") ? params->Get_AsInteger("ФлагиОбщие") : 0;
  if (Given(params, "ОбновлениеИсторииНСИ"))
    general = params->Get_AsBoolean("ОбновлениеИсторииНСИ") ? (general | 1) : (general & ~1);
  if (general & 1) {
    Ref<IController> history;
    // When the controller is not registered the step is skipped quietly; other exceptions still
    // reach the caller.
    try {
      history = Ucontrollersitf::CreateController(Ucontrollernames::kUpdateNaturalKeysByLayerData);
    } catch (const EControllerNotRegistered&) {
      history = nullptr;
    }
    if (history) runtime->ConnectController("ПередЗакрытиемТранзакции", history);
  }
  if (moment == 2 || moment == 3) return;

  // The flags are this layer object's own: its description is copied away from the prototype
  // before the first write, and its save queries are formed anew from it.
  runtime->OwnDescription();
  // Fetched again because the reference taken earlier may belong to the description from before
  // OwnDescription, and writes through it would miss the layer's own copy.
  fields = layer->GetDescription()->GetFieldsDescription();
  // Presence is reported apart from the value, because a kind given as 0 clears the bits while an
  // absent one leaves them alone.
  auto kindOf = [&](const char* name, bool& given) {
    given = Given(params, name);
    return given ? params->Get_AsInteger(name) : 0;
  };
  // Answers -1 when neither option is given, otherwise the bits of those that are true. The masks
  // used below cover both bits of a pair, so giving just one option also clears the bit of the
  // absent one.
  auto extraOf = [&](const char* first, int firstBit, const char* narrow, int narrowBit) {
    int extra = -1;
    for (auto [name, bit] : {std::pair{first, firstBit}, std::pair{narrow, narrowBit}}) {
      if (!Given(params, name)) continue;
      if (extra == -1) extra = 0;
      extra = params->Get_AsBoolean(name) ? (extra | bit) : (extra & ~bit);
    }
    return extra;
  };
  bool hasUpdate = false, hasDelete = false;
  const int update = kindOf("Обновление", hasUpdate);
  const int remove = kindOf("Удаление", hasDelete);
  const int extraUpdate = extraOf("ОбновлениеТолькоПервые", 2048, "ОбновлениеНеРасширяя", 16384);
  const int extraDelete = extraOf("УдалениеТолькоПервые", 8192, "УдалениеНеРасширяя", 32768);
  // The kind is the index, and the masks are the sums of these bits: 16 + 32 + 64 + 1024 = 1136
  // and 128 + 256 + 512 + 4096 = 4992. A field therefore holds at most one kind of each sort after
  // a write. Flags 144 with update kind 3 become (144 & ~1136) | 64 = 192, with the delete bit 128
  // kept. Kinds outside 1 to 4 only clear.
  static const int updateBits[] = {0, 16, 32, 64, 1024};
  static const int deleteBits[] = {0, 128, 256, 512, 4096};
  if (hasUpdate)
    ApplyFlags(fields, names, 1136, update >= 1 && update <= 4 ? updateBits[update] : 0);
  if (extraUpdate != -1) ApplyFlags(fields, names, 18432, extraUpdate);
  if (hasDelete)
    ApplyFlags(fields, names, 4992, remove >= 1 && remove <= 4 ? deleteBits[remove] : 0);
  if (extraDelete != -1) ApplyFlags(fields, names, 40960, extraDelete);
  // Zero is not written, so a value stored by an earlier call stays.
  if (general != 0) runtime->SetObjectVariable("$CascadeOptions_Flags", Variant(general));
  runtime->DropSaveQueries();
  // The cascade state lives for one save: the reset runs after it, connected once per layer.
  if (!runtime->ObjectVariableExists("$CascadeOptions_ResetConnected")) {
    // One controller instance serves both events, so the reset follows a failed save as well as a
    // successful one. The marker is set last, after both connections have been made.
    Ref<IController> reset =
        Ucontrollersitf::CreateController(TRunCheckConstraintResetOptions::RegisteredName);
    runtime->ConnectController("ПослеСохраненияИзменений", reset);
    runtime->ConnectController("ОшибкаСохраненияИзменений", reset);
    runtime->SetObjectVariable("$CascadeOptions_ResetConnected", Variant(1));
  }
}
