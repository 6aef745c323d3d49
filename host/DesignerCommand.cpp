/*
 * Prints or draws the field descriptions of a layer and tries changes on them in memory, running
 * the designer's controllers over a grid that has no window. RunDesignerCommand opens the
 * description of one alias and takes its fields as a detail layer. The word "move" and the option
 * --links branch off to their own functions. Otherwise the steps run in a fixed order: tune the
 * grid, connect the change handler, add rows, set properties, print, check, then edit or draw.
 * Each step works on the rows as the earlier ones left them.
 */
#include "host/DesignerCommand.h"

#include <algorithm>
#include <iostream>

#include "designer/fields/DescriptionChecks.h"
#include "designer/fields/FieldGridControllers.h"
#include "designer/fields/FieldPropertyLocks.h"
#include "designer/fields/FormulaEditorLaunchers.h"
#include "designer/links/LayersLinkEditor.h"
#include "designer/links/LinkEditorModel.h"
#include "designer/storage/LayerDataTransfer.h"
#include "host/CommandOptions.h"
#include "host/HostSession.h"
#include "host/LayerCommands.h"
#include "host/UiPlugin.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"

namespace Udesignercommand {

namespace {

using Uhostsession::EUserError;

//! The controllers that tune the field grid when it is made, in the order the designer runs them.
constexpr const char* kGridTuners[] = {TFillDBFieldNamesListController::RegisteredName,
                                       TTuneColumnNatutalKeyController::RegisteredName,
                                       TTuneColumnSubTypeNameController::RegisteredName,
                                       TTuneColumnHandlerNameController::RegisteredName,
                                       TTuneColumnLinkedNameController::RegisteredName,
                                       TTuneColumnAggregationTypeController::RegisteredName,
                                       TTuneGridForLayerFieldsController::RegisteredName};

//! The field grid without a window: the columns of the field layer and the grid's notification
//! handler, which the designer's controllers tune as they tune the grid on the screen.
class TTextGrid : public TInterfacedObject, public ICoolGrid {
 public:
  // Makes one column per field of the data, titled with the field name, so that the tuners find
  // columns to adjust. The reference has moved into data_, so the body reads data_ and no longer
  // `data`.
  explicit TTextGrid(Ref<TStaticSet> data) : data_(std::move(data)) {
    columns_ = MakeRef<TGridColumns>(data_);
    for (int i = 0; i < data_->FieldCount(); ++i) {
      TGridColumn& column = columns_->Add();
      column.SetFieldName(data_->Fields(i)->FieldName());
      column.SetTitleCaption(data_->Fields(i)->FieldName());
    }
  }
  Ref<TStaticSet> GetDataSet() override { return data_; }
  Ref<TGridColumns> GetColumns() override { return columns_; }
  void SetColumns(Ref<TGridColumns> columns) override { columns_ = std::move(columns); }
  void ColumnsChanged() override {}
  bool GetPlaneView() override { return false; }
  void SetPlaneView(bool) override {}
  bool GetReadOnly() override { return false; }
  // Options and key fields are really stored, so a controller can read back what it or an earlier
  // one has set.
  int GetOptions() override { return options_; }
  void SetOptions(int options) override { options_ = options; }
  // The grid has no selection: no selected column, no chosen rows, no record numbers.
  TGridColumn* GetSelectedColumn() override { return nullptr; }
  void SetSelectedColumn(TGridColumn*) override {}
  int GetChosenCount() override { return 0; }
  std::vector<int> GetSelectedRecNos() override { return {}; }
  std::string GetKeyFields() override { return keyFields_; }
  void SetKeyFields(const std::string& text) override { keyFields_ = text; }
  bool GetMultipleAssignment() override { return false; }
  void SetOnEditButtonClick(TGridColumnEvent) override {}
  void SetOnCanAction(TGridActionQuery) override {}
  bool HasOnNotify() override { return static_cast<bool>(onNotify_); }
  void SetOnNotify(TGridNotifyEvent handler) override { onNotify_ = std::move(handler); }
  bool GetPasting() override { return false; }
  // Each action is allowed, so a controller that asks first is not held back by the missing
  // window.
  bool CanAction(int) override { return true; }
  Ref<IDBNavigator> FindNavigator() override { return nullptr; }
  intptr_t GetControlAddress() override { return 0; }
  bool HasPopupCommand(const std::string&) override { return false; }
  void AddPopupCommand(const std::string&, std::function<void()>) override {}
  void SetPopupCommand(const std::string&, std::function<void()>) override {}
  void AddKeyCommand(int, bool, std::function<void()>) override {}
  int AppendRecordImages(const Ref<IPictureCollection>&) override { return 0; }
  void SetToolImages(const Ref<IPictureCollection>&) override {}
  std::string SaveState() override { return {}; }
  void LoadState(const std::string&) override {}
  void ResortColumns() override {}
  std::vector<std::string> GetGroupedColumns() override { return {}; }
  void SetGroupedColumns(const std::vector<std::string>&) override {}
  bool HasOnGroupingChanged() override { return false; }
  void SetOnGroupingChanged(TGridGroupingEvent) override {}
  bool HasOnSelectionRow() override { return false; }
  void SetOnSelectionRow(TGridSelectionRowEvent) override {}
  // With no selection to walk, the callback runs once, over the row the data stands on, and its
  // answer is passed on.
  bool ForSelection(const std::function<bool()>& callback) override { return callback(); }
  std::string ApplyColumnFilters() override { return {}; }
  void SetOnRowFontColor(std::function<void(ICoolGrid&, TColor&)>) override {}
  void RefreshRows() override {}
  void BottomLinesChanged() override {}
  void SetLegend(std::vector<TGridLegendItem>) override {}

