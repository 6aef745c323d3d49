/*
 * Shows in a grid what a request changes in a handbook layer: row and cell colours, hints with old
 * values, a filter by change status, and the choice of view for a layer. Attach takes the change
 * history from the layer's context and settles the caption key and header state; from then on the
 * column callbacks PaintCell and CellHint ask RowChange, which looks a row's change up once and
 * remembers it until the data generation moves. Attach also writes the header state into the
 * layer's context, where the Attach of a detail below reads it, so masters come before their
 * details. The filter and view controllers keep no state.
 */
#include "handbooks/requests/RequestDisplay.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestModel.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/DataGeneration.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerNames.h"
#include "platform/host/Variables.h"

namespace Urequestdisplay {

using namespace Urequestmodel;

namespace {

constexpr const char* kSidePicturesController = Ucontrollernames::kConnectSidePictures;

//! The request-area layers a book's master may be, under which the book is no record's detail.
bool IsRequestLayer(const Ref<ILayer>& layer) {
  const std::string alias = AliasOf(layer);
  return Text::SameText(alias, kHeaderAlias) || Text::SameText(alias, kChangesAlias);
}

// Gives null alike for a layer without a context, a name not set there and a value that is no
// layer, so callers need only one test.
Ref<ILayer> ContextLayer(const Ref<ILayer>& layer, const char* name) {
  Ref<IVariables> context = layer->GetContextParams();
  if (!context || !context->Exists(name)) return nullptr;
  const Variant value = context->GetValue(name);
  return value.IsInterface() ? Supports<ILayer>(value.AsInterface()) : nullptr;
}

//! The changes' index and position, given back however a lookup ends.
class TChangesPosition {
 public:
  // An empty set has no row to mark, so 0 stands for "nothing to give back" and the destructor
  // then leaves the cursor alone.
  explicit TChangesPosition(TStaticSet& changes)
      : changes_(changes), position_(changes.IsEmpty() ? 0 : changes.GetBookmark()) {}
  // Runs during stack unwinding too, where an exception leaving a destructor would end the
  // program; hence the catch around the move.
  ~TChangesPosition() {
    try {
      if (position_ && changes_.BookmarkValid(position_)) changes_.GotoBookmark(position_);
    } catch (const std::exception&) {
      // A set closed meanwhile keeps no position to give back.
    }
  }
  // A copy would move the cursor back a second time, at the end of its own life.
  TChangesPosition(const TChangesPosition&) = delete;
  TChangesPosition& operator=(const TChangesPosition&) = delete;

