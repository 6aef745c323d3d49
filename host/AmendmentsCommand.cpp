/*
 * Runs the "amendments" console command: the entry point parses the words, picks a subcommand and
 * hands it the parsed line. The rows, record, apply and table subcommands open one layer with a
 * prepared context, run registered controllers over it where needed and print the result; the tree
 * copies whole register layers into text rows and joins them in memory. The balance subcommand
 * drives a manager object through its properties, where reading a property can itself do the work.
 * Usage mistakes return through Fail, and exceptions raised deeper end in the same Fail. Context
 * variables and controller parameters have to be filled before the layer is opened or Perform is
 * called.
 */
#include "host/AmendmentsCommand.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>

#include "amendments/ApplyModifications.h"
#include "amendments/ModificationModel.h"
#include "amendments/tables/TruncBalanceLoad.h"
#include "amendments/tables/TruncBalanceModel.h"
#include "amendments/tables/TruncBalanceRegistration.h"
#include "amendments/tables/TruncTable.h"
#include "amendments/tables/TruncTableApply.h"
#include "amendments/tables/TruncTableOperations.h"
#include "amendments/tables/TruncTableSave.h"
#include "host/CommandOptions.h"
#include "host/HostSession.h"
#include "host/LayerCommands.h"
#include "host/SplitCommand.h"
#include "host/UiPlugin.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/modifications/ModificationConditions.h"
#include "layer-runtime/solver/LayerCalcControllers.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"

