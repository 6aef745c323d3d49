/*
 * Prepares the columns of a field-description grid (pick lists, buttons, shown texts) and fills in
 * dependent values of a field row when one of its values changes. The tuning controllers hang
 * handlers on the grid's columns; those handlers look up the data set when they run, so they act
 * on the current row. The value controllers get "Слой" and write into the row under edit. The two
 * kinds share the data set's "InPasteMode" parameter, which holds back automatic values during a
 * paste, and "ИменаПолейБД", the column names read by the first controller and used by the second.
 * A follower rebinds the grid and reruns the tuning when the descriptions' cursor moves.
 */
#include "designer/fields/FieldGridControllers.h"

#include <algorithm>
#include <functional>

#include "controllers/ObjectPath.h"
#include "designer/fields/FieldPropertyLocks.h"
#include "handbooks/HandbookLinkedKinds.h"
#include "layer-controllers/DataSetFields.h"
#include "layer-controllers/LayerChecks.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerUtils.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SqlScript.h"

namespace Ufieldgrid {

// The order here is the order of the items in the classifier drop-down. The names are stored in
// "ИмяСубТипа" exactly as spelled here and are looked up by the same spelling, so renaming an
// entry cuts off the rows that already hold the old name.
const std::vector<TClassifierCode>& ClassifierCodes() {
  static const std::vector<TClassifierCode> codes = {
      {"KFSR", 2},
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
      {"BuhOperationCls", 71},
  };
  return codes;
}

// Compares with case, so "KVSR" gives 3 and "kvsr" gives -1. -1 means the text is no classifier,
// and the mask controller then clears the mask.
int ClassifierCode(const std::string& name) {
  for (const TClassifierCode& item : ClassifierCodes())
    if (name == item.Name) return item.Code;
  return -1;
}

namespace {
// Indexed by code minus one: "Объект" is 1, "Контекст" is 4, "Вирт.элемент" is 6. The pick handler
// of "ТипВключения" writes the same codes, so the two must change together.
const char* const kInclusionCaptions[] = {"Объект",   "Элемент",     "Владелец",
                                          "Контекст", "Вирт.объект", "Вирт.элемент"};
}  // namespace

std::string InclusionTypeCaption(int code) {
  return code >= 1 && code <= 6 ? kInclusionCaptions[code - 1] : "";
}

namespace {
//! A handler's caption without the quotes it is stored with.
std::string Unquoted(const std::string& caption) {
  // The length test keeps a text of one quote character whole, since that character would match as
  // both the first and the last.
  if (caption.size() >= 2 && caption.front() == '"' && caption.back() == '"')
    return caption.substr(1, caption.size() - 2);
  return caption;
}
}  // namespace

// Gives an empty text for a name the table does not hold; the column's text handler then leaves
// the stored name visible. HandlerTableHigh is the last index, not the count, hence the "<=" in
// the loops over this table.
std::string HandlerCaption(const std::string& name) {
  const THandlerInfo* table = Uhandbookkinds::HandlerTable();
  for (int i = 0; i <= Uhandbookkinds::HandlerTableHigh(); ++i)
    if (Text::SameText(table[i].Name, name)) return Unquoted(table[i].Caption);
  return "";
}

// Derives a "ТипПоля" number from a database column's data type and, for integers and floats, from
// its name. An integer column "KVSR" gives 6 and any unlisted integer name gives 1; a float column
// starting with "STR" gives 4, with "DATE" 5, otherwise 2. The result -1 tells the caller to leave
// the row's type alone, unlike 0, which is a value to store.
int FieldTypeOfColumn(int dataType, const std::string& columnName) {
  // These are matched exactly, with case, against the column name; they are column names and not
  // the classifier names of ClassifierCodes, for example "SUBKESR" here and "SubKESR" there.
  static const char* const kIntegerClassifiers[] = {"KVSR", "KFSR",    "KCSR",      "KESR",
                                                    "KVR",  "SUBKESR", "MEANSTYPE", "FINSOURCE"};
  switch (dataType) {
    case ftUnknown:
      return 0;
    case ftString:
      return 3;
    case ftSmallint:
    case ftWord:
      return 1;
    case ftInteger:
      for (const char* name : kIntegerClassifiers)
        if (columnName == name) return 6;
      return 1;
    case ftBoolean:
      return 7;
    case ftFloat:
      if (Text::StartsText("STR", columnName)) return 4;
      if (Text::StartsText("DATE", columnName)) return 5;
      return 2;
    case ftDateTime:
      return 5;
    case ftAutoInc:
      return 15;
    default:
      return -1;
  }
}

// Numbers without a caption, such as 0, 7 or 9, give an empty text. The grid controller relies on
// that to leave them out of the pick list, so a new type appears in the list once it has a caption
// here and is not above kHighFieldType.
std::string FieldTypeCaption(int type) {
  switch (type) {
    case 1:
      return "Целое";
    case 2:
      return "Дробное";
    case 3:
      return "Строка";
    case 4:
      return "Сумма";
    case 5:
      return "Дата";
    case 6:
      return "Классификатор";
    case 8:
      return "Перечисление";
    case 10:
      return "Целое в строке";
    case 12:
      return "Номер документа";
    case 13:
      return "Запись слоя";
    case 14:
      return "Слой";
    case 15:
      return "Генератор";
    case 18:
      return "Множественное перечисление";
    case 19:
      return "Динамические слой";
    case 20:
      return "Список номеров";
    case 21:
      return "Прикладной тип";
    case 22:
      return "Строковый классификатор";
    default:
      return "";
  }
}

// The role list of the grid is built by counting up from 0 until this returns an empty text. The
// captions must therefore stay without gaps: an empty one in the middle would cut off the roles
// after it.
std::string FieldRoleCaption(int role) {
  static const char* const kRoles[] = {"Системное",           "Ключ",        "Параметр",
                                       "Вычислимый параметр", "Разыменовка", "Заголовок"};
  return role >= 0 && role <= 5 ? kRoles[role] : "";
}

// Searches the rows in range for the ID first, so that a master field renamed in the set shows its
// current name, and falls back to the name kept in the current row. A row found by ID ends the
// search even if its name is empty. An empty result means no name is known.
std::string MasterFieldName(TStaticSet& data, int64_t id) {
  TField* ids = data.FindField("ID");
  TField* names = data.FindField("ИмяПоля");
  if (ids && names)
    for (TRecordBuffer record : data.RecordsInRange()) {
      // Makes the field reads below refer to this record for one turn of the loop. The fallback
      // after the loop needs the scope closed, as it reads the current row again.
      TRecordReadScope read(data, record);
      if (!ids->IsNull() && ids->AsInteger() == id) return names->AsString();
    }
  TField* kept = data.FindField("ГлавноеПолеИмя");
  return kept && !kept->IsNull() ? kept->AsString() : std::string();
}

// The grid's notification handler sets the parameter to "1" before pasted rows go in, and
// ResolvePastedMasterFields sets it back to "0". Any value other than "1" counts as no paste.
bool InPasteMode(TStaticSet& data) {
  return VarToStr(data.GetParam("InPasteMode")) == "1";
}

}  // namespace Ufieldgrid

