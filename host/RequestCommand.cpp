#include "host/RequestCommand.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "handbooks/requests/RequestAcceptance.h"
#include "handbooks/requests/RequestAdministration.h"
#include "handbooks/requests/RequestDisplay.h"
#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestRecording.h"
#include "host/CommandOptions.h"
#include "host/LayerCommands.h"
#include "host/UiPlugin.h"
#include "layer-controllers/JoinedLayers.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Collections.h"
#include "platform/dataset/DateUtils.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/CoolTree.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"

namespace Urequestcommand {

namespace {

std::string StatusText(int status) {
  switch (status) {
    case Urequestmodel::csDeleted:
      return "удалена";
    case Urequestmodel::csModified:
      return "изменена";
    case Urequestmodel::csInserted:
      return "добавлена";
    case Urequestmodel::csDetailsChanged:
      return "изменены строки детали";
    case Urequestmodel::csNoSource:
      return "нет исходной записи";
    default:
      return "без изменений";
  }
}

std::string Text(TStaticSet& data, const std::string& name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? field->AsString() : std::string();
}

//! The request number of a command-line text; false (after the message) when it is none.
bool ParseNumber(const std::string& text, int& number) {
  try {
    size_t used = 0;
    number = std::stoi(text, &used);
    if (used != text.size()) throw std::invalid_argument(text);
  } catch (const std::exception&) {
    Ulayercommands::Fail("номер заявки \"" + text + "\" не число");
    return false;
  }
  return true;
}

//! The header of request `number`, open (empty when there is none).
Ref<ILayer> OpenHeader(int number) {
  TLayersManager* manager = GetLayersManager();
  Ref<ILayer> header = manager->CreateLayer(Variant(std::string(Urequestmodel::kHeaderAlias)));
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue("$Layer.НомерЗаявки", Variant(number));
  dynamic_cast<TLayer*>(header.get())->Open(Ref<IInterface>(context), false);
  return header;
}

//! The book of the request as its detail "Редактор", with the request's changes merged in.
Ref<ILayer> OpenBook(const Ref<ILayer>& header) {
  Ref<ILayer> handbook = header->GetDetail(Urequestmodel::kEditorDetail, 0, false);
  Ucontrollersitf::CreateController(Urequestloading::TLoadModifedHandBook::RegisteredName)
      ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(handbook)}}));
  return handbook;
}

//! The options of each sub-command of "request" (with the database options, which stand
//! anywhere); "" names them all.
std::vector<Ucommandoptions::TOption> SubCommandOptions(const std::string& sub) {
  static const std::map<std::string, std::vector<Ucommandoptions::TOption>> kOptions{
      {"show", {{"--screenshot", 1}}},
      {"edit", {{"--new", 0}, {"--delete", 0}}},
      {"accept", {{"--force", 0}, {"--per-record", 0}, {"--choose", 1}}},
      {"compare", {{"--expand", 0}, {"--choose", 1}, {"--screenshot", 1}}}};
  std::vector<Ucommandoptions::TOption> options = Ucommandoptions::DatabaseOptions();
  for (const auto& [name, own] : kOptions)
    if (sub.empty() || name == sub)
      for (const Ucommandoptions::TOption& option : own)
        if (std::none_of(options.begin(), options.end(),
                         [&](const auto& known) { return known.Name == option.Name; }))
          options.push_back(option);
  return options;
}

//! The words after a sub-command's name read with its options.
Ucommandoptions::TCommandLine ParseSubCommand(const std::string& sub,
                                              const std::vector<std::string>& args) {
  return Ucommandoptions::Parse(args, SubCommandOptions(sub));
}

