#include "host/LayerCommands.h"

#include <cxxabi.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <typeinfo>

#include "amendments/tables/TruncBalanceModel.h"
#include "controllers/ControllerFactory.h"
#include "controllers/SystemLists.h"
#include "handbooks/requests/HandbookHistory.h"
#include "host/CommandOptions.h"
#include "host/DemoInterface.h"
#include "host/HostCommands.h"
#include "host/HostSession.h"
#include "host/LawTextCommand.h"
#include "host/UiPlugin.h"
#include "layer-data/NaturalKeys.h"
#include "layer-model/DescriptionSeams.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/ProjectUtils.h"
#include "layer-model/SystemFieldNames.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/DatabaseSystemLayerSource.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "layer-runtime/manager/SystemLayerSource.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/DateUtils.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/events/ConditionController.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/host/HostProject.h"
#include "platform/host/HostServices.h"
#include "platform/host/HostSystem.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/host/Variables.h"
#include "platform/sql/Database.h"
#include "platform/sql/DatabaseError.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "views/Bitmap.h"
#include "workflow/StateButtons.h"
#include "workflow/StateDocControllers.h"
#include "workflow/StateInterfaces.h"
#include "workflow/StatefulDocuments.h"

namespace Ulayercommands {

namespace {

const char* const kBudgetAlias = "Демо.Бюджет.Расходы";
const char* const kKbkAlias = "Демо.Справочник.КБК";
//! The right to change a layer's data, on the object kind of layers.
constexpr int kDataChangeRight = 7;
constexpr int kLayerObjectKind = 14000000;
//! The scripts of the demo's script controllers "Демо.<name>", kept in the settings.
const char* const kControllerScriptRoot = "%root%\\Объекты\\Контроллеры\\";
const char* const kDemoScriptFolder = "%root%\\Объекты\\Контроллеры\\Демо";
struct TDemoScript {
  const char* Name;
  const char* Text;
  //! Stored below the roots of the budget system and of the workplace alike, not only below the
  //! running one: the layer whose event runs it opens in both.
  bool EveryRoot;
  //! The folder below the demo's own ("" for the demo's folder itself).
  const char* SubFolder = "";
  //! The folder below the controllers' root, in place of the demo's own (nullptr: the demo's).
  const char* Folder = nullptr;
};
//! The scripts of the register's stored controllers "РеестрПоправок.ПоправкиКЗакону.<name>".
const char* const kRegisterScriptFolder = "РеестрПоправок\\ПоправкиКЗакону";
const TDemoScript kDemoScripts[] = {
    {"Удвоить",
     "# Демо.Удвоить: Результат = Значение * 2\n"
     "v = args[1]\n"
     "v['Результат'] = v['Значение'] * 2\n",
     false},
    // Connected to "ПослеОткрытияДанныхСлоя" of the budget layer by the demo metadata.
    {"ПослеОткрытия",
     "# Демо.ПослеОткрытия: names the opened layer in the log, switches its editing off and on\n"
     "import quillon\n"
     "layer = args[1]['Слой']\n"
     "before = layer.EditMode\n"
     "layer.EditMode = 0\n"
     "off = layer.EditMode\n"
     "layer.EditMode = 1\n"
     "quillon.log('Демо.ПослеОткрытия: слой', layer.LayerId,\n"
     "            layer.Description.Params('Alias'), 'EditMode', before, '->', off, '->', "
     "layer.EditMode)\n",
     true},
    // The import scheme "Демо.Импорт.Расходы": the controllers of its two parities each add a
    // row to "Демо.Импорт.Приемник" within the scheme's unit of work; the totals' row counts the
    // rows there before it, so it shows that the lines ran first.
    {"СтрокиКонтроллер",
     "# Демо.Импорт.Расходы.СтрокиКонтроллер: a row of the demo import\n"
     "LayersDataFlow.ПолучитьСлойницу().ОработатьЗапрос(\n"
     "    \"insert into LayerData (ID, LayerRef, STRFIELD00, FLOATFIELD00) \"\n"
     "    \"select gen_id(G_Shared, 1), ID, 'Строки', 100 from Layers \"\n"
     "    \"where Alias = 'Демо.Импорт.Приемник'\")\n",
     false, "Импорт\\Расходы"},
    {"ИтогиКонтроллер",
     "# Демо.Импорт.Расходы.ИтогиКонтроллер: a row of the demo import counting the rows before it\n"
     "LayersDataFlow.ПолучитьСлойницу().ОработатьЗапрос(\n"
     "    \"insert into LayerData (ID, LayerRef, STRFIELD00, FLOATFIELD00) \"\n"
     "    \"select gen_id(G_Shared, 1), l.ID, 'Итоги', \"\n"
     "    \"(select count(*) from LayerData d where d.LayerRef = l.ID) from Layers l \"\n"
     "    \"where l.Alias = 'Демо.Импорт.Приемник'\")\n",
     false, "Импорт\\Расходы"},
    // Generates the scheme's controller from its record, as the import forms do, and shows the
    // first line of the generated script.
    {"ИмпортРасходовГенерация",
     "# ИмпортРасходовГенерация: the controller of the scheme Демо.Импорт.Расходы, generated\n"
     "import quillon\n"
     "схемы = quillon.layers_manager().CreateLayerByAlias('Платформа.Импорт.СхемыИмпорта')\n"
     "схемы.Open()\n"
     "данные = схемы.LayerData\n"
     "данные.First()\n"
     "while not данные.Eof and данные.FieldValue('Название') != 'Демо.Импорт.Расходы':\n"
     "    данные.Next()\n"
     "п = quillon.Variables()\n"
     "п['СлойСхемИмпорта'] = схемы\n"
     "CoreBase.ВызватьКонтроллер('Платформа.Импорт.СгенерироватьКонтроллерИмпортаДляСхемы', п)\n"
     "args[1]['ПерваяСтрока'] = п['ТекстСкрипта'].split('\\n')[0]\n",
     false},
    // The register's two stored controllers: whole amendments, and requests (over a layer in
    // place, or into a new layer handed back), through the handlers of the operation types.
    {"ПрименитьПоправки",
     R"py(# РеестрПоправок.ПоправкиКЗакону.ПрименитьПоправки: lays the listed amendments of the bill
# "Документ.ИД" over "Слой": the accepted, not rejected requests of each amendment (in list
# order), by "-Приоритет;Номер", narrowed by "ПараметрыОграниченийЗаявок" when given; each
# request is laid over the layer in place by "РеестрПоправок.ПоправкиКЗакону.ПрименитьЗаявки".
import quillon

п = args[1]
слой = п['Слой']
документ = int(п['Документ.ИД'])
поправки = [int(x) for x in str(п['Поправки.Список']).replace(';', ',').split(',') if x.strip()]


def строки(слой_реестра):
    return [з.Атрибут for з in слой_реестра.ПолучитьОбъект()]


def число(значение):
    return 0 if значение is None or значение == '' else int(значение)


реестр = quillon.layers_manager().CreateLayerByAlias('РеестрПоправок.ПоправкиКЗакону.Поправки')
реестр.Open()
своего = {число(а['ИД']) for а in строки(реестр) if число(а['Проект_ИД']) == документ}

параметры = quillon.Variables()
try:
    ограничения = п['ПараметрыОграниченийЗаявок']
except Exception:
    ограничения = None
if ограничения is not None:
    параметры['ПараметрыОграниченийЗаявок'] = ограничения
CoreBase.ВызватьКонтроллер('Платформа.Поправки.ПолучитьЗаявки', параметры)
заявки = [з for з in строки(параметры['Слой'])
          if число(з['AcceptDate']) != 0 and число(з['RejectDate']) == 0]
заявки.sort(key=lambda з: (-число(з['Приоритет']), число(з['Номер'])))

for поправка in поправки:
    if поправка not in своего:
        continue
    for заявка in [з for з in заявки if число(з['Поправка_ИД']) == поправка]:
        вызов = quillon.Variables()
        вызов['Заявка.ИД'] = str(число(заявка['ИД']))
        вызов['Поправка.ИД'] = str(поправка)
        вызов['Документ.ИД'] = str(документ)
        вызов['Слой'] = слой
        CoreBase.ВызватьКонтроллер('РеестрПоправок.ПоправкиКЗакону.ПрименитьЗаявки', вызов)
)py",
     false, "", kRegisterScriptFolder},
    {"ПрименитьЗаявки",
     R"py(# РеестрПоправок.ПоправкиКЗакону.ПрименитьЗаявки: lays requests over a layer through the handlers
# of their operations' types, in two forms:
# - "Заявка.ИД", "Поправка.ИД", "Документ.ИД", "Слой": that request, over "Слой" in place;
# - "Поправка.ИД", "Заявки.Список", "Слой.Алиас", "ВыбратьТолькоЗаявки" = true: the listed
#   requests, over a new empty layer of "Слой.Алиас" that holds no source data, handed back as
#   "Слой".
# The operations of a request on the layer's alias go by "НомерОперации"; a type without a
# handler is applied by the three apply controllers.
import quillon

п = args[1]


def задано(имя):
    try:
        return п[имя] is not None
    except Exception:
        return False


def число(значение):
    return 0 if значение is None or значение == '' else int(значение)


def список(текст):
    return [int(x) for x in str(текст).replace(';', ',').split(',') if x.strip()]


if задано('ВыбратьТолькоЗаявки') and п['ВыбратьТолькоЗаявки']:
    слой = quillon.layers_manager().CreateLayerByAlias(str(п['Слой.Алиас']))
    слой.OpenEmpty()
    слой.ContextParams['$Modifications.SourceData'] = 0
    заявки = список(п['Заявки.Список'])
    п['Слой'] = слой
else:
    слой = п['Слой']
    заявки = [число(п['Заявка.ИД'])]
псевдоним = слой.Description.Params('Alias')
поправка = число(п['Поправка.ИД'])

типы = Ops.Операционность().СписокТиповОпераций()
применить = ('Платформа.Поправки.ПрименитьИзменение', 'Платформа.Поправки.ПрименитьВставку',
             'Платформа.Поправки.ПрименитьУдаление')
for заявка in заявки:
    выбор = quillon.Variables()
    выбор['$Layer.Заявка_ИД'] = str(заявка)
    о = quillon.Variables()
    о['ПараметрыОграниченийОпераций'] = выбор
    CoreBase.ВызватьКонтроллер('Платформа.Поправки.ПолучитьОперации', о)
    операции = [з.Атрибут for з in о['Слой'].ПолучитьОбъект()]
    операции = [x for x in операции if str(x['Слой_Алиас'] or '').lower() == псевдоним.lower()]
    операции.sort(key=lambda x: число(x['НомерОперации']))
    for операция in операции:
        ид = str(число(операция['ИД']))
        тип = Ops.ТипОперации(типы.НайтиСущность('Код', число(операция['ТипОперации'])))
        if тип.Обработчик:
            вызов = quillon.Variables()
            вызов['Операция.ИД'] = ид
            вызов['Операция.ИсходныеДанные'] = слой
            вызов['Операция.ТипОперации'] = тип
            CoreBase.ВызватьКонтроллер(тип.Обработчик, вызов)
        else:
            for имя in применить:
                вызов = quillon.Variables()
                вызов['Слой'] = слой
                вызов['Операция.ИД'] = ид
                CoreBase.ВызватьКонтроллер(имя, вызов)
)py",
     false, "", kRegisterScriptFolder},
};