namespace Uamendmentscommand {

namespace {

// Top level of the tree; amendments point at its rows through "Проект_ИД".
constexpr const char* kBillsAlias = "Закон.Данные.ПроектыЗаконов";

// One list serves the subcommands, and each of them reads just the options it knows. The number is
// how many values follow the option: "--years" takes one, "--save" is a bare flag.
std::vector<Ucommandoptions::TOption> Options() {
  return Ucommandoptions::Join(
      {{"--operation", 1},
       {"--with-base", 0},
       {"--hide-deleted", 0},
       {"--delete", 0},
       {"--new", 0},
       {"--no-collapse", 0},
       {"--no-source", 0},
       {"--amendments", 1},
       {"--requests", 1},
       {"--amendment", 1},
       {"--years", 1},
       {"--set", 1},
       {"--save", 0},
       {"--screenshot", 1},
       {"--request", 1},
       {"--basis-type", 1},
       {"--next", 0},
       {"--prev", 0},
       {"--balances", 0},
       {"--list-screenshot", 1}},
      Ucommandoptions::Join(Usplitcommand::Options(), Ucommandoptions::DatabaseOptions()));
}

// A missing field and a null one both give an empty string, and callers rely on that: an empty
// "UpdateGroupIndex" is how RunRecord recognises a base row. The function shares its name with the
// namespace Text, but before "::" C++ looks up just namespaces and types, so Text::Trim still
// resolves.
std::string Text(TStaticSet& data, const std::string& name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? Text::Trim(field->AsString()) : std::string();
}

//! A row of a register layer, as the tree prints it.
struct TNode {
  std::map<std::string, std::string> Values;
  // Unlike the map's own operator, this one works on a const node and inserts nothing. A field
  // that was not requested from Rows reads as empty, so a new reader of a field must also add its
  // name to the list given to Rows.
  std::string operator[](const std::string& name) const {
    auto it = Values.find(name);
    return it == Values.end() ? std::string() : it->second;
  }
};

//! The rows of a layer with the fields `names`, in the layer's order.
std::vector<TNode> Rows(const Ref<ILayer>& layer, const std::vector<std::string>& names) {
  // Values are copied out as trimmed texts, so the result outlives the layer and callers can pass
  // a temporary one. The walk leaves the layer's cursor past the last row.
  std::vector<TNode> rows;
  TStaticSet& data = *layer->GetData();
  for (data.First(); !data.Eof(); data.Next()) {
    TNode node;
    for (const std::string& name : names) node.Values[name] = Text(data, name);
    rows.push_back(std::move(node));
  }
  return rows;
}

// Text that is empty, does not start with a number or overflows counts as 0, so a request without
// a priority sorts as priority 0 instead of stopping the tree. std::stoll reads leading digits, so
// "12a" gives 12.
long long AsNumber(const std::string& text) {
  try {
    return text.empty() ? 0 : std::stoll(text);
  } catch (const std::exception&) {
    return 0;
  }
}

//! "принята", "отклонена" or "не принята" by the acceptance and rejection dates.
std::string State(const TNode& node) {
  // Rejection is tested first, so a row that has both dates counts as rejected. A date stored as
  // "0" is treated like a missing one.
  if (!node["RejectDate"].empty() && node["RejectDate"] != "0") return "отклонена";
  if (!node["AcceptDate"].empty() && node["AcceptDate"] != "0") return "принята";
  return "не принята";
}

//! A register layer opened whole, without version restrictions.
Ref<ILayer> OpenWhole(const std::string& alias) {
  // The variable that lifts the version restriction has to be in the set handed to Open, because
  // it affects which rows are read. The cast to a reference raises std::bad_cast if the created
  // layer is not a TLayer.
  Ref<ILayer> layer = GetLayersManager()->CreateLayer(Variant(alias), 1);
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue("$Version.ВыбратьБезОграничений", Variant(1));
  dynamic_cast<TLayer&>(*layer).Open(Ref<IInterface>(vars));
  return layer;
}

// Bills, amendments, requests and operations are all read and the data rows counted before the
// first line is printed. Nested loops then join the lists by comparing the text of "ИД" with the
// parent field. A row whose parent is not in the list above it does not appear: a request of an
// unlisted amendment is skipped without a message.
int RunTree() {
  const std::vector<TNode> bills =
      Rows(OpenWhole(kBillsAlias), {"ИД", "НомерПроекта", "Наименование"});
  const std::vector<TNode> amendments =
      Rows(OpenWhole(Umodificationmodel::kAmendmentsAlias),
           {"ИД", "НомерПоправки", "ИмяПоправки", "Проект_ИД", "AcceptDate", "RejectDate"});
  // Every request, and the operations of every request, through the register's routines.
  Ref<ILayer> requestLayer = Umodificationmodel::OpenRequests(nullptr);
  std::vector<TNode> requests =
      Rows(requestLayer, {"ИД", "Номер", "Приоритет", "Поправка_ИД", "AcceptDate", "RejectDate"});
  std::vector<TNode> operations =
      Rows(Umodificationmodel::OpenOperationsOfRequests(requestLayer, nullptr),
           {"ИД", "НомерОперации", "ТипОперации", "Слой_Алиас", "Заявка_ИД"});
  // Higher priority comes first, and equal priorities go by ascending number. Requests given as
  // priority/number 5/1, 10/3 and 10/2 print as 10/2, 10/3, 5/1. Full ties keep the layer's order
  // because the sort is stable.
  std::stable_sort(requests.begin(), requests.end(), [](const TNode& a, const TNode& b) {
    const long long pa = AsNumber(a["Приоритет"]), pb = AsNumber(b["Приоритет"]);
    return pa != pb ? pa > pb : AsNumber(a["Номер"]) < AsNumber(b["Номер"]);
  });
  // The numbers are compared as numbers: as texts, "10" would come before "9".
  std::stable_sort(operations.begin(), operations.end(), [](const TNode& a, const TNode& b) {
    return AsNumber(a["НомерОперации"]) < AsNumber(b["НомерОперации"]);
  });
  // The amendment rows of each operation, read per layer in one call.
  std::map<std::string, std::string> idsByLayer;
  // Operations 4 and 7 on one layer collect as "4,7". The lookup inside the condition creates the
  // empty entry on first use, so no comma leads the list. An operation without a layer alias is
  // left out here and shows a count of 0 later.
  for (const TNode& operation : operations)
    if (!operation["Слой_Алиас"].empty())
      idsByLayer[operation["Слой_Алиас"]] +=
          (idsByLayer[operation["Слой_Алиас"]].empty() ? "" : ",") + operation["ИД"];
  std::map<std::string, int> rowsOf;  // operation ИД → amendment rows
  // One opening per layer covers all its operations; opening per operation would repeat the query.
  // "UpdateGroupIndex" holds the operation's "ИД", so counting the rows by its text splits the
  // joint result back into operations.
  for (const auto& [alias, ids] : idsByLayer) {
    Ref<ILayer> rows = Umodificationmodel::OpenLayerByUpdateGroups(alias, ids, nullptr);
    TStaticSet& data = *rows->GetData();
    for (data.First(); !data.Eof(); data.Next()) ++rowsOf[Text(data, "UpdateGroupIndex")];
  }
  for (const TNode& bill : bills) {
    std::cout << "[" << bill["ИД"] << "] Законопроект " << bill["НомерПроекта"] << " "
              << bill["Наименование"] << "\n";
    for (const TNode& amendment : amendments) {
      if (amendment["Проект_ИД"] != bill["ИД"]) continue;
      std::cout << "  [" << amendment["ИД"] << "] Поправка №" << amendment["НомерПоправки"] << " "
                << amendment["ИмяПоправки"] << " (" << State(amendment) << ")\n";
      for (const TNode& request : requests) {
        if (request["Поправка_ИД"] != amendment["ИД"]) continue;
        std::cout << "    [" << request["ИД"] << "] Заявка №" << request["Номер"] << " приоритет "
                  << request["Приоритет"] << " (" << State(request) << ")\n";
        for (const TNode& operation : operations) {
          if (operation["Заявка_ИД"] != request["ИД"]) continue;
          // An operation that had no rows is absent from the map, and the lookup then creates it
          // with 0.
          std::cout << "      [" << operation["ИД"] << "] Операция №" << operation["НомерОперации"]
                    << " тип " << operation["ТипОперации"] << " " << operation["Слой_Алиас"]
                    << ": строк данных " << rowsOf[operation["ИД"]] << "\n";
        }
      }
    }
  }
  return 0;
}

// The options give four selections. With none, the context stays empty; --operation alone asks for
// the rows of those operations; --with-base alone sets the base variable; both together add a
// condition that admits base rows and the listed operations. The context must be complete before
// the layer is opened, since it shapes the query.
int RunRows(const Ucommandoptions::TCommandLine& line) {
  const std::vector<std::string>& words = line.Positionals();
  if (words.size() != 2)
    return Ulayercommands::Fail(
        "укажите: amendments rows ПСЕВДОНИМ [--operation ИД[,ИД...]] "
        "[--with-base] [--hide-deleted]");
  std::vector<std::string> ids;
  if (line.Has("--operation")) {
    // The items must consist of digits because they are joined into the text of a query condition
    // below. "12" passes, while "-1" or "1 or 2" ends the command before any layer is opened.
    for (const std::string& item : Text::CommaTextSplit(line.Value("--operation"))) {
      const std::string id = Text::Trim(item);
      if (id.empty() ||
          !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return Ulayercommands::Fail("--operation: \"" + item + "\" не номер операции");
      ids.push_back(id);
    }
    if (ids.empty()) return Ulayercommands::Fail("--operation: укажите номера операций");
  }
  std::string list;
  for (const std::string& id : ids) list += (list.empty() ? "" : ",") + id;
  Ref<IVariables> context = CoVariables::Create();
  const bool withBase = line.Has("--with-base");
  if (withBase) context->SetValue(Umodifications::kWithBaseVar, Variant(1));
  // The list goes in as one text, and the companion variable ending in ".Ограничение" names the
  // comparison "in", so that "3,5" stands for two numbers and not for one value. With the base
  // rows the same list gives "(UpdateGroupIndex is null) or (UpdateGroupIndex in (3,5))".
  if (!ids.empty() && !withBase) {
    context->SetValue(Umodifications::kUpdateGroupVar, Variant(list));
    context->SetValue(std::string(Umodifications::kUpdateGroupVar) + ".Ограничение", Variant("in"));
  } else if (!ids.empty()) {
    // The base rows and those of the operations, and no row of another operation.
    context->SetValue(
        "Condition", Variant("(UpdateGroupIndex is null) or (UpdateGroupIndex in (" + list + "))"));
  }
  if (line.Has("--hide-deleted")) context->SetValue(Umodifications::kHideDeletedVar, Variant(1));
  // The opener gets the session options first and then the alias. words[0] is the subcommand
  // itself, so the alias is words[1].
  std::vector<std::string> openArgs = line.Options({"--database", "--settings"});
  openArgs.push_back(words[1]);
  Ulayercommands::TCommandLayer opened = Ulayercommands::OpenCommandLayer(openArgs, context);
  // The deletion marks go from the rows in memory, as the layer's restriction for them says.
  if (line.Has("--hide-deleted"))
    Ucontrollersitf::CreateController(TLayerFilterController::RegisteredName)
        ->Perform(TParamValues::Create({{"Layer", Ref<IInterface>(Ref<ILayer>(opened.Layer))}}));
  Ulayercommands::PrintLayerRows(opened, std::cout, {"UpdateStatus", "UpdateGroupIndex"});
  return 0;
}

//! An operation number as the user wrote it; raises naming the argument otherwise.
int OperationNumber(const std::string& text) {
  // The nine-digit limit keeps std::stoi within a 32-bit int: 999999999 fits, while a ten-digit
  // number may not. Signs are refused, blanks around the number are dropped, and 0 is accepted.
  const std::string id = Text::Trim(text);
  if (id.empty() || id.size() > 9 ||
      !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw EBaseException("\"" + text + "\" не номер операции");
  return std::stoi(id);
}

//! Writes the text a user gave into a field: numbers with a point whatever the locale.
void SetFieldText(TField& field, const std::string& text) {
  // "ПОЛЕ=" with nothing after the sign stores null, not an empty string or a zero.
  if (text.empty()) {
    field.Clear();
    return;
  }
  // These two types take a parsed double, and text that does not parse raises an error naming the
  // field. Other types, integers and dates among them, go through SetAsString and the field's own
  // conversion.
  if (field.DataType() == ftFloat || field.DataType() == ftCurrency) {
    double number = 0;
    if (!TryStrToFloat(text, number))
      throw EBaseException("значение \"" + text + "\" поля \"" + field.FieldName() + "\" не число");
    field.SetAsFloat(number);
    return;
  }
  field.SetAsString(text);
}

//! "ID, UpdateStatus, UpdateGroupIndex, values" of the current row: the described fields of
//! roles 1 to 4 in their order.
std::string RowLine(TStaticSet& data, const Ref<ILayerDescription>& description) {
  // A missing field and a null one both print as "-", so each line has the same leading parts for
  // every row.
  auto text = [&](const std::string& name) {
    TField* field = data.FindField(name);
    return field && !field->IsNull() ? field->AsString() : std::string("-");
  };
  std::string line = "ID=" + text("ID") + ", UpdateStatus=" + text("UpdateStatus") +
                     ", UpdateGroupIndex=" + text("UpdateGroupIndex");
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  // The description is walked by its own cursor, and FieldRole and FieldName speak of the entry it
  // stands on. A field that is described but not present in the data set is passed over.
  for (fields->First(); !fields->Eof(); fields->Next())
    if (fields->FieldRole() >= 1 && fields->FieldRole() <= 4 && data.FindField(fields->FieldName()))
      line += ", " + fields->FieldName() + "=" + text(fields->FieldName());
  return line;
}

//! The context of a layer that shows its base rows and the rows of one operation.
Ref<IVariables> BaseAndOperationContext(int operation) {
  Ref<IVariables> context = CoVariables::Create();
  // For operation 5 the condition reads "(UpdateGroupIndex is null) or (UpdateGroupIndex = 5)".
  // The base flag and the condition go together: the flag asks for base rows, and the condition
  // keeps the rows of other operations out.
  context->SetValue(Umodifications::kWithBaseVar, Variant(1));
  context->SetValue("Condition", Variant("(UpdateGroupIndex is null) or (UpdateGroupIndex = " +
                                         std::to_string(operation) + ")"));
  return context;
}

// The words are checked in full before the layer is opened. The row is then appended, edited or
// deleted in memory, the save controller turns that change into rows of the operation, and Save
// comes last. An unknown field or an unreadable number raises before Save, so nothing is stored in
// that case.
int RunRecord(const Ucommandoptions::TCommandLine& line) {
  const std::vector<std::string>& words = line.Positionals();
  const bool deleting = line.Has("--delete"), adding = line.Has("--new");
  if (words.size() < 3 || (deleting && adding))
    return Ulayercommands::Fail(
        "укажите: amendments record ПСЕВДОНИМ ОПЕРАЦИЯ КЛЮЧ=ЗНАЧ[,КЛЮЧ=ЗНАЧ] ПОЛЕ=ЗНАЧ... | "
        "--delete | --new ПОЛЕ=ЗНАЧ...");
  const int operation = OperationNumber(words[2]);
  std::vector<std::string> openArgs = line.Options({"--database", "--settings"});
  openArgs.push_back(words[1]);
  // Index of the first ПОЛЕ=ЗНАЧ word. With --new it follows the operation directly; otherwise
  // words[3] is the row's key and the values start at 4.
  size_t next = 3;
  std::string located;
  if (adding) {
    // No stored row has the identifier 0: the layer opens empty and receives the new row.
    openArgs.push_back("ID=0");
  } else {
    if (words.size() < 4) return Ulayercommands::Fail("укажите ключ строки: КЛЮЧ=ЗНАЧ[,КЛЮЧ=ЗНАЧ]");
    located = words[3];
    // Commas only part the keys: a code keeps its blanks.
    for (size_t from = 0; from <= words[3].size();) {
      // "A=1 2,B=3" gives "A=1 2" and "B=3". After a trailing comma `from` equals the size, which
      // substr allows; the item is empty and is dropped. The next step sets `from` past the size
      // and ends the loop.
      size_t comma = words[3].find(',', from);
      if (comma == std::string::npos) comma = words[3].size();
      const std::string item = Text::Trim(words[3].substr(from, comma - from));
      if (!item.empty()) openArgs.push_back(item);
      from = comma + 1;
    }
    next = 4;
  }
  std::vector<std::pair<std::string, std::string>> values;
  for (size_t i = next; i < words.size(); ++i) {
    std::string name, value;
    if (!Text::SplitNameValue(words[i], name, value))
      return Ulayercommands::Fail("поле без значения: \"" + words[i] + "\"");
    // The name is trimmed but the value is kept as typed, so blanks inside or around it reach the
    // field.
    values.emplace_back(Text::Trim(name), value);
  }
  if (deleting && !values.empty())
    return Ulayercommands::Fail("--delete удаляет строку: значения полей не нужны");
  if (!deleting && values.empty())
    return Ulayercommands::Fail("укажите новые значения: ПОЛЕ=ЗНАЧ...");

  Ulayercommands::TCommandLayer opened =
      Ulayercommands::OpenCommandLayer(openArgs, BaseAndOperationContext(operation));
  TStaticSet& data = *opened.Layer->GetData();
  Ref<ILayerDescription> description = opened.Layer->GetDescription();
  if (adding) {
    data.Append();
  } else {
    // The operation's own row of the key when it has one, else the one base row.
    TRecordBuffer own = nullptr, base = nullptr;
    int bases = 0;
    // One pass finds both candidates: a row whose group is this operation, and rows with an empty
    // group, which are the base ones. Base rows are counted because more than one of them means
    // the key was incomplete.
    for (data.First(); !data.Eof(); data.Next()) {
      if (Text(data, "UpdateGroupIndex") == std::to_string(operation)) own = data.CurrentRecord();
      if (Text(data, "UpdateGroupIndex").empty()) {
        base = data.CurrentRecord();
        ++bases;
      }
    }
    if (!own && bases == 0)
      return Ulayercommands::Fail("в слое \"" + opened.Alias + "\" нет строки " + located);
    // Two base rows for the key "A=1" cannot be told apart, so the command stops and asks for more
    // key fields. When the operation already has its own row this check is not reached, however
    // many base rows match.
    if (!own && bases > 1)
      return Ulayercommands::Fail("ключу " + located + " отвечают строк: " + std::to_string(bases) +
                                  "; укажите все ключевые поля");
    // The operation's own row comes first, so a second edit builds on the first one. Starting
    // again from the base row would lose the values the operation has already set.
    data.GotoRecord(own ? own : base);
    if (deleting)
      data.Delete();
    else
      data.Edit();
  }
  // The field must be in the data set and in the layer's description. A technical column that the
  // description does not list is refused just like a misspelled name.
  for (const auto& [name, text] : values) {
    TField* field = data.FindField(name);
    if (!field || !description->GetFieldsDescription()->Find(name))
      throw EBaseException("в слое \"" + opened.Alias + "\" нет поля \"" + name + "\"");
    SetFieldText(*field, text);
  }
  // After a deletion the set is not in an edit state and there is nothing to post. An edited or
  // appended row has to be posted before the save controller looks at the rows.
  if (data.State() == dsEdit || data.State() == dsInsert) data.Post();
  Ucontrollersitf::CreateController(TSaveModificationController::RegisteredName)
      ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(Ref<ILayer>(opened.Layer))},
                                      {"Операция.ИД", Variant(operation)}}));
  // The rows the save writes, as they are written.
  std::vector<std::string> written;
  // The mask is switched to the three kinds of change, so deleted rows become visible to the walk
  // and unmodified ones drop out. The former mask is put back before Save, which then sees the set
  // as it was. The texts are collected first, while the rows still carry their pending status.
  const uint8_t kinds = data.GetUpdateRecordTypes();
  data.SetUpdateRecordTypes(rtModified | rtInserted | rtDeleted);
  for (data.First(); !data.Eof(); data.Next())
    written.push_back(RowLine(data, description) +
                      (data.UpdateStatus() == usDeleted ? " (удалена)" : ""));
  data.SetUpdateRecordTypes(kinds);
  // The rows are printed after Save returns, so a save that raises prints an error and no rows.
  opened.Layer->Save();
  if (written.empty()) std::cout << "записывать нечего\n";
  for (const std::string& row : written) std::cout << row << "\n";
  return 0;
}

