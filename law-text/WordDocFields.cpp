/*
 * Keeps a document field inside a Word field by writing its data into the field's code, between
 * two markers, as "name:value;" pairs. For a new field the factory picks a class by kind, builds
 * the code from the data and adds the Word field; for an existing one it parses the code and
 * restores the data from it. Either way the field then connects a controller to its data's change
 * event, and the event rewrites the code. Each class extends the base pairs with its own, and
 * BuildParams and ApplyParams of a class must agree on the names.
 */
#include "law-text/WordDocFields.h"

namespace Uworddocfields {

std::string FieldCode(const std::string& shownText, const std::string& paramText) {
  return "COMMENTS \"" + shownText + "\"" + kOpenMarker + paramText + kCloseMarker +
         "\\* MERGEFORMAT";
}

// Tests only that both markers are there, not their order; ParseParams checks the order itself.
bool IsOwnCode(const std::string& code) {
  return code.find(kOpenMarker) != std::string::npos &&
         code.find(kCloseMarker) != std::string::npos;
}

// A name ends at the first ":" and its value at the next ";", so a value may contain ":" but not
// ";". "Падеж:2;ИДЦели:15;" gives "2" and "15". The last ";" may be missing, and a tail without
// ":" is ignored. Missing or reversed markers give an empty set.
Ref<TParamValues> ParseParams(const std::string& code) {
  auto params = MakeRef<TParamValues>();
  const size_t open = code.find(kOpenMarker);
  const size_t close = code.find(kCloseMarker);
  if (open == std::string::npos || close == std::string::npos) return params;
  const size_t from = open + std::char_traits<char>::length(kOpenMarker);
  if (close < from) return params;
  const std::string text = code.substr(from, close - from);
  size_t start = 0;
  while (start < text.size()) {
    const size_t colon = text.find(':', start);
    if (colon == std::string::npos) break;
    size_t end = text.find(';', colon + 1);
    if (end == std::string::npos) end = text.size();
    params->Set_AsString(text.substr(start, colon - start),
                         text.substr(colon + 1, end - colon - 1));
    start = end + 1;
  }
  return params;
}

}  // namespace Uworddocfields

// ---- The field object ------------------------------------------------------------------------

TWordDocField::~TWordDocField() {
  Disconnect();
}

// May be called repeatedly: the updater is dropped each time, so the destructor finds nothing to
// do after DoFinalize.
void TWordDocField::Disconnect() {
  if (updater_ && data_)
    if (auto points = Supports<IConnectionPoints>(data_))
      points->DisconnectController(Utextdocuments::kFieldDataChanged, updater_);
  updater_ = nullptr;
}

void TWordDocField::DoFinalize() {
  // Must come before the data is released, since the connection is undone through the data.
  Disconnect();
  data_ = nullptr;
  TBaseObject::DoFinalize();
}

void TWordDocField::ConnectUpdate() {
  // One connection per field; a second would refresh the field twice for each change.
  if (updater_ || !data_) return;
  auto points = Supports<IConnectionPoints>(data_);
  if (!points) return;
  // The controller locks its reference to the field on each event, so the connection does not have
  // to keep the field alive.
  updater_ = MakeRef<TDocFieldUpdateController>(Ref<TWordDocField>(this));
  points->ConnectController(Utextdocuments::kFieldDataChanged, updater_);
}

// Overrides append to this string, so it has to end with ";". Data that is not a TAbstractDocField
// gives an empty kind.
std::string TWordDocField::BuildParams() {
  auto* object = data_ ? dynamic_cast<TAbstractDocField*>(data_.get()) : nullptr;
  const std::string kind = object ? object->KindName() : std::string();
  return "ТипКласса:" + kind + ";Идентификатор:" + (data_ ? data_->GetIdentifier() : "") + ";";
}

void TWordDocField::ApplyParams(const Ref<IParamValues>& params) {
  if (data_) data_->SetIdentifier(params->Get_AsString("Идентификатор"));
}

Ref<IDocField> TWordDocField::CreateData(const Ref<IDocument>&) {
  return MakeRef<TAbstractDocField>();
}

// Calls the virtual BuildParams, so the code carries the pairs of the actual class. The parameter
// text is also kept in the field.
std::string TWordDocField::BuildCode() {
  paramText_ = BuildParams();
  return Uworddocfields::FieldCode(data_ ? data_->GetText() : "", paramText_);
}

void TWordDocField::Update() {
  // The Word field may have been deleted from the document while the data still reports changes.
  if (!field_.Exists()) return;
  field_.Code().SetText(BuildCode());
  field_.Update();
}

std::string TWordDocPropertyField::BuildParams() {
  auto data = Supports<IPropertyDocField>(GetData());
  return TWordDocField::BuildParams() + "ИмяСвойства:" + (data ? data->GetPropertyName() : "") +
         ";";
}

void TWordDocPropertyField::ApplyParams(const Ref<IParamValues>& params) {
  if (auto data = Supports<IPropertyDocField>(GetData()))
    data->SetPropertyName(params->Get_AsString("ИмяСвойства"));
  TWordDocField::ApplyParams(params);
}