//! The after-open script as the first demo databases stored it: it printed its line among the
//! rows of every command. Found unchanged in the settings, it is replaced by the one above,
//! which writes the line to the process log.
const char* const kFormerAfterOpenScript =
    "# Демо.ПослеОткрытия: names the opened layer, switches its editing off and on again\n"
    "layer = args[1]['Слой']\n"
    "before = layer.EditMode\n"
    "layer.EditMode = 0\n"
    "off = layer.EditMode\n"
    "layer.EditMode = 1\n"
    "print('    Демо.ПослеОткрытия: слой', layer.LayerId,\n"
    "      layer.Description.Params('Alias'), 'EditMode', before, '->', off, '->', "
    "layer.EditMode)\n";

//! The picture collection the demo's budget grid shows in its column "Значок".
const char* const kDemoPicturesPath = "%root%\\Ресурсы\\Наборы картинок\\Грид";
const char* const kDemoPictureNames[] = {"Принят", "Внимание", "Отклонён"};
//! The picture collection of the demo's side picture of attached files (schema "Демо.Документы").
const char* const kDemoFilesPicturesPath = "%root%\\Ресурсы\\Наборы картинок\\Файлы";
//! The pictures of the demo scheme's action buttons, by the kind of icon each is drawn as.
const std::pair<const char*, int> kDemoButtonPictures[] = {
    {"Отправить", 3}, {"Утвердить", 0}, {"Отклонить", 2}, {"Вернуть", 1}};
//! The pictures of the operation subtypes the balancing table's operations list shows.
const char* const kDemoSubtypePicturesPath = Utruncbalancetable::kSubtypePicturesPath;
const std::pair<const char*, int> kDemoSubtypePictures[] = {
    {"ПлюсМинус", 0}, {"Индексация", 3}, {"Распределение", 4}};

//! The demo's icons, 16 by 16 on a white ground (the bottom-left colour, so transparent): a green
//! disc with a check mark, a yellow triangle with an exclamation mark, a red disc with a cross, a
//! blue arrow to the right, a sheet of paper with lines of text.
Ubitmap::TPicture DemoIcon(int kind) {
  Ubitmap::TPicture picture;
  picture.Width = picture.Height = 16;
  picture.Pixels.assign(16 * 16 * 4, 255);
  auto put = [&picture](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = picture.At(x, y);
    p[0] = r, p[1] = g, p[2] = b;
  };
  // Distance of a point from the segment (ax, ay)-(bx, by).
  auto near = [](double x, double y, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    double t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const double ex = x - (ax + t * dx), ey = y - (ay + t * dy);
    return ex * ex + ey * ey;
  };
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const double cx = x - 7.5, cy = y - 7.5;
      const bool disc = cx * cx + cy * cy <= 6.8 * 6.8;
      if (kind == 0 && disc) {
        const bool mark = near(x, y, 4, 8, 7, 11) < 1.3 || near(x, y, 7, 11, 11.5, 4.5) < 1.3;
        mark ? put(x, y, 255, 255, 255) : put(x, y, 0, 150, 40);
      } else if (kind == 1 && y >= 1 && y <= 14 && std::abs(cx) <= (y - 1) * 7.0 / 13.0 + 0.3) {
        const bool mark = (x == 7 || x == 8) && ((y >= 5 && y <= 9) || y == 12);
        mark ? put(x, y, 40, 40, 40) : put(x, y, 235, 175, 0);
      } else if (kind == 2 && disc) {
        const bool cross =
            std::abs(cx) <= 3.6 && (std::abs(cx - cy) < 1.2 || std::abs(cx + cy) < 1.2);
        cross ? put(x, y, 255, 255, 255) : put(x, y, 200, 20, 20);
      } else if (kind == 3 && ((y >= 6 && y <= 9 && x >= 2 && x <= 9) ||
                               (x >= 9 && x <= 14 && std::abs(cy) <= 14 - x + 0.5))) {
        put(x, y, 20, 80, 200);
      } else if (kind == 4 && x >= 3 && x <= 12 && y >= 1 && y <= 14 &&
                 !(x >= 9 && y <= 4 && x - 9 > y - 1)) {
        // A sheet with its top right corner folded and three lines of text.
        const bool fold = x >= 9 && y <= 4 && x - 9 == y - 1;
        const bool edge = fold || x == 3 || x == 12 || y == 1 || y == 14;
        const bool line = !edge && x >= 5 && x <= 10 && (y == 6 || y == 9 || y == 12);
        edge ? put(x, y, 70, 70, 90) : line ? put(x, y, 20, 80, 200) : put(x, y, 250, 250, 235);
      }
    }
  return picture;
}

using Uhostsession::Attach;
using Uhostsession::EUserError;

struct TOptions {
  std::string database;  // as given, else QUILLON_DATABASE, else the default database
  std::string settings;  // as given, else beside the database
  std::vector<std::string> rest;
  Ucommandoptions::TCommandLine line;  // the command's own options too
};