//! The register's stored controllers that apply whole amendments and single requests.
constexpr const char* kApplyAmendments = "РеестрПоправок.ПоправкиКЗакону.ПрименитьПоправки";
// Both names are resolved when the controller is created. The parameter names passed in
// ApplyByRegister are part of the agreement with these stored controllers and have to change
// together with them.
constexpr const char* kApplyRequests = "РеестрПоправок.ПоправкиКЗакону.ПрименитьЗаявки";

//! The numbers of a comma list the user gave after `option`.
std::vector<int> Numbers(const std::string& option, const std::string& text) {
  // The numbers keep the order given, and duplicates are kept too. An argument that yields no
  // items raises an error naming the option.
  std::vector<int> numbers;
  for (const std::string& item : Text::CommaTextSplit(text))
    numbers.push_back(OperationNumber(item));
  if (numbers.empty()) throw EBaseException(option + ": укажите номера");
  return numbers;
}

//! A register row's field by its "ИД"; raises naming the row when there is none.
std::string RegisterField(const std::vector<TNode>& rows, int id, const std::string& field,
                          const std::string& what) {
  // The search compares texts, so the "ИД" must have been read by Rows along with `field`. If
  // `field` was not requested there, the answer is an empty string and not an error.
  for (const TNode& row : rows)
    if (row["ИД"] == std::to_string(id)) return row[field];
  throw EBaseException("в реестре нет " + what + " " + std::to_string(id));
}

