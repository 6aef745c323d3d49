// A named collection of pictures as its consumers see it (grids, menus, tool bars): the picture
// collections of the settings registry and any other source of icons offer it.
#pragma once

#include <string>

#include "platform/core/Interface.h"
#include "platform/core/Text.h"

//! A named collection of pictures, as a consumer reads it: each picture's name and its bytes in
//! an image file format (PNG or any other the UI reads), all of the collection's size.
class IPictureCollection : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6F0B2E51-93C4-4D7A-A1E8-2C5D7B94F036}");
  virtual int PictureCount() = 0;
  virtual std::string PictureName(int index) = 0;
  virtual std::string PictureData(int index) = 0;
  //! The size of every picture (16 by 16 unless the collection says otherwise).
  virtual int PictureWidth() { return 16; }
  virtual int PictureHeight() { return 16; }
  //! The index of the picture of that name, letter case ignored; -1 when there is none.
  virtual int IndexOfPicture(const std::string& name) {
    for (int i = 0; i < PictureCount(); ++i)
      if (Text::SameText(PictureName(i), name)) return i;
    return -1;
  }
};