//! The command line of a layer command: its `own` options with the database options.
TOptions ParseOptions(const std::vector<std::string>& args,
                      const std::vector<Ucommandoptions::TOption>& own = {}) {
  TOptions o;
  o.line =
      Ucommandoptions::Parse(args, Ucommandoptions::Join(own, Ucommandoptions::DatabaseOptions()));
  o.rest = o.line.Positionals();
  o.database = Uhostsession::DatabaseFileName(o.line.Value("--database"));
  o.settings = Uhostsession::SettingsFileName(o.line.Value("--settings"), o.database);
  return o;
}

Variant ParseValue(const std::string& text) {
  int64_t n = 0;
  if (TryStrToInt64(text, n))
    return n >= INT32_MIN && n <= INT32_MAX ? Variant(int(n)) : Variant(n);
  // Sums are written with a point whatever the locale.
  double d = 0;
  if (text.find('.') != std::string::npos && TryStrToFloat(text, d)) return Variant(d);
  return Variant(text);
}

//! A restriction's value as its field holds it: a text field's value stays the text written
//! ("0888" is not the number 888); a dotted name ("КБК.Код") asks the field of the reference
//! book its first part links to.
Variant RestrictionValue(TLayersManager& manager, const Ref<TQueryManager>& db,
                         const std::string& alias, const std::string& field,
                         const std::string& text) {
  Variant parsed = ParseValue(text);
  if (parsed.IsString()) return parsed;
  auto described = [&](const std::string& layer, const std::string& name) {
    TSqlParams p;
    p.SetParam("id", manager.GetLayerIDByAlias(layer, true));
    p.SetParam("name", name);
    return db->OpenQuery(
        "select FieldType, ClsName from LayerFields where RecordIndex = @id and FieldName = @name",
        p);
  };
  const size_t dot = field.find('.');
  Ref<TStaticSet> own = described(alias, field.substr(0, dot));
  if (own->RecordCount() == 0) return parsed;
  if (dot == std::string::npos)
    return Ulayerconst::IsStringFieldType(own->FieldByName("FieldType")->AsInteger())
               ? Variant(text)
               : parsed;
  const std::string cls = own->FieldByName("ClsName")->AsString();
  const std::string book = Text::Trim(cls.substr(0, cls.find(':')));
  if (book.empty() || field.find('.', dot + 1) != std::string::npos) return parsed;
  Ref<TStaticSet> linked = described(book, field.substr(dot + 1));
  return linked->RecordCount() > 0 &&
                 Ulayerconst::IsStringFieldType(linked->FieldByName("FieldType")->AsInteger())
             ? Variant(text)
             : parsed;
}

//! The message of a restriction whose value does not suit its field.
std::string RestrictionValueError(const std::string& field, const Variant& value) {
  return "значение ограничения не подходит к полю: " + field + "=" + VarToStr(value);
}

//! Condition-constructor codes of the layer's restrictions.
constexpr int kEquals = 1;
constexpr int kAnd = 14;

//! `created`, ready to open: its own rows and `restrictions` (field → value).
Ref<TLayer> PrepareLayer(const Ref<ILayer>& created, int id, const Ref<TQueryManager>& db,
                         const std::string& alias,
                         const std::vector<std::pair<std::string, Variant>>& restrictions) {
  Ref<TLayer> layer(dynamic_cast<TLayer*>(created.get()));
  if (!layer) throw EUserError("слой \"" + alias + "\" не удалось создать");
  if (layer->GetData()->FieldCount() == 0) layer->Customize(1);
  layer->Customizer()->SetQueryManager(db);
  // A dotted name ("КБК.Код") reaches through a reference field; the join checks the rest.
  for (const auto& [field, value] : restrictions) {
    TField* own = layer->GetData()->FindField(field.substr(0, field.find('.')));
    if (!own) throw EUserError("в слое \"" + alias + "\" нет поля \"" + field + "\"");
    // A text where the field holds numbers would reach the server as a failed conversion.
    if (field.find('.') == std::string::npos && value.IsString() &&
        IsNumericDataType(own->DataType()))
      throw EUserError(RestrictionValueError(field, value));
  }
  Ref<IAdvancedConditionConstructor> c = layer->GetConditionConstructor();
  auto equals = [c](const std::string& field, const Variant& value) {
    return c->CreateCondition(kEquals, {Ref<IInterface>(c->CreateFieldOperand(field)),
                                        Ref<IInterface>(c->CreateValueOperand(value))});
  };
  // The layer's own rows always; the command's restrictions only narrow what an open reads (its
  // event carries the layer's own context), never the questions a save asks of every stored row
  // of the layer, such as the natural key's uniqueness. Only a table of layer data shared by many
  // layers tells them apart by "LayerRef": a layer over a table of its own (the layer
  // descriptions over Layers, the field descriptions over LayerFields) has no such column.
  const bool shared = layer->IsLayerDataTable();
  WeakRef<TLayer> weak(layer);
  layer->ConnectController(
      "ПолучениеОграниченийДляСлоя",
      Ref<IController>(MakeRef<TFunctionController>([=](const Ref<IParamValues>& p) {
        Ref<IDocCondition> all = shared ? equals("LayerRef", Variant(id)) : nullptr;
        Ref<IConditionEvent> event = p->Get_AsItf<IConditionEvent>("ОписаниеОграничений");
        Ref<TLayer> self = weak.Lock();
        const bool opening =
            event && self && event->Get_Context().get() == self->GetContextParams().get();
        if (opening)
          for (const auto& [field, value] : restrictions)
            all = all ? c->CreateCondition(
                            kAnd, {Ref<IInterface>(all), Ref<IInterface>(equals(field, value))})
                      : equals(field, value);
        if (all) p->Set_Value("Результат", Ref<IInterface>(all));
      })));
  return layer;
}

//! A layer of the manager by alias, ready to open (see PrepareLayer).
Ref<TLayer> MakeLayer(TLayersManager& manager, const Ref<TQueryManager>& db,
                      const std::string& alias,
                      const std::vector<std::pair<std::string, Variant>>& restrictions) {
  const int id = manager.GetLayerIDByAlias(alias, true);
  if (id == -1) throw EUserError("слой \"" + alias + "\" не найден");
  return PrepareLayer(manager.CreateLayer(Variant(alias)), id, db, alias, restrictions);
}

//! The layers manager over `db`, started through the host project with the settings of `o`.
TLayersManager* StartManager(const Ref<TQueryManager>& db, const TOptions& o) {
  return Uhostsession::Start(db, o.settings).Manager;
}

//! Sets `name` in `params`; a dotted name ("Параметры.Сумма") reaches into a nested parameter set,
//! made when it is missing.
void SetNestedParam(const Ref<IParamValues>& params, const std::string& name,
                    const Variant& value) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
    params->Set_Value(name, value);
    return;
  }
  const std::string head = name.substr(0, dot);
  const Variant current = params->Get_Value(head);
  Ref<IParamValues> nested =
      current.IsInterface() ? Supports<IParamValues>(current.AsInterface()) : nullptr;
  if (!nested) {
    nested = Ref<IParamValues>(TParamValues::Create({}));
    params->Set_Value(head, Variant(Ref<IInterface>(nested)));
  }
  SetNestedParam(nested, name.substr(dot + 1), value);
}

//! What an object output is, for the user: "(пусто)" for nil, else its class name ("TLayer"), else
//! the name of its type.
std::string ObjectKindName(const Ref<IInterface>& object) {
  if (!object) return "(пусто)";
  if (Ref<IObject> described = Supports<IObject>(object))
    if (const TBaseClass* cls = described->GetClass()) return "(объект " + cls->ClassName() + ")";
  IInterface& item = *object;
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(typeid(item).name(), nullptr, nullptr, &status), std::free);
  return "(объект " +
         std::string(status == 0 && demangled ? demangled.get() : typeid(item).name()) + ")";
}