//! "request edit": edits one record of the request's book, saves and prints the stored change
//! of the record with its field changes.
int RunEdit(const std::vector<std::string>& args) {
  const Ucommandoptions::TCommandLine line = ParseSubCommand("edit", args);
  const bool insert = line.Has("--new"), remove = line.Has("--delete");
  const std::vector<std::string>& words = line.Positionals();
  int number = 0;
  if (words.empty()) return Ulayercommands::Fail("укажите номер заявки");
  if (!ParseNumber(words[0], number)) return 1;
  std::string key;
  std::vector<std::pair<std::string, std::string>> values;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& arg = words[i];
    if (const size_t eq = arg.find('='); eq != std::string::npos && eq > 0) {
      values.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    } else if (key.empty()) {
      key = arg;
    } else {
      return Ulayercommands::Fail("лишний аргумент \"" + arg + "\"");
    }
  }
  if (insert == !key.empty() || (insert && remove) || (remove && !values.empty()) ||
      (!remove && values.empty()))
    return Ulayercommands::Fail(
        "укажите: request edit НОМЕР_ЗАЯВКИ КЛЮЧ ПОЛЕ=ЗНАЧЕНИЕ..., request edit НОМЕР_ЗАЯВКИ "
        "--new ПОЛЕ=ЗНАЧЕНИЕ... или request edit НОМЕР_ЗАЯВКИ КЛЮЧ --delete");
  Ref<ILayer> header = OpenHeader(number);
  TStaticSet& headers = *header->GetData();
  if (headers.IsEmpty())
    return Ulayercommands::Fail("заявка " + std::to_string(number) + " не найдена");
  Ref<ILayer> book = OpenBook(header);
  Urequestrecording::ConnectRequestRecording(book);
  TStaticSet& data = *book->GetData();
  if (!insert) {
    // The key as stored, or a code whose stored key is its quoted text.
    const bool found = data.Locate("NaturalKey", Variant(key)) ||
                       data.Locate("NaturalKey", Variant("\"" + key + "\""));
    if (!found)
      return Ulayercommands::Fail("в справочнике заявки нет записи с ключом \"" + key + "\"");
  }
  if (remove) {
    data.Delete();
  } else {
    if (insert)
      data.Append();
    else
      data.Edit();
    for (const auto& [name, value] : values) {
      TField* field = data.FindField(name);
      if (!field) {
        data.Cancel();
        return Ulayercommands::Fail("в справочнике нет поля \"" + name + "\"");
      }
      if (value.empty())
        field->Clear();
      else
        field->SetAsString(value);
    }
    data.Post();
  }
  const TRecordHandle edited = data.GetBookmark();
  dynamic_cast<TLayer*>(book.get())->Save();
  if (!remove && edited && data.BookmarkValid(edited)) data.GotoBookmark(edited);
  const std::string stored =
      remove ? (key.front() == '"' ? key : "\"" + key + "\"") : Text(data, "NaturalKey");

  // What the database now holds for the record.
  Ref<ILayer> changes, fields;
  Urequestloading::LoadRequestsChanges(
      {Urequestmodel::TNCIRequestID(headers.FindField("FacialAccCls")
                                        ? headers.FieldByName("FacialAccCls")->Value()
                                        : Variant::Null(),
                                    number)},
      Urequestloading::ltBoth, nullptr, fields, changes);
  TStaticSet& changeRows = *changes->GetData();
  TStaticSet& fieldRows = *fields->GetData();
  int printed = 0;
  for (changeRows.First(); !changeRows.Eof(); changeRows.Next()) {
    if (Text(changeRows, "НатуральныйКлюч") != stored) continue;
    ++printed;
    TField* status = changeRows.FindField("СтатусИД");
    std::cout << "Изменение " << Text(changeRows, "Алиас") << " " << stored << ": "
              << StatusText(status && !status->IsNull() ? status->AsInteger() : 0) << "\n";
    for (fieldRows.First(); !fieldRows.Eof(); fieldRows.Next())
      if (Text(fieldRows, "НатуральныйКлюч") == stored &&
          Text(fieldRows, "Алиас") == Text(changeRows, "Алиас"))
        std::cout << "  \"" << Text(fieldRows, "ИмяПоля")
                  << "\": " << Text(fieldRows, "СтароеЗначение") << " -> "
                  << Text(fieldRows, "Значение") << "\n";
  }
  if (printed == 0) std::cout << "Изменений записи " << stored << " в заявке нет\n";
  return 0;
}

//! Prints a progress line on stderr for long work: every `step` items, and the last one.
class TProgress {
 public:
  TProgress(std::string what, size_t total) : what_(std::move(what)), total_(total) {}
  void Step(size_t done) {
    if (total_ < kLong || (done % kStep != 0 && done != total_)) return;
    std::cerr << what_ << ": " << done << " из " << total_ << "\n";
  }

