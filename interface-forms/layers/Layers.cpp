/*
 * Implements the editor of layer descriptions: a caption set of layers and five details for
 * fields, control rules, required controls and the two rights pages. PrepareDataSet and
 * PrepareGrid set up each set and its grid; OpenCaption turns the panel's parameters into a
 * filter, and OpenDetail reads the details of a layer. Both openings remember the stored table and
 * column names, and BeforeApply compares with them to warn about rows that would be left behind.
 * Field hooks keep dependent columns in step while the user edits. After a successful save
 * AfterApply renews what was remembered and has the row guards built again. Editing depends on
 * admin_, which is set once when the form is initialised.
 */
#include "interface-forms/layers/Layers.h"

#include <QAction>
#include <QTabWidget>
#include <QToolBar>
#include <algorithm>
#include <set>

#include "designer/formulas/FetchFormulaDialog.h"
#include "designer/formulas/FormulaEditDialog.h"
#include "designer/formulas/FormulaGetInDialog.h"
#include "interface-forms/LayersCache.h"
#include "interface-forms/handbooks/Enums.h"
#include "interface-forms/handbooks/LayerHandBook.h"
#include "layer-forms/NaturalKeyDialog.h"
#include "layer-model/DescriptionSeams.h"
#include "platform/com/InterfaceQuery.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/FormDataSets.h"
#include "platform/host/ModalFormX.h"
#include "platform/host/ModalHost.h"
#include "platform/host/ParamsCollection.h"
#include "platform/host/SharedParams.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/RowGuardsService.h"
#include "platform/sql/SqlScript.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"

namespace {

// The pick-list item that empties a field. Pick handlers recognise it by this text, by its place
// in the list or by its Null value, depending on the column.
constexpr const char* kClear = "Очистить";
//! The layer-data table and the name a layer's table is read as ("CalcData" → "LayerData").
constexpr const char* kLayerData = "LayerData";
//! The classifier type of facial accounts and the mask of layer types.
constexpr int kFacialAccCls = 41;
// Serves both to show layer types in the grid and to read the type typed into the filter, so the
// two stay in agreement.
constexpr const char* kLayerTypeMask = "99.99.99.99";
//! The dereference handlers: name and caption (stored in quotes).
const std::vector<std::pair<std::string, std::string>>& Handlers() {
  // The order must match the pick list that OpenDetail fills for HANDLERNAME, which has the
  // clearing item in front. The pick handler goes from one to the other by subtracting 1.
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"Organization", "\"Организация\""},
      {"FacialAcc", "\"Лицевой счет\""},
      {"Cls", "\"Классификатор\""},
      {"Product", "\"Продукция\""},
      {"LayerData", "\"Данные слоя\""},
      {"KD", "\"Код дохода\""},
      {"OKDP", "\"ОКДП\""}};
  return table;
}
// Strips the stored quotes by taking the text from the second character and two characters
// shorter: the six characters of "ОКДП" with its quotes become four. An unknown handler gives an
// empty text.
std::string HandlerCaption(const std::string& name) {
  for (const auto& [handler, caption] : Handlers())
    if (handler == name)
      return Text::Copy(caption, 2, static_cast<long long>(Text::Length(caption)) - 2);
  return {};
}

//! Data-set numbers: the caption, the fields, the control rules, the required controls and the
//! two rights pages.
enum : int { kCaption = 0, kFields = 1, kRules = 2, kNeeds = 3, kUserRights = 4, kGroupRights = 5 };

bool Is(int value, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// The default fallback of -1 is in none of the role and type sets tested here, so a field without
// a value meets none of those conditions.
int IntOf(TField* field, int fallback = -1) {
  if (!field || field->IsNull()) return fallback;
  try {
    return field->AsInteger();
  } catch (const std::exception&) {
    return fallback;
  }
}

std::string TextOf(TField* field) {
  return field && !field->IsNull() ? field->AsString() : std::string();
}

//! A value of a visible record without moving the cursor (Null for a missing field).
Variant ValueAt(const TStaticSet& set, const std::string& field, int index) {
  const TSector* sector = set.Relation().FindSector(field);
  TRecordBuffer record = set.VisibleRecord(index);
  return sector && record ? sector->GetBufVariant(record) : Variant::Null();
}

//! Puts the data set into edit when it browses.
void EditOf(TStaticSet& set) {
  if (set.State() == dsBrowse) set.Edit();
}

// With `values` each item carries its zero-based position as the number to store. Without it the
// items carry Null, and the column's OnPick has to work out what to store from the text or the
// index.
void SetItems(TGridColumn& column, const std::vector<std::string>& items, bool values) {
  column.PickList().clear();
  for (size_t i = 0; i < items.size(); ++i)
    column.PickList().push_back(
        {items[i], values ? Variant(static_cast<int32_t>(i)) : Variant::Null()});
}

}  // namespace

// ---- The tables --------------------------------------------------------------------------------

const std::vector<std::string>& TaxLayers::FieldTypeNames() {
  // The position of a name is the number stored in FIELDTYPE, and the code compares with these
  // numbers directly: 6 is the classifier, 13 a layer record, 14 a layer, 15 a generator.
  // Inserting or moving a name would change the meaning of stored fields, so new names belong at
  // the end.
  static const std::vector<std::string> names = {"Не определено",
                                                 "Целое",
                                                 "Дробное",
                                                 "Строка",
                                                 "Сумма",
                                                 "Дата",
                                                 "Классификатор",
                                                 "Флаг",
                                                 "Перечисление",
                                                 "Ссылка (устаревшее)",
                                                 "Целое в строке",
                                                 "Дата (старая)",
                                                 "Номер документа",
                                                 "Запись слоя",
                                                 "Слой",
                                                 "Генератор",
                                                 "Бинарные данные",
                                                 "Безразмерная строка",
                                                 "Множественное перечисление",
                                                 "Динамические слой",
                                                 "Список номеров",
                                                 "Прикладной тип",
                                                 "Строковый классификатор"};
  return names;
}

const std::vector<std::string>& TaxLayers::FieldRoleNames() {
  // As with the types, the position is the stored number: 1 is a key, 2 a parameter, 4 a
  // dereference.
  static const std::vector<std::string> names = {"Системное",           "Ключ",        "Параметр",
                                                 "Вычислимый параметр", "Разыменовка", "Заголовок"};
  return names;
}

const std::vector<TaxLayers::TClsEntry>& TaxLayers::ClsCatalogue() {
  // Pairs the name offered for CLSNAME with the code its edit mask is found by. Names are distinct
  // but codes are not, 47 stands twice, so entries have to be looked up by name.
  static const std::vector<TClsEntry> catalogue = {{"KFSR", 2},
                                                   {"KVSR", 3},
                                                   {"KVR", 4},
                                                   {"KCSR", 5},
                                                   {"KESR", 7},
                                                   {"SubKESR", 8},
                                                   {"KD", 9},
                                                   {"DocTypeCls", 11},
                                                   {"RegionCLS", 12},
                                                   {"FinSourceCls", 13},
                                                   {"FacialAccCls", 41},
                                                   {"MeansTypeCls", 49},
                                                   {"OKDP", 55},
                                                   {"MeasurementCls", 60},
                                                   {"TenderObjects", 61},
                                                   {"DirectionCLS", 69},
                                                   {"FinTypeCls", 27},
                                                   {"FactCls", 28},
                                                   {"RejectCls", 50},
                                                   {"PaySymbolCls", 45},
                                                   {"TypeOperation", 47},
                                                   {"PayTypeCls", 43},
                                                   {"BuhPaymentCls", 46},
                                                   {"OperationTypeCls", 47},
                                                   {"BuhOperationCls", 71}};
  return catalogue;
}

const std::vector<std::string>& TaxLayers::RoleTypeColumns() {
  // The columns whose use depends on the role and type of a field. StdFieldChange clears those
  // that no longer apply and UpdateFieldColumns locks them. A name added here also needs a branch
  // in ColumnEditable, or it counts as editable for every role and type.
  static const std::vector<std::string> columns = {
      "ReadOnly",      "Required", "FieldSize",       "Mask",       "EnumName",
      "AggregateFunc", "ClsName",  "AGGREGATIONTYPE", "NaturalKey", "ClsStoredName"};
  return columns;
}

// Tells whether a column has a meaning for the given role and type. For a key (role 1) of string
// type (3) it allows ReadOnly, Required, FieldSize, Mask, AGGREGATIONTYPE and NaturalKey, and
// refuses EnumName, AggregateFunc, ClsName and ClsStoredName. The same answer locks a column and
// clears its value, so a narrower rule here also drops data when a role or type is next changed.
bool TaxLayers::ColumnEditable(const std::string& column, int role, int type) {
  const auto is = [&](const char* name) { return Text::SameText(column, name); };
  if (is("ReadOnly")) return Is(role, {1, 2, 4}) || Is(type, {14, 19});
  if (is("Required")) return Is(role, {1, 2});
  if (is("FieldSize")) return Is(type, {3, 10, 20});
  if (is("Mask")) return Is(type, {1, 2, 3, 4, 6, 10, 20});
  if (is("EnumName")) return Is(type, {8, 18});
  if (is("AggregateFunc")) return Is(role, {2, 3});
  if (is("ClsName")) return Is(type, {6, 13, 14, 15, 19});
  // The two halves match the two lists the column's drop-down offers: object, element and owner
  // for the reference types, context for keys and parameters of the plain types. They have to be
  // changed together.
  if (is("AGGREGATIONTYPE"))
    return Is(type, {6, 13, 14, 19}) || (Is(role, {1, 2}) && Is(type, {1, 3, 5, 6, 10, 12}));
  // A generator is refused even when its role is a key or a parameter.
  if (is("NaturalKey")) return (Is(role, {1, 2}) || Is(type, {6, 13})) && type != 15;
  if (is("ClsStoredName")) return type == 13;
  return true;
}

