// Side pictures of document grids: the schemas and pictures described in two system layers, the
// named factory "System.SidePictures" that builds a schema by name, and the controllers that attach
// a schema to a grid and detach it, load picture collections and compute each record's icon and
// hint. The grid's side of attaching and detaching (its grid view and record images) comes with
// the window library, which installs it here when it loads (ISidePictureGrids); without windows
// the two controllers do nothing, so a layer whose grid set-up attaches pictures opens anywhere.
#pragma once

#include <string>
#include <vector>

#include "layer-model/LayerEntityList.h"
#include "layer-model/RecordAdapter.h"
#include "platform/controls/SidePictures.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/ParamValues.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"
#include "platform/events/EventedObject.h"
#include "workflow/DescriptionLayerFactory.h"

//! The grid's side of attaching a schema to a grid and detaching it: the grid views of the window
//! library, installed when it loads (Usidepictureviews::SetSidePictureGrids).
class ISidePictureGrids : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6F2A9C41-8D3E-4B57-A1C6-2E90F7B4D813}");
  //! Attaches `schema` to the grid "Грид" of `params` (a grid view or a grid's face), its binds
  //! kept in "Кэш" or, without one, with the grid; raises under `controller`'s name for a
  //! parameter of another kind.
  virtual void Attach(const std::string& controller, const Ref<ISidePicturesSchema>& schema,
                      const Ref<IParamValues>& params) = 0;
  //! Gives the grid "Грид" of `params` back the record images it had before (those kept in
  //! "Кэш", or with the grid), or none.
  virtual void Detach(const std::string& controller, const Ref<IParamValues>& params) = 0;
};

namespace Usidepictureviews {
inline constexpr const char* kFactoryName = "System.SidePictures";
inline constexpr const char* kFactoryCaption = "БоковыеКартинки";
inline constexpr const char* kSchemasAlias = "Платформа.Представления.БоковыеКартинки.Схемы";
inline constexpr const char* kPicturesAlias = "Платформа.Представления.БоковыеКартинки.Картинки";
//! The stored bind that connects a picture to a grid view.
inline constexpr const char* kBindName =
    "Платформа.Интерфейсы.РедакторДокументов.АспектБоковыхКартинокВнутренний";
//! The registered names' common prefix.
inline constexpr const char* kPrefix = "Платформа.Интерфейсы.РедакторДокументов.";

//! Start-up: the factory, the two entity lists, the Qt-free controllers and the side-picture
//! maker of the other subsystems.
void RegisterSidePictures();
//! What RegisterSidePictures registers.
TRegisteredNames SidePicturesNames();
//! Today as the integer yyyymmdd.
int TodayNumber();
//! A date field's value as yyyymmdd (a date or date-time field converted, a number taken as
//! is); 0 for null.
int DateNumber(const class TField& field);
//! The objects bind over the stored description kBindName, connected to the view, the schema and
//! the picture, kept in the cache under `key` (the cache finalizes it).
void BindPicture(const Ref<IInterface>& view, const Ref<ISidePicturesSchema>& schema,
                 const Ref<ISidePicture>& picture, const Ref<IInterface>& cache,
                 const std::string& key, bool byFactory);
//! Installs the grids' side (nil removes it); answers the one installed before. The window
//! library installs its grid views when it loads and removes them as it ends.
Ref<ISidePictureGrids> SetSidePictureGrids(Ref<ISidePictureGrids> grids);
//! The grids' side installed (nil without windows).
Ref<ISidePictureGrids> SidePictureGrids();
}  // namespace Usidepictureviews

//! A stored picture: "ИД", "Название", "Позиция", "СсылкаНаСхему".
class TSidePictureDef : public TRecordAdapter {
 public:
  QUILLON_CLASS(TSidePictureDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string Name() { return FieldAsString("Название"); }
  int Position() { return FieldAsInteger("Позиция"); }
  //! The handler connections whose "ИДЗаголовка" is the picture's "ИД".
  Ref<IList> HandlerConnections();

 protected:
  void DoFinalize() override;

 private:
  Ref<IList> handlers_;
};

//! A stored schema: "ИД", "Название".
class TSidePictureSchemaDef : public TRecordAdapter {
 public:
  QUILLON_CLASS(TSidePictureSchemaDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string Name() { return FieldAsString("Название"); }
  //! The pictures whose "СсылкаНаСхему" is the schema's "ИД", by "Позиция".
  std::vector<Ref<TSidePictureDef>> Pictures();
};

class TSidePictureSchemaDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TSidePictureSchemaDefList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TSidePictureSchemaDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TSidePictureSchemaDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

class TSidePictureDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TSidePictureDefList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TSidePictureDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TSidePictureDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! Pictures of several collections one after another (the combined images of a schema).
class TCombinedPictures : public TBaseObject, public virtual IPictureCollection {
 public:
  QUILLON_CLASS(TCombinedPictures, TBaseObject)
  void Clear() { parts_.clear(); }
  //! Appends every picture of `pictures` (nil: none).
  void Append(const Ref<IPictureCollection>& pictures);
  int PictureCount() override;
  std::string PictureName(int index) override;
  std::string PictureData(int index) override;
  int PictureWidth() override;
  int PictureHeight() override;