 private:
  Ref<TStaticSet> data_;
  Ref<TGridColumns> columns_;
  TGridNotifyEvent onNotify_;
  std::string keyFields_;
  int options_ = 0;
};

// A missing field, a null and an empty text all come back as "", so callers cannot tell them
// apart.
std::string TextOf(TStaticSet& data, const char* name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? field->AsString() : std::string();
}

// Answers -1 for a missing field or a null, which keeps 0 usable as a real code; PrintRow shows -1
// as a dash for the type and the key position.
int IntegerOf(TStaticSet& data, const char* name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? field->AsInteger() : -1;
}

//! The text a column shows for the current row ("—" for nothing).
std::string Shown(TGridColumns& columns, const char* name) {
  // A column the grid does not have reads the same as one that shows nothing.
  TGridColumn* column = columns.FindByFieldName(name);
  const std::string text = column ? column->DisplayText() : std::string();
  return text.empty() ? "—" : text;
}

// Prints the row under the cursor, so the caller must position the data first. Names, type, role
// and key position are read from the data itself; ТипВключения and ОбработчикРазыменовок go
// through the tuned columns, which can show a caption in place of the stored value.
void PrintRow(TStaticSet& data, TGridColumns& columns) {
  const int type = IntegerOf(data, "ТипПоля");
  const int role = IntegerOf(data, "РольПоля");
  std::string line = TextOf(data, "ИмяПоля") + ": ИмяПоляБД " +
                     (TextOf(data, "ИмяПоляБД").empty() ? "—" : TextOf(data, "ИмяПоляБД")) +
                     ", тип " + (type == -1 ? "—" : std::to_string(type));
  const std::string caption = Ufieldgrid::FieldTypeCaption(type);
  if (!caption.empty()) line += " \"" + caption + "\"";
  line += ", роль " + (Ufieldgrid::FieldRoleCaption(role).empty()
                           ? std::string("—")
                           : "\"" + Ufieldgrid::FieldRoleCaption(role) + "\"");
  line += ", ТипВключения " + Shown(columns, "ТипВключения");
  line += ", ОбработчикРазыменовок " + Shown(columns, "ОбработчикРазыменовок");
  const int key = IntegerOf(data, "НатуральныйКлюч");
  line += ", НатуральныйКлюч " + (key == -1 ? std::string("—") : std::to_string(key));
  // The locks are worked out for the current row. Two locked properties A and B end the line with
  // "; закрыто: A, B"; with none the part is left out.
  const std::vector<std::string> locked = Ufieldpropertylocks::LockedProperties(data);
  if (!locked.empty()) {
    line += "; закрыто:";
    for (size_t i = 0; i < locked.size(); ++i) line += (i ? ", " : " ") + locked[i];
  }
  std::cout << line << "\n";
}

//! Thrown for a property the lock controllers lock: the grid refuses it.
struct TRefused {
  // The whole target, field and property, as RunDesignerCommand prints it before "закрыто".
  std::string What;
};

//! Sets one property of the row named `field` as the grid's cell takes it.
void SetProperty(TStaticSet& data, TGridColumns& columns, const std::string& assignment) {
  std::string target, value;
  if (!Text::SplitNameValue(assignment, target, value))
    throw EUserError("ожидалось ПОЛЕ.СВОЙСТВО=ЗНАЧЕНИЕ: \"" + assignment + "\"");
  // The first dot divides the target: "SUM.Формула" gives the field SUM and the property Формула.
  // A dot at the very start or end would leave one part empty and is refused.
  const size_t dot = target.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == target.size())
    throw EUserError("ожидалось ПОЛЕ.СВОЙСТВО=ЗНАЧЕНИЕ: \"" + assignment + "\"");
  const std::string field = target.substr(0, dot), property = target.substr(dot + 1);
  // Locate also moves the cursor to the found row. The lock test, the pick and the typed text
  // below all act on that row.
  if (!data.Locate("ИмяПоля", Variant(field)))
    throw EUserError("в описании нет поля \"" + field + "\"");
  TGridColumn* column = columns.FindByFieldName(property);
  if (!column) throw EUserError("у описания поля нет свойства \"" + property + "\"");
  // Tested before the column is touched, so a locked property never gets as far as a changed cell.
  if (!Ufieldpropertylocks::FieldPropertyApplies(property, data)) throw TRefused{target};
  if (column->HasEditStyle(gesPickList)) {
    // The list is opened before it is read, as a user would open it, so that items supplied on
    // opening are there to search.
    column->DropDown();
    const auto& items = column->PickList();
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&](const TGridPickItem& item) { return item.Text == value; });
    // The value must equal the shown text of an item exactly, including case. A value that matches
    // no item is not an error: it falls through and is taken as typed text.
    if (found != items.end()) {
      column->Pick(static_cast<int>(found - items.begin()));
      // The row is posted only if the pick left it in edit or insert state; otherwise there is
      // nothing pending.
      if (data.State() == dsEdit || data.State() == dsInsert) data.Post();
      return;
    }
  }
  // Any other value is taken as typed text.
  column->SetEditText(value);
  if (data.State() == dsEdit || data.State() == dsInsert) data.Post();
}