//! Lays the listed amendments (`--amendments`) or requests (`--requests`) over the layer through
//! the register's stored controllers, as a stored pipeline runs them.
void ApplyByRegister(const Ucommandoptions::TCommandLine& line, const Ref<ILayer>& layer) {
  // The caller has checked that exactly one of the two options is given, so what is not
  // --amendments is --requests. The amendments are read for both branches, because a request
  // reaches its bill through its amendment.
  const std::vector<TNode> amendments =
      Rows(OpenWhole(Umodificationmodel::kAmendmentsAlias), {"ИД", "Проект_ИД"});
  if (line.Has("--amendments")) {
    const std::vector<int> ids = Numbers("--amendments", line.Value("--amendments"));
    std::string bill, list;
    // The controller takes a single "Документ.ИД" for the whole list, so the amendments must share
    // a bill. If 1 and 2 belong to bill 10 and 3 to bill 11, "1,2" goes on as one list, while
    // "1,3" raises before anything is applied.
    for (int id : ids) {
      const std::string of = RegisterField(amendments, id, "Проект_ИД", "поправки");
      if (!bill.empty() && of != bill)
        throw EBaseException("--amendments: поправки относятся к разным законопроектам");
      bill = of;
      list += (list.empty() ? "" : ",") + std::to_string(id);
    }
    Ucontrollersitf::CreateController(kApplyAmendments)
        ->Perform(TParamValues::Create({{"Документ.ИД", Variant(static_cast<int>(AsNumber(bill)))},
                                        {"Слой", Ref<IInterface>(layer)},
                                        {"Поправки.Список", Variant(list)}}));
    return;
  }
  const std::vector<TNode> requests =
      Rows(OpenWhole(Umodificationmodel::kRequestsAlias), {"ИД", "Поправка_ИД"});
  // Requests are applied one by one in the order given, each with a controller of its own. Every
  // step resolves the request to its amendment and the amendment to its bill, so the requests may
  // come from different bills.
  for (int id : Numbers("--requests", line.Value("--requests"))) {
    const int amendment =
        static_cast<int>(AsNumber(RegisterField(requests, id, "Поправка_ИД", "заявки")));
    const int bill =
        static_cast<int>(AsNumber(RegisterField(amendments, amendment, "Проект_ИД", "поправки")));
    Ucontrollersitf::CreateController(kApplyRequests)
        ->Perform(TParamValues::Create({{"Заявка.ИД", Variant(id)},
                                        {"Поправка.ИД", Variant(amendment)},
                                        {"Документ.ИД", Variant(bill)},
                                        {"Слой", Ref<IInterface>(layer)}}));
  }
}

int RunApply(const Ucommandoptions::TCommandLine& line) {
  const std::vector<std::string>& words = line.Positionals();
  const bool byRegister = line.Has("--amendments") || line.Has("--requests");
  if (line.Has("--amendments") && line.Has("--requests"))
    return Ulayercommands::Fail("укажите либо --amendments, либо --requests");
  // With a register option the operations follow from the amendments or requests, leaving two
  // words: the subcommand and the alias. Otherwise a third word lists the operations.
  if (words.size() != (byRegister ? 2u : 3u))
    return Ulayercommands::Fail(
        "укажите: amendments apply ПСЕВДОНИМ ОПЕРАЦИЯ[,ОПЕРАЦИЯ] | --amendments ИД[,ИД] | "
        "--requests ИД[,ИД] [--no-collapse] [--no-source]");
  std::vector<int> operations;
  if (!byRegister) {
    for (const std::string& item : Text::CommaTextSplit(words[2]))
      operations.push_back(OperationNumber(item));
    if (operations.empty()) return Ulayercommands::Fail("укажите номера операций");
  }
  std::vector<std::string> openArgs = line.Options({"--database", "--settings"});
  openArgs.push_back(words[1]);
  Ref<IVariables> context = CoVariables::Create();
  // The variables are set just to switch a behaviour off; without the options they stay absent and
  // the default applies. They must be in the context before opening, since the calls that apply
  // the operations later receive no such settings.
  if (line.Has("--no-collapse")) context->SetValue(Uapplymodifications::kCollapseVar, Variant(0));
  if (line.Has("--no-source")) context->SetValue(Uapplymodifications::kSourceDataVar, Variant(0));
  Ulayercommands::TCommandLayer opened = Ulayercommands::OpenCommandLayer(openArgs, context);
  if (byRegister)
    ApplyByRegister(line, Ref<ILayer>(opened.Layer));
  else
    Uapplymodifications::ApplyOperations(Ref<ILayer>(opened.Layer), operations);
  Ulayercommands::PrintLayerRows(opened, std::cout, {"UpdateStatus", "UpdateGroupIndex"});
  return 0;
}

//! A value typed into a cell: its row (from 1), its column and the text.
struct TTypedCell {
  int Row = 0;
  std::string Column, Text;
};