 private:
  static constexpr size_t kLong = 2000, kStep = 1000;
  std::string what_;
  size_t total_;
};

//! One resulting change as the acceptance will see it.
struct TResulting {
  std::string Key;
  int Status = 0;
  bool Chosen = false;
  std::vector<Urequestadministration::TFieldChange> Fields;
};

//! The resulting changes of the book's own records, in the changes' order.
std::vector<TResulting> ResultingChanges(const Ref<ILayer>& changes, const std::string& alias) {
  std::vector<TResulting> list;
  TStaticSet& data = *changes->GetData();
  data.SetFiltered(false);
  data.SetIndexFieldNames(Urequestadministration::kAdministratorChangesIndex);
  for (data.First(); !data.Eof(); data.Next()) {
    TField* kind = data.FindField("ТипИзменений");
    if (!kind || kind->IsNull() || kind->AsInteger() != 1 || Text(data, "Алиас") != alias ||
        !Text(data, "НатуральныйКлючЗаголовка").empty())
      continue;
    TResulting change;
    change.Key = Text(data, "НатуральныйКлюч");
    TField* status = data.FindField("СтатусИД");
    change.Status = status && !status->IsNull() ? status->AsInteger() : 0;
    TField* chosen = data.FindField("Состояние");
    change.Chosen = chosen && !chosen->IsNull() && chosen->AsInteger() != 0;
    // The field changes of this change: its detail, asked for while it is current.
    if (Ref<ILayer> detail = changes->GetDetail("Детализация", 0, false)) {
      TStaticSet& rows = *detail->GetData();
      for (rows.First(); !rows.Eof(); rows.Next())
        change.Fields.push_back({Text(rows, "ИмяПоля"), Variant(Text(rows, "Значение")),
                                 Variant(Text(rows, "СтароеЗначение")), Variant()});
    }
    list.push_back(std::move(change));
  }
  return list;
}

//! The administrator's view of the requests named on the command line.
struct TAdministratorView {
  std::vector<int> Numbers;
  std::optional<int> Chosen;
  std::string Alias;
  Ref<ILayer> Changes, View;
};

//! Takes the requests "N [M...] [--choose N]" of `line`, opens the selected requests through the
//! builder and builds the book with their changes; 0, or 1 after the message.
int OpenAdministratorView(const Ucommandoptions::TCommandLine& line, TAdministratorView& out) {
  if (line.Has("--choose")) {
    int number = 0;
    if (!ParseNumber(line.Value("--choose"), number)) return 1;
    out.Chosen = number;
  }
  for (const std::string& word : line.Positionals()) {
    int number = 0;
    if (!ParseNumber(word, number)) return 1;
    if (std::find(out.Numbers.begin(), out.Numbers.end(), number) != out.Numbers.end())
      return Ulayercommands::Fail("заявка " + word + " указана дважды");
    out.Numbers.push_back(number);
  }
  if (out.Numbers.empty())
    return Ulayercommands::Fail("укажите номера заявок: НОМЕР_ЗАЯВКИ... [--choose НОМЕР]");
  if (out.Chosen &&
      std::find(out.Numbers.begin(), out.Numbers.end(), *out.Chosen) == out.Numbers.end())
    return Ulayercommands::Fail("заявка " + std::to_string(*out.Chosen) +
                                " после --choose не среди выбранных");

  // The selected requests, found by their numbers (bound as one list value).
  TLayersManager* manager = GetLayersManager();
  Ref<ILayer> found = manager->CreateLayer(Variant(std::string(Urequestmodel::kHeaderAlias)));
  Ref<IVariables> context = CoVariables::Create();
  std::vector<Variant> values;
  for (int number : out.Numbers) values.emplace_back(number);
  context->SetValue("$Layer.НомерЗаявки", Variant::ArrayOf(values));
  context->SetValue("$Layer.НомерЗаявки.Ограничение", Variant("in"));
  dynamic_cast<TLayer*>(found.get())->Open(Ref<IInterface>(context), false);
  TStaticSet& foundRows = *found->GetData();
  auto selected = MakeRef<TArrayList>();
  std::set<int> present;
  for (foundRows.First(); !foundRows.Eof(); foundRows.Next()) {
    Ref<IVariables> record = CoVariables::Create();
    record->SetValue("ID", foundRows.FieldByName("ID")->Value());
    selected->Add(Ref<IInterface>(record));
    present.insert(foundRows.FieldByName("НомерЗаявки")->AsInteger());
  }
  for (int number : out.Numbers)
    if (!present.count(number))
      return Ulayercommands::Fail("заявка " + std::to_string(number) + " не найдена");

  Ref<IParamValues> params =
      TParamValues::Create({{"СписокДокументов", Ref<IInterface>(selected)}});
  Ucontrollersitf::CreateController(Urequestadministration::TRequestBuilder::RegisteredName)
      ->Perform(params);
  out.Alias = params->Get_AsString("АлиасСлоя");
  out.Changes =
      Urequestadministration::AdministratorChanges(params->Get_AsItf<ILayer>("СписокЗаявок"));
  out.View = Urequestadministration::OpenAdministratorBook(out.Alias, out.Changes);
  return 0;
}