namespace {

using Ufieldgrid::kClearItem;

// Raises instead of returning nil, so callers use the result without a test. The error carries the
// calling controller's class name.
Ref<ICoolGrid> GridParam(const TBaseObject& controller, const Ref<IParamValues>& params) {
  Ref<ICoolGrid> grid = CoolGridOf(params->Get_Value("Грид"));
  if (!grid)
    throw EBaseException(controller.ClassName(), "Параметр Грид не является гридом", "Perform");
  return grid;
}

TGridColumn* ColumnOf(ICoolGrid& grid, const char* fieldName) {
  Ref<TGridColumns> columns = grid.GetColumns();
  return columns ? columns->FindByFieldName(fieldName) : nullptr;
}

//! The data set a column's cells show (nil when the column has none).
Ref<TStaticSet> DataOf(TGridColumn& column) {
  TGridColumns* columns = column.Collection();
  Ref<TStaticSet> data = columns ? columns->DataSet() : nullptr;
  return data && data->Active() ? data : nullptr;
}

// Only a browsing set is switched to editing; a row already being edited or inserted goes on with
// its pending values.
void EnsureEditing(TStaticSet& data) {
  if (data.State() == dsBrowse) data.Edit();
}

std::string TextOf(TStaticSet& data, const char* name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? field->AsString() : std::string();
}

// A missing field and an empty one both read as -1, which keeps them apart from a stored 0 and
// matches none of the type and role sets tested here.
int IntegerOf(TStaticSet& data, const char* name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? field->AsInteger() : -1;
}

bool In(int value, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

//! Picking an item puts its text into the cell, as a typed text would go.
void StoreItemText(TGridColumn& column, int index) {
  column.SetEditText(column.PickList()[static_cast<size_t>(index)].Text);
}

//! The query manager of the layers manager the layer belongs to (the process's otherwise).
Ref<TQueryManager> QueryManagerOf(const Ref<ILayer>& layer) {
  TLayersManager* manager = layer ? layer->GetLayersManager() : nullptr;
  if (!manager) manager = GetLayersManager();
  return manager ? manager->GetQueryManager() : nullptr;
}

//! The layer of a value controller: "Слой" with its data.
Ref<TStaticSet> LayerData(const Ref<IParamValues>& params, Ref<ILayer>& layer) {
  // The layer is handed back through the argument even when the result is nil because its data is
  // missing or not active.
  layer = params->Get_AsItf<ILayer>("Слой");
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  return data && data->Active() ? data : nullptr;
}

//! Whether the row of the changed field is a new one (its "ТипПоля" had no value before).
bool NewRow(TStaticSet& data) {
  TField* type = data.FindField("ТипПоля");
  // Judged by the value before the edit, so a type set during the current edit does not stop a
  // later automatic one. An existing row whose type was still empty also passes.
  return type && type->OldValue().IsClear();
}

}  // namespace

// ---- 1. The DB columns of the layer's table ----------------------------------------------------

void TFillDBFieldNamesListController::Perform(const Ref<IParamValues>& params) {
  // Offers the columns of the master layer's table as items of "ИмяПоляБД". The column gets its
  // style and pick handler before the table is looked at, so it stays a pick-list column even when
  // no names can be read.
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "Слой", "ГлавныйСлой"});
  Ref<ICoolGrid> grid = GridParam(*this, params);
  TGridColumn* column = ColumnOf(*grid, "ИмяПоляБД");
  if (!column) throw EBaseException(ClassName(), "Поле ИмяПоляБД не найдено.", "Perform");
  column->SetEditStyle(column->EditStyle() | gesPickList);
  // A pick handler that is already set is kept.
  if (!column->OnPick) column->OnPick = &StoreItemText;
  grid->ColumnsChanged();

  Ref<ILayer> master = params->Get_AsItf<ILayer>("ГлавныйСлой");
  Ref<TStaticSet> masterData = master ? master->GetData() : nullptr;
  std::string table =
      masterData && masterData->Active() ? Text::Trim(TextOf(*masterData, "ТаблицаБД")) : "";
  // A layer with the table "CalcData" gets the column names of "LayerData" instead.
  if (Text::SameText(table, "CalcData")) table = "LayerData";
  // The name goes into the statement as an identifier: anything else is refused before SQL.
  if (table.empty() || table.find('.') != std::string::npos ||
      !Usqlscript::IsValidIdentifier(table))
    return;
  Ref<TQueryManager> queries = QueryManagerOf(params->Get_AsItf<ILayer>("Слой"));
  if (!queries) return;
  Ref<TStaticSet> names = MakeRef<TStaticSet>();
  try {
    TSqlParams sql;
    sql.SetParamIdent("pTableName", table);
    // Only the column names and types of the result are used, so the condition on an empty ID
    // keeps the rows fetched few or none.
    queries->OpenQuery(*names, "[PumpData]{ select * from @pTableName where (ID is NULL)}", sql);
  } catch (const std::exception&) {
    return;  // a table that does not open leaves the list as it was
  }
  for (int i = 0; i < names->FieldCount(); ++i) {
    const std::string name = names->Fields(i)->FieldName();
    column->PickList().push_back({name, Variant(name)});
  }
  // Hands the opened set back to the caller. The follower below stores it in the detail layer's
  // parameters; the type controller needs the set itself, not just the names, because it reads the
  // columns' data types.
  params->Set_Value("ИменаПолейБД", Variant(Ref<IInterface>(names)));
}