//! designer move ALIAS ПОЛЕ=КОЛОНКА...: the layer's stored values and its field descriptions
//! move to the new columns in one unit of work.
int RunMove(const Ucommandoptions::TCommandLine& line) {
  // The first positional is the word "move" itself, so the alias is at index 1 and the mappings
  // start at index 2. Three positionals are the least that names one field to move.
  const std::vector<std::string>& positionals = line.Positionals();
  if (positionals.size() < 3) throw EUserError("укажите псевдоним слоя и поля: ПОЛЕ=КОЛОНКА");
  const std::string alias = positionals[1];
  // The mappings are joined by commas into one parameter: "A=X" and "B=Y+Z" become "A=X,B=Y+Z".
  std::string mapping;
  for (size_t i = 2; i < positionals.size(); ++i)
    mapping += (mapping.empty() ? "" : ",") + positionals[i];
  // The descriptions opened as the designer opens them: the layers manager runs over the database.
  std::vector<std::string> words = line.Options({"--database", "--settings"});
  words.push_back("Платформа.Слои.ОписанияСлоев");
  words.push_back("АлиасСлоя=" + alias);
  // Nothing below reads this variable, but it has to stay: it holds what was opened until the
  // function returns, and so for the whole run of the controller.
  Ulayercommands::TCommandLayer descriptions = Ulayercommands::OpenCommandLayer(words);
  Ref<IParamValues> params =
      TParamValues::Create({{"Алиас", Variant(alias)}, {"Поля", Variant(mapping)}});
  // The parameters work in both directions: the controller takes the alias and the mapping from
  // them, and the number of moved rows is read back from the same object. If Perform throws, the
  // exception goes to the handler in RunDesignerCommand and the success lines are not printed.
  Ucontrollersitf::CreateController(Ulayerdatatransfer::TCopyDataManualController::RegisteredName)
      ->Perform(params);
  std::cout << alias << ": перенесено строк " << params->Get_AsString("ПеренесеноСтрок") << "\n"
            << "Описание сохранено\n";
  return 0;
}