 private:
  TStaticSet& changes_;
  TRecordHandle position_;
};

//! Length of a UTF-8 character from its first byte.
size_t CharLength(unsigned char lead) {
  // The top bits of the lead byte tell the length: 0xD0 >> 5 is 6, so two bytes. A stray
  // continuation byte such as 0x80 matches no pattern and counts as 1, so loops stepping by this
  // length still advance.
  return lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
}

}  // namespace

std::vector<TGridLegendItem> Legend(bool sinceRequest) {
  std::vector<TGridLegendItem> items = {{"Изменена", kModifiedColor},
                                        {"Добавлена", kInsertedColor},
                                        {"Удалена", kDeletedColor},
                                        {"Нет в справочнике", kNoSourceColor},
                                        {"Изменённое поле", kChangedCellColor}};
  if (sinceRequest)
    items.push_back({"Изменено в справочнике после заявки", kChangedSinceRequestColor});
  return items;
}

// The count of changed details matters only for a status without a case of its own: an unchanged
// record with 2 changed details is coloured as modified, a deleted one stays deleted. clNone means
// that the row keeps the grid's colour.
TColor StatusColor(int updateStatus, int changedDetails) {
  switch (updateStatus) {
    case csDeleted:
      return kDeletedColor;
    case csModified:
    case csDetailsChanged:
      return kModifiedColor;
    case csInserted:
      return kInsertedColor;
    case csNoSource:
      return kNoSourceColor;
    default:
      return changedDetails > 0 ? kModifiedColor : clNone;
  }
}

// The set's own pending state goes before the UpdateStatus field, so an edit not yet stored shows
// at once. A row pending as modified still keeps the deleted or inserted colour when its field
// says so. Without the field or a current row there is no colour.
TColor RecordColor(TStaticSet& data) {
  if (!data.FindField("UpdateStatus") || !data.ActiveBuffer()) return clNone;
  const int status = IntOf(data, "UpdateStatus");
  switch (data.UpdateStatus()) {
    case usInserted:
      return kInsertedColor;
    case usDeleted:
      return kDeletedColor;
    case usModified:
      return status == csDeleted    ? kDeletedColor
             : status == csInserted ? kInsertedColor
                                    : kModifiedColor;
    default:
      return StatusColor(status, IntOf(data, "КоличествоИзмененныхЗаписейДетали"));
  }
}

TColor Darken(TColor color, int amount) {
  if (color == clNone) color = 0xFFFFFF;  // the grid's white background
  // A colour with the top bit set names a system colour, as clBtnFace does; its low bytes are no
  // red, green and blue parts to scale, so it is returned unchanged.
  if (color & static_cast<TColor>(0x80000000)) return color;
  // Takes the share amount/255 off one channel: 200 with amount 51 gives 200 - 40 = 160. The clamp
  // keeps a channel from spilling into its neighbour when amount lies outside 0..255.
  auto part = [&](int shift) {
    const int x = (color >> shift) & 0xFF;
    const int y = static_cast<int>(std::lround(x - amount * x / 255.0));
    return std::clamp(y, 0, 255) << shift;
  };
  return part(0) | part(8) | part(16);
}

// Wraps by characters, not bytes, so that Cyrillic text gets full lines and no character is split.
// With width 5, "ab cdef" is full after "ab cd"; the blank gives way to a line break, "cd" moves
// down and the result is "ab", then "cdef". A word longer than the width is cut where the line
// ends.
std::string OldValueHint(const std::string& oldValue, size_t width) {
  std::string wrapped;
  size_t lineChars = 0;
  size_t lastSpace = std::string::npos;  // in `wrapped`, on the current line
  for (size_t i = 0; i < oldValue.size();) {
    // Clips a multi-byte character cut off at the end of the text to the bytes that are there.
    const size_t n =
        std::min(CharLength(static_cast<unsigned char>(oldValue[i])), oldValue.size() - i);
    if (oldValue[i] == '\n') {
      wrapped += '\n';
      lineChars = 0;
      lastSpace = std::string::npos;
      ++i;
      continue;
    }
    if (lineChars == width) {
      if (lastSpace != std::string::npos) {
        // Break at the last blank of the line: the word it began moves down whole.
        std::string tail = wrapped.substr(lastSpace + 1);
        // Erases from the blank on, which is why the tail was copied first, starting one past it.
        wrapped.erase(lastSpace);
        wrapped += "\r\n" + tail;
        // The moved tail already stands on the new line, so its characters count towards that
        // line's width.
        lineChars = 0;
        for (size_t k = 0; k < tail.size(); k += CharLength(static_cast<unsigned char>(tail[k])))
          ++lineChars;
      } else {
        wrapped += "\r\n";
        lineChars = 0;
      }
      // The remembered blank belongs to the line just ended; breaking at it again would tear up
      // finished text.
      lastSpace = std::string::npos;
    }
    // Taken before the append, so the index is that of the blank itself.
    if (oldValue[i] == ' ') lastSpace = wrapped.size();
    wrapped.append(oldValue, i, n);
    ++lineChars;
    i += n;
  }
  return kOldValueHint + wrapped;
}

std::string RecordFilterText(const Ref<IParamValues>& options) {
  std::vector<int> codes;
  // An option that is absent or null counts as switched off.
  auto on = [&](const char* name) {
    if (!options->Exists(name)) return false;
    const Variant value = options->Get_Value(name);
    return !value.IsClear() && VariantToBool(value);
  };
  if (on("ПоказыватьУдаленные")) codes.push_back(csDeleted);
  if (on("ПоказыватьИзмененные")) codes.push_back(csModified);
  if (on("ПоказыватьДобавленные")) codes.push_back(csInserted);
  if (on("ПоказыватьНеИзмененные")) codes.insert(codes.end(), {0, 5});
  // Masters of changed detail records and changes without their source stay in sight.
  codes.insert(codes.end(), {csDetailsChanged, csNoSource});
  // The codes are joined into one condition, for example
  // "(0=UpdateStatus)or(5=UpdateStatus)or(...)" when only unchanged records are asked for. Two
  // codes are added whatever the options say, so the list is not empty and the text does not
  // shrink to "()".
  std::string text = "(";
  for (size_t i = 0; i < codes.size(); ++i)
    text += (i ? ")or(" : "") + std::to_string(codes[i]) + "=UpdateStatus";
  return text + ")";
}

// ---- TUpdateStyleForRecordStatusController --------------------------------------------------

void TUpdateStyleForRecordStatusController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ControllerName, params, {"Грид"});
  Ref<ILayer> layer = params->Exists("Слой") ? params->Get_AsItf<ILayer>("Слой") : nullptr;
  layer_ = layer;
  Ref<ICoolGrid> grid = CoolGridOf(params->Get_Value("Грид"));
  // Without a grid, a layer or a change history the columns keep their own handlers.
  if (!grid || !layer || !Attach(layer)) return;
  if (params->Exists(kSidePicturesParam) && !params->Get_Value(kSidePicturesParam).IsClear()) {
    Ref<IParamValues> pictures = MakeRef<TParamValues>();
    pictures->Set_Value(kSidePicturesParam, params->Get_Value(kSidePicturesParam));
    pictures->Set_Value("Грид", params->Get_Value("Грид"));
    if (params->Exists("Кэш")) pictures->Set_Value("Кэш", params->Get_Value("Кэш"));
    Ucontrollersitf::CreateController(kSidePicturesController)->Perform(pictures);
  }

  // What the colours mean, under the rows.
  grid->SetLegend(Legend(false));
  Ref<TGridColumns> columns = grid->GetColumns();
  if (!columns) return;
  // The columns hold this object; it holds the layer and the changes only weakly.
  Ref<TUpdateStyleForRecordStatusController> self(this);
  for (int i = 0; i < columns->Count(); ++i) {
    TGridColumn& column = columns->Items(i);
    if (!column.Shown()) continue;
    column.OnGetCellParams = [self](TGridColumn& c, TGridCellParams& cell) {
      self->PaintCell(c, cell);
    };
    // Saved only the first time a column is met. On a second Perform the column already holds this
    // object's callback, and saving that would make CellHint call itself without end.
    if (!savedHints_.count(column.Name())) savedHints_[column.Name()] = column.OnGetHint;
    column.OnGetHint = [self](TGridColumn& c, std::string& hint) { self->CellHint(c, hint); };
  }
  grid->RefreshRows();
}