// ---- 2. The type from the chosen DB column -----------------------------------------------------

void TSetFieldTypeByDBFieldNameController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Поле", "ИменаПолейБД"});
  const Variant given = params->Get_Value("ИменаПолейБД");
  // An empty value means the column names were never read, as when the table was refused or did
  // not open.
  if (given.IsClear()) return;
  if (params->Get_AsString("ИмяПоля") != "ИмяПоляБД") return;
  Ref<ILayer> layer;
  Ref<TStaticSet> data = LayerData(params, layer);
  // Pasted rows bring their own type, and a row that had a type before this edit keeps it.
  if (!data || Ufieldgrid::InPasteMode(*data) || !NewRow(*data)) return;
  TField* field = Ulayerchecks::EventField(params, layer);
  if (!field) field = data->FindField("ИмяПоляБД");
  if (!field) return;
  Ref<TStaticSet> names = Udatasetfields::DataSetOfParam(given);
  // An empty choice goes on as an empty text, which matches no column name, so clearing the cell
  // leaves the type as it was.
  const std::string chosen = field->IsNull() ? "" : field->AsString();
  for (int i = 0; i < names->FieldCount(); ++i) {
    TField* column = names->Fields(i);
    if (!Text::SameText(column->FieldName(), chosen)) continue;
    const int type = Ufieldgrid::FieldTypeOfColumn(column->DataType(), column->FieldName());
    // Leaves before EnsureEditing, so that a column of an unsupported type does not put the row
    // into edit.
    if (type == -1) return;
    EnsureEditing(*data);
    data->FieldByName("ТипПоля")->SetAsInteger(type);
    return;
  }
}

// ---- 3. The natural-key check box --------------------------------------------------------------

