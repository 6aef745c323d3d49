/*
 * Keeps the editable state behind the link editor in three in-memory sets: a working copy of the
 * fields description, the list of links found in it, and the field matches of the current link.
 * Load fills the copy and decodes the links; from then on data set hooks turn each edit of the
 * links or matches into changes of the working copy. Save carries the changed rows to the caller's
 * set and renumbers references to newly made rows. The counter filling_ and the flag loading_ mute
 * the hooks while the model writes to its own sets, so a new write of that kind needs the same
 * bracket. Load has to come first, because the working copy does not exist before it.
 */
#include "designer/links/LinkEditorModel.h"

#include <algorithm>

#include "handbooks/LayerHandbookObject.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"

namespace Ulinkeditor {

namespace {

//! The rows of the description that are links.
constexpr const char* kLinkFilter =
    "((Формула LIKE '@%') AND (ОбработчикРазыменовок='LayerData')) OR (ТипПоля in [13,14,19])";
// Must stay equal to the handler name inside kLinkFilter: WriteLink stores it in the row of a free
// link, and Load finds that row again by it.
constexpr const char* kFreeLinkHandler = "LayerData";
constexpr const char* kDescriptions = "Платформа.Слои.ОписанияСлоев";

bool Has(TStaticSet& set, const char* name) {
  return set.FindField(name) != nullptr;
}

// A missing column reads as null, so callers can treat optional columns and empty ones alike.
Variant ValueOf(TStaticSet& set, const char* name) {
  TField* field = set.FindField(name);
  return field ? field->Value() : Variant::Null();
}

std::string TextOf(TStaticSet& set, const char* name) {
  TField* field = set.FindField(name);
  return field && !field->IsNull() ? field->AsString() : std::string();
}

//! The integer of a column; `none` when it is empty or missing.
int IntOf(TStaticSet& set, const char* name, int none = -1) {
  TField* field = set.FindField(name);
  if (!field || field->IsNull()) return none;
  // A value that will not convert to an integer counts as empty too, so one odd cell does not stop
  // a walk over the rows.
  try {
    return field->AsInteger();
  } catch (const std::exception&) {
    return none;
  }
}

// Compares by text, so an integer 5 and a string "5" are the same. Null and empty form one state,
// equal to itself and different from a filled value.
bool Same(const Variant& a, const Variant& b) {
  if (a.IsNull() || a.IsEmpty() || b.IsNull() || b.IsEmpty())
    return (a.IsNull() || a.IsEmpty()) == (b.IsNull() || b.IsEmpty());
  return a.AsString() == b.AsString();
}

// The range is inclusive and relies on the numeric order of the kinds: lkDetailElement to
// lkDynamicObject takes in the four detail kinds, lkObject to lkOwner the whole list. A null kind
// lies in no range.
bool IsKind(const Variant& kind, int low, int high) {
  if (kind.IsNull() || kind.IsEmpty()) return false;
  const int k = kind.AsInteger();
  return k >= low && k <= high;
}

//! One edit of the current record of a set: values written only where they differ, posted
//! when something changed, cancelled otherwise.
class TRowEdit {
 public:
  // An edit or insert that is already open is joined, not started anew, and Done then finishes
  // that one.
  explicit TRowEdit(TStaticSet& set) : set_(set) {
    if (set_.State() != dsEdit && set_.State() != dsInsert) set_.Edit();
  }
  // Reached with the edit still open only when Done was skipped, as after an exception; the
  // half-written values are dropped.
  ~TRowEdit() {
    if (set_.State() == dsEdit || set_.State() == dsInsert) set_.Cancel();
  }
  TRowEdit(const TRowEdit&) = delete;
  TRowEdit& operator=(const TRowEdit&) = delete;
  //! Writes `value` into the column when the set has it and it holds another value.
  void Set(const char* name, const Variant& value) {
    TField* field = set_.FindField(name);
    if (!field || Same(field->Value(), value)) return;
    if (value.IsNull() || value.IsEmpty())
      field->Clear();
    else
      field->SetValue(value);
    changed_ = true;
  }
  void Clear(const char* name) { Set(name, Variant::Null()); }
  void Done() {
    // An inserted record is posted even if no value differed. An untouched edit is cancelled, so
    // the row does not turn into a pending change that Save would carry over.
    if (changed_ || set_.State() == dsInsert)
      set_.Post();
    else
      set_.Cancel();
  }

