/*
 * Checks and edits the rows that describe a layer's fields: repeated key positions, formulas,
 * links to a main field, and the dialogs that fill certain columns. Each Perform takes its layer
 * or data set from the parameters and works on the live set. Scans read records in place where the
 * cursor must stay, while code that moves the cursor of that set restores it by bookmark. State
 * kept between calls is limited to the number source for bind keys, behind a mutex, and a random
 * engine per thread.
 */
#include "designer/fields/DescriptionChecks.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "designer/fields/FieldPropertyLocks.h"
#include "designer/formulas/FormulaEditDialog.h"
#include "layer-controllers/DataSetFields.h"
#include "layer-forms/NaturalKeyDialog.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerRegisterDef.h"
#include "layer-model/LayerSolveInfo.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerHandbookDialog.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/solver/LayerSolver.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/sql/QueryManager.h"

namespace Udescriptionchecks {

// Without the key column or with a closed set there is nothing to compare and the answer is false.
// A position of 0 or NULL means no key and may repeat. Taken as (layer, position), the rows (5,1),
// (5,2) and (6,1) are distinct, and a second (5,1) makes the answer true.
bool HasEqualNaturalKeys(TStaticSet& fields) {
  TField* key = fields.FindField("НатуральныйКлюч");
  if (!key || !fields.Active()) return false;
  // Positions count within the layer a row describes: a set holding the fields of several
  // layers repeats positions from one layer to the next.
  TField* layer = fields.FindField("СлойИД");
  std::set<std::pair<int64_t, int64_t>> seen;
  // Adds the pair to the set as it tests it, so it may run only once per row; a second run on the
  // same row would report a repeat.
  auto repeated = [&] {
    const int64_t position = key->IsNull() ? 0 : key->AsLargeInt();
    const int64_t described = layer && !layer->IsNull() ? layer->AsLargeInt() : 0;
    return position != 0 && !seen.insert({described, position}).second;
  };
  // The row being edited or inserted reads its edit buffer; the others are read in place: the
  // cursor stays and no event fires.
  const bool editing = fields.State() == dsEdit || fields.State() == dsInsert;
  // The row in the editor is tested first, with its unsaved values; the loop then skips its
  // record, or the row would be counted twice.
  const TRecordBuffer current = editing ? fields.CurrentRecord() : nullptr;
  if (editing && repeated()) return true;
  for (int i = 0; i < fields.RecordCount(); ++i) {
    TRecordBuffer record = fields.VisibleRecord(i);
    if (record == current) continue;
    TRecordReadScope scope(fields, record);
    if (repeated()) return true;
  }
  return false;
}

// The result text and the operations are thrown away: coming back without an exception is the sign
// that the formula compiles, and the caller relies on it.
void CompileFieldFormula(TLayersManager& manager, const std::string& formula,
                         const std::string& fieldName) {
  // The calculation runs on the script executor: without one no formula can be checked.
  manager.GetABLServer();
  TLayerSolveOperations operations;
  std::string result;
  TLayerSolver::CompileExpression(manager.GetProject(), result, operations, formula, fieldName);
}

namespace {
std::mutex keySourceMutex;
std::function<int()>& KeySource() {
  static std::function<int()> source;
  return source;
}
// The source is copied under the lock and called after its release, so a source that itself calls
// SetBindKeySource does not deadlock on this non-recursive mutex.
int DrawKeyNumber() {
  std::function<int()> source;
  {
    std::lock_guard lock(keySourceMutex);
    source = KeySource();
  }
  if (source) return source();
  thread_local std::mt19937 random{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 199999999)(random);
}
}  // namespace

// Swaps under the lock and hands back the former source, so a caller can restore it later; an
// empty function returns to random numbers.
std::function<int()> SetBindKeySource(std::function<int()> source) {
  std::lock_guard lock(keySourceMutex);
  std::swap(KeySource(), source);
  return source;
}

std::string NewBindKey(IObjectCache& cache) {
  constexpr const char* kPrefix = "DetailBind";
  int number = DrawKeyNumber();
  // Up to eight draws in all, the first above and seven here. After that the number is counted
  // upward, 199999999 being followed by 0, which ends as long as a number in the range is free.
  // The key is not reserved by this: the caller has to put its object into the cache.
  for (int draw = 1; draw < 8 && cache.Contains(kPrefix + std::to_string(number)); ++draw)
    number = DrawKeyNumber();
  // A source that keeps repeating: the next free number after its last draw.
  while (cache.Contains(kPrefix + std::to_string(number))) number = (number + 1) % 200000000;
  return kPrefix + std::to_string(number);
}

}  // namespace Udescriptionchecks