void TTuneColumnNatutalKeyController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид"});
  Ref<ICoolGrid> grid = GridParam(*this, params);
  TGridColumn* column = ColumnOf(*grid, "НатуральныйКлюч");
  if (!column) throw EBaseException(ClassName(), "Поле '+ fnNaturalKey +' не найдено.", "Perform");
  column->SetEditStyle(column->EditStyle() | gesCheckBox | gesEllipsis);
  // The box shows a position number as a yes or no: empty and 0 are unchecked, while any other
  // number, such as 3, is checked.
  column->OnGetChecked = [](TGridColumn& c, bool& checked) {
    TField* field = c.Field();
    checked = field && !field->IsNull() && field->AsInteger() != 0;
  };
  // Checking a row stores the next free position and unchecking it empties the field. The numbers
  // of the other rows are not changed, so removing a position can leave a gap in the order.
  column->OnToggle = [](TGridColumn& c, bool checked) {
    TField* field = c.Field();
    Ref<TStaticSet> data = DataOf(c);
    if (!field || !data) return;
    if (field->DataType() != ftSmallint && field->DataType() != ftInteger) return;
    // The next position is counted over the rows before this one is edited.
    const int32_t next = checked ? Ulayerutils::NextNaturalKeyNumber(*data, field->FieldName()) : 0;
    if (data->State() != dsEdit && data->State() != dsInsert) data->Edit();
    if (checked)
      field->SetAsInteger(next);
    else
      field->Clear();
    // The whole row is posted at once, including other edits of it that were still pending; an
    // error in the post comes out of the click.
    data->Post();
  };
  grid->ColumnsChanged();
}

// ---- 4. The classifier list --------------------------------------------------------------------

void TTuneColumnSubTypeNameController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид"});
  Ref<ICoolGrid> grid = GridParam(*this, params);
  // The edit button of both subtype columns opens the choice of a layer for a reference or a
  // detail (the layer's edit-button event).
  if (TGridColumn* stored = ColumnOf(*grid, "ИмяХранимогоСправочника"))
    stored->SetEditStyle(stored->EditStyle() | gesEllipsis);
  TGridColumn* column = ColumnOf(*grid, "ИмяСубТипа");
  if (!column) {
    // The style of the other subtype column may have changed above, so the grid is told even
    // without "ИмяСубТипа".
    grid->ColumnsChanged();
    return;
  }
  column->SetEditStyle(column->EditStyle() | gesPickList | gesEllipsis);
  // The list is rebuilt at each opening because it depends on the type of the current row: types 6
  // and 22 get the classifiers, others only the clearing item.
  column->OnDropDown = [](TGridColumn& c) {
    c.PickList().clear();
    c.PickList().push_back({kClearItem, Variant(std::string(kClearItem))});
    Ref<TStaticSet> data = DataOf(c);
    if (!data || !In(IntegerOf(*data, "ТипПоля"), {6, 22})) return;
    for (const Ufieldgrid::TClassifierCode& item : Ufieldgrid::ClassifierCodes())
      c.PickList().push_back({item.Name, Variant(std::string(item.Name))});
  };
  // Picking the clearing item stores its caption as the cell's text, like any other item.
  // TSetMaskByClsController then recognises that text and empties the field, so the two work only
  // together.
  column->OnPick = &StoreItemText;
  grid->ColumnsChanged();
}

// ---- 5. The mask from the classifier -----------------------------------------------------------

void TSetMaskByClsController::Perform(const Ref<IParamValues>& params) {
  // Reacts to a change of "ИмяСубТипа" alone and keeps "Маска" in step with it. During a paste the
  // row keeps the mask it was copied with.
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Поле", "ИмяПоля", "Слой"});
  if (params->Get_AsString("ИмяПоля") != "ИмяСубТипа") return;
  Ref<ILayer> layer;
  Ref<TStaticSet> data = LayerData(params, layer);
  if (!data || Ufieldgrid::InPasteMode(*data)) return;
  TField* subType = data->FindField("ИмяСубТипа");
  TField* mask = data->FindField("Маска");
  if (!subType || !mask) return;
  EnsureEditing(*data);
  const std::string value = subType->IsNull() ? "" : subType->AsString();
  // This is the caption put in by the pick list, not a real subtype. Both fields are emptied, so
  // the caption does not stay in the row.
  if (value == kClearItem) {
    subType->Clear();
    mask->Clear();
    return;
  }
  const int code = Ufieldgrid::ClassifierCode(value);
  // A subtype that is no classifier, such as a layer's alias, has code -1 and gives an empty mask,
  // which clears any mask left from an earlier classifier.
  const std::string edit = code == -1 ? "" : Clsmasks::GetEditMask(code);
  if (edit.empty())
    mask->Clear();
  else
    mask->SetAsString(Text::StringReplace(edit, "9", "0", true));
}

// ---- 7. The dereference handlers ---------------------------------------------------------------