// Proposes a field type from the data type of a database column, with the column's name settling
// ambiguous cases. A result of -1 means that no type fits, and OnDbNameChange then leaves the
// field without one.
int TaxLayers::TypeOfColumn(const std::string& name, int dataType) {
  switch (dataType) {
    case ftUnknown:
      return 0;
    case ftString:
      return 3;
    case ftSmallint:
    case ftWord:
      return 1;
    // An integer column counts as a classifier when its whole name is in this set: KVSR gives 6,
    // while another integer name gives 1. The lookup is exact, so a name in lower case does not
    // match.
    case ftInteger: {
      static const std::set<std::string> classifiers = {
          "KVSR", "KFSR", "KCSR", "KESR", "KVR", "SUBKESR", "MEANSTYPE", "FINSOURCE"};
      return classifiers.count(name) ? 6 : 1;
    }
    case ftBoolean:
      return 7;
    case ftFloat:
      // A float column can hold a sum or a date, told by the start of its name: STR gives 4, DATE
      // gives 5, and the rest are fractions, 2.
      if (Text::StartsText("STR", name)) return 4;
      if (Text::StartsText("DATE", name)) return 5;
      return 2;
    case ftDateTime:
      return 5;
    case ftAutoInc:
      return 15;
    default:
      return -1;
  }
}

// ---- The form ----------------------------------------------------------------------------------

TaxLayers::TaxLayers(QWidget* parent) : TaxMaster5Detail(parent) {
  setObjectName("axLayers");
  SetCaption(QString::fromUtf8("Описания слоёв"));
  // Tab i shows data set i + 1, since the caption is number 0. The titles follow the data-set
  // numbers 1 to 5.
  const char* pages[] = {"Поля слоя", "Контрольные соотношения", "Обязательный контроль",
                         "Права пользователей на слой", "Права групп на слой"};
  for (int i = 0; i < 5; ++i) pcDetail()->setTabText(i, QString::fromUtf8(pages[i]));
  dbFields_ = MakeRef<TStaticSet>();
  dbFields_->SetName("ssDBFields");
  // The condition is false for every row, so opening the set brings the columns of the table and
  // none of its data.
  dbFields_->SetSQL("[PumpData]{ select * from @pTableName where (1=2) }");

  auto* check = gtbAll()->addAction(QString::fromUtf8("Проверить формулу"));
  check->setObjectName("btnCheckFormula");
  connect(check, &QAction::triggered, this, [this] {
    // Errors are shown inside the slot because an exception must not pass out of a Qt slot into
    // the event loop. The second button does the same.
    try {
      btnCheckFormulaClick();
    } catch (const std::exception& e) {
      Ucontrolclasses::ShowException(e);
    }
  });
  auto* fetch = gtbAll()->addAction(QString::fromUtf8("Получить данные из слоя"));
  fetch->setObjectName("ToolButton3");
  connect(fetch, &QAction::triggered, this, [this] {
    try {
      ToolButton3Click();
    } catch (const std::exception& e) {
      Ucontrolclasses::ShowException(e);
    }
  });

  mmLayers = new TMainMenu(this);
  mmLayers->setObjectName("mmLayers");
  mmLayers->hide();
  TMenuItem* layers = mmLayers->Items()->Add("Слои");
  TMenuItem* all = layers->Add("Сбросить кэш");
  layers->Add("-");
  TMenuItem* meta = layers->Add("Сбросить кэш слоев");
  TMenuItem* settings = layers->Add("Сбросить кэш настроек");
  all->OnClick = [this](QObject*) { miRefreshAllClick(); };
  meta->OnClick = [this](QObject*) { nClearClick(); };
  settings->OnClick = [this](QObject*) { miClearDataCacheClick(); };
  SetMainMenu(mmLayers);
}

// The hooks carry this form as their data pointer, so they are dropped first, while its members
// still exist.
TaxLayers::~TaxLayers() {
  hooks_.clear();
}

TAxInfo TaxLayers::GetAxInfo() {
  return {ClassID, "TaxLayers", "Описания слоёв"};
}

std::string TaxLayers::GetRemouteRegBasePath() const {
  return "Бюджет\\Объекты\\Интерфейсы\\Слои";
}

// ---- Rights ------------------------------------------------------------------------------------

bool TaxLayers::cgModifyQuery(int) {
  // The data-set number plays no part: the whole form is either editable or not.
  return admin_;
}

// The rows of the rights pages come from the lists of users and groups, so none can be added
// there, even by an administrator.
bool TaxLayers::CanInsertRow(int number) {
  return number != kUserRights && number != kGroupRights && cgModifyQuery(number);
}

// Removing a right is done by unchecking it, which deletes the stored row; the line of the user or
// group itself stays.
bool TaxLayers::CanDeleteRow(int number) {
  return number != kUserRights && number != kGroupRights && cgModifyQuery(number);
}

// The tests run from the general to the particular: first the administrator, then the rules of the
// users' rights, then the role and type rules of a layer's fields. The remaining data sets have no
// rule for single columns.
bool TaxLayers::CanModifyColumn(int number, const std::string& field) {
  if (!cgModifyQuery(number)) return false;
  if (number == kUserRights) return CanModifyRightsColumn(field);
  if (number != kFields) return true;
  const Ref<TStaticSet>& fields = ssDetail(kFields);
  // Without a current row there is no role or type to judge by, and nothing is locked.
  if (!fields->Active() || fields->IsEmpty()) return true;
  return ColumnEditable(field, IntOf(fields->FindField("FIELDROLE")),
                        IntOf(fields->FindField("FIELDTYPE")));
}

// ---- Data sets and grids -----------------------------------------------------------------------