//! Ticks every change of the request asked (`onlyAsked`), or each record's head (all its
//! changes) when none was asked and `onlyAsked` is false.
void ChooseChanges(TAdministratorView& view, bool onlyAsked) {
  if (onlyAsked && !view.Chosen) return;
  TStaticSet& rows = *view.View->GetData();
  const bool filtered = rows.Filtered();
  rows.SetFiltered(false);
  std::vector<TRecordHandle> toChoose;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    TField* request = rows.FindField("НомерЗаявки");
    TField* account = rows.FindField("FacialAccClsAdm");
    const bool head = request->IsNull() && account->IsNull();
    if (view.Chosen ? !request->IsNull() && request->AsInteger() == *view.Chosen : head)
      toChoose.push_back(rows.GetBookmark());
  }
  TProgress choosing("Выбор изменений", toChoose.size());
  Urequestadministration::ChooseChanges(view.View, view.Changes, toChoose, true,
                                        [&choosing](size_t done) { choosing.Step(done); });
  rows.SetFiltered(filtered);
  rows.First();
}

//! A record of the administrator's changes: its book, its master's key and its own key.
using TRecordKey = std::tuple<std::string, std::string, std::string>;

//! The requests whose changes the administrator chose, as accepted on `today`: their change
//! records get the acceptance date and the choice ("Состояние" 1 when it was chosen), so that
//! the book can later be shown as it was before, and their headers the acceptance date. A
//! chosen change that was not applied (its record in `refused`, or in `lost`: another chosen
//! change won) leaves its request pending: its header and that change record are not stamped,
//! while its applied changes are. A change record stamped before keeps its date. Both layers are
//! joined to the book, whose one save writes them with the book's records.
void StampAcceptedRequests(const TAdministratorView& view, const Ref<ILayer>& book, int today,
                           const std::set<TRecordKey>& refused,
                           const std::vector<Urequestacceptance::TLostChange>& lost) {
  using TKey = std::tuple<int, int, std::string, std::string, std::string>;
  std::set<TKey> chosen, pending;
  for (const Urequestacceptance::TLostChange& change : lost)
    pending.insert(TKey{change.Request.RequestNumber(), change.Request.FacialAccount(),
                        change.Alias, change.Key, change.CaptionKey});
  std::vector<Urequestmodel::TNCIRequestID> accepted, unfinished;
  TStaticSet& rows = *view.Changes->GetData();
  const bool filtered = rows.Filtered();
  rows.SetFiltered(false);
  auto keyOf = [](TStaticSet& data) {
    TField* account = data.FindField("FacialAccCls");
    const Urequestmodel::TNCIRequestID id(account ? account->Value() : Variant::Null(),
                                          data.FieldByName("НомерЗаявки")->AsInteger());
    return std::pair{id,
                     TKey{id.RequestNumber(), id.FacialAccount(), Text(data, "Алиас"),
                          Text(data, "НатуральныйКлюч"), Text(data, "НатуральныйКлючЗаголовка")}};
  };
  auto add = [](std::vector<Urequestmodel::TNCIRequestID>& list,
                const Urequestmodel::TNCIRequestID& id) {
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
  };
  for (rows.First(); !rows.Eof(); rows.Next()) {
    TField* state = rows.FindField("Состояние");
    TField* number = rows.FindField("НомерЗаявки");
    if (!state || state->IsNull() || state->AsInteger() == 0 || !number || number->IsNull())
      continue;
    const auto [id, key] = keyOf(rows);
    chosen.insert(key);
    add(accepted, id);
    if (refused.count(TRecordKey{std::get<2>(key), std::get<4>(key), std::get<3>(key)}))
      pending.insert(key);
    if (pending.count(key)) add(unfinished, id);
  }
  rows.SetFiltered(filtered);
  if (accepted.empty()) return;
  auto isUnfinished = [&](const Urequestmodel::TNCIRequestID& id) {
    return std::find(unfinished.begin(), unfinished.end(), id) != unfinished.end();
  };

  Ref<ILayer> changes, unused;
  Urequestloading::LoadRequestsChanges(accepted, Urequestloading::ltChanges, nullptr, unused,
                                       changes);
  TStaticSet& stored = *changes->GetData();
  for (stored.First(); !stored.Eof(); stored.Next()) {
    const auto [id, key] = keyOf(stored);
    TField* date = stored.FieldByName("AcceptDate");
    if (!date->IsNull()) continue;
    // A pending request keeps its changes not applied (and those not chosen) open.
    if (isUnfinished(id) && (pending.count(key) || !chosen.count(key))) continue;
    stored.Edit();
    date->SetValue(Variant(today));
    stored.FieldByName("Состояние")->SetValue(Variant(chosen.count(key) ? 1 : 0));
    stored.Post();
  }
  Ref<ILayer> headers =
      GetLayersManager()->CreateLayer(Variant(std::string(Urequestmodel::kHeaderAlias)));
  Ref<IVariables> context = CoVariables::Create();
  std::vector<Variant> numbers;
  for (const auto& id : accepted) numbers.emplace_back(id.RequestNumber());
  context->SetValue("$Layer.НомерЗаявки", Variant::ArrayOf(numbers));
  context->SetValue("$Layer.НомерЗаявки.Ограничение", Variant("in"));
  dynamic_cast<TLayer*>(headers.get())->Open(Ref<IInterface>(context), false);
  TStaticSet& headerRows = *headers->GetData();
  for (headerRows.First(); !headerRows.Eof(); headerRows.Next()) {
    TField* account = headerRows.FindField("FacialAccCls");
    const Urequestmodel::TNCIRequestID id(account ? account->Value() : Variant::Null(),
                                          headerRows.FieldByName("НомерЗаявки")->AsInteger());
    if (std::find(accepted.begin(), accepted.end(), id) == accepted.end() || isUnfinished(id))
      continue;
    headerRows.Edit();
    headerRows.FieldByName("AcceptDate")->SetValue(Variant(today));
    headerRows.Post();
  }
  for (const Ref<ILayer>& joined : {changes, headers})
    MakeRef<TAddLayerToJoinedController>()->Perform(TParamValues::Create(
        {{"Слой", Ref<IInterface>(joined)}, {"Заголовок", Ref<IInterface>(book)}}));
}

}  // namespace

