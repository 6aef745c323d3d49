// Side pictures: the status icons a document grid shows beside each record (accepted, rejected,
// closed, attached files, locks). Each side picture has its own pictures and answers, per record,
// one of them and a hint; a schema joins the pictures of one grid after the grid's own record
// images. Declared here so that any subsystem can add its pictures to a schema; the views make
// the schemas and the pictures (the maker below is installed by their start-up).
#pragma once

#include <functional>
#include <string>

#include "platform/controls/PictureCollection.h"
#include "platform/core/Interface.h"
#include "platform/core/Variant.h"

//! One side picture.
class ISidePicture : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B4E1D07A-6C2F-4E38-9A51-7F0C3D28E6B9}");
  //! The picture's own images (nil: none).
  virtual Ref<IPictureCollection> GetImages() = 0;
  //! The image (an index into GetImages) and the hint of the grid's current record, asked of the
  //! picture's handlers; false when none answered an index.
  virtual bool GetImageIndexAndHint(const Variant& grid, int& index, std::string& hint) = 0;
  virtual std::string GetName() = 0;
};

//! A schema: the side pictures of one grid and their combined images.
class ISidePicturesSchema : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{3563AB6B-F1D9-4261-8E03-EE61B3BB17A3}");
  //! The first picture of exactly that name; nil when none.
  virtual Ref<ISidePicture> FindByName(const std::string& name) = 0;
  virtual Ref<ISidePicture> ByIndex(int index) = 0;
  virtual int PictureCount() = 0;
  //! The base images followed by every picture's images, in addition order.
  virtual Ref<IPictureCollection> CombinedImages() = 0;
  //! Appends a picture: its images go after the combined images so far.
  virtual void AddPicture(const Ref<ISidePicture>& picture) = 0;
  //! The picture's answer for the grid's current record as an index into CombinedImages; raises
  //! "Передана некорректная коллекция боковых картинок" for a picture not in the schema.
  virtual bool GetGlobalImageIndexAndHint(const Variant& grid, const Ref<ISidePicture>& picture,
                                          int& index, std::string& hint) = 0;
  //! The images that come before the pictures' (the grid's own record images; nil: none); the
  //! combined images are made again.
  virtual void SetBaseImages(const Ref<IPictureCollection>& images) = 0;
};

namespace Usidepictures {
//! Makes a side picture of a name over images (nil: an empty list of its own).
using TSidePictureMaker =
    std::function<Ref<ISidePicture>(const std::string& name, Ref<IPictureCollection> images)>;
//! Installs the maker (the views' start-up does).
void SetSidePictureMaker(TSidePictureMaker maker);
//! A new side picture; raises when no maker is installed (the views are not started).
Ref<ISidePicture> MakeSidePicture(const std::string& name, Ref<IPictureCollection> images);
}  // namespace Usidepictures