//! "ROW:COLUMN=VALUE"; raises naming the argument otherwise.
TTypedCell TypedCell(const std::string& text) {
  // The first colon and the first equals sign split the text, so the value may contain both:
  // "3:S=1:5=2" gives row 3, column "S" and text "1:5=2". An equals sign before the colon is
  // refused.
  const size_t colon = text.find(':'), eq = text.find('=');
  TTypedCell cell;
  if (colon == std::string::npos || eq == std::string::npos || eq < colon)
    throw EBaseException("--set: \"" + text + "\" не СТРОКА:КОЛОНКА=ЗНАЧЕНИЕ");
  const std::string row = Text::Trim(text.substr(0, colon));
  // The checks run left to right: std::stoi is reached when the text is one to six digits, so it
  // can neither fail nor overflow. Rows count from 1, hence 0 is refused.
  if (row.empty() || row.size() > 6 ||
      !std::all_of(row.begin(), row.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      std::stoi(row) < 1)
    throw EBaseException("--set: \"" + row + "\" не номер строки");
  cell.Row = std::stoi(row);
  cell.Column = Text::Trim(text.substr(colon + 1, eq - colon - 1));
  // An empty value is accepted, in contrast to an empty column: "3:S=" passes an empty text on to
  // the cell.
  cell.Text = Text::Trim(text.substr(eq + 1));
  if (cell.Column.empty()) throw EBaseException("--set: укажите колонку в \"" + text + "\"");
  return cell;
}

//! The money fields of a table that a year's sums are kept in: type 4, role 2, in their order.
std::vector<std::string> SumFieldsOf(ILayerFieldsDescription& fields) {
  // The position stands first in the pair, so sorting puts the fields in column order, with the
  // name breaking ties. Positions from kBasePosition upward belong to amendment columns and are
  // left out, or a column of an operation could be taken for a sum of the table.
  std::vector<std::pair<int, std::string>> found;
  for (fields.First(); !fields.Eof(); fields.Next())
    if (fields.FieldType() == 4 && fields.FieldRole() == 2 &&
        fields.FieldPosition() < Utrunctable::kBasePosition)
      found.emplace_back(fields.FieldPosition(), fields.FieldName());
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (const auto& item : found) names.push_back(item.second);
  return names;
}

//! The key fields a table hides (its description's key fields of role 1 marked hidden): the
//! operations' values are not merged on them, though they are copied.
std::vector<std::string> HiddenKeysOf(ILayerFieldsDescription& fields) {
  std::vector<std::string> names;
  // Either mark is enough for a key to count as hidden. The names keep the description's order,
  // with no sorting by position.
  for (fields.First(); !fields.Eof(); fields.Next())
    if (fields.FieldRole() == 1 && (fields.Hidden() || fields.HiddenInGrid()))
      names.push_back(fields.FieldName());
  return names;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

//! "FieldName | caption | position" of every amendment column, in position order.
void PrintAmendmentColumns(const Ref<ILayer>& table, std::ostream& out) {
  ILayerFieldsDescription& fields = *table->GetDescription()->GetFieldsDescription();
  std::vector<std::pair<int, std::string>> lines;
  // This takes the other side of the border that SumFieldsOf uses: columns at kBasePosition and
  // above. It therefore has something to print after the prepare and apply controllers have added
  // columns to the description.
  for (fields.First(); !fields.Eof(); fields.Next())
    if (fields.FieldPosition() >= Utrunctable::kBasePosition)
      lines.emplace_back(fields.FieldPosition(), fields.FieldName() + " | " +
                                                     fields.DisplayLabel() + " | " +
                                                     std::to_string(fields.FieldPosition()));
  std::sort(lines.begin(), lines.end());
  if (lines.empty()) out << "заявок с операциями на этом слое нет: колонок поправок не добавлено\n";
  for (const auto& line : lines) out << line.second << "\n";
}

//! The rows of the table with its sum fields and every running sum, as texts.
void PrintTableRows(const Ulayercommands::TCommandLayer& opened,
                    const std::vector<std::string>& sums, std::ostream& out) {
  TStaticSet& data = *opened.Layer->GetData();
  ILayerFieldsDescription& fields = *opened.Layer->GetDescription()->GetFieldsDescription();
  // The key columns as the grid shows them, then the sums and their chains in column order.
  std::vector<std::pair<int, std::string>> shown;
  for (fields.First(); !fields.Eof(); fields.Next()) {
    const std::string name = fields.FieldName();
    const bool key = fields.FieldRole() == 1 && !fields.Hidden();
    const bool sum = std::find(sums.begin(), sums.end(), name) != sums.end();
    // rfind with position 0 is a "starts with" test, so "_op_sum" must open the name, while
    // "_opd_" may stand anywhere in it. A column added under another naming pattern would not be
    // printed until it is named here.
    const bool running = name.rfind("_op_sum", 0) == 0 || name.find("_opd_") != std::string::npos;
    if ((key || sum || running) && data.FindField(name))
      shown.emplace_back(fields.FieldPosition(), name);
  }
  std::sort(shown.begin(), shown.end());
  // Fetched once before the walk: a map from the column name to the texts by identifier. A column
  // without an entry, or an identifier without a text, falls back to the field's own display text.
  const auto texts = Ulayercommands::ReferenceTexts(opened);
  // Counted from 1, as the row in --set is.
  int row = 1;
  for (data.First(); !data.Eof(); data.Next(), ++row) {
    out << row << ":";
    for (const auto& [position, name] : shown) {
      TField* field = data.FieldByName(name);
      std::string text = field->IsNull() ? std::string("-") : field->DisplayText();
      // A reference shows the name of what it refers to, not its number.
      if (auto column = texts.find(name); column != texts.end() && !field->IsNull())
        if (auto value = column->second.find(field->AsInteger()); value != column->second.end())
          text = value->second;
      out << " " << name << "=" << text;
    }
    out << "\n";
  }
}

// The prepare, apply and recalculate controllers run in that order over one table. Then the save
// handler is connected, the typed cells go in through the grid, and Save comes last, so that it
// takes in the typed values. The table is printed after the recalculation and again after typing.
// Stopping earlier depends on the options: without cells, a picture or --save the work ends with
// the first print.
int RunTable(int& argc, char** argv, const Ucommandoptions::TCommandLine& line) {
  const std::vector<std::string>& words = line.Positionals();
  if (words.size() != 2 || !line.Has("--amendment"))
    return Ulayercommands::Fail(
        "укажите: amendments table ПСЕВДОНИМ --amendment ИД [--years ПОЛЕ[,ПОЛЕ]] "
        "[--set СТРОКА:КОЛОНКА=ЗНАЧЕНИЕ]... [--save] [--screenshot ФАЙЛ.png]");
  // The number and the typed cells are parsed before the layer is opened, so a malformed --set
  // ends the command without touching the database.
  const int amendment = OperationNumber(line.Value("--amendment"));
  std::vector<TTypedCell> typed;
  for (const std::string& item : line.Values("--set")) typed.push_back(TypedCell(item));
  std::vector<std::string> openArgs = line.Options({"--database", "--settings"});
  openArgs.push_back(words[1]);
  Ulayercommands::TCommandLayer opened = Ulayercommands::OpenCommandLayer(openArgs);
  Ref<ILayer> table(opened.Layer);
  // Read before the prepare controller extends the description, so the list describes the table's
  // own sums.
  const std::vector<std::string> all =
      SumFieldsOf(*table->GetDescription()->GetFieldsDescription());
  std::vector<std::string> chosen = all;
  // --years narrows the sums that take part. The full list is still needed afterwards: the prepare
  // controller receives both, as "ПолеСуммы" and "ПоляСумм". A name that is not among the sum
  // fields ends the command with the list of those available.
  if (line.Has("--years")) {
    chosen.clear();
    for (const std::string& item : Text::CommaTextSplit(line.Value("--years"))) {
      const std::string name = Text::Trim(item);
      if (name.empty()) continue;
      if (std::find_if(all.begin(), all.end(), [&](const std::string& sum) {
            return Text::SameText(sum, name);
          }) == all.end())
        return Ulayercommands::Fail("--years: \"" + name + "\" не поле суммы слоя \"" +
                                    opened.Alias + "\" (" + Joined(all) + ")");
      chosen.push_back(name);
    }
  }
  // The amendment's requests, in the order the table shows them; the user edits them as the
  // grid form lets him (his rights on the layers guard what is written).
  // The requests are the amendment's detail: the table names the amendment from their header.
  Ref<ILayer> header = Umodificationmodel::OpenAmendment(amendment);
  // Taken as a detail of the header and not opened on its own, because the link to the header is
  // what supplies the amendment's name to the table. `header` stays in scope to the end of the
  // function.
  Ref<ILayer> requests = header->GetDetail("Заявки");
  if (requests->GetData()->RecordCount() == 0)
    return Ulayercommands::Fail("у поправки " + std::to_string(amendment) + " нет заявок");
  requests->GetCustomizer()->SetEditable(true);
  // The same opened set of bindings goes to the controllers, the save handler and the final
  // iterator, so they all work from one description of the operations.
  Ref<ILayer> bindings = GetLayersManager()->CreateLayer(Variant(Utrunctable::kBindingsAlias));
  bindings->Open(nullptr, false);
  const std::string hidden = Joined(HiddenKeysOf(*table->GetDescription()->GetFieldsDescription()));
  // As the stored pipeline runs them: by name.
  Ucontrollersitf::CreateController(TPrepareTruncTable::RegisteredName)
      ->Perform(TParamValues::Create({{"Поправки", Ref<IInterface>(requests)},
                                      {"Таблица", Ref<IInterface>(table)},
                                      {"ПолеСуммы", Variant(Joined(chosen))},
                                      {"ПоляСумм", Variant(Joined(all))}}));
  Ucontrollersitf::CreateController(TApplyOperationsInTruncTable::RegisteredName)
      ->Perform(TParamValues::Create({{"Поправки", Ref<IInterface>(requests)},
                                      {"Таблица", Ref<IInterface>(table)},
                                      {"ОписанияОпераций", Ref<IInterface>(bindings)},
                                      {"ПолеСуммы", Variant(Joined(chosen))},
                                      {"СкрытыеПоля", Variant(hidden)}}));
  // The running sums build on the values the previous controller put into the operations' columns,
  // so this step cannot come before it.
  Ucontrollersitf::CreateController(TRecalcSummsInTruncTable::RegisteredName)
      ->Perform(TParamValues::Create({{"Поправки", Ref<IInterface>(requests)},
                                      {"Таблица", Ref<IInterface>(table)},
                                      {"ОписанияОпераций", Ref<IInterface>(bindings)},
                                      {"ПолеСуммы", Variant(Joined(chosen))}}));
  std::cout << "Колонки поправок:\n";
  PrintAmendmentColumns(table, std::cout);
  std::cout << "Строки:\n";
  PrintTableRows(opened, chosen, std::cout);
  const bool save = line.Has("--save");
  if (save) {
    // As the table's stored interface connects it: the operations' save queries take the place
    // of the table's own when the table's save collects them.
    Ref<IController> former =
        Ucontrollersitf::CreateController(TCreateModifyQueryForTruncTable::RegisteredName);
    const std::string sums = Joined(chosen);
    // The event is raised while the table collects its save queries, and the wrapper adds this
    // run's requests, bindings and sum fields to the parameters before it passes them on. The
    // captures are by value: the references keep the layers alive for as long as the table holds
    // the controller. It is connected before the grid is shown and before Save.
    table->ConnectController(
        "ФормированиеЗапросовНаИзменение",
        MakeRef<TFunctionController>(
            [former, requests, bindings, sums](const Ref<IParamValues>& params) {
              params->Set_Value("Поправки", Variant(Ref<IInterface>(requests)));
              params->Set_Value("ОписанияОпераций", Variant(Ref<IInterface>(bindings)));
              params->Set_AsString("ПолеСуммы", sums);
              former->Perform(params);
            }));
  }
  if (typed.empty() && !line.Has("--screenshot") && !save) return 0;

  // Cells typed and the picture need the grid: the window plug-in builds it offscreen.
  Uuiplugin::TTruncTableRequest request;
  request.Alias = opened.Alias;
  request.Layer = opened.Layer;
  request.Screenshot = line.Value("--screenshot");
  for (const TTypedCell& cell : typed) request.Typed.push_back({cell.Row, cell.Column, cell.Text});
  // The callback captures by reference, which holds because it is used by ShowTruncTable in this
  // same function, while `opened` and `chosen` still exist.
  request.AfterTyped = [&] {
    std::cout << "Строки после ввода:\n";
    PrintTableRows(opened, chosen, std::cout);
  };
  // With --save alone the window plug-in is not loaded at all.
  if (!typed.empty() || line.Has("--screenshot")) {
    const Uuiplugin::TUiOutcome outcome = Uuiplugin::Load().ShowTruncTable(argc, argv, request);
    if (outcome.Code != 0) return Ulayercommands::Fail(outcome.Error);
  }
  // Reached when cells were typed or a picture was drawn without --save: the changes stay in
  // memory and are dropped.
  if (!save) return 0;
  // Saved as the window saves it; then each operation's rows as they are stored.
  table->Save(false);
  std::cout << "Сохранено.\n";
  Ref<TTruncTableOperIterator> operations =
      MakeRef<TTruncTableOperIterator>(table, bindings, requests);
  while (operations->HasNext()) {
    Ref<ITruncTableOperInfo> info = Supports<ITruncTableOperInfo>(operations->Next());
    Ref<ILayer> stored = Utrunctableoperations::OperationValues(*info);
    // An operation whose values are not held in a TLayer is skipped; a null result gives a null
    // pointer here and is skipped too.
    auto* layer = dynamic_cast<TLayer*>(stored.get());
    if (!layer) continue;
    std::cout << "Данные операции " << info->GetOperationID() << " ("
              << stored->GetDescription()->Alias() << "):\n";
    // A copy of the opened table lends its remaining settings to the printer. The alias and the
    // layer are replaced, and the restrictions are cleared because they were written for the table
    // and not for the operation's rows.
    Ulayercommands::TCommandLayer rows = opened;
    rows.Alias = stored->GetDescription()->Alias();
    rows.Layer = Ref<TLayer>(layer);
    rows.Restrictions.clear();
    Ulayercommands::PrintLayerRows(rows, std::cout, {"UpdateGroupIndex"});
  }
  return 0;
}

//! A money value with its kopecks ("-" for an empty one).
std::string Money(TStaticSet& data, const std::string& name) {
  TField* field = data.FindField(name);
  if (!field || field->IsNull()) return "-";
  char text[64];
  // 1234.5 prints as "1234.50". snprintf gets the buffer's size, so a longer text is cut and does
  // not overrun it.
  std::snprintf(text, sizeof text, "%.2f", field->AsFloat());
  return text;
}

//! The texts of a key field's values: a reference by the key field of the book it refers to (a
//! budget classification by its code); empty for any other field.
std::map<int64_t, std::string> KeyTexts(const Ref<ILayer>& layer, const std::string& name) {
  // The whole referenced book is read into a map, so callers should ask once per column and not
  // once per row. Each way out before the last loop returns an empty map, which leaves the caller
  // with the field's ordinary text.
  std::map<int64_t, std::string> texts;
  ILayerFieldsDescription& fields = *layer->GetDescription()->GetFieldsDescription();
  // Find also moves the description's cursor to the field, and FieldType and ClsName then speak of
  // it. The order of these conditions therefore matters.
  if (!fields.Find(name) || fields.FieldType() != 13 || Text::Trim(fields.ClsName()).empty())
    return texts;
  Ref<ILayer> book = GetLayersManager()->CreateLayer(Variant(Text::Trim(fields.ClsName())));
  if (!book) return texts;
  book->Open(nullptr, false);
  ILayerFieldsDescription& bookFields = *book->GetDescription()->GetFieldsDescription();
  std::string code;
  // The loop stops at the first key field, so a book with several keys is represented by the first
  // one in its description.
  for (bookFields.First(); !bookFields.Eof() && code.empty(); bookFields.Next())
    if (bookFields.FieldRole() == 1) code = bookFields.FieldName();
  TStaticSet& rows = *book->GetData();
  TField* id = rows.FindField("ID");
  TField* text = code.empty() ? nullptr : rows.FindField(code);
  if (!id || !text) return texts;
  // The quotes keep a code with blanks readable in the printed line. Rows without an identifier
  // cannot be referred to and are skipped.
  for (rows.First(); !rows.Eof(); rows.Next())
    if (!id->IsNull()) texts[id->AsLargeInt()] = "\"" + text->AsString() + "\"";
  return texts;
}

//! The rows of a loaded basis: each row's keys, then per amount field F its loaded amount, the
//! requests before, the current request, the requests after, the final amounts and, with a lower
//! basis, the distributed and not distributed parts; then "Count" and "ЗаписьВставлена".
void PrintBasisRows(const Ref<ITruncBalanceManItf>& manager, std::ostream& out) {
  Ref<ILayer> basis = manager->GetCurrentBasis();
  TStaticSet& data = *basis->GetData();
  // A basis that was not loaded has no rows to walk; PrintBasis prints its own message for that
  // case.
  if (!data.Active()) return;
  std::vector<std::string> keys, amounts;
  // The left side of each pair names the basis's field: "A=X,B=Y" gives A and B. For an item
  // without an equals sign find returns npos, and substr then takes the whole item. In the amounts
  // mapping semicolons part groups, so they are turned into commas first.
  for (const std::string& item : Text::CommaTextSplit(manager->GetKeysMapping()))
    if (!Text::Trim(item).empty()) keys.push_back(Text::Trim(item.substr(0, item.find('='))));
  for (const std::string& item :
       Text::CommaTextSplit(Text::StringReplace(manager->GetParamsMapping(), ";", ",")))
    if (!Text::Trim(item).empty()) amounts.push_back(Text::Trim(item.substr(0, item.find('='))));
  using C = Utruncbalancetable::TBalanceColumn;
  const C columns[] = {C::UpdBefore, C::EndBefore, C::Upd,  C::End,
                       C::UpdAfter,  C::EndAfter,  C::Dist, C::NotDist};
  std::map<std::string, std::map<int64_t, std::string>> texts;
  // Loaded here once per key, because each call can open and read a whole book.
  for (const std::string& key : keys) texts[key] = KeyTexts(basis, key);
  out << "  Строки:\n";
  int row = 1;
  // The walk uses the basis's own cursor, which a grid may be showing at that moment, since this
  // also runs after cells are typed. The bookmark restores the row, and the controls are disabled
  // so that attached views do not follow the walk. In an empty set the bookmark is not valid,
  // hence the check before returning to it.
  const TRecordHandle position = data.GetBookmark();
  data.DisableControls();
  for (data.First(); !data.Eof(); data.Next(), ++row) {
    out << "    " << row << ":";
    for (const std::string& key : keys) {
      TField* field = data.FindField(key);
      std::string text = field && !field->IsNull() ? field->DisplayText() : "-";
      if (field && !field->IsNull())
        if (auto found = texts[key].find(field->AsLargeInt()); found != texts[key].end())
          text = found->second;
      out << " " << key << "=" << text;
    }
    for (const std::string& amount : amounts) {
      out << " | " << amount << "=" << Money(data, amount);
      for (C column : columns) {
        const std::string name = Utruncbalancetable::BalanceColumnName(column, amount);
        // The column name is derived from the column kind and the amount's name. A kind that this
        // basis does not have is left out without a mark, while a present but empty amount prints
        // "-".
        if (data.FindField(name)) out << " " << name << "=" << Money(data, name);
      }
    }
    for (const char* counter :
         {Utruncbalancetable::kCountField, Utruncbalancetable::kRowsFromNextBasisField,
          Utruncbalancetable::kInsertedField}) {
      TField* field = data.FindField(counter);
      if (field) out << " | " << counter << "=" << (field->IsNull() ? "-" : field->AsString());
    }
    out << "\n";
  }
  if (data.BookmarkValid(position)) data.GotoBookmark(position);
  data.EnableControls();
}

//! One basis of the balancing table as the manager holds it: its alias, the mappings of its
//! chain description and of its operations' binding, and the request's operations on it.
void PrintBasis(const Ref<ITruncBalanceManItf>& manager, std::ostream& out) {
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(manager);
  Ref<ILayer> basis = manager->GetCurrentBasis();
  out << "Базис: " << basis->GetDescription()->Alias() << "\n";
  // The mappings printed first come from the cursor over the chain, and the two printed after them
  // from the manager, so both sides of the binding can be compared in one output.
  Ref<IObjectPropsAccessor> cursor =
      Supports<IObjectPropsAccessor>(props->GetValue("КурсорПоБазисам").AsInterface());
  for (const char* name : {"МаппингКлючей", "МаппингСумм", "СкрытыеКлючи"})
    out << "  " << name << ": " << VarToStr(cursor->GetValue(name)) << "\n";
  out << "  МаппингКлючи: " << manager->GetKeysMapping() << "\n";
  out << "  МаппингПараметры: " << manager->GetParamsMapping() << "\n";
  if (!basis->GetData()->Active()) out << "  базис не загружен\n";
  PrintBasisRows(manager, out);
  out << "  Операции:\n";
  TStaticSet& operations = *manager->GetOpersList()->GetData();
  int shown = 0;
  for (operations.First(); !operations.Eof(); operations.Next(), ++shown)
    out << "    " << Text(operations, "НомерОперации") << ". [" << Text(operations, "ИД") << "] "
        << Text(operations, "ИмяОперации") << " (тип " << Text(operations, "ТипОперации")
        << (Text(operations, "Показать_Скрыть") == "1" ? ", показана" : ", скрыта") << ")\n";
  if (shown == 0) out << "    нет\n";
}

//! The demo's layer of the general balances.
constexpr const char* kBalancesLayer = "Демо.Поправки.ОбщиеОстатки";

//! The general balances of the request: the incomes, sources and expenses bases (types 1, 2 and
//! 0) loaded by managers of their own, the balances computed by the registered controllers.
void PrintGeneralBalances(const Ref<ILayer>& requests, const Ref<ILayer>& bindings,
                          std::ostream& out) {
  // Builds a separate manager for one basis type, so the manager that RunBalance is walking keeps
  // its position. The three properties must be set before the current basis is asked for.
  auto loaded = [&](int type) {
    Ref<ITruncBalanceManItf> manager;
    Uglobalvars::ObjectFactory()->CreateObjectGetItf<ITruncBalanceManItf>(
        Utruncbalancetable::kManagerFactoryName, manager);
    Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(manager);
    props->SetValue("Поправка", Variant(Ref<IInterface>(requests)));
    props->SetValue("ОперацииПоСлоям", Variant(Ref<IInterface>(bindings)));
    props->SetValue("ТипБазиса", Variant(std::to_string(type)));
    // The value is dropped on purpose: reading the property is what makes the manager load its
    // basis.
    props->GetValue("ТекущийБазис");
    return manager;
  };
  const Ref<ITruncBalanceManItf> expenses = loaded(0), incomes = loaded(1), sources = loaded(2);
  // The first controller leaves the data set it creates in its own parameters under
  // "ОбщиеОстатки"; the second one receives it as "Результат" and fills it. The parameter object
  // is kept in a variable so that the result can be read back after Perform.
  Ref<IParamValues> created = TParamValues::Create({{"ИмяСлоя", Variant(kBalancesLayer)}});
  Ucontrollersitf::CreateController(TCreateDataSetForGeneralBalanceController::RegisteredName)
      ->Perform(created);
  Ref<IParamValues> params =
      TParamValues::Create({{"Доходы", Variant(Ref<IInterface>(incomes->GetCurrentBasis()))},
                            {"Расходы", Variant(Ref<IInterface>(expenses->GetCurrentBasis()))},
                            {"Источники", Variant(Ref<IInterface>(sources->GetCurrentBasis()))},
                            {"Результат", created->Get_Value("ОбщиеОстатки")}});
  Ucontrollersitf::CreateController(TCalcGeneralBalanceController::RegisteredName)->Perform(params);
  TStaticSet& rows = *params->Get_AsItf<ILayer>("Результат")->GetData();
  out << "Общие остатки:\n";
  for (rows.First(); !rows.Eof(); rows.Next()) {
    out << "  " << Text(rows, "Год");
    for (const char* name : {"Доходы", "Источники", "Расходы", "Остаток"})
      out << " " << name << "=" << Money(rows, name);
    out << "\n";
  }
  // The managers are finalized after the balances are printed, because the calculation works on
  // the bases they hold.
  for (const Ref<ITruncBalanceManItf>& manager : {expenses, incomes, sources})
    Supports<IObject>(manager)->Finalize();
}

//! The balancing table's model over one request: the manager made by name as a stored interface
//! makes it, the chain of the basis type walked by --next and --prev in their order, each basis
//! reached printed; --screenshot draws the operations-list form over the last one.
int RunBalance(int& argc, char** argv, const std::vector<std::string>& args,
               const Ucommandoptions::TCommandLine& line) {
  // The request comes as an option, so the subcommand is the only positional word allowed.
  if (line.Positionals().size() != 1 || !line.Has("--request"))
    return Ulayercommands::Fail(
        "укажите: amendments balance --request ИД [--basis-type N] [--next|--prev]... "
        "[--balances] [--set СТРОКА:КОЛОНКА=ЗНАЧЕНИЕ]... [--screenshot ФАЙЛ.png] "
        "[--list-screenshot ФАЙЛ.png]");
  const int request = OperationNumber(line.Value("--request"));
  const int type = line.Has("--basis-type") ? OperationNumber(line.Value("--basis-type")) : 0;
  std::vector<std::string> rest;
  // The session has to be started before the first layer is opened; the lines below already use
  // the layers manager.
  Ulayercommands::StartCommandSystem(line.Words({"--database", "--settings"}), rest);
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue("$Layer.ИД", Variant(request));
  Ref<ILayer> requests = Umodificationmodel::OpenRequests(vars);
  // Locate does two things: it shows that the request exists, and it places the cursor on its row,
  // which the manager then receives as the current request.
  if (!requests->GetData()->Locate("ИД", Variant(request)))
    return Ulayercommands::Fail("нет заявки " + std::to_string(request));
  Ref<ITruncBalanceManItf> manager;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<ITruncBalanceManItf>(
          Utruncbalancetable::kManagerFactoryName, manager))
    return Ulayercommands::Fail(std::string("не создан ") +
                                Utruncbalancetable::kManagerFactoryName);
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(manager);
  Ref<ILayer> bindings = GetLayersManager()->CreateLayer(Variant(Utrunctable::kBindingsAlias));
  bindings->Open(nullptr, false);
  // The properties are set first, then "ТекущийБазис" is read to load the basis, and PrintBasis
  // comes after that. Without a --basis-type the type is 0.
  props->SetValue("Поправка", Variant(Ref<IInterface>(requests)));
  props->SetValue("ОперацииПоСлоям", Variant(Ref<IInterface>(bindings)));
  props->SetValue("ТипБазиса", Variant(std::to_string(type)));
  props->GetValue("ТекущийБазис");
  PrintBasis(manager, std::cout);
  // The moves in the order given.
  for (const std::string& word : args) {
    if (word != "--next" && word != "--prev") continue;
    const bool next = word == "--next";
    // Reading the property performs the move, so it is read once per word. An empty result means
    // the end of the chain: a message is printed and the remaining words are still tried.
    const Variant reached = props->GetValue(next ? "СледующийБазис" : "ПредыдущийБазис");
    if (!reached.IsInterface() || !reached.AsInterface()) {
      std::cout << (next ? "Следующего базиса нет" : "Предыдущего базиса нет") << "\n";
      continue;
    }
    PrintBasis(manager, std::cout);
  }
  if (line.Has("--balances")) PrintGeneralBalances(requests, bindings, std::cout);
  std::vector<TTypedCell> typed;
  for (const std::string& item : line.Values("--set")) typed.push_back(TypedCell(item));
  if (line.Has("--screenshot") || !typed.empty()) {
    // The basis grid, its group headers over their columns; cells typed through it.
    Uuiplugin::TTruncTableRequest request;
    // Asked for after the moves, so the cells and the picture belong to the last basis reached.
    Ref<ILayer> basis = manager->GetCurrentBasis();
    request.Alias = basis->GetDescription()->Alias();
    request.Layer = Ref<TLayer>(dynamic_cast<TLayer*>(basis.get()));
    request.Screenshot = line.Value("--screenshot");
    for (const TTypedCell& cell : typed)
      request.Typed.push_back({cell.Row, cell.Column, cell.Text});
    request.AfterTyped = [&] {
      std::cout << "После ввода:\n";
      PrintBasisRows(manager, std::cout);
    };
    const Uuiplugin::TUiOutcome outcome = Uuiplugin::Load().ShowTruncTable(argc, argv, request);
    if (outcome.Code != 0) return Ulayercommands::Fail(outcome.Error);
  }
  // The operations list can be drawn with or without the basis grid; each picture has its own
  // option and its own file.
  if (!line.Has("--list-screenshot")) return 0;
  Uuiplugin::TViewRequest view;
  view.Name = Utruncbalancetable::kOperationsViewName;
  view.Screenshot = line.Value("--list-screenshot");
  // The columns an interface shows, then the list.
  view.Properties = {{"СписокВидимыхПолей", "НомерОперации,ИмяОперации"}};
  view.Values = {{"СписокОпераций", Variant(Ref<IInterface>(manager->GetOpersList()))}};
  const Uuiplugin::TUiOutcome outcome = Uuiplugin::Load().ShowView(argc, argv, view);
  if (outcome.Code != 0) return Ulayercommands::Fail(outcome.Error);
  return 0;
}

}  // namespace

