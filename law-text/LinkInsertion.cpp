/*
 * Builds a link field from the parameters and puts it at the caret, through the open area that
 * holds the caret or else straight into the document.
 */
#include "law-text/LinkInsertion.h"

#include "law-text/ScrivelEditor.h"
#include "law-text/TextDocumentsStd.h"
#include "law-text/WordDocuments.h"
#include "platform/core/Exceptions.h"

void TCreateLink::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ДокументВорд", "ИмяСсылки", "Падеж", "ИДЭлемента"});
  const int32_t target = params->Get_Value("ИДЭлемента").AsInteger();
  // Ends the call before the document is looked at.
  if (target == -1) return;
  Ref<IWordDocument> document =
      Supports<IWordDocument>(Uscriveleditor::DocumentParam(params, "ДокументВорд"));
  if (!document) throw EInvalidCast();
  auto link = MakeRef<TLinkDocField>();
  link->SetCase(params->Get_Value("Падеж").AsInteger());
  link->SetLinkText(params->Get_Value("ИмяСсылки").AsString());
  link->SetTargetID(target);
  std::shared_ptr<TWordMLDocument> native = document->GetNativeDocument();
  const int64_t caret = native->Selection().Start();
  // Both ends count as inside: an area from 10 to 20 takes a caret at 10 and at 20. The first
  // match in the list wins.
  for (const Ref<IRange>& area : document->GetOpenAreas())
    if (auto* word = dynamic_cast<TWordRange*>(area.get());
        word && word->NativeRange().Start() <= caret && caret <= word->NativeRange().End()) {
      area->InsertFieldAtSelection(link);
      return;
    }
  // No open area holds the caret, so the field goes in without being entered in an area.
  document->GetFieldFactory()->CreateField(link, native->Selection().Range());
}
