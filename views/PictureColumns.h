// Picture columns: a layer's grid gets a column showing, for each record, the picture of a
// collection that a field of the record names, with a menu of the collection to pick another.
#pragma once

#include <string>
#include <vector>

#include "platform/controls/CoolGridFace.h"
#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

namespace Upicturecolumns {
//! The sizes of the columns of a picture menu of `count` pictures: an item whose position plus
//! two is a multiple of 40 starts a new column (so 38 items, then 40 per column).
std::vector<int> PictureMenuColumns(int count);
//! Whether the item at `position` starts a new column of the picture menu.
bool StartsMenuColumn(int position);
}  // namespace Upicturecolumns

//! Serves one picture column: the picture of a record is the one its field names; the column's
//! button offers every picture of the collection.
class TColumnHandler : public TBaseObject {
 public:
  QUILLON_CLASS(TColumnHandler, TBaseObject)
  TColumnHandler(std::string fieldName, Ref<ILayer> layer, Ref<IPictureCollection> pictures);
  //! The picture index of the current record of the column's data set (-1 for an empty name or
  //! one the collection lacks).
  int ImageIndex(TGridColumn& column);
  //! Shows the menu of the collection's pictures; the chosen name is written into the field
  //! of the layer's current record and posted.
  void ShowMenu();
  //! Writes a picture's name into the field of the layer's current record and posts it.
  void Choose(const std::string& name);

 private:
  std::string fieldName_;
  Ref<ILayer> layer_;
  Ref<IPictureCollection> pictures_;
};

//! "Платформа.Слои.Грид.ДобавитьКолонкуСКартинкой": Модель (layer), Грид, ПолеСНазваниемКартинки,
//! ПутьККартинкам, Позиция, Ширина: adds the picture column to the grid.
class TAddPictureColumnController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddPictureColumnController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.Грид.ДобавитьКолонкуСКартинкой";
  void Perform(const Ref<IParamValues>& params) override;
};

//! Connected to a layer's "ПослеНастройкиГрида": adds its picture column to each grid set up.
class TPicturesCreationCallerController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TPicturesCreationCallerController, TBaseObject)
  TPicturesCreationCallerController(std::string path, int width, std::string fieldName,
                                    int position);
  void Perform(const Ref<IParamValues>& params) override;

 private:
  std::string path_;
  int width_;
  std::string fieldName_;
  int position_;
};

//! "Платформа.Состояния.ПодключитьКонтроллерНаСозданиеДетализации": for a layer whose alias is
//! exactly ОжидаемыйАлиасДетализации, connects a picture-column caller to its
//! "ПослеНастройкиГрида".
class TConnectPicturesCreationOnAfterCustomizeGridController : public TBaseObject,
                                                               public virtual IController {
 public:
  QUILLON_CLASS(TConnectPicturesCreationOnAfterCustomizeGridController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Состояния.ПодключитьКонтроллерНаСозданиеДетализации";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Upicturecolumns {
//! Start-up: registers the two controllers in "System.Controllers".
void RegisterPictureColumnControllers();
//! What RegisterPictureColumnControllers registers.
TRegisteredNames PictureColumnControllerNames();
}  // namespace Upicturecolumns
