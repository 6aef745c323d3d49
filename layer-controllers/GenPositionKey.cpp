/*
 * Turns a flat table with parent references into codes that sort as a tree. Perform settles which
 * data set to work on and where the references come from: the set's own reference field, or a
 * working copy whose references the layer's event handlers supply. GenerateCodes then numbers the
 * records level by level in memory, writes the codes into the record buffers and returns the digit
 * width, depth and edit mask. Back in Perform the mask goes to the layer, the data set is sorted
 * by the code, and references taken out for the run are put back last.
 */
#include "layer-controllers/GenPositionKey.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "layer-data/LayerDataAccess.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/ModalHost.h"

namespace {

const char* const kIsolatedMessage = "Ошибка в настройке уровней классификатора";
const char* const kCycleMessage = "Рекурсия в настройке уровней классификатора!";

// A cleared value and an empty string both count as blank, so a record whose reference is an empty
// string is treated as a root.
bool IsBlank(const Variant& value) {
  return value.IsClear() || VarToStr(value).empty();
}

// Leading zeros make the text order of the ordinals match their numeric order: 3 at width 2 gives
// "03", which sorts before "12".
std::string Padded(int ordinal, int width) {
  std::string text = std::to_string(ordinal);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return text;
}

// The width has to fit the largest possible ordinal, and no parent has more children than there
// are records: 9 records need 1 digit, 10 need 2, and an empty table gives 1.
int Digits(int count) {
  int digits = 1;
  for (int n = count; n >= 10; n /= 10) ++digits;
  return digits;
}

//! The displayed text of a field in a record.
std::string Displayed(TStaticSet& data, TField& field, TRecordBuffer record) {
  // The text is read from the current record, so the cursor is moved there and is not moved back.
  data.GotoRecord(record);
  return field.DisplayText();
}

//! Marks a record as faulty with a message (each control field only when it exists).
void MarkFault(TStaticSet& data, TRecordBuffer record, const std::string& message) {
  if (TField* result = data.FindField("ControlResult"))
    result->Sector()->SetBufVariant(record, Variant(3));
  if (TField* text = data.FindField("ControlMessage"))
    text->Sector()->SetBufVariant(record, Variant(message));
}

std::string Param(const Ref<IParamValues>& params, const char* name, const char* fallback) {
  const std::string value =
      params->Exists(name) ? Text::Trim(VarToStr(params->Get_Value(name))) : std::string();
  // A value of blanks only falls back to the default just like a missing parameter.
  return value.empty() ? fallback : value;
}

//! The data set of "Данные": an in-memory data set, or the host's adapter of one.
Ref<TStaticSet> GivenDataSet(const Variant& given) {
  if (!given.IsInterface()) throw EInvalidCast();
  const Ref<IInterface> object = given.AsInterface();
  // A bare in-memory set is taken directly, without an adapter. An object that is neither, or an
  // adapter that holds no set, ends in the same EInvalidCast as a value that is no interface.
  if (auto* set = dynamic_cast<TStaticSet*>(object.get())) return Ref<TStaticSet>(set);
  if (Ref<IStaticSet> adapter = Supports<IStaticSet>(object))
    if (Ref<TStaticSet> set = adapter->GetDataSet()) return set;
  throw EInvalidCast();
}

}  // namespace