//! The links of the model as it loaded them: per link its name, kind, alias and filter, and
//! under it the fields it brings along.
void PrintLinks(Ulinkeditor::TLinkEditorModel& model) {
  // The inner loop relies on Fields() giving the fields of the link under the cursor, so it must
  // stay inside the walk over the links and cannot be gathered beforehand. Running this moves both
  // cursors to their ends.
  TStaticSet& links = model.Links();
  for (links.First(); !links.Eof(); links.Next()) {
    // The data holds codes, and KindText looks up their captions. An empty caption, like any other
    // empty text here, is printed as a dash.
    const std::string kind = Ulinkeditor::KindText(Ulinkeditor::LinkKindCaptions(),
                                                   links.FieldByName("LinkType")->Value());
    const std::string filter = links.FieldText("Filter");
    std::cout << links.FieldText("LinkName") << ": " << (kind.empty() ? "—" : kind) << ", алиас "
              << (links.FieldText("Alias").empty() ? "—" : links.FieldText("Alias")) << ", фильтр "
              << (filter.empty() ? "—" : filter) << "\n";
    TStaticSet& fields = model.Fields();
    for (fields.First(); !fields.Eof(); fields.Next()) {
      const std::string match = Ulinkeditor::KindText(Ulinkeditor::MatchKindCaptions(),
                                                      fields.FieldByName("MatchType")->Value());
      const std::string target = fields.FieldText("TargetField");
      const std::string source = fields.FieldText("Source");
      std::cout << "  " << (match.empty() ? "—" : match) << ": " << (target.empty() ? "—" : target)
                << " ← " << (source.empty() ? "—" : source) << "\n";
    }
  }
}

//! designer ALIAS --links [--default LINK] [--screenshot F.png]: the layer's links as the link
//! editor loads them; with --default the default dependent fields of one link added, unsaved;
//! with a screenshot the editor's dialog drawn into the file.
int RunLinks(int& argc, char** argv, const Ucommandoptions::TCommandLine& line,
             const Ref<ILayer>& fields) {
  // With a picture to draw the function ends in this branch. The dialog gets only `fields` and
  // works from them; the model below serves the text output.
  if (const std::string screenshot = line.Value("--screenshot"); !screenshot.empty()) {
    const Uuiplugin::TUiOutcome outcome =
        Uuiplugin::Load().RunWithForms(argc, argv, screenshot, [&] {
          Ucontrollersitf::CreateController(TLayersLinkEditor::RegisteredName)
              ->Perform(
                  TParamValues::Create({{"ОписаниеПолей", Variant(Ref<IInterface>(fields))}}));
          return 0;
        });
    // An error text from the plug-in takes precedence over its code, which is passed on only when
    // the text is empty.
    if (!outcome.Error.empty()) return Ulayercommands::Fail(outcome.Error);
    return outcome.Code;
  }
  auto model = MakeRef<Ulinkeditor::TLinkEditorModel>();
  model->Load(fields);
  if (line.Has("--default")) {
    const std::string link = line.Value("--default");
    // The name is compared without regard to case. Locate also selects the link: AddDefaultFields
    // takes no argument and works on the model as it is positioned here.
    if (!model->Links().Locate("LinkName", Variant(link), loCaseInsensitive))
      throw EUserError("у слоя нет ссылки \"" + link + "\"");
    model->AddDefaultFields();
    model->Links().First();
  }
  PrintLinks(*model);
  if (line.Has("--default")) std::cout << "Изменения не сохранены\n";
  model->Close();
  return 0;
}

}  // namespace

