/*
 * Renumbers structure rows and keeps the number fields of the text in step with them. Both
 * recounts write through SetNumber, which posts a row only when its number changes; one runs
 * forward from a single row, the other goes down the tree by recursion. The other two controllers
 * work on the document: they find an area by the record handle of its row, then add or update its
 * number field. TField pointers read whatever row is current, so values needed after a move are
 * copied first.
 */
#include "law-text/Numbering.h"

#include <unordered_map>

#include "law-text/ScrivelEditor.h"
#include "law-text/StyleUtils.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"

namespace {

constexpr const char* kNumberField = "НомерЭлемента";

bool Continuous(const Ref<IList>& settings) {
  return Ustyleutils::GetStyleSetting(settings, "ТипНумерации", "Иерархическая") == "Сквозная";
}

//! The row's parent ("ИДЗаглавногоЭлемента"), 0 for none.
int64_t ParentOf(TField* parent) {
  // A null parent and a stored 0 come out the same, so both kinds of row belong to one top level.
  return parent->IsNull() ? 0 : parent->AsLargeInt();
}

//! Sets the current row's number when it differs (edit and post); answers whether it did.
bool SetNumber(TStaticSet& data, TField* number, int64_t value) {
  // The null test comes first, so a row without a number is posted whatever the value.
  if (!number->IsNull() && number->AsLargeInt() == value) return false;
  data.Edit();
  number->SetAsLargeInt(value);
  data.Post();
  return true;
}

}  // namespace

void TRecountItems::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Идентификатор", "СлойСтруктурыДокумента"});
  // Set before the early return and the style error, so that the caller finds 0 there and not an
  // older count.
  params->Set_Value("Пересчитано", Variant(0));
  TStaticSet& data = Uscriveleditor::LayerData(params->Get_AsItf<ILayer>("СлойСтруктурыДокумента"),
                                               "TRecountItems.Perform", "StructureLayer.Data");
  if (data.IsEmpty()) return;
  // Read before Locate moves the data away from the entry row.
  const int64_t sheet = data.FieldByName("ИДСтилевойТаблицы")->AsLargeInt();
  data.Locate("ИД", params->Get_Value("Идентификатор"), 0);
  const TRecordHandle start = data.GetBookmark();
  TField* type = data.FieldByName("ИДТипаЭлемента");
  TField* parent = data.FieldByName("ИДЗаглавногоЭлемента");
  TField* number = data.FieldByName(kNumberField);
  const std::string typeName = data.FieldByName("ИмяТипаЭлемента")->AsString();
  const int64_t typeId = type->IsNull() ? 0 : type->AsLargeInt();
  const int64_t parentId = ParentOf(parent);
  // The start row keeps its number and the later ones go on from it: with 3 here and 4, 6, 6 in
  // the matching rows, these become 4, 5, 6 and one row is posted.
  int64_t counter = number->AsLargeInt();
  Ref<IViewStyleDef> style = Ustyleutils::FindStyle(sheet, typeName);
  if (!style) throw EBaseException("Не могу получить стиль : " + typeName);
  const bool continuous = Continuous(Ustyleutils::StyleSettings(style));
  // The rows to renumber first, then the edits: a post may move the row in the data's order.
  std::vector<TRecordHandle> rows;
  // Rows of other types or, without continuous numbering, of other parents are passed over and use
  // up no number. A null type counts as 0 on both sides, so untyped rows match each other.
  for (data.Next(); !data.Eof(); data.Next())
    if ((type->IsNull() ? 0 : type->AsLargeInt()) == typeId &&
        (continuous || ParentOf(parent) == parentId))
      rows.push_back(data.GetBookmark());
  int changed = 0;
  for (TRecordHandle row : rows) {
    data.GotoBookmark(row);
    if (SetNumber(data, number, ++counter)) ++changed;
  }
  data.GotoBookmark(start);
  params->Set_Value("Пересчитано", Variant(changed));
}

namespace {

//! The whole-text numbering: a walk over the rows in key order, each subtree after its root.
class TWholeTextNumbering {
 public:
  // The fields are fetched once and follow the current row during the walk. The data is held by
  // reference and must outlive this object.
  TWholeTextNumbering(TStaticSet& data, const Ref<ILayerCustomizer>& customizer,
                      std::unordered_map<std::string, int64_t> global)
      : data_(data),
        customizer_(customizer),
        global_(std::move(global)),
        id_(data.FieldByName("ИД")),
        parent_(data.FieldByName("ИДЗаглавногоЭлемента")),
        style_(data.FieldByName("ИмяСтиля")),
        number_(data.FieldByName(kNumberField)) {}

  void Run() {
    // One counter list for the top level, one for the children of each row.
    std::unordered_map<std::string, int64_t> top;
    // Each call of Number moves on by at least one row, so the loop ends. A row whose parent is
    // not among the rows being walked above it comes back to this loop and is counted in the top
    // list.
    data_.First();
    while (!data_.Eof()) Number(top);
  }
  int Changed() const { return changed_; }

 private:
  //! Numbers the current row and its subtree; leaves the data on the row after the subtree.
  void Number(std::unordered_map<std::string, int64_t>& level) {
    // Style and id are copied now, because Next makes the fields show another row.
    const std::string style = Text::FoldCase(style_->AsString());
    const int64_t id = id_->AsLargeInt();
    // A locked row is left out of the count but its children are still walked. With three siblings
    // of one style and the second locked, the first gets 1 and the third 2.
    if (!customizer_ || (customizer_->CanEditField(Uscriveleditor::kBodyField, data_, true) &&
                         customizer_->CanEditField(kNumberField, data_, true))) {
      const auto global = global_.find(style);
      // A style new to the level starts from 0, so its first row gets 1. Two articles with two
      // points and one point give the points 1, 2, 1 per parent, but 1, 2, 3 when their style is
      // in the global list.
      const int64_t value = global != global_.end() ? ++global->second : ++level[style];
      const TRecordHandle row = data_.GetBookmark();
      if (SetNumber(data_, number_, value)) {
        ++changed_;
        // The post may move the row in the data's order; without this return Next could skip rows
        // or visit them twice.
        data_.GotoBookmark(row);
      }
    }
    data_.Next();
    // A fresh list for each row makes the per-parent counts start again.
    std::unordered_map<std::string, int64_t> children;
    while (!data_.Eof() && ParentOf(parent_) == id) Number(children);
  }