//! Prints a parameter set as NAME=VALUE lines; nested sets as "NAME.INNER=VALUE". Names of the
//! pipelines' own bookkeeping ("$...") are left out.
void PrintParams(const Ref<IParamValues>& params, const std::string& prefix, std::ostream& out) {
  for (int i = 0; i < params->Count(); ++i) {
    const std::string name = params->Get_Name(i);
    if (name.starts_with("$")) continue;
    const Variant value = params->Get_ValueByIndex(i);
    if (value.IsInterface()) {
      if (Ref<IParamValues> nested = Supports<IParamValues>(value.AsInterface())) {
        PrintParams(nested, prefix + name + ".", out);
        continue;
      }
      // An object has no text of its own: it is shown by what it is.
      out << prefix << name << "=" << ObjectKindName(value.AsInterface()) << "\n";
      continue;
    }
    out << prefix << name << "=" << VarToStr(value) << "\n";
  }
}

//! Fields shown: those the layer's description does not hide (a reference with linked fields is
//! shown by them), without the layer's bookkeeping columns ("$..." and "FIELD$State"); for the
//! user (`allColumns` false) also without the system fields (identifiers, versions, marks),
//! `alsoShown` excepted.
std::vector<TField*> ShownFields(TLayer& layer, const std::string& alsoShown, bool allColumns,
                                 const std::vector<std::string>& systemShown = {}) {
  TStaticSet& data = *layer.GetData();
  Ref<ILayerDescription> description = layer.GetDescription();
  Ref<ILayerFieldsDescription> described =
      description ? description->GetFieldsDescription() : nullptr;
  std::vector<TField*> shown;
  for (int i = 0; i < data.FieldCount(); ++i) {
    TField* f = data.Fields(i);
    const std::string& name = f->FieldName();
    if (name.find('$') != std::string::npos) continue;
    const bool systemAsked =
        std::find(systemShown.begin(), systemShown.end(), name) != systemShown.end();
    if (name != alsoShown && !allColumns && IsSystemFieldName(name) && !systemAsked) continue;
    if (name != alsoShown && !systemAsked && described && described->Find(name)) {
      if (described->Hidden()) continue;
      // A reference shown by its linked fields (the book's key beside it) is not shown twice.
      if (described->FieldType() == 13 && described->GetLinkedFieldList(name)->Size() > 0) continue;
    }
    shown.push_back(f);
  }
  return shown;
}

//! Texts shown instead of stored values: field → value → text.
using TDisplayTexts = std::map<std::string, std::map<int64_t, std::string>>;

//! Reference fields show the key of the row they point to, enumeration fields the value's name.
TDisplayTexts DisplayTexts(TLayersManager& manager, const Ref<TQueryManager>& db, int layerId) {
  TDisplayTexts texts;
  TSqlParams p;
  p.SetParam("id", layerId);
  Ref<TStaticSet> fields = db->OpenQuery(
      "select FieldName, FieldType, ClsName, EnumRef from LayerFields where RecordIndex = @id", p);
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const std::string name = fields->FieldByName("FieldName")->AsString();
    const int type = fields->FieldByName("FieldType")->AsInteger();
    if (type == 8 && !fields->FieldByName("EnumRef")->IsNull()) {
      TSqlParams e;
      e.SetParam("e", fields->FieldByName("EnumRef")->AsInteger());
      Ref<TStaticSet> values =
          db->OpenQuery("select Val, Name from EnumValues where EnumRef = @e", e);
      auto& map = texts[name];
      for (values->First(); !values->Eof(); values->Next())
        map[values->FieldByName("Val")->AsLargeInt()] = values->FieldByName("Name")->AsString();
    } else if (type == 13 && !fields->FieldByName("ClsName")->IsNull()) {
      const std::string book = fields->FieldByName("ClsName")->AsString();
      TSqlParams k;
      k.SetParam("id", manager.GetLayerIDByAlias(book, true));
      Ref<TStaticSet> keys = db->OpenQuery(
          "select FieldName from LayerFields where RecordIndex = @id and FieldRole = 1 "
          "order by FieldPosition",
          k);
      if (keys->RecordCount() == 0) continue;
      const std::string key = keys->FieldByName("FieldName")->AsString();
      Ref<TLayer> rows = MakeLayer(manager, db, book, {});
      rows->Open(nullptr, false);
      TStaticSet& data = *rows->GetData();
      auto& map = texts[name];
      for (data.First(); !data.Eof(); data.Next())
        map[data.FieldByName("ID")->AsLargeInt()] = data.FieldByName(key)->AsString();
    }
  }
  return texts;
}

//! How a table is printed.
struct TTableStyle {
  //! The field shown though it is hidden (the state field, shown by its state's name).
  std::string AlsoShown;
  //! Its column's title.
  std::string AlsoShownTitle;
  //! Every column the description shows, system ones included, titled by field names, values as
  //! stored; else the user's view: captions, values as the grid shows them.
  bool AllColumns = false;
  //! System fields shown beside the user's columns, titled by their names.
  std::vector<std::string> SystemShown;
};

//! Prints the visible rows as a table. The rows are walked twice, once for the column widths and
//! once to print each row as it is formatted, so no row is held as text.
void PrintTable(TLayer& layer, std::ostream& out, const TDisplayTexts& texts = {},
                const TTableStyle& style = {}) {
  TStaticSet& data = *layer.GetData();
  std::vector<TField*> fields =
      ShownFields(layer, style.AlsoShown, style.AllColumns, style.SystemShown);
  Ref<ILayerDescription> description = layer.GetDescription();
  Ref<ILayerFieldsDescription> described =
      description ? description->GetFieldsDescription() : nullptr;
  // The texts shown instead of a field's values, found once per field.
  std::vector<const std::map<int64_t, std::string>*> shownTexts;
  std::vector<std::string> titles;
  std::vector<size_t> widths;
  for (TField* f : fields) {
    auto it = texts.find(f->FieldName());
    shownTexts.push_back(it == texts.end() ? nullptr : &it->second);
    std::string title = f->FieldName();
    if (!style.AllColumns && title == style.AlsoShown && !style.AlsoShownTitle.empty())
      title = style.AlsoShownTitle;
    else if (!style.AllColumns && described && described->Find(title) &&
             !Text::Trim(described->DisplayLabel()).empty()) {
      title = Text::Trim(described->DisplayLabel());
      // A caption may name contextual properties ("<Планирование.ПлановыйГод> год").
      Uglobalvars::ExpandTitleMacros(title, nullptr);
    }
    widths.push_back(Text::Length(title));
    titles.push_back(std::move(title));
  }
  std::string value;  // a cell's own text, reused cell after cell
  auto show = [&](size_t i) -> std::string_view {
    TField* f = fields[i];
    if (shownTexts[i] && !f->IsNull()) {
      auto text = shownTexts[i]->find(f->AsLargeInt());
      if (text != shownTexts[i]->end()) return text->second;
    }
    value = style.AllColumns ? f->AsString() : f->DisplayText();
    return value;
  };
  for (data.First(); !data.Eof(); data.Next())
    for (size_t i = 0; i < fields.size(); ++i)
      widths[i] = std::max(widths[i], Text::Length(show(i)));
  std::string line;  // one row, written at once
  auto cell = [&](std::string_view text, size_t i) {
    line += text;
    if (i + 1 < fields.size()) line.append(widths[i] - Text::Length(text) + 2, ' ');
  };
  for (size_t i = 0; i < fields.size(); ++i) cell(titles[i], i);
  line += '\n';
  for (size_t i = 0; i < fields.size(); ++i) {
    line.append(widths[i], '-');
    if (i + 1 < fields.size()) line += "  ";
  }
  line += '\n';
  out << line;
  size_t count = 0;
  for (data.First(); !data.Eof(); data.Next(), ++count) {
    line.clear();
    for (size_t i = 0; i < fields.size(); ++i) cell(show(i), i);
    line += '\n';
    out << line;
  }
  out << "(строк: " << count << ")\n";
}

void Step(const std::string& text) {
  std::cout << "==> " << text << std::endl;
}