void TTuneColumnHandlerNameController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид"});
  Ref<ICoolGrid> grid = GridParam(*this, params);
  TGridColumn* column = ColumnOf(*grid, "ОбработчикРазыменовок");
  if (!column) return;
  // Both flags are taken out and the pick list put back, so the net effect is that the edit button
  // goes while other style flags stay.
  column->SetEditStyle((column->EditStyle() & ~(gesPickList | gesEllipsis)) | gesPickList);
  column->PickList().clear();
  // The clearing item takes index 0 and shifts the handlers by one: table entry i is item i + 1.
  // The pick handler undoes this with index - 1, so items must not be added, sorted or skipped
  // here without changing it.
  column->PickList().push_back({kClearItem, Variant()});
  const THandlerInfo* table = Uhandbookkinds::HandlerTable();
  for (int i = 0; i <= Uhandbookkinds::HandlerTableHigh(); ++i)
    column->PickList().push_back(
        {Ufieldgrid::HandlerCaption(table[i].Name), Variant(table[i].Name)});
  // The field stores the handler's name while the cell shows its caption. An empty field or a name
  // without a caption leaves the grid's own text.
  column->OnGetText = [](TGridColumn& c, std::string& text) {
    TField* field = c.Field();
    if (!field || field->IsNull()) return;
    const std::string caption = Ufieldgrid::HandlerCaption(field->AsString());
    if (!caption.empty()) text = caption;
  };
  column->OnPick = [](TGridColumn& c, int index) {
    TField* field = c.Field();
    Ref<TStaticSet> data = DataOf(c);
    if (!field || !data) return;
    EnsureEditing(*data);
    if (index == 0)
      field->Clear();
    else
      field->SetAsString(Uhandbookkinds::HandlerTable()[index - 1].Name);
  };
  grid->ColumnsChanged();
}

// ---- 8. The dereferenced fields ----------------------------------------------------------------

namespace {

//! The first column of every row of a select, in order.
void AppendNames(TQueryManager& queries, const std::string& script, const TSqlParams& params,
                 TGridColumn& column) {
  Ref<TStaticSet> rows = queries.OpenQuery(script, params);
  if (rows->FieldCount() == 0) return;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    const std::string name = rows->Fields(0)->AsString();
    column.PickList().push_back({name, Variant(name)});
  }
}

// Two cases fill the list. For type 14 it names the fields of the detail layer ("ИмяСубТипа") that
// are references of type 13 back to this layer ("СлойАлиас"). Otherwise it follows the master
// field's ID to the layer that field points to and names that layer's fields. A row with no master
// name, another type and no subtype has nothing to look up and runs no query.
void FillLinkedNames(TGridColumn& column, TQueryManager& queries, TStaticSet& data) {
  const bool masterNamed = !TextOf(data, "ГлавноеПолеИмя").empty();
  const int type = IntegerOf(data, "ТипПоля");
  const std::string subType = TextOf(data, "ИмяСубТипа");
  if (!masterNamed && type != 14 && subType.empty()) return;
  if (type == 14) {
    // The row values go in as bound texts: each quoted macro is exactly one parameter.
    TSqlParams p;
    p.SetParam("pDetailAlias", subType);
    p.SetParam("pCaptionAlias", TextOf(data, "СлойАлиас"));
    p.SetParam("pRefType", 13);
    AppendNames(queries,
                "[PumpData]{select lf.FieldName from LayerFields lf inner join Layers l on "
                "(lf.RecordIndex = l.ID) where (l.Alias = '@pDetailAlias') and (lf.FieldType = "
                "@pRefType) and (upper(lf.ClsName) = upper('@pCaptionAlias'))}",
                p, column);
    return;
  }
  TSqlParams byID;
  TField* masterID = data.FindField("ГлавноеПолеИД");
  // Without a master ID a null is bound; in SQL no ID equals null, so no alias is found and the
  // list stays empty.
  byID.SetParam("pID",
                masterID && !masterID->IsNull() ? Variant(masterID->AsInteger()) : Variant::Null());
  // Goes in as SQL text, because the list 13,14 has to be two values inside "in (...)"; bound as a
  // value it would be a single one.
  byID.SetParamSQL("pTypes", "13,14");
  Ref<TStaticSet> master = queries.OpenQuery(
      "[PumpData]{select ClsName from LayerFields where (ID = @pID) and (FieldType in "
      "(@pTypes))}",
      byID);
  master->First();
  // The master row may be absent, or be of a type other than 13 and 14; both end as an empty alias
  // and an empty list.
  const std::string alias =
      master->Eof() || master->FieldCount() == 0 ? "" : master->Fields(0)->AsString();
  if (alias.empty()) return;
  TSqlParams byAlias;
  byAlias.SetParam("pAlias", alias);
  AppendNames(queries,
              "[PumpData]{select lf.FieldName from LayerFields lf inner join Layers l on "
              "(lf.RecordIndex = l.ID) where (upper(l.Alias) = upper('@pAlias'))}",
              byAlias, column);
}

}  // namespace

