/*
 * Copies paragraph style names from dataset rows to the areas of a document. A row and its area
 * are matched by number: the row's bookmark, cast to an integer, is the area's identifier. One
 * action pushes the current row's style only when an edit changed it, the other rewrites styles
 * unconditionally, for one row or for every area.
 */
#include "law-text/ItemStyles.h"

#include "law-text/ScrivelEditor.h"
#include "platform/core/Exceptions.h"
#include "platform/dataset/StaticSet.h"

namespace {

constexpr const char* kStyleField = "ИмяСтиля";

//! Gives the area of the current row its row's style; a row without an area: nothing.
void ResetArea(const Ref<IRangeList>& areas, TStaticSet& data) {
  if (Ref<IRange> area = areas->FindByIdentifier(static_cast<int64_t>(data.GetBookmark())))
    area->SetStyle(data.FieldByName(kStyleField)->AsString());
}

}  // namespace

void TApplyNewItemStyle::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ДокументВорд"});
  TStaticSet& data =
      Uscriveleditor::LayerData(Uscriveleditor::LayerParam(params), "TApplyNewItemStyle.Perform");
  Ref<IDocument> document = Uscriveleditor::DocumentParam(params, "ДокументВорд");
  if (!document || data.IsEmpty()) return;
  TField* style = data.FieldByName(kStyleField);
  // The style before this edit, else before the row's pending change.
  const TRecordBuffer image = data.EditBackup() ? data.EditBackup() : data.OldBuffer();
  // With neither buffer, the current value stands in for the old one, so the comparison below
  // finds no change.
  const Variant old = image ? style->Sector()->GetBufVariant(image) : style->Value();
  // Null and empty both count as "", so going from null to "" leaves the area untouched, while
  // null to "A" restyles it.
  const std::string before = old.IsNull() || old.IsEmpty() ? std::string() : old.AsString();
  if (before == style->AsString()) return;
  Ref<IRange> area =
      document->GetRanges()->FindByIdentifier(static_cast<int64_t>(data.GetBookmark()));
  if (!area) return;
  Uscriveleditor::TDocumentUpdate update(document);
  area->SetStyle(style->AsString());
}

void TResetDocStyles::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Документ"});
  TStaticSet& data =
      Uscriveleditor::LayerData(Uscriveleditor::LayerParam(params), "TResetDocStyles.Perform");
  Ref<IDocument> document = Uscriveleditor::DocumentParam(params, "Документ");
  // A missing document is an error here, even with an empty dataset, whereas TApplyNewItemStyle
  // quietly returns.
  if (!document) throw EInvalidCast();
  if (data.IsEmpty()) return;
  const Variant whole = params->Get_Value("ВесьДокумент");
  Ref<IRangeList> areas = document->GetRanges();
  Uscriveleditor::TDocumentUpdate update(document);
  // An absent flag value means the current row only.
  if (whole.IsNull() || whole.IsEmpty() || !whole.AsBoolean()) {
    ResetArea(areas, data);
    return;
  }
  const TRecordHandle row = data.GetBookmark();
  // The destructor puts the dataset back on the starting row even if the loop throws.
  struct TBack {
    TStaticSet& Data;
    TRecordHandle Row;
    ~TBack() { Data.GotoBookmark(Row); }
  } back{data, row};
  for (int i = 0; i < areas->Count(); ++i) {
    Ref<IRange> area = areas->Get(i);
    // The style is read from the current row, so the dataset must be on this area's row first.
    Uscriveleditor::CheckDataPos(data, static_cast<TRecordHandle>(area->GetIdentifier()));
    area->SetStyle(data.FieldByName(kStyleField)->AsString());
  }
}
