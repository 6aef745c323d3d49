/*
 * Turns stored bodies into areas of the document and brings edits back, with a row's bookmark
 * serving as the identifier of its area. BuildText lays the areas out in row order, and SaveAreas
 * later goes through the dirty ones and finds each row again by that identifier. The controllers
 * take the layer and the document from their parameters and hand them to these two functions or do
 * smaller steps themselves. A row is edited only after a comparison with what it holds, except
 * that the change marker posts a row without altering its content.
 */
#include "law-text/TextOutput.h"

#include "law-text/ScrivelEditor.h"
#include "law-text/WordDocuments.h"
#include "platform/core/Exceptions.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"

namespace {

// Raises for a null document, so a controller that has to tolerate null must test the parameter
// before calling this.
Ref<IDocument> RequiredDocument(const Ref<IParamValues>& params) {
  Ref<IDocument> document = Uscriveleditor::DocumentParam(params, "ДокументВорд");
  if (!document) throw EInvalidCast();
  return document;
}

bool IsNullParam(const Ref<IParamValues>& params, const std::string& name) {
  const Variant value = params->Get_Value(name);
  return value.IsNull() || value.IsEmpty();
}

//! The plain text of a stored body, read by the document engine under the document's prologue:
//! how the body is written (attributes on "w:t", runs split differently) does not count.
std::string DocumentBodyText(const Ref<IDocument>& document, const std::string& bytes,
                             const std::string& method) {
  // The stored body lacks the root element and the style declarations, so a prologue has to come
  // from somewhere: the document's own header, else the one the engine writes for the open
  // document, else that of a new blank document.
  std::string header;
  if (document->HasHeader()) {
    header = document->GetHeader();
  } else if (Ref<IWordDocument> word = Supports<IWordDocument>(document)) {
    header = Uwordml::Prologue(word->GetNativeDocument()->Range(0, 0).Xml());
  } else {
    header = Uwordml::Prologue(TWordMLDocument::Create()->Range(0, 0).Xml());
  }
  return Utextoutput::BodyText(header, bytes, "TSaveTextToLayer", method);
}

//! Whether the area's body differs from its row's stored one.
bool AreaChanged(const Ref<IRange>& area, TStaticSet& data) {
  // Compares bytes, so a change of formatting alone counts here even for a "Пункт", unlike in
  // SaveAreas. The data must already stand on the area's row.
  return Uscriveleditor::AreaBytes(area) !=
         Uscriveleditor::FieldBytes(data, Uscriveleditor::kBodyField);
}

}  // namespace

namespace Utextoutput {

std::string BodyText(const std::string& prologue, const std::string& bytes,
                     const std::string& className, const std::string& method) {
  const std::string body = Uwordml::TextOfUtf16(bytes, className, method);
  // The 9 below is the length of "</w:body>". The cut keeps that tag, drops whatever follows it,
  // and then closes the root element that the prologue opened.
  const size_t close = body.find("</w:body>");
  if (close == std::string::npos) return {};
  return TWordMLDocument::FromXml(prologue + body.substr(0, close + 9) + "</w:wordDocument>")
      ->Content()
      .Text();
}

// Leaves the data past its last row, so a caller that needs a current row has to position it
// again. A row with an empty body still gets its area, which keeps the areas in step with the
// rows.
void BuildText(const Ref<IDocument>& document, TStaticSet& data) {
  {
    Uscriveleditor::TDocumentUpdate update(document);
    Ref<IRangeList> areas = document->GetRanges();
    areas->Clear();
    for (data.First(); !data.Eof(); data.Next()) {
      Ref<IRange> area = areas->Add(static_cast<int64_t>(data.GetBookmark()));
      if (const std::string body = Uscriveleditor::FieldBytes(data, Uscriveleditor::kBodyField);
          !body.empty())
        area->LoadFromStream(Uscriveleditor::BytesStream(body));
    }
  }
  // Protection goes on after the block above has ended the update and all the areas are filled.
  document->SetProtected(true);
}

// Walks the areas and not the rows, so the current row of the data may be a different one
// afterwards. If a post raises, the areas handled earlier are already written and clean, while the
// failing one stays dirty for the next save.
int SaveAreas(const Ref<IDocument>& document, TStaticSet& data) {
  Ref<IRangeList> areas = document->GetRanges();
  int written = 0;
  {
    Uscriveleditor::TDocumentUpdate update(document);
    for (int i = 0; i < areas->Count(); ++i) {
      Ref<IRange> area = areas->Get(i);
      if (!area->IsDirty()) continue;
      // The type, the stored body and the edit below all belong to the current row, so the data
      // has to be on this area's row first.
      Uscriveleditor::CheckDataPos(data, static_cast<TRecordHandle>(area->GetIdentifier()));
      const std::string saved = Uscriveleditor::AreaBytes(area);
      const std::string stored = Uscriveleditor::FieldBytes(data, Uscriveleditor::kBodyField);
      bool changed;
      // If a point's sentence is stored as one run and comes back as two, the bytes differ but the
      // text is equal, so the row is left alone. The same difference in an element of another type
      // is written.
      if (data.FieldByName("ИмяТипаЭлемента")->AsString() == "Пункт")
        changed = DocumentBodyText(document, saved, "Perform") !=
                  DocumentBodyText(document, stored, "Perform");
      else
        changed = saved != stored;
      if (changed) {
        data.Edit();
        data.FieldByName(Uscriveleditor::kBodyField)->SetAsString(saved);
        data.Post();
        ++written;
      }
      // Cleared even when nothing was written, so the next save does not compare this area again
      // until it is edited.
      area->ClearDirty();
    }
  }
  return written;
}

}  // namespace Utextoutput