void TTuneColumnLinkedNameController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид"});
  Ref<ICoolGrid> grid = GridParam(*this, params);
  TGridColumn* column = ColumnOf(*grid, "ТипРазыменовки");
  if (!column) return;
  column->SetEditStyle((column->EditStyle() & ~(gesPickList | gesEllipsis)) | gesPickList);
  Ref<TQueryManager> queries = QueryManagerOf(params->Get_AsItf<ILayer>("Слой"));
  // The handler holds its own reference to the query manager, which is chosen once here, at
  // tuning; the data set is looked up anew at each opening. The list is cleared first, so a row
  // without names does not show those of the previous row.
  column->OnDropDown = [queries](TGridColumn& c) {
    c.PickList().clear();
    Ref<TStaticSet> data = DataOf(c);
    if (!data || !queries) return;
    FillLinkedNames(c, *queries, *data);
  };
  column->OnPick = &StoreItemText;
  grid->ColumnsChanged();
}

// ---- 9. The inclusion types --------------------------------------------------------------------

void TTuneColumnAggregationTypeController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид"});
  Ref<ICoolGrid> grid = GridParam(*this, params);
  TGridColumn* column = ColumnOf(*grid, "ТипВключения");
  if (!column) return;
  // Replaces the whole style, unlike the other columns, so any other flag set before is dropped.
  column->SetEditStyle(gesPickList);
  column->OnDropDown = [](TGridColumn& c) {
    Ref<TStaticSet> data = DataOf(c);
    if (!data) return;
    const int type = IntegerOf(*data, "ТипПоля");
    const int role = IntegerOf(*data, "РольПоля");
    // The type is tested before the role: a row of type 6 with role 1 gets the five object items,
    // whereas type 3 with role 1 gets only "Контекст".
    std::vector<std::string> items;
    if (In(type, {6, 13, 14, 19, 22}))
      items = {kClearItem, "Объект", "Элемент", "Владелец", "Вирт.объект", "Вирт.элемент"};
    else if (In(role, {1, 2}) && In(type, {1, 3, 5, 6, 10, 12, 22}))
      items = {kClearItem, "Контекст"};
    else
      return;  // the list keeps its previous items
    c.PickList().clear();
    for (const std::string& item : items) c.PickList().push_back({item, Variant(item)});
  };
  // The text is always replaced, so a code outside 1 to 6 shows as an empty cell and not as a
  // number.
  column->OnGetText = [](TGridColumn& c, std::string& text) {
    TField* field = c.Field();
    text = field && !field->IsNull() ? Ufieldgrid::InclusionTypeCaption(field->AsInteger()) : "";
  };
  // The item's position equals its code only for the first three: "Объект", "Элемент" and
  // "Владелец" are items 1 to 3. "Вирт.объект" stands at 4 but is code 5, "Вирт.элемент" stands at
  // 5 but is 6, and "Контекст" stands at 1 in its own list but is 4, so these go by text.
  column->OnPick = [](TGridColumn& c, int index) {
    TField* field = c.Field();
    Ref<TStaticSet> data = DataOf(c);
    if (!field || !data) return;
    EnsureEditing(*data);
    const std::string& item = c.PickList()[static_cast<size_t>(index)].Text;
    if (item == kClearItem)
      field->Clear();
    else if (item == "Вирт.объект")
      field->SetAsInteger(5);
    else if (item == "Вирт.элемент")
      field->SetAsInteger(6);
    else if (item == "Контекст")
      field->SetAsInteger(4);
    else
      field->SetAsInteger(index);
  };
  grid->ColumnsChanged();
}

// ---- 12. Pasted rows ---------------------------------------------------------------------------

