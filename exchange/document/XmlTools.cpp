/*
 * Prepares XML for export: lays out a document as text, stamps a component's root, fills an
 * element with an encoded blob and collects several documents under one root. The three
 * controllers work on objects handed over in the parameter set and change them in place, so their
 * result is the changed document, element or collection. TSaveBlobValueToXML uses the same blob
 * test and codec as the record writer, which keeps both forms alike.
 */
#include "exchange/document/XmlTools.h"

#include "exchange/document/BlobTextCodec.h"
#include "exchange/document/ExchangeDocument.h"
#include "layer-model/ProjectUtils.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"

namespace Uxmltools {

void InsertText(const TXmlNode& node) {
  try {
    InsertLineBreaks(node);
  } catch (const std::exception& e) {
    throw EBaseException(std::string("InsertText.Ошибка вставки текста новой строки. ") + e.what());
  }
}

void FormatXmlDocument(Ref<TXmlDocument>& document, std::string& text) {
  text.clear();
  try {
    if (!document) return;
    TXmlElement root = document->DocumentElement();
    if (!root) return;
    InsertText(root);
    Ref<TXmlDocument> formatted = TXmlDocument::Create();
    // A node belongs to the document that made it, so the root is imported as a copy before it
    // becomes the new root. The caller's reference is switched last, once the text is complete.
    formatted->SetDocumentElement(formatted->ImportNode(root).AsElement());
    text = std::string(TXmlDocument::kDeclaration) + "\r\n" + formatted->DocumentElement().Xml();
    document = formatted;
  } catch (const std::exception&) {
    text.clear();  // the caller learns of the failure from the empty text
  }
}

std::string ComponentOwner() {
  Variant owner;
  Uprojectutils::ReadRegistryValue("%ПРОЕКТ%\\Обмен", "Владелец", owner);
  const std::string text = owner.IsNull() || owner.IsEmpty() ? "" : owner.AsString();
  return text.empty() ? "Quillon" : text;
}

}  // namespace Uxmltools

void TFormatComponentXML::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ХМЛДокумент", "НатуральныйКлюч"});
  Ref<TXmlDocument> document = TXmlDocument::Of(params->Get_AsItf("ХМЛДокумент"));
  TXmlElement root = document ? document->DocumentElement() : TXmlElement();
  if (!root)
    throw EBaseException(ClassName(), "TFormatComponentXML.Perform: в документе нет корня",
                         "Perform");
  // Setting an attribute that exists would change its value but not its place, so it is removed
  // and added again after "Владелец". The flag keeps a root that had no "Класс" from gaining an
  // empty one.
  const bool hadClass = root.HasAttribute("Класс");
  const std::string layerClass = root.GetAttribute("Класс");
  root.RemoveAttribute("Класс");
  root.SetAttribute("Владелец", Uxmltools::ComponentOwner());
  if (hadClass) root.SetAttribute("Класс", layerClass);
  root.SetAttribute("Имя", params->Get_AsString("НатуральныйКлюч"));
}

void TSaveBlobValueToXML::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ХМЛЭлемент", "Слой", "ИмяПоля"});
  TXmlNode element = XmlNodeOf(params->Get_AsItf("ХМЛЭлемент"));
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!element || !layer) return;
  Ref<TStaticSet> data = layer->GetData();
  if (!data || !data->Active()) return;
  TField* field = data->FindField(params->Get_AsString("ИмяПоля"));
  if (!field || !Uexchangedocument::IsBlobField(*field)) return;
  // A null blob overwrites whatever text the element had, whereas the early returns above leave
  // that text as it was.
  if (field->IsNull()) {
    element.SetText("");
    return;
  }
  element.SetText(Ublobtextcodec::EncodeBytesToText(field->AsString()));
}

void TCreateInterfaceCollection::Perform(const Ref<IParamValues>& params) {
  Ref<TXmlDocument> document = TXmlDocument::Of(params->Get_AsItf("ХМЛДокумент"));
  Ref<IParamValues> collection = params->Get_AsItf<IParamValues>("Коллекция");
  if (!document || !collection) return;
  Ref<TXmlDocument> documents = TXmlDocument::Of(collection->Get_AsItf("Документы"));
  if (!documents) {
    documents = TXmlDocument::Create();
    documents->SetDocumentElement(documents->CreateElement("Документы"));
    // Stored back into the parameter set so that later calls with the same collection find this
    // document and append to it, in the order of the calls.
    collection->Set_Value("Документы", Variant(Ref<IInterface>(Ref<IXmlDocument>(documents))));
  }
  TXmlElement root = document->DocumentElement();
  if (root) documents->DocumentElement().AppendChild(root);
}