// The text is written by hand and not derived from the option list parsed in RunDesignerCommand,
// so a new option has to be added in both places.
const char* Usage() {
  return "  designer [--database ПУТЬ] ПСЕВДОНИМ [--add ИМЯ]... [--set ПОЛЕ.СВОЙСТВО=ЗНАЧЕНИЕ]...\n"
         "           [--check] [--edit ПОЛЕ.СВОЙСТВО] [--screenshot ФАЙЛ.png]\n"
         "                                          описание полей слоя в дизайнере: столбцы,\n"
         "                                          тип и роль, подписи включения и\n"
         "                                          обработчика, позиция в натуральном ключе,\n"
         "                                          закрытые свойства; --add и --set меняют\n"
         "                                          строки в памяти, как их меняет таблица\n"
         "                                          (закрытое свойство не меняется), без\n"
         "                                          сохранения; --check проверяет описание,\n"
         "                                          как перед сохранением (натуральные\n"
         "                                          ключи, формулы); --edit открывает редактор\n"
         "                                          свойства строки (Формула,\n"
         "                                          НатуральныйКлюч, ИмяСубТипа) или формулы\n"
         "                                          (ВзятьИз, УсловнаяГруппировка: без\n"
         "                                          --screenshot печатает формулу, как её\n"
         "                                          читает редактор);\n"
         "                                          --screenshot рисует таблицу полей\n"
         "                                          дизайнера или редактор в файл\n"
         "  designer [--database ПУТЬ] ПСЕВДОНИМ --links [--default ССЫЛКА]\n"
         "           [--screenshot ФАЙЛ.png]      ссылки слоя, как их читает редактор ссылок:\n"
         "                                          вид, алиас, фильтр и поля каждой связи;\n"
         "                                          --default добавляет поля по умолчанию\n"
         "                                          связи, без сохранения; --screenshot\n"
         "                                          рисует окно редактора ссылок в файл\n"
         "  designer [--database ПУТЬ] move ПСЕВДОНИМ ПОЛЕ=КОЛОНКА[+КОЛОНКА]...\n"
         "                                          переносит хранимые значения полей слоя в\n"
         "                                          новые колонки его таблицы вместе с\n"
         "                                          описанием полей: всё или ничего\n";
}