 private:
  //! The collection holding a combined index and the index inside it.
  std::pair<IPictureCollection*, int> Locate(int index);
  std::vector<Ref<IPictureCollection>> parts_;
};

//! One side picture: its images and the handlers of its two events.
class TSidePicture : public TEventedObject, public virtual ISidePicture {
 public:
  QUILLON_CLASS(TSidePicture, TEventedObject)
  static constexpr const char* kGetIndexEvent = "ПолучитьИндексКартинки";
  static constexpr const char* kGetImagesEvent = "ПолучитьКоллекциюКартинок";
  //! A picture of a name over images (nil: an empty list of its own).
  TSidePicture(std::string name, Ref<IPictureCollection> images);
  //! A picture from its record: the record's handlers are connected to it, then asked for its
  //! images ("ПолучитьКоллекциюКартинок" answering "Результат").
  static Ref<TSidePicture> FromDef(const Ref<TSidePictureDef>& def);

  Ref<IPictureCollection> GetImages() override { return images_; }
  //! Holds the picture while its handlers answer (a handler may drop every other reference to
  //! it), then Answer.
  bool GetImageIndexAndHint(const Variant& grid, int& index, std::string& hint) override;
  //! GetImageIndexAndHint for a caller that holds the picture until it returns (its schema,
  //! asking record by record): no counted hold per question.
  bool Answer(const Variant& grid, int& index, std::string& hint);
  std::string GetName() override { return name_; }
  Ref<IList> EnumConnectionPoints() override;

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  void DoFinalize() override;

 private:
  //! Fires the index event through `slot` with `params` (whose object is `values`; both held by
  //! the caller) and reads the answer.
  bool Ask(const Ref<IParamValues>& params, TParamValues& values, TDelegateSlot& slot,
           const Variant& grid, int& index, std::string& hint);

  std::string name_;
  Ref<IPictureCollection> images_;
  Ref<IList> connections_;  // the record's handler connections, made once
  // The parameter set of the last question, used again while no handler kept it: a grid asks
  // every picture record by record. indexValues_ is the object indexParams_ holds.
  Ref<IParamValues> indexParams_;
  TParamValues* indexValues_ = nullptr;
  bool asking_ = false;  // a question is being answered
  // The delegate of the index event, looked up once per table change. It holds the delegate
  // through a question: nothing resets or refills it while asking_ is set (a question asked
  // inside a question has a slot of its own, DoFinalize leaves it to the end of the question).
  TDelegateSlot indexSlot_;
};

//! A schema of side pictures over a grid's own record images.
class TSidePictures : public TEventedObject, public virtual ISidePicturesSchema {
 public:
  QUILLON_CLASS(TSidePictures, TEventedObject)
  static constexpr const char* kAddedEvent = "ДобавлениеНовойКартинки";
  TSidePictures();

  Ref<ISidePicture> FindByName(const std::string& name) override;
  Ref<ISidePicture> ByIndex(int index) override;
  int PictureCount() override { return static_cast<int>(pictures_.size()); }
  Ref<IPictureCollection> CombinedImages() override { return Ref<IPictureCollection>(combined_); }
  void AddPicture(const Ref<ISidePicture>& picture) override;
  bool GetGlobalImageIndexAndHint(const Variant& grid, const Ref<ISidePicture>& picture, int& index,
                                  std::string& hint) override;
  void SetBaseImages(const Ref<IPictureCollection>& images) override;
  //! Where each picture's images start in the combined images.
  const std::vector<int>& Offsets() const { return offsets_; }

