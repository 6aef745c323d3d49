/*
 * Keeps the document's areas matched to the structure rows while the user moves through, adds and
 * removes elements. An area is found by its row's bookmark, so each change starts from the current
 * row or from an identifier that is turned back into a row. Inserting looks at neighbouring rows
 * to find the place and then fills the area from the stored body or the style's template. Removing
 * first moves unsaved text into the row. Methods that walk the data put it back on the starting
 * row.
 */
#include "law-text/TextRangeControllers.h"

#include "law-text/ScrivelEditor.h"
#include "law-text/StyleUtils.h"
#include "layer-model/LayerDescription.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"

namespace {

//! Fills a new area from its style's text template.
void FillFromTemplate(TStaticSet& data, const Ref<IRange>& area) {
  const std::string styleName = data.FieldByName("ИмяСтиля")->AsString();
  Ref<IViewStyleDef> style =
      Ustyleutils::FindStyle(data.FieldByName("ИДСтилевойТаблицы")->AsLargeInt(), styleName);
  // A style the sheet lacks has no template: the area stays empty.
  if (!style) return;
  Ref<IList> settings = Ustyleutils::StyleSettings(style);
  if (Ref<IPropertyValueDef> pattern = Ustyleutils::FindStyleSetting(settings, "ШаблонТекста")) {
    std::string text = pattern->Get_Value().AsString();
    // Each turn consumes the text through one ">", so the search can restart from the beginning
    // and a tag copied as plain text is not met again. For "Статья <N>. <x>" the area gets "Статья
    // ", the number field, ". " and then "<x>" as written.
    for (size_t open = text.find('<'); open != std::string::npos; open = text.find('<')) {
      if (open > 0) area->AppendText(text.substr(0, open));
      const size_t close = text.find('>', open);
      if (close == std::string::npos) throw EBaseException("Не корректная строка");
      const std::string name = text.substr(open + 1, close - open - 1);
      if (name == "N")
        area->AddFieldAtEnd(Uscriveleditor::CreateNumFieldForItem(data));
      else
        area->AppendText("<" + name + ">");
      text.erase(0, close + 1);
    }
    if (!text.empty()) area->AppendText(text);
  }
  // The mere presence of the setting suppresses the style; its value is not read.
  if (!Ustyleutils::FindStyleSetting(settings, "НеФорматироватьАбзац")) area->SetStyle(styleName);
}

}  // namespace

void TSetCurrentTextRangeEditing::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ИДСтаройОбласти", "ИДНовойОбласти", "Слой"});
  Ref<ILayer> layer = Uscriveleditor::LayerParam(params);
  TStaticSet& data = Uscriveleditor::LayerData(layer, "TSetCurrentTextRangeEditing.Perform");
  Ref<IDocument> document = Uscriveleditor::DocumentParam(params, "ДокументВорд");
  Ref<IRangeList> areas = document ? document->GetRanges() : nullptr;
  if (!areas) return;
  const int64_t oldId = params->Get_Value("ИДСтаройОбласти").AsInt64();
  const int64_t newId = params->Get_Value("ИДНовойОбласти").AsInt64();
  // -1 means there was no previous area. The old area is closed before the new one is looked up,
  // so it closes even when the new identifier has no area.
  if (oldId != -1)
    if (Ref<IRange> old = areas->FindByIdentifier(oldId)) old->SetEditing(false);
  Ref<IRange> area = areas->FindByIdentifier(newId);
  if (!area) return;
  // The customizer is asked about the current row, so the data must be on the new area's row
  // before the question.
  Uscriveleditor::CheckDataPos(data, static_cast<TRecordHandle>(newId));
  Ref<ILayerCustomizer> customizer = layer->GetCustomizer();
  // A layer without a customizer gives no permission, so the area is closed.
  if (customizer && customizer->CanEditField(Uscriveleditor::kBodyField, data, true)) {
    area->SetEditing(true);
    area->Activate();
  } else {
    area->SetEditing(false);
  }
}