//! A dot every half second while a long step runs, so the user sees it is alive.
class TProgress {
 public:
  TProgress()
      : thread_([this](std::stop_token stop) {
          std::unique_lock lock(mutex_);
          while (!wake_.wait_for(lock, stop, std::chrono::milliseconds(500),
                                 [&] { return stop.stop_requested(); }))
            std::cout << '.' << std::flush;
        }) {}
  ~TProgress() {
    thread_.request_stop();
    thread_.join();
    std::cout << " готово" << std::endl;
  }
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

//! A line on stderr while a layer opens for longer than a second: the seconds it has taken so
//! far, then the rows it read. Only on a terminal: the line rewrites itself, which in a log or a
//! pipe would only stand before the command's own messages.
class TOpenProgress {
 public:
  explicit TOpenProgress(std::string alias) : alias_(std::move(alias)) {
    if (!::isatty(STDERR_FILENO)) return;
    thread_ = std::jthread([this](std::stop_token stop) {
      std::unique_lock lock(mutex_);
      for (int seconds = 1;; ++seconds) {
        if (wake_.wait_for(lock, stop, std::chrono::seconds(1),
                           [&] { return stop.stop_requested(); }))
          return;
        std::cerr << "\rоткрытие слоя \"" << alias_ << "\": " << seconds << " с" << std::flush;
        shown_ = true;
      }
    });
  }
  //! Ends the line with the rows read (only when it was shown).
  void Done(int rows) {
    Stop();
    if (shown_) std::cerr << ", строк: " << rows << std::endl;
    shown_ = false;  // the line is ended
  }
  ~TOpenProgress() {
    Stop();
    if (shown_) std::cerr << std::endl;
  }
  TOpenProgress(const TOpenProgress&) = delete;
  TOpenProgress& operator=(const TOpenProgress&) = delete;

 private:
  void Stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
  }
  std::string alias_;
  bool shown_ = false;  // written by the thread, read after it joined
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

//! While one lives, Ctrl+C ends the program with one line saying the open of the layer was
//! interrupted (an open writes nothing, so nothing is left half done); the former disposition
//! of SIGINT comes back afterwards. A script run during the open lends SIGINT to itself.
class TInterruptibleOpen {
 public:
  explicit TInterruptibleOpen(const std::string& alias) {
    Message() = "\nquillon: открытие слоя \"" + alias + "\" прервано (Ctrl+C)\n";
    struct sigaction action {};
    action.sa_handler = &Interrupted;
    sigemptyset(&action.sa_mask);
    installed_ = sigaction(SIGINT, &action, &saved_) == 0;
  }
  ~TInterruptibleOpen() {
    if (installed_) sigaction(SIGINT, &saved_, nullptr);
  }
  TInterruptibleOpen(const TInterruptibleOpen&) = delete;
  TInterruptibleOpen& operator=(const TInterruptibleOpen&) = delete;

 private:
  //! The line, made before the handler can run (the handler only writes it).
  static std::string& Message() {
    static std::string message;
    return message;
  }
  static void Interrupted(int) {
    const std::string& text = Message();
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    ::_exit(130);
  }
  struct sigaction saved_ {};
  bool installed_ = false;
};

}  // namespace

const char* Usage() {
  return "  demo [--database ПУТЬ]                  демонстрация: бюджет расходов, правка и\n"
         "                                          сохранение суммы\n"
         "  layers [--database ПУТЬ]                псевдонимы слоёв базы данных\n"
         "  layers --key-indexes [--database ПУТЬ]  создать недостающие индексы по полям\n"
         "                                          натурального ключа слоёв в своих таблицах\n"
         "                                          (печатает созданные индексы)\n"
         "  run [--database ПУТЬ] КОНТРОЛЛЕР [ИМЯ=ЗНАЧ...] выполнить контроллер с параметрами\n"
         "                                          (ИМЯ.ВЛОЖЕННОЕ=ЗНАЧ: набор параметров;\n"
         "                                          --screenshot ФАЙЛ.png: снимок первого окна)\n"
         "  open [--database ПУТЬ] ПСЕВДОНИМ [ПОЛЕ=ЗНАЧ...] [--all-columns]\n"
         "                                          строки слоя с ограничениями, как их\n"
         "                                          показывает таблица (--all-columns: все\n"
         "                                          столбцы с системными, имена полей и\n"
         "                                          хранимые значения)\n"
         "  open [--database ПУТЬ] ПСЕВДОНИМ --history ДАТА [--requests СЧЁТ;НОМЕР,...]\n"
         "                                          справочник, каким он был на ДАТУ (принятые\n"
         "                                          после неё заявки откачены, перечисленные\n"
         "                                          заявки применены); СтатусИД: 1 удалена,\n"
         "                                          2 изменена, 3 добавлена, 6 нет записи\n"
         "  add [--database ПУТЬ] ПСЕВДОНИМ ПОЛЕ=ЗНАЧ...  добавить запись в слой и сохранить\n"
         "                                          (база по умолчанию: QUILLON_DATABASE, иначе\n"
         "                                          quillon/quillon.fdb в папке данных\n"
         "                                          пользователя; настройки: --settings ФАЙЛ,\n"
         "                                          иначе рядом с базой данных)\n";
}

