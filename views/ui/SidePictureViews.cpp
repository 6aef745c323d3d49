#include "views/ui/SidePictureViews.h"

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectCache.h"
#include "platform/controls/SidePictures.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/Menus.h"
#include "views/SidePictures.h"
#include "views/ViewRegistries.h"
#include "views/ui/GridView.h"

namespace Usidepictureviews {

namespace {

constexpr const char* kRecordImages = "КартинкиДляЗаписей";

//! The grid view of "Грид": the view itself, or a new view over the grid of a face.
Ref<TCoolGridView> GridViewParam(const std::string& controller, const Ref<IParamValues>& params) {
  const Variant value = params->Get_Value("Грид");
  Ref<IInterface> object = value.IsInterface() ? value.AsInterface() : nullptr;
  if (auto* view = dynamic_cast<TCoolGridView*>(object.get())) return Ref<TCoolGridView>(view);
  if (Ref<ICoolGrid> face = Supports<ICoolGrid>(object))
    return MakeRef<TCoolGridView>(reinterpret_cast<TCoolGrid*>(face->GetControlAddress()), false);
  throw EBaseException(controller, "Параметр Грид не является гридом", "Perform");
}

//! "Кэш", or without one the objects that live as long as the grid (Ugridview::GridObjects): a
//! schema attached where the grid is set up (its layer's "ПослеНастройкиГрида") has no cache of
//! an interface, and its binds must end with the grid.
Ref<IObjectCache> CacheParam(const std::string& controller, const Ref<IParamValues>& params,
                             TCoolGridView& view) {
  if (!params->Exists("Кэш") || params->Get_Value("Кэш").IsClear())
    return Ugridview::GridObjects(*view.Grid());
  Ref<IObjectCache> cache = params->Get_AsItf<IObjectCache>("Кэш");
  if (!cache) throw EBaseException(controller, "Параметр Кэш не является кэшем", "Perform");
  return cache;
}

}  // namespace

void TAfterInitInterfaceController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"БоковыеКартинки", "Грид"});
  Ref<ISidePicturesSchema> schema = params->Get_AsItf<ISidePicturesSchema>("БоковыеКартинки");
  if (!schema)
    throw EBaseException(ClassName(),
                         "Параметр БоковыеКартинки не является схемой боковых картинок", "Perform");
  Ref<TCoolGridView> view = GridViewParam(ClassName(), params);
  Ref<IObjectCache> cache = CacheParam(ClassName(), params, *view);
  TCoolGrid* grid = view->Grid();
  // The grid's own record images keep their indexes; the pictures' follow them.
  if (TImageList* old = grid->RecordImages()) {
    schema->SetBaseImages(old->AsCollection());
    cache->Put("OldImages", Variant(static_cast<int64_t>(grid->RecordImagesAddress())), false);
  }
  TImageList* combined = TImageList::FromCollection(schema->CombinedImages(), grid);
  view->Set_PropValue(kRecordImages,
                      Variant(static_cast<int64_t>(reinterpret_cast<intptr_t>(combined))));
  const Ref<IInterface> viewObject(static_cast<IViewControl*>(view.get()));
  for (int i = 0; i < schema->PictureCount(); ++i)
    BindPicture(viewObject, schema, schema->ByIndex(i), Ref<IInterface>(cache),
                "SidePicturesBind" + std::to_string(i), false);
}

void TBeforeDisconnectSidePictures::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"БоковыеКартинки", "Грид"});
  Ref<TCoolGridView> view = GridViewParam(ClassName(), params);
  Ref<IObjectCache> cache = CacheParam(ClassName(), params, *view);
  view->Set_PropValue(kRecordImages,
                      cache->Contains("OldImages") ? cache->Get("OldImages") : Variant::Null());
}

namespace {
std::vector<Ucontrollerfactory::TControllerRow> Rows() {
  using Ucontrollerfactory::Row;
  return {Row<TAfterInitInterfaceController>(), Row<TBeforeDisconnectSidePictures>()};
}
// The two controllers come with the views library, into the registries the start-up made.
[[maybe_unused]] const bool kRegistered =
    (Uviewregistries::AddRegistryFiller("Usidepictureviews::RegisterSidePictureViewControllers",
                                        &RegisterSidePictureViewControllers,
                                        &SidePictureViewControllerNames),
     true);
}  // namespace

void RegisterSidePictureViewControllers() {
  Ucontrollerfactory::RegisterRows(Rows());
}

TRegisteredNames SidePictureViewControllerNames() {
  return Ucontrollerfactory::NamesOf(Rows());
}

}  // namespace Usidepictureviews
