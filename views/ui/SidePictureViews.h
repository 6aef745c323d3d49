// The grid's side of the side pictures: attaching a schema to a grid view's record images and
// detaching it. The controllers and the schemas are Qt-free (views/SidePictures); this library
// installs its grid views there (ISidePictureGrids) when it loads and removes them as it ends.
#pragma once

#include "platform/core/BaseObject.h"
#include "views/SidePictures.h"

namespace Usidepictureviews {

//! The grid views' ISidePictureGrids.
class TSidePictureGridViews : public TBaseObject, public virtual ISidePictureGrids {
 public:
  QUILLON_CLASS(TSidePictureGridViews, TBaseObject)
  //! The grid's record images become the schema's base ("OldImages" of the cache), the grid
  //! shows the combined images, and each picture is bound to the view by the stored bind under
  //! "SidePicturesBind" + its position. A grid given by its face gets a new view over it.
  void Attach(const std::string& controller, const Ref<ISidePicturesSchema>& schema,
              const Ref<IParamValues>& params) override;
  void Detach(const std::string& controller, const Ref<IParamValues>& params) override;
};

}  // namespace Usidepictureviews