void TaxLayers::PrepareDataSet(TStaticSet& dataSet, int number) {
  using Uaxforms::DeclareFields;
  // The hidden columns of authorship that the caption, the fields, the rules and the required
  // controls share. The rights pages do not call it, as their selects do not return these columns.
  const auto audit = [&] {
    DeclareFields(dataSet, {{"CREATEDATE", ftDateTime, 0, "Дата создания", false, false},
                            {"CREATERUSER", ftString, 15, "Автор", false, false},
                            {"UPDATEDATE", ftDateTime, 0, "Дата изменения", false, false},
                            {"UPDATERUSER", ftString, 15, "Автор изменения", false, false}});
  };
  switch (number) {
    case kCaption:
      DeclareFields(
          dataSet, {{"ID", ftInteger, 0, "", false, false},
                    {"NAME", ftString, 255, "Имя слоя", true},
                    {"Alias", ftString, 255, "Алиас", true},
                    {"LAYERTYPE", ftInteger, 0, "Тип слоя", true, true, kLayerTypeMask},
                    {"LayerTypeName", ftString, 255, "Название типа"},
                    {"TABLENAME", ftString, 255, "Таблица в БД"},
                    {"READONLY", ftInteger, 0, "Только для чтения"},
                    {"USEVERSIONS", ftInteger, 0, "Многоверсионный"},
                    {"MACROSNAME", ftString, 255, "Макрос вычисления"},
                    {"FACIALACCCLS", ftInteger, 0, "Владелец (автор)", false, true, "999.99.999.9"},
                    {"Version", ftString, 255, "Версия"},
                    {"Note", ftString, 1024, "Примечание"},
                    {"SENDERID", ftInteger, 0, "", false, false},
                    {"SENDERRECORDID", ftInteger, 0, "", false, false},
                    {"CRYPTOSTATUS", ftInteger, 0, "", false, false}});
      audit();
      // OpenCaption must have put the condition into pWhere before this is opened. LayerTypeName
      // is joined for display and appears in none of the writing statements.
      dataSet.SetSQL(
          "[PumpData] {select l.ID, l.NAME, l.LAYERTYPE, l.TABLENAME, l.READONLY, l.USEVERSIONS, "
          "l.MACROSNAME, l.FACIALACCCLS, l.SENDERID, l.SENDERRECORDID, l.CRYPTOSTATUS, "
          "l.CREATEDATE, l.CREATERUSER, l.UPDATEDATE, l.UPDATERUSER, lt.Name LayerTypeName, "
          "l.Alias, l.Version, l.Note from LAYERS l left join LAYERTYPES lt on "
          "(lt.ID=l.LayerType) where @pWhere}\n"
          "[InsertData] {insert into LAYERS (ID,NAME,LAYERTYPE,TABLENAME,READONLY,USEVERSIONS,"
          "MACROSNAME,FACIALACCCLS,Alias,Version,Note) values (@ID,~NAME,@LAYERTYPE,~TABLENAME,"
          "@READONLY,@USEVERSIONS,~MACROSNAME,@FACIALACCCLS,~Alias,~Version,~Note)}\n"
          "[ModifyData] {update LAYERS set ID=@ID, NAME=~NAME, LAYERTYPE=@LAYERTYPE, "
          "TABLENAME=~TABLENAME, READONLY=@READONLY, USEVERSIONS=@USEVERSIONS, "
          "MACROSNAME=~MACROSNAME, FACIALACCCLS=@FACIALACCCLS, Alias = ~Alias, Version = "
          "~Version, Note = ~Note where (ID=@ID)}\n"
          "[DeleteData] {delete from LAYERS where (ID=@ID)}");
      // The type's name is not stored with the layer, so it has to be looked up again whenever the
      // number changes.
      hooks_.push_back(Udatasethooks::ConnectOnChange(*dataSet.FieldByName("LAYERTYPE"),
                                                      {&OnLayerTypeChange, this}));
      return;
    case kFields:
      DeclareFields(dataSet,
                    {{"ID", ftInteger, 0, "", false, false},
                     {"RECORDINDEX", ftInteger, 0, "", false, false},
                     {"PROGINDEX", ftInteger, 0, "", false, false},
                     {"FieldPosition", ftInteger, 0, "Позиция", false, true, "99.99.99.99.9"},
                     {"FIELDNAME", ftString, 255, "Имя поля", true},
                     {"DISPLAYLABEL", ftString, 255, "Название колонки"},
                     {"DBNAME", ftString, 255, "Имя поля в БД"},
                     {"FIELDTYPE", ftInteger, 0, "Тип поля", true},
                     {"FIELDROLE", ftInteger, 0, "Роль поля", true},
                     {"DEFAULTVALUE", ftString, 255, "Значение по-умолчанию"},
                     {"READONLY", ftInteger, 0, "Редактируемость"},
                     {"REQUIRED", ftInteger, 0, "Обязательное"},
                     {"HIDDEN", ftInteger, 0, "Скрытое"},
                     {"FIELDSIZE", ftInteger, 0, "Размер поля"},
                     {"MASK", ftString, 255, "Маска"},
                     {"CLSNAME", ftString, 255, "Имя классификатора / алиас слоя / имя генератора"},
                     {"CLSSTOREDNAME", ftString, 255, "Имя хранимого справочника"},
                     {"ENUMREF", ftInteger, 0, "", false, false},
                     {"EnumName", ftString, 255, "Перечисление"},
                     {"HANDLERNAME", ftString, 255, "Обработчик разыменовок"},
                     {"LINKEDFIELD", ftInteger, 0, "Главное поле", false, false},
                     {"LinkedFieldName", ftString, 255, "Главное поле"},
                     {"LINKEDNAME", ftString, 255, "Тип разыменовки"},
                     {"AGGREGATEFUNC", ftString, 255, "Агрегирующая функция"},
                     {"AGGREGATIONTYPE", ftInteger, 0, "Тип включения"},
                     {"NaturalKey", ftInteger, 0, "Натуральный ключ"},
                     // Not stored; wider than the two columns hold, so that a longer text reaches
                     // the check that refuses it with its reason.
                     {"FORMULA", ftString, 4 * kFormulaMax, "Формула"},
                     {"FORMULA1", ftString, kFormulaPart, "", false, false},
                     {"FORMULA2", ftString, kFormulaPart, "", false, false},
                     {"Width", ftInteger, 0, "Ширина"},
                     {"ValidateValues", ftInteger, 0, "Проверять значение"},
                     {"SENDERID", ftInteger, 0, "", false, false},
                     {"SENDERRECORDID", ftInteger, 0, "", false, false}});
      audit();
      // The filter and the insert both use ProgIndex 602, and InitPKDetail puts the same number
      // into a new row. LinkedFieldName and EnumName are joined for display, while LINKEDFIELD and
      // ENUMREF are what is stored. Deleting a field takes a second statement, which empties the
      // references other fields hold to it.
      dataSet.SetSQL(
          "[PumpData] {select lf.ID, lf.RECORDINDEX, lf.PROGINDEX, lf.FIELDNAME, "
          "lf.DISPLAYLABEL, lf.DBNAME, lf.FIELDTYPE, lf.FIELDROLE, lf.DEFAULTVALUE, lf.READONLY, "
          "lf.REQUIRED, lf.HIDDEN, lf.FIELDSIZE, lf.MASK, lf.CLSNAME, lf.CLSSTOREDNAME, "
          "lf.ENUMREF, lf.HANDLERNAME, lf.LINKEDFIELD, lf.LINKEDNAME, lf.AGGREGATEFUNC, "
          "lf.FORMULA1, lf.FORMULA2, lf.SENDERID, lf.SENDERRECORDID, lf.CREATEDATE, "
          "lf.CREATERUSER, lf.UPDATEDATE, lf.UPDATERUSER, llf.FieldName LinkedFieldName, es.Name "
          "EnumName, lf.FieldPosition, lf.Width, lf.ValidateValues, lf.AGGREGATIONTYPE, "
          "lf.NaturalKey from LAYERFIELDS lf left join LAYERFIELDS llf on (lf.LinkedField = "
          "llf.ID) left join Enums es on (lf.EnumRef = es.ID) where (lf.RecordIndex = @MasterID) "
          "and (lf.ProgIndex = 602)}\n"
          "[InsertData] {insert into LAYERFIELDS (ID,RECORDINDEX,PROGINDEX,FIELDNAME,"
          "DISPLAYLABEL,DBNAME,FIELDTYPE,FIELDROLE,DEFAULTVALUE,READONLY,REQUIRED,HIDDEN,"
          "FIELDSIZE,MASK,CLSNAME,ENUMREF,HANDLERNAME,LINKEDFIELD,LINKEDNAME,AGGREGATEFUNC,"
          "FORMULA1,FORMULA2,FieldPosition,Width,ValidateValues, AGGREGATIONTYPE, NaturalKey, "
          "CLSSTOREDNAME) values (@ID,@RECORDINDEX, 602 ,~FIELDNAME,~DISPLAYLABEL,~DBNAME,"
          "@FIELDTYPE,@FIELDROLE,~DEFAULTVALUE,@READONLY,@REQUIRED,@HIDDEN,@FIELDSIZE,~MASK,"
          "~CLSNAME,@ENUMREF,~HANDLERNAME,@LINKEDFIELD,~LINKEDNAME,~AGGREGATEFUNC,~FORMULA1,"
          "~FORMULA2,@FieldPosition,@Width,@ValidateValues, @AGGREGATIONTYPE, @NaturalKey, "
          "@CLSSTOREDNAME)}\n"
          "[ModifyData] {update LAYERFIELDS set FIELDNAME=~FIELDNAME, DISPLAYLABEL=~DISPLAYLABEL, "
          "DBNAME=~DBNAME, FIELDTYPE=~FIELDTYPE, FIELDROLE=~FIELDROLE, "
          "DEFAULTVALUE=~DEFAULTVALUE, READONLY=@READONLY, REQUIRED=@REQUIRED, HIDDEN=@HIDDEN, "
          "FIELDSIZE=@FIELDSIZE, MASK=@MASK, CLSNAME=~CLSNAME, CLSSTOREDNAME=@CLSSTOREDNAME, "
          "ENUMREF=@ENUMREF, HANDLERNAME=~HANDLERNAME, LINKEDFIELD=@LINKEDFIELD, "
          "LINKEDNAME=~LINKEDNAME, AGGREGATEFUNC=~AGGREGATEFUNC, FORMULA1=~FORMULA1, "
          "FORMULA2=~FORMULA2, FieldPosition=@FieldPosition, Width=@Width, "
          "ValidateValues=@ValidateValues, AGGREGATIONTYPE=~AGGREGATIONTYPE, "
          "NaturalKey=~NaturalKey where (ID=@ID)}\n"
          "[DeleteData] {delete from LAYERFIELDS where (ID=@ID)}"
          "{update LAYERFIELDS set LINKEDFIELD=null where (LINKEDFIELD=@ID)}");
      // The check for length belongs to validation, which can refuse the text; the change handler
      // then divides an accepted text between the two stored columns.
      hooks_.push_back(Udatasethooks::ConnectOnValidate(*dataSet.FieldByName("FORMULA"),
                                                        {&OnFormulaValidate, this}));
      hooks_.push_back(Udatasethooks::ConnectOnChange(*dataSet.FieldByName("FORMULA"),
                                                      {&OnFormulaChange, this}));
      hooks_.push_back(
          Udatasethooks::ConnectOnChange(*dataSet.FieldByName("DBNAME"), {&OnDbNameChange, this}));
      // Role and type share a handler, because each rule in ColumnEditable may look at either of
      // them.
      hooks_.push_back(Udatasethooks::ConnectOnChange(*dataSet.FieldByName("FIELDROLE"),
                                                      {&OnRoleOrTypeChange, this}));
      hooks_.push_back(Udatasethooks::ConnectOnChange(*dataSet.FieldByName("FIELDTYPE"),
                                                      {&OnRoleOrTypeChange, this}));
      // The select returns the two halves of a formula and no FORMULA, so each record that comes
      // in has them joined.
      hooks_.push_back(Udatasethooks::ConnectPumpRecord(dataSet, {&OnDetailPump, this}));
      return;
    case kRules:
      DeclareFields(dataSet, {{"ID", ftInteger, 0, "", false, false},
                              {"RECORDINDEX", ftInteger, 0, "", false, false},
                              {"PROGINDEX", ftInteger, 0, "", false, false},
                              {"CONTROLRULE", ftString, 255, "Соотношение", true},
                              {"ControlMessage", ftString, 255, "Текст ошибки", true},
                              {"SoftControl", ftInteger, 0, "Мягкая проверка"},
                              {"SENDERID", ftInteger, 0, "", false, false},
                              {"SENDERRECORDID", ftInteger, 0, "", false, false}});
      audit();
      // Like the fields, the rules are read and inserted under ProgIndex 602, so a row under
      // another number would not show on this page.
      dataSet.SetSQL(
          "[PumpData] {select ID, RECORDINDEX, PROGINDEX, CONTROLRULE, SENDERID, SENDERRECORDID, "
          "CREATEDATE, CREATERUSER, UPDATEDATE, UPDATERUSER, ControlMessage, SoftControl from "
          "LAYERCONTROLRULES Where (RecordIndex = @MasterID) and (ProgIndex = 602)}\n"
          "[InsertData] {insert into LAYERCONTROLRULES (ID,RECORDINDEX,PROGINDEX,CONTROLRULE,"
          "ControlMessage,SoftControl) values (@ID,@RECORDINDEX,602,~CONTROLRULE,~ControlMessage,"
          "@SoftControl)}\n"
          "[ModifyData] {update LAYERCONTROLRULES set CONTROLRULE=~CONTROLRULE, "
          "ControlMessage=~ControlMessage, SoftControl=@SoftControl where (ID=@ID)}\n"
          "[DeleteData] {delete from LAYERCONTROLRULES where (ID=@ID)}");
      return;
    case kNeeds:
      DeclareFields(dataSet, {{"ID", ftInteger, 0, "", false, false},
                              {"ControlRef", ftInteger, 0, "Слой", true, false},
                              {"LayerName", ftString, 255, "Слой"},
                              {"SoftControl", ftInteger, 0, "Мягкая проверка"},
                              {"LayerRef", ftInteger, 0, "", false, false}});
      audit();
      // Only controls without a task are read here. The insert passes no ID, which is why
      // AfterApply reads the details again before such a row can be updated or deleted by its ID.
      dataSet.SetSQL(
          "[PumpData] {Select lnd.ID, lnd.ControlRef, lnd.SoftControl, lnd.CreateDate, "
          "lnd.UpdateDate, lnd.CreaterUser, lnd.UpdaterUser, l.Name LayerName From "
          "LayerNeedControl lnd left join Layers l on (l.ID = lnd.ControlRef) Where (lnd.LayerRef "
          "= @MasterID) and (lnd.TaskRef is Null)}\n"
          "[InsertData] {Insert Into LayerNeedControl (ControlRef, SoftControl, LayerRef) Values "
          "(@ControlRef, @SoftControl, @LayerRef)}\n"
          "[ModifyData] {Update LayerNeedControl set ControlRef = @ControlRef, SoftControl = "
          "@SoftControl Where ID = @ID}\n"
          "[DeleteData] {Delete From LayerNeedControl Where ID = @ID}");
      return;
    default:
      // The numbers 4 and 5, the two rights pages, are prepared in LayerRights.cpp.
      PrepareRightsDataSet(dataSet, number);
      return;
  }
}