//! What one acceptance keeps between its steps.
struct TRequestAcceptance::TState {
  Urequestacceptance::TAcceptOptions Options;
  //! Record by record: each changed record is read alone, changed and saved at once.
  bool PerRecord = false;
  TAdministratorView View;
  Ref<ILayer> Book;
  std::vector<TResulting> Resulting;
  std::vector<Urequestacceptance::TLostChange> Lost;
  std::vector<Urequestacceptance::TChangeOutcome> Report;
};

TRequestAcceptance::TRequestAcceptance() : state_(std::make_unique<TState>()) {}
TRequestAcceptance::~TRequestAcceptance() = default;

Ref<ILayer> TRequestAcceptance::Book() const {
  return state_->Book;
}

int TRequestAcceptance::Prepare(const std::vector<std::string>& args) {
  TState& state = *state_;
  const Ucommandoptions::TCommandLine line = ParseSubCommand("accept", args);
  state.Options.Force = line.Has("--force");
  state.PerRecord = line.Has("--per-record");
  TAdministratorView& view = state.View;
  if (OpenAdministratorView(line, view) != 0) return 1;
  ChooseChanges(view, false);
  const std::string& alias = view.Alias;
  state.Lost = Urequestacceptance::LostChanges(view.Changes);

  // Accepted over the book as read now: its records' versions guard the save, so a record
  // another administrator changes meanwhile fails the save instead of being overwritten.
  state.Book = GetLayersManager()->CreateLayer(Variant(alias));
  dynamic_cast<TLayer*>(state.Book.get())->Open();
  state.Book->GetContextParams()->SetValue(Urequestmodel::kHistoryParam,
                                           Variant(Ref<IInterface>(view.Changes)));
  state.Resulting = ResultingChanges(view.Changes, alias);
  if (state.Resulting.size() >= 2000)
    std::cerr << "Принятие изменений: " << state.Resulting.size() << " записей\n";
  try {
    state.Report =
        Urequestacceptance::AcceptChosenChanges(state.Book, state.PerRecord, state.Options);
    std::set<TRecordKey> refused;
    for (const auto& outcome : state.Report)
      if (outcome.Failed())
        refused.insert(TRecordKey{outcome.Alias, outcome.CaptionKey, outcome.Key});
    StampAcceptedRequests(view, state.Book, Vmdateutils::DateEx(), refused, state.Lost);
  } catch (const std::exception& e) {
    // Record by record, the records saved before the failing one stay saved; no request is
    // stamped, so a later acceptance finds them in the book.
    return Ulayercommands::Fail(
        (state.PerRecord ? "изменения приняты не полностью (записи до ошибки сохранены), "
                           "заявки не отмечены принятыми: "
                         : "изменения не приняты, справочник не изменён: ") +
        std::string(e.what()));
  }
  return 0;
}