namespace Upositionkey {

TPositionCodes GenerateCodes(TStaticSet& data, const std::string& codeField,
                             const std::string& refField, const std::string& clsField) {
  TField& code = *data.FieldByName(codeField);
  TField& ref = *data.FieldByName(refField);
  TField& cls = *data.FieldByName(clsField);
  // The index decides the order of VisibleRecord and with it the ordinals: siblings are numbered
  // in classifier order. The buffers are collected right after it, because the rest of the method
  // addresses records by their position in this list.
  data.SetIndexFieldNames(clsField);
  const int count = data.RecordCount();
  std::vector<TRecordBuffer> records(count);
  for (int i = 0; i < count; ++i) records[i] = data.VisibleRecord(i);

  TPositionCodes result;
  result.Width = Digits(count);
  const int width = result.Width;
  // The codes are worked out here and written once at the end.
  std::vector<std::string> codes(count);
  std::vector<bool> given(count, false), hasParent(count, false);
  // Record positions grouped by the parent's classifier value as text, so a numeric reference
  // matches a string code. Each group keeps the classifier order.
  std::unordered_map<std::string, std::vector<int>> children;
  children.reserve(static_cast<size_t>(count));
  int uncoded = 0;
  for (int i = 0; i < count; ++i) {
    const Variant value = code.Sector()->GetBufVariant(records[i]);
    if (!IsBlank(value)) {
      codes[i] = VarToStr(value);
      given[i] = true;
    } else {
      ++uncoded;
    }
    const Variant parent = ref.Sector()->GetBufVariant(records[i]);
    if (!IsBlank(parent)) {
      hasParent[i] = true;
      children[VarToStr(parent)].push_back(i);
    }
  }
  auto assign = [&](int i, std::string text) {
    codes[i] = std::move(text);
    --uncoded;
  };

  // The records coded by the previous level, whose children this level codes.
  std::vector<int> list;
  bool pad = false;
  // Each turn codes one level, and the turn that finds nothing left still raises Depth, which
  // leaves one spare group. With 12 records in two levels the width is 2: turn 1 gives a root
  // "01", turn 2 its third child "0103", turn 3 stops with Depth 3. Padding to 2 * 3 = 6 digits
  // then gives "010000" and "010300".
  for (;;) {
    ++result.Depth;
    if (uncoded == 0) break;
    std::vector<int> roots;
    // Only the first turn can find roots here, since it codes every one of them.
    for (int i = 0; i < count; ++i)
      if (codes[i].empty() && !hasParent[i]) roots.push_back(i);
    if (!roots.empty()) {
      list.clear();
      int ordinal = 0;
      for (int i : roots) {
        assign(i, Padded(++ordinal, width));
        list.push_back(i);
      }
      // Stays false when no root needed a code; then the list is empty, no code is computed and
      // the given codes are left as they are.
      pad = true;
      continue;
    }
    std::vector<int> next;
    bool cycle = false;
    for (int parent : list) {
      // The vector is not resized during the loop, so this reference survives the writes assign
      // makes to other elements.
      const std::string& parentCode = codes[parent];
      const std::string key = VarToStr(cls.Sector()->GetBufVariant(records[parent]));
      if (key.empty()) continue;
      auto found = children.find(key);
      if (found == children.end()) continue;
      int ordinal = 0;
      for (int child : found->second) {
        // Such a child came with a code or was already reached through another parent with the
        // same classifier value. Coding stops for all levels, but the codes worked out so far are
        // still written. A closed loop with no way in from a root is not met here and falls to the
        // isolation check at the end.
        if (!codes[child].empty()) {
          MarkFault(data, records[child], kCycleMessage);
          Ulayerdataaccess::ShowWarning(std::string(kCycleMessage) + " Код " +
                                        Displayed(data, cls, records[child]));
          cycle = true;
          break;
        }
        assign(child, parentCode + Padded(++ordinal, width));
        next.push_back(child);
      }
      if (cycle) break;
    }
    // With nobody in next there are no further children to reach, and records still uncoded would
    // otherwise keep the loop running for ever.
    if (cycle || next.empty()) break;
    list = std::move(next);
  }
  const size_t full = static_cast<size_t>(width) * result.Depth;
  for (int i = 0; i < count; ++i) {
    // Skips records without a code and given codes that would not change; a given code shorter
    // than the full length is padded like a computed one.
    if (codes[i].empty() || (given[i] && (!pad || codes[i].size() >= full))) continue;
    std::string& text = codes[i];
    if (pad)
      while (text.size() < full) text.append(static_cast<size_t>(width), '0');
    code.Sector()->SetBufVariant(records[i], Variant(text));
  }
  // Records that have a parent but got no code are cut off from the roots.
  for (int i = 0; i < count; ++i) {
    if (!codes[i].empty() || !hasParent[i]) continue;
    MarkFault(data, records[i], kIsolatedMessage);
    Ulayerdataaccess::ShowWarning(
        std::string(kIsolatedMessage) +
        "! Код изолирован от корневой(-ых) записей: " + Displayed(data, cls, records[i]));
  }
  // One group of letters per level: width 2 and depth 3 give "aa.aa.aa".
  for (int d = 0; d < result.Depth; ++d)
    result.Mask += (d ? "." : "") + std::string(static_cast<size_t>(width), 'a');
  return result;
}

}  // namespace Upositionkey