 private:
  TStaticSet& set_;
  bool changed_ = false;
};

// Only an explicit Yes counts; closing the box in another way is a refusal.
bool Ask(const std::string& question) {
  return Umodalhost::MessageBox(question, "Подтверждение", mbYesNo, miQuestion) == mrYes;
}

//! The visible records of a set, read in place.
template <class F>
void ForEachRecord(TStaticSet& set, F&& body) {
  const int count = set.RecordCount();
  std::vector<TRecordBuffer> records;
  records.reserve(static_cast<size_t>(count));
  // The buffers are gathered before the first call of body, so the list of records to visit is
  // fixed. The scope in the next loop makes the set's fields read from that record, and a false
  // result from body ends the walk.
  for (int i = 0; i < count; ++i) records.push_back(set.VisibleRecord(i));
  for (TRecordBuffer record : records) {
    TRecordReadScope scope(set, record);
    if (!body(record)) break;
  }
}

//! The visible record of the working copy whose column `name` holds `value` (text compared,
//! letter case ignored for names).
TRecordBuffer FindRecord(TStaticSet& set, const char* name, const Variant& value, bool byName) {
  // Without this test a null identifier would have to be compared as text; a row that has no link
  // or field bound is simply not found. Records hidden by the current filter are not found either,
  // and the first match wins.
  if (value.IsNull() || value.IsEmpty()) return nullptr;
  TRecordBuffer found = nullptr;
  const std::string wanted = value.AsString();
  ForEachRecord(set, [&](TRecordBuffer record) {
    TField* field = set.FindField(name);
    if (field && !field->IsNull() &&
        (byName ? Text::SameTextLocale(field->AsString(), wanted) : field->AsString() == wanted)) {
      found = record;
      return false;
    }
    return true;
  });
  return found;
}

//! Moves the set to a record it shows; raises when it cannot.
void Goto(TStaticSet& set, TRecordBuffer record) {
  if (!record || !set.GotoRecord(record)) throw EBaseException("запись рабочей копии не видна");
}

// The values for "ТипПоля" and "ТипВключения" that mark a row as a link of a given kind. Load
// reads the same pairs backwards, so a change here needs the matching change there.
struct TKindColumns {
  int FieldType;
  int Inclusion;
};
//! The columns of the kinds 0 to 4 and 6 (kind 5 has its own rules).
TKindColumns KindColumns(int kind) {
  // For example, lkDetailElement gives 14 and 2, and Load turns 14 with 2 back into
  // lkDetailElement. The default branch serves lkOwner, since WriteLink handles lkFree before it
  // asks for columns.
  switch (kind) {
    case lkObject:
      return {13, 1};
    case lkDetailElement:
      return {14, 2};
    case lkDetailObject:
      return {14, 1};
    case lkDynamicElement:
      return {19, 2};
    case lkDynamicObject:
      return {19, 1};
    default:
      return {13, 3};
  }
}

}  // namespace

// The position in the list is the number of the kind, which is how KindText finds the caption.
// Reordering the captions without the kinds would mislabel links.
const std::vector<std::string>& LinkKindCaptions() {
  static const std::vector<std::string> captions = {"Объект",
                                                    "Детализация [элемент]",
                                                    "Детализация [объект]",
                                                    "Динамическая детализация [элемент]",
                                                    "Динамическая детализация [объект]",
                                                    "Свободная ссылка",
                                                    "Владелец"};
  return captions;
}

// Indexed by the match kind in the same way, so the order is key, dereference, filter.
const std::vector<std::string>& MatchKindCaptions() {
  static const std::vector<std::string> captions = {"Ключ", "Разыменовка", "Фильтр"};
  return captions;
}

// A null index gives an empty text. An index outside the list is shown as its number: with the
// three match captions, 1 gives "Разыменовка" and 7 gives "7".
std::string KindText(const std::vector<std::string>& captions, const Variant& index) {
  if (index.IsNull() || index.IsEmpty()) return {};
  const int i = index.AsInteger();
  if (i >= 0 && i < static_cast<int>(captions.size())) return captions[static_cast<size_t>(i)];
  return std::to_string(i);
}

std::vector<TFilterItem> ReadFilter(const std::string& text) {
  std::string commas = text;
  // Both separators are accepted because WriteFilter uses a semicolon for object links and a comma
  // for the others. So "A=B;C=D" and "A=B,C=D" both give the pairs A/B and C/D.
  std::replace(commas.begin(), commas.end(), ';', ',');
  std::vector<TFilterItem> items;
  for (const std::string& item : Text::CommaTextSplit(commas)) {
    // Blank parts, such as one left by a doubled separator, make no item.
    if (Text::Trim(item).empty()) continue;
    TFilterItem read;
    Text::SplitNameValue(item, read.Source, read.Target);
    items.push_back(std::move(read));
  }
  return items;
}

// The reverse of ReadFilter. An item without a target is written as its source alone: A/B followed
// by C with no target becomes "A=B;C" for an object link and "A=B,C" for another kind.
std::string WriteFilter(const std::vector<TFilterItem>& items, bool objectLink) {
  std::vector<std::string> texts;
  for (const TFilterItem& item : items)
    texts.push_back(item.Target.empty() ? item.Source : item.Source + "=" + item.Target);
  return Text::DelimitedTextJoin(texts, objectLink ? ';' : ',');
}

TLinkEditorModel::TLinkEditorModel() {
  links_ = MakeRef<TStaticSet>();
  links_->SetName("ssLinks");
  links_->CreateField("LinkName", ftString, 255)->SetDisplayLabel("Имя");
  links_->CreateField("LinkType", ftInteger)->SetDisplayLabel("Тип");
  links_->CreateField("Alias", ftString, 255)->SetDisplayLabel("Алиас");
  // Holds the filter as stored text. ShowMatching splits it into rows of the match list, and
  // FieldPosted joins those rows back into it.
  links_->CreateField("Filter", ftString, 4096)->SetVisible(false);
  links_->CreateField("ID", ftInteger)->SetVisible(false);
  links_->Open();
  fields_ = MakeRef<TStaticSet>();
  fields_->SetName("ssFields");
  fields_->CreateField("ID", ftInteger)->SetVisible(false);
  fields_->CreateField("MatchType", ftInteger)->SetDisplayLabel("Тип связи");
  fields_->CreateField("TargetField", ftString, 1024)
      ->SetDisplayLabel("Поле текущего слоя / значение");
  fields_->CreateField("Source", ftString, 2048)->SetDisplayLabel("Поле связанного слоя");
  fields_->Open();
  using namespace Udatasethooks;
  // The connections are kept in hooks_ and carry a plain pointer to this model, so they must not
  // outlive it. They are made after both sets are open, when the columns they refer to exist.
  hooks_.push_back(ConnectAfterScroll(*links_, {&OnLinksScroll, this}));
  hooks_.push_back(ConnectNewRecord(*links_, {&OnLinksNewRecord, this}));
  hooks_.push_back(ConnectBeforeOperation(*links_, {&OnLinksBefore, this}));
  hooks_.push_back(ConnectAfterOperation(*links_, {&OnLinksAfter, this}));
  hooks_.push_back(ConnectBeforeOperation(*fields_, {&OnFieldsBefore, this}));
  hooks_.push_back(ConnectAfterOperation(*fields_, {&OnFieldsAfter, this}));
  hooks_.push_back(ConnectOnChange(*fields_->FieldByName("TargetField"), {&OnTargetChange, this}));
  hooks_.push_back(ConnectOnChange(*fields_->FieldByName("Source"), {&OnSourceChange, this}));
}

TLinkEditorModel::~TLinkEditorModel() {
  // Dropped before the members go, so that a set being torn down, or still referenced elsewhere,
  // has no handler pointing at a model that is being destroyed.
  hooks_.clear();
}

namespace {
//! Whether the layers manager knows a layer of the alias (its alias table read again once when
//! the alias is not in it: a layer described since the table was read counts).
bool Known(TLayersManager* manager, const std::string& alias) {
  // An empty alias or an absent manager means unknown, so a true result also guarantees a manager
  // to the caller.
  return manager && !alias.empty() && manager->GetLayerIDByAlias(alias, true) != -1;
}
}  // namespace

// The manager of the loaded layer comes first and the global one is the fallback. The result can
// still be null, which is why callers test it or go through Known.
TLayersManager* TLinkEditorModel::Manager() const {
  TLayersManager* manager = layer_ ? layer_->GetLayersManager() : nullptr;
  return manager ? manager : GetLayersManager();
}

// Lets go of the layers but keeps the sets, whose columns the next Load uses again. Save and
// CancelCallerEdit do nothing after this, because both return when layer_ is null.
void TLinkEditorModel::Close() {
  layer_ = nullptr;
  linked_ = nullptr;
  linkedAlias_.clear();
}

void TLinkEditorModel::Load(const Ref<ILayer>& layer) {
  layer_ = layer;
  Ref<TStaticSet> caller = layer->GetData();
  // An unfinished edit of the caller is posted first, so its values are part of the copy.
  if (caller->State() == dsEdit || caller->State() == dsInsert) caller->Post();
  // The columns are taken from the first layer loaded and kept for later loads, so the layers
  // given to one model need the same set of columns.
  if (!work_) {
    work_ = MakeRef<TStaticSet>();
    work_->SetName("edtFields");
    work_->AssignFields(*caller);
    for (int i = 0; i < work_->FieldCount(); ++i) {
      // The working copy is looser than the caller's set: Bind, for instance, posts a new row with
      // little more than an identifier, a name and a main field, which a required column would
      // refuse. Turning every column into a data column lets it store its value here.
      work_->Fields(i)->SetRequired(false);
      work_->Fields(i)->SetReadOnly(false);
      work_->Fields(i)->SetFieldKind(fkData);
    }
    // Two helper columns are added. "$edtLinkType" remembers the link kind last written to the
    // row, and "NewID" receives the identifier the row has in the caller's set after Save.
    if (!Has(*work_, "$edtLinkType")) work_->CreateField("$edtLinkType", ftInteger);
    if (!Has(*work_, "NewID")) work_->CreateField("NewID", ftInteger);
  }
  work_->Close();
  // Change tracking is off while the copy is filled and marked, so the loaded rows do not look
  // like edits. It is switched on again at the end, and also on the failure path.
  work_->SetCachedUpdates(false);
  work_->Open();
  {
    // Every row of the caller's set, whatever its view shows now.
    const TRecordHandle mark = caller->GetBookmark();
    // The caller's view is put aside for the copying and restored afterwards, together with its
    // current record, so the caller sees no change of filter or position.
    caller->PushView();
    caller->ResetView(0x02 | 0x04 | 0x08);
    work_->PumpData(*caller, usUnmodified);
    caller->PopView();
    if (mark && caller->BookmarkValid(mark)) caller->GotoBookmark(mark);
  }
  // Clearing the two sets would otherwise run the hooks against links that no longer apply.
  ++filling_;
  links_->Clear();
  fields_->Clear();
  --filling_;
  linked_ = nullptr;
  linkedAlias_.clear();
  sources_.clear();
  targets_.clear();
  counter_ = 1;
  loading_ = true;
  try {
    work_->SetFilter(kLinkFilter);
    work_->SetFiltered(true);
    std::vector<TRecordBuffer> rows;
    // Collected before the loop, because the loop edits and posts rows of this same filtered set.
    for (int i = 0; i < work_->RecordCount(); ++i) rows.push_back(work_->VisibleRecord(i));
    for (TRecordBuffer row : rows) {
      Goto(*work_, row);
      const std::string name = TextOf(*work_, "ИмяПоля");
      const int type = IntOf(*work_, "ТипПоля");
      const int inclusion = IntOf(*work_, "ТипВключения");
      Variant kind = Variant::Null();
      std::string alias, filter;
      // A reference row: inclusion 1 is an object link and 3 an owner link. With another inclusion
      // the user is warned and the kind stays null, yet the link is still listed and can be given
      // a kind.
      if (type == 13) {
        if (inclusion == 1)
          kind = Variant(static_cast<int>(lkObject));
        else if (inclusion == 3)
          kind = Variant(static_cast<int>(lkOwner));
        else
          Umodalhost::MessageBox(kWrongReferenceInclusion + name, "Предупреждение", mbOK,
                                 miWarning);
        alias = TextOf(*work_, "ИмяСубТипа");
        filter = TextOf(*work_, "Формула");
        // The leading "@" belongs to the stored form only; WriteLink puts it back in front of the
        // filter.
        if (!filter.empty() && filter[0] == '@') filter.erase(0, 1);
      } else if (type == 14 || type == 19) {
        if (inclusion == 1)
          kind = Variant(static_cast<int>(type == 14 ? lkDetailObject : lkDynamicObject));
        else if (inclusion == 2)
          kind = Variant(static_cast<int>(type == 14 ? lkDetailElement : lkDynamicElement));
        else
          Umodalhost::MessageBox(kWrongDetailInclusion + name, "Предупреждение", mbOK, miWarning);
        alias = TextOf(*work_, "ИмяСубТипа");
        // Detail links keep their filter in this column and not in the formula, so no "@" has to
        // be removed.
        filter = TextOf(*work_, "ТипРазыменовки");
      } else {
        // What passes kLinkFilter with another field type is a free link, whose formula holds
        // alias and filter together. For example "@Заказы:ИД=ЗаказИД" gives the alias "Заказы" and
        // the filter "ИД=ЗаказИД"; without a colon the whole text is the alias.
        kind = Variant(static_cast<int>(lkFree));
        const std::string stored = TextOf(*work_, "Формула");
        const std::string formula = stored.empty() ? stored : stored.substr(1);
        const size_t colon = formula.find(':');
        alias = Text::Trim(formula.substr(0, colon));
        if (colon != std::string::npos) filter = formula.substr(colon + 1);
      }
      // The kind the row holds, written without marking the row changed.
      work_->Edit();
      work_->FieldByName("$edtLinkType")->SetValue(kind);
      work_->Post();
      // Without this the new record would get a fresh identifier from OnLinksNewRecord and lose
      // the one of its row, and posting it would write the link back.
      ++filling_;
      links_->Append();
      links_->FieldByName("ID")->SetValue(ValueOf(*work_, "ID"));
      links_->FieldByName("LinkName")->SetAsString(name);
      links_->FieldByName("LinkType")->SetValue(kind);
      links_->FieldByName("Alias")->SetAsString(alias);
      links_->FieldByName("Filter")->SetAsString(filter);
      links_->Post();
      --filling_;
    }
  } catch (...) {
    // The copy is left unfiltered and tracking changes before the exception goes on.
    loading_ = false;
    work_->SetFiltered(false);
    work_->SetCachedUpdates(true);
    throw;
  }
  loading_ = false;
  work_->SetFiltered(false);
  work_->SetFilter("");
  // From here on each change of the copy is pending until Save looks for it.
  work_->SetCachedUpdates(true);
  work_->First();
  if (!links_->IsEmpty()) {
    // The move to the first link is muted and its matches are then shown by one direct call. An
    // empty link list needs neither, as the match list was cleared above.
    ++filling_;
    links_->First();
    --filling_;
    ShowMatching();
  }
}

const std::vector<std::string>& TLinkEditorModel::Aliases() {
  if (aliasesRead_) return aliases_;
  // Set before the reading, so the list is built at most once for the model, and later loads get
  // the same list.
  aliasesRead_ = true;
  TLayersManager* manager = Manager();
  if (!manager) return aliases_;
  Ref<ILayer> layers = manager->CreateLayer(Variant(kDescriptions));
  layers->Open(nullptr, false);
  Ref<TStaticSet> data = layers->GetData();
  // The index puts the aliases in order for the walk below.
  data->SetIndexFieldNames("АлиасСлоя");
  ForEachRecord(*data, [&](TRecordBuffer) {
    const std::string alias = TextOf(*data, "АлиасСлоя");
    if (!alias.empty()) aliases_.push_back(alias);
    return true;
  });
  return aliases_;
}

void TLinkEditorModel::CreateLinked(const std::string& alias) {
  linked_ = nullptr;
  linkedAlias_.clear();
  try {
    // Needs a manager; both callers check the alias with Known beforehand, which fails without
    // one.
    Ref<ILayer> layer = Manager()->CreateLayer(Variant(alias));
    // The alias is taken from the description, so it has the layer's own spelling, which
    // ShowMatching then copies into the link. The layer itself is stored last: if its description
    // cannot be read, linked_ stays null, and callers test that after the call.
    linkedAlias_ = layer->GetDescription()->Alias();
    linked_ = layer;
  } catch (const std::exception& e) {
    linkedAlias_.clear();
    Umodalhost::MessageBox(kLayerCreationFailed + alias + ":\r\n" + e.what(), "Ошибка", mbOK,
                           miError);
  }
}

// Rebuilds the choices for both sides of a match. It reads the linked layer, the current link's
// kind and the working copy, so it has to run after changes to any of them.
void TLinkEditorModel::FillPickLists() {
  sources_.clear();
  targets_.clear();
  const Variant kind =
      links_->IsEmpty() ? Variant::Null() : links_->FieldByName("LinkType")->Value();
  const bool detail = IsKind(kind, lkDetailElement, lkDynamicObject);
  if (linked_) {
    Ref<TStaticSet> described = linked_->GetDescription()->GetFieldsDescription()->Data();
    ForEachRecord(*described, [&](TRecordBuffer) {
      const int role = IntOf(*described, "FieldRole");
      // Fields with roles 1 to 3 can be matched in a link of any kind; detail links also offer the
      // reference fields of type 13, whatever their role.
      if ((role >= 1 && role <= 3) || (detail && IntOf(*described, "FieldType") == 13))
        sources_.push_back(TextOf(*described, "FieldName"));
      return true;
    });
  }
  ForEachRecord(*work_, [&](TRecordBuffer) {
    // Role 5 is what WriteLink gives to the rows of links that are not free, so those links are
    // not offered as targets for a match.
    if (IntOf(*work_, "РольПоля") != 5) targets_.push_back(TextOf(*work_, "ИмяПоля"));
    return true;
  });
}

// Rebuilds the match list for the current link from two places: the working rows that name the
// link as their main field, and the link's filter text.
void TLinkEditorModel::ShowMatching() {
  // A link still being inserted is skipped: its own row is written only after it is posted, and
  // OnLinksNewRecord has already emptied the list.
  if (loading_ || links_->State() == dsInsert) return;
  ++filling_;
  try {
    fields_->Clear();
    const Variant id = links_->IsEmpty() ? Variant::Null() : links_->FieldByName("ID")->Value();
    const std::string alias = links_->IsEmpty() ? "" : TextOf(*links_, "Alias");
    const Variant kind =
        links_->IsEmpty() ? Variant::Null() : links_->FieldByName("LinkType")->Value();
    linked_ = nullptr;
    linkedAlias_.clear();
    TLayersManager* manager = Manager();
    if (!id.IsNull() && !alias.empty() && Known(manager, alias)) {
      CreateLinked(alias);
      // The link takes the layer's own spelling of the alias. As filling_ is raised, this post
      // does not start WriteLink.
      if (linked_ && TextOf(*links_, "Alias") != linkedAlias_) {
        links_->Edit();
        links_->FieldByName("Alias")->SetAsString(linkedAlias_);
        links_->Post();
      }
    }
    // Comes after the linked layer is settled, since the source names are read from it.
    FillPickLists();
    if (!id.IsNull()) {
      const bool free = IsKind(kind, lkFree, lkFree);
      ForEachRecord(*work_, [&](TRecordBuffer) {
        const Variant rowId = ValueOf(*work_, "ID");
        // A row belongs to the link when its main field is the link. The row of a free link is a
        // field and a link at once and does not point to itself, so it is let in by its own
        // identifier.
        if (!Same(ValueOf(*work_, "ГлавноеПолеИД"), id) && !(free && Same(rowId, id))) return true;
        const int role = IntOf(*work_, "РольПоля");
        int match = -1;
        // Role 4 is shown as a dereference, roles 1 and 2 as a key. Rows with other roles are left
        // out of the match list, though they still point to the link.
        if (role == 4)
          match = mkDereference;
        else if (role == 1 || role == 2)
          match = mkKey;
        if (match < 0) return true;
        const std::string target = TextOf(*work_, "ИмяПоля");
        const std::string source = TextOf(*work_, "ТипРазыменовки");
        fields_->Append();
        fields_->FieldByName("ID")->SetValue(rowId);
        fields_->FieldByName("MatchType")->SetAsInteger(match);
        fields_->FieldByName("TargetField")->SetAsString(target);
        fields_->FieldByName("Source")->SetAsString(source);
        fields_->Post();
        return true;
      });
      // Filter rows come from the text alone and get no identifier, which is how the rest of the
      // model sees that no working row stands behind them.
      for (const TFilterItem& item : ReadFilter(TextOf(*links_, "Filter"))) {
        fields_->Append();
        fields_->FieldByName("MatchType")->SetAsInteger(mkFilter);
        fields_->FieldByName("Source")->SetAsString(item.Source);
        fields_->FieldByName("TargetField")->SetAsString(item.Target);
        fields_->Post();
      }
    }
    fields_->First();
  } catch (...) {
    // The counter is lowered on the failure path as well; left raised, it would mute the hooks for
    // good.
    --filling_;
    throw;
  }
  --filling_;
}

// Removes the working rows behind the key and dereference matches of the current link, then
// empties the match list.
void TLinkEditorModel::DeleteDependents() {
  std::vector<Variant> ids;
  ForEachRecord(*fields_, [&](TRecordBuffer) {
    const Variant match = fields_->FieldByName("MatchType")->Value();
    const Variant id = fields_->FieldByName("ID")->Value();
    // The identifiers are gathered first and the rows deleted in a second loop, so nothing is
    // deleted during a walk. Filter matches have no working row and are passed over.
    if (IsKind(match, mkKey, mkDereference) && !id.IsNull()) ids.push_back(id);
    return true;
  });
  const Variant linkId = links_->FieldByName("ID")->Value();
  for (const Variant& id : ids) {
    if (Same(id, linkId)) continue;  // a free link's own row goes with the link, not here
    if (TRecordBuffer row = FindRecord(*work_, "ID", id, false)) {
      Goto(*work_, row);
      work_->Delete();
    }
  }
  ++filling_;
  // Cleared with the hooks muted, because the rows behind it have already been dealt with.
  fields_->Clear();
  --filling_;
}

// Carries the current link into its row of the working copy. It runs after a link is posted and
// after each change of the matches, so it must cope with being called when nothing differs;
// TRowEdit then cancels the edit.
void TLinkEditorModel::WriteLink() {
  if (loading_ || filling_ || links_->IsEmpty()) return;
  const Variant id = links_->FieldByName("ID")->Value();
  if (id.IsNull()) return;
  const Variant kind = links_->FieldByName("LinkType")->Value();
  const std::string name = TextOf(*links_, "LinkName");
  const std::string alias = TextOf(*links_, "Alias");
  const std::string filter = TextOf(*links_, "Filter");
  bool refill = false;
  // The linked layer is made again only when the alias names another one; a difference in letter
  // case alone does not count.
  if (!alias.empty() && !Text::SameTextLocale(alias, linkedAlias_)) {
    TLayersManager* manager = Manager();
    if (Known(manager, alias)) {
      CreateLinked(alias);
      if (linked_ && (IsKind(kind, lkObject, lkObject) || IsKind(kind, lkOwner, lkOwner))) {
        // Object and owner links get default key fields from the new layer, but only into an empty
        // match list. If the user keeps the old matches, no defaults are added.
        if (!fields_->IsEmpty() && Ask(kDeleteDependents)) DeleteDependents();
        if (fields_->IsEmpty()) AddDefaultFields();
      }
    } else {
      // An alias the manager does not know leaves the link without a linked layer, yet the text is
      // still stored in the row below.
      linked_ = nullptr;
      linkedAlias_.clear();
    }
    // The lists are refilled at the very end, because the targets include field names that this
    // method is about to write.
    refill = true;
  } else if (alias.empty() && linked_) {
    linked_ = nullptr;
    linkedAlias_.clear();
    refill = true;
  }
  // The link's own row.
  TRecordBuffer row = FindRecord(*work_, "ID", id, false);
  // A link added in the editor has no row until its first post. The new row takes its layer
  // identifier from the first visible row, or goes without one when the copy is empty.
  if (!row) {
    Variant layerId = Variant::Null();
    if (!work_->IsEmpty()) {
      TRecordReadScope scope(*work_, work_->VisibleRecord(0));
      layerId = ValueOf(*work_, "СлойИД");
    }
    work_->Append();
    work_->FieldByName("ID")->SetValue(id);
    if (TField* layerField = work_->FindField("СлойИД"); layerField && !layerId.IsNull())
      layerField->SetValue(layerId);
    work_->Post();
    row = FindRecord(*work_, "ID", id, false);
  }
  // The row is made current only now, since adding or deleting dependent fields above moves the
  // position of the working copy.
  Goto(*work_, row);
  TRowEdit edit(*work_);
  edit.Set("ИмяПоля", Variant(name));
  // The link's name is only a starting value for the column title; a title that is already there
  // stays.
  if (TextOf(*work_, "НазваниеКолонки").empty()) edit.Set("НазваниеКолонки", Variant(name));
  const Variant written = work_->FieldByName("$edtLinkType")->Value();
  // The columns that define the kind are rewritten only when the kind differs from the one last
  // written, so an ordinary post leaves them alone.
  if (!Same(kind, written) && IsKind(kind, lkObject, lkOwner)) {
    const int k = kind.AsInteger();
    if (k == lkFree) {
      // A free link is also an ordinary field, so a type and role already present are kept, and
      // type 1 and role 2 only fill gaps.
      if (TextOf(*work_, "ТипПоля").empty()) edit.Set("ТипПоля", Variant(1));
      if (TextOf(*work_, "РольПоля").empty()) edit.Set("РольПоля", Variant(2));
      edit.Clear("ТипВключения");
      edit.Set("ОбработчикРазыменовок", Variant(kFreeLinkHandler));
    } else {
      // For example, lkOwner writes type 13 and inclusion 3, with role 5 as for the other links
      // that are not free.
      const TKindColumns columns = KindColumns(k);
      edit.Set("ТипПоля", Variant(columns.FieldType));
      edit.Set("ТипВключения", Variant(columns.Inclusion));
      edit.Set("РольПоля", Variant(5));
      edit.Clear("ОбработчикРазыменовок");
      // Detail links store their filter in "ТипРазыменовки", so a formula left from an earlier
      // kind is removed. Object and owner links get theirs set below.
      if (k != lkObject && k != lkOwner) edit.Clear("Формула");
    }
    edit.Set("$edtLinkType", kind);
  }
  if (IsKind(kind, lkObject, lkOwner)) {
    const int k = kind.AsInteger();
    if (k == lkFree) {
      // The form Load takes apart: alias "Заказы" with filter "ИД=ЗаказИД" becomes
      // "@Заказы:ИД=ЗаказИД", and without a filter just "@Заказы".
      edit.Set("Формула", Variant("@" + alias + (filter.empty() ? "" : ":" + filter)));
    } else {
      edit.Set("ИмяСубТипа", Variant(alias));
      // An empty filter clears the formula, so a lone "@" is not stored for these two kinds.
      if (k == lkObject || k == lkOwner)
        edit.Set("Формула", filter.empty() ? Variant::Null() : Variant("@" + filter));
      else
        edit.Set("ТипРазыменовки", Variant(filter));
    }
  }
  edit.Done();
  if (refill) FillPickLists();
}

// Runs before the link leaves the list, while its identifier and its matches can still be read.
// The link's own row goes without a question; the fields it brought along go only if the user
// agrees.
void TLinkEditorModel::DeleteLink() {
  const Variant id = links_->FieldByName("ID")->Value();
  if (TRecordBuffer row = FindRecord(*work_, "ID", id, false)) {
    Goto(*work_, row);
    work_->Delete();
  }
  if (!fields_->IsEmpty() && Ask(kDeleteDependents)) DeleteDependents();
}

bool TLinkEditorModel::IsFreeLinkSelfRow() {
  if (links_->IsEmpty() || fields_->IsEmpty()) return false;
  const Variant kind = links_->FieldByName("LinkType")->Value();
  // The last test matters because Same treats two null identifiers as equal; a match without an
  // identifier is not the link's row.
  return IsKind(kind, lkFree, lkFree) &&
         Same(fields_->FieldByName("ID")->Value(), links_->FieldByName("ID")->Value()) &&
         !fields_->FieldByName("ID")->IsNull();
}

// Undoes the tie between a field and the current link when a match is emptied, deleted, retargeted
// or turned into a filter.
void TLinkEditorModel::ReleaseField(const Variant& id) {
  if (id.IsNull() || id.IsEmpty()) return;
  TRecordBuffer row = FindRecord(*work_, "ID", id, false);
  if (!row) return;
  const Variant linkId = links_->FieldByName("ID")->Value();
  if (Same(id, linkId)) return;  // a free link's own row stays the link
  Goto(*work_, row);
  // A field that was added to the copy since the load is removed altogether. One that came from
  // the caller stays and only loses its reference to the link.
  if (work_->UpdateStatusOf(row) == usInserted) {
    work_->Delete();
    return;
  }
  // A row that by now belongs to another link is left as it is.
  if (!Same(ValueOf(*work_, "ГлавноеПолеИД"), linkId)) return;
  TRowEdit edit(*work_);
  edit.Clear("ГлавноеПолеИД");
  edit.Clear("ГлавноеПолеИмя");
  edit.Done();
}

// Copies the description of a linked layer's field into the working row that is matched to it.
void TLinkEditorModel::TakeSourceAttributes(const Variant& id, const std::string& source) {
  TRecordBuffer row = FindRecord(*work_, "ID", id, false);
  if (!row) return;
  Goto(*work_, row);
  Ref<ILayerFieldsDescription> described =
      linked_ ? linked_->GetDescription()->GetFieldsDescription() : nullptr;
  TRowEdit edit(*work_);
  // Find also moves the description to the field, and the reads below depend on that position.
  if (described && !source.empty() && described->Find(source)) {
    TStaticSet& d = *described->Data();
    edit.Set("НазваниеКолонки", Variant(described->DisplayLabel()));
    // With an applied type the row gets its identifier and field type 21, and size and mask are
    // not copied. Without one, type, size and mask come directly from the source field. The
    // enumeration reference is copied in both cases.
    const int applied = IntOf(d, "FIELDTYPEREF", 0);
    if (applied > 0) {
      edit.Set("ПрикладнойТипИД", Variant(applied));
      edit.Set("ТипПоля", Variant(21));
    } else {
      edit.Set("ТипПоля", ValueOf(d, "FieldType"));
      edit.Set("РазмерПоля", ValueOf(d, "FIELDSIZE"));
      edit.Set("Маска", ValueOf(d, "MASK"));
    }
    edit.Set("ПеречислениеИД", ValueOf(d, "ENUMREF"));
  } else if (TextOf(*work_, "ТипПоля").empty()) {
    edit.Set("НазваниеКолонки", Variant(source));
    edit.Set("ТипПоля", Variant(1));
  }
  edit.Done();
}

// Ties the working field named target to the current link and puts its identifier into the current
// match. The field is made when no row has that name. False means that the user refused to take
// the field from another link, and nothing has been changed then.
bool TLinkEditorModel::Bind(const std::string& target, const char* questionEnd) {
  const Variant linkId = links_->FieldByName("ID")->Value();
  const std::string linkName = TextOf(*links_, "LinkName");
  const std::string source = TextOf(*fields_, "Source");
  const Variant previous = fields_->FieldByName("ID")->Value();
  try {
    Variant bound;
    if (TRecordBuffer row = FindRecord(*work_, "ИмяПоля", Variant(target), true)) {
      Goto(*work_, row);
      const Variant id = ValueOf(*work_, "ID");
      const Variant main = ValueOf(*work_, "ГлавноеПолеИД");
      // The question is asked only for a field whose main field is some other link. A field that
      // is free, already tied here, or is the link's own row is taken at once.
      if (!main.IsNull() && !Same(main, linkId) && !Same(id, linkId) &&
          !Ask("Для поля " + TextOf(*work_, "ИмяПоля") + kOtherMain + questionEnd))
        return false;
      Goto(*work_, row);
      TRowEdit edit(*work_);
      // The row of a free link must not name itself as its main field, so the reference is cleared
      // instead of set.
      if (Same(id, linkId)) {
        edit.Clear("ГлавноеПолеИД");
        edit.Clear("ГлавноеПолеИмя");
      } else {
        edit.Set("ГлавноеПолеИД", linkId);
        edit.Set("ГлавноеПолеИмя", Variant(linkName));
      }
      // An empty source leaves the stored name, so choosing the target before the source loses
      // nothing.
      if (!source.empty()) edit.Set("ТипРазыменовки", Variant(source));
      edit.Done();
      bound = id;
    } else {
      // An unknown name makes a new field: it takes a fresh identifier, the layer of the first
      // visible row, and the link as its main field. Type and title follow further down.
      bound = Variant(NextID());
      Variant layerId = Variant::Null();
      if (!work_->IsEmpty()) {
        TRecordReadScope scope(*work_, work_->VisibleRecord(0));
        layerId = ValueOf(*work_, "СлойИД");
      }
      work_->Append();
      work_->FieldByName("ID")->SetValue(bound);
      work_->FieldByName("ИмяПоля")->SetAsString(target);
      if (!source.empty()) work_->FieldByName("ТипРазыменовки")->SetAsString(source);
      work_->FieldByName("ГлавноеПолеИД")->SetValue(linkId);
      if (TField* f = work_->FindField("ГлавноеПолеИмя")) f->SetAsString(linkName);
      if (TField* f = work_->FindField("СлойИД"); f && !layerId.IsNull()) f->SetValue(layerId);
      work_->Post();
    }
    // Done only after the new tie is in place. Changing the target from field A to field B thus
    // binds B and then frees A, and a refusal above leaves A bound.
    if (!previous.IsNull() && !Same(previous, bound)) ReleaseField(previous);
    ++filling_;
    fields_->FieldByName("ID")->SetValue(bound);
    --filling_;
    if (TRecordBuffer row = FindRecord(*work_, "ID", bound, false)) {
      TRecordReadScope scope(*work_, row);
      // Only a field without a type takes the attributes of the source here, so binding an
      // existing field does not overwrite its description.
      if (TextOf(*work_, "ТипПоля").empty()) {
        TakeSourceAttributes(bound, source);
      }
    }
    return true;
  } catch (...) {
    ++filling_;
    // After a failure the match holds no identifier, so it does not claim a field that may not be
    // bound.
    fields_->FieldByName("ID")->Clear();
    --filling_;
    throw;
  }
}

// Brings the working copy into line with a match just before it is posted, so the identifier set
// here is posted with it.
void TLinkEditorModel::FieldPosting() {
  const Variant match = fields_->FieldByName("MatchType")->Value();
  const std::string target = TextOf(*fields_, "TargetField");
  const Variant id = fields_->FieldByName("ID")->Value();
  ++filling_;
  // Lowers the counter on each way out, including the early returns and exceptions.
  struct TDone {
    int& n;
    ~TDone() { --n; }
  } done{filling_};
  // A match without a target ties nothing: the field it had is released and the identifier
  // removed.
  if (target.empty()) {
    ReleaseField(id);
    fields_->FieldByName("ID")->Clear();
    return;
  }
  if (IsKind(match, mkKey, mkDereference)) {
    if (!Bind(target, "?")) {
      // After a refusal the row has neither a match kind nor an identifier, so it is not bound,
      // and FieldPosted does not count it as a filter.
      fields_->FieldByName("MatchType")->Clear();
      fields_->FieldByName("ID")->Clear();
      return;
    }
    const Variant bound = fields_->FieldByName("ID")->Value();
    TRecordBuffer row = FindRecord(*work_, "ID", bound, false);
    // The own row of a free link keeps its role, which WriteLink manages.
    if (!row || Same(bound, links_->FieldByName("ID")->Value())) return;
    Goto(*work_, row);
    TRowEdit edit(*work_);
    const int role = IntOf(*work_, "РольПоля");
    // A dereference always gets role 4. A key keeps role 1 or 2 and otherwise becomes 1, so a
    // field with role 4 that is turned into a key ends up with 1.
    if (match.AsInteger() == mkDereference)
      edit.Set("РольПоля", Variant(4));
    else if (role != 1 && role != 2)
      edit.Set("РольПоля", Variant(1));
    edit.Done();
  } else if (IsKind(match, mkFilter, mkFilter)) {
    // A filter lives only in the link's filter text, so a field bound while the match was a key or
    // dereference is let go.
    ReleaseField(id);
    fields_->FieldByName("ID")->Clear();
  }
}

// Rebuilds the link's filter text from all filter matches after one was posted or deleted, then
// has the link's row written.
void TLinkEditorModel::FieldPosted() {
  if (links_->IsEmpty()) return;
  std::vector<TFilterItem> items;
  ForEachRecord(*fields_, [&](TRecordBuffer) {
    if (IsKind(fields_->FieldByName("MatchType")->Value(), mkFilter, mkFilter)) {
      TFilterItem item{TextOf(*fields_, "Source"), TextOf(*fields_, "TargetField")};
      // A filter needs a source; a row that has only a target so far is not written to the text.
      if (!item.Source.empty()) items.push_back(std::move(item));
    }
    return true;
  });
  const Variant kind = links_->FieldByName("LinkType")->Value();
  const std::string filter = WriteFilter(items, IsKind(kind, lkObject, lkObject));
  if (TextOf(*links_, "Filter") != filter) {
    // The post is muted so that it does not start WriteLink by itself; the direct call below
    // covers both a changed and an unchanged filter.
    ++filling_;
    links_->Edit();
    links_->FieldByName("Filter")->SetAsString(filter);
    links_->Post();
    --filling_;
  }
  WriteLink();
}

// Adds a field of the linked layer to the working copy, tied to the current link, and shows it as
// a key match. The caller must make sure that linked_ is set.
void TLinkEditorModel::AddSourceField(const std::string& source) {
  const Variant kind = links_->FieldByName("LinkType")->Value();
  const int wanted = IsKind(kind, lkDetailElement, lkDynamicObject) ? mkFilter : mkKey;
  bool present = false;
  ForEachRecord(*fields_, [&](TRecordBuffer) {
    present = Text::SameTextLocale(TextOf(*fields_, "Source"), source) &&
              IntOf(*fields_, "MatchType") == wanted;
    return !present;
  });
  if (present) return;
  Ref<ILayerFieldsDescription> described = linked_->GetDescription()->GetFieldsDescription();
  // Find also makes the source field current, and the columns copied below are read from there.
  if (!described->Find(source)) return;
  TStaticSet& d = *described->Data();
  // An underscore is added until no working field has the name, letter case ignored: with "ИД" and
  // "ИД_" taken, the new field is "ИД__". The match still refers to the source by its original
  // name.
  std::string name = source;
  while (FindRecord(*work_, "ИмяПоля", Variant(name), true)) name += "_";
  const Variant linkId = links_->FieldByName("ID")->Value();
  const int id = NextID();
  Variant layerId = Variant::Null();
  if (!work_->IsEmpty()) {
    TRecordReadScope scope(*work_, work_->VisibleRecord(0));
    layerId = ValueOf(*work_, "СлойИД");
  }
  work_->Append();
  // Skips columns the copy does not have and values that are empty, so the new row keeps what it
  // already has there.
  auto set = [&](const char* column, const Variant& value) {
    TField* field = work_->FindField(column);
    if (field && !value.IsNull() && !value.IsEmpty()) field->SetValue(value);
  };
  set("ID", Variant(id));
  set("СлойИД", layerId);
  set("ИмяПоля", Variant(name));
  set("НазваниеКолонки", ValueOf(d, "DISPLAYLABEL"));
  set("ТипПоля", ValueOf(d, "FieldType"));
  set("РольПоля", ValueOf(d, "FieldRole"));
  set("Маска", ValueOf(d, "MASK"));
  set("ПеречислениеИД", ValueOf(d, "ENUMREF"));
  set("ПрикладнойТипИД", ValueOf(d, "FIELDTYPEREF"));
  set("РазмерПоля", ValueOf(d, "FIELDSIZE"));
  set("ШиринаКолонки", ValueOf(d, "WIDTH"));
  set("ТипРазыменовки", Variant(source));
  set("ТипВключения", Variant(1));
  set("ГлавноеПолеИД", linkId);
  set("ГлавноеПолеИмя", Variant(TextOf(*links_, "LinkName")));
  work_->Post();
  // The working row is complete by now, so the match is appended with the hooks muted; otherwise
  // posting it would bind the field a second time.
  ++filling_;
  fields_->Append();
  fields_->FieldByName("ID")->SetAsInteger(id);
  fields_->FieldByName("MatchType")->SetAsInteger(mkKey);
  fields_->FieldByName("TargetField")->SetAsString(name);
  fields_->FieldByName("Source")->SetAsString(source);
  fields_->Post();
  --filling_;
}

// Chooses which fields of the linked layer identify its records and adds each as a key match.
// Names are collected first and added at the end, so the walks run over sets that do not change
// meanwhile.
void TLinkEditorModel::AddDefaultFields() {
  if (!linked_ || links_->IsEmpty() || links_->FieldByName("ID")->IsNull()) return;
  Ref<TStaticSet> d = linked_->GetDescription()->GetFieldsDescription()->Data();
  auto keyRowExists = [&](const std::string& source) {
    bool found = false;
    ForEachRecord(*fields_, [&](TRecordBuffer) {
      found = IntOf(*fields_, "MatchType") == mkKey &&
              Text::SameTextLocale(TextOf(*fields_, "Source"), source);
      return !found;
    });
    return found;
  };
  std::vector<std::string> added;
  // Identifiers of chosen fields that are references themselves. They are not matched directly;
  // the last walk adds the key fields that belong to them.
  std::set<std::string> remembered;
  ForEachRecord(*d, [&](TRecordBuffer) {
    // A natural key field is added by name, unless it is a reference of type 13, which is only
    // remembered.
    if (IntOf(*d, "NaturalKey", 0) > 0) {
      if (IntOf(*d, "FieldType") == 13)
        remembered.insert(TextOf(*d, "ID"));
      else if (!keyRowExists(TextOf(*d, "FieldName")))
        added.push_back(TextOf(*d, "FieldName"));
    }
    return true;
  });
  ForEachRecord(*d, [&](TRecordBuffer) {
    const int aggregation = IntOf(*d, "AggregationType");
    // Aggregation 3 is handled like a reference and 4 like a plain field, without regard to the
    // natural key.
    if (aggregation == 3)
      remembered.insert(TextOf(*d, "ID"));
    else if (aggregation == 4 && !keyRowExists(TextOf(*d, "FieldName")))
      added.push_back(TextOf(*d, "FieldName"));
    return true;
  });
  if (!remembered.empty())
    ForEachRecord(*d, [&](TRecordBuffer) {
      const int role = IntOf(*d, "FieldRole");
      // For example, a remembered reference with ID 7 brings in the fields of role 1 or 2 whose
      // "LinkedField" is 7.
      if ((role == 1 || role == 2) && remembered.count(TextOf(*d, "LinkedField")))
        added.push_back(TextOf(*d, "FieldName"));
      return true;
    });
  // When WriteLink calls this for an object or owner link, a name collected twice still gives one
  // field, because AddSourceField finds the key match made the first time.
  for (const std::string& source : added) AddSourceField(source);
  FillPickLists();
}

// Carries pending changes of the working copy into the caller's set in two passes: first the rows
// without their main field references, then those references, once new rows have their final
// identifiers.
void TLinkEditorModel::Save() {
  if (!layer_) return;
  // Posting the open edits runs the hooks, so a value typed last reaches the working copy before
  // pending changes are looked for.
  if (links_->State() == dsEdit || links_->State() == dsInsert) links_->Post();
  if (fields_->State() == dsEdit || fields_->State() == dsInsert) fields_->Post();
  if (!work_->UpdatesPending()) return;
  Ref<TStaticSet> caller = layer_->GetData();
  if (caller->State() == dsEdit || caller->State() == dsInsert) caller->Post();
  caller->PushView();
  caller->ResetView(0x02 | 0x04 | 0x08);
  work_->PushView();
  // Restores both views on each way out, exceptions included. Open edits are cancelled first and
  // the index is removed before the views are popped.
  struct TViews {
    TStaticSet& Caller;
    TStaticSet& Work;
    ~TViews() {
      if (Caller.State() == dsEdit || Caller.State() == dsInsert) Caller.Cancel();
      if (Work.State() == dsEdit || Work.State() == dsInsert) Work.Cancel();
      Work.SetIndexFieldNames("");
      Work.PopView();
      Caller.PopView();
    }
  } views{*caller, *work_};
  // Walked by main field: the rows a link brings along come after the links themselves.
  work_->ResetView(0x02 | 0x04 | 0x08);
  // Deleted rows are made visible too, because their deletion has to be repeated in the caller's
  // set.
  work_->SetUpdateRecordTypes(rtInserted | rtModified | rtDeleted);
  work_->SetIndexFieldNames("ГлавноеПолеИД");
  // The list is fixed before the loop, which edits these rows and writes to the caller as it goes.
  std::vector<TRecordBuffer> rows;
  for (int i = 0; i < work_->RecordCount(); ++i) rows.push_back(work_->VisibleRecord(i));
  std::vector<TRecordBuffer> written;
  auto copyColumns = [&](bool skipNulls) {
    for (int i = 0; i < caller->FieldCount(); ++i) {
      TField* target = caller->Fields(i);
      const std::string& name = target->FieldName();
      // The identifier belongs to the caller's set, and the main field columns wait for the second
      // pass, since they may still name a temporary identifier. Columns that are not data columns
      // are left out.
      if (target->FieldKind() != fkData || Text::SameText(name, "ID") ||
          Text::SameText(name, "ГлавноеПолеИД") || Text::SameText(name, "ГлавноеПолеИмя"))
        continue;
      TField* source = work_->FindField(name);
      if (!source) continue;
      const Variant value = source->Value();
      // For inserted rows an empty value does not erase what the caller's record already holds;
      // for modified rows an emptied column is cleared.
      if (skipNulls && (value.IsNull() || value.IsEmpty())) continue;
      if (Same(target->Value(), value)) continue;
      if (value.IsNull() || value.IsEmpty())
        target->Clear();
      else
        target->SetValue(value);
    }
  };
  auto locateCaller = [&](const Variant& id) {
    return !id.IsNull() && !id.IsEmpty() && caller->Locate("ID", id);
  };
  for (TRecordBuffer row : rows) {
    const TUpdateStatus status = work_->UpdateStatusOf(row);
    Variant id, newId, linkType;
    {
      TRecordReadScope scope(*work_, row);
      id = ValueOf(*work_, "ID");
      newId = ValueOf(*work_, "NewID");
      linkType = ValueOf(*work_, "$edtLinkType");
    }
    if (status == usDeleted) {
      // A row that has vanished from the caller's set stops the save, here and for modified rows,
      // instead of being passed over.
      if (!locateCaller(id)) throw EBaseException(kRowNotFound + id.AsString());
      caller->Delete();
      continue;
    }
    if (status == usInserted) {
      // A filled "NewID" means that an earlier Save already added this row, so the record is
      // edited and not appended twice.
      if (locateCaller(newId))
        caller->Edit();
      else
        caller->Append();
      {
        TRecordReadScope scope(*work_, row);
        copyColumns(true);
      }
      caller->Post();
    } else {
      if (!locateCaller(id)) throw EBaseException(kRowNotFound + id.AsString());
      caller->Edit();
      {
        TRecordReadScope scope(*work_, row);
        copyColumns(false);
      }
      caller->Post();
    }
    // Read after the post, because an added row gets its identifier from the caller's set and not
    // from the copy.
    const Variant callerId = caller->FieldByName("ID")->Value();
    Goto(*work_, row);
    work_->Edit();
    // Written for modified rows as well, where it equals the old identifier; the second pass
    // locates rows by it.
    work_->FieldByName("NewID")->SetValue(callerId);
    work_->Post();
    written.push_back(row);
    if (status == usInserted && !linkType.IsNull() && !linkType.IsEmpty()) {
      // The link fields of the layer: its reference "ГлавноеПоле" lists the new link too.
      const std::string details = layer_->GetDetailNames(0);
      bool listed = false;
      for (const std::string& detail : Text::CommaTextSplit(details))
        listed = listed || Text::SameText(detail, "ГлавноеПоле");
      // Only a layer that has this detail gets the extra entry, with layer and type read from the
      // caller's record and the name from the working row.
      if (listed) {
        Ref<TStaticSet> mains =
            layer_->GetDetail("ГлавноеПоле", TDetailAccess::OwnObject)->GetData();
        mains->Append();
        if (TField* f = mains->FindField("СлойИД")) f->SetValue(ValueOf(*caller, "СлойИД"));
        if (TField* f = mains->FindField("ТипПоля")) f->SetValue(ValueOf(*caller, "ТипПоля"));
        if (TField* f = mains->FindField("ИмяПоля")) {
          TRecordReadScope scope(*work_, row);
          f->SetValue(ValueOf(*work_, "ИмяПоля"));
        }
        mains->Post();
      }
      // Applies only to a customizer and a handbook object of these classes; with others nothing
      // is reset.
      if (auto* customizer = dynamic_cast<TLayerCustomizer*>(layer_->GetCustomizer().get()))
        for (const auto& [fieldName, info] : customizer->LinkedFields())
          if (Text::SameText(fieldName, "ГлавноеПоле"))
            if (auto* book = dynamic_cast<TLayerHandbookObject*>(info.get()))
              book->ResetHandbookRecords();
    }
  }
  // The main fields made since the load have their identifiers now: the rows that point to them
  // follow. A main field that was not written keeps its identifier (its NewID is empty).
  work_->SetIndexFieldNames("");
  // Deleted rows drop out and unmodified ones come in, so the renumbering covers each row that
  // still exists.
  work_->SetUpdateRecordTypes(rtInserted | rtModified | rtUnmodified);
  // A scratch table from old main field to new one. If a link with ID 3 received NewID 120 and
  // field 31 has main field 3, the table ends up with 31, 3 and 120, and the last grouping sets
  // the main field of row 31 to 120.
  Ref<TStaticSet> renumbered = MakeRef<TStaticSet>();
  renumbered->AssignFields(*work_);
  renumbered->Open();
  renumbered->GroupData(*work_, "keys=ID; default=false; ID=ID; ГлавноеПолеИД=ГлавноеПолеИД; ");
  renumbered->GroupData(*work_,
                        "keys=ГлавноеПолеИД; insert=false; default=false; ГлавноеПолеИД=ID; "
                        "NewID=NewID;");
  renumbered->SetFilter("(ГлавноеПолеИД IS NOT NULL) AND (NewID IS NOT NULL)");
  renumbered->SetFiltered(true);
  work_->GroupData(*renumbered,
                   "keys=ID; insert=false; default=false; ID=ID; ГлавноеПолеИД=NewID; ");
  // Deleted rows never entered this list. The second pass writes the main field's name and
  // identifier, and TRowEdit leaves records alone where both already match.
  for (TRecordBuffer row : written) {
    Variant newId, main, mainName;
    {
      TRecordReadScope scope(*work_, row);
      newId = ValueOf(*work_, "NewID");
      main = ValueOf(*work_, "ГлавноеПолеИД");
      mainName = ValueOf(*work_, "ГлавноеПолеИмя");
    }
    if (!locateCaller(newId)) continue;
    TRowEdit edit(*caller);
    edit.Set("ГлавноеПолеИмя", mainName);
    edit.Set("ГлавноеПолеИД", main);
    edit.Done();
  }
}

// Drops an edit left open in the caller's set, for instance by a Save that failed halfway; does
// nothing when no layer is loaded.
void TLinkEditorModel::CancelCallerEdit() {
  if (!layer_) return;
  Ref<TStaticSet> caller = layer_->GetData();
  if (caller && (caller->State() == dsEdit || caller->State() == dsInsert)) caller->Cancel();
}

// The hooks pass the model back as an untyped pointer, here and in the handlers below. Moves made
// by the model itself do not rebuild the matches.
void TLinkEditorModel::OnLinksScroll(void* self, TStaticSet&) {
  auto* model = static_cast<TLinkEditorModel*>(self);
  if (!model->filling_) model->ShowMatching();
}

void TLinkEditorModel::OnLinksNewRecord(void* self, TStaticSet& set) {
  auto* model = static_cast<TLinkEditorModel*>(self);
  if (model->filling_ || model->loading_) return;
  // The identifier is given at once, so that WriteLink can find or make the link's row and matches
  // can point to it.
  set.FieldByName("ID")->SetAsInteger(model->NextID());
  // A new link has no linked layer until its alias is written through.
  model->linked_ = nullptr;
  model->linkedAlias_.clear();
  ++model->filling_;
  model->fields_->Clear();
  --model->filling_;
}

void TLinkEditorModel::OnLinksBefore(void* self, TStaticSet&, int code) {
  auto* model = static_cast<TLinkEditorModel*>(self);
  // DeleteLink has to run ahead of the operation, as it reads the link and its matches;
  // OnLinksAfter then shows the matches of the link that is current afterwards.
  if (code == 5 && !model->filling_ && !model->loading_) model->DeleteLink();
}

void TLinkEditorModel::OnLinksAfter(void* self, TStaticSet&, int code) {
  auto* model = static_cast<TLinkEditorModel*>(self);
  if (model->filling_ || model->loading_) return;
  if (code == 7) model->WriteLink();
  if (code == 5) model->ShowMatching();
}

void TLinkEditorModel::OnFieldsBefore(void* self, TStaticSet& set, int code) {
  auto* model = static_cast<TLinkEditorModel*>(self);
  if (model->filling_ || model->loading_) return;
  // FieldPosting may still change the match at this point, since the post has not happened yet.
  if (code == 7) model->FieldPosting();
  // The field is released while the match still holds its identifier. A filter match has no field
  // behind it and needs only the rebuilt text in FieldPosted.
  if (code == 5 && IsKind(set.FieldByName("MatchType")->Value(), mkKey, mkDereference))
    model->ReleaseField(set.FieldByName("ID")->Value());
}

void TLinkEditorModel::OnFieldsAfter(void* self, TStaticSet&, int code) {
  auto* model = static_cast<TLinkEditorModel*>(self);
  if (model->filling_ || model->loading_) return;
  // Both codes can change the set of filter matches, so both rebuild the filter text.
  if (code == 7 || code == 5) model->FieldPosted();
}

// Binds a field as soon as its name is entered, before the match is posted, so the question about
// another link appears at the cell.
void TLinkEditorModel::OnTargetChange(void* self, TField& field) {
  auto* model = static_cast<TLinkEditorModel*>(self);
  if (model->filling_ || model->loading_ || model->links_->IsEmpty()) return;
  TStaticSet& set = *model->fields_;
  // Without a key or dereference kind there is nothing to bind yet; FieldPosting looks at the
  // match again when it is posted.
  if (!IsKind(set.FieldByName("MatchType")->Value(), mkKey, mkDereference)) return;
  const std::string target = field.IsNull() ? std::string() : field.AsString();
  if (target.empty()) return;
  // Also covers the restoring of the cell below, which would otherwise call this handler again.
  ++model->filling_;
  struct TDone {
    int& n;
    ~TDone() { --n; }
  } done{model->filling_};
  if (!model->Bind(target, "")) {
    // "Нет": the cell takes back the name it had.
    std::string before;
    // A record without a backup has no earlier name, so the cell becomes empty.
    if (TRecordBuffer backup = set.EditBackup()) {
      TRecordReadScope scope(set, backup);
      before = TextOf(set, "TargetField");
    }
    field.SetAsString(before);
  }
}

// A new source refreshes the attributes of the bound field even if it already has a type. The
// source name itself is stored later, by Bind, when the match is posted.
void TLinkEditorModel::OnSourceChange(void* self, TField& field) {
  auto* model = static_cast<TLinkEditorModel*>(self);
  if (model->filling_ || model->loading_) return;
  const Variant id = model->fields_->FieldByName("ID")->Value();
  // A match that is not bound has no working row to receive attributes.
  if (id.IsNull()) return;
  model->TakeSourceAttributes(id, field.IsNull() ? std::string() : field.AsString());
}

}  // namespace Ulinkeditor