void TRequestAcceptance::Save() {
  dynamic_cast<TLayer*>(state_->Book.get())->Save();
}

int TRequestAcceptance::Print(std::ostream& out) const {
  const TState& state = *state_;
  const std::string& alias = state.View.Alias;
  const auto& report = state.Report;
  int applied = 0;
  bool refusedAny = !state.Lost.empty();
  out << "Заявки";
  for (int number : state.View.Numbers) out << " " << number;
  out << ": " << alias << "\n";
  for (const TResulting& change : state.Resulting) {
    if (!change.Chosen || change.Status == Urequestmodel::csNone) {
      out << "  " << change.Key << ": не выбрана\n";
      continue;
    }
    auto outcome = std::find_if(report.begin(), report.end(), [&](const auto& o) {
      return o.Alias == alias && o.CaptionKey.empty() && o.Key == change.Key;
    });
    if (outcome == report.end()) {
      out << "  " << change.Key << ": " << StatusText(change.Status) << "\n";
      continue;
    }
    using Urequestacceptance::TAcceptOutcome;
    if (outcome->Outcome != TAcceptOutcome::Applied) {
      refusedAny = refusedAny || outcome->Failed();
      out << "  " << change.Key << ": " << Urequestacceptance::OutcomeText(*outcome) << "\n";
      continue;
    }
    ++applied;
    out << "  " << change.Key << ": " << StatusText(change.Status) << "\n";
    // The values the book held just before the write.
    if (change.Status != Urequestmodel::csDeleted)
      for (const auto& field : outcome->Fields)
        out << "    \"" << field.Name << "\": " << VarToStr(field.Before) << " -> "
            << VarToStr(field.After) << "\n";
  }
  // The changes below the book's records.
  for (const auto& outcome : report) {
    if (outcome.CaptionKey.empty()) continue;
    applied += outcome.Outcome == Urequestacceptance::TAcceptOutcome::Applied ? 1 : 0;
    refusedAny = refusedAny || outcome.Failed();
    out << "  " << outcome.Alias << " " << outcome.CaptionKey << ";" << outcome.Key << ": "
        << (outcome.Outcome == Urequestacceptance::TAcceptOutcome::Applied
                ? StatusText(outcome.Status)
                : Urequestacceptance::OutcomeText(outcome))
        << "\n";
  }
  for (const Urequestacceptance::TLostChange& change : state.Lost)
    out << "  " << change.Key << " (заявка " << change.Request.RequestNumber()
        << "): не применена: выбрана заявка " << change.Winner << "\n";
  out << "применено: " << applied << "\n";
  if (refusedAny) {
    out << "заявки с неприменёнными изменениями остаются на рассмотрении\n";
    return 2;
  }
  return 0;
}

