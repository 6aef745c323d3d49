/*
 * Adds to a layer's grid a column that draws the picture named by a field of each record and lets
 * the user pick another from a menu. The connecting controller attaches a caller to a layer of the
 * expected alias; when the grid is set up, the caller passes its stored settings to the adding
 * controller, which builds the column and binds its drawing and button callbacks to a
 * TColumnHandler. Drawing reads the grid's data set, while a choice is written through the
 * layer's, with the same field name used in both.
 */
#include "views/PictureColumns.h"

#include <algorithm>

#include "controllers/ControllerFactory.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/EventedObject.h"
#include "platform/host/ModalHost.h"
#include "views/PictureResources.h"

namespace Upicturecolumns {

namespace {
constexpr int kMenuColumnItems = 40;
}  // namespace

bool StartsMenuColumn(int position) {
  // Adding two shortens the first column to 38 items: position 38 gives 40 and starts a column,
  // then 78 gives 80.
  return position > 0 && (position + 2) % kMenuColumnItems == 0;
}

std::vector<int> PictureMenuColumns(int count) {
  std::vector<int> columns;
  for (int i = 0; i < count; ++i) {
    // The first item opens a column although StartsMenuColumn(0) is false. A count of 80 yields
    // 38, 40 and 2; a count of 0 yields an empty list.
    if (columns.empty() || StartsMenuColumn(i)) columns.push_back(0);
    ++columns.back();
  }
  return columns;
}

}  // namespace Upicturecolumns

// ---- The column's handler ----------------------------------------------------------------------

TColumnHandler::TColumnHandler(std::string fieldName, Ref<ILayer> layer,
                               Ref<IPictureCollection> pictures)
    : fieldName_(std::move(fieldName)), layer_(std::move(layer)), pictures_(std::move(pictures)) {}

int TColumnHandler::ImageIndex(TGridColumn& column) {
  // The grid reads the record being drawn in place: the field gives that record's value.
  TGridColumns* columns = column.Collection();
  Ref<TStaticSet> data = columns ? columns->DataSet() : nullptr;
  // An inactive data set, a missing field and a null value all end as -1, the same result as a
  // name the collection lacks.
  TField* field = data && data->Active() ? data->FindField(fieldName_) : nullptr;
  if (!field || field->IsNull()) return -1;
  return pictures_->IndexOfPicture(field->AsString());
}

void TColumnHandler::ShowMenu() {
  TModalRequest request;
  request.Kind = TModalKind::PopupMenu;
  request.Pictures = Ref<IInterface>(pictures_);
  for (int i = 0; i < pictures_->PictureCount(); ++i) {
    request.Items.push_back(pictures_->PictureName(i));
    if (Upicturecolumns::StartsMenuColumn(i)) request.ColumnStarts.push_back(i);
  }
  if (request.Items.empty()) return;
  for (size_t i = 0; i < request.Items.size(); ++i)
    request.Text += (i ? "\n" : "") + request.Items[i];
  request.X = request.Y = -1;  // at the mouse cursor
  const int choice = Umodalhost::GetModalHost()->Execute(request);
  // The host's answer is taken as an index into Items; a value outside the list, such as a
  // negative one, leaves the record unchanged.
  if (choice >= 0 && choice < static_cast<int>(request.Items.size()))
    Choose(request.Items[static_cast<size_t>(choice)]);
}

void TColumnHandler::Choose(const std::string& name) {
  Ref<TStaticSet> data = layer_ ? layer_->GetData() : nullptr;
  if (!data || !data->Active()) return;
  TField* field = data->FieldByName(fieldName_);
  // A record already being edited or inserted is not reopened; its pending changes are posted
  // together with the picture name.
  if (data->State() == dsBrowse) data->Edit();
  try {
    field->SetAsString(name);
    data->Post();
  } catch (...) {
    // A failed Post may leave the record open, so it is cancelled if still in edit or insert
    // state, which also drops its other pending changes. The error then goes on to the caller.
    if (data->State() == dsEdit || data->State() == dsInsert) data->Cancel();
    throw;
  }
}

// ---- Controllers -------------------------------------------------------------------------------

