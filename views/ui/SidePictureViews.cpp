#include "views/ui/SidePictureViews.h"

#include "controllers/ObjectCache.h"
#include "platform/controls/SidePictures.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/Menus.h"
#include "views/SidePictures.h"
#include "views/ui/GridView.h"

namespace Usidepictureviews {

namespace {

constexpr const char* kRecordImages = "КартинкиДляЗаписей";

//! The grid view of "Грид": the view itself, or a new view over the grid of a face.
Ref<TCoolGridView> GridViewParam(const std::string& controller, const Ref<IParamValues>& params) {
  const Variant value = params->Get_Value("Грид");
  Ref<IInterface> object = value.IsInterface() ? value.AsInterface() : nullptr;
  if (auto* view = dynamic_cast<TCoolGridView*>(object.get())) return Ref<TCoolGridView>(view);
  // A face of a grid without a window (the command line's text grid) has no control.
  if (Ref<ICoolGrid> face = Supports<ICoolGrid>(object); face && face->GetControlAddress() != 0)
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

void TSidePictureGridViews::Attach(const std::string& controller,
                                   const Ref<ISidePicturesSchema>& schema,
                                   const Ref<IParamValues>& params) {
  Ref<TCoolGridView> view = GridViewParam(controller, params);
  Ref<IObjectCache> cache = CacheParam(controller, params, *view);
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

void TSidePictureGridViews::Detach(const std::string& controller, const Ref<IParamValues>& params) {
  Ref<TCoolGridView> view = GridViewParam(controller, params);
  Ref<IObjectCache> cache = CacheParam(controller, params, *view);
  view->Set_PropValue(kRecordImages,
                      cache->Contains("OldImages") ? cache->Get("OldImages") : Variant::Null());
}

namespace {
// Installed while the library is loaded: its grid views are the grids' side of the controllers.
struct TInstalled {
  TInstalled() { SetSidePictureGrids(Ref<ISidePictureGrids>(MakeRef<TSidePictureGridViews>())); }
  ~TInstalled() { SetSidePictureGrids(nullptr); }
  TInstalled(const TInstalled&) = delete;
  TInstalled& operator=(const TInstalled&) = delete;
};
const TInstalled kInstalled;
}  // namespace

}  // namespace Usidepictureviews
