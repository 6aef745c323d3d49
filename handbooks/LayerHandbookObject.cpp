/*
 * Ties fields of a host layer to the records of a reference-book layer: it opens the book, checks
 * entered values against it, fills the linked host fields and lets the user choose records in a
 * form. AttachToLayer supplies the host and the alias that the rest depends on. Validation, hints,
 * single linked values and the form all search through Matches, which walks the record list cached
 * by GetRecords. ValidateFieldValue leaves a pending record or a pending clear, and
 * GetParentValueByChild carries it out. RecalcDataSet instead merges the book into a whole host
 * data set at once.
 */
#include "handbooks/LayerHandbookObject.h"

#include <algorithm>
#include <ctime>

#include "controllers/VariablesObject.h"
#include "handbooks/RecordMatchObjects.h"
#include "layer-model/DescriptionSeams.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/RecordAdapter.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerHandbookDialog.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/DateUtils.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Logging.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "workflow/UserAndGroupsManager.h"

namespace Uhandbooks {

// An empty side is passed over, so no empty brackets get into a condition. Both sides are
// bracketed because either may hold operators of its own: "a=1" and "b=2 or c=3" joined by "and"
// give "(a=1)and(b=2 or c=3)".
std::string JoinFilters(const std::string& first, const std::string& second,
                        const std::string& word) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return "(" + first + ")" + word + "(" + second + ")";
}

// An inner quote is doubled so that it does not end the literal early: the value ab"c becomes
// "ab""c".
std::string QuotedValue(const std::string& value) {
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace Uhandbooks

namespace {

// BuildParamBag tests this name and the next two by presence alone; the values stored under them
// are not read.
constexpr const char* kShowUnapproved = "ПоказыватьНеутвержденныеДокументыВСправочнике";
constexpr const char* kStateFilterOff = "$Filter.ОтключитьФильтрациюСправочникаПоСостоянию";
constexpr const char* kUserFilter = "$Filter.ПользовательскийФильтрНаВвод";
constexpr const char* kUserRightsAlias = "Платформа.Права.ПраваПользователейНаСлои";
constexpr const char* kGroupRightsAlias = "Платформа.Права.ПраваГруппНаСлои";
constexpr const char* kFacialAccountsAlias = "Платформа.СправочникЛицевыхСчетов";

// The alias of a layer's description ("" without one).
// A date value of a reference-book record as the text "yyyymmdd" ("" for null).
std::string DateText(const Variant& value) {
  if (value.IsNull() || value.IsEmpty()) return {};
  if (value.IsDate()) return std::to_string(Vmdateutils::DateTimeToDateEx(value.AsDate()));
  int date = 0;
  // Text that parses as a date is brought to the same digits as a real date value. Text that does
  // not parse, or parses to zero, is returned unchanged.
  std::string text = value.AsString();
  if (Vmdateutils::TryStringToDateEx(text, date) && date != 0) return std::to_string(date);
  return text;
}

// The display text of a host value in messages.
std::string ValueText(TField* field) {
  return field ? field->Text() : std::string();
}

// Null for an element that is not an entity, so the result has to be tested before use.
Ref<IEntity> EntityAt(const Ref<IList>& list, int index) {
  return Supports<IEntity>(list->Get(index));
}

int CurrentYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900, so 130 stands for 2030.
  return local.tm_year + 1900;
}

}  // namespace

namespace Uhandbooks {

// Builds one condition from the rights rows of the current user and of the user's groups.
// aliasTest selects the rows that concern the book, and rewrite, when given, transforms each row's
// text before it is joined. An empty result means that the rights add no restriction, which is why
// a missing service raises an error instead of returning an empty text.
std::string RightsFilter(const std::string& sender, const Ref<ILayer>& host,
                         const std::string& aliasTest,
                         const std::function<std::string(const std::string&)>& rewrite) {
  Ref<ILayerDescription> hostDescription = host ? host->GetDescription() : nullptr;
  // Integer division leaves the leading digits of the type: 99000012 / 1000000 is 99. A host of
  // such a type gets no rights filter, unless its alias is the one of the facial accounts.
  if (hostDescription && hostDescription->LayerType() / 1000000 == 99 &&
      !Text::SameText(hostDescription->Alias(), kFacialAccountsAlias))
    return {};
  Ref<IUserAndGroupsManager> users =
      Uglobalvars::ObjectFactory()->GetSingletonAs<IUserAndGroupsManager>(
          Uusers::kUserAndGroupsManagerName);
  if (!users)
    throw EBaseException(sender,
                         "Менеджер пользователей и групп не зарегистрирован в фабрике как сервис",
                         "GetFilterByRights");
  Ref<ILayersEntityManager> manager;
  try {
    manager = Supports<ILayersEntityManager>(
        Uglobalvars::ObjectFactory()->CreateObject("LayersEntityManager"));
  } catch (const std::exception&) {
    // A failed creation is turned into null, so that an exception and an unsupported object end in
    // the same error below.
    manager = nullptr;
  }
  if (!manager) throw EBaseException(sender, "Не могу получить EntityManager", "GetFilterByRights");

  std::string login;
  users->GetCurrentUserLogin(login);
  Ref<IList> groups = users->GetUserGroups(login);
  std::vector<std::string> groupNames;
  // The null test stands in the loop condition: a user without a group list just gives no names,
  // and then no group row can contribute.
  for (int i = 0; groups && i < groups->Size(); ++i)
    if (Ref<IStringValue> group = Supports<IStringValue>(groups->Get(i)))
      groupNames.push_back(group->GetValue());

  std::string filter;
  // Joins the rows of one rights list to the filter. With holders given, a row counts only if its
  // holder name equals one of them exactly, case included. With nullptr no holder is tested,
  // because the selection itself has already limited the rows.
  auto contribute = [&](const Ref<IList>& rows, const char* holderField,
                        const std::vector<std::string>* holders) {
    for (int i = 0; rows && i < rows->Size(); ++i) {
      Ref<IEntity> row = EntityAt(rows, i);
      if (!row) continue;
      if (holders) {
        Variant holder;
        row->GetFieldValue(holderField, holder);
        const std::string name = holder.IsNull() ? std::string() : holder.AsString();
        if (std::none_of(holders->begin(), holders->end(),
                         [&](const std::string& group) { return group == name; }))
          continue;
      }
      Variant use, text;
      row->GetFieldValue("Использование", use);
      row->GetFieldValue("Фильтр", text);
      // A row lacking either the usage or the text contributes nothing, and neither does a row
      // whose usage is other than 1 or 0.
      if (use.IsNull() || text.IsNull()) continue;
      const std::string condition = rewrite ? rewrite(text.AsString()) : text.AsString();
      const int usage = use.AsInteger();
      // Usage 1 adds the condition as it stands, usage 0 adds its negation: a single row of usage
      // 0 with the text A=1 gives not(A=1). Rows of users and groups are joined alike, so a record
      // has to satisfy all that contribute.
      if (usage == 1)
        filter = JoinFilters(filter, condition);
      else if (usage == 0)
        filter = JoinFilters(filter, "not(" + condition + ")");
    }
  };
  Ref<TLayerEntityList> userRights = manager->GetEntityList(kUserRightsAlias);
  contribute(
      userRights->Select("(" + aliasTest + ")and(ЛогинПользователя=" + QuotedValue(login) + ")"),
      "ЛогинПользователя", nullptr);
  Ref<TLayerEntityList> groupRights = manager->GetEntityList(kGroupRightsAlias);
  // The groups can be several, so the rows are selected by alias alone and compared with the
  // collected names afterwards, whereas the login above is part of the selection.
  contribute(groupRights->Select(aliasTest), "ИмяГруппы", &groupNames);
  return filter;
}

// Asks the host's event handlers for a condition on the book. The parameter object handed to them
// is read again after the event, so a handler answers by setting "Фильтр" in it. No host or no
// answer gives an empty text.
std::string EventFilter(const Ref<ILayer>& host, const Ref<ILayer>& book,
                        const std::string& fieldName) {
  if (!host) return {};
  Ref<TParamValues> params =
      TParamValues::Create({{"Слой", Variant(Ref<IInterface>(host))},
                            {"СлойСправочника", Variant(Ref<IInterface>(book))},
                            {"ИмяГлавногоПоля", Variant(fieldName)}});
  host->FireEvent("ФильтрацияСправочника", params);
  return params->Exists("Фильтр") ? params->Get_Value("Фильтр").AsString() : std::string();
}

// The date on which the book's records must be in force. It is the current date unless the host
// uses versions, the book does not, and the host plans for a later year; then it is the first of
// January of that year. In 2030 a planning year of 2032 gives "20320101", while 2030 itself leaves
// the current date.
std::string WorkingDate(const Ref<ILayer>& host, const Ref<ILayer>& book) {
  std::string date = std::to_string(Vmdateutils::DateEx());
  Ref<ILayerDescription> hostDescription = host ? host->GetDescription() : nullptr;
  Ref<ILayerDescription> bookDescription = book ? book->GetDescription() : nullptr;
  if (hostDescription && bookDescription && !bookDescription->UseVersions() &&
      hostDescription->UseVersions()) {
    Ref<IVariables> params = host->GetContextParams();
    if (params && params->Exists("ГодПланирования")) {
      Variant year = params->GetValue("ГодПланирования");
      // A null or unreadable year becomes 0, which is not above the current year, so the current
      // date stays.
      const int64_t planned = year.IsNull() ? 0 : Text::StrToIntDef(year.AsString(), 0);
      if (planned > CurrentYear()) date = std::to_string(planned) + "0101";
    }
  }
  return date;
}

// The window includes its opening date and excludes its closing date: for 20300501 a record
// opening that day passes, one closing that day does not. A null bound leaves its side open. A
// column the book lacks is not tested, and a book with neither column gets an empty filter.
std::string DateFilter(TStaticSet& bookData, const std::string& date) {
  std::string filter;
  if (bookData.FindField("DateOpen"))
    filter = "((DateOpen is null) or (DateOpen <= '" + date + "'))";
  if (bookData.FindField("DateClose"))
    filter = JoinFilters(filter, "((DateClose is null) or (DateClose > '" + date + "'))");
  return filter;
}

// Makes an empty layer of the book's alias with a hidden integer mark column, to hold the rows
// offered for choice. The data set is closed before the column is added and opened only at the
// end, when the column exists in the data and in the description.
Ref<ILayer> NewSelectionLayer(TLayersManager& manager, const std::string& alias) {
  Ref<ILayer> selection = manager.CreateLayer(Variant(alias));
  Ref<TStaticSet> rows = selection->GetData();
  if (rows->FieldCount() == 0) selection->Customize(1);
  rows->Close();
  if (!rows->FindField(Uhandbooks::kSelectionField))
    rows->CreateField(Uhandbooks::kSelectionField, ftInteger);
  rows->FieldByName(Uhandbooks::kSelectionField)->SetVisible(false);
  // The selection layer's description is its own: the marks and the hidden fields stay with it.
  if (auto* own = dynamic_cast<TLayer*>(selection.get())) own->OwnDescription();
  Ref<ILayerDescription> description = selection->GetDescription();
  Ref<ILayerFieldsDescription> described =
      description ? description->GetFieldsDescription() : nullptr;
  // Added only where the description does not know the mark yet, so that it is not described
  // twice.
  if (described && !described->Find(Uhandbooks::kSelectionField)) {
    described->Append();
    described->SetFieldName(Uhandbooks::kSelectionField);
    described->SetDisplayLabel(Uhandbooks::kSelectionField);
    described->SetDBName(Uhandbooks::kSelectionField);
    described->SetFieldType(1);
    described->SetFieldRole(-1);
    described->SetHidden(true);
    described->Post();
  }
  rows->OpenEmpty();
  return selection;
}

}  // namespace Uhandbooks