// Gives the columns of each page their editors and handlers. Columns are looked up by field name,
// and a column that is not found is passed over. The lambdas are shared by the pages, so they take
// the field and the data set from the column they are called with.
void TaxLayers::PrepareGrid(TCoolGrid& grid, int number) {
  TaxMaster5Detail::PrepareGrid(grid, number);
  const Ref<TGridColumns>& columns = grid.Columns();
  if (!columns) return;
  const auto column = [&](const char* field) { return columns->FindByFieldName(field); };
  // Check boxes: the integer value is the state; the text the pick-list item, else Нет/Да.
  const auto checkBox = [this](TGridColumn* c, bool naturalKey = false) {
    if (!c) return;
    c->SetEditStyle(c->EditStyle() | gesCheckBox);
    // Any number but 0 shows as checked, unlike on the rights pages, where it has to be 1. A
    // natural key therefore shows as checked whatever its number is.
    c->OnGetCheckState = [](TGridColumn& col, int& state) {
      TField* field = col.Field();
      state = field && !field->IsNull() && field->AsInteger() != 0 ? gcsChecked : gcsUnchecked;
    };
    c->OnGetText = [](TGridColumn& col, std::string& text) {
      TField* field = col.Field();
      const int value = IntOf(field, 0);
      // A column with a pick list shows the item at the position of the value, and an empty text
      // when the value lies outside the list.
      if (!col.PickList().empty())
        text = value >= 0 && value < static_cast<int>(col.PickList().size())
                   ? col.PickList()[static_cast<size_t>(value)].Text
                   : std::string();
      else
        text = value == 0 ? "Нет" : "Да";
    };
    if (naturalKey) {
      // Checking a natural key has to assign the next free number, so it does not go through the
      // plain toggle that stores 1.
      c->OnToggle = [this](TGridColumn&, bool checked) { SetNaturalKey(checked); };
    } else {
      c->OnToggle = [](TGridColumn& col, bool checked) {
        TField* field = col.Field();
        TGridColumns* owner = col.Collection();
        // The set comes from the column's own collection, so this one toggle works in the caption
        // and in the details alike.
        if (!field || !owner || !owner->DataSet()) return;
        EditOf(*owner->DataSet());
        field->SetAsInteger(checked ? 1 : 0);
      };
    }
  };
  // All buttons lead to StdGridHandBook, which chooses the picker by field name. The data-set
  // number is captured because the column alone does not give it.
  const auto ellipsis = [this, number](TGridColumn* c) {
    if (!c) return;
    c->SetEditStyle(c->EditStyle() | gesEllipsis);
    c->OnButtonClick = [this, number](TGridColumn& col) { StdGridHandBook(number, col); };
  };
  // For columns whose stored number is the position of the name in the list; the grid then shows
  // the name in place of the number.
  const auto items = [](TGridColumn* c, const std::vector<std::string>& names) {
    if (!c) return;
    SetItems(*c, names, true);
    ShowPickNamesOfNumbers(*c);
  };
  switch (number) {
    case kCaption:
      if (TGridColumn* type = column("LAYERTYPE")) ShowClassifierCodes(*type, kLayerTypeMask);
      if (TGridColumn* owner = column("FACIALACCCLS")) ShowClassifierCodes(*owner, "999.99.999.9");
      checkBox(column("READONLY"));
      checkBox(column("USEVERSIONS"));
      ellipsis(column("LAYERTYPE"));
      // The hint shows the name of the type beside its code, taken from the joined field of the
      // current layer.
      if (TGridColumn* type = column("LAYERTYPE"))
        type->OnGetHint = [](TGridColumn& col, std::string& hint) {
          TGridColumns* owner = col.Collection();
          hint = owner && owner->DataSet() ? TextOf(owner->DataSet()->FindField("LayerTypeName"))
                                           : std::string();
        };
      return;
    case kFields: {
      if (TGridColumn* position = column("FieldPosition"))
        ShowClassifierCodes(*position, "99.99.99.99.9");
      items(column("FIELDTYPE"), FieldTypeNames());
      items(column("FIELDROLE"), FieldRoleNames());
      // In this detail READONLY has four states and so gets a list; in the caption the column of
      // the same name is a check box.
      items(column("READONLY"),
            {"Открыто", "Только для чтения", "Без ручного ввода", "Разыменовка с вводом"});
      checkBox(column("REQUIRED"));
      checkBox(column("HIDDEN"));
      checkBox(column("ValidateValues"));
      checkBox(column("NaturalKey"), true);
      // The column has two editors: the check box gives or takes a number, and the button opens
      // the dialog for the whole key.
      ellipsis(column("NaturalKey"));
      ellipsis(column("EnumName"));
      ellipsis(column("ClsStoredName"));
      ellipsis(column("FORMULA"));
      if (TGridColumn* linked = column("LinkedFieldName")) {
        linked->SetEditStyle(linked->EditStyle() | gesPickList);
        linked->SetOptions(linked->Options() | gcoHidden);
        linked->OnPick = [this](TGridColumn& col, int index) {
          TStaticSet& fields = *ssDetail(kFields);
          EditOf(fields);
          const TGridPickItem& item = col.PickList()[static_cast<size_t>(index)];
          // The clearing item is known by its Null value. The stored reference and the shown name
          // are changed together in both branches, or the grid would show a link other than the
          // one saved.
          if (item.Value.IsNull()) {
            fields.FieldByName("LINKEDFIELD")->Clear();
            fields.FieldByName("LinkedFieldName")->Clear();
          } else {
            fields.FieldByName("LINKEDFIELD")->SetValue(item.Value);
            fields.FieldByName("LinkedFieldName")->SetAsString(item.Text);
          }
        };
      }
      // No pick-list style is set here, because FillDBNames adds it once the table's columns have
      // been read.
      if (TGridColumn* db = column("DBNAME")) {
        db->OnPick = [](TGridColumn& col, int index) {
          TGridColumns* owner = col.Collection();
          if (!owner || !owner->DataSet()) return;
          EditOf(*owner->DataSet());
          col.Field()->SetAsString(col.PickList()[static_cast<size_t>(index)].Text);
        };
      }
      if (TGridColumn* handler = column("HANDLERNAME")) {
        handler->SetEditStyle(handler->EditStyle() | gesPickList);
        handler->OnGetText = [](TGridColumn& col, std::string& text) {
          text = HandlerCaption(TextOf(col.Field()));
        };
        handler->OnPick = [this](TGridColumn& col, int index) {
          TStaticSet& fields = *ssDetail(kFields);
          EditOf(fields);
          // Item 0 is the clearing one, so item 1 is the first entry of Handlers(). Picking item 4
          // stores entry 3, "Product".
          if (index <= 0 || col.PickList()[static_cast<size_t>(index)].Text == kClear)
            col.Field()->Clear();
          else
            col.Field()->SetAsString(Handlers().at(static_cast<size_t>(index - 1)).first);
        };
      }
      if (TGridColumn* cls = column("CLSNAME")) {
        cls->SetEditStyle(cls->EditStyle() | gesPickList | gesEllipsis);
        cls->OnButtonClick = [this](TGridColumn& col) { StdGridHandBook(kFields, col); };
        // The list is built anew at each opening because it depends on the type of the current
        // field: the catalogue is offered for classifiers, type 6, and other types see only the
        // clearing item. Layers are chosen with the button instead.
        cls->OnDropDown = [this](TGridColumn& col) {
          std::vector<std::string> names = {kClear};
          if (IntOf(ssDetail(kFields)->FindField("FIELDTYPE")) == 6)
            for (const TClsEntry& entry : ClsCatalogue()) names.push_back(entry.Name);
          SetItems(col, names, false);
        };
        cls->OnPick = [this](TGridColumn& col, int index) {
          TStaticSet& fields = *ssDetail(kFields);
          EditOf(fields);
          const std::string name = col.PickList()[static_cast<size_t>(index)].Text;
          if (name == kClear) {
            // The mask was taken over with the classifier's name, so it is dropped with it.
            fields.FieldByName("MASK")->Clear();
            fields.FieldByName("CLSNAME")->Clear();
            return;
          }
          for (const TClsEntry& entry : ClsCatalogue())
            if (name == entry.Name) {
              std::string mask = Clsmasks::GetEditMask(entry.Code);
              // The field's mask marks a digit by 0 where the edit mask has 9, so 99.99 is stored
              // as 00.00.
              std::replace(mask.begin(), mask.end(), '9', '0');
              fields.FieldByName("MASK")->SetAsString(mask);
              break;
            }
          fields.FieldByName("CLSNAME")->SetAsString(name);
        };
        SetItems(*cls, {kClear}, false);
      }
      if (TGridColumn* linkedName = column("LINKEDNAME")) {
        linkedName->SetEditStyle(linkedName->EditStyle() | gesPickList);
        // The names depend on the linked field of the current row, so they are fetched when the
        // list is opened.
        linkedName->OnDropDown = [this](TGridColumn& col) { DropDownLinkedName(col); };
        linkedName->OnPick = [this](TGridColumn& col, int index) {
          TStaticSet& fields = *ssDetail(kFields);
          EditOf(fields);
          col.Field()->SetAsString(col.PickList()[static_cast<size_t>(index)].Text);
        };
      }
      if (TGridColumn* aggregation = column("AGGREGATIONTYPE")) {
        SetItems(*aggregation, {kClear, "Объект", "Элемент", "Владелец", "Контекст"}, false);
        aggregation->SetEditStyle(aggregation->EditStyle() | gesPickList);
        // Shows the name for a stored number from 0 to 4 and otherwise the field's own text, so an
        // unexpected value stays visible.
        aggregation->OnGetText = [](TGridColumn& col, std::string& text) {
          static const std::vector<std::string> names = {"", "Объект", "Элемент", "Владелец",
                                                         "Контекст"};
          const int value = IntOf(col.Field());
          text = value >= 0 && value < static_cast<int>(names.size())
                     ? names[static_cast<size_t>(value)]
                     : TextOf(col.Field());
        };
        // The conditions repeat those of ColumnEditable for this column. When neither holds, the
        // list is left as it was.
        aggregation->OnDropDown = [this](TGridColumn& col) {
          TStaticSet& fields = *ssDetail(kFields);
          const int type = IntOf(fields.FindField("FIELDTYPE"));
          const int role = IntOf(fields.FindField("FIELDROLE"));
          if (Is(type, {6, 13, 14, 19}))
            SetItems(col, {kClear, "Объект", "Элемент", "Владелец"}, false);
          else if (Is(role, {1, 2}) && Is(type, {1, 3, 5, 6, 10, 12}))
            SetItems(col, {kClear, "Контекст"}, false);
        };
        aggregation->OnPick = [this](TGridColumn& col, int index) {
          TStaticSet& fields = *ssDetail(kFields);
          EditOf(fields);
          const std::string text = col.PickList()[static_cast<size_t>(index)].Text;
          if (index == 0)
            col.Field()->Clear();
          else if (text == "Контекст")
            col.Field()->SetAsInteger(4);
          else
            col.Field()->SetAsInteger(index);
        };
      }
      return;
    }
    case kRules:
      checkBox(column("SoftControl"));
      return;
    case kNeeds:
      checkBox(column("SoftControl"));
      ellipsis(column("LayerName"));
      return;
    default:
      PrepareRightsGrid(grid, number);
      return;
  }
}