void TAddPictureColumnController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params,
      {"Модель", "Грид", "ПолеСНазваниемКартинки", "ПутьККартинкам", "Позиция", "Ширина"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Модель");
  if (!layer) throw EBaseException(ClassName(), "Параметр Модель не является слоем", "Perform");
  Ref<ICoolGrid> grid = CoolGridOf(params->Get_Value("Грид"));
  if (!grid) throw EBaseException(ClassName(), "Параметр Грид не является гридом", "Perform");
  const std::string path = params->Get_AsString("ПутьККартинкам");
  // An unknown collection raises before any column is made.
  Ref<IPictureCollection> pictures = Upictureresources::PictureCollection(path);
  if (!pictures)
    throw EBaseException(ClassName(), "Не является коллекцией картинок: " + path, "Perform");

  Ref<TGridColumns> columns = grid->GetColumns();
  // A grid without columns gets a new collection, filled here and handed over at the end; an
  // existing collection is changed in place and the grid is notified.
  const bool own = !columns;
  if (own) columns = MakeRef<TGridColumns>(grid->GetDataSet());
  TGridColumn& column = columns->Add();
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  // The search must precede the reads of DisplayLabel and FieldName, which take the field from
  // this same description object.
  fields->FindByName(params->Get_AsString("ПолеСНазваниемКартинки"));
  column.SetEditStyle(gesEllipsis);
  column.SetOptions(column.Options() | gcoSystem);
  column.SetTitleCaption(fields->DisplayLabel());
  column.SetFieldName(fields->FieldName());
  column.SetName(columns->UniqueName("Картинка" + fields->FieldName()));
  column.SetPictures(pictures);
  auto handler = MakeRef<TColumnHandler>(fields->FieldName(), layer, pictures);
  // Both callbacks hold their own reference to the handler, so it lives as long as they do and
  // keeps the layer and the pictures with it.
  column.OnGetImageIndex = [handler](TGridColumn& c, int& index) {
    index = handler->ImageIndex(c);
  };
  column.OnButtonClick = [handler](TGridColumn&) { handler->ShowMenu(); };
  const int position = params->Get_AsInteger("Позиция");
  const int last = columns->Count() - 1;
  // The new column is last, so the clamp range is never empty. With five columns after the
  // addition, position 10 ends at index 4 and -3 at index 0.
  columns->Move(last, std::clamp(position, 0, last));
  column.SetVisible(true);
  column.SetWidth(params->Get_AsInteger("Ширина"));
  if (own)
    grid->SetColumns(columns);
  else
    grid->ColumnsChanged();
}

TPicturesCreationCallerController::TPicturesCreationCallerController(std::string path, int width,
                                                                     std::string fieldName,
                                                                     int position)
    : path_(std::move(path)),
      width_(width),
      fieldName_(std::move(fieldName)),
      position_(position) {}

void TPicturesCreationCallerController::Perform(const Ref<IParamValues>& params) {
  // The event names the layer "Слой" while the adding controller expects "Модель"; the column
  // settings were fixed when the caller was made.
  Ref<IParamValues> call = TParamValues::Create({{"Модель", params->Get_Value("Слой")},
                                                 {"Грид", params->Get_Value("Грид")},
                                                 {"ПолеСНазваниемКартинки", Variant(fieldName_)},
                                                 {"ПутьККартинкам", Variant(path_)},
                                                 {"Позиция", Variant(position_)},
                                                 {"Ширина", Variant(width_)}});
  MakeRef<TAddPictureColumnController>()->Perform(call);
}

void TConnectPicturesCreationOnAfterCustomizeGridController::Perform(
    const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Слой", "ПолеСНазваниемКартинки", "ПутьККартинкам",
                                        "Позиция", "Ширина", "ОжидаемыйАлиасДетализации"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EBaseException(ClassName(), "Параметр Слой не является слоем", "Perform");
  Ref<ILayerDescription> description = layer->GetDescription();
  // The alias is compared exactly: a detail spelled otherwise is another layer's detail.
  if (!description || description->Alias() != params->Get_AsString("ОжидаемыйАлиасДетализации"))
    return;
  Ref<IConnectionPoints> points = Supports<IConnectionPoints>(layer);
  if (!points) return;
  // The settings are copied into the caller now, so this parameter set is not needed when the
  // event comes.
  points->ConnectController(
      "ПослеНастройкиГрида",
      Ref<IController>(MakeRef<TPicturesCreationCallerController>(
          params->Get_AsString("ПутьККартинкам"), params->Get_AsInteger("Ширина"),
          params->Get_AsString("ПолеСНазваниемКартинки"), params->Get_AsInteger("Позиция"))));
}

// ---- Registration ------------------------------------------------------------------------------

namespace Upicturecolumns {

namespace {
std::vector<Ucontrollerfactory::TControllerRow> Rows() {
  using Ucontrollerfactory::Row;
  // The caller controller has no row: its constructor needs settings, so it is created directly
  // when connecting.
  return {Row<TAddPictureColumnController>(),
          Row<TConnectPicturesCreationOnAfterCustomizeGridController>()};
}
}  // namespace

void RegisterPictureColumnControllers() {
  Ucontrollerfactory::RegisterRows(Rows());
}

TRegisteredNames PictureColumnControllerNames() {
  return Ucontrollerfactory::NamesOf(Rows());
}

}  // namespace Upicturecolumns