bool TUpdateStyleForRecordStatusController::Attach(const Ref<ILayer>& layer) {
  layer_ = layer;
  // Nothing but the layer reference is set before the history and the master are known, so a
  // refused layer leaves the earlier key, state and history as they were.
  Ref<ILayer> history = ContextLayer(layer, kHistoryParam);
  if (!history) return false;
  Ref<ILayer> master = layer->GetCaptionLayer();
  if (!master) return false;
  Ref<IVariables> context = layer->GetContextParams();
  if (!IsRequestLayer(master)) {
    // A detail of a book's record: its records carry the key of the record that owns them.
    TStaticSet& masterData = *master->GetData();
    // Finding the detail's owner may move the master's cursor, so its position is kept and given
    // back, with controls disabled meanwhile. Both the normal and the throwing path must restore
    // the position and call EnableControls, or the master's controls would stay disabled.
    const TRecordHandle kept = masterData.IsEmpty() ? 0 : masterData.GetBookmark();
    masterData.DisableControls();
    try {
      if (auto* runtime = dynamic_cast<TLayer*>(master.get()))
        runtime->LocateDetailOwner(layer.get());
      captionKey_ = TextOf(*layer->GetData(), "CaptionNaturalKey");
      Ref<IVariables> masterContext = master->GetContextParams();
      // The state comes down from the master's context, where the master's own Attach put it; an
      // absent or null value counts as 0.
      const Variant state = masterContext && masterContext->Exists(kHeaderStateParam)
                                ? masterContext->GetValue(kHeaderStateParam)
                                : Variant(0);
      headerState_ = state.IsClear() ? 0 : state.AsInteger();
    } catch (...) {
      if (kept && masterData.BookmarkValid(kept)) masterData.GotoBookmark(kept);
      masterData.EnableControls();
      throw;
    }
    if (kept && masterData.BookmarkValid(kept)) masterData.GotoBookmark(kept);
    masterData.EnableControls();
  } else {
    // Directly under a request layer there is no single owning record: the empty key tells
    // FindChange and ChangeKeyText to take CaptionNaturalKey from each row. The header state is 1
    // only if the customizer lets the current header's НомерЗаявки be edited; without a customizer
    // or a current row it is 0.
    captionKey_.clear();
    Ref<ILayerCustomizer> customizer = master->GetCustomizer();
    headerState_ = customizer && master->GetData()->ActiveBuffer() &&
                           customizer->CanEditField("НомерЗаявки", *master->GetData(), true)
                       ? 1
                       : 0;
  }
  // Passes the state on to details opened under this layer, whose Attach reads it from here.
  context->SetValue(kHeaderStateParam, Variant(headerState_));
  alias_ = AliasOf(layer);
  history_ = history;
  rows_.clear();
  return true;
}