  TStaticSet& data_;
  Ref<ILayerCustomizer> customizer_;
  std::unordered_map<std::string, int64_t> global_;
  TField* id_;
  TField* parent_;
  TField* style_;
  TField* number_;
  int changed_ = 0;
};

}  // namespace

void TRecountAllItems::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  params->Set_Value("Пересчитано", Variant(0));
  Ref<ILayer> layer = Uscriveleditor::LayerParam(params);
  TStaticSet& data = Uscriveleditor::LayerData(layer, "TRecountAllItems.Perform");
  if (data.IsEmpty()) return;
  // Placed after the empty check, so the early return has nothing to close. The restore object
  // follows at once, so an error further down also ends the changes.
  layer->BeginChanges();
  struct TRestore {
    ILayer& Layer;
    TStaticSet& Data;
    uint8_t Kinds;
    ~TRestore() {
      Data.SetUpdateRecordTypes(Kinds);
      Layer.EndChanges();
    }
  } restore{*layer, data, data.GetUpdateRecordTypes()};
  Ref<IList> styles = Ustyleutils::SheetStyles(data.FieldByName("ИДСтилевойТаблицы")->AsLargeInt());
  if (!styles) throw EBaseException("Невозможно найти стилевую таблицу для элемента");
  // The names are folded just as Number folds a row's style; otherwise a continuous style written
  // in another case would be counted per parent. List entries that are not styles are passed over.
  std::unordered_map<std::string, int64_t> global;
  for (int i = 0; i < styles->Size(); ++i)
    if (Ref<IViewStyleDef> style = Supports<IViewStyleDef>(styles->Get(i)))
      if (Continuous(Ustyleutils::StyleSettings(style)))
        global.emplace(Text::FoldCase(style->Get_Name()), 0);
  // Has to come after the old kinds were saved above and before the walk, whose First and Next
  // then pass over deleted rows.
  data.SetUpdateRecordTypes(rtModified | rtInserted | rtUnmodified);
  TWholeTextNumbering numbering(data, layer->GetCustomizer(), std::move(global));
  // The walk runs to the end of the data, and nothing here goes back to the row current on entry.
  numbering.Run();
  params->Set_Value("Пересчитано", Variant(numbering.Changed()));
}

void TInsertNumberingIfNotExist::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ДокументВорд", "Идентификатор", "Слой"});
  TStaticSet& data = Uscriveleditor::LayerData(Uscriveleditor::LayerParam(params),
                                               "TInsertNumberingIfNotExist.Perform");
  Ref<IDocument> document = Uscriveleditor::DocumentParam(params, "ДокументВорд");
  if (!document) throw EInvalidCast();
  const int64_t id = params->Get_Value("Идентификатор").AsInt64();
  Ref<IRange> area = document->GetRanges()->FindByIdentifier(id);
  if (!area) return;
  area->LoadFields();
  Ref<IDocField> field;
  if (area->FindField(kNumberField, INumDocField::IID, field)) return;
  // CreateNumFieldForItem reads the current row, so the data must stand on this one first; it
  // stays there afterwards. The identifier of the area is also the handle of the row.
  Uscriveleditor::CheckDataPos(data, static_cast<TRecordHandle>(id));
  area->InsertFieldAtSelection(Uscriveleditor::CreateNumFieldForItem(data));
}

void TApplyNewItemNum::Perform(const Ref<IParamValues>& params) {
  // The flag belongs to the instance, so it stops a nested call only when that reaches the same
  // object.
  if (busy_) return;
  busy_ = true;
  struct TClear {
    bool& Busy;
    ~TClear() { Busy = false; }
  } clear{busy_};
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ДокументВорд"});
  TStaticSet& data =
      Uscriveleditor::LayerData(Uscriveleditor::LayerParam(params), "TApplyNewItemNum.Perform");
  Ref<IDocument> document = Uscriveleditor::DocumentParam(params, "ДокументВорд");
  if (!document || data.IsEmpty()) return;
  TField* number = data.FieldByName(kNumberField);
  // The number before this edit, else before the row's pending change.
  const TRecordBuffer image = data.EditBackup() ? data.EditBackup() : data.OldBuffer();
  // With neither image the value is compared with itself and the call ends below. With 3 in the
  // image and 4 in the row, 4 goes on to the field.
  const Variant old = image ? number->Sector()->GetBufVariant(image) : number->Value();
  if (old.IsNull() || old.IsEmpty() || number->IsNull() || old.AsInt64() == number->AsLargeInt())
    return;
  Ref<IRange> area =
      document->GetRanges()->FindByIdentifier(static_cast<int64_t>(data.GetBookmark()));
  Ref<IDocField> field;
  if (!area || !area->FindField(kNumberField, INumDocField::IID, field)) return;
  Ref<INumDocField> numbered = Supports<INumDocField>(field);
  if (!numbered || numbered->GetNumber() == number->AsInteger()) return;
  Uscriveleditor::TDocumentUpdate update(document);
  numbered->SetNumber(number->AsInteger());
}