// A layer with another alias is left alone without an error. For the right one, a missing cache, a
// missing bind description and a failed connection end in the same exception, so its text does not
// tell them apart.
void TConnectAspectToDetailController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Кэш", "ГлавныйСлой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer || !Text::SameText(LayerAliasOf(layer), Ufieldpropertylocks::kFieldDescriptionsAlias))
    return;
  Ref<IObjectCache> cache = params->Get_AsItf<IObjectCache>("Кэш");
  if (!cache) throw EBaseException(ClassName(), Udescriptionchecks::kNoDesignerAspect, "Perform");
  // A database without the binds' descriptions has no bind to find either.
  Ref<IObjectsBindDef> def;
  try {
    if (Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager())
      manager->GetEntityList(Uobjectbinds::kBindsAlias)
          ->FindByKey("Имя", Variant(std::string(Udescriptionchecks::kDesignerAspect)), def);
  } catch (const std::exception&) {
    def = nullptr;
  }
  if (!def) throw EBaseException(ClassName(), Udescriptionchecks::kNoDesignerAspect, "Perform");
  Ref<TStdObjectsBind> bind = TStdObjectsBind::Create(def);
  // A key no bind of the cache holds: a second bind never replaces the first.
  cache->Put(Udescriptionchecks::NewBindKey(*cache),
             Variant(Ref<IInterface>(Ref<IObjectsBind>(bind))), true);
  bind->Set_Obj("Объект", Supports<IObject>(layer));
  bind->Set_Obj("ГлавныйСлой", params->Get_AsItf<IObject>("ГлавныйСлой"));
  bool connected = false;
  try {
    connected = bind->Connect();
  } catch (const std::exception&) {
    connected = false;
  }
  if (!connected)
    throw EBaseException(ClassName(), Udescriptionchecks::kNoDesignerAspect, "Perform");
}

// A closed or missing set is an exception, but a blank formula only brings a message and ends the
// check. A formula that does not compile leaves through the exception from CompileFieldFormula, so
// the closing message appears only after success.
void TCheckFormulaController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data || !data->Active()) throw EInvalidCast();
  TField* formula = data->FindField("Формула");
  const std::string text = formula && !formula->IsNull() ? formula->AsString() : std::string();
  if (Text::Trim(text).empty()) {
    Umodalhost::MessageBox(Udescriptionchecks::kNoFormula, "Проверка формулы", mbOK, miInformation);
    return;
  }
  // The layer's own manager comes first, so the formula is compiled against that manager's
  // project; the global one serves a layer that has none.
  TLayersManager* manager = layer->GetLayersManager();
  if (!manager) manager = GetLayersManager();
  if (!manager) throw EBaseException(ClassName(), "нет менеджера слоев", "Perform");
  TField* name = data->FindField("ИмяПоля");
  Udescriptionchecks::CompileFieldFormula(*manager, text,
                                          name && !name->IsNull() ? name->AsString() : "");
  Umodalhost::MessageBox(Udescriptionchecks::kFormulaCorrect, "Проверка формулы", mbOK,
                         miInformation);
}

void TCheckNaturalKeyController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (data && Udescriptionchecks::HasEqualNaturalKeys(*data))
    throw EBaseException(Udescriptionchecks::kEqualNaturalKeys);
}

