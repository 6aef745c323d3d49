/*
 * Computes order keys for new structure rows and gives the editing controllers common access to
 * rows, streams and parameters. CalcOrderForNewItem checks its keys and then goes through NextKey,
 * which steps to the following letter, and LowerKey, which pulls a key back when it would reach
 * its upper neighbour. The helpers that read fields take the data's current row, so callers place
 * it first, usually with CheckDataPos. The cursor at the end holds one id and tells its listeners
 * when that changes.
 */
#include "law-text/ScrivelEditor.h"

#include <cctype>

#include "law-text/StyleUtils.h"
#include "law-text/TextDocumentsStd.h"
#include "law-text/WordRanges.h"
#include "platform/core/Exceptions.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"

namespace Uscriveleditor {

namespace {

constexpr const char* kOrderMethod = "uScrivelEditor.CalcOrderForNewItem: ";

[[noreturn]] void OrderError(const std::string& what) {
  throw EBaseException(std::string(kOrderMethod) + what);
}

std::string Lower(std::string key) {
  // The cast is needed because std::tolower is undefined for negative values, which non-Latin
  // bytes give where char is signed.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

//! The position of a key's letter, 1 to 26.
int Position(char letter) {
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  if (c < 'a' || c > 'z') OrderError("internal error");
  return c - 'a' + 1;
}

char Letter(int position) {
  return static_cast<char>('a' + position - 1);
}

}  // namespace

bool KeyLess(const std::string& a, const std::string& b) {
  // A text sorts before its own extensions, so a parent "ae" comes before its child "aef".
  return Lower(a) < Lower(b);
}

std::string LowerKey(const std::string& key, const std::string& after) {
  std::string result = key;
  if (after.empty() || KeyLess(result, after)) return result;
  // A longer key is not fitted under a shorter one: "aeaf" under "aea" raises here.
  if (after.size() < result.size() || key.empty()) OrderError("internal error");
  const std::string head = key.substr(0, key.size() - 1);
  int i = Position(key.back());
  while (!KeyLess(result, after) && i > 1) {
    result = head + Letter(i - 1);
    --i;
  }
  // A key lowered to "a" gets an "f" added, which leaves room for later keys before it: "aee"
  // under "aeb" goes down to "aea" and comes out as "aeaf".
  if (i == 1) return LowerKey(head + "af", after);
  return result;
}

std::string NextKey(const std::string& key, const std::string& after, bool same) {
  if (key.empty()) OrderError("internal error");
  const std::string head = key.substr(0, key.size() - 1);
  const int k = Position(key.back());
  // No letter follows "z", so the key grows instead: "aez" gives "aezf".
  if (k == 26) return LowerKey(head + "zf", after);
  const std::string next = head + Letter(k + 1);
  // The next letter would reach `after`. With `same`, "aee" before "aef" stays "aee"; without it,
  // "aef" before "aeg" becomes "aeff".
  if (!after.empty() && !KeyLess(next, after))
    return same ? LowerKey(key, after) : LowerKey(key + "f", after);
  return next;
}

std::string CalcOrderForNewItem(const std::string& parentKey, const std::string& beforeKey,
                                const std::string& afterKey) {
  const std::string parent = Lower(parentKey), before = Lower(beforeKey), after = Lower(afterKey);
  // Position is called only for its error, so a character outside the alphabet raises before the
  // keys are compared.
  for (const std::string* key : {&parent, &before, &after})
    for (char c : *key) Position(c);
  if (!parent.empty() && !before.empty() && KeyLess(before, parent))
    OrderError("ParentOrder > BeforeOrder");
  if (!parent.empty() && !after.empty() && KeyLess(after, parent))
    OrderError("ParentOrder > AfterOrder");
  if (!before.empty() && !after.empty() && KeyLess(after, before))
    OrderError("BeforeOrder > AfterOrder");
  // The step starts from an assumed child "e": parent "ae" gives "aee" and then "aef". A `before`
  // equal to the parent means the same, the first place under it.
  if (before.empty() || before == parent) return NextKey(parent + "e", after, true);
  std::string key;
  // Begins at the child's level, so that the new key passes the whole subtree of `before`: under
  // "ae", "aefk" gives "aeg". If `after` is "aeg", the first round gives only "aeff", which is not
  // past "aefk", and the second gives "aefl".
  for (size_t n = parent.size() + 1; !KeyLess(before, key) && n <= before.size(); ++n)
    key = NextKey(before.substr(0, n), after, false);
  return key;
}

std::string FormatItemCaption(const std::string& typeName, int64_t number, int64_t subNumber,
                              const std::string& caption) {
  std::string text = typeName + " " + std::to_string(number);
  if (subNumber != 0) text += "." + std::to_string(subNumber);
  if (!caption.empty()) text += ": " + caption;
  return text;
}

void CheckDataPos(TStaticSet& data, TRecordHandle handle) {
  // Handle 0 gets no shortcut and has to pass the validity test.
  if (handle != 0 && data.GetBookmark() == handle) return;
  if (!data.BookmarkValid(handle))
    throw EBaseException("uScrivelEditor.CheckDataPos: запись не найдена по адресу: " +
                         std::to_string(handle));
  data.GotoBookmark(handle);
}

namespace {
//! The bytes of a stream from its start; the stream is left at 0.
std::string StreamBytes(const Ref<IStream>& stream) {
  std::string bytes = Uwordml::ReadAll(stream);
  if (stream) stream->Seek(0, 0, nullptr);
  return bytes;
}
}  // namespace

bool SameStreams(const Ref<IStream>& a, const Ref<IStream>& b) {
  return StreamBytes(a) == StreamBytes(b);
}

Ref<INumDocField> CreateNumFieldForItem(TStaticSet& data) {
  const std::string styleName = data.FieldByName("ИмяСтиля")->AsString();
  Ref<IViewStyleDef> style =
      Ustyleutils::FindStyle(data.FieldByName("ИДСтилевойТаблицы")->AsLargeInt(), styleName);
  if (!style) throw EBaseException("Не могу получить стиль : " + styleName);
  Ref<IList> settings = Ustyleutils::StyleSettings(style);
  auto field = MakeRef<TNumDocField>();
  field->SetIdentifier("НомерЭлемента");
  field->SetStyle(Utextdocuments::NumStyleOfName(
      Ustyleutils::GetStyleSetting(settings, "СтильНомера", "Арабская")));
  field->SetSeparator(Ustyleutils::GetStyleSetting(settings, "РазделительНомера", "."));
  field->SetNumber(data.FieldByName("НомерЭлемента")->AsInteger());
  field->SetSubNumber(data.FieldByName("НомерПодпункта")->AsInteger());
  return field;
}

Ref<ILayer> LayerParam(const Ref<IParamValues>& params) {
  return params->Get_AsItf<ILayer>("Слой");
}

TStaticSet& LayerData(const Ref<ILayer>& layer, const std::string& method,
                      const std::string& object) {
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  // A nil layer, a layer without data and closed data all raise the same error. The returned
  // reference keeps nothing alive, so the data must have another holder while it is used.
  if (!data || !data->Active()) throw EStaticSetExpected(method, object);
  return *data;
}

Ref<IDocument> DocumentParam(const Ref<IParamValues>& params, const std::string& name) {
  // Each failure ends in nil, which leaves the caller to choose between raising and stopping
  // quietly.
  if (!params->Exists(name)) return nullptr;
  const Variant value = params->Get_Value(name);
  if (value.IsNull() || value.IsEmpty()) return nullptr;
  return Supports<IDocument>(params->Get_AsItf(name));
}

std::string FieldBytes(TStaticSet& data, const std::string& field) {
  TField* f = data.FieldByName(field);
  return f->IsNull() ? std::string() : f->AsString();
}

std::string AreaBytes(const Ref<IRange>& area) {
  Ref<IStream> stream = MakeRef<TMemoryStream>();
  area->SaveToStream(stream);
  return StreamBytes(stream);
}

Ref<IStream> BytesStream(const std::string& bytes) {
  return MakeRef<TMemoryStream>(bytes);
}

}  // namespace Uscriveleditor

void TTextItemCursor::SetCurrentItemID(int64_t id) {
  // Also ends feedback: a handler that sets the same id again fires nothing.
  if (id == id_) return;
  const int64_t old = id_;
  // Stored before the event, so a handler that asks the cursor gets the new id.
  id_ = id;
  auto params = MakeRef<TParamValues>();
  params->Set_AsItf(Uscriveleditor::kCursorParam,
                    Ref<IInterface>(static_cast<ITextItemCursor*>(this)));
  params->Set_Value(Uscriveleditor::kOldValueParam, Variant(static_cast<long long>(old)));
  params->Set_Value(Uscriveleditor::kNewValueParam, Variant(static_cast<long long>(id)));
  FireEvent(Uscriveleditor::kCursorChanged, params);
}

std::string TTextItemCursor::MapPropName(const std::string& name) {
  if (name == Uscriveleditor::kCurrentItemProperty) return "CurrentItemID";
  return TEventedObject::MapPropName(name);
}

const TPropertyTable* TTextItemCursor::GetPropertyTable() const {
  // Built once, on top of the inherited table. Writing the property goes through SetCurrentItemID,
  // so a script's change fires the event too.
  static const TPropertyTable table(
      TEventedObject::StaticPropertyTable(),
      {PropOf<TTextItemCursor>(
          "CurrentItemID", ptInteger,
          [](TTextItemCursor& o) { return Variant(static_cast<long long>(o.id_)); },
          [](TTextItemCursor& o, const Variant& v) { o.SetCurrentItemID(v.AsInt64()); })});
  return &table;
}

Ref<IList> TTextItemCursor::EnumConnectionPoints() {
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  list->Add(ConnectionPointRecord(Uscriveleditor::kCursorChanged));
  return list;
}