// The key parts must stand in the order of the index that RowChange sets beforehand: layer alias,
// caption key, natural key and, if the changes have that field, the caption context. On success
// the changes stand on the found record, from which RowChange reads on.
bool TUpdateStyleForRecordStatusController::FindChange(TStaticSet& data, TStaticSet& changes) {
  const Variant caption =
      captionKey_.empty() ? ValueOf(data, "CaptionNaturalKey") : Variant(captionKey_);
  std::vector<Variant> key{Variant(alias_), caption, ValueOf(data, "NaturalKey")};
  if (changes.FindField("КонтекстЗаголовка")) key.push_back(ValueOf(data, "$NSI_CaptionContext"));
  return changes.FindKey(key);
}

// Names a row in the cache by the parts FindChange searches with, less the alias, which is the
// same for the whole layer. \x1f closes each part, so "1","23" and "12","3" differ; \x1e stands
// for null, so a null differs from an empty text. A part added to FindChange belongs here too.
std::string TUpdateStyleForRecordStatusController::ChangeKeyText(TStaticSet& data,
                                                                 TStaticSet& changes) {
  std::string key = captionKey_.empty() ? std::string() : captionKey_ + '\x1f';
  std::vector<const char*> names{"NaturalKey"};
  if (captionKey_.empty()) names.insert(names.begin(), "CaptionNaturalKey");
  if (changes.FindField("КонтекстЗаголовка")) names.push_back("$NSI_CaptionContext");
  for (const char* name : names) {
    const Variant value = ValueOf(data, name);
    key += value.IsClear() ? std::string("\x1e") : VarToStr(value);
    key += '\x1f';
  }
  return key;
}

bool TUpdateStyleForRecordStatusController::TRowChange::OldValueOf(const std::string& field,
                                                                   std::string& oldValue) const {
  // Field names are compared without regard to case; oldValue is left untouched when the field has
  // no entry.
  for (const auto& [name, old] : OldValues)
    if (Text::SameText(name, field)) {
      oldValue = old;
      return true;
    }
  return false;
}