namespace {

using Udescriptionchecks::MakeDialog;

// An edit or insert already open is kept as it is. The dialog helpers below do not post after
// calling this, so the row stays in edit when they return.
void StartEditing(TStaticSet& data) {
  if (data.State() != dsEdit && data.State() != dsInsert) data.Edit();
}

//! The layer choice for "ИмяСубТипа" or "ИмяХранимогоСправочника".
void ChooseLayer(const TBaseObject& controller, TStaticSet& data, const std::string& column) {
  TLayersManager* manager = GetLayersManager();
  if (!manager) throw EBaseException(controller.ClassName(), "нет менеджера слоев", "Perform");
  Ref<ILayer> layers =
      manager->CreateSystemLayer(Variant(std::string(Ulayerdefs::kLayerDescriptionsAlias)));
  auto* run = dynamic_cast<TLayer*>(layers.get());
  if (!run) throw EInvalidCast();
  run->Open();
  Ref<TStaticSet> rows = run->GetData();
  TField* field = data.FieldByName(column);
  const std::string current = field->IsNull() ? std::string() : field->AsString();
  if (!current.empty()) rows->Locate("АлиасСлоя", Variant(current));
  Ref<ILayerHandbookDialog> form =
      MakeDialog<ILayerHandbookDialog>(controller, kLayerHandbookDialogClass);
  form->SetMultiSelect(false);
  form->SetMultiSelectButtonVisible(false);
  const int result = form->ShowHandbookWithCaption(layers, "Выбор слоя", nullptr);
  form = nullptr;
  // The row goes into edit only after OK and with a row to take from; a cancelled dialog leaves
  // the set's state untouched.
  if (result != mrOK || rows->IsEmpty()) return;
  const std::string chosen = rows->FieldByName("АлиасСлоя")->AsString();
  StartEditing(data);
  field->SetAsString(chosen);
}

//! The formula editor over the current row's "Формула".
void EditFormula(const TBaseObject& controller, TStaticSet& data) {
  // The names of the rows in their order, the row kept and the controls quiet meanwhile.
  std::vector<std::string> names;
  TField* name = data.FieldByName("ИмяПоля");
  // Collecting the names moves the cursor, so its place is marked first. It is restored before the
  // controls are enabled again, on the normal path and on an exception, so that they do not settle
  // on another row.
  const TRecordHandle mark = data.GetBookmark();
  data.DisableControls();
  try {
    for (data.First(); !data.Eof(); data.Next()) names.push_back(name->AsString());
  } catch (...) {
    if (mark && data.BookmarkValid(mark)) data.GotoBookmark(mark);
    data.EnableControls();
    throw;
  }
  if (mark && data.BookmarkValid(mark)) data.GotoBookmark(mark);
  data.EnableControls();
  TField* formula = data.FieldByName("Формула");
  const std::string before = formula->IsNull() ? std::string() : formula->AsString();
  Ref<IFormulaEditDialog> editor =
      MakeDialog<IFormulaEditDialog>(controller, Uformulaedit::kFormulaEditDialogClass);
  // Starts out equal to the old text, so if the dialog leaves it unwritten the comparison below
  // sees no change and the row is not put into edit.
  std::string after = before;
  editor->Edit(before, Text::CommaTextJoin(names), after);
  if (after == before) return;
  StartEditing(data);
  formula->SetAsString(after);
}

}  // namespace

// Columns outside the list return without setting "ОбработчикСработал". For the listed ones it is
// set before a dialog opens, and also when none does, as for "ТипРазыменовки", which has no branch
// below.
void TShowFormEditController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ИмяПоля", "ДатаСет"});
  const std::string column = params->Get_AsString("ИмяПоля");
  static const char* const kAnswered[] = {
      "ИмяСубТипа",     "НатуральныйКлюч", "ОбработчикРазыменовок",
      "ТипРазыменовки", "Формула",         "ИмяХранимогоСправочника"};
  if (std::find(std::begin(kAnswered), std::end(kAnswered), column) == std::end(kAnswered)) return;
  params->Set_AsBoolean("ОбработчикСработал", true);
  Ref<TStaticSet> data = Udatasetfields::DataSetOfParam(params->Get_Value("ДатаСет"));
  if (column == "ИмяСубТипа" || column == "ИмяХранимогоСправочника") {
    TField* type = data->FindField("ТипПоля");
    const int code = type && !type->IsNull() ? type->AsInteger() : -1;
    if (code == 13 || code == 14) ChooseLayer(*this, *data, column);
  } else if (column == "НатуральныйКлюч") {
    Ref<INaturalKeyDialog> form = MakeDialog<INaturalKeyDialog>(*this, kNaturalKeyDialogClass);
    form->LoadFields(data, "НатуральныйКлюч", "ИмяПоля", "НатуральныйКлюч");
    if (form->ShowModal() == mrOK) form->StoreKeys();
  } else if (column == "Формула") {
    EditFormula(*this, *data);
  }
}

namespace {

//! A row of the field set read in place.
struct TFieldRow {
  TRecordBuffer Record;
  int64_t ID, LayerID, MasterID;
  std::string Name;
};

// A missing field, NULL and 0 come out alike; for the main field's ID that means no link.
int64_t WholeOf(TField* field) {
  return field && !field->IsNull() ? field->AsLargeInt() : 0;
}

}  // namespace