int RunLayersCommand(const std::vector<std::string>& args) {
  TOptions o;
  try {
    o = ParseOptions(args, {{"--key-indexes", 0}});
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  const bool keyIndexes = o.line.Has("--key-indexes");
  if (!o.rest.empty()) return Fail("лишние параметры команды layers");
  try {
    Ref<TQueryManager> db = Attach(o.database);
    TLayersManager* manager = StartManager(db, o);
    if (keyIndexes) {
      // The layers kept in tables of their own: a layer-data table has its key index already.
      Ref<TStaticSet> layers = db->OpenQuery(
          "select ID, Alias from Layers where TableName is not null and TableName <> '' order by "
          "Alias");
      int made = 0;
      for (layers->First(); !layers->Eof(); layers->Next()) {
        Ref<ILayerDescription> description =
            manager->LoadLayerDescription(layers->Fields(0)->AsInteger(), false);
        const std::string index = Unaturalkeys::MakeNaturalKeyIndex(*db, description);
        if (index.empty()) continue;
        ++made;
        std::cout << index << ": " << layers->Fields(1)->AsString() << " ("
                  << description->TableName() << ")\n";
      }
      std::cout << "Создано индексов натуральных ключей: " << made << "\n";
      return 0;
    }
    Ref<IList> aliases = manager->GetLayerAliases();
    std::vector<std::string> names;
    for (int i = 0; i < aliases->Size(); ++i)
      names.push_back(VarToStr(Ucorebase::UnpackValue(aliases->Get(i))));
    std::sort(names.begin(), names.end());
    for (auto& n : names) std::cout << n << "\n";
    return 0;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

int Fail(const std::string& message) {
  // The whole message: a save's failure begins with the record it stopped at and says why on the
  // lines after it. Line ends of the server ("\r\n") are written as plain ones.
  std::string text;
  for (char c : message)
    if (c != '\r') text += c;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::cerr << "quillon: " << text << "\n";
  return 1;
}

Ref<TQueryManager> StartCommandSystem(const std::vector<std::string>& args,
                                      std::vector<std::string>& rest) {
  TOptions o = ParseOptions(args);
  rest = o.rest;
  Ref<TQueryManager> db = Attach(o.database);
  StartManager(db, o);
  return db;
}

Ref<TLayer> ManagedLayer(TLayersManager& manager, const Ref<TQueryManager>& db,
                         const std::string& alias,
                         const std::vector<std::pair<std::string, Variant>>& restrictions) {
  return MakeLayer(manager, db, alias, restrictions);
}

TCommandLayer MakeCommandLayer(const std::vector<std::string>& args) {
  TOptions o = ParseOptions(args);
  if (o.rest.empty()) throw EUserError("укажите псевдоним слоя");
  std::vector<std::pair<std::string, std::string>> written;
  for (size_t i = 1; i < o.rest.size(); ++i) {
    std::string name, value;
    if (!Text::SplitNameValue(o.rest[i], name, value))
      throw EUserError("ограничение без значения: \"" + o.rest[i] + "\"");
    written.emplace_back(name, value);
  }
  // Attaching and starting may each take long on a big database: Ctrl+C stops them.
  TInterruptibleOpen interruptible(o.rest[0]);
  TCommandLayer opened;
  opened.Db = Attach(o.database);
  opened.Manager = StartManager(opened.Db, o);
  opened.Alias = o.rest[0];
  for (const auto& [name, text] : written)
    opened.Restrictions.emplace_back(
        name, RestrictionValue(*opened.Manager, opened.Db, opened.Alias, name, text));
  opened.Layer = MakeLayer(*opened.Manager, opened.Db, o.rest[0], opened.Restrictions);
  return opened;
}

void ReadCommandLayer(const TCommandLayer& opened, const Ref<IVariables>& context) {
  // Reading may take long on a big database: Ctrl+C stops it.
  TInterruptibleOpen interruptible(opened.Alias);
  TOpenProgress progress(opened.Alias);
  try {
    opened.Layer->Open(Ref<IInterface>(context), false);
  } catch (const std::exception& e) {
    // A value the server could not convert for a field reached through a reference book
    // (fields of the layer itself are checked before): named as the user wrote it.
    const std::string text = e.what();
    if (text.find("conversion error") == std::string::npos) throw;
    std::string named;
    for (const auto& [field, value] : opened.Restrictions)
      if (field.find('.') != std::string::npos && value.IsString())
        named += (named.empty() ? "" : ", ") + field + "=" + VarToStr(value);
    if (named.empty()) throw;
    throw EUserError("значение ограничения не подходит к полю: " + named);
  }
  progress.Done(opened.Layer->GetData()->RecordCount());
}

TCommandLayer OpenCommandLayer(const std::vector<std::string>& args,
                               const Ref<IVariables>& context) {
  TCommandLayer opened = MakeCommandLayer(args);
  ReadCommandLayer(opened, context);
  return opened;
}

void RequireOneRecord(const TCommandLayer& opened, const std::string& named) {
  TStaticSet& data = *opened.Layer->GetData();
  if (data.IsEmpty()) throw EUserError("в слое \"" + opened.Alias + "\" нет записи " + named);
  if (data.RecordCount() > 1)
    throw EUserError("условию " + named +
                     " отвечают записей: " + std::to_string(data.RecordCount()) + "; укажите одну");
  data.First();
}

//! The context of a layer shown as it was at the DATE of "--history DATE" with the pending
//! requests of "--requests LIST" applied; nil without them.
Ref<IVariables> HistoryContext(const Ucommandoptions::TCommandLine& line) {
  const bool history = line.Has("--history"), listed = line.Has("--requests");
  const std::string date = line.Value("--history"), requests = line.Value("--requests");
  if (!history && !listed) return nullptr;
  if (listed && !history) throw EUserError("--requests задаётся вместе с --history ДАТА");
  int day = 0;
  if (!Vmdateutils::TryStringToDateEx(date, day) || day == 0)
    throw EUserError("дата истории \"" + date + "\" не дата (ДД.ММ.ГГГГ)");
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue(Uhandbookhistory::kHistory, Variant(1));
  context->SetValue(Uhandbookhistory::kView, Variant(date));
  if (!requests.empty()) {
    Uhandbookhistory::ParseRequestList(requests);  // a list that is none fails here, named
    context->SetValue(Uhandbookhistory::kRequests, Variant(requests));
  }
  if (!Uhandbookhistory::HistoryActive(context))
    std::cerr << "дата " << date
              << " не раньше сегодняшней: справочник показан как есть, без истории\n";
  return context;
}

void PrintLayerRows(const TCommandLayer& opened, std::ostream& out,
                    const std::vector<std::string>& systemShown) {
  TTableStyle style;
  style.SystemShown = systemShown;
  PrintTable(*opened.Layer, out,
             DisplayTexts(*opened.Manager, opened.Db,
                          opened.Manager->GetLayerIDByAlias(opened.Alias, false)),
             style);
}

std::map<std::string, std::map<int64_t, std::string>> ReferenceTexts(const TCommandLayer& opened) {
  return DisplayTexts(*opened.Manager, opened.Db,
                      opened.Manager->GetLayerIDByAlias(opened.Alias, false));
}

int RunOpenCommand(const std::vector<std::string>& args) {
  try {
    const TOptions o =
        ParseOptions(args, {{"--all-columns", 0}, {"--history", 1}, {"--requests", 1}});
    TTableStyle style;
    style.AllColumns = o.line.Has("--all-columns");
    Ref<IVariables> history = HistoryContext(o.line);
    TCommandLayer opened = OpenCommandLayer(o.line.Words({"--database", "--settings"}), history);
    TLayersManager& manager = *opened.Manager;
    TDisplayTexts texts =
        DisplayTexts(manager, opened.Db, manager.GetLayerIDByAlias(opened.Alias, false));
    // The documents of a scheme show their state by name, though the state field is hidden.
    std::string& stateField = style.AlsoShown;
    style.AlsoShownTitle = Ustatecontrollers::kStateColumnTitle;
    if (const std::string scheme = Ustatebuttons::SchemeOfLayer(opened.Alias); !scheme.empty()) {
      Ref<IStateWorkflow> workflow = Ustatefuldocuments::GetWorkflow(scheme);
      stateField = Ustatefuldocuments::GetStateFieldName(Ref<ILayer>(opened.Layer), workflow);
      if (!opened.Layer->GetData()->FindField(stateField)) stateField.clear();
      for (int i = 0; !stateField.empty() && i < workflow->GetStates()->Size(); ++i)
        if (Ref<IState> state = Supports<IState>(workflow->GetStates()->Get(i)))
          texts[stateField][state->GetCode()] = state->GetName();
    }
    PrintTable(*opened.Layer, std::cout, texts, style);
    return 0;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

//! The objects a command line names by text: "Слой" a layer by its alias (made by the layers
//! manager), "СхемаСостояний" and "СхемаДокументооборота" a workflow by its scheme's name.
void BindNamedObjects(TLayersManager& manager, const Ref<IParamValues>& params) {
  if (params->Exists("Слой") && params->Get_Value("Слой").IsString()) {
    Ref<ILayer> layer = manager.CreateLayer(params->Get_Value("Слой"));
    if (!layer) throw EUserError("слой \"" + params->Get_AsString("Слой") + "\" не найден");
    params->Set_Value("Слой", Variant(Ref<IInterface>(layer)));
  }
  for (const char* name : {"СхемаСостояний", "СхемаДокументооборота"})
    if (params->Exists(name) && params->Get_Value(name).IsString())
      params->Set_Value(
          name,
          Variant(Ref<IInterface>(Ustatefuldocuments::GetWorkflow(params->Get_AsString(name)))));
  // "Интерфейс" a user interface built by its name (its views need the window library, which a
  // window command has loaded); the interface lives as long as the call's parameters.
  if (params->Exists("Интерфейс") && params->Get_Value("Интерфейс").IsString() &&
      Uuiplugin::Loaded()) {
    const std::string name = params->Get_AsString("Интерфейс");
    Ref<IUserInterface> ui;
    if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(name, ui) || !ui)
      throw EUserError("Интерфейс с именем \"" + name + "\" не зарегистрирован");
    params->Set_Value("Интерфейс", Variant(Ref<IInterface>(ui)));
  }
}

int RunControllerCommand(int& argc, char** argv, const std::vector<std::string>& args) {
  TOptions o;
  try {
    o = ParseOptions(args, {{"--screenshot", 1}});
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  const std::string screenshot = o.line.Value("--screenshot");
  if (o.rest.empty()) return Fail("укажите имя контроллера");
  auto perform = [&]() -> int {
    try {
      Ref<TParamValues> params = TParamValues::Create({});
      for (size_t i = 1; i < o.rest.size(); ++i) {
        std::string name, value;
        if (!Text::SplitNameValue(o.rest[i], name, value))
          throw EUserError("параметр без значения: \"" + o.rest[i] + "\"");
        SetNestedParam(params, name, ParseValue(value));
      }
      Ref<TQueryManager> db = Attach(o.database);
      BindNamedObjects(*StartManager(db, o), params);
      Ref<IController> controller;
      // The controllers of windows come with the window plug-in: a name the start-up does not
      // serve is looked up again once it is loaded.
      try {
        Ucontrollerfactory::ControllersFactory()->GetController(o.rest[0], controller);
      } catch (const std::exception&) {
        if (Uuiplugin::Loaded()) throw;
        controller = nullptr;
      }
      if (!controller && !Uuiplugin::Loaded()) {
        Uuiplugin::Load();
        Ucontrollerfactory::ControllersFactory()->GetController(o.rest[0], controller);
      }
      if (!controller) throw EUserError("контроллер \"" + o.rest[0] + "\" не найден");
      controller->Perform(Ref<IParamValues>(params));
      PrintParams(Ref<IParamValues>(params), "", std::cout);
      return 0;
    } catch (const std::exception& e) {
      return Fail(e.what());
    }
  };
  if (screenshot.empty()) return perform();
  try {
    Uuiplugin::TUiOutcome outcome = Uuiplugin::Load().RunWithForms(argc, argv, screenshot, perform);
    if (!outcome.Error.empty()) return Fail(outcome.Error);
    return outcome.Code;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

int RunAddCommand(const std::vector<std::string>& args) {
  TOptions o;
  try {
    o = ParseOptions(args);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  if (o.rest.size() < 2) return Fail("укажите псевдоним слоя и значения полей (ПОЛЕ=ЗНАЧ)");
  try {
    std::vector<std::pair<std::string, std::string>> values;
    for (size_t i = 1; i < o.rest.size(); ++i) {
      std::string name, value;
      if (!Text::SplitNameValue(o.rest[i], name, value))
        throw EUserError("поле без значения: \"" + o.rest[i] + "\"");
      values.emplace_back(name, value);
    }
    Ref<TQueryManager> db = Attach(o.database);
    TLayersManager* manager = StartManager(db, o);
    // No stored row has the identifier 0: the layer opens empty and receives the new record.
    // The restriction narrows this open only; the save's checks see every row of the layer.
    Ref<TLayer> layer = MakeLayer(*manager, db, o.rest[0], {{"ID", Variant(0)}});
    layer->Open(nullptr, false);
    TStaticSet& data = *layer->GetData();
    Ref<ILayerFieldsDescription> described = layer->GetDescription()->GetFieldsDescription();
    data.Append();
    for (const auto& [name, text] : values) {
      TField* field = data.FindField(name);
      if (!field) throw EUserError("в слое \"" + o.rest[0] + "\" нет поля \"" + name + "\"");
      const Variant value = ParseValue(text);
      // An enumeration takes only its own values.
      if (described->Find(name) && described->FieldType() == 8 && described->EnumRef() != 0) {
        std::string valueName;
        if (value.IsOrdinal())
          manager->GetEnumStore()->GetValueName(described->EnumRef(), value.AsInteger(), valueName);
        if (valueName.empty())
          throw EUserError("значение " + text + " поля \"" + name +
                           "\" не входит в перечисление \"" +
                           manager->GetEnumStore()->GetEnumName(described->EnumRef()) + "\"");
      }
      // A reference names a record of its reference book.
      if (described->Find(name) && described->FieldType() == 13 && value.IsOrdinal()) {
        const std::string cls = described->RawClsName();
        const std::string book = Text::Trim(cls.substr(0, cls.find(':')));
        if (!book.empty() && manager->GetLayerIDByAlias(book, true) != -1) {
          Ref<TLayer> rows = MakeLayer(*manager, db, book, {{"ID", value}});
          rows->Open(nullptr, false);
          if (rows->GetData()->RecordCount() == 0)
            throw EUserError("значение " + text + " поля \"" + name +
                             "\" не найдено в справочнике \"" + book + "\"");
        }
      }
      // A text field keeps the text as written ("0888" stays "0888").
      if (field->DataType() == ftString || field->DataType() == ftWideString ||
          field->DataType() == ftMemo)
        field->SetAsString(text);
      else
        field->SetValue(value);
    }
    data.Post();
    layer->Save();
    std::cout << "ID=" << data.FieldByName("ID")->AsString() << "\n";
    return 0;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

void StoreDemoScripts(const Uhostsession::THost& host, const std::string& settingsName) {
  for (const TDemoScript& stored : kDemoScripts) {
    const std::string own = stored.Folder ? std::string(kControllerScriptRoot) + stored.Folder
                                          : std::string(kDemoScriptFolder) +
                                                (*stored.SubFolder ? "\\" : "") + stored.SubFolder;
    std::vector<std::string> folders{Uprojectutils::ExpandRootMacro(own)};
    if (stored.EveryRoot)
      for (uint8_t type : {Uprojectutils::stBudget, Uprojectutils::stWorkplace})
        folders.push_back(Text::StringReplace(own, "%root%", Uprojectutils::SystemTypeName(type)));
    for (const std::string& folder : folders) {
      Ref<IRegistryEntry> script =
          host.Settings->GetRootNode()->GetNode(folder)->GetValue(stored.Name);
      if (script->Exists() && script->GetText() != kFormerAfterOpenScript) continue;
      const std::string controller =
          stored.Folder ? Text::StringReplace(stored.Folder, "\\", ".") + "." + stored.Name
                        : "Демо." + Text::StringReplace(stored.SubFolder, "\\", ".") +
                              (*stored.SubFolder ? "." : "") + stored.Name;
      Step("Записываю в настройки " + settingsName + " скрипт контроллера " + controller + " (" +
           folder + "\\" + stored.Name + ")");
      TSettingsUpdate update(*host.Settings);
      script->SetKind(rekScript);
      script->SetText(stored.Text);
      update.Commit();
    }
  }
  // The pictures of the budget grid's column "Значок", kept in the settings as collections are.
  Ref<IRegistryNode> pictures =
      host.Settings->GetRootNode()->GetNode(Uprojectutils::ExpandRootMacro(kDemoPicturesPath));
  if (!pictures->Exists()) {
    Step("Записываю в настройки " + settingsName + " коллекцию картинок " +
         Uprojectutils::ExpandRootMacro(kDemoPicturesPath) + " (Принят, Внимание, Отклонён)");
    TSettingsUpdate update(*host.Settings);
    for (int i = 0; i < 3; ++i)
      pictures->GetValue(kDemoPictureNames[i])->SetData(Ubitmap::EncodeBitmap(DemoIcon(i)));
    update.Commit();
  }
  // The attached files' icon of the side pictures beside the budget lines.
  Ref<IRegistryNode> files =
      host.Settings->GetRootNode()->GetNode(Uprojectutils::ExpandRootMacro(kDemoFilesPicturesPath));
  if (!files->Exists()) {
    Step("Записываю в настройки " + settingsName + " коллекцию картинок " +
         Uprojectutils::ExpandRootMacro(kDemoFilesPicturesPath) + " (Файлы)");
    TSettingsUpdate update(*host.Settings);
    files->GetValue("Файлы")->SetData(Ubitmap::EncodeBitmap(DemoIcon(4)));
    update.Commit();
  }
  // The pictures of the operation subtypes of the balancing table.
  Ref<IRegistryNode> subtypes = host.Settings->GetRootNode()->GetNode(
      Uprojectutils::ExpandRootMacro(kDemoSubtypePicturesPath));
  if (!subtypes->Exists()) {
    Step("Записываю в настройки " + settingsName + " коллекцию картинок " +
         Uprojectutils::ExpandRootMacro(kDemoSubtypePicturesPath) +
         " (ПлюсМинус, Индексация, Распределение)");
    TSettingsUpdate update(*host.Settings);
    for (const auto& [name, kind] : kDemoSubtypePictures)
      subtypes->GetValue(name)->SetData(Ubitmap::EncodeBitmap(DemoIcon(kind)));
    update.Commit();
  }
  // The pictures of the state buttons of the budget grid's scheme.
  Ref<IRegistryNode> buttons = host.Settings->GetRootNode()->GetNode(
      Uprojectutils::ExpandRootMacro(Ustatebuttons::kButtonPicturesPath));
  if (!buttons->Exists()) {
    Step("Записываю в настройки " + settingsName + " коллекцию картинок " +
         Uprojectutils::ExpandRootMacro(Ustatebuttons::kButtonPicturesPath) +
         " (Отправить, Утвердить, Отклонить, Вернуть)");
    TSettingsUpdate update(*host.Settings);
    for (const auto& [name, kind] : kDemoButtonPictures)
      buttons->GetValue(name)->SetData(Ubitmap::EncodeBitmap(DemoIcon(kind)));
    update.Commit();
  }
}

int RunDemoCommand(const std::vector<std::string>& args) {
  TOptions o;
  try {
    o = ParseOptions(args);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  if (!o.rest.empty()) return Fail("лишние параметры команды demo");
  try {
    // A server's database is made beforehand ("quillon db create host:path"); a file here.
    if (!Ufbclient::IsRemoteName(o.database) && !std::filesystem::exists(o.database)) {
      Step("Создаю встроенную базу данных " + o.database + " (схема системы)…");
      if (auto dir = std::filesystem::path(o.database).parent_path(); !dir.empty())
        std::filesystem::create_directories(dir);
      TProgress progress;
      Udatabase::CreateDatabase(o.database);
    }
    Step("Подключаюсь к базе данных " + o.database);
    Ref<TQueryManager> db = Attach(o.database);
    if (!MakeRef<TDatabaseSystemLayerSource>(db)->LayerExists(kBudgetAlias)) {
      Step(
          "В базе нет демонстрационных слоёв: записываю метаданные из db/demo.sql (справочник "
          "КБК, перечисление «Вид расходов», слой «Расходы бюджета», системные слои)…");
      TProgress progress;
      Udatabase::WriteDemoMetadata(o.database);
    }
    Step("Запускаю менеджер слоёв через проект хоста (при запуске он читает системные слои)");
    Uhostsession::THost host = Uhostsession::Start(db, o.settings);
    TLayersManager* manager = host.Manager;
    std::cout << "    свойство системы Демо.Бюджет = "
              << Uglobalvars::SystemProperties()->Get("Демо.Бюджет", "(не задано)") << "\n";
    // Who may change the users, groups and rights ("Платформа.Права.*").
    std::cout << "    пользователей, группы и права меняет администратор: "
              << (!Ufbclient::IsRemoteName(o.database)
                      ? "во встроенной базе — любой, кто открывает её файл (права между "
                        "пользователями действуют только на сервере)"
                  : Udatabase::IsAdministrator(*db)
                      ? "эта учётная запись"
                      : std::string("SYSDBA и учётные записи с ролью ") +
                            Udatabase::kAdministratorRole + " (не эта)")
              << "\n";
    // The scripts go first: opening the budget layer already runs one of them.
    StoreDemoScripts(host, o.settings);
    Ulawtextcommand::StoreDemoLawText(host);
    // The configured interface of the demo: the enumerations with their values.
    {
      TSettingsUpdate update(*host.Settings);
      if (Udemointerface::StoreDemoInterface(*host.Settings)) {
        Step("Записываю в настройки " + o.settings +
             ": настраиваемый интерфейс «Перечисления» (структура и два описания в "
             "\"Бюджет\\Объекты\\Интерфейсы\")");
        update.Commit();
      }
    }
    // In an embedded database the account that runs the program is a user of the system only
    // through the settings: the demo makes it the demo user "SYSDBA" (who may take every jump of
    // the demo workflow) unless it is some user already.
    if (!Ufbclient::IsRemoteName(o.database)) {
      const std::string account = Uhostsystem::GetLogonUserName();
      Ref<IRegistryEntry> mapped = host.Settings->GetRootNode()
                                       ->GetNode("Хост\\Права\\Пользователи\\" + account)
                                       ->GetValue("ИД");
      Ref<IEntity> user;
      if (!mapped->Exists() &&
          Usystemlists::HasRecordNamed("Платформа.Права.Пользователи", "ЛогинПользователя",
                                       "SYSDBA") &&
          Usystemlists::SystemList("Платформа.Права.Пользователи")
              ->FindByKey("ЛогинПользователя", Variant("SYSDBA"), user) &&
          user) {
        Variant id;
        user->GetFieldValue("ID", id);
        Step("Записываю в настройки " + o.settings + ": учётная запись " + account +
             " работает как пользователь SYSDBA демонстрационной схемы документооборота");
        TSettingsUpdate update(*host.Settings);
        mapped->SetKind(rekInteger);
        mapped->SetInteger(id.AsInteger());
        update.Commit();
      }
    }
    // The demo user may change the rows of the budget layer ("Слой таблицей" opens it editable):
    // the data-change right the demo's tables of rights give SYSDBA.
    if (Ref<IRightInfo> rights = Supports<IRightInfo>(Ref<IInterface>(host.Project))) {
      const int32_t budget = manager->GetLayerIDByAlias(kBudgetAlias, false);
      if (budget != -1 &&
          rights->CheckRight(kDataChangeRight, Variant::Null(), budget, kLayerObjectKind, 0))
        Step(rights->GetCurrentUserLogin() + " может менять данные слоя " + kBudgetAlias +
             " (право пользователя SYSDBA в таблицах прав)");
    }
    // The workplace list names forms of the library of forms beside the program: registered in
    // the store of servers as `quillon com register` does, they open from it.
    const std::string forms = Uhostcommands::FormsLibraryOfProgram();
    const std::string store = Ucomserver::StoreFileName();
    const std::vector<TServerRegistration> stored = Ucomserver::ReadStore(store);
    if (!std::filesystem::is_regular_file(forms)) {
      Step("Библиотека форм не найдена: " + forms + " (её формы рабочего места не откроются)");
    } else if (std::none_of(stored.begin(), stored.end(),
                            [&](const TServerRegistration& e) { return e.Library == forms; })) {
      Step("Регистрирую библиотеку форм " + forms + " в " + store);
      for (const TServerRegistration& e : Uhostcommands::RegisterFormsLibrary(forms))
        std::cout << "    Зарегистрирован " << e.ProgID << " " << e.ClassID.ToString() << " ("
                  << e.ThreadingModel << ")\n";
    }
    Step(std::string("Открываю справочник ") + kKbkAlias);
    Ref<TLayer> book = MakeLayer(*manager, db, kKbkAlias, {});
    book->Open(nullptr, false);
    PrintTable(*book, std::cout);

    Step(std::string("Открываю слой ") + kBudgetAlias + " (КБК — ссылка на справочник, " +
         "вид — перечисление)");
    const TDisplayTexts texts =
        DisplayTexts(*manager, db, manager->GetLayerIDByAlias(kBudgetAlias, false));
    Ref<TLayer> layer = MakeLayer(*manager, db, kBudgetAlias, {});
    layer->Open(nullptr, false);
    TStaticSet& data = *layer->GetData();
    PrintTable(*layer, std::cout, texts);

    const std::string code = "0801 0810100590 611";
    Step("Увеличиваю сумму 2025 года по строке КБК " + code + " на 1000");
    int64_t codeId = -1;
    for (const auto& [id, text] : texts.at("КБК"))
      if (text == code) codeId = id;
    if (codeId == -1 || !data.Locate("КБК", Variant(codeId)))
      throw EUserError("в слое нет строки КБК " + code);
    const double before = data.FieldByName("Сумма2025")->AsFloat();
    const int rowId = data.FieldByName("ID")->AsInteger();
    data.Edit();
    data.FieldByName("Сумма2025")->SetAsFloat(before + 1000);
    data.Post();
    std::cout << "    было: " << Text::FloatToStrPoint(before)
              << ", стало: " << Text::FloatToStrPoint(before + 1000) << "\n";
    Step("Сохраняю изменения");
    layer->Save();

    Step("Открываю слой заново и читаю сохранённое значение");
    Ref<TLayer> reread = MakeLayer(*manager, db, kBudgetAlias, {{"ID", Variant(rowId)}});
    reread->Open(nullptr, false);
    TStaticSet& again = *reread->GetData();
    if (again.RecordCount() != 1) throw EUserError("сохранённая строка не найдена");
    std::cout << "    сохранено: Сумма2025 = "
              << Text::FloatToStrPoint(again.FieldByName("Сумма2025")->AsFloat()) << "\n";

    Step(
        "Выполняю конвейер Демо.Удвоение (Сумма=21): его шаги читают «Сумма» по пути объекта, "
        "удваивают скриптом контроллера Демо.Удвоить и записывают «Итог»");
    Ref<TParamValues> params = TParamValues::Create({{"Сумма", Variant(21)}});
    Ucontrollersitf::CreateController("Демо.Удвоение")->Perform(Ref<IParamValues>(params));
    std::cout << "    Итог = " << VarToStr(params->Get_Value("Итог")) << "\n";
    Step("Готово. При следующем запуске сумма будет ещё на 1000 больше.");
    return 0;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

}  // namespace Ulayercommands
