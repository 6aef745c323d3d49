/*
 * Prints the splitting table of a budget layer group by group, enters values and distributed
 * totals into it, and can save it or draw it in a grid. RunSplit checks the typed arguments, opens
 * the main and the splitting layer under one manager and has the initializing controller set the
 * table up. PrintGroups and TypeValues share the row order of Ordered, which makes a printed
 * number usable in --set. The steps initialize, work and save run directly when no picture is
 * wanted, and otherwise inside the grid window's Tune callback.
 */
#include "host/SplitCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>

#include "amendments/SplitTable.h"
#include "amendments/SplitTableControllers.h"
#include "host/LayerCommands.h"
#include "host/UiPlugin.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/MoneyRounding.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"
#include "workflow/LockInterfaces.h"

namespace Usplitcommand {

namespace {

using namespace Usplittable;

constexpr const char* kStructureAlias = "Платформа.Компоненты.ОписаниеСтруктурыКомпонента";
constexpr const char* kSchemaName = "Платформа.Блокировки.Стандартные.ПустаяСхемаБлокировок";

//! A value typed into a row (from 1, as printed) and a field.
struct TTyped {
  int Row = 0;
  std::string Field, Text;
};
//! A total distributed over the members of a group.
struct TDistributed {
  int64_t Group = 0;
  std::string Field;
  double Total = 0;
};

// At most nine digits, so the largest value, 999999999, fits an int and the std::stoi calls that
// follow cannot overflow. Empty text and signs are refused.
bool Digits(const std::string& text) {
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

//! "ROW:FIELD=VALUE"; raises naming the argument otherwise.
TTyped Typed(const std::string& text) {
  // Only the first colon and the first equals sign divide the text, so the value may contain more
  // of them: "3:Имя=a=b:c" gives row 3, field "Имя" and text "a=b:c". An equals sign before the
  // colon is refused.
  const size_t colon = text.find(':'), eq = text.find('=');
  if (colon == std::string::npos || eq == std::string::npos || eq < colon)
    throw EBaseException("--set: \"" + text + "\" не СТРОКА:ПОЛЕ=ЗНАЧЕНИЕ");
  TTyped typed;
  const std::string row = Text::Trim(text.substr(0, colon));
  if (!Digits(row) || std::stoi(row) < 1)
    throw EBaseException("--set: \"" + row + "\" не номер строки");
  typed.Row = std::stoi(row);
  typed.Field = Text::Trim(text.substr(colon + 1, eq - colon - 1));
  typed.Text = Text::Trim(text.substr(eq + 1));
  if (typed.Field.empty()) throw EBaseException("--set: укажите поле в \"" + text + "\"");
  return typed;
}

//! "GROUP:FIELD=TOTAL"; raises naming the argument otherwise.
TDistributed Distributed(const std::string& text) {
  const size_t colon = text.find(':'), eq = text.find('=');
  if (colon == std::string::npos || eq == std::string::npos || eq < colon)
    throw EBaseException("--distribute: \"" + text + "\" не ГРУППА:ПОЛЕ=СУММА");
  TDistributed item;
  const std::string group = Text::Trim(text.substr(0, colon));
  // This is the group's own number, as GroupOf answers it, not a row number of the list.
  if (!Digits(group) || std::stoi(group) < 1)
    throw EBaseException("--distribute: \"" + group + "\" не номер группы");
  item.Group = std::stoi(group);
  item.Field = Text::Trim(text.substr(colon + 1, eq - colon - 1));
  const std::string total = Text::Trim(text.substr(eq + 1));
  if (item.Field.empty() || !TryStrToFloat(total, item.Total))
    throw EBaseException("--distribute: \"" + text + "\" не ГРУППА:ПОЛЕ=СУММА");
  return item;
}

//! The splitting layer a stored interface shows beside MAIN: a component structure whose
//! "Модель" is the main layer and which has a "Расщепление" ("" when none).
std::string SplitLayerOfInterface(const std::string& main) {
  Ref<ILayer> structure = GetLayersManager()->CreateLayer(Variant(std::string(kStructureAlias)));
  structure->Open(nullptr, false);
  TStaticSet& rows = *structure->GetData();
  // The rows are gathered by header first, because the two objects of one interface lie in
  // separate rows whose order is not relied on. A name repeated under one header keeps its last
  // source.
  std::map<std::string, std::map<std::string, std::string>> objects;  // header → name → source
  for (rows.First(); !rows.Eof(); rows.Next())
    objects[rows.FieldByName("ИДЗаголовка")->AsString()]
           [rows.FieldByName("ИмяОбъекта")->AsString()] =
               rows.FieldByName("СтрокаПолучения")->AsString();
  // Takes what stands between the first "[" and the last "]": for "x[A.B]" these are at 1 and 5,
  // which leaves the three characters "A.B". Without a pair in that order the answer is empty.
  auto inner = [](const std::string& source) {
    const size_t open = source.find('['), close = source.rfind(']');
    return open == std::string::npos || close == std::string::npos || close < open
               ? std::string()
               : source.substr(open + 1, close - open - 1);
  };
  // The map is sorted by the header text, so if several interfaces match, the smallest header
  // wins. A splitting source without brackets yields an empty alias, which RunSplit treats as none
  // found.
  for (const auto& [header, named] : objects) {
    auto model = named.find("Модель"), split = named.find("Расщепление");
    if (model != named.end() && split != named.end() && Text::SameText(inner(model->second), main))
      return inner(split->second);
  }
  return {};
}

std::string Money(TStaticSet& data, TRecordBuffer record, const std::string& field) {
  const TSector* sector = data.Relation().SectorByName(field);
  char text[64];
  std::snprintf(text, sizeof text, "%.2f",
                sector->BufIsNull(record) ? 0.0 : Umoney::RoundMoney(sector->GetBufFloat(record)));
  // Never "-0.00".
  return std::string(text) == "-0.00" ? std::string("0.00") : std::string(text);
}

//! Every group of the table in the order the grid shows them expanded: the rows numbered as
//! --set names them.
std::vector<TRecordBuffer> Ordered(TStaticSet& data) {
  std::vector<TRecordBuffer> rows;
  // Deleted records and those without a positive group number are left out, so they take no row
  // number.
  for (TRecordBuffer record : data.AllRecords())
    if (TRelation::UpdateStatusOf(record) != usDeleted && GroupOf(data, record) > 0)
      rows.push_back(record);
  // The sort is stable, so rows of equal group and role keep the order the data holds them in.
  // With four rows in group 1, group 2 starts at row 5.
  std::stable_sort(rows.begin(), rows.end(), [&](TRecordBuffer a, TRecordBuffer b) {
    const int64_t ga = GroupOf(data, a), gb = GroupOf(data, b);
    return ga != gb ? ga < gb : RoleOf(data, a) < RoleOf(data, b);
  });
  return rows;
}

void PrintGroups(const Ulayercommands::TCommandLayer& split, const TSplitLists& lists,
                 std::ostream& out) {
  TStaticSet& data = *split.Layer->GetData();
  const auto texts = Ulayercommands::ReferenceTexts(split);
  // A field with reference texts shows the text found for its value. A null shows "-", and a value
  // without a text falls back to the stored one.
  auto text = [&](TRecordBuffer record, const std::string& field) {
    const TSector* sector = data.Relation().SectorByName(field);
    if (sector->BufIsNull(record)) return std::string("-");
    if (auto column = texts.find(field); column != texts.end())
      if (auto value = column->second.find(sector->GetBufInteger(record));
          value != column->second.end())
        return value->second;
    return sector->GetBufString(record);
  };
  auto sums = [&](TRecordBuffer record) {
    std::string line;
    for (const std::string& sum : lists.Sums) line += " " + sum + "=" + Money(data, record, sum);
    return line;
  };
  const std::vector<TRecordBuffer> rows = Ordered(data);
  int number = 0;
  for (TRecordBuffer record : rows) {
    ++number;
    std::string keys;
    for (const std::string& key : lists.SplitClassification)
      keys += (keys.empty() ? "" : " ") + key + "=" + text(record, key);
    switch (RoleOf(data, record)) {
      case kHeader:
        out << number << ": Группа " << GroupOf(data, record) << " " << keys << sums(record)
            << "\n";
        break;
      case kRemainder: {
        // The remainder counts as distributed only if every sum lies within kBalancedLimit of
        // zero, in either direction; a null counts as zero.
        bool balanced = true;
        for (const std::string& sum : lists.Sums) {
          const TSector* sector = data.Relation().SectorByName(sum);
          balanced =
              balanced && std::fabs(sector->BufIsNull(record) ? 0 : sector->GetBufFloat(record)) <=
                              kBalancedLimit;
        }
        out << number << ":   Остаток" << sums(record)
            << (balanced ? " (распределено)" : " (не распределено)") << "\n";
        break;
      }
      default: {
        // A member: its own fields besides the classification.
        std::string own;
        // The classification is skipped, since the group's header row prints it. Every entry is
        // added with a space in front, and substr(1) drops the first one.
        Ref<ILayerFieldsDescription> fields = split.Layer->GetDescription()->GetFieldsDescription();
        for (fields->First(); !fields->Eof(); fields->Next())
          if (fields->FieldRole() == 1 && !fields->Hidden() &&
              std::none_of(
                  lists.SplitClassification.begin(), lists.SplitClassification.end(),
                  [&](const std::string& k) { return Text::SameText(k, fields->FieldName()); }))
            own += " " + fields->FieldName() + "=" + text(record, fields->FieldName());
        out << number << ":   " << (own.empty() ? std::string(" Строка") : own.substr(1))
            << sums(record) << "\n";
      }
    }
  }
}

//! Types the values into their rows as a user types into the grid's cells: a cell the grid
//! would not let him edit is refused.
void TypeValues(const Ref<ILayer>& split, const std::vector<TTyped>& typed,
                const Ref<ICoolGrid>& grid) {
  TStaticSet& data = *split->GetData();
  for (const TTyped& cell : typed) {
    // The list is built anew for each value, so a row number is resolved against the table as the
    // earlier values left it.
    const std::vector<TRecordBuffer> rows = Ordered(data);
    if (cell.Row > static_cast<int>(rows.size()))
      throw EBaseException("--set: строки " + std::to_string(cell.Row) + " нет (строк " +
                           std::to_string(rows.size()) + ")");
    TRecordBuffer record = rows[static_cast<size_t>(cell.Row - 1)];
    // The group opened, as the user opens it to reach a member.
    for (TRecordBuffer header : rows)
      if (RoleOf(data, header) == kHeader && GroupOf(data, header) == GroupOf(data, record))
        Usplittablecontrollers::SetGroupExpanded(data, header, true);
    // This has to come after the group is opened, as a row that is not shown cannot be reached,
    // and before the edit check and the edit, which work on the current record.
    if (!data.GotoRecord(record))
      throw EBaseException("--set: строка " + std::to_string(cell.Row) + " не показана");
    if (!data.FindField(cell.Field) ||
        !split->GetDescription()->GetFieldsDescription()->Find(cell.Field))
      throw EBaseException("--set: в слое нет поля \"" + cell.Field + "\"");
    if (!split->GetCustomizer()->CanEditField(cell.Field, data, true))
      throw EBaseException("--set: строка " + std::to_string(cell.Row) + ", поле \"" + cell.Field +
                           "\": правка запрещена (заголовок и остаток группы не правятся)");
    // Without a grid, or for a field that has no column in it, the value goes into the data set
    // directly.
    TGridColumn* column =
        grid && grid->GetColumns() ? grid->GetColumns()->FindByFieldName(cell.Field) : nullptr;
    if (column) {
      column->SetEditText(cell.Text);
    } else {
      data.Edit();
      TField& field = *data.FieldByName(cell.Field);
      double number = 0;
      if ((field.DataType() == ftFloat || field.DataType() == ftCurrency) &&
          TryStrToFloat(cell.Text, number))
        field.SetAsFloat(number);
      else
        field.SetAsString(cell.Text);
    }
    // Post is called only while an edit is open, so it is skipped if setting the column's text has
    // already closed it. Each value is finished before the next one looks up its row.
    if (data.State() == dsEdit || data.State() == dsInsert) data.Post();
  }
}

void Distribute(const Ref<ILayer>& split, const std::vector<TDistributed>& items) {
  // Each total gets a controller of its own, in the order given on the command line, so a later
  // total works on what the earlier ones left in the table.
  for (const TDistributed& item : items)
    Ucontrollersitf::CreateController(TBalanceTableBalanceSummFields::RegisteredName)
        ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(split)},
                                        {"Поля", Variant(item.Field)},
                                        {"Группа", Variant(static_cast<long long>(item.Group))},
                                        {"Сумма", Variant(item.Total)}}));
}

}  // namespace