// Repairs links that point outside the row's own layer, going by name. Say row 21 of layer 2
// refers to 11, which is "Код" in layer 1: if layer 2 has its own "Код" with ID 22, the link
// becomes 22; if not, it is cleared and a warning is shown.
void TCheckLinkedFieldInDescr::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer || !Text::SameText(LayerAliasOf(layer), Ufieldpropertylocks::kFieldDescriptionsAlias))
    return;
  Ref<TStaticSet> data = layer->GetData();
  if (!data || !data->Active()) return;
  // The open edit is posted first, so that the scan below sees its values as part of the stored
  // rows.
  if (data->State() == dsEdit || data->State() == dsInsert) data->Post();
  TField* id = data->FieldByName("ID");
  TField* layerID = data->FieldByName("СлойИД");
  TField* master = data->FieldByName("ГлавноеПолеИД");
  TField* name = data->FieldByName("ИмяПоля");
  TField* masterName = data->FindField("ГлавноеПолеИмя");
  // The rows as they stand (deleted rows are not in the view), read in place.
  std::vector<TFieldRow> rows;
  for (int i = 0; i < data->RecordCount(); ++i) {
    TRecordBuffer record = data->VisibleRecord(i);
    TRecordReadScope scope(*data, record);
    rows.push_back({record, WholeOf(id), WholeOf(layerID), WholeOf(master),
                    name->IsNull() ? std::string() : name->AsString()});
  }
  auto find = [&](auto&& match) -> const TFieldRow* {
    for (const TFieldRow& row : rows)
      if (match(row)) return &row;
    return nullptr;
  };
  TLayersManager* manager = layer->GetLayersManager();
  const TRecordHandle mark = data->GetBookmark();
  data->BeginUpdate();
  try {
    for (const TFieldRow& row : rows) {
      if (row.MasterID == 0) continue;
      if (find(
              [&](const TFieldRow& r) { return r.LayerID == row.LayerID && r.ID == row.MasterID; }))
        continue;
      // The master field's name: a row of the set, the referenced record, the database.
      std::string wanted;
      if (const TFieldRow* known = find([&](const TFieldRow& r) { return r.ID == row.MasterID; }))
        wanted = known->Name;
      if (wanted.empty() && masterName) {
        TRecordReadScope scope(*data, row.Record);
        if (!masterName->IsNull()) wanted = masterName->AsString();
      }
      if (wanted.empty() && manager && manager->GetQueryManager()) {
        TSqlParams sql;
        sql.SetParam("pID", row.MasterID);
        Ref<TStaticSet> stored = manager->GetQueryManager()->OpenQuery(
            "[PumpData]{SELECT FieldName FROM LayerFields WHERE ID=@pID}", sql);
        stored->First();
        if (!stored->Eof() && stored->FieldCount() > 0 && !stored->Fields(0)->IsNull())
          wanted = stored->Fields(0)->AsString();
      }
      // With no name from the three sources the search is skipped, and the link is cleared below.
      const TFieldRow* own = wanted.empty() ? nullptr : find([&](const TFieldRow& r) {
        return r.LayerID == row.LayerID && r.Name == wanted;
      });
      if (!data->GotoRecord(row.Record)) continue;
      data->Edit();
      if (own) {
        master->SetAsLargeInt(own->ID);
      } else {
        master->Clear();
        Ucontrollersitf::CreateController("Платформа.Подсказки.ПоказатьПредупреждение")
            ->Perform(TParamValues::Create(
                {{"Текст", Variant("Не найдено главное поле для поля " + row.Name + ", слой " +
                                   std::to_string(row.LayerID) + "\r\nЗначение сброшено")},
                 {"Время", Variant(10000)}}));
      }
      data->Post();
    }
  } catch (...) {
    // Only the row being edited is taken back; rows posted before the exception keep their new
    // links. EndUpdate has to run on this path too, to match BeginUpdate.
    if (data->State() == dsEdit || data->State() == dsInsert) data->Cancel();
    data->EndUpdate();
    if (mark && data->BookmarkValid(mark)) data->GotoBookmark(mark);
    throw;
  }
  data->EndUpdate();
  if (mark && data->BookmarkValid(mark)) data->GotoBookmark(mark);
}