void TGenPositionKey::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EInvalidCast();
  const std::string codeField = Param(params, "ПолеКод", "__poskey__");
  const std::string refField = Param(params, "ПолеСсылка", "ParentRef");
  const std::string clsField = Param(params, "ПолеКлассификатор", "Код");
  Ref<ILayerDescription> description = layer->GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;

  // A "Данные" that is present but clear counts as not given, and the layer's own data set is
  // used.
  const bool dataMode = params->Exists("Данные") && !params->Get_Value("Данные").IsClear();
  Ref<TStaticSet> data = dataMode ? GivenDataSet(params->Get_Value("Данные")) : layer->GetData();
  data->FieldByName(codeField);
  TField* cls = data->FieldByName(clsField);
  data->SetIndexFieldNames(clsField);

  std::vector<std::pair<Variant, Variant>> removed;  // (ID, reference) of self-references
  Upositionkey::TPositionCodes codes;
  TField* ref = data->FindField(refField);
  if (!ref) {
    // The references come from the handlers of the layer's event, on a copy that has the field.
    Ref<TStaticSet> copy = MakeRef<TStaticSet>();
    // The copy is filled before the event fires, so the handlers find the records in it, and the
    // layer's own set gains no extra field.
    copy->AssignFields(*data);
    TField* added = copy->CreateField(refField, ftString, 255);
    added->SetRequired(false);
    copy->Open();
    copy->PumpData(*data);
    layer->FireEvent("ГенерацияСсылкиНаПредка",
                     TParamValues::Create(
                         {{"ПолеКод", Variant(codeField)},
                          {"ПолеСсылка", Variant(refField)},
                          {"Данные", Variant(Ref<IInterface>(Ref<IStaticSet>(
                                         MakeRef<TStaticSetAdapter>(nullptr, copy, false))))}}));
    codes = Upositionkey::GenerateCodes(*copy, codeField, refField, clsField);
    // Only the codes and those control fields the target has travel back, matched by ID, and no
    // record is added.
    std::string merge = "keys=ID;insert=false;default=false;" + codeField + "=" + codeField;
    for (const char* control : {"ControlResult", "ControlMessage"})
      if (data->FindField(control)) merge += std::string(";") + control + "=" + control;
    data->GroupData(*copy, merge);
  } else {
    // Gathered first and changed afterwards, so that no edit happens while the visible records are
    // being walked.
    std::vector<TRecordBuffer> selfRefs;
    for (int i = 0; i < data->RecordCount(); ++i) {
      TRecordBuffer record = data->VisibleRecord(i);
      const Variant parent = ref->Sector()->GetBufVariant(record);
      // A record that names itself is no root and cannot be reached from one, so it would end up
      // isolated. With the reference cleared it is coded as a root.
      if (!IsBlank(parent) && VarToStr(parent) == VarToStr(cls->Sector()->GetBufVariant(record)))
        selfRefs.push_back(record);
    }
    TField* id = data->FindField("ID");
    for (TRecordBuffer record : selfRefs) {
      const Variant idValue = id ? id->Sector()->GetBufVariant(record) : Variant::Null();
      const std::string what =
          Text::Format("Запись с кодом %s ссылается сама на себя [ID: %s]",
                       {VarToStr(cls->Sector()->GetBufVariant(record)), VarToStr(idValue)});
      // A set passed as "Данные" is changed without asking, straight in the buffer and only for
      // the run: the pair kept here lets the last loop put the reference back.
      if (dataMode) {
        removed.emplace_back(idValue, ref->Sector()->GetBufVariant(record));
        ref->Sector()->SetBufVariant(record, Variant::Null());
        continue;
      }
      const int answer = Umodalhost::MessageDialog(
          "При генерации позиционного кода обнаружена ошибка.\n\r" + what + "\n\rУдалить ссылку?",
          mbYesNo, miWarning);
      // A refusal ends the run before any code is generated; references cleared earlier in this
      // loop stay cleared.
      if (answer != mrYes) throw EBaseException(ClassName(), what, "Perform");
      // The cleared reference stays a pending edit of the layer, saved with its other edits.
      data->GotoRecord(record);
      data->Edit();
      ref->Clear();
      data->Post();
    }
    codes = Upositionkey::GenerateCodes(*data, codeField, refField, clsField);
  }

  // The mask goes to the layer's own data set even when the codes were written into "Данные".
  if (TField* shown = layer->GetData()->FindField(codeField)) shown->SetEditMask(codes.Mask);
  if (fields && fields->Find(codeField)) {
    fields->Edit();
    fields->SetMask(codes.Mask);
    fields->Post();
  }
  data->SetIndexFieldNames(codeField);
  // Must come after the generation, which needs these records as roots. Entries exist only when
  // the data set has the reference field, so ref is not null here.
  for (const auto& [idValue, parent] : removed)
    if (data->Locate("ID", idValue)) ref->Sector()->SetBufVariant(data->ActiveBuffer(), parent);
}