const TUpdateStyleForRecordStatusController::TRowChange&
TUpdateStyleForRecordStatusController::RowChange(const Ref<ILayer>& history, TStaticSet& data) {
  // Data has changed somewhere since the last lookup, so remembered changes may be out of date.
  // byRecord_ points into rows_, so it has to be emptied along with it.
  if (rowsGeneration_ != Udataset::DataGeneration()) {
    rows_.clear();
    byRecord_.clear();
  }
  // A record being edited may have its key typed anew: it is found by its key text.
  TRecordBuffer record = data.State() == dsBrowse ? data.ActiveBuffer() : nullptr;
  // The quick way, by record buffer, spares building the key text for each cell of a row; the key
  // text is the second try, and the search in the changes the last.
  if (record)
    if (auto kept = byRecord_.find(record); kept != byRecord_.end()) return *kept->second;
  TStaticSet& changes = *history->GetData();
  std::string key = ChangeKeyText(data, changes);
  if (auto kept = rows_.find(key); kept != rows_.end()) {
    if (record) byRecord_[record] = &kept->second;
    return kept->second;
  }
  TRowChange row;
  {
    // The index is set before the position is taken, since FindKey searches by the current index.
    // The inner block ends the life of `keep`, so the changes are back on their row before the
    // generation is read below.
    Urequestloading::SetChangesIndex(history, true);
    TChangesPosition keep(changes);
    // A row without a change is remembered as well, with Found false, so it is not searched for
    // again at every repaint.
    if (FindChange(data, changes)) {
      row.Found = true;
      row.Status = IntOf(changes, "СтатусИД");
      if (row.Status == csModified || row.Status == csNoSource)
        for (const Urequestloading::TFieldChange& field : Urequestloading::FieldChangesOf(history))
          row.OldValues.emplace_back(field.Name, VarToStr(field.OldValue));
    }
  }
  // Opening the field changes above (if it had to) moved the generation; what was read stays
  // true.
  if (rowsGeneration_ != Udataset::DataGeneration()) byRecord_.clear();
  rowsGeneration_ = Udataset::DataGeneration();
  const TRowChange& kept = rows_[std::move(key)] = std::move(row);
  if (record) byRecord_[record] = &kept;
  return kept;
}

void TUpdateStyleForRecordStatusController::PaintCell(TGridColumn& column, TGridCellParams& cell) {
  Ref<ILayer> layer = layer_.Lock();
  if (!layer) return;
  TStaticSet& data = *layer->GetData();
  if (const TColor row = RecordColor(data); row != clNone) cell.Background = row;
  // The colour the row gives the cell. A background that still equals it further down means the
  // cell was not marked as changed and may get the read-only shade.
  const TColor entry = cell.Background;
  TField* field = data.FindField(column.FieldName());
  const int status = IntOf(data, "UpdateStatus");
  Ref<ILayer> history = history_.Lock();
  if (history && field && (status == csNone || status == csModified || status == csNoSource)) {
    // Marks an edit still pending in the set by comparing the field's text with its value before
    // the edit; the note to the request is no handbook data and is left out.
    if (data.UpdateStatus() == usModified &&
        !Text::SameText(column.FieldName(), "_ПримечаниеКЗаявке") &&
        field->AsString() != VarToStr(field->OldValue()))
      cell.Background = kChangedCellColor;
    const TRowChange& change = RowChange(history, data);
    std::string old;
    if (change.Found && (change.Status == csModified || change.Status == csNoSource) &&
        change.OldValueOf(column.FieldName(), old))
      cell.Background = old != field->AsString() ? kChangedCellColor : entry;
  }
  if (cell.Background != entry) return;
  // The read-only shade: what may not be edited looks so.
  if (headerState_ == 0 && (status != csNone || IntOf(data, "КоличествоИзмененныхЗаписейДетали")))
    return;
  Ref<ILayerCustomizer> customizer = layer->GetCustomizer();
  if (!customizer || !field) return;
  const bool editable = customizer->CanEditField(column.FieldName(), data, true);
  // Both must allow editing, the customizer for this record and the column itself; otherwise the
  // cell is shaded.
  if (editable && column.HasOption(gcoEditing)) return;
  // A changed row is darkened so that its status colour can still be told; an unchanged one takes
  // the plain button grey.
  if (status != csNone) {
    cell.Background = Darken(cell.Background, kReadOnlyShade);
    cell.Background2 = Darken(cell.Background2, kReadOnlyShade);
  } else {
    cell.Background = clBtnFace;
    cell.Background2 = clBtnFace;
  }
}

