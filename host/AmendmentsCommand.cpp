#include "host/AmendmentsCommand.h"

#include <algorithm>
#include <iostream>
#include <map>

#include "amendments/ModificationModel.h"
#include "host/CommandOptions.h"
#include "host/HostSession.h"
#include "host/LayerCommands.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/modifications/ModificationConditions.h"
#include "layer-runtime/solver/LayerCalcControllers.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"

namespace Uamendmentscommand {

namespace {

constexpr const char* kBillsAlias = "Закон.Данные.ПроектыЗаконов";

std::vector<Ucommandoptions::TOption> Options() {
  return Ucommandoptions::Join({{"--operation", 1}, {"--with-base", 0}, {"--hide-deleted", 0}},
                               Ucommandoptions::DatabaseOptions());
}

std::string Text(TStaticSet& data, const std::string& name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? Text::Trim(field->AsString()) : std::string();
}

//! A row of a register layer, as the tree prints it.
struct TNode {
  std::map<std::string, std::string> Values;
  std::string operator[](const std::string& name) const {
    auto it = Values.find(name);
    return it == Values.end() ? std::string() : it->second;
  }
};

//! The rows of a layer with the fields `names`, in the layer's order.
std::vector<TNode> Rows(const Ref<ILayer>& layer, const std::vector<std::string>& names) {
  std::vector<TNode> rows;
  TStaticSet& data = *layer->GetData();
  for (data.First(); !data.Eof(); data.Next()) {
    TNode node;
    for (const std::string& name : names) node.Values[name] = Text(data, name);
    rows.push_back(std::move(node));
  }
  return rows;
}

long long AsNumber(const std::string& text) {
  try {
    return text.empty() ? 0 : std::stoll(text);
  } catch (const std::exception&) {
    return 0;
  }
}

//! "принята", "отклонена" or "не принята" by the acceptance and rejection dates.
std::string State(const TNode& node) {
  if (!node["RejectDate"].empty() && node["RejectDate"] != "0") return "отклонена";
  if (!node["AcceptDate"].empty() && node["AcceptDate"] != "0") return "принята";
  return "не принята";
}

//! A register layer opened whole, without version restrictions.
Ref<ILayer> OpenWhole(const std::string& alias) {
  Ref<ILayer> layer = GetLayersManager()->CreateLayer(Variant(alias), 1);
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue("$Version.ВыбратьБезОграничений", Variant(1));
  dynamic_cast<TLayer&>(*layer).Open(Ref<IInterface>(vars));
  return layer;
}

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
  std::stable_sort(requests.begin(), requests.end(), [](const TNode& a, const TNode& b) {
    const long long pa = AsNumber(a["Приоритет"]), pb = AsNumber(b["Приоритет"]);
    return pa != pb ? pa > pb : AsNumber(a["Номер"]) < AsNumber(b["Номер"]);
  });
  std::stable_sort(operations.begin(), operations.end(), [](const TNode& a, const TNode& b) {
    return AsNumber(a["НомерОперации"]) < AsNumber(b["НомерОперации"]);
  });
  // The amendment rows of each operation, read per layer in one call.
  std::map<std::string, std::string> idsByLayer;
  for (const TNode& operation : operations)
    if (!operation["Слой_Алиас"].empty())
      idsByLayer[operation["Слой_Алиас"]] +=
          (idsByLayer[operation["Слой_Алиас"]].empty() ? "" : ",") + operation["ИД"];
  std::map<std::string, int> rowsOf;  // operation ИД → amendment rows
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
          std::cout << "      [" << operation["ИД"] << "] Операция №" << operation["НомерОперации"]
                    << " тип " << operation["ТипОперации"] << " " << operation["Слой_Алиас"]
                    << ": строк данных " << rowsOf[operation["ИД"]] << "\n";
        }
      }
    }
  }
  return 0;
}

int RunRows(const Ucommandoptions::TCommandLine& line) {
  const std::vector<std::string>& words = line.Positionals();
  if (words.size() != 2)
    return Ulayercommands::Fail(
        "укажите: amendments rows ПСЕВДОНИМ [--operation ИД[,ИД...]] "
        "[--with-base] [--hide-deleted]");
  std::vector<std::string> ids;
  if (line.Has("--operation")) {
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
  if (!ids.empty() && !withBase) {
    context->SetValue(Umodifications::kUpdateGroupVar, Variant(list));
    context->SetValue(std::string(Umodifications::kUpdateGroupVar) + ".Ограничение", Variant("in"));
  } else if (!ids.empty()) {
    // The base rows and those of the operations, and no row of another operation.
    context->SetValue(
        "Condition", Variant("(UpdateGroupIndex is null) or (UpdateGroupIndex in (" + list + "))"));
  }
  if (line.Has("--hide-deleted")) context->SetValue(Umodifications::kHideDeletedVar, Variant(1));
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

}  // namespace

int RunAmendmentsCommand(const std::vector<std::string>& args) {
  try {
    const Ucommandoptions::TCommandLine line = Ucommandoptions::Parse(args, Options());
    const std::vector<std::string>& words = line.Positionals();
    const std::string sub = words.empty() ? std::string() : words[0];
    if (sub != "tree" && sub != "rows")
      return Ulayercommands::Fail("укажите: amendments tree или amendments rows ПСЕВДОНИМ ...");
    if (sub == "rows") return RunRows(line);
    if (words.size() != 1) return Ulayercommands::Fail("лишний аргумент \"" + words[1] + "\"");
    std::vector<std::string> rest;
    Ulayercommands::StartCommandSystem(line.Words({"--database", "--settings"}), rest);
    return RunTree();
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}

const char* Usage() {
  return "  amendments [--database ПУТЬ] tree       реестр поправок: законопроекты, поправки,\n"
         "                                          заявки и операции с их [ИД]\n"
         "  amendments [--database ПУТЬ] rows ПСЕВДОНИМ [--operation ИД[,ИД...]]\n"
         "             [--with-base] [--hide-deleted]\n"
         "                                          строки слоя с UpdateStatus и\n"
         "                                          UpdateGroupIndex: строки операций, вместе\n"
         "                                          с основными, без отметок удаления\n";
}

}  // namespace Uamendmentscommand