void TInsertTextRange::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ДокументВорд"});
  TStaticSet& data =
      Uscriveleditor::LayerData(Uscriveleditor::LayerParam(params), "TInsertTextRange.Perform");
  Ref<IDocument> document = Uscriveleditor::DocumentParam(params, "ДокументВорд");
  if (!document) throw EInvalidCast();
  Ref<IRangeList> areas = document->GetRanges();
  if (data.IsEmpty()) return;
  const TRecordHandle row = data.GetBookmark();
  const auto id = static_cast<int64_t>(row);
  if (areas->IndexOf(id) != -1) return;
  // The place: after the area of the nearest earlier row, else before that of the nearest
  // later row, else at the end.
  int index = -1;
  // The loop steps back once more after a hit, so the position in the data is lost and only the
  // index counts. With areas for rows 10 and 30 and a new row 20 between them, row 10 is found at
  // 0, which gives index 1.
  for (data.Prior(); !data.Bof() && index == -1; data.Prior())
    if (const int at = areas->IndexOf(static_cast<int64_t>(data.GetBookmark())); at != -1)
      index = at + 1;
  // Here the index is used without adding 1, because the new area takes the place of the later
  // row's area and pushes it on. If that area is at 0, the new one becomes the first.
  if (index == -1) {
    data.GotoBookmark(row);
    for (data.Next(); !data.Eof() && index == -1; data.Next())
      index = areas->IndexOf(static_cast<int64_t>(data.GetBookmark()));
  }
  // Both searches moved the data, and the body or template read below must come from the new row.
  data.GotoBookmark(row);
  Uscriveleditor::TDocumentUpdate update(document);
  Ref<IRange> area = index == -1 ? areas->Add(id) : areas->Insert(id, index);
  Uscriveleditor::CheckDataPos(data, row);
  // A stored body wins over the template, so a row that already has text is not filled with its
  // style's pattern again.
  if (const std::string body = Uscriveleditor::FieldBytes(data, Uscriveleditor::kBodyField);
      !body.empty())
    area->LoadFromStream(Uscriveleditor::BytesStream(body));
  else
    FillFromTemplate(data, area);
}

void TRemoveTextRange::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ДокументВорд"});
  TStaticSet& data =
      Uscriveleditor::LayerData(Uscriveleditor::LayerParam(params), "TRemoveTextRange.Perform");
  Ref<IDocument> document = Uscriveleditor::DocumentParam(params, "ДокументВорд");
  if (!document) throw EInvalidCast();
  Uscriveleditor::TDocumentUpdate update(document);
  // The identifier comes from the current row, so this must run while the row being removed is
  // still current.
  const auto id = static_cast<int64_t>(data.GetBookmark());
  Ref<IRange> area = document->GetRanges()->FindByIdentifier(id);
  if (!area) return;
  if (area->IsDirty()) {
    // Edited and posted, so that the layer holds the text as a pending change of the row.
    const std::string bytes = Uscriveleditor::AreaBytes(area);
    // If the row is already being edited, the text joins that edit and posting is left to whoever
    // began it. Otherwise the edit is opened and posted here.
    const bool editing = data.State() == dsEdit || data.State() == dsInsert;
    if (!editing) data.Edit();
    data.FieldByName(Uscriveleditor::kBodyField)->SetAsString(bytes);
    if (!editing) data.Post();
    area->ClearDirty();
  }
  document->GetRanges()->Remove(id);
}

void TLockInsertParagraph::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  // The answer for each early return, and also for the last row, which has no next one.
  params->Set_Value("Результат", Variant(false));
  Ref<ILayer> layer = Uscriveleditor::LayerParam(params);
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  if (!description || !Text::SameText(description->Alias(), "Закон.ТекстыДокументов.Структура"))
    return;
  TStaticSet& data = Uscriveleditor::LayerData(layer, "TLockInsertParagraph.Perform");
  if (data.IsEmpty()) return;
  const TRecordHandle row = data.GetBookmark();
  // Read before Next, because the field follows the current row.
  const std::string type = data.FieldByName("ИмяТипаЭлемента")->AsString();
  data.Next();
  // The bookmark comparison covers a Next that stayed on the same row, which would otherwise be
  // compared with itself. "Абзац" followed by "Абзац" gives true; "Пункт" followed by "Абзац"
  // gives false.
  if (!data.Eof() && data.GetBookmark() != row)
    params->Set_Value(
        "Результат",
        Variant(type == "Абзац" && data.FieldByName("ИмяТипаЭлемента")->AsString() == "Абзац"));
  data.GotoBookmark(row);
}