void TBuildTextInFramer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ДокументВорд"});
  TStaticSet& data =
      Uscriveleditor::LayerData(Uscriveleditor::LayerParam(params), "TBuildTextInFramer.Perform");
  Utextoutput::BuildText(RequiredDocument(params), data);
}

void TSaveTextToLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Слой", "ДокументВорд", "ИДТекущегоЭлемента"});
  // Set before the early return, so the caller reads 0 and not a value left from an earlier call.
  params->Set_Value("Записано", Variant(0));
  if (IsNullParam(params, "ДокументВорд") || IsNullParam(params, "ИДТекущегоЭлемента")) return;
  TStaticSet& data =
      Uscriveleditor::LayerData(Uscriveleditor::LayerParam(params), "TSaveTextToLayer.Perform");
  Ref<IDocument> document = RequiredDocument(params);
  if (Ref<IRange> current = document->GetRanges()->FindByIdentifier(
          params->Get_Value("ИДТекущегоЭлемента").AsInt64())) {
    // Closing and reopening comes before SaveAreas asks the areas whether they are dirty. An area
    // that was closed gets false twice and stays closed.
    const bool open = current->IsEditing();
    current->SetEditing(false);
    current->SetEditing(open);
  }
  const int written = Utextoutput::SaveAreas(document, data);
  params->Set_Value("Записано", Variant(written));
}

void TFictiveEditingDataController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ЕстьИзменения", "Область"});
  if (IsNullParam(params, "Слой") || !params->Get_Value("ЕстьИзменения").AsBoolean()) return;
  TStaticSet& data = Uscriveleditor::LayerData(Uscriveleditor::LayerParam(params),
                                               "TFictiveEditingDataController.Perform");
  Ref<IRange> area = params->Get_AsItf<IRange>("Область");
  // With an edit, an insert or a key search in progress, the Post below would end an operation
  // that somebody else began.
  if (!area || data.IsEmpty() || data.State() == dsEdit || data.State() == dsInsert ||
      data.State() == dsSetKey)
    return;
  Uscriveleditor::CheckDataPos(data, static_cast<TRecordHandle>(area->GetIdentifier()));
  if (!AreaChanged(area, data)) return;
  data.Edit();
  // Assigning the ID its own value gives the edit something to post without altering the row. The
  // body is not written and the area stays dirty, so SaveAreas still finds the text to save, and
  // another call before that save posts the row again.
  TField* id = data.FieldByName("ID");
  id->SetValue(id->Value());
  data.Post();
}

void TCreateTextCursor::Perform(const Ref<IParamValues>& params) {
  // TSetCurrentTextRangeEditing takes the same -1 as "no previous area".
  params->Set_AsItf("Курсор", Ref<IInterface>(Ref<ITextItemCursor>(MakeRef<TTextItemCursor>(-1))));
}

void TInitTextCursor::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Курсор"});
  TStaticSet& data =
      Uscriveleditor::LayerData(Uscriveleditor::LayerParam(params), "TInitTextCursor.Perform");
  Ref<ITextItemCursor> cursor = params->Get_AsItf<ITextItemCursor>("Курсор");
  if (!cursor) throw EInvalidCast();
  if (data.IsEmpty()) return;
  // The data stays on the first row, so the layer and the cursor agree on the current element.
  data.First();
  cursor->SetCurrentItemID(static_cast<int64_t>(data.GetBookmark()));
}

// Works on whatever row is current and does not position the data, so the layer must already stand
// on the text's row.
void TSaveDocProperties::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ДокументВорд"});
  TStaticSet& data =
      Uscriveleditor::LayerData(Uscriveleditor::LayerParam(params), "TSaveDocProperties.Perform");
  Ref<IDocument> document = RequiredDocument(params);
  Ref<IStream> properties = MakeRef<TMemoryStream>();
  document->GetProperties()->SaveToStream(properties);
  Ref<IStream> header = MakeRef<TMemoryStream>();
  document->SaveHeaderToStream(header);
  const std::string propertyBytes = Uwordml::ReadAll(properties);
  const std::string headerBytes = Uwordml::ReadAll(header);
  const bool newProperties = propertyBytes != Uscriveleditor::FieldBytes(data, "СвойстваДокумента");
  const bool newHeader = headerBytes != Uscriveleditor::FieldBytes(data, "ШапкаДокумента");
  // Leaving before Edit keeps an unchanged text from becoming a pending change.
  if (!newProperties && !newHeader) return;
  data.Edit();
  if (newProperties) data.FieldByName("СвойстваДокумента")->SetAsString(propertyBytes);
  if (newHeader) data.FieldByName("ШапкаДокумента")->SetAsString(headerBytes);
  data.Post();
}