Ref<IDocField> TWordDocPropertyField::CreateData(const Ref<IDocument>& document) {
  // The data is tied to the document's properties, from which a property name gets its meaning;
  // without a document it gets null.
  return MakeRef<TPropertyDocField>(document ? document->GetProperties() : nullptr);
}

// Adds position, style and separator to the base pairs, for example "ПозицияНомера:1;" first. The
// style travels by name, and ApplyParams turns the name back into a style. Data of another kind
// writes the base pairs alone.
std::string TWordDocNumField::BuildParams() {
  auto data = Supports<INumDocField>(GetData());
  if (!data) return TWordDocField::BuildParams();
  return TWordDocField::BuildParams() + "ПозицияНомера:" + std::to_string(data->GetNumber()) +
         ";СтильНомера:" + Utextdocuments::NumStyleName(data->GetStyle()) +
         ";РазделительНомера:" + data->GetSeparator() + ";";
}

void TWordDocNumField::ApplyParams(const Ref<IParamValues>& params) {
  if (auto data = Supports<INumDocField>(GetData())) {
    data->SetStyle(Utextdocuments::NumStyleOfName(params->Get_AsString("СтильНомера")));
    data->SetNumber(params->Get_AsInteger("ПозицияНомера"));
    data->SetSeparator(params->Get_AsString("РазделительНомера"));
  }
  TWordDocField::ApplyParams(params);
}

Ref<IDocField> TWordDocNumField::CreateData(const Ref<IDocument>&) {
  return MakeRef<TNumDocField>();
}

std::string TWordDocLinkField::BuildParams() {
  auto data = Supports<ILinkDocField>(GetData());
  if (!data) return TWordDocField::BuildParams();
  // Case 2 and target 15 add "Падеж:2;ИДЦели:15;" after the base pairs.
  return TWordDocField::BuildParams() + "Падеж:" + std::to_string(data->GetCase()) +
         ";ИДЦели:" + std::to_string(data->GetTargetID()) + ";";
}

void TWordDocLinkField::ApplyParams(const Ref<IParamValues>& params) {
  if (auto data = Supports<ILinkDocField>(GetData())) {
    data->SetCase(params->Get_AsInteger("Падеж"));
    data->SetTargetID(params->Get_AsInteger("ИДЦели"));
  }
  TWordDocField::ApplyParams(params);
}

Ref<IDocField> TWordDocLinkField::CreateData(const Ref<IDocument>&) {
  return MakeRef<TLinkDocField>();
}

// ---- The factory -----------------------------------------------------------------------------

void TWordDocFieldFactory::RegisterKind(const std::string& kind, ClassRef fieldClass) {
  // Registering a kind again replaces its class.
  kinds_[kind] = fieldClass;
}

// Raises for an unknown kind, a null class and a class whose instances are not TWordDocField. The
// message is the caller's, because the two callers know the field by different names.
Ref<TWordDocField> TWordDocFieldFactory::Make(const std::string& kind, const std::string& message) {
  auto found = kinds_.find(kind);
  if (found == kinds_.end() || !found->second)
    throw EIllegalArgumentException(ClassName(), message, "CreateField");
  Ref<IObject> object = found->second->CreateInstance();
  Ref<TWordDocField> field(dynamic_cast<TWordDocField*>(object.get()));
  if (!field) throw EIllegalArgumentException(ClassName(), message, "CreateField");
  return field;
}

Ref<IWordDocField> TWordDocFieldFactory::CreateField(const Ref<IDocField>& data,
                                                     const TWordMLRange& range) {
  auto* object = data ? dynamic_cast<TAbstractDocField*>(data.get()) : nullptr;
  const std::string kind = object ? object->KindName() : std::string();
  Ref<TWordDocField> field = Make(kind, kind);
  // The order matters: BuildCode reads the data, and a refresh needs the Word field, so connecting
  // comes last.
  field->SetData(data);
  TWordMLField word = range.DocumentRef()->Fields().Add(range, field->BuildCode(), true);
  field->SetWordField(word);
  field->ConnectUpdate();
  return field;
}

Ref<IWordDocField> TWordDocFieldFactory::CreateFromWordField(const TWordMLField& word) {
  const std::string code = word.Code().Text();
  Ref<TParamValues> params = Uworddocfields::ParseParams(code);
  // A field without the class parameter was not written by this code; null tells the caller to
  // leave it as an ordinary Word field.
  if (!params->Exists("ТипКласса")) return nullptr;
  Ref<TWordDocField> field =
      Make(params->Get_AsString("ТипКласса"),
           params->Exists("ИмяКласса") ? params->Get_AsString("ИмяКласса") : std::string());
  // ApplyParams writes into the data, so the data must exist first. The update is connected after
  // the values are restored, so setting them cannot rewrite the code through the controller.
  field->SetData(field->CreateData(document_.Lock()));
  field->ApplyParams(Uworddocfields::ParseParams(code));
  field->SetWordField(word);
  field->ConnectUpdate();
  return field;
}

// ---- The refresh controller ------------------------------------------------------------------

void TDocFieldUpdateController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {Utextdocuments::kFieldParam});
  // An event that arrives after the field is gone does nothing.
  if (Ref<TWordDocField> field = field_.Lock()) field->Update();
}