// The command's own words come in `args`; `argc` and `argv` are only handed on to the window
// plug-in. Answers 0 on success and 1 for a locked property or a failed check; other failures
// answer what Fail returns, and a window's own code is passed through.
int RunDesignerCommand(int& argc, char** argv, const std::vector<std::string>& args) {
  try {
    // The number beside each option is how many values it takes: 1 for --add, 0 for --check.
    const Ucommandoptions::TCommandLine line =
        Ucommandoptions::Parse(args, Ucommandoptions::Join({{"--add", 1},
                                                            {"--set", 1},
                                                            {"--screenshot", 1},
                                                            {"--check", 0},
                                                            {"--edit", 1},
                                                            {"--links", 0},
                                                            {"--default", 1}},
                                                           Ucommandoptions::DatabaseOptions()));
    // Decided before the count of positionals is tested, because a move has several. A first
    // positional "move" is therefore read as the subcommand and not as an alias.
    if (!line.Positionals().empty() && line.Positionals()[0] == "move") return RunMove(line);
    if (line.Positionals().size() != 1) throw EUserError("укажите один псевдоним слоя");
    const std::string alias = line.Positionals()[0];
    // Builds the arguments OpenCommandLayer expects: the database options passed on, the alias of
    // the layer to open, then FIELD=VALUE to narrow it. Here that layer is the one holding the
    // descriptions, narrowed to the alias the user asked for.
    std::vector<std::string> words = line.Options({"--database", "--settings"});
    words.push_back("Платформа.Слои.ОписанияСлоев");
    words.push_back("АлиасСлоя=" + alias);
    Ulayercommands::TCommandLayer descriptions = Ulayercommands::OpenCommandLayer(words);
    Ref<TStaticSet> layers = descriptions.Layer->GetData();
    layers->First();
    // Being at the end right after First means that no description has this alias.
    if (layers->Eof()) return Ulayercommands::Fail("Не найдено описание слоя " + alias);
    Ref<ILayer> fields = descriptions.Layer->GetDetail("Поля", TDetailAccess::OwnObject);
    if (line.Has("--links")) return RunLinks(argc, argv, line, fields);
    // The --links branch has returned by now, so --default would have no link to act on; it is
    // refused instead of being silently dropped.
    if (line.Has("--default")) throw EUserError("--default задаётся вместе с --links");
    Ref<TStaticSet> data = fields->GetData();
    auto grid = MakeRef<TTextGrid>(data);
    // One parameter object goes through all the tuners in the order of kGridTuners, so a later one
    // can use what an earlier one left in it. ИменаПолейБД is not set here, yet the change handler
    // below reads it from this object: the tuners must have run first.
    Ref<IParamValues> shared = TParamValues::Create(
        {{"Грид", Variant(Ref<IInterface>(static_cast<ICoolGrid*>(grid.get())))},
         {"Слой", Variant(Ref<IInterface>(fields))},
         {"ГлавныйСлой", Variant(Ref<IInterface>(Ref<ILayer>(descriptions.Layer.get())))}});
    for (const char* name : kGridTuners) Ucontrollersitf::CreateController(name)->Perform(shared);
    // The field changes reach the controllers that derive values, with the grid's parameters.
    fields->ConnectController(
        "ИзменениеЗначенияВПоле",
        Ref<IController>(MakeRef<TFunctionController>([shared](const Ref<IParamValues>& p) {
          // The controllers below are given `p`, the parameters of the change itself, so the
          // column names gathered during tuning are copied into it before they run. `shared` is
          // captured by value because the handler stays connected after this statement. It has to
          // be connected before --add and --set change any row.
          p->Set_Value("ИменаПолейБД", shared->Get_Value("ИменаПолейБД"));
          for (const char* name : {TSetFieldTypeByDBFieldNameController::RegisteredName,
                                   TSetMaskByClsController::RegisteredName,
                                   TClearLockedFieldsController::RegisteredName,
                                   TSetFieldTypeForAppliedTypeController::RegisteredName})
            Ucontrollersitf::CreateController(name)->Perform(p);
        })));

    // Taken from the options and not from the data, so the "not saved" line also appears when a
    // --set repeats the value that was there.
    const bool changed = line.Has("--add") || line.Has("--set");
    // All the additions are done before the first assignment, whatever their order on the command
    // line. "--set X.Формула=1 --add X" therefore finds the row X.
    for (const std::string& name : line.Values("--add")) {
      data->Append();
      data->FieldByName("ИмяПоля")->SetAsString(name);
      data->Post();
    }
    TGridColumns& columns = *grid->GetColumns();
    for (const std::string& assignment : line.Values("--set")) {
      // TRefused is not derived from std::exception, so the handler at the end of the function
      // would not catch it; it has to be caught here.
      try {
        SetProperty(*data, columns, assignment);
      } catch (const TRefused& refused) {
        // Drops a change still pending on the row. The first refusal ends the command: later
        // assignments are not tried and the table is not printed.
        if (data->State() == dsEdit || data->State() == dsInsert) data->Cancel();
        std::cerr << refused.What << " закрыто\n";
        return 1;
      }
    }

    std::cout << "Слой " << alias << ", таблица " << TextOf(*layers, "ТаблицаБД") << "\n";
    for (data->First(); !data->Eof(); data->Next()) PrintRow(*data, columns);
    if (changed) std::cout << "Изменения не сохранены\n";
    if (line.Has("--check")) {
      // The checks a save of the description runs first, on the rows as they stand now.
      bool failed = false;
      // The key check has its own handler, so that its failure is noted and the formulas are still
      // checked. One run reports the problems of both kinds, and the exit code is decided after
      // them.
      try {
        Ucontrollersitf::CreateController(TCheckNaturalKeyController::RegisteredName)
            ->Perform(TParamValues::Create({{"Слой", Variant(Ref<IInterface>(fields))}}));
        std::cout << "Натуральные ключи: верно\n";
      } catch (const std::exception& e) {
        std::cout << e.what() << "\n";
        failed = true;
      }
      // Each formula compiled as the layer's calculation compiles it.
      TLayersManager* manager = fields->GetLayersManager();
      for (data->First(); !data->Eof(); data->Next()) {
        const std::string formula = TextOf(*data, "Формула");
        // Fields with a blank formula are passed over without a line.
        if (Text::Trim(formula).empty()) continue;
        const std::string name = TextOf(*data, "ИмяПоля");
        try {
          // Thrown inside the handler of the row, so a missing manager is reported for each field
          // that has a formula. A layer without formulas passes the check even then.
          if (!manager) throw EBaseException("нет менеджера слоев");
          Udescriptionchecks::CompileFieldFormula(*manager, formula, name);
          std::cout << name << ": " << Udescriptionchecks::kFormulaCorrect << "\n";
        } catch (const std::exception& e) {
          std::cout << name << ": " << e.what() << "\n";
          failed = true;
        }
      }
      // A failed check ends the command before --edit and --screenshot are looked at.
      if (failed) return 1;
    }
    if (line.Has("--edit")) {
      // The editor the field grid's edit button opens for one property of a row, over that row.
      const std::string target = line.Value("--edit");
      const size_t dot = target.find('.');
      if (dot == std::string::npos || dot == 0 || dot + 1 == target.size())
        throw EUserError("ожидалось --edit ПОЛЕ.СВОЙСТВО: \"" + target + "\"");
      const std::string field = target.substr(0, dot), property = target.substr(dot + 1);
      // Leaves the cursor on the row to be edited. The editors below are not told the row's name
      // and depend on this position.
      if (!data->Locate("ИмяПоля", Variant(field)))
        throw EUserError("в описании нет поля \"" + field + "\"");
      const std::string screenshot = line.Value("--screenshot");
      // The editors of a whole formula built in dialogs: without a picture to draw, the formula
      // as the editor reads it.
      if (property == "УсловнаяГруппировка" || property == "ВзятьИз") {
        // Both names stand for a way of building the row's Формула, and `group` picks which of the
        // two editors reads it. Without a screenshot the formula is described as text, and no
        // window is opened.
        const bool group = property == "УсловнаяГруппировка";
        if (screenshot.empty()) {
          const std::string formula = TextOf(*data, "Формула");
          std::cout << (group ? Uformulaeditors::DescribeGroupFormula(formula)
                              : Uformulaeditors::DescribeFetchFormula(formula));
          return 0;
        }
        const Uuiplugin::TUiOutcome outcome =
            Uuiplugin::Load().RunWithForms(argc, argv, screenshot, [&] {
              Ucontrollersitf::CreateController(
                  group ? TShowFormConventionalGroupController::RegisteredName
                        : TShowFormGetInController::RegisteredName)
                  ->Perform(TParamValues::Create({{"Слой", Variant(Ref<IInterface>(fields))}}));
              return 0;
            });
        if (!outcome.Error.empty()) return Ulayercommands::Fail(outcome.Error);
        return outcome.Code;
      }
      // A window on the screen needs a display, so the reason for its absence is reported before
      // the plug-in is loaded. With a screenshot the test is skipped.
      if (screenshot.empty())
        if (const std::string reason = Uuiplugin::NoDisplayReason(); !reason.empty())
          throw EUserError(reason);
      bool opened = false;
      const Uuiplugin::TUiOutcome outcome =
          Uuiplugin::Load().RunWithForms(argc, argv, screenshot, [&] {
            // Here ИмяПоля carries the property, the column of the description being edited;
            // elsewhere in this function the same name is the column that holds a layer field's
            // name.
            Ref<IParamValues> params = TParamValues::Create(
                {{"ИмяПоля", Variant(property)}, {"ДатаСет", Variant(Ref<IInterface>(data))}});
            Ucontrollersitf::CreateController(TShowFormEditController::RegisteredName)
                ->Perform(params);
            opened = params->Get_AsBoolean("ОбработчикСработал");
            return 0;
          });
      // The plug-in's error is tested before `opened`: if the forms did not run, `opened` is still
      // false and would be reported as a property without an editor.
      if (!outcome.Error.empty()) return Ulayercommands::Fail(outcome.Error);
      if (!opened) return Ulayercommands::Fail("у свойства " + property + " нет редактора");
      // The rows are printed again only after an editor shown on the screen ended with code 0,
      // since the user may have changed them there.
      if (outcome.Code == 0 && screenshot.empty()) {
        std::cout << "После редактора:\n";
        for (data->First(); !data->Eof(); data->Next()) PrintRow(*data, columns);
        std::cout << "Изменения не сохранены\n";
      }
      return outcome.Code;
    }
    // --edit has returned by now, so at this point --screenshot means the picture of the whole
    // field grid.
    if (const std::string screenshot = line.Value("--screenshot"); !screenshot.empty()) {
      // The field grid drawn offscreen by the window plug-in: the grid window over the rows
      // above, its columns tuned as the designer's interface tunes them.
      Uuiplugin::TGridRequest request;
      request.Alias = Ufieldpropertylocks::kFieldDescriptionsAlias;
      // The request needs the layer object itself, while `fields` is held by its interface. The
      // cast gives null for any other implementation of ILayer, which the next line turns into an
      // error.
      request.Layer = Ref<TLayer>(dynamic_cast<TLayer*>(fields.get()));
      if (!request.Layer) throw EBaseException("описание полей не является слоем");
      request.Screenshot = screenshot;
      request.AllRows = true;
      // The window's grid is tuned by the controllers that tuned the text grid above.
      request.Tune = [&](const Ref<IInterface>& shown) {
        // A new parameter object is made because Грид must be the window's grid, passed in as
        // `shown`. `shared` still names the text grid and is in use by the change handler, so it
        // must not be altered. The callback refers to `fields` and `descriptions` by reference;
        // both outlive the ShowGrid call.
        Ref<IParamValues> params = TParamValues::Create(
            {{"Грид", Variant(shown)},
             {"Слой", Variant(Ref<IInterface>(fields))},
             {"ГлавныйСлой", Variant(Ref<IInterface>(Ref<ILayer>(descriptions.Layer.get())))}});
        for (const char* name : kGridTuners)
          Ucontrollersitf::CreateController(name)->Perform(params);
      };
      const Uuiplugin::TUiOutcome outcome = Uuiplugin::Load().ShowGrid(argc, argv, request);
      if (!outcome.Error.empty()) return Ulayercommands::Fail(outcome.Error);
      return outcome.Code;
    }
    return 0;
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}

}  // namespace Udesignercommand