  //! Any name reads as the picture of that name (nil when none).
  Variant Get_PropValue(const std::string& name) override;
  Ref<IList> EnumProps() override;
  Ref<IList> EnumConnectionPoints() override;

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  void DoFinalize() override;

 private:
  //! Drops the pictures (finalized; when asked, at the end of the last question).
  void DropPictures();

  std::vector<Ref<ISidePicture>> pictures_;
  std::vector<TSidePicture*> own_;  // pictures_[i] as our own class (nullptr: another kind)
  std::vector<int> offsets_;
  Ref<TCombinedPictures> combined_;
  Ref<IPictureCollection> base_;
  // Questions under way: the schema holds its pictures through them, even when a handler
  // finalizes it, so a picture of our own class is asked without a counted hold of its own.
  int asking_ = 0;
  bool dropPending_ = false;  // finalized during a question
};

//! "System.SidePictures": a schema by its "Название", built the first time it is asked for and
//! registered in the factory under its name.
class TSidePicturesFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TSidePicturesFactory, TDescriptionLayerFactory)
  TSidePicturesFactory();

 protected:
  //! Builds the schema of the record, registers it under its name and answers it.
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override;
  using TDescriptionLayerFactory::MakeObject;
  //! "Не удалось найти схему боковых картинок".
  [[noreturn]] void NoRecord(const std::string& name) override;
};

namespace Usidepictureviews {

#define QUILLON_SIDE_PICTURE_CONTROLLER(Class, Name)                                               \
  class Class : public TBaseObject, public virtual IController {                                   \
   public:                                                                                         \
    QUILLON_CLASS(Class, TBaseObject)                                                              \
    static constexpr const char* RegisteredName = "Платформа.Интерфейсы.РедакторДокументов." Name; \
    void Perform(const Ref<IParamValues>& params) override;                                        \
  }

//! "...ПодключитьБоковыеКартинки": БоковыеКартинки, Грид (a grid view or a grid's face), Кэш:
//! the grid's record images become the schema's base, the grid shows the combined images, and
//! each picture is bound to the view by the stored bind, kept in the cache (without "Кэш" the
//! binds are kept with the grid and end with it). Without windows it checks its parameters and
//! does nothing more.
class TAfterInitInterfaceController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAfterInitInterfaceController, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kConnectSidePictures;
  void Perform(const Ref<IParamValues>& params) override;
};
//! ПутьВРеестре → Результат: the picture collection "КоллекцииКартинок." + the path.
QUILLON_SIDE_PICTURE_CONTROLLER(TGetPicturesFromRegister, "ПолучитьКартинкиИзРеестра");
//! БоковаяКартинка, БоковыеКартинки, Грид → Индекс, Хинт in the schema's combined images.
QUILLON_SIDE_PICTURE_CONTROLLER(TGetImageIndexController, "ПолучитьИндексКартинки");
//! БоковыеКартинки, БоковаяКартинка, Грид (view), Кэш: binds a picture added later.
QUILLON_SIDE_PICTURE_CONTROLLER(TShowNewPictureOnAppendInSchema, "ПоказатьНовуюБоковуюКартинку");
//! "...ОтключитьБоковыеКартинки": БоковыеКартинки, Грид (view), Кэш (else the grid's own, as
//! above): the grid gets back the record images it had ("OldImages" of the cache), or none.
//! Without windows it does nothing.
QUILLON_SIDE_PICTURE_CONTROLLER(TBeforeDisconnectSidePictures, "ОтключитьБоковыеКартинки");
//! Схема, Картинки: adds every picture of the second schema to the first.
QUILLON_SIDE_PICTURE_CONTROLLER(TAddSidePictureToSchema, "ДобавитьБоковыеКартинкиВСхему");
//! Слой (ПолеДатаПринятия, ПолеДатаОтклонения): accepted 1, rejected 0.
QUILLON_SIDE_PICTURE_CONTROLLER(TGetImageIndexByDate, "ПолучитьИндексКартинкиПоДате");
//! Грид: a classifier value not in force yet or closed, 0.
QUILLON_SIDE_PICTURE_CONTROLLER(TGetImageIndexByDateOpen, "ПолучитьИндексКартинкиПоДатеОткрытия");
//! Грид: a document with attached files, 0.
QUILLON_SIDE_PICTURE_CONTROLLER(TGetImageIndexForFileAttach,
                                "ПолучитьИндексКартинкиДляПрикрепленныхФайлов");
#undef QUILLON_SIDE_PICTURE_CONTROLLER

}  // namespace Usidepictureviews