// Gives null when the grid, its columns or the field is missing, so each caller has to test the
// result.
TGridColumn* TaxLayers::Column(int number, const std::string& field) const {
  TCoolGrid* grid = GetCoolGrid(number);
  return grid && grid->Columns() ? grid->Columns()->FindByFieldName(field) : nullptr;
}

std::vector<std::string> TaxLayers::PickTexts(const TGridColumn& column) {
  std::vector<std::string> texts;
  for (const TGridPickItem& item : column.PickList()) texts.push_back(item.Text);
  return texts;
}

// ---- Life --------------------------------------------------------------------------------------

void TaxLayers::FormInitializeItf() {
  // Asked once, of the database itself: nothing the user switches changes it.
  admin_ = qmanCustom() && TaxMaster5Detail::IsAdmin();
  // The helper set reads table structures over the form's own connection, so it needs the query
  // manager before a detail is opened.
  dbFields_->SetQueryManager(qmanCustom());
  if (!variables_) variables_ = CoVariables::Create();
  TaxMaster5Detail::FormInitializeItf();
  // Done after the base initialisation. The raw reference and its shown name both start hidden in
  // the grid.
  for (const char* name : {"LINKEDFIELD", "LinkedFieldName"})
    if (TGridColumn* column = Column(kFields, name))
      column->SetOptions(column->Options() | gcoHidden);
}

Ref<IParamsCollection> TaxLayers::Params() const {
  return Usharedparams::Collection(Project());
}

// Puts a text row into the parameter panel, or finds the existing one, and fills it with the value
// FormDeactivate saved. The caption and settings are given only when the row is made, while the
// value is restored on each call.
void TaxLayers::AddPanelParam(IParamsCollection& params, int position, const std::string& caption,
                              const std::string& name) {
  // Once per panel: an activation finds the row the last one made.
  Ref<IParam> param = params.FindParam(name);
  if (!param) {
    param = params.AddParam(position);
    param->SetCaption(caption);
    param->SetName(name);
    // The settings of the row, in this order: its longest text, its edit kind (a plain text)
    // and whether it shows.
    param->SetExtended("MaxLength", Variant(64));
    param->SetEditKind(0);
    param->SetVisible(true);
  }
  // With no saved value the text of an existing row stays as it is.
  if (variables_ && variables_->Exists(name))
    param->SetValueText(VarToStr(variables_->GetValue(name)));
  param_ = param;
}

// Can be called repeatedly: ToolButton3Click calls it again after its dialog, and AddPanelParam
// finds its rows by name instead of adding new ones. Without a parameter collection the form works
// without the two text filters.
void TaxLayers::FormActivateInterface() {
  TaxMaster5Detail::FormActivateInterface();
  Usharedparams::SetEnabledParams(Project(), {30200, kFacialAccParam, 33006, kLayerTypeParam},
                                  true);
  params_ = Params();
  if (!params_) return;
  // A new name row is asked for one place before the end. The count is then read again, so the
  // alias row goes after everything, including the row just added.
  AddPanelParam(*params_, params_->GetCount() - 1, "Имя слоя", kNameParam);
  AddPanelParam(*params_, params_->GetCount(), "Адиас слоя", kAliasParam);
}

// Saves the two filter texts before the base class deactivates the form, so that the next
// activation can restore them. A null is not written, and a value saved earlier then stays.
void TaxLayers::FormDeactivate() {
  if (variables_ && params_)
    for (const char* name : {kNameParam, kAliasParam}) {
      const Variant value = params_->GetParamValue(name);
      if (!value.IsNull()) variables_->SetValue(name, value);
    }
  TaxMaster5Detail::FormDeactivate();
}

// The hooks go first, so that closing the sets cannot call back into the form. The references to
// variables and parameters are dropped last; FormInitializeItf creates the variables again when
// they are null.
void TaxLayers::CloseConnections() {
  hooks_.clear();
  TaxMaster5Detail::CloseConnections();
  dbFields_->Close();
  variables_ = nullptr;
  params_ = nullptr;
  param_ = nullptr;
}

// ---- Loading -----------------------------------------------------------------------------------

void TaxLayers::OpenCaption() {
  TStaticSet& caption = *ssCaption();
  // Parameters of the previous search must go before the filter is built, or a bound that is no
  // longer used would stay set.
  caption.Close();
  caption.ClearParams();
  Usharedparams::ResetColors(Project());
  // The filter's text is the form's own; every value in it is a bound macro.
  std::string filter = "(1=1)";
  // Adds a condition on a coded column from a numbered panel parameter. An empty, unreadable or
  // zero code adds nothing, and the parameter is not highlighted. The bounds are passed as
  // parameters named after `prefix`, so each call needs a prefix of its own.
  const auto range = [&](int number, const std::string& mask, const char* column,
                         const char* prefix) {
    const Variant text = Usharedparams::GetParamValue(Project(), number);
    int64_t value = 0;
    try {
      if (text.IsNull() || Text::Trim(VarToStr(text)).empty()) return;
      value = Clsmasks::UnFormatCLS(VarToStr(text), mask);
    } catch (const std::exception&) {
      return;
    }
    if (value == 0) return;
    Usharedparams::HiLightParam(Project(), number);
    const std::string from = std::string(prefix) + "From", to = std::string(prefix) + "To";
    caption.SetParam(from, Variant(value));
    // With the parameter's check set the code must match exactly. Otherwise the code is the lower
    // bound of a range whose upper bound is worked out from the same code and mask, which is why
    // the mask must be the one the column is coded by.
    if (Usharedparams::GetParamCheck(Project(), number)) {
      filter = " " + filter + " and (l." + column + " = @" + from + ")";
    } else {
      caption.SetParam(to, Variant(Uclsprocs::UpLastNullsClsVal(value, mask)));
      filter = " " + filter + " and (l." + column + " between @" + from + " and @" + to + ")";
    }
  };
  range(kFacialAccParam, Clsmasks::GetEditMask(kFacialAccCls), "FacialAccCls", "pAccount");
  range(kLayerTypeParam, kLayerTypeMask, "LayerType", "pType");
  // Adds a search for part of a text. CONTAINING is the Firebird operator that ignores case, so no
  // upper-casing is needed. An empty text adds no condition.
  const auto contains = [&](const char* param, const char* column, const char* macro) {
    const Variant value = params_ ? params_->GetParamValue(param) : Variant::Null();
    const std::string text = value.IsNull() ? std::string() : VarToStr(value);
    if (text.empty()) return;
    caption.SetParam(macro, Variant(text));
    filter = " " + filter + " and (l." + column + " CONTAINING @" + macro + ")";
  };
  contains(kNameParam, "Name", "pName");
  contains(kAliasParam, "Alias", "pAlias");
  filter_ = filter;
  // Must come before the base class opens the set, since the select ends in pWhere.
  caption.SetParamSQL("pWhere", filter);
  TaxMaster5Detail::OpenCaption();
  // Remembers the table of each layer as stored, for LeavesStoredRows and ChangesTablesOrFields.
  // The map is emptied first, because the new filter may bring other layers.
  readTables_.clear();
  for (int i = 0; i < caption.RecordCount(); ++i) {
    const Variant id = ValueAt(caption, "ID", i);
    if (!id.IsNull()) readTables_[id.AsInt64()] = VarToStr(ValueAt(caption, "TABLENAME", i));
  }
}

// Opens a detail, with extra work for the fields page: the stored column names are remembered and
// the pick lists that depend on the layer are filled. `index` counts from zero, so the fields are
// index 0 and data set 1.
void TaxLayers::OpenDetail(int index) {
  TStaticSet& fields = *ssDetail(kFields);
  TStaticSet& detail = *ssDetail(index + 1);
  // Has to be found out before the base call, which may change the state of the set. With unsaved
  // edits the earlier column names are kept, since the set would otherwise pass its edited names
  // off as the stored ones.
  const bool reads = !(detail.Active() && (detail.UpdatesPending() || detail.State() != dsBrowse));
  TaxMaster5Detail::OpenDetail(index);
  if (index + 1 != kFields || !reads) return;
  readColumns_.clear();
  for (int i = 0; i < fields.RecordCount(); ++i) {
    const Variant id = ValueAt(fields, "ID", i);
    if (!id.IsNull()) readColumns_[id.AsInt64()] = VarToStr(ValueAt(fields, "DBNAME", i));
  }
  FillLinkedFieldNames();
  std::string table =
      TextOf(ssCaption()->Active() && !ssCaption()->IsEmpty() ? ssCaption()->FindField("TABLENAME")
                                                              : nullptr);
  // The real table is put in for this name, because its columns are about to be read from the
  // database.
  if (Text::SameText(Text::Trim(table), "CalcData")) table = kLayerData;
  FillDBNames(table);
  FillFieldNames();
  // The items after the clearing one have to follow the order of Handlers(), since the pick
  // handler uses the index minus 1. The grid shows the captions, while the list offers the names
  // themselves.
  if (TGridColumn* handler = Column(kFields, "HANDLERNAME"))
    SetItems(*handler,
             {kClear, "Organization", "FacialAcc", "Cls", "Product", "LayerData", "KD", "OKDP"},
             false);
  UpdateFieldColumns();
}