namespace {

//! "request accept": the administrator's view of the requests, the choice, the acceptance into
//! the book and its one save (with --per-record each changed record is read alone and saved at
//! once, the stamps after them); prints what became of each chosen change. A change of a record
//! changed since its request was made is refused unless --force is given; a change not applied
//! leaves its request pending and the command ends with 2.
int RunAccept(const std::vector<std::string>& args) {
  TRequestAcceptance acceptance;
  if (acceptance.Prepare(args) != 0) return 1;
  try {
    acceptance.Save();
  } catch (const std::exception& e) {
    return Ulayercommands::Fail("изменения не приняты, справочник не изменён: " +
                                std::string(e.what()));
  }
  return acceptance.Print(std::cout);
}

//! Opens every record's group: the requests' rows show under their heads.
void ExpandGroups(TAdministratorView& view) {
  TStaticSet& rows = *view.View->GetData();
  std::vector<TRecordHandle> heads;
  for (rows.First(); !rows.Eof(); rows.Next())
    if (TField* counter = rows.FindField(Ucooltree::kGroupCounterField);
        counter && !counter->IsNull() && counter->AsInteger() == 1)
      heads.push_back(rows.GetBookmark());
  for (TRecordHandle head : heads) {
    rows.GotoBookmark(head);
    Urequestadministration::ToggleGroup(view.View, true);
  }
  rows.First();
}

//! "request compare": the administrator's view of the requests in the grid window (a PNG with
//! --screenshot), the changes of the request asked with --choose ticked, every group open with
//! --expand.
int RunCompare(int& argc, char** argv, const std::vector<std::string>& args) {
  TAdministratorView view;
  Uuiplugin::TGridRequest request;
  const Ucommandoptions::TCommandLine line = ParseSubCommand("compare", args);
  const bool expand = line.Has("--expand");
  request.Screenshot = line.Value("--screenshot");
  if (OpenAdministratorView(line, view) != 0) return 1;
  ChooseChanges(view, true);
  if (expand) ExpandGroups(view);
  if (request.Screenshot.empty())
    if (const std::string reason = Uuiplugin::NoDisplayReason(); !reason.empty())
      return Ulayercommands::Fail(reason);
  request.Alias = view.Alias;
  request.Layer = Ref<TLayer>(dynamic_cast<TLayer*>(view.View.get()));
  request.Interface = Urequestadministration::TConnectLayerToView::RegisteredName;
  Uuiplugin::TUiOutcome outcome = Uuiplugin::Load().ShowGrid(argc, argv, request);
  if (!outcome.Error.empty()) return Ulayercommands::Fail(outcome.Error);
  return outcome.Code;
}

}  // namespace

const char* Usage() {
  return "  request [--database ПУТЬ] show N [--screenshot ФАЙЛ.png]\n"
         "                                          справочник заявки N с её изменениями: статус\n"
         "                                          и сообщение контроля каждой записи (снимок:\n"
         "                                          сетка редактора заявки с цветами изменений)\n"
         "  request [--database ПУТЬ] edit N КЛЮЧ ПОЛЕ=ЗНАЧЕНИЕ...\n"
         "  request [--database ПУТЬ] edit N --new ПОЛЕ=ЗНАЧЕНИЕ...\n"
         "  request [--database ПУТЬ] edit N КЛЮЧ --delete\n"
         "                                          правка записи справочника в заявке N:\n"
         "                                          сохраняется как изменение заявки, которое\n"
         "                                          и печатается\n"
         "  request [--database ПУТЬ] compare N [M...] [--choose N] [--expand]\n"
         "          [--screenshot ФАЙЛ.png]          заявки одного справочника рядом: каждая\n"
         "                                          изменённая запись с изменениями заявок\n"
         "                                          под ней (--expand: все группы раскрыты;\n"
         "                                          окно или снимок)\n"
         "  request [--database ПУТЬ] accept N [M...] [--choose N] [--force]\n"
         "          [--per-record]\n"
         "                                          сравнение заявок одного справочника: выбор\n"
         "                                          изменений заявки N (без --choose - всех\n"
         "                                          изменений каждой записи), принятие их в\n"
         "                                          справочник одним сохранением и перечень\n"
         "                                          применённого; изменение записи, изменённой\n"
         "                                          после подачи заявки, принимается только с\n"
         "                                          --force; заявка с неприменённым изменением\n"
         "                                          остаётся на рассмотрении (код выхода 2);\n"
         "                                          --per-record: каждая запись читается и\n"
         "                                          сохраняется отдельно\n";
}