// Checks the subcommand against the known names first, so that whatever passes the dispatch lines
// is "tree", which accepts no further words. The table, split and balance subcommands also get
// argc and argv. The raw `args` go to balance, because it needs the order of its moves.
int RunAmendmentsCommand(int& argc, char** argv, const std::vector<std::string>& args) {
  try {
    const Ucommandoptions::TCommandLine line = Ucommandoptions::Parse(args, Options());
    const std::vector<std::string>& words = line.Positionals();
    const std::string sub = words.empty() ? std::string() : words[0];
    if (sub != "tree" && sub != "rows" && sub != "record" && sub != "apply" && sub != "table" &&
        sub != "split" && sub != "balance")
      return Ulayercommands::Fail(
          "укажите: amendments tree, rows ПСЕВДОНИМ ..., record ПСЕВДОНИМ ОПЕРАЦИЯ ..., "
          "apply ПСЕВДОНИМ ОПЕРАЦИЯ ..., table ПСЕВДОНИМ --amendment ИД ..., split ПСЕВДОНИМ "
          "... или balance --request ИД ...");
    if (sub == "table") return RunTable(argc, argv, line);
    if (sub == "split") return Usplitcommand::RunSplit(argc, argv, line);
    if (sub == "balance") return RunBalance(argc, argv, args, line);
    if (sub == "rows") return RunRows(line);
    if (sub == "record") return RunRecord(line);
    if (sub == "apply") return RunApply(line);
    if (words.size() != 1) return Ulayercommands::Fail("лишний аргумент \"" + words[1] + "\"");
    std::vector<std::string> rest;
    Ulayercommands::StartCommandSystem(line.Words({"--database", "--settings"}), rest);
    return RunTree();
  } catch (const std::exception& e) {
    // Errors raised by the helpers, such as a bad number or a missing register row, end here and
    // return the same kind of code as a usage mistake.
    return Ulayercommands::Fail(e.what());
  }
}