// Offers as a main field those that can be dereferenced: fields with a handler or of type 13, a
// layer record. Each item carries the field's ID, which goes into LINKEDFIELD, and the clearing
// item at the end carries Null.
void TaxLayers::FillLinkedFieldNames() {
  TGridColumn* column = Column(kFields, "LinkedFieldName");
  if (!column) return;
  const TStaticSet& fields = *ssDetail(kFields);
  column->PickList().clear();
  for (int i = 0; i < fields.RecordCount(); ++i) {
    const Variant handler = ValueAt(fields, "HANDLERNAME", i);
    const Variant type = ValueAt(fields, "FIELDTYPE", i);
    const bool handled = !handler.IsNull() && !VarToStr(handler).empty();
    if (handled || (!type.IsNull() && type.AsInteger() == 13))
      column->PickList().push_back(
          {VarToStr(ValueAt(fields, "FIELDNAME", i)), ValueAt(fields, "ID", i)});
  }
  column->PickList().push_back({kClear, Variant::Null()});
}

void TaxLayers::FillDBNames(const std::string& table) {
  TGridColumn* column = Column(kFields, "DBNAME");
  if (!column) return;
  column->PickList().clear();
  // The drop-down is taken away first and given back only after the columns have been read, so a
  // table that could not be read leaves a plain text column.
  column->SetEditStyle(column->EditStyle() & ~gesPickList);
  const std::string name = Text::Trim(table);
  // A blank name and a name with a dot are not looked up.
  if (name.empty() || name.find('.') != std::string::npos) return;
  try {
    // A set of its own per table: the columns are those of the table read now.
    Ref<TStaticSet> columns = MakeRef<TStaticSet>();
    columns->SetName("ssDBFields");
    columns->SetSQL(dbFields_->GetSQLScript());
    columns->SetQueryManager(qmanCustom());
    dbFields_ = columns;
    dbFields_->SetParamIdent("pTableName", name);
    dbFields_->Open();
  } catch (const std::exception&) {
    // A table that cannot be read (or no table name) offers no columns.
    dbFields_->Close();
    return;
  }
  for (int i = 0; i < dbFields_->FieldCount(); ++i)
    column->PickList().push_back({dbFields_->Fields(i)->FieldName(), Variant::Null()});
  column->SetEditStyle(column->EditStyle() | gesPickList);
}

// The names are kept in the order of the records and handed to the formula editor as one comma
// text.
void TaxLayers::FillFieldNames() {
  fieldNames_.clear();
  const TStaticSet& fields = *ssDetail(kFields);
  for (int i = 0; i < fields.RecordCount(); ++i)
    fieldNames_.push_back(VarToStr(ValueAt(fields, "FIELDNAME", i)));
}

// The order matters for the users' page: the columns are locked by the inherited rights, so the
// states of the rows are put in place first.
void TaxLayers::AfterOperation(int number, int code) {
  constexpr int kLoaded = 1;
  if (number == kFields && code == kLoaded) FillFieldNames();
  if ((number == kUserRights || number == kGroupRights) && code == kLoaded) {
    SetRightsStates(number);
    if (number == kUserRights) UpdateRightsColumns();
  }
}

// Both kinds of column rules depend on the row under the cursor, so its movement has to renew
// them.
void TaxLayers::DataScrolled(int number) {
  if (number == kFields) UpdateFieldColumns();
  if (number == kUserRights) UpdateRightsColumns();
}

// Covers the columns listed in RoleTypeColumns; the others do not change with the row. For a user
// who is no administrator CanModifyColumn refuses each of them.
void TaxLayers::UpdateFieldColumns() {
  TCoolGrid* grid = GetCoolGrid(kFields);
  if (!grid || !grid->Columns()) return;
  for (const std::string& name : RoleTypeColumns())
    if (TGridColumn* column = grid->Columns()->FindByFieldName(name))
      column->SetReadOnly(!CanModifyColumn(kFields, column->FieldName()));
}

// ---- Field events ------------------------------------------------------------------------------

bool TaxLayers::OnDetailPump(void*, TStaticSet& dataSet, TRecordHandle, int, int) {
  TField* formula = dataSet.FindField("FORMULA");
  if (!formula) return true;
  // Joined without a separator, because OnFormulaChange cuts the text at a fixed length and not at
  // a word. Two empty halves give a null, not an empty text.
  const std::string joined =
      TextOf(dataSet.FindField("FORMULA1")) + TextOf(dataSet.FindField("FORMULA2"));
  if (joined.empty())
    formula->Clear();
  else
    formula->SetAsString(joined);
  return true;
}

// Counts characters. The field is declared wider than kFormulaMax, so an overlong text arrives
// here whole and is refused with a message.
void TaxLayers::OnFormulaValidate(void*, TField& field) {
  if (!field.IsNull() && static_cast<int>(Text::Length(field.AsString())) > kFormulaMax)
    throw EBaseException("TaxLayers", kFormulaTooLong, "FORMULA");
}

// Divides the shown formula between the two stored columns. A text three characters longer than
// kFormulaPart leaves its first kFormulaPart characters in FORMULA1 and the last three in
// FORMULA2. An empty formula clears both.
void TaxLayers::OnFormulaChange(void*, TField& field) {
  TStaticSet* set = field.DataSet();
  if (!set) return;
  TField* first = set->FindField("FORMULA1");
  TField* second = set->FindField("FORMULA2");
  const std::string text = field.IsNull() ? std::string() : field.AsString();
  if (text.empty()) {
    first->Clear();
    second->Clear();
    return;
  }
  // Characters, not bytes: a Cyrillic formula splits where a Latin one does.
  first->SetAsString(Text::Copy(text, 1, kFormulaPart));
  const long long length = static_cast<long long>(Text::Length(text));
  // A text that fits the first column must clear the second, or the end of the former formula
  // would be joined to it at the next load.
  if (length > kFormulaPart)
    second->SetAsString(Text::Copy(text, kFormulaPart + 1, length - kFormulaPart));
  else
    second->Clear();
}

// Fills in the type when a database column is chosen, by finding that column in the structure
// FillDBNames read. It works without a cursor, since it looks at field definitions and not at
// rows.
void TaxLayers::OnDbNameChange(void* data, TField& field) {
  auto* form = static_cast<TaxLayers*>(data);
  TStaticSet* set = field.DataSet();
  TField* type = set ? set->FindField("FIELDTYPE") : nullptr;
  // Only a field that has no type yet takes the column's.
  if (!type || !type->OldValue().IsNull() || !type->IsNull()) return;
  const TStaticSet& columns = *form->dbFields_;
  if (!columns.Active() || field.IsNull()) return;
  const std::string name = field.AsString();
  for (int i = 0; i < columns.FieldCount(); ++i) {
    TField* column = columns.Fields(i);
    if (column->FieldName() != name) continue;
    const int derived = TypeOfColumn(name, column->DataType());
    // The assignment sets off the handler of FIELDTYPE, which then clears the columns the new type
    // has no use for.
    if (derived >= 0) type->SetAsInteger(derived);
    return;
  }
}

void TaxLayers::OnRoleOrTypeChange(void* data, TField&) {
  auto* form = static_cast<TaxLayers*>(data);
  // Changes made while StdFieldChange is clearing must not start it again.
  if (form->clearing_) return;
  form->StdFieldChange();
}

// Brings a field's row into line with a new role or type by clearing the columns that no longer
// apply. When a string (3) becomes an enumeration (8), FieldSize and Mask are emptied while
// EnumName becomes available.
void TaxLayers::StdFieldChange() {
  TStaticSet& fields = *ssDetail(kFields);
  const int role = IntOf(fields.FindField("FIELDROLE"));
  const int type = IntOf(fields.FindField("FIELDTYPE"));
  // The flag is reset on both ways out. If it stayed set after an error, later changes of role and
  // type would be ignored.
  clearing_ = true;
  try {
    for (const std::string& column : RoleTypeColumns()) {
      if (ColumnEditable(column, role, type)) continue;
      TField* field = fields.FindField(column);
      // A column that is already empty is not touched, so it causes no further change event.
      if (field && !field->IsNull()) field->Clear();
      // The shown enumeration name stands for the stored reference.
      if (Text::SameText(column, "EnumName"))
        if (TField* ref = fields.FindField("ENUMREF"); ref && !ref->IsNull()) ref->Clear();
    }
  } catch (...) {
    clearing_ = false;
    throw;
  }
  clearing_ = false;
  // Only after the clearing are the columns locked or freed for the new role and type.
  UpdateFieldColumns();
}

// Looks up the name of the chosen layer type for the joined column. A number that is not in
// LayerTypes is refused with an exception, so it is reported when it is entered and not at saving.
void TaxLayers::OnLayerTypeChange(void* data, TField& field) {
  auto* form = static_cast<TaxLayers*>(data);
  TStaticSet* caption = field.DataSet();
  if (!caption || field.IsNull()) return;
  Ref<TStaticSet> info =
      form->Database().OpenQuery("[PumpData]{ select Name from LayerTypes where ID = @pID }", [&] {
        TSqlParams params;
        params.SetParam("pID", field.Value());
        return params;
      }());
  if (info->IsEmpty()) throw EBaseException("TaxLayers", kBadLayerType, "LAYERTYPE");
  caption->FieldByName("LayerTypeName")->SetValue(info->Fields(0)->Value());
}

// ---- New records and operations ----------------------------------------------------------------