// ---- construction ------------------------------------------------------------------------------

TLayerHandbookObject::TLayerHandbookObject()
    : fields_(MakeRef<THandbookFieldsInfo>(this)),
      ownParams_(Ref<IVariables>(MakeRef<TVariables>())) {}

// The link collection was built with a pointer to this object. Detaching it here as well covers an
// object destroyed without DoFinalize.
TLayerHandbookObject::~TLayerHandbookObject() {
  if (fields_) fields_->Detach();
}

// Lets go of the pending record, the record list and the book before the base class finalizes its
// own part.
void TLayerHandbookObject::DoFinalize() {
  if (fields_) fields_->Detach();
  pendingRecord_ = nullptr;
  pendingClearLink_ = nullptr;
  records_ = nullptr;
  handbook_ = nullptr;
  TLayerDataLinkedInfo::DoFinalize();
}

// The host is not owned: the result is null before AttachToLayer and after the host has gone.
Ref<ILayer> TLayerHandbookObject::Host() const {
  return host_.Lock();
}

// Raises an error instead of returning null, so GetHandbookLayer and GetRecords can use the result
// directly.
Ref<ILayersEntityManager> TLayerHandbookObject::HostEntityManager() {
  Ref<ILayer> host = Host();
  if (!host)
    throw EBaseException(ClassName(), "справочник не подключен к слою", "GetHandbookLayer");
  Ref<ILayersEntityManager> manager = Supports<ILayersEntityManager>(host->GetEntityManager());
  if (!manager)
    throw EBaseException(ClassName(), "Не могу получить EntityManager", "GetHandbookLayer");
  return manager;
}

// ---- attaching and links -----------------------------------------------------------------------

void TLayerHandbookObject::AttachToLayer(const Ref<ILayer>& hostLayer, const std::string& alias,
                                         const Variant& argument) {
  // The given alias holds unless a customization hook answers with another name; an empty answer
  // keeps it. The book is opened later by alias_, so the replacement has to be made here.
  alias_ = alias;
  if (Ref<IComponentCustomizationSupport> support =
          Supports<IComponentCustomizationSupport>(Uglobalvars::ObjectFactory()))
    if (Ref<IComponentCustomization> hook = support->GetComponentCustomization()) {
      bool keepOld = false;
      std::string finalName = alias;
      hook->ReplaceComponentName(alias, keepOld, finalName);
      if (!finalName.empty()) alias_ = finalName;
    }
  host_ = hostLayer;
  // A null or empty argument means no header mode and is not converted to a boolean.
  headerMode_ = !argument.IsNull() && !argument.IsEmpty() && argument.AsBoolean();
  // Must follow the assignment of host_, because the binding reaches the host's data through
  // Host(). Links added before attaching get their host fields here.
  BindHostFields();
}

// Run again whenever SetFieldLinks has rebuilt the optional links, since those arrive with names
// only. Without a host it does nothing, and AttachToLayer catches up on it.
void TLayerHandbookObject::BindHostFields() {
  Ref<ILayer> host = Host();
  if (!host) return;
  Ref<TStaticSet> data = host->GetData();
  for (const Ref<THandbookField>& link : fields_->Links())
    link->SetLayerField(data->FieldByName(link->GetLayerFieldName()));
}

// The bound fields belong to one particular book data set, so this is repeated each time
// GetHandbookLayer opens a book.
void TLayerHandbookObject::BindHandbookFields(TStaticSet& handbookData) {
  for (const Ref<THandbookField>& link : fields_->Links())
    link->SetHandbookField(handbookData.FindField(link->GetHandbookFieldName()));
}