const char* Usage() {
  // The string is static because the function returns a pointer into it: a local one would be
  // destroyed on return. It is built on the first call, with the split command's text added at the
  // end.
  static const std::string usage =
      std::string(
          "  amendments [--database ПУТЬ] tree       реестр поправок: законопроекты, поправки,\n"
          "                                          заявки и операции с их [ИД]\n"
          "  amendments [--database ПУТЬ] rows ПСЕВДОНИМ [--operation ИД[,ИД...]]\n"
          "             [--with-base] [--hide-deleted]\n"
          "                                          строки слоя с UpdateStatus и\n"
          "                                          UpdateGroupIndex: строки операций, вместе\n"
          "                                          с основными, без отметок удаления\n"
          "  amendments [--database ПУТЬ] record ПСЕВДОНИМ ОПЕРАЦИЯ КЛЮЧ=ЗНАЧ[,КЛЮЧ=ЗНАЧ]\n"
          "             ПОЛЕ=ЗНАЧ... | --delete | --new ПОЛЕ=ЗНАЧ...\n"
          "                                          правка, удаление или новая строка слоя\n"
          "                                          записываются строками операции; базовые\n"
          "                                          строки не меняются\n"
          "  amendments [--database ПУТЬ] apply ПСЕВДОНИМ ОПЕРАЦИЯ[,ОПЕРАЦИЯ] [--no-collapse]\n"
          "             [--no-source]                строки слоя с изменёнными копиями,\n"
          "                                          вставками и отметками удаления операций\n"
          "  amendments [--database ПУТЬ] apply ПСЕВДОНИМ --amendments ИД[,ИД] | --requests\n"
          "             ИД[,ИД] [--no-collapse] [--no-source]\n"
          "                                          строки слоя с принятыми заявками поправок\n"
          "                                          (или с заявками), применёнными\n"
          "                                          обработчиками типов их операций\n"
          "  amendments [--database ПУТЬ] table ПСЕВДОНИМ --amendment ИД [--years ПОЛЕ[,ПОЛЕ]]\n"
          "             [--set СТРОКА:КОЛОНКА=ЗНАЧЕНИЕ]... [--save] [--screenshot ФАЙЛ.png]\n"
          "                                          таблица поправок: колонки заявок и операций\n"
          "                                          с нарастающими суммами; --set вводит "
          "значение\n"
          "                                          в ячейку грида, --save сохраняет введённое\n"
          "                                          в данные операций и печатает их строки,\n"
          "                                          --screenshot рисует грид\n"
          "  amendments [--database ПУТЬ] balance --request ИД [--basis-type N]\n"
          "             [--next|--prev]... [--balances] [--set СТРОКА:КОЛОНКА=ЗНАЧЕНИЕ]...\n"
          "             [--screenshot ФАЙЛ.png] [--list-screenshot ФАЙЛ.png]\n"
          "                                          таблица балансировки: базисы типа N по\n"
          "                                          порядку, загруженные с суммами заявок до,\n"
          "                                          текущей и после, их маппинги и операции\n"
          "                                          заявки на каждом; --balances: общие\n"
          "                                          остатки по годам; --set вводит значение в\n"
          "                                          ячейку грида базиса, --screenshot рисует\n"
          "                                          грид базиса, --list-screenshot список\n"
          "                                          операций\n") +
      Usplitcommand::Usage();
  return usage.c_str();
}

}  // namespace Uamendmentscommand