void TaxLayers::InitPKDetail(int index) {
  // Ties a new detail row to the current layer after the base class has set it up. Required
  // controls use LayerRef, and fields and rules use RECORDINDEX. A set that has neither, such as
  // the rights pages, gets nothing here.
  TaxMaster5Detail::InitPKDetail(index);
  const Variant layer = ssCaption()->Active() && !ssCaption()->IsEmpty()
                            ? ssCaption()->FieldByName("ID")->Value()
                            : Variant::Null();
  TStaticSet& detail = *ssDetail(index + 1);
  if (index + 1 == kNeeds) {
    detail.FieldByName("LayerRef")->SetValue(layer);
  } else if (TField* owner = detail.FindField("RECORDINDEX")) {
    owner->SetValue(layer);
    // Must be the number that the selects of the fields and rules filter by.
    if (TField* prog = detail.FindField("PROGINDEX")) prog->SetAsInteger(602);
  }
}

void TaxLayers::BeforeOperation(int number, int code) {
  TaxMaster5Detail::BeforeOperation(number, code);
  constexpr int kPost = 7, kApply = 10;
  if (number == kCaption && code == kPost) {
    TField* version = ssCaption()->FindField("Version");
    // A layer posted without a version gets the first one. This happens before the post, so the
    // value is saved with the same record.
    if (version && TextOf(version).empty()) version->SetAsString("1.00");
  }
  // The same check is made in BeforeApply; here it covers the fields being applied as a set of
  // their own.
  if (number == kFields && code == kApply) CheckNaturalKeys();
}

// Finds the smallest positive number no other field uses: with 1, 2 and 4 taken it gives 3. The
// current row is left out, so checking it again does not count its own number as taken.
int TaxLayers::NextNaturalKey() const {
  const TStaticSet& fields = *ssDetail(kFields);
  std::set<int64_t> used;
  // RecNo counts from 1 and the visible records from 0.
  const int current = fields.RecNo() - 1;
  for (int i = 0; i < fields.RecordCount(); ++i) {
    if (i == current) continue;
    const Variant key = ValueAt(fields, "NaturalKey", i);
    if (!key.IsNull()) used.insert(key.AsInt64());
  }
  int next = 1;
  while (used.count(next)) ++next;
  return next;
}

// The number is found before the row goes into edit. The row is posted at once, so the key is in
// the set when the next one is numbered. An empty set is refused unless a new row is being
// entered.
void TaxLayers::SetNaturalKey(bool checked) {
  TStaticSet& fields = *ssDetail(kFields);
  if (fields.IsEmpty() && fields.State() != dsInsert) return;
  const Variant key = checked ? Variant(NextNaturalKey()) : Variant::Null();
  EditOf(fields);
  fields.FieldByName("NaturalKey")->SetValue(key);
  fields.Post();
}

// Throws at the first number that appears twice: 1, 2, 2 is refused. Null and 0 both mean that the
// field is not part of the key, so they may repeat.
void TaxLayers::CheckNaturalKeys() {
  const TStaticSet& fields = *ssDetail(kFields);
  std::set<int64_t> seen;
  for (int i = 0; i < fields.RecordCount(); ++i) {
    const Variant key = ValueAt(fields, "NaturalKey", i);
    if (key.IsNull() || key.AsInt64() == 0) continue;
    if (!seen.insert(key.AsInt64()).second)
      throw EBaseException("TaxLayers", kDuplicateKeys, "CheckNaturalKeys");
  }
}

// ---- Saving ------------------------------------------------------------------------------------

bool TaxLayers::TableHasRows(const std::string& table, const Variant& layerID) {
  const std::string name = Text::Trim(table);
  if (name.empty() || !Usqlscript::IsValidIdentifier(name)) return false;
  TSqlParams params;
  params.SetParamIdent("pTable", name);
  std::string sql = "select first 1 1 from @pTable";
  // A table of the layer-data kind is shared between layers, so only the rows of this layer count.
  // In another table any row does.
  if (Ulayeritf::IsTableOfLayerDataClass(name)) {
    sql += " where LayerRef = @pLayer";
    params.SetParam("pLayer", layerID);
  }
  return !Database().OpenQuery("[PumpData] {" + sql + "}", params)->IsEmpty();
}

// Tells whether a save touches what the row guards depend on. The names are compared exactly, so a
// change of case counts here, although LeavesStoredRows passes over it.
bool TaxLayers::ChangesTablesOrFields() const {
  const TStaticSet& caption = *ssCaption();
  for (int i = 0; i < caption.RecordCount(); ++i) {
    const Variant id = ValueAt(caption, "ID", i);
    if (id.IsNull()) continue;
    const auto read = readTables_.find(id.AsInt64());
    // A layer missing from the remembered ones is new since the load and counts as a change.
    if (read == readTables_.end() || read->second != VarToStr(ValueAt(caption, "TABLENAME", i)))
      return true;
  }
  return ssDetail(kFields)->Active() && ssDetail(kFields)->UpdatesPending();
}

// Looks for stored data that the edited description would no longer point to. First each loaded
// layer is checked for another table, then the fields of the current layer for another column. It
// queries the database, but only after a difference in names has been found.
bool TaxLayers::LeavesStoredRows() {
  const TStaticSet& caption = *ssCaption();
  // A layer put on another table.
  for (int i = 0; i < caption.RecordCount(); ++i) {
    const Variant id = ValueAt(caption, "ID", i);
    if (id.IsNull()) continue;
    const auto read = readTables_.find(id.AsInt64());
    // A layer that was not there at the load has no former table.
    if (read == readTables_.end()) continue;
    const std::string now = VarToStr(ValueAt(caption, "TABLENAME", i));
    if (!Text::SameText(Text::Trim(read->second), Text::Trim(now)) &&
        TableHasRows(read->second, id))
      return true;
  }
  // A field of the current layer put on another column.
  const TStaticSet& fields = *ssDetail(kFields);
  if (!fields.Active() || caption.IsEmpty()) return false;
  const Variant layer = DetailMasterID(kFields - 1);
  bool moved = false;
  for (int i = 0; i < fields.RecordCount() && !moved; ++i) {
    const Variant id = ValueAt(fields, "ID", i);
    if (id.IsNull()) continue;
    const auto read = readColumns_.find(id.AsInt64());
    // A new field, or one that had no column before, leaves nothing behind, so neither counts as
    // moved. One moved field is enough, and the loop stops there.
    moved = read != readColumns_.end() && !read->second.empty() &&
            !Text::SameText(read->second, VarToStr(ValueAt(fields, "DBNAME", i)));
  }
  if (!moved || layer.IsNull()) return false;
  const auto table = readTables_.find(layer.AsInt64());
  // The rows are looked for in the table as it was loaded, not in the name now shown in the
  // caption.
  return table != readTables_.end() && TableHasRows(table->second, layer);
}

// Runs before anything is written. A doubled natural key throws, and an answer other than Yes to
// the question about stored rows cancels the save through `error`. The list of changed layers is
// emptied first, so nothing is left over from an earlier save.
void TaxLayers::BeforeApply(bool& error) {
  changedLayers_.clear();
  if (!cgModifyQuery(kCaption)) return;
  CheckNaturalKeys();
  if (LeavesStoredRows() && Umodalhost::MessageBox(kStoredRowsQuestion, AxInfo().Description,
                                                   mbYesNo, miQuestion) != mrYes) {
    error = true;
    return;
  }
  // A save of the layer's table or fields, or of rights on it: the guards follow.
  const auto pending = [this](int number) {
    const TStaticSet& set = *ssDetail(number);
    return set.Active() && set.UpdatesPending();
  };
  // Has to be decided now, as the pending changes and the difference from the remembered tables
  // are gone after a successful save. AfterApply builds the guards again when the list is not
  // empty.
  if (ChangesTablesOrFields() || pending(kUserRights) || pending(kGroupRights)) {
    const TStaticSet& caption = *ssCaption();
    if (caption.Active() && !caption.IsEmpty())
      changedLayers_.push_back(TextOf(caption.FindField("NAME")));
  }
}

// A failed save changes nothing here, so the remembered tables and columns still describe what is
// in the database.
void TaxLayers::AfterApply(bool error) {
  if (error) {
    changedLayers_.clear();
    return;
  }
  // What is stored now is what the next save compares with; the details are read anew (a new
  // required control gets its ID from the database).
  const TStaticSet& caption = *ssCaption();
  readTables_.clear();
  for (int i = 0; i < caption.RecordCount(); ++i) {
    const Variant id = ValueAt(caption, "ID", i);
    if (!id.IsNull()) readTables_[id.AsInt64()] = VarToStr(ValueAt(caption, "TABLENAME", i));
  }
  // OpenDetail also renews the remembered column names when it reads the fields again.
  for (int i = 0; i < Details(); ++i) OpenDetail(i);
  if (changedLayers_.empty()) return;
  // The list is moved out and then cleared, since a moved-from vector has no guaranteed content.
  // The member is thus empty whatever the steps below do.
  const std::vector<std::string> layers = std::move(changedLayers_);
  changedLayers_.clear();
  Ref<IRowGuardsService> guards = Urowguardsservice::Registered();
  // Without a registered service or a connection the save ends here without a message.
  if (!guards || !qmanCustom()) return;
  std::string names;
  for (const std::string& layer : layers) names += (names.empty() ? "" : ", ") + layer;
  try {
    // The call takes the connection alone; the layer names serve only the log and the message.
    guards->Regenerate(*qmanCustom());
    ObjectFactoryLog::Write("Охрана строк слоёв создана заново после сохранения слоя «" + names +
                            "»");
  } catch (const std::exception& e) {
    // The description stays saved; the guards of its rows are what they were.
    Umodalhost::ShowMessage("Охрана строк слоя «" + names +
                            "» в базе данных не обновлена: " + e.what());
  }
}

// ---- Pickers and editors -----------------------------------------------------------------------