void TLayerHandbookObject::AddFieldLink(const TFieldLinkInfo& link, bool isKey) {
  // A link of this linked field is wrapped as it is; any other is copied into a new one.
  TFieldLinkInfo* own = nullptr;
  // Compared by address, not by content: an equal link that belongs elsewhere is still copied.
  for (const auto& candidate : Links())
    if (candidate.get() == &link) own = candidate.get();
  if (!own) own = AddLink(link.ParamName, link.FieldName, link.Flags);
  Ref<THandbookField> added = fields_->AddLinkInfo(own, isKey);
  // Without a host the link stays unbound until AttachToLayer binds all of them.
  if (Ref<ILayer> host = Host()) added->SetLayerField(host->GetData()->FieldByName(own->FieldName));
}

Ref<IList> TLayerHandbookObject::GetHandbookFields() {
  Ref<TArrayList> list = MakeRef<TArrayList>();
  for (const Ref<THandbookField>& link : fields_->Links()) list->Add(Ref<IInterface>(link));
  return list;
}

// Replaces the optional links and the constant parameters from a list of name=value items
// separated by commas or semicolons. A value beginning with a quote or a digit is a constant for
// the book's parameters; any other is the name of a host field. "Year=2030;Org=OrgRef" sets
// $Layer.Year to 2030 and links the book field Org to the host field OrgRef, provided the host
// describes that field.
void TLayerHandbookObject::SetFieldLinks(const std::string& linkText) {
  fields_->RemoveOptionalLinks();
  ownParams_->Clear();
  Ref<ILayer> host = Host();
  Ref<ILayerDescription> description = host ? host->GetDescription() : nullptr;
  Ref<ILayerFieldsDescription> hostFields =
      description ? description->GetFieldsDescription() : nullptr;
  Ref<TStaticSet> descriptionData = hostFields ? hostFields->Data() : nullptr;
  // Find below moves the cursor of the host's description data, so the position is remembered here
  // and given back both after normal work and after an error.
  const TRecordHandle mark = descriptionData ? descriptionData->GetBookmark() : 0;
  auto restore = [&] {
    if (descriptionData && mark && descriptionData->BookmarkValid(mark))
      descriptionData->GotoBookmark(mark);
  };
  try {
    std::string text = linkText;
    std::replace(text.begin(), text.end(), ';', ',');
    const std::vector<std::string> items = Text::CommaTextSplit(Text::Trim(text));
    for (const std::string& item : items) {
      std::string name, ignored;
      Text::SplitNameValue(item, name, ignored);
      name = Text::Trim(name);
      // The first item of a name gives its value, for every item of that name.
      std::string value;
      for (const std::string& other : items) {
        std::string otherName, otherValue;
        if (!Text::SplitNameValue(other, otherName, otherValue)) continue;
        if (Text::SameText(Text::Trim(otherName), name)) {
          value = Text::Trim(otherValue);
          break;
        }
      }
      if (name.empty() || value.empty()) continue;
      const char first = value.front();
      if (first == '"' || first == '\'' || (first >= '0' && first <= '9')) {
        // Takes at most one quote of each kind off each end, single quotes first: '12' becomes 12,
        // and a double-quoted text inside single quotes loses both pairs. The emptiness tests are
        // needed for a value that is a lone quote, which the first step uses up.
        for (char quote : {'\'', '"'}) {
          if (!value.empty() && value.front() == quote) value.erase(0, 1);
          if (!value.empty() && value.back() == quote) value.pop_back();
        }
        ownParams_->SetValue("$Layer." + name, Variant(value));
        continue;
      }
      // An item naming a field the host does not describe is dropped without an error.
      if (!hostFields || !hostFields->Find(value)) continue;
      // FieldRole reads the row on which Find has just placed the description, so nothing may move
      // it in between. Role 3 passes true, role 4 passes false.
      fields_->AddOptionalLink(name, value, hostFields->FieldRole() < 4);
    }
    BindHostFields();
    // GetHandbookLayer binds links only when it opens a book; with one already open the new links
    // must be bound here.
    if (handbook_)
      if (Ref<ILayer> book = handbook_->GetLayer()) BindHandbookFields(*book->GetData());
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// ---- parameter bag and reference-book layer ----------------------------------------------------

bool TLayerHandbookObject::HeaderLayerServes(Ref<ILayer>* header) {
  // True when the host's caption layer has the alias of this book, so that it can stand in for the
  // book's parameters and allow its own rows to be used. The output is written only on success,
  // and a caller that needs just the answer passes none.
  Ref<ILayer> host = Host();
  if (!host) return false;
  Ref<ILayer> caption = host->GetCaptionLayer();
  if (!caption || !Text::SameText(LayerAliasOf(caption), alias_)) return false;
  if (header) *header = caption;
  return true;
}

// Gathers the parameters the book is opened with. The order matters where names coincide: first
// what the event handlers put in, then the constants of SetFieldLinks, then the host's values for
// the optional links. In header mode the caption layer's parameters are taken as they are, and
// neither the event nor the links take part.
Ref<IVariables> TLayerHandbookObject::BuildParamBag() {
  Ref<IVariables> bag = Ref<IVariables>(MakeRef<TVariables>());
  Ref<ILayer> host = Host();
  if (!host) return bag;
  Ref<ILayer> header;
  if (headerMode_ && HeaderLayerServes(&header)) {
    if (Ref<IVariables> params = header->GetContextParams()) bag->AddAll(params);
    return bag;
  }
  Ref<IVariables> hostParams = host->GetContextParams();
  Ref<TAssignParamsEvent> event =
      MakeRef<TAssignParamsEvent>(Ref<IInterface>(host), 3, bag, hostParams);
  host->FireEvent("ПередачаПараметров",
                  TParamValues::Create({{"ОписаниеПередачи", Variant(Ref<IInterface>(event))},
                                        {"ИмяПоля", Variant(FieldName)}}));
  // Taken from the bag as the event left it. SelectionStateMode, Matches and UserFilter rely on
  // these flags later, so they reflect the last bag built in full; the header branch above returns
  // without touching them.
  showUnapproved_ = bag->Exists(kShowUnapproved);
  stateFilterOff_ = bag->Exists(kStateFilterOff);
  userFilter_ = bag->Exists(kUserFilter);
  for (int i = 0; i < ownParams_->Count(); ++i)
    bag->SetValue(ownParams_->GetName(i), ownParams_->GetValueByIndex(i));
  if (hostParams)
    for (const Ref<THandbookField>& link : fields_->Links()) {
      if (!link->GetIsOptional()) continue;
      // The host's parameter is handed on under the book's field name: for a link of OrgRef to
      // Org, $Layer.OrgRef becomes $Layer.Org, and its restriction entry moves along in the same
      // way. A parameter the host lacks leaves the bag's own entry as it is.
      const std::string hostName = "$Layer." + link->GetLayerFieldName();
      const std::string bookName = "$Layer." + link->GetHandbookFieldName();
      if (!hostParams->Exists(hostName)) continue;
      bag->SetValue(bookName, hostParams->GetValue(hostName));
      if (hostParams->Exists(hostName + ".Ограничение"))
        bag->SetValue(bookName + ".Ограничение", hostParams->GetValue(hostName + ".Ограничение"));
    }
  Ref<ILayerDescription> description = host->GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  // Find places the description on the main field, and ClsStoredName is then read from that row;
  // the order of the two tests matters.
  if (fields && fields->Find(FieldName) && !fields->ClsStoredName().empty())
    bag->SetValue("$System.АлиасХранимогоСправочника", Variant(fields->ClsStoredName()));
  return bag;
}

// Returns the open book as long as its stub still yields a layer, and otherwise opens it by alias
// and parameters. The cached records are dropped together with a vanished layer, because they came
// from it. A caller gets a layer or an error, not null.
Ref<ILayer> TLayerHandbookObject::GetHandbookLayer() {
  if (handbook_)
    if (Ref<ILayer> layer = handbook_->GetLayer()) return layer;
  handbook_ = nullptr;
  records_ = nullptr;
  Ref<IVariables> bag = BuildParamBag();
  Ref<TLayerEntityList> list = HostEntityManager()->GetEntityListInContext(alias_, bag);
  Ref<ILayer> layer = list ? Supports<ILayer>(list->GetLayer()) : nullptr;
  if (!layer)
    throw EBaseException(ClassName(), "Не удалось открыть справочник " + alias_,
                         "GetHandbookLayer");
  // Only the stub is kept, so each later use asks it for the layer again.
  handbook_ = layer->GetStub();
  BindHandbookFields(*layer->GetData());
  return layer;
}

// Has the entity manager refresh its cache before the layer and the records are forgotten, so that
// the next GetHandbookLayer asks for them anew. The remembered rights filter is left in place.
void TLayerHandbookObject::ResetHandbookLayer() {
  if (Ref<ILayer> host = Host())
    if (Ref<ILayersEntityManager> manager =
            Supports<ILayersEntityManager>(host->GetEntityManager()))
      manager->RefreshCache(alias_);
  handbook_ = nullptr;
  records_ = nullptr;
}

std::string TLayerHandbookObject::HandbookCaption() {
  Ref<ILayerDescription> description = GetHandbookLayer()->GetDescription();
  return description ? description->Name() : alias_;
}

// ---- records and matching ----------------------------------------------------------------------

Ref<IList> TLayerHandbookObject::GetRecords() {
  // Asked for before the cached list is looked at: GetHandbookLayer clears records_ when the layer
  // has gone, which keeps a list of the old layer from being returned.
  Ref<ILayer> layer = GetHandbookLayer();
  if (records_) return records_;
  Ref<IList> records;
  if (headerMode_ && HeaderLayerServes()) {
    // Every row of the layer's own data set, as the record objects its rows keep; the
    // position is given back.
    Ref<ILayerEntityList> own = Supports<ILayerEntityList>(layer);
    Ref<TStaticSet> data = layer->GetData();
    Ref<TArrayList> list = MakeRef<TArrayList>();
    if (own && !data->IsEmpty()) {
      const TRecordHandle mark = data->GetBookmark();
      // The loop moves the cursor over every row, and after-scroll handlers are not to run for
      // each of them. The event is enabled again on both ways out.
      data->DisableEvents({evAfterScroll});
      try {
        for (data->First(); !data->Eof(); data->Next())
          list->Add(Ref<IInterface>(own->GetCurrentEntity()));
      } catch (...) {
        data->EnableEvents({evAfterScroll});
        if (mark && data->BookmarkValid(mark)) data->GotoBookmark(mark);
        throw;
      }
      data->EnableEvents({evAfterScroll});
      if (mark && data->BookmarkValid(mark)) data->GotoBookmark(mark);
    }
    records = list;
  } else {
    records = HostEntityManager()->GetFilteredEntityList(alias_, BuildParamBag());
  }
  // Applied before the list is cached, so a changed source filter takes effect only once records_
  // has been dropped. Finalized entities are left out before their buffers are read.
  if (!sourceFilter_.empty()) {
    TRecordMatchObjectByFilter filter(layer, sourceFilter_);
    Ref<TArrayList> kept = MakeRef<TArrayList>();
    for (int i = 0; i < records->Size(); ++i) {
      Ref<IEntity> entity = EntityAt(records, i);
      if (entity && !entity->Finalized() && filter.Matches(entity->GetRecordBuffer()))
        kept->Add(Ref<IInterface>(entity));
    }
    records = kept;
  }
  records_ = records;
  return records_;
}

// Accepted records can be chosen in either case; pending ones are added in header mode or when the
// last parameter bag asked for unapproved documents.
int TLayerHandbookObject::SelectionStateMode() const {
  return headerMode_ || showUnapproved_
             ? Uhandbookmatch::kPendingAllowed | Uhandbookmatch::kAcceptedAllowed
             : Uhandbookmatch::kAcceptedAllowed;
}

// The common search of validation, linked values, hints and the selection form. A record has to
// pass the host values of the given links, then the state test, then the filter text; the result
// keeps the order of the record list. The three test objects are built once, ahead of the loop.
std::vector<Ref<IEntity>> TLayerHandbookObject::Matches(
    const std::vector<Ref<THandbookField>>& links, const std::string& filter, int stateMode) {
  // Comes first because it may open the book and build the parameter bag, which sets
  // stateFilterOff_ read further down.
  Ref<IList> records = GetRecords();
  Ref<ILayer> layer = GetHandbookLayer();
  Ref<TStaticSet> data = layer->GetData();
  std::vector<TRecordMatchObjectByDataFields::TExpected> expected;
  for (const Ref<THandbookField>& link : links) {
    Variant value = link->HostValue();
    // An optional link without a host value sets no condition. A null in any other link stays
    // among the expected values and is compared as null.
    if (link->GetIsOptional() && value.IsNull()) continue;
    expected.push_back({link->GetHandbookFieldName(), value});
  }
  Ref<IRecordMatchObject> byFields = MakeRef<TRecordMatchObjectByDataFields>(data, expected);
  Ref<IRecordMatchObject> byState;
  if (!stateFilterOff_) byState = MakeRef<TRecordMatchObjectByState>(data, stateMode);
  Ref<IRecordMatchObject> byFilter;
  if (!filter.empty()) byFilter = MakeRef<TRecordMatchObjectByFilter>(layer, filter);

  std::vector<Ref<IEntity>> matches;
  // The index grows only past a live entity. Deleting a finalized one moves its successor to the
  // same index: of A, dead, C the second turn removes the dead one and the third looks at C. The
  // list is the one GetRecords caches, so later searches do not meet the entity again.
  for (int i = 0; i < records->Size();) {
    Ref<IEntity> entity = EntityAt(records, i);
    if (!entity || entity->Finalized()) {
      records->Delete(i);
      continue;
    }
    ++i;
    TRecordBuffer record = entity->GetRecordBuffer();
    if (!byFields->Matches(record)) continue;
    if (byState && !byState->Matches(record)) continue;
    if (byFilter && !byFilter->Matches(record)) continue;
    matches.push_back(entity);
  }
  return matches;
}

// ---- filters ------------------------------------------------------------------------------------

std::string TLayerHandbookObject::EventFilter() {
  return Uhandbooks::EventFilter(Host(), GetHandbookLayer(), FieldName);
}

// Validation applies the event's condition only if the parameter bag carried the flag for it;
// FillSelectionLayer takes the condition regardless of the flag.
std::string TLayerHandbookObject::UserFilter() {
  return userFilter_ ? EventFilter() : std::string();
}

// Worked out once per object, as it reads two rights layers. The separate flag is needed because
// an empty filter is a valid answer. If the computation raises an error the flag stays false, and
// the next call tries again.
std::string TLayerHandbookObject::GetFilterByRights() {
  if (rightsKnown_) return rightsFilter_;
  rightsFilter_ = Uhandbooks::RightsFilter(
      ClassName(), Host(), "АлиасСлоя=" + Uhandbooks::QuotedValue(LayerAliasOf(GetHandbookLayer())),
      nullptr);
  rightsKnown_ = true;
  return rightsFilter_;
}

std::string TLayerHandbookObject::WorkingDate() {
  return Uhandbooks::WorkingDate(Host(), GetHandbookLayer());
}

std::string TLayerHandbookObject::GetDateFilter() {
  return Uhandbooks::DateFilter(*GetHandbookLayer()->GetData(), WorkingDate());
}

// ---- validation --------------------------------------------------------------------------------

std::vector<Ref<IEntity>> TLayerHandbookObject::NarrowByOtherKeys(
    const std::vector<Ref<IEntity>>& matches, const Ref<THandbookField>& link, bool nullKeys,
    bool& narrowed) {
  // Keeps the matches whose other ordinary keys agree with the host. With nullKeys false the keys
  // filled in the host are compared; with true those empty in the host, which must then be null in
  // the record too. narrowed tells whether any key was compared, so an empty result can be told
  // apart from one where no key applied.
  narrowed = false;
  std::vector<Ref<IEntity>> kept = matches;
  for (const Ref<THandbookField>& other : fields_->Links()) {
    if (other.get() == link.get() || !other->GetIsKey() || other->GetIsOptional()) continue;
    if (other->HostIsNull() != nullKeys) continue;
    narrowed = true;
    const Variant expected = nullKeys ? Variant::Null() : other->HostValue();
    std::erase_if(kept, [&](const Ref<IEntity>& entity) {
      Variant value;
      entity->GetFieldValue(other->GetHandbookFieldName(), value);
      return !Uhandbookmatch::ValuesEqual(value, expected);
    });
  }
  return kept;
}

// Checks one record against the window of DateFilter and says which bound it fails. The message is
// written only when the result is false. A system property, the disabled state filter or a book
// lacking either date column ends the check with true.
bool TLayerHandbookObject::ValidityDates(const Ref<IEntity>& record, const std::string& fieldName,
                                         const std::string& valueText, std::string& message) {
  if (Text::SameText(
          Uglobalvars::SystemProperties()->Get("Платформа.ОтключитьКонтрольПоДатеЗакрытия"), "да"))
    return true;
  if (stateFilterOff_ || !record->HasField("DateOpen") || !record->HasField("DateClose"))
    return true;
  const std::string date = WorkingDate();
  Variant open, close;
  record->GetFieldValue("DateOpen", open);
  record->GetFieldValue("DateClose", close);
  const std::string caption = HandbookCaption();
  const std::string openText = DateText(open);
  const std::string closeText = DateText(close);
  // Dates in the form yyyymmdd order as text just as they do as numbers: "20300501" is above
  // "20300430". An empty bound is open.
  if (!openText.empty() && openText > date) {
    message = "Указано значение из справочника \"" + caption +
              "\", не вступившее в силу: " + fieldName + " = " + valueText;
    return false;
  }
  // Written as a negation so that equality fails as well: a record closing on the working date has
  // already ended.
  if (!closeText.empty() && !(closeText > date)) {
    message = "Указано значение из справочника \"" + caption +
              "\" с оконченным сроком действия: " + fieldName + " = " + valueText;
    return false;
  }
  return true;
}

// Decides whether the entered value may stand; false comes with a message. It does not write to
// the host itself: a unique record, or the need to empty the neighbouring fields, is left for
// GetParentValueByChild. A value that still fits several records is accepted without choosing
// among them.
bool TLayerHandbookObject::ValidateFieldValue(TField& field, std::string& message) {
  message.clear();
  // AssignSelectedRecord sets Busy while it writes the host fields; their validation must not
  // start another search in the middle of it.
  if (Busy) return true;
  Ref<THandbookField> link = fields_->FindByLayerField(field.FieldName());
  if (!link) return true;
  std::vector<Ref<THandbookField>> tested;
  for (const Ref<THandbookField>& other : fields_->Links())
    if (other->GetIsOptional() && other.get() != link.get()) tested.push_back(other);
  // The checked field joins the optional links, which serve as context. Ordinary keys stay out of
  // this first search and are used only if several records fit.
  tested.push_back(link);
  // The rights filter is never dropped: a missing service stops the check with its error.
  const std::string filter = Uhandbooks::JoinFilters(GetFilterByRights(), UserFilter());
  std::vector<Ref<IEntity>> matches = Matches(tested, filter, SelectionStateMode());

  if (matches.size() >= 2) {
    bool narrowed = false;
    matches = NarrowByOtherKeys(matches, link, false, narrowed);
    // The value exists in the book, but not in combination with the other keys the host holds.
    // Those keys belong to an earlier choice, so the value is accepted and the others are marked
    // for clearing.
    if (narrowed && matches.empty()) {
      pendingClear_ = true;
      pendingClearLink_ = link;
      pendingRecord_ = nullptr;
      return true;
    }
    // The filled keys did not decide, so the empty ones are tried. If code 05 exists once with a
    // null Sub and once with Sub=1, an empty Sub in the host picks the first record.
    if (matches.size() > 1) {
      bool nullNarrowed = false;
      matches = NarrowByOtherKeys(matches, link, true, nullNarrowed);
    }
    // None or several left: there is no single record to assign, and the value is accepted as it
    // is.
    if (matches.size() != 1) return true;
  }
  if (matches.empty()) {
    // An emptied field is not an error; it asks for the fields linked beside it to be emptied as
    // well.
    if (field.IsNull() || field.Text().empty()) {
      pendingClear_ = true;
      pendingClearLink_ = link;
      pendingRecord_ = nullptr;
      return true;
    }
    message = "В справочнике \"" + HandbookCaption() +
              "\" отсутствует указанное значение: " + link->GetHandbookFieldName() + " = " +
              field.Text();
    // More than one tested link means that optional ones took part. Their values are added to the
    // message, since they may be the reason why nothing was found.
    if (tested.size() > 1) {
      std::string context;
      for (const Ref<THandbookField>& other : tested) {
        if (other.get() == link.get()) continue;
        if (!context.empty()) context += "; ";
        context +=
            other->GetHandbookFieldName() + ": " +
            (other->HostIsNull() ? std::string("{NULL}") : ValueText(other->GetLayerField()));
      }
      message += "\r\n[Контекст] " + context;
    }
    return false;
  }
  // The dates are checked on the match found and are not part of the search filter, so an expired
  // value gets its own message instead of being reported as absent.
  if (!ValidityDates(matches.front(), link->GetHandbookFieldName(), field.Text(), message))
    return false;
  pendingRecord_ = matches.front();
  pendingClear_ = false;
  return true;
}

// Optional links do not count, so a link that consists only of them is reported as empty.
bool TLayerHandbookObject::IsLinkEmpty() {
  for (const Ref<THandbookField>& link : fields_->Links()) {
    if (!link->GetIsKey() || link->GetIsOptional()) continue;
    if (!link->HostIsNull()) return false;
  }
  return true;
}

// ---- the pending action and the assignment -----------------------------------------------------

void TLayerHandbookObject::ClearOtherLinks(const Ref<THandbookField>& link) {
  Ref<ILayer> host = Host();
  if (!host) return;
  TStaticSet& data = *host->GetData();
  for (const Ref<THandbookField>& other : fields_->Links()) {
    // Optional links keep their values, as they are the context of the choice and not its result.
    // Edit mode is entered at the first field that really has to be cleared, so a row with nothing
    // to clear stays out of it.
    if (other.get() == link.get() || other->GetIsOptional() || other->HostIsNull()) continue;
    if (data.State() != dsEdit && data.State() != dsInsert) data.Edit();
    other->GetLayerField()->Clear();
  }
}

void TLayerHandbookObject::GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo&,
                                                 std::string& value) {
  // The pending action is taken out of its field before it is carried out, so a call that arrives
  // during the assignment does not repeat it. A pending clear goes before a pending record. The
  // parent text is read last and thus shows the result.
  if (pendingClear_) {
    Ref<THandbookField> link = std::exchange(pendingClearLink_, nullptr);
    pendingClear_ = false;
    ClearOtherLinks(link);
  } else if (Ref<IEntity> record = std::exchange(pendingRecord_, nullptr)) {
    AssignSelectedRecord(Ref<IInterface>(record));
  }
  value = ParentText(dataSet);
}

bool TLayerHandbookObject::HasStateColumn(TStaticSet& hostData) {
  // The host's column is tested first, so that a host without one does not cause the book to be
  // opened. The book must also rest on a layer-data table or on CalcData.
  if (!hostData.FindField(FieldName + "$State")) return false;
  Ref<ILayerDescription> description = GetHandbookLayer()->GetDescription();
  if (!description) return false;
  const std::string table = description->TableName();
  return Ulayeritf::IsTableOfLayerDataClass(table) || Text::SameText(table, "CalcData");
}

// Copies the chosen record into the linked fields of the host's current row, sets the state column
// where there is one, and then tells the host's handlers. A null record or a missing host makes it
// do nothing.
void TLayerHandbookObject::AssignSelectedRecord(const Ref<IInterface>& chosen) {
  Ref<IEntity> record = Supports<IEntity>(chosen);
  Ref<ILayer> host = Host();
  if (!record || !host) return;
  TStaticSet& data = *host->GetData();
  // Called just before a write, after the values have been found to differ; assigning the same
  // record again therefore does not put the row into edit mode.
  auto edit = [&] {
    if (data.Active() && data.State() != dsEdit && data.State() != dsInsert) data.Edit();
  };
  // The previous value is saved and put back, not simply reset to false, so an inner assignment
  // does not lift the guard of an outer one.
  const bool wasBusy = Busy;
  Busy = true;
  try {
    for (const Ref<THandbookField>& link : fields_->Links()) {
      // A filled optional link was a condition of the search and is kept; an empty one is filled
      // from the record.
      if (link->GetIsOptional() && !link->HostIsNull()) continue;
      TField* hostField = link->GetLayerField();
      if (!hostField || !record->HasField(link->GetHandbookFieldName())) continue;
      Variant value;
      record->GetFieldValue(link->GetHandbookFieldName(), value);
      const std::string text = value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
      if (hostField->Text() == text) continue;
      edit();
      hostField->SetText(text);
    }
    if (HasStateColumn(data)) {
      auto isNull = [&](const char* name) {
        return !record->HasField(name) || record->IsFieldNull(name);
      };
      // A rejection date gives 2. Otherwise a record without a state reference or with an
      // acceptance date gives 0, and the rest give 1. A column the book lacks counts as null. With
      // DocStateRef set and both dates null the state is 1; once AcceptDate is set it is 0.
      const int state =
          !isNull("RejectDate") ? 2 : (isNull("DocStateRef") || !isNull("AcceptDate") ? 0 : 1);
      TField* column = data.FieldByName(FieldName + "$State");
      if (column->IsNull() || column->AsInteger() != state) {
        edit();
        column->SetAsInteger(state);
      }
    }
  } catch (...) {
    Busy = wasBusy;
    throw;
  }
  Busy = wasBusy;

  Ref<ILayer> book = GetHandbookLayer();
  TStaticSet& bookData = *book->GetData();
  // Event handlers receive the book layer, not the record, so its cursor is moved to the chosen ID
  // for the event. The bookmark brings it back afterwards, also when a handler raises an error.
  const TRecordHandle mark = bookData.GetBookmark();
  Variant id;
  if (record->HasField("ID")) record->GetFieldValue("ID", id);
  TField* idField = bookData.FindField("ID");
  if (idField && !id.IsNull() && !Uhandbookmatch::ValuesEqual(idField->Value(), id))
    bookData.Locate("ID", id);
  try {
    host->FireEvent("ВыборЗаписиИзСправочника",
                    TParamValues::Create({{"СлойСправочника", Variant(Ref<IInterface>(book))},
                                          {"ИмяГлавногоПоля", Variant(FieldName)}}));
  } catch (...) {
    if (mark && bookData.BookmarkValid(mark)) bookData.GotoBookmark(mark);
    throw;
  }
  if (mark && bookData.BookmarkValid(mark)) bookData.GotoBookmark(mark);
}

// ---- reading linked values ---------------------------------------------------------------------

void TLayerHandbookObject::InnerGetLinkedValue(const std::string& paramName, const std::string&,
                                               TStaticSet&, bool& found, std::string& value) {
  // Stays false on each early exit: no link for the book field, no key filled, no record found, or
  // a record without the field.
  found = false;
  Ref<THandbookField> link = fields_->FindByHandbookField(paramName);
  if (!link) return;
  std::vector<Ref<THandbookField>> keys;
  for (const Ref<THandbookField>& candidate : fields_->Links())
    if (candidate->GetIsKey()) keys.push_back(candidate);
  // One filled key is enough to search. The null ones among the ordinary keys are then compared as
  // null.
  if (keys.empty() || std::all_of(keys.begin(), keys.end(),
                                  [](const Ref<THandbookField>& k) { return k->HostIsNull(); }))
    return;
  // Runs without a filter and for records in any state: a value already stored in the host must
  // still be resolved when its record could no longer be chosen. The first match is used.
  std::vector<Ref<IEntity>> matches = Matches(keys, {}, Uhandbookmatch::kAllStates);
  if (matches.empty() || !matches.front()->HasField(paramName)) return;
  Variant field;
  matches.front()->GetFieldValue(paramName, field);
  value = field.IsNull() || field.IsEmpty() ? std::string() : field.AsString();
  found = true;
}

void TLayerHandbookObject::RefreshLinkedValues(TStaticSet&) {}

void TLayerHandbookObject::RefreshDataSet(TStaticSet& dataSet) {
  RecalcDataSet(dataSet);
}

// Moves the cursor of the book itself and leaves it there. A null ordinary key is searched for as
// null unless ignoreNulls is set; a null optional key is left out either way. Without any key left
// the result is false and the cursor stays.
bool TLayerHandbookObject::LocateLinkedRecord(bool ignoreNulls) {
  std::vector<std::string> names;
  std::vector<Variant> values;
  for (const Ref<THandbookField>& link : fields_->Links()) {
    if (!link->GetIsKey()) continue;
    if (link->HostIsNull() && (ignoreNulls || link->GetIsOptional())) continue;
    names.push_back(link->GetHandbookFieldName());
    values.push_back(link->HostValue());
  }
  Ref<ILayer> book = GetHandbookLayer();
  if (names.empty()) return false;
  std::string fields;
  for (const std::string& name : names) fields += (fields.empty() ? "" : ";") + name;
  // The array bounds are inclusive, so three values take 0 to 2. A single key is passed as a plain
  // value and not as an array of one.
  Variant array = Variant::CreateArray(0, static_cast<int>(values.size()) - 1);
  for (size_t i = 0; i < values.size(); ++i) array[static_cast<int>(i)] = values[i];
  return book->GetData()->Locate(fields, values.size() == 1 ? values.front() : array,
                                 loCaseInsensitive);
}

// ---- dereference -------------------------------------------------------------------------------

std::string TLayerHandbookObject::GetDereferenceSpec(bool* hasValueLinks) {
  // Composes the text for the merge. A key link of OrgRef to ID and a value link of OrgName to
  // Name give "keys=OrgRef;OrgRef=ID;OrgName=Name;". Keys appear twice, in the key list and among
  // the pairs. The closing semicolon is left for RecalcDataSet to remove.
  std::string keys;
  std::string items;
  int valueLinks = 0;
  bool anyKey = false;
  for (const Ref<THandbookField>& link : fields_->Links()) {
    if (link->GetIsKey()) {
      keys += (anyKey ? "," : "") + link->GetLayerFieldName();
      anyKey = true;
    } else {
      ++valueLinks;
    }
    items += link->GetLayerFieldName() + "=" + link->GetHandbookFieldName() + ";";
  }
  // With keys alone there is nothing to bring over and the text stays empty, unless
  // singleLinkDereference_ asks for the merge all the same.
  if (valueLinks == 0 && anyKey && singleLinkDereference_) valueLinks = 1;
  if (hasValueLinks) *hasValueLinks = valueLinks > 0;
  if (valueLinks == 0) return {};
  return (anyKey ? "keys=" + keys + ";" : std::string()) + items;
}

// Fills the linked fields of a whole data set with one merge from the book instead of a search per
// row. An empty specification means that nothing is to be filled, and the book is then not opened.
void TLayerHandbookObject::RecalcDataSet(TStaticSet& hostData) {
  std::string spec = GetDereferenceSpec();
  if (spec.empty()) return;
  Ref<ILayer> host = Host();
  Ulogging::Log("<Слойница>: " + LayerAliasOf(host) + ": выполнение разыменовки из справочника " +
                alias_ + ": " + spec);
  Ref<ILayer> book = GetHandbookLayer();
  Ref<TStaticSet> bookData = book->GetData();
  Ref<IList> records = GetRecords();

  // The rows updated: the visible ones with some key not null (a row without a key keeps its
  // values).
  std::vector<const TSector*> keyColumns;
  bool keysFound = true;
  for (const Ref<THandbookField>& link : fields_->Links()) {
    if (!link->GetIsKey()) continue;
    const TSector* column = hostData.Relation().FindSector(link->GetLayerFieldName());
    // A key column the host lacks is stored as null in the list. The row test dereferences the
    // entries, so it may be used only while keysFound holds.
    keysFound = keysFound && column;
    keyColumns.push_back(column);
  }
  const std::function<bool(TRecordBuffer)> keyed = [&](TRecordBuffer row) {
    return std::any_of(keyColumns.begin(), keyColumns.end(),
                       [&](const TSector* key) { return !key->BufIsNull(row); });
  };
  // The host layer compares long strings by the locale while the values are merged.
  auto* runtime = dynamic_cast<TLayer*>(host.get());
  const bool savedLocale = runtime && runtime->GetCaseSensitive();
  if (runtime) runtime->SetCaseSensitive(true);
  auto restore = [&] {
    if (runtime) runtime->SetCaseSensitive(savedLocale);
  };
  try {
    // Stays in scope for the whole merge, so the rows come from the record list of GetRecords,
    // source filter included.
    TFilterLayerForEntityList narrowing(bookData, records);
    if (HasStateColumn(hostData)) {
      // The validity window of validation on the same working date: in force when
      // DateOpen <= date < DateClose, a null bound being open.
      const std::string date = WorkingDate();
      // Adds 0 inside the window and 4 outside it, which keeps the state readable from the sum: a
      // pending record out of date gets 1 + 4 = 5, a valid accepted one 0. The dates are compared
      // as numbers here, unquoted.
      const std::string datePart = "((((DateOpen is null) or (DateOpen <= " + date +
                                   ")) and ((DateClose is null) or (DateClose > " + date +
                                   ")))?(0):(4))";
      // The state expression brings its own separator, so the closing one is taken off first.
      if (!spec.empty() && spec.back() == ';') spec.pop_back();
      // 2 rejected, 1 pending, 0 accepted or without state, as the assignment of one record
      // gives it; a rejected record is not counted as pending as well.
      spec += ";" + FieldName +
              "$State=(((RejectDate is null)?((((DocStateRef is null)or(AcceptDate is not "
              "null))?(0):(1))):(2)) + " +
              datePart + ")";
    } else if (!spec.empty() && spec.back() == ';') {
      spec.pop_back();
    }
    const std::string merge = "insert=false;default=false;" + spec;
    if (!keyColumns.empty() && keysFound)
      hostData.GroupDataWhere(keyed, *bookData, merge);
    else
      hostData.GroupData(*bookData, merge);  // the merge names the key it does not find
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// ---- choosing records ---------------------------------------------------------------------------

void TLayerHandbookObject::EditButtonClick(TStaticSet& dataSet, const std::string& fieldName,
                                           bool) {
  // For a single choice the called method has already written the record to the host, so the
  // returned list is not needed here.
  Ref<IList> selected;
  ShowHandbookForMultiselect(dataSet, fieldName, selected, nullptr, false);
}

// Turns the ID of a row in the selection copy into the entity of the book itself. The book's
// cursor is moved to that record and stays there. An ID that is not found raises an error, so the
// callers add the result without testing it.
Ref<IEntity> TLayerDataLinkedInfo::RecordOfID(const Ref<ILayer>& book, const Variant& id) {
  Ref<ILayerEntityList> entities = Supports<ILayerEntityList>(book);
  if (!entities || id.IsClear() || !book->GetData()->Locate("ID", id, 0))
    throw EBaseException(ClassName(),
                         ClassName() +
                             ".ShowHandbookForMultiselect: внутренняя ошибка: не удалось найти в "
                             "кэше запись с ID=" +
                             VarToStr(id),
                         "ShowHandbookForMultiselect");
  return entities->GetCurrentEntity();
}

// Offers a copy of the book's rows in a modal form. Marked rows come back in selected and are not
// assigned here; when no row was marked, the current one is marked, returned and also written to
// the host. Cancelling, or an empty copy, leaves selected empty.
void TLayerHandbookObject::ShowHandbookForMultiselect(TStaticSet&, const std::string&,
                                                      Ref<IList>& selected,
                                                      const Ref<IVariables>& options,
                                                      bool multiSelect) {
  Ref<ILayer> host = Host();
  TLayersManager* manager = host ? host->GetLayersManager() : nullptr;
  if (!manager)
    throw EBaseException(ClassName(), "Справочник не подключен к слою",
                         "ShowHandbookForMultiselect");
  Ref<ILayer> selection = Uhandbooks::NewSelectionLayer(*manager, alias_);
  Ref<TStaticSet> rows = selection->GetData();
  Ref<ILayerDescription> description = selection->GetDescription();
  Ref<ILayerFieldsDescription> described =
      description ? description->GetFieldsDescription() : nullptr;
  FillSelectionLayer(selection);
  // The selection layer is a copy to choose from, never edited: the form chooses on a double
  // click or Enter only while its layer is not editable.
  if (Ref<ILayerCustomizer> customizer = selection->GetCustomizer()) customizer->SetEditable(false);

  Ref<ILayerHandbookDialog> dialog =
      Supports<ILayerHandbookDialog>(Umodalhost::CreateDialog(kLayerHandbookDialogClass));
  if (!dialog)
    throw EBaseException(ClassName(),
                         std::string("Диалог не предоставлен: ") + kLayerHandbookDialogClass,
                         "ShowHandbookForMultiselect");
  dialog->SetOwnerEvents(Ref<IConnectionPoints>(host), FieldName);
  if (!multiSelect) dialog->SetMultiSelectButtonVisible(false);
  // F5 in the form: the selection layer filled again from a fresh reference book. The dialog
  // ends with this call, before the object.
  dialog->SetRefreshCallback([this](const Ref<ILayer>& shown) {
    shown->GetData()->OpenEmpty();
    ResetHandbookLayer();
    FillSelectionLayer(shown);
  });
  // Created before the event and the form, so that a cancelled choice gives the caller an empty
  // list and not null.
  selected = MakeRef<TArrayList>();
  if (described) HideFixedFields(*described, *rows);
  Ref<IParamValues> params = TParamValues::Create({{"Слой", Variant(Ref<IInterface>(selection))},
                                                   {"ИмяГлавногоПоля", Variant(FieldName)},
                                                   {"MultiSelect", Variant(multiSelect)}});
  // Handlers answer through the same parameter object: they may change "MultiSelect", which is
  // read back, or set "Обновить" to have the copy emptied and filled again from a reset book.
  host->FireEvent("ПередПоказомСправочника", params);
  bool multi = VariantToBool(params->Get_Value("MultiSelect"));
  if (params->Exists("Обновить") && VariantToBool(params->Get_Value("Обновить"))) {
    rows->OpenEmpty();
    ResetHandbookLayer();
    FillSelectionLayer(selection);
  }
  dialog->SetMultiSelect(multi);
  // While this is set, GetLinkedRecordHint returns at once. It is cleared, and the callback that
  // captures this object is taken off, whether the form closes normally or raises an error.
  formShown_ = true;
  int result = mrCancel;
  try {
    result = dialog->ShowHandbookWithCaption(selection, HandbookCaption(), options);
  } catch (...) {
    formShown_ = false;
    dialog->SetRefreshCallback(nullptr);
    throw;
  }
  formShown_ = false;
  dialog->SetRefreshCallback(nullptr);
  // The form's own switch decides whether the marks or the current record are the choice.
  multi = dialog->GetMultiSelect();
  if (result != mrOK || rows->IsEmpty()) return;
  TField* mark = rows->FieldByName(Uhandbooks::kSelectionField);
  TField* id = rows->FindField("ID");
  if (!id)
    throw EBaseException(ClassName(), "В справочнике нет поля ID", "ShowHandbookForMultiselect");
  if (multi) {
    // The loop leaves the cursor at the end, yet with no marks found the code below takes the
    // current row as the choice. The row number is therefore put back.
    const int current = rows->RecNo();
    for (rows->First(); !rows->Eof(); rows->Next()) {
      const int value = mark->IsNull() ? 0 : static_cast<int>(mark->AsInteger());
      if (value == 1 || value == 3 || value == 5)
        selected->Add(Ref<IInterface>(RecordOfID(GetHandbookLayer(), id->Value())));
    }
    if (current > 0) rows->SetRecNo(current);
  }
  // Reached for a single choice and also for a multiple one in which nothing was marked.
  if (selected->Size() == 0) {
    // The form leaves the selection layer read-only; the mark of the one choice is ours.
    const bool readOnly = rows->ReadOnly();
    rows->SetReadOnly(false);
    rows->Edit();
    mark->SetAsInteger(1);
    rows->Post();
    rows->SetReadOnly(readOnly);
    Ref<IEntity> record = RecordOfID(GetHandbookLayer(), id->Value());
    selected->Add(Ref<IInterface>(record));
    AssignSelectedRecord(Ref<IInterface>(record));
  }
}

// Hides columns whose value the host has already fixed through a filled optional link. The offered
// records were matched against that value, so the column would not help in choosing.
void TLayerHandbookObject::HideFixedFields(ILayerFieldsDescription& described, TStaticSet& rows) {
  auto hide = [&](const std::string& name) {
    // Find also places the description on the row that the following Edit, SetHidden and Post
    // change.
    if (!described.Find(name)) return;
    described.Edit();
    described.SetHidden(true);
    described.Post();
    if (TField* field = rows.FindField(name)) field->SetVisible(false);
  };
  for (const Ref<THandbookField>& link : fields_->Links()) {
    if (!link->GetIsOptional() || link->HostIsNull()) continue;
    const std::string name = link->GetHandbookFieldName();
    if (!described.Find(name)) continue;
    // The fields shown beside it through the same linked field go with it.
    std::vector<std::string> derived;
    if (!described.LinkedField().IsNull() && described.LocateMasterField()) {
      const std::string master = described.FieldName();
      if (Ref<IList> list = described.GetLinkedFieldList(master))
        for (int i = 0; i < list->Size(); ++i)
          if (Ref<ILayerFieldDescription> field = Supports<ILayerFieldDescription>(list->Get(i)))
            if (field->FieldRole() == 4) derived.push_back(field->FieldName());
    }
    hide(name);
    for (const std::string& other : derived) hide(other);
  }
}

// Describes the record the host's keys point to: its natural key fields as "label: text" lines,
// and its Name. Lines passed in are cleared only once a record has been found, so the earlier
// exits leave them as they were.
void TLayerHandbookObject::GetLinkedRecordHint(std::vector<std::string>& lines, std::string& name) {
  name.clear();
  if (formShown_) return;
  std::vector<Ref<THandbookField>> keys;
  for (const Ref<THandbookField>& link : fields_->Links())
    if (link->GetIsKey()) keys.push_back(link);
  if (keys.empty()) return;
  std::vector<Ref<IEntity>> matches = Matches(keys, {}, Uhandbookmatch::kAllStates);
  if (matches.empty()) return;
  Ref<IEntity> record = matches.front();
  Ref<ILayer> book = GetHandbookLayer();
  TStaticSet& bookData = *book->GetData();
  const TRecordHandle mark = bookData.GetBookmark();
  Variant id;
  if (record->HasField("ID")) record->GetFieldValue("ID", id);
  lines.clear();
  try {
    // Labels and display texts come from the data set's fields, so the cursor has to stand on the
    // record while they are read; the bookmark restores it afterwards.
    if (!id.IsClear() && bookData.Locate("ID", id, 0)) {
      Ref<ILayerDescription> description = book->GetDescription();
      Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
      for (const std::string& key : Text::CommaTextSplit(description->GetNaturalKeyList(false))) {
        TField* field = bookData.FindField(Text::Trim(key));
        if (!field) continue;
        lines.push_back(field->DisplayLabel() + ": " + field->DisplayText());
      }
      (void)fields;
    }
  } catch (...) {
    if (mark && bookData.BookmarkValid(mark)) bookData.GotoBookmark(mark);
    throw;
  }
  if (mark && bookData.BookmarkValid(mark)) bookData.GotoBookmark(mark);
  // Read from the entity and not through the cursor, which has already been moved back.
  if (bookData.FindField("Name") && record->HasField("Name")) {
    Variant value;
    record->GetFieldValue("Name", value);
    name = VarToStr(value);
  }
}

void TLayerHandbookObject::FillSelectionLayer(const Ref<ILayer>& target) {
  if (!target) return;
  // Date window, event condition and rights all have to hold. Unlike validation, the dates are
  // part of the filter here, so records out of force are not offered at all.
  const std::string filter = Uhandbooks::JoinFilters(
      GetDateFilter(), Uhandbooks::JoinFilters(EventFilter(), GetFilterByRights()));
  std::vector<Ref<THandbookField>> optional;
  for (const Ref<THandbookField>& link : fields_->Links())
    if (link->GetIsOptional()) optional.push_back(link);
  // Only optional links limit the list. The ordinary keys are what the user is about to choose, so
  // they merely decide where the cursor stands at the end.
  std::vector<Ref<IEntity>> matches = Matches(optional, filter, SelectionStateMode());
  Ref<TArrayList> list = MakeRef<TArrayList>();
  for (const Ref<IEntity>& record : matches) list->Add(Ref<IInterface>(record));
  Ref<ILayer> book = GetHandbookLayer();
  Ref<TStaticSet> bookData = book->GetData();
  Ref<TStaticSet> rows = target->GetData();
  {
    // The inner block bounds the narrowing: the book is limited to the matches only while PumpData
    // copies from it.
    TFilterLayerForEntityList narrowing(bookData, list);
    if (Ref<IVariables> context = target->GetContextParams()) {
      context->Clear();
      if (Ref<IVariables> own = book->GetContextParams()) context->AddAll(own);
    }
    // An active target is not emptied here, so a refill must call OpenEmpty beforehand, as the
    // refresh callback and the "Обновить" branch do.
    if (!rows->Active()) rows->OpenEmpty();
    rows->PumpData(*bookData, usUnmodified);
  }
  // The target stands on the record of the host's key values.
  std::vector<std::string> names;
  std::vector<Variant> values;
  for (const Ref<THandbookField>& link : fields_->Links()) {
    if (!link->GetIsKey() || link->GetIsOptional() || link->HostIsNull()) continue;
    names.push_back(link->GetHandbookFieldName());
    values.push_back(link->HostValue());
  }
  // Null keys are left out here, and it is the copy's cursor that moves, not the book's. The
  // result of the search is not examined: host values absent from the offered rows are no error.
  if (!names.empty()) {
    std::string fields;
    for (const std::string& name : names) fields += (fields.empty() ? "" : ";") + name;
    Variant array = Variant::CreateArray(0, static_cast<int>(values.size()) - 1);
    for (size_t i = 0; i < values.size(); ++i) array[static_cast<int>(i)] = values[i];
    rows->Locate(fields, values.size() == 1 ? values.front() : array, loCaseInsensitive);
  } else {
    rows->First();
  }
  if (TField* key = rows->FindField("__poskey__"))
    if (TField* bookKey = bookData->FindField("__poskey__")) key->SetEditMask(bookKey->EditMask());
}