void TTuneGridForLayerFieldsController::ResolvePastedMasterFields(TStaticSet& data) {
  // Paste mode ends before the work starts, so an error further down cannot leave the automatic
  // values switched off.
  data.SetParam("InPasteMode", Variant(std::string("0")));
  data.BeginUpdate();
  const std::string filter = data.Filter();
  const bool filtered = data.Filtered();
  const uint8_t types = data.GetUpdateRecordTypes();
  // Run on both ways out. EndUpdate comes last, so the set is released from the update only with
  // its own filter and record types back in place.
  auto restore = [&] {
    data.SetUpdateRecordTypes(types);
    data.SetFilter(filter);
    data.SetFiltered(filtered);
    data.EndUpdate();
  };
  try {
    // The last pasted row may still be in edit; it is posted so that its name counts among the
    // possible masters.
    if (data.State() == dsEdit || data.State() == dsInsert) data.Post();
    Ref<TStaticSet> names = MakeRef<TStaticSet>();
    names->AddField(MakeRef<TIntegerField>("ID"));
    names->AddField(MakeRef<TStringField>("ИмяПоля", 255));
    names->Open();
    // With the filter on, a master field hidden by it would not be found and the reference would
    // be cleared.
    data.SetFiltered(false);
    data.SetFilter("");
    // Deleted rows are left out, so a name that survives only in a deleted row is no master.
    data.SetUpdateRecordTypes(rtModified | rtInserted | rtUnmodified);
    names->GroupData(data, "keys=ID;ID=ID;ИмяПоля=ИмяПоля;default=false");
    names->SetIndexFieldNames("ИмяПоля");
    // From here only rows not yet saved are visited. That takes in new rows entered before this
    // paste too; their master is found again by name.
    data.SetUpdateRecordTypes(rtInserted);
    for (data.First(); !data.Eof(); data.Next()) {
      const std::string master = TextOf(data, "ГлавноеПолеИмя");
      if (master.empty()) continue;
      data.Edit();
      // A copied row carries the ID its master had where it was copied from. For example, a row
      // with master name "A" and ID 57 gets the ID of the row named "A" in this set, say 112. If
      // no row has that name, both columns are emptied, so no foreign ID remains.
      if (names->Locate("ИмяПоля", Variant(master)))
        data.FieldByName("ГлавноеПолеИД")->SetAsInteger(names->FieldByName("ID")->AsInteger());
      else {
        data.FieldByName("ГлавноеПолеИД")->Clear();
        data.FieldByName("ГлавноеПолеИмя")->Clear();
      }
      data.Post();
    }
  } catch (...) {
    // The half-changed row is dropped before the filter is put back, and the error then goes on to
    // the caller. Rows posted earlier in the loop keep their new master.
    if (data.State() == dsEdit || data.State() == dsInsert) data.Cancel();
    restore();
    throw;
  }
  restore();
}

void TTuneGridForLayerFieldsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид"});
  Ref<ICoolGrid> grid = GridParam(*this, params);
  // The type and role of a field show their captions; a number can still be typed or pasted.
  if (TGridColumn* type = ColumnOf(*grid, "ТипПоля")) {
    type->PickList().clear();
    // Codes with an empty caption are skipped, so an item's position in the list is not its code;
    // the code travels as the item's value.
    for (int code = 0; code <= Ufieldgrid::kHighFieldType; ++code)
      if (const std::string caption = Ufieldgrid::FieldTypeCaption(code); !caption.empty())
        type->PickList().push_back({caption, Variant(code)});
    ShowPickNamesOfNumbers(*type);
    type->SetWidth(0);  // fitted again, to the captions
  }
  if (TGridColumn* role = ColumnOf(*grid, "РольПоля")) {
    role->PickList().clear();
    for (int code = 0; !Ufieldgrid::FieldRoleCaption(code).empty(); ++code)
      role->PickList().push_back({Ufieldgrid::FieldRoleCaption(code), Variant(code)});
    ShowPickNamesOfNumbers(*role);
    role->SetWidth(0);
  }
  // The master field shows its name: the row of the set whose "ID" it holds (its name as typed
  // even before it is saved), else the name read with the row, else the number.
  if (TGridColumn* master = ColumnOf(*grid, "ГлавноеПолеИД")) {
    master->SetAlignment(gaLeftJustify);
    // The number is the starting text and gives way to a name only when one is found, so an
    // unresolved reference stays visible as its ID.
    master->OnGetText = [](TGridColumn& c, std::string& text) {
      TField* field = c.Field();
      Ref<TStaticSet> data = DataOf(c);
      if (!field || field->IsNull()) return;
      text = field->DisplayText();
      const std::string name = data ? Ufieldgrid::MasterFieldName(*data, field->AsInteger()) : "";
      if (!name.empty()) text = name;
    };
  }
  grid->ColumnsChanged();
  // The properties that do not apply to a row's role and type are locked there: the grid greys
  // them and refuses to edit them.
  if (Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой"))
    if (Text::SameText(LayerAliasOf(layer), Ufieldpropertylocks::kFieldDescriptionsAlias))
      Ufieldpropertylocks::ConnectFieldLocks(layer);
  // The handler captures nothing and asks the grid for its data set each time, so it goes on
  // working after the follower binds the grid to another layer.
  grid->SetOnNotify([](ICoolGrid& g, int code) {
    // A single new record and a record copy send the same notifications: a paste alone counts.
    if ((code != gnBeforeInsert && code != gnAfterInsert) || !g.GetPasting()) return;
    Ref<TStaticSet> data = g.GetDataSet();
    if (!data || !data->Active()) return;
    if (code == gnBeforeInsert)
      data->SetParam("InPasteMode", Variant(std::string("1")));
    else
      ResolvePastedMasterFields(*data);
  });
}

// ---- The field grid following the descriptions' cursor ----------------------------------------