const std::vector<Ucommandoptions::TOption>& Options() {
  // Built once and kept for the life of the program, so the returned reference stays valid.
  // RunSplit also reads --set, --screenshot, --database and --settings, which the parsed line has
  // to know from elsewhere.
  static const std::vector<Ucommandoptions::TOption> options = {
      {"--split", 1}, {"--distribute", 1}, {"--save", 0}};
  return options;
}

int RunSplit(int& argc, char** argv, const Ucommandoptions::TCommandLine& line) {
  const std::vector<std::string>& words = line.Positionals();
  if (words.size() != 2) return Ulayercommands::Fail(std::string("укажите: ") + Usage());
  std::vector<TTyped> typed;
  // Malformed arguments raise here, before a layer is opened or changed.
  for (const std::string& item : line.Values("--set")) typed.push_back(Typed(item));
  std::vector<TDistributed> distributed;
  for (const std::string& item : line.Values("--distribute"))
    distributed.push_back(Distributed(item));
  std::vector<std::string> openArgs = line.Options({"--database", "--settings"});
  openArgs.push_back(words[1]);
  Ulayercommands::TCommandLayer main = Ulayercommands::OpenCommandLayer(openArgs);
  // A given --split wins over the stored interfaces and spares the search through them.
  const std::string splitAlias =
      line.Has("--split") ? line.Value("--split") : SplitLayerOfInterface(main.Alias);
  if (splitAlias.empty())
    return Ulayercommands::Fail("у слоя \"" + main.Alias +
                                "\" нет интерфейса расщепления: укажите --split ПСЕВДОНИМ");
  // The copy keeps the manager and the database of the main layer, so both layers live under one
  // manager. The restrictions are cleared because they belong to the main layer.
  Ulayercommands::TCommandLayer split = main;
  split.Alias = splitAlias;
  split.Restrictions.clear();
  split.Layer = Ulayercommands::ManagedLayer(*main.Manager, main.Db, splitAlias, {});
  Ulayercommands::ReadCommandLayer(split);
  const Ref<ILayer> mainLayer(main.Layer), splitLayer(split.Layer);

  Ref<ILockSchema> schema;
  Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILockSchema>(kSchemaName, schema);
  // The initializer as the stored interface runs it, an instance of its own.
  const Ref<IController> init =
      Ucontrollersitf::CreateController(TInitBalanceInterface::RegisteredName);
  auto initialize = [&](const Ref<IInterface>& grid) {
    Ref<IParamValues> params = TParamValues::Create(
        {{"Слой", Ref<IInterface>(mainLayer)}, {"Расщепление", Ref<IInterface>(splitLayer)}});
    if (grid) params->Set_Value("Грид", Variant(grid));
    if (schema) params->Set_Value("СхемаБлокировок", Variant(Ref<IInterface>(schema)));
    init->Perform(params);
  };
  const TSplitLists* lists = nullptr;
  auto work = [&](const Ref<ICoolGrid>& grid) {
    // Only the address is kept, so init has to outlive the printing, and it is taken after
    // initialize has run the controller. The dynamic_cast raises if the created controller is not
    // a TInitBalanceInterface.
    lists = &dynamic_cast<TInitBalanceInterface&>(*init).Lists();
    std::cout << "Группы " << main.Alias << " по " << splitAlias << ":\n";
    PrintGroups(split, *lists, std::cout);
    if (typed.empty() && distributed.empty()) return;
    // Values go in before totals, whatever their order on the command line.
    TypeValues(splitLayer, typed, grid);
    Distribute(splitLayer, distributed);
    std::cout << "После ввода:\n";
    PrintGroups(split, *lists, std::cout);
  };
  auto save = [&] {
    if (!line.Has("--save")) return;
    TStaticSet& data = *splitLayer->GetData();
    // Counted before Save, so the number is that of the changes handed to it.
    const int changes = data.ChangeCount();
    splitLayer->Save(false);
    std::cout << "Сохранено изменений строк: " << changes << "\n";
  };

  if (!line.Has("--screenshot")) {
    initialize(nullptr);
    work(nullptr);
    save();
    return 0;
  }
  // The grid window offscreen: the table set up over its grid, the values typed into its cells.
  Uuiplugin::TGridRequest request;
  request.Alias = splitAlias;
  request.Layer = split.Layer;
  request.Screenshot = line.Value("--screenshot");
  request.AllRows = true;
  std::string failure;
  // The steps run here because the grid is handed over in this callback. An exception is kept as
  // text instead of passing through the window code, and is reported once ShowGrid returns.
  request.Tune = [&](const Ref<IInterface>& grid) {
    try {
      initialize(grid);
      work(CoolGridOf(Variant(grid)));
      save();
      // The picture shows every group opened.
      TStaticSet& data = *splitLayer->GetData();
      for (TRecordBuffer record : Ordered(data))
        if (RoleOf(data, record) == kHeader)
          Usplittablecontrollers::SetGroupExpanded(data, record, true);
      // Typing may have moved the current record, so it goes back to the top for the picture.
      data.First();
    } catch (const std::exception& e) {
      failure = e.what();
    }
  };
  const Uuiplugin::TUiOutcome outcome = Uuiplugin::Load().ShowGrid(argc, argv, request);
  // The callback's failure is tested first, so its text is the one shown if the window reports an
  // error as well.
  if (!failure.empty()) return Ulayercommands::Fail(failure);
  if (outcome.Code != 0) return Ulayercommands::Fail(outcome.Error);
  return 0;
}

const char* Usage() {
  return "  amendments [--database ПУТЬ] split ПСЕВДОНИМ [--split ПСЕВДОНИМ]\n"
         "             [--set СТРОКА:ПОЛЕ=ЗНАЧЕНИЕ]... [--distribute ГРУППА:ПОЛЕ=СУММА]...\n"
         "             [--save] [--screenshot ФАЙЛ.png]\n"
         "                                          таблица расщепления: по каждой строке слоя\n"
         "                                          заголовок, строки расщепления и остаток;\n"
         "                                          --set вводит значение в строку (номер из\n"
         "                                          списка), --distribute делит сумму между\n"
         "                                          строками группы\n";
}

}  // namespace Usplitcommand