int RunRequestCommand(int& argc, char** argv, const std::vector<std::string>& args) {
  try {
    // The database options stand anywhere; the others belong to a sub-command and follow its
    // name. Every option is checked before the database opens.
    const Ucommandoptions::TCommandLine line = Ucommandoptions::Parse(args, SubCommandOptions(""));
    const std::string sub = line.Positionals().empty() ? std::string() : line.Positionals()[0];
    Ucommandoptions::Parse(line.Before(0), Ucommandoptions::DatabaseOptions());
    const Ucommandoptions::TCommandLine show = ParseSubCommand(sub, line.After(0));
    std::vector<std::string> rest;
    Ulayercommands::StartCommandSystem(line.Words({"--database", "--settings"}), rest);
    if (sub == "accept") return RunAccept(line.After(0));
    if (sub == "compare") return RunCompare(argc, argv, line.After(0));
    if (sub == "edit" && rest.size() >= 3) return RunEdit(line.After(0));
    const std::string screenshot = show.Value("--screenshot");
    if (sub != "show" || show.Positionals().size() != 1)
      return Ulayercommands::Fail(
          "укажите: request show НОМЕР_ЗАЯВКИ [--screenshot ФАЙЛ.png], request edit "
          "НОМЕР_ЗАЯВКИ ... или request accept НОМЕР_ЗАЯВКИ...");
    rest = {sub, show.Positionals()[0]};
    int number = 0;
    if (!ParseNumber(rest[1], number)) return 1;
    Ref<ILayer> header = OpenHeader(number);
    TStaticSet& headers = *header->GetData();
    if (headers.IsEmpty()) return Ulayercommands::Fail("заявка " + rest[1] + " не найдена");
    Ref<ILayer> handbook = OpenBook(header);
    if (!screenshot.empty()) {
      // The editor's grid as the request editor shows it: rows and cells coloured by the
      // request's changes, old values in the hints.
      Uuiplugin::TGridRequest request;
      request.Alias = Text(headers, "АлиасСлоя");
      request.Layer = Ref<TLayer>(dynamic_cast<TLayer*>(handbook.get()));
      request.Screenshot = screenshot;
      request.Interface = Urequestdisplay::TUpdateStyleForRecordStatusController::RegisteredName;
      Uuiplugin::TUiOutcome outcome = Uuiplugin::Load().ShowGrid(argc, argv, request);
      if (!outcome.Error.empty()) return Ulayercommands::Fail(outcome.Error);
      return outcome.Code;
    }
    TStaticSet& data = *handbook->GetData();
    std::vector<std::string> fields;
    Ref<ILayerFieldsDescription> described = handbook->GetDescription()->GetFieldsDescription();
    for (described->First(); !described->Eof(); described->Next())
      if (described->FieldRole() == 1 || described->FieldRole() == 2)
        fields.push_back(described->FieldName());
    std::cout << "Заявка " << number << ": " << Text(headers, "АлиасСлоя") << "\n";
    for (data.First(); !data.Eof(); data.Next()) {
      TField* status = data.FindField("UpdateStatus");
      std::cout << "  [" << StatusText(status && !status->IsNull() ? status->AsInteger() : 0)
                << "]";
      for (const std::string& name : fields) std::cout << " " << name << "=" << Text(data, name);
      const std::string message = Text(data, "ControlMessage");
      if (!message.empty()) std::cout << " | " << message;
      std::cout << "\n";
    }
    std::cout << "строк: " << data.RecordCount() << "\n";
    return 0;
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}

}  // namespace Urequestcommand