namespace {

//! Connected to the descriptions' "СмещениеКурсора": shows the current description's fields.
class TLayerFieldsFollower : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerFieldsFollower, TBaseObject)
  TLayerFieldsFollower(Variant grid, std::string detail, std::vector<std::string> controllers,
                       const Ref<ILayer>& shown)
      : grid_(std::move(grid)),
        detail_(std::move(detail)),
        controllers_(std::move(controllers)),
        shown_(shown) {}
  // Runs on a cursor move of the descriptions: saves what is pending in the old field rows, binds
  // the grid to the new detail, then tunes the columns for it. Nothing happens while a description
  // is being inserted or when the detail is the one already shown, so repeated events cost little.
  void Perform(const Ref<IParamValues>& params) override {
    Ref<ILayer> master = params->Get_AsItf<ILayer>("Слой");
    Ref<TStaticSet> data = master ? master->GetData() : nullptr;
    if (!data || !data->Active() || data->IsEmpty() || data->State() == dsInsert) return;
    Ref<ILayer> detail = master->GetDetail(detail_, TDetailAccess::OwnObject);
    Ref<ILayer> previous = shown_.Lock();
    if (!detail || detail == previous) return;
    if (previous)
      if (Ref<TStaticSet> rows = previous->GetData();
          rows && (rows->State() == dsEdit || rows->State() == dsInsert))
        rows->Post();
    auto call = [&](const std::string& name) {
      Ref<IParamValues> p =
          TParamValues::Create({{"Грид", grid_},
                                {"Слой", Variant(Ref<IInterface>(detail))},
                                {"ГлавныйСлой", Variant(Ref<IInterface>(master))}});
      Ucontrollersitf::CreateController(name)->Perform(p);
      // Each controller gets fresh parameters, so a result would be lost with them; the column
      // names are kept in the new detail's own parameters.
      if (p->Exists("ИменаПолейБД"))
        Uobjectpath::SetValueByPath(Variant(Ref<IInterface>(detail)), "Параметры.ИменаПолейБД",
                                    p->Get_Value("ИменаПолейБД"));
    };
    // Binding comes before the other controllers, because they look up columns and data through
    // the grid. shown_ is set right after it, so an error in a tuning controller does not make the
    // same detail be bound again.
    call("Платформа.Слои.Грид.СвязатьСлойСГридом");
    shown_ = detail;
    for (const std::string& name : controllers_) call(name);
  }

 private:
  Variant grid_;
  std::string detail_;
  std::vector<std::string> controllers_;
  // Held weakly, so the follower does not keep a replaced detail alive; once that layer is gone it
  // reads as nil and there is nothing to post.
  WeakRef<ILayer> shown_;
};

}  // namespace

void TFollowLayerFieldsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "ГлавныйСлой"});
  // Called for its check alone: a wrong "Грид" raises here, at the start, and not at some later
  // cursor move.
  GridParam(*this, params);
  Ref<ILayer> master = params->Get_AsItf<ILayer>("ГлавныйСлой");
  if (!master)
    throw EBaseException(ClassName(), "Параметр ГлавныйСлой не является слоем", "Perform");
  const std::string detail =
      params->Exists("Детализация") ? params->Get_AsString("Детализация") : std::string("Поля");
  // The names run in the order given, and blank entries between commas are dropped. Without the
  // parameter "Детализация" the detail is "Поля".
  std::vector<std::string> controllers;
  for (const std::string& name : Text::CommaTextSplit(params->Get_AsString("Контроллеры")))
    if (const std::string trimmed = Text::Trim(name); !trimmed.empty())
      controllers.push_back(trimmed);
  // The grid shows the detail of the current description already when the start bound it.
  Ref<ILayer> shown;
  // With no current description there is no detail yet, and the follower then binds the grid at
  // the first move onto one.
  if (Ref<TStaticSet> data = master->GetData(); data && data->Active() && !data->IsEmpty())
    shown = master->GetDetail(detail, TDetailAccess::OwnObject);
  master->ConnectController("СмещениеКурсора",
                            Ref<IController>(MakeRef<TLayerFieldsFollower>(
                                params->Get_Value("Грид"), detail, std::move(controllers), shown)));
}

// ---- 27. The applied type ----------------------------------------------------------------------

void TSetFieldTypeForAppliedTypeController::Perform(const Ref<IParamValues>& params) {
  // Choosing an applied type makes the field one of type 21, whose caption is "Прикладной тип". As
  // with the database column, only a row that had no type before gets it, and pasted rows are left
  // alone.
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Поле"});
  if (params->Get_AsString("ИмяПоля") != "ПрикладнойТипНазвание") return;
  Ref<ILayer> layer;
  Ref<TStaticSet> data = LayerData(params, layer);
  if (!data || Ufieldgrid::InPasteMode(*data) || !NewRow(*data)) return;
  EnsureEditing(*data);
  data->FieldByName("ТипПоля")->SetAsInteger(21);
}