void TUpdateStyleForRecordStatusController::CellHint(TGridColumn& column, std::string& hint) {
  auto saved = savedHints_.find(column.Name());
  // Without a handler of its own the cell's hint is its text, which an old value replaces.
  const bool replace = saved == savedHints_.end() || !saved->second;
  // The hint is filled before any early return, so a cell without an old value still shows its
  // text or what the column's earlier handler says.
  if (replace)
    hint = column.DisplayText();
  else
    saved->second(column, hint);
  Ref<ILayer> layer = layer_.Lock();
  Ref<ILayer> history = history_.Lock();
  if (!layer || !history) return;
  // A change without its source record has no old value to tell (its stored change reads as a
  // modification).
  if (IntOf(*layer->GetData(), "UpdateStatus") == csNoSource) return;
  const TRowChange& change = RowChange(history, *layer->GetData());
  std::string old;
  if (!change.Found || change.Status != csModified || !change.OldValueOf(column.FieldName(), old))
    return;
  const std::string own = OldValueHint(old);
  hint = replace || hint.empty() ? own : hint + "\r\n\r\n" + own;
}

// ---- TUpdateFilterRecords --------------------------------------------------------------------

void TUpdateFilterRecords::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ControllerName, params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  // The list of request headers is not filtered by change status.
  if (!layer || Text::SameText(AliasOf(layer), kHeaderAlias)) return;
  TStaticSet& data = *layer->GetData();
  Ref<IVariables> context = layer->GetContextParams();
  const Variant value = context && context->Exists(kFilterOptionsParam)
                            ? context->GetValue(kFilterOptionsParam)
                            : Variant::Null();
  Ref<IParamValues> options =
      value.IsInterface() ? Supports<IParamValues>(value.AsInterface()) : nullptr;
  if (!options) {
    // No options means that all rows show: the filter is switched off, its text left in place.
    if (data.Filtered()) data.SetFiltered(false);
    return;
  }
  const std::string text = RecordFilterText(options);
  // The text is set before the filter is switched on, so rows are not filtered by an outdated text
  // first; equal settings are not applied again.
  if (data.Filter() != text) data.SetFilter(text);
  if (!data.Filtered()) data.SetFiltered(true);
}

// ---- TSelectLayerView ------------------------------------------------------------------------

void TSelectLayerView::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Модель");
  if (!layer) {
    // Both results are set to null, so the caller does not go on with names left from an earlier
    // call.
    params->Set_Value("ИмяПредставления", Variant::Null());
    params->Set_Value("ИмяСвязи", Variant::Null());
    return;
  }
  // One field of type 14 or 19 is enough to choose the document view; the loop stops at the first.
  bool details = false;
  Ref<ILayerDescription> description = layer->GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  if (fields)
    for (fields->First(); !fields->Eof() && !details; fields->Next())
      details = fields->FieldType() == 14 || fields->FieldType() == 19;
  params->Set_Value("ИмяПредставления",
                    Variant(std::string(details ? "Платформа.Интерфейсы.РедакторДокументов."
                                                  "ПредставлениеУровня"
                                                : "Платформа.Представления.РедакторТаблицы")));
  // Chosen by the same flag as the view name above: the two belong together and must change
  // together.
  params->Set_Value("ИмяСвязи", Variant(std::string(details ? LevelBind() : TableBind())));
}

}  // namespace Urequestdisplay