void TaxLayers::PickInto(TStaticSet& target, const TGUID& form, const std::string& caption,
                         const std::string& pairs, const std::string& component) {
  Ref<IModalFormX> forms = Supports<IModalFormX>(GetModalFormEx());
  if (!forms)
    throw EBaseException(AxInfo().ClassName, "Нет модальных форм хоста", "StdGridHandBook");
  forms->LoadForm(form.ToString(), caption);
  // Any result but 1 counts as a cancelled choice and leaves the target as it was.
  if (forms->ShowModal() != 1) return;
  Ref<TStaticSet> source = Umodalformx::ComponentData(*forms, component);
  if (component == "ssDetail") {
    // A layer is chosen on the detail of its type, and only when it holds one.
    auto* host = dynamic_cast<THostModalForms*>(forms.get());
    Ref<IFormDataSets> sets = host ? Supports<IFormDataSets>(host->GetFormObject()) : nullptr;
    // In the detail case an empty choice is an error the user is told of. A handbook whose active
    // data set is the caption, number 0, has a type selected and not a layer.
    if (!source || !source->Active() || source->IsEmpty() || (sets && sets->ActiveDataSet() < 1))
      throw EBaseException(AxInfo().ClassName, kNoLayerChosen, "StdGridHandBook");
  }
  if (!source || !source->Active() || source->IsEmpty()) return;
  // The target goes into edit only after the choice has proved usable, so a cancelled or refused
  // one leaves no open edit.
  EditOf(target);
  for (const std::string& pair : Text::CommaTextSplit(pairs)) {
    const size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    target.FieldByName(pair.substr(0, eq))
        ->SetValue(source->FieldByName(pair.substr(eq + 1))->Value());
  }
}

// Sends a column's button to its editor or handbook. The natural key and the formula come before
// the administrator test, because they make their own: the formula may be opened for reading by
// anyone.
void TaxLayers::StdGridHandBook(int number, TGridColumn& column) {
  const std::string& field = column.FieldName();
  const auto is = [&](const char* name) { return Text::SameText(field, name); };
  const Ref<TStaticSet> set = GetStaticSet(number);
  if (!set) return;
  if (number == kFields && is("NaturalKey")) return NaturalKeyButton();
  if (number == kFields && is("FORMULA")) return FormulaButton();
  if (!cgModifyQuery(number)) return;
  if (is("EnumName"))
    return PickInto(*set, TaxEnums::ClassID, "Выбор перечисления", "EnumRef=ID,EnumName=Name",
                    "ssCaption");
  if (is("LayerType"))
    return PickInto(*set, TaxLayerHandBook::ClassID, "Выбор типа слоя", "LayerType=ID",
                    "ssCaption");
  if (is("LayerName"))
    return PickInto(*set, TaxLayerHandBook::ClassID, "Выбор слоя", "ControlRef=ID,LayerName=Name",
                    "ssDetail");
  if (is("ClsName")) {
    // Only references to layers, types 13 and 14, are chosen in the handbook. Classifiers are
    // picked from the column's own list.
    if (Is(IntOf(set->FindField("FIELDTYPE")), {13, 14}))
      PickInto(*set, TaxLayerHandBook::ClassID, "Выбор слоя", "ClsName=Alias", "ssDetail");
    return;
  }
  if (is("ClsStoredName"))
    return PickInto(*set, TaxLayerHandBook::ClassID, "Выбор слоя", "ClsStoredName=Alias",
                    "ssDetail");
}

void TaxLayers::NaturalKeyButton() {
  TStaticSet& fields = *ssDetail(kFields);
  if (!cgModifyQuery(kFields) || !fields.Active() || fields.IsEmpty()) return;
  // The dialog works on the whole set of fields, so a row still being edited is posted first and
  // its values take part.
  if (fields.State() != dsBrowse) fields.Post();
  Ref<INaturalKeyDialog> dialog =
      Supports<INaturalKeyDialog>(Umodalhost::CreateDialog(kNaturalKeyDialogClass));
  if (!dialog)
    throw EBaseException(AxInfo().ClassName, "Форма натурального ключа не установлена",
                         "NaturalKey");
  dialog->LoadFields(ssDetail(kFields), "Натуральный ключ", "FIELDNAME", "NaturalKey");
  // The keys go back into the set only when the dialog was confirmed.
  if (dialog->ShowModal() == 1) dialog->StoreKeys();
}

// Opens the editor with the formula of the current field and the names of the layer's fields. It
// needs a row, or one being inserted.
void TaxLayers::FormulaButton() {
  TStaticSet& fields = *ssDetail(kFields);
  if (!fields.Active() || (fields.IsEmpty() && fields.State() != dsInsert)) return;
  Ref<IFormulaEditDialog> editor =
      Supports<IFormulaEditDialog>(Umodalhost::CreateDialog(Uformulaedit::kFormulaEditDialogClass));
  if (!editor) throw EBaseException(AxInfo().ClassName, "Редактор формул не установлен", "FORMULA");
  TField* formula = fields.FieldByName("FORMULA");
  std::string text = TextOf(formula);
  const std::string before = text;
  // A formula too long for the description is kept in the editor until it fits or is dropped.
  for (;;) {
    std::string result;
    if (!editor->Edit(text, Text::CommaTextJoin(fieldNames_), result)) return;
    // The length is tested before the field is written, so the validation hook does not have to
    // refuse it. An overlong text goes back into the editor, and the user's work is not lost.
    if (static_cast<int>(Text::Length(result)) <= kFormulaMax) {
      // An unchanged text does not put the row into edit, so merely looking at a formula leaves
      // nothing to save.
      if (result == before) return;
      // A user without the right to edit can get this far, but the text is not stored.
      if (!cgModifyQuery(kFields)) return;
      EditOf(fields);
      formula->SetAsString(result);
      return;
    }
    Umodalhost::ShowMessage(kFormulaTooLong);
    text = result;
  }
}

void TaxLayers::ToolButton3Click() {
  TStaticSet& fields = *ssDetail(kFields);
  if (!cgModifyQuery(kFields) || !fields.Active()) return;
  Ref<IFormulaGetInDialog> dialog = Supports<IFormulaGetInDialog>(
      Umodalhost::CreateDialog(Uformulagetin::kFormulaGetInDialogClass));
  if (!dialog)
    throw EBaseException(AxInfo().ClassName, "Редактор формул не установлен", "ToolButton3");
  const Ufetchdialog::TFieldColumns& columns = Ufetchdialog::LayerEditorColumns();
  const std::string alias = TextOf(ssCaption()->FindField("Alias"));
  try {
    dialog->Execute(Project(), ssDetail(kFields), alias, columns.Name, columns.Formula,
                    columns.Role, columns.Roles);
  } catch (...) {
    // The panel's parameters are set up again after the dialog, whether it ended normally or with
    // an error.
    FormActivateInterface();
    throw;
  }
  FormActivateInterface();
}

void TaxLayers::btnCheckFormulaClick() {
  Umodalhost::ShowMessage(kCheckFormulaGone);
}

// Fills the list of dereference names for the current field in one of two ways. For a layer (type
// 14) it offers the fields of the detail layer that refer back to this one. Otherwise it follows
// the linked field to the layer it refers to and offers that layer's fields.
void TaxLayers::DropDownLinkedName(TGridColumn& column) {
  column.PickList().clear();
  TStaticSet& fields = *ssDetail(kFields);
  const int type = IntOf(fields.FindField("FIELDTYPE"));
  const std::string cls = TextOf(fields.FindField("CLSNAME"));
  TField* linked = fields.FindField("LINKEDFIELD");
  const bool detailKind = type == 14 && !cls.empty();
  // Without a linked field there is nothing to follow, except for a layer that names its alias in
  // CLSNAME. The list was emptied before, so no names of another row remain.
  if ((!linked || linked->IsNull()) && !detailKind) return;
  std::vector<std::string> names;
  const auto add = [&](const Ref<TStaticSet>& rows) {
    for (rows->First(); !rows->Eof(); rows->Next()) names.push_back(rows->Fields(0)->AsString());
  };
  // CLSNAME gives the alias of the detail layer. Of its fields those of type 13 whose own ClsName
  // is the alias of the current layer are taken, that is, its references back to the master.
  if (type == 14) {
    TSqlParams params;
    params.SetParam("pDetailAlias", cls);
    params.SetParam("pCaptionAlias", TextOf(ssCaption()->FindField("Alias")));
    params.SetParam("pRefType", 13);
    add(Database().OpenQuery(
        "[PumpData]{select lf.FieldName from LayerFields lf inner join Layers l on "
        "(lf.RecordIndex = l.ID) where (l.Alias = '@pDetailAlias') and (lf.FieldType = "
        "@pRefType) and (upper(lf.ClsName) = upper('@pCaptionAlias'))}",
        params));
  } else {
    TSqlParams byID;
    byID.SetParam("pID", linked->Value());
    byID.SetParam("pTypes", Variant::ArrayOf({13, 14}));
    // The linked field's ClsName is the alias of the layer it refers to, provided its type is 13
    // or 14. The row is looked up in the database by ID, so a linked field that has not been saved
    // is not found and the list stays empty.
    Ref<TStaticSet> referenced = Database().OpenQuery(
        "[PumpData]{select ClsName from LayerFields where (ID = @pID) and (FieldType in "
        "(@pTypes))}",
        byID);
    const std::string alias = referenced->IsEmpty() || referenced->Fields(0)->IsNull()
                                  ? std::string()
                                  : referenced->Fields(0)->AsString();
    if (!alias.empty()) {
      TSqlParams params;
      params.SetParam("pAlias", alias);
      // Fields with role 4 are themselves dereferences, so they are not offered as a source.
      params.SetParam("pExcludeRoles", Variant::ArrayOf({4}));
      add(Database().OpenQuery(
          "[PumpData]{select lf.FieldName from LayerFields lf inner join Layers l on "
          "(lf.RecordIndex = l.ID) where (upper(l.Alias) = upper('@pAlias')) and not "
          "(lf.FieldRole in (@pExcludeRoles))}",
          params));
    }
  }
  // The items carry no values, as the pick handler stores the text itself.
  SetItems(column, names, false);
}

// ---- The menu ----------------------------------------------------------------------------------

void TaxLayers::RefreshLayersCache() {
  Ulayerscache::RefreshLayers(Project(), AxInfo().ClassName, kNoLayersMan);
}

void TaxLayers::RefreshSettingsCache() {
  Ulayerscache::RefreshSettings(AxInfo().ClassName);
}

void TaxLayers::nClearClick() {
  RefreshLayersCache();
}

void TaxLayers::miClearDataCacheClick() {
  RefreshSettingsCache();
}

// The layers come first; if that step throws, the settings cache is not touched.
void TaxLayers::miRefreshAllClick() {
  RefreshLayersCache();
  RefreshSettingsCache();
}
